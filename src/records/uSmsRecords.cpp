/*
 * Builds the statements behind the records page's grids and does the page's direct database work:
 * deleting a send, listing years, reading the send journal, exporting a grid and judging replies
 * for opt-out. RecordsQuery and DetailsQuery only return TLazyQuery descriptions for
 * TLazyQueryModel to run. Each description holds a key statement with its parameters and a row
 * statement whose first column is the key, followed by one column per entry of Fields. A detail's
 * status is worked out in two places: in SQL through kDetailStatus for the grids, and in C++
 * through DetailOutcomeRanges, DetailOutcomeOf and DetailStatusText for exports. The remaining
 * functions act on TDataModule1's UniConnection1 at once.
 */
#include "uSmsRecords.h"

#include "sending/uOptOutList.h"
#include "uRecordSums.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uInputBlocker.h"
#include "files/uTableWriter.h"

#include <algorithm>
#include <iterator>

QString DateOrderRefusal() {
    return QStringLiteral("结束日期应大于等于起始日期！");
}

// Matches on a prefix, so the zero date with any time part also counts as no timer; kNoTimer
// spells the same cases in SQL.
bool IsNoTimer(const QString& timerTime) {
    return timerTime.isEmpty() || timerTime.startsWith(QLatin1String("1899-12-30"));
}

namespace {

// SQL form of IsNoTimer for the TimerTime column, kept in parentheses so that it can be joined
// with "and" or prefixed with "not" without changing precedence.
const QString kNoTimer = QStringLiteral("(TimerTime='' or TimerTime is null or "
                                        "substr(TimerTime,1,10)='1899-12-30')");

// The ISO form compares correctly as text against substr(SendTime,1,10).
QString isoDate(const QDate& d) {
    return d.toString(QStringLiteral("yyyy-MM-dd"));
}

// A detail row's status in words, as the details show it: the journal of its
// send tells a number never requested, or one whose request got no answer,
// from one the gateway refused.
const QString kDetailStatus = QStringLiteral(
    "CASE WHEN SmsRecordDetails.Success='1' THEN '发送成功' ELSE "
    "CASE (select State from SmsSendBatches where "
    "SmsSendBatches.RecordId=SmsRecordDetails.RecordId and "
    "SmsRecordDetails.ID between SmsSendBatches.FirstDetailId and SmsSendBatches.LastDetailId) "
    "WHEN 'unknown' THEN '结果未知' WHEN 'inflight' THEN '结果未知' WHEN 'planned' THEN '未发送' "
    "ELSE '发送失败' END END");

// The send given by the first parameter, if it is one of the user given by
// the second.
const QString kUsersRecord = QStringLiteral("(select ID from SmsRecords where ID=? and UserId=?)");

} // namespace

