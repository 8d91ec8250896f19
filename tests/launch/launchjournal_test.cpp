// A launch killed at any step leaves nothing lost: the helper program runs a
// real launch and is killed right after each file change it makes (and once
// while the stand-in DOSBox runs); the start-up replay, or the next launch
// of the same game, must bring the game folder back byte for byte.
#include "launch/launchjournal.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"
#include "tests/launch/killed_launch.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <spawn.h>
#include <thread>
#include <sys/stat.h>
#include <sys/wait.h>

// POSIX expects the program to declare this itself. RunHelper hands it to posix_spawn, so the
// helper runs with the test's own environment.
extern char **environ;

namespace zul::test {
namespace {

namespace fs = std::filesystem;

// How one helper process ended and what it printed. Status is the raw value from waitpid, so it
// has to be read through the W macros: a helper that returned 1 and one killed by a signal both
// give a nonzero number.
struct TRun {
    int Status = 0;
    std::string Out;
    bool Killed() const { return WIFSIGNALED(Status) && WTERMSIG(Status) == SIGKILL; }
    bool Exited() const { return WIFEXITED(Status) && WEXITSTATUS(Status) == 0; }
    int Value(const std::string &key) const
    {
        // The last occurrence counts, so a later report wins over an earlier one. For "code=128"
        // the number starts after the key and its equals sign, and atoi stops at the first
        // character that is no digit. A missing key gives -1, which none of the checks in these
        // tests accepts.
        size_t at = Out.rfind(key + "=");
        return at == std::string::npos ? -1 : std::atoi(Out.c_str() + at + key.size() + 1);
    }
};

// Runs the helper to its end; pidFile, when given, gets its process id.
TRun RunHelper(const std::vector<std::string> &args, const std::string &outFile, const std::string &pidFile = {})
{
    std::vector<std::string> argv{std::string(ZUL_TEST_HELPER_DIR) + "/zul_launch_run"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char *> cargv;
    // The pointers lead into the strings held by argv, so argv must not grow or change between
    // this loop and the spawn.
    for (auto &a : argv)
        cargv.push_back(a.data());
    // posix_spawn finds the end of the argument list by this null pointer.
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Applied in the child only. O_TRUNC empties what an earlier run wrote to the same file, so
    // Value cannot find a number from that run. Standard error still goes where the test's own
    // goes.
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    TRun run;
    pid_t pid = 0;
    if (posix_spawn(&pid, cargv[0], &fa, nullptr, cargv.data(), environ) == 0) {
        // Written before the wait, because waitpid blocks until the helper has ended and the
        // signalling thread needs the id while it still runs.
        if (!pidFile.empty())
            WriteFileAtomic(pidFile, std::to_string(pid));
        ::waitpid(pid, &run.Status, 0);
    }
    posix_spawn_file_actions_destroy(&fa);
    // Read after the wait, when the helper can write no more to it.
    ReadWholeFile(outFile, run.Out);
    return run;
}

void Write(const std::string &path, const std::string &text) { WriteTestFile(path, text); }

// The parameter is the launch variant. The same number goes to the folder layout, to the helper's
// command line and to KeptFile, and these must agree for the comparisons to mean anything.
class LaunchJournalKillTest : public ::testing::TestWithParam<int> {
protected:
    // The program, profile and game folders of one run, laid anew.
    void Lay(const std::string &root)
    {
        // Clears journals, flag files and half-changed game files of the previous kill point, so
        // each point starts from the same state.
        fs::remove_all(root);
        LayKilledLaunch(root, root + "program/", root + "program/fakedosbox/dosbox", GetParam());
        WriteTestFile(root + "program/games.json",
                      R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],)"
                      R"("Games":[{"ID":5,"Name":"Doom","Platforms":1}]})");
    }

