/*
 * Tests TCustomerType, which keeps each user's customer groups in CustomerTypeInfo as a nested-set
 * tree of LeftNode, RightNode and Level, and CreateCustomFields, which stores a user's default
 * field definitions and first group. The fixture adds groups through the API or writes rows with
 * hand-picked bounds, reads bounds back, and renders the loaded tree as a string such as "a(b),c".
 * Tests check the numbering after adds and deletes, that other users' rows never move, that
 * refused writes roll back whole, that changes to a group deleted by another seat report it, and
 * the exact default definitions.
 */
#include "core/uDataModule.h"
#include "customers/uCustomerType.h"
#include "support/RefuseWrites.h"
#include "support/TestSupport.h"

#include <QMap>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

namespace {

// The fixture logs in as user 1; rows of this user share bounds and IDs with user 1's to test
// separation.
constexpr int kOtherUser = 2;

// Nested-set position of one group; the defaulted == compares all three fields.
struct Bounds {
    int Left;
    int Right;
    int Level;
    bool operator==(const Bounds&) const = default;
};

// Found by googletest through argument-dependent lookup, so failed Bounds comparisons print as
// (left,right level n).
void PrintTo(const Bounds& b, std::ostream* os) {
    *os << '(' << b.Left << ',' << b.Right << " level " << b.Level << ')';
}

class CustomerTypeTest : public ::testing::Test {
protected:
    // Unlike the record tests, no defaults are created here, so the user starts with no groups at
    // all.
    void SetUp() override {
        dm = OpenDataModule(home);
        ASSERT_TRUE(dm);
        dm->UserId = 1;
    }

    db::Database& database() { return dm->UniConnection1; }

    // Records a failure but still returns whatever AddType gave, for the test to go on with.
    int add(int parent, const QString& title) {
        const int id = TCustomerType::AddType(*dm, parent, title);
        EXPECT_GT(id, 0) << title.toStdString();
        return id;
    }

    // A group row written directly, for numberings the operations never make.
    int insertGroup(int user, const QString& title, int left, int right, int level) {
        // Bound as parameters; the caller chooses bounds and level, even ones that disagree with
        // the nesting.
        db::Statement q(database(), "insert into CustomerTypeInfo "
                                    "(UserId,Title,LeftNode,RightNode,Level) values(?,?,?,?,?)");
        EXPECT_TRUE(
            q.bind(1, user).bind(2, title).bind(3, left).bind(4, right).bind(5, level).exec())
            << q.error().toStdString();
        return static_cast<int>(database().lastInsertId());
    }

    // Only user, group and name are set; no number checks apply.
    int addCustomer(int user, int typeId, const QString& name) {
        db::Statement q(database(), "insert into CustomerInfo (UserId,TypeId,Name) values(?,?,?)");
        EXPECT_TRUE(q.bind(1, user).bind(2, typeId).bind(3, name).exec())
            << q.error().toStdString();
        return static_cast<int>(database().lastInsertId());
    }

    Bounds bounds(int id) {
        db::Statement q(database(),
                        "select LeftNode,RightNode,Level from CustomerTypeInfo where ID=?");
        q.bind(1, id);
        // A missing row gives (-1,-1,-1), which no real group has, so a deleted group fails any
        // bounds comparison.
        if (!q.step())
            return {-1, -1, -1};
        return {q.integer(0), q.integer(1), q.integer(2)};
    }

    // Every group as ID -> bounds, for "nothing else moved" checks.
    QMap<int, std::tuple<int, int, int, int>> allGroups() {
        // Keyed by ID to (UserId, Left, Right, Level); QMap equality then demands the same IDs
        // with the same values.
        QMap<int, std::tuple<int, int, int, int>> out;
        db::Statement q(database(),
                        "select ID,UserId,LeftNode,RightNode,Level from CustomerTypeInfo");
        while (q.step())
            out[q.integer(0)] = {q.integer(1), q.integer(2), q.integer(3), q.integer(4)};
        // q.ok() after the loop tells reaching the end apart from a failed step.
        EXPECT_TRUE(q.ok());
        return out;
    }

    QStringList customerNames(int user) {
        QStringList out;
        // ID order follows insertion order, so expected lists are in the order customers were
        // added.
        db::Statement q(database(), "select Name from CustomerInfo where UserId=? order by ID");
        q.bind(1, user);
        while (q.step())
            out << q.text(0);
        return out;
    }

