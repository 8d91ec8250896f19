/*
 * Runs a game server's two threads: the server thread, which executes the subclass's Execute, and
 * a timer thread, which calls a handler at each time-out until its event is set. Sending and
 * counting members go through the relay with FTerminated as the cancel flag, so a relay call can
 * give up while StopServer is joining the threads. Stopping sets that flag, wakes and joins the
 * server thread, ends the timer, and only then writes the log lines held back. A stopped server
 * cannot be started again.
 */
#include "netplay/ipxgameserver.h"

#include <chrono>

namespace zul {

// ---------------------------------------------------------------------------
// TIPXGameServerEvent

void TIPXGameServerEvent::Set()
{
    {
        // Changed under the lock so that a waiter cannot miss it between testing FSet and going to
        // sleep.
        std::lock_guard lock(FLock);
        FSet = true;
    }
    FCond.notify_all();
}

void TIPXGameServerEvent::Reset()
{
    std::lock_guard lock(FLock);
    FSet = false;
}

bool TIPXGameServerEvent::IsSet() const
{
    std::lock_guard lock(FLock);
    return FSet;
}

bool TIPXGameServerEvent::WaitFor(int timeoutMs)
{
    std::unique_lock lock(FLock);
    return FCond.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs), [this] { return FSet; });
}

// ---------------------------------------------------------------------------
// TIPXGameServerTicThread

TIPXGameServerTicThread::~TIPXGameServerTicThread()
{
    // Set before the event, so that the woken loop finds it and leaves.
    FTerminated = true;
    FTicEvent.Set();
    if (FThread.joinable())
        FThread.join();
}

void TIPXGameServerTicThread::Start(int intervalMs)
{
    if (FThread.joinable() || intervalMs < 0)
        return;
    FTicInterval = intervalMs;
    FThread = std::thread([this] { Execute(); });
}

void TIPXGameServerTicThread::Execute()
{
    while (!FTerminated) {
        const int interval = FTicInterval.load();
        if (interval < 0)
            break;
        // Each time-out is a tic; the event ends the wait.
        while (!FTerminated && !FTicEvent.WaitFor(interval)) {
            // An exception leaving the thread's function would end the whole program; dropping it
            // lets the next tic come.
            try {
                OnTicEvent();
            } catch (...) {
            }
        }
    }
}

// ---------------------------------------------------------------------------
// TIPXGameServer

TIPXGameServer::TIPXGameServer(TIPXRelayServer* srvObj, TIPXNetwork* networkObj, int16_t maxNodes,
                               const std::string& name)
    : FSrvObj(srvObj), FNetworkObj(networkObj), FMaxNodes(maxNodes), FName(name)
{
}

TIPXGameServer::~TIPXGameServer()
{
    StopServer();
}

void TIPXGameServer::StartServer()
{
    if (FThread.joinable() || FTerminated)
        return;
    FThread = std::thread([this] {
        try {
            Execute();
        } catch (...) {
        }
    });
}

void TIPXGameServer::StopServer()
{
    FTerminated = true;
    WakeUp();
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
    StopTic();
    std::vector<std::string> lines;
    {
        std::lock_guard lock(FDeferredLock);
        lines.swap(FDeferred);
    }
    // FTerminated is set by now and would cancel these writes, so a flag that stays false is
    // passed.
    static const std::atomic<bool> kNever{false};
    if (OnLog)
        for (const std::string& line : lines)
            OnLog(line, kNever);
}

std::string TIPXGameServer::Name() const
{
    std::lock_guard lock(FNameLock);
    return FName;
}

void TIPXGameServer::SetName(const std::string& name)
{
    std::lock_guard lock(FNameLock);
    FName = name;
}

void TIPXGameServer::Log(const std::string& msg)
{
    if (!OnLog)
        return;
    std::string line = Name() + ": " + msg;
    if (OnLog(line, FTerminated))
        return;
    std::lock_guard lock(FDeferredLock);
    // At most 64 lines are held back; further ones are dropped.
    if (FDeferred.size() < 64)
        FDeferred.push_back(std::move(line));
}

void TIPXGameServer::SetTicHandler(std::function<void()> handler)
{
    std::lock_guard lock(FTicLock);
    FTicHandler = std::move(handler);
}

void TIPXGameServer::StartTic(int intervalMs)
{
    // Declared before the lock and so destroyed after it is released: the old timer is joined
    // outside FTicLock, and a handler waiting for that lock cannot block the join. The new timer
    // may already run by then.
    std::unique_ptr<TIPXGameServerTicThread> old;
    std::lock_guard lock(FTicLock);
    old = std::move(FTicThread);
    if (FTerminated)
        return;
    FTicThread = std::make_unique<TIPXGameServerTicThread>();
    if (FTicHandler)
        FTicThread->OnTicEvent = FTicHandler;
    FTicThread->Start(intervalMs);
}

void TIPXGameServer::StopTic()
{
    std::unique_ptr<TIPXGameServerTicThread> old;
    {
        std::lock_guard lock(FTicLock);
        old = std::move(FTicThread);
    }
    // The tic thread is joined here, outside the lock.
}

bool TIPXGameServer::SendToNetwork(const TIPXHeader& header, const uint8_t* data, size_t size)
{
    return FSrvObj->sendIPXPacket(header, data, size, FNetworkObj, FTerminated);
}

int TIPXGameServer::NetworkConnectionCount()
{
    return FSrvObj->NetworkConnectionCount(FNetworkObj, FTerminated);
}

bool TIPXGameServer::RelayActive() const
{
    return FSrvObj->Active();
}

} // namespace zul
