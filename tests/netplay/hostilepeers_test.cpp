// Hostile peers against the hosted server and its relay: broken frames,
// fragments, logins out of order, floods of connections and datagrams. The
// server drops what is broken, keeps serving everyone else, and (under the
// sanitizer build) neither crashes nor leaks.
#include "tests/netplay/relay_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>

#include <random>

using namespace zul;
using namespace zul::test;

namespace {

std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(HostilePeers, BrokenFramesEndOnlyTheirConnection)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TPlayer good;
    ASSERT_TRUE(good.Join(relay, "net1", 1));

    TTcpPeer f;
    const auto type = f.Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); });
    auto withSize = [](std::vector<uint8_t> v, int size) {
        v[2] = static_cast<uint8_t>(size);
        v[3] = static_cast<uint8_t>(size >> 8);
        return v;
    };
    auto badCrc = type;
    badCrc.back() ^= 0x80;

    struct Case {
        const char* what;
        // Frames sent after connecting; the frames before the last are
        // expected to be answered.
        std::vector<std::vector<uint8_t>> frames;
        int answered;
        const char* logged;
    };
    TTcpPeer mk;
    const std::vector<Case> cases = {
        {"size 12", {withSize(type, 12)}, 0, "Packet size mismatch"},
        {"size 15", {withSize(type, 15)}, 0, "Packet size mismatch"},
        {"size 1025", {withSize(type, 1025)}, 0, "Packet size mismatch"},
        {"bad CRC", {badCrc}, 0, "Packet CRC fail"},
        {"5 bytes", {std::vector<uint8_t>(type.begin(), type.begin() + 5)}, 0, "Packet size < header size"},
        {"wrong client id", {mk.Frame(smClientType, 99, [](TKEZBuffer& b) { WriteClientTypeMessage(b); })}, 0,
         "Packet client id mismatch, id=[99]"},
        {"103 first", {mk.Frame(smCredentials, 0)}, 0, nullptr},
        {"unknown id", {type, mk.Frame(555, 1)}, 1, "Invalid message sent"},
        {"wrong software id", {mk.Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b, 'X'); })}, 0,
         "Invalid client."},
        {"104 without its byte", {mk.Frame(smClientType, 0)}, 0, "Invalid client."},
        {"104 twice", {type, type}, 1, "Message out of order"},
        {"truncated 103", {type, mk.Frame(smCredentials, 1, [](TKEZBuffer& b) { b.WriteAnsiString("net"); })}, 1,
         "Malformed message"},
        {"credentials that are not hex",
         {type, mk.Frame(smCredentials, 1,
                         [](TKEZBuffer& b) {
                             TServerCredentialsMessage m;
                             m.networkId = "net";
                             m.credentials = "SGVsbG8gd29ybGQ="; // "Hello world"
                             WriteCredentialsMessage(b, m);
                         })},
         1, "Unhandled exception in Server.TcpClientThread.Execute()"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TTcpPeer p;
        ASSERT_TRUE(p.Connect(relay.Server->TCPPort()));
        for (size_t i = 0; i < c.frames.size(); ++i) {
            auto frame = c.frames[i];
            // The client id of a later frame is the one the server gave.
            if (i > 0 && p.ClientId != 0) {
                TKEZBuffer b(kServerMaxFrameSize);
                b.Write(frame.data(), frame.size() - 4);
                const int64_t id = p.ClientId;
                std::memcpy(b.Buffer() + 4, &id, 8);
                SealServerFrame(b);
                frame.assign(b.Buffer(), b.Buffer() + b.Size());
            }
            p.SendRaw(frame);
            if (static_cast<int>(i) < c.answered) {
                EXPECT_EQ(p.NextMessage(), smSendCredentials);
                p.ClientId = p.LastClientId;
            }
        }
        EXPECT_TRUE(p.WaitClosed());
        if (c.logged) {
            EXPECT_TRUE(relay.WaitLog(c.logged));
        }
    }
    // The player that behaved is still there and served.
    good.Tcp.SendRaw(good.Tcp.Frame(smKeepAlive, good.Tcp.ClientId));
    EXPECT_EQ(good.Tcp.NextMessage(), smKeepAlive);
    EXPECT_EQ(relay.Server->ConnectionCount(), 1);
}

