/*
 * Builds the customer page: a group tree on the left, keyword search and command buttons, and a
 * customer grid backed by TCustomerTableModel, plus a centred notice shown while exporting. Tree
 * selection, buttons and context-menu actions call handlers that change data through the
 * data-module helpers and then rerun the model's query through runGrid, which also updates the
 * record count and the Modify and Delete buttons. Changes reported through BookChanged are
 * collected by TBookRefresh and applied by applyBookChanges, which reloads columns, tree and rows
 * while keeping collapsed groups, selection and scroll positions. InitDatas must run after
 * construction to fill columns, tree and the first query, and SetDialogs supplies the dialogs. A
 * handler whose dialog is null does nothing, and successful edits are announced through
 * OnCustomerChanged.
 */
#include "uFrameCustomer.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/ui/uBookRefresh.h"
#include "core/ui/uMessageBoxes.h"
#include "customers/uCustomerTableModel.h"
#include "customers/uCustomerType.h"
#include "customers/uDataExport.h"
#include "customers/ui/uCustomerTypeTree.h"
#include "customers/ui/uDialogAdSearch.h"
#include "customers/ui/uDialogCustomerFieldDefines.h"
#include "customers/ui/uDialogCustomerInfo.h"
#include "customers/ui/uDialogImportCustomer.h"
#include "files/uTableWriter.h"
#include "sending/uMobileNoFilter.h"
#include "widgets/WaitCursor.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelection>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTableView>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace {
// Parents the button to the page so Qt frees it with the page, and gives it an object name.
QPushButton* makeButton(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}
} // namespace

