/*
 * Looks up the province, city and sp of a mobile number. MobileLocationBaseUrl chooses the server,
 * QueryMobileLocation sends the time-bounded request and sorts its outcome, and
 * ParseMobileLocation reads the body of a 200 reply.
 */
#include "uMobileLocation.h"

#include "core/uDataModule.h"
#include "gateway/uHttpTransport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

QString MobileLocationBaseUrl(TDataModule1& dm) {
    const QString url = dm.GetSystemParamStr(QStringLiteral("MobileCodeUrl"), QString()).trimmed();
    // A parameter that holds only blanks counts as absent.
    return url.isEmpty() ? dm.GetUrlPath() : url;
}

TMobileLocation ParseMobileLocation(const QString& body) {
    TMobileLocation out;
    const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
    const QJsonValue data = doc.object().value(QStringLiteral("data"));
    // A body that is not JSON, or that has no object under data, returns with Result still Failed.
    if (!data.isObject())
        return out;
    const QJsonObject o = data.toObject();
    auto text = [&o](const char* name, QString* target) {
        const QJsonValue v = o.value(QLatin1String(name));
        // Numbers and booleans are taken as their text; null, arrays and objects count as missing.
        if (v.isUndefined() || v.isNull() || v.isArray() || v.isObject())
            return false;
        *target = v.isString() ? v.toString() : v.toVariant().toString();
        return true;
    };
    // Members are read in order so that what came before a missing one shows.
    if (text("province", &out.Province) && text("city", &out.City) && text("sp", &out.Sp))
        out.Result = TMobileLocation::Found;
    return out;
}

TMobileLocation QueryMobileLocation(const QString& baseUrl, const QString& number) {
    QString url = baseUrl.trimmed();
    while (url.endsWith(QLatin1Char('/')))
        url.chop(1);
    url += QStringLiteral("/phonearea.php");
    // Five seconds in all, however slowly the service answers.
    gateway::TransportTimeouts timeouts;
    timeouts.ConnectMs = kMobileLocationSeconds * 1000;
    timeouts.StallSeconds = kMobileLocationSeconds;
    timeouts.TotalSeconds = kMobileLocationSeconds;
    timeouts.MaxReplyBytes = kMaxMobileLocationReply;
    const gateway::HttpResult reply = gateway::Request(
        url, "number=" + QUrl::toPercentEncoding(number.trimmed()), false, timeouts);
    if (reply.Status == 200 && reply.Failure == 0)
        return ParseMobileLocation(reply.Body);
    TMobileLocation out;
    // Status 0 means no reply and stays Failed, as do statuses of 400 and above; a 204 or 302
    // gives NotFound. A 200 that comes with a transport failure also stays Failed.
    if (reply.Status != 0 && reply.Status != 200 && reply.Status < 400)
        out.Result = TMobileLocation::NotFound;
    return out;
}
