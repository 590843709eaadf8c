#include "uFrameSendSms.h"

#include "core/Common.h"
#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/ui/uMessageBoxes.h"
#include "customers/uCustomerType.h"
#include "customers/ui/uCustomerTypeTree.h"
#include "gateway/uSmsInterface.h"
#include "sending/uMobileNoFilter.h"
#include "sending/uNormalSend.h"
#include "tools/ui/uDialogSmsNotes.h"
#include "sending/uResend.h"
#include "widgets/WaitCursor.h"
#include "widgets/DigitKeyFilter.h"
#include "widgets/NumberListView.h"
#include "widgets/SendProgressPanel.h"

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
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QPushButton* makeButton(const char* name, const QString& text, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// The screen side of the normal send: messages, focus and the progress panel.
class SendView : public INormalSendView {
public:
    SendView(TFrmSendSms& frame, TMessageBoxes& boxes, TSendProgressPanel* progress)
        : m_frame(frame), m_boxes(boxes), m_progress(progress) {}
    void Warn(const QString& text, TNormalSendFocus focus) override {
        m_boxes.MsgWarn(text);
        setFocus(focus);
    }
    void Info(const QString& text, TNormalSendFocus focus) override {
        m_boxes.MsgInfo(text);
        setFocus(focus);
    }
    void Err(const QString& text) override { m_boxes.MsgErr(text); }
    void ShowProgress(bool visible) override {
        if (m_progress)
            m_progress->ShowProgress(visible);
    }
    void BatchStarting(int batch, int batches) override {
        if (m_progress)
            m_progress->ShowBatch(batch, batches);
    }
    bool StopRequested() override { return m_progress && m_progress->StopRequested(); }
    void Refreshed() override {
        if (m_frame.OnStatusChanged)
            m_frame.OnStatusChanged();
    }

private:
    void setFocus(TNormalSendFocus focus) {
        QWidget* target = nullptr;
        switch (focus) {
        case TNormalSendFocus::Numbers:
            target = m_frame.edtNumbersNormal;
            break;
        case TNormalSendFocus::Message:
            target = m_frame.edtSmsNoteNormal;
            break;
        case TNormalSendFocus::Product:
            target = m_frame.cmbSmsProductNormal;
            break;
        case TNormalSendFocus::TimerDate:
            target = m_frame.dtTimerSendNormal;
            break;
        case TNormalSendFocus::InvestReplys:
            target = m_frame.edtInvestReplysNormal;
            break;
        case TNormalSendFocus::None:
            break;
        }
        if (target)
            target->setFocus();
    }
    TFrmSendSms& m_frame;
    TMessageBoxes& m_boxes;
    TSendProgressPanel* m_progress;
};

} // namespace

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
    lblCloseCustomers->installEventFilter(this);
    treeCustomerType = new QTreeWidget(pnlCustomers);
    treeCustomerType->setObjectName(QStringLiteral("treeCustomerType"));
    treeCustomerType->setToolTip(QStringLiteral("双击分组添加客户"));
    treeCustomerType->setHeaderHidden(true);
    treeCustomerType->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* header = new QHBoxLayout;
    header->addWidget(title);
    header->addStretch();
    header->addWidget(lblCloseCustomers);
    auto* side = new QVBoxLayout(pnlCustomers);
    side->setContentsMargins(0, 0, 0, 0);
    side->addLayout(header);
    side->addWidget(treeCustomerType);
    pnlCustomers->hide();

    pcSendSms = new QTabWidget(this);
    pcSendSms->setObjectName(QStringLiteral("pcSendSms"));
    suiTabSheet1 = buildNormalTab();
    suiTabSheet1->setObjectName(QStringLiteral("suiTabSheet1"));
    suiTabSheet2 = new QWidget(pcSendSms);
    suiTabSheet2->setObjectName(QStringLiteral("suiTabSheet2"));
    pcSendSms->addTab(suiTabSheet1, QStringLiteral("普通短信"));
    pcSendSms->addTab(suiTabSheet2, QStringLiteral("变量短信"));

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(pnlCustomers);
    row->addWidget(pcSendSms, 1);

    connect(pcSendSms, &QTabWidget::currentChanged, this, [this](int i) { pcSendSmsChange(i); });
    connect(treeCustomerType, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { treeCustomerTypeDblClick(item); });
}

