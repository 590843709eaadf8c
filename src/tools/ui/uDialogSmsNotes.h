#pragma once
// "短信短语": the phrase library. From the toolbar it manages the phrases; from
// the send tabs' "插入短语" it also picks one (ShowSelected).

#include <QDialog>

class QAction;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QTableView;
class QTreeWidget;
class QTreeWidgetItem;
class TDataModule1;
class TDlgSmsNote;
class TMessageBoxes;
class TSmsNoteListModel;

class TDlgSmsNotes : public QDialog {
    Q_OBJECT
public:
    TDlgSmsNotes(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);
    // The phrase editor (made after this dialog).
    void SetNoteDialog(TDlgSmsNote* dialog) { m_noteDialog = dialog; }

    QTreeWidget* treeSmsTypes;
    QPushButton* btnAddType;
    QPushButton* btnEditType;
    QPushButton* btnDeleteType;
    QMenu* popSmsTypes;
    QAction* mnuAddType;
    QAction* mnuEditType;
    QAction* mnuDeleteType;
    QTableView* DBGridEh1;
    QPlainTextEdit* memSmsNote;
    QPushButton* btnSelect;
    QPushButton* btnAddNote;
    QPushButton* btnEditNote;
    QPushButton* btnDeleteNote;

    // "选择" shown and a double click on a phrase picks it.
    void SetShowSelected(bool show);
    bool ShowSelected() const { return m_showSelected; }
    // The text picked by the last "选择".
    const QString& SelectedNote() const { return m_selectedNote; }
    TSmsNoteListModel* Model() const { return m_model; }

    void FormShow();
    void treeSmsTypesChange();
    void btnAddTypeClick();
    void btnEditTypeClick(bool byDoubleClick = false);
    void btnDeleteTypeClick();
    void btnAddNoteClick();
    void btnEditNoteClick();
    void btnDeleteNoteClick();
    void btnSelectClick();
    void DBGridEh1DblClick();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void LoadTypes();
    void afterOpen();
    // The selected group node, or nullptr for none, node 0 or node 1.
    QTreeWidgetItem* selectedGroup() const;
    int currentRow() const;
    void moveToRow(int row);
    void showCurrentNote();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    TDlgSmsNote* m_noteDialog = nullptr;
    TSmsNoteListModel* m_model;
    bool m_showSelected = false;
    QString m_selectedNote;
};
