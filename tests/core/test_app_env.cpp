/*
 * Tests the application-environment helpers by what they produce: the database key's sources and
 * their precedence, the autostart desktop entry carrying folder overrides and the key, the
 * single-instance lock folder, server addresses turned into libpq URIs and back, and the stored
 * database choice and password file. Tests change environment variables and the current folder,
 * with EnvGuard members naming the variables touched. TakeDatabaseKey clears the key variables but
 * keeps the key for CurrentDatabaseKey, and autostart tests call it before SetRunOnWindowStart.
 * Files are checked by rereading them, through libpq's parser, or by mode bits.
 */
#include "core/Common.h"
#include "core/uAppEnv.h"
#include "core/uIniFile.h"
#include "core/uSingleInstance.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <libpq-fe.h>

#include <map>
#include <string>

#include <sys/stat.h>

namespace {

// Both key variables are cleared before each key test, so the environment the tests run in cannot
// choose the key's source.
const char* const kKeyVariables[] = {"SMSCLIENT_DB_KEY", "SMSCLIENT_DB_KEY_FILE"};

class KeySetting : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* n : kKeyVariables)
            qunsetenv(n);
    }
    // Writes smsclient.ini in the test folder, replacing any earlier one, and returns its path.
    QString ini(const QByteArray& bytes) {
        const QString path = dir.path() + "/smsclient.ini";
        EXPECT_TRUE(writeFile(path, bytes));
        return path;
    }

    EnvGuard env{"SMSCLIENT_DB_KEY", "SMSCLIENT_DB_KEY_FILE"};
    QTemporaryDir dir;
};

