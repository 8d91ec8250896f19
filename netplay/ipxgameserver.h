// A game server inside a relay network: for games whose network code wants
// a server that takes part in the game. It receives every packet its
// network's members send (on the relay thread), runs a thread of its own and
// a tic thread, and answers through the relay.
#pragma once

#include "foundation/KEZThreadClasses.h"
#include "netplay/ipxrelayserver.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul {

// A manual-reset event.
class TIPXGameServerEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event is (or becomes) set within timeoutMs.
    bool WaitFor(int timeoutMs);

private:
    mutable std::mutex FLock;
    std::condition_variable FCond;
    bool FSet = false;
};

// Writes a log line unless cancel is set first; false when it was not
// written.
using TIPXGameServerLogEvent = std::function<bool(const std::string& msg, const std::atomic<bool>& cancel)>;
using TIPXGameServerTicEvent = TKEZSyncEvent<void()>;

// The timer of a game server: calls OnTicEvent every interval once started.
class TIPXGameServerTicThread {
public:
    TIPXGameServerTicThread() = default;
    // Sets the event, ends the thread and joins it.
    ~TIPXGameServerTicThread();
    TIPXGameServerTicThread(const TIPXGameServerTicThread&) = delete;
    TIPXGameServerTicThread& operator=(const TIPXGameServerTicThread&) = delete;

    // Starts the thread with an interval in milliseconds (0 or more); once.
    void Start(int intervalMs);
    int TicInterval() const { return FTicInterval.load(); }

    TIPXGameServerTicEvent OnTicEvent;

private:
    void Execute();

    TIPXGameServerEvent FTicEvent;
    std::atomic<int> FTicInterval{-1};
    std::atomic<bool> FTerminated{false};
    std::mutex FDeferredLock;
    std::vector<std::string> FDeferred;
    std::thread FThread;
};

class TIPXGameServer : public TIPXNetworkGameServer {
public:
    TIPXGameServer(TIPXRelayServer* srvObj, TIPXNetwork* networkObj, int16_t maxNodes, const std::string& name);
    // Ends the server thread and the tic thread. A subclass whose Execute
    // uses its own members calls StopServer first in its destructor.
    ~TIPXGameServer() override;
    TIPXGameServer(const TIPXGameServer&) = delete;
    TIPXGameServer& operator=(const TIPXGameServer&) = delete;

    // Starts the server thread (Execute); the maker calls it once the
    // object is whole, before the relay calls Init.
    void StartServer();
    // Asks the server thread to end, wakes it and joins it; then the tic
    // thread. Safe to call again, and safe under the relay's network lock:
    // the threads send only through the cancellable relay calls.
    void StopServer();

    int16_t MaxNodes() const { return FMaxNodes; }
    std::string Name() const;
    bool Terminated() const { return FTerminated.load(); }

    // Set before StartServer. Lines that could not be written while the
    // server was ending are written by StopServer once the threads are gone.
    TIPXGameServerLogEvent OnLog;

protected:
    // The server thread's body; empty here.
    virtual void Execute() {}
    // Wakes the server thread from its waits when it is asked to end.
    virtual void WakeUp() {}

    void SetName(const std::string& name);
    // "name: msg" to OnLog.
    void Log(const std::string& msg);

    // The tic: its handler, start (a new timer every time) and stop.
    void SetTicHandler(std::function<void()> handler);
    void StartTic(int intervalMs);
    void StopTic();

    // Sends a whole packet (header and payload) inside the network; false
    // when the network is gone or the server is ending.
    bool SendToNetwork(const TIPXHeader& header, const uint8_t* data, size_t size);
    // The network's member count; -1 when the server is ending.
    int NetworkConnectionCount();
    bool RelayActive() const;

    TIPXRelayServer* FSrvObj;
    TIPXNetwork* FNetworkObj;
    int16_t FMaxNodes;

private:
    mutable std::mutex FNameLock;
    std::string FName;
    std::atomic<bool> FTerminated{false};
    std::mutex FDeferredLock;
    std::vector<std::string> FDeferred;
    std::thread FThread;
    std::mutex FTicLock;
    std::function<void()> FTicHandler;
    std::unique_ptr<TIPXGameServerTicThread> FTicThread;
};

} // namespace zul
