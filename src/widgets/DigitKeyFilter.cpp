/*
 * Limits an edit to digits. Install parents the filter to the edit and installs it, and
 * eventFilter drops each key press that Refuses judges would type a forbidden character.
 */
#include "DigitKeyFilter.h"

#include "core/Common.h"

#include <QKeyEvent>

TDigitKeyFilter::TDigitKeyFilter(QObject* parent, const QString& extra)
    : QObject(parent), m_extra(extra) {}

TDigitKeyFilter* TDigitKeyFilter::Install(QObject* edit, const QString& extra) {
    // The edit owns the filter through its QObject parent; because the constructor is private,
    // Install is the only way to make one.
    auto* filter = new TDigitKeyFilter(edit, extra);
    edit->installEventFilter(filter);
    return filter;
}

bool TDigitKeyFilter::Refuses(const QEvent* event) const {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto* key = static_cast<const QKeyEvent*>(event);
    // Ctrl and Meta chords pass, so copy, paste and other shortcuts keep working.
    if (key->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    for (QChar c : key->text()) {
        // Non-printing characters such as Backspace pass, as do the extra characters given at
        // install.
        if (!c.isPrint() || m_extra.contains(c))
            continue;
        // FilterDigitKey may change c; a null result refuses the whole key event, even when the
        // text holds other characters.
        FilterDigitKey(c);
        if (c.isNull())
            return true;
    }
    return false;
}

bool TDigitKeyFilter::eventFilter(QObject* watched, QEvent* event) {
    if (Refuses(event))
        return true;
    return QObject::eventFilter(watched, event);
}
