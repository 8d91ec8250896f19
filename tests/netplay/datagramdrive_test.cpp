// The relays and the hosted server's login channel driven without sockets,
// through the same entries their receive loops use and with a sink in place
// of the socket: the way the fuzz targets reach past the datagram and frame
// readers. Each relay must do here what it
// does on a live socket, or its fuzz target fuzzes nothing.
#include "netplay/ipxnetclient.h"
#include "netplay/ipxrelayserver.h"
#include "netplay/p2pserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <vector>

using namespace zul;

namespace {

// One datagram as the relay handed it over. The bytes are copied, so they can be looked at after
// the sending call has returned.
struct TSent {
    std::vector<uint8_t> bytes;
    TSockAddrIn to{};
};

struct TSink {
    std::vector<TSent> sent;
    // The function holds a pointer to this sink, so what is sent lands here and not in a copy.
    TDatagramSink Fn()
    {
        return [this](const uint8_t* d, size_t n, const TSockAddrIn& to) {
            sent.push_back({std::vector<uint8_t>(d, d + n), to});
        };
    }
    // Empties the list as it returns it, so the next check counts just what was sent since. Tests
    // also call it to throw away datagrams they do not look at.
    std::vector<TSent> Take() { return std::exchange(sent, {}); }
};

// An address that cannot be parsed fails the test but still returns, because the fatal ASSERT
// macros cannot be used in a function that returns a value.
TSockAddrIn Addr(const char* host, uint16_t port)
{
    TSockAddrIn a{};
    EXPECT_TRUE(TIpSocket::MakeAddr(host, port, a));
    return a;
}

// Host and port are taken over in network byte order, as the socket address holds them.
TIPAddress NodeOf(const TSockAddrIn& a)
{
    return TIPAddress{a.sin_addr.s_addr, a.sin_port};
}

// The length field covers header and payload together. Both ends get network 0 and the same socket
// number, so packets in these tests differ by their nodes.
std::vector<uint8_t> Packet(const TIPAddress& dest, const TIPAddress& src, size_t payload = 4)
{
    std::vector<uint8_t> d(kIPXHeaderSize + payload, 0x5A);
    TIPXHeader h;
    h.length = static_cast<uint16_t>(d.size());
    h.dest = {0, dest, 0x4000};
    h.src = {0, src, 0x4000};
    WriteIPXHeader(d.data(), h);
    return d;
}

// The login address travels in the destination address of the registration, which is where the
// bridge test reads it back.
std::vector<uint8_t> Registration(const TIPAddress& login, uint32_t kind = ckDOSBox)
{
    std::vector<uint8_t> d(kIPXHeaderSize);
    BuildIPXRegistration(d.data(), login, kind, TIPAddress{});
    return d;
}

// Checks the receiver and the kind of packet together, so an acknowledgement sent to the wrong
// address does not pass.
bool IsAckFor(const TSent& s, const TSockAddrIn& to)
{
    TIPXHeader h;
    return SameAddr(s.to, to) && ReadIPXHeader(s.bytes.data(), s.bytes.size(), h) &&
           IsIPXRegisterAck(h, s.bytes.size());
}

const TIPAddress kBroadcast{0xFFFFFFFFu, 0xFFFF};

// Players admitted as the TCP login grants them.
class TDrivenRelay : public TIPXRelayServer {
public:
    using TIPXRelayServer::TIPXRelayServer;
    // Puts a client into the list directly, with no TCP connection and no credentials. Ids start
    // at 1, since the count is taken before the client is added.
    void Admit(const TSockAddrIn& tcp, const std::string& networkId)
    {
        auto c = std::make_shared<server::TZULServerClient>();
        c->id = static_cast<int64_t>(clients.Count() + 1);
        c->remoteHost = tcp.sin_addr.s_addr;
        // The port is stored in host byte order, the address above in network order. A
        // registration is matched by both, so mixing them up would leave the login unfound.
        c->remotePort = ntohs(tcp.sin_port);
        c->networkId = networkId;
        c->loginState = server::TZULServerClient::lsGranted;
        clients.Add(c);
    }
    ~TDrivenRelay() override { StopNetworks(); }
};

} // namespace

