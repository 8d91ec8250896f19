// A crowded lobby at the running program. The program starts the way it
// starts for a user (ZulProgramMain, offscreen) against the stand-in web
// service and a scripted chat server, logs in and joins the lobby, where
// 2,000 players are present; then the lobby gets 200 messages and 20 joins
// or leaves a second for 60 s. Printed:
//   - the join: the time from the server's answer to the join until the
//     player list holds everyone, and the GUI thread's longest stall
//     meanwhile (targets: 0.5 s, 100 ms);
//   - the load: the GUI thread's stall p99 and worst (targets: 30 ms,
//     100 ms), the program's share of one core (target: 25%), its resident
//     memory at the start and the end, and the lines the lobby chat keeps.
// The stall is measured by a 5 ms timer on the GUI thread that notes how
// late each of its ticks comes.
//
// The chat server is scripted rather than a real one: a real server fans
// each of the 200 messages a second out to all 2,000 members, 400,000
// deliveries a second that the server and the 2,000 connections reading
// them cannot keep up with on one machine, so the program would see far
// less than the load. Here the server writes exactly the lines the program
// would get.
//
//   bench_lobby [--users N] [--seconds S]
// It runs offscreen unless QT_QPA_PLATFORM says otherwise.
// Exit code 0 when every target was met, 1 when one was missed, 2 when the
// run itself failed.
#include "core/client.h"
#include "tests/support/lobbyserver.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "ui/client_init.h"
#include "ui/main.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <filesystem>
#include <fstream>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace zul;
using namespace zul::test;
using TClock = std::chrono::steady_clock;

