// The player windows: the docked friends list, the player search and the
// players of a listed game, over a client logged in to the stand-in
// service.
#include "tests/ui/mainwindow_fixture.h"

#include "service/clienttypes_social.h"
#include "tests/support/gui_pump.h"
#include "tests/ui/dialog_driver.h"
#include "ui/StyleManagerHelper.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/dialogs/downloadprogress.h"
#include "ui/dialogs/findplayers.h"
#include "ui/dialogs/friends.h"
#include "ui/dialogs/gameusers.h"
#include "ui/dialogs/syncprogress.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <filesystem>
#include <thread>

using namespace zul;
using namespace zul::test;

namespace {

// Reads one column from top to bottom as displayed, so comparing the result checks the order of
// the rows as well as their text.
std::vector<std::string> Captions(QTreeWidget *list, int column = 0)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->text(column).toStdString());
    return out;
}

// Reads the state number stored on each row under kPlayerImageRole, not the icon, so states can be
// compared as uiIdle, uiOnline and uiOffline.
std::vector<int> Images(QTreeWidget *list)
{
    std::vector<int> out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out.push_back(list->topLevelItem(i)->data(0, kPlayerImageRole).toInt());
    return out;
}

// Selects the row with exactly this caption, case included. The old selection is cleared first, so
// if nothing matches then nothing is selected.
void SelectRow(QTreeWidget *list, const std::string &caption)
{
    list->clearSelection();
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).toStdString() == caption) {
            list->setCurrentItem(list->topLevelItem(i));
            list->topLevelItem(i)->setSelected(true);
        }
}

// Separators come out as "-", and the ampersands that mark shortcut letters are kept, so a
// comparison covers grouping and shortcuts too.
std::vector<std::string> MenuTexts(QMenu *menu)
{
    std::vector<std::string> out;
    for (QAction *a : menu->actions())
        out.push_back(a->isSeparator() ? "-" : a->text().toStdString());
    return out;
}

// Doom keeps statistics and has a web page; Duke has neither.
const char *const kStatsCatalogue =
    R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","TrackStats":true,"Website":"https://doom.example"},{"ID":8,"Name":"Duke"}])";

} // namespace

// Logs a client in over a catalogue in which one game has statistics and a web page and the other
// has neither. The catalogue answer has to be set before LoadGames asks for it, and each step is
// asserted because the windows rely on all of them.
class PlayerWindows : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kStatsCatalogue));
        MakeApp();
        ASSERT_TRUE(app->LoadGames(false));
        ASSERT_TRUE(app->LoadCountries());
        ASSERT_TRUE(app->Login("zoe", "pw", true));
    }
    // Changes only the core's list of friends. A window shows the new friend after the next
    // LoadFriends.
    void AddFriend(int id, const std::string &name, bool online, bool idle)
    {
        app->User()->Friends().Add(TZULUserFriend(id, name, online, idle));
    }
};

