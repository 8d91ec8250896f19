// The peer-to-peer relay against a fake synchronisation service, a fake local
// game and fake remote peers, all UDP sockets on 127.0.0.1. Every message to
// the service and every control packet is checked byte for byte.
#include "netplay/p2pserver.h"
#include "tests/netplay/relay_fixture.h"
#include "tests/support/eventlog.h"

#include <fmt/printf.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

using namespace zul;
using namespace zul::test;

namespace {

using Bytes = std::vector<uint8_t>;

// A UDP endpoint of the test: the service, the local game or a peer.
class TEndpoint {
public:
    TEndpoint() : FPeer("127.0.0.1") {}
    uint16_t Port() const { return ntohs(FPeer.Sock.LocalAddr().sin_port); }
    TIPAddress Addr() const { return FPeer.Addr(); }
    void Send(uint16_t port, const Bytes& b) { FPeer.SendTo(port, b.data(), b.size()); }
    // The next datagram; empty when none came in time.
    Bytes Recv(int timeoutMs = 2000)
    {
        uint8_t b[2048];
        const int n = FPeer.Recv(b, sizeof b, timeoutMs);
        return n < 0 ? Bytes() : Bytes(b, b + n);
    }
    // The next datagram whose first byte is op (service messages).
    Bytes RecvOpcode(uint8_t op, int timeoutMs = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            Bytes b = Recv(100);
            if (!b.empty() && b[0] == op)
                return b;
        }
        return {};
    }
    // The next datagram whose destination socket is socket (IPX packets).
    Bytes RecvSocket(uint16_t socket, int timeoutMs = 3000)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (std::chrono::steady_clock::now() < end) {
            Bytes b = Recv(100);
            if (b.size() >= kIPXHeaderSize && ReadBEWord(b.data() + 16) == socket)
                return b;
        }
        return {};
    }
    void Drain()
    {
        while (!Recv(50).empty()) {
        }
    }

private:
    TUdpPeer FPeer;
};

void Append(Bytes& b, std::initializer_list<uint8_t> v)
{
    b.insert(b.end(), v);
}
void AppendStr(Bytes& b, const std::string& s)
{
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
// The 6 bytes of an address: host then port, both as in a socket address.
void AppendAddr(Bytes& b, const TIPAddress& a)
{
    uint8_t n[6];
    a.ToBytes(n);
    b.insert(b.end(), n, n + 6);
}
Bytes AddrBytes(const TIPAddress& a)
{
    Bytes b;
    AppendAddr(b, a);
    return b;
}

// A 30-byte control packet on socket 2 as the table of the protocol shows it.
Bytes Control(uint32_t destNet, const Bytes& destNode, uint32_t srcNet, const Bytes& srcNode)
{
    Bytes b = {0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x00};
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(destNet >> (8 * i)));
    b.insert(b.end(), destNode.begin(), destNode.end());
    Append(b, {0x00, 0x02});
    for (int i = 3; i >= 0; --i)
        b.push_back(static_cast<uint8_t>(srcNet >> (8 * i)));
    b.insert(b.end(), srcNode.begin(), srcNode.end());
    Append(b, {0x00, 0x02});
    return b;
}

// A game packet on socket 0x4000 with a payload.
Bytes GamePacket(const TIPAddress& dest, const TIPAddress& src, const std::string& payload)
{
    Bytes b(kIPXHeaderSize + payload.size());
    TIPXHeader h;
    h.length = static_cast<uint16_t>(b.size());
    h.dest = {0, dest, 0x4000};
    h.src = {0, src, 0x4000};
    WriteIPXHeader(b.data(), h);
    std::memcpy(b.data() + kIPXHeaderSize, payload.data(), payload.size());
    return b;
}

const Bytes kZeroNode = {0, 0, 0, 0, 0, 0};
const TIPAddress kNode1 = TIPAddress::FromBytes("\x0A\x00\x00\x01\x11\x11");
const TIPAddress kNode2 = TIPAddress::FromBytes("\x0A\x00\x00\x02\x22\x22");
const TIPAddress kListedA1 = TIPAddress::FromBytes("\xC0\xA8\x01\x0A\x30\x39");
const TIPAddress kListedA2 = TIPAddress::FromBytes("\xC0\xA8\x01\x0B\x30\x3A");

