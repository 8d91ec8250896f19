// The API client's caches of the catalogue, the servers and the local files.
#include "tests/service/zuljovclient_fixture.h"

#include "platform/fileio.h"

#include <fstream>

using namespace zul;
using namespace zul::test;

namespace {

// Exercises how the client fills, merges and keeps its caches, from scripted HTTPS answers and
// from JSON files in a temporary program folder. A typical test sets an answer or writes a file,
// calls one client method, then checks the result, the cached objects and the recorded requests.
// The lists of games and servers come from the named file when it exists and from the service
// otherwise, so several tests delete the file to force a request. Steps within a test build on
// each other, because the cached objects and scripted answers carry over from one step to the
// next.
std::string ReadFile(const std::string &path)
{
    std::string text;
    ReadWholeFile(path, text);
    return text;
}

} // namespace

// The lists can be read before anything is loaded, and a lookup by an ID that is not cached gives
// null. The DOSBox options are different: their object is null until getDOSBoxSettings has been
// called.
TEST_F(ZULClientTest, EveryCacheExistsFromTheStart)
{
    EXPECT_EQ(client->Games().Count(), 0);
    EXPECT_EQ(client->GameRooms().Count(), 0);
    EXPECT_EQ(client->Servers().Count(), 0);
    EXPECT_EQ(client->AvailableServers().Count(), 0);
    EXPECT_EQ(client->AudioChatCodecs().Count(), 0);
    EXPECT_EQ(client->GameConfigTypes().Count(), 0);
    EXPECT_EQ(client->Countries().Count(), 0);
    EXPECT_EQ(client->Languages().Count(), 0);
    EXPECT_EQ(client->GameList().Count(), 0);
    EXPECT_EQ(client->DOSBoxSettingsOptions(), nullptr);
    EXPECT_EQ(client->getGameObject(5), nullptr);
    EXPECT_EQ(client->getServerObj("s1"), nullptr);
    EXPECT_EQ(client->getGameRoomObject("r1"), nullptr);
}

// No games.json exists yet, so getGames has to ask the service and then write the file itself.
TEST_F(ZULClientTest, GamesAreFetchedWithThePlatformMaskAndWritten)
{
    const std::string file = dir.File("games.json");
    // Dropping the document's opening brace lets the status object be put in front of its members,
    // giving one object that starts with status and goes on with RequestDateTime.
    svc.AnswerJSON("GET", "/api/zul/games", "{\"status\":{\"code\":0}," + kGamesDoc.substr(1));
    ASSERT_TRUE(client->getGames(file)) << client->Status().description;
    // The platform mask depends on the machine running the test, so the expected query is built
    // from the client's own function.
    EXPECT_EQ(LastCall(), "GET /api/zul/games?platforms=" + std::to_string(TZULJOVClient::GetClientPlatforms()));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_DOUBLE_EQ(client->GamesRequestDateTime(), 45000.5);

    ASSERT_EQ(client->GameConfigTypes().Count(), 3);
    auto doom = client->getGameObject(5);
    ASSERT_NE(doom, nullptr);
    EXPECT_EQ(doom->Name(), "Doom");
    // Type 1 with the game's own flag, then the listed ones.
    ASSERT_EQ(doom->ConfigTypeCount(), 2);
    // Doom lists only type 2, yet has two entries: type 1 is put in front and takes the game's
    // UseDGVoodoo2, false here, while type 2 carries its own true.
    EXPECT_EQ(doom->GetConfigType(0)->GameConfigType()->ID(), 1);
    EXPECT_FALSE(doom->GetConfigType(0)->UseDGVoodoo2());
    EXPECT_EQ(doom->GetConfigType(1)->GameConfigType()->ID(), 2);
    EXPECT_TRUE(doom->GetConfigType(1)->UseDGVoodoo2());
    auto duke = client->getGameObject(8);
    ASSERT_EQ(duke->ConfigTypeCount(), 1);
    // Duke lists no types, so the implied first one is all it has, with the flag of the game.
    EXPECT_TRUE(duke->GetConfigType(0)->UseDGVoodoo2());

    // A failed fetch changes nothing.
    std::filesystem::remove(file);
    // The file had to go first: had it still been there, getGames would have read it and succeeded
    // without seeing this failure.
    svc.AnswerJSON("GET", "/api/zul/games", ZulFail(503, "busy"));
    EXPECT_FALSE(client->getGames(file));
    EXPECT_EQ(client->Games().Count(), 2);
    EXPECT_EQ(client->getGameObject(5), doom);
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ZULClientTest, GamesAreUpdatedInPlace)
{
    LoadGames();
    // These pointers are taken before the second load, so comparing them afterwards shows whether
    // the cached objects were updated or replaced.
    auto doom = client->getGameObject(5);
    // Index 2 holds the type with ID 3, as the list keeps the order of the document.
    auto steam = client->GameConfigTypes()[2];
    svc.ClearRequests();

    LoadGames(R"({"ConfigTypes":[{"ID":3,"Name":"Steam store"},{"ID":4,"Name":"Epic"}],)"
              R"("Games":[{"ID":5,"Name":"Doom II","ConfigTypes":[{"ID":4},{"ID":9}]},{"ID":12,"Name":"Quake"}]})");
    EXPECT_EQ(svc.RequestCount(), 0u); // read from the file

    // Types: the cached one updated, the new one appended.
    ASSERT_EQ(client->GameConfigTypes().Count(), 4);
    // The count of four is the three earlier types plus type 4. Types 1 and 2 are missing from the
    // second document and still stay.
    EXPECT_EQ(client->GameConfigTypes()[2], steam);
    EXPECT_EQ(steam->Name(), "Steam store");
    EXPECT_EQ(client->getGameConfigTypeObject(4)->Name(), "Epic");

    // Games: the cached object kept and updated, its types rebuilt (an
    // unknown type is left out); a new game appended; an unlisted one kept.
    EXPECT_EQ(client->getGameObject(5), doom);
    EXPECT_EQ(doom->Name(), "Doom II");
    // Doom had types 1 and 2. The rebuild gives the implied type 1 and the listed type 4, and
    // drops 9, so the count is two again without type 2 surviving.
    ASSERT_EQ(doom->ConfigTypeCount(), 2);
    EXPECT_EQ(doom->GetConfigType(1)->GameConfigType()->ID(), 4);
    EXPECT_NE(client->getGameObject(12), nullptr);
    EXPECT_NE(client->getGameObject(8), nullptr);
    // Doom, Duke and Quake: merging adds and updates games but removes none.
    EXPECT_EQ(client->Games().Count(), 3);
}

