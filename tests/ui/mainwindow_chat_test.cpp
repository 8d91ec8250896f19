// The main window's chat side against a private chat server and the
// stand-in service: the lobby chat, the chat room tabs, private sessions,
// the player list commands with their invitation menus, the user chat room
// list and the friends list.
#include "tests/core/chat_fixture.h"
#include "tests/ui/qt_test_app.h"
#include "ui/dialogs/chatroom.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/dialogs/friends.h"
#include "ui/dialogs/gameroom.h"
#include "ui/dialogs/userchatroom.h"
#include "ui/main.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

namespace zul::test {
namespace {

// The window with its questions and the user chat room dialog answered by
// the test.
class TChatMainForm : public TMainForm {
public:
    using TMainForm::TMainForm;
    // Keeps the question for the test to compare and returns the preset Answer at once. As Answer
    // starts false, a test that leaves it alone plays a user who declines.
    bool Confirm(const std::string &text) override
    {
        Asked.push_back(text);
        return Answer;
    }
    // Without a callback the dialog counts as not accepted. With one, the callback fills in the
    // form and its return value becomes the dialog's result.
    bool ExecuteUserChatRoomDialog(TUserChatRoomForm &form) override { return OnDialog && OnDialog(form); }
    std::vector<std::string> Asked;
    bool Answer = false;
    std::function<bool(TUserChatRoomForm &)> OnDialog;
};

// The client with its outward calls turned towards the test: friends go to the test's window,
// invitation prompts are fakes that log to Prompts, and message boxes end up in Messages. The
// using line for SetMainWindow makes it callable from the fixture.
class TMainChatClient : public TZULClient {
public:
    using TZULClient::TZULClient;
    using TZULClient::SetMainWindow;
    // Form is null until SetUp has installed the window, and again from the start of TearDown, so
    // the client must get a null view at those times.
    TZULFriendsView *FriendsView() override { return Form ? Form->FriendsListView() : nullptr; }
    std::unique_ptr<TZULInvitePromptView> CreateInvitePromptView() override
    {
        return std::make_unique<TFakeInvitePrompt>(Prompts);
    }
    // Records the text instead of opening a box, so no test waits for a click. Messages is never
    // cleared, so an exact comparison covers everything shown since SetUp.
    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { Messages.push_back(msg); }
    // Borrowed: the window is handed over through SetMainWindow. The fixture sets and clears this
    // pointer by hand.
    TChatMainForm *Form = nullptr;
    TPromptLog Prompts;
    std::vector<std::string> Messages;
};

// The user ann (7) with the friends fred (online) and gus (offline) and her
// own chat room "Den" (12).
const std::string kAnnUser =
    UserDoc(7, R"({"ID":21,"Name":"fred","IsOnline":true},{"ID":22,"Name":"gus","IsOnline":false})",
            R"("ChatRooms":[{"ID":12,"Name":"Den","Topic":"ours"}])");

// Rooms of other users, differing in CanEnter and FriendsOnly so that the filter and the columns
// have something to tell apart. Ann's own room is not among them; it comes with kAnnUser.
const char *const kRooms =
    R"("UserChatRooms":[{"ID":5,"Owner":"carl","Name":"Theirs","Topic":"t5","FriendsOnly":true,"CanEnter":true},)"
    R"({"ID":6,"Owner":"dora","Name":"Locked","Topic":"t6","FriendsOnly":false,"CanEnter":false}])";

// Gives each test a logged-in client with a main window, but not yet a chat connection. Tests that
// need the lobby call GoOnline first; the others work on channels they add through Channel.
class MainWindowChat : public ChatTest {
protected:
    void SetUp() override
    {
        ChatTest::SetUp();
        // A skip or a failed assertion in the base SetUp only returns from that function, so it
        // has to be checked here before the servers are used.
        if (IsSkipped() || HasFatalFailure())
            return;
        Service = std::make_unique<TStandinService>(Cert);
        // The service has to be running before its BaseURL is read for the build settings below.
        ASSERT_TRUE(Service->Start()) << Service->LastError();
        AddZulAPIEndpoints(*Service);
        Service->AnswerJSON("GET", "/api/session", ZulOk(R"("id":"sess-1","RemoteAddress":"203.0.113.9")"));
        Service->AnswerJSON("PUT", "/api/session",
                           ZulOk(R"("secretKey":"sk","accessToken":"at","account":{"id":7,"displayName":"ann"})"));
        Service->AnswerJSON("DELETE", "/api/session", ZulOk());
        Service->AnswerJSON("GET", "/api/zul/user", ZulOk(kAnnUser));
        // This answer can be replaced later: a test that calls AnswerJSON again for the same
        // method and path changes what the next request gets.
        Service->AnswerJSON("GET", "/api/zul/userchatrooms", ZulOk(kRooms));
        TZULBuildSettings build;
        build.Site = Service->BaseURL();
        build.ChatHost = "127.0.0.1";
        build.ChatPort = Ircd.Port();
        build.AppKey = kChatAppKey;
        build.PrivateKey = kChatPrivateKey;
        build.Version = "1.0.0.0";
        App = std::make_unique<TMainChatClient>("", false, build, TTestPaths::In(Dir.Path()));
        // Without timestamps the memo lines are predictable, so tests can search for text such as
        // "<ann> hello all".
        App->Config().DisplayMessageTimestamps = false;
        // The order matters and && keeps it: a session first, then the log-in, then the user with
        // friends and rooms. The first failure ends SetUp before a window is built.
        ASSERT_TRUE(App->getSession() && App->login("ann", "pw", false) && App->getUser());
        // The client takes ownership of the window and hands back a plain pointer. Form therefore
        // stays valid just until TearDown replaces the window.
        Form = App->SetMainWindow(std::make_unique<TChatMainForm>(*App));
        App->Form = Form;
    }
    void TearDown() override
    {
        // Cleared before the window goes, so that FriendsView returns null if the client asks for
        // it during the destruction. The check on App is needed because TearDown also runs when
        // SetUp stopped early.
        if (App)
            App->Form = nullptr;
        // The window was built with a reference to the client, so it is destroyed while the client
        // still exists.
        if (App)
            App->SetMainWindow(std::unique_ptr<TZULMainView>());
        Form = nullptr;
        App.reset();
        // The service goes after the client, which may still send requests to it while closing.
        Service.reset();
        ChatTest::TearDown();
    }

