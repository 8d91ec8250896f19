// A scripted user at the built program: it starts the program the way the
// program starts (ZulProgramMain, from its program folder, offscreen), and
// plays the commands of a script file, one a line:
//
//   login USER PASSWORD     answers the login window (also every later one)
//   wait-user NAME          until NAME is in the lobby's player list
//   say TEXT                types TEXT into the lobby's chat line, Return
//   wait-text TEXT          until the lobby's chat shows TEXT
//   create-room NAME|PASS|GAME  Games > Create Game Room for GAME, named
//                           NAME, with the password PASS (none when empty),
//                           until it is listed
//   wait-room NAME          until the lobby's room list shows NAME
//   enter-room NAME|PASS    enters the listed room NAME (a double click),
//                           answering its password prompt, until its window
//                           is open
//   private-chat NAME       asks NAME for a private chat from the lobby's
//                           player list, until its tab is open
//   accept-private-chat     says Yes to a private chat invitation, until
//                           its tab is open
//   say-private NAME|TEXT   types TEXT into the private chat with NAME,
//                           Return
//   wait-private-text NAME|TEXT  until the private chat with NAME shows TEXT
//   close-private NAME      Chat > Leave on the private chat with NAME
//   wait-private-closed NAME  until no private chat with NAME is open
//   wait-room-window        until a game room window is open
//   open-config             the Configuration tab
//   set-check NAME|on       clicks the Configuration tab's check box NAME
//                           until it is on (or off)
//   choose NAME|TEXT        picks TEXT in the Configuration tab's list NAME
//   save-config             the Configuration tab's Save
//   expect-check NAME|on    the check box NAME is on (or off), else fails
//   expect-choice NAME|TEXT the list NAME shows TEXT, else fails
//   refresh-rooms           Games > Refresh Game Rooms
//   wait-room-text TEXT     until the open room window's chat shows TEXT
//   launch                  presses the open room window's Launch (unless
//                           its game already started; again while the
//                           service refuses it), until the game has run and
//                           ended; meanwhile it prints each change of
//                           a room player's icon ("icon NAME N")
//   leave-room              the open room window's Leave, until it closed
//   play GAME               My Games: selects GAME and presses Play, until
//                           the game has run and ended
//   add-friend NAME         Send Friend Request to NAME of the lobby's
//                           player list
//   accept-invite           until an invitation is shown, then its Yes
//   wait-friend NAME        until the lobby's Friends list shows NAME
//   quit                    File > Exit
//
// Each waiting step gives up after 60 s (a launch after 150 s). It prints each step as it starts
// ("step N: ...") and exits 0 when the whole script ran, 1 when a step
// failed (with what the window showed), 2 on a bad command line.
//
//   e2e_client PROGRAM_DIR SCRIPT
#include "tests/ui/program_user.h"
#include "ui/client_init.h"
#include "ui/dialogs/chatroom.h"
#include "ui/dialogs/chatuserlist.h"
#include "ui/main.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace zul;

