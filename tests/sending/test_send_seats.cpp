// Sends of several seats on one book: detail IDs of two sends that
// interleave, whose login tells a cut-off send, and a server connection lost
// in the middle of a send.

#include "core/uAppEnv.h"
#include "core/uDataModule.h"
#include "sending/uBatchSend.h"
#include "sending/uSendJournal.h"
#include "sending/uSmsDetailWriter.h"
#include "support/TestSupport.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace {

class SeatView : public ISendBatchView {
public:
    void Err(const QString& t) override { Errors << t; }
    // The second argument is ignored. The batch number goes to OnBatch only when a test has set
    // it, which is how the connection test cuts the server link as batch 2 starts.
    void BatchStarting(int batch, int) override {
        if (OnBatch)
            OnBatch(batch);
    }
    // Answers with Wait, which is true unless a test changes it. Each call is counted in Waits,
    // whatever the answer.
    bool WaitForBook(qint64) override {
        ++Waits;
        return Wait;
    }
    void BookBack() override { ++Back; }
    QStringList Errors;
    std::function<void(int)> OnBatch;
    bool Wait = true;
    int Waits = 0;
    int Back = 0;
};

// Mobile-number text for index i: 0 gives "13800000000" and 7 gives "13800000007". The long long
// literal keeps the sum out of int range.
QString number(int i) {
    return QString::number(13800000000LL + i);
}

class SendSeatsTest : public ::testing::Test {
protected:
    // Opens a data module in this test's own TempHome. On failure it returns null, so callers
    // ASSERT_TRUE the result before using it.
    std::unique_ptr<TDataModule1> open() {
        auto dm = OpenDataModule(home);
        // UserId is set only on success. The records that tests insert by hand use UserId 1 to
        // match it.
        if (dm)
            dm->UserId = 1;
        return dm;
    }
    // Each result row comes back as one string, so tests build composite rows with || in SQL and
    // compare whole lists.
    static QStringList rows(db::Database& d, const QString& sql) { return column(d, sql); }

    TempHome home;
};

// A: odd IDs 101..107, B: even IDs 102..108, as two seats' sends get them
// from one key generator; each send has two batches of two numbers.
class InterleavedSends : public SendSeatsTest {
protected:
    // Two records, A (50) and B (51), each with TotalCount 8. Detail i gets ID 101+i: even i
    // belongs to A, odd i to B. So A holds number(0,2,4,6) and B holds number(1,3,5,7). Each
    // detail row has SmsCount 2, so a two-row batch carries 4, the last Plan argument.
    void SetUp() override {
        dm = open();
        ASSERT_TRUE(dm);
        db::Database& d = dm->UniConnection1;
        ASSERT_TRUE(d.exec("insert into SmsRecords (ID,UserId,SendType,SendTime,TotalCount,"
                           "SendCount,SmsNote) values(50,1,'1','2026-12-01 10:00:00',8,0,'A'),"
                           "(51,1,'1','2026-12-01 10:00:00',8,0,'B')"));
        db::Statement ins(d, "insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,"
                             "MobileNumber,SmsNote) values(?,?,'2026-12-01 10:00:00',0,2,?,'')");
        for (int i = 0; i < 8; ++i) {
            ins.reset();
            ins.bind(1, 101 + i).bind(2, i % 2 == 0 ? 50 : 51).bind(3, number(i));
            ASSERT_TRUE(ins.exec()) << ins.error().toStdString();
        }
        // Both journals are planned in one transaction. A's spans 101..103 and 105..107 enclose
        // B's rows 102 and 106, which is the trap each test checks.
        db::Transaction tx(d);
        TSendJournal a(d, 50), b(d, 51);
        ASSERT_TRUE(a.Plan(1, 101, 103, 4) && a.Plan(2, 105, 107, 4));
        ASSERT_TRUE(b.Plan(1, 102, 104, 4) && b.Plan(2, 106, 108, 4));
        ASSERT_TRUE(tx.commit());
    }
    // "ID:Success:SendTime" of B's rows.
    QStringList rowsOfB() {
        // Each row reads as "ID:Success:SendTime", so both the success flag and the time stamp are
        // checked.
        return rows(dm->UniConnection1,
                    "select cast(ID as text)||':'||cast(Success as text)||':'||SendTime from "
                    "SmsRecordDetails where RecordId=51 order by ID");
    }
    std::unique_ptr<TDataModule1> dm;
    // B's rows exactly as SetUp inserted them: not successful, original send time.
    const QStringList untouchedB = {"102:0:2026-12-01 10:00:00", "104:0:2026-12-01 10:00:00",
                                    "106:0:2026-12-01 10:00:00", "108:0:2026-12-01 10:00:00"};
};

