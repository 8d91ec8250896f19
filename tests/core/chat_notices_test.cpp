// The service's notices as the service sends them: encrypted JSON from the
// IRC user "IRCAdmin" to the lobby, to a game room's channel and to this
// client alone, and notices that cannot be read.
#include "tests/core/chat_fixture.h"
#include "tests/support/scriptedserver.h"

using namespace zul;
using namespace zul::test;

namespace {

const TChatAccount kZoe{"Zoe", 7,
                        UserDoc(7, R"({"ID":40,"Name":"Kai","IsOnline":true},{"ID":41,"Name":"Mia","IsOnline":true})")};

const char *kRoomDoc =
    R"("ID":"room-7","Name":"Arena","GameID":5,"GameName":"Doom","Creator":"Kai","MaxNodes":4,"AllowsAudioChat":true)";

// The chat server is scripted here: the service's notices come from the
// user "IRCAdmin" exactly, which a real server gives only to the service.
class ChatNoticeTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        if (IsSkipped())
            return;
        c = &AddClient(kZoe, irc.Port());
        ServiceOf(0).AnswerJSON("GET", "/api/zul/gameroom", ZulOk(kRoomDoc));
        TKEZData games(R"({"Games":[{"ID":5,"Name":"Doom"}]})");
        games.SaveJSONToFile(Sides[0]->Dir.File("games.json"));
        ASSERT_TRUE(c->getGames(Sides[0]->Dir.File("games.json")));

        c->ConnectToChatServer();
        ASSERT_TRUE(irc.WaitForClient());
        ASSERT_TRUE(irc.WaitForLine("USER", true));
        irc.Send(":irc 001 Zoe :Welcome\r\n");
        ASSERT_TRUE(Pump([&] { return c->ChatChannels().GetChannel("zul-lobby") != nullptr; }));
        ASSERT_TRUE(irc.WaitForLine("JOIN #zul-lobby", true));
        Join("zul-lobby", "Zoe Kai");
        ASSERT_TRUE(Pump([&] { return c->Main.StatusHint == "Chat room is ready" && c->Main.List.Find("Kai"); }));
    }

    // The server's answer to the user's own join.
    void Join(const std::string &channel, const std::string &names)
    {
        irc.Send(":Zoe!zoe@127.0.0.1 JOIN #" + channel + "\r\n:irc 353 Zoe = #" + channel + " :" + names +
                 "\r\n:irc 366 Zoe #" + channel + " :End of NAMES list\r\n");
    }
    // A notice from the service, or from another source, then a marker
    // line; waits until the marker was handled, so the notice was too.
    void ChannelNotice(const std::string &channel, const std::string &text,
                       const std::string &source = "IRCAdmin!IRCAdmin@service")
    {
        irc.Send(":" + source + " NOTICE #" + channel + " :" + text + "\r\n");
        Marker();
    }
    void PrivateNotice(const std::string &text)
    {
        irc.Send(":IRCAdmin!IRCAdmin@service NOTICE Zoe :" + text + "\r\n");
    }
    void Marker()
    {
        const std::string marker = "marker " + std::to_string(++markers);
        irc.Send(":IRCAdmin!IRCAdmin@service PRIVMSG #zul-lobby :" + marker + "\r\n");
        ASSERT_TRUE(Pump([&] { return c->Main.HasLine("<IRCAdmin> " + marker); }));
    }
    // The lobby lines since the last call, markers left out.
    std::vector<std::string> NewLines()
    {
        std::vector<std::string> out;
        for (size_t i = seen; i < c->Main.Lines.size(); ++i)
            if (c->Main.Lines[i].find("<IRCAdmin> marker") != 0)
                out.push_back(c->Main.Lines[i]);
        seen = c->Main.Lines.size();
        return out;
    }

    TScriptedServer irc;
    TTestChatClient *c = nullptr;
    int markers = 0;
    size_t seen = 0;
};

} // namespace

