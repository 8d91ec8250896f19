// The client object's chat against a private ngircd and the stand-in
// service, with recording windows: a client logged in as a user of the
// stand-in, the GUI queue pumped on the test's thread, and helpers that
// build notices the way the service and other clients do.
#pragma once

#include "core/client.h"
#include "foundation/AESRoutines.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZHTTPCli.h"
#include "foundation/KEZIRCCli.h"
#include "foundation/rsamd5.h"
#include "tests/support/eventlog.h"
#include "tests/support/gui_pump.h"
#include "tests/support/ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zul::test {

// The clients are built with these same two keys in TChatSide::Start, so a notice made by
// MakeNotice can be read by a client and a client's notice by ReadNotice. Changing the keys in one
// place alone would break both directions.
inline const std::string kChatAppKey = "00112233445566778899aabbccddeeff";
inline const std::string kChatPrivateKey = "ffeeddccbbaa99887766554433221100";

// A notice as the service or a client writes it: JSON encrypted for context.
inline std::string MakeNotice(const std::string &json, const std::string &context)
{
    // The AES key is the MD5 of the app key, a semicolon and the context, so a notice opens only
    // under the context it was written for. The context is the receiver's nickname, then the
    // sender's: what Bob sends to Kai uses "Kai;Bob", and Kai's reply uses "Bob;Kai".
    return AESEncryptToHex(json, MD5Hex(kChatAppKey + ";" + context), kChatPrivateKey);
}
inline std::string ReadNotice(const std::string &hex, const std::string &context)
{
    // A text that makes the decryption throw comes back as an empty string. A test that waits for
    // certain JSON then just sees no match instead of ending on an exception.
    try {
        return AESDecryptFromHex(hex, MD5Hex(kChatAppKey + ";" + context), kChatPrivateKey);
    } catch (...) {
        return {};
    }
}

// A plain IRC user beside the client.
class TPeer {
public:
    // Sets the address and the handlers before any connection is made. The handlers turn IRC
    // events into lines of FLog, which Connect and Join wait on. They hold this, so a peer must
    // stay where it was built. The password has to match the one ChatTest gives its server.
    TPeer(const std::string &nick, uint16_t port, const std::string &user = "peer")
    {
        FIrc.SetHost("127.0.0.1");
        FIrc.SetPort(port);
        FIrc.SetNickname(nick);
        FIrc.SetUsername(user);
        FIrc.SetPassword("pw");
        FIrc.OnServerWelcome = [this](TKEZIRCCli *) { FLog.Add("welcome"); };
        FIrc.OnJoinedChannel = [this](TKEZIRCCli *, auto channel, auto, auto, auto) {
            FLog.Add("joined " + std::string(channel));
        };
        FIrc.OnChannelTopic = [this](TKEZIRCCli *, auto channel, auto topic, bool) {
            FLog.Add("topic " + std::string(channel) + " " + std::string(topic));
        };
        // The notice text is logged as received, still encrypted, after "notice " and the sender's
        // nickname. ChatInviteTest::NoticesFrom cuts the line at that prefix, so the two formats
        // must change together.
        FIrc.OnPrivateNotice = [this](TKEZIRCCli *, auto nick, auto, auto, auto notice, bool &) {
            FLog.Add("notice " + std::string(nick) + " " + std::string(notice));
        };
    }
    bool Connect()
    {
        // The wait is skipped when the connection itself fails, so a dead server gives false at
        // once.
        return FIrc.Connect() && FLog.WaitForEvent("welcome", 1, 10000);
    }
    bool Join(const std::string &channel)
    {
        // The channel is looked for in the log exactly as it was passed in, so it must be spelled
        // the way the server reports it back.
        FIrc.JoinChannel(channel);
        return FLog.WaitForEvent("joined " + channel, 1, 10000);
    }
    TKEZIRCCli &Irc() { return FIrc; }
    TEventLog &Log() { return FLog; }

private:
    TKEZIRCCli FIrc;
    TEventLog FLog;
};

// ---------------------------------------------------------------- recording views

