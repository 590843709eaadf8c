/*
 * Builds the program's main window and routes its commands: a menu bar, a toolbar, a left column
 * of navigation links, a stack of five pages, a status bar and a tray icon. The constructor only
 * lays out widgets and pages; FormCreate must come next to run the login and load the user's data,
 * then CreateDialogs builds the dialogs and wireScreens joins them and the pages through
 * callbacks. A non-spontaneous show calls FormShow, which reloads the notice, the service buttons
 * and the customer page. The pages and most dialogs share the data module m_dm and the message
 * boxes m_boxes. m_reminderSend remembers, per send tab, which reminder that tab's content came
 * from, so a finished send can mark it.
 */
#include "main.h"

#include "core/uAppEnv.h"
#include "core/uBookWatcher.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uPrompter.h"
#include "core/ui/uDialogAbout.h"
#include "customers/ui/uDialogAdSearch.h"
#include "customers/ui/uDialogCustomerFieldDefines.h"
#include "customers/ui/uDialogCustomerInfo.h"
#include "customers/ui/uDialogImportCustomer.h"
#include "customers/ui/uFrameCustomer.h"
#include "gateway/uHttpTransport.h"
#include "gateway/uSmsInterface.h"
#include "gateway/ui/uDialogLogin.h"
#include "gateway/ui/uDialogModifyPassword.h"
#include "records/uReminders.h"
#include "records/ui/uDialogCustomPrompt.h"
#include "records/ui/uDialogQueryReport.h"
#include "records/ui/uFrameCustomPrompt.h"
#include "records/ui/uFramePrompt.h"
#include "records/ui/uFrameSmsRecords.h"
#include "sending/uMobileNoFilter.h"
#include "sending/uNormalSend.h"
#include "sending/uSendJournal.h"
#include "sending/ui/uDlgOptOutList.h"
#include "sending/ui/uDlgSmsVarPreview.h"
#include "sending/ui/uFrameSendSms.h"
#include "tools/ui/uDialogImportMobileNumber.h"
#include "tools/ui/uDialogQueryMobileCode.h"
#include "tools/ui/uDialogSetting.h"
#include "tools/ui/uDialogSmsNote.h"
#include "tools/ui/uDialogSmsNotes.h"
#include "tools/ui/uFrameLuckDraw.h"
#include "widgets/SendProgressPanel.h"
#include "widgets/VelkImageButton.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QThread>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Only styles the label; clicks are turned into navigation by the event filter the caller installs
// on it.
QLabel* makeLink(const char* name, const QString& caption, QWidget* parent) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setCursor(Qt::PointingHandCursor);
    l->setStyleSheet(QStringLiteral("color: #1a4f9c; padding: 3px 12px;"));
    return l;
}

// The body gets stretch 1, so it takes all the height the header leaves.
QWidget* titledPanel(const QString& title, QWidget* body, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 4);
    layout->setSpacing(2);
    auto* header = new QLabel(title, panel);
    header->setStyleSheet(
        QStringLiteral("background: #3b6fb6; color: white; font-weight: bold; padding: 4px;"));
    layout->addWidget(header);
    layout->addWidget(body, 1);
    return panel;
}

} // namespace

// Dialogs are not built here: FormCreate makes the login dialog and CreateDialogs the rest, in
// that order.
TFormMain::TFormMain(TDataModule1& dm, IPrompter& prompter, QWidget* parent)
    : QMainWindow(parent), m_dm(dm), m_prompter(prompter), m_boxes(prompter) {
    setObjectName(QStringLiteral("FormMain"));
    setWindowTitle(appenv::AppTitle());
    resize(1024, 720);

    // Replaceable members; by default a link opens in the desktop's handler and the tray check
    // asks Qt.
    OpenLink = [](const QString& url) { QDesktopServices::openUrl(QUrl(url)); };
    TrayAvailable = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };

    buildMenus();
    buildToolbar();

    // pnlClient also parents the send progress panel made below, so that panel lies over the
    // stack.
    auto* pnlClient = new QWidget(this);
    pnlClient->setObjectName(QStringLiteral("pnlClient"));
    nbClient = new QStackedWidget(pnlClient);
    nbClient->setObjectName(QStringLiteral("nbClient"));
    auto* clientLayout = new QVBoxLayout(pnlClient);
    clientLayout->setContentsMargins(0, 0, 0, 0);
    clientLayout->addWidget(nbClient);
    // Needs nbClient, which it fills with the pages.
    buildPages();

    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(2, 2, 2, 2);
    row->addWidget(buildLeftColumn());
    row->addWidget(pnlClient, 1);
    setCentralWidget(central);

    // Shown by the send workflows over the send tabs.
    pnlSendProgress = new TSendProgressPanel(pnlClient);

    buildStatusBar();
    // Makes MyCoolTrayIcon1, which FormCreate, closeEvent and changeEvent use; the icon stays
    // hidden until the window is minimized to the tray.
    buildTray();
}