TEST_F(ChatNoticeTest, LobbyEventsFromTheService)
{
    c->Config().EnableSystemTrayIcon = true;
    c->Config().DisplayNotifications = true;
    c->Config().DisplayFriendNotifications = true;
    NewLines();
    struct Case {
        const char *json;
        std::vector<std::string> lines;
    } cases[] = {
        {R"({"ID":200,"User":"Kai","IsIdle":true})", {"*Your friend Kai is now AFK*"}},
        {R"({"ID":200,"User":"Kai","IsIdle":false})", {"*Your friend Kai is now online*"}},
        // Not a friend: no line.
        {R"({"ID":200,"User":"Bob","IsIdle":true})", {}},
        {R"({"ID":205,"User":"Kai","LFGOption":3,"GameName":"Doom"})", {"*Kai is looking to play some Doom.*"}},
        {R"({"ID":205,"User":"Kai","LFGOption":1})", {"*Kai is no longer looking to play.*"}},
        {R"({"ID":205,"User":"Zoe","LFGOption":2})", {"*You are now looking to play anything.*"}},
        // An option the service does not have writes an empty notice.
        {R"({"ID":205,"User":"Kai","LFGOption":0})", {"**"}},
        {R"({"ID":301,"ClientVersion":"1.0.0.0"})", {}},
        {R"({"ID":301,"ClientVersion":"9.9.9"})",
         {"*Version 9.9.9 of the ZUL Client is now available!  Use \"Check for Updates\" from the \"Help\" menu or "
          "system tray menu to update.*"}},
        // The code is read as 16 bits: 65736 is 200.
        {R"({"ID":65736,"User":"Kai","IsIdle":true})", {"*Your friend Kai is now AFK*"}},
        {R"({"ID":201,"User":"Kai","NewHandle":"Kay"})", {"*Kai has changed their Display Name to Kay*"}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.json);
        ChannelNotice("zul-lobby", MakeNotice(k.json, "zul-lobby"));
        EXPECT_EQ(NewLines(), k.lines);
    }
    EXPECT_EQ(c->User()->Friends().GetFriendByName("Kay")->ID(), 40);
    EXPECT_TRUE(c->User()->Friends().GetFriendByName("Kay")->IsIdle());
    EXPECT_EQ(c->Main.Balloons, (std::vector<std::string>{
                                    "Friend Status: Your friend Kai is now online",
                                    "System Alert: Version 9.9.9 of the ZUL Client is now available!  Use \"Check for "
                                    "Updates\" from the \"Help\" menu or system tray menu to update.",
                                }));
}

