/*
 * Carries datagrams between a game on this machine and a remote IPX relay, rewriting the game's
 * registration on the way so that it names the player's login. One thread waits on both sockets of
 * the bridge and hands each datagram to the game-side or the relay-side handler; these share the
 * local peer, the pending registration and the serial state without a lock, so while the thread
 * runs only it may call them. In serial mode a further UDP client registers through the running
 * bridge itself, after which raw bytes are wrapped into packets one way and unwrapped the other.
 * The second class talks to the relay directly and blocks its caller until an acknowledgement, a
 * timeout or the end of its reader thread.
 */
#include "netplay/ipxnetclient.h"

#include "foundation/KEZTypes.h"
#include "foundation/KEZUtils.h"
#include "platform/registry.h"
#include "service/clienttypes_wrappers.h"

#include <fmt/printf.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace zul {

namespace {

constexpr const char *kLoopback = "127.0.0.1";
// A forwarded registration is repeated this often until the relay answers,
// for as long as DOSBox waits for its answer.
constexpr int kRegisterRetryInterval = 500;
// Ten repeats 500 ms apart cover about five seconds after the first send.
constexpr int kRegisterRetries = 10;
// The serial socket's own registration attempts, one a second.
constexpr int kSerialRegisterAttempts = 30;
// Also the serial client's read timeout. With 30 attempts, SerialClientConnect can hold its caller
// for about 30 seconds.
constexpr int kSerialRegisterWait = 1000;

bool AllBytes(const uint8_t *p, size_t n, uint8_t value)
{
    return std::all_of(p, p + n, [value](uint8_t b) { return b == value; });
}

// Opens a datagram socket bound to host on a port the system picks.
bool OpenBound(TUdpSocket &socket, const std::string &host, std::string &error)
{
    socket.SetDomain(pfInet);
    socket.SetBlockMode(bmBlocking);
    socket.SetLocalHost(host);
    socket.SetLocalPort("0");
    socket.SetActive(true);
    // Port "0" lets the system choose, so a port that is still zero after activation means that
    // the bind gave no usable endpoint.
    if (!socket.Active() || socket.LocalAddr().sin_port == 0) {
        // The text is built before the socket is closed, while the last error still belongs to the
        // failed open.
        error = fmt::sprintf("Unable to open a UDP socket on %s: %s", host, SocketErrorText(socket.LastErrorCode()));
        socket.SetActive(false);
        return false;
    }
    return true;
}

// Offsets in the IPX header.
constexpr size_t kDestNetworkPos = 6;
// The fields follow one another: network in bytes 6 to 9, node in 10 to 15, socket in 16 and 17,
// then the source network at 18.
constexpr size_t kDestAddrPos = 10;
constexpr size_t kSrcNetworkPos = 18;
// The IPX wrapper's broadcast that announces a new socket of the game.
constexpr size_t kWrapperAnnounceSize = 38;
// 34 + 4 = 38: the field tested is the last four bytes of the announcement, so the exact size
// check also keeps the read in bounds.
constexpr size_t kWrapperAnnouncePos = 34;

} // namespace

// ---------------------------------------------------------------------------
// TZULIPXNetDOSBoxClient

TZULIPXNetDOSBoxClient::TZULIPXNetDOSBoxClient(int relayType, const std::string &deviceName,
                                               const std::string &serverHost, uint16_t serverRelayPort,
                                               uint32_t serverClientHost, uint16_t serverClientPort,
                                               bool useIPXWrapper, const TIPXWrapperSettings *ipxWrapperSettings)
    : FRelayType(relayType), FUseIPXWrapper(useIPXWrapper), FServerClientHost(serverClientHost),
      FServerClientPort(serverClientPort)
{
    // On failure FLastError holds the reason, FActive stays false and no thread starts; a socket
    // already opened is closed by the destructor.
    if (!OpenSockets(deviceName, serverHost, serverRelayPort))
        return;
    // The serial client is only prepared here. Its registration has to pass through the bridge
    // thread, so it connects later, in SerialClientConnect.
    if (IsSerialLink()) {
        FUDPClient = std::make_unique<TKEZUDPCli>(-1, false, tpNormal);
        FUDPClient->SetHost(FLocalHost);
        FUDPClient->SetPort(FLocalPort);
        FUDPClient->SetReadTimeout(kSerialRegisterWait);
    } else if (FUseIPXWrapper && ipxWrapperSettings) {
        TRegistry registry;
        std::string error;
        // A failed write does not stop the bridge, so LastError can hold text while Active is
        // true.
        if (registry.KeyExists("SOFTWARE\\IPXWrapper") &&
            !ipxWrapperSettings->WriteRegistrySettings(registry, FLocalHost, FLocalPort, &error))
            FLastError = "IPX wrapper settings not written: " + error;
    }
    FActive = true;
    // Started last, because the thread reads the sockets and addresses set above without a lock.
    FThread = std::thread([this] { Execute(); });
}

