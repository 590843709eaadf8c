#pragma once
// The bill query: the gateway's own daily totals over a date range, with
// their sums under the grid.

#include <QDialog>

class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableView;
class TDataModule1;
class TLazyQueryModel;
class TMessageBoxes;

class TDlgQueryReport : public QDialog {
    Q_OBJECT
public:
    TDlgQueryReport(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // Empties the grid (a login as another account).
    void Clear();

    QDateTimeEdit* dtStart;
    QDateTimeEdit* dtEnd;
    QPushButton* btnSum;
    QPushButton* suiButton1;
    QTableView* DBGridEh1;
    TLazyQueryModel* UniQuery1;
    // Footer: "总计：" and the sums of TotalCount, SendCount, FailCount.
    QLabel* lblFooterTitle;
    QLabel* lblFooterTotal;
    QLabel* lblFooterSend;
    QLabel* lblFooterFail;

    void FormCreate();
    void btnSumClick();
    void suiButton1Click();

private:
    void updateFooter();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
};
