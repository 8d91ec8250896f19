// The My Games page and the available game list, filled from the stand-in
// service's data.
#include "tests/ui/mainwindow_fixture.h"

#include "foundation/KEZUtils.h"

#include <QComboBox>
#include <QPushButton>

using namespace zul;
using namespace zul::test;

namespace {

// Doom: statistics, single-player and setup programs, a web page; Duke: no
// single-player program; Tetris: a puzzle over serial links, inactive;
// Chess: a puzzle over serial links; Quake: a shooter over IPX.
const char *const kCatalogue =
    R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","Genre":"First-Person Shooter","GameTypeID":1,"RelayTypeID":1,"MaxNodes":4,)"
    R"("IsActive":true,"TrackStats":true,"HasSinglePlayExe":true,"HasSetupExe":true,"Website":"https://doom.example"},)"
    R"({"ID":8,"Name":"Duke","Genre":"First-Person Shooter","GameTypeID":1,"RelayTypeID":1,"MaxNodes":8,"IsActive":true},)"
    R"({"ID":9,"Name":"Tetris","Genre":"puzzle","GameTypeID":2,"RelayTypeID":2,"MaxNodes":2,"IsActive":false},)"
    R"({"ID":10,"Name":"Chess","Genre":"Puzzle","GameTypeID":1,"RelayTypeID":2,"MaxNodes":2,"IsActive":true,"UseNetBios":true},)"
    R"({"ID":11,"Name":"Quake","Genre":"First-Person Shooter","GameTypeID":1,"RelayTypeID":1,"MaxNodes":16,"IsActive":true}])";

const char *const kUser =
    R"("ID":7,"Level":3,"XP":1200,"XPLow":1000,"XPHigh":2000,)"
    R"("Profiles":[{"ID":11,"Name":"Main"},{"ID":12,"Name":"Second"}])";

// Level 9 and 10 to see that the list sorts its texts.
const char *const kMainProfile = R"("ID":11,"Name":"Main","Games":[)"
                                 R"({"ID":70,"GameID":5,"Level":9,"XP":100},{"ID":71,"GameID":8,"Level":10,"XP":0}])";

const char *const kGameList = R"("GameList":[{"ID":5,"UserCount":10},{"ID":8,"UserCount":9},)"
                              R"({"ID":9,"UserCount":3},{"ID":10,"UserCount":0},{"ID":11,"UserCount":1234}])";

} // namespace

class MainWindowGames : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kCatalogue));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(kUser));
        svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(kMainProfile));
        svc.AnswerJSON("GET", "/api/zul/games/list", ZulOk(kGameList));
        MakeApp();
        ASSERT_TRUE(app->LoadGames(false));
        ASSERT_TRUE(app->Login("zoe", "pw", true));
        // The window is the client's own, as the start-up makes it.
        app->Form = nullptr;
        form = std::make_unique<TTestMainForm>(*app);
        app->Form = form.get();
        form->SetOnlineStatus(true);
    }
    void ChooseProfile(const std::string &name)
    {
        auto *box = form->Control<QComboBox>("UserProfiles");
        box->setCurrentIndex(box->findText(QString::fromStdString(name)));
    }
    QTreeWidget *MyGames() { return form->Control<QTreeWidget>("MyGames"); }
    void Select(QTreeWidget *list, const std::string &caption)
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == caption) {
                list->clearSelection();
                list->topLevelItem(i)->setSelected(true);
            }
    }
};

TEST_F(MainWindowGames, ChoosingAProfileMakesItActiveAndListsItsGamesOnce)
{
    TTestMainForm &f = *form;
    EXPECT_EQ(f.Items("UserProfiles").size(), 2u);
    ChooseProfile("Main");
    EXPECT_EQ(Requests("POST", "/api/zul/user/changeProfile"), 1);
    ASSERT_NE(f.CurrentProfile(), nullptr);
    EXPECT_EQ(f.CurrentProfile()->ID(), 11);
    EXPECT_EQ(app->SelectedProfileID(), 11);
    EXPECT_EQ(static_cast<TMainStatusBar *>(f.StatusBar())->PanelText(0), "Main");
    EXPECT_EQ(Column(MyGames(), 0), (std::vector<std::string>{"Doom", "Duke"}));
    EXPECT_EQ(Column(MyGames(), 3), (std::vector<std::string>{"100", ""}));
    // Recorded as the last used profile of the account.
    EXPECT_NE(LoadTextFileUTF8(app->UserConfFileName()).find("LastUserProfile=11"), std::string::npos);

    // The active profile again: no call, the list stays.
    f.UserProfilesChange();
    EXPECT_EQ(Requests("POST", "/api/zul/user/changeProfile"), 1);
    EXPECT_EQ(MyGames()->topLevelItemCount(), 2);

    // A refused change keeps the active profile and says why.
    svc.AnswerJSON("POST", "/api/zul/user/changeProfile", ZulFail(2040, "Profile is locked."));
    ChooseProfile("Second");
    EXPECT_TRUE(app->R.Has("box: Profile is locked."));
    EXPECT_EQ(f.CurrentProfile()->ID(), 11);
    EXPECT_EQ(MyGames()->topLevelItemCount(), 2);
}

