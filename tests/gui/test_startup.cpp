#include "app/uStartup.h"
#include "core/uAppEnv.h"
#include "core/uSingleInstance.h"
#include "core/ui/uDialogAbout.h"
#include "core/ui/uFormUpdate.h"
#include "sending/ui/main.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

TEST(Startup, SecondCopyShowsMessageAndTouchesNothing) {
    TempHome home;
    TSingleInstance running(appenv::LockDir(), "VelkMH_SMSCLIENT");
    ASSERT_EQ(running.Acquire(), TSingleInstance::Result::Acquired);
    ScriptedPrompter prompter;
    TStartupOptions options;
    options.RunMessageLoop = false;
    EXPECT_EQ(RunProgram(prompter, options), 0);
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Info);
    EXPECT_EQ(prompter.Shown[0].Caption, "提示");
    EXPECT_EQ(prompter.Shown[0].Text, "系统已运行！");
    EXPECT_FALSE(QFileInfo::exists(home.File("corvane.db")));
    EXPECT_TRUE(running.IsHeld());
}

TEST(Startup, CancelledLoginEndsWithoutShowingTheWindow) {
    TempHome home;
    ScriptedPrompter prompter;
    appenv::SetAppTitle({});
    TStartupOptions options;
    options.RunMessageLoop = false;
    QStringList modals;
    options.RunModal = [&](QDialog& d) {
        modals << d.windowTitle();
        return int(QDialog::Rejected);
    };
    bool inspected = false;
    options.Inspect = [&](TFormMain& main) {
        inspected = true;
        EXPECT_TRUE(main.TerminateRequested());
        EXPECT_FALSE(main.isVisible());
        EXPECT_EQ(main.windowTitle(), "沐禾企信通");
    };
    EXPECT_EQ(RunProgram(prompter, options), 0);
    EXPECT_TRUE(inspected);
    EXPECT_EQ(modals, QStringList("系统登录..."));
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    EXPECT_EQ(appenv::AppTitle(), "沐禾企信通");
    EXPECT_TRUE(QFileInfo::exists(home.File("corvane.db")));
    EXPECT_TRUE(QFileInfo(home.File("dbbacks")).isDir());
    // The lock is released when the program ends.
    TSingleInstance next(appenv::LockDir(), "VelkMH_SMSCLIENT");
    EXPECT_EQ(next.Acquire(), TSingleInstance::Result::Acquired);
}

TEST(Startup, UnusableDatabaseEndsWithAMessage) {
    TempHome home;
    QDir().mkpath(home.File("corvane.db")); // a folder where the file should be
    ScriptedPrompter prompter;
    TStartupOptions options;
    options.RunMessageLoop = false;
    EXPECT_EQ(RunProgram(prompter, options), 1);
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Err);
    EXPECT_TRUE(prompter.Shown[0].Text.contains("corvane.db"));
    EXPECT_FALSE(QFileInfo::exists(home.File("corvane.db.old")));
}

TEST(AboutDialog, ShowsTheDataModuleValues) {
    struct Case {
        const char* name;
        const char* appVersion; // nullptr: key absent
        QString expected;
    } cases[] = {
        {"absent", nullptr, appenv::CompiledVersion()},
        {"set", "9.8.7.6", "9.8.7.6"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        {
            auto dm = OpenDataModule(home);
            ASSERT_TRUE(dm);
            dm->SetSystemParam("CompanyCopyRight", "© 示例公司");
            if (c.appVersion)
                dm->SetSystemParam("AppVersion", c.appVersion);
        }
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        TDlgAbout dlg(*dm);
        EXPECT_EQ(dlg.windowTitle(), "关于...");
        // The running executable is the test binary, which carries the compiled version.
        EXPECT_EQ(dlg.findChild<QLabel*>("lblVersion")->text(), c.expected);
        EXPECT_EQ(dlg.findChild<QLabel*>("lblPhone")->text(), "400-000-0000");
        EXPECT_TRUE(dlg.findChild<QLabel*>("lblWebSite")
                        ->text()
                        .contains("href=\"http://www.example.com\""));
        EXPECT_EQ(dlg.findChild<QLabel*>("lblCopyRight")->text(), "© 示例公司");
        EXPECT_EQ(dlg.findChild<QPushButton*>("btnOk")->text(), "确定(&O)");
    }
}

TEST(AboutDialog, FileVersionIsKnownOnlyForTheProgramItself) {
    EXPECT_EQ(TDataModule1::GetFileVersionText(QCoreApplication::applicationFilePath()),
              appenv::CompiledVersion());
    EXPECT_EQ(appenv::CompiledVersion().split('.').size(), 4);
    EXPECT_EQ(TDataModule1::GetFileVersionText("/no/such/file"), "");
    EXPECT_EQ(TDataModule1::GetFileVersionText("/etc/hostname"), "");
}

TEST(RebuildWindow, ShowsFixedTextsAndProgress) {
    TFormUpdate form;
    EXPECT_EQ(form.windowTitle(), "更新数据...");
    EXPECT_EQ(form.findChild<QLabel*>("Label1")->text(), "正在更新数据，请稍候...");
    EXPECT_EQ(form.findChild<QLabel*>("lblPrompt")->text(), "---");
    EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
    form.Show();
    EXPECT_TRUE(form.isVisible());
    form.SetPrompt("1/2(3/4)");
    EXPECT_EQ(form.lblPrompt->text(), "1/2(3/4)");
    form.Close();
    EXPECT_FALSE(form.isVisible());
}

TEST(MainWindow, MessageBoxesUseTheFixedCaptions) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    ScriptedPrompter prompter;
    prompter.ConfAnswers = {true, false};
    TFormMain main(*dm, prompter);
    main.MsgWarn("w");
    main.MsgInfo("i");
    main.MsgErr("e");
    EXPECT_TRUE(main.MsgConf("c1"));
    EXPECT_FALSE(main.MsgConf("c2"));
    QStringList captions;
    for (const auto& r : prompter.Shown)
        captions << r.Caption;
    EXPECT_EQ(captions, QStringList({"警告", "提示", "错误", "确认", "确认"}));
    EXPECT_EQ(prompter.Texts(), QStringList({"w", "i", "e", "c1", "c2"}));
}

} // namespace
