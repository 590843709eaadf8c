/*
 * Tests of the data module's start on a book. A first start creates the encrypted file with its
 * schema, indexes, session tables and default rows; a repeat start changes nothing; layout
 * upgrades are recorded in user_version. Rebuilds move a plain, damaged or foreign-key file aside
 * and carry rows over, starts killed midway run in child processes, and system parameters are read
 * and written. Tests about file bytes, user_version or query plans skip when TestOnServer is set;
 * the rest run on either engine through OpenDataModule and a TempHome.
 */
#include "core/uDataModule.h"
#include "core/uSchema.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <csignal>
#define SQLITE_HAS_CODEC 1
#include <sqlite3.h>
#include <unistd.h>

namespace {

TEST(DataModuleStart, FirstStartCreatesEncryptedFileWithSchemaAndDefaults) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's own schema text and user_version: the book is on the server";
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    EXPECT_TRUE(QFileInfo(home.File("dbbacks")).isDir());
    EXPECT_EQ(dm->DatabaseBackupDir(), home.File("dbbacks/"));
    EXPECT_TRUE(dm->LastMovedAsidePath().isEmpty());

    db::Database& d = dm->UniConnection1;
    // Table order follows sqlite_master rowid, that is, creation order. The index list includes
    // the partial index of open sends.
    EXPECT_EQ(
        column(d, "select name from sqlite_master where type='table' order by rowid"),
        QStringList({"SysUserInfo", "CustomerTypeInfo", "CustomerInfo", "FieldDefines",
                     "SmsRecords", "SmsRecordDetails", "SystemParams", "MobileTypes",
                     "MobileNetCodes", "SmsTypes", "SmsNotes", "SmsSendBatches", "OptOutList"}));
    EXPECT_EQ(column(d, "select sql from sqlite_master where name='CustomerTypeInfo'"),
              QStringList("CREATE TABLE [CustomerTypeInfo] ([ID] integer PRIMARY KEY,[UserId] "
                          "integer,[Title] VARCHAR(80),[LeftNode] integer,[RightNode] "
                          "integer,[Level] integer,[NodeType] SmallInt,[IsDisplay] VARCHAR(1) "
                          "DEFAULT '1')"));
    EXPECT_EQ(column(d, "select sql from sqlite_master where type='index' and sql is not null"),
              QStringList({"CREATE UNIQUE INDEX [Idx_Title] ON [FieldDefines] ([UserId], "
                           "[TableName], [Title])",
                           "CREATE INDEX [Idx_SmsRecordDetails_RecordId] ON [SmsRecordDetails] "
                           "([RecordId])",
                           "CREATE INDEX [Idx_CustomerInfo_MobileUser] ON [CustomerInfo] "
                           "([MobileNumber], [UserId])",
                           "CREATE INDEX [Idx_SmsSendBatches_RecordId] ON [SmsSendBatches] "
                           "([RecordId])",
                           "CREATE INDEX [Idx_SmsSendBatches_Open] ON [SmsSendBatches] "
                           "([RecordId]) WHERE [Closed]='0'",
                           "CREATE UNIQUE INDEX [Idx_OptOutList_UserNumber] ON [OptOutList] "
                           "([UserId], [Number])"}));
    EXPECT_EQ(column(d, "PRAGMA user_version"),
              QStringList(QString::number(schema::kLayoutVersion)));
    EXPECT_EQ(column(d, "select sql from sqlite_temp_master where name='tmpQueryReply'"),
              QStringList("CREATE TABLE [tmpQueryReply] ([ID] integer PRIMARY "
                          "KEY,[Checked] varchar(1) DEFAULT('0'),[FromNumber] "
                          "varchar(40),[ToNumber] varchar(40),[ToTime] datetime,[Note] text,"
                          "[OptOut] varchar(10) DEFAULT(''))"));
    EXPECT_EQ(column(d, "select name from sqlite_temp_master where type='table' order by name"),
              QStringList({"tmpQueryReply", "tmpQueryReport"}));
    QStringList customerTypes;
    db::Statement info(d, "PRAGMA table_info(CustomerInfo)");
    while (info.step())
        if (info.text(1).startsWith("CustomField"))
            customerTypes << info.text(2);
    // CustomerInfo carries 10 ntext and 10 datetime CustomField columns.
    EXPECT_EQ(customerTypes.count("ntext"), 10);
    EXPECT_EQ(customerTypes.count("datetime"), 10);

