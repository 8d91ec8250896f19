// Server ping and administration: the packets byte by byte, the reply
// reader and its texts, the ping's resend and time rules against a fake
// datagram server, and the thread that pings a list.
#include "service/clienttypes_serverping.h"

#include "tests/support/fake_serverports.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

using namespace zul;
using clienttypes::TZULServer;

namespace {

using namespace zul::test;

// Copies the bytes written so far, so that they can be compared after the buffer has moved on.
Bytes BufferBytes(const TKEZBuffer &buf)
{
    return Bytes(buf.Buffer(), buf.Buffer() + buf.Size());
}

std::shared_ptr<TZULServer> MakeServer(const std::string &json)
{
    TKEZData data(json);
    return std::make_shared<TZULServer>(data);
}

// The target sits on the loopback address, so a ping reaches the fake server without name lookup.
// CanPing is set because the list thread skips servers without it.
std::shared_ptr<TZULServer> PingTarget(const std::string &id, uint16_t port, bool online = true)
{
    // A raw string ends at the first )" it meets, which leaves the opening quote of the ID value
    // as the last character of the first piece.
    return MakeServer(R"({"ID":")" + id + R"(","Host":"127.0.0.1","PingPort":)" + std::to_string(port) +
                      R"(,"CanPing":true,"Online":)" + (online ? "true" : "false") + "}");
}

// A server with every field of the settings block set.
const char *kBoxServer =
    R"({"ID":"box-1","Name":"Café","Host":"box.example","Password":"sp","Port":5000,"RelayPort":5001,)"
    R"("RelayType":2,"MaxConnections":16,"PlayerRooms":false,"FriendRooms":true,"FriendPrivateAccess":false,)"
    R"("HidePings":true,"WelcomeMessage":"Hi","AllowsAudioChat":true,"AudioChatEnabled":false,)"
    R"("AudioChatCodecID":3,"AudioChatCodecQualityID":7,"AdminPassword":"apw"})";

// Sends a start request to the fake admin port and waits for its reply.
bool SendStartAndWait(TZULServerAdminClient &client, uint16_t port)
{
    // Host and port must be set before Connect, and the request is written into the client's own
    // buffer once the connection stands.
    client.SetHost("127.0.0.1");
    client.SetPort(port);
    if (!client.Connect())
        return false;
    WriteServerAdminRequest(*client.Buffer(), srStart, "pw", "s1");
    client.Buffer()->Send(true, true);
    // True means that the exchange has ended, not that it went well: a damaged or missing reply
    // also gives true, with response code 0. Callers have to look at the code.
    return client.WaitForResponse(5000);
}

} // namespace

