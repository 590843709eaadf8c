#pragma once
// "退订名单": the numbers that refused further messages. Search, add and
// remove with a note, import through the number import, export to a file.

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QTableWidget;
class TDataModule1;
class TMessageBoxes;

class TDlgOptOutList : public QDialog {
    Q_OBJECT
public:
    TDlgOptOutList(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The number import: given the current numbers, the new list or nullopt.
    using Importer = std::function<std::optional<QStringList>(const QStringList&)>;
    void SetImporter(Importer importer) { m_importer = std::move(importer); }

    // Reads the list again (the logged-in user may have changed).
    void Reload();

    QLineEdit* edtSearch;
    QTableWidget* grdList;
    QPushButton* btnAdd;
    QPushButton* btnRemove;
    QPushButton* btnImport;
    QPushButton* btnExport;
    QPushButton* btnClose;

    void btnAddClick();
    void btnRemoveClick();
    void btnImportClick();
    void btnExportClick();

private:
    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    Importer m_importer;
};
