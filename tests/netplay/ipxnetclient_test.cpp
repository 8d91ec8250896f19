/*
 * Puts a bridge or a native client between loopback datagram sockets that play the relay and
 * DOSBox, and checks the bytes that come out on each side. A test of the bridge registers first:
 * this makes the DOSBox socket the bridge's local peer and fills bridgeRelaySide, the address that
 * relay-side sends need. After that, packets go in at one end and are compared at the other, while
 * a receive that must time out shows that something was dropped. Calls that block until an
 * acknowledgement run through std::async, so the test thread can answer as the relay.
 */
#include "netplay/ipxnetclient.h"

#include "foundation/KEZTypes.h"
#include "platform/registry.h"
#include "service/clienttypes_wrappers.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <optional>
#include <vector>

using namespace zul;

namespace {

using TBytes = std::vector<uint8_t>;

// A datagram socket on 127.0.0.1 playing the relay, DOSBox or an intruder.
class TPeer {
public:
    TPeer()
    {
        FFd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // The port stays 0, so bind takes a free one and test runs do not collide. getsockname
        // then reads the chosen port into FAddr.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FFd, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof FAddr;
        ::getsockname(FFd, reinterpret_cast<sockaddr *>(&FAddr), &len);
    }
    ~TPeer() { ::close(FFd); }
    // A copy would hold the same descriptor and close it a second time.
    TPeer(const TPeer &) = delete;
    TPeer &operator=(const TPeer &) = delete;

    // Host byte order, ready for Loopback and Node, which convert it back; Addr keeps network
    // order.
    uint16_t Port() const { return ntohs(FAddr.sin_port); }
    const sockaddr_in &Addr() const { return FAddr; }

    void SendTo(const sockaddr_in &to, const TBytes &d) const
    {
        ::sendto(FFd, d.data(), d.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof to);
    }
    // One datagram within timeoutMs; false on time-out.
    bool Receive(TBytes &d, int timeoutMs = 2000, sockaddr_in *from = nullptr) const { return Wait(FFd, d, timeoutMs, from); }

    // Static, so it can also wait on a descriptor that no TPeer owns, such as the bridge's serial
    // socket. A time-out and a poll error both return false. An empty datagram returns true with d
    // empty, so callers that care must check the size.
    static bool Wait(int fd, TBytes &d, int timeoutMs, sockaddr_in *from = nullptr)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        // recvfrom cuts a datagram down to the buffer it is given, so the buffer starts larger
        // than the packets used here and shrinks afterwards to what arrived.
        d.resize(2048);
        sockaddr_in src{};
        socklen_t len = sizeof src;
        const ssize_t n = ::recvfrom(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr *>(&src), &len);
        // A failed receive gives -1, which would turn into a huge size if it were cast directly.
        d.resize(n < 0 ? 0 : static_cast<size_t>(n));
        if (from)
            *from = src;
        return n >= 0;
    }

private:
    int FFd = -1;
    sockaddr_in FAddr{};
};

// Takes the port in host order and returns an address in network order, ready for SendTo.
sockaddr_in Loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// Takes both parts in host order and stores them in network order. Node(0x7F000001, 41000)
// therefore holds the bytes 7F 00 00 01 A0 28, because 41000 is 0xA028.
TIPAddress Node(uint32_t host, uint16_t port)
{
    return TIPAddress{htonl(host), htons(port)};
}
// All bits are set, so byte order makes no difference and no conversion is needed.
const TIPAddress kBroadcast{0xFFFFFFFFu, 0xFFFF};

// Builds a datagram whose length field equals its real size, header plus payload: 8 payload bytes
// give 38. A test that wants a wrong length has to patch the result.
TBytes Packet(TIPXTransport dest, TIPXTransport src, const TBytes &payload = {})
{
    TBytes d(kIPXHeaderSize + payload.size());
    TIPXHeader h;
    h.length = static_cast<uint16_t>(d.size());
    h.dest = dest;
    h.src = src;
    WriteIPXHeader(d.data(), h);
    std::copy(payload.begin(), payload.end(), d.begin() + kIPXHeaderSize);
    return d;
}