// rangeParams line up with the three ? in range: start day, end day, user.
TLazyQuery RecordsQuery(int tab, const TRecordsFilter& filter, int userId) {
    TLazyQuery q;
    // Compares only the day part of SendTime, so End is included whole: a send late in the evening
    // of End still passes.
    const QString range = QStringLiteral(" substr(SendTime,1,10)>=? and "
                                         "substr(SendTime,1,10)<=? and UserId=?");
    const QVariantList rangeParams = {isoDate(filter.Start), isoDate(filter.End), userId};
    switch (tab) {
    case tabSends:
    case tabTimed: {
        // The sends tab keeps records without a timer and the timed tab those with one, so a
        // record shows on only one of the two.
        const QString where = (tab == tabSends ? kNoTimer : QStringLiteral("not ") + kNoTimer) +
                              QStringLiteral(" and") + range;
        // Grid columns first, in their order; ID and SendTypeA stay hidden.
        q.Fields = tab == tabSends ? QStringList{"SendType", "SendTime", "SendCount", "FailCount",
                                                 "SmsNote",  "ID",       "SendTypeA"}
                                   : QStringList{"SendType",  "SendTime", "TimerTime", "SendCount",
                                                 "FailCount", "SmsNote",  "ID",        "SendTypeA"};
        // Timed records all show one fixed type name; the sends tab names SendType 1 and 2, and
        // any other code shows NULL.
        const QString type = tab == tabSends
                                 ? QStringLiteral("CASE SendType WHEN '1' THEN "
                                                  "'普通短信' WHEN '2' THEN '变量短信' END")
                                 : QStringLiteral("'定时短信'");
        // Ordering by ID after SendTime keeps sends made in the same second in a fixed order.
        q.KeySql = QStringLiteral("select ID from SmsRecords where ") + where +
                   QStringLiteral(" order by SendTime desc, ID desc");
        q.KeyParams = rangeParams;
        // After the leading key column, the selected values follow Fields one for one. FailCount
        // is TotalCount-SendCount, and the trailing SendType fills the hidden SendTypeA with the
        // raw code.
        q.RowSql = QStringLiteral("select ID,") + type + QStringLiteral(",SendTime,") +
                   (tab == tabTimed ? QStringLiteral("TimerTime,") : QString()) +
                   QStringLiteral("SendCount,TotalCount-SendCount,SmsNote,ID,SendType "
                                  "from SmsRecords where UserId=?");
        q.RowParams = {userId};
        q.KeyExpr = QStringLiteral("ID");
        break;
    }
    // Lists every detail row sent to one number across the user's sends, matching MobileNumber
    // exactly, unlike the substring filter of DetailsQuery.
    case tabNumber: {
        // In the grid's column order, so that each column shows its field.
        q.Fields = QStringList{"ID",           "SendType", "SendDate", "SendTime",
                               "MobileNumber", "Success",  "SmsNote"};
        const QString from = QStringLiteral(
            " from SmsRecordDetails join SmsRecords ON SmsRecords.ID=SmsRecordDetails.RecordId"
            " where SmsRecordDetails.MobileNumber=? and SmsRecords.UserId=?");
        // Grouped by day, newest first; the day leads the order so that a
        // time the day cannot be read from still keeps its group together.
        const QString day = QStringLiteral("substr(SmsRecordDetails.SendTime,1,10)");
        // The day is selected beside each ID as the key statement's second column; KeyGroups is
        // set only on this tab.
        q.KeySql =
            QStringLiteral("select SmsRecordDetails.ID,") + day + from +
            QStringLiteral(" order by ") + day +
            QStringLiteral(" desc, SmsRecordDetails.SendTime desc, SmsRecordDetails.ID desc");
        q.KeyParams = {filter.Number, userId};
        q.KeyGroups = true;
        // The type comes from the parent record's SendType and timer, so a detail of a timed send
        // shows a timed name. The status uses kDetailStatus, and an empty per-detail note falls
        // back to the send's note.
        q.RowSql =
            QStringLiteral("select SmsRecordDetails.ID,SmsRecordDetails.ID,"
                           "CASE SmsRecords.SendType WHEN '1' THEN CASE WHEN ") +
            kNoTimer +
            QStringLiteral(" THEN '普通短信' ELSE '定时短信' END WHEN '2' THEN CASE WHEN ") +
            kNoTimer + QStringLiteral(" THEN '变量短信' ELSE '变量定时' END END,") + day +
            QStringLiteral(",SmsRecordDetails.SendTime,SmsRecordDetails.MobileNumber,") +
            kDetailStatus +
            QStringLiteral(",CASE SmsRecordDetails.SmsNote WHEN '' THEN SmsRecords.SmsNote ELSE "
                           "SmsRecordDetails.SmsNote END") +
            from;
        // Both statements end with the same from clause, so the same two parameters, number then
        // user, serve both.
        q.RowParams = q.KeyParams;
        q.KeyExpr = QStringLiteral("SmsRecordDetails.ID");
        break;
    }
    // Reads tmpQueryReply, whose OptOut column ApplyReplyOptOut sets; the CASE gives the same
    // texts as ReplyOptOutText. No parameters are bound.
    case tabReplies:
        q.Fields =
            QStringList{"Checked", "MobileNumber", "FromNumber", "SendTime", "SmsNote", "OptOut"};
        q.KeySql = QStringLiteral("select ID from tmpQueryReply order by ToTime desc, ID");
        q.RowSql = QStringLiteral("select ID,Checked,ToNumber,FromNumber,"
                                  "ToTime,Note,"
                                  "CASE OptOut WHEN 'added' THEN '已退订' WHEN 'possible' THEN "
                                  "'可能退订' ELSE '' END from tmpQueryReply where 1=1");
        q.KeyExpr = QStringLiteral("ID");
        break;
    // There is no key statement here: each row's key column is the constant 0, and each row is one
    // group.
    case tabSums: {
        // UnknownCount is the chart's: the parts of those failed whose outcome
        // is not known.
        q.Fields = QStringList{"SendTime", "TotalCount", "SendCount", "FailCount", "UnknownCount"};
        // The stored times are "yyyy-MM-dd HH:mm:ss": a day is their first
        // ten characters, a month seven, a year four.
        const int unit = filter.ByMonth ? 10 : 7;
        // With ByMonth and Month 3, the parameter is the year followed by -03, period 7 matches
        // it, and unit 10 gives one row per day of that month. Without ByMonth, the year alone
        // matches the first four characters and unit 7 gives one row per month.
        const int period = filter.ByMonth ? 7 : 4;
        const QString value =
            filter.ByMonth ? filter.Year + QLatin1Char('-') +
                                 QStringLiteral("%1").arg(filter.Month, 2, 10, QLatin1Char('0'))
                           : filter.Year;
        // arg fills every %1 with unit, then %2 with period, then %3 with the unknown-parts
        // expression; the third sum is the failed count, TotalCount-SendCount.
        q.RowSql = QStringLiteral("select 0,substr(SendTime,1,%1),SUM(TotalCount),SUM(SendCount),"
                                  "SUM(TotalCount-SendCount),SUM(%3) from SmsRecords where "
                                  "substr(SendTime,1,%2)=? and UserId=? group by "
                                  "substr(SendTime,1,%1) order by substr(SendTime,1,%1) desc")
                       .arg(unit)
                       .arg(period)
                       .arg(UnknownPartsOfRecordSql());
        q.RowParams = {value, userId};
        break;
    }
    // A tab outside TRecordsTab returns a TLazyQuery with nothing set.
    default:
        break;
    }
    return q;
}

