/*
 * Runs a socket client either in the caller's thread or on its own reader thread. Synchronously,
 * StartConnect calls TryConnect and the caller then fetches answers with WaitForResponse;
 * asynchronously, ThreadMain runs Execute, which connects, polls through ReadPhase, closes and may
 * reconnect. StopThread ends that thread by setting FTerminated and signalling FWake, which the
 * retry pauses wait on and the socket is given. Asynchronous connection and read events fire on
 * the reader thread, so a handler that calls back into the client takes the OnReaderThread
 * branches.
 */
#include "foundation/KEZTcpCli.h"

#include "foundation/KEZUDPCli.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>

namespace zul {

namespace {

// Lowering a thread's priority works for every user; raising it needs a
// privilege, and without one the thread simply keeps the normal priority.
void ApplyThreadPriority(TThreadPriority p)
{
    // Nice values run backwards: 19 is the lowest priority and -15 the highest here. Out-of-range
    // priorities are clamped to the ends of the table, and 0 needs no call.
    static constexpr int kNice[] = {19, 10, 5, 0, -5, -10, -15};
    const int nice = kNice[std::clamp(static_cast<int>(p), 0, 6)];
    // On Linux, setpriority with a thread id changes that thread alone. The result is ignored.
    if (nice != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), nice);
}

template <class F, class... A>
void Fire(const F& handler, A&&... args)
{
    // Handlers are optional, and calling an empty std::function would throw.
    if (handler)
        handler(std::forward<A>(args)...);
}

// Calls a handler where an exception from it must not stop the teardown.
template <class F, class... A>
void FireGuarded(const F& handler, A&&... args)
{
    try {
        Fire(handler, std::forward<A>(args)...);
    } catch (...) {
    }
}

} // namespace

template <class TSelf, class TSocket>
TKEZCustomClient<TSelf, TSocket>::TKEZCustomClient(int headerSizePos, bool asynchronous,
                                                   TThreadPriority threadPriority)
    : FClientSocket(std::make_unique<TSocket>()), FHeaderSizePos(headerSizePos), FAsync(asynchronous),
      FThreadPriority(threadPriority)
{
    // The socket keeps using this member's address, so FWake must stay alive for as long as the
    // socket may wait on it.
    FClientSocket->SetWakeup(&FWake);
}

template <class TSelf, class TSocket>
TKEZCustomClient<TSelf, TSocket>::~TKEZCustomClient()
{
    Shutdown();
}

template <class TSelf, class TSocket>
void TKEZCustomClient<TSelf, TSocket>::Shutdown()
{
    // With a thread, closing is left to ThreadMain, so the connection is not torn down from two
    // threads.
    if (FThread.joinable())
        StopThread();
    else if (FConnected)
        CloseConnection();
}

template <class TSelf, class TSocket>
void TKEZCustomClient<TSelf, TSocket>::StopThread()
{
    if (!FThread.joinable())
        return;
    // The flag is set before the signal so that a thread woken by it already finds the order to
    // stop.
    FTerminated = true;
    FWake.Signal();
    // A thread cannot join itself. FThread stays joinable here, and a later StartConnect,
    // Disconnect or Shutdown from another thread joins it.
    if (OnReaderThread())
        return;  // the thread ends once the running handler returns
    FThread.join();
    // Reset only after the join; earlier, the thread could miss the signal and sleep out its full
    // wait.
    FWake.Reset();
}

template <class TSelf, class TSocket>
void TKEZCustomClient<TSelf, TSocket>::ThreadMain()
{
    ApplyThreadPriority(FThreadPriority);
    try {
        Execute();
    } catch (...) {
        // An exception from a handler of the connect phase ends the thread.
    }
    // Covers the ways out of Execute that skip its own close, an exception among them. If the
    // connection is already closed, this does nothing.
    CloseConnection();
    FThreadRunning = false;
}

