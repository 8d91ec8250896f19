// The program killed during a launch loses none of the player's files: a
// user plays Doom from My Games in the running program (its own start-up,
// as its own process, from a program folder laid out as the build makes it)
// against the stand-in service; the program is killed with SIGKILL right
// after each change it makes to the game or add-on folder and once while
// DOSBox runs, then started again, and its start-up must bring both folders
// back byte for byte. SIGTERM while DOSBox runs ends the game through the
// normal undo and a clean exit.
#include "tests/launch/killed_launch.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include "platform/fileio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

namespace zul::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The key pair of the shipped deployment file.
const char *const kAppKey = "00112233445566778899aabbccddeeff";
const char *const kPrivateKey = "ffeeddccbbaa99887766554433221100";

struct TRun {
    int Status = -1;
    std::string Out;
    bool Killed() const { return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL; }
    bool Exited() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
    int Value(const std::string &key) const
    {
        size_t at = Out.rfind(key + "=");
        return at == std::string::npos ? -1 : std::atoi(Out.c_str() + at + key.size() + 1);
    }
    bool Showed(const std::string &text) const { return Out.find(text) != std::string::npos; }
    // A message box came up after Play was pressed.
    bool BoxAfterPlay() const
    {
        const size_t play = Out.find("\nplay\n");
        return play != std::string::npos && Out.find("box: ", play) != std::string::npos;
    }
};

class ProgramLaunchKill : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        Root = dir.File("run") + "/";
        Program = Root + "program/";
        Game = Root + "games/doom/";
        AddOns = Root + "home/.zulclient/conf/custom/5/";
        AddZulAPIEndpoints(svc);
        AddLifeCycleEndpoints(svc);
        svc.AnswerJSON("GET", "/api/zul/games",
                       ZulOk(R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
                             R"({"ID":5,"Name":"Doom","GameTypeID":1,"RelayTypeID":1,"MaxNodes":4,"IsActive":true,)"
                             R"("Platforms":1,"HasSinglePlayExe":true}])"));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(R"("ID":7,"Profiles":[{"ID":11,"Name":"Main"}])"));
        svc.AnswerJSON("GET", "/api/zul/user/profile",
                       ZulOk(R"("ID":11,"Name":"Main","DefaultGameConfigTypeID":1,"Games":[)"
                             R"({"ID":77,"GameID":5,"GameConfigTypeID":1,"UseDOSBox":true}])"));
        svc.AnswerJSON("GET", "/api/zul/user/profile/game/runSinglePlayer",
                       ZulOk(R"("ID":"77","DOSBox":{"ConfFilename":"dosbox-staging.conf"},"DOSBoxSettings":{},)"
                             R"("Game":)" + KilledLaunchGame(GetParam(), Game)));
        ASSERT_TRUE(svc.Start()) << svc.LastError();

        // The program folder as the build makes it, with the deployment
        // file of an installation that names the stand-in service.
        fs::create_directories(Program);
        for (const fs::directory_entry &e : fs::directory_iterator(ZUL_PROGRAM_DIR))
            if (e.path().filename() != "zulclient")
                fs::copy(e.path(), Program + e.path().filename().string(), fs::copy_options::recursive);
        std::ofstream(Program + "conf/deployment.ini", std::ios::trunc)
            << "[Deployment]\nSite=" << svc.BaseURL() << "\nUpdateSite=" << svc.BaseURL()
            << "\nChatHost=127.0.0.1\nChatPort=1\nAppKey=" << kAppKey << "\nPrivateKey=" << kPrivateKey
            << "\nCAFile=" << svc.CAFile() << "\n";
        fs::create_directories(Root + "home");
        fs::create_directories(Root + "runtime");
        ::chmod((Root + "runtime").c_str(), 0700);
    }

    void Lay()
    {
        LayKilledLaunch(Root, Program, Program + "dosbox/dosbox", GetParam());
        for (const char *flag : {"killdosbox", "slowdosbox", "running"})
            fs::remove(Root + flag);
    }

    // Starts the program with its user; returns its process id (0 when it
    // could not be started).
    pid_t Start(const std::string &mode, int killAfter = 0)
    {
        std::vector<std::string> argv{std::string(ZUL_TEST_HELPER_DIR) + "/zul_launchkill_client", Program, mode,
                                      Game, AddOns, std::to_string(killAfter)};
        std::vector<std::string> vars;
        for (char **e = environ; *e; ++e) {
            const std::string var(*e);
            const std::string name = var.substr(0, var.find('='));
            if (name.rfind("ZUL_", 0) != 0 && name != "HOME" && name != "XDG_RUNTIME_DIR" && name != "QT_QPA_PLATFORM")
                vars.push_back(var);
        }
        vars.insert(vars.end(), {"HOME=" + Root + "home", "XDG_RUNTIME_DIR=" + Root + "runtime",
                                 "QT_QPA_PLATFORM=offscreen"});
        std::vector<char *> cargv, envp;
        for (auto &a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto &v : vars)
            envp.push_back(v.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, Out().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        pid_t pid = 0;
        if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), envp.data()) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy(&fa);
        return pid;
    }

    // Waits for the program to end (killing it after 90 s).
    TRun Wait(pid_t pid)
    {
        TRun run;
        if (pid <= 0)
            return run;
        const auto end = std::chrono::steady_clock::now() + 90s;
        while (::waitpid(pid, &run.Status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &run.Status, 0);
                run.Out = "(did not end in 90 s)\n";
                break;
            }
            std::this_thread::sleep_for(20ms);
        }
        std::string out;
        ReadWholeFile(Out(), out);
        run.Out += out;
        return run;
    }

    TRun Run(const std::string &mode, int killAfter = 0) { return Wait(Start(mode, killAfter)); }
    std::string Out() const { return dir.File("out.txt"); }
    std::string GameLog() const
    {
        std::string log;
        ReadWholeFile(Root + "home/.zulclient/logs/game.log", log);
        return log;
    }

    TTempFolder dir;
    TStandinService svc;
    std::string Root, Program, Game, AddOns;
};

