/*
 * Tests the data module's backup, restore, new-database check and history clearing in a temporary
 * home, with the clock fixed so backup names and cut-off dates are known in advance. Each fixture
 * opens a fresh data module in SetUp and clears the fixed clock in TearDown. The helpers add send
 * records with two detail rows each and compare whole-database dumps taken before and after an
 * operation. Several tests branch or skip depending on where the book lives. The write-ahead log
 * and file replacement only concern a local file, while a restore under an open connection and a
 * second seat only concern a server.
 */
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uSchema.h"
#include "support/RefuseWrites.h"
#include "support/TestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <future>

#include <gtest/gtest.h>

namespace {

// Returns the dump, or an error text when the file will not open, so a failure shows up as a
// mismatch in the comparing EXPECT instead of ending the test.
QString dumpFile(const QString& path) {
    db::Database d;
    if (!d.open(path, TestKey()))
        return "cannot open: " + d.lastError();
    return dump(d);
}

// Used to prove that a call left a file's bytes exactly as they were.
QByteArray digest(const QString& path) {
    return QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256);
}

// Adds one SmsRecords row for the user and two SmsRecordDetails rows pointing at it, so every note
// appears twice in detail joins (see detailsOf). An ASSERT here only leaves this helper; the
// calling test goes on.
void addRecord(db::Database& d, int user, const QString& sendTime, const QString& note) {
    db::Statement ins(d, "insert into SmsRecords (UserId,SendType,SendTime,TimerTime,TotalCount,"
                         "SendCount,SmsNote,InvestReplys) values(?,'1',?,'',1,1,?,'')");
    ASSERT_TRUE(ins.bind(1, user).bind(2, sendTime).bind(3, note).exec());
    const qint64 id = d.lastInsertId();
    db::Statement det(d, "insert into SmsRecordDetails (RecordId,SendTime,Success,SmsCount,"
                         "MobileNumber,SmsNote) values(?,?,1,1,?,'')");
    // The statement is reset before each new binding so the same prepared insert can run again for
    // the second number.
    for (const char* number : {"13800000001", "13800000002"}) {
        det.reset();
        ASSERT_TRUE(det.bind(1, id).bind(2, sendTime).bind(3, number).exec());
    }
}

// A data module on a fixed clock: 31 May 2026, 23:04:05.
class ModuleTest : public ::testing::Test {
protected:
    // The clock is fixed before the module opens, so BackupFileName is built from 2026-05-31
    // 23:04:05, giving dbbacks/20260531230405.db.
    void SetUp() override {
        Clock::SetFixed(QDateTime(QDate(2026, 5, 31), QTime(23, 4, 5)));
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
    }
    void TearDown() override { Clock::SetFixed(std::nullopt); }