namespace {

int GUsers = 2000;
int GSeconds = 60;
constexpr int kMessagesPerSecond = 200;
constexpr int kJoinsPerSecond = 20;
constexpr const char *kLobby = "#zul-lobby";

double Ms(TClock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Player nicknames in no particular order, so that the list has to sort.
std::string PlayerNick(int i)
{
    static const char *const stems[] = {"Keen", "doomguy", "Tyrian", "orc", "Duke", "lemming",
                                        "Xcom", "tank", "Bishop", "max", "Pilot", "zed"};
    const unsigned h = static_cast<unsigned>(i) * 2654435761u;
    return std::string(stems[h % 12]) + "_" + std::to_string((h >> 8) % 100000) + "_" + std::to_string(i);
}

double ProcessCpuSeconds()
{
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ThreadCpuSeconds()
{
    timespec t{};
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double ResidentMB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// The load: on the chat server's thread, 200 messages and 20 joins or
// leaves a second from the players present, once started.
class TLobbyLoad {
public:
    TLobbyLoad()
    {
        for (int i = 0; i < GUsers; ++i)
            FPresent.push_back(PlayerNick(i));
        FNext = GUsers;
        FPresentCount = GUsers;
        FServer = std::make_unique<TLobbyServer>(FPresent, [this] { return Tick(); });
    }
    ~TLobbyLoad() { FServer.reset(); }
    uint16_t Port() const { return FServer->Port(); }
    TClock::time_point JoinAnswered() const { return FServer->LobbyJoinAnswered(); }
    void Start() { FLoad = true; }
    bool Done() const { return FDone; }
    // The server thread's own processor time, which the program's figure
    // leaves out.
    double CpuSeconds() const { return FCpu; }
    int Present() const { return FPresentCount; }
    int Sent() const { return FMessages; }

private:
    std::string Tick()
    {
        FCpu = ThreadCpuSeconds();
        if (!FLoad || FDone)
            return {};
        const TClock::time_point now = TClock::now();
        if (FStart == TClock::time_point{})
            FStart = FLast = now;
        const double dt = std::chrono::duration<double>(now - FLast).count();
        FLast = now;
        FMessageDebt += dt * kMessagesPerSecond;
        FJoinDebt += dt * kJoinsPerSecond;
        std::string out;
        for (; FMessageDebt >= 1; FMessageDebt -= 1) {
            const std::string &from = FPresent[static_cast<size_t>(FMessages) * 7919 % FPresent.size()];
            out += ":" + from + "!~" + from + "@client.isp.example PRIVMSG " + kLobby + " :message " +
                   std::to_string(FMessages) + " anyone up for a round of ipx deathmatch on e1m1?\r\n";
            ++FMessages;
        }
        for (; FJoinDebt >= 1; FJoinDebt -= 1) {
            if (FJoinNext) {
                const std::string who = PlayerNick(FNext++);
                out += ":" + who + "!~" + who + "@client.isp.example JOIN :" + kLobby + "\r\n";
                FPresent.push_back(who);
            } else {
                const size_t at = static_cast<size_t>(FNext) * 104729 % FPresent.size();
                const std::string who = FPresent[at];
                FPresent.erase(FPresent.begin() + static_cast<std::ptrdiff_t>(at));
                out += ":" + who + "!~" + who + "@client.isp.example PART " + kLobby + " :bye\r\n";
            }
            FJoinNext = !FJoinNext;
        }
        FPresentCount = static_cast<int>(FPresent.size());
        if (now - FStart >= std::chrono::seconds(GSeconds))
            FDone = true;
        return out;
    }

    // Used on the server's thread only.
    std::vector<std::string> FPresent;
    int FNext = 0;
    bool FJoinNext = true;
    TClock::time_point FStart{}, FLast{};
    double FMessageDebt = 0, FJoinDebt = 0;

    std::atomic<bool> FLoad{false}, FDone{false};
    std::atomic<double> FCpu{0};
    std::atomic<int> FPresentCount{0}, FMessages{0};
    std::unique_ptr<TLobbyServer> FServer; // last: its thread runs Tick
};

struct TFigures {
    bool Joined = false;
    double JoinMs = 0, JoinStallMs = 0;
    double LoadP99Ms = 0, LoadWorstMs = 0, CpuShare = 0;
    double MemStartMB = 0, MemEndMB = 0, MemAfterHalfMB = 0;
    int Players = 0, Expected = 0, ChatLines = 0, Messages = 0;
    bool Sorted = false;
};

// Works the main window from the GUI thread: closes whatever asks a
// question, measures its own lateness, and steps through the phases.
class TBenchRunner : public QObject {
public:
    TBenchRunner(TMainForm &form, TLobbyLoad &server, TFigures &figures)
        : QObject(&form), FForm(form), FServer(server), FFig(figures)
    {
        FTick.setTimerType(Qt::PreciseTimer);
        FTick.setInterval(kTickMs);
        connect(&FTick, &QTimer::timeout, this, [this] { Tick(); });
        FLast = TClock::now();
        FPhaseStart = FLast;
        FTick.start();
    }

private:
    static constexpr int kTickMs = 5;
    enum TPhase { phJoin, phSettle, phLoad, phAfter, phDone };

    QTreeWidget *Players()
    {
        if (!FPlayers)
            if (QWidget *sheet = FForm.ControlOrNull("LobbyUsersSheet"))
                FPlayers = sheet->findChild<QTreeWidget *>("UserListView");
        return FPlayers;
    }
    QPlainTextEdit *Chat()
    {
        if (!FChat)
            if (QWidget *global = FForm.ControlOrNull("GlobalChat"))
                FChat = global->findChild<QPlainTextEdit *>("ChatMemo");
        return FChat;
    }

    void Tick()
    {
        const TClock::time_point now = TClock::now();
        const double late = std::max(0.0, Ms(now - FLast) - kTickMs);
        FLast = now;
        if (QApplication::activeModalWidget()) {
            Answer();
            return;
        }
        QTreeWidget *players = Players();
        const int count = players ? players->topLevelItemCount() : 0;
        switch (FPhase) {
        case phJoin: {
            const TClock::time_point answered = FServer.JoinAnswered();
            if (answered.time_since_epoch().count() == 0) {
                if (now - FPhaseStart > std::chrono::seconds(60))
                    Finish("the program never joined the lobby");
                return;
            }
            // Only the part of a stall after the answer counts: what came
            // before it is the log-in's.
            FJoinStall = std::max(FJoinStall, std::min(late, Ms(now - answered)));
            // Everyone, and the own row.
            FFig.Expected = GUsers + 1;
            if (count >= FFig.Expected) {
                FFig.Joined = true;
                FFig.JoinMs = Ms(now - answered);
                Enter(phSettle, now);
            } else if (now - answered > std::chrono::seconds(60)) {
                FFig.Players = count;
                Finish("the player list never got complete");
            }
            return;
        }
        case phSettle:
            // Work the join left behind still counts towards its stall.
            FJoinStall = std::max(FJoinStall, late);
            if (now - FPhaseStart >= std::chrono::seconds(2)) {
                FFig.JoinStallMs = FJoinStall;
                FFig.MemStartMB = ResidentMB();
                FCpuStart = ProcessCpuSeconds() - FServer.CpuSeconds();
                FFig.Sorted = IsSorted(players);
                FServer.Start();
                Enter(phLoad, now);
            }
            return;
        case phLoad:
            FLoadLate.push_back(late);
            if (!FHalfNoted && now - FPhaseStart >= std::chrono::seconds(GSeconds) / 2) {
                FHalfNoted = true;
                FFig.MemAfterHalfMB = ResidentMB();
            }
            if (FServer.Done()) {
                FLoadEnd = now;
                Enter(phAfter, now);
            }
            return;
        case phAfter:
            // The last lines still arriving when the load stopped.
            if (now - FPhaseStart >= std::chrono::milliseconds(500)) {
                const double cpu = ProcessCpuSeconds() - FServer.CpuSeconds() - FCpuStart;
                FFig.CpuShare = cpu / std::chrono::duration<double>(now - FLoadStartAt).count();
                FFig.MemEndMB = ResidentMB();
                std::vector<double> sorted = FLoadLate;
                std::sort(sorted.begin(), sorted.end());
                if (!sorted.empty()) {
                    FFig.LoadWorstMs = sorted.back();
                    FFig.LoadP99Ms = sorted[std::min(sorted.size() - 1, sorted.size() * 99 / 100)];
                }
                FFig.Players = count;
                FFig.Expected = FServer.Present() + 1;
                FFig.ChatLines = Chat() ? Chat()->document()->blockCount() : 0;
                FFig.Messages = FServer.Sent();
                FFig.Sorted = FFig.Sorted && IsSorted(players);
                Finish("");
            }
            return;
        case phDone:
            return;
        }
    }

    void Enter(TPhase phase, TClock::time_point now)
    {
        FPhase = phase;
        FPhaseStart = now;
        if (phase == phLoad)
            FLoadStartAt = now;
    }

    static bool IsSorted(QTreeWidget *list)
    {
        if (!list)
            return false;
        for (int i = 1; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i - 1)->text(0).compare(list->topLevelItem(i)->text(0), Qt::CaseInsensitive) > 0)
                return false;
        return true;
    }

    void Finish(const std::string &why)
    {
        if (!why.empty())
            std::fprintf(stderr, "bench_lobby: %s\n", why.c_str());
        FPhase = phDone;
        FTick.stop();
        if (QAction *exit = FForm.findChild<QAction *>("miExit"))
            QTimer::singleShot(0, exit, &QAction::trigger);
        else
            QTimer::singleShot(0, qApp, &QApplication::quit);
    }

    // The login gets zoe's account; every other question is closed.
    static void Answer()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (modal->objectName() == QLatin1String("LoginForm")) {
            if (modal->property("zulBenchAnswered").toBool())
                return;
            modal->setProperty("zulBenchAnswered", true);
            modal->findChild<QLineEdit *>("UsernameEdit")->setText("zoe");
            modal->findChild<QLineEdit *>("PasswordEdit")->setText("pw");
            modal->findChild<QPushButton *>("Button1")->click();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            if (QAbstractButton *ok = box->button(QMessageBox::Ok))
                ok->click();
            else
                box->reject();
        } else if (auto *dialog = qobject_cast<QDialog *>(modal)) {
            dialog->reject();
        }
    }

    TMainForm &FForm;
    TLobbyLoad &FServer;
    TFigures &FFig;
    QTimer FTick;
    QTreeWidget *FPlayers = nullptr;
    QPlainTextEdit *FChat = nullptr;
    TPhase FPhase = phJoin;
    TClock::time_point FLast, FPhaseStart, FLoadStartAt, FLoadEnd;
    double FJoinStall = 0, FCpuStart = 0;
    bool FHalfNoted = false;
    std::vector<double> FLoadLate;
};



// The login window can come before the main window: it is answered from
// the start on.
void AnswerLoginEarly()
{
    auto *timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || modal->property("zulBenchAnswered").toBool())
            return;
        if (modal->objectName() == QLatin1String("LoginForm")) {
            modal->setProperty("zulBenchAnswered", true);
            modal->findChild<QLineEdit *>("UsernameEdit")->setText("zoe");
            modal->findChild<QLineEdit *>("PasswordEdit")->setText("pw");
            modal->findChild<QPushButton *>("Button1")->click();
        } else if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            modal->setProperty("zulBenchAnswered", true);
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            QTimer::singleShot(0, box, [box, ok] { ok ? ok->click() : box->reject(); });
        }
    });
    timer->start(20);
}

} // namespace

