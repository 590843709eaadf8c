/*
 * The customer import dialog lets the operator choose one of three file forms, pick a file, see up
 * to three previewed rows, and import with OK. A radio click runs optExcelClick or optCustomClick,
 * which drop the chosen file, close the workbook, set FStartRow and blank the preview.
 * btnSelectFileClick then either probes a text file or calls LoadExcelFile. For the custom form,
 * LoadExcelFile fills m_keys and m_captions and rebuilds the mapping grid, and each combo change
 * is stored through DBGridEh1Changed. FStartRow is shared by preview, line count and import.
 * done(Accepted) runs FormCloseQuery, which does the import and keeps the dialog open when it
 * fails.
 */
#include "uDialogImportCustomer.h"

#include "widgets/DialogButtons.h"

#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "customers/uDataExport.h"
#include "widgets/WaitCursor.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTextDocument>
#include <QTextOption>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Returns the same pointer it was given, so a widget can be created and named in one expression.
template <typename W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Column titles of the sample file, in the same order as sampleRow; excelSample and textSample
// index the two lists by the same column number.
const QStringList& sampleTitles() {
    static const QStringList titles = {"手机号码", "姓名", "称呼", "工作单位", "固定电话",
                                       "QQ",       "生日", "地址", "备注"};
    return titles;
}

const QStringList& sampleRow() {
    static const QStringList row = {"13800138000", "张三",         "张先生",
                                    "星河科技",    "010-62345678", "10001",
                                    "1980-05-06",  "北京市朝阳区", "老客户"};
    return row;
}

// The sample gets stretch 1, so it takes the spare height and the note labels sit below it at
// their natural height.
QWidget* notesPage(QWidget* parent, const char* name, QWidget* sample, const QStringList& notes) {
    auto* page = named(new QWidget(parent), name);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(sample, 1);
    for (const QString& n : notes)
        layout->addWidget(new QLabel(n, page));
    return page;
}

// The header letters come from the column index: column 0 is 'A' and column 8 is 'I'. Row 0 holds
// the titles and row 1 the values, and the grid can't be edited or selected.
QWidget* excelSample(QWidget* parent) {
    auto* grid = new QTableWidget(2, int(sampleTitles().size()), parent);
    for (int c = 0; c < sampleTitles().size(); ++c) {
        grid->setHorizontalHeaderItem(c, new QTableWidgetItem(QString(QChar(u'A' + c))));
        grid->setItem(0, c, new QTableWidgetItem(sampleTitles()[c]));
        grid->setItem(1, c, new QTableWidgetItem(sampleRow()[c]));
    }
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionMode(QAbstractItemView::NoSelection);
    grid->resizeColumnsToContents();
    return notesPage(parent, "tsExcelSample", grid,
                     {QStringLiteral("1、第一行为列名，导入时将被忽略，数据从第二行开始；"),
                      QStringLiteral("2、手机列必须有内容，否则将被识别为格式错误。")});
}

QWidget* textSample(QWidget* parent) {
    auto* text = named(new QPlainTextEdit(parent), "memTextSample");
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    // One tab stop per column, after the wider of its title and its value: with
    // evenly spaced stops a value wider than a stop (the 11-digit number, the
    // address) pushes the rest of its line one stop on, away from the titles.
    const QFontMetrics metrics = text->fontMetrics();
    const int gap = metrics.horizontalAdvance(QStringLiteral("00"));
    QList<QTextOption::Tab> tabs;
    qreal x = 0;
    // The loop stops one column short because nine columns need only eight stops; the last text
    // runs to the end of the line. For column 0, the stop lies at the wider of the title and the
    // 11-digit number, plus the width of "00".
    for (qsizetype c = 0; c + 1 < sampleTitles().size(); ++c) {
        x += std::max(metrics.horizontalAdvance(sampleTitles()[c]),
                      metrics.horizontalAdvance(sampleRow()[c])) +
             gap;
        tabs << QTextOption::Tab(x, QTextOption::LeftTab);
    }
    QTextOption option = text->document()->defaultTextOption();
    option.setTabs(tabs);
    text->document()->setDefaultTextOption(option);
    text->setPlainText(sampleTitles().join(QLatin1Char('\t')) + QLatin1Char('\n') +
                       sampleRow().join(QLatin1Char('\t')));
    return notesPage(parent, "tsTextSample", text,
                     {QStringLiteral("1、第一行为列名，导入时将被忽略，数据从第二行开始；"),
                      QStringLiteral("2、手机列必须有内容，否则将被识别为格式错误；"),
                      QStringLiteral("3、各字段之间用TAB间隔。")});
}

} // namespace

