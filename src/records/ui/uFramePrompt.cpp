/*
 * Builds the reminder page from three group boxes: the sent-today count, the birthday lines and
 * the custom lines. It rebuilds the reminder lines from the field definitions. InitDatas stamps
 * the load date, sets the count text and calls CreateCustomPrompts, which deletes every line and
 * creates one per field under the birthday or custom panel. A one-minute timer and a book-change
 * refresher both lead to InitDatas, but only after the page has been loaded once. Events from the
 * lines and the two links are passed on to the page's callbacks when they happen.
 */
#include "uFramePrompt.h"

#include "core/uClock.h"
#include "core/uDataModule.h"
#include "core/ui/uBookRefresh.h"
#include "records/uReminders.h"
#include "uFrameCustomPrompt.h"
#include "widgets/LinkLabel.h"

#include <QApplication>
#include <QGroupBox>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Gives w a vertical layout with equal margins on all sides and no spacing, and returns it so the
// caller can add widgets. Panels use margin 0 and group boxes use 6.
QVBoxLayout* stack(QWidget* w, int margin = 0) {
    auto* layout = new QVBoxLayout(w);
    layout->setContentsMargins(margin, margin, margin, margin);
    layout->setSpacing(0);
    return layout;
}

} // namespace

TFrmPrompt::TFrmPrompt(TDataModule1& dm, TMessageBoxes& boxes, QWidget* parent)
    : QWidget(parent), m_dm(dm), m_boxes(boxes) {
    setObjectName(QStringLiteral("Prompt"));

    grpBirthday = new QGroupBox(QStringLiteral("生日祝福"), this);
    grpBirthday->setObjectName(QStringLiteral("grpBirthday"));
    pnlBirthday = new QWidget(grpBirthday);
    pnlBirthday->setObjectName(QStringLiteral("pnlBirthday"));
    // Each panel needs its own layout, because CreateCustomPrompts adds the lines to
    // panel->layout().
    stack(pnlBirthday);
    stack(grpBirthday, 6)->addWidget(pnlBirthday);

    suiGroupBox2 = new QGroupBox(QStringLiteral("短信状况"), this);
    suiGroupBox2->setObjectName(QStringLiteral("suiGroupBox2"));
    lblTodaySms = new TLinkLabel(QString(), suiGroupBox2);
    lblTodaySms->setObjectName(QStringLiteral("lblTodaySms"));
    QVBoxLayout* sms = stack(suiGroupBox2, 6);
    sms->addWidget(lblTodaySms);

    grpCustomPrompts = new QGroupBox(QStringLiteral("自定义提醒"), this);
    grpCustomPrompts->setObjectName(QStringLiteral("grpCustomPrompts"));
    suiURLLabel1 = new TLinkLabel(QStringLiteral("点击这里启用更多自定义字段"), grpCustomPrompts);
    suiURLLabel1->setObjectName(QStringLiteral("suiURLLabel1"));
    pnlCustomPrompts = new QWidget(grpCustomPrompts);
    pnlCustomPrompts->setObjectName(QStringLiteral("pnlCustomPrompts"));
    stack(pnlCustomPrompts);
    QVBoxLayout* custom = stack(grpCustomPrompts, 6);
    custom->addWidget(pnlCustomPrompts);
    custom->addStretch(1);
    custom->addWidget(suiURLLabel1, 0, Qt::AlignLeft);

    QVBoxLayout* page = stack(this, 8);
    page->setSpacing(8);
    page->addWidget(grpBirthday);
    page->addWidget(suiGroupBox2);
    page->addWidget(grpCustomPrompts);
    page->addStretch(1);

    // A page left open overnight moves on to the new day by itself.
    m_dayCheck = new QTimer(this);
    // The date is checked once a minute, so a new day is picked up within about a minute. A check
    // that finds a modal dialog open waits for the next one.
    m_dayCheck->setInterval(60 * 1000);
    m_dayCheck->start();

    connect(m_dayCheck, &QTimer::timeout, this, [this] { CheckDate(); });
    m_bookRefresh =
        new TBookRefresh(this, m_dm.UniConnection1,
                         TBookWatcher::Customers | TBookWatcher::Fields | TBookWatcher::Records,
                         [this](TBookWatcher::Kinds) {
                             // Never loaded yet (before a login): nothing shown to bring up to
                             // date.
                             if (!m_loadedOn.isNull())
                                 InitDatas();
                         });
    connect(lblTodaySms, &TLinkLabel::clicked, this, [this] {
        if (OnTodaySmsClick)
            OnTodaySmsClick();
    });
    connect(suiURLLabel1, &TLinkLabel::clicked, this, [this] {
        if (OnMoreFieldsClick)
            OnMoreFieldsClick();
    });
}

