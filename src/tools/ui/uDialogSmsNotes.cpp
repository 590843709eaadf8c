/*
 * Browses and edits the phrase library. Top-level node 0 of the tree lists the sent texts, node 1
 * holds the phrase groups, and the table shows the chosen node's rows with the current one in full
 * below it. Choosing a node switches the list model, and afterOpen then sets the phrase buttons
 * and makes row 0 current. Every group or phrase change goes through the smsnotes functions first,
 * and only a success touches the tree or refreshes the model. Adding and editing phrases do
 * nothing until SetNoteDialog has given the editor. In pick mode, "选择" or a double click stores
 * the row's text and accepts.
 */
#include "uDialogSmsNotes.h"

#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "tools/uSmsNotes.h"
#include "tools/ui/uDialogSmsNote.h"

#include <QAction>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What a tree node stands for.
enum NodeKind { SentNode = 0, GroupsNode = 1, GroupNode = 2 };
// Every node stores its NodeKind in this role, and a group node also stores its database id under
// kIdRole.
constexpr int kKindRole = Qt::UserRole;
constexpr int kIdRole = Qt::UserRole + 1;

// A null item gives -1, so having no current node falls to the default branch of
// treeSmsTypesChange.
int kindOf(const QTreeWidgetItem* item) {
    return item ? item->data(0, kKindRole).toInt() : -1;
}

QPushButton* makeButton(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

} // namespace