template <class TSelf, class TSocket>
bool TKEZCustomClient<TSelf, TSocket>::StartConnect()
{
    if (FConnected || OnReaderThread())
        return false;
    // A thread that ended by itself is still joinable, and assigning a new std::thread over it
    // would terminate the program. Joining first also makes it safe to clear the buffers.
    if (FAsync && FThread.joinable()) {
        StopThread();
        ClearBuffers();
    }
    FAsyncReadDisconnect = false;
    FIdleTime = 0;
    FClientSocket->Close();
    FClientSocket->SetRemoteHost(FHost);
    FClientSocket->SetRemotePort(std::to_string(FPort));
    FClientSocket->SetBlockMode(bmBlocking);
    PrepareBuffers();
    FBuffer->SetSocket(FClientSocket.get());
    if (!FAsync)
        return TryConnect();
    // Both stop signals may be left over from an earlier stop and would end the new thread at
    // once, so they are cleared before it starts.
    FTerminated = false;
    FWake.Reset();
    // Set before the thread exists, or a thread that fails quickly could write its false first and
    // be overwritten.
    FThreadRunning = true;
    FThread = std::thread([this] { ThreadMain(); });
    return true;
}

template <class TSelf, class TSocket>
void TKEZCustomClient<TSelf, TSocket>::Disconnect()
{
    // From a handler on the reader thread the call can only ask for the stop: the flags make
    // ReadPhase and Execute leave, and ThreadMain closes the connection after the handler returns.
    if (OnReaderThread()) {
        FAutoReconnect = false;
        FAutoConnectRetry = false;
        FAsyncReadDisconnect = true;
        StopThread();
        return;
    }
    if (FAsync) {
        // Also a thread that is between attempts: it must not come back.
        if (!FThread.joinable())
            return;
        // Both retry settings remain off afterwards, so a caller who wants them for the next
        // connection must set them again.
        FAutoReconnect = false;
        FAutoConnectRetry = false;
        StopThread();
        // The join above guarantees that no reader is using the buffers any more.
        ClearBuffers();
    } else if (FConnected) {
        FAutoReconnect = false;
        FAutoConnectRetry = false;
        CloseConnection();
    }
}

template <class TSelf, class TSocket>
void TKEZCustomClient<TSelf, TSocket>::ClearBuffers()
{
    if (FBuffer)
        FBuffer->Clear();
    if (FReadBuffer)
        FReadBuffer->Clear();
}

template <class TSelf, class TSocket>
bool TKEZCustomClient<TSelf, TSocket>::PauseForRetry(int ms)
{
    // True tells the caller to give up. The lower limit keeps an interval of 0 from turning the
    // retry loop into a busy loop.
    return FWake.Wait(std::max(ms, kMinRetryPause)) || Terminated();
}

// Makes one attempt in asynchronous mode, where Execute does the repeating, but loops here in
// synchronous mode while FAutoConnectRetry is on and no handler sets stop.
template <class TSelf, class TSocket>
bool TKEZCustomClient<TSelf, TSocket>::TryConnect()
{
    FConnected = false;
    FLastError = ceNone;
    try {
        Fire(OnConnecting, Self(), FClientSocket.get());
        bool stop = false;
        do {
            if (Terminated())
                break;
            FClientSocket->Open();
            if (FClientSocket->Connected()) {
                // Set before the events, so that OnConnect and OnReady handlers already see a
                // connected client.
                FConnected = true;
                if (FAsync)
                    FAsyncReadDisconnect = false;
                Fire(OnConnect, Self(), FClientSocket.get());
                Fire(OnReady, Self(), FClientSocket.get());
                return true;
            }
            FConnected = false;
            // With retries on, a failed attempt is not an error yet and is announced only through
            // ConnectFailed.
            if (!FAutoConnectRetry && OnError) {
                FLastError = ceConnect;
                OnError(Self(), FClientSocket.get(), FLastError);
            }
            ConnectFailed();
            if (!FAsync) {
                stop = false;
                Fire(OnBeforeReconnect, Self(), stop);
                // The pause is skipped when no further attempt follows, so a single failed connect
                // returns without delay.
                if (FAutoConnectRetry && !stop && PauseForRetry(kMinRetryPause))
                    break;
            }
        } while (FAutoConnectRetry && !FAsync && !stop);
    } catch (...) {
        // A failing handler counts as a failed attempt.
    }
    return false;
}