TEST(DrivenRelays, HostedRelayAcknowledgesLoginsAndForwardsOnlyOwnNodes)
{
    server::TZULServerConfig config;
    config.ID = "srv";
    TDrivenRelay relay(config);
    TSink sink;
    relay.SetDatagramSink(sink.Fn());
    // The two players share a host and differ by port. The stranger has the same port as the first
    // player but another host.
    const TSockAddrIn a = Addr("127.0.0.1", 4000), b = Addr("127.0.0.1", 4001), stranger = Addr("10.0.0.9", 4000);
    relay.Admit(Addr("127.0.0.1", 5000), "net");
    relay.Admit(Addr("127.0.0.1", 5001), "net");

    // Named by the TCP port 5000, while the datagram comes from UDP port 4000. This is how the
    // relay ties a game's address to a login.
    const auto loginA = MakeServerClientAddr(a.sin_addr.s_addr, 5000);
    const auto loginB = MakeServerClientAddr(b.sin_addr.s_addr, 5001);
    for (const auto& [from, login] : {std::pair{a, loginA}, std::pair{b, loginB}}) {
        const auto reg = Registration(login);
        relay.ReceiveDatagram(reg.data(), reg.size(), from);
        const auto sent = sink.Take();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_TRUE(IsAckFor(sent[0], from));
    }
    EXPECT_EQ(relay.MemberCount(), 2);

    // A login named from another host, and strangers' packets: nothing.
    const auto fromElsewhere = Registration(loginA);
    relay.ReceiveDatagram(fromElsewhere.data(), fromElsewhere.size(), stranger);
    // Carries the first player's node as its source. It is sent by the second player, who is a
    // member, and by the stranger, who is none; neither may speak for another node.
    const auto spoofed = Packet(kBroadcast, NodeOf(a));
    relay.ReceiveDatagram(spoofed.data(), spoofed.size(), b);
    relay.ReceiveDatagram(spoofed.data(), spoofed.size(), stranger);
    EXPECT_TRUE(sink.Take().empty());

    const auto own = Packet(kBroadcast, NodeOf(a));
    relay.ReceiveDatagram(own.data(), own.size(), a);
    const auto sent = sink.Take();
    // One copy for two members: a broadcast goes to the others, not back to its sender, and its
    // bytes are unchanged.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameAddr(sent[0].to, b));
    EXPECT_EQ(sent[0].bytes, own);
}