// A's batch 1 is accepted, twice with the same arguments, and batch 2 ends Unknown. B's rows
// inside A's spans must stay as inserted. A's rows 101 and 103 get Success 1, while 105 and 107
// keep 0 but take batch 2's time.
TEST_F(InterleavedSends, NoSendSettlesTheOthersRows) {
    db::Database& d = dm->UniConnection1;
    TSendJournal a(d, 50);
    ASSERT_TRUE(a.MarkInFlight(1, "2026-12-01 10:01:00"));
    ASSERT_TRUE(
        a.Settle(1, TSendOutcome::Accepted, 101, 103, 107, 2, 4, "2026-12-01 10:01:00", false));
    // Made again, as after a commit whose acknowledgement was lost: nothing more.
    ASSERT_TRUE(
        a.Settle(1, TSendOutcome::Accepted, 101, 103, 107, 2, 4, "2026-12-01 10:01:00", false));
    // Only after the repeated Settle; A's SendCount is expected to stay at 4, one batch's worth.
    ASSERT_TRUE(a.MarkInFlight(2, "2026-12-01 10:02:00"));
    ASSERT_TRUE(
        a.Settle(2, TSendOutcome::Unknown, 105, 107, 107, 2, 4, "2026-12-01 10:02:00", true));

    EXPECT_EQ(rowsOfB(), untouchedB);
    EXPECT_EQ(rows(d, "select cast(ID as text)||':'||cast(Success as text)||':'||SendTime from "
                      "SmsRecordDetails where RecordId=50 order by ID"),
              QStringList({"101:1:2026-12-01 10:01:00", "103:1:2026-12-01 10:01:00",
                           "105:0:2026-12-01 10:02:00", "107:0:2026-12-01 10:02:00"}));
    // Ordered by ID, so A (50) comes first with 4 and B (51) second with 0.
    EXPECT_EQ(rows(d, "select cast(SendCount as text) from SmsRecords order by ID"),
              QStringList({"4", "0"}));

    // A has its first batch accepted and its second unknown, so nothing is never-sent. No batch of
    // B was marked, so all four of B's numbers are never-sent.
    const TRecordNumbers n = GetSmsRecordNumbers(*dm, 50);
    EXPECT_EQ(n.All, QStringList({number(0), number(2), number(4), number(6)}));
    EXPECT_EQ(n.Accepted, QStringList({number(0), number(2)}));
    EXPECT_EQ(n.Unknown, QStringList({number(4), number(6)}));
    EXPECT_TRUE(n.NeverSent.isEmpty());
    const TRecordNumbers m = GetSmsRecordNumbers(*dm, 51);
    EXPECT_EQ(m.NeverSent, QStringList({number(1), number(3), number(5), number(7)}));
    EXPECT_TRUE(m.Accepted.isEmpty() && m.Unknown.isEmpty());
}

// With row 103 gone, batch 1's span no longer matches its rows. Settle must fail and write
// nothing: the batch states stay as before and row 101 keeps Success 0.
TEST_F(InterleavedSends, ABatchAcceptedWithRowsMissingIsNotWritten) {
    db::Database& d = dm->UniConnection1;
    ASSERT_TRUE(d.exec("delete from SmsRecordDetails where ID=103"));
    TSendJournal a(d, 50);
    ASSERT_TRUE(a.MarkInFlight(1, "2026-12-01 10:01:00"));
    EXPECT_FALSE(
        a.Settle(1, TSendOutcome::Accepted, 101, 103, 107, 2, 4, "2026-12-01 10:01:00", false));
    EXPECT_EQ(rows(d, "select State from SmsSendBatches where RecordId=50 order by BatchNo"),
              QStringList({sendstate::InFlight, sendstate::Planned}));
    EXPECT_EQ(rows(d, "select cast(Success as text) from SmsRecordDetails where ID=101"),
              QStringList("0"));
}