// The custom form starts checked here; FormShow checks it again and resets the dialog on each
// programmatic showing.
TDlgImportCustomer::TDlgImportCustomer(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("DlgImportCustomer"));
    setWindowTitle(QStringLiteral("导入客户资料..."));

    optExcel = named(new QRadioButton(QStringLiteral("标准Excel文件"), this), "optExcel");
    optText = named(new QRadioButton(QStringLiteral("标准文本文件"), this), "optText");
    optCustom = named(new QRadioButton(QStringLiteral("自定义Excel文件"), this), "optCustom");
    auto* forms = new QButtonGroup(this);
    forms->addButton(optExcel, 0);
    forms->addButton(optText, 1);
    forms->addButton(optCustom, 2);
    optCustom->setChecked(true);

    edtFileName = named(new QLineEdit(this), "edtFileName");
    edtFileName->setReadOnly(true);
    btnSelectFile = named(new QPushButton(QStringLiteral("..."), this), "btnSelectFile");
    btnSelectFile->setToolTip(QStringLiteral("选择文件"));
    btnSelectFile->setFixedWidth(36);
    chkFirstRow =
        named(new QCheckBox(QStringLiteral("第一行为列名，数据从第二行开始"), this), "chkFirstRow");
    chkFirstRow->setChecked(true);
    lblLines = named(new QLabel(this), "lblLines");
    lblLines->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The minimum width fits a count of up to eight digits, so the label keeps its width as counts
    // change.
    lblLines->setMinimumWidth(
        lblLines->fontMetrics().horizontalAdvance(QStringLiteral("共10000000条数据")));

    grpSetting = named(new QGroupBox(QStringLiteral("字段设置"), this), "grpSetting");
    pcSetting = named(new QStackedWidget(grpSetting), "pcSetting");
    // In the mapping grid, column 0 holds the field title and column 1 a combo box per row, placed
    // by loadMappingGrid. Editing is off because the only changes are made through the combos.
    DBGridEh1 = named(new QTableWidget(0, 2, pcSetting), "DBGridEh1");
    DBGridEh1->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("Excel对应列")});
    DBGridEh1->verticalHeader()->setVisible(false);
    DBGridEh1->setSelectionMode(QAbstractItemView::SingleSelection);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    tsExcelSample = excelSample(pcSetting);
    tsTextSample = textSample(pcSetting);
    pcSetting->addWidget(DBGridEh1);
    pcSetting->addWidget(tsExcelSample);
    pcSetting->addWidget(tsTextSample);
    auto* settingLayout = new QVBoxLayout(grpSetting);
    settingLayout->addWidget(pcSetting);

    auto* preview = new QGroupBox(QStringLiteral("数据预览（前3行）"), this);
    lstPreview = named(new QTableWidget(preview), "lstPreview");
    lstPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lstPreview->verticalHeader()->setVisible(false);
    auto* previewLayout = new QVBoxLayout(preview);
    previewLayout->addWidget(lstPreview);

    // The OK button reads as import; accepting is routed through the done override.
    const TDialogButtons closing = AddDialogButtons(this, QStringLiteral("导入(&O)"));
    btnOk = closing.Ok;
    btnCancel = closing.Cancel;

    auto* formRow = new QHBoxLayout;
    formRow->addWidget(optExcel);
    formRow->addWidget(optText);
    formRow->addWidget(optCustom);
    formRow->addStretch();
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel(QStringLiteral("文件"), this));
    fileRow->addWidget(edtFileName, 1);
    fileRow->addWidget(btnSelectFile);
    auto* firstRow = new QHBoxLayout;
    firstRow->addWidget(chkFirstRow);
    firstRow->addStretch();
    firstRow->addWidget(lblLines);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(formRow);
    layout->addLayout(fileRow);
    layout->addLayout(firstRow);
    layout->addWidget(grpSetting, 3);
    layout->addWidget(preview, 2);
    layout->addLayout(closing.Row);
    resize(640, 560);

    // The notice is a child of the dialog that is not in any layout, so it floats over the other
    // controls. setNotice centres it, and it is shown only while FormCloseQuery imports.
    pnlImportNotice = named(new QLabel(this), "pnlImportNotice");
    pnlImportNotice->setAlignment(Qt::AlignCenter);
    pnlImportNotice->setStyleSheet(
        QStringLiteral("background: #fff8d0; border: 1px solid #c8a000; padding: 16px;"));
    pnlImportNotice->hide();

    connect(optExcel, &QRadioButton::clicked, this, [this] { optExcelClick(0); });
    connect(optText, &QRadioButton::clicked, this, [this] { optExcelClick(1); });
    connect(optCustom, &QRadioButton::clicked, this, [this] { optCustomClick(); });
    connect(chkFirstRow, &QCheckBox::clicked, this, [this] { chkFirstRowClick(); });
    connect(btnSelectFile, &QPushButton::clicked, this, [this] { btnSelectFileClick(); });
}