    QStringList params;
    for (const auto& [k, v] : schema::DefaultSystemParams())
        params << k + '=' + v;
    // 16 default parameters, stored in the order DefaultSystemParams gives.
    EXPECT_EQ(params.size(), 16);
    EXPECT_EQ(column(d, "select ParamName||'='||ParamValue from SystemParams order by rowid"),
              params);
    EXPECT_EQ(column(d, "select ID||Name from MobileTypes order by ID"),
              QStringList({"1移动", "2联通", "3电信"}));
    EXPECT_EQ(column(d, "select ID||Name from SmsTypes"), QStringList("0已发送短语"));
    // 35 network codes with IDs 1..35, grouped under mobile types 1..3.
    EXPECT_EQ(column(d, "select count(*)||','||min(ID)||','||max(ID) from MobileNetCodes"),
              QStringList("35,1,35"));
    EXPECT_EQ(
        column(d, "select TypeId||':'||group_concat(NetCode) from MobileNetCodes group by TypeId"),
        QStringList(
            {"1:134,135,136,137,138,139,150,151,152,157,158,159,182,183,184,187,188,147,178",
             "2:130,131,132,155,156,145,185,186,176", "3:133,153,180,181,189,177,173"}));

    // The cached getters are filled from the defaults at start. Before any login, UserId is 0 and
    // UserChanged is false.
    EXPECT_EQ(dm->GetSystemParamStr("AppTitle", {}), "沐禾企信通");
    EXPECT_EQ(dm->Func_BatchSendSMSNormal(), "msg/HttpBatchSendSM");
    EXPECT_EQ(dm->Func_QueryReply(), "msg/QueryMo");
    EXPECT_EQ(dm->SmsOneWordCount(), 70);
    EXPECT_EQ(dm->SmsSendNumberCountNormal(), 50000);
    EXPECT_EQ(dm->UserId, 0);
    EXPECT_FALSE(dm->UserChanged);

    // The file is unreadable without the key.
    db::Database bare;
    // Without the key the file will not open and carries no plain header.
    EXPECT_FALSE(bare.open(dm->DatabasePath(), {}));
    EXPECT_FALSE(readFile(dm->DatabasePath()).startsWith("SQLite format 3"));
}

// The persistent dump, Custom parameter included, is identical after a second start. The session
// tables are empty again because the tmpQueryReply row lived only in the first session, and
// nothing is moved aside.
TEST(DataModuleStart, SecondStartChangesNothing) {
    TempHome home;
    QString before;
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UniConnection1.exec("insert into tmpQueryReply (FromNumber) values('x')");
        dm->SetSystemParam("Custom", "v");
        before = dump(dm->UniConnection1);
    }
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    EXPECT_EQ(dump(dm->UniConnection1), before);
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from tmpQueryReply"), QStringList("0"));
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from tmpQueryReport"), QStringList("0"));
    EXPECT_TRUE(dm->LastMovedAsidePath().isEmpty());
}

TEST(DataModuleStart, ExistingTablesAreNeverAlteredAndLostOnesComeBackEmpty) {
    if (TestOnServer())
        GTEST_SKIP() << "a file made before the start: the book is on the server";
    TempHome home;
    {
        db::Database d;
        ASSERT_TRUE(d.open(home.File("corvane.db"), TestKey()));
        ASSERT_TRUE(d.exec("create table SmsRecords (ID integer PRIMARY KEY, UserId integer)"));
        ASSERT_TRUE(d.exec(
            "create table systemparams (ParamName VARCHAR(80) PRIMARY KEY, ParamValue ntext)"));
    }
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    db::Database& d = dm->UniConnection1;
    // On a file that already has tables, an existing table keeps its own 2 columns. Lowercase
    // systemparams counts as SystemParams, so it gets no default rows, and the missing MobileTypes
    // comes back empty; reads fall back to their defaults. The file ends with all 13 tables.
    EXPECT_EQ(column(d, "PRAGMA table_info(SmsRecords)").size(), 2);
    // SystemParams existed (another letter case), so no default rows were written.
    EXPECT_EQ(column(d, "select count(*) from SystemParams"), QStringList("0"));
    EXPECT_EQ(column(d, "select count(*) from MobileTypes"), QStringList("0"));
    EXPECT_EQ(dm->GetSystemParamInt("SmsOneWordCount", 70), 70);
    EXPECT_EQ(column(d, "select count(*) from sqlite_master where type='table'"),
              QStringList("13"));
}