TDlgSmsNotes::TDlgSmsNotes(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_boxes(boxes), m_model(new TSmsNoteListModel(dm, this)) {
    setObjectName(QStringLiteral("DlgSmsNotes"));
    setWindowTitle(QStringLiteral("短信短语"));

    treeSmsTypes = new QTreeWidget(this);
    treeSmsTypes->setObjectName(QStringLiteral("treeSmsTypes"));
    treeSmsTypes->setHeaderHidden(true);
    treeSmsTypes->setMinimumWidth(160);
    // The custom policy routes right clicks to customContextMenuRequested, where popSmsTypes is
    // shown at the clicked point.
    treeSmsTypes->setContextMenuPolicy(Qt::CustomContextMenu);
    // Expanding is switched off because a double click is used to rename a group instead.
    treeSmsTypes->setExpandsOnDoubleClick(false);
    btnAddType = makeButton("btnAddType", QStringLiteral("增加"), this);
    btnEditType = makeButton("btnEditType", QStringLiteral("修改"), this);
    btnDeleteType = makeButton("btnDeleteType", QStringLiteral("删除"), this);
    popSmsTypes = new QMenu(treeSmsTypes);
    popSmsTypes->setObjectName(QStringLiteral("popSmsTypes"));
    auto action = [this](const char* name, const QString& text) {
        QAction* a = popSmsTypes->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuAddType = action("mnuAddType", QStringLiteral("增加分类"));
    mnuEditType = action("mnuEditType", QStringLiteral("修改分类"));
    mnuDeleteType = action("mnuDeleteType", QStringLiteral("删除分类"));

    DBGridEh1 = new QTableView(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setModel(m_model);
    // Rows are never edited in place. Every change goes through the phrase editor and smsnotes.
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridEh1->horizontalHeader()->hide();
    DBGridEh1->verticalHeader()->setDefaultSectionSize(22);
    DBGridEh1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    DBGridEh1->verticalHeader()->hide();
    // Only the phrase column is visible. The id is read through IdAt when a row is changed.
    DBGridEh1->setColumnHidden(TSmsNoteListModel::ColId, true);
    DBGridEh1->setColumnHidden(TSmsNoteListModel::ColTypeId, true);
    DBGridEh1->setColumnWidth(TSmsNoteListModel::ColSmsNote, 380);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    memSmsNote = new QPlainTextEdit(this);
    memSmsNote->setObjectName(QStringLiteral("memSmsNote"));
    memSmsNote->setReadOnly(true);
    memSmsNote->setMaximumHeight(90);
    btnSelect = makeButton("btnSelect", QStringLiteral("选择"), this);
    btnAddNote = makeButton("btnAddNote", QStringLiteral("增加"), this);
    btnEditNote = makeButton("btnEditNote", QStringLiteral("修改"), this);
    btnDeleteNote = makeButton("btnDeleteNote", QStringLiteral("删除"), this);

    auto* typeButtons = new QHBoxLayout;
    typeButtons->addWidget(btnAddType);
    typeButtons->addWidget(btnEditType);
    typeButtons->addWidget(btnDeleteType);
    auto* left = new QVBoxLayout;
    left->addWidget(treeSmsTypes, 1);
    left->addLayout(typeButtons);
    auto* noteButtons = new QVBoxLayout;
    noteButtons->addWidget(btnSelect);
    noteButtons->addWidget(btnAddNote);
    noteButtons->addWidget(btnEditNote);
    noteButtons->addWidget(btnDeleteNote);
    noteButtons->addStretch();
    auto* right = new QVBoxLayout;
    right->addWidget(DBGridEh1, 1);
    right->addWidget(memSmsNote);
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(left);
    layout->addLayout(right, 1);
    layout->addLayout(noteButtons);
    resize(720, 420);

    connect(treeSmsTypes, &QTreeWidget::currentItemChanged, this, [this] { treeSmsTypesChange(); });
    connect(treeSmsTypes, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) {
                // Only a double click on the current item renames. Passing true keeps the sent and
                // groups nodes from raising a warning.
                if (item == treeSmsTypes->currentItem())
                    btnEditTypeClick(true);
            });
    connect(treeSmsTypes, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popSmsTypes->exec(treeSmsTypes->viewport()->mapToGlobal(p));
    });
    connect(btnAddType, &QPushButton::clicked, this, [this] { btnAddTypeClick(); });
    connect(btnEditType, &QPushButton::clicked, this, [this] { btnEditTypeClick(); });
    connect(btnDeleteType, &QPushButton::clicked, this, [this] { btnDeleteTypeClick(); });
    connect(mnuAddType, &QAction::triggered, this, [this] { btnAddTypeClick(); });
    connect(mnuEditType, &QAction::triggered, this, [this] { btnEditTypeClick(); });
    connect(mnuDeleteType, &QAction::triggered, this, [this] { btnDeleteTypeClick(); });
    connect(btnSelect, &QPushButton::clicked, this, [this] { btnSelectClick(); });
    connect(btnAddNote, &QPushButton::clicked, this, [this] { btnAddNoteClick(); });
    connect(btnEditNote, &QPushButton::clicked, this, [this] { btnEditNoteClick(); });
    connect(btnDeleteNote, &QPushButton::clicked, this, [this] { btnDeleteNoteClick(); });
    connect(DBGridEh1, &QTableView::doubleClicked, this, [this] { DBGridEh1DblClick(); });
    // The preview follows the current row, and it is also refreshed after each model reset,
    // because a reset can leave no current row.
    connect(DBGridEh1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { showCurrentNote(); });
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { showCurrentNote(); });
    // The dialog starts in manage mode. A caller that wants to pick a phrase turns pick mode on
    // with SetShowSelected(true).
    SetShowSelected(false);
}

void TDlgSmsNotes::SetShowSelected(bool show) {
    m_showSelected = show;
    btnSelect->setVisible(show);
}

// Spontaneous show events come from the window system, for example when a minimized window is
// restored. Only a show requested by the program reloads the data.
void TDlgSmsNotes::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TDlgSmsNotes::FormShow() {
    // Nothing of an earlier showing (another node, another user) stays.
    m_selectedNote.clear();
    // The tree is rebuilt with no current node, so the list stays empty and afterOpen disables all
    // phrase buttons until the user chooses a node.
    LoadTypes();
    m_model->ShowNothing();
    afterOpen();
}