Bytes RoomMessage(uint8_t op)
{
    Bytes b = {op};
    AppendStr(b, "room-7");
    return b;
}

struct TPeerEntry {
    std::string name;
    TIPAddress a; // first listed address
    TIPAddress b; // the address it is reached at
};

Bytes PeerList(const std::vector<TPeerEntry>& peers, int count = -1)
{
    Bytes m = {soPeerList};
    for (const auto& p : peers) {
        AppendStr(m, p.name);
        AppendAddr(m, p.a);
        AppendAddr(m, p.b);
    }
    m.push_back(static_cast<uint8_t>(count < 0 ? peers.size() : static_cast<size_t>(count)));
    return m;
}

class P2PServerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Config.RoomID = "room-7";
        Config.GameName = "Doom II";
        Config.AccountID = 0x01020304;
        Config.DisplayName = "Bob";
        Config.Country = "NZ";
        Config.IsDOSBoxProcess = true;
        Config.LocalAddress = "127.0.0.1";
        Config.SyncServerHost = "127.0.0.1";
        Config.SyncServerPort = Sync.Port();
        Config.SyncConnectTimeout = 1500;
        Config.PeerConnectTimeout = 1500;
        Config.PeerDisconnectTimeout = 700;
        Config.SyncLeaveTimeout = 700;
        Config.StateInterval = 100;
    }
    void StartRelay()
    {
        Relay = std::make_unique<TZULP2PServer>(Config);
        Relay->OnLog = [this](const std::string& msg, bool chat) { Log.Add(chat ? "chat: " + msg : msg); };
        ASSERT_TRUE(Relay->Start());
        ASSERT_NE(Relay->Port(), 0);
    }
    void Send(TEndpoint& e, const Bytes& b) { e.Send(Relay->Port(), b); }
    // Starts, joins the service and registers the local game.
    void StartJoined()
    {
        StartRelay();
        ASSERT_FALSE(Sync.RecvOpcode(soJoin).empty());
        Send(Sync, {soJoinAccepted});
        ASSERT_EQ(Sync.RecvOpcode(soJoinAccepted), RoomMessage(soJoinAccepted));
        ASSERT_TRUE(Log.WaitForEvent("Sending ACK to sync service..."));
        Game.Drain();
        Send(Game, Control(9999, kZeroNode, ckDOSBox, kZeroNode));
        ASSERT_FALSE(Game.RecvSocket(2).empty());
    }
    TIPAddress GameNode() { return Game.Addr(); }
    TIPAddress RelayAddr() { return TIPAddress{htonl(INADDR_LOOPBACK), htons(Relay->Port())}; }
    // Lists the peers and lets each acknowledge the connect packet with its node.
    void ConnectPeers(std::vector<std::pair<TEndpoint*, TIPAddress>> peers)
    {
        std::vector<TPeerEntry> entries;
        int i = 1;
        for (auto& [e, node] : peers)
            entries.push_back({"P" + std::to_string(i++), kListedA1, e->Addr()});
        Send(Sync, PeerList(entries));
        for (auto& [e, node] : peers) {
            ASSERT_FALSE(e->RecvSocket(2).empty());
            Send(*e, Control(0, kZeroNode, 1, AddrBytes(node)));
        }
        for (size_t k = 1; k <= peers.size(); ++k)
            ASSERT_TRUE(Log.WaitForEvent("chat: Connected to P" + std::to_string(k)));
    }

    TZULP2PServerConfig Config;
    TEventLog Log;
    TEndpoint Sync;
    TEndpoint Game;
    std::unique_ptr<TZULP2PServer> Relay;
};

} // namespace

