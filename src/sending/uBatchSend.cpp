#include "uBatchSend.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "uSendJournal.h"
#include "uSmsDetailWriter.h"

namespace {

QString now() {
    return Clock::Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// IDs written by the send itself leave the server's key generator behind:
// move it past them, so a row inserted without an ID cannot collide.
bool keepKeysAhead(db::Database& d) {
    if (d.engine() != db::Engine::Server)
        return true;
    db::Statement q(d, QStringLiteral("select setval(pg_get_serial_sequence('smsrecorddetails',"
                                      "'id'),max(ID)) from SmsRecordDetails having max(ID)>0"));
    return q.exec();
}

// The record, every detail row and the planned batches, in one transaction.
// Detail row of position p gets the ID base + p, so each batch is one key
// range. Returns the record ID, 0 when nothing was saved.
int saveSend(TDataModule1& dm, const TSendPlan& plan, qint64& base) {
    db::Database& d = dm.UniConnection1;
    // The server takes the rows as one COPY straight into the history; the
    // file stages each batch in the temporary table.
    const bool direct = plan.WriteRows && d.engine() == db::Engine::Server;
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
    {
        db::Statement top(d, QStringLiteral("select coalesce(max(ID),0) from SmsRecordDetails"));
        if (!top.step())
            return 0;
        base = top.int64(0);
    }
    TSendJournal journal(d, recordId);
    if (!journal.ok())
        return 0;
    if (direct) {
        TSmsDetailWriter writer(d, recordId, base);
        for (const TSendBatch& b : plan.Batches) {
            if (!plan.WriteRows(writer, b.First, b.Last))
                return 0;
        }
        if (!writer.Finish())
            return 0;
    } else {
        db::Statement move(d, QStringLiteral("insert into SmsRecordDetails (ID,RecordId,SendTime,"
                                             "Success,SmsCount,MobileNumber,SmsNote) "
                                             "select ?+ID,?,SendTime,Success,SmsCount,"
                                             "MobileNumber,SmsNote from tmpSmsRecordDetails "
                                             "order by ID"));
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
    for (size_t k = 0; k < plan.Batches.size(); ++k) {
        const TSendBatch& b = plan.Batches[k];
        if (!journal.Plan(static_cast<int>(k) + 1, base + b.First, base + b.Last, b.Parts))
            return 0;
    }
    if (!keepKeysAhead(d))
        return 0;
    return tx.commit() ? recordId : 0;
}

} // namespace

TBatchSendResult RunBatchSend(TDataModule1& dm, const TSendPlan& plan, ISendBatchView& view) {
    TBatchSendResult result;
    qint64 base = 0;
    result.RecordId = saveSend(dm, plan, base);
    if (result.RecordId == 0) {
        view.Err(QStringLiteral("保存短信记录失败！"));
        return result;
    }
    dm.Step("send-saved");
    result.End = TSendEnd::Completed;
    TSendJournal journal(dm.UniConnection1, result.RecordId);
    const int batches = static_cast<int>(plan.Batches.size());
    result.Recipients = plan.Batches.empty() ? 0 : plan.Batches.back().Last;
    const qint64 lastOfSend = plan.Batches.empty() ? base : base + plan.Batches.back().Last;
    for (int k = 0; k < batches; ++k) {
        const TSendBatch& b = plan.Batches[k];
        // Asked before every request, the first one too: a stop pressed while
        // the send was prepared sends nothing.
        if (view.StopRequested()) {
            if (!journal.Close()) {
                view.Err(QStringLiteral("保存短信详细记录失败！"));
                result.End = TSendEnd::NotRecorded;
            } else {
                result.End = TSendEnd::Stopped;
            }
            break;
        }
        view.BatchStarting(k + 1, batches);
        const QString stamp = now();
        if (!journal.MarkInFlight(k + 1, stamp)) {
            view.Err(QStringLiteral("保存短信详细记录失败！"));
            result.End = TSendEnd::NotRecorded;
            break;
        }
        dm.Step("batch-in-flight");
        const TBatchReply reply = plan.Send(plan.Payload(k));
        const bool last = k + 1 == batches || reply.Outcome != TSendOutcome::Accepted;
        if (!journal.Settle(k + 1, reply.Outcome, base + b.First, base + b.Last, lastOfSend,
                            b.Parts, stamp, last)) {
            // The journal still has it in flight: the next login tells.
            view.Err(QStringLiteral("保存短信详细记录失败！"));
            result.End = TSendEnd::NotRecorded;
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
