// The watcher of a server book: what another seat commits reaches this seat
// once per burst, this seat's own writes and other books do not, and a lost
// session ends in a request to read everything again.

#include "core/uBookWatcher.h"
#include "core/uDataModule.h"
#include "core/uSchema.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace {

// Polls the condition while pumping the Qt event loop in 20 ms slices, so signals queued to this
// thread (the watcher's reports) are delivered while the test waits. It returns the condition's
// last value, so a condition met just as the deadline passes still counts.
bool waitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

// Waits the full time with events pumped. Tests call it before checking that nothing more arrived,
// because a report can reach the recorded vectors only during event processing.
void idle(int ms) {
    waitFor([] { return false; }, ms);
}

// Longer than a burst may take to be reported.
constexpr int kSettleMs = TBookWatcher::kLongestWaitMs + 400;

class BookWatcherTest : public ::testing::Test {
protected:
    // Two sessions on one server book: the book's own connection is the watched seat, and other is
    // a separate session standing for another seat. The handlers are connected before Start, so no
    // report sent at start is missed; Changed appends its kind set and ReloadAll counts.
    void SetUp() override {
        if (!TestOnServer())
            GTEST_SKIP() << "another seat writes to the book only on a server";
        book = OpenDataModule(home);
        ASSERT_TRUE(book);
        ASSERT_TRUE(other.openServer(home.DatabaseUrl())) << other.lastError().toStdString();
        watcher = std::make_unique<TBookWatcher>(book->UniConnection1);
        QObject::connect(watcher.get(), &TBookWatcher::Changed,
                         [this](TBookWatcher::Kinds k) { changes.push_back(k); });
        QObject::connect(watcher.get(), &TBookWatcher::ReloadAll, [this] { ++reloads; });
        ASSERT_TRUE(watcher->Start());
        ASSERT_TRUE(watcher->Listening());
    }

    // Runs SQL as the other seat and records a non-fatal failure naming the statement and the
    // server's error. It returns the outcome so callers can ASSERT on it.
    bool otherExec(const QString& sql) {
        const bool ok = other.exec(sql);
        EXPECT_TRUE(ok) << sql.toStdString() << ": " << other.lastError().toStdString();
        return ok;
    }
    // Allows up to 3 s for the first report; callers then idle for kSettleMs to show that no
    // second report follows.
    bool oneChange() {
        return waitFor([this] { return !changes.empty(); }, 3000);
    }

    TempHome home;
    std::unique_ptr<TDataModule1> book;
    db::Database other;
    std::unique_ptr<TBookWatcher> watcher;
    std::vector<TBookWatcher::Kinds> changes;
    int reloads = 0;
};

// Each watched table maps to one kind. Statements such as the ID=-1 ones may touch no row and are
// still expected to be reported, so a committed statement on the table is enough.
TEST_F(BookWatcherTest, EachWatchedTableReportsItsKind) {
    const struct {
        const char* sql;
        TBookWatcher::Kinds kind;
    } cases[] = {
        {"insert into CustomerInfo (TypeId,UserId,MobileNumber,Name) "
         "values(1,1,'13800000001','甲')",
         TBookWatcher::Customers},
        {"insert into CustomerTypeInfo (UserId,Title,LeftNode,RightNode,Level,NodeType) "
         "values(1,'客户',1,2,0,0)",
         TBookWatcher::Groups},
        {"update FieldDefines set IsUsed='1' where ID=-1", TBookWatcher::Fields},
        {"delete from SmsRecords where ID=-1", TBookWatcher::Records},
        {"delete from SmsRecordDetails where ID=-1", TBookWatcher::Details},
        {"truncate SmsSendBatches", TBookWatcher::Batches},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        // The settle idle at the end of each case also keeps one case's burst from spilling into
        // the next case's changes.
        changes.clear();
        // A table no page shows goes first: the report names only the one that does.
        ASSERT_TRUE(otherExec("update SystemParams set ParamValue=ParamValue where ParamName='x'"));
        ASSERT_TRUE(otherExec(c.sql));
        ASSERT_TRUE(oneChange());
        EXPECT_EQ(changes.front(), c.kind);
        idle(kSettleMs);
        // Exactly one report per case. The unwatched SystemParams statement and the watched one,
        // run back to back, yield a single report whose kind names only the watched table.
        EXPECT_EQ(changes.size(), 1u);
    }
    EXPECT_EQ(reloads, 0);
}

