#pragma once
// "短信预览": every recipient of a variable send with its text exactly as it
// will go out, and the billed parts of all of them.

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;
class QTableView;
class TDataModule1;
class TSmsVarTableModel;

class TDlgSmsVarPreview : public QDialog {
    Q_OBJECT
public:
    TDlgSmsVarPreview(TDataModule1& dm, QWidget* parent = nullptr);

    // Set before showing.
    QString SmsNote; // the template, trimmed
    QStringList ListFields;
    QString TableName;

    QTableView* DBGridEh1;
    QLabel* lblCostCount;
    QPushButton* btnOk;

    // Fills the preview table and the grid (the timer after showing runs it).
    void FillPreview();

protected:
    void showEvent(QShowEvent* event) override;
    void done(int result) override;

private:
    // Rows as high as their text, only those in sight.
    void fitVisibleRows();

    TDataModule1& m_dm;
    TSmsVarTableModel* m_model;
};
