// The windows a user reaches from the running program: My Games' add-ons
// and players, the room's player pop-up, the Servers tab, the chat room
// window and its editor, the player search, the players with a game and
// the friends list. The built program starts as it does for a user
// (ZulProgramMain from its program folder) against the stand-in service and
// a private chat server; the user logs in through the login dialog, and two
// other people (Kai and Mia) are on the chat server with their own IRC
// clients, so what the program sends them arrives where it should.
#include "core/client.h"
#include "foundation/KEZData.h"
#include "foundation/KEZIRCCli.h"
#include "tests/support/eventlog.h"
#include "tests/support/ngircd.h"
#include "tests/support/require_ngircd.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/program_driver.h"
#include "ui/client_init.h"
#include "ui/clientvcl.h"
#include "ui/controllookup.h"
#include "ui/dialogs/chatroom.h"
#include "ui/dialogs/gameroom.h"
#include "ui/main.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

using namespace zul;
using namespace zul::test;

namespace {

// Doom has add-ons and a web page; Mia is Zoe's friend, Kai is not.
const char *const kCatalogue =
    R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","GameTypeID":1,"RelayTypeID":1,"MaxNodes":4,"IsActive":true,"HasMods":true,)"
    R"("Website":"https://doom.example/","TrackStats":true},)"
    R"({"ID":8,"Name":"Duke","GameTypeID":1,"RelayTypeID":1,"MaxNodes":8,"IsActive":true}])";
const char *const kUser = R"("ID":7,"Level":3,"FriendLimit":10,"UserChatRoomLimit":3,"MaxAutoJoinChannels":3,)"
                          R"("Profiles":[{"ID":11,"Name":"Main","Games":[{"ID":70,"GameID":5,"Level":1,"XP":100}]}],)"
                          R"("Friends":[{"ID":41,"Name":"Mia","IsOnline":true}])";
const char *const kProfile = R"("ID":11,"Name":"Main","DefaultGameConfigTypeID":1,"Games":[{"ID":70,"GameID":5}])";
const char *const kRooms =
    R"("GameRooms":[{"ID":"r1","Name":"Room r1","GameID":5,"GameName":"Doom","Creator":"Zoe","NumUsers":2,)"
    R"("MaxNodes":4,"CanEnter":true,"CanDelete":true,"CanEdit":true,"isOnline":true}])";
const char *const kEntered = R"("isOnline":true,"ConnectedUsers":[{"Name":"Kai"}])";
// A relay of the service and a server of the user's own.
const char *const kServers =
    R"("RequestDateTime":45000.25,"Servers":[)"
    R"({"ID":"s1","Name":"Relay 1","Host":"relay.invalid","Online":true,"MaxConnections":10,)"
    R"("CurrentConnections":2,"CanCreateGameRoom":true,"CountryName":"Germany"},)"
    R"({"ID":"mine","Name":"Own","Host":"own.invalid","Online":true,"MyServer":true,"CanPing":true,)"
    R"("MaxConnections":8,"CountryName":"France"}])";
// The own server as the service reads it now: a third player came.
const char *const kOwnServerNow = R"("ID":"mine","Name":"Own","Host":"own.invalid","Online":true,"MyServer":true,)"
                                  R"("CanPing":true,"MaxConnections":8,"CurrentConnections":3,"CountryName":"France")";

// The notice codes of the chat connection's invitations.
constexpr int kFriendInvite = 110, kGameRoomInvite = 101, kChatRoomInvite = 140, kPrivateInvite = 125,
              kPrivateAccepted = 130;

// The notices are the client's own encrypted records; the test reads and
// writes them with the client's own routines.
struct TNoticeCodec : TZULClient {
    using TZULClient::DecryptNotice;
    using TZULClient::EncryptNotice;
};
int NoticeID(const TZULClient &client, const std::string &text, const std::string &context)
{
    auto decrypt = &TNoticeCodec::DecryptNotice;
    std::unique_ptr<TKEZData> data = (client.*decrypt)(text, context);
    return data ? data->GetIntValue("ID") : -1;
}

// Another person on the chat server, with a plain IRC client.
class TPeer {
public:
    explicit TPeer(const std::string &nick) : FNick(nick)
    {
        FIrc.SetHost("127.0.0.1");
        FIrc.SetNickname(nick);
        FIrc.SetUsername("peer");
        FIrc.SetPassword("pw");
        FIrc.OnServerWelcome = [this](TKEZIRCCli *) { FLog.Add("welcome"); };
        FIrc.OnJoinedChannel = [this](TKEZIRCCli *, auto channel, auto, auto, auto) {
            FLog.Add("joined " + std::string(channel));
        };
        FIrc.OnPrivateNotice = [this](TKEZIRCCli *, auto nick, auto, auto, auto notice, bool &) {
            std::lock_guard lock(FLock);
            FNotices.emplace_back(nick, notice);
        };
        FIrc.OnChannelMessage = [this](TKEZIRCCli *, auto channel, auto nick, auto, auto, auto msg) {
            FLog.Add("said " + std::string(channel) + " " + std::string(nick) + " " + std::string(msg));
        };
        FIrc.OnPrivateMessage = [this](TKEZIRCCli *, auto nick, auto, auto, auto msg) {
            FLog.Add("private " + std::string(nick) + " " + std::string(msg));
        };
    }
    bool Connect(uint16_t port)
    {
        FIrc.SetPort(port);
        return FIrc.Connect() && FLog.WaitForEvent("welcome", 1, 10000);
    }
    bool Join(const std::string &channel)
    {
        FIrc.JoinChannel(channel);
        return FLog.WaitForEvent("joined " + channel, 1, 10000);
    }
    // The codes of the notices Zoe's program sent this peer, in order.
    std::vector<int> NoticesFromZoe(const TZULClient &client)
    {
        std::lock_guard lock(FLock);
        std::vector<int> ids;
        for (const auto &[from, text] : FNotices)
            if (from == "Zoe")
                ids.push_back(NoticeID(client, text, FNick + ";Zoe"));
        return ids;
    }
    bool Got(const TZULClient &client, int id)
    {
        return QTest::qWaitFor(
            [&] {
                for (int n : NoticesFromZoe(client))
                    if (n == id)
                        return true;
                return false;
            },
            5000);
    }
    void ClearNotices()
    {
        std::lock_guard lock(FLock);
        FNotices.clear();
    }
    TKEZIRCCli &Irc() { return FIrc; }
    TEventLog &Log() { return FLog; }

private:
    std::string FNick;
    TKEZIRCCli FIrc;
    TEventLog FLog;
    std::mutex FLock;
    std::vector<std::pair<std::string, std::string>> FNotices;
};

// The user at the keyboard: logs in, answers message boxes (the next queued
// answer, else No), and handles a modal window by its object name when the
// test gave a handler (else closes it). Every window seen is noted: a
// dialog's object name, or "box: " and a message box's text.
struct TUser {
    std::vector<std::string> Seen;
    std::deque<QMessageBox::StandardButton> Answers;
    std::map<std::string, std::function<void(QWidget *)>> OnWindow;
};
TUser GUser;

void AnswerOpenWindows()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible() || modal->property("zulSeen").toBool())
        return;
    modal->setProperty("zulSeen", true);
    const std::string name = modal->objectName().toStdString();
    if (name == "LoginForm") {
        modal->findChild<QLineEdit *>("UsernameEdit")->setText("zoe");
        modal->findChild<QLineEdit *>("PasswordEdit")->setText("pw");
        QTimer::singleShot(0, modal->findChild<QPushButton *>("Button1"), &QPushButton::click);
        return;
    }
    if (auto *box = qobject_cast<QMessageBox *>(modal)) {
        GUser.Seen.push_back("box: " + box->text().toStdString());
        QMessageBox::StandardButton which = QMessageBox::No;
        if (!GUser.Answers.empty()) {
            which = GUser.Answers.front();
            GUser.Answers.pop_front();
        }
        QAbstractButton *button = box->button(which);
        if (!button)
            button = box->button(QMessageBox::Ok);
        if (!button)
            button = box->buttons().value(0);
        QTimer::singleShot(0, button, &QAbstractButton::click);
        return;
    }
    GUser.Seen.push_back(name);
    auto handler = GUser.OnWindow.find(name);
    if (handler == GUser.OnWindow.end()) {
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            QTimer::singleShot(0, dialog, &QDialog::reject);
        else
            QTimer::singleShot(0, modal, &QWidget::close);
        return;
    }
    std::function<void(QWidget *)> act = handler->second;
    GUser.OnWindow.erase(handler);
    act(modal);
}

