// The client object with recording windows and dialogs, against the stand-in
// service over HTTPS, with a temporary profile and program folder.
#pragma once

#include "core/client.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZHTTPCli.h"
#include "tests/service/zuljovclient_fixture.h"
#include "tests/support/fake_clientlauncher.h"
#include "tests/support/gui_pump.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zul::test {

// The main window as the rooms and servers see it.
class TFakeRoomsMainView : public TZULMainView {
public:
    bool Visible() const override { return true; }
    void SetStatusPanelMessage(const std::string &msg) override { Status.push_back(msg); }
    void ShowPage(TZULMainPage page) override { Pages.push_back(page); }
    void SetDisplayName(const std::string &name) override { DisplayName = name; }
    void SetOnlineStatus(bool online) override { Online.push_back(online); }
    TZULListView *GameRoomList() override { return &Rooms; }
    TZULListView *RoomInfo() override { return &Info; }
    bool RoomInfoPanelVisible() const override { return InfoVisible; }
    void SetRoomInfoButtons(bool info, bool options, bool mods, bool players) override
    {
        // Each call replaces the whole vector, so it holds only the latest state, in the fixed
        // order info, options, mods, players. It is empty until the first call, and a test must
        // check that before indexing.
        Buttons = {info, options, mods, players};
    }
    std::vector<std::shared_ptr<TZULGame>> GameFilterGames() const override { return FilterGames; }
    void EnterGameRoom(const std::shared_ptr<TZULGameRoom> &room, bool doLaunch) override
    {
        // The launch flag is folded into the text, so one list shows both the order of entries and
        // how each was made: room "r1" gives "r1" or "r1 launch".
        Entered.push_back(room->ID() + (doLaunch ? " launch" : ""));
    }
    // Rooms are recorded by ID rather than by pointer, so this record never keeps a room alive
    // after the client has dropped it.
    void AddGameRoomToList(const std::shared_ptr<TZULGameRoom> &room) override { Added.push_back(room->ID()); }
    void UpdateGameRoomItem(const std::shared_ptr<TZULGameRoom> &room) override { Updated.push_back(room->ID()); }
    void LeaveGameRoom(const std::shared_ptr<TZULGameRoom> &room) override { Left.push_back(room->ID()); }
    void RefreshGameRooms() override { ++RoomReloads; }
    TZULListView *ServerList() override { return &ServerRows; }
    TZULListView *ServerInfo() override { return &ServerInfoRows; }
    int CurrentServerFilter() const override { return Filter; }
    void SetServerFilter(int index) override { Filter = index; }
    void SetPingButtonsEnabled(bool enabled) override { PingButtons.push_back(enabled); }
    void UpdateServerControls(const std::shared_ptr<clienttypes::TZULServer> &server) override
    {
        ControlsFor.push_back(server->ID());
    }
    void PingComplete(const std::shared_ptr<clienttypes::TZULServer> &) override { ++PingsDone; }
    void PingAllComplete() override { AllPinged = true; }

    // The lists are held by value and handed out as raw pointers by the accessors above, so those
    // pointers are good only while this view exists.
    TZULListView Rooms, Info, ServerRows, ServerInfoRows;
    bool InfoVisible = true;
    std::vector<bool> Buttons;
    std::vector<std::shared_ptr<TZULGame>> FilterGames;
    std::vector<std::string> Status, DisplayNameLog, Entered, Added, Updated, Left, ControlsFor;
    std::vector<TZULMainPage> Pages;
    std::vector<bool> Online, PingButtons;
    std::string DisplayName;
    int RoomReloads = 0;
    int Filter = 0;
    // Atomic so that a test can poll them while pings finish on another thread. The plain vectors
    // and strings above have no such protection.
    std::atomic<int> PingsDone{0};
    std::atomic<bool> AllPinged{false};
};

// A room window that records its chat.
class TFakeRoomWindow : public TZULGameRoomWindowView {
public:
    void AddChatLine(const std::string &line) override { Chat.push_back(line); }
    void SetLaunchEnabled(bool enabled) override { LaunchEnabled = enabled; }
    std::string TabCaption() const override { return Tab; }
    void SetTabCaption(const std::string &caption) override { Tab = caption; }
    void SetMenuItemCaption(const std::string &caption) override { MenuItem = caption; }

    std::vector<std::string> Chat;
    bool LaunchEnabled = false;
    std::string Tab, MenuItem;
};