// Each line sits in a section written "[DataBase]" with CRLF breaks, after a Key in another
// section and a commented Key. So section and key names match in any letter case, and only the
// Database section counts. Blanks around an unquoted value are dropped, and quotes wrapping the
// whole value are removed but keep what is inside. Quotes elsewhere stay, and comma, semicolon,
// '=' and '#' are part of the value.
TEST_F(KeySetting, SettingsFileKeyIsReadAsWritten) {
    struct Case {
        const char* Name;
        QByteArray Line; // the Key line of [Database]
        QByteArray Key;
    };
    const Case cases[] = {
        {"comma", "Key=ab,cd", "ab,cd"},
        {"semicolon", "Key=x;y", "x;y"},
        {"equals signs", "Key=a=b==", "a=b=="},
        {"blanks inside", "Key = my secret key ", "my secret key"},
        {"quoted keeps its blanks", "Key=\"  padded, key  \"", "  padded, key  "},
        {"inner quotes", "Key=it\"s 'q'", "it\"s 'q'"},
        {"backslash and hash", "Key=C:\\k#1", "C:\\k#1"},
        {"UTF-8", "Key=密钥ä€😀", "密钥ä€😀"},
        {"any letter case", "kEY=Case", "Case"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path =
            ini("[General]\nKey=not this one\n; Key=comment\n[DataBase]\r\n" + c.Line + "\r\n");
        const appenv::TDatabaseKey key = appenv::ReadDatabaseKey(path);
        EXPECT_TRUE(key.Error.isEmpty()) << key.Error.toStdString();
        EXPECT_EQ(key.From, appenv::TDatabaseKey::Source::SettingsFile);
        EXPECT_EQ(key.Key, c.Key);
        // ini::ReadValue must give the same text, so both readers agree on every case.
        EXPECT_EQ(ini::ReadValue(path, "Database", "Key")->Text.toUtf8(), c.Key);
    }
}

// FormerKey is empty when the other reading equals the key, and otherwise holds that reading: the
// built-in key for a comma value, the text before the semicolon for a semicolon value.
TEST_F(KeySetting, FormerReadingIsKeptWhereItDiffers) {
    struct Case {
        const char* Name;
        QByteArray Line;
        QByteArray Former; // empty: the same as the key
    };
    const Case cases[] = {
        {"a comma made a list: the default key", "Key=ab,cd", "Kw7#pXe2"},
        {"a semicolon cut it", "Key=x;y", "x"},
        {"read the same", "Key=plain", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const appenv::TDatabaseKey key = appenv::ReadDatabaseKey(ini("[Database]\n" + c.Line));
        EXPECT_EQ(key.FormerKey, c.Former);
    }
}

// An entry that is present but gives no key yields an empty Key and an error naming the section
// and the file's native path. It does not fall back to the built-in key the way an absent entry
// does.
TEST_F(KeySetting, PresentButUnusableKeyIsAnError) {
    struct Case {
        const char* Name;
        QByteArray Text;
        const char* Says;
    };
    const Case cases[] = {
        {"empty", "[Database]\nKey=\n", "是空的"},
        {"blanks", "[Database]\nKey=   \t\n", "是空的"},
        {"empty quotes", "[Database]\nKey=\"\"\n", "是空的"},
        {"neither UTF-8 nor GB18030", "[Database]\nKey=\xff\xff\x80\n", "无法读取"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QString path = ini(c.Text);
        const appenv::TDatabaseKey key = appenv::ReadDatabaseKey(path);
        EXPECT_TRUE(key.Key.isEmpty());
        EXPECT_TRUE(key.Error.contains(QString::fromUtf8(c.Says))) << key.Error.toStdString();
        EXPECT_TRUE(key.Error.contains("[Database]")) << key.Error.toStdString();
        EXPECT_TRUE(key.Error.contains(QDir::toNativeSeparators(path)));
    }
}

// No file, an empty file, or a Key only in another section all give the built-in key from source
// BuiltIn, with no error.
TEST_F(KeySetting, AbsentEntryGivesTheBuiltInKey) {
    for (const QByteArray& text : {QByteArray(), QByteArray("[Database]\nOther=1\n[X]\nKey=no")}) {
        const appenv::TDatabaseKey key = appenv::ReadDatabaseKey(ini(text));
        EXPECT_EQ(key.Key, "Kw7#pXe2");
        EXPECT_EQ(key.From, appenv::TDatabaseKey::Source::BuiltIn);
        EXPECT_TRUE(key.Error.isEmpty());
    }
    EXPECT_EQ(appenv::ReadDatabaseKey(dir.path() + "/missing.ini").Key, "Kw7#pXe2");
}

// SMSCLIENT_DB_KEY beats SMSCLIENT_DB_KEY_FILE, which beats the settings file. The key file's
// content is taken as written apart from one trailing line break, so its comma and semicolon stay.
TEST_F(KeySetting, EnvironmentThenKeyFileThenSettingsFile) {
    const QString settings = ini("[Database]\nKey=from-ini\n");
    const QString keyFile = dir.path() + "/key";
    ASSERT_TRUE(writeFile(keyFile, "from,file;\n"));

    qputenv("SMSCLIENT_DB_KEY_FILE", QFile::encodeName(keyFile));
    appenv::TDatabaseKey key = appenv::ReadDatabaseKey(settings);
    EXPECT_EQ(key.Key, "from,file;"); // one line break at the end is not part of it
    EXPECT_EQ(key.From, appenv::TDatabaseKey::Source::KeyFile);

    qputenv("SMSCLIENT_DB_KEY", "from env");
    key = appenv::ReadDatabaseKey(settings);
    EXPECT_EQ(key.Key, "from env");
    EXPECT_EQ(key.From, appenv::TDatabaseKey::Source::Environment);

    // Taking it at start leaves nothing for programs started later.
    key = appenv::TakeDatabaseKey(settings);
    EXPECT_EQ(key.Key, "from env");
    EXPECT_FALSE(qEnvironmentVariableIsSet("SMSCLIENT_DB_KEY"));
    EXPECT_FALSE(qEnvironmentVariableIsSet("SMSCLIENT_DB_KEY_FILE"));
    EXPECT_EQ(appenv::CurrentDatabaseKey().Key, "from env");
    EXPECT_TRUE(appenv::KeyCameFromEnvironment(appenv::CurrentDatabaseKey()));

    // Once taken, the variables are gone, so a plain read falls back to the settings file while
    // CurrentDatabaseKey still gives the taken key.
    key = appenv::ReadDatabaseKey(settings);
    EXPECT_EQ(key.Key, "from-ini");
    EXPECT_FALSE(appenv::KeyCameFromEnvironment(key));
}

// A set variable that gives no key is an error naming that variable, and the settings file's key
// is not used instead.
TEST_F(KeySetting, UnusableKeyFileOrEnvironmentKeyIsAnError) {
    const QString settings = ini("[Database]\nKey=from-ini\n");
    const QString empty = dir.path() + "/empty";
    // Holds only a line break, which is stripped, so the file counts as empty.
    ASSERT_TRUE(writeFile(empty, "\r\n"));
    struct Case {
        const char* Name;
        const char* Variable;
        QByteArray Value;
    };
    const Case cases[] = {
        {"missing key file", "SMSCLIENT_DB_KEY_FILE", QFile::encodeName(dir.path() + "/none")},
        {"empty key file", "SMSCLIENT_DB_KEY_FILE", QFile::encodeName(empty)},
        {"environment key not UTF-8", "SMSCLIENT_DB_KEY", "k\xff\xfe"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both variables are cleared for each case, so only the case's own variable decides.
        for (const char* n : kKeyVariables)
            qunsetenv(n);
        qputenv(c.Variable, c.Value);
        const appenv::TDatabaseKey key = appenv::ReadDatabaseKey(settings);
        EXPECT_FALSE(key.Error.isEmpty());
        EXPECT_TRUE(key.Key.isEmpty());
        EXPECT_TRUE(key.Error.contains(c.Variable)) << key.Error.toStdString();
    }
}

// --- autostart ---------------------------------------------------------------

// The arguments of a desktop entry's Exec value, read by the entry format's
// rules: "\\" in the value is one backslash, "%%" one percent sign; inside
// double quotes a backslash takes the next character literally.
QStringList execArguments(const QString& entry) {
    // If several Exec= lines are present, the last one wins.
    QString exec;
    for (const QString& line : entry.split('\n'))
        if (line.startsWith("Exec="))
            exec = line.mid(5);
    QString value;
    // This first pass undoes only the entry format's doubling of backslashes. A quoted "C:\\\\k"
    // in the file becomes "C:\\k" here, and the quote pass below turns it into the argument C:\k.
    for (int i = 0; i < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 1 < exec.size() && exec[i + 1] == '\\')
            ++i;
        value += exec[i];
    }
    value.replace("%%", "%");
    QStringList args;
    QString current;
    bool quoted = false;
    // any marks that an argument was started, so "" gives an empty argument while runs of blanks
    // give none: a  "" b splits into a, an empty string and b.
    bool any = false;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        // A backslash takes the next character literally only inside quotes; outside them it is
        // kept as written.
        if (quoted && c == '\\' && i + 1 < value.size()) {
            current += value[++i];
        } else if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (c == ' ' && !quoted) {
            if (any)
                args << current;
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (any)
        args << current;
    return args;
}

class Autostart : public KeySetting {
protected:
    // Builds on KeySetting's cleared key variables. XDG_CONFIG_HOME points at a temporary folder
    // so the entry and key file land there, and both folder overrides are cleared so an entry
    // carries them only when a test sets them.
    void SetUp() override {
        KeySetting::SetUp();
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
        qunsetenv("SMSCLIENT_HOME");
        qunsetenv("SMSCLIENT_LOCK_DIR");
    }
    QString entry() { return QString::fromUtf8(readFile(RunOnWindowStartEntryPath())); }
    // What an autostarted copy would read: the entry's variables applied to
    // an environment without the key.
    appenv::TDatabaseKey keyAtAutostart(const QString& settings) {
        // The entry has the form env NAME=VALUE … program. Everything between "env" and the last
        // argument is applied as a variable before the key is read: for env A=1 B=2 prog, mid(1,
        // 2) gives A=1 and B=2. Without "env", only the settings file or the built-in key can
        // supply it.
        const QStringList args = execArguments(entry());
        EnvGuard restore{"SMSCLIENT_DB_KEY", "SMSCLIENT_DB_KEY_FILE", "SMSCLIENT_HOME",
                         "SMSCLIENT_LOCK_DIR"};
        for (const char* n : kKeyVariables)
            qunsetenv(n);
        if (args.value(0) == "env") {
            for (const QString& a : args.mid(1, args.size() - 2)) {
                // Splits at the first '=', so a value may itself contain '='.
                const qsizetype eq = a.indexOf('=');
                qputenv(a.left(eq).toUtf8().constData(), a.mid(eq + 1).toUtf8());
            }
        }
        return appenv::ReadDatabaseKey(settings);
    }

    EnvGuard more{"XDG_CONFIG_HOME", "SMSCLIENT_HOME", "SMSCLIENT_LOCK_DIR"};
    QTemporaryDir config;
};

TEST_F(Autostart, EntryIsWrittenAndRemoved) {
    // The built-in key comes from no environment, so the entry's Exec holds only the quoted
    // program and no key file is written.
    appenv::TakeDatabaseKey(ini("")); // the built-in key
    const QString path = RunOnWindowStartEntryPath();
    EXPECT_TRUE(path.startsWith(config.path() + "/autostart/"));
    EXPECT_TRUE(path.endsWith(".desktop"));

    EXPECT_FALSE(IsRunOnWindowStart());
    EXPECT_TRUE(SetRunOnWindowStart(false)); // nothing to remove is no error
    QString error;
    ASSERT_TRUE(SetRunOnWindowStart(true, &error)) << error.toStdString();
    EXPECT_TRUE(IsRunOnWindowStart());
    EXPECT_TRUE(entry().contains("Exec=\"" + QCoreApplication::applicationFilePath() + "\"\n"))
        << entry().toStdString();
    EXPECT_FALSE(QFileInfo::exists(appenv::AutostartKeyFilePath()));
    EXPECT_TRUE(SetRunOnWindowStart(false));
    EXPECT_FALSE(QFileInfo::exists(path));

    // A folder where the entry should be cannot be written.
    QDir().mkpath(path);
    EXPECT_FALSE(SetRunOnWindowStart(true, &error));
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(Autostart, KeyFromTheEnvironmentReachesTheAutostartThroughAnOwnerOnlyFile) {
    const QString settings = ini("[Database]\nKey=the ini key\n");
    // The test key holds a non-ASCII character, double quotes, a dollar variable, a percent field
    // code and a backslash, all special to the entry format. It must reach the key file byte for
    // byte and never appear in the entry.
    const QByteArray secret = "s3cr€t \"$HOME\" %d \\x";
    qputenv("SMSCLIENT_DB_KEY", secret);
    // A relative override is made absolute: the autostart runs elsewhere.
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/my home"));
    const QString oldCwd = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    qputenv("SMSCLIENT_HOME", "my home");
    qputenv("SMSCLIENT_LOCK_DIR", QFile::encodeName(dir.path() + "/lock 100%"));
    appenv::TakeDatabaseKey(settings);

    QString error;
    const bool written = SetRunOnWindowStart(true, &error);
    // The old folder is restored before the assertion, so a failure cannot leave the process
    // inside a folder that is removed with the fixture.
    QDir::setCurrent(oldCwd);
    ASSERT_TRUE(written) << error.toStdString();

    const QString keyFile = appenv::AutostartKeyFilePath();
    EXPECT_TRUE(keyFile.startsWith(config.path() + "/"));
    EXPECT_EQ(readFile(keyFile), secret);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    // The key file is readable only by its owner, and its folder is open only to its owner.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(keyFile).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    const QByteArray raw = readFile(RunOnWindowStartEntryPath());
    EXPECT_FALSE(raw.contains("s3cr")) << raw.toStdString();
    // The relative home is made absolute from the folder current at writing time. The lock folder
    // keeps its space and "100%" through quoting and %% escaping, and the key travels as
    // SMSCLIENT_DB_KEY_FILE.
    EXPECT_EQ(
        execArguments(entry()),
        QStringList({"env", "SMSCLIENT_HOME=" + dir.path() + "/my home",
                     "SMSCLIENT_LOCK_DIR=" + dir.path() + "/lock 100%",
                     "SMSCLIENT_DB_KEY_FILE=" + keyFile, QCoreApplication::applicationFilePath()}))
        << entry().toStdString();

    // Reading the key with the entry's variables applied gives back the same key, now from the
    // file.
    const appenv::TDatabaseKey atAutostart = keyAtAutostart(settings);
    EXPECT_TRUE(atAutostart.Error.isEmpty()) << atAutostart.Error.toStdString();
    EXPECT_EQ(atAutostart.Key, secret);

    // Switched off, no copy of the key is left behind.
    ASSERT_TRUE(SetRunOnWindowStart(false));
    EXPECT_FALSE(QFileInfo::exists(keyFile));
    EXPECT_FALSE(IsRunOnWindowStart());
}

TEST_F(Autostart, KeyFromTheSettingsFileNeedsNoKeyFile) {
    // A settings-file key needs no file: enabling drops a stale key file written beforehand and
    // puts no key variable in the entry.
    const QString settings = ini("[Database]\nKey=ab,cd\n");
    // A key file left from an earlier setting is not kept.
    ASSERT_TRUE(appenv::WriteKeyFile(appenv::AutostartKeyFilePath(), "older", nullptr));
    appenv::TakeDatabaseKey(settings);
    QString error;
    ASSERT_TRUE(SetRunOnWindowStart(true, &error)) << error.toStdString();
    EXPECT_FALSE(entry().contains("SMSCLIENT_DB_KEY")) << entry().toStdString();
    EXPECT_FALSE(QFileInfo::exists(appenv::AutostartKeyFilePath()));
    EXPECT_EQ(keyAtAutostart(settings).Key, "ab,cd");
}

// The window program (runtime folder of the desktop session) and smsctl from
// cron (another runtime folder, or none) guard one database with one lock.
TEST(LockFolder, OneApplicationFolderOneLockWhateverTheRuntimeFolder) {
    // window holds the lock for the whole test. With SMSCLIENT_HOME set and no override, the lock
    // file sits in the application folder, so a second instance finds it taken under another
    // runtime folder or with none.
    EnvGuard env{"SMSCLIENT_HOME", "SMSCLIENT_LOCK_DIR", "XDG_RUNTIME_DIR"};
    QTemporaryDir app, runtimeA, runtimeB;
    qputenv("SMSCLIENT_HOME", QFile::encodeName(app.path()));
    qunsetenv("SMSCLIENT_LOCK_DIR");

    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeA.path()));
    TSingleInstance window(appenv::LockDir(), kProgramInstanceName);
    ASSERT_EQ(window.Acquire(), TSingleInstance::Result::Acquired);
    EXPECT_EQ(QFileInfo(window.LockFilePath()).absolutePath(), QDir(app.path()).absolutePath());

    // "B" switches to the second runtime folder; the empty string removes the variable.
    for (const char* runtime : {"B", ""}) {
        SCOPED_TRACE(runtime);
        if (*runtime)
            qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeB.path()));
        else
            qunsetenv("XDG_RUNTIME_DIR");
        TSingleInstance fromCron(appenv::LockDir(), kProgramInstanceName);
        EXPECT_EQ(fromCron.Acquire(), TSingleInstance::Result::HeldByAnother);
    }

    // The override still puts it elsewhere (what the tests use).
    QTemporaryDir elsewhere;
    // With SMSCLIENT_LOCK_DIR set, the lock lives in that folder, and a new instance acquires it
    // although window still holds the one in the application folder.
    qputenv("SMSCLIENT_LOCK_DIR", QFile::encodeName(elsewhere.path()));
    TSingleInstance apart(appenv::LockDir(), kProgramInstanceName);
    EXPECT_EQ(apart.Acquire(), TSingleInstance::Result::Acquired);
}

} // namespace

