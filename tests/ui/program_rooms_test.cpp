// The room list and the room window as the program builds them: the
// client's own presentation starts up against the stand-in service and a
// private chat server (the deployment file names the service, its
// certificate and the chat server), the user logs in through the login
// dialog, and the test works the main window the start-up made with the
// user's means: buttons, pop-up items, double clicks, keys. Message boxes
// are the program's own, answered as they come up.
#include "tests/support/ngircd.h"
#include "tests/support/require_ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/program_client.h"
#include "tests/ui/qt_test_app.h"

#include "core/buildsettings.h"
#include "core/clientruntime.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "ui/client_init.h"
#include "ui/clientvcl.h"
#include "ui/dialogs/gameroom.h"
#include "ui/main.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zul;
using namespace zul::test;

namespace {

const char *const kCatalogue =
    R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","GameTypeID":1,"RelayTypeID":1,"MaxNodes":4,"IsActive":true},)"
    R"({"ID":8,"Name":"Duke","GameTypeID":1,"RelayTypeID":1,"MaxNodes":8,"IsActive":true}])";
const char *const kUser = R"("ID":7,"Profiles":[{"ID":11,"Name":"Main"},{"ID":12,"Name":"Second"}])";
const char *const kProfile = R"("ID":11,"Name":"Main","DefaultGameConfigTypeID":1,"Games":[)"
                             R"({"ID":70,"GameID":5},{"ID":71,"GameID":8}])";

// r1: the user's own Doom room (the creator written in other letters);
// r2: Kai's Duke room; r3: a room whose counts the service sent as -1.
const char *const kRooms =
    R"("GameRooms":[)"
    R"({"ID":"r1","Name":"Room r1","GameID":5,"GameName":"Doom","Creator":"ZOE","NumUsers":2,"MaxNodes":4,)"
    R"("CanEnter":true,"CanDelete":true,"CanEdit":true,"isOnline":true},)"
    R"({"ID":"r2","Name":"Room r2","GameID":8,"GameName":"Duke","Creator":"Kai","NumUsers":1,"MaxNodes":8,)"
    R"("CanEnter":true,"isOnline":true},)"
    R"({"ID":"r3","Name":"Room r3","GameID":8,"GameName":"Duke","Creator":"Kai","NumUsers":-1,"MaxNodes":-1,)"
    R"("TempMaxNodes":-1,"isOnline":true}])";

// Kai is in every room the user enters.
const char *const kEntered = R"("isOnline":true,"ConnectedUsers":[{"Name":"Kai"}])";

// The program's message boxes, answered as they come up: the next queued
// answer, else No (or the only button).
class TBoxAnswers {
public:
    TBoxAnswers()
    {
        FTimer.setInterval(5);
        QObject::connect(&FTimer, &QTimer::timeout, [this] { Answer(); });
        FTimer.start();
    }
    std::vector<std::string> Seen;
    std::deque<QMessageBox::StandardButton> Next;

private:
    void Answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || box->property("zulAnswered").toBool())
            return;
        box->setProperty("zulAnswered", true);
        Seen.push_back(box->text().toStdString());
        QMessageBox::StandardButton which = QMessageBox::No;
        if (!Next.empty()) {
            which = Next.front();
            Next.pop_front();
        }
        QAbstractButton *button = box->button(which);
        if (!button)
            button = box->buttons().value(0);
        QTimer::singleShot(0, button, &QAbstractButton::click);
    }
    QTimer FTimer;
};

void Pump(int ms)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

