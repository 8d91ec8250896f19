/*
 * Blocks the quit signals in the creating thread and collects them on a watcher thread until the
 * destructor stops it.
 */
#include "launch/quitsignals.h"

#include <csignal>
#include <ctime>
#include <pthread.h>

namespace zul {

namespace {

sigset_t QuitSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

TZULQuitSignals::TZULQuitSignals(std::function<void(int)> onSignal) : FOnSignal(std::move(onSignal))
{
    const sigset_t set = QuitSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    FThread = std::thread([this, set] {
        // Each wait ends after 200 ms at the latest, so the destructor's join takes about that
        // long at most, plus any callback still running.
        const timespec slice{0, 200 * 1000 * 1000};
        while (!FStop) {
            int sig = sigtimedwait(&set, nullptr, &slice);
            if (sig > 0 && FOnSignal)
                FOnSignal(sig);
        }
    });
}

TZULQuitSignals::~TZULQuitSignals()
{
    FStop = true;
    if (FThread.joinable())
        FThread.join();
}

} // namespace zul
