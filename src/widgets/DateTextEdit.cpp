/*
 * Implements the date field. ReadTyped reads typed text by folding full-width characters to ASCII,
 * then trying a compact or separated year-month-day form, then the shared date rules. SetText
 * loads a stored text and records what it showed in m_loadedShown, and Text() gives back m_stored
 * untouched while the shown text still equals that. Leaving the field rewrites a readable date as
 * yyyy-MM-dd, then marks or unmarks it through CheckInput. The calendar popup is built on first
 * use and writes its pick back through setDate.
 */
#include "DateTextEdit.h"

#include "core/Common.h"
#include "core/uClock.h"

#include <QAction>
#include <QCalendarWidget>
#include <QFrame>
#include <QKeyEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString kFormat = QStringLiteral("yyyy-MM-dd");
// A stored date equal to this shows as the empty state in SetText.
const QDate kZeroDate(1899, 12, 30);

QString invalidTip() {
    return QStringLiteral("不是有效的日期，请按 1990-05-12 或 19900512 的格式输入");
}

// Input methods give full-width digits and separators; read them as ASCII.
QString halfWidth(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Full-width digits U+FF10–FF19 and the full-width '-', '.' and '/' (U+FF0D–FF0F) shift
        // down to ASCII: U+FF11 - 0xFF00 + 0x20 is 0x31, '1'. Every other character stays,
        // including 年, 月 and 日.
        if ((u >= 0xFF10 && u <= 0xFF19) || u == 0xFF0D || u == 0xFF0E || u == 0xFF0F)
            c = QChar(char16_t(u - 0xFF00 + 0x20));
    }
    return out;
}

// Draws a 16×16 calendar glyph for the trailing action: a framed page, a coloured band across the
// top and three rows of day ticks.
QIcon calendarIcon() {
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setPen(QColor(90, 90, 90));
    p.setBrush(Qt::white);
    p.drawRect(1, 2, 13, 12);
    p.fillRect(2, 3, 12, 3, QColor(200, 60, 60));
    for (int y = 8; y <= 12; y += 2)
        for (int x = 3; x <= 12; x += 3)
            p.fillRect(x, y, 2, 1, QColor(90, 90, 90));
    return QIcon(pixmap);
}

} // namespace

TDateTextEdit::TDateTextEdit(QWidget* parent) : QLineEdit(parent) {
    setPlaceholderText(QStringLiteral("如 1990-05-12"));
    setMaxLength(32);
    QAction* pick = addAction(calendarIcon(), QLineEdit::TrailingPosition);
    pick->setToolTip(QStringLiteral("选择日期"));
    connect(pick, &QAction::triggered, this, [this] { ShowCalendar(); });
    // A mark goes as soon as the text is a date again.
    connect(this, &QLineEdit::textChanged, this, [this] {
        // This only clears a mark; only CheckInput sets one, so typing never marks the field while
        // it is being edited.
        if (m_marked && IsValid())
            setMarked(false);
    });
}

std::optional<QDate> TDateTextEdit::ReadTyped(const QString& typed) {
    const QString t = halfWidth(typed).trimmed();
    if (t.isEmpty())
        return std::nullopt;
    static const QRegularExpression compact(QStringLiteral("^([0-9]{4})([0-9]{2})([0-9]{2})$"));
    static const QRegularExpression ymd(
        QStringLiteral("^([0-9]{4})[-/.年]([0-9]{1,2})[-/.月]([0-9]{1,2})日?$"));
    // Year, month and day still go through QDate, so 19900231 matches the compact form but gives
    // an invalid date and nullopt rather than rolling over into March.
    QRegularExpressionMatch m = compact.match(t);
    if (!m.hasMatch())
        m = ymd.match(t);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        return d.isValid() ? std::optional<QDate>(d) : std::nullopt;
    }
    // The other forms the stored dates may have ("05/12/1990"), without a time.
    QDate d;
    // Text with a space is refused here, so a date with a time of day is not taken as a date.
    if (!t.contains(QLatin1Char(' ')) && ReadDateTimeText(t, &d))
        return d;
    return std::nullopt;
}

// Every programmatic text change goes through here, so a new value never keeps an old mark.
void TDateTextEdit::showText(const QString& text) {
    setText(text);
    setMarked(false);
}

void TDateTextEdit::SetText(const QString& stored) {
    m_stored = stored;
    QDate d;
    // Blank text, text the date rules cannot read and the zero date all show the empty state,
    // while m_stored keeps the text exactly as given.
    const bool read = !stored.trimmed().isEmpty() && ReadDateTimeText(stored, &d) && d != kZeroDate;
    showText(read ? d.toString(kFormat) : QString());
    // This is recorded after showing, so it holds the formatted date or the empty text, and Text()
    // and IsValid() compare the live text against it.
    m_loadedShown = text();
}