TEST(DataModuleStart, OlderLayoutIsUpgradedOnceAndACurrentFileIsOnlyRead) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's user_version and bytes: the book is on the server";
    const int current = schema::kLayoutVersion;
    struct Case {
        const char* file;
        QString change; // made to a file of this program before the start
        int version;    // recorded after the start
        bool rewritten;
    } cases[] = {
        {"current", {}, current, false},
        {"made before the layout was recorded", "PRAGMA user_version = 0", current, true},
        {"made before the send journal", "drop table SmsSendBatches; PRAGMA user_version = 0",
         current, true},
        {"made before the opt-out list",
         "drop index Idx_OptOutList_UserNumber; drop table OptOutList; PRAGMA user_version = 1",
         current, true},
        {"made before the open-sends index",
         "drop index Idx_SmsSendBatches_Open; PRAGMA user_version = 0", current, true},
        {"recording the layout but missing an index", "drop index Idx_CustomerInfo_MobileUser",
         current, true},
        {"of a later layout", QString("PRAGMA user_version = %1").arg(current + 1), current + 1,
         false},
    };
    // Each case builds a current file with a marker and a customer row, changes it as the case
    // says, and starts again. User rows and the marker survive, user_version ends as expected, and
    // the bytes change only when an upgrade ran. A missing index counts as outdated even with the
    // current version, while a later layout is left untouched and keeps its number.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        TempHome home;
        const QString path = home.File("corvane.db");
        QString expected;
        {
            auto dm = OpenDataModule(home);
            ASSERT_TRUE(dm);
            dm->SetSystemParam("Marker", "kept");
            ASSERT_TRUE(
                dm->UniConnection1.exec("insert into CustomerInfo (Name,MobileNumber,UserId) "
                                        "values('张三','13800000001',1)"));
            expected = dump(dm->UniConnection1);
        }
        if (!c.change.isEmpty()) {
            db::Database d;
            ASSERT_TRUE(d.open(path, TestKey()));
            ASSERT_TRUE(d.exec(c.change));
        }
        const QByteArray before = readFile(path);
        {
            auto dm = OpenDataModule(home);
            ASSERT_TRUE(dm);
            EXPECT_EQ(dump(dm->UniConnection1), expected);
            EXPECT_EQ(column(dm->UniConnection1, "PRAGMA user_version"),
                      QStringList(QString::number(c.version)));
            EXPECT_EQ(dm->GetSystemParamStr("Marker", {}), "kept");
        }
        const QByteArray upgraded = readFile(path);
        EXPECT_EQ(upgraded != before, c.rewritten);
        // The upgrade ran once: the next start only reads.
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm.reset();
        EXPECT_EQ(readFile(path), upgraded);
    }
}

TEST(DataModuleStart, JournalWithoutTheSeatGetsItAndKeepsItsRows) {
    TempHome home;
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        db::Database& d = dm->UniConnection1;
        // This is the journal's older shape without Seat. Column types come from dialect
        // columnType so the same text works on both engines; the layout version is set back to 2.
        const QString old =
            QStringLiteral(
                "create table SmsSendBatches (ID %1, RecordId integer, BatchNo integer, "
                "FirstDetailId integer, LastDetailId integer, SmsCount integer, State %2, "
                "SendTime %2, Closed %2)")
                .arg(db::dialect::columnType(d.engine(), "integer PRIMARY KEY"),
                     db::dialect::columnType(d.engine(), "varchar(10)"));
        ASSERT_TRUE(d.exec("drop table SmsSendBatches")) << d.lastError().toStdString();
        ASSERT_TRUE(d.exec(old)) << d.lastError().toStdString();
        ASSERT_TRUE(d.exec("insert into SmsSendBatches (RecordId,BatchNo,FirstDetailId,"
                           "LastDetailId,SmsCount,State,SendTime,Closed) "
                           "values(4,1,10,19,10,'accepted','','1')"));
        ASSERT_TRUE(d.setLayoutVersion(2));
    }
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    db::Database& d = dm->UniConnection1;
    // The start adds Seat, keeps the old row with Seat NULL (shown as '-'), raises the version and
    // rebuilds the open-sends index. schemaObjects is compared in lowercase.
    EXPECT_TRUE(d.columnsOf("SmsSendBatches").contains("Seat", Qt::CaseInsensitive));
    EXPECT_EQ(column(d, "select cast(RecordId as text) || State || coalesce(Seat,'-') "
                        "from SmsSendBatches"),
              QStringList("4accepted-"));
    EXPECT_EQ(d.layoutVersion(), schema::kLayoutVersion);
    // Back in full: the indexes the table took with it too.
    const QStringList objects = d.schemaObjects();
    EXPECT_TRUE(objects.contains("idx_smssendbatches_open"));
}