// A bare header with zero networks and zero nodes. The bridge has to fill in the login address and
// the client kind before the relay sees it.
TBytes DOSBoxRegistration()
{
    return Packet({0, {}, kIPXRegisterSocket}, {0, {}, kIPXRegisterSocket});
}

// The player's TCP address from message 200: 203.0.113.7, port 50123.
const uint32_t kClientHost = htonl(0xCB007107);
// Kept in host order, unlike kClientHost. 50123 is 0xC3CB, so the little-endian form in a
// registration is CB C3.
const uint16_t kClientPort = 50123;

// GoogleTest builds a new fixture for each test, so both sockets are fresh and bridgeRelaySide is
// zero until a registration has been received.
class IPXNetClientTest : public ::testing::Test {
protected:
    // Returns the bridge even if it is not active. ASSERT needs a function returning void, so
    // EXPECT records the failure here and the test goes on.
    std::unique_ptr<TZULIPXNetDOSBoxClient> MakeBridge(int relayType = kIPXNetRelayIPX, bool wrapper = false)
    {
        auto b = std::make_unique<TZULIPXNetDOSBoxClient>(relayType, "auto", "127.0.0.1", relay.Port(), kClientHost,
                                                          kClientPort, wrapper, nullptr);
        EXPECT_TRUE(b->Active()) << b->LastError();
        return b;
    }
    // DOSBox registers and the relay acknowledges with node ack; the
    // relay learns the bridge's relay-side address.
    void Register(TZULIPXNetDOSBoxClient &bridge, const TIPAddress &ack)
    {
        // The order matters: the datagram makes dosbox the local peer, the receive learns where
        // the bridge sends from, and only then can the relay answer. The last receive takes the
        // acknowledgement off the socket, so the next thing a test reads there is its own traffic.
        // A failed ASSERT leaves only this helper, not the calling test.
        dosbox.SendTo(Loopback(bridge.LocalPort()), DOSBoxRegistration());
        TBytes d;
        ASSERT_TRUE(relay.Receive(d, 2000, &bridgeRelaySide));
        relay.SendTo(bridgeRelaySide, Packet({0, ack, 2}, {1, Node(0x7F000001, relay.Port()), 2}));
        ASSERT_TRUE(dosbox.Receive(d));
    }

    TPeer relay;
    TPeer dosbox;
    // Differs from LocalPort(), which is the DOSBox side of the bridge. It is filled by whichever
    // relay.Receive call is given its address.
    sockaddr_in bridgeRelaySide{};
};

} // namespace

// Sends the same bare registration through a bridge of each kind. The two results may differ only
// in the last byte of src.network: 0 for plain DOSBox, 1 for the wrapper.
TEST_F(IPXNetClientTest, RegistrationNamesTheTCPLoginAndTheClientKind)
{
    struct Case {
        bool wrapper;
        uint8_t kind;
    } cases[] = {{false, 0}, {true, 1}};
    for (const Case &c : cases) {
        auto bridge = MakeBridge(kIPXNetRelayIPX, c.wrapper);
        EXPECT_EQ(bridge->LocalHost(), "127.0.0.1");
        dosbox.SendTo(Loopback(bridge->LocalPort()), DOSBoxRegistration());
        TBytes d;
        ASSERT_TRUE(relay.Receive(d, 2000, &bridgeRelaySide));
        const TBytes expected = {0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x00,                   // checksum, length, tc, type
                                 0x00, 0x00, 0x27, 0x0F,                               // dest.network 9999
                                 0xCB, 0x00, 0x71, 0x07, 0xCB, 0xC3,                   // 203.0.113.7, 50123 LE
                                 0x00, 0x02,                                           // dest.socket
                                 0x00, 0x00, 0x00, c.kind,                             // src.network: the kind
                                 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};      // src.addr, src.socket
        EXPECT_EQ(d, expected) << "wrapper " << c.wrapper;

        // The acknowledgement goes back to DOSBox unchanged.
        const TBytes ack = Packet({0, Node(0x7F000001, 40000), 2}, {1, Node(0x7F000001, relay.Port()), 2});
        relay.SendTo(bridgeRelaySide, ack);
        ASSERT_TRUE(dosbox.Receive(d));
        EXPECT_EQ(d, ack);
    }
}

