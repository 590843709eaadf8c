/*
 * Runs the whole start-up through RunProgram with a ScriptedPrompter that records every message,
 * and TStartupOptions that skip the message loop and answer modal dialogs from the test. Each test
 * then checks the exit code, what was shown, which files appeared in a TempHome, and whether the
 * single-instance lock was given back. The StartupKey fixture controls every source of the
 * database key: the two key variables, the settings file and the autostart folder. It uses
 * makeDatabase and markerUnder to tell which key a database file is encrypted under. The last
 * tests build the about dialog, the update form and the main window directly and read their fixed
 * texts.
 */
#include "app/uStartup.h"
#include "app/ui/main.h"
#include "core/Common.h"
#include "core/uAppEnv.h"
#include "core/uSingleInstance.h"
#include "core/ui/uDialogAbout.h"
#include "core/ui/uFormUpdate.h"
#include "support/TestSupport.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// A lock already held under the same name acts as a running copy. RunProgram must still return 0,
// show exactly one information prompt, create no database, and leave the other holder's lock in
// place.
TEST(Startup, SecondCopyShowsMessageAndTouchesNothing) {
    TempHome home;
    TSingleInstance running(appenv::LockDir(), "VelkMH_SMSCLIENT");
    ASSERT_EQ(running.Acquire(), TSingleInstance::Result::Acquired);
    ScriptedPrompter prompter;
    TStartupOptions options;
    // With RunMessageLoop off, RunProgram returns once start-up is done instead of blocking in the
    // event loop, so the test can read the results afterwards.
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
    // The title is cleared first so the check at the end of the test shows that RunProgram sets it
    // itself.
    appenv::SetAppTitle({});
    TStartupOptions options;
    options.RunMessageLoop = false;
    QStringList modals;
    // Every modal dialog is recorded by its title and rejected, which cancels the login without
    // any input.
    options.RunModal = [&](QDialog& d) {
        modals << d.windowTitle();
        return int(QDialog::Rejected);
    };
    bool inspected = false;
    // The flag is checked after the run, so the test also fails if RunProgram never hands the main
    // window to Inspect.
    options.Inspect = [&](TFormMain& main) {
        inspected = true;
        EXPECT_TRUE(main.TerminateRequested());
        EXPECT_FALSE(main.isVisible());
        EXPECT_EQ(main.windowTitle(), "沐禾企信通");
    };
    EXPECT_EQ(RunProgram(prompter, options), 0);
    EXPECT_TRUE(inspected);
    // The login dialog is the only modal run, and nothing is prompted, so a cancelled login is a
    // quiet exit with code 0.
    EXPECT_EQ(modals, QStringList("系统登录..."));
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    EXPECT_EQ(appenv::AppTitle(), "沐禾企信通");
    // The database and the backup folder exist even though login was cancelled, so both are made
    // before the login dialog.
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
    // A folder at the database path makes the open fail. The program returns 1 with one error
    // naming the file, and leaves no .old copy beside it.
    EXPECT_EQ(RunProgram(prompter, options), 1);
    ASSERT_EQ(prompter.Shown.size(), 1u);
    EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Err);
    EXPECT_TRUE(prompter.Shown[0].Text.contains("corvane.db"));
    EXPECT_FALSE(QFileInfo::exists(home.File("corvane.db.old")));
}

// --- the database key at start -------------------------------------------------

class StartupKey : public ::testing::Test {
protected:
    // Both key variables are cleared and the config home is sent to a temporary folder, so no
    // outside key or autostart entry reaches the run. Every modal is rejected and the settings
    // file lives in the temporary home.
    void SetUp() override {
        for (const char* n : {"SMSCLIENT_DB_KEY", "SMSCLIENT_DB_KEY_FILE"})
            qunsetenv(n);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        options.RunMessageLoop = false;
        options.RunModal = [](QDialog&) { return int(QDialog::Rejected); };
        options.SettingsFile = home.File("smsclient.ini");
    }
    // A database under key holding a marker.
    void makeDatabase(const QByteArray& key) {
        // The data module is created on the temporary home under the given key and stores the
        // marker. markerUnder later reopens the raw file with a key and returns "kept" only if
        // that key is the right one.
        TDataModule1 dm({home.Dir(), key, nullptr});
        ASSERT_TRUE(dm.DataModuleCreate(nullptr));
        dm.SetSystemParam("Marker", "kept");
    }
    QString markerUnder(const QByteArray& key) {
        db::Database d;
        if (!d.open(home.File("corvane.db"), key))
            return "cannot open";
        return column(d, "select ParamValue from SystemParams where ParamName='Marker'").join("");
    }

