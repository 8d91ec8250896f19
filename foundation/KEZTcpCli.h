// Socket clients with events, over one socket and two packet buffers.
//
// Asynchronous mode: Connect starts a reader thread that connects, retries,
// polls the socket, fires the read, time-out and idle events on that thread
// and reconnects after a loss when asked to. Synchronous mode: Connect
// connects on the caller's thread and the caller waits for each answer with
// WaitForResponse. The clients only poll and signal; the OnRead handler does
// the read itself, on the socket and read buffer it is given.
//
// Disconnect and destruction stop the reader thread at once, also while it
// waits for data, for a connect or between reconnect attempts.
#pragma once

#include "foundation/KEZBuffer.h"
#include "foundation/KEZSockets.h"
#include "foundation/KEZTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace zul {

enum TKEZClientError { ceNone, ceConnect, ceRead, ceWrite };

// What the TCP and UDP clients share. TSelf is the client class (the Sender
// of every event), TSocket its socket class.
template <class TSelf, class TSocket>
class TKEZCustomClient {
public:
    using TEvent = std::function<void(TSelf* Sender, TSocket* Socket)>;
    using TErrorEvent = std::function<void(TSelf* Sender, TSocket* Socket, TKEZClientError& ErrorCode)>;
    using TReadEvent =
        std::function<void(TSelf* Sender, TSocket* Socket, TKEZSocketBuffer* ReadBuffer, bool& Disconnect)>;
    using TTimeoutEvent = std::function<void(TSelf* Sender, TSocket* Socket, bool& Disconnect)>;
    using TIdleEvent = TTimeoutEvent;
    using TBeforeReconnectEvent = std::function<void(TSelf* Sender, bool& Stop)>;
    using TReconnectedEvent = std::function<void(TSelf* Sender, TSocket* Socket, int Attempts)>;
    using TReadEventRef = TReadEvent;

    // Shortest pause between automatic connection attempts, in ms.
    static constexpr int kMinRetryPause = 100;

    virtual ~TKEZCustomClient();
    TKEZCustomClient(const TKEZCustomClient&) = delete;
    TKEZCustomClient& operator=(const TKEZCustomClient&) = delete;

    // Ends the connection for good: automatic reconnection and retries off,
    // the reader thread stopped (also one waiting to reconnect), the socket
    // closed. Called from one of the client's own event handlers, the thread
    // ends as soon as that handler returns.
    void Disconnect();

    // Synchronous mode: waits up to timeout ms (-1: ReadTimeout) for data,
    // then OnBeforeRead, OnRead, onRead, OnAfterRead; returns whether data
    // was waiting. False at once in asynchronous mode.
    bool WaitForResponse(int timeout, const TReadEventRef& onRead = nullptr, bool clearBuffer = true);

    TSocket* ClientSocket() const { return FClientSocket.get(); }
    TKEZSocketBuffer* Buffer() const { return FBuffer.get(); }
    TKEZSocketBuffer* ReadBuffer() const { return FReadBuffer.get(); }
    bool Async() const { return FAsync; }
    bool Connected() const { return FConnected.load(); }
    TKEZClientError LastError() const { return FLastError; }

    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& value) { FHost = value; }
    uint16_t Port() const { return FPort; }
    void SetPort(uint16_t value) { FPort = value; }
    const std::string& Address() const { return FAddress; }
    void SetAddress(const std::string& value) { FAddress = value; }
    void* Data() const { return FData; }
    void SetData(void* value) { FData = value; }

    uint32_t ReadTimeout() const { return FReadTimeout; }
    void SetReadTimeout(uint32_t value) { FReadTimeout = value; }
    uint32_t IdleInterval() const { return FIdleInterval; }
    void SetIdleInterval(uint32_t value) { FIdleInterval = value; }
    int ReconnectInterval() const { return FReconnectInterval; }
    void SetReconnectInterval(int value) { FReconnectInterval = value; }
    bool AutoReconnect() const { return FAutoReconnect.load(); }
    void SetAutoReconnect(bool value) { FAutoReconnect = value; }
    bool AutoConnectRetry() const { return FAutoConnectRetry.load(); }
    void SetAutoConnectRetry(bool value) { FAutoConnectRetry = value; }
    TThreadPriority ThreadPriority() const { return FThreadPriority; }
    void SetThreadPriority(TThreadPriority value) { FThreadPriority = value; }
    // Whether a reader thread is running (asynchronous mode).
    bool ThreadRunning() const { return FThreadRunning.load(); }

    TEvent OnConnecting;
    TEvent OnConnect;
    TEvent OnReady;
    TEvent OnDisconnecting;
    TEvent OnDisconnect;
    TEvent OnBeforeRead;
    TEvent OnAfterRead;
    TErrorEvent OnError;
    TReadEvent OnRead;
    TTimeoutEvent OnReadTimeout;
    TIdleEvent OnIdle;
    TBeforeReconnectEvent OnBeforeReconnect;
    TReconnectedEvent OnReconnected;

