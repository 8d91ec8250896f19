// The built program as a user gets it: started the way the program starts
// (ZulProgramMain) from its program folder, against the stand-in service,
// offscreen. A "user" answers the login with "zoe"/"pw" and closes every
// other window that opens, noting which one it was; the test then goes
// through the main window's tabs, menus and tray menu.
#include "core/client.h"
#include "tests/support/ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/program_driver.h"
#include "ui/client_init.h"
#include "ui/clientvcl.h"
#include "ui/configpages.h"
#include "ui/controllookup.h"
#include "ui/main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

using namespace zul;

namespace {

// The windows the "user" saw, in order: a dialog's object name, or "box: "
// and a message box's text.
std::vector<std::string> &GShown = zul::test::TProgramDriver::Shown;
// How the user answers the next message box (QMessageBox::No by default).
int &GBoxAnswer = zul::test::TProgramDriver::BoxAnswer;

bool Contains(const std::vector<std::string> &list, const std::string &what)
{
    for (const std::string &s : list)
        if (s.find(what) != std::string::npos)
            return true;
    return false;
}

class ProgramShell : public ::testing::Test {
protected:
    void SetUp() override
    {
        AddZulAPIEndpoints(Svc);
        AddLifeCycleEndpoints(Svc);
        AddAccountPageEndpoints(Svc);
        ASSERT_TRUE(Svc.Start()) << Svc.LastError();
        // The chat server speaks TLS only, as the shipped setting expects.
        Program.Prepare(Svc, Home, Chat, true);
        if (HasFatalFailure())
            return;
        SetURLOpener([this](const std::string &url) {
            Opened.push_back(url);
            return true;
        });
        ClearMissedControlNames();
    }
    void TearDown() override { SetURLOpener(nullptr); }

    int Run(std::function<void(TMainForm &)> body) { return Program.Run(std::move(body)); }

