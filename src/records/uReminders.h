#pragma once
// Reminders of the customers' date fields: which fields have a reminder line,
// how many of the user's customers fall in this month and on today, the
// automatic reminder settings of a field, and today's recipients of a
// reminder send. Every statement is limited to the logged-in user and every
// FieldName is checked against the known columns before it is used.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

class TDataModule1;

// One date field with its reminder settings (a FieldDefines row).
struct TReminderField {
    int ID = 0;
    QString FieldName; // as stored
    QString Column;    // the checked CustomerInfo column; empty when unknown
    QString Title;
    bool AutoRemind = false;
    bool InsertAppellation = false;
    QString SmsNote;
    int ProductIndex = -1;
    QString ReadDate;    // the day the operator last acted on the line
    QString SendSmsTime; // when a greeting prepared from the line was last accepted

    bool IsBirthday() const;
    // Whether a greeting of this field was accepted on day.
    bool SentOn(const QDate& day) const;
};

// Customers whose date falls in the month and on the day of the reference date.
struct TReminderCounts {
    int Month = 0;
    int Today = 0;
};

// What the settings dialog edits.
struct TReminderSettings {
    bool AutoRemind = false;
    bool InsertAppellation = false;
    QString SmsNote;
    int ProductIndex = -1;
};

namespace reminders {

// The form-of-address placeholder of a variable message.
inline const QString AppellationToken = QStringLiteral("{称呼}");

// The user's reminder fields in ascending ID: the birthday, used or not, and
// every custom date field in use and displayed. ok is false when the list
// could not be read completely; the rows read so far are returned.
std::vector<TReminderField> LoadFields(TDataModule1& dm, bool* ok = nullptr);
// One field of the user; nullopt when there is no such row (or on error).
std::optional<TReminderField> LoadField(TDataModule1& dm, int id);

// The counts of every field against day, in the order given, from one scan of
// the user's customers. A field whose column is unknown counts 0. nullopt on
// a database error.
std::optional<std::vector<TReminderCounts>>
CountFields(TDataModule1& dm, const std::vector<TReminderField>& fields, const QDate& day);

// Stamps the day the operator acted on the line of field id.
bool MarkRead(TDataModule1& dm, int id, const QDate& day);
// Stamps the time a greeting prepared from field id was accepted.
bool MarkSent(TDataModule1& dm, int id, const QDateTime& at);

std::optional<TReminderSettings> LoadSettings(TDataModule1& dm, int id);
// The product a reminder goes out with among productCount products: the
// stored one while it exists, else the first (-1 when there is none). A field
// never set up stores -1, and a greeting without a product could not be sent.
int ProductOrFirst(int stored, int productCount);
// False with the database's reason in error.
bool SaveSettings(TDataModule1& dm, int id, const TReminderSettings& settings, QString* error);

// "插入接收者称呼" unticked: every token removed and the rest trimmed; text as
// it is when it holds none. (Ticked, the token goes in at the caret by the
// variable tab's rule, InsertAtCaret.)
QString RemoveAppellation(const QString& text);

// The valid mobile numbers of the user's customers whose date in column falls
// on day's month and day, each once (the lowest ID's row), in ID order.
// nullopt on a database error.
std::optional<QStringList> TodayNumbers(TDataModule1& dm, const QString& column, const QDate& day);
// The same customers with their name and appellation into tmpCustomerInfo
// (field1..field3), which is emptied first; one transaction, rolled back on
// an error.
bool FillTodayRecipients(TDataModule1& dm, const QString& column, const QDate& day,
                         QString* error = nullptr);

} // namespace reminders
