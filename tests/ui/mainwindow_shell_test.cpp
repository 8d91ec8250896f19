// The main window as a whole: the start-up sequence that shows it, the
// online and offline state, the status panels, closing and the tray, AFK,
// sleep and wake-up.
#include "tests/ui/mainwindow_fixture.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QStatusBar>
#include <QTest>

using namespace zul;
using namespace zul::test;

namespace {

std::string Memo(TMainForm &f, const char *name) { return f.Control<QPlainTextEdit>(name)->toPlainText().toStdString(); }

const char *const kProfileWithGames =
    R"("ID":11,"Name":"Main","Games":[{"ID":70,"GameID":5,"Level":1,"XP":100}])";

} // namespace

TEST_F(MainWindowTest, TheStartUpShowsTheWindowOnlineWithTheUsersDataAndSavesItsPlaceOnExit)
{
    TestGUIPump pump;
    CreateGUIEventQueue();
    svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(kProfileWithGames));
    WriteSettings("[Login]\nAutoLogin=1\nUsername=zoe\nPassword=" + AESEncryptToHex("pw", kLifeAppKey, kLifePrivateKey) +
                  "\n[Interface]\nMainWindowSave=1\nMainWindowSavedWidth=1000\nMainWindowSavedHeight=700\n"
                  "MainWindowSavedLeft=20\nMainWindowSavedTop=30\nMainSplitterPosition=240\n");
    MakeApp();
    bool looped = false;
    app->OnMessageLoop = [&] {
        looped = true;
        TTestMainForm &f = *app->Form;
        EXPECT_TRUE(f.isVisible());
        // The controls the core and the other pages reach by name.
        for (const char *name :
             {"MainTabs", "MainLobbySheet", "MainServersSheet", "MainLeaderBoardsSheet", "MainAddOnsSheet",
              "MainAvailableGameListSheet", "MainGameProfilesSheet", "MainAccountSheet", "MainLogsSheet",
              "MainConfigurationSheet", "RoomControl", "LobbySheet", "GamesSheet", "ChatControl", "GlobalChat",
              "UserChat", "BottomPanel", "MainSplitter", "ChatMemo", "ChatInput", "UserListView", "UserInfoLabel",
              "UserXPGauge", "UserAvatar", "OnlineStatusImage", "RoomStatusImage", "UserCountPanel",
              "TotalRoomsPanel", "AvailableChatRoomsCombo", "LogsControl", "SystemLogMemo", "GameLogMemo",
              "AccountPageControl", "AccountDetailsSheet", "AccountPasswordSheet", "UserProfiles", "MyGames",
              "UserGameInfoPanel", "UserGameInfo", "btnUserGameInfo", "btnUserGameSPStats", "btnUserGameMPStats",
              "DebugMode", "GameListView", "MainStatusBar"})
            EXPECT_NE(f.Control(name), nullptr) << name;
        EXPECT_NE(f.Action("miExit"), nullptr);
        EXPECT_EQ(f.windowTitle().toStdString(), "Zulmara");

        // Online: every tab, the user's name and level, the status icon.
        EXPECT_EQ(VisibleTabHints(f.Control<QTabWidget>("MainTabs")).size(), 9u);
        EXPECT_EQ(f.Text("UserInfoLabel"), "Zo\u00eb - [3]");
        EXPECT_EQ(f.Control<QProgressBar>("UserXPGauge")->value(), 20);
        EXPECT_EQ(TMainForm::ImageIndex(f.Control<QLabel>("OnlineStatusImage")), 1);
        EXPECT_EQ(f.Control<QLabel>("OnlineStatusImage")->toolTip().toStdString(), "Online");
        EXPECT_EQ(f.Control<QLabel>("RoomStatusImage")->toolTip().toStdString(), "Chat room is not ready");
        EXPECT_FALSE(f.Action("miLogin")->isEnabled());
        EXPECT_TRUE(f.Action("miLogout")->isEnabled());
        EXPECT_TRUE(f.Control("ChatInput")->isEnabled());

        // The last profile became the active one with its games.
        ASSERT_NE(f.CurrentProfile(), nullptr);
        EXPECT_EQ(f.CurrentProfile()->ID(), 11);
        EXPECT_EQ(f.Text("UserProfiles"), "Main");
        EXPECT_TRUE(f.Control("UserProfiles")->isEnabled());
        auto *bar = static_cast<TMainStatusBar *>(f.StatusBar());
        EXPECT_EQ(bar->PanelText(0), "Main");
        EXPECT_EQ(Column(f.Control<QTreeWidget>("MyGames"), 0), std::vector<std::string>{"Doom"});
        EXPECT_EQ(Column(f.Control<QTreeWidget>("MyGames"), 2), std::vector<std::string>{"1"});

        // Status texts go to panel 1 with a blank before them.
        f.SetStatusPanelMessage("Working...");
        EXPECT_EQ(bar->PanelText(1), " Working...");

        // The log pages: the start-up's lines from the file, later ones
        // from the log events.
        EXPECT_NE(Memo(f, "SystemLogMemo").find("Login successful!"), std::string::npos);
        app->SystemLog("after the start-up");
        app->GameLogEvent("[game] started");
        EXPECT_TRUE(pump.PumpUntil([&] { return Memo(f, "SystemLogMemo").find("after the start-up") != std::string::npos; }));
        EXPECT_TRUE(pump.PumpUntil([&] { return Memo(f, "GameLogMemo") == "[game] started"; }));
        f.findChild<QPushButton *>("btnClearGameLog")->click();
        EXPECT_EQ(Memo(f, "GameLogMemo"), "");

        // The saved place was taken at creation.
        EXPECT_EQ(f.width(), 1000);
        EXPECT_EQ(f.height(), 700);
        f.resize(1100, 720);
        f.miExitClick();
    };
    app->StartUp();
    ASSERT_TRUE(looped);

    // Exit logged out and ended the message loop; the place was saved.
    EXPECT_TRUE(app->R.Has("terminate"));
    EXPECT_FALSE(app->LoggedIn());
    const std::string conf = LoadTextFileUTF8(ConfDir() + "zulclient.conf");
    EXPECT_NE(conf.find("MainWindowSavedWidth=1100"), std::string::npos) << conf;
    EXPECT_NE(conf.find("MainWindowSavedHeight=720"), std::string::npos);
    EXPECT_NE(conf.find("MainSplitterPosition="), std::string::npos);
    app.reset();
    DestroyGUIEventQueue();
}

