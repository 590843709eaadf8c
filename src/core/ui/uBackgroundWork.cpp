/*
 * Runs work on a new QThread while a local event loop, ignoring user input, keeps the screen
 * updating until the thread's finished signal quits the loop.
 */
#include "uBackgroundWork.h"

#include <QEventLoop>
#include <QThread>

#include <atomic>
#include <memory>

bool RunWhileWaiting(const std::function<bool()>& work) {
    std::atomic<bool> result{false};
    std::unique_ptr<QThread> thread(QThread::create([&] { result = work(); }));
    QEventLoop loop;
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    thread->start();
    // The thread may have ended before the loop listens.
    if (!thread->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    return result;
}