TEST_F(MainWindowGames, ChangingToAProfileWithoutTheGameLookedForEndsLookingForIt)
{
    ASSERT_TRUE(app->UpdateLookingForGame(lfgGame, app->getGameObject(11)));
    ChooseProfile("Main");
    EXPECT_EQ(app->CurrentLFGOption(), lfgNone);
    EXPECT_EQ(Requests("PUT", "/api/zul/user/updateLookingForGame"), 2);
}

TEST_F(MainWindowGames, TheListSortsItsTextsAndTheSelectionEnablesWhatTheGameHas)
{
    ChooseProfile("Main");
    TTestMainForm &f = *form;
    // "Level" compares texts: "10" before "9"; a second click reverses.
    f.MyGamesColumnClick(2);
    EXPECT_EQ(Column(MyGames(), 2), (std::vector<std::string>{"10", "9"}));
    f.MyGamesColumnClick(2);
    EXPECT_EQ(Column(MyGames(), 2), (std::vector<std::string>{"9", "10"}));

    EXPECT_FALSE(f.Enabled("btnPlayGame"));
    Select(MyGames(), "Doom");
    ASSERT_NE(f.CurrentUserGame(), nullptr);
    EXPECT_EQ(f.CurrentUserGame()->ID(), 70);
    for (const char *name : {"btnEditGame", "btnDeleteGame", "btnPlayGame", "btnConfigGame", "btnGameWebsite"})
        EXPECT_TRUE(f.Enabled(name)) << name;
    EXPECT_FALSE(f.Enabled("btnGameCustom"));
    Select(MyGames(), "Duke");
    EXPECT_FALSE(f.Enabled("btnPlayGame"));
    EXPECT_FALSE(f.Enabled("btnGameWebsite"));
    EXPECT_TRUE(f.Enabled("btnEditGame"));

    // A run the service refuses brings Play back only for a game that has
    // a single-player program.
    svc.AnswerJSON("PUT", "/api/zul/user/profile/game/runGame", ZulFail(2050, "Game is not available."));
    svc.AnswerJSON("POST", "/api/zul/user/profile/game/runGame", ZulFail(2050, "Game is not available."));
    f.RunGame(false, nullptr);
    EXPECT_EQ(app->R.Count("box: "), 1);
    EXPECT_FALSE(f.Enabled("btnPlayGame"));
    EXPECT_TRUE(f.Enabled("btnCmdGame"));
    EXPECT_TRUE(f.Enabled("btnEditGame"));
    EXPECT_TRUE(f.Control("UserProfiles")->isEnabled());

    // A finished run reports a failure and enables the profile box again.
    f.Control("UserProfiles")->setEnabled(false);
    f.LauncherComplete(nullptr, nullptr, 3, "DOSBox could not be started.");
    EXPECT_TRUE(app->R.Has("box: DOSBox could not be started."));
    EXPECT_TRUE(f.Control("UserProfiles")->isEnabled());

    // Nothing selected: the commands are off.
    MyGames()->clearSelection();
    EXPECT_EQ(f.CurrentUserGame(), nullptr);
    EXPECT_FALSE(f.Enabled("btnEditGame"));
}

