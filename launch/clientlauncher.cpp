// The launch thread's life cycle, its steps in order, the end steps, and
// the launch document with the path checks.
#include "launch/clientlauncher.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZTcpCli.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUtils.h"
#include "launch/clientlauncher_util.h"
#include "netplay/ipxnetclient.h"
#include "netplay/ipxrelayserver.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "service/zuljovclient.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fmt/printf.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {

using namespace launchutil;

// ---------------------------------------------------------------------------
// Host defaults and program look-up
// ---------------------------------------------------------------------------

bool TZULLauncherHost::Synchronize(const std::function<void()> &work) { return zul::Synchronize(work); }

// Looks a program up the way a shell does. A name with a slash comes back unchanged and untested,
// a bare name gives the first match among the PATH folders, and an empty result means nothing was
// found.
std::string FindProgramOnPath(const std::string &program)
{
    if (program.empty())
        return {};
    // access alone is not enough, because a folder with search permission also passes X_OK. The
    // regular file test keeps a folder named like the program from being taken for it.
    auto executable = [](const std::string &p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(p.c_str(), X_OK) == 0;
    };
    if (program.find('/') != std::string::npos)
        return program;
    const char *path = std::getenv("PATH");
    std::vector<std::string> dirs;
    // With PATH unset, the three usual system folders are searched instead.
    SplitText(':', path ? path : "/usr/local/bin:/usr/bin:/bin", dirs);
    for (const std::string &d : dirs) {
        // An empty PATH entry stands for the current folder, so for it the program "dosbox" is
        // tried as "./dosbox".
        std::string candidate = (d.empty() ? std::string(".") : d) + "/" + program;
        if (executable(candidate))
            return candidate;
    }
    return {};
}

// The copy below the program folder wins over one on PATH. If neither exists, the path of the own
// copy is still returned, so that the caller has a definite place to name in its error.
std::string DefaultDOSBoxProgram(const std::string &programDir)
{
    std::string own = NormalizePath(programDir, true) + "dosbox/dosbox";
    if (FileExists(own))
        return own;
    std::string onPath = FindProgramOnPath("dosbox");
    return onPath.empty() ? own : onPath;
}