// The server list differs from the catalogue in two ways: a server missing from a new list is
// dropped, and passwords stay in memory but are left out of the file.
TEST_F(ZULClientTest, ServersAreUpdatedInPlaceAndWrittenWithoutPasswords)
{
    const std::string file = dir.File("servers.json");
    svc.AnswerJSON("GET", "/api/zul/servers", "{\"status\":{\"code\":0}," + kServersDoc.substr(1));
    ASSERT_TRUE(client->getServers(file));
    EXPECT_EQ(LastCall(), "GET /api/zul/servers");
    EXPECT_DOUBLE_EQ(client->ServersRequestDateTime(), 45000.25);
    ASSERT_EQ(client->Servers().Count(), 3);
    auto s1 = client->getServerObj("s1");
    EXPECT_EQ(s1->Password(), "pw1"); // kept in memory
    EXPECT_EQ(s1->AdminPassword(), "apw1");

    const std::string text = ReadFile(file);
    // Searching for "pw1" also finds "apw1", so this one check covers both passwords of s1.
    EXPECT_EQ(text.find("pw1"), std::string::npos) << text;
    EXPECT_EQ(text.find("apw2"), std::string::npos) << text;
    // The key AdminPassword contains this word too, so neither kind of key may be in the file.
    EXPECT_EQ(text.find("Password"), std::string::npos) << text;
    // Shows that the list was really written, since the searches above would also pass on an empty
    // text.
    EXPECT_NE(text.find("\"Relay 1\""), std::string::npos);

    // A second list: a listed server keeps its record (and ping), a gone one
    // leaves the list, a new one is added; a holder of the gone one still
    // has a valid record.
    s1->SetPingTime(42);
    auto gone = client->getServerObj("s2");
    // This overwrites the same servers.json, so the client reads the new list from disk. It names
    // s1 and s3, which removes both s2 and mine.
    LoadServers(R"({"Servers":[{"ID":"s3","Name":"Relay 3"},{"ID":"s1","Name":"Relay One"}]})");
    ASSERT_EQ(client->Servers().Count(), 2);
    EXPECT_EQ(client->getServerObj("s1"), s1);
    EXPECT_EQ(s1->Name(), "Relay One");
    EXPECT_EQ(s1->PingTime(), 42);
    EXPECT_EQ(client->getServerObj("s2"), nullptr);
    EXPECT_EQ(gone->Name(), "Relay 2");

    // A failed fetch changes nothing.
    std::filesystem::remove(file);
    // LoadServers had left a readable file at this path, so it is removed to make the next call
    // reach the service.
    svc.AnswerJSON("GET", "/api/zul/servers", ZulFail(500, "down"));
    EXPECT_FALSE(client->getServers(file));
    EXPECT_EQ(client->Servers().Count(), 2);
}