namespace {

// What libpq makes of a URI: every option it sets.
std::map<std::string, std::string> ConnectionOptions(const QString& url) {
    // PQconninfoParse parses the string without connecting. Its result array ends at an entry with
    // no keyword, and only options with a non-empty value are kept. On a parse error the message
    // is reported and freed, and the array is released with PQconninfoFree.
    std::map<std::string, std::string> out;
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(url.toUtf8().constData(), &error);
    if (!options) {
        ADD_FAILURE() << "libpq refused " << url.toStdString() << ": " << (error ? error : "");
        PQfreemem(error);
        return out;
    }
    for (PQconninfoOption* o = options; o->keyword; ++o)
        if (o->val && *o->val)
            out[o->keyword] = o->val;
    PQconninfoFree(options);
    return out;
}

} // namespace

// Whatever the operator types, each field reaches libpq as that field and
// adds no option of its own.
TEST(ServerUrl, FieldsCannotAddOptions) {
    // Fields hold ?, &, =, %, @, :, #, blanks, a path and an IPv6 address. The parsed options must
    // be exactly host, port, dbname and user with the given values, so any extra option such as
    // sslmode or password fails the comparison. ParseServerUrl must then give all four fields back
    // unchanged.
    const appenv::TServerAddress cases[] = {
        {"db.example.com", 5432, "sms", "shop"},
        {"10.0.0.7", 6543, "短信库", "操作员"},
        {"h?sslmode=disable&password=x", 5432, "d", "u"},
        {"h", 5432, "d?options=-cfsync%3Doff", "u:pw@evil"},
        {"h", 5432, "a b/c&d=e", "u&password=x"},
        {"/tmp/pg socket?x=1", 5433, "d#f", "u"},
        {"::1", 5432, "d", "u"},
    };
    for (const appenv::TServerAddress& c : cases) {
        SCOPED_TRACE(c.Host.toStdString() + " " + c.Database.toStdString());
        const QString url = appenv::ServerUrl(c);
        ASSERT_FALSE(url.isEmpty());
        const auto options = ConnectionOptions(url);
        const std::map<std::string, std::string> expected = {{"host", c.Host.toStdString()},
                                                             {"port", std::to_string(c.Port)},
                                                             {"dbname", c.Database.toStdString()},
                                                             {"user", c.User.toStdString()}};
        EXPECT_EQ(options, expected) << url.toStdString();
        appenv::TServerAddress back;
        ASSERT_TRUE(appenv::ParseServerUrl(url, &back));
        EXPECT_EQ(back.Host, c.Host);
        EXPECT_EQ(back.Port, c.Port);
        EXPECT_EQ(back.Database, c.Database);
        EXPECT_EQ(back.User, c.User);
    }
}

