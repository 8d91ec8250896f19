/*
 * Drives a TCP client against a scripted server on the loopback address and compares the events it
 * raises, in order, with an expected list. Record turns the callbacks into lines of a shared log,
 * and AsyncClient bundles that log with a client and its address. In asynchronous mode Connect
 * only starts the work, so a test waits for a log entry or for the thread's end before it checks
 * the outcome. In synchronous mode the events are complete once the call returns.
 */
#include "foundation/KEZTcpCli.h"

#include "tests/support/eventlog.h"
#include "tests/support/scriptedserver.h"

#include <gtest/gtest.h>

using namespace zul;
using zul::test::TEventLog;
using zul::test::TScriptedServer;
using zul::test::WaitUntil;

namespace {

using Events = std::vector<std::string>;

// Records every event of an asynchronous client; reads hand their bytes to
// the log as "read:<bytes>", and a closed peer asks to disconnect.
void Record(TKEZTcpCli& c, TEventLog& log)
{
    // The handlers refer to the caller's log and do not copy it, so the log must outlive the
    // client.
    c.OnConnecting = [&](TKEZTcpCli*, TTcpClient*) { log.Add("connecting"); };
    c.OnConnect = [&](TKEZTcpCli*, TTcpClient*) { log.Add("connect"); };
    c.OnReady = [&](TKEZTcpCli*, TTcpClient*) { log.Add("ready"); };
    c.OnConnectFailed = [&](TKEZTcpCli*, TTcpClient*) { log.Add("failed"); };
    c.OnError = [&](TKEZTcpCli*, TTcpClient*, TKEZClientError& e) { log.Add("error:" + std::to_string(e)); };
    c.OnBeforeRead = [&](TKEZTcpCli*, TTcpClient*) { log.Add("beforeread"); };
    c.OnAfterRead = [&](TKEZTcpCli*, TTcpClient*) { log.Add("afterread"); };
    c.OnRead = [&](TKEZTcpCli*, TTcpClient* s, TKEZSocketBuffer* b, bool& disconnect) {
        int n = b->ReadFromSocket(s);
        if (n <= 0)
            disconnect = true;
        // The entry is added even when nothing was read, so a closed peer leaves a read entry too.
        log.Add("read:" + std::string(reinterpret_cast<const char*>(b->Buffer()), b->Size()));
    };
    c.OnDisconnecting = [&](TKEZTcpCli*, TTcpClient*) { log.Add("disconnecting"); };
    c.OnDisconnect = [&](TKEZTcpCli*, TTcpClient*) { log.Add("disconnect"); };
    c.OnReconnected = [&](TKEZTcpCli*, TTcpClient*, int n) { log.Add("reconnected:" + std::to_string(n)); };
}

// The log is declared before the client and is therefore destroyed after it; events raised while
// the client goes away still find a live log.
struct AsyncClient {
    TEventLog log;
    TKEZTcpCli cli{-1, true};
    explicit AsyncClient(uint16_t port)
    {
        cli.SetHost("127.0.0.1");
        cli.SetPort(port);
        Record(cli, log);
    }
};

// The server is gone when the function returns, so its port number is one where a connection is
// refused.
uint16_t ClosedPort()
{
    TScriptedServer s;
    return s.Port();
}

} // namespace

