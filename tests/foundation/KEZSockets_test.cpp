/*
 * Checks the socket classes by opening real IPv4 sockets on this machine, with no outside server.
 * Most tests build a connected pair, send bytes from one end and look at what the other end reads,
 * which callbacks ran and which error code came through them. The rest exercise name and port
 * lookup, UDP, failing and cancelled connects, and the socket set that waits on many handles.
 * Waits are ended from a second thread through a wake-up object, so the delays in these tests give
 * the waiting call time to begin.
 */
#include "foundation/KEZSockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <thread>
#include <vector>

using namespace zul;

namespace {

// A listener on 127.0.0.1 with a port from the system.
struct Listener {
    TTcpServer server;
    Listener()
    {
        server.SetLocalHost("127.0.0.1");
        server.SetLocalPort("0");
        server.Open();
    }
    // The constructor asked for port "0", so the number to connect to exists once Open has bound
    // the socket.
    std::string Port() const { return server.LocalPort(); }
};

// A connected pair: a client and the server's side of it.
struct Pair {
    // Members are destroyed in reverse order: the peer goes first, then the client, then the
    // listener.
    Listener l;
    TTcpClient client;
    std::unique_ptr<TCustomIpClient> peer;
    Pair()
    {
        client.SetRemoteHost("127.0.0.1");
        client.SetRemotePort(l.Port());
        // The system completes the connection from the listener's queue, so Open can return before
        // Accept is called and one thread is enough for both ends.
        client.Open();
        peer = l.server.Accept();
    }
    void PeerSend(const std::string& s) { ASSERT_EQ(peer->SendBuf(s.data(), int(s.size())), int(s.size())); }
};

} // namespace

