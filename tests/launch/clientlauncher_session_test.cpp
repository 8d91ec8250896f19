// The network session of a multiplayer launch: a scripted hosted server's
// answers, a lost connection during the game, hosting the room's relay, the
// peer-to-peer relay, and the launch document's readings.
#include "tests/launch/clientlauncher_fixture.h"

#include "foundation/KEZBuffer.h"
#include "foundation/KEZGUIUtils.h"
#include "netplay/server.h"
#include "tests/support/scriptedserver.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace zul::test {
namespace {

// Builds one complete server message as raw bytes. The order is fixed: the header is begun, the
// optional payload appended, and the frame sealed once its content is final. An empty payload
// function is skipped.
std::string Frame(uint16_t id, const std::function<void(TKEZBuffer &)> &payload = {})
{
    TKEZBuffer b(kServerMaxFrameSize);
    BeginServerFrame(b, id, 1234);
    if (payload)
        payload(b);
    SealServerFrame(b);
    // The size is passed along because a frame can contain zero bytes, at which a plain C string
    // would be cut off.
    return std::string(reinterpret_cast<const char *>(b.Buffer()), b.Size());
}

class ClientLauncherSessionTest : public ClientLauncherTest {
protected:
    // The extra text is pasted in just before the closing brace, so it must start with a comma, as
    // in ,"IsP2P":true. Left empty, it gives a plain hosted room.
    std::shared_ptr<TZULGameRoom> Room(const std::string &extra = {})
    {
        TKEZData data(R"({"ID":"room-1","Name":"Deathmatch","GameID":5,"MaxNodes":4,"ServerID":"srv1")" + extra + "}");
        return std::make_shared<TZULGameRoom>(data);
    }
    // The parameter host hides the fixture's member of the same name inside this method.
    std::unique_ptr<TKEZData> MultiplayerDocument(const std::string &host, uint16_t port)
    {
        auto doc = Document();
        doc->SetStringValue("ID", "net-42");
        TKEZData &server = *doc->GetObjectValue("Server");
        server.SetStringValue("Host", host);
        server.SetStringValue("LocalAddress", "127.0.0.1");
        server.SetIntValue("Port", port);
        server.SetIntValue("RelayPort", 1);
        server.SetIntValue("RelayType", 1);
        return doc;
    }
};

// Each case gets a new server and a new launch, and differs only in what the server does after
// asking for credentials. All of them must end before the game is counted as running.
TEST_F(ClientLauncherSessionTest, ScriptedServerAnswers)
{
    FakeDOSBox();
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    struct Case {
        std::string what;
        std::string answer;  // after message 100; empty: close the connection
        int code;
        std::string msg;
    } cases[] = {
        {"server full", Frame(smServerFull), 101, "Server full."},
        {"access denied", Frame(smAccessDenied), 124, "Access denied.  Please try again."},
        {"closed before an answer", "", 103, "A server communication error occurred."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TScriptedServer server;
        // The thread uses server and c by reference, so it must be joined before this round of the
        // loop ends.
        std::thread script([&] {
            if (!server.WaitForClient())
                return;
            server.Send(Frame(smSendCredentials));
            // The script doesn't read the login. The pause separates the request for credentials
            // from the answer, leaving the launcher time to react in between.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            if (c.answer.empty())
                server.CloseClient();
            else
                server.Send(c.answer);
            server.WaitClosed();
        });
        TLaunchResult r = Launch(MultiplayerDocument("127.0.0.1", server.Port()), cmMultiplayer, nullptr, Room());
        // Destroying a thread that is still joinable ends the process. The checks come after the
        // join and use EXPECT, so a failed one can't skip it.
        script.join();
        EXPECT_EQ(r.Code, c.code) << r.Msg;
        EXPECT_EQ(r.Msg, c.msg);
        EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), 0u);
    }
}

