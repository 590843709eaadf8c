#include "DateTextEdit.h"

#include "core/Common.h"
#include "core/uClock.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace {
// The picker's lowest date stands for "no date" and shows as blank.
const QDate kEmpty(1752, 9, 14);
const QString kFormat = QStringLiteral("yyyy-MM-dd");
} // namespace

TDateTextEdit::TDateTextEdit(QWidget* parent) : QDateEdit(parent) {
    setDisplayFormat(kFormat);
    setCalendarPopup(true);
    setMinimumDate(kEmpty);
    setSpecialValueText(QStringLiteral(" "));
    SetText(QString());
}

void TDateTextEdit::SetText(const QString& stored) {
    m_stored = stored;
    const QDate parsed = stored.trimmed().isEmpty() ? QDate() : TextToDateTime(stored).date();
    setDate(parsed.isValid() && parsed > kEmpty ? parsed : kEmpty);
    m_loaded = date();
}

QString TDateTextEdit::Text() const {
    if (date() == m_loaded)
        return m_stored;
    return IsEmpty() ? QString() : date().toString(kFormat);
}

bool TDateTextEdit::IsEmpty() const {
    return date() == kEmpty;
}

void TDateTextEdit::SetEmpty() {
    setDate(kEmpty);
}

bool TDateTextEdit::event(QEvent* e) {
    // Picking from the empty state starts at today, not at the lowest date.
    if (IsEmpty() && isEnabled() &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::Wheel))
        setDate(Clock::Today());
    return QDateEdit::event(e);
}

void TDateTextEdit::keyPressEvent(QKeyEvent* e) {
    // Delete or Backspace over the whole text empties the picker.
    if ((e->key() == Qt::Key_Delete || e->key() == Qt::Key_Backspace) &&
        (IsEmpty() || lineEdit()->selectedText() == lineEdit()->text())) {
        SetEmpty();
        return;
    }
    if (IsEmpty() && !e->text().isEmpty() && e->text()[0].isPrint())
        setDate(Clock::Today());
    if (IsEmpty() && (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down))
        setDate(Clock::Today());
    QDateEdit::keyPressEvent(e);
}
