/*
 * Tells the user which parts of a server book other sessions changed, through a second connection
 * of its own. That connection listens on the book-change channel, and a socket notifier feeds
 * readNotifications. It keeps only changes from this book's schema made by other backends, and
 * turns them into Kinds flags. Bursts are gathered by a quiet timer and capped by a burst clock
 * before Changed is emitted. When the session drops, a timer-driven worker thread reconnects, and
 * success emits ReloadAll, because changes made while disconnected were never heard.
 */
#include "uBookWatcher.h"

#include <QSocketNotifier>

TBookWatcher::TBookWatcher(db::Database& book, QObject* parent) : QObject(parent), m_book(book) {
    m_quiet.setSingleShot(true);
    m_quiet.setInterval(kQuietMs);
    connect(&m_quiet, &QTimer::timeout, this, &TBookWatcher::report);
    m_retry.setInterval(kRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &TBookWatcher::retry);
}

// m_closing is set before the join so a worker still connecting does not queue retryDone onto a
// destroyed object. The join comes before the close because the worker uses m_conn.
TBookWatcher::~TBookWatcher() {
    m_closing = true;
    if (m_connecting.joinable())
        m_connecting.join();
    delete m_notifier;
    m_conn.close();
}

// The table is matched case-insensitively. A table not in the list gives empty Kinds, which
// readNotifications then ignores.
TBookWatcher::Kinds TBookWatcher::KindOfTable(QStringView table) {
    static const struct {
        const char* Table;
        Kind Of;
    } kTables[] = {
        {"customerinfo", Customers}, {"customertypeinfo", Groups},  {"fielddefines", Fields},
        {"smsrecords", Records},     {"smsrecorddetails", Details}, {"smssendbatches", Batches},
    };
    for (const auto& t : kTables)
        if (table.compare(QLatin1String(t.Table), Qt::CaseInsensitive) == 0)
            return t.Of;
    return {};
}

// A false result on a server book still leaves the retry timer running, so watching begins once
// the server answers.
bool TBookWatcher::Start() {
    if (m_book.engine() != db::Engine::Server)
        return false;
    if (connectSession())
        return true;
    m_retry.start();
    return false;
}

bool TBookWatcher::connectSession() {
    const bool fresh = !m_conn.isOpen();
    if (fresh ? !m_conn.openServerLike(m_book) : !m_conn.reconnect())
        return false;
    return listenOnSession();
}

// Each failure closes m_conn, so the next attempt opens a fresh connection from the book rather
// than reconnecting.
bool TBookWatcher::listenOnSession() {
    db::Statement schema(m_conn, QStringLiteral("select current_schema()"));
    if (!schema.step() || schema.isNull(0)) {
        m_conn.close();
        return false;
    }
    m_schema = schema.text(0);
    if (!m_conn.listen(QLatin1String(db::dialect::kBookChangeChannel))) {
        m_conn.close();
        return false;
    }
    const int socket = m_conn.socketDescriptor();
    if (socket < 0) {
        m_conn.close();
        return false;
    }
    m_notifier = new QSocketNotifier(socket, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TBookWatcher::readNotifications);
    // Anything that came in with the answers above.
    readNotifications();
    return true;
}

// Example: with schema "public" and own pid 1234, "public.smsrecords 4711" adds Records.
// "public.smsrecords 1234" is skipped as this program's own write, and "other.smsrecords 4711" is
// skipped as another book's.
void TBookWatcher::readNotifications() {
    if (!m_notifier)
        return;
    const QList<db::ServerNotification> notes = m_conn.takeNotifications();
    if (m_conn.connectionLost()) {
        sessionLost();
        return;
    }
    const QString prefix = m_schema + QLatin1Char('.');
    const int own = m_book.backendPid();
    Kinds kinds;
    for (const db::ServerNotification& n : notes) {
        if (n.Channel != QLatin1String(db::dialect::kBookChangeChannel))
            continue;
        // "<schema>.<table> <pid>"; other books of the database share the channel.
        const qsizetype space = n.Payload.lastIndexOf(QLatin1Char(' '));
        if (space < 0)
            continue;
        bool ok = false;
        const int pid = QStringView(n.Payload).mid(space + 1).toInt(&ok);
        if (!ok || pid == own)
            continue;
        const QStringView where = QStringView(n.Payload).left(space);
        if (!where.startsWith(prefix))
            continue;
        kinds |= KindOfTable(where.mid(prefix.size()));
    }
    if (!kinds)
        return;
    // The burst clock starts only with the first change after a report, so the limit counts from
    // the oldest unreported change.
    if (!m_pending)
        m_burst.start();
    m_pending |= kinds;
    // A steady stream of changes still shows now and then.
    if (m_burst.elapsed() >= kLongestWaitMs)
        report();
    else
        m_quiet.start(std::min<qint64>(kQuietMs, kLongestWaitMs - m_burst.elapsed()));
}

void TBookWatcher::report() {
    m_quiet.stop();
    const Kinds kinds = m_pending;
    m_pending = {};
    if (kinds)
        emit Changed(kinds);
}

// The notifier is deleted first, so a readNotifications call during the retry returns at once.
void TBookWatcher::sessionLost() {
    delete m_notifier;
    m_notifier = nullptr;
    // What was gathered is covered by the reload that follows the return.
    m_quiet.stop();
    m_pending = {};
    m_retry.start();
}

// The timer stays stopped while the worker runs, and retryDone restarts it after a failed attempt.
void TBookWatcher::retry() {
    if (m_connecting.joinable())
        return; // the last try is still under way
    m_retry.stop();
    // Only the worker touches m_conn until it reports back; the book's own
    // connection is only read for its options.
    m_connecting = std::thread([this] {
        const bool fresh = !m_conn.isOpen();
        const bool connected = fresh ? m_conn.openServerLike(m_book) : m_conn.reconnect();
        if (!m_closing)
            QMetaObject::invokeMethod(
                this, [this, connected] { retryDone(connected); }, Qt::QueuedConnection);
    });
}

void TBookWatcher::retryDone(bool connected) {
    m_connecting.join();
    if (!connected || !listenOnSession()) {
        m_retry.start();
        return;
    }
    emit ReloadAll();
}
