// The lobby's game room list and the room tabs, against the stand-in
// service's rooms.
#include "tests/ui/dialog_driver.h"
#include "tests/ui/mainwindow_fixture.h"

#include "platform/hooks.h"
#include "ui/dialogs/gameroom.h"
#include "voice/ts3client.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QToolButton>
#include <QComboBox>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>

using namespace zul;
using namespace zul::test;

namespace {

// Quake (11) is in the catalogue but not in the profile Main. That gap is what the tests on grey
// rows, filters and refused entry work with.
const char *const kCatalogue =
    R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"Curated"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","GameTypeID":1,"RelayTypeID":1,"MaxNodes":4,"IsActive":true},)"
    R"({"ID":8,"Name":"Duke","GameTypeID":1,"RelayTypeID":1,"MaxNodes":8,"IsActive":true},)"
    R"({"ID":11,"Name":"Quake","GameTypeID":1,"RelayTypeID":1,"MaxNodes":16,"IsActive":true}])";

const char *const kUser = R"("ID":7,"Profiles":[{"ID":11,"Name":"Main"},{"ID":12,"Name":"Second"}])";

// Main holds Doom and Duke, so the game filter gets these two beside its entry for all games.
const char *const kMainProfile = R"("ID":11,"Name":"Main","DefaultGameConfigTypeID":1,"Games":[)"
                                 R"({"ID":70,"GameID":5},{"ID":71,"GameID":8}])";

// r1: the user's own Doom room (creator in other letters), 10 of 16; r2:
// Kai's Quake room, 2 of 8, which cannot be entered; r3: Kai's Duke room,
// private.
std::string Room(const std::string &id, const std::string &fields)
{
    // The fields are pasted in after a comma, so the caller has to pass at least one member and no
    // comma at the end.
    return R"({"ID":")" + id + R"(","Name":"Room )" + id + R"(",)" + fields + "}";
}
// Kept apart from the ID and name so that the rename test can send the same room under another
// name.
const std::string kR1Fields = R"("GameID":5,"GameName":"Doom","Creator":"ZOË","NumUsers":10,"MaxNodes":16,)"
                              R"("CanEnter":true,"CanDelete":true,"CanEdit":true,"isOnline":true,"CurNodes":2)";
// Objects in one source file are initialised from top to bottom, so kR1Fields has to stand above
// this line.
const std::string kR1 = Room("r1", kR1Fields);
const std::string kR2 = Room("r2", R"("GameID":11,"GameName":"Quake","Creator":"Kai","NumUsers":2,"MaxNodes":8,)"
                                   R"("isOnline":true)");
const std::string kR3 = Room("r3", R"("GameID":8,"GameName":"Duke","Creator":"kai","NumUsers":1,"MaxNodes":4,)"
                                   R"("CanEnter":true,"IsPrivate":true,"isOnline":true)");

// Takes over the constructors of its base and adds nothing to them.
class TRoomsClient : public TMainWindowClient {
public:
    using TMainWindowClient::TMainWindowClient;
};

} // namespace

