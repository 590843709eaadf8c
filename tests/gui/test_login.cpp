/*
 * Tests of the login dialog, the password-change dialog and the database panel behind "高级", all
 * built on GuiFixture's data module, scripted prompter and gateway simulator. LoginDialogTest adds
 * a helper that fills the dialog and presses the login button, and one that writes remembered
 * accounts straight into SysUserInfo. DatabasePanelTest builds on it, clears the database
 * environment variables and points the dialog at a settings file in the home. Results are checked
 * through the prompts collected by the prompter, the simulator's request log, queries on the book,
 * and the settings and password files on disk.
 */
#include "GuiFixture.h"
#include "core/Common.h"
#include "core/uAppEnv.h"
#include "core/uIniFile.h"
#include "gateway/ui/uDialogLogin.h"
#include "gateway/ui/uDialogModifyPassword.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStyle>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

namespace {

class LoginDialogTest : public GuiFixture {
protected:
    // Fills the dialog and presses "登录(&O)"; true when it closed with OK.
    bool login(TDlgLogin& dlg, const QString& account, const QString& pswd, bool save = false) {
        dlg.cmbAccount->setEditText(account);
        dlg.edtPswd->setText(pswd);
        dlg.chkSavePass->setChecked(save);
        dlg.setResult(QDialog::Rejected);
        dlg.suiButton1->click();
        return dlg.result() == QDialog::Accepted;
    }
    // The password is stored encoded, the same way the dialog expects to read it. In the tests
    // below, the account with the later LoginTime comes first in the box.
    void addAccount(const QString& name, const QString& pswd, const char* save, const char* time) {
        db::Statement q(dm->UniConnection1,
                        "insert into SysUserInfo "
                        "(UserName,UserPass,SavePass,LoginTime) values(?,?,?,?)");
        q.bind(1, name).bind(2, EncodePassword(pswd)).bind(3, QString(save)).bind(4, QString(time));
        ASSERT_TRUE(q.exec());
    }
};

// The checks run in a fixed order. A blank account is reported even when the server address is
// fine, whitespace-only input counts as blank, and the server address is checked last. Each case
// brings exactly one 警告 prompt.
TEST_F(LoginDialogTest, BlankInputsAreRefusedInOrder) {
    TDlgLogin dlg(*dm, prompter);
    EXPECT_EQ(dlg.windowTitle(), "系统登录...");
    EXPECT_EQ(dlg.edtServerIp->text(), sim.ServerIp());
    struct Case {
        const char* account;
        const char* pswd;
        const char* server;
        const char* message;
    } cases[] = {
        {"  ", "x", "h:1", "请输入帐号！"},
        {"demo", " \t", "h:1", "请输入密码！"},
        {"demo", "demo123", "   ", "请输入服务器地址！"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        prompter.Shown.clear();
        dlg.edtServerIp->setText(c.server);
        EXPECT_FALSE(login(dlg, c.account, c.pswd));
        ASSERT_EQ(prompter.Shown.size(), 1u);
        EXPECT_EQ(prompter.Shown[0].Caption, "警告");
        EXPECT_EQ(prompter.Shown[0].Text, c.message);
    }
    // An empty simulator log shows that no refused attempt reached the gateway.
    EXPECT_TRUE(sim.Log().isEmpty());
}

TEST_F(LoginDialogTest, WrongPasswordShowsTheGatewayMessageAndStaysOpen) {
    TDlgLogin dlg(*dm, prompter);
    EXPECT_FALSE(login(dlg, "demo", "bad"));
    // The gateway's message is shown as the dialog gets it. No user id is set, and no account row
    // is written.
    EXPECT_EQ(prompter.Texts(), QStringList("未知错误(errno: 102)"));
    EXPECT_EQ(dm->UserId, 0);
    EXPECT_EQ(column("select count(*) from SysUserInfo"), QStringList("0"));
}

// One press of Enter logs in from every field; the editable account box must
// not keep the first press for itself.
TEST_F(LoginDialogTest, EnterLogsInFromEveryField) {
    // Captureless lambdas convert to plain function pointers. Each one picks the widget that gets
    // focus in one pass of the loop.
    QWidget* (*fields[])(TDlgLogin&) = {
        [](TDlgLogin& d) -> QWidget* { return d.cmbAccount->lineEdit(); },
        [](TDlgLogin& d) -> QWidget* { return d.edtPswd; },
        [](TDlgLogin& d) -> QWidget* { return d.chkSavePass; },
        [](TDlgLogin& d) -> QWidget* { return d.edtServerIp; },
    };
    for (auto field : fields) {
        // A new dialog is made for each field because a successful Enter closes it. The advanced
        // panel is opened so that edtServerIp can take focus.
        TDlgLogin dlg(*dm, prompter);
        dlg.show();
        dlg.btnAdvanced->setChecked(true);
        dlg.cmbAccount->setEditText("demo");
        dlg.edtPswd->setText("demo123");
        QWidget* target = field(dlg);
        SCOPED_TRACE(target->objectName().toStdString());
        target->setFocus();
        dlg.setResult(QDialog::Rejected);
        QTest::keyClick(target, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
    }
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
}

TEST_F(LoginDialogTest, PasswordsShowStarsAndAdvancedAppearsOnce) {
    TDlgLogin dlg(*dm, prompter);
    EXPECT_EQ(dlg.edtPswd->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dlg.edtPswd->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr,
                                              dlg.edtPswd),
              '*');
    int shown = 0;
    // Both buttons and group boxes are counted, so a duplicate "高级" of either kind makes the count
    // 2.
    for (QWidget* w : dlg.findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->text() == "高级")
            ++shown;
        if (auto* g = qobject_cast<QGroupBox*>(w); g && g->title() == "高级")
            ++shown;
    }
    EXPECT_EQ(shown, 1);
}

TEST_F(LoginDialogTest, FirstAndRepeatedLogins) {
    TDlgLogin dlg(*dm, prompter);
    // The first login of an account creates its row with SavePass 1 and the password stored so
    // that it decodes back. It also creates 33 field definitions and one customer type, whose
    // three columns joined give the expected string, and it loads two products.
    ASSERT_TRUE(login(dlg, "demo", "demo123", true));
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    const int demoId = dm->UserId;
    EXPECT_GT(demoId, 0);
    EXPECT_TRUE(dm->UserChanged);
    EXPECT_EQ(dm->UserName, "demo");
    EXPECT_EQ(column("select SavePass from SysUserInfo where UserName='demo'"), QStringList("1"));
    EXPECT_EQ(DecodePassword(column("select UserPass from SysUserInfo").value(0)), "demo123");
    EXPECT_EQ(
        column(QStringLiteral("select count(*) from FieldDefines where UserId=%1").arg(demoId)),
        QStringList("33"));
    EXPECT_EQ(column(QStringLiteral("select Title||LeftNode||RightNode from CustomerTypeInfo "
                                    "where UserId=%1")
                         .arg(demoId)),
              QStringList("客户12"));
    EXPECT_EQ(TSmsInterface::Products().size(), 2u);

    // The same account again keeps its id and leaves UserChanged false. It adds no second customer
    // type, and without the box checked SavePass drops to 0.
    ASSERT_TRUE(login(dlg, "demo", "demo123"));
    EXPECT_EQ(dm->UserId, demoId);
    EXPECT_FALSE(dm->UserChanged);
    EXPECT_EQ(column("select SavePass from SysUserInfo where UserName='demo'"), QStringList("0"));
    EXPECT_EQ(column("select count(*) from CustomerTypeInfo"), QStringList("1"));

    // A second account gets its own 33 field definitions, so the table grows to 66 rows.
    ASSERT_TRUE(login(dlg, "other", "pw2"));
    EXPECT_NE(dm->UserId, demoId);
    EXPECT_TRUE(dm->UserChanged);
    EXPECT_EQ(dm->UserName, "other");
    EXPECT_EQ(column("select count(*) from FieldDefines"), QStringList("66"));
}

TEST_F(LoginDialogTest, RememberedPasswordsFillTheBox) {
    addAccount("A", "pwA", "1", "2026-12-01 10:00:00");
    addAccount("B", "pwB", "0", "2026-11-01 10:00:00");
    TDlgLogin dlg(*dm, prompter);
    // Only A has a saved password, and it comes first. Choosing B clears both the password and the
    // checkbox.
    ASSERT_EQ(dlg.cmbAccount->count(), 2);
    EXPECT_EQ(dlg.cmbAccount->currentText(), "A");
    EXPECT_EQ(dlg.edtPswd->text(), "pwA");
    EXPECT_TRUE(dlg.chkSavePass->isChecked());

    dlg.cmbAccount->setCurrentIndex(1);
    EXPECT_EQ(dlg.edtPswd->text(), "");
    EXPECT_FALSE(dlg.chkSavePass->isChecked());

    dlg.cmbAccount->setCurrentIndex(0);
    // Typing a name fills the password only when the name matches a remembered account with a
    // saved password, ignoring letter case.
    dlg.cmbAccount->setEditText("nobody");
    EXPECT_EQ(dlg.edtPswd->text(), "");
    dlg.cmbAccount->setEditText("a"); // letter case is ignored
    EXPECT_EQ(dlg.edtPswd->text(), "pwA");
}

TEST_F(LoginDialogTest, ForgettingAnAccountKeepsTheOthersPasswords) {
    addAccount("A", "pwA", "1", "2026-12-03 10:00:00");
    addAccount("B", "pwB", "1", "2026-12-02 10:00:00");
    addAccount("C", "pwC", "1", "2026-12-01 10:00:00");
    TDlgLogin dlg(*dm, prompter);
    dlg.cmbAccount->setCurrentIndex(1);
    ASSERT_EQ(dlg.cmbAccount->currentText(), "B");
    // Forgetting B deletes its row and clears both fields. C, which moves to index 1, still fills
    // pwC.
    dlg.Image1->click();
    EXPECT_EQ(dlg.cmbAccount->currentText(), "");
    EXPECT_EQ(dlg.edtPswd->text(), "");
    EXPECT_EQ(column("select UserName from SysUserInfo order by ID"), QStringList({"A", "C"}));
    ASSERT_EQ(dlg.cmbAccount->count(), 2);
    dlg.cmbAccount->setCurrentIndex(1);
    EXPECT_EQ(dlg.cmbAccount->currentText(), "C");
    EXPECT_EQ(dlg.edtPswd->text(), "pwC");
}

TEST_F(LoginDialogTest, AutostartSwitchIsStoredAndApplied) {
    QTemporaryDir config;
    // XDG_CONFIG_HOME points at a temporary folder, so IsRunOnWindowStart and the switch work
    // there and not in the user's own config. There is no ASSERT in this test, so the unset at the
    // end is always reached.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    TDlgLogin dlg(*dm, prompter);
    EXPECT_FALSE(dlg.chkRunOnWindowStart->isChecked());
    dlg.chkRunOnWindowStart->click();
    EXPECT_EQ(dm->GetSystemParamStr("RunOnWindowStart", {}), "1");
    EXPECT_TRUE(IsRunOnWindowStart());
    // A second dialog reads the stored parameter, and a click there turns both the parameter and
    // the autostart off again.
    TDlgLogin again(*dm, prompter);
    EXPECT_TRUE(again.chkRunOnWindowStart->isChecked());
    again.chkRunOnWindowStart->click();
    EXPECT_EQ(dm->GetSystemParamStr("RunOnWindowStart", {}), "0");
    EXPECT_FALSE(IsRunOnWindowStart());
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(LoginDialogTest, PasswordChange) {
    // The password-change dialog works on the session TSmsInterface.Login opens, so it is logged
    // in first. The log size is kept so the refused cases can be checked for requests.
    ASSERT_EQ(TSmsInterface::Login("demo", "demo123", sim.BaseUrl()), "");
    const int before = sim.Log().size();
    TDlgModifyPassword dlg(prompter);
    EXPECT_EQ(dlg.windowTitle(), "修改密码...");
    struct Case {
        const char* old;
        const char* fresh;
        const char* confirm;
        const char* message;
    } refused[] = {
        {"", "n", "n", "请输入旧密码！"},
        {"demo123", "", "", "请输入新密码！"},
        {"demo123", "n1", "n2", "确认密码不符！"},
    };
    // Old password, new password and confirmation are checked in that order. The third case shows
    // that a mismatch is caught before anything is sent.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.message);
        prompter.Shown.clear();
        dlg.edtPswd->setText(c.old);
        dlg.edtNPswd->setText(c.fresh);
        dlg.edtCPswd->setText(c.confirm);
        dlg.suiButton1->click();
        EXPECT_EQ(prompter.Texts(), QStringList(c.message));
        EXPECT_NE(dlg.result(), QDialog::Accepted);
    }
    EXPECT_EQ(sim.Log().size(), before); // nothing was sent

    prompter.Shown.clear();
    dlg.edtPswd->setText("demo123");
    // The new password has spaces around it and is still accepted. QueryBalance then runs on the
    // same session after the change.
    dlg.edtNPswd->setText(" new ");
    dlg.edtCPswd->setText(" new ");
    dlg.suiButton1->click();
    EXPECT_EQ(prompter.Texts(), QStringList("密码修改成功！"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(TSmsInterface::QueryBalance(), ""); // the new password is in force
}

// --- the book's place in the "高级" panel ----------------------------------------

class DatabasePanelTest : public LoginDialogTest {
protected:
    // The base SetUp runs first, then the database variables are cleared, so the panel shows only
    // what the settings file holds. The env member guards the same two variables.
    void SetUp() override {
        LoginDialogTest::SetUp();
        qunsetenv("SMSCLIENT_DB_URL");
        qunsetenv("SMSCLIENT_DB_PASSWORD_FILE");
    }
    QString settings() const { return home.File("smsclient.ini"); }
    QString passwordFile() const { return appenv::DatabasePasswordFilePath(settings()); }
    void fill(TDlgLogin& dlg, const appenv::TServerAddress& a, const QString& password) {
        dlg.rbServer->setChecked(true);
        dlg.edtDbHost->setText(a.Host);
        dlg.edtDbPort->setValue(a.Port);
        dlg.edtDbName->setText(a.Database);
        dlg.edtDbUser->setText(a.User);
        dlg.edtDbPassword->setText(password);
    }
    // Returns the permission bits, masked to 0777, or -1 when stat fails, for example because the
    // file is missing.
    static int mode(const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    }

    EnvGuard env{"SMSCLIENT_DB_URL", "SMSCLIENT_DB_PASSWORD_FILE"};
};

TEST_F(DatabasePanelTest, ServerChoiceIsTriedSavedAndUndone) {
    appenv::TServerAddress server;
    if (!appenv::ParseServerUrl(TestServerUrl(), &server))
        GTEST_SKIP() << "SMSCLIENT_TEST_PG_URL names no test server";
    const QByteArray secret = "pg-S3cret-word";
    // The settings file already holds a Key. Every save below must leave it untouched.
    ASSERT_TRUE(writeFile(settings(), "[Database]\nKey=k1\n"));
    TDlgLogin dlg(*dm, prompter);
    dlg.SetSettingsFile(settings());
    dlg.btnAdvanced->click();
    EXPECT_TRUE(dlg.lblDatabase->isVisibleTo(&dlg));
    EXPECT_EQ(dlg.lblDatabase->text(), "本地文件 " + dm->DatabasePath());
    EXPECT_TRUE(dlg.rbLocalFile->isChecked());
    EXPECT_FALSE(dlg.edtDbHost->isEnabled());
    EXPECT_FALSE(dlg.lblDatabaseNote->isVisibleTo(&dlg));

    fill(dlg, server, QString::fromUtf8(secret));
    EXPECT_TRUE(dlg.edtDbHost->isEnabled());
    // The save tries the server first and then writes the address to the settings file. The
    // password goes to a separate file with mode 0600 in a directory with mode 0700, and never
    // into the settings file.
    EXPECT_TRUE(dlg.btnDbSaveClick());
    EXPECT_EQ(prompter.Texts(), QStringList("数据库设置已保存，重新启动程序后生效。"));

    const appenv::TDatabaseChoice saved = appenv::ReadDatabaseChoice(settings());
    EXPECT_EQ(saved.Url, appenv::ServerUrl(server));
    EXPECT_EQ(saved.Password, secret);
    EXPECT_EQ(ini::ReadValue(settings(), "Database", "PasswordFile")->Text, passwordFile());
    EXPECT_EQ(ini::ReadValue(settings(), "Database", "Key")->Text, "k1");
    EXPECT_FALSE(readFile(settings()).contains(secret));
    EXPECT_EQ(readFile(passwordFile()), secret);
    EXPECT_EQ(mode(passwordFile()), 0600);
    EXPECT_EQ(mode(QFileInfo(passwordFile()).absolutePath()), 0700);
    // Never shown again.
    EXPECT_TRUE(dlg.edtDbPassword->text().isEmpty());
    EXPECT_EQ(dlg.edtDbPassword->placeholderText(), "已保存");
    // This start still uses the file.
    EXPECT_EQ(dlg.lblDatabase->text(), "本地文件 " + dm->DatabasePath());

    // A later opening shows the saved choice; an empty field keeps the
    // saved password.
    TDlgLogin again(*dm, prompter);
    again.SetSettingsFile(settings());
    EXPECT_TRUE(again.rbServer->isChecked());
    EXPECT_EQ(again.edtDbHost->text(), server.Host);
    EXPECT_EQ(again.edtDbPort->value(), server.Port);
    EXPECT_EQ(again.edtDbName->text(), server.Database);
    EXPECT_EQ(again.edtDbUser->text(), server.User);
    EXPECT_TRUE(again.edtDbPassword->text().isEmpty());
    EXPECT_EQ(again.edtDbPassword->placeholderText(), "已保存");
    // An empty password field on a later save keeps the password file as it was, instead of
    // clearing it.
    EXPECT_TRUE(again.btnDbSaveClick());
    EXPECT_EQ(readFile(passwordFile()), secret);

    prompter.Shown.clear();
    again.rbLocalFile->setChecked(true);
    // Going back to the local file removes the Url, the PasswordFile entry and the password file
    // itself, but keeps Key.
    EXPECT_TRUE(again.btnDbSaveClick());
    EXPECT_EQ(prompter.Texts(), QStringList("已改为使用本地数据库文件，重新启动程序后生效。"));
    EXPECT_TRUE(appenv::ReadDatabaseChoice(settings()).Url.isEmpty());
    EXPECT_FALSE(ini::ReadValue(settings(), "Database", "PasswordFile"));
    EXPECT_FALSE(QFileInfo::exists(passwordFile()));
    EXPECT_EQ(ini::ReadValue(settings(), "Database", "Key")->Text, "k1");
    EXPECT_TRUE(again.rbLocalFile->isChecked());
}

// A choice that cannot be used is refused before anything is written.
TEST_F(DatabasePanelTest, UnusableChoiceSavesNothing) {
    QTemporaryDir nowhere;
    const QByteArray before = "[Database]\nKey=k1\nUrl=postgresql://old@h/d\n";
    struct Case {
        const char* Name;
        appenv::TServerAddress Address;
        PromptKind Kind;
        const char* Prefix;
    } cases[] = {
        {"no host", {"", 5432, "d", "u"}, PromptKind::Warn, "请填写数据库服务器的地址"},
        {"no database", {"h", 5432, " ", "u"}, PromptKind::Warn, "请填写数据库服务器的地址"},
        {"no user", {"h", 5432, "d", ""}, PromptKind::Warn, "请填写数据库服务器的地址"},
        {"nobody listens",
         {nowhere.path() + "/none", 5432, "d", "u"},
         PromptKind::Err,
         "无法连接数据库服务器："},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(writeFile(settings(), before));
        prompter.Shown.clear();
        TDlgLogin dlg(*dm, prompter);
        dlg.SetSettingsFile(settings());
        fill(dlg, c.Address, "pg-S3cret-word");
        EXPECT_FALSE(dlg.btnDbSaveClick());
        ASSERT_EQ(prompter.Shown.size(), 1u);
        EXPECT_EQ(prompter.Shown[0].Kind, c.Kind);
        EXPECT_TRUE(prompter.Shown[0].Text.startsWith(c.Prefix))
            << prompter.Shown[0].Text.toStdString();
        // Whatever the case, the prompt never repeats the password. The settings file stays byte
        // for byte as it was, no password file appears, and the save button stays enabled so the
        // user can correct the fields.
        EXPECT_FALSE(prompter.Shown[0].Text.contains("pg-S3cret-word"));
        EXPECT_EQ(readFile(settings()), before);
        EXPECT_FALSE(QFileInfo::exists(passwordFile()));
        EXPECT_TRUE(dlg.btnDbSave->isEnabled());
    }
}

// The panel tells the server this start uses, and that the environment
// overrides what it saves.
TEST_F(DatabasePanelTest, ShowsTheServerInUse) {
    ServerScratch scratch;
    if (scratch.Url().isEmpty())
        GTEST_SKIP() << "SMSCLIENT_TEST_PG_URL names no test server";
    appenv::TServerAddress server;
    ASSERT_TRUE(appenv::ParseServerUrl(scratch.Url(), &server));
    // With SMSCLIENT_DB_URL set, the panel adds a note that the environment overrides what it
    // saves. The data module is opened on the scratch server so the label has a server to
    // describe.
    qputenv("SMSCLIENT_DB_URL", scratch.Url().toUtf8());
    TDataModule1 onServer({home.Dir(), TestKey(), nullptr, {}, {}, scratch.Url()});
    ASSERT_TRUE(onServer.DataModuleCreate(nullptr));
    TDlgLogin dlg(onServer, prompter);
    dlg.SetSettingsFile(settings());
    dlg.btnAdvanced->click();
    EXPECT_EQ(dlg.lblDatabase->text(), QString("数据库服务器 %1，端口 %2，数据库 %3，用户 %4")
                                           .arg(server.Host)
                                           .arg(server.Port)
                                           .arg(server.Database, server.User));
    EXPECT_TRUE(dlg.lblDatabaseNote->isVisibleTo(&dlg));
    EXPECT_TRUE(dlg.lblDatabaseNote->text().contains("SMSCLIENT_DB_URL"));
    // Nothing saved yet: the fields start from the server in use.
    EXPECT_TRUE(dlg.rbLocalFile->isChecked());
    EXPECT_EQ(dlg.edtDbHost->text(), server.Host);
    EXPECT_EQ(dlg.edtDbName->text(), server.Database);
}

} // namespace
