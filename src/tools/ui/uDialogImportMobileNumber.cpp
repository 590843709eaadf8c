/*
 * Merges the mobile numbers of a text file, or of chosen worksheet columns, into a list the caller
 * passes in. The two kind buttons switch the stacked options page and clear the chosen file.
 * Picking a workbook opens it into m_book and fills the sheet box; the chosen sheet then fills the
 * column list, and optAutoClick sets which columns are ticked. On OK, done calls FormCloseQuery,
 * which imports into a copy of ListNumber and replaces it only when numbers came back. Run seeds
 * ListNumber and returns it only for an accepted close.
 */
#include "uDialogImportMobileNumber.h"

#include "widgets/DialogButtons.h"

#include "core/uInputBlocker.h"
#include "core/ui/uMessageBoxes.h"
#include "sending/uMobileNoFilter.h"
#include "tools/uNumberImport.h"
#include "widgets/WaitCursor.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// This returns the widget it was given, so it can be named and stored in one expression.
template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The numbers of a list, to skip them when they come again.
TMobileNoDict dictOf(const QStringList& list) {
    TMobileNoDict dict;
    // Seeding the set with the current numbers lets the collectors skip numbers already in the
    // list.
    dict.reserve(list.size());
    for (const QString& n : list)
        dict.insert(n);
    return dict;
}

} // namespace

TDlgImportMobileNumber::TDlgImportMobileNumber(TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_boxes(boxes) {
    setObjectName(QStringLiteral("DlgImportMobileNumber"));
    setWindowTitle(QStringLiteral("导入手机号码..."));

    auto* source = new QGroupBox(QStringLiteral("文件来源"), this);
    optText = named(new QRadioButton(QStringLiteral("文本文件"), source), "optText");
    optExcel = named(new QRadioButton(QStringLiteral("Excel文件"), source), "optExcel");
    optText->setChecked(true);
    edtFileName = named(new QLineEdit(source), "edtFileName");
    edtFileName->setReadOnly(true);
    suiButton3 = named(new QPushButton(QStringLiteral("..."), source), "suiButton3");
    suiButton3->setToolTip(QStringLiteral("选择文件"));
    suiButton3->setFixedWidth(36);
    auto* sourceLayout = new QGridLayout(source);
    auto* kinds = new QHBoxLayout;
    kinds->addWidget(optText);
    kinds->addWidget(optExcel);
    kinds->addStretch();
    sourceLayout->addLayout(kinds, 0, 0, 1, 3);
    sourceLayout->addWidget(new QLabel(QStringLiteral("文件："), source), 1, 0);
    sourceLayout->addWidget(edtFileName, 1, 1);
    sourceLayout->addWidget(suiButton3, 1, 2);

    auto* options = new QGroupBox(QStringLiteral("选项"), this);
    pcOptions = named(new QStackedWidget(options), "pcOptions");
    tsText = named(new QWidget(pcOptions), "tsText");
    auto* textLayout = new QVBoxLayout(tsText);
    textLayout->addWidget(new QLabel(QStringLiteral("自动识别文件中所有手机号码"), tsText));
    textLayout->addStretch();
    tsExcel = named(new QWidget(pcOptions), "tsExcel");
    cmbWorkSheets = named(new QComboBox(tsExcel), "cmbWorkSheets");
    optAuto = named(new QRadioButton(QStringLiteral("自动识别"), tsExcel), "optAuto");
    optSet = named(new QRadioButton(QStringLiteral("指定列"), tsExcel), "optSet");
    optAuto->setChecked(true);
    lstCols = named(new QListWidget(tsExcel), "lstCols");
    auto* excelLayout = new QGridLayout(tsExcel);
    excelLayout->addWidget(new QLabel(QStringLiteral("工作表(Sheet)："), tsExcel), 0, 0);
    excelLayout->addWidget(cmbWorkSheets, 0, 1);
    auto* modes = new QHBoxLayout;
    modes->addWidget(optAuto);
    modes->addWidget(optSet);
    modes->addStretch();
    excelLayout->addWidget(new QLabel(QStringLiteral("导入列："), tsExcel), 1, 0);
    excelLayout->addLayout(modes, 1, 1);
    excelLayout->addWidget(lstCols, 2, 0, 1, 2);
    pcOptions->addWidget(tsText);
    pcOptions->addWidget(tsExcel);
    auto* optionsLayout = new QVBoxLayout(options);
    optionsLayout->addWidget(pcOptions);

    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("确定(&O)"));
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;
    QHBoxLayout* buttons = closing.Row;
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(source);
    layout->addWidget(options, 1);
    layout->addLayout(buttons);
    resize(420, 380);

    connect(optText, &QRadioButton::clicked, this, [this] { optTextClick(); });
    connect(optExcel, &QRadioButton::clicked, this, [this] { optExcelClick(); });
    connect(suiButton3, &QPushButton::clicked, this, [this] { suiButton3Click(); });
    // activated fires only on a user's choice, so the code that sets the index itself calls
    // cmbWorkSheetsChange directly.
    connect(cmbWorkSheets, &QComboBox::activated, this, [this] { cmbWorkSheetsChange(); });
    connect(optAuto, &QRadioButton::clicked, this, [this] { optAutoClick(); });
    // Both mode buttons go to one handler, which reads optAuto to tell the modes apart.
    connect(optSet, &QRadioButton::clicked, this, [this] { optAutoClick(); });
    // This brings the stacked page into line with the default Text choice.
    optTextClick();
}

