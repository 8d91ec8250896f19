/*
 * Ties together the web-service session, chat, updates, game launches, statistics and the main
 * window. The constructor creates these parts and wires their callbacks; StartUp then checks for
 * updates, logs in, loads the cached lists, opens the window and runs the message loop. Log lines
 * and experience results reach the window as queued events wrapped by Guarded, which does nothing
 * once the client is being destroyed. Downloaded lists are kept as JSON files whose digests sit
 * encrypted in a hash book, and the book is itself checked against a digest in the settings file.
 * A running game and its late driver events share a TDriverLink, whose lock decides whether the
 * launch may still be used.
 */
#include "core/client.h"

#include "core/client_games_util.h"
#include "core/clientlaunchhost.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZHTTPCli.h"
#include "foundation/KEZUtils.h"
#include "foundation/rsamd5.h"
#include "platform/ini.h"
#include "voice/ts3client.h"

#include <fmt/printf.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace zul {

namespace fs = std::filesystem;

namespace {

constexpr const char *kAppTitle = "Zulmara";

// The error_code overload keeps a failure from throwing. The result is dropped, so callers are not
// told when a folder could not be made.
void MakeFolder(const std::string &path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
}

// A file that is not there counts as done, which lets callers delete cache files without looking
// for them first.
void RemoveFile(const std::string &path)
{
    std::error_code ec;
    fs::remove(path, ec);
}

bool IsFile(const std::string &path)
{
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// "major.minor.release.build" into its four numbers; missing or bad parts
// read as 0.
TVersion ParseVersion(const std::string &text)
{
    int32_t parts[4] = {0, 0, 0, 0};
    std::istringstream in(text);
    std::string item;
    // strtol stops at the first character that is no digit, so "1.2b.3" gives 1, 2, 3 and 0. Text
    // after the fourth part is not read.
    for (int i = 0; i < 4 && std::getline(in, item, '.'); ++i)
        parts[i] = static_cast<int32_t>(std::strtol(item.c_str(), nullptr, 10));
    return TVersion{parts[0], parts[1], parts[2], parts[3]};
}

} // namespace

// ---------------------------------------------------------------------------
// The game-running event
// ---------------------------------------------------------------------------

void TZULClient::TKEZEvent::SetEvent()
{
    {
        std::lock_guard<std::mutex> g(FLock);
        FSet = true;
    }
    // Notified after the lock is released, so a woken waiter does not at once block on the mutex
    // it needs.
    FChanged.notify_all();
}

void TZULClient::TKEZEvent::ResetEvent()
{
    std::lock_guard<std::mutex> g(FLock);
    FSet = false;
}

// Returns true when the flag is set and false on timeout. A successful wait leaves the flag set,
// so further waits return at once until ResetEvent is called. Because the flag is tested under the
// lock, a SetEvent that came before the wait is not missed, and a spurious wake-up goes back to
// waiting.
bool TZULClient::TKEZEvent::WaitFor(int timeoutMs)
{
    std::unique_lock<std::mutex> g(FLock);
    return FChanged.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return FSet; });
}

bool TZULClient::TKEZEvent::IsSet() const
{
    std::lock_guard<std::mutex> g(FLock);
    return FSet;
}

// A statistics driver while its launch runs it. Events name the driver by a
// shared pointer that never frees it (the run owns the driver); its deleter
// leads back here, so a late event can tell whether the launch still runs.
struct TZULClient::TDriverLink {
    // Held for every access to the fields below once the link is shared between the launch and the
    // driver's events.
    std::mutex Lock;
    TZULGameDriverLaunch *Launch = nullptr; // null once the run has ended
    std::shared_ptr<TZULGameDriver> Token;
    TProcessHandle Handle = kNoProcessHandle;
    bool Started = false;
};