TEST(DataModuleStart, FileThatCannotRecordTheLayoutStillStartsAndIsCheckedAgain) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's user_version: the book is on the server";
    TempHome home;
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        ASSERT_TRUE(dm->UniConnection1.exec("PRAGMA user_version = 0"));
    }
    db::Database d;
    ASSERT_TRUE(d.open(home.File("corvane.db"), TestKey()));
    // What a read-only file does to the write of the version.
    sqlite3_set_authorizer(
        d.handle(),
        [](void*, int action, const char* name, const char* value, const char*, const char*) {
            const bool write = action == SQLITE_PRAGMA && value &&
                               QByteArray(name).compare("user_version", Qt::CaseInsensitive) == 0;
            return write ? SQLITE_DENY : SQLITE_OK;
        },
        nullptr);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        // CreateTables still succeeds and the version stays 0, so the second pass checks the file
        // again. The temporary tables are dropped between passes so each pass must create them.
        EXPECT_TRUE(schema::CreateTables(d));
        EXPECT_EQ(column(d, "PRAGMA user_version"), QStringList("0"));
        EXPECT_EQ(column(d, "select name from sqlite_temp_master where type='table' order by name"),
                  QStringList({"tmpQueryReply", "tmpQueryReport"}));
        ASSERT_TRUE(d.exec("drop table tmpQueryReply; drop table tmpQueryReport"));
    }
}

TEST(DataModuleStart, LoginFindsOpenSendsWithoutReadingTheWholeJournal) {
    if (TestOnServer())
        GTEST_SKIP() << "the file engine's query plan: the book is on the server";
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    // The login's question: which sends of this user still have open batches.
    db::Statement plan(dm->UniConnection1,
                       "EXPLAIN QUERY PLAN select r.ID from SmsRecords r where r.UserId=? and "
                       "r.ID in (select RecordId from SmsSendBatches where Closed='0')");
    QStringList journalSteps;
    while (plan.step())
        if (plan.text(3).contains("SmsSendBatches"))
            journalSteps << plan.text(3);
    ASSERT_TRUE(plan.ok());
    // Only the open batches are read, whatever the history holds.
    ASSERT_EQ(journalSteps.size(), 1);
    EXPECT_TRUE(journalSteps[0].contains("INDEX Idx_SmsSendBatches_Open"))
        << journalSteps[0].toStdString();
}

TEST(DataModuleStart, UniqueTitleIndexRefusesDuplicateFieldDefinition) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    const char* sql =
        "insert into FieldDefines (UserId,TableName,Title) values(1,'CustomerInfo','姓名')";
    EXPECT_TRUE(dm->UniConnection1.exec(sql));
    // A second identical row breaks the unique index on (UserId, TableName, Title).
    EXPECT_FALSE(dm->UniConnection1.exec(sql));
}

// --- rebuild -----------------------------------------------------------------

