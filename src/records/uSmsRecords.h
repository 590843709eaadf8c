#pragma once
// What the records page asks of the send history: the statement of each tab,
// the details of one send, the year list, deleting a send. Every statement
// is limited to the logged-in user.

#include "uRecordsModel.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>
#include <vector>

class TDataModule1;

enum TRecordsTab { tabSends = 0, tabTimed = 1, tabNumber = 2, tabReplies = 3, tabSums = 4 };

struct TRecordsFilter {
    QDate Start;
    QDate End;
    QString Number; // tab 2, as typed
    QString Year;   // tab 4
    int Month = 1;  // tab 4, 1..12
    bool ByMonth = true;
};

// What the operator is told when a query's end date lies before its start.
QString DateOrderRefusal();

// A TimerTime that means "no timer": empty or the zero date.
bool IsNoTimer(const QString& timerTime);

// The rows of a tab (fields as the grid columns name them).
TLazyQuery RecordsQuery(int tab, const TRecordsFilter& filter, int userId);

// The recipients of send recordId of userId (none of another user's) in ID
// order; numberLike, when not empty, keeps the numbers that contain it. The grid's columns come
// first (Success, SendTime, TimerTime, SmsCount, Name, MobileNumber, Note), then ID, RecordId,
// SmsNote, SuccessA.
TLazyQuery DetailsQuery(int recordId, const QString& numberLike, int userId);

// What the journal of a send says of a recipient that was not accepted:
// Recorded leaves it to the row's Success flag (accepted, refused, or a send
// older than the journal); NotSent: its batch was never requested (a stop, or
// an earlier batch failed); Unknown: its request got no answer.
enum class TDetailOutcome { Recorded, NotSent, Unknown };

// The status of one recipient as the details show it: of unknown outcome, not
// sent, else sent or failed, and on the timed tab "已提交" for an accepted row
// whose time has not come.
QString DetailStatusText(bool timedTab, bool success, const QString& timerTime,
                         TDetailOutcome outcome);

// Whether send recordId belongs to userId.
bool IsUserSmsRecord(TDataModule1& dm, int recordId, int userId);

// Detail-ID ranges of the batches of send recordId of userId that were never
// requested or got no answer.
struct TDetailRange {
    qint64 First = 0;
    qint64 Last = 0;
    TDetailOutcome Outcome = TDetailOutcome::Recorded;
};
std::vector<TDetailRange> DetailOutcomeRanges(TDataModule1& dm, int recordId, int userId);
// The outcome of detail row id by those ranges.
TDetailOutcome DetailOutcomeOf(const std::vector<TDetailRange>& ranges, qint64 id);

// Years of the user's sends, from currentYear down to the first; only
// currentYear when there are none.
QStringList RecordYears(TDataModule1& dm, int userId, int currentYear);

// What an export of a grid writes: its columns under their titles in a sheet
// named after the grid (further sheets "name (2)"... when the rows exceed
// one), each cell as stored unless the column shows a text of its own.
struct TGridExport {
    QList<int> Columns;
    QStringList Titles;
    QString SheetName = QStringLiteral("Sheet1");
    // The text the grid shows in a column, made from the row's stored fields.
    using ShownText = std::function<QString(const TLazyQueryModel::Reader& row)>;
    std::vector<std::pair<int, ShownText>> Shown;
    // Told the rows written so far before the window is repainted: once at
    // the start, about every PumpIntervalMs while rows are written, and once
    // with every row written before the file is put together.
    std::function<void(qint64 rows)> Progress;
    int PumpIntervalMs = 50;
};

// Writes every row of model to a workbook at path with input blocked and the
// window painted; false with the reason in error. The file at path is
// replaced only on success.
bool ExportModelToWorkbook(const TLazyQueryModel& model, const TGridExport& grid,
                           const QString& path, QString* error);

// The status column of a send's details as the grid of the sends tab
// (timedTab false) or the timed tab shows it.
TGridExport::ShownText DetailStatusShown(bool timedTab, std::vector<TDetailRange> ranges);

// Deletes the user's send id with its details and its journal in one
// transaction; false with the reason in error.
bool DeleteSmsRecord(TDataModule1& dm, int id, int userId, QString* error);

// A reply read from the gateway and what the opt-out rule did with it.
struct TReplyOptOut {
    qint64 Id = 0; // row of tmpQueryReply
    QString From;  // the mobile that replied
    QString Time;  // yyyy-MM-dd HH:mm:ss
    QString Text;
    QString OptOut; // "added", "possible" or ""
};

// Applies the opt-out rule to every reply in tmpQueryReply, oldest first: a
// reply that is only a keyword lists its number, one that holds a keyword
// among other words is marked for the operator to confirm. The decision is
// kept with each row for the replies tab.
std::vector<TReplyOptOut> ApplyReplyOptOut(TDataModule1& dm);
// The operator confirms a reply marked "possible": its number is listed with
// the reply's text. False with the reason in error.
bool ConfirmReplyOptOut(TDataModule1& dm, qint64 replyId, QString* error);
// What the replies tab shows for a decision.
QString ReplyOptOutText(const QString& optOut);
