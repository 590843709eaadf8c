/*
 * Records a send batch by batch in SmsSendBatches and reads that journal back. During a send, Plan
 * writes each batch as planned, MarkInFlight marks it before submission, Settle records the
 * outcome together with the detail rows and counters in one transaction, and Close closes the
 * record's batches. GetSmsRecordNumbers and TakeInterruptedSends use the batch ranges to sort
 * numbers into accepted, never sent, or unknown because their batch was left in flight or unknown.
 * TakeInterruptedSends also turns this seat's in-flight batches into unknown and closes them.
 */
#include "uSendJournal.h"

#include "core/uAppEnv.h"
#include "core/uDataModule.h"

#include <QSet>

namespace {

struct BatchRange {
    qint64 First;
    qint64 Last;
    QString State;
};

// Of a send of userId only. Ordered by detail ID, so a walk over the detail
// rows moves through them once.
std::vector<BatchRange> batchRanges(db::Database& d, int recordId, int userId) {
    std::vector<BatchRange> out;
    // The subquery through SmsRecords makes another user's record yield no ranges.
    db::Statement q(d, QStringLiteral("select FirstDetailId,LastDetailId,State from "
                                      "SmsSendBatches where RecordId=(select ID from SmsRecords "
                                      "where ID=? and UserId=?) order by FirstDetailId"));
    q.bind(1, recordId).bind(2, userId);
    while (q.step())
        out.push_back({q.int64(0), q.int64(1), q.text(2)});
    return out;
}

// A batch still in flight was submitted without a settled outcome, so whether it reached the
// gateway is unknown too.
bool outcomeUnknown(const QString& state) {
    return state == sendstate::InFlight || state == sendstate::Unknown;
}

// Appends each number once, in first-seen order, using a set beside the list for lookups. The list
// is referenced rather than owned.
class UniqueList {
public:
    explicit UniqueList(QStringList& list) : m_list(list) {}
    void add(const QString& number) {
        if (!m_seen.contains(number)) {
            m_seen.insert(number);
            m_list << number;
        }
    }

private:
    QStringList& m_list;
    QSet<QString> m_seen;
};

// Binds the values to positions 1, 2, … in the order given.
bool execBound(db::Database& d, const QString& sql, std::initializer_list<QVariant> values) {
    db::Statement q(d, sql);
    int i = 0;
    for (const QVariant& v : values)
        q.bind(++i, v);
    return q.exec();
}

} // namespace

// ---------------------------------------------------------------------------
// Writes

TSendJournal::TSendJournal(db::Database& database, int recordId)
    : m_db(database), m_recordId(recordId), m_seat(appenv::SeatId()),
      m_plan(database, QStringLiteral("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,"
                                      "LastDetailId,SmsCount,State,SendTime,Closed,Seat) "
                                      "values(?,?,?,?,?,?,'','0',?)")),
      m_state(database, QStringLiteral("update SmsSendBatches set State=?,SendTime=coalesce(?,"
                                       "SendTime) where RecordId=? and BatchNo=?")),
      m_close(database, QStringLiteral("update SmsSendBatches set Closed='1' where RecordId=?")) {}

// True only when all three prepared statements are usable.
bool TSendJournal::ok() const {
    return m_plan.ok() && m_state.ok() && m_close.ok();
}

// SendTime starts empty and Closed '0'. The seat written here lets TakeInterruptedSends pick up
// only this seat's unfinished sends.
bool TSendJournal::Plan(int batchNo, qint64 firstDetailId, qint64 lastDetailId, int parts) {
    m_plan.reset();
    return m_plan.bind(1, m_recordId)
        .bind(2, batchNo)
        .bind(3, firstDetailId)
        .bind(4, lastDetailId)
        .bind(5, parts)
        .bind(6, sendstate::Planned)
        .bind(7, m_seat)
        .exec();
}

// Requires exactly one changed row, so a batch that was not planned for this record fails.
// coalesce keeps the earlier SendTime when the bound time is null.
bool TSendJournal::MarkInFlight(int batchNo, const QString& time) {
    m_state.reset();
    return m_state.bind(1, sendstate::InFlight)
               .bind(2, time)
               .bind(3, m_recordId)
               .bind(4, batchNo)
               .exec() &&
           m_db.changes() == 1;
}

