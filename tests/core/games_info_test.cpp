// The information list beside the user's games.
#include "tests/core/games_fakes.h"

#include "core/client_games_util.h"
#include "core/client_rooms_text.h"

using namespace zul;
using namespace zul::test;

namespace {

// Doom (5) tracks statistics and uses both wrappers, dgVoodoo2 only with
// its GOG type (2); Duke (8) has neither.
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"GOG"},{"ID":3,"Name":"Steam"}],)"
    R"("Games":[{"ID":5,"Name":"Doom","Genre":"Shooter","IsActive":true,"TrackStats":true,"UseIPXWrapper":true,)"
    R"("UseDGVoodoo2":true,"ConfigTypes":[{"ID":3},{"ID":2,"UseDGVoodoo2":true}]},)"
    R"({"ID":8,"Name":"Duke","IsActive":true}]})";

// Holds just the lists these tests look names up in. There is no viewport list, which one of the
// row cases relies on.
const std::string kOptions =
    R"({"Cycles":{"Default":"auto","Options":[{"Name":"Auto","Value":"auto"},{"Name":"Fixed","Value":"fixed"}]},)"
    R"("HostRates":{"Default":"auto","Options":[{"Name":"Auto","Value":"auto"},{"Name":"Custom","Value":"custom"}]},)"
    R"("VideoHardware":{"Default":"svga_s3","Options":[{"Name":"SVGA S3","Value":"svga_s3"}]},)"
    R"("VoodooThreads":{"Default":"auto","Options":[{"Name":"Custom","Value":"custom"}]},)"
    R"("WindowPositions":{"Default":"auto","Options":[{"Name":"Custom","Value":"custom"}]}})";

// Loads the games and the options for each test; Show then makes one user game the current one,
// and Value and Labels read the list that the client built.
class GamesInfoTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        GamesClientTest::SetUp();
        LoadGames(kGames);
        LoadOptions(kOptions);
    }
    // The members are spliced into an object that already has an ID and a GameID, so they come
    // without braces and must not be empty, or a comma would be left at the end.
    std::shared_ptr<TZULUserGame> Show(int gameId, const std::string &members)
    {
        TKEZData data(R"({"ID":300,"GameID":)" + std::to_string(gameId) + "," + members + "}");
        auto userGame = std::make_shared<TZULUserGame>(data, client->getGameObject(gameId));
        // The user game is made current in two places, as the selected entry of the list and as
        // the view's current one, so that both ways of asking give the same object.
        client->Main.SetItems("MyGames", {{"game", {}, userGame}});
        client->Main.SetItemIndex("MyGames", 0);
        client->Main.UserGameShown = userGame;
        return userGame;
    }
    // The value of the first row with that label; "<none>" when absent.
    std::string Value(const std::string &label) const
    {
        for (const TZULViewItem &row : client->Main.Get("UserGameInfo").Items)
            if (row.Text == label)
                return row.SubItems.at(0);
        return "<none>";
    }
    std::vector<std::string> Labels() const { return client->Main.Texts("UserGameInfo"); }
};

TEST_F(GamesInfoTest, SettingsViewWithoutDOSBox)
{
    auto userGame = Show(8, R"("UseDOSBox":false,"Path":"/games/duke","MountCD":true,"GameConfigTypeID":2,"VirtualCD":"E")");
    client->UpdateUserGameInfo(userGame, gitSettings);
    // Compares the whole list, so its order counts too. Without DOSBox it ends at the "Use DOSBox"
    // row and no DOSBox settings follow.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Game", "Genre", "Config Type", "Path", "Mount CD", "CD as ISO",
                                                  "Local CD", "Virtual CD", "Use DOSBox"}));
    // Duke lists no config types of its own, so the name for ID 2 comes from the general list.
    EXPECT_EQ(Value("Config Type"), "GOG");
    EXPECT_EQ(Value("Mount CD"), "Yes");
    EXPECT_EQ(Value("CD as ISO"), "No");
    EXPECT_EQ(Value("Virtual CD"), "E");
    // Duke tracks no statistics: only the settings button is enabled.
    EXPECT_TRUE(client->Main.Enabled("btnUserGameInfo"));
    EXPECT_FALSE(client->Main.Enabled("btnUserGameSPStats"));
}

// Settings holds the members placed inside the DOSBoxSettings object, without its braces.
struct TDOSBoxRow {
    std::string Settings;
    std::string Label;
    std::string Value;
};

