/*
 * Turns the rows of the sums query into chart bars and supplies the unknown-parts subquery shared
 * with the reconciliation. SumSeriesOf first lays out one empty bar per day of the month or per
 * month of the year, indexes the bars by their period text, then fills each bar from the row whose
 * SendTime equals that text.
 */
#include "uRecordSums.h"

#include "uRecordsModel.h"

#include <QDate>
#include <QHash>

#include <algorithm>

QString UnknownPartsOfRecordSql() {
    // In flight is what a killed program left; it is taken as unknown at the
    // next login, and until then nobody can tell either.
    return QStringLiteral("(select coalesce(sum(SmsSendBatches.SmsCount),0) from SmsSendBatches "
                          "where SmsSendBatches.RecordId=SmsRecords.ID and "
                          "SmsSendBatches.State in ('unknown','inflight'))");
}

bool TSumSeries::IsEmpty() const {
    // True for a series with no bars as well.
    return std::all_of(Bars.begin(), Bars.end(), [](const TSumBar& b) { return b.Total() == 0; });
}

qint64 TSumSeries::Max() const {
    // Starting at 0, an empty series gives 0.
    qint64 m = 0;
    for (const TSumBar& b : Bars)
        m = std::max(m, b.Total());
    return m;
}

TSumSeries SumSeriesOf(const TLazyQueryModel& sums, const TRecordsFilter& filter) {
    TSumSeries series;
    series.ByMonth = filter.ByMonth;
    const int year = filter.Year.toInt();
    if (filter.ByMonth) {
        series.Title = QStringLiteral("%1年%2月").arg(filter.Year).arg(filter.Month);
        const QDate first(year, filter.Month, 1);
        // An invalid date (a month of 13, say) gives no bars.
        const int days = first.isValid() ? first.daysInMonth() : 0;
        for (int d = 1; d <= days; ++d)
            series.Bars.push_back(
                {QDate(year, filter.Month, d).toString(QStringLiteral("yyyy-MM-dd")),
                 QString::number(d)});
    } else {
        series.Title = filter.Year + QStringLiteral("年");
        for (int m = 1; m <= 12; ++m)
            series.Bars.push_back(
                {QStringLiteral("%1-%2").arg(filter.Year).arg(m, 2, 10, QLatin1Char('0')),
                 QString::number(m)});
    }
    QHash<QString, size_t> at;
    for (size_t i = 0; i < series.Bars.size(); ++i)
        at.insert(series.Bars[i].Period, i);
    const int period = sums.FieldIndex(QStringLiteral("SendTime"));
    const int total = sums.FieldIndex(QStringLiteral("TotalCount"));
    const int sent = sums.FieldIndex(QStringLiteral("SendCount"));
    const int unknown = sums.FieldIndex(QStringLiteral("UnknownCount"));
    for (int row = 0; row < sums.rowCount(); ++row) {
        // Rows outside the period are skipped; a second row with the same period overwrites the
        // first.
        const auto it = at.constFind(sums.Value(row, period));
        if (it == at.constEnd())
            continue;
        TSumBar& bar = series.Bars[*it];
        // Accepted, Unknown and Failed always add up to all. Example: total 10, sent 7, unknown 5
        // gives 7 accepted, unknown clamped to 3, failed 0; a negative total counts as 0.
        const qint64 all = std::max<qint64>(0, sums.Value(row, total).toLongLong());
        bar.Accepted = std::clamp<qint64>(sums.Value(row, sent).toLongLong(), 0, all);
        bar.Unknown =
            std::clamp<qint64>(sums.Value(row, unknown).toLongLong(), 0, all - bar.Accepted);
        bar.Failed = all - bar.Accepted - bar.Unknown;
    }
    return series;
}
