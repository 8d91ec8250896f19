// A stand-in for the GUI thread's event loop. Constructing it installs it as
// the GUI thread invoker, with the constructing thread (normally the test's
// main thread) as the GUI thread; work handed to the GUI thread then waits
// until the test pumps. Destroying it removes the invoker, dropping work
// still waiting.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace zul::test {

class TestGUIPump {
public:
    TestGUIPump();
    ~TestGUIPump();
    TestGUIPump(const TestGUIPump &) = delete;
    TestGUIPump &operator=(const TestGUIPump &) = delete;

    // Runs the work posted so far on this thread; the number of posts run.
    size_t RunPending();
    // Runs posted work as it arrives until done() holds; false when timeout
    // passed first.
    bool PumpUntil(const std::function<bool()> &done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits, without running anything, until at least n posts are waiting;
    // false on timeout.
    bool WaitForPosted(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Posts waiting to be run.
    size_t Posted() const;

private:
    mutable std::mutex FLock;
    std::condition_variable FPostedCV;
    std::deque<std::function<void()>> FPosted;
};

} // namespace zul::test
