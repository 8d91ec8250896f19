// The IRC client against a real IRC server (ngircd) started by each test.
#include "foundation/KEZIRCCli.h"

#include "tests/support/eventlog.h"
#include "tests/support/chat_accounts.h"
#include "tests/support/ngircd.h"
#include "tests/support/require_ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>

using namespace zul;
using zul::test::TEventLog;
using zul::test::TNgircd;
using zul::test::TNgircdOptions;
using zul::test::WaitUntil;

namespace {

using S = std::string_view;

// Event texts joined by blanks.
std::string Words(std::initializer_list<std::string_view> parts)
{
    // A blank goes before each part but the first, even before an empty one: left, zul-test and an
    // empty reason give a text with a trailing blank, which a wait for the prefix "left zul-test"
    // still finds.
    std::string s;
    for (auto p : parts)
        s.append(s.empty() ? "" : " ").append(p);
    return s;
}

// Matches the start of an event rather than the whole text, as rfind with position 0 can find the
// prefix only there. So "regfailed" finds a failure with any code.
bool Has(const std::vector<std::string>& v, const std::string& prefix)
{
    return std::any_of(v.begin(), v.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// One chat user: a client with its events written to a log.
struct User {
    TEventLog log;  // outlives the client, whose teardown still reports
    TKEZIRCCli cli;

    // A trusted file also serves as the switch for TLS: with an empty name the client connects in
    // the clear. Without a username one is made from the port, so port 6667 gives u6667. The
    // handlers capture this, so a User has to stay where it was built.
    User(uint16_t port, const std::string& nick, const std::string& password = "", const std::string& trusted = "",
         const std::string& username = "")
    {
        cli.SetSecure(!trusted.empty());
        cli.SetTrustedFile(trusted);
        cli.SetHost("127.0.0.1");
        cli.SetPort(port);
        cli.SetNickname(nick);
        cli.SetUsername(username.empty() ? "u" + std::to_string(port) : username);
        cli.SetRealName("Test User");
        cli.SetPassword(password);
        cli.SetReconnectInterval(100);
        cli.OnServerWelcome = [this](TKEZIRCCli*) { log.Add("welcome"); };
        cli.OnDisconnected = [this](TKEZIRCCli*) { log.Add("disconnected"); };
        cli.OnJoinedChannel = [this](TKEZIRCCli*, S ch, S, S, S) { log.Add(Words({"joined", ch})); };
        cli.OnUserJoinedChannel = [this](TKEZIRCCli*, S ch, S n, S, S) { log.Add(Words({"userjoined", ch, n})); };
        cli.OnLeftChannel = [this](TKEZIRCCli*, S ch, S, S, S, S r) { log.Add(Words({"left", ch, r})); };
        cli.OnUserLeftChannel = [this](TKEZIRCCli*, S ch, S n, S, S, S r) {
            log.Add(Words({"userleft", ch, n, r}));
        };
        cli.OnChannelTopic = [this](TKEZIRCCli*, S ch, S t, bool changed) {
            log.Add(Words({"topic", ch, t, changed ? "changed" : "shown"}));
        };
        cli.OnChannelMessage = [this](TKEZIRCCli*, S ch, S n, S, S, S m) { log.Add(Words({"chanmsg", ch, n, m})); };
        cli.OnPrivateMessage = [this](TKEZIRCCli*, S n, S, S, S m) { log.Add(Words({"privmsg", n, m})); };
        cli.OnChannelNames = [this](TKEZIRCCli*, S ch, const std::vector<std::string>& names) {
            std::string all;
            for (const auto& n : names)
                all += " " + n;
            log.Add(Words({"names", ch}) + all);
        };
        cli.OnUserKicked = [this](TKEZIRCCli*, S ch, S n, S, S, S r) { log.Add(Words({"kicked", ch, n, r})); };
        cli.OnServerError = [this](TKEZIRCCli*, int code, S) { log.Add("error " + std::to_string(code)); };
        cli.OnRegistrationFailed = [this](TKEZIRCCli*, int code, S, bool& disconnect) {
            log.Add("regfailed " + std::to_string(code));
            // Makes a refused registration final: the client ends instead of connecting again,
            // also with automatic reconnection on.
            disconnect = true;
        };
    }
    // Searches the whole log, so an event from earlier in the test satisfies the wait at once. For
    // a repeated event, such as a second join, use the log's WaitForEvent with a count.
    bool Wait(const std::string& prefix, int timeoutMs = 10000)
    {
        return log.WaitFor([&](const std::vector<std::string>& v) { return Has(v, prefix); }, timeoutMs);
    }
    // Connect returning true means only that the attempt has begun; it does so even where the
    // connection then fails. The welcome is what shows that the server took the nickname and
    // password.
    bool Register()
    {
        return cli.Connect() && log.WaitForEvent("welcome", 1, 10000);
    }
};

} // namespace

TEST(KEZIRCCliServer, ChannelLifeWithTwoUsers)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircd server;
    ASSERT_TRUE(server.Start()) << server.Log();
    // Display names are longer than the nine characters of classic IRC.
    User a(server.Port(), "Alice_the_first_player");
    User b(server.Port(), "Bob_the_second_player");
    ASSERT_TRUE(a.Register());
    ASSERT_TRUE(b.Register());

    // The first to join creates the channel and becomes its operator. The @ before this name in
    // the list and the KICK further down depend on that.
    a.cli.JoinChannel("zul-test");
    ASSERT_TRUE(a.Wait("joined zul-test"));
    ASSERT_TRUE(a.Wait("names zul-test"));
    b.cli.JoinChannel("zul-test");
    ASSERT_TRUE(b.Wait("joined zul-test"));
    ASSERT_TRUE(b.Wait("names zul-test"));
    EXPECT_TRUE(a.Wait("userjoined zul-test Bob_the_second_player"));
    // The log is read here without a wait, which works because the wait for the names event came
    // before. The server may list the two names in either order.
    EXPECT_TRUE(Has(b.log.Events(), "names zul-test @Alice_the_first_player Bob_the_second_player") ||
                Has(b.log.Events(), "names zul-test Bob_the_second_player @Alice_the_first_player"))
        << ::testing::PrintToString(b.log.Events());

    a.cli.SetChannelTopic("zul-test", "Tonight: Doom 2");
    EXPECT_TRUE(a.Wait("topic zul-test Tonight: Doom 2 changed"));
    EXPECT_TRUE(b.Wait("topic zul-test Tonight: Doom 2 changed"));

    a.cli.SendChannelMessage("zul-test", "hello \xC3\xA9t\xC3\xA9");
    EXPECT_TRUE(b.Wait("chanmsg zul-test Alice_the_first_player hello \xC3\xA9t\xC3\xA9"));
    b.cli.SendUserMessage("Alice_the_first_player", "psst");
    EXPECT_TRUE(a.Wait("privmsg Bob_the_second_player psst"));

    b.cli.LeaveChannel("zul-test", "brb");
    EXPECT_TRUE(b.Wait("left zul-test brb"));
    EXPECT_TRUE(a.Wait("userleft zul-test Bob_the_second_player brb"));

    // A joiner sees the topic; the operator then kicks the joiner.
    b.cli.JoinChannel("zul-test");
    // The earlier change was logged with "changed" at the end, so only the topic sent on joining
    // can match here.
    EXPECT_TRUE(b.Wait("topic zul-test Tonight: Doom 2 shown"));
    // A raw command goes out as written, so the # and the colon before the reason have to be given
    // here, while the client's channel methods take the bare name.
    a.cli.SendCommand("KICK", "#zul-test Bob_the_second_player :enough");
    EXPECT_TRUE(b.Wait("kicked zul-test Bob_the_second_player enough"));
    EXPECT_TRUE(a.Wait("kicked zul-test Bob_the_second_player enough"));

    a.cli.Disconnect("done");
    b.cli.Disconnect();
    // Needs no wait: Disconnect reports the end of the connection before it returns.
    EXPECT_EQ(a.log.CountOf("disconnected"), 1u);
}

TEST(KEZIRCCliServer, AnswersTheServersPing)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircdOptions o;
    // A client that ignored the PING would be dropped after about 5 + 5 = 10 seconds, so the 11.5
    // seconds of silence below go past that.
    o.PingTimeout = 5;
    o.PongTimeout = 5;
    TNgircd server(o);
    ASSERT_TRUE(server.Start()) << server.Log();
    User a(server.Port(), "pinger");
    User b(server.Port(), "watcher");
    ASSERT_TRUE(a.Register());
    ASSERT_TRUE(b.Register());
    // Silent longer than the server's ping and pong time-outs together: a
    // client that did not answer would be dropped.
    EXPECT_FALSE(a.log.WaitForEvent("disconnected", 1, 11500));
    a.cli.SendUserMessage("watcher", "still here");
    EXPECT_TRUE(b.Wait("privmsg pinger still here"));
    EXPECT_TRUE(a.cli.Connected());
}