// Builds every widget, menu and layout, then wires the signals. The TBookRefresh is created last,
// after every widget its callback touches exists.
TFrmCustomer::TFrmCustomer(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QWidget(parent), m_dm(dm), m_boxes(boxes), m_model(new TCustomerTableModel(dm, this)) {
    setObjectName(QStringLiteral("Customer"));

    treeCustomerType = new QTreeWidget(this);
    treeCustomerType->setObjectName(QStringLiteral("treeCustomerType"));
    treeCustomerType->setHeaderHidden(true);
    treeCustomerType->setMinimumWidth(160);
    treeCustomerType->setContextMenuPolicy(Qt::CustomContextMenu);
    // The group menu is parented to the tree, so it is freed with it.
    popMenuCustomerType = new QMenu(treeCustomerType);
    popMenuCustomerType->setObjectName(QStringLiteral("popMenuCustomerType"));
    auto typeAction = [this](const char* name, const QString& text) {
        QAction* a = popMenuCustomerType->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuAddCustomer = typeAction("mnuAddCustomer", QStringLiteral("增加客户"));
    popMenuCustomerType->addSeparator();
    mnuAddRootType = typeAction("mnuAddRootType", QStringLiteral("新建根分组"));
    mnuAddSubType = typeAction("mnuAddSubType", QStringLiteral("新建子分组"));
    popMenuCustomerType->addSeparator();
    mnuModifyCurrentType = typeAction("mnuModifyCurrentType", QStringLiteral("修改当前分组"));
    mnuDeleteCurrentType = typeAction("mnuDeleteCurrentType", QStringLiteral("删除当前分组"));
    popMenuCustomerType->addSeparator();
    mnuClearCurrentType = typeAction("mnuClearCurrentType", QStringLiteral("清空当前分组"));
    mnuClearAllType = typeAction("mnuClearAllType", QStringLiteral("清空所有分组"));
    popMenuCustomerType->addSeparator();
    // The standard-layout items carry the tag 1.
    auto exportItems = [](QMenu* menu, const char* scope, QAction** excel, QAction** text,
                          QAction** stdExcel, QAction** stdText) {
        // Each object name is built from scope and kind, so scope "CurrentType" with kind
        // "StdExcel" gives mnuExportCurrentTypeToStdExcel, the same name as the member the pointer
        // fills. The tag goes into the action's data, and the connect loops further down read it
        // back to choose the standard columns.
        auto item = [&](const char* kind, const QString& caption, int tag) {
            QAction* a = menu->addAction(caption);
            a->setObjectName(
                QStringLiteral("mnuExport%1To%2").arg(QLatin1String(scope), QLatin1String(kind)));
            a->setData(tag);
            return a;
        };
        *excel = item("Excel", QStringLiteral("到Excel(所有显示字段)"), 0);
        *text = item("Text", QStringLiteral("到文本文件(所有显示字段)"), 0);
        *stdExcel = item("StdExcel", QStringLiteral("到标准Excel"), 1);
        *stdText = item("StdText", QStringLiteral("到标准文本文件"), 1);
    };
    QMenu* exportCurrent = popMenuCustomerType->addMenu(QStringLiteral("导出当前分组"));
    // The submenu's own entry is kept as a member so it can carry an object name like the plain
    // actions.
    mnuExportCurrentType = exportCurrent->menuAction();
    mnuExportCurrentType->setObjectName(QStringLiteral("mnuExportCurrentType"));
    exportItems(exportCurrent, "CurrentType", &mnuExportCurrentTypeToExcel,
                &mnuExportCurrentTypeToText, &mnuExportCurrentTypeToStdExcel,
                &mnuExportCurrentTypeToStdText);
    QMenu* exportAll = popMenuCustomerType->addMenu(QStringLiteral("导出所有分组"));
    mnuExportAllType = exportAll->menuAction();
    mnuExportAllType->setObjectName(QStringLiteral("mnuExportAllType"));
    exportItems(exportAll, "AllType", &mnuExportAllTypeToExcel, &mnuExportAllTypeToText,
                &mnuExportAllTypeToStdExcel, &mnuExportAllTypeToStdText);
    // For a scroll view the requested point is in viewport coordinates, so it is mapped from the
    // viewport. Mapping from the tree itself would put the menu off by the frame.
    connect(treeCustomerType, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popMenuCustomerType->exec(treeCustomerType->viewport()->mapToGlobal(p));
    });

    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    btnSearch = makeButton("btnSearch", QStringLiteral("查找"), this);
    btnClearSearch = makeButton("btnClearSearch", QStringLiteral("清空"), this);
    btnSearchMore = makeButton("btnSearchMore", QStringLiteral("高级查找"), this);
    btnAdd = makeButton("btnAdd", QStringLiteral("增加"), this);
    btnModify = makeButton("btnModify", QStringLiteral("修改"), this);
    btnDelete = makeButton("btnDelete", QStringLiteral("删除"), this);
    btnFieldDefines = makeButton("btnFieldDefines", QStringLiteral("字段定义"), this);
    btnImport = makeButton("btnImport", QStringLiteral("导入"), this);
    btnAddToSend = makeButton("btnAddToSend", QStringLiteral("添加到发送"), this);
    // Both start disabled, and afterGridRun turns them on once the model holds rows.
    btnModify->setEnabled(false);
    btnDelete->setEnabled(false);

    gridCustomers = new QTableView(this);
    gridCustomers->setObjectName(QStringLiteral("gridCustomers"));
    gridCustomers->setModel(m_model);
    gridCustomers->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridCustomers->setSelectionMode(QAbstractItemView::ExtendedSelection);
    gridCustomers->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridCustomers->verticalHeader()->setDefaultSectionSize(22);
    gridCustomers->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The first two model columns are never shown. InitGridColumns and the export column loop skip
    // logical columns below 2, and btnModifyClick reads the group id from column 1.
    gridCustomers->setColumnHidden(0, true);
    gridCustomers->setColumnHidden(1, true);
    gridCustomers->setContextMenuPolicy(Qt::CustomContextMenu);
    popMenuCustomers = new QMenu(gridCustomers);
    popMenuCustomers->setObjectName(QStringLiteral("popMenuCustomers"));
    // Each grid menu item clicks its button, so the button's handler is the only path for the
    // command. The enabled state is copied here once; for Modify and Delete it is copied again
    // each time the menu opens.
    auto gridAction = [this](const QString& text, QPushButton* target) {
        QAction* a = popMenuCustomers->addAction(text);
        if (target) {
            connect(a, &QAction::triggered, target, &QPushButton::click);
            a->setEnabled(target->isEnabled());
        }
        return a;
    };
    gridAction(QStringLiteral("增加"), btnAdd);
    QAction* modify = gridAction(QStringLiteral("修改"), btnModify);
    QAction* remove = gridAction(QStringLiteral("删除"), btnDelete);
    popMenuCustomers->addSeparator();
    gridAction(QStringLiteral("字段定义"), btnFieldDefines);
    popMenuCustomers->addSeparator();
    gridAction(QStringLiteral("导入"), btnImport);
    QMenu* exportMenu = popMenuCustomers->addMenu(QStringLiteral("导出"));
    // Excel1 and N17 export the rows of the grid's current query, using its visible columns.
    Excel1 = exportMenu->addAction(QStringLiteral("到Excel文件"));
    Excel1->setObjectName(QStringLiteral("Excel1"));
    N17 = exportMenu->addAction(QStringLiteral("到文本文件"));
    N17->setObjectName(QStringLiteral("N17"));
    popMenuCustomers->addSeparator();
    gridAction(QStringLiteral("添加到发送"), btnAddToSend);
    // afterGridRun may have changed the buttons since the menu was built, so the two items take
    // the buttons' state again just before the menu is shown.
    connect(gridCustomers, &QWidget::customContextMenuRequested, this,
            [this, modify, remove](const QPoint& p) {
                modify->setEnabled(btnModify->isEnabled());
                remove->setEnabled(btnDelete->isEnabled());
                popMenuCustomers->exec(gridCustomers->viewport()->mapToGlobal(p));
            });

    lblRecordCount = new QLabel(QStringLiteral("共0条记录"), this);
    lblRecordCount->setObjectName(QStringLiteral("lblRecordCount"));
    auto* hint = new QLabel(QStringLiteral("(按Shift连选，按Ctrl多选)"), this);

    // The notice is a child of the page but in no layout, so it floats over the other widgets.
    // resizeEvent centres it, and exportCustomers shows it for the length of an export.
    pnlExportNotice = new QLabel(QStringLiteral("正在导出客户资料，请稍候..."), this);
    pnlExportNotice->setObjectName(QStringLiteral("pnlExportNotice"));
    pnlExportNotice->setStyleSheet(
        QStringLiteral("background: #fff8d0; border: 1px solid #c8a000; padding: 16px;"));
    pnlExportNotice->hide();

    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("关键字"), this));
    searchRow->addWidget(edtSearch, 1);
    searchRow->addWidget(btnSearch);
    searchRow->addWidget(btnClearSearch);
    searchRow->addWidget(btnSearchMore);
    auto* actionRow = new QHBoxLayout;
    for (QPushButton* b : {btnAdd, btnModify, btnDelete, btnFieldDefines, btnImport, btnAddToSend})
        actionRow->addWidget(b);
    actionRow->addStretch();
    auto* footer = new QHBoxLayout;
    footer->addWidget(lblRecordCount);
    footer->addStretch();
    footer->addWidget(hint);
    auto* right = new QWidget(this);
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(searchRow);
    rightLayout->addLayout(actionRow);
    rightLayout->addWidget(gridCustomers, 1);
    rightLayout->addLayout(footer);
    // The tree pane keeps its width and cannot be collapsed, while the right pane takes any extra
    // space on resize.
    auto* splitter = new QSplitter(this);
    splitter->addWidget(treeCustomerType);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    splitter->setStretchFactor(0, 0);
    splitter->setCollapsible(0, false);
    splitter->setSizes({180, 1000});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(splitter);

    // Adding a customer from the group menu takes the same path as the Add button, including its
    // check for a selected group.
    connect(mnuAddCustomer, &QAction::triggered, this, [this] { btnAddClick(); });
    connect(mnuAddRootType, &QAction::triggered, this, [this] { mnuAddRootTypeClick(); });
    connect(mnuAddSubType, &QAction::triggered, this, [this] { mnuAddSubTypeClick(); });
    connect(mnuModifyCurrentType, &QAction::triggered, this,
            [this] { mnuModifyCurrentTypeClick(); });
    connect(mnuDeleteCurrentType, &QAction::triggered, this,
            [this] { mnuDeleteCurrentTypeClick(); });
    connect(mnuClearCurrentType, &QAction::triggered, this, [this] { mnuClearCurrentTypeClick(); });
    connect(mnuClearAllType, &QAction::triggered, this, [this] { mnuClearAllTypeClick(); });
    // Selecting a group runs its query. loadTree and the restore in reloadTreeKeepingGroup block
    // this signal so that a rebuild does not rerun the grid.
    connect(treeCustomerType, &QTreeWidget::itemSelectionChanged, this,
            [this] { treeCustomerTypeChange(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnModify, &QPushButton::clicked, this, [this] { btnModifyClick(); });
    // A double-click goes through btnModifyClick, which returns when the model has no rows.
    connect(gridCustomers, &QTableView::doubleClicked, this, [this] { btnModifyClick(); });
    connect(btnDelete, &QPushButton::clicked, this, [this] { btnDeleteClick(); });
    connect(btnFieldDefines, &QPushButton::clicked, this, [this] { btnFieldDefinesClick(); });
    connect(btnSearch, &QPushButton::clicked, this, [this] { btnSearchClick(); });
    connect(edtSearch, &QLineEdit::returnPressed, this, [this] { btnSearchClick(); });
    connect(btnClearSearch, &QPushButton::clicked, this, [this] { btnClearSearchClick(); });
    connect(btnSearchMore, &QPushButton::clicked, this, [this] { btnSearchMoreClick(); });
    connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
    // Each pair of actions shares one handler. The lambda captures its own action, so the tag it
    // reads (0 or 1) is that item's, and 1 selects the standard layout.
    for (QAction* a : {mnuExportCurrentTypeToExcel, mnuExportCurrentTypeToStdExcel})
        connect(a, &QAction::triggered, this,
                [this, a] { mnuExportCurrentTypeToExcelClick(a->data().toInt()); });
    for (QAction* a : {mnuExportCurrentTypeToText, mnuExportCurrentTypeToStdText})
        connect(a, &QAction::triggered, this,
                [this, a] { mnuExportCurrentTypeToTextClick(a->data().toInt()); });
    for (QAction* a : {mnuExportAllTypeToExcel, mnuExportAllTypeToStdExcel})
        connect(a, &QAction::triggered, this,
                [this, a] { mnuExportAllTypeToExcelClick(a->data().toInt()); });
    for (QAction* a : {mnuExportAllTypeToText, mnuExportAllTypeToStdText})
        connect(a, &QAction::triggered, this,
                [this, a] { mnuExportAllTypeToTextClick(a->data().toInt()); });
    connect(Excel1, &QAction::triggered, this, [this] { Excel1Click(); });
    connect(N17, &QAction::triggered, this, [this] { N17Click(); });

    // The refresher watches the connection for customer, group and field changes and hands the
    // kinds it gathered to applyBookChanges. BookChanged feeds kinds into the same refresher.
    m_bookRefresh =
        new TBookRefresh(this, m_dm.UniConnection1,
                         TBookWatcher::Customers | TBookWatcher::Groups | TBookWatcher::Fields,
                         [this](TBookWatcher::Kinds kinds) { applyBookChanges(kinds); });
}

// adjustSize runs first so the panel's size fits its text before the centre is worked out. For
// example, an 800x600 page with a 300x50 panel puts the panel at (250, 275).
void TFrmCustomer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    pnlExportNotice->adjustSize();
    pnlExportNotice->move((width() - pnlExportNotice->width()) / 2,
                          (height() - pnlExportNotice->height()) / 2);
}

