#pragma once
// Customer groups of the logged-in user, stored as a nested set in
// CustomerTypeInfo: a group's descendants are the groups whose bounds lie
// inside its own.

#include <QString>

#include <vector>

class TDataModule1;

enum class TCustomerTypeNodeType { stntNormal = 0, stntRoot = 1, stntDefault = 2 };

struct TCustomerTypeInfo {
    int ID = 0;
    QString Title;
    int LeftNode = 0;
    int RightNode = 0;
    int Level = 0;
    TCustomerTypeNodeType NodeType = TCustomerTypeNodeType::stntNormal;
};

// One group as a tree node, for a screen to show.
struct TCustomerTypeNode {
    int ID = 0;
    QString Title;
    int Parent = -1; // index of the parent in the same vector, -1 for a top-level group
};

class TCustomerType {
public:
    // The user's groups in LeftNode order, each parent before its children and
    // siblings in their stored order. False on a database failure; nodes then
    // holds what was read before it.
    static bool LoadTypesToTree(TDataModule1& dm, std::vector<TCustomerTypeNode>& nodes);

    // Any user's group by its ID; info is written only when the group exists.
    static bool GetTypeInfo(TDataModule1& dm, int id, TCustomerTypeInfo& info);

    // Appends a group as the last child of parentId, or as the last top-level
    // group when parentId names no group. The new ID, or -1 (nothing changed)
    // on failure or when the parent belongs to another user.
    static int AddType(TDataModule1& dm, int parentId, const QString& title);
    // The same for a subgroup the operator asked for under parentId: a parent
    // that is gone (deleted meanwhile, perhaps by another seat) gives -1 with
    // parentGone set instead of a top-level group.
    static int AddSubType(TDataModule1& dm, int parentId, const QString& title,
                          bool* parentGone = nullptr);

    // Removes the group, its descendants and all their customers, together or
    // not at all. False when the group is missing (gone is then set) or
    // another user's.
    static bool DeleteType(TDataModule1& dm, int id, bool* gone = nullptr);

    // False when the write fails or there is no such group (gone is then set).
    static bool UpdateType(TDataModule1& dm, int id, const QString& title, bool* gone = nullptr);

    // The user has the group id; ok is false when the read failed.
    static bool GroupExists(TDataModule1& dm, int id, bool* ok = nullptr);

    // Inside a transaction: holds the user's tree until it ends, so that
    // another seat cannot change or delete groups meanwhile (a no-op on the
    // file). False when the lock could not be taken.
    static bool LockTree(TDataModule1& dm);
};
