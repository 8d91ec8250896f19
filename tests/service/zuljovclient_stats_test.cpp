// The user's own servers, server statistics, statistics uploads with
// experience points and leader boards.
#include "tests/service/zuljovclient_fixture.h"

#include <fmt/printf.h>

using namespace zul;
using namespace zul::test;

namespace {

// Logs in and loads the servers before each test. The tests rely on what this leaves behind: three
// cached servers, among them "mine" and "s1", and one server in the user's own list.
class ZULStatsTest : public ZULClientTest {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so the base one has to be called by hand,
        // ahead of the helpers that need the client.
        ZULClientTest::SetUp();
        LoginAndGetUser();
        LoadServers();
    }
};

} // namespace

// A cached server is refreshed inside the same object, as the pointer comparison proves, so
// whoever holds the pointer sees the new name. For an ID that is not cached the request is still
// sent and succeeds, but the count stays at 3: nothing is added.
TEST_F(ZULStatsTest, OwnServerIsRereadOnlyWhenCached)
{
    auto mine = client->getServerObj("mine");
    ASSERT_TRUE(client->getUserServer("mine"));
    EXPECT_EQ(LastCall(), "GET /api/zul/user/server?id=mine");
    EXPECT_EQ(client->getServerObj("mine"), mine);
    EXPECT_EQ(mine->Name(), "Own, renamed");

    ASSERT_TRUE(client->getUserServer("other one"));
    EXPECT_EQ(LastCall(), "GET /api/zul/user/server?id=other%20one");
    EXPECT_EQ(client->Servers().Count(), 3);

    svc.AnswerJSON("GET", "/api/zul/user/server", ZulFail(2040, "Not your server"));
    EXPECT_FALSE(client->getUserServer("mine"));
    EXPECT_EQ(mine->Name(), "Own, renamed");
}

// The server sits in the full list and in the user's own list. Both must lose it in one call, but
// only once the service has agreed: 3 and 1 after the refusal, 2 and 0 after the success.
TEST_F(ZULStatsTest, DeletingAnOwnServerDropsItFromBothLists)
{
    auto mine = client->getServerObj("mine");
    ASSERT_EQ(client->User()->Servers().Count(), 1);

    svc.AnswerJSON("DELETE", "/api/zul/user/server", ZulFail(2041, "Server has rooms"));
    EXPECT_FALSE(client->deleteUserServer(mine));
    EXPECT_EQ(client->Servers().Count(), 3);
    EXPECT_EQ(client->User()->Servers().Count(), 1);

    svc.AnswerJSON("DELETE", "/api/zul/user/server", ZulOk());
    ASSERT_TRUE(client->deleteUserServer(mine));
    EXPECT_EQ(LastCall(), "DELETE /api/zul/user/server?id=mine");
    EXPECT_EQ(client->getServerObj("mine"), nullptr);
    EXPECT_EQ(client->Servers().Count(), 2);
    EXPECT_EQ(client->User()->Servers().Count(), 0);
    EXPECT_EQ(mine->ID(), "mine"); // still usable by whoever holds it

    // A null server is turned down before a request is sent. The earlier requests have to be
    // cleared first, or the count could not show that. Code -1 is set by the client, as there is
    // no answer to take it from.
    svc.ClearRequests();
    EXPECT_FALSE(client->deleteUserServer(nullptr));
    EXPECT_EQ(client->Status().code, -1);
    EXPECT_EQ(svc.RequestCount(), 0u);
}