// Leaves the first registration unanswered to force a repeat, then acknowledges it and expects
// silence.
TEST_F(IPXNetClientTest, RegistrationIsRepeatedUntilAcknowledged)
{
    auto bridge = MakeBridge();
    dosbox.SendTo(Loopback(bridge->LocalPort()), DOSBoxRegistration());
    TBytes first, again;
    ASSERT_TRUE(relay.Receive(first, 2000, &bridgeRelaySide));
    // The clock starts once the first copy has arrived, so it measures the gap between two copies
    // and not the bridge's start-up.
    const int64_t start = TickCountMs();
    ASSERT_TRUE(relay.Receive(again, 2000)) << "an unanswered registration was not repeated";
    EXPECT_EQ(again, first);
    EXPECT_LT(TickCountMs() - start, 1500);

    relay.SendTo(bridgeRelaySide, Packet({0, Node(0x7F000001, 40000), 2}, {1, Node(0x7F000001, relay.Port()), 2}));
    TBytes d;
    ASSERT_TRUE(dosbox.Receive(d));
    // A repeat may have left before the acknowledgement was handled. This loop reads until 100 ms
    // pass in silence, since such a packet would fail the check below.
    while (relay.Receive(d, 100)) {
    } // a repeat already on its way
    EXPECT_FALSE(relay.Receive(d, 1200)) << "repeated after the acknowledgement";
}

// Follows one destination through three stages: node 0 passes as it is before any broadcast, is
// replaced once one has been heard, and keeps that replacement when another node broadcasts later.
TEST_F(IPXNetClientTest, PacketsToNodeZeroGoToTheFirstBroadcaster)
{
    auto bridge = MakeBridge();
    Register(*bridge, Node(0x7F000001, 40000));
    const TIPXTransport me{0, Node(0x7F000001, 40000), 0x4000};
    const TBytes game = {1, 2, 3, 4};
    TBytes d;

    dosbox.SendTo(Loopback(bridge->LocalPort()), Packet({0, {}, 0x4000}, me, game));
    ASSERT_TRUE(relay.Receive(d));
    // The destination node begins at byte 10, after the checksum (2), length (2), transport
    // control and type (2) and the destination network (4).
    EXPECT_EQ(TIPAddress::FromBytes(d.data() + 10), TIPAddress{}) << "before any broadcast node 0 stays";

    const TIPXTransport first{0, Node(0x0A000001, 5000), 0x4000};
    const TIPXTransport second{0, Node(0x0A000002, 5001), 0x4000};
    // The second broadcast comes from another node, so the check after the loop can tell "first
    // heard" from "last heard".
    for (const TIPXTransport &src : {first, second}) {
        const TBytes broadcast = Packet({0, kBroadcast, 0x4000}, src, game);
        relay.SendTo(bridgeRelaySide, broadcast);
        ASSERT_TRUE(dosbox.Receive(d));
        EXPECT_EQ(d, broadcast);
    }
    dosbox.SendTo(Loopback(bridge->LocalPort()), Packet({0, {}, 0x4000}, me, game));
    ASSERT_TRUE(relay.Receive(d));
    // Has to stop the test on a mismatch: the iterator below steps over a whole header and would
    // run past the end of a shorter datagram.
    ASSERT_EQ(d.size(), kIPXHeaderSize + game.size());
    EXPECT_EQ(TIPAddress::FromBytes(d.data() + 10), first.addr);
    EXPECT_EQ(TBytes(d.begin() + kIPXHeaderSize, d.end()), game);

    // Any other destination passes unchanged.
    const TBytes unicast = Packet({0, second.addr, 0x4000}, me, game);
    dosbox.SendTo(Loopback(bridge->LocalPort()), unicast);
    ASSERT_TRUE(relay.Receive(d));
    EXPECT_EQ(d, unicast);
}