    // The loaded tree as "A(B,C(D)),E": titles, nesting and sibling order.
    QString loadedShape() {
        std::vector<TCustomerTypeNode> nodes;
        EXPECT_TRUE(TCustomerType::LoadTypesToTree(*dm, nodes));
        return shape(nodes);
    }

    // Parent holds the index of the parent in nodes, -1 for top level. Each call gathers the nodes
    // whose Parent is parent, in vector order, and renders each title followed by its own children
    // in parentheses. For [root(-1), first(0), grandchild(1), second(0), next(-1)] it gives
    // root(first(grandchild),second),next. The EXPECT_LT checks that the loaded vector lists every
    // parent before its children.
    static QString shape(const std::vector<TCustomerTypeNode>& nodes, int parent = -1) {
        QStringList parts;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].Parent != parent)
                continue;
            EXPECT_LT(nodes[i].Parent, static_cast<int>(i)) << "parent after child";
            const QString children = shape(nodes, static_cast<int>(i));
            parts << nodes[i].Title + (children.isEmpty() ? QString() : "(" + children + ")");
        }
        return parts.join(',');
    }

    TempHome home;
    std::unique_ptr<TDataModule1> dm;
};

TEST_F(CustomerTypeTest, FirstGroupTakesOneTwoAtLevelZeroWhateverOtherUsersHold) {
    // Another user's group already spans 1 to 40; bounds are numbered per user, so ours still
    // starts at 1.
    insertGroup(kOtherUser, "other", 1, 40, 0);
    const int id = add(0, "客户");

    TCustomerTypeInfo info;
    ASSERT_TRUE(TCustomerType::GetTypeInfo(*dm, id, info));
    EXPECT_EQ(info.ID, id);
    EXPECT_EQ(info.Title, "客户");
    EXPECT_EQ(Bounds({info.LeftNode, info.RightNode, info.Level}), Bounds({1, 2, 0}));
    // A group added through AddType is a normal node, not a root.
    EXPECT_EQ(info.NodeType, TCustomerTypeNodeType::stntNormal);

    // Columns GetTypeInfo does not return: the owner is the login and the group is displayed,
    // stored as the text "1".
    db::Statement q(database(), "select UserId,IsDisplay from CustomerTypeInfo where ID=?");
    q.bind(1, id);
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.integer(0), 1);
    EXPECT_EQ(q.text(1), "1");
}

TEST_F(CustomerTypeTest, GetTypeInfoLeavesRecordAloneForMissingGroup) {
    // Filled with values that a successful lookup would overwrite.
    TCustomerTypeInfo info{77, "keep", 5, 6, 3, TCustomerTypeNodeType::stntRoot};
    EXPECT_FALSE(TCustomerType::GetTypeInfo(*dm, 12345, info));
    EXPECT_EQ(info.ID, 77);
    EXPECT_EQ(info.Title, "keep");
    EXPECT_EQ(info.LeftNode, 5);
}

TEST_F(CustomerTypeTest, SubgroupsBecomeLastChildrenAndWidenTheirAncestors) {
    // Expected numbering: a child takes the parent's old RightNode as its LeftNode and the next
    // number as its RightNode, the parent's RightNode grows by two, and the level is one deeper,
    // so root (1,2) becomes (1,4) with first at (2,3).
    const int root = add(0, "root");
    const int first = add(root, "first");
    EXPECT_EQ(bounds(root), Bounds({1, 4, 0}));
    EXPECT_EQ(bounds(first), Bounds({2, 3, 1}));

    // The second child lands after the first at (4,5), and root widens to (1,6).
    const int second = add(root, "second");
    EXPECT_EQ(bounds(root), Bounds({1, 6, 0}));
    EXPECT_EQ(bounds(first), Bounds({2, 3, 1}));
    EXPECT_EQ(bounds(second), Bounds({4, 5, 1}));

    // A grandchild under the first child shifts everything after it, the
    // later sibling and top-level group included.
    const int next = add(0, "next");
    EXPECT_EQ(bounds(next), Bounds({7, 8, 0}));
    // Under first (2,3) the grandchild takes (3,4); every bound from 3 upward gains two, so first
    // ends at 5, second moves to (6,7), root ends at 8 and next moves to (9,10).
    const int grandchild = add(first, "grandchild");
    EXPECT_EQ(bounds(first), Bounds({2, 5, 1}));
    EXPECT_EQ(bounds(grandchild), Bounds({3, 4, 2}));
    EXPECT_EQ(bounds(second), Bounds({6, 7, 1}));
    EXPECT_EQ(bounds(root), Bounds({1, 8, 0}));
    EXPECT_EQ(bounds(next), Bounds({9, 10, 0}));

    std::vector<TCustomerTypeNode> nodes;
    // Loaded order is by LeftNode, a depth-first walk: each group before its subgroups, siblings
    // left to right.
    ASSERT_TRUE(TCustomerType::LoadTypesToTree(*dm, nodes));
    ASSERT_EQ(nodes.size(), 5u);
    EXPECT_EQ(nodes[0].ID, root);
    EXPECT_EQ(nodes[1].ID, first);
    EXPECT_EQ(nodes[2].ID, grandchild);
    EXPECT_EQ(nodes[3].ID, second);
    EXPECT_EQ(nodes[4].ID, next);
    EXPECT_EQ(shape(nodes), "root(first(grandchild),second),next");
}