TEST(KEZIRCCliServer, NicknameInUse)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircd server;
    ASSERT_TRUE(server.Start()) << server.Log();
    User a(server.Port(), "SameName");
    ASSERT_TRUE(a.Register());
    // Atomic because the handler runs on the client's thread, and declared before b so that it
    // outlives the client that counts into it.
    std::atomic<int> inUse{0};
    User b(server.Port(), "SameName");
    // Switched on so that the test can see the handler's request win over it: afterwards it has to
    // be off.
    b.cli.SetAutoReconnect(true);
    b.cli.OnNickInUse = [&](TKEZIRCCli*, bool& disconnect) {
        ++inUse;
        disconnect = true;
    };
    ASSERT_TRUE(b.cli.Connect());
    // Waits for the thread to end as well: once it is gone no further attempt can raise the count,
    // so reading exactly 1 below is conclusive.
    ASSERT_TRUE(WaitUntil([&] { return inUse > 0 && !b.cli.ThreadRunning(); }, 10000));
    EXPECT_EQ(inUse.load(), 1) << "the end is final: no reconnection";
    EXPECT_FALSE(b.cli.AutoReconnect());
    EXPECT_EQ(b.log.CountOf("welcome"), 0u);
}

TEST(KEZIRCCliServer, ServerPassword)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircdOptions o;
    o.Password = "letmein";
    TNgircd server(o);
    ASSERT_TRUE(server.Start()) << server.Log();

    User wrong(server.Port(), "wrongpw", "nope");
    // With reconnection on, a refusal that was not final would lead to another try and a second
    // disconnected event.
    wrong.cli.SetAutoReconnect(true);
    ASSERT_TRUE(wrong.cli.Connect());
    // The server answers a wrong password with ERROR before the welcome.
    ASSERT_TRUE(wrong.Wait("regfailed")) << ::testing::PrintToString(wrong.log.Events());
    ASSERT_TRUE(WaitUntil([&] { return !wrong.cli.ThreadRunning(); }, 10000));
    EXPECT_EQ(wrong.log.CountOf("welcome"), 0u);
    EXPECT_EQ(wrong.log.CountOf("disconnected"), 1u);

    User right(server.Port(), "rightpw", "letmein");
    EXPECT_TRUE(right.Register());
}

