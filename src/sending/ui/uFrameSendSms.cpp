/*
 * Builds the SMS sending page from two tabs. On the plain tab, one message goes to a list of
 * numbers that is typed, pasted, imported or taken from a customer group. On the variable tab,
 * each recipient row, with its variable values, comes from a customer temporary table or a loaded
 * Excel file, and the template is filled per row. A customer-type tree in a side panel left of the
 * tabs feeds both tabs. Each send copies the tab's controls into an input, wraps the message boxes
 * in a PageChecks and a SendView that live only for that call, and runs RunNormalSend or
 * RunVarSend. The variable grid's model is closed before its table is rebuilt and reopened after,
 * through closeSmsVarQuery and openSmsVarQuery.
 */
#include "uFrameSendSms.h"

#include "sending/uSendChecks.h"

#include "core/Common.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/uSafeFile.h"
#include "core/ui/uMessageBoxes.h"
#include "customers/uCustomerType.h"
#include "customers/ui/uCustomerTypeTree.h"
#include "gateway/uSmsInterface.h"
#include "records/uReminders.h"
#include "sending/uMobileNoFilter.h"
#include "sending/uNormalSend.h"
#include "sending/uResend.h"
#include "sending/uSmsVarTableModel.h"
#include "sending/uVarSend.h"
#include "sending/uVarSmsTemplate.h"
#include "tools/uNumberImport.h"
#include "tools/ui/uDialogSmsNotes.h"
#include "uDlgSmsVarPreview.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/MemoCaret.h"
#include "widgets/NumberListView.h"
#include "widgets/SendProgressPanel.h"
#include "widgets/WaitCursor.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Creates a named button whose minimum width is the text's pixel width plus twice the style's
// button margin and frame width, so a layout can shrink it down to its label but no further.
QPushButton* makeButton(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // The style pads every button to a common width; on a small screen with
    // the group panel open the page gives that padding up before the window
    // has to grow. The text itself always stays whole.
    const int pad = 2 * (b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) +
                         b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b));
    // For example, a label 40 px wide with a 6 px margin and a 1 px frame gets a minimum of 40 + 2
    // * (6 + 1) = 54 px.
    b->setMinimumWidth(b->fontMetrics().horizontalAdvance(text) + pad);
    return b;
}

// Where each check of a send tab puts the focus.
struct FocusTargets {
    // Each field is the widget that SendView focuses for the matching TNormalSendFocus value; a
    // null entry leaves the focus where it is.
    QWidget* Numbers;
    QWidget* Message;
    QWidget* Product;
    QWidget* TimerDate;
    QWidget* InvestReplys;
};

// The screen side of both sends: messages, focus and the progress panel.
class SendView : public INormalSendView {
public:
    // Holds the frame and the boxes by reference, so a view must not outlive them; the send
    // handlers build one on the stack for a single send call.
    SendView(TFrmSendSms& frame, TMessageBoxes& boxes, TSendProgressPanel* progress,
             const FocusTargets& targets)
        : m_frame(frame), m_boxes(boxes), m_progress(progress), m_targets(targets) {}
    // The box is shown first and the focus moved after, so the operator lands on the field the
    // send logic named once the message is closed.
    void Warn(const QString& text, TNormalSendFocus focus) override {
        m_boxes.MsgWarn(text);
        setFocus(focus);
    }
    void Info(const QString& text, TNormalSendFocus focus) override {
        m_boxes.MsgInfo(text);
        setFocus(focus);
    }
    // Errors name no field, so the focus is left alone.
    void Err(const QString& text) override { m_boxes.MsgErr(text); }
    // Every panel call checks m_progress, because a frame may have no progress panel; without one,
    // progress and batch reports are dropped.
    void ShowProgress(bool visible) override {
        if (m_progress)
            m_progress->ShowProgress(visible);
    }
    void BatchStarting(int batch, int batches) override {
        if (m_progress)
            m_progress->ShowBatch(batch, batches);
    }
    // Without a panel a stop is never reported, so a send runs to its end.
    bool StopRequested() override { return m_progress && m_progress->StopRequested(); }
    // Waits until the operator presses the stop button; no panel, no wait.
    bool WaitForBook(qint64 lostMs) override {
        // The wait is shown in whole seconds by integer division: 4,999 ms shows as 4.
        if (m_progress)
            m_progress->ShowNotice(
                QStringLiteral("与数据库服务器的连接中断，正在重新连接...（已等待%1秒）\n"
                               "网关的应答已保留，连接恢复后写入记录再继续发送；"
                               "点“停止发送”不再等待。")
                    .arg(lostMs / 1000));
        // True tells the caller to keep waiting; with no panel this is false at once, and once the
        // stop button is pressed it turns false.
        return m_progress && !m_progress->StopRequested();
    }
    // Replaces the waiting notice once the connection is back; nothing is shown without a panel.
    void BookBack() override {
        if (m_progress)
            m_progress->ShowNotice(QStringLiteral("与数据库服务器的连接已恢复，继续发送..."));
    }
    // Passes the refresh on to the frame's OnStatusChanged callback, and only when one is set.
    void Refreshed() override {
        if (m_frame.OnStatusChanged)
            m_frame.OnStatusChanged();
    }

private:
    // Maps the send logic's focus value to the widget chosen for this tab; None, or a null target,
    // leaves the focus unchanged.
    void setFocus(TNormalSendFocus focus) {
        QWidget* target = nullptr;
        switch (focus) {
        case TNormalSendFocus::Numbers:
            target = m_targets.Numbers;
            break;
        case TNormalSendFocus::Message:
            target = m_targets.Message;
            break;
        case TNormalSendFocus::Product:
            target = m_targets.Product;
            break;
        case TNormalSendFocus::TimerDate:
            target = m_targets.TimerDate;
            break;
        case TNormalSendFocus::InvestReplys:
            target = m_targets.InvestReplys;
            break;
        case TNormalSendFocus::None:
            break;
        }
        if (target)
            target->setFocus();
    }
    TFrmSendSms& m_frame;
    TMessageBoxes& m_boxes;
    // May be null until SetProgressPanel gives the frame a panel.
    TSendProgressPanel* m_progress;
    FocusTargets m_targets;
};

// The checks before sending ask through the message boxes; a fix taken shows
// in the tab at once, so the count and the timer follow it.
class PageChecks : public ISendCheckAsker {
public:
    // All four widget pointers belong to one tab and are used without checks, so none may be null.
    PageChecks(TMessageBoxes& boxes, QPlainTextEdit* note, QCheckBox* timer, QDateEdit* date,
               QTimeEdit* time)
        : m_boxes(boxes), m_note(note), m_timer(timer), m_date(date), m_time(time) {}
    // The kind of check is ignored: a confirmed question lets the send go on, and a refused one
    // puts the focus back in the message so it can be edited.
    bool Ask(TSendAsk, const QString& question) override {
        if (m_boxes.MsgConf(question))
            return true;
        m_note->setFocus();
        return false;
    }
    // The send does not go on; the message box gets the focus for editing.
    void Refuse(const QString& text) override {
        m_boxes.MsgWarn(text);
        m_note->setFocus();
    }
    void Fixed(const QString& text, const TSendOptions& options) override {
        // The editor is given "\n" breaks only: "a\r\nb" is shown as "a\nb".
        m_note->setPlainText(QString(text).replace(QLatin1String("\r\n"), QLatin1String("\n")));
        // setChecked does not emit clicked, so writing the timer here never runs the past-time
        // check of chkTimerSend*Click.
        m_timer->setChecked(options.Timer);
        // The date and time are moved only when the fix turns the timer on; turning it off leaves
        // the earlier values in the editors.
        if (options.Timer) {
            m_date->setDate(options.TimerAt.date());
            m_time->setTime(options.TimerAt.time());
        }
    }

private:
    TMessageBoxes& m_boxes;
    QPlainTextEdit* m_note;
    QCheckBox* m_timer;
    QDateEdit* m_date;
    QTimeEdit* m_time;
};

} // namespace