// ---------------------------------------------------------------------------

void TFrmCustomer::changed() {
    // Callers run this only after their own change has succeeded. When no callback is set, nothing
    // happens.
    if (OnCustomerChanged)
        OnCustomerChanged();
}

// The tree can keep a current item that is not selected, and such an item counts as no group here.
// Grid menus, Add and Import then treat the page as showing a search rather than a group.
QTreeWidgetItem* TFrmCustomer::currentGroup() const {
    QTreeWidgetItem* item = treeCustomerType->currentItem();
    return item && item->isSelected() ? item : nullptr;
}

// Callers treat a result of 0 or below as no group.
int TFrmCustomer::CurrentTypeId() const {
    return CustomerTypeIdOf(currentGroup());
}

// Signals are blocked while the tree is refilled, so the rebuild does not fire a selection change
// and rerun the grid. Callers restore the selection themselves.
void TFrmCustomer::loadTree() {
    std::vector<TCustomerTypeNode> nodes;
    TCustomerType::LoadTypesToTree(m_dm, nodes);
    const QSignalBlocker block(treeCustomerType);
    FillCustomerTypeTree(treeCustomerType, nodes);
}

// Columns are set before the first run so titles and visibility are in place. Selecting the first
// top-level item is not blocked, so it fires treeCustomerTypeChange and the grid ends on that
// group's rows. With no groups, the grid keeps the result of the default query.
void TFrmCustomer::InitDatas() {
    InitGridColumns();
    loadTree();
    m_model->Run({});
    afterGridRun();
    if (treeCustomerType->topLevelItemCount() > 0)
        treeCustomerType->setCurrentItem(treeCustomerType->topLevelItem(0));
}