// Fixture with its own client, a profile chosen and three rooms in the list. The tabs at index 0
// and 1 are the room list and My Games; the first entered room gets index 2.
class MainWindowRooms : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kCatalogue));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(kUser));
        svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(kMainProfile));
        // The answers have to be ready before the profile is chosen below, because that choice
        // already fetches the rooms.
        AnswerRooms({kR1, kR2, kR3});
        svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", ZulOk(R"("isOnline":true,"ConnectedUsers":[])"));
        rooms = std::make_unique<TRoomsClient>("", false, Build(), paths);
        ASSERT_TRUE(rooms->LoadGames(false));
        ASSERT_TRUE(rooms->Login("zoe", "pw", true));
        form = std::make_unique<TTestMainForm>(*rooms);
        // The window is built on the client first and then made known to it, so both can call each
        // other.
        rooms->Form = form.get();
        form->SetOnlineStatus(true);
        form->SetLobbyControlsEnabled(true);
        auto *box = form->Control<QComboBox>("UserProfiles");
        // This starts the one fetch of the room list that the first test counts.
        box->setCurrentIndex(box->findText("Main"));
    }
    void TearDown() override
    {
        // The window was built on the client and has to go before it. Left to the destructors, the
        // client would go first, because members of this class are destroyed before those of the
        // base.
        form.reset();
        rooms.reset();
        MainWindowTest::TearDown();
    }
    void AnswerRooms(const std::vector<std::string> &list)
    {
        std::string json = R"("GameRooms":[)";
        // A comma goes in front of each room but the first; an empty list gives an empty array.
        for (size_t i = 0; i < list.size(); ++i)
            json += (i ? "," : "") + list[i];
        // Calling this again in a test changes what the next fetch of the list gets.
        svc.AnswerJSON("GET", "/api/zul/gamerooms", ZulOk(json + "]"));
    }
    QTreeWidget *List() { return form->Control<QTreeWidget>("GameRoomListView"); }
    QTabWidget *Tabs() { return form->Control<QTabWidget>("RoomControl"); }
    // Looks in the client's own store, which gives null once a room has been dropped from it.
    std::shared_ptr<TZULGameRoom> Cached(const std::string &id) { return rooms->getGameRoomObject(id); }
    // The cast gives null when the tab at that index is not a room window, so the tests check the
    // result before using it.
    TGameRoomForm *Window(int tab) { return dynamic_cast<TGameRoomForm *>(Tabs()->widget(tab)); }
    std::vector<std::string> EnteredMenu()
    {
        // A checked menu item is marked with " *", so one comparison covers both the texts and the
        // current room.
        std::vector<std::string> out;
        for (QAction *a : form->findChild<QMenu *>("miEnteredGameRooms")->actions())
            out.push_back(a->text().toStdString() + (a->isChecked() ? " *" : ""));
        return out;
    }
    void Select(const std::string &caption)
    {
        // Rows are matched by the text of the first column. Without a match the selection stays as
        // it was.
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            if (List()->topLevelItem(i)->text(0).toStdString() == caption) {
                // Clearing first leaves the matched row as the one selection.
                List()->clearSelection();
                List()->topLevelItem(i)->setSelected(true);
            }
    }
    void Choose(const char *combo, const std::string &text)
    {
        auto *box = form->Control<QComboBox>(combo);
        box->setCurrentIndex(box->findText(QString::fromStdString(text)));
    }
    // Record of what this client did; message boxes are in it as lines that begin with "box: ".
    TLifeRecord &R() { return rooms->R; }

    std::unique_ptr<TRoomsClient> rooms;
};