TEST_F(ChatNoticeTest, RoomEventsFromTheService)
{
    c->Config().PlayChatAlert = true;
    NewLines();
    // 400: an unknown room is fetched and listed; an announcement is told.
    ChannelNotice("zul-lobby",
                  MakeNotice(R"({"ID":400,"User":"Kai","GameID":5,"GameRoomID":"room-7","IsAnnouncement":true})",
                             "zul-lobby"));
    EXPECT_TRUE(c->Main.Called("list room room-7"));
    EXPECT_EQ(NewLines(), std::vector<std::string>{
                              "*Kai says a game room for the game \"Doom\" named \"Arena\" is available!*"});
    // The alert, and one for the marker message.
    EXPECT_EQ(c->Sounds, (std::vector<std::string>{"chat_alert.wav", "chat_alert.wav"}));
    std::shared_ptr<TZULGameRoom> room = c->getGameRoomObject("room-7");
    ASSERT_TRUE(room);

    // 403 for a room the user is not in does nothing.
    ChannelNotice("zul-lobby", MakeNotice(R"({"ID":403,"User":"Kai","GameID":5,"GameRoomID":"room-7"})", "zul-lobby"));

    // In the room: its window, its channel, with Kai there.
    TFakeChatWindow w;
    w.Kind = cwGameRoom;
    w.Room = room;
    w.Debug = true;
    room->SetRoomForm(&w);
    room->SetEntered(true);
    c->ChatChannels().AddChannel("room-7", &w, "Arena", false, "");
    c->ChatClient().JoinChannel("room-7");
    ASSERT_TRUE(irc.WaitForLine("JOIN #room-7", true));
    Join("room-7", "@Kai Zoe");
    ASSERT_TRUE(Pump([&] { return w.Ready && w.List.Find("Kai"); }));
    EXPECT_TRUE(w.HasLine("*Game room is ready*"));
    EXPECT_EQ(w.StatusHint, "Game room is ready");

    // 202, 206, 203 go by the room's own key.
    struct Case {
        const char *json;
        std::string line;
        int image;
    } cases[] = {
        {R"({"ID":202,"User":"Kai","AudioChatEnabled":true})", "*Kai has connected to the server*", uiAudioChatOn},
        {R"({"ID":206,"User":"Kai","Downloading":true})", "*Kai has started downloading custom objects...*", uiDownloading},
        {R"({"ID":206,"User":"Kai","Downloading":false})", "*Kai has compeleted downloading custom objects!*", uiOnline},
        {R"({"ID":203,"User":"Kai"})", "*Kai has disconnected from the server*", uiOnline},
        {R"({"ID":202,"User":"Zoe","AudioChatEnabled":false})", "*You have connected to the server*", -2},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.json);
        ChannelNotice("room-7", MakeNotice(k.json, "room-7"));
        EXPECT_TRUE(w.HasLine(k.line));
        if (k.image != -2) {
            EXPECT_EQ(w.List.Find("Kai")->FImage, k.image);
        }
    }
    TChatUser *kaiUser = c->ChatChannels().GetChannel("room-7")->Users().GetUser("Kai");
    EXPECT_EQ(kaiUser->GameRoomUser(), nullptr);

    // 403 now presses Launch for the user whose profile has the game.
    TKEZData profileData(R"({"ID":11,"Name":"Main"})");
    c->Main.Profile = std::make_shared<TZULUserProfile>(profileData);
    TKEZData ug(R"({"ID":3,"GameID":5})");
    c->Main.Profile->AddGame(std::make_shared<TZULUserGame>(ug, c->getGameObject(5)));
    ChannelNotice("zul-lobby", MakeNotice(R"({"ID":403,"User":"Kai","GameID":5,"GameRoomID":"room-7"})", "zul-lobby"));
    EXPECT_EQ(w.LaunchPresses, 1);
    // Not for the user's own launch.
    ChannelNotice("zul-lobby", MakeNotice(R"({"ID":403,"User":"Zoe","GameID":5,"GameRoomID":"room-7"})", "zul-lobby"));
    EXPECT_EQ(w.LaunchPresses, 1);

    // 401: the room the user is in is left and dropped.
    ChannelNotice("zul-lobby", MakeNotice(R"({"ID":401,"User":"Kai","GameRoomID":"room-7"})", "zul-lobby"));
    EXPECT_TRUE(c->Main.Called("leave room room-7"));
    EXPECT_EQ(c->getGameRoomObject("room-7"), nullptr);
}

TEST_F(ChatNoticeTest, UnreadableNoticesAreDroppedAndLogged)
{
    NewLines();
    const std::string valid = R"({"ID":205,"User":"Kai","LFGOption":2})";
    struct Case {
        std::string text;
        const char *logged;
    } cases[] = {
        {"zz11", "could not be read"},
        {"", "could not be read"},
        {MakeNotice(valid, "zul-games"), "could not be read"},         // another channel's key
        {MakeNotice("not json at all", "zul-lobby"), "could not be read"},
        {MakeNotice("[1,2,3]", "zul-lobby"), "could not be read"},
        {MakeNotice(R"({"User":"Kai"})", "zul-lobby"), "could not be read"}, // no event code
        {MakeNotice(R"({"ID":999,"User":"Kai"})", "zul-lobby"), "unknown event code 999"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.text);
        const size_t before = c->LogCount(k.logged);
        ChannelNotice("zul-lobby", k.text.empty() ? std::string(" ") : k.text);
        EXPECT_TRUE(NewLines().empty());
        EXPECT_TRUE(WaitUntil([&] { return c->LogCount(k.logged) == before + 1; }));
    }
    // The same notice from a source that is not exactly the service's user
    // and nickname is plain text.
    const std::string hex = MakeNotice(valid, "zul-lobby");
    for (const std::string source : {"ircadmin!ircadmin@x", "Faker!IRCAdmin@x", "IRCAdmin!~IRCAdmin@x"}) {
        ChannelNotice("zul-lobby", hex, source);
        EXPECT_EQ(NewLines(), std::vector<std::string>{"*" + source.substr(0, source.find('!')) + " [" + hex + "]*"});
    }
}

