#pragma once
// The gateway simulator as a child process on an ephemeral loopback port. It
// ends with this object, and with this process however that ends.

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

class SimProcess {
public:
    // config: JSON text; empty uses the simulator's built-in demo account.
    explicit SimProcess(const QByteArray& config = QByteArray());
    ~SimProcess();

    bool Started() const { return m_port > 0; }
    int Port() const { return m_port; }
    // "127.0.0.1:<port>", the form of the ServerIp parameter.
    QString ServerIp() const;
    // "http://127.0.0.1:<port>/"
    QString BaseUrl() const;

    // Admin calls; the reply body (JSON), or an empty document on failure.
    QJsonDocument AdminGet(const QString& path) const;
    QJsonDocument AdminPost(const QString& path, const QByteArray& json) const;

    // The logged gateway requests, oldest first.
    QJsonArray Log() const;
    // The decoded form of one logged request as "key=value" lines, in order.
    static QStringList FormOf(const QJsonValue& entry);

private:
    QProcess m_process;
    QTemporaryDir m_dir;
    int m_port = 0;
};