class ProgramRooms : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUL_REQUIRE_NGIRCD();
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        AddZulAPIEndpoints(svc);
        AddLifeCycleEndpoints(svc);
        // A display name the chat server takes as a nickname (it refuses
        // "Zoë").
        svc.Handle("PUT", "/api/session", [](const TRecordedRequest &r) {
            TKEZData body(r.Body);
            TScriptedAnswer a;
            a.Body = body.GetStringValue("username") == "zoe" && body.GetStringValue("password") == "pw"
                         ? ZulOk(R"("secretKey":"sk","accessToken":"at","account":{"id":7,"displayName":"Zoe"})")
                         : ZulFail(1001, "Invalid username or password.");
            return a;
        });
        svc.AnswerJSON("GET", "/api/account", ZulOk(R"("DisplayName":"Zoe","UserName":"zoe")"));
        svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kCatalogue));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(kUser));
        svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(kProfile));
        svc.AnswerJSON("GET", "/api/zul/gamerooms", ZulOk(kRooms));
        svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", ZulOk(kEntered));
        // The chat server speaks TLS with the service's certificate (made
        // as stem.crt and stem.key), as the shipped setting expects.
        ircd.UseCertificate(svc.CAFile(), std::filesystem::path(svc.CAFile()).replace_extension(".key").string());
        ASSERT_TRUE(ircd.Start()) << ircd.Log();

        // The deployment as an installation has it; the chat server speaks
        // TLS, as the shipped setting expects.
        paths = WriteDeployment(dir, svc, ircd.Port(), false);

        StartClientRuntime();
        boxes = std::make_unique<TBoxAnswers>();
        client = std::make_unique<TProgramClient>("", false, LoadBuildSettings(paths.ProgramDir), paths);
    }
    void TearDown() override
    {
        client.reset();
        boxes.reset();
        StopClientRuntime();
    }

    // Starts the program, logs in through its dialog and runs body once
    // the chat server's welcome has enabled the lobby.
    void Run(const std::function<void()> &body)
    {
        ASSERT_TRUE(StartUpAsZoe(*client, form, [&] {
            ASSERT_TRUE(PumpUntil([&] { return Named("LobbyControlPanel")->isEnabled(); }))
                << "the lobby was never enabled; chat connected: " << client->ChatClient().Connected()
                << " logged in: " << client->LoggedIn() << " chat: " << [&] {
                       std::string text;
                       for (auto *memo : form->findChildren<QPlainTextEdit *>())
                           text += memo->objectName().toStdString() + ": " + memo->toPlainText().toStdString() + "\n";
                       return text;
                   }()
                << "; boxes: " << (boxes->Seen.empty() ? "" : boxes->Seen.back());
            // The user goes to the room list.
            Named<QTabWidget>("MainTabs")->setCurrentWidget(Named("MainLobbySheet"));
            Tabs()->setCurrentIndex(0);
            body();
        })) << "the start-up did not reach the main window; boxes: "
            << (boxes->Seen.empty() ? "" : boxes->Seen.back());
    }

    template <class T = QWidget> T *Named(const char *name) { return Child<T>(form, name); }
    bool Enabled(const char *name)
    {
        auto *w = form->findChild<QWidget *>(name);
        return w && w->isEnabled() && w->isVisibleTo(form);
    }
    QTreeWidget *List() { return Named<QTreeWidget>("GameRoomListView"); }
    QTabWidget *Tabs() { return Named<QTabWidget>("RoomControl"); }
    TGameRoomForm *Window()
    {
        return Tabs()->currentIndex() >= 2 ? dynamic_cast<TGameRoomForm *>(Tabs()->currentWidget()) : nullptr;
    }
    QTreeWidgetItem *Row(const std::string &caption)
    {
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            if (List()->topLevelItem(i)->text(0).toStdString() == caption)
                return List()->topLevelItem(i);
        ADD_FAILURE() << "no room row " << caption;
        return nullptr;
    }
    void Select(const std::string &caption)
    {
        if (QTreeWidgetItem *row = Row(caption)) {
            List()->setCurrentItem(row);
            row->setSelected(true);
        }
    }
    // Enters a room as the user does: a double click on its row, then the
    // chat server confirms the channel and Kai shows in the player list.
    TGameRoomForm *Enter(const std::string &caption)
    {
        Named<QTabWidget>("RoomControl")->setCurrentIndex(0);
        QTreeWidgetItem *row = Row(caption);
        if (!row)
            return nullptr;
        const QRect at = List()->visualItemRect(row);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, at.center());
        QTest::mouseDClick(List()->viewport(), Qt::LeftButton, {}, at.center());
        TGameRoomForm *window = nullptr;
        EXPECT_TRUE(PumpUntil([&] {
            window = Window();
            return window && window->RoomReady() && window->UserList()->Count() >= 2;
        })) << "the room window did not get ready with its players: tabs " << Tabs()->count() << ", ready "
             << (window && window->RoomReady()) << ", players " << (window ? window->UserList()->Count() : -1)
             << ", enter requests " << Requests("PUT", "/api/zul/gameroom/enter") << ", last box "
             << (boxes->Seen.empty() ? "" : boxes->Seen.back());
        return window;
    }
    int Requests(const std::string &method, const std::string &path) const
    {
        int n = 0;
        for (const auto &r : svc.Requests())
            n += r.Method == method && r.Path == path;
        return n;
    }
    // Runs act, which opens the window named so; true when it came up (it
    // is closed again through its button close, or closed).
    bool Opens(const char *window, const char *close, const std::function<void()> &act)
    {
        bool shown = false;
        WhenShown(window, [&shown, close](QWidget *w) {
            shown = true;
            if (close)
                Child<QPushButton>(w, close)->click();
            else
                w->close();
        });
        act();
        return PumpUntil([&] { return shown; }, 5000);
    }
    // Opens a pop-up as its list does and triggers an item of it.
    static void Trigger(QMenu *menu, const char *item)
    {
        emit menu->aboutToShow();
        QAction *action = menu->findChild<QAction *>(item);
        ASSERT_NE(action, nullptr) << item;
        ASSERT_TRUE(action->isEnabled()) << item;
        action->trigger();
    }

    TStandinService svc;
    // The chat server takes the user's own password, as the service's does.
    TNgircd ircd{TNgircdOptions{"pw"}};
    TTempFolder dir;
    TZULClientConfigPaths paths;
    std::unique_ptr<TBoxAnswers> boxes;
    std::unique_ptr<TProgramClient> client;
    TMainForm *form = nullptr;
};

