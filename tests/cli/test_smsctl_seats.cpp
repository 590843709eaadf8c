// Several seats, each an smsctl of its own application folder, sending on one
// server book at once, and a send whose server stops and starts again.

#include "CtlSupport.h"
#include "sending/uSendJournal.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QMap>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Simulator accounts for these tests: "demo" and "shop", each with one product and a balance of
// 10000000. That is far above the most any test sends, which is three seats of 30000 numbers,
// 90000 in all. The passwords are the account name plus "-pw", the form logIn builds.
const QByteArray kConfig = R"({
  "accounts": [
    {"account": "demo", "password": "demo-pw", "products": [
      {"id": "1001", "name": "行业短信", "balance": 10000000}]},
    {"account": "shop", "password": "shop-pw", "products": [
      {"id": "7", "name": "P", "balance": 10000000}]}
  ]
})";

// A seat: an application folder and lock folder of its own, on the book url.
class Seat {
public:
    // The temporary folder is made when the seat is built, ok() tells whether that worked, and the
    // folder goes away with the seat.
    explicit Seat(const QString& url) : m_url(url) {}
    bool ok() const { return m_dir.isValid(); }
    QString File(const QString& name) const { return m_dir.filePath(name); }
    // Home and lock folder both point at the seat's own temporary folder, so each seat runs as a
    // separate installation with its own single-instance lock, while SMSCLIENT_DB_URL sends all of
    // them to the same book. The rest of the environment is inherited.
    void Start(QProcess& p, const QStringList& args) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SMSCLIENT_HOME", m_dir.path());
        env.insert("SMSCLIENT_LOCK_DIR", m_dir.path());
        env.insert("SMSCLIENT_DB_URL", m_url);
        StartCtl(p, args, env);
    }
    // Starts and waits in one call, for short commands such as balance; FinishCtl collects the
    // exit code and output.
    CtlRun Run(const QStringList& args) const {
        QProcess p;
        Start(p, args);
        return FinishCtl(p);
    }

private:
    QTemporaryDir m_dir;
    QString m_url;
};

// count numbers of their own for seat, one a line.
QStringList seatNumbers(int seat, int count) {
    // Worked example: seat 1 gives 13100000001, 13100000002 and so on, and seat 2 starts at
    // 13200000001. The seats' ranges stay apart while count is below 100000000. Within one seat
    // the numbers rise and have equal length, so they already match the sorted order of QMap keys.
    QStringList out;
    for (int k = 1; k <= count; ++k)
        out << QString::number(13000000000LL + seat * 100000000LL + k);
    return out;
}

// Writes the numbers with CRLF breaks to numbers.txt in the seat's folder, replacing any earlier
// list, so a seat can be given a list for each send.
QString numbersFile(const Seat& seat, const QStringList& numbers) {
    const QString path = seat.File("numbers.txt");
    EXPECT_TRUE(writeFile(path, numbers.join("\r\n").toUtf8()));
    return path;
}

// How often each number reached the simulator in an accepted send request.
QMap<QString, int> acceptedBySim(const SimProcess& sim) {
    // Only log entries with op "send" and status "0" count. Each form field beginning "mobile=" is
    // cut after its seven-character prefix and split on commas, so "mobile=131,132" adds one to
    // each of two numbers. A value above 1 means a number went out in two accepted requests.
    QMap<QString, int> seen;
    for (const QJsonValue& v : sim.Log()) {
        const QJsonObject e = v.toObject();
        if (e["op"].toString() != "send" || e["status"].toString() != "0")
            continue;
        for (const QString& kv : SimProcess::FormOf(e))
            if (kv.startsWith("mobile="))
                for (const QString& n : kv.mid(7).split(','))
                    ++seen[n];
    }
    return seen;
}

