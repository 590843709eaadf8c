/*
 * Reads and writes the reminder settings kept in FieldDefines and finds the customers whose date
 * field falls on a day's month and day. readField maps the shared column list into a
 * TReminderField and checks its FieldName against the known CustomerInfo columns.
 * forEachTodayRecipient is the one walk behind TodayNumbers and FillTodayRecipients; it hands its
 * live statement to the callback, so a caller can read extra columns. stamp writes one of the two
 * stamp columns. Every statement binds dm.UserId.
 */
#include "uReminders.h"

#include "core/Common.h"
#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "core/uSchema.h"
#include "customers/uCustomerBook.h"
#include "sending/uMobileNoFilter.h"
#include "sending/uVarSend.h"

namespace {

// readField reads by position in this order, so a new column needs its read at the same index.
const QString kFieldColumns =
    QStringLiteral("ID,FieldName,Title,IsAutoRemind,AutoRemindInsertAppellation,AutoRemindSmsNote,"
                   "AutoRemindProductIndex,AutoRemindReadDate,AutoRemindSendSmsTime");

TReminderField readField(const db::Statement& q) {
    TReminderField f;
    f.ID = q.integer(0);
    f.FieldName = q.text(1);
    // Empty when the name is not a known column; CountFields then skips the field and
    // forEachTodayRecipient refuses it.
    f.Column = schema::KnownColumn(QStringLiteral("CustomerInfo"), f.FieldName);
    f.Title = q.text(2);
    // Flags are stored as text; anything other than "1" reads false.
    f.AutoRemind = q.text(3) == QLatin1String("1");
    f.InsertAppellation = q.text(4) == QLatin1String("1");
    f.SmsNote = q.text(5);
    // A null index becomes -1, which ProductOrFirst maps to the first product.
    f.ProductIndex = q.isNull(6) ? -1 : q.integer(6);
    f.ReadDate = q.text(7);
    f.SendSmsTime = q.text(8);
    return f;
}

QString monthDayText(const QDate& day) {
    // Only month and day take part, so a date of any year matches: 2024-05-07 gives "05-07".
    return day.toString(QStringLiteral("MM-dd"));
}

// Steps through today's customers of column, each valid number once (its
// lowest ID), trimmed; take(number, row) sees each of them.
template <typename Take>
bool forEachTodayRecipient(TDataModule1& dm, const QString& column, const QDate& day,
                           const char* extraColumns, Take take) {
    const QString checked = schema::KnownColumn(QStringLiteral("CustomerInfo"), column);
    // An unknown column fails before any query, which TodayNumbers reports as nullopt and
    // FillTodayRecipients as a failure.
    if (checked.isEmpty())
        return false;
    // Only the checked column and the extra columns named in code are spliced into the SQL; the
    // user and the day are bound.
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select MobileNumber") + QLatin1String(extraColumns) +
                        QStringLiteral(" from CustomerInfo where UserId=? and ") +
                        customerbook::MonthDayExpression(checked) +
                        QStringLiteral("=? order by ID"));
    // The order by ID makes the first row of a number its lowest ID, the one the duplicate check
    // keeps.
    q.bind(1, dm.UserId).bind(2, monthDayText(day));
    TMobileNoDict seen;
    while (q.step()) {
        const QString raw = q.text(0);
        // The raw text is checked before trimming; only a number that passes is trimmed.
        if (!TDataModule1::IsMobileNo(raw))
            continue;
        const QString number = TrimBlanks(raw).toString();
        // insert is false on a number already seen, so later rows of it are skipped.
        if (!seen.insert(number))
            continue;
        // A callback returning false stops the walk and fails it.
        if (!take(number, q))
            return false;
    }
    // Tells the end of the rows apart from a failed step.
    return q.ok();
}

// column: one of the two stamp columns, named here in code.
bool stamp(TDataModule1& dm, int id, const char* column, const QString& value) {
    // The column is spliced as text, so only the two fixed names of MarkRead and MarkSent go in.
    db::Statement q(dm.UniConnection1, QStringLiteral("update FieldDefines set ") +
                                           QLatin1String(column) +
                                           QStringLiteral("=? where ID=? and UserId=?"));
    q.bind(1, value).bind(2, id).bind(3, dm.UserId);
    return q.exec();
}

} // namespace

bool TReminderField::IsBirthday() const {
    return FieldName.compare(QLatin1String("Birthday"), Qt::CaseInsensitive) == 0;
}

bool TReminderField::SentOn(const QDate& day) const {
    // Compares the first ten characters ("yyyy-MM-dd") of the stored time with day.
    return !SendSmsTime.isEmpty() &&
           SendSmsTime.left(10) == day.toString(QStringLiteral("yyyy-MM-dd"));
}

namespace reminders {

std::vector<TReminderField> LoadFields(TDataModule1& dm, bool* ok) {
    std::vector<TReminderField> fields;
    // The Birthday row is listed whatever its flags; a custom field needs all four flags set.
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ") + kFieldColumns +
                        QStringLiteral(" from FieldDefines where TableName='CustomerInfo' and "
                                       "((IsCustom='1' and IsDisplay='1' and IsUsed='1' and "
                                       "IsDate='1') or (FieldName='Birthday')) and UserId=? "
                                       "order by ID"));
    q.bind(1, dm.UserId);
    while (q.step())
        fields.push_back(readField(q));
    // A failed step leaves ok false, yet the rows read before it are still returned.
    if (ok)
        *ok = q.ok();
    return fields;
}

