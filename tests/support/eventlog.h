// A thread-safe list of event names for tests of classes that raise events
// on their own threads, with bounded waits.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace zul::test {

class TEventLog {
public:
    void Add(const std::string& e)
    {
        {
            std::lock_guard lock(FLock);
            FEvents.push_back(e);
        }
        FChanged.notify_all();
    }
    std::vector<std::string> Events() const
    {
        std::lock_guard lock(FLock);
        return FEvents;
    }
    void Clear()
    {
        std::lock_guard lock(FLock);
        FEvents.clear();
    }
    size_t CountOf(const std::string& e) const
    {
        std::lock_guard lock(FLock);
        return static_cast<size_t>(std::count(FEvents.begin(), FEvents.end(), e));
    }
    // Waits until pred holds over the events; false after timeoutMs.
    bool WaitFor(const std::function<bool(const std::vector<std::string>&)>& pred, int timeoutMs = 5000) const
    {
        std::unique_lock lock(FLock);
        return FChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return pred(FEvents); });
    }
    bool WaitForEvent(const std::string& e, size_t times = 1, int timeoutMs = 5000) const
    {
        return WaitFor(
            [&](const std::vector<std::string>& v) {
                return static_cast<size_t>(std::count(v.begin(), v.end(), e)) >= times;
            },
            timeoutMs);
    }

private:
    mutable std::mutex FLock;
    mutable std::condition_variable FChanged;
    std::vector<std::string> FEvents;
};

// Waits until cond() holds, polling; false after timeoutMs.
inline bool WaitUntil(const std::function<bool()>& cond, int timeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace zul::test