TEST_F(CustomerTypeTest, RootAfterDeletionsStartsAboveLargestRemainingBoundOfThisUser) {
    const int a = add(0, "a");
    add(a, "a1");
    const int b = add(0, "b");
    const int c = add(0, "c");
    // a (1,4) holds a1 (2,3), then come b (5,6) and c (7,8).
    ASSERT_EQ(bounds(c), Bounds({7, 8, 0}));
    // This user's bounds stop at 8 while the other user's reach 90.
    insertGroup(kOtherUser, "other", 1, 90, 0);

    ASSERT_TRUE(TCustomerType::DeleteType(*dm, a));
    ASSERT_TRUE(TCustomerType::DeleteType(*dm, c));
    // Deleting a leaves a gap below b rather than renumbering it.
    ASSERT_EQ(bounds(b), Bounds({5, 6, 0}));

    const int d = add(0, "d");
    // The largest remaining bound of this user is b's 6, so d takes (7,8); the other user's 90 is
    // ignored and c's old 8 no longer counts.
    EXPECT_EQ(bounds(d), Bounds({7, 8, 0}));
    EXPECT_EQ(bounds(b), Bounds({5, 6, 0}));
    EXPECT_EQ(loadedShape(), "b,d");
}

TEST_F(CustomerTypeTest, MissingParentAddsTopLevelGroup) {
    const int a = add(0, "a");
    const int gone = add(0, "gone");
    ASSERT_TRUE(TCustomerType::DeleteType(*dm, gone));
    // The parent ID no longer exists, so b becomes a top-level group after a's 2, at (3,4) and
    // level 0.
    const int b = add(gone, "b");
    EXPECT_EQ(bounds(b), Bounds({3, 4, 0}));
    EXPECT_EQ(bounds(a), Bounds({1, 2, 0}));
}

// The same tree in compact numbering and with gaps; Level values are
// deliberately wrong in the gapped rows, and rows go in out of order.
TEST_F(CustomerTypeTest, GapsAndStoredLevelsDoNotChangeTheLoadedTree) {
    struct Row {
        const char* Title;
        int Left, Right;
    };
    // a(b(c(d)),e),f(g),h
    const std::vector<Row> compact = {{"a", 1, 10}, {"b", 2, 7},   {"c", 3, 6},   {"d", 4, 5},
                                      {"e", 8, 9},  {"f", 11, 14}, {"g", 12, 13}, {"h", 15, 16}};
    const QString expected = "a(b(c(d)),e),f(g),h";

    // First pass: compact numbering with every stored Level 0, which the loaded nesting must not
    // rely on.
    for (const Row& r : compact)
        insertGroup(1, r.Title, r.Left, r.Right, 0);
    EXPECT_EQ(loadedShape(), expected);

    ASSERT_TRUE(database().exec("delete from CustomerTypeInfo"));
    // Second pass, rows inserted last-first: Left*7+30 and Right*7+33 grow with the originals, so
    // containment and sibling order survive, and a sibling's new left stays above the previous
    // sibling's new right (7R+37 against 7R+33). d, for instance, gets (58,68) and Level 8.
    for (auto it = compact.rbegin(); it != compact.rend(); ++it)
        insertGroup(1, it->Title, it->Left * 7 + 30, it->Right * 7 + 33, 9 - it->Left % 3);
    EXPECT_EQ(loadedShape(), expected);
}