// The sink and the owner lookup must both be callable: without a sink the send methods would turn
// to sockets that are null here. FActive and FUDPClient stay unset, so SerialClientConnect opens
// nothing on such a bridge.
TZULIPXNetDOSBoxClient::TZULIPXNetDOSBoxClient(int relayType, bool useIPXWrapper, const TSockAddrIn &relayAddr,
                                               uint32_t serverClientHost, uint16_t serverClientPort,
                                               TDatagramSink sink, TSocketOwner socketOwner)
    : FRelayType(relayType), FUseIPXWrapper(useIPXWrapper), FRemoteAddr(relayAddr),
      FServerClientHost(serverClientHost), FServerClientPort(serverClientPort), FSink(std::move(sink)),
      FSocketOwner(std::move(socketOwner))
{
}

TZULIPXNetDOSBoxClient::~TZULIPXNetDOSBoxClient()
{
    if (FUDPClient) {
        FUDPClient->Disconnect();
        FUDPClient.reset();
    }
    // The flag is set before the signal. The other way round, the thread could wake, find the flag
    // still false and wait again for up to a second.
    FTerminated = true;
    FWake.Signal();
    // Joined before the sockets close, as the thread waits on their raw handles. There is no
    // thread to join if opening failed or a driver feeds the bridge.
    if (FThread.joinable())
        FThread.join();
    if (FUDPServer)
        FUDPServer->SetActive(false);
    if (FRelaySocket)
        FRelaySocket->SetActive(false);
}

bool TZULIPXNetDOSBoxClient::OpenSockets(const std::string &deviceName, const std::string &serverHost,
                                         uint16_t serverRelayPort)
{
    FUDPServer = std::make_unique<TUdpSocket>();
    if (!OpenBound(*FUDPServer, kLoopback, FLastError))
        return false;
    FLocalHost = kLoopback;
    // The chosen port is known only after the bind; it is what the game or the serial client must
    // be pointed at.
    FLocalPort = TIpSocket::AddrPort(FUDPServer->LocalAddr());

    std::string bindHost = "0.0.0.0";
    if (deviceName != "auto") {
        TNetworkAdapters adapters;
        adapters.LoadAdapters(false, false);
        const std::string address = NameValue(adapters.Addresses(), deviceName);
        if (!address.empty())
            bindHost = address;
    }
    FRelaySocket = std::make_unique<TUdpSocket>();
    if (!OpenBound(*FRelaySocket, bindHost, FLastError))
        return false;
    // Resolved once: this address is both the target of each send and the only source
    // ReceiveFromRelay accepts, so a later change of the name's address goes unnoticed.
    if (!FRelaySocket->GetSocketAddr(serverHost, std::to_string(serverRelayPort), FRemoteAddr)) {
        FLastError = fmt::sprintf("Unable to resolve the IPX relay server [%s:%d]: %s", serverHost, serverRelayPort,
                                  SocketErrorText(FRelaySocket->LastErrorCode()));
        return false;
    }
    return true;
}