TFormMain::~TFormMain() = default;

// ---------------------------------------------------------------------------
// Layout

void TFormMain::buildMenus() {
    QMenuBar* bar = menuBar();
    bar->setObjectName(QStringLiteral("suiMainMenu1"));
    // An action given no handler is left disabled instead of connected.
    auto add = [this](QMenu* menu, const char* name, const QString& caption,
                      std::function<void()> handler) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        if (handler)
            connect(a, &QAction::triggered, this, handler);
        else
            a->setEnabled(false); // its screen is not part of this build yet
        return a;
    };
    QMenu* file = bar->addMenu(QStringLiteral("文件(&F)"));
    add(file, "mnuLogin", QStringLiteral("用户登录(&L)"), [this] { mnuLoginClick(); });
    file->addSeparator();
    add(file, "mnuExit", QStringLiteral("退出(&E)"), [this] { mnuExitClick(); });

    QMenu* data = bar->addMenu(QStringLiteral("数据(&D)"));
    add(data, "mnuBackupDatabase", QStringLiteral("备份数据库"),
        [this] { mnuBackupDatabaseClick(); });
    add(data, "mnuRestoreDatabase", QStringLiteral("恢复数据库"),
        [this] { mnuRestoreDatabaseClick(); });

    QMenu* tools = bar->addMenu(QStringLiteral("工具(&T)"));
    add(tools, "mnuModifyPassword", QStringLiteral("修改密码"),
        [this] { mnuModifyPasswordClick(); });
    add(tools, "mnuQueryBalance", QStringLiteral("更新余量"), [this] { mnuQueryBalanceClick(); });
    add(tools, "mnuQueryReport", QStringLiteral("帐单查询"), [this] { mnuQueryReportClick(); });
    tools->addSeparator();
    // The same handler as the toolbar button and the tray menu's settings entry.
    add(tools, "mnuSystemSetting", QStringLiteral("系统设置"), [this] { btnSystemSettingClick(); });
    add(tools, "mnuQueryMobileCode", QStringLiteral("手机归属地查询"),
        [this] { mnuQueryMobileCodeClick(); });
    add(tools, "mnuOptOutList", QStringLiteral("退订名单"), [this] { mnuOptOutListClick(); });

    QMenu* help = bar->addMenu(QStringLiteral("帮助(&H)"));
    add(help, "mnuAbout", QStringLiteral("关于(&A)..."), [this] { mnuAboutClick(); });
}

// The buttons sit in one plain panel that forms the toolbar's only widget; the final stretch keeps
// them packed at the left.
void TFormMain::buildToolbar() {
    auto* Panel16 = new QWidget(this);
    Panel16->setObjectName(QStringLiteral("Panel16"));
    auto* layout = new QHBoxLayout(Panel16);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    // Captures the local layout and panel by reference, so it is only usable inside this method.
    auto button = [&](const char* name, const QString& text, icons::Glyph glyph,
                      std::function<void()> handler) {
        auto* b = new TVelkImageButton(Panel16);
        b->setObjectName(QString::fromLatin1(name));
        b->SetText(text);
        b->SetPicture(icons::Draw(glyph));
        b->setMinimumWidth(64);
        if (handler)
            connect(b, &TVelkImageButton::clicked, this, handler);
        else
            b->setEnabled(false); // its screen is not part of this build yet
        layout->addWidget(b);
    };
    auto divider = [&] {
        auto* line = new QFrame(Panel16);
        line->setFrameShape(QFrame::VLine);
        line->setFrameShadow(QFrame::Sunken);
        layout->addWidget(line);
    };
    button("VelkImageButton1", QStringLiteral("用户登录"), icons::Glyph::Login,
           [this] { mnuLoginClick(); });
    button("VelkImageButton3", QStringLiteral("帐单查询"), icons::Glyph::Bill,
           [this] { mnuQueryReportClick(); });
    button("VelkImageButton4", QStringLiteral("更新余量"), icons::Glyph::Balance,
           [this] { mnuQueryBalanceClick(); });
    divider();
    button("btnSmsNotes", QStringLiteral("短信用语"), icons::Glyph::Notes,
           [this] { btnSmsNotesClick(); });
    button("btnSystemSetting", QStringLiteral("系统设置"), icons::Glyph::Settings,
           [this] { btnSystemSettingClick(); });
    button("btnOptOutList", QStringLiteral("退订名单"), icons::Glyph::Delete,
           [this] { mnuOptOutListClick(); });
    divider();
    button("VelkImageButton2", QStringLiteral("退出"), icons::Glyph::Exit,
           [this] { mnuExitClick(); });
    layout->addStretch();
    QToolBar* bar = addToolBar(QStringLiteral("toolbar"));
    bar->setObjectName(QStringLiteral("toolbar"));
    bar->setMovable(false);
    bar->setFloatable(false);
    // Keeps the toolbar from being hidden through the context menu of the bars.
    bar->toggleViewAction()->setEnabled(false);
    bar->addWidget(Panel16);
}