TEST(HostilePeers, FramesSharingASegmentOrSplitAcrossTwo)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TTcpPeer p;
    ASSERT_TRUE(p.Connect(relay.Server->TCPPort()));
    const auto type = p.Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); });
    // Two frames in one send: both answered, in order.
    p.SendRaw(Concat(type, p.Frame(smKeepAlive, 1)));
    EXPECT_EQ(p.NextMessage(), smSendCredentials);
    EXPECT_EQ(p.NextMessage(), smKeepAlive);

    // A frame that has not arrived whole is a size mismatch: the server does
    // not wait for the rest of it.
    TTcpPeer q;
    ASSERT_TRUE(q.Connect(relay.Server->TCPPort()));
    q.SendRaw(std::vector<uint8_t>(type.begin(), type.begin() + 14));
    EXPECT_TRUE(q.WaitClosed());
    EXPECT_TRUE(relay.WaitLog("Packet size mismatch, bytes read=[14]"));
}

TEST(HostilePeers, ConnectionFloodLeavesRoomForARealPlayer)
{
    auto cfg = TestServerConfig();
    cfg.MaxPendingConnections = 32;
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);

    // Silent connections, then connections that type themselves and stall:
    // far more than the server lets wait.
    std::vector<std::unique_ptr<TTcpPeer>> flood;
    for (int i = 0; i < 150; ++i) {
        auto p = std::make_unique<TTcpPeer>();
        if (!p->Connect(relay.Server->TCPPort()))
            break;
        if (i >= 100)
            p->SendRaw(p->Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
        flood.push_back(std::move(p));
    }
    ASSERT_EQ(flood.size(), 150u);
    EXPECT_TRUE(WaitUntil([&] { return relay.Server->PendingConnectionCount() <= 32; }));

    // A real player gets in and plays while the flood goes on.
    TPlayer a, b;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    ASSERT_TRUE(b.Join(relay, "net1", 2));
    for (int i = 0; i < 50; ++i) {
        auto p = std::make_unique<TTcpPeer>();
        if (p->Connect(relay.Server->TCPPort()))
            flood.push_back(std::move(p));
    }
    a.Udp.SendPacket(relay.Server->RelayPort(), b.Udp.Node, "through");
    EXPECT_EQ(b.Udp.RecvPayload(), "through");
    EXPECT_EQ(relay.Server->ConnectionCount(), 2);
    EXPECT_LE(relay.Server->PendingConnectionCount(), 32);
    // Logged-in players are never the ones dropped for room.
    a.Tcp.SendRaw(a.Tcp.Frame(smKeepAlive, a.Tcp.ClientId));
    EXPECT_EQ(a.Tcp.NextMessage(), smKeepAlive);
}

TEST(HostilePeers, GrantsWithoutAUserAreCappedWithTheRest)
{
    // The shared credentials let anybody in; a grant that names no user is
    // not a player, and a flood of them must not fill the server.
    auto cfg = TestServerConfig();
    cfg.MaxPendingConnections = 16;
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);
    std::vector<std::unique_ptr<TTcpPeer>> flood;
    for (int i = 0; i < 40; ++i) {
        auto p = std::make_unique<TTcpPeer>();
        ASSERT_TRUE(p->Connect(relay.Server->TCPPort()));
        ASSERT_EQ(p->Login("net1", GoodCredentials(0)), smAccessGranted) << i;
        flood.push_back(std::move(p));
    }
    TPlayer a, b;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    ASSERT_TRUE(b.Join(relay, "net1", 2));
    EXPECT_TRUE(flood.front()->WaitClosed(3000));
    int open = 0;
    for (auto& p : flood)
        if (!p->WaitClosed(20))
            ++open;
    EXPECT_LE(open, 16);
    EXPECT_EQ(relay.Server->ConnectionCount(), 2);
    a.Udp.SendPacket(relay.Server->RelayPort(), b.Udp.Node, "through");
    EXPECT_EQ(b.Udp.RecvPayload(), "through");
}

