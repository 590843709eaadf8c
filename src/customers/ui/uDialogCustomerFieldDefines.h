#pragma once
// The field definition dialog: the operator renames, enables and shows or
// hides customer fields. Each showing works inside one transaction on the
// working connection; OK commits it, any other close rolls it back.

#include "core/uDatabase.h"
#include "customers/uFieldDefinesEditor.h"

#include <QDialog>

#include <functional>
#include <memory>
#include <vector>

class IPrompter;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QTableWidgetItem;
class TDataModule1;
class TFieldEditDelegate;

class TDlgCustomerFieldDefines : public QDialog {
    Q_OBJECT
public:
    // Columns of the two grids.
    enum SystemColumn { colSysTitle = 0, colSysDisplay = 1 };
    enum CustomColumn { colCustomName = 0, colTitle = 1, colUsed = 2, colDisplay = 3 };

    TDlgCustomerFieldDefines(TDataModule1& dm, IPrompter& prompter, QWidget* parent = nullptr);
    ~TDlgCustomerFieldDefines() override;

    QTabWidget* pcFields;
    QTableWidget* gridSystem;
    QTableWidget* gridCustom;
    QPushButton* btnOk;
    QPushButton* btnCancel;

    // Called after the changes of a showing were committed.
    std::function<void()> OnSaved;

    // Starts a showing: drops any unfinished one, reloads both grids and opens
    // the transaction. showEvent calls it when no showing is under way.
    void Prepare();

    // Whether a showing's transaction is open.
    bool Prepared() const { return FTransaction != nullptr; }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void gridSystemItemChanged(QTableWidgetItem* item);
    void gridCustomItemChanged(QTableWidgetItem* item);
    // Stores row's edit; on refusal reports it and puts the grid back.
    void applyEdit(QTableWidget* grid, std::vector<TFieldDefineRow>& rows, int index,
                   const TFieldDefineRow& edited, int column);
    void fillSystemRow(int index);
    void fillCustomRow(int index);
    // Ends an open title editor so its text goes through the same checks;
    // false when that edit was refused.
    bool commitPendingEdit();
    // Ends the showing's transaction; false when the commit failed.
    bool endShowing(bool commit);

    TDataModule1& m_dm;
    IPrompter& m_prompter;
    std::vector<TFieldDefineRow> FSystemRows;
    std::vector<TFieldDefineRow> FCustomRows;
    TFieldEditDelegate* FTitleDelegate;
    std::unique_ptr<db::Transaction> FTransaction;
    bool FEditRefused = false;
};