// Builds the hidden customer panel, then both tabs, whose builders fill the member pointers that
// later handlers use. The tab signals are connected last, so pcSendSmsChange only ever sees a
// fully built page.
TFrmSendSms::TFrmSendSms(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QWidget(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("SendSms"));

    pnlCustomers = new QWidget(this);
    pnlCustomers->setObjectName(QStringLiteral("pnlCustomers"));
    pnlCustomers->setFixedWidth(150);
    auto* title = new QLabel(QStringLiteral("客户资料"), pnlCustomers);
    title->setStyleSheet(QStringLiteral("font-weight: bold;"));
    lblCloseCustomers = new QLabel(QStringLiteral("<"), pnlCustomers);
    lblCloseCustomers->setObjectName(QStringLiteral("lblCloseCustomers"));
    lblCloseCustomers->setToolTip(QStringLiteral("关闭"));
    lblCloseCustomers->setCursor(Qt::PointingHandCursor);
    // A label has no click signal; eventFilter turns a mouse release on it into
    // lblCloseCustomersClick.
    lblCloseCustomers->installEventFilter(this);
    treeCustomerType = new QTreeWidget(pnlCustomers);
    treeCustomerType->setObjectName(QStringLiteral("treeCustomerType"));
    treeCustomerType->setToolTip(QStringLiteral("双击分组添加客户"));
    treeCustomerType->setHeaderHidden(true);
    // The tree is read-only: a double-click adds a group's customers instead of editing the item.
    treeCustomerType->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch();
    header->addWidget(lblCloseCustomers);
    auto* side = new QVBoxLayout(pnlCustomers);
    side->setContentsMargins(0, 0, 0, 0);
    side->addLayout(header);
    side->addWidget(treeCustomerType);
    // Starts hidden; btnAddCustomerNormalClick, or the customer source on the variable tab, shows
    // it.
    pnlCustomers->hide();

    pcSendSms = new QTabWidget(this);
    pcSendSms->setObjectName(QStringLiteral("pcSendSms"));
    // Both builders parent their tab to pcSendSms, so they must run after it is created.
    suiTabSheet1 = buildNormalTab();
    suiTabSheet1->setObjectName(QStringLiteral("suiTabSheet1"));
    suiTabSheet2 = buildVarTab();
    suiTabSheet2->setObjectName(QStringLiteral("suiTabSheet2"));
    pcSendSms->addTab(suiTabSheet1, QStringLiteral("普通短信"));
    pcSendSms->addTab(suiTabSheet2, QStringLiteral("变量短信"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pnlCustomers);
    // The tabs take all spare width; the panel keeps its fixed 150 px.
    row->addWidget(pcSendSms, 1);

    connect(pcSendSms, &QTabWidget::currentChanged, this, [this](int i) { pcSendSmsChange(i); });
    connect(treeCustomerType, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { treeCustomerTypeDblClick(item); });
}

// Shared by both tabs; the suffix keeps object names apart, e.g. lblSmsNoteCaptionNormal and
// lblSmsNoteCaptionVar.
QLabel* TFrmSendSms::buildCaption(QWidget* content, const QString& suffix) {
    // The caption is longer than the box is wide on a small screen: it wraps
    // on its first row instead of running under the next box.
    auto* caption = new QLabel(
        QStringLiteral(
            "发送内容（单条短信70字符/条计费，超过70字符长短信按67字符/条计费！内容格式："
            "【签名】+内容）"),
        content);
    caption->setObjectName(QStringLiteral("lblSmsNoteCaption") + suffix);
    caption->setWordWrap(true);
    return caption;
}

// Each field of c is set here, and the tab builders then use those widgets through their own
// members (cmbSmsProductNormal and the rest). So c must refer to the frame's members passed in the
// braced list, not to copies.
QGridLayout* TFrmSendSms::buildOptions(QWidget* content, const SendOptionControls& c,
                                       const QString& suffix) {
    // Appends the tab's suffix, so the same control gets a distinct name on each tab, e.g.
    // chkTimerSendNormal and chkTimerSendVar.
    auto name = [&suffix](QWidget* w, const char* base) {
        w->setObjectName(QString::fromLatin1(base) + suffix);
    };
    c.Product = new QComboBox(content);
    name(c.Product, "cmbSmsProduct");
    c.Product->setMinimumWidth(120);
    c.Remain = new QLabel(QStringLiteral("短信余量0条"), content);
    name(c.Remain, "lblProductRemain");
    c.Timer = new QCheckBox(QStringLiteral("定时发送"), content);
    name(c.Timer, "chkTimerSend");
    c.Date = new QDateEdit(content);
    name(c.Date, "dtTimerSend");
    c.Date->setCalendarPopup(true);
    c.Date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    c.Time = new QTimeEdit(content);
    name(c.Time, "tmTimerSend");
    c.Time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    c.Invest = new QCheckBox(QStringLiteral("调查短信"), content);
    name(c.Invest, "chkSmsInvest");
    c.Replys = new QLineEdit(content);
    name(c.Replys, "edtInvestReplys");
    c.Replys->setToolTip(QStringLiteral("按回车键加入"));
    // Disabled until the invest box is checked; chkSmsInvest*Click turns it on and off.
    c.Replys->setEnabled(false);
    c.Replys->setMaxLength(11);
    // Return or Enter here is caught by eventFilter.
    c.Replys->installEventFilter(this);
    // Only digits and the comma are let through, matching the separator hint beside the field.
    TDigitKeyFilter::Install(c.Replys, QStringLiteral(","));

    // The balance grows with the account; it wraps rather than widen the page.
    c.Remain->setWordWrap(true);

    // One column of captions, then each row on its own: the rows do not line
    // up their parts in columns, so the widest row alone sets the width.
    auto row = [](std::initializer_list<QWidget*> widgets) {
        // The closing stretch keeps the row's widgets at their natural width, pushed to the left.
        auto* r = new QHBoxLayout;
        for (QWidget* w : widgets)
            r->addWidget(w);
        r->addStretch(1);
        return r;
    };
    auto* options = new QGridLayout;
    options->addWidget(new QLabel(QStringLiteral("产品"), content), 0, 0);
    options->addLayout(row({c.Product, c.Remain}), 0, 1);
    options->addWidget(c.Timer, 1, 0);
    options->addLayout(row({c.Date, c.Time}), 1, 1);
    options->addWidget(c.Invest, 2, 0);
    options->addLayout(row({new QLabel(QStringLiteral("回复关键字"), content), c.Replys,
                            new QLabel(QStringLiteral("(用,间隔)"), content)}),
                       2, 1);
    // The rows' column takes all spare width, so the caption column stays as narrow as its widest
    // label.
    options->setColumnStretch(1, 1);
    return options;
}

// Lays out the message group beside the task group at a width ratio of 3 to 2, creates the number
// list with its context menu, and connects every control to its handler.
QWidget* TFrmSendSms::buildNormalTab() {
    auto* tab = new QWidget(pcSendSms);

    // The caption is longer than the box is wide on a small screen: it wraps
    // on its first row instead of running under the next box.
    auto* content = new QGroupBox(tab);
    // The "Normal" suffix names this tab's caption and option controls.
    QLabel* caption = buildCaption(content, QStringLiteral("Normal"));
    lblWordsNormal = new QLabel(QStringLiteral("当前短信共 0字 ，按0条计费"), content);
    lblWordsNormal->setObjectName(QStringLiteral("lblWordsNormal"));
    lblWordsNormal->setWordWrap(true);
    edtSmsNoteNormal = new QPlainTextEdit(content);
    edtSmsNoteNormal->setObjectName(QStringLiteral("edtSmsNoteNormal"));
    btnInsertShortSmsNoteNormal = makeButton("btnInsertShortSmsNoteNormal", "插入短语", content);
    btnClearSmsNoteNormal = makeButton("btnClearSmsNoteNormal", "清空", content);
    btnSendSmsNormal = makeButton("btnSendSmsNormal", "发送", content);

    auto* noteButtons = new QHBoxLayout;
    noteButtons->addWidget(lblWordsNormal, 1);
    noteButtons->addWidget(btnInsertShortSmsNoteNormal);
    noteButtons->addWidget(btnClearSmsNoteNormal);
    noteButtons->addWidget(btnSendSmsNormal);
    // Passes this tab's member pointers, so buildOptions creates the widgets straight into them.
    QGridLayout* options = buildOptions(content,
                                        {cmbSmsProductNormal, lblProductRemainNormal,
                                         chkTimerSendNormal, dtTimerSendNormal, tmTimerSendNormal,
                                         chkSmsInvestNormal, edtInvestReplysNormal},
                                        QStringLiteral("Normal"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(caption);
    contentLayout->addLayout(noteButtons);
    // The editor alone stretches, taking the group's spare height.
    contentLayout->addWidget(edtSmsNoteNormal, 1);
    contentLayout->addLayout(options);

    auto* task = new QGroupBox(QStringLiteral("发送任务"), tab);
    edtNumbersNormal = new TNumberListView(task);
    edtNumbersNormal->setObjectName(QStringLiteral("edtNumbersNormal"));
    edtNumbersNormal->setToolTip(QStringLiteral("单击某个号码，右键“删除当前号码”可删除"));
    lblCostCountNormal = new QLabel(QStringLiteral("共0个号码，使用短信量0条"), task);
    lblCostCountNormal->setObjectName(QStringLiteral("lblCostCountNormal"));
    edtMobileNumberNormal = new QLineEdit(task);
    edtMobileNumberNormal->setObjectName(QStringLiteral("edtMobileNumberNormal"));
    edtMobileNumberNormal->setToolTip(QStringLiteral("按回车键加入"));
    // Eleven characters at most, the length of one mobile number.
    edtMobileNumberNormal->setMaxLength(11);
    // Eleven digits whole, with the frame and a caret's room.
    edtMobileNumberNormal->setMinimumWidth(
        edtMobileNumberNormal->fontMetrics().horizontalAdvance(QStringLiteral("13800138000")) + 24);
    // Return or Enter adds the number through eventFilter; the digit filter keeps anything else
    // out of the field.
    edtMobileNumberNormal->installEventFilter(this);
    TDigitKeyFilter::Install(edtMobileNumberNormal);
    btnAddNumberNormal = makeButton("btnAddNumberNormal", "加入", task);
    btnAddCustomerNormal = makeButton("btnAddCustomerNormal", "添加客户", task);
    btnLoadFromFileNormal = makeButton("btnLoadFromFileNormal", "加载文件", task);
    btnLoadFromFileNormal->setEnabled(false); // until the number import is given
    btnExportNumberNormal = makeButton("btnExportNumberNormal", "导出号码", task);
    btnClearNumbersNormal = makeButton("btnClearNumbersNormal", "清空", task);

    // Parented to the list view, so the menu is deleted with it.
    popupMenuNumbersNormal = new QMenu(edtNumbersNormal);
    popupMenuNumbersNormal->setObjectName(QStringLiteral("popupMenuNumbersNormal"));
    auto action = [this](const char* name, const QString& text) {
        QAction* a = popupMenuNumbersNormal->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    mnuCopyNumbers = action("mnuCopyNumbers", QStringLiteral("复制"));
    mnuPasteNumbers = action("mnuPasteNumbers", QStringLiteral("粘贴"));
    popupMenuNumbersNormal->addSeparator();
    mnuDeleteCurrentNumber = action("mnuDeleteCurrentNumber", QStringLiteral("删除当前号码"));
    mnuClearNumbers = action("mnuClearNumbers", QStringLiteral("清空"));
    popupMenuNumbersNormal->addSeparator();
    mnuLoadFromFile = action("mnuLoadFromFile", QStringLiteral("加载文件"));
    mnuLoadFromFile->setEnabled(false);
    mnuExportNumbers = action("mnuExportNumbers", QStringLiteral("导出号码"));
    edtNumbersNormal->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu's actions are enabled or disabled first, so Copy and Paste match the selection and
    // the clipboard at the moment the menu opens. The point is in viewport coordinates, hence the
    // viewport mapping.
    connect(edtNumbersNormal, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popupMenuNumbersNormalPopup();
        popupMenuNumbersNormal->exec(edtNumbersNormal->viewport()->mapToGlobal(p));
    });

    // Two columns under the caption: with the group panel open beside the
    // tabs, the page must still fit the window's width.
    auto* inputs = new QGridLayout;
    // The caption spans both columns above the input and its button.
    inputs->addWidget(new QLabel(QStringLiteral("输入号码："), task), 0, 0, 1, 2);
    inputs->addWidget(edtMobileNumberNormal, 1, 0);
    inputs->addWidget(btnAddNumberNormal, 1, 1);
    inputs->addWidget(btnAddCustomerNormal, 2, 0);
    inputs->addWidget(btnLoadFromFileNormal, 2, 1);
    inputs->addWidget(btnExportNumberNormal, 3, 0);
    inputs->addWidget(btnClearNumbersNormal, 3, 1);
    // The counts grow with the list; the label wraps rather than widen the page.
    lblCostCountNormal->setWordWrap(true);
    auto* taskLayout = new QVBoxLayout(task);
    taskLayout->addWidget(edtNumbersNormal, 1);
    taskLayout->addWidget(lblCostCountNormal);
    taskLayout->addLayout(inputs);

    auto* layout = new QHBoxLayout(tab);
    layout->addWidget(content, 3);
    layout->addWidget(task, 2);

    // Both the text and the number list feed one recount, because the used-count label multiplies
    // the message's parts by the number of numbers.
    connect(edtSmsNoteNormal, &QPlainTextEdit::textChanged, this,
            [this] { edtSmsNoteNormalChange(); });
    connect(edtNumbersNormal, &TNumberListView::changed, this,
            [this] { edtSmsNoteNormalChange(); });
    // A paste started in the view goes through the same collection and duplicate check as the
    // menu's Paste.
    connect(edtNumbersNormal, &TNumberListView::pasteRequested, this,
            [this] { mnuPasteNumbersClick(); });
    // Also a choice made by the program (a login, a prepared greeting): the
    // label must never show another product's balance, or none.
    connect(cmbSmsProductNormal, &QComboBox::currentIndexChanged, this,
            [this] { cmbSmsProductNormalChange(); });
    // Connected to clicked, not toggled, so only the operator's click runs the past-time check;
    // setChecked from code (PrepareNormalSend, PageChecks::Fixed) does not.
    connect(chkTimerSendNormal, &QCheckBox::clicked, this, [this] { chkTimerSendNormalClick(); });
    connect(chkSmsInvestNormal, &QCheckBox::clicked, this, [this] { chkSmsInvestNormalClick(); });
    connect(btnClearSmsNoteNormal, &QPushButton::clicked, this,
            [this] { btnClearSmsNoteNormalClick(); });
    connect(btnSendSmsNormal, &QPushButton::clicked, this, [this] { btnSendSmsNormalClick(); });
    connect(btnInsertShortSmsNoteNormal, &QPushButton::clicked, this,
            [this] { btnInsertShortSmsNoteNormalClick(); });
    connect(btnAddNumberNormal, &QPushButton::clicked, this, [this] { btnAddNumberNormalClick(); });
    connect(btnAddCustomerNormal, &QPushButton::clicked, this,
            [this] { btnAddCustomerNormalClick(); });
    connect(btnExportNumberNormal, &QPushButton::clicked, this,
            [this] { btnExportNumberNormalClick(); });
    connect(btnClearNumbersNormal, &QPushButton::clicked, this,
            [this] { btnClearNumbersNormalClick(); });
    connect(mnuCopyNumbers, &QAction::triggered, this, [this] { mnuCopyNumbersClick(); });
    connect(mnuPasteNumbers, &QAction::triggered, this, [this] { mnuPasteNumbersClick(); });
    connect(mnuDeleteCurrentNumber, &QAction::triggered, this,
            [this] { mnuDeleteCurrentNumberClick(); });
    // The menu entries share the buttons' handlers, so both paths behave the same.
    connect(mnuClearNumbers, &QAction::triggered, this, [this] { btnClearNumbersNormalClick(); });
    connect(mnuExportNumbers, &QAction::triggered, this, [this] { btnExportNumberNormalClick(); });
    connect(btnLoadFromFileNormal, &QPushButton::clicked, this,
            [this] { btnLoadFromFileNormalClick(); });
    connect(mnuLoadFromFile, &QAction::triggered, this, [this] { btnLoadFromFileNormalClick(); });
    return tab;
}

// ---------------------------------------------------------------------------
// Page frame

void TFrmSendSms::pcSendSmsChange(int index) {
    // Index 0 is the plain tab, which never shows the customer panel.
    if (index == 0) {
        pnlCustomers->hide();
        return;
    }
    // On the variable tab the panel follows the source choice; if customers are chosen but no
    // variables are listed yet, the customer source is built first, which loads the tree and opens
    // the grid.
    const bool customers = optFromCustomerInfoVar->isChecked();
    if (customers && lstSmsVars->count() == 0)
        optFromCustomerInfoVarClick();
    pnlCustomers->setVisible(customers);
}

// A null panel is allowed; the send views then skip every progress call.
void TFrmSendSms::SetProgressPanel(TSendProgressPanel* panel) {
    m_progress = panel;
    if (m_progress)
        m_progress->CentreOver(pcSendSms);
}

// Shows the close label that optFromCustomerInfoVarClick hides, so the panel can be closed by hand
// only when it is opened from the plain tab; the tree is loaded on first use.
void TFrmSendSms::btnAddCustomerNormalClick() {
    lblCloseCustomers->show();
    pnlCustomers->show();
    if (treeCustomerType->topLevelItemCount() == 0)
        LoadCustomerTypes();
}

void TFrmSendSms::lblCloseCustomersClick() {
    pnlCustomers->hide();
}

// Rebuilds the tree from the database; callers treat a tree with top-level items as already
// loaded.
void TFrmSendSms::LoadCustomerTypes() {
    std::vector<TCustomerTypeNode> nodes;
    TCustomerType::LoadTypesToTree(m_dm, nodes);
    FillCustomerTypeTree(treeCustomerType, nodes);
}

// A double-click works only on the first two tabs, and on the variable tab only when the customer
// source is chosen.
void TFrmSendSms::treeCustomerTypeDblClick(QTreeWidgetItem* item) {
    if (!item)
        return;
    if (pcSendSms->currentIndex() == 1) {
        if (!optFromCustomerInfoVar->isChecked())
            return;
        {
            // The wait cursor is scoped so it ends before the grid reopens.
            TWaitCursor wait;
            AddSmsVarCustomers(m_dm, CustomerTypeIdOf(item));
        }
        openSmsVarQuery();
        return;
    }
    if (pcSendSms->currentIndex() != 0)
        return;
    QStringList lines = edtNumbersNormal->Lines();
    // The dictionary starts with the listed numbers and is passed with the list, so the lookup can
    // tell which numbers are already there.
    TMobileNoDict dict;
    dict.reserve(lines.size());
    for (const QString& l : lines)
        dict.insert(l);
    const qsizetype before = lines.size();
    m_dm.GetCustomerMobileNumbers(CustomerTypeIdOf(item), lines, dict);
    // The view is reset only when the count changed, so a group that adds nothing leaves the list
    // as it was.
    if (lines.size() != before)
        edtNumbersNormal->SetLines(std::move(lines));
}

// A release on the close label is consumed and closes the panel.
bool TFrmSendSms::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblCloseCustomers && event->type() == QEvent::MouseButtonRelease) {
        lblCloseCustomersClick();
        return true;
    }
    // Return or Enter in any of the three watched edits is consumed and runs
    // btnAddNumberNormalClick, so the edit never receives the key.
    if ((watched == edtMobileNumberNormal || watched == edtInvestReplysNormal ||
         watched == edtInvestReplysVar) &&
        event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            btnAddNumberNormalClick();
            return true;
        }
    }
    // Every other event goes to the base class unchanged.
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Message and options

void TFrmSendSms::edtSmsNoteNormalChange() {
    // CalSmsCostCount returns the billed parts and writes the character count into n. With a
    // message of 2 parts and 3 numbers, the labels read 2 parts and 6 used.
    int n = 0;
    const int p = m_dm.CalSmsCostCount(NormalSendMessage(edtSmsNoteNormal->toPlainText()), n);
    // A 64-bit count keeps p * m from overflowing on a large list.
    const qint64 m = edtNumbersNormal->LineCount();
    lblWordsNormal->setText(QStringLiteral("当前短信共%1字，按%2条计费").arg(n).arg(p));
    lblCostCountNormal->setText(QStringLiteral("共%1个号码，使用短信量%2条").arg(m).arg(p * m));
}

// Shows the remaining count for the selected index; with an empty combo the index -1 is passed as
// it is.
void TFrmSendSms::cmbSmsProductNormalChange() {
    lblProductRemainNormal->setText(
        QStringLiteral("短信余量%1条")
            .arg(TSmsInterface::GetSmsRemainCount(cmbSmsProductNormal->currentIndex())));
}

// Only checking the box runs the check; a date and time already in the past are moved forward by
// ResetTimers.
void TFrmSendSms::chkTimerSendNormalClick() {
    if (!chkTimerSendNormal->isChecked())
        return;
    const QDateTime chosen(dtTimerSendNormal->date(), tmTimerSendNormal->time());
    if (chosen < Clock::Now())
        ResetTimers();
}

// Moves both tabs' timers to ten minutes from now. Date and time are both taken from one value, so
// 23:55 on one day becomes 00:05 on the next.
void TFrmSendSms::ResetTimers() {
    const QDateTime at = Clock::Now().addSecs(600);
    dtTimerSendNormal->setDate(at.date());
    tmTimerSendNormal->setTime(at.time());
    dtTimerSendVar->setDate(at.date());
    tmTimerSendVar->setTime(at.time());
}

// Unchecking empties the replies, so a disabled box carries no text into the send input; the box
// is enabled only while checked.
void TFrmSendSms::chkSmsInvestNormalClick() {
    if (!chkSmsInvestNormal->isChecked())
        edtInvestReplysNormal->clear();
    edtInvestReplysNormal->setEnabled(chkSmsInvestNormal->isChecked());
}

void TFrmSendSms::btnClearSmsNoteNormalClick() {
    edtSmsNoteNormal->clear();
}

// The dialog is optional; a chosen phrase replaces the whole message, whereas the variable tab
// inserts it at the caret.
void TFrmSendSms::btnInsertShortSmsNoteNormalClick() {
    if (!m_phrases)
        return;
    m_phrases->SetShowSelected(true);
    if (m_boxes.RunModal(*m_phrases) == QDialog::Accepted)
        edtSmsNoteNormal->setPlainText(m_phrases->SelectedNote());
}

// ---------------------------------------------------------------------------
// Number list

void TFrmSendSms::SetNumbers(const QStringList& numbers) {
    // Replaces the whole list; no duplicate check is made here.
    edtNumbersNormal->SetLines(numbers);
}

// Puts the page into a known plain-send state: plain tab, panel hidden, the given note and
// product, and no timer or invest.
void TFrmSendSms::PrepareNormalSend(const QString& note, int productIndex) {
    pcSendSms->setCurrentIndex(0);
    pnlCustomers->hide();
    edtSmsNoteNormal->setPlainText(note);
    // An index beyond the products selects none (the model has no such row).
    cmbSmsProductNormal->setCurrentIndex(productIndex);
    chkTimerSendNormal->setChecked(false);
    chkSmsInvestNormal->setChecked(false);
    // setChecked does not emit clicked, so the handler is called by hand to clear and disable the
    // reply box.
    chkSmsInvestNormalClick();
}

// Returns -1 when the field cannot be loaded, 0 when the plain tab was prepared, and 1 when the
// variable tab was prepared.
int TFrmSendSms::PrepareAutoRemindSms(int fieldId) {
    const std::optional<TReminderField> field = reminders::LoadField(m_dm, fieldId);
    if (!field)
        return -1;
    const QDate today = Clock::Today();
    // The product comes from ProductOrFirst, given the field's index and the combo's size.
    const int product =
        reminders::ProductOrFirst(field->ProductIndex, cmbSmsProductNormal->count());
    if (!field->InsertAppellation) {
        PrepareNormalSend(field->SmsNote, product);
        TWaitCursor wait;
        // A failed lookup gives an empty list, so the page is left ready with no numbers.
        SetNumbers(reminders::TodayNumbers(m_dm, field->Column, today).value_or(QStringList()));
        return 0;
    }
    pcSendSms->setCurrentIndex(1);
    // setChecked does not emit clicked, so the source handler is run by hand; it builds the
    // customer table and its variable list before the note is set.
    optFromCustomerInfoVar->setChecked(true);
    optFromCustomerInfoVarClick();
    cmbSmsProductVar->setCurrentIndex(product);
    chkTimerSendVar->setChecked(false);
    chkSmsInvestVar->setChecked(false);
    chkSmsInvestVarClick();
    edtSmsNoteVar->setPlainText(field->SmsNote);
    {
        TWaitCursor wait;
        // The grid is closed while the recipients are written into the table, then reopened after
        // the wait cursor ends.
        closeSmsVarQuery();
        reminders::FillTodayRecipients(m_dm, field->Column, today);
    }
    openSmsVarQuery();
    return 1;
}

void TFrmSendSms::ResendSms(int id) {
    const std::optional<TResendRecord> record = LoadResendRecord(m_dm, id);
    // Missing records, and records whose SendType is "2", are left alone.
    if (!record || record->SendType == QLatin1String("2"))
        return;
    PrepareNormalSend(record->SmsNote);
    const TRecordNumbers& numbers = record->Numbers;
    const TResendOffer offer = ResendOffer(numbers);
    // The question is asked only when the offer has one. A yes loads only the numbers never sent;
    // a no, or no question, loads all of them.
    const bool onlyUnsent = !offer.Question.isEmpty() && m_boxes.MsgConf(offer.Question);
    SetNumbers(onlyUnsent ? numbers.NeverSent : numbers.All);
    if (!offer.Notice.isEmpty())
        m_boxes.MsgInfo(offer.Notice);
}

// Empty input does nothing. An invalid number warns and selects the text for retyping. A duplicate
// is dropped silently, though the field is still cleared.
void TFrmSendSms::btnAddNumberNormalClick() {
    const QString number = edtMobileNumberNormal->text();
    if (number.isEmpty())
        return;
    if (!TDataModule1::IsMobileNo(number)) {
        m_boxes.MsgWarn(QStringLiteral("无效手机号码！"));
        edtMobileNumberNormal->setFocus();
        edtMobileNumberNormal->selectAll();
        return;
    }
    if (!edtNumbersNormal->Lines().contains(number)) {
        QStringList lines = edtNumbersNormal->Lines();
        lines << number;
        edtNumbersNormal->SetLines(std::move(lines));
    }
    edtMobileNumberNormal->clear();
}

void TFrmSendSms::PasteNumbers(const QString& text) {
    if (text.isEmpty())
        return;
    TWaitCursor wait;
    QStringList lines = edtNumbersNormal->Lines();
    TMobileNoDict dict;
    // The reservation guesses one number per 12 pasted characters (11 digits and a break), so
    // 1,200 characters reserve room for about 100 more.
    dict.reserve(lines.size() + text.size() / 12);
    for (const QString& l : lines)
        dict.insert(l);
    const qsizetype before = lines.size();
    // Built once. "\r\n" is tried before "\r", so "a\r\nb" splits into "a" and "b", not "a", ""
    // and "b".
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    const QList<QStringView> pasted = QStringView(text).split(breaks);
    qsizetype at = 0;
    // The callback hands CollectNumbers one pasted line per call and returns false once all are
    // used.
    CollectNumbers(
        [&](QString& line) {
            if (at >= pasted.size())
                return false;
            line = pasted[at++].toString();
            return true;
        },
        lines, dict);
    if (lines.size() != before)
        edtNumbersNormal->SetLines(std::move(lines));
}

// An empty importer disables both the button and the menu entry.
void TFrmSendSms::SetImporter(Importer importer) {
    m_importer = std::move(importer);
    btnLoadFromFileNormal->setEnabled(bool(m_importer));
    mnuLoadFromFile->setEnabled(bool(m_importer));
}

// The importer gets the current list and returns the whole new list, or nothing when it is
// cancelled or fails; a returned list replaces the old one.
void TFrmSendSms::btnLoadFromFileNormalClick() {
    if (!m_importer)
        return;
    const std::optional<QStringList> lines = m_importer(edtNumbersNormal->Lines());
    if (!lines)
        return;
    TWaitCursor wait;
    edtNumbersNormal->SetLines(*lines);
}

void TFrmSendSms::mnuPasteNumbersClick() {
    PasteNumbers(QApplication::clipboard()->text());
}

void TFrmSendSms::mnuCopyNumbersClick() {
    // Copies the selection only; with no selection the clipboard is left unchanged.
    if (edtNumbersNormal->HasSelection())
        QApplication::clipboard()->setText(edtNumbersNormal->SelectedText());
}

void TFrmSendSms::mnuDeleteCurrentNumberClick() {
    edtNumbersNormal->DeleteLine(edtNumbersNormal->CurrentLine());
}

void TFrmSendSms::btnClearNumbersNormalClick() {
    edtNumbersNormal->Clear();
}

// Runs just before the menu opens, so each action's state is current.
void TFrmSendSms::popupMenuNumbersNormalPopup() {
    mnuCopyNumbers->setEnabled(edtNumbersNormal->HasSelection());
    mnuPasteNumbers->setEnabled(!QApplication::clipboard()->text().isEmpty());
}

// An empty list opens no dialog. The suggested file name is today's date followed by a fixed
// suffix.
void TFrmSendSms::btnExportNumberNormalClick() {
    if (edtNumbersNormal->LineCount() == 0)
        return;
    const QString file = m_boxes.Prompter().SaveFileName(
        QStringLiteral("保存手机号码到文件..."), QStringLiteral("文本文件(*.txt)"),
        Clock::Today().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("待发手机号码.txt"),
        QStringLiteral("txt"));
    if (file.isEmpty())
        return;
    // Each number is ended by "\r\n" in UTF-8, so ["a","b"] is written as "a\r\nb\r\n".
    const QByteArray text =
        edtNumbersNormal->Lines().join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    QString error;
    if (!safefile::WriteFile(file, text, &error))
        m_boxes.MsgErr(QStringLiteral("导出号码失败>>") + error);
}

// ---------------------------------------------------------------------------

void TFrmSendSms::InitUserDatas() {
    if (treeCustomerType->topLevelItemCount() > 0)
        LoadCustomerTypes();
    edtSmsNoteNormal->clear();
    edtNumbersNormal->Clear();
    edtSmsNoteVar->clear();
    QStringList names;
    TSmsInterface::LoadProducts(names);
    for (QComboBox* box : {cmbSmsProductNormal, cmbSmsProductVar}) {
        box->clear();
        box->addItems(names);
        // Selecting index 0 emits currentIndexChanged, which refreshes each tab's remaining count.
        if (!names.isEmpty())
            box->setCurrentIndex(0);
    }
    // Nothing of the previous account may be shown or sent: both recipient
    // tables and the file name go before the tab is rebuilt.
    closeSmsVarQuery();
    ClearSmsVarRows(m_dm, VarSms::CustomerTable, nullptr);
    ClearSmsVarRows(m_dm, VarSms::ExcelTable, nullptr);
    {
        // The blocker keeps this clear from reaching edtExcelFileVarChange.
        const QSignalBlocker quiet(edtExcelFileVar);
        edtExcelFileVar->clear();
    }
    // The variable tab is rebuilt for whichever source is chosen.
    if (optFromCustomerInfoVar->isChecked()) {
        optFromCustomerInfoVarClick();
    } else {
        setVars({});
        UniQuerySmsVarAfterOpen();
    }
}

// Takes a snapshot of the tab's controls; the checks and the view live on the stack for the length
// of RunNormalSend only, so input.Checks must not be kept after the call.
void TFrmSendSms::btnSendSmsNormalClick() {
    TNormalSendInput input;
    input.Numbers = edtNumbersNormal->Lines();
    input.Message = edtSmsNoteNormal->toPlainText();
    input.ProductIndex = cmbSmsProductNormal->currentIndex();
    input.Timer = chkTimerSendNormal->isChecked();
    input.TimerAt = QDateTime(dtTimerSendNormal->date(), tmTimerSendNormal->time());
    input.Invest = chkSmsInvestNormal->isChecked();
    input.InvestReplys = edtInvestReplysNormal->text();
    PageChecks checks(m_boxes, edtSmsNoteNormal, chkTimerSendNormal, dtTimerSendNormal,
                      tmTimerSendNormal);
    input.Checks = &checks;
    // The braced targets follow the FocusTargets order: numbers, message, product, timer date and
    // replies.
    SendView view(*this, m_boxes, m_progress,
                  {edtNumbersNormal, edtSmsNoteNormal, cmbSmsProductNormal, dtTimerSendNormal,
                   edtInvestReplysNormal});
    const TNormalSendResult result = RunNormalSend(m_dm, input, view);
    // After a successful send the list is cleared before OnSendDone reports the plain tab as 0.
    if (result.Sent)
        edtNumbersNormal->Clear();
    if (result.Sent && OnSendDone)
        OnSendDone(0, result);
}

// ---------------------------------------------------------------------------
// "变量短信"

QWidget* TFrmSendSms::buildVarTab() {
    auto* tab = new QWidget(pcSendSms);

    auto* content = new QGroupBox(tab);
    QLabel* caption = buildCaption(content, QStringLiteral("Var"));
    edtSmsNoteVar = new QPlainTextEdit(content);
    edtSmsNoteVar->setObjectName(QStringLiteral("edtSmsNoteVar"));
    btnClearSmsNoteVar = makeButton("btnClearSmsNoteVar", "清空", content);
    btnInsertShortSmsNoteVar = makeButton("btnInsertShortSmsNoteVar", "插入短语", content);
    btnSmsPreview = makeButton("btnSmsPreview", "短信预览", content);
    btnSendSmsVar = makeButton("btnSendSmsVar", "发送", content);

    auto* noteButtons = new QHBoxLayout;
    noteButtons->addStretch(1);
    noteButtons->addWidget(btnClearSmsNoteVar);
    noteButtons->addWidget(btnInsertShortSmsNoteVar);
    noteButtons->addWidget(btnSmsPreview);
    noteButtons->addWidget(btnSendSmsVar);
    QGridLayout* options =
        buildOptions(content,
                     {cmbSmsProductVar, lblProductRemainVar, chkTimerSendVar, dtTimerSendVar,
                      tmTimerSendVar, chkSmsInvestVar, edtInvestReplysVar},
                     QStringLiteral("Var"));
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(caption);
    contentLayout->addLayout(noteButtons);
    contentLayout->addWidget(edtSmsNoteVar, 1);
    contentLayout->addLayout(options);

    auto* task = new QGroupBox(QStringLiteral("发送任务"), tab);
    optFromCustomerInfoVar = new QRadioButton(QStringLiteral("来自客户资料"), task);
    optFromCustomerInfoVar->setObjectName(QStringLiteral("optFromCustomerInfoVar"));
    optFromExcelFileVar = new QRadioButton(QStringLiteral("来自Excel文件"), task);
    optFromExcelFileVar->setObjectName(QStringLiteral("optFromExcelFileVar"));
    // The Excel source is the default, so InitUserDatas and pcSendSmsChange start on that path
    // until customers are chosen.
    optFromExcelFileVar->setChecked(true);
    edtExcelFileVar = new QLineEdit(task);
    edtExcelFileVar->setObjectName(QStringLiteral("edtExcelFileVar"));
    // Read-only: the name changes only through the select button or from code, and every change
    // reloads the file through textChanged.
    edtExcelFileVar->setReadOnly(true);
    btnSelectExcelFileVar = makeButton("btnSelectExcelFileVar", "...", task);
    btnSelectExcelFileVar->setToolTip(QStringLiteral("选择文件"));
    btnReloadExcelFileVar = makeButton("btnReloadExcelFileVar", "重新载入", task);
    auto* note = new QLabel(
        QStringLiteral("(导入的excel文件格式第一列必须为手机号码，其他列为变量值。)"), task);
    note->setObjectName(QStringLiteral("lblExcelNoteVar"));
    note->setWordWrap(true);
    lstSmsVars = new QListWidget(task);
    lstSmsVars->setObjectName(QStringLiteral("lstSmsVars"));
    lstSmsVars->setToolTip(QStringLiteral("双击插入变量到短信内容当前位置"));
    lstSmsVars->setMaximumWidth(110);
    popupMenuSmsVars = new QMenu(lstSmsVars);
    popupMenuSmsVars->setObjectName(QStringLiteral("popupMenuSmsVars"));
    mnuInsertSmsVar = popupMenuSmsVars->addAction(QStringLiteral("插入到短信内容"));
    mnuInsertSmsVar->setObjectName(QStringLiteral("mnuInsertSmsVar"));
    lstSmsVars->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstSmsVars, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popupMenuSmsVars->exec(lstSmsVars->viewport()->mapToGlobal(p));
    });
    DBGridEhVar = new QTableView(task);
    DBGridEhVar->setObjectName(QStringLiteral("DBGridEhVar"));
    // The grid's model reads through the data module and is parented to the frame.
    UniQuerySmsVar = new TSmsVarTableModel(m_dm, this);
    UniQuerySmsVar->setObjectName(QStringLiteral("UniQuerySmsVar"));
    DBGridEhVar->setModel(UniQuerySmsVar);
    DBGridEhVar->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Whole rows are selected, which btnDeleteNumbersVarClick relies on through selectedRows.
    DBGridEhVar->setSelectionBehavior(QAbstractItemView::SelectRows);
    DBGridEhVar->setSelectionMode(QAbstractItemView::ExtendedSelection);
    popupMenuNumbersVar = new QMenu(DBGridEhVar);
    popupMenuNumbersVar->setObjectName(QStringLiteral("popupMenuNumbersVar"));
    mnuClearNumbersVar = popupMenuNumbersVar->addAction(QStringLiteral("清除所有号码"));
    mnuClearNumbersVar->setObjectName(QStringLiteral("mnuClearNumbersVar"));
    mnuDeleteNumbersVar = popupMenuNumbersVar->addAction(QStringLiteral("删除选中号码"));
    mnuDeleteNumbersVar->setObjectName(QStringLiteral("mnuDeleteNumbersVar"));
    DBGridEhVar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(DBGridEhVar, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popupMenuNumbersVar->exec(DBGridEhVar->viewport()->mapToGlobal(p));
    });
    lblNumberCountVar = new QLabel(QStringLiteral("共0个号码"), task);
    lblNumberCountVar->setObjectName(QStringLiteral("lblNumberCountVar"));
    btnClearNumbersVar = makeButton("btnClearNumbersVar", "清空", task);
    btnDeleteNumbersVar = makeButton("btnDeleteNumbersVar", "删除", task);

    auto* sources = new QHBoxLayout;
    sources->addWidget(optFromCustomerInfoVar);
    sources->addWidget(optFromExcelFileVar);
    sources->addStretch(1);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(edtExcelFileVar, 1);
    fileRow->addWidget(btnSelectExcelFileVar);
    fileRow->addWidget(btnReloadExcelFileVar);
    auto* lists = new QHBoxLayout;
    lists->addWidget(lstSmsVars);
    lists->addWidget(DBGridEhVar, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(lblNumberCountVar, 1);
    bottom->addWidget(btnClearNumbersVar);
    bottom->addWidget(btnDeleteNumbersVar);
    auto* taskLayout = new QVBoxLayout(task);
    taskLayout->addLayout(sources);
    taskLayout->addLayout(fileRow);
    taskLayout->addWidget(note);
    taskLayout->addLayout(lists, 1);
    taskLayout->addLayout(bottom);

    auto* layout = new QHBoxLayout(tab);
    layout->addWidget(content, 1);
    layout->addWidget(task, 1);

    connect(cmbSmsProductVar, &QComboBox::currentIndexChanged, this,
            [this] { cmbSmsProductVarChange(); });
    connect(chkTimerSendVar, &QCheckBox::clicked, this, [this] { chkTimerSendVarClick(); });
    connect(chkSmsInvestVar, &QCheckBox::clicked, this, [this] { chkSmsInvestVarClick(); });
    connect(btnClearSmsNoteVar, &QPushButton::clicked, this, [this] { btnClearSmsNoteVarClick(); });
    connect(btnInsertShortSmsNoteVar, &QPushButton::clicked, this,
            [this] { btnInsertShortSmsNoteVarClick(); });
    connect(btnSmsPreview, &QPushButton::clicked, this, [this] { btnSmsPreviewClick(); });
    connect(btnSendSmsVar, &QPushButton::clicked, this, [this] { btnSendSmsVarClick(); });
    // Both radio buttons run one handler, which reads only the customer button's state.
    connect(optFromCustomerInfoVar, &QRadioButton::clicked, this,
            [this] { optFromCustomerInfoVarClick(); });
    connect(optFromExcelFileVar, &QRadioButton::clicked, this,
            [this] { optFromCustomerInfoVarClick(); });
    connect(btnSelectExcelFileVar, &QPushButton::clicked, this,
            [this] { btnSelectExcelFileVarClick(); });
    // Any change to the name, including one made by the select button, loads the file at once.
    connect(edtExcelFileVar, &QLineEdit::textChanged, this, [this] { edtExcelFileVarChange(); });
    connect(btnReloadExcelFileVar, &QPushButton::clicked, this,
            [this] { btnReloadExcelFileVarClick(); });
    connect(lstSmsVars, &QListWidget::itemDoubleClicked, this, [this] { lstSmsVarsDblClick(); });
    connect(mnuInsertSmsVar, &QAction::triggered, this, [this] { lstSmsVarsDblClick(); });
    connect(btnClearNumbersVar, &QPushButton::clicked, this, [this] { btnClearNumbersVarClick(); });
    connect(mnuClearNumbersVar, &QAction::triggered, this, [this] { btnClearNumbersVarClick(); });
    connect(btnDeleteNumbersVar, &QPushButton::clicked, this,
            [this] { btnDeleteNumbersVarClick(); });
    connect(mnuDeleteNumbersVar, &QAction::triggered, this, [this] { btnDeleteNumbersVarClick(); });
    return tab;
}

