/*
 * Runs a relay thread that passes IPX packets between one local game and remote relays, driven by
 * datagrams and a periodic step. Start launches Execute, which opens the socket and enters
 * RunLoop; there ReceiveDatagram sorts input by sender and StateStep repeats unanswered messages
 * and applies time-outs. A session moves forward through flags: join the service, connect listed
 * peers, leave the service, disconnect the peers. Game packets flow only after the join is
 * accepted, the game has registered and the peer concerned has acknowledged a connect. Other
 * threads only set atomic flags and signal FWakeup, or read state under a lock.
 */
#include "netplay/p2pserver.h"

#include "foundation/KEZTypes.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace zul {

namespace {

// The longest text of one string field in a message to the service, so the
// join always fits its buffer.
constexpr size_t kMaxSyncString = 255;

// The port in a TIPAddress is kept in network order, while MakeAddr is handed it in host order,
// hence the swap.
TSockAddrIn ToSockAddr(const TIPAddress& a)
{
    return TIpSocket::MakeAddr(a.host, ntohs(a.port));
}

std::string AddrText(const TSockAddrIn& a)
{
    return IPAddrToStr(a.sin_addr.s_addr);
}

int AddrPort(const TSockAddrIn& a)
{
    return ntohs(a.sin_port);
}

// The node of a disconnect (port bytes 00 00) and of its acknowledgement
// (port bytes 01 00): host bytes FF FF 00 00.
const uint8_t kDisconnectNode[6] = {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00};
const uint8_t kDisconnectAckNode[6] = {0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00};

} // namespace

TZULP2PServerClient::TZULP2PServerClient(const TSockAddrIn& dest, const std::string& displayName)
    : sockAddr(dest), FDisplayName(displayName)
{
}

TZULP2PServer::TZULP2PServer(const TZULP2PServerConfig& config) : FConfig(config)
{
    FClients.reserve(16);
}

// After Disconnect the thread is already joined and nothing is left to stop here. Otherwise the
// loop is cut short: StopThread sends neither the leave nor the disconnects, so a caller wanting
// an orderly exit calls Disconnect first.
TZULP2PServer::~TZULP2PServer()
{
    if (!FIPXRelayThread.joinable())
        return;
    Log("Stopping P2P server...");
    StopThread();
    {
        std::lock_guard lock(FLock);
        FClients.clear();
    }
    FStopped = true;
    Log("P2P server stopped.");
}

std::string TZULP2PServer::Host() const
{
    std::lock_guard lock(FHostLock);
    return FHost;
}

size_t TZULP2PServer::ClientCount() const
{
    std::lock_guard lock(FLock);
    return FClients.size();
}

size_t TZULP2PServer::ConnectedCount() const
{
    std::lock_guard lock(FLock);
    return static_cast<size_t>(
        std::count_if(FClients.begin(), FClients.end(), [](const auto& c) { return c->FConnected; }));
}

bool TZULP2PServer::Start()
{
    if (FIPXRelayThread.joinable())
        return false;
    FStopped = true;
    {
        std::lock_guard lock(FStartLock);
        // Cleared before the thread exists, so that the wait below cannot be satisfied by the
        // value a previous run left behind.
        FThreadCount = 0;
    }
    // The requests of an earlier run must be cleared before the new thread reads them, or its loop
    // would end or start leaving at once.
    FTerminated = false;
    FDisconnectRequested = false;
    FWakeup.Reset();
    FRunning = true;
    try {
        FIPXRelayThread = std::thread([this] { Execute(); });
    } catch (...) {
        FRunning = false;
        Log(fmt::sprintf("Unable to start P2P server: %s", CurrentExceptionText()));
        return false;
    }
    std::unique_lock lock(FStartLock);
    // The predicate covers a thread that reports before this wait begins, as well as spurious
    // wake-ups.
    FStartEvent.wait(lock, [this] { return FThreadCount != 0; });
    FStopped = FThreadCount != 1;
    return FThreadCount == 1;
}

// Blocks until the relay has gone through its whole leaving sequence. With the default time-outs,
// a silent service and silent peers, that is about 10000 + 30000 ms. It joins the relay thread, so
// it must not be called on that thread, for instance from an OnLog handler.
void TZULP2PServer::Disconnect()
{
    if (!FIPXRelayThread.joinable())
        return;
    // The flag is set before the signal, so the loop finds the request when the signal wakes it
    // from its wait.
    FDisconnectRequested = true;
    FWakeup.Signal();
    FIPXRelayThread.join();
}

