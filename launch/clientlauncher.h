// The launch thread: one launch of a game room (multiplayer), of one of the
// user's games alone (single player) or of a game's setup program. It reads
// the launch document, checks the game's paths, prepares the game folder,
// writes the DOSBox configuration or the batch file, hosts or joins the
// room's network, starts DOSBox or the game, waits for it, undoes every
// change it made to the game folder and hands one return code and message
// to its completion method on the GUI thread.
//
// What a launch needs of the client object is the abstract host below; the
// client implements it, tests use a fake.
//
// The class lives in clientlauncher.cpp (thread, end steps, launch
// document), clientlauncher_folder.cpp (game folder and its undo),
// clientlauncher_addons.cpp, clientlauncher_gameconf.cpp,
// clientlauncher_run.cpp (configuration, launch script, the game's
// process), clientlauncher_net.cpp (network session) and
// clientlauncher_voice.cpp.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZLogger.h"
#include "foundation/KEZProcess.h"
#include "foundation/KEZTcpCli.h"
#include "netplay/ipxnetclient.h"
#include "netplay/ipxrelayserver.h"
#include "launch/launchjournal.h"
#include "netplay/p2pserver.h"
#include "netplay/server.h"
#include "service/clientlauncher_iface.h"
#include "service/clienttypes_dosbox.h"
#include "service/zuljovserverclient.h"
#include "voice/launchvoice.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul {

class TDOSProcess;
class TKEZTcpCli;
class TIPXRelayServer;
class TZULGame;
class TZULGameRoom;
class TZULIPXNetDOSBoxClient;
class TSerialLoopback;
class TZULJOVClient;
class TZULUserAudioChatJoinedChannelEvent;
class TZULUserAudioChatLeftChannelEvent;
class TZULUserAudioChatTalkChangeEvent;
class TZULUserGame;

// Return codes of a launch; 0 is success.
enum TZULClientLauncherReturnCodes : uint8_t {
    lrcOK = 0,
    lrcServerFull = 101,
    lrcCannotConnect = 102,
    lrcServerError = 103,
    lrcNoProfilePath = 104,
    lrcNoDOSBoxPath = 106,
    lrcNoCDImage = 107,
    lrcNoCDPath = 108,
    lrcNoGamePath = 109,
    lrcBadConfiguration = 110,
    lrcDOSBoxConfCopy = 111,
    lrcExecuteFailed = 112,
    lrcNoDOSBox = 113,
    lrcCopyFailed = 116,
    lrcNoDataPath = 117,
    lrcNoCapturePath = 118,
    lrcAccessDenied = 124,
    lrcNoConfPath = 125,
    lrcGameRoomConnect = 126,
    lrcStartReportRefused = 127,  // the service refused the report that the game starts
    lrcCancelled = 128,
    lrcNoDaemonTools = 150,
    lrcNoNetworkDevice = 151,
    lrcConnectionLost = 153,
    lrcCreateServer = 154,
    lrcStartServer = 155,
    lrcStartP2P = 160,
    lrcNoSerialLink = 161,
    lrcRuntimeError = 200,
};
using TZULClientLauncherReturnCode = uint8_t;

// The progress window of the add-on synchronisation. Every operation has a
// default that shows nothing.
class TZULLaunchProgressView {
public:
    virtual ~TZULLaunchProgressView() = default;
    virtual void SetCaption(const std::string &) {}
    // Sets the label and repaints it at once.
    virtual void SetProgressText(const std::string &) {}
    virtual void SetRange(int64_t /*min*/, int64_t /*max*/) {}
    virtual void SetPosition(int64_t) {}
    // Shown above other windows, not modal.
    virtual void Show() {}
    virtual void Close() {}
};

