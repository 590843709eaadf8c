#pragma once
// The phone-number location lookup: one GET of "/phonearea.php" and the three
// members of its JSON answer.

#include <QString>

class TDataModule1;

struct TMobileLocation {
    enum Kind {
        Found,    // every member read
        NotFound, // a completed reply with a status other than 200 and below 400
        Failed    // no reply, an error status, or not the expected answer
    };
    Kind Result = Failed;
    // What the answer held; a failed answer may still carry some of them.
    QString Province;
    QString City;
    QString Sp;
};

// The service's base address: the parameter "MobileCodeUrl", or the gateway's
// own base URL when it is absent (the simulator answers there).
QString MobileLocationBaseUrl(TDataModule1& dm);

// The whole lookup, connection included, ends within this time.
constexpr int kMobileLocationSeconds = 5;
// The answer is a small JSON object; anything longer is not one.
constexpr qint64 kMaxMobileLocationReply = 64 * 1024;

// Looks number up at baseUrl ("http://host:port/"), bounded by the two above;
// the window keeps painting meanwhile.
TMobileLocation QueryMobileLocation(const QString& baseUrl, const QString& number);

// Reads a reply body: data.province, data.city and data.sp as text.
TMobileLocation ParseMobileLocation(const QString& body);
