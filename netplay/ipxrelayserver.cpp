#include "netplay/ipxrelayserver.h"

#include <cstring>

namespace zul {

// ---------------------------------------------------------------------------
// Byte order

uint16_t SwapWord(uint16_t v)
{
    return static_cast<uint16_t>((v >> 8) | (v << 8));
}

uint32_t SwapDWord(uint32_t v)
{
    return ((v & 0xFFu) << 24) | ((v & 0xFF00u) << 8) | ((v >> 8) & 0xFF00u) | (v >> 24);
}

uint16_t ReadBEWord(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t ReadBEDWord(const void* p)
{
    const auto* b = static_cast<const uint8_t*>(p);
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

void WriteBEWord(void* p, uint16_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 8);
    b[1] = static_cast<uint8_t>(v);
}

void WriteBEDWord(void* p, uint32_t v)
{
    auto* b = static_cast<uint8_t*>(p);
    b[0] = static_cast<uint8_t>(v >> 24);
    b[1] = static_cast<uint8_t>(v >> 16);
    b[2] = static_cast<uint8_t>(v >> 8);
    b[3] = static_cast<uint8_t>(v);
}

void CopyIPXAddr(void* dest, const void* src)
{
    std::memmove(dest, src, 6);
}

std::string IPAddrToStr(uint32_t hostNetworkOrder)
{
    uint8_t b[4];
    std::memcpy(b, &hostNetworkOrder, 4);
    return std::to_string(b[0]) + "." + std::to_string(b[1]) + "." + std::to_string(b[2]) + "." +
           std::to_string(b[3]);
}

// ---------------------------------------------------------------------------
// Nodes and addresses

TIPAddress TIPAddress::FromBytes(const void* p)
{
    TIPAddress a;
    std::memcpy(&a.host, p, 4);
    std::memcpy(&a.port, static_cast<const uint8_t*>(p) + 4, 2);
    return a;
}

void TIPAddress::ToBytes(void* p) const
{
    std::memcpy(p, &host, 4);
    std::memcpy(static_cast<uint8_t*>(p) + 4, &port, 2);
}

TIPAddress MakeServerClientAddr(uint32_t hostNetworkOrder, uint16_t tcpPort)
{
    uint8_t b[6];
    std::memcpy(b, &hostNetworkOrder, 4);
    b[4] = static_cast<uint8_t>(tcpPort);
    b[5] = static_cast<uint8_t>(tcpPort >> 8);
    return TIPAddress::FromBytes(b);
}

uint16_t ServerClientPort(const TIPAddress& addr)
{
    uint8_t b[6];
    addr.ToBytes(b);
    return static_cast<uint16_t>(b[4] | (b[5] << 8));
}

// ---------------------------------------------------------------------------
// The IPX header

namespace {

void ReadTransport(const uint8_t* p, TIPXTransport& t)
{
    t.network = ReadBEDWord(p);
    t.addr = TIPAddress::FromBytes(p + 4);
    t.socket = ReadBEWord(p + 10);
}

void WriteTransport(uint8_t* p, const TIPXTransport& t)
{
    WriteBEDWord(p, t.network);
    t.addr.ToBytes(p + 4);
    WriteBEWord(p + 10, t.socket);
}

} // namespace

bool ReadIPXHeader(const void* p, size_t size, TIPXHeader& h)
{
    if (size < kIPXHeaderSize)
        return false;
    const auto* b = static_cast<const uint8_t*>(p);
    h.checkSum = ReadBEWord(b);
    h.length = ReadBEWord(b + 2);
    h.transControl = b[4];
    h.pType = b[5];
    ReadTransport(b + 6, h.dest);
    ReadTransport(b + 18, h.src);
    return true;
}

void WriteIPXHeader(void* p, const TIPXHeader& h)
{
    auto* b = static_cast<uint8_t*>(p);
    WriteBEWord(b, h.checkSum);
    WriteBEWord(b + 2, h.length);
    b[4] = h.transControl;
    b[5] = h.pType;
    WriteTransport(b + 6, h.dest);
    WriteTransport(b + 18, h.src);
}

bool IsValidIPXPacket(const TIPXHeader& h, size_t size)
{
    return size >= kIPXHeaderSize && size <= kIPXMaxPacketSize && h.length == size;
}

// ---------------------------------------------------------------------------
// Registration

std::string IPXClientKindName(uint32_t kind)
{
    switch (kind) {
    case ckDOSBox:
        return "DOSBox Client";
    case ckIPXWrapper:
        return "IPXWrapper Client";
    case ckNativeDOS:
        return "Native DOS Client";
    case ckNativeWin9x:
        return "Native Win9x/ME Client";
    default:
        return "";
    }
}

bool IPXClientKindNamesNode(uint32_t kind)
{
    return kind == ckNativeDOS || kind == ckNativeWin9x;
}

bool IsIPXRegistration(const TIPXHeader& h)
{
    return h.dest.socket == kIPXRegisterSocket && h.dest.network == kIPXRegisterNetwork;
}

bool IsIPXRegisterAck(const TIPXHeader& h, size_t size)
{
    return size >= kIPXHeaderSize && h.length == size && h.checkSum == kIPXChecksum && h.dest.network == 0 &&
           h.dest.socket == kIPXRegisterSocket && h.src.network == kIPXAckSourceNetwork &&
           h.src.socket == kIPXRegisterSocket && h.transControl == 0;
}

void BuildIPXRegistration(void* p, const TIPAddress& destNode, uint32_t kind, const TIPAddress& srcNode)
{
    TIPXHeader h;
    h.length = kIPXHeaderSize;
    h.dest = {kIPXRegisterNetwork, destNode, kIPXRegisterSocket};
    h.src = {kind, srcNode, kIPXRegisterSocket};
    WriteIPXHeader(p, h);
}

void BuildIPXRegisterAck(void* p, const TIPAddress& clientNode, const TIPAddress& relayAddr)
{
    TIPXHeader h;
    h.length = kIPXHeaderSize;
    h.dest = {0, clientNode, kIPXRegisterSocket};
    h.src = {kIPXAckSourceNetwork, relayAddr, kIPXRegisterSocket};
    WriteIPXHeader(p, h);
}

void BuildIPXSerialPacket(void* p, uint32_t network, const TIPAddress& node, uint8_t data)
{
    TIPXHeader h;
    h.length = kIPXSerialPacketSize;
    h.dest = {0, TIPAddress{0xFFFFFFFFu, 0xFFFF}, kIPXSerialSocket};
    h.src = {network, node, kIPXSerialSocket};
    WriteIPXHeader(p, h);
    static_cast<uint8_t*>(p)[kIPXHeaderSize] = data;
}

} // namespace zul

// ===========================================================================
// The relay

#include "foundation/KEZThreadClasses.h"

#include <fmt/printf.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>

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
    Stop();
    StopRelayThread();
}

