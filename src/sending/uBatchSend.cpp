#include "uBatchSend.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uInputBlocker.h"
#include "uSendJournal.h"
#include "uSmsDetailWriter.h"

#include <QElapsedTimer>
#include <QThread>

#include <optional>

namespace {

QString now() {
    return Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The detail IDs a batch's rows span. Another seat's rows may lie between
// them: every use of a span also names the send.
struct BatchIds {
    qint64 First = 0;
    qint64 Last = 0;
};

// The rows of a send on the server take IDs from the key generator in
// position order; the spans come from the send's own rows, in ID order.
bool readBatchIds(db::Database& d, int recordId, const TSendPlan& plan,
                  std::vector<BatchIds>& ids) {
    ids.assign(plan.Batches.size(), BatchIds());
    db::Statement q(d, QStringLiteral("select ID from SmsRecordDetails where RecordId=? "
                                      "order by ID"));
    q.bind(1, recordId);
    int position = 0;
    size_t k = 0;
    while (q.step()) {
        ++position;
        while (k < plan.Batches.size() && plan.Batches[k].Last < position)
            ++k;
        if (k == plan.Batches.size())
            return false;
        if (position == plan.Batches[k].First)
            ids[k].First = q.int64(0);
        if (position == plan.Batches[k].Last)
            ids[k].Last = q.int64(0);
    }
    return q.ok() && position == (plan.Batches.empty() ? 0 : plan.Batches.back().Last);
}

// The record, every detail row and the planned batches, in one transaction.
// Returns the record ID, 0 when nothing was saved.
int saveSend(TDataModule1& dm, const TSendPlan& plan, std::vector<BatchIds>& ids) {
    db::Database& d = dm.UniConnection1;
    const bool server = d.engine() == db::Engine::Server;
    // The server takes the rows as one COPY straight into the history; the
    // file stages each batch in the temporary table.
    const bool direct = plan.WriteRows && server;
    if (plan.WriteRows && !direct)
        dm.CreateTmpSmsRecordDetails();
    db::Transaction tx(d);
    if (!tx.ok())
        return 0;
    const TSendRecord& r = plan.Record;
    const int recordId =
        dm.SaveSmsRecord(r.SendType, r.SmsNote, r.TimerTime, r.InvestReplys, r.TotalCount);
    if (recordId == 0)
        return 0;
    // The file has one writer: the row of position p takes the ID base + p.
    qint64 base = 0;
    if (!server) {
        db::Statement top(d, QStringLiteral("select coalesce(max(ID),0) from SmsRecordDetails"));
        if (!top.step())
            return 0;
        base = top.int64(0);
    }
    TSendJournal journal(d, recordId);
    if (!journal.ok())
        return 0;
    if (direct) {
        TSmsDetailWriter writer(d, recordId);
        for (const TSendBatch& b : plan.Batches) {
            if (!plan.WriteRows(writer, b.First, b.Last))
                return 0;
        }
        if (!writer.Finish())
            return 0;
    } else {
        db::Statement move(
            d, server ? QStringLiteral("insert into SmsRecordDetails (RecordId,SendTime,Success,"
                                       "SmsCount,MobileNumber,SmsNote) "
                                       "select ?,SendTime,Success,SmsCount,MobileNumber,SmsNote "
                                       "from tmpSmsRecordDetails order by ID")
                      : QStringLiteral("insert into SmsRecordDetails (ID,RecordId,SendTime,"
                                       "Success,SmsCount,MobileNumber,SmsNote) "
                                       "select ?+ID,?,SendTime,Success,SmsCount,"
                                       "MobileNumber,SmsNote from tmpSmsRecordDetails "
                                       "order by ID"));
        if (server)
            move.bind(1, recordId);
        else
            move.bind(1, base).bind(2, recordId);
        if (plan.WriteRows) {
            db::Statement clear(d, QStringLiteral("delete from tmpSmsRecordDetails"));
            TSmsDetailWriter writer(d);
            for (const TSendBatch& b : plan.Batches) {
                if (!plan.WriteRows(writer, b.First, b.Last))
                    return 0;
                move.reset();
                clear.reset();
                if (!move.exec() || !clear.exec())
                    return 0;
            }
        } else if (!move.exec()) {
            return 0;
        }
    }
    if (server) {
        if (!readBatchIds(d, recordId, plan, ids))
            return 0;
    } else {
        ids.clear();
        for (const TSendBatch& b : plan.Batches)
            ids.push_back({base + b.First, base + b.Last});
    }
    for (size_t k = 0; k < plan.Batches.size(); ++k) {
        if (!journal.Plan(static_cast<int>(k) + 1, ids[k].First, ids[k].Last,
                          plan.Batches[k].Parts))
            return 0;
    }
    return tx.commit() ? recordId : 0;
}

bool connectionGone(db::Database& d) {
    return d.connectionLost() || d.lastErrorKind() == db::ErrorKind::ConnectionLost;
}

// About ms, the window answering meanwhile (its stop button too).
void pause(int ms) {
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < ms) {
        TInputBlocker::PumpEvents();
        QThread::msleep(20);
    }
}

// The journal of one send on the current connection. A write cut off by a
// lost connection is made again on a new one for as long as the view waits:
// each write is one statement or one transaction, and made twice it changes
// nothing more, so a commit whose acknowledgement was lost does no harm.
class JournalWriter {
public:
    JournalWriter(db::Database& d, int recordId, ISendBatchView& view)
        : m_db(d), m_recordId(recordId), m_view(view) {
        m_journal.emplace(d, recordId);
    }

