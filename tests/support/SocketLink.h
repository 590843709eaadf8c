#pragma once
// The test server reached through a socket folder that a test can make
// vanish and come back: the link stands for the network while the server
// itself keeps running.

#include "core/uAppEnv.h"
#include "support/TestSupport.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

class SocketLink {
public:
    SocketLink() : m_link(m_dir.path() + QStringLiteral("/sock")) {
        appenv::TServerAddress a;
        if (appenv::ParseServerUrl(TestServerUrl(), &a) && a.Host.startsWith(QLatin1Char('/')))
            m_target = a.Host;
    }
    // False without a test server on a local socket.
    bool Usable() const { return !m_target.isEmpty(); }
    // url with its socket folder replaced by the link.
    QString Through(QString url) const {
        return url.replace(QStringLiteral("host=") + m_target, QStringLiteral("host=") + m_link);
    }
    void Up() {
        ASSERT_EQ(::symlink(QFile::encodeName(m_target).constData(),
                            QFile::encodeName(m_link).constData()),
                  0);
    }
    void Down() { ASSERT_EQ(::unlink(QFile::encodeName(m_link).constData()), 0); }

private:
    QTemporaryDir m_dir;
    QString m_link;
    QString m_target;
};

// Ends the server session of d from a second connection, as a server
// restart or a cut network would.
inline void CutConnection(db::Database& d, const QString& url) {
    const QStringList pid = column(d, QStringLiteral("select pg_backend_pid()"));
    ASSERT_EQ(pid.size(), 1);
    db::Database admin;
    ASSERT_TRUE(admin.openServer(url)) << admin.lastError().toStdString();
    db::Statement q(admin, QStringLiteral("select pg_terminate_backend(cast(? as integer))"));
    q.bind(1, pid[0]);
    ASSERT_TRUE(q.step()) << q.error().toStdString();
    EXPECT_EQ(q.text(0), QStringLiteral("t"));
}