TEST_F(CustomerTypeTest, LoadReplacesCallersNodesAndReportsFailure) {
    add(0, "only");
    // A stale entry that a load must drop rather than append to.
    std::vector<TCustomerTypeNode> nodes = {{99, "stale", -1}};
    ASSERT_TRUE(TCustomerType::LoadTypesToTree(*dm, nodes));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].Title, "only");

    // With the table gone the query fails, and the caller's vector is emptied rather than left
    // stale.
    ASSERT_TRUE(database().exec("drop table CustomerTypeInfo"));
    EXPECT_FALSE(TCustomerType::LoadTypesToTree(*dm, nodes));
    EXPECT_TRUE(nodes.empty());
}

TEST_F(CustomerTypeTest, DeleteTakesAllLevelsBelowAndTheirCustomersOnly) {
    const int top = add(0, "top");
    const int a = add(top, "a");
    const int b = add(a, "b");
    const int c = add(b, "c");
    const int sibling = add(top, "sibling");
    const int later = add(0, "later");
    addCustomer(1, top, "in top");
    addCustomer(1, a, "in a");
    addCustomer(1, b, "in b");
    addCustomer(1, c, "in c");
    addCustomer(1, sibling, "in sibling");
    addCustomer(1, later, "in later");
    // Another user's rows inside the same bounds and even under the same group ID.
    const int foreign = insertGroup(kOtherUser, "foreign", bounds(b).Left, bounds(b).Right, 0);
    addCustomer(kOtherUser, foreign, "foreign in foreign");
    addCustomer(kOtherUser, b, "foreign in b");

    // Snapshot before deleting; afterwards only a and its two descendants may be missing.
    auto before = allGroups();
    ASSERT_TRUE(TCustomerType::DeleteType(*dm, a));

    for (int gone : {a, b, c})
        before.remove(gone);
    // Nothing else moved: top keeps its wide bounds and later is not shifted down, so deletion
    // leaves a gap.
    EXPECT_EQ(allGroups(), before);
    // Customers of a, b and c went with their groups; those of top, sibling and later stayed.
    EXPECT_EQ(customerNames(1), QStringList({"in top", "in sibling", "in later"}));
    // Both user-2 customers survive, including the one whose TypeId equals b's ID.
    EXPECT_EQ(customerNames(kOtherUser), QStringList({"foreign in foreign", "foreign in b"}));
    EXPECT_EQ(loadedShape(), "top(sibling),later");
}

// Another seat deleted the group (its row is simply gone): each change to it
// says so, writes nothing, and leaves no transaction open.
TEST_F(CustomerTypeTest, ChangesToAGroupDeletedMeanwhileSayItIsGone) {
    const int live = add(0, "live");
    const int gone = add(0, "gone");
    // Made before the deletion, so that the file does not hand the ID out again.
    const int theirs = insertGroup(kOtherUser, "theirs", 1, 2, 0);
    ASSERT_TRUE(
        database().exec(QStringLiteral("delete from CustomerTypeInfo where ID=%1").arg(gone)));
    // Each operation takes a group ID and an out flag that is set true when the group was missing.
    const struct {
        const char* Name;
        std::function<bool(int, bool*)> Change; // true when it changed something
    } changes[] = {
        {"subgroup",
         [&](int id, bool* g) { return TCustomerType::AddSubType(*dm, id, "x", g) > 0; }},
        {"rename", [&](int id, bool* g) { return TCustomerType::UpdateType(*dm, id, "y", g); }},
        {"delete", [&](int id, bool* g) { return TCustomerType::DeleteType(*dm, id, g); }},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.Name);
        const auto before = allGroups();
        bool wasGone = false;
        // On the deleted group every change fails and reports it gone.
        EXPECT_FALSE(c.Change(gone, &wasGone));
        EXPECT_TRUE(wasGone);
        EXPECT_EQ(allGroups(), before);
        // A failing change must not leave a transaction open.
        EXPECT_EQ(database().transactionDepth(), 0);
        // Another user's group is no group of ours, but not a deleted one.
        if (std::string(c.Name) != "rename") {
            // Preset true so the test sees the call clear it.
            wasGone = true;
            EXPECT_FALSE(c.Change(theirs, &wasGone));
            EXPECT_FALSE(wasGone);
            EXPECT_EQ(allGroups(), before);
        }
    }
    bool wasGone = true;
    // Preset true: a successful add must set the flag back to false.
    const int child = TCustomerType::AddSubType(*dm, live, "child", &wasGone);
    EXPECT_FALSE(wasGone);
    // live kept (1,2) through all the refused changes, so the child lands at (2,3).
    EXPECT_EQ(bounds(child), Bounds({2, 3, 1}));
    EXPECT_EQ(loadedShape(), "live(child)");
}