// Sends each bad datagram from both sides, with a registered bridge, so that a missing peer cannot
// be the reason for the silence.
TEST_F(IPXNetClientTest, MalformedDatagramsAreDroppedBothWays)
{
    auto bridge = MakeBridge();
    Register(*bridge, Node(0x7F000001, 40000));
    const TIPXTransport me{0, Node(0x7F000001, 40000), 0x4000};
    const TIPXTransport other{0, Node(0x0A000001, 5000), 0x4000};

    // One byte short of the 30-byte header.
    TBytes shortOne(29, 0xFF);
    TBytes wrongLength = Packet({0, other.addr, 0x4000}, me, {1, 2});
    // Byte 3 is the low half of the big-endian length: the packet has 32 bytes but now claims
    // 0x40, which is 64.
    wrongLength[3] = 0x40;
    // The payload makes the whole packet one byte larger than kIPXMaxPacketSize. Its length field
    // is right, so only the size can be the reason for dropping it.
    TBytes oversized = Packet({0, other.addr, 0x4000}, me, TBytes(kIPXMaxPacketSize + 1 - kIPXHeaderSize));
    const TBytes *cases[] = {&shortOne, &wrongLength, &oversized};
    TBytes d;
    for (const TBytes *c : cases) {
        dosbox.SendTo(Loopback(bridge->LocalPort()), *c);
        relay.SendTo(bridgeRelaySide, *c);
    }
    // The cases have been sent by now, so one silent wait per side covers them together. On a
    // failure the printed size tells which one got through, for example 29 or 32.
    EXPECT_FALSE(relay.Receive(d, 300)) << d.size() << " bytes forwarded to the relay";
    EXPECT_FALSE(dosbox.Receive(d, 300)) << d.size() << " bytes forwarded to DOSBox";

    // The largest valid packet still passes.
    const TBytes largest = Packet({0, other.addr, 0x4000}, me, TBytes(kIPXMaxPacketSize - kIPXHeaderSize, 7));
    dosbox.SendTo(Loopback(bridge->LocalPort()), largest);
    ASSERT_TRUE(relay.Receive(d));
    EXPECT_EQ(d, largest);
}

// The refused packets and the accepted ones are the same bytes, sent first by the intruder and
// then by the right socket, so only the sender's UDP address can explain the difference.
TEST_F(IPXNetClientTest, OnlyTheRelayAndTheLocalPeerAreHeard)
{
    auto bridge = MakeBridge();
    Register(*bridge, Node(0x7F000001, 40000));
    const TIPXTransport me{0, Node(0x7F000001, 40000), 0x4000};
    const TIPXTransport other{0, Node(0x0A000001, 5000), 0x4000};
    const TBytes toMe = Packet({0, me.addr, 0x4000}, other, {9});
    const TBytes fromMe = Packet({0, other.addr, 0x4000}, me, {8});
    TBytes d;

    TPeer intruder;
    intruder.SendTo(bridgeRelaySide, toMe);
    EXPECT_FALSE(dosbox.Receive(d, 300)) << "a datagram not from the relay reached DOSBox";
    intruder.SendTo(Loopback(bridge->LocalPort()), fromMe);
    EXPECT_FALSE(relay.Receive(d, 300)) << "a second local program reached the relay";

    relay.SendTo(bridgeRelaySide, toMe);
    ASSERT_TRUE(dosbox.Receive(d));
    EXPECT_EQ(d, toMe);
    dosbox.SendTo(Loopback(bridge->LocalPort()), fromMe);
    ASSERT_TRUE(relay.Receive(d));
    EXPECT_EQ(d, fromMe);
}