// Spontaneous show events come from the window system, for example restoring a minimised window.
// Only a show called by the program resets the dialog, so a restore keeps the chosen file.
void TDlgImportCustomer::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

// Re-centres the notice with its current text on every resize, whether or not it is visible.
void TDlgImportCustomer::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    setNotice(pnlImportNotice->text());
}

// adjustSize comes before move so the centring uses the size of the new text. For example, a
// 640x560 dialog with a 300x80 notice places it at (170, 240).
void TDlgImportCustomer::setNotice(const QString& text) {
    pnlImportNotice->setText(text);
    pnlImportNotice->adjustSize();
    pnlImportNotice->move((width() - pnlImportNotice->width()) / 2,
                          (height() - pnlImportNotice->height()) / 2);
}

// Custom is the fallback when neither standard radio button is checked.
TImportForm TDlgImportCustomer::Form() const {
    if (optExcel->isChecked())
        return TImportForm::StdExcel;
    if (optText->isChecked())
        return TImportForm::StdText;
    return TImportForm::Custom;
}

// Setting the column count to zero makes InitPreviewColumns, called through optCustomClick,
// rebuild the headers from PreviewHeaders. Otherwise it returns early.
void TDlgImportCustomer::FormShow() {
    lstPreview->clear();
    lstPreview->setRowCount(0);
    lstPreview->setColumnCount(0);
    optCustom->setChecked(true);
    optCustomClick();
}

// Switching to the custom form drops the chosen file and its workbook and enables the first-row
// checkbox again. It takes the start row from the checkbox, then ResetExcelColumns clears the
// offered keys and reloads the grid.
void TDlgImportCustomer::optCustomClick() {
    TWaitCursor wait;
    lblLines->clear();
    pcSetting->setCurrentWidget(DBGridEh1);
    grpSetting->setTitle(QStringLiteral("字段设置"));
    edtFileName->clear();
    m_book.Close();
    chkFirstRow->setEnabled(true);
    // 1 skips a title row, and 0 reads from the first row.
    FStartRow = chkFirstRow->isChecked() ? 1 : 0;
    ResetExcelColumns();
    InitPreviewColumns();
}

// 0 shows the Excel sample and any other number the text sample. The checkbox is forced checked
// and disabled and FStartRow fixed at 1, since both samples state that the first row holds column
// names.
void TDlgImportCustomer::optExcelClick(int number) {
    pcSetting->setCurrentWidget(number == 0 ? tsExcelSample : tsTextSample);
    grpSetting->setTitle(QStringLiteral("文件示例"));
    edtFileName->clear();
    m_book.Close();
    lblLines->clear();
    chkFirstRow->setChecked(true);
    chkFirstRow->setEnabled(false);
    FStartRow = 1;
    InitPreviewColumns();
    ClearPreview();
}

// Only the start row and the preview follow the checkbox here.
void TDlgImportCustomer::chkFirstRowClick() {
    FStartRow = chkFirstRow->isChecked() ? 1 : 0;
    ShowPreview();
}

// The global ResetExcelColumns resets the stored mappings in the data module. Clearing the keys
// leaves every reloaded combo with only its empty entry until a workbook is loaded.
void TDlgImportCustomer::ResetExcelColumns() {
    ::ResetExcelColumns(m_dm);
    m_keys.clear();
    m_captions.clear();
    loadMappingGrid();
    ClearPreview();
}

