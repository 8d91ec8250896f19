// Game rooms: entering with password prompts, the launch rule, launching,
// leaving, the room's options in its chat, the room list and information,
// the room editor and the start-up link.
#include "tests/core/rooms_fixture.h"

#include <fmt/printf.h>

using namespace zul;
using namespace zul::test;

namespace {

// Plays the service for single rooms: CachedRoom writes a record into the map and the handler from
// SetUp answers from it at each request, so a test changes what the service knows by adding or
// erasing a record.
class GameRoomsTest : public RoomsTest {
protected:
    void SetUp() override
    {
        RoomsTest::SetUp();
        LoadGames();
        LoadServers();
        // GET /api/zul/gameroom?id=... answers from rooms.
        svc.Handle("GET", "/api/zul/gameroom", [this](const TRecordedRequest &r) {
            TScriptedAnswer a;
            auto it = rooms.find(r.Param("id"));
            // Records are stored as whole objects. Dropping the first brace and putting the status
            // in front turns {"ID":"r1"} into {"status":{"code":0},"ID":"r1"}; an unknown ID gets
            // code 2002.
            a.Body = it == rooms.end() ? ZulFail(2002, "Game room does not exist.")
                                       : "{\"status\":{\"code\":0}," + it->second.substr(1);
            return a;
        });
    }

    // Stores the record on the service side, then has the client fetch it, so both know the room.
    // The second argument holds further JSON fields without braces; when it is empty the comma is
    // left out too. Game 5 is the one UserGame uses.
    std::shared_ptr<TZULGameRoom> CachedRoom(const std::string &id, const std::string &more = "")
    {
        rooms[id] = R"({"ID":")" + id + R"(","Name":"Room )" + id + R"(","GameID":5,"GameName":"Doom")" +
                    (more.empty() ? "" : "," + more) + "}";
        std::shared_ptr<TZULGameRoom> room;
        EXPECT_TRUE(client->getGameRoom(id, room));
        return room;
    }

    std::shared_ptr<TZULUserGame> UserGame()
    {
        TKEZData data(R"({"ID":31,"GameID":5,"UseDOSBox":true})");
        return std::make_shared<TZULUserGame>(data, client->getGameObject(5));
    }

    std::map<std::string, std::string> rooms;
};

// The room record the service sends: only the counts and flags named.
std::shared_ptr<TZULGameRoom> Room(const std::string &fields)
{
    // The room is built without the client or the service, so neither can look it up by its ID.
    TKEZData data("{" + fields + "}");
    return std::make_shared<TZULGameRoom>(data);
}

} // namespace

TEST_F(GameRoomsTest, PasswordIsAskedAgainUntilTheServiceTakesIt)
{
    // The users already present are put into the chat on the GUI thread, so the queue must exist
    // before the room is entered.
    TestGUIPump gui;
    CreateGUIEventQueue();
    Login();
    auto room = CachedRoom("r1", R"("HasPassword":true)");
    // The service refuses "wrong" and takes "secret".
    svc.Handle("POST", "/api/zul/gameroom/validateGameRoomPassword", [](const TRecordedRequest &r) {
        TScriptedAnswer a;
        a.Body = TKEZData(r.Body).GetStringValue("Password") == "secret" ? ZulOk()
                                                                          : ZulFail(2011, "Invalid password.");
        return a;
    });
    // The room's own record says nothing about being online, so IsOnline can only turn true
    // because this answer was taken over.
    svc.AnswerJSON("PUT", "/api/zul/gameroom/enter",
                   ZulOk(R"("ServerID":"s1","isOnline":true,"ConnectedUsers":[)"
                         R"({"Name":"Kai","AudioChatEnabled":true},{"Name":"Mia","Downloading":true}])"));
    client->Script.Passwords = {"wrong", "secret"};
    client->SetConsideringInvite(true);
    // The room's chat channel, where the users already present are listed.
    std::shared_ptr<TChatChannel> channel = client->ChatChannels().AddChannel(room->ID(), nullptr, "", false, "");
    // Counts a name only once the channel has that user with room data attached. It reads the
    // channel anew at each call, so the pump can use it as its condition.
    auto present = [&] {
        std::vector<std::string> out;
        for (const char *name : {"Kai", "Mia"})
            if (TChatUser *u = channel->Users().GetUser(name); u && u->GameRoomUser())
                out.push_back(name + std::string(u->GameRoomUser()->AudioChatEnabled() ? " voice" : "") +
                              (u->GameRoomUser()->Downloading() ? " downloading" : ""));
        return out;
    };

    ASSERT_TRUE(client->EnterGameRoom(room)) << client->Status().description;
    EXPECT_EQ(client->Script.PasswordPrompts, 2);
    EXPECT_EQ(client->Script.Boxes, (std::vector<std::string>{"error: Invalid password."}));
    EXPECT_TRUE(room->IsOnline());
    EXPECT_FALSE(client->ConsideringInvite()) << "an entry ends considering an invitation";
    ASSERT_TRUE(gui.PumpUntil([&] { return present().size() == 2; }));
    EXPECT_EQ(present(), (std::vector<std::string>{"Kai voice", "Mia downloading"}));
    DestroyGUIEventQueue();

    // Accepted once, the password is not asked for again.
    client->Script.PasswordPrompts = 0;
    ASSERT_TRUE(client->EnterGameRoom(room));
    EXPECT_EQ(client->Script.PasswordPrompts, 0);
}