namespace {

struct TStep {
    std::string Command, Argument;
};

std::vector<TStep> GSteps;
std::string GUser, GPassword;
bool GFailed = false;
// What the user types into the room windows that the current step opens.
std::string GRoomName, GRoomPassword, GRoomGame;

std::pair<std::string, std::string> SplitBar(const std::string &text)
{
    const auto bar = text.find('|');
    if (bar == std::string::npos)
        return {text, ""};
    return {text.substr(0, bar), text.substr(bar + 1)};
}

using zul::test::Say;

// The login window gets the script's account; message boxes are noted and
// closed, so nothing modal stops the script.
void AnswerOpenWindows()
{
    QWidget *modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    if (modal->objectName() == QLatin1String("LoginForm")) {
        if (GUser.empty())
            return;
        zul::test::AnswerLogin(*modal, QString::fromStdString(GUser), QString::fromStdString(GPassword));
        return;
    }
    if (modal->objectName() == QLatin1String("GameRoomCreateForm") && !GRoomName.empty()) {
        Say("filling the game room form");
        // The game first: the form fills the rest for it.
        auto *games = modal->findChild<QComboBox *>("Games");
        const int game = games ? games->findText(QString::fromStdString(GRoomGame)) : -1;
        if (game < 0) {
            Say("the game room form has no game " + GRoomGame);
        } else {
            // As from the keyboard: Home, then Down to the game.
            games->setFocus();
            QTest::keyClick(games, Qt::Key_Home);
            for (int i = games->currentIndex(); i < game; ++i)
                QTest::keyClick(games, Qt::Key_Down);
        }
        // As many players as the game takes.
        if (auto *maxPlayers = modal->findChild<QComboBox *>("MaxPlayers"); maxPlayers && maxPlayers->count() > 0) {
            maxPlayers->setCurrentIndex(maxPlayers->count() - 1);
            emit maxPlayers->activated(maxPlayers->count() - 1);
        }
        // The first server offered (hosting it here when the service says so).
        if (auto *servers = modal->findChild<QComboBox *>("Servers"); servers && servers->count() > 0) {
            Say("server: " + servers->itemText(0).toStdString());
            servers->setCurrentIndex(0);
            emit servers->activated(0);
        }
        modal->findChild<QLineEdit *>("RoomName")->setText(QString::fromStdString(GRoomName));
        modal->findChild<QLineEdit *>("Password")->setText(QString::fromStdString(GRoomPassword));
        GRoomName.clear();
        modal->findChild<QPushButton *>("btnOk")->click();
        if (modal->isVisible() && !modal->findChild<QPushButton *>("btnOk")->isEnabled())
            Say("the game room form's OK button is disabled");
        return;
    }
    if (modal->objectName() == QLatin1String("PasswordForm") && !GRoomPassword.empty()) {
        Say("answering the room's password prompt");
        modal->findChild<QLineEdit *>("PasswordEdit")->setText(QString::fromStdString(GRoomPassword));
        GRoomPassword.clear();
        modal->findChild<QPushButton *>("btnOk")->click();
        return;
    }
    zul::test::NoteAndClose(*modal, Say);
}

void StartUser()
{
    zul::test::StartAnswering(&AnswerOpenWindows);
}

std::string LobbyText(TMainForm &f)
{
    QWidget *global = f.ControlOrNull("GlobalChat");
    auto *memo = global ? global->findChild<QPlainTextEdit *>("ChatMemo") : nullptr;
    return memo ? memo->toPlainText().toStdString() : std::string();
}

bool LobbyHasUser(TMainForm &f, const std::string &name)
{
    QWidget *sheet = f.ControlOrNull("LobbyUsersSheet");
    if (!sheet)
        return false;
    for (QTreeWidget *list : sheet->findChildren<QTreeWidget *>("UserListView"))
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == name)
                return true;
    return false;
}

QTreeWidgetItem *ListedRoom(TMainForm &f, const std::string &name)
{
    auto *list = qobject_cast<QTreeWidget *>(f.ControlOrNull("GameRoomListView"));
    if (!list)
        return nullptr;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(0).toStdString() == name)
            return list->topLevelItem(i);
    return nullptr;
}

QTreeWidget *LobbyUserList(TMainForm &f, const std::string &name)
{
    QWidget *sheet = f.ControlOrNull("LobbyUsersSheet");
    if (!sheet)
        return nullptr;
    for (QTreeWidget *list : sheet->findChildren<QTreeWidget *>("UserListView"))
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == name) {
                list->setCurrentItem(list->topLevelItem(i));
                return list;
            }
    return nullptr;
}

bool FriendListed(TMainForm &f, const std::string &name)
{
    QWidget *sheet = f.ControlOrNull("LobbyFriendsSheet");
    if (!sheet)
        return false;
    for (QTreeWidget *list : sheet->findChildren<QTreeWidget *>())
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0).toStdString() == name)
                return true;
    return false;
}

QWidget *OpenRoomWindow(TMainForm &f)
{
    for (QWidget *w : f.findChildren<QWidget *>("GameRoomForm"))
        if (w->isVisible())
            return w;
    return nullptr;
}

std::string RoomText(TMainForm &f)
{
    QWidget *room = OpenRoomWindow(f);
    auto *memo = room ? room->findChild<QPlainTextEdit *>("ChatMemo") : nullptr;
    return memo ? memo->toPlainText().toStdString() : std::string();
}

