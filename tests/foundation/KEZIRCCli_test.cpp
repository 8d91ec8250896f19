#include "foundation/KEZIRCCli.h"

#include "tests/support/eventlog.h"
#include "tests/support/scriptedserver.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <thread>

using namespace zul;
using zul::test::TEventLog;
using zul::test::TScriptedServer;
using zul::test::WaitUntil;

namespace {

using Events = std::vector<std::string>;

std::string Join(std::initializer_list<std::string_view> parts)
{
    std::string s;
    for (auto p : parts)
        s.append(s.empty() ? "" : "|").append(p);
    return s;
}

// Records every IRC event as one text: its name and arguments joined by "|".
void Record(TKEZIRCCli& c, TEventLog& log)
{
    using S = std::string_view;
    c.OnConnecting = [&](TKEZIRCCli*) { log.Add("connecting"); };
    c.OnConnected = [&](TKEZIRCCli*) { log.Add("connected"); };
    c.OnDisconnecting = [&](TKEZIRCCli*, S r, bool already) { log.Add(Join({"disconnecting", r, already ? "1" : "0"})); };
    c.OnDisconnected = [&](TKEZIRCCli*) { log.Add("disconnected"); };
    c.OnWelcomeMessage = [&](TKEZIRCCli*, S m) { log.Add(Join({"welcomemsg", m})); };
    c.OnServerWelcome = [&](TKEZIRCCli*) { log.Add("welcome"); };
    c.OnJoinedChannel = [&](TKEZIRCCli*, S ch, S n, S u, S h) { log.Add(Join({"joined", ch, n, u, h})); };
    c.OnUserJoinedChannel = [&](TKEZIRCCli*, S ch, S n, S u, S h) { log.Add(Join({"userjoined", ch, n, u, h})); };
    c.OnLeftChannel = [&](TKEZIRCCli*, S ch, S n, S u, S h, S r) { log.Add(Join({"left", ch, n, u, h, r})); };
    c.OnUserLeftChannel = [&](TKEZIRCCli*, S ch, S n, S u, S h, S r) { log.Add(Join({"userleft", ch, n, u, h, r})); };
    c.OnChannelTopic = [&](TKEZIRCCli*, S ch, S t, bool changed) { log.Add(Join({"topic", ch, t, changed ? "1" : "0"})); };
    c.OnChannelMessage = [&](TKEZIRCCli*, S ch, S n, S u, S h, S m) { log.Add(Join({"chanmsg", ch, n, u, h, m})); };
    c.OnPrivateMessage = [&](TKEZIRCCli*, S n, S u, S h, S m) { log.Add(Join({"privmsg", n, u, h, m})); };
    c.OnChannelNames = [&](TKEZIRCCli*, S ch, const std::vector<std::string>& names) {
        std::string all;
        for (const auto& n : names)
            all += (all.empty() ? "" : ",") + n;
        log.Add(Join({"names", ch, all}));
    };
    c.OnChannelNotice = [&](TKEZIRCCli*, S ch, S n, S u, S h, S m) { log.Add(Join({"channotice", ch, n, u, h, m})); };
    c.OnPrivateNotice = [&](TKEZIRCCli*, S n, S u, S h, S m, bool&) { log.Add(Join({"privnotice", n, u, h, m})); };
    c.OnServerNotice = [&](TKEZIRCCli*, S m, bool&) { log.Add(Join({"servernotice", m})); };
    c.OnServerChannelNotice = [&](TKEZIRCCli*, S ch, S m) { log.Add(Join({"serverchannotice", ch, m})); };
    c.OnUserQuit = [&](TKEZIRCCli*, S n, S u, S h, S r) { log.Add(Join({"quit", n, u, h, r})); };
    c.OnUserKicked = [&](TKEZIRCCli*, S ch, S n, S u, S h, S r) { log.Add(Join({"kicked", ch, n, u, h, r})); };
    c.OnNickInUse = [&](TKEZIRCCli*, bool&) { log.Add("nickinuse"); };
    c.OnServerError = [&](TKEZIRCCli*, int code, S m) { log.Add(Join({"error", std::to_string(code), m})); };
    c.OnRegistrationFailed = [&](TKEZIRCCli*, int code, S m, bool&) {
        log.Add(Join({"regfailed", std::to_string(code), m}));
    };
}

} // namespace