// The servers file holds no passwords. Reading it again keeps the ones the
// service sent; after a restart an own server read from it has its record
// fetched, as its administration needs its password.
TEST_F(ZULClientTest, ServerPasswordsOutliveTheFileWithoutThem)
{
    LoginAndGetUser();
    const std::string file = dir.File("servers.json");
    svc.AnswerJSON("GET", "/api/zul/servers", "{\"status\":{\"code\":0}," + kServersDoc.substr(1));
    ASSERT_TRUE(client->getServers(file));
    auto s1 = client->getServerObj("s1"), mine = client->getServerObj("mine");

    svc.ClearRequests();
    // The file now exists and has no passwords. Its records are merged into the cached ones, and a
    // missing password must not blank the one in memory.
    ASSERT_TRUE(client->getServers(file));
    EXPECT_EQ(svc.RequestCount(), 0u);
    EXPECT_EQ(client->getServerObj("s1"), s1);
    EXPECT_EQ(s1->Password(), "pw1");
    EXPECT_EQ(s1->AdminPassword(), "apw1");
    EXPECT_EQ(mine->AdminPassword(), "apw2");

    // A new run.
    client = std::make_unique<TProbeZULClient>(svc.BaseURL(), "3.1.0", kTestAppKey, kTestPrivateKey);
    // The new client starts with empty caches but uses the same folder, so the servers file is all
    // it has from the earlier run.
    client->SetProgramDir(dir.Path());
    LoginAndGetUser();
    // This answer has to be ready before getServers, which asks for the own server's record while
    // it loads the file.
    svc.AnswerJSON("GET", "/api/zul/server", ZulOk(R"("ID":"mine","Name":"Own","MyServer":true,"AdminPassword":"apw2")"));
    // Clears the login's requests, so the count below covers getServers alone.
    svc.ClearRequests();
    ASSERT_TRUE(client->getServers(file));
    EXPECT_EQ(LastCall(), "GET /api/zul/server?id=mine");
    // Of the three servers in the file only mine is marked MyServer, so one request is made and
    // none for s1 or s2.
    EXPECT_EQ(svc.RequestCount(), 1u);
    ASSERT_EQ(client->Servers().Count(), 3);
    EXPECT_EQ(client->getServerObj("mine")->AdminPassword(), "apw2");
    EXPECT_EQ(client->getUserServerObj("mine"), client->getServerObj("mine"));
    // Neither the file nor this client's memory has a password for s1, and its record is not
    // fetched, so it stays empty.
    EXPECT_EQ(client->getServerObj("s1")->Password(), "");
}

// Saved pings are matched to servers by ID and set on records that are already cached, so the
// server list has to be loaded first.
TEST_F(ZULClientTest, SavedPingsApplyToCachedServers)
{
    LoadServers();
    EXPECT_FALSE(client->getServerPings(dir.File("none.json")));
    ASSERT_TRUE(client->getServerPings(
        WriteProgramFile("pings.json", R"({"Servers":[{"ID":"s1","Ping":35},{"ID":"zz","Ping":1},{"ID":"s2","Ping":9999}]})")));
    EXPECT_EQ(client->getServerObj("s1")->PingTime(), 35);
    EXPECT_EQ(client->getServerObj("s2")->PingTime(), 9999);
    // A server that the pings file does not name keeps -1, the value it has before a ping is set.
    EXPECT_EQ(client->getServerObj("mine")->PingTime(), -1);
    EXPECT_EQ(client->getServerObj("zz"), nullptr); // not added
}

// Each row gives the endpoint, the members of the answer, which method to call and its result. The
// last row succeeds without the NewServers key, which counts as false.
TEST_F(ZULClientTest, NewerDataOnlyWhenTheServiceSaysSo)
{
    struct {
        const char *path, *answer;
        bool games, expected;
    } cases[] = {
        {"/api/zul/games/newGames", R"("NewGames":true)", true, true},
        {"/api/zul/games/newGames", R"("NewGames":false)", true, false},
        {"/api/zul/servers/newServers", R"("NewServers":true)", false, true},
        {"/api/zul/servers/newServers", "", false, false},
    };
    for (const auto &c : cases) {
        svc.AnswerJSON("POST", c.path, ZulOk(c.answer));
        EXPECT_EQ(c.games ? client->newGames(45001.5) : client->newServers(45001.5), c.expected) << c.path << c.answer;
        // The whole body is compared, so the time must be sent as a plain number under this one
        // key.
        EXPECT_EQ(svc.LastRequest().Body, R"({"RequestDateTime":45001.5})");
    }
    // A failed request also gives false, so a caller cannot tell it from "nothing new" by the
    // result alone.
    svc.AnswerJSON("POST", "/api/zul/games/newGames", ZulFail(2000, "x") );
    EXPECT_FALSE(client->newGames(1));
}

