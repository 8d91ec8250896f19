// The relay server of a hosted server: the UDP side that carries a game
// network's IPX packets between its members.
#pragma once

#include "foundation/KEZBuffer.h"
#include "foundation/KEZSockets.h"
#include "netplay/ipxpeers.h"
#include "netplay/ipxprotocol.h"
#include "netplay/server.h"

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace zul {

class TIPXRelayServer;
class TIPXNetwork;

// A game-specific server inside a relay network: it receives every packet
// the network's members send and answers through the relay's
// sendIPXPacket.
class TIPXNetworkGameServer {
public:
    virtual ~TIPXNetworkGameServer() = default;
    // Called on the relay thread once the network exists.
    virtual void Init() = 0;
    // Called on the relay thread for each packet of a member; buffer holds
    // the whole datagram from position 0.
    virtual void ProcessPacket(const TIPXHeader& header, TKEZSocketBuffer& buffer) = 0;
};

using TIPXGameServerFactory = std::function<std::unique_ptr<TIPXNetworkGameServer>(
    TIPXRelayServer& relay, TIPXNetwork& network, int32_t gameServerId, int16_t maxNodes)>;

// One relay network and its members (not owned).
class TIPXNetwork : public server::TZULNetwork {
public:
    TIPXNetwork(TIPXRelayServer* srvObj, const std::string& id);
    ~TIPXNetwork() override;

    int GetConnectionCount() const override { return static_cast<int>(FConnections.size()); }
    void RemoveClient(server::TZULServerClient* client) override;
    void AddClient(server::TZULServerClient* client) override;

    TIPXNetworkGameServer* GameServer() const { return FGameServer.get(); }
    const std::vector<server::TZULServerClient*>& Connections() const { return FConnections; }

private:
    friend class TIPXRelayServer;
    TIPXRelayServer* FSrvObj;
    std::vector<server::TZULServerClient*> FConnections;
    std::unique_ptr<TIPXNetworkGameServer> FGameServer;
};

// The UDP side of a hosted server: the players' IPX packets, one per
// datagram, forwarded inside their game network. Only datagrams from the
// registered UDP address of a logged-in member, carrying that member's own
// node as their source, are forwarded.
class TIPXRelayServer : public server::TZULServer {
public:
    explicit TIPXRelayServer(const server::TZULServerConfig& config);
    ~TIPXRelayServer() override;

    bool Start(std::unique_ptr<IServerReporter> client) override;
    void Stop() override;
    bool GetActive() const override;

    // Forwards a packet (header and payload, size bytes at data) inside the
    // network: to every other member for the broadcast node, else to the
    // member with the destination node. Game servers send through it.
    void sendIPXPacket(const TIPXHeader& ipxHeader, const uint8_t* data, size_t size, TIPXNetwork* network);
    // The same for a game server's own threads: gives up (false) when cancel
    // is set while it waits for the network lock, so a game server that is
    // freed under that lock can end its threads.
    bool sendIPXPacket(const TIPXHeader& ipxHeader, const uint8_t* data, size_t size, TIPXNetwork* network,
                       const std::atomic<bool>& cancel);
    // The network's member count, taken the same way: 0 for a network that
    // is gone, -1 when cancel was set.
    int NetworkConnectionCount(TIPXNetwork* network, const std::atomic<bool>& cancel);
    // Log for those threads, taken the same way: false (nothing logged) when
    // cancel was set.
    bool LogUnlessCancelled(const std::string& msg, const std::string& source, int level,
                            const std::atomic<bool>& cancel);

    // The relay's own address and port (network order), once started.
    TIPAddress UDPServerIP() const { return FUDPServerIP; }

    // One datagram of size bytes (its real size, which may exceed what was
    // read) received from `from`, handled as the relay thread handles each:
    // checked, then taken as a registration or routed inside the sender's
    // network. Called by the relay thread, or by a driver of a relay that
    // was not started, never by both.
    void ReceiveDatagram(const uint8_t* data, size_t size, const TSockAddrIn& from);
    // Sends through sink instead of the socket from now on (set before the
    // first datagram; game servers' threads send through it too).
    void SetDatagramSink(TDatagramSink sink) { FSink = std::move(sink); }
    // Registered members, across all networks.
    int MemberCount() const;

    // Makes the game server of a new network (none when unset or when it
    // gives none). Set before Start.
    TIPXGameServerFactory GameServerFactory;

protected:
    void RemoveGameClient(server::TZULServerClient* client) override;
    void StopNetworks() override;

private:
    struct TMember {
        TSockAddrIn from; // the UDP source it registered from
        TIPAddress node;
        TIPXNetwork* network;
        server::TZULServerClient* client;
    };

    void RelayExecute();
    void HandleRegistration(const TIPXHeader& h, const TSockAddrIn& from);
    void RoutePacket(const TIPXHeader& h, const uint8_t* data, size_t size, const TSockAddrIn& from);
    void SendDatagram(const uint8_t* data, size_t size, const TSockAddrIn& to);
    void Forward(const TIPXHeader& h, const uint8_t* data, size_t size, TIPXNetwork* network);
    TIPXNetwork* AddGameClient(server::TZULServerClient* client);
    void SendRegisterAck(const TIPAddress& node, const TSockAddrIn& to);
    void StopRelayThread();

    TUdpSocket FUDPServer;
    TIPAddress FUDPServerIP;
    std::thread FRelayServerThread;
    TSocketWakeup FRelayWakeup;
    std::atomic<bool> FRelayTerminated{false};
    std::vector<TMember> FMembers; // under FCS
    TDatagramSink FSink;
    // The datagram being handled: the relay thread's (or the driver's).
    TKEZSocketBuffer FReceiveBuffer{nullptr, -1, static_cast<int>(kIPXMaxPacketSize)};
};

} // namespace zul