QWidget* TFrmSendSms::buildNormalTab() {
    auto* tab = new QWidget(pcSendSms);

    // The caption is longer than the box is wide on a small screen: it wraps
    // on its first row instead of running under the next box.
    auto* content = new QGroupBox(tab);
    auto* caption = new QLabel(
        QStringLiteral(
            "发送内容（单条短信70字符/条计费，超过70字符长短信按67字符/条计费！内容格式："
            "【签名】+内容）"),
        content);
    caption->setObjectName(QStringLiteral("lblSmsNoteCaptionNormal"));
    caption->setWordWrap(true);
    lblWordsNormal = new QLabel(QStringLiteral("当前短信共 0字 ，按0条计费"), content);
    lblWordsNormal->setObjectName(QStringLiteral("lblWordsNormal"));
    lblWordsNormal->setWordWrap(true);
    edtSmsNoteNormal = new QPlainTextEdit(content);
    edtSmsNoteNormal->setObjectName(QStringLiteral("edtSmsNoteNormal"));
    btnInsertShortSmsNoteNormal = makeButton("btnInsertShortSmsNoteNormal", "插入短语", content);
    btnClearSmsNoteNormal = makeButton("btnClearSmsNoteNormal", "清空", content);
    btnSendSmsNormal = makeButton("btnSendSmsNormal", "发送", content);

    cmbSmsProductNormal = new QComboBox(content);
    cmbSmsProductNormal->setObjectName(QStringLiteral("cmbSmsProductNormal"));
    cmbSmsProductNormal->setMinimumWidth(120);
    lblProductRemainNormal = new QLabel(QStringLiteral("短信余量0条"), content);
    lblProductRemainNormal->setObjectName(QStringLiteral("lblProductRemainNormal"));
    chkTimerSendNormal = new QCheckBox(QStringLiteral("定时发送"), content);
    chkTimerSendNormal->setObjectName(QStringLiteral("chkTimerSendNormal"));
    dtTimerSendNormal = new QDateEdit(content);
    dtTimerSendNormal->setObjectName(QStringLiteral("dtTimerSendNormal"));
    dtTimerSendNormal->setCalendarPopup(true);
    dtTimerSendNormal->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    tmTimerSendNormal = new QTimeEdit(content);
    tmTimerSendNormal->setObjectName(QStringLiteral("tmTimerSendNormal"));
    tmTimerSendNormal->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    chkSmsInvestNormal = new QCheckBox(QStringLiteral("调查短信"), content);
    chkSmsInvestNormal->setObjectName(QStringLiteral("chkSmsInvestNormal"));
    edtInvestReplysNormal = new QLineEdit(content);
    edtInvestReplysNormal->setObjectName(QStringLiteral("edtInvestReplysNormal"));
    edtInvestReplysNormal->setToolTip(QStringLiteral("按回车键加入"));
    edtInvestReplysNormal->setEnabled(false);
    edtInvestReplysNormal->setMaxLength(11);
    edtInvestReplysNormal->installEventFilter(this);
    TDigitKeyFilter::Install(edtInvestReplysNormal, QStringLiteral(","));

    auto* noteButtons = new QHBoxLayout;
    noteButtons->addWidget(lblWordsNormal, 1);
    noteButtons->addWidget(btnInsertShortSmsNoteNormal);
    noteButtons->addWidget(btnClearSmsNoteNormal);
    noteButtons->addWidget(btnSendSmsNormal);
    auto* options = new QGridLayout;
    options->addWidget(new QLabel(QStringLiteral("产品"), content), 0, 0);
    options->addWidget(cmbSmsProductNormal, 0, 1, 1, 2);
    options->addWidget(lblProductRemainNormal, 0, 3, 1, 2);
    options->addWidget(chkTimerSendNormal, 1, 0);
    options->addWidget(dtTimerSendNormal, 1, 1);
    options->addWidget(tmTimerSendNormal, 1, 2);
    options->addWidget(chkSmsInvestNormal, 2, 0);
    options->addWidget(new QLabel(QStringLiteral("回复关键字"), content), 2, 1);
    options->addWidget(edtInvestReplysNormal, 2, 2);
    options->addWidget(new QLabel(QStringLiteral("(用,间隔)"), content), 2, 3);
    options->setColumnStretch(5, 1);
    auto* contentLayout = new QVBoxLayout(content);
    contentLayout->addWidget(caption);
    contentLayout->addLayout(noteButtons);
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
    edtMobileNumberNormal->setMaxLength(11);
    // Eleven digits whole, with the frame and a caret's room.
    edtMobileNumberNormal->setMinimumWidth(
        edtMobileNumberNormal->fontMetrics().horizontalAdvance(QStringLiteral("13800138000")) + 24);
    edtMobileNumberNormal->installEventFilter(this);
    TDigitKeyFilter::Install(edtMobileNumberNormal);
    btnAddNumberNormal = makeButton("btnAddNumberNormal", "加入", task);
    btnAddCustomerNormal = makeButton("btnAddCustomerNormal", "添加客户", task);
    btnLoadFromFileNormal = makeButton("btnLoadFromFileNormal", "加载文件", task);
    btnLoadFromFileNormal->setEnabled(false); // the number import dialog is not built yet
    btnExportNumberNormal = makeButton("btnExportNumberNormal", "导出号码", task);
    btnClearNumbersNormal = makeButton("btnClearNumbersNormal", "清空", task);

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
    mnuLoadFromFile->setEnabled(false); // the number import dialog is not built yet
    mnuExportNumbers = action("mnuExportNumbers", QStringLiteral("导出号码"));
    edtNumbersNormal->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edtNumbersNormal, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
        popupMenuNumbersNormalPopup();
        popupMenuNumbersNormal->exec(edtNumbersNormal->viewport()->mapToGlobal(p));
    });

    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(new QLabel(QStringLiteral("输入号码："), task));
    inputRow->addWidget(edtMobileNumberNormal, 1);
    inputRow->addWidget(btnAddNumberNormal);
    // Two rows of two: with the group panel open beside the tabs, the page
    // must still fit the window's width.
    auto* buttonRow = new QGridLayout;
    buttonRow->addWidget(btnAddCustomerNormal, 0, 0);
    buttonRow->addWidget(btnLoadFromFileNormal, 0, 1);
    buttonRow->addWidget(btnExportNumberNormal, 1, 0);
    buttonRow->addWidget(btnClearNumbersNormal, 1, 1);
    auto* taskLayout = new QVBoxLayout(task);
    taskLayout->addWidget(edtNumbersNormal, 1);
    taskLayout->addWidget(lblCostCountNormal);
    taskLayout->addLayout(inputRow);
    taskLayout->addLayout(buttonRow);

    auto* layout = new QHBoxLayout(tab);
    layout->addWidget(content, 3);
    layout->addWidget(task, 2);

    connect(edtSmsNoteNormal, &QPlainTextEdit::textChanged, this,
            [this] { edtSmsNoteNormalChange(); });
    connect(edtNumbersNormal, &TNumberListView::changed, this,
            [this] { edtSmsNoteNormalChange(); });
    connect(edtNumbersNormal, &TNumberListView::pasteRequested, this,
            [this] { mnuPasteNumbersClick(); });
    connect(cmbSmsProductNormal, &QComboBox::activated, this,
            [this] { cmbSmsProductNormalChange(); });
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
    connect(mnuClearNumbers, &QAction::triggered, this, [this] { btnClearNumbersNormalClick(); });
    connect(mnuExportNumbers, &QAction::triggered, this, [this] { btnExportNumberNormalClick(); });
    return tab;
}