    // Shorthand for the connection the tests read and write through.
    db::Database& d() { return dm->UniConnection1; }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

class Backup : public ModuleTest {};

// Both backups fall in the same fixed second and get the same name. The second must replace the
// first rather than fail or add a file, which the listing and the "second" marker check.
TEST_F(Backup, TwiceInOneSecondReplacesTheFile) {
    EXPECT_EQ(dm->BackupFileName(), home.File("dbbacks/20260531230405.db"));
    dm->SetSystemParam("Marker", "first");
    ASSERT_TRUE(dm->BackupDatabase(""));
    dm->SetSystemParam("Marker", "second");
    ASSERT_TRUE(dm->BackupDatabase(""));

    // Hidden is included so leftover temporary or journal files beside the backup would also be
    // listed.
    EXPECT_EQ(QDir(home.File("dbbacks")).entryList(QDir::Files | QDir::Hidden),
              QStringList("20260531230405.db"));
    db::Database copy;
    ASSERT_TRUE(copy.open(home.File("dbbacks/20260531230405.db"), TestKey()));
    EXPECT_EQ(column(copy, "select ParamValue from SystemParams where ParamName='Marker'"),
              QStringList("second"));
}

TEST_F(Backup, RestoreBringsBackTheDataOfTheBackup) {
    addRecord(d(), 7, "2026-05-01 08:00:00", "it's the first");
    dm->SetSystemParam("Marker", "kept");
    const QString before = dump(d());
    const QString backup = home.File("chosen.db");
    ASSERT_TRUE(dm->BackupDatabase(backup));

    addRecord(d(), 7, "2026-05-02 08:00:00", "written after the backup");
    dm->SetSystemParam("Marker", "changed");
    ASSERT_NE(dump(d()), before);

    // A server book is restored while its connection stays open. A file is restored only after the
    // working connection closes, since FailedRestoreLeavesTheDatabaseAlone shows the restore is
    // refused while it is open.
    if (home.OnServer()) {
        // The server's book is replaced under its open connection, and new
        // rows go on after the restored ones.
        ASSERT_TRUE(dm->RestoreDatabase(backup));
        EXPECT_EQ(dump(d()), before);
        // Remembers the highest restored ID so the next insert can be checked to receive exactly
        // that ID plus one.
        const qint64 restoredMax = column(d(), "select max(ID) from SmsRecords")[0].toLongLong();
        addRecord(d(), 7, "2026-05-03 08:00:00", "after the restore");
        EXPECT_EQ(column(d(), "select max(ID) from SmsRecords"),
                  QStringList(QString::number(restoredMax + 1)));
        // Removes the extra row again so the reopened dump below still equals the backup's.
        ASSERT_TRUE(d().exec(
            "delete from SmsRecordDetails where RecordId=" + QString::number(restoredMax + 1) +
            "; delete from SmsRecords where ID=" + QString::number(restoredMax + 1)));
    } else {
        d().close();
        ASSERT_TRUE(dm->RestoreDatabase(backup));
        // The restored file must match the backup byte for byte, and the listing shows no -wal,
        // -shm or temporary files left beside it.
        EXPECT_EQ(readFile(dm->DatabasePath()), readFile(backup));
        EXPECT_EQ(QDir(home.Dir()).entryList({"corvane.db*"}, QDir::Files | QDir::Hidden),
                  QStringList("corvane.db"));
    }

    // A fresh module proves the restored data survives a reopen, not just the current connection.
    auto reopened = OpenDataModule(home);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(dump(reopened->UniConnection1), before);
}

// Committed rows that still sit in a write-ahead log must reach the copy,
// and the copy must not depend on a log beside it.
TEST_F(Backup, HoldsRowsStillInTheWriteAheadLog) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's write-ahead log: the book is on the server";
    // WAL mode keeps the committed row in the -wal file; the next lines confirm the log is
    // non-empty before the backup.
    ASSERT_EQ(column(d(), "PRAGMA journal_mode=WAL"), QStringList("wal"));
    addRecord(d(), 7, "2026-05-01 08:00:00", "in the log");
    ASSERT_TRUE(QFileInfo(dm->DatabasePath() + "-wal").size() > 0);
    const QString before = dump(d());

    const QString backup = home.File("wal-backup.db");
    ASSERT_TRUE(dm->BackupDatabase(backup));
    // The copy must stand alone, with no wal-backup.db-wal or -shm beside it.
    EXPECT_EQ(QDir(home.Dir()).entryList({"wal-backup.db*"}, QDir::Files | QDir::Hidden),
              QStringList("wal-backup.db"));
    EXPECT_EQ(dumpFile(backup), before);
}

