// The launch journal's cost: a launch's preparation of a game folder with
// 1,000 changed files (500 support files copied in, 500 add-on files backed
// up for patching) with the journal and without it, and the replay of the
// journal a killed launch leaves. Prints the times and the ratio; the
// journal is meant to add at most 10% to the preparation.
#include "launch/clientlauncher.h"

#include "foundation/KEZUtils.h"
#include "platform/fileio.h"
#include "service/zuljovclient.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fmt/printf.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace zul {

// The launcher's preparation and undo on their own, as the launch thread runs them.
class TZULLaunchPreparationBench {
public:
    // The order matters and the && keeps it: SetupLaunch runs only once PrepareProfilePaths has
    // returned true.
    static bool Prepare(TZULClientLauncher &l) { return l.PrepareProfilePaths() && l.SetupLaunch(); }
    static void Undo(TZULClientLauncher &l) { l.UndoPreparation(); }
};

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// These counts set both the files main creates and the names Document lists, so the two stay in
// step. The names are padded to four digits.
constexpr int kCopies = 500;
constexpr int kPatches = 500;

// A host with just enough behaviour for the preparation: it hands out the client and the settings,
// and its other answers are fixed values or empty bodies.
class TBenchHost : public TZULLauncherHost {
public:
    // The client is held by reference and must outlive the host; the settings are the host's own.
    TBenchHost(TZULJOVClient &web, TZULLauncherSettings s) : FWeb(web), FSettings(std::move(s)) {}
    TZULJOVClient &WebClient() override { return FWeb; }
    TZULLauncherSettings LauncherSettings() override { return FSettings; }
    TDOSBoxINIClient DOSBoxINIClient() override { return {}; }
    std::string DOSBoxHash() override { return {}; }
    std::string Version() override { return "3.1.0"; }
    void IncNumGamesRunning() override {}
    void DecNumGamesRunning() override {}
    void SetGameRunningEvent() override {}
    void SetCurrentProcessHandle(TProcessHandle) override {}
    TProcessHandle CurrentProcessHandle() override { return kNoProcessHandle; }
    bool OpenGameDriver(const std::string &, const std::string &, const std::vector<std::string> &,
                        TZULClientLauncher &, const std::string &, bool, const TZULLaunchConsoleLineEvent &, bool,
                        bool) override
    {
        return false;
    }
    void DisplayChatMessage(const std::shared_ptr<TZULGameRoom> &, const std::string &) override {}
    void ServerWelcome(const std::shared_ptr<TZULGameRoom> &, const std::string &) override {}
    // Has to match the folder where main writes the P files, home/addons/, since ProfileDir is
    // home and already ends in a slash.
    std::string GetGameCustomPath(int) override { return FSettings.ProfileDir + "addons/"; }
    bool GetGameCustomObjects(int, bool) override { return true; }
    void DeleteCustomCache(const std::string &, int) override {}
    void DeleteCustomHash(const std::string &, int) override {}
    void DeleteCustomCopied(const std::string &, int) override {}
    void UpdateCustomCache(const std::string &, int, const std::string &, const std::vector<std::string> &) override {}
    bool CustomCopiedExists(const std::string &, int) override { return false; }
    bool ValidateCustomCopied(const std::string &, int, const std::string &) override { return true; }
    bool CopyCustomFiles(const std::string &, const std::shared_ptr<TZULGame> &, const std::string &,
                         TKEZData &) override
    {
        return true;
    }

private:
    TZULJOVClient &FWeb;
    TZULLauncherSettings FSettings;
};

// Builds the launch document for one game. CopyFiles becomes
// "T0000.COM=T0000.COM,T0001.COM=T0001.COM,..." and DeuSFAppends becomes
// "P0000.WAD,P0001.WAD,...", with a comma before every entry except the first.
std::unique_ptr<TKEZData> Document(const std::string &game)
{
    auto doc = std::make_unique<TKEZData>(R"({"ID":"77","DOSBox":{},"DOSBoxSettings":{},"Game":{"ID":5,"Name":"Doom"}})");
    // A reference into doc, so the values set below land in the document that is returned.
    TKEZData &g = *doc->GetObjectValue("Game");
    g.SetStringValue("Path", game);
    g.SetStringValue("Exe", "DOOM.EXE");
    std::string copies, appends;
    for (int i = 0; i < kCopies; ++i)
        copies += (i ? "," : "") + fmt::sprintf("T%04d.COM=T%04d.COM", i, i);
    for (int i = 0; i < kPatches; ++i)
        appends += (i ? "," : "") + fmt::sprintf("P%04d.WAD", i);
    g.SetStringValue("CopyFiles", copies);
    g.SetBoolValue("AllowDeuSF", true);
    g.SetBoolValue("RequiresDeuSF", true);
    g.SetStringValue("DeuSFAppends", appends);
    return doc;
}

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

} // namespace
} // namespace zul