TEST_F(MainWindowRooms, TheProfileFillsTheListWhichSortsByTextAndFilters)
{
    // The profile change fetched the rooms; the list is sorted by game.
    EXPECT_EQ(Requests("GET", "/api/zul/gamerooms"), 1);
    // The service sent Doom, Quake, Duke, so this order can come just from the sort.
    EXPECT_EQ(Column(List(), 1), (std::vector<std::string>{"Doom", "Duke", "Quake"}));
    EXPECT_EQ(Column(List(), 3), (std::vector<std::string>{"10 / 16", "1 / 4", "2 / 8"}));
    // The catalogue's third game is left out because the profile does not have it.
    EXPECT_EQ(form->Items("GameFilter").size(), 3u); // All Games, Doom, Duke
    EXPECT_EQ(form->GameFilterGames().size(), 2u);

    // "Players" compares texts: "10 / 16" before "2 / 8"; a second click
    // turns the order round.
    form->GameRoomListViewColumnClick(3);
    // As numbers the order would be 1, 2, 10, which is r3, r2, r1. As texts "1 / 4" comes before
    // "10 / 16", because a space sorts before a zero.
    EXPECT_EQ(Column(List(), 0), (std::vector<std::string>{"Room r3", "Room r1", "Room r2"}));
    form->GameRoomListViewColumnClick(3);
    EXPECT_EQ(Column(List(), 0), (std::vector<std::string>{"Room r2", "Room r1", "Room r3"}));

    // A room of a game the profile lacks is grey; one with players in game
    // is bold.
    for (int i = 0; i < List()->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = List()->topLevelItem(i);
        // Comparing two truth values tests both directions: the Quake row must be grey and the
        // other rows must not be.
        EXPECT_EQ(row->foreground(0).color() == QColor(0x80, 0x80, 0x80), row->text(1) == "Quake");
        // r1 is the room whose record has CurNodes above zero.
        EXPECT_EQ(row->font(0).bold(), row->text(0) == "Room r1");
    }

    struct TCase {
        const char *Filter;
        std::vector<std::string> Rooms;
    };
    // The rows come back in the order Doom, Duke, Quake, so choosing a filter puts the sort by
    // game back in place of the Players order chosen above.
    for (const TCase &c : {TCase{"My Rooms", {"Room r1"}}, TCase{"All for My Games", {"Room r1", "Room r3"}},
                           TCase{"Available Rooms", {"Room r1", "Room r3"}}, TCase{"Rooms on My Servers", {}},
                           TCase{"All Rooms", {"Room r1", "Room r3", "Room r2"}}}) {
        Choose("GameRoomFilter", c.Filter);
        EXPECT_EQ(Column(List(), 0), c.Rooms) << c.Filter;
    }
    Choose("GameFilter", "Duke");
    EXPECT_EQ(Column(List(), 0), std::vector<std::string>{"Room r3"});
    // A new profile box keeps the chosen game.
    form->FillGameFilterCombo();
    EXPECT_EQ(form->Text("GameFilter"), "Duke");
    // Sorting, filtering and refilling the box worked on the rooms already held; the count is
    // still the one from SetUp.
    EXPECT_EQ(Requests("GET", "/api/zul/gamerooms"), 1);
}

TEST_F(MainWindowRooms, SelectingARoomEnablesItsCommandsAndFillsTheInformation)
{
    EXPECT_FALSE(form->Enabled("btnDeleteGameRoom"));
    Select("Room r1");
    // The selected room is asserted before it is used, since it is null without a selection.
    ASSERT_NE(form->SelectedGameRoom(), nullptr);
    EXPECT_EQ(form->SelectedGameRoom()->ID(), "r1");
    EXPECT_TRUE(form->Enabled("btnDeleteGameRoom"));
    EXPECT_TRUE(form->Enabled("btnEditGameRoom"));
    EXPECT_TRUE(form->Enabled("pmiEnterGameRoom"));
    EXPECT_TRUE(form->Enabled("btnRoomInfo"));
    EXPECT_FALSE(form->Enabled("btnRoomOptions"));

    // The info panel opens with the room's facts, closes on the same button
    // and changes to another kind of list.
    form->ToggleGameRoomInfoPanel(TZULClient::ritInfo);
    // The same tree serves the different kinds of information, so this pointer stays good when the
    // kind changes below.
    auto *info = form->Control<QTreeWidget>("RoomInfo");
    EXPECT_TRUE(form->RoomInfoPanelVisible());
    ASSERT_GT(info->topLevelItemCount(), 0);
    EXPECT_EQ(info->topLevelItem(0)->text(0).toStdString(), "Room Owner");
    EXPECT_EQ(info->topLevelItem(0)->text(1).toStdString(), "ZOË");
    // Asking for another kind while the panel is open changes its contents and headings; asking
    // for the same kind closes it.
    form->ToggleGameRoomInfoPanel(TZULClient::ritPlayers);
    EXPECT_TRUE(form->RoomInfoPanelVisible());
    EXPECT_EQ(form->CurrentRoomInfoType(), TZULClient::ritPlayers);
    EXPECT_EQ(info->headerItem()->text(0).toStdString(), "Player");
    form->ToggleGameRoomInfoPanel(TZULClient::ritPlayers);
    EXPECT_FALSE(form->RoomInfoPanelVisible());

    // A room the profile has no game for cannot be edited here.
    Select("Room r2");
    EXPECT_FALSE(form->Enabled("btnEditGameRoom"));
    List()->clearSelection();
    EXPECT_EQ(form->SelectedGameRoom(), nullptr);
    EXPECT_FALSE(form->Enabled("btnDeleteGameRoom"));
    EXPECT_FALSE(form->Enabled("btnRoomInfo"));
    // The panel was closed before, yet its rows are emptied as well, so it cannot show facts of a
    // room no longer selected.
    EXPECT_EQ(info->topLevelItemCount(), 0);
}