// Every message to the service, from the join to the leave, byte for byte.
TEST_F(P2PServerTest, ServiceMessagesAreTheProtocolsBytes)
{
    StartRelay();
    EXPECT_EQ(Relay->Host(), "127.0.0.1");

    Bytes join = {soJoin};
    AppendStr(join, "room-7");
    Append(join, {127, 0, 0, 1, static_cast<uint8_t>(Relay->Port() >> 8), static_cast<uint8_t>(Relay->Port())});
    Append(join, {0x04, 0x03, 0x02, 0x01});
    AppendStr(join, "Bob");
    AppendStr(join, "NZ");
    Append(join, {1, 0});
    AppendStr(join, "Doom II");
    EXPECT_EQ(Sync.RecvOpcode(soJoin), join);
    // The join is repeated until it is accepted.
    EXPECT_EQ(Sync.RecvOpcode(soJoin), join);

    Send(Sync, {soKeepAlive});
    EXPECT_EQ(Sync.RecvOpcode(soKeepAliveAnswer), RoomMessage(soKeepAliveAnswer));
    Send(Sync, {soJoinAccepted});
    EXPECT_EQ(Sync.RecvOpcode(soJoinAccepted), RoomMessage(soJoinAccepted));
    Send(Sync, PeerList({}));
    EXPECT_EQ(Sync.RecvOpcode(soPeerListAck), RoomMessage(soPeerListAck));
    EXPECT_TRUE(Log.WaitForEvent("Received client list from sync service: [0] clients"));
    // Unknown opcodes are ignored.
    Send(Sync, {99, 1, 2, 3});

    auto leaving = std::async(std::launch::async, [this] { Relay->Disconnect(); });
    EXPECT_EQ(Sync.RecvOpcode(soLeave), RoomMessage(soLeave));
    EXPECT_EQ(Sync.RecvOpcode(soLeave), RoomMessage(soLeave)); // repeated until answered
    Send(Sync, {soLeft});
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(Log.WaitForEvent("Disconnected from ZUL synchronization service."));
    EXPECT_FALSE(Relay->Running());
}

TEST_F(P2PServerTest, NonDOSBoxGameIsFlaggedInTheJoin)
{
    Config.IsDOSBoxProcess = false;
    StartRelay();
    const Bytes join = Sync.RecvOpcode(soJoin);
    ASSERT_GE(join.size(), 10u);
    // ... "NZ\0", 1, 1, "Doom II\0"
    EXPECT_EQ(Bytes(join.end() - 10, join.end() - 8), (Bytes{1, 1}));
}

// The local game's registration is answered only once the service has
// accepted the join, with its node and the relay's address.
TEST_F(P2PServerTest, LocalRegistrationWaitsForTheJoin)
{
    StartRelay();
    ASSERT_FALSE(Sync.RecvOpcode(soJoin).empty());
    const Bytes reg = Control(9999, kZeroNode, ckDOSBox, kZeroNode);
    Send(Game, reg);
    EXPECT_TRUE(Game.Recv(300).empty());

    Send(Sync, {soJoinAccepted});
    ASSERT_TRUE(Log.WaitForEvent("ACK received from sync service."));
    Send(Game, reg);
    const Bytes ack = Control(0, AddrBytes(GameNode()), 1, AddrBytes(RelayAddr()));
    EXPECT_EQ(Game.Recv(), ack);
    EXPECT_TRUE(Log.WaitForEvent("DOSBox Client"));
    // A repeated registration gets the same answer.
    Send(Game, reg);
    EXPECT_EQ(Game.Recv(), ack);
}