    // Online, connected and in the lobby, as after a log-in.
    bool GoOnline()
    {
        // Going online finishes in the background, so the return value is that of the wait. Four
        // things must hold together: the lobby channel exists, ann is in its user list, her row is
        // in the widget, and the status image reports the room ready.
        Form->SetOnlineStatus(true);
        return Pump([&] {
            std::shared_ptr<TChatChannel> lobby = App->ChatChannels().GetChannel("zul-lobby");
            return lobby && lobby->Users().GetUser("ann") && Lobby().Find("ann") &&
                   Form->Control<QLabel>("RoomStatusImage")->toolTip() == "Chat room is ready";
        });
    }
    // Room and chat windows have player lists of the same name.
    TChatUserListWidget &Lobby()
    {
        // The search starts at the lobby's own sheet, and the cast picks the widget type that
        // offers Find. A reference cannot be null, so a missing list is reported by an exception,
        // which fails the test.
        for (QTreeWidget *list : Form->Control("LobbyUsersSheet")->findChildren<QTreeWidget *>("UserListView"))
            if (auto *players = dynamic_cast<TChatUserListWidget *>(list))
                return *players;
        throw std::runtime_error("no lobby player list");
    }
    QTabWidget *Tabs() { return Form->Control<QTabWidget>("ChatControl"); }
    TFriendsForm *Friends() { return dynamic_cast<TFriendsForm *>(Form->FriendsWindow()); }
    // Captions in tab order. "Chat Lobby" and "User Rooms" come first, so the first entered room
    // has index 2 and a count of 2 means that no room is open.
    std::vector<std::string> TabCaptions()
    {
        std::vector<std::string> out;
        for (int i = 0; i < Tabs()->count(); ++i)
            out.push_back(Tabs()->tabText(i).toStdString());
        return out;
    }
    // Packs each item's state into its text so one comparison covers all of it: a disabled item
    // reads "Doom [carl] (off)", a checked one "Help *".
    static std::vector<std::string> Captions(const QMenu *menu)
    {
        std::vector<std::string> out;
        for (QAction *a : menu->actions())
            out.push_back(a->text().toStdString() + (a->isEnabled() ? "" : " (off)") + (a->isChecked() ? " *" : ""));
        return out;
    }
    // The widget must contain a ChatMemo, as the result of the search is used unchecked. This
    // holds for room forms and for the lobby's GlobalChat.
    static std::string Memo(QWidget *w)
    {
        return w->findChild<QPlainTextEdit *>("ChatMemo")->toPlainText().toStdString();
    }
    static bool Has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }
    // Returns the channel if the client already has it and adds it otherwise, so a test can use
    // rooms without being connected. The key of a private session is the other player's nickname,
    // such as "hal".
    std::shared_ptr<TChatChannel> Channel(const std::string &key, const std::string &name, bool isPrivate = false)
    {
        std::shared_ptr<TChatChannel> ch =
            isPrivate ? App->ChatChannels().GetPrivateSession(key) : App->ChatChannels().GetChannel(key);
        return ch ? ch : App->ChatChannels().AddChannel(key, nullptr, name, isPrivate, "");
    }
    // The IDs of the notices a peer got from ann.
    static std::vector<int> NoticeIDs(TPeer &peer, const std::string &peerNick)
    {
        // Built from the peer's whole log on each call, so the IDs add up over a test: a second
        // step has to wait for the old count plus its own notices.
        std::vector<int> ids;
        for (const std::string &line : peer.Log().Events()) {
            const std::string prefix = "notice ann ";
            // With start position 0, rfind matches only at the beginning of the line, which skips
            // other events and notices from other senders.
            if (line.rfind(prefix, 0) != 0)
                continue;
            // What follows the prefix is still encoded. ReadNotice needs the receiver and the
            // sender, in that order, for example "bob;ann".
            TKEZData data(ReadNotice(line.substr(prefix.size()), peerNick + ";ann"));
            ids.push_back(data.GetIntValue("ID"));
        }
        return ids;
    }
    // Counts matching requests since the service started, each match adding 1. A count of 0 after
    // a declined question shows that nothing was sent.
    int Requests(const std::string &method, const std::string &path)
    {
        int n = 0;
        for (const TRecordedRequest &r : Service->Requests())
            n += r.Method == method && r.Path == path;
        return n;
    }