// Refreshes the remaining counts on both tabs.
void TFrmSendSms::ShowProductRemains() {
    cmbSmsProductNormalChange();
    cmbSmsProductVarChange();
}

void TFrmSendSms::cmbSmsProductVarChange() {
    lblProductRemainVar->setText(
        QStringLiteral("短信余量%1条")
            .arg(TSmsInterface::GetSmsRemainCount(cmbSmsProductVar->currentIndex())));
}

// Same past-time rule as the plain tab, but only this tab's timer is moved ten minutes ahead.
void TFrmSendSms::chkTimerSendVarClick() {
    if (!chkTimerSendVar->isChecked())
        return;
    if (QDateTime(dtTimerSendVar->date(), tmTimerSendVar->time()) < Clock::Now()) {
        const QDateTime at = Clock::Now().addSecs(600);
        dtTimerSendVar->setDate(at.date());
        tmTimerSendVar->setTime(at.time());
    }
}

void TFrmSendSms::chkSmsInvestVarClick() {
    if (!chkSmsInvestVar->isChecked())
        edtInvestReplysVar->clear();
    edtInvestReplysVar->setEnabled(chkSmsInvestVar->isChecked());
}

void TFrmSendSms::btnClearSmsNoteVarClick() {
    edtSmsNoteVar->clear();
}