// A 180-pixel column with three titled panels: the navigation links, the service buttons in a
// scroll area, and the notice browser, which takes the rest of the height.
QWidget* TFormMain::buildLeftColumn() {
    auto* Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedWidth(180);
    auto* column = new QVBoxLayout(Panel1);
    column->setContentsMargins(0, 0, 0, 0);

    auto* links = new QWidget(Panel1);
    auto* linksLayout = new QVBoxLayout(links);
    linksLayout->setSpacing(2);
    lblPrompt = makeLink("lblPrompt", QStringLiteral("本月提醒"), links);
    lblSendSms = makeLink("lblSendSms", QStringLiteral("短信群发"), links);
    lblCustomer = makeLink("lblCustomer", QStringLiteral("客户资料"), links);
    lblSmsRecords = makeLink("lblSmsRecords", QStringLiteral("短信记录"), links);
    lblLuckDraw = makeLink("lblLuckDraw", QStringLiteral("短信抽奖"), links);
    // This window filters each link's events; eventFilter turns a mouse release into the matching
    // lbl...Click call.
    for (QLabel* l : {lblPrompt, lblSendSms, lblCustomer, lblSmsRecords, lblLuckDraw}) {
        l->installEventFilter(this);
        linksLayout->addWidget(l);
    }
    column->addWidget(titledPanel(QStringLiteral("系统菜单"), links, Panel1));

    auto* scroll = new QScrollArea(Panel1);
    // The service buttons are placed by absolute geometry, so the minimum height that
    // CreateServiceButtons sets on pnlServiceQQs is what lets the area scroll.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    pnlServiceQQs = new QWidget(scroll);
    pnlServiceQQs->setObjectName(QStringLiteral("pnlServiceQQs"));
    scroll->setWidget(pnlServiceQQs);
    scroll->setMinimumHeight(90);
    column->addWidget(titledPanel(QStringLiteral("在线客服"), scroll, Panel1));

    brsNotice = new QTextBrowser(Panel1);
    brsNotice->setObjectName(QStringLiteral("brsNotice"));
    brsNotice->setOpenExternalLinks(true);
    column->addWidget(titledPanel(QStringLiteral("今日公告"), brsNotice, Panel1), 1);
    return Panel1;
}

void TFormMain::buildPages() {
    FrmPrompt = new TFrmPrompt(m_dm, m_boxes, nbClient);
    FrmSendSms = new TFrmSendSms(m_dm, m_boxes, nbClient);
    FrmCustomer = new TFrmCustomer(m_dm, m_boxes, nbClient);
    FrmSmsRecords = new TFrmSmsRecords(m_dm, m_boxes, nbClient);
    FrmLuckDraw = new TFrmLuckDraw(m_boxes, nbClient);
    for (QWidget* page : std::initializer_list<QWidget*>{FrmPrompt, FrmSendSms, FrmCustomer,
                                                         FrmSmsRecords, FrmLuckDraw})
        nbClient->addWidget(page);
}

void TFormMain::buildStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName(QStringLiteral("suiStatusBar1"));
    // Minimum widths of the user, today's count and product panels; the last also gets stretch 1
    // and so takes the spare width.
    const int widths[] = {200, 300, 50};
    for (int i = 0; i < 3; ++i) {
        StatusPanel[i] = new QLabel(bar);
        StatusPanel[i]->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        StatusPanel[i]->setMinimumWidth(widths[i]);
        bar->addWidget(StatusPanel[i], i == 2 ? 1 : 0);
    }
}

// The settings and exit entries first bring the window back, so their dialog or the exit question
// shows over a visible window.
void TFormMain::buildTray() {
    MyCoolTrayIcon1 = new QSystemTrayIcon(icons::Draw(icons::Glyph::Chat), this);
    MyCoolTrayIcon1->setObjectName(QStringLiteral("MyCoolTrayIcon1"));
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("popTray"));
    QAction* show = menu->addAction(QStringLiteral("显示主窗口(&M)"));
    show->setObjectName(QStringLiteral("mnuShowMain"));
    connect(show, &QAction::triggered, this, [this] { showFromTray(); });
    QAction* settings = menu->addAction(QStringLiteral("系统设置(&S)"));
    settings->setObjectName(QStringLiteral("mnuTraySetting"));
    connect(settings, &QAction::triggered, this, [this] {
        showFromTray();
        btnSystemSettingClick();
    });
    menu->addSeparator();
    QAction* exit = menu->addAction(QStringLiteral("退出(&E)"));
    exit->setObjectName(QStringLiteral("mnuTrayExit"));
    connect(exit, &QAction::triggered, this, [this] {
        showFromTray();
        mnuExitClick();
    });
    MyCoolTrayIcon1->setContextMenu(menu);
    connect(MyCoolTrayIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // Only a double click restores the window; other activations are ignored here.
                if (reason == QSystemTrayIcon::DoubleClick)
                    showFromTray();
            });
}