    // Made once the fixture's certificate exists.
    std::unique_ptr<TStandinService> Service;
    // Declared before the client, whose paths lie in this folder, so the folder is removed after
    // the client is gone.
    TTempFolder Dir;
    std::unique_ptr<TMainChatClient> App;
    TChatMainForm *Form = nullptr;
};

// A one-column player list with rows of nickname and state image.
struct TPlayerList {
    // Belongs to no window, so the selection checks can be tried on rows that no server knows
    // about. A QTreeWidget has one column by default, which is all the rows use.
    QTreeWidget List;
    // Replaces all rows; clear deletes the old ones and the list owns the new. In the tests image
    // 0 stands for a player who is offline and the other values for one who can be reached.
    void Set(const std::vector<std::pair<std::string, int>> &rows)
    {
        List.clear();
        for (const auto &[nick, image] : rows) {
            auto *row = new QTreeWidgetItem(&List);
            row->setText(0, QString::fromStdString(nick));
            row->setData(0, kPlayerImageRole, image);
        }
    }
    // Selects the row and returns the list, so the call can be passed straight to a window method.
    // An unknown nickname leaves the previous selection in place.
    QTreeWidget *Pick(const std::string &nick)
    {
        for (int i = 0; i < List.topLevelItemCount(); ++i)
            if (List.topLevelItem(i)->text(0).toStdString() == nick)
                List.setCurrentItem(List.topLevelItem(i));
        return &List;
    }
};

// Follows a typed line from the input box through the chat server to a second client, then uses
// the room box, and last types without a connection.
TEST_F(MainWindowChat, LobbyChatSendsTypedLinesAndTheBoxEntersItsRooms)
{
    TPeer bob("bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    std::vector<std::string> heard;
    std::mutex heardLock;
    bob.Irc().OnChannelMessage = [&](TKEZIRCCli *, auto channel, auto nick, auto, auto, auto msg) {
        // The handler and the waiting test both touch heard, so each takes the lock for as long as
        // it uses the list.
        std::lock_guard lock(heardLock);
        heard.push_back(std::string(channel) + " " + std::string(nick) + ": " + std::string(msg));
    };
    // Bob joins before ann goes online, with his handler already set, so he cannot miss her line.
    ASSERT_TRUE(bob.Join("zul-lobby"));
    ASSERT_TRUE(GoOnline());

    auto *box = Form->Control<QComboBox>("AvailableChatRoomsCombo");
    EXPECT_TRUE(box->isEnabled());
    std::vector<std::string> items;
    for (int i = 0; i < box->count(); ++i)
        items.push_back(box->itemText(i).toStdString());
    EXPECT_EQ(items, (std::vector<std::string>{"[Chat Rooms]", "Help", "Games Discussion", "User :: Den"}));
    EXPECT_TRUE(Form->Control("UserChat")->isEnabled());
    // GoOnline waits for ann's own row only, so bob's row needs a wait of its own.
    ASSERT_TRUE(Pump([&] { return Lobby().Find("bob") != nullptr; }));

    // Blanks and the hint text send nothing; a line is shown and sent.
    auto *input = Form->Control<QLineEdit>("ChatInput");
    // Three inputs, each ended with Return. Just the last has real text, and its outer blanks are
    // cut: "  hello all " becomes "hello all".
    for (const QString &text : {QString("   "), QString("TYPE a message..."), QString("  hello all ")}) {
        input->setText(text);
        QTest::keyClick(input, Qt::Key_Return);
    }
    // Checked without waiting: the line appears in ann's own memo as soon as Return is handled.
    EXPECT_TRUE(Has(Memo(Form->Control("GlobalChat")), "<ann> hello all"));
    EXPECT_EQ(input->text(), "");
    ASSERT_TRUE(Pump([&] {
        std::lock_guard lock(heardLock);
        return !heard.empty();
    }));
    {
        std::lock_guard lock(heardLock);
        // The exact comparison also covers the first two inputs: they were entered earlier, so
        // anything sent for them would stand before this line.
        EXPECT_EQ(heard, std::vector<std::string>{"zul-lobby ann: hello all"});
    }

    // Choosing a room in the box enters it and shows its tab.
    box->setCurrentIndex(1);
    // Changing the index from code does not emit activated, which Qt keeps for choices by the
    // user, so the test emits it.
    emit box->activated(1);
    EXPECT_EQ(TabCaptions(), (std::vector<std::string>{"Chat Lobby", "User Rooms", "Help"}));
    EXPECT_EQ(Tabs()->currentIndex(), 2);
    ASSERT_NE(Form->CurrentChatChannel(), nullptr);
    EXPECT_EQ(Form->CurrentChatChannel()->Name(), "Help");

    // Disconnected, typing sends nothing and keeps the text.
    App->ChatClient().Disconnect();
    ASSERT_TRUE(Pump([&] { return !App->ChatClient().Connected(); }));
    input->setText("lost");
    // The text must survive so that the user can send it after reconnecting.
    QTest::keyClick(input, Qt::Key_Return);
    EXPECT_EQ(input->text(), "lost");
}

TEST_F(MainWindowChat, ChatTabsAreEnteredOnceSwitchedAndLeft)
{
    ASSERT_TRUE(GoOnline());
    std::shared_ptr<TChatChannel> help = App->ChatChannels().GetChannel("zul-help");
    std::shared_ptr<TChatChannel> games = App->ChatChannels().GetChannel("zul-games");
    ASSERT_TRUE(help && games);
    // This menu mirrors the open rooms and checks the one being shown, so it is compared along
    // with the tabs.
    QMenu *entered = Form->findChild<QMenu *>("miEnteredChatRooms");

    Form->EnterChatHelp();
    // The second call has to find the existing tab; the captions below would otherwise list "Help"
    // twice.
    Form->EnterChatHelp();
    EXPECT_EQ(TabCaptions(), (std::vector<std::string>{"Chat Lobby", "User Rooms", "Help"}));
    EXPECT_EQ(Captions(entered), std::vector<std::string>{"Help *"});
    EXPECT_EQ(Form->CurrentChatChannel(), help);
    auto *helpForm = dynamic_cast<TChatRoomForm *>(help->Form());
    ASSERT_NE(helpForm, nullptr);
    EXPECT_EQ(Tabs()->currentWidget(), helpForm);
    // The friends window follows the room shown.
    EXPECT_EQ(Friends()->parentWidget(), helpForm->FriendsPage());

    // An accepted invitation without switching: a background tab, noticed
    // in the room shown.
    Form->EnterChatRoom(games, false, false, "", "bob");
    // Two fixed tabs, Help and the new one. The second argument, false, is what keeps Help in
    // front.
    EXPECT_EQ(Tabs()->count(), 4);
    EXPECT_EQ(Tabs()->currentWidget(), helpForm);
    EXPECT_TRUE(Has(Memo(helpForm), "*Games Discussion chat room has been added by bob, enter at your convenience.*"))
        << Memo(helpForm);

    // A click on the background tab makes it current; leaving a background
    // room keeps the shown one.
    Tabs()->setCurrentIndex(3);
    EXPECT_EQ(Form->CurrentChatChannel(), games);
    EXPECT_EQ(Captions(entered), (std::vector<std::string>{"Help", "Games Discussion *"}));
    // Back to Help first, so that games is a background room when it is left.
    Tabs()->setCurrentIndex(2);
    Form->LeaveChatRoom(games, true);
    EXPECT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->currentWidget(), helpForm);
    // Leaving ends the tab but not the channel object, which can be entered again, as happens
    // further down.
    EXPECT_EQ(games->Form(), nullptr);

    // Leaving the shown room goes back to the lobby.
    Form->LeaveCurrentChatRoom();
    EXPECT_EQ(TabCaptions(), (std::vector<std::string>{"Chat Lobby", "User Rooms"}));
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(Form->CurrentChatChannel(), nullptr);
    EXPECT_TRUE(entered->actions().isEmpty());
    // There is a single friends window. It moves into the page of the room shown and has to return
    // to the lobby's sheet when the last room closes.
    EXPECT_EQ(Friends()->parentWidget(), Form->Control("LobbyFriendsSheet"));

    // Leave all, and a dropped connection, free every tab.
    Form->EnterChatHelp();
    Form->EnterChatRoom(games, true, false, "", "");
    EXPECT_TRUE(Form->Control("btnLeaveAllChatRooms")->isEnabled());
    Form->LeaveAllChatRooms(false);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(help->Form(), nullptr);
    EXPECT_FALSE(Form->Control("btnLeaveAllChatRooms")->isEnabled());
    Form->EnterChatHelp();
    App->ChatClient().Disconnect();
    // Unlike LeaveAllChatRooms, whose effect is checked at once, a lost connection is noticed
    // later, so this needs a wait.
    ASSERT_TRUE(Pump([&] { return Tabs()->count() == 2; }));
    EXPECT_FALSE(Form->Control("UserChat")->isEnabled());
}

TEST_F(MainWindowChat, PrivateSessionsOpenAsTabsAndTellThePeerWhenLeft)
{
    TPeer bob("bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect());
    ASSERT_TRUE(GoOnline());

    // The second argument decides about switching: with true the new tab is shown, with false
    // further down the lobby stays in front.
    App->CreatePrivateChatSession("bob", true);
    std::shared_ptr<TChatChannel> session = App->ChatChannels().GetPrivateSession("bob");
    ASSERT_NE(session, nullptr);
    auto *form = dynamic_cast<TChatRoomForm *>(session->Form());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(TabCaptions().back(), "Private :: bob");
    EXPECT_EQ(Tabs()->currentWidget(), form);
    auto *list = dynamic_cast<TChatUserListWidget *>(form->UserList());
    ASSERT_NE(list, nullptr);
    // Bob is connected but has joined no channel, so both rows come from the session itself and
    // not from a server's user list.
    EXPECT_EQ(list->Count(), 2);
    EXPECT_TRUE(list->Find("ann") && list->Find("bob"));
    EXPECT_TRUE(Has(Memo(form), "*Chat room is ready*"));
    // The nickname is matched without regard to case.
    EXPECT_TRUE(Form->CheckUserInPrivateChatSession("BOB"));

    // Starting another session with bob is refused with a notice.
    TPlayerList players;
    players.Set({{"bob", 1}});
    // Refused even though the online check is switched off: the open session alone rules it out.
    EXPECT_FALSE(Form->CheckSelectedUserForPrivateChat(players.Pick("bob"), false));
    Form->StartPrivateChatSession(players.Pick("bob"));
    EXPECT_TRUE(Has(Memo(form), "*You are already in a private session with bob.*"));

    // The user leaves: the peer is told (acceptance 130, then 131).
    Form->LeaveChatRoom(session, true);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_FALSE(Form->CheckUserInPrivateChatSession("bob"));
    ASSERT_TRUE(Pump([&] { return NoticeIDs(bob, "bob").size() == 2; }));
    // Exactly two notices also means that the refused second start sent bob nothing.
    EXPECT_EQ(NoticeIDs(bob, "bob"), (std::vector<int>{130, 131}));

    // The peer leaves: the tab closes without a notice to the peer.
    App->CreatePrivateChatSession("bob", false);
    EXPECT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    // The path taken when the other side ends the session. The line appears in the lobby because
    // that is the tab being shown.
    App->LeavePrivateSessionChatRoom("bob");
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_TRUE(Has(Memo(Form->Control("GlobalChat")), "*bob has left your private chat session.*"));
    ASSERT_TRUE(Pump([&] { return NoticeIDs(bob, "bob").size() == 3; }));
    // The log now holds 130, 131 and the 130 sent when the second session was opened.
    EXPECT_EQ(NoticeIDs(bob, "bob").back(), 130);
}

// Runs without a connection. Channels, players and room members are set up directly, so each check
// depends only on the data given here.
TEST_F(MainWindowChat, PlayerChecksOfferOnlyWhatMakesSense)
{
    std::shared_ptr<TChatChannel> games = Channel("zul-games", "Games Discussion");
    std::shared_ptr<TChatChannel> sysops = Channel("zul-sysops", "SysOps");
    std::shared_ptr<TChatChannel> theirs = Channel("zul-user-5", "User :: Theirs");
    std::shared_ptr<TChatChannel> den = Channel("zul-user-12", "User :: Den");
    std::shared_ptr<TChatChannel> session = Channel("hal", "Private :: hal", true);
    // Entered without switching, so the lobby stays in front. The later checks without a channel
    // argument rely on there being no current chat room.
    for (const auto &ch : {games, sysops, theirs, den, session})
        Form->EnterChatRoom(ch, false, false, "", "");
    // bob is in the games room.
    auto *gamesForm = dynamic_cast<TChatRoomForm *>(games->Form());
    ASSERT_NE(gamesForm, nullptr);
    // Membership is read from the room form's player list, so a row there is enough to put bob in
    // the room.
    gamesForm->UserList()->AddItem()->SetCaption("bob");

    TPlayerList players;
    // Each player stands for one reason to refuse: ann is the user, zed has image 0, fred is a
    // friend, bob is in the games room and hal has a private session. Amy has none of these.
    players.Set({{"ann", 1}, {"zed", 0}, {"amy", 2}, {"fred", 1}, {"bob", 1}, {"hal", 1}});
    // One row of the table: the player, whether being online is required, and the expected answers
    // for a friend request, a private chat and an invitation to the games room.
    struct TCase {
        std::string Nick;
        bool Online;
        bool Friend, Private, ChatRoom;
    };
    // Chat room: the games room.
    for (const TCase &c : {TCase{"ann", false, false, false, false}, TCase{"zed", true, false, false, false},
                           TCase{"zed", false, true, true, true}, TCase{"amy", true, true, true, true},
                           TCase{"fred", false, false, true, true}, TCase{"bob", true, true, true, false},
                           TCase{"hal", true, true, false, true}}) {
        // Zed shows what the flag does: with true his image 0 rules out all three offers, with
        // false he gets all three. Fred loses just the friend request, bob the room invitation and
        // hal the private chat.
        QTreeWidget *list = players.Pick(c.Nick);
        EXPECT_EQ(Form->CheckSelectedUserForFriendInvite(list, c.Online), c.Friend) << c.Nick << c.Online;
        EXPECT_EQ(Form->CheckSelectedUserForPrivateChat(list, c.Online), c.Private) << c.Nick << c.Online;
        EXPECT_EQ(Form->CheckSelectedUserForChatRoomInvite(list, c.Online, games), c.ChatRoom) << c.Nick << c.Online;
        // Kicking has no online condition, so even zed qualifies; only the user's own row is
        // refused.
        EXPECT_EQ(Form->CheckSelectedUserForKick(list), c.Nick != "ann") << c.Nick;
    }
    // Which channels a player can be invited to.
    QTreeWidget *amy = players.Pick("amy");
    // Amy passed every check for the games room, so these refusals come from the channel: SysOps,
    // another user's room and a private session. Den is accepted because room 12 is ann's own.
    EXPECT_FALSE(Form->CheckSelectedUserForChatRoomInvite(amy, true, sysops));
    EXPECT_FALSE(Form->CheckSelectedUserForChatRoomInvite(amy, true, theirs));
    EXPECT_FALSE(Form->CheckSelectedUserForChatRoomInvite(amy, true, session));
    EXPECT_TRUE(Form->CheckSelectedUserForChatRoomInvite(amy, true, den));
    // No current chat room, no current game room: nothing to invite to.
    EXPECT_FALSE(Form->CheckSelectedUserForChatRoomInvite(amy, false));
    EXPECT_FALSE(Form->CheckSelectedUserForGameRoomInvite(amy, false));
    // No row at all.
    QTreeWidget empty;
    // An empty list has no current item, and the check must cope with that.
    EXPECT_FALSE(Form->CheckSelectedUserForFriendInvite(&empty, false));

    // With the friends list at its limit no request is offered.
    TZULUserFriends &friends = App->User()->Friends();
    // Fills up from the two friends of kAnnUser. IDs from 100 stay clear of 21 and 22. Amy was
    // acceptable before, so the limit is the only thing that changed.
    for (int id = 100; friends.Count() < friends.Limit(); ++id)
        friends.Add(TZULUserFriend(id, "f" + std::to_string(id), false, false));
    EXPECT_FALSE(Form->CheckSelectedUserForFriendInvite(amy, false));
}

TEST_F(MainWindowChat, InvitationMenusListTheRoomsAndSendOrExplain)
{
    TPeer bob("bob", Ircd.Port());
    ASSERT_TRUE(bob.Connect() && bob.Join("zul-lobby"));
    ASSERT_TRUE(GoOnline());
    std::shared_ptr<TChatChannel> games = App->ChatChannels().GetChannel("zul-games");
    std::shared_ptr<TChatChannel> theirs = Channel("zul-user-5", "User :: Theirs");
    // SysOps and the private session are entered to show that they are left out of the invitation
    // menu, while another user's room is listed but disabled.
    Form->EnterChatRoom(Channel("zul-sysops", "SysOps"), false, false, "", "");
    Form->EnterChatRoom(theirs, false, false, "", "");
    Form->EnterChatRoom(Channel("hal", "Private :: hal", true), false, false, "", "");
    // Entered last and shown, so the explanations checked below are written to this room's memo.
    Form->EnterChatRoom(games, true, false, "", "");

    // A game room tab, with bob in it.
    TKEZData data(R"({"ID":"r1","GameName":"Doom","GameID":5,"Creator":"carl","MaxNodes":4})");
    auto room = std::make_shared<TZULGameRoom>(data);
    // Created without a parent; addTab below passes ownership to the tab widget.
    auto *roomForm = new TGameRoomForm(*App);
    roomForm->RoomID = room->ID();
    roomForm->SetGameRoom(room);
    // Makes bob a member already, which is why the game room's menu item is disabled later.
    roomForm->UserList()->AddItem()->SetCaption("bob");
    Form->Control<QTabWidget>("RoomControl")->addTab(roomForm, "Doom [carl]");

    TChatUserListWidget &lobby = Lobby();
    ASSERT_TRUE(Pump([&] { return lobby.Find("bob") != nullptr; }));
    // The room and chat windows' popups have sub-menus of the same names.
    auto *popup = Form->findChild<QMenu *>("pmLobbyUsers", Qt::FindDirectChildrenOnly);
    ASSERT_NE(popup, nullptr);
    QMenu *gameMenu = popup->findChild<QMenu *>("pmiInvitetoGameRoom");
    QMenu *chatMenu = popup->findChild<QMenu *>("pmiInvitetoChatRoom");

    // The popup is built from the selected row, so the selection must come before the update,
    // which is called directly instead of opening the menu.
    lobby.setCurrentItem(lobby.Find("bob")->Row());
    Form->UpdateLobbyUsersPopup();
    EXPECT_EQ(Captions(gameMenu), std::vector<std::string>{"Doom [carl] (off)"});
    // In the order of entering, with the check mark on the room being shown.
    EXPECT_EQ(Captions(chatMenu), (std::vector<std::string>{"User :: Theirs (off)", "Games Discussion *"}));
    // The sub-menu stays enabled although its only item is off, so the user can still see which
    // rooms exist.
    EXPECT_TRUE(gameMenu->isEnabled());
    EXPECT_TRUE(Form->Action("pmiLobbySendFriendRequest")->isEnabled());
    EXPECT_TRUE(Form->Action("pmiLobbyStartPrivateChatSession")->isEnabled());

    // Direct invitations of a player already there explain instead.
    Form->SendGameRoomInvite(&lobby, room);
    auto *gamesForm = dynamic_cast<TChatRoomForm *>(games->Form());
    EXPECT_TRUE(Has(Memo(gamesForm), "*bob is already in the game room.*")) << Memo(gamesForm);

    // The chat room item sends the invitation; so does the friend request.
    chatMenu->actions().back()->trigger();
    // The order of the two triggers gives the expected IDs: 140 for the room invitation, then 110
    // for the friend request. The game room invitation above adds none.
    Form->Action("pmiLobbySendFriendRequest")->trigger();
    ASSERT_TRUE(Pump([&] { return NoticeIDs(bob, "bob").size() == 2; }));
    EXPECT_EQ(NoticeIDs(bob, "bob"), (std::vector<int>{140, 110}));

    // The own row: nothing offered.
    lobby.setCurrentItem(lobby.Find("ann")->Row());
    Form->UpdateLobbyUsersPopup();
    // The menus are rebuilt on each update, so the entries made for bob must be gone and not just
    // disabled.
    EXPECT_TRUE(gameMenu->actions().isEmpty());
    EXPECT_FALSE(gameMenu->isEnabled());
    EXPECT_FALSE(chatMenu->isEnabled());
    EXPECT_FALSE(Form->Action("pmiLobbySendFriendRequest")->isEnabled());

    // A friend is told about, not asked again.
    TPlayerList players;
    players.Set({{"fred", 1}});
    Form->SendFriendInvite(players.Pick("fred"));
    EXPECT_TRUE(Has(Memo(gamesForm), "*You are already friends with fred.*"));
}

TEST_F(MainWindowChat, UserChatRoomListFollowsTheFilterAndTheService)
{
    ASSERT_TRUE(GoOnline());
    auto *list = Form->Control<QTreeWidget>("UserChatRooms");
    auto *filter = Form->Control<QComboBox>("UserChatRoomFilter");
    // The list starts with filter 1, the rooms ann can enter, which hides Locked. Filter 0 shows
    // all rooms and filter 2 only her own.
    EXPECT_EQ(filter->currentIndex(), 1);
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out.push_back(list->topLevelItem(i)->text(0).toStdString());
        return out;
    };
    EXPECT_EQ(names(), (std::vector<std::string>{"Den", "Theirs"}));
    filter->setCurrentIndex(0);
    EXPECT_EQ(names(), (std::vector<std::string>{"Den", "Locked", "Theirs"}));
    // Row 1 is Locked; CanEnter false gives it image 0.
    EXPECT_EQ(list->topLevelItem(1)->data(0, kPlayerImageRole).toInt(), 0);
    EXPECT_EQ(list->topLevelItem(2)->text(2).toStdString(), "Yes");
    EXPECT_EQ(list->topLevelItem(2)->text(3).toStdString(), "carl");
    filter->setCurrentIndex(2);
    EXPECT_EQ(names(), std::vector<std::string>{"Den"});
    filter->setCurrentIndex(0);

    // Sorting by the owner column, then reversed.
    Form->UserChatRoomsColumnClick(3);
    // By owner: ann, carl, dora. A second click on the same column turns the order round.
    EXPECT_EQ(names(), (std::vector<std::string>{"Den", "Theirs", "Locked"}));
    Form->UserChatRoomsColumnClick(3);
    EXPECT_EQ(names(), (std::vector<std::string>{"Locked", "Theirs", "Den"}));

    // Selecting: only the own room may be edited or deleted.
    list->setCurrentItem(list->topLevelItem(1));
    // Row 1 is Theirs in either direction of this sort, owned by carl: it can be entered but not
    // deleted.
    EXPECT_EQ(Form->SelectedUserChatRoom()->Name(), "Theirs");
    EXPECT_FALSE(Form->Control("btnDeleteUserChatRoom")->isEnabled());
    EXPECT_TRUE(Form->Action("pmiEnterUserChatRoom")->isEnabled());

    // Entering a room the service refuses says why.
    Service->AnswerJSON("GET", "/api/zul/user/chatroom/enter", ZulFail(2035, "gone"));
    // The code 2035 selects the client's own wording; the service's text "gone" is not what is
    // looked for here.
    Form->EnterSelectedUserChatRoom();
    EXPECT_TRUE(Has(Memo(Form->Control("GlobalChat")), "*User chat room no longer exists.*"));
    EXPECT_EQ(Tabs()->count(), 2);
    Service->AnswerJSON("GET", "/api/zul/user/chatroom/enter", ZulOk(R"("ID":5,"Topic":"new topic","FriendsOnly":true)"));
    Form->EnterSelectedUserChatRoom();
    EXPECT_EQ(TabCaptions().back(), "User :: Theirs");
    // The topic from the enter answer replaces the "t5" that the list had given.
    EXPECT_EQ(App->ChatChannels().GetChannel("zul-user-5")->Topic(), "new topic");

    // The service no longer lists it: the refresh leaves and drops it.
    Service->AnswerJSON("GET", "/api/zul/userchatrooms",
                       ZulOk(R"("UserChatRooms":[{"ID":6,"Owner":"dora","Name":"Locked","CanEnter":false}])"));
    // Room 5 is missing from the new answer. Den is missing too but stays in the list, because
    // ann's own rooms come from her user data.
    Form->RefreshUserChatRooms(true);
    EXPECT_EQ(names(), (std::vector<std::string>{"Den", "Locked"}));
    EXPECT_EQ(Tabs()->count(), 2);
    // The channel object remains and has merely lost its tab.
    EXPECT_EQ(App->ChatChannels().GetChannel("zul-user-5")->Form(), nullptr);
    {
        TKEZListLock lock(App->UserChatRooms());
        // The shared list holds other users' rooms only, so it counts 1 while the widget shows 2
        // rows. The lock covers the read.
        EXPECT_EQ(App->UserChatRooms().Count(), 1);
    }

    // A failed refresh keeps the list and shows the reason.
    Service->AnswerJSON("GET", "/api/zul/userchatrooms", ZulFail(5, "Service is busy."));
    Form->RefreshUserChatRooms(false);
    EXPECT_EQ(App->Messages, std::vector<std::string>{"Service is busy."});
    // Den and Locked are still there: the old rows must not be cleared before a good answer has
    // arrived.
    EXPECT_EQ(names().size(), 2u);
}

TEST_F(MainWindowChat, OwnChatRoomsAreCreatedEditedAndDeleted)
{
    ASSERT_TRUE(GoOnline());
    auto *list = Form->Control<QTreeWidget>("UserChatRooms");
    auto *box = Form->Control<QComboBox>("AvailableChatRoomsCombo");

    // The service returns nothing but the ID. Name and topic come from the dialog, and the ID
    // gives the channel its key "zul-user-20".
    Service->AnswerJSON("POST", "/api/zul/user/chatroom", ZulOk(R"("ID":20)"));
    // Plays the user inside the dialog call. The result comes from the form's own OK handling, so
    // input it does not accept would count as a cancelled dialog.
    Form->OnDialog = [](TUserChatRoomForm &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Create Chat Room");
        dialog.NameEdit->setText("Attic");
        dialog.TopicMemo->setPlainText("up here");
        dialog.btnOkClick();
        return dialog.result() == QDialog::Accepted;
    };
    Form->CreateUserChatRoom();
    std::shared_ptr<TChatChannel> attic = App->ChatChannels().GetChannel("zul-user-20");
    ASSERT_NE(attic, nullptr);
    EXPECT_EQ(attic->Name(), "User :: Attic");
    EXPECT_EQ(box->itemText(2), "User :: Attic");
    EXPECT_EQ(Form->CurrentChatChannel(), attic);
    EXPECT_EQ(TabCaptions().back(), "User :: Attic");
    // Attic, Den and Theirs; Locked is hidden by the starting filter.
    ASSERT_EQ(list->topLevelItemCount(), 3);

    // Editing rewrites the row; the name cannot change.
    QTreeWidgetItem *row = nullptr;
    // Searched by name so that the test does not depend on where sorting puts the row.
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == "Attic")
            row = list->topLevelItem(i);
    ASSERT_NE(row, nullptr);
    list->setCurrentItem(row);
    Service->AnswerJSON("PUT", "/api/zul/user/chatroom", ZulOk());
    Form->OnDialog = [](TUserChatRoomForm &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Edit Chat Room");
        EXPECT_FALSE(dialog.NameEdit->isEnabled());
        EXPECT_EQ(dialog.TopicMemo->toPlainText(), "up here");
        dialog.TopicMemo->setPlainText("down here");
        dialog.btnOkClick();
        return dialog.result() == QDialog::Accepted;
    };
    Form->EditCurrentUserChatRoom();
    // Read through the pointer taken before the edit, so the row has to be changed in place and
    // not replaced by a new item.
    EXPECT_EQ(row->text(1), "down here");