TEST(KEZIRCCliServer, ReconnectsAndRejoinsAfterServerRestart)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircd server;
    ASSERT_TRUE(server.Start()) << server.Log();
    std::atomic<int> reconnected{0};
    User a(server.Port(), "Stayer");
    a.cli.SetAutoReconnect(true);
    // The owner joins its channels again after each welcome.
    a.cli.OnServerWelcome = [&](TKEZIRCCli* c) {
        // This handler replaces the one User set, so it has to log the welcome itself for the
        // waits below.
        a.log.Add("welcome");
        c->JoinChannel("zul-lobby");
    };
    a.cli.OnReconnected = [&](TKEZTcpCli*, TTcpClient*, int) { ++reconnected; };
    ASSERT_TRUE(a.cli.Connect());
    ASSERT_TRUE(a.log.WaitForEvent("names zul-lobby @Stayer", 1, 10000)) << ::testing::PrintToString(a.log.Events());

    server.Stop();
    // The client's port was set once, so the server has to come back on the same one. Waiting for
    // the loss first makes sure that the second welcome belongs to a new connection.
    ASSERT_TRUE(a.log.WaitForEvent("disconnected", 1, 10000));
    ASSERT_TRUE(server.Start()) << server.Log();
    ASSERT_TRUE(a.log.WaitForEvent("welcome", 2, 15000));
    ASSERT_TRUE(a.log.WaitForEvent("joined zul-lobby", 2, 10000));
    // The name list after the reconnect is the fresh one, not added to the
    // one from before.
    ASSERT_TRUE(a.log.WaitForEvent("names zul-lobby @Stayer", 2, 10000)) << ::testing::PrintToString(a.log.Events());
    EXPECT_GE(reconnected.load(), 1);
    EXPECT_EQ(a.log.CountOf("disconnected"), 1u);

    User b(server.Port(), "Visitor");
    ASSERT_TRUE(b.Register());
    b.cli.JoinChannel("zul-lobby");
    EXPECT_TRUE(a.Wait("userjoined zul-lobby Visitor"));
}