TEST(KEZTcpCli, AsyncEventOrderFromConnectToDisconnect)
{
    TScriptedServer server;
    AsyncClient c(server.Port());
    ASSERT_TRUE(c.cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    // The connection is made in the background; without this wait Connected could still be false
    // in the next check.
    ASSERT_TRUE(c.log.WaitForEvent("ready"));
    EXPECT_TRUE(c.cli.Connected());
    EXPECT_FALSE(c.cli.Connect()) << "Connect on a connected client";
    server.Send("hi");
    // Waiting for the closing event of the read, not for "read:hi", keeps the disconnect events
    // from getting ahead of "afterread" in the list.
    ASSERT_TRUE(c.log.WaitForEvent("afterread"));
    c.cli.Disconnect();
    // No wait is needed here: both disconnect events have been logged by the time Disconnect
    // returns.
    EXPECT_EQ(c.log.Events(), (Events{"connecting", "connect", "ready", "beforeread", "read:hi", "afterread",
                                      "disconnecting", "disconnect"}));
    EXPECT_FALSE(c.cli.Connected());
    EXPECT_TRUE(server.WaitClosed());
}

TEST(KEZTcpCli, RefusedConnectWithoutAutomaticFlagsEndsTheThread)
{
    AsyncClient c(ClosedPort());
    // Connect gives true although the port refuses, because it only tells that the attempt has
    // begun; the failure arrives as events.
    ASSERT_TRUE(c.cli.Connect());
    // Once the thread has ended no event can follow, so the list can be compared as a whole.
    ASSERT_TRUE(WaitUntil([&] { return !c.cli.ThreadRunning(); }));
    EXPECT_EQ(c.log.Events(), (Events{"connecting", "error:1", "failed"}));
    EXPECT_FALSE(c.cli.Connected());
}

TEST(KEZTcpCli, ReconnectCountsAttempts)
{
    TScriptedServer server;
    AsyncClient c(server.Port());
    c.cli.SetAutoReconnect(true);
    c.cli.SetReconnectInterval(20);
    // Counts the calls over both outages. The first outage uses call 1; the second uses calls 2
    // and 3 for the failing attempts and call 4 for the one that finds the server listening again.
    std::atomic<int> beforeReconnect{0};
    c.cli.OnBeforeReconnect = [&](TKEZTcpCli* sender, bool&) {
        EXPECT_EQ(sender, &c.cli);
        // The server comes back before the third attempt.
        if (++beforeReconnect == 4)
            server.Listen();
    };
    ASSERT_TRUE(c.cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(c.log.WaitForEvent("ready"));

    // The listener stays open, so the first attempt gets through and the event carries 1.
    server.CloseClient();  // lost; the next attempt succeeds
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(c.log.WaitForEvent("reconnected:1"));

    server.StopListening();  // lost; two attempts fail, the third succeeds
    ASSERT_TRUE(c.log.WaitForEvent("reconnected:3"));
    // Attempts to reconnect report an error as well as a failure, unlike the retries of a first
    // connect tested further down.
    EXPECT_EQ(c.log.CountOf("error:1"), 2u);
    EXPECT_EQ(c.log.CountOf("failed"), 2u);
    c.cli.Disconnect();
}

TEST(KEZTcpCli, DisconnectStopsTheThreadAtOnceAlsoDuringAnOutage)
{
    TScriptedServer server;
    AsyncClient c(server.Port());
    // Both intervals are far longer than a test run, so a Disconnect that waited for either would
    // visibly stall the test.
    c.cli.SetReadTimeout(600000);
    c.cli.SetAutoReconnect(true);
    c.cli.SetReconnectInterval(600000);
    ASSERT_TRUE(c.cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(c.log.WaitForEvent("ready"));

    // Waiting for data: Disconnect does not wait for the read time-out.
    c.cli.Disconnect();
    EXPECT_FALSE(c.cli.ThreadRunning());
    EXPECT_EQ(c.log.CountOf("disconnect"), 1u);

    // Waiting to reconnect: Disconnect ends the wait, and no attempt
    // follows later.
    c.cli.SetAutoReconnect(true);
    // Without clearing, the "ready" of the first connection would satisfy the wait below before
    // the second one exists.
    c.log.Clear();
    ASSERT_TRUE(c.cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(c.log.WaitForEvent("ready"));
    server.StopListening();
    // This event comes from the lost connection, not from a call to Disconnect, and shows that the
    // outage has been noticed.
    ASSERT_TRUE(c.log.WaitForEvent("disconnect"));
    c.cli.Disconnect();
    EXPECT_FALSE(c.cli.ThreadRunning());
    // The server listens again so that a late attempt would succeed and be seen; the wait must
    // then run out.
    server.Listen();
    EXPECT_FALSE(server.WaitForClient(300));
    EXPECT_EQ(c.log.CountOf("connecting"), 1u);
}

TEST(KEZTcpCli, BeforeReconnectCanStopAndSwitchingReconnectOffEndsRetries)
{
    TScriptedServer server;
    {
        AsyncClient c(server.Port());
        c.cli.SetAutoReconnect(true);
        c.cli.OnBeforeReconnect = [&](TKEZTcpCli*, bool& stop) { stop = true; };
        ASSERT_TRUE(c.cli.Connect());
        ASSERT_TRUE(server.WaitForClient());
        ASSERT_TRUE(c.log.WaitForEvent("ready"));
        server.CloseClient();
        ASSERT_TRUE(WaitUntil([&] { return !c.cli.ThreadRunning(); }));
        // Setting stop ends the thread before another attempt, so the one "connecting" is that of
        // the first connect.
        EXPECT_EQ(c.log.CountOf("connecting"), 1u);
    }
    {
        // The owner switches reconnection off during an outage: the next
        // failed attempt ends the thread instead of retrying forever.
        AsyncClient c(server.Port());
        c.cli.SetAutoReconnect(true);
        c.cli.SetReconnectInterval(10);
        c.cli.OnBeforeReconnect = [&](TKEZTcpCli* sender, bool&) {
            EXPECT_EQ(sender, &c.cli);
            sender->SetAutoReconnect(false);
        };
        ASSERT_TRUE(c.cli.Connect());
        ASSERT_TRUE(server.WaitForClient());
        ASSERT_TRUE(c.log.WaitForEvent("ready"));
        server.StopListening();
        ASSERT_TRUE(WaitUntil([&] { return !c.cli.ThreadRunning(); }));
        // The flag is cleared just before the attempt, yet that attempt is still made and fails
        // once. Only the stop argument prevents it.
        EXPECT_EQ(c.log.CountOf("failed"), 1u);
    }
}

TEST(KEZTcpCli, ConnectRetryWithoutReconnectKeepsTryingQuietly)
{
    AsyncClient c(ClosedPort());
    c.cli.SetAutoConnectRetry(true);
    const int64_t start = TickCountMs();
    ASSERT_TRUE(c.cli.Connect());
    ASSERT_TRUE(c.log.WaitForEvent("failed", 3));
    // Three failures have two pauses between them, hence twice the minimum; the 10 allows for
    // coarse clock ticks. No interval is set, so the minimum itself is what holds the retries
    // back.
    EXPECT_GE(TickCountMs() - start, 2 * TKEZTcpCli::kMinRetryPause - 10) << "retries keep a pause";
    c.cli.Disconnect();
    EXPECT_FALSE(c.cli.ThreadRunning());
    EXPECT_EQ(c.log.CountOf("error:1"), 0u) << "no error event while retrying";
}

TEST(KEZTcpCli, ReadTimeoutsAndIdle)
{
    TScriptedServer server;
    AsyncClient c(server.Port());
    c.cli.SetReadTimeout(20);
    c.cli.SetIdleInterval(60);
    c.cli.OnReadTimeout = [&](TKEZTcpCli*, TTcpClient*, bool&) { c.log.Add("timeout"); };
    c.cli.OnIdle = [&](TKEZTcpCli*, TTcpClient*, bool&) { c.log.Add("idle"); };
    ASSERT_TRUE(c.cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    // The second "idle" guarantees that two full rounds are in the log before the client is
    // stopped.
    ASSERT_TRUE(c.log.WaitForEvent("idle", 2));
    c.cli.Disconnect();
    Events ev = c.log.Events();
    // The first three entries are "connecting", "connect" and "ready". An idle interval of 60 with
    // a time-out of 20 gives three time-outs for each idle event, so two rounds fill entries 3 to
    // 10.
    Events quiet(ev.begin() + 3, ev.begin() + 11);
    EXPECT_EQ(quiet, (Events{"timeout", "timeout", "timeout", "idle", "timeout", "timeout", "timeout", "idle"}));

    // A time-out handler that asks to disconnect ends the connection.
    c.log.Clear();
    // The handler is exchanged while the client is disconnected, so no running thread can be
    // calling the old one.
    c.cli.OnReadTimeout = [&](TKEZTcpCli*, TTcpClient*, bool& disconnect) { disconnect = true; };
    ASSERT_TRUE(c.cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(c.log.WaitForEvent("disconnect"));
    EXPECT_TRUE(server.WaitClosed());
}

TEST(KEZTcpCli, SynchronousConnectAndWaitForResponse)
{
    TEventLog asyncLog;
    TKEZTcpCli async(-1, true);
    Record(async, asyncLog);
    // On an asynchronous client that is not connected the call gives false and raises no event.
    EXPECT_FALSE(async.WaitForResponse(10, nullptr, true));
    EXPECT_TRUE(asyncLog.Events().empty());

    TScriptedServer server;
    TEventLog log;
    TKEZTcpCli c(2, false, tpNormal, 256);
    Record(c, log);
    // Reading is left to the handler passed to WaitForResponse, so the one set by Record is taken
    // out.
    c.OnRead = nullptr;
    c.Disconnect();  // not connected: nothing
    c.SetHost("localhost");
    c.SetPort(server.Port());
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(server.WaitForClient());
    EXPECT_EQ(log.Events(), (Events{"connecting", "connect", "ready"}));

    log.Clear();
    EXPECT_FALSE(c.WaitForResponse(20, nullptr, true));
    // A wait that runs out is still framed by both read events, with no read between them.
    EXPECT_EQ(log.Events(), (Events{"beforeread", "afterread"}));

    // A framed request and its framed answer.
    c.Buffer()->WriteUInt16(7);
    c.Buffer()->WriteUInt16(0);
    c.Buffer()->WriteAnsiString("ping");
    // Two 16-bit values and "ping" with its closing zero make 2 + 2 + 5 = 9 bytes; the check value
    // adds four, giving 13.
    EXPECT_EQ(c.Buffer()->Send(true, true), 13);
    // The length is passed explicitly because the answer contains zero bytes: four in front, "ok",
    // and three zeros make 9.
    server.Send(std::string("\x08\x00\x09\x00" "ok\x00\x00\x00", 9));
    std::string got;
    EXPECT_TRUE(c.WaitForResponse(2000, [&](TKEZTcpCli*, TTcpClient* s, TKEZSocketBuffer* b, bool&) {
        b->ReadFromSocket(s, 9, false);
        // Skips the two 16-bit values; the string read then ends at the first zero after "ok".
        b->SetPosition(4);
        got = b->ReadAnsiString();
    }));
    EXPECT_EQ(got, "ok");
    c.Disconnect();
    EXPECT_FALSE(c.Connected());
    EXPECT_TRUE(server.WaitClosed());
}

TEST(KEZTcpCli, SynchronousRefusedConnectAsksBeforeReconnect)
{
    TEventLog log;
    TKEZTcpCli c(-1, false);
    Record(c, log);
    c.OnBeforeReconnect = [&](TKEZTcpCli* sender, bool& stop) {
        EXPECT_EQ(sender, &c);
        log.Add("beforereconnect");
        // The count comes from the log, so clearing the log restarts it. The second Connect may
        // thus go on after its first failure and is stopped after its second.
        stop = log.CountOf("beforereconnect") == 2;
    };
    c.SetHost("127.0.0.1");
    c.SetPort(ClosedPort());
    EXPECT_FALSE(c.Connect());
    EXPECT_EQ(log.Events(), (Events{"connecting", "error:1", "failed", "beforereconnect"}));

    log.Clear();
    c.SetAutoConnectRetry(true);
    EXPECT_FALSE(c.Connect());
    // Two attempts were made, but "connecting" is raised once and no error is reported while
    // retrying.
    EXPECT_EQ(log.Events(), (Events{"connecting", "failed", "beforereconnect", "failed", "beforereconnect"}));
}