// Follows one room from entering to leaving. Tab, menu item, chat channel and the room's own state
// have to change together at each step.
TEST_F(MainWindowRooms, EnteringOpensOneTabMenuItemAndChannelAndEnteringAgainOnlySwitches)
{
    EXPECT_FALSE(form->Enabled("btnLeaveAllGameRooms"));
    // Holding the room here lets the test look at the same object after the window has let go of
    // it.
    std::shared_ptr<TZULGameRoom> r1 = Cached("r1");
    form->EnterGameRoom(r1, false);
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/enter"), 1);
    ASSERT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->tabText(2).toStdString(), "Room r1 [Doom]");
    EXPECT_EQ(Tabs()->currentIndex(), 2);
    EXPECT_EQ(EnteredMenu(), std::vector<std::string>{"Room r1 [Doom] *"});
    EXPECT_EQ(form->CurrentGameRoom(), r1);
    TGameRoomForm *window = Window(2);
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(r1->Entered());
    // The window is cast to the type RoomForm gives out, so that the two pointers can be compared.
    EXPECT_EQ(r1->RoomForm(), static_cast<TZULChatWindowView *>(window));
    EXPECT_EQ(window->RoomID, "r1");
    // The chat channel is filed under the room's ID, so a rename does not affect it.
    ASSERT_NE(rooms->ChatChannels().GetChannel("r1"), nullptr);
    EXPECT_NE(window->findChild<QPlainTextEdit *>("ChatMemo")->toPlainText().indexOf("You have entered Room r1!"), -1);
    EXPECT_TRUE(form->Enabled("btnLeaveAllGameRooms"));

    // A renamed room renames its tab and menu item.
    svc.AnswerJSON("GET", "/api/zul/gameroom", ZulOk(R"("ID":"r1","Name":"Renamed",)" + kR1Fields));
    // The changed record is read into the room first; UpdateGameRoomItem then carries the new name
    // to the tab and the menu.
    ASSERT_TRUE(rooms->getGameRoom("r1", r1));
    form->UpdateGameRoomItem(r1);
    EXPECT_EQ(Tabs()->tabText(2).toStdString(), "Renamed [Doom]");
    EXPECT_EQ(EnteredMenu(), std::vector<std::string>{"Renamed [Doom] *"});

    // On the room list the room is no longer current; entering it again only
    // shows its tab.
    form->EnterGameLobby();
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    // The room is still entered and keeps its tab and menu item; it is just not the current one
    // while the list is shown.
    EXPECT_EQ(form->CurrentGameRoom(), nullptr);
    EXPECT_EQ(EnteredMenu(), std::vector<std::string>{"Renamed [Doom]"});
    form->EnterGameRoom(r1, false);
    // The count is still 1: the second call found the room entered and sent nothing.
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/enter"), 1);
    EXPECT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(Tabs()->currentIndex(), 2);
    EXPECT_EQ(form->CurrentGameRoom(), r1);

    // Leaving from the tab frees it, parts nothing else, and shows the list.
    form->LeaveCurrentGameRoom();
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/leave"), 1);
    // Back to the two fixed tabs.
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_TRUE(EnteredMenu().empty());
    // The room object outlives its tab, so its entered state and its window pointer have to be
    // reset. Otherwise it would still point at a window that is gone.
    EXPECT_FALSE(r1->Entered());
    EXPECT_EQ(r1->RoomForm(), nullptr);
    EXPECT_EQ(rooms->ChatChannels().GetChannel("r1"), nullptr);
    EXPECT_FALSE(form->Enabled("btnLeaveAllGameRooms"));
}