TEST_F(PlayerWindows, FriendsListShowsEachFriendWithItsStateAndFollowsTheCore)
{
    TFriendsForm friends(MakeForm());
    QTreeWidget *list = friends.UserListView();
    EXPECT_EQ(list->objectName(), "UserListView");
    EXPECT_TRUE(list->isHeaderHidden());

    // The names are added out of order and in mixed case: by character code "Bea" would come
    // before "ann".
    AddFriend(21, "kai", true, false);
    AddFriend(22, "Bea", false, false);
    AddFriend(23, "ann", true, true);
    app->LoadFriends(&friends);
    // Sorted by name ignoring case; the image is the state: AFK before
    // online before offline.
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "kai"}));
    EXPECT_EQ(Images(list), (std::vector<int>{uiIdle, uiOffline, uiOnline}));
    // Each row carries its friend's ID, so commands work from the row and not from its position,
    // which sorting changes. Row 1 is Bea, whose ID is 22.
    EXPECT_EQ(TFriendsForm::FriendID(list->topLevelItem(1)), 22);

    // The core reaches a friend's row by the friend's ID.
    ASSERT_NE(friends.FindItem(22), nullptr);
    // The item that FindItem returns writes through to the row. The order stays the same because
    // rows sort by name and not by state.
    friends.FindItem(22)->SetImageIndex(uiOnline);
    EXPECT_EQ(Images(list), (std::vector<int>{uiIdle, uiOnline, uiOnline}));
    EXPECT_EQ(friends.FindItem(99), nullptr);

    // A friend made later is sorted in; an ended friendship drops the row.
    TZULListItemView *added = friends.AddItem(24);
    // AddItem knows only the ID, so the row takes its sorted place when the caption arrives: "Ben"
    // lands between "Bea" and "kai".
    added->SetCaption("Ben");
    added->SetImageIndex(uiOffline);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "Ben", "kai"}));
    friends.DeleteItem(21);
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "Ben"}));
    EXPECT_EQ(friends.FindItem(21), nullptr);

    // Reloading replaces the rows rather than adding to them.
    app->LoadFriends(&friends);
    // kai returns because DeleteItem removed just the row and left the friend in the core's list.
    // Ben goes because 24 was added to the window alone.
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "Bea", "kai"}));
    friends.Clear();
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

TEST_F(PlayerWindows, FriendsPopupOffersTheCommandsAndDeleteOnlyWithASelection)
{
    TFriendsForm friends(MakeForm());
    AddFriend(21, "kai", true, false);
    app->LoadFriends(&friends);
    QMenu *popup = friends.UsersPopup();
    EXPECT_EQ(MenuTexts(popup),
              (std::vector<std::string>{"Invite to Current &Game Room", "Invite to Current &Chat Room",
                                        "Invite to Game Room", "Invite to Chat Room", "Start &Private Chat Session",
                                        "-", "&Delete"}));
    // The action is found by its object name, so renaming it in the form breaks this lookup even
    // if the menu looks the same.
    auto *remove = popup->findChild<QAction *>("pmiDeleteFriend");
    ASSERT_NE(remove, nullptr);
    // The menu is not opened here, so the step that decides whether Delete is available is called
    // directly, before and again after a row is selected.
    friends.UpdatePopup();
    EXPECT_FALSE(remove->isEnabled());
    // 0 stands for no selection, so callers must check for it before using the result as a
    // friend's ID.
    EXPECT_EQ(friends.SelectedFriendID(), 0);
    SelectRow(friends.UserListView(), "kai");
    friends.UpdatePopup();
    EXPECT_TRUE(remove->isEnabled());
    EXPECT_EQ(friends.SelectedFriendID(), 21);
}

// ---------------------------------------------------------------------------
// Player search

namespace {

// Bob is away, Cy online without a game level, Dan is not in the lobby chat.
const char *const kFoundPlayers =
    R"("Players":[{"Name":"cy","Country":"Germany","Level":4,"IsOnline":true,"GameLevel":0,"LFG":"Doom"},)"
    R"({"Name":"dan","Country":"France","Level":9,"IsOnline":true},)"
    R"({"Name":"Bob","Country":"Germany","Level":12,"IsOnline":true,"IsIdle":true,"GameLevel":3,"LFG":""}])";

} // namespace