TEST(KEZSockets, LookupHostAddrTable)
{
    // An empty out means that no address was found. An empty in is no failure: it gives the
    // wildcard address 0.0.0.0.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"", "0.0.0.0"},
        {"10.0.0.5", "10.0.0.5"},
        {"10.0.0.999", ""},
        {"localhost", "127.0.0.1"},
        {"no-such-host.invalid", ""},
        // Begins with a digit but is no dotted address: it goes to the
        // resolver like any name (which reads this one as a number).
        {"0x7f000001", "127.0.0.1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TIpSocket::LookupHostAddr(c.in), c.out) << c.in;
    EXPECT_TRUE(TIpSocket::IsIPv4AddressValid("255.255.255.255"));
    EXPECT_FALSE(TIpSocket::IsIPv4AddressValid("1.2.3"));
    EXPECT_EQ(TIpSocket::HostToStr(TIpSocket::HostStrToAddr("192.168.1.20")), "192.168.1.20");
}

TEST(KEZSockets, LookupPortTable)
{
    // 65536 is one past the largest 16-bit port and fails with -1, as an unknown service name
    // does. An empty text gives 0, the port that asks the system for a free one.
    EXPECT_EQ(TIpSocket::LookupPort("6667"), 6667);
    EXPECT_EQ(TIpSocket::LookupPort(""), 0);
    EXPECT_EQ(TIpSocket::LookupPort("65536"), -1);
    EXPECT_EQ(TIpSocket::LookupPort("no-such-service"), -1);
}

TEST(KEZSockets, UnresolvableNameFailsInsteadOfBroadcast)
{
    TTcpClient c;
    std::vector<int> errors;
    c.OnError = [&](TBaseSocket*, int code) { errors.push_back(code); };
    c.SetRemoteHost("no-such-host.invalid");
    c.SetRemotePort("6667");
    c.Open();
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(c.Active()) << "a failed connect closes its socket";
    ASSERT_FALSE(errors.empty());
    // A failed lookup reports a negative code, which keeps it apart from the positive errno values
    // that a failed connect reports.
    EXPECT_LT(errors.back(), 0) << SocketErrorText(errors.back());
}

TEST(KEZSockets, ConnectAcceptExchangeAndClose)
{
    Pair p;
    ASSERT_TRUE(p.client.Connected());
    ASSERT_TRUE(p.peer);
    EXPECT_EQ(p.peer->RemoteHost(), "127.0.0.1");
    // The same port seen from both ends: connecting gave the client its local port, and the
    // server's side must name that one.
    EXPECT_EQ(p.peer->RemotePort(), p.client.LocalPort());
    EXPECT_NE(p.client.LocalPort(), "0");
    int reuse = 0;
    socklen_t len = sizeof reuse;
    ASSERT_EQ(getsockopt(p.l.server.Handle(), SOL_SOCKET, SO_REUSEADDR, &reuse, &len), 0);
    EXPECT_TRUE(reuse) << "listeners reuse their address";
    // Each handle is checked on its own, because on Linux an accepted socket does not inherit this
    // flag from its listener.
    EXPECT_TRUE(fcntl(p.l.server.Handle(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(p.client.Handle(), F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(p.peer->Handle(), F_GETFD) & FD_CLOEXEC);

    EXPECT_EQ(p.client.Sendln("hello"), 7);
    // Zero-filled, so the 7 bytes read (5 letters, CR and LF) are followed by a terminator for the
    // string comparison.
    char buf[16] = {};
    EXPECT_EQ(p.peer->ReceiveBuf(buf, sizeof buf), 7);
    EXPECT_STREQ(buf, "hello\r\n");

    std::vector<std::string> order;
    p.client.OnDisconnect = [&](TCustomIpClient*) { order.push_back("disconnect"); };
    p.client.OnDestroyHandle = [&](TBaseSocket*) { order.push_back("destroy"); };
    p.client.Disconnect();
    EXPECT_EQ(order, (std::vector<std::string>{"disconnect", "destroy"}));
    // 0 is the orderly end of the stream, as opposed to a negative error.
    EXPECT_EQ(p.peer->ReceiveBuf(buf, sizeof buf), 0);
}

TEST(KEZSockets, RefusedConnectClosesSocketAndReportsError)
{
    std::string port;
    {
        // The scope closes the listener but keeps its port number, so the connect below meets a
        // port where nobody listens.
        Listener l;
        port = l.Port();
    }
    TTcpClient c;
    int err = 0;
    c.OnError = [&](TBaseSocket*, int code) { err = code; };
    c.SetRemoteHost("127.0.0.1");
    c.SetRemotePort(port);
    c.Open();
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(err, ECONNREFUSED);
    c.Open();
    EXPECT_FALSE(c.Active()) << "a retry starts from a fresh socket";
}

// A listener whose queue is full drops further connection requests, so a
// connect to it hangs until its time-out or a wake-up.
TEST(KEZSockets, ConnectTimesOutAndAWakeupCancelsIt)
{
    int lfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(bind(lfd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(lfd, 0), 0);
    // bind was given port 0; this reads back the real one, which the fillers and the client need.
    ASSERT_EQ(getsockname(lfd, reinterpret_cast<sockaddr*>(&a), &len), 0);
    std::vector<int> fillers;
    // With a backlog of 0 a very short queue is full after the first of these, and nothing ever
    // accepts from it. They are non-blocking because a connect that gets no answer would otherwise
    // hang the test here.
    for (int i = 0; i < 4; ++i) {
        int f = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        connect(f, reinterpret_cast<sockaddr*>(&a), sizeof a);
        fillers.push_back(f);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

    TTcpClient c;
    int err = 0;
    c.OnError = [&](TBaseSocket*, int code) { err = code; };
    c.SetRemoteHost("127.0.0.1");
    c.SetRemotePort(std::to_string(ntohs(a.sin_port)));
    c.SetConnectTimeout(200);
    c.Open();
    EXPECT_FALSE(c.Connected());
    EXPECT_FALSE(c.Active());
    EXPECT_EQ(err, ETIMEDOUT) << SocketErrorText(err);

    TSocketWakeup wake;
    c.SetWakeup(&wake);
    // Ten minutes: if Open returns soon, the wake-up ended it and not the time-out. The code must
    // then change from ETIMEDOUT to ECANCELED.
    c.SetConnectTimeout(600000);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        wake.Signal();
    });
    c.Open();
    t.join();
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(err, ECANCELED) << SocketErrorText(err);

    for (int f : fillers)
        close(f);
    close(lfd);
}

TEST(KEZSockets, SendToClosedPeerReportsErrorWithoutSignal)
{
    Pair p;
    p.peer.reset();
    int err = 0;
    p.client.OnError = [&](TBaseSocket*, int code) { err = code; };
    std::string block(4096, 'x');
    int rc = 0;
    // The first send after the peer closed can still succeed, since the system takes the bytes
    // before the other end answers with a reset. The loop repeats until that answer makes a send
    // fail; its timing decides which of the two codes appears.
    for (int i = 0; i < 50 && rc >= 0; ++i) {
        rc = p.client.SendBuf(block.data(), int(block.size()));
        if (rc >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(err == EPIPE || err == ECONNRESET) << SocketErrorText(err);
}

TEST(KEZSockets, SelectFlagsTimeoutInactiveAndWakeup)
{
    TTcpClient inactive;
    // Both start as true, so a flag left alone can be told from one that was cleared. The wait of
    // -1 has no limit, yet an inactive socket must return at once.
    bool r = true, e = true;
    EXPECT_FALSE(inactive.Select(&r, nullptr, &e, -1));
    EXPECT_TRUE(r && e) << "flags of an inactive socket are left as they were";

    Pair p;
    EXPECT_FALSE(p.client.Select(&r, nullptr, &e, 20));
    EXPECT_FALSE(r);
    EXPECT_FALSE(e);
    EXPECT_EQ(p.client.LastSelectResult(), 0);

    p.PeerSend("x");
    EXPECT_TRUE(p.client.Select(&r, nullptr, &e, -1));
    EXPECT_TRUE(r);
    EXPECT_FALSE(e);

    char c;
    // Takes the byte away again; left unread, it would make the next Select return true instead of
    // waiting for the wake-up.
    p.client.ReceiveBuf(&c, 1);
    TSocketWakeup wake;
    p.client.SetWakeup(&wake);
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        wake.Signal();
    });
    EXPECT_FALSE(p.client.Select(&r, nullptr, nullptr, -1));
    // -2 marks a wake-up, where a plain time-out gave 0 above.
    EXPECT_EQ(p.client.LastSelectResult(), -2);
    t.join();
}

TEST(KEZSockets, ReceivelnFindsMarkerAlsoAcrossReads)
{
    Pair p;
    p.PeerSend("PING :a\r\nX");
    // The marker is removed from the result, and what follows it must stay available to the next
    // read, here the X.
    EXPECT_EQ(p.client.Receiveln("\r\n"), "PING :a");
    char c = 0;
    ASSERT_EQ(p.client.ReceiveBuf(&c, 1), 1);
    EXPECT_EQ(c, 'X');

    // The marker arrives in two pieces: the line must not run on into the
    // next one.
    p.PeerSend("first\r");
    std::thread t([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        p.PeerSend("\nsecond\r\n");
    });
    EXPECT_EQ(p.client.Receiveln("\r\n"), "first");
    t.join();
    EXPECT_EQ(p.client.Receiveln("\r\n"), "second");
}

TEST(KEZSockets, UnconnectedClientBindsAndUdpCarriesSenderAddress)
{
    TUdpSocket a, b;
    for (TUdpSocket* s : {&a, &b}) {
        s->SetLocalHost("127.0.0.1");
        s->SetLocalPort("0");
        s->Open();
        ASSERT_TRUE(s->Active());
        EXPECT_FALSE(s->Connected());
        EXPECT_NE(s->LocalPort(), "0");
    }
    TSockAddrIn to{};
    ASSERT_TRUE(TIpSocket::MakeAddr("127.0.0.1", uint16_t(std::stoi(b.LocalPort())), to));
    EXPECT_EQ(a.SendTo("dgram", 5, to), 5);
    char buf[16] = {};
    TSockAddrIn from{};
    EXPECT_EQ(b.ReceiveFrom(buf, sizeof buf, from), 5);
    EXPECT_EQ(TIpSocket::AddrToStr(from), "127.0.0.1");
    // The receiver learns the sender's real port, the one the system chose for a, so it could
    // answer to that address.
    EXPECT_EQ(std::to_string(TIpSocket::AddrPort(from)), a.LocalPort());
}

TEST(KEZSockets, LocalHostAddrIsANetworkAddress)
{
    Pair p;
    std::string addr = p.client.LocalHostAddr();
    EXPECT_TRUE(TIpSocket::IsIPv4AddressValid(addr)) << addr;
    EXPECT_NE(addr, "127.0.1.1");
}

TEST(KEZSockets, SocketSetGroupsAndLimit)
{
    // A group holds 1024 sockets, so 1025 need a second one.
    EXPECT_EQ(TSocketSet(1024).NumSets(), 1u);
    TSocketSet two(1025);
    ASSERT_EQ(two.NumSets(), 2u);
    for (int h = 100; h < 104; ++h) {
        // Sockets are dealt to the groups in turn: 100 and 102 go to group 0, 101 and 103 to group
        // 1. The index read before AddSocket names the group that gets the next socket.
        EXPECT_EQ(two.CurrentSetIndex(), size_t(h % 2));
        EXPECT_TRUE(two.AddSocket(h));
    }
    EXPECT_EQ(two.Count(0), 2u);
    EXPECT_EQ(two.Count(1), 2u);
    // Removing a handle the group does not hold changes nothing.
    two.RemoveSocket(999, 0);
    EXPECT_EQ(two.Count(0), 2u);
    two.RemoveSocket(100, 0);
    EXPECT_EQ(two.Count(0), 1u);

    TSocketSet one(10);
    // The set was made for 10 but still takes a full group of 1024. The handles are mere numbers,
    // as adding one does not need an open socket.
    for (int h = 0; h < 1024; ++h)
        ASSERT_TRUE(one.AddSocket(10000 + h));
    EXPECT_FALSE(one.AddSocket(20000)) << "a socket beyond 1024 is refused";
    EXPECT_EQ(one.Count(0), 1024u);
}

TEST(KEZSockets, SocketSetReportsReadableSocketsAndWakes)
{
    Pair p1, p2;
    TSocketSet set(8);
    ASSERT_TRUE(set.AddSocket(p1.client.Handle()));
    ASSERT_TRUE(set.AddSocket(p2.client.Handle()));
    int ready = -1;
    EXPECT_FALSE(set.Select(10, ready, 0));
    EXPECT_EQ(ready, 0);

    p2.PeerSend("x");
    EXPECT_TRUE(set.Select(1000, ready, 0));
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(set.SocketReady(p2.client.Handle(), 0));
    EXPECT_FALSE(set.SocketReady(p1.client.Handle(), 0));

    TSocketWakeup wake;
    // Signalled before the wait begins, the wake-up must not be lost. The byte sent to p2 is still
    // unread, so the wake-up also wins over a socket that is ready.
    wake.Signal();
    EXPECT_FALSE(set.Select(-1, ready, 0, &wake));
}

// Descriptor numbers past 1024 are where a select() set would overrun.
TEST(KEZSockets, SocketSetPollsDescriptorsAbove1024)
{
    rlimit lim{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
    const rlimit saved = lim;
    // A descriptor of 2000 or more needs a limit above that number. The soft limit can be raised
    // without privileges, but no higher than the hard one.
    if (lim.rlim_cur < 2100) {
        if (lim.rlim_max < 2100)
            GTEST_SKIP() << "the descriptor limit is too low";
        lim.rlim_cur = 2100;
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
    }
    Pair p;
    // Gives the lowest free descriptor from 2000 up. It refers to the same connection as the
    // client's handle, so what the peer sends makes it readable too.
    const int high = fcntl(p.client.Handle(), F_DUPFD_CLOEXEC, 2000);
    ASSERT_GE(high, 2000);
    TSocketSet set(8);
    ASSERT_TRUE(set.AddSocket(high));
    int ready = -1;
    EXPECT_FALSE(set.Select(10, ready, 0));
    p.PeerSend("x");
    EXPECT_TRUE(set.Select(1000, ready, 0));
    EXPECT_TRUE(set.SocketReady(high, 0));
    // The duplicate belongs to the test; closing the client leaves it open.
    close(high);
    setrlimit(RLIMIT_NOFILE, &saved);
}
