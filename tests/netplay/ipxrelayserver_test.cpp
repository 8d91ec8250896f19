// The IPX wire forms and the relay's forwarding, registration and refusals,
// with real UDP peers on 127.0.0.1.
#include "netplay/ipxrelayserver.h"
#include "tests/netplay/relay_fixture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <vector>

using namespace zul;
using namespace zul::test;

namespace {

// Copies the raw bytes into a vector, so that EXPECT_EQ compares contents and prints both sides
// when they differ.
std::vector<uint8_t> Bytes(const uint8_t* p, size_t n)
{
    return std::vector<uint8_t>(p, p + n);
}

const TIPAddress kNodeA = TIPAddress::FromBytes("\x7F\x00\x00\x01\x12\x34");
const TIPAddress kRelay = TIPAddress::FromBytes("\x7F\x00\x00\x01\x56\x78");

} // namespace

TEST(IPXWire, ByteOrderRoutines)
{
    EXPECT_EQ(SwapWord(0x1234), 0x3412);
    EXPECT_EQ(SwapDWord(0x11223344u), 0x44332211u);
    uint8_t b[4];
    WriteBEDWord(b, 0x0A0B0C0Du);
    EXPECT_EQ(Bytes(b, 4), (std::vector<uint8_t>{0x0A, 0x0B, 0x0C, 0x0D}));
    EXPECT_EQ(ReadBEDWord(b), 0x0A0B0C0Du);
    // Overwrites only the first two bytes of b, which are the ones read back.
    WriteBEWord(b, 0x7777);
    EXPECT_EQ(ReadBEWord(b), 0x7777);
    EXPECT_EQ(IPAddrToStr(inet_addr("192.168.1.20")), "192.168.1.20");
    // The node of a socket address holds both parts as they stand in it.
    const TIPAddress a{inet_addr("10.0.0.5"), htons(0x1F90)};
    uint8_t n[6];
    a.ToBytes(n);
    EXPECT_EQ(Bytes(n, 6), (std::vector<uint8_t>{10, 0, 0, 5, 0x1F, 0x90}));
    // The block of message 200 carries the TCP port little-endian.
    MakeServerClientAddr(inet_addr("10.0.0.5"), 50000).ToBytes(n);
    // 50000 is 0xC350, so the low byte 50 comes first. The socket address above keeps its port
    // big-endian, 1F 90, and the two forms must not be mixed up.
    EXPECT_EQ(Bytes(n, 6), (std::vector<uint8_t>{10, 0, 0, 5, 0x50, 0xC3}));
    EXPECT_EQ(ServerClientPort(TIPAddress::FromBytes(n)), 50000);
}

TEST(IPXWire, GoldenDatagrams)
{
    // Sized for the serial packet, the longest form here at 31 bytes; the two 30-byte forms reuse
    // the same buffer.
    uint8_t p[kIPXSerialPacketSize];
    BuildIPXRegisterAck(p, kNodeA, kRelay);
    EXPECT_EQ(Bytes(p, 30), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x00,                   //
                                                  0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0x12, 0x34, 0x00, 0x02, //
                                                  0x00, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0x01, 0x56, 0x78, 0x00, 0x02}));

    // The kind travels in the source network: 0x95 is 149, the native Win9x client. The
    // destination network 0x270F is 9999, which marks a registration.
    BuildIPXRegistration(p, kNodeA, ckNativeWin9x, kRelay);
    EXPECT_EQ(Bytes(p, 30), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x00,                   //
                                                  0x00, 0x00, 0x27, 0x0F, 0x7F, 0x00, 0x00, 0x01, 0x12, 0x34, 0x00, 0x02, //
                                                  0x00, 0x00, 0x00, 0x95, 0x7F, 0x00, 0x00, 0x01, 0x56, 0x78, 0x00, 0x02}));

    // The source network is given as a number and comes out big-endian, 01 02 03 04. Both sockets
    // are 0x7777, and the single data byte follows the 30-byte header.
    BuildIPXSerialPacket(p, 0x01020304u, kNodeA, 'Z');
    EXPECT_EQ(Bytes(p, 31), (std::vector<uint8_t>{0xFF, 0xFF, 0x00, 0x1F, 0x00, 0x00,                   //
                                                  0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x77, 0x77, //
                                                  0x01, 0x02, 0x03, 0x04, 0x7F, 0x00, 0x00, 0x01, 0x12, 0x34, 0x77, 0x77, //
                                                  'Z'}));

    TIPXHeader h;
    ASSERT_TRUE(ReadIPXHeader(p, 31, h));
    EXPECT_EQ(h.length, 31);
    EXPECT_TRUE(h.dest.addr.IsBroadcast());
    EXPECT_EQ(h.src.network, 0x01020304u);
    EXPECT_EQ(h.src.addr, kNodeA);
    EXPECT_EQ(h.src.socket, kIPXSerialSocket);
    // The buffer still holds a good packet, so only the stated size, one byte less than a header,
    // can cause the refusal.
    EXPECT_FALSE(ReadIPXHeader(p, 29, h));
}

