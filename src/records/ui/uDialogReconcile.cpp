/*
 * Builds the reconciliation dialog: a summary line over a read-only four-column grid of days, with
 * a close button captioned 返回. SetDays fills both from a list of per-day comparisons and can be
 * called again on the same dialog. Each call sets the row count to the new number of days and
 * writes every cell and the summary again.
 */
#include "uDialogReconcile.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

TDlgReconcile::TDlgReconcile(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("DlgReconcile"));
    setWindowTitle(QStringLiteral("对账"));
    auto* l = new QVBoxLayout(this);
    lblSummary = new QLabel(this);
    lblSummary->setObjectName(QStringLiteral("lblSummary"));
    l->addWidget(lblSummary);
    // The grid starts with no rows, and SetDays sets the row count. The header order must match
    // the cells list SetDays builds: date, history count, gateway count, note.
    grdDays = new QTableWidget(0, 4, this);
    grdDays->setObjectName(QStringLiteral("grdDays"));
    grdDays->setHorizontalHeaderLabels({QStringLiteral("日期"), QStringLiteral("记录条数"),
                                        QStringLiteral("网关条数"), QStringLiteral("说明")});
    grdDays->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDays->verticalHeader()->hide();
    grdDays->horizontalHeader()->setStretchLastSection(true);
    l->addWidget(grdDays, 1);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("返回"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    l->addWidget(buttons);
    resize(560, 400);
}

// Each day becomes one row. A side that has no entry for the day shows "-" instead of a number, so
// an absent day and a zero count look different. When Differs() holds, every cell of the row is
// tinted and made bold, and the row adds one to the differing count used by the summary.
void TDlgReconcile::SetDays(const QString& period, const std::vector<TReconcileDay>& days) {
    grdDays->setRowCount(static_cast<int>(days.size()));
    int differing = 0;
    for (int r = 0; r < static_cast<int>(days.size()); ++r) {
        const TReconcileDay& d = days[r];
        const QStringList cells{d.Date.toString(QStringLiteral("yyyy-MM-dd")),
                                d.InHistory ? QString::number(d.History) : QStringLiteral("-"),
                                d.InGateway ? QString::number(d.Gateway) : QStringLiteral("-"),
                                d.Differs() ? QStringLiteral("不一致：") + d.Note()
                                            : QStringLiteral("一致")};
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (d.Differs()) {
                item->setBackground(QColor(0xff, 0xe0, 0xe0));
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            grdDays->setItem(r, c, item);
        }
        differing += d.Differs() ? 1 : 0;
    }
    grdDays->resizeColumnsToContents();
    // There are three summaries: no days at all, no differing day, or the count of differing days.
    // For example, 3 differing days give the period followed by the 3-days text.
    lblSummary->setText(days.empty() ? period + QStringLiteral("：记录和网关都没有发送。")
                        : differing == 0
                            ? period + QStringLiteral("：每天都一致。")
                            : period + QStringLiteral("：%1天不一致（已标出）。").arg(differing));
}
