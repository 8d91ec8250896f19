/*
 * Reports exceptions caught at thread edges, hands work from worker threads to one GUI thread, and
 * runs methods on threads of their own. Requests, their states, the invoker and the registry of
 * self-freeing threads sit behind one lock and one condition variable, so a single wait can react
 * to a new request or to a thread that has ended. Synchronize queues a request, posts
 * CheckSynchronize through the invoker and sleeps until the request is done or dropped. Waits for
 * method threads go through WaitServicing, which runs queued requests when it finds itself on the
 * GUI thread.
 */
#include "foundation/KEZThreadClasses.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <vector>

namespace zul {

namespace {

std::mutex gErrorLogLock;
std::function<void(const std::string &)> gErrorLog;

} // namespace

void SetUnhandledErrorLog(std::function<void(const std::string &)> log)
{
    std::lock_guard<std::mutex> lock(gErrorLogLock);
    gErrorLog = std::move(log);
}

void LogUnhandledError(const std::string &where, const std::string &what)
{
    const std::string line = where + ": " + what;
    // The handler is copied under the lock but called without it, so a log that itself reports an
    // error or installs another log does not deadlock on this non-recursive mutex.
    std::function<void(const std::string &)> log;
    {
        std::lock_guard<std::mutex> lock(gErrorLogLock);
        log = gErrorLog;
    }
    if (log) {
        try {
            log(line);
            return;
        } catch (...) {
            // fall back to standard error
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string CurrentExceptionText()
{
    try {
        // Rethrows the exception in flight just to sort it by type; with none being handled, a
        // bare throw ends the program.
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

// ---------------------------------------------------------------------------

namespace {

// Moves from rsWaiting to rsRunning to rsDone, or from rsWaiting to rsDropped, with State changed
// under the coordination lock. Work points at the caller's own function object, which stays valid
// because Synchronize does not return before one of the two end states.
struct TSyncRequest {
    enum TState { rsWaiting, rsRunning, rsDone, rsDropped };
    const std::function<void()> *Work = nullptr;
    TState State = rsWaiting;
    std::exception_ptr Error;
};

// One lock for the GUI thread's requests and the method-thread registry, so
// a wait on the GUI thread can watch both.
struct TCoordination {
    std::mutex Lock;
    std::condition_variable Changed;
    TGUIThreadInvoker Invoker;
    std::thread::id GUIThread;
    std::deque<std::shared_ptr<TSyncRequest>> Pending;
    std::map<std::thread::id, std::thread> Running; // method threads that free themselves
    std::vector<std::thread> Ended;                 // ... and have ended, not yet joined
};

TCoordination &G()
{
    static TCoordination *g = new TCoordination; // outlives every thread, never destroyed
    return *g;
}

// The caller holds the lock. A request that is running or done is left alone, since its Work may
// be in use.
void DropLocked(TCoordination &g, const std::shared_ptr<TSyncRequest> &req)
{
    if (req->State != TSyncRequest::rsWaiting)
        return;
    req->State = TSyncRequest::rsDropped;
    for (auto it = g.Pending.begin(); it != g.Pending.end(); ++it)
        if (*it == req) {
            g.Pending.erase(it);
            break;
        }
    g.Changed.notify_all();
}

// Waits, on any thread, until done() holds; on the GUI thread it runs the
// waiting Synchronize requests meanwhile. Called with lock held.
void WaitServicing(TCoordination &g, std::unique_lock<std::mutex> &lock, const std::function<bool()> &done)
{
    for (;;) {
        if (done())
            return;
        if (g.Invoker && std::this_thread::get_id() == g.GUIThread && !g.Pending.empty()) {
            // CheckSynchronize takes the same lock, so it must be free here; done() is tested
            // again afterwards because anything may have changed meanwhile.
            lock.unlock();
            CheckSynchronize();
            lock.lock();
            continue;
        }
        g.Changed.wait(lock);
    }
}

} // namespace

// Guarded by the coordination lock, not a lock of its own, so cancelling and starting a request
// cannot interleave.
struct TKEZSyncCancel::TState {
    bool Cancelled = false;
    std::shared_ptr<TSyncRequest> Current;
};

TKEZSyncCancel::TKEZSyncCancel() : FState(std::make_unique<TState>()) {}
TKEZSyncCancel::~TKEZSyncCancel() = default;

void TKEZSyncCancel::Cancel()
{
    TCoordination &g = G();
    std::lock_guard<std::mutex> lock(g.Lock);
    FState->Cancelled = true;
    if (FState->Current)
        DropLocked(g, FState->Current);
}

bool TKEZSyncCancel::Cancelled() const
{
    std::lock_guard<std::mutex> lock(G().Lock);
    return FState->Cancelled;
}

void SetGUIThreadInvoker(TGUIThreadInvoker invoker)
{
    TCoordination &g = G();
    std::unique_lock<std::mutex> lock(g.Lock);
    std::swap(g.Invoker, invoker);
    g.GUIThread = g.Invoker ? std::this_thread::get_id() : std::thread::id();
    // Ends because everything in Pending is still rsWaiting, so each call removes the front entry.
    while (!g.Pending.empty())
        DropLocked(g, g.Pending.front());
    lock.unlock(); // the old invoker is destroyed outside the lock
}

bool IsGUIThread()
{
    TCoordination &g = G();
    std::lock_guard<std::mutex> lock(g.Lock);
    return g.Invoker && std::this_thread::get_id() == g.GUIThread;
}

bool Synchronize(const std::function<void()> &work, TKEZSyncCancel *cancel)
{
    TCoordination &g = G();
    std::unique_lock<std::mutex> lock(g.Lock);
    // Tested before the direct call below, so a cancelled caller's work is refused even where no
    // hand-over is needed.
    if (cancel && cancel->FState->Cancelled)
        return false;
    if (!g.Invoker || std::this_thread::get_id() == g.GUIThread) {
        lock.unlock();
        work();
        return true;
    }
    auto req = std::make_shared<TSyncRequest>();
    req->Work = &work;
    g.Pending.push_back(req);
    if (cancel)
        cancel->FState->Current = req;
    // A copy, because the invoker is called unlocked: it may run the work at once, which takes the
    // lock, and another thread may replace g.Invoker meanwhile.
    TGUIThreadInvoker invoker = g.Invoker;
    lock.unlock();
    g.Changed.notify_all(); // a wait on the GUI thread runs it too
    try {
        // One posted call drains the whole queue. If three workers post one request each, the
        // first call may run all three, and the other two then find Pending empty and do nothing.
        invoker([] { CheckSynchronize(); });
    } catch (...) {
        LogUnhandledError("GUI thread invoker", CurrentExceptionText());
        lock.lock();
        // Has no effect if a wait on the GUI thread has already picked the request up; the wait
        // below then delivers its real outcome.
        DropLocked(g, req);
        lock.unlock();
    }
    lock.lock();
    g.Changed.wait(lock, [&] { return req->State == TSyncRequest::rsDone || req->State == TSyncRequest::rsDropped; });
    if (cancel)
        cancel->FState->Current.reset();
    const bool ran = req->State == TSyncRequest::rsDone;
    lock.unlock();
    // Readable without the lock: Error is written before State becomes rsDone, and not touched
    // after that.
    if (req->Error)
        std::rethrow_exception(req->Error);
    return ran;
}

void CheckSynchronize()
{
    TCoordination &g = G();
    std::unique_lock<std::mutex> lock(g.Lock);
    if (!g.Invoker || std::this_thread::get_id() != g.GUIThread)
        return;
    while (!g.Pending.empty()) {
        std::shared_ptr<TSyncRequest> req = g.Pending.front();
        g.Pending.pop_front();
        req->State = TSyncRequest::rsRunning;
        // Work runs unlocked so that it can call Synchronize or IsGUIThread itself, and other
        // workers can queue more requests, which this loop then also runs.
        lock.unlock();
        try {
            (*req->Work)();
        } catch (...) {
            req->Error = std::current_exception();
        }
        lock.lock();
        req->State = TSyncRequest::rsDone;
        g.Changed.notify_all();
    }
}

// ---------------------------------------------------------------------------

TKEZObjectProcThread::TKEZObjectProcThread(TObjectProc proc, bool createSuspended, bool freeOnTerminate,
                                           TThreadPriority priority)
    : Priority(priority), FProc(std::move(proc)), FFreeOnTerminate(freeOnTerminate)
{
    if (!createSuspended)
        Start(); // last: a thread that frees itself may be gone once this returns
}

TKEZObjectProcThread::~TKEZObjectProcThread()
{
    // Not joinable if never started, already joined or self-freeing; otherwise it must be joined,
    // as destroying a joinable std::thread ends the program.
    if (FThread.joinable()) {
        Terminate(); // a method that watches Terminated() may stop early
        WaitFor();
    }
}

void TKEZObjectProcThread::Start()
{
    if (FStarted)
        return;
    FStarted = true;
    if (!FFreeOnTerminate) {
        FThread = std::thread([this] { Execute(); });
        return;
    }
    TCoordination &g = G();
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(g.Lock);
        // Each start also collects the self-freeing threads that have ended since, so their
        // handles do not pile up until shut-down.
        ended.swap(g.Ended);
        // The new thread cannot finish before it is registered: its last
        // step takes this lock.
        std::thread t([self = this] {
            // The object is deleted before the thread enters Ended, so joining it means the object
            // and whatever its method captured are gone. From here on only the registry is used,
            // not self.
            self->Execute();
            delete self;
            TCoordination &c = G();
            std::lock_guard<std::mutex> l(c.Lock);
            auto it = c.Running.find(std::this_thread::get_id());
            // A thread cannot join itself, so it passes its handle on for another thread to join.
            c.Ended.push_back(std::move(it->second));
            c.Running.erase(it);
            c.Changed.notify_all();
        });
        const std::thread::id id = t.get_id();
        g.Running.emplace(id, std::move(t));
    }
    // From here on this object may already be deleted.
    for (auto &t : ended)
        t.join();
}

void TKEZObjectProcThread::Execute()
{
    try {
        if (FProc)
            FProc();
    } catch (...) {
        LogUnhandledError("Method thread", CurrentExceptionText());
    }
    TCoordination &g = G();
    {
        // Setting the flag under the lock keeps a waiter from testing it, missing the change and
        // then sleeping through the notification.
        std::lock_guard<std::mutex> lock(g.Lock);
        FFinished = true;
    }
    g.Changed.notify_all();
}

void TKEZObjectProcThread::WaitFor()
{
    if (!FThread.joinable())
        return;
    TCoordination &g = G();
    {
        std::unique_lock<std::mutex> lock(g.Lock);
        // Waits for the flag before joining: a bare join on the GUI thread would block forever if
        // the method were inside Synchronize.
        WaitServicing(g, lock, [this] { return FFinished.load(); });
    }
    FThread.join();
}

void WaitForObjectProcThreads()
{
    TCoordination &g = G();
    std::unique_lock<std::mutex> lock(g.Lock);
    for (;;) {
        // Wakes for each batch of ended threads. With two running, the first to end is joined and
        // the loop waits again; once the second is joined, both containers are empty and the
        // function returns.
        WaitServicing(g, lock, [&] { return !g.Ended.empty() || g.Running.empty(); });
        if (g.Ended.empty())
            return;
        std::vector<std::thread> ended;
        ended.swap(g.Ended);
        // Released while joining, so threads still running can take the lock to register their own
        // end.
        lock.unlock();
        for (auto &t : ended)
            t.join();
        lock.lock();
    }
}

} // namespace zul
