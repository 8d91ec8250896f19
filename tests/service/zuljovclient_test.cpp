// The API client's conventions: request building, the managed data files,
// game options in requests and the platform mask.
#include "tests/service/zuljovclient_fixture.h"

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace zul;
using namespace zul::test;

TEST_F(ZULClientTest, IdentifiesAsTheClientWithItsVersion)
{
    ASSERT_TRUE(client->updateIdleStatus(true));
    EXPECT_EQ(svc.LastRequest().Header("User-Agent"), "Mozilla/5.0 (compatible;) ZULClient/3.1.0");
    EXPECT_EQ(client->ClientVersion(), "3.1.0");
}

// Reserved characters are escaped so that a value cannot break out of its parameter: "1&id=2"
// would otherwise add a second id. Other text is escaped byte by byte in UTF-8, so ë becomes
// %C3%AB, and a plus sign becomes %2B because a bare one is often read as a space.
TEST_F(ZULClientTest, QueryValuesArePercentEncoded)
{
    struct {
        std::string value, encoded;
    } cases[] = {
        {"abc", "abc"},
        {"a b", "a%20b"},
        {"1&id=2", "1%26id%3D2"},
        {"x/../y?z#f", "x%2F..%2Fy%3Fz%23f"},
        {"Zoë", "Zo%C3%AB"},
        {"+%", "%2B%25"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TProbeZULClient::QueryPath("/p", {{"id", c.value}}), "/p?id=" + c.encoded) << c.value;
    }
    // An empty value keeps its key and equals sign, so b is still sent.
    EXPECT_EQ(TProbeZULClient::QueryPath("/p", {{"a", "1"}, {"b", ""}}), "/p?a=1&b=");
}

// Countries and languages go through the managed data file rule.
TEST_F(ZULClientTest, DataFileIsReadWhenPresentElseFetchedAndWritten)
{
    // This one path goes through four states in turn: missing, present, missing with a failing
    // service, and damaged. The later checks count on the cache that the step before left, so the
    // steps cannot be reordered.
    const std::string file = dir.File("countries.json");

    // Missing: fetched and written (compact, escaped, without a token).
    svc.AnswerJSON("GET", "/api/zul/countries",
                   ZulOk(R"("token":"t1","Countries":[{"ID":1,"Name":"Österreich","Code":"AT"}])"));
    ASSERT_TRUE(client->getCountries(file));
    EXPECT_EQ(LastCall(), "GET /api/zul/countries");
    ASSERT_EQ(client->Countries().Count(), 1);
    EXPECT_EQ(client->Countries()[0]->Name(), "Österreich");
    std::ifstream in(file);
    std::string text((std::istreambuf_iterator<char>(in)), {});
    // The token of the answer is dropped before writing, whereas the status object is kept. Ö is
    // stored as an escape, which leaves the file in plain ASCII.
    EXPECT_EQ(text, R"({"status":{"code":0,"description":""},"Countries":[{"ID":1,"Name":"\u00d6sterreich","Code":"AT"}]})");

    // Present: read, no request.
    svc.ClearRequests();
    // The contents differ from what was fetched before, so two countries in the cache can only
    // have come from the file.
    WriteProgramFile("countries.json", R"({"Countries":[{"ID":2,"Name":"A"},{"ID":3,"Name":"B"}]})");
    ASSERT_TRUE(client->getCountries(file));
    EXPECT_EQ(svc.RequestCount(), 0u);
    ASSERT_EQ(client->Countries().Count(), 2);
    EXPECT_EQ(client->Countries()[1]->ID(), 3);

    // Missing again and the fetch fails: false, the cache and the disk unchanged.
    std::filesystem::remove(file);
    svc.AnswerJSON("GET", "/api/zul/countries", ZulFail(500, "down"));
    EXPECT_FALSE(client->getCountries(file));
    EXPECT_EQ(client->Status().code, 500);
    // Still the two countries read from the file: a failed fetch does not touch the cache.
    EXPECT_EQ(client->Countries().Count(), 2);
    EXPECT_FALSE(std::filesystem::exists(file));

    // A damaged file: false, and the cache holds what could be read (nothing).
    std::ofstream(file) << "{\"Countries\":[{";
    // The temporary stream above is closed at the end of its statement, so the broken text is on
    // disk by now. Unlike a failed fetch, a damaged file does empty the cache, from 2 countries to
    // 0.
    EXPECT_FALSE(client->getCountries(file));
    EXPECT_EQ(client->Countries().Count(), 0);
}