// Every case here must fail without touching the existing target file, the dbbacks folder or the
// live data.
TEST_F(Backup, RefusedWhereTheCopyWouldBeWrong) {
    const QString target = home.File("existing.db");
    ASSERT_TRUE(writeFile(target, "an older good backup"));
    const QString before = dump(d());

    {
        SCOPED_TRACE("inside a transaction guard");
        // The guard is left without commit; the dump check after the blocks expects the
        // uncommitted insert to be gone.
        db::Transaction tx(d());
        ASSERT_TRUE(d().exec("insert into SmsTypes (Name) values('uncommitted')"));
        EXPECT_FALSE(dm->BackupDatabase(target));
        EXPECT_FALSE(dm->BackupDatabase(""));
    }
    {
        SCOPED_TRACE("inside a transaction begun by hand");
        // A transaction begun by plain SQL, which no Transaction guard counts, must also block the
        // backup.
        ASSERT_TRUE(d().exec("BEGIN; insert into SmsTypes (Name) values('uncommitted')"));
        EXPECT_FALSE(dm->BackupDatabase(target));
        ASSERT_TRUE(d().exec("ROLLBACK"));
    }
    if (!home.OnServer()) {
        SCOPED_TRACE("onto the database file itself");
        // A backup written onto the live file would overwrite the database it reads from.
        EXPECT_FALSE(dm->BackupDatabase(dm->DatabasePath()));
        EXPECT_EQ(dump(d()), before);
    }
    EXPECT_EQ(dump(d()), before);
    EXPECT_EQ(readFile(target), QByteArray("an older good backup"));
    // No automatically named backup may appear in any of the refused cases.
    EXPECT_EQ(QDir(home.File("dbbacks")).entryList(QDir::Files | QDir::Hidden), QStringList());
    EXPECT_EQ(QDir(home.Dir()).entryList({"existing.db*"}, QDir::Files | QDir::Hidden),
              QStringList("existing.db"));
}

TEST_F(Backup, UnusableBackupFolderFailsTheBackup) {
    // Run as root, permissions stop no write: the folder is made unusable by
    // a file in its place, or by a folder that takes no files (/proc).
    struct Case {
        const char* Name;
        bool Link; // dbbacks a link to /proc, else a plain file
    };
    const Case cases[] = {{"a file where the folder belongs", false},
                          {"a folder that takes no files", true}};
    const QString folder = home.File("dbbacks");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each case starts from nothing at the folder's path.
        ASSERT_TRUE(QDir(folder).removeRecursively());
        ASSERT_TRUE(c.Link ? QFile::link("/proc", folder) : writeFile(folder, "not a folder"));
        // An empty name asks for the automatic backup whose path BackupFileName gives.
        EXPECT_FALSE(dm->BackupDatabase(QString()));
        EXPECT_FALSE(QFileInfo::exists(dm->BackupFileName()));
        // Removes the plain file or the link itself; the link target is left alone.
        ASSERT_TRUE(QFile::remove(folder));
    }
    // A folder that is merely missing is made again.
    EXPECT_TRUE(dm->BackupDatabase(QString()));
    EXPECT_TRUE(QFileInfo::exists(dm->BackupFileName()));
}