TEST_F(MainWindowRooms, LeavingAllRoomsWhileOnMyGamesStaysThere)
{
    form->EnterGameRoom(Cached("r1"), false);
    form->EnterGameRoom(Cached("r3"), false);
    ASSERT_EQ(Tabs()->count(), 4);
    EXPECT_EQ(form->CurrentGameRoom(), Cached("r3"));
    // On My Games no room is current, so leaving has to go by the entered rooms and not by the
    // current one.
    form->ShowMyGamesTab();
    EXPECT_EQ(form->CurrentGameRoom(), nullptr);
    form->LeaveAllGameRooms(false, false);
    EXPECT_EQ(Tabs()->count(), 2);
    // Index 1 is My Games. In the test above, leaving from the room's own tab goes to index 0
    // instead.
    EXPECT_EQ(Tabs()->currentIndex(), 1);
    // The service is told once for each of the two rooms.
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/leave"), 2);
    for (const char *id : {"r1", "r3"}) {
        EXPECT_FALSE(Cached(id)->Entered()) << id;
        EXPECT_EQ(Cached(id)->RoomForm(), nullptr) << id;
        EXPECT_EQ(rooms->ChatChannels().GetChannel(id), nullptr) << id;
    }
    EXPECT_TRUE(EnteredMenu().empty());
}

TEST_F(MainWindowRooms, ARefreshWithoutTheCurrentRoomLeavesItAndShowsTheList)
{
    form->EnterGameRoom(Cached("r3"), false);
    ASSERT_EQ(Tabs()->currentIndex(), 2);
    // The next fetch lacks r3, the room whose tab is open.
    AnswerRooms({kR1, kR2});
    form->RefreshGameRooms(false);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Tabs()->currentIndex(), 0);
    EXPECT_EQ(Cached("r3"), nullptr);
    // The leave request is sent even though the room is missing from the new list.
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/leave"), 1);
    EXPECT_EQ(Column(List(), 0), (std::vector<std::string>{"Room r1", "Room r2"}));

    // A refused refresh says why and keeps the list.
    svc.AnswerJSON("GET", "/api/zul/gamerooms", ZulFail(500, "Service down."));
    form->RefreshGameRooms(false);
    EXPECT_TRUE(R().Has("box: Service down."));
    // The two rows are those of the last refresh that worked.
    EXPECT_EQ(List()->topLevelItemCount(), 2);
}

TEST_F(MainWindowRooms, DeletingAsksRefusesARunningGameAndClosesAnEnteredRoom)
{
    form->EnterGameRoom(Cached("r1"), false);
    form->EnterGameLobby();
    Select("Room r1");
    // Taken while the row is still there; after the deletion the room can be checked just through
    // this pointer.
    std::shared_ptr<TZULGameRoom> r1 = form->SelectedGameRoom();
    ASSERT_NE(r1, nullptr);

    r1->SetGameRunning(true);
    form->DeleteSelectedGameRoom(false);
    EXPECT_TRUE(R().Has("box: You cannot delete a room with a running game."));
    // The running game is checked before the question, so the user is not asked about something
    // that would be refused.
    EXPECT_TRUE(form->Asked.empty());
    r1->SetGameRunning(false);

    // The Delete key let go in the list asks too.
    form->Answer = false;
    // No key press is sent, just the release, so it is the release that starts the deletion.
    // sendEvent delivers it before it returns, and the question can be checked at once.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(List(), &release);
    EXPECT_EQ(form->Asked, std::vector<std::string>{"Are you sure you want to delete this game room?"});
    EXPECT_EQ(Requests("DELETE", "/api/zul/gameroom"), 0);

    form->Answer = true;
    form->DeleteSelectedGameRoom(false);
    EXPECT_EQ(Requests("DELETE", "/api/zul/gameroom"), 1);
    // The user was still in the room, so deleting it also leaves it, with one request for each.
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/leave"), 1);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(Column(List(), 0), (std::vector<std::string>{"Room r3", "Room r2"}));
    EXPECT_EQ(form->SelectedGameRoom(), nullptr);
    EXPECT_FALSE(r1->Entered());
    EXPECT_EQ(rooms->ChatChannels().GetChannel("r1"), nullptr);
}