// A stops between batches. B stops with batch 2 in flight. TakeInterruptedSends is expected to
// report both in record order, with counts in rows: A has 2 confirmed and 2 never sent, B has 2
// confirmed and 2 unknown.
TEST_F(InterleavedSends, CutOffSendIsCountedByItsOwnRows) {
    db::Database& d = dm->UniConnection1;
    TSendJournal a(d, 50), b(d, 51);
    ASSERT_TRUE(a.MarkInFlight(1, "2026-12-01 10:01:00"));
    ASSERT_TRUE(
        a.Settle(1, TSendOutcome::Accepted, 101, 103, 107, 2, 4, "2026-12-01 10:01:00", false));
    ASSERT_TRUE(b.MarkInFlight(1, "2026-12-01 10:01:00"));
    ASSERT_TRUE(
        b.Settle(1, TSendOutcome::Accepted, 102, 104, 108, 2, 4, "2026-12-01 10:01:00", false));
    ASSERT_TRUE(b.MarkInFlight(2, "2026-12-01 10:02:00"));
    // Both cut off: A between batches, B with its second batch in flight.
    const std::vector<TInterruptedSend> told = TakeInterruptedSends(*dm);
    ASSERT_EQ(told.size(), 2u);
    struct Want {
        int id, confirmed, unknown, never;
    } want[] = {{50, 2, 0, 2}, {51, 2, 2, 0}};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(want[i].id);
        EXPECT_EQ(told[i].RecordId, want[i].id);
        EXPECT_EQ(told[i].Confirmed, want[i].confirmed);
        EXPECT_EQ(told[i].Unknown, want[i].unknown);
        EXPECT_EQ(told[i].NeverSent, want[i].never);
    }
}

// A send is told to the login of the seat that planned it only; a batch
// planned before seats were recorded is told to any seat, as before.
TEST_F(SendSeatsTest, LoginTellsOnlyItsOwnSeatsCutOffSend) {
    // SMSCLIENT_HOME selects the seat that appenv::SeatId reports. EnvGuard restores the variable
    // when the test ends.
    auto dm = open();
    ASSERT_TRUE(dm);
    db::Database& d = dm->UniConnection1;
    QTemporaryDir otherSeat;
    ASSERT_TRUE(otherSeat.isValid());
    EnvGuard env({"SMSCLIENT_HOME"});
    const QByteArray ownHome = qgetenv("SMSCLIENT_HOME");
    ASSERT_FALSE(ownHome.isEmpty());
    const QString ownSeat = appenv::SeatId();
    ASSERT_FALSE(ownSeat.isEmpty());

    ASSERT_TRUE(d.exec("insert into SmsRecords (ID,UserId,SendType,SendTime,TotalCount,SendCount,"
                       "SmsNote) values(60,1,'1','2026-12-01 10:00:00',2,0,'mine'),"
                       "(61,1,'1','2026-12-01 10:00:00',2,0,'old')"));
    ASSERT_TRUE(d.exec("insert into SmsRecordDetails (ID,RecordId,SendTime,Success,SmsCount,"
                       "MobileNumber,SmsNote) values(201,60,'',0,1,'13800000001',''),"
                       "(202,61,'',0,1,'13800000002','')"));
    {
        // Record 60 is planned and put in flight under this seat. Record 61 is planned and then
        // has its Seat nulled, like a batch journaled before seats existed.
        TSendJournal mine(d, 60);
        ASSERT_TRUE(mine.Plan(1, 201, 201, 1));
        ASSERT_TRUE(mine.MarkInFlight(1, "2026-12-01 10:00:00"));
        TSendJournal old(d, 61);
        ASSERT_TRUE(old.Plan(1, 202, 202, 1));
        ASSERT_TRUE(d.exec("update SmsSendBatches set Seat=null where RecordId=61"));
    }
    // Journal rows read as RecordId:State:Closed:Seat, with a null Seat shown as empty.
    const QStringList journal = {"60:inflight:0:" + ownSeat, "61:planned:0:"};
    auto journalRows = [&] {
        return rows(d, "select cast(RecordId as text)||':'||State||':'||Closed||':'||"
                       "coalesce(Seat,'') from SmsSendBatches order by RecordId");
    };
    ASSERT_EQ(journalRows(), journal);

    // Pointing SMSCLIENT_HOME at another directory changes SeatId. From there only the seatless
    // record 61 is reported and closed, while 60 keeps its in-flight state.
    qputenv("SMSCLIENT_HOME", QFile::encodeName(otherSeat.path()));
    ASSERT_NE(appenv::SeatId(), ownSeat);
    std::vector<TInterruptedSend> told = TakeInterruptedSends(*dm);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].RecordId, 61);
    EXPECT_EQ(journalRows(), QStringList({journal[0], "61:planned:1:"}))
        << "the other seat's send under way is untouched";

    // Back at the own seat, 60 is reported with its one in-flight row as unknown and is closed. 61
    // is already closed and is not reported again.
    qputenv("SMSCLIENT_HOME", ownHome);
    told = TakeInterruptedSends(*dm);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].RecordId, 60);
    EXPECT_EQ(told[0].Unknown, 1);
    EXPECT_EQ(journalRows(), QStringList({"60:unknown:1:" + ownSeat, "61:planned:1:"}));
}