TEST_F(ZULClientTest, VoiceCodecsFromTheLocalFile)
{
    const std::string file = WriteProgramFile(
        "conf/audiochatcodecs.json",
        R"({"AudioChatCodecs":[{"ID":1,"Name":"Speex","Qualities":[{"ID":10},{"ID":11}]},{"ID":2,"Name":"Opus"}]})");
    ASSERT_TRUE(client->getAudioChatCodecs(file));
    ASSERT_EQ(client->AudioChatCodecs().Count(), 2);
    EXPECT_EQ(client->AudioChatCodecs()[0]->Qualities().Count(), 2);
    EXPECT_EQ(client->AudioChatCodecs()[0]->Qualities()[1]->ID(), 11);
    // A codec without a Qualities key still has a list, which is empty.
    EXPECT_EQ(client->AudioChatCodecs()[1]->Qualities().Count(), 0);

    EXPECT_FALSE(client->getAudioChatCodecs(dir.File("missing.json")));
    // Unlike games and servers, a failed read here empties the list that was loaded before.
    EXPECT_EQ(client->AudioChatCodecs().Count(), 0);
}

TEST_F(ZULClientTest, DOSBoxOptionsFile)
{
    // Asked while the options object is still null, the lookup gives an empty name.
    EXPECT_EQ(client->getDOSBoxSettingName(DOSBOX_OPTION_VideoHardware, "svga_s3"), "");
    EXPECT_FALSE(client->getDOSBoxSettings(dir.File("missing.json")));
    // The failed read still creates the object, so callers have to look at Loaded and not just at
    // the pointer.
    ASSERT_NE(client->DOSBoxSettingsOptions(), nullptr);
    EXPECT_FALSE(client->DOSBoxSettingsOptions()->Loaded());
}

// A game's OptionsFilename is turned into conf/games/<name>.options.json under the program folder.
TEST_F(ZULClientTest, GameOptionFiles)
{
    LoadGames(R"({"Games":[{"ID":5,"OptionsFilename":"doom"},{"ID":6,"OptionsFilename":"../../escape"},)"
              R"({"ID":7,"OptionsFilename":"broken"},{"ID":8,"OptionsFilename":"none"}]})");
    WriteProgramFile("conf/games/doom.options.json", R"([{"ID":1,"Name":"skill"},{"ID":2,"Name":"map"}])");
    // From conf/games the name "../../escape" leads to exactly this file. As it exists, the false
    // result for game 6 comes from the refusal and not from a missing file.
    WriteProgramFile("escape.options.json", R"([{"ID":1}])");
    // Written directly because WriteProgramFile passes its text through TKEZData, and the damaged
    // text must reach the disk as it is. The folder exists since the doom file was written first.
    std::ofstream(dir.File("conf/games/broken.options.json")) << "[{";

    struct {
        int id;
        bool result;
        int count;
    } cases[] = {
        {5, true, 2},  // loaded
        {6, false, 0}, // a name that leaves the folder is refused
        {7, false, 0}, // damaged file
        {8, true, 0},  // no file: nothing to load
        {99, false, -1}, // not in the catalogue
    };
    for (const auto &c : cases) {
        EXPECT_EQ(client->getGameOptions(c.id), c.result) << c.id;
        // Game 99 has no object, so its -1 is not compared with anything.
        if (auto game = client->getGameObject(c.id)) {
            EXPECT_EQ(game->NeedData().GetObjectValue("GameOptions")->Count(), c.count) << c.id;
        }
    }

    // Options already there are kept.
    WriteProgramFile("conf/games/doom.options.json", R"([{"ID":3}])");
    // The file now holds one option, so a count of two shows that it was not loaded over the
    // earlier list.
    EXPECT_TRUE(client->getGameOptions(5));
    EXPECT_EQ(client->getGameObject(5)->Data()->GetObjectValue("GameOptions")->Count(), 2);
}