// Ends the loop at its next check of FTerminated, without the leave and disconnect phases that
// Disconnect goes through.
void TZULP2PServer::StopThread()
{
    FTerminated = true;
    FWakeup.Signal();
    if (FIPXRelayThread.joinable())
        FIPXRelayThread.join();
    // Done after the join, when the relay thread can no longer be using the socket.
    FUDPServer.SetActive(false);
}

// ---------------------------------------------------------------------------
// The relay thread

void TZULP2PServer::Execute()
{
    // An exception that escaped a std::thread function would terminate the process, so both the
    // opening and the loop are guarded.
    try {
        OpenSocket();
    } catch (...) {
        Log(fmt::sprintf("[ERROR] Unable to start P2P server: [%s]", CurrentExceptionText()));
    }
    {
        std::lock_guard lock(FStartLock);
        // Set whether or not the socket opened, since Start waits for this value and would
        // otherwise block for good. That is also why Start returns true for a relay that has no
        // socket.
        FThreadCount = 1;
    }
    FStartEvent.notify_all();
    try {
        if (FUDPServer.Active())
            RunLoop();
    } catch (...) {
        Log(fmt::sprintf("[ERROR] Unhandled exception in P2PServerThread.Execute(): [%s]", CurrentExceptionText()));
    }
    FUDPServer.SetActive(false);
    FRunning = false;
}

bool TZULP2PServer::OpenSocket()
{
    Log("Starting P2P server...");
    // Port 0 lets the system choose a free one. A configured P2PPort of 80 therefore becomes 0,
    // while 5000 is used as given; the port really bound is read back from LocalAddr below.
    const uint16_t port = (FConfig.UseP2PPort && FConfig.P2PPort >= 1024) ? FConfig.P2PPort : 0;
    FUDPServer.SetBlockMode(bmBlocking);
    FUDPServer.SetLocalHost(FConfig.LocalAddress);
    FUDPServer.SetLocalPort(std::to_string(port));
    FUDPServer.SetWakeup(&FWakeup);
    FUDPServer.SetActive(true);
    if (!FUDPServer.Active()) {
        Log(fmt::sprintf("Unable to open UDP port %d for the P2P server: %s", port,
                         SocketErrorText(FUDPServer.LastErrorCode())));
        return false;
    }
    const TSockAddrIn& a = FUDPServer.LocalAddr();
    // Both parts stay in network order, because SendJoin and the registration answer copy them out
    // as they are.
    FLocalAddr = TIPAddress{a.sin_addr.s_addr, a.sin_port};
    {
        std::lock_guard lock(FHostLock);
        FHost = a.sin_addr.s_addr != INADDR_ANY ? AddrText(a) : FUDPServer.LocalHostAddr();
    }
    FPort = ntohs(a.sin_port);

    // The local game registers from an address of this machine.
    FLocalHosts.clear();
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* ifa = list; ifa; ifa = ifa->ifa_next)
            if (ifa->ifa_addr && ifa->ifa_addr->sa_family == AF_INET)
                FLocalHosts.push_back(reinterpret_cast<const sockaddr_in*>(ifa->ifa_addr)->sin_addr.s_addr);
        ::freeifaddrs(list);
    }
    // Host() takes FHostLock, which is not recursive, so this call has to stand outside the locked
    // block above.
    const uint32_t hostAddr = TIpSocket::HostStrToAddr(Host());
    if (hostAddr != INADDR_NONE)
        FLocalHosts.push_back(hostAddr);

    Log(fmt::sprintf("P2P server started on UDP port: %s (%d)", std::to_string(Port()), Port()));
    return true;
}

// Resets the session state and sends the first join. The flags have to be cleared first, as
// StateStep picks its phase from them.
void TZULP2PServer::BeginSession()
{
    {
        std::lock_guard lock(FLock);
        FLocalClient.reset();
        FClients.clear();
    }
    FSyncConnected = false;
    FSyncDisconnecting = false;
    FSyncDisconnected = false;
    // Zero tells SendJoin that this is the first join, which makes it log the attempt and start
    // the time-out clock. It must be set before the call below.
    FSyncConnectSent = 0;
    SendJoin();
    // Counts the join just sent as a step, so its first repeat follows one StateInterval later.
    FLastStateStep = TickCountMs();
}