int main(int argc, char **argv)
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--users") == 0)
            GUsers = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--seconds") == 0)
            GSeconds = std::max(1, std::atoi(argv[i + 1]));
    }
    TStandinService svc;
    if (!svc.Start()) {
        std::fprintf(stderr, "bench_lobby: the stand-in service did not start: %s\n", svc.LastError().c_str());
        return 2;
    }
    AddZulAPIEndpoints(svc);
    AddLifeCycleEndpoints(svc, "Zoe"); // a name the chat server takes as a nickname
    svc.AnswerJSON("GET", "/api/zul/userchatrooms", ZulOk(R"("UserChatRooms":[])"));
    svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(R"("ID":11,"Name":"Main","Games":[])"));
    TLobbyLoad chat;

    // A user of its own: a fresh home and runtime folder, and the deployment
    // pointed at the stand-ins (the chat server speaks plain TCP).
    TTempDir dir("zul-bench-lobby");
    std::filesystem::create_directories(dir / "home");
    std::filesystem::create_directories(dir / "run");
    std::filesystem::permissions(dir / "run", std::filesystem::perms::owner_all);
    const std::pair<const char *, std::string> environment[] = {
        {"HOME", dir / "home"},             {"XDG_RUNTIME_DIR", dir / "run"},
        {"ZUL_SITE", svc.BaseURL()},        {"ZUL_UPDATE_SITE", svc.BaseURL()},
        {"ZUL_CA_FILE", svc.CAFile()},      {"ZUL_CHAT_HOST", "127.0.0.1"},
        {"ZUL_CHAT_PORT", std::to_string(chat.Port())}, {"ZUL_CHAT_TLS", "0"}};
    for (const auto &[name, value] : environment)
        ::setenv(name, value.c_str(), 1);
    // Offscreen unless told otherwise (QT_QPA_PLATFORM=xcb shows the window).
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    TFigures fig;
    bool ran = false;
    TZULProgramHooks hooks;
    hooks.ProgramDir = ZUL_PROGRAM_DIR;
    hooks.InstanceName = dir / "instance";
    hooks.OnMainWindowReady = [&](QWidget &w) {
        ran = true;
        if (auto *form = dynamic_cast<TMainForm *>(&w))
            new TBenchRunner(*form, chat, fig);
        else
            qApp->quit();
    };
    qAddPreRoutine(&AnswerLoginEarly);
    static char name[] = "zulclient";
    char *args[] = {name, nullptr};
    ZulProgramMain(1, args, hooks);
    if (!ran || !fig.Joined || fig.MemEndMB == 0) {
        std::fprintf(stderr, "bench_lobby: the run did not get through (main window %s, joined %s, players %d)\n",
                     ran ? "shown" : "never shown", fig.Joined ? "yes" : "no", fig.Players);
        return 2;
    }

    struct TRow {
        const char *What;
        double Value, Target;
        const char *Unit;
    };
    const TRow rows[] = {
        {"join: player list complete after", fig.JoinMs, 500, "ms"},
        {"join: longest GUI stall", fig.JoinStallMs, 100, "ms"},
        {"load: GUI stall p99", fig.LoadP99Ms, 30, "ms"},
        {"load: GUI stall worst", fig.LoadWorstMs, 100, "ms"},
        {"load: processor, share of one core", fig.CpuShare * 100, 25, "%"},
    };
    bool met = true;
    std::printf("lobby of %d players; load %d messages and %d joins or leaves a second for %d s\n", GUsers,
                kMessagesPerSecond, kJoinsPerSecond, GSeconds);
    for (const TRow &r : rows) {
        const bool ok = r.Value <= r.Target;
        met = met && ok;
        std::printf("  %-38s %8.1f %-2s (target %4.0f %s) %s\n", r.What, r.Value, r.Unit, r.Target, r.Unit,
                    ok ? "ok" : "MISSED");
    }
    // The memory may grow while the chat fills up to its line limit; after
    // that it stays.
    const double growthSecondHalf = fig.MemEndMB - fig.MemAfterHalfMB;
    const bool memOk = growthSecondHalf <= 8;
    std::printf("  %-38s %8.1f MB at the start, %.1f MB half-way, %.1f MB at the end %s\n", "load: resident memory",
                fig.MemStartMB, fig.MemAfterHalfMB, fig.MemEndMB, memOk ? "ok" : "MISSED (still growing)");
    std::printf("  %-38s %8d lines kept of %d messages\n", "load: lobby chat", fig.ChatLines, fig.Messages);
    const bool listOk = fig.Players == fig.Expected && fig.Sorted;
    std::printf("  %-38s %8d rows, %d expected, %s %s\n", "load: player list at the end", fig.Players, fig.Expected,
                fig.Sorted ? "sorted" : "NOT SORTED", listOk ? "ok" : "MISSED");
    return met && memOk && listOk ? 0 : 1;
}