namespace {

struct TDriverToken {
    // Weak, because the link itself holds the token: a strong pointer here would close a cycle and
    // neither would ever be freed.
    std::weak_ptr<void> Link;
    void operator()(TZULGameDriver *) const {}
};

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction
// ---------------------------------------------------------------------------

TZULClient::TZULClient(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build,
                       const TZULClientConfigPaths &paths)
    : TZULJOVClient(build.Site, build.Version.empty() ? ProgramVersion() : build.Version, build.AppKey,
                    build.PrivateKey),
      FBuild(build), FPaths(paths), FAlive(std::make_shared<TZULClient *>(this)), FAliveWeak(FAlive)
{
    // The base class was given the same fallback above. The copy kept here needs it too, since the
    // updater's version is parsed from it further down.
    if (FBuild.Version.empty())
        FBuild.Version = ProgramVersion();
    // Every HTTPS client of the process (web API, update check) trusts the
    // deployment's certificate file.
    if (!FBuild.CAFile.empty())
        TKEZHTTPCli::SetDefaultCAFile(FBuild.CAFile);
    // The root of the logs, updates, users, conf and avatars folders. Their names are appended
    // directly, so the path has to end in a slash.
    FZULClientPath = NormalizePath(paths.ProfileDir.empty() ? UserProfileDir() : paths.ProfileDir, true) + ".zulclient/";
    FProgramDir = NormalizePath(paths.ProgramDir.empty() ? AppDir() : paths.ProgramDir, true);
    SetProgramDir(FProgramDir);
    // The saved password is protected with the client's key pair.
    TZULClientConfig::SetPasswordProtection({FBuild.AppKey, FBuild.PrivateKey});

    // Loaded after the key pair is registered, because the saved password is protected with it,
    // and before the parts below that take their values from the settings.
    FConfig = std::make_unique<TZULClientConfig>(nullptr, false, FPaths);
    FConfig->Load();
    // The setting applies to an automatic start only; a start by hand shows the window whatever
    // the setting says.
    FStartMinimized = autoStart && FConfig->StartMinimized;

    FUpdater = std::make_unique<TKEZUpdate>();
    // The updater's callbacks capture this without a guard. That holds because the destructor
    // frees the updater while the client still exists, so keep that reset in place when adding
    // callbacks.
    FUpdater->OnUpdateAvailable = [this](TKEZUpdate &, bool &download) { UpdaterUpdateAvailable(download); };
    FUpdater->OnUpdateMessage = [this](TKEZUpdate &, TUpdateMessage msg) { UpdaterUpdateMessage(msg); };
    FUpdater->OnDownloadBegin = [this](TKEZUpdate &, const std::string &fileName, int64_t fileSize) {
        UpdaterDownloadBegin(fileName, fileSize);
    };
    FUpdater->OnDownloadData = [this](TKEZUpdate &, int64_t rcvd) { UpdaterDownloadData(rcvd); };
    FUpdater->SetVendorID(FBuild.UpdateVendorID);
    FUpdater->SetSoftwareID(FBuild.UpdateSoftwareID);
    FUpdater->SetUpdateHost(SiteHost(FBuild.UpdateSite));
    FUpdater->SetCleanUpdatePath(true);
    FUpdater->SetVersion(ParseVersion(FBuild.Version));

    FLogPath = FZULClientPath + "logs/";
    MakeFolder(FLogPath);
    // Both logs are removed before the logger opens system.log, so the text StartUp later shows in
    // the window comes from this run alone.
    RemoveFile(FLogPath + "game.log");
    RemoveFile(FLogPath + "system.log");
    FLogger = std::make_unique<TKEZLogger>(TKEZLogger::ltFile, FLogPath + "system.log", llMinimal, true);
    FConfig->OnLog = [this](const std::string &msg) { SystemLog(msg); };

    FLoggingOut = false;
    FProtocolMsg = std::make_unique<TZULProtocolMessage>(protoCmd);
    // Both a command and its parameters are needed; a command without parameters leaves the flag
    // false.
    FProtocolUsed = !FProtocolMsg->Command().empty() && !FProtocolMsg->ParamStr().empty();
    FSuspendedLoggedIn = false;

    if (GUIEventQueueExists()) {
        // The hook lets the shutdown flag refuse new events. FQueueHookInstalled remembers that
        // this object set it, so the destructor does not clear a hook it never installed.
        CreateGUIEventQueue().OnQueueEvent = [this](TKEZGUIEventQueue &, bool &doQueue) { CanQueueGUIEvent(doQueue); };
        FQueueHookInstalled = true;
    }

    FUpdateAvailable = false;
    MakeFolder(FZULClientPath + "updates/");
    FUpdater->SetUpdatePath(FZULClientPath + "updates/");
    MakeFolder(FZULClientPath + "users/");
    MakeFolder(FZULClientPath + "conf/");
    FAvatarsPath = FZULClientPath + "avatars/";
    MakeFolder(FAvatarsPath);

    FCurrentProcessHandle = kNoProcessHandle;
    FNumGamesRunning = 0;
    FConsideringInvite = false;

    FGameDrivers = std::make_unique<TZULGameDrivers>();
    FConfHashes = std::make_unique<TKEZData>();

    FChatClient = std::make_unique<TKEZIRCCli>();
    FChatClient->SetHost(FBuild.ChatHost);
    FChatClient->SetPort(static_cast<uint16_t>(FBuild.ChatPort));
    FChatClient->SetSecure(FBuild.ChatTLS);
    FChatClient->SetTrustedFile(FBuild.CAFile);
    FChatClient->SetReconnectInterval(5000);

    FChatChannels = std::make_unique<TChatChannels>();
    // The processor calls back into UploadGameStats for the data that GameDriverDataReadyToUpload
    // hands to it. The lambda holds this, so the processor must be freed before the client is
    // gone.
    FGameDataProcessor = std::make_unique<TZULGameDataProcessor>(
        [this](TZULGameDataProcessor &, const std::shared_ptr<TZULGameDriver> &driver, TKEZData &data) {
            return UploadGameStats(driver, data);
        });

    FTotalChannels = 0;

    FIdleTimeout = std::make_unique<TZULClientIdleTimeoutThread>(1000, 600000);
    FIdleTimeout->SetIdleTimeout(FConfig->AFKTimeout);
    FIdleTimeout->OnTimeout = [this](TZULClientIdleTimeoutThread &) { IdleTimeoutTimeout(); };

    FShuttingDown = false;

    // A room's voice channel members come from the voice client its launch
    // attached to the room.
    InitChat();
    InitRooms();

    // The host comes first because the launchers are built on it. The destructor frees the two in
    // the opposite order.
    FLaunchHost = std::make_unique<TLaunchHost>(*this);
    FLaunchers = std::make_unique<TZULClientLaunchers>(*FLaunchHost);
    SetLauncherFactory(FLaunchers.get());
}

TZULClient::~TZULClient()
{
    // Nothing queued from now on reaches this object.
    FShuttingDown = true;
    // The hook captures this, so it has to be removed before the members it leads to are freed.
    if (FQueueHookInstalled && GUIEventQueueExists())
        CreateGUIEventQueue().OnQueueEvent = nullptr;
    // A running game ends; its launch finishes (its last steps run through
    // this thread) before anything it uses goes.
    SetLauncherFactory(nullptr);
    if (FLaunchers) {
        if (FLaunchers->Count() > 0)
            ShutdownRunningGame(true);
        WaitForLaunches();
        FLaunchers.reset();
    }
    FLaunchHost.reset();
    // From here the weak pointers inside Guarded and GuardedProc no longer lock, and handlers
    // still waiting in the queue do nothing. It is dropped only after WaitForLaunches, so guarded
    // work keeps running while the launches finish.
    FAlive.reset();
    // Both log callbacks lead back into this object. They are cut here so that anything logged
    // during the steps below does not queue window updates.
    if (FLogger)
        FLogger->OnLog = nullptr;
    if (FConfig)
        FConfig->OnLog = nullptr;

    DoneRooms();
    DoneChat();

    // The explicit resets fix the order of teardown, which would otherwise follow the declarations
    // in the header. The logger is among the last to go, so SystemLog still has it while the parts
    // above are being freed.
    FGameRunning.reset();
    FIdleTimeout.reset();
    CloseFindPlayers();
    FGameDataProcessor.reset();
    FGameDrivers.reset();
    FConfHashes.reset();
    FChatChannels.reset();
    FChatClient.reset();
    FUpdater.reset();
    FLauncherUpdateProgressForm.reset();
    FSplash.reset();
    FMainWindow.reset();
    FProtocolMsg.reset();
    FLogger.reset();
    FConfig.reset();
}

// Wraps a handler so that it runs only while this object lives. The wrapper copies a weak pointer,
// not this, and tests it when the event is handled rather than when it is queued. The test does
// not keep the client alive during the handler, so guarded events must be handled on the thread
// that destroys the client.
TKEZGUIEventHandler TZULClient::Guarded(std::function<void(TKEZGUIEvent &)> handler)
{
    std::weak_ptr<TZULClient *> alive = FAliveWeak;
    return [alive, handler = std::move(handler)](TKEZGUIEvent &event) {
        if (alive.lock())
            handler(event);
    };
}

// The same guard for queued procedures that take no event; the same thread rule applies.
TObjectProc TZULClient::GuardedProc(std::function<void()> proc)
{
    std::weak_ptr<TZULClient *> alive = FAliveWeak;
    return [alive, proc = std::move(proc)] {
        if (alive.lock())
            proc();
    };
}

// The build version stands in once the updater has been freed, which happens before the end of the
// destructor.
std::string TZULClient::Version() const
{
    return FUpdater ? FUpdater->VersionStr() : FBuild.Version;
}

// The copy in the program folder wins over those in PATH. PATH is searched in order, its empty
// entries are skipped, and a file found there must also be executable. An empty result means no
// DOSBox was found, which StartUp accepts.
std::string TZULClient::FindDOSBoxProgram() const
{
    const std::string own = FProgramDir + "dosbox/dosbox";
    if (IsFile(own))
        return own;
    const char *path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && IsFile(dir + "/dosbox") && ::access((dir + "/dosbox").c_str(), X_OK) == 0)
            return dir + "/dosbox";
    return {};
}

std::string TZULClient::GetAppConfPath() const
{
    return FProgramDir + "conf/";
}

bool TZULClient::StartInstaller(const std::string &fileName, const std::vector<std::string> &args)
{
    // Only the ending decides, without regard to case, so "Setup.EXE" counts as a Windows program.
    // The length test comes first because the comparison looks four characters back from the end.
    const bool windowsProgram =
        fileName.size() > 4 && strcasecmp(fileName.c_str() + fileName.size() - 4, ".exe") == 0;
    if (!windowsProgram)
        return StartProcess(fileName, args);
    // A Windows installer runs through Wine when it is installed.
    std::vector<std::string> wineArgs{fileName};
    // The installer's path has to stay the first argument, as Wine takes it for the program to run
    // and passes on the rest.
    wineArgs.insert(wineArgs.end(), args.begin(), args.end());
    return StartProcess("wine", wineArgs);
}

// Names of controls that the colour pass over the main window is told to leave alone. The list is
// built on the first call and lives until the program ends, so the returned reference stays valid.
const std::vector<std::string> &TZULClient::MainWindowColorIgnoreList()
{
    static const std::vector<std::string> names = {
        "UserInfoLabel", "FontColorPanel", "BackgroundColorPanel", "ListsFontColorPanel",
        "MemosFontColorPanel", "DropdownsFontColorPanel", "EditBoxesFontColorPanel", "PanelsFontColorPanel",
        "LabelsFontColorPanel", "CheckboxesFontColorPanel", "RadioButtonsFontColorPanel",
        "GroupBoxesFontColorPanel", "ButtonsFontColorPanel", "TabsFontColorPanel", "StatusBarsFontColorPanel",
        "ListHeadersFontColorPanel", "XPBarFontColorPanel", "ListsBackgroundColorPanel",
        "MemosBackgroundColorPanel", "DropdownsBackgroundColorPanel", "EditBoxesBackgroundColorPanel",
        "PanelsBackgroundColorPanel", "XPBarBackgroundColorPanel", "XPBarBackBackgroundColorPanel"};
    return names;
}

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

