/*
 * Compares the per-day sent parts of the send history with the gateway's stored daily report.
 * CompareWithReport runs two grouped queries, one over SmsRecords for the user and one over
 * tmpQueryReport, and merges both into one date-keyed map, so each day appears once with whatever
 * each side holds. Reconcile first asks the gateway for its report of the period and compares only
 * when that succeeds. Note turns a differing day into the operator's text.
 */
#include "uReconcile.h"

#include "uRecordSums.h"

#include "core/uDataModule.h"
#include "gateway/uSmsInterface.h"

#include <QTime>

#include <map>

QString TReconcileDay::Note() const {
    // A day holding only gateway parts has History 0, so it differs whenever Gateway is above 0.
    if (!Differs())
        return QString();
    // Example: History 10, Gateway 12, Unknown 2 gives "记录10条，网关12条，其中结果未知2条". With no history
    // row, only the gateway count is named.
    QString text = InHistory
                       ? QStringLiteral("记录%1条，网关%2条").arg(History).arg(Gateway)
                       : QStringLiteral("记录中没有（其他程序或坐席发送），网关%1条").arg(Gateway);
    if (Unknown > 0)
        text += QStringLiteral("，其中结果未知%1条").arg(Unknown);
    return text;
}

std::vector<TReconcileDay> CompareWithReport(TDataModule1& dm, int userId, const QDate& from,
                                             const QDate& to) {
    // The map keeps days in date order, and days[date] makes a zeroed entry on first sight, so a
    // day found on one side only keeps 0 and false for the other.
    std::map<QDate, TReconcileDay> days;
    // Fixed-width "yyyy-MM-dd" texts compare as strings in date order, which the >= and <= bounds
    // rely on.
    const QString first = from.toString(QStringLiteral("yyyy-MM-dd"));
    const QString last = to.toString(QStringLiteral("yyyy-MM-dd"));
    {
        // A timed send goes out, and is billed, on its timer's day.
        const QString day = QStringLiteral(
            "substr(CASE WHEN TimerTime='' or TimerTime is null or "
            "substr(TimerTime,1,10)='1899-12-30' THEN SendTime ELSE TimerTime END,1,10)");
        db::Statement q(dm.UniConnection1,
                        QStringLiteral("select %1,SUM(SendCount),SUM(%2) from SmsRecords where "
                                       "%1>=? and %1<=? and UserId=? group by %1")
                            .arg(day, UnknownPartsOfRecordSql()));
        q.bind(1, first).bind(2, last).bind(3, userId);
        while (q.step()) {
            const QDate date = QDate::fromString(q.text(0), Qt::ISODate);
            // A row whose day text does not parse is dropped rather than filed under an invalid
            // date.
            if (!date.isValid())
                continue;
            TReconcileDay& d = days[date];
            d.Date = date;
            d.History = q.int64(1);
            d.Unknown = q.int64(2);
            d.InHistory = true;
        }
    }
    {
        // The report rows are not limited to userId; the first ten characters of SumDate are the
        // day.
        db::Statement q(dm.UniConnection1,
                        QStringLiteral("select substr(SumDate,1,10),SUM(TotalCount) from "
                                       "tmpQueryReport where substr(SumDate,1,10)>=? and "
                                       "substr(SumDate,1,10)<=? group by substr(SumDate,1,10)"));
        q.bind(1, first).bind(2, last);
        while (q.step()) {
            const QDate date = QDate::fromString(q.text(0), Qt::ISODate);
            if (!date.isValid())
                continue;
            TReconcileDay& d = days[date];
            d.Date = date;
            d.Gateway = q.int64(1);
            d.InGateway = true;
        }
    }
    std::vector<TReconcileDay> out;
    out.reserve(days.size());
    for (auto& [date, d] : days)
        out.push_back(d);
    return out;
}

QString Reconcile(TDataModule1& dm, int userId, const QDate& from, const QDate& to,
                  std::vector<TReconcileDay>* days) {
    // The window covers whole days: from 00:00 of from to 23:59:59 of to.
    const QString error =
        TSmsInterface::QueryReport(QDateTime(from, QTime(0, 0)), QDateTime(to, QTime(23, 59, 59)));
    if (!error.isEmpty())
        return error;
    *days = CompareWithReport(dm, userId, from, to);
    return QString();
}
