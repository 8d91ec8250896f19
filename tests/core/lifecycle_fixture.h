// The client object against the stand-in service, with a profile folder and
// a program folder of its own, and recording fakes of the windows and
// dialogs its life cycle drives.
#pragma once

#include "core/client.h"
#include "foundation/KEZHTTPCli.h"
#include "tests/support/standin_service.h"
#include "tests/support/standin_zulapi.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zul::test {

inline const std::string kLifeAppKey = "00112233445566778899aabbccddeeff";
inline const std::string kLifePrivateKey = "ffeeddccbbaa99887766554433221100";

// Everything the fakes saw, in order, as "what: detail" lines.
struct TLifeRecord {
    std::vector<std::string> Lines;
    void Add(const std::string &line) { Lines.push_back(line); }
    // Matches a whole line, so the text has to include the detail after the colon.
    bool Has(const std::string &line) const
    {
        for (const auto &l : Lines)
            if (l == line)
                return true;
        return false;
    }
    // Counts lines by how they begin. "splash: " counts the status messages but not "splash
    // shown", while "splash" counts both; an empty prefix counts every line.
    int Count(const std::string &prefix) const
    {
        int n = 0;
        for (const auto &l : Lines)
            n += l.rfind(prefix, 0) == 0;
        return n;
    }
};

// The record belongs to the client, so the lines can still be read after the splash itself has
// been destroyed.
class TFakeSplash : public TSplashScreenView {
public:
    explicit TFakeSplash(TLifeRecord &r) : R(r) {}
    void SetVersionLabel(const std::string &t) override { R.Add("splash version: " + t); }
    void Show() override { R.Add("splash shown"); }
    void SetStatus(const std::string &m) override { R.Add("splash: " + m); }
    void Close() override { R.Add("splash closed"); }
    TLifeRecord &R;
};

// One answer of the login dialog.
struct TLoginAnswer {
    // The default is a cancelled dialog. The other fields are used only with mrOk.
    TZULModalResult Result = mrCancel;
    std::string Username;
    std::string Password;
    bool RememberMe = false;
    bool Skip = false;
};

// Plays the user from a queue of prepared answers. The queue is held by reference, so a second
// form goes on with the next answer instead of starting over.
class TFakeLogin : public TLoginView {
public:
    TFakeLogin(TLifeRecord &r, std::deque<TLoginAnswer> &answers) : R(r), Answers(answers) {}
    void SetCaption(const std::string &t) override { R.Add("login caption: " + t); }
    void SetUsername(const std::string &t) override { FUser = t; }
    void SetPassword(const std::string &t) override { FPass = t; }
    std::string Username() const override { return FUser; }
    std::string Password() const override { return FPass; }
    bool RememberMe() const override { return FRemember; }
    bool SkipLogin() const override { return FSkip; }
    TZULModalResult ShowModal() override
    {
        // Showing empties the password and clears the skip flag.
        R.Add("login shown: user=" + FUser);
        FPass.clear();
        FSkip = false;
        // An empty queue cancels, so a login that is tried again ends once the prepared answers
        // run out.
        if (Answers.empty())
            return mrCancel;
        // The answer is copied because pop_front destroys the element that front refers to.
        TLoginAnswer a = Answers.front();
        Answers.pop_front();
        // A cancelled dialog keeps the name and the remember flag from before, but its password is
        // already empty and its skip flag off.
        if (a.Result == mrOk) {
            FUser = a.Username;
            FPass = a.Password;
            FRemember = a.RememberMe;
            FSkip = a.Skip;
        }
        return a.Result;
    }
    TLifeRecord &R;
    std::deque<TLoginAnswer> &Answers;
    std::string FUser, FPass;
    bool FRemember = false, FSkip = false;
};

class TFakeStatusBar : public TStatusBarView {
public:
    explicit TFakeStatusBar(TLifeRecord &r, const std::string &name) : R(r), Name(name) {}
    // There is no blank after the colon, unlike in other lines: panel 1 with the text Ready gives
    // "main bar panel 1:Ready".
    void SetPanelText(int panel, const std::string &t) override { R.Add(Name + " panel " + std::to_string(panel) + ":" + t); }
    void SetSimpleText(const std::string &t) override { R.Add(Name + " simple:" + t); }
    TLifeRecord &R;
    std::string Name;
};