// ---------------------------------------------------------------------------
// Page frame

void TFrmSendSms::pcSendSmsChange(int index) {
    if (index == 0)
        pnlCustomers->hide();
}

void TFrmSendSms::SetProgressPanel(TSendProgressPanel* panel) {
    m_progress = panel;
    if (m_progress)
        m_progress->CentreOver(pcSendSms);
}

void TFrmSendSms::btnAddCustomerNormalClick() {
    pnlCustomers->show();
    if (treeCustomerType->topLevelItemCount() == 0)
        LoadCustomerTypes();
}

void TFrmSendSms::lblCloseCustomersClick() {
    pnlCustomers->hide();
}

void TFrmSendSms::LoadCustomerTypes() {
    std::vector<TCustomerTypeNode> nodes;
    TCustomerType::LoadTypesToTree(m_dm, nodes);
    FillCustomerTypeTree(treeCustomerType, nodes);
}

void TFrmSendSms::treeCustomerTypeDblClick(QTreeWidgetItem* item) {
    if (!item || pcSendSms->currentIndex() != 0)
        return;
    QStringList lines = edtNumbersNormal->Lines();
    TMobileNoDict dict;
    dict.reserve(lines.size());
    for (const QString& l : lines)
        dict.insert(l);
    const qsizetype before = lines.size();
    m_dm.GetCustomerMobileNumbers(CustomerTypeIdOf(item), lines, dict);
    if (lines.size() != before)
        edtNumbersNormal->SetLines(std::move(lines));
}

