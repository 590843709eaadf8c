/*
 * Implements the two SQL functions described in the header on the SQLite C interface. A strict
 * parse turns stored date text into its month-day slice, a scalar function returns that slice, and
 * an aggregate counts matches for many fields in one pass over the rows. Install registers both
 * functions on one connection; only DateMonthDay is marked deterministic.
 */
#include "uSqlFunctions.h"

#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>

#include <string>

namespace sqlfunctions {

namespace {

// True when all count bytes starting at from are ASCII digits; the caller has already checked that
// the view is long enough.
bool digits(QByteArrayView v, qsizetype from, qsizetype count) {
    for (qsizetype i = from; i < from + count; ++i)
        if (v[i] < '0' || v[i] > '9')
            return false;
    return true;
}

// Decimal value of bytes that digits has already accepted, e.g. "2024" gives 2024.
int number(QByteArrayView v, qsizetype from, qsizetype count) {
    int n = 0;
    for (qsizetype i = from; i < from + count; ++i)
        n = n * 10 + (v[i] - '0');
    return n;
}

// Days of month in year, of the Gregorian calendar carried back as written.
int daysIn(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // A year is leap when divisible by 4 but not by 100, unless it is divisible by 400: 2000 has
    // 29 February, 1900 does not. StoredMonthDay has already checked that month is 1 to 12.
    if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))
        return 29;
    return days[month - 1];
}

// The view points into SQLite's text for the value, so it is valid only while SQLite keeps that
// text; both callers use it before they return.
std::optional<QByteArrayView> monthDayOf(sqlite3_value* value) {
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    if (!text)
        return std::nullopt;
    return StoredMonthDay(QByteArrayView(text, sqlite3_value_bytes(value)));
}

void dateMonthDay(sqlite3_context* ctx, int, sqlite3_value** argv) {
    const std::optional<QByteArrayView> md = monthDayOf(argv[0]);
    if (md)
        sqlite3_result_text(ctx, md->data(), static_cast<int>(md->size()), SQLITE_TRANSIENT);
    else
        sqlite3_result_null(ctx);
}

// Per statement: the day, then a month and a day count per field.
struct Counts {
    char Day[5];
    // Fields doubles as the started flag: SQLite zero-fills the aggregate block on first
    // allocation, so Fields stays 0 until the first row sets it.
    int Fields;
    // N[2k] counts the rows of field k in the day's month and N[2k+1] the rows on the day itself;
    // the block is allocated larger, so N runs past its declared size.
    int N[1]; // 2 * Fields in the allocation
};

void dateCountsStep(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
    const int fields = argc - 1;
    // Asks for room for 2 * fields counters; SQLite allocates the block on the first row of the
    // group and returns the same block for every later row.
    auto* c = static_cast<Counts*>(sqlite3_aggregate_context(
        ctx, static_cast<int>(sizeof(Counts) + sizeof(int) * (2 * fields))));
    if (!c)
        return;
    if (c->Fields == 0) {
        const auto* day = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
        // The day is read from the first row only and must be exactly five bytes, such as "03-15";
        // its content is not checked further.
        if (!day || sqlite3_value_bytes(argv[0]) != 5) {
            sqlite3_result_error(ctx, "DateCounts: the day must be MM-dd", -1);
            return;
        }
        std::copy(day, day + 5, c->Day);
        c->Fields = fields;
    }
    for (int k = 0; k < fields; ++k) {
        const std::optional<QByteArrayView> md = monthDayOf(argv[k + 1]);
        // For day "03-15", a value "2020-03-01" counts toward m only, while "1990-03-15" counts
        // toward both m and t.
        if (!md || (*md)[0] != c->Day[0] || (*md)[1] != c->Day[1])
            continue;
        ++c->N[2 * k];
        if ((*md)[3] == c->Day[3] && (*md)[4] == c->Day[4])
            ++c->N[2 * k + 1];
    }
}

void dateCountsFinal(sqlite3_context* ctx) {
    // Size 0 means nothing is allocated here: when no row ran the step, c is null and the result
    // is the empty text.
    auto* c = static_cast<Counts*>(sqlite3_aggregate_context(ctx, 0));
    std::string out;
    for (int i = 0; c && i < 2 * c->Fields; ++i) {
        if (i > 0)
            out += ',';
        out += std::to_string(c->N[i]);
    }
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

} // namespace

std::optional<QByteArrayView> StoredMonthDay(QByteArrayView v) {
    // Every one of the ten positions is checked before any number is read; "2024-02-29 08:00", for
    // example, gives "02-29".
    if (v.size() < 10 || !digits(v, 0, 4) || v[4] != '-' || !digits(v, 5, 2) || v[7] != '-' ||
        !digits(v, 8, 2))
        return std::nullopt;
    // Anything after the date must begin with a blank or T, so "2024-02-290" is refused.
    if (v.size() > 10 && v[10] != ' ' && v[10] != 'T')
        return std::nullopt;
    if (v.first(10) == QByteArrayView("1899-12-30"))
        return std::nullopt;
    const int month = number(v, 5, 2);
    const int day = number(v, 8, 2);
    if (month < 1 || month > 12 || day < 1 || day > daysIn(number(v, 0, 4), month))
        return std::nullopt;
    // The "MM-dd" slice shares the input's bytes rather than copying them.
    return v.sliced(5, 5);
}

bool Install(sqlite3* db) {
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    // The -1 lets DateCounts take any number of arguments. True only when both registrations
    // succeed; the second is not tried when the first fails.
    return sqlite3_create_function_v2(db, "DateMonthDay", 1, flags, nullptr, dateMonthDay, nullptr,
                                      nullptr, nullptr) == SQLITE_OK &&
           sqlite3_create_function_v2(db, "DateCounts", -1, SQLITE_UTF8, nullptr, nullptr,
                                      dateCountsStep, dateCountsFinal, nullptr) == SQLITE_OK;
}

} // namespace sqlfunctions