// Definitions that map to a column below 2 are skipped, so the first two columns stay hidden
// whatever the definitions say.
void TFrmCustomer::InitGridColumns() {
    for (const auto& def : customerbook::ColumnDefinitions(m_dm)) {
        const int column = TCustomerTableModel::ColumnOf(def.FieldName);
        if (column < 2)
            continue;
        gridCustomers->setColumnHidden(column, !def.Visible);
        m_model->SetColumnTitle(column, def.Title);
    }
}

// Every change of query goes through here, so the count label and the Modify and Delete buttons
// always follow the new rows.
void TFrmCustomer::runGrid(const TCustomerQuery& query) {
    m_model->Run(query);
    afterGridRun();
}

void TFrmCustomer::afterGridRun() {
    const int count = customerbook::CountCustomers(m_dm, m_model->Query());
    // A negative count leaves the label showing its previous text. The buttons follow the model's
    // own row total, not this count.
    if (count >= 0)
        lblRecordCount->setText(QStringLiteral("共%1条记录").arg(count));
    const bool any = m_model->TotalRows() > 0;
    btnModify->setEnabled(any);
    btnDelete->setEnabled(any);
}

// Any of the three may be null. A handler that needs a null dialog returns without doing anything.
void TFrmCustomer::SetDialogs(TDlgCustomerInfo* customerInfo, TDlgAdSearch* adSearch,
                              TDlgCustomerFieldDefines* fieldDefines) {
    m_dlgCustomerInfo = customerInfo;
    m_dlgAdSearch = adSearch;
    m_dlgFieldDefines = fieldDefines;
}

void TFrmCustomer::treeCustomerTypeChange() {
    // When the selection is cleared rather than moved, the grid keeps the rows it has.
    if (QTreeWidgetItem* item = currentGroup())
        runGrid(customerbook::GroupQuery(CustomerTypeIdOf(item)));
}

// Called by the info dialog after it saves a record. The dialog's FieldsChanged flag is cleared
// once the columns are reloaded, so the next call does not reload them again.
void TFrmCustomer::RefreshCustomers(QObject* sender) {
    if (m_dlgCustomerInfo && m_dlgCustomerInfo->FieldsChanged) {
        InitGridColumns();
        m_dlgCustomerInfo->FieldsChanged = false;
    }
    const int row = gridCustomers->currentIndex().row();
    runGrid(m_model->Query());
    // The cursor is restored only when a sender is given. The old row is clamped to the new row
    // count: row 7 with 5 rows left becomes row 4, placed in column 2, the first column that can
    // be shown.
    if (sender && row >= 0 && m_model->rowCount() > 0) {
        gridCustomers->setCurrentIndex(m_model->index(qMin(row, m_model->rowCount() - 1), 2));
    }
}

// The change is only queued here, and applyBookChanges runs later when the refresher calls back.
void TFrmCustomer::BookChanged(TBookWatcher::Kinds kinds) {
    m_bookRefresh->Add(kinds);
}

