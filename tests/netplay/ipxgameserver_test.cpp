#include "netplay/ipxgameserver.h"
#include "netplay/rottipx.h"
#include "tests/netplay/gameserver_fixture.h"

#include <gtest/gtest.h>

using namespace zul;
using namespace zul::test;

TEST(IPXGameServerTicThread, TicsUntilFreed)
{
    std::atomic<int> tics{0};
    auto t = std::make_unique<TIPXGameServerTicThread>();
    t->OnTicEvent = [&] { ++tics; };
    EXPECT_EQ(t->TicInterval(), -1);
    t->Start(2);
    EXPECT_EQ(t->TicInterval(), 2);
    EXPECT_TRUE(WaitUntil([&] { return tics >= 5; }));
    // A long interval does not hold up the destructor: the event ends the wait.
    auto slow = std::make_unique<TIPXGameServerTicThread>();
    slow->Start(60000);
    const auto before = std::chrono::steady_clock::now();
    slow.reset();
    t.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5));
    const int after = tics;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(tics, after);
    // Never started: nothing to join.
    TIPXGameServerTicThread idle;
}

namespace {

// A game server that floods its network from its own thread and counts tics
// on the tic thread, so that freeing it under the relay's network lock meets
// a thread that is sending.
class TFloodServer : public TIPXGameServer {
public:
    TFloodServer(TIPXRelayServer* r, TIPXNetwork* n, std::atomic<int>& ended)
        : TIPXGameServer(r, n, 2, "FLOOD"), FEnded(ended)
    {
    }
    ~TFloodServer() override { StopServer(); }
    void Init() override
    {
        SetTicHandler([this] { ++Tics; });
        StartTic(1);
        Log("init");
    }
    void ProcessPacket(const TIPXHeader&, TKEZSocketBuffer&) override { ++Packets; }
    std::atomic<int> Tics{0};
    std::atomic<int> Packets{0};
    std::atomic<int> Sent{0};

protected:
    void Execute() override
    {
        uint8_t pkt[40] = {};
        TIPXHeader h;
        h.length = sizeof pkt;
        // To a node nobody has: the relay walks the members under its lock
        // and sends nothing, so the players' sockets stay quiet.
        h.dest.addr = TIPAddress{0x02020202u, 0x0202};
        h.src.addr = TIPAddress{0x01010101u, 0x0101};
        WriteIPXHeader(pkt, h);
        while (!Terminated())
            if (SendToNetwork(h, pkt, sizeof pkt) && Sent++ % 64 == 0)
                Log("sending");
        ++FEnded;
    }

private:
    std::atomic<int>& FEnded;
};

} // namespace

TEST(IPXGameServer, AGameServerIsFreedWithItsNetworkWhileItsThreadsSend)
{
    std::atomic<int> ended{0};
    std::atomic<TFloodServer*> current{nullptr};
    TRunningRelay relay(TestServerConfig(), false);
    relay.Server->GameServerFactory = [&](TIPXRelayServer& r, TIPXNetwork& n, int32_t id,
                                          int16_t) -> std::unique_ptr<TIPXNetworkGameServer> {
        if (id != 7)
            return nullptr;
        auto s = std::make_unique<TFloodServer>(&r, &n, ended);
        s->OnLog = [&r](const std::string& msg, const std::atomic<bool>& cancel) {
            return r.LogUnlessCancelled(msg, "IPXRelay", 1, cancel);
        };
        s->StartServer();
        current = s.get();
        return s;
    };
    ASSERT_TRUE(relay.Server->Start(std::make_unique<TFakeReporter>(relay.Calls)));

    for (int round = 0; round < 3; ++round) {
        // A player has its acknowledgement before its network (and the
        // network's server) is made, so wait for this round's server.
        current = nullptr;
        TGamePlayer a, b;
        ASSERT_TRUE(a.Join(relay, "flood", 1, 7, 2));
        ASSERT_TRUE(b.Join(relay, "flood", 2, 7, 2));
        ASSERT_TRUE(WaitUntil([&] { return current.load() != nullptr; }));
        TFloodServer* s = current;
        EXPECT_TRUE(WaitUntil([&] { return s->Sent > 50 && s->Tics > 5; }));
        a.Udp.SendPacket(relay.Server->RelayPort(), b.Udp.Node, "to the game");
        EXPECT_TRUE(WaitUntil([&] { return s->Packets > 0; }));
        // The last member leaves: the network, and with it the server, goes
        // under the relay's lock while the server's thread is sending.
        a.Leave();
        b.Leave();
        EXPECT_TRUE(WaitUntil([&] { return ended == round + 1; }, 10000));
        EXPECT_TRUE(relay.WaitLog("has no more connections and has been removed"));
    }
    EXPECT_TRUE(relay.LogHas("FLOOD: init"));

    // Stopping the relay frees a network whose server is still running.
    current = nullptr;
    TGamePlayer c;
    ASSERT_TRUE(c.Join(relay, "flood", 3, 7, 2));
    ASSERT_TRUE(WaitUntil([&] { return current.load() != nullptr; }));
    EXPECT_TRUE(WaitUntil([&] { return current.load()->Sent > 50; }));
    relay.Server->Stop();
    EXPECT_EQ(ended, 4);
}

TEST(IPXGameServer, OnlyGameServerIdOneGetsAServer)
{
    TRunningRelay relay(TestServerConfig(), false);
    relay.Server->GameServerFactory = CreateIPXGameServer;
    ASSERT_TRUE(relay.Server->Start(std::make_unique<TFakeReporter>(relay.Calls)));
    // Game server ID 0: plain forwarding, no server lines.
    TGamePlayer a, b;
    ASSERT_TRUE(a.Join(relay, "plain", 1, 0, 2));
    ASSERT_TRUE(b.Join(relay, "plain", 2, 0, 2));
    a.Udp.SendPacket(relay.Server->RelayPort(), b.Udp.Node, "hello");
    EXPECT_EQ(b.Udp.RecvPayload(), "hello");
    EXPECT_FALSE(relay.LogHas("ROTTIPX"));
    // Game server ID 1: the server takes the packets.
    TGamePlayer c, d;
    ASSERT_TRUE(c.Join(relay, "rott", 3, 1, 2));
    ASSERT_TRUE(d.Join(relay, "rott", 4, 1, 2));
    EXPECT_TRUE(relay.WaitLog("ROTTIPX: Attempting to find all clients for 2 player NETROTT"));
    c.Udp.SendPacket(relay.Server->RelayPort(), d.Udp.Node, "hello");
    uint8_t buf[kIPXMaxPacketSize];
    // d hears only the server's broadcasts, never c's packet.
    for (int i = 0; i < 3; ++i) {
        const int n = d.Udp.Recv(buf, sizeof buf, 1500);
        ASSERT_GT(n, 0);
        TIPXHeader h;
        ASSERT_TRUE(ReadIPXHeader(buf, static_cast<size_t>(n), h));
        EXPECT_EQ(h.src.addr, TIPAddress::FromBytes("\x01\x01\x01\x01\x01\x01"));
    }
}
