/*
 * Tests how the book's server connection fails and recovers: an unreachable server is reported
 * without the password, the start retries through a TRetryUnreachable callback until the server
 * answers or the operator gives up, and an operation that meets a lost connection fails whole
 * until ReconnectDatabase restores the session. SocketLink.Through gives a URL that reaches the
 * test server only while the link is Up, so a test can choose when the server becomes reachable.
 */
#include "core/uAppEnv.h"
#include "core/uDataModule.h"
#include "core/uProgramDatabase.h"
#include "support/SocketLink.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// No error or reason string may contain this password's text.
const QByteArray kSecret = "pg-S3cret-word";

// A server address on which nothing listens.
QString UnreachableUrl(const QTemporaryDir& dir) {
    // The host is a socket directory path that points inside a fresh temporary directory and then
    // into a subdirectory that does not exist, so no server socket can be found there.
    return QStringLiteral("postgresql://smsclient@/smstest?host=%1/none").arg(dir.path());
}

} // namespace

TEST(ServerSession, UnreachableServerIsToldWithoutThePassword) {
    TempHome home;
    QTemporaryDir nowhere;
    TDataModuleOptions options;
    options.AppDir = home.Dir();
    options.Key = TestKey();
    options.DatabaseUrl = UnreachableUrl(nowhere);
    options.DatabasePassword = kSecret;
    TDataModule1 dm(options);
    QString error;
    // DataModuleCreate fails and sets ServerUnreachable. The error has the fixed prefix, a
    // non-empty reason after it, and no password. The static TryServer and the instance
    // ProbeServer must fail in the same way.
    EXPECT_FALSE(dm.DataModuleCreate(&error));
    EXPECT_TRUE(dm.ServerUnreachable());
    EXPECT_TRUE(error.startsWith("无法连接数据库服务器：")) << error.toStdString();
    EXPECT_GT(error.size(), QString("无法连接数据库服务器：").size());
    EXPECT_FALSE(error.contains(kSecret));

    QString reason;
    EXPECT_FALSE(TDataModule1::TryServer(options.DatabaseUrl, kSecret, &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(reason.contains(kSecret));
    EXPECT_FALSE(dm.ProbeServer(&reason));
}

// The start asks whether to try again as long as the server does not
// answer, and opens the book once it does, with the key read only once.
TEST(ServerSession, StartRetriesUntilTheServerAnswersOrTheOperatorGivesUp) {
    SocketLink link;
    ServerScratch scratch;
    if (!link.Usable() || scratch.Url().isEmpty())
        GTEST_SKIP() << "needs the test server on a local socket";
    TempHome home;
    EnvGuard env{"SMSCLIENT_DB_URL", "SMSCLIENT_DB_PASSWORD_FILE", "SMSCLIENT_DB_KEY",
                 "SMSCLIENT_DB_KEY_FILE"};
    qunsetenv("SMSCLIENT_DB_URL");
    qunsetenv("SMSCLIENT_DB_PASSWORD_FILE");
    qputenv("SMSCLIENT_DB_KEY", "only-in-the-environment");
    const QString settings = home.File("smsclient.ini");
    QString error;
    ASSERT_TRUE(
        appenv::WriteDatabaseChoice(settings, link.Through(scratch.Url()), QString(), &error));

    // Trace of "back at the second retry": on the first ask the link is down, the probe fails and
    // the callback returns true; on the second ask the link comes up, the probe answers and the
    // open succeeds with 2 asks. In "still down at the retry", the third ask returns false before
    // probing, so 3 asks and no book. The unreachable flag is set whenever any ask happened.
    struct Case {
        const char* Name;
        int UpAtRetry; // the server answers from this retry on; 0: never
        int GiveUpAt;  // the operator leaves at this retry
        bool Opened;
        int Asked;
    } cases[] = {
        {"operator leaves at once", 0, 1, false, 1},
        {"still down at the retry", 0, 3, false, 3},
        {"back at the second retry", 2, 5, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The key is set again before each case, so every case starts with it in the environment;
        // an opened module must report exactly that key.
        qputenv("SMSCLIENT_DB_KEY", "only-in-the-environment");
        int asked = 0;
        QStringList messages;
        const TRetryUnreachable retry = [&](const QString& message, const TServerProbe& probe) {
            ++asked;
            messages << message;
            if (asked == c.UpAtRetry)
                link.Up();
            if (asked == c.GiveUpAt)
                return false;
            QString reason;
            const bool answered = probe(&reason);
            EXPECT_EQ(answered, c.UpAtRetry > 0 && asked >= c.UpAtRetry);
            EXPECT_EQ(answered, reason.isEmpty()) << reason.toStdString();
            return true;
        };
        bool unreachable = false;
        auto dm = OpenProgramDatabase(settings, nullptr, &error, retry, &unreachable);
        EXPECT_EQ(bool(dm), c.Opened) << error.toStdString();
        EXPECT_EQ(asked, c.Asked);
        EXPECT_EQ(unreachable, asked > 0);
        for (const QString& m : messages)
            EXPECT_TRUE(m.startsWith("无法连接数据库服务器：")) << m.toStdString();
        if (dm) {
            EXPECT_TRUE(dm->OnServer());
            EXPECT_EQ(dm->DatabaseKey(), QByteArray("only-in-the-environment"));
            EXPECT_EQ(dm->SettingsFile(), settings);
            // The link is taken down so the next case starts with the server unreachable.
            link.Down();
        }
    }
}

// An operation that meets a lost connection fails as a whole; after the
// reconnect the session has what the program needs and the repeat works.
TEST(ServerSession, LostConnectionFailsTheOperationAndReconnectRestoresTheSession) {
    TempHome home;
    if (!home.OnServer())
        GTEST_SKIP() << "only a server connection can be lost";
    SocketLink link;
    ASSERT_TRUE(link.Usable());
    link.Up();
    auto dm = std::make_unique<TDataModule1>(TDataModuleOptions{
        home.Dir(), TestKey(), nullptr, {}, {}, link.Through(home.DatabaseUrl())});
    QString error;
    ASSERT_TRUE(dm->DataModuleCreate(&error)) << error.toStdString();
    dm->SetSystemParam("Probe", "before");
    ASSERT_TRUE(dm->UniConnection1.exec(
        "insert into tmpQueryReport (SumDate,TotalCount) values('2026-01-01 00:00:00',1)"));

    // CutConnection ends the session under the module. Saving two parameters then fails, with the
    // error kind ConnectionLost.
    CutConnection(dm->UniConnection1, home.DatabaseUrl());
    EXPECT_FALSE(dm->SaveSystemParams({{"Probe", "after"}, {"Added", "x"}}, &error));
    EXPECT_TRUE(dm->ConnectionLost());
    EXPECT_EQ(dm->UniConnection1.lastErrorKind(), db::ErrorKind::ConnectionLost);

    // Still unreachable: the retry says why and changes nothing.
    link.Down();
    // With the link still down, a reconnect fails, gives a reason and leaves ConnectionLost set.
    EXPECT_FALSE(dm->ReconnectDatabase(&error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(dm->ConnectionLost());

    link.Up();
    ASSERT_TRUE(dm->ReconnectDatabase(&error)) << error.toStdString();
    EXPECT_FALSE(dm->ConnectionLost());
    // Neither write of the failed save landed: Probe is still "before" and Added is absent, so the
    // save was all or nothing.
    EXPECT_EQ(dm->GetSystemParam("Probe", "<none>"), "before");
    EXPECT_FALSE(dm->FindSystemParam("Added").has_value());
    // The temporary tables of the new session, empty.
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from tmpQueryReport"), QStringList("0"));
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from tmpQueryReply"), QStringList("0"));

    ASSERT_TRUE(dm->SaveSystemParams({{"Probe", "after"}, {"Added", "x"}}, &error))
        << error.toStdString();
    EXPECT_EQ(dm->GetSystemParam("Probe", "<none>"), "after");
    EXPECT_EQ(dm->GetSystemParam("Added", "<none>"), "x");
    ASSERT_TRUE(dm->UniConnection1.exec(
        "insert into tmpQueryReport (SumDate,TotalCount) values('2026-01-02 00:00:00',2)"));
    EXPECT_GT(dm->UniConnection1.lastInsertId(), 0);
    dm.reset();
}