// The settings a launch reads, taken once when it starts.
struct TZULLauncherSettings {
    std::string ProfileDir;  // the user's profile (home) folder, with a trailing "/"
    std::string ProgramDir;  // the program folder, with a trailing "/"
    std::string LogPath;     // the log folder, with a trailing "/"
    // The DOSBox program; empty: DefaultDOSBoxProgram(ProgramDir).
    std::string DOSBoxProgram;
    // The program that runs Windows programs and batch files; searched on
    // PATH when it holds no "/".
    std::string WineProgram = "wine";
    std::string DOSBoxNetworkDeviceName;
    std::string DaemonToolsInstallPath;
    bool DisableStatTracking = false;
    bool CleanupMods = false;
    bool AudioChat = false;  // [AudioChat] Enabled
    bool UseP2PPort = false;
    uint16_t P2PPort = 0;
    // The peer-to-peer synchronisation service.
    std::string SyncServerHost;
    uint16_t SyncServerPort = kZULSyncServerPort;
    // What hosted servers and their players share for the login.
    TServerCredentialSettings ServerCredentials;
    // The service's web address, and the client program's key pair, for the
    // web client of a hosted server.
    std::string Site;
    TJOVKeyPair ClientKeys;
    // The journal of the game folder's changes; off only where a launch's
    // preparation is measured without it.
    bool Journal = true;
    // How long a joining launch waits for the hosted server's answer once
    // the connection is made, in milliseconds.
    int ServerAnswerTimeoutMs = 30000;
};

class TZULClientLauncher;

// Runs the program under a statistics driver; driver is the driver's
// process object for console lines read while it runs.
using TZULLaunchConsoleLineEvent = std::function<void(const std::string &line, TDOSProcess *driver)>;

// The client operations a launch calls. The GUI-side ones (DisplayChatMessage,
// ServerWelcome, the progress view) may be called from any thread and must
// hand their work to the GUI thread themselves unless stated otherwise.
class TZULLauncherHost {
public:
    virtual ~TZULLauncherHost() = default;

    // The client's web-service client: session, account, caches, status.
    virtual TZULJOVClient &WebClient() = 0;
    virtual TZULLauncherSettings LauncherSettings() = 0;
    // What the DOSBox configuration writer takes from the client.
    virtual TDOSBoxINIClient DOSBoxINIClient() = 0;
    // The client's hash of the DOSBox program.
    virtual std::string DOSBoxHash() = 0;
    // The program's version text.
    virtual std::string Version() = 0;

    // The running-games count, under the client's lock.
    virtual void IncNumGamesRunning() = 0;
    virtual void DecNumGamesRunning() = 0;
    // Signals the client's game-running event.
    virtual void SetGameRunningEvent() = 0;
    // The game's process is running (any thread): the room says so now,
    // not when the launch began.
    virtual void GameStarted(const std::shared_ptr<TZULGameRoom> & /*room*/) {}
    // The running game's process (kNoProcessHandle when none).
    virtual void SetCurrentProcessHandle(TProcessHandle handle) = 0;
    virtual TProcessHandle CurrentProcessHandle() = 0;
    // Runs the program under the named statistics driver and blocks until it
    // has ended; true for a normal end. Raises when the driver cannot be
    // opened.
    virtual bool OpenGameDriver(const std::string &driverName, const std::string &program,
                                const std::vector<std::string> &args, TZULClientLauncher &owner,
                                const std::string &workDir, bool captureConsole,
                                const TZULLaunchConsoleLineEvent &lineHandler, bool hideWindow,
                                bool checkForSpawnedProcess) = 0;

    // Each line written to "game.log", on the logger's thread.
    virtual void GameLogEvent(const std::string &) {}
    // "*%s*" of msg.
    virtual std::string ChatNotice(const std::string &msg) { return "*" + msg + "*"; }
    // Shows msg in the chat of the room's window (normal message, not copied
    // to the system log); GUI thread.
    virtual void DisplayChatMessage(const std::shared_ptr<TZULGameRoom> &room, const std::string &msg) = 0;
    // Queues the hosted server's welcome text for the room's chat.
    virtual void ServerWelcome(const std::shared_ptr<TZULGameRoom> &room, const std::string &text) = 0;

    // The client is shutting down: a launch still waiting ends.
    virtual bool ShuttingDown() { return false; }