std::optional<QStringList> TDlgImportMobileNumber::Run(const QStringList& current,
                                                       const std::function<int(QDialog&)>& runModal) {
    ListNumber = current;
    // Because done refuses an accepted close when the import fails, Accepted here means ListNumber
    // already holds the merged list.
    if (runModal(*this) != QDialog::Accepted)
        return std::nullopt;
    return ListNumber;
}

void TDlgImportMobileNumber::optTextClick() {
    pcOptions->setCurrentWidget(tsText);
    // An empty file name makes OK refuse, so changing the kind of file forces a new pick.
    edtFileName->clear();
}

void TDlgImportMobileNumber::optExcelClick() {
    pcOptions->setCurrentWidget(tsExcel);
    edtFileName->clear();
    cmbWorkSheets->clear();
    lstCols->clear();
}

void TDlgImportMobileNumber::suiButton3Click() {
    const bool text = optText->isChecked();
    const QString file = m_boxes.Prompter().OpenFileName(
        QStringLiteral("选择导入文件..."),
        text ? QStringLiteral("文本文件(*.txt)") : QStringLiteral("Excel文件(*.xls *.xlsx)"),
        QString());
    // Cancelling the picker keeps the file chosen before.
    if (file.isEmpty())
        return;
    edtFileName->setText(file);
    if (text)
        return;
    TWaitCursor wait;
    cmbWorkSheets->clear();
    lstCols->clear();
    // If the workbook fails to open or has no sheets, the file name is cleared so OK cannot go on
    // with it.
    if (!m_book.Open(file)) {
        m_boxes.MsgErr(WithReason(QStringLiteral("打开文件失败！"), m_book.Error()));
        edtFileName->clear();
        return;
    }
    const QStringList sheets = m_book.SheetNames();
    if (sheets.isEmpty()) {
        m_boxes.MsgInfo(QStringLiteral("选择的文件无数据！"));
        edtFileName->clear();
        return;
    }
    cmbWorkSheets->addItems(sheets);
    cmbWorkSheets->setCurrentIndex(0);
    // This is needed because setCurrentIndex does not emit activated.
    cmbWorkSheetsChange();
}

