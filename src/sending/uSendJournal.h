#pragma once
// The journal of sends (table SmsSendBatches): one row per gateway request,
// planned when the send is saved, in flight before its request, then
// accepted, failed or of unknown outcome. With the detail rows' Success flags
// it tells, for any send and whatever cut it off, which numbers went out,
// which never did and which cannot be known.

#include "core/uDatabase.h"
#include "gateway/uSmsInterface.h"

#include <QString>
#include <QStringList>

#include <vector>

class TDataModule1;

namespace sendstate {
inline const QString Planned = QStringLiteral("planned");
inline const QString InFlight = QStringLiteral("inflight");
inline const QString Accepted = QStringLiteral("accepted");
inline const QString Failed = QStringLiteral("failed");
inline const QString Unknown = QStringLiteral("unknown");
} // namespace sendstate

// The writes of one send, on prepared statements.
class TSendJournal {
public:
    TSendJournal(db::Database& database, int recordId);

    bool ok() const;
    // Inside the transaction that saves the record. The batch is marked with
    // this seat, so only its own login takes it for cut off.
    bool Plan(int batchNo, qint64 firstDetailId, qint64 lastDetailId, int parts);
    bool MarkInFlight(int batchNo, const QString& time);
    // One transaction: the batch's state, its rows' time (and for an accepted
    // batch their Success flag and the record's SendCount); a batch that did
    // not go through also stamps its time on every later row, as a failed send
    // always did. closing ends the send in the journal. Only rows of this send
    // are touched: another send's rows may lie between its IDs; rows is the
    // batch's own count of them. Settling a batch that is no longer in flight
    // changes nothing and succeeds, so a write whose commit was not
    // acknowledged can be made again.
    bool Settle(int batchNo, TSendOutcome outcome, qint64 firstDetailId, qint64 lastDetailId,
                qint64 lastOfSend, int rows, int parts, const QString& time, bool closing);
    // Ends the send in the journal between batches (a stop); the batches not
    // requested stay planned, their numbers never sent.
    bool Close();

private:
    db::Database& m_db;
    int m_recordId;
    QString m_seat;
    db::Statement m_plan;
    db::Statement m_state;
    db::Statement m_close;
};

// The numbers of one send of the logged-in user by what became of them (none
// for another user's send); each list in send order, each number once.
struct TRecordNumbers {
    QStringList All;       // every recipient
    QStringList Accepted;  // taken by the gateway
    QStringList NeverSent; // never reached the gateway: not sent, refused, stopped
    QStringList Unknown;   // reached it without an answer; see the daily report
    bool HasUnsent() const { return !NeverSent.isEmpty() || !Unknown.isEmpty(); }
};
TRecordNumbers GetSmsRecordNumbers(TDataModule1& dm, int recordId);

// A send of the logged-in user that a killed program left unfinished, counted
// in numbers (recipients).
struct TInterruptedSend {
    int RecordId = 0;
    QString SendTime;
    QString SmsNote;
    int Confirmed = 0;
    int Unknown = 0;
    int NeverSent = 0;
};
// Each such send once: its batches left in flight become of unknown outcome
// and the send is closed in the journal. Only sends planned by this seat (or
// before seats were recorded): one of another seat may be under way.
std::vector<TInterruptedSend> TakeInterruptedSends(TDataModule1& dm);
QString InterruptedSendText(const TInterruptedSend& send);

// What the operator is told when batch (from 1) of count numbers got no answer.
QString UnknownOutcomeText(int batch, int count);