TEST_F(MainWindowTest, OfflineTheWindowShowsOnlyLobbyLogsAndConfiguration)
{
    WriteSettings("[Login]\nPromptOnStartup=0\n");
    MakeApp();
    bool looped = false;
    app->OnMessageLoop = [&] {
        looped = true;
        TTestMainForm &f = *app->Form;
        auto *tabs = f.Control<QTabWidget>("MainTabs");
        EXPECT_EQ(VisibleTabHints(tabs), (std::vector<std::string>{"Lobby", "Logs", "Configuration"}));
        EXPECT_FALSE(tabs->isTabEnabled(0));
        // The hint follows the tab under the mouse, hidden tabs aside.
        QTabBar *row = tabs->tabBar();
        EXPECT_EQ(f.MainTabHintAt(row->tabRect(7).center()), "Logs");
        EXPECT_EQ(f.MainTabHintAt(row->tabRect(8).center()), "Configuration");
        EXPECT_EQ(f.MainTabHintAt(QPoint(-5, -5)), "");
        EXPECT_EQ(TMainForm::ImageIndex(f.Control<QLabel>("OnlineStatusImage")), 0);
        EXPECT_EQ(f.Control<QLabel>("OnlineStatusImage")->toolTip().toStdString(), "Offline");
        EXPECT_TRUE(f.Action("miLogin")->isEnabled());
        EXPECT_FALSE(f.Action("miLogout")->isEnabled());
        EXPECT_FALSE(f.Control("ChatInput")->isEnabled());
        EXPECT_FALSE(f.Control("UserProfiles")->isEnabled());
        EXPECT_EQ(f.Text("UserInfoLabel"), "");
        EXPECT_EQ(f.Control<QComboBox>("AvailableChatRoomsCombo")->currentText().toStdString(), "[Chat Rooms]");
        // Menus that need a login are off when they open.
        QMenu *games = f.findChild<QMenu *>("miGames");
        emit games->aboutToShow();
        EXPECT_FALSE(f.Action("miLeaderBoards")->isEnabled());
        EXPECT_TRUE(f.Action("miViewGameLog")->isEnabled());
        f.ShowLogs("GameLogSheet");
        EXPECT_EQ(f.Text("MainTabs"), "MainLogsSheet");
        EXPECT_EQ(f.Text("LogsControl"), "GameLogSheet");
    };
    app->StartUp();
    EXPECT_TRUE(looped);
}