void TFrmPrompt::InitDatas() {
    m_loadedOn = Clock::Today();
    lblTodaySms->setText(
        QStringLiteral("今日已发短信[%1]条，点击查看").arg(m_dm.GetTodaySendSmsCount()));
    CreateCustomPrompts();
}

void TFrmPrompt::BookChanged(TBookWatcher::Kinds kinds) {
    m_bookRefresh->Add(kinds);
}

void TFrmPrompt::CheckDate() {
    // Not under an open dialog: the line that opened it must outlive it. The
    // next check comes a minute later.
    if (QApplication::activeModalWidget())
        return;
    // A null m_loadedOn means InitDatas has never run, for example before a login, so the page is
    // not loaded at midnight either.
    if (!m_loadedOn.isNull() && m_loadedOn != Clock::Today())
        InitDatas();
}

void TFrmPrompt::SetSettingsDialog(TDlgCustomPrompt* dialog) {
    // The dialog is stored for lines created later and passed to the lines that exist now.
    m_settings = dialog;
    for (TFrmCustomPrompt* line : Lines())
        line->SetSettingsDialog(dialog);
}

std::vector<TFrmCustomPrompt*> TFrmPrompt::Lines() const {
    std::vector<TFrmCustomPrompt*> out;
    // Returns direct children only, birthday panel first. Within each panel the lines come in the
    // order they were added as children, which is the order CreateCustomPrompts created them.
    for (QWidget* panel : {pnlBirthday, pnlCustomPrompts})
        for (auto* line : panel->findChildren<TFrmCustomPrompt*>(Qt::FindDirectChildrenOnly))
            out.push_back(line);
    return out;
}

void TFrmPrompt::clearLines() {
    // Deleting a child widget also removes it from its parent's layout, so both panel layouts end
    // up empty.
    for (TFrmCustomPrompt* line : Lines())
        delete line;
}

void TFrmPrompt::CreateCustomPrompts() {
    clearLines();
    const QDate today = Clock::Today();
    const std::vector<TReminderField> fields = reminders::LoadFields(m_dm);
    // All lines' counts come from one pass; a failure leaves the count
    // captions as they start.
    const auto counts = reminders::CountFields(m_dm, fields, today);
    // Only custom lines add to this height; the birthday panel is sized by its layout alone.
    int customHeight = 0;
    for (size_t i = 0; i < fields.size(); ++i) {
        const TReminderField& f = fields[i];
        QWidget* panel = f.IsBirthday() ? pnlBirthday : pnlCustomPrompts;
        auto* line = new TFrmCustomPrompt(m_dm, m_boxes, panel);
        // The object name carries the field name, so each line can be told apart by name.
        line->setObjectName(QStringLiteral("FrmCustomPrompt") + f.FieldName);
        panel->layout()->addWidget(line);
        if (panel == pnlCustomPrompts)
            customHeight += line->height();
        line->SetSettingsDialog(m_settings);
        line->Load(f, counts ? std::optional<TReminderCounts>((*counts)[i]) : std::nullopt);
        // The lines raise the page's events as they are when clicked.
        line->OnClickFieldName = [this](TFrmCustomPrompt* l) {
            if (OnClickFieldName)
                OnClickFieldName(l);
        };
        line->OnSendAutoRemindSms = [this](TFrmCustomPrompt* l) {
            if (OnSendAutoRemindSms)
                OnSendAutoRemindSms(l);
        };
        line->show();
    }
    // The custom panel is fixed to the total height of its lines, and the group box is 70 px
    // taller to leave room for its margins, title and link. For example, 3 custom lines give 102
    // and 172, and no custom field gives 0 and 70.
    pnlCustomPrompts->setFixedHeight(customHeight);
    grpCustomPrompts->setFixedHeight(customHeight + 70);
}