QString TDateTextEdit::Text() const {
    // While the field is untouched, the stored text goes back as it came, even when it was in
    // another form or was the zero date that showed as empty.
    if (text() == m_loadedShown)
        return m_stored;
    if (IsEmpty())
        return QString();
    const std::optional<QDate> d = ReadTyped(text());
    // A typed date is normalised, so "1990/5/12" gives "1990-05-12"; unreadable text goes back as
    // typed and never becomes some other date.
    return d ? d->toString(kFormat) : text();
}

QDate TDateTextEdit::date() const {
    return ReadTyped(text()).value_or(QDate());
}

void TDateTextEdit::setDate(const QDate& d) {
    showText(d.isValid() ? d.toString(kFormat) : QString());
}

bool TDateTextEdit::IsEmpty() const {
    return text().trimmed().isEmpty();
}

void TDateTextEdit::SetEmpty() {
    showText(QString());
}

bool TDateTextEdit::IsValid() const {
    return IsEmpty() || text() == m_loadedShown || ReadTyped(text()).has_value();
}

bool TDateTextEdit::CheckInput() {
    const bool valid = IsValid();
    setMarked(!valid);
    return valid;
}

// The stored and loaded texts are copied before setText so Text() compares against other's loaded
// text. setText can clear a mark through the textChanged handler, so the mark is copied last.
void TDateTextEdit::TakeInput(const TDateTextEdit& other) {
    m_stored = other.m_stored;
    m_loadedShown = other.m_loadedShown;
    setText(other.text());
    setMarked(other.m_marked);
}

void TDateTextEdit::setMarked(bool on) {
    // When the state is unchanged this returns early, so the style sheet and tooltip are not set
    // again for nothing.
    if (on == m_marked)
        return;
    m_marked = on;
    // Setting the empty style sheet drops any style set directly on this edit, not only the
    // mark's.
    setStyleSheet(on ? QStringLiteral("TDateTextEdit { border: 1px solid #d00000; "
                                      "background: #fff0f0; }")
                     : QString());
    setToolTip(on ? invalidTip() : QString());
}

void TDateTextEdit::ShowCalendar() {
    // The popup and its calendar are built once, as children of this edit, and reused on every
    // later call.
    if (!m_popup) {
        m_popup = new QFrame(this, Qt::Popup);
        m_popup->setObjectName(QStringLiteral("popCalendar"));
        m_popup->setFrameShape(QFrame::StyledPanel);
        m_calendar = new QCalendarWidget(m_popup);
        m_calendar->setObjectName(QStringLiteral("calDate"));
        m_calendar->setGridVisible(true);
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_calendar);
        // A pick shows the date, closes the popup and gives the focus back with PopupFocusReason.
        connect(m_calendar, &QCalendarWidget::activated, this, [this](QDate d) {
            setDate(d);
            m_popup->hide();
            setFocus(Qt::PopupFocusReason);
        });
        // A single click is forwarded as activation, so one click picks a date just as a double
        // click or Enter does.
        connect(m_calendar, &QCalendarWidget::clicked, m_calendar, &QCalendarWidget::activated);
    }
    const QDate shown = date();
    m_calendar->setSelectedDate(shown.isValid() ? shown : Clock::Today());
    m_popup->adjustSize();
    // The popup goes under the field's bottom-left corner; if that runs past the bottom of the
    // screen's free area, it goes above the field's top instead.
    QPoint at = mapToGlobal(QPoint(0, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        if (at.y() + m_popup->height() > area.bottom())
            at.setY(mapToGlobal(QPoint(0, 0)).y() - m_popup->height());
        // The outer max keeps the upper bound at or above the lower one when the popup is wider
        // than the free area, because std::clamp needs lo <= hi; the popup then starts at the left
        // edge.
        at.setX(std::clamp(at.x(), area.left(),
                           std::max(area.left(), area.right() - m_popup->width())));
    }
    m_popup->move(at);
    m_popup->show();
    m_calendar->setFocus();
}

void TDateTextEdit::keyPressEvent(QKeyEvent* e) {
    if ((e->key() == Qt::Key_Down && (e->modifiers() & Qt::AltModifier)) ||
        e->key() == Qt::Key_F4) {
        ShowCalendar();
        return;
    }
    // Up and Down step a day; from the empty state they start at today.
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && e->modifiers() == Qt::NoModifier) {
        const QDate shown = date();
        // An empty field starts at today instead of stepping; text that is no date swallows the
        // key and stays as typed.
        if (IsEmpty())
            setDate(Clock::Today());
        else if (shown.isValid())
            setDate(shown.addDays(e->key() == Qt::Key_Up ? 1 : -1));
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void TDateTextEdit::focusOutEvent(QFocusEvent* e) {
    QLineEdit::focusOutEvent(e);
    // Focus leaving for the open calendar popup does not count as leaving the field: the text is
    // not rewritten and no mark is set.
    if (e->reason() == Qt::PopupFocusReason && m_popup && m_popup->isVisible())
        return;
    // A typed date is shown the one way it is stored.
    if (text() != m_loadedShown)
        if (const std::optional<QDate> d = ReadTyped(text()); d && d->toString(kFormat) != text())
            setText(d->toString(kFormat));
    // This runs after the rewrite, so the mark reflects the final text.
    CheckInput();
}