void StartUser()
{
    auto *user = new QTimer(qApp);
    QObject::connect(user, &QTimer::timeout, &AnswerOpenWindows);
    user->start(10);
}

bool SawWindow(const std::string &what)
{
    for (const std::string &s : GUser.Seen)
        if (s == what)
            return true;
    return false;
}

QTreeWidgetItem *RowOf(QTreeWidget *list, const QString &caption)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0) == caption)
            return list->topLevelItem(i);
    return nullptr;
}

// Selects a row as a click does.
void SelectRow(QTreeWidget *list, const QString &caption)
{
    QTreeWidgetItem *row = RowOf(list, caption);
    ASSERT_NE(row, nullptr) << caption.toStdString();
    list->setCurrentItem(row);
    row->setSelected(true);
}

// A right click on a row: the list brings its pop-up up to date and shows
// it; the test closes it again and returns it.
QMenu *PopupOn(QTreeWidget *list, const QString &caption, QMenu *menu)
{
    SelectRow(list, caption);
    emit list->customContextMenuRequested(list->visualItemRect(RowOf(list, caption)).center());
    QTest::qWait(20);
    if (menu) {
        emit menu->aboutToShow();
        menu->hide();
    }
    return menu;
}

// Triggers a pop-up item as the user picks it; false when it is missing or
// disabled.
bool Pick(QMenu *menu, const char *item)
{
    QAction *a = menu ? menu->findChild<QAction *>(item) : nullptr;
    if (!a || !a->isEnabled()) {
        ADD_FAILURE() << item << (a ? " is disabled" : " is missing");
        return false;
    }
    a->trigger();
    return true;
}