    // Deleting asks; a refusal keeps everything, a success removes the
    // row, the tab and the box's entry.
    Form->DeleteSelectedUserChatRoom();
    // Answer is still false here, so this first attempt ends with the question and no request
    // reaches the service.
    EXPECT_EQ(Form->Asked, std::vector<std::string>{"Are you sure you want to delete this chat room?"});
    EXPECT_EQ(Requests("DELETE", "/api/zul/user/chatroom"), 0);
    Form->Answer = true;
    Service->AnswerJSON("DELETE", "/api/zul/user/chatroom", ZulFail(9, "Not yours."));
    Form->DeleteSelectedUserChatRoom();
    // The service's own text is shown, and the row may go only after a successful answer.
    EXPECT_EQ(App->Messages, std::vector<std::string>{"Not yours."});
    EXPECT_EQ(list->topLevelItemCount(), 3);
    Service->AnswerJSON("DELETE", "/api/zul/user/chatroom", ZulOk());
    Form->DeleteSelectedUserChatRoom();
    EXPECT_EQ(list->topLevelItemCount(), 2);
    EXPECT_EQ(Tabs()->count(), 2);
    // Deleting leads to the "User Rooms" tab, where the list is, whereas leaving a shown room
    // leads to the lobby.
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    EXPECT_EQ(box->findText("User :: Attic"), -1);
    // Here the channel itself is dropped, not just its tab.
    EXPECT_EQ(App->ChatChannels().GetChannel("zul-user-20"), nullptr);
}