TEST_F(MainWindowTest, CountsAndTotalsInTheLobbyPanels)
{
    TTestMainForm &f = MakeForm();
    const std::pair<int, std::string> counts[] = {{1, "1 Online"}, {2, "2 Online"}, {1234, "1,234 Online"}, {0, ""}, {-3, ""}};
    for (const auto &[count, text] : counts) {
        f.SetUserCountPanelStatus(count);
        EXPECT_EQ(f.Text("UserCountPanel"), text) << count;
    }
    f.UpdateTotalRoomsPanel(2, 10);
    EXPECT_EQ(f.Text("TotalRoomsPanel"), "2 / 10");
}

// Closing: a real close only from the menus (or the session's end) or with
// MinimizeOnClose off; a running game asks first.
TEST_F(MainWindowTest, ClosingMinimisesUnlessTheCloseIsRealAndAsksWhileAGameRuns)
{
    struct TCase {
        bool MinimizeOnClose;
        bool FromMenu;
        bool GameRunning;
        bool Answer;
        bool Closed;
        bool Asked;
    };
    const TCase cases[] = {
        {true, false, false, false, false, false},  // plain close: minimised
        {true, true, false, false, true, false},    // Exit
        {false, false, false, false, true, false},  // closing for good
        {true, false, true, true, false, false},    // a game runs, plain close: minimised, no question
        {true, true, true, false, false, true},     // Exit while a game runs, No
        {false, false, true, true, true, true},     // real close while a game runs, Yes
    };
    for (const TCase &c : cases) {
        const std::string label = std::to_string(&c - cases);
        WriteSettings(std::string("[General]\nEnableSystemTrayIcon=1\nMinimizeOnClose=") + (c.MinimizeOnClose ? "1" : "0") + "\n");
        MakeApp();
        if (c.GameRunning)
            app->IncNumGamesRunning();
        TTestMainForm &f = MakeForm();
        f.Answer = c.Answer;
        f.show();
        if (c.FromMenu)
            f.miExitClick();
        else
            f.close();
        EXPECT_EQ(app->R.Has("terminate"), c.Closed) << label;
        EXPECT_EQ(!f.Asked.empty(), c.Asked) << label;
        if (c.Asked) {
            EXPECT_EQ(f.Asked[0], "A game is running.  Are you sure you want to exit?");
        }
        if (!c.Closed && !c.Asked) {
            // Minimised, and with the tray icon out of the taskbar.
            EXPECT_TRUE(f.windowState() & Qt::WindowMinimized) << label;
            EXPECT_FALSE(f.TaskbarButtonShown()) << label;
            EXPECT_FALSE(f.isVisible()) << label;
        }
        // A refused Exit does not make the next plain close a real one.
        EXPECT_EQ(f.CloseFromMenu(), c.FromMenu && c.Closed) << label;
        form.reset();
        app.reset();
    }
}

TEST_F(MainWindowTest, TheTrayIconFollowsTheSettingAndBringsTheWindowBack)
{
    WriteSettings("[General]\nEnableSystemTrayIcon=0\n");
    TTestMainForm &f = MakeForm();
    EXPECT_FALSE(f.TrayIconShown());
    f.show();
    f.setWindowState(Qt::WindowMinimized);
    // Without the tray icon the window stays in the taskbar.
    EXPECT_TRUE(f.TaskbarButtonShown());
    f.DisplayTrayIcon();
    EXPECT_TRUE(f.TrayIconShown());
    f.DeleteTrayIcon();
    EXPECT_FALSE(f.TrayIconShown());

    app->Config().EnableSystemTrayIcon = true;
    // A desktop without a tray keeps the minimised window: nothing would
    // bring a hidden one back.
    f.HasTray = false;
    f.setWindowState(Qt::WindowNoState);
    f.setWindowState(Qt::WindowMinimized);
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.TaskbarButtonShown());
    f.HasTray = true;
    f.setWindowState(Qt::WindowNoState);
    f.setWindowState(Qt::WindowMinimized);
    EXPECT_FALSE(f.isVisible());
    f.findChild<QAction *>("pmiTrayOpen")->trigger();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.TaskbarButtonShown());
    EXPECT_FALSE(f.windowState() & Qt::WindowMinimized);
    // The session's end makes the next close a real one.
    f.QueryEndSession();
    EXPECT_TRUE(f.CloseFromMenu());
    f.EndSession(false);
    EXPECT_FALSE(f.CloseFromMenu());
}

class MainWindowLoggedIn : public MainWindowTest {
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        MakeApp();
        ASSERT_TRUE(app->Login("zoe", "pw", true));
        MakeForm();
        form->SetOnlineStatus(true);
    }
};