TEST_F(GameRoomsTest, CancelledOrFailedEntriesReturnFalse)
{
    Login();
    // A cancelled server password prompt: the room's server is checked, the
    // room is not entered.
    auto room = CachedRoom("r2", R"("HasServerPassword":true,"ServerID":"s2")");
    svc.AnswerJSON("POST", "/api/zul/gameroom/validateServerPassword", ZulFail(2012, "Wrong server password."));
    // The empty optional stands for a prompt the user cancels. "nope" is refused first, so the
    // cancel comes at the second prompt and sends no second check.
    client->Script.Passwords = {"nope", std::nullopt};
    EXPECT_FALSE(client->EnterGameRoom(room));
    EXPECT_EQ(client->Script.PasswordPrompts, 2);
    ASSERT_EQ(CallsTo("/api/zul/gameroom/validateServerPassword").size(), 1u);
    // The request names the server, s2, not the room, r2. Being the last request, it also shows
    // that nothing followed the cancel.
    EXPECT_EQ(TKEZData(svc.Requests().back().Body).GetStringValue("ID"), "s2");
    EXPECT_TRUE(CallsTo("/api/zul/gameroom/enter").empty());

    // The room can no longer be read: no prompt at all.
    auto gone = CachedRoom("r3", R"("HasPassword":true)");
    // The client's object still has its password flag, but the service answers 2002 from here on.
    // No prompt therefore means that the entry reads the room anew before asking.
    rooms.erase("r3");
    client->Script.PasswordPrompts = 0;
    EXPECT_FALSE(client->EnterGameRoom(gone));
    EXPECT_EQ(client->Script.PasswordPrompts, 0);

    // The service refuses the entry: its status stays for the caller.
    auto open = CachedRoom("r4");
    svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", ZulFail(2063, "Game room is no longer available."));
    EXPECT_FALSE(client->EnterGameRoom(open));
    // False alone does not say why; the caller can still read 2063 because nothing after the
    // refusal replaces the status.
    EXPECT_EQ(client->Status().code, 2063);
}

