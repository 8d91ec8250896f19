// Launches from start to end: the configuration file and launch script, a
// real headless DOSBox, and a multiplayer launch through a hosted relay.
#include "tests/launch/clientlauncher_fixture.h"

#include "netplay/ipxrelayserver.h"
#include "tests/netplay/relay_fixture.h"

namespace zul::test {
namespace {

// Returns the non-empty lines from the [autoexec] header to the end of the text, header included,
// or an empty list when there is no such section. It doesn't stop at a later section header.
std::vector<std::string> AutoexecLines(const std::string &conf)
{
    std::vector<std::string> lines;
    size_t at = conf.find("[autoexec]");
    if (at == std::string::npos)
        return lines;
    std::string rest = conf.substr(at);
    size_t p = 0;
    while (p < rest.size()) {
        // Splits at either character, so a CRLF yields an extra empty piece that the check below
        // drops. For "[autoexec]\r\nC:\r\n" the breaks are found at 10, 11, 14 and 15, and the
        // result is "[autoexec]" and "C:". Blank lines vanish the same way, so callers can't count
        // on seeing them.
        size_t e = rest.find_first_of("\r\n", p);
        std::string line = rest.substr(p, e == std::string::npos ? std::string::npos : e - p);
        if (!line.empty())
            lines.push_back(line);
        // Without this break npos + 1 would wrap to 0 and the loop would start over from the first
        // line.
        if (e == std::string::npos)
            break;
        p = e + 1;
    }
    return lines;
}

// Needs an installed DOSBox and is skipped without one. The checks cover three sides of a launch:
// the log, the host's counters and calls, and the request sent to the web service.
TEST_F(ClientLauncherTest, SinglePlayerRunsRealDOSBoxAndLeavesNoLaunchFilesBehind)
{
    std::string why;
    if (!DOSBoxAvailable(&why))
        GTEST_SKIP() << why;
    // The configuration file is written into the game folder for the run, so an equal snapshot
    // afterwards shows that it was removed again.
    auto before = Snapshot(Game);
    TLaunchResult r = Launch(Document());
    EXPECT_EQ(r.Completions, 1);
    EXPECT_EQ(r.Code, 0) << r.Msg;
    // DOSBox read the launch's configuration file: its console says so.
    EXPECT_TRUE(GameLogHas("zul-77.conf")) << "DOSBox did not load the launch configuration";
    EXPECT_TRUE(GameLogHas("DOSBox executed successfully."));
    EXPECT_TRUE(GameLogHas("END OF LINE."));
    EXPECT_EQ(Snapshot(Game), before);
    // The running count must be back at zero although the launch raised it once, which the next
    // check confirms.
    EXPECT_EQ(host->Running.load(), 0);
    EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), 1u);
    EXPECT_EQ(host->Calls.CountOf("SetGameRunningEvent"), 1u);
    EXPECT_EQ(host->Calls.CountOf("GameStarted"), 1u) << "the room hears once that the game runs";
    bool reported = false;
    // Other requests may be recorded too, so the loop looks for one with both the right path and
    // the launch's ID 77 in its body.
    for (const auto &req : svc.Requests())
        reported |= req.Path == "/api/zul/user/profile/game/spGameStarted" && req.Body.find("77") != std::string::npos;
    EXPECT_TRUE(reported);
    // The launch log is in the log folder.
    EXPECT_NE(ReadFile(dir.File("logs/game.log")).find("Singleplayer mode enabled."), std::string::npos);
}

// Compares the whole autoexec section, so an added, missing or reordered line fails the test.
// Running to the prompt leaves out the game, the extra command and the exit, which keeps DOSBox
// open at C:.
TEST_F(ClientLauncherTest, LaunchScriptLinesByMode)
{
    std::string out = FakeDOSBox();
    struct Case {
        std::string what;
        bool toPrompt;
        std::vector<std::string> want;
    } cases[] = {
        {"single player", false,
         {"[autoexec]", "# Lines in this section will be run at startup.", "@echo off", "mount C \"" + Game + "\"", "C:",
          "DOOM.EXE -warp 1", "exit"}},
        {"run to prompt", true,
         {"[autoexec]", "# Lines in this section will be run at startup.", "@echo off", "mount C \"" + Game + "\"",
          "C:"}},
    };
    for (const Case &c : cases) {
        auto doc = Document();
        doc->GetObjectValue("Game")->SetStringValue("Exe", "DOOM.EXE -warp 1");
        // The placeholder must turn into the path as DOS sees it, C:\, and not into the host
        // folder that the mount line uses.
        doc->GetObjectValue("Game")->SetStringValue("ExtraExes", "ECHO <%=game_path%>");
        TLaunchResult r = Launch(std::move(doc), cmSinglePlayer, nullptr, nullptr, c.toPrompt);
        ASSERT_EQ(r.Code, 0) << c.what << ": " << r.Msg;
        std::vector<std::string> want = c.want;
        // The extra command belongs after the game and before the closing "exit", hence the
        // insertion one place before the end. The prompt case has neither line.
        if (!c.toPrompt)
            want.insert(want.end() - 1, "ECHO C:\\");
        EXPECT_EQ(AutoexecLines(ReadFile(out + "/conf.txt")), want) << c.what;
        // The launch deletes its configuration file at the end, which is why the script above is
        // read from the copy kept by the fake DOSBox.
        EXPECT_FALSE(std::filesystem::exists(Game + "zul-77.conf")) << c.what;
    }
    EXPECT_TRUE(GameLogHas("DOSBox will be executed with these arguments: [ -noprimaryconf -nolocalconf -conf \"" +
                           Game + "zul-77.conf\" ]"));
}