TEST_F(CustomerTypeTest, DeleteOfMissingGroupFails) {
    add(0, "a");
    // An ID no group has; the existing group stays untouched.
    EXPECT_FALSE(TCustomerType::DeleteType(*dm, 4242));
    EXPECT_EQ(loadedShape(), "a");
}

TEST_F(CustomerTypeTest, FailedGroupDeletionKeepsTheCustomers) {
    const int a = add(0, "a");
    const int a1 = add(a, "a1");
    addCustomer(1, a, "x");
    addCustomer(1, a1, "y");
    // A trigger makes every delete from CustomerTypeInfo fail.
    ASSERT_TRUE(RefuseWrites(database(), "refuse", "DELETE", "CustomerTypeInfo", "refused"));

    // DeleteType reports failure, and the customers of a and a1, which a successful delete
    // removes, are all still there.
    EXPECT_FALSE(TCustomerType::DeleteType(*dm, a));
    EXPECT_EQ(customerNames(1), QStringList({"x", "y"}));
    EXPECT_EQ(loadedShape(), "a(a1)");
    EXPECT_EQ(database().transactionDepth(), 0);

    ASSERT_TRUE(StopRefusing(database(), "refuse", "CustomerTypeInfo"));
    // Without the trigger the same call removes both groups and both customers.
    EXPECT_TRUE(TCustomerType::DeleteType(*dm, a));
    EXPECT_TRUE(customerNames(1).isEmpty());
}

TEST_F(CustomerTypeTest, FailedInsertRollsBackTheBoundShifts) {
    const int a = add(0, "a");
    const int a1 = add(a, "a1");
    const int b = add(0, "b");
    const auto before = allGroups();
    // Every insert into CustomerTypeInfo now fails.
    ASSERT_TRUE(RefuseWrites(database(), "refuse", "INSERT", "CustomerTypeInfo", "refused"));

    // Adding under a1 would widen a1 and a and move b; -1 and the unchanged snapshot show those
    // shifts undone.
    EXPECT_EQ(TCustomerType::AddType(*dm, a1, "child"), -1);
    EXPECT_EQ(TCustomerType::AddType(*dm, 0, "top"), -1);
    EXPECT_EQ(allGroups(), before);
    EXPECT_EQ(database().transactionDepth(), 0);
    // b keeps (5,6) rather than the (7,8) a kept shift would give it.
    EXPECT_EQ(bounds(b), Bounds({5, 6, 0}));
}