void TDlgSmsNotes::LoadTypes() {
    // Without the blocker, clearing and refilling the tree would fire currentItemChanged and
    // reload the model at each step.
    const QSignalBlocker quiet(treeSmsTypes);
    treeSmsTypes->clear();
    auto* sent = new QTreeWidgetItem(treeSmsTypes);
    sent->setData(0, kKindRole, SentNode);
    // The order matters: the groups node must be top-level item 1, because adding and deleting
    // groups look it up as topLevelItem(1).
    auto* groups = new QTreeWidgetItem(treeSmsTypes, {QStringLiteral("短语分组")});
    groups->setData(0, kKindRole, GroupsNode);
    const smsnotes::TSmsTypes types = smsnotes::LoadTypes(m_dm);
    // The sent node's caption is not fixed here. It comes from the loaded types.
    sent->setText(0, types.SentName);
    for (const smsnotes::TSmsType& t : types.Groups) {
        auto* item = new QTreeWidgetItem(groups, {t.Name});
        item->setData(0, kKindRole, GroupNode);
        item->setData(0, kIdRole, t.Id);
    }
    groups->setExpanded(true);
    treeSmsTypes->setCurrentItem(nullptr);
}

QTreeWidgetItem* TDlgSmsNotes::selectedGroup() const {
    QTreeWidgetItem* item = treeSmsTypes->currentItem();
    return kindOf(item) == GroupNode ? item : nullptr;
}

void TDlgSmsNotes::treeSmsTypesChange() {
    // The phrase buttons are turned off while the model switches. afterOpen then sets them again
    // from the new node and its rows.
    btnAddNote->setEnabled(false);
    btnEditNote->setEnabled(false);
    btnDeleteNote->setEnabled(false);
    QTreeWidgetItem* item = treeSmsTypes->currentItem();
    switch (kindOf(item)) {
    case SentNode:
        m_model->ShowSent();
        break;
    case GroupsNode:
        // The groups node itself asks the model for group 0 rather than for the id of a real
        // group.
        m_model->ShowGroup(0);
        break;
    case GroupNode:
        m_model->ShowGroup(item->data(0, kIdRole).toInt());
        break;
    default:
        m_model->ShowNothing();
        break;
    }
    afterOpen();
}

void TDlgSmsNotes::afterOpen() {
    // Add needs a group node. Edit and delete also need at least one row, so the sent node and the
    // groups node never enable them.
    const bool group = selectedGroup() != nullptr;
    const bool rows = m_model->rowCount() > 0;
    btnAddNote->setEnabled(group);
    btnEditNote->setEnabled(group && rows);
    btnDeleteNote->setEnabled(group && rows);
    // Making row 0 current fires currentRowChanged, which fills the preview.
    if (rows && currentRow() < 0)
        moveToRow(0);
}