// ---------------------------------------------------------------------------
// Life cycle

bool TFormMain::FormCreate() {
    setWindowTitle(appenv::AppTitle());
    // Kept for the life of the window; mnuLoginClick opens the same dialog again.
    DlgLogin = new TDlgLogin(m_dm, m_prompter, this);
    // A refused login sets m_terminate, and the start-up then quits without showing the window.
    if (RunModal(*DlgLogin) != QDialog::Accepted) {
        m_terminate = true;
        return false;
    }
    // InitUserDatas below loads the reminder page; showing it must not load it
    // a second time.
    showPage(lblPrompt, 0);
    // The send page starts on its first tab with its timers reset for the new session.
    FrmSendSms->pcSendSms->setCurrentIndex(0);
    FrmSendSms->ResetTimers();
    InitUserDatas();
    MyCoolTrayIcon1->setToolTip(appenv::AppTitle());
    ShowInterruptedSends();
    // Other seats on the same server book: their committed changes reach
    // the pages that show them.
    if (m_dm.OnServer() && !findChild<TBookWatcher*>()) {
        auto* watcher = new TBookWatcher(m_dm.UniConnection1, this);
        const auto tell = [this](TBookWatcher::Kinds kinds) {
            FrmCustomer->BookChanged(kinds);
            FrmSmsRecords->BookChanged(kinds);
            FrmPrompt->BookChanged(kinds);
        };
        connect(watcher, &TBookWatcher::Changed, this, tell);
        connect(watcher, &TBookWatcher::ReloadAll, this,
                [tell] { tell(TBookWatcher::Everything()); });
        watcher->Start();
    }
    return true;
}

// Must follow FormCreate; every dialog is parented to this window and so is destroyed with it.
void TFormMain::CreateDialogs() {
    // The order is fixed: TDlgImportCustomer, TDlgModifyPassword (made per
    // use instead), TDlgCustomerFieldDefines, TDlgCustomerInfo, TDlgSmsNotes,
    // TDlgSmsNote, TDlgAbout, TDlgAdSearch, TDlgImportMobileNumber,
    // TDlgSmsVarPreview, TDlgQueryReport, TDlgCustomPrompt,
    // TDlgQueryMobileCode, TDlgSetting. Each is added at its place as it is built.
    DlgImportCustomer = new TDlgImportCustomer(m_dm, m_boxes, this);
    DlgCustomerFieldDefines = new TDlgCustomerFieldDefines(m_dm, m_prompter, this);
    DlgCustomerInfo = new TDlgCustomerInfo(m_dm, m_prompter, this);
    DlgSmsNotes = new TDlgSmsNotes(m_dm, m_boxes, this);
    DlgSmsNote = new TDlgSmsNote(this);
    DlgAbout = new TDlgAbout(m_dm, this);
    DlgAdSearch = new TDlgAdSearch(m_prompter, this);
    DlgImportMobileNumber = new TDlgImportMobileNumber(m_boxes, this);
    DlgOptOutList = new TDlgOptOutList(m_dm, m_boxes, this);
    DlgSmsVarPreview = new TDlgSmsVarPreview(m_dm, this);
    DlgQueryReport = new TDlgQueryReport(m_dm, m_boxes, this);
    DlgCustomPrompt = new TDlgCustomPrompt(m_dm, m_boxes, this);
    DlgQueryMobileCode = new TDlgQueryMobileCode(m_dm, m_boxes, this);
    DlgSetting = new TDlgSetting(m_dm, m_boxes, this);
    // The wiring needs every dialog above to exist.
    wireScreens();
}