void TZULIPXNetDOSBoxClient::Execute()
{
    uint8_t buffer[kIPXMaxPacketSize];
    TSocketSet sockets(2);
    sockets.AddSocketTo(FUDPServer->Handle(), 0);
    sockets.AddSocketTo(FRelaySocket->Handle(), 0);
    while (!FTerminated.load()) {
        int timeout = 1000;
        // With a registration pending, the wait ends when the next repeat is due. Sent at 10000
        // and now 10200 gives 10000 + 500 - 10200 = 300 ms; at 10600 the result is -100, clamped
        // to 0 for an immediate repeat.
        if (FRegistrationRetries > 0)
            timeout = static_cast<int>(
                std::clamp<int64_t>(FRegistrationSent + kRegisterRetryInterval - TickCountMs(), 0, 1000));
        int ready = 0;
        if (sockets.Select(timeout, ready, 0, &FWake)) {
            for (TUdpSocket *socket : {FUDPServer.get(), FRelaySocket.get()}) {
                // The stop flag is tested again for each socket, so no further datagram is handled
                // once the destructor has set it.
                if (FTerminated.load() || !sockets.SocketReady(socket->Handle(), 0))
                    continue;
                TSockAddrIn from{};
                // MSG_TRUNC gives a datagram's real size, so an oversized one
                // is dropped rather than forwarded cut.
                const int size =
                    socket->ReceiveFrom(buffer, sizeof buffer, from, MSG_TRUNC | MSG_DONTWAIT);
                // Zero or less covers an empty datagram, an error, and a socket reported ready
                // with nothing left to read. In the last case MSG_DONTWAIT keeps the thread from
                // hanging, since the sockets are in blocking mode.
                if (size <= 0 || size > static_cast<int>(sizeof buffer))
                    continue;
                if (socket == FUDPServer.get())
                    ReceiveFromGame(buffer, size, from);
                else
                    ReceiveFromRelay(buffer, size, from);
            }
        }
        // Runs after timeouts as well as after traffic, so a busy socket cannot hold back a
        // repeat; the method itself checks whether one is due.
        ResendRegistration();
    }
}

std::optional<uid_t> TZULIPXNetDOSBoxClient::LocalUdpSocketOwner(const TSockAddrIn &addr)
{
    // Lines: "sl local_address rem_address st tx_queue:rx_queue tr:when
    // retrnsmt uid ...", the address as the kernel holds it in hexadecimal
    // (an IPv4 address as one 32-bit word, an IPv6 one as four), then ":"
    // and the port. An IPv4 peer can own an IPv6 socket bound to any
    // address or to the mapped form of its own.
    const uint16_t port = ntohs(addr.sin_port);
    char v4[16], mapped[40];
    std::snprintf(v4, sizeof v4, "%08X", addr.sin_addr.s_addr);
    std::snprintf(mapped, sizeof mapped, "0000000000000000FFFF0000%08X", addr.sin_addr.s_addr);
    const char *anyV4 = "00000000";
    const char *anyV6 = "00000000000000000000000000000000";
    for (const bool v6 : {false, true}) {
        // The "e" mode closes the file on exec, so a program started meanwhile does not inherit
        // it. A table that cannot be opened is skipped and the other one still searched.
        FILE *f = std::fopen(v6 ? "/proc/net/udp6" : "/proc/net/udp", "re");
        if (!f)
            continue;
        char line[512];
        std::optional<uid_t> owner;
        bool header = true;
        while (!owner && std::fgets(line, sizeof line, f)) {
            if (std::exchange(header, false))
                continue;
            char local[64];
            unsigned localPort = 0, uid = 0;
            // Only address, port and uid are stored, hence the expected count of 3; the starred
            // fields are read and dropped. The width 63 leaves room for the terminator in local.
            // The port is hexadecimal too: 6001 appears as 1771.
            if (std::sscanf(line, " %*u: %63[0-9A-Fa-f]:%x %*s %*x %*s %*s %*s %u", local, &localPort, &uid) != 3 ||
                localPort != port)
                continue;
            const std::string a = local;
            if (v6 ? (a == mapped || a == anyV6) : (a == v4 || a == anyV4))
                owner = static_cast<uid_t>(uid);
        }
        std::fclose(f);
        if (owner)
            return owner;
    }
    return std::nullopt;
}