TEST_F(GamesInfoTest, DOSBoxRowsFollowTheirRules)
{
    // An unknown value such as "cga" gives an empty text here, unlike the form's combos, which
    // fall back to the default. "custom" is matched in any letter case and replaced by the custom
    // text, even an empty one, whereas the cycle count needs the exact "fixed". The window
    // position puts the top before the left, so 10 and 20 give "10,20".
    const TDOSBoxRow cases[] = {
        {R"("Cycles":"fixed","NumCycles":12000)", "Cycles", "Fixed: 12,000"},
        {R"("Cycles":"Fixed","NumCycles":12000)", "Cycles", "Fixed"},  // only the exact value shows the count
        {R"("HostRate":"Custom","HostRateCustom":"")", "Host Rate", ""},
        {R"("HostRate":"CUSTOM","HostRateCustom":"59.9")", "Host Rate", "59.9"},
        {R"("HostRate":"auto")", "Host Rate", "Auto"},
        {R"("VideoHardware":"SVGA_S3")", "Machine", "SVGA S3"},
        {R"("VideoHardware":"cga")", "Machine", ""},
        {R"("Viewport":"FIT")", "Viewport", ""},  // its name in a list the file lacks
        {R"("Viewport":"custom","ViewportCustom":"50%")", "Viewport", "50%"},
        {R"("VoodooThreads":"custom","VoodooThreadsCustom":"6")", "Voodoo Threads", "6"},
        {R"("WindowPosition":"custom","WindowPositionTop":10,"WindowPositionLeft":20)", "Window Position", "10,20"},
        {R"("MemSize":16)", "Memory Size", "16 MB"},
        {R"("MouseSensitivity":150)", "Mouse Sensitivity", "150"},
        {R"("Fullscreen":true)", "Fullscreen", "Yes"},
    };
    for (const TDOSBoxRow &c : cases) {
        SCOPED_TRACE(c.Settings);
        // Replaces both the list entry and the current user game, so a case does not see the
        // settings of the one before.
        auto userGame = Show(8, R"("UseDOSBox":true,"DOSBoxSettings":{)" + c.Settings + "}");
        client->UpdateUserGameInfo(userGame, gitSettings);
        EXPECT_EQ(Value(c.Label), c.Value);
        // Holds even though none of the cases stores a screen saver: the row is listed without a
        // stored value.
        EXPECT_EQ(Labels().back(), "Screensaver");  // no wrapper rows for Duke
    }
}

TEST_F(GamesInfoTest, WrapperRowsByGameAndConfigType)
{
    // The same wrapper settings serve both halves of the test, so the config type alone decides
    // which rows appear.
    const char *ipx =
        R"("IPXWrapperSettings":{"CoalescePackets":true,"RateLimitPackets":1,"RateLimitData":99},)"
        R"("DGVoodoo2Settings":{"Enabled":true})";
    // Doom lists Steam (3) first and GOG (2) second: the type is found by
    // its ID, not by its position.
    auto userGame = Show(5, std::string(R"("UseDOSBox":false,"GameConfigTypeID":2,)") + ipx);
    client->UpdateUserGameInfo(userGame, gitSettings);
    EXPECT_EQ(Value("IPX Coalesce Packets"), "Yes");
    EXPECT_EQ(Value("IPX Rate Limit Packets"), IPXWrapperPacketRateNames[1]);
    EXPECT_EQ(Value("IPX Rate Limit Data"), "");  // a position outside the table
    EXPECT_EQ(Value("dgVoodoo2 Enabled"), "Yes");

    // Steam has no dgVoodoo2 flag in Doom's list, so that row disappears although the settings say
    // enabled and the game itself has the flag. The IPX rows depend on the game and stay.
    userGame = Show(5, std::string(R"("UseDOSBox":false,"GameConfigTypeID":3,)") + ipx);
    client->UpdateUserGameInfo(userGame, gitSettings);
    EXPECT_EQ(Value("IPX Logging"), "No");
    EXPECT_EQ(Value("dgVoodoo2 Enabled"), "<none>");
}

