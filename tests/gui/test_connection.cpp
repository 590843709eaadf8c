/*
 * Tests the database connection dialog and the two places it appears. At start-up, an unreachable
 * server offers retry or exit. While working, TConnectionPrompter turns a failed operation's error
 * into a reconnect offer. Both fixtures route modal dialogs to PressRetry, which drives a
 * SocketLink up or down before each retry press according to a scripted list of answers. The
 * resulting SeenDialog records are then checked along with the program's exit code and the
 * messages that got through.
 */
#include "app/uStartup.h"
#include "app/ui/main.h"
#include "app/ui/uDialogConnection.h"
#include "core/uDataModule.h"
#include "support/SocketLink.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

namespace {

// The host names a directory inside a fresh temporary dir that is never created, so no server
// socket can be found there.
QString UnreachableUrl(const QTemporaryDir& dir) {
    return QStringLiteral("postgresql://smsclient@/smstest?host=%1/none").arg(dir.path());
}

// What the operator saw of one connection dialog.
struct SeenDialog {
    QString Text;
    QString Retry;
    QString Cancel;
    // An empty entry means that press succeeded.
    QStringList States; // lblState after each press of 重试
};

// Presses 重试 once per answer, the server made reachable or not first, until
// the dialog accepts; 取消 when it never did.
SeenDialog PressRetry(TDlgConnection& dlg, SocketLink& link, bool& linkUp,
                      const std::vector<bool>& answers) {
    // The texts are captured before any press, as the dialog first showed them.
    SeenDialog seen{dlg.lblText->text(), dlg.btnRetry->text(), dlg.btnCancel->text(), {}};
    for (const bool up : answers) {
        // The link is only toggled when the wanted state differs from the current one.
        if (up && !linkUp)
            link.Up();
        if (!up && linkUp)
            link.Down();
        linkUp = up;
        // Cleared before each press, so an Accepted result means this press connected.
        dlg.setResult(QDialog::Rejected);
        dlg.btnRetry->click();
        seen.States << dlg.lblState->text();
        // Remaining answers are left unused once a press connects. For example, {false, true,
        // true} records two states.
        if (dlg.result() == QDialog::Accepted)
            break;
    }
    // When no answer connected, the dialog is closed through its cancel button.
    if (dlg.result() != QDialog::Accepted)
        dlg.btnCancel->click();
    return seen;
}

} // namespace

// The attempt runs while the screen goes on: the busy bar moves and the
// buttons wait; a failure shows the new reason and keeps the dialog open.
TEST(ConnectionDialog, AttemptKeepsTheScreenAliveAndShowsTheOutcome) {
    // Atomic, since the attempt callback may run off the screen's thread.
    std::atomic<int> calls{0};
    TDlgConnection dlg("无法连接数据库服务器：x", "退出(&X)",
                       [&calls](QString* reason) {
                           // The attempt takes 300 ms, so the 100 ms timer below fires while it is
                           // still running.
                           QThread::msleep(300);
                           *reason = QStringLiteral("server down");
                           // The first call fails and the second succeeds, so the loop sees one
                           // failure and then an accept.
                           return ++calls >= 2;
                       },
                       {});
    bool busyShown = false;
    bool buttonsWaited = false;
    for (int i = 0; i < 2; ++i) {
        QTimer::singleShot(100, &dlg, [&] {
            busyShown = !dlg.barBusy->isHidden();
            buttonsWaited = !dlg.btnRetry->isEnabled() && !dlg.btnCancel->isEnabled();
            // If this reject were honoured, the first round would not keep the dialog open and the
            // second round could not accept.
            dlg.reject(); // ignored while the attempt runs
        });
        dlg.setResult(QDialog::Rejected);
        dlg.btnRetry->click();
        EXPECT_TRUE(busyShown) << i;
        EXPECT_TRUE(buttonsWaited) << i;
        EXPECT_TRUE(dlg.barBusy->isHidden());
        EXPECT_TRUE(dlg.btnRetry->isEnabled());
        if (i == 0) {
            EXPECT_EQ(dlg.result(), QDialog::Rejected);
            EXPECT_EQ(dlg.lblState->text(), "第 1 次重试失败：server down");
        }
    }
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.Attempts(), 2);
}