// Joins pages and dialogs by setting their callbacks and dialogs; most callbacks lead back to
// methods of this window, which switch pages and keep m_reminderSend.
void TFormMain::wireScreens() {
    FrmSendSms->SetProgressPanel(pnlSendProgress);
    FrmSendSms->OnStatusChanged = [this] { UpdateStatusBar(); };
    FrmSendSms->SetPhraseDialog(DlgSmsNotes);
    FrmSendSms->SetPreviewDialog(DlgSmsVarPreview);
    DlgSmsNotes->SetNoteDialog(DlgSmsNote);

    FrmCustomer->SetDialogs(DlgCustomerInfo, DlgAdSearch, DlgCustomerFieldDefines);
    FrmCustomer->OnCustomerChanged = [this] { FrmCustomerCustomerChanged(); };
    connect(FrmCustomer->btnAddToSend, &QPushButton::clicked, this,
            [this] { FrmCustomerbtnAddToSendClick(); });

    FrmSendSms->OnSendDone = [this](int tab, const TNormalSendResult& result) {
        FrmSendSmsSendDone(tab, result);
    };

    FrmPrompt->SetSettingsDialog(DlgCustomPrompt);
    FrmPrompt->OnClickFieldName = [this](TFrmCustomPrompt* line) { FrmPromptClickFieldName(line); };
    FrmPrompt->OnSendAutoRemindSms = [this](TFrmCustomPrompt* line) {
        FrmPromptSendAutoRemindSms(line);
    };
    FrmPrompt->OnTodaySmsClick = [this] { FrmPromptlblTodaySmsClick(); };
    FrmPrompt->OnMoreFieldsClick = [this] { FrmPromptsuiURLLabel1Click(); };
    // Saving the field definitions rebuilds the reminder page's custom lines from the new
    // definitions.
    DlgCustomerFieldDefines->OnSaved = [this] { FrmPrompt->CreateCustomPrompts(); };

    FrmSmsRecords->OnResendSms = [this](int id) { ResendSms(id); };
    FrmSmsRecords->OnSendSms = [this](const QString& numbers) { SendSms(numbers); };

    // Reports whether the operator accepted the definitions dialog.
    DlgCustomerInfo->ShowFieldDefines = [this] {
        return RunModal(*DlgCustomerFieldDefines) == QDialog::Accepted;
    };

    FrmCustomer->SetImportDialog(DlgImportCustomer);
    // One importer shared by three screens; it runs the import dialog through RunModal like every
    // other modal here.
    const auto importNumbers = [this](const QStringList& current) {
        return DlgImportMobileNumber->Run(current, RunModal);
    };
    FrmSendSms->SetImporter(importNumbers);
    DlgOptOutList->SetImporter(importNumbers);
    FrmLuckDraw->SetImporter(importNumbers);
}

// Reloads every page for the logged-in user; both reminder slots are cleared so content prepared
// under an earlier login never marks a reminder.
void TFormMain::InitUserDatas() {
    UpdateStatusBar();
    FrmSendSms->InitUserDatas();
    m_reminderSend[0] = m_reminderSend[1] = 0;
    FrmCustomer->InitDatas();
    FrmSmsRecords->InitUserDatas();
    FrmPrompt->InitDatas();
    // Nothing of an earlier account stays on screen.
    if (DlgQueryReport)
        DlgQueryReport->Clear();
}

// Customer changes can alter the customer types the send page offers.
void TFormMain::FrmCustomerCustomerChanged() {
    FrmSendSms->LoadCustomerTypes();
}

// An empty selection changes nothing. Otherwise the numbers replace the first tab's list, so that
// tab no longer carries a reminder and its slot is cleared.
void TFormMain::FrmCustomerbtnAddToSendClick() {
    QStringList numbers;
    TMobileNoDict seen;
    FrmCustomer->GetSelectedNumbers(numbers, seen);
    if (numbers.isEmpty())
        return;
    FrmSendSms->pcSendSms->setCurrentIndex(0);
    FrmSendSms->SetNumbers(numbers);
    m_reminderSend[0] = 0;
    lblSendSmsClick();
}

void TFormMain::ResendSms(int id) {
    lblSendSmsClick();
    // The slot is cleared so a resent message never marks a reminder as sent.
    m_reminderSend[0] = 0;
    FrmSendSms->ResendSms(id);
}

void TFormMain::SendSms(const QString& numbers) {
    lblSendSmsClick();
    m_reminderSend[0] = 0;
    FrmSendSms->PrepareNormalSend(QString());
    // Splits on any line ending and drops blanks: "a\r\nb\n\nc" gives a, b and c.
    FrmSendSms->SetNumbers(
        numbers.split(QRegularExpression(QStringLiteral("\r\n|\n|\r")), Qt::SkipEmptyParts));
}

void TFormMain::FrmPromptlblTodaySmsClick() {
    lblSmsRecordsClick();
    FrmSmsRecords->QueryToday();
}

void TFormMain::FrmPromptsuiURLLabel1Click() {
    FrmCustomer->btnFieldDefines->click();
}

void TFormMain::FrmPromptClickFieldName(TFrmCustomPrompt* line) {
    lblCustomerClick();
    FrmCustomer->ShowCustomPrompts(line->FieldName());
}

void TFormMain::FrmPromptSendAutoRemindSms(TFrmCustomPrompt* line) {
    PrepareAutoRemindSms(line->ID());
}