// Logs the accounts in once into the book at url, so that every seat's
// smsctl finds them with their passwords.
void logIn(SimProcess& sim, const TempHome& home, const QString& url, const QStringList& accounts,
           int batchSize) {
    // A data module of its own on the book is attached to TSmsInterface only for the logins, and
    // each account logs in against the simulator with account + "-pw". The function then stores
    // the batch size smsctl's sends read, detaches the module and posts /admin/reset, so the
    // simulator starts the test's sends from its reset state.
    auto dm = std::make_unique<TDataModule1>(
        TDataModuleOptions{home.Dir(), TestKey(), nullptr, {}, {}, url});
    QString error;
    ASSERT_TRUE(dm->DataModuleCreate(&error)) << error.toStdString();
    TSmsInterface::Attach(dm.get());
    for (const QString& account : accounts) {
        TSmsInterface::Reset();
        const TLoginOutcome login =
            PerformLogin(*dm, {account, account + "-pw", sim.ServerIp(), true});
        ASSERT_EQ(login.Result, TLoginOutcome::Ok) << login.Message.toStdString();
    }
    // With a batch size of 2, a send of 10 numbers is journalled as 5 batches, as the tests below
    // expect.
    dm->SetSystemParam("SmsSendNumberCountNormal", QString::number(batchSize));
    TSmsInterface::Reset();
    TSmsInterface::Attach(nullptr);
    ASSERT_FALSE(sim.AdminPost("/admin/reset", "{}").isNull());
}

// The history of one send: its numbers in ID order, each accepted, its
// counts, its journal closed with every batch accepted.
void expectCompleteHistory(db::Database& d, int recordId, const QStringList& numbers, int batches) {
    // Four checks. The detail rows list the numbers in the order given, and none has a Success
    // other than 1. TotalCount and SendCount both equal the number count, so 10 numbers give
    // "10:10". The batch rows, in BatchNo order, are exactly batches entries of State followed by
    // Closed, each "accepted1".
    SCOPED_TRACE(recordId);
    const QString id = QString::number(recordId);
    EXPECT_EQ(column(d, "select MobileNumber from SmsRecordDetails where RecordId=" + id +
                            " order by ID"),
              numbers);
    EXPECT_EQ(
        column(d, "select count(*) from SmsRecordDetails where RecordId=" + id + " and Success<>1"),
        QStringList("0"));
    EXPECT_EQ(column(d, "select cast(TotalCount as text)||':'||cast(SendCount as text) from "
                        "SmsRecords where ID=" +
                            id),
              QStringList(QString("%1:%1").arg(numbers.size())));
    EXPECT_EQ(column(d, "select State||Closed from SmsSendBatches where RecordId=" + id +
                            " order by BatchNo"),
              QStringList(QVector<QString>(batches, "accepted1").toList()));
}

// The simulator is started once per test and shared by every case in it. TearDown resets and
// detaches TSmsInterface, so a logIn stopped by a failed assertion leaves no module attached for
// the next test.
class SmsCtlSeats : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestOnServer())
            GTEST_SKIP() << "several seats share a book only on a server";
        sim = std::make_unique<SimProcess>(kConfig);
        ASSERT_TRUE(sim->Started());
    }
    void TearDown() override {
        TSmsInterface::Reset();
        TSmsInterface::Attach(nullptr);
    }
    // Until the simulator holds its delayed request nth.
    bool waitHeld(int nth) {
        // Polls /admin/fault every 20 ms for up to 20 seconds, reading only the first fault's
        // "seen" counter. It returns true once that counter reaches nth, meaning the delayed
        // request has arrived and is being held. Later entries are never read, so only one fault
        // may be installed at a time.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 20000) {
            const QJsonArray faults = sim->AdminGet("/admin/fault").array();
            if (!faults.isEmpty() && faults[0].toObject()["seen"].toInt() >= nth)
                return true;
            QThread::msleep(20);
        }
        return false;
    }
    // Installs a fault that holds the nth send request for ms milliseconds; delay(2, 2000) keeps
    // the second batch at the gateway for two seconds.
    void delay(int nth, int ms) {
        ASSERT_FALSE(
            sim->AdminPost(
                   "/admin/fault",
                   QString(R"({"op":"send","nth":%1,"delayMs":%2})").arg(nth).arg(ms).toUtf8())
                .isNull());
    }

    TempHome home;
    std::unique_ptr<SimProcess> sim;
};