bool TZULIPXNetDOSBoxClient::AcceptLocalPeer(const TSockAddrIn &from)
{
    const int64_t now = TickCountMs();
    // Zero in FRefusedAt means that nothing has been refused yet. After a refusal at 5000, the
    // same source is turned away without a lookup at 5600 and looked up again at 6000. Only the
    // latest refused source is remembered.
    if (FRefusedAt != 0 && SameAddr(from, FRefusedAddr) && now - FRefusedAt < 1000)
        return false;
    const std::optional<uid_t> owner = FSocketOwner(from);
    // A source without a known owner, such as a socket already closed, is refused like one of
    // another user.
    if (owner && *owner == ::geteuid())
        return true;
    FRefusedAddr = from;
    FRefusedAt = now;
    return false;
}

void TZULIPXNetDOSBoxClient::ReceiveFromGame(uint8_t *data, int size, const TSockAddrIn &from)
{
    if (size <= 0 || size > static_cast<int>(kIPXMaxPacketSize))
        return;
    // The first accepted source becomes the peer, and datagrams from other addresses are dropped
    // until the wrapper's announcement below frees the place.
    if (!FLocalClientConnected) {
        if (!SameAddr(from, FLocalClientAddr) && !AcceptLocalPeer(from))
            return;
        FLocalClientAddr = from;
        FLocalClientConnected = true;
        FLocalClientKnown = true;
    } else if (!SameAddr(from, FLocalClientAddr)) {
        return;
    }

    // From here on the data is raw serial bytes, so it must not reach the header checks below.
    // Three bytes in one datagram leave as three packets, in order.
    if (IsSerialLink() && SerialClientRegistered()) {
        uint8_t packet[kIPXSerialPacketSize];
        for (int i = 0; i < size; ++i) {
            BuildIPXSerialPacket(packet, FSerialClientNetwork, FSerialClientAddr, data[i]);
            SendToRelay(packet, sizeof packet);
        }
        return;
    }

    TIPXHeader h;
    // The header's own length must equal the datagram's size, which drops cut or padded packets
    // before anything is rewritten.
    if (!ReadIPXHeader(data, static_cast<size_t>(size), h) || h.length != size)
        return;
    // This test must come before the zero-node test below: a registration with an all-zero node
    // would otherwise be sent on as a packet for the remembered broadcaster.
    if (h.dest.socket == kIPXRegisterSocket && h.dest.addr.host == 0) {
        WriteBEDWord(data + kDestNetworkPos, kIPXRegisterNetwork);
        WriteBEDWord(data + kSrcNetworkPos, FUseIPXWrapper ? ckIPXWrapper : ckDOSBox);
        MakeServerClientAddr(FServerClientHost, FServerClientPort).ToBytes(data + kDestAddrPos);
        // Copied after the rewriting, so that each repeat carries the login address and client
        // kind as well.
        std::memcpy(FRegistration, data, kIPXHeaderSize);
        FSerialAckPassed = false;
        // Only a bare header is repeated, because FRegistration has no room for a payload. A
        // longer registration is sent once.
        FRegistrationRetries = size == static_cast<int>(kIPXHeaderSize) ? kRegisterRetries : 0;
        FRegistrationSent = TickCountMs();
    } else if (h.dest.addr.IsZero()) {
        // A packet that names no destination node goes to the first broadcaster heard from the
        // relay, which ReceiveFromRelay remembers.
        FTransport.addr.ToBytes(data + kDestAddrPos);
    } else if (FUseIPXWrapper && size == static_cast<int>(kWrapperAnnounceSize) &&
               AllBytes(data + kDestAddrPos, 6, 0xFF)) {
        // Frees the place for another socket of the game. The old address stays known, so relay
        // traffic still reaches it until a new peer is accepted. The announcement itself is
        // forwarded too.
        if (AllBytes(data + kWrapperAnnouncePos, 4, 0))
            FLocalClientConnected = false;
    }
    SendToRelay(data, size);
}

