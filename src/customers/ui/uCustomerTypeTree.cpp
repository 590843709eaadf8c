/*
 * Fills a tree widget from a flat list of customer group nodes, where each node names its parent
 * by its position in the list, and reads back the group ID stored on an item.
 */
#include "uCustomerTypeTree.h"

#include <QTreeWidget>
#include <QTreeWidgetItem>

void FillCustomerTypeTree(QTreeWidget* tree, const std::vector<TCustomerTypeNode>& nodes) {
    tree->clear();
    std::vector<QTreeWidgetItem*> items;
    items.reserve(nodes.size());
    for (const TCustomerTypeNode& node : nodes) {
        // Parents come first; a parent index that is not behind us is treated as top level.
        QTreeWidgetItem* parent =
            node.Parent >= 0 && static_cast<size_t>(node.Parent) < items.size() ? items[node.Parent]
                                                                                : nullptr;
        auto* item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tree);
        item->setText(0, node.Title);
        // CustomerTypeIdOf reads this role back, and an item carrying no data there yields 0
        // through toInt.
        item->setData(0, Qt::UserRole, node.ID);
        if (parent)
            parent->setExpanded(true);
        items.push_back(item);
    }
}

int CustomerTypeIdOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, Qt::UserRole).toInt() : 0;
}
