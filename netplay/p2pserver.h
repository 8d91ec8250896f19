// The peer-to-peer relay of a game room without a server. Every player's
// client runs one on a single UDP socket: the local game registers with it as
// with the hosted relay (through the local IPX bridge), and it exchanges the
// game's IPX packets directly with the relays of the other players. Who the
// other players are comes from the synchronisation service, a UDP endpoint
// the relay joins for the room and that answers with the room's peers.
//
// Senders are known by their UDP source address: the service by the address
// its host resolved to, each peer by the address the service listed, and the
// local game by the address it registered from (an address of this machine).
// A game packet whose source node is not its sender's own is dropped.
#pragma once

#include "foundation/KEZLogger.h"
#include "foundation/KEZSockets.h"
#include "foundation/KEZThreadClasses.h"
#include "netplay/ipxpeers.h"
#include "netplay/ipxprotocol.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zul {

// Opcodes of the synchronisation service.
enum TZULSyncOpcode : uint8_t {
    soJoin = 10,            // to the service
    soJoinAccepted = 11,    // from the service; the same opcode acknowledges it
    soLeave = 15,           // to the service
    soLeft = 16,            // from the service
    soPeerList = 20,        // from the service
    soPeerListAck = 21,     // to the service
    soKeepAlive = 254,      // from the service
    soKeepAliveAnswer = 255 // to the service
};

inline constexpr uint16_t kZULSyncServerPort = 12500;

// What the relay needs of the room, the user and the settings.
struct TZULP2PServerConfig {
    std::string RoomID;   // the game room's ID
    std::string GameName; // the room's game
    int32_t AccountID = 0;
    std::string DisplayName;
    std::string Country;
    bool IsDOSBoxProcess = true;
    // [Games] UseP2PPort and P2PPort: a fixed port, used when at least 1024.
    bool UseP2PPort = false;
    uint16_t P2PPort = 0;
    // The address the socket binds to; empty binds all, and Host is then
    // this machine's network address.
    std::string LocalAddress;
    // The synchronisation service.
    std::string SyncServerHost;
    uint16_t SyncServerPort = kZULSyncServerPort;
    // Milliseconds: joining the service, a listed peer's answer, a peer's
    // acknowledgement of the disconnect, and the service's confirmation of
    // the leave (after which the peers are told anyway).
    int SyncConnectTimeout = 30000;
    int PeerConnectTimeout = 30000;
    int PeerDisconnectTimeout = 30000;
    int SyncLeaveTimeout = 10000;
    // Milliseconds between the repeats of the service messages and of the
    // connect and disconnect packets.
    int StateInterval = 1000;
};

using TZULP2PServerLogEvent = void(const std::string& msg, bool displayInChat);

// One remote peer, or the local game.
struct TZULP2PServerClient {
    TZULP2PServerClient(const TSockAddrIn& dest, const std::string& displayName);

    TIPAddress addr;     // the local game's IPX node; zero for a remote peer
    TSockAddrIn sockAddr; // where it is sent to and how it is recognised
    std::string FDisplayName;
    TIPAddress FIPXAddr;  // a remote peer's IPX node, from its acknowledgement
    TIPAddress FSrcAddr;  // a remote peer's first listed address
    bool FConnecting = false;
    bool FConnected = false;
    bool FDisconnecting = false;
    int64_t FConnectACKReceived = 0;    // ticks: listed, then acknowledged
    int64_t FDisconnectACKReceived = 0; // ticks: the disconnect phase began; 0 before
};

class TZULP2PServer {
public:
    explicit TZULP2PServer(const TZULP2PServerConfig& config);
    // Stops and joins the thread when it was started.
    ~TZULP2PServer();
    TZULP2PServer(const TZULP2PServer&) = delete;
    TZULP2PServer& operator=(const TZULP2PServer&) = delete;

    // Starts the relay thread and waits until it has opened its socket (or
    // failed to: the relay then runs without peers). False only when the
    // thread could not be made or the relay was already started.
    bool Start();
    // Leaves the service, tells every peer, and waits until the thread ends.
    void Disconnect();
    bool Stopped() const { return FStopped.load(); }
    // Whether the thread still runs its loop.
    bool Running() const { return FRunning.load(); }

    // The socket's address as text (this machine's address when bound to
    // all) and its bound port; 0 before Start or when it could not be opened.
    std::string Host() const;
    uint16_t Port() const { return FPort.load(); }

    // The remote peers known now, and how many of them are connected.
    size_t ClientCount() const;
    size_t ConnectedCount() const;

