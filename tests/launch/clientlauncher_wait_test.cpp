// Every wait of a launch ends: a hosted server that takes the connection
// and never answers ends the launch after the answer time-out, and leaving
// the room or closing the client ends a launch that waits, through the
// undo.
#include "tests/core/lifecycle_fixture.h"

#include "core/clientlaunchhost.h"
#include "foundation/KEZGUIUtils.h"
#include "platform/fileio.h"
#include "service/clienttypes_games.h"
#include "tests/launch/clientlauncher_fixture.h"
#include "tests/support/gui_pump.h"
#include "tests/support/scriptedserver.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace zul::test {
namespace {

using namespace std::chrono_literals;

// Adds a server to connect to and an edit of SETUP.CFG. The edit changes the game folder before
// the wait, which gives the undo something to put back.
std::unique_ptr<TKEZData> SilentServerDocument(std::unique_ptr<TKEZData> doc, uint16_t port)
{
    doc->SetStringValue("ID", "net-42");
    TKEZData &server = *doc->GetObjectValue("Server");
    server.SetStringValue("Host", "127.0.0.1");
    server.SetStringValue("LocalAddress", "127.0.0.1");
    server.SetIntValue("Port", port);
    server.SetIntValue("RelayType", 1);
    TKEZData &game = *doc->GetObjectValue("Game");
    game.SetBoolValue("EditConfigFile", true);
    game.SetIntValue("ConfigFileType", 2);
    game.SetStringValue("ConfigFileName", "SETUP.CFG");
    game.SetStringValue("ConfigFields", "NET=1");
    return doc;
}

TEST_F(ClientLauncherTest, ASilentHostedServerEndsTheLaunchAfterTheAnswerTimeOut)
{
    FakeDOSBox();
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    host->Settings.ServerAnswerTimeoutMs = 1500;
    WriteFile(Game + "SETUP.CFG", "NET=0\r\n");
    // Taken after SETUP.CFG is written and before the launch, so equality at the end means that
    // the edit was reverted and no extra file stayed behind.
    const auto before = Snapshot(Game);
    TScriptedServer server;  // accepts, then says nothing
    TKEZData roomData(R"({"ID":"room-1","Name":"Deathmatch","GameID":5,"MaxNodes":4})");
    const auto start = std::chrono::steady_clock::now();
    TLaunchResult r = Launch(SilentServerDocument(Document(), server.Port()), cmMultiplayer, nullptr,
                             std::make_shared<TZULGameRoom>(roomData));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(r.Code, lrcServerError) << r.Msg;
    EXPECT_EQ(r.Msg, "A server communication error occurred.");
    // The lower bound lies 100 ms under the 1500 ms time-out to allow for timer tolerance; it
    // shows that the launch really waited instead of failing at once.
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 15s);
    // The log gives whole seconds, so 1500 ms appears as 1.
    EXPECT_TRUE(GameLogHas("The server did not answer within 1 seconds."));
    EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), 0u);
    EXPECT_EQ(Snapshot(Game), before);
}