TEST_F(ProgramRooms, EveryRoomListCommandDoesWhatItSays)
{
    Run([&] {
        ASSERT_EQ(List()->topLevelItemCount(), 3);
        bool opened = false;
        using TStep = std::pair<std::function<void()>, std::function<bool()>>;
        auto opens = [&](const char *window, const char *close, std::function<void()> act) {
            return TStep{[=, this, &opened] { opened = Opens(window, close, act); }, [&opened] { return opened; }};
        };
        auto click = [&](const char *button) {
            return [=, this] {
                QPushButton *b = Named<QPushButton>(button);
                ASSERT_TRUE(b->isEnabled()) << button;
                b->click();
            };
        };
        auto popup = [&](const char *item) { return [=, this] { Trigger(Named<QMenu>("pmGameRooms"), item); }; };
        auto asked = [&](const std::string &text) {
            return [=, this] { return PumpUntil([&] { return !boxes->Seen.empty() && boxes->Seen.back() == text; }, 3000); };
        };
        auto fetched = [&](int before) {
            return [=, this] { return Requests("GET", "/api/zul/gamerooms") > before; };
        };
        auto infoShows = [&](const char *firstColumn) {
            return [=, this] {
                return Named("GameRoomInfoPanel")->isVisible() &&
                       Named<QTreeWidget>("RoomInfo")->headerItem()->text(0) == firstColumn;
            };
        };
        const char *deleteQuestion = "Are you sure you want to delete this game room?";
        Select("Room r1");
        int fetches = Requests("GET", "/api/zul/gamerooms");
        // Each step's effect is checked right after it; a command that does
        // nothing fails its step.
        const std::vector<std::pair<const char *, TStep>> table = {
            {"btnCreateGameRoom", opens("GameRoomCreateForm", "btnCancel", click("btnCreateGameRoom"))},
            {"btnEditGameRoom", opens("GameRoomCreateForm", "btnCancel", click("btnEditGameRoom"))},
            {"btnDeleteGameRoom", {click("btnDeleteGameRoom"), asked(deleteQuestion)}},
            {"btnRefreshGameRooms", {click("btnRefreshGameRooms"), fetched(fetches)}},
            {"btnRoomInfo", {[&] { Select("Room r1"); click("btnRoomInfo")(); }, infoShows("Item")}},
            {"btnRoomPlayers", {click("btnRoomPlayers"), infoShows("Player")}},
            {"btnChangeProfile", opens("SelectProfileForm", "btnCancel", click("btnChangeProfile"))},
            {"btnLFG", opens("LFGForm", "btnCancel", click("btnLFG"))},
            {"pmiCreateGameRoom", opens("GameRoomCreateForm", "btnCancel", popup("pmiCreateGameRoom"))},
            {"pmiEditGameRoom", opens("GameRoomCreateForm", "btnCancel", popup("pmiEditGameRoom"))},
            {"pmiDeleteGameRoom", {popup("pmiDeleteGameRoom"), asked(deleteQuestion)}},
            {"Delete key",
             {[&] {
                  boxes->Seen.clear();
                  QTest::keyClick(List(), Qt::Key_Delete);
              },
              asked(deleteQuestion)}},
            {"pmiRefreshGameRooms",
             {[&] {
                  fetches = Requests("GET", "/api/zul/gamerooms");
                  popup("pmiRefreshGameRooms")();
              },
              [&] { return Requests("GET", "/api/zul/gamerooms") > fetches; }}},
            {"pmiEnterGameRoom",
             {[&] {
                  Select("Room r2");
                  popup("pmiEnterGameRoom")();
              },
              [&] { return PumpUntil([&] { return Tabs()->count() == 3 && Window(); }); }}},
            {"btnLeaveAllGameRooms", {click("btnLeaveAllGameRooms"), [&] { return Tabs()->count() == 2; }}},
            {"double click", {[&] { Enter("Room r1"); }, [&] { return Tabs()->count() == 3; }}},
        };
        for (const auto &[label, step] : table) {
            SCOPED_TRACE(label);
            if (std::string(label).rfind("btn", 0) == 0 && std::string(label) != "btnLeaveAllGameRooms")
                Tabs()->setCurrentIndex(0);
            step.first();
            EXPECT_TRUE(step.second()) << label << " did nothing";
            EXPECT_FALSE(HasFatalFailure());
        }
        // No was the answer to every delete question.
        EXPECT_EQ(Requests("DELETE", "/api/zul/gameroom"), 0);
        // Pinging needs a room on a server.
        Tabs()->setCurrentIndex(0);
        Select("Room r1");
        emit Named<QMenu>("pmGameRooms")->aboutToShow();
        EXPECT_FALSE(form->findChild<QAction *>("pmiPingGameRoom")->isEnabled());
    });
}

