#pragma once
// The main window: menus, toolbar, navigation column, the five pages, status
// bar and tray icon. It owns the long-lived dialogs, created once after it.

#include "core/ui/uMessageBoxes.h"

#include <QMainWindow>

#include <functional>
#include <vector>

class IPrompter;
class QLabel;
class QMenu;
class QScrollArea;
class QStackedWidget;
class QSystemTrayIcon;
class QTextBrowser;
class QWidget;
class TDataModule1;
class TDlgAbout;
class TDlgLogin;
class TFrmSendSms;
class TFrmPrompt;
class TFrmCustomPrompt;
class TDlgCustomPrompt;
struct TNormalSendResult;
class TFrmCustomer;
class TFrmLuckDraw;
class TFrmSmsRecords;
class TDlgQueryReport;
class TDlgAdSearch;
class TDlgCustomerFieldDefines;
class TDlgCustomerInfo;
class TDlgImportCustomer;
class TDlgImportMobileNumber;
class TDlgOptOutList;
class TDlgQueryMobileCode;
class TDlgSetting;
class TDlgSmsNote;
class TDlgSmsNotes;
class TDlgSmsVarPreview;
class TSendProgressPanel;
class TVelkImageButton;

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    TFormMain(TDataModule1& dm, IPrompter& prompter, QWidget* parent = nullptr);
    ~TFormMain() override;

    // Runs the first login. False when it was cancelled: the program then ends
    // without showing the window.
    bool FormCreate();
    // Creates the dialogs that live for the whole run, in their fixed order.
    void CreateDialogs();
    bool TerminateRequested() const { return m_terminate; }

    bool ShowMessageDialog(const QString& text, PromptKind kind);
    bool MsgWarn(const QString& text);
    bool MsgInfo(const QString& text);
    bool MsgErr(const QString& text);
    bool MsgConf(const QString& text);

    void InitUserDatas();
    void UpdateStatusBar();
    void BackupDatabaseOnExit();
    // Asks to close; true when the window may close.
    bool FormCloseQuery();

    // Navigation.
    void lblPromptClick();
    void lblSendSmsClick();
    void lblCustomerClick();
    void lblSmsRecordsClick();
    void lblLuckDrawClick();
    int CurrentPage() const;

    // Commands.
    void mnuLoginClick();
    void mnuExitClick();
    void mnuBackupDatabaseClick();
    void mnuRestoreDatabaseClick();
    void mnuModifyPasswordClick();
    void mnuQueryBalanceClick();
    void mnuAboutClick();
    void btnSmsNotesClick();
    void btnSystemSettingClick();
    void mnuQueryMobileCodeClick();
    void mnuOptOutListClick();
    void ServiceQQClick(int tag);
    void FrmCustomerCustomerChanged();
    void FrmCustomerbtnAddToSendClick();
    // Prepares a send of record id's text again on the send page.
    void ResendSms(int id);
    // Prepares a normal send to numbers (one per line) with an empty text.
    void SendSms(const QString& numbers);
    // The reminder page's count of today's sends: today's sends on the
    // records page.
    void FrmPromptlblTodaySmsClick();
    // The reminder page's link to the field definitions.
    void FrmPromptsuiURLLabel1Click();
    // A reminder line's title: its customers of this month on the customer page.
    void FrmPromptClickFieldName(TFrmCustomPrompt* line);
    // A reminder line's today link: today's greeting prepared on the send page.
    void FrmPromptSendAutoRemindSms(TFrmCustomPrompt* line);
    // Prepares today's greeting of the reminder field id on the send page.
    void PrepareAutoRemindSms(int id);
    void mnuQueryReportClick();
    // Tells, once, of the logged-in user's sends that a killed program left
    // unfinished.
    void ShowInterruptedSends();

    // Rebuilds the online-service buttons from "ServiceQQs".
    void CreateServiceButtons();
    const std::vector<TVelkImageButton*>& ServiceButtons() const { return m_serviceButtons; }

    IPrompter& Prompter() { return m_prompter; }
    TDataModule1& DataModule() { return m_dm; }
    TMessageBoxes& MessageBoxes() { return m_boxes; }

private:
    TDataModule1& m_dm;
    IPrompter& m_prompter;
    TMessageBoxes m_boxes; // given to every page and dialog

public:
    // Seams: how a modal dialog is run (shared with the pages), how a link is
    // opened and what a successful restore does (end and start again). Tests
    // replace them.
    std::function<int(QDialog&)>& RunModal = m_boxes.RunModal;
    std::function<void(const QString&)> OpenLink;
    std::function<void()> OnRestart;
    std::function<bool()> TrayAvailable;

    TDlgLogin* DlgLogin = nullptr;
    TDlgImportCustomer* DlgImportCustomer = nullptr;
    TDlgImportMobileNumber* DlgImportMobileNumber = nullptr;
    TDlgOptOutList* DlgOptOutList = nullptr;
    TDlgCustomerFieldDefines* DlgCustomerFieldDefines = nullptr;
    TDlgCustomerInfo* DlgCustomerInfo = nullptr;
    TDlgAbout* DlgAbout = nullptr;
    TDlgAdSearch* DlgAdSearch = nullptr;
    TDlgSmsNotes* DlgSmsNotes = nullptr;
    TDlgSmsNote* DlgSmsNote = nullptr;
    TDlgSmsVarPreview* DlgSmsVarPreview = nullptr;
    TDlgQueryMobileCode* DlgQueryMobileCode = nullptr;
    TDlgSetting* DlgSetting = nullptr;
    TDlgQueryReport* DlgQueryReport = nullptr;
    TDlgCustomPrompt* DlgCustomPrompt = nullptr;

    QStackedWidget* nbClient;
    TFrmPrompt* FrmPrompt = nullptr;
    TFrmSendSms* FrmSendSms = nullptr;
    TFrmCustomer* FrmCustomer = nullptr;
    TFrmLuckDraw* FrmLuckDraw = nullptr;
    TFrmSmsRecords* FrmSmsRecords = nullptr;
    TSendProgressPanel* pnlSendProgress;
    QLabel* lblPrompt;
    QLabel* lblSendSms;
    QLabel* lblCustomer;
    QLabel* lblSmsRecords;
    QLabel* lblLuckDraw;
    QWidget* pnlServiceQQs;
    QTextBrowser* brsNotice;
    QLabel* StatusPanel[3];
    QSystemTrayIcon* MyCoolTrayIcon1;

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();
    void buildToolbar();
    QWidget* buildLeftColumn();
    void buildPages();
    void buildStatusBar();
    void buildTray();
    void showPage(QLabel* link, int page);
    void FormShow();
    void loadNotice();
    void showFromTray();
    // Connects the pages' events and gives them the dialogs they open.
    void wireScreens();

    // A send tab's content prepared from a reminder line: the field whose
    // greeting it is (0: none), stamped when the gateway accepts it.
    void FrmSendSmsSendDone(int tab, const TNormalSendResult& result);
    int m_reminderSend[2] = {0, 0};

    bool m_terminate = false;
    bool m_closeConfirmed = false;
    QLabel* FLastLabel = nullptr;
    std::vector<TVelkImageButton*> m_serviceButtons;
};