// The phrase is inserted at the caret, so placeholders already typed are kept.
void TFrmSendSms::btnInsertShortSmsNoteVarClick() {
    if (!m_phrases)
        return;
    m_phrases->SetShowSelected(true);
    if (m_boxes.RunModal(*m_phrases) == QDialog::Accepted)
        InsertAtMemoCaret(edtSmsNoteVar, m_phrases->SelectedNote());
}

// A variable named X is inserted as "{X}" at the caret.
void TFrmSendSms::lstSmsVarsDblClick() {
    const QListWidgetItem* item = lstSmsVars->currentItem();
    if (!item)
        return;
    InsertAtMemoCaret(edtSmsNoteVar, QLatin1Char('{') + item->text() + QLatin1Char('}'));
}

// The table follows the source choice, so every grid, count and send call works on the table of
// the chosen source.
QString TFrmSendSms::SmsVarTable() const {
    return optFromCustomerInfoVar->isChecked() ? VarSms::CustomerTable : VarSms::ExcelTable;
}

void TFrmSendSms::setVars(const QStringList& names) {
    lstSmsVars->clear();
    lstSmsVars->addItems(names);
}

QStringList TFrmSendSms::vars() const {
    QStringList out;
    for (int i = 0; i < lstSmsVars->count(); ++i)
        out << lstSmsVars->item(i)->text();
    return out;
}