TEST(DrivenRelays, HostedServerLogsInUpToItsLimitAndTheLoginRegistersWithTheRelay)
{
    server::TZULServerConfig config;
    config.ID = "srv";
    // One place for two clients, so the second login has to be turned away.
    config.MaxConnections = 1;
    TIPXRelayServer server(config);
    server.SetAcceptLogins(true);
    std::vector<std::pair<int64_t, uint16_t>> frames; // connection id, message id
    // Each outgoing frame must pass the same check a client would make on it. Connection and
    // message id are kept, in order of sending, for the comparison below.
    server.SetFrameSink([&](const server::TZULServerClient& to, const uint8_t* d, size_t n) {
        TServerDataHeader h{};
        ASSERT_EQ(CheckServerFrame(d, n, h), feNone);
        frames.emplace_back(to.id, h.msgId);
    });
    TSink sink;
    server.SetDatagramSink(sink.Fn());

    // The order matters: the header is begun, the body filled in, and sealing comes last because
    // it finishes the frame over what was written.
    auto frame = [](uint16_t msgId, int64_t id, const std::function<void(TKEZBuffer&)>& fill) {
        TKEZBuffer b(kServerMaxFrameSize);
        BeginServerFrame(b, msgId, id);
        fill(b);
        SealServerFrame(b);
        return std::vector<uint8_t>(b.Buffer(), b.Buffer() + b.Size());
    };
    auto type = [&](const server::TZULServerClientPtr& c) {
        // The first message carries connection id 0; the credentials below carry the id of the
        // connection.
        const auto f = frame(smClientType, 0, [](TKEZBuffer& b) { WriteClientTypeMessage(b); });
        server.ReceiveFrame(c, f.data(), f.size());
    };
    auto login = [&](const server::TZULServerClientPtr& c, int userId) {
        TServerCredentials creds;
        creds.User = TServerCredentialSettings().UserName;
        creds.UserID = userId;
        TServerCredentialsMessage m;
        m.networkId = "net";
        // The network id goes into the encoding as well as into the message, so it must be set
        // before this call and be the same in both.
        m.credentials = EncodeServerCredentials(creds, m.networkId, TServerCredentialSettings());
        const auto cred = frame(smCredentials, c->id, [&](TKEZBuffer& b) { WriteCredentialsMessage(b, m); });
        server.ReceiveFrame(c, cred.data(), cred.size());
    };
    const TSockAddrIn tcpA = Addr("127.0.0.1", 5000), tcpB = Addr("127.0.0.1", 5001);
    const auto a = server.Connect(tcpA), b = server.Connect(tcpB);
    // Both are offered a login while there is room; one place is left.
    type(a);
    type(b);
    login(a, 1);
    login(b, 2);
    using Frames = std::vector<std::pair<int64_t, uint16_t>>;
    // Both clients are asked for credentials, since no place is taken yet. The first login takes
    // the only one, and the second is refused when its credentials arrive.
    EXPECT_EQ(frames, (Frames{{a->id, smSendCredentials},
                              {b->id, smSendCredentials},
                              {a->id, smAccessGranted},
                              {b->id, smServerFull}}));
    // The refused client no longer counts as a connection.
    EXPECT_EQ(server.ConnectionCount(), 1);

    const TSockAddrIn udp = Addr("127.0.0.1", 4000);
    // Uses the TCP port of the client that was let in, so the login made through frames is the one
    // the relay finds.
    const auto reg = Registration(MakeServerClientAddr(tcpA.sin_addr.s_addr, 5000));
    server.ReceiveDatagram(reg.data(), reg.size(), udp);
    ASSERT_EQ(sink.sent.size(), 1u);
    EXPECT_TRUE(IsAckFor(sink.sent[0], udp));
    EXPECT_EQ(server.MemberCount(), 1);
    // The end of the login connection also removes the game's membership, and the network goes
    // with its last member.
    server.Disconnect(a);
    EXPECT_EQ(server.MemberCount(), 0);
    EXPECT_EQ(server.NetworkCount(), 0);
}

TEST(DrivenRelays, PeerToPeerRelayConnectsListedPeersAndPassesOnlyTheirOwnPackets)
{
    TZULP2PServerConfig config;
    config.RoomID = "room";
    TZULP2PServer relay(config);
    TSink sink;
    const TSockAddrIn service = Addr("10.0.0.1", kZULSyncServerPort), game = Addr("127.0.0.1", 6000),
                      peer = Addr("10.0.0.5", 7000);
    // Starting already sends the join request to the service, so one datagram is there before any
    // has come in.
    relay.StartWithoutSocket(service, NodeOf(Addr("192.168.0.2", 7000)), {}, sink.Fn());
    auto sent = sink.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameAddr(sent[0].to, service));
    EXPECT_EQ(sent[0].bytes[0], soJoin);

    const uint8_t accepted = soJoinAccepted;
    relay.ReceiveDatagram(&accepted, 1, service);
    auto reg = Registration(TIPAddress{});
    WriteBEDWord(reg.data() + 6, 0); // as the local bridge sends it: network 0
    relay.ReceiveDatagram(reg.data(), reg.size(), game);
    sent = sink.Take();
    // The registration's acknowledgement is the second datagram, after the one that followed the
    // accepted join.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(IsAckFor(sent[1], game));

    // The service lists the peer: "p", its first address, its address, count.
    std::vector<uint8_t> list(16);
    list[0] = soPeerList;
    list[1] = 'p';
    NodeOf(peer).ToBytes(&list[3]);
    NodeOf(peer).ToBytes(&list[9]);
    list[15] = 1;
    relay.ReceiveDatagram(list.data(), list.size(), service);
    sent = sink.Take();
    ASSERT_EQ(sent.size(), 2u); // the list acknowledged, the peer asked to connect
    EXPECT_TRUE(SameAddr(sent[1].to, peer));

    // Deliberately not the peer's UDP address. Packets from this peer must be checked against the
    // node given in its acknowledgement, not against where they come from.
    const TIPAddress peerNode{0x0A0B0C0Du, 0x0102};
    std::vector<uint8_t> ack(kIPXHeaderSize);
    BuildIPXRegisterAck(ack.data(), TIPAddress{}, peerNode);
    relay.ReceiveDatagram(ack.data(), ack.size(), peer);
    EXPECT_EQ(relay.ConnectedCount(), 1u);
    sink.Take();

    // Comes from the connected peer's address but names another node as its source, so it must not
    // reach the game.
    const auto notItsNode = Packet(kBroadcast, TIPAddress{0x01010101u, 1});
    relay.ReceiveDatagram(notItsNode.data(), notItsNode.size(), peer);
    EXPECT_TRUE(sink.Take().empty());
    // With the right node the packet goes to the local game alone; the sending peer gets no copy.
    const auto fromPeer = Packet(kBroadcast, peerNode);
    relay.ReceiveDatagram(fromPeer.data(), fromPeer.size(), peer);
    sent = sink.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameAddr(sent[0].to, game));
    // The other direction: a broadcast from the game goes to the connected peer.
    const auto fromGame = Packet(kBroadcast, NodeOf(game));
    relay.ReceiveDatagram(fromGame.data(), fromGame.size(), game);
    sent = sink.Take();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(SameAddr(sent[0].to, peer));
}