class ProgramWindows : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUL_REQUIRE_NGIRCD();
        const std::string programDir = ZUL_PROGRAM_DIR;
        ASSERT_TRUE(std::filesystem::exists(programDir + "/zulclient")) << "no built program in " << programDir;
        AddZulAPIEndpoints(Svc);
        // A display name the chat server takes as a nickname.
        AddLifeCycleEndpoints(Svc, "Zoe");
        Svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kCatalogue));
        Svc.AnswerJSON("GET", "/api/zul/user", ZulOk(kUser));
        Svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(kProfile));
        Svc.AnswerJSON("GET", "/api/zul/gamerooms", ZulOk(kRooms));
        Svc.AnswerJSON("PUT", "/api/zul/gameroom/enter", ZulOk(kEntered));
        Svc.AnswerJSON("GET", "/api/zul/servers", ZulOk(kServers));
        Svc.AnswerJSON("GET", "/api/zul/user/server", ZulOk(kOwnServerNow));
        ASSERT_TRUE(Svc.Start()) << Svc.LastError();
        ASSERT_TRUE(Chat.Start()) << Chat.Log();
        for (TPeer *peer : {&Kai, &Mia}) {
            ASSERT_TRUE(peer->Connect(Chat.Port()));
            ASSERT_TRUE(peer->Join("zul-lobby"));
        }

        // What a deployment's environment says, as the stand-in's start
        // script hands it on.
        TProgramDriver::SetDeploymentEnvironment(Svc, Home, std::to_string(Chat.Port()));
        setenv("ZUL_CHAT_TLS", "0", 1); // the test's chat server is a plain one
        Hooks.ProgramDir = programDir;
        Hooks.InstanceName = Home.File("instance");
        static const bool userStarted = (qAddPreRoutine(&StartUser), true);
        (void)userStarted;
        SetURLOpener([this](const std::string &url) {
            Opened.push_back(url);
            return true;
        });
        ClearMissedControlNames();
        GUser = {};
    }
    void TearDown() override
    {
        SetURLOpener(nullptr);
        GUser = {};
    }

    // Starts the program, logs in and runs body once the chat server's
    // welcome has opened the lobby; File > Exit ends it.
    void Run(const std::function<void()> &body)
    {
        bool ran = false;
        Hooks.OnMainWindowReady = [&](QWidget &w) {
            ran = true;
            form = dynamic_cast<TMainForm *>(&w);
            if (!form) {
                ADD_FAILURE() << "the main window is no TMainForm";
                qApp->quit();
                return;
            }
            if (!QTest::qWaitFor([&] { return Named("LobbyControlPanel")->isEnabled(); }, 20000))
                ADD_FAILURE() << "the lobby never opened; logged in " << form->Client().LoggedIn() << ", chat "
                              << form->Client().ChatClient().Connected() << ", seen "
                              << ::testing::PrintToString(GUser.Seen);
            else if (!QTest::qWaitFor(
                         [&] {
                             auto *lobby = Named<QTreeWidget>("UserListView", Named("LobbyUsersSheet"));
                             return RowOf(lobby, "Kai") && RowOf(lobby, "Mia") && RowOf(lobby, "Zoe");
                         },
                         10000))
                ADD_FAILURE() << "Kai, Mia and Zoe are not all in the lobby's player list";
            else
                body();
            form->findChild<QAction *>("miExit")->trigger();
        };
        static char name[] = "zulclient";
        char *argv[] = {name, nullptr};
        const int rc = ZulProgramMain(1, argv, Hooks);
        EXPECT_TRUE(ran) << "the main window never ran; seen " << ::testing::PrintToString(GUser.Seen);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});
    }

    template <class T = QWidget> T *Named(const char *name, QObject *in = nullptr)
    {
        T *w = (in ? in : form)->findChild<T *>(name);
        if (!w)
            ADD_FAILURE() << "no " << name;
        return w;
    }
    int Requests(const std::string &method, const std::string &path) const
    {
        int n = 0;
        for (const auto &r : Svc.Requests())
            n += r.Method == method && r.Path == path;
        return n;
    }
    TRecordedRequest Last(const std::string &method, const std::string &path) const
    {
        TRecordedRequest last;
        for (const auto &r : Svc.Requests())
            if (r.Method == method && r.Path == path)
                last = r;
        return last;
    }
    TZULClient &Client() { return form->Client(); }
    // Picks a menu bar item as the user does: its menu opens first, which
    // runs the enabling rules.
    void MenuItem(const char *name)
    {
        QAction *a = Named<QAction>(name);
        ASSERT_NE(a, nullptr);
        for (QMenu *menu : form->findChildren<QMenu *>())
            if (menu->actions().contains(a))
                emit menu->aboutToShow();
        ASSERT_TRUE(a->isEnabled()) << name;
        a->trigger();
    }
    QTabWidget *Rooms() { return Named<QTabWidget>("RoomControl"); }
    QTabWidget *ChatTabs() { return Named<QTabWidget>("ChatControl"); }

    // Enters a room by a double click on its row; the window is back once
    // its join is confirmed and Kai shows in its player list.
    TGameRoomForm *EnterRoom(const QString &caption)
    {
        Named<QTabWidget>("MainTabs")->setCurrentWidget(Named("MainLobbySheet"));
        Rooms()->setCurrentIndex(0);
        auto *list = Named<QTreeWidget>("GameRoomListView");
        QTreeWidgetItem *row = RowOf(list, caption);
        if (!row) {
            ADD_FAILURE() << "no room row " << caption.toStdString();
            return nullptr;
        }
        const QPoint at = list->visualItemRect(row).center();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        TGameRoomForm *window = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window = Rooms()->currentIndex() >= 2 ? dynamic_cast<TGameRoomForm *>(Rooms()->currentWidget())
                                                      : nullptr;
                return window && window->RoomReady() && window->UserList()->Count() >= 2;
            },
            15000))
            << "the room window did not get ready with its players; seen " << ::testing::PrintToString(GUser.Seen);
        return window;
    }
    // The chat tab's window, once the chat server confirmed its join.
    TChatRoomForm *ReadyChatWindow(const QString &caption)
    {
        TChatRoomForm *window = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window = nullptr;
                for (int i = 0; i < ChatTabs()->count(); ++i)
                    if (ChatTabs()->tabText(i) == caption)
                        window = dynamic_cast<TChatRoomForm *>(ChatTabs()->widget(i));
                return window && window->RoomReady();
            },
            10000))
            << "no ready chat tab " << caption.toStdString();
        return window;
    }

    TTempFolder Home;
    TStandinService Svc;
    // The chat server takes the user's own password, as the service's does.
    TNgircd Chat{TNgircdOptions{"pw"}};
    TPeer Kai{"Kai"}, Mia{"Mia"};
    TZULProgramHooks Hooks;
    std::vector<std::string> Opened;
    TMainForm *form = nullptr;
};

} // namespace

