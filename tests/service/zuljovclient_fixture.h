// The API client against the stand-in service over HTTPS, with every
// endpoint answering success and a program folder of its own.
#pragma once

#include "service/zuljovclient.h"
#include "tests/support/fake_clientlauncher.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zul::test {

inline const std::string kTestAppKey = "00112233445566778899aabbccddeeff";
inline const std::string kTestPrivateKey = "ffeeddccbbaa99887766554433221100";

// A catalogue of two games and three configuration types: Doom (5) with
// options and a second configuration type, Duke (8) waiting for its player
// maximum.
inline const std::string kGamesDoc =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"GOG"},{"ID":3,"Name":"Steam"}],)"
    R"("Games":[{"ID":5,"Name":"Doom","HasOptions":true,"OptionsFilename":"doom","UseDGVoodoo2":false,)"
    R"("ConfigTypes":[{"ID":2,"UseDGVoodoo2":true}]},)"
    R"({"ID":8,"Name":"Duke","MustWaitForMaxNodes":true,"UseDGVoodoo2":true}]})";

// Two relay servers and one the user runs.
inline const std::string kServersDoc =
    R"({"RequestDateTime":45000.25,"Servers":[{"ID":"s1","Name":"Relay 1","Online":true,"Password":"pw1","AdminPassword":"apw1"},)"
    R"({"ID":"s2","Name":"Relay 2","Online":true},)"
    R"({"ID":"mine","Name":"Own","MyServer":true,"AdminPassword":"apw2"}]})";

// A user with two profiles (12 needs DOSBox settings), two friends, one own
// chat room and two auto-join channels.
inline const std::string kUserDoc =
    R"("ID":7,"Level":3,"FriendLimit":50,"UserChatRoomLimit":5,"MaxChannels":10,"MaxAutoJoinChannels":4,)"
    R"("Profiles":[{"ID":11,"Name":"Main"},{"ID":12,"Name":"Fresh","NeedDOSBoxSettings":true}],)"
    R"("Friends":[{"ID":40,"Name":"Kai","IsOnline":true},{"ID":41,"Name":"Mia","IsIdle":true}],)"
    R"("ChatRooms":[{"ID":9000000001,"Name":"Mine","Topic":"Hello","FriendsOnly":true}],)"
    R"("AutoJoinChatRooms":["zul-user-9000000001","lobby2"])";

class TProbeZULClient : public TZULJOVClient {
public:
    using TZULJOVClient::TZULJOVClient;
    using TZULJOVClient::QueryPath;
};

class ZULClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        client = std::make_unique<TProbeZULClient>(svc.BaseURL(), "3.1.0", kTestAppKey, kTestPrivateKey);
        client->SetProgramDir(dir.Path());
        client->SetLauncherFactory(&launcher);
    }
    void TearDown() override
    {
        client.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    // Writes a file under the program folder, making its folders.
    std::string WriteProgramFile(const std::string &relative, const std::string &text)
    {
        std::string path = dir.File(relative);
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        TKEZData data(text);
        data.SaveJSONToFile(path);
        return path;
    }

    // Fills the catalogue and the server list from data files.
    void LoadGames(const std::string &doc = kGamesDoc)
    {
        ASSERT_TRUE(client->getGames(WriteProgramFile("games.json", doc)));
    }
    void LoadServers(const std::string &doc = kServersDoc)
    {
        ASSERT_TRUE(client->getServers(WriteProgramFile("servers.json", doc)));
    }

    // Logs in as "Zoë" and reads the user.
    void LoginAndGetUser(const std::string &userMembers = kUserDoc)
    {
        svc.AnswerJSON("GET", "/api/session", ZulOk(R"("id":"sess-1")"));
        svc.AnswerJSON("PUT", "/api/session",
                       ZulOk(R"("secretKey":"sk","accessToken":"at","account":{"id":7,"displayName":"Zoë"})"));
        svc.AnswerJSON("DELETE", "/api/session", ZulOk());
        ASSERT_TRUE(client->getSession());
        ASSERT_TRUE(client->login("zoe", "pw", false));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(userMembers));
        svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(R"("Name":"Loaded")"));
        svc.AnswerJSON("PUT", "/api/zul/user/profile", ZulOk());
        ASSERT_TRUE(client->getUser()) << client->Status().description;
    }

    // The method, path and query of the last request, as "PUT /a?b=c".
    std::string LastCall() const
    {
        TRecordedRequest r = svc.LastRequest();
        return r.Method + " " + r.Path + (r.Query.empty() ? "" : "?" + r.Query);
    }

    TStandinService svc;
    TTempFolder dir;
    TFakeClientLauncherFactory launcher;
    std::unique_ptr<TProbeZULClient> client;
};

} // namespace zul::test
