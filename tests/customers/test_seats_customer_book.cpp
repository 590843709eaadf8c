// Several seats (each its own application folder) editing one server book's
// customer groups and customers at the same time, as separate processes.

#include "core/uDataModule.h"
#include "customers/uCustomerRecord.h"
#include "customers/uCustomerType.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Holds one CustomerTypeInfo row; Left and Right are its nested-set bounds.
struct Group {
    int ID = 0;
    int User = 0;
    QString Title;
    int Left = 0;
    int Right = 0;
    int Level = 0;
};

std::vector<Group> groupsOf(db::Database& d, int user) {
    std::vector<Group> out;
    // Ordering by LeftNode lists every group before the groups inside it.
    db::Statement q(d, "select ID,UserId,Title,LeftNode,RightNode,Level from CustomerTypeInfo "
                       "where UserId=? order by LeftNode");
    q.bind(1, user);
    while (q.step())
        out.push_back(
            {q.integer(0), q.integer(1), q.text(2), q.integer(3), q.integer(4), q.integer(5)});
    EXPECT_TRUE(q.ok()) << q.error().toStdString();
    return out;
}

bool contains(const Group& outer, const Group& inner) {
    // Both comparisons are strict, so a group never contains itself.
    return outer.Left < inner.Left && inner.Right < outer.Right;
}

// The nested-set rules every operation keeps, for one user's groups: every
// bound used once, each group a proper interval, two groups either apart or
// one inside the other, and Level the number of groups around it.
void ExpectValidTree(const std::vector<Group>& groups) {
    QSet<int> bounds;
    for (const Group& g : groups) {
        EXPECT_LT(g.Left, g.Right) << g.ID;
        EXPECT_FALSE(bounds.contains(g.Left)) << "bound " << g.Left << " used twice";
        EXPECT_FALSE(bounds.contains(g.Right)) << "bound " << g.Right << " used twice";
        bounds << g.Left << g.Right;
    }
    for (const Group& g : groups) {
        // For example, bounds (1,6), (2,5) and (3,4) nest three deep, so their depths and expected
        // Levels are 0, 1 and 2.
        int depth = 0;
        for (const Group& other : groups) {
            if (other.ID == g.ID)
                continue;
            const bool apart = other.Right < g.Left || g.Right < other.Left;
            EXPECT_TRUE(apart || contains(other, g) || contains(g, other))
                << "groups " << g.ID << " and " << other.ID << " overlap";
            if (contains(other, g))
                ++depth;
        }
        EXPECT_EQ(g.Level, depth) << "group " << g.ID;
    }
}

// QProcess and QTemporaryDir can't be copied, so unique_ptr holds them. The temporary folder is
// removed when the seat is destroyed.
struct Seat {
    std::unique_ptr<QTemporaryDir> Home = std::make_unique<QTemporaryDir>();
    std::unique_ptr<QProcess> Process = std::make_unique<QProcess>();
};

void StartSeat(Seat& seat, const QString& bookUrl, const QStringList& args) {
    // The lock folder must exist before the worker starts. Each seat gets its own home and lock
    // folder but shares bookUrl.
    QDir().mkpath(seat.Home->path() + "/lock");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("SMSCLIENT_HOME", seat.Home->path());
    env.insert("SMSCLIENT_LOCK_DIR", seat.Home->path() + "/lock");
    env.insert("SMSCLIENT_DB_URL", bookUrl);
    seat.Process->setProcessEnvironment(env);
    seat.Process->setProgram(QStringLiteral(SEAT_WORKER_PATH));
    seat.Process->setArguments(args);
    seat.Process->start();
    // This ASSERT only leaves StartSeat, so the test goes on to wait on the other seats.
    ASSERT_TRUE(seat.Process->waitForStarted(10000));
}

QJsonObject FinishSeat(Seat& seat) {
    EXPECT_TRUE(seat.Process->waitForFinished(180000));
    EXPECT_EQ(seat.Process->exitStatus(), QProcess::NormalExit);
    const QByteArray err = seat.Process->readAllStandardError();
    // The worker's standard error is printed only when its exit code is not 0.
    EXPECT_EQ(seat.Process->exitCode(), 0) << err.toStdString();
    // Output that isn't a JSON object yields an empty report, which then contributes nothing to
    // the checks below.
    return QJsonDocument::fromJson(seat.Process->readAllStandardOutput()).object();
}

constexpr int kUser = 1;
constexpr int kOtherUser = 2;
constexpr int kSeats = 4;
// With 4 seats and 800 operations each, the checks below need more than 640 groups created and
// more than 640 customers added.
constexpr int kOperations = 800;

