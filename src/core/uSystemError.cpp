/*
 * Turns errno values and file checks into the operator's Chinese texts. Reason maps related codes
 * onto one shared text and falls back to showing the number. ReadReason inspects the path itself
 * and reuses Reason's texts. The two Cannot texts wrap a reason for display, while Log sends
 * developer text to Qt's warning output.
 */
#include "core/uSystemError.h"

#include <QFileInfo>
#include <QtDebug>

#include <cerrno>

namespace syserr {

QString Reason(int err) {
    switch (err) {
    case ENOENT:
    case ENOTDIR:
        return QStringLiteral("文件或文件夹不存在");
    case EACCES:
    case EPERM:
        return QStringLiteral("没有访问权限");
    case EROFS:
        return QStringLiteral("磁盘是只读的");
    case EISDIR:
        return QStringLiteral("这是一个文件夹，不是文件");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("磁盘空间不足");
    case EFBIG:
        return QStringLiteral("文件太大");
    case ENAMETOOLONG:
        return QStringLiteral("文件名太长");
    case EEXIST:
        return QStringLiteral("文件已存在");
    case EBUSY:
    case ETXTBSY:
        return QStringLiteral("文件正被占用");
    case ELOOP:
        return QStringLiteral("文件是一个链接");
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return QStringLiteral("系统资源不足");
    case EIO:
        return QStringLiteral("读写磁盘出错");
    default:
        return QStringLiteral("系统错误%1").arg(err);
    }
}

// Checks in order for missing, folder and unreadable; a path that passes all three gets a generic
// cannot-read text. An empty path counts as missing.
QString ReadReason(const QString& path) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return Reason(ENOENT);
    if (info.isDir())
        return Reason(EISDIR);
    if (!info.isReadable())
        return Reason(EACCES);
    return QStringLiteral("文件无法读取");
}

QString CannotOpenText(const QString& reason) {
    return QStringLiteral("无法打开文件（%1）").arg(reason);
}

QString CannotReadText(const QString& reason) {
    return QStringLiteral("读取文件失败（%1）").arg(reason);
}

void Log(const QString& text) {
    qWarning().noquote() << text;
}

} // namespace syserr
