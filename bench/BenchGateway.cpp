/*
 * Starts the gateway simulator as a child process, then a data module in a temporary folder or in
 * a fresh server schema, then the gateway client logged in to the simulator. The destructor undoes
 * these steps in reverse order. The port the simulator picks is read from its first output line,
 * and Url and BarePost let cases reach it directly without the client.
 */
#include "BenchGateway.h"

#include "gateway/uSmsInterface.h"

#include <QCoreApplication>
#include <QFile>

#include <curl/curl.h>

QString BenchServerUrl() {
    return qEnvironmentVariable("SMSCLIENT_BENCH_PG_URL");
}

BenchGateway::BenchGateway(const QString& serverUrl) : m_serverUrl(serverUrl) {
    QFile config(m_dir.filePath("sim.json"));
    config.open(QIODevice::WriteOnly);
    config.write(R"({"accounts":[{"account":"bench","password":"pw",)"
                 R"("products":[{"id":"1","name":"p","balance":2000000000}]}]})");
    config.close();
    // --until-stdin-closes: a benchmark that dies takes its simulator with it.
    m_sim.start(QStringLiteral(GATEWAY_SIM_PATH),
                {"--port", "0", "--config", config.fileName(), "--until-stdin-closes"});
    m_sim.waitForStarted();
    // Waits until a whole line has arrived, up to 5 seconds per wait. If no line comes, the port
    // reads as 0.
    while (!m_sim.canReadLine() && m_sim.waitForReadyRead(5000)) {
    }
    m_port = m_sim.readLine().trimmed().toInt();

    if (!m_serverUrl.isEmpty()) {
        // Named by process id so concurrent runs on one server don't collide; dropping it first
        // leaves an empty schema.
        m_schema = QStringLiteral("bench%1").arg(QCoreApplication::applicationPid());
        db::Database admin;
        if (!admin.openServer(m_serverUrl) ||
            !admin.exec(
                QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE; CREATE SCHEMA %1").arg(m_schema)))
            qFatal("bench server: %s", qPrintable(admin.lastError()));
        // Appends a libpq options parameter with '=' escaped as %3D, e.g.
        // ?options=-csearch_path%3Dbench4242, using '&' instead when the URL already has a query.
        m_url = m_serverUrl +
                (m_serverUrl.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) +
                QStringLiteral("options=-csearch_path%3D") + m_schema;
    }
    m_dm = std::make_unique<TDataModule1>(TDataModuleOptions{
        m_dir.path() + "/", QByteArrayLiteral("Kw7#pXe2"), nullptr, {}, {}, m_url});
    QString error;
    if (!m_dm->DataModuleCreate(&error))
        qFatal("bench book: %s", qPrintable(error));
    m_dm->UserId = 1;
    TSmsInterface::Attach(m_dm.get());
    TSmsInterface::Login("bench", "pw", QStringLiteral("http://127.0.0.1:%1/").arg(m_port));
}

BenchGateway::~BenchGateway() {
    // The client is detached before the module it uses goes away, and the module is released
    // before its schema is dropped.
    TSmsInterface::Attach(nullptr);
    m_sim.kill();
    m_sim.waitForFinished();
    if (!m_schema.isEmpty()) {
        m_dm.reset();
        db::Database admin;
        if (admin.openServer(m_serverUrl))
            admin.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(m_schema));
    }
}

QByteArray BenchGateway::Url(const char* path) const {
    return QStringLiteral("http://127.0.0.1:%1/%2").arg(m_port).arg(QLatin1String(path)).toUtf8();
}

namespace {
// Claims every byte it is given, because returning less than size * count makes libcurl abort the
// transfer.
size_t discard(char*, size_t size, size_t count, void*) {
    return size * count;
}
} // namespace

bool BenchGateway::BarePost(const QByteArray& url, const QByteArray& body) {
    // Uses a fresh handle per call, so each post pays for its own connection setup. Only a
    // transport failure counts; the HTTP status is not checked.
    CURL* curl = curl_easy_init();
    curl_slist* headers = curl_slist_append(
        nullptr, "Content-Type: application/x-www-form-urlencoded; charset=UTF-8");
    curl_easy_setopt(curl, CURLOPT_URL, url.constData());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
    const bool ok = curl_easy_perform(curl) == CURLE_OK;
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    return ok;
}