TEST_F(P2PServerTest, PeersAreConnectedFromTheServicesList)
{
    StartJoined();
    TEndpoint p1, p2;
    // Two entries, the count in the last byte; the connect names the
    // listed address A.
    Send(Sync, PeerList({{"P1", kListedA1, p1.Addr()}, {"P2", kListedA2, p2.Addr()}}));
    EXPECT_TRUE(Log.WaitForEvent("Received client list from sync service: [2] clients"));
    EXPECT_EQ(p1.RecvSocket(2), Control(1, kZeroNode, 0, AddrBytes(kListedA1)));
    EXPECT_EQ(p2.RecvSocket(2), Control(1, kZeroNode, 0, AddrBytes(kListedA2)));
    EXPECT_EQ(Relay->ClientCount(), 2u);

    // A known, unconnected peer listed again only gets its address A renewed.
    Send(Sync, PeerList({{"P2 again", kListedA1, p2.Addr()}}));
    ASSERT_TRUE(Log.WaitForEvent("Received client list from sync service: [1] clients"));
    p2.Drain();
    EXPECT_EQ(p2.RecvSocket(2), Control(1, kZeroNode, 0, AddrBytes(kListedA1)));
    EXPECT_EQ(Relay->ClientCount(), 2u);

    // The peer's acknowledgement gives its node.
    Send(p1, Control(0, kZeroNode, 1, AddrBytes(kNode1)));
    EXPECT_TRUE(Log.WaitForEvent("chat: Connected to P1"));
    EXPECT_EQ(Relay->ConnectedCount(), 1u);

    // A connected peer's connect is acknowledged with the local game's node.
    p1.Drain();
    Send(p1, Control(1, kZeroNode, 0, AddrBytes(kListedA1)));
    EXPECT_EQ(p1.RecvSocket(2), Control(0, kZeroNode, 1, AddrBytes(GameNode())));

    // A connect from a stranger is logged and not answered.
    TEndpoint stranger;
    Send(stranger, Control(1, kZeroNode, 0, kZeroNode));
    EXPECT_TRUE(Log.WaitFor([](const std::vector<std::string>& v) {
        for (const auto& l : v)
            if (l.rfind("Connect from REMOTE client: [127.0.0.1:", 0) == 0)
                return true;
        return false;
    }));
    EXPECT_TRUE(stranger.Recv(200).empty());

    // P2 never answers: removed once its time is up, with a chat line.
    EXPECT_TRUE(Log.WaitForEvent("chat: Failed to connect to P2"));
    EXPECT_EQ(Relay->ClientCount(), 1u);
}

TEST_F(P2PServerTest, AcknowledgementWithAnUnusableNodeIsIgnored)
{
    StartJoined();
    TEndpoint p1, p2;
    ConnectPeers({{&p1, kNode1}});
    Send(Sync, PeerList({{"P2", kListedA2, p2.Addr()}}));
    ASSERT_FALSE(p2.RecvSocket(2).empty());
    for (const TIPAddress& node : {TIPAddress{}, TIPAddress{0xFFFFFFFFu, 0}, GameNode(), kNode1})
        Send(p2, Control(0, kZeroNode, 1, AddrBytes(node)));
    Send(p2, Control(0, kZeroNode, 1, AddrBytes(kNode2)));
    EXPECT_TRUE(Log.WaitForEvent("chat: Connected to P2"));
    EXPECT_EQ(Relay->ConnectedCount(), 2u);
}

