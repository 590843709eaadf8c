/*
 * Small file-system steps for replacing a database file: deleting a file's journal,
 * write-ahead-log and shared-memory companions, renaming over a target with one POSIX rename,
 * fsyncing the containing folder, and comparing two paths by device and inode.
 */
#include "uFileOps.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileops {

void RemoveSideFiles(const QString& path) {
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

void RemoveWithSideFiles(const QString& path) {
    // The file first: a journal without its file is never replayed.
    QFile::remove(path);
    RemoveSideFiles(path);
}

bool RenameOver(const QString& from, const QString& to) {
    // POSIX rename replaces an existing target in one step; false on any failure.
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

void SyncFolder(const QString& path) {
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failed open skips the flush without a report.
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool SameFile(const QString& a, const QString& b) {
    struct stat sa {};
    struct stat sb {};
    // False when either path is missing; two links to one file compare equal.
    return ::stat(QFile::encodeName(a).constData(), &sa) == 0 &&
           ::stat(QFile::encodeName(b).constData(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

} // namespace fileops
