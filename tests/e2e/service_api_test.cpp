// The local service's web API where no program road reaches yet: what a
// player's game uploads is added to that player's totals, and the game's
// leader board answers with them, in multiplayer (a room's launch) and in
// single play (a user game); the add-ons are real zip archives of the
// world's files.
#include "tests/e2e/e2e_world.h"

#include "foundation/KEZData.h"
#include "foundation/KEZHTTPCli.h"
#include "foundation/KEZZipFile.h"
#include "foundation/rsamd5.h"
#include "foundation/base64.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using namespace zul;
using namespace zul::e2e;

namespace {

// Drives the local service's web API directly, without a client program: SetUp starts a service
// for each test, LogIn turns an account name into a session token, and the tests hand that token
// to Call, Upload and Board. A call gives back the answer's document and, apart from it, the
// status code inside that document, where 0 means done and anything else refused. What a call
// changes stays in the running service, so the steps within a test build on each other and their
// order matters.
class LocalServiceAPI : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service starts its chat server with it.
        if (!std::filesystem::exists("/usr/sbin/ngircd")) {
            // FAIL and GTEST_SKIP both return from SetUp, and gtest then leaves out the test's
            // body, so no test runs without a service.
            if (const char *ci = std::getenv("CI"); ci && std::string(ci) == "true")
                FAIL() << "ngircd is not installed (scripts/setup installs it)";
            GTEST_SKIP() << "ngircd is not installed";
        }
        std::string error;
        ASSERT_TRUE(Svc.Start(error)) << error;
    }

    // The answer's document; its status code in code.
    std::unique_ptr<TKEZData> Call(const std::string &method, const std::string &path, const std::string &body,
                                   const std::string &token, int &code)
    {
        // A new client for each call, so no token or body is carried over from a call made for
        // another user.
        TKEZHTTPCli http;
        http.SetCAFile(Svc.Settings().at("ZUL_CA_FILE"));
        http.SetURL(Svc.Settings().at("ZUL_SITE") + path);
        http.SetContentType("application/json");
        http.SetContent(body);
        // With an empty token no Authorization header is sent at all; that is how the tests log in
        // and how they try a call without a session.
        if (!token.empty())
            http.SetHeader("Authorization", "Bearer " + Base64EncodeNoLineBreaks(token));
        // Whatever is neither PUT nor GET goes out as POST, "DELETE" too; a test that deletes
        // needs a client of its own.
        const int status = method == "PUT" ? http.Put() : method == "GET" ? http.Get() : http.Post();
        // A refusal also arrives with HTTP status 200, so this checks only the transport; callers
        // look at code. It is an EXPECT because ASSERT needs a function that returns void.
        EXPECT_EQ(status, 200) << method << " " << path << ": " << http.LastError();
        auto answer = std::make_unique<TKEZData>(http.Response());
        code = answer->GetObjectValue("status")->GetIntValue("code");
        return answer;
    }

    std::string LogIn(const std::string &user)
    {
        int code = -1;
        // The name goes into the JSON text as it is, so it must not hold quotes or backslashes.
        auto answer = Call("PUT", "/api/session", R"({"username":")" + user + R"(","password":"pw"})", "", code);
        EXPECT_EQ(code, 0);
        return answer->GetStringValue("token");
    }

    int Upload(const std::string &token, const std::string &document)
    {
        int code = -1;
        Call("POST", "/api/zul/user/uploadGameStats", document, token, code);
        return code;
    }

    // Name -> the board's row for that player: statistic -> "MP/SP".
    std::map<std::string, std::map<std::string, std::string>> Board(const std::string &token, int gameId,
                                                                    std::map<std::string, bool> *mpOnly = nullptr)
    {
        int code = -1;
        auto answer = Call("POST", "/api/zul/leaderboard", R"({"GameID":)" + std::to_string(gameId) + R"(,"CountryID":0})",
                           token, code);
        EXPECT_EQ(code, 0);
        TKEZData *stats = answer->GetObjectValue("Stats");
        std::map<std::string, std::map<std::string, std::string>> rows;
        TKEZData *users = answer->GetObjectValue("Users");
        for (int u = 0; u < users->Count(); ++u) {
            // A player's values carry no names: value i belongs to statistic i of the board's own
            // list. If that list is Kills, Secrets and a player's totals are 0 and 7, then 0 and
            // 1, the row becomes Kills "0/7", Secrets "0/1". The loop below stops at the shorter
            // list.
            TKEZData *own = users->GetItem(u)->GetObjectValue("Stats");
            auto &row = rows[users->GetItem(u)->GetStringValue("Name")];
            for (int i = 0; i < stats->Count() && i < own->Count(); ++i)
                row[stats->GetItem(i)->GetStringValue("Name")] = own->GetItem(i)->GetStringValue("TotalMP") + "/" +
                                                                 own->GetItem(i)->GetStringValue("TotalSP");
        }
        // MPOnly belongs to the statistic and not to a player, so it is read from the board's
        // list, even when no player has a row.
        if (mpOnly)
            for (int i = 0; i < stats->Count(); ++i)
                (*mpOnly)[stats->GetItem(i)->GetStringValue("Name")] = stats->GetItem(i)->GetBoolValue("MPOnly");
        return rows;
    }

    // The tests of this fixture don't stop the service themselves; its child process is ended when
    // the fixture is destroyed.
    TLocalService Svc;
};