// When LoadMappingRows yields nothing, the grid ends up empty. Setting the row count to 0 first
// discards the old items and combo widgets.
void TDlgImportCustomer::loadMappingGrid() {
    m_mapping = LoadMappingRows(m_dm).value_or(std::vector<TMappingRow>());
    DBGridEh1->setRowCount(0);
    DBGridEh1->setRowCount(int(m_mapping.size()));
    for (int r = 0; r < int(m_mapping.size()); ++r) {
        auto* title = new QTableWidgetItem(m_mapping[size_t(r)].Title);
        title->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        DBGridEh1->setItem(r, 0, title);
        auto* combo = new QComboBox(DBGridEh1);
        // An empty first entry stands for "no column". A stored ExcelColumn that is not among the
        // offered keys also selects it.
        combo->addItem(QString(), QString());
        for (qsizetype k = 0; k < m_keys.size(); ++k)
            combo->addItem(m_captions[k], m_keys[k]);
        const int at = combo->findData(m_mapping[size_t(r)].ExcelColumn);
        combo->setCurrentIndex(at < 0 ? 0 : at);
        // The row is captured by value, so each combo reports its own row.
        connect(combo, &QComboBox::currentIndexChanged, this, [this, r] { DBGridEh1Changed(r); });
        DBGridEh1->setCellWidget(r, 1, combo);
    }
}

// SetExcelColumn decides whether the key may be stored. On any other outcome, the combo returns to
// the column still held in m_mapping. For example, choosing a key that another row already uses
// yields Duplicate: the old choice comes back, a warning appears and the cell is focused.
void TDlgImportCustomer::DBGridEh1Changed(int row) {
    auto* combo = qobject_cast<QComboBox*>(DBGridEh1->cellWidget(row, 1));
    if (!combo || row < 0 || row >= int(m_mapping.size()))
        return;
    TMappingRow& mapping = m_mapping[size_t(row)];
    const QString key = combo->currentData().toString();
    QString error;
    const TMappingEdit edit = SetExcelColumn(m_dm, mapping.ID, key, m_keys, &error);
    if (edit != TMappingEdit::Stored) {
        {
            // Blocking signals keeps the restore from calling this method again.
            const QSignalBlocker block(combo);
            const int at = combo->findData(mapping.ExcelColumn);
            combo->setCurrentIndex(at < 0 ? 0 : at);
        }
        if (edit == TMappingEdit::Duplicate) {
            m_boxes.MsgWarn(QStringLiteral("对应的Excel列不能重复！"));
            DBGridEh1->setCurrentCell(row, 1);
        } else if (edit == TMappingEdit::Failed) {
            m_boxes.MsgErr(QStringLiteral("保存失败>>") + error);
        }
        return;
    }
    // m_mapping changes only after a successful store, so it keeps matching what the data module
    // holds.
    mapping.ExcelColumn = key;
    ShowPreview();
}

// Runs only while the preview has no columns, which is the case after FormShow clears them. The
// row count is fixed at three, matching the preview's title.
void TDlgImportCustomer::InitPreviewColumns() {
    if (lstPreview->columnCount() > 0)
        return;
    const std::vector<TPreviewHeader> headers = PreviewHeaders(m_dm);
    QStringList titles;
    for (const TPreviewHeader& h : headers)
        titles << h.Title;
    lstPreview->setColumnCount(int(titles.size()));
    lstPreview->setHorizontalHeaderLabels(titles);
    // Each column shows its whole title, and the number column a whole
    // 11-digit number, before any file is chosen.
    const int numberWidth =
        lstPreview->fontMetrics().horizontalAdvance(QStringLiteral("00000000000")) + 16;
    for (int c = 0; c < titles.size(); ++c) {
        // Each width is the larger of 80 and the header's size hint. For the MobileNumber field,
        // compared without case, it is at least eleven digits plus 16.
        int width = std::max(80, lstPreview->horizontalHeader()->sectionSizeHint(c));
        if (headers[size_t(c)].FieldName.compare(QLatin1String("MobileNumber"),
                                                 Qt::CaseInsensitive) == 0)
            width = std::max(width, numberWidth);
        lstPreview->setColumnWidth(c, width);
    }
    lstPreview->setRowCount(3);
}