class TFakeUserItem : public TZULChatUserListItem {
public:
    std::string Caption() const override { return FCaption; }
    void SetCaption(const std::string &c) override { FCaption = c; }
    int ImageIndex() const override { return FImage; }
    void SetImageIndex(int i) override { FImage = i; }
    std::string FCaption;
    int FImage = -1;
};

// The list owns its items through unique_ptr. A pointer handed out by AddItem or Item survives
// later additions, since growing the vector moves the owners and not the items, but it dies with
// DeleteItem or Clear.
class TFakeUserList : public TZULChatUserListView {
public:
    int Count() const override { return static_cast<int>(Items.size()); }
    TZULChatUserListItem *Item(int i) const override
    {
        // An index outside the list gives null: with two items, both Item(-1) and Item(2) do.
        return i >= 0 && i < Count() ? Items[static_cast<size_t>(i)].get() : nullptr;
    }
    TZULChatUserListItem *AddItem() override
    {
        Items.push_back(std::make_unique<TFakeUserItem>());
        return Items.back().get();
    }
    void DeleteItem(TZULChatUserListItem *item) override
    {
        // Items are matched by address and not by caption, so a pointer that is not in the list
        // removes nothing.
        std::erase_if(Items, [&](const auto &p) { return p.get() == item; });
    }
    void Clear() override { Items.clear(); }
    // The item captioned so; null when none.
    TFakeUserItem *Find(const std::string &caption) const
    {
        for (const auto &i : Items)
            if (i->FCaption == caption)
                return i.get();
        return nullptr;
    }
    std::vector<std::unique_ptr<TFakeUserItem>> Items;
};

// The view interface is a template parameter so that chat windows and the main window share one
// recorder. The public fields work in two directions: tests read what the client wrote, such as
// Lines and StatusHint, and set what the client will ask for, such as Room, Debug and
// AutoLaunchFlag.
template <class TBase>
class TRecordingWindow : public TBase {
public:
    TZULChatWindowKind WindowKind() const override { return Kind; }
    void AddChatLine(const std::string &line) override { Lines.push_back(line); }
    TZULChatUserListView *UserList() override { return &List; }
    void SetRoomReady(bool r) override { Ready = r; }
    void SetRoomStatus(int image, const std::string &hint) override
    {
        // Only the latest status is kept. ConnectToLobby polls StatusHint to learn that the lobby
        // is ready.
        StatusImage = image;
        StatusHint = hint;
    }
    std::shared_ptr<TZULGameRoom> GameRoom() const override { return Room; }
    bool DebugMode() const override { return Debug; }
    bool LaunchEnabled() const override { return Launch; }
    void SetLaunchEnabled(bool e) override { Launch = e; }
    bool AutoLaunch() const override { return AutoLaunchFlag; }
    // A press is counted and nothing is started.
    void PressLaunch() override { ++LaunchPresses; }
    // The whole line has to match, including the asterisks round a status line as in "*Chat room
    // is ready*".
    bool HasLine(const std::string &line) const { return std::find(Lines.begin(), Lines.end(), line) != Lines.end(); }
    size_t CountLine(const std::string &line) const { return std::count(Lines.begin(), Lines.end(), line); }

    TZULChatWindowKind Kind = cwChatRoom;
    std::vector<std::string> Lines;
    TFakeUserList List;
    bool Ready = false;
    // Stays -1 until the client sets a status, which tells "never set" from image 0.
    int StatusImage = -1;
    std::string StatusHint;
    std::shared_ptr<TZULGameRoom> Room;
    bool Debug = false;
    bool Launch = false;
    bool AutoLaunchFlag = false;
    int LaunchPresses = 0;
};

using TFakeChatWindow = TRecordingWindow<TZULChatWindowView>;

class TFakeListItem : public TZULListItemView {
public:
    void SetCaption(const std::string &c) override { Caption = c; }
    void SetImageIndex(int i) override { Image = i; }
    void SetSubItems(const std::vector<std::string> &s) override { SubItems = s; }
    std::string Caption;
    int Image = -1;
    std::vector<std::string> SubItems;
};