TEST_F(LocalServiceAPI, UploadsAddUpOnTheGamesLeaderBoard)
{
    const std::string zoe = LogIn("zoe"), kai = LogIn("kai");
    // Nothing played yet: an empty board.
    EXPECT_TRUE(Board(zoe, 5).empty());

    // Zoë's user game 705 is her IPX Ping; the world's room plays Hello DOS.
    EXPECT_EQ(Upload(zoe, R"({"ID":"705","IsMultiplayer":false,"Kills":5,"Secrets":1})"), 0);
    EXPECT_EQ(Upload(zoe, R"({"ID":"705","IsMultiplayer":false,"Kills":2,"MapName":"E1M1"})"), 0);
    EXPECT_EQ(Upload(kai, R"({"ID":"805","IsMultiplayer":false,"Kills":1})"), 0);
    // A multiplayer upload names the room instead of a user game; it counts for the game the room
    // plays, whose board is read as game 8 below.
    EXPECT_EQ(Upload(kai, R"({"ID":"room-welcome","IsMultiplayer":true,"Frags":4})"), 0);

    auto board = Board(kai, 5);
    // Both uploads were single play, so 5 + 2 = 7 stands on the right of the slash. The second one
    // had no Secrets, which leaves that total at 1.
    EXPECT_EQ(board["Zo\u00eb"]["Kills"], "0/7");
    EXPECT_EQ(board["Zo\u00eb"]["Secrets"], "0/1");
    EXPECT_EQ(board["Kai"]["Kills"], "0/1");
    // Kai never uploaded Secrets; the board still lists it for him, with zeros, because another
    // player of the game has it.
    EXPECT_EQ(board["Kai"]["Secrets"], "0/0");
    EXPECT_EQ(board.size(), 2u);
    // count() only looks, where [] would add the missing entry and hide the difference.
    EXPECT_EQ(board["Zo\u00eb"].count("MapName"), 0u); // text is not counted

    std::map<std::string, bool> mpOnly;
    auto roomBoard = Board(zoe, 8, &mpOnly);
    EXPECT_EQ(roomBoard["Kai"]["Frags"], "4/0");
    EXPECT_TRUE(mpOnly["Frags"]);
    EXPECT_EQ(roomBoard.count("Zo\u00eb"), 0u);

    // Another player's user game, an unknown ID, and no session are refused
    // and change nothing.
    EXPECT_NE(Upload(zoe, R"({"ID":"805","IsMultiplayer":false,"Kills":50})"), 0);
    EXPECT_NE(Upload(zoe, R"({"ID":"nothing","IsMultiplayer":false,"Kills":50})"), 0);
    EXPECT_NE(Upload("", R"({"ID":"705","IsMultiplayer":false,"Kills":50})"), 0);
    // Each refused upload carried 50 kills, so one that was counted after all would show here as
    // 57, or as 51 in Kai's row.
    EXPECT_EQ(Board(zoe, 5)["Zo\u00eb"]["Kills"], "0/7");
    EXPECT_EQ(Board(zoe, 5)["Kai"]["Kills"], "0/1");
}