protected:
    TKEZCustomClient(int headerSizePos, bool asynchronous, TThreadPriority threadPriority);

    TSelf* Self() { return static_cast<TSelf*>(this); }
    // The common part of Connect, after the buffers are in place.
    bool StartConnect();
    // Makes the buffers for the next connection (UDP); TCP keeps its own.
    virtual void PrepareBuffers() {}
    virtual void ConnectFailed() {}
    virtual void Execute() = 0;
    // Stops the reader thread, or in synchronous mode closes the
    // connection. Every class deriving from a client calls it in its
    // destructor, before its own members go.
    void Shutdown();

    bool TryConnect();
    void CloseConnection();
    void ClearBuffers();
    bool PollRead(int timeout);
    void ReadPhase();
    // Waits ms (at least kMinRetryPause); true when the thread is to stop.
    bool PauseForRetry(int ms);
    bool Terminated() const { return FTerminated.load(); }
    bool OnReaderThread() const { return FThread.joinable() && FThread.get_id() == std::this_thread::get_id(); }

    std::unique_ptr<TSocket> FClientSocket;
    int FHeaderSizePos;
    bool FAsync;
    std::string FHost;
    uint16_t FPort = 0;
    std::string FAddress;
    void* FData = nullptr;
    std::atomic<bool> FConnected{false};
    TKEZClientError FLastError = ceNone;
    uint32_t FReadTimeout = 30000;
    uint32_t FIdleInterval = 0;
    uint32_t FIdleTime = 0;
    std::unique_ptr<TKEZSocketBuffer> FBuffer;
    std::unique_ptr<TKEZSocketBuffer> FReadBuffer;
    std::atomic<bool> FAutoReconnect{false};
    std::atomic<bool> FAutoConnectRetry{false};
    bool FAsyncReadDisconnect = false;
    int FReconnectInterval = 1000;
    TThreadPriority FThreadPriority;

private:
    void StopThread();
    void ThreadMain();

    std::thread FThread;
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FThreadRunning{false};
    bool FPollBroken = false;
    TSocketWakeup FWake;
};

class TKEZTcpCli : public TKEZCustomClient<TKEZTcpCli, TTcpClient> {
public:
    TKEZTcpCli(int headerSizePos, bool asynchronous, TThreadPriority threadPriority = tpNormal, int bufSize = 1024);
    ~TKEZTcpCli() override;

    // Connects to Host:Port: in synchronous mode at once (the result tells
    // whether it worked), in asynchronous mode on a new reader thread (true
    // when started). False when already connected.
    bool Connect();

    TEvent OnConnectFailed;

protected:
    void ConnectFailed() override;
    void Execute() override;
};

using TKEZClientEvent = TKEZTcpCli::TEvent;
using TKEZClientErrorEvent = TKEZTcpCli::TErrorEvent;
using TKEZClientReadEvent = TKEZTcpCli::TReadEvent;
using TKEZClientTimeoutEvent = TKEZTcpCli::TTimeoutEvent;
using TKEZClientIdleEvent = TKEZTcpCli::TIdleEvent;
using TKEZClientBeforeReconnectEvent = TKEZTcpCli::TBeforeReconnectEvent;
using TKEZClientReconnectedEvent = TKEZTcpCli::TReconnectedEvent;
using TKEZTCPClientReadEventRef = TKEZTcpCli::TReadEventRef;

} // namespace zul