// Puts a fresh empty item in every cell. ShowPreview relies on each cell having an item when it
// calls item(r, c)->setText.
void TDlgImportCustomer::ClearPreview() {
    for (int r = 0; r < lstPreview->rowCount(); ++r)
        for (int c = 0; c < lstPreview->columnCount(); ++c)
            lstPreview->setItem(r, c, new QTableWidgetItem);
}

// A text file is read again on each call, while the Excel forms use the open workbook. With no
// workbook open, no columns come back and the preview stays blank. Each returned column goes under
// the header whose text equals its Title, and columns with no such header are skipped.
void TDlgImportCustomer::ShowPreview() {
    ClearPreview();
    const QString file = edtFileName->text();
    if (file.isEmpty())
        return;
    const TImportForm form = Form();
    std::vector<TPreviewColumn> columns;
    if (form == TImportForm::StdText)
        columns = PreviewText(m_dm, file, FStartRow);
    else if (m_book.IsOpen())
        columns = PreviewSheet(m_dm, m_book, form, FStartRow);
    for (const TPreviewColumn& column : columns) {
        for (int c = 0; c < lstPreview->columnCount(); ++c) {
            const QTableWidgetItem* header = lstPreview->horizontalHeaderItem(c);
            if (!header || header->text() != column.Title)
                continue;
            // At most three values are shown, or fewer when the column has fewer.
            for (int r = 0; r < lstPreview->rowCount() && r < column.Values.size(); ++r)
                lstPreview->item(r, c)->setText(column.Values[r]);
        }
    }
    // Wider values widen their column; none narrows.
    for (int c = 0; c < lstPreview->columnCount(); ++c) {
        const int before = lstPreview->columnWidth(c);
        lstPreview->resizeColumnToContents(c);
        if (lstPreview->columnWidth(c) < before)
            lstPreview->setColumnWidth(c, before);
    }
}

// The file filter follows the form: *.txt for the text form, .xls and .xlsx otherwise. An empty
// name means the picker was cancelled, and the dialog stays as it was.
void TDlgImportCustomer::btnSelectFileClick() {
    const bool text = Form() == TImportForm::StdText;
    const QString file = m_boxes.Prompter().OpenFileName(
        QStringLiteral("选择导入的文件..."),
        text ? QStringLiteral("文本文件(*.txt)") : QStringLiteral("Excel文件(*.xls *.xlsx)"),
        QString());
    if (file.isEmpty())
        return;
    edtFileName->setText(file);
    if (!text) {
        LoadExcelFile();
        return;
    }
    lblLines->clear();
    QString error;
    // A text file that cannot be opened, or that has no rows from FStartRow on, has its name
    // cleared, so the import refuses to start.
    switch (ProbeTextFile(file, FStartRow, &error)) {
    case TTextProbe::CannotOpen:
        m_boxes.MsgInfo(WithReason(QStringLiteral("无法打开选择的文件！"), error));
        edtFileName->clear();
        return;
    case TTextProbe::NoData:
        m_boxes.MsgInfo(QStringLiteral("选择的文件无数据！"));
        edtFileName->clear();
        return;
    case TTextProbe::HasData:
        break;
    }
    ShowPreview();
}

// For the custom form, ResetExcelColumns runs first, so the stored mappings and offered keys of
// any earlier workbook are gone before the new one is read.
void TDlgImportCustomer::LoadExcelFile() {
    TWaitCursor wait;
    const bool custom = Form() == TImportForm::Custom;
    if (custom)
        ResetExcelColumns();
    lblLines->clear();
    // noData chooses between the "no data" notice and an error that carries the reader's reason.
    // Either way the workbook is closed and the name cleared.
    const auto failed = [this](bool noData) {
        if (noData)
            m_boxes.MsgInfo(QStringLiteral("选择的文件无数据！"));
        else
            m_boxes.MsgErr(WithReason(QStringLiteral("打开文件失败！"), m_book.Error()));
        m_book.Close();
        edtFileName->clear();
    };
    if (!m_book.Open(edtFileName->text()))
        return failed(false);
    if (m_book.SheetNames().isEmpty())
        return failed(true);
    const std::optional<TSheetRange> range = m_book.UsedRange(0);
    if (!range)
        return failed(false);
    // Rows are counted from 0. With a start row of 1, a sheet whose used range ends on row 0 holds
    // only titles and counts as empty.
    if (range->IsEmpty() || range->LastRow < FStartRow)
        return failed(true);
    std::optional<QList<TSheetColumn>> columns;
    if (custom && !(columns = SheetColumns(m_book, 0)))
        return failed(false);
    // For example, LastRow 100 with FStartRow 1 shows 100 rows of data, and with FStartRow 0 it
    // shows 101.
    lblLines->setText(QStringLiteral("共%1条数据").arg(range->LastRow - FStartRow + 1));
    if (!custom) {
        ShowPreview();
        return;
    }
    // Each sheet column offers the key from ImportKeyOfColumn. When the first row holds titles, a
    // key K with header H is captioned "K(H)"; otherwise it is captioned K alone.
    for (const TSheetColumn& c : *columns) {
        const QString key = ImportKeyOfColumn(c.Column);
        m_keys << key;
        m_captions << (chkFirstRow->isChecked()
                           ? key + QLatin1Char('(') + c.Header + QLatin1Char(')')
                           : key);
    }
    loadMappingGrid();
}