TEST_F(ProgramWindows, MyGamesOpensTheAddOnsAndThePlayersWithTheGame)
{
    Run([&] {
        MenuItem("miMyGames");
        ASSERT_EQ(Rooms()->currentWidget()->objectName().toStdString(), "GamesSheet");
        // Every command's caption shows whole at the window's size.
        for (QAbstractButton *b : Named("GamesSheet")->findChildren<QAbstractButton *>())
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();
        auto *games = Named<QTreeWidget>("MyGames");
        QMenu *menu = PopupOn(games, "Doom", Named<QMenu>("pmMyGames"));

        // The players with the game: their rows, the refresh, the game's
        // page and the player pop-up, worked inside the modal window.
        bool worked = false;
        GUser.OnWindow["GameUsersForm"] = [&](QWidget *w) {
            worked = true;
            // Closed by its Close button however the checks below end.
            struct TClose {
                QPushButton *Button;
                ~TClose() { QTimer::singleShot(0, Button, &QPushButton::click); }
            } close{Named<QPushButton>("btnClose", w)};
            EXPECT_EQ(w->windowTitle().toStdString(), "Doom");
            auto *users = Named<QTreeWidget>("Users", w);
            ASSERT_TRUE(QTest::qWaitFor([&] { return users->topLevelItemCount() == 2; }, 3000));
            EXPECT_EQ(RowOf(users, "Kai")->text(1).toStdString(), "Germany");
            EXPECT_EQ(RowOf(users, "Kai")->text(3).toStdString(), "2");
            const int fetched = Requests("GET", "/api/zul/game");
            Named<QPushButton>("btnRefresh", w)->click();
            EXPECT_EQ(Requests("GET", "/api/zul/game"), fetched + 1);
            EXPECT_EQ(users->topLevelItemCount(), 2);
            auto *website = Named<QPushButton>("btnWebsite", w);
            EXPECT_TRUE(website->isEnabled());
            website->click();
            EXPECT_EQ(Opened, std::vector<std::string>{"https://doom.example/"});
            // Kai is online and no friend: the request goes to him. Mia is a
            // friend already.
            QMenu *pop = PopupOn(users, "Kai", Named<QMenu>("pmUsers", w));
            EXPECT_TRUE(Pick(pop, "pmiSendFriendRequest"));
            EXPECT_TRUE(Kai.Got(Client(), kFriendInvite));
            PopupOn(users, "Mia", pop);
            EXPECT_FALSE(pop->findChild<QAction *>("pmiSendFriendRequest")->isEnabled());
        };
        ASSERT_TRUE(Pick(menu, "pmiViewPlayersWithGame"));
        EXPECT_TRUE(worked) << ::testing::PrintToString(GUser.Seen);
        EXPECT_EQ(Last("GET", "/api/zul/game").Param("id"), "5");

        // The add-ons of the game, by the pop-up and by the button.
        for (const char *how : {"pmiGameCustom", "btnGameCustom"}) {
            SCOPED_TRACE(how);
            GUser.Seen.clear();
            if (std::string(how).rfind("pmi", 0) == 0) {
                ASSERT_TRUE(Pick(PopupOn(games, "Doom", menu), how));
            } else {
                auto *button = Named<QAbstractButton>(how);
                ASSERT_TRUE(button->isEnabled());
                button->click();
            }
            EXPECT_TRUE(QTest::qWaitFor([&] { return SawWindow("UserGameCustomForm"); }, 3000))
                << ::testing::PrintToString(GUser.Seen);
        }
        EXPECT_EQ(Last("GET", "/api/zul/gamecustomobjects").Param("gameid"), "5");
    });
}