TEST(DataModuleRebuild, PlainOldFileIsMovedAsideAndItsRowsCarriedOver) {
    if (TestOnServer())
        GTEST_SKIP() << "the rebuild of an old file: the book is on the server";
    TempHome home;
    {
        db::Database old;
        ASSERT_TRUE(old.open(home.File("corvane.db"), {}));
        ASSERT_TRUE(old.exec(
            "create table CustomerInfo (ID integer PRIMARY KEY, Name NVARCHAR(20), Birthday "
            "DateTime, CreateTime DateTime, Memo ntext, UserId integer);"
            "insert into CustomerInfo values(7, 'O''Brien \"x\"', '1899-12-30', '2024-05-01', "
            "NULL, 3);"
            "insert into CustomerInfo values(9, '李四', '1990-02-28 08:30:00', '', 'memo', 3);"
            "create table SystemParams (ParamName VARCHAR(80) PRIMARY KEY, ParamValue ntext);"
            "insert into SystemParams values('AppTitle', 'Old title');"));
    }
    const QByteArray oldBytes = readFile(home.File("corvane.db"));
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    // The plain file is moved to corvane.db.old byte for byte.
    EXPECT_EQ(dm->LastMovedAsidePath(), home.File("corvane.db.old"));
    EXPECT_EQ(readFile(home.File("corvane.db.old")), oldBytes);

    db::Database& d = dm->UniConnection1;
    // Rows come across with values normalised. '1899-12-30' (the zero date) and an empty date
    // become empty, a bare date gains 00:00:00, and NULL Memo becomes empty text; quotes survive.
    EXPECT_EQ(column(d,
                     "select ID||'|'||Name||'|'||Birthday||'|'||CreateTime||'|'||Memo||'|'||UserId "
                     "from CustomerInfo order by ID"),
              QStringList({"7|O'Brien \"x\"||2024-05-01 00:00:00||3",
                           "9|李四|1990-02-28 08:30:00||memo|3"}));
    EXPECT_EQ(column(d, "select typeof(Memo) from CustomerInfo where ID=7"), QStringList("text"));
    // Copied tables lose their default rows; tables the old file lacks keep them.
    EXPECT_EQ(column(d, "select ParamName||'='||ParamValue from SystemParams"),
              QStringList("AppTitle=Old title"));
    EXPECT_EQ(column(d, "select count(*) from MobileNetCodes"), QStringList("35"));
    EXPECT_FALSE(readFile(dm->DatabasePath()).startsWith("SQLite format 3"));
}

TEST(DataModuleRebuild, UnknownColumnOrTableRollsTheWholeCopyBack) {
    if (TestOnServer())
        GTEST_SKIP() << "the rebuild of an old file: the book is on the server";
    struct Case {
        const char* name;
        const char* ddl;
    } cases[] = {
        {"unknown column", "create table SmsTypes (ID integer PRIMARY KEY, Name text, Extra text);"
                           "insert into SmsTypes values(5, 'a', 'b');"},
        {"unknown table", "create table SmsTypes (ID integer PRIMARY KEY, Name text);"
                          "insert into SmsTypes values(5, 'a');"
                          "create table Foreign_ (x text); insert into Foreign_ values('y');"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempHome home;
        {
            db::Database old;
            ASSERT_TRUE(old.open(home.File("corvane.db"), {}));
            ASSERT_TRUE(old.exec(c.ddl));
        }
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        // A column or table the schema lacks aborts the whole copy: SmsTypes holds only its
        // default row, not row 5, and the old file is still moved aside.
        EXPECT_EQ(column(dm->UniConnection1, "select ID||Name from SmsTypes"),
                  QStringList("0已发送短语"));
        EXPECT_TRUE(QFileInfo::exists(home.File("corvane.db.old")));
    }
}

TEST(DataModuleRebuild, DamagedFileRebuildsAndNeverReplacesAnEarlierOldCopy) {
    if (TestOnServer())
        GTEST_SKIP() << "the rebuild of a damaged file: the book is on the server";
    TempHome home;
    const QByteArray first(8192, 'x');
    ASSERT_TRUE(writeFile(home.File("corvane.db"), first));
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        // An 8192-byte junk file is rebuilt fresh, with 3 mobile types, and the junk is kept at
        // .old.
        EXPECT_EQ(column(dm->UniConnection1, "select count(*) from MobileTypes"), QStringList("3"));
    }
    EXPECT_EQ(readFile(home.File("corvane.db.old")), first);

    const QByteArray second(8192, 'y');
    ASSERT_TRUE(writeFile(home.File("corvane.db"), second));
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    // A second junk file goes to .old.1; the earlier .old is left as it was.
    EXPECT_EQ(dm->LastMovedAsidePath(), home.File("corvane.db.old.1"));
    EXPECT_EQ(readFile(home.File("corvane.db.old")), first);
    EXPECT_EQ(readFile(home.File("corvane.db.old.1")), second);
}

TEST(DataModuleRebuild, FileUnderAnotherKeyIsMovedAsideWithNothingCopied) {
    TempHome home;
    {
        db::Database other;
        ASSERT_TRUE(other.open(home.File("corvane.db"), QByteArrayLiteral("another")));
        ASSERT_TRUE(other.exec("create table SmsTypes (ID integer PRIMARY KEY, Name text)"));
    }
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    // A file under another key is treated as unreadable: it is moved aside and nothing is copied.
    // The .old file still opens under that key, so the move kept its bytes.
    EXPECT_EQ(column(dm->UniConnection1, "select ID||Name from SmsTypes"),
              QStringList("0已发送短语"));
    db::Database check;
    EXPECT_TRUE(check.open(home.File("corvane.db.old"), QByteArrayLiteral("another")));
}