TEST_F(SmsCtlSeats, SimultaneousSendsEachKeepAnExactHistory) {
    struct Case {
        const char* name;
        QStringList accounts; // one seat each
    } cases[] = {
        {"two seats, one account", {"demo", "demo"}},
        {"three seats, one account", {"demo", "demo", "demo"}},
        {"two seats, two accounts", {"demo", "shop"}},
        {"three seats, two accounts", {"demo", "shop", "demo"}},
    };
    // Enough rows that the seats' bulk writes overlap on the server.
    const int count = 30000;
    // 30000 numbers in batches of 5000 make 6 batches per send, the figure count / batchSize
    // passes to expectCompleteHistory; batchSize must divide count for that to hold.
    const int batchSize = 5000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new book per case, so one case's record IDs and batch rows never mix with another's.
        // Both accounts are logged in whichever ones the case uses.
        TempHome book;
        logIn(*sim, book, book.DatabaseUrl(), {"demo", "shop"}, batchSize);
        std::vector<std::unique_ptr<Seat>> seats;
        std::vector<std::unique_ptr<QProcess>> runs;
        // Every seat and its folder is made before any process starts, so the sends begin as close
        // together as possible.
        for (int i = 0; i < c.accounts.size(); ++i) {
            seats.push_back(std::make_unique<Seat>(book.DatabaseUrl()));
            ASSERT_TRUE(seats.back()->ok());
        }
        // Processes start without waiting for one another. Seat i sends the numbers of seat i + 1,
        // so each seat's list is disjoint from the others'.
        for (int i = 0; i < c.accounts.size(); ++i) {
            const QString file = numbersFile(*seats[i], seatNumbers(i + 1, count));
            runs.push_back(std::make_unique<QProcess>());
            seats[i]->Start(*runs.back(), {"send", "--json", "--account", c.accounts[i],
                                           "--numbers", file, "--message", "hi"});
        }
        std::vector<int> records;
        // Waiting in seat order is enough, since all processes already run. Each record ID is kept
        // to check that seat's history in the book.
        for (int i = 0; i < c.accounts.size(); ++i) {
            const CtlRun r = FinishCtl(*runs[i]);
            ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
            const QJsonObject o = r.Json();
            EXPECT_EQ(o["end"].toString(), "completed");
            EXPECT_EQ(o["accepted_numbers"].toInt(), count);
            records.push_back(o["record_id"].toInt());
        }

        // Together with every count being 1, the map size shows that each number of every seat was
        // accepted exactly once: three seats give 90000 keys.
        const QMap<QString, int> seen = acceptedBySim(*sim);
        EXPECT_EQ(seen.size(), count * c.accounts.size());
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            ASSERT_EQ(it.value(), 1) << it.key().toStdString() << " sent more than once";
        db::Database d;
        ASSERT_TRUE(OpenTestBook(book, d));
        for (int i = 0; i < c.accounts.size(); ++i) {
            const QStringList mine = seatNumbers(i + 1, count);
            for (const QString& n : mine)
                ASSERT_TRUE(seen.contains(n)) << n.toStdString() << " never sent";
            expectCompleteHistory(d, records[i], mine, count / batchSize);
            // The record belongs to the account its seat used, so seats sharing an account do not
            // end up with one another's records.
            EXPECT_EQ(column(d, "select a.UserName from SmsRecords r join SysUserInfo a on "
                                "a.ID=r.UserId where r.ID=" +
                                    QString::number(records[i])),
                      QStringList(c.accounts[i]));
        }
        // Clears the simulator log before the next case, which sends the same numbers.
        ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
    }
}

