/*
 * Keeps a mutex-guarded list of open database files and writes operator-named files through a
 * temporary beside the target. GuardLiveFile records each path's absolute name and, when it
 * exists, its device and inode. IsLiveDatabase matches a path by name, stored identity, current
 * identity or canonical path. TSafeFile asks it in Open and again just before the rename in
 * Commit. Open makes an exclusive owner-only temporary, Write fills it, and Commit syncs it, sets
 * the final mode and renames it over the landing path; any failure keeps the first error and
 * removes the temporary.
 */
#include "uSafeFile.h"

#include "uFileOps.h"
#include "uSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QMutex>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace safefile {

namespace {

// HaveId is false when the path could not be stat'ed at guard time; the identity check then skips
// Dev and Ino.
struct LiveFile {
    QString Path; // absolute
    bool HaveId = false;
    dev_t Dev = 0;
    ino_t Ino = 0;
};

QMutex g_liveLock;
QList<LiveFile> g_live;

bool statOf(const QString& path, struct stat* st) {
    return ::stat(QFile::encodeName(path).constData(), st) == 0;
}

// Where a write to path lands: the file a symbolic link points to.
QString landingPath(const QString& path) {
    const QFileInfo info(path);
    if (!info.isSymLink())
        return info.absoluteFilePath();
    const QString canonical = info.canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A dangling link: the file it names is made.
    return QFileInfo(info.symLinkTarget()).absoluteFilePath();
}

} // namespace

QString DatabaseRefusalText() {
    return QStringLiteral("不能覆盖数据库文件");
}

void GuardLiveFile(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char(':'))) // in memory
        return;
    LiveFile f;
    f.Path = QFileInfo(path).absoluteFilePath();
    struct stat st {};
    if (statOf(f.Path, &st)) {
        f.HaveId = true;
        f.Dev = st.st_dev;
        f.Ino = st.st_ino;
    }
    QMutexLocker lock(&g_liveLock);
    g_live.append(f);
}

// Removes only the first matching entry, so a path guarded twice stays live until released twice.
void ReleaseLiveFile(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
    QMutexLocker lock(&g_liveLock);
    for (qsizetype i = 0; i < g_live.size(); ++i) {
        if (g_live[i].Path == absolute) {
            g_live.removeAt(i);
            return;
        }
    }
}

bool IsLiveDatabase(const QString& path) {
    // Names are compared after cleanPath, so "a/./b" matches "a/b" even before the file exists.
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    struct stat target {};
    const bool exists = statOf(absolute, &target);
    const QString canonical = exists ? QFileInfo(absolute).canonicalFilePath() : QString();
    QMutexLocker lock(&g_liveLock);
    for (const LiveFile& f : std::as_const(g_live)) {
        if (QDir::cleanPath(f.Path) == absolute)
            return true;
        // A missing target can match only by name; the identity checks need its stat.
        if (!exists)
            continue;
        // The file the connection opened, and whatever now stands at its name.
        if (f.HaveId && f.Dev == target.st_dev && f.Ino == target.st_ino)
            return true;
        struct stat now {};
        if (statOf(f.Path, &now) && now.st_dev == target.st_dev && now.st_ino == target.st_ino)
            return true;
        if (!canonical.isEmpty() && QFileInfo(f.Path).canonicalFilePath() == canonical)
            return true;
    }
    return false;
}

TSafeFile::TSafeFile(const QString& target, TNewFileMode mode) : m_target(target), m_mode(mode) {}

TSafeFile::~TSafeFile() {
    Cancel();
}

bool TSafeFile::fail(const QString& error) {
    // Only the first error is kept; later Write and Commit calls return false at once, so Error()
    // reports the original cause.
    if (m_error.isEmpty())
        m_error = error;
    Cancel();
    return false;
}

bool TSafeFile::failErrno(const QString& what, int err) {
    syserr::Log(what + m_target + QStringLiteral(": ") + qt_error_string(err));
    return fail(what + syserr::Reason(err));
}