TEST_F(ZULStatsTest, CountryOfAnOwnServer)
{
    // The country list has to be loaded first: the update sends just the number, and the client
    // looks up 250 to set the name France and the code FR.
    ASSERT_TRUE(client->getCountries(dir.File("countries.json")));
    auto mine = client->getServerObj("mine");

    ASSERT_TRUE(client->updateUserServerCountry("mine", 250));
    EXPECT_EQ(LastCall(), "PUT /api/zul/user/server/updateCountry");
    EXPECT_EQ(svc.LastRequest().Body, R"({"ID":"mine","CountryID":250})");
    EXPECT_EQ(mine->CountryName(), "France");
    EXPECT_EQ(mine->CountryCode(), "FR");

    // An unknown country, a server that is not the user's, a refusal:
    // nothing changes.
    ASSERT_TRUE(client->updateUserServerCountry("mine", 999));
    // The service accepts this one, so the call returns true, yet the cached s1 is left alone
    // because it is not in the user's own list.
    ASSERT_TRUE(client->updateUserServerCountry("s1", 276));
    EXPECT_EQ(client->getServerObj("s1")->CountryName(), "");
    svc.AnswerJSON("PUT", "/api/zul/user/server/updateCountry", ZulFail(2042, "No such country"));
    EXPECT_FALSE(client->updateUserServerCountry("mine", 276));
    EXPECT_EQ(mine->CountryName(), "France");
}

TEST_F(ZULStatsTest, ServerStatisticsLandInTheCachedServer)
{
    auto s1 = client->getServerObj("s1");
    ASSERT_TRUE(client->getServerStats("s1", false));
    EXPECT_EQ(LastCall(), "GET /api/zul/server/stats?id=s1");
    EXPECT_EQ(s1->Stats()->GetIntValue("GameRooms"), 12);
    ASSERT_TRUE(client->getServerStatsActivity("s1", true));
    EXPECT_EQ(LastCall(), "GET /api/zul/server/stats/activity?id=s1");
    EXPECT_EQ(s1->StatsActivity()->GetObjectValue("Activity")->GetItem(0)->GetIntValue("Rooms"), 3);

    // Not cached: fetched, kept nowhere.
    EXPECT_TRUE(client->getServerStats("gone", false));
    EXPECT_EQ(client->Servers().Count(), 3);

    // Statistics and activity have separate paths, so both need a failing answer. The values from
    // the earlier calls must survive it.
    svc.AnswerJSON("GET", "/api/zul/server/stats", ZulFail(500, "down"));
    svc.AnswerJSON("GET", "/api/zul/server/stats/activity", ZulFail(500, "down"));
    EXPECT_FALSE(client->getServerStats("s1", false));
    EXPECT_FALSE(client->getServerStatsActivity("s1", false));
    EXPECT_EQ(s1->Stats()->GetIntValue("GameRooms"), 12);
    EXPECT_EQ(s1->StatsActivity()->GetObjectValue("Activity")->Count(), 1);
}

TEST_F(ZULStatsTest, StatisticsUploadReportsExperience)
{
    TKEZData stats(R"({"GameID":5,"Frags":[{"Player":"Zoë","Count":12}]})");
    std::vector<std::string> calls;
    TZULClientUserXPEvent onUserXP = [&](TZULJOVClient &sender, const std::shared_ptr<TZULGameDriver> &driver,
                                         int32_t level, int64_t xp, int64_t low, int64_t high, bool mp) {
        EXPECT_EQ(&sender, client.get());
        EXPECT_EQ(driver, nullptr);
        // fmt::sprintf knows the real type of its arguments, so %d prints the 64-bit 5000000000 in
        // full, which the C function does not promise.
        calls.push_back(fmt::sprintf("user %d %d %d %d %d", level, xp, low, high, int(mp)));
    };
    TZULClientUserGameXPEvent onGameXP = [&](TZULJOVClient &, const std::shared_ptr<TZULGameDriver> &, int32_t game,
                                             int32_t level, int64_t xp, bool mp) {
        calls.push_back(fmt::sprintf("game %d %d %d %d", game, level, xp, int(mp)));
    };

    ASSERT_TRUE(client->uploadGameStats(nullptr, stats, onUserXP, onGameXP));
    EXPECT_EQ(LastCall(), "POST /api/zul/user/uploadGameStats");
    EXPECT_EQ(svc.LastRequest().Body, stats.AsJSON());
    // The order matters: the user's experience is reported before the game's. The first entry
    // reads as level 4 with 5000000000 points between the bounds 4000000000 and 6000000000, and
    // the closing 1 is mp being true.
    EXPECT_EQ(calls, (std::vector<std::string>{"user 4 5000000000 4000000000 6000000000 1", "game 5 2 700 1"}));

    calls.clear();
    // Either handler may be empty. The first call reports to nobody, the second only to the game
    // handler, hence one entry from two uploads.
    ASSERT_TRUE(client->uploadGameStats(nullptr, stats, nullptr, nullptr));
    ASSERT_TRUE(client->uploadGameStats(nullptr, stats, nullptr, onGameXP));
    EXPECT_EQ(calls, (std::vector<std::string>{"game 5 2 700 1"}));

    calls.clear();
    svc.AnswerJSON("POST", "/api/zul/user/uploadGameStats", ZulFail(2050, "Game not running"));
    EXPECT_FALSE(client->uploadGameStats(nullptr, stats, onUserXP, onGameXP));
    EXPECT_TRUE(calls.empty());
}