bool TFrmSendSms::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lblCloseCustomers && event->type() == QEvent::MouseButtonRelease) {
        lblCloseCustomersClick();
        return true;
    }
    if ((watched == edtMobileNumberNormal || watched == edtInvestReplysNormal) &&
        event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            btnAddNumberNormalClick();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---------------------------------------------------------------------------
// Message and options

void TFrmSendSms::edtSmsNoteNormalChange() {
    int n = 0;
    const int p =
        m_dm.CalSmsCostCount(NormalSendMessage(edtSmsNoteNormal->toPlainText()), n);
    const qint64 m = edtNumbersNormal->LineCount();
    lblWordsNormal->setText(QStringLiteral("当前短信共%1字，按%2条计费").arg(n).arg(p));
    lblCostCountNormal->setText(QStringLiteral("共%1个号码，使用短信量%2条").arg(m).arg(p * m));
}

void TFrmSendSms::cmbSmsProductNormalChange() {
    lblProductRemainNormal->setText(
        QStringLiteral("短信余量%1条")
            .arg(TSmsInterface::GetSmsRemainCount(cmbSmsProductNormal->currentIndex())));
}

void TFrmSendSms::chkTimerSendNormalClick() {
    if (!chkTimerSendNormal->isChecked())
        return;
    const QDateTime chosen(dtTimerSendNormal->date(), tmTimerSendNormal->time());
    if (chosen < Clock::Now())
        ResetTimers();
}

void TFrmSendSms::ResetTimers() {
    const QDateTime at = Clock::Now().addSecs(600);
    dtTimerSendNormal->setDate(at.date());
    tmTimerSendNormal->setTime(at.time());
}

void TFrmSendSms::chkSmsInvestNormalClick() {
    if (!chkSmsInvestNormal->isChecked())
        edtInvestReplysNormal->clear();
    edtInvestReplysNormal->setEnabled(chkSmsInvestNormal->isChecked());
}

void TFrmSendSms::btnClearSmsNoteNormalClick() {
    edtSmsNoteNormal->clear();
}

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
    edtNumbersNormal->SetLines(numbers);
}

void TFrmSendSms::PrepareNormalSend(const QString& note) {
    pcSendSms->setCurrentIndex(0);
    pnlCustomers->hide();
    edtSmsNoteNormal->setPlainText(note);
    if (cmbSmsProductNormal->count() > 0)
        cmbSmsProductNormal->setCurrentIndex(0);
    chkTimerSendNormal->setChecked(false);
    chkSmsInvestNormal->setChecked(false);
    chkSmsInvestNormalClick();
}