TEST_F(ProgramWindows, TheServersTabListsFiltersAndRunsItsCommands)
{
    Run([&] {
        MenuItem("miServers");
        auto *list = Named<QTreeWidget>("ServerList");
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->topLevelItemCount() == 2; }, 5000));
        QTreeWidgetItem *relay = RowOf(list, "Relay 1");
        ASSERT_NE(relay, nullptr);
        EXPECT_EQ(relay->text(1).toStdString(), "relay.invalid");
        EXPECT_EQ(relay->text(3).toStdString(), "2 / 10");
        EXPECT_EQ(relay->text(5).toStdString(), "Germany");
        ASSERT_TRUE(QTest::qWaitFor([&] { return Named<QWidget>("btnPingAll")->isEnabled(); }, 15000))
            << "the start-up ping never ended";

        // Every command's caption shows whole at the window's size.
        for (QAbstractButton *b : Named("ServersControlPanel")->findChildren<QAbstractButton *>())
            EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << b->objectName().toStdString();

        // The filter: only the user's own server, then all again.
        auto *filter = Named<QComboBox>("ServerFilter");
        EXPECT_TRUE(filter->isEnabled());
        auto choose = [&](int index) {
            filter->setCurrentIndex(index);
            emit filter->activated(index);
        };
        choose(2);
        ASSERT_EQ(list->topLevelItemCount(), 1);
        EXPECT_EQ(list->topLevelItem(0)->text(0).toStdString(), "Own");
        choose(0);
        ASSERT_EQ(list->topLevelItemCount(), 2);

        QMenu *menu = Named<QMenu>("pmServers");
        auto button = [&](const char *name) {
            return [=, this] {
                auto *b = Named<QPushButton>(name);
                ASSERT_TRUE(b->isEnabled()) << name;
                b->click();
            };
        };
        auto item = [&](const char *row, const char *name) {
            return [=, this] { Pick(PopupOn(list, row, menu), name); };
        };
        auto saw = [&](const std::string &what) {
            return [=] { return QTest::qWaitFor([&] { return SawWindow(what); }, 5000); };
        };
        auto info = [&](bool shown) { return [=, this] { return Named("ServerInfoPanel")->isVisible() == shown; }; };
        int fetches = 0;
        struct TStep {
            const char *Label;
            const char *Row; // selected first (null: nothing selected)
            std::function<void()> Act;
            std::function<bool()> Shows;
        };
        const std::vector<TStep> steps = {
            // Running a listed server makes the user one who may add more.
            {"btnAdd", nullptr, button("btnAdd"), saw("UserServerSelectForm")},
            {"pmiAdd", "Relay 1", item("Relay 1", "pmiAdd"), saw("UserServerSelectForm")},
            {"btnServerInfo", "Relay 1", button("btnServerInfo"), info(true)},
            {"pmiHideServerInfo", "Relay 1",
             [&] { Pick(PopupOn(Named<QTreeWidget>("ServerInfo"), Named<QTreeWidget>("ServerInfo")->topLevelItem(0)->text(0),
                                Named<QMenu>("pmServerInfo")),
                        "pmiHideServerInfo"); },
             info(false)},
            {"btnServerCreateGameRoom", "Relay 1", button("btnServerCreateGameRoom"), saw("GameRoomCreateForm")},
            {"pmiServerCreateGameRoom", "Relay 1", item("Relay 1", "pmiServerCreateGameRoom"),
             saw("GameRoomCreateForm")},
            {"btnStats", "Own", button("btnStats"), [&] { return QTest::qWaitFor([&] { return ShownWindow("ServerStatsForm"); }, 5000); }},
            {"pmiViewStatistics", "Own",
             [&] {
                 if (QWidget *w = ShownWindow("ServerStatsForm"))
                     w->close();
                 item("Own", "pmiViewStatistics")();
             },
             [&] { return QTest::qWaitFor([&] { return ShownWindow("ServerStatsForm"); }, 5000); }},
            {"btnEdit", "Own", button("btnEdit"), saw("UserServerForm")},
            {"pmiEdit", "Own", item("Own", "pmiEdit"), saw("UserServerForm")},
            {"btnDelete (No)", "Own", button("btnDelete"), saw("box: Are you sure you want to delete this server?")},
            {"pmiDelete (No)", "Own", item("Own", "pmiDelete"),
             saw("box: Are you sure you want to delete this server?")},
            {"btnRefreshAll", nullptr,
             [&] {
                 fetches = Requests("GET", "/api/zul/servers");
                 button("btnRefreshAll")();
             },
             [&] { return Requests("GET", "/api/zul/servers") > fetches && list->topLevelItemCount() == 2; }},
            {"btnPingAll", nullptr, button("btnPingAll"),
             [&] { return QTest::qWaitFor([&] { return Named<QWidget>("btnPingAll")->isEnabled(); }, 15000); }},
            {"btnRefresh", "Own", button("btnRefresh"),
             [&] { return Named<QWidget>("btnRefresh")->isEnabled() && RowOf(list, "Own")->text(3) == "3 / 8"; }},
            {"pmiRefresh", "Own",
             [&] {
                 fetches = Requests("GET", "/api/zul/user/server");
                 item("Own", "pmiRefresh")();
             },
             [&] { return Requests("GET", "/api/zul/user/server") > fetches; }},
            {"btnPing", "Own", button("btnPing"), [&] { return !RowOf(list, "Own")->text(4).isEmpty(); }},
        };
        for (const TStep &step : steps) {
            SCOPED_TRACE(step.Label);
            GUser.Seen.clear();
            if (step.Row)
                SelectRow(list, step.Row);
            else
                list->clearSelection();
            step.Act();
            EXPECT_TRUE(step.Shows()) << step.Label << " did nothing; seen " << ::testing::PrintToString(GUser.Seen);
        }
        // Both delete questions were answered No; the row stays.
        EXPECT_NE(RowOf(list, "Own"), nullptr);
        // The service's relay is no server of the user's: nothing to edit,
        // start or delete.
        PopupOn(list, "Relay 1", menu);
        for (const char *name : {"pmiEdit", "pmiDelete", "pmiStart", "pmiStop", "pmiRestart", "pmiViewStatistics"})
            EXPECT_FALSE(menu->findChild<QAction *>(name)->isEnabled()) << name;
        // Without an administration password the own server cannot be
        // started or stopped from here.
        PopupOn(list, "Own", menu);
        for (const char *name : {"pmiStart", "pmiStop", "pmiRestart"})
            EXPECT_FALSE(menu->findChild<QAction *>(name)->isEnabled()) << name;
        // Deleting with Yes takes the row away.
        GUser.Answers = {QMessageBox::Yes};
        Pick(PopupOn(list, "Own", menu), "pmiDelete");
        EXPECT_TRUE(QTest::qWaitFor([&] { return RowOf(list, "Own") == nullptr; }, 5000));
        if (QWidget *w = ShownWindow("ServerStatsForm"))
            w->close();
    });
}

