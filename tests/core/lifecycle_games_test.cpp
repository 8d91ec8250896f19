// Running games, the statistics driver glue and experience points.
#include "tests/core/lifecycle_fixture.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZProcess.h"
#include "tests/support/gui_pump.h"

#include <atomic>
#include <mutex>
#include <thread>

using namespace zul;
using namespace zul::test;

namespace {

// A launch as the client sees it, recording its game log.
class TFakeLaunch : public TZULClient::TZULGameDriverLaunch {
public:
    // These fixed answers come back through the driver as "111 net-1" in the statistics test, so a
    // change here changes that expectation.
    bool IsDOSBoxProcess() const override { return true; }
    TZULClientLauncherMode Mode() const override { return cmMultiplayer; }
    bool GameIsCoOp() const override { return true; }
    std::string NetworkID() const override { return "net-1"; }
    void Log(const std::string &msg, bool displayInChat) override
    {
        // The launch logs from its own thread while the test polls, so the lines are guarded.
        std::lock_guard<std::mutex> g(FLock);
        // The suffix makes a line meant for chat compare unequal to the plain one, so Has() with
        // the bare text also proves that chat display was off.
        FLines.push_back(msg + (displayInChat ? " [chat]" : ""));
    }
    std::vector<std::string> Lines() const
    {
        // Hands out a copy made under the lock, so callers can walk the lines while more are being
        // added.
        std::lock_guard<std::mutex> g(FLock);
        return FLines;
    }
    bool Has(const std::string &line) const
    {
        for (const auto &l : Lines())
            if (l == line)
                return true;
        return false;
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FLines;
};

// A driver that, once its process runs, reports the game found and hands
// over one statistics document.
class TFakeDriver : public TZULGameDriver {
public:
    explicit TFakeDriver(int interval) : TZULGameDriver(interval) {}
    // Static because the client creates the driver through a factory and the test gets no pointer
    // to it; what was seen also outlives the driver.
    static inline std::mutex Lock;
    static inline std::string Seen;

protected:
    void LoadMemoryOffsets() override {}
    void InspectGame() override {}
    void Inspect() override
    {
        // Inspect may be called again while the process runs; the flag keeps it to one report and
        // one document.
        if (FDone)
            return;
        FDone = true;
        {
            std::lock_guard<std::mutex> g(Lock);
            // std::to_string turns a bool into 1 or 0, so three true answers and the ID give "111
            // net-1".
            Seen = std::to_string(IsDOSBoxProcess()) + std::to_string(IsMultiplayer()) + std::to_string(IsCoOp()) +
                   " " + ID();
        }
        // Reported before the document is handed over, since the test expects the initialized line
        // ahead of the experience lines in the game log.
        if (OnDOSExeMemAddressSet)
            OnDOSExeMemAddressSet(this);
        // The upload check compares the keys as "ID,Frags", so both the names and their order
        // matter.
        TKEZData doc;
        doc.SetStringValue("ID", ID());
        doc.SetIntValue("Frags", 3);
        if (OnDataReadyToUpload)
            OnDataReadyToUpload(this, doc);
    }

private:
    bool FDone = false;
};

} // namespace

class LifeCycleGames : public LifeCycleTest {
protected:
    // Starts up logged in as "zoe", with the main window, and records chat
    // lines.
    void StartLoggedIn()
    {
        // The settings must be in place before StartUp, which logs in from them; the password is
        // stored encrypted, as hex text.
        WriteSettings("[Login]\nAutoLogin=1\nUsername=zoe\nPassword=" +
                      AESEncryptToHex("pw", kLifeAppKey, kLifePrivateKey) + "\n");
        MakeClient();
        // Installed before StartUp so that start-up messages are recorded too. A null view stands
        // for the lobby, any other for the game room.
        client->Steps.DisplayChatMessage = [this](TChatChannelView *w, const std::string &m) {
            Chat.push_back((w ? "room: " : "lobby: ") + m);
        };
        client->StartUp();
        ASSERT_TRUE(client->LoggedIn());
        ASSERT_NE(client->Main, nullptr);
    }
    std::vector<std::string> Chat;
};

TEST_F(LifeCycleGames, TheRunningGamesCountIsSharedByThreadsAndHoldsTheAwaySwitch)
{
    StartLoggedIn();
    std::vector<std::thread> launches;
    // Each thread counts up 1000 times and down 999 times, leaving one game per thread and 4 in
    // all; a lost update would spoil that sum.
    for (int t = 0; t < 4; ++t)
        launches.emplace_back([this] {
            for (int i = 0; i < 1000; ++i)
                client->IncNumGamesRunning();
            for (int i = 0; i < 999; ++i)
                client->DecNumGamesRunning();
        });
    for (auto &t : launches)
        t.join();
    EXPECT_EQ(client->NumGamesRunning(), 4);

    // With four games still counted, the idle timeout must leave the main window alone.
    client->IdleTimeoutTimeout();
    EXPECT_EQ(client->R.Count("main idle"), 0);
    // Back at zero games, the same timeout now does switch the user to away.
    for (int i = 0; i < 4; ++i)
        client->DecNumGamesRunning();
    client->IdleTimeoutTimeout();
    EXPECT_TRUE(client->R.Has("main idle: 110"));
    // A user already away is left alone.
    client->User()->SetIsIdle(true);
    // The count stays at 1 from the earlier timeout, so this call added nothing.
    client->IdleTimeoutTimeout();
    EXPECT_EQ(client->R.Count("main idle"), 1);
}

TEST_F(LifeCycleGames, ShutdownEndsTheGameProcessAndWaitsForItsLaunch)
{
    MakeClient();
    // Before any launch there is nothing to wait for.
    client->ShutdownRunningGame(false);

    std::atomic<bool> ended{false};
    // Plays the launch's part: RunProcess blocks this thread until the process has ended, and its
    // start callback gives the client the handle that the shut-down needs.
    std::thread launch([&] {
        RunProcess(
            "/bin/sleep", {"30"},
            [&](void *, uint32_t, uint32_t, TProcessHandle h) { client->SetCurrentProcessHandle(h); }, nullptr,
            nullptr, "", false, nullptr, false, false);
        // Set before the event, because ShutdownRunningGame returns once the event is set and the
        // test then reads this flag at once.
        ended = true;
        client->GameRunning()->SetEvent(); // as the launch does when its game has ended
    });
    // The thread already runs, but it sets the event only after its process has ended, so this
    // reset still comes first.
    client->ResetGameRunning();
    // Without a handle the shut-down would find no process to end, so wait until the start
    // callback has stored it.
    while (client->CurrentProcessHandle() == kNoProcessHandle)
        std::this_thread::yield();
    client->ShutdownRunningGame(true);
    EXPECT_TRUE(ended);
    EXPECT_TRUE(client->ShuttingDown());
    EXPECT_EQ(client->CurrentProcessHandle(), kNoProcessHandle);
    launch.join();
}

TEST_F(LifeCycleGames, AnEventQueuedAfterTheShutdownLogoutIsRefused)
{
    TestGUIPump pump;
    CreateGUIEventQueue();
    {
        MakeClient();
        ASSERT_TRUE(client->Login("zoe", "pw", true));
        // Reports its own destruction through a reference, which lets the test tell a freed event
        // from one still waiting in the queue.
        struct TProbe : TKEZGUIEvent {
            TProbe(TKEZGUIEventHandler h, std::atomic<bool> &freed) : TKEZGUIEvent(std::move(h)), Freed(freed) {}
            ~TProbe() override { Freed = true; }
            std::atomic<bool> &Freed;
        };
        std::atomic<int> ran{0};
        std::atomic<bool> freed{false};
        QueueGUIEvent(std::make_unique<TProbe>([&](TKEZGUIEvent &) { ++ran; }, freed));
        // Shows that the queue takes and runs events before the logout, so the later refusal can
        // be put down to the logout.
        EXPECT_TRUE(pump.PumpUntil([&] { return ran == 1; }));

        EXPECT_TRUE(client->Logout(true, "Shutdown."));
        // The first probe sets the flag when it is freed, so it has to be cleared before the
        // second one is queued.
        freed = false;
        QueueGUIEvent(std::make_unique<TProbe>([&](TKEZGUIEvent &) { ++ran; }, freed));
        EXPECT_TRUE(freed); // refused and freed at once, unhandled
        // An event kept in the queue would run here and raise the count to 2.
        pump.RunPending();
        EXPECT_EQ(ran, 1);
        client.reset();
    }
    DestroyGUIEventQueue();
}

TEST_F(LifeCycleGames, ExperiencePointsShowOnlyForMultiplayerAndFollowTheBand)
{
    StartLoggedIn();
    TFakeMainWindow &main = *client->Main;
    // The starting value from which the gains below are reckoned.
    ASSERT_EQ(client->User()->XP(), 1200);

    // The last argument says the game was not multiplayer: the points are neither shown nor
    // stored.
    client->UpdateUserXP(nullptr, 3, 1500, 1000, 2000, false);
    EXPECT_EQ(main.InfoText, "");
    EXPECT_EQ(client->User()->XP(), 1200);
    EXPECT_TRUE(Chat.empty());

    client->UpdateUserXP(nullptr, 3, 1500, 1000, 2000, true);
    // 1500 lies halfway through the band from 1000 to 2000, hence 50% and 500 remaining. The gain
    // is 1500 - 1200 = 300.
    EXPECT_EQ(main.Progress, 50);
    EXPECT_EQ(main.InfoText, "Zoë - [3]");
    EXPECT_EQ(main.InfoHint, "Level: [3], XP: [1,500 / 2,000], [50%, 500 Remaining]");
    EXPECT_EQ(Chat, std::vector<std::string>{"lobby: You have gained 300 XP!"});
    EXPECT_EQ(client->User()->XP(), 1500);

    // A new level, with a game room tab open, and a band of no width.
    Chat.clear();
    struct TRoomWindow : TChatChannelView {
        void ClearUserList() override {}
    } roomWindow;
    client->Steps.CurrentGameRoomWindow = [&]() -> TChatChannelView * { return &roomWindow; };
    // Both ends of the band are 2,500,000, so there is no width to divide by and the progress is
    // expected to be full. The gain is 2,500,000 - 1,500 = 2,498,500, and each message goes to the
    // lobby first, then to the room.
    client->UpdateUserXP(nullptr, 1004, 2500000, 2500000, 2500000, true);
    EXPECT_EQ(main.Progress, 100);
    EXPECT_EQ(Chat, (std::vector<std::string>{"lobby: You have gained 2,498,500 XP!", "room: You have gained 2,498,500 XP!",
                                              "lobby: You are now level 1,004!", "room: You are now level 1,004!"}));

    struct TCase {
        int level;
        std::string text;
    };
    // A negative level clears the text and level 0 shows the bare name. The band has no width here
    // either, yet the progress is 0 rather than 100.
    for (const TCase &c : {TCase{-1, ""}, TCase{0, "Zoë"}}) {
        client->UpdateUserXP(nullptr, c.level, 0, 0, 0, true);
        EXPECT_EQ(main.InfoText, c.text);
        EXPECT_EQ(main.Progress, 0);
        EXPECT_EQ(main.InfoHint, "");
    }
}

TEST_F(LifeCycleGames, GameExperienceUpdatesTheUserGameAndItsRow)
{
    StartLoggedIn();
    TKEZData profileData(R"({"ID":11,"Name":"Main"})");
    auto profile = std::make_shared<TZULUserProfile>(profileData);
    TKEZData gameData(R"({"ID":70,"GameID":5,"Level":1,"XP":100})");
    auto userGame = std::make_shared<TZULUserGame>(gameData, client->getGameObject(5));
    // The update looks for the game among those of the selected profile, so it has to be added
    // there.
    profile->AddGame(userGame);

    // Without a selected profile nothing happens.
    client->UpdateUserGameXP(nullptr, 5, 2, 700, true);
    EXPECT_EQ(userGame->XP(), 100);

    client->SetSelectedProfile(profile);
    // Not multiplayer, so nothing is changed or announced although the profile and the game match.
    client->UpdateUserGameXP(nullptr, 5, 2, 700, false);
    client->UpdateUserGameXP(nullptr, 9, 2, 700, true); // no user game of that game
    EXPECT_TRUE(Chat.empty());
    client->UpdateUserGameXP(nullptr, 5, 2, 1700, true);
    // 1700 - 100 gives the 1,600 announced. The row is addressed by the user game's ID 70, not by
    // the game's ID 5.
    EXPECT_EQ(userGame->XP(), 1700);
    EXPECT_EQ(userGame->Level(), 2);
    EXPECT_TRUE(client->R.Has("row 70: 2 / 1,700"));
    EXPECT_EQ(Chat, (std::vector<std::string>{"lobby: You have gained 1,600 XP for Doom!", "lobby: You are now level 2 in Doom!"}));
}

TEST_F(LifeCycleGames, ADriversStatisticsAreUploadedAndTheirExperienceReachesTheGameLog)
{
    TestGUIPump pump;
    CreateGUIEventQueue();
    {
        StartLoggedIn();
        client->Config().DisableXPNotifications = true;
        // Registered as "FakeDoom" but opened as "fakedoom" below, so the lookup must ignore case.
        client->GameDrivers().RegisterDriver(
            "FakeDoom", [](int interval) -> std::unique_ptr<TZULGameDriver> { return std::make_unique<TFakeDriver>(interval); });

        TFakeLaunch launch;
        // An unknown driver name fails without a line in the launch's log, as the first line
        // checked below is the later driver's.
        EXPECT_FALSE(client->OpenGameDriver("nosuchdriver", "/bin/true", {}, &launch, "", false, nullptr, false, false));

        std::atomic<bool> done{false};
        bool started = false;
        // OpenGameDriver returns only when the process has ended, so it gets its own thread while
        // this one serves the GUI queue. The plain bool is read only after the join.
        std::thread run([&] {
            started = client->OpenGameDriver("fakedoom", "/bin/sleep", {"3"}, &launch, "", false, nullptr, false, false);
            done = true;
        });
        EXPECT_TRUE(pump.PumpUntil([&] { return launch.Has("You are now level 4!"); }));
        EXPECT_TRUE(pump.PumpUntil([&] { return done.load(); }));
        run.join();

        EXPECT_TRUE(started);
        {
            std::lock_guard<std::mutex> g(TFakeDriver::Lock);
            EXPECT_EQ(TFakeDriver::Seen, "111 net-1");
        }
        auto lines = launch.Lines();
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "Game stat driver initialized.");
        // The new total is 4,999,998,800 + 1,200 = 5,000,000,000, which does not fit in 32 bits,
        // so this also checks that the points are kept wider.
        EXPECT_EQ(lines[1], "You have gained 4,999,998,800 XP!");
        EXPECT_TRUE(Chat.empty()); // notifications off: the game log only
        EXPECT_EQ(client->User()->Level(), 4);
        // If no upload was made, an empty request is returned and the key check below fails.
        const TRecordedRequest upload = [&] {
            for (const auto &r : svc.Requests())
                if (r.Path == "/api/zul/user/uploadGameStats")
                    return r;
            return TRecordedRequest{};
        }();
        EXPECT_EQ(KeysOf(upload.Body), "ID,Frags");
        // The run is over: its process is no longer the current game.
        EXPECT_EQ(client->CurrentProcessHandle(), kNoProcessHandle);
        // The client goes while the GUI queue still exists; the queue is destroyed after it.
        client.reset();
    }
    DestroyGUIEventQueue();
}

TEST_F(LifeCycleGames, LogLinesReachTheLogPagesOnceTheMainWindowExists)
{
    TestGUIPump pump;
    CreateGUIEventQueue();
    {
        StartLoggedIn();
        client->SystemLog("after start-up");
        client->GameLogEvent("[game] started");
        EXPECT_TRUE(pump.PumpUntil([&] {
            // Searched by part, so the system log page may add text around the message; the game
            // log below must hold exactly its one line.
            for (const auto &l : client->Main->SystemLog)
                if (l.find("after start-up") != std::string::npos)
                    return true;
            return false;
        }));
        EXPECT_TRUE(pump.PumpUntil([&] { return client->Main->GameLog == std::vector<std::string>{"[game] started"}; }));
        // Lines of the start-up itself were loaded from the file instead.
        EXPECT_TRUE(client->R.Has("main system log loaded"));
        client.reset();
    }
    DestroyGUIEventQueue();
}