    zul::test::TTempFolder Home;
    zul::test::TStandinService Svc;
    zul::test::TNgircd Chat;
    zul::test::TProgramDriver Program;
    std::vector<std::string> Opened;
};

// A triggered action and what the user sees after it.
void Trigger(TMainForm &f, const char *name)
{
    QAction *a = f.findChild<QAction *>(name);
    ASSERT_TRUE(a) << name;
    a->trigger();
    QTest::qWait(30);
}

std::string CurrentMainTab(TMainForm &f)
{
    auto *tabs = f.findChild<QTabWidget *>("MainTabs");
    return tabs->currentWidget()->objectName().toStdString();
}

TEST_F(ProgramShell, EveryMenuAndTrayItemDoesWhatItSays)
{
    const int rc = Run([this](TMainForm &f) {
        ASSERT_TRUE(f.Client().LoggedIn()) << "the login as zoe did not go through";

        // Each main tab: its own icon, its name in full.
        auto *tabs = f.findChild<QTabWidget *>("MainTabs");
        ASSERT_EQ(tabs->count(), 9);
        std::set<qint64> icons;
        for (int i = 0; i < tabs->count(); ++i) {
            EXPECT_TRUE(tabs->isTabVisible(i)) << i;
            EXPECT_FALSE(tabs->tabText(i).isEmpty()) << i;
            EXPECT_EQ(tabs->tabText(i), tabs->tabToolTip(i));
            EXPECT_FALSE(tabs->tabIcon(i).isNull()) << i;
            icons.insert(tabs->tabIcon(i).cacheKey());
        }
        EXPECT_EQ(icons.size(), 9u);
        EXPECT_EQ(tabs->tabBar()->elideMode(), Qt::ElideNone);

        // What each item does. Kinds: a dialog opens (its object name), a
        // message box says something, a main tab (and page) shows, an
        // address goes to the desktop's opener, or the item is disabled here.
        enum TKind { Dialog, Box, Tab, URL, Disabled, Other };
        struct TCase {
            const char *Action;
            TKind Kind;
            std::string Expected;
        };
        const std::string programDir = ZUL_PROGRAM_DIR;
        auto textFile = [&](const char *file, const char *form) {
            // A shipped text file shows in its window; without it, its name
            // in an error.
            return std::filesystem::exists(programDir + "/" + file) ? TCase{"", Dialog, form}
                                                                    : TCase{"", Box, file};
        };
        std::vector<TCase> cases = {
            {"miChangePassword", Tab, "MainAccountSheet/AccountPasswordSheet"},
            {"miChangeDisplayName", Dialog, "ChangeGlobalHandleForm"},
            {"miCreateAccount", Dialog, "AccountForm"},
            {"miBugReport", Dialog, "ReportForm"},
            {"miFeatureRequest", Dialog, "ReportForm"},
            {"miViewSystemLog", Tab, "MainLogsSheet/SystemLogSheet"},
            {"miMyAccount", Tab, "MainAccountSheet/AccountDetailsSheet"},
            {"miConfiguration", Tab, "MainConfigurationSheet"},
            {"miLeaderBoards", Tab, "MainLeaderBoardsSheet"},
            {"miAvailableGameList", Tab, "MainAvailableGameListSheet"},
            {"miAddOns", Tab, "MainAddOnsSheet"},
            {"miServers", Tab, "MainServersSheet"},
            {"miViewGameLog", Tab, "MainLogsSheet/GameLogSheet"},
            {"miDOSBoxWebsite", URL, "https://www.dosbox.com/"},
            {"miDOSBoxStagingWebsite", URL, "https://www.dosbox-staging.org/"},
            {"miIPXWrapper", URL, "https://www.solemnwarning.net/ipxwrapper/"},
            {"miDgVoodoo2", URL, "http://dege.freeweb.hu/dgVoodoo2/"},
            {"miTeamSpeakWebsite", URL, "https://www.teamspeak.com/"},
            {"miSystemInformation", Dialog, "SystemInfoForm"},
            {"miAbout", Dialog, "AboutForm"},
            {"pmiTrayAbout", Dialog, "AboutForm"},
            {"pmiTrayLeaderBoards", Tab, "MainLeaderBoardsSheet"},
            {"pmiTrayGameList", Tab, "MainAvailableGameListSheet"},
            {"pmiTrayServers", Tab, "MainServersSheet"},
        };
        for (auto [name, file, form] : {std::tuple{"miChangeHistory", "changes.txt", "ChangeHistoryForm"},
                                        std::tuple{"miEULA", "license.txt", "EULAForm"},
                                        std::tuple{"miWhatsNew", "changes.txt", "WhatsNewForm"}}) {
            TCase c = textFile(file, form);
            c.Action = name;
            cases.push_back(c);
        }
        // The service's own pages: the shipped deployment file names none.
        const TZULClient::TZULWebLinks &links = f.Client().WebLinks();
        for (auto [name, url] : {std::pair{"miDiscordJoin", links.DiscordJoin}, std::pair{"miWebsite", links.Website},
                                 std::pair{"miDiscordHelp", links.DiscordHelp}, std::pair{"miOnlineHelp", links.Help},
                                 std::pair{"miDonate", links.Donation}, std::pair{"pmiTrayDonate", links.Donation}})
            cases.push_back(url.empty() ? TCase{name, Disabled, ""} : TCase{name, URL, url});
        // Items whose effect other tests show (log-in and out, the rooms,
        // chat and update check), or that end the program.
        for (const char *name :
             {"miLogin", "miLogout", "miSwitchUser", "miExit", "miMyGameProfiles", "miMyGames", "miMyServers",
              "miMyGameRooms", "miMyChatRooms", "miLFGClear", "miLFGAnything", "miLFGSelectGame", "miActive", "miAFK",
              "miLobby", "miCreateGameRoom", "miLeaveAllGameRooms", "miLaunchGame", "miLeaveGameRoom",
              "miFindPlayers", "miRefreshGameRooms", "miUpdateGameList", "miChatLobby", "miCreateChatRoom",
              "miUserRooms", "miHelpChat", "miSysOpsChat", "miLeaveAllChatRooms", "miLeaveChatRoom",
              "miHelpChatRoom", "miCheckForUpdates", "miReinstallLatest", "miDOSBoxDeathmatchClub", "pmiTrayOpen",
              "pmiTrayCheckForUpdates", "pmiTrayReinstallLatest", "pmiTrayExit"})
            cases.push_back({name, Other, ""});

        // Every item of the menu bar and the tray menu has a case.
        std::map<std::string, QAction *> actions;
        std::function<void(QMenu *)> walk = [&](QMenu *menu) {
            emit menu->aboutToShow(); // the enabling rules run as the menu opens
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                if (a->menu())
                    walk(a->menu());
                else
                    actions[a->objectName().toStdString()] = a;
            }
        };
        for (QAction *top : f.menuBar()->actions())
            walk(top->menu());
        walk(f.findChild<QMenu *>("pmTrayIcon"));
        std::set<std::string> covered;
        for (const TCase &c : cases)
            covered.insert(c.Action);
        for (const auto &[name, action] : actions)
            EXPECT_TRUE(covered.count(name)) << "no expectation for \"" << action->text().toStdString() << "\" ("
                                             << name << ")";

        for (const TCase &c : cases) {
            SCOPED_TRACE(c.Action);
            auto it = actions.find(c.Action);
            ASSERT_NE(it, actions.end()) << "no such item";
            QAction *a = it->second;
            if (c.Kind == Other)
                continue;
            if (c.Kind == Disabled) {
                EXPECT_FALSE(a->isEnabled());
                continue;
            }
            ASSERT_TRUE(a->isEnabled());
            GShown.clear();
            Opened.clear();
            tabs->setCurrentIndex(0);
            a->trigger();
            QTest::qWait(30);
            switch (c.Kind) {
            case Dialog:
                EXPECT_TRUE(Contains(GShown, c.Expected)) << ::testing::PrintToString(GShown);
                break;
            case Box:
                EXPECT_TRUE(Contains(GShown, "box: ") && Contains(GShown, c.Expected))
                    << ::testing::PrintToString(GShown);
                break;
            case Tab: {
                const std::string main = c.Expected.substr(0, c.Expected.find('/'));
                EXPECT_EQ(CurrentMainTab(f), main);
                if (c.Expected.find('/') != std::string::npos) {
                    const std::string page = c.Expected.substr(c.Expected.find('/') + 1);
                    QWidget *w = f.findChild<QWidget *>(QString::fromStdString(page));
                    ASSERT_TRUE(w);
                    EXPECT_TRUE(w->isVisible());
                }
                break;
            }
            case URL:
                EXPECT_EQ(Opened, std::vector<std::string>{c.Expected});
                break;
            default:
                break;
            }
        }

        // The logs and the lobby chat keep a bounded history.
        for (const char *memo : {"SystemLogMemo", "GameLogMemo", "ChatMemo"})
            EXPECT_GT(f.findChild<QPlainTextEdit *>(memo)->maximumBlockCount(), 0) << memo;
        tabs->setCurrentIndex(0);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});
}

