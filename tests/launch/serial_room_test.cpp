// A serial (null-modem) room played by two launches on one hosted relay:
// each runs Debian's DOSBox with SERTEST.COM, which sends its letter on COM1
// and writes what came back to GOT.TXT.
#include "tests/launch/clientlauncher_fixture.h"
#include "tests/launch/dos_programs.h"

#include "tests/netplay/relay_fixture.h"

#include <thread>

namespace zul::test {
namespace {

// Adds to the launcher fixture what two players at once need: an account, a launch document and a
// host for each, while the web service and the room data are shared.
class SerialRoomTest : public ClientLauncherTest {
protected:
    // Builds a new object on each call, so the two launching threads share no room object, just
    // the same data.
    std::shared_ptr<TZULGameRoom> Room()
    {
        TKEZData data(R"({"ID":"room-s","Name":"Null modem","GameID":5,"MaxNodes":2,"ServerID":"srv1"})");
        return std::make_shared<TZULGameRoom>(data);
    }
    // The launch document of one player: the room's network id, the player's
    // own game folder.
    std::unique_ptr<TKEZData> PlayerDocument(const std::string &id, const std::string &folder, char letter,
                                             uint16_t port, uint16_t relayPort)
    {
        auto doc = Document();
        doc->SetStringValue("ID", id);
        doc->GetObjectValue("Game")->SetStringValue("Path", folder);
        // The player's letter travels as a program argument, for example "SERTEST A".
        doc->GetObjectValue("Game")->SetStringValue("Exe", std::string("SERTEST ") + letter);
        TKEZData &server = *doc->GetObjectValue("Server");
        server.SetStringValue("Host", "127.0.0.1");
        server.SetIntValue("Port", port);
        server.SetIntValue("RelayPort", relayPort);
        // The same relay type as in the server's config in the test below.
        server.SetIntValue("RelayType", 2);
        return doc;
    }

    // A web client logged in as its own account: the relay keeps one
    // connection per user and address.
    std::unique_ptr<TZULJOVClient> LoggedIn(int accountID)
    {
        auto client = std::make_unique<TZULJOVClient>(svc.BaseURL(), "3.1.0", kLauncherAppKey, kLauncherPrivateKey);
        client->SetProgramDir(Program);
        EXPECT_TRUE(client->getGames(Program + "games.json"));
        // Has to be in place before login asks for it. The account id in the answer is what makes
        // the two clients different users.
        svc.AnswerJSON("PUT", "/api/session",
                       ZulOk(R"("secretKey":"k","accessToken":"t","account":{"id":)" + std::to_string(accountID) +
                             R"(,"displayName":"Player)" + std::to_string(accountID) + R"("})"));
        EXPECT_TRUE(client->login("player" + std::to_string(accountID), "secret", false));
        return client;
    }

    // Runs one launch to its end on the calling thread and returns what the completion callback
    // reported. Completions stays 0 if the callback never came.
    TLaunchResult LaunchAs(TFakeLauncherHost &player, std::unique_ptr<TKEZData> doc)
    {
        TLaunchResult result;
        TZULClientLauncherParams p;
        p.Mode = cmMultiplayer;
        p.Conf = std::move(doc);
        p.GameRoom = Room();
        p.UserGame = UserGame();
        // Writes to a local by reference, which holds because WaitFor keeps this function from
        // returning while the launcher runs.
        p.OnComplete = [&result](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t code, const std::string &msg) {
            result.Completions++;
            result.Code = code;
            result.Msg = msg;
        };
        TZULClientLauncher launcher(player, std::move(p));
        launcher.Start();
        launcher.WaitFor();
        return result;
    }
};

TEST_F(SerialRoomTest, BytesCrossBothWaysBetweenTheTwoDOSBoxInstances)
{
    ZUL_REQUIRE_DOS_PROGRAM("SERTEST.COM", program);
    auto config = TestServerConfig();
    config.RelayType = 2;
    TRunningRelay relay(config);
    ASSERT_TRUE(relay.Started);
    host->Settings.DOSBoxNetworkDeviceName = "auto";

    const std::string folders[2] = {dir.File("games/a") + "/", dir.File("games/b") + "/"};
    // Initialisers in braces run from left to right, so player 201 is logged in before the session
    // answer for 202 is set on the shared service.
    std::unique_ptr<TZULJOVClient> webs[2] = {LoggedIn(201), LoggedIn(202)};
    std::unique_ptr<TFakeLauncherHost> hosts[2];
    TLaunchResult results[2];
    std::thread players[2];
    for (int i = 0; i < 2; ++i) {
        std::filesystem::create_directories(folders[i]);
        std::filesystem::copy_file(program, folders[i] + "SERTEST.COM");
        hosts[i] = std::make_unique<TFakeLauncherHost>(*webs[i], host->Settings);
        hosts[i]->UserPath = host->UserPath;
    }
    // A loop of its own, so both folders and hosts are ready before either launch starts.
    for (int i = 0; i < 2; ++i)
        players[i] = std::thread([&, i] {
            // Indexing the literal gives player 0 the letter A and player 1 the letter B. Both use
            // the network id "net-s", which brings them together on the relay.
            results[i] = LaunchAs(*hosts[i], PlayerDocument("net-s", folders[i], "AB"[i], relay.Server->TCPPort(),
                                                            relay.Server->RelayPort()));
        });
    // The results are plain fields written by the threads, so they may be read only after both
    // joins.
    for (auto &p : players)
        p.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].Code, 0) << results[i].Msg;
        // Each player must have received the other's letter: index 1 - i gives B for player 0.
        // Finding its own letter would not pass.
        EXPECT_NE(ReadFile(folders[i] + "GOT.TXT").find("AB"[1 - i]), std::string::npos)
            << "player " << i << " got [" << ReadFile(folders[i] + "GOT.TXT") << "]";
    }
    // The log must also show that DOSBox was pointed at a local port for its null modem, which the
    // received letter alone would not tell.
    for (auto &player : hosts) {
        bool linked = false;
        for (const auto &line : player->GameLog.Events())
            linked |= line.find("Serial link: DOSBox's null modem connects to 127.0.0.1:") != std::string::npos;
        EXPECT_TRUE(linked);
        if (HasFailure())
            for (const auto &line : player->GameLog.Events())
                std::cerr << line << "\n";
    }
}

} // namespace
} // namespace zul::test