TEST(KEZIRCCli, ParseLineTable)
{
    struct Case {
        const char* line;
        const char* nick;
        const char* user;
        const char* host;
        const char* command;
        const char* channel;
        const char* trailing;
        const char* first;  // first middle parameter after a numeric's target
        int numeric;
    } cases[] = {
        {":nick!user@host PRIVMSG #zul-lobby :hello there", "nick", "user", "host", "PRIVMSG", "zul-lobby",
         "hello there", "#zul-lobby", -1},
        {":nick!user@host PRIVMSG me :hi", "nick", "user", "host", "PRIVMSG", "", "hi", "me", -1},
        {":irc.example 353 me = #room :@op +voiced plain", "", "", "", "353", "room", "@op +voiced plain", "=", 353},
        {":irc.example 001 me :Welcome to IRC", "", "", "", "001", "", "Welcome to IRC", "", 1},
        {":a!b@c JOIN :#room", "a", "b", "c", "JOIN", "room", "#room", "", -1},
        {":a!b@c JOIN #room", "a", "b", "c", "JOIN", "room", "", "#room", -1},
        {"ERROR :Closing link: (a@b) [Quit]", "", "", "", "ERROR", "", "Closing link: (a@b) [Quit]", "", -1},
        {"PING :12345", "", "", "", "PING", "", "12345", "", -1},
        {":srv NOTICE * :***  Looking up: a:b ", "", "", "", "NOTICE", "", "***  Looking up: a:b", "*", -1},
        {":x!y@z PRIVMSG #r ::)  two: colons", "x", "y", "z", "PRIVMSG", "r", ":)  two: colons", "#r", -1},
        {"  :a!b@c   PART   #room  ", "a", "b", "c", "PART", "room", "", "#room", -1},
        {":srv 433 * Taken :Nickname already in use", "", "", "", "433", "", "Nickname already in use", "Taken", 433},
        {"", "", "", "", "", "", "", "", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        TKEZIRCMessage m = ParseIRCLine(c.line);
        EXPECT_EQ(m.Nick, c.nick);
        EXPECT_EQ(m.User, c.user);
        EXPECT_EQ(m.UserHost, c.host);
        EXPECT_EQ(m.Command, c.command);
        EXPECT_EQ(m.Channel, c.channel);
        EXPECT_EQ(m.Trailing, c.trailing);
        EXPECT_EQ(m.FirstParam(), c.first);
        EXPECT_EQ(m.Numeric, c.numeric);
    }
    TKEZIRCMessage kick = ParseIRCLine(":A!ua@ha KICK #room B :bye now");
    EXPECT_EQ(kick.Channel, "room");
    EXPECT_EQ(kick.Kicked, "B");
    EXPECT_EQ(kick.Nick, "A");
    EXPECT_EQ(ParseIRCLine(":srv 366 me #room :End").Target, "me");
}

TEST(KEZIRCCli, DispatchTable)
{
    struct Case {
        std::string lines;
        Events events;
    } cases[] = {
        {":nick!user@host PRIVMSG #zul-lobby :hello", {"chanmsg|zul-lobby|nick|user|host|hello"}},
        {":nick!user@host PRIVMSG Me :psst", {"privmsg|nick|user|host|psst"}},
        {":s 353 me = #r :@op +v\r\n:s 353 me = #r : single \r\n:s 366 me #r :End", {"names|r|@op,+v,single"}},
        {":s 366 me #r :End", {"names|r|"}},
        {":me!u@h JOIN :#r\r\n:other!u@h JOIN #r", {"joined|r|me|u|h", "userjoined|r|other|u|h"}},
        {":Me!u@h PART #r :bye\r\n:o!u@h PART #r", {"left|r|Me|u|h|bye", "userleft|r|o|u|h|"}},
        {":A!ua@ha KICK #room B :out", {"kicked|room|B|ua|ha|out"}},
        {":o!u@h QUIT :gone", {"quit|o|u|h|gone"}},
        {":s 001 me :Welcome home", {"welcomemsg|Welcome home", "welcome"}},
        {":s 332 me #r :the topic\r\n:o!u@h TOPIC #r :new topic", {"topic|r|the topic|0", "topic|r|new topic|1"}},
        {":o!u@h NOTICE #r :hear ye", {"channotice|r|o|u|h|hear ye"}},
        {":irc.srv NOTICE #r :maintenance", {"serverchannotice|r|maintenance"}},
        {":o!u@h NOTICE me :just you", {"privnotice|o|u|h|just you"}},
        {":irc.srv NOTICE * :*** Looking up", {"servernotice|*** Looking up"}},
        {":s 433 * me :in use", {"nickinuse"}},
        {":s 464 * :Password incorrect", {"error|464|Password incorrect", "regfailed|464|Password incorrect"}},
        {":s 432 * b@d :Erroneous nickname", {"regfailed|432|Erroneous nickname"}},
        {":s 482 me #r :Not channel operator", {"error|482|Not channel operator"}},
        {":s 999 me :unknown numeric", {}},
        {"ERROR :Closing link", {"error|0|Closing link", "disconnecting|Server shutdown.|1", "disconnected"}},
        {"ERROR :Access denied", {"error|0|Access denied", "regfailed|0|Access denied"}},
        {":s 001 me :hi\r\nERROR :Flooding", {"welcomemsg|hi", "welcome", "error|0|Flooding"}},
        {":srv PING :abc", {}},
        {"\r\n\r\n\n   \r\n", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TEventLog log;
        TKEZIRCCli cli;
        Record(cli, log);
        cli.SetNickname("me");
        std::string bytes = c.lines + "\r\n";
        EXPECT_FALSE(cli.ProcessInput(bytes.data(), bytes.size()));
        EXPECT_EQ(log.Events(), c.events);
    }
}

// Lines cut across reads at any point, NUL bytes and non-ASCII text give
// the same events as the whole stream at once.
TEST(KEZIRCCli, StreamCutAnywhereGivesTheSameEvents)
{
    using namespace std::string_literals;
    const std::string stream = ":a!b@c PRIVMSG #r :h\0i\r\n\r\n:s 353 me = #r :@x y\r\n"s +
                               ":s 366 me #r :End\r\n:o!u@h QUIT :\xC3\xA9t\xC3\xA9\r\n:o!u@h QUIT :bad \xC3\n";
    const Events expected{"chanmsg|r|a|b|c|hi", "names|r|@x,y", "quit|o|u|h|\xC3\xA9t\xC3\xA9",
                          "quit|o|u|h|bad \xEF\xBF\xBD"};
    for (size_t chunk : {1u, 2u, 3u, 7u, 20u, 4096u}) {
        SCOPED_TRACE(chunk);
        TEventLog log;
        TKEZIRCCli cli;
        Record(cli, log);
        cli.SetNickname("me");
        for (size_t at = 0; at < stream.size(); at += chunk)
            cli.ProcessInput(stream.data() + at, std::min(chunk, stream.size() - at));
        EXPECT_EQ(log.Events(), expected);
    }
}

// Lines longer than the stretches looked at in one step, with a NUL or a
// bad byte far into the line, and a prefix and parameters that go on past
// them: cut at any point they give the events of the whole stream.
TEST(KEZIRCCli, LongLinesCutAnywhereGiveTheSameEvents)
{
    using namespace std::string_literals;
    const std::string host(70, 'h');
    const std::string text(90, 't');
    const std::string stream = ":nick!~user@client.example PRIVMSG #zul-lobby :"s + text + "\0x\r\n"s +
                               ":nick!~user@" + host + " QUIT :" + text + " \xC3\r\n" +
                               ":irc.example 353 me = #zul-user-117 :" + std::string(40, 'a') + " b\r\n" +
                               ":irc.example 366 me #zul-user-117 :End of NAMES list\r\n" +
                               ":o!u@h PART #r " + std::string(30, ' ') + " :" + text + "\r\n";
    const Events expected{"chanmsg|zul-lobby|nick|~user|client.example|" + text + "x",
                          "quit|nick|~user|" + host + "|" + text + " \xEF\xBF\xBD",
                          "names|zul-user-117|" + std::string(40, 'a') + ",b", "userleft|r|o|u|h|" + text};
    for (size_t chunk : {1u, 5u, 31u, 33u, 64u, 65u, 100u, 4096u}) {
        SCOPED_TRACE(chunk);
        TEventLog log;
        TKEZIRCCli cli;
        Record(cli, log);
        cli.SetNickname("me");
        for (size_t at = 0; at < stream.size(); at += chunk)
            cli.ProcessInput(stream.data() + at, std::min(chunk, stream.size() - at));
        EXPECT_EQ(log.Events(), expected);
    }
}

TEST(KEZIRCCli, MessageEventAndShuttingDown)
{
    TEventLog log;
    TKEZIRCCli cli;
    Record(cli, log);
    cli.OnMessage = [&](TKEZIRCCli*, std::string_view m) { log.Add(Join({"message", m})); };
    cli.SetNickname("me");
    std::string in = ":o!u@h PRIVMSG #r :hi  \r\n";
    cli.ProcessInput(in.data(), in.size());
    EXPECT_EQ(log.Events(), (Events{"chanmsg|r|o|u|h|hi", "message|:o!u@h PRIVMSG #r :hi"}));

    // After Disconnect (not connected: only the flag and the event) joins
    // and messages are quiet while notices still arrive.
    log.Clear();
    cli.Disconnect("bye");
    in = ":o!u@h JOIN :#r\r\n:o!u@h PRIVMSG #r :x\r\n:o!u@h NOTICE #r :n\r\n";
    cli.ProcessInput(in.data(), in.size());
    EXPECT_EQ(log.Events(), (Events{"disconnecting|bye|0", "channotice|r|o|u|h|n"}));
}

TEST(KEZIRCCli, HandlerDisconnectRequestIsFinal)
{
    TKEZIRCCli cli;
    cli.OnNickInUse = [](TKEZIRCCli*, bool& disconnect) { disconnect = true; };
    TEventLog log;
    cli.OnServerWelcome = [&](TKEZIRCCli*) { log.Add("welcome"); };
    std::string in = ":s 433 * me :in use\r\n:s 001 me :later\r\n";
    EXPECT_TRUE(cli.ProcessInput(in.data(), in.size()));
    EXPECT_TRUE(log.Events().empty()) << "lines after the request are not handled";
}

TEST(KEZIRCCli, OverlongLineIsDroppedAndTheNextOneKept)
{
    TEventLog log;
    TKEZIRCCli cli;
    Record(cli, log);
    std::string junk(TKEZIRCCli::kMaxLineLength + 10, 'x');
    cli.ProcessInput(junk.data(), junk.size());
    std::string in = "yyy\r\n:o!u@h QUIT :ok\r\n";
    cli.ProcessInput(in.data(), in.size());
    EXPECT_EQ(log.Events(), (Events{"quit|o|u|h|ok"}));
}

// Byte-level behaviour over a real connection to a scripted server.
TEST(KEZIRCCli, LinesAndRegistrationOverTheWire)
{
    TScriptedServer server;
    TEventLog log;
    TKEZIRCCli cli;
    Record(cli, log);
    cli.SetHost("127.0.0.1");
    cli.SetPort(server.Port());
    cli.SetNickname("Tester");
    cli.SetUsername("tuser");
    cli.SetRealName("Real Name");
    cli.SetPassword("pw");
    ASSERT_TRUE(cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    EXPECT_EQ(server.ReadLine(), "PASS :pw");
    EXPECT_EQ(server.ReadLine(), "NICK Tester");
    std::string user = server.ReadLine();
    EXPECT_EQ(user.rfind("USER tuser \"", 0), 0u) << user;
    EXPECT_NE(user.find("\" \"127.0.0.1\" :Real Name"), std::string::npos) << user;
    EXPECT_EQ(user.find("127.0.1.1"), std::string::npos);
    ASSERT_TRUE(log.WaitForEvent("connected"));

    // A line end split across two reads, a NUL byte, empty lines, and a
    // PING without prefix.
    server.Send(":s 001 Tester :Wel");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    server.Send("come\r");
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    server.Send("\n\r\n\r\n:a!b@c PRIVMSG #r :x");
    server.Send(std::string("\0y\r\nPING :123\r\n", 15));
    EXPECT_EQ(server.ReadLine(), "PONG :123");
    ASSERT_TRUE(log.WaitForEvent("chanmsg|r|a|b|c|xy"));
    EXPECT_EQ(log.CountOf("welcomemsg|Welcome"), 1u);

    // Outgoing text cannot add lines of its own.
    cli.SendChannelMessage("r", "hi\r\nQUIT :x");
    cli.SendUserMessage("u", std::string("a\0b", 3));
    cli.JoinChannel("room\n", "");
    cli.LeaveChannel("room", "");
    EXPECT_EQ(server.ReadLine(), "PRIVMSG #r :hiQUIT :x");
    EXPECT_EQ(server.ReadLine(), "PRIVMSG u :ab");
    EXPECT_EQ(server.ReadLine(), "JOIN #room");
    EXPECT_EQ(server.ReadLine(), "PART #room");

    // ERROR and then the close: one OnDisconnected for the connection.
    server.Send("ERROR :Closing link\r\n");
    server.CloseClient();
    ASSERT_TRUE(log.WaitForEvent("disconnected"));
    ASSERT_TRUE(WaitUntil([&] { return !cli.ThreadRunning(); }));
    EXPECT_EQ(log.CountOf("disconnected"), 1u);
}

// A client with its events logged, pointed at a scripted server. The log
// outlives the client, whose teardown still reports.
struct TWired {
    TScriptedServer server;
    TEventLog log;
    TKEZIRCCli cli;
    TWired()
    {
        Record(cli, log);
        cli.SetHost("127.0.0.1");
        cli.SetPort(server.Port());
        cli.SetNickname("n");
    }
};

// Lines sent from several threads at once arrive whole, one after another,
// also when the socket's send buffer is full and each send waits part-way.
TEST(KEZIRCCli, ConcurrentSendsKeepLinesWhole)
{
    TWired w;
    TScriptedServer& server = w.server;
    TEventLog& log = w.log;
    TKEZIRCCli& cli = w.cli;
    ASSERT_TRUE(cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(log.WaitForEvent("connected"));
    ASSERT_TRUE(server.WaitForLine("USER", true));
    int small = 4096;
    setsockopt(cli.ClientSocket()->Handle(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

    constexpr int kThreads = 4;
    constexpr int kLines = 20;
    constexpr size_t kText = 50000;
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&cli, t] {
            const std::string text(kText, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                cli.SendChannelMessage("r", text);
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    bool whole = true;
    for (int i = 0; i < kThreads * kLines && whole; ++i) {
        const std::string line = server.ReadLine(10000);
        whole = line.size() == kText + 12 && line == "PRIVMSG #r :" + std::string(kText, line.back());
        EXPECT_TRUE(whole) << "line " << i << " has " << line.size() << " bytes";
    }
    if (!whole)
        server.CloseClient();  // the senders' waits end
    for (auto& t : senders)
        t.join();
    cli.Disconnect();
}

TEST(KEZIRCCli, DisconnectSendsQuitAndReportsTheTeardown)
{
    TWired w;
    TScriptedServer& server = w.server;
    TEventLog& log = w.log;
    TKEZIRCCli& cli = w.cli;
    cli.SetAutoReconnect(true);
    cli.SetReconnectInterval(50);
    ASSERT_TRUE(cli.Connect());
    ASSERT_TRUE(server.WaitForClient());
    ASSERT_TRUE(log.WaitForEvent("connected"));

    // A lost connection comes back on its own and registers again; a names
    // list cut off by the loss is collected afresh.
    server.Send(":s 353 n = #r :stale\r\nPING :1\r\n");
    ASSERT_TRUE(server.WaitForLine("PONG :1"));
    server.CloseClient();
    ASSERT_TRUE(server.WaitForClient());
    EXPECT_TRUE(server.WaitForLine("NICK n"));
    ASSERT_TRUE(log.WaitForEvent("connected", 2));
    EXPECT_EQ(log.CountOf("disconnected"), 1u);
    server.Send(":s 353 n = #r :fresh\r\n:s 366 n #r :End\r\n");
    ASSERT_TRUE(log.WaitFor([](const Events& e) { return std::count(e.begin(), e.end(), "names|r|fresh") == 1; }))
        << ::testing::PrintToString(log.Events());

    log.Clear();
    cli.Disconnect("see you");
    EXPECT_TRUE(server.WaitForLine("QUIT :see you"));
    EXPECT_EQ(log.Events(), (Events{"disconnecting|see you|0", "disconnecting||1", "disconnected"}));
    EXPECT_FALSE(cli.ThreadRunning());
    EXPECT_FALSE(server.WaitForClient(200)) << "no reconnection after Disconnect";
}