// The record must belong to the user through kUsersRecord, so another user's recordId yields no
// keys rather than that user's details.
TLazyQuery DetailsQuery(int recordId, const QString& numberLike, int userId) {
    TLazyQuery q;
    q.Fields =
        QStringList{"Success", "SendTime", "TimerTime", "SmsCount", "Name",    "MobileNumber",
                    "Note",    "ID",       "RecordId",  "SmsNote",  "SuccessA"};
    QString where = QStringLiteral(" where SmsRecordDetails.RecordId=") + kUsersRecord;
    QVariantList params = {recordId, userId};
    // instr looks for numberLike as plain text, so characters such as % or _ have no wildcard
    // meaning; an empty filter adds no condition and no parameter.
    if (!numberLike.isEmpty()) {
        where += QStringLiteral(" and instr(SmsRecordDetails.MobileNumber,?)>0");
        params << numberLike;
    }
    q.KeySql =
        QStringLiteral("select ID from SmsRecordDetails") + where + QStringLiteral(" order by ID");
    q.KeyParams = params;
    // The name is that of this user's first customer with the number.
    q.RowSql = QStringLiteral(
                   "select SmsRecordDetails.ID,SmsRecordDetails.Success,SmsRecordDetails.SendTime,"
                   "SmsRecords.TimerTime,SmsRecordDetails.SmsCount,"
                   "(select Name from CustomerInfo where CustomerInfo.UserId=? and "
                   "CustomerInfo.MobileNumber=SmsRecordDetails.MobileNumber order by "
                   "CustomerInfo.ID limit 1),SmsRecordDetails.MobileNumber,"
                   "CASE SmsRecordDetails.SmsNote WHEN '' THEN SmsRecords.SmsNote ELSE "
                   "SmsRecordDetails.SmsNote END,"
                   "SmsRecordDetails.ID,SmsRecordDetails.RecordId,SmsRecordDetails.SmsNote,") +
               kDetailStatus +
               QStringLiteral(" from SmsRecordDetails LEFT OUTER JOIN SmsRecords ON "
                              "SmsRecords.ID=SmsRecordDetails.RecordId") +
               where;
    // The customer-name subquery's ? comes before the where clause in the text, so userId goes in
    // front of the where parameters: userId, recordId, userId, then numberLike if any.
    q.RowParams = QVariantList{userId} + params;
    q.KeyExpr = QStringLiteral("SmsRecordDetails.ID");
    q.Ascending = true;
    return q;
}