TEST_F(GameRoomsTest, LaunchRule)
{
    Login();
    // The room must be online, or hosted here on a non-dedicated server, and neither launched nor
    // running its game. Beyond that, the auto-launch and waiting rules apply.
    struct {
        const char *what;
        // Auto-launch is for the creator, with at least 2 users and no node in game: 4 users do
        // not help someone else, and 1 is too few. Both "zoe" and "Zoe" pass as the creator, so
        // case does not matter.
        const char *room;
        bool launched, gameRunning;
        // A waiting room can be launched while CurNodes is below the maximum: 7 of 8 passes, 8 of
        // 8 does not. An active temporary maximum replaces MaxNodes, so 3 of 3 is full; inactive,
        // the 3 nodes are still held against 8.
        bool canLaunch;
    } cases[] = {
        {"an online room", R"("isOnline":true)", false, false, true},
        {"offline", R"("isOnline":false)", false, false, false},
        {"offline, hosted here on a non-dedicated server", R"("IsNonDedicatedOwner":true)", false, false, true},
        {"launched already", R"("isOnline":true)", true, false, false},
        {"its game runs here", R"("isOnline":true)", false, true, false},
        {"auto-launch, not the creator", R"("isOnline":true,"AutoLaunch":true,"Creator":"Kai","NumUsers":4)", false,
         false, false},
        {"auto-launch, the creator alone", R"("isOnline":true,"AutoLaunch":true,"Creator":"zoe","NumUsers":1)", false,
         false, false},
        {"auto-launch, the creator with two", R"("isOnline":true,"AutoLaunch":true,"Creator":"zoe","NumUsers":2)",
         false, false, true},
        {"auto-launch, a node in game", R"("isOnline":true,"AutoLaunch":true,"Creator":"Zoe","NumUsers":2,"CurNodes":1)",
         false, false, false},
        {"auto-launch ignores the wait for the maximum",
         R"("isOnline":true,"AutoLaunch":true,"Creator":"Zoe","NumUsers":2,"MustWaitForMaxNodes":true,"MaxNodes":2,"CurNodes":0)",
         false, false, true},
        {"waiting, below the maximum", R"("isOnline":true,"MustWaitForMaxNodes":true,"MaxNodes":8,"CurNodes":7)", false,
         false, true},
        {"waiting, at the maximum", R"("isOnline":true,"MustWaitForMaxNodes":true,"MaxNodes":8,"CurNodes":8)", false,
         false, false},
        {"waiting, at the temporary maximum",
         R"("isOnline":true,"MustWaitForMaxNodes":true,"MaxNodes":8,"CurNodes":3,"TempNodesActive":true,"TempMaxNodes":3)",
         false, false, false},
        {"temporary maximum not active",
         R"("isOnline":true,"MustWaitForMaxNodes":true,"MaxNodes":8,"CurNodes":3,"TempMaxNodes":3)", false, false,
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto room = Room(std::string(R"("ID":"x",)") + c.room);
        // These two are set on the object, not read from the record, as they describe what this
        // client is doing.
        room->SetLaunched(c.launched);
        room->SetGameRunning(c.gameRunning);
        EXPECT_EQ(client->CanLaunchGame(*room), c.canLaunch);
    }
}

TEST_F(GameRoomsTest, LaunchCreatesALauncherAndAFailureClearsLaunched)
{
    Login();
    auto room = CachedRoom("r1", R"("isOnline":true)");
    svc.AnswerJSON("POST", "/api/zul/gameroom/launchGame", ZulOk(R"("ID":"net-1","Game":{"ID":5})"));
    ASSERT_TRUE(client->LaunchGame(room, UserGame(), nullptr, true)) << client->Status().description;
    ASSERT_EQ(launcher.Count(), 1u);
    EXPECT_EQ(launcher.Launch(0).Mode, cmMultiplayer);
    EXPECT_EQ(launcher.Launch(0).GameRoom, room);
    EXPECT_EQ(launcher.Launch(0).Conf->GetStringValue("ID"), "net-1");
    EXPECT_TRUE(launcher.Launch(0).DebugMode);
    EXPECT_TRUE(room->Launched());
    // The event exists after the first launch and stays unset while the game runs; setting it is
    // how the launcher reports the end.
    ASSERT_NE(client->GameRunning(), nullptr);
    EXPECT_FALSE(client->GameRunning()->IsSet());
    EXPECT_FALSE(client->CanLaunchGame(*room)) << "a launched room cannot be launched twice";

    // The launcher signals the end of the game; the next launch resets it.
    client->GameRunning()->SetEvent();
    // With the event set and the flag cleared, the checks after the failure show what the second
    // attempt does to both.
    room->SetLaunched(false);
    svc.AnswerJSON("POST", "/api/zul/gameroom/launchGame", ZulFail(2063, "Room gone"));
    EXPECT_FALSE(client->LaunchGame(room, UserGame(), nullptr, false));
    EXPECT_FALSE(client->GameRunning()->IsSet());
    EXPECT_FALSE(room->Launched());
    // Code 2063 also marks the room as no longer available, and no second launcher is made for it.
    EXPECT_TRUE(room->NotAvailable());
    EXPECT_EQ(launcher.Count(), 1u);

    // Another game running here refuses the launch before any call.
    client->IncNumGamesRunning();
    svc.ClearRequests();
    EXPECT_FALSE(client->LaunchGame(room, UserGame(), nullptr, false));
    EXPECT_EQ(client->Script.Boxes.back(), "error: You already have a game running.");
    EXPECT_EQ(svc.RequestCount(), 0u);
}

TEST_F(GameRoomsTest, LeavingAndRefreshing)
{
    auto room = CachedRoom("r1");
    EXPECT_TRUE(client->LeaveGameRoom("r1")) << "logged out: nothing to leave";
    EXPECT_TRUE(CallsTo("/api/zul/gameroom/leave").empty());
    Login();
    EXPECT_TRUE(client->LeaveGameRoom("r1"));
    EXPECT_EQ(CallsTo("/api/zul/gameroom/leave").size(), 1u);
    svc.AnswerJSON("PUT", "/api/zul/gameroom/leave", ZulFail(2002, "Gone"));
    // This false is the service's refusal; the logged-out call above gave true without asking it.
    EXPECT_FALSE(client->LeaveGameRoom("r1"));

    svc.AnswerJSON("GET", "/api/zul/gamerooms", ZulFail(500, "Down"));
    EXPECT_FALSE(client->RefreshGameRooms());

    TestGUIPump gui;
    CreateGUIEventQueue();
    // Only queues the request; the window learns of it when the queue is pumped, so the queue has
    // to exist first.
    client->QueueLeaveGameRoom(room);
    ASSERT_TRUE(gui.PumpUntil([&] { return !client->Main.Left.empty(); }));
    EXPECT_EQ(client->Main.Left, (std::vector<std::string>{"r1"}));
    DestroyGUIEventQueue();
}

TEST_F(GameRoomsTest, RoomOptionsAndAddOnsInTheRoomsChat)
{
    // Types 1 and 5 show their ValueName, type 2 shows On or Off, a selected type 3 adds its value
    // after On, an unselected type 4 shows Off, and type 9 gets no line.
    auto room = Room(R"("ID":"r1","GameOptions":[)"
                     R"({"Name":"Mode","Type":1,"ValueName":"Co-op"},)"
                     R"({"Name":"A very long option name","Type":2,"Selected":true},)"
                     R"({"Name":"Monsters","Type":2},)"
                     R"({"Name":"Time Limit","Type":3,"Selected":true,"Value":20},)"
                     R"({"Name":"Frag Limit","Type":4},)"
                     R"({"Name":"Teams","Type":5,"ValueName":"Red"},)"
                     R"({"Name":"Hidden","Type":9}],)"
                     R"("Custom":[{"name":"Map pack"}])");
    TFakeRoomWindow form;
    form.GameRoom = room;
    client->DisplayGameRoomOptions(form);
    // Names are padded to 14 characters to line up the colons: "Mode" gets 10 spaces, "Frag Limit"
    // gets 4. A longer name is kept whole and pushes its colon to the right.
    EXPECT_EQ(form.Chat, (std::vector<std::string>{
                             "---==[ Game Options ]==---",
                             "Mode          : Co-op",
                             "A very long option name: On",
                             "Monsters      : Off",
                             "Time Limit    : On: 20",
                             "Frag Limit    : Off",
                             "Teams         : Red",
                             "-----------====-----------",
                             "---==[ Custom ]==---",
                             "Map pack",
                             "-------====-------",
                         }));

    TFakeRoomWindow empty;
    empty.GameRoom = Room(R"("ID":"r2")");
    client->DisplayGameRoomOptions(empty);
    EXPECT_TRUE(empty.Chat.empty());
}

TEST_F(GameRoomsTest, RoomListItemAndInformation)
{
    // The dedicated room's record brings no ping; its last column shows the 35 of server s1, found
    // through ServerID.
    client->getServerObj("s1")->SetPingTime(35);
    auto dedicated = CachedRoom("r1", R"("IsDedicated":true,"ServerID":"s1","MaxNodes":8,"NumUsers":3,)"
                                      R"("TempMaxNodes":4,"IsPrivate":true,"Custom":[{"name":"Pack"}],)"
                                      R"("Creator":"Kai","CountryName":"Germany","Host":"relay.example","Port":213,)"
                                      R"("RelayPort":214,"RelayType":1,"AllowFriends":true,)"
                                      R"("Users":[{"DisplayName":"Kai","Connected":true},{"DisplayName":"Mia","IsIdle":true}])");
    auto self = CachedRoom("r2", R"("MaxNodes":4,"NumUsers":1,"IsPermanent":true)");
    // IsP2P goes before IsDedicated in the ping column; with neither, as in r2, it reads "Self".
    auto p2p = CachedRoom("r3", R"("IsP2P":true,"IsDedicated":true)");
    TZULListView &list = client->Main.Rooms;
    for (const auto &room : {dedicated, self, p2p})
        client->UpdateGameRoomItem(room, list.Add(), true);

    EXPECT_EQ(list.Items[0]->Caption, "Room r1");
    EXPECT_EQ(list.Items[0]->ImageIndex, 0);
    // Three users, a maximum of 8 and the temporary maximum in brackets; r2 has none, so its "1 /
    // 4" stands alone.
    EXPECT_EQ(list.Items[0]->SubItems, (std::vector<std::string>{"Doom", "Yes", "3 / 8 (4)", "No", "No", "35"}));
    EXPECT_EQ(list.Items[1]->SubItems, (std::vector<std::string>{"Doom", "No", "1 / 4", "Yes", "No", "Self"}));
    EXPECT_EQ(list.Items[2]->SubItems.back(), "P2P");
    EXPECT_EQ(list.Items[1]->ImageIndex, -1);

    // An update rewrites the columns in place; an entered room renames its tab.
    TFakeRoomWindow form;
    dedicated->SetEntered(true);
    dedicated->SetRoomForm(&form);
    dedicated->SetPing(-1);
    // No row is passed, so the client finds the room's own row. Six columns afterwards show that
    // they were replaced, not appended, and a ping of -1 shows as empty.
    client->UpdateGameRoomItem(dedicated, nullptr, false);
    EXPECT_EQ(list.Items[0]->SubItems.size(), 6u);
    EXPECT_EQ(list.Items[0]->SubItems[5], "");
    EXPECT_EQ(form.Tab, "Room r1 [Doom]");
    EXPECT_EQ(form.MenuItem, "Room r1 [Doom]");
    EXPECT_EQ(client->GetGameRoomListItem(*self), list.Items[1].get());

    // The information list acts only for the selected room.
    list.Selected = 0;
    // Row 0 belongs to r1, so asking for r2 must leave the buttons untouched.
    client->UpdateGameRoomInfo(*self, TZULClient::ritInfo);
    EXPECT_TRUE(client->Main.Buttons.empty());
    client->UpdateGameRoomInfo(*dedicated, TZULClient::ritInfo);
    EXPECT_EQ(client->Main.Buttons, (std::vector<bool>{true, false, true, true}));
    std::vector<std::string> rows;
    for (const auto &row : client->Main.Info.Items)
        rows.push_back(row->Caption + "=" + row->SubItems.at(0));
    // "Relay 1" comes from the client's server list through ServerID s1. Rows without a value, OS
    // and SysOp, are still listed with an empty text.
    EXPECT_EQ(rows, (std::vector<std::string>{"Room Owner=Kai", "Location=Germany", "OS=", "AC Codec=None",
                                              "Dedicated=Yes", "Server=Relay 1", "SysOp=", "Private=Yes",
                                              "Friend Private Access=Yes", "Host=relay.example", "Port=213 (TCP)",
                                              "Relay Port=214 (UDP)", "Network=IPXNet"}));
    client->UpdateGameRoomInfo(*dedicated, TZULClient::ritPlayers);
    ASSERT_EQ(client->Main.Info.Count(), 2);
    EXPECT_EQ(client->Main.Info.Columns, (std::vector<std::string>{"Player", "Status"}));
    EXPECT_EQ(client->Main.Info.Items[0]->SubItems[0], "Playing");
    EXPECT_EQ(client->Main.Info.Items[1]->ImageIndex, 2);
    client->UpdateGameRoomInfo(*dedicated, TZULClient::ritMods);
    EXPECT_EQ(client->Main.Info.Items.at(0)->Caption, "#1");

    client->RemoveGameRoomListItem(*self);
    EXPECT_EQ(list.Count(), 2);
    EXPECT_EQ(client->GetGameRoomListItem(*self), nullptr);
    // The window is a local object and the room was given its address, while the client can hold
    // the room beyond this function, so the pointer is removed before the window goes.
    dedicated->SetRoomForm(nullptr);
}

TEST_F(GameRoomsTest, RoomEditorCreatesAndEditsRooms)
{
    // An editor that answers at once. Its setters write to a log that belongs to the test, so the
    // order of the calls can be checked after the editor is gone, and GameRoom returns what the
    // test put into Result.
    struct TEditor : TZULGameRoomEditorView {
        std::vector<std::string> &Log;
        std::shared_ptr<TZULGameRoom> Result;
        explicit TEditor(std::vector<std::string> &log) : Log(log) {}
        void SetDataMode(TDataMode m) override { Log.push_back(m == dmAdd ? "add" : "edit"); }
        void SetGames(const std::vector<std::shared_ptr<TZULGame>> &g) override
        {
            Log.push_back("games " + std::to_string(g.size()));
        }
        void SetSelectedGame(const std::shared_ptr<TZULGame> &g) override { Log.push_back("game " + g->Name()); }
        void SetServerFilter(int f) override { Log.push_back("filter " + std::to_string(f)); }
        void SetCurrentServerID(const std::string &id) override { Log.push_back("server " + id); }
        // True stands for a dialog that was confirmed, so the client goes on to use GameRoom.
        bool Execute() override { return true; }
        std::shared_ptr<TZULGameRoom> GameRoom() const override { return Result; }
    };
    std::vector<std::string> log;
    auto created = CachedRoom("new", R"("CanEnter":true)");
    client->MakeEditor = [&] {
        auto e = std::make_unique<TEditor>(log);
        e->Result = created;
        return e;
    };
    client->Main.Filter = 1;

    TestGUIPump gui;
    CreateGUIEventQueue();
    client->ShowCreateGameRoom(client->getGameObject(5), {client->getGameObject(5), client->getGameObject(8)},
                               client->getServerObj("s1"));
    EXPECT_EQ(log, (std::vector<std::string>{"add", "games 2", "game Doom", "filter 1", "server s1"}));
    // A created room is entered without a question, unlike an edited one, and is added to the list
    // through the GUI queue, hence the pump.
    ASSERT_TRUE(gui.PumpUntil([&] { return !client->Main.Added.empty(); }));
    EXPECT_EQ(client->Main.Entered, (std::vector<std::string>{"new"}));
    EXPECT_EQ(client->Main.Added, (std::vector<std::string>{"new"}));
    DestroyGUIEventQueue();

    // Editing offers to enter a room that can be entered; No leaves it.
    log.clear();
    // One answer for each of the first two edits. After the No, the single entry is still the one
    // from creating the room; the Yes adds the second.
    client->Script.Answers = {false, true};
    client->ShowEditGameRoom(created);
    EXPECT_EQ(client->Main.Updated, (std::vector<std::string>{"new"}));
    EXPECT_EQ(client->Script.Boxes, (std::vector<std::string>{"ask: Would you like to enter this room?"}));
    EXPECT_EQ(client->Main.Entered.size(), 1u);
    client->ShowEditGameRoom(created);
    EXPECT_EQ(client->Main.Entered, (std::vector<std::string>{"new", "new"}));
    // An entered room is not offered.
    created->SetEntered(true);
    client->ShowEditGameRoom(created);
    // Still the two questions of the edits before; the room can be entered, so it is its entered
    // state that keeps the third away.
    EXPECT_EQ(client->Script.Boxes.size(), 2u);
}

TEST_F(GameRoomsTest, StartUpLinkIsActedOnOnce)
{
    CachedRoom("r1");
    // "Gameroom" with a capital does nothing and shows no box, while "LAUNCH" works in capitals.
    // An ID that neither the client nor the service knows gives the box.
    struct {
        const char *link;
        const char *entered; // "" for none
        const char *box;     // "" for none
    } cases[] = {
        {"zul://gameroom/r1", "r1", ""},
        {"zul://gameroom/r1/LAUNCH", "r1 launch", ""},
        {"zul://Gameroom/r1/launch", "", ""},
        {"zul://gameroom/gone", "", "info: Game room no longer exists."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.link);
        client->Main.Entered.clear();
        client->Script.Boxes.clear();
        // The link is parsed first and marked as used only if it is a call. Processing acts on it
        // once, then clears the mark and the command, so running it again finds nothing.
        client->ProtocolMsg().Update(c.link);
        client->SetProtocolUsed(client->ProtocolMsg().IsProtocolCall());
        client->ProcessProtocolMessage();
        EXPECT_EQ(client->Main.Entered, c.entered[0] ? std::vector<std::string>{c.entered} : std::vector<std::string>{});
        EXPECT_EQ(client->Script.Boxes, c.box[0] ? std::vector<std::string>{c.box} : std::vector<std::string>{});
        EXPECT_FALSE(client->ProtocolUsed());
        EXPECT_TRUE(client->ProtocolMsg().Command().empty()) << "the link is emptied";
        client->ProcessProtocolMessage();
        EXPECT_LE(client->Main.Entered.size(), 1u) << "acted on once";
    }

    // A room that only the service knows is fetched.
    rooms["r9"] = R"({"ID":"r9","Name":"Fetched","GameID":5})";
    client->Main.Entered.clear();
    client->ProtocolMsg().Update("zul://gameroom/r9");
    client->SetProtocolUsed(true);
    // r9 went into the map without CachedRoom, so the client has to ask the service before it can
    // enter.
    client->ProcessProtocolMessage();
    EXPECT_EQ(client->Main.Entered, (std::vector<std::string>{"r9"}));
}
