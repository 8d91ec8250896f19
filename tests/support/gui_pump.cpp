#include "tests/support/gui_pump.h"

#include "foundation/KEZThreadClasses.h"

namespace zul::test {

TestGUIPump::TestGUIPump()
{
    SetGUIThreadInvoker([this](const std::function<void()> &work) {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FPosted.push_back(work);
        }
        FPostedCV.notify_all();
    });
}

TestGUIPump::~TestGUIPump()
{
    SetGUIThreadInvoker(nullptr);
}

size_t TestGUIPump::RunPending()
{
    std::deque<std::function<void()>> posted;
    {
        std::lock_guard<std::mutex> lock(FLock);
        posted.swap(FPosted);
    }
    for (auto &work : posted)
        work();
    return posted.size();
}

bool TestGUIPump::PumpUntil(const std::function<bool()> &done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        RunPending();
        if (done())
            return true;
        std::unique_lock<std::mutex> lock(FLock);
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // done() may turn true on a worker without a post: look again soon.
        FPostedCV.wait_for(lock, std::chrono::milliseconds(5), [this] { return !FPosted.empty(); });
    }
}

bool TestGUIPump::WaitForPosted(size_t n, std::chrono::milliseconds timeout)
{
    std::unique_lock<std::mutex> lock(FLock);
    return FPostedCV.wait_for(lock, timeout, [&] { return FPosted.size() >= n; });
}

size_t TestGUIPump::Posted() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FPosted.size();
}

} // namespace zul::test
