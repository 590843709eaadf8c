#pragma once
// The gateway client. Holds the login state and the product list for the run;
// every operation returns the empty text on success, else the operator message.

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <vector>

class TDataModule1;

// How a send request ended. Unknown: its whole body went out but no gateway
// status line came back (a time-out, a proxy's error, a cut-off or foreign
// reply), so the gateway may have taken and billed it. Failed: refused by a
// status line, or the request never got out whole.
enum class TSendOutcome { Accepted, Failed, Unknown };

struct TSmsProductInfo {
    QString ID;
    QString Balance; // billed parts, as the gateway sent it
    QString Name;
};

class TSmsInterface {
public:
    TSmsInterface() = delete;

    // The data module whose paths and connection the operations use.
    static void Attach(TDataModule1* dm);

    // outcome (may be null) tells an unknown outcome from a failure; the
    // returned text is the same either way.
    static QString SendSmsNormal(int productindex, const QString& mobiles, const QString& msg,
                                 const QString& sendTime, bool needstatus,
                                 TSendOutcome* outcome = nullptr);
    static QString SendSmsVar(int productindex, const QString& params, const QString& msg,
                              const QString& sendTime, bool needstatus,
                              TSendOutcome* outcome = nullptr);
    static QString QueryBalance();
    static QString QueryReport(const QDateTime& startDate, const QDateTime& endDate);
    static QString QueryReply(const QDateTime& startDate, const QDateTime& endDate);
    static QString Login(const QString& account, const QString& pswd, const QString& urlpath);
    static QString ModifyPassword(const QString& pswd, const QString& npswd);

    // Balance of product index; 0 when out of range, empty or not a number.
    static int GetSmsRemainCount(int index);
    static QString GetProducts();
    static void LoadProducts(QStringList& lst);

    static const std::vector<TSmsProductInfo>& Products();
    static QString Account();
    static QString BaseUrl();
    static bool IsLoggedIn();

    // "yyyyMMddHHmmss" as "yyyy-MM-dd HH:mm:ss"; the empty text for any other length.
    static QString FormatReplyTime(const QString& text);

    // Tests only: back to the state of a fresh start.
    static void Reset();

private:
    static QByteArray credentials();
    static void appendProductAndTime(QByteArray& data, int productindex, const QString& sendTime);
};
