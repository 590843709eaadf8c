#include "GuiFixture.h"
#include "core/Common.h"
#include "gateway/ui/uDialogLogin.h"
#include "gateway/ui/uDialogModifyPassword.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QGroupBox>
#include <QStyle>
#include <QTest>
#include <QToolButton>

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
    void addAccount(const QString& name, const QString& pswd, const char* save, const char* time) {
        db::Statement q(dm->UniConnection1,
                        "insert into SysUserInfo "
                        "(UserName,UserPass,SavePass,LoginTime) values(?,?,?,?)");
        q.bind(1, name).bind(2, EncodePassword(pswd)).bind(3, QString(save)).bind(4, QString(time));
        ASSERT_TRUE(q.exec());
    }
};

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
    EXPECT_TRUE(sim.Log().isEmpty());
}

TEST_F(LoginDialogTest, WrongPasswordShowsTheGatewayMessageAndStaysOpen) {
    TDlgLogin dlg(*dm, prompter);
    EXPECT_FALSE(login(dlg, "demo", "bad"));
    EXPECT_EQ(prompter.Texts(), QStringList("未知错误(errno: 102)"));
    EXPECT_EQ(dm->UserId, 0);
    EXPECT_EQ(column("select count(*) from SysUserInfo"), QStringList("0"));
}

// One press of Enter logs in from every field; the editable account box must
// not keep the first press for itself.
TEST_F(LoginDialogTest, EnterLogsInFromEveryField) {
    QWidget* (*fields[])(TDlgLogin&) = {
        [](TDlgLogin& d) -> QWidget* { return d.cmbAccount->lineEdit(); },
        [](TDlgLogin& d) -> QWidget* { return d.edtPswd; },
        [](TDlgLogin& d) -> QWidget* { return d.chkSavePass; },
        [](TDlgLogin& d) -> QWidget* { return d.edtServerIp; },
    };
    for (auto field : fields) {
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

    ASSERT_TRUE(login(dlg, "demo", "demo123"));
    EXPECT_EQ(dm->UserId, demoId);
    EXPECT_FALSE(dm->UserChanged);
    EXPECT_EQ(column("select SavePass from SysUserInfo where UserName='demo'"), QStringList("0"));
    EXPECT_EQ(column("select count(*) from CustomerTypeInfo"), QStringList("1"));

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
    ASSERT_EQ(dlg.cmbAccount->count(), 2);
    EXPECT_EQ(dlg.cmbAccount->currentText(), "A");
    EXPECT_EQ(dlg.edtPswd->text(), "pwA");
    EXPECT_TRUE(dlg.chkSavePass->isChecked());

    dlg.cmbAccount->setCurrentIndex(1);
    EXPECT_EQ(dlg.edtPswd->text(), "");
    EXPECT_FALSE(dlg.chkSavePass->isChecked());

    dlg.cmbAccount->setCurrentIndex(0);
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
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    TDlgLogin dlg(*dm, prompter);
    EXPECT_FALSE(dlg.chkRunOnWindowStart->isChecked());
    dlg.chkRunOnWindowStart->click();
    EXPECT_EQ(dm->GetSystemParamStr("RunOnWindowStart", {}), "1");
    EXPECT_TRUE(IsRunOnWindowStart());
    TDlgLogin again(*dm, prompter);
    EXPECT_TRUE(again.chkRunOnWindowStart->isChecked());
    again.chkRunOnWindowStart->click();
    EXPECT_EQ(dm->GetSystemParamStr("RunOnWindowStart", {}), "0");
    EXPECT_FALSE(IsRunOnWindowStart());
    qunsetenv("XDG_CONFIG_HOME");
}

TEST_F(LoginDialogTest, PasswordChange) {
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
    dlg.edtNPswd->setText(" new ");
    dlg.edtCPswd->setText(" new ");
    dlg.suiButton1->click();
    EXPECT_EQ(prompter.Texts(), QStringList("密码修改成功！"));
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(TSmsInterface::QueryBalance(), ""); // the new password is in force
}

} // namespace