// Three inserts inside an open transaction must report nothing until COMMIT. The commit and an
// autocommitted update right after it then merge into one report with both kinds OR-ed: Customers
// | Groups.
TEST_F(BookWatcherTest, NothingBeforeCommitThenOneReportPerBurst) {
    ASSERT_TRUE(otherExec("BEGIN"));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(otherExec(QString("insert into CustomerInfo (TypeId,UserId,MobileNumber,Name) "
                                      "values(1,1,'1380000000%1','乙')")
                                  .arg(i)));
    idle(kSettleMs);
    EXPECT_TRUE(changes.empty()) << "reported before the commit";
    ASSERT_TRUE(otherExec("COMMIT"));
    // A second transaction right after joins the same burst.
    ASSERT_TRUE(otherExec("update CustomerTypeInfo set Title='x' where ID=-1"));
    ASSERT_TRUE(oneChange());
    idle(kSettleMs);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes.front(), TBookWatcher::Customers | TBookWatcher::Groups);

    // A rolled-back transaction announces nothing.
    changes.clear();
    // BEGIN, delete and ROLLBACK are sent in one exec; undone work leaves nothing to announce.
    ASSERT_TRUE(otherExec("BEGIN; delete from CustomerInfo; ROLLBACK"));
    idle(kSettleMs);
    EXPECT_TRUE(changes.empty());
}

// kLongestWaitMs caps how long a burst is held. So two seconds of changes every 100 ms give
// between 2 and 4 reports, not a single one at the end and not one per change.
TEST_F(BookWatcherTest, AStreamOfChangesIsStillReportedWhileItLasts) {
    // Changes every 100 ms for about two seconds never leave a quiet gap.
    QDeadlineTimer until(2000);
    while (!until.hasExpired()) {
        ASSERT_TRUE(otherExec("delete from CustomerInfo where ID=-1"));
        idle(100);
    }
    EXPECT_GE(changes.size(), 2u);
    EXPECT_LE(changes.size(), 4u);
}

TEST_F(BookWatcherTest, ThisSeatsOwnWritesAreLeftOut) {
    // Writes through the watcher's own connection. Nothing is reported, yet the other seat's later
    // delete is, so the silence comes from filtering and not from a dead listener.
    db::Database& own = book->UniConnection1;
    ASSERT_TRUE(own.exec("insert into CustomerInfo (TypeId,UserId,MobileNumber,Name) "
                         "values(1,1,'13800000009','自己')"));
    idle(kSettleMs);
    EXPECT_TRUE(changes.empty());
    // The watcher is listening all the same.
    ASSERT_TRUE(otherExec("delete from CustomerInfo where MobileNumber='13800000009'"));
    ASSERT_TRUE(oneChange());
    EXPECT_EQ(changes.front(), TBookWatcher::Customers);
}

TEST_F(BookWatcherTest, AnotherBookOnTheSameServerIsLeftOut) {
    // ServerScratch gives a second database on the same server. Tables created and changed there
    // must not reach this book's watcher.
    ServerScratch scratch;
    db::Database elsewhere;
    ASSERT_TRUE(elsewhere.openServer(scratch.Url())) << elsewhere.lastError().toStdString();
    ASSERT_TRUE(schema::CreateTables(elsewhere, {}));
    ASSERT_TRUE(elsewhere.exec("delete from CustomerInfo where ID=-1"));
    idle(kSettleMs);
    EXPECT_TRUE(changes.empty());
}

TEST_F(BookWatcherTest, ALostSessionAsksForEverythingOnceBack) {
    // BackendPid is the server process id of the watcher's session, and pg_terminate_backend ends
    // it from the other session. The wait allows three retry intervals plus 2 s. Exactly one
    // ReloadAll is expected, on a new session with a different pid, and a later change is still
    // reported without a second reload.
    const int pid = watcher->BackendPid();
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(otherExec(QString("select pg_terminate_backend(%1)").arg(pid)));
    ASSERT_TRUE(waitFor([this] { return reloads > 0; }, 3 * TBookWatcher::kRetryMs + 2000));
    EXPECT_EQ(reloads, 1);
    EXPECT_TRUE(watcher->Listening());
    EXPECT_NE(watcher->BackendPid(), pid);
    // It listens again on the new session.
    ASSERT_TRUE(otherExec("delete from SmsRecords where ID=-1"));
    ASSERT_TRUE(oneChange());
    EXPECT_EQ(changes.front(), TBookWatcher::Records);
    EXPECT_EQ(reloads, 1);
}

// On a file book there is nothing to listen to: Start returns false and Listening stays false.
TEST(BookWatcherOnFile, AFileBookIsNotWatched) {
    if (TestOnServer())
        GTEST_SKIP() << "about a book in a file";
    TempHome home;
    auto book = OpenDataModule(home);
    ASSERT_TRUE(book);
    TBookWatcher watcher(book->UniConnection1);
    EXPECT_FALSE(watcher.Start());
    EXPECT_FALSE(watcher.Listening());
}

} // namespace
