/*
 * Runs the field definition dialog. Two grids, one for standard fields and one for custom fields,
 * mirror rows loaded through TFieldDefinesEditor. Operator changes to editable cells go at once to
 * TFieldDefinesEditor::ApplyEdit inside the transaction that Prepare opened. A refused or failed
 * edit restores the row from the stored copy and moves the current cell to it. The title delegate
 * tracks its open editor, so done can push a title still being typed through the same path before
 * committing, or drop it on cancel. Writes made by the code sit inside signal blockers, so only
 * operator edits reach the change handlers.
 */
#include "uDialogCustomerFieldDefines.h"

#include "widgets/DialogButtons.h"

#include "core/uDataModule.h"
#include "core/uPrompter.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

// Remembers the title editor it opened, so that OK can store a title still
// being typed and a cancel can drop it.
class TFieldEditDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The view calls this for each editor it opens. The pointer is overwritten each time, so only
    // the latest editor is remembered.
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        FEditor = editor;
        return editor;
    }

    // Clears the pointer before emitting anything, so an editor is ended at most once even if this
    // is called again.
    void endEditor(bool store) {
        QWidget* editor = FEditor.data();
        FEditor.clear();
        // A closed editor is hidden until it is deleted.
        if (!editor || editor->isHidden())
            return;
        if (store) {
            // commitData writes the editor text into the item, which raises itemChanged. That runs
            // gridCustomItemChanged and applyEdit within this call, so a refusal sets FEditRefused
            // before this returns.
            emit commitData(editor);
            emit closeEditor(editor, QAbstractItemDelegate::NoHint);
        } else {
            // RevertModelCache closes the editor without writing its text to the item.
            emit closeEditor(editor, QAbstractItemDelegate::RevertModelCache);
        }
    }

private:
    // Mutable because createEditor is const. QPointer turns null once the editor is deleted, so
    // endEditor sees null rather than a dangling pointer.
    mutable QPointer<QWidget> FEditor;
};

namespace {

// A flag counts as on only when its trimmed text is the integer 1. For example, "1 " is on, while
// "true" and empty are off.
bool flagOn(const QString& flag) {
    return flag.trimmed().toInt() == 1;
}

// A missing item reads as "0".
QString checkFlag(const QTableWidgetItem* item) {
    return item && item->checkState() == Qt::Checked ? QStringLiteral("1") : QStringLiteral("0");
}

QTableWidgetItem* readOnlyItem() {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

QTableWidgetItem* editableItem() {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    return item;
}

QTableWidgetItem* checkItem() {
    auto* item = new QTableWidgetItem;
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
    return item;
}

void setCheck(QTableWidgetItem* item, const QString& flag) {
    item->setCheckState(flagOn(flag) ? Qt::Checked : Qt::Unchecked);
}

// Prepare adds the rows later. Editing starts on double click, the edit key, typing, or a click on
// the selected cell.
QTableWidget* makeGrid(QWidget* parent, const char* name, const QStringList& headers) {
    auto* grid = new QTableWidget(0, static_cast<int>(headers.size()), parent);
    grid->setObjectName(QString::fromLatin1(name));
    grid->setHorizontalHeaderLabels(headers);
    grid->verticalHeader()->setVisible(false);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                          QAbstractItemView::AnyKeyPressed | QAbstractItemView::SelectedClicked);
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return grid;
}

QWidget* wrap(QWidget* parent, const char* name, QWidget* content) {
    auto* page = new QWidget(parent);
    page->setObjectName(QString::fromLatin1(name));
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(content);
    return page;
}

} // namespace