// Register has already made dosbox the local peer, and a second socket would normally be ignored.
// The announcement opens the place again, and the next sender takes it.
TEST_F(IPXNetClientTest, WrapperAnnouncementMakesTheNextSenderTheLocalPeer)
{
    auto bridge = MakeBridge(kIPXNetRelayIPX, true);
    Register(*bridge, Node(0x7F000001, 40000));
    const TIPXTransport me{0, Node(0x7F000001, 40000), 0x4000};
    TBytes announce = Packet({0, kBroadcast, 2}, me, TBytes(8, 0)); // 38 bytes, zero at 34..37
    TBytes d;
    dosbox.SendTo(Loopback(bridge->LocalPort()), announce);
    ASSERT_TRUE(relay.Receive(d));
    EXPECT_EQ(d, announce);

    TPeer newSocket;
    // The new socket keeps the registered IPX node as its source: only the UDP port on the local
    // side has changed.
    const TBytes fromNew = Packet({0, Node(0x0A000001, 5000), 0x4000}, me, {5});
    newSocket.SendTo(Loopback(bridge->LocalPort()), fromNew);
    ASSERT_TRUE(relay.Receive(d));
    EXPECT_EQ(d, fromNew);
    const TBytes reply = Packet({0, me.addr, 0x4000}, {0, Node(0x0A000001, 5000), 0x4000}, {6});
    relay.SendTo(bridgeRelaySide, reply);
    ASSERT_TRUE(newSocket.Receive(d));
    EXPECT_EQ(d, reply);
    // The old socket no longer gets relay traffic, so the peer was replaced and not added.
    EXPECT_FALSE(dosbox.Receive(d, 200));
}

TEST_F(IPXNetClientTest, SerialLinkCarriesOneBytePerPacket)
{
    auto bridge = MakeBridge(kIPXNetRelaySerial);
    const TIPAddress node = Node(0x7F000001, 41000);
    // SerialClientConnect waits for an acknowledgement that this thread has to send. The future is
    // declared after bridge, so on an early return its destructor waits for the call to finish
    // before the bridge is destroyed.
    auto registered = std::async(std::launch::async, [&] { return bridge->SerialClientConnect(); });
    TBytes d;
    ASSERT_TRUE(relay.Receive(d, 3000, &bridgeRelaySide));
    // The serial socket's registration, rewritten like DOSBox's.
    const TBytes expected = {0xFF, 0xFF, 0x00, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x27, 0x0F, 0xCB, 0x00, 0x71, 0x07, 0xCB,
                             0xC3, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02};
    EXPECT_EQ(d, expected);
    const TBytes ack = Packet({0, node, 2}, {1, Node(0x7F000001, relay.Port()), 2});
    relay.SendTo(bridgeRelaySide, ack);
    // Waits for the registration to end; the granted address and the socket are read only after
    // that.
    ASSERT_TRUE(registered.get());
    EXPECT_EQ(bridge->SerialClientAddr(), node);
    EXPECT_EQ(bridge->SerialClientNetwork(), 0u);
    const int serial = bridge->Socket();
    ASSERT_GE(serial, 0);
    // Without this drain, a late repeat would be taken for the packet carrying the first letter.
    while (relay.Receive(d, 100)) {
    } // repeats of the registration

    // What DOSBox writes to the socket goes out one byte a packet, in order.
    ::send(serial, "hello", 5, 0);
    for (char c : std::string("hello")) {
        ASSERT_TRUE(relay.Receive(d));
        // Length 0x1F is 31, a header plus one byte. The destination is broadcast, both sockets
        // are 0x7777, and the source node 7F 00 00 01 A0 28 is the granted one with port 41000.
        TBytes packet = {0xFF, 0xFF, 0x00, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                         0x77, 0x77, 0x00, 0x00, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x01, 0xA0, 0x28, 0x77, 0x77};
        packet.push_back(static_cast<uint8_t>(c));
        EXPECT_EQ(d, packet);
    }

    // From the relay only serial bytes reach the socket: a repeated
    // acknowledgement or another IPX packet would read there as an empty or
    // foreign read.
    const TIPAddress peer = Node(0x0A000001, 5000);
    relay.SendTo(bridgeRelaySide, ack);
    relay.SendTo(bridgeRelaySide, Packet({0, node, 0x4000}, {0, peer, 0x4000}, {1, 2, 3}));
    for (uint8_t c : TBytes{'o', 'k'})
        relay.SendTo(bridgeRelaySide, Packet({0, kBroadcast, kIPXSerialSocket}, {0, peer, kIPXSerialSocket}, {c}));
    std::string got;
    // Stops at two bytes or at the first time-out, so a lost byte shows up as a shorter string and
    // does not hang the test.
    while (got.size() < 2 && TPeer::Wait(serial, d, 2000)) {
        ASSERT_EQ(d.size(), 1u) << "a datagram other than one serial byte reached the socket";
        got += static_cast<char>(d[0]);
    }
    EXPECT_EQ(got, "ok");
    // A third datagram would mean that the acknowledgement or the foreign packet was only delayed,
    // not filtered.
    EXPECT_FALSE(TPeer::Wait(serial, d, 200));
}

