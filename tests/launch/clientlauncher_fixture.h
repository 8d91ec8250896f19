// A launch against a recording fake of the client: the stand-in service for
// the web calls, a program folder, a profile folder and a game folder of its
// own, and either Debian's DOSBox run headless or a stand-in DOSBox script
// that keeps copies of what the launch wrote.
#pragma once

#include "launch/clientlauncher.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "service/zuljovclient.h"
#include "tests/support/dosbox_runner.h"
#include "tests/support/eventlog.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace zul::test {

// Runs a real TZULClientLauncher from start to end inside a temporary folder and hands the test
// its code, its message and what it asked of the client. SetUp starts the local service, lays out
// the folders, loads a small catalogue into a web client and then builds the fake host around that
// client. A test adjusts host->Settings or the result of Document(), calls Launch, which returns
// only when the launch has ended, and then reads Calls, GameLog and the files. The host refers to
// the web client without owning it, so the client is created first and destroyed last.
inline const std::string kLauncherAppKey = "00112233445566778899aabbccddeeff";
inline const std::string kLauncherPrivateKey = "ffeeddccbbaa99887766554433221100";

// Records what the launch asks of the client.
class TFakeLauncherHost : public TZULLauncherHost {
public:
    // Keeps a reference to the client but its own copy of the settings, so later changes must go
    // through the host's Settings member.
    TFakeLauncherHost(TZULJOVClient &web, TZULLauncherSettings settings) : FWeb(web), Settings(std::move(settings)) {}

    TZULJOVClient &WebClient() override { return FWeb; }
    // Returned by value: a change a test makes before the launch is seen, while a copy already
    // handed out does not follow later changes.
    TZULLauncherSettings LauncherSettings() override { return Settings; }
    TDOSBoxINIClient DOSBoxINIClient() override
    {
        // Filled from the current fields on each call, so a test that moves UserPath has nothing
        // else to update.
        TDOSBoxINIClient c;
        c.UserPath = UserPath;
        c.SelectedProfileID = 11;
        c.ProgramPath = Settings.ProgramDir;
        return c;
    }
    // The same text as EXEHash64 in Document(), so the two agree unless a test changes one.
    std::string DOSBoxHash() override { return "hash-of-dosbox"; }
    std::string Version() override { return "3.1.0"; }
    // Running shows whether starts and ends balance, and the log shows how many starts there were.
    // A zero in Running alone could also mean that nothing was ever counted.
    void IncNumGamesRunning() override { Running++; Calls.Add("IncNumGamesRunning"); }
    void DecNumGamesRunning() override { Running--; Calls.Add("DecNumGamesRunning"); }
    void SetGameRunningEvent() override { Calls.Add("SetGameRunningEvent"); }
    void GameStarted(const std::shared_ptr<TZULGameRoom> &) override { Calls.Add("GameStarted"); }
    void SetCurrentProcessHandle(TProcessHandle handle) override { Handle = handle; }
    TProcessHandle CurrentProcessHandle() override { return Handle; }
    bool OpenGameDriver(const std::string &driverName, const std::string &program,
                        const std::vector<std::string> &args, TZULClientLauncher &owner, const std::string &workDir,
                        bool captureConsole, const TZULLaunchConsoleLineEvent &lineHandler, bool, bool) override
    {
        // Logged before the failure is thrown, so a driver that cannot be opened still leaves its
        // trace.
        Calls.Add("OpenGameDriver " + driverName);
        if (DriverFails)
            throw std::runtime_error("no such driver");
        // Runs the program directly, without any driver. The lambda drops the second argument of
        // the process callback and passes null on to the line handler.
        return RunProcess(program, args, nullptr, nullptr, &owner, workDir, captureConsole,
                          [&](const std::string &line, void *) { lineHandler(line, nullptr); }, false, false);
    }
    void GameLogEvent(const std::string &line) override { GameLog.Add(line); }
    void DisplayChatMessage(const std::shared_ptr<TZULGameRoom> &, const std::string &msg) override
    {
        Calls.Add("Chat " + msg);
    }
    void ServerWelcome(const std::shared_ptr<TZULGameRoom> &, const std::string &text) override
    {
        Calls.Add("ServerWelcome " + text);
    }
    std::string GetGameCustomPath(int gameID) override
    {
        // The closing slash is part of the contract: tests append file names to it, and
        // UpdateCustomCache cuts exactly this prefix off.
        return Settings.ProfileDir + ".zulclient/conf/custom/" + std::to_string(gameID) + "/";
    }
    bool GetGameCustomObjects(int gameID, bool force) override
    {
        // Reports success but loads nothing, so an id that a test wants in the catalogue must be
        // added by the test.
        Calls.Add("GetGameCustomObjects " + std::to_string(gameID) + (force ? " forced" : ""));
        return true;
    }
    void DeleteCustomCache(const std::string &id, int) override { Calls.Add("DeleteCustomCache " + id); }
    void DeleteCustomHash(const std::string &id, int) override { Calls.Add("DeleteCustomHash " + id); }
    void DeleteCustomCopied(const std::string &id, int) override { Calls.Add("DeleteCustomCopied " + id); }
    void UpdateCustomCache(const std::string &id, int, const std::string &archive,
                           const std::vector<std::string> &files) override
    {
        // Drops the temporary folder from the line so tests can compare fixed text: a file below
        // the custom folder such as extra/MAP01.WAD is logged by that relative name. The prefix is
        // that of game 5, so the files must lie below that game's folder.
        std::string line = "UpdateCustomCache " + id + " " + std::filesystem::path(archive).filename().string();
        for (const auto &f : files)
            line += " " + f.substr(GetGameCustomPath(5).size());
        Calls.Add(line);
    }
    bool CustomCopiedExists(const std::string &id, int) override
    {
        Calls.Add("CustomCopiedExists " + id);
        return CopiedExists;
    }
    bool ValidateCustomCopied(const std::string &id, int, const std::string &) override
    {
        Calls.Add("ValidateCustomCopied " + id);
        return CopiedValid;
    }
    bool CopyCustomFiles(const std::string &id, const std::shared_ptr<TZULGame> &, const std::string &,
                         TKEZData &) override
    {
        // No file is copied. Tests of native games can check the order of calls but not the copied
        // contents.
        Calls.Add("CopyCustomFiles " + id);
        return true;
    }
    std::unique_ptr<TZULLaunchProgressView> CreateSyncProgressView() override
    {
        Calls.Add("CreateSyncProgressView");
        return std::make_unique<TZULLaunchProgressView>();
    }

