/*
 * Runs the UDP relay beside the TCP server: one thread receives datagrams, checks them, and either
 * registers the sender or routes the packet inside the sender's network. A registration ties a
 * logged-in TCP connection to a UDP address and a node, then joins or creates its network. Later
 * packets are matched against that entry and go to the network's game server if it has one,
 * otherwise to the members. The recursive lock FCS guards members and networks, so a game server's
 * own threads use the calls that take a cancel flag.
 */
#include "netplay/ipxrelayserver.h"

#include "foundation/KEZThreadClasses.h"

#include <fmt/printf.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace zul {

namespace {

const std::string kRelaySource = "IPXRelay";

} // namespace

// ---------------------------------------------------------------------------
// TIPXNetwork (every operation runs under the server's network lock)

TIPXNetwork::TIPXNetwork(TIPXRelayServer* srvObj, const std::string& id) : TZULNetwork(id), FSrvObj(srvObj)
{
    FConnections.reserve(8);
}

TIPXNetwork::~TIPXNetwork()
{
    // The game server goes first, while the connection list it can reach through Connections() is
    // still there.
    FGameServer.reset();
    FConnections.clear();
}

void TIPXNetwork::RemoveClient(server::TZULServerClient* client)
{
    auto it = std::find(FConnections.begin(), FConnections.end(), client);
    if (it != FConnections.end())
        FConnections.erase(it);
}

void TIPXNetwork::AddClient(server::TZULServerClient* client)
{
    TZULNetwork::AddClient(client);
    FConnections.push_back(client);
}

// ---------------------------------------------------------------------------
// TIPXRelayServer

TIPXRelayServer::TIPXRelayServer(const server::TZULServerConfig& config) : TZULServer(config)
{
    FMembers.reserve(16);
}

TIPXRelayServer::~TIPXRelayServer()
{
    // The relay thread uses this object's members, so it has to be joined before they are
    // destroyed.
    Stop();
    StopRelayThread();
}

bool TIPXRelayServer::GetActive() const
{
    return tcpListener.Active() && FUDPServer.Active();
}

bool TIPXRelayServer::Start(std::unique_ptr<IServerReporter> client)
{
    // The base class comes first because the relay thread waits for the TCP listener and opens no
    // UDP socket without it.
    if (!TZULServer::Start(std::move(client)))
        return false;
    // An earlier Stop leaves the flag set and the wake-up signalled; both are cleared before the
    // new thread can see them.
    FRelayTerminated = false;
    FRelayWakeup.Reset();
    FUDPServer.SetBlockMode(bmBlocking);
    FUDPServer.SetLocalHost(FConfig.LocalAddress);
    FUDPServer.SetLocalPort(std::to_string(RelayPort()));
    FUDPServer.SetWakeup(&FRelayWakeup);
    FRelayServerThread = std::thread([this] { RelayExecute(); });
    return WaitForStart();
}

void TIPXRelayServer::StopRelayThread()
{
    // The flag is set before the wake-ups, so whichever wait ends, the start event or the receive,
    // the thread finds it set.
    FRelayTerminated = true;
    FRelayWakeup.Signal();
    FStartEvent.notify_all();
    if (FUDPServer.Active())
        ::shutdown(FUDPServer.Handle(), SHUT_RDWR);
    if (FRelayServerThread.joinable())
        FRelayServerThread.join();
    FUDPServer.SetActive(false);
}

void TIPXRelayServer::Stop()
{
    if (Stopped() && StartErrorCount() == 0 && !FRelayServerThread.joinable())
        return;
    if (StartErrorCount() == 0)
        Log("Stopping server...", kRelaySource, nullptr, 1);
    StopRelayThread();
    TZULServer::Stop();
}

void TIPXRelayServer::StopNetworks()
{
    const bool quiet = StartErrorCount() > 0;
    if (!quiet)
        Log("Stopping all networks...", kRelaySource, nullptr, 1);
    {
        std::lock_guard lock(FCS);
        // Members hold plain pointers into networks, so they go first. Clearing networks frees the
        // game servers too, with FCS held.
        FMembers.clear();
        networks.clear();
    }
    if (!quiet)
        Log("Networks stopped.", kRelaySource, nullptr, 1);
}