// The send page returns the tab it filled, or a negative value when it prepared nothing; that
// tab's slot then holds the reminder id until a send from it finishes or its content is replaced.
void TFormMain::PrepareAutoRemindSms(int id) {
    lblSendSmsClick();
    const int tab = FrmSendSms->PrepareAutoRemindSms(id);
    if (tab >= 0)
        m_reminderSend[tab] = id;
}

// A reminder is marked sent only when the tab held one (id above 0) and at least one message was
// accepted. Slot 1 holding 7 with Accepted 0 just clears the slot.
void TFormMain::FrmSendSmsSendDone(int tab, const TNormalSendResult& result) {
    const int field = m_reminderSend[tab];
    // The tab's content has gone out; a later send from it is no greeting.
    m_reminderSend[tab] = 0;
    if (field > 0 && result.Accepted > 0)
        reminders::MarkSent(m_dm, field, Clock::Now());
}

void TFormMain::mnuQueryReportClick() {
    RunModal(*DlgQueryReport);
}

// Called after login, after a balance update and whenever the send page reports a status change.
void TFormMain::UpdateStatusBar() {
    StatusPanel[0]->setText(QStringLiteral("当前用户：") + m_dm.UserName);
    StatusPanel[1]->setText(QStringLiteral("今日已发短信[%1]条").arg(m_dm.GetTodaySendSmsCount()));
    StatusPanel[2]->setText(TSmsInterface::GetProducts());
    // The send page's balance agrees with the status bar.
    FrmSendSms->ShowProductRemains();
}

// Runs on every show that the program itself triggers.
void TFormMain::FormShow() {
    loadNotice();
    CreateServiceButtons();
    FrmCustomer->InitDatas();
}

void TFormMain::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // Spontaneous shows come from the window system, for example a restore from the taskbar, and
    // reload nothing.
    if (!event->spontaneous())
        FormShow();
}

// The browser is cleared first, so an empty setting leaves it blank.
void TFormMain::loadNotice() {
    brsNotice->clear();
    const QString url = m_dm.GetSystemParamStr(QStringLiteral("NoticeWebSite"), QString());
    if (url.isEmpty())
        return;
    // Fetched beside the window so a slow or dead page never freezes it.
    QPointer<QTextBrowser> target = brsNotice;
    // The text lives on the heap, shared by the fetch thread and the finished slot; the slot runs
    // in this window's thread, frees it and schedules the thread's deletion.
    auto* body = new QString;
    QThread* fetch = QThread::create([url, body] {
        const gateway::HttpResult r = gateway::Request(url, QByteArray(), false);
        // A failed fetch leaves the text empty, which then clears the browser.
        if (r.Failure == 0)
            *body = r.Body;
    });
    connect(fetch, &QThread::finished, this, [target, body, fetch] {
        // The QPointer is null if the browser was destroyed while the fetch ran.
        if (target)
            target->setHtml(*body);
        delete body;
        fetch->deleteLater();
    });
    fetch->start();
}

// Rebuilds the buttons on every call. Each line reads caption=number: the caption becomes the text
// and the number the tooltip; a line with no '=' is all caption with no tooltip. Buttons fill two
// columns 77 wide with a 4-pixel gap.
void TFormMain::CreateServiceButtons() {
    for (TVelkImageButton* b : m_serviceButtons)
        delete b;
    m_serviceButtons.clear();
    const QStringList lines = m_dm.ServiceQQs();
    const int width = 77;
    const int gap = 4;
    int top = 0;
    int rowHeight = 0;
    for (int i = 0; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        auto* b = new TVelkImageButton(pnlServiceQQs);
        b->setObjectName(QStringLiteral("ServiceQQ%1").arg(i));
        b->SetText(eq < 0 ? line : line.left(eq));
        b->setToolTip(eq < 0 ? QString() : line.mid(eq + 1));
        b->SetPicture(icons::Draw(icons::Glyph::Chat, 24));
        QFont f = b->font();
        f.setPointSize(9);
        b->setFont(f);
        b->setProperty("tag", i);
        const int height = b->sizeHint().height();
        // Each even index after the first opens a new row below the last. With heights of 30,
        // buttons 0 to 3 land at (0,0), (81,0), (0,34), (81,34), and the panel's minimum height
        // becomes 34 + 30 = 64.
        if (i % 2 == 0 && i > 0)
            top += rowHeight + gap;
        rowHeight = height;
        b->setGeometry(i % 2 == 0 ? 0 : width + gap, top, width, height);
        connect(b, &TVelkImageButton::clicked, this, [this, i] { ServiceQQClick(i); });
        b->show();
        m_serviceButtons.push_back(b);
    }
    pnlServiceQQs->setMinimumHeight(lines.isEmpty() ? 0 : top + rowHeight);
}

