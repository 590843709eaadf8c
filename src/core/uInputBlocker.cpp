/*
 * Blocks user input process-wide through one application event filter while any TInputBlocker
 * lives, counting nested instances in a shared depth. Pause objects raise a shared counter that
 * lets every event through, and openings pair a guarding QObject with a predicate that can let
 * single input events pass. Close events are ignored so windows stay open; all other events go on
 * to default handling.
 */
#include "uInputBlocker.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>

#include <vector>

namespace {
int g_depth = 0;
int g_paused = 0;

struct Opening {
    QPointer<QObject> Owner;
    std::function<bool(QObject*, QEvent*)> Passes;
};
std::vector<Opening>& openings() {
    static std::vector<Opening> list;
    return list;
}

bool throughOpening(QObject* watched, QEvent* event) {
    for (const Opening& o : openings())
        if (o.Owner && o.Passes(watched, event))
            return true;
    return false;
}
} // namespace

void TInputBlocker::AddOpening(QObject* owner,
                               std::function<bool(QObject* watched, QEvent* event)> passes) {
    auto& list = openings();
    // Openings whose owner was destroyed are dropped here; until then throughOpening skips them.
    std::erase_if(list, [](const Opening& o) { return o.Owner.isNull(); });
    list.push_back({owner, std::move(passes)});
}

TInputBlocker::Pause::Pause() {
    ++g_paused;
}

TInputBlocker::Pause::~Pause() {
    --g_paused;
}

TInputBlocker::TInputBlocker() {
    // Only the first of nested blockers installs itself, so each event is filtered once.
    if (g_depth++ == 0 && QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

TInputBlocker::~TInputBlocker() {
    --g_depth;
}

bool TInputBlocker::Active() {
    return g_depth > 0;
}

void TInputBlocker::PumpEvents() {
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

bool TInputBlocker::eventFilter(QObject* watched, QEvent* event) {
    if (g_paused > 0)
        return QObject::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    // Text typed through an input method and drops change edits without a
    // key press.
    case QEvent::InputMethod:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        // Returning true discards the event unless an opening accepts it.
        return !throughOpening(watched, event);
    case QEvent::Close:
        // Ignoring the close keeps the window open.
        event->ignore();
        return true;
    default:
        return QObject::eventFilter(watched, event);
    }
}
