// Thread helpers shared by the library: handlers that may be assigned while
// another thread calls them, the report of exceptions caught at a thread's
// edge, running work on the GUI thread, and the method thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "foundation/KEZTypes.h"

namespace zul {

// An event handler that one thread may assign while another thread calls it.
// A call holds the handler's own lock, so once an assignment has returned the
// old handler is no longer running anywhere. A handler must therefore never
// wait for the thread that assigns it, and must not assign itself.
template <class Signature> class TKEZSyncEvent;

template <class R, class... Args> class TKEZSyncEvent<R(Args...)> {
public:
    using Handler = std::function<R(Args...)>;

    TKEZSyncEvent() = default;
    TKEZSyncEvent(const TKEZSyncEvent &) = delete;
    TKEZSyncEvent &operator=(const TKEZSyncEvent &) = delete;

    TKEZSyncEvent &operator=(Handler handler)
    {
        Handler old;
        {
            std::lock_guard<std::mutex> lock(FLock);
            old = std::exchange(FHandler, std::move(handler));
        }
        return *this; // old is destroyed outside the lock
    }
    TKEZSyncEvent &operator=(std::nullptr_t) { return *this = Handler(); }

    explicit operator bool() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return static_cast<bool>(FHandler);
    }

    // Calls the handler when one is assigned; false when none is.
    template <class... CallArgs> bool operator()(CallArgs &&...args) const
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FHandler)
            return false;
        FHandler(std::forward<CallArgs>(args)...);
        return true;
    }

private:
    mutable std::mutex FLock;
    Handler FHandler;
};

// Where exceptions caught at a thread's edge (a thread body, a queued GUI
// handler) are reported. The program points it at its system log; until
// then, and when it is cleared, reports go to standard error.
void SetUnhandledErrorLog(std::function<void(const std::string &)> log);
// Reports "<where>: <what>" through the installed log.
void LogUnhandledError(const std::string &where, const std::string &what);
// The text of the exception being handled; call only inside a catch block.
std::string CurrentExceptionText();

// ---------------------------------------------------------------------------
// The GUI thread.
//
// The GUI installs one function that hands work to the GUI thread's event
// loop: it must run the work there soon and must not wait for it (Qt:
// QMetaObject::invokeMethod(receiver, work, Qt::QueuedConnection)). All
// waiting is done here, so that a wait on the GUI thread for a worker (the
// queue's or a method thread's shut-down) can run the worker's pending
// requests itself instead of dead-locking. An invoker that does wait works
// while the program runs, but can hang such a shut-down.
//
// Without an installed invoker there is no GUI thread: Synchronize runs its
// work on the calling thread.

using TGUIThreadInvoker = std::function<void(const std::function<void()> &)>;

// Installs the invoker; the calling thread becomes the GUI thread. Work still
// waiting from the previous invoker is dropped (its Synchronize returns false).
void SetGUIThreadInvoker(TGUIThreadInvoker invoker);
// True on the thread that installed the current invoker.
bool IsGUIThread();

// Lets another thread drop a Synchronize call that has not started yet.
class TKEZSyncCancel {
public:
    TKEZSyncCancel();
    ~TKEZSyncCancel();
    TKEZSyncCancel(const TKEZSyncCancel &) = delete;
    TKEZSyncCancel &operator=(const TKEZSyncCancel &) = delete;
    // Drops the call waiting for the GUI thread, if any, and every later
    // one. Work that is already running is not interrupted: its Synchronize
    // returns when it has.
    void Cancel();
    bool Cancelled() const;

private:
    friend bool Synchronize(const std::function<void()> &, TKEZSyncCancel *);
    struct TState;
    std::unique_ptr<TState> FState;
};

// Runs work on the GUI thread and waits until it has returned; an exception
// from it is raised again here. Runs at once on the GUI thread itself. False
// when the work was dropped without running (cancel, invoker replaced).
bool Synchronize(const std::function<void()> &work, TKEZSyncCancel *cancel = nullptr);

// Runs the Synchronize requests waiting for the GUI thread. The posted work
// calls it; it is public so a GUI thread that waits in a loop of its own can
// keep workers moving. Does nothing off the GUI thread.
void CheckSynchronize();

// ---------------------------------------------------------------------------
// Method threads.

using TObjectProc = std::function<void()>;

// TThreadPriority (foundation/KEZTypes.h) is kept for the callers' sake;
// Linux threads of one user all run at the normal priority, so the value is
// stored but changes nothing here.

// A thread that runs one method once and ends. The method is not told to
// stop: Terminate only sets the flag it may read through Terminated().
//
// With freeOnTerminate the object must come from new; it deletes itself
// after the method returns and must not be touched after construction
// (after Start when created suspended). Such threads are still tracked:
// WaitForObjectProcThreads joins them all.
class TKEZObjectProcThread {
public:
    TKEZObjectProcThread(TObjectProc proc, bool createSuspended = false, bool freeOnTerminate = false,
                         TThreadPriority priority = tpNormal);
    // Sets the termination flag and waits until the method has returned (a
    // thread that frees itself is joined by WaitForObjectProcThreads instead).
    ~TKEZObjectProcThread();
    TKEZObjectProcThread(const TKEZObjectProcThread &) = delete;
    TKEZObjectProcThread &operator=(const TKEZObjectProcThread &) = delete;

    // Starts a thread created suspended; no effect once started.
    void Start();
    void Terminate() { FTerminated = true; }
    bool Terminated() const { return FTerminated; }
    // True once the method has returned.
    bool Finished() const { return FFinished; }
    // Waits until the method has returned. Not for a thread that frees itself.
    void WaitFor();

    TThreadPriority Priority;

private:
    void Execute();

    TObjectProc FProc;
    const bool FFreeOnTerminate;
    bool FStarted = false;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FFinished{false};
    std::thread FThread; // only for threads that do not free themselves
};

// Waits until every method thread that frees itself has ended, and joins
// them. On the GUI thread it runs their Synchronize requests meanwhile. The
// program calls it at shut-down, after the GUI event queue is gone.
void WaitForObjectProcThreads();

} // namespace zul