TEST(ServerUrl, IncompleteAddressGivesNoUrl) {
    // A blank host, a port outside 1 to 65535, or an empty database or user gives an empty URL.
    const appenv::TServerAddress cases[] = {
        {"", 5432, "d", "u"},   {"  ", 5432, "d", "u"}, {"h", 0, "d", "u"},
        {"h", 65536, "d", "u"}, {"h", 5432, "", "u"},   {"h", 5432, "d", ""},
    };
    for (const appenv::TServerAddress& c : cases)
        EXPECT_TRUE(appenv::ServerUrl(c).isEmpty()) << c.Host.toStdString() << c.Port;
}

// URIs written by hand are shown as libpq reads them.
TEST(ServerUrl, HandWrittenUrisAreShown) {
    // Port 5432 is used when none is written, and a socket path in the query becomes the host. A
    // user in the query is taken, IPv6 brackets are dropped, and the userinfo password is not part
    // of the address. The postgres scheme is accepted as well.
    struct Case {
        const char* Url;
        const char* Host;
        int Port;
        const char* Database;
        const char* User;
    } cases[] = {
        {"postgresql://smsclient@/smstest?host=/tmp/pg-x", "/tmp/pg-x", 5432, "smstest",
         "smsclient"},
        {"postgres://u@h:6000/d?sslmode=require", "h", 6000, "d", "u"},
        {"postgresql://[::1]:5433/d?user=x", "::1", 5433, "d", "x"},
        {"postgresql://u:secret@h/d", "h", 5432, "d", "u"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Url);
        appenv::TServerAddress a;
        ASSERT_TRUE(appenv::ParseServerUrl(QString::fromUtf8(c.Url), &a));
        EXPECT_EQ(a.Host, QString::fromUtf8(c.Host));
        EXPECT_EQ(a.Port, c.Port);
        EXPECT_EQ(a.Database, QString::fromUtf8(c.Database));
        EXPECT_EQ(a.User, QString::fromUtf8(c.User));
    }
    // A file path and a URI of another scheme are not server URLs.
    appenv::TServerAddress a;
    EXPECT_FALSE(appenv::ParseServerUrl(QStringLiteral("/home/op/corvane.db"), &a));
    EXPECT_FALSE(appenv::ParseServerUrl(QStringLiteral("mysql://h/d"), &a));
}