// Friend entries are kept in the order they were added, keyed by user ID. The ID is not checked
// for duplicates on adding, so lookup and deletion each settle what a repeated ID means.
class TFakeFriends : public TZULFriendsView {
public:
    void Clear() override { Items.clear(); }
    TZULListItemView *AddItem(int id) override
    {
        Items.push_back({id, std::make_unique<TFakeListItem>()});
        return Items.back().second.get();
    }
    TZULListItemView *FindItem(int id) override { return Get(id); }
    void DeleteItem(int id) override
    {
        // Removes every entry with the ID, so a later FindItem for it gives null even if it had
        // been added twice.
        std::erase_if(Items, [&](const auto &p) { return p.first == id; });
    }
    TFakeListItem *Get(int id) const
    {
        // Searches from the back, so the entry added last wins when an ID is present more than
        // once.
        for (auto it = Items.rbegin(); it != Items.rend(); ++it)
            if (it->first == id)
                return it->second.get();
        return nullptr;
    }
    std::vector<std::pair<int, std::unique_ptr<TFakeListItem>>> Items;
};

// The main window: the lobby's window plus a record of the calls made.
class TFakeMainWindow : public TRecordingWindow<TZULMainView> {
public:
    // The shared recorder starts as a chat room window; the main window has to report itself as
    // the lobby's.
    TFakeMainWindow() { Kind = cwLobby; }
    bool Visible() const override { return false; }
    std::shared_ptr<TChatChannel> CurrentChatChannel() const override { return CurrentChannel; }
    std::shared_ptr<TZULGameRoom> CurrentGameRoom() const override { return CurrentRoom; }
    std::shared_ptr<TZULUserProfile> CurrentProfile() const override { return Profile; }
    // Calls are stored as short phrases with their arguments folded in. Tests compare whole
    // phrases through Called, so the wording here is part of what they check.
    void SetLobbyControlsEnabled(bool e) override { Call(e ? "lobby on" : "lobby off"); }
    void SetUserChatRoomControls(bool e) override { Call(e ? "chat rooms on" : "chat rooms off"); }
    // Keeps the name and not the channel, so this list does not prolong a channel's life. The
    // addition is not entered in Calls.
    void AddAvailableChatRoom(const std::shared_ptr<TChatChannel> &ch) override { Available.push_back(ch->Name()); }
    void ClearAvailableChatRooms() override
    {
        Available.clear();
        Call("available cleared");
    }
    void SetSysOpsChatVisible(bool v) override { Call(v ? "sysops shown" : "sysops hidden"); }
    void SetLobbyStatusToOffline() override { Call("lobby offline"); }
    void EnterChatLobby() override { Call("enter lobby"); }
    void EnterChatRoom(const std::shared_ptr<TChatChannel> &ch, bool switchTo, bool isAutoJoin, const std::string &key,
                       const std::string &invitedBy) override
    {
        // Optional parts appear only when they apply. A room "Games Discussion" entered on Zoe's
        // invitation, with no switch, auto-join or key, becomes "enter Games Discussion by Zoe".
        // The channel must not be null.
        Call("enter " + ch->Name() + (switchTo ? " switch" : "") + (isAutoJoin ? " auto" : "") +
             (key.empty() ? "" : " key=" + key) + (invitedBy.empty() ? "" : " by " + invitedBy));
    }
    void LeaveAllChatRooms(bool d) override { Call(d ? "leave all (disconnected)" : "leave all"); }
    void EnterGameRoom(const std::shared_ptr<TZULGameRoom> &room, bool doLaunch) override
    {
        Call("enter room " + room->ID() + (doLaunch ? " launch" : ""));
    }
    void LeaveGameRoom(const std::shared_ptr<TZULGameRoom> &room) override { Call("leave room " + room->ID()); }
    void AddGameRoomToList(const std::shared_ptr<TZULGameRoom> &room) override { Call("list room " + room->ID()); }
    bool CheckUserInPrivateChatSession(const std::string &nick) const override
    {
        // Answers from Sessions, which the open and close methods below keep up to date.
        return std::find(Sessions.begin(), Sessions.end(), nick) != Sessions.end();
    }
    TZULChatWindowView *OpenPrivateSessionWindow(const std::string &nick, const std::shared_ptr<TChatChannel> &,
                                                 bool switchTo) override
    {
        Call("open session " + nick + (switchTo ? " switch" : ""));
        Sessions.push_back(nick);
        // The window is owned here and the client gets a plain pointer. Closing a session drops
        // the nickname but keeps the window, so the pointer stays valid and a test can still read
        // its lines. Reopening a session adds a further window at the end.
        SessionWindows.push_back(std::make_unique<TFakeChatWindow>());
        return SessionWindows.back().get();
    }
    void ClosePrivateSessionWindow(const std::string &nick) override
    {
        Call("close session " + nick);
        std::erase(Sessions, nick);
    }
    // The two numbers are kept as one text, so 3 rooms of 10 read "3 / 10".
    void UpdateTotalRoomsPanel(int total, int max) override { TotalRooms = std::to_string(total) + " / " + std::to_string(max); }
    void SetUserCountPanelStatus(int count) override { UserCount = count; }
    void ShowBalloonHint(const std::string &title, const std::string &msg) override { Balloons.push_back(title + ": " + msg); }