bool TSafeFile::Open() {
    if (m_fd >= 0 || !m_temp.isEmpty())
        return fail(QStringLiteral("文件已打开"));
    if (m_target.isEmpty())
        return fail(QStringLiteral("未指定文件名"));
    const QString landing = landingPath(m_target);
    // Both the name as given and where it lands are checked, so a symbolic link to the database is
    // refused too.
    if (IsLiveDatabase(m_target) || IsLiveDatabase(landing))
        return fail(DatabaseRefusalText());
    if (QFileInfo(landing).isDir())
        return failErrno(QStringLiteral("无法创建文件："), EISDIR);

    const QString folder = QFileInfo(landing).absolutePath();
    const mode_t createMode = m_mode == TNewFileMode::OwnerOnly ? 0600 : 0666;
    // Up to 100 random names are tried. O_EXCL with O_NOFOLLOW makes open fail rather than reuse
    // an existing file or follow a link, and only EEXIST moves on to another name.
    for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
        // The 64-bit value is masked to 40 bits, giving at most 10 hex digits, zero-padded to
        // exactly 10.
        const QString name =
            folder + QStringLiteral("/.smsclient-%1.part")
                         .arg(QRandomGenerator::global()->generate64() & 0xffffffffffULL, 10, 16,
                              QLatin1Char('0'));
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return failErrno(QStringLiteral("无法创建文件："), errno);
        m_fd = fd;
        m_temp = name;
    }
    // All 100 names being taken is reported as EEXIST.
    if (m_fd < 0)
        return failErrno(QStringLiteral("无法创建文件："), EEXIST);
    // The kernel applied the umask (and a folder's default ACL) to the mode
    // asked for: that is what a new file here gets. Until it is complete the
    // file is the owner's alone.
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        return failErrno(QStringLiteral("无法创建文件："), errno);
    // For example, umask 022 turns the 0666 asked for into 0644, which Commit restores for Umask
    // files.
    m_newMode = st.st_mode & 0777;
    if (::fchmod(m_fd, S_IRUSR | S_IWUSR) != 0)
        return failErrno(QStringLiteral("无法创建文件："), errno);
    return true;
}

bool TSafeFile::Write(QByteArrayView bytes) {
    if (!m_error.isEmpty())
        return false;
    if (m_fd < 0)
        return fail(QStringLiteral("文件未打开"));
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        // write may take fewer bytes than asked, so p advances by n until nothing is left, and
        // EINTR simply retries.
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        // A zero return would loop forever, so it is reported as EIO.
        if (n <= 0)
            return failErrno(QStringLiteral("写入文件失败："), n < 0 ? errno : EIO);
        p += n;
        left -= n;
    }
    return true;
}

bool TSafeFile::Commit() {
    if (!m_error.isEmpty())
        return false;
    if (m_fd < 0)
        return fail(QStringLiteral("文件未打开"));
    const QByteArray temp = QFile::encodeName(m_temp);
    // A writer that wrote the file by name may have made a new one.
    struct stat mine {};
    struct stat named {};
    if (::fstat(m_fd, &mine) != 0 || ::lstat(temp.constData(), &named) != 0)
        return failErrno(QStringLiteral("保存文件失败："), errno);
    // A different inode under the temporary name means a by-name writer replaced it. The
    // descriptor is reopened read-only on that file so fsync and fchmod act on what will be
    // renamed.
    if (mine.st_dev != named.st_dev || mine.st_ino != named.st_ino) {
        ::close(m_fd);
        m_fd = ::open(temp.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m_fd < 0)
            return failErrno(QStringLiteral("保存文件失败："), errno);
    }

    const QString landing = landingPath(m_target);
    // OwnerOnly gives 0600 and Umask gives the mode seen at Open. An existing regular file at the
    // landing path overrides either with all its bits, so replacing a 0640 file keeps 0640 even
    // for OwnerOnly.
    mode_t mode = m_mode == TNewFileMode::OwnerOnly ? 0600 : m_newMode;
    struct stat old {};
    if (::stat(QFile::encodeName(landing).constData(), &old) == 0 && S_ISREG(old.st_mode))
        mode = old.st_mode & 07777;
    if (::fsync(m_fd) != 0)
        return failErrno(QStringLiteral("保存文件失败："), errno);
    if (::fchmod(m_fd, mode) != 0)
        return failErrno(QStringLiteral("保存文件失败："), errno);
    // m_fd is cleared before close, so a failed close does not make Cancel close the descriptor a
    // second time.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failErrno(QStringLiteral("保存文件失败："), errno);

    // Asked again at the last moment: the database may have opened meanwhile.
    if (IsLiveDatabase(m_target) || IsLiveDatabase(landing))
        return fail(DatabaseRefusalText());
    // The temporary sits in the landing file's folder, so the rename stays within one file system.
    if (::rename(temp.constData(), QFile::encodeName(landing).constData()) != 0)
        return failErrno(QStringLiteral("无法替换文件："), errno);
    // Cleared at once so Cancel, and with it the destructor, does not unlink the renamed file.
    m_temp.clear();
    fileops::SyncFolder(landing);
    return true;
}

void TSafeFile::Cancel() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(QFile::encodeName(m_temp).constData());
        m_temp.clear();
    }
}

// On any failed step the temporary is already removed by fail, and only Error() is passed out.
bool WriteFile(const QString& path, QByteArrayView bytes, QString* error, TNewFileMode mode) {
    TSafeFile file(path, mode);
    if (file.Open() && file.Write(bytes) && file.Commit())
        return true;
    if (error)
        *error = file.Error();
    return false;
}

} // namespace safefile