// Four seats each make a thousand random group adds, renames and deletes and
// customer adds in the same user's tree at once.
TEST(SeatsOnOneBook, GroupTreeStaysValidUnderConcurrentEdits) {
    if (!TestOnServer())
        GTEST_SKIP() << "several seats share a book only on a server";
    TempHome home;
    auto dm = OpenDataModule(home);
    ASSERT_TRUE(dm);
    db::Database& d = dm->UniConnection1;
    // The other user's small tree and one customer are made first as a baseline that the seats
    // must not touch.
    dm->UserId = kOtherUser;
    const int theirs = TCustomerType::AddType(*dm, 0, "他人");
    ASSERT_GT(TCustomerType::AddType(*dm, theirs, "他人子"), 0);
    ASSERT_TRUE(TCustomerRecord::Insert(*dm, theirs, {{"MobileNumber", "13900000000"}}).isEmpty());
    const std::vector<Group> otherBefore = groupsOf(d, kOtherUser);
    dm->UserId = kUser;
    const int first = TCustomerType::AddType(*dm, 0, "客户");
    ASSERT_GT(first, 0);

    std::vector<Seat> seats(kSeats);
    for (int i = 0; i < kSeats; ++i)
        StartSeat(seats[i], home.DatabaseUrl(),
                  {QString::number(kUser), QString::number(1000 + i), QString::number(kOperations),
                   QStringLiteral("w%1").arg(i)});
    std::vector<QJsonObject> reports;
    // All seats start before any is waited on, so their operations overlap.
    for (Seat& s : seats)
        reports.push_back(FinishSeat(s));

    const std::vector<Group> groups = groupsOf(d, kUser);
    ExpectValidTree(groups);
    EXPECT_EQ(groupsOf(d, kOtherUser).size(), otherBefore.size());
    for (const Group& g : groupsOf(d, kOtherUser))
        EXPECT_TRUE(std::any_of(otherBefore.begin(), otherBefore.end(),
                                [&](const Group& b) {
                                    return b.ID == g.ID && b.Left == g.Left && b.Right == g.Right &&
                                           b.Title == g.Title;
                                }))
            << "the other user's group " << g.ID << " changed";

    // What the seats say they did, against what the book holds.
    QMap<int, QStringList> titles{{first, {"客户"}}}; // every title a group was given
    QMap<int, int> parentOf;
    QSet<int> deleted;
    QMap<int, int> customers; // customer -> group
    int made = 0, removed = 0;
    for (const QJsonObject& r : reports) {
        EXPECT_TRUE(r["failures"].toArray().isEmpty())
            << QJsonDocument(r["failures"].toArray()).toJson().toStdString();
        // Each created entry holds the ID, the parent ID and the title. An ID reported by two
        // seats is a failure.
        for (const QJsonValue& v : r["created"].toArray()) {
            const QJsonArray c = v.toArray();
            EXPECT_FALSE(titles.contains(c[0].toInt())) << "two seats got group " << c[0].toInt();
            titles[c[0].toInt()] << c[2].toString();
            parentOf[c[0].toInt()] = c[1].toInt();
            ++made;
        }
        for (const QJsonValue& v : r["deleted"].toArray()) {
            deleted << v.toInt();
            ++removed;
        }
        for (const QJsonValue& v : r["customers"].toArray()) {
            const QJsonArray c = v.toArray();
            EXPECT_FALSE(customers.contains(c[0].toInt()));
            customers[c[0].toInt()] = c[1].toInt();
        }
    }
    // Renames are read in a second pass so that a rename reported before the group's creation
    // doesn't trip the duplicate-creation check above.
    for (const QJsonObject& r : reports)
        for (const QJsonValue& v : r["renamed"].toArray())
            titles[v.toArray()[0].toInt()] << v.toArray()[1].toString();
    EXPECT_GT(made, kSeats * kOperations / 5);
    EXPECT_GT(removed, 0);
    EXPECT_GT(customers.size(), kSeats * kOperations / 5);

    QMap<int, Group> byId;
    for (const Group& g : groups) {
        byId[g.ID] = g;
        // Every group left in the book must have been made by some seat, must hold one of the
        // titles it was given, and must not have been reported deleted.
        ASSERT_TRUE(titles.contains(g.ID)) << "group " << g.ID << " made by no seat";
        EXPECT_TRUE(titles[g.ID].contains(g.Title)) << g.Title.toStdString();
        EXPECT_FALSE(deleted.contains(g.ID)) << "deleted group " << g.ID << " is back";
    }
    // The parent check is skipped when either group is gone, since deletes may remove either side.
    for (auto it = parentOf.cbegin(); it != parentOf.cend(); ++it)
        if (byId.contains(it.key()) && byId.contains(it.value()))
            EXPECT_TRUE(contains(byId[it.value()], byId[it.key()]))
                << "group " << it.key() << " left its parent " << it.value();

    // Customers: each in a group that exists; each one a seat added is still
    // there unless its group went.
    QMap<int, int> stored;
    db::Statement q(d, "select ID,TypeId,UserId from CustomerInfo where UserId=?");
    q.bind(1, kUser);
    while (q.step()) {
        stored[q.integer(0)] = q.integer(1);
        EXPECT_TRUE(byId.contains(q.integer(1))) << "customer " << q.integer(0) << " in no group";
    }
    ASSERT_TRUE(q.ok()) << q.error().toStdString();
    // A customer whose group still exists must still sit in that group. One whose group was
    // deleted must be gone.
    for (auto it = customers.cbegin(); it != customers.cend(); ++it) {
        if (byId.contains(it.value()))
            EXPECT_EQ(stored.value(it.key()), it.value()) << "customer " << it.key() << " lost";
        else
            EXPECT_FALSE(stored.contains(it.key()))
                << "customer " << it.key() << " outlived its group";
    }
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        EXPECT_TRUE(customers.contains(it.key())) << "customer " << it.key() << " added by no seat";
    // The other user's only customer, added before the seats started, must still be there.
    EXPECT_EQ(column(d, "select count(*) from CustomerInfo where UserId=2"), QStringList("1"));
}

} // namespace