template <class TSelf, class TSocket>
void TKEZCustomClient<TSelf, TSocket>::CloseConnection()
{
    // Execute and ThreadMain both call this, and the test keeps the disconnect events from firing
    // twice for one connection.
    if (!FConnected)
        return;
    FireGuarded(OnDisconnecting, Self(), FClientSocket.get());
    if (FClientSocket->Connected())
        FClientSocket->Disconnect();
    else
        FClientSocket->Close();
    // Cleared before OnDisconnect so that its handler sees the client as disconnected.
    FConnected = false;
    FireGuarded(OnDisconnect, Self(), FClientSocket.get());
    // In asynchronous mode the buffers are cleared after the thread is joined, by Disconnect or
    // StartConnect.
    if (!FAsync)
        ClearBuffers();
}

template <class TSelf, class TSocket>
bool TKEZCustomClient<TSelf, TSocket>::PollRead(int timeout)
{
    // A negative timeout selects FReadTimeout, capped because the unsigned setting may exceed what
    // an int holds.
    if (timeout < 0)
        timeout = static_cast<int>(std::min<uint32_t>(FReadTimeout, INT_MAX));
    // False is returned for a time-out, urgent data and a failed poll alike; this flag lets
    // ReadPhase tell the last from the others.
    FPollBroken = false;
    bool readable = false;
    bool urgent = false;
    TSocket* s = FClientSocket.get();
    if (!s->Select(&readable, nullptr, &urgent, timeout)) {
        const int res = s->LastSelectResult();
        // A failing poll (or a socket that is gone) does not get better by
        // polling again: the link counts as broken.
        FPollBroken = res == -1 || res == -3;
        return false;
    }
    // Urgent data is dealt with first. Ordinary data that arrived with it stays in the socket for
    // the next poll.
    if (urgent || !readable) {
        if (urgent) {
            if (OnError) {
                FLastError = ceRead;
                OnError(Self(), s, FLastError);
            }
            // Take the urgent byte off, or the next poll reports it again.
            char oob;
            ::recv(s->Handle(), &oob, 1, MSG_OOB | MSG_DONTWAIT);
        }
        return false;
    }
    FIdleTime = 0;
    if (!FAsync) {
        // Datagrams are separate messages, so leftovers of the previous one are dropped. A TCP
        // stream keeps its leftovers, as a message may span several reads.
        if constexpr (std::is_same_v<TSocket, TUdpSocket>)
            FReadBuffer->Clear();
        return true;
    }
    Fire(OnBeforeRead, Self(), s);
    if (OnRead) {
        OnRead(Self(), s, FReadBuffer.get(), FAsyncReadDisconnect);
        // Whatever the handler leaves in the buffer is discarded, so it must take what it needs
        // before returning.
        FReadBuffer->Clear();
    }
    Fire(OnAfterRead, Self(), s);
    return true;
}

template <class TSelf, class TSocket>
void TKEZCustomClient<TSelf, TSocket>::ReadPhase()
{
    while (!Terminated() && FConnected) {
        try {
            const bool ok = PollRead(-1);
            // Checked again after the poll, because a stop may arrive while it waits or from
            // within a read handler.
            if (Terminated() || FPollBroken)
                break;
            if (!ok) {
                Fire(OnReadTimeout, Self(), FClientSocket.get(), FAsyncReadDisconnect);
                if (FAsyncReadDisconnect)
                    break;
                // Idle time is counted in whole read time-outs, and PollRead zeroes it when data
                // arrives. With FReadTimeout 1000 and FIdleInterval 3500, OnIdle fires on the
                // fourth quiet poll in a row.
                FIdleTime += FReadTimeout;
                if (FIdleTime >= FIdleInterval) {
                    Fire(OnIdle, Self(), FClientSocket.get(), FAsyncReadDisconnect);
                    FIdleTime = 0;
                }
            }
            if (FAsyncReadDisconnect)
                break;
        } catch (...) {
            // A failing read, time-out or idle handler ends the connection.
            break;
        }
    }
}