QString DetailStatusText(bool timedTab, bool success, const QString& timer,
                         TDetailOutcome outcome) {
    // Journal outcomes override the flag only for rows not marked successful; a successful row
    // whose outcome is NotSent still falls through to the checks below.
    if (!success && outcome == TDetailOutcome::Unknown)
        return QStringLiteral("结果未知");
    // On the timed tab an unrequested batch reads as not submitted; on the sends tab it reads as
    // not sent.
    if (!success && outcome == TDetailOutcome::NotSent)
        return timedTab ? QStringLiteral("未提交") : QStringLiteral("未发送");
    if (!timedTab)
        return success ? QStringLiteral("发送成功") : QStringLiteral("发送失败");
    if (!success)
        return QStringLiteral("提交失败");
    // A successful timed row shows 已提交 only while its timer parses and lies ahead of Clock::Now;
    // no timer, an unreadable timer or a time already passed all give 发送成功. For example, a timer
    // one hour ahead gives 已提交, and one an hour ago gives 发送成功.
    const QDateTime at = QDateTime::fromString(timer, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    return IsNoTimer(timer) || !at.isValid() || Clock::Now() > at ? QStringLiteral("发送成功")
                                                                  : QStringLiteral("已提交");
}

// True when the select returns a row, that is, when the ID exists with this UserId.
bool IsUserSmsRecord(TDataModule1& dm, int recordId, int userId) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select 1 from SmsRecords where ID=? and UserId=?"));
    q.bind(1, recordId).bind(2, userId);
    return q.step();
}

// Only batches in a non-final state are read: planned maps to NotSent, and inflight and unknown
// map to Unknown, the same grouping as kDetailStatus. DetailOutcomeOf's binary search relies on
// the order by FirstDetailId.
std::vector<TDetailRange> DetailOutcomeRanges(TDataModule1& dm, int recordId, int userId) {
    std::vector<TDetailRange> ranges;
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select FirstDetailId,LastDetailId,State from SmsSendBatches "
                                   "where RecordId=") +
                        kUsersRecord +
                        QStringLiteral(" and State in ('planned','inflight','unknown') "
                                       "order by FirstDetailId"));
    q.bind(1, recordId).bind(2, userId);
    while (q.step())
        ranges.push_back({q.int64(0), q.int64(1),
                          q.text(2) == QLatin1String("planned") ? TDetailOutcome::NotSent
                                                                : TDetailOutcome::Unknown});
    return ranges;
}

// Binary search over ranges sorted by First: upper_bound finds the first range starting after id,
// and the range before it is the one to test. With ranges 10–19 NotSent and 30–39 Unknown, id 35
// finds the end, steps back to 30–39 and gives Unknown. Id 25 steps back to 10–19, lies past 19
// and gives Recorded. Id 5 finds the first range and gives Recorded.
TDetailOutcome DetailOutcomeOf(const std::vector<TDetailRange>& ranges, qint64 id) {
    const auto after = std::upper_bound(
        ranges.cbegin(), ranges.cend(), id,
        [](qint64 value, const TDetailRange& range) { return value < range.First; });
    if (after == ranges.cbegin())
        return TDetailOutcome::Recorded;
    const TDetailRange& range = *std::prev(after);
    return id <= range.Last ? range.Outcome : TDetailOutcome::Recorded;
}

