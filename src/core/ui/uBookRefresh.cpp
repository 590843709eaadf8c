/*
 * Collects change kinds in m_pending and applies them in one call once the page is visible and
 * nothing is in the way. Both Add and the page's show event lead to tryNow. A blocked try restarts
 * the single-shot retry timer, so tries repeat every kRetryMs until one succeeds.
 */
#include "uBookRefresh.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

TBookRefresh::TBookRefresh(QWidget* page, db::Database& book, TBookWatcher::Kinds kinds,
                           Apply apply)
    : QObject(page), m_page(page), m_book(book), m_shown(kinds), m_apply(std::move(apply)) {
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &TBookRefresh::tryNow);
    page->installEventFilter(this);
}

void TBookRefresh::Add(TBookWatcher::Kinds kinds) {
    // Kinds the page does not show are dropped; when none remain, nothing is queued or tried.
    kinds &= m_shown;
    if (!kinds)
        return;
    m_pending |= kinds;
    tryNow();
}

bool TBookRefresh::eventFilter(QObject* watched, QEvent* event) {
    // After the page's own show handling, so that it reads with its controls set.
    if (watched == m_page && event->type() == QEvent::Show && Pending())
        QTimer::singleShot(0, this, &TBookRefresh::tryNow);
    return QObject::eventFilter(watched, event);
}

void TBookRefresh::tryNow() {
    if (!Pending() || !m_page->isVisible())
        return;
    if (QApplication::activeModalWidget() || QApplication::activePopupWidget() ||
        m_book.inTransaction()) {
        m_retry.start();
        return;
    }
    // m_pending is cleared before apply runs, so kinds added during apply form a new pending set
    // instead of being lost.
    const TBookWatcher::Kinds kinds = m_pending;
    m_pending = {};
    m_apply(kinds);
}