TEST_F(MainWindowRooms, ARoomThatCannotBeEnteredSaysWhy)
{
    // One room that refuses entry, with the message and the number of questions expected for it.
    struct TCase {
        const char *Label;
        std::string Room;
        std::string Message;
        size_t Questions;
    };
    // Quake is not in the profile: the user is asked to add it and to
    // switch profiles (answered No).
    const std::string lacking = "You cannot enter this game room.\nYou do not have \"Quake\" configured.";
    // The full room has 4 of 4 players, and f2 has no isOnline member. f3 lacks it too but is
    // marked IsP2P, and then the message gives no reason.
    for (const TCase &c :
         {TCase{"game missing", kR2, lacking, 2},
          TCase{"full", Room("f1", R"("GameID":5,"GameName":"Doom","NumUsers":4,"MaxNodes":4,"isOnline":true)"),
                "You cannot enter this game room.\nGame room is full.", 0},
          TCase{"offline", Room("f2", R"("GameID":5,"GameName":"Doom","NumUsers":1,"MaxNodes":4)"),
                "You cannot enter this game room.\nGame room is no longer available.", 0},
          TCase{"no reason", Room("f3", R"("GameID":5,"GameName":"Doom","NumUsers":1,"MaxNodes":4,"IsP2P":true)"),
                "You cannot enter this game room.", 0}}) {
        SCOPED_TRACE(c.Label);
        // Both records are cleared for each case, so a message from an earlier room cannot satisfy
        // this one.
        R().Lines.clear();
        form->Asked.clear();
        TKEZData data(c.Room);
        // These rooms are built straight from their text and passed in, so they need not be in the
        // client's list.
        auto room = std::make_shared<TZULGameRoom>(data);
        form->EnterGameRoom(room, false);
        EXPECT_EQ(form->Asked.size(), c.Questions);
        EXPECT_TRUE(R().Has("box: " + c.Message)) << (R().Lines.empty() ? "" : R().Lines.back());
        EXPECT_EQ(Tabs()->count(), 2);
    }
    // The last case asked nothing, so the two questions counted below belong to r2 alone.
    ASSERT_EQ(form->Asked.size(), 0u);
    R().Lines.clear();
    form->EnterGameRoom(Cached("r2"), false);
    // The count is asserted before the two texts are read by index.
    ASSERT_EQ(form->Asked.size(), 2u);
    EXPECT_EQ(form->Asked[0], "You do not have \"Quake\" configured.\nWould you like to add it now?");
    EXPECT_EQ(form->Asked[1], "Would you like to switch to a profile that has \"Quake\" configured?");
    // Covers the whole test: not one of the refused rooms led to a request.
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/enter"), 0);
}

TEST_F(MainWindowRooms, AFailedEnterDropsAGoneRoomAndStaysQuietForCode2007)
{
    svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", ZulFail(2007, "Already entering."));
    form->EnterGameRoom(Cached("r3"), false);
    // With code 2007 the service's text is not shown, no tab opens and the room stays in the
    // store.
    EXPECT_EQ(R().Count("box: "), 0);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_NE(Cached("r3"), nullptr);

    svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", ZulFail(2063, "Game room is no longer available."));
    form->EnterGameRoom(Cached("r3"), false);
    EXPECT_TRUE(R().Has("box: Game room is no longer available."));
    // Code 2063 means the room is gone, so after the message it is taken out of both the store and
    // the list.
    EXPECT_EQ(Cached("r3"), nullptr);
    EXPECT_EQ(Column(List(), 0), (std::vector<std::string>{"Room r1", "Room r2"}));
}