// An acknowledgement and a registration are both bare 30-byte headers, so the tests must tell them
// apart by their fields.
TEST(IPXWire, AcknowledgementTestAndKinds)
{
    uint8_t p[30];
    BuildIPXRegisterAck(p, kNodeA, kRelay);
    TIPXHeader h;
    ReadIPXHeader(p, 30, h);
    EXPECT_TRUE(IsIPXRegisterAck(h, 30));
    EXPECT_FALSE(IsIPXRegisterAck(h, 31)); // length differs from the size
    // BuildIPXRegisterAck writes 1 as the source network. Clearing that one field must be enough
    // for the header to stop being an acknowledgement.
    h.src.network = 0;
    EXPECT_FALSE(IsIPXRegisterAck(h, 30));
    BuildIPXRegistration(p, kNodeA, ckDOSBox, {});
    ReadIPXHeader(p, 30, h);
    EXPECT_TRUE(IsIPXRegistration(h));
    EXPECT_FALSE(IsIPXRegisterAck(h, 30));

    EXPECT_EQ(IPXClientKindName(0), "DOSBox Client");
    EXPECT_EQ(IPXClientKindName(1), "IPXWrapper Client");
    EXPECT_EQ(IPXClientKindName(129), "Native DOS Client");
    EXPECT_EQ(IPXClientKindName(149), "Native Win9x/ME Client");
    // An unknown kind gives an empty name and not a default one.
    EXPECT_EQ(IPXClientKindName(2), "");
}

// ---------------------------------------------------------------------------
// The relay

TEST(IPXRelay, RegistrationIsAcknowledgedWithTheSourceAddressAsNode)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TPlayer a;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    // For a DOSBox client, the granted node is simply the UDP address that the relay saw the
    // registration come from.
    EXPECT_EQ(a.Udp.Node, a.Udp.Addr());
    EXPECT_EQ(relay.Server->NetworkCount(), 1);
    EXPECT_EQ(relay.Server->GetNetworkConnectionCount("net1"), 1);

    // Repeating it changes nothing and brings the same acknowledgement.
    EXPECT_EQ(a.Udp.Register(relay.Server->RelayPort(), a.Granted), a.Udp.Node);
    // The repeat was answered but not counted as a second member.
    EXPECT_EQ(relay.Server->GetNetworkConnectionCount("net1"), 1);
    EXPECT_TRUE(relay.WaitLog("Connection already synchronized."));
    // The service hears of the new member from the report thread.
    EXPECT_TRUE(relay.Calls.WaitForEvent("count srv1 1 connect net1 1 1"));
}