// The sink and the service address are stored before BeginSession, because that call already sends
// the join through them.
void TZULP2PServer::StartWithoutSocket(const TSockAddrIn& syncAddr, const TIPAddress& localAddr,
                                       std::vector<uint32_t> localHosts, TDatagramSink sink)
{
    FSink = std::move(sink);
    FLocalAddr = localAddr;
    FLocalHosts = std::move(localHosts);
    FSyncAddr = syncAddr;
    FSyncAddrValid = true;
    BeginSession();
}

std::vector<TZULP2PServerClient> TZULP2PServer::Peers() const
{
    std::lock_guard lock(FLock);
    std::vector<TZULP2PServerClient> peers;
    for (const auto& c : FClients)
        peers.push_back(*c);
    return peers;
}

std::optional<TZULP2PServerClient> TZULP2PServer::LocalGame() const
{
    std::lock_guard lock(FLock);
    if (!FLocalClient)
        return std::nullopt;
    return *FLocalClient;
}

void TZULP2PServer::RunLoop()
{
    // The service is resolved once per run. The result also serves to recognise its datagrams, so
    // without it the run ends here and Execute closes the socket.
    FSyncAddrValid = !FConfig.SyncServerHost.empty() &&
                     FUDPServer.GetSocketAddr(FConfig.SyncServerHost, std::to_string(FConfig.SyncServerPort),
                                              FSyncAddr);
    if (!FSyncAddrValid) {
        Log(fmt::sprintf("Unable to resolve ZUL synchronization service host [%s].", FConfig.SyncServerHost));
        Log("Failed to connect to ZUL synchronization service.");
        return;
    }
    BeginSession();

    while (FUDPServer.Active() && !FTerminated) {
        // The guard sits inside the loop, so an exception from one datagram or one step costs that
        // pass only and the session goes on.
        try {
            const int64_t sinceStep = TickCountMs() - FLastStateStep;
            // Sleeps just until the next step is due. With an interval of 1000 and the last step
            // 300 ms ago the wait is 700; an overdue step gives 0, and no wait exceeds 1000.
            const int wait = static_cast<int>(std::clamp<int64_t>(FConfig.StateInterval - sinceStep, 0, 1000));
            bool readReady = false;
            bool exceptFlag = false;
            const bool ready = FUDPServer.Select(&readReady, nullptr, &exceptFlag, wait);
            // Reset comes before the request flags are read. Callers set a flag and then signal,
            // so a request arriving after this point leaves the signal raised for the next pass;
            // resetting after the checks could lose it.
            if (FWakeup.Signalled())
                FWakeup.Reset();
            if (FTerminated)
                break;
            // FDisconnectRequested stays set, so the second condition makes this run once.
            // Repeating it would restart FSyncLeaveSent on every pass and the leave would never
            // time out.
            if (FDisconnectRequested && !FSyncDisconnecting) {
                FSyncDisconnecting = true;
                FSyncLeaveSent = TickCountMs();
                FLastStateStep = 0; // the leave goes out at once
                Log("Disconnecting from ZUL synchronization service...");
            }
            if (ready && readReady && !exceptFlag) {
                TSockAddrIn from{};
                // MSG_TRUNC gives a longer datagram's real size: it is dropped.
                const int n = FUDPServer.ReceiveFrom(FReceiveBuffer, static_cast<int>(sizeof FReceiveBuffer), from,
                                                     MSG_TRUNC | MSG_DONTWAIT);
                // With MSG_TRUNC, n can exceed the buffer. ReceiveDatagram rejects such a size
                // before it reads any data.
                if (n >= 1)
                    ReceiveDatagram(FReceiveBuffer, static_cast<size_t>(n), from);
            }
            const int64_t now = TickCountMs();
            // Checked on every pass, with at most one datagram handled in between, so steady
            // traffic cannot hold back the time-outs.
            if (now - FLastStateStep >= FConfig.StateInterval) {
                // Stamped before the step runs, so a step that throws is tried again after a full
                // interval and not in a tight loop.
                FLastStateStep = now;
                if (!StateStep(now))
                    break;
            }
        } catch (...) {
            Log(fmt::sprintf("[ERROR] Unhandled exception in P2PServerThread.Execute(): [%s]",
                             CurrentExceptionText()));
        }
    }
}