TEST_F(ZULClientTest, LanguagesFromTheService)
{
    const std::string file = dir.File("languages.json");
    ASSERT_TRUE(client->getLanguages(file));
    EXPECT_EQ(LastCall(), "GET /api/zul/languages");
    ASSERT_EQ(client->Languages().Count(), 1);
    EXPECT_EQ(client->Languages()[0]->Code(), "de");
    EXPECT_TRUE(std::filesystem::exists(file));
}

// ---------------------------------------------------------------------------
// Game options in requests
// ---------------------------------------------------------------------------

namespace {

// Runs AddGameOptionsToData on freshly parsed data and returns the request, which is changed in
// place, as text. Comparing text also pins the order of the keys.
std::string WithOptions(const std::string &requestJSON, const std::string &optionsJSON)
{
    TKEZData request(requestJSON), options(optionsJSON);
    TZULJOVClient::AddGameOptionsToData(request, options);
    return request.AsJSON();
}

} // namespace

TEST(AddGameOptionsToData, EachKindOfOption)
{
    const std::string values = R"("Values":[{"ID":1,"Name":"Low","Params":" -l "},{"ID":2,"Name":"High","Params":"-h"},)"
                               R"({"ID":3,"Name":"Max","Params":"-m"}])";
    // Name in the output is taken from LabelText, and missing flags are written as false. Numbers
    // may arrive as text: SelectedValue "2" finds value 2 and yields High with -h, while 7 finds
    // nothing and goes out as a bare ValueID. In a pair, 3 and "1" become the quoted -m and -l,
    // the latter trimmed.
    struct {
        const char *what;
        // DefaultValue is sent in just one case, the type 3 conf parameter, where the text "10"
        // becomes a number. The type 2 switch leaves it out although it is a conf parameter, and
        // the type 4 option because it is not one. An option sent as a parameter uses Name as its
        // key, not LabelText. With nothing to add, no GameOptions array is created.
        std::string options, expected;
    } cases[] = {
        {"choice with a matching value",
         R"([{"ID":9,"Name":"skill","LabelText":"Skill","Type":1,"IsConfParam":true,"Selected":true,"SelectedValue":"2","IsCoOpFlag":true,)" + values + "}]",
         R"({"GameOptions":[{"ID":9,"Name":"Skill","Type":1,"IsConfParam":true,"IsGameExeOption":false,"Selected":true,)"
         R"("ValueID":2,"ValueName":"High","Params":"-h","IsCoOpFlag":true}]})"},
        {"choice without a matching value",
         R"([{"ID":9,"LabelText":"Skill","Type":1,"SelectedValue":7,)" + values + "}]",
         R"({"GameOptions":[{"ID":9,"Name":"Skill","Type":1,"IsConfParam":false,"IsGameExeOption":false,"Selected":false,"ValueID":7}]})"},
        {"pair of choices",
         R"([{"ID":4,"LabelText":"Teams","Type":5,"Params":"-t","SelectedValue1":3,"SelectedValue2":"1",)" + values + "}]",
         R"({"GameOptions":[{"ID":4,"Name":"Teams","Type":5,"IsConfParam":false,"IsGameExeOption":false,"Selected":false,)"
         R"("Params":"-t","Values":"\"-m\",\"-l\""}]})"},
        {"pair of the same choice: the second stays empty",
         R"([{"ID":4,"LabelText":"Teams","Type":5,"SelectedValue1":2,"SelectedValue2":2,)" + values + "}]",
         R"({"GameOptions":[{"ID":4,"Name":"Teams","Type":5,"IsConfParam":false,"IsGameExeOption":false,"Selected":false,)"
         R"("Params":"","Values":"\"-h\",\"\""}]})"},
        {"switch",
         R"([{"ID":5,"LabelText":"Fast","Type":2,"Selected":true,"SelectedValue":"1","Params":"-fast","DefaultValue":4,"IsConfParam":true}])",
         R"({"GameOptions":[{"ID":5,"Name":"Fast","Type":2,"IsConfParam":true,"IsGameExeOption":false,"Selected":true,"Value":1,"Params":"-fast"}]})"},
        {"switch with a number, a conf parameter: its default goes along",
         R"([{"ID":6,"LabelText":"Time","Type":3,"SelectedValue":20,"Params":"-timer","DefaultValue":"10","IsConfParam":true}])",
         R"({"GameOptions":[{"ID":6,"Name":"Time","Type":3,"IsConfParam":true,"IsGameExeOption":false,"Selected":false,"Value":20,"Params":"-timer","DefaultValue":10}]})"},
        {"switch with a number list, not a conf parameter",
         R"([{"ID":7,"LabelText":"Frags","Type":4,"SelectedValue":5,"Params":"-frag","DefaultValue":1,"IsGameExeOption":true}])",
         R"({"GameOptions":[{"ID":7,"Name":"Frags","Type":4,"IsConfParam":false,"IsGameExeOption":true,"Selected":false,"Value":5,"Params":"-frag"}]})"},
        {"not sent",
         R"([{"ID":8,"LabelText":"Hidden","Type":2,"DoNotSend":true}])", "{}"},
        {"sent as a parameter",
         R"([{"ID":8,"Name":"MapName","Type":1,"SendAsParameter":true,"SelectedValue":"E1M1"}])", R"({"MapName":"E1M1"})"},
        {"no options", "[]", "{}"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(WithOptions("{}", c.options), c.expected) << c.what;
}