void TFrmSendSms::ResendSms(int id) {
    const std::optional<TResendRecord> record = LoadResendRecord(m_dm, id);
    if (!record || record->SendType == QLatin1String("2"))
        return;
    PrepareNormalSend(record->SmsNote);
    const TRecordNumbers& numbers = record->Numbers;
    const bool onlyUnsent =
        numbers.HasUnsent() && m_boxes.MsgConf(QStringLiteral("是否只重发未发送成功的号码？"));
    SetNumbers(onlyUnsent ? numbers.NeverSent : numbers.All);
}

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
    WaitCursor wait;
    QStringList lines = edtNumbersNormal->Lines();
    TMobileNoDict dict;
    dict.reserve(lines.size() + text.size() / 12);
    for (const QString& l : lines)
        dict.insert(l);
    const qsizetype before = lines.size();
    static const QRegularExpression breaks(QStringLiteral("\r\n|\r|\n"));
    for (const QStringView raw : QStringView(text).split(breaks)) {
        const QStringView line = raw.trimmed();
        if (line.size() == 11) {
            if (TDataModule1::IsMobileNo(line.toString()) && dict.insert(line))
                lines << line.toString();
        } else if (line.size() > 11) {
            TMobileNoFilter::Filter(line.toString(), lines, dict);
        }
    }
    if (lines.size() != before)
        edtNumbersNormal->SetLines(std::move(lines));
}

void TFrmSendSms::mnuPasteNumbersClick() {
    PasteNumbers(QApplication::clipboard()->text());
}

void TFrmSendSms::mnuCopyNumbersClick() {
    if (edtNumbersNormal->HasSelection())
        QApplication::clipboard()->setText(edtNumbersNormal->SelectedText());
}

void TFrmSendSms::mnuDeleteCurrentNumberClick() {
    edtNumbersNormal->DeleteLine(edtNumbersNormal->CurrentLine());
}

void TFrmSendSms::btnClearNumbersNormalClick() {
    edtNumbersNormal->Clear();
}

void TFrmSendSms::popupMenuNumbersNormalPopup() {
    mnuCopyNumbers->setEnabled(edtNumbersNormal->HasSelection());
    mnuPasteNumbers->setEnabled(!QApplication::clipboard()->text().isEmpty());
}

void TFrmSendSms::btnExportNumberNormalClick() {
    if (edtNumbersNormal->LineCount() == 0)
        return;
    const QString file = m_boxes.Prompter().SaveFileName(
        QStringLiteral("保存手机号码到文件..."), QStringLiteral("文本文件(*.txt)"),
        Clock::Today().toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("待发手机号码.txt"),
        QStringLiteral("txt"));
    if (file.isEmpty())
        return;
    QSaveFile out(file);
    const QByteArray text =
        edtNumbersNormal->Lines().join(QStringLiteral("\r\n")).toUtf8() + "\r\n";
    if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size() || !out.commit())
        m_boxes.MsgErr(QStringLiteral("导出号码失败>>") + out.errorString());
}

// ---------------------------------------------------------------------------

void TFrmSendSms::InitUserDatas() {
    if (treeCustomerType->topLevelItemCount() > 0)
        LoadCustomerTypes();
    edtSmsNoteNormal->clear();
    edtNumbersNormal->Clear();
    QStringList names;
    TSmsInterface::LoadProducts(names);
    cmbSmsProductNormal->clear();
    cmbSmsProductNormal->addItems(names);
    if (!names.isEmpty())
        cmbSmsProductNormal->setCurrentIndex(0);
}

void TFrmSendSms::btnSendSmsNormalClick() {
    TNormalSendInput input;
    input.Numbers = edtNumbersNormal->Lines();
    input.Message = edtSmsNoteNormal->toPlainText();
    input.ProductIndex = cmbSmsProductNormal->currentIndex();
    input.Timer = chkTimerSendNormal->isChecked();
    input.TimerAt = QDateTime(dtTimerSendNormal->date(), tmTimerSendNormal->time());
    input.Invest = chkSmsInvestNormal->isChecked();
    input.InvestReplys = edtInvestReplysNormal->text();
    SendView view(*this, m_boxes, m_progress);
    const TNormalSendResult result = RunNormalSend(m_dm, input, view);
    if (result.Sent)
        edtNumbersNormal->Clear();
}