void TFrmCustomer::applyBookChanges(TBookWatcher::Kinds kinds) {
    // Columns are reloaded first so that the rows loaded afterwards match them.
    if (kinds & TBookWatcher::Fields)
        InitGridColumns();
    // A false result means the tree already switched to another group. That selection change has
    // rerun the grid, so reloading the rows again and restoring the old selection would be wrong.
    if ((kinds & TBookWatcher::Groups) && !reloadTreeKeepingGroup())
        return;
    // A group's customers go with it, so a change of groups may change the rows.
    if (kinds & (TBookWatcher::Customers | TBookWatcher::Groups))
        reloadGridKeepingPlace();
}

// Tree items are rebuilt, so collapsed parents and the current group are remembered by group id
// rather than by item. Returns true when the grid's query still stands, and false when the
// selection had to move.
bool TFrmCustomer::reloadTreeKeepingGroup() {
    const int current = CurrentTypeId();
    QSet<int> closed;
    for (QTreeWidgetItemIterator it(treeCustomerType); *it; ++it)
        if ((*it)->childCount() > 0 && !(*it)->isExpanded())
            closed.insert(CustomerTypeIdOf(*it));
    // The scroll value is read before loadTree, since the rebuild resets it.
    const int scroll = treeCustomerType->verticalScrollBar()->value();
    loadTree();
    QTreeWidgetItem* again = nullptr;
    for (QTreeWidgetItemIterator it(treeCustomerType); *it; ++it) {
        const int id = CustomerTypeIdOf(*it);
        if (closed.contains(id))
            (*it)->setExpanded(false);
        // A current id of 0 or below means no group was selected, so none is searched for.
        if (current > 0 && id == current)
            again = *it;
    }
    // The scroll value is set after the collapsing so it applies to the final scroll range.
    treeCustomerType->verticalScrollBar()->setValue(scroll);
    if (current <= 0)
        return true; // the grid shows a search, not a group
    if (again) {
        // The grid already shows this group. Letting the selection signal through would rerun the
        // query and lose the place that reloadGridKeepingPlace keeps.
        const QSignalBlocker block(treeCustomerType);
        treeCustomerType->setCurrentItem(again);
        return true;
    }
    // The group was deleted elsewhere: show the first one, as at the start.
    if (treeCustomerType->topLevelItemCount() > 0) {
        // Not blocked on purpose: the selection change runs the first group's query.
        treeCustomerType->setCurrentItem(treeCustomerType->topLevelItem(0));
    } else {
        // With no groups left, the grid falls back to the default query that InitDatas starts
        // with.
        runGrid({});
    }
    return false;
}

// The current and selected rows are recorded as customer IDs, because rows may shift when the
// query reruns. Both scroll positions are kept too.
void TFrmCustomer::reloadGridKeepingPlace() {
    QItemSelectionModel* selection = gridCustomers->selectionModel();
    const QModelIndex current = gridCustomers->currentIndex();
    const int currentId = current.isValid() ? m_model->IdAt(current.row()) : 0;
    QSet<int> selected;
    for (const QModelIndex& index : selection->selectedRows())
        selected.insert(m_model->IdAt(index.row()));
    const int top = gridCustomers->verticalScrollBar()->value();
    const int left = gridCustomers->horizontalScrollBar()->value();

    runGrid(m_model->Query());

    // The rows come in ascending ID: a kept customer is found by halving.
    const int rows = m_model->rowCount();
    // Example with IDs [3, 8, 15, 21]. For id 15: mid 2 gives 15, not below 15, so hi becomes 2;
    // mid 1 gives 8, below 15, so lo becomes 2; the result is row 2. For id 9 the search also ends
    // at lo 2, but 15 is not 9, so it returns -1.
    auto rowOf = [&](int id) {
        int lo = 0;
        int hi = rows;
        while (lo < hi) {
            const int mid = (lo + hi) / 2;
            if (m_model->IdAt(mid) < id)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo < rows && m_model->IdAt(lo) == id ? lo : -1;
    };
    QItemSelection keep;
    QList<int> keptRows;
    // A QSet has no order, so the found rows are sorted before they are grouped.
    for (int id : selected)
        if (const int row = rowOf(id); row >= 0)
            keptRows << row;
    std::sort(keptRows.begin(), keptRows.end());
    const int lastColumn = m_model->columnCount() - 1;
    // Consecutive rows are merged into one range spanning every column, so [2, 3, 4, 9] gives the
    // ranges 2–4 and 9–9 rather than one range per row. Full-width ranges keep selectedRows
    // reporting them.
    for (qsizetype i = 0; i < keptRows.size();) {
        qsizetype j = i;
        while (j + 1 < keptRows.size() && keptRows[j + 1] == keptRows[j] + 1)
            ++j;
        keep.select(m_model->index(keptRows[i], 0), m_model->index(keptRows[j], lastColumn));
        i = j + 1;
    }
    // NoUpdate moves the cursor without touching the selection. The following ClearAndSelect then
    // replaces whatever selection the rerun left. If the current customer is gone, the cursor
    // stays where the rerun put it.
    if (const int row = currentId > 0 ? rowOf(currentId) : -1; row >= 0)
        selection->setCurrentIndex(m_model->index(row, current.column()),
                                   QItemSelectionModel::NoUpdate);
    selection->select(keep, QItemSelectionModel::ClearAndSelect);
    // The scroll bars take their ranges from the new rows first.
    gridCustomers->doItemsLayout();
    // QScrollBar clamps the value to its new range, so a grid with fewer rows stops at its end.
    gridCustomers->verticalScrollBar()->setValue(top);
    gridCustomers->horizontalScrollBar()->setValue(left);
}

// The tree is cleared with signals blocked so no group query runs. The page then counts as having
// no group, and it shows customers whose field matches the current month from Clock::Today.
void TFrmCustomer::ShowCustomPrompts(const QString& fieldname) {
    {
        const QSignalBlocker block(treeCustomerType);
        treeCustomerType->clearSelection();
        treeCustomerType->setCurrentItem(nullptr);
    }
    runGrid(customerbook::MonthQuery(m_dm, fieldname, Clock::Today().month()));
}

// Appends the mobile numbers of the selected rows to list. seen is shared with the caller, so a
// number already taken by this or an earlier call is skipped. With no selection it shows a message
// and leaves list unchanged.
void TFrmCustomer::GetSelectedNumbers(QStringList& list, TMobileNoDict& seen) {
    const QModelIndexList rows = gridCustomers->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_boxes.MsgInfo(QStringLiteral("请选择要添加的客户！"));
        return;
    }
    const int mobile = TCustomerTableModel::ColumnOf(QStringLiteral("MobileNumber"));
    for (const QModelIndex& index : rows) {
        const QString number = m_model->Value(index.row(), mobile);
        if (seen.insert(number))
            list << number;
    }
}