void TZULP2PServer::ReceiveDatagram(const uint8_t* data, size_t size, const TSockAddrIn& from)
{
    if (size < 1 || size > kIPXMaxPacketSize)
        return;
    // The service is matched by address before any IPX parsing, as its messages begin with an
    // opcode and carry no IPX header.
    if (SameAddr(from, FSyncAddr)) {
        HandleServiceMessage(data, size);
        return;
    }
    // Until the join is accepted nobody else is heard, the local game included: its registration
    // goes unanswered until then.
    if (!FSyncConnected)
        return;
    TIPXHeader h;
    if (!ReadIPXHeader(data, size, h) || !IsValidIPXPacket(h, size))
        return;
    // Control packets still pass after the service has been left, because the peers' disconnect
    // acknowledgements arrive that way. Only game traffic stops at that point.
    if (h.dest.socket == kIPXRegisterSocket)
        HandleControlPacket(h, from);
    else if (!FSyncDisconnected)
        ForwardGamePacket(h, data, size, from);
}

// Picks the phase from the flags, latest phase first: leaving the service, disconnecting peers,
// joining, connecting peers. The order matters because FSyncConnected stays set during the leave,
// so testing it earlier would keep connecting peers.
bool TZULP2PServer::StateStep(int64_t now)
{
    if (FSyncDisconnecting && !FSyncDisconnected) {
        if (now - FSyncLeaveSent < FConfig.SyncLeaveTimeout) {
            SendServiceMessage(soLeave);
            return true;
        }
        // A silent service must not hold the launch: the peers are told anyway.
        Log("No answer from ZUL synchronization service.");
        FSyncDisconnected = true;
    }
    if (FSyncDisconnected) {
        PeerDisconnectStep(now);
        // The relay is done once the last peer is removed, whether by its acknowledgement or by
        // time-out. With no peers it ends on this very step.
        return !FClients.empty();
    }
    if (!FSyncConnected) {
        // Measured from the first join, as repeats do not move FSyncConnectSent. With the defaults
        // a join goes out about every 1000 ms until 30000 ms have passed.
        if (now - FSyncConnectSent >= FConfig.SyncConnectTimeout) {
            Log("Failed to connect to ZUL synchronization service.");
            return false;
        }
        SendJoin();
        return true;
    }
    PeerConnectStep(now);
    return true;
}

// ---------------------------------------------------------------------------
// The synchronisation service

void TZULP2PServer::HandleServiceMessage(const uint8_t* data, size_t size)
{
    // Reading the opcode needs at least one byte, which ReceiveDatagram has checked.
    switch (data[0]) {
    case soJoinAccepted:
        Log("ACK received from sync service.");
        FSyncConnected = true;
        Log("Sending ACK to sync service...");
        // Sent for each acceptance received, so the service gets a new acknowledgement if it
        // repeats itself after losing one.
        SendServiceMessage(soJoinAccepted);
        break;
    case soLeft:
        Log("Disconnected from ZUL synchronization service.");
        // The next StateStep turns to disconnecting the peers, and ForwardGamePacket is no longer
        // reached.
        FSyncDisconnected = true;
        break;
    case soPeerList:
        HandlePeerList(data, size);
        break;
    case soKeepAlive:
        SendServiceMessage(soKeepAliveAnswer);
        break;
    default:
        break;
    }
}

