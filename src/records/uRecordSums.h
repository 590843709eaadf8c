#pragma once
// The sums tab's figures as the chart draws them: billed parts accepted,
// failed and of unknown outcome per day of a month or per month of a year,
// read from the rows of the tab's own query so that table and chart agree.

#include "uSmsRecords.h"

#include <QString>

#include <vector>

// The billed parts of send SmsRecords.ID whose request got no answer (or was
// cut off in flight), by the send journal; 0 when none.
QString UnknownPartsOfRecordSql();

struct TSumBar {
    QString Period; // "yyyy-MM-dd" or "yyyy-MM"
    QString Label;  // the axis text: the day or the month number
    qint64 Accepted = 0;
    qint64 Failed = 0; // refused or never requested
    qint64 Unknown = 0;
    qint64 Total() const { return Accepted + Failed + Unknown; }
};

struct TSumSeries {
    bool ByMonth = true;
    QString Title;             // "2024年5月" or "2024年"
    std::vector<TSumBar> Bars; // every day of the month or every month, in order
    bool IsEmpty() const;      // no part in the whole period
    qint64 Max() const;
};

// The bars of the sums rows (fields SendTime, TotalCount, SendCount,
// FailCount, UnknownCount) for the period of filter.
TSumSeries SumSeriesOf(const TLazyQueryModel& sums, const TRecordsFilter& filter);