TEST_P(ProgramLaunchKill, EveryKillPointIsUndoneByTheNextStart)
{
    Lay();
    const TFiles gameBefore = Snapshot(Game), addonsBefore = Snapshot(AddOns);
    TRun clean = Run("play");
    ASSERT_TRUE(clean.Exited()) << clean.Out;
    ASSERT_TRUE(clean.Showed("launch ended")) << clean.Out;
    EXPECT_FALSE(clean.BoxAfterPlay()) << clean.Out;
    ASSERT_NE(GameLog().find("DOSBox executed successfully."), std::string::npos) << GameLog();
    const int changes = clean.Value("changes");
    ASSERT_GT(changes, 5) << clean.Out;
    const TFiles gameAfterClean = Snapshot(Game);
    EXPECT_EQ(WithoutKept(gameAfterClean), gameBefore);
    EXPECT_EQ(Snapshot(AddOns), addonsBefore);
    const auto [kept, keptText] = KeptFile(GetParam());
    ASSERT_TRUE(gameAfterClean.count(kept)) << kept;
    EXPECT_EQ(gameAfterClean.at(kept), keptText);

    // Kill points: right after each change to the folders (the backups, the
    // patches, the undo's restores), then while DOSBox runs.
    for (int killAt = 1; killAt <= changes + 1; ++killAt) {
        SCOPED_TRACE("kill point " + std::to_string(killAt) + " of " + std::to_string(changes + 1));
        Lay();
        if (killAt > changes)
            WriteTestFile(Root + "killdosbox", "");
        TRun killed = Run("play", killAt <= changes ? killAt : 0);
        ASSERT_TRUE(killed.Killed()) << killed.Out;
        fs::remove(Root + "killdosbox");

        TRun again = Run("start");
        ASSERT_TRUE(again.Exited()) << again.Out;
        const TFiles now = Snapshot(Game);
        EXPECT_EQ(WithoutKept(now), gameBefore);
        for (const auto &[name, data] : now)
            if (!gameBefore.count(name)) {
                EXPECT_EQ(data, gameAfterClean.at(name)) << name;
            }
        EXPECT_EQ(Snapshot(AddOns), addonsBefore);
        EXPECT_TRUE(Snapshot(Root + "home/.zulclient/journal/").empty());
        if (HasFailure())
            break;
    }
}

TEST_P(ProgramLaunchKill, SIGTERMWhileDOSBoxRunsEndsTheGameThroughTheUndo)
{
    Lay();
    const TFiles gameBefore = Snapshot(Game), addonsBefore = Snapshot(AddOns);
    WriteTestFile(Root + "slowdosbox", "");
    const pid_t pid = Start("play");
    ASSERT_GT(pid, 0);
    for (int i = 0; i < 1200 && !fs::exists(Root + "running"); ++i)
        std::this_thread::sleep_for(25ms);
    EXPECT_TRUE(fs::exists(Root + "running"));
    const auto start = std::chrono::steady_clock::now();
    ::kill(pid, SIGTERM);
    TRun run = Wait(pid);
    EXPECT_TRUE(run.Exited()) << run.Out;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    EXPECT_EQ(WithoutKept(Snapshot(Game)), gameBefore);
    EXPECT_EQ(Snapshot(AddOns), addonsBefore);
    EXPECT_TRUE(Snapshot(Root + "home/.zulclient/journal/").empty());
    EXPECT_NE(GameLog().find("END OF LINE."), std::string::npos) << GameLog();
}

INSTANTIATE_TEST_SUITE_P(Variants, ProgramLaunchKill, ::testing::Values(1, 2));

} // namespace
} // namespace zul::test