void TZULIPXNetDOSBoxClient::ReceiveFromRelay(uint8_t *data, int size, const TSockAddrIn &from)
{
    if (size <= 0 || size > static_cast<int>(kIPXMaxPacketSize))
        return;
    if (!SameAddr(from, FRemoteAddr))
        return;
    TIPXHeader h;
    if (!ReadIPXHeader(data, static_cast<size_t>(size), h) || h.length != size)
        return;
    // Done before the modes part, so an acknowledgement ends the repeats in both of them.
    if (IsIPXRegisterAck(h, static_cast<size_t>(size)))
        FRegistrationRetries = 0;

    // The flag is set outside the bridge thread. Its acquire load pairs with the release store in
    // RegisterSerialClient.
    if (IsSerialLink() && SerialClientRegistered()) {
        // Only serial bytes reach the null modem: an empty datagram would read
        // there as a closed connection.
        if (size > static_cast<int>(kIPXHeaderSize) && h.dest.socket == kIPXSerialSocket)
            SendToLocal(data + kIPXHeaderSize, size - static_cast<int>(kIPXHeaderSize));
        return;
    }
    if (IsSerialLink()) {
        // The serial socket is registering: it takes one acknowledgement.
        // Anything more (a repeat, other players' packets) would wait there
        // and reach DOSBox as serial data.
        if (FSerialAckPassed || !IsIPXRegisterAck(h, static_cast<size_t>(size)))
            return;
        FSerialAckPassed = true;
        SendToLocal(data, size);
        return;
    }
    // Only the first broadcaster is kept: once its host is set, later broadcasts do not replace
    // it.
    if (h.dest.addr.IsBroadcast() && FTransport.addr.host == 0)
        FTransport = h.src;
    SendToLocal(data, size);
}

void TZULIPXNetDOSBoxClient::SendToRelay(const uint8_t *data, int size)
{
    if (FSink)
        FSink(data, static_cast<size_t>(size), FRemoteAddr);
    else
        FRelaySocket->SendTo(data, size, FRemoteAddr);
}

void TZULIPXNetDOSBoxClient::SendToLocal(const uint8_t *data, int size)
{
    // Tests "known", not "connected", so packets still reach the last peer after an announcement
    // has freed its place. Before the first peer there is no address to send to, and packets are
    // dropped.
    if (!FLocalClientKnown)
        return;
    if (FSink)
        FSink(data, static_cast<size_t>(size), FLocalClientAddr);
    else
        FUDPServer->SendTo(data, size, FLocalClientAddr);
}

void TZULIPXNetDOSBoxClient::ResendRegistration()
{
    if (FRegistrationRetries <= 0 || TickCountMs() - FRegistrationSent < kRegisterRetryInterval)
        return;
    // A registration sent at 0 is repeated at about 500, 1000 and so on up to 5000; the tenth
    // repeat brings the count to zero and the bridge gives up silently.
    --FRegistrationRetries;
    FRegistrationSent = TickCountMs();
    SendToRelay(FRegistration, sizeof FRegistration);
}

bool TZULIPXNetDOSBoxClient::SerialClientConnect()
{
    // A repeated call while connected opens nothing and just reports the present state.
    if (!FUDPClient || !Active() || FUDPClient->Connected())
        return SerialClientRegistered();
    // Registration runs over the very socket later handed to DOSBox, so the address the bridge
    // takes as its local peer stays right after the handover.
    FUDPClient->OnConnect = [this](TKEZUDPCli *, TUdpSocket *socket) {
        FSocket = socket->Handle();
        RegisterSerialClient();
    };
    if (!FUDPClient->Connect(static_cast<uint16_t>(kIPXMaxPacketSize)))
        Log("Unable to open the serial socket.");
    return SerialClientRegistered();
}