    // The add-on cache.
    virtual std::string GetGameCustomPath(int gameID) = 0;
    virtual bool GetGameCustomObjects(int gameID, bool forceDownload) = 0;
    virtual void DeleteCustomCache(const std::string &objectID, int gameID) = 0;
    virtual void DeleteCustomHash(const std::string &objectID, int gameID) = 0;
    virtual void DeleteCustomCopied(const std::string &objectID, int gameID) = 0;
    virtual void UpdateCustomCache(const std::string &objectID, int gameID, const std::string &archive,
                                   const std::vector<std::string> &extractedFiles) = 0;
    virtual bool CustomCopiedExists(const std::string &objectID, int gameID) = 0;
    virtual bool ValidateCustomCopied(const std::string &objectID, int gameID, const std::string &gamePath) = 0;
    virtual bool CopyCustomFiles(const std::string &objectID, const std::shared_ptr<TZULGame> &game,
                                 const std::string &gamePath, TKEZData &entry) = 0;
    // The add-on download's progress window; none shows nothing.
    virtual std::unique_ptr<TZULLaunchProgressView> CreateSyncProgressView() { return nullptr; }

    // Runs work on the GUI thread and waits for it; false when it was
    // dropped.
    virtual bool Synchronize(const std::function<void()> &work);

    // Voice. Without a voice client or server the launch runs without voice.
    virtual TZULLaunchVoiceSettings VoiceSettings() { return {}; }
    virtual std::unique_ptr<TZULLaunchVoiceClient> CreateVoiceClient(const std::string & /*clientName*/,
                                                                     const std::string & /*resourcesFolder*/)
    {
        return nullptr;
    }
    // settingsFile: the user's settings file, where the server keeps its key pair.
    virtual std::unique_ptr<TZULLaunchVoiceServer> CreateVoiceServer(const std::string & /*settingsFile*/)
    {
        return nullptr;
    }
    // GUI thread: the global push-to-talk hook on a mouse button or a key;
    // onTrigger(true) when the trigger is pressed and (false) when it is
    // released, on the GUI thread.
    virtual std::unique_ptr<TZULLaunchPushToTalkHook> CreatePushToTalkHooker(bool /*useMouse*/, int /*code*/,
                                                                            std::function<void(bool)> /*onTrigger*/)
    {
        return nullptr;
    }
    // The room's voice client (null when it ends); the room's window follows it.
    virtual void SetRoomAudioChatClient(const std::shared_ptr<TZULGameRoom> &, TZULLaunchVoiceClient *) {}
    // GUI handlers of the voice events, run by the GUI event queue.
    virtual void Handle_UserAudioChatJoinedChannelEvent(TZULUserAudioChatJoinedChannelEvent &) {}
    virtual void Handle_UserAudioChatLeftChannelEvent(TZULUserAudioChatLeftChannelEvent &) {}
    virtual void Handle_UserAudioChatTalkChangeEvent(TZULUserAudioChatTalkChangeEvent &) {}
};

// "dosbox/dosbox" in the program folder when it is there, else "dosbox"
// found on PATH, else the program folder's name (which then does not exist).
std::string DefaultDOSBoxProgram(const std::string &programDir);
// The full name of program: itself when it holds a "/", else the first
// executable file of that name on PATH; "" when none.
std::string FindProgramOnPath(const std::string &program);

// Replays the journals that launches killed with the client left behind,
// telling the player in "game.log"; the number replayed. The client's
// start-up runs it.
int ReplayUnfinishedLaunches(const TZULLauncherSettings &settings);

class TZULClientLauncher {
public:
    // Takes the launch over from params (its document, room, user game and
    // completion method). Start runs it.
    TZULClientLauncher(TZULLauncherHost &host, TZULClientLauncherParams params);
    // Waits for the thread when it was started.
    ~TZULClientLauncher();
    TZULClientLauncher(const TZULClientLauncher &) = delete;
    TZULClientLauncher &operator=(const TZULClientLauncher &) = delete;