TEST(ServerPackets, RequestsByteByByte)
{
    // IDs and values differ here on purpose. The server record names codec 3 and quality 7, while
    // the packet must carry their values, 4 and 9.
    TZULAudioChatCodecs codecs;
    {
        TKEZData data(R"({"ID":3,"Value":4,"Qualities":[]})");
        auto codec = std::make_unique<TZULAudioChatCodec>(data);
        TKEZData q(R"({"ID":7,"Value":9})");
        codec->Qualities().Add(std::make_unique<TZULAudioChatCodecQuality>(q));
        codecs.Add(std::move(codec));
    }
    // Numbers go out low byte first: port 5000 is 0x1388 and becomes 88 13, and 16 connections
    // become 10 00. The "é" is sent as the single byte E9, not as UTF-8. Of the four flag bytes
    // the first is inverted, so PlayerRooms false is written as 1; friend rooms, friend access and
    // hidden pings follow as they are, giving 01 01 00 01.
    auto box = MakeServer(kBoxServer);
    // The block up to the voice flag.
    const Bytes block = Cat({Str("Caf\xE9"), Str("box.example"), Str("sp"), {0x88, 0x13}, {0x89, 0x13}, {0x02},
                             {0x10, 0x00}, {0x01, 0x01, 0x00, 0x01}, Str("Hi")});

    struct {
        const char *what;
        std::function<void(TKEZBuffer &)> write;
        Bytes expected;
    } cases[] = {
        {"ping", [](TKEZBuffer &b) { WriteServerPingRequest(b, "s1"); }, Cat({Header(255), Str("s1")})},
        {"start", [](TKEZBuffer &b) { WriteServerAdminRequest(b, srStart, "pw", "s1"); },
         Cat({Header(257), Str("pw"), Str("s1")})},
        {"stop", [](TKEZBuffer &b) { WriteServerAdminRequest(b, srStop, "pw", "s1"); },
         Cat({Header(258), Str("pw"), Str("s1")})},
        {"delete", [](TKEZBuffer &b) { WriteServerAdminRequest(b, srDelete, "pw", "s1"); },
         Cat({Header(259), Str("pw"), Str("s1")})},
        {"create: an empty ID, voice as allowed",
         [&](TKEZBuffer &b) {
             // The request head has to be written before the settings block, as both append to the
             // same buffer. An empty ID still takes up its terminating zero byte, which keeps the
             // fields after it in place.
             WriteServerAdminRequest(b, srCreate, "apw", "");
             // With false as the last argument the voice flag follows AllowsAudioChat alone, so it
             // is 1 although voice is switched off for this server.
             WriteServerSettingsBlock(b, *box, codecs, false);
         },
         Cat({Header(261), Str("apw"), {0x00}, block, {0x01, 0x04, 0x09}})},
        {"update: voice only when also enabled",
         [&](TKEZBuffer &b) {
             WriteServerAdminRequest(b, srUpdate, "apw", "box-1");
             // With true the flag also needs AudioChatEnabled, which is false here, so it becomes
             // 0. The codec and quality bytes are sent all the same.
             WriteServerSettingsBlock(b, *box, codecs, true);
         },
         Cat({Header(260), Str("apw"), Str("box-1"), block, {0x00, 0x04, 0x09}})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TKEZBuffer buf(1024);
        c.write(buf);
        // Checked before the comparison, because a write that did not fit shows up as a state of
        // the buffer.
        EXPECT_FALSE(buf.Failed());
        EXPECT_EQ(BufferBytes(buf), c.expected);
    }
}

TEST(ServerPackets, SettingsBlockEdgeCases)
{
    // This codec has no Qualities key, unlike the one in the test above, so any quality lookup in
    // it has to come back empty.
    TZULAudioChatCodecs codecs;
    {
        TKEZData data(R"({"ID":3,"Value":4})");
        codecs.Add(std::make_unique<TZULAudioChatCodec>(data));
    }
    // Everything else at its default: no name, no password, ports 0, no
    // player rooms, no welcome message.
    auto block = [](const std::string &host, Bytes voice) {
        // The seven zeros are two bytes for each port, one for the relay type and two for the
        // connection limit. The leading 1 of the next group is the inverted player rooms flag at
        // its default.
        return Cat({Str(""), Str(host), Str(""), {0, 0, 0, 0, 0, 0, 0}, {1, 0, 0, 0}, Str(""), voice});
    };
    struct {
        const char *what;
        const char *json;
        Bytes expected;
    } cases[] = {
        {"a server that sets its host itself sends none",
         R"({"Host":"box.example","AutoSetHost":true,"AudioChatCodecID":3})", block("", {0, 4, 0})},
        {"a codec not in the list: codec and quality 0",
         R"({"Host":"h","AudioChatCodecID":8,"AudioChatCodecQualityID":7})", block("h", {0, 0, 0})},
        {"a quality the codec lacks: quality 0",
         R"({"Host":"h","AudioChatCodecID":3,"AudioChatCodecQualityID":7})", block("h", {0, 4, 0})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto server = MakeServer(c.json);
        TKEZBuffer buf(1024);
        WriteServerSettingsBlock(buf, *server, codecs, false);
        EXPECT_EQ(BufferBytes(buf), c.expected);
    }

    // A block that does not fit the buffer is refused, not cut.
    auto big = MakeServer(R"({"WelcomeMessage":")" + std::string(300, 'w') + R"("})");
    // The size passed in is a hard limit: 300 characters of welcome text cannot fit into 256
    // bytes. The writer reports this through Failed, so that is what a caller has to check before
    // sending.
    TKEZBuffer small(256);
    WriteServerSettingsBlock(small, *big, codecs, false);
    EXPECT_TRUE(small.Failed());
}

TEST(ServerPackets, ReplyTexts)
{
    const std::pair<int, const char *> cases[] = {
        {270, ""},
        {274, ""},
        {275, "Server not added as it failed to start.\nMake sure ports are not in use by another process."},
        {300, "Server not found."},
        {400, "Authentication failed!"},
        {401, "Max connections exceeds server maximum (64)."},
        {402, "Max connections must be set to at least 2."},
        {403, "TCP Port is in use by another server."},
        {404, "Relay port is in use by another server."},
        {405, "Max connections exceeds server audio chat maximum (64)."},
        {500, "Unhandled exception occurred!"},
        {269, "Communication error with server!"},
        {0, "Communication error with server!"},
    };
    for (const auto &[code, text] : cases) {
        // The 64 is used just for codes 401 and 405, whose texts quote the limit. Codes without a
        // text of their own, such as 0 and 269, fall back to the communication error.
        EXPECT_EQ(ServerAdminReplyText(code, 64), text) << code;
        // Success covers 270 to 274, both ends included. The neighbours 269 and 275 are in the
        // table to hold the two borders.
        EXPECT_EQ(ServerAdminReplySucceeded(code), code >= 270 && code <= 274) << code;
    }
}

TEST(ServerAdminClient, SendsAFramedRequestAndReadsTheReply)
{
    struct {
        const char *what;
        std::string reply;
        int code;
        const char *serverId;
        int maxClients;
    } cases[] = {
        {"401 carries the limit", Frame(Cat({Header(401), Str("srv-9"), {0x40, 0x00}})), 401, "srv-9", 64},
        {"405 carries the limit", Frame(Cat({Header(405), Str(""), {0x08, 0x00}})), 405, "", 8},
        {"another code leaves the limit at 0", Frame(Cat({Header(271), Str("srv-9"), {0x40, 0x00}})), 271, "srv-9",
         0},
        {"less than a header is no reply", std::string("\x10\x01\x00", 3), 0, "", 0},
        {"a limit cut off reads as 0", Frame(Cat({Header(401), Str("x")})), 401, "x", 0},
        {"a damaged reply is a communication error",
         [] {
             std::string r = Frame(Cat({Header(271), Str("srv-9")}));
             // The header takes 12 bytes, so index 13 is the "r" of "srv-9", and the flipped bit
             // makes it "R". Code and length remain plausible, so nothing but a check over the
             // contents can notice the change.
             r[13] ^= 0x20;
             return r;
         }(),
         0, "", 0},
        {"a length field past the bytes sent is no reply",
         [] {
             std::string r = Frame(Cat({Header(271), Str("srv-9")}));
             // Byte 2 is the low byte of the frame length. Claiming 40 makes the reader expect
             // more bytes than will come, and it must give up without reporting the 271 it has
             // already seen.
             r[2] = 40;
             return r;
         }(),
         0, "", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TFakeAdminServer fake(c.reply);
        TZULServerAdminClient client(true);
        // Kept short because some cases have the client waiting for bytes that do not arrive.
        client.SetReadTimeout(300);
        // This holds for the broken replies too; they differ from good ones in the response code
        // checked next.
        ASSERT_TRUE(SendStartAndWait(client, fake.Port()));
        EXPECT_EQ(client.ResponseCode(), c.code);
        EXPECT_EQ(client.ServerID(), c.serverId);
        // The limit is read for 401 and 405 alone. The 271 case carries the same two bytes and
        // must still leave it at 0.
        EXPECT_EQ(client.MaxClients(), c.maxClients);
        client.Disconnect();
        // The explicit length is needed because the packet contains zero bytes. 01 01 is code 257
        // and 16 00 is the total of 22: a 12-byte header, "pw" and "s1" with their terminators at
        // 3 bytes each, and 4 closing bytes.
        EXPECT_EQ(fake.Request(), std::string("\x01\x01\x16\x00\0\0\0\0\0\0\0\0pw\0s1\0\x7D\xCA\x78\x0D", 22));
    }
}

TEST(ServerAdminClient, AReplyInPiecesIsReadWhole)
{
    // The cuts below are chosen around the 12-byte header: right behind it, and inside it after 1
    // and 3 bytes.
    const std::string reply = Frame(Cat({Header(272), Str("srv-new")}));
    struct {
        const char *what;
        std::vector<std::string> pieces;
        int code;
        const char *serverId;
    } cases[] = {
        {"split after its header", {reply.substr(0, 12), reply.substr(12)}, 272, "srv-new"},
        {"a byte at a time at first", {reply.substr(0, 1), reply.substr(1, 2), reply.substr(3)}, 272, "srv-new"},
        {"only the header arrives", {reply.substr(0, 12)}, 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        TFakeAdminServer fake(c.pieces, 100);
        TZULServerAdminClient client(true);
        // The wait has to outlast the gaps between pieces, or a slow reply would count as a broken
        // one. In the last case the body never comes, so the header's 272 must not be reported.
        client.SetReadTimeout(1500);
        ASSERT_TRUE(SendStartAndWait(client, fake.Port()));
        EXPECT_EQ(client.ResponseCode(), c.code);
        EXPECT_EQ(client.ServerID(), c.serverId);
        client.Disconnect();
    }
}

TEST(ServerPing, AnsweredPingsAndTheirTime)
{
    {
        // The argument says from which packet on the fake answers: 1 means at once, and 0 means
        // not at all.
        TFakePingServer fake(1);
        auto server = PingTarget("s1", fake.Port());
        // A null client makes the ping use one of its own.
        PingZULServer(*server, nullptr, false);
        EXPECT_GE(server->PingTime(), 0);
        EXPECT_LT(server->PingTime(), kServerPingWaitMs);
        ASSERT_EQ(fake.Packets().size(), 1u);
        // FF 00 is code 255, and 13 00 is the length of 19: the 12-byte header, "s1" with its
        // terminator and 4 closing bytes. A ping carries no password.
        EXPECT_EQ(fake.Packets()[0], std::string("\xFF\x00\x13\x00\0\0\0\0\0\0\0\0s1\0\x25\xF2\x74\x85", 19));
    }
    {
        // Resent every 100 ms; the time runs from the first packet.
        TFakePingServer fake(4);
        auto server = PingTarget("s1", fake.Port());
        PingZULServer(*server, nullptr, false);
        EXPECT_EQ(fake.Packets().size(), 4u);
        // The fourth packet leaves three intervals after the first, so at 100 ms each the time is
        // about 300. A clock restarted with each packet would show almost 0. The 10 ms allow for
        // timer rounding.
        EXPECT_GE(server->PingTime(), 3 * kServerPingResendMs - 10);
        EXPECT_LT(server->PingTime(), kServerPingNoAnswer);
    }
}

TEST(ServerPing, UnansweredOfflineAndSkippedServers)
{
    {
        // Twenty packets, then no answer.
        TFakePingServer fake(0);
        auto server = PingTarget("s1", fake.Port());
        PingZULServer(*server, nullptr, false);
        EXPECT_EQ(server->PingTime(), kServerPingNoAnswer);
        // The count follows from the two constants: one packet per resend interval until the
        // waiting time is used up.
        EXPECT_EQ(fake.Packets().size(), static_cast<size_t>(kServerPingWaitMs / kServerPingResendMs));

        // Ignoring bad servers: that one is not pinged again.
        PingZULServer(*server, nullptr, true);
        // The no-answer time stored by the first ping is what marks the server as bad, so the
        // second call returns without sending and the total stays at 20.
        EXPECT_EQ(fake.Packets().size(), 20u);
        EXPECT_EQ(server->PingTime(), kServerPingNoAnswer);
    }
    {
        TFakePingServer fake(1);
        auto server = PingTarget("s1", fake.Port(), false);
        // A leftover measurement must not survive: the offline mark has to overwrite the 35.
        server->SetPingTime(35);
        PingZULServer(*server, nullptr, false);
        EXPECT_EQ(server->PingTime(), kServerPingOffline);
        EXPECT_TRUE(fake.Packets().empty());
    }
    {
        // A port nobody listens on.
        uint16_t closed;
        {
            // The inner scope takes a port and gives it back at the closing brace, which yields a
            // number that was usable a moment ago and now has no listener.
            TFakePingServer gone(0);
            closed = gone.Port();
        }
        auto server = PingTarget("s1", closed);
        PingZULServer(*server, nullptr, false);
        // The system may report a closed port as a socket error instead of silence. Both have to
        // end in the same no-answer value.
        EXPECT_EQ(server->PingTime(), kServerPingNoAnswer);
    }
}

TEST(ServerPing, SharedClientAndResolvedAddress)
{
    TFakePingServer fake(1);
    // Names under .invalid are reserved and do not resolve, so this ping can succeed only if the
    // address returned by the resolver is used.
    auto a = MakeServer(R"({"ID":"a","Host":"far.invalid","LocalAddress":"127.0.0.1","Online":true,"PingPort":)" +
                        std::to_string(fake.Port()) + "}");
    auto b = PingTarget("b", fake.Port());
    TZULServerPingClient client;
    std::vector<std::string> asked;
    // The resolver gets the host and the local address and decides which to use. Recording both
    // shows what it was asked and how often.
    auto resolve = [&](const std::string &host, const std::string &local) {
        asked.push_back(host + "|" + local);
        return local.empty() ? host : local;
    };
    PingZULServer(*a, &client, false, resolve);
    PingZULServer(*b, &client, false, resolve);
    EXPECT_LT(a->PingTime(), kServerPingNoAnswer);
    EXPECT_LT(b->PingTime(), kServerPingNoAnswer);
    // One question per server, in ping order. The second server has no local address, so an empty
    // text is passed for it.
    EXPECT_EQ(asked, (std::vector<std::string>{"far.invalid|127.0.0.1", "127.0.0.1|"}));
    EXPECT_EQ(fake.Packets().size(), 2u);
    // The ping closes a client it was lent as well, so the next server can use it with another
    // host and port.
    EXPECT_FALSE(client.Connected());
}

namespace {

// The events of one run of the ping thread, and a bounded wait for its end.
struct TPingRun {
    // Guards events and completions, which the ping thread changes while the test waits on them.
    std::mutex lock;
    std::condition_variable done;
    std::vector<std::string> events;
    int completions = 0;

    void Add(const std::string &e)
    {
        std::lock_guard<std::mutex> g(lock);
        events.push_back(e);
    }
    TZULPingServersCompleteEvent OnComplete()
    {
        // The lambda keeps a pointer to this object, so a TPingRun has to be declared before the
        // thread that uses it and outlive it.
        return [this](TZULPingServersThread &sender) {
            std::lock_guard<std::mutex> g(lock);
            // The thread must already count as inactive when it reports its end. A breach is
            // recorded as a different text, which makes the exact comparison of events fail.
            events.push_back(sender.Active() ? "complete while active" : "complete");
            ++completions;
            done.notify_all();
        };
    }
    TZULServerPingCompleteEvent OnPing()
    {
        // Add takes the lock itself, so it must not be called with the lock held: a std::mutex
        // cannot be locked twice by one thread.
        return [this](TZULPingServersThread &, const std::shared_ptr<TZULServer> &s) { Add("done " + s->ID()); };
    }
    bool Wait()
    {
        std::unique_lock<std::mutex> g(lock);
        // The predicate covers a run that finished before the wait began. After ten seconds the
        // result is false, so a hung thread fails the test instead of blocking it.
        return done.wait_for(g, std::chrono::seconds(10), [&] { return completions > 0; });
    }
};

} // namespace

TEST(PingServersThread, PingsOnlineServersFromTheLast)
{
    TFakePingServer fake(1);
    TZULServers list;
    list.Add(PingTarget("first", fake.Port()));
    list.Add(PingTarget("offline", fake.Port(), false));
    list.Add(MakeServer(R"({"ID":"no ping","Online":true,"CanPing":false})"));
    list.Add(PingTarget("last", fake.Port()));

    TPingRun run;
    {
        TZULPingServersThread thread(list, run.OnComplete(), run.OnPing(), false);
        ASSERT_TRUE(run.Wait());
        EXPECT_FALSE(thread.Active());
    }
    // The order shows the walk from index 3 down to 0. The offline server and the one that refuses
    // pings leave no event at all, not even a "done".
    EXPECT_EQ(run.events, (std::vector<std::string>{"done last", "done first", "complete"}));
    EXPECT_EQ(fake.Packets().size(), 2u);
    // The result is written to the server object that the list holds, so it can be read there
    // after the thread is gone.
    EXPECT_LT(list[0]->PingTime(), kServerPingNoAnswer);
    EXPECT_GE(list[0]->PingTime(), 0);
}

TEST(PingServersThread, NothingToPingOnlyCompletes)
{
    TZULServers list;
    list.Add(PingTarget("offline", 9, false));
    TPingRun run;
    int pings = 0;
    // The last argument replaces the real ping, so no packet is sent and a count is enough to show
    // whether it was called.
    TZULPingServersThread thread(list, run.OnComplete(), run.OnPing(), true,
                                 [&](TZULServer &, TZULServerPingClient &, bool) { ++pings; });
    ASSERT_TRUE(run.Wait());
    EXPECT_EQ(run.events, (std::vector<std::string>{"complete"}));
    EXPECT_EQ(pings, 0);
}

TEST(PingServersThread, CopesWithAShrinkingListAndStopsWhenFreed)
{
    TZULServers list;
    for (int i = 0; i < 5; ++i)
        list.Add(PingTarget("s" + std::to_string(i), 9));
    {
        // The list is emptied during the first ping: the rest is skipped,
        // and the server being pinged stays alive.
        TPingRun run;
        std::vector<bool> flags;
        TZULPingServersThread thread(
            list, run.OnComplete(), run.OnPing(), false, [&](TZULServer &server, TZULServerPingClient &, bool bad) {
                // The flag for ignoring bad servers is handed through to the ping unchanged.
                flags.push_back(bad);
                // Clear drops the list's references while one of the servers is in use. The thread
                // must hold its own shared pointer during a ping, or the SetPingTime that follows
                // would write to freed memory. It also has to check the list again before taking
                // the next index.
                list.Clear();
                server.SetPingTime(12);
            });
        ASSERT_TRUE(run.Wait());
        // The server under way still gets its "done" although it has left the list; s3 to s0 are
        // not pinged.
        EXPECT_EQ(run.events, (std::vector<std::string>{"done s4", "complete"}));
        EXPECT_EQ(flags, std::vector<bool>{false});
    }
    for (int i = 0; i < 50; ++i)
        list.Add(PingTarget("s" + std::to_string(i), 9));
    {
        // Freed while running: the ping under way ends, then the thread.
        TPingRun run;
        // Atomic because the test polls it while the ping thread counts up.
        std::atomic<int> pings{0};
        {
            // The per-server handler may be left out; here it is null.
            TZULPingServersThread thread(list, run.OnComplete(), nullptr, true,
                                         [&](TZULServer &, TZULServerPingClient &, bool) {
                                             ++pings;
                                             std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                         });
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            // Waits until a ping has begun, so that the thread object is destroyed in the middle
            // of a run and not before it starts.
            while (pings == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            EXPECT_GT(pings.load(), 0);
        }
        // All fifty pings at 20 ms each would take about a second. A lower count shows that the
        // destructor stopped the walk early instead of letting it finish.
        EXPECT_LT(pings.load(), 50);
        // A run that is cut short still reports its end, exactly once. No lock is needed to read
        // the count, since the thread has ended by now.
        EXPECT_EQ(run.completions, 1);
    }
}