TEST(DataModuleRebuild, ProgressIsShownAndClosed) {
    if (TestOnServer())
        GTEST_SKIP() << "the rebuild of an old file: the book is on the server";
    // Records each Show and Close and keeps the last prompt. For one table with two rows, the
    // expected final prompt is "1/1(2/2)", shown and closed once each.
    struct Recorder : IRebuildProgress {
        void Show() override { log << "show"; }
        void SetPrompt(const QString& t) override { last = t; }
        void Close() override { log << "close"; }
        QStringList log;
        QString last;
    } progress;
    TempHome home;
    {
        db::Database old;
        ASSERT_TRUE(old.open(home.File("corvane.db"), {}));
        ASSERT_TRUE(
            old.exec("create table SmsTypes (ID integer PRIMARY KEY, Name text);"
                     "insert into SmsTypes values(0,'a'); insert into SmsTypes values(1,'b');"));
    }
    auto dm = OpenDataModule(home, &progress);
    ASSERT_TRUE(dm);
    EXPECT_EQ(progress.log, QStringList({"show", "close"}));
    EXPECT_EQ(progress.last, "1/1(2/2)");
}

TEST(DataModuleRebuild, LockedFileIsNotMovedAside) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's lock: the book is on the server";
    TempHome home;
    { ASSERT_TRUE(OpenDataModule(home)); }
    db::Database holder;
    ASSERT_TRUE(holder.open(home.File("corvane.db"), TestKey()));
    // Another connection holds an exclusive transaction. The start fails with an error naming the
    // file, and the file is not moved aside as if it were damaged. The ROLLBACK releases the lock.
    ASSERT_TRUE(holder.exec("BEGIN EXCLUSIVE"));
    QString error;
    auto dm = OpenDataModule(home, nullptr, &error);
    EXPECT_FALSE(dm);
    EXPECT_TRUE(error.contains("corvane.db")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(home.File("corvane.db.old")));
    holder.exec("ROLLBACK");
}

TEST(DataModuleRebuild, FileUnderTheFormerKeyIsCarriedOverToTheKeyInEffect) {
    if (TestOnServer())
        GTEST_SKIP() << "the file's key: the book is on the server";
    TempHome home;
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->SetSystemParam("AppTitle", "made under the former key");
        ASSERT_TRUE(dm->UniConnection1.exec("insert into SmsNotes (TypeId,SmsNote) values(0,'n')"));
    }
    const QByteArray before = readFile(home.File("corvane.db"));
    TDataModuleOptions options;
    options.AppDir = home.Dir();
    options.Key = "ab,cd";
    // A file under FormerKey is moved aside and its contents are copied into a new file under Key,
    // which then opens with the new key.
    options.FormerKey = TestKey();
    TDataModule1 dm(options);
    ASSERT_TRUE(dm.DataModuleCreate(nullptr));
    EXPECT_EQ(dm.LastMovedAsidePath(), home.File("corvane.db.old"));
    EXPECT_EQ(readFile(home.File("corvane.db.old")), before);
    EXPECT_EQ(dm.GetSystemParamStr("AppTitle", {}), "made under the former key");
    EXPECT_EQ(column(dm.UniConnection1, "select SmsNote from SmsNotes"), QStringList("n"));
    db::Database check;
    EXPECT_TRUE(check.open(home.File("corvane.db"), "ab,cd"));
}

// --- starts cut off ----------------------------------------------------------

// Runs a start in a child process that dies by SIGKILL at the named step.
void startKilledAt(const TempHome& home, const char* killAt) {
    // EXPECT_EXIT runs the block in a child process, and OnStep raises SIGKILL when the start
    // reports the named step. If that step never comes, _exit(0) ends the child normally and fails
    // the KilledBySignal check, so a renamed step shows as a failure. The empty pattern accepts
    // any stderr.
    EXPECT_EXIT(
        {
            TDataModuleOptions options;
            options.AppDir = home.Dir();
            options.Key = TestKey();
            options.DatabaseUrl = home.DatabaseUrl();
            options.OnStep = [killAt](const char* step) {
                if (qstrcmp(step, killAt) == 0)
                    ::raise(SIGKILL);
            };
            TDataModule1 dm(options);
            dm.DataModuleCreate(nullptr);
            ::_exit(0); // the step never came
        },
        ::testing::KilledBySignal(SIGKILL), "");
}

