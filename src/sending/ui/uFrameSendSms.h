#pragma once
// The send page: the customer-group side panel and the two send tabs. The
// "普通短信" tab edits the message and the list of numbers and runs the
// normal send.

#include <QWidget>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class TDataModule1;
class TDlgSmsNotes;
class TMessageBoxes;
class TNumberListView;
class TSendProgressPanel;

class TFrmSendSms : public QWidget {
    Q_OBJECT
public:
    TFrmSendSms(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The panel the sends show over the tabs (owned by the main window).
    void SetProgressPanel(TSendProgressPanel* panel);
    // The phrase library "插入短语" picks from.
    void SetPhraseDialog(TDlgSmsNotes* dialog) { m_phrases = dialog; }
    // Raised after a send: the status bar shows the new balances.
    std::function<void()> OnStatusChanged;

    // Page frame.
    QWidget* pnlCustomers;
    QLabel* lblCloseCustomers;
    QTreeWidget* treeCustomerType;
    QTabWidget* pcSendSms;
    QWidget* suiTabSheet1;
    QWidget* suiTabSheet2;

    // "普通短信".
    QLabel* lblWordsNormal;
    QPlainTextEdit* edtSmsNoteNormal;
    QPushButton* btnInsertShortSmsNoteNormal;
    QPushButton* btnClearSmsNoteNormal;
    QPushButton* btnSendSmsNormal;
    QComboBox* cmbSmsProductNormal;
    QLabel* lblProductRemainNormal;
    QCheckBox* chkTimerSendNormal;
    QDateEdit* dtTimerSendNormal;
    QTimeEdit* tmTimerSendNormal;
    QCheckBox* chkSmsInvestNormal;
    QLineEdit* edtInvestReplysNormal;
    TNumberListView* edtNumbersNormal;
    QLabel* lblCostCountNormal;
    QLineEdit* edtMobileNumberNormal;
    QPushButton* btnAddNumberNormal;
    QPushButton* btnAddCustomerNormal;
    QPushButton* btnLoadFromFileNormal;
    QPushButton* btnExportNumberNormal;
    QPushButton* btnClearNumbersNormal;
    QMenu* popupMenuNumbersNormal;
    QAction* mnuCopyNumbers;
    QAction* mnuPasteNumbers;
    QAction* mnuDeleteCurrentNumber;
    QAction* mnuClearNumbers;
    QAction* mnuLoadFromFile;
    QAction* mnuExportNumbers;

    // Handlers.
    void edtSmsNoteNormalChange();
    void cmbSmsProductNormalChange();
    void chkTimerSendNormalClick();
    void chkSmsInvestNormalClick();
    void btnClearSmsNoteNormalClick();
    void btnInsertShortSmsNoteNormalClick();
    void btnAddNumberNormalClick();
    void mnuPasteNumbersClick();
    void mnuCopyNumbersClick();
    void mnuDeleteCurrentNumberClick();
    void btnClearNumbersNormalClick();
    void btnExportNumberNormalClick();
    void btnAddCustomerNormalClick();
    void lblCloseCustomersClick();
    void treeCustomerTypeDblClick(QTreeWidgetItem* item);
    void pcSendSmsChange(int index);
    void popupMenuNumbersNormalPopup();
    void btnSendSmsNormalClick();

    // Pastes text as the clipboard would (numbers picked out line by line).
    void PasteNumbers(const QString& text);
    // Fills the group tree of the side panel.
    void LoadCustomerTypes();
    // Empties the messages and the list and refills the product boxes.
    void InitUserDatas();
    // Both pickers to the current time plus 10 minutes.
    void ResetTimers();
    // Replaces the number list (other pages hand numbers over this way).
    void SetNumbers(const QStringList& numbers);
    // Fills the normal tab with send id's text and numbers; when some of them
    // were not sent, asks whether to take only the ones never sent.
    void ResendSms(int id);
    // The normal tab, group panel hidden, with note, the first product and
    // neither timer nor survey.
    void PrepareNormalSend(const QString& note);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildNormalTab();

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    TSendProgressPanel* m_progress = nullptr;
    TDlgSmsNotes* m_phrases = nullptr;
};
