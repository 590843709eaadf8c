/*
 * Runs smsctl as a child process with a database URL whose socket folder does not exist and a real
 * password file, then checks that every command tried fails before doing anything. Each must exit
 * with code 4 and print the connection reason and the rerun hint. The password must appear in
 * neither stream, and with --json the same exit code and ok false must show in the JSON output.
 */
#include "CtlSupport.h"
#include "core/uAppEnv.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Blocks in FinishCtl until the child exits, then returns its exit code and captured output.
CtlRun RunCtl(const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    StartCtl(p, args, env);
    return FinishCtl(p);
}

} // namespace

// A server that does not answer stops every command before it does
// anything, with the local-failure code and the reason, never the password.
TEST(SmsCtlConnection, UnreachableServerEndsWithTheReasonAndCode4) {
    TempHome home;
    QTemporaryDir nowhere;
    const QByteArray secret = "pg-S3cret-word";
    const QString passwordFile = nowhere.path() + "/private/database.password";
    QString error;
    ASSERT_TRUE(appenv::WritePasswordFile(passwordFile, secret, &error)) << error.toStdString();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The host is a path under the empty temporary folder, so the client looks for a local socket
    // in a folder that does not exist.
    env.insert("SMSCLIENT_DB_URL",
               QStringLiteral("postgresql://smsclient@/smstest?host=%1/none").arg(nowhere.path()));
    env.insert("SMSCLIENT_DB_PASSWORD_FILE", passwordFile);

    const QStringList commands[] = {{"balance"}, {"history", "--json"}};
    for (const QStringList& args : commands) {
        SCOPED_TRACE(args.join(' ').toStdString());
        const CtlRun r = RunCtl(args, env);
        EXPECT_EQ(r.Exit, 4);
        EXPECT_TRUE(r.Err.contains("无法连接数据库服务器：")) << r.Err.toStdString();
        EXPECT_TRUE(r.Err.contains("重新运行命令")) << r.Err.toStdString();
        EXPECT_FALSE(r.Err.contains(secret));
        EXPECT_FALSE(r.Out.contains(secret));
        // Only the --json run is parsed as JSON, since the plain run writes text.
        if (args.contains("--json")) {
            const QJsonObject json = r.Json();
            EXPECT_EQ(json.value("exit").toInt(), 4);
            EXPECT_FALSE(json.value("ok").toBool());
        }
    }
    // Nothing was made locally either.
    EXPECT_FALSE(QFileInfo::exists(home.File("corvane.db")));
}