TEST_F(MainWindowGames, DeletingAGameAsksFirstAndRemovesItsRow)
{
    ChooseProfile("Main");
    TTestMainForm &f = *form;
    Select(MyGames(), "Duke");
    svc.AnswerJSON("DELETE", "/api/zul/user/profile/game", ZulOk());
    f.Answer = false;
    f.DeleteSelectedGame();
    ASSERT_EQ(f.Asked.size(), 1u);
    EXPECT_EQ(f.Asked[0], "Are you sure you want to delete \"Duke\"?");
    EXPECT_EQ(Requests("DELETE", "/api/zul/user/profile/game"), 0);
    f.Answer = true;
    f.DeleteSelectedGame();
    EXPECT_EQ(Requests("DELETE", "/api/zul/user/profile/game"), 1);
    EXPECT_EQ(Column(MyGames(), 0), std::vector<std::string>{"Doom"});
    EXPECT_EQ(f.CurrentUserGame(), nullptr);
}

TEST_F(MainWindowGames, TheAvailableGameListFiltersCountsAndSorts)
{
    ChooseProfile("Main");
    TTestMainForm &f = *form;
    auto *list = f.Control<QTreeWidget>("GameListView");
    f.FillAvailableGameList(false);
    EXPECT_EQ(list->topLevelItemCount(), 5);
    EXPECT_EQ(f.Text("SupportedCountLabel"), "Supported (4)");
    EXPECT_EQ(f.Text("NotSupportedCountLabel"), "Not Supported Yet (1)");

    // An inactive game shows no facts.
    Select(list, "Tetris");
    const QTreeWidgetItem *tetris = list->selectedItems().first();
    EXPECT_EQ(tetris->text(2).toStdString(), "Serial");
    for (int c : {3, 4, 5, 6})
        EXPECT_EQ(tetris->text(c).toStdString(), "") << c;
    EXPECT_FALSE(f.Enabled("btnGameListAdd"));
    EXPECT_FALSE(f.Enabled("btnGameListPlayers"));

    // Players sort as numbers, genres as text.
    f.GameListViewColumnClick(5);
    EXPECT_EQ(Column(list, 5), (std::vector<std::string>{"", "0", "9", "10", "1234"}));
    f.GameListViewColumnClick(1);
    const std::vector<std::string> genres = Column(list, 1);
    EXPECT_EQ(genres[2], "First-Person Shooter");
    EXPECT_EQ(QString::fromStdString(genres[3]).toLower().toStdString(), "puzzle");

    // Adding: not for a game the profile has, yes for an active other one.
    Select(list, "Doom");
    EXPECT_FALSE(f.Enabled("btnGameListAdd"));
    EXPECT_TRUE(f.Enabled("btnGameListPlayers"));
    EXPECT_TRUE(f.Enabled("btnGameListWebsite"));
    f.Control<QPushButton>("btnGameListWebsite")->click();
    EXPECT_EQ(f.Opened, std::vector<std::string>{"https://doom.example"});
    Select(list, "Quake");
    EXPECT_TRUE(f.Enabled("btnGameListAdd"));
    Select(list, "Chess");
    EXPECT_FALSE(f.Enabled("btnGameListPlayers")); // nobody has it
    EXPECT_EQ(list->selectedItems().first()->text(3).toStdString(), "Yes");

    // Puzzle over serial links: the genre ignores case, the labels count
    // only what passes.
    f.Control<QComboBox>("Genre")->setCurrentText("Puzzle");
    f.Control<QComboBox>("Relay")->setCurrentText("Serial");
    EXPECT_EQ(Column(list, 0).size(), 2u);
    EXPECT_EQ(f.Text("SupportedCountLabel"), "Supported (1)");
    EXPECT_EQ(f.Text("NotSupportedCountLabel"), "Not Supported Yet (1)");
    // Filter changes did not refetch the catalogue.
    EXPECT_EQ(Requests("GET", "/api/zul/games"), 1);
}

TEST_F(MainWindowGames, AFailedListFetchKeepsTheListAndTheCatalogueUpdateTellsItsOutcome)
{
    TTestMainForm &f = *form;
    f.FillAvailableGameList(false);
    svc.AnswerJSON("GET", "/api/zul/games/list", ZulFail(9, "Down"));
    f.FillAvailableGameList(false);
    EXPECT_EQ(f.Control<QTreeWidget>("GameListView")->topLevelItemCount(), 5);
    EXPECT_EQ(app->R.Count("box: "), 0);

    f.UpdateAvailableGameList();
    EXPECT_TRUE(app->R.Has("box: Available game list has been updated!"));
    EXPECT_EQ(Requests("GET", "/api/zul/games"), 2);
    EXPECT_TRUE(f.Enabled("btnUpdateGameList"));
    EXPECT_TRUE(f.Enabled("miUpdateGameList"));
}