// Texts longer than the server's 512-byte lines arrive whole, in several
// messages cut between characters, and the connection stays up.
TEST(KEZIRCCliServer, LongTextsAreSentAsSeveralLines)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircd server;
    ASSERT_TRUE(server.Start()) << server.Log();
    User a(server.Port(), "Alice_the_first_player");
    User b(server.Port(), "Bob_the_second_player");
    ASSERT_TRUE(a.Register());
    ASSERT_TRUE(b.Register());
    a.cli.JoinChannel("zul-test");
    ASSERT_TRUE(a.Wait("joined zul-test"));
    b.cli.JoinChannel("zul-test");
    ASSERT_TRUE(b.Wait("joined zul-test"));
    ASSERT_TRUE(a.Wait("userjoined zul-test Bob_the_second_player"));

    std::string cjk;
    for (int i = 0; i < 200; ++i)
        cjk += "\xE6\xBC\xA2";  // 漢: 600 bytes in all
    std::string ascii;
    // Ten words of 6 bytes with their blank, 90 of 7 and 20 of 8 make 850 bytes, 849 once the last
    // blank is taken off.
    for (int i = 0; i < 120; ++i)
        ascii += "word" + std::to_string(i) + " ";
    std::vector<std::string> got;
    std::mutex m;
    // From here b's messages go to got instead of the log. The handlers run on the client's
    // thread, hence the lock.
    b.cli.OnChannelMessage = [&](TKEZIRCCli*, S, S, S, S, S msg) {
        std::lock_guard lock(m);
        got.emplace_back(msg);
    };
    b.cli.OnPrivateMessage = [&](TKEZIRCCli*, S, S, S, S msg) {
        std::lock_guard lock(m);
        got.emplace_back(msg);
    };
    a.cli.SendChannelMessage("zul-test", cjk);
    a.cli.SendUserMessage("Bob_the_second_player", ascii);
    // Pieces of the CJK text join as they are; those of the words were cut
    // at blanks, which a line's ends do not keep.
    auto joined = [&](size_t from, size_t to, const char* glue) {
        // Reads got without locking, so the caller must hold m. The glue goes between pieces and
        // not before the first.
        std::string all;
        for (size_t i = from; i < to; ++i)
            all += (i > from ? glue : "") + got[i];
        return all;
    };
    // A line does not keep the blank at its end, so the last word's blank would not come back.
    ascii.pop_back();
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(m);
        // Both texts land in one list, in the order they were sent, but how many pieces each took
        // is not known. So the cuts are tried in turn: with five pieces, 1 and 4, then 2 and 3,
        // until the front gives one text and the back the other.
        for (size_t cut = 1; cut < got.size(); ++cut)
            if (joined(0, cut, "") == cjk && joined(cut, got.size(), " ") == ascii)
                return true;
        return false;
    }, 10000)) << got.size() << " pieces: " << ::testing::PrintToString(got);
    // 600 and 849 bytes are each too long for one 512-byte line, so each text needs at least two
    // pieces.
    EXPECT_GE(got.size(), 4u);
    EXPECT_TRUE(a.cli.Connected());
    EXPECT_EQ(a.log.CountOf("disconnected"), 0u);
}