    bool Has(const std::string &call) const { return Calls.CountOf(call) > 0; }

    TZULJOVClient &FWeb;
    TZULLauncherSettings Settings;
    std::string UserPath;
    // Atomic, like Handle, because the launcher is started and then waited for, and its calls may
    // come from a thread other than the test's.
    std::atomic<int> Running{0};
    std::atomic<TProcessHandle> Handle{kNoProcessHandle};
    bool DriverFails = false;
    bool CopiedExists = false;
    bool CopiedValid = false;
    TEventLog Calls;
    TEventLog GameLog;
};

// Code starts at -1, which the completion's uint8_t can never deliver, so a launch that never
// completes cannot pass for a success with 0.
struct TLaunchResult {
    int Completions = 0;
    int Code = -1;
    std::string Msg;
};

// Gives each test its own service, folders, web client and host. A derived SetUp must call this
// one first and stop on a fatal failure, since the members may then be unset.
class ClientLauncherTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        // A static default shared by the whole process, which is why TearDown sets it again.
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        // The folder names carry a closing slash because file names are simply appended to them
        // throughout.
        Home = dir.File("home") + "/";
        Program = dir.File("program") + "/";
        Game = dir.File("games/doom") + "/";
        std::filesystem::create_directories(Home);
        std::filesystem::create_directories(Program + "etc");
        std::filesystem::create_directories(Game);
        std::filesystem::create_directories(dir.File("logs"));
        // DOSBox writes its own settings below HOME; keep it in the test's folder.
        setenv("HOME", Home.c_str(), 1);
        // SDL's dummy drivers let a real DOSBox run without a display or sound device. Child
        // processes inherit both variables.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // This is the base configuration that Document() names, so an unedited document finds it.
        WriteFile(Program + "etc/dosbox-staging.conf", "[sdl]\r\nfullscreen=false\r\n[dosbox]\r\nmachine=svga_s3\r\n");

        web = std::make_unique<TZULJOVClient>(svc.BaseURL(), "3.1.0", kLauncherAppKey, kLauncherPrivateKey);
        web->SetProgramDir(Program);
        // The catalogue has to be on disk before getGames reads it. UserGame and the custom path
        // rely on game 5 being in it.
        WriteFile(Program + "games.json",
                  R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],)"
                  R"("Games":[{"ID":5,"Name":"Doom","Platforms":1},{"ID":9,"Name":"Warcraft II","Platforms":2}]})");
        ASSERT_TRUE(web->getGames(Program + "games.json"));

        TZULLauncherSettings s;
        s.ProfileDir = Home;
        s.ProgramDir = Program;
        s.LogPath = dir.File("logs") + "/";
        s.DOSBoxProgram = DOSBoxProgram();
        // A name that no installed program should have, so native launches end the same way on a
        // machine that does have Wine.
        s.WineProgram = "zul-test-no-wine";
        s.Site = svc.BaseURL();
        host = std::make_unique<TFakeLauncherHost>(*web, s);
        host->UserPath = Home + ".zulclient/users/7/";
    }
    void TearDown() override
    {
        // The host holds a reference to the web client and therefore goes first.
        host.reset();
        web.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    static void WriteFile(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // A failed ASSERT leaves only this function. The test is marked as failed, but its next
        // lines still run.
        ASSERT_TRUE(WriteFileAtomic(path, text)) << path;
    }
    static std::string ReadFile(const std::string &path)
    {
        std::string out;
        // The result is not checked, so a file that cannot be read shows up as a mismatch in the
        // caller's comparison.
        ReadWholeFile(path, out);
        return out;
    }
    // Every file below the folder with its bytes.
    static std::map<std::string, std::string> Snapshot(const std::string &folder)
    {
        // Keys are relative to the folder, which must be given with its closing slash:
        // games/doom/GO.BAT becomes GO.BAT. Folders are entered as "<dir>", so even a new empty
        // folder makes two snapshots differ.
        std::map<std::string, std::string> out;
        for (auto &e : std::filesystem::recursive_directory_iterator(folder))
            out[e.path().string().substr(folder.size())] = e.is_regular_file() ? ReadFile(e.path().string()) : "<dir>";
        return out;
    }

    // A DOSBox stand-in: keeps the configuration it was given as
    // <out>/conf.txt and the game folder's file list as <out>/files.txt,
    // runs extra, then exits with 0.
    std::string FakeDOSBox(const std::string &extra = {})
    {
        std::string out = dir.File("dosbox-out");
        std::filesystem::create_directories(out);
        // The script walks through its arguments and copies the file after each -conf, so with
        // several of them the last copy remains. Because extra runs before a fixed exit 0, its own
        // failure does not change the result.
        std::string script = dir.File("fakedosbox/dosbox");
        WriteFile(script, "#!/bin/sh\n"
                          "while [ $# -gt 0 ]; do if [ \"$1\" = -conf ]; then cp \"$2\" '" + out + "/conf.txt'; fi; shift; done\n"
                          "ls -1 '" + Game + "' > '" + out + "/files.txt'\n" + extra + "\nexit 0\n");
        ::chmod(script.c_str(), 0755);
        // Takes effect for launches started after this call. Without it the launch uses the
        // program found by DOSBoxProgram().
        host->Settings.DOSBoxProgram = script;
        return out;
    }

    // A Doom user game (DOSBox unless native) of catalogue game 5 or 9.
    std::shared_ptr<TZULUserGame> UserGame(bool dosbox = true, int gameID = 5)
    {
        TKEZData data(fmt_UserGame(dosbox, gameID));
        return std::make_shared<TZULUserGame>(data, web->getGameObject(gameID));
    }
    static std::string fmt_UserGame(bool dosbox, int gameID)
    {
        // The id 77 is the one in Document(), so the user game and the document describe the same
        // game.
        return std::string(R"({"ID":77,"GameID":)") + std::to_string(gameID) + R"(,"GameConfigTypeID":1,"UseDOSBox":)" +
               (dosbox ? "true" : "false") + "}";
    }

    // The launch document of a single-player Doom run; edit before use.
    std::unique_ptr<TKEZData> Document()
    {
        auto doc = std::make_unique<TKEZData>(
            R"({"ID":"77","DOSBox":{"ConfFilename":"dosbox-staging.conf","EXEHash64":"hash-of-dosbox"},)"
            R"("DOSBoxSettings":{},"Game":{"ID":5,"Name":"Doom","Exe":"DOOM.EXE"}})");
        // Set separately because the temporary path is known only at run time, and this way it
        // needs no escaping inside the JSON text.
        doc->GetObjectValue("Game")->SetStringValue("Path", Game);
        return doc;
    }

    // Runs a launch to its end.
    TLaunchResult Launch(std::unique_ptr<TKEZData> doc, TZULClientLauncherMode mode = cmSinglePlayer,
                         std::shared_ptr<TZULUserGame> userGame = nullptr, std::shared_ptr<TZULGameRoom> room = nullptr,
                         bool toPrompt = false)
    {
        // The completion writes here by reference, which is sound because WaitFor returns before
        // this function reads the result and leaves.
        TLaunchResult result;
        TZULClientLauncherParams p;
        p.Mode = mode;
        // The document is moved into the launch, so a test with several launches needs a new one
        // for each.
        p.Conf = std::move(doc);
        p.GameRoom = std::move(room);
        p.ToPrompt = toPrompt;
        p.UserGame = userGame ? std::move(userGame) : UserGame();
        p.OnComplete = [&result](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t code, const std::string &msg) {
            // Counted and not just noted, so a launch that completes twice is visible to the test.
            result.Completions++;
            result.Code = code;
            result.Msg = msg;
        };
        TZULClientLauncher launcher(*host, std::move(p));
        launcher.Start();
        launcher.WaitFor();
        return result;
    }

    bool GameLogHas(const std::string &part) const
    {
        // Searches for a part of a line, in the game log only. Chat messages are kept in Calls.
        for (const auto &l : host->GameLog.Events())
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }

    TStandinService svc;
    TTempFolder dir;
    std::string Home, Program, Game;
    std::unique_ptr<TZULJOVClient> web;
    std::unique_ptr<TFakeLauncherHost> host;
};

} // namespace zul::test