// A hash mismatch or a driver that fails to open costs the statistics but not the game: each of
// the three launches must still end with code 0.
TEST_F(ClientLauncherTest, StatisticsDriverIsUsedOnlyWhenTheDOSBoxHashMatches)
{
    FakeDOSBox();
    web->SetSelectedProfile(nullptr);
    for (bool match : {true, false}) {
        // The matching case runs first, so without clearing, its recorded OpenGameDriver call
        // would still be found in the mismatch case and fail it.
        host->Calls.Clear();
        auto doc = Document();
        TKEZData &game = *doc->GetObjectValue("Game");
        game.SetBoolValue("TrackStats", true);
        game.SetBoolValue("SPStats", true);
        game.SetStringValue("Driver", "udoom");
        if (!match)
            doc->GetObjectValue("DOSBox")->SetStringValue("EXEHash64", "other");
        TLaunchResult r = Launch(std::move(doc));
        EXPECT_EQ(r.Code, 0) << r.Msg;
        EXPECT_EQ(host->Has("OpenGameDriver udoom"), match);
    }
    // A driver that cannot be opened: the game still runs, without it.
    host->DriverFails = true;
    auto doc = Document();
    doc->GetObjectValue("Game")->SetBoolValue("TrackStats", true);
    doc->GetObjectValue("Game")->SetBoolValue("SPStats", true);
    doc->GetObjectValue("Game")->SetStringValue("Driver", "udoom");
    TLaunchResult r = Launch(std::move(doc));
    EXPECT_EQ(r.Code, 0) << r.Msg;
    EXPECT_TRUE(GameLogHas("ERROR: Failed to load game stat driver."));
    EXPECT_TRUE(GameLogHas("DOSBox executed successfully."));
}

// An exception that left a thread's function would end the whole process through std::terminate,
// so the launcher has to catch what the handler throws and still finish.
TEST_F(ClientLauncherTest, CompletionThatThrowsStillEndsTheLaunch)
{
    FakeDOSBox();
    TZULClientLauncherParams p;
    p.Mode = cmSinglePlayer;
    p.Conf = Document();
    p.UserGame = UserGame();
    p.OnComplete = [](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t, const std::string &) {
        throw std::runtime_error("handler failed");
    };
    // Built directly instead of through Launch, because the test needs its own completion handler.
    TZULClientLauncher launcher(*host, std::move(p));
    launcher.Start();
    launcher.WaitFor();
    EXPECT_TRUE(launcher.Finished());
}

// ---------------------------------------------------------------------------
// Multiplayer through a hosted relay
// ---------------------------------------------------------------------------

class ClientLauncherRelayTest : public ClientLauncherTest {
protected:
    std::shared_ptr<TZULGameRoom> Room()
    {
        TKEZData data(R"({"ID":"room-1","Name":"Deathmatch","GameID":5,"MaxNodes":4,"ServerID":"srv1"})");
        return std::make_shared<TZULGameRoom>(data);
    }
    std::unique_ptr<TKEZData> MultiplayerDocument(uint16_t port, uint16_t relayPort)
    {
        auto doc = Document();
        doc->SetStringValue("ID", "net-42");
        TKEZData &server = *doc->GetObjectValue("Server");
        server.SetStringValue("Host", "127.0.0.1");
        server.SetIntValue("Port", port);
        server.SetIntValue("RelayPort", relayPort);
        server.SetIntValue("RelayType", 1);
        doc->GetObjectValue("User")->SetStringValue("Country", "DE");
        return doc;
    }
};

