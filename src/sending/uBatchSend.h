#pragma once
// The batch loop of every send (normal and variable). The history is true at
// every moment: the record and all its detail rows are saved before the first
// request, the journal marks each batch in flight before its request, and each
// answer is committed as it comes. A failed batch or one without an answer ends
// the send; so does the operator's stop, before the next request (the first
// one too). A write cut off by a lost server connection waits for it to
// return (see ISendBatchView::WaitForBook); no batch is requested twice.

#include "gateway/uSmsInterface.h"

#include <QString>

#include <functional>
#include <vector>

class TDataModule1;
class TSmsDetailWriter;

// One gateway request: the recipients at positions First..Last (from 1, the
// order of the detail rows) and the billed parts they cost together.
struct TSendBatch {
    int First = 0;
    int Last = 0;
    int Parts = 0;
};

// The SmsRecords row of a send.
struct TSendRecord {
    QString SendType; // "1" normal, "2" variable, "3" survey
    QString SmsNote;
    QString TimerTime;
    QString InvestReplys;
    int TotalCount = 0;
};

struct TBatchReply {
    TSendOutcome Outcome = TSendOutcome::Failed;
    QString Error; // the operator message when not accepted
};

struct TSendPlan {
    TSendRecord Record;
    std::vector<TSendBatch> Batches; // in order, covering every position once
    // Writes the detail rows of positions first..last, in order, through
    // writer. Called batch by batch inside the transaction that saves the
    // record, so a million rows are never held twice; false saves nothing.
    // Left empty when tmpSmsRecordDetails already holds every row.
    std::function<bool(TSmsDetailWriter& writer, int first, int last)> WriteRows;
    // The request text of batch k (from 0), built when it is due.
    std::function<QString(int k)> Payload;
    // Sends one batch.
    std::function<TBatchReply(const QString& payload)> Send;
};

// What the driver tells the screen.
class ISendBatchView {
public:
    virtual ~ISendBatchView() = default;
    virtual void Err(const QString& text) = 0;
    virtual void BatchStarting(int batch, int batches) = 0;
    // Asked before each request: true sends no further batch.
    virtual bool StopRequested() { return false; }
    // The book's server went away with a write of the send still to make (an
    // answer is kept until then): asked between attempts to connect again,
    // about one a second. lostMs: how long it has been away. False stops
    // waiting; the send ends there and the journal tells the next login.
    virtual bool WaitForBook(qint64 lostMs) {
        (void)lostMs;
        return false;
    }
    // The connection is back and the kept write was made.
    virtual void BookBack() {}
};

enum class TSendEnd {
    NotSaved,    // the record could not be saved; nothing was sent
    Completed,   // every batch accepted
    Failed,      // a batch failed (refused, no connection)
    Unknown,     // a batch got no answer after it reached the gateway
    Stopped,     // the operator stopped it
    NotRecorded, // the history could not be written; sending stopped
};

struct TBatchSendResult {
    TSendEnd End = TSendEnd::NotSaved;
    int RecordId = 0;
    int AcceptedParts = 0;      // the record's SendCount
    int AcceptedRecipients = 0; // the positions 1..this went out
    int Recipients = 0;         // every position of the send
};

// What the operator is told when the send ended because the book's server
// stayed away: answered, batch (from 1) got its answer but it is not written.
QString LostBookText(int batch, bool answered);

TBatchSendResult RunBatchSend(TDataModule1& dm, const TSendPlan& plan, ISendBatchView& view);