TEST_F(P2PServerTest, GamePacketsGoWhereTheirDestinationSays)
{
    StartJoined();
    TEndpoint p1, p2;
    ConnectPeers({{&p1, kNode1}, {&p2, kNode2}});
    p1.Drain();
    p2.Drain();

    // A broadcast from the local game reaches every connected peer unchanged.
    const Bytes fromGame = GamePacket(kBroadcastNode, GameNode(), "hello all");
    Send(Game, fromGame);
    EXPECT_EQ(p1.RecvSocket(0x4000), fromGame);
    EXPECT_EQ(p2.RecvSocket(0x4000), fromGame);

    // A broadcast from a peer reaches the local game only.
    const Bytes fromP1 = GamePacket(kBroadcastNode, kNode1, "from p1");
    Send(p1, fromP1);
    EXPECT_EQ(Game.RecvSocket(0x4000), fromP1);
    EXPECT_TRUE(p2.RecvSocket(0x4000, 300).empty());

    // Unicasts: to one peer's node, and to the local game's node.
    const Bytes toP2 = GamePacket(kNode2, GameNode(), "just p2");
    Send(Game, toP2);
    EXPECT_EQ(p2.RecvSocket(0x4000), toP2);
    EXPECT_TRUE(p1.RecvSocket(0x4000, 300).empty());
    const Bytes toGame = GamePacket(GameNode(), kNode2, "to game");
    Send(p2, toGame);
    EXPECT_EQ(Game.RecvSocket(0x4000), toGame);

    // Dropped: a peer speaking for another node, a stranger, the local game
    // speaking for a peer, and datagrams outside the size rules.
    TEndpoint stranger;
    Send(p1, GamePacket(GameNode(), kNode2, "spoofed"));
    Send(stranger, GamePacket(kBroadcastNode, kNode1, "stranger"));
    Send(Game, GamePacket(kBroadcastNode, kNode1, "game as p1"));
    Bytes shortOne = GamePacket(GameNode(), kNode1, "");
    shortOne.pop_back();
    shortOne[3] = 29;
    Send(p1, shortOne);
    Bytes tooLong = GamePacket(GameNode(), kNode1, std::string(kIPXMaxPacketSize + 1 - kIPXHeaderSize, 'x'));
    Send(p1, tooLong);
    Bytes wrongLength = GamePacket(GameNode(), kNode1, "abc");
    wrongLength[3] += 1;
    Send(p1, wrongLength);
    EXPECT_TRUE(Game.RecvSocket(0x4000, 300).empty());
    EXPECT_TRUE(p1.RecvSocket(0x4000, 100).empty());
    EXPECT_TRUE(p2.RecvSocket(0x4000, 100).empty());

    // The largest datagram still goes through.
    const Bytes largest = GamePacket(GameNode(), kNode1, std::string(kIPXMaxPacketSize - kIPXHeaderSize, 'y'));
    Send(p1, largest);
    EXPECT_EQ(Game.RecvSocket(0x4000), largest);
}

TEST_F(P2PServerTest, PeerDisconnectIsAcknowledgedAndRemovesIt)
{
    StartJoined();
    TEndpoint p1;
    ConnectPeers({{&p1, kNode1}});
    p1.Drain();
    const Bytes disconnect = Control(1, {0xFF, 0xFF, 0, 0, 0, 0}, 0, AddrBytes(kListedA1));
    Send(p1, disconnect);
    EXPECT_EQ(p1.RecvSocket(2), Control(1, {0xFF, 0xFF, 0, 0, 1, 0}, 0, AddrBytes(p1.Addr())));
    EXPECT_TRUE(Log.WaitForEvent("chat: Disconnected from P1"));
    EXPECT_EQ(Relay->ClientCount(), 0u);
    // Its packets are no longer taken.
    Send(p1, GamePacket(kBroadcastNode, kNode1, "gone"));
    EXPECT_TRUE(Game.RecvSocket(0x4000, 300).empty());
}

// Leaving: the service first, then every peer; game packets stop once the
// service has confirmed the leave.
TEST_F(P2PServerTest, DisconnectTellsEveryPeer)
{
    StartJoined();
    TEndpoint p1, p2;
    ConnectPeers({{&p1, kNode1}, {&p2, kNode2}});

    auto leaving = std::async(std::launch::async, [this] { Relay->Disconnect(); });
    ASSERT_FALSE(Sync.RecvOpcode(soLeave).empty());
    Send(Sync, {soLeft});
    const Bytes disconnect = Control(1, {0xFF, 0xFF, 0, 0, 0, 0}, 0, AddrBytes(kListedA1));
    EXPECT_EQ(p1.RecvSocket(2), disconnect);
    EXPECT_EQ(p2.RecvSocket(2), disconnect);

    Send(Game, GamePacket(kBroadcastNode, GameNode(), "too late"));
    EXPECT_TRUE(p1.RecvSocket(0x4000, 300).empty());

    Send(p1, Control(1, {0xFF, 0xFF, 0, 0, 1, 0}, 0, AddrBytes(p1.Addr())));
    EXPECT_TRUE(Log.WaitForEvent("chat: Disconnected from P1"));
    // P2 never answers: the relay gives up on it and ends.
    EXPECT_TRUE(Log.WaitForEvent("chat: Failed to disconnect from P2"));
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_FALSE(Relay->Running());
    EXPECT_EQ(Relay->ClientCount(), 0u);
}