TEST(DrivenRelays, BridgeHearsOnlyThisUsersGameAndOnlyTheRelay)
{
    const TSockAddrIn relayAddr = Addr("10.0.0.1", 213), mine = Addr("127.0.0.1", 6000),
                      theirs = Addr("127.0.0.1", 6001), stranger = Addr("10.0.0.9", 213);
    TSink sink;
    // Just the host part is used, so the port given here does not matter.
    const uint32_t loginHost = Addr("192.168.0.2", 0).sin_addr.s_addr;
    TZULIPXNetDOSBoxClient bridge(kIPXNetRelayIPX, false, relayAddr, loginHost, 5000, sink.Fn(),
                                  [&](const TSockAddrIn& a) -> std::optional<uid_t> {
                                      // Stands in for the lookup of a socket's owner. One address
                                      // belongs to the user running the test, any other to a
                                      // different user id.
                                      return SameAddr(a, mine) ? ::geteuid() : ::geteuid() + 1;
                                  });
    auto reg = Registration(TIPAddress{});
    // Bytes 6 to 9 of an IPX header are the destination network, set to 0 as the game's own
    // registration has it.
    WriteBEDWord(reg.data() + 6, 0);
    // The same bytes are sent from both addresses, so the owner of the socket alone decides that
    // these go nowhere.
    bridge.ReceiveFromGame(reg.data(), static_cast<int>(reg.size()), theirs);
    EXPECT_TRUE(sink.Take().empty());

    bridge.ReceiveFromGame(reg.data(), static_cast<int>(reg.size()), mine);
    auto sent = sink.Take();
    ASSERT_EQ(sent.size(), 1u);
    TIPXHeader h;
    ASSERT_TRUE(ReadIPXHeader(sent[0].bytes.data(), sent[0].bytes.size(), h));
    EXPECT_TRUE(SameAddr(sent[0].to, relayAddr));
    EXPECT_TRUE(IsIPXRegistration(h));
    // The game's registration named no login. The bridge puts in the one it was built with, host
    // and TCP port 5000, before passing it to the relay.
    EXPECT_EQ(h.dest.addr, MakeServerClientAddr(loginHost, 5000));

    std::vector<uint8_t> ack(kIPXHeaderSize);
    BuildIPXRegisterAck(ack.data(), NodeOf(mine), NodeOf(relayAddr));
    // The stranger uses the relay's port 213 on another host, so checking the port alone would let
    // this acknowledgement through.
    bridge.ReceiveFromRelay(ack.data(), static_cast<int>(ack.size()), stranger);
    EXPECT_TRUE(sink.Take().empty());
    bridge.ReceiveFromRelay(ack.data(), static_cast<int>(ack.size()), relayAddr);
    sent = sink.Take();
    ASSERT_EQ(sent.size(), 1u);
    // The bridge learned the game's address from its registration, and the relay's answer goes
    // back there.
    EXPECT_TRUE(SameAddr(sent[0].to, mine));
}