TDlgCustomerFieldDefines::TDlgCustomerFieldDefines(TDataModule1& dm, IPrompter& prompter,
                                                   QWidget* parent)
    : QDialog(parent), m_dm(dm), m_prompter(prompter) {
    setObjectName(QStringLiteral("DlgCustomerFieldDefines"));
    setWindowTitle(QStringLiteral("字段定义..."));

    pcFields = new QTabWidget(this);
    pcFields->setObjectName(QStringLiteral("pcFields"));
    gridSystem =
        makeGrid(pcFields, "gridSystem", {QStringLiteral("名称"), QStringLiteral("是否显示")});
    gridSystem->horizontalHeader()->setSectionResizeMode(colSysTitle, QHeaderView::Stretch);
    gridCustom = makeGrid(pcFields, "gridCustom",
                          {QStringLiteral("字段类型"), QStringLiteral("名称"),
                           QStringLiteral("是否启用"), QStringLiteral("是否显示")});
    gridCustom->horizontalHeader()->setSectionResizeMode(colTitle, QHeaderView::Stretch);
    // Parented to the grid, so it lives as long as the grid does.
    FTitleDelegate = new TFieldEditDelegate(gridCustom);
    gridCustom->setItemDelegate(FTitleDelegate);
    pcFields->addTab(wrap(pcFields, "tsSystem", gridSystem), QStringLiteral("系统字段"));
    pcFields->addTab(wrap(pcFields, "tsCustom", gridCustom), QStringLiteral("自定义字段"));

    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("保存(&O)"));
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(pcFields);
    layout->addLayout(buttons);
    resize(480, 520);

    connect(gridSystem, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { gridSystemItemChanged(item); });
    connect(gridCustom, &QTableWidget::itemChanged, this,
            [this](QTableWidgetItem* item) { gridCustomItemChanged(item); });
}

TDlgCustomerFieldDefines::~TDlgCustomerFieldDefines() {
    // Editors torn down with the children must not reach rows already gone.
    gridSystem->blockSignals(true);
    gridCustom->blockSignals(true);
}

void TDlgCustomerFieldDefines::Prepare() {
    // Any editor left open is dropped without writing, and resetting the unique_ptr releases any
    // transaction still held before a new one is opened.
    FTitleDelegate->endEditor(false);
    FTransaction.reset();

    auto tx = std::make_unique<db::Transaction>(m_dm.UniConnection1);
    // If the transaction cannot start, FTransaction stays null. applyEdit then restores every
    // edit, and endShowing skips the commit.
    const bool ready = tx->ok();
    if (ready)
        FTransaction = std::move(tx);
    // Loading shows what it got; without a transaction nothing may be edited,
    // since a cancel could not undo it.
    TFieldDefinesEditor::LoadFieldDefines(m_dm, false, FSystemRows);
    TFieldDefinesEditor::LoadFieldDefines(m_dm, true, FCustomRows);

    {
        const QSignalBlocker block(gridSystem);
        // Setting the count to 0 first removes every old item, so the loops below create fresh
        // items with the right flags for every row.
        gridSystem->setRowCount(0);
        gridSystem->setRowCount(static_cast<int>(FSystemRows.size()));
        for (int i = 0; i < gridSystem->rowCount(); ++i) {
            gridSystem->setItem(i, colSysTitle, readOnlyItem());
            gridSystem->setItem(i, colSysDisplay, checkItem());
        }
    }
    {
        const QSignalBlocker block(gridCustom);
        gridCustom->setRowCount(0);
        gridCustom->setRowCount(static_cast<int>(FCustomRows.size()));
        for (int i = 0; i < gridCustom->rowCount(); ++i) {
            gridCustom->setItem(i, colCustomName, readOnlyItem());
            gridCustom->setItem(i, colTitle, editableItem());
            gridCustom->setItem(i, colUsed, checkItem());
            gridCustom->setItem(i, colDisplay, checkItem());
        }
    }
    // Every cell has an item now, so fillSystemRow and fillCustomRow can dereference item(row,
    // column) without checks.
    for (int i = 0; i < static_cast<int>(FSystemRows.size()); ++i)
        fillSystemRow(i);
    for (int i = 0; i < static_cast<int>(FCustomRows.size()); ++i)
        fillCustomRow(i);
    gridSystem->setEnabled(ready);
    gridCustom->setEnabled(ready);
    pcFields->setCurrentIndex(0);
}

// Only a show with no open transaction starts a showing. A further show event while one is open
// keeps the grids and any pending edits.
void TDlgCustomerFieldDefines::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A window restored from the task bar is shown again mid-showing.
    if (!FTransaction)
        Prepare();
}

// Writes the stored row back into the grid under a signal blocker. This is how rejected or
// disallowed edits are undone.
void TDlgCustomerFieldDefines::fillSystemRow(int index) {
    const TFieldDefineRow& r = FSystemRows[index];
    const QSignalBlocker block(gridSystem);
    gridSystem->item(index, colSysTitle)->setText(r.Title);
    setCheck(gridSystem->item(index, colSysDisplay), r.IsDisplay);
}

void TDlgCustomerFieldDefines::fillCustomRow(int index) {
    const TFieldDefineRow& r = FCustomRows[index];
    const QSignalBlocker block(gridCustom);
    gridCustom->item(index, colCustomName)->setText(r.CustomName);
    gridCustom->item(index, colTitle)->setText(r.Title);
    setCheck(gridCustom->item(index, colUsed), r.IsUsed);
    setCheck(gridCustom->item(index, colDisplay), r.IsDisplay);
}

