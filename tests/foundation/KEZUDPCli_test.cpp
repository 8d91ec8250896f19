/*
 * Exercises a UDP client against a local server that echoes every datagram, so that what the
 * client sends is also the answer it reads. The synchronous test sends and waits in turn, while
 * the asynchronous one follows the client through the event log. Reads with a check value log the
 * text and whether the check passed.
 */
#include "foundation/KEZUDPCli.h"

#include "tests/support/eventlog.h"

#include <gtest/gtest.h>

using namespace zul;
using zul::test::TEventLog;

namespace {

using Events = std::vector<std::string>;

// A datagram socket on 127.0.0.1 that sends every datagram back, from a
// thread of its own.
struct EchoServer {
    TUdpSocket sock;
    TSocketWakeup stop;
    std::thread thread;
    EchoServer()
    {
        sock.SetLocalHost("127.0.0.1");
        // Port 0 lets the system choose a free port; Port() reads the chosen number back after
        // Open.
        sock.SetLocalPort("0");
        sock.Open();
        // The wake-up is attached before the thread starts, since the thread waits without a time
        // limit and needs it to end.
        sock.SetWakeup(&stop);
        thread = std::thread([this] {
            char buf[600];
            bool r = false;
            while (sock.Select(&r, nullptr, nullptr, -1)) {
                TSockAddrIn from{};
                int n = sock.ReceiveFrom(buf, sizeof buf, from);
                // A failed or empty receive is skipped and the loop goes on waiting.
                if (n > 0)
                    sock.SendTo(buf, n, from);
            }
        });
    }
    ~EchoServer()
    {
        // The signal must come before the join, or the join would wait for a thread that never
        // leaves its wait.
        stop.Signal();
        thread.join();
    }
    uint16_t Port() const { return uint16_t(std::stoi(sock.LocalPort())); }
};

void Record(TKEZUDPCli& c, TEventLog& log)
{
    c.OnConnecting = [&](TKEZUDPCli*, TUdpSocket*) { log.Add("connecting"); };
    c.OnConnect = [&](TKEZUDPCli*, TUdpSocket*) { log.Add("connect"); };
    c.OnReady = [&](TKEZUDPCli*, TUdpSocket*) { log.Add("ready"); };
    c.OnDisconnecting = [&](TKEZUDPCli*, TUdpSocket*) { log.Add("disconnecting"); };
    c.OnDisconnect = [&](TKEZUDPCli*, TUdpSocket*) { log.Add("disconnect"); };
    c.OnReconnected = [&](TKEZUDPCli*, TUdpSocket*, int n) { log.Add("reconnected:" + std::to_string(n)); };
    c.OnRead = [&](TKEZUDPCli*, TUdpSocket* s, TKEZSocketBuffer* b, bool&) {
        TSockAddrIn from{};
        b->ReadFromSocket(s, from, -1, true);
        // The last four bytes are the check value and are cut off; a shorter datagram is logged
        // with empty text.
        log.Add("read:" + std::string(reinterpret_cast<const char*>(b->Buffer()), b->Size() >= 4 ? b->Size() - 4 : 0) +
                (b->CRCPassed() ? ":crc" : ":bad"));
    };
}

} // namespace

TEST(KEZUDPCli, SynchronousRequestAndAnswer)
{
    EchoServer echo;
    TEventLog log;
    TKEZUDPCli c(-1, false);
    Record(c, log);
    c.OnRead = nullptr;
    c.SetHost("127.0.0.1");
    c.SetPort(echo.Port());
    ASSERT_TRUE(c.Connect(512));
    EXPECT_EQ(log.Events(), (Events{"connecting", "connect", "ready"}));
    ASSERT_NE(c.Buffer(), nullptr);
    EXPECT_EQ(c.Buffer()->MaxSize(), 512);

    c.Buffer()->WriteAnsiString("ping");
    // "ping" and its closing zero are 5 bytes; no check value is added here.
    EXPECT_EQ(c.Buffer()->Send(true, false), 5);
    std::string got;
    EXPECT_TRUE(c.WaitForResponse(2000, [&](TKEZUDPCli*, TUdpSocket* s, TKEZSocketBuffer* b, bool&) {
        b->ReadFromSocket(s);
        got = b->ReadAnsiString();
    }));
    EXPECT_EQ(got, "ping");
    EXPECT_FALSE(c.WaitForResponse(20));
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
}

TEST(KEZUDPCli, AsyncReadsFramedDatagramsAndCountsReconnects)
{
    EchoServer echo;
    TEventLog log;
    TKEZUDPCli c(-1, true);
    Record(c, log);
    c.SetHost("127.0.0.1");
    c.SetPort(echo.Port());
    c.SetReadTimeout(30);
    c.SetAutoReconnect(true);
    std::atomic<int> timeouts{0};
    // The first silence ends the connection; the client comes back.
    c.OnReadTimeout = [&](TKEZUDPCli*, TUdpSocket*, bool& disconnect) { disconnect = ++timeouts == 1; };
    ASSERT_TRUE(c.Connect(64));
    // Only the first time-out asks to disconnect, so a single loss is enough to bring the event
    // with the number 2.
    ASSERT_TRUE(log.WaitForEvent("reconnected:2"));
    // The second "ready" shows that the new connection is up before anything is sent on it.
    ASSERT_TRUE(log.WaitForEvent("ready", 2));

    c.Buffer()->WriteAnsiString("x");
    // "x" and its zero are 2 bytes, and the check value makes them 6.
    EXPECT_EQ(c.Buffer()->Send(true, true), 6);
    // The closing zero of the string is part of the logged text, so the expected entry needs its
    // length of 11 spelled out.
    ASSERT_TRUE(log.WaitForEvent(std::string("read:x\0:crc", 11))) << ::testing::PrintToString(log.Events());
    c.Disconnect();
    EXPECT_FALSE(c.ThreadRunning());
    EXPECT_EQ(log.Events().back(), "disconnect");
}