// Calls whose order matters go to the shared record. Values where the latest one counts, such as
// the user information and the progress, are kept in fields.
class TFakeMainWindow : public TZULMainView {
public:
    explicit TFakeMainWindow(TLifeRecord &r) : R(r), Bar(r, "main bar") {}
    void SetDebugMode(bool on) override { R.Add(std::string("main debug: ") + (on ? "on" : "off")); }
    void SetOnlineStatus(bool on) override { R.Add(std::string("main online: ") + (on ? "yes" : "no")); }
    void UpdateIdleStatus(bool idle, bool wasAuto, bool async) override
    {
        // Three digits without separators, in the order of the parameters: idle and automatic but
        // not asynchronous gives "main idle: 110".
        R.Add("main idle: " + std::to_string(idle) + std::to_string(wasAuto) + std::to_string(async));
    }
    TStatusBarView *StatusBar() override { return &Bar; }
    void LoadSystemLog(const std::string &) override { R.Add("main system log loaded"); }
    // Log lines are kept apart from the record, so they do not disturb checks on the order or
    // number of window calls.
    void AppendSystemLog(const std::string &line) override { SystemLog.push_back(line); }
    void AppendGameLog(const std::string &line) override { GameLog.push_back(line); }
    void Show() override { R.Add("main shown"); }
    void Maximize() override { R.Add("main maximized"); }
    void ClickExit() override { R.Add("main exit"); }
    // Returns what the test stored or the last SetSize left. Maximize and SetMinimumSize are
    // recorded but do not change it.
    TZULWindowGeometry Geometry() const override { return Geo; }
    void SetSize(int w, int h) override
    {
        Geo.Width = w;
        Geo.Height = h;
        R.Add("main size: " + std::to_string(w) + "x" + std::to_string(h));
    }
    void SetMinimumSize(int w, int h) override { R.Add("main min: " + std::to_string(w) + "x" + std::to_string(h)); }
    void SetUserInfo(const std::string &text, const std::string &hint) override
    {
        InfoText = text;
        InfoHint = hint;
    }
    void SetXPProgress(int p) override { Progress = p; }
    void SetUserGameXPRow(int id, const std::string &level, const std::string &xp) override
    {
        R.Add("row " + std::to_string(id) + ": " + level + " / " + xp);
    }
    TLifeRecord &R;
    TFakeStatusBar Bar;
    TZULWindowGeometry Geo;
    std::vector<std::string> SystemLog, GameLog;
    std::string InfoText, InfoHint;
    // -1 means that no progress has been set yet.
    int Progress = -1;
};

// Runs the client's real life cycle and replaces its edges: message boxes, windows, the message
// loop and the installer become lines in R or fakes that write there. The using declarations make
// the inherited steps callable from tests, so one step can be run without a whole start.
class TRecordingClient : public TZULClient {
public:
    using TZULClient::TZULClient;
    using TZULClient::ClientVersionChanged;
    using TZULClient::IdleTimeoutTimeout;
    using TZULClient::LoadConfHashes;
    using TZULClient::StartUp;
    using TZULClient::ApplyControlColors;

    void ShowMessageDlg(const std::string &msg, TZULMsgDlgType) override { R.Add("box: " + msg); }
    void Terminate() override { R.Add("terminate"); }
    void RunMessageLoop() override { R.Add("message loop"); }
    // Just the file name is recorded, because the folder differs from run to run. The verdict is
    // TrustInstaller, which is false unless a test sets it.
    bool VerifyInstallerSignature(const std::string &fileName) override
    {
        R.Add("verify: " + std::filesystem::path(fileName).filename().string());
        return TrustInstaller;
    }
    // Nothing is launched. The line holds the file name and the first argument, or ends with a
    // blank when there are none.
    bool StartInstaller(const std::string &fileName, const std::vector<std::string> &args) override
    {
        R.Add("installer: " + std::filesystem::path(fileName).filename().string() + " " +
              (args.empty() ? std::string() : args[0]));
        return true;
    }
    void ApplyControlColors(TZULView *control, const std::vector<std::string> &ignore) override
    {
        // Records whether a control was given and how many names are ignored, as in "colours: 1
        // ignoring 2".
        R.Add("colours: " + std::to_string(control != nullptr) + " ignoring " + std::to_string(ignore.size()));
    }
    std::unique_ptr<TSplashScreenView> CreateSplashScreen() override { return std::make_unique<TFakeSplash>(R); }
    std::unique_ptr<TLoginView> CreateLoginForm() override
    {
        // A null form lets a test run the path where no login dialog can be made.
        if (!HaveLoginForm)
            return nullptr;
        return std::make_unique<TFakeLogin>(R, LoginAnswers);
    }
    std::unique_ptr<TZULMainView> CreateMainWindow() override
    {
        R.Add("main window created");
        auto w = std::make_unique<TFakeMainWindow>(R);
        // The raw pointer is taken before ownership goes to the client, so tests can look into the
        // window. It is valid only while the client keeps that window.
        Main = w.get();
        return w;
    }