// The driver's sends, with the rows written by the send itself.
TSendPlan plainPlan(int count, int batchSize, QStringList& requests) {
    // Numbers 1..count are split into batches of batchSize, with qMin trimming the last one. For
    // example, 6 by 2 gives (1,2,2),(3,4,2),(5,6,2), and 5 by 2 would end with (5,5,1). WriteRows
    // stops at the first failed Add. Send logs each payload into requests, which is captured by
    // reference, and accepts it.
    TSendPlan plan;
    plan.Record = {"1", "hi", "", "", count};
    for (int first = 1; first <= count; first += batchSize) {
        const int last = qMin(count, first + batchSize - 1);
        plan.Batches.push_back({first, last, last - first + 1});
    }
    plan.WriteRows = [](TSmsDetailWriter& writer, int first, int last) {
        for (int i = first; i <= last; ++i)
            if (!writer.Add(i, 1, number(i), QString()))
                return false;
        return true;
    };
    // The batches are copied into the lambda, and k indexes that copy from 0, so payloads do not
    // depend on the returned plan's storage.
    plan.Payload = [batches = plan.Batches](int k) {
        return QStringLiteral("%1-%2").arg(batches[k].First).arg(batches[k].Last);
    };
    plan.Send = [&requests](const QString& payload) {
        requests << payload;
        return TBatchReply{TSendOutcome::Accepted, {}};
    };
    return plan;
}

// On the server another seat's rows can take IDs inside this send's span
// while its rows go in: the spans come from its own rows, and only they are
// settled.
TEST_F(SendSeatsTest, AnotherSeatsRowsInsideTheSpanAreLeftAlone) {
    // A second connection, other, acts as another seat. before is the details ID sequence's last
    // value before this send starts.
    if (!TestOnServer())
        GTEST_SKIP() << "several seats share a book only on a server";
    auto dm = open();
    ASSERT_TRUE(dm);
    db::Database other;
    ASSERT_TRUE(OpenTestBook(home, other));
    ASSERT_TRUE(other.exec("insert into SmsRecords (ID,UserId,SendType,SendTime,TotalCount,"
                           "SendCount,SmsNote) values(900,2,'1','',3,0,'other')"));
    const QString lastValue =
        "select last_value from " +
        column(other, "select pg_get_serial_sequence('smsrecorddetails','id')").value(0);
    const qint64 before = column(other, lastValue).value(0).toLongLong();

    // Long texts, so the first batch's rows reach the server before the second's.
    const int count = 30000;
    QStringList requests;
    TSendPlan plan = plainPlan(count, 10000, requests);
    const QString text(60, QChar(0x4E2D));
    bool interleaved = false;
    // When batch 2 begins writing, this waits up to 10 s for the sequence to pass before, meaning
    // the earlier rows have taken IDs. Then it inserts three rows for record 900, whose IDs fall
    // between this send's batches. interleaved records only whether that insert succeeded.
    plan.WriteRows = [&](TSmsDetailWriter& writer, int first, int last) {
        if (first == 10001) {
            QElapsedTimer t;
            t.start();
            while (column(other, lastValue).value(0).toLongLong() <= before && t.elapsed() < 10000)
                QThread::msleep(5);
            interleaved =
                other.exec("insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                           "MobileNumber,SmsNote) values(900,'x',0,1,'13900000001',''),"
                           "(900,'x',0,1,'13900000002',''),(900,'x',0,1,'13900000003','')");
        }
        for (int i = first; i <= last; ++i)
            if (!writer.Add(i, 1, number(i), text))
                return false;
        return true;
    };
    SeatView view;
    const TBatchSendResult r = RunBatchSend(*dm, plan, view);
    // Checked first, so a failed interleave is not mistaken for a settling error.
    ASSERT_TRUE(interleaved);
    ASSERT_EQ(r.End, TSendEnd::Completed) << view.Errors.join('\n').toStdString();
    db::Database& d = dm->UniConnection1;
    const QString id = QString::number(r.RecordId);
    // The other rows lie inside this send's span.
    EXPECT_EQ(column(d, "select count(*) from SmsRecordDetails where RecordId=900 and ID>(select "
                        "min(ID) from SmsRecordDetails where RecordId=" +
                            id + ") and ID<(select max(ID) from SmsRecordDetails where RecordId=" +
                            id + ")"),
              QStringList("3"));
    // The foreign rows keep Success 0 and their 'x' time, so settling touched only this send's
    // rows.
    EXPECT_EQ(column(d, "select cast(Success as text)||SendTime from SmsRecordDetails where "
                        "RecordId=900"),
              QStringList({"0x", "0x", "0x"}));
    EXPECT_EQ(column(d, "select cast(SendCount as text) from SmsRecords where ID=" + id),
              QStringList(QString::number(count)));
    EXPECT_EQ(
        column(d, "select count(*) from SmsRecordDetails where RecordId=" + id + " and Success=1"),
        QStringList(QString::number(count)));
    // Each batch's span starts at its first number and ends at its last.
    EXPECT_EQ(column(d, "select (select MobileNumber from SmsRecordDetails where ID=FirstDetailId)"
                        "||'-'||(select MobileNumber from SmsRecordDetails where "
                        "ID=LastDetailId) from SmsSendBatches where RecordId=" +
                            id + " order by BatchNo"),
              QStringList({number(1) + "-" + number(10000), number(10001) + "-" + number(20000),
                           number(20001) + "-" + number(30000)}));
    EXPECT_EQ(requests, QStringList({"1-10000", "10001-20000", "20001-30000"}));
}