TEST_F(MainWindowLoggedIn, AFKByTheUserAndTheAutomaticReturnOnInput)
{
    TTestMainForm &f = *form;
    auto *status = f.Control<QLabel>("OnlineStatusImage");
    f.SetIdleByUser(true);
    EXPECT_EQ(Requests("PUT", "/api/zul/user/updateIdleStatus"), 1);
    EXPECT_EQ(TMainForm::ImageIndex(status), 2);
    EXPECT_EQ(status->toolTip().toStdString(), "AFK");
    EXPECT_NE(Memo(f, "ChatMemo").find("*You are now AFK*"), std::string::npos);
    // Already AFK: nothing is sent.
    f.SetIdleByUser(true);
    EXPECT_EQ(Requests("PUT", "/api/zul/user/updateIdleStatus"), 1);
    // Input while AFK by choice only resets the idle count.
    f.CheckIdleStatus();
    EXPECT_EQ(Requests("PUT", "/api/zul/user/updateIdleStatus"), 1);

    // An automatic AFK ends on the next key press, through a worker.
    TestGUIPump pump;
    CreateGUIEventQueue();
    app->User()->SetWasAutoIdled(true);
    f.show();
    QTest::keyClick(&f, Qt::Key_A);
    EXPECT_TRUE(pump.PumpUntil([&] { return TMainForm::ImageIndex(status) == 1; }));
    EXPECT_EQ(Requests("PUT", "/api/zul/user/updateIdleStatus"), 2);
    EXPECT_FALSE(app->User()->IsIdle());
    EXPECT_FALSE(app->User()->WasAutoIdled());
    EXPECT_NE(Memo(f, "ChatMemo").find("*You are no longer AFK*"), std::string::npos);
    form.reset();
    DestroyGUIEventQueue();
}

TEST_F(MainWindowLoggedIn, AFailedIdleCallChangesNothingOnScreen)
{
    svc.AnswerJSON("PUT", "/api/zul/user/updateIdleStatus", ZulFail(5, "No"));
    form->SetIdleByUser(true);
    EXPECT_EQ(TMainForm::ImageIndex(form->Control<QLabel>("OnlineStatusImage")), 1);
    EXPECT_FALSE(app->User()->IsIdle());
}

TEST_F(MainWindowLoggedIn, SleepLogsOutAndWakingUpLogsInAgain)
{
    TTestMainForm &f = *form;
    f.PowerBroadcast(true);
    EXPECT_FALSE(app->LoggedIn());
    EXPECT_TRUE(app->SuspendedLoggedIn());
    EXPECT_NE(Memo(f, "ChatMemo").find("*Your PC has suspended, logging out...*"), std::string::npos);
    const int logins = Requests("PUT", "/api/session");
    f.PowerBroadcast(false);
    EXPECT_TRUE(app->LoggedIn());
    EXPECT_FALSE(app->SuspendedLoggedIn());
    EXPECT_EQ(Requests("PUT", "/api/session"), logins + 1);
    EXPECT_EQ(TMainForm::ImageIndex(f.Control<QLabel>("OnlineStatusImage")), 1);
    // The lobby chat kept what it showed before the sleep.
    EXPECT_NE(Memo(f, "ChatMemo").find("*Your PC has resumed, logging in...*"), std::string::npos);
    EXPECT_NE(Memo(f, "ChatMemo").find("suspended"), std::string::npos);

    // A wake-up without a sleep's logout does nothing; a sleep while logged
    // out neither.
    app->Logout(false, "Logged out.");
    f.PowerBroadcast(true);
    EXPECT_FALSE(app->SuspendedLoggedIn());
    f.PowerBroadcast(false);
    EXPECT_FALSE(app->LoggedIn());
    EXPECT_EQ(Requests("PUT", "/api/session"), logins + 1);
}

TEST_F(MainWindowLoggedIn, ACorruptAvatarIsClearedWithAMessage)
{
    std::filesystem::create_directories(app->AvatarsPath());
    std::ofstream(app->AvatarsPath() + "me.png") << "not a picture";
    form->SetAvatar("me.png");
    EXPECT_TRUE(app->R.Has(
        "box: Avatar image appears to be corrupt.\nPlease correct the image or select a different image."));
    EXPECT_TRUE(form->Control<QLabel>("UserAvatar")->pixmap().isNull());
    // A name that is not one file of the avatars folder is not opened.
    app->R.Lines.clear();
    form->SetAvatar("../conf/zulclient.conf");
    EXPECT_EQ(app->R.Count("box: Avatar image"), 1);
}