void TZULClient::StartUp()
{
    FSplash = CreateSplashScreen();
    if (FSplash) {
        FSplash->SetVersionLabel(fmt::sprintf("Client %s (%s)", Version(), "64-bit"));
        if (!FConfig->DisableSplashScreen)
            FSplash->Show();
    }
    // While this flag is set, status lines also go to the splash screen, a failed connection ends
    // the program, and the "no updates" answer is not shown as a dialog.
    FLoading = true;
    // Both early returns below and the normal end call this, so each of them leaves the loading
    // state and closes the splash screen.
    auto endLoading = [this] {
        FLoading = false;
        if (FSplash) {
            FSplash->Close();
            FSplash.reset();
        }
    };

    SetSplashScreenStatus("Checking for updates...");
    DoUpdateCheck(false);
    // UpdaterUpdateMessage sets the flag once the installer has been started. Start-up then stops
    // before the login and never enters the message loop.
    if (FUpdateAvailable) {
        endLoading();
        return;
    }

    SetSplashScreenStatus("Checking DOSBox...");
    const std::string dosbox = FindDOSBoxProgram();
    // Cleared first, so that a missing or unreadable program leaves the hash empty, which is what
    // the status line below tests.
    FDOSBoxHash.clear();
    try {
        if (!dosbox.empty())
            FDOSBoxHash = MD5FileHex(dosbox);
    } catch (const std::exception &e) {
        SystemLog(std::string("Cannot read the DOSBox program: ") + e.what());
    }
    // A missing DOSBox does not stop the client: games without it still run.
    SetSplashScreenStatus(FDOSBoxHash.empty() ? "DOSBox was not found." : "DOSBox OK!");

    SetSplashScreenStatus("Loading local configuration files...");
    LoadDOSBoxSettings();
    LoadAudioChatCodecSettings();
    SetSplashScreenStatus("Configuration loaded.");

    if (FConfig->LoginPrompt) {
        bool ok;
        // Saved credentials are tried without a dialog. Empty ones make Login ask the user, and so
        // does a refusal by the service.
        if (FConfig->AutoLogin) {
            ok = Login(FConfig->Username, FConfig->Password, true);
        } else {
            SetSplashScreenStatus("Login...");
            ok = Login("", "", true);
        }
        // False covers a cancelled dialog as well as a failure. Skipping the login returns true,
        // so the code below can run without a logged-in user and has to ask LoggedIn() where that
        // matters.
        if (!ok) {
            endLoading();
            return;
        }
    }

    SetSplashScreenStatus("Loading managed configuration files...");
    // The hash book has to be in memory before LoadManagedLists, which checks each cached file
    // against it.
    LoadConfHashes();
    if (ClientVersionChanged())
        DeleteCachedDataFiles();
    LoadManagedLists(false);
    {
        const TIniValueList &paths = FConfig->GameConfigTypes();
        TKEZListLock<TZULGameConfigTypes> lock(GameConfigTypes());
        for (const auto &type : GameConfigTypes()) {
            std::string path;
            // Ids are compared as decimal text: type 7 matches the key "7". The loop does not stop
            // at a match, so the last entry for an id wins, and a type without an entry gets an
            // empty path.
            for (const auto &[id, value] : paths)
                if (id == std::to_string(type->ID()))
                    path = value;
            type->SetBaseGamePath(path);
        }
    }
    SetSplashScreenStatus("Configuration loaded.");

    PrepareAddOnCache();

    FMainWindow = CreateMainWindow();
    if (FMainWindow) {
        FMainWindow->SetDebugMode(FConfig->DebugMode);
        ApplyControlColors(FMainWindow->View(), MainWindowColorIgnoreList());
        ApplyControlColors(FMainWindow->FriendsWindow());
    }
    if (TZULMainView *main = MainWindow())
        if (TZULListView *list = main->ServerList())
            AddServersToListView(Servers(), *list, static_cast<TServerFilter>(main->CurrentServerFilter()));
    // The file is read before OnLog is connected below. Lines written so far come from the file
    // and later ones through LoggerLog; in the other order a line could appear twice.
    if (FMainWindow)
        FMainWindow->LoadSystemLog(LoadTextFileUTF8(FLogPath + "system.log"));
    FLogger->OnLog = [this](TKEZLogger &, const std::string &msg) { LoggerLog(msg); };

    if (FMainWindow) {
        if (FConfig->StartMaximized)
            FMainWindow->Maximize();
        FMainWindow->SetOnlineStatus(FConfig->LoginPrompt && LoggedIn());
    }

    // A skipped login also gets this far, so the profile and the pings are loaded only when there
    // is a login.
    if (LoggedIn()) {
        LoadDefaultUserProfile();
        if (!FConfig->NoServerPing)
            LoadServerPings();
    }

    ConnectToChatServer();

    // Loading ends before the window is shown, so an update check made from the running client
    // answers with a dialog.
    endLoading();
    if (FMainWindow && !FStartMinimized)
        FMainWindow->Show();
    RunMessageLoop();

    // Read after the message loop has ended but while the window object still exists, so the saved
    // geometry is the one the user left.
    if (FConfig->MainWindowSave && FMainWindow) {
        TZULWindowGeometry g = FMainWindow->Geometry();
        FConfig->MainWindowSavedWidth = g.Width;
        FConfig->MainWindowSavedHeight = g.Height;
        FConfig->MainWindowSavedTop = g.Top;
        FConfig->MainWindowSavedLeft = g.Left;
        FConfig->MainSplitterPosition = g.SplitterPosition;
        FConfig->SaveMainWindowSaveSettings(true);
    }
}

// ---------------------------------------------------------------------------
// Login and logout
// ---------------------------------------------------------------------------

bool TZULClient::Login(const std::string &username, const std::string &password, bool restrictToIP)
{
    // Takes back the state an earlier Logout left, so that this client object can log in again.
    FLoggingOut = false;
    FTotalChannels = 0;
    bool result = false;
    SetSplashScreenStatus(fmt::sprintf("Connecting to %s...", kAppTitle));

    // The session must exist before login below can use it. A failure during start-up ends the
    // program; later on it is only reported and the client stays open.
    if (!getSession()) {
        SetSplashScreenStatus("Connection failed.");
        ShowMessageDlg(fmt::sprintf("Unable to connect to %s", kAppTitle), mtError);
        if (FLoading)
            Terminate();
        return false;
    }
    SetSplashScreenStatus("Connected!");

    std::unique_ptr<TLoginView> form = CreateLoginForm();
    if (form)
        form->SetCaption(fmt::sprintf("Login to %s", kAppTitle));
    std::string user = username;
    std::string pass = password;
    bool rememberMe = false;
    // Each pass is one attempt. Credentials that are both filled in are tried without showing the
    // form; a refusal clears the password, and the next pass opens the form with the user name
    // kept. The loop ends when the form is cancelled, when the login is skipped or when the
    // service accepts it.
    for (;;) {
        if (form)
            ApplyControlColors(form.get());
        SetSplashScreenStatus("Logging in...");
        if (form) {
            form->SetUsername(user);
            form->SetPassword(pass);
        }
        if (user.empty() || pass.empty()) {
            // Without a form there is no way to ask, so the loop ends with a false result just as
            // it does on a cancel.
            if (!form || form->ShowModal() != mrOk)
                break;
            user = form->Username();
            pass = form->Password();
            rememberMe = form->RememberMe();
            // Skipping counts as success although nobody is logged in. It leaves before the
            // account, user folder and idle timer are set up.
            if (form->SkipLogin()) {
                result = true;
                break;
            }
        }
        if (!login(user, pass, restrictToIP)) {
            SetSplashScreenStatus("Login failed.");
            if (form) {
                form->SetUsername(user);
                form->SetPassword("");
            }
            ShowMessageDlg(Status().description, mtError);
            // The empty password is what leads the next pass to the form. Without a form it makes
            // that pass give up instead of sending the same credentials forever.
            pass.clear();
            continue;
        }

        SetSplashScreenStatus("Login successful!");
        result = true;
        // Stored only after the service has accepted them, so a mistyped password is not
        // remembered. The flag comes from the form alone; a login with saved credentials writes
        // nothing.
        if (rememberMe) {
            FConfig->AutoLogin = true;
            FConfig->Username = user;
            FConfig->Password = pass;
            FConfig->Save(true, nullptr);
        }
        // The folder is named after the account's id, for example "users/42/", so accounts that
        // share a profile keep their statistics apart. The id is known only after the login above.
        FUserPath = FZULClientPath + "users/" + std::to_string(Account().ID()) + "/";
        MakeFolder(FUserPath);
        FGameDataProcessor->SetKeepFolder(FUserPath + "stats/");
        SetSplashScreenStatus("Getting account information...");
        getAccount(FAvatarsPath);
        SetSplashScreenStatus("Retrieving user information...");
        if (getUser()) {
            SetSplashScreenStatus("User information retrieved.");
        } else {
            SetSplashScreenStatus("Failed to retrieve user information.");
            // Without the user record the login is taken back: the session is logged out and the
            // caller gets false, although the credentials were right.
            result = false;
            logout();
            ShowMessageDlg("Unable to retrieve ZUL user information.", mtError);
        }
        // Also reached after the failed retrieval above. IdleTimeoutTimeout asks LoggedIn()
        // itself, so a timeout without a login has no effect.
        FIdleTimeout->Restart();
        break;
    }
    return result;
}

bool TZULClient::Logout(bool shuttingDown, const std::string &reason)
{
    FLoggingOut = true;
    // The command the program was started with is dropped here, so it does not carry over into a
    // later login.
    FProtocolMsg->Update("");
    FProtocolUsed = false;
    // With true this also closes the event queue to new events, through CanQueueGUIEvent. A plain
    // logout passes false, and the window keeps receiving its updates.
    FShuttingDown = shuttingDown;

    if (FMainWindow)
        FMainWindow->SetOnlineStatus(false);
    FIdleTimeout->Stop();

    bool result = true;
    if (LoggedIn()) {
        // Retries are switched off before the disconnect, so that the chat client does not take
        // the closed connection for a lost one and connect again.
        FChatClient->SetAutoConnectRetry(false);
        FChatClient->SetAutoReconnect(false);
        if (FChatClient->Connected())
            FChatClient->Disconnect(reason);
        // Sent before logout(), while there is still a session to send it with.
        updateOnlineStatus(false);
        result = logout();
    }

    CloseFindPlayers();
    FTotalChannels = 0;
    if (!DisplayChatLine(nullptr, "Logged out."))
        SystemLog("Logged out.");
    return result;
}