TEST_F(P2PServerTest, SilentServiceDoesNotHoldTheLeave)
{
    StartJoined();
    TEndpoint p1;
    ConnectPeers({{&p1, kNode1}});
    auto leaving = std::async(std::launch::async, [this] { Relay->Disconnect(); });
    // The service never confirms: the peers are told anyway.
    EXPECT_EQ(p1.RecvSocket(2, 3000), Control(1, {0xFF, 0xFF, 0, 0, 0, 0}, 0, AddrBytes(kListedA1)));
    Send(p1, Control(1, {0xFF, 0xFF, 0, 0, 1, 0}, 0, AddrBytes(p1.Addr())));
    ASSERT_EQ(leaving.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_TRUE(Log.WaitForEvent("chat: Disconnected from P1"));
}

TEST_F(P2PServerTest, UnreachableServiceEndsTheRelay)
{
    StartRelay();
    EXPECT_TRUE(Log.WaitForEvent("Failed to connect to ZUL synchronization service.", 1, 5000));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (Relay->Running() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(Relay->Running());
    Relay->Disconnect(); // nothing left to leave
}

TEST_F(P2PServerTest, UnresolvableServiceHostEndsTheRelayAtOnce)
{
    Config.SyncServerHost = "";
    StartRelay();
    EXPECT_TRUE(Log.WaitForEvent("Failed to connect to ZUL synchronization service."));
}

// Malformed lists from the service: entries that do not fit are not read,
// entries without an address are skipped.
TEST_F(P2PServerTest, MalformedPeerListsAreReadOnlyAsFarAsTheyGo)
{
    StartJoined();
    TEndpoint p1;
    struct TCase {
        const char* name;
        Bytes message;
        size_t peers;
    };
    const Bytes good = PeerList({{"P1", kListedA1, p1.Addr()}});
    Bytes cut = good;
    cut.erase(cut.end() - 4, cut.end() - 1); // the count stays, the entry is short
    Bytes noZero = {soPeerList, 'a', 'b', 'c', 3};
    const std::vector<TCase> cases = {
        {"count larger than the entries", PeerList({{"P1", kListedA1, p1.Addr()}}, 3), 1},
        {"entry cut short", cut, 0},
        {"name without end", noZero, 0},
        {"opcode only", {soPeerList}, 0},
        {"zero address", PeerList({{"Z", kListedA1, TIPAddress{}}}), 0},
    };
    for (const auto& c : cases) {
        Send(Sync, c.message);
        ASSERT_FALSE(Sync.RecvOpcode(soPeerListAck).empty()) << c.name;
        // The keep-alive's answer comes once the list has been read.
        Send(Sync, {soKeepAlive});
        ASSERT_FALSE(Sync.RecvOpcode(soKeepAliveAnswer).empty()) << c.name;
        EXPECT_EQ(Relay->ClientCount(), c.peers) << c.name;
        if (c.peers) {
            // Let the one listed peer go again.
            Send(p1, Control(1, {0xFF, 0xFF, 0, 0, 1, 0}, 0, kZeroNode));
            ASSERT_TRUE(Log.WaitForEvent("chat: Disconnected from P1")) << c.name;
            Log.Clear();
        }
    }
}

TEST_F(P2PServerTest, DestroyStopsARunningRelayAtOnce)
{
    StartJoined();
    const auto t0 = std::chrono::steady_clock::now();
    Relay.reset();
    // The wake-up ends the wait; no receive time-out is waited out.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_TRUE(Log.WaitForEvent("P2P server stopped."));
}

TEST_F(P2PServerTest, FixedPortIsUsedFromTheSettings)
{
    // Find a free port, then ask for it.
    uint16_t port;
    {
        TEndpoint probe;
        port = probe.Port();
    }
    Config.UseP2PPort = true;
    Config.P2PPort = port;
    StartRelay();
    EXPECT_EQ(Relay->Port(), port);
    EXPECT_TRUE(Log.WaitForEvent(fmt::sprintf("P2P server started on UDP port: %d (%d)", port, port)));
}