TEST_F(LocalServiceAPI, AnAddOnIsListedForItsGameAndDownloadsAsTheZipOfItsFiles)
{
    const std::string zoe = LogIn("zoe");
    int code = -1;
    auto list = Call("GET", "/api/zul/gamecustomobjects?gameid=5", "", zoe, code);
    ASSERT_EQ(code, 0);
    TKEZData &custom = *list->GetObjectValue("Custom");
    ASSERT_EQ(custom.Count(), 1);
    TKEZData &addOn = *custom.GetItem(0);
    EXPECT_EQ(addOn.GetStringValue("Filename"), "PINGNOTE.ZIP");
    // The temporary answer lives until the end of this statement, long enough for Count().
    EXPECT_EQ(Call("GET", "/api/zul/gamecustomobjects?gameid=8", "", zoe, code)->GetObjectValue("Custom")->Count(), 0);

    // Downloaded as the program does, into a file.
    zul::test::TTempDir dir{"zul-e2e-addon"};
    // Call reads every answer as a JSON document, so the zip is fetched with a client of its own
    // that writes to a file.
    TKEZHTTPCli http;
    http.SetCAFile(Svc.Settings().at("ZUL_CA_FILE"));
    http.SetURL(Svc.Settings().at("ZUL_SITE") + "/api/zul/gamecustomobject/download?id=" + addOn.GetStringValue("ID"));
    http.SetHeader("Authorization", "Bearer " + Base64EncodeNoLineBreaks(zoe));
    ASSERT_EQ(http.GetFile((dir.Path / "a.zip").string()), 200) << http.LastError();
    // The listed hash is that of the zip as downloaded, not of the files in it.
    EXPECT_EQ(MD5FileHex((dir.Path / "a.zip").string()), addOn.GetStringValue("Hash"));
    TKEZZipFile archive;
    archive.Open((dir.Path / "a.zip").string());
    archive.ExtractAll((dir.Path / "out").string(), true);
    std::ifstream in(dir.Path / "out" / "PINGNOTE.TXT", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::ifstream original(std::string(ZUL_SOURCE_DIR) + "/localservice/addons/PINGNOTE/PINGNOTE.TXT", std::ios::binary);
    std::stringstream expected;
    expected << original.rdbuf();
    // A file that can't be opened reads as empty text, so without this check two missing files
    // would compare as equal.
    EXPECT_FALSE(expected.str().empty());
    EXPECT_EQ(text.str(), expected.str());
}

TEST_F(LocalServiceAPI, AFriendsOnlyChatRoomLetsInItsOwnersFriendsAndOnlyTheOwnerDeletesIt)
{
    const std::string zoe = LogIn("zoe"), kai = LogIn("kai");
    int code = -1;
    auto made = Call("POST", "/api/zul/user/chatroom", R"({"Name":"Zoës Ecke","Topic":"Tee","FriendsOnly":true})", zoe, code);
    ASSERT_EQ(code, 0);
    const std::string id = made->GetStringValue("ID");
    // A room without a name is refused; had it been made, listed would return "2" below instead of
    // the one room's row.
    Call("POST", "/api/zul/user/chatroom", R"({"Name":"","Topic":"","FriendsOnly":false})", zoe, code);
    EXPECT_NE(code, 0);

    // Gives "owner|name|may enter" when there is exactly one room, otherwise the number of rooms
    // as text, so one comparison checks both the count and the content.
    auto listed = [&](const std::string &token) {
        int c = -1;
        auto answer = Call("GET", "/api/zul/userchatrooms", "", token, c);
        TKEZData *rooms = answer->GetObjectValue("UserChatRooms");
        return rooms->Count() == 1 ? rooms->GetItem(0)->GetStringValue("Owner") + "|" +
                                         rooms->GetItem(0)->GetStringValue("Name") + "|" +
                                         rooms->GetItem(0)->GetStringValue("CanEnter")
                                   : std::to_string(rooms->Count());
    };
    EXPECT_EQ(listed(kai), "Zo\u00eb|Zo\u00ebs Ecke|false");
    EXPECT_EQ(listed(zoe), "Zo\u00eb|Zo\u00ebs Ecke|true");
    Call("GET", "/api/zul/user/chatroom/enter?id=" + id, "", kai, code);
    EXPECT_NE(code, 0);

    // This one call in Kai's session is enough: his entry turns from false to true without any
    // call by Zoë.
    Call("POST", "/api/zul/user/friend", R"({"ID":7})", kai, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(listed(kai), "Zo\u00eb|Zo\u00ebs Ecke|true");
    auto entered = Call("GET", "/api/zul/user/chatroom/enter?id=" + id, "", kai, code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(entered->GetStringValue("Topic"), "Tee");

    TKEZHTTPCli del;
    del.SetCAFile(Svc.Settings().at("ZUL_CA_FILE"));
    auto remove = [&](const std::string &token) {
        del.SetURL(Svc.Settings().at("ZUL_SITE") + "/api/zul/user/chatroom?id=" + id);
        del.SetHeader("Authorization", "Bearer " + Base64EncodeNoLineBreaks(token));
        EXPECT_EQ(del.Delete(), 200);
        return TKEZData(del.Response()).GetObjectValue("status")->GetIntValue("code");
    };
    EXPECT_NE(remove(kai), 0);
    EXPECT_EQ(listed(zoe), "Zo\u00eb|Zo\u00ebs Ecke|true");
    // The client is shared by both calls, so Kai's Authorization header is dropped before Zoë's is
    // set.
    del.ClearHeaders();
    EXPECT_EQ(remove(zoe), 0);
    EXPECT_EQ(listed(kai), "0");
}

} // namespace

TEST_F(LocalServiceAPI, AGamesPlayersAreEveryAccountWithWhoIsOnline)
{
    const std::string zoe = LogIn("zoe");
    int code = -1;
    auto answer = Call("GET", "/api/zul/game?id=5", "", zoe, code);
    ASSERT_EQ(code, 0);
    std::map<std::string, bool> online;
    TKEZData *users = answer->GetObjectValue("Users");
    for (int i = 0; i < users->Count(); ++i)
        online[users->GetItem(i)->GetStringValue("Name")] = users->GetItem(i)->GetBoolValue("IsOnline");
    // Comparing the whole map also catches a missing or an extra player. Kai and Mia are listed
    // without having logged in, and Zoë counts as online through her API session alone.
    EXPECT_EQ(online, (std::map<std::string, bool>{{"Kai", false}, {"Mia", false}, {"Zo\u00eb", true}}));

    Call("GET", "/api/zul/game?id=999", "", zoe, code);
    EXPECT_NE(code, 0);
}

TEST_F(LocalServiceAPI, ADisplayNameChangeIsKeptForTheNextLoginAndATakenNameIsRefused)
{
    const std::string zoe = LogIn("zoe");
    int code = -1;
    auto answer = Call("PUT", "/api/zul/user/changeGlobalHandle", R"({"OldHandle":"Zo\u00eb","NewHandle":" Zoey "})",
                       zoe, code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(answer->GetStringValue("GlobalHandle"), "Zoey");
    EXPECT_EQ(Call("GET", "/api/account", "", zoe, code)->GetStringValue("DisplayName"), "Zoey");
    // A second login with the unchanged user name shows that the new name is kept with the account
    // and not just in the first session.
    auto again = Call("PUT", "/api/session", R"({"username":"zoe","password":"pw"})", "", code);
    EXPECT_EQ(again->GetObjectValue("account")->GetStringValue("displayName"), "Zoey");

    const std::string kai = LogIn("kai");
    // "zoey" is taken since Zoë's change above, although she wrote it "Zoey": case makes no
    // difference. "Mia" belongs to another account, and an empty name is refused as well. Kai's
    // name is read after each try, so a refusal that still changed it would show.
    for (const char *name : {"zoey", "Mia", ""}) {
        SCOPED_TRACE(name);
        Call("PUT", "/api/zul/user/changeGlobalHandle", std::string(R"({"NewHandle":")") + name + "\"}", kai, code);
        EXPECT_NE(code, 0);
        EXPECT_EQ(Call("GET", "/api/account", "", kai, code)->GetStringValue("DisplayName"), "Kai");
    }
}