TEST_F(ProgramWindows, AChatRoomIsMadeEditedAndWorkedThroughItsWindow)
{
    Run([&] {
        // Chat > Create Chat Room: the editor, filled in and confirmed.
        GUser.OnWindow["UserChatRoomForm"] = [&](QWidget *w) {
            EXPECT_EQ(w->windowTitle().toStdString(), "Create Chat Room");
            QTest::keyClicks(Named<QLineEdit>("NameEdit", w), "Den");
            Named<QPlainTextEdit>("TopicMemo", w)->setPlainText("Our den");
            EXPECT_FALSE(Named<QCheckBox>("FriendsOnly", w)->isChecked());
            QTimer::singleShot(0, Named<QPushButton>("btnOk", w), &QPushButton::click);
        };
        MenuItem("miCreateChatRoom");
        ASSERT_EQ(Requests("POST", "/api/zul/user/chatroom"), 1) << ::testing::PrintToString(GUser.Seen);
        EXPECT_EQ(Last("POST", "/api/zul/user/chatroom").Body, R"({"Name":"Den","Topic":"Our den","FriendsOnly":false})");
        TChatRoomForm *den = ReadyChatWindow("User :: Den");
        ASSERT_NE(den, nullptr);
        ASSERT_TRUE(Kai.Join("zul-user-77"));
        // The room's players (the friends list docked in the window has a
        // list of that name too).
        auto *players = Named<QTreeWidget>("UserListView", Named("UsersSheet", den));
        ASSERT_TRUE(QTest::qWaitFor([&] { return RowOf(players, "Kai") != nullptr; }, 5000));

        // The editor again, from the window's edit button: the name stays,
        // the topic changes.
        auto *edit = Named<QToolButton>("btnEdit", den);
        ASSERT_TRUE(edit->isVisibleTo(den) && edit->isEnabled());
        // The service refuses the first try: the editor stays open with its
        // message, and the second try goes through.
        Svc.AnswerJSON("PUT", "/api/zul/user/chatroom", ZulFail(9, "The chat room is not yours."));
        std::string refusal;
        GUser.OnWindow["UserChatRoomForm"] = [&](QWidget *w) {
            EXPECT_EQ(w->windowTitle().toStdString(), "Edit Chat Room");
            EXPECT_FALSE(Named<QLineEdit>("NameEdit", w)->isEnabled());
            EXPECT_EQ(Named<QPlainTextEdit>("TopicMemo", w)->toPlainText().toStdString(), "Our den");
            Named<QPlainTextEdit>("TopicMemo", w)->setPlainText("New topic");
            auto *ok = Named<QPushButton>("btnOk", w);
            // The user's timer waits for this handler: a timer of its own
            // answers the error box.
            QTimer answer;
            QObject::connect(&answer, &QTimer::timeout, [&] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    answer.stop();
                    refusal = box->text().toStdString();
                    QTimer::singleShot(0, box, &QMessageBox::accept);
                }
            });
            answer.start(10);
            QTimer::singleShot(0, ok, &QPushButton::click);
            EXPECT_TRUE(QTest::qWaitFor([&] { return !refusal.empty() && QApplication::activeModalWidget() == w; }, 3000));
            answer.stop();
            Svc.AnswerJSON("PUT", "/api/zul/user/chatroom", ZulOk());
            QTimer::singleShot(0, ok, &QPushButton::click);
        };
        edit->click();
        EXPECT_EQ(refusal, "The chat room is not yours.");
        ASSERT_EQ(Requests("PUT", "/api/zul/user/chatroom"), 2) << ::testing::PrintToString(GUser.Seen);
        EXPECT_NE(Last("PUT", "/api/zul/user/chatroom").Body.find("New topic"), std::string::npos);

        // The window's own controls. The players' column leaves the chat
        // most of the room.
        auto *autoJoin = Named<QCheckBox>("cbAutoJoin", den);
        auto *pages = Named<QStackedWidget>("UsersControl", den);
        EXPECT_GT(Named("ChatMemo", den)->width(), pages->width());
        auto *input = Named<QLineEdit>("ChatInput", den);
        struct TStep {
            const char *Label;
            std::function<void()> Act;
            std::function<bool()> Shows;
        };
        const std::vector<TStep> steps = {
            {"cbAutoJoin on", [&] { autoJoin->click(); },
             [&] { return autoJoin->isChecked() && Requests("POST", "/api/zul/user/autojoinchatroom") == 1; }},
            {"cbAutoJoin off", [&] { autoJoin->click(); },
             [&] { return !autoJoin->isChecked() && Requests("DELETE", "/api/zul/user/autojoinchatroom") == 1; }},
            {"btnFriends", [&] { Named<QToolButton>("btnFriends", den)->click(); },
             [&] {
                 return pages->currentWidget()->objectName() == "FriendsSheet" &&
                        Named<QWidget>("FriendsForm")->parentWidget() == pages->currentWidget();
             }},
            {"btnRoomUsers", [&] { Named<QToolButton>("btnRoomUsers", den)->click(); },
             [&] { return pages->currentWidget()->objectName() == "UsersSheet"; }},
            {"ChatInput",
             [&] {
                 input->setText("hello den");
                 QTest::keyClick(input, Qt::Key_Return);
             },
             [&] { return Kai.Log().WaitForEvent("said zul-user-77 Zoe hello den", 1, 5000) && input->text() != "hello den"; }},
            {"pmiSendFriendRequest", [&] { Pick(PopupOn(players, "Kai", den->UsersPopup()), "pmiSendFriendRequest"); },
             [&] { return Kai.Got(Client(), kFriendInvite); }},
            {"pmiStartPrivateChatSession",
             [&] { Pick(PopupOn(players, "Kai", den->UsersPopup()), "pmiStartPrivateChatSession"); },
             [&] { return Kai.Got(Client(), kPrivateInvite); }},
        };
        for (const TStep &step : steps) {
            SCOPED_TRACE(step.Label);
            step.Act();
            EXPECT_TRUE(step.Shows()) << step.Label << " did nothing; seen " << ::testing::PrintToString(GUser.Seen);
        }
        // No game room is entered: nobody can be invited to one.
        PopupOn(players, "Kai", den->UsersPopup());
        EXPECT_FALSE(den->UsersPopup()->findChild<QAction *>("pmiInviteToCurrentGameRoom")->isEnabled());

        // Help: the help room opens, where the help button is off.
        Named<QToolButton>("btnHelpChatroom", den)->click();
        TChatRoomForm *help = ReadyChatWindow("Help");
        ASSERT_NE(help, nullptr);
        EXPECT_FALSE(Named<QToolButton>("btnHelpChatroom", help)->isEnabled());
        EXPECT_FALSE(Named<QToolButton>("btnEdit", help)->isVisibleTo(help));
        EXPECT_TRUE(Named<QToolButton>("btnHelpChatroom", den)->isEnabled());

        // Leaving closes the room's tab.
        const int tabs = ChatTabs()->count();
        Named<QToolButton>("btnLeaveChatRoom", den)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return ChatTabs()->count() == tabs - 1; }, 5000));
    });
}