TEST_F(CustomerTypeTest, AnotherUsersGroupsAreNeverShownShiftedOrDeleted) {
    // The other user's tree uses the very same numbers as ours.
    const int theirRoot = insertGroup(kOtherUser, "their root", 1, 4, 0);
    const int theirChild = insertGroup(kOtherUser, "their child", 2, 3, 1);
    const int theirLast = insertGroup(kOtherUser, "their last", 5, 6, 0);
    addCustomer(kOtherUser, theirRoot, "theirs 1");
    addCustomer(kOtherUser, theirChild, "theirs 2");
    // Filters allGroups down to the other user's rows.
    const auto theirs = [&] {
        auto all = allGroups();
        for (auto it = all.begin(); it != all.end();)
            it = std::get<0>(it.value()) == kOtherUser ? std::next(it) : all.erase(it);
        return all;
    };
    const auto before = theirs();

    const int root = add(0, "root");
    const int child = add(root, "child");
    add(root, "second");
    add(child, "deep");
    addCustomer(1, child, "mine");
    EXPECT_EQ(loadedShape(), "root(child(deep),second)");
    EXPECT_EQ(theirs(), before);

    ASSERT_TRUE(TCustomerType::DeleteType(*dm, root));
    // Deleting our root removes our whole tree and our customer, and nothing of theirs.
    EXPECT_EQ(loadedShape(), "");
    EXPECT_EQ(theirs(), before);
    EXPECT_EQ(customerNames(kOtherUser), QStringList({"theirs 1", "theirs 2"}));
    EXPECT_TRUE(customerNames(1).isEmpty());

    // Their IDs used by mistake under our login change nothing on either side.
    const int mine = add(0, "mine");
    const auto all = allGroups();
    // Their group as parent gives -1, unlike a missing parent, which gives a top-level group.
    EXPECT_EQ(TCustomerType::AddType(*dm, theirChild, "stray"), -1);
    EXPECT_FALSE(TCustomerType::DeleteType(*dm, theirLast));
    EXPECT_EQ(allGroups(), all);
    EXPECT_EQ(bounds(mine), Bounds({1, 2, 0}));

    // Seen from their login, their tree is whole and none of our groups show.
    dm->UserId = kOtherUser;
    EXPECT_EQ(loadedShape(), "their root(their child),their last");
}

TEST_F(CustomerTypeTest, TitlesAreStoredAsGiven) {
    // Quotes of both kinds, SQL text, a backslash, placeholder-like marks, an empty title and
    // doubled quotes; each must be stored and read back unchanged.
    const QStringList titles = {"O'Brien",
                                "say \"hi\"",
                                "'); DELETE FROM CustomerTypeInfo; --",
                                "back\\slash ? :name %d",
                                "",
                                "客户 ''双引号''"};
    const int parent = add(0, "parent");
    for (const QString& title : titles) {
        SCOPED_TRACE(title.toStdString());
        const int id = add(parent, title);
        TCustomerTypeInfo info;
        ASSERT_TRUE(TCustomerType::GetTypeInfo(*dm, id, info));
        EXPECT_EQ(info.Title, title);

        // Renaming appends both quote characters to the title.
        const QString renamed = title + "'\"";
        EXPECT_TRUE(TCustomerType::UpdateType(*dm, id, renamed));
        ASSERT_TRUE(TCustomerType::GetTypeInfo(*dm, id, info));
        EXPECT_EQ(info.Title, renamed);
    }
    std::vector<TCustomerTypeNode> nodes;
    ASSERT_TRUE(TCustomerType::LoadTypesToTree(*dm, nodes));
    // parent plus one subgroup per title.
    ASSERT_EQ(nodes.size(), static_cast<size_t>(titles.size()) + 1);
    for (int i = 0; i < titles.size(); ++i) {
        // Subgroups load in the order added, each with Parent 0, the index of parent in the
        // vector.
        EXPECT_EQ(nodes[i + 1].Title, titles[i] + "'\"");
        EXPECT_EQ(nodes[i + 1].Parent, 0);
    }
}

TEST_F(CustomerTypeTest, RenameTouchesOnlyTheNamedGroup) {
    const int a = add(0, "a");
    const int b = add(0, "b");
    // Renaming changes only the title: b keeps its bounds.
    EXPECT_TRUE(TCustomerType::UpdateType(*dm, a, "renamed"));
    EXPECT_EQ(loadedShape(), "renamed,b");
    EXPECT_EQ(bounds(b), Bounds({3, 4, 0}));
}

// ---------------------------------------------------------------------------
// Default field definitions

using FieldRow = QStringList;

// FieldDefines rows of user in ID order, the columns below as text ("<null>" for NULL).
const char* const kFieldColumns =
    "TableName,FieldName,CustomName,Title,IsDisplay,IsUsed,IsCustom,IsDate,StdExcelColumn,"
    "StdTextColumn,IsAutoRemind,ExcelColumn,AutoRemindProductIndex";