TEST_F(MainWindowRooms, TheProfileSwitchDialogChangesTheProfileAndFetchesTheRoomAgain)
{
    // ZulOk takes members without outer braces, so the first and last characters are cut off: from
    // "{abc}" the middle three remain.
    svc.AnswerJSON("GET", "/api/zul/gameroom", ZulOk(kR2.substr(1, kR2.size() - 2)));
    // Choosing Main in SetUp may already have sent such requests, so the test counts from here.
    const int changes = Requests("POST", "/api/zul/user/changeProfile");
    // Cancelled: nothing changes.
    WhenShown("SelectProfileForm", [](QWidget *w) { Child<QPushButton>(w, "btnCancel")->click(); });
    // The dialog holds this call until it closes, so the click that ends it has to be arranged
    // beforehand.
    form->ShowSwitchProfileForm(Cached("r2"));
    EXPECT_EQ(form->CurrentProfile()->ID(), 11);
    EXPECT_EQ(Requests("GET", "/api/zul/gameroom"), 0);

    // Second has Quake, the game r2 needs and Main lacks. The answer is changed before the dialog
    // runs because the switch loads the profile.
    svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(R"("ID":12,"Name":"Second","Games":[{"ID":80,"GameID":11}])"));
    WhenShown("SelectProfileForm", [](QWidget *w) {
        auto *box = Child<QComboBox>(w, "UserProfiles");
        box->setCurrentIndex(box->findText("Second"));
        Child<QPushButton>(w, "btnOk")->click();
    });
    form->ShowSwitchProfileForm(Cached("r2"));
    EXPECT_EQ(Requests("POST", "/api/zul/user/changeProfile"), changes + 1);
    ASSERT_NE(form->CurrentProfile(), nullptr);
    EXPECT_EQ(form->CurrentProfile()->ID(), 12);
    EXPECT_EQ(form->Text("UserProfiles"), "Second");
    // Fetched again because the room's record may depend on the profile; the cancelled dialog
    // above caused no fetch.
    EXPECT_EQ(Requests("GET", "/api/zul/gameroom"), 1);
    // The game filter follows the new profile.
    EXPECT_EQ(form->Items("GameFilter").size(), 2u);
}

TEST_F(MainWindowRooms, AnUnreachableHostLeavesTheRoomAndOffersDeletingOnlyToItsCreator)
{
    // r3 belongs to someone else and r1 to the user. r1 comes last, so its question is the one
    // still in Asked after the loop.
    for (const char *id : {"r3", "r1"}) {
        SCOPED_TRACE(id);
        form->Asked.clear();
        R().Lines.clear();
        std::shared_ptr<TZULGameRoom> room = Cached(id);
        form->EnterGameRoom(room, false);
        ASSERT_EQ(Tabs()->count(), 3);
        room->SetLaunched(true);
        // Answering No keeps r1 from being deleted, so the loop shows just whether the question is
        // asked.
        form->Answer = false;
        // The launcher's failure is reported by calling its completion directly; no game is
        // started. It has to take back the launched state and leave the room.
        form->GameRoomLauncherComplete(nullptr, room, 102, "Unable to reach the host.");
        EXPECT_FALSE(room->Launched());
        EXPECT_EQ(Tabs()->count(), 2);
        EXPECT_FALSE(room->Entered());
        EXPECT_TRUE(R().Has("box: Unable to reach the host."));
        // Only r1 is the user's own room.
        EXPECT_EQ(form->Asked.size(), std::string(id) == "r1" ? 1u : 0u);
    }
    EXPECT_EQ(form->Asked, std::vector<std::string>{"Would you like to delete the game room?"});
    // The one question was answered No, so no delete request was sent.
    EXPECT_EQ(Requests("DELETE", "/api/zul/gameroom"), 0);
}