// Seat B logs in with the account of seat A while A's send is at the
// gateway, and again once A was killed there: only A's own next login is told.
TEST_F(SmsCtlSeats, CutOffSendIsToldOnlyToTheSeatThatMadeIt) {
    // Batch size 2, so the ten numbers below make five batches.
    logIn(*sim, home, home.DatabaseUrl(), {"demo"}, 2);
    Seat a(home.DatabaseUrl()), b(home.DatabaseUrl());
    ASSERT_TRUE(a.ok() && b.ok());
    const QStringList numbers = seatNumbers(1, 10);
    db::Database d;
    ASSERT_TRUE(OpenTestBook(home, d));
    // Batch states of every record in the book, one row per batch. The first five rows belong to
    // the completed send, so mid(5) picks out the second send's batches.
    auto journal = [&] {
        return column(d, "select State||Closed from SmsSendBatches order by RecordId,BatchNo");
    };
    // Runs balance through the given seat, which logs in, and returns the interrupted sends that
    // login reported.
    auto toldTo = [&](const Seat& seat) {
        const CtlRun r = seat.Run({"balance", "--json"});
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
        return r.Json()["interrupted_sends"].toArray();
    };

    // A send under way is left alone; it completes.
    delay(2, 2000);
    QProcess running;
    a.Start(running, {"send", "--json", "--numbers", numbersFile(a, numbers), "--message", "hi"});
    ASSERT_TRUE(waitHeld(2));
    EXPECT_TRUE(toldTo(b).isEmpty());
    EXPECT_EQ(journal(),
              QStringList({"accepted0", "inflight0", "planned0", "planned0", "planned0"}));
    // Once released, the send completes and all five batches end accepted and closed.
    const CtlRun done = FinishCtl(running);
    EXPECT_EQ(done.Exit, 0) << done.Err.toStdString();
    EXPECT_EQ(done.Json()["end"].toString(), "completed");
    EXPECT_EQ(journal(), QStringList(QVector<QString>(5, "accepted1").toList()));

    // Killed with its second batch at the gateway.
    ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
    // The 60-second hold outlasts the kill below, so the process dies with batch 2 in flight.
    delay(2, 60000);
    QProcess killed;
    a.Start(killed, {"send", "--json", "--numbers", numbersFile(a, numbers), "--message", "hi"});
    ASSERT_TRUE(waitHeld(2));
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(10000));
    const QStringList cutOff = {"accepted0", "inflight0", "planned0", "planned0", "planned0"};
    // B's login neither reports the cut-off send nor touches its batches.
    EXPECT_TRUE(toldTo(b).isEmpty());
    EXPECT_EQ(journal().mid(5), cutOff) << "another seat's login changed the journal";
    // A's login reports the send once: 2 confirmed from batch 1, 2 unknown from the in-flight
    // batch 2, and 6 never sent from the three planned batches, 10 numbers in all. The batches are
    // then closed, batch 2 as unknown.
    const QJsonArray told = toldTo(a);
    ASSERT_EQ(told.size(), 1);
    EXPECT_EQ(told[0].toObject()["confirmed"].toInt(), 2);
    EXPECT_EQ(told[0].toObject()["unknown"].toInt(), 2);
    EXPECT_EQ(told[0].toObject()["never_sent"].toInt(), 6);
    EXPECT_EQ(journal().mid(5),
              QStringList({"accepted1", "unknown1", "planned1", "planned1", "planned1"}));
    // A second login reports nothing, since every batch of that send is now closed.
    EXPECT_TRUE(toldTo(a).isEmpty()) << "told twice";
}

// A PostgreSQL cluster of the test's own, so it can be stopped and started.
class PrivateServer {
public:
    // Starts the cluster only when the temporary folder was made, and the destructor stops only a
    // cluster that was started.
    PrivateServer() {
        if (m_dir.isValid())
            m_started = script("start");
    }
    ~PrivateServer() {
        if (m_started)
            script("stop");
    }
    bool Started() const { return m_started; }
    // Connects through a Unix socket; in libpq a host value that is a path names the socket
    // folder, here the cluster's own folder.
    QString Url() const { return "postgresql://smsclient@/smstest?host=" + m_dir.path(); }
    // Both hand their command to the server script; the test uses Pause to cut smsctl off from its
    // book mid-send and Resume to bring it back.
    bool Pause() { return script("pause"); }
    bool Resume() { return script("resume"); }

private:
    // Runs PG_SERVER_SCRIPT with the command and folder, waiting up to 120 seconds, and counts as
    // success only a normal exit with code 0. The script's standard error goes to the test output;
    // its standard output is captured and dropped.
    bool script(const char* command) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p.start(QStringLiteral(PG_SERVER_SCRIPT), {command, m_dir.path()});
        return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit &&
               p.exitCode() == 0;
    }
    QTemporaryDir m_dir{"/tmp/pg-seats-XXXXXX"};
    bool m_started = false;
};