void TZULIPXNetDOSBoxClient::RegisterSerialClient()
{
    TKEZSocketBuffer *buffer = FUDPClient->Buffer();
    uint8_t registration[kIPXHeaderSize];
    // The login address is left zero: a zero destination host is what ReceiveFromGame recognises
    // as a registration, and it fills in the real address.
    BuildIPXRegistration(registration, TIPAddress{}, ckDOSBox, TIPAddress{});
    buffer->Clear();
    buffer->Write(registration, sizeof registration);

    auto onRead = [this](TKEZUDPCli *, TUdpSocket *socket, TKEZSocketBuffer *readBuffer, bool &) {
        const int n = readBuffer->ReadFromSocket(socket);
        TIPXHeader h;
        // The size test comes first, so a negative count from a failed read is never converted to
        // size_t. Any other datagram is ignored and the wait goes on.
        if (n < static_cast<int>(kIPXHeaderSize) || SerialClientRegistered() ||
            !ReadIPXHeader(readBuffer->Buffer(), static_cast<size_t>(n), h) ||
            !IsIPXRegisterAck(h, static_cast<size_t>(n)))
            return;
        FSerialClientAddr = h.dest.addr;
        FSerialClientNetwork = h.dest.network;
        // Stored last, with release order: the bridge thread builds packets from the node and
        // network as soon as it sees this flag.
        FSerialClientRegistered.store(true, std::memory_order_release);
    };
    for (int attempt = 0; attempt < kSerialRegisterAttempts && !SerialClientRegistered(); ++attempt) {
        // A failed send ends all attempts at once instead of waiting out the remaining ones.
        if (buffer->Send(false) <= 0)
            break;
        // A fixed deadline keeps attempts a second apart even if other datagrams arrive. If one
        // ends the wait after 300 ms, the next wait lasts only the remaining 700.
        const int64_t until = TickCountMs() + kSerialRegisterWait;
        for (int64_t left = kSerialRegisterWait; left > 0 && !SerialClientRegistered();
             left = until - TickCountMs())
            FUDPClient->WaitForResponse(static_cast<int>(left), onRead);
    }
    if (SerialClientRegistered())
        Log(fmt::sprintf("Serial link registered with server. Address=[%s:%d]", IPAddrToStr(FSerialClientAddr.host),
                         ntohs(FSerialClientAddr.port)));
    else
        Log("Serial link was not registered with server.");
}

// ---------------------------------------------------------------------------
// TZULIPXNetNativeClient

TZULIPXNetNativeClient::TZULIPXNetNativeClient(int relayType, const std::string &deviceName, const std::string &host,
                                               uint16_t port, uint32_t serverClientHost, uint16_t serverClientPort)
    : FRelayType(relayType), FDeviceName(deviceName), FHost(host), FPort(port), FServerClientHost(serverClientHost),
      FServerClientPort(serverClientPort)
{
    // Only the handlers are set up here; nothing is sent until Connect. They capture this, so the
    // client must not outlive the object's other members.
    FUDPClient = std::make_unique<TKEZUDPCli>(-1, true, tpTimeCritical);
    FUDPClient->SetHost(host);
    FUDPClient->SetPort(port);
    FUDPClient->SetReadTimeout(1000);
    FUDPClient->OnConnecting = [this](TKEZUDPCli *, TUdpSocket *) {
        Log(fmt::sprintf("Connecting to IPX Relay Server: [%s:%d]...", FHost, FPort));
    };
    FUDPClient->OnConnect = [this](TKEZUDPCli *sender, TUdpSocket *socket) {
        Log("Connected!");
        Log("Registering client with server...");
        SendRegistration(sender, socket);
    };
    FUDPClient->OnDisconnecting = [this](TKEZUDPCli *, TUdpSocket *) {
        Log("Disconnecting from IPX Relay Server...");
    };
    FUDPClient->OnDisconnect = [this](TKEZUDPCli *, TUdpSocket *) { Log("Disconnected."); };
    FUDPClient->OnRead = [this](TKEZUDPCli *, TUdpSocket *socket, TKEZSocketBuffer *readBuffer, bool &) {
        const int n = readBuffer->ReadFromSocket(socket, static_cast<int>(kIPXMaxPacketSize));
        TIPXHeader h;
        if (n < static_cast<int>(kIPXHeaderSize) || FClientRegistered.load() ||
            !ReadIPXHeader(readBuffer->Buffer(), static_cast<size_t>(n), h) ||
            !IsIPXRegisterAck(h, static_cast<size_t>(n)))
            return;
        {
            // The lock keeps ClientAddr and ClientNetwork from reading a half-written value.
            std::lock_guard lock(FLock);
            FClientAddr = h.dest.addr;
            FClientNetwork = h.dest.network;
        }
        // Set after the node is stored, so whoever sees Registered return true can read the
        // address.
        FClientRegistered = true;
        Log(fmt::sprintf("Client registered with server! Address=[%s:%d]", IPAddrToStr(h.dest.addr.host),
                         ntohs(h.dest.addr.port)));
        SetWaitEvent();
    };
    FUDPClient->OnReadTimeout = [this](TKEZUDPCli *sender, TUdpSocket *socket, bool &) {
        // Each read timeout stands for one second. With a limit of 3000, the timeouts at 1000 and
        // 2000 send again, and the one at 3000 releases Connect: three registrations in all.
        FRegisterTime += 1000;
        if (FClientRegistered && FClientCapturing)
            return;
        if (!FClientRegistered && FRegisterTime < FRegisterTimeout)
            SendRegistration(sender, socket);
        else if (!FClientCapturing)
            SetWaitEvent();
    };
}

