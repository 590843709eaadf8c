/*
 * Shows the gateway's billing report for a date range in a read-only grid with a totals footer.
 * Pressing query checks the dates, clears the grid and asks TSmsInterface::QueryReport for the
 * range. When that returns no error text, ReportQuery loads tmpQueryReport into the model.
 * updateFooter sums the model's three count columns after each load or clear; the success and
 * failure columns are hidden in both the grid and the footer.
 */
#include "uDialogQueryReport.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "gateway/uSmsInterface.h"
#include "records/uRecordsModel.h"
#include "records/uSmsRecords.h"
#include "widgets/WaitCursor.h"

#include <QApplication>
#include <QDateTimeEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

namespace {

// The model's field order; updateFooter and the column widths rely on these positions.
const QStringList kFields = {"SumDate", "TotalCount", "SendCount", "FailCount"};

// No key statement: rows are read directly in ID order, with ID as the leading key column.
TLazyQuery ReportQuery() {
    TLazyQuery q;
    q.Fields = kFields;
    q.RowSql = QStringLiteral(
        "select ID,SumDate,TotalCount,SendCount,FailCount from tmpQueryReport order by ID");
    return q;
}

} // namespace

TDlgQueryReport::TDlgQueryReport(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QDialog(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("DlgQueryReport"));
    setWindowTitle(QStringLiteral("帐单查询"));
    resize(560, 420);
    auto* root = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("日期："), this));
    dtStart = new QDateTimeEdit(this);
    dtStart->setObjectName(QStringLiteral("dtStart"));
    dtEnd = new QDateTimeEdit(this);
    dtEnd->setObjectName(QStringLiteral("dtEnd"));
    for (QDateTimeEdit* d : {dtStart, dtEnd}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    top->addWidget(dtStart);
    top->addWidget(new QLabel(QStringLiteral("至"), this));
    top->addWidget(dtEnd);
    btnSum = new QPushButton(QStringLiteral("查询"), this);
    btnSum->setObjectName(QStringLiteral("btnSum"));
    suiButton1 = new QPushButton(QStringLiteral("返回"), this);
    suiButton1->setObjectName(QStringLiteral("suiButton1"));
    top->addWidget(btnSum);
    top->addWidget(suiButton1);
    top->addStretch();
    root->addLayout(top);

    UniQuery1 = new TLazyQueryModel(dm.UniConnection1, this);
    UniQuery1->SetTitles({QStringLiteral("统计日期"), QStringLiteral("发送总量"),
                          QStringLiteral("成功数"), QStringLiteral("失败数")});
    DBGridEh1 = new QTableView(this);
    DBGridEh1->setObjectName(QStringLiteral("DBGridEh1"));
    DBGridEh1->setModel(UniQuery1);
    DBGridEh1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    DBGridEh1->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEh1->horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    root->addWidget(DBGridEh1, 1);

    auto* footer = new QHBoxLayout;
    lblFooterTitle = new QLabel(QStringLiteral("总计："), this);
    lblFooterTitle->setObjectName(QStringLiteral("lblFooterTitle"));
    lblFooterTitle->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lblFooterTitle->setFixedWidth(160);
    lblFooterTotal = new QLabel(this);
    lblFooterTotal->setObjectName(QStringLiteral("lblFooterTotal"));
    lblFooterTotal->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The success and failure sums belong to hidden columns, as their columns.
    lblFooterSend = new QLabel(this);
    lblFooterSend->setObjectName(QStringLiteral("lblFooterSend"));
    lblFooterSend->hide();
    lblFooterFail = new QLabel(this);
    lblFooterFail->setObjectName(QStringLiteral("lblFooterFail"));
    lblFooterFail->hide();
    footer->addWidget(lblFooterTitle);
    footer->addWidget(lblFooterTotal);
    footer->addWidget(lblFooterSend);
    footer->addWidget(lblFooterFail);
    footer->addStretch();
    root->addLayout(footer);

    connect(btnSum, &QPushButton::clicked, this, [this] { btnSumClick(); });
    connect(suiButton1, &QPushButton::clicked, this, [this] { suiButton1Click(); });
    // The dates are set before the first query, and the footer starts at zeros from the empty
    // model.
    FormCreate();
    updateFooter();
}

void TDlgQueryReport::FormCreate() {
    const QDate today = Clock::Today();
    // Start is midnight on the first day of the current month and end is the present moment, so
    // the default range is this month so far.
    dtStart->setDateTime(QDateTime(QDate(today.year(), today.month(), 1), QTime(0, 0)));
    dtEnd->setDateTime(Clock::Now());
}

void TDlgQueryReport::Clear() {
    UniQuery1->Clear();
    UniQuery1->SetTitles({QStringLiteral("统计日期"), QStringLiteral("发送总量"),
                          QStringLiteral("成功数"), QStringLiteral("失败数")});
    updateFooter();
}

void TDlgQueryReport::updateFooter() {
    // Sums columns 1 to 3, that is, total, success and failure; a value that does not convert adds
    // 0, and an empty model gives three zeros.
    qint64 sums[3] = {0, 0, 0};
    for (int row = 0; row < UniQuery1->rowCount(); ++row)
        for (int c = 0; c < 3; ++c)
            sums[c] += UniQuery1->Value(row, c + 1).toLongLong();
    lblFooterTotal->setText(QString::number(sums[0]));
    lblFooterSend->setText(QString::number(sums[1]));
    lblFooterFail->setText(QString::number(sums[2]));
}

void TDlgQueryReport::btnSumClick() {
    // Compares dates only, so a start later in the day than the end on the same date is still
    // accepted.
    if (dtStart->date() > dtEnd->date()) {
        m_boxes.MsgInfo(DateOrderRefusal());
        return;
    }
    // Clearing first means a failed query leaves an empty grid rather than the previous result.
    Clear();
    QString result;
    {
        // The wait cursor lasts only for the gateway call and is gone before any message box
        // appears.
        TWaitCursor wait;
        result = TSmsInterface::QueryReport(dtStart->dateTime(), dtEnd->dateTime());
    }
    // An empty return means the gateway call succeeded; any text is its error.
    if (!result.isEmpty()) {
        m_boxes.MsgErr(QStringLiteral("查询失败>>") + result);
        return;
    }
    // A failed load is reported, but the column setup and footer update below still run.
    if (!UniQuery1->Run(ReportQuery()))
        m_boxes.MsgErr(QStringLiteral("查询失败>>") + UniQuery1->Error());
    // Widths follow kFields; columns 2 and 3, success and failure, are hidden to match the hidden
    // footer labels.
    const int widths[] = {160, 160, 100, 100};
    for (int i = 0; i < 4; ++i) {
        DBGridEh1->setColumnWidth(i, widths[i]);
        DBGridEh1->setColumnHidden(i, i >= 2);
    }
    updateFooter();
}

void TDlgQueryReport::suiButton1Click() {
    reject();
}