// ID is already in the request, so that option is dropped. " version " collides with Version once
// it is trimmed and compared without case. GameOptions is refused even though the request has no
// such key yet, and an empty name is skipped. Map is new and accepted, and the second Map replaces
// the first, leaving E1M2.
TEST(AddGameOptionsToData, ParameterOptionsCannotReplaceTheRequestsOwnKeys)
{
    const std::string options =
        R"([{"Name":"ID","SendAsParameter":true,"SelectedValue":"other-room"},)"
        R"({"Name":" version ","SendAsParameter":true,"SelectedValue":"9.9"},)"
        R"({"Name":"GameOptions","SendAsParameter":true,"SelectedValue":"x"},)"
        R"({"Name":"","SendAsParameter":true,"SelectedValue":"x"},)"
        R"({"ID":1,"LabelText":"A","Type":2,"SelectedValue":1},)"
        R"({"Name":"Map","SendAsParameter":true,"SelectedValue":"E1M1"},)"
        R"({"Name":"Map","SendAsParameter":true,"SelectedValue":"E1M2"}])";
    EXPECT_EQ(WithOptions(R"({"ID":"room-1","Version":"3.1.0"})", options),
              R"({"ID":"room-1","Version":"3.1.0","GameOptions":[{"ID":1,"Name":"A","Type":2,"IsConfParam":false,)"
              R"("IsGameExeOption":false,"Selected":false,"Value":1,"Params":""}],"Map":"E1M2"})");
}

// ---------------------------------------------------------------------------
// Platform mask
// ---------------------------------------------------------------------------