TEST_F(ProgramWindows, PlayerSearchAndTheFriendsListWorkOnTheirPlayers)
{
    Run([&] {
        // Games > Find Players.
        MenuItem("miFindPlayers");
        QWidget *find = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (find = ShownWindow("FindPlayersForm")) != nullptr; }, 5000));
        auto *results = Named<QTreeWidget>("Users", find);
        auto *search = Named<QPushButton>("btnSearch", find);
        auto *lfg = Named<QComboBox>("LFGOptions", find);
        auto *countries = Named<QComboBox>("Countries", find);
        EXPECT_EQ(countries->itemText(0).toStdString(), "All Countries");
        EXPECT_EQ(Named<QComboBox>("GameFilter", find)->currentText().toStdString(), "All Games");

        // A specific game wanted but none chosen: refused, nothing sent.
        lfg->setCurrentIndex(2);
        search->click();
        EXPECT_TRUE(SawWindow("box: You must specify a game.")) << ::testing::PrintToString(GUser.Seen);
        EXPECT_EQ(Requests("POST", "/api/zul/findplayers"), 0);
        EXPECT_TRUE(search->isEnabled());
        // "Reset Search" from the list's pop-up puts the options back.
        emit results->customContextMenuRequested({1, 1});
        QMenu *found = Named<QMenu>("pmUsers", find);
        emit found->aboutToShow();
        found->hide();
        Pick(found, "pmiResetSearch");
        EXPECT_EQ(lfg->currentIndex(), 0);

        search->click();
        ASSERT_EQ(Requests("POST", "/api/zul/findplayers"), 1);
        ASSERT_EQ(results->topLevelItemCount(), 1);
        EXPECT_EQ(results->topLevelItem(0)->text(0).toStdString(), "Kai");
        ASSERT_TRUE(Pick(PopupOn(results, "Kai", found), "pmiSendFriendRequest"));
        EXPECT_TRUE(Kai.Got(Client(), kFriendInvite));
        ASSERT_TRUE(Pick(PopupOn(results, "Kai", found), "pmiStartPrivateChatSession"));
        EXPECT_TRUE(Kai.Got(Client(), kPrivateInvite));
        Named<QPushButton>("btnClose", find)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !find->isVisible(); }, 2000));

        // The friends list in the lobby: Mia, online.
        Named<QAbstractButton>("btnLobbyFriends")->click();
        QWidget *friendsForm = Named<QWidget>("FriendsForm");
        EXPECT_TRUE(QTest::qWaitFor([&] { return friendsForm->isVisible(); }, 2000));
        auto *friends = Named<QTreeWidget>("UserListView", friendsForm);
        ASSERT_NE(RowOf(friends, "Mia"), nullptr);
        QMenu *menu = Named<QMenu>("pmFriends", friendsForm);

        // In a game room and a chat room of the user's, Mia can be invited
        // to both, and to a private chat.
        ASSERT_NE(EnterRoom("Room r1"), nullptr);
        Named<QAbstractButton>("btnLobbyFriends")->click();
        ASSERT_TRUE(Pick(PopupOn(friends, "Mia", menu), "pmiInviteToCurrentGameRoom"));
        EXPECT_TRUE(Mia.Got(Client(), kGameRoomInvite));
        GUser.OnWindow["UserChatRoomForm"] = [&](QWidget *w) {
            QTest::keyClicks(Named<QLineEdit>("NameEdit", w), "Den");
            QTimer::singleShot(0, Named<QPushButton>("btnOk", w), &QPushButton::click);
        };
        MenuItem("miCreateChatRoom");
        TChatRoomForm *den = ReadyChatWindow("User :: Den");
        ASSERT_NE(den, nullptr);
        // The friends list now sits in the chat room's friends page.
        Named<QToolButton>("btnFriends", den)->click();
        ASSERT_TRUE(Pick(PopupOn(friends, "Mia", menu), "pmiInviteToCurrentChatRoom"));
        EXPECT_TRUE(Mia.Got(Client(), kChatRoomInvite));
        ASSERT_TRUE(Pick(PopupOn(friends, "Mia", menu), "pmiStartPrivateChatSession"));
        EXPECT_TRUE(Mia.Got(Client(), kPrivateInvite));

        // Ending the friendship asks first; No keeps her, Yes removes her.
        Pick(PopupOn(friends, "Mia", menu), "pmiDeleteFriend");
        EXPECT_TRUE(SawWindow("box: Are you sure you no longer want to be friends with Mia?"))
            << ::testing::PrintToString(GUser.Seen);
        EXPECT_EQ(Requests("DELETE", "/api/zul/user/friend"), 0);
        ASSERT_NE(RowOf(friends, "Mia"), nullptr);
        GUser.Answers = {QMessageBox::Yes};
        Pick(PopupOn(friends, "Mia", menu), "pmiDeleteFriend");
        EXPECT_EQ(Requests("DELETE", "/api/zul/user/friend"), 1);
        EXPECT_EQ(Last("DELETE", "/api/zul/user/friend").Param("id"), "41");
        EXPECT_EQ(RowOf(friends, "Mia"), nullptr);
    });
}