int TDlgSmsNotes::currentRow() const {
    const QModelIndex i = DBGridEh1->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void TDlgSmsNotes::moveToRow(int row) {
    if (m_model->rowCount() == 0)
        return;
    // The row is clamped into range. For example, deleting row 2 of 3 leaves 2 rows, so
    // moveToRow(2) lands on row 1.
    row = qBound(0, row, m_model->rowCount() - 1);
    DBGridEh1->setCurrentIndex(m_model->index(row, TSmsNoteListModel::ColSmsNote));
}

void TDlgSmsNotes::showCurrentNote() {
    memSmsNote->setPlainText(m_model->NoteAt(currentRow()));
}

void TDlgSmsNotes::btnAddTypeClick() {
    // A cancelled prompt gives nullopt and nothing changes.
    const auto name = m_boxes.Prompter().InputText(QStringLiteral("输入..."),
                                                    QStringLiteral("请输入分组名称："), QString());
    if (!name)
        return;
    // The new node is built only after AddType has returned the new group's id.
    const std::optional<int> id = smsnotes::AddType(m_dm, *name);
    if (!id) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    QTreeWidgetItem* groups = treeSmsTypes->topLevelItem(1);
    // Making the new node current fires treeSmsTypesChange, so the empty new group is shown with
    // Add enabled.
    auto* item = new QTreeWidgetItem(groups, {*name});
    item->setData(0, kKindRole, GroupNode);
    item->setData(0, kIdRole, *id);
    groups->setExpanded(true);
    treeSmsTypes->setCurrentItem(item);
}

void TDlgSmsNotes::btnEditTypeClick(bool byDoubleClick) {
    QTreeWidgetItem* item = selectedGroup();
    if (!item) {
        if (!byDoubleClick)
            m_boxes.MsgWarn(QStringLiteral("请选择要修改的分组！"));
        return;
    }
    const auto name = m_boxes.Prompter().InputText(
        QStringLiteral("输入..."), QStringLiteral("请输入新分组名称："), item->text(0));
    if (!name)
        return;
    // The node's caption is changed only after the database update has succeeded.
    if (!smsnotes::UpdateType(m_dm, item->data(0, kIdRole).toInt(), *name)) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    item->setText(0, *name);
}

void TDlgSmsNotes::btnDeleteTypeClick() {
    QTreeWidgetItem* item = selectedGroup();
    if (!item) {
        m_boxes.MsgWarn(QStringLiteral("请选择要删除的分组！"));
        return;
    }
    // The confirmation warns that the group's phrases are cleared along with it.
    if (!m_boxes.MsgConf(QStringLiteral("确认要删除分组'") + item->text(0) +
                         QStringLiteral("'并清除该分类下的所有短信短语吗？")))
        return;
    if (!smsnotes::DeleteType(m_dm, item->data(0, kIdRole).toInt())) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    // The groups node is fetched before the delete so that it can be kept expanded afterwards.
    QTreeWidgetItem* groups = treeSmsTypes->topLevelItem(1);
    delete item;
    groups->setExpanded(true);
    // This is called directly so that the list and the buttons follow whatever node is current
    // once the item is gone.
    treeSmsTypesChange();
}

void TDlgSmsNotes::btnAddNoteClick() {
    QTreeWidgetItem* group = selectedGroup();
    if (!group) {
        m_boxes.MsgWarn(QStringLiteral("请选择所属的分组！"));
        return;
    }
    // Without an editor from SetNoteDialog, Add quietly does nothing.
    if (!m_noteDialog)
        return;
    m_noteDialog->SetNote(QString());
    if (m_boxes.RunModal(*m_noteDialog) != QDialog::Accepted)
        return;
    // The phrase is filed under the group's id stored in kIdRole.
    if (!smsnotes::AddNote(m_dm, group->data(0, kIdRole).toInt(), m_noteDialog->Note())) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    m_model->Refresh();
    afterOpen();
    // The last row is made current after the refresh.
    moveToRow(m_model->rowCount() - 1);
}

void TDlgSmsNotes::btnEditNoteClick() {
    // Phrases of a group only: the sent texts are history, not phrases.
    const int row = currentRow();
    // The enabled check also covers double clicks, which reach this method without pressing the
    // button. Edit therefore works only on a group that has rows.
    if (!selectedGroup() || !btnEditNote->isEnabled() || row < 0 || !m_noteDialog)
        return;
    // The row number is read before the modal editor opens, and the same row then gives the id to
    // update.
    m_noteDialog->SetNote(m_model->NoteAt(row));
    if (m_boxes.RunModal(*m_noteDialog) != QDialog::Accepted)
        return;
    if (!smsnotes::UpdateNote(m_dm, m_model->IdAt(row), m_noteDialog->Note())) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    m_model->Refresh();
    afterOpen();
    // The edited row stays current after the refresh.
    moveToRow(row);
}

void TDlgSmsNotes::btnDeleteNoteClick() {
    const int row = currentRow();
    // Delete needs a group node and a current row. It does not look at whether the button is
    // enabled.
    if (!selectedGroup() || row < 0)
        return;
    if (!m_boxes.MsgConf(QStringLiteral("确认要删除当前短信短语吗？")))
        return;
    if (!smsnotes::DeleteNote(m_dm, m_model->IdAt(row))) {
        m_boxes.MsgErr(QStringLiteral("操作失败！"));
        return;
    }
    m_model->Refresh();
    afterOpen();
    // If the last row was removed, moveToRow clamps the selection to the new last row.
    moveToRow(row);
}

void TDlgSmsNotes::btnSelectClick() {
    const int row = currentRow();
    if (row < 0)
        return;
    // Picking needs only a current row, so a sent text can be picked as well as a group's phrase.
    m_selectedNote = m_model->NoteAt(row);
    accept();
}

void TDlgSmsNotes::DBGridEh1DblClick() {
    // In pick mode a double click picks the phrase, otherwise it opens the phrase for editing.
    if (m_showSelected)
        btnSelectClick();
    else
        btnEditNoteClick();
}