// Reads entries made of a zero-terminated name and two 6-byte addresses: the first becomes the
// source node of packets sent to the peer, the second is the UDP address the peer is reached at
// and recognised by. Entries read before a truncated one are kept.
void TZULP2PServer::HandlePeerList(const uint8_t* data, size_t size)
{
    Log("Sending client list ACK to sync service...");
    SendServiceMessage(soPeerListAck);
    // The count is the last byte; the entries stand between the opcode and it.
    const int count = size >= 2 ? data[size - 1] : 0;
    Log(fmt::sprintf("Received client list from sync service: [%d] clients", count));
    // End excludes the count byte. One entry named Bob makes 18 bytes: opcode at 0, name at 1 to
    // 3, zero at 4, addresses at 5 and 11, count at 17, so end is 17.
    const size_t end = size >= 2 ? size - 1 : 1;
    size_t pos = 1;
    const int64_t now = TickCountMs();
    for (int i = 0; i < count; ++i) {
        const auto* zero = static_cast<const uint8_t*>(std::memchr(data + pos, 0, end - pos));
        // Both addresses must fit between the name's zero and end. In the 18-byte example 17 - 4 -
        // 1 = 12, which just fits; one byte less stops the parsing before FromBytes could read
        // into the count or beyond.
        if (!zero || static_cast<size_t>(end - (zero - data) - 1) < 12) {
            Log("Client list from sync service is incomplete.");
            break;
        }
        const std::string name =
            Cp1252ToUtf8(std::string_view(reinterpret_cast<const char*>(data + pos), static_cast<size_t>(zero - (data + pos))));
        pos = static_cast<size_t>(zero - data) + 1;
        const TIPAddress a = TIPAddress::FromBytes(data + pos);
        const TIPAddress b = TIPAddress::FromBytes(data + pos + 6);
        pos += 12;
        Log(fmt::sprintf("  - Received client [%s:%d], User=[%s]", IPAddrToStr(b.host), ntohs(b.port), name));
        if (b.host == 0 || b.port == 0 || b.IsBroadcast())
            continue; // no address to send to
        const TSockAddrIn dest = ToSockAddr(b);
        // A peer is identified by its UDP address, so a repeated or duplicate entry adds no second
        // object. Nor does it restart the connect time-out, which runs from the first listing.
        const int idx = FindClient(dest);
        if (idx < 0) {
            auto c = std::make_unique<TZULP2PServerClient>(dest, name);
            c->FSrcAddr = a;
            // For a peer not yet connected this holds the time of listing, from which
            // PeerConnectStep measures the time-out.
            c->FConnectACKReceived = now;
            std::lock_guard lock(FLock);
            FClients.push_back(std::move(c));
        } else if (!FClients[static_cast<size_t>(idx)]->FConnected) {
            FClients[static_cast<size_t>(idx)]->FSrcAddr = a;
        }
    }
    // Contacts new peers at once instead of at the next state step, but not when the relay is on
    // its way out.
    if (FSyncConnected && !FSyncDisconnecting && !FSyncDisconnected)
        PeerConnectStep(now);
}

// Builds the join in FSyncWriteBuffer: opcode, room, address, port, account, name, country, two
// flag bytes, game. Four strings of at most 255 bytes plus their zeros and 13 fixed bytes give at
// most 4 * 256 + 13 = 1037 bytes; a new field adds to what the buffer must hold.
void TZULP2PServer::SendJoin()
{
    uint8_t* b = FSyncWriteBuffer;
    size_t p = 0;
    auto putString = [&](const std::string& s) {
        // Converted before it is cut, so the limit counts the bytes sent. The cut at an embedded
        // zero keeps the text from ending its field early and shifting all later fields.
        std::string t = Utf8ToCp1252(s);
        t = t.substr(0, std::min(t.find('\0'), kMaxSyncString));
        std::memcpy(b + p, t.data(), t.size());
        p += t.size();
        b[p++] = 0;
    };
    b[p++] = soJoin;
    putString(FConfig.RoomID);
    uint32_t host = TIpSocket::HostStrToAddr(Host());
    // INADDR_NONE is all ones, so without this an address that could not be parsed would go out as
    // 255.255.255.255.
    if (host == INADDR_NONE)
        host = 0;
    std::memcpy(b + p, &host, 4); // network order as it stands
    p += 4;
    std::memcpy(b + p, &FLocalAddr.port, 2);
    p += 2;
    const auto id = static_cast<uint32_t>(FConfig.AccountID);
    // Lowest byte first, whatever the machine's byte order: account 1000 (0x3E8) is sent as E8 03
    // 00 00.
    for (int i = 0; i < 4; ++i)
        b[p++] = static_cast<uint8_t>(id >> (8 * i));
    putString(FConfig.DisplayName);
    putString(FConfig.Country);
    b[p++] = 1;
    b[p++] = FConfig.IsDOSBoxProcess ? 0 : 1;
    putString(FConfig.GameName);
    // True for the first join of a session only. The stamp must not move on repeats, or the join
    // would never time out.
    if (FSyncConnectSent == 0) {
        Log(fmt::sprintf("Connecting to ZUL synchronization service at [%s:%d]...", FConfig.SyncServerHost,
                         FConfig.SyncServerPort));
        FSyncConnectSent = TickCountMs();
    }
    SendTo(b, p, FSyncAddr);
}

// Sends the opcode followed by the zero-terminated room ID, so a room "abc" makes 5 bytes. It
// shares FSyncWriteBuffer with SendJoin, which works because each message is sent before the next
// is built.
void TZULP2PServer::SendServiceMessage(uint8_t opcode)
{
    uint8_t* b = FSyncWriteBuffer;
    b[0] = opcode;
    std::string id = Utf8ToCp1252(FConfig.RoomID);
    id = id.substr(0, std::min(id.find('\0'), kMaxSyncString));
    std::memcpy(b + 1, id.data(), id.size());
    b[1 + id.size()] = 0;
    SendTo(b, id.size() + 2, FSyncAddr);
}