TEST_F(ProgramWindows, TheRoomsPlayerPopupSendsAFriendRequestAndOpensAPrivateChat)
{
    Run([&] {
        TGameRoomForm *window = EnterRoom("Room r1");
        ASSERT_NE(window, nullptr);
        auto *players = Named<QTreeWidget>("UserListView", window);
        // The room's channel, made by the user, stays open to the others on
        // this plain chat connection.
        EXPECT_TRUE(Mia.Join("r1"));
        QMenu *menu = window->UsersPopup();
        ASSERT_TRUE(Pick(PopupOn(players, "Kai", menu), "pmiSendFriendRequest"));
        EXPECT_TRUE(Kai.Got(Client(), kFriendInvite));
        ASSERT_TRUE(Pick(PopupOn(players, "Kai", menu), "pmiStartPrivateChatSession"));
        EXPECT_TRUE(Kai.Got(Client(), kPrivateInvite));

        // Kai accepts: the session opens as a chat tab, and a line typed
        // there goes to Kai alone.
        TKEZData accepted;
        accepted.SetIntValue("ID", kPrivateAccepted);
        auto encrypt = &TNoticeCodec::EncryptNotice;
        Kai.Irc().SendUserNotice("Zoe", (Client().*encrypt)(accepted, "Zoe;Kai"));
        TChatRoomForm *session = ReadyChatWindow("Private :: Kai");
        ASSERT_NE(session, nullptr);
        EXPECT_FALSE(Named<QCheckBox>("cbAutoJoin", session)->isVisibleTo(session));
        auto *input = Named<QLineEdit>("ChatInput", session);
        input->setText("just us");
        QTest::keyClick(input, Qt::Key_Return);
        EXPECT_TRUE(Kai.Log().WaitForEvent("private Zoe just us", 1, 5000));
        EXPECT_NE(input->text().toStdString(), "just us");
        // A session that is open is not offered again.
        PopupOn(players, "Kai", menu);
        EXPECT_FALSE(menu->findChild<QAction *>("pmiStartPrivateChatSession")->isEnabled());
    });
}