    void Call(const std::string &c) { Calls.push_back(c); }
    bool Called(const std::string &c) const { return std::find(Calls.begin(), Calls.end(), c) != Calls.end(); }

    std::vector<std::string> Calls;
    std::vector<std::string> Available;
    std::vector<std::string> Sessions;
    std::vector<std::unique_ptr<TFakeChatWindow>> SessionWindows;
    std::vector<std::string> Balloons;
    std::string TotalRooms;
    int UserCount = -1;
    std::shared_ptr<TChatChannel> CurrentChannel;
    std::shared_ptr<TZULGameRoom> CurrentRoom;
    std::shared_ptr<TZULUserProfile> Profile;
};

// What the invitation prompts showed, shared by every prompt of a client.
struct TPromptLog {
    std::vector<std::string> Shown; // "caption: nick name"
    int Closed = 0;
    // Show returns this for the prompts of the client, so a test can clear it to have them report
    // false.
    bool Available = true;
};

class TFakeInvitePrompt : public TZULInvitePromptView {
public:
    // The prompt writes to a log it does not own. The records therefore outlast the prompt, and
    // the log has to live as long as any prompt that refers to it.
    explicit TFakeInvitePrompt(TPromptLog &log) : FLog(log) {}
    bool Show(TZULInviteKind, const std::string &caption, const std::string &nick, const std::string &name) override
    {
        // The name is added only when there is one: "Private Chat Session: Zoe" has none, while
        // "Chat Room Invite: Zoe User :: Den (Zoe)" ends in the room's name. The kind of
        // invitation is not recorded.
        FLog.Shown.push_back(caption + ": " + nick + (name.empty() ? "" : " " + name));
        return FLog.Available;
    }
    void Close() override { ++FLog.Closed; }

private:
    TPromptLog &FLog;
};

// The client under test with its GUI side replaced: views, sounds and message boxes end up in
// public members. The using lines also make the two notice functions callable from tests.
class TTestChatClient : public TZULClient {
public:
    using TZULClient::TZULClient;
    using TZULClient::DecryptNotice;
    using TZULClient::EncryptNotice;

    ~TTestChatClient() override = default;

    TZULFriendsView *FriendsView() override { return &Friends; }
    std::unique_ptr<TZULInvitePromptView> CreateInvitePromptView() override
    {
        return std::make_unique<TFakeInvitePrompt>(Prompts);
    }
    void PlaySound(const std::string &filename) override
    {
        // Keeps the part after the last slash, so tests do not depend on the folder. Without a
        // slash the search gives npos, which plus one wraps to 0, and the whole name is kept.
        Sounds.push_back(filename.substr(filename.find_last_of('/') + 1));
    }
    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { Messages.push_back(msg); }