TEST_F(IPXNetClientTest, SerialSocketGetsOneAcknowledgementAndThenOnlyBytes)
{
    // Whatever the relay sends while the serial socket registers would wait
    // there for DOSBox and read as serial data: the socket hears one
    // acknowledgement per registration and nothing else until registered.
    auto bridge = MakeBridge(kIPXNetRelaySerial);
    const TIPAddress node = Node(0x7F000001, 41000);
    const TIPAddress peer = Node(0x0A000001, 5000);
    auto registered = std::async(std::launch::async, [&] { return bridge->SerialClientConnect(); });
    TBytes d;
    ASSERT_TRUE(relay.Receive(d, 3000, &bridgeRelaySide));
    const TBytes ack = Packet({0, node, 2}, {1, Node(0x7F000001, relay.Port()), 2});
    relay.SendTo(bridgeRelaySide, ack);
    // The same acknowledgement twice: only one copy may reach the serial socket.
    relay.SendTo(bridgeRelaySide, ack);
    relay.SendTo(bridgeRelaySide, Packet({0, kBroadcast, 0x4000}, {0, peer, 0x4000}, {1, 2, 3}));
    relay.SendTo(bridgeRelaySide, Packet({0, kBroadcast, kIPXSerialSocket}, {0, peer, kIPXSerialSocket}, {'x'}));
    ASSERT_TRUE(registered.get());
    // Sent after get() has returned, so this byte must arrive, whereas the x above races with the
    // end of the registration. That is why both "y" and "xy" are accepted.
    relay.SendTo(bridgeRelaySide, Packet({0, kBroadcast, kIPXSerialSocket}, {0, peer, kIPXSerialSocket}, {'y'}));
    std::string got;
    // Reads until 300 ms of silence and not up to a fixed count, so that a surplus datagram is
    // found too.
    while (TPeer::Wait(bridge->Socket(), d, 300)) {
        ASSERT_EQ(d.size(), 1u) << "a datagram other than one serial byte waits on the socket";
        got += static_cast<char>(d[0]);
    }
    // The byte that came before the registration may be gone, never cut up.
    EXPECT_TRUE(got == "y" || got == "xy") << got;
}