// Adds a search window whose opener has profile 11 selected, with Doom in that profile. The window
// asks for the profile through OnCurrentProfile.
class PlayerSearch : public PlayerWindows {
protected:
    void SetUp() override
    {
        PlayerWindows::SetUp();
        // A fatal failure in the base SetUp leaves only that function, and this one would carry on
        // with a client that may not be logged in.
        if (HasFatalFailure())
            return;
        // The selected profile has Doom but not Duke.
        TKEZData userGame(R"({"ID":70,"GameID":5})");
        app->User()->GetProfile(11)->AddGame(std::make_shared<TZULUserGame>(userGame, FindGame(app->Games(), 5)));
        svc.AnswerJSON("POST", "/api/zul/findplayers", ZulOk(kFoundPlayers));
        form = std::make_unique<TFindPlayersForm>(*app);
        form->OnCurrentProfile = [this] { return app->User()->GetProfile(11); };
        // The filter puts All Games first, so index 1 is Doom and index 2 is Duke. The tests below
        // choose games by these positions.
        form->SetGameFilter({FindGame(app->Games(), 5), FindGame(app->Games(), 8)});
    }
    void TearDown() override
    {
        // The form was given a reference to the app, so it has to go before the base TearDown
        // takes the app apart.
        form.reset();
        PlayerWindows::TearDown();
    }
    // Opens the lobby chat channel with these nicks in it. The search needs it twice: without a
    // lobby nothing is sent, and found players who are not in it are left out.
    void OpenLobby(const std::vector<std::string> &users)
    {
        std::shared_ptr<TChatChannel> lobby = app->ChatChannels().AddChannel("zul-lobby", nullptr, "Lobby", false, "");
        for (const std::string &nick : users)
            lobby->Users().AddUser(nick, nullptr);
    }
    // Looks a widget up by object name and type; a mismatch in either gives null, which the
    // callers here use directly.
    template <class T> T *Get(const char *name) { return form->findChild<T *>(name); }
    // click() does nothing on a disabled button, so a second search works only if the first one
    // enabled the button again.
    void Search() { Get<QPushButton>("btnSearch")->click(); }
    // The body of the last search request; "" for none.
    std::string LastSearch()
    {
        std::string body;
        // Later matches overwrite earlier ones, so the loop ends with the newest body even when
        // other requests came in between.
        for (const TRecordedRequest &r : svc.Requests())
            if (r.Method == "POST" && r.Path == "/api/zul/findplayers")
                body = r.Body;
        return body;
    }
    std::unique_ptr<TFindPlayersForm> form;
};

