#pragma once
// The send page: the customer-group side panel and the two send tabs. The
// "普通短信" tab edits the message and the list of numbers and runs the
// normal send.

#include <QWidget>

#include <QStringList>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;
class QTableView;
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
class TDlgSmsVarPreview;
class TSmsVarTableModel;
class TMessageBoxes;
class TNumberListView;
class TSendProgressPanel;
struct TNormalSendResult;

class TFrmSendSms : public QWidget {
    Q_OBJECT
public:
    TFrmSendSms(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent = nullptr);

    // The panel the sends show over the tabs (owned by the main window).
    void SetProgressPanel(TSendProgressPanel* panel);
    // The phrase library "插入短语" picks from.
    void SetPhraseDialog(TDlgSmsNotes* dialog) { m_phrases = dialog; }
    // The dialog "短信预览" shows the variable send in.
    void SetPreviewDialog(TDlgSmsVarPreview* dialog) { m_preview = dialog; }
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

    // "变量短信".
    QPlainTextEdit* edtSmsNoteVar;
    QPushButton* btnClearSmsNoteVar;
    QPushButton* btnInsertShortSmsNoteVar;
    QPushButton* btnSmsPreview;
    QPushButton* btnSendSmsVar;
    QComboBox* cmbSmsProductVar;
    QLabel* lblProductRemainVar;
    QCheckBox* chkTimerSendVar;
    QDateEdit* dtTimerSendVar;
    QTimeEdit* tmTimerSendVar;
    QCheckBox* chkSmsInvestVar;
    QLineEdit* edtInvestReplysVar;
    QRadioButton* optFromCustomerInfoVar;
    QRadioButton* optFromExcelFileVar;
    QLineEdit* edtExcelFileVar;
    QPushButton* btnSelectExcelFileVar;
    QPushButton* btnReloadExcelFileVar;
    QListWidget* lstSmsVars;
    QMenu* popupMenuSmsVars;
    QAction* mnuInsertSmsVar;
    QTableView* DBGridEhVar;
    QMenu* popupMenuNumbersVar;
    QAction* mnuClearNumbersVar;
    QAction* mnuDeleteNumbersVar;
    QLabel* lblNumberCountVar;
    QPushButton* btnClearNumbersVar;
    QPushButton* btnDeleteNumbersVar;
    // The rows of the recipient grid (the recipient query).
    TSmsVarTableModel* UniQuerySmsVar;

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

    void cmbSmsProductVarChange();
    void chkTimerSendVarClick();
    void chkSmsInvestVarClick();
    void btnClearSmsNoteVarClick();
    void btnInsertShortSmsNoteVarClick();
    void optFromCustomerInfoVarClick();
    void btnSelectExcelFileVarClick();
    void edtExcelFileVarChange();
    void btnReloadExcelFileVarClick();
    void lstSmsVarsDblClick();
    void btnClearNumbersVarClick();
    void btnDeleteNumbersVarClick();
    void UniQuerySmsVarAfterOpen();
    void btnSmsPreviewClick();
    void btnSendSmsVarClick();
    // Empties the recipient table of the selected source and shows it again.
    void ClearSmsVarTable();
    // The recipient table of the selected source.
    QString SmsVarTable() const;

    // Pastes text as the clipboard would (numbers picked out line by line).
    void PasteNumbers(const QString& text);
    // Fills the group tree of the side panel.
    void LoadCustomerTypes();
    // Both balance labels again from the balances last read.
    void ShowProductRemains();
    // Empties the messages and the list and refills the product boxes.
    void InitUserDatas();
    // Both pickers to the current time plus 10 minutes.
    void ResetTimers();
    // Replaces the number list (other pages hand numbers over this way).
    void SetNumbers(const QStringList& numbers);
    // Fills the normal tab with send id's text and numbers; when some of them
    // were not sent, asks whether to take only the ones never sent.
    void ResendSms(int id);
    // The normal tab, group panel hidden, with note, the product at
    // productIndex (none when out of range) and neither timer nor survey.
    void PrepareNormalSend(const QString& note, int productIndex = 0);
    // Today's greeting of the reminder field fieldId: the variable tab over
    // today's customers when it opens with their form of address, else the
    // normal tab with their numbers. The tab filled (0 or 1), or -1 when the
    // field is not the logged-in user's.
    int PrepareAutoRemindSms(int fieldId);
    // Raised after a send reached the gateway: tab 0 or 1, and its result.
    std::function<void(int tab, const TNormalSendResult& result)> OnSendDone;

    // The number import of "加载文件": given the current lines, the lines
    // after the import, or nullopt when cancelled. The button needs it.
    using Importer = std::function<std::optional<QStringList>(const QStringList&)>;
    void SetImporter(Importer importer);
    void btnLoadFromFileNormalClick();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The product, timer and survey controls of one tab, made by buildOptions.
    struct SendOptionControls {
        QComboBox*& Product;
        QLabel*& Remain;
        QCheckBox*& Timer;
        QDateEdit*& Date;
        QTimeEdit*& Time;
        QCheckBox*& Invest;
        QLineEdit*& Replys;
    };
    // Both tabs have the same caption and option rows; suffix ends the names.
    QLabel* buildCaption(QWidget* content, const QString& suffix);
    QGridLayout* buildOptions(QWidget* content, const SendOptionControls& c, const QString& suffix);
    QWidget* buildNormalTab();
    QWidget* buildVarTab();
    // Shows the recipient table of the selected source with the variables as
    // column titles (the recipient query opened).
    void openSmsVarQuery();
    void closeSmsVarQuery();
    void setVars(const QStringList& vars);
    QStringList vars() const;

    TDataModule1& m_dm;
    TMessageBoxes& m_boxes;
    TSendProgressPanel* m_progress = nullptr;
    TDlgSmsNotes* m_phrases = nullptr;
    TDlgSmsVarPreview* m_preview = nullptr;
    Importer m_importer;
};
