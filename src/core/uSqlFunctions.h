#pragma once
// Functions every connection of ours knows, so that one rule serves every
// statement that needs it.
//
// DateMonthDay(x): "MM-dd" of a customer date field's value, NULL when the
// value is no date. A date is a text beginning "yyyy-MM-dd", alone or followed
// by a blank or "T" and a time; the zero date "1899-12-30" (what an unreadable
// date becomes, shown empty) is none, and so is a day that its month and year
// do not have ("2023-02-29", "2023-04-31", "2024-13-01"). The month and day are taken as written,
// whatever the year: a 29 February stays on 29 February, so in a common year
// it falls on no day at all, neither 28 February nor 1 March.
//
// DateCounts(day, x1, ..., xn): aggregate over rows; day is "MM-dd". Gives
// the text "m1,t1,...,mn,tn": for each argument, the rows whose date falls in
// day's month (m) and on day itself (t). One pass counts many fields.

#include <QByteArrayView>

#include <optional>

struct sqlite3;

namespace sqlfunctions {

// The rule behind DateMonthDay, on the value's UTF-8 bytes.
std::optional<QByteArrayView> StoredMonthDay(QByteArrayView value);

// Installs the functions on a newly opened connection.
bool Install(sqlite3* db);

} // namespace sqlfunctions