// The peer named other is alone in net2 on the same relay, so anything it hears has crossed from
// net1. Each check that expects a payload comes before those that expect silence, which shows that
// the packet was really handled.
TEST(IPXRelay, BroadcastAndUnicastStayInsideTheNetwork)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TPlayer a, b, c, other;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    ASSERT_TRUE(b.Join(relay, "net1", 2));
    ASSERT_TRUE(c.Join(relay, "net1", 3));
    ASSERT_TRUE(other.Join(relay, "net2", 4));
    const uint16_t port = relay.Server->RelayPort();

    a.Udp.SendPacket(port, kBroadcastNode, "hello all");
    EXPECT_EQ(b.Udp.RecvPayload(), "hello all");
    EXPECT_EQ(c.Udp.RecvPayload(), "hello all");
    // A broadcast is not returned to its sender. An empty payload stands for a time-out here, so
    // this check costs its full 100 ms.
    EXPECT_EQ(a.Udp.RecvPayload(100), "");
    EXPECT_EQ(other.Udp.RecvPayload(100), "");

    a.Udp.SendPacket(port, c.Udp.Node, "just c");
    EXPECT_EQ(c.Udp.RecvPayload(), "just c");
    EXPECT_EQ(b.Udp.RecvPayload(100), "");

    // A node outside the sender's network is not reached.
    a.Udp.SendPacket(port, other.Udp.Node, "not yours");
    EXPECT_EQ(other.Udp.RecvPayload(200), "");
}

// The broken packets that carry a header are broadcasts, so b would hear any that the relay let
// through.
TEST(IPXRelay, MalformedAndSpoofedDatagramsAreDropped)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    TPlayer a, b;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    ASSERT_TRUE(b.Join(relay, "net1", 2));
    const uint16_t port = relay.Server->RelayPort();
    // Never registers, so the relay knows no member at this UDP address.
    TUdpPeer stranger;

    struct Case {
        const char* what;
        std::function<void()> send;
    };
    const std::vector<Case> cases = {
        {"29 bytes", [&] { std::vector<uint8_t> d(29, 0xFF); a.Udp.SendTo(port, d.data(), d.size()); }},
        {"1425 bytes",
         [&] {
             // The length field and the source node are both right, which leaves the size as the
             // only reason to drop this datagram.
             std::vector<uint8_t> d(1425);
             TIPXHeader h;
             h.length = 1425;
             h.dest.addr = kBroadcastNode;
             h.src.addr = a.Udp.Node;
             WriteIPXHeader(d.data(), h);
             a.Udp.SendTo(port, d.data(), d.size());
         }},
        {"length field too long", [&] { a.Udp.SendPacket(port, kBroadcastNode, "x", std::nullopt, 1); }},
        {"length field too short", [&] { a.Udp.SendPacket(port, kBroadcastNode, "x", std::nullopt, -1); }},
        {"another member's node", [&] { a.Udp.SendPacket(port, kBroadcastNode, "x", b.Udp.Node); }},
        {"zero source node", [&] { a.Udp.SendPacket(port, kBroadcastNode, "x", TIPAddress{0, 0}); }},
        {"broadcast source node", [&] { a.Udp.SendPacket(port, kBroadcastNode, "x", kBroadcastNode); }},
        {"unregistered address with a member's node",
         [&] { stranger.SendPacket(port, kBroadcastNode, "x", a.Udp.Node); }},
    };
    for (const auto& c : cases) {
        c.send();
        // Checked after each send and not once at the end, so that a failure names the case that
        // got through.
        EXPECT_EQ(b.Udp.RecvPayload(150), "") << c.what;
    }
    // Still serving.
    a.Udp.SendPacket(port, b.Udp.Node, "ok");
    EXPECT_EQ(b.Udp.RecvPayload(), "ok");
}