    // The guard is declared before the members that SetUp changes, and it covers the three
    // variables touched by SetUp and the tests.
    EnvGuard env{"SMSCLIENT_DB_KEY", "SMSCLIENT_DB_KEY_FILE", "XDG_CONFIG_HOME"};
    QTemporaryDir config;
    TempHome home;
    ScriptedPrompter prompter;
    TStartupOptions options;
};

// The fixture is reused for each of the three settings texts, so Shown is cleared every round.
// Each text must end the start with code 1 and one error naming both the [Database] section and
// the settings file in native separators, before any database is made.
TEST_F(StartupKey, UnusableKeyInTheSettingsFileStopsTheStart) {
    for (const char* text :
         {"[Database]\nKey=\n", "[Database]\nKey=\"\"\n", "[Database]\nKey=\xff\xff\x80\n"}) {
        SCOPED_TRACE(text);
        prompter.Shown.clear();
        ASSERT_TRUE(writeFile(options.SettingsFile, text));
        EXPECT_EQ(RunProgram(prompter, options), 1);
        ASSERT_EQ(prompter.Shown.size(), 1u);
        EXPECT_EQ(prompter.Shown[0].Kind, PromptKind::Err);
        EXPECT_TRUE(prompter.Shown[0].Text.contains("[Database]"))
            << prompter.Shown[0].Text.toStdString();
        EXPECT_TRUE(
            prompter.Shown[0].Text.contains(QDir::toNativeSeparators(options.SettingsFile)));
        EXPECT_FALSE(QFileInfo::exists(home.File("corvane.db")));
    }
}

TEST_F(StartupKey, KeyWithACommaOpensTheBookMadeWhenItWasMisread) {
    // Earlier starts read "ab,cd" as a list and used the built-in key.
    makeDatabase(TestKey());
    // The file is made under TestKey(), but after the run the marker reads under the whole text
    // "ab,cd" and a .old file exists. So the start opened the old file and left a copy of it.
    ASSERT_TRUE(writeFile(options.SettingsFile, "[Database]\nKey=ab,cd\n"));
    EXPECT_EQ(RunProgram(prompter, options), 0);
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    EXPECT_EQ(markerUnder("ab,cd"), "kept");
    EXPECT_TRUE(QFileInfo::exists(home.File("corvane.db.old")));
}

// The key from the environment is removed from the process once read. A database already under
// that key opens directly, with no .old copy.
TEST_F(StartupKey, KeyFromTheEnvironmentIsUsedThenRemoved) {
    makeDatabase("env key");
    qputenv("SMSCLIENT_DB_KEY", "env key");
    EXPECT_EQ(RunProgram(prompter, options), 0);
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Texts().join('\n').toStdString();
    EXPECT_FALSE(qEnvironmentVariableIsSet("SMSCLIENT_DB_KEY"));
    EXPECT_FALSE(QFileInfo::exists(home.File("corvane.db.old")));
    EXPECT_EQ(markerUnder("env key"), "kept");
}

// An existing autostart entry is rewritten to carry SMSCLIENT_DB_KEY_FILE, pointing at the key
// file, and the absolute SMSCLIENT_HOME. The key text goes only into the key file, never into the
// entry.
TEST_F(StartupKey, ExistingAutostartEntryIsBroughtToTheKeyOfThisStart) {
    makeDatabase("env key");
    ASSERT_TRUE(QDir().mkpath(config.path() + "/autostart"));
    ASSERT_TRUE(writeFile(RunOnWindowStartEntryPath(),
                          "[Desktop Entry]\nType=Application\nExec=\"/old/smsclient\"\n"));
    qputenv("SMSCLIENT_DB_KEY", "env key");
    EXPECT_EQ(RunProgram(prompter, options), 0);
    const QByteArray entry = readFile(RunOnWindowStartEntryPath());
    EXPECT_TRUE(entry.contains("SMSCLIENT_DB_KEY_FILE=" +
                               QFile::encodeName(appenv::AutostartKeyFilePath())))
        << entry.toStdString();
    EXPECT_TRUE(
        entry.contains("SMSCLIENT_HOME=" + QFile::encodeName(QDir(home.Dir()).absolutePath())))
        << entry.toStdString();
    EXPECT_FALSE(entry.contains("env key"));
    EXPECT_EQ(readFile(appenv::AutostartKeyFilePath()), "env key");
}

