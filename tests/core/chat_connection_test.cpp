// The chat connection of the client object against a real IRC server: the
// welcome and the lobby, other users coming and going, messages, and losing
// the connection.
#include "tests/core/chat_fixture.h"

#include "foundation/KEZIRCCli.h"
#include "tests/support/chat_accounts.h"

#include <filesystem>

using namespace zul;
using namespace zul::test;

namespace {

const TChatAccount kZoe{"Zoe", 7,
                        UserDoc(7, R"({"ID":40,"Name":"Kai","IsOnline":true},{"ID":41,"Name":"Mia","IsOnline":true})")};

} // namespace

TEST_F(ChatTest, WelcomeOpensTheLobbyAndOffersTheRooms)
{
    TTestChatClient &c = AddClient(kZoe);
    ASSERT_TRUE(ConnectToLobby(c));
    TFakeMainWindow &m = c.Main;

    EXPECT_TRUE(m.HasLine("Connecting to global chat system..."));
    EXPECT_TRUE(m.HasLine("Welcome to Zulmara!"));
    EXPECT_TRUE(m.HasLine("*Your public IP address is 203.0.113.9*"));
    // No auto-join rooms: still the plural form.
    EXPECT_TRUE(m.HasLine("*You are auto-joining 0 chat rooms*"));
    EXPECT_TRUE(m.Called("lobby on"));
    EXPECT_TRUE(m.Called("enter lobby"));
    EXPECT_TRUE(m.Called("sysops hidden"));
    EXPECT_EQ(m.Available, (std::vector<std::string>{"Help", "Games Discussion"}));
    EXPECT_TRUE(c.ChatChannels().GetChannel("zul-help"));
    EXPECT_FALSE(c.ChatChannels().GetChannel("zul-sysops"));
    // The lobby is never counted.
    EXPECT_EQ(m.TotalRooms, "0 / 9");
    EXPECT_TRUE(c.IsOnline());
    bool reported = false;
    for (const TRecordedRequest &r : ServiceOf(0).Requests())
        reported |= r.Path == "/api/zul/user/updateOnlineStatus" && r.Body == R"({"IsOnline":true})";
    EXPECT_TRUE(reported);

    // Neither friend is in the lobby's names: both are offline now.
    TZULUserFriends &friends = c.User()->Friends();
    ASSERT_TRUE(Pump([&] { return friends.OnlineCount() == 0; }));
    EXPECT_TRUE(m.HasLine("*You have 0 friends online*"));
    // The user lists itself, and the online users' idle states arrive.
    ASSERT_NE(m.List.Find("Zoe"), nullptr);
    EXPECT_EQ(m.List.Find("Zoe")->FImage, uiOnline);
    EXPECT_EQ(m.UserCount, 1);

    // The lobby's operator on a plain link: the modes it sets leave the
    // lobby open to the next user ("z" would admit secure links only).
    TPeer kai("Kai", Ircd.Port());
    ASSERT_TRUE(kai.Connect());
    EXPECT_TRUE(kai.Join("zul-lobby"));
}