void TFormMain::ServiceQQClick(int tag) {
    // The line is looked up again by index; value gives an empty line for an index past the end.
    const QString line = m_dm.ServiceQQs().value(tag);
    // With no '=' indexOf gives -1, so the whole line is taken as the number.
    const QString number = line.mid(line.indexOf(QLatin1Char('=')) + 1);
    OpenLink(QStringLiteral("tencent://message/?uin=") +
             QString::fromLatin1(QUrl::toPercentEncoding(number)) +
             QStringLiteral("&Site=-&Menu=yes"));
}

// A refused question keeps the window open; a confirmed exit may first back up the database.
bool TFormMain::FormCloseQuery() {
    if (!MsgConf(QStringLiteral("确认要退出系统吗？")))
        return false;
    BackupDatabaseOnExit();
    return true;
}

void TFormMain::closeEvent(QCloseEvent* event) {
    // Once confirmed, later close events skip the question; the restore sets the flag itself
    // before it restarts.
    if (m_closeConfirmed || FormCloseQuery()) {
        m_closeConfirmed = true;
        // The tray icon is hidden so it does not stay behind after the window closes.
        MyCoolTrayIcon1->hide();
        event->accept();
    } else {
        event->ignore();
    }
}

void TFormMain::BackupDatabaseOnExit() {
    if (m_dm.GetSystemParamStr(QStringLiteral("BackupDatabaseExit"), QString()) ==
        QLatin1String("1"))
        m_dm.BackupDatabase(QString());
}

void TFormMain::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Only a change into the minimized state matters, and only when the MinTrayIcon setting is
    // "1".
    if (event->type() != QEvent::WindowStateChange || !(windowState() & Qt::WindowMinimized))
        return;
    if (m_dm.GetSystemParamStr(QStringLiteral("MinTrayIcon"), QString()) != QLatin1String("1"))
        return;
    // Without a tray the hidden window could not be brought back.
    if (!TrayAvailable())
        return;
    MyCoolTrayIcon1->show();
    // Queued, so the hide runs after this event has been handled rather than inside it.
    QMetaObject::invokeMethod(this, &QWidget::hide, Qt::QueuedConnection);
}

void TFormMain::showFromTray() {
    // The icon is only shown while the window is hidden to the tray.
    MyCoolTrayIcon1->hide();
    showNormal();
    activateWindow();
}

// ---------------------------------------------------------------------------
// Messages

bool TFormMain::ShowMessageDialog(const QString& text, PromptKind kind) {
    // All five forward to m_boxes, the same boxes handed to the pages and many dialogs.
    return m_boxes.ShowMessageDialog(text, kind);
}
bool TFormMain::MsgWarn(const QString& text) {
    return m_boxes.MsgWarn(text);
}
bool TFormMain::MsgInfo(const QString& text) {
    return m_boxes.MsgInfo(text);
}
bool TFormMain::MsgErr(const QString& text) {
    return m_boxes.MsgErr(text);
}
bool TFormMain::MsgConf(const QString& text) {
    return m_boxes.MsgConf(text);
}

// ---------------------------------------------------------------------------
// Navigation