    // The system log's text as written so far.
    std::string LogText() const
    {
        // The file is read afresh on each call, and a file that cannot be opened gives an empty
        // text. The name is appended directly, so LogPath() has to end in a separator.
        std::ifstream f(LogPath() + "system.log");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
    bool Logged(const std::string &part) const { return LogText().find(part) != std::string::npos; }
    size_t LogCount(const std::string &part) const
    {
        const std::string text = LogText();
        size_t n = 0;
        // Counts matches that do not overlap, since the search goes on behind the last one: "aa"
        // is found twice in "aaaa". The part must not be empty, or the search would never advance.
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++n;
        return n;
    }
    // Waits until the system log holds the text (its writer is a thread).
    bool WaitLogged(const std::string &part) const
    {
        return WaitUntil([&] { return Logged(part); }, 5000);
    }
    void SetGamesRunning(int n)
    {
        // Moves the count one step at a time through the client's own methods, so their side
        // effects happen as they would for real games. At most one of the loops does any work.
        while (NumGamesRunning() < n)
            IncNumGamesRunning();
        while (NumGamesRunning() > n)
            DecNumGamesRunning();
    }

    // The client takes ownership of the window while this member is initialized, and Main refers
    // to that same object. Setting another main window later would leave the reference dangling.
    TFakeMainWindow &Main = *SetMainWindow(std::make_unique<TFakeMainWindow>());
    TFakeFriends Friends;
    TPromptLog Prompts;
    std::vector<std::string> Sounds;
    // The message boxes shown.
    std::vector<std::string> Messages;
};

// A user of the stand-in: display name, ID and the "/api/zul/user" members.
struct TChatAccount {
    std::string DisplayName;
    int ID;
    // The bare members without outer braces, as UserDoc builds them; ZulOk is given them as they
    // are. The ID inside should agree with the ID field above, which goes into the login answer.
    std::string UserMembers;
};

inline std::string UserDoc(int id, const std::string &friends, const std::string &extra = "")
{
    // Both texts go in unescaped: friends fills the array as it stands, and extra is put behind a
    // comma only when there is something to add, so the JSON has no trailing comma.
    return R"("ID":)" + std::to_string(id) + R"(,"FriendLimit":50,"UserChatRoomLimit":5,"MaxChannels":10,)" +
           R"("MaxAutoJoinChannels":4,"Friends":[)" + friends + "]" + (extra.empty() ? "" : "," + extra);
}

// One client with its own stand-in service, logged in.
struct TChatSide {
    // The order of these members matters. They are destroyed from last to first, so the client
    // goes while its service and its folder still exist.
    TStandinService Service;
    TTempFolder Dir;
    std::unique_ptr<TTestChatClient> Client;

    TChatSide(const TTestCertificate &cert) : Service(cert) {}

