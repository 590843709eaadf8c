#pragma once
// "对账": the history's billed parts beside the gateway's report, day by day,
// the days that differ marked.

#include "records/uReconcile.h"

#include <QDialog>

class QLabel;
class QTableWidget;

class TDlgReconcile : public QDialog {
    Q_OBJECT
public:
    explicit TDlgReconcile(QWidget* parent = nullptr);

    void SetDays(const QString& period, const std::vector<TReconcileDay>& days);

    QLabel* lblSummary;
    QTableWidget* grdDays;
};