TEST_F(MainWindowChat, RemovingAFriendAsksAndTellsOnlyAnOnlineFriend)
{
    // Gus is connected but never joins the lobby, so he counts as offline while his log would
    // still record a notice sent to him.
    TPeer fred("fred", Ircd.Port()), gus("gus", Ircd.Port());
    ASSERT_TRUE(fred.Connect() && gus.Connect());
    // fred is online: he is in the lobby.
    ASSERT_TRUE(fred.Join("zul-lobby"));
    ASSERT_TRUE(GoOnline());
    // The friends window lists both, gus offline.
    QTreeWidget *list = Friends()->UserListView();
    ASSERT_EQ(list->topLevelItemCount(), 2);
    // Selects by name and returns the list for DeleteFriend. It is called again before each
    // deletion, as rows and selection change in between.
    auto pick = [&](const std::string &nick) {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == nick)
                list->setCurrentItem(list->topLevelItem(i));
        return list;
    };
    EXPECT_EQ(pick("gus")->currentItem()->data(0, kPlayerImageRole).toInt(), 0);

    // Declined by the default Answer, so the row stays and no request is sent.
    Form->DeleteFriend(pick("gus"));
    EXPECT_EQ(Form->Asked, std::vector<std::string>{"Are you sure you no longer want to be friends with gus?"});
    EXPECT_EQ(Requests("DELETE", "/api/zul/user/friend"), 0);
    EXPECT_EQ(list->topLevelItemCount(), 2);

    Form->Answer = true;
    Service->AnswerJSON("DELETE", "/api/zul/user/friend", ZulOk());
    Form->DeleteFriend(pick("gus"));
    Form->DeleteFriend(pick("fred"));
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_FALSE(App->User()->Friends().IsFriend("gus"));
    const std::string lobby = Memo(Form->Control("GlobalChat"));
    EXPECT_TRUE(Has(lobby, "*You are no longer friends with gus*"));
    EXPECT_TRUE(Has(lobby, "*You are no longer friends with fred*"));
    ASSERT_TRUE(Pump([&] { return NoticeIDs(fred, "fred").size() == 1; }));
    EXPECT_EQ(NoticeIDs(fred, "fred"), std::vector<int>{119});
    // Checked after fred's notice has arrived. Gus was removed first, so a notice to him would
    // have been sent before that one.
    EXPECT_TRUE(NoticeIDs(gus, "gus").empty());
}

} // namespace
} // namespace zul::test