TEST_F(ChatTest, OthersComeAndGoInTheLobby)
{
    // The lobby's operator is someone else, so the lobby stays open to all.
    TPeer host("Host", Ircd.Port());
    ASSERT_TRUE(host.Connect());
    ASSERT_TRUE(host.Join("zul-lobby"));
    TTestChatClient &c = AddClient(kZoe);
    c.Config().PlayChatAlert = true;
    ASSERT_TRUE(ConnectToLobby(c));
    TFakeMainWindow &m = c.Main;

    TPeer kai("Kai", Ircd.Port());
    ASSERT_TRUE(kai.Connect());
    ASSERT_TRUE(kai.Join("zul-lobby"));
    ASSERT_TRUE(Pump([&] { return m.List.Find("Kai") != nullptr; }));
    EXPECT_EQ(m.UserCount, 3);
    EXPECT_TRUE(m.HasLine("*Your friend Kai is now online*"));
    EXPECT_TRUE(c.User()->Friends().GetFriendByName("Kai")->IsOnline());

    // The service's user never shows.
    TPeer admin("IRCAdmin", Ircd.Port(), "IRCAdmin");
    ASSERT_TRUE(admin.Connect());
    ASSERT_TRUE(admin.Join("zul-lobby"));

    // A lobby message: shown, not logged, and the alert plays.
    kai.Irc().SendChannelMessage("zul-lobby", "hello there");
    ASSERT_TRUE(Pump([&] { return m.HasLine("<Kai> hello there"); }));
    EXPECT_EQ(m.List.Find("IRCAdmin"), nullptr);
    EXPECT_EQ(c.LogText().find("hello there"), std::string::npos);
    EXPECT_EQ(c.Sounds, std::vector<std::string>{"chat_alert.wav"});
    // While a game runs, no alert.
    c.SetGamesRunning(1);
    kai.Irc().SendChannelMessage("zul-lobby", "again");
    ASSERT_TRUE(Pump([&] { return m.HasLine("<Kai> again"); }));
    EXPECT_EQ(c.Sounds.size(), 1u);
    c.SetGamesRunning(0);

    // A private message without an open private session shows nothing.
    kai.Irc().SendUserMessage("Zoe", "psst");
    kai.Irc().SendChannelMessage("zul-lobby", "marker");
    ASSERT_TRUE(Pump([&] { return m.HasLine("<Kai> marker"); }));
    EXPECT_FALSE(m.HasLine("<Kai> psst"));

    // A plain channel notice from a user is shown as text.
    kai.Irc().SendChannelNotice("zul-lobby", "look");
    ASSERT_TRUE(Pump([&] { return m.HasLine("*Kai [look]*"); }));

    // A quit with a reason prints nothing in the lobby; the friend is offline.
    kai.Irc().Disconnect("bye now");
    ASSERT_TRUE(Pump([&] { return m.List.Find("Kai") == nullptr; }));
    EXPECT_FALSE(c.User()->Friends().GetFriendByName("Kai")->IsOnline());
    EXPECT_TRUE(m.HasLine("*Your friend Kai has gone offline*"));
    for (const std::string &line : m.Lines)
        EXPECT_EQ(line.find("bye now"), std::string::npos) << line;
    EXPECT_EQ(m.UserCount, 2);
}

