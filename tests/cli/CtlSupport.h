#pragma once
// What the smsctl tests share: a finished run's outcome and the first
// login that puts an account into a fresh book.

#include "gateway/uSmsInterface.h"
#include "gateway/uUserAccounts.h"
#include "support/SimProcess.h"
#include "support/TestSupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

struct CtlRun {
    int Exit = -1;
    QString Out;
    QString Err;
    QJsonObject Json() const { return QJsonDocument::fromJson(Out.toUtf8()).object(); }
};

// Starts smsctl with args and no input; env, when given, replaces the
// inherited environment.
inline void StartCtl(QProcess& p, const QStringList& args,
                     const std::optional<QProcessEnvironment>& env = std::nullopt) {
    if (env)
        p.setProcessEnvironment(*env);
    p.setProgram(QStringLiteral(SMSCTL_PATH));
    p.setArguments(args);
    p.start();
    EXPECT_TRUE(p.waitForStarted(5000));
    p.closeWriteChannel();
}

// Waits for a started smsctl and collects what it gave.
inline CtlRun FinishCtl(QProcess& p) {
    CtlRun r;
    EXPECT_TRUE(p.waitForFinished(60000));
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromUtf8(p.readAllStandardOutput());
    r.Err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Logs "demo" in against sim once, so that smsctl finds the account;
// prepare runs on the book before it is closed. Leaves the simulator's log empty.
inline void LogInDemo(const TempHome& home, SimProcess& sim,
                      const std::function<void(TDataModule1&)>& prepare = {}) {
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    TSmsInterface::Attach(dm.get());
    TSmsInterface::Reset();
    const TLoginOutcome login = PerformLogin(*dm, {"demo", "demo-pw", sim.ServerIp(), true});
    ASSERT_EQ(login.Result, TLoginOutcome::Ok) << login.Message.toStdString();
    if (prepare)
        prepare(*dm);
    TSmsInterface::Reset();
    TSmsInterface::Attach(nullptr);
    ASSERT_FALSE(sim.AdminPost("/admin/reset", "{}").isNull());
}