TEST(HostilePeers, APeerThatNeverReadsIsDroppedNotWaitedFor)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TTcpPeer greedy;
    greedy.Sock.OnCreateHandle = [](TBaseSocket* s) {
        const int small = 4096;
        ::setsockopt(s->Handle(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    };
    ASSERT_TRUE(greedy.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(greedy.Login("net1", GoodCredentials(1)), smAccessGranted);
    // Keep-alives as fast as possible, answers never read.
    const auto ping = greedy.Frame(smKeepAlive, greedy.ClientId);
    std::vector<uint8_t> burst;
    for (int i = 0; i < 256; ++i)
        burst.insert(burst.end(), ping.begin(), ping.end());
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop && greedy.Sock.SendBuf(burst.data(), static_cast<int>(burst.size()), MSG_DONTWAIT) != -1)
            ;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Meanwhile somebody else logs in at once.
    TTcpPeer other;
    ASSERT_TRUE(other.Connect(relay.Server->TCPPort()));
    EXPECT_EQ(other.Login("net1", GoodCredentials(2)), smAccessGranted);
    EXPECT_TRUE(WaitUntil([&] { return relay.Server->ConnectionCount() == 1; }, 10000));
    stop = true;
    pump.join();
}

TEST(HostilePeers, DatagramFloodFromStrangersAndMembers)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TPlayer a, b;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    ASSERT_TRUE(b.Join(relay, "net1", 2));
    const uint16_t port = relay.Server->RelayPort();

    std::mt19937 rng(7);
    std::uniform_int_distribution<int> len(0, 1500), byte(0, 255);
    TUdpPeer stranger;
    std::vector<uint8_t> d(1500);
    for (int i = 0; i < 5000; ++i) {
        const int n = len(rng);
        for (int k = 0; k < n; ++k)
            d[k] = static_cast<uint8_t>(byte(rng));
        // Some with a consistent header: registrations, spoofed members.
        if (n >= 30 && i % 3 == 0) {
            TIPXHeader h;
            ReadIPXHeader(d.data(), n, h);
            h.length = static_cast<uint16_t>(n);
            if (i % 2 == 0) {
                h.dest.network = kIPXRegisterNetwork;
                h.dest.socket = kIPXRegisterSocket;
                h.dest.addr = MakeServerClientAddr(b.Granted.clientHost, b.Granted.clientPort);
            } else {
                h.src.addr = b.Udp.Node;
                h.dest.addr = kBroadcastNode;
            }
            WriteIPXHeader(d.data(), h);
        }
        (i % 2 ? stranger : a.Udp).SendTo(port, d.data(), static_cast<size_t>(n));
    }
    // Nothing of it reached b: draining finds only what a sent as itself
    // (never with b's node, nor a broadcast from the stranger).
    uint8_t r[kIPXMaxPacketSize];
    int got;
    while ((got = b.Udp.Recv(r, sizeof r, 300)) >= 0) {
        TIPXHeader h;
        ASSERT_TRUE(ReadIPXHeader(r, static_cast<size_t>(got), h));
        EXPECT_EQ(h.src.addr, a.Udp.Node);
    }
    while (a.Udp.Recv(r, sizeof r, 50) >= 0) {
    }
    a.Udp.SendPacket(port, b.Udp.Node, "still here");
    EXPECT_EQ(b.Udp.RecvPayload(), "still here");
    EXPECT_EQ(relay.Server->GetNetworkConnectionCount("net1"), 2);
}