void TDlgCustomerFieldDefines::gridSystemItemChanged(QTableWidgetItem* item) {
    const int index = item->row();
    if (index < 0 || index >= static_cast<int>(FSystemRows.size()))
        return;
    if (item->column() != colSysDisplay) {
        // Only the display flag of a standard field may change.
        fillSystemRow(index);
        return;
    }
    // The edit starts from a copy of the stored row, so only the changed flag differs. For
    // example, IsDisplay "1" becomes "0" when the box is cleared.
    TFieldDefineRow edited = FSystemRows[index];
    edited.IsDisplay = checkFlag(item);
    applyEdit(gridSystem, FSystemRows, index, edited, item->column());
}

void TDlgCustomerFieldDefines::gridCustomItemChanged(QTableWidgetItem* item) {
    const int index = item->row();
    if (index < 0 || index >= static_cast<int>(FCustomRows.size()))
        return;
    TFieldDefineRow edited = FCustomRows[index];
    switch (item->column()) {
    case colTitle:
        edited.Title = item->text();
        break;
    case colUsed:
        edited.IsUsed = checkFlag(item);
        break;
    case colDisplay:
        edited.IsDisplay = checkFlag(item);
        break;
    // Changes to the name column are put back from the stored row.
    default:
        fillCustomRow(index);
        return;
    }
    applyEdit(gridCustom, FCustomRows, index, edited, item->column());
}

void TDlgCustomerFieldDefines::applyEdit(QTableWidget* grid, std::vector<TFieldDefineRow>& rows,
                                         int index, const TFieldDefineRow& edited, int column) {
    // The grid pointer picks which fill method restores the row.
    const auto refill = [&] {
        if (grid == gridSystem)
            fillSystemRow(index);
        else
            fillCustomRow(index);
    };
    // Outside a showing nothing may be written: no transaction could undo it.
    if (!FTransaction) {
        refill();
        return;
    }
    const TFieldDefineEditResult result =
        TFieldDefinesEditor::ApplyEdit(m_dm, edited, &rows[index]);
    if (result.Result == TFieldDefineEditResult::Saved)
        rows[index] = edited;
    // Refilled in both cases: on success the grid shows the saved row, and on refusal it shows the
    // old one again.
    refill();
    if (result.Result != TFieldDefineEditResult::Saved) {
        // commitPendingEdit reads this to learn that the title pushed from the open editor was
        // refused.
        FEditRefused = true;
        grid->setCurrentCell(index, column);
        if (result.Result == TFieldDefineEditResult::Refused)
            MsgWarn(m_prompter, result.Message);
        else
            MsgErr(m_prompter, QStringLiteral("保存失败>>") + result.Message);
    }
}

bool TDlgCustomerFieldDefines::commitPendingEdit() {
    // Reset before the editor is ended, because ending it can run applyEdit within the call and
    // set the flag.
    FEditRefused = false;
    FTitleDelegate->endEditor(true);
    return !FEditRefused;
}

bool TDlgCustomerFieldDefines::endShowing(bool commit) {
    if (!commit)
        FTitleDelegate->endEditor(false);
    // Without a transaction the grids were locked, so nothing was written.
    if (!FTransaction)
        return true;
    if (!commit) {
        FTransaction.reset();
        return true;
    }
    // The error text is read before the reset, so it describes this commit.
    const bool ok = FTransaction->commit();
    const QString error = m_dm.UniConnection1.lastError();
    FTransaction.reset();
    if (!ok)
        MsgErr(m_prompter, QStringLiteral("保存失败>>") + error);
    return ok;
}

void TDlgCustomerFieldDefines::done(int result) {
    // Every result other than Accepted drops the open editor and rolls back the showing's
    // transaction.
    if (result != QDialog::Accepted) {
        endShowing(false);
        QDialog::done(result);
        return;
    }
    // A refused title keeps the dialog open with its warning, as other dialogs
    // do when their OK check fails.
    if (!commitPendingEdit())
        return;
    if (!endShowing(true)) {
        // The commit failed and was rolled back: nothing was saved.
        QDialog::done(QDialog::Rejected);
        return;
    }
    // OnSaved runs only after the dialog has closed with Accepted.
    QDialog::done(QDialog::Accepted);
    if (OnSaved)
        OnSaved();
}