// The server drops the connection during a send; the driver connects again
// and goes on from where it was, never requesting a batch twice.
TEST_F(SendSeatsTest, SendGoesOnAfterTheConnectionIsLost) {
    if (!TestOnServer())
        GTEST_SKIP() << "a file has no connection to lose";
    // cut() finds the backend pid of dm's connection and terminates it from killer. It then polls
    // pg_stat_activity for up to 500 × 10 ms until that pid is gone.
    struct Case {
        const char* name;
        bool inRequest; // while batch 2 is at the gateway, else just before it
    } cases[] = {{"answer arrives while the server is away", true},
                 {"lost before the batch is marked", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dm = open();
        ASSERT_TRUE(dm);
        db::Database killer;
        ASSERT_TRUE(OpenTestBook(home, killer));
        auto cut = [&] {
            const QString pid = column(dm->UniConnection1, "select pg_backend_pid()").value(0);
            ASSERT_FALSE(pid.isEmpty());
            ASSERT_FALSE(column(killer, "select pg_terminate_backend(" + pid + ")").isEmpty());
            for (int i = 0; i < 500 && column(killer, "select count(*) from pg_stat_activity "
                                                      "where pid=" +
                                                          pid)
                                               .value(0) != "0";
                 ++i)
                QThread::msleep(10);
        };
        QStringList requests;
        TSendPlan plan = plainPlan(6, 2, requests);
        // The original Send is kept, so the wrapper still logs and accepts each payload after the
        // cut.
        const auto send = plan.Send;
        SeatView view;
        // In the first case the cut happens while the second payload is being sent, since requests
        // then holds only "1-2". In the second case it happens as batch 2 starts, before anything
        // is sent for it.
        if (c.inRequest) {
            plan.Send = [&](const QString& payload) {
                if (requests.size() == 1)
                    cut();
                return send(payload);
            };
        } else {
            view.OnBatch = [&](int batch) {
                if (batch == 2)
                    cut();
            };
        }
        const TBatchSendResult r = RunBatchSend(*dm, plan, view);
        EXPECT_EQ(r.End, TSendEnd::Completed) << view.Errors.join('\n').toStdString();
        // Each batch is requested exactly once, the book came back once, all three batches end
        // accepted and closed, and all 6 numbers count as accepted.
        EXPECT_EQ(requests, QStringList({"1-2", "3-4", "5-6"}));
        EXPECT_EQ(view.Back, 1);
        db::Database& d = dm->UniConnection1;
        const QString id = QString::number(r.RecordId);
        EXPECT_EQ(column(d, "select State||Closed from SmsSendBatches where RecordId=" + id +
                                " order by BatchNo"),
                  QStringList({"accepted1", "accepted1", "accepted1"}));
        EXPECT_EQ(column(d, "select cast(SendCount as text) from SmsRecords where ID=" + id),
                  QStringList("6"));
        EXPECT_EQ(GetSmsRecordNumbers(*dm, r.RecordId).Accepted.size(), 6);
    }
}

} // namespace