    // Starts the launch thread.
    void Start();
    // Waits until the launch thread has ended.
    void WaitFor();
    bool Finished() const { return FFinished.load(); }
    // Ends the launch at whatever step it is: a wait ends at once, a running
    // game is ended, and the undo and end steps follow as usual. Any thread.
    void Cancel();
    // Cancelled, the client shutting down, or the room of a multiplayer
    // launch left.
    bool Cancelled();

    // Writes msg to "game.log" and, with displayInChat in a launch with a
    // room, to the room's chat. Any thread.
    void Log(const std::string &msg, bool displayInChat = false);
    void ServerLog(const std::string &msg, bool displayInChat) { Log(msg, displayInChat); }

    // Null once the game run has ended.
    TKEZData *Conf() const { return FConf.get(); }
    TZULClientLauncherMode Mode() const { return FMode; }
    bool IsCoOp() const { return FGameIsCoOp; }
    const std::string &GamePath() const { return FGamePath; }
    bool IsDOSBoxProcess() const { return FIsDOSBoxProcess; }
    // The launch document's top-level "ID".
    const std::string &DocumentID() const { return FDocumentID; }
    TZULClientLauncherReturnCode ReturnCode() const { return FReturnCode; }
    const std::string &ReturnMsg() const { return FReturnMsg; }

private:
    // The journal benchmark measures the preparation and its undo alone.
    friend class TZULLaunchPreparationBench;

    // Thread body and end steps.
    void Execute();
    void FinishLaunch();
    void SetResult(TZULClientLauncherReturnCode code, const std::string &msg);
    void LogSystemError(int err);
    // Runs step on the GUI thread; an exception it raises is raised again here.
    bool RunSynchronized(const std::function<void()> &step);

    // Launch document and paths.
    bool PrepareProfilePaths();
    bool SetupLaunch();
    bool ReadLaunchDocument();
    bool CheckGamePaths();

    // Game folder (clientlauncher_folder.cpp).
    bool PrepareGameFolder();
    // Replays an unfinished journal of the game folder and records what
    // this launch will change; false ends the launch.
    bool JournalGameFolder();
    // Every change of the game folder undone; Execute runs it once, after
    // the game and the network session, when the preparation began.
    void UndoPreparation();
    void AddCopyFile(const std::string &source, const std::string &target);
    bool CopyGameFile(const std::string &source, const std::string &target);
    void CleanOverlay(const std::string &folder, bool copyBack);
    // The add-on folder mounted as the game drive: the add-on folder or its
    // sub-folder; "" when that name is unsafe.
    std::string OverlayFolder();
    // A name from the document joined below base; "" (and a log line) when
    // it is not a safe relative name.
    std::string GameFile(const std::string &base, const std::string &name, const char *what);
    // The room's add-ons (clientlauncher_addons.cpp).
    void SynchronizeAddOns();
    void CopyAddOnsToGameFolder();
    // The game's own configuration file (clientlauncher_gameconf.cpp).
    void EditGameConfigFile();
    void RestoreGameConfigFile();
    bool IsGameConfReadOnly(const std::string &filename);

    // Configuration, launch script and program start.
    bool WriteDOSBoxConf();
    bool WriteLaunchScript();
    void WriteOverlayMounts(std::vector<std::string> &script);
    void RunGameProcess();
    bool UseStatsDriver();
    // Serial link: the loopback port DOSBox's null modem connects to, set in
    // the configuration; false with the launch's code when it cannot be had.
    bool OpenSerialLink(std::unique_ptr<TSerialLoopback> &link);
    void ConsoleLineReceived(const std::string &line, TDOSProcess *driver);
    void ReportGameStarted();
    void ProcessCreated(TProcessHandle handle);
    // The argument vector that starts a Windows program or batch file.
    std::vector<std::string> WindowsCommand(const std::string &program, const std::vector<std::string> &args);
    void RunDaemonTools(const std::vector<std::string> &args);
    std::string GameRootPath() const;