bool TFormMain::eventFilter(QObject* watched, QEvent* event) {
    // Acts on mouse release; the event is always passed on to the base class afterwards.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == lblPrompt)
            lblPromptClick();
        else if (watched == lblSendSms)
            lblSendSmsClick();
        else if (watched == lblCustomer)
            lblCustomerClick();
        else if (watched == lblSmsRecords)
            lblSmsRecordsClick();
        else if (watched == lblLuckDraw)
            lblLuckDrawClick();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFormMain::showPage(QLabel* link, int page) {
    // FLastLabel is null before the first call, so there is nothing to unbold then.
    if (FLastLabel) {
        QFont f = FLastLabel->font();
        f.setBold(false);
        FLastLabel->setFont(f);
    }
    nbClient->setCurrentIndex(page);
    FLastLabel = link;
    QFont f = link->font();
    f.setBold(true);
    link->setFont(f);
}

// The reminder and record pages reload their data on entry; the other links only switch pages, and
// clicking the current link does nothing.
void TFormMain::lblPromptClick() {
    if (FLastLabel == lblPrompt)
        return;
    showPage(lblPrompt, 0);
    FrmPrompt->InitDatas();
}
void TFormMain::lblSendSmsClick() {
    if (FLastLabel != lblSendSms)
        showPage(lblSendSms, 1);
}
void TFormMain::lblCustomerClick() {
    if (FLastLabel != lblCustomer)
        showPage(lblCustomer, 2);
}
void TFormMain::lblSmsRecordsClick() {
    if (FLastLabel == lblSmsRecords)
        return;
    showPage(lblSmsRecords, 3);
    FrmSmsRecords->Load();
}
void TFormMain::lblLuckDrawClick() {
    if (FLastLabel != lblLuckDraw)
        showPage(lblLuckDraw, 4);
}
int TFormMain::CurrentPage() const {
    return nbClient->currentIndex();
}

// ---------------------------------------------------------------------------
// Commands

void TFormMain::mnuLoginClick() {
    // A cancelled dialog changes nothing; pages are reloaded only when another user logged in.
    if (RunModal(*DlgLogin) != QDialog::Accepted)
        return;
    if (m_dm.UserChanged)
        InitUserDatas();
    ShowInterruptedSends();
}

void TFormMain::ShowInterruptedSends() {
    // One warning per interrupted send.
    for (const TInterruptedSend& send : TakeInterruptedSends(m_dm))
        MsgWarn(InterruptedSendText(send));
}

void TFormMain::mnuExitClick() {
    close();
}

void TFormMain::mnuBackupDatabaseClick() {
    const QString suggested = m_dm.BackupFileName();
    const QString file = m_prompter.SaveFileName(QStringLiteral("备份数据库到..."),
                                                 QStringLiteral("数据库文件(*.db)"), suggested,
                                                 QStringLiteral("db"));
    // An empty name means the operator cancelled the file dialog.
    if (file.isEmpty())
        return;
    if (m_dm.BackupDatabase(file))
        MsgInfo(TDataModule1::BackupDoneText());
    else
        MsgErr(TDataModule1::BackupFailedText());
}

// The steps run in order: pick a file, check that it opens as a database, confirm, take a safety
// copy, close a local connection, then restore. Success restarts the program with the close
// question skipped; failure reopens the old local file.
void TFormMain::mnuRestoreDatabaseClick() {
    const QString file =
        m_prompter.OpenFileName(QStringLiteral("选择备份的数据库..."),
                                QStringLiteral("数据库文件(*.db)"), m_dm.DatabaseBackupDir());
    if (file.isEmpty())
        return;
    if (!m_dm.TryNewDatabase(file)) {
        MsgInfo(QStringLiteral("无法打开选择的数据库！"));
        return;
    }
    if (!MsgConf(QStringLiteral("确认要恢复到数据库<") + QFileInfo(file).fileName() +
                 QStringLiteral(">？")))
        return;
    // Without its safety copy a restore could lose the working data for good.
    if (!m_dm.BackupDatabase(QString())) {
        MsgErr(QStringLiteral("备份当前数据库失败，恢复已取消！请检查备份文件夹：") +
               m_dm.DatabaseBackupDir());
        return;
    }
    // The file is replaced under its connection; a server book keeps its own.
    if (!m_dm.OnServer())
        m_dm.UniConnection1.close();
    if (m_dm.RestoreDatabase(file)) {
        MsgInfo(QStringLiteral("数据库已恢复，请重新登录系统！"));
        m_closeConfirmed = true;
        if (OnRestart)
            OnRestart();
        return;
    }
    MsgInfo(QStringLiteral("无法替换当前数据库，恢复失败！"));
    // The program goes on with the unchanged file; the server's book was
    // rolled back and its connection never closed.
    if (m_dm.OnServer())
        return;
    // Reopens with the same path and key, then runs CreateTables on the reopened file.
    m_dm.UniConnection1.open(m_dm.DatabasePath(), m_dm.DatabaseKey());
    m_dm.CreateTables();
}

void TFormMain::mnuModifyPasswordClick() {
    // Unlike the other dialogs it is built for each use and destroyed when this method returns.
    TDlgModifyPassword dlg(m_prompter, this);
    RunModal(dlg);
}

void TFormMain::mnuQueryBalanceClick() {
    // An empty string means the balance query succeeded.
    const QString error = TSmsInterface::QueryBalance();
    if (!error.isEmpty()) {
        MsgErr(QStringLiteral("更新余量失败>>") + error);
        return;
    }
    UpdateStatusBar();
    MsgInfo(QStringLiteral("更新余量完成！"));
}

void TFormMain::mnuAboutClick() {
    RunModal(*DlgAbout);
}

void TFormMain::btnSmsNotesClick() {
    // The flag is reset on each open because the send page is handed this same dialog.
    DlgSmsNotes->SetShowSelected(false);
    RunModal(*DlgSmsNotes);
}

void TFormMain::btnSystemSettingClick() {
    RunModal(*DlgSetting);
}

void TFormMain::mnuQueryMobileCodeClick() {
    RunModal(*DlgQueryMobileCode);
}

void TFormMain::mnuOptOutListClick() {
    // Reloaded before each open so the list shows the current data.
    DlgOptOutList->Reload();
    RunModal(*DlgOptOutList);
}