    // Stand-ins for the steps of other families that the life cycle runs;
    // an unset one runs the client's own.
    struct TSteps {
        std::function<void(TChatChannelView *window, const std::string &msg)> DisplayChatMessage;
        std::function<TChatChannelView *()> CurrentGameRoomWindow;
        std::function<std::vector<std::string>(TZULGameRoom &room, uint64_t channelId)> GetChannelClients;
        std::function<void()> PrepareAddOnCache, ConnectToChatServer, LoadServerPings, LoadDefaultUserProfile;
        std::function<bool(bool &newServers, bool clearCache)> LoadServers;
    } Steps;
    bool DisplayChatLine(TChatChannelView *window, const std::string &msg) override
    {
        // The base method answers for itself, while a hook returns nothing, so a hooked line is
        // reported as displayed.
        if (!Steps.DisplayChatMessage)
            return TZULClient::DisplayChatLine(window, msg);
        Steps.DisplayChatMessage(window, msg);
        return true;
    }
    TChatChannelView *CurrentGameRoomWindow() override
    {
        return Steps.CurrentGameRoomWindow ? Steps.CurrentGameRoomWindow() : TZULClient::CurrentGameRoomWindow();
    }
    std::vector<std::string> VoiceChannelClients(TZULGameRoom &room, uint64_t channelId) override
    {
        return Steps.GetChannelClients ? Steps.GetChannelClients(room, channelId)
                                         : TZULClient::VoiceChannelClients(room, channelId);
    }
    void PrepareAddOnCache() override { Steps.PrepareAddOnCache ? Steps.PrepareAddOnCache() : TZULClient::PrepareAddOnCache(); }
    void ConnectToChatServer() override
    {
        Steps.ConnectToChatServer ? Steps.ConnectToChatServer() : TZULClient::ConnectToChatServer();
    }
    void LoadServerPings() override { Steps.LoadServerPings ? Steps.LoadServerPings() : TZULClient::LoadServerPings(); }
    void LoadDefaultUserProfile() override
    {
        Steps.LoadDefaultUserProfile ? Steps.LoadDefaultUserProfile() : TZULClient::LoadDefaultUserProfile();
    }
    // newServers is passed on by reference, so a hook that wants to report new servers has to set
    // it itself.
    bool LoadServers(bool &newServers, bool clearCache) override
    {
        return Steps.LoadServers ? Steps.LoadServers(newServers, clearCache)
                                 : TZULClient::LoadServers(newServers, clearCache);
    }

    TLifeRecord R;
    // Filled by the test before the dialog is shown; all login forms of this client take their
    // answers from here.
    std::deque<TLoginAnswer> LoginAnswers;
    bool HaveLoginForm = true;
    bool TrustInstaller = false;
    TFakeMainWindow *Main = nullptr;
};

class LifeCycleTest : public ::testing::Test {
protected:
    // The service has to run first, since its CA file and later its address are taken from it. The
    // HTTP client must trust that CA or the encrypted requests would fail. The paths are set
    // before MakeClient hands them to the client.
    void SetUp() override
    {
        ASSERT_TRUE(svc.Start()) << svc.LastError();
        TKEZHTTPCli::SetDefaultCAFile(svc.CAFile());
        AddZulAPIEndpoints(svc);
        AddLifeCycleEndpoints(svc);
        paths.ProfileDir = dir.File("home");
        paths.ProgramDir = dir.File("program");
        paths.ProgramDataDir = dir.File("etc");
        std::filesystem::create_directories(paths.ProfileDir);
        std::filesystem::create_directories(paths.ProgramDir + "/conf");
    }
    void TearDown() override
    {
        // The client goes first, while the service it talks to and the CA setting are still in
        // place. That setting is static and would otherwise carry over into the next test.
        client.reset();
        TKEZHTTPCli::SetDefaultCAFile("");
    }

    // Both sites point at the local service, so the client's web requests can be counted there.
    // Call it after the service has started, as it asks for the address. The version must agree
    // with the one that tests record as already seen.
    TZULBuildSettings Build() const
    {
        TZULBuildSettings b;
        b.Site = svc.BaseURL();
        b.ChatHost = "127.0.0.1";
        b.UpdateSite = svc.BaseURL();
        b.UpdateVendorID = "0123456789abcdef0123456789abcdef";
        b.UpdateSoftwareID = "fedcba9876543210fedcba9876543210";
        b.AppKey = kLifeAppKey;
        b.PrivateKey = kLifePrivateKey;
        b.Version = "3.1.0.7";
        return b;
    }

public:
    // Writes the settings file before the client reads it.
    void WriteSettings(const std::string &text)
    {
        // The client may not have run yet, so the folder is made here. The file is replaced as a
        // whole, and keys that the client stored in it are lost.
        std::filesystem::create_directories(ConfDir());
        std::ofstream(ConfDir() + "zulclient.conf") << text;
    }
    // Builds the client without starting it. An existing client is destroyed only after the new
    // one is built, so a test that restarts resets client first.
    void MakeClient(const std::string &protoCmd = "", bool autoStart = false)
    {
        client = std::make_unique<TRecordingClient>(protoCmd, autoStart, Build(), paths);
    }

    std::string ConfDir() const { return paths.ProfileDir + "/.zulclient/conf/"; }
    static bool Exists(const std::string &path) { return std::filesystem::exists(path); }
    // Counts exact matches of method and path among the requests since the service's list was last
    // cleared.
    int Requests(const std::string &method, const std::string &path) const
    {
        int n = 0;
        for (const auto &r : svc.Requests())
            n += r.Method == method && r.Path == path;
        return n;
    }

protected:
    // Members are destroyed in reverse order, so the client, declared last, goes before the folder
    // and the service it uses.
    TStandinService svc;
    TTempFolder dir;
    TZULClientConfigPaths paths;
    std::unique_ptr<TRecordingClient> client;
};

} // namespace zul::test