    // Network session.
    void HostServer();
    bool CreateRelayServer();
    void RunP2P();
    void RunServerSession();
    bool ConnectGameRoom();
    void DisconnectGameRoom();
    void ResolveServerHost();
    bool CreateBridge();
    void ServerReady();
    void ServerRead(TKEZSocketBuffer *readBuffer, bool &disconnect);
    void ServerConnectError(TKEZClientError &error);
    void ServerDisconnected();
    void ServerReadTimeout(bool &disconnect);
    void SendCredentials(int64_t headerClientId);
    void AccessGranted(TKEZBuffer &frame);
    void SignalServerWait(bool runDOSBox);
    void StopHostedServer();

    // Voice session.
    void CreateLocalVoiceServer();
    void StartVoiceSession(TKEZBuffer &frame);
    void VoiceClientMoved(uint16_t clientID, uint64_t oldChannelID, uint64_t newChannelID, const std::string &name);
    void VoiceTalkStatusChanged(TTS3TalkStatus status, uint16_t clientID, const std::string &name);
    void VoicePushToTalkChanged();
    void ApplyPushToTalk();
    void PushToTalkTrigger(bool start);
    void EndVoiceSession();
    void FreePushToTalkHook();

    TZULLauncherHost &FHost;
    TZULLauncherSettings FSettings;
    std::thread FThread;
    std::atomic<bool> FFinished{false};
    std::atomic<bool> FCancelled{false};
    bool FRoomWasEntered = false;

    // From the creator.
    std::shared_ptr<TZULUserGame> FUserGame;
    std::shared_ptr<TZULGame> FGame;  // the user game's catalogue game
    bool FIsDOSBoxProcess = false;
    bool FUseIPXWrapper = false;
    bool FUseIPXWrapper_dpwsockx = false;
    bool FUseDGVoodoo2 = false;
    TZULClientLauncherMode FMode;
    std::unique_ptr<TKEZData> FConf;
    std::shared_ptr<TZULGameRoom> FGameRoom;
    bool FRunToPrompt = false;
    bool FDebugMode = false;
    bool FMapperMode = false;
    TZULClientLauncherCompleteEvent FOnComplete;
    std::string FDocumentID;

    // Folders.
    std::string FClientPath;
    std::string FEtcFilesPath;
    std::string FDriversPath;
    std::string AudiChatSoundsPath;
    std::string DataPath;
    std::string FUserConfPath;
    std::string FGameCustomPath;

    // Network.
    bool FIsP2P = false;
    bool FIsServer = false;
    std::unique_ptr<TIPXRelayServer> FZULServer;
    std::unique_ptr<TZULP2PServer> FP2PServer;
    std::unique_ptr<TKEZTcpCli> FServerClient;
    std::mutex FServerWaitLock;
    std::condition_variable FServerWaitEvent;
    bool FServerWaitSet = false;
    std::string FServerHost;
    std::string FServerLocalAddress;
    uint16_t FServerPort = 0;
    uint16_t FServerRelayPort = 0;
    uint32_t FServerClientHost = 0;
    uint16_t FServerClientPort = 0;
    bool FServerIsDedicated = false;
    std::string FServerPassword;
    std::string FNetworkID;
    int32_t FRelayType = 0;
    std::string SerialOptions;
    bool AllowAudioChat = false;
    int32_t AudioChatCodec = 0;
    int32_t AudioChatCodecQuality = 0;
    std::string FUserDisplayName;
    std::string FUserCountry;
    std::atomic<bool> FRunDOSBox{false};
    bool FConnectedToGameRoom = false;
    std::atomic<int64_t> clientId{0};
    uint32_t FPingTime = 0;
    std::string FACHost;
    std::unique_ptr<TZULIPXNetDOSBoxClient> FIPXBridge;
    int32_t FGameServerID = 0;
    std::atomic<bool> FWaitingForServer{false};