TEST_F(ProgramShell, TheConfigurationTabEditsSavesAndAsksOnLeaving)
{
    bool before = false;
    const int rc = Run([&](TMainForm &f) {
        Trigger(f, "miConfiguration");
        ASSERT_EQ(CurrentMainTab(f), "MainConfigurationSheet");
        TConfigPages *pages = f.ConfigPages();
        QTRY_VERIFY(pages->Editing() && pages->ConfControl->isEnabled());
        // Every page is there, the audio chat one included.
        std::vector<std::string> captions;
        for (int i = 0; i < pages->ConfControl->count(); ++i)
            captions.push_back(pages->ConfControl->tabText(i).toStdString());
        EXPECT_EQ(captions, (std::vector<std::string>{"General", "Login", "Interface", "Chat", "Games", "Audio Chat",
                                                      "DAEMON Tools"}));
        EXPECT_TRUE(f.findChild<QWidget *>("DefaultGameRoomFilter"));
        EXPECT_TRUE(f.findChild<QWidget *>("DefaultServerFilter"));
        EXPECT_FALSE(pages->btnConfigSave->isEnabled()); // filling is no edit

        auto *box = f.findChild<QCheckBox *>("DisableXPNotifications");
        before = box->isChecked();
        box->click();
        EXPECT_TRUE(pages->btnConfigSave->isEnabled());

        // Leaving: Cancel keeps the tab and the edit.
        auto *tabs = f.findChild<QTabWidget *>("MainTabs");
        GShown.clear();
        GBoxAnswer = QMessageBox::Cancel;
        tabs->setCurrentWidget(f.findChild<QWidget *>("MainLogsSheet"));
        EXPECT_EQ(GShown, std::vector<std::string>{"box: Save configuration changes?"});
        EXPECT_EQ(CurrentMainTab(f), "MainConfigurationSheet");
        EXPECT_TRUE(pages->btnConfigSave->isEnabled());

        // Yes saves: the client's settings have it at once.
        GShown.clear();
        GBoxAnswer = QMessageBox::Yes;
        tabs->setCurrentWidget(f.findChild<QWidget *>("MainLogsSheet"));
        EXPECT_EQ(GShown, std::vector<std::string>{"box: Save configuration changes?"});
        EXPECT_EQ(CurrentMainTab(f), "MainLogsSheet");
        EXPECT_EQ(f.Client().Config().DisableXPNotifications, !before);
        EXPECT_FALSE(pages->Editing());

        // Back on the tab the saved value shows; leaving unchanged asks nothing.
        Trigger(f, "miConfiguration");
        QTRY_VERIFY(pages->Editing());
        EXPECT_EQ(box->isChecked(), !before);
        GShown.clear();
        tabs->setCurrentWidget(f.findChild<QWidget *>("MainLogsSheet"));
        EXPECT_TRUE(GShown.empty()) << ::testing::PrintToString(GShown);
    });
    EXPECT_EQ(rc, 0);
    // Kept across a restart: the next start reads it from the file.
    bool after = before;
    Run([&](TMainForm &f) { after = f.Client().Config().DisableXPNotifications; });
    EXPECT_EQ(after, !before);
    EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});
}