class DatabaseChoiceFile : public ::testing::Test {
protected:
    QString path() const { return dir.path() + "/smsclient.ini"; }
    QString value(const char* key) const {
        const auto v = ini::ReadValue(path(), "Database", QString::fromLatin1(key));
        return v ? v->Text : QStringLiteral("<none>");
    }
    EnvGuard env{"SMSCLIENT_DB_URL", "SMSCLIENT_DB_PASSWORD_FILE"};
    QTemporaryDir dir;
};

// The choice is written where ReadDatabaseChoice reads it, whatever the file
// held, and every other line of a file edited by hand stays.
TEST_F(DatabaseChoiceFile, WritingKeepsTheRestOfTheFile) {
    // Both variables are cleared so the choice read back comes from the file. Each case must keep
    // its listed lines through both the write and the later clearing.
    qunsetenv("SMSCLIENT_DB_URL");
    qunsetenv("SMSCLIENT_DB_PASSWORD_FILE");
    struct Case {
        const char* Name;
        QByteArray Before;
        QStringList Kept; // lines that must still be there
    } cases[] = {
        {"no file", QByteArray(), {}},
        {"other section only", "[Main]\nTitle=x\n", {"[Main]", "Title=x"}},
        {"key and comment",
         "; 数据库\n[Database]\nKey=a,b;c\n\n[Other]\nUrl=keep\n",
         {"; 数据库", "Key=a,b;c", "[Other]", "Url=keep"}},
        {"earlier choice in other case",
         "[database]\nURL=postgresql://old@h/d\npasswordfile=/old\nKey=k\nurl=dup\n",
         {"Key=k"}},
        {"commented entry", "[Database]\n;Url=postgresql://c@h/d\n", {";Url=postgresql://c@h/d"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Removed first, so each case starts from its own Before and the "no file" case from no
        // file at all.
        QFile::remove(path());
        if (!c.Before.isNull()) {
            ASSERT_TRUE(writeFile(path(), c.Before));
        }
        const QString url = "postgresql://u@h:5432/d";
        QString error;
        ASSERT_TRUE(appenv::WriteDatabaseChoice(path(), url, "/p/database.password", &error))
            << error.toStdString();
        const appenv::TDatabaseChoice read = appenv::ReadDatabaseChoice(path());
        EXPECT_EQ(read.Url, url);
        EXPECT_EQ(value("PasswordFile"), "/p/database.password");
        const QString text = QString::fromUtf8(readFile(path()));
        for (const QString& line : c.Kept)
            EXPECT_TRUE(text.contains(line)) << text.toStdString();
        // Earlier Url and PasswordFile entries in any letter case, duplicates included, are
        // replaced, leaving exactly one Database section.
        EXPECT_FALSE(text.contains("old")) << text.toStdString();
        EXPECT_FALSE(text.contains("dup")) << text.toStdString();
        EXPECT_EQ(text.count("[Database]", Qt::CaseInsensitive), 1) << text.toStdString();

        // Back to the local file: both entries go, the rest stays.
        ASSERT_TRUE(appenv::WriteDatabaseChoice(path(), QString(), QString(), &error));
        EXPECT_TRUE(appenv::ReadDatabaseChoice(path()).Url.isEmpty());
        EXPECT_EQ(value("PasswordFile"), "<none>");
        const QString after = QString::fromUtf8(readFile(path()));
        for (const QString& line : c.Kept)
            EXPECT_TRUE(after.contains(line)) << after.toStdString();
    }
}

// The password path keeps its outer blanks and quotes. A URL with a line break is refused, so no
// Key line can enter the file through it.
TEST_F(DatabaseChoiceFile, ValuesComeBackAsWritten) {
    QString error;
    const QString file = " /a b/\"pw\" ";
    ASSERT_TRUE(appenv::WriteDatabaseChoice(path(), "postgresql://u@h/d", file, &error));
    EXPECT_EQ(value("PasswordFile"), file);
    EXPECT_FALSE(
        appenv::WriteDatabaseChoice(path(), "postgresql://u@h/d\nKey=x", QString(), &error));
    EXPECT_EQ(value("Key"), "<none>");
}

// A file in another encoding would be garbled by a rewrite: it is left alone.
TEST_F(DatabaseChoiceFile, FileNotInUtf8IsLeftAlone) {
    const QByteArray gbk = "[Database]\nKey=\xC3\xDC\xC2\xEB\n"; // 密码 in GB18030
    ASSERT_TRUE(writeFile(path(), gbk));
    QString error;
    // The write is refused with an error naming UTF-8, and the file's bytes stay unchanged.
    EXPECT_FALSE(appenv::WriteDatabaseChoice(path(), "postgresql://u@h/d", QString(), &error));
    EXPECT_TRUE(error.contains("UTF-8")) << error.toStdString();
    EXPECT_EQ(readFile(path()), gbk);
}

TEST(PasswordFile, IsOwnerOnlyInAnOwnerOnlyFolder) {
    // The password file path lies under the settings file's folder. The file is written owner-only
    // in an owner-only folder and read back through SMSCLIENT_DB_PASSWORD_FILE.
    QTemporaryDir dir;
    const QString path = appenv::DatabasePasswordFilePath(dir.path() + "/smsclient.ini");
    EXPECT_TRUE(path.startsWith(dir.path() + "/"));
    QString error;
    ASSERT_TRUE(appenv::WritePasswordFile(path, "pg-secret", &error)) << error.toStdString();
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EnvGuard env{"SMSCLIENT_DB_PASSWORD_FILE"};
    qputenv("SMSCLIENT_DB_PASSWORD_FILE", QFile::encodeName(path));
    EXPECT_EQ(appenv::ReadDatabasePassword().Password, QByteArray("pg-secret"));
}