// Opens the grid on the current source's table and variable list, sets every column to 100 px, and
// refreshes the count label.
void TFrmSendSms::openSmsVarQuery() {
    UniQuerySmsVar->Open(SmsVarTable(), vars());
    for (int c = 0; c < UniQuerySmsVar->columnCount(); ++c)
        DBGridEhVar->setColumnWidth(c, 100);
    UniQuerySmsVarAfterOpen();
}

void TFrmSendSms::closeSmsVarQuery() {
    UniQuerySmsVar->Close();
}

void TFrmSendSms::UniQuerySmsVarAfterOpen() {
    // The count is read from the table itself, not from the model's rows.
    lblNumberCountVar->setText(QStringLiteral("共%1个号码").arg(SmsVarCount(m_dm, SmsVarTable())));
}

// The grid is closed first, because either branch rebuilds or empties its source. For customers,
// the tree is loaded, the fixed customer variables are listed, the temporary table is created with
// them, and the grid is opened. For Excel, the list and count are reset and the named file is
// loaded again; an empty name stops there.
void TFrmSendSms::optFromCustomerInfoVarClick() {
    const bool customers = optFromCustomerInfoVar->isChecked();
    closeSmsVarQuery();
    if (customers) {
        lblCloseCustomers->hide();
        if (treeCustomerType->topLevelItemCount() == 0)
            LoadCustomerTypes();
        setVars(VarSms::CustomerVars());
        m_dm.CreateSmsVarTempTable(VarSms::CustomerTable, vars());
        openSmsVarQuery();
    } else {
        setVars({});
        UniQuerySmsVarAfterOpen();
        edtExcelFileVarChange();
    }
    // The panel shows only for the customer source while the variable tab is current.
    pnlCustomers->setVisible(customers && pcSendSms->currentIndex() == 1);
    edtExcelFileVar->setEnabled(!customers);
    btnSelectExcelFileVar->setEnabled(!customers);
    btnReloadExcelFileVar->setEnabled(!customers);
}