TEST_F(PlayerSearch, SendsTheFiltersAndListsOnlyPlayersInTheLobby)
{
    EXPECT_EQ(MenuTexts(form->UsersPopup()),
              (std::vector<std::string>{"Invite to Current &Game Room", "Invite to Game Room", "-",
                                        "Invite to Current &Chat Room", "Invite to Chat Room", "-",
                                        "Start &Private Chat Session", "Send &Friend Request", "-", "Reset Search"}));
    // "bob" is in lower case here while the service answers "Bob", and dan is absent, so the
    // result list tests both the name match and the filtering.
    OpenLobby({"bob", "cy", "zoe"});
    auto *countries = Get<QComboBox>("Countries");
    EXPECT_EQ(countries->currentText(), "All Countries");
    EXPECT_EQ(countries->itemText(1), "Germany");

    // Each case changes a few widgets and lists what the request must then contain; 0 is expected
    // for a filter that is not in use.
    struct {
        const char *Name;
        std::function<void()> Choose;
        int GameID, CountryID, LFG, LevelStart, LevelEnd, GameLevelStart, GameLevelEnd;
        bool ExcludeIdle;
    } cases[] = {
        {"defaults", [] {}, 0, 0, 0, 0, 0, 0, 0, false},
        {"player level from 0 is no range",
         [&] {
             Get<QCheckBox>("PlayerLevel")->setChecked(true);
             // A start of 0 switches the whole range off. The box is ticked and the end edit has
             // its default of 50, yet LevelEnd is expected as 0 too.
             Get<QLineEdit>("PlayerLevelStart")->setText("0");
         },
         0, 0, 0, 0, 0, 0, 0, false},
        {"every filter",
         [&] {
             Get<QComboBox>("GameFilter")->setCurrentIndex(1);
             // The position in the list is not what gets sent: Germany is entry 1 but goes out as
             // country 276.
             countries->setCurrentIndex(1);
             Get<QCheckBox>("ExcludeIdlePlayers")->setChecked(true);
             // The values sent for this box do not follow its positions either: index 0 sends 0,
             // index 1 sends 2 and index 2 sends 3.
             Get<QComboBox>("LFGOptions")->setCurrentIndex(2);
             Get<QCheckBox>("PlayerLevel")->setChecked(true);
             Get<QLineEdit>("PlayerLevelStart")->setText("5");
             Get<QLineEdit>("PlayerLevelEnd")->setText("20");
             Get<QCheckBox>("PlayerGameLevel")->setChecked(true);
             // Only the start is filled in. The end stays at its default, which is why this case
             // expects the range 2 to 50.
             Get<QLineEdit>("PlayerGameLevelStart")->setText("2");
         },
         5, 276, 3, 5, 20, 2, 50, true},
        {"looking for anything", [&] { Get<QComboBox>("LFGOptions")->setCurrentIndex(1); }, 0, 0, 2, 0, 0, 0, 0,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // One form serves all the cases, so the choices of the case before have to be undone
        // first. The last case shows it by expecting GameID 0 after Doom had been chosen.
        form->btnResetClick();
        c.Choose();
        Search();
        TKEZData sent(LastSearch());
        EXPECT_EQ(sent.GetIntValue("GameID"), c.GameID);
        EXPECT_EQ(sent.GetIntValue("CountryID"), c.CountryID);
        EXPECT_EQ(sent.GetBoolValue("ExcludeIdlePlayers"), c.ExcludeIdle);
        EXPECT_EQ(sent.GetIntValue("LFGOption"), c.LFG);
        EXPECT_EQ(sent.GetIntValue("LevelStart"), c.LevelStart);
        EXPECT_EQ(sent.GetIntValue("LevelEnd"), c.LevelEnd);
        EXPECT_EQ(sent.GetIntValue("GameLevelStart"), c.GameLevelStart);
        EXPECT_EQ(sent.GetIntValue("GameLevelEnd"), c.GameLevelEnd);
    }

    // Dan is not in the lobby chat; lobby names match in any case; rows sort
    // by name and keep their record.
    auto *users = Get<QTreeWidget>("Users");
    EXPECT_EQ(Captions(users), (std::vector<std::string>{"Bob", "cy"}));
    // Bob is both online and idle, and idle wins.
    EXPECT_EQ(Images(users), (std::vector<int>{uiIdle, uiOnline}));
    // Column 3 is the level in the game and column 4 the game a player is looking for. Cy's
    // GameLevel of 0 is shown as an empty cell, not as "0".
    EXPECT_EQ(Captions(users, 3), (std::vector<std::string>{"3", ""}));
    EXPECT_EQ(Captions(users, 4), (std::vector<std::string>{"", "Doom"}));
    ASSERT_NE(TFindPlayersForm::Result(users->topLevelItem(0)), nullptr);
    // The record is reached through the row, so it still belongs to the right player after
    // sorting: 12 is Bob's level, although the service sent him last.
    EXPECT_EQ(TFindPlayersForm::Result(users->topLevelItem(0))->Level(), 12);
    EXPECT_TRUE(Get<QPushButton>("btnSearch")->isEnabled());
    EXPECT_EQ(form->Status(), "");

    // A refused search leaves the list as it was and says why.
    svc.AnswerJSON("POST", "/api/zul/findplayers", ZulFail(500, "Search is down"));
    Search();
    EXPECT_EQ(Captions(users), (std::vector<std::string>{"Bob", "cy"}));
    EXPECT_TRUE(app->R.Has("box: Search is down"));
    // The button has to be usable after a refusal as well, or the player could not try again.
    EXPECT_TRUE(Get<QPushButton>("btnSearch")->isEnabled());
}

TEST_F(PlayerSearch, RefusesOrSkipsASearchThatCannotFindAnybody)
{
    // Counts what reached the service, so 0 shows that the form itself stopped the search.
    auto searches = [&] { return Requests("POST", "/api/zul/findplayers"); };
    // Outside the lobby chat nothing is sent.
    Search();
    EXPECT_EQ(searches(), 0);
    EXPECT_TRUE(Get<QPushButton>("btnSearch")->isEnabled());

    // A specific game needs a game.
    OpenLobby({"bob"});
    // Index 2 looks for a specific game while the game filter still says All Games, and the two
    // contradict each other.
    Get<QComboBox>("LFGOptions")->setCurrentIndex(2);
    Search();
    EXPECT_EQ(searches(), 0);
    EXPECT_TRUE(app->R.Has("box: You must specify a game."));
    EXPECT_TRUE(Get<QPushButton>("btnSearch")->isEnabled());
    EXPECT_EQ(form->Status(), "");
    // Only the game changes and the same search now goes out. A count of exactly 1 also shows that
    // the two attempts before it sent nothing.
    Get<QComboBox>("GameFilter")->setCurrentIndex(1);
    Search();
    EXPECT_EQ(searches(), 1);
}

TEST_F(PlayerSearch, TheGameComesFromTheSelectedProfileAndDecidesTheGameLevel)
{
    auto *filter = Get<QComboBox>("GameFilter");
    auto *gameLevel = Get<QCheckBox>("PlayerGameLevel");
    EXPECT_EQ(filter->itemText(0), "All Games");
    EXPECT_FALSE(gameLevel->isEnabled());

    // Doom is in the selected profile. Duke is offered by the filter but missing from the profile,
    // so asking for it gives All Games, as 0 and -1 do. Doom comes first so that the next case
    // also shows the filter going back.
    struct {
        int GameID;
        const char *Shown;
        bool GameLevel;
    } cases[] = {{5, "Doom", true}, {8, "All Games", false}, {0, "All Games", false}, {-1, "All Games", false}};
    for (const auto &c : cases) {
        form->SetGameID(c.GameID);
        EXPECT_EQ(filter->currentText().toStdString(), c.Shown) << c.GameID;
        EXPECT_EQ(gameLevel->isEnabled(), c.GameLevel) << c.GameID;
        EXPECT_EQ(Get<QLineEdit>("PlayerGameLevelEnd")->isEnabled(), c.GameLevel) << c.GameID;
    }

    // A game without statistics unticks the game level.
    form->SetGameID(5);
    gameLevel->setChecked(true);
    // Choosing in the box itself is not limited to the profile's games, so Duke can be picked here
    // although SetGameID(8) would not select it.
    filter->setCurrentIndex(2);
    EXPECT_FALSE(gameLevel->isEnabled());
    EXPECT_FALSE(gameLevel->isChecked());

    // Reset brings the filters back and the game of the opener; results stay.
    OpenLobby({"bob"});
    // Puts one row in the list, so the check after the reset can tell kept results from an empty
    // list.
    Search();
    Get<QCheckBox>("PlayerLevel")->setChecked(true);
    Get<QLineEdit>("PlayerLevelEnd")->setText("7");
    Get<QComboBox>("LFGOptions")->setCurrentIndex(1);
    form->btnResetClick();
    // The filter stood on Duke, so Doom comes from the earlier SetGameID(5): a reset returns to
    // the game the opener asked for, not to All Games.
    EXPECT_EQ(filter->currentText(), "Doom");
    EXPECT_FALSE(Get<QCheckBox>("PlayerLevel")->isChecked());
    EXPECT_EQ(Get<QLineEdit>("PlayerLevelEnd")->text(), "50");
    EXPECT_EQ(Get<QComboBox>("LFGOptions")->currentIndex(), 0);
    EXPECT_EQ(Captions(Get<QTreeWidget>("Users")), (std::vector<std::string>{"Bob"}));
    // Showing the window empties the results.
    form->show();
    EXPECT_EQ(Get<QTreeWidget>("Users")->topLevelItemCount(), 0);
}

// ---------------------------------------------------------------------------
// Players of a listed game

namespace {

// Collects the addresses the window would open, so a click on Website can be checked without
// starting a browser.
class TTestGameUsersForm : public TGameUsersForm {
public:
    using TGameUsersForm::TGameUsersForm;
    void OpenURL(const std::string &url) override { Opened.push_back(url); }
    std::vector<std::string> Opened;
};

} // namespace

TEST_F(PlayerSearch, GameUsersShowWhoIsInTheLobbyAndKeepTheirListWhenARefreshFails)
{
    svc.AnswerJSON("GET", "/api/zul/game",
                   ZulOk(R"("Users":[{"Name":"kai","Country":"Germany","Level":3,"IsOnline":true,"GameLevel":2},)"
                         R"({"Name":"ann","Level":0,"IsOnline":true,"IsIdle":true},)"
                         R"({"Name":"bob","Level":5,"IsOnline":true},{"Name":"cy","Level":1}])"));
    OpenLobby({"ann", "BOB", "cy"});
    // The record holds nothing but the game's ID. The window title and the web page come from the
    // catalogue entry the listing finds for it.
    TKEZData record;
    record.SetIntValue("ID", 5);
    TZULGameListing listing(record, app->Games());
    TTestGameUsersForm users(*app);
    // Giving the window a listing also fetches and fills the list, so the answer and the lobby
    // have to be ready before this call.
    users.SetGameListing(listing);
    EXPECT_EQ(users.windowTitle(), "Doom");
    EXPECT_EQ(MenuTexts(users.UsersPopup()),
              (std::vector<std::string>{"Send &Friend Request", "-", "Invite to Current &Game Room",
                                        "Invite to Game Room", "-", "Invite to Current &Chat Room",
                                        "Invite to Chat Room", "-", "Start &Private Chat Session"}));
    auto *website = users.findChild<QPushButton *>("btnWebsite");
    EXPECT_TRUE(website->isEnabled());
    website->click();
    EXPECT_EQ(users.Opened, std::vector<std::string>{"https://doom.example"});

    auto *list = users.findChild<QTreeWidget *>("Users");
    // Kai is online but not in the lobby chat: shown offline.
    EXPECT_EQ(Captions(list), (std::vector<std::string>{"ann", "bob", "cy", "kai"}));
    // A player counts as online only with both the service's IsOnline and a place in the lobby
    // chat. Cy is in the lobby but has no IsOnline and is offline; bob matches "BOB" in the lobby;
    // ann is idle.
    EXPECT_EQ(Images(list), (std::vector<int>{uiIdle, uiOnline, uiOffline, uiOffline}));
    // Column 2 is the player's level, and ann's 0 is shown as an empty cell. Column 3, the level
    // in this game, has a value for kai alone.
    EXPECT_EQ(Captions(list, 2), (std::vector<std::string>{"", "5", "1", "3"}));
    EXPECT_EQ(Captions(list, 3), (std::vector<std::string>{"", "", "", "2"}));
    ASSERT_NE(TGameUsersForm::GameUser(list->topLevelItem(3)), nullptr);
    EXPECT_EQ(TGameUsersForm::GameUser(list->topLevelItem(3))->Country(), "Germany");

    svc.AnswerJSON("GET", "/api/zul/game", ZulFail(404, "No such game"));
    auto *refresh = users.findChild<QPushButton *>("btnRefresh");
    refresh->click();
    // The four rows from the first answer survive the failed refresh. The message box tells the
    // player why nothing changed, and the button is free for another try.
    EXPECT_EQ(list->topLevelItemCount(), 4);
    EXPECT_TRUE(app->R.Has("box: No such game"));
    EXPECT_TRUE(refresh->isEnabled());
    EXPECT_EQ(users.Status(), "");

    // A game without a web page has Website disabled.
    record.SetIntValue("ID", 8);
    TZULGameListing duke(record, app->Games());
    svc.AnswerJSON("GET", "/api/zul/game", ZulOk(R"("Users":[])"));
    // The same window takes a second listing, so its title, button and rows must all be replaced.
    // An empty Users list is a valid answer and clears the four rows, unlike the failed refresh
    // above.
    users.SetGameListing(duke);
    EXPECT_EQ(users.windowTitle(), "Duke");
    EXPECT_FALSE(website->isEnabled());
    EXPECT_EQ(list->topLevelItemCount(), 0);
}

// ---------------------------------------------------------------------------
// What the shell makes for the core

namespace {

// The real shell client with its own windows; only the message boxes are collected instead of
// shown.
class TShellClient : public TZULClientVCL {
public:
    using TZULClientVCL::TZULClientVCL;
    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { Boxes.push_back(msg); }
    std::vector<std::string> Boxes;
};

// Counts the visible top-level windows with this object name. Qt still lists a hidden window among
// the top-level widgets, so the name alone would count closed ones too.
int ShownWindows(const QString &name)
{
    int n = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        n += w->objectName() == name && w->isVisible();
    return n;
}

} // namespace

// Logs in the shell client itself, so the core's requests open the program's real windows. The
// shell is destroyed before the base TearDown because it works against the service and paths of
// the base.
class ShellPlayerWindows : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        shell = std::make_unique<TShellClient>("", false, Build(), paths);
        ASSERT_TRUE(shell->LoadGames(false));
        ASSERT_TRUE(shell->Login("zoe", "pw", true));
    }
    void TearDown() override
    {
        shell.reset();
        LifeCycleTest::TearDown();
    }
    std::unique_ptr<TShellClient> shell;
};

