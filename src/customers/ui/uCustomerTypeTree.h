#pragma once
// Shows the customer groups loaded by TCustomerType in a tree widget.

#include "customers/uCustomerType.h"

#include <vector>

class QTreeWidget;
class QTreeWidgetItem;

// Replaces the tree's items with nodes: captions are titles, each item keeps
// its group ID, parents are expanded.
void FillCustomerTypeTree(QTreeWidget* tree, const std::vector<TCustomerTypeNode>& nodes);

// The group ID an item carries; 0 for no item.
int CustomerTypeIdOf(const QTreeWidgetItem* item);