// ---------------------------------------------------------------------------
// Peers and the local game

void TZULP2PServer::HandleControlPacket(const TIPXHeader& h, const TSockAddrIn& from)
{
    // An acknowledgement of this relay's connect.
    if (h.checkSum == kIPXChecksum && h.dest.network == 0 && h.src.network == kIPXAckSourceNetwork &&
        h.src.socket == kIPXRegisterSocket && h.transControl == 0) {
        // Only a listed peer can become connected; an acknowledgement from an unknown address is
        // ignored.
        const int idx = FindClient(from);
        if (idx < 0)
            return;
        TZULP2PServerClient& c = *FClients[static_cast<size_t>(idx)];
        // The first accepted acknowledgement settles the peer's node. Repeats, caused by repeated
        // connects, change nothing.
        if (c.FConnected)
            return;
        // The node must be one the peer can own: not zero, not the broadcast
        // node, not the local game's, not another peer's.
        const TIPAddress node = h.src.addr;
        // Nodes have to be unique because ForwardGamePacket finds the receiver of a packet by node
        // alone.
        bool usable = IsOwnableNode(node) && !(FLocalClient && FLocalClient->addr == node);
        for (const auto& other : FClients)
            if (other->FConnected && other->FIPXAddr == node)
                usable = false;
        if (!usable)
            return;
        {
            // Node and flag change under one lock, so a copy taken by Peers() shows either both or
            // neither.
            std::lock_guard lock(FLock);
            c.FIPXAddr = node;
            c.FConnected = true;
            c.FConnectACKReceived = TickCountMs();
        }
        Log(fmt::sprintf("ACK received from client: [%s:%d], User=[%s]", AddrText(from), AddrPort(from),
                         c.FDisplayName));
        Log(fmt::sprintf("Connected to %s", c.FDisplayName), true);
        return;
    }

    uint8_t node[6];
    h.dest.addr.ToBytes(node);
    // Must come before the connect test below: PeerDisconnectStep also sends destination network
    // 1, and only the non-zero host in the node tells its packet from a connect.
    if (h.dest.addr.host != 0) {
        if (std::memcmp(node, kDisconnectNode, 6) == 0) {
            // Answered even when the sender is no longer known. If the first acknowledgement was
            // lost, the peer repeats its disconnect after it was removed here and still needs an
            // answer.
            SendControl(from, kIPXAckSourceNetwork, TIPAddress::FromBytes(kDisconnectAckNode), 0,
                        TIPAddress{from.sin_addr.s_addr, from.sin_port});
            if (const int idx = FindClient(from); idx >= 0)
                RemoveClient(static_cast<size_t>(idx), rrDisconnected);
        } else if (std::memcmp(node, kDisconnectAckNode, 6) == 0) {
            if (const int idx = FindClient(from); idx >= 0)
                RemoveClient(static_cast<size_t>(idx), rrDisconnected);
        }
        return;
    }

    // This is the packet PeerConnectStep sends on the other side.
    if (h.dest.network == 1) {
        const int idx = FindClient(from);
        if (idx < 0) {
            LogPeer(fmt::sprintf("Connect from REMOTE client: [%s:%d]", AddrText(from), AddrPort(from)));
            return;
        }
        // The answer carries the local game's node as its source, which the other relay stores as
        // this peer's node. Before the game registers there is no node to give, so the connect
        // stays unanswered and the peer's repeats get their answer later.
        if (FLocalClient)
            SendControl(from, 0, TIPAddress{}, kIPXAckSourceNetwork, FLocalClient->addr);
        return;
    }

    HandleRegistration(h, from);
}

void TZULP2PServer::Log(const std::string& msg, bool displayInChat) const
{
    OnLog(TKEZLogger::EscapeControls(msg), displayInChat);
}

void TZULP2PServer::LogPeer(const std::string& msg) const
{
    uint64_t dropped = 0;
    if (!FLogBudget.Take(dropped))
        return;
    // The count is logged ahead of the first line that gets through again, so a gap in the log is
    // visible.
    if (dropped)
        Log(fmt::sprintf("%d log lines dropped: they came too fast", dropped));
    Log(msg);
}