namespace {

// Sets PATH for the life of the object and puts the old state back afterwards. The environment
// belongs to the whole process, so a changed PATH would otherwise reach the tests that run later.
class TPathScope {
public:
    explicit TPathScope(const std::string &path)
    {
        // The text behind this pointer may change or go away once setenv runs, so it is copied to
        // FOld before the change.
        const char *old = std::getenv("PATH");
        FHad = old != nullptr;
        if (old)
            FOld = old;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~TPathScope()
    {
        // A PATH that was not set is removed again rather than set to an empty string, since the
        // two are different states.
        if (FHad)
            ::setenv("PATH", FOld.c_str(), 1);
        else
            ::unsetenv("PATH");
    }

private:
    bool FHad = false;
    std::string FOld;
};

} // namespace

// Bit 0 is set in all the cases, and bit 10 is added when an executable wine is found on PATH: 1 +
// 1024 = 1025.
TEST(ClientPlatforms, DOSBoxAlwaysAndWindows10WithWine)
{
    TTempFolder bin, other;
    std::string wine = bin.File("wine");
    std::ofstream(wine) << "#!/bin/sh\n";
    // A file made through a stream gets no execute bit, so this wine exists but cannot be run. A
    // search that tested only for existence would report 1025 for this folder.
    std::ofstream(other.File("wine")) << "not executable\n";
    ::chmod(wine.c_str(), 0755);

    // The last path puts the unusable wine first, then an empty entry, then the good folder with a
    // trailing slash. The search has to go on past the first two and accept the slash.
    struct {
        std::string path;
        int mask;
    } cases[] = {
        {"", 1},
        {other.Path(), 1},                             // a "wine" that cannot run
        {bin.Path(), 1 | 1 << 10},                     // 1025
        {other.Path() + "::" + bin.Path() + "/", 1025},
    };
    for (const auto &c : cases) {
        // Declared inside the loop so that PATH is restored before the next case sets its own.
        TPathScope scope(c.path);
        EXPECT_EQ(TZULJOVClient::GetClientPlatforms(), c.mask) << c.path;
    }
}

// ---------------------------------------------------------------------------
// Calls that only send
// ---------------------------------------------------------------------------

TEST_F(ZULClientTest, CallsSendTheirKeysInOrder)
{
    // Bodies are compared as text, so the order of the keys counts as well as their values. The
    // version in gameRoomConnect is not an argument: the client adds its own.
    struct {
        const char *call;
        // Holds the call back until the loop runs it. LastCall and LastRequest describe just the
        // latest request, so a call has to be followed at once by its checks.
        std::function<bool()> run;
        std::string request, body;
    } cases[] = {
        {"updateIdleStatus", [&] { return client->updateIdleStatus(true); },
         "PUT /api/zul/user/updateIdleStatus", R"({"IsIdle":true})"},
        {"userGameStarted", [&] { return client->userGameStarted(77); },
         "PUT /api/zul/user/profile/game/spGameStarted", R"({"ID":77})"},
        {"validateGameRoomPassword", [&] { return client->validateGameRoomPassword("r1", "pw"); },
         "POST /api/zul/gameroom/validateGameRoomPassword", R"({"ID":"r1","Password":"pw"})"},
        {"validateServerPassword", [&] { return client->validateServerPassword("s1", "spw"); },
         "POST /api/zul/gameroom/validateServerPassword", R"({"ID":"s1","Password":"spw"})"},
        {"leaveGameRoom", [&] { return client->leaveGameRoom("r1"); }, "PUT /api/zul/gameroom/leave", R"({"ID":"r1"})"},
        {"kickUserFromGameRoom", [&] { return client->kickUserFromGameRoom("r1", "Kai"); },
         "PUT /api/zul/gameroom/kick", R"({"ID":"r1","display_name":"Kai"})"},
        {"updateGameRoomAudioChat", [&] { return client->updateGameRoomAudioChat("r1", false); },
         "PUT /api/zul/gameroom/updateAudioChat", R"({"ID":"r1","AudioChatEnabled":false})"},
        {"gameRoomConnect", [&] { return client->gameRoomConnect("net-1", true); },
         "PUT /api/zul/gameroom/connect", R"({"ID":"net-1","Version":"3.1.0","AudioChatEnabled":true})"},
        {"gameRoomDownload", [&] { return client->gameRoomDownload("r1", true); },
         "PUT /api/zul/gameroom/download", R"({"ID":"r1","Downloading":true})"},
        {"findPlayers", [&] { return client->findPlayers(5, 276, true, 2, 1, 10, 3, 4); },
         "POST /api/zul/findplayers",
         R"({"GameID":5,"CountryID":276,"ExcludeIdlePlayers":true,"LFGOption":2,"LevelStart":1,"LevelEnd":10,"GameLevelStart":3,"GameLevelEnd":4})"},
    };
    for (const auto &c : cases) {
        EXPECT_TRUE(c.run()) << c.call << ": " << client->Status().description;
        EXPECT_EQ(LastCall(), c.request) << c.call;
        EXPECT_EQ(svc.LastRequest().Body, c.body) << c.call;
    }
}

TEST_F(ZULClientTest, ChangeGlobalHandleUsesTheServicePath)
{
    ASSERT_TRUE(client->changeGlobalHandle("Old", "NewName"));
    EXPECT_EQ(LastCall(), "PUT /api/zul/user/changeGlobalHandle");
    EXPECT_EQ(svc.LastRequest().Body, R"({"OldHandle":"Old","NewHandle":"NewName"})");
    // The new name is taken over on the client's side as well, without another login.
    EXPECT_EQ(client->Account().DisplayName(), "NewName");
}

TEST_F(ZULClientTest, OnlineStatusFollowsTheCallEvenWhenItFails)
{
    ASSERT_TRUE(client->updateOnlineStatus(true));
    EXPECT_EQ(svc.LastRequest().Body, R"({"IsOnline":true})");
    EXPECT_TRUE(client->IsOnline());
    svc.AnswerJSON("PUT", "/api/zul/user/updateOnlineStatus", ZulFail(2001, "no"));
    // The local flag takes the requested value even though the service refuses. Had it waited for
    // a good answer, IsOnline would still be true from the call before.
    EXPECT_FALSE(client->updateOnlineStatus(false));
    EXPECT_FALSE(client->IsOnline());
}

TEST_F(ZULClientTest, UsersAreHandedOverOneByOne)
{
    std::vector<std::string> seen;
    ASSERT_TRUE(client->getUsers([&](const std::string &name, bool idle) { seen.push_back(name + (idle ? "*" : "")); }));
    EXPECT_EQ(LastCall(), "GET /api/zul/users");
    EXPECT_EQ(seen, (std::vector<std::string>{"Kai", "Mia*"}));

    seen.clear();
    svc.AnswerJSON("GET", "/api/zul/users", ZulFail(401, "Not logged in"));
    EXPECT_FALSE(client->getUsers([&](const std::string &name, bool) { seen.push_back(name); }));
    EXPECT_TRUE(seen.empty());
}

// Tells a failed search from an empty one. After the refusal the player found before is still
// there; a good answer with no players is a real result and brings the count to 0.
TEST_F(ZULClientTest, PlayerSearchReplacesTheResultsOnlyOnSuccess)
{
    EXPECT_EQ(client->PlayerSearchResults().Count(), 0); // exists before any search
    ASSERT_TRUE(client->findPlayers(0, 0, false, 1, 0, 0, 0, 0));
    ASSERT_EQ(client->PlayerSearchResults().Count(), 1);
    EXPECT_EQ(client->PlayerSearchResults()[0]->Name(), "Kai");

    svc.AnswerJSON("POST", "/api/zul/findplayers", ZulFail(2010, "Search failed"));
    EXPECT_FALSE(client->findPlayers(0, 0, false, 1, 0, 0, 0, 0));
    EXPECT_EQ(client->Status().code, 2010);
    EXPECT_EQ(client->PlayerSearchResults().Count(), 1);

    svc.AnswerJSON("POST", "/api/zul/findplayers", ZulOk(R"("Players":[])"));
    ASSERT_TRUE(client->findPlayers(0, 0, false, 1, 0, 0, 0, 0));
    EXPECT_EQ(client->PlayerSearchResults().Count(), 0);
}
