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

// One job handed to the GUI thread. Shared by the waiting worker and the
// job, so either may go first.
struct TZULGUIWorkerThread::TSyncState {
    enum TState { Pending, Running, Done, Dropped };
    std::mutex Lock;
    std::condition_variable Changed;
    TState State = Pending;

    // Moves Pending to to; False when the job already left Pending.
    bool Leave(TState to)
    {
        std::lock_guard<std::mutex> g(Lock);
        if (State != Pending)
            return false;
        State = to;
        Changed.notify_all();
        return true;
    }
    void Finish()
    {
        std::lock_guard<std::mutex> g(Lock);
        State = Done;
        Changed.notify_all();
    }
};

namespace {
// Goes with the last copy of a posted job: a job destroyed unrun wakes its
// worker.
struct TSyncTicket {
    std::function<void()> Fn;
    std::function<void()> OnDrop;
    ~TSyncTicket()
    {
        if (OnDrop)
            OnDrop();
    }
};
} // namespace

TZULGUIWorkerThread::TZULGUIWorkerThread(TZULGUIPost post) : FPost(std::move(post)) {}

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
        if (FCurrentSync) {
            std::lock_guard<std::mutex> s(FCurrentSync->Lock);
            FCurrentSync->Changed.notify_all();
        }
    }
    FWake.notify_all();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

bool TZULGUIWorkerThread::WaitTick(int ms)
{
    std::unique_lock<std::mutex> l(FWakeLock);
    return !FWake.wait_for(l, std::chrono::milliseconds(ms), [this] { return FTerminated.load(); });
}

bool TZULGUIWorkerThread::Synchronize(std::function<void()> fn)
{
    if (!FPost || Terminated())
        return false;
    auto state = std::make_shared<TSyncState>();
    {
        std::lock_guard<std::mutex> g(FWakeLock);
        if (FTerminated)
            return false;
        FCurrentSync = state;
    }
    auto ticket = std::make_shared<TSyncTicket>();
    ticket->Fn = std::move(fn);
    ticket->OnDrop = [state] { state->Leave(TSyncState::Dropped); };
    FPost([ticket, state] {
        if (!state->Leave(TSyncState::Running))
            return;  // the worker stopped waiting: do nothing
        try {
            ticket->Fn();
        } catch (...) {
            LogUnhandledError("GUI job", CurrentExceptionText());
        }
        state->Finish();
    });
    ticket.reset();  // the posted job holds the only ticket now

    bool ran;
    {
        std::unique_lock<std::mutex> l(state->Lock);
        for (;;) {
            if (state->State == TSyncState::Done || state->State == TSyncState::Dropped)
                break;
            if (state->State == TSyncState::Pending && Terminated()) {
                // Stopped before the GUI thread took the job: it will skip it.
                state->State = TSyncState::Dropped;
                break;
            }
            // A running job is waited for: it may use this thread's object.
            state->Changed.wait(l);
        }
        ran = state->State == TSyncState::Done;
    }
    std::lock_guard<std::mutex> g(FWakeLock);
    FCurrentSync.reset();
    return ran;
}

// ---------------------------------------------------------------------------
// TZULGameDataProcessor
// ---------------------------------------------------------------------------

TZULGameDataProcessor::TZULGameDataProcessor(TZULUploadGameStats upload, TZULGUIPost post, int tickMs)
    : TZULGUIWorkerThread(std::move(post)), FUpload(std::move(upload)), FTick(std::max(1, tickMs))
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

TZULClientIdleTimeoutThread::TZULClientIdleTimeoutThread(int tickMs, int idleTimeoutMs, TZULGUIPost post)
    : TZULGUIWorkerThread(std::move(post)), FTimeout(std::max(1, tickMs)), FIdleTimeout(std::max(0, idleTimeoutMs))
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

// The GUI event queue is not in the tree yet: until it is, no job reaches
// the GUI thread and every Synchronize returns False.
TZULGUIPost GUIQueuePost()
{
    return TZULGUIPost();
}

} // namespace zul