TEST_F(ChatTest, ChatRoomWindowFollowsJoinsTopicsKicksAndLeaves)
{
    TTestChatClient &c = AddClient(kZoe);
    ASSERT_TRUE(ConnectToLobby(c));
    TPeer kai("Kai", Ircd.Port());
    ASSERT_TRUE(kai.Connect());
    // Kai holds the room first, so Kai is its operator.
    ASSERT_TRUE(kai.Join("zul-games"));
    kai.Irc().SetChannelTopic("zul-games", "Old games");
    ASSERT_TRUE(kai.Log().WaitForEvent("topic zul-games Old games", 1, 10000));

    // The main window's EnterChatRoom opens a window and joins.
    TFakeChatWindow room;
    std::shared_ptr<TChatChannel> ch = c.ChatChannels().GetChannel("zul-games");
    ASSERT_TRUE(ch);
    ch->SetForm(&room);
    c.ChatClient().JoinChannel("zul-games");
    ASSERT_TRUE(Pump([&] { return room.Ready && room.List.Find("Kai") && room.HasLine("*Topic: Old games*"); }));
    EXPECT_TRUE(room.HasLine("*Chat room is ready*"));
    EXPECT_EQ(room.StatusHint, "Chat room is ready");
    EXPECT_EQ(c.Main.TotalRooms, "1 / 9");
    // Kai's image comes from the lobby list when Kai is there, else online.
    EXPECT_EQ(room.List.Find("Kai")->FImage, uiOnline);

    kai.Irc().SetChannelTopic("zul-games", "New games");
    ASSERT_TRUE(Pump([&] { return room.HasLine("*The topic has been changed to: New games*"); }));
    EXPECT_EQ(ch->Topic(), "New games");

    TPeer bob("Bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    ASSERT_TRUE(bob.Join("zul-games"));
    ASSERT_TRUE(Pump([&] { return room.HasLine("*Bob has joined the chat room*"); }));
    bob.Irc().LeaveChannel("zul-games");
    ASSERT_TRUE(Pump([&] { return room.HasLine("*Bob has left the chat room*"); }));
    EXPECT_EQ(room.List.Find("Bob"), nullptr);
    ASSERT_TRUE(bob.Join("zul-games"));
    ASSERT_TRUE(Pump([&] { return room.List.Find("Bob") != nullptr; }));
    kai.Irc().SendCommand("KICK", "#zul-games Bob :out");
    ASSERT_TRUE(Pump([&] { return room.HasLine("*Bob has been kicked from the chat room*"); }));
    EXPECT_EQ(room.List.Find("Bob"), nullptr);

    // The user is kicked: the room is left, the lobby says so.
    kai.Irc().SendCommand("KICK", "#zul-games Zoe :bye");
    ASSERT_TRUE(Pump([&] { return c.Main.HasLine("*You have been kicked from the chat room!*"); }));
    // The fake main window keeps the channel; the window on this stack must
    // not stay its form after the test, while the client lives on.
    ch->SetForm(nullptr);
}

TEST_F(ChatTest, LosingTheServerLeavesTheRoomsAndReconnects)
{
    TTestChatClient &c = AddClient(kZoe);
    ASSERT_TRUE(ConnectToLobby(c));
    TFakeMainWindow &m = c.Main;

    Ircd.Stop();
    ASSERT_TRUE(Pump([&] { return m.HasLine("Disconnected from global chat system."); }));
    EXPECT_TRUE(m.Called("leave all (disconnected)") || m.Called("leave all"));
    EXPECT_TRUE(m.Called("chat rooms off"));
    EXPECT_TRUE(m.Called("lobby offline"));
    EXPECT_EQ(c.ChatChannels().Count(), 0);
    EXPECT_EQ(m.TotalRooms, "0 / 9");
    EXPECT_EQ(m.UserCount, 0);
    EXPECT_FALSE(c.IsOnline());
    ASSERT_TRUE(Pump([&] { return m.HasLine("Will try to reconnect in 5 seconds."); }));

    // Back again: registered and in the lobby once more.
    m.StatusHint.clear();
    ASSERT_TRUE(Ircd.Start());
    ASSERT_TRUE(Gui.PumpUntil([&] { return m.StatusHint == "Chat room is ready"; }, std::chrono::seconds(30)));
    EXPECT_TRUE(c.IsOnline());
}

TEST_F(ChatTest, NickInUseEndsTheConnectionForGood)
{
    TPeer taken("Zoe", Ircd.Port());
    ASSERT_TRUE(taken.Connect());
    TTestChatClient &c = AddClient(kZoe);
    c.ConnectToChatServer();
    ASSERT_TRUE(Pump([&] { return !c.ChatClient().ThreadRunning(); }));
    Gui.RunPending();
    EXPECT_FALSE(c.Main.HasLine("Will try to reconnect in 5 seconds."));
    EXPECT_FALSE(c.ChatClient().AutoReconnect());
}

// A chat server that refuses the account's password ends the connection
// for good and the lobby says why, instead of retrying every 5 seconds.
TEST_F(ChatTest, ARefusedLoginStopsAndSaysWhy)
{
    TNgircdOptions o;
    o.Password = "not-the-account-password";
    TNgircd strict(o);
    ASSERT_TRUE(strict.Start()) << strict.Log();
    TTestChatClient &c = AddClient(kZoe, strict.Port());
    c.ConnectToChatServer();
    ASSERT_TRUE(Pump([&] {
        for (const std::string &l : c.Main.Lines)
            if (l.rfind("The chat server refused the login", 0) == 0)
                return true;
        return false;
    }));
    ASSERT_TRUE(Pump([&] { return !c.ChatClient().ThreadRunning(); }));
    EXPECT_TRUE(Pump([&] { return c.Main.HasLine("Disconnected from global chat system."); }));
    EXPECT_FALSE(c.Main.HasLine("Will try to reconnect in 5 seconds.")) << ::testing::PrintToString(c.Main.Lines);
    EXPECT_FALSE(c.ChatClient().AutoReconnect());
    EXPECT_FALSE(c.IsOnline()) << ::testing::PrintToString(c.Main.Lines);
}

namespace {

bool HasLineStarting(const TFakeMainWindow &m, const std::string &prefix)
{
    for (const std::string &l : m.Lines)
        if (l.rfind(prefix, 0) == 0)
            return true;
    return false;
}

} // namespace

// The deployment's chat server over TLS checks the account password itself:
// the right one reaches the lobby, a wrong one is refused, and the lobby says
// so and stops trying.
TEST_F(ChatTest, SecureChatServerChecksTheAccountPassword)
{
    TTempFolder accounts;
    std::filesystem::permissions(accounts.Path(), std::filesystem::perms(0755)); // read by the server's user
    const std::string file = accounts.Path() + "/accounts";
    // Zed's chat account has another password than the one the client
    // logs in with.
    ASSERT_TRUE(WriteChatAccounts(file, {{"Zoe", "pw"}, {"Zed", "changed"}}));
    TNgircdOptions o;
    o.CertFile = Cert.CertFile;
    o.KeyFile = Cert.KeyFile;
    o.AccountsFile = file;
    TNgircd secure(o);
    ASSERT_TRUE(secure.Start()) << secure.Log();

    TTestChatClient &good = AddClient(kZoe, secure.Port(), true);
    ASSERT_TRUE(ConnectToLobby(good)) << secure.Log();
    EXPECT_TRUE(good.ChatClient().ClientSocket()->TlsActive());

    TTestChatClient &bad = AddClient(TChatAccount{"Zed", 8, UserDoc(8, "")}, secure.Port(), true);
    bad.ConnectToChatServer();
    ASSERT_TRUE(Pump([&] { return HasLineStarting(bad.Main, "The chat server refused the login"); }))
        << ::testing::PrintToString(bad.Main.Lines) << secure.Log();
    ASSERT_TRUE(Pump([&] { return !bad.ChatClient().ThreadRunning(); }));
    EXPECT_TRUE(Pump([&] { return bad.Main.HasLine("Disconnected from global chat system."); }));
    EXPECT_FALSE(bad.Main.HasLine("Will try to reconnect in 5 seconds."));
    EXPECT_FALSE(bad.IsOnline());
}

// A chat server whose certificate the deployment does not trust is never
// talked to: the lobby says why the connection failed.
TEST_F(ChatTest, UntrustedChatServerIsAFailedConnect)
{
    TNgircdOptions o;
    o.Tls = true; // a certificate of its own, not the deployment's
    o.Password = "pw";
    TNgircd other(o);
    ASSERT_TRUE(other.Start()) << other.Log();
    TTestChatClient &c = AddClient(kZoe, other.Port(), true);
    c.ConnectToChatServer();
    ASSERT_TRUE(Pump([&] {
        return HasLineStarting(c.Main, "Failed to connect to global chat system: the server's certificate was not accepted");
    })) << ::testing::PrintToString(c.Main.Lines);
    EXPECT_FALSE(c.IsOnline());
    c.ChatClient().Disconnect();
}

// Lines without a chat connection: notices, time stamps and player
// connectivity lines.
TEST(ChatOutput, LinesNoticesAndConnectivity)
{
    TTempFolder dir;
    TZULClientConfigPaths paths{dir.Path() + "/home", dir.Path() + "/program", dir.Path() + "/etc"};
    TTestChatClient c("", false, LoadBuildSettings(), paths);
    TFakeChatWindow room;
    room.Kind = cwGameRoom;

    EXPECT_EQ(TZULClient::ChatNotice("hi"), "*hi*");
    struct Case {
        bool debugSetting, roomDebug;
        TChatMessageType type;
        bool shown;
    } cases[] = {
        {false, false, cmNormal, true},
        {false, false, cmPlayerConnectivity, false},
        {true, false, cmPlayerConnectivity, true},
        {false, true, cmPlayerConnectivity, true},
    };
    for (const Case &k : cases) {
        room.Lines.clear();
        c.Config().DebugMode = k.debugSetting;
        room.Debug = k.roomDebug;
        c.DisplayChatMessage(&room, "  line  ", true, k.type);
        EXPECT_EQ(room.HasLine("line"), k.shown);
    }
    // Logged whether shown or not, trimmed.
    EXPECT_TRUE(c.WaitLogged(": line\r\n"));
    // A connectivity line in a chat room window never shows without the
    // setting, whatever the room box says.
    TFakeChatWindow chat;
    chat.Debug = true;
    c.Config().DebugMode = false;
    c.DisplayChatMessage(&chat, "x", false, cmPlayerConnectivity);
    EXPECT_TRUE(chat.Lines.empty());

    c.Config().DisplayMessageTimestamps = true;
    c.DisplayChatMessage(&chat, "stamped", false);
    c.DisplayChatMessage(&chat, "", false);
    ASSERT_EQ(chat.Lines.size(), 2u);
    // "[yyyy-mm-dd hh:mm:ss.zzz AM] stamped"
    EXPECT_EQ(chat.Lines[0].size(), std::string("[2026-01-01 01:02:03.456 AM] stamped").size());
    EXPECT_EQ(chat.Lines[0].substr(0, 1), "[");
    EXPECT_TRUE(chat.Lines[0].ends_with("M] stamped"));
    EXPECT_EQ(chat.Lines[1], "");

    // Notices go to the current chat tab's window, else to the lobby.
    c.Config().DisplayMessageTimestamps = false;
    c.DisplayChatNotice("to lobby", false);
    EXPECT_TRUE(c.Main.HasLine("*to lobby*"));
    std::shared_ptr<TChatChannel> ch = c.ChatChannels().AddChannel("zul-help", &chat, "Help", false, "");
    c.Main.CurrentChannel = ch;
    c.DisplayChatNotice("to help", false);
    EXPECT_TRUE(chat.HasLine("*to help*"));

    EXPECT_TRUE(TZULClient::ChannelIsUserChatRoom("zul-user-5"));
    EXPECT_FALSE(TZULClient::ChannelIsUserChatRoom("xzul-user-5"));
}