// Prints each change of a room player's icon ("icon NAME N"): 4 voice
// idle, 5 talking, 3 without voice, 6 muted.
void ReportRoomIcons(TMainForm &f, std::map<std::string, int> &icons)
{
    QWidget *room = OpenRoomWindow(f);
    auto *list = room ? room->findChild<TChatUserListWidget *>() : nullptr;
    if (!list)
        return;
    for (int i = 0; i < list->Count(); ++i) {
        TZULChatUserListItem *item = list->Item(i);
        auto [it, added] = icons.emplace(item->Caption(), -2);
        if (it->second != item->ImageIndex())
            Say("icon " + item->Caption() + " " + std::to_string(item->ImageIndex()));
        it->second = item->ImageIndex();
    }
}

bool RoomWindowOpen(TMainForm &f)
{
    for (QWidget *w : f.findChildren<QWidget *>("GameRoomForm"))
        if (w->isVisible())
            return true;
    return false;
}

// The open private chat with name, null when there is none.
TChatRoomForm *PrivateChat(TMainForm &f, const std::string &name)
{
    const auto channel = f.Client().ChatChannels().GetPrivateSession(name);
    for (TChatRoomForm *form : f.findChildren<TChatRoomForm *>("ChatRoomForm"))
        if (channel && form->ChatChannel() == channel)
            return form;
    return nullptr;
}

bool AnyPrivateChat(TMainForm &f)
{
    for (TChatRoomForm *form : f.findChildren<TChatRoomForm *>("ChatRoomForm"))
        if (form->ChatChannel() && form->ChatChannel()->IsPrivateSession())
            return true;
    return false;
}

// A control of the Configuration tab.
template <class T> T *ConfigControl(TMainForm &f, const std::string &name)
{
    QWidget *sheet = f.ControlOrNull("MainConfigurationSheet");
    return sheet ? sheet->findChild<T *>(QString::fromStdString(name)) : nullptr;
}

// Runs the steps from the main window on, one each tick; a waiting step
// stays current until it holds or times out.
class TScriptRunner : public QObject {
public:
    explicit TScriptRunner(TMainForm &form) : QObject(&form), FForm(form)
    {
        auto *timer = new QTimer(this);
        connect(timer, &QTimer::timeout, this, [this] { Tick(); });
        timer->start(50);
        BeginStep();
    }

private:
    void BeginStep()
    {
        FStarted = std::chrono::steady_clock::now();
        if (FIndex < GSteps.size())
            Say("step " + std::to_string(FIndex + 1) + ": " + GSteps[FIndex].Command + " " + GSteps[FIndex].Argument);
    }

