/*
 * Google Test cases that drive the main window (TFormMain) through a GuiFixture, which supplies a
 * temporary home folder, a simulated server changed by admin posts, a scripted prompter and an
 * open data module. Each test starts the window already logged in. It then replaces hooks on the
 * window (RunModal, OnRestart, TrayAvailable, OpenLink) with lambdas, so dialogs, restarts and
 * links are recorded instead of run. The checks cover status texts, the prompts shown, page
 * indexes, files in dbbacks and widget geometry. Answers for the prompter are queued before the
 * command that asks for them, and a plain test checks that the single-instance lock is released
 * during a restart.
 */
#include "GuiFixture.h"
#include "app/uStartup.h"
#include "app/ui/main.h"
#include "core/uAppEnv.h"
#include "core/uSingleInstance.h"
#include "gateway/ui/uDialogLogin.h"
#include "sending/ui/uFrameSendSms.h"
#include "widgets/SendProgressPanel.h"
#include "widgets/VelkImageButton.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSizeGrip>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QWidgetItem>

namespace {

class MainWindowTest : public GuiFixture {
protected:
    std::unique_ptr<TFormMain> start(const QString& account = "demo",
                                     const QString& pswd = "demo123") {
        return startMain(account, pswd);
    }
    // Only *.db files directly inside dbbacks are counted, and a missing folder gives an empty
    // list, which the tests read as no backup made.
    QStringList backups() const {
        return QDir(home.File("dbbacks")).entryList({"*.db"}, QDir::Files);
    }
};

// The three status panels show the user, today's count and each product's balance. Setting product
// 1002 to 12 on the simulated server must change only the marketing figure (800 to 12) after a
// refresh. A server fault injected on the balance operation must then show up as a failure prompt
// with errno 500.
TEST_F(MainWindowTest, AfterLoginTheStatusBarShowsUserAndProducts) {
    auto main = start();
    EXPECT_EQ(main->StatusPanel[0]->text(), "当前用户：demo");
    EXPECT_EQ(main->StatusPanel[1]->text(), "今日已发短信[0]条");
    EXPECT_EQ(main->StatusPanel[2]->text(), "行业短信，余量5000条；营销短信，余量800条");
    EXPECT_EQ(main->CurrentPage(), 0);
    EXPECT_TRUE(main->lblPrompt->font().bold());

    ASSERT_FALSE(
        sim.AdminPost("/admin/balance", R"({"account":"demo","product":"1002","balance":12})")
            .isNull());
    main->mnuQueryBalanceClick();
    EXPECT_EQ(prompter.Texts(), QStringList("更新余量完成！"));
    EXPECT_EQ(main->StatusPanel[2]->text(), "行业短信，余量5000条；营销短信，余量12条");

    // Shown is cleared so that Texts() holds only the prompts of the next command.
    prompter.Shown.clear();
    ASSERT_FALSE(sim.AdminPost("/admin/fault", R"({"op":"balance","action":"http500"})").isNull());
    main->mnuQueryBalanceClick();
    EXPECT_EQ(prompter.Texts(), QStringList("更新余量失败>>请求服务器失败(errno: 500)"));
}

TEST_F(MainWindowTest, LoginAsAnotherAccountReloadsTheWindow) {
    auto main = start();
    // The login dialog is answered with another account instead of running modally, and the window
    // must then rebuild its status panels for that account.
    main->RunModal = [this](QDialog& d) { return answerLogin(d, "other", "pw2"); };
    main->mnuLoginClick();
    EXPECT_TRUE(dm->UserChanged);
    EXPECT_EQ(main->StatusPanel[0]->text(), "当前用户：other");
    EXPECT_EQ(main->StatusPanel[2]->text(), "P，余量10条");
}

TEST_F(MainWindowTest, NavigationLinks) {
    auto main = start();
    // A link click switches the notebook to its page and bolds that link, and the previously bold
    // link loses its bold.
    main->lblCustomerClick();
    EXPECT_EQ(main->CurrentPage(), 2);
    EXPECT_TRUE(main->lblCustomer->font().bold());
    EXPECT_FALSE(main->lblPrompt->font().bold());
    main->nbClient->setCurrentIndex(4); // a click on the shown link must not switch back
    main->lblCustomerClick();
    EXPECT_EQ(main->CurrentPage(), 4);
    main->lblSmsRecordsClick();
    EXPECT_EQ(main->CurrentPage(), 3);
    EXPECT_EQ(main->nbClient->currentWidget()->objectName(), "SmsRecords");
}

// With BackupDatabaseExit set, closing asks for confirmation. A refusal keeps the window open and
// dbbacks empty, while an acceptance closes it and leaves exactly one backup.
TEST_F(MainWindowTest, ClosingAsksAndBacksUpOnlyWhenConfirmed) {
    auto main = start();
    dm->SetSystemParam("BackupDatabaseExit", "1");
    main->show();
    // The prompter takes its confirmation answers from ConfAnswers in order.
    prompter.ConfAnswers = {false};
    EXPECT_FALSE(main->close());
    EXPECT_TRUE(main->isVisible());
    EXPECT_EQ(prompter.Texts().last(), "确认要退出系统吗？");
    EXPECT_TRUE(backups().isEmpty());

    prompter.ConfAnswers = {true};
    EXPECT_TRUE(main->close());
    EXPECT_EQ(backups().size(), 1);
}

TEST_F(MainWindowTest, BackupAndRestoreCommands) {
    auto main = start();
    const QString target = home.File("mybackup");
    // The chosen name has no suffix, and the check below expects the backup to be written as
    // mybackup.db.
    prompter.FileAnswers = {target};
    main->mnuBackupDatabaseClick();
    EXPECT_EQ(prompter.Texts(), QStringList("备份完成！"));
    EXPECT_TRUE(QFileInfo::exists(target + ".db"));

    // A file that is not one of our databases is refused before anything changes.
    prompter.Shown.clear();
    QFile junk(home.File("junk.db"));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a database");
    junk.close();
    int restarts = 0;
    // Restarts are counted instead of relaunching the program.
    main->OnRestart = [&] { ++restarts; };
    prompter.FileAnswers = {home.File("junk.db")};
    main->mnuRestoreDatabaseClick();
    EXPECT_EQ(prompter.Texts(), QStringList("无法打开选择的数据库！"));

    // Declining the confirmation changes nothing either.
    prompter.Shown.clear();
    prompter.FileAnswers = {target + ".db"};
    prompter.ConfAnswers = {false};
    main->mnuRestoreDatabaseClick();
    EXPECT_EQ(prompter.Texts(), QStringList("确认要恢复到数据库<mybackup.db>？"));
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(dm->UniConnection1.isOpen());

    prompter.Shown.clear();
    // A parameter written after the backup marks the current database, so its absence after the
    // restore shows that the backup file replaced it.
    dm->SetSystemParam("AfterBackup", "x");
    prompter.FileAnswers = {target + ".db"};
    prompter.ConfAnswers = {true};
    main->mnuRestoreDatabaseClick();
    EXPECT_EQ(prompter.Texts(),
              QStringList({"确认要恢复到数据库<mybackup.db>？", "数据库已恢复，请重新登录系统！"}));
    EXPECT_EQ(restarts, 1);
    // The current database was backed up first, and the restored file lacks the later row.
    EXPECT_EQ(backups().size(), 1);
    // A fresh data module on the same home reads the restored file from disk, apart from the
    // window's own connection.
    TDataModule1 reopened({home.Dir(), TestKey(), nullptr});
    ASSERT_TRUE(reopened.DataModuleCreate(nullptr));
    EXPECT_EQ(reopened.GetSystemParamStr("AfterBackup", "absent"), "absent");
}

// Without its safety backup a restore must not go on: the working database
// stays as it is and the operator is told why.
TEST_F(MainWindowTest, RestoreStopsWhenTheSafetyBackupFails) {
    auto main = start();
    const QString target = home.File("good.db");
    // The file to restore is a real backup, so the restore gets past the open check and reaches
    // the safety-backup step.
    ASSERT_TRUE(dm->BackupDatabase(target));
    dm->SetSystemParam("AfterBackup", "kept");
    // The backup folder cannot be written: a file stands where it should be.
    QDir(home.File("dbbacks")).removeRecursively();
    QFile blocker(home.File("dbbacks"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    int restarts = 0;
    main->OnRestart = [&] { ++restarts; };
    prompter.FileAnswers = {target};
    prompter.ConfAnswers = {true};
    main->mnuRestoreDatabaseClick();
    // Exactly two prompts are expected: the confirmation, then an error, with no restart and no
    // change to the open database.
    ASSERT_EQ(prompter.Shown.size(), 2u);
    EXPECT_EQ(prompter.Shown[1].Kind, PromptKind::Err);
    EXPECT_TRUE(prompter.Shown[1].Text.startsWith("备份当前数据库失败"));
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(dm->UniConnection1.isOpen());
    EXPECT_EQ(dm->GetSystemParamStr("AfterBackup", "absent"), "kept");
}

// MinTrayIcon is set once before the loop. Each pass starts a new window and overrides
// TrayAvailable, and minimising must hide the window and show the tray icon only when a tray is
// reported.
TEST_F(MainWindowTest, MinimisingHidesIntoTheTrayOnlyWhereOneExists) {
    dm->SetSystemParam("MinTrayIcon", "1");
    for (const bool tray : {false, true}) {
        SCOPED_TRACE(tray);
        auto main = start();
        main->TrayAvailable = [tray] { return tray; };
        main->show();
        main->setWindowState(Qt::WindowMinimized);
        // Lets the window handle the change of state before the checks run.
        QCoreApplication::processEvents();
        EXPECT_EQ(main->isHidden(), tray);
        EXPECT_EQ(main->MyCoolTrayIcon1->isVisible(), tray);
    }
}

// Every control shown in the window at least at its smallest size (a
// wrapping label tall enough for its lines) and inside the window.
void expectNothingCut(QWidget* window, const char* where) {
    SCOPED_TRACE(where);
    const QRect inside = window->rect();
    const QList<QWidget*> all = window->findChildren<QWidget*>();
    for (QWidget* w : all) {
        // Skips hidden widgets, Qt's internal widgets (names starting with qt_) and separate
        // top-level windows.
        if (!w->isVisible() || w->objectName().startsWith("qt_") || w->isWindow())
            continue;
        // The parts of a scrolling view (headers, contents) are its own business.
        bool scrolled = false;
        for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
            scrolled = scrolled || qobject_cast<QAbstractScrollArea*>(p);
        if (scrolled)
            continue;
        const QString name =
            QString("%1 '%2' %3")
                .arg(w->metaObject()->className(), w->objectName(),
                     qobject_cast<QLabel*>(w) ? qobject_cast<QLabel*>(w)->text() : QString());
        // QWidgetItem gives the smallest size a layout would grant this widget.
        const QSize least = QWidgetItem(w).minimumSize();
        EXPECT_GE(w->width(), least.width()) << name.toStdString();
        EXPECT_GE(w->height(), least.height()) << name.toStdString();
        // A word-wrapped label must also be as tall as its text needs at its current width.
        if (auto* label = qobject_cast<QLabel*>(w); label && label->wordWrap()) {
            EXPECT_GE(w->height(), label->heightForWidth(w->width())) << name.toStdString();
        }
        // The widget's rectangle, mapped into window coordinates, must lie wholly inside the
        // window.
        const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
        EXPECT_TRUE(inside.contains(r)) << name.toStdString();
    }
}

// The window on a 1024x768 screen: opening the group panel beside either
// send tab takes room from the tabs, never from the screen, and cuts nothing,
// also with the larger fonts of a desktop.
TEST_F(MainWindowTest, SendPageFitsA1024Screen) {
    const QFont original = QApplication::font();
    // A value of 0 keeps the application's font, while 10 and 12 set that point size; the original
    // font is put back after the loop.
    for (int points : {0, 10, 12}) {
        SCOPED_TRACE(points);
        QFont font = original;
        if (points > 0)
            font.setPointSize(points);
        QApplication::setFont(font);
        auto main = start();
        main->resize(1024, 768);
        main->show();
        main->lblSendSmsClick();
        QCoreApplication::processEvents();
        auto* page = main->FrmSendSms;
        // A balance and counts as long as an account has them.
        ASSERT_FALSE(sim.AdminPost("/admin/balance",
                                   R"({"account":"demo","product":"1001","balance":123456789})")
                         .isNull());
        main->mnuQueryBalanceClick();
        EXPECT_EQ(page->lblProductRemainNormal->text(), "短信余量123456789条");
        // Fills the number list with 100000 entries.
        page->SetNumbers(QStringList(100000, "13800000001"));
        QCoreApplication::processEvents();
        // The number box shows eleven digits whole.
        QLineEdit* number = page->edtMobileNumberNormal;
        // The number box must have room for an eleven-digit sample plus 8 pixels.
        EXPECT_GE(number->contentsRect().width(),
                  number->fontMetrics().horizontalAdvance("13800138000") + 8);
        // The tab width is recorded so that opening the group panel must shrink the tabs while the
        // window stays 1024x768, and leaving must restore that width exactly.
        const int tabsBefore = page->pcSendSms->width();
        page->btnAddCustomerNormal->click();
        QCoreApplication::processEvents();
        EXPECT_EQ(main->size(), QSize(1024, 768));
        EXPECT_LT(page->pcSendSms->width(), tabsBefore);
        expectNothingCut(main.get(), "normal tab with the group panel");

        // On the variable tab the group panel appears once customer info is chosen as the source.
        page->pcSendSms->setCurrentIndex(1);
        page->optFromCustomerInfoVar->click();
        QCoreApplication::processEvents();
        ASSERT_TRUE(page->pnlCustomers->isVisible());
        EXPECT_EQ(main->size(), QSize(1024, 768));
        expectNothingCut(main.get(), "variable tab with the group panel");

        page->pcSendSms->setCurrentIndex(0);
        QCoreApplication::processEvents();
        EXPECT_FALSE(page->pnlCustomers->isVisible());
        EXPECT_EQ(page->pcSendSms->width(), tabsBefore);
        EXPECT_EQ(main->size(), QSize(1024, 768));
        // Destroys the window before the next pass, which builds its own window under a different
        // font.
        main.reset();
    }
    QApplication::setFont(original);
}

// No dialog has a strip along its bottom: no status bar or size grip, and
// below the closing row no more room than at its sides.
TEST_F(MainWindowTest, DialogsEndWithTheirClosingRow) {
    auto main = start();
    // Takes only direct child dialogs, and requiring at least 12 keeps the loop from passing on an
    // empty search.
    const QList<QDialog*> dialogs = main->findChildren<QDialog*>(Qt::FindDirectChildrenOnly);
    ASSERT_GE(dialogs.size(), 12);
    for (QDialog* d : dialogs) {
        SCOPED_TRACE(d->objectName().toStdString());
        d->show();
        QCoreApplication::processEvents();
        EXPECT_TRUE(d->findChildren<QStatusBar*>().isEmpty());
        EXPECT_TRUE(d->findChildren<QSizeGrip*>().isEmpty());
        QRect content;
        // The union of the visible direct children is taken as the content area.
        for (QWidget* w : d->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->isVisible() && !w->isWindow())
                content |= w->geometry();
        // QRect::bottom() and right() are inclusive, hence the -1. For example, a dialog 300 high
        // whose content ends at y 287 leaves 12 pixels, which must equal the left margin.
        EXPECT_EQ(d->height() - content.bottom() - 1, content.left());
        EXPECT_EQ(d->width() - content.right() - 1, content.left());
        d->hide();
    }
}

TEST(Restart, LockIsFreeBeforeTheNewCopyStarts) {
    TempHome home;
    TSingleInstance guard(appenv::LockDir(), "VelkMH_SMSCLIENT");
    ASSERT_EQ(guard.Acquire(), TSingleInstance::Result::Acquired);
    QString launched;
    TSingleInstance::Result seenByNewCopy = TSingleInstance::Result::Unavailable;
    // The launcher receives the running executable's path. Inside it, a second lock with the same
    // directory and name must be acquired, so the guard has to be released before launching.
    EXPECT_TRUE(RestartAfterRestore(guard, [&](const QString& exe) {
        launched = exe;
        TSingleInstance next(appenv::LockDir(), "VelkMH_SMSCLIENT");
        seenByNewCopy = next.Acquire();
        return true;
    }));
    EXPECT_EQ(launched, QCoreApplication::applicationFilePath());
    EXPECT_EQ(seenByNewCopy, TSingleInstance::Result::Acquired);
}

TEST_F(MainWindowTest, ServiceButtonsTwoToARow) {
    // Each service entry is a name=number line, with lines separated by CRLF.
    dm->SetSystemParam("ServiceQQs", "小王=1001\r\n小李=1002\r\n小张=1003");
    // The list is read at start.
    dm.reset();
    dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    TSmsInterface::Attach(dm.get());
    auto main = start();
    main->show();
    const auto& buttons = main->ServiceButtons();
    ASSERT_EQ(buttons.size(), 3u);
    EXPECT_EQ(buttons[0]->Text(), "小王");
    EXPECT_EQ(buttons[2]->toolTip(), "1003");
    // Buttons are 77 wide with a 4-pixel gap, so the second column starts at 81. The third button
    // wraps to a new row one button height plus 4 pixels down.
    EXPECT_EQ(buttons[0]->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(buttons[1]->geometry().topLeft(), QPoint(81, 0));
    EXPECT_EQ(buttons[2]->geometry().topLeft(), QPoint(0, buttons[0]->height() + 4));
    EXPECT_EQ(buttons[0]->width(), 77);

    QString opened;
    main->OpenLink = [&](const QString& url) { opened = url; };
    // Index 1 is the second entry, so the link carries its number, 1002.
    main->ServiceQQClick(1);
    EXPECT_EQ(opened, "tencent://message/?uin=1002&Site=-&Menu=yes");
    // Showing the window again rebuilds the buttons instead of adding more.
    main->hide();
    main->show();
    EXPECT_EQ(main->ServiceButtons().size(), 3u);
}

TEST_F(MainWindowTest, MenusAndToolbarInOrder) {
    auto main = start();
    QStringList menus;
    for (QAction* a : main->menuBar()->actions())
        menus << a->text();
    EXPECT_EQ(menus, QStringList({"文件(&F)", "数据(&D)", "工具(&T)", "帮助(&H)"}));
    QStringList toolbar;
    // Only image buttons whose parent is Panel16 count as the toolbar, taken in findChildren
    // order.
    for (auto* b : main->findChildren<TVelkImageButton*>())
        if (b->parentWidget()->objectName() == "Panel16")
            toolbar << b->Text();
    EXPECT_EQ(toolbar, QStringList({"用户登录", "帐单查询", "更新余量", "短信用语", "系统设置",
                                    "退订名单", "退出"}));
    // The send-progress panel starts hidden, with its text and stop button already set.
    EXPECT_FALSE(main->pnlSendProgress->isVisible());
    EXPECT_EQ(main->pnlSendProgress->Text(), "正在发送，请稍候...");
    EXPECT_EQ(main->pnlSendProgress->btnStopSend->text(), "停止发送");
}

} // namespace