// Adds readers of FieldDefines on top of the group fixture.
class CustomFieldsTest : public CustomerTypeTest {
protected:
    // Row columns follow kFieldColumns: 0 TableName, 1 FieldName, 2 CustomName, 3 Title, 4
    // IsDisplay, 5 IsUsed, 6 IsCustom, 7 IsDate, 8 StdExcelColumn, 9 StdTextColumn, 10
    // IsAutoRemind, 11 ExcelColumn, 12 AutoRemindProductIndex; NULL shows as <null>.
    std::vector<FieldRow> fieldRows(int user) {
        std::vector<FieldRow> out;
        db::Statement q(
            database(),
            QString("select %1 from FieldDefines where UserId=? order by ID").arg(kFieldColumns));
        q.bind(1, user);
        while (q.step()) {
            FieldRow row;
            for (int c = 0; c < q.columnCount(); ++c)
                row << (q.isNull(c) ? QString("<null>") : q.text(c));
            out.push_back(row);
        }
        EXPECT_TRUE(q.ok()) << q.error().toStdString();
        return out;
    }

    // All columns of both tables for all users, '|'-separated per row, so two dumps compare byte
    // for byte.
    QString dumpUserData() {
        QString out;
        for (const char* sql : {"select * from FieldDefines order by ID",
                                "select * from CustomerTypeInfo order by ID"}) {
            db::Statement q(database(), sql);
            while (q.step()) {
                for (int c = 0; c < q.columnCount(); ++c)
                    out += (q.isNull(c) ? QString("<null>") : q.text(c)) + '|';
                out += '\n';
            }
        }
        return out;
    }
};

TEST_F(CustomFieldsTest, NewUserGetsTheDefaultRowsAndFirstGroup) {
    dm->CreateCustomFields();
    const std::vector<FieldRow> rows = fieldRows(1);
    // Thirteen standard fields plus twenty spare ones.
    ASSERT_EQ(rows.size(), 33u);

    QStringList names;
    for (const FieldRow& r : rows)
        names << r[1];
    QStringList expectedNames = {"MobileNumber", "Name",    "Sex",      "Appellation", "Company",
                                 "Telephone",    "QQ",      "Birthday", "Fax",         "Email",
                                 "PostCode",     "Address", "Memo"};
    // The spare columns follow the standard ones, numbered 1 to 20.
    for (int k = 1; k <= 20; ++k)
        expectedNames << QString("CustomField%1").arg(k);
    EXPECT_EQ(names, expectedNames);

    // Index k is position k in ID order: 13 is CustomField1, 22 CustomField10, 23 CustomField11
    // and 32 CustomField20.
    const struct {
        int Index;
        FieldRow Row;
    } full[] = {
        {0,
         {"CustomerInfo", "MobileNumber", "", "手机号码", "1", "1", "0", "0", "A", "A", "0",
          "<null>", "-1"}},
        {2, {"CustomerInfo", "Sex", "", "性别", "1", "1", "0", "0", "", "", "0", "<null>", "-1"}},
        {7,
         {"CustomerInfo", "Birthday", "", "生日", "1", "1", "0", "1", "G", "G", "0", "<null>",
          "-1"}},
        {12,
         {"CustomerInfo", "Memo", "", "备注", "1", "1", "0", "0", "I", "I", "0", "<null>", "-1"}},
        {13,
         {"CustomerInfo", "CustomField1", "文本字段1", "文本字段1", "0", "0", "1", "0", "", "", "0",
          "<null>", "-1"}},
        {22,
         {"CustomerInfo", "CustomField10", "文本字段10", "文本字段10", "0", "0", "1", "0", "", "",
          "0", "<null>", "-1"}},
        {23,
         {"CustomerInfo", "CustomField11", "日期字段1", "日期字段1", "0", "0", "1", "1", "", "",
          "0", "<null>", "-1"}},
        {32,
         {"CustomerInfo", "CustomField20", "日期字段10", "日期字段10", "0", "0", "1", "1", "", "",
          "0", "<null>", "-1"}},
    };
    for (const auto& f : full) {
        SCOPED_TRACE(f.Index);
        EXPECT_EQ(rows[f.Index], f.Row);
    }

    int custom = 0, dates = 0, displayed = 0, used = 0;
    QStringList excel, text;
    for (const FieldRow& r : rows) {
        SCOPED_TRACE(r[1].toStdString());
        EXPECT_EQ(r[0], "CustomerInfo");
        EXPECT_EQ(r[10], "0");
        // Spare columns carry a CustomName equal to their Title; standard ones have an empty one.
        if (r[6] == "1") {
            EXPECT_FALSE(r[2].isEmpty());
            EXPECT_EQ(r[3], r[2]);
        } else {
            EXPECT_EQ(r[2], "");
        }
        custom += r[6] == "1";
        dates += r[7] == "1";
        displayed += r[4] == "1";
        used += r[5] == "1";
        // The standard Excel and text column letters are equal in every row.
        EXPECT_EQ(r[8], r[9]);
        if (!r[8].isEmpty())
            excel << r[8] + " " + r[3];
    }
    // 20 spare columns, 11 dates (Birthday and ten spare ones), and exactly the 13 standard fields
    // displayed and used.
    EXPECT_EQ(custom, 20);
    EXPECT_EQ(dates, 11);
    EXPECT_EQ(displayed, 13);
    EXPECT_EQ(used, 13);
    EXPECT_EQ(excel, QStringList({"A 手机号码", "B 姓名", "C 称呼", "D 工作单位", "E 固定电话",
                                  "F QQ", "G 生日", "H 地址", "I 备注"}));

    // The defaults also give the user one group at (1,2).
    std::vector<TCustomerTypeNode> nodes;
    ASSERT_TRUE(TCustomerType::LoadTypesToTree(*dm, nodes));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].Title, "客户");
    EXPECT_EQ(bounds(nodes[0].ID), Bounds({1, 2, 0}));
}