// The first accepted registration creates FLocalClient; a repeat from the same address just gets
// the same acknowledgement again, which covers a lost answer. The node then stays fixed until
// BeginSession clears it.
void TZULP2PServer::HandleRegistration(const TIPXHeader& h, const TSockAddrIn& from)
{
    if (!FLocalClient) {
        // Only a game on this machine may register; a second one is not heard.
        if (!IsLocalSource(from))
            return;
        const uint32_t kind = h.src.network;
        const TIPAddress node = RegistrationNode(h, from);
        // Checked before anything is stored, so a refused game can try again and peers are never
        // told an unusable node.
        if (!IsOwnableNode(node)) {
            LogPeer(fmt::sprintf("Unable to register LOCAL client [%s:%d]: no node for client kind %d", AddrText(from),
                             AddrPort(from), kind));
            return;
        }
        Log(fmt::sprintf("Connect from LOCAL client: [%s:%d]", AddrText(from), AddrPort(from)));
        auto local = std::make_unique<TZULP2PServerClient>(from, FConfig.DisplayName);
        local->addr = node;
        {
            std::lock_guard lock(FLock);
            FLocalClient = std::move(local);
        }
        const std::string kindName = IPXClientKindName(kind);
        if (!kindName.empty())
            Log(kindName);
    } else if (!SameAddr(from, FLocalClient->sockAddr)) {
        return;
    }
    uint8_t ack[kIPXHeaderSize];
    BuildIPXRegisterAck(ack, FLocalClient->addr, FLocalAddr);
    SendTo(ack, sizeof ack, from);
}

// Checks that the source node belongs to the sender, then delivers by destination: a broadcast,
// the local node, or one peer's node. The packet is passed on byte for byte, and an unknown
// destination is dropped silently.
void TZULP2PServer::ForwardGamePacket(const TIPXHeader& h, const uint8_t* data, size_t size,
                                      const TSockAddrIn& from)
{
    if (!FLocalClient)
        return;
    const TIPAddress& localNode = FLocalClient->addr;
    const bool fromLocal = SameAddr(from, FLocalClient->sockAddr);
    // A packet speaks only for its sender's own node.
    if (fromLocal) {
        if (!(h.src.addr == localNode))
            return;
    } else {
        const int idx = FindClient(from);
        if (idx < 0)
            return;
        const TZULP2PServerClient& sender = *FClients[static_cast<size_t>(idx)];
        if (!sender.FConnected || !(sender.FIPXAddr == h.src.addr))
            return;
    }

    if (h.dest.addr.IsBroadcast()) {
        // A peer's broadcast goes to the local game only. The sending relay has already addressed
        // each of its own peers, so passing it on would produce duplicates.
        if (!fromLocal) {
            SendTo(data, size, FLocalClient->sockAddr);
            return;
        }
        for (auto it = FClients.rbegin(); it != FClients.rend(); ++it)
            if ((*it)->FConnected)
                SendTo(data, size, (*it)->sockAddr);
        return;
    }
    if (h.dest.addr == localNode) {
        SendTo(data, size, FLocalClient->sockAddr);
        return;
    }
    // The first match decides, since HandleControlPacket lets no two connected peers share a node.
    // FConnected is still tested because an unacknowledged peer has no node of its own yet.
    for (auto it = FClients.rbegin(); it != FClients.rend(); ++it)
        if ((*it)->FIPXAddr == h.dest.addr) {
            if ((*it)->FConnected)
                SendTo(data, size, (*it)->sockAddr);
            return;
        }
}

void TZULP2PServer::PeerConnectStep(int64_t now)
{
    // Walks backwards because RemoveClient erases from the vector: with three peers i takes 2, 1,
    // 0, and erasing 1 shifts only the peer already visited.
    for (size_t i = FClients.size(); i-- > 0;) {
        TZULP2PServerClient& c = *FClients[i];
        if (c.FConnected)
            continue;
        // A peer listed at tick 50000 is dropped at the first step from tick 80000 on, with the
        // default time-out. This runs before the FLocalClient test, so peers expire even if no
        // game ever registers.
        if (now - c.FConnectACKReceived >= FConfig.PeerConnectTimeout) {
            RemoveClient(i, rrConnectTimeout);
            // The reference c is dangling once RemoveClient has run, so the pass must move on
            // here.
            continue;
        }
        if (!FLocalClient)
            continue;
        if (!c.FConnecting) {
            Log(fmt::sprintf("Connecting to client: [%s:%d], User=[%s]...", AddrText(c.sockAddr),
                             AddrPort(c.sockAddr), c.FDisplayName));
            c.FConnecting = true;
        }
        // Repeated on every step until the peer acknowledges or times out, since UDP may lose
        // either packet.
        SendControl(c.sockAddr, 1, TIPAddress{}, 0, c.FSrcAddr);
    }
}

