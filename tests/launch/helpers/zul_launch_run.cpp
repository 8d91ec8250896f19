// Test helper: one single-player DOSBox launch of a Doom game through the
// real launcher, against a stand-in service, in the folder tree <root>
// (home/, program/, games/doom/, logs/) that the test laid out.
//
//   zul_launch_run launch <root> <variant> [kill-after]
//       runs the launch; with kill-after N the program kills itself with
//       SIGKILL right after the N-th change it makes to a file (a rename,
//       link or unlink). Prints "code=<n>" and "changes=<n>" at the end.
//   zul_launch_run term <root> <variant>
//       runs the launch as the client runs it, with the client's handling
//       of SIGTERM, SIGINT and SIGHUP: a signal ends the launch.
//   zul_launch_run replay <root>
//       replays the unfinished launch journals, as the client's start-up
//       does. Prints "replayed=<n>".
//
// The variants are those of tests/launch/killed_launch.h.
#include "tests/launch/clientlauncher_fixture.h"
#include "tests/launch/killed_launch.h"

#include "launch/launchjournal.h"
#include "launch/quitsignals.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <iostream>
#include <unistd.h>

namespace {

std::atomic<bool> gCounting{false};
std::atomic<int> gChanges{0};
int gKillAfter = 0;

void Changed()
{
    if (!gCounting)
        return;
    int n = ++gChanges;
    if (gKillAfter > 0 && n >= gKillAfter)
        ::kill(::getpid(), SIGKILL);
}

template <typename F>
F Next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

// Every file change of the launch passes through these.
extern "C" int rename(const char *from, const char *to)
{
    static auto real = Next<int (*)(const char *, const char *)>("rename");
    int r = real(from, to);
    Changed();
    return r;
}

extern "C" int link(const char *from, const char *to) noexcept
{
    static auto real = Next<int (*)(const char *, const char *)>("link");
    int r = real(from, to);
    Changed();
    return r;
}

extern "C" int unlink(const char *path) noexcept
{
    static auto real = Next<int (*)(const char *)>("unlink");
    int r = real(path);
    Changed();
    return r;
}

using namespace zul;
using namespace zul::test;

int main(int argc, char **argv)
{
    if (argc < 3)
        return 2;
    const std::string mode = argv[1];
    const std::string root = NormalizePath(argv[2], true);
    const std::string home = root + "home/";
    if (mode == "replay") {
        int n = TZULLaunchJournal::ReplayAll(TZULLaunchJournal::JournalFolder(home + ".zulclient/"),
                                             [](const std::string &line) { std::cout << line << "\n"; });
        std::cout << "replayed=" << n << std::endl;
        return 0;
    }
    if ((mode != "launch" && mode != "term") || argc < 4)
        return 2;
    // Made first, as the program's main does, so every thread has the
    // signals blocked.
    std::unique_ptr<TZULQuitSignals> quitSignals;
    std::unique_ptr<TZULClientLaunchers> launchers;
    std::atomic<TZULClientLaunchers *> running{nullptr};
    if (mode == "term")
        quitSignals = std::make_unique<TZULQuitSignals>([&running](int sig) {
            std::cout << "signal=" << sig << std::endl;
            if (TZULClientLaunchers *l = running.load())
                l->CancelAll();
        });
    const int variant = std::atoi(argv[3]);
    gKillAfter = argc > 4 ? std::atoi(argv[4]) : 0;

    TStandinService svc;
    if (!svc.Start()) {
        std::cerr << svc.LastError() << "\n";
        return 3;
    }
    TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
    AddZulAPIEndpoints(svc);
    const std::string program = root + "program/";
    const std::string game = root + "games/doom/";
    TZULJOVClient web(svc.BaseURL(), "3.1.0", kLauncherAppKey, kLauncherPrivateKey);
    web.SetProgramDir(program);
    if (!web.getGames(program + "games.json"))
        return 4;
    TZULLauncherSettings s;
    s.ProfileDir = home;
    s.ProgramDir = program;
    s.LogPath = root + "logs/";
    s.DOSBoxProgram = program + "fakedosbox/dosbox";
    s.WineProgram = "zul-test-no-wine";
    s.Site = svc.BaseURL();
    TFakeLauncherHost host(web, s);
    host.UserPath = home + ".zulclient/users/7/";

    auto doc = std::make_unique<TKEZData>(
        R"({"ID":"77","DOSBox":{"ConfFilename":"dosbox-staging.conf","EXEHash64":"hash-of-dosbox"},)"
        R"("DOSBoxSettings":{},"Game":)" + KilledLaunchGame(variant, game) + "}");

    TKEZData userGameData(R"({"ID":77,"GameID":5,"GameConfigTypeID":1,"UseDOSBox":true})");
    TZULClientLauncherParams p;
    p.Mode = cmSinglePlayer;
    p.Conf = std::move(doc);
    p.UserGame = std::make_shared<TZULUserGame>(userGameData, web.getGameObject(5));
    int code = -1;
    p.OnComplete = [&code](void *, const std::shared_ptr<TZULGameRoom> &, uint8_t c, const std::string &msg) {
        code = c;
        if (c != 0)
            std::cout << "msg=" << msg << "\n";
    };
    gCounting = true;
    if (quitSignals) {
        launchers = std::make_unique<TZULClientLaunchers>(host);
        running = launchers.get();
        launchers->CreateLauncher(std::move(p));
        launchers->WaitForAll();
        running = nullptr;
    } else {
        TZULClientLauncher launcher(host, std::move(p));
        launcher.Start();
        launcher.WaitFor();
    }
    gCounting = false;
    std::cout << "code=" << code << "\nchanges=" << gChanges.load() << std::endl;
    TKEZHTTPCli::SetDefaultCAFile("");
    return 0;
}