// The cases pull key and layout apart. Two files have a SystemParams table but the wrong key or
// none, and one has the right key but no SystemParams. Only the real backup is accepted.
TEST_F(Backup, TryNewDatabaseAcceptsOnlyOurDatabaseUnderOurKey) {
    const QString real = home.File("real.db");
    ASSERT_TRUE(dm->BackupDatabase(real));

    const QString plain = home.File("plain.db");
    {
        db::Database p;
        ASSERT_TRUE(p.open(plain, {}));
        ASSERT_TRUE(p.exec("create table SystemParams (ParamName VARCHAR(80) PRIMARY KEY, "
                           "ParamValue ntext)"));
    }
    const QString otherKey = home.File("other-key.db");
    {
        db::Database p;
        ASSERT_TRUE(p.open(otherKey, "Other#Key"));
        ASSERT_TRUE(p.exec("create table SystemParams (ParamName VARCHAR(80) PRIMARY KEY, "
                           "ParamValue ntext)"));
    }
    const QString foreign = home.File("foreign.db");
    {
        db::Database p;
        ASSERT_TRUE(p.open(foreign, TestKey()));
        ASSERT_TRUE(p.exec("create table Notes (ID integer PRIMARY KEY, Note text)"));
    }
    const QString text = home.File("notes.txt");
    ASSERT_TRUE(writeFile(text, "13800138000\n13900139000\n"));
    const QString empty = home.File("empty.db");
    ASSERT_TRUE(writeFile(empty, ""));

    struct Case {
        const char* Name;
        QString Path;
        bool Accepted;
    };
    const Case cases[] = {
        {"a real backup", real, true},
        {"a plain SQLite file", plain, false},
        {"a file under another key", otherKey, false},
        {"an encrypted database of another program", foreign, false},
        {"a text file", text, false},
        {"an empty file", empty, false},
        {"a missing file", home.File("missing.db"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        const QByteArray before = digest(c.Path);
        // A connection is opened before each check; it must be closed afterwards whatever the
        // result.
        ASSERT_TRUE(dm->UniConnection2.open(home.File("scratch.db"), TestKey()));
        EXPECT_EQ(dm->TryNewDatabase(c.Path), c.Accepted);
        EXPECT_FALSE(dm->UniConnection2.isOpen());
        // The check must only read the candidate file.
        EXPECT_EQ(digest(c.Path), before);
    }
    // Checking a missing file must not create it.
    EXPECT_FALSE(QFileInfo::exists(home.File("missing.db")));
    // The working connection is left open throughout.
    EXPECT_TRUE(d().isOpen());
}

// A backup file whose SmsRecords row cannot go into a server's integer
// column: the restore fails after the earlier tables were already copied.
QString bookWithABadRow(const TempHome& home) {
    // On failure the error text is returned in place of a path, and the test's restore of that
    // non-path fails too.
    const QString path = home.File("bad-row.db");
    db::Database b;
    if (!b.open(path, TestKey()) || !schema::CreateTables(b) ||
        !b.exec("insert into SysUserInfo (ID,UserName) values(40,'from the backup');"
                "insert into SmsRecords (UserId,SmsNote) values('seven','bad')"))
        return "cannot write: " + b.lastError();
    return path;
}

// After each failed restore no transaction may be left open and the book's contents must be
// unchanged.
TEST_F(Backup, FailedRestoreOfAServerBookLeavesItAlone) {
    if (!home.OnServer())
        GTEST_SKIP() << "restoring into a server book";
    addRecord(d(), 7, "2026-05-01 08:00:00", "kept");
    const QString before = dump(d());
    ASSERT_TRUE(writeFile(home.File("notes.txt"), "13800138000\n"));
    struct Case {
        const char* Name;
        QString File;
    };
    const Case cases[] = {
        {"missing file", home.File("missing.db")},
        {"not a database", home.File("notes.txt")},
        {"a row the server refuses", bookWithABadRow(home)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(dm->RestoreDatabase(c.File));
        EXPECT_EQ(d().transactionDepth(), 0);
        EXPECT_FALSE(d().inTransaction());
        EXPECT_EQ(dump(d()), before);
    }
    EXPECT_FALSE(QFileInfo::exists(home.File("missing.db")));
}

TEST_F(Backup, AnotherSeatsWriteNeverLandsAmongTheRestoredRows) {
    if (!home.OnServer())
        GTEST_SKIP() << "several seats share a book only on a server";
    addRecord(d(), 7, "2026-05-01 08:00:00", "in the backup");
    const QString before = dump(d());
    const QString backup = home.File("chosen.db");
    ASSERT_TRUE(dm->BackupDatabase(backup));

    // Another seat has a write under way when the restore begins.
    db::Database other;
    // A second connection to the same server book, with an uncommitted insert held open by its
    // guard.
    ASSERT_TRUE(OpenTestBook(home, other));
    db::Transaction otherTx(other);
    ASSERT_TRUE(other.exec("insert into CustomerInfo (Name,MobileNumber,UserId) "
                           "values('李四','13900000001',7)"));
    std::future<bool> restored =
        std::async(std::launch::async, [&] { return dm->RestoreDatabase(backup); });
    // The restore waits for it rather than copying around it.
    bool waiting = false;
    // Polls the server's lock table every 50 ms for up to 100 tries (about 5 seconds) until some
    // lock request is waiting.
    for (int i = 0; i < 100 && !waiting; ++i) {
        QThread::msleep(50);
        waiting =
            column(other, "select count(*) from pg_locks where not granted") != QStringList("0");
    }
    EXPECT_TRUE(waiting);
    // The restore must still be blocked while the other seat's transaction is open.
    EXPECT_EQ(restored.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
    // Committing releases the lock; the restore then finishes and replaces the committed
    // CustomerInfo row along with everything else.
    ASSERT_TRUE(otherTx.commit());
    ASSERT_TRUE(restored.get());
    // The book is the backup, whole: the earlier write is replaced with the rest.
    EXPECT_EQ(dump(d()), before);
}

// Two refusals: a restore while the working connection is open, and a restore from a missing file
// after closing it. Neither may change the file's bytes or leave siblings.
TEST_F(Backup, FailedRestoreLeavesTheDatabaseAlone) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's replacement: FailedRestoreOfAServerBookLeavesItAlone";
    const QString before = dump(d());
    const QString backup = home.File("b.db");
    ASSERT_TRUE(dm->BackupDatabase(backup));
    {
        SCOPED_TRACE("working connection still open");
        EXPECT_FALSE(dm->RestoreDatabase(backup));
        EXPECT_EQ(dump(d()), before);
    }
    d().close();
    const QByteArray bytes = readFile(dm->DatabasePath());
    {
        SCOPED_TRACE("missing file");
        EXPECT_FALSE(dm->RestoreDatabase(home.File("missing.db")));
        EXPECT_EQ(readFile(dm->DatabasePath()), bytes);
    }
    EXPECT_EQ(QDir(home.Dir()).entryList({"corvane.db*"}, QDir::Files | QDir::Hidden),
              QStringList("corvane.db"));
}

// A log left beside the database by an unclean end belongs to the old file;
// replayed into the restored one it would bring back rows the restore removed.
TEST_F(Backup, RestoreDropsAStaleLogOfTheReplacedFile) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's write-ahead log: the book is on the server";
    ASSERT_EQ(column(d(), "PRAGMA journal_mode=WAL"), QStringList("wal"));
    addRecord(d(), 7, "2026-05-01 08:00:00", "in the copy");
    // Closing before the byte copy gives a file that needs no log.
    d().close();
    // A byte copy of the closed file, as an operator might keep one.
    const QString copy = home.File("copy.db");
    ASSERT_TRUE(QFile::copy(dm->DatabasePath(), copy));
    const QString expected = dumpFile(copy);

    auto later = OpenDataModule(home);
    ASSERT_TRUE(later);
    // A second module writes after the copy; its log holds a row the copy lacks.
    addRecord(later->UniConnection1, 7, "2026-05-02 08:00:00", "after the copy");
    const QString wal = dm->DatabasePath() + "-wal";
    const QByteArray staleLog = readFile(wal);
    ASSERT_FALSE(staleLog.isEmpty());
    // The log's bytes are saved and written back after the module closes, so a stale log lies
    // beside the database.
    later.reset();
    ASSERT_TRUE(writeFile(wal, staleLog));

    // The restore must not let that log be replayed into the restored file, or "after the copy"
    // would reappear in the reopened dump.
    ASSERT_TRUE(dm->RestoreDatabase(copy));
    auto reopened = OpenDataModule(home);
    ASSERT_TRUE(reopened);
    EXPECT_EQ(dump(reopened->UniConnection1), expected);
}

class History : public ModuleTest {
protected:
    void SetUp() override {
        ModuleTest::SetUp();
        ASSERT_TRUE(dm);
        // History clearing works on the module's user; seed gives user 7 five records (E with an
        // empty send time) and user 8 one (F).
        dm->UserId = 7;
        seed();
    }

    void seed() {
        // Each seed runs in one transaction after deleting all records, so every case starts from
        // the same six.
        db::Transaction tx(d());
        ASSERT_TRUE(d().exec("delete from SmsRecordDetails; delete from SmsRecords"));
        addRecord(d(), 7, "2026-01-01 12:00:00", "A");
        addRecord(d(), 7, "2026-04-30 23:59:59", "B");
        addRecord(d(), 7, "2026-05-01 00:00:00", "C");
        addRecord(d(), 7, "2026-05-31 08:00:00", "D");
        addRecord(d(), 7, "", "E");
        addRecord(d(), 8, "2026-04-01 12:00:00", "F");
        ASSERT_TRUE(tx.commit());
    }

    QString records() { return column(d(), "select SmsNote from SmsRecords order by ID").join(""); }
    QString detailsOf() {
        return column(d(), "select r.SmsNote from SmsRecordDetails d left join SmsRecords r "
                           "on r.ID=d.RecordId order by d.ID")
            .join("");
    }
    // A null value leaves the parameter absent rather than writing it.
    void set(const char* name, const char* value) {
        if (value)
            dm->SetSystemParam(name, value);
    }
};

TEST_F(History, ClearDeletesOnlyTheUsersSendsBeforeTheCutOff) {
    struct Case {
        const char* Name;
        const char* AutoDelete; // nullptr: absent
        const char* SaveDays;   // nullptr: absent
        const char* Kept;
    };
    // Today is 2026-05-31. With 30 days the cut-off is 2026-05-01 00:00:00: A and B go, and C at
    // exactly midnight stays. With 31 days the cut-off is 2026-04-30, so B stays. With 0 or 1 day,
    // or days absent or empty, D stays and C goes. E (no send time) and F (user 8) stay in every
    // case, and any value that is not a plain integer in range deletes nothing.
    const Case cases[] = {
        {"switch absent", nullptr, "30", "ABCDEF"},
        {"switch off", "0", "30", "ABCDEF"},
        {"switch not exactly 1", " 1", "30", "ABCDEF"},
        {"30 days on 31 May", "1", "30", "CDEF"},
        {"days absent: today kept", "1", nullptr, "DEF"},
        {"days empty: today kept", "1", "", "DEF"},
        {"0 days: today kept", "1", "0", "DEF"},
        {"1 day", "1", "1", "DEF"},
        {"31 days", "1", "31", "BCDEF"},
        {"blanks around", "1", " 30 ", "CDEF"},
        {"negative", "1", "-1", "ABCDEF"},
        {"INT_MIN", "1", "-2147483648", "ABCDEF"},
        {"huge: before the first year", "1", "1000000", "ABCDEF"},
        {"INT_MAX", "1", "2147483647", "ABCDEF"},
        {"beyond int", "1", "99999999999", "ABCDEF"},
        {"text", "1", "thirty", "ABCDEF"},
        {"number with a unit", "1", "30天", "ABCDEF"},
        {"fraction", "1", "7.5", "ABCDEF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        seed();
        set("AutoDeleteRecords", c.AutoDelete);
        set("RecordSaveDays", c.SaveDays);
        dm->ClearHistoryRecords();
        EXPECT_EQ(records(), c.Kept);
        QString pairs;
        // Each kept record has two details, so "CDEF" expects "CCDDEEFF".
        for (QChar k : QString(c.Kept))
            pairs += QString(2, k);
        EXPECT_EQ(detailsOf(), pairs);
        // Clears both parameters so the next case's absent values really are absent.
        ASSERT_TRUE(d().exec("delete from SystemParams where ParamName in "
                             "('AutoDeleteRecords','RecordSaveDays')"));
    }
}

TEST_F(History, FailedClearLeavesTheHistoryUnchanged) {
    dm->SetSystemParam("AutoDeleteRecords", "1");
    dm->SetSystemParam("RecordSaveDays", "30");
    // With deletes from SmsRecords refused, the details must survive too: the clear is all or
    // nothing and leaves no transaction open.
    ASSERT_TRUE(RefuseWrites(d(), "refuse_records", "delete", "SmsRecords", "refused"));
    dm->ClearHistoryRecords();
    EXPECT_EQ(d().transactionDepth(), 0);
    EXPECT_EQ(records(), "ABCDEF");
    EXPECT_EQ(detailsOf(), "AABBCCDDEEFF");
}

} // namespace
