#pragma once
// Holds a page's refresh for changes another seat made until the page can
// take it without getting in the operator's way: while the page is hidden it
// waits to be shown; while a dialog or menu is open, or this seat has a
// transaction under way (a failed read would end it), it tries again a
// moment later. Changes that come in meanwhile join the one refresh.

#include "core/uBookWatcher.h"

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

class TBookRefresh : public QObject {
    Q_OBJECT
public:
    using Apply = std::function<void(TBookWatcher::Kinds kinds)>;
    static constexpr int kRetryMs = 400;

    // kinds: what the page shows; other changes are no reason to refresh.
    TBookRefresh(QWidget* page, db::Database& book, TBookWatcher::Kinds kinds, Apply apply);

    void Add(TBookWatcher::Kinds kinds);
    // Whether a refresh is waiting.
    bool Pending() const { return m_pending != TBookWatcher::Kinds(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void tryNow();

    QWidget* m_page;
    db::Database& m_book;
    TBookWatcher::Kinds m_shown;
    Apply m_apply;
    TBookWatcher::Kinds m_pending;
    QTimer m_retry;
};