    TTempFolder dir;
};

// A clean launch first tells how many file changes there are and what the game folder looks like
// afterwards. The loop then repeats the launch once for each change, plus once more for the kill
// during the game, and compares with both snapshots.
TEST_P(LaunchJournalKillTest, EveryKillPointRestoresTheGameFolder)
{
    const std::string root = dir.File("run") + "/";
    const std::string game = root + "games/doom/", addons = root + "home/.zulclient/conf/custom/5/";
    const std::string journals = root + "home/.zulclient/journal/";
    const std::string variant = std::to_string(GetParam());
    const std::string out = dir.File("out.txt");

    Lay(root);
    const TFiles gameBefore = Snapshot(game), addonsBefore = Snapshot(addons);
    TRun clean = RunHelper({"launch", root, variant}, out);
    ASSERT_TRUE(clean.Exited()) << clean.Out;
    ASSERT_EQ(clean.Value("code"), 0) << clean.Out;
    const int changes = clean.Value("changes");
    // The count sets the length of the loop below. With a helper that reported few changes or
    // none, the test would pass while trying almost nothing.
    ASSERT_GT(changes, 5) << clean.Out;
    const TFiles gameAfterClean = Snapshot(game);
    // One file is meant to stay changed after a launch, so it is left out here and checked by name
    // and text below.
    EXPECT_EQ(WithoutKept(gameAfterClean), gameBefore);
    EXPECT_EQ(Snapshot(addons), addonsBefore);
    const auto [kept, keptText] = KeptFile(GetParam());
    ASSERT_TRUE(gameAfterClean.count(kept)) << kept;
    EXPECT_EQ(gameAfterClean.at(kept), keptText);

    // Kill points: right after each file change, then while DOSBox runs.
    for (int killAt = 1; killAt <= changes + 1; ++killAt) {
        SCOPED_TRACE("kill point " + std::to_string(killAt));
        Lay(root);
        // In the last round the flag file takes the place of the numbered kill, and the helper
        // gets 0 for the number.
        if (killAt == changes + 1)
            Write(root + "killdosbox", "");
        TRun killed = RunHelper({"launch", root, variant, killAt <= changes ? std::to_string(killAt) : "0"}, out);
        // A helper that got through to its end would leave nothing to recover, and the checks
        // below would then prove nothing.
        ASSERT_TRUE(killed.Killed()) << killed.Out;
        // Were the flag left in place, the recovering launch below would find it too.
        fs::remove(root + "killdosbox");
        // Odd points recover through the replay, even ones through another launch, so both ways
        // meet early and late kills.
        if (killAt % 2 == 1) {
            // The client's start-up.
            TRun replay = RunHelper({"replay", root}, out);
            ASSERT_TRUE(replay.Exited()) << replay.Out;
            const TFiles now = Snapshot(game);
            EXPECT_EQ(WithoutKept(now), gameBefore);
            // A kill may come before or after the kept file was written, so an extra file is
            // allowed but must match the clean run's. A name unknown to the clean run makes at()
            // throw, which also fails the test.
            for (const auto &[name, data] : now) {
                if (!gameBefore.count(name)) {
                    EXPECT_EQ(data, gameAfterClean.at(name)) << name;
                }
            }
        } else {
            // The next launch of the same game, which then runs as usual.
            TRun again = RunHelper({"launch", root, variant}, out);
            ASSERT_TRUE(again.Exited()) << again.Out;
            EXPECT_EQ(again.Value("code"), 0) << again.Out;
            EXPECT_EQ(Snapshot(game), gameAfterClean);
        }
        EXPECT_EQ(Snapshot(addons), addonsBefore);
        EXPECT_TRUE(Snapshot(journals).empty());
        // HasFailure also sees failed expectations from the clean run above, so after one of those
        // the loop ends with its first round.
        if (HasFailure())
            break;
    }
}

TEST_P(LaunchJournalKillTest, SIGTERMDuringTheGameEndsItThroughTheUndoAndExitsCleanly)
{
    const std::string root = dir.File("run") + "/";
    const std::string game = root + "games/doom/", addons = root + "home/.zulclient/conf/custom/5/";
    Lay(root);
    const TFiles gameBefore = Snapshot(game), addonsBefore = Snapshot(addons);
    Write(root + "slowdosbox", "");
    // The folders are laid once for all three signals. Each round therefore starts from what the
    // previous one restored.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A flag left by the previous signal would end the wait below at once, before this round's
        // game runs.
        fs::remove(root + "running");
        std::string out = dir.File("term.txt");
        std::thread signaller([&] {
            // Waits at most 400 times 25 ms, which is 10 seconds, and then goes on even without
            // the flag.
            for (int i = 0; i < 400 && !fs::exists(root + "running"); ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(25));
            // The helper is the parent of the stand-in DOSBox's shell.
            std::string pid;
            ReadWholeFile(root + "helper.pid", pid);
            // atoi of an empty text is 0, and kill with process id 0 would signal the test's own
            // process group.
            if (!pid.empty())
                ::kill(std::atoi(pid.c_str()), sig);
        });
        const auto start = std::chrono::steady_clock::now();
        TRun run = RunHelper({"term", root, std::to_string(GetParam())}, out, root + "helper.pid");
        // The thread uses locals of this round by reference, and destroying a thread that was not
        // joined would end the program.
        signaller.join();
        EXPECT_TRUE(run.Exited()) << run.Out;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
        EXPECT_EQ(run.Value("signal"), sig) << run.Out;
        // The code is 128 for each of the three signals, not 128 plus the signal number; which
        // signal it was is reported apart.
        EXPECT_EQ(run.Value("code"), 128) << run.Out;
        EXPECT_EQ(WithoutKept(Snapshot(game)), gameBefore);
        EXPECT_EQ(Snapshot(addons), addonsBefore);
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, LaunchJournalKillTest, ::testing::Values(1, 2));

// The journal on its own: what it restores, what it never overwrites, and
// that a journal held by a running launch is left to it.
class LaunchJournalTest : public ::testing::Test {
protected:
    std::string F(const std::string &name) { return dir.File(name); }
    std::string Read(const std::string &path)
    {
        std::string s;
        ReadWholeFile(path, s);
        return s;
    }
    TTempFolder dir;
};

TEST_F(LaunchJournalTest, ReplayRestoresKeptFilesBackupsAndRemovesAddedOnes)
{
    const std::string jf = F("journal");
    Write(F("game/A.CFG"), "original a");
    Write(F("game/B.WAD"), "original b");
    std::vector<std::string> log;
    {
        TZULLaunchJournal j(jf, F("game"));
        ASSERT_TRUE(j.Preserve(F("game/A.CFG")));
        // This file does not exist yet. Preserving it records its absence, which is why the replay
        // removes it later.
        ASSERT_TRUE(j.Preserve(F("game/NEW.TXT")));
        ASSERT_TRUE(j.ExpectBackup(F("game/B.WAD"), F("game/B.WAD.BAK")));
        // Flushed before the first change to the folder, so the record of the old state is there
        // before anything needs undoing.
        ASSERT_TRUE(j.Flush());
        // Takes just the source path; the place of the backup was given by ExpectBackup.
        ASSERT_TRUE(j.MakeBackup(F("game/B.WAD")));
        Write(F("game/A.CFG"), "changed");
        Write(F("game/NEW.TXT"), "added");
        Write(F("game/B.WAD"), "changed b");
        // The journal's lock is still held: no replay of it meanwhile.
        EXPECT_FALSE(TZULLaunchJournal::ReplayFor(jf, F("game"), nullptr));
        EXPECT_EQ(TZULLaunchJournal::ReplayAll(jf, nullptr), 0);
        // Left without Finish, as a killed client leaves it.
    }
    // The same call gave 0 while the journal object lived. Its destructor released the lock but
    // kept the journal, so now one is replayed.
    EXPECT_EQ(TZULLaunchJournal::ReplayAll(jf, [&](const std::string &l) { log.push_back(l); }), 1);
    EXPECT_EQ(Read(F("game/A.CFG")), "original a");
    EXPECT_EQ(Read(F("game/B.WAD")), "original b");
    EXPECT_FALSE(fs::exists(F("game/NEW.TXT")));
    EXPECT_FALSE(fs::exists(F("game/B.WAD.BAK")));
    EXPECT_TRUE(fs::is_empty(jf));
    ASSERT_FALSE(log.empty());
    EXPECT_NE(log.front().find("did not finish"), std::string::npos);
    EXPECT_EQ(TZULLaunchJournal::ReplayAll(jf, nullptr), 0);
}

TEST_F(LaunchJournalTest, AnExistingBackupIsNeverOverwritten)
{
    Write(F("game/SETUP.CFG"), "original");
    Write(F("game/SETUP.BAK"), "somebody's backup");
    TZULLaunchJournal j(F("journal"), F("game"));
    EXPECT_FALSE(j.ExpectBackup(F("game/SETUP.CFG"), F("game/SETUP.BAK")));
    // The refused announcement above leaves this file without a backup place, so the call fails
    // and touches nothing.
    EXPECT_FALSE(j.MakeBackup(F("game/SETUP.CFG")));
    EXPECT_EQ(Read(F("game/SETUP.BAK")), "somebody's backup");
    // Nor one that appears after it was announced.
    Write(F("game/X.WAD"), "x");
    ASSERT_TRUE(j.ExpectBackup(F("game/X.WAD"), F("game/X.WAD.BAK")));
    Write(F("game/X.WAD.BAK"), "appeared");
    // A free name at the announcement is not enough: the target is looked at again when the backup
    // is made.
    EXPECT_FALSE(j.MakeBackup(F("game/X.WAD")));
    EXPECT_EQ(Read(F("game/X.WAD.BAK")), "appeared");
}

TEST_F(LaunchJournalTest, FinishedJournalLeavesNothingAndANameWithTabsSurvives)
{
    // A tab and a percent sign in one name, for characters that could be mistaken for separators
    // or escapes in a written record.
    const std::string odd = F("game/a\tb%c.cfg");
    Write(odd, "odd");
    TZULLaunchJournal j(F("journal"), F("game"));
    ASSERT_TRUE(j.Preserve(odd));
    ASSERT_TRUE(j.Flush());
    Write(odd, "changed");
    EXPECT_TRUE(j.Restore(odd));
    EXPECT_EQ(Read(odd), "odd");
    j.Finish();
    EXPECT_TRUE(fs::is_empty(F("journal")));
}

} // namespace
} // namespace zul::test