// Starts at currentYear, so the list is never empty. The oldest SendTime's first four characters
// give the first year; a NULL minimum, an unparsable year, a non-positive one or one not below
// currentYear leave only currentYear. If the oldest send is two years back, the list holds three
// entries, newest first.
QStringList RecordYears(TDataModule1& dm, int userId, int currentYear) {
    int first = currentYear;
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select Min(SendTime) from SmsRecords where UserId=?"));
    q.bind(1, userId);
    if (q.step() && !q.isNull(0)) {
        bool ok = false;
        const int y = q.text(0).left(4).toInt(&ok);
        if (ok && y > 0 && y < first)
            first = y;
    }
    QStringList years;
    for (int y = currentYear; y >= first; --y)
        years << QString::number(y);
    return years;
}

// Details and journal batches are deleted before the record itself, each statement limited to a
// record of this user, so an ID of another user deletes nothing and still reports success.
bool DeleteSmsRecord(TDataModule1& dm, int id, int userId, QString* error) {
    db::Database& d = dm.UniConnection1;
    db::Transaction tx(d);
    // If the transaction failed to begin, every statement is skipped and control goes to the error
    // branch.
    bool ok = tx.ok();
    const char* statements[] = {
        "delete from SmsRecordDetails where RecordId in "
        "(select ID from SmsRecords where ID=? and UserId=?)",
        "delete from SmsSendBatches where RecordId in "
        "(select ID from SmsRecords where ID=? and UserId=?)",
        "delete from SmsRecords where ID=? and UserId=?",
    };
    for (const char* sql : statements) {
        if (!ok)
            break;
        db::Statement q(d, QString::fromLatin1(sql));
        q.bind(1, id).bind(2, userId);
        ok = q.exec();
        // The first failing statement's error is kept, and the loop stops at its next pass.
        if (!ok && error)
            *error = q.error();
    }
    // The commit runs only when all three deletes succeeded; the else branch takes the
    // connection's error only if nothing was set earlier.
    if (ok) {
        ok = tx.commit();
        if (!ok && error)
            *error = d.lastError();
    } else if (error && error->isEmpty()) {
        *error = d.lastError();
    }
    return ok;
}

// Rows are pulled one at a time from the reader inside the writer's callback, with the listed
// columns' stored bytes replaced by their shown text. TInputBlocker keeps input blocked for the
// whole call. The pump is told 0 first, then the running count on each row, then the final count
// once every row is in.
bool ExportModelToWorkbook(const TLazyQueryModel& model, const TGridExport& grid,
                           const QString& path, QString* error) {
    TInputBlocker block;
    TEventPump pump(grid.Progress, grid.PumpIntervalMs);
    pump.Pump(0);
    auto writer = CreateTableWriter(path, TTableFileKind::Workbook, TSheetOverflow::Continue);
    TLazyQueryModel::Reader reader(model, grid.Columns);
    // Positions in the row of the columns with a text of their own.
    std::vector<std::pair<qsizetype, const TGridExport::ShownText*>> shown;
    // Shown entries name a column. Entries whose column is not among the exported Columns, or
    // whose function is empty, are dropped; the rest are kept with their position in the row.
    for (const auto& [column, text] : grid.Shown) {
        const qsizetype at = grid.Columns.indexOf(column);
        if (at >= 0 && text)
            shown.emplace_back(at, &text);
    }
    // values holds only views, so each shown text's UTF-8 bytes are kept in texts until the writer
    // has taken the row; the next row overwrites them.
    std::vector<QByteArray> texts(shown.size());
    qint64 rows = 0;
    bool ok =
        writer->AddTableUtf8(grid.SheetName, grid.Titles, [&](std::vector<QByteArrayView>& values) {
            // Returning false ends the table, either after the last row or when the reader fails.
            if (!reader.Next(values))
                return false;
            for (size_t i = 0; i < shown.size(); ++i) {
                texts[i] = (*shown[i].second)(reader).toUtf8();
                values[shown[i].first] = texts[i];
            }
            pump.Tick(++rows);
            return true;
        });
    // A reader that stopped on an error makes the export fail, even though the writer saw a normal
    // end.
    if (ok && !reader.Error().isEmpty()) {
        ok = false;
        if (error)
            *error = reader.Error();
    }
    if (ok)
        pump.Pump(rows);
    // Finish is skipped after a failure; error keeps the first reason found and falls back to the
    // writer's.
    ok = ok && writer->Finish();
    if (!ok && error && error->isEmpty())
        *error = writer->Error();
    return ok;
}

