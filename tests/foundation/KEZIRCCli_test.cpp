#include "foundation/KEZIRCCli.h"

#include "tests/support/eventlog.h"
#include "tests/support/scriptedserver.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <random>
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
        // Before the welcome an ERROR is a refused registration, whatever
        // its text; after it, a closing server.
        {"ERROR :Closing link", {"error|0|Closing link", "regfailed|0|Closing link"}},
        {":s 001 me :hi\r\nERROR :Closing link",
         {"welcomemsg|hi", "welcome", "error|0|Closing link", "disconnecting|Server shutdown.|1", "disconnected"}},
        // The nickname the server confirms, in its welcome or a NICK, is ours.
        {":s 001 me_ :hi\r\n:o!u@h PRIVMSG me_ :psst\r\n:me_!u@h JOIN :#r",
         {"welcomemsg|hi", "welcome", "privmsg|o|u|h|psst", "joined|r|me_|u|h"}},
        {":me!u@h NICK :Other\r\n:o!u@h PRIVMSG other :psst\r\n:o!u@h PRIVMSG me :old",
         {"privmsg|o|u|h|psst"}},
        {":o!u@h NICK :me2\r\n:x!u@h PRIVMSG me :still me", {"privmsg|x|u|h|still me"}},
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

namespace {

// Random lines from what servers send and from odd variations of it:
// blanks and control characters around them, prefixes with and without
// user and host (some longer than the stretches looked at in one step),
// known and unknown commands in any case, numerics, up to 17 parameters,
// channels, colons inside words, trailing texts, runs of blanks, bytes
// above 127, and sometimes bytes of the next line right behind.
class TLineMaker {
public:
    explicit TLineMaker(uint32_t seed) : FRng(seed) {}

    std::string Line()
    {
        static const char* const pads[] = {"", "", "", "", "", "", " ", "  ", "\t", "\r", "\x01", " \t "};
        static const char* const commands[] = {
            "PRIVMSG", "privmsg", "PrivMsg", "NOTICE", "notice", "JOIN", "join", "PART", "QUIT", "KICK", "kick",
            "TOPIC", "ERROR", "PING", "PONG", "MODE", "NICK", "001", "332", "353", "366", "433", "464", "482",
            "999", "12", "1234", "4a3", "PRIVMSGS", "PRIVMSGXY", "JOINED", "JOI", "PIN", "P", "\x01" "01"};
        std::string s = pads[Pick(std::size(pads))];
        if (Pick(10) < 8) {
            s += ":";
            switch (Pick(8)) {
            case 0: s += Word(12) + "!" + Word(12) + "@" + Word(70); break;
            case 1: s += Word(12) + "!" + Word(12); break;
            case 2: s += Word(12) + "@" + Word(12); break;
            case 3: s += Word(20); break;
            case 4: s += Word(6) + "!" + Word(6) + "@" + Word(6) + "!" + Word(4) + "@" + Word(4); break;
            case 5: s += Pick(2) ? "\t" + Word(8) + "!u@h" : "n!u@" + Word(8) + "\x02"; break;
            case 6: break;
            default: s += "me!~me@client-" + std::to_string(Pick(5000)) + ".isp.example"; break;
            }
            s += Blanks();
        }
        s += Pick(12) ? commands[Pick(std::size(commands))] : Word(Pick(2) ? 9 : 80);
        const size_t params = Pick(10) ? Pick(4) : Pick(18);
        for (size_t i = 0; i < params; ++i) {
            s += Blanks();
            switch (Pick(9)) {
            case 0: s += "#" + Word(15); break;
            case 1: s += "#"; break;
            case 2: s += Pick(2) ? "me" : "Me"; break;
            case 3: s += Word(4) + ":" + Word(4); break;
            case 4: s += Word(70); break;
            case 5: s += Pick(2) ? "*" : "="; break;
            default: s += Word(10); break;
            }
        }
        if (Pick(10) < 7) {
            s += Blanks() + ":";
            const size_t words = Pick(8);
            for (size_t i = 0; i < words; ++i)
                s += (i ? Blanks() : std::string()) + (Pick(6) ? Word(10) : Pick(2) ? "#" + Word(5) : ":" + Word(3));
        }
        return s + pads[Pick(std::size(pads))];
    }

