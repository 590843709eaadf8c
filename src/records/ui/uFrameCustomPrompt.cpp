/*
 * Builds one reminder line for a date field and keeps it up to date. SetID reads the field and its
 * counts itself, while Load takes a row and counts already read, so the page can count every line
 * in one pass. Both methods stop the blink timer, clear the highlight and stamp the load date
 * before filling the captions. The timer starts again only when automatic reminding is on, today's
 * count is positive and the field's read date is not the load date. Clicks first reload a line
 * that was loaded on an earlier day and then call the owner's callbacks. A send marked as read
 * stops the blink.
 */
#include "uFrameCustomPrompt.h"

#include "core/uClock.h"
#include "core/ui/uMessageBoxes.h"
#include "uDialogCustomPrompt.h"
#include "widgets/LinkLabel.h"

#include <QHBoxLayout>
#include <QTimer>

TFrmCustomPrompt::TFrmCustomPrompt(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QFrame(parent), m_dm(dm), m_boxes(boxes) {
    setFixedHeight(34);
    lblFieldName = new TLinkLabel(QStringLiteral("字段名称：本月共用[0]个到期"), this);
    lblFieldName->setObjectName(QStringLiteral("lblFieldName"));
    lblFieldSetting = new TLinkLabel(QStringLiteral("尚未启用自动提醒"), this);
    lblFieldSetting->setObjectName(QStringLiteral("lblFieldSetting"));
    pnlToday = new QFrame(this);
    pnlToday->setObjectName(QStringLiteral("pnlToday"));
    pnlToday->setAutoFillBackground(true);
    lblToday = new TLinkLabel(QStringLiteral("今天共有[0]个到期"), pnlToday);
    lblToday->setObjectName(QStringLiteral("lblToday"));
    auto* todayLayout = new QHBoxLayout(pnlToday);
    todayLayout->setContentsMargins(4, 2, 4, 2);
    todayLayout->addWidget(lblToday);
    TimerAutoRemind = new QTimer(this);
    TimerAutoRemind->setObjectName(QStringLiteral("TimerAutoRemind"));
    // Each timeout flips pnlToday between yellow and the frame's own colour. With 300 ms between
    // flips, one full blink takes 600 ms.
    TimerAutoRemind->setInterval(300);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 8, 2);
    layout->setSpacing(16);
    layout->addWidget(lblFieldName);
    layout->addWidget(lblFieldSetting);
    layout->addWidget(pnlToday);
    layout->addStretch(1);

    connect(lblFieldName, &TLinkLabel::clicked, this, [this] { lblFieldNameClick(); });
    connect(lblFieldSetting, &TLinkLabel::clicked, this, [this] { lblFieldSettingClick(); });
    connect(lblToday, &TLinkLabel::clicked, this, [this] { lblTodayClick(); });
    connect(TimerAutoRemind, &QTimer::timeout, this, [this] { TimerAutoRemindTimer(); });
}

// Copies the frame's own Window colour into pnlToday, which is the colour Highlighted() compares
// against. The highlight state lives only in this palette; there is no separate flag.
void TFrmCustomPrompt::resetHighlight() {
    QPalette p = pnlToday->palette();
    p.setColor(QPalette::Window, palette().color(QPalette::Window));
    pnlToday->setPalette(p);
}

bool TFrmCustomPrompt::Highlighted() const {
    return pnlToday->palette().color(QPalette::Window) != palette().color(QPalette::Window);
}

// FID and FLoadedOn are set before the read. If the field row can't be read, the line keeps its
// earlier captions but already points at the new id and today.
void TFrmCustomPrompt::SetID(int id) {
    TimerAutoRemind->stop();
    resetHighlight();
    FID = id;
    FLoadedOn = Clock::Today();
    const std::optional<TReminderField> field = reminders::LoadField(m_dm, id);
    if (!field)
        return;
    // The field is counted as a one-element list, so the front element holds its counts. A failed
    // count still reaches Load, which then sets only the switch caption.
    const auto counts = reminders::CountFields(m_dm, {*field}, FLoadedOn);
    Load(*field, counts ? std::optional<TReminderCounts>(counts->front()) : std::nullopt);
}