void TFrmSendSms::btnSelectExcelFileVarClick() {
    const QString file = m_boxes.Prompter().OpenFileName(
        QStringLiteral("选择导入的文件..."), QStringLiteral("Excel文件(*.xls *.xlsx)"), QString());
    // A cancelled dialog returns an empty name and leaves the box unchanged.
    if (!file.isEmpty())
        edtExcelFileVar->setText(file);
}

void TFrmSendSms::btnReloadExcelFileVarClick() {
    edtExcelFileVarChange();
}

void TFrmSendSms::edtExcelFileVarChange() {
    const QString file = edtExcelFileVar->text();
    if (file.isEmpty())
        return;
    // The grid is closed and the list emptied before loading, so nothing shows a half-loaded
    // table.
    TVarExcelLoad load;
    QStringList names;
    QString error;
    {
        TWaitCursor wait;
        closeSmsVarQuery();
        setVars({});
        load = LoadSmsVarExcel(m_dm, file, names, &error);
    }
    // On success the file's column names become the variables and the grid is reopened on the
    // loaded rows.
    if (load == TVarExcelLoad::Loaded) {
        setVars(names);
        openSmsVarQuery();
        return;
    }
    // What the grid does not show must not be sent either.
    ClearSmsVarRows(m_dm, VarSms::ExcelTable, nullptr);
    UniQuerySmsVarAfterOpen();
    // A file that fails the mobile-number check gets a warning; every other failure gets an error
    // box.
    if (load == TVarExcelLoad::NotMobile)
        m_boxes.MsgWarn(VarExcelLoadText(load, error));
    else
        m_boxes.MsgErr(VarExcelLoadText(load, error));
    // Clearing the name re-enters this method through textChanged, which returns at once on the
    // empty name.
    edtExcelFileVar->clear();
}