int main()
{
    using namespace zul;
    // mkdtemp writes the generated name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/zulbench-journal-XXXXXX";
    const std::string root = std::string(::mkdtemp(tmpl)) + "/";
    // Each path ends in a slash because the file names are simply appended to it.
    const std::string program = root + "program/", home = root + "home/", game = root + "game/";
    // Every file has the same 16 KiB of content, so 500 of them come to about 8 MB.
    const std::string data(16 * 1024, 'x');
    fs::create_directories(program + "etc");
    for (int i = 0; i < kCopies; ++i)
        WriteFileAtomic(program + "etc/" + fmt::sprintf("T%04d.COM", i), data);
    fs::create_directories(program + "etc/exe_hacks");
    fs::create_directories(home + "addons");
    fs::create_directories(game);
    WriteFileAtomic(program + "etc/CWSDPMI.EXE", data);
    WriteFileAtomic(program + "etc/exe_hacks/DEUSF.EXE", data);
    for (int i = 0; i < kPatches; ++i)
        WriteFileAtomic(home + "addons/" + fmt::sprintf("P%04d.WAD", i), data);

    TZULJOVClient web("https://127.0.0.1:9", "3.1.0", "", "");
    // Runs one launch's preparation and returns how long it took. With kill set the undo is
    // skipped, which leaves the folder and the journal as they stand after the preparation.
    auto run = [&](bool journal, bool kill) {
        TZULLauncherSettings s;
        s.ProfileDir = home;
        s.ProgramDir = program;
        s.LogPath = root + "logs/";
        // The only setting that differs between the two kinds of run.
        s.Journal = journal;
        // Declared before the launcher, which is given a reference to it, so that it is destroyed
        // after it.
        TBenchHost host(web, s);
        TZULClientLauncherParams p;
        p.Mode = cmSinglePlayer;
        p.Conf = Document(game);
        TZULClientLauncher launcher(host, std::move(p));
        // Started after the document and the launcher are built, so neither counts towards the
        // time.
        const auto start = Clock::now();
        if (!TZULLaunchPreparationBench::Prepare(launcher))
            std::fprintf(stderr, "preparation failed: %s\n", launcher.ReturnMsg().c_str());
        // Taken before the undo, which is therefore left out of the figure.
        const auto took = Clock::now() - start;
        if (!kill)
            TZULLaunchPreparationBench::Undo(launcher);
        return took;
    };
    // An odd number, so the sorted times have a true middle: index 7 / 2 = 3, with three values on
    // either side.
    constexpr int kRounds = 7;
    std::vector<double> with, without;
    for (int r = 0; r < kRounds; ++r) {
        // The two kinds alternate, so a gradual change such as a warming file cache affects both
        // alike. Each run undoes its work, so the next one starts from an undone folder.
        without.push_back(Seconds(run(false, false)));
        with.push_back(Seconds(run(true, false)));
    }
    std::sort(with.begin(), with.end());
    std::sort(without.begin(), without.end());
    // The median keeps a single slow round from shifting the result.
    const double w = with[kRounds / 2], wo = without[kRounds / 2];

    // A launch killed after its preparation, and its replay.
    run(true, true);
    const auto start = Clock::now();
    // Uses the same ProfileDir and LogPath as the killed run, so that the replay looks in the
    // places that run used. It returns the number printed below as journals.
    const int replayed = ReplayUnfinishedLaunches([&] {
        TZULLauncherSettings s;
        s.ProfileDir = home;
        s.LogPath = root + "logs/";
        return s;
    }());
    const double replay = Seconds(Clock::now() - start);

    std::printf("preparation of %d files without the journal: %.1f ms (median of %d)\n", kCopies + kPatches, wo * 1e3,
                kRounds);
    std::printf("preparation of %d files with the journal:    %.1f ms\n", kCopies + kPatches, w * 1e3);
    // A median of 110 ms with the journal against 100 ms without prints 1.100. The target is only
    // printed; the exit code does not depend on it.
    std::printf("ratio with/without: %.3f (target at most 1.10)\n", w / wo);
    std::printf("replay after a kill: %.1f ms (%d journal)\n", replay * 1e3, replayed);
    // Everything the benchmark set up lies under root, so this one call clears the program, home,
    // game and log folders.
    fs::remove_all(root);
    return 0;
}