void TIPXRelayServer::RelayExecute()
{
    Log("Starting server...", kRelaySource, nullptr, 1);
    {
        std::unique_lock lock(FStartLock);
        // The one-second limit makes the loop look at both flags again even if a notification came
        // before the wait began.
        while (!FListenerStarted && !FRelayTerminated)
            FStartEvent.wait_for(lock, std::chrono::milliseconds(1000));
    }
    if (tcpListener.Active() && !FRelayTerminated) {
        FUDPServer.SetActive(true);
        if (FUDPServer.Active()) {
            const TSockAddrIn& a = FUDPServer.LocalAddr();
            FRelayPort = ntohs(a.sin_port);
            FUDPServerIP = TIPAddress{a.sin_addr.s_addr, a.sin_port};
            Log(fmt::sprintf("Server started on UDP port: %d", RelayPort()), kRelaySource, nullptr, 1);
        } else {
            Log(fmt::sprintf("Failed to start server on UDP port: %d", RelayPort()), kRelaySource, nullptr, 1);
            ThreadStartFailed();
        }
    } else {
        Log(fmt::sprintf("Not starting server on UDP port: %d because its listener server failed to start.",
                         RelayPort()),
            kRelaySource, nullptr, 1);
    }
    ThreadStarted();

    TSockAddrIn from{};
    if (FUDPServer.Active()) {
        // Room for a burst from every player; a receive wait that ends each
        // second so a stop is seen even without the wake-up.
        const int rcvBuffer = 1024 * 1024;
        ::setsockopt(FUDPServer.Handle(), SOL_SOCKET, SO_RCVBUF, &rcvBuffer, sizeof rcvBuffer);
        timeval tv{1, 0};
        ::setsockopt(FUDPServer.Handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    while (FUDPServer.Active() && !FRelayTerminated) {
        try {
            // One blocking receive per datagram; Stop shuts the socket down to
            // end the wait.
            // MSG_TRUNC gives a longer datagram's real size, so it is dropped.
            const int n = FUDPServer.ReceiveFrom(FReceiveBuffer.Buffer(), static_cast<int>(kIPXMaxPacketSize), from,
                                                 MSG_TRUNC);
            // A timeout or a shutdown brings no data and leads back to the loop condition, where a
            // stop is seen.
            if (n <= 0 || FRelayTerminated)
                continue;
            ReceiveDatagram(FReceiveBuffer.Buffer(), static_cast<size_t>(n), from);
        } catch (...) {
            Log(fmt::sprintf("[ERROR] Unhandled exception in IPXRelayServerThread.Execute(): [%s]",
                             CurrentExceptionText()),
                kRelaySource, nullptr, 3);
        }
    }
    if (StartErrorCount() == 0)
        Log("Server stopped.", kRelaySource, nullptr, 1);
}

void TIPXRelayServer::ReceiveDatagram(const uint8_t* data, size_t size, const TSockAddrIn& from)
{
    TIPXHeader h;
    // The size limit must hold before the copy below. A 2000-byte datagram arrives with size 2000
    // though just 1424 bytes were read, and fails here because 2000 is above 1424.
    if (!ReadIPXHeader(data, size, h) || !IsValidIPXPacket(h, size))
        return;
    // A game server reads the datagram from the receive buffer.
    if (data != FReceiveBuffer.Buffer())
        std::memcpy(FReceiveBuffer.Buffer(), data, size);
    if (IsIPXRegistration(h))
        HandleRegistration(h, from);
    else
        RoutePacket(h, FReceiveBuffer.Buffer(), size, from);
}

int TIPXRelayServer::MemberCount() const
{
    std::lock_guard lock(FCS);
    return static_cast<int>(FMembers.size());
}

void TIPXRelayServer::SendDatagram(const uint8_t* data, size_t size, const TSockAddrIn& to)
{
    // MSG_DONTWAIT keeps a full send buffer from stalling the caller, which holds FCS and so would
    // hold up the whole relay.
    if (FSink)
        FSink(data, size, to);
    else
        FUDPServer.SendTo(data, static_cast<int>(size), to, MSG_DONTWAIT);
}

void TIPXRelayServer::HandleRegistration(const TIPXHeader& h, const TSockAddrIn& from)
{
    const std::string fromHost = TIpSocket::AddrToStr(from);
    const int fromPort = ntohs(from.sin_port);
    LogPeer(fmt::sprintf("Connect from %s:%d", fromHost, fromPort), kRelaySource, nullptr, 3);

    // The registration names its TCP connection by that connection's address
    // and port. Only a connection that has logged in may register, and only
    // from the address it logged in from.
    server::TZULServerClientPtr client = FindClient(h.dest.addr.host, ServerClientPort(h.dest.addr));
    if (!client || !client->Granted() || client->remoteHost != from.sin_addr.s_addr) {
        LogPeer(fmt::sprintf("Unable to synchronize connection for %s:%d", fromHost, fromPort), kRelaySource, nullptr, 1);
        return;
    }

    TIPXNetwork* network = nullptr;
    {
        std::lock_guard lock(FCS);
        // Tested under the lock that RemoveGameClient also takes, since FMembers and the network
        // would keep a plain pointer to the dropped client.
        if (client->dropped)
            return;
        // A client whose acknowledgement was lost may register again. It gets its stored node back
        // and the member entry stays as it was.
        if (client->synced) {
            LogPeer("Connection already synchronized.", kRelaySource, client.get(), 3);
            SendRegisterAck(client->addr, from);
            return;
        }
        const uint32_t kind = h.src.network;
        const TIPAddress node = RegistrationNode(h, from);
        // A member needs a node of its own, and a UDP address of its own by
        // which its datagrams are told from the others'.
        bool usable = IsOwnableNode(node);
        // The search covers the members of all networks. DOSBox and IPXWrapper nodes come from the
        // UDP address, but native clients name their own and can clash.
        for (const TMember& m : FMembers)
            if (m.node == node || SameAddr(m.from, from))
                usable = false;
        if (!usable) {
            LogPeer(fmt::sprintf("Unable to synchronize connection for %s:%d: no free node for client kind %d", fromHost,
                             fromPort, kind),
                kRelaySource, client.get(), 1);
            return;
        }

        client->relayPort = static_cast<uint16_t>(fromPort);
        client->addr = node;
        const std::string kindName = IPXClientKindName(kind);
        if (!kindName.empty())
            Log(kindName, kRelaySource, client.get(), 1);
        client->hostAddr = fromHost;
        client->sockAddr = from;
        client->synced = true;
        Log(fmt::sprintf("Connection synchronized. TCP(%d)->UDP(%d) for %s.", client->remotePort, fromPort, fromHost),
            kRelaySource, client.get(), 1);
        // The acknowledgement goes out before the client joins its network,
        // and under the lock every send to the network takes, so that it
        // reaches the client ahead of any of the network's traffic.
        SendRegisterAck(client->addr, from);
        // AddGameClient takes FCS again, which works because the mutex is recursive. It comes
        // before the member entry, which needs the network pointer.
        network = AddGameClient(client.get());
        FMembers.push_back(TMember{from, node, network, client.get()});
    }
    UpdateConnectionCount(false, client->networkId, client->UserID);
    if (AudioChatServer() && client->audioChatOptions.enabled)
        SendAudioChatChannel(client.get(), network ? network->channelId : 0);
}

// Puts the client into the network whose id equals its networkId, creating that network for the
// first such client. The caller keeps the returned pointer in FMembers.
TIPXNetwork* TIPXRelayServer::AddGameClient(server::TZULServerClient* client)
{
    std::lock_guard lock(FCS);
    for (auto& n : networks)
        if (n->ID() == client->networkId) {
            auto* net = static_cast<TIPXNetwork*>(n.get());
            Log(fmt::sprintf("Network found.  Using network #%d.", net->idx), kRelaySource, client, 1);
            net->AddClient(client);
            if (AudioChatServer() && client->audioChatOptions.enabled)
                Log(fmt::sprintf("Using audio chat channel #%d.", net->channelId), kRelaySource, client, 1);
            return net;
        }

    const int idx = static_cast<int>(networks.size());
    Log(fmt::sprintf("Network not found.  Creating new network #%d.", idx), kRelaySource, client, 1);
    auto owned = std::make_unique<TIPXNetwork>(this, client->networkId);
    TIPXNetwork* net = owned.get();
    if (GameServerFactory)
        net->FGameServer = GameServerFactory(*this, *net, client->gameServerId, client->maxNodes);
    net->AddClient(client);
    net->idx = idx;
    // Zero means no voice channel and stays if creating one fails.
    net->channelId = 0;
    networks.push_back(std::move(owned));
    if (IServerAudioChat* voice = AudioChatServer(); voice && client->audioChatOptions.enabled) {
        Log("Creating audio chat channel...", kRelaySource, client, 1);
        uint64_t channelId = 0;
        if (voice->CreateSemiPermanentChannel(1, client->networkId, "", channelId)) {
            net->channelId = channelId;
            // The first client's choice sets the channel's codec, capped by the server's limits: a
            // quality of 8 under a limit of 5 becomes 5.
            client->audioChatOptions.codec = std::min(client->audioChatOptions.codec, MaxCodec());
            client->audioChatOptions.codecQuality = std::min(client->audioChatOptions.codecQuality, MaxCodecQuality());
            voice->SetChannelCodec(channelId, client->audioChatOptions.codec, client->audioChatOptions.codecQuality);
            Log(fmt::sprintf("Audio chat channel #%d created.", channelId), kRelaySource, client, 1);
        } else {
            Log("Audio chat channel was not created.", kRelaySource, client, 1);
        }
    }
    // Init comes after the push because sendIPXPacket drops packets of networks that are not in
    // the list; by now the first client is a member too.
    if (net->FGameServer)
        net->FGameServer->Init();
    return net;
}

void TIPXRelayServer::RemoveGameClient(server::TZULServerClient* client)
{
    std::lock_guard lock(FCS);
    Log(fmt::sprintf("Disconnect from %s:%d", client->hostAddr, client->relayPort.load()), kRelaySource, client, 1);
    for (auto it = FMembers.begin(); it != FMembers.end(); ++it)
        if (it->client == client) {
            FMembers.erase(it);
            break;
        }
    auto* net = static_cast<TIPXNetwork*>(client->networkPtr);
    client->networkPtr = nullptr;
    if (!net)
        return;
    net->RemoveClient(client);
    if (net->GetConnectionCount() > 0)
        return;
    if (IServerAudioChat* voice = AudioChatServer(); voice && client->audioChatOptions.enabled) {
        if (voice->DeleteChannel(net->channelId, true))
            Log(fmt::sprintf("Audio chat channel #%d removed.", net->channelId), kRelaySource, client, 1);
        else
            Log(fmt::sprintf("Audio chat channel #%d could not be removed.", net->channelId), kRelaySource, client, 1);
    }
    // Copied now because the erase below frees net and the last log line still needs the number.
    const int idx = net->idx;
    for (auto it = networks.begin(); it != networks.end(); ++it)
        if (it->get() == net) {
            // This also destroys the network's game server while FCS is held; one of its threads
            // waiting for FCS gets out through its cancel flag.
            networks.erase(it);
            break;
        }
    Log(fmt::sprintf("Network #%d has no more connections and has been removed.", idx), kRelaySource, client, 1);
}

void TIPXRelayServer::SendRegisterAck(const TIPAddress& node, const TSockAddrIn& to)
{
    uint8_t ack[kIPXHeaderSize];
    BuildIPXRegisterAck(ack, node, FUDPServerIP);
    SendDatagram(ack, sizeof ack, to);
}

void TIPXRelayServer::RoutePacket(const TIPXHeader& h, const uint8_t* data, size_t size, const TSockAddrIn& from)
{
    if (!IsOwnableNode(h.src.addr))
        return;
    std::lock_guard lock(FCS);
    const TMember* sender = nullptr;
    // At most one entry can match, since HandleRegistration refuses a second member with the same
    // UDP address.
    for (auto it = FMembers.rbegin(); it != FMembers.rend(); ++it)
        if (SameAddr(it->from, from)) {
            sender = &*it;
            break;
        }
    // The source node must be the sender's own: no member speaks for another.
    if (!sender || !(sender->node == h.src.addr))
        return;
    TIPXNetwork* network = sender->network;
    if (!network)
        return;
    // A game server takes the packet in place of the other members; nothing is forwarded unless it
    // sends something itself. It runs with FCS held, and the recursive lock lets it call
    // sendIPXPacket from ProcessPacket.
    if (TIPXNetworkGameServer* game = network->GameServer()) {
        FReceiveBuffer.SetSize(static_cast<uint16_t>(size));
        FReceiveBuffer.SetPosition(0);
        game->ProcessPacket(h, FReceiveBuffer);
        return;
    }
    Forward(h, data, size, network);
}

// The caller must hold FCS. The header h picks the receivers, while the bytes at data go out
// unchanged, so a game server has to keep the two in step. A destination node that no member has
// drops the packet silently.
void TIPXRelayServer::Forward(const TIPXHeader& h, const uint8_t* data, size_t size, TIPXNetwork* network)
{
    const auto& members = network->FConnections;
    if (h.dest.addr.IsBroadcast()) {
        // The sender is skipped by node, so a game server's broadcast from a node no member owns
        // reaches the whole network.
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            if (!((*it)->addr == h.src.addr))
                SendDatagram(data, size, (*it)->sockAddr);
        return;
    }
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if ((*it)->addr == h.dest.addr) {
            SendDatagram(data, size, (*it)->sockAddr);
            return;
        }
}

void TIPXRelayServer::sendIPXPacket(const TIPXHeader& ipxHeader, const uint8_t* data, size_t size,
                                    TIPXNetwork* network)
{
    if (!network || size < kIPXHeaderSize || size > kIPXMaxPacketSize)
        return;
    // The pointer is compared with the listed networks before it is used, so a network that was
    // freed is not followed through a stale pointer.
    std::lock_guard lock(FCS);
    // The network may have gone while its game server was sending.
    for (const auto& n : networks)
        if (n.get() == network) {
            Forward(ipxHeader, data, size, network);
            return;
        }
}

namespace {

// Takes the lock unless cancel is set first.
bool LockUnlessCancelled(std::unique_lock<std::recursive_mutex>& lock, const std::atomic<bool>& cancel)
{
    // A blocking lock could not be cancelled, so the lock is polled: 64 failed tries end in a
    // yield, later ones in a sleep of 50 microseconds. The flag is read after a failed try, so a
    // free lock is taken even when cancel is set.
    for (int tries = 0; !lock.try_lock(); ++tries) {
        if (cancel.load())
            return false;
        if (tries < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return true;
}

} // namespace

bool TIPXRelayServer::sendIPXPacket(const TIPXHeader& ipxHeader, const uint8_t* data, size_t size,
                                    TIPXNetwork* network, const std::atomic<bool>& cancel)
{
    if (!network || size < kIPXHeaderSize || size > kIPXMaxPacketSize)
        return false;
    // The lock starts out untaken; blocking here would deadlock if the thread holding FCS is
    // waiting for this one to end.
    std::unique_lock lock(FCS, std::defer_lock);
    if (!LockUnlessCancelled(lock, cancel))
        return false;
    for (const auto& n : networks)
        if (n.get() == network) {
            Forward(ipxHeader, data, size, network);
            // True means the network was found, not that a member received the packet.
            return true;
        }
    return false;
}

int TIPXRelayServer::NetworkConnectionCount(TIPXNetwork* network, const std::atomic<bool>& cancel)
{
    std::unique_lock lock(FCS, std::defer_lock);
    if (!LockUnlessCancelled(lock, cancel))
        return -1;
    // The count is read after the pointer is found in the list, with FCS still held so the network
    // cannot go in between.
    for (const auto& n : networks)
        if (n.get() == network)
            return network->GetConnectionCount();
    return 0;
}

bool TIPXRelayServer::LogUnlessCancelled(const std::string& msg, const std::string& source, int level,
                                         const std::atomic<bool>& cancel)
{
    std::unique_lock lock(FCS, std::defer_lock);
    if (!LockUnlessCancelled(lock, cancel))
        return false;
    // The line is logged with FCS held and names no client.
    Log(msg, source, nullptr, level);
    return true;
}

} // namespace zul