std::optional<TReminderField> LoadField(TDataModule1& dm, int id) {
    db::Statement q(dm.UniConnection1, QStringLiteral("select ") + kFieldColumns +
                                           QStringLiteral(" from FieldDefines where ID=? and "
                                                          "UserId=?"));
    q.bind(1, id).bind(2, dm.UserId);
    // No row and a failed step both give nullopt.
    if (!q.step())
        return std::nullopt;
    return readField(q);
}

std::optional<std::vector<TReminderCounts>>
CountFields(TDataModule1& dm, const std::vector<TReminderField>& fields, const QDate& day) {
    std::vector<TReminderCounts> counts(fields.size());
    // Every line's two counts come from one pass over the user's customers.
    QStringList columns;
    std::vector<size_t> counted;
    for (size_t i = 0; i < fields.size(); ++i) {
        // A field with no known column keeps 0 counts and stays out of the query.
        if (fields[i].Column.isEmpty())
            continue;
        columns << fields[i].Column;
        counted.push_back(i);
    }
    if (counted.empty())
        return counts;
    // DateCounts gets the month-day and every counted column in the order of counted, and answers
    // with one text for all customers of the user.
    db::Statement q(dm.UniConnection1, QStringLiteral("select DateCounts(?,") +
                                           columns.join(QLatin1Char(',')) +
                                           QStringLiteral(") from CustomerInfo where UserId=?"));
    q.bind(1, monthDayText(day)).bind(2, dm.UserId);
    // No result row at all is a failure.
    if (!q.step())
        return std::nullopt;
    // "month,today" per column; empty when the user has no customers.
    const QStringList numbers = q.text(0).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // Two numbers per counted column are required: two columns give for example "3,1,0,0", i.e.
    // the first field 3 this month and 1 today, the second none.
    if (!numbers.isEmpty() && numbers.size() != static_cast<qsizetype>(2 * counted.size()))
        return std::nullopt;
    // An empty result leaves every count at 0.
    for (size_t k = 0; k < counted.size() && !numbers.isEmpty(); ++k) {
        counts[counted[k]].Month = numbers[static_cast<qsizetype>(2 * k)].toInt();
        counts[counted[k]].Today = numbers[static_cast<qsizetype>(2 * k + 1)].toInt();
    }
    return counts;
}

bool MarkRead(TDataModule1& dm, int id, const QDate& day) {
    return stamp(dm, id, "AutoRemindReadDate", day.toString(QStringLiteral("yyyy-MM-dd")));
}

bool MarkSent(TDataModule1& dm, int id, const QDateTime& at) {
    return stamp(dm, id, "AutoRemindSendSmsTime",
                 at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

std::optional<TReminderSettings> LoadSettings(TDataModule1& dm, int id) {
    const std::optional<TReminderField> f = LoadField(dm, id);
    if (!f)
        return std::nullopt;
    return TReminderSettings{f->AutoRemind, f->InsertAppellation, f->SmsNote, f->ProductIndex};
}

bool SaveSettings(TDataModule1& dm, int id, const TReminderSettings& s, QString* error) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("update FieldDefines set IsAutoRemind=?,"
                                   "AutoRemindInsertAppellation=?,AutoRemindSmsNote=?,"
                                   "AutoRemindProductIndex=? where ID=? and UserId=?"));
    // Flags are written as "1" and "0", the texts readField tests.
    q.bind(1, s.AutoRemind ? "1" : "0")
        .bind(2, s.InsertAppellation ? "1" : "0")
        .bind(3, s.SmsNote)
        .bind(4, s.ProductIndex)
        .bind(5, id)
        .bind(6, dm.UserId);
    if (q.exec())
        return true;
    if (error)
        *error = q.error();
    return false;
}

int ProductOrFirst(int stored, int productCount) {
    // Example with 3 products: stored 2 gives 2, stored 5 or -1 gives 0; with none, -1.
    if (stored >= 0 && stored < productCount)
        return stored;
    return productCount > 0 ? 0 : -1;
}

QString RemoveAppellation(const QString& text) {
    // A text without the token comes back untouched, not even trimmed.
    if (!text.contains(AppellationToken))
        return text;
    QString rest = text;
    rest.remove(AppellationToken);
    return TrimBlanks(rest).toString();
}

std::optional<QStringList> TodayNumbers(TDataModule1& dm, const QString& column, const QDate& day) {
    QStringList numbers;
    // No extra columns: the callback only needs the number.
    const bool ok = forEachTodayRecipient(dm, column, day, "",
                                          [&](const QString& number, const db::Statement&) {
                                              numbers << number;
                                              return true;
                                          });
    if (!ok)
        return std::nullopt;
    return numbers;
}

bool FillTodayRecipients(TDataModule1& dm, const QString& column, const QDate& day,
                         QString* error) {
    db::Database& d = dm.UniConnection1;
    // The delete and all inserts share one transaction, committed only when every step succeeded.
    db::Transaction tx(d);
    // The table is emptied first, so it holds only this day's recipients.
    bool ok = tx.ok() && d.exec(QStringLiteral("delete from ") + VarSms::CustomerTable);
    if (ok) {
        db::Statement ins(d, QStringLiteral("insert into ") + VarSms::CustomerTable +
                                 QStringLiteral(" (field1,field2,field3) values(?,?,?)"));
        ok = ins.ok() &&
             forEachTodayRecipient(dm, column, day, ",Name,Appellation",
                                   [&](const QString& number, const db::Statement& q) {
                                       // The insert is reset before each row's binds so it can run
                                       // again.
                                       ins.reset();
                                       ins.bind(1, number).bind(2, q.text(1)).bind(3, q.text(2));
                                       return ins.exec();
                                   });
    }
    // The commit is skipped once any step has failed.
    ok = ok && tx.commit();
    if (!ok && error)
        *error = d.lastError();
    return ok;
}

} // namespace reminders
