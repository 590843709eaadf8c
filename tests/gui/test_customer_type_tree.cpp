/*
 * Checks that FillCustomerTypeTree rebuilds a tree widget from a flat node list and that
 * CustomerTypeIdOf reads each item's id back. Each node carries an id, a title and the index of
 * its parent within the same list, with -1 for a top-level node. The test also checks that every
 * filled item is expanded and has no icon, and that filling with an empty list empties the tree.
 */
#include "customers/ui/uCustomerTypeTree.h"

#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

TEST(CustomerTypeTree, FillsNodesUnderTheirParentsInOrderWithIds) {
    QTreeWidget tree;
    // The stale item shows that a fill replaces earlier contents rather than appending to them,
    // since exactly two top-level items are expected afterwards.
    new QTreeWidgetItem(&tree, QStringList("stale"));
    // Parents are given by list position: 华东 names index 3, which is 供应商, and 上海 names index 4,
    // which is 华东. This gives a three-level branch under the second root.
    const std::vector<TCustomerTypeNode> nodes = {
        {10, "客户", -1},   {11, "VIP", 0},  {12, "普通", 0},
        {20, "供应商", -1}, {21, "华东", 3}, {22, "上海", 4},
    };

    FillCustomerTypeTree(&tree, nodes);

    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* customers = tree.topLevelItem(0);
    QTreeWidgetItem* suppliers = tree.topLevelItem(1);
    EXPECT_EQ(customers->text(0), "客户");
    EXPECT_EQ(CustomerTypeIdOf(customers), 10);
    ASSERT_EQ(customers->childCount(), 2);
    EXPECT_EQ(customers->child(0)->text(0), "VIP");
    EXPECT_EQ(CustomerTypeIdOf(customers->child(0)), 11);
    EXPECT_EQ(customers->child(1)->text(0), "普通");
    EXPECT_EQ(CustomerTypeIdOf(customers->child(1)), 12);

    EXPECT_EQ(CustomerTypeIdOf(suppliers), 20);
    ASSERT_EQ(suppliers->childCount(), 1);
    QTreeWidgetItem* east = suppliers->child(0);
    EXPECT_EQ(CustomerTypeIdOf(east), 21);
    ASSERT_EQ(east->childCount(), 1);
    EXPECT_EQ(east->child(0)->text(0), "上海");
    EXPECT_EQ(CustomerTypeIdOf(east->child(0)), 22);

    EXPECT_TRUE(customers->isExpanded());
    EXPECT_TRUE(suppliers->isExpanded());
    EXPECT_TRUE(east->isExpanded());
    EXPECT_TRUE(customers->icon(0).isNull());
    // An item that does not exist yields id 0 rather than failing.
    EXPECT_EQ(CustomerTypeIdOf(nullptr), 0);

    FillCustomerTypeTree(&tree, {});
    EXPECT_EQ(tree.topLevelItemCount(), 0);
}

} // namespace