// The last argument of getGameCustomObjects forces a request. Without it, an existing cache file
// is enough.
TEST_F(ZULClientTest, AddOnListCache)
{
    LoadGames();
    const std::string cache = dir.File("5.custom.json");
    svc.AnswerJSON("GET", "/api/zul/gamecustomobjects", ZulOk(R"("Custom":[{"id":"m1","filename":"m1.zip"}])"));
    svc.ClearRequests();

    // Unknown game: nothing to do.
    EXPECT_TRUE(client->getGameCustomObjects(99, cache, true));
    // The answer is true even when forced, and the service is not contacted.
    EXPECT_EQ(svc.RequestCount(), 0u);

    // No cache file: fetched and written.
    ASSERT_TRUE(client->getGameCustomObjects(5, cache, false));
    EXPECT_EQ(LastCall(), "GET /api/zul/gamecustomobjects?gameid=5");
    auto doom = client->getGameObject(5);
    EXPECT_EQ(doom->Data()->GetObjectValue("Custom")->Count(), 1);
    // The file holds the bare array, without the status or the Custom key around it.
    EXPECT_EQ(ReadFile(cache), R"([{"id":"m1","filename":"m1.zip"}])");

    // With the file: no request; loaded only into an empty list.
    svc.ClearRequests();
    // The file has two entries and memory one, so the count tells which of them the client used.
    std::ofstream(cache) << R"([{"id":"a"},{"id":"b"}])";
    EXPECT_TRUE(client->getGameCustomObjects(5, cache, false));
    EXPECT_EQ(doom->Data()->GetObjectValue("Custom")->Count(), 1);
    doom->Data()->GetObjectValue("Custom")->Clear();
    EXPECT_TRUE(client->getGameCustomObjects(5, cache, false));
    EXPECT_EQ(doom->Data()->GetObjectValue("Custom")->Count(), 2);
    EXPECT_EQ(svc.RequestCount(), 0u);

    // Forced and failing: false, list and file unchanged.
    svc.AnswerJSON("GET", "/api/zul/gamecustomobjects", ZulFail(500, "down"));
    // Forcing skips the cache file, and the failure is reported although that file could have been
    // read.
    EXPECT_FALSE(client->getGameCustomObjects(5, cache, true));
    EXPECT_EQ(doom->Data()->GetObjectValue("Custom")->Count(), 2);
    EXPECT_EQ(ReadFile(cache), R"([{"id":"a"},{"id":"b"}])");

    // Saving writes the list as it is now; a game not in the catalogue is fine.
    doom->Data()->GetObjectValue("Custom")->Delete(0);
    ASSERT_TRUE(client->saveGameCustomObjects(5, cache));
    EXPECT_EQ(ReadFile(cache), R"([{"id":"b"}])");
    // Folder x does not exist and saving does not create folders, as the next check shows, so
    // success here means that nothing was written.
    EXPECT_TRUE(client->saveGameCustomObjects(99, dir.File("x/99.custom.json")));
    EXPECT_FALSE(client->saveGameCustomObjects(5, dir.File("no-such-folder/5.custom.json")));
}

TEST_F(ZULClientTest, GameListAndItsPlayers)
{
    LoadGames();
    svc.AnswerJSON("GET", "/api/zul/games/list",
                   ZulOk(R"("GameList":[{"ID":5,"UserCount":3},{"ID":77,"UserCount":1}])"));
    ASSERT_TRUE(client->getGameList());
    EXPECT_EQ(LastCall(), "GET /api/zul/games/list?platforms=" + std::to_string(TZULJOVClient::GetClientPlatforms()));
    // Game 77 is not in the catalogue but still gets a row.
    ASSERT_EQ(client->GameList().Count(), 2);
    // The reference points into the list, so it is used only before the next getGameList call.
    TZULGameListing &doom = *client->GameList()[0];
    EXPECT_EQ(doom.Game(), client->getGameObject(5));

    svc.AnswerJSON("GET", "/api/zul/game", ZulOk(R"("Users":[{"Name":"Kai"},{"Name":"Mia"}])"));
    ASSERT_TRUE(client->getGameListingUsers(doom));
    EXPECT_EQ(LastCall(), "GET /api/zul/game?id=5");
    ASSERT_NE(doom.Users(), nullptr);
    EXPECT_EQ(doom.Users()->Count(), 2);

    // A listing without a catalogue game asks nothing.
    svc.ClearRequests();
    // Row 1 is game 77, which has no catalogue object to ask about.
    EXPECT_FALSE(client->getGameListingUsers(*client->GameList()[1]));
    EXPECT_EQ(svc.RequestCount(), 0u);

    // A failed list keeps the rows.
    svc.AnswerJSON("GET", "/api/zul/games/list", ZulFail(500, "down"));
    EXPECT_FALSE(client->getGameList());
    EXPECT_EQ(client->GameList().Count(), 2);
}
