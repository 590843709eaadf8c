#pragma once
// "导入手机号码...": adds the mobile numbers of a text file, or of chosen
// columns of a worksheet, to the list the caller hands in. Made once and
// reused: it keeps its mode, file, workbook and choices between uses.

#include "files/uWorkbookReader.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class TMessageBoxes;

class TDlgImportMobileNumber : public QDialog {
    Q_OBJECT
public:
    explicit TDlgImportMobileNumber(TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The caller's numbers before showing, the numbers after an OK.
    QStringList ListNumber;

    // Fills ListNumber with current, runs the dialog through runModal and
    // gives the new list, or nullopt when it was cancelled.
    std::optional<QStringList> Run(const QStringList& current,
                                   const std::function<int(QDialog&)>& runModal);

    QRadioButton* optText;
    QRadioButton* optExcel;
    QLineEdit* edtFileName;
    QPushButton* suiButton3;
    QStackedWidget* pcOptions;
    QWidget* tsText;
    QWidget* tsExcel;
    QComboBox* cmbWorkSheets;
    QRadioButton* optAuto;
    QRadioButton* optSet;
    QListWidget* lstCols;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    void optTextClick();
    void optExcelClick();
    void suiButton3Click();
    void cmbWorkSheetsChange();
    void optAutoClick();
    // Imports on OK; false keeps the dialog open.
    bool FormCloseQuery();
    void done(int result) override;

    // The ticked columns, in list order.
    QList<int> CheckedColumns() const;

private:
    bool importText(QStringList& list);
    bool importSheet(QStringList& list);

    TMessageBoxes& m_boxes;
    TWorkbookReader m_book;
};