TEST_F(ChatNoticeTest, LoggedOnElsewhereEndsTheSession)
{
    // Under another account's key it is not for this client.
    PrivateNotice(MakeNotice(R"({"ID":100,"Message":"Elsewhere"})", "8"));
    Marker();
    EXPECT_TRUE(c->LoggedIn());
    EXPECT_TRUE(c->WaitLogged("private service notice"));

    PrivateNotice(MakeNotice(R"({"ID":100,"Message":"Elsewhere"})", "7"));
    ASSERT_TRUE(Pump([&] { return !c->LoggedIn(); }));
    EXPECT_TRUE(c->Main.HasLine("Logged out."));
    EXPECT_TRUE(c->Main.HasLine("*You have logged on from another location.*"));
    EXPECT_FALSE(c->ChatClient().AutoReconnect());
    EXPECT_TRUE(irc.WaitClosed());
}

// A client with no server to talk to: its web calls fail at once (a
// room refresh keeps the cached room), and lines are handed to its IRC
// client as if they came from the server.
struct TOfflineClient {
    TTempFolder Dir;
    std::unique_ptr<TTestChatClient> Client;
    TOfflineClient()
    {
        TZULClientConfigPaths paths{Dir.Path() + "/home", Dir.Path() + "/program", Dir.Path() + "/etc"};
        TZULBuildSettings build = LoadBuildSettings();
        build.Site = "https://127.0.0.1:1";
        Client = std::make_unique<TTestChatClient>("", false, build, paths);
        Client->ChatClient().SetNickname("Zoe");
    }
};

// What a real server does not send.
TEST(ChatInput, QuitWithoutReasonAndNamesWithTheServiceUser)
{
    TestGUIPump gui;
    CreateGUIEventQueue();
    {
        TOfflineClient offline;
        TTestChatClient &c = *offline.Client;
        std::shared_ptr<TChatChannel> lobby = c.ChatChannels().AddChannel("zul-lobby", &c.Main, "", false, "");
        auto feed = [&](const std::string &line) {
            const std::string l = line + "\r\n";
            c.ChatClient().ProcessInput(l.data(), l.size());
        };
        feed(":irc 353 Zoe = #zul-lobby :Zoe !IRCAdmin @Bob IRCAdmin");
        feed(":irc 366 Zoe #zul-lobby :End of NAMES list");
        ASSERT_TRUE(gui.PumpUntil([&] { return c.Main.List.Count() == 3; }));
        EXPECT_NE(c.Main.List.Find("Bob"), nullptr);
        // Only the marked entry is the service's.
        EXPECT_NE(c.Main.List.Find("IRCAdmin"), nullptr);
        EXPECT_EQ(c.Main.UserCount, 3);

        feed(":Bob!b@h QUIT");
        ASSERT_TRUE(gui.PumpUntil([&] { return c.Main.HasLine("*Bob has quit*"); }));
        EXPECT_EQ(c.Main.List.Find("Bob"), nullptr);
        EXPECT_EQ(c.Main.UserCount, 2);
    }
    DestroyGUIEventQueue();
}