    // chatTls: the chat server is reached over TLS, trusting the service's
    // certificate file as a deployment's CAFile names it.
    bool Start(const TChatAccount &account, uint16_t ircPort, bool chatTls = false)
    {
        if (!Service.Start())
            return false;
        // The general endpoints go in first, and the answers below then settle what this account
        // needs for its session, login and user data.
        AddZulAPIEndpoints(Service);
        Service.AnswerJSON("GET", "/api/session", ZulOk(R"("id":"sess-1","RemoteAddress":"203.0.113.9")"));
        // The display name is put into the JSON without escaping, so an account's name must not
        // hold quotes or backslashes.
        Service.AnswerJSON("PUT", "/api/session",
                           ZulOk(R"("secretKey":"sk","accessToken":"at","account":{"id":)" +
                                 std::to_string(account.ID) + R"(,"displayName":")" + account.DisplayName + R"("})"));
        Service.AnswerJSON("DELETE", "/api/session", ZulOk());
        Service.AnswerJSON("GET", "/api/zul/user", ZulOk(account.UserMembers));
        Service.AnswerJSON("GET", "/api/zul/userchatrooms", ZulOk(R"("UserChatRooms":[])"));
        TZULBuildSettings build;
        build.Site = Service.BaseURL();
        build.ChatHost = "127.0.0.1";
        build.ChatPort = ircPort;
        build.ChatTLS = chatTls;
        build.CAFile = Service.CAFile();
        build.AppKey = kChatAppKey;
        build.PrivateKey = kChatPrivateKey;
        build.Version = "1.0.0.0";
        TZULClientConfigPaths paths;
        // Each side has its own temporary folder, so the settings and logs of two clients in one
        // test do not mix.
        paths.ProfileDir = Dir.Path() + "/home";
        paths.ProgramDir = Dir.Path() + "/program";
        paths.ProgramDataDir = Dir.Path() + "/etc";
        Client = std::make_unique<TTestChatClient>("", false, build, paths);
        // The order is session, login, user data, and the first failure ends the chain. The chat
        // is not touched here; ConnectToLobby does that later.
        return Client->getSession() && Client->login(account.DisplayName, "pw", false) && Client->getUser();
    }
};

class ChatTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The skip leaves only this SetUp. A derived SetUp that calls it must check IsSkipped()
        // before it goes on.
        if (!TNgircd::Available())
            GTEST_SKIP() << "ngircd is not installed";
        std::string error;
        ASSERT_TRUE(MakeTestCertificate(CertDir.Path(), "chat", Cert, error)) << error;
        // This default applies beyond the fixture, so TearDown sets it again; the certificate's
        // folder goes away with the fixture.
        TKEZHTTPCli::SetDefaultCAFile(Cert.CertFile);
        // The queue has to be there before the first client is made.
        CreateGUIEventQueue();
        ASSERT_TRUE(Ircd.Start()) << Ircd.Log();
    }
    void TearDown() override
    {
        // Clients go first, so that they are destroyed while the GUI queue still exists.
        Sides.clear();
        DestroyGUIEventQueue();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    // A logged-in client, not yet connected to the chat.
    // ircPort: the chat server, by default the private ngircd.
    TTestChatClient &AddClient(const TChatAccount &account, uint16_t ircPort = 0, bool chatTls = false)
    {
        // Sides are held by pointer, so the reference returned here stays valid when more clients
        // are added. It ends with TearDown.
        Sides.push_back(std::make_unique<TChatSide>(Cert));
        EXPECT_TRUE(Sides.back()->Start(account, ircPort ? ircPort : Ircd.Port(), chatTls))
            << Sides.back()->Service.LastError();
        return *Sides.back()->Client;
    }
    // The index follows the order of the AddClient calls, starting at 0.
    TStandinService &ServiceOf(size_t index) { return Sides[index]->Service; }

    // Connects and waits until the lobby is joined and its names are in.
    bool ConnectToLobby(TTestChatClient &c)
    {
        c.ConnectToChatServer();
        // The client's GUI events run inside this call, on the test's thread. The null check on
        // the lobby comes first because its user list is read last.
        bool ok = Gui.PumpUntil([&] {
            std::shared_ptr<TChatChannel> lobby = c.ChatChannels().GetChannel("zul-lobby");
            return lobby && c.Main.StatusHint == "Chat room is ready" && lobby->Users().GetUser(c.Account().DisplayName());
        });
        // A timeout is reported with the last hint, the window's lines and the system log.
        // ADD_FAILURE does not stop the test, so callers assert on the result.
        if (!ok) {
            std::string lines;
            for (const std::string &l : c.Main.Lines)
                lines += l + "\n";
            lines += "log:\n" + c.LogText();
            ADD_FAILURE() << "lobby not reached; hint '" << c.Main.StatusHint << "', lines:\n" << lines;
        }
        return ok;
    }

    // Runs GUI events until done gives true, or gives up after ten seconds and returns false. The
    // condition is evaluated repeatedly, so it should only look and not change anything.
    bool Pump(const std::function<bool()> &done) { return Gui.PumpUntil(done, std::chrono::seconds(10)); }

    TestGUIPump Gui;
    TTempFolder CertDir;
    TTestCertificate Cert;
    // The chat server takes the account's password.
    TNgircd Ircd{TNgircdOptions{"pw"}};
    std::vector<std::unique_ptr<TChatSide>> Sides;
};

} // namespace zul::test
