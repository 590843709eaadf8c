/*
 * Checks that a TSingleInstance lock on a folder and name admits one holder at a time. The holder
 * may acquire again, a second object with the same name is refused until Release, and a different
 * name is independent. A process killed while holding the lock frees it, and a folder that cannot
 * be used yields Unavailable.
 */
#include "core/uSingleInstance.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Result = TSingleInstance::Result;

TEST(SingleInstance, SecondCopyIsRefusedUntilTheFirstReleases) {
    QTemporaryDir dir;
    TSingleInstance first(dir.path(), "VelkMH_SMSCLIENT");
    TSingleInstance second(dir.path(), "VelkMH_SMSCLIENT");
    TSingleInstance other(dir.path(), "Other");
    EXPECT_EQ(first.Acquire(), Result::Acquired);
    // A repeated Acquire by the current holder still reports Acquired.
    EXPECT_EQ(first.Acquire(), Result::Acquired);
    EXPECT_EQ(second.Acquire(), Result::HeldByAnother);
    EXPECT_EQ(other.Acquire(), Result::Acquired);
    first.Release();
    EXPECT_EQ(second.Acquire(), Result::Acquired);
}

TEST(SingleInstance, LockOfAKilledProcessIsFreed) {
    QTemporaryDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child takes the lock and reports through the pipe before pausing, so the parent's first
    // attempt is sure to meet a held lock.
    if (child == 0) {
        TSingleInstance held(dir.path(), "VelkMH_SMSCLIENT");
        const char ok = held.Acquire() == Result::Acquired ? '1' : '0';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    ASSERT_EQ(ok, '1');
    TSingleInstance mine(dir.path(), "VelkMH_SMSCLIENT");
    EXPECT_EQ(mine.Acquire(), Result::HeldByAnother);
    // SIGKILL gives the child no chance to call Release, so the later Acquired shows the lock ends
    // with the process.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_EQ(mine.Acquire(), Result::Acquired);
    close(ready[0]);
    close(ready[1]);
}

TEST(SingleInstance, UnusableFolderIsReportedAsUnavailable) {
    TSingleInstance guard("/proc/no-such-folder", "VelkMH_SMSCLIENT");
    EXPECT_EQ(guard.Acquire(), Result::Unavailable);
}

} // namespace