// ---------------------------------------------------------------------------
// Updates
// ---------------------------------------------------------------------------

void TZULClient::DoUpdateCheck(bool force)
{
    // Without whatsnew.conf, ClientVersionChanged reports a change until the file is written
    // again, so a forced check can also lead to the cached lists being fetched anew at the next
    // start.
    if (force)
        DeleteWhatsNew();
    FUpdater->DoUpdateCheck(force);
}

void TZULClient::UpdaterUpdateAvailable(bool &download)
{
    // The download is accepted without asking the user. The progress form is optional: the
    // callbacks below test for it, and without one the download goes on unseen.
    download = true;
    SetSplashScreenStatus("Downloading update...");
    FLauncherUpdateProgressForm = CreateDownloadProgress();
    if (FLauncherUpdateProgressForm) {
        FLauncherUpdateProgressForm->SetCaption("Update Available");
        ApplyControlColors(FLauncherUpdateProgressForm.get());
        FLauncherUpdateProgressForm->Show();
        FLauncherUpdateProgressForm->SetProgressLabel("Downloading...");
    }
}

void TZULClient::UpdaterDownloadBegin(const std::string &fileName, int64_t fileSize)
{
    // Kept because the completion message carries no file name; UpdaterUpdateMessage takes the
    // installer's path from here.
    FLauncherUpdateFilename = fileName;
    if (FLauncherUpdateProgressForm)
        FLauncherUpdateProgressForm->SetRange(0, fileSize);
}

void TZULClient::UpdaterDownloadData(int64_t rcvdCount)
{
    if (FLauncherUpdateProgressForm)
        FLauncherUpdateProgressForm->SetPosition(rcvdCount);
}

