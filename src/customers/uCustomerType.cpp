#include "uCustomerType.h"

#include "core/uDataModule.h"

#include <utility>

namespace {

const QString kTable = QStringLiteral("CustomerTypeInfo");

// The group and its owner; false when there is no such group or the read
// fails (readOk tells the two apart).
bool readType(db::Database& database, int id, TCustomerTypeInfo& info, int& owner,
              bool* readOk = nullptr) {
    db::Statement q(database,
                    QStringLiteral("SELECT ID,Title,LeftNode,RightNode,Level,NodeType,UserId FROM "
                                   "CustomerTypeInfo WHERE ID=? ORDER BY LeftNode ASC"));
    q.bind(1, id);
    const bool found = q.step();
    if (readOk)
        *readOk = q.ok();
    if (!found)
        return false;
    info.ID = q.integer(0);
    info.Title = q.text(1);
    info.LeftNode = q.integer(2);
    info.RightNode = q.integer(3);
    info.Level = q.integer(4);
    const int kind = q.integer(5);
    // Nothing writes NodeType; a value outside the enumeration reads as normal.
    info.NodeType = kind >= 0 && kind <= static_cast<int>(TCustomerTypeNodeType::stntDefault)
                        ? static_cast<TCustomerTypeNodeType>(kind)
                        : TCustomerTypeNodeType::stntNormal;
    owner = q.integer(6);
    return true;
}

// The left bound of a new top-level group: past the user's largest bound,
// 1 for the first group (also when the read fails, as before).
int nextRoot(db::Database& database, int userId) {
    db::Statement q(database,
                    QStringLiteral("select max(RightNode) from CustomerTypeInfo where UserId=?"));
    q.bind(1, userId);
    if (!q.step() || q.isNull(0))
        return 1;
    return static_cast<int>(q.int64(0) + 1);
}

int addType(TDataModule1& dm, int parentId, const QString& title, bool parentRequired,
            bool* parentGone);

bool lockTree(TDataModule1& dm) {
    return db::serializeOn(dm.UniConnection1, db::LockSpace::GroupTree, dm.UserId);
}

} // namespace

bool TCustomerType::LoadTypesToTree(TDataModule1& dm, std::vector<TCustomerTypeNode>& nodes) {
    nodes.clear();
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("SELECT ID,Title,RightNode FROM CustomerTypeInfo WHERE "
                                   "UserId=? ORDER BY LeftNode ASC"));
    q.bind(1, dm.UserId);
    // (right bound, node index) of the open ancestors of the next row.
    std::vector<std::pair<int, int>> open;
    while (q.step()) {
        const int right = q.integer(2);
        while (!open.empty() && open.back().first < right)
            open.pop_back();
        const int parent = open.empty() ? -1 : open.back().second;
        nodes.push_back({q.integer(0), q.text(1), parent});
        open.emplace_back(right, static_cast<int>(nodes.size()) - 1);
    }
    return q.ok();
}

bool TCustomerType::GetTypeInfo(TDataModule1& dm, int id, TCustomerTypeInfo& info) {
    int owner = 0;
    return readType(dm.UniConnection1, id, info, owner);
}

int TCustomerType::AddType(TDataModule1& dm, int parentId, const QString& title) {
    return addType(dm, parentId, title, false, nullptr);
}

int TCustomerType::AddSubType(TDataModule1& dm, int parentId, const QString& title,
                              bool* parentGone) {
    if (parentGone)
        *parentGone = false;
    return addType(dm, parentId, title, true, parentGone);
}

