#include "service/clienttypes_workers.h"

#include "foundation/KEZData.h"
#include "foundation/KEZThreadClasses.h"

#include <algorithm>
#include <chrono>
#include <climits>

namespace zul {

// ---------------------------------------------------------------------------
// TZULGUIWorkerThread
// ---------------------------------------------------------------------------

TZULGUIWorkerThread::~TZULGUIWorkerThread()
{
    StopAndJoin();
}

void TZULGUIWorkerThread::Start()
{
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
            LogUnhandledError("Worker thread", CurrentExceptionText());
        }
    });
}

void TZULGUIWorkerThread::StopAndJoin()
{
    {
        std::lock_guard<std::mutex> g(FWakeLock);
        FTerminated = true;
    }
    FWake.notify_all();
    // A wait for the GUI thread would block the join when the GUI thread is
    // the one stopping this thread: drop it.
    FCancel.Cancel();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

bool TZULGUIWorkerThread::WaitTick(int ms)
{
    std::unique_lock<std::mutex> l(FWakeLock);
    return !FWake.wait_for(l, std::chrono::milliseconds(ms), [this] { return FTerminated.load(); });
}

bool TZULGUIWorkerThread::Synchronize(const std::function<void()> &fn)
{
    if (Terminated())
        return false;
    try {
        return zul::Synchronize(fn, &FCancel);
    } catch (...) {
        LogUnhandledError("GUI thread work", CurrentExceptionText());
        return true;
    }
}

// ---------------------------------------------------------------------------
// TZULGameDataProcessor
// ---------------------------------------------------------------------------

TZULGameDataProcessor::TZULGameDataProcessor(TZULUploadGameStats upload, int tickMs)
    : FUpload(std::move(upload)), FTick(std::max(1, tickMs))
{
    Start();
}

TZULGameDataProcessor::~TZULGameDataProcessor()
{
    StopAndJoin();
    // Documents added after the thread ended go with the queue.
}

void TZULGameDataProcessor::AddData(std::shared_ptr<TZULGameDriver> gameDriver, std::unique_ptr<TKEZData> data)
{
    if (!data)
        return;
    std::lock_guard<std::mutex> g(FCS);
    FQueue.push_back({std::move(gameDriver), std::move(data)});
}

void TZULGameDataProcessor::Execute()
{
    try {
        while (!Terminated()) {
            WaitTick(FTick);
            ProcessQueue();
        }
    } catch (...) {
        LogUnhandledError("Statistics upload", CurrentExceptionText());
    }
    // Once more: being stopped, this only gathers what arrived meanwhile,
    // and everything left is freed.
    ProcessQueue();
    FProcessQueue.clear();
}

void TZULGameDataProcessor::ProcessQueue()
{
    {
        std::lock_guard<std::mutex> g(FCS);
        if (!FQueue.empty()) {
            // Leftovers of a failed pass give way to the new documents.
            FProcessQueue.clear();
            FProcessQueue = std::move(FQueue);
            FQueue.clear();
        }
    }
    // Newest first.
    while (!Terminated() && !FProcessQueue.empty()) {
        TItem item = std::move(FProcessQueue.back());
        FProcessQueue.pop_back();
        bool ok = false;
        try {
            ok = FUpload && FUpload(*this, item.Driver, *item.Data);
        } catch (...) {
            LogUnhandledError("Statistics upload", CurrentExceptionText());
        }
        if (!ok)
            break;
    }
}

// ---------------------------------------------------------------------------
// TZULClientIdleTimeoutThread
// ---------------------------------------------------------------------------

namespace {
int MinutesToMs(int minutes)
{
    constexpr int kMaxMinutes = INT_MAX / 60000;
    return std::clamp(minutes, 0, kMaxMinutes) * 60000;
}
} // namespace

TZULClientIdleTimeoutThread::TZULClientIdleTimeoutThread(int tickMs, int idleTimeoutMs)
    : FTimeout(std::max(1, tickMs)), FIdleTimeout(std::max(0, idleTimeoutMs))
{
    Start();
}

TZULClientIdleTimeoutThread::~TZULClientIdleTimeoutThread()
{
    Stop();
    StopAndJoin();
}

int TZULClientIdleTimeoutThread::IdleTimeout() const
{
    std::lock_guard<std::mutex> g(FCS);
    return FIdleTimeout;
}

void TZULClientIdleTimeoutThread::SetIdleTimeout(int minutes)
{
    std::lock_guard<std::mutex> g(FCS);
    FIdleTimeout = MinutesToMs(minutes);
}

void TZULClientIdleTimeoutThread::Restart()
{
    std::lock_guard<std::mutex> g(FCS);
    FCounter = 0;
    FStarted = true;
}

void TZULClientIdleTimeoutThread::Stop()
{
    std::lock_guard<std::mutex> g(FCS);
    FCounter = 0;
    FStarted = false;
}

void TZULClientIdleTimeoutThread::ResetCounter()
{
    std::lock_guard<std::mutex> g(FCS);
    FCounter = 0;
}

int TZULClientIdleTimeoutThread::Counter() const
{
    std::lock_guard<std::mutex> g(FCS);
    return FCounter;
}

bool TZULClientIdleTimeoutThread::Started() const
{
    std::lock_guard<std::mutex> g(FCS);
    return FStarted;
}

void TZULClientIdleTimeoutThread::Execute()
{
    while (WaitTick(FTimeout)) {
        bool fire = false;
        {
            std::lock_guard<std::mutex> g(FCS);
            if (FStarted) {
                FCounter = FCounter > INT_MAX - FTimeout ? INT_MAX : FCounter + FTimeout;
                if (FIdleTimeout == 0)
                    FCounter = 0;
                else
                    fire = FCounter >= FIdleTimeout;
            }
        }
        if (!fire)
            continue;
        Synchronize([this] {
            if (OnTimeout)
                OnTimeout(*this);
        });
        std::lock_guard<std::mutex> g(FCS);
        FCounter = 0;
    }
    std::lock_guard<std::mutex> g(FCS);
    FStarted = false;
}

} // namespace zul