TEST(IPXRelay, RegistrationsThatMayNotSynchronise)
{
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    const uint16_t port = relay.Server->RelayPort();
    TPlayer a;
    ASSERT_TRUE(a.Join(relay, "net1", 1));

    // Typed but not granted: the 6 bytes name a live connection that has
    // not logged in.
    TTcpPeer pending;
    // Stops halfway through the login: the client type is sent and the server asks for
    // credentials, but none are given.
    ASSERT_TRUE(pending.Connect(relay.Server->TCPPort()));
    pending.SendRaw(pending.Frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); }));
    ASSERT_EQ(pending.NextMessage(), smSendCredentials);
    TServerAccessGrantedMessage fake;
    // The relay has granted nothing, so the message is put together by hand from the local end of
    // the TCP connection. The host stays in network order while the port is converted to host
    // order.
    fake.clientHost = pending.Sock.LocalAddr().sin_addr.s_addr;
    fake.clientPort = ntohs(pending.Sock.LocalAddr().sin_port);
    TUdpPeer u1;
    // A zero node means that no acknowledgement came within 300 ms.
    EXPECT_TRUE(u1.Register(port, fake, ckDOSBox, {}, 300).IsZero());

    // Granted, but registered from another address than the login's.
    TPlayer b;
    // Logs in step by step, so that the UDP registration is left open for the attempts below.
    ASSERT_TRUE(b.Tcp.Connect(relay.Server->TCPPort()));
    ASSERT_EQ(b.Tcp.Login("net1", GoodCredentials(2), &b.Granted), smAccessGranted);
    TUdpPeer elsewhere("127.0.0.2");
    EXPECT_TRUE(elsewhere.Register(port, b.Granted, ckDOSBox, {}, 300).IsZero());

    // A native kind may not claim a node in use, the zero node or broadcast;
    // an unknown kind has no node.
    EXPECT_TRUE(b.Udp.Register(port, b.Granted, ckNativeWin9x, a.Udp.Node, 300).IsZero());
    EXPECT_TRUE(b.Udp.Register(port, b.Granted, ckNativeDOS, kBroadcastNode, 300).IsZero());
    EXPECT_TRUE(b.Udp.Register(port, b.Granted, ckNativeDOS, TIPAddress{}, 300).IsZero());
    // 7 is none of the kinds that have a name: 0, 1, 129 and 149.
    EXPECT_TRUE(b.Udp.Register(port, b.Granted, 7, {}, 300).IsZero());
    // None of the refused attempts added a member; the one counted is a.
    EXPECT_EQ(relay.Server->GetNetworkConnectionCount("net1"), 1);

    // A free node it may claim, and it is its node from then on.
    const TIPAddress own = TIPAddress::FromBytes("\x00\x00\x00\x00\x00\x42");
    // The same login still works after the refusals, so a failed claim does not use it up. The
    // node now differs from the UDP address b sends from, and the relay must match packets against
    // the claimed one.
    EXPECT_EQ(b.Udp.Register(port, b.Granted, ckNativeDOS, own), own);
    b.Udp.SendPacket(port, a.Udp.Node, "native");
    EXPECT_EQ(a.Udp.RecvPayload(), "native");
}

TEST(IPXRelay, LastMemberLeavingRemovesTheNetworkAndItsVoiceChannel)
{
    // Records each call as a line of text, so that the test can compare both the calls and their
    // order.
    struct TFakeVoice : IServerAudioChat {
        TEventLog& calls;
        explicit TFakeVoice(TEventLog& c) : calls(c) {}
        bool CreateSemiPermanentChannel(uint64_t parent, const std::string& name, const std::string&,
                                        uint64_t& channelId) override
        {
            // The channel id handed back here must reappear in the codec and delete calls and in
            // the message to the player.
            channelId = 77;
            calls.Add("create " + std::to_string(parent) + " " + name);
            return true;
        }
        bool SetChannelCodec(uint64_t id, int codec, int quality) override
        {
            calls.Add("codec " + std::to_string(id) + " " + std::to_string(codec) + " " + std::to_string(quality));
            return true;
        }
        bool DeleteChannel(uint64_t id, bool force) override
        {
            calls.Add("delete " + std::to_string(id) + (force ? " forced" : ""));
            return true;
        }
        int ServerPort() const override { return 9987; }
    };
    // Declared before the relay and so destroyed after it: the relay may still call the voice
    // server while it shuts down.
    TEventLog voiceCalls;
    TFakeVoice voice(voiceCalls);
    auto cfg = TestServerConfig();
    cfg.AudioChatServer = &voice;
    cfg.MaxCodec = 2;
    cfg.MaxCodecQuality = 7;
    TRunningRelay relay(cfg);
    ASSERT_TRUE(relay.Started);

    TPlayer a;
    ASSERT_TRUE(a.Tcp.Connect(relay.Server->TCPPort()));
    // The last argument asks for a voice channel, which the plain Join further down does not.
    ASSERT_EQ(a.Tcp.Login("net1", GoodCredentials(1), &a.Granted, {}, true), smAccessGranted);
    ASSERT_FALSE(a.Udp.Register(relay.Server->RelayPort(), a.Granted).IsZero());
    TKEZBuffer f(kServerMaxFrameSize);
    TServerDataHeader h{};
    // The channel is announced over TCP, once the UDP registration has made the player a member.
    ASSERT_TRUE(a.Tcp.ReadFrame(f, h));
    ASSERT_EQ(static_cast<int>(h.msgId), static_cast<int>(smAudioChatChannel));
    TServerAudioChatChannelMessage m;
    ASSERT_TRUE(ReadAudioChatChannelMessage(f, m));
    EXPECT_EQ(m.channelId, 77u);
    EXPECT_EQ(m.port, 9987);
    // The parent is 1 and the channel takes the network's name. The codec values 2 and 7 are the
    // maximums set in the configuration.
    EXPECT_EQ(voiceCalls.Events(), (std::vector<std::string>{"create 1 net1", "codec 77 2 7"}));

    // Closing the TCP connection is enough to end the membership; nothing is sent over UDP. The
    // removal happens on the relay's side, so the checks below have to wait for it.
    a.Tcp.Sock.Close();
    ASSERT_TRUE(WaitUntil([&] { return relay.Server->NetworkCount() == 0; }));
    EXPECT_TRUE(voiceCalls.WaitForEvent("delete 77 forced"));
    EXPECT_TRUE(relay.WaitLog("Network #0 has no more connections and has been removed."));
    EXPECT_TRUE(relay.Calls.WaitForEvent("count srv1 0 disconnect net1 0 1"));

    TPlayer again;
    ASSERT_TRUE(again.Join(relay, "net1", 2));
    EXPECT_EQ(relay.Server->NetworkCount(), 1);
    // Still the single creation from the first player, although a network of the same name exists
    // again.
    EXPECT_EQ(voiceCalls.CountOf("create 1 net1"), 1u); // no voice asked this time
}