TEST_F(ClientLauncherRelayTest, JoinsAHostedRelayAndRunsRealDOSBoxOverTheIPXBridge)
{
    std::string why;
    if (!DOSBoxAvailable(&why))
        GTEST_SKIP() << why;
    auto config = TestServerConfig();
    config.WelcomeMessage = "Welcome to the test relay";
    // Declared before the launch and alive until the test ends, so the relay stays up for the
    // whole game.
    TRunningRelay relay(config);
    ASSERT_TRUE(relay.Started);
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    auto room = Room();
    TLaunchResult r = Launch(MultiplayerDocument(relay.Server->TCPPort(), relay.Server->RelayPort()), cmMultiplayer,
                             nullptr, room);
    EXPECT_EQ(r.Code, 0) << r.Msg;
    EXPECT_TRUE(GameLogHas("Access granted."));
    EXPECT_TRUE(GameLogHas("ZUL server mode enabled [Non-Dedicated]."));
    EXPECT_TRUE(host->Has("ServerWelcome Welcome to the test relay"));
    EXPECT_TRUE(GameLogHas("DOSBox executed successfully."));
    EXPECT_FALSE(room->GameRunning());
    std::vector<std::string> calls;
    for (const auto &req : svc.Requests())
        if (req.Path.rfind("/api/zul/gameroom/", 0) == 0)
            calls.push_back(req.Method + " " + req.Path);
    // Comparing the full list proves one connect followed by one disconnect, with nothing else
    // sent to the room paths. Requests to other paths were filtered out above.
    EXPECT_EQ(calls, (std::vector<std::string>{"PUT /api/zul/gameroom/connect", "PUT /api/zul/gameroom/disconnect"}));
}

// Checks positions within the script: the connect must come before the drive is mounted and the
// disconnect after the game.
TEST_F(ClientLauncherRelayTest, MultiplayerScriptConnectsTheBridgeAndDisconnectsAfterTheGame)
{
    std::string out = FakeDOSBox();
    TRunningRelay relay;
    ASSERT_TRUE(relay.Started);
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    TLaunchResult r = Launch(MultiplayerDocument(relay.Server->TCPPort(), relay.Server->RelayPort()), cmMultiplayer,
                             nullptr, Room());
    ASSERT_EQ(r.Code, 0) << r.Msg;
    std::vector<std::string> lines = AutoexecLines(ReadFile(out + "/conf.txt"));
    // Guards the fixed index 3 and the access from the end below; a missing section gives an empty
    // list and would make both invalid.
    ASSERT_GE(lines.size(), 4u);
    // Index 3 follows the header, the comment line and "@echo off". The text ends in a space, so
    // the address is fixed while the port after it may vary.
    EXPECT_EQ(lines[3].rfind("ipxnet connect 127.0.0.1 ", 0), 0u) << lines[3];
    EXPECT_EQ(lines[lines.size() - 2], "ipxnet disconnect");
    EXPECT_EQ(lines.back(), "exit");
}

TEST_F(ClientLauncherRelayTest, ServerAnswersEndTheLaunchWithTheirCodes)
{
    FakeDOSBox();
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    {
        // A wrong server password: the relay refuses the login.
        auto config = TestServerConfig();
        config.Password = "secret";
        TRunningRelay relay(config);
        ASSERT_TRUE(relay.Started);
        auto room = Room();
        // The room is marked as having a password and the document supplies a wrong one, so the
        // refusal comes from the relay comparing the two, not from a missing entry.
        room->SetHasServerPassword(true);
        auto doc = MultiplayerDocument(relay.Server->TCPPort(), relay.Server->RelayPort());
        doc->GetObjectValue("Server")->SetStringValue("Password", "wrong");
        TLaunchResult r = Launch(std::move(doc), cmMultiplayer, nullptr, room);
        EXPECT_EQ(r.Code, 124);
        EXPECT_EQ(r.Msg, "Access denied.  Please try again.");
    }
    {
        // Nobody listens on the port.
        TLaunchResult r = Launch(MultiplayerDocument(1, 1), cmMultiplayer, nullptr, Room());
        EXPECT_EQ(r.Code, 102);
        EXPECT_EQ(r.Msg, "Unable to connect to host: 127.0.0.1");
    }
    // Covers both launches above: neither got far enough to be counted as a running game.
    EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), 0u);
}

} // namespace
} // namespace zul::test

namespace zul::test {
namespace {

TEST_F(ClientLauncherTest, ClientLaunchersRunEachLaunchOnItsOwnThreadAndJoinThemAll)
{
    FakeDOSBox();
    // Declared outside the block so that it outlives the launchers whose handlers refer to it, and
    // atomic because those handlers can run on two threads at once.
    std::atomic<int> completions{0};
    {
        TZULClientLaunchers launchers(*host);
        // The ID is part of the configuration file's name, as in zul-77.conf. Both launches share
        // one game folder, so equal IDs would make them use the same file.
        for (const char *id : {"77", "78"}) {
            TZULClientLauncherParams p;
            p.Mode = cmSinglePlayer;
            p.Conf = Document();
            p.Conf->SetStringValue("ID", id);
            p.UserGame = UserGame();
            p.OnComplete = [&completions](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t code,
                                          const std::string &) {
                if (code == 0)
                    completions++;
            };
            launchers.CreateLauncher(std::move(p));
        }
        // Has to return before the count is read. Only completions with code 0 are counted, so the
        // final 2 means that both launches succeeded.
        launchers.WaitForAll();
        EXPECT_EQ(launchers.Count(), 0u);
    }
    EXPECT_EQ(completions.load(), 2);
}

} // namespace
} // namespace zul::test