// Everything the dialogs were shown and answered.
struct TDialogScript {
    // Password prompts: each entry is one answer; nullopt cancels.
    std::deque<std::optional<std::string>> Passwords;
    // Counts each Execute call, including those that cancel or find no answer left, so it can
    // exceed the number of scripted entries.
    int PasswordPrompts = 0;
    // Yes/No answers, in order; an unscripted question is answered No.
    std::deque<bool> Answers;
    // "error: ...", "info: ..." and "ask: ..." in order.
    std::vector<std::string> Boxes;
};

// A client whose windows and questions are answered from test data. The overrides below replace
// the points where the client would open a dialog, so its own logic runs unchanged and without a
// display.
class TRoomsTestClient : public TZULClient {
public:
    using TZULClient::TZULClient;

    // The unique_ptr hands the window to the client, and this reference only borrows it, so it
    // must not be used once the client has let that window go. As the first member it is set up
    // before Script and the factories below exist.
    TFakeRoomsMainView &Main = *SetMainWindow(std::make_unique<TFakeRoomsMainView>());
    TDialogScript Script;
    std::vector<std::string> OpenedLinks;
    // An empty function makes the matching Create method return null. A test that needs the dialog
    // assigns a function, which is called anew for each request and gives up ownership of the view
    // it returns.
    std::function<std::unique_ptr<TZULGameRoomEditorView>()> MakeEditor;
    std::function<std::unique_ptr<TZULUserServerView>()> MakeUserServerDialog;
    std::function<std::unique_ptr<TZULServerSelectView>()> MakeServerSelect;
    std::function<std::unique_ptr<TZULTextDialogView>(TZULTextDialogKind)> MakeTextDialog;
    std::function<std::unique_ptr<TZULFindPlayersView>()> MakeFindPlayers;
    std::function<std::unique_ptr<TZULChangeGlobalHandleView>()> MakeHandleDialog;
    std::function<std::unique_ptr<TZULReportView>()> MakeReport;

protected:
    std::unique_ptr<TZULPasswordPromptView> CreatePasswordPrompt() override
    {
        struct TPrompt : TZULPasswordPromptView {
            // A reference, not a copy: answers taken by one prompt must be gone for the next one.
            // The prompt therefore must not outlive the client that holds the script.
            TDialogScript &S;
            explicit TPrompt(TDialogScript &s) : S(s) {}
            bool Execute(std::string &password) override
            {
                ++S.PasswordPrompts;
                if (S.Passwords.empty())
                    return false;
                // Copied out before the pop, which destroys the front element. With "a" and then
                // nullopt queued, the first call returns true with "a", the second returns false,
                // and a third returns false because the queue is empty. On false, password keeps
                // what the caller put there.
                std::optional<std::string> a = S.Passwords.front();
                S.Passwords.pop_front();
                if (!a)
                    return false;
                password = *a;
                return true;
            }
        };
        return std::make_unique<TPrompt>(Script);
    }
    std::unique_ptr<TZULGameRoomEditorView> CreateGameRoomEditor() override
    {
        return MakeEditor ? MakeEditor() : nullptr;
    }
    std::unique_ptr<TZULUserServerView> CreateUserServerDialog() override
    {
        return MakeUserServerDialog ? MakeUserServerDialog() : nullptr;
    }
    std::unique_ptr<TZULServerSelectView> CreateServerSelectDialog() override
    {
        return MakeServerSelect ? MakeServerSelect() : nullptr;
    }
    std::unique_ptr<TZULTextDialogView> CreateTextDialog(TZULTextDialogKind kind) override
    {
        return MakeTextDialog ? MakeTextDialog(kind) : nullptr;
    }
    std::unique_ptr<TZULFindPlayersView> CreateFindPlayersWindow() override
    {
        return MakeFindPlayers ? MakeFindPlayers() : nullptr;
    }
    std::unique_ptr<TZULChangeGlobalHandleView> CreateChangeGlobalHandleDialog() override
    {
        return MakeHandleDialog ? MakeHandleDialog() : nullptr;
    }
    std::unique_ptr<TZULReportView> CreateReportDialog() override { return MakeReport ? MakeReport() : nullptr; }
    void ShowMessageDlg(const std::string &text, TZULMsgDlgType type) override
    {
        // Any type other than mtError is recorded as "info: ", so a test cannot tell the remaining
        // types apart from this list.
        Script.Boxes.push_back((type == mtError ? "error: " : "info: ") + text);
    }
    bool YesNoBox(const std::string &text) override
    {
        // Recorded before the answer is looked up, so a question that nobody scripted still shows
        // up in Boxes.
        Script.Boxes.push_back("ask: " + text);
        if (Script.Answers.empty())
            return false;
        const bool a = Script.Answers.front();
        Script.Answers.pop_front();
        return a;
    }
    bool OpenWebLink(const std::string &url) override
    {
        // An empty address is refused and leaves no entry, so OpenedLinks holds only the links
        // reported as opened.
        if (url.empty())
            return false;
        OpenedLinks.push_back(url);
        return true;
    }
};

class RoomsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service has to run first, because its address and certificate file are used below.
        // If this assertion fails, the test body is skipped but TearDown still runs, with client
        // null, which reset accepts.
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        // This is a setting of the whole process, not of one client. It has to be in place before
        // the client makes its first HTTPS request, and TearDown puts it back to empty for later
        // tests.
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        TZULBuildSettings build = LoadBuildSettings();
        build.Site = svc.BaseURL();
        build.AppKey = kTestAppKey;
        build.PrivateKey = kTestPrivateKey;
        TZULClientConfigPaths paths;
        paths.ProfileDir = dir.Path() + "/home";
        paths.ProgramDir = dir.Path() + "/program";
        paths.ProgramDataDir = dir.Path() + "/etc";
        client = std::make_unique<TRoomsTestClient>("", false, build, paths);
        client->SetProgramDir(paths.ProgramDir);
        // The client gets a plain pointer to a fixture member, so the factory has to outlive the
        // client.
        client->SetLauncherFactory(&launcher);
    }
    void TearDown() override
    {
        // The client goes first, while the service, the folder and the launcher factory it was
        // given still exist.
        client.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    // Ends in a slash, unlike the ProgramDir given to the client, so that a file name can be
    // appended directly.
    std::string ProgramDir() const { return dir.Path() + "/program/"; }
    std::string ConfDir() const { return dir.Path() + "/home/.zulclient/conf/"; }

    static void WriteText(const std::string &path, const std::string &text)
    {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // when the method returns. Binary mode keeps line ends as given, which matters for exact
        // comparisons.
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadText(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        // A file that is missing or cannot be opened reads as an empty string, not as an error.
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The catalogue and the server list, from files.
    void LoadGames(const std::string &doc = kGamesDoc)
    {
        WriteText(dir.File("games.json"), doc);
        // A failed assertion in a helper leaves only the helper. The calling test goes on, so
        // later failures there may stem from this one.
        ASSERT_TRUE(client->getGames(dir.File("games.json")));
    }
    void LoadServers(const std::string &doc = kServersDoc)
    {
        WriteText(dir.File("servers.json"), doc);
        ASSERT_TRUE(client->getServers(dir.File("servers.json")));
    }

    // The service's answers to a login as "Zoe" (account 7, under
    // displayName); it sees the user at publicAddress.
    void AnswerLogin(const std::string &publicAddress = "198.51.100.7", const std::string &displayName = "Zoe")
    {
        // The fragments are bare JSON members for ZulOk, and both parameters are pasted in without
        // escaping, so they must not contain quotes or backslashes.
        svc.AnswerJSON("GET", "/api/session", ZulOk(R"("id":"sess-1","RemoteAddress":")" + publicAddress + "\""));
        svc.AnswerJSON("PUT", "/api/session",
                       ZulOk(R"("secretKey":"sk","accessToken":"at","account":{"id":7,"displayName":")" +
                             displayName + "\"}"));
        svc.AnswerJSON("DELETE", "/api/session", ZulOk());
        svc.AnswerJSON("GET", "/api/account", ZulOk(R"("UserName":"zoe","DisplayName":")" + displayName + "\""));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(R"("ID":7)"));
        svc.AnswerJSON("PUT", "/api/zul/user/updateOnlineStatus", ZulOk());
    }
    // Logs in as "Zoe" through the client's own login.
    void Login(const std::string &publicAddress = "198.51.100.7")
    {
        // The answers must be registered before the login below sends its requests.
        AnswerLogin(publicAddress);
        ASSERT_TRUE(client->Login("zoe", "pw", false));
    }

    // The requests made to a path, as "METHOD path?query".
    std::vector<std::string> CallsTo(const std::string &path) const
    {
        std::vector<std::string> out;
        // The path must match exactly and without its query, which is stored apart. A GET of "/a"
        // with query "x=1" is found under "/a" and listed as "GET /a?x=1".
        for (const TRecordedRequest &r : svc.Requests())
            if (r.Path == path)
                out.push_back(r.Method + " " + r.Path + (r.Query.empty() ? "" : "?" + r.Query));
        return out;
    }

    // Members are destroyed in reverse order, so client stays last here: it uses the three above
    // it.
    TStandinService svc;
    TTempFolder dir;
    TFakeClientLauncherFactory launcher;
    std::unique_ptr<TRoomsTestClient> client;
};

} // namespace zul::test