// Empties the current source's table without asking and reopens the grid.
void TFrmSendSms::ClearSmsVarTable() {
    ClearSmsVarRows(m_dm, SmsVarTable(), nullptr);
    openSmsVarQuery();
}

void TFrmSendSms::btnClearNumbersVarClick() {
    if (UniQuerySmsVar->rowCount() == 0 ||
        !m_boxes.MsgConf(QStringLiteral("确认要删除所有手机号码吗？")))
        return;
    QString error;
    // The grid is reopened whether or not the clear worked, so it shows what is left.
    if (!ClearSmsVarRows(m_dm, SmsVarTable(), &error))
        m_boxes.MsgErr(QStringLiteral("清除失败>>") + error);
    openSmsVarQuery();
}

void TFrmSendSms::btnDeleteNumbersVarClick() {
    if (UniQuerySmsVar->rowCount() == 0)
        return;
    const QModelIndexList rows = DBGridEhVar->selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        m_boxes.MsgInfo(QStringLiteral("请选择要删除的行！"));
        return;
    }
    if (!m_boxes.MsgConf(QStringLiteral("确认要删除选中的手机号码吗？")))
        return;
    std::vector<qint64> ids;
    ids.reserve(rows.size());
    // The row ids are collected before deleting, because row numbers shift once rows go.
    for (const QModelIndex& r : rows)
        ids.push_back(UniQuerySmsVar->RowIdAt(r.row()));
    QString error;
    // Repaints are held off until the grid is reopened, so no stale rows are drawn in between.
    DBGridEhVar->setUpdatesEnabled(false);
    const bool deleted = DeleteSmsVarRows(m_dm, SmsVarTable(), ids, &error);
    openSmsVarQuery();
    DBGridEhVar->setUpdatesEnabled(true);
    if (!deleted)
        m_boxes.MsgErr(QStringLiteral("删除失败>>") + error);
}