// A display name with letters the server refuses in nicknames gets in, and
// the other users see and reach it by that name.
TEST(KEZIRCCliServer, NamesWithAccentsChatByTheirEncodedNicknames)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircd server;
    ASSERT_TRUE(server.Start()) << server.Log();
    // The last letter is U+00EB, which the client sends as ^eb^, so the server knows this user as
    // Zo^eb^ while the events and methods show the name as given.
    User zoe(server.Port(), "Zo\xC3\xAB");
    User bob(server.Port(), "Bob");
    ASSERT_TRUE(zoe.Register()) << ::testing::PrintToString(zoe.log.Events());
    ASSERT_TRUE(bob.Register());
    zoe.cli.JoinChannel("zul-test");
    ASSERT_TRUE(zoe.Wait("joined zul-test"));
    bob.cli.JoinChannel("zul-test");
    ASSERT_TRUE(bob.Wait("names zul-test"));
    EXPECT_TRUE(Has(bob.log.Events(), "names zul-test @Zo\xC3\xAB Bob") ||
                Has(bob.log.Events(), "names zul-test Bob @Zo\xC3\xAB"))
        << ::testing::PrintToString(bob.log.Events());
    EXPECT_TRUE(zoe.Wait("userjoined zul-test Bob"));
    zoe.cli.SendChannelMessage("zul-test", "salut");
    EXPECT_TRUE(bob.Wait("chanmsg zul-test Zo\xC3\xAB salut"));
    // The receiver is given by display name; the client turns it into the nickname the server
    // knows.
    bob.cli.SendUserMessage("Zo\xC3\xAB", "psst");
    EXPECT_TRUE(zoe.Wait("privmsg Bob psst"));
    EXPECT_EQ(zoe.cli.Nickname(), "Zo\xC3\xAB");
}

// Over TLS the secure-only channel mode holds: a second user who comes over
// TLS joins, and both read each other.
TEST(KEZIRCCliServer, SecureOnlyChannelOverTls)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircdOptions options;
    options.Tls = true;
    TNgircd server(options);
    ASSERT_TRUE(server.Start()) << server.Log();
    User a(server.Port(), "Alice", "", server.CAFile());
    User b(server.Port(), "Bob", "", server.CAFile());
    ASSERT_TRUE(a.Register()) << server.Log();
    EXPECT_TRUE(a.cli.ClientSocket()->TlsActive());

    a.cli.JoinChannel("zul-secure");
    ASSERT_TRUE(a.Wait("joined zul-secure"));
    // Set while Bob is not yet connected, so his join is made against the mode and succeeds
    // because he comes over TLS.
    a.cli.SetChannelModes("zul-secure", "+sz");
    ASSERT_TRUE(b.Register());
    b.cli.JoinChannel("zul-secure");
    ASSERT_TRUE(b.Wait("joined zul-secure")) << ::testing::PrintToString(b.log.Events());
    EXPECT_TRUE(a.Wait("userjoined zul-secure Bob"));

    a.cli.SendChannelMessage("zul-secure", "over TLS");
    EXPECT_TRUE(b.Wait("chanmsg zul-secure Alice over TLS"));
    b.cli.SendChannelMessage("zul-secure", "and back");
    EXPECT_TRUE(a.Wait("chanmsg zul-secure Bob and back"));
}

