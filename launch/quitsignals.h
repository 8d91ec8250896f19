// The termination signals (SIGTERM, SIGINT, SIGHUP) as a request to quit:
// they are blocked in the creating thread and every thread it starts later,
// and a watcher thread of their own hands each one to a callback, which
// asks the program to end through its normal path (a running game ends
// through its launch's undo). Create it first in main, before any thread.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace zul {

class TZULQuitSignals {
public:
    // onSignal runs on the watcher thread with the signal's number.
    explicit TZULQuitSignals(std::function<void(int)> onSignal);
    ~TZULQuitSignals();
    TZULQuitSignals(const TZULQuitSignals &) = delete;
    TZULQuitSignals &operator=(const TZULQuitSignals &) = delete;

private:
    std::function<void(int)> FOnSignal;
    std::atomic<bool> FStop{false};
    std::thread FThread;
};

} // namespace zul
