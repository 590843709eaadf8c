// The process that reads an .xls file holds customer data and, inherited,
// the database key: a crash in it must leave no core file.

#include "files/uWorkbookReader.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// The live children of this process.
QList<int> children() {
    QList<int> pids;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool number = false;
        const int pid = e.toInt(&number);
        if (!number)
            continue;
        QFile stat("/proc/" + e + "/stat");
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold blanks.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[0] != "Z" && rest[1].toInt() == ::getpid())
            pids << pid;
    }
    return pids;
}

std::string coreLimitOf(int pid) {
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly))
        return "unreadable";
    for (const QByteArray& line : limits.readAll().split('\n'))
        if (line.startsWith("Max core file size"))
            return line.mid(26).simplified().toStdString();
    return "missing";
}

TEST(ReadingChild, WritesNoCoreFile) {
    const QList<int> before = children();
    // The child would inherit a limit that allows core files.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &saved), 0);
    rlimit allowing{RLIM_INFINITY, RLIM_INFINITY};
    if (::setrlimit(RLIMIT_CORE, &allowing) != 0) {
        allowing = {saved.rlim_max, saved.rlim_max};
        ::setrlimit(RLIMIT_CORE, &allowing);
    }
    if (allowing.rlim_cur == 0)
        GTEST_SKIP() << "core files cannot be allowed here";
    struct Restore {
        rlimit Limit;
        ~Restore() { ::setrlimit(RLIMIT_CORE, &Limit); }
    } restore{saved};
    TWorkbookReader reader;
    ASSERT_TRUE(reader.Open(QStringLiteral(SMS_TEST_DATA "/kinds.xls")))
        << reader.Error().toStdString();
    QList<int> pids = children();
    pids.removeIf([&](int pid) { return before.contains(pid); });
    ASSERT_EQ(pids.size(), 1);
    // Soft and hard limit both 0: the child cannot raise it again.
    EXPECT_EQ(coreLimitOf(pids[0]), "0 0 bytes");
    reader.Close();
}

} // namespace