// The server stops while the third batch is at the gateway. Back within the
// wait, the answer is written and the send goes on; back too late, smsctl
// gives up and the next login tells the batch's outcome as unknown. Either
// way no batch is requested twice.
TEST_F(SmsCtlSeats, ServerStoppedInTheMiddleOfASend) {
    // wait is given as --db-wait in seconds. With 60, smsctl is still waiting when the server
    // returns; with 2, it gives up while the server is away.
    struct Case {
        const char* name;
        int wait; // --db-wait
        bool backInTime;
    } cases[] = {{"back within the wait", 60, true}, {"back too late", 2, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh cluster per case, stopped when the iteration ends.
        PrivateServer server;
        ASSERT_TRUE(server.Started());
        logIn(*sim, home, server.Url(), {"demo"}, 2);
        Seat seat(server.Url());
        ASSERT_TRUE(seat.ok());
        const QStringList numbers = seatNumbers(1, 10);
        // With batches of 2, the third send request is batch 3, numbers 5 and 6. It is held 3
        // seconds, so the server can be paused while it is at the gateway.
        delay(3, 3000);
        QProcess p;
        seat.Start(p, {"send", "--json", "--numbers", numbersFile(seat, numbers), "--message", "hi",
                       "--db-wait", QString::number(c.wait)});
        // If the batch is never held, smsctl's exit code and error output go into the failure
        // message.
        if (!waitHeld(3)) {
            const CtlRun r = FinishCtl(p);
            FAIL() << "the third batch never reached the gateway: " << r.Exit << "\n"
                   << r.Err.toStdString();
        }
        ASSERT_TRUE(server.Pause());
        QByteArray err;
        if (c.backInTime) {
            // Back once smsctl holds the answer and waits for the server.
            QElapsedTimer t;
            t.start();
            // Reads standard error until the reconnecting message appears or 20 seconds pass. What
            // is read here no longer reaches FinishCtl, so it is prepended to r.Err below.
            while (!QString::fromUtf8(err).contains("正在重新连接") && t.elapsed() < 20000) {
                p.waitForReadyRead(100);
                err += p.readAllStandardError();
            }
            ASSERT_TRUE(server.Resume());
        }
        CtlRun r = FinishCtl(p);
        r.Err.prepend(QString::fromUtf8(err));
        EXPECT_TRUE(r.Err.contains("与数据库服务器的连接中断")) << r.Err.toStdString();
        // Resumed only after smsctl has exited, so smsctl had no server to write the third batch's
        // answer to; the book can then be read again.
        if (!c.backInTime)
            ASSERT_TRUE(server.Resume());

        // No number may be accepted twice in either case.
        const QMap<QString, int> seen = acceptedBySim(*sim);
        for (auto it = seen.cbegin(); it != seen.cend(); ++it)
            EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " sent more than once";
        db::Database d;
        ASSERT_TRUE(d.openServer(server.Url())) << d.lastError().toStdString();
        // The cluster is new, so the highest record ID is this send's.
        const int record = column(d, "select max(ID) from SmsRecords").value(0).toInt();
        if (c.backInTime) {
            EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
            EXPECT_EQ(r.Json()["end"].toString(), "completed");
            EXPECT_TRUE(r.Err.contains("连接已恢复")) << r.Err.toStdString();
            // QMap keys come back sorted, and the seat's numbers are ascending and of equal
            // length, so this checks that all ten were sent.
            EXPECT_EQ(seen.keys(), numbers);
            expectCompleteHistory(d, record, numbers, 5);
        } else {
            // Exit code 4 here. Only batches 1 to 3, numbers 1 to 6, reached the gateway; batches
            // 1 and 2 are accepted but not closed, and batch 3 stays inflight.
            EXPECT_EQ(r.Exit, 4) << r.Err.toStdString();
            EXPECT_TRUE(r.Err.contains("第3批已提交给网关，但它的结果没能写入短信记录"))
                << r.Err.toStdString();
            EXPECT_EQ(seen.keys(), numbers.mid(0, 6));
            EXPECT_EQ(column(d, "select State||Closed from SmsSendBatches order by BatchNo"),
                      QStringList({"accepted0", "accepted0", "inflight0", "planned0", "planned0"}));
            // The next login reports the send: 4 confirmed from batches 1 and 2, 2 unknown from
            // batch 3, and 4 never sent from batches 4 and 5.
            const CtlRun login = seat.Run({"balance", "--json"});
            EXPECT_EQ(login.Exit, 0) << login.Err.toStdString();
            const QJsonArray told = login.Json()["interrupted_sends"].toArray();
            ASSERT_EQ(told.size(), 1);
            EXPECT_EQ(told[0].toObject()["record_id"].toInt(), record);
            EXPECT_EQ(told[0].toObject()["confirmed"].toInt(), 4);
            EXPECT_EQ(told[0].toObject()["unknown"].toInt(), 2);
            EXPECT_EQ(told[0].toObject()["never_sent"].toInt(), 4);
            // Reporting the send sends nothing again.
            EXPECT_EQ(acceptedBySim(*sim).keys(), numbers.mid(0, 6)) << "nothing sent again";
        }
        // Clears the simulator log before the next case.
        ASSERT_FALSE(sim->AdminPost("/admin/reset", "{}").isNull());
    }
}

} // namespace