TZULIPXNetNativeClient::~TZULIPXNetNativeClient()
{
    // Destroyed explicitly, while all members still exist. Those declared after the client, such
    // as the registered flag, would otherwise be gone before it, though its handlers use them.
    FUDPClient.reset();
}

void TZULIPXNetNativeClient::SendRegistration(TKEZUDPCli *sender, TUdpSocket *socket)
{
    // The client's own node: its socket's address and port, as the relay
    // takes a DOSBox client's node from the datagram's source.
    const TSockAddrIn &local = socket->LocalAddr();
    uint8_t registration[kIPXHeaderSize];
    // Address and port are passed on in network order, as the socket address holds them.
    BuildIPXRegistration(registration, MakeServerClientAddr(FServerClientHost, FServerClientPort), ckNativeWin9x,
                         TIPAddress{local.sin_addr.s_addr, local.sin_port});
    TKEZSocketBuffer *buffer = sender->Buffer();
    // Cleared first, so that a repeat does not add to what the buffer held before.
    buffer->Clear();
    buffer->Write(registration, sizeof registration);
    buffer->Send();
}

void TZULIPXNetNativeClient::SetWaitEvent()
{
    {
        // Changing the flag under the lock keeps Connect from missing the wakeup between its test
        // and its wait.
        std::lock_guard lock(FLock);
        FServerWaitSet = true;
    }
    FServerWaitEvent.notify_all();
}

bool TZULIPXNetNativeClient::Connect(int registerTimeout)
{
    {
        std::lock_guard lock(FLock);
        // Reset before the client starts, or an event left from an earlier call would end the wait
        // at once. The two timing values are set early for the same reason: the handlers read
        // them.
        FServerWaitSet = false;
    }
    FRegisterTimeout = registerTimeout;
    FRegisterTime = 0;
    if (!FUDPClient->Connect(static_cast<uint16_t>(kIPXMaxPacketSize)))
        return false;
    std::unique_lock lock(FLock);
    while (!FServerWaitSet) {
        // A reader thread that ended (the relay's name did not resolve) sets
        // no event.
        if (!FServerWaitEvent.wait_for(lock, std::chrono::milliseconds(1000), [this] { return FServerWaitSet; }) &&
            !FUDPClient->ThreadRunning())
            break;
    }
    // A false result does not disconnect the client; Registered tells whether the relay answered,
    // and Disconnect ends the connection.
    return FClientRegistered && FClientCapturing;
}

void TZULIPXNetNativeClient::Disconnect()
{
    // The thread is checked as well, because it can be running before a connection exists, for
    // instance while the relay's name is resolved.
    if (FUDPClient->Connected() || FUDPClient->ThreadRunning())
        FUDPClient->Disconnect();
    // Cleared after disconnecting, so an acknowledgement handled meanwhile does not leave the
    // client marked as registered. The node and network keep their last values.
    FClientRegistered = false;
    FClientCapturing = false;
}

TIPAddress TZULIPXNetNativeClient::ClientAddr() const
{
    std::lock_guard lock(FLock);
    return FClientAddr;
}

uint32_t TZULIPXNetNativeClient::ClientNetwork() const
{
    std::lock_guard lock(FLock);
    return FClientNetwork;
}

} // namespace zul