// A server whose certificate is not trusted is a failed connect, never a
// connection in the clear; so is a plain server where TLS is asked for.
TEST(KEZIRCCliServer, UntrustedOrPlainServerIsRefusedOverTls)
{
    ZUL_REQUIRE_NGIRCD();
    TNgircdOptions options;
    options.Tls = true;
    TNgircd server(options);
    ASSERT_TRUE(server.Start()) << server.Log();
    zul::test::TTempDir dir("zul-tls-other");
    zul::test::TTestCertificate other;
    std::string error;
    // A certificate unrelated to the server's. Its file is passed as the trusted one, which asks
    // for TLS in both cases but fits neither server.
    ASSERT_TRUE(zul::test::MakeTestCertificate(dir.Path.string(), "other", other, error)) << error;
    TNgircd plain;
    ASSERT_TRUE(plain.Start()) << plain.Log();

    struct Case {
        const char* name;
        uint16_t port;
        bool certificate;
    } cases[] = {{"untrusted certificate", server.Port(), true}, {"plain server", plain.Port(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        User u(c.port, "Eve", "", other.CertFile);
        // The plain server never answers the handshake: it fails on time.
        u.cli.ClientSocket()->SetConnectTimeout(2000);
        std::atomic<int> failed{0};
        u.cli.TKEZTcpCli::OnConnectFailed = [&](TKEZTcpCli*, TTcpClient*) { ++failed; };
        ASSERT_TRUE(u.cli.Connect());
        ASSERT_TRUE(WaitUntil([&] { return failed.load() > 0; }, 10000));
        EXPECT_FALSE(u.cli.Connected());
        // Tells the two failures apart: a certificate that was seen and refused, against a
        // handshake that got no answer.
        EXPECT_EQ(u.cli.ClientSocket()->TlsCertificateRejected(), c.certificate);
        const std::string why = u.cli.ClientSocket()->TlsError();
        EXPECT_FALSE(why.empty());
        if (c.certificate) {
            EXPECT_NE(why.find("certificate"), std::string::npos) << why;
        }
        EXPECT_EQ(u.log.CountOf("welcome"), 0u);
    }
}

// The server checks each user's account password through PAM: the right
// one registers, a wrong one is refused before the welcome.
TEST(KEZIRCCliServer, AccountPasswordCheckedByTheServer)
{
    ZUL_REQUIRE_NGIRCD();
    zul::test::TTempDir dir("zul-chat-accounts");
    // The server may drop to an unprivileged user; it still reads the file.
    std::filesystem::permissions(dir.Path, std::filesystem::perms(0755));
    const std::string accounts = dir / "accounts";
    // The first password has a blank in it, so it has to travel whole to be accepted.
    ASSERT_TRUE(zul::test::WriteChatAccounts(accounts, {{"alice", "s3cret pass"}, {"bob", "other"}}));
    TNgircdOptions options;
    options.Tls = true;
    options.AccountsFile = accounts;
    TNgircd server(options);
    ASSERT_TRUE(server.Start()) << server.Log();

    // The account is looked up by the username, the last argument; the nickname may be spelled
    // differently.
    User good(server.Port(), "Alice", "s3cret pass", server.CAFile(), "alice");
    EXPECT_TRUE(good.Register()) << ::testing::PrintToString(good.log.Events()) << server.Log();

    // The second row uses bob's real password and shows that it opens only his own account; the
    // third shows that a valid password does not help an unknown name.
    struct Case {
        const char* name;
        const char* user;
        const char* password;
    } cases[] = {{"wrong password", "alice", "guess"},
                 {"another account's password", "alice", "other"},
                 {"unknown account", "mallory", "s3cret pass"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The nickname differs from the one already registered, so the refusal is not down to a
        // name in use.
        User bad(server.Port(), "Intruder", c.password, server.CAFile(), c.user);
        ASSERT_TRUE(bad.cli.Connect());
        EXPECT_TRUE(bad.Wait("regfailed")) << ::testing::PrintToString(bad.log.Events());
        EXPECT_EQ(bad.log.CountOf("welcome"), 0u);
    }
}