namespace {

int addType(TDataModule1& dm, int parentId, const QString& title, bool parentRequired,
            bool* parentGone) {
    db::Database& database = dm.UniConnection1;
    // The bounds are read and shifted under the user's tree lock: another
    // seat's change to the same tree waits, so no two groups share a number.
    db::Transaction tx(database);
    if (!tx.ok() || !lockTree(dm))
        return -1;
    TCustomerTypeInfo parent;
    int owner = 0;
    int insertAt = 0;
    int level = 0;
    bool readOk = false;
    if (readType(database, parentId, parent, owner, &readOk)) {
        // Shifting our bounds around another user's numbering would misplace the group.
        if (owner != dm.UserId)
            return -1;
        insertAt = parent.RightNode;
        level = parent.Level + 1;
    } else if (parentRequired || !readOk) {
        // A parent deleted meanwhile (by another seat): a top-level group in
        // its place is not what was asked for.
        if (parentGone && readOk)
            *parentGone = true;
        return -1;
    } else {
        insertAt = nextRoot(database, dm.UserId);
    }

    db::Statement right(database, QStringLiteral("UPDATE CustomerTypeInfo SET "
                                                 "RightNode=RightNode+2 WHERE RightNode>=? and "
                                                 "UserId=?"));
    if (!right.bind(1, insertAt).bind(2, dm.UserId).exec())
        return -1;
    db::Statement left(database, QStringLiteral("UPDATE CustomerTypeInfo SET LeftNode=LeftNode+2 "
                                                "WHERE LeftNode>=? and UserId=?"));
    if (!left.bind(1, insertAt).bind(2, dm.UserId).exec())
        return -1;
    db::Statement insert(database,
                         QStringLiteral("insert into CustomerTypeInfo "
                                        "(UserId,Title,LeftNode,RightNode,Level,IsDisplay) "
                                        "values(?,?,?,?,?,?)"));
    insert.bind(1, dm.UserId)
        .bind(2, title)
        .bind(3, insertAt)
        .bind(4, insertAt + 1)
        .bind(5, level)
        .bind(6, QStringLiteral("1"));
    if (!insert.exec())
        return -1;
    const int id = TDataModule1::GetLastInsertId(database, kTable);
    return tx.commit() ? id : -1;
}

} // namespace

bool TCustomerType::DeleteType(TDataModule1& dm, int id, bool* gone) {
    if (gone)
        *gone = false;
    db::Database& database = dm.UniConnection1;
    // Customers and groups go together, so a failure never leaves a group
    // whose customers are gone; the bounds are read under the tree lock.
    db::Transaction tx(database);
    if (!tx.ok() || !lockTree(dm))
        return false;
    TCustomerTypeInfo info;
    int owner = 0;
    bool readOk = false;
    if (!readType(database, id, info, owner, &readOk)) {
        if (gone && readOk)
            *gone = true;
        return false;
    }
    // Bounds are numbered per user: another user's bounds would select
    // unrelated groups of ours.
    if (owner != dm.UserId)
        return false;
    db::Statement customers(
        database, QStringLiteral("delete from CustomerInfo WHERE TypeId in (select ID from "
                                 "CustomerTypeInfo where LeftNode>=?1 and RightNode<=?2 and "
                                 "UserId=?3) and UserId=?3"));
    if (!customers.bind(1, info.LeftNode).bind(2, info.RightNode).bind(3, dm.UserId).exec())
        return false;
    db::Statement groups(database, QStringLiteral("DELETE FROM CustomerTypeInfo WHERE LeftNode>=? "
                                                  "and RightNode<=? and UserId=?"));
    if (!groups.bind(1, info.LeftNode).bind(2, info.RightNode).bind(3, dm.UserId).exec())
        return false;
    return tx.commit();
}

bool TCustomerType::UpdateType(TDataModule1& dm, int id, const QString& title, bool* gone) {
    if (gone)
        *gone = false;
    db::Database& database = dm.UniConnection1;
    db::Transaction tx(database);
    if (!tx.ok() || !lockTree(dm))
        return false;
    db::Statement q(database, QStringLiteral("UPDATE CustomerTypeInfo SET Title=? WHERE ID=?"));
    if (!q.bind(1, title).bind(2, id).exec())
        return false;
    if (database.changes() == 0) {
        if (gone)
            *gone = true;
        return false;
    }
    return tx.commit();
}

bool TCustomerType::GroupExists(TDataModule1& dm, int id, bool* ok) {
    db::Statement q(dm.UniConnection1,
                    QStringLiteral("select ID from CustomerTypeInfo where ID=? and UserId=?"));
    q.bind(1, id).bind(2, dm.UserId);
    const bool found = q.step();
    if (ok)
        *ok = q.ok();
    return found;
}

bool TCustomerType::LockTree(TDataModule1& dm) {
    return lockTree(dm);
}