void TZULP2PServer::PeerDisconnectStep(int64_t now)
{
    for (size_t i = FClients.size(); i-- > 0;) {
        TZULP2PServerClient& c = *FClients[i];
        // The first step of the phase starts this peer's clock, with 0 meaning not yet started.
        if (c.FDisconnectACKReceived == 0)
            c.FDisconnectACKReceived = now;
        if (now - c.FDisconnectACKReceived >= FConfig.PeerDisconnectTimeout) {
            RemoveClient(i, rrDisconnectTimeout);
            continue;
        }
        if (!c.FDisconnecting) {
            Log(fmt::sprintf("Disconnecting from client: [%s:%d], User=[%s]...", AddrText(c.sockAddr),
                             AddrPort(c.sockAddr), c.FDisplayName));
            c.FDisconnecting = true;
        }
        // Goes to every peer still listed, connected or not, and is repeated until an
        // acknowledgement or the time-out removes the peer.
        SendControl(c.sockAddr, 1, TIPAddress::FromBytes(kDisconnectNode), 0, c.FSrcAddr);
    }
}

void TZULP2PServer::RemoveClient(size_t index, TRemoveReason reason)
{
    // Takes the peer out of the vector so that its name and address outlive the erase and can be
    // logged after FLock is released. An OnLog handler may then call ClientCount or Peers, which
    // would deadlock if the lock were still held.
    std::unique_ptr<TZULP2PServerClient> gone;
    {
        std::lock_guard lock(FLock);
        gone = std::move(FClients[index]);
        FClients.erase(FClients.begin() + static_cast<std::ptrdiff_t>(index));
    }
    const char* tag = reason == rrConnectTimeout      ? "connect timeout"
                      : reason == rrDisconnectTimeout ? "disconnect timeout"
                                                      : "disconnected";
    const char* chat = reason == rrConnectTimeout      ? "Failed to connect to %s"
                       : reason == rrDisconnectTimeout ? "Failed to disconnect from %s"
                                                       : "Disconnected from %s";
    Log(fmt::sprintf("Client removed [%s]: [%s:%d], User=[%s]", tag, AddrText(gone->sockAddr),
                     AddrPort(gone->sockAddr), gone->FDisplayName));
    Log(fmt::sprintf(chat, gone->FDisplayName), true);
}

// Compares UDP addresses in a linear search. The index goes stale as soon as RemoveClient erases
// an entry, so it is used straight away.
int TZULP2PServer::FindClient(const TSockAddrIn& addr) const
{
    for (size_t i = 0; i < FClients.size(); ++i)
        if (SameAddr(FClients[i]->sockAddr, addr))
            return static_cast<int>(i);
    return -1;
}

bool TZULP2PServer::IsLocalSource(const TSockAddrIn& from) const
{
    const uint32_t host = from.sin_addr.s_addr;
    if ((ntohl(host) >> 24) == 127)
        return true;
    return std::find(FLocalHosts.begin(), FLocalHosts.end(), host) != FLocalHosts.end();
}

// Sends a bare IPX header whose networks and nodes carry the meaning. The register socket as
// destination is what makes the receiving relay treat it as control and not as game traffic.
void TZULP2PServer::SendControl(const TSockAddrIn& to, uint32_t destNetwork, const TIPAddress& destNode,
                                uint32_t srcNetwork, const TIPAddress& srcNode)
{
    uint8_t p[kIPXHeaderSize];
    TIPXHeader h;
    h.length = kIPXHeaderSize;
    h.dest = {destNetwork, destNode, kIPXRegisterSocket};
    h.src = {srcNetwork, srcNode, kIPXRegisterSocket};
    WriteIPXHeader(p, h);
    SendTo(p, sizeof p, to);
}

// The single way out for all datagrams, so a sink sees everything the socket would have sent.
// MSG_DONTWAIT keeps a full send buffer from stalling the relay thread; the result is not looked
// at, and the repeats in StateStep make up for lost joins, leaves, connects and disconnects.
void TZULP2PServer::SendTo(const void* data, size_t size, const TSockAddrIn& to)
{
    if (FSink)
        FSink(static_cast<const uint8_t*>(data), size, to);
    else
        FUDPServer.SendTo(data, static_cast<int>(size), to, MSG_DONTWAIT);
}

} // namespace zul