// Runs the import when OK is pressed; false keeps the dialog open. The notice is raised above the
// other controls and updated through the callback with the rows read so far. The timer spans the
// whole import, and its elapsed time goes into the success message.
bool TDlgImportCustomer::FormCloseQuery() {
    const QString file = edtFileName->text();
    if (file.isEmpty()) {
        m_boxes.MsgWarn(QStringLiteral("请选择要导入的文件"));
        return false;
    }
    TImportRequest request;
    request.FileName = file;
    request.Form = Form();
    request.TypeId = TypeId;
    request.StartRow = FStartRow;
    QElapsedTimer timer;
    timer.start();
    TImportResult result;
    {
        TWaitCursor wait;
        const QString notice = QStringLiteral("正在导入客户资料，请稍候...");
        setNotice(notice);
        pnlImportNotice->show();
        pnlImportNotice->raise();
        result = ImportCustomers(m_dm, request, [&](qint64 rows) {
            setNotice(notice + QStringLiteral("\n已读取%1条记录").arg(rows));
        });
        pnlImportNotice->hide();
    }
    const qint64 elapsed = timer.elapsed();
    switch (result.Result) {
    case TImportResult::NoFields:
    case TImportResult::NoMobileColumn:
        m_boxes.MsgWarn(ImportFailureText(result));
        return false;
    // NoData also clears the file name, so the operator must choose the file again.
    case TImportResult::NoData:
        // The file changed since it was chosen.
        m_boxes.MsgInfo(ImportFailureText(result));
        edtFileName->clear();
        return false;
    case TImportResult::CannotOpen:
    case TImportResult::Failed:
        m_boxes.MsgErr(ImportFailureText(result));
        return false;
    case TImportResult::Succeeded:
        break;
    }
    m_boxes.MsgInfo(ImportSuccessText(result, ImportDurationText(elapsed)));
    // Saving the refused rows is offered only when some exist. Answering no still lets the dialog
    // close.
    if (result.Refused && result.Refused->Count() > 0 &&
        m_boxes.MsgConf(QStringLiteral("是否保存未导入的记录？")))
        saveRefused(result);
    return true;
}

// The save type follows the kind of the refused rows, text or xlsx, and the proposed name is built
// from the imported file's name. A cancelled picker does nothing. A target that is the database
// file is refused before anything is written.
void TDlgImportCustomer::saveRefused(const TImportResult& result) {
    const TTableFileKind kind = result.Refused->Kind();
    const bool text = kind == TTableFileKind::Text;
    const QString target = m_boxes.Prompter().SaveFileName(
        QStringLiteral("保存未导入的记录到文件..."),
        text ? QStringLiteral("文本文件(*.txt)") : QStringLiteral("Excel文件(*.xlsx)"),
        TDataExport::ProposedFileName(RefusedRowsBaseName(edtFileName->text()), kind),
        text ? QStringLiteral("txt") : QStringLiteral("xlsx"));
    if (target.isEmpty())
        return;
    QString error;
    if (TDataExport::IsDatabaseFile(m_dm, target))
        error = DatabaseFileRefusal();
    else if (result.Refused->Save(target, &error))
        return;
    m_boxes.MsgErr(SaveFileFailedText(error));
}

// Only acceptance goes through FormCloseQuery; a reject closes at once without importing.
void TDlgImportCustomer::done(int result) {
    if (result == QDialog::Accepted && !FormCloseQuery())
        return;
    QDialog::done(result);
}