TEST_F(ProgramShell, ClosingWithoutATrayMinimisesAndLoggedOutTheLobbyShows)
{
    const int rc = Run([&](TMainForm &f) {
        auto *tabs = f.findChild<QTabWidget *>("MainTabs");
        // The account tab shows the account.
        Trigger(f, "miMyAccount");
        EXPECT_EQ(f.findChild<QLineEdit *>("AccountUsernameEdit")->text().toStdString(), "zoe");

        // The offscreen desktop has no tray: closing must not hide the
        // window where nothing would bring it back.
        ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
        f.Client().Config().MinimizeOnClose = true;
        f.Client().Config().EnableSystemTrayIcon = true;
        f.close();
        QTest::qWait(30);
        EXPECT_FALSE(f.isHidden());
        EXPECT_TRUE(f.Client().LoggedIn());
        f.RestoreMainWindow();

        // Logged out, the window shows the lobby's tab, not a hidden one.
        tabs->setCurrentWidget(f.findChild<QWidget *>("MainServersSheet"));
        Trigger(f, "miLogout");
        QTRY_VERIFY(!f.Client().LoggedIn());
        EXPECT_EQ(CurrentMainTab(f), "MainLobbySheet");
        std::vector<std::string> visible;
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->isTabVisible(i))
                visible.push_back(tabs->tabText(i).toStdString());
        EXPECT_EQ(visible, (std::vector<std::string>{"Lobby", "Logs", "Configuration"}));
        EXPECT_EQ(f.findChild<QLabel *>("TotalRoomsPanel")->text().indexOf("-"), -1);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});
}

} // namespace
