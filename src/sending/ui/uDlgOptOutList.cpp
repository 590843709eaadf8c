/*
 * Shows and edits the opt-out list of the database. Reload asks TOptOutList for the entries
 * matching the search text and rebuilds the grid. Add, remove and import each write through
 * TOptOutList and then call Reload, so the grid always shows what the database now holds. Export
 * writes the grid's current rows, as they are displayed, to a workbook or a text file.
 */
#include "uDlgOptOutList.h"

#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "files/uTableWriter.h"
#include "sending/uOptOutList.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QVBoxLayout>

#include <set>

namespace {

// Maps the stored source code to its label; any code other than "reply" or "import", "manual"
// included, is shown as the manual label.
QString sourceText(const QString& source) {
    if (source == QLatin1String("reply"))
        return QStringLiteral("回复");
    if (source == QLatin1String("import"))
        return QStringLiteral("导入");
    return QStringLiteral("手工");
}

// The column order of both the grid and the export; Reload fills its cells in this order.
const QStringList kTitles = {QStringLiteral("手机号码"), QStringLiteral("来源"),
                             QStringLiteral("加入时间"), QStringLiteral("备注")};

} // namespace

TDlgOptOutList::TDlgOptOutList(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("DlgOptOutList"));
    setWindowTitle(QStringLiteral("退订名单"));
    resize(640, 460);
    auto* layout = new QVBoxLayout(this);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(new QLabel(QStringLiteral("查找："), this));
    edtSearch = new QLineEdit(this);
    edtSearch->setObjectName(QStringLiteral("edtSearch"));
    edtSearch->setPlaceholderText(QStringLiteral("号码或备注"));
    searchRow->addWidget(edtSearch, 1);
    layout->addLayout(searchRow);
    grdList = new QTableWidget(0, kTitles.size(), this);
    grdList->setObjectName(QStringLiteral("grdList"));
    grdList->setHorizontalHeaderLabels(kTitles);
    grdList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdList->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdList->horizontalHeader()->setStretchLastSection(true);
    grdList->verticalHeader()->hide();
    layout->addWidget(grdList, 1);
    auto* buttons = new QHBoxLayout;
    auto button = [&](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        buttons->addWidget(b);
        return b;
    };
    btnAdd = button("btnAdd", QStringLiteral("添加"));
    btnRemove = button("btnRemove", QStringLiteral("移除"));
    btnImport = button("btnImport", QStringLiteral("导入"));
    btnExport = button("btnExport", QStringLiteral("导出"));
    buttons->addStretch();
    btnClose = button("btnClose", QStringLiteral("关闭"));
    layout->addLayout(buttons);

    // Each change of the search text reads the list again, filtered by the new text.
    connect(edtSearch, &QLineEdit::textChanged, this, [this] { Reload(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { btnAddClick(); });
    connect(btnRemove, &QPushButton::clicked, this, [this] { btnRemoveClick(); });
    connect(btnImport, &QPushButton::clicked, this, [this] { btnImportClick(); });
    connect(btnExport, &QPushButton::clicked, this, [this] { btnExportClick(); });
    // Closing only rejects the dialog; nothing is pending, since every action has already been
    // written.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);
}

void TDlgOptOutList::Reload() {
    const std::vector<TOptOutEntry> entries = TOptOutList(m_dm).List(edtSearch->text());
    // Dropping every row first discards the old items before the grid is sized for the new
    // entries.
    grdList->setRowCount(0);
    grdList->setRowCount(static_cast<int>(entries.size()));
    for (int r = 0; r < static_cast<int>(entries.size()); ++r) {
        const TOptOutEntry& e = entries[r];
        const QStringList cells = {e.Number, sourceText(e.Source), e.AddTime, e.Note};
        for (int c = 0; c < cells.size(); ++c)
            grdList->setItem(r, c, new QTableWidgetItem(cells[c]));
    }
}

void TDlgOptOutList::btnAddClick() {
    const std::optional<QString> typed = m_boxes.Prompter().InputText(
        QStringLiteral("添加退订号码"), QStringLiteral("手机号码（多个以逗号或空格分隔）："), {});
    if (!typed)
        return;
    // "138 0000 0001" is one number; a part that is no number as a whole is
    // taken as numbers separated by blanks.
    QStringList numbers;
    // Parts are split at ASCII or full-width commas and semicolons and at line breaks. A part that
    // is not one listable number as a whole falls back to its blank-separated words, which are
    // taken as they are and checked below.
    for (const QString& part :
         typed->split(QRegularExpression(QStringLiteral("[,，;；\\r\\n]+")), Qt::SkipEmptyParts)) {
        const QString n = OptOut::NormalNumber(part);
        if (OptOut::IsListable(n))
            numbers << n;
        else
            for (const QString& word : part.split(QLatin1Char(' '), Qt::SkipEmptyParts))
                numbers << word;
    }
    if (numbers.isEmpty())
        return;
    // Every number is checked before any is written; the first invalid one stops the whole add
    // with a warning, and nothing is added.
    for (const QString& n : numbers)
        if (!OptOut::IsListable(OptOut::NormalNumber(n))) {
            m_boxes.MsgWarn(QStringLiteral("号码“%1”无效！").arg(n));
            return;
        }
    // Cancelling the note prompt adds nothing, while an empty note is accepted.
    const std::optional<QString> note =
        m_boxes.Prompter().InputText(QStringLiteral("添加退订号码"), QStringLiteral("备注："), {});
    if (!note)
        return;
    TOptOutList list(m_dm);
    QString error;
    // The numbers are added one by one and the loop stops at the first failure. Numbers added
    // before it stay in the list, and the Reload below shows them.
    for (const QString& n : numbers)
        if (!list.Add(n, QStringLiteral("manual"), note->trimmed(), &error)) {
            m_boxes.MsgErr(QStringLiteral("添加失败>>") + error);
            break;
        }
    Reload();
}

void TDlgOptOutList::btnRemoveClick() {
    // The set removes duplicate rows and keeps them in grid order; the current row is used only
    // when nothing is selected.
    std::set<int> rows;
    for (const QModelIndex& index : grdList->selectionModel()->selectedRows())
        rows.insert(index.row());
    if (rows.empty() && grdList->currentRow() >= 0)
        rows.insert(grdList->currentRow());
    if (rows.empty()) {
        m_boxes.MsgWarn(QStringLiteral("请选择要移除的号码！"));
        return;
    }
    QStringList numbers;
    // Column 0 holds the number text that Reload put there.
    for (int r : rows)
        numbers << grdList->item(r, 0)->text();
    const std::optional<QString> note = m_boxes.Prompter().InputText(
        QStringLiteral("移出退订名单"),
        QStringLiteral("将移除%1个号码，今后会再向这些号码发送短信。备注：").arg(numbers.size()),
        {});
    if (!note)
        return;
    QString error;
    // Failure is judged by the error text being filled, not by a returned value.
    TOptOutList(m_dm).Remove(numbers, note->trimmed(), &error);
    if (!error.isEmpty())
        m_boxes.MsgErr(QStringLiteral("移除失败>>") + error);
    Reload();
}

void TDlgOptOutList::btnImportClick() {
    // Without an importer set, the button does nothing.
    if (!m_importer)
        return;
    // An empty list is passed as the current numbers, so only the numbers it returns are added.
    const std::optional<QStringList> numbers = m_importer({});
    if (!numbers || numbers->isEmpty())
        return;
    TOptOutList list(m_dm);
    int added = 0;
    int invalid = 0;
    {
        // All adds run in one transaction. A number that Add rejects is counted as invalid and
        // does not stop the rest.
        db::Transaction tx(m_dm.UniConnection1);
        for (const QString& n : *numbers) {
            if (list.Add(n, QStringLiteral("import"), QString()))
                ++added;
            else
                ++invalid;
        }
        // If the commit fails, only the error is shown and no counts are reported.
        if (!tx.commit()) {
            m_boxes.MsgErr(QStringLiteral("导入失败>>") + m_dm.UniConnection1.lastError());
            Reload();
            return;
        }
    }
    // For example, 8 added and 2 rejected gives the import message plus a second line about 2
    // invalid numbers.
    QString text = QStringLiteral("已导入%1个号码到退订名单。").arg(added);
    if (invalid > 0)
        text += QStringLiteral("\r\n%1个号码无效，未导入。").arg(invalid);
    m_boxes.MsgInfo(text);
    Reload();
}

// The export reads the grid, so it holds only the rows that match the search, with the source
// shown as its label.
void TDlgOptOutList::btnExportClick() {
    if (grdList->rowCount() == 0) {
        m_boxes.MsgWarn(QStringLiteral("无记录可导出！"));
        return;
    }
    const QString file =
        m_boxes.Prompter().SaveFileName(QStringLiteral("保存退订名单到文件..."),
                                        QStringLiteral("Excel文件(*.xlsx);;文本文件(*.txt)"),
                                        QStringLiteral("退订名单.xlsx"), QStringLiteral("xlsx"));
    if (file.isEmpty())
        return;
    // A ".txt" ending in any letter case writes text; any other name writes a workbook.
    const TTableFileKind kind = file.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive)
                                    ? TTableFileKind::Text
                                    : TTableFileKind::Workbook;
    QList<QStringList> rows;
    for (int r = 0; r < grdList->rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < grdList->columnCount(); ++c)
            row << grdList->item(r, c)->text();
        rows << row;
    }
    std::unique_ptr<TTableWriter> writer = CreateTableWriter(file, kind);
    // Error() describes whichever of the two steps failed, and no success message follows.
    if (!writer->AddTable(QStringLiteral("退订名单"), kTitles, ListRowSource(rows)) ||
        !writer->Finish()) {
        m_boxes.MsgErr(QStringLiteral("导出失败>>") + writer->Error());
        return;
    }
    m_boxes.MsgInfo(QStringLiteral("已导出%1个号码。").arg(rows.size()));
}