TEST_F(GamesInfoTest, StatisticsViewsFetchTheStatisticsOnce)
{
    // One answer carries the single-player and the multiplayer numbers, which is why the second
    // view needs no further request.
    svc.AnswerJSON("GET", "/api/zul/user/profile/game",
                   ZulOk(R"("ID":300,"GameID":5,"NumTimesPlayedSP":1234,"NumMatchesSP":2,"LastPlayedSP":45000.5,)"
                         R"("NumTimesPlayedMP":3,"LastPlayedMP":0,)"
                         R"("Stats":[{"Name":"Frags","MPOnly":true,"TotalSP":0,"TotalMP":5000000000},)"
                         R"({"Name":"Deaths","MPOnly":false,"TotalSP":4321,"TotalMP":7}])"));
    auto userGame = Show(5, R"("UseDOSBox":true)");
    client->UpdateUserGameInfo(userGame, gitSPStats);
    // Frags is marked as multiplayer only and is left out here; the multiplayer view below lists
    // both.
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Num Plays", "Num Matches", "Last Played", "Deaths"}));
    EXPECT_EQ(Value("Num Plays"), "1,234");
    // The whole part counts days from 30 December 1899 and the fraction is the time of day, so
    // 45000.5 is noon on 15 March 2023.
    EXPECT_EQ(Value("Last Played"), "2023-03-15 12:00:00");
    EXPECT_EQ(Value("Deaths"), "4,321");
    // Taken after the first view and compared after the second, so the test does not depend on how
    // many requests the first one made.
    size_t fetches = svc.RequestCount();

    client->UpdateUserGameInfo(userGame, gitMPStats);
    EXPECT_EQ(svc.RequestCount(), fetches);  // kept in the user game
    EXPECT_EQ(Labels(), (std::vector<std::string>{"Num Plays", "Num Matches", "Last Played", "Frags", "Deaths"}));
    EXPECT_EQ(Value("Last Played"), "");  // never played
    // Larger than a 32-bit integer can hold, so the total has to stay 64 bits wide from the JSON
    // to the text.
    EXPECT_EQ(Value("Frags"), "5,000,000,000");
}

TEST_F(GamesInfoTest, StatisticsOfAGameWithoutTrackingShowTheSettings)
{
    auto userGame = Show(8, R"("UseDOSBox":false)");
    // The view starts on the statistics, so finding the settings type afterwards shows that the
    // client switched it back.
    client->Main.InfoType = gitSPStats;
    client->UpdateUserGameInfo(userGame, gitSPStats);
    EXPECT_EQ(client->Main.InfoType, gitSettings);
    EXPECT_EQ(Labels().front(), "Game");
    EXPECT_EQ(svc.RequestCount(), 0u);
}

TEST_F(GamesInfoTest, OnlyTheCurrentUserGameChangesTheList)
{
    // Both user games belong to the same client, but just this one is current; the other has a
    // different ID and a different game.
    auto shown = Show(8, R"("UseDOSBox":false)");
    TKEZData other(R"({"ID":301,"GameID":5})");
    auto notShown = std::make_shared<TZULUserGame>(other, client->getGameObject(5));
    client->UpdateUserGameInfo(notShown, gitSettings);
    EXPECT_TRUE(Labels().empty());
    // Counts the name instead of asking for Enabled, because an untouched control would also
    // answer that it is enabled.
    EXPECT_EQ(client->Main.C.count("btnUserGameInfo"), 0u);  // not even the buttons

    // A hidden panel: the buttons follow, the list stays.
    client->Main.SetVisible("UserGameInfoPanel", false);
    client->UpdateUserGameInfo(shown, gitSettings);
    EXPECT_TRUE(client->Main.Enabled("btnUserGameInfo"));
    EXPECT_TRUE(Labels().empty());
}

TEST(GamesFormatting, CountsAndDates)
{
    // Covers both sides of the first separator, 999 and 1000, and a negative number, whose sign
    // must not count as a digit when grouping.
    EXPECT_EQ(FormatCount(0), "0");
    EXPECT_EQ(FormatCount(999), "999");
    EXPECT_EQ(FormatCount(1000), "1,000");
    EXPECT_EQ(FormatCount(-1234567), "-1,234,567");
    // The magnitude of this number does not fit in a signed 64-bit integer, so formatting by plain
    // negation would overflow.
    EXPECT_EQ(FormatCount(INT64_MIN), "-9,223,372,036,854,775,808");
    EXPECT_EQ(DateTimeText(0), "");
    // Three quarters of a day are 18 hours.
    EXPECT_EQ(DateTimeText(45000.75), "2023-03-15 18:00:00");
}

} // namespace
