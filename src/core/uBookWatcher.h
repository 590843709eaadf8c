#pragma once
// Tells the pages when another seat changed the book they show. A server
// book announces every committed change (see db::dialect::kBookChangeChannel);
// the watcher listens on a session of its own, leaves out this seat's own
// writes, gathers a burst into one report and, when its session was lost,
// asks for everything again once it is back. A file has one seat: nothing
// to watch there.

#include "core/uDatabase.h"

#include <QElapsedTimer>
#include <QFlags>
#include <QObject>
#include <QStringView>
#include <QTimer>

#include <atomic>
#include <thread>

class QSocketNotifier;

class TBookWatcher : public QObject {
    Q_OBJECT
public:
    // What changed, by the tables behind it.
    enum Kind {
        Customers = 0x01, // CustomerInfo
        Groups = 0x02,    // CustomerTypeInfo
        Fields = 0x04,    // FieldDefines
        Records = 0x08,   // SmsRecords
        Details = 0x10,   // SmsRecordDetails
        Batches = 0x20,   // SmsSendBatches
    };
    Q_DECLARE_FLAGS(Kinds, Kind)
    static Kinds Everything() { return Kinds(0x3f); }

    // A burst is reported once it has been quiet this long, or once it has
    // lasted kLongestWaitMs, whichever comes first.
    static constexpr int kQuietMs = 250;
    static constexpr int kLongestWaitMs = 800;
    // How often a lost session is tried again.
    static constexpr int kRetryMs = 2000;

    // book: this seat's connection (its writes are its own).
    explicit TBookWatcher(db::Database& book, QObject* parent = nullptr);
    ~TBookWatcher() override;

    // Connects and listens; false (and it keeps trying) when the server
    // cannot be reached. False at once for a book in a file.
    bool Start();
    bool Listening() const { return m_notifier != nullptr; }
    // The watcher's own server process (0 when not connected).
    int BackendPid() const { return m_conn.backendPid(); }

    // The kind a table's changes are, none for a table no page shows.
    static Kinds KindOfTable(QStringView table);

signals:
    // Another seat committed changes of these kinds.
    void Changed(TBookWatcher::Kinds kinds);
    // The session was lost and is back: whatever happened meanwhile was not
    // seen, so everything shown is to be read again.
    void ReloadAll();

private:
    bool connectSession();
    bool listenOnSession();
    void retryDone(bool connected);
    void readNotifications();
    void sessionLost();
    void retry();
    void report();

    db::Database& m_book;
    db::Database m_conn;
    QSocketNotifier* m_notifier = nullptr;
    QString m_schema;
    QTimer m_quiet;
    QTimer m_retry;
    QElapsedTimer m_burst;
    Kinds m_pending;
    // A retry connects off the window's thread: a host that does not answer
    // would otherwise hold the screen for the whole connect timeout.
    std::thread m_connecting;
    std::atomic<bool> m_closing{false};
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TBookWatcher::Kinds)