// --- at start ----------------------------------------------------------------

class StartOnServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The password file variable is cleared so that only the URL set by each test decides the
        // connection. EnvGuard restores both variables afterwards.
        qunsetenv("SMSCLIENT_DB_PASSWORD_FILE");
        // With no message loop, RunProgram returns once start-up has been decided.
        options.RunMessageLoop = false;
        options.SettingsFile = home.File("smsclient.ini");
        // Connection dialogs are scripted. Any other dialog, which here is the login, is recorded
        // by title and rejected so that the program stops there.
        options.RunModal = [this](QDialog& d) {
            auto* dlg = qobject_cast<TDlgConnection*>(&d);
            if (!dlg) {
                others << d.windowTitle();
                return int(QDialog::Rejected); // the login: leave
            }
            dialogs.push_back(PressRetry(*dlg, link, linkUp, answers));
            return dlg->result();
        };
    }

    EnvGuard env{"SMSCLIENT_DB_URL", "SMSCLIENT_DB_PASSWORD_FILE"};
    TempHome home;
    SocketLink link;
    ScriptedPrompter prompter;
    TStartupOptions options;
    bool linkUp = false;
    std::vector<bool> answers; // per press of 重试: whether the server is there
    std::vector<SeenDialog> dialogs;
    QStringList others;
};

TEST_F(StartOnServer, UnreachableServerOffersRetryAndExit) {
    QTemporaryDir nowhere;
    qputenv("SMSCLIENT_DB_URL", UnreachableUrl(nowhere).toUtf8());
    answers = {false, false};
    bool inspected = false;
    options.Inspect = [&](TFormMain&) { inspected = true; };
    // Two failed retries and then 退出 end the program with exit code 1.
    EXPECT_EQ(RunProgram(prompter, options), 1);
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].Text.startsWith("无法连接数据库服务器："))
        << dialogs[0].Text.toStdString();
    EXPECT_EQ(dialogs[0].Retry, "重试(&R)");
    EXPECT_EQ(dialogs[0].Cancel, "退出(&X)");
    ASSERT_EQ(dialogs[0].States.size(), 2);
    EXPECT_TRUE(dialogs[0].States[0].startsWith("第 1 次重试失败："))
        << dialogs[0].States[0].toStdString();
    EXPECT_TRUE(dialogs[0].States[1].startsWith("第 2 次重试失败："));
    // The dialog said it all; nothing more, no window, no login.
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    EXPECT_FALSE(inspected);
    EXPECT_TRUE(others.isEmpty());
}

TEST_F(StartOnServer, ServerBackAtARetryOpensTheProgram) {
    ServerScratch scratch;
    // Needs both a working socket relay and a scratch database on the test server.
    if (!link.Usable() || scratch.Url().isEmpty())
        GTEST_SKIP() << "needs the test server on a local socket";
    qputenv("SMSCLIENT_DB_URL", link.Through(scratch.Url()).toUtf8());
    // The first press fails, the second connects, and the third answer is never used.
    answers = {false, true, true};
    EXPECT_EQ(RunProgram(prompter, options), 0);
    ASSERT_EQ(dialogs.size(), 1u);
    ASSERT_EQ(dialogs[0].States.size(), 2);
    EXPECT_TRUE(dialogs[0].States[0].startsWith("第 1 次重试失败："));
    EXPECT_TRUE(dialogs[0].States[1].isEmpty());
    // The program went on to the login.
    EXPECT_EQ(others, QStringList("系统登录..."));
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
}

// --- while working -----------------------------------------------------------