void TZULClient::UpdaterUpdateMessage(TUpdateMessage msg)
{
    switch (msg) {
    case umNoUpdate:
        // During start-up nobody asked for the check, so the answer stays on the splash screen;
        // afterwards it is shown as a dialog.
        if (FLoading)
            SetSplashScreenStatus("No updates available.");
        else
            ShowMessageDlg("No updates available.", mtInformation);
        break;
    case umDownloadComplete: {
        SetSplashScreenStatus("Download complete.");
        if (FLauncherUpdateProgressForm) {
            FLauncherUpdateProgressForm->Close();
            FLauncherUpdateProgressForm.reset();
        }
        const std::string installer = FLauncherUpdateFilename;
        // The installer has to pass three steps in this order: it exists as a file, its signature
        // is verified, and it starts. Only then is FUpdateAvailable set. A file that fails the
        // signature check is deleted, while one that does not start is left on disk.
        if (installer.empty() || !IsFile(installer))
            break;
        if (!VerifyInstallerSignature(installer)) {
            SystemLog("The downloaded update is not signed by a trusted publisher; it was deleted.");
            RemoveFile(installer);
            break;
        }
        if (!StartInstaller(installer, {"/silent"})) {
            SystemLog("The downloaded update could not be started.");
            break;
        }
        FUpdateAvailable = true;
        // Queued rather than called, so that this callback returns to the updater before the
        // window starts to exit. The window is tested again in the handler, since it may be gone
        // by then. During start-up there is no window yet, and the flag set above makes StartUp
        // return instead.
        if (FMainWindow)
            QueueGUIEvent(std::make_unique<TKEZGUIEvent>(Guarded([this](TKEZGUIEvent &) {
                if (FMainWindow)
                    FMainWindow->ClickExit();
            })));
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// Status lines, logs, settings
// ---------------------------------------------------------------------------

void TZULClient::SetSplashScreenStatus(const std::string &msg)
{
    // The splash screen gets the line only while loading, but the log gets it in either case, so a
    // later login leaves the same trace.
    if (FLoading && FSplash)
        FSplash->SetStatus(msg);
    SystemLog(msg);
}

void TZULClient::SystemLog(const std::string &msg)
{
    if (FLogger)
        FLogger->Log(msg, llMinimal);
}

void TZULClient::UpdateStatus(const std::string &msg, TStatusBarView *statusBar)
{
    if (!statusBar)
        return;
    // An empty message clears the bar rather than leaving its lead space.
    const std::string text = msg.empty() ? std::string() : fmt::sprintf(" %s", msg);
    // The main window's bar is divided into panels, and the status goes into panel 1; another
    // window's bar shows it as its single text.
    if (FMainWindow && statusBar == FMainWindow->StatusBar())
        statusBar->SetPanelText(1, text);
    else
        statusBar->SetSimpleText(text);
    statusBar->Repaint();
}

void TZULClient::QueueLogLine(const std::string &msg, bool gameLog)
{
    // The window is touched only in the handler, when the event is processed, and it is tested
    // there because it may not exist at that time. The text travels inside the event. The cast to
    // TZULLogEvent is valid because this handler is attached to that type only.
    QueueGUIEvent(std::make_unique<TZULLogEvent>(Guarded([this, gameLog](TKEZGUIEvent &event) {
                                                     if (!FMainWindow)
                                                         return;
                                                     const std::string &line =
                                                         static_cast<TZULLogEvent &>(event).Message();
                                                     if (gameLog)
                                                         FMainWindow->AppendGameLog(line);
                                                     else
                                                         FMainWindow->AppendSystemLog(line);
                                                 }),
                                                 msg));
}

void TZULClient::LoggerLog(const std::string &msg)
{
    QueueLogLine(msg, false);
}

void TZULClient::GameLogEvent(const std::string &msg)
{
    QueueLogLine(msg, true);
}

void TZULClient::CanQueueGUIEvent(bool &doQueue)
{
    // Stops events that are posted after the shutdown has begun. Those already in the queue are
    // stopped by Guarded instead.
    doQueue = !FShuttingDown.load();
}

void TZULClient::IdleTimeoutTimeout()
{
    // The idle mark is skipped without a logged-in user, for a user who is idle already, and while
    // a game runs, so a long game does not turn the player idle.
    if (!LoggedIn() || !User() || User()->IsIdle() || NumGamesRunning() != 0)
        return;
    if (FMainWindow)
        FMainWindow->UpdateIdleStatus(true, true, false);
}

void TZULClient::UpdateConfig(bool audioChatOnly)
{
    FConfig->Load(false, nullptr);
    // For audio chat the reloaded values are enough; everything below applies settings to the idle
    // timer, the window and its colours.
    if (audioChatOnly)
        return;
    FIdleTimeout->SetIdleTimeout(FConfig->AFKTimeout);
    if (FMainWindow) {
        if (FConfig->SetMainWindowDefaultSize) {
            const int w = FConfig->MainWindowWidth;
            const int h = FConfig->MainWindowHeight;
            if (FConfig->MainWindowSizeMinimum)
                FMainWindow->SetMinimumSize(w, h);
            else
                FMainWindow->SetMinimumSize(800, 550);
            TZULWindowGeometry g = FMainWindow->Geometry();
            // The window is only ever enlarged, each side by itself: with 1024 by 768 configured,
            // a window of 900 by 800 becomes 1024 by 800.
            if (g.Width < w || g.Height < h)
                FMainWindow->SetSize(std::max(g.Width, w), std::max(g.Height, h));
        }
        if (FConfig->EnableSystemTrayIcon)
            FMainWindow->DisplayTrayIcon();
        else
            FMainWindow->DeleteTrayIcon();
        FMainWindow->SetDebugMode(FConfig->DebugMode);
    }
    // Queued so that they run after the caller has returned, with the theme posted before the
    // control colours.
    QueueGUIProc(GuardedProc([this] { ApplyUxTheme(); }));
    QueueGUIProc(GuardedProc([this] { UpdateFormControlColors(); }));
}

// ---------------------------------------------------------------------------
// Managed data files and the hash book
// ---------------------------------------------------------------------------

std::string TZULClient::ProtectText(const std::string &text) const
{
    // Any failure to encrypt becomes an empty string. A digest stored that way does not count as a
    // match when it is read back.
    try {
        return AESEncryptToHex(text, FBuild.AppKey, FBuild.PrivateKey);
    } catch (const std::exception &) {
        return {};
    }
}

std::string TZULClient::UnprotectText(const std::string &hex) const
{
    // Damaged or foreign text gives an empty string instead of an exception. LoadConfHashes and
    // ValidateFileHash both treat an empty value as a mismatch, so the result is a new download
    // rather than an error.
    try {
        return AESDecryptFromHex(hex, FBuild.AppKey, FBuild.PrivateKey);
    } catch (const std::exception &) {
        return {};
    }
}

void TZULClient::LoadConfHashes()
{
    std::string stored;
    {
        TMemIniFile ini(ConfFileName());
        stored = UnprotectText(ini.ReadString("Conf", "Hash", ""));
    }
    // Holds the digest of the hash book as it was accepted from disk. SaveConfHashes compares
    // against it, and an empty value means that no book was accepted.
    FConfHash.clear();
    const std::string fn = DataPath() + "hash.json";
    if (!IsFile(fn))
        return;
    FConfHashes->LoadJSONFromFile(fn);
    // The digest covers the parsed data written out again, not the bytes of the file.
    // SaveConfHashes computes it the same way, so the layout of the file on disk does not matter.
    FConfHash = MD5Hex(FConfHashes->AsJSON());
    // The book and its digest are stored in different files and have to agree. On a mismatch an
    // empty book takes over; each cached file then fails ValidateFileHash and is fetched again.
    if (stored.empty() || stored != FConfHash) {
        SystemLog("The data file hash book does not match its digest; it was dropped.");
        RemoveFile(fn);
        FConfHash.clear();
        FConfHashes = std::make_unique<TKEZData>();
    }
}

void TZULClient::SaveConfHashes()
{
    const std::string digest = MD5Hex(FConfHashes->AsJSON());
    // The book is still the one that was loaded, so neither file needs to be written.
    if (digest == FConfHash)
        return;
    // The book is written before its digest. If the second write fails, the two disagree and the
    // next LoadConfHashes drops the book, which costs a new download of the lists. If the first
    // fails, the old digest is left alone.
    try {
        FConfHashes->SaveJSONToFile(DataPath() + "hash.json", false, true);
    } catch (const std::exception &e) {
        SystemLog(std::string("Cannot write the data file hash book: ") + e.what());
        return;
    }
    std::string error;
    if (!UpdateSettingsFile(
            ConfFileName(), [&](TMemIniFile &ini) { ini.WriteString("Conf", "Hash", ProtectText(digest)); }, &error))
        SystemLog(error);
}

// Returns true only when the file matches its digest in the hash book. A file that does not match
// is deleted, so the getter that LoadDataFile calls next, with the same path, cannot pick up its
// contents.
bool TZULClient::ValidateFileHash(const std::string &fn, const std::string &hashKey)
{
    if (!IsFile(fn))
        return false;
    const std::string expected = UnprotectText(FConfHashes->GetStringValue(hashKey));
    std::string actual;
    try {
        actual = MD5FileHex(fn);
    } catch (const std::exception &) {
    }
    // The test for empty matters: a missing entry or one that cannot be decrypted gives an empty
    // expected value, which would otherwise equal the empty digest left by a file that could not
    // be read.
    if (!expected.empty() && expected == actual)
        return true;
    RemoveFile(fn);
    return false;
}

void TZULClient::EncryptFileHash(const std::string &hashKey, const std::string &fn)
{
    // Changes the hash book in memory only; the entry reaches the disk with the next
    // SaveConfHashes. If the file cannot be read, the old entry stays.
    try {
        FConfHashes->SetStringValue(hashKey, ProtectText(MD5FileHex(fn)));
    } catch (const std::exception &e) {
        SystemLog(std::string("Cannot register a data file: ") + e.what());
    }
}

// The common path of the cached lists: the cached file is checked and removed if it does not
// match, the getter then loads the list through the same path, and a newly written file is
// registered. The return value is the getter's alone.
bool TZULClient::LoadDataFile(const std::string &key, const std::function<bool(const std::string &)> &getter)
{
    const std::string fn = DataPath() + key + ".json";
    const bool valid = ValidateFileHash(fn, key);
    const bool ok = getter(fn);
    // A file that was valid before keeps its entry. The file is looked for again because a getter
    // may succeed without having written one.
    if (ok && !valid && IsFile(fn))
        EncryptFileHash(key, fn);
    return ok;
}

bool TZULClient::SaveDataFile(const std::string &key, TKEZData &data)
{
    const std::string fn = DataPath() + key + ".json";
    try {
        data.SaveJSONToFile(fn, false, true);
    } catch (const std::exception &e) {
        SystemLog(std::string("Cannot write a data file: ") + e.what());
        return false;
    }
    // The digest is taken from the file on disk, so the write above has to be finished first.
    EncryptFileHash(key, fn);
    return true;
}

void TZULClient::DeleteDataFile(const std::string &key)
{
    // The entry in the hash book stays behind. With the file gone, ValidateFileHash fails before
    // it reads the entry, and the next successful load writes a new one over it.
    RemoveFile(DataPath() + key + ".json");
}

void TZULClient::DeleteCachedDataFiles()
{
    // Only files in the data folder are named here; the DOSBox and codec settings are read from
    // the program folder and are not touched.
    for (const char *key : {"countries", "games", "servers", "serverpings", "languages"})
        DeleteDataFile(key);
}

bool TZULClient::ClientVersionChanged()
{
    const std::string fn = DataPath() + "whatsnew.conf";
    // Without this file the version that wrote the cache is unknown, so it counts as changed and
    // StartUp drops the cached lists.
    if (!IsFile(fn))
        return true;
    TKEZData data;
    data.LoadJSONFromFile(fn);
    return data.GetStringValue("version") != Version();
}

void TZULClient::DeleteWhatsNew()
{
    RemoveFile(DataPath() + "whatsnew.conf");
}

bool TZULClient::LoadGamesOnce(bool clearCache, bool checkNew)
{
    if (clearCache)
        DeleteDataFile("games");
    const bool ok = LoadDataFile("games", [this](const std::string &fn) { return getGames(fn); });
    // CheckForNewGames calls back into this method with checkNew false, which limits the exchange
    // to a single second load.
    if (ok && checkNew)
        CheckForNewGames();
    return ok;
}

bool TZULClient::LoadGames(bool clearCache)
{
    return LoadGamesOnce(clearCache, true);
}

bool TZULClient::CheckForNewGames()
{
    // The request carries the time of the list at hand, so a list has to be loaded before this is
    // called.
    const bool changed = newGames(GamesRequestDateTime());
    if (changed) {
        DeleteDataFile("games");
        // The fresh list is not asked about again: a service that keeps
        // answering "newer" must not make the client fetch forever.
        LoadGamesOnce(false, false);
    }
    return changed;
}

bool TZULClient::LoadCountries()
{
    return LoadDataFile("countries", [this](const std::string &fn) { return getCountries(fn); });
}

bool TZULClient::LoadLanguages()
{
    return LoadDataFile("languages", [this](const std::string &fn) { return getLanguages(fn); });
}

void TZULClient::LoadManagedLists(bool clearServers)
{
    LoadGames(false);
    LoadCountries();
    LoadLanguages();
    bool newServers = false;
    LoadServers(newServers, clearServers);
    // One save after all the loads, since each of them may have registered a new file in the hash
    // book.
    SaveConfHashes();
}

void TZULClient::ResetDataCache()
{
    // Deleting first is what forces the reload: with the files gone, none of the lists can pass
    // its check. The server list is also told to clear itself.
    DeleteCachedDataFiles();
    LoadManagedLists(true);
}

bool TZULClient::GetGameList(bool clearCache)
{
    if (clearCache)
        LoadGames(true);
    return getGameList();
}

bool TZULClient::LoadDOSBoxSettings()
{
    // Read from the program's own conf folder, so it takes no part in the hash book and survives
    // ResetDataCache.
    return getDOSBoxSettings(GetAppConfPath() + "dosboxsettings_staging.json");
}

bool TZULClient::LoadAudioChatCodecSettings()
{
    return getAudioChatCodecs(GetAppConfPath() + "audiochatcodecs.json");
}

void TZULClient::AddCountriesToComboBox(TComboBoxView *comboBox, bool addAllItem)
{
    if (!comboBox)
        return;
    comboBox->SetSorted(true);
    {
        TKEZListLock<TZULCountries> lock(Countries());
        for (int i = 0; i < Countries().Count(); ++i)
            if (TZULCountry *country = Countries().Items(i))
                comboBox->AddItem(country->Name(), country->ID());
    }
    // Sorting is on only while the countries are added. It has to be off before the next step, so
    // that "All Countries" stays at index 0 instead of being sorted in among the names.
    comboBox->SetSorted(false);
    if (addAllItem)
        comboBox->InsertItem(0, "All Countries", 0);
    comboBox->SetItemIndex(0);
}

// ---------------------------------------------------------------------------
// Running games, statistics and experience points
// ---------------------------------------------------------------------------

int TZULClient::NumGamesRunning() const
{
    std::lock_guard<std::mutex> g(FGamesRunningCS);
    return FNumGamesRunning;
}

void TZULClient::IncNumGamesRunning()
{
    std::lock_guard<std::mutex> g(FGamesRunningCS);
    ++FNumGamesRunning;
}

void TZULClient::DecNumGamesRunning()
{
    std::lock_guard<std::mutex> g(FGamesRunningCS);
    --FNumGamesRunning;
}

void TZULClient::ResetGameRunning()
{
    // Prepares the event for the next game. It has to be lowered again because SetEvent leaves it
    // set; otherwise ShutdownRunningGame would see the end of the previous game and not wait.
    if (!FGameRunning)
        FGameRunning = std::make_unique<TKEZEvent>();
    else
        FGameRunning->ResetEvent();
}

void TZULClient::ShutdownRunningGame(bool shuttingDown)
{
    FShuttingDown = shuttingDown;
    // Taking the handle and clearing it are one step, so two callers cannot both terminate the
    // same process.
    const TProcessHandle handle = FCurrentProcessHandle.exchange(kNoProcessHandle);
    if (handle != kNoProcessHandle)
        TerminateProcessHandle(handle);
    // No event means that no game has been prepared so far, so there is nothing to wait for.
    if (!FGameRunning)
        return;
    // The launch signals before it synchronises its completion with this
    // thread; requests of other workers are served meanwhile.
    while (!FGameRunning->WaitFor(1000))
        CheckSynchronize();
}

void TZULClient::WaitForLaunches()
{
    if (!FLaunchers)
        return;
    // A launch ends by running its last steps on this thread, so simply blocking here would leave
    // both sides waiting for each other. CheckSynchronize serves those requests, and the short
    // sleep keeps the loop from using a whole processor.
    while (FLaunchers->Count() > 0) {
        CheckSynchronize();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool TZULClient::RunGame(const std::shared_ptr<TZULUserGame> &userGame,
                         const TZULClientLauncherCompleteEvent &onComplete, bool toPrompt, bool debugMode)
{
    return runGame(userGame, onComplete, this, toPrompt, debugMode);
}

bool TZULClient::RunGameSetup(const std::shared_ptr<TZULUserGame> &userGame,
                              const TZULClientLauncherCompleteEvent &onComplete,
                              const std::shared_ptr<TZULGameRoom> &gameroom, bool debugMode, bool mapperMode)
{
    return runGameSetup(userGame, onComplete, this, gameroom, debugMode, mapperMode);
}

bool TZULClient::OpenGameDriver(const std::string &driverName, const std::string &exe,
                                const std::vector<std::string> &args, TZULGameDriverLaunch *launch,
                                const std::string &curDir, bool captureConsole,
                                const TConsoleOutputHandlerEx &outputHandler, bool hideWindow,
                                bool checkForSpawnedProcess)
{
    // An unknown driver name returns false before any process is started.
    TZULGameDriverClass driverClass = FGameDrivers->GetDriver(driverName);
    if (!driverClass)
        return false;
    auto link = std::make_shared<TDriverLink>();
    link->Launch = launch;
    TKEZProcessInspectorFactory create = [driverClass](int interval) -> std::unique_ptr<TKEZProcessInspector> {
        return driverClass(interval);
    };
    // The callback holds the link by value, so the link outlives a late call even when this
    // function has already returned.
    TKEZInspectorNotifyEvent onStarted = [this, link](TKEZProcessInspector *sender) {
        // The cast is valid because the factory above creates the inspector through driverClass,
        // which yields game drivers only.
        GameDriverStarted(*static_cast<TZULGameDriver *>(sender), link);
    };
    TKEZProcessInspector::Open(create, 30, exe, args, launch, onStarted, true, curDir, captureConsole, outputHandler,
                               hideWindow, checkForSpawnedProcess);
    TProcessHandle handle;
    bool started;
    {
        std::lock_guard<std::mutex> g(link->Lock);
        // Clearing this under the lock waits for a DriverLaunchLog call in progress to finish with
        // the launch. Events that come later find null and leave the launch alone, so it may be
        // freed once this function returns.
        link->Launch = nullptr;
        // Copied out for the comparison below, which clears FCurrentProcessHandle only if it still
        // holds this run's handle. A handle stored by another launch in the meantime is kept.
        handle = link->Handle;
        started = link->Started;
        link->Token.reset();
    }
    // The run's handle is closed now: it no longer names the game.
    if (handle != kNoProcessHandle)
        FCurrentProcessHandle.compare_exchange_strong(handle, kNoProcessHandle);
    // Set by GameDriverStarted, so false means that the process did not get as far as the start
    // callback.
    return started;
}

void TZULClient::GameDriverStarted(TZULGameDriver &driver, const std::shared_ptr<TDriverLink> &link)
{
    std::lock_guard<std::mutex> g(link->Lock);
    if (TZULGameDriverLaunch *launch = link->Launch) {
        driver.SetIsDOSBoxProcess(launch->IsDOSBoxProcess());
        const bool multiplayer = launch->Mode() == cmMultiplayer;
        driver.SetIsMultiplayer(multiplayer);
        // Cooperative play counts only within a multiplayer launch; a single-player launch of a
        // cooperative game reports false.
        driver.SetIsCoOp(multiplayer && launch->GameIsCoOp());
        driver.SetID(launch->NetworkID());
    }
    link->Token = std::shared_ptr<TZULGameDriver>(&driver, TDriverToken{link});
    // The driver's handlers hold the link weakly and so do not prolong its life. When the run has
    // let go of it, they find nothing to lock.
    std::weak_ptr<TDriverLink> weak = link;
    driver.OnDataReadyToUpload = [this, weak](TZULGameDriver *, TKEZData &data) {
        if (auto l = weak.lock())
            GameDriverDataReadyToUpload(l, data);
    };
    driver.OnDOSExeMemAddressSet = [this, weak](TDOSProcess *) {
        std::shared_ptr<TZULGameDriver> token;
        if (auto l = weak.lock()) {
            // The lock covers only the copying of the token. DriverLaunchLog takes the same mutex,
            // which is not recursive, so calling it with the lock held would deadlock.
            std::lock_guard<std::mutex> lg(l->Lock);
            token = l->Token;
        }
        DriverLaunchLog(token, "Game stat driver initialized.");
    };
    link->Handle = driver.ProcessHandle();
    link->Started = true;
    // Published for ShutdownRunningGame, which terminates whichever process was stored here last.
    FCurrentProcessHandle = driver.ProcessHandle();
}

void TZULClient::GameDriverDataReadyToUpload(const std::shared_ptr<TDriverLink> &link, TKEZData &data)
{
    std::shared_ptr<TZULGameDriver> token;
    {
        std::lock_guard<std::mutex> g(link->Lock);
        token = link->Token;
    }
    // The event only lends its data by reference, while the processor takes ownership of what it
    // is given, so a separate copy is made by way of JSON.
    FGameDataProcessor->AddData(token, std::make_unique<TKEZData>(data.AsJSON()));
}

void TZULClient::DriverLaunchLog(const std::shared_ptr<TZULGameDriver> &gameDriver, const std::string &msg)
{
    if (!gameDriver)
        return;
    // Only tokens made by GameDriverStarted carry this deleter; for any other pointer the result
    // is null and the message is dropped. The link is found without dereferencing the driver,
    // which may already be gone.
    const TDriverToken *token = std::get_deleter<TDriverToken>(gameDriver);
    if (!token)
        return;
    auto link = std::static_pointer_cast<TDriverLink>(token->Link.lock());
    if (!link)
        return;
    // Held while the launch writes the message, so that OpenGameDriver cannot finish and release
    // the launch in the middle of it.
    std::lock_guard<std::mutex> g(link->Lock);
    if (link->Launch)
        link->Launch->Log(msg, false);
}

bool TZULClient::UploadGameStats(const std::shared_ptr<TZULGameDriver> &gameDriver, TKEZData &stats)
{
    return uploadGameStats(
        gameDriver, stats,
        [this](TZULJOVClient &, const std::shared_ptr<TZULGameDriver> &driver, int32_t level, int64_t xp,
               int64_t xpLow, int64_t xpHigh, bool isMultiplayer) {
            // The result is packed into an event and applied to the window when that event is
            // handled. Each handler is paired with the event type it casts to, here and in the
            // second callback, so the two have to be changed together.
            QueueGUIEvent(std::make_unique<TZULUserXPEvent>(Guarded([this](TKEZGUIEvent &event) {
                                                                auto &e = static_cast<TZULUserXPEvent &>(event);
                                                                UpdateUserXP(e.GameDriver(), e.Level(), e.XP(),
                                                                             e.XPLow(), e.XPHigh(),
                                                                             e.IsMultiplayer());
                                                            }),
                                                            driver, level, xp, xpLow, xpHigh, isMultiplayer));
        },
        [this](TZULJOVClient &, const std::shared_ptr<TZULGameDriver> &driver, int32_t gameId, int32_t level,
               int64_t xp, bool isMultiplayer) {
            QueueGUIEvent(std::make_unique<TZULUserGameXPEvent>(
                Guarded([this](TKEZGUIEvent &event) {
                    auto &e = static_cast<TZULUserGameXPEvent &>(event);
                    UpdateUserGameXP(e.GameDriver(), e.GameID(), e.Level(), e.XP(), e.IsMultiplayer());
                }),
                driver, gameId, level, xp, isMultiplayer));
        });
}

void TZULClient::XPMessage(const std::shared_ptr<TZULGameDriver> &gameDriver, const std::string &msg)
{
    // The room window gets its copy only if the first line could be displayed. The launch log
    // below receives the message even when notifications are disabled.
    if (!FConfig->DisableXPNotifications && DisplayChatLine(nullptr, msg))
        if (TChatChannelView *room = CurrentGameRoomWindow())
            DisplayChatLine(room, msg);
    DriverLaunchLog(gameDriver, msg);
}

void TZULClient::UpdateUserXP(const std::shared_ptr<TZULGameDriver> &gameDriver, int level, int64_t xp,
                              int64_t xpLow, int64_t xpHigh, bool isMultiplayer)
{
    // Results of single-player games change neither the display nor the stored user record.
    if (!isMultiplayer)
        return;
    const std::string name = Account().DisplayName();
    // A level of -1 clears the whole panel, name included. Any other level up to 0 keeps the name
    // but shows no figures. In both cases the stored record is still updated at the end.
    if (level == -1) {
        if (FMainWindow) {
            FMainWindow->SetUserInfo("", "");
            FMainWindow->SetXPProgress(0);
        }
    } else if (level <= 0) {
        if (FMainWindow) {
            FMainWindow->SetUserInfo(name, "");
            FMainWindow->SetXPProgress(0);
        }
    } else {
        std::vector<std::string> messages;
        // The gain is measured against the stored values, so this must come before UpdateXP
        // overwrites them. Without a user record both count as 0, and the whole amount is reported
        // as gained.
        const int64_t storedXP = User() ? User()->XP() : 0;
        const int storedLevel = User() ? User()->Level() : 0;
        if (xp > storedXP)
            messages.push_back(fmt::sprintf("You have gained %s XP!", FormatCount(xp - storedXP)));
        if (level > storedLevel)
            messages.push_back(fmt::sprintf("You are now level %s!", FormatCount(level)));
        // A band without width (the service's top level) shows a full bar.
        int progress = 100;
        // Share of the current level's band: with bounds 1000 and 3000 and 1500 XP, 500 of 2000
        // gives 25. The test also prevents a division by zero.
        if (xpHigh != xpLow)
            progress = static_cast<int>(std::lround(static_cast<double>(xp - xpLow) /
                                                    static_cast<double>(xpHigh - xpLow) * 100.0));
        if (FMainWindow) {
            FMainWindow->SetXPProgress(progress);
            FMainWindow->SetUserInfo(
                fmt::sprintf("%s - [%d]", name, level),
                fmt::sprintf("Level: [%d], XP: [%s / %s], [%d%%, %s Remaining]", level, FormatCount(xp),
                             FormatCount(xpHigh), progress, FormatCount(xpHigh - xp)));
        }
        for (const std::string &m : messages)
            XPMessage(gameDriver, m);
    }
    if (User())
        User()->UpdateXP(level, xp, xpLow, xpHigh);
}

void TZULClient::UpdateUserGameXP(const std::shared_ptr<TZULGameDriver> &gameDriver, int gameId, int level,
                                  int64_t xp, bool isMultiplayer)
{
    // A level of 0 or less is no usable result here, unlike in UpdateUserXP, where such values
    // reset the display.
    if (!isMultiplayer || level <= 0)
        return;
    std::shared_ptr<TZULUserProfile> profile = SelectedProfile();
    if (!profile)
        return;
    std::shared_ptr<TZULUserGame> userGame = profile->GetGameByGameID(gameId);
    if (!userGame)
        return;
    std::string gameName;
    if (auto game = getGameObject(gameId))
        gameName = game->Name();
    // Both messages compare with the game's old record, so they come before UpdateXP below.
    if (xp > userGame->XP())
        XPMessage(gameDriver, fmt::sprintf("You have gained %s XP for %s!", FormatCount(xp - userGame->XP()), gameName));
    if (level > userGame->Level())
        XPMessage(gameDriver, fmt::sprintf("You are now level %s in %s!", FormatCount(level), gameName));
    userGame->UpdateXP(level, xp);
    if (FMainWindow)
        FMainWindow->SetUserGameXPRow(userGame->ID(), level > 0 ? FormatCount(level) : "",
                                      xp > 0 ? FormatCount(xp) : "");
}

// ---------------------------------------------------------------------------
// Theme presets
// ---------------------------------------------------------------------------

bool TZULClient::SaveThemePreset(TZULClientConfig &cfg, const std::string &filename, std::string *error)
{
    TKEZData data;
    data.SetBoolValue("EnableRuntimeThemes", cfg.EnableRuntimeThemes);
    data.SetStringValue("RuntimeThemeName", cfg.RuntimeThemeName);
    data.SetBoolValue("CustomControlColors", cfg.CustomControlColors);
    data.SetBoolValue("CustomFontColor", cfg.CustomFontColor);
    data.SetBoolValue("CustomBackgroundColor", cfg.CustomBackgroundColor);
    // Colours are stored as eight hexadecimal digits, so 255 becomes "000000FF". LoadThemePreset
    // parses the same form, and its key names have to match the ones used here.
    data.SetStringValue("FontColor", fmt::sprintf("%08X", cfg.FontColor));
    data.SetStringValue("BackgroundColor", fmt::sprintf("%08X", cfg.BackgroundColor));
    data.SetIntValue("FontColorControls", cfg.FontColorControls.Value());
    data.SetIntValue("BackgroundColorControls", cfg.BackgroundColorControls.Value());
    data.SetIntValue("CustomFontColorControls", cfg.CustomFontColorControls.Value());
    data.SetStringValue("CustomControlFontColors", cfg.CustomControlFontColors.CommaText());
    data.SetIntValue("CustomBackgroundColorControls", cfg.CustomBackgroundColorControls.Value());
    data.SetStringValue("CustomControlBackgroundColors", cfg.CustomControlBackgroundColors.CommaText());
    data.SetStringValue("CustomColors", cfg.CustomColors);
    try {
        data.SaveJSONToFile(filename, true, true);
    } catch (const std::exception &e) {
        if (error)
            *error = e.what();
        return false;
    }
    return true;
}

bool TZULClient::LoadThemePreset(const std::string &filename, TZULClientConfig &cfg, std::string *error)
{
    // Fills in the optional error text and gives back false, so that each check below can leave in
    // one statement.
    auto fail = [error](const std::string &why) {
        if (error)
            *error = why;
        return false;
    };
    TKEZData data;
    if (!data.LoadJSONFromFile(filename))
        return fail("The theme preset cannot be read: " + filename);

    // Everything is checked before anything changes, so a damaged preset
    // leaves the settings as they were.
    TColor fontColor, backgroundColor;
    try {
        fontColor = static_cast<TColor>(HexToInt(data.GetStringValue("FontColor")));
        backgroundColor = static_cast<TColor>(HexToInt(data.GetStringValue("BackgroundColor")));
    } catch (const std::exception &e) {
        return fail(std::string("The theme preset holds a colour that is not hexadecimal: ") + e.what());
    }
    // The lists are parsed into copies. If the second one is damaged, the first has not reached
    // the settings either.
    TCustomControlColors fontColors = cfg.CustomControlFontColors;
    TCustomControlColors backgroundColors = cfg.CustomControlBackgroundColors;
    if (!fontColors.SetCommaText(data.GetStringValue("CustomControlFontColors")) ||
        !backgroundColors.SetCommaText(data.GetStringValue("CustomControlBackgroundColors")))
        return fail("The theme preset holds a colour list that is not hexadecimal.");

    cfg.EnableRuntimeThemes = data.GetBoolValue("EnableRuntimeThemes");
    cfg.RuntimeThemeName = data.GetStringValue("RuntimeThemeName");
    cfg.CustomControlColors = data.GetBoolValue("CustomControlColors");
    cfg.CustomFontColor = data.GetBoolValue("CustomFontColor");
    cfg.CustomBackgroundColor = data.GetBoolValue("CustomBackgroundColor");
    cfg.FontColor = fontColor;
    cfg.BackgroundColor = backgroundColor;
    // The control sets hold 16 bits, so higher bits in the file are cut off: 65537 would be read
    // as 1.
    cfg.FontColorControls.SetValue(static_cast<uint16_t>(data.GetIntValue("FontColorControls")));
    cfg.BackgroundColorControls.SetValue(static_cast<uint16_t>(data.GetIntValue("BackgroundColorControls")));
    cfg.CustomFontColorControls.SetValue(static_cast<uint16_t>(data.GetIntValue("CustomFontColorControls")));
    cfg.CustomControlFontColors = fontColors;
    cfg.CustomBackgroundColorControls.SetValue(
        static_cast<uint16_t>(data.GetIntValue("CustomBackgroundColorControls")));
    cfg.CustomControlBackgroundColors = backgroundColors;
    cfg.CustomColors = data.GetStringValue("CustomColors");
    return true;
}

void TZULClient::UpdateFormControlColors()
{
    if (!FMainWindow)
        return;
    ApplyControlColors(FMainWindow->View(), MainWindowColorIgnoreList());
    if (TZULView *friends = FMainWindow->FriendsWindow())
        ApplyControlColors(friends);
    if (TZULView *find = FFindPlayersForm.get())
        ApplyControlColors(find);
    // UserInfoLabel is on the ignore list of the pass above, so it is left to this call, which
    // handles it together with the XP bar.
    ApplyXPBarTheme(FMainWindow->View(), "UserXPGauge", "UserInfoLabel");
}

// ---------------------------------------------------------------------------
// Voice presence in game rooms
// ---------------------------------------------------------------------------

std::vector<std::string> TZULClient::VoiceChannelClients(TZULGameRoom &room, uint64_t channelId)
{
    // The members come from the voice client the room's launch attached.
    if (TTS3Client *voice = room.AudioChatClient())
        if (auto clients = voice->GetChannelClients(channelId)) {
            // The voice server knows the names in the Windows code page.
            for (std::string &line : *clients)
                line = Cp1252ToUtf8(line);
            // Each line has the form name=id; Handle_UserAudioChatJoinedChannelEvent takes it
            // apart.
            return *clients;
        }
    // No attached voice client and no member list look the same to the caller: there is nobody to
    // go through.
    return {};
}

void TZULClient::RoomNotice(TChatChannelView *window, const std::string &text)
{
    // The log takes the notice when the window does not, so the text is not lost.
    if (!DisplayChatLine(window, ChatNotice(text)))
        SystemLog(ChatNotice(text));
}

void TZULClient::Handle_UserAudioChatEnabledEvent(TKEZGUIEvent &event)
{
    auto *e = dynamic_cast<TZULUserAudioChatEnabledEvent *>(&event);
    if (!e)
        return;
    std::shared_ptr<TZULGameRoom> room = getGameRoomObject(e->Channel());
    TChatChannelView *window = room ? room->RoomForm() : nullptr;
    std::shared_ptr<TChatChannel> channel = FChatChannels->GetChannel(e->Channel());
    // The room window or the channel may have been closed while the event was waiting in the
    // queue.
    if (!window || !channel)
        return;
    const std::string &name = e->Message();
    TChatUser *user = channel->Users().GetUser(name);
    TZULGameRoomUser *record = user ? user->GameRoomUser() : nullptr;
    if (!record)
        return;
    const bool enabled = e->AudioChatEnabled();
    record->SetAudioChatEnabled(enabled);
    // Image 8 is used when the room does not allow audio chat at all, whatever the user's own
    // state; otherwise 4 stands for enabled and 3 for disabled, as in the talk handler below.
    if (auto *voice = dynamic_cast<TGameRoomVoiceView *>(window))
        voice->SetUserStateImage(name, !room->AllowsAudioChat() ? 8 : enabled ? 4 : 3);
    if (SameTextAscii(name, Account().DisplayName()))
        RoomNotice(window, enabled ? "You have enabled audio chat" : "You have disabled audio chat");
    else
        RoomNotice(window, fmt::sprintf(enabled ? "%s has enabled audio chat" : "%s has disabled audio chat", name));
}

void TZULClient::Handle_UserAudioChatJoinedChannelEvent(TKEZGUIEvent &event)
{
    auto *e = dynamic_cast<TZULUserAudioChatJoinedChannelEvent *>(&event);
    if (!e || !e->GameRoom())
        return;
    TZULGameRoom &room = *e->GameRoom();
    TChatChannelView *window = room.RoomForm();
    std::shared_ptr<TChatChannel> channel = FChatChannels->GetChannel(room.ID());
    if (!window || !channel)
        return;
    // When somebody else joins, only that user's id is new. When the local user joins, the ids of
    // all those already in the channel are needed, so the member list is walked below.
    if (!SameTextAscii(e->Name(), Account().DisplayName())) {
        RoomNotice(window, fmt::sprintf("%s has joined the audio chat channel", e->Name()));
        TChatUser *user = channel->Users().GetUser(e->Name());
        if (TZULGameRoomUser *record = user ? user->GameRoomUser() : nullptr)
            record->SetAudioChatClientID(e->ClientID());
        return;
    }
    RoomNotice(window, "You have joined the audio chat channel");
    for (const std::string &line : VoiceChannelClients(room, e->NewChannelID())) {
        // The last equals sign separates the id, since a name may contain one itself: "a=b=12"
        // gives the name "a=b" and the id 12.
        const auto eq = line.rfind('=');
        if (eq == std::string::npos)
            continue;
        const std::string nick = line.substr(0, eq);
        char *end = nullptr;
        const unsigned long id = std::strtoul(line.c_str() + eq + 1, &end, 10);
        // Skips an empty number, text after the number and ids that do not fit into 16 bits, such
        // as "bob=", "bob=12x" and "bob=70000".
        if (end == line.c_str() + eq + 1 || *end || id > 0xFFFF)
            continue;
        TChatUser *user = channel->Users().GetUser(nick);
        if (TZULGameRoomUser *record = user ? user->GameRoomUser() : nullptr)
            record->SetAudioChatClientID(static_cast<uint16_t>(id));
    }
}

void TZULClient::Handle_UserAudioChatLeftChannelEvent(TKEZGUIEvent &event)
{
    auto *e = dynamic_cast<TZULUserAudioChatLeftChannelEvent *>(&event);
    if (!e || !e->GameRoom())
        return;
    TZULGameRoom &room = *e->GameRoom();
    TChatChannelView *window = room.RoomForm();
    if (!window)
        return;
    if (SameTextAscii(e->Name(), Account().DisplayName()))
        RoomNotice(window, "You have left the audio chat channel");
    else
        RoomNotice(window, fmt::sprintf("%s has left the audio chat channel", e->Name()));
    // The notice has been given by now. The steps below apply only to a user the channel still
    // lists.
    std::shared_ptr<TChatChannel> channel = FChatChannels->GetChannel(room.ID());
    TChatUser *user = channel ? channel->Users().GetUser(e->Name()) : nullptr;
    if (!user)
        return;
    if (auto *voice = dynamic_cast<TGameRoomVoiceView *>(window))
        voice->SetUserStateImage(e->Name(), 1);
    // Comes last, after the final use of the user, because it takes the user's room record away.
    channel->Users().RemoveGameRoomUser(user);
}

void TZULClient::Handle_UserAudioChatTalkChangeEvent(TKEZGUIEvent &event)
{
    auto *e = dynamic_cast<TZULUserAudioChatTalkChangeEvent *>(&event);
    if (!e || !e->GameRoom())
        return;
    TZULGameRoom &room = *e->GameRoom();
    std::shared_ptr<TChatChannel> channel = FChatChannels->GetChannel(room.ID());
    auto *voice = dynamic_cast<TGameRoomVoiceView *>(room.RoomForm());
    if (!channel || !voice)
        return;
    TChatUser *user = channel->Users().GetUser(e->Name());
    TZULGameRoomUser *record = user ? user->GameRoomUser() : nullptr;
    if (!record)
        return;
    // The order of the tests sets the priority: audio chat switched off hides the muted state, and
    // muted hides talking, so a muted user who speaks keeps image 6. Other talk states leave the
    // image as it is.
    int image;
    if (!record->AudioChatEnabled())
        image = 3;
    else if (record->IsMuted())
        image = 6;
    else if (e->TalkStatus() == tsNotTalking)
        image = 4;
    else if (e->TalkStatus() == tsTalking)
        image = 5;
    else
        return;
    voice->SetUserStateImage(e->Name(), image);
}

} // namespace zul