// The variables a started program received, read from what it wrote.
QMap<QString, QString> environmentOf(const QString& dumpFile) {
    // Each line is split at its first '=', so "A=b=c" gives A → "b=c". Lines without '=' (index
    // -1) or starting with it (index 0) are skipped.
    QMap<QString, QString> vars;
    for (const QString& line : QString::fromUtf8(readFile(dumpFile)).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            vars.insert(line.left(eq), line.mid(eq + 1));
    }
    return vars;
}

TEST_F(StartupKey, RestartHandsTheKeyOverExplicitly) {
    struct Case {
        const char* Name;
        const char* EnvKey;   // nullptr: none
        const char* IniText;  // the settings file
        const char* Expected; // the key the restarted copy is handed; nullptr: none
    };
    const Case cases[] = {
        {"key from the environment", "env, key;", "", "env, key;"},
        {"key from the settings file", nullptr, "[Database]\nKey=ini key\n", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(writeFile(options.SettingsFile, c.IniText));
        if (c.EnvKey)
            qputenv("SMSCLIENT_DB_KEY", c.EnvKey);
        // TakeDatabaseKey must clear SMSCLIENT_DB_KEY, which is why the second case, with no
        // EnvKey, runs without the first case's variable. LaunchRestartedCopy must hand an
        // environment key over itself, commas and semicolons intact. It passes none for a
        // settings-file key, and never a key file.
        const appenv::TDatabaseKey key = appenv::TakeDatabaseKey(options.SettingsFile);
        ASSERT_TRUE(key.Error.isEmpty());
        ASSERT_FALSE(qEnvironmentVariableIsSet("SMSCLIENT_DB_KEY"));

        // A stand-in for the program that writes down its environment.
        const QString program = home.File("copy.sh");
        const QString dumpFile = home.File("copy.env");
        QFile::remove(dumpFile);
        // The script writes to "$0.part" and then renames it, so the dump file appears only when
        // complete and the poll below never reads half a file.
        ASSERT_TRUE(writeFile(program, "#!/bin/sh\nenv > \"$0.part\" && mv \"$0.part\" \"" +
                                           QFile::encodeName(dumpFile) + "\"\n"));
        ASSERT_TRUE(
            QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        ASSERT_TRUE(LaunchRestartedCopy(program));
        QElapsedTimer wait;
        wait.start();
        // The poll checks every 20 ms for up to 10000 ms. If the copy never writes, environmentOf
        // returns an empty map and the assertion that follows fails.
        while (!QFileInfo::exists(dumpFile) && wait.elapsed() < 10000)
            QThread::msleep(20);
        const QMap<QString, QString> vars = environmentOf(dumpFile);
        ASSERT_FALSE(vars.isEmpty());
        EXPECT_EQ(vars.value("SMSCLIENT_HOME"), QDir(home.Dir()).absolutePath());
        EXPECT_FALSE(vars.contains("SMSCLIENT_DB_KEY_FILE"));
        if (c.Expected)
            EXPECT_EQ(vars.value("SMSCLIENT_DB_KEY"), QString::fromUtf8(c.Expected));
        else
            EXPECT_FALSE(vars.contains("SMSCLIENT_DB_KEY"));
    }
}

// Three cases: no AppVersion shows the compiled version, a stored one is shown as is, and a stored
// empty value is shown empty instead of falling back.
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

// GetFileVersionText yields the compiled four-part version only for the running test binary. It
// yields empty text for a missing file and for an existing file that is not the program.
TEST(AboutDialog, FileVersionIsKnownOnlyForTheProgramItself) {
    EXPECT_EQ(TDataModule1::GetFileVersionText(QCoreApplication::applicationFilePath()),
              appenv::CompiledVersion());
    EXPECT_EQ(appenv::CompiledVersion().split('.').size(), 4);
    EXPECT_EQ(TDataModule1::GetFileVersionText("/no/such/file"), "");
    EXPECT_EQ(TDataModule1::GetFileVersionText("/etc/hostname"), "");
}

// The update form starts frameless with fixed labels. Show and Close toggle its visibility, and
// SetPrompt replaces the prompt text exactly.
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
    // ConfAnswers are used in call order, so the first MsgConf returns true and the second false.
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
    // Every message call is recorded with its caption in call order, both confirmations included.
    EXPECT_EQ(captions, QStringList({"警告", "提示", "错误", "确认", "确认"}));
    EXPECT_EQ(prompter.Texts(), QStringList({"w", "i", "e", "c1", "c2"}));
}

} // namespace