bool TIPXRelayServer::GetActive() const
{
    return tcpListener.Active() && FUDPServer.Active();
}

bool TIPXRelayServer::Start(std::unique_ptr<IServerReporter> client)
{
    if (!TZULServer::Start(std::move(client)))
        return false;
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

    TKEZSocketBuffer buffer(nullptr, -1, static_cast<int>(kIPXMaxPacketSize));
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
            const int n = FUDPServer.ReceiveFrom(buffer.Buffer(), static_cast<int>(kIPXMaxPacketSize), from,
                                                 MSG_TRUNC);
            if (n <= 0 || FRelayTerminated)
                continue;
            // MSG_TRUNC gives a longer datagram's real size: it is dropped.
            if (static_cast<size_t>(n) > kIPXMaxPacketSize)
                continue;
            HandleDatagram(buffer.Buffer(), static_cast<size_t>(n), from, buffer);
        } catch (...) {
            Log(fmt::sprintf("[ERROR] Unhandled exception in IPXRelayServerThread.Execute(): [%s]",
                             CurrentExceptionText()),
                kRelaySource, nullptr, 3);
        }
    }
    if (StartErrorCount() == 0)
        Log("Server stopped.", kRelaySource, nullptr, 1);
}

void TIPXRelayServer::HandleDatagram(uint8_t* data, size_t size, const TSockAddrIn& from, TKEZSocketBuffer& buffer)
{
    TIPXHeader h;
    if (!ReadIPXHeader(data, size, h) || !IsValidIPXPacket(h, size))
        return;
    if (IsIPXRegistration(h))
        HandleRegistration(h, from);
    else
        RoutePacket(h, data, size, from, buffer);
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
        if (client->dropped)
            return;
        if (client->synced) {
            LogPeer("Connection already synchronized.", kRelaySource, client.get(), 3);
            SendRegisterAck(client->addr, from);
            return;
        }
        const uint32_t kind = h.src.network;
        TIPAddress node;
        if (kind == ckDOSBox || kind == ckIPXWrapper)
            node = TIPAddress{from.sin_addr.s_addr, from.sin_port};
        else if (IPXClientKindNamesNode(kind))
            node = h.src.addr;
        // A member needs a node of its own, and a UDP address of its own by
        // which its datagrams are told from the others'.
        bool usable = !node.IsZero() && !node.IsBroadcast();
        for (const TMember& m : FMembers)
            if (m.node == node || (m.host == from.sin_addr.s_addr && m.port == from.sin_port))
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
        network = AddGameClient(client.get());
        FMembers.push_back(TMember{from.sin_addr.s_addr, from.sin_port, node, network, client.get()});
    }
    UpdateConnectionCount(false, client->networkId, client->UserID);
    if (AudioChatServer() && client->audioChatOptions.enabled)
        SendAudioChatChannel(client.get(), network ? network->channelId : 0);
}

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
    net->channelId = 0;
    networks.push_back(std::move(owned));
    if (IServerAudioChat* voice = AudioChatServer(); voice && client->audioChatOptions.enabled) {
        Log("Creating audio chat channel...", kRelaySource, client, 1);
        uint64_t channelId = 0;
        if (voice->CreateSemiPermanentChannel(1, client->networkId, "", channelId)) {
            net->channelId = channelId;
            client->audioChatOptions.codec = std::min(client->audioChatOptions.codec, MaxCodec());
            client->audioChatOptions.codecQuality = std::min(client->audioChatOptions.codecQuality, MaxCodecQuality());
            voice->SetChannelCodec(channelId, client->audioChatOptions.codec, client->audioChatOptions.codecQuality);
            Log(fmt::sprintf("Audio chat channel #%d created.", channelId), kRelaySource, client, 1);
        } else {
            Log("Audio chat channel was not created.", kRelaySource, client, 1);
        }
    }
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
    const int idx = net->idx;
    for (auto it = networks.begin(); it != networks.end(); ++it)
        if (it->get() == net) {
            networks.erase(it);
            break;
        }
    Log(fmt::sprintf("Network #%d has no more connections and has been removed.", idx), kRelaySource, client, 1);
}

