#pragma once
// The simulator on an ephemeral port with one account ("bench"/"pw", product
// "1" with a balance that never runs out), a data module in a temporary
// folder (or, given a server URI, in a schema of its own on that server, gone
// at the end), and the gateway client logged in to it.

#include "core/uDataModule.h"
#include "sending/uNormalSend.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class BenchGateway {
public:
    explicit BenchGateway(const QString& serverUrl = QString());
    ~BenchGateway();
    // The URI the data module uses on the server; empty on the file.
    const QString& DatabaseUrl() const { return m_url; }
    int Port() const { return m_port; }
    QByteArray Url(const char* path) const;
    TDataModule1& DataModule() { return *m_dm; }

    // The floor of a gateway request: one bare libcurl POST of body to url,
    // reply discarded. False when the transfer failed.
    static bool BarePost(const QByteArray& url, const QByteArray& body);

private:
    QTemporaryDir m_dir;
    QProcess m_sim;
    int m_port = 0;
    QString m_serverUrl;
    QString m_schema;
    QString m_url;
    std::unique_ptr<TDataModule1> m_dm;
};

// SMSCLIENT_BENCH_PG_URL: the server the benchmarks may use; empty when none.
QString BenchServerUrl();

// A send's view that keeps only the last problem it was told.
class QuietSendView : public INormalSendView {
public:
    void Warn(const QString& t, TNormalSendFocus) override { Problem = t; }
    void Info(const QString&, TNormalSendFocus) override {}
    void Err(const QString& t) override { Problem = t; }
    void ShowProgress(bool) override {}
    void BatchStarting(int, int) override {}
    void Refreshed() override {}
    QString Problem;
};