// ---------------------------------------------------------------------------
// Group commands

void TFrmCustomer::mnuAddRootTypeClick() {
    // An empty optional means the prompt was cancelled.
    const auto name = m_boxes.Prompter().InputText(QStringLiteral("输入..."),
                                                   QStringLiteral("请输入分组名称："), QString());
    if (!name)
        return;
    // Parent 0 makes a root group, and an id below 1 means the insert failed. The new item is
    // added to the tree directly, without reloading it, and selecting it runs the new group's
    // query.
    const int id = TCustomerType::AddType(m_dm, 0, *name);
    if (id < 1) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    auto* item = new QTreeWidgetItem(treeCustomerType, QStringList(*name));
    item->setData(0, Qt::UserRole, id);
    treeCustomerType->setCurrentItem(item);
    changed();
}

void TFrmCustomer::mnuAddSubTypeClick() {
    QTreeWidgetItem* parent = currentGroup();
    if (!parent) {
        m_boxes.MsgWarn(QStringLiteral("请选择上级分组！"));
        return;
    }
    const auto name = m_boxes.Prompter().InputText(QStringLiteral("输入..."),
                                                   QStringLiteral("请输入分组名称："), QString());
    if (!name)
        return;
    bool gone = false;
    // gone reports that the parent group no longer exists, so the operator gets a warning instead
    // of a generic error.
    const int id = TCustomerType::AddSubType(m_dm, CustomerTypeIdOf(parent), *name, &gone);
    if (id < 1) {
        if (gone)
            m_boxes.MsgWarn(QStringLiteral("该分组已被删除！"));
        else
            m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    auto* item = new QTreeWidgetItem(parent, QStringList(*name));
    item->setData(0, Qt::UserRole, id);
    // The parent is expanded so the new child is visible when it becomes current.
    parent->setExpanded(true);
    treeCustomerType->setCurrentItem(item);
    changed();
}

void TFrmCustomer::mnuModifyCurrentTypeClick() {
    QTreeWidgetItem* item = currentGroup();
    if (!item) {
        m_boxes.MsgWarn(QStringLiteral("请选择要修改的分组！"));
        return;
    }
    // The prompt starts with the group's present name.
    const auto name = m_boxes.Prompter().InputText(
        QStringLiteral("输入..."), QStringLiteral("请输入新分类名称："), item->text(0));
    if (!name)
        return;
    bool gone = false;
    if (!TCustomerType::UpdateType(m_dm, CustomerTypeIdOf(item), *name, &gone)) {
        if (gone)
            m_boxes.MsgWarn(QStringLiteral("该分组已被删除！"));
        else
            m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    // Only the item's text is changed; the tree is not reloaded.
    item->setText(0, *name);
    changed();
}

void TFrmCustomer::mnuDeleteCurrentTypeClick() {
    QTreeWidgetItem* item = currentGroup();
    if (!item) {
        m_boxes.MsgWarn(QStringLiteral("请选择要删除的分组！"));
        return;
    }
    if (!m_boxes.MsgConf(QStringLiteral("确认要删除分组'") + item->text(0) +
                         QStringLiteral("'并清除该分类下的所有客户资料吗？")))
        return;
    // A group another seat deleted already is simply taken off the tree.
    bool gone = false;
    if (!TCustomerType::DeleteType(m_dm, CustomerTypeIdOf(item), &gone) && !gone) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    // Deleting the item also frees its child items, so sub-groups leave the tree with it.
    delete item;
    // The selection moved with the removal; show what is current now.
    if (!currentGroup())
        runGrid({});
    changed();
}

void TFrmCustomer::mnuClearCurrentTypeClick() {
    QTreeWidgetItem* item = currentGroup();
    if (!item) {
        m_boxes.MsgWarn(QStringLiteral("请选择要清除的分组！"));
        return;
    }
    if (!m_boxes.MsgConf(QStringLiteral("确认要清除当前分组下的所有客户资料吗？")))
        return;
    QString error;
    // The reason from the helper is appended to the error message. The same query is then rerun,
    // so the cleared rows leave the grid.
    if (!customerbook::ClearGroupCustomers(m_dm, CustomerTypeIdOf(item), &error)) {
        m_boxes.MsgErr(QStringLiteral("清除失败>>") + error);
        return;
    }
    runGrid(m_model->Query());
    changed();
}

void TFrmCustomer::mnuClearAllTypeClick() {
    if (!m_boxes.MsgConf(QStringLiteral("确认要清除所有客户资料吗？")))
        return;
    QString error;
    // Clears every customer and reruns the current query, whatever group or search it holds.
    if (!customerbook::ClearAllCustomers(m_dm, &error)) {
        m_boxes.MsgErr(QStringLiteral("清除失败>>") + error);
        return;
    }
    runGrid(m_model->Query());
    changed();
}

// ---------------------------------------------------------------------------
// Customer commands

void TFrmCustomer::btnAddClick() {
    // A customer is added only into a selected group.
    const int group = CurrentTypeId();
    if (group <= 0) {
        m_boxes.MsgWarn(QStringLiteral("请选择所属的分组！"));
        return;
    }
    TDlgCustomerInfo* dlg = m_dlgCustomerInfo;
    if (!dlg)
        return;
    // The callback is set on every open, so the dialog's saves refresh this grid. ID -1 marks a
    // new record, against a real ID in btnModifyClick.
    dlg->OnRecordChanged = [this](QObject* sender) { RefreshCustomers(sender); };
    dlg->ID = -1;
    dlg->TypeId = group;
    // changed() fires only on Accepted, while the grid itself is refreshed through
    // OnRecordChanged.
    if (m_boxes.RunModal(*dlg) == QDialog::Accepted)
        changed();
}

void TFrmCustomer::btnModifyClick() {
    const QModelIndex current = gridCustomers->currentIndex();
    TDlgCustomerInfo* dlg = m_dlgCustomerInfo;
    if (m_model->TotalRows() == 0 || !dlg)
        return;
    // With no current index, the first row is edited. The group id comes from hidden column 1.
    const int row = current.isValid() ? current.row() : 0;
    dlg->OnRecordChanged = [this](QObject* sender) { RefreshCustomers(sender); };
    dlg->ID = m_model->IdAt(row);
    dlg->TypeId = m_model->Value(row, 1).toInt();
    m_boxes.RunModal(*dlg);
}

void TFrmCustomer::btnDeleteClick() {
    if (m_model->TotalRows() == 0)
        return;
    const QModelIndexList rows = gridCustomers->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_boxes.MsgInfo(QStringLiteral("请选择要删除的行！"));
        return;
    }
    if (!m_boxes.MsgConf(QStringLiteral("确认要删除选中的客户资料吗？")))
        return;
    // IDs are collected before the query reruns, because the row numbers change after the delete.
    std::vector<int> ids;
    ids.reserve(rows.size());
    for (const QModelIndex& index : rows)
        ids.push_back(m_model->IdAt(index.row()));
    QString error;
    if (!customerbook::DeleteCustomers(m_dm, ids, &error)) {
        m_boxes.MsgErr(QStringLiteral("删除失败>>") + error);
        return;
    }
    runGrid(m_model->Query());
    changed();
}

void TFrmCustomer::btnFieldDefinesClick() {
    // Only an accepted dialog reloads the column titles and visibility.
    if (m_dlgFieldDefines && m_boxes.RunModal(*m_dlgFieldDefines) == QDialog::Accepted)
        InitGridColumns();
}

void TFrmCustomer::btnSearchClick() {
    // When ok comes back false, the grid keeps its rows. The search is limited to the current
    // group when one is selected.
    bool ok = true;
    const TCustomerQuery query =
        customerbook::KeywordQuery(m_dm, CurrentTypeId(), edtSearch->text(), &ok);
    if (ok)
        runGrid(query);
}

void TFrmCustomer::btnClearSearchClick() {
    edtSearch->clear();
}

void TFrmCustomer::btnSearchMoreClick() {
    TDlgAdSearch* dlg = m_dlgAdSearch;
    if (!dlg)
        return;
    // The dialog gets the current group, or a value of 0 or below for none, and its result becomes
    // the new query.
    dlg->TypeId = CurrentTypeId();
    if (m_boxes.RunModal(*dlg) == QDialog::Accepted)
        runGrid(customerbook::AdvancedQuery(m_dm, dlg->Search()));
}

void TFrmCustomer::btnImportClick() {
    const int group = CurrentTypeId();
    if (group <= 0) {
        m_boxes.MsgWarn(QStringLiteral("请选择所属的分组！"));
        return;
    }
    // With no import dialog, the command does nothing after the group check.
    if (!m_dlgImport)
        return;
    m_dlgImport->TypeId = group;
    if (m_boxes.RunModal(*m_dlgImport) != QDialog::Accepted)
        return;
    // Imported rows appear by rerunning the current query.
    runGrid(m_model->Query());
    changed();
}

// ---------------------------------------------------------------------------
// Export

void TFrmCustomer::mnuExportCurrentTypeToExcelClick(int tag) {
    // A tag of 1 selects the standard layout, and text false gives a workbook file.
    exportCustomers(ExportScope::CurrentType, false, tag == 1);
}

void TFrmCustomer::mnuExportCurrentTypeToTextClick(int tag) {
    exportCustomers(ExportScope::CurrentType, true, tag == 1);
}

void TFrmCustomer::mnuExportAllTypeToExcelClick(int tag) {
    exportCustomers(ExportScope::AllTypes, false, tag == 1);
}

void TFrmCustomer::mnuExportAllTypeToTextClick(int tag) {
    exportCustomers(ExportScope::AllTypes, true, tag == 1);
}

void TFrmCustomer::Excel1Click() {
    exportCustomers(ExportScope::Grid, false, false);
}

void TFrmCustomer::N17Click() {
    exportCustomers(ExportScope::Grid, true, false);
}

// The scope decides which rows are exported: the current group, all groups, or the grid's query.
// text picks a text file over a workbook, and standard picks the standard columns over the visible
// ones.
void TFrmCustomer::exportCustomers(ExportScope scope, bool text, bool standard) {
    QTreeWidgetItem* group = currentGroup();
    if (scope == ExportScope::CurrentType && !group) {
        m_boxes.MsgWarn(QStringLiteral("请选择要导出的分组！"));
        return;
    }
    if (scope == ExportScope::Grid && m_model->TotalRows() == 0) {
        m_boxes.MsgWarn(QStringLiteral("无记录可导出！"));
        return;
    }
    // The notice is hidden by the destructor, so it disappears on every return below, a cancelled
    // file prompt included.
    struct Notice {
        QLabel* Panel;
        explicit Notice(QLabel* panel) : Panel(panel) {
            Panel->show();
            Panel->raise();
        }
        ~Notice() { Panel->hide(); }
    } notice(pnlExportNotice);

    const TTableFileKind kind = text ? TTableFileKind::Text : TTableFileKind::Workbook;
    // group is non-null here for CurrentType, as checked above. The all-groups name comes from a
    // system parameter with a default.
    const QString base = scope == ExportScope::CurrentType ? group->text(0)
                         : scope == ExportScope::AllTypes
                             ? m_dm.GetSystemParamStr(QStringLiteral("AllExportFileName"),
                                                      QStringLiteral("所有客户资料"))
                             : QStringLiteral("客户资料");
    const QString file = m_boxes.Prompter().SaveFileName(
        QStringLiteral("保存客户资料到文件..."),
        text ? QStringLiteral("文本文件(*.txt)") : QStringLiteral("Excel文件(*.xlsx)"),
        TDataExport::ProposedFileName(base, kind),
        text ? QStringLiteral("txt") : QStringLiteral("xlsx"));
    // An empty name means the prompt was cancelled.
    if (file.isEmpty())
        return;

    std::optional<TExportColumns> columns;
    if (standard) {
        // If no standard columns come back, the optional stays empty and the default error text
        // below is shown.
        columns = TDataExport::StandardColumns(m_dm, kind);
    } else {
        // The grid's visible columns in the order the operator sees them.
        columns.emplace();
        const QHeaderView* header = gridCustomers->horizontalHeader();
        // Visual order is the on-screen order. If column 5 has been dragged before column 3,
        // visual 0 maps to logical 5, so the file follows what the operator sees. Titles come from
        // the header, so renamed titles are used.
        for (int visual = 0; visual < header->count(); ++visual) {
            const int logical = header->logicalIndex(visual);
            if (logical < 2 || gridCustomers->isColumnHidden(logical))
                continue;
            columns->Fields << TCustomerTableModel::Columns().at(logical);
            columns->Titles
                << m_model->headerData(logical, Qt::Horizontal, Qt::DisplayRole).toString();
        }
    }
    // This text is kept only when no columns could be built, since the export calls replace it on
    // failure.
    QString error = QStringLiteral("无法读取字段定义");
    bool ok = false;
    if (columns) {
        TWaitCursor wait;
        // The grid scope exports the model's query. Otherwise the group id is passed, with 0 for
        // all groups.
        ok = scope == ExportScope::Grid
                 ? TDataExport::ExportGridToFile(m_dm, m_model->Query(), *columns, file, kind,
                                                 &error)
                 : TDataExport::ExportToFile(
                       m_dm, scope == ExportScope::CurrentType ? CustomerTypeIdOf(group) : 0,
                       *columns, file, kind, &error);
    }
    if (ok)
        m_boxes.MsgInfo(ExportDoneText());
    else
        m_boxes.MsgErr(SaveFileFailedText(error));
}
