// The "Leader Boards" tab against the stand-in service, and the statistics
// buttons of My Games.
#include "tests/ui/mainwindow_fixture.h"

#include "foundation/KEZGUIUtils.h"

#include <QComboBox>
#include <QPushButton>

using namespace zul;
using namespace zul::test;

namespace {

// Doom and Heretic track statistics, Duke does not.
const char *const kCatalogue =
    R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","IsActive":true,"TrackStats":true},)"
    R"({"ID":8,"Name":"Duke","IsActive":true},)"
    R"({"ID":12,"Name":"Heretic","IsActive":true,"TrackStats":true}])";

const char *const kUser = R"("ID":7,"Profiles":[{"ID":11,"Name":"Main"}])";
// The profile's one game, user game 70, points at catalogue id 5, which is Doom, a game that
// tracks statistics.
const char *const kProfile = R"("ID":11,"Name":"Main","Games":[{"ID":70,"GameID":5}])";
// The user game with its counts and statistics, fetched when they are shown.
const char *const kUserGame = R"("ID":70,"GameID":5,"NumTimesPlayedSP":3,"NumTimesPlayedMP":9,)"
                              R"("Stats":[{"Name":"Frags","TotalMP":40,"TotalSP":7}])";

// "Wins" has no single-player value.
const char *const kBoard =
    R"("Stats":[{"Name":"Frags","MPOnly":false},{"Name":"Wins","MPOnly":true}],"Users":[)"
    R"({"Name":"Ann","CountryName":"France","Stats":[{"TotalMP":1500,"TotalSP":3,"MPOnly":false},)"
    R"({"TotalMP":2,"MPOnly":true}]},)"
    R"({"Name":"Bob","CountryName":"Germany","Stats":[{"TotalMP":90,"TotalSP":30,"MPOnly":false},)"
    R"({"TotalMP":7,"MPOnly":true}]},)"
    R"({"Name":"Cy","CountryName":"Germany","Stats":[{"TotalMP":12000,"TotalSP":1,"MPOnly":false},)"
    R"({"TotalMP":5,"MPOnly":true}]}])";

// Captions from the header item, left to right. The statistic columns follow the board's answer,
// so the size of the result also tells how many are shown.
std::vector<std::string> Headers(QTreeWidget *list)
{
    std::vector<std::string> out;
    for (int c = 0; c < list->columnCount(); ++c)
        out.push_back(list->headerItem()->text(c).toStdString());
    return out;
}

} // namespace

class MainWindowLeaderBoards : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The answers have to be in place before the client is made to load and log in below,
        // since those calls fetch from the service. A failed ASSERT ends the set-up there, with no
        // window made.
        svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kCatalogue));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(kUser));
        svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(kProfile));
        svc.AnswerJSON("GET", "/api/zul/user/profile/game", ZulOk(kUserGame));
        svc.AnswerJSON("POST", "/api/zul/leaderboard", ZulOk(kBoard));
        svc.AnswerJSON("GET", "/api/zul/countries",
                       ZulOk(R"("Countries":[{"ID":276,"Name":"Germany","Code":"DE"},{"ID":250,"Name":"France","Code":"FR"}])"));
        MakeApp();
        ASSERT_TRUE(app->LoadGames(false));
        ASSERT_TRUE(app->LoadCountries());
        ASSERT_TRUE(app->Login("zoe", "pw", true));
        // The holder passes the window to the client as its main window and keeps just a pointer,
        // so the window lives until the holder is reset or the client lets it go.
        form = std::make_unique<TTestMainForm>(*app);
        app->Form = form.get();
        form->SetOnlineStatus(true);
    }
    QTreeWidget *MP() { return form->Control<QTreeWidget>("MPStats"); }
    QTreeWidget *SP() { return form->Control<QTreeWidget>("SPStats"); }
    // The body of the n-th leader board request.
    TKEZData &Board(size_t n)
    {
        // Counts matching paths alone: seen++ is not reached for other requests, so n starts at
        // zero and Board(1) is the second leader board request, whatever was sent in between.
        size_t seen = 0;
        for (const TRecordedRequest &r : svc.Requests())
            if (r.Path == "/api/zul/leaderboard" && seen++ == n)
                return *FBodies.emplace_back(std::make_unique<TKEZData>(r.Body));
        // With too few requests the caller gets an empty body and no failure, so a test that
        // relies on a given request should check the count as well.
        return *FBodies.emplace_back(std::make_unique<TKEZData>());
    }
    // Each call to Board adds an entry. The unique_ptr keeps a body at its address when the vector
    // grows, so references handed out earlier stay valid for the whole test.
    std::vector<std::unique_ptr<TKEZData>> FBodies;
};