    // Called on the relay thread with each log line; chat lines carry True.
    TKEZSyncEvent<TZULP2PServerLogEvent> OnLog;

    // Runs the relay without its thread and socket, for a driver in place
    // of the thread: the relay joins the service at syncAddr as the thread
    // does once its socket is open, taking localAddr as its own address and
    // localHosts (network order) as this machine's; it sends through sink.
    // Then ReceiveDatagram and StateStep do what the thread does with each
    // datagram and at each state interval. Not for a started relay.
    void StartWithoutSocket(const TSockAddrIn& syncAddr, const TIPAddress& localAddr,
                            std::vector<uint32_t> localHosts, TDatagramSink sink);
    // One datagram of size bytes (its real size) from `from`.
    void ReceiveDatagram(const uint8_t* data, size_t size, const TSockAddrIn& from);
    // The periodic step: the service messages, connects and disconnects
    // repeated, time-outs applied. False when the relay is done.
    bool StateStep(int64_t now);
    // Copies of the remote peers and, once registered, of the local game.
    std::vector<TZULP2PServerClient> Peers() const;
    std::optional<TZULP2PServerClient> LocalGame() const;

private:
    enum TRemoveReason { rrConnectTimeout, rrDisconnectTimeout, rrDisconnected };

    // Names from the peers carry no control characters into a line.
    void Log(const std::string& msg, bool displayInChat = false) const;
    // Lines that any sender's datagram causes keep to a budget.
    void LogPeer(const std::string& msg) const;
    mutable TLogBudget FLogBudget{500, 100};
    void Execute();
    bool OpenSocket();
    void RunLoop();
    // Clears the peers and joins the service at FSyncAddr.
    void BeginSession();
    void HandleServiceMessage(const uint8_t* data, size_t size);
    void HandlePeerList(const uint8_t* data, size_t size);
    void HandleControlPacket(const TIPXHeader& h, const TSockAddrIn& from);
    void HandleRegistration(const TIPXHeader& h, const TSockAddrIn& from);
    void ForwardGamePacket(const TIPXHeader& h, const uint8_t* data, size_t size, const TSockAddrIn& from);
    void PeerConnectStep(int64_t now);
    void PeerDisconnectStep(int64_t now);
    void RemoveClient(size_t index, TRemoveReason reason);
    // Index of the peer with this UDP address; -1 when none.
    int FindClient(const TSockAddrIn& addr) const;
    bool IsLocalSource(const TSockAddrIn& from) const;

    void SendJoin();
    void SendServiceMessage(uint8_t opcode);
    void SendControl(const TSockAddrIn& to, uint32_t destNetwork, const TIPAddress& destNode, uint32_t srcNetwork,
                     const TIPAddress& srcNode);
    void SendTo(const void* data, size_t size, const TSockAddrIn& to);
    void StopThread();

    const TZULP2PServerConfig FConfig;
    std::atomic<bool> FStopped{true};
    std::atomic<bool> FRunning{false};
    std::atomic<bool> FTerminated{false};
    std::atomic<bool> FDisconnectRequested{false};

    std::thread FIPXRelayThread;
    std::mutex FStartLock;
    std::condition_variable FStartEvent;
    int FThreadCount = 0; // under FStartLock

    TUdpSocket FUDPServer;
    TSocketWakeup FWakeup;
    TDatagramSink FSink; // in place of the socket
    mutable std::mutex FHostLock;
    std::string FHost;
    std::atomic<uint16_t> FPort{0};

    // Peers: added, removed and changed by the relay thread only, under
    // FLock; the relay thread reads them without it, others under it.
    mutable std::mutex FLock;
    std::vector<std::unique_ptr<TZULP2PServerClient>> FClients;

    // Relay thread only.
    TSockAddrIn FSyncAddr{};
    bool FSyncAddrValid = false;
    bool FSyncConnected = false;
    bool FSyncDisconnecting = false;
    bool FSyncDisconnected = false;
    int64_t FSyncConnectSent = 0;
    int64_t FSyncLeaveSent = 0;
    int64_t FLastStateStep = 0;
    uint8_t FSyncWriteBuffer[kIPXMaxPacketSize] = {};
    uint8_t FReceiveBuffer[kIPXMaxPacketSize] = {};
    TIPAddress FLocalAddr;
    // Set and cleared under FLock, like the peers.
    std::unique_ptr<TZULP2PServerClient> FLocalClient;
    std::vector<uint32_t> FLocalHosts; // this machine's addresses, network order
};

} // namespace zul
