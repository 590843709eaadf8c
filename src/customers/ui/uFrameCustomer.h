#pragma once
// The customer page: the group tree with its commands, the grid of the
// current group's customers, the searches, and the hand-over of numbers.

#include "core/uBookWatcher.h"
#include "customers/uCustomerBook.h"

#include <QWidget>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class TCustomerTableModel;
class TDataModule1;
class TDlgAdSearch;
class TDlgCustomerFieldDefines;
class TDlgCustomerInfo;
class TDlgImportCustomer;
class TBookRefresh;
class TMessageBoxes;
class TMobileNoDict;

class TFrmCustomer : public QWidget {
    Q_OBJECT
public:
    TFrmCustomer(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);
    // The dialogs this page opens; they are made after the page.
    void SetDialogs(TDlgCustomerInfo* customerInfo, TDlgAdSearch* adSearch,
                    TDlgCustomerFieldDefines* fieldDefines);
    void SetImportDialog(TDlgImportCustomer* importCustomer) { m_dlgImport = importCustomer; }

    void InitDatas();
    void InitGridColumns();
    void RefreshCustomers(QObject* sender);
    void ShowCustomPrompts(const QString& fieldname);
    void GetSelectedNumbers(QStringList& list, TMobileNoDict& seen);

    // Another seat changed groups, fields or customers: they are read again
    // once the page is shown and no dialog is open, the current group, the
    // selected customers and the scroll position kept.
    void BookChanged(TBookWatcher::Kinds kinds);

    // Raised after every change of groups or customers made on this page.
    std::function<void()> OnCustomerChanged;

    // Current group, 0 when none.
    int CurrentTypeId() const;
    TCustomerTableModel* Model() const { return m_model; }

    // Group commands.
    void mnuAddRootTypeClick();
    void mnuAddSubTypeClick();
    void mnuModifyCurrentTypeClick();
    void mnuDeleteCurrentTypeClick();
    void mnuClearCurrentTypeClick();
    void mnuClearAllTypeClick();
    void treeCustomerTypeChange();

    // Customer commands.
    void btnAddClick();
    void btnModifyClick();
    void btnDeleteClick();
    void btnFieldDefinesClick();
    void btnSearchClick();
    void btnClearSearchClick();
    void btnSearchMoreClick();
    void btnImportClick();

    // Export commands; tag 1 is the standard layout, 0 the displayed columns.
    void mnuExportCurrentTypeToExcelClick(int tag);
    void mnuExportCurrentTypeToTextClick(int tag);
    void mnuExportAllTypeToExcelClick(int tag);
    void mnuExportAllTypeToTextClick(int tag);
    void Excel1Click();
    void N17Click();

    QTreeWidget* treeCustomerType;
    QMenu* popMenuCustomerType;
    QAction* mnuAddCustomer;
    QAction* mnuAddRootType;
    QAction* mnuAddSubType;
    QAction* mnuModifyCurrentType;
    QAction* mnuDeleteCurrentType;
    QAction* mnuClearCurrentType;
    QAction* mnuClearAllType;
    QAction* mnuExportCurrentType;
    QAction* mnuExportAllType;
    QAction* mnuExportCurrentTypeToExcel;
    QAction* mnuExportCurrentTypeToText;
    QAction* mnuExportCurrentTypeToStdExcel;
    QAction* mnuExportCurrentTypeToStdText;
    QAction* mnuExportAllTypeToExcel;
    QAction* mnuExportAllTypeToText;
    QAction* mnuExportAllTypeToStdExcel;
    QAction* mnuExportAllTypeToStdText;
    QAction* Excel1;
    QAction* N17;
    QTableView* gridCustomers;
    QMenu* popMenuCustomers;
    QLabel* lblRecordCount;
    QLineEdit* edtSearch;
    QPushButton* btnSearch;
    QPushButton* btnClearSearch;
    QPushButton* btnSearchMore;
    QPushButton* btnAdd;
    QPushButton* btnModify;
    QPushButton* btnDelete;
    QPushButton* btnFieldDefines;
    QPushButton* btnImport;
    QPushButton* btnAddToSend;
    QLabel* pnlExportNotice;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void runGrid(const TCustomerQuery& query);
    void afterGridRun();
    void changed();
    QTreeWidgetItem* currentGroup() const;
    void loadTree();
    enum class ExportScope { CurrentType, AllTypes, Grid };
    void exportCustomers(ExportScope scope, bool text, bool standard);
    void applyBookChanges(TBookWatcher::Kinds kinds);
    // False when the current group is gone and another was made current.
    bool reloadTreeKeepingGroup();
    void reloadGridKeepingPlace();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    TCustomerTableModel* m_model;
    TDlgCustomerInfo* m_dlgCustomerInfo = nullptr;
    TDlgAdSearch* m_dlgAdSearch = nullptr;
    TDlgCustomerFieldDefines* m_dlgFieldDefines = nullptr;
    TDlgImportCustomer* m_dlgImport = nullptr;
    TBookRefresh* m_bookRefresh;
};