    bool write(const std::function<bool(TSendJournal&)>& w) {
        if (m_journal->ok() && w(*m_journal))
            return true;
        if (!connectionGone(m_db))
            return false;
        QElapsedTimer lost;
        lost.start();
        for (;;) {
            if (m_db.reconnect()) {
                m_journal.emplace(m_db, m_recordId);
                if (m_journal->ok() && w(*m_journal)) {
                    m_view.BookBack();
                    return true;
                }
                if (!connectionGone(m_db))
                    return false;
            }
            if (!m_view.WaitForBook(lost.elapsed()))
                return false;
            pause(1000);
        }
    }
    bool lost() const { return connectionGone(m_db); }

private:
    db::Database& m_db;
    int m_recordId;
    ISendBatchView& m_view;
    std::optional<TSendJournal> m_journal;
};

} // namespace

QString LostBookText(int batch, bool answered) {
    return answered
               ? QStringLiteral("与数据库服务器的连接中断，发送已停止。\r\n第%1批已提交给网关，"
                                "但它的结果没能写入短信记录；下次登录时会提示这次发送的结果。")
                     .arg(batch)
               : QStringLiteral("与数据库服务器的连接中断，发送已停止。\r\n从第%1批起的"
                                "号码没有发送；下次登录时会提示这次发送的结果。")
                     .arg(batch);
}

TBatchSendResult RunBatchSend(TDataModule1& dm, const TSendPlan& plan, ISendBatchView& view) {
    TBatchSendResult result;
    std::vector<BatchIds> ids;
    result.RecordId = saveSend(dm, plan, ids);
    if (result.RecordId == 0) {
        view.Err(QStringLiteral("保存短信记录失败！"));
        return result;
    }
    dm.Step("send-saved");
    result.End = TSendEnd::Completed;
    JournalWriter journal(dm.UniConnection1, result.RecordId, view);
    const int batches = static_cast<int>(plan.Batches.size());
    result.Recipients = plan.Batches.empty() ? 0 : plan.Batches.back().Last;
    const qint64 lastOfSend = ids.empty() ? 0 : ids.back().Last;
    auto notRecorded = [&](int batch, bool answered) {
        view.Err(journal.lost() ? LostBookText(batch, answered)
                                : QStringLiteral("保存短信详细记录失败！"));
        result.End = TSendEnd::NotRecorded;
    };
    for (int k = 0; k < batches; ++k) {
        const TSendBatch& b = plan.Batches[k];
        // Asked before every request, the first one too: a stop pressed while
        // the send was prepared sends nothing.
        if (view.StopRequested()) {
            if (!journal.write([](TSendJournal& j) { return j.Close(); }))
                notRecorded(k + 1, false);
            else
                result.End = TSendEnd::Stopped;
            break;
        }
        view.BatchStarting(k + 1, batches);
        const QString stamp = now();
        if (!journal.write([&](TSendJournal& j) { return j.MarkInFlight(k + 1, stamp); })) {
            notRecorded(k + 1, false);
            break;
        }
        dm.Step("batch-in-flight");
        const TBatchReply reply = plan.Send(plan.Payload(k));
        const bool last = k + 1 == batches || reply.Outcome != TSendOutcome::Accepted;
        // The answer is kept here until it is written: until then no further
        // batch goes out.
        if (!journal.write([&](TSendJournal& j) {
                return j.Settle(k + 1, reply.Outcome, ids[k].First, ids[k].Last, lastOfSend,
                                b.Last - b.First + 1, b.Parts, stamp, last);
            })) {
            // The journal still has it in flight: the next login tells.
            notRecorded(k + 1, true);
            break;
        }
        dm.Step("batch-ended");
        if (reply.Outcome == TSendOutcome::Failed) {
            view.Err(QStringLiteral("发送短信失败>>") + reply.Error);
            result.End = TSendEnd::Failed;
            break;
        }
        if (reply.Outcome == TSendOutcome::Unknown) {
            view.Err(UnknownOutcomeText(k + 1, b.Last - b.First + 1));
            result.End = TSendEnd::Unknown;
            break;
        }
        result.AcceptedParts += b.Parts;
        result.AcceptedRecipients = b.Last;
    }
    return result;
}