void TDlgImportMobileNumber::cmbWorkSheetsChange() {
    lstCols->clear();
    const int sheet = cmbWorkSheets->currentIndex();
    if (sheet < 0 || !m_book.IsOpen())
        return;
    TWaitCursor wait;
    // Each item keeps its sheet column number in UserRole. CheckedColumns and optAutoClick read
    // the number from there, not from the row position.
    const std::optional<QList<TSheetColumn>> columns = SheetColumns(m_book, sheet);
    if (!columns) {
        m_boxes.MsgErr(WithReason(QStringLiteral("打开文件失败！"), m_book.Error()));
        edtFileName->clear();
        return;
    }
    for (const TSheetColumn& c : *columns) {
        auto* item = new QListWidgetItem(NumberColumnCaption(c.Column, c.Header), lstCols);
        item->setData(Qt::UserRole, c.Column);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    optAutoClick();
}

void TDlgImportMobileNumber::optAutoClick() {
    // In auto mode, every column is ticked and the list is locked. In set mode, everything is
    // unticked and only the column that FirstColumnWithNumber picks is ticked. For example, with
    // columns [0,2,5] and found 2, indexOf gives 1, so the second item is ticked. A result not in
    // the list ticks nothing.
    const bool all = optAuto->isChecked();
    QList<int> columns;
    for (int i = 0; i < lstCols->count(); ++i) {
        lstCols->item(i)->setCheckState(all ? Qt::Checked : Qt::Unchecked);
        columns << lstCols->item(i)->data(Qt::UserRole).toInt();
    }
    lstCols->setEnabled(!all);
    if (all || columns.isEmpty() || !m_book.IsOpen())
        return;
    TWaitCursor wait;
    const int found = FirstColumnWithNumber(m_book, cmbWorkSheets->currentIndex(), columns);
    const int at = int(columns.indexOf(found));
    if (at >= 0)
        lstCols->item(at)->setCheckState(Qt::Checked);
}

QList<int> TDlgImportMobileNumber::CheckedColumns() const {
    QList<int> out;
    for (int i = 0; i < lstCols->count(); ++i)
        if (lstCols->item(i)->checkState() == Qt::Checked)
            out << lstCols->item(i)->data(Qt::UserRole).toInt();
    return out;
}

bool TDlgImportMobileNumber::importText(QStringList& list) {
    // Input is blocked while the file is read. Only CannotOpen and ReadFailed raise a message; any
    // other result other than Read returns false without one.
    TMobileNoDict dict = dictOf(list);
    TNumberFileRead read;
    QString error;
    {
        TInputBlocker block;
        TEventPump pump;
        read = CollectNumbersFromTextFile(edtFileName->text(), list, dict, &error, &pump);
    }
    if (read == TNumberFileRead::CannotOpen)
        m_boxes.MsgWarn(NumberFileReadText(read, error));
    else if (read == TNumberFileRead::ReadFailed)
        m_boxes.MsgErr(NumberFileReadText(read, error));
    return read == TNumberFileRead::Read;
}

bool TDlgImportMobileNumber::importSheet(QStringList& list) {
    // No columns can be ticked in auto mode when the sheet had none, and then the user gets this
    // warning.
    const QList<int> columns = CheckedColumns();
    if (columns.isEmpty()) {
        m_boxes.MsgWarn(QStringLiteral("请选择要导入的列！"));
        return false;
    }
    TMobileNoDict dict = dictOf(list);
    QString error;
    bool ok = false;
    {
        TInputBlocker block;
        // New numbers are appended to list. Duplicates are filtered through dict, which starts
        // from the numbers already present.
        ok = CollectNumbersFromSheet(m_book, cmbWorkSheets->currentIndex(), columns, list, dict,
                                     &error);
    }
    if (!ok) {
        m_boxes.MsgErr(NumberFileReadText(TNumberFileRead::ReadFailed, error));
        return false;
    }
    return true;
}

bool TDlgImportMobileNumber::FormCloseQuery() {
    // This check runs before any reading, so OK with no file does nothing except warn.
    if (edtFileName->text().isEmpty()) {
        m_boxes.MsgWarn(QStringLiteral("请选择要导入的文件！"));
        return false;
    }
    // Worked on a copy: a failed read leaves the caller's list as it was.
    QStringList list = ListNumber;
    {
        TWaitCursor wait;
        if (!(optText->isChecked() ? importText(list) : importSheet(list)))
            return false;
    }
    // This only catches an empty result. With a non-empty caller list, a file with no new numbers
    // still passes and closes the dialog.
    if (list.isEmpty()) {
        m_boxes.MsgWarn(QStringLiteral("未识别到手机号码！"));
        return false;
    }
    ListNumber = std::move(list);
    return true;
}

void TDlgImportMobileNumber::done(int result) {
    // Only an accepting close is checked. Cancel and reject close the dialog at once.
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}
