// Every file the program writes goes through one unit: never over the live
// database, under a temporary name, with the operator's umask.

#include "core/uDataModule.h"
#include "core/uDatabase.h"
#include "core/uSafeFile.h"
#include "files/uTableWriter.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace {

unsigned modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 07777 + 1; // no file
    return st.st_mode & 07777;
}

// The umask for the lifetime of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : m_old(::umask(mask)) {}
    ~Umask() { ::umask(m_old); }

private:
    mode_t m_old;
};

// Writes path by one of the program's writers; false with error.
using Writer = std::function<bool(const QString& path, QString* error)>;

struct NamedWriter {
    const char* Name;
    Writer Write;
};

bool viaTable(const QString& path, TTableFileKind kind, QString* error) {
    auto w = CreateTableWriter(path, kind);
    const bool ok = w->AddTable("s", {"t"}, ListRowSource({{"13800000001"}})) && w->Finish();
    *error = w->Error();
    return ok;
}

const NamedWriter kWriters[] = {
    {"text save", [](const QString& p, QString* e) { return safefile::WriteFile(p, "x\r\n", e); }},
    {"text table",
     [](const QString& p, QString* e) { return viaTable(p, TTableFileKind::Text, e); }},
    {"workbook",
     [](const QString& p, QString* e) { return viaTable(p, TTableFileKind::Workbook, e); }},
};

class SafeFileTest : public ::testing::Test {
protected:
    QString path(const QString& name) const { return m_dir.filePath(name); }
    // Temporary files left in the folder.
    QStringList leftovers() const {
        return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden).filter(".part");
    }
    QTemporaryDir m_dir;
};

// Whatever name reaches it, the file an open connection holds stays as it is.
TEST_F(SafeFileTest, TheLiveDatabaseIsRefusedByAnyName) {
    db::Database d;
    const QString database = path("corvane.db");
    ASSERT_TRUE(d.open(database, TestKey()));
    ASSERT_TRUE(d.exec("create table t (x); insert into t values(1)"));
    ASSERT_TRUE(QDir().mkpath(path("sub")));
    ASSERT_TRUE(QFile::link(database, path("link.txt")));
    ASSERT_TRUE(QFile::link(m_dir.path(), path("folderlink")));
    ASSERT_EQ(::link(QFile::encodeName(database).constData(),
                     QFile::encodeName(path("hard.xlsx")).constData()),
              0);
    const QByteArray before = readFile(database);

    const QString names[] = {database, path("sub/../corvane.db"), path("link.txt"),
                             path("folderlink/corvane.db"), path("hard.xlsx")};
    for (const QString& name : names) {
        for (const NamedWriter& w : kWriters) {
            SCOPED_TRACE(name.toStdString() + " by " + w.Name);
            QString error;
            EXPECT_FALSE(w.Write(name, &error));
            EXPECT_EQ(error, safefile::DatabaseRefusalText());
        }
        EXPECT_TRUE(safefile::IsLiveDatabase(name));
    }
    EXPECT_EQ(readFile(database), before);
    EXPECT_EQ(column(d, "select x from t"), QStringList("1"));
    EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
    EXPECT_FALSE(safefile::IsLiveDatabase(path("other.db")));

    // A file no connection holds any more is an ordinary file.
    d.close();
    QString error;
    EXPECT_TRUE(safefile::WriteFile(path("hard.xlsx"), "replaced", &error)) << error.toStdString();
    EXPECT_EQ(readFile(path("hard.xlsx")), "replaced");
}

// A new file gets 0666 less the umask; a replaced one keeps its mode, also
// when the umask is stricter or looser.
TEST_F(SafeFileTest, ModeFollowsTheUmaskOrTheReplacedFile) {
    struct Case {
        mode_t Mask;
        unsigned NewMode;
    } cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {002, 0664}};
    int n = 0;
    for (const Case& c : cases) {
        for (const NamedWriter& w : kWriters) {
            SCOPED_TRACE(std::string(w.Name) + " umask " + std::to_string(c.Mask));
            const Umask mask(c.Mask);
            QString error;
            const QString fresh = path(QStringLiteral("new%1").arg(++n));
            ASSERT_TRUE(w.Write(fresh, &error)) << error.toStdString();
            EXPECT_EQ(modeOf(fresh), c.NewMode);

            const QString old = path(QStringLiteral("old%1").arg(n));
            ASSERT_TRUE(writeFile(old, "old"));
            for (unsigned kept : {0600u, 0644u, 0660u}) {
                ASSERT_EQ(::chmod(QFile::encodeName(old).constData(), kept), 0);
                ASSERT_TRUE(w.Write(old, &error)) << error.toStdString();
                EXPECT_EQ(modeOf(old), kept);
                EXPECT_NE(readFile(old), "old");
            }
        }
    }
    EXPECT_TRUE(leftovers().isEmpty()) << leftovers().join(' ').toStdString();
}

// Through a link the file it points to is written; the link stays.
TEST_F(SafeFileTest, LinkedTargetIsWrittenWhereItPoints) {
    ASSERT_TRUE(writeFile(path("real.txt"), "old"));
    ASSERT_EQ(::chmod(QFile::encodeName(path("real.txt")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(path("real.txt"), path("link.txt")));
    QString error;
    ASSERT_TRUE(safefile::WriteFile(path("link.txt"), "new", &error)) << error.toStdString();
    EXPECT_TRUE(QFileInfo(path("link.txt")).isSymLink());
    EXPECT_EQ(readFile(path("real.txt")), "new");
    EXPECT_EQ(modeOf(path("real.txt")), 0640u);
}

// A write that cannot finish leaves the earlier file and no temporary one.
TEST_F(SafeFileTest, UnfinishedWritesLeaveTheOldFile) {
    ASSERT_TRUE(writeFile(path("keep.txt"), "old"));
    {
        safefile::TSafeFile f(path("keep.txt"));
        ASSERT_TRUE(f.Open());
        EXPECT_TRUE(QFileInfo::exists(f.TempPath()));
        EXPECT_EQ(modeOf(f.TempPath()), 0600u); // the owner's alone until complete
        ASSERT_TRUE(f.Write("half"));
    } // dropped without Commit
    EXPECT_EQ(readFile(path("keep.txt")), "old");
    EXPECT_TRUE(leftovers().isEmpty());

    QString error;
    EXPECT_FALSE(safefile::WriteFile(path("no/such/folder/x.txt"), "x", &error));
    EXPECT_TRUE(error.startsWith("无法创建文件：")) << error.toStdString();
    ASSERT_TRUE(QDir().mkpath(path("folder.txt")));
    EXPECT_FALSE(safefile::WriteFile(path("folder.txt"), "x", &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(leftovers().isEmpty());
}

// A backup is the owner's alone whatever the umask, and still refuses the
// live file.
TEST(SafeFileBackup, BackupIsOwnerOnlyAndNeverTheLiveFile) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    const Umask mask(022);
    const QString target = home.File("copy.db");
    ASSERT_TRUE(dm->BackupDatabase(target));
    EXPECT_EQ(modeOf(target), 0600u);
    if (home.OnServer())
        return; // no live file: the book is on the server
    const QString hard = home.File("hard.db");
    ASSERT_EQ(::link(QFile::encodeName(dm->DatabasePath()).constData(),
                     QFile::encodeName(hard).constData()),
              0);
    const QByteArray before = readFile(dm->DatabasePath());
    EXPECT_FALSE(dm->BackupDatabase(hard));
    EXPECT_EQ(readFile(dm->DatabasePath()), before);
}

} // namespace