// Moves the batch from InFlight to its outcome and, in the same transaction, updates the details.
// When accepted, details firstDetailId..lastDetailId are marked successful and parts is added to
// SendCount, requiring exactly rows details and one record to change. Otherwise only SendTime is
// stamped on details up to lastOfSend. Any failure or mismatch returns before commit.
bool TSendJournal::Settle(int batchNo, TSendOutcome outcome, qint64 firstDetailId,
                          qint64 lastDetailId, qint64 lastOfSend, int rows, int parts,
                          const QString& time, bool closing) {
    db::Transaction tx(m_db);
    if (!tx.ok())
        return false;
    const QString state = outcome == TSendOutcome::Accepted ? sendstate::Accepted
                          : outcome == TSendOutcome::Failed ? sendstate::Failed
                                                            : sendstate::Unknown;
    {
        db::Statement settle(m_db, QStringLiteral("update SmsSendBatches set State=? where "
                                                  "RecordId=? and BatchNo=? and State=?"));
        settle.bind(1, state).bind(2, m_recordId).bind(3, batchNo).bind(4, sendstate::InFlight);
        if (!settle.exec())
            return false;
        // Zero changed rows means the batch is no longer in flight. If it already holds the same
        // outcome, the call succeeds without writing the details again; any other state fails.
        if (m_db.changes() == 0) {
            // Written before, its acknowledgement lost with the connection.
            db::Statement q(m_db, QStringLiteral("select State from SmsSendBatches where "
                                                 "RecordId=? and BatchNo=?"));
            q.bind(1, m_recordId).bind(2, batchNo);
            return q.step() && q.text(0) == state;
        }
    }
    if (outcome == TSendOutcome::Accepted) {
        if (!execBound(m_db,
                       QStringLiteral("update SmsRecordDetails set Success=1,SendTime=? "
                                      "where RecordId=? and ID>=? and ID<=?"),
                       {time, m_recordId, firstDetailId, lastDetailId}) ||
            m_db.changes() != rows)
            return false;
        if (!execBound(m_db,
                       QStringLiteral("update SmsRecords set SendCount=SendCount+? where ID=?"),
                       {parts, m_recordId}) ||
            m_db.changes() != 1)
            return false;
    } else if (!execBound(m_db,
                          QStringLiteral("update SmsRecordDetails set SendTime=? "
                                         "where RecordId=? and ID>=? and ID<=?"),
                          {time, m_recordId, firstDetailId, lastOfSend})) {
        return false;
    }
    // closing writes the closed flag in the same transaction as the outcome.
    if (closing) {
        m_close.reset();
        if (!m_close.bind(1, m_recordId).exec())
            return false;
    }
    return tx.commit();
}

// Closes every batch of the record in a single statement.
bool TSendJournal::Close() {
    m_close.reset();
    return m_close.bind(1, m_recordId).exec();
}

// ---------------------------------------------------------------------------
// Reads

TRecordNumbers GetSmsRecordNumbers(TDataModule1& dm, int recordId) {
    // Accepted details go to Accepted. Other details go to Unknown when their ID lies in a batch
    // that is in flight or unknown, and to NeverSent otherwise, including details outside every
    // batch. A repeated number appears once per list but can sit in more than one list.
    TRecordNumbers out;
    db::Database& d = dm.UniConnection1;
    const std::vector<BatchRange> ranges = batchRanges(d, recordId, dm.UserId);
    // The journal's ranges let the read use the key; sends older than the
    // journal are found by their record. Either way only a send of the
    // logged-in user.
    const QString ofUser = QStringLiteral("select ID,MobileNumber,Success from SmsRecordDetails "
                                          "where RecordId=(select ID from SmsRecords where ID=? "
                                          "and UserId=?)");
    // With ranges, the first batch's start and the last batch's end bound the scan; details that
    // fall in gaps between batches are still read.
    db::Statement q(d, ranges.empty()
                           ? ofUser + QStringLiteral(" order by ID")
                           : ofUser + QStringLiteral(" and ID>=? and ID<=? order by ID"));
    q.bind(1, recordId).bind(2, dm.UserId);
    if (!ranges.empty())
        q.bind(3, ranges.front().First).bind(4, ranges.back().Last);
    UniqueList all(out.All), accepted(out.Accepted), neverSent(out.NeverSent), unknown(out.Unknown);
    size_t r = 0;
    while (q.step()) {
        const qint64 id = q.int64(0);
        const QString number = q.text(1);
        all.add(number);
        if (q.integer(2) == 1) {
            accepted.add(number);
            continue;
        }
        // Details arrive in ID order and ranges are sorted, so r only moves forward. With ranges
        // 1–100 and 101–200, detail 150 moves r to 1, and since 101 ≤ 150 it lies in that range.
        while (r < ranges.size() && ranges[r].Last < id)
            ++r;
        // An ID below the current range's start lies in a gap and counts as never sent.
        const bool inRange = r < ranges.size() && ranges[r].First <= id;
        if (inRange && outcomeUnknown(ranges[r].State))
            unknown.add(number);
        else
            neverSent.add(number);
    }
    return out;
}