// A game room's own join: its notices by who the user is and how the room
// is hosted, and the launch a room window was opened with.
TEST(ChatInput, GameRoomJoinNotices)
{
    TestGUIPump gui;
    CreateGUIEventQueue();
    {
        TOfflineClient offline;
        TTestChatClient &c = *offline.Client;
        struct Case {
            const char *room;
            bool autoLaunchWindow;
            bool launch;
            std::vector<std::string> lines;
        } cases[] = {
            // Not logged in, so the user's display name is empty: a room
            // without a creator is the user's own, and with a second player
            // in it the user may launch it.
            {R"({"ID":"r1","AutoLaunch":true,"Creator":"","NumUsers":2,"isOnline":true})", false, true,
             {"*Game room is ready*", "*You will be able to launch the game when enough players join.*",
              "*You may launch the game now!*"}},
            // Only the creator launches an auto-launch room.
            {R"({"ID":"r2","AutoLaunch":true,"Creator":"Kai","NumUsers":2,"isOnline":true})", false, false,
             {"*Game room is ready*",
              "*The creator of this room will launch the game for everyone when enough players join.*"}},
            {R"({"ID":"r3","Creator":"Kai","IsNonDedicatedOwner":true,"MustWaitForMaxNodes":true,"MaxNodes":4,)"
             R"("TempNodesActive":true,"TempMaxNodes":3,"CurNodes":3})",
             // Full at its lowered size: no launch until a player leaves.
             true, false,
             {"*Game room is ready*", "** You must launch the game to start the server **",
              "*You may change the max number of players to wait for*",
              "*Game in progress with temporarily lowered max players.  You will have to wait until players exit "
              "the game.*"}},
        };
        for (const Case &k : cases) {
            SCOPED_TRACE(k.room);
            TKEZData data(k.room);
            auto room = std::make_shared<TZULGameRoom>(data);
            TFakeChatWindow w;
            w.Kind = cwGameRoom;
            w.Room = room;
            w.AutoLaunchFlag = k.autoLaunchWindow;
            c.ChatChannels().AddChannel(room->ID(), &w, room->Name(), false, "");
            const std::string line = ":Zoe!z@h JOIN #" + room->ID() + "\r\n";
            c.ChatClient().ProcessInput(line.data(), line.size());
            ASSERT_TRUE(gui.PumpUntil([&] { return w.Ready; }));
            EXPECT_EQ(w.Lines, k.lines);
            EXPECT_EQ(w.Launch, k.launch);
            EXPECT_EQ(w.LaunchPresses, k.autoLaunchWindow ? 1 : 0);
            c.ChatChannels().RemoveChannel(room->ID());
        }

        // Users the service reports in an entered room get their state.
        TKEZData data(R"({"ID":"r9","AllowsAudioChat":true})");
        auto room = std::make_shared<TZULGameRoom>(data);
        TFakeChatWindow w;
        w.Kind = cwGameRoom;
        c.ChatChannels().AddChannel("r9", &w, "", false, "");
        struct User {
            const char *name;
            bool audio, downloading;
            int image;
        } users[] = {{"Kai", true, false, uiAudioChatOn}, {"Mia", false, false, uiAudioChatOff},
                     {"Bob", true, true, uiDownloading}};
        for (const User &u : users) {
            TZULConnectedGameRoomUserEvent e(nullptr, room, u.name, u.audio, u.downloading);
            c.Handle_ConnectedGameRoomUserEvent(e);
            ASSERT_NE(w.List.Find(u.name), nullptr);
            EXPECT_EQ(w.List.Find(u.name)->FImage, u.image) << u.name;
        }
        // Known state stays as it is.
        TZULConnectedGameRoomUserEvent again(nullptr, room, "Kai", false, true);
        c.Handle_ConnectedGameRoomUserEvent(again);
        EXPECT_EQ(w.List.Find("Kai")->FImage, uiAudioChatOn);
        EXPECT_EQ(w.List.Count(), 3);
    }
    DestroyGUIEventQueue();
}