    void Fail(const std::string &why)
    {
        Say("FAILED: " + why);
        Say("lobby chat:\n" + LobbyText(FForm));
        for (TChatRoomForm *chat : FForm.findChildren<TChatRoomForm *>())
            if (chat->ChatChannel())
                Say("chat tab: " + chat->ChatChannel()->Name() + (chat->ChatChannel()->IsPrivateSession() ? " (private)" : ""));
        if (auto *rooms = qobject_cast<QTreeWidget *>(FForm.ControlOrNull("GameRoomListView")))
            for (int i = 0; i < rooms->topLevelItemCount(); ++i)
                Say("listed room: " + rooms->topLevelItem(i)->text(0).toStdString() + " (" +
                    rooms->topLevelItem(i)->text(1).toStdString() + ")");
        GFailed = true;
        Quit();
    }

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
        if (FDone || QApplication::activeModalWidget())
            return;
        if (FIndex >= GSteps.size()) {
            Quit();
            return;
        }
        const TStep &s = GSteps[FIndex];
        bool done = true;
        if (s.Command == "login") {
            done = FForm.Client().LoggedIn();
        } else if (s.Command == "wait-user") {
            done = LobbyHasUser(FForm, s.Argument);
        } else if (s.Command == "wait-text") {
            done = LobbyText(FForm).find(s.Argument) != std::string::npos;
        } else if (s.Command == "say") {
            auto *input = qobject_cast<QLineEdit *>(FForm.ControlOrNull("ChatInput"));
            if (!input || !input->isEnabled()) {
                done = false;
            } else {
                input->setText(QString::fromStdString(s.Argument));
                QTest::keyClick(input, Qt::Key_Return);
            }
        } else if (s.Command == "create-room") {
            const auto [name, rest] = SplitBar(s.Argument);
            const auto [password, game] = SplitBar(rest);
            if (!FActed) {
                FActed = true;
                GRoomName = name;
                GRoomPassword = password;
                GRoomGame = game;
                QAction *create = FForm.findChild<QAction *>("miCreateGameRoom");
                // The user opens the Games menu first.
                if (create)
                    for (QObject *o : create->associatedObjects())
                        if (auto *menu = qobject_cast<QMenu *>(o))
                            emit menu->aboutToShow();
                if (!create || !create->isEnabled()) {
                    Fail("Create Game Room is not there or disabled");
                    return;
                }
                QTimer::singleShot(0, create, &QAction::trigger);
            }
            done = ListedRoom(FForm, name) != nullptr;
        } else if (s.Command == "wait-room") {
            done = ListedRoom(FForm, s.Argument) != nullptr;
        } else if (s.Command == "enter-room") {
            const auto [name, password] = SplitBar(s.Argument);
            QTreeWidgetItem *item = ListedRoom(FForm, name);
            if (!FActed && item) {
                FActed = true;
                GRoomPassword = password;
                item->treeWidget()->setCurrentItem(item);
                QTimer::singleShot(0, item->treeWidget(), [list = item->treeWidget()] {
                    if (QTreeWidgetItem *current = list->currentItem())
                        emit list->itemDoubleClicked(current, 0);
                });
            }
            done = FActed && RoomWindowOpen(FForm);
        } else if (s.Command == "private-chat") {
            if (!FActed) {
                QWidget *sheet = FForm.ControlOrNull("LobbyUsersSheet");
                auto *list = sheet ? sheet->findChild<QTreeWidget *>("UserListView") : nullptr;
                auto *ask = FForm.findChild<QAction *>("pmiLobbyStartPrivateChatSession");
                for (int i = 0; list && ask && i < list->topLevelItemCount(); ++i)
                    if (list->topLevelItem(i)->text(0).toStdString() == s.Argument) {
                        FActed = true;
                        list->setCurrentItem(list->topLevelItem(i));
                        ask->trigger();
                    }
            }
            done = FActed && PrivateChat(FForm, s.Argument) != nullptr;
        } else if (s.Command == "accept-private-chat") {
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("InvitePromptForm") && w->isVisible())
                    if (auto *yes = w->findChild<QPushButton *>("btnYes")) {
                        Say("answering Yes to the invitation");
                        yes->click();
                        FActed = true;
                    }
            done = FActed && AnyPrivateChat(FForm);
        } else if (s.Command == "say-private") {
            const auto [name, text] = SplitBar(s.Argument);
            TChatRoomForm *chat = PrivateChat(FForm, name);
            auto *input = chat ? chat->findChild<QLineEdit *>("ChatInput") : nullptr;
            if (!input || !input->isEnabled()) {
                done = false;
            } else {
                input->setText(QString::fromStdString(text));
                QTest::keyClick(input, Qt::Key_Return);
            }
        } else if (s.Command == "wait-private-text") {
            const auto [name, text] = SplitBar(s.Argument);
            TChatRoomForm *chat = PrivateChat(FForm, name);
            auto *memo = chat ? chat->findChild<QPlainTextEdit *>("ChatMemo") : nullptr;
            done = memo && memo->toPlainText().toStdString().find(text) != std::string::npos;
        } else if (s.Command == "close-private") {
            if (!FActed) {
                TChatRoomForm *chat = PrivateChat(FForm, s.Argument);
                auto *tabs = qobject_cast<QTabWidget *>(FForm.ControlOrNull("ChatControl"));
                QAction *leave = FForm.findChild<QAction *>("miLeaveChatRoom");
                if (!chat || !tabs || !leave) {
                    Fail("no private chat with " + s.Argument + " to leave");
                    return;
                }
                FActed = true;
                tabs->setCurrentWidget(chat);
                // The user opens the Chat menu first.
                for (QObject *o : leave->associatedObjects())
                    if (auto *menu = qobject_cast<QMenu *>(o))
                        emit menu->aboutToShow();
                if (!leave->isEnabled()) {
                    Fail("Chat > Leave is disabled on the private chat");
                    return;
                }
                leave->trigger();
            }
            done = PrivateChat(FForm, s.Argument) == nullptr;
        } else if (s.Command == "wait-private-closed") {
            done = PrivateChat(FForm, s.Argument) == nullptr;
        } else if (s.Command == "wait-room-window") {
            done = RoomWindowOpen(FForm);
        } else if (s.Command == "open-config") {
            auto *tabs = qobject_cast<QTabWidget *>(FForm.ControlOrNull("MainTabs"));
            QWidget *sheet = FForm.ControlOrNull("MainConfigurationSheet");
            if (tabs && sheet)
                tabs->setCurrentWidget(sheet);
            done = tabs && sheet && tabs->currentWidget() == sheet;
        } else if (s.Command == "set-check" || s.Command == "expect-check") {
            const auto [name, state] = SplitBar(s.Argument);
            auto *box = ConfigControl<QCheckBox>(FForm, name);
            if (!box) {
                Fail("no check box " + name);
                return;
            }
            const bool wanted = state == "on";
            if (s.Command == "expect-check" && box->isChecked() != wanted) {
                Fail("the check box " + name + " is " + (box->isChecked() ? "on" : "off"));
                return;
            }
            if (box->isChecked() != wanted && box->isEnabled())
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(4, box->height() / 2));
            done = box->isChecked() == wanted;
        } else if (s.Command == "choose" || s.Command == "expect-choice") {
            const auto [name, text] = SplitBar(s.Argument);
            auto *list = ConfigControl<QComboBox>(FForm, name);
            if (!list) {
                Fail("no list " + name);
                return;
            }
            if (s.Command == "expect-choice" && list->currentText().toStdString() != text) {
                Fail("the list " + name + " shows " + list->currentText().toStdString());
                return;
            }
            const int index = list->findText(QString::fromStdString(text));
            if (index >= 0 && list->isEnabled() && list->currentIndex() != index) {
                list->setCurrentIndex(index);
                emit list->activated(index);
            }
            done = list->currentIndex() == index && index >= 0;
        } else if (s.Command == "save-config") {
            auto *save = ConfigControl<QPushButton>(FForm, "btnConfigSave");
            if (!save || !save->isEnabled()) {
                Fail("the Configuration tab's Save is not there or disabled");
                return;
            }
            save->click();
        } else if (s.Command == "refresh-rooms") {
            QAction *refresh = FForm.findChild<QAction *>("miRefreshGameRooms");
            if (!refresh || !refresh->isEnabled()) {
                Fail("Refresh Game Rooms is not there or disabled");
                return;
            }
            refresh->trigger();
        } else if (s.Command == "wait-room-text") {
            done = RoomText(FForm).find(s.Argument) != std::string::npos;
        } else if (s.Command == "launch") {
            QWidget *room = OpenRoomWindow(FForm);
            auto *launch = room ? room->findChild<QAbstractButton *>("btnLaunch") : nullptr;
            const bool running = FForm.Client().NumGamesRunning() > 0;
            if (running && !FGameSeen)
                Say("the game runs");
            FGameSeen |= running;
            if (running)
                ReportRoomIcons(FForm, FIcons);
            // A launch the service refuses (the room's server is not up
            // yet) is tried again every two seconds.
            const auto now = std::chrono::steady_clock::now();
            if (!FGameSeen && launch && launch->isEnabled() && (!FActed || now - FPressed > std::chrono::seconds(2))) {
                FActed = true;
                FPressed = now;
                Say("pressing Launch");
                launch->click();
            }
            done = FGameSeen && !running;
            if (done) {
                Say("the game ended");
                FGameSeen = false;
            }
        } else if (s.Command == "play") {
            const bool running = FForm.Client().NumGamesRunning() > 0;
            FGameSeen |= running;
            QWidget *sheet = FForm.ControlOrNull("GamesSheet");
            auto *play = qobject_cast<QAbstractButton *>(FForm.ControlOrNull("btnPlayGame"));
            if (!FActed && sheet && play) {
                for (QTreeWidget *list : sheet->findChildren<QTreeWidget *>())
                    for (int i = 0; i < list->topLevelItemCount(); ++i)
                        if (list->topLevelItem(i)->text(0).toStdString() == s.Argument) {
                            list->setCurrentItem(list->topLevelItem(i));
                            emit list->itemClicked(list->topLevelItem(i), 0);
                        }
                if (play->isEnabled()) {
                    FActed = true;
                    Say("pressing Play");
                    play->click();
                }
            }
            done = FGameSeen && !running;
            if (done)
                FGameSeen = false;
        } else if (s.Command == "leave-room") {
            QWidget *room = OpenRoomWindow(FForm);
            if (!FActed && room) {
                FActed = true;
                if (auto *leave = room->findChild<QAbstractButton *>("btnLeaveGameRoom"))
                    leave->click();
            }
            done = FActed && !OpenRoomWindow(FForm);
        } else if (s.Command == "add-friend") {
            QTreeWidget *list = LobbyUserList(FForm, s.Argument);
            if (list)
                FForm.SendFriendInvite(list);
            done = list != nullptr;
        } else if (s.Command == "accept-invite") {
            done = false;
            for (QWidget *w : QApplication::topLevelWidgets())
                if (w->objectName() == QLatin1String("InvitePromptForm") && w->isVisible())
                    if (auto *yes = w->findChild<QPushButton *>("btnYes")) {
                        Say("accepting the invitation");
                        yes->click();
                        done = true;
                        break;
                    }
        } else if (s.Command == "wait-friend") {
            done = FriendListed(FForm, s.Argument) && FForm.Client().User() &&
                   FForm.Client().User()->Friends().IsFriend(s.Argument);
        } else if (s.Command == "quit") {
            Say("quitting");
            Quit();
            return;
        } else {
            Fail("unknown command " + s.Command);
            return;
        }
        if (done) {
            FActed = false;
            ++FIndex;
            BeginStep();
        } else if (std::chrono::steady_clock::now() - FStarted > std::chrono::seconds(s.Command == "launch" || s.Command == "play" ? 150 : 60)) {
            Fail("timed out: " + s.Command + " " + s.Argument);
        }
    }

    TMainForm &FForm;
    size_t FIndex = 0;
    bool FDone = false;
    bool FActed = false; // the current step did what it does; now it waits
    bool FGameSeen = false; // the launch step saw the game run
    std::map<std::string, int> FIcons; // room players' icons by name, while a game runs
    std::chrono::steady_clock::time_point FPressed; // when it last pressed Launch
    std::chrono::steady_clock::time_point FStarted;
};

