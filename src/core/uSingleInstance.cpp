/*
 * Takes and drops the one-copy guard. Acquire creates the lock file if needed and asks flock for
 * an exclusive lock without waiting, keeping the descriptor in m_fd while it holds the lock.
 * Release and the destructor unlock and close that descriptor. An m_fd of -1 means the lock is not
 * held, so a repeated Acquire or Release does nothing more.
 */
#include "uSingleInstance.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

TSingleInstance::TSingleInstance(const QString& folder, const QString& name)
    : m_path(QDir(folder).filePath(name + QStringLiteral(".lock"))) {}

TSingleInstance::~TSingleInstance() {
    Release();
}

TSingleInstance::Result TSingleInstance::Acquire() {
    if (m_fd >= 0)
        return Result::Acquired;
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    const QByteArray p = QFile::encodeName(m_path);
    int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return Result::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // EWOULDBLOCK means another process holds the lock; any other flock failure leaves the
        // guard unable to tell.
        const bool held = errno == EWOULDBLOCK;
        ::close(fd);
        return held ? Result::HeldByAnother : Result::Unavailable;
    }
    m_fd = fd;
    return Result::Acquired;
}

void TSingleInstance::Release() {
    if (m_fd < 0)
        return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}