// Looks for journals in the same ".zulclient/" data folder that PrepareProfilePaths sets up, with
// the same fallback to the user's profile folder. Without a journal folder there is nothing to
// replay and the result is 0.
int ReplayUnfinishedLaunches(const TZULLauncherSettings &settings)
{
    const std::string profile =
        NormalizePath(settings.ProfileDir.empty() ? UserProfileDir() : settings.ProfileDir, true);
    const std::string folder = TZULLaunchJournal::JournalFolder(profile + ".zulclient/");
    if (!IsDirectory(folder))
        return 0;
    std::unique_ptr<TKEZLogger> logger;
    return TZULLaunchJournal::ReplayAll(folder, [&](const std::string &line) {
        // The log file is opened at the first line to be written, so a replay that reports nothing
        // does not touch game.log.
        if (!logger)
            logger = std::make_unique<TKEZLogger>(TKEZLogger::ltFile,
                                                  NormalizePath(settings.LogPath, true) + "game.log", llMinimal, true);
        logger->Log(line, llMinimal);
    });
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

TZULClientLauncher::TZULClientLauncher(TZULLauncherHost &host, TZULClientLauncherParams params)
    : FHost(host), FSettings(host.LauncherSettings()), FUserGame(std::move(params.UserGame)), FMode(params.Mode),
      FConf(std::move(params.Conf)), FGameRoom(std::move(params.GameRoom)), FRunToPrompt(params.ToPrompt),
      FDebugMode(params.DebugMode), FMapperMode(params.MapperMode), FOnComplete(std::move(params.OnComplete))
{
    // From here on FConf is never null, which the later reads rely on since they dereference it
    // without a test. An absent document simply becomes an empty one.
    if (!FConf)
        FConf = std::make_unique<TKEZData>();
    FDocumentID = FConf->GetStringValue("ID");
    if (FUserGame) {
        FIsDOSBoxProcess = FUserGame->UseDOSBox();
        FGame = FUserGame->Game();
    }
    if (FGame) {
        FUseIPXWrapper = FGame->UseIPXWrapper();
        FUseIPXWrapper_dpwsockx = FGame->UseIPXWrapper_dpwsockx();
        // The user's game stores the configuration type's id, and the look-up is given that id
        // less one: id 1 asks for 0. If there is no such type, dgVoodoo2 stays off even when the
        // game itself would use it.
        TZULGameGameConfigType *configType =
            FUserGame ? FGame->GetConfigType(FUserGame->GameConfigTypeID() - 1) : nullptr;
        FUseDGVoodoo2 = FGame->UseDGVoodoo2() && configType && configType->UseDGVoodoo2();
    }
    FClientPath = NormalizePath(FSettings.ProgramDir.empty() ? AppDir() : FSettings.ProgramDir, true);
    FEtcFilesPath = FClientPath + "etc/";
    FDriversPath = FClientPath + "etc/drivers";
    AudiChatSoundsPath = FClientPath + "sounds/";
    // FDOSBox exists just for DOSBox games. Code that uses it must test FIsDOSBoxProcess first, as
    // Execute does.
    if (FIsDOSBoxProcess)
        FDOSBox = std::make_unique<TDOSBoxINISettings>(*FConf, FHost.DOSBoxINIClient(), FMode);
}

// The launch thread works on this object's members, so it has to end before they are destroyed.
TZULClientLauncher::~TZULClientLauncher() { WaitFor(); }

// May be called from another thread while the launch runs. It asks for the end and does not wait
// for it: the flag goes up first, then a waiting launch is woken, then a game already started is
// terminated.
void TZULClientLauncher::Cancel()
{
    FCancelled = true;
    {
        // Taking and releasing the lock after setting the flag closes a gap: a waiter that tested
        // the flag under this lock is by now really waiting and gets the notification, and a later
        // one sees the flag. Without it the wake-up could fall between test and wait and be lost.
        std::lock_guard<std::mutex> g(FServerWaitLock);
    }
    FServerWaitEvent.notify_all();
    if (FGameStarted) {
        TProcessHandle handle = FHost.CurrentProcessHandle();
        if (handle != kNoProcessHandle)
            TerminateProcessHandle(handle);
    }
}

// Once true, the answer stays true. Besides Cancel, a client shutting down or a room that the user
// has left since Start also ends the launch, and this is noticed when somebody asks here, not at
// the moment it happens.
bool TZULClientLauncher::Cancelled()
{
    if (!FCancelled && (FHost.ShuttingDown() || (FRoomWasEntered && FGameRoom && !FGameRoom->Entered())))
        FCancelled = true;
    return FCancelled;
}

void TZULClientLauncher::Start()
{
    // Taken before the thread starts, so that Cancelled can tell a room that was left from one
    // that had not been entered at all. The latter does not cancel the launch.
    FRoomWasEntered = FMode == cmMultiplayer && FGameRoom && FGameRoom->Entered();
    // A second call does nothing while the first thread has not been joined. Assigning over a
    // joinable std::thread would terminate the program.
    if (!FThread.joinable())
        FThread = std::thread([this] { Execute(); });
}

void TZULClientLauncher::WaitFor()
{
    // The launch thread may get here itself, for instance through a completion handler, and
    // joining itself could never succeed.
    if (FThread.joinable() && FThread.get_id() != std::this_thread::get_id())
        FThread.join();
}

void TZULClientLauncher::SetResult(TZULClientLauncherReturnCode code, const std::string &msg)
{
    // Code and text change under one lock, so a reader under the same lock never gets the code of
    // one result with the text of another. The last result set wins.
    std::lock_guard<std::mutex> g(FResultLock);
    FReturnCode = code;
    FReturnMsg = msg;
}

// Writes to the log file and, if asked and there is a room, to the chat as well. An empty text can
// still go to the chat but is not written to the file. Once FinishLaunch has taken the logger
// away, the file part is silently skipped.
void TZULClientLauncher::Log(const std::string &msg, bool displayInChat)
{
    if (displayInChat && FGameRoom) {
        // The handler runs after the launch may have ended: it uses only the
        // client and the event's own room and text.
        TZULLauncherHost *host = &FHost;
        QueueGUIEvent(std::make_unique<TZULGameRoomChatEvent>(
            [host](TKEZGUIEvent &e) {
                auto &chat = static_cast<TZULGameRoomChatEvent &>(e);
                host->DisplayChatMessage(chat.GameRoom(), host->ChatNotice(chat.Msg()));
            },
            FGameRoom, msg));
    }
    if (msg.empty())
        return;
    std::lock_guard<std::mutex> g(FLoggerLock);
    if (FLogger)
        FLogger->Log(msg, llMinimal);
}

void TZULClientLauncher::LogSystemError(int err)
{
    Log(fmt::sprintf("SYSTEM ERROR: [%s]", std::strerror(err)));
}

// Runs a step through the host's Synchronize and brings its outcome back to the launch thread. It
// either returns true or throws, so callers need not look at the result.
bool TZULClientLauncher::RunSynchronized(const std::function<void()> &step)
{
    std::exception_ptr failure;
    bool ran = FHost.Synchronize([&] {
        try {
            step();
        } catch (...) {
            // The exception is kept and thrown again on the launch thread, where Execute turns it
            // into a result. It must not escape into the host's own loop.
            failure = std::current_exception();
        }
    });
    if (failure)
        std::rethrow_exception(failure);
    // A host that did not run the step has left its work undone, so going on as if it had run
    // would use values that were never set.
    if (!ran)
        throw std::runtime_error("The launch was cancelled.");
    return true;
}

// The body of the launch thread. Each early failure sets a result and falls through to the end, so
// the undo of the game folder and FinishLaunch are reached whatever happened before.
void TZULClientLauncher::Execute()
{
    {
        std::lock_guard<std::mutex> g(FLoggerLock);
        FLogger = std::make_unique<TKEZLogger>(TKEZLogger::ltFile, NormalizePath(FSettings.LogPath, true) + "game.log",
                                               llMinimal, true);
        // The log callback holds the host and not this launcher, so it does not depend on the
        // launcher's lifetime.
        TZULLauncherHost *host = &FHost;
        FLogger->OnLog = [host](TKEZLogger &, const std::string &line) { host->GameLogEvent(line); };
    }
    Log("Checking paths...");
    if (PrepareProfilePaths()) {
        Log("Paths OK.");
        Log(fmt::sprintf("Preparing to launch %s...", FConf->GetObjectValue("Game")->GetStringValue("Name")));
        try {
            bool goOn = true;
            if (FIsDOSBoxProcess) {
                int err = 0;
                const std::string &capture = FDOSBox->CapturePath();
                // The capture folder is made before anything else is prepared. If that fails, the
                // system's reason goes to the log and the game folder is left alone.
                if (!ForceDirectories(capture, &err)) {
                    SetResult(lrcNoCapturePath, fmt::sprintf("Unable to create capture path [%s].", capture));
                    LogSystemError(err);
                    goOn = false;
                }
                FNetworkDeviceName = FSettings.DOSBoxNetworkDeviceName;
            } else {
                std::string dt = FSettings.DaemonToolsInstallPath.empty()
                                     ? FClientPath + "dtools/"
                                     : NormalizePath(FSettings.DaemonToolsInstallPath, true);
                FDaemonToolsEXE = dt + "DTCommandLine.exe";
            }
            if (goOn) {
                Log(FMode == cmMultiplayer     ? "Multiplayer mode enabled."
                    : FMode == cmSinglePlayer ? "Singleplayer mode enabled."
                                              : "Setup mode enabled.");
                // A network device is demanded in one case: a multiplayer game that runs neither
                // in DOSBox nor through the IPX wrapper. Such a game with an empty device name
                // ends in lrcNoNetworkDevice.
                if (FIsDOSBoxProcess || FUseIPXWrapper || FMode != cmMultiplayer || !FNetworkDeviceName.empty()) {
                    RunSynchronized([this] { FSetupOk = SetupLaunch(); });
                    // Setup can take long enough for the user to give up, so the wish to cancel is
                    // tested once more before any process or server starts. What setup changed is
                    // undone further down.
                    if (FSetupOk && Cancelled()) {
                        SetResult(lrcCancelled, "The launch was cancelled.");
                    } else if (FSetupOk) {
                        if (FMode != cmMultiplayer) {
                            RunGameProcess();
                            if (FGameRoom)
                                FGameRoom->SetGameRunning(false);
                        } else {
                            if (FIsP2P)
                                Log("ZUL P2P mode enabled.");
                            else
                                Log(FServerIsDedicated ? "ZUL server mode enabled [Dedicated]."
                                                       : "ZUL server mode enabled [Non-Dedicated].");
                            // P2P is tested before the server role, so a launch with both flags
                            // set runs as P2P. FinishLaunch uses the same precedence when it
                            // decides whether there is a server to stop.
                            if (FIsP2P)
                                RunP2P();
                            else if (FIsServer)
                                HostServer();
                            else
                                RunServerSession();
                        }
                    }
                } else {
                    SetResult(lrcNoNetworkDevice, "A network device has not been set.");
                }
            }
        } catch (const std::exception &e) {
            SetResult(lrcRuntimeError, fmt::sprintf("RUNTIME ERROR: [%s]", e.what()));
        } catch (...) {
            SetResult(lrcRuntimeError, "RUNTIME ERROR: [unknown error]");
        }
        // A game ended because the launch was no longer wanted neither failed
        // nor ran its course.
        if (Cancelled() && (FReturnCode == lrcOK || FReturnCode == lrcExecuteFailed))
            SetResult(lrcCancelled, "The launch was cancelled.");
        if (FGameRoom && FMode == cmMultiplayer)
            FGameRoom->SetGameRunning(false);
        // The one undo of the game folder, after the game and the room's
        // network session have ended, whichever way they ended.
        try {
            // The flag goes up once the document and paths have passed, so a launch refused
            // earlier has nothing to undo.
            if (FPrepareBegun)
                UndoPreparation();
        } catch (const std::exception &e) {
            Log(fmt::sprintf("ERROR: %s", e.what()));
        } catch (...) {
        }
    }
    FinishLaunch();
}

// The order matters here: the server stops while the log still works, the log is written out
// before the completion handler runs, and the finished mark comes last.
void TZULClientLauncher::FinishLaunch()
{
    try {
        if (FMode == cmMultiplayer && FIsServer && !FIsP2P) {
            Log("Stopping server...", true);
            StopHostedServer();
            Log("Server stopped.", true);
        }
    } catch (...) {
    }
    TZULClientLauncherReturnCode code;
    std::string msg;
    {
        // The pair is copied under the lock, and the log and handler below then use the copies
        // without holding it.
        std::lock_guard<std::mutex> g(FResultLock);
        code = FReturnCode;
        msg = FReturnMsg;
    }
    if (code != lrcOK)
        Log(fmt::sprintf("ERROR: %s", msg));
    Log("END OF LINE.");
    {
        // The logger is taken out under the lock but destroyed outside it, because writing out its
        // queue may take a while. A thread that calls Log meanwhile is not held up and finds no
        // logger.
        std::unique_ptr<TKEZLogger> logger;
        {
            std::lock_guard<std::mutex> g(FLoggerLock);
            logger = std::move(FLogger);
        }
        logger.reset();  // writes out its queue
    }
    FHost.SetGameRunningEvent();
    if (FOnComplete) {
        // An exception from the handler is swallowed here, since the launch has already ended and
        // its result must not change any more.
        FHost.Synchronize([&] {
            try {
                FOnComplete(this, FGameRoom, code, msg);
            } catch (...) {
            }
        });
    }
    // Nothing may follow this line: from now on Reap may join the thread and destroy the launcher.
    FFinished = true;
}

// ---------------------------------------------------------------------------
// Profile folders, launch document and path checks
// ---------------------------------------------------------------------------

bool TZULClientLauncher::PrepareProfilePaths()
{
    // The user's profile folder must already exist, while the client's own folders below it are
    // created when missing.
    DataPath = NormalizePath(FSettings.ProfileDir.empty() ? UserProfileDir() : FSettings.ProfileDir, true);
    Log(fmt::sprintf("User Profile Path: [%s]", DataPath));
    if (!IsDirectory(DataPath)) {
        SetResult(lrcNoProfilePath, fmt::sprintf("User profile path [%s] does not exist.", DataPath));
        return false;
    }
    DataPath = NormalizePath(DataPath + ".zulclient/", true);
    Log(fmt::sprintf("Client Data Path: [%s]", DataPath));
    int err = 0;
    if (!ForceDirectories(DataPath, &err)) {
        SetResult(lrcNoDataPath, fmt::sprintf("Unable to create client data path [%s].", DataPath));
        return false;
    }
    // A missing configuration folder fails the launch, but the custom game path is still worked
    // out before the function returns.
    bool ok = true;
    FUserConfPath = NormalizePath(DataPath + "conf/", true);
    Log(fmt::sprintf("Client Config Path: [%s]", FUserConfPath));
    if (!ForceDirectories(FUserConfPath, &err)) {
        SetResult(lrcNoConfPath, fmt::sprintf("Unable to create client user configuration path [%s].", FUserConfPath));
        ok = false;
    }
    FGameCustomPath = NormalizePath(FHost.GetGameCustomPath(FConf->GetObjectValue("Game")->GetIntValue("ID")), true);
    return ok;
}

// Steps run in order and stop at the first that fails. The first two just read and check, and the
// game folder is changed from the third on.
bool TZULClientLauncher::SetupLaunch()
{
    FPrepareBegun = false;
    if (!ReadLaunchDocument() || !CheckGamePaths())
        return false;
    // Set before the preparation and not after it, so that one which fails or throws halfway is
    // undone too.
    FPrepareBegun = true;
    return PrepareGameFolder() && WriteDOSBoxConf();
}

namespace {

// A relative name from the document, or an exception that ends the
// document's reading.
std::string CheckedJoin(const std::string &base, const std::string &name, const char *what)
{
    // An empty result means the join was refused. As an exception it ends the whole reading, so no
    // part of the document is used with a refused path, and the text says which entry was at
    // fault.
    std::string joined = SafeJoinPathIgnoreCase(base, name);
    if (joined.empty())
        throw std::runtime_error(fmt::sprintf("unsafe %s [%s]", what, name));
    return joined;
}

} // namespace

// Fills the launch's fields from the document. Anything unacceptable throws, and the single
// handler at the end writes the exact reason to the log while the user gets a general message.
bool TZULClientLauncher::ReadLaunchDocument()
{
    Log("Processing game configuration...");
    try {
        FIsP2P = FIsServer = false;
        FZULServer.reset();
        FServerPort = FServerRelayPort = 0;
        MountCD = CDIsImage = false;
        gameConfFilename.clear();
        bakGameConfFilename.clear();
        ConfigFileType = 0;

        TKEZData &conf = *FConf;
        TKEZData &game = *conf.GetObjectValue("Game");
        if (FMode == cmMultiplayer) {
            TKEZData &server = *conf.GetObjectValue("Server");
            FIsP2P = server.GetBoolValue("IsP2P");
            FIsServer = server.GetBoolValue("IsServer");
            FServerHost = server.GetStringValue("Host");
            FServerLocalAddress = server.GetStringValue("LocalAddress");
            FServerIsDedicated = server.GetBoolValue("IsDedicated");
            FServerPassword = server.GetStringValue("Password");
            FRelayType = server.GetIntValue("RelayType");
            SerialOptions = server.GetStringValue("SerialOptions");
            FServerPort = static_cast<uint16_t>(server.GetIntValue("Port"));
            FServerRelayPort = static_cast<uint16_t>(server.GetIntValue("RelayPort"));
            AllowAudioChat = server.GetBoolValue("AllowAudioChat");
            FGameServerID = game.GetIntValue("GameServerID");
            FNetworkID = conf.GetStringValue("ID");
            FUserDisplayName = FHost.WebClient().Account().DisplayName();
            FUserCountry = conf.GetObjectValue("User")->GetStringValue("Country");
            if (FGameRoom)
                FGameRoom->SetAllowsAudioChat(AllowAudioChat);
            // The document names codec and quality by id, and the quality is looked up within that
            // codec's own list. An id the client does not know refuses the launch before voice
            // chat is set up with half its values.
            if (AllowAudioChat) {
                TZULAudioChatCodec *codec = FHost.WebClient().AudioChatCodecs().GetItemByID(server.GetIntValue("ACCodec"));
                if (!codec)
                    throw std::runtime_error("unknown voice codec");
                TZULAudioChatCodecQuality *quality = codec->Qualities().GetItemByID(server.GetIntValue("ACCodecQ"));
                if (!quality)
                    throw std::runtime_error("unknown voice codec quality");
                AudioChatCodec = codec->Value();
                AudioChatCodecQuality = quality->Value();
            }
        }
        MountCD = game.GetBoolValue("MountCD");
        LocalCD = game.GetStringValue("LocalCD");
        VirtualCD = game.GetStringValue("VirtualCD");
        CDIsImage = game.GetBoolValue("CDIsImage");
        if (!FIsDOSBoxProcess) {
            // For a native game without an image the CD is a Windows drive, so the letter D gives
            // "D:\" and replaces whatever LocalCD held.
            if (!CDIsImage)
                LocalCD = VirtualCD + ":\\";
            FEnableSlowdownGame = game.GetBoolValue("EnableSlowdownGame");
            FSlowdownUnits = game.GetIntValue("SlowdownUnits");
            // A document value of 2 gives 8, and every other value gives 70.
            FSlowdownInterrupt = game.GetIntValue("SlowdownInterrupt") == 2 ? 8 : 70;
        }
        FMountModFolderAsDrive = game.GetBoolValue("MountModFolderAsDrive");
        FModFolderDrive = game.GetStringValue("ModFolderDrive");
        FMountMapFolderAsDrive = game.GetBoolValue("MountMapFolderAsDrive");
        GameName = game.GetStringValue("Name");
        FGamePath = NormalizePath(game.GetStringValue("Path"), true);
        FGameExe = game.GetStringValue("Exe");
        FDeHackedPatches = game.GetStringValue("DeHackedPatches");
        FDeHackedExe = game.GetStringValue("DeHackedExe");
        // Being allowed and required is not enough: with an empty patch list there is nothing to
        // apply, and the step is left out.
        FUseDeHacked = game.GetBoolValue("AllowDeHacked") && game.GetBoolValue("RequiresDeHacked") &&
                       !FDeHackedPatches.empty();
        FUsingACEEngineMod = game.GetBoolValue("AllowACEEngineMods") && game.GetBoolValue("HasACEEngineMod");
        FUseDeuSF = game.GetBoolValue("AllowDeuSF") && game.GetBoolValue("RequiresDeuSF") &&
                    (!game.GetStringValue("DeuSFAppends").empty() || !game.GetStringValue("DeuSFMerges").empty());
        std::string altExe = game.GetStringValue("AltExe");
        FGameIsCoOp = game.GetBoolValue("IsCoOp");
        UseNetBIOS = game.GetBoolValue("UseNetBIOS");
        UseNetCheck = game.GetBoolValue("UseNetCheck");
        FExtraExes = game.GetStringValue("ExtraExes");
        FPreRunExe = game.GetStringValue("PreRunExe");
        EditConfigFile = game.GetBoolValue("EditConfigFile");
        ConfigFileName = game.GetStringValue("ConfigFileName");
        ConfigFileType = game.GetIntValue("ConfigFileType");
        ConfigFields = game.GetStringValue("ConfigFields");
        MultiplayerConfigOnly = FMode != cmMultiplayer && game.GetBoolValue("MultiplayerConfigOnly");
        GameIsISO = game.GetBoolValue("GameIsISO");
        GameISO = game.GetStringValue("GameISO");
        DOSPath = game.GetStringValue("DOSPath");
        CopyFiles = game.GetStringValue("CopyFiles");
        CreateBAT = game.GetBoolValue("CreateBAT");
        BATFilename = game.GetStringValue("BATFilename");

        if (FGamePath.empty())
            throw std::runtime_error("no game path");
        // A CD path starting with "./" or ".\" is relative to the game's top folder, not to its
        // DOS folder. With the game path "/games/quest/data/" and the DOS path "data", "data/" is
        // taken out, and "./cd" becomes "/games/quest/cd".
        if (LocalCD.rfind(".\\", 0) == 0 || LocalCD.rfind("./", 0) == 0) {
            std::string base = FGamePath;
            if (!DOSPath.empty())
                base = ReplaceFirstIgnoreCase(base, NormalizePath(DOSPath, true), "");
            base = NormalizePath(base, true);
            LocalCD = CheckedJoin(base, LocalCD.substr(2), "CD path");
        }
        // A game that is itself a CD image is always mounted as drive D, overriding the CD entries
        // read above. Its DOS path is not applied to the game path.
        if (GameIsISO) {
            VirtualCD.assign(1, 'D');
            LocalCD = CheckedJoin(FGamePath, GameISO, "CD image");
            MountCD = CDIsImage = true;
        } else if (!DOSPath.empty()) {
            // A single DOS path is appended unless the game path already ends in it, compared
            // without regard to case. So "/games/quest/" with "data" becomes "/games/quest/data/",
            // and a path already ending in "data" stays as it is.
            if (DOSPath.find(',') == std::string::npos) {
                std::string dosPath = NormalizePath(DOSPath, false);
                if (!SameTextAscii(PathTail(FGamePath, PathDepth(dosPath)), dosPath))
                    FGamePath = CheckedJoin(FGamePath, DOSPath, "DOS path") + "/";
            } else {
                // A list with commas names alternatives, and the first one that exists as a folder
                // is taken. For "cd,hd" with just "hd" present, the game path gets "hd/" added. If
                // none exists, the path is left unchanged.
                std::vector<std::string> entries;
                SplitText(',', DOSPath, entries);
                for (const std::string &entry : entries) {
                    if (entry.empty() || SameTextAscii(PathTail(FGamePath, 0), entry))
                        continue;
                    std::string candidate = CheckedJoin(FGamePath, entry, "DOS path") + "/";
                    if (IsDirectory(candidate)) {
                        FGamePath = candidate;
                        break;
                    }
                }
            }
        }
        // This has to come after the DOS path step, because the batch file belongs in the final
        // game folder.
        if (!BATFilename.empty())
            BATFullFilename = CheckedJoin(FGamePath, BATFilename, "batch file");
        else if (CreateBAT)
            throw std::runtime_error("no batch file name");

        // The program is the first word of the command line, and just that word is exchanged, so
        // the arguments survive. With 3DFX on and "GAME3D.EXE" as alternative, "GAME.EXE
        // -novoodoo" turns into "GAME3D.EXE " with the switch removed.
        if (FMode != cmSetup && !altExe.empty()) {
            std::string exe = FGameExe.substr(0, FGameExe.find(' '));
            if (game.GetBoolValue("Use3DFX")) {
                FGameExe = ReplaceFirstIgnoreCase(FGameExe, exe, altExe);
                FGameExe = ReplaceFirstIgnoreCase(FGameExe, "-novoodoo", "");
            } else if (!SameTextAscii(exe, altExe) && !FileExists(SafeJoinPathIgnoreCase(FGamePath, exe))) {
                // Without 3DFX the alternative is a fallback, used when the regular program is not
                // in the game folder.
                FGameExe = ReplaceFirstIgnoreCase(FGameExe, exe, altExe);
            }
        }
        Log("Game configuration OK.");
        return true;
    } catch (const std::exception &e) {
        Log(fmt::sprintf("Launch document refused: %s.", e.what()));
        SetResult(lrcBadConfiguration, "Configuration is invalid or corrupt.");
        return false;
    }
}

// Tests what the document and settings named against the disk, before anything is changed. The
// first missing item sets its own result code and ends the checks.
bool TZULClientLauncher::CheckGamePaths()
{
    if (FIsDOSBoxProcess) {
        std::string program = FSettings.DOSBoxProgram.empty() ? DefaultDOSBoxProgram(FClientPath)
                                                               : FSettings.DOSBoxProgram;
        std::string found = FindProgramOnPath(program);
        // A program that was not found keeps its name, so a bare "dosbox" has no folder part and
        // is refused just below. For a name with a slash it is the folder that is tested here, not
        // the program file.
        DOSBoxFileName = found.empty() ? program : found;
        std::string folder = ExtractFilePath(DOSBoxFileName);
        Log(fmt::sprintf("DOSBox Path: [%s]", folder));
        if (folder.empty() || !IsDirectory(folder)) {
            SetResult(lrcNoDOSBoxPath, fmt::sprintf("DOSBox path is invalid [%s] or DOSBox is not installed.", folder));
            return false;
        }
    }
    if (MountCD) {
        // A native game needs DAEMON Tools to mount an image, so the tool is checked before the
        // image itself.
        if (!FIsDOSBoxProcess && CDIsImage && !FileExists(FDaemonToolsEXE)) {
            SetResult(lrcNoDaemonTools, fmt::sprintf("DAEMON Tools does not exist. [%s]", FDaemonToolsEXE));
            return false;
        }
        Log(fmt::sprintf("CD Path: [%s]", LocalCD));
        if (CDIsImage) {
            if (!FileExists(LocalCD)) {
                SetResult(lrcNoCDImage, fmt::sprintf("CD image does not exist. [%s]", LocalCD));
                return false;
            }
        } else {
            // A native game's CD is a drive letter of the Windows side.
            std::string folder = FIsDOSBoxProcess ? LocalCD : WineDriveFolder(DataPath + "../", VirtualCD);
            if (!IsDirectory(folder)) {
                SetResult(lrcNoCDPath, fmt::sprintf("CD path does not exist. [%s]", LocalCD));
                return false;
            }
        }
    }
    Log(fmt::sprintf("Game Path: [%s]", FGamePath));
    if (IsDirectory(FGamePath)) {
        Log("Game paths OK.");
        return true;
    }
    SetResult(lrcNoGamePath, fmt::sprintf("Game path does not exist. [%s]", FGamePath));
    return false;
}

// ---------------------------------------------------------------------------
// The launchers of the client
// ---------------------------------------------------------------------------

TZULClientLaunchers::~TZULClientLaunchers() { WaitForAll(); }

// Asks each unfinished launch to stop and returns without waiting. WaitForAll does the waiting.
void TZULClientLaunchers::CancelAll()
{
    std::lock_guard<std::mutex> g(FLock);
    for (auto &l : FLaunchers)
        if (!l->Finished())
            l->Cancel();
}

// Launchers that have finished are cleared away here, so the list does not grow with each game
// played.
void TZULClientLaunchers::CreateLauncher(TZULClientLauncherParams params)
{
    auto launcher = std::make_unique<TZULClientLauncher>(FHost, std::move(params));
    TZULClientLauncher *l = launcher.get();
    {
        std::lock_guard<std::mutex> g(FLock);
        Reap(false);
        FLaunchers.push_back(std::move(launcher));
    }
    // Started after it is listed, so CancelAll can reach it from its first moment. The plain
    // pointer stays good because Reap(false) leaves an unfinished launcher alone.
    l->Start();
}

// The caller must hold FLock, as this does not take it. With all set, it also waits for launches
// that are still running.
void TZULClientLaunchers::Reap(bool all)
{
    for (auto it = FLaunchers.begin(); it != FLaunchers.end();) {
        if (all || (*it)->Finished()) {
            (*it)->WaitFor();
            // The thread is joined before the launcher goes. A finished launch has at most its
            // last few instructions left, so that join is short.
            it = FLaunchers.erase(it);
        } else {
            ++it;
        }
    }
}

void TZULClientLaunchers::WaitForAll()
{
    // The launches stay listed until they have ended, so that they can still
    // be cancelled meanwhile.
    while (Count() > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Also clears away finished launchers first, so the number covers just those still running.
// WaitForAll depends on this to reach zero, and the lock is free between its calls.
size_t TZULClientLaunchers::Count()
{
    std::lock_guard<std::mutex> g(FLock);
    Reap(false);
    return FLaunchers.size();
}

} // namespace zul