TEST_F(ProgramRooms, TheListCountsAndTheToolbarsShowWholeTexts)
{
    Run([&] {
        // A count the service sent as -1 shows as 0.
        QTreeWidgetItem *odd = Row("Room r3");
        ASSERT_NE(odd, nullptr);
        EXPECT_EQ(odd->text(3).toStdString(), "0 / 0");
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            for (int c = 0; c < List()->columnCount(); ++c)
                EXPECT_EQ(List()->topLevelItem(i)->text(c).indexOf("-1"), -1) << i << "," << c;

        // At the window's size as the program opens it, every button of
        // the room list's tool bar and of the room window's bars is as wide
        // as its caption needs.
        auto whole = [](QWidget *bar) {
            const auto buttons = bar->findChildren<QAbstractButton *>(QString(), Qt::FindDirectChildrenOnly);
            EXPECT_FALSE(buttons.empty());
            for (QAbstractButton *b : buttons) {
                if (!b->isVisibleTo(bar) || b->objectName() == "btnLaunch")
                    continue;
                EXPECT_GE(b->width(), b->sizeHint().width()) << b->objectName().toStdString();
                EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();
            }
        };
        Pump(50);
        whole(Named("LobbyControlPanel"));
        TGameRoomForm *window = Enter("Room r1");
        ASSERT_NE(window, nullptr);
        Pump(50);
        whole(window);
    });
}

