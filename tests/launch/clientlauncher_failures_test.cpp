// The failure paths of a launch and the codes their completion receives.
#include "tests/launch/clientlauncher_fixture.h"

#include <functional>

namespace zul::test {
namespace {

// Drives a launch into each of its failure paths from one table and checks the code, the start of
// the message and the state left behind. A case's setup edits the document, the host or the
// folders just before the launch, and the loop first puts back whatever an earlier case may have
// changed. The checks after the launch are the same for each case: one completion, no game still
// counted as running, one running event, no "GameStarted" and no leftover files. A second test
// pins one full message and the absence of chat lines without a room.
struct TFailureCase {
    std::string what;
    std::function<void(ClientLauncherTest &, TKEZData &game, TKEZData &doc)> setup;
    int code;
    std::string msg;  // the message's beginning
    TZULClientLauncherMode mode = cmSinglePlayer;
    bool dosbox = true;
    bool gameStarts = false;
};

// Makes the fixture's protected members public, because the table's lambdas reach them through a
// reference and not through their own object. The lambdas receive a ClientLauncherTest and cast it
// down to this class, which holds because the object passed is the running test itself.
class ClientLauncherFailureTest : public ClientLauncherTest {
public:
    using ClientLauncherTest::dir;
    using ClientLauncherTest::Game;
    using ClientLauncherTest::Home;
    using ClientLauncherTest::host;
    using ClientLauncherTest::Program;
    using ClientLauncherTest::svc;
    using ClientLauncherTest::WriteFile;
};

TEST_F(ClientLauncherFailureTest, ReturnCodesOfTheFailurePaths)
{
    FakeDOSBox();
    const std::string fakeDOSBox = host->Settings.DOSBoxProgram;
    const TZULLauncherSettings settings = host->Settings;
    std::vector<TFailureCase> cases = {
        {"profile folder missing",
         [](ClientLauncherTest &, TKEZData &, TKEZData &) {}, 104, "User profile path ["},
        {"DOSBox folder missing",
         [](ClientLauncherTest &t, TKEZData &, TKEZData &) {
             // Here even the folder "nowhere" is absent, which gives 106. The next case creates
             // the folder but not the program in it and gets 113.
             static_cast<ClientLauncherFailureTest &>(t).host->Settings.DOSBoxProgram =
                 static_cast<ClientLauncherFailureTest &>(t).dir.File("nowhere/dosbox");
         },
         106, "DOSBox path is invalid ["},
        {"DOSBox program missing",
         [](ClientLauncherTest &t, TKEZData &, TKEZData &) {
             auto &f = static_cast<ClientLauncherFailureTest &>(t);
             std::filesystem::create_directories(f.Program + "dosbox");
             f.host->Settings.DOSBoxProgram = f.Program + "dosbox/dosbox";
         },
         113, "DOSBox executable does not exist."},
        {"base configuration missing",
         [](ClientLauncherTest &, TKEZData &, TKEZData &doc) {
             // SetUp writes only dosbox-staging.conf into the etc folder, so this name finds
             // nothing.
             doc.GetObjectValue("DOSBox")->SetStringValue("ConfFilename", "missing.conf");
         },
         111, "Unable to copy DOSBox configuration file to your profile directory."},
        {"base configuration outside the etc folder",
         [](ClientLauncherTest &, TKEZData &, TKEZData &doc) {
             // This file does exist, one level above etc, so the failure comes from leaving the
             // folder and not from a missing file.
             doc.GetObjectValue("DOSBox")->SetStringValue("ConfFilename", "../games.json");
         },
         111, "Unable to copy DOSBox configuration file"},
        {"support file missing",
         [](ClientLauncherTest &, TKEZData &game, TKEZData &) { game.SetStringValue("CopyFiles", "NOPE.EXE=NOPE.EXE"); },
         116, "Unable to copy necessary files to game path."},
        {"support file target outside the game folder",
         [](ClientLauncherTest &t, TKEZData &game, TKEZData &) {
             auto &f = static_cast<ClientLauncherFailureTest &>(t);
             // The source is really there, which leaves the target as the only reason to fail. It
             // would resolve to games/escape.exe, and the loop checks that this file never
             // appears.
             f.WriteFile(f.Program + "etc/OK.EXE", "ok");
             game.SetStringValue("CopyFiles", "OK.EXE=../escape.exe");
         },
         116, "Unable to copy necessary files to game path."},
        {"DeHackEd program missing",
         [](ClientLauncherTest &t, TKEZData &game, TKEZData &) {
             auto &f = static_cast<ClientLauncherFailureTest &>(t);
             // DEHACKED.EXE is supplied, so the missing piece is NOPE.EXE, the program named by
             // DeHackedExe.
             f.WriteFile(f.Program + "etc/exe_hacks/DEHACKED.EXE", "dh");
             game.SetBoolValue("AllowDeHacked", true);
             game.SetBoolValue("RequiresDeHacked", true);
             game.SetStringValue("DeHackedPatches", "PATCH.DEH");
             game.SetStringValue("DeHackedExe", "NOPE.EXE");
         },
         116, "Unable to copy necessary files to game path."},
        {"DOS path leaving the game folder",
         [](ClientLauncherTest &, TKEZData &game, TKEZData &) { game.SetStringValue("DOSPath", "../../etc"); }, 110,
         "Configuration is invalid or corrupt."},
        {"game folder missing",
         [](ClientLauncherTest &t, TKEZData &game, TKEZData &) {
             // Replaces the path that Document() filled in with the test's own game folder.
             game.SetStringValue("Path", static_cast<ClientLauncherFailureTest &>(t).dir.File("games/none"));
         },
         109, "Game path does not exist. ["},
        {"CD image missing",
         [](ClientLauncherTest &t, TKEZData &game, TKEZData &) {
             game.SetBoolValue("MountCD", true);
             // This flag separates the two CD cases: with it LocalCD must be an existing image and
             // the code is 107, without it LocalCD must be a folder and the code is 108.
             game.SetBoolValue("CDIsImage", true);
             game.SetStringValue("VirtualCD", "D");
             game.SetStringValue("LocalCD", static_cast<ClientLauncherFailureTest &>(t).dir.File("doom.iso"));
         },
         107, "CD image does not exist. ["},
        {"CD folder missing",
         [](ClientLauncherTest &t, TKEZData &game, TKEZData &) {
             game.SetBoolValue("MountCD", true);
             game.SetStringValue("VirtualCD", "D");
             game.SetStringValue("LocalCD", static_cast<ClientLauncherFailureTest &>(t).dir.File("cd"));
         },
         108, "CD path does not exist. ["},
        {"capture folder cannot be made",
         [](ClientLauncherTest &t, TKEZData &, TKEZData &) {
             auto &f = static_cast<ClientLauncherFailureTest &>(t);
             // No folder can be made below a plain file, not even by root, whereas missing write
             // permission would not stop root.
             f.WriteFile(f.dir.File("afile"), "x");
             f.host->UserPath = f.dir.File("afile") + "/user/";
         },
         118, "Unable to create capture path ["},
        {"start report refused",
         [](ClientLauncherTest &t, TKEZData &, TKEZData &) {
             // The completion must carry the service's own text, not a general one from the
             // launcher.
             static_cast<ClientLauncherFailureTest &>(t).svc.AnswerJSON(
                 "PUT", "/api/zul/user/profile/game/spGameStarted", ZulFail(2070, "Not your game"));
         },
         127, "Not your game"},
        {"unknown voice codec",
         [](ClientLauncherTest &, TKEZData &, TKEZData &doc) {
             TKEZData &server = *doc.GetObjectValue("Server");
             // The codec is set together with audio chat and the case runs in multiplayer mode.
             server.SetBoolValue("AllowAudioChat", true);
             server.SetIntValue("ACCodec", 99);
         },
         110, "Configuration is invalid or corrupt.", cmMultiplayer},
        {"native multiplayer game without IPX wrapper", [](ClientLauncherTest &, TKEZData &, TKEZData &) {}, 151,
         "A network device has not been set.", cmMultiplayer, false},
        {"native game without Wine", [](ClientLauncherTest &, TKEZData &, TKEZData &) {}, 112,
         "Game failed to execute.", cmSinglePlayer, false, true},
        {"native CD image without DAEMON Tools",
         [](ClientLauncherTest &t, TKEZData &game, TKEZData &) {
             auto &f = static_cast<ClientLauncherFailureTest &>(t);
             // The image exists, so what is missing is the program that would mount it.
             f.WriteFile(f.Game + "cd.iso", "iso");
             game.SetBoolValue("GameIsISO", true);
             game.SetStringValue("GameISO", "cd.iso");
         },
         150, "DAEMON Tools does not exist. [", cmSinglePlayer, false},
        {"configuration folder cannot be made",
         [](ClientLauncherTest &t, TKEZData &, TKEZData &) {
             auto &f = static_cast<ClientLauncherFailureTest &>(t);
             // A plain file takes the place of the folder the launch wants to create. The end of
             // the loop removes it again.
             f.WriteFile(f.Home + ".zulclient/conf", "not a folder");
         },
         125, "Unable to create client user configuration path ["},
    };
    for (TFailureCase &c : cases) {
        SCOPED_TRACE(c.what);
        host->Settings = settings;
        host->Settings.DOSBoxProgram = fakeDOSBox;
        // The capture folder case points this below a plain file, which would break the cases
        // after it.
        host->UserPath = Home + ".zulclient/users/7/";
        // The first case has an empty setup, so its missing profile folder is arranged here and
        // picked out by its code.
        if (c.code == 104)
            host->Settings.ProfileDir = dir.File("nohome") + "/";
        // Restores the accepting answer after the case in which the service refuses the start
        // report.
        svc.AnswerJSON("PUT", "/api/zul/user/profile/game/spGameStarted", ZulOk());
        // The counts below are meant per case, so calls from earlier rounds must not remain.
        host->Calls.Clear();
        auto doc = Document();
        // Runs after the resets above, otherwise they would undo what the case arranges.
        c.setup(*this, *doc->GetObjectValue("Game"), *doc);
        TLaunchResult r = Launch(std::move(doc), c.mode, UserGame(c.dosbox));
        EXPECT_EQ(r.Completions, 1);
        EXPECT_EQ(r.Code, c.code) << r.Msg;
        // Matches the beginning only: "Game path does not exist. [" is compared and the temporary
        // path after it is ignored.
        EXPECT_EQ(r.Msg.rfind(c.msg, 0), 0u) << r.Msg;
        // Only the native game without Wine gets as far as being counted. The flag means that the
        // count was raised, not that a program ran, as the GameStarted check shows.
        EXPECT_EQ(host->Calls.CountOf("IncNumGamesRunning"), c.gameStarts ? 1u : 0u);
        // Whatever was counted up must have been counted down again, or the client would go on
        // believing that a game is running.
        EXPECT_EQ(host->Running.load(), 0);
        EXPECT_EQ(host->Calls.CountOf("SetGameRunningEvent"), 1u);
        EXPECT_EQ(host->Calls.CountOf("GameStarted"), 0u) << "no game ran, so the room must not say it launched";
        // The generated configuration carries the id 77 of the document and must not stay in the
        // game folder after a failure.
        EXPECT_FALSE(std::filesystem::exists(Game + "zul-77.conf"));
        EXPECT_FALSE(std::filesystem::exists(dir.File("games/escape.exe")));
        std::error_code ec;
        // Removes the planted file or an empty folder left by a launch, which would otherwise keep
        // the last case from writing its file there. The error code keeps a folder that is not
        // empty from throwing.
        std::filesystem::remove(Home + ".zulclient/conf", ec);
    }
}

TEST_F(ClientLauncherTest, ProfileFolderMessageNamesTheFolderAndGameLogOnlyForRoomlessChatLines)
{
    host->Settings.ProfileDir = dir.File("missing") + "/";
    TLaunchResult r = Launch(Document());
    EXPECT_EQ(r.Code, 104);
    // The folder is quoted just as the setting holds it, with its closing slash.
    EXPECT_EQ(r.Msg, "User profile path [" + dir.File("missing") + "/] does not exist.");
    // No room: the end steps' lines went to the log only.
    for (const auto &c : host->Calls.Events())
        EXPECT_NE(c.rfind("Chat ", 0), 0u) << c;
}

} // namespace
} // namespace zul::test