QStringList filesIn(const TempHome& home) {
    // Lists hidden files too, sorted by name, so leftover journal or part files show up.
    return QDir(home.Dir()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

TEST(DataModuleCutOff, FirstStartKilledBeforeItsCommitIsMadeWholeByTheNext) {
    TempHome fresh;
    QString expected;
    {
        auto dm = OpenDataModule(fresh);
        ASSERT_TRUE(dm);
        expected = dump(dm->UniConnection1);
    }
    // After a first start is killed once its tables are created or once its defaults are written,
    // the next start must give the same dump as a clean start, including the default server
    // address.
    for (const char* step : {"tables-created", "defaults-written"}) {
        SCOPED_TRACE(step);
        TempHome home;
        startKilledAt(home, step);
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        EXPECT_EQ(dump(dm->UniConnection1), expected);
        EXPECT_EQ(dm->GetServerIp(), "127.0.0.1:8089");
    }
}

TEST(DataModuleCutOff, RebuildKilledAnywhereIsDoneAgainAtTheNextStart) {
    if (TestOnServer())
        GTEST_SKIP() << "the rebuild of an old file: the book is on the server";
    // The kills fall across the whole rebuild. Until the new file is complete, corvane.db keeps
    // its original bytes. The next start redoes the rebuild, copies every row, encrypts the file
    // and leaves exactly the new file and .old.
    const char* const steps[] = {"tables-created", "rebuild-table-copied", "rebuild-copied",
                                 "rebuild-moved-aside"};
    for (const char* step : steps) {
        SCOPED_TRACE(step);
        TempHome home;
        {
            db::Database old;
            ASSERT_TRUE(old.open(home.File("corvane.db"), {}));
            ASSERT_TRUE(old.exec(
                "create table SmsTypes (ID integer PRIMARY KEY, Name text);"
                "insert into SmsTypes values(0,'已发送短语'); insert into SmsTypes "
                "values(4,'节日');"
                "create table SmsNotes (ID integer PRIMARY KEY, TypeId integer, SmsNote ntext);"
                "insert into SmsNotes values(1,4,'新年快乐'); insert into SmsNotes values(2,4,'x');"
                "create table CustomerInfo (ID integer PRIMARY KEY, Name NVARCHAR(20), "
                "UserId integer);"
                "insert into CustomerInfo values(7,'张三',3);"));
        }
        const QByteArray original = readFile(home.File("corvane.db"));
        startKilledAt(home, step);
        // Until the new file is complete, the old one keeps its name.
        EXPECT_EQ(readFile(home.File("corvane.db")), original);

        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        db::Database& d = dm->UniConnection1;
        EXPECT_EQ(column(d, "select ID||Name from SmsTypes order by ID"),
                  QStringList({"0已发送短语", "4节日"}));
        EXPECT_EQ(column(d, "select ID||TypeId||SmsNote from SmsNotes order by ID"),
                  QStringList({"14新年快乐", "24x"}));
        EXPECT_EQ(column(d, "select ID||Name||UserId from CustomerInfo"), QStringList("7张三3"));
        EXPECT_EQ(column(d, "select count(*) from MobileNetCodes"), QStringList("35"));
        EXPECT_FALSE(readFile(home.File("corvane.db")).startsWith("SQLite format 3"));
        EXPECT_EQ(dm->LastMovedAsidePath(), home.File("corvane.db.old"));
        EXPECT_EQ(readFile(home.File("corvane.db.old")), original);
        EXPECT_EQ(filesIn(home), QStringList({"corvane.db", "corvane.db.old"}));
    }
}

TEST(DataModuleCutOff, LeftoverOfARebuildIsNeverTakenForTheDatabase) {
    if (TestOnServer())
        GTEST_SKIP() << "the rebuild of an old file: the book is on the server";
    TempHome home;
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->SetSystemParam("Marker", "the real file");
    }
    // What a rebuild cut off under another key setting left beside the file.
    const QString part = TDataModule1::RebuildPartPath(home.File("corvane.db"));
    {
        db::Database leftover;
        ASSERT_TRUE(leftover.open(part, TestKey()));
        ASSERT_TRUE(leftover.exec("create table SystemParams (ParamName VARCHAR(80) PRIMARY "
                                  "KEY, ParamValue ntext)"));
    }
    ASSERT_TRUE(writeFile(part + "-journal", "stale"));
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    EXPECT_EQ(dm->GetSystemParamStr("Marker", {}), "the real file");
    EXPECT_EQ(filesIn(home), QStringList("corvane.db"));
}

// --- parameters --------------------------------------------------------------

TEST(SystemParams, IntegerReadsFallBackToTheDefault) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    struct Case {
        const char* stored; // nullptr: row absent
        int expected;
    } cases[] = {{nullptr, 70}, {"abc", 70}, {"", 70}, {"80", 80}, {"-3", -3}, {"8.5", 70}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        dm->UniConnection1.exec("delete from SystemParams where ParamName='SmsOneWordCount'");
        if (c.stored)
            dm->SetSystemParam("SmsOneWordCount", QString::fromUtf8(c.stored));
        EXPECT_EQ(dm->GetSystemParamInt("SmsOneWordCount", 70), c.expected);
    }
}