TEST_F(ProgramRooms, EveryRoomWindowCommandDoesWhatItSays)
{
    Run([&] {
        TGameRoomForm *window = Enter("Room r1");
        ASSERT_NE(window, nullptr);
        auto *players = Child<QTreeWidget>(window, "UserListView");
        ASSERT_EQ(players->topLevelItemCount(), 2);

        // The room's creator (the user, in other letters) is bold, Kai not.
        QTreeWidgetItem *kai = nullptr;
        for (int i = 0; i < players->topLevelItemCount(); ++i) {
            QTreeWidgetItem *row = players->topLevelItem(i);
            const bool self = row->text(0).compare("Kai", Qt::CaseInsensitive) != 0;
            EXPECT_EQ(row->font(0).bold(), self) << row->text(0).toStdString();
            if (!self)
                kai = row;
        }
        ASSERT_NE(kai, nullptr);

        auto button = [&](const char *name) {
            QToolButton *b = Child<QToolButton>(window, name);
            EXPECT_TRUE(b && b->isEnabled()) << name;
            return b;
        };
        // The tool bars.
        EXPECT_TRUE(Opens("GameRoomCreateForm", "btnCancel", [&] { button("btnEditGameRoom")->click(); }))
            << "btnEditGameRoom";
        EXPECT_TRUE(Opens("UserGameForm", "btnCancel", [&] { button("btnEditGame")->click(); })) << "btnEditGame";
        button("btnAnnounceGameRoom")->click();
        EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/announce"), 1);
        EXPECT_TRUE(button("btnAnnounceGameRoom")->isEnabled());

        // The room links: plain, and wrapped for Discord.
        // The deployment names no web site: the links go to the service.
        const std::string link = svc.BaseURL() + "/grlink/r1";
        struct TLink {
            const char *Button;
            QMessageBox::StandardButton Answer;
            std::string Text;
        };
        for (const TLink &l : {TLink{"btnCopyURL", QMessageBox::No, link},
                               TLink{"btnCopyURL", QMessageBox::Yes, "**[ENTER](" + link + ")**"},
                               TLink{"btnCopyLaunchURL", QMessageBox::No, link + "/launch"},
                               TLink{"btnCopyLaunchURL", QMessageBox::Yes, "**[LAUNCH](" + link + "/launch)**"}}) {
            SCOPED_TRACE(l.Button);
            QApplication::clipboard()->clear();
            boxes->Next = {l.Answer};
            button(l.Button)->click();
            Pump(20);
            EXPECT_EQ(boxes->Seen.back(), "Format for Discord?");
            EXPECT_EQ(QApplication::clipboard()->text().toStdString(), l.Text);
        }

        EXPECT_TRUE(Opens("FindPlayersForm", "btnClose", [&] { button("btnFindPlayers")->click(); }))
            << "btnFindPlayers";
        auto *debug = Child<QCheckBox>(window, "DebugMode");
        debug->click();
        EXPECT_EQ(window->DebugMode(), debug->isChecked());

        // The player pop-up on Kai.
        players->setCurrentItem(kai);
        kai->setSelected(true);
        QMenu *menu = window->UsersPopup();
        emit players->customContextMenuRequested(players->visualItemRect(kai).center());
        Pump(20);
        menu->hide();
        for (const char *item : {"pmiKickUser", "pmiFindPlayers"})
            EXPECT_TRUE(menu->findChild<QAction *>(item)->isEnabled()) << item;
        // Kai has no voice connection.
        EXPECT_FALSE(menu->findChild<QAction *>("pmiMute")->isEnabled());

        boxes->Next = {QMessageBox::Yes};
        menu->findChild<QAction *>("pmiKickUser")->trigger();
        EXPECT_EQ(boxes->Seen.back(), "Are you sure you want to kick Kai?");
        EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/kick"), 1);

        EXPECT_TRUE(Opens("FindPlayersForm", "btnClose", [&] { menu->findChild<QAction *>("pmiFindPlayers")->trigger(); }))
            << "pmiFindPlayers";

        // Kicking is the creator's: on Kai's room the item is off.
        button("btnLeaveGameRoom")->click();
        EXPECT_TRUE(PumpUntil([&] { return Tabs()->count() == 2; })) << "btnLeaveGameRoom";
        EXPECT_EQ(Requests("PUT", "/api/zul/gameroom/leave"), 1);
        TGameRoomForm *other = Enter("Room r2");
        ASSERT_NE(other, nullptr);
        auto *otherPlayers = Child<QTreeWidget>(other, "UserListView");
        for (int i = 0; i < otherPlayers->topLevelItemCount(); ++i)
            if (otherPlayers->topLevelItem(i)->text(0) == "Kai") {
                otherPlayers->setCurrentItem(otherPlayers->topLevelItem(i));
                EXPECT_TRUE(otherPlayers->topLevelItem(i)->font(0).bold()) << "Kai made this room";
            }
        other->UpdateUsersPopup();
        EXPECT_FALSE(other->UsersPopup()->findChild<QAction *>("pmiKickUser")->isEnabled());
        EXPECT_FALSE(Child<QToolButton>(other, "btnAnnounceGameRoom")->isEnabled());
    });
}
