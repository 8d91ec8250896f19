// Invitations, friendships and private sessions between two client objects
// over a real IRC server, with a third plain IRC user where a test needs
// one more inviter.
#include "tests/core/chat_fixture.h"

using namespace zul;
using namespace zul::test;

namespace {

// The number is written twice because the login answer and the user document each carry it. The
// friendship test relies on 7 for Zoe and 40 for Kai.
const TChatAccount kZoe{"Zoe", 7, UserDoc(7, "")};
const TChatAccount kKai{"Kai", 40, UserDoc(40, "")};

// Tests act on one client and watch the other. What a client does on a direct call can be checked
// right away, while what has to cross the chat server is waited for through Shows, WaitNotice or
// Pump, which also let both clients handle their events.
class ChatInviteTest : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // A skip in the base leaves only the base's SetUp, and without this check the peer below
        // would try a server that was never started.
        if (IsSkipped())
            return;
        // Someone else holds the lobby, so neither client makes it secret.
        host = std::make_unique<TPeer>("Host", Ircd.Port());
        ASSERT_TRUE(host->Connect());
        ASSERT_TRUE(host->Join("zul-lobby"));
        // Zoe is added first, so ServiceOf(0) is hers and ServiceOf(1) is Kai's. Both pointers
        // refer to objects owned by Sides.
        zoe = &AddClient(kZoe);
        kai = &AddClient(kKai);
        for (TTestChatClient *c : {zoe, kai}) {
            // Every client starts from the same switches: no invitation is accepted unasked and
            // none is refused outright, so it leads to a prompt. Tests then flip the one switch
            // they are about.
            TZULClientConfig &cfg = c->Config();
            cfg.AcceptPrivateInvites = false;
            cfg.AcceptChatRoomInvites = false;
            cfg.AcceptFriendChatRoomInvitesOnly = false;
            cfg.AcceptFriendPrivateInvitesOnly = false;
            cfg.DisableChatInvites = false;
            cfg.DisableGameRoomInvites = false;
            cfg.DisableAFKInvites = false;
            ASSERT_TRUE(ConnectToLobby(*c));
        }
    }

    // Waits until the lobby shows the line.
    bool Shows(TTestChatClient &c, const std::string &line)
    {
        return Pump([&] { return c.Main.HasLine(line); });
    }
    // The decrypted notices the plain user received from nick.
    std::vector<std::string> NoticesFrom(TPeer &peer, const std::string &nick, const std::string &own)
    {
        std::vector<std::string> out;
        // The trailing space ends the nickname, so notices from "Kai2" are not taken for Kai's.
        const std::string prefix = "notice " + nick + " ";
        for (const std::string &e : peer.Log().Events())
            if (e.starts_with(prefix))
                out.push_back(ReadNotice(e.substr(prefix.size()), own + ";" + nick));
        return out;
    }
    bool WaitNotice(TPeer &peer, const std::string &nick, const std::string &own, const std::string &json)
    {
        // The whole log is decrypted again on each pass. The JSON is compared as text, so the
        // order of members and the spacing must match exactly.
        return Pump([&] {
            auto v = NoticesFrom(peer, nick, own);
            return std::find(v.begin(), v.end(), json) != v.end();
        });
    }

    // A member of the derived class is destroyed before those of the base, so the host is gone
    // before the server is.
    std::unique_ptr<TPeer> host;
    TTestChatClient *zoe = nullptr;
    TTestChatClient *kai = nullptr;
};

} // namespace

