#pragma once
// The readers take file names: each input goes into an anonymous memory file
// reached through /proc/self/fd.

#include <QString>

#include <cstdint>
#include <cstdio>
#include <sys/mman.h>
#include <unistd.h>

class FuzzFile {
public:
    FuzzFile(const uint8_t* data, size_t size) {
        m_fd = memfd_create("fuzz", 0);
        if (m_fd < 0 || ::write(m_fd, data, size) != ssize_t(size))
            std::abort();
        Path = QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    }
    ~FuzzFile() { ::close(m_fd); }
    QString Path;

private:
    int m_fd = -1;
};