    // Game.
    std::unique_ptr<TDOSBoxINISettings> FDOSBox;
    std::string GameName;
    std::string FGamePath;
    bool FMountModFolderAsDrive = false;
    bool FMountMapFolderAsDrive = false;
    std::string FModFolderDrive;
    std::string FGameExe;
    bool FUseDeHacked = false;
    bool FUseDeuSF = false;
    std::string FDeHackedPatches;
    std::string FDeHackedExe;
    bool FUsingACEEngineMod = false;
    bool FGameIsCoOp = false;
    std::string FPreRunExe;
    std::string FExtraExes;
    bool GameIsISO = false;
    std::string GameISO;
    std::string DOSPath;
    std::string DOSBoxFileName;
    std::string DOSBoxZULConfFileName;
    std::string FLaunchScriptFile;  // the configuration file or "zulclient.bat" written
    bool MountCD = false;
    std::string LocalCD;
    std::string VirtualCD;
    bool FEnableSlowdownGame = false;
    int32_t FSlowdownUnits = 0;
    uint8_t FSlowdownInterrupt = 70;
    bool CDIsImage = false;
    bool FCDMounted = false;
    bool UseNetBIOS = false;
    bool UseNetCheck = false;
    std::string CopyFiles;
    bool CreateBAT = false;
    std::string BATFilename;
    std::string BATFullFilename;
    std::string BackupBATFilename;
    bool EditConfigFile = false;
    std::string ConfigFileName;
    int32_t ConfigFileType = 0;
    std::string ConfigFields;
    bool MultiplayerConfigOnly = false;
    std::string gameConfFilename;
    std::string bakGameConfFilename;
    bool FGameConfEdited = false;  // a type 4 file was rewritten
    std::string FGlidePath;
    std::string FDaemonToolsEXE;
    std::string FNetworkDeviceName;
    std::vector<std::string> FDeuSFBackups;  // files backed up for DeuSF, restored afterwards
    // What the preparation changed, on disk before each change.
    std::unique_ptr<TZULLaunchJournal> FJournal;
    bool FDeHackedCopied = false;
    bool FMapFileWritten = false;

    // Result and state.
    std::atomic<TZULClientLauncherReturnCode> FReturnCode{lrcOK};
    std::string FReturnMsg;
    std::mutex FResultLock;
    std::unique_ptr<TKEZLogger> FLogger;
    std::mutex FLoggerLock;
    bool FSetupOk = false;
    bool FIgnoreGameConf = false;
    bool FPrepareBegun = false;  // the game folder may have changed: Execute undoes it
    std::atomic<bool> FGameStarted{false};
    std::atomic<bool> FGameStartReported{false};  // the host was told the process runs
    std::unique_ptr<TZULLaunchProgressView> FSyncProgressForm;

    // Voice.
    std::unique_ptr<TZULLaunchVoiceServer> FACServer;
    IServerAudioChat *FACVirtualServer = nullptr;
    std::atomic<uint64_t> acChannelId{0};
    std::atomic<uint16_t> FACPort{0};
    std::mutex FACClientWaitLock;
    std::condition_variable FACClientWaitEvent;
    bool FACClientWaitSet = false;
    std::mutex FHookLock;
    std::unique_ptr<TZULLaunchPushToTalkHook> FHooker;
    // Last, so it goes first: its events reach the members above.
    std::unique_ptr<TZULLaunchVoiceClient> FACClient;
};

// The launcher of the client: makes one launch thread per launch and joins
// every one of them, at the latest when it is freed.
class TZULClientLaunchers : public TZULClientLauncherFactory {
public:
    explicit TZULClientLaunchers(TZULLauncherHost &host) : FHost(host) {}
    // Waits for every launch still running.
    ~TZULClientLaunchers() override;

    void CreateLauncher(TZULClientLauncherParams params) override;
    // Cancels every launch still running (see TZULClientLauncher::Cancel).
    void CancelAll();
    // Waits for every launch made so far.
    void WaitForAll();
    size_t Count();

private:
    void Reap(bool all);

    TZULLauncherHost &FHost;
    std::mutex FLock;
    std::vector<std::unique_ptr<TZULClientLauncher>> FLaunchers;
};

} // namespace zul