void TFrmCustomPrompt::Load(const TReminderField& field,
                            const std::optional<TReminderCounts>& counts) {
    TimerAutoRemind->stop();
    resetHighlight();
    FID = field.ID;
    FLoadedOn = Clock::Today();
    FFieldName = field.FieldName;
    // Reset before the counts check, so a line whose counts failed reports Count() as 0.
    FCount = 0;
    lblFieldSetting->setText(field.AutoRemind ? QStringLiteral("已启用自动提醒，点击设置")
                                              : QStringLiteral("尚未启用自动提醒，点击启动"));
    if (!counts)
        return;
    const bool birthday = field.IsBirthday();
    lblFieldName->setText(field.Title + QStringLiteral("：本月共有[") +
                          QString::number(counts->Month) +
                          (birthday ? QStringLiteral("]位客户生日") : QStringLiteral("]个到期")));
    FCount = counts->Today;
    QString today = QStringLiteral("今天有[") + QString::number(FCount) +
                    (birthday ? QStringLiteral("]位客户生日") : QStringLiteral("]个到期"));
    lblToday->setVisible(field.AutoRemind);
    // The line blinks only when something can be sent today and the stored read date, compared as
    // yyyy-MM-dd text, differs from the load date. Once MarkRead has stored today, reloading the
    // line does not start the blink again.
    if (field.AutoRemind && FCount > 0) {
        today += QStringLiteral("，点击发送短信");
        if (field.ReadDate != FLoadedOn.toString(QStringLiteral("yyyy-MM-dd")))
            TimerAutoRemind->start();
    }
    lblToday->setText(today);
}

// Toggles the panel: a highlighted panel goes back to the frame colour, and any other turns
// yellow.
void TFrmCustomPrompt::TimerAutoRemindTimer() {
    if (Highlighted()) {
        resetHighlight();
        return;
    }
    QPalette p = pnlToday->palette();
    p.setColor(QPalette::Window, Qt::yellow);
    pnlToday->setPalette(p);
}

void TFrmCustomPrompt::reloadIfStale() {
    if (FLoadedOn != Clock::Today())
        SetID(FID);
}

void TFrmCustomPrompt::lblFieldNameClick() {
    // Reloads first, so the owner's handler sees today's counts and not those of the day the line
    // was loaded.
    reloadIfStale();
    if (OnClickFieldName)
        OnClickFieldName(this);
}

void TFrmCustomPrompt::lblFieldSettingClick() {
    // Without a settings dialog the link does nothing. The dialog is shared between lines, so its
    // ID is set on every open. Accepting the dialog reloads the line so the new switch and counts
    // show.
    if (!m_settings)
        return;
    m_settings->ID = FID;
    if (m_boxes.RunModal(*m_settings) == QDialog::Accepted)
        SetID(FID);
}

void TFrmCustomPrompt::lblTodayClick() {
    if (!OnSendAutoRemindSms)
        return;
    reloadIfStale();
    const QDate today = Clock::Today();
    // Read again: a greeting may have gone out since the line was loaded.
    const std::optional<TReminderField> field = reminders::LoadField(m_dm, FID);
    // When the field was already sent today, the user is asked before sending again, and declining
    // stops here. If the field can't be read, the question is skipped and the send goes ahead.
    if (field && field->SentOn(today) &&
        !m_boxes.MsgConf(QStringLiteral("今天的提醒短信已发送，确定要再次发送吗？")))
        return;
    OnSendAutoRemindSms(this);
    // The blink stops only when marking the field read succeeds. If marking fails, the line keeps
    // blinking.
    if (reminders::MarkRead(m_dm, FID, today)) {
        TimerAutoRemind->stop();
        resetHighlight();
    }
}