// Connect does two things that end differently here: the registration succeeds and stays in force,
// while the capture fails and makes the call return false. Disconnect then clears the
// registration.
TEST_F(IPXNetClientTest, NativeClientRegistersButCannotCapture)
{
    TZULIPXNetNativeClient client(kIPXNetRelayIPX, "auto", "127.0.0.1", relay.Port(), kClientHost, kClientPort);
    std::vector<std::string> log;
    // Connect runs on another thread and logs through the callback, while this thread reads the
    // list at the end.
    std::mutex logLock;
    client.OnLog = [&](const std::string &line) {
        std::lock_guard lock(logLock);
        log.push_back(line);
    };
    auto connected = std::async(std::launch::async, [&] { return client.Connect(5000); });
    TBytes d;
    sockaddr_in from{};
    ASSERT_TRUE(relay.Receive(d, 3000, &from));
    ASSERT_EQ(d.size(), kIPXHeaderSize);
    TIPXHeader h;
    ASSERT_TRUE(ReadIPXHeader(d.data(), d.size(), h));
    EXPECT_EQ(h.dest.network, kIPXRegisterNetwork);
    EXPECT_EQ(h.dest.addr, MakeServerClientAddr(kClientHost, kClientPort));
    EXPECT_EQ(h.src.network, static_cast<uint32_t>(ckNativeWin9x));
    // recvfrom delivers both fields in network order, the form a TIPAddress holds, so they go in
    // unconverted.
    EXPECT_EQ(h.src.addr, (TIPAddress{from.sin_addr.s_addr, from.sin_port})) << "its node is its own address";

    relay.SendTo(from, Packet({0, h.src.addr, 2}, {1, Node(0x7F000001, relay.Port()), 2}));
    // Three seconds is less than the 5000 ms given to Connect, so a result in this time shows that
    // it did not merely run out of time.
    ASSERT_EQ(connected.wait_for(std::chrono::seconds(3)), std::future_status::ready);
    EXPECT_FALSE(connected.get()) << "no capture exists, so Connect fails";
    EXPECT_TRUE(client.Registered());
    EXPECT_EQ(client.ClientAddr(), h.src.addr);
    client.Disconnect();
    EXPECT_FALSE(client.Registered());
    std::lock_guard lock(logLock);
    // Stops the test before the fixed indexes below could read past the end of the list.
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log[0], "Connecting to IPX Relay Server: [127.0.0.1:" + std::to_string(relay.Port()) + "]...");
    EXPECT_EQ(log[1], "Connected!");
    EXPECT_EQ(log[2], "Registering client with server...");
    EXPECT_EQ(log[3], "Client registered with server! Address=[127.0.0.1:" + std::to_string(ntohs(from.sin_port)) + "]");
}

// Nobody answers here. The registrations queue up in the relay's socket while Connect blocks this
// thread.
TEST_F(IPXNetClientTest, NativeClientGivesUpAfterItsTimeout)
{
    TZULIPXNetNativeClient client(kIPXNetRelayIPX, "auto", "127.0.0.1", relay.Port(), kClientHost, kClientPort);
    const int64_t start = TickCountMs();
    EXPECT_FALSE(client.Connect(2000));
    EXPECT_LT(TickCountMs() - start, 5000);
    EXPECT_FALSE(client.Registered());
    int registrations = 0;
    TBytes d;
    // A time-out of 0 takes only what is already queued, so this counts the datagrams sent during
    // Connect.
    while (relay.Receive(d, 0))
        ++registrations;
    EXPECT_GE(registrations, 2) << "the registration was not repeated";
}