TEST_F(CustomFieldsTest, SecondCallForTheSameUserChangesNothing) {
    dm->CreateCustomFields();
    // Dump after the first call; the second must leave every row and column as it was.
    const QString once = dumpUserData();
    dm->CreateCustomFields();
    EXPECT_EQ(dumpUserData(), once);
}

TEST_F(CustomFieldsTest, UserWithAnyDefinitionGetsNoDefaultsAndNoGroup) {
    // One definition of any kind marks the user as already set up.
    ASSERT_TRUE(database().exec("insert into FieldDefines (UserId,TableName,FieldName,Title) "
                                "values(1,'CustomerInfo','Name','mine')"));
    dm->CreateCustomFields();
    EXPECT_EQ(fieldRows(1).size(), 1u);
    EXPECT_EQ(loadedShape(), "");
}

TEST_F(CustomFieldsTest, EachUserGetsTheirOwnDefinitionsAndGroup) {
    dm->CreateCustomFields();
    // User 1 ends with its default group at (1,2) and this one at (3,4).
    const int groupOfFirst = add(0, "second group");
    const std::vector<FieldRow> first = fieldRows(1);

    dm->UserId = kOtherUser;
    // Switching login and creating again gives user 2 the same definition rows, while user 1's
    // stay as they were.
    dm->CreateCustomFields();
    EXPECT_EQ(fieldRows(kOtherUser), first);
    EXPECT_EQ(fieldRows(1), first);
    EXPECT_EQ(loadedShape(), "客户");
    std::vector<TCustomerTypeNode> nodes;
    ASSERT_TRUE(TCustomerType::LoadTypesToTree(*dm, nodes));
    ASSERT_EQ(nodes.size(), 1u);
    // User 2's group numbering starts at 1 regardless of user 1's bounds.
    EXPECT_EQ(bounds(nodes[0].ID), Bounds({1, 2, 0}));
    EXPECT_EQ(bounds(groupOfFirst), Bounds({3, 4, 0}));
}

TEST_F(CustomFieldsTest, FailedInsertLeavesNoDefinitionsButTheGroupComes) {
    // Fails at the last standard field, after twelve rows went in.
    ASSERT_TRUE(
        RefuseWrites(database(), "refuse", "INSERT", "FieldDefines", "x", "new.FieldName='Memo'"));
    // The definitions go in together: the refusal leaves none of the twelve already inserted, yet
    // the group is stored anyway.
    dm->CreateCustomFields();
    EXPECT_TRUE(fieldRows(1).empty());
    EXPECT_EQ(database().transactionDepth(), 0);
    EXPECT_EQ(loadedShape(), "客户");

    // With no definitions stored, a later call tries again.
    ASSERT_TRUE(StopRefusing(database(), "refuse", "FieldDefines"));
    // The retry stores all 33 definitions and, since the group step runs again, adds a second
    // default group beside the first.
    dm->CreateCustomFields();
    EXPECT_EQ(fieldRows(1).size(), 33u);
    EXPECT_EQ(loadedShape(), "客户,客户");
}

} // namespace
