#pragma once
// The one way the program writes a file the operator named (exports, saved
// lists, refused rows, backups, the autostart entry):
// - a file that an open database connection of ours holds is never replaced,
//   whatever name reaches it (a symbolic link, a hard link, another spelling);
// - the content goes to a temporary file beside the target and is renamed
//   over it only when everything was written, so a failed save leaves the
//   earlier file whole;
// - a new file gets the mode the operator's umask gives, a replaced file
//   keeps its mode; while it is written only the owner can read it.
// A target that is a symbolic link is written where the link points.

#include <QByteArrayView>
#include <QString>

namespace safefile {

// What the operator is told when a save names the database file.
QString DatabaseRefusalText();

// Open database files, kept by db::Database while a connection is open.
void GuardLiveFile(const QString& path);
void ReleaseLiveFile(const QString& path);
// Whether path names (or links to) a file GuardLiveFile holds.
bool IsLiveDatabase(const QString& path);

enum class TNewFileMode {
    Umask,     // 0666 less the umask (exports, saved lists)
    OwnerOnly, // 0600 (database backups)
};

class TSafeFile {
public:
    explicit TSafeFile(const QString& target, TNewFileMode mode = TNewFileMode::Umask);
    ~TSafeFile(); // a file not committed leaves no trace
    TSafeFile(const TSafeFile&) = delete;
    TSafeFile& operator=(const TSafeFile&) = delete;

    // Refuses the database and makes the temporary file; false with Error().
    bool Open();
    // The temporary file, for a writer that opens files by name itself (it
    // must write that file in place, not replace it).
    QString TempPath() const { return m_temp; }
    bool Write(QByteArrayView bytes);
    // Flushes, sets the mode and renames over the target; false with Error(),
    // the target then as it was.
    bool Commit();
    // Drops the temporary file.
    void Cancel();
    QString Error() const { return m_error; }

private:
    bool fail(const QString& error);
    bool failErrno(const QString& what, int err);

    QString m_target;
    TNewFileMode m_mode;
    QString m_temp;
    int m_fd = -1;
    unsigned m_newMode = 0;
    QString m_error;
};

// bytes to path through a TSafeFile; false with the reason in error.
bool WriteFile(const QString& path, QByteArrayView bytes, QString* error,
               TNewFileMode mode = TNewFileMode::Umask);

} // namespace safefile
