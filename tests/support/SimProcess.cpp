/*
 * Starts the gateway simulator as a child process on port 0 and learns the port it chose from the
 * first line it prints. The other calls use that port. The admin calls each send one loopback
 * request and turn the JSON reply into a document. Log and FormOf read the simulator's request log
 * out of those replies. If no port line ever arrives, m_port stays 0 and Started() reports false.
 */
#include "SimProcess.h"

#include <QFile>
#include <QJsonObject>

#include <httplib.h>

SimProcess::SimProcess(const QByteArray& config) {
    // Tied to this process by its standard input: a test that crashes or is
    // killed leaves no simulator behind.
    QStringList args = {QStringLiteral("--port"), QStringLiteral("0"),
                        QStringLiteral("--until-stdin-closes")};
    // A non-empty config is written to sim.json in this object's temporary folder, and that path
    // is passed with --config.
    if (!config.isEmpty()) {
        const QString path = m_dir.filePath(QStringLiteral("sim.json"));
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(config);
        f.close();
        args << QStringLiteral("--config") << path;
    }
    m_process.setProgram(QStringLiteral(GATEWAY_SIM_PATH));
    m_process.setArguments(args);
    m_process.setProcessChannelMode(QProcess::SeparateChannels);
    m_process.start();
    if (!m_process.waitForStarted(5000))
        return;
    // Waits in steps of up to 5 s until a whole line is buffered, and stops early once no more
    // output arrives. If nothing came, toInt of an empty line gives 0.
    while (!m_process.canReadLine() && m_process.waitForReadyRead(5000)) {
    }
    m_port = QString::fromUtf8(m_process.readLine()).trimmed().toInt();
}

SimProcess::~SimProcess() {
    m_process.kill();
    m_process.waitForFinished(2000);
}

QString SimProcess::ServerIp() const {
    return QStringLiteral("127.0.0.1:%1").arg(m_port);
}

QString SimProcess::BaseUrl() const {
    return QStringLiteral("http://%1/").arg(ServerIp());
}

QJsonDocument SimProcess::AdminGet(const QString& path) const {
    // A new client is made on each call, so no connection is kept between admin requests.
    httplib::Client client("127.0.0.1", m_port);
    auto res = client.Get(path.toStdString());
    // A transport failure or any status other than 200 gives a null document, so Log() then
    // returns an empty array.
    if (!res || res->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(res->body));
}

QJsonDocument SimProcess::AdminPost(const QString& path, const QByteArray& json) const {
    httplib::Client client("127.0.0.1", m_port);
    auto res = client.Post(path.toStdString(), json.toStdString(), "application/json");
    if (!res || res->status != 200)
        return {};
    return QJsonDocument::fromJson(QByteArray::fromStdString(res->body));
}

QJsonArray SimProcess::Log() const {
    return AdminGet(QStringLiteral("/admin/log")).array();
}

QStringList SimProcess::FormOf(const QJsonValue& entry) {
    QStringList out;
    // Each form entry is a two-element array of key and value, so ["text","hi"] becomes "text=hi".
    for (const QJsonValue& pair : entry.toObject().value(QStringLiteral("form")).toArray())
        out << pair.toArray().at(0).toString() + QLatin1Char('=') + pair.toArray().at(1).toString();
    return out;
}