void TFrmSendSms::btnSmsPreviewClick() {
    if (UniQuerySmsVar->rowCount() == 0) {
        m_boxes.MsgWarn(QStringLiteral("请设置接收短信的手机号码！"));
        return;
    }
    // Blank-only text counts as empty. The preview gets the note in the form VarSendNote makes of
    // it, along with the table and variables the send would use.
    const QString note = TrimBlanks(edtSmsNoteVar->toPlainText()).toString();
    if (note.isEmpty()) {
        m_boxes.MsgWarn(QStringLiteral("请输入短信内容！"));
        edtSmsNoteVar->setFocus();
        return;
    }
    if (!m_preview)
        return;
    m_preview->SmsNote = VarSendNote(note);
    m_preview->TableName = SmsVarTable();
    m_preview->ListFields = vars();
    m_boxes.RunModal(*m_preview);
}

void TFrmSendSms::btnSendSmsVarClick() {
    TVarSendInput input;
    input.Message = edtSmsNoteVar->toPlainText();
    input.Table = SmsVarTable();
    input.Vars = vars();
    input.ProductIndex = cmbSmsProductVar->currentIndex();
    input.Timer = chkTimerSendVar->isChecked();
    input.TimerAt = QDateTime(dtTimerSendVar->date(), tmTimerSendVar->time());
    input.Invest = chkSmsInvestVar->isChecked();
    input.InvestReplys = edtInvestReplysVar->text();
    PageChecks checks(m_boxes, edtSmsNoteVar, chkTimerSendVar, dtTimerSendVar, tmTimerSendVar);
    input.Checks = &checks;
    // The grid is the numbers target, since this tab has no number list.
    SendView view(
        *this, m_boxes, m_progress,
        {DBGridEhVar, edtSmsNoteVar, cmbSmsProductVar, dtTimerSendVar, edtInvestReplysVar});
    const TNormalSendResult result = RunVarSend(m_dm, input, view);
    if (!result.Sent)
        return;
    // OnSendDone reports the variable tab as 1, before the recipients are cleared.
    if (OnSendDone)
        OnSendDone(1, result);
    if (optFromExcelFileVar->isChecked()) {
        // The blocker stops textChanged from reloading the file while its name is cleared.
        const QSignalBlocker quiet(edtExcelFileVar);
        edtExcelFileVar->clear();
    }
    // Empties the sent source's table and reopens the grid, so the same rows cannot be sent twice.
    ClearSmsVarTable();
}