TEST(IPXRelay, AGameServerTakesItsNetworksPackets)
{
    // Answers through the relay itself, which shows that a game server can send from inside
    // ProcessPacket.
    struct TEcho : TIPXNetworkGameServer {
        TIPXRelayServer& relay;
        TIPXNetwork& net;
        TEventLog& log;
        TEcho(TIPXRelayServer& r, TIPXNetwork& n, TEventLog& l) : relay(r), net(n), log(l) {}
        void Init() override { log.Add("init"); }
        void ProcessPacket(const TIPXHeader& h, TKEZSocketBuffer& buffer) override
        {
            log.Add("packet " + std::to_string(buffer.Size()));
            // Answer to every member, the sender included.
            TIPXHeader out = h;
            out.dest.addr = kBroadcastNode;
            // A node that no member holds. With a's own node as the source, the broadcast would
            // leave out a.
            out.src.addr = TIPAddress{1, 1};
            WriteIPXHeader(buffer.Buffer(), out);
            relay.sendIPXPacket(out, buffer.Buffer(), buffer.Size(), &net);
        }
    };
    TEventLog games;
    // Passing false leaves the relay unstarted, so that the factory is in place before the first
    // network can be made.
    TRunningRelay relay(TestServerConfig(), false);
    relay.Server->GameServerFactory = [&](TIPXRelayServer& r, TIPXNetwork& n, int32_t id,
                                          int16_t) -> std::unique_ptr<TIPXNetworkGameServer> {
        if (id != 0)
            return nullptr;
        return std::make_unique<TEcho>(r, n, games);
    };
    auto rep = std::make_unique<TFakeReporter>(relay.Calls);
    ASSERT_TRUE(relay.Server->Start(std::move(rep)));
    TPlayer a, b;
    ASSERT_TRUE(a.Join(relay, "net1", 1));
    ASSERT_TRUE(b.Join(relay, "net1", 2));
    a.Udp.SendPacket(relay.Server->RelayPort(), b.Udp.Node, "to the game");
    // The packet was addressed to b alone. That a hears it too shows that it came from the game
    // server and was not forwarded.
    EXPECT_EQ(a.Udp.RecvPayload(), "to the game");
    EXPECT_EQ(b.Udp.RecvPayload(), "to the game");
    // 41 is the 30-byte header plus the 11 characters of the text. A single init, ahead of the
    // packet, shows that both players share one server.
    EXPECT_EQ(games.Events(), (std::vector<std::string>{"init", "packet 41"}));
}