template <class TSelf, class TSocket>
bool TKEZCustomClient<TSelf, TSocket>::WaitForResponse(int timeout, const TReadEventRef& onRead, bool clearBuffer)
{
    if (FAsync)
        return false;
    const bool ok = PollRead(timeout);
    bool disconnect = false;
    TSocket* s = FClientSocket.get();
    // OnBeforeRead and OnAfterRead fire even when nothing arrived; only the read handlers depend
    // on ok.
    Fire(OnBeforeRead, Self(), s);
    if (ok && OnRead) {
        OnRead(Self(), s, FReadBuffer.get(), disconnect);
        // With a second handler waiting, clearing is put off so that onRead gets the same buffer.
        if (clearBuffer && !onRead)
            FReadBuffer->Clear();
    }
    if (ok && onRead && !disconnect) {
        onRead(Self(), s, FReadBuffer.get(), disconnect);
        if (clearBuffer)
            FReadBuffer->Clear();
    }
    Fire(OnAfterRead, Self(), s);
    // Closing waits until OnAfterRead has run. The result still reports that data had arrived.
    if (disconnect)
        CloseConnection();
    return ok;
}

// The template's bodies are in a source file, so other files can link only against the
// instantiations listed here.
template class TKEZCustomClient<TKEZTcpCli, TTcpClient>;
template class TKEZCustomClient<TKEZUDPCli, TUdpSocket>;

// ---- TKEZTcpCli ----

TKEZTcpCli::TKEZTcpCli(int headerSizePos, bool asynchronous, TThreadPriority threadPriority, int bufSize)
    : TKEZCustomClient(headerSizePos, asynchronous, threadPriority)
{
    // The buffers start without a socket; StartConnect attaches the client's socket to FBuffer.
    FBuffer = std::make_unique<TKEZSocketBuffer>(nullptr, headerSizePos, bufSize);
    FReadBuffer = std::make_unique<TKEZSocketBuffer>(nullptr, headerSizePos, bufSize);
}

TKEZTcpCli::~TKEZTcpCli()
{
    // The thread has to end here, before the base destructor, because it runs Execute and fires
    // events that belong to this class.
    Shutdown();
}

bool TKEZTcpCli::Connect()
{
    return StartConnect();
}

void TKEZTcpCli::ConnectFailed()
{
    Fire(OnConnectFailed, this, FClientSocket.get());
}

void TKEZTcpCli::Execute()
{
    int attempts = 0;
    while (!Terminated()) {
        bool connected = false;
        while (!Terminated()) {
            // Zero means the very first attempt, which starts at once. Later ones pause first, and
            // announce themselves through OnBeforeReconnect when FAutoReconnect is on.
            if (attempts > 0) {
                if (FAutoReconnect) {
                    bool stop = false;
                    Fire(OnBeforeReconnect, this, stop);
                    if (stop || PauseForRetry(FReconnectInterval))
                        return;
                } else if (PauseForRetry(kMinRetryPause)) {
                    return;
                }
            }
            if (TryConnect()) {
                connected = true;
                break;
            }
            // Without retries, a first attempt or (once reconnection was
            // switched off) any attempt that fails ends the thread.
            if (!FAutoConnectRetry && (attempts == 0 || !FAutoReconnect))
                return;
            // Wraps to 1 instead of 0, so a very long series of failures is never mistaken for a
            // first attempt.
            attempts = attempts >= INT_MAX - 1 ? 1 : attempts + 1;
        }
        if (!connected)
            return;
        // Two failed attempts followed by a success report 2. After a lost link the count restarts
        // at 1, so an immediate success reports 1.
        if (attempts > 0)
            Fire(OnReconnected, this, FClientSocket.get(), attempts);
        ReadPhase();
        // Closing before the reconnect test makes OnDisconnect fire ahead of the next
        // OnBeforeReconnect.
        CloseConnection();
        attempts = 1;
        if (!FAutoReconnect || Terminated())
            return;
    }
}

} // namespace zul
