#pragma once
// Guard against a second running copy: an advisory lock on a file named after
// the guard. The kernel drops the lock when the process ends in any way, so a
// crash never blocks the next start.

#include <QString>

// The guard of the program: the window program and smsctl share it, so that
// only one of them works on the database at a time.
inline const QString kProgramInstanceName = QStringLiteral("VelkMH_SMSCLIENT");
// What a second copy is told before it ends.
inline const QString kAlreadyRunningText = QStringLiteral("系统已运行！");

class TSingleInstance {
public:
    TSingleInstance(const QString& folder, const QString& name);
    ~TSingleInstance();
    TSingleInstance(const TSingleInstance&) = delete;
    TSingleInstance& operator=(const TSingleInstance&) = delete;

    enum class Result { Acquired, HeldByAnother, Unavailable };
    // Unavailable: the lock file cannot be made (no folder, no permission);
    // the guard then cannot tell, and the caller decides.
    Result Acquire();
    // Lets a new copy start, e.g. before a restart.
    void Release();
    bool IsHeld() const { return m_fd >= 0; }
    QString LockFilePath() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};
