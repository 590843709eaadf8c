#pragma once
// The simulator on an ephemeral port with one account ("bench"/"pw", product
// "1" with a balance that never runs out), a data module in a temporary
// folder, and the gateway client logged in to it.

#include "core/uDataModule.h"

#include <QProcess>
#include <QTemporaryDir>

#include <memory>

class BenchGateway {
public:
    BenchGateway();
    ~BenchGateway();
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
    std::unique_ptr<TDataModule1> m_dm;
};
