// Several seats (each its own application folder and lock) running smsctl at
// the same moment against one server book and one simulator.

#include "CtlSupport.h"
#include "core/uDatabase.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

QByteArray SimConfig(int accounts) {
    QByteArray config = R"({"accounts": [)";
    for (int i = 0; i < accounts; ++i)
        config += QStringLiteral(R"(%1{"account": "seat%2", "password": "pw%2", "products": [
                                 {"id": "1", "name": "P", "balance": 10}]})")
                      .arg(i ? "," : "")
                      .arg(i)
                      .toUtf8();
    return config + "]}";
}

// One seat: an application folder with its own lock folder, on the book.
struct Seat {
    std::unique_ptr<QTemporaryDir> Home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();

    explicit Seat(const QString& bookUrl, const QString& home = QString()) {
        const QString dir = home.isEmpty() ? Home->path() : home;
        QDir().mkpath(dir + "/lock");
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("SMSCLIENT_HOME", dir);
        env.insert("SMSCLIENT_LOCK_DIR", dir + "/lock");
        env.insert("SMSCLIENT_DB_URL", bookUrl);
        Process->setProcessEnvironment(env);
        Process->setProgram(QStringLiteral(SMSCTL_PATH));
    }
    void Start(const QStringList& args, const QByteArray& input) {
        Process->setArguments(args);
        Process->start();
        ASSERT_TRUE(Process->waitForStarted(10000));
        Process->write(input);
        // Handed over now: the test may wait without an event loop.
        Process->waitForBytesWritten(5000);
        Process->closeWriteChannel();
    }
};

class SeatsCtl : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestOnServer())
            GTEST_SKIP() << "several seats share a book only on a server";
        sim = std::make_unique<SimProcess>(SimConfig(6));
        ASSERT_TRUE(sim->Started());
        // The book made once beforehand, with the gateway every seat uses.
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->SetServerIp(sim->ServerIp());
    }
    db::Database& d() { return dm->UniConnection1; }

    // Logs the accounts in, one smsctl seat each, all at once. Until every
    // seat waits in the book, no one may write an account: the seats then
    // meet at their first write instead of at the mercy of their start-up.
    std::vector<CtlRun> logInAtOnce(const QStringList& accounts) {
        auto gate = std::make_unique<db::Transaction>(d());
        EXPECT_TRUE(d().exec("LOCK TABLE SysUserInfo IN EXCLUSIVE MODE"))
            << d().lastError().toStdString();
        std::vector<std::unique_ptr<Seat>> seats;
        for (const QString& account : accounts) {
            seats.push_back(std::make_unique<Seat>(home.DatabaseUrl()));
            const QString password = "pw" + account.mid(4);
            seats.back()->Start({"balance", "--json", "--account", account, "--password-stdin"},
                                password.toUtf8() + "\n");
        }
        const auto waiting = [&] {
            return column(d(), "select count(*) from pg_locks where not granted").value(0).toInt();
        };
        // Starting six programs on a loaded machine may take a while; a
        // seat that ended instead of waiting fails below with its reason.
        const auto anyEnded = [&] {
            for (const auto& s : seats)
                if (s->Process->state() == QProcess::NotRunning)
                    return true;
            return false;
        };
        for (int i = 0; i < 6000 && waiting() < accounts.size() && !anyEnded(); ++i)
            QThread::msleep(20);
        EXPECT_GE(waiting(), accounts.size());
        gate.reset();
        std::vector<CtlRun> runs;
        for (auto& s : seats)
            runs.push_back(FinishCtl(*s->Process));
        return runs;
    }

    TempHome home;
    std::unique_ptr<SimProcess> sim;
    std::unique_ptr<TDataModule1> dm;
};

// New accounts logged in by six seats at once each get a key of their own,
// with their own defaults.
TEST_F(SeatsCtl, NewAccountsAtOnceGetDistinctIds) {
    const QStringList accounts = {"seat0", "seat1", "seat2", "seat3", "seat4", "seat5"};
    for (const CtlRun& r : logInAtOnce(accounts))
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();

    const QStringList rows = column(d(), "select UserName||':'||cast(ID as text) from SysUserInfo "
                                         "order by UserName");
    ASSERT_EQ(rows.size(), accounts.size()) << rows.join(' ').toStdString();
    QSet<QString> ids;
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_TRUE(rows[i].startsWith(accounts[i] + ":")) << rows[i].toStdString();
        ids << rows[i].section(':', 1);
    }
    EXPECT_EQ(ids.size(), accounts.size()) << rows.join(' ').toStdString();
    for (const QString& id : ids) {
        SCOPED_TRACE(id.toStdString());
        EXPECT_EQ(column(d(), "select count(*) from FieldDefines where UserId=" + id),
                  QStringList("33"));
        EXPECT_EQ(column(d(), "select Title from CustomerTypeInfo where UserId=" + id),
                  QStringList("客户"));
    }
}

// One new account logged in by four seats at once is one account, given its
// defaults once.
TEST_F(SeatsCtl, OneNewAccountFromFourSeatsIsOneRow) {
    for (const CtlRun& r : logInAtOnce({"seat3", "seat3", "seat3", "seat3"}))
        EXPECT_EQ(r.Exit, 0) << r.Err.toStdString();
    const QStringList ids = column(d(), "select ID from SysUserInfo where UserName='seat3'");
    ASSERT_EQ(ids.size(), 1);
    EXPECT_EQ(column(d(), "select count(*) from FieldDefines where UserId=" + ids[0]),
              QStringList("33"));
    EXPECT_EQ(column(d(), "select Title from CustomerTypeInfo where UserId=" + ids[0]),
              QStringList("客户"));
}

// The lock is the seat's: while one run holds it (its gateway answer held
// back), a second run of the same seat is refused and another seat's run
// goes through.
TEST_F(SeatsCtl, TheSingleInstanceLockIsPerSeat) {
    ASSERT_FALSE(
        sim->AdminPost("/admin/fault", R"({"op":"balance","nth":1,"delayMs":4000})").isNull());
    Seat first(home.DatabaseUrl());
    first.Start({"balance", "--json", "--account", "seat0", "--password-stdin"}, "pw0\n");
    // Once its login reached the gateway the first run waits there, holding its lock.
    const auto held = [&] {
        return sim->AdminGet("/admin/fault").array().at(0).toObject()["seen"].toInt() > 0;
    };
    for (int i = 0; i < 500 && !held(); ++i)
        QThread::msleep(20);
    ASSERT_TRUE(held());

    Seat again(home.DatabaseUrl(), first.Home->path());
    again.Start({"balance", "--json", "--account", "seat0", "--password-stdin"}, "pw0\n");
    const CtlRun refused = FinishCtl(*again.Process);
    EXPECT_EQ(refused.Exit, 4);
    EXPECT_TRUE(refused.Err.contains("警告：系统已运行！")) << refused.Err.toStdString();

    Seat other(home.DatabaseUrl());
    other.Start({"balance", "--json", "--account", "seat1", "--password-stdin"}, "pw1\n");
    const CtlRun otherRun = FinishCtl(*other.Process);
    EXPECT_EQ(otherRun.Exit, 0) << otherRun.Err.toStdString();
    EXPECT_EQ(otherRun.Json()["account"].toString(), "seat1");
    EXPECT_EQ(first.Process->state(), QProcess::Running);

    const CtlRun firstRun = FinishCtl(*first.Process);
    EXPECT_EQ(firstRun.Exit, 0) << firstRun.Err.toStdString();
    EXPECT_EQ(column(d(), "select UserName from SysUserInfo order by UserName"),
              QStringList({"seat0", "seat1"}));
}

} // namespace