// All reads and writes share one transaction, and any failure returns an empty list before commit.
std::vector<TInterruptedSend> TakeInterruptedSends(TDataModule1& dm) {
    std::vector<TInterruptedSend> sends;
    db::Database& d = dm.UniConnection1;
    db::Transaction tx(d);
    if (!tx.ok())
        return {};
    {
        // A batch planned before seats were recorded has none.
        db::Statement q(d, QStringLiteral("select r.ID,r.SendTime,r.SmsNote from SmsRecords r "
                                          "where r.UserId=? and r.ID in (select RecordId from "
                                          "SmsSendBatches where Closed='0' and (Seat=? or Seat "
                                          "is null or Seat='')) order by r.ID"));
        // A null or empty Seat also matches.
        q.bind(1, dm.UserId).bind(2, appenv::SeatId());
        while (q.step())
            sends.push_back({q.integer(0), q.text(1), q.text(2)});
        // A step that stopped on an error rather than at the end empties the result.
        if (!q.ok())
            return {};
    }
    for (TInterruptedSend& s : sends) {
        // Only one copy of the program runs in a seat: a batch of this seat
        // still in flight now was cut off with it.
        if (!execBound(d,
                       QStringLiteral("update SmsSendBatches set State=? where RecordId=? and "
                                      "State=?"),
                       {sendstate::Unknown, s.RecordId, sendstate::InFlight}))
            return {};
        const std::vector<BatchRange> ranges = batchRanges(d, s.RecordId, dm.UserId);
        if (ranges.empty())
            continue;
        // total counts the details within the outer batch bounds; Confirmed counts those with
        // Success=1.
        int total = 0;
        {
            db::Statement q(d, QStringLiteral("select count(*),coalesce(sum(case when "
                                              "Success=1 then 1 else 0 end),0) from "
                                              "SmsRecordDetails where RecordId=? and ID>=? and "
                                              "ID<=?"));
            q.bind(1, s.RecordId).bind(2, ranges.front().First).bind(3, ranges.back().Last);
            if (!q.step())
                return {};
            total = q.integer(0);
            s.Confirmed = q.integer(1);
        }
        db::Statement unknown(d, QStringLiteral("select count(*) from SmsRecordDetails where "
                                                "RecordId=? and ID>=? and ID<=? and Success<>1"));
        // Only batches now Unknown, including those just turned from in flight, add their
        // unsuccessful details; the rest count as never sent. For example, 300 details, 120
        // confirmed and one unknown batch of 100 with none successful give Unknown 100 and
        // NeverSent 80.
        for (const BatchRange& b : ranges) {
            if (b.State != sendstate::Unknown)
                continue;
            unknown.reset();
            if (!unknown.bind(1, s.RecordId).bind(2, b.First).bind(3, b.Last).step())
                return {};
            s.Unknown += unknown.integer(0);
        }
        s.NeverSent = total - s.Confirmed - s.Unknown;
        // Closing the batches keeps this send from being taken again.
        if (!execBound(d, QStringLiteral("update SmsSendBatches set Closed='1' where RecordId=?"),
                       {s.RecordId}))
            return {};
    }
    if (!tx.commit())
        return {};
    return sends;
}

// A note longer than 30 characters is cut to 30 plus an ellipsis; the total shown is the sum of
// the three counts.
QString InterruptedSendText(const TInterruptedSend& send) {
    QString note = send.SmsNote;
    if (note.size() > 30)
        note = note.left(30) + QStringLiteral("…");
    QString text = QStringLiteral("上次的短信发送没有完成。\r\n发送时间：%1\r\n短信内容：%2\r\n"
                                  "共%3个号码：已确认发送成功%4个，发送结果未知%5个，未发送%6个。")
                       .arg(send.SendTime, note)
                       .arg(send.Confirmed + send.Unknown + send.NeverSent)
                       .arg(send.Confirmed)
                       .arg(send.Unknown)
                       .arg(send.NeverSent);
    if (send.Unknown > 0)
        text += QStringLiteral(
            "\r\n结果未知的号码是否已发出，请在“帐单查询”中查看网关当天的发送报告。");
    return text;
}

QString UnknownOutcomeText(int batch, int count) {
    return QStringLiteral("第%1批（%2个号码）已提交给网关，但没有收到网关的确认"
                          "（无应答或应答无法识别），无法确定是否发送成功，发送已停止。\r\n"
                          "这些号码是否已发出，请在“帐单查询”中查看网关当天的发送报告。")
        .arg(batch)
        .arg(count);
}