class LostConnection : public ::testing::Test {
protected:
    void SetUp() override {
        if (!link.Usable() || scratch.Url().isEmpty())
            GTEST_SKIP() << "needs the test server on a local socket";
        link.Up();
        // The data module connects through the link, so a test can take the server away and bring
        // it back.
        dm = std::make_unique<TDataModule1>(TDataModuleOptions{
            home.Dir(), TestKey(), nullptr, {}, {}, link.Through(scratch.Url())});
        QString error;
        ASSERT_TRUE(dm->DataModuleCreate(&error)) << error.toStdString();
        // Messages go through the guarded prompter to inner. RunModal expects every dialog it
        // raises to be a connection dialog.
        guarded = std::make_unique<TConnectionPrompter>(inner, *dm);
        guarded->RunModal = [this](QDialog& d) {
            auto* dlg = qobject_cast<TDlgConnection*>(&d);
            EXPECT_NE(dlg, nullptr);
            if (!dlg)
                return int(QDialog::Rejected);
            dialogs.push_back(PressRetry(*dlg, link, linkUp, answers));
            return dlg->result();
        };
    }
    // An operation that reports its failure the way the screens do.
    void failedOperation() {
        QString error;
        // Only a failed save shows anything, as an error through the guarded prompter.
        if (!dm->SaveSystemParams({{"Probe", "after"}, {"Added", "x"}}, &error))
            MsgErr(*guarded, QStringLiteral("操作数据库出错>>") + error);
    }

    TempHome home;
    ServerScratch scratch;
    SocketLink link;
    bool linkUp = true;
    std::unique_ptr<TDataModule1> dm;
    ScriptedPrompter inner;
    std::unique_ptr<TConnectionPrompter> guarded;
    std::vector<bool> answers; // per press of 重试: whether the server is there
    std::vector<SeenDialog> dialogs;
};

TEST_F(LostConnection, FailedOperationOffersReconnectAndTheRepeatWorks) {
    dm->SetSystemParam("Probe", "before");
    // Breaks the live connection, so the next operation fails.
    CutConnection(dm->UniConnection1, scratch.Url());
    answers = {false, true};
    failedOperation();
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_TRUE(dialogs[0].Text.startsWith("与数据库服务器的连接已断开：操作数据库出错>>"))
        << dialogs[0].Text.toStdString();
    EXPECT_EQ(dialogs[0].Cancel, "取消(&C)");
    ASSERT_EQ(dialogs[0].States.size(), 2);
    EXPECT_TRUE(dialogs[0].States[0].startsWith("第 1 次重试失败："));
    // After reconnecting, the only message that reaches inner is the reconnected notice, not the
    // original error.
    EXPECT_EQ(inner.Texts(), QStringList(ReconnectedText()));
    EXPECT_FALSE(dm->ConnectionLost());
    // Nothing of the failed operation; its repeat goes through.
    EXPECT_EQ(dm->GetSystemParam("Probe", ""), "before");
    failedOperation();
    EXPECT_EQ(dm->GetSystemParam("Probe", ""), "after");
    // The repeat succeeds without raising another dialog.
    EXPECT_EQ(dialogs.size(), 1u);
}

TEST_F(LostConnection, CancelledRetryLeavesTheConnectionLost) {
    CutConnection(dm->UniConnection1, scratch.Url());
    // One failed press and then cancel, so the link is left down.
    answers = {false};
    failedOperation();
    ASSERT_EQ(dialogs.size(), 1u);
    // Cancelling shows nothing further, not even the original error.
    EXPECT_TRUE(inner.Shown.empty());
    EXPECT_TRUE(dm->ConnectionLost());
    // The next failure offers it again.
    answers = {true};
    failedOperation();
    EXPECT_EQ(dialogs.size(), 2u);
    EXPECT_FALSE(dm->ConnectionLost());
}

// With the connection there, every message goes on as it was.
TEST_F(LostConnection, MessagesPassThroughWhileConnected) {
    // Each kind must reach inner unchanged and in order.
    const PromptKind kinds[] = {PromptKind::Err, PromptKind::Warn, PromptKind::Info};
    for (PromptKind k : kinds)
        guarded->Message(k, PromptCaption(k), "text");
    ASSERT_EQ(inner.Shown.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(inner.Shown[i].Kind, kinds[i]);
    // A confirmation is answered by inner and its answer is passed back through the guard.
    inner.ConfAnswers = {true};
    EXPECT_TRUE(MsgConf(*guarded, "sure?"));
    EXPECT_TRUE(dialogs.empty());
}