bool ReadScript(const std::string &fileName)
{
    std::ifstream in(fileName);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        const auto space = line.find(' ');
        TStep step{line.substr(0, space), space == std::string::npos ? "" : line.substr(space + 1)};
        if (step.Command == "login") {
            const auto p = step.Argument.find(' ');
            GUser = step.Argument.substr(0, p);
            GPassword = p == std::string::npos ? "" : step.Argument.substr(p + 1);
        }
        GSteps.push_back(step);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 || !ReadScript(argv[2])) {
        std::fprintf(stderr, "usage: %s PROGRAM_DIR SCRIPT\n", argv[0]);
        return 2;
    }
    TZULProgramHooks hooks;
    hooks.ProgramDir = argv[1];
    // In a runtime folder of the user's own the program's own instance name
    // is this user's alone, and a second start of the program finds it.
    if (const char *home = std::getenv("HOME"); home && !std::getenv("XDG_RUNTIME_DIR"))
        hooks.InstanceName = std::string(home) + "/instance";
    bool ran = false;
    hooks.OnMainWindowReady = [&ran](QWidget &w) {
        ran = true;
        auto *form = dynamic_cast<TMainForm *>(&w);
        if (!form) {
            Say("FAILED: the main window is no TMainForm");
            GFailed = true;
            qApp->quit();
            return;
        }
        new TScriptRunner(*form);
    };
    qAddPreRoutine(&StartUser);
    static char name[] = "zulclient";
    char *args[] = {name, nullptr};
    const int rc = ZulProgramMain(1, args, hooks);
    if (!ran) {
        Say("FAILED: the main window never showed");
        return 1;
    }
    Say("program ended with " + std::to_string(rc));
    return GFailed ? 1 : 0;
}