TEST_F(ShellPlayerWindows, TheCoreOpensTheSearchTheGameUsersAndTheAccountDialog)
{
    // One search window, kept and shown again.
    shell->ShowFindPlayers(5);
    EXPECT_EQ(ShownWindows("FindPlayersForm"), 1);
    // The pointer is kept to compare identity: after hiding and asking again, the same address
    // shows that the window was reused and not rebuilt.
    QWidget *search = ShownWindow("FindPlayersForm");
    ASSERT_NE(search, nullptr);
    EXPECT_EQ(search->windowTitle(), "Find Players");
    // Game 5 was asked for and All Games is shown, so the window does not simply take over the ID
    // it is given.
    EXPECT_EQ(Child<QComboBox>(search, "GameFilter")->currentText(), "All Games");
    search->hide();
    shell->ShowFindPlayers(0);
    EXPECT_EQ(ShownWindow("FindPlayersForm"), search);
    shell->CloseFindPlayers();
    // Only visible windows are counted, so this holds whether closing hides the window or destroys
    // it.
    EXPECT_EQ(ShownWindows("FindPlayersForm"), 0);

    svc.AnswerJSON("GET", "/api/zul/game", ZulOk(R"("Users":[{"Name":"kai","Level":2}])"));
    std::string caption;
    // -1 tells a window that did not open from one that opened with an empty list.
    int rows = -1;
    // ShowGameListingUsers returns after the window has closed, so the callback is prepared first
    // and has to press Close itself. It copies the caption and row count into locals because the
    // window may be gone afterwards.
    WhenShown("GameUsersForm", [&](QWidget *w) {
        caption = w->windowTitle().toStdString();
        rows = Child<QTreeWidget>(w, "Users")->topLevelItemCount();
        Child<QPushButton>(w, "btnClose")->click();
    });
    shell->ShowGameListingUsers(5);
    EXPECT_EQ(caption, "Doom");
    EXPECT_EQ(rows, 1);

    bool accountShown = false;
    // The account dialog is also closed from inside its callback; without the click on Button2,
    // ShowCreateAccount would keep waiting.
    WhenShown("AccountForm", [&](QWidget *w) {
        accountShown = true;
        Child<QPushButton>(w, "Button2")->click();
    });
    shell->ShowCreateAccount(false, nullptr);
    EXPECT_TRUE(accountShown);
}