void TIPXRelayServer::SendRegisterAck(const TIPAddress& node, const TSockAddrIn& to)
{
    uint8_t ack[kIPXHeaderSize];
    BuildIPXRegisterAck(ack, node, FUDPServerIP);
    FUDPServer.SendTo(ack, sizeof ack, to, MSG_DONTWAIT);
}

void TIPXRelayServer::RoutePacket(const TIPXHeader& h, uint8_t* data, size_t size, const TSockAddrIn& from,
                                  TKEZSocketBuffer& buffer)
{
    if (h.src.addr.IsZero() || h.src.addr.IsBroadcast())
        return;
    std::lock_guard lock(FCS);
    const TMember* sender = nullptr;
    for (auto it = FMembers.rbegin(); it != FMembers.rend(); ++it)
        if (it->host == from.sin_addr.s_addr && it->port == from.sin_port) {
            sender = &*it;
            break;
        }
    // The source node must be the sender's own: no member speaks for another.
    if (!sender || !(sender->node == h.src.addr))
        return;
    TIPXNetwork* network = sender->network;
    if (!network)
        return;
    if (TIPXNetworkGameServer* game = network->GameServer()) {
        buffer.SetSize(static_cast<uint16_t>(size));
        buffer.SetPosition(0);
        game->ProcessPacket(h, buffer);
        return;
    }
    Forward(h, data, size, network);
}

void TIPXRelayServer::Forward(const TIPXHeader& h, const uint8_t* data, size_t size, TIPXNetwork* network)
{
    const auto& members = network->FConnections;
    if (h.dest.addr.IsBroadcast()) {
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            if (!((*it)->addr == h.src.addr))
                FUDPServer.SendTo(data, static_cast<int>(size), (*it)->sockAddr, MSG_DONTWAIT);
        return;
    }
    for (auto it = members.rbegin(); it != members.rend(); ++it)
        if ((*it)->addr == h.dest.addr) {
            FUDPServer.SendTo(data, static_cast<int>(size), (*it)->sockAddr, MSG_DONTWAIT);
            return;
        }
}

void TIPXRelayServer::sendIPXPacket(const TIPXHeader& ipxHeader, const uint8_t* data, size_t size,
                                    TIPXNetwork* network)
{
    if (!network || size < kIPXHeaderSize || size > kIPXMaxPacketSize)
        return;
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
    std::unique_lock lock(FCS, std::defer_lock);
    if (!LockUnlessCancelled(lock, cancel))
        return false;
    for (const auto& n : networks)
        if (n.get() == network) {
            Forward(ipxHeader, data, size, network);
            return true;
        }
    return false;
}

int TIPXRelayServer::NetworkConnectionCount(TIPXNetwork* network, const std::atomic<bool>& cancel)
{
    std::unique_lock lock(FCS, std::defer_lock);
    if (!LockUnlessCancelled(lock, cancel))
        return -1;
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
    Log(msg, source, nullptr, level);
    return true;
}

} // namespace zul