// ranges is moved into the lambda so that it lives as long as the returned function. Fields 0 and
// 2 are read as Success and TimerTime, the places they hold in DetailsQuery's Fields, and the
// row's key serves as the detail ID for the journal lookup.
TGridExport::ShownText DetailStatusShown(bool timedTab, std::vector<TDetailRange> ranges) {
    return [timedTab, ranges = std::move(ranges)](const TLazyQueryModel::Reader& row) {
        const int success = 0;
        const int timer = 2;
        return DetailStatusText(timedTab, row.Field(success) == "1",
                                QString::fromUtf8(row.Field(timer)),
                                DetailOutcomeOf(ranges, row.Key()));
    };
}

// Reads every reply first, oldest first. Then, in one transaction, it judges each reply, adds
// Added ones to the opt-out list with their parsed time, and writes every decision back to OptOut,
// the empty one included. The select is ended by its block before the transaction and the updates
// begin.
std::vector<TReplyOptOut> ApplyReplyOptOut(TDataModule1& dm) {
    std::vector<TReplyOptOut> replies;
    {
        db::Statement q(dm.UniConnection1,
                        QStringLiteral("select ID,ToNumber,ToTime,"
                                       "Note from tmpQueryReply order by ToTime,ID"));
        while (q.step())
            replies.push_back({q.int64(0), q.text(1), q.text(2), q.text(3), QString()});
    }
    const QStringList keywords = OptOut::Keywords(dm);
    TOptOutList list(dm);
    db::Transaction tx(dm.UniConnection1);
    db::Statement mark(dm.UniConnection1,
                       QStringLiteral("update tmpQueryReply set OptOut=? where ID=?"));
    for (TReplyOptOut& r : replies) {
        const OptOut::TReplyRule rule = OptOut::JudgeReply(r.Text, keywords);
        r.OptOut = OptOut::RuleName(rule);
        if (rule == OptOut::TReplyRule::Added)
            list.AddFromReply(r.From, r.Text,
                              QDateTime::fromString(r.Time, QStringLiteral("yyyy-MM-dd HH:mm:ss")));
        // The single update statement is reset before each new binding, so it is prepared once for
        // all replies.
        mark.reset();
        mark.bind(1, r.OptOut).bind(2, r.Id).exec();
    }
    tx.commit();
    return replies;
}

// The reply is marked added only after the list accepts the number; a failed Add leaves the reply
// unchanged and returns with Add's reason in error.
bool ConfirmReplyOptOut(TDataModule1& dm, qint64 replyId, QString* error) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ToNumber,Note from tmpQueryReply where ID=?"));
    q.bind(1, replyId);
    if (!q.step()) {
        if (error)
            *error = QStringLiteral("找不到这条回复！");
        return false;
    }
    const QString number = q.text(0);
    const QString text = q.text(1);
    if (!TOptOutList(dm).Add(number, QStringLiteral("reply"), text, error))
        return false;
    db::Statement mark(dm.UniConnection1,
                       QStringLiteral("update tmpQueryReply set OptOut='added' where ID=?"));
    mark.bind(1, replyId).exec();
    return true;
}

// Any decision other than the two known ones, including the empty one, shows nothing.
QString ReplyOptOutText(const QString& optOut) {
    if (optOut == QLatin1String("added"))
        return QStringLiteral("已退订");
    if (optOut == QLatin1String("possible"))
        return QStringLiteral("可能退订");
    return QString();
}