TEST_F(ClientLauncherSessionTest, LosingTheServerDuringTheGameEndsTheGameWith153)
{
    // The marker file is written only if the fake game gets through its full 20 seconds, so its
    // absence below goes with a game that was cut short.
    std::string out = FakeDOSBox("sleep 20; touch '" + dir.File("dosbox-out") + "/reached-end'");
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    TScriptedServer server;
    std::thread script([&] {
        if (!server.WaitForClient())
            return;
        server.Send(Frame(smSendCredentials));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.Send(Frame(smAccessGranted, [](TKEZBuffer &b) { WriteAccessGrantedMessage(b, 1, 0x0100007f, 5000, ""); }));
        // Once the game runs, the server goes away.
        for (int i = 0; i < 200 && !std::filesystem::exists(out + "/files.txt"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        server.CloseClient();
    });
    auto room = Room();
    TLaunchResult r = Launch(MultiplayerDocument("127.0.0.1", server.Port()), cmMultiplayer, nullptr, room);
    script.join();
    EXPECT_EQ(r.Code, 153);
    EXPECT_EQ(r.Msg, "You appear to have lost connection to the ZUL Server.");
    EXPECT_FALSE(std::filesystem::exists(out + "/reached-end"));
    // The lost connection must still go through the normal cleanup: the room is marked as not
    // running and the host's count is back at zero.
    EXPECT_FALSE(room->GameRunning());
    EXPECT_EQ(host->Running.load(), 0);
}

// When the server's public address equals the client's own remote address, both sit behind one
// router and the server's local address is used instead.
TEST_F(ClientLauncherSessionTest, JoiningUserBehindTheSameRouterUsesTheServersLocalAddress)
{
    FakeDOSBox();
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    svc.AnswerJSON("GET", "/api/session", ZulOk(R"("id":"sess-1","RemoteAddress":"127.0.0.1")"));
    ASSERT_TRUE(web->getSession());
    TScriptedServer server;
    std::thread script([&] {
        if (server.WaitForClient()) {
            server.Send(Frame(smSendCredentials));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Ends the launch early without a game. The resulting code 101 also shows that the
            // launcher reached this server through the address it chose.
            server.Send(Frame(smServerFull));
            server.WaitClosed();
        }
    });
    TLaunchResult r = Launch(MultiplayerDocument("localhost", server.Port()), cmMultiplayer, nullptr, Room());
    script.join();
    EXPECT_EQ(r.Code, 101);
    EXPECT_TRUE(GameLogHas("Resolving server's host address [localhost]..."));
    EXPECT_TRUE(GameLogHas("Server's public address [127.0.0.1] = client's remote address [127.0.0.1].  Using "
                           "server's local address [127.0.0.1]"));
}

// The test starts no server itself. IsServer makes the launch create one, join it as a client, and
// stop it once the game is over.
TEST_F(ClientLauncherSessionTest, HostingUserRunsTheRelayAndJoinsIt)
{
    FakeDOSBox();
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    auto doc = MultiplayerDocument("127.0.0.1", 0);
    doc->GetObjectValue("Server")->SetBoolValue("IsServer", true);
    doc->GetObjectValue("Server")->SetIntValue("RelayPort", 0);
    auto room = Room();
    // Has to exist before the launch, since the room's chat lines are delivered through it.
    CreateGUIEventQueue();
    TLaunchResult r = Launch(std::move(doc), cmMultiplayer, nullptr, room);
    EXPECT_EQ(r.Code, 0) << r.Msg;
    // The room's chat lines arrive through the GUI event queue.
    EXPECT_TRUE(host->Calls.WaitFor([](const std::vector<std::string> &v) {
        return std::find(v.begin(), v.end(), "Chat *Server stopped.*") != v.end();
    }));
    DestroyGUIEventQueue();
    for (const char *line : {"You are the server.", "Server created!", "Server started!", "Access granted.",
                             "DOSBox executed successfully.", "Stopping server...", "Server stopped."})
        EXPECT_TRUE(GameLogHas(line)) << line;
    EXPECT_TRUE(host->Has("Chat *Server started!*"));
}

TEST_F(ClientLauncherSessionTest, PeerToPeerRoomRunsTheRelayForTheGame)
{
    std::string out = FakeDOSBox();
    host->Settings.DOSBoxNetworkDeviceName = "auto";
    host->Settings.SyncServerHost = "127.0.0.1";
    host->Settings.SyncServerPort = 9;  // nobody answers: the relay runs without peers
    // A peer-to-peer launch has no server to reach, so host and port stay empty. The document and
    // the room both carry the IsP2P flag.
    auto doc = MultiplayerDocument("", 0);
    doc->GetObjectValue("Server")->SetBoolValue("IsP2P", true);
    auto room = Room(R"(,"IsP2P":true)");
    TLaunchResult r = Launch(std::move(doc), cmMultiplayer, nullptr, room);
    EXPECT_EQ(r.Code, 0) << r.Msg;
    EXPECT_TRUE(GameLogHas("ZUL P2P mode enabled."));
    EXPECT_NE(ReadFile(out + "/conf.txt").find("ipxnet connect 127.0.0.1 "), std::string::npos);
    EXPECT_FALSE(room->GameRunning());
    std::vector<std::string> calls;
    for (const auto &req : svc.Requests())
        if (req.Path.rfind("/api/zul/gameroom/", 0) == 0)
            calls.push_back(req.Path);
    // Even without a hosted server, the room is connected once before the game and disconnected
    // once after it.
    EXPECT_EQ(calls, (std::vector<std::string>{"/api/zul/gameroom/connect", "/api/zul/gameroom/disconnect"}));
}

// ---------------------------------------------------------------------------
// Readings of the launch document
// ---------------------------------------------------------------------------

TEST_F(ClientLauncherTest, DOSPathAndAlternativeProgramReadings)
{
    std::string out = FakeDOSBox();
    // SECOND exists and FIRST isn't created, so the list "FIRST,SECOND" has to fall through to its
    // second entry.
    std::filesystem::create_directories(Game + "SECOND");
    // A replaced program keeps its arguments: "DOOM.EXE -x" becomes "DOOM2.EXE -x". The Glide case
    // also drops -novoodoo but leaves the spaces on both sides of it, which gives the two spaces
    // in "GAME3D.EXE  -y". A setup run ignores the alternative program.
    struct Case {
        std::string what;
        std::string dosPath;
        std::string exe, altExe;
        bool use3DFX;
        TZULClientLauncherMode mode;
        std::string mountLine;  // the C: mount
        std::string gameLine;   // the game command
    } cases[] = {
        {"DOS path equal to the last component", "DOOM", "DOOM.EXE", "", false, cmSinglePlayer,
         "mount C \"" + Game + "\"", "DOOM.EXE"},
        {"list whose second entry exists", "FIRST,SECOND", "DOOM.EXE", "", false, cmSinglePlayer,
         "mount C \"" + Game + "SECOND/\"", "DOOM.EXE"},
        {"alternative program when the first is missing", "", "DOOM.EXE -x", "DOOM2.EXE", false, cmSinglePlayer,
         "mount C \"" + Game + "\"", "DOOM2.EXE -x"},
        {"Glide build", "", "GAME.EXE -novoodoo -y", "GAME3D.EXE", true, cmSinglePlayer, "mount C \"" + Game + "\"",
         "GAME3D.EXE  -y"},
        {"setup run keeps the program", "", "DOOM.EXE", "DOOM2.EXE", false, cmSetup, "mount C \"" + Game + "\"",
         "DOOM.EXE"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto doc = Document();
        TKEZData &game = *doc->GetObjectValue("Game");
        game.SetStringValue("DOSPath", c.dosPath);
        game.SetStringValue("Exe", c.exe);
        game.SetStringValue("AltExe", c.altExe);
        game.SetBoolValue("Use3DFX", c.use3DFX);
        TLaunchResult r = Launch(std::move(doc), c.mode);
        ASSERT_EQ(r.Code, 0) << r.Msg;
        std::string conf = ReadFile(out + "/conf.txt");
        EXPECT_NE(conf.find(c.mountLine + "\r\n"), std::string::npos) << conf;
        // Line breaks on both sides force a match of the whole line, so "DOOM.EXE" can't be
        // satisfied by "DOOM.EXE -x".
        EXPECT_NE(conf.find("\r\n" + c.gameLine + "\r\n"), std::string::npos) << conf;
    }
}

TEST_F(ClientLauncherTest, ConfigurationType7MountsTheParentAndShortensTheFolderName)
{
    std::string out = FakeDOSBox();
    // The trailing slash matters, because the expected mount path is this string with "../" added.
    std::string longGame = dir.File("games/LONGGAMENAME") + "/";
    std::filesystem::create_directories(longGame);
    auto doc = Document();
    doc->GetObjectValue("Game")->SetStringValue("Path", longGame);
    doc->GetObjectValue("Game")->SetIntValue("ConfigFileType", 7);
    TLaunchResult r = Launch(std::move(doc));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    std::string conf = ReadFile(out + "/conf.txt");
    // The 12 letters of LONGGAMENAME don't fit a DOS name of eight, so the script enters the
    // folder by its short form: the first six letters plus ~1. The three lines are matched as one
    // block, which also fixes their order.
    EXPECT_NE(conf.find("mount C \"" + longGame + "../\"\r\nC:\r\nCD LONGGA~1\r\n"), std::string::npos) << conf;
}

} // namespace
} // namespace zul::test