TEST_F(ZULStatsTest, LeaderBoardKeepsTheLastGoodAnswer)
{
    ASSERT_TRUE(client->getLeaderBoard(5, 276));
    EXPECT_EQ(LastCall(), "POST /api/zul/leaderboard");
    EXPECT_EQ(svc.LastRequest().Body, R"({"GameID":5,"CountryID":276})");
    EXPECT_EQ(client->LeaderBoardResults().GetObjectValue("Leaders")->GetItem(0)->GetStringValue("Name"), "Kai");

    svc.AnswerJSON("POST", "/api/zul/leaderboard", ZulFail(500, "down"));
    EXPECT_FALSE(client->getLeaderBoard(5, 0));
    EXPECT_EQ(client->LeaderBoardResults().GetObjectValue("Leaders")->Count(), 1);
}

TEST_F(ZULStatsTest, ReportsNameTheClientVersion)
{
    ASSERT_TRUE(client->reportBug("Crash", "On launch", "Major", "Always", "1. Launch", true, "OS: Debian 12"));
    EXPECT_EQ(LastCall(), "POST /api/zul/report/bug");
    EXPECT_EQ(svc.LastRequest().Body,
              R"({"summary":"Crash","description":"On launch","severity":"major","reproducibility":"always",)"
              R"("steps_to_reproduce":"1. Launch","product_bit_level":"64-bit","version":"Client - 3.1.0",)"
              R"("sysinfo":"OS: Debian 12"})");
    // With the flag off, the system text is passed in but left out of the body, while the empty
    // description and steps keep their keys. The upper-case severity shows that the whole word is
    // lowered, not just its first letter.
    ASSERT_TRUE(client->reportBug("Crash", "", "MINOR", "Sometimes", "", false, "OS: Debian 12"));
    EXPECT_EQ(KeysOf(svc.LastRequest().Body),
              "summary,description,severity,reproducibility,steps_to_reproduce,product_bit_level,version");
    EXPECT_EQ(TKEZData(svc.LastRequest().Body).GetStringValue("severity"), "minor");

    ASSERT_TRUE(client->requestFeature("Dark theme", "Please"));
    EXPECT_EQ(LastCall(), "POST /api/zul/report/feature");
    EXPECT_EQ(svc.LastRequest().Body,
              R"({"summary":"Dark theme","description":"Please","product_bit_level":"64-bit","version":"Client - 3.1.0"})");

    svc.AnswerJSON("POST", "/api/zul/report/feature", ZulFail(429, "Too many reports"));
    EXPECT_FALSE(client->requestFeature("Again", ""));
    EXPECT_EQ(client->Status().description, "Too many reports");
}
