/*
 * Helpers for tests that wait on the Qt event loop or provoke process-level failures. waitUntil,
 * waitWhileProgressing and spin all loop the same way, processing events for up to 10 ms and then
 * sleeping 1 ms, so queued signals and timers run while the test waits. tempDir keeps every
 * QTemporaryDir it makes alive until exit. killedMidway forks a child and times its SIGKILL from a
 * byte the child sends down a pipe. FileSizeLimit lowers RLIMIT_FSIZE and ignores SIGXFSZ while it
 * lives, and puts both back when destroyed.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <memory>
#include <vector>

#include <csignal>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

bool waitUntil(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    // done is checked before the deadline, so a condition that already holds returns true even
    // with a timeout of 0.
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

bool waitWhileProgressing(const std::function<bool()>& done, const std::function<long long()>& progress,
                          int stallMs) {
    long long seen = progress();
    QDeadlineTimer stall(stallMs);
    while (!done()) {
        // Any change, up or down, restarts the stall timer.
        if (const long long now = progress(); now != seen) {
            seen = now;
            stall.setRemainingTime(stallMs);
        } else if (stall.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString tempDir() {
    // The static list keeps each folder alive, so folders are only removed when it is destroyed at
    // exit; each call adds a new one.
    static std::vector<std::unique_ptr<QTemporaryDir>> dirs;
    dirs.push_back(std::make_unique<QTemporaryDir>());
    return dirs.back()->path();
}

bool killedMidway(int delayUs, const std::function<void(const std::function<void()>& started)>& work) {
    // A child forked from this many-threaded process can find a lock (the
    // allocator's, a library's) held by a thread it did not inherit, and then
    // never starts: after ten seconds it is killed, and another is forked.
    for (int attempt = 0; attempt < 3; ++attempt) {
        int started[2];
        if (::pipe(started) != 0) return false;
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            // The child sends one byte once work reports it has started, then waits in pause until
            // it is killed.
            work([&] { (void)!::write(started[1], "s", 1); });
            ::pause();
            ::_exit(0);
        }
        ::close(started[1]);
        // The parent's write end is closed, so a child that exits without writing makes poll
        // report a hang-up and read return 0, and began stays false.
        pollfd ready{started[0], POLLIN, 0};
        char byte = 0;
        const bool began = ::poll(&ready, 1, 10000) == 1 && ::read(started[0], &byte, 1) == 1;
        ::close(started[0]);
        // The delay counts from the child's start byte, not from the fork.
        if (began) ::usleep(useconds_t(delayUs));
        ::kill(child, SIGKILL);
        int status = 0;
        if (::waitpid(child, &status, 0) != child) return false;
        if (began) return true;
    }
    return false;
}

FileSizeLimit::FileSizeLimit(long long bytes) {
    // With SIGXFSZ ignored, a write past the limit fails with an error instead of killing the test
    // process.
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    previous_ = limit.rlim_cur;
    limit.rlim_cur = rlim_t(bytes);
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit was changed, so only the soft limit is put back.
    limit.rlim_cur = rlim_t(previous_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, previousHandler_);
}

}  // namespace testsupport
