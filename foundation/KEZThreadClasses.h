// Thread helpers shared by the library: handlers that may be assigned while
// another thread calls them, the report of exceptions caught at a thread's
// edge, and the method thread.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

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

} // namespace zul