TEST_F(MainWindowLeaderBoards, OpeningListsTrackedGamesAndFillsBothListsLargestFirst)
{
    TTestMainForm &f = *form;
    EXPECT_EQ(f.Items("LeaderboardCountries")[0].Text, "All Countries");
    EXPECT_EQ(f.Items("LeaderboardCountries").size(), 3u);

    // The first opening fills the game list once the page is painted.
    TestGUIPump pump;
    CreateGUIEventQueue();
    f.ShowMainTab("MainLeaderBoardsSheet");
    // The rows are not there yet when ShowMainTab returns, so events are pumped until all three
    // users are listed.
    EXPECT_TRUE(pump.PumpUntil([&] { return MP()->topLevelItemCount() == 3; }));
    // Leaving the tab and coming back must not fetch again. Pending work is run first, so that a
    // late second request would show in the count of one below.
    form->ShowMainTab("MainLobbySheet");
    form->ShowMainTab("MainLeaderBoardsSheet");
    pump.RunPending();
    DestroyGUIEventQueue();

    std::vector<std::string> games;
    for (const TZULViewItem &item : f.Items("LeaderboardGameFilter"))
        games.push_back(item.Text);
    // Duke is left out because its catalogue entry has no TrackStats.
    EXPECT_EQ(games, (std::vector<std::string>{"Doom", "Heretic"}));
    EXPECT_EQ(Requests("POST", "/api/zul/leaderboard"), 1);
    EXPECT_EQ(Board(0).GetIntValue("GameID"), 5);
    EXPECT_EQ(Board(0).GetIntValue("CountryID"), 0);

    // Three fixed columns come before the statistics. "Wins" is MPOnly, so it adds a column here
    // and none to the single-player list.
    EXPECT_EQ(Headers(MP()), (std::vector<std::string>{"Rank", "Name", "Country", "Frags", "Wins"}));
    EXPECT_EQ(Headers(SP()), (std::vector<std::string>{"Rank", "Name", "Country", "Frags"}));
    // Ordered by the numbers behind the texts: 12000, 1500, 90. Compared as text, "90" would come
    // first.
    EXPECT_EQ(Column(MP(), 1), (std::vector<std::string>{"Cy", "Ann", "Bob"}));
    EXPECT_EQ(Column(MP(), 0), (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_EQ(Column(MP(), 3), (std::vector<std::string>{"12,000", "1,500", "90"}));
    // The single-player list has its own order, by TotalSP: 30, 3, 1.
    EXPECT_EQ(Column(SP(), 1), (std::vector<std::string>{"Bob", "Ann", "Cy"}));
    EXPECT_EQ(Column(SP(), 3), (std::vector<std::string>{"30", "3", "1"}));
    EXPECT_TRUE(f.Enabled("btnLeaderboardRefresh"));
    EXPECT_EQ(static_cast<TMainStatusBar *>(f.StatusBar())->PanelText(1), "");
}

TEST_F(MainWindowLeaderBoards, ColumnClicksSortAndRankOneStaysOnTheLargestValue)
{
    TTestMainForm &f = *form;
    // Called directly, this fills the lists without opening the tab or pumping events. Both then
    // stand sorted by "Frags", column 3, largest first.
    f.FillLeaderboardGameFilter();
    // Another statistic: larger first.
    f.MPStatsColumnClick(4);
    // Wins are Bob 7, Cy 5, Ann 2.
    EXPECT_EQ(Column(MP(), 1), (std::vector<std::string>{"Bob", "Cy", "Ann"}));
    // The same one again: smaller first, the bottom row ranks first.
    f.MPStatsColumnClick(4);
    EXPECT_EQ(Column(MP(), 1), (std::vector<std::string>{"Ann", "Cy", "Bob"}));
    EXPECT_EQ(Column(MP(), 0), (std::vector<std::string>{"3", "2", "1"}));
    // Rank and name do not sort.
    f.MPStatsColumnClick(1);
    f.MPStatsColumnClick(0);
    EXPECT_EQ(Column(MP(), 1), (std::vector<std::string>{"Ann", "Cy", "Bob"}));
    // This list is still sorted by column 3 from the fill, so one click already reverses it to 1,
    // 3, 30. The clicks on the other list have not touched its sort state.
    f.SPStatsColumnClick(3);
    EXPECT_EQ(Column(SP(), 1), (std::vector<std::string>{"Cy", "Ann", "Bob"}));
    EXPECT_EQ(Column(SP(), 0), (std::vector<std::string>{"3", "2", "1"}));
}

TEST_F(MainWindowLeaderBoards, ChoosingACountryRefreshesAndAFailureKeepsTheLists)
{
    TTestMainForm &f = *form;
    f.FillLeaderboardGameFilter();
    auto *countries = f.Control<QComboBox>("LeaderboardCountries");
    countries->setCurrentIndex(countries->findText("Germany"));
    // The fill sent the first request and the choice of a country the second. ASSERT, because the
    // next line reads that second body.
    ASSERT_EQ(Requests("POST", "/api/zul/leaderboard"), 2);
    EXPECT_EQ(Board(1).GetIntValue("CountryID"), 276);

    // The refusal has to be set before the index changes, as the change itself sends the request.
    svc.AnswerJSON("POST", "/api/zul/leaderboard", ZulFail(8, "Board is offline."));
    countries->setCurrentIndex(0);
    EXPECT_EQ(Board(2).GetIntValue("CountryID"), 0);
    // The rows of the last good answer, the one for Germany, are still shown.
    EXPECT_EQ(Column(MP(), 1), (std::vector<std::string>{"Cy", "Ann", "Bob"}));
    EXPECT_EQ(Headers(SP()).size(), 4u);
    EXPECT_TRUE(f.Enabled("btnLeaderboardRefresh"));
    EXPECT_EQ(static_cast<TMainStatusBar *>(f.StatusBar())->PanelText(1), "");

    // Another game: its id goes out.
    svc.AnswerJSON("POST", "/api/zul/leaderboard", ZulOk(R"("Stats":[],"Users":[])"));
    // Index 1 is Heretic, id 12, since the filter skips Duke.
    f.Control<QComboBox>("LeaderboardGameFilter")->setCurrentIndex(1);
    EXPECT_EQ(Board(3).GetIntValue("GameID"), 12);
    EXPECT_EQ(MP()->topLevelItemCount(), 0);
    // A board without statistics drops their columns too, leaving Rank, Name and Country.
    EXPECT_EQ(Headers(MP()).size(), 3u);
}

TEST_F(MainWindowLeaderBoards, TheStatisticsButtonsShowAndHideTheUsersOwnStatistics)
{
    TTestMainForm &f = *form;
    auto *box = f.Control<QComboBox>("UserProfiles");
    // Choosing the profile fills My Games, so it must come before the first row is selected.
    box->setCurrentIndex(box->findText("Main"));
    auto *games = f.Control<QTreeWidget>("MyGames");
    games->topLevelItem(0)->setSelected(true);
    ASSERT_TRUE(f.Enabled("btnUserGameSPStats"));
    auto *panel = f.Control("UserGameInfoPanel");
    // Gives "none" when the row is missing and an empty text when it has no value, so a failed
    // check tells the two apart.
    auto value = [&](const std::string &item) {
        for (const TZULViewItem &row : f.Items("UserGameInfo"))
            if (row.Text == item)
                return row.SubItems.empty() ? std::string() : row.SubItems[0];
        return std::string("none");
    };

    f.Control<QPushButton>("btnUserGameSPStats")->click();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(f.CurrentUserGameInfoType(), gitSPStats);
    // From NumTimesPlayedSP; the 7 below is the TotalSP of "Frags", where the multiplayer view
    // shows its TotalMP, 40.
    EXPECT_EQ(value("Num Plays"), "3");
    EXPECT_EQ(value("Frags"), "7");
    // The other kind switches the panel's contents.
    f.Control<QPushButton>("btnUserGameMPStats")->click();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(value("Frags"), "40");
    // The same kind again closes it.
    f.Control<QPushButton>("btnUserGameMPStats")->click();
    EXPECT_TRUE(panel->isHidden());
    // Closing keeps the last kind, so the kind alone does not tell whether the panel is open.
    EXPECT_EQ(f.CurrentUserGameInfoType(), gitMPStats);
}