TEST_F(MainWindowRooms, GoingOfflineLeavesTheRoomsAndEmptiesTheList)
{
    form->EnterGameRoom(Cached("r1"), false);
    ASSERT_EQ(Tabs()->count(), 3);
    // The client is logged out first and the window follows, while the room's tab is still open.
    rooms->Logout(false, "Logged out.");
    form->SetOnlineStatus(false);
    EXPECT_EQ(Tabs()->count(), 2);
    EXPECT_EQ(List()->topLevelItemCount(), 0);
    EXPECT_FALSE(form->Enabled("GameRoomFilter"));
    EXPECT_FALSE(form->Enabled("btnRefreshGameRooms"));
    EXPECT_EQ(form->CurrentGameRoom(), nullptr);
}

TEST_F(MainWindowRooms, TheRoomWindowsVoiceButtonOpensTheAudioSettingsAndReportsAChangedState)
{
    // The hooks are shared by the whole program, so they are reset before and after this test.
    ResetHooks();
    form->EnterGameRoom(Cached("r1"), false);
    TGameRoomForm *window = Window(2);
    ASSERT_NE(window, nullptr);
    // The voice client is a local object and the room gets just a pointer to it. It is taken back
    // from the room at the end, before the object is destroyed.
    TTS3Client voice("Zulmara", "", std::vector<int>{}, "");
    ASSERT_TRUE(voice.Initialize()) << voice.LastError();
    Cached("r1")->SetAudioChatClient(&voice);
    auto *button = window->findChild<QToolButton *>("btnACConfig");
    // The button's handler does nothing visible unless it is enabled, so this is asserted before
    // the clicks below.
    ASSERT_TRUE(button->isEnabled());

    // Cancelled: the service hears nothing.
    WhenShown("AudioChatForm", [](QWidget *w) { Child<QPushButton>(w, "btnCancel")->click(); });
    button->click();
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/updateAudioChat"), 0);

    // Voice turned the other way while the dialog is open, then saved: the
    // service is told.
    const bool was = voice.Enabled();
    // The state is captured by reference, which works because the click below does not return
    // before the dialog has closed.
    WhenShown("AudioChatForm", [&voice, was](QWidget *w) {
        voice.SetEnabled(!was);
        Child<QCheckBox>(w, "NoiseSuppression")->click();
        Child<QPushButton>(w, "btnOk")->click();
    });
    button->click();
    EXPECT_NE(voice.Enabled(), was);
    // Still one request in total: the cancelled dialog sent none and the saved one sent a single
    // report.
    EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/updateAudioChat"), 1);
    Cached("r1")->SetAudioChatClient(nullptr);
    ResetHooks();
}

TEST_F(MainWindowRooms, AHandedOverLinkEntersTheRoomOrSaysItIsGone)
{
    // The event names the room by its ID alone; the window has to find the room itself.
    TZULGameRoomEvent enter({}, "r1", retEnter);
    form->HandleGameRoomEvent(enter);
    ASSERT_EQ(Tabs()->count(), 3);
    EXPECT_EQ(form->CurrentGameRoom(), Cached("r1"));

    // Neither cached nor known to the service.
    svc.AnswerJSON("GET", "/api/zul/gameroom", ZulFail(2063, "Game room is no longer available."));
    // This ID is not in the store, so the client asks the service, and the scripted failure
    // answers.
    TZULGameRoomEvent gone({}, "nope", retEnterAndLaunch);
    form->HandleGameRoomEvent(gone);
    // The message is the window's own wording and not the text the service sent.
    EXPECT_TRUE(R().Has("box: Game room no longer exists."));
    // The failed link leaves the tab of r1 as it was.
    EXPECT_EQ(Tabs()->count(), 3);
}