TEST(SystemParams, StringReadsAndWrites) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    // A stored empty string comes back empty, not as the default; only an absent key gives the
    // default.
    dm->SetSystemParam("AppTitle", "");
    EXPECT_EQ(dm->GetSystemParamStr("AppTitle", "沐禾企信通"), "");
    EXPECT_EQ(dm->GetSystemParamStr("NoSuchKey", "dflt"), "dflt");

    const QString tricky = "it's \"quoted\"'); delete from SystemParams; --";
    dm->SetSystemParam("NewKey", "first");
    EXPECT_EQ(dm->GetSystemParamStr("NewKey", {}), "first");
    dm->SetSystemParam("NewKey", tricky);
    EXPECT_EQ(dm->GetSystemParamStr("NewKey", {}), tricky);
    // Names are case-sensitive, so "newkey" falls back. 17 rows are the 16 defaults plus NewKey,
    // since AppTitle already existed.
    EXPECT_EQ(dm->GetSystemParamStr("newkey", "other"), "other");
    EXPECT_EQ(column(dm->UniConnection1, "select count(*) from SystemParams"), QStringList("17"));

    dm->SetServerIp("gw.example.net:8089");
    EXPECT_EQ(dm->GetServerIp(), "gw.example.net:8089");
    EXPECT_EQ(dm->GetUrlPath(), "http://gw.example.net:8089/");
}

TEST(SystemParams, CachedSettingsAreReadAtStart) {
    TempHome home;
    {
        auto dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->SetSystemParam("SmsOneWordCount", "abc");
        dm->SetSystemParam("SmsMultiWordCount", "60");
        dm->SetSystemParam("ServiceQQs", "小王=1001\r\n小李=1002\r\n");
        dm->UniConnection1.exec("delete from SystemParams where ParamName='Func_QueryReply'");
    }
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    // The cached getters are read at start: an invalid count gives 70, 60 is kept, and the list
    // parameter is split at CRLF with no trailing empty entry. The deleted Func_QueryReply comes
    // back as its default, and CompanyCopyRight is empty.
    EXPECT_EQ(dm->SmsOneWordCount(), 70);
    EXPECT_EQ(dm->SmsMultiWordCount(), 60);
    EXPECT_EQ(dm->ServiceQQs(), QStringList({"小王=1001", "小李=1002"}));
    EXPECT_EQ(dm->Func_QueryReply(), "msg/QueryMo");
    EXPECT_EQ(dm->CompanyCopyRight(), "");
}

TEST(DataModuleHelpers, GetLastInsertId) {
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    db::Database& d = dm->UniConnection1;
    // Gives 1 on a table with nothing inserted and 2 after two inserts. A table name with an
    // appended statement yields 1, and the table keeps its 2 rows, so the name is never run as
    // SQL.
    EXPECT_EQ(TDataModule1::GetLastInsertId(d, "SmsNotes"), 1);
    ASSERT_TRUE(d.exec("insert into SmsNotes (TypeId, SmsNote) values(0, 'a')"));
    ASSERT_TRUE(d.exec("insert into SmsNotes (TypeId, SmsNote) values(0, 'b')"));
    EXPECT_EQ(TDataModule1::GetLastInsertId(d, "SmsNotes"), 2);
    EXPECT_EQ(TDataModule1::GetLastInsertId(d, "SmsNotes; drop table SmsNotes"), 1);
    EXPECT_EQ(column(d, "select count(*) from SmsNotes"), QStringList("2"));
}

} // namespace