// Through the client object: the launch waits for a server that never
// answers, with the default time-out, until the user leaves or exits.
class LaunchWaitThroughTheClient : public LifeCycleTest {
protected:
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        if (HasFatalFailure())
            return;
        const std::string home = paths.ProfileDir + "/";
        // Set before the client is made, so that code looking up HOME finds the test's profile
        // folder and not the real one.
        setenv("HOME", home.c_str(), 1);
        Game = dir.File("games/doom") + "/";
        std::filesystem::create_directories(Game);
        std::filesystem::create_directories(paths.ProgramDir + "/etc");
        WriteFileAtomic(Game + "SETUP.CFG", "NET=0\r\n");
        WriteFileAtomic(paths.ProgramDir + "/etc/dosbox-staging.conf", "[sdl]\r\nfullscreen=false\r\n");
        const std::string dosbox = paths.ProgramDir + "/dosbox/dosbox";
        std::filesystem::create_directories(paths.ProgramDir + "/dosbox");
        // Needs the execute bit to be startable. It exits at once, so a launch that got past the
        // wait by mistake would end quickly rather than hang.
        WriteFileAtomic(dosbox, "#!/bin/sh\nexit 0\n", 0755);
        pump = std::make_unique<TestGUIPump>();
        CreateGUIEventQueue();
        MakeClient();
        ASSERT_TRUE(client->Login("zoe", "pw", true));
        client->Config().DOSBoxNetworkDeviceName = "auto";
        // The answer carries the port of the scripted server, which is known here because members
        // are constructed before SetUp runs. ConfFilename names the file written to etc above.
        svc.AnswerJSON("POST", "/api/zul/gameroom/launchGame",
                       ZulOk(R"("ID":"net-42","DOSBox":{"ConfFilename":"dosbox-staging.conf"},"DOSBoxSettings":{},)"
                             R"("Game":{"ID":5,"Name":"Doom","Exe":"DOOM.EXE","Path":")" + Game +
                             R"(","EditConfigFile":true,"ConfigFileType":2,"ConfigFileName":"SETUP.CFG",)"
                             R"("ConfigFields":"NET=1"},"User":{"Country":"DE"},"Server":{"Host":"127.0.0.1",)"
                             R"("LocalAddress":"127.0.0.1","Port":)" + server.PortText() + R"(,"RelayType":1})"));
        TKEZData roomData(R"({"ID":"room-1","Name":"Deathmatch","GameID":5,"MaxNodes":4})");
        room = std::make_shared<TZULGameRoom>(roomData);
        room->SetEntered(true);
        // LeaveGameRoom is given only an ID, so the client has to know the room beforehand.
        client->GameRooms().Add(room);
    }
    void TearDown() override
    {
        // The client goes first, while the event queue, the pump and the members its completion
        // callback writes to still exist. After the closing test it is already empty and reset
        // does nothing.
        client.reset();
        DestroyGUIEventQueue();
        pump.reset();
        LifeCycleTest::TearDown();
    }
    // Starts the launch and returns once the server has the connection.
    void LaunchAndWaitForTheConnection()
    {
        TKEZData data(R"({"ID":77,"GameID":5,"GameConfigTypeID":1,"UseDOSBox":true})");
        auto userGame = std::make_shared<TZULUserGame>(data, client->getGameObject(5));
        ASSERT_TRUE(client->launchGame(
            room, userGame,
            [this](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t c, const std::string &m) {
                // Code and message are stored before the counter goes up, so whoever sees
                // completions above 0 can read both.
                code = c;
                msg = m;
                ++completions;
            },
            client.get(), false))
            << client->Status().description;
        std::atomic<bool> connected{false};
        // Waiting for the connection blocks, so it runs beside the pump, which has to keep serving
        // GUI events. A launch that completes early ends the pumping; the 25 s limit outlasts the
        // 20 s of the accept.
        std::thread accept([&] { connected = server.WaitForClient(20000); });
        pump->PumpUntil([&] { return connected.load() || completions > 0; }, 25s);
        accept.join();
        ASSERT_TRUE(connected);
        std::string cfg;
        ReadWholeFile(Game + "SETUP.CFG", cfg);
        EXPECT_EQ(cfg, "NET=1\r\n");  // edited while the launch waits
    }

    TScriptedServer server;
    std::unique_ptr<TestGUIPump> pump;
    std::string Game;
    std::shared_ptr<TZULGameRoom> room;
    std::atomic<int> completions{0};
    // The callback delivers a uint8_t, so -1 cannot be mistaken for a result.
    int code = -1;
    std::string msg;
};

TEST_F(LaunchWaitThroughTheClient, LeavingTheRoomEndsTheWaitThroughTheUndo)
{
    LaunchAndWaitForTheConnection();
    // What the room window's Leave does.
    room->SetEntered(false);
    client->LeaveGameRoom(room->ID());
    const auto start = std::chrono::steady_clock::now();
    // The 10 s only keep a hanging launch from blocking the test; the limit that counts is the 3 s
    // below.
    ASSERT_TRUE(pump->PumpUntil([&] { return completions > 0; }, 10s));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
    EXPECT_EQ(code, lrcCancelled) << msg;
    EXPECT_EQ(msg, "The launch was cancelled.");
    std::string cfg;
    ReadWholeFile(Game + "SETUP.CFG", cfg);
    EXPECT_EQ(cfg, "NET=0\r\n");
    // The undo has to remove the backup as well as restore the file.
    EXPECT_FALSE(std::filesystem::exists(Game + "SETUP.BAK"));
    EXPECT_TRUE(server.WaitClosed(5000));
}

TEST_F(LaunchWaitThroughTheClient, ClosingTheClientEndsTheWaitWithinSeconds)
{
    LaunchAndWaitForTheConnection();
    const auto start = std::chrono::steady_clock::now();
    // Nothing pumps after this call, so the completion and the undo must both be done by the time
    // the client is destroyed; the checks below follow at once.
    client.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(code, lrcCancelled) << msg;
    std::string cfg;
    ReadWholeFile(Game + "SETUP.CFG", cfg);
    EXPECT_EQ(cfg, "NET=0\r\n");
}

} // namespace
} // namespace zul::test
