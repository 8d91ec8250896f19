// The lobby of the built program when it is crowded: the program is started
// the way it starts (its own start-up, log-in dialog and chat connection)
// against the stand-in service and a scripted chat server whose lobby holds
// 1,200 players, and the test watches the main window.
#include "core/buildsettings.h"
#include "core/client.h"
#include "core/clientruntime.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZThreadClasses.h"
#include "tests/support/lobbyserver.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/dialog_driver.h"
#include "tests/ui/program_client.h"
#include "tests/ui/qt_test_app.h"
#include "ui/client_init.h"
#include "ui/clientvcl.h"
#include "ui/main.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace zul;
using namespace zul::test;

namespace {

constexpr int kPlayers = 1200;

// Names of every letter case and with the signs nicknames may hold, in no
// order (and no two alike but for their case: to a chat server they would
// be one).
std::vector<std::string> Players()
{
    static const char *const stems[] = {"keen", "Doom", "TYRIAN", "[DM]orc", "_duke", "lemming", "Xcom", "zed"};
    std::vector<std::string> names{"alice", "Bob", "bobby", "ALICE2"};
    for (int i = 0; static_cast<int>(names.size()) < kPlayers; ++i) {
        const unsigned h = static_cast<unsigned>(i) * 2654435761u;
        names.push_back(std::string(stems[h % 8]) + std::to_string((h >> 8) % 100000) + "-" + std::to_string(i));
    }
    return names;
}

std::string Lower(std::string s)
{
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// The order the list must show: by name, letter case aside.
std::vector<std::string> Sorted(std::vector<std::string> names)
{
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string &a, const std::string &b) { return Lower(a) < Lower(b); });
    return names;
}

// Closes whatever the program asks while the test watches the lobby.
class TCloser {
public:
    TCloser()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [] {
            QWidget *modal = QApplication::activeModalWidget();
            if (!modal || modal->objectName() == QLatin1String("LoginForm"))
                return;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                QTimer::singleShot(0, dialog, &QDialog::reject);
        });
        FTimer.start();
    }

private:
    QTimer FTimer;
};

} // namespace

class ProgramLobby : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        AddZulAPIEndpoints(svc);
        AddLifeCycleEndpoints(svc, "Zoe"); // a name that is a nickname as it stands
        svc.AnswerJSON("GET", "/api/zul/userchatrooms", ZulOk(R"("UserChatRooms":[])"));
        svc.AnswerJSON("GET", "/api/zul/user/profile", ZulOk(R"("ID":11,"Name":"Main","Games":[])"));

        paths = WriteDeployment(dir, svc, chat.Port(), true);

        StartClientRuntime();
        closer = std::make_unique<TCloser>();
        client = std::make_unique<TProgramClient>("", false, LoadBuildSettings(paths.ProgramDir), paths);
    }
    void TearDown() override
    {
        client.reset();
        closer.reset();
        StopClientRuntime();
    }

    // Starts the program, logs in and runs body once the lobby is joined.
    void Run(const std::function<void()> &body)
    {
        ASSERT_TRUE(StartUpAsZoe(*client, form, [&] {
            ASSERT_TRUE(PumpUntil([&] { return chat.LobbyJoinAnswered().time_since_epoch().count() != 0; }))
                << "the program never joined the lobby";
            body();
        })) << "the start-up did not reach the main window";
    }

    QTreeWidget *List() { return Child<QTreeWidget>(Child<QWidget>(form, "LobbyUsersSheet"), "UserListView"); }
    QPlainTextEdit *Chat() { return Child<QPlainTextEdit>(form, "ChatMemo"); }
    std::vector<std::string> Shown()
    {
        std::vector<std::string> rows;
        for (int i = 0; i < List()->topLevelItemCount(); ++i)
            rows.push_back(List()->topLevelItem(i)->text(0).toStdString());
        return rows;
    }

    TStandinService svc;
    TLobbyServer chat{Players()};
    TTempFolder dir;
    TZULClientConfigPaths paths;
    std::unique_ptr<TCloser> closer;
    std::unique_ptr<TProgramClient> client;
    TMainForm *form = nullptr;
};

TEST_F(ProgramLobby, ACrowdedLobbyIsListedWholeInOrderAndCounted)
{
    Run([&] {
        ASSERT_TRUE(PumpUntil([&] { return List()->topLevelItemCount() >= kPlayers + 1; }))
            << List()->topLevelItemCount() << " rows";
        std::vector<std::string> expected = Players();
        expected.push_back("Zoe");
        EXPECT_EQ(Shown(), Sorted(expected));
        EXPECT_EQ(Child<QLabel>(form, "UserCountPanel")->text().toStdString(), "1,201 Online");
    });
}

TEST_F(ProgramLobby, JoinsAndLeavesRightBehindTheNamesChangeTheRightRows)
{
    Run([&] {
        // Straight behind the names, before the list is shown: one player
        // comes and goes, two leave, one comes to stay, and one speaks.
        chat.Post(":newbie!~n@h JOIN :#zul-lobby\r\n"
                  ":Bob!~b@h PART #zul-lobby :later\r\n"
                  ":alice!~a@h QUIT :Quit: bye\r\n"
                  ":AARDVARK!~a@h JOIN :#zul-lobby\r\n"
                  ":newbie!~n@h PART #zul-lobby\r\n"
                  ":bobby!~b@h PRIVMSG #zul-lobby :still here\r\n");
        ASSERT_TRUE(PumpUntil([&] { return Chat()->toPlainText().contains("<bobby> still here"); }));
        std::vector<std::string> expected = Players();
        std::erase(expected, "Bob");
        std::erase(expected, "alice");
        expected.push_back("AARDVARK");
        expected.push_back("Zoe");
        EXPECT_EQ(Shown(), Sorted(expected));
        EXPECT_EQ(Child<QLabel>(form, "UserCountPanel")->text().toStdString(), "1,200 Online");
    });
}

TEST_F(ProgramLobby, AFloodOfMessagesKeepsTheNewestLinesAndIsPaintedAgain)
{
    Run([&] {
        ASSERT_TRUE(PumpUntil([&] { return List()->topLevelItemCount() >= kPlayers + 1; }));
        std::string flood;
        for (int i = 0; i < 6000; ++i)
            flood += ":bob!~b@h PRIVMSG #zul-lobby :line " + std::to_string(i) + "\r\n";
        chat.Post(flood);
        ASSERT_TRUE(PumpUntil([&] { return Chat()->toPlainText().endsWith("<bob> line 5999"); }));
        // The oldest lines went; the chat is shown with what it holds now.
        EXPECT_EQ(Chat()->document()->blockCount(), 5000);
        EXPECT_TRUE(Chat()->toPlainText().startsWith("<bob> line 1000\n")) << Chat()->toPlainText().left(80).toStdString();
        EXPECT_TRUE(PumpUntil([&] { return Chat()->updatesEnabled() && List()->updatesEnabled(); }, 1000))
            << "the lobby views were left unpainted";
        // It follows the newest line.
        QScrollBar *bar = Chat()->verticalScrollBar();
        EXPECT_EQ(bar->value(), bar->maximum());
    });
}