namespace {

// Makes a peer connect from another loopback address, as a second host.
void ConnectFrom(TTcpPeer& p, const char* host)
{
    p.Sock.OnCreateHandle = [host](TBaseSocket* s) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, host, &a.sin_addr);
        ASSERT_EQ(::bind(s->Handle(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    };
}

} // namespace

TEST(HostilePeers, StalledTypedFloodFromOneHostLocksNobodyOut)
{
    auto cfg = TestServerConfig(); // 8 players, 32 may wait
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);
    std::vector<std::unique_ptr<TTcpPeer>> flood;
    for (int i = 0; i < 40; ++i) {
        auto p = std::make_unique<TTcpPeer>();
        ASSERT_TRUE(p->Connect(relay.Server->TCPPort()));
        p->SendRaw(p->Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
        flood.push_back(std::move(p));
    }
    // Every real player of another host gets in, one after another, while
    // the flood keeps its connections typed and silent.
    std::vector<std::unique_ptr<TTcpPeer>> players;
    for (int user = 1; user <= cfg.MaxConnections; ++user) {
        auto p = std::make_unique<TTcpPeer>();
        ConnectFrom(*p, "127.0.0.2");
        ASSERT_TRUE(p->Connect(relay.Server->TCPPort()));
        // More of the flood arrives between the players.
        for (int i = 0; i < 5; ++i) {
            auto f = std::make_unique<TTcpPeer>();
            if (f->Connect(relay.Server->TCPPort())) {
                f->SendRaw(f->Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
                flood.push_back(std::move(f));
            }
        }
        EXPECT_EQ(p->Login("net1", GoodCredentials(user)), smAccessGranted) << "user " << user;
        players.push_back(std::move(p));
    }
    EXPECT_EQ(relay.Server->ConnectionCount(), cfg.MaxConnections);
}

TEST(HostilePeers, LoginsAnsweringTogetherNeverPassTheLimit)
{
    auto cfg = TestServerConfig();
    cfg.MaxConnections = 3;
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);
    TTcpPeer first;
    ASSERT_TRUE(first.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(first.Login("net1", GoodCredentials(1)), smAccessGranted);
    // Six are offered a login while two places are left; all answer.
    std::vector<std::unique_ptr<TTcpPeer>> late;
    for (int i = 0; i < 6; ++i) {
        auto p = std::make_unique<TTcpPeer>();
        ASSERT_TRUE(p->Connect(relay.Server->TCPPort()));
        p->SendRaw(p->Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
        ASSERT_EQ(p->NextMessage(), smSendCredentials);
        p->ClientId = p->LastClientId;
        late.push_back(std::move(p));
    }
    for (size_t i = 0; i < late.size(); ++i) {
        TServerCredentialsMessage m;
        m.networkId = "net1";
        m.credentials = EncodeServerCredentials(GoodCredentials(static_cast<int>(i) + 2), "net1",
                                                TServerCredentialSettings());
        late[i]->SendRaw(
            late[i]->Frame(smCredentials, late[i]->ClientId, [&](TKEZBuffer& b) { WriteCredentialsMessage(b, m); }));
    }
    int granted = 0, full = 0;
    for (auto& p : late) {
        const int answer = p->NextMessage();
        granted += answer == smAccessGranted;
        full += answer == smServerFull;
    }
    EXPECT_EQ(granted, 2);
    EXPECT_EQ(full, 4);
    EXPECT_EQ(relay.Server->ConnectionCount(), 3);
}

TEST(HostilePeers, RegistrationFloodLeavesTheLogBounded)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    const size_t before = relay.Log.Events().size();
    TUdpPeer stranger;
    uint8_t reg[kIPXHeaderSize];
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i) {
        BuildIPXRegistration(reg, TIPAddress{0x0100007Fu, static_cast<uint16_t>(i)}, ckDOSBox, {});
        stranger.SendTo(relay.Server->RelayPort(), reg, sizeof reg);
    }
    // A player who comes later is still logged, after the count of what
    // was dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    TPlayer a;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    EXPECT_TRUE(relay.WaitLog("log lines dropped: they came too fast"));
    EXPECT_TRUE(relay.WaitLog("Connection synchronized."));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double budget = server::TZULServer::kLogBurst + server::TZULServer::kLogRate * seconds + 20;
    EXPECT_LE(static_cast<double>(relay.Log.Events().size() - before), budget);
}

TEST(HostilePeers, ControlCharactersInNamesCannotForgeLogLines)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TTcpPeer p;
    ASSERT_TRUE(p.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(p.Login("net1", GoodCredentials(7, "Evil\r\nServer: Listener: User=[admin], \x1B[2JClient authenticated.")),
              smAccessGranted);
    ASSERT_TRUE(relay.WaitLog("Client authenticated."));
    bool escaped = false;
    for (const std::string& line : relay.Log.Events()) {
        EXPECT_EQ(line.find_first_of("\r\n\x1B"), std::string::npos) << line;
        escaped = escaped || line.find("User=[Evil\\x0D\\x0AServer: Listener: User=[admin], \\x1B[2J") != std::string::npos;
    }
    EXPECT_TRUE(escaped);
}