TEST_F(ChatInviteTest, PrivateSessionOnePromptAtATime)
{
    zoe->StartPrivateChatSession("Kai");
    // The size is asserted, not just expected, because the next line reads the first entry.
    ASSERT_TRUE(Pump([&] { return kai->Prompts.Shown.size() == 1; }));
    EXPECT_EQ(kai->Prompts.Shown[0], "Private Chat Session: Zoe");
    EXPECT_TRUE(kai->ConsideringInvite());

    // A second inviter while the prompt is open is declined at once.
    TPeer bob("Bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    // Bob's request 125 is answered by 126, the decline, without a second prompt. The context
    // names Kai first when Bob writes and Bob first when the answer is read.
    bob.Irc().SendUserNotice("Kai", MakeNotice(R"({"ID":125})", "Kai;Bob"));
    ASSERT_TRUE(WaitNotice(bob, "Kai", "Bob", R"({"ID":126})"));
    // An acceptance nobody asked for opens nothing.
    bob.Irc().SendUserNotice("Kai", MakeNotice(R"({"ID":130})", "Kai;Bob"));
    ASSERT_TRUE(Pump([&] { return kai->Logged("Dropped a private session acceptance from Bob"); }));
    // The decline and the log line have both been seen by now, so Bob's two notices were handled
    // and the count of prompts is final.
    EXPECT_EQ(kai->Prompts.Shown.size(), 1u);

    // Yes: both sides open the session.
    kai->AnswerInvitePrompt(true);
    EXPECT_FALSE(kai->ConsideringInvite());
    EXPECT_EQ(kai->Prompts.Closed, 1);
    EXPECT_TRUE(kai->Main.Called("open session Zoe switch"));
    ASSERT_TRUE(Pump([&] { return zoe->Main.Called("open session Kai switch"); }));
    ASSERT_EQ(zoe->Main.SessionWindows.size(), 1u);
    TFakeChatWindow &zoeSession = *zoe->Main.SessionWindows[0];
    EXPECT_TRUE(zoeSession.HasLine("*Chat room is ready*"));
    EXPECT_NE(zoeSession.List.Find("Kai"), nullptr);
    EXPECT_NE(zoeSession.List.Find("Zoe"), nullptr);
    EXPECT_EQ(zoe->ChatChannels().GetPrivateSession("Kai")->Name(), "Private :: Kai");
    // Adding a session that already exists gives back the same channel instead of a second one.
    EXPECT_EQ(zoe->AddPrivateSessionChatRoom("Kai"), zoe->ChatChannels().GetPrivateSession("Kai"));

    // Messages between them land in the session windows.
    zoe->ChatClient().SendUserMessage("Kai", "hi there");
    TFakeChatWindow &kaiSession = *kai->Main.SessionWindows[0];
    ASSERT_TRUE(Pump([&] { return kaiSession.HasLine("<Zoe> hi there"); }));
    // The message belongs to the session alone and must not show in the lobby as well.
    EXPECT_FALSE(kai->Main.HasLine("<Zoe> hi there"));

    // Zoe leaves: Kai's window closes and Kai is told.
    zoe->SendPrivateChatSessionLeft("Kai");
    // The wait is for the line. The closed window and the removed channel are then checked without
    // another wait, so they have to be done by the time the line shows.
    ASSERT_TRUE(Shows(*kai, "*Zoe has left your private chat session.*"));
    EXPECT_TRUE(kai->Main.Called("close session Zoe"));
    EXPECT_EQ(kai->ChatChannels().GetPrivateSession("Zoe"), nullptr);
}

// Zoe sends four invitations that end in a decline for four different causes. The causes are
// undone in between, so that a later decline cannot come from an earlier setting.
TEST_F(ChatInviteTest, DeclinesReachTheInviterWithTheirReasons)
{
    // No answer: the prompt's No.
    zoe->StartPrivateChatSession("Kai");
    ASSERT_TRUE(Pump([&] { return kai->ConsideringInvite(); }));
    kai->AnswerInvitePrompt(false);
    EXPECT_FALSE(kai->ConsideringInvite());
    ASSERT_TRUE(Shows(*zoe, "*Kai declined your private chat session.  Sorry, not right now.*"));

    // Chat invitations switched off: the private session gets the chat
    // room decline.
    kai->Config().DisableChatInvites = true;
    zoe->StartPrivateChatSession("Kai");
    ASSERT_TRUE(Shows(*zoe, "*Kai declined your chat room invite.  Not accepting chat invites.*"));
    kai->Config().DisableChatInvites = false;

    // A game room whose game Kai has not set up.
    TKEZData roomData(R"({"ID":"room-7","Name":"Arena","GameID":5})");
    TZULGameRoom room(roomData);
    zoe->InviteToGameRoom("Kai", room);
    ASSERT_TRUE(Shows(*zoe, "*Kai declined your game room invite.  Does not have game configured.*"));

    // A game is running.
    kai->SetGamesRunning(1);
    // The running game is enough to refuse a friend request, although it is no invitation to a
    // game.
    zoe->InviteFriend("Kai");
    ASSERT_TRUE(Shows(*zoe, "*Kai declined your friend invite.  Currently in a game.*"));
    kai->SetGamesRunning(0);
    // Only the first of the four invitations opened a prompt; the other three were refused without
    // asking Kai.
    EXPECT_TRUE(kai->Prompts.Shown.size() == 1);
}

TEST_F(ChatInviteTest, AwayUsersAnswerForThemselves)
{
    // Kai stays idle through both halves, so the switch alone decides between a refusal and a
    // prompt with a warning to Zoe.
    kai->User()->SetIsIdle(true);
    kai->Config().DisableAFKInvites = true;
    zoe->StartPrivateChatSession("Kai");
    ASSERT_TRUE(Shows(*zoe, "*Sorry, Kai does not accept invites while AFK*"));
    // Zoe's line shows that the answer was sent. Running what is still queued gives a wrongly
    // opened prompt the chance to appear before the list is checked.
    Gui.RunPending();
    EXPECT_TRUE(kai->Prompts.Shown.empty());
    EXPECT_FALSE(kai->ConsideringInvite());

    kai->Config().DisableAFKInvites = false;
    zoe->StartPrivateChatSession("Kai");
    ASSERT_TRUE(Shows(*zoe, "*Kai is currently AFK and may not respond right away*"));
    ASSERT_TRUE(Pump([&] { return kai->Prompts.Shown.size() == 1; }));
}

TEST_F(ChatInviteTest, FriendRequestAcceptedOnBothSides)
{
    // The accepting side calls its own service, so the answer is set on Kai's and describes Zoe,
    // the friend he gains.
    ServiceOf(1).AnswerJSON("POST", "/api/zul/user/friend",
                            ZulOk(R"("UserID":7,"Name":"Zoe","IsOnline":true,"IsIdle":false)"));
    zoe->InviteFriend("Kai");
    ASSERT_TRUE(Pump([&] { return kai->Prompts.Shown.size() == 1; }));
    EXPECT_EQ(kai->Prompts.Shown[0], "Friend Invite: Zoe");
    kai->AnswerInvitePrompt(true);
    // The request carries the inviter's ID. It is read directly after the answer, so the call to
    // the service has to be finished when AnswerInvitePrompt returns.
    EXPECT_EQ(ServiceOf(1).LastRequest().Body, R"({"ID":7})");
    EXPECT_TRUE(kai->User()->Friends().IsFriend("Zoe"));
    ASSERT_NE(kai->Friends.Get(7), nullptr);
    EXPECT_EQ(kai->Friends.Get(7)->Caption, "Zoe");
    EXPECT_TRUE(kai->Main.HasLine("*You are now friends with Zoe.*"));

    ASSERT_TRUE(Shows(*zoe, "*You are now friends with Kai.*"));
    std::optional<TZULUserFriend> f = zoe->User()->Friends().GetFriendByName("Kai");
    ASSERT_TRUE(f);
    // Zoe's entry must hold Kai's ID, 40, and not just his name; the view's entry is looked up by
    // the same number near the end of the test.
    EXPECT_EQ(f->ID(), 40);
    EXPECT_TRUE(f->IsOnline());

    // Now friends: a second request is declined as such, and an acceptance
    // nobody asked for adds nobody.
    zoe->InviteFriend("Kai");
    ASSERT_TRUE(Shows(*zoe, "*Kai declined your friend invite.  Already friends.*"));
    TPeer bob("Bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    // The notice is complete and encrypted for the right pair of names, so what makes Zoe drop it
    // is that she never invited Bob.
    bob.Irc().SendUserNotice("Zoe", MakeNotice(R"({"ID":118,"UserID":99,"Name":"Bob","IsOnline":true})", "Zoe;Bob"));
    ASSERT_TRUE(Pump([&] { return zoe->Logged("Dropped a friendship acceptance from Bob"); }));
    EXPECT_FALSE(zoe->User()->Friends().IsFriend("Bob"));

    // Kai ends the friendship: Zoe's list drops Kai.
    kai->SendFriendDeleted("Zoe");
    ASSERT_TRUE(Pump([&] { return !zoe->User()->Friends().IsFriend("Kai"); }));
    // The friend must be gone from the view as well as from the user's list. The lobby line is
    // waited for separately.
    EXPECT_EQ(zoe->Friends.Get(40), nullptr);
    EXPECT_TRUE(Shows(*zoe, "*You are no longer friends with Kai*"));
}

TEST_F(ChatInviteTest, ChatRoomInvitationsCarryTheRoomsName)
{
    TPeer bob("Bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    // A public room carries its display name; a user chat room the
    // inviter's nickname in parentheses.
    zoe->InviteToChatRoom("Bob", zoe->ChatChannels().GetChannel("zul-games"));
    ASSERT_TRUE(WaitNotice(bob, "Zoe", "Bob", R"({"ID":140,"Channel":"zul-games","Name":"Games Discussion"})"));
    // The room is added on Zoe's side only, so Kai does not know it when he is invited to it
    // further down.
    std::shared_ptr<TChatChannel> mine = zoe->ChatChannels().AddChannel("zul-user-12", nullptr, "User :: Den", false, "");
    zoe->InviteToChatRoom("Bob", mine);
    // The raw string needs the delimiter j because its text holds a closing parenthesis followed
    // by a quote, which would end a plain one.
    ASSERT_TRUE(WaitNotice(bob, "Zoe", "Bob", R"j({"ID":140,"Channel":"zul-user-12","Name":"User :: Den (Zoe)"})j"));

    // Taken at once when chat room invitations are accepted.
    kai->Config().AcceptChatRoomInvites = true;
    kai->Config().SwitchToAutoChatRoomInvites = false;
    zoe->InviteToChatRoom("Kai", zoe->ChatChannels().GetChannel("zul-games"));
    // The phrase has no " switch" in it because SwitchToAutoChatRoomInvites is off.
    ASSERT_TRUE(Pump([&] { return kai->Main.Called("enter Games Discussion by Zoe"); }));

    // Prompted otherwise; a user chat room not yet listed gets an entry,
    // which a No takes away again.
    kai->Config().AcceptChatRoomInvites = false;
    zoe->InviteToChatRoom("Kai", mine);
    // A count of 1 also shows that the invitation accepted automatically before this did not open
    // a prompt.
    ASSERT_TRUE(Pump([&] { return kai->Prompts.Shown.size() == 1; }));
    EXPECT_EQ(kai->Prompts.Shown[0], "Chat Room Invite: Zoe User :: Den (Zoe)");
    EXPECT_NE(kai->ChatChannels().GetChannel("zul-user-12"), nullptr);
    kai->AnswerInvitePrompt(false);
    EXPECT_EQ(kai->ChatChannels().GetChannel("zul-user-12"), nullptr);
    ASSERT_TRUE(Shows(*zoe, "*Kai declined your chat room invite.  Sorry, not right now.*"));

    // A channel name that would join more than one channel is refused.
    bob.Irc().SendUserNotice("Kai", MakeNotice(R"({"ID":140,"Channel":"zul-user-1,#evil","Name":"x"})", "Kai;Bob"));
    ASSERT_TRUE(Pump([&] { return kai->Logged("unusable channel name"); }));
    EXPECT_EQ(kai->ChatChannels().GetChannel("zul-user-1,#evil"), nullptr);
}

// Looking for a game and notifications need no chat connection.
class TLFGForm : public TZULLFGView {
public:
    // Stands in for the dialog: Execute reports acceptance at once, and the choice is what the
    // constructor was given.
    TLFGForm(TLFGOption option, std::shared_ptr<TZULGame> game) : FOption(option), FGame(std::move(game)) {}
    bool Execute() override { return true; }
    TLFGOption SelectedOption() const override { return FOption; }
    std::shared_ptr<TZULGame> SelectedGame() const override { return FGame; }

private:
    TLFGOption FOption;
    std::shared_ptr<TZULGame> FGame;
};

class TLFGClient : public TTestChatClient {
public:
    using TTestChatClient::TTestChatClient;
    // Option and Game are read when the form is made, so a test has to set them before it calls
    // ChangeLFG.
    std::unique_ptr<TZULLFGView> CreateLFGView() override { return std::make_unique<TLFGForm>(Option, Game); }
    TLFGOption Option = lfgNone;
    std::shared_ptr<TZULGame> Game;
};

// The client keeps its last state and asks the service only when the option or the game differs.
// The test counts requests to see this, which works without a login.
TEST(ChatSocial, LookingForGameCallsTheServiceOnlyForAChange)
{
    TStandinService svc;
    ASSERT_TRUE(svc.Start()) << svc.LastError();
    TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
    AddZulAPIEndpoints(svc);
    TTempFolder dir;
    TZULBuildSettings build = LoadBuildSettings();
    build.Site = svc.BaseURL();
    TZULClientConfigPaths paths{dir.Path() + "/home", dir.Path() + "/program", dir.Path() + "/etc"};
    {
        TLFGClient c("", false, build, paths);
        TKEZData doom(R"({"ID":5,"Name":"Doom"})"), duke(R"({"ID":8,"Name":"Duke"})");
        auto gDoom = std::make_shared<TZULGame>(doom), gDuke = std::make_shared<TZULGame>(duke);
        auto calls = [&] { return svc.RequestCount(); };

        // A new client is not looking for a game, so clearing that state must not send a request.
        c.ClearLFG();
        EXPECT_EQ(calls(), 0u);
        c.LFGAnything();
        EXPECT_EQ(svc.LastRequest().Body, R"({"LFGOption":2})");
        c.LFGAnything();
        EXPECT_EQ(calls(), 1u);

        // The steps build on each other, and the first starts from the "anything" state set above.
        // Repeating Doom sends nothing, while going from game 5 to game 8 sends a request although
        // the option stays lfgGame.
        struct Step {
            TLFGOption option;
            std::shared_ptr<TZULGame> game;
            std::string body; // "" for no call
        } steps[] = {
            {lfgGame, gDoom, R"({"LFGOption":3,"LFGGameID":5})"},
            {lfgGame, gDoom, ""},
            {lfgGame, gDuke, R"({"LFGOption":3,"LFGGameID":8})"},
            {lfgNone, nullptr, R"({"LFGOption":1})"},
            {lfgNone, nullptr, ""},
        };
        for (const Step &s : steps) {
            const size_t before = calls();
            c.Option = s.option;
            c.Game = s.game;
            c.ChangeLFG(false);
            EXPECT_EQ(calls(), before + (s.body.empty() ? 0 : 1));
            if (!s.body.empty()) {
                EXPECT_EQ(svc.LastRequest().Body, s.body);
            }
            // Checked after every step, so the state must also be right when no request was made.
            EXPECT_EQ(c.CurrentLFGOption(), s.option);
        }
        // A refusal keeps the state.
        svc.AnswerJSON("PUT", "/api/zul/user/updateLookingForGame", ZulFail(2000, "No"));
        EXPECT_FALSE(c.UpdateLookingForGame(lfgAny, nullptr));
        EXPECT_EQ(c.CurrentLFGOption(), lfgNone);
    }
    TKEZHTTPCli::SetDefaultCAFile("");
}

TEST(ChatSocial, NotificationsFollowTheirSwitches)
{
    TTempFolder dir;
    TZULClientConfigPaths paths{dir.Path() + "/home", dir.Path() + "/program", dir.Path() + "/etc"};
    TTestChatClient c("", false, LoadBuildSettings(), paths);
    TZULClientConfig &cfg = c.Config();
    // A notification can go to the chat window, to a balloon, to both or to neither. The second to
    // fourth cases differ in their friend switches: with friendSwitch off the line remains and the
    // balloon goes, with friendChatOff on it is the other way round.
    struct Case {
        TZULNotificationType type;
        bool tray, friendSwitch, friendChatOff;
        bool inChat;
        std::string balloon; // "" for none
    } cases[] = {
        {ntGameRoomMessage, true, true, false, false, "Game Room Message: m"},
        {ntFriend, true, true, false, true, "Friend Status: m"},
        {ntFriend, true, false, false, true, ""},
        {ntFriend, true, true, true, false, "Friend Status: m"},
        {ntSystem, true, false, false, true, "System Alert: m"},
        {ntSystem, false, true, false, true, ""},
        {ntChatRoomMessage, true, true, false, false, ""},
    };
    for (const Case &k : cases) {
        // The client is shared by the cases, so lines and balloons left from the case before would
        // spoil the checks.
        c.Main.Lines.clear();
        c.Main.Balloons.clear();
        cfg.EnableSystemTrayIcon = k.tray;
        cfg.DisplayNotifications = true;
        cfg.DisplayFriendNotifications = k.friendSwitch;
        // Off for every case, which is why the chat room message in the last row gives no balloon
        // although the tray icon is on.
        cfg.DisplayChatRoomMessageNotifications = false;
        cfg.DisplayGameRoomMessageNotifications = true;
        cfg.DisableFriendStatusNotifications = k.friendChatOff;
        c.DisplayNotification(k.type, "m");
        EXPECT_EQ(c.Main.HasLine("*m*"), k.inChat) << k.type;
        // The whole list is compared, so a second balloon or one with another title fails as well
        // as a missing one.
        EXPECT_EQ(c.Main.Balloons, k.balloon.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.balloon})
            << k.type;
    }
}
