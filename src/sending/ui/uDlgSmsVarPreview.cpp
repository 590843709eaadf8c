/*
 * Previews a variable send. After the dialog is shown, a timer calls FillPreview, which has
 * FillSmsVarPreview fill the preview table and total the billed parts. The table is then opened in
 * the grid model. Rows are sized to their text only while they are in view, on each scroll. The
 * model is closed before each fill and whenever the dialog ends.
 */
#include "uDlgSmsVarPreview.h"

#include "core/uDataModule.h"
#include "sending/uSmsVarTableModel.h"
#include "sending/uVarSend.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

TDlgSmsVarPreview::TDlgSmsVarPreview(TDataModule1& dm, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_model(new TSmsVarTableModel(dm, this)) {
    setObjectName(QStringLiteral("DlgSmsVarPreview"));
    setWindowTitle(QStringLiteral("短信预览"));
    DBGridEh1 = new QTableView(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setModel(m_model);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->setWordWrap(true);
    DBGridEh1->horizontalHeader()->setStretchLastSection(true);
    lblCostCount = new QLabel(QStringLiteral("共使用短信量：0"), this);
    lblCostCount->setObjectName(QStringLiteral("lblCostCount"));
    btnOk = new QPushButton(QStringLiteral("确定(&O)"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblCostCount, 1);
    bottom->addWidget(btnOk);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(DBGridEh1, 1);
    layout->addLayout(bottom);
    setFixedSize(540, 420);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    // Scrolling brings new rows into view, and only these get their height fitted.
    connect(DBGridEh1->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { fitVisibleRows(); });
}

void TDlgSmsVarPreview::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // The dialog is drawn before a long fill starts.
    QTimer::singleShot(300, this, [this] {
        // A dialog closed within the delay never starts the fill.
        if (isVisible())
            FillPreview();
    });
}

void TDlgSmsVarPreview::done(int result) {
    // Each way the dialog ends (OK, Esc or close) passes through done, so the model is always
    // closed.
    m_model->Close();
    QDialog::done(result);
}

void TDlgSmsVarPreview::FillPreview() {
    // The model is closed before FillSmsVarPreview rewrites the table it shows.
    m_model->Close();
    lblCostCount->setText(QStringLiteral("共使用短信量：0"));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    int sum = 0;
    const bool filled = FillSmsVarPreview(m_dm, SmsNote, TableName, ListFields, sum);
    QApplication::restoreOverrideCursor();
    // On failure the grid stays empty and the count stays 0.
    if (!filled)
        return;
    m_model->Open(VarSms::PreviewTable, {QStringLiteral("手机号码"), QStringLiteral("短信内容")});
    DBGridEh1->setColumnWidth(0, 100);
    DBGridEh1->setColumnWidth(1, 380);
    lblCostCount->setText(QStringLiteral("共使用短信量：") + QString::number(sum));
    fitVisibleRows();
}

void TDlgSmsVarPreview::fitVisibleRows() {
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // rowAt returns -1 above any row, so first falls back to row 0.
    const int first = qMax(0, DBGridEh1->rowAt(0));
    int last = DBGridEh1->rowAt(DBGridEh1->viewport()->height());
    // When the viewport ends below the last row, for example 20 rows all in view, last becomes
    // min(19, first + 50) = 19.
    if (last < 0)
        last = qMin(rows - 1, first + 50);
    for (int r = first; r <= last; ++r)
        DBGridEh1->resizeRowToContents(r);
}
