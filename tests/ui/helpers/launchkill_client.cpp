// Test helper: the program's own start-up (ZulProgramMain, offscreen) with a
// user who logs in and, in "play" mode, plays the profile's Doom from My
// Games (select it, press Play) and quits once the launch has ended; in
// "start" mode the user only logs in and quits.
//
//   launchkill_client PROGRAM_DIR play|start GAME_FOLDER ADDON_FOLDER [KILL_AFTER]
//
// With KILL_AFTER N the program kills itself with SIGKILL right after the
// N-th change (a rename, link or unlink) it makes to a file in the game or
// add-on folder. It prints "changes=<n>" at the end, each message box as
// "box: <text>", and exits with the program's exit code.
#include "tests/ui/program_user.h"
#include "ui/client_init.h"
#include "ui/main.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

std::string gGameFolder, gAddOnFolder;
std::atomic<int> gChanges{0};
int gKillAfter = 0;

bool Watched(const char *path)
{
    if (!path)
        return false;
    for (const std::string *prefix : {&gGameFolder, &gAddOnFolder})
        if (!prefix->empty() && std::strncmp(path, prefix->c_str(), prefix->size()) == 0)
            return true;
    return false;
}

void Changed(const char *a, const char *b)
{
    if (!Watched(a) && !Watched(b))
        return;
    const int n = ++gChanges;
    if (gKillAfter > 0 && n >= gKillAfter)
        ::kill(::getpid(), SIGKILL);
}

template <typename F>
F Next(const char *name)
{
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

using zul::test::Say;

// The login window gets zoe's account; message boxes are noted and closed,
// so nothing modal stops the user.
void AnswerOpenWindows()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (modal->objectName() == QLatin1String("LoginForm")) {
        zul::test::AnswerLogin(*modal, QStringLiteral("zoe"), QStringLiteral("pw"));
        return;
    }
    zul::test::NoteAndClose(*modal, Say);
}

void StartUser()
{
    zul::test::StartAnswering(&AnswerOpenWindows);
}

// Logs in, plays the game when asked to, waits for the launch to end and
// quits through File > Exit.
class TPlayer : public QObject {
public:
    TPlayer(zul::TMainForm &form, bool play) : QObject(&form), FForm(form), FPlay(play)
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Tick(); });
        timer->start(50);
    }

private:
    void Quit()
    {
        FDone = true;
        if (QAction *exit = FForm.findChild<QAction *>("miExit"))
            exit->trigger();
        else
            qApp->quit();
    }

    void Tick()
    {
        if (FDone || QApplication::activeModalWidget() || !FForm.Client().LoggedIn())
            return;
        if (!FPlay) {
            Say("logged in");
            Quit();
            return;
        }
        if (!FPressed) {
            auto *games = FForm.findChild<QTreeWidget *>("MyGames");
            auto *play = FForm.findChild<QAbstractButton *>("btnPlayGame");
            if (!games || !play)
                return;
            for (int i = 0; i < games->topLevelItemCount(); ++i)
                if (games->topLevelItem(i)->text(0) == QLatin1String("Doom"))
                    games->setCurrentItem(games->topLevelItem(i));
            if (!play->isEnabled())
                return;
            Say("play");
            FPressed = true;
            play->click();
            return;
        }
        if (FForm.Client().Launchers().Count() == 0 && FForm.Client().NumGamesRunning() == 0) {
            Say("launch ended");
            Quit();
        }
    }

    zul::TMainForm &FForm;
    bool FPlay;
    bool FPressed = false;
    bool FDone = false;
};

} // namespace

// Every file change of the program passes through these.
extern "C" int rename(const char *from, const char *to)
{
    static auto real = Next<int (*)(const char *, const char *)>("rename");
    int r = real(from, to);
    Changed(from, to);
    return r;
}

extern "C" int link(const char *from, const char *to) noexcept
{
    static auto real = Next<int (*)(const char *, const char *)>("link");
    int r = real(from, to);
    Changed(from, to);
    return r;
}

extern "C" int unlink(const char *path) noexcept
{
    static auto real = Next<int (*)(const char *)>("unlink");
    int r = real(path);
    Changed(path, nullptr);
    return r;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR play|start GAME_FOLDER ADDON_FOLDER [KILL_AFTER]\n", argv[0]);
        return 2;
    }
    const bool play = std::string(argv[2]) == "play";
    gGameFolder = argv[3];
    gAddOnFolder = argv[4];
    gKillAfter = argc > 5 ? std::atoi(argv[5]) : 0;

    zul::TZULProgramHooks hooks;
    hooks.ProgramDir = argv[1];
    if (const char *home = std::getenv("HOME"))
        hooks.InstanceName = std::string(home) + "/instance";
    bool ran = false;
    hooks.OnMainWindowReady = [&ran, play](QWidget &w) {
        ran = true;
        if (auto *form = dynamic_cast<zul::TMainForm *>(&w))
            new TPlayer(*form, play);
        else
            qApp->quit();
    };
    qAddPreRoutine(&StartUser);
    static char name[] = "zulclient";
    char *args[] = {name, nullptr};
    const int rc = zul::ZulProgramMain(1, args, hooks);
    Say("changes=" + std::to_string(gChanges.load()));
    if (!ran)
        Say("the main window never showed");
    return rc;
}
