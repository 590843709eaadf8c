// Backup, restore and the cleanup of old send history.

#include "uBookCopy.h"
#include "uClock.h"
#include "uDataModule.h"
#include "uFileOps.h"
#include "uSafeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <limits>
#include <optional>

namespace {

// Days of history kept by the cleanup, or std::nullopt when the setting
// cannot be trusted to keep anything: a text that is not a whole number (the
// integer default would be 0, keeping only today), a negative count or one
// beyond int. Absent or empty: 0, today's sends kept.
std::optional<qint64> historySaveDays(const std::optional<QString>& stored) {
    if (!stored || stored->trimmed().isEmpty())
        return 0;
    bool ok = false;
    const qint64 days = stored->trimmed().toLongLong(&ok, 10);
    if (!ok || days < 0 || days > std::numeric_limits<int>::max())
        return std::nullopt;
    return days;
}

} // namespace

QString TDataModule1::BackupFileName() const {
    return DatabaseBackupDir() + Clock::Now().toString(QStringLiteral("yyyyMMddHHmmss")) +
           QStringLiteral(".db");
}

QString TDataModule1::BackupDoneText() {
    return QStringLiteral("备份完成！");
}

QString TDataModule1::BackupFailedText() {
    return QStringLiteral("备份失败！");
}

bool TDataModule1::BackupDatabase(const QString& dbfile) {
    // Inside a transaction the copy could hold rows that are later rolled back.
    if (!UniConnection1.isOpen() || UniConnection1.transactionDepth() > 0 ||
        UniConnection1.inTransaction())
        return false;
    QString target = dbfile;
    if (target.isEmpty()) {
        if (!QDir().mkpath(DatabaseBackupDir()))
            return false;
        target = BackupFileName();
    }
    // Written beside the target and renamed over it, so a failed copy never
    // replaces a good backup; never over the live file (the connection would
    // be left on the unlinked old one).
    safefile::TSafeFile part(target, safefile::TNewFileMode::OwnerOnly);
    if (!part.Open())
        return false;
    const QString partName = part.TempPath();
    bool ok = false;
    {
        db::Database copy;
        ok = copy.open(partName, m_options.Key);
        if (ok && OnServer())
            ok = bookcopy::CopyBook(UniConnection1, copy, bookcopy::TTargetRule::MustBeEmpty)
                     .Result == bookcopy::TCopyResult::Copied;
        else if (ok)
            ok = UniConnection1.backupTo(copy);
    }
    fileops::RemoveSideFiles(partName);
    ok = ok && part.Commit();
    if (ok)
        fileops::RemoveSideFiles(target);
    return ok;
}

bool TDataModule1::TryNewDatabase(const QString& dbfile) {
    UniConnection2.close();
    // Opening creates a missing file; a candidate must already exist.
    if (!QFileInfo(dbfile).isFile())
        return false;
    bool ok = UniConnection2.open(dbfile, m_options.Key);
    if (ok) {
        // Any database opens under the right key; ours holds its settings table.
        db::Statement probe(UniConnection2, QStringLiteral("select count(*) from SystemParams"));
        ok = probe.step() && probe.ok();
    }
    UniConnection2.close();
    return ok;
}

bool TDataModule1::restoreIntoServer(const QString& dbfile) {
    if (!UniConnection1.isOpen() &&
        !UniConnection1.openServer(m_options.DatabaseUrl, m_options.DatabasePassword))
        return false;
    // Opening creates a missing file: the backup must be there already.
    if (!QFileInfo(dbfile).isFile() || !UniConnection2.open(dbfile, m_options.Key))
        return false;
    const bool ok =
        bookcopy::CopyBook(UniConnection2, UniConnection1, bookcopy::TTargetRule::Replace).Result ==
        bookcopy::TCopyResult::Copied;
    UniConnection2.close();
    return ok;
}

bool TDataModule1::RestoreDatabase(const QString& dbfile) {
    if (OnServer())
        return restoreIntoServer(dbfile);
    // An open connection would keep writing to the file being replaced.
    if (UniConnection1.isOpen())
        return false;
    const QString target = DatabasePath();
    QFile source(dbfile);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    QByteArray chunk;
    while (!(chunk = source.read(1 << 20)).isEmpty()) {
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            break;
        }
    }
    if (source.error() != QFileDevice::NoError)
        out.cancelWriting();
    if (!out.commit())
        return false;
    fileops::RemoveSideFiles(target);
    return true;
}

void TDataModule1::ClearHistoryRecords() {
    if (GetSystemParamStr(QStringLiteral("AutoDeleteRecords"), QString()) != QLatin1String("1"))
        return;
    const std::optional<qint64> days =
        historySaveDays(FindSystemParam(QStringLiteral("RecordSaveDays")));
    if (!days)
        return;
    // Sends dated before the cut-off go. A cut-off after today would take
    // today's sends and more; one before the first year cannot be compared
    // as text.
    const QDate today = Clock::Today();
    const QDate cutoff = today.addDays(-*days);
    if (!cutoff.isValid() || cutoff > today || cutoff.year() < 1)
        return;
    const QString cutoffText = cutoff.toString(QStringLiteral("yyyy-MM-dd"));
    // A SendTime that is no date (empty, say) is never before the cut-off.
    // A send whose journal is still open stays, however old: the next login
    // must still tell what became of it.
    const QString older = QStringLiteral("SendTime like '____-__-__%' and substr(SendTime,1,10)<? "
                                         "and UserId=? and ID "
                                         "not in (select RecordId from SmsSendBatches where "
                                         "Closed='0')");

    db::Transaction tx(UniConnection1);
    if (!tx.ok())
        return;
    // The journal and the detail rows of those sends go with them.
    const QString ofOlder = QStringLiteral(" where RecordId in (select ID from SmsRecords where ") +
                            older + QLatin1Char(')');
    for (const QString& sql : {QStringLiteral("delete from SmsSendBatches") + ofOlder,
                               QStringLiteral("delete from SmsRecordDetails") + ofOlder,
                               QStringLiteral("delete from SmsRecords where ") + older}) {
        db::Statement del(UniConnection1, sql);
        if (!del.bind(1, cutoffText).bind(2, UserId).exec())
            return;
    }
    tx.commit();
}
