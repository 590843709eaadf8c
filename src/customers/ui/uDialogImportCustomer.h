#pragma once
// The customer import dialog: a standard Excel or text file, or any workbook
// whose columns the operator maps to fields, previewed and imported into the
// group TypeId.

#include "customers/uCustomerImport.h"
#include "files/uWorkbookReader.h"

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTableWidget;
class TDataModule1;
class TMessageBoxes;

class TDlgImportCustomer : public QDialog {
    Q_OBJECT
public:
    TDlgImportCustomer(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The group that receives the customers.
    int TypeId = 0;

    QRadioButton* optExcel;
    QRadioButton* optText;
    QRadioButton* optCustom;
    QLineEdit* edtFileName;
    QPushButton* btnSelectFile;
    QCheckBox* chkFirstRow;
    QLabel* lblLines;
    QGroupBox* grpSetting;
    QStackedWidget* pcSetting;
    QTableWidget* DBGridEh1;
    QWidget* tsExcelSample;
    QWidget* tsTextSample;
    QTableWidget* lstPreview;
    QPushButton* btnOk;
    QPushButton* btnCancel;
    QLabel* pnlImportNotice;

    void FormShow();
    void optExcelClick(int number); // 0 Excel, 1 text
    void optCustomClick();
    void chkFirstRowClick();
    void btnSelectFileClick();
    // Stores the mapping chosen in row of the grid (its combo box); a refused
    // one is put back.
    void DBGridEh1Changed(int row);
    bool FormCloseQuery();
    void done(int result) override;

    void LoadExcelFile();
    void InitPreviewColumns();
    void ClearPreview();
    void ShowPreview();
    void ResetExcelColumns();

    TImportForm Form() const;
    int StartRow() const { return FStartRow; }
    // The keys offered in the mapping grid for the loaded workbook.
    const QStringList& OfferedKeys() const { return m_keys; }

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void loadMappingGrid();
    void setNotice(const QString& text);
    void saveRefused(const TImportResult& result);

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    int FStartRow = 1;
    TWorkbookReader m_book;
    QStringList m_keys;     // offered column keys
    QStringList m_captions; // as the list shows them
    std::vector<TMappingRow> m_mapping;
};