    size_t Pick(size_t n) { return FRng() % n; }

private:
    std::string Word(size_t maxLen)
    {
        static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_[]{}|^`.~";
        static const std::string_view odd[] = {"!", "@", ":", "#", "\t", "\x01", "\xC3\xA9", "\xFF", {"\0", 1}};
        const size_t n = 1 + Pick(maxLen);
        std::string w;
        for (size_t i = 0; i < n; ++i) {
            if (Pick(40) == 0) {
                w += odd[Pick(std::size(odd))];
            } else {
                w += letters[Pick(sizeof letters - 1)];
            }
        }
        return w;
    }

    std::string Blanks() { return std::string(Pick(8) ? 1 : Pick(20) ? 2 + Pick(3) : 60 + Pick(20), ' '); }

    std::mt19937 FRng;
};

// Asks for a vector level for the life of the guard.
class TVectorLevel {
public:
    explicit TVectorLevel(TIRCVectorLevel l) : FOld(IRCVectorLevel()), FIn(SetIRCVectorLevel(l)) {}
    ~TVectorLevel() { SetIRCVectorLevel(FOld); }
    bool Available(TIRCVectorLevel l) const { return FIn == l; }

private:
    TIRCVectorLevel FOld;
    TIRCVectorLevel FIn;
};

constexpr TIRCVectorLevel kLevels[] = {ivlPlain, ivlSse2};

std::string Printable(std::string_view s)
{
    std::string out;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127)
            out += static_cast<char>(c);
        else
            out += "\\x" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
    return out;
}

// The same text at the same place (two empty views need only be empty).
std::string Differences(const TKEZIRCLineHead& h, const TKEZIRCMessage& m)
{
    std::string d;
    const auto same = [&](const char* name, std::string_view a, std::string_view b) {
        if ((a.empty() && b.empty()) || (a == b && a.data() == b.data()))
            return;
        d += std::string(name) + ": \"" + Printable(a) + "\" instead of \"" + Printable(b) + "\"; ";
    };
    same("Nick", h.Nick, m.Nick);
    same("User", h.User, m.User);
    same("UserHost", h.UserHost, m.UserHost);
    same("Channel", h.Channel, m.Channel);
    same("Kicked", h.Kicked, m.Kicked);
    same("Trailing", h.Trailing, m.Trailing);
    same("First", h.FirstParam(), m.FirstParam());
    same("Rest", h.Rest, m.Rest);
    if (h.Numeric != m.Numeric)
        d += "Numeric " + std::to_string(h.Numeric) + " instead of " + std::to_string(m.Numeric) + "; ";
    if (h.Kind != m.Kind)
        d += "Kind " + std::to_string(h.Kind) + " instead of " + std::to_string(m.Kind) + "; ";
    return d;
}

} // namespace

// The head of a line, on every vector level this processor has, gives the
// fields of the whole-line parser, whether the line ends where reading must
// stop (a buffer of its own size) or other bytes follow it.
TEST(KEZIRCCli, LineHeadMatchesTheWholeLineParser)
{
    TLineMaker make(4711);
    std::vector<std::string> lines;
    for (int i = 0; i < 60000; ++i)
        lines.push_back(make.Line());
    lines.insert(lines.end(), {"", " ", ":", "::", ": :", "a", ":a", "PING", "001", ":s 001", "KICK #a", "KICK #a b",
                               "JOIN :", "JOIN :#", "JOIN #a :#b", "PRIVMSG :", "x :", std::string(64, 'A'),
                               ":" + std::string(63, 'n') + " " + std::string(63, 'C'),
                               ":" + std::string(64, 'n') + " JOIN :#r", "P " + std::string(62, 'a') + " :t",
                               // More parameters than there is room for: the last takes the rest.
                               "KICK a b c d e f g h i j k l m #n o :t", "KICK a b c d e f g h i j k l m n #o p :t",
                               ":s 353 a b c d e f g h i j k l m n #o :t", "X a b c d e f g h i j k l m n o p"});
    const std::string behind = " :#!@ x\r\n:n!u@h PRIVMSG #c :more text behind the line, past any stretch";
    for (TIRCVectorLevel level : kLevels) {
        TVectorLevel use(level);
        if (!use.Available(level))
            continue;
        SCOPED_TRACE(static_cast<int>(level));
        for (const std::string& line : lines) {
            const auto own = std::make_unique<char[]>(line.size() + 1);
            std::memcpy(own.get(), line.data(), line.size());
            std::string followed = line + behind;
            for (const std::string_view l :
                 {std::string_view(own.get(), line.size()), std::string_view(followed).substr(0, line.size())}) {
                const char* readEnd = l.data() == own.get() ? l.data() + l.size() : followed.data() + followed.size();
                TKEZIRCLineHead h;
                ParseIRCLineHead(l, h, readEnd);
                const TKEZIRCMessage m = ParseIRCLine(l);
                const std::string d = Differences(h, m);
                ASSERT_TRUE(d.empty()) << Printable(line) << ": " << d;
                size_t a = 0;
                size_t b = l.size();
                while (a < b && static_cast<unsigned char>(l[a]) <= 32)
                    ++a;
                while (b > a && static_cast<unsigned char>(l[b - 1]) <= 32)
                    --b;
                ASSERT_EQ(h.Line.data(), l.data() + a);
                ASSERT_EQ(h.Line.size(), b - a);
            }
        }
    }
}

// Lines taken apart a batch at a time: every line comes out once and in
// order, as a head equal to the whole-line parser's (unless it is empty) or,
// when it holds a NUL or a byte above 127, as an unusual line, whatever the
// batch size.
TEST(KEZIRCCli, LineBatchesTakeEveryLineInOrder)
{
    TLineMaker make(31337);
    std::vector<std::string> lines;
    std::string buffer;
    std::vector<size_t> starts;  // of each line in buffer, and of the unfinished one
    for (int i = 0; i < 20000; ++i) {
        lines.push_back(i % 50 == 0 ? std::string(i % 100 ? " \t " : "") : make.Line());
        // Now and then a line longer than the bytes looked at in one go,
        // one of them unusual.
        if (i % 997 == 5)
            lines.back() = ":n!u@h PRIVMSG #c :" + std::string(3000 + 7 * static_cast<size_t>(i % 1000), 'x') +
                           (i % 2 ? "\xC3\xA9" : "");
        starts.push_back(buffer.size());
        buffer += lines.back() + (make.Pick(2) ? "\r\n" : "\n");
    }
    starts.push_back(buffer.size());
    buffer += ":n!u@h PRIVMSG #c :unfinished";
    const auto own = std::make_unique<char[]>(buffer.size());
    std::memcpy(own.get(), buffer.data(), buffer.size());
    const char* const end = own.get() + buffer.size();
    const auto blank = [](std::string_view l) {
        return std::all_of(l.begin(), l.end(), [](char c) { return static_cast<unsigned char>(c) <= 32; });
    };
    const auto odd = [](std::string_view l) {
        return std::any_of(l.begin(), l.end(), [](char c) { return c == 0 || (c & 0x80); });
    };
    for (TIRCVectorLevel level : kLevels) {
        TVectorLevel use(level);
        if (!use.Available(level))
            continue;
        SCOPED_TRACE(static_cast<int>(level));
        std::mt19937 rng(8);
        TKEZIRCLineHead heads[7];
        size_t line = 0;  // the first line not yet accounted for
        // Accounts for the lines before at, which gave nothing: blank ones.
        const auto skipTo = [&](const char* at) {
            while (line < lines.size() && own.get() + starts[line + 1] <= at) {
                EXPECT_TRUE(blank(lines[line]) && !odd(lines[line])) << Printable(lines[line]);
                ++line;
            }
            return line < lines.size() && own.get() + starts[line] <= at;
        };
        const char* p = own.get();
        while (true) {
            const char* next;
            const char* unusualEnd;
            const size_t max = 1 + rng() % 7;
            const size_t n = ParseIRCLines(p, end, end, heads, max, next, unusualEnd);
            ASSERT_LE(n, max);
            for (size_t i = 0; i < n; ++i) {
                ASSERT_TRUE(skipTo(heads[i].Line.data()));
                const std::string_view l(own.get() + starts[line], lines[line].size());
                ASSERT_FALSE(odd(l)) << Printable(l);
                const std::string d = Differences(heads[i], ParseIRCLine(l));
                ASSERT_TRUE(d.empty()) << Printable(l) << ": " << d;
                ++line;
            }
            skipTo(next);
            ASSERT_EQ(next, own.get() + starts[line]);
            if (unusualEnd) {
                ASSERT_EQ(unusualEnd, own.get() + starts[line + 1] - 1);
                ++line;
                p = unusualEnd + 1;
            } else if (n < max) {
                break;
            } else {
                p = next;
            }
        }
        EXPECT_EQ(line, lines.size()) << "only the unfinished line is left";
    }
}

// Line ends are found as memchr finds them; a line holding a NUL or a byte
// above 127 is never called plain, a buffer holding neither always is.
TEST(KEZIRCCli, LineEndsAndPlainLines)
{
    std::mt19937 rng(99);
    for (TIRCVectorLevel level : kLevels) {
        TVectorLevel use(level);
        if (!use.Available(level))
            continue;
        SCOPED_TRACE(static_cast<int>(level));
        for (int i = 0; i < 20000; ++i) {
            const size_t size = rng() % 300;
            const auto buf = std::make_unique<char[]>(size + 1);
            for (size_t k = 0; k < size; ++k)
                buf[k] = static_cast<char>('a' + rng() % 26);
            if (size > 0 && rng() % 4)
                buf[rng() % size] = '\n';
            if (size > 0 && rng() % 4)
                buf[rng() % size] = rng() % 2 ? '\0' : static_cast<char>(0x80 + rng() % 128);
            const char* const p = buf.get();
            const char* const e = p + size;
            const void* lf = std::memchr(p, '\n', size);
            const char* const want = lf ? static_cast<const char*>(lf) : e;
            bool plain = false;
            ASSERT_EQ(FindIRCLineEnd(p, e, plain), want) << size;
            const bool oddBefore = std::any_of(p, want, [](char c) { return c == 0 || (c & 0x80); });
            const bool oddAnywhere = std::any_of(p, e, [](char c) { return c == 0 || (c & 0x80); });
            if (oddBefore) {
                ASSERT_FALSE(plain) << size;
            }
            if (!oddAnywhere) {
                ASSERT_TRUE(plain) << size;
            }
        }
    }
}

// The names of a NAMES reply, split at runs of blanks of any length, with
// names and runs that cross the 64-byte steps and control characters around
// names, come out as a split at each blank gives them, on every level,
// whether the text ends where reading must stop or other bytes follow it.
TEST(KEZIRCCli, NamesAreSplitAtBlanks)
{
    std::mt19937 rng(7);
    const auto reference = [](std::string_view t) {
        std::vector<std::string> words;
        for (size_t i = 0; i < t.size();) {
            if (t[i] == ' ') {
                ++i;
                continue;
            }
            const size_t j = std::min(t.find(' ', i), t.size());
            words.emplace_back(TrimIRCText(t.substr(i, j - i)));
            i = j;
        }
        return words;
    };
    std::vector<std::string> texts = {"", " ", "a", " a ", std::string(64, 'n'), std::string(64, ' '),
                                      std::string(63, 'n') + " b", std::string(64, 'n') + " b",
                                      std::string(65, ' ') + "b", "\t \t@op\t +v"};
    for (int i = 0; i < 3000; ++i) {
        std::string t;
        const size_t size = rng() % 300;
        while (t.size() < size) {
            const bool blank = rng() % 2;
            const size_t run = 1 + rng() % (rng() % 4 ? 12 : 90);
            for (size_t k = 0; k < run; ++k)
                t += blank ? ' ' : "ab\t@+"[rng() % 5];
        }
        texts.push_back(t);
    }
    for (TIRCVectorLevel level : kLevels) {
        TVectorLevel use(level);
        if (!use.Available(level))
            continue;
        SCOPED_TRACE(static_cast<int>(level));
        for (const std::string& t : texts) {
            const std::vector<std::string> want = reference(t);
            // In a buffer of its own size, then with other bytes after it.
            const auto own = std::make_unique<char[]>(t.size() + 1);
            std::memcpy(own.get(), t.data(), t.size());
            std::vector<std::string> words{"kept"};
            SplitIRCWords(std::string_view(own.get(), t.size()), words);
            ASSERT_EQ(words.front(), "kept");
            words.erase(words.begin());
            ASSERT_EQ(words, want) << Printable(t);
            const std::string more = t + " x y" + std::string(100, 'z');
            words.clear();
            SplitIRCWords(std::string_view(more.data(), t.size()), words, more.data() + more.size());
            ASSERT_EQ(words, want) << Printable(t);
        }
    }
}

// A stream of random lines, with NUL bytes, bad UTF-8 and an overlong line
// among them, cut into random reads, gives the same events on every vector
// level as the word-at-a-time parser.
TEST(KEZIRCCli, EveryVectorLevelGivesTheSameEvents)
{
    TLineMaker make(1234);
    std::string stream;
    for (int i = 0; i < 8000; ++i) {
        stream += make.Line();
        if (make.Pick(500) == 0)
            stream += std::string(TKEZIRCCli::kMaxLineLength + 100, 'x');
        stream += make.Pick(4) ? "\r\n" : "\n";
    }
    Events reference;
    for (TIRCVectorLevel level : kLevels) {
        TVectorLevel use(level);
        if (!use.Available(level))
            continue;
        SCOPED_TRACE(static_cast<int>(level));
        TEventLog log;
        TKEZIRCCli cli;
        Record(cli, log);
        cli.OnMessage = [&](TKEZIRCCli*, std::string_view m) { log.Add(Join({"message", m})); };
        cli.SetNickname("me");
        std::mt19937 rng(5);
        for (size_t at = 0; at < stream.size();) {
            const size_t n = std::min<size_t>(1 + rng() % (rng() % 2 ? 64 : 8192), stream.size() - at);
            cli.ProcessInput(stream.data() + at, n);
            at += n;
        }
        const Events events = log.Events();
        EXPECT_GT(events.size(), 8000u);
        if (level == ivlPlain)
            reference = events;
        else
            EXPECT_TRUE(events == reference);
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
            // Whole lines of any length, past what a server takes: the
            // socket must not interleave them.
            for (int i = 0; i < kLines; ++i)
                cli.SendCommand("PRIVMSG", "#r :" + text);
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

// Long texts are cut into pieces that fit, never inside a character.
TEST(KEZIRCCli, SplitTextKeepsCharactersWhole)
{
    const std::string emoji = "\xF0\x9F\x8E\xAE";  // four bytes
    struct Case {
        std::string text;
        size_t max;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", 10, {""}},
        {"short", 10, {"short"}},
        {"abcdefghij", 10, {"abcdefghij"}},
        {"abcdefghijk", 10, {"abcdefghij", "k"}},
        {"a" + emoji + emoji, 6, {"a" + emoji, emoji}},
        {"\xC3\xA9\xC3\xA9\xC3\xA9", 5, {"\xC3\xA9\xC3\xA9", "\xC3\xA9"}},
        {"aaaaaaaa bbbbbbbbb", 10, {"aaaaaaaa ", "bbbbbbbbb"}},
        {"aaaaaa bbbbbbbbb", 10, {"aaaaaa bbb", "bbbbbb"}},
        {"a bbbbbbbbbbbbbb", 10, {"a bbbbbbbb", "bbbbbb"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> got;
        for (std::string_view p : SplitIRCText(c.text, c.max))
            got.emplace_back(p);
        EXPECT_EQ(got, c.pieces);
    }
    // Every line sent fits the server's 512 bytes with the relay prefix,
    // for texts of every length around the limit.
    TWired w;
    w.cli.SetUsername("user");
    ASSERT_TRUE(w.cli.Connect());
    ASSERT_TRUE(w.server.WaitForClient());
    ASSERT_TRUE(w.server.WaitForLine("USER", true));
    for (size_t n : {400u, 420u, 440u, 460u, 1500u}) {
        std::string text;
        while (text.size() < n)
            text += "\xE6\xBC\xA2";
        w.cli.SendChannelMessage("lobby", text);
        std::string back;
        while (back.size() < text.size()) {
            const std::string line = w.server.ReadLine();
            ASSERT_FALSE(line.empty());
            ASSERT_EQ(line.rfind("PRIVMSG #lobby :", 0), 0u) << line;
            EXPECT_LE(line.size() + 1 + w.cli.Nickname().size() + 2 + 4 + 1 + kMaxIRCHostName + 1, kMaxIRCLine);
            back += line.substr(16);
        }
        EXPECT_EQ(back, text);
    }
    w.cli.Disconnect();
}

// Names that are no valid nicknames go by an encoding both ends can undo;
// the client speaks it on the line and hands names to its events.
TEST(KEZIRCCli, NamesThatAreNoNicknamesAreEncodedBothWays)
{
    struct Case {
        std::string name;
        std::string nick;
    } cases[] = {
        {"Alice_the_1st", "Alice_the_1st"},
        {"[x]{y}|z`-\\", "[x]{y}|z`-\\"},
        {"Zo\xC3\xAB", "Zo^eb^"},
        {"\xE6\xBC\xA2\xE5\xAD\x97", "^6f22^^5b57^"},
        {"a^b", "a^^b"},
        {"1337", "^31^337"},
        {"-dash", "^2d^dash"},
        {"\xF0\x9F\x8E\xAE!", "^1f3ae^^21^"},
        {"bad\xC3", "bad^c3^"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(EncodeIRCNick(c.name), c.nick);
        EXPECT_EQ(DecodeIRCNick(c.nick), c.name.back() == '\xC3' ? "bad\xC3\x83" : c.name);
    }
    // What is no encoding stays as it is.
    for (const char* text : {"a^b", "^", "^zz^", "^110000^", "^d800^", "x^41"})
        EXPECT_EQ(DecodeIRCNick(text), text);

    TEventLog log;
    TKEZIRCCli cli;
    Record(cli, log);
    cli.SetNickname("Zo\xC3\xAB");
    const std::string lines = ":s 001 Zo^eb^ :hi\r\n"
                              ":Kai!u@h PRIVMSG Zo^eb^ :hej\r\n"
                              ":Zo^eb^!u@h JOIN :#r\r\n"
                              ":J^f8^rn!u@h PRIVMSG #r :hall\xC3\xB8j\r\n"
                              ":s 353 Zo^eb^ = #r :@Zo^eb^ +J^f8^rn Kai\r\n:s 366 Zo^eb^ #r :End\r\n"
                              ":Zo^eb^!u@h KICK #r J^f8^rn :out\r\n";
    EXPECT_FALSE(cli.ProcessInput(lines.data(), lines.size()));
    EXPECT_EQ(log.Events(), (Events{"welcomemsg|hi", "welcome", "privmsg|Kai|u|h|hej",
                                    "joined|r|Zo\xC3\xAB|u|h", "chanmsg|r|J\xC3\xB8rn|u|h|hall\xC3\xB8j",
                                    "names|r|@Zo\xC3\xAB,+J\xC3\xB8rn,Kai", "kicked|r|J\xC3\xB8rn|u|h|out"}));
    EXPECT_EQ(cli.Nickname(), "Zo\xC3\xAB");
}