TEST(SyncProgress, ALaunchThreadDrivesTheWindowOnTheGUIThread)
{
    TestGUIPump pump;
    // The launch thread fills this pointer and the test reads it only after join(), which makes
    // the hand-over between the threads safe without a lock.
    std::unique_ptr<TSyncProgressView> view;
    std::atomic<bool> done{false};
    std::thread launch([&] {
        view = std::make_unique<TSyncProgressView>();
        view->SetCaption("Synchronizing...");
        view->Show();
        view->SetProgressText("Downloading [maps.zip]...");
        // The range is larger than a signed 32-bit number can hold, as a big download can be.
        // 1,000,000,000 of 4,000,000,000 is a quarter, so 250 per mille is expected.
        view->SetRange(0, 4'000'000'000);
        view->SetPosition(1'000'000'000);
        done = true;
    });
    // The window lives on the GUI thread, so this thread has to keep handling events while the
    // launch thread works. Joining first could leave each of them waiting for the other.
    ASSERT_TRUE(pump.PumpUntil([&] { return done.load(); }));
    launch.join();
    ASSERT_NE(view->Form(), nullptr);
    // The view was created on the launch thread, yet its form belongs to this one. Qt widgets may
    // be used only on the GUI thread.
    EXPECT_EQ(view->Form()->thread(), QThread::currentThread());
    EXPECT_TRUE(view->Form()->isVisible());
    EXPECT_EQ(view->Form()->windowTitle(), "Synchronizing...");
    EXPECT_EQ(view->Form()->ProgressLabel(), "Downloading [maps.zip]...");
    EXPECT_EQ(view->Form()->PerMille(), 250);

    // Closing and destroying the view come from a second thread as well, so the events are pumped
    // again. The flag is reused the other way round: here false means finished.
    std::thread closing([&] {
        view->Close();
        view.reset();
        done = false;
    });
    ASSERT_TRUE(pump.PumpUntil([&] { return !done.load(); }));
    closing.join();
    EXPECT_EQ(ShownWindows("DownloadProgressForm"), 0);
}

// ---------------------------------------------------------------------------
// Program-folder data

TEST(ProgramData, TheDefaultPresetsLoadAndNameAListedWindowStyle)
{
    TTempFolder dir;
    TZULClientConfigPaths paths = TTestPaths::In(dir.Path());
    // Only the program folder is switched to the one named by the build; the other paths stay in
    // the temporary folder. This has to happen before the client is built from the paths.
    paths.ProgramDir = ZUL_PROGRAM_DIR;
    TZULBuildSettings build;
    build.Site = "https://127.0.0.1:9";
    TZULClient client("", false, build, paths);
    const std::string presets = std::string(ZUL_PROGRAM_DIR) + "/themes/presets/";
    for (const char *preset : {"default.ztps", "default-crt.ztps"}) {
        SCOPED_TRACE(preset);
        // A new configuration for each preset keeps the values loaded from the first from
        // satisfying the checks on the second.
        TZULClientConfig cfg(nullptr, false, paths);
        std::string error;
        ASSERT_TRUE(client.LoadThemePreset(presets + preset, cfg, &error)) << error;
        EXPECT_TRUE(cfg.CustomControlColors);
        // Equal colours would make the text unreadable.
        EXPECT_NE(cfg.FontColor, cfg.BackgroundColor);
        // The preset's window style is in the program's theme list and is a
        // style file the style manager takes.
        ASSERT_TRUE(cfg.EnableRuntimeThemes);
        // The preset brings only the name of a window style. This call looks the name up in the
        // list of themes, and an empty file name afterwards means that it is not listed, so the
        // failure prints the name.
        cfg.LoadDefaultThemes();
        ASSERT_FALSE(cfg.RuntimeThemeFilename.empty()) << cfg.RuntimeThemeName;
        EXPECT_TRUE(TZULStyleManager::Instance().IsValidStyleFile(cfg.RuntimeThemeFilename));
    }
    // Checks only that each sound exists as a regular file in the program folder; nothing is
    // played or decoded.
    for (const char *sound : {"chat_alert.wav", "gameroom-join.wav", "gameroom-left.wav", "newplayer.wav",
                              "playerleft.wav", "contact.wav"})
        EXPECT_TRUE(std::filesystem::is_regular_file(std::string(ZUL_PROGRAM_DIR) + "/sounds/" + sound)) << sound;
}