TEST_F(IPXNetClientTest, WrapperIsPointedAtTheBridgeOnlyWhereItsKeyExists)
{
    zul::test::TTempDir tmp("zul-bridge");
    TRegistryOptions options;
    // A file in the temporary directory stands in for the registry, so the test leaves the user's
    // own settings alone.
    options.Backend = TRegistryBackend::rbFile;
    options.FileName = tmp / "registry.reg";
    // The bridge is given no registry options, so it can only be steered to the file through the
    // process-wide defaults. They are put back at the end for the tests that follow.
    const TRegistryOptions saved = TRegistry::DefaultOptions();
    TRegistry::SetDefaultOptions(options);
    TIPXWrapperSettings settings{TKEZData(R"({"CoalescePackets":true})")};

    // The case without the key has to come first: both rounds use the same file, and a key created
    // there would still exist in the next round.
    for (bool keyExists : {false, true}) {
        TRegistry registry(options);
        if (keyExists) {
            ASSERT_TRUE(registry.CreateKey("SOFTWARE\\IPXWrapper"));
        }
        TZULIPXNetDOSBoxClient bridge(kIPXNetRelayIPX, "auto", "127.0.0.1", relay.Port(), kClientHost, kClientPort,
                                      true, &settings);
        ASSERT_TRUE(bridge.Active());
        std::string addr;
        uint32_t port = 0;
        // The bridge must still run without the key, but it must not create the key itself.
        if (!keyExists) {
            EXPECT_FALSE(registry.KeyExists("SOFTWARE\\IPXWrapper"));
            continue;
        }
        ASSERT_TRUE(registry.OpenKey("SOFTWARE\\IPXWrapper", false));
        ASSERT_TRUE(registry.ReadString("dosbox_server_addr", addr));
        ASSERT_TRUE(registry.ReadInteger("dosbox_server_port", port));
        EXPECT_EQ(addr, "127.0.0.1");
        EXPECT_EQ(port, bridge.LocalPort());
    }
    TRegistry::SetDefaultOptions(saved);
}

// Another user of this machine reaches 127.0.0.1 too, and may be first to
// send: the bridge takes as its game only a socket of its own user.
TEST_F(IPXNetClientTest, AnotherUsersSocketCannotBecomeTheLocalPeer)
{
    // The owner lookup reads the kernel's tables: this process's sockets
    // are its own, a port nobody holds has no owner.
    EXPECT_EQ(TZULIPXNetDOSBoxClient::LocalUdpSocketOwner(dosbox.Addr()), std::optional<uid_t>(::geteuid()));
    {
        sockaddr_in v6Peer{};
        const int fd = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in6 any{};
        any.sin6_family = AF_INET6;
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&any), sizeof any), 0);
        socklen_t len = sizeof any;
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&any), &len);
        // The lookup is given an IPv4 loopback address with the port of a socket bound to the IPv6
        // wildcard, so it can succeed only if IPv6 sockets are searched as well.
        v6Peer = Loopback(ntohs(any.sin6_port));
        EXPECT_EQ(TZULIPXNetDOSBoxClient::LocalUdpSocketOwner(v6Peer), std::optional<uid_t>(::geteuid()));
        ::close(fd);
        // With the socket closed, the same port must yield no owner, not the one found a moment
        // ago.
        EXPECT_EQ(TZULIPXNetDOSBoxClient::LocalUdpSocketOwner(v6Peer), std::nullopt);
    }

    if (::geteuid() != 0) {
        if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
            FAIL() << "CI runs as root, which this test needs to act as another user";
        GTEST_SKIP() << "acting as another user needs root";
    }
    auto bridge = MakeBridge();
    // The other user (nobody) registers first, from a socket of its own.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        // Created after the change of user, so that the kernel records the socket as belonging to
        // the other user.
        TPeer intruder;
        // Several tries spread over about 100 ms keep the socket open while the bridge looks up
        // its owner.
        for (int i = 0; i < 5; ++i) {
            intruder.SendTo(Loopback(bridge->LocalPort()), DOSBoxRegistration());
            ::usleep(20000);
        }
        // Tells the parent that the sends are done. The _exit that follows skips the destructors
        // and exit handlers which the child inherited from the test process.
        const char done = 1;
        (void)!::write(ready[1], &done, 1);
        ::_exit(0);
    }
    char done = 0;
    ASSERT_EQ(::read(ready[0], &done, 1), 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(ready[0]);
    ::close(ready[1]);
    // Proves that the child really changed its user and sent; otherwise the silence checked below
    // would mean nothing.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    TBytes d;
    EXPECT_FALSE(relay.Receive(d, 300)) << "another user's registration reached the relay";

    // DOSBox, of this user, is still taken as the game.
    Register(*bridge, Node(0x7F000001, 40000));
}
