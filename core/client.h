// The one client object of the process. It is itself the service API client
// (session, caches and status) and adds the client's life cycle, the chat
// connection and the service's notices, game rooms, servers, user games and
// profiles, the add-on cache and the dialogs it opens.
//
// Presentation is reached through virtual operations and view interfaces
// (core/clientviews.h) whose defaults show nothing; the application shell
// overrides them with its windows, tests with recording fakes.
//
// The class is declared here in one piece; its methods live in one source
// file per family:
// - client.cpp: life cycle, start-up, login and logout, data files, running
//   games, experience, themes;
// - client_chat.cpp: the chat connection and its events;
//   client_chat_notices.cpp: the service's and other clients' notices;
//   client_chat_social.cpp: friends, invitations, private chats, looking
//   for a game; client_chat_users.cpp: the user lists of lobby and rooms;
// - client_rooms.cpp: game rooms, entering, launching and leaving;
//   client_rooms_dialogs.cpp: small dialogs, page switches, web links;
//   client_rooms_options.cpp: game option controls;
//   client_rooms_servers.cpp: servers, their list and pings;
// - client_games.cpp: user games and profiles; client_games_addons.cpp:
//   add-on lists, ratings and reviews; client_games_cache.cpp: the add-on
//   cache; client_games_dosbox.cpp: the DOSBox settings pages;
//   client_games_info.cpp: the user game information list.
// clientlaunchhost.cpp is the launcher's host, a class of its own.
#pragma once

#include "core/buildsettings.h"
#include "core/clientconfig.h"
#include "core/clientviews.h"
#include "core/clientviews_rooms.h"
#include "foundation/KEZIRCCli.h"
#include "foundation/KEZLogger.h"
#include "foundation/KEZProcess.h"
#include "foundation/KEZThreadClasses.h"
#include "foundation/KEZUpdate.h"
#include "launch/clientlauncher.h"
#include "launch/gamedrivers.h"
#include "service/clienttypes_chat.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_protocol.h"
#include "service/clienttypes_serverping.h"
#include "service/clienttypes_workers.h"
#include "service/zuljovclient.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zul {

class TZULClient : public TZULJOVClient {
public:
    // protoCmd: the start-up "zul://" link or empty; autoStart: a start
    // with the desktop session. build: where the service is and who the
    // client is; paths: the folders (the user's profile, the program
    // folder); tests pass temporary ones.
    TZULClient(const std::string &protoCmd, bool autoStart, const TZULBuildSettings &build = LoadBuildSettings(),
               const TZULClientConfigPaths &paths = {});
    ~TZULClient() override;
    TZULClient(const TZULClient &) = delete;
    TZULClient &operator=(const TZULClient &) = delete;

    // ======================================================================
    // Life cycle, start-up, login, data files, running games, themes
    // ======================================================================
public:
    // A manual-reset event: Wait returns once it is set, until it is reset.
    class TKEZEvent {
    public:
        void SetEvent();
        void ResetEvent();
        // True when set within timeoutMs.
        bool WaitFor(int timeoutMs);
        bool IsSet() const;

    private:
        mutable std::mutex FLock;
        std::condition_variable FChanged;
        bool FSet = false;
    };

    // What a launch tells the client object about itself when it runs its game
    // under a statistics driver (the launch thread passes itself to
    // TZULClient::OpenGameDriver).
    class TZULGameDriverLaunch {
    public:
        virtual ~TZULGameDriverLaunch() = default;
        virtual bool IsDOSBoxProcess() const = 0;
        virtual TZULClientLauncherMode Mode() const = 0;
        virtual bool GameIsCoOp() const = 0;
        // The launch document's network "ID".
        virtual std::string NetworkID() const = 0;
        // A line of the launch's game log; with displayInChat also in the room's
        // chat. Any thread.
        virtual void Log(const std::string &msg, bool displayInChat) = 0;
    };

    TZULClientConfig &Config() { return *FConfig; }
    const TZULBuildSettings &BuildSettings() const { return FBuild; }

    // --- Presentation operations: the application shell overrides them;
    // here they show nothing. -------------------------------------------
    // Application-level preparation, then StartUp.
    virtual void Run(bool autoStart) { (void)autoStart; }
    virtual void ApplyUxTheme() {}
    virtual void PlaySound(const std::string &filename) { (void)filename; }
    virtual TColor GetFontColor(bool change, bool custom, TColor customColor)
    {
        (void)change, (void)custom;
        return customColor;
    }
    virtual TColor GetBackgroundColor(bool change, bool useDefaultColor, TColor defaultColor, bool custom,
                                      TColor customColor)
    {
        (void)change, (void)useDefaultColor, (void)custom, (void)customColor;
        return defaultColor;
    }
    virtual TColor GetColor(TColor color) { return color; }
    virtual void ApplyControlColors(TZULView *control) { (void)control; }
    // ignore: the control names left alone.
    virtual void ApplyControlColors(TZULView *control, const std::vector<std::string> &ignore)
    {
        (void)control, (void)ignore;
    }
    virtual void ApplyXPBarTheme(TZULView *window, const std::string &gauge, const std::string &userInfo)
    {
        (void)window, (void)gauge, (void)userInfo;
    }
    virtual void SetupEditHintControl(TZULView *control, const std::string &hint, TColor color)
    {
        (void)control, (void)hint, (void)color;
    }
    virtual void SetupChatInputControl(TZULView *control) { (void)control; }

    // The application is told to end (its message loop stops).
    virtual void Terminate() {}
    // Runs the message loop until the application ends; here it returns at
    // once.
    virtual void RunMessageLoop() {}
    // A message box, centred on the screen.
    virtual void ShowMessageDlg(const std::string &msg, TZULMsgDlgType type) { (void)msg, (void)type; }
    // Checks the publisher's signature of a downloaded installer. Without a
    // check the platform offers, no installer is trusted.
    virtual bool VerifyInstallerSignature(const std::string &fileName)
    {
        (void)fileName;
        return false;
    }
    // Starts a verified installer without waiting.
    virtual bool StartInstaller(const std::string &fileName, const std::vector<std::string> &args);

    // The windows and dialogs of the life cycle, made on demand; null when
    // the presentation has none.
    virtual std::unique_ptr<TSplashScreenView> CreateSplashScreen() { return nullptr; }
    virtual std::unique_ptr<TDownloadProgressView> CreateDownloadProgress() { return nullptr; }
    virtual std::unique_ptr<TLoginView> CreateLoginForm() { return nullptr; }
    virtual std::unique_ptr<TZULMainView> CreateMainWindow() { return nullptr; }

    // Writes a line with logging to a chat window (null: the lobby) and
    // returns true; false when the chat is not set up.
    virtual bool DisplayChatLine(TChatChannelView *window, const std::string &msg);
    // The window of the game room tab shown, or null.
    virtual TChatChannelView *CurrentGameRoomWindow();
    // The voice channel members of a room's voice client: lines of
    // nickname "=" client ID; empty on error.
    virtual std::vector<std::string> VoiceChannelClients(TZULGameRoom &room, uint64_t channelId);
    // Game folders a killed launch left changed get their files back, then
    // the add-on cache is built.
    virtual void PrepareAddOnCache();

    // --- Start-up, login, logout -------------------------------------------
    bool Login(const std::string &username, const std::string &password, bool restrictToIP);
    bool Logout(bool shuttingDown, const std::string &reason);
    void DoUpdateCheck(bool force);
    void SetSplashScreenStatus(const std::string &msg);
    void SystemLog(const std::string &msg);
    // Nothing without a bar; the main window's bar shows " msg" in panel 1,
    // another bar as its simple text.
    void UpdateStatus(const std::string &msg, TStatusBarView *statusBar);
    // Re-applies the settings after they were saved elsewhere.
    void UpdateConfig(bool audioChatOnly);
    // The program folder's conf/, with a trailing "/".
    std::string GetAppConfPath() const;
    // The user's ".zulclient/" folder and its conf/ (the data folder).
    std::string ZULClientPath() const { return FZULClientPath; }
    // The program folder (with its "/" at the end).
    const std::string &ProgramDir() const { return FProgramDir; }
    std::string DataPath() const { return FZULClientPath + "conf/"; }

    TKEZIRCCli &ChatClient() { return *FChatClient; }
    TChatChannels &ChatChannels() { return *FChatChannels; }
    TKEZUpdate &Updater() { return *FUpdater; }
    TKEZLogger &Logger() { return *FLogger; }
    TZULGameDrivers &GameDrivers() { return *FGameDrivers; }
    TZULClientIdleTimeoutThread &IdleTimeout() { return *FIdleTimeout; }
    TZULProtocolMessage &ProtocolMsg() { return *FProtocolMsg; }
    // The main window, made at start-up; null while there is none.
    TZULMainView *MainWindow() const { return FMainWindow.get(); }
    std::string Version() const;
    bool Loading() const { return FLoading; }
    bool UpdateAvailable() const { return FUpdateAvailable; }
    const std::string &LogPath() const { return FLogPath; }
    const std::string &UserPath() const { return FUserPath; }
    const std::string &AvatarsPath() const { return FAvatarsPath; }
    const std::string &DOSBoxHash() const { return FDOSBoxHash; }
    bool StartMinimized() const { return FStartMinimized; }
    bool ShuttingDown() const { return FShuttingDown.load(); }
    bool ProtocolUsed() const { return FProtocolUsed; }
    void SetProtocolUsed(bool v) { FProtocolUsed = v; }
    bool LoggingOut() const { return FLoggingOut; }
    bool ConsideringInvite() const { return FConsideringInvite; }
    void SetConsideringInvite(bool v) { FConsideringInvite = v; }
    bool SuspendedLoggedIn() const { return FSuspendedLoggedIn; }
    void SetSuspendedLoggedIn(bool v) { FSuspendedLoggedIn = v; }
    TProcessHandle CurrentProcessHandle() const { return FCurrentProcessHandle.load(); }
    void SetCurrentProcessHandle(TProcessHandle h) { FCurrentProcessHandle = h; }
    TProcessHandle ServerProcessHandle() const { return FServerProcessHandle.load(); }
    void SetServerProcessHandle(TProcessHandle h) { FServerProcessHandle = h; }

    // --- Managed data files and the hash book ------------------------------
    void SaveConfHashes();
    bool ValidateFileHash(const std::string &fn, const std::string &hashKey);
    void EncryptFileHash(const std::string &hashKey, const std::string &fn);
    bool LoadGames(bool clearCache);
    bool CheckForNewGames();
    bool LoadCountries();
    bool LoadLanguages();
    void ResetDataCache();
    bool GetGameList(bool clearCache);
    bool LoadDOSBoxSettings();
    bool LoadAudioChatCodecSettings();
    // Every country (name, ID) into the box, sorted; with addAllItem
    // "All Countries" first; item 0 selected.
    void AddCountriesToComboBox(TComboBoxView *comboBox, bool addAllItem);
    // The data file of a key (data folder + key + ".json"): validated, then
    // read or fetched by getter; a fetched file is registered.
    bool LoadDataFile(const std::string &key, const std::function<bool(const std::string &fileName)> &getter);
    // Writes data compactly as the key's file and registers it.
    bool SaveDataFile(const std::string &key, TKEZData &data);
    void DeleteDataFile(const std::string &key);
    TKEZData &ConfHashes() { return *FConfHashes; }

    // --- Running games, statistics, experience points ----------------------
    int NumGamesRunning() const;
    void IncNumGamesRunning();
    void DecNumGamesRunning();
    // Ends the running game and waits until its launch signals GameRunning.
    void ShutdownRunningGame(bool shuttingDown);
    // The event a launch signals when its game has ended; made by the first
    // multiplayer launch (ResetGameRunning), null before.
    TKEZEvent *GameRunning() const { return FGameRunning.get(); }
    // Makes the event unsignalled, creating it the first time.
    void ResetGameRunning();
    bool RunGame(const std::shared_ptr<TZULUserGame> &userGame, const TZULClientLauncherCompleteEvent &onComplete,
                 bool toPrompt, bool debugMode);
    bool RunGameSetup(const std::shared_ptr<TZULUserGame> &userGame, const TZULClientLauncherCompleteEvent &onComplete,
                      const std::shared_ptr<TZULGameRoom> &gameroom, bool debugMode, bool mapperMode);
    // Runs exe under the statistics driver registered as driverName and
    // blocks until it ends (the launch thread calls it). False when there
    // is no such driver or the program could not be started.
    bool OpenGameDriver(const std::string &driverName, const std::string &exe, const std::vector<std::string> &args,
                        TZULGameDriverLaunch *launch, const std::string &curDir, bool captureConsole,
                        const TConsoleOutputHandlerEx &outputHandler, bool hideWindow, bool checkForSpawnedProcess);
    // The upload thread's job.
    bool UploadGameStats(const std::shared_ptr<TZULGameDriver> &gameDriver, TKEZData &stats);
    void UpdateUserXP(const std::shared_ptr<TZULGameDriver> &gameDriver, int level, int64_t xp, int64_t xpLow,
                      int64_t xpHigh, bool isMultiplayer);
    void UpdateUserGameXP(const std::shared_ptr<TZULGameDriver> &gameDriver, int gameId, int level, int64_t xp,
                          bool isMultiplayer);
    // Queues a line for the main window's game log page (game logger threads).
    void GameLogEvent(const std::string &msg);

    // --- Theme presets and voice presence ----------------------------------
    // False (with the reason in error) when the file cannot be written.
    bool SaveThemePreset(TZULClientConfig &cfg, const std::string &filename, std::string *error = nullptr);
    // Reads the preset into cfg in memory (the caller saves and applies).
    // A file that cannot be read or holds a colour that is not hexadecimal
    // changes nothing and gives False with the reason in error.
    bool LoadThemePreset(const std::string &filename, TZULClientConfig &cfg, std::string *error = nullptr);
    void UpdateFormControlColors();
    void Handle_UserAudioChatEnabledEvent(TKEZGUIEvent &event);
    void Handle_UserAudioChatJoinedChannelEvent(TKEZGUIEvent &event);
    void Handle_UserAudioChatLeftChannelEvent(TKEZGUIEvent &event);
    void Handle_UserAudioChatTalkChangeEvent(TKEZGUIEvent &event);

    // The colour-sample controls of the main window that keep their own
    // colours.
    static const std::vector<std::string> &MainWindowColorIgnoreList();

protected:
    // The start-up sequence; returns after the message loop has ended.
    void StartUp();
    // Hands the client a main window made outside the start-up, which
    // otherwise makes it through CreateMainWindow().
    template <class TView> TView *SetMainWindow(std::unique_ptr<TView> window)
    {
        TView *view = window.get();
        FMainWindow = std::move(window);
        return view;
    }
    void IdleTimeoutTimeout();
    void CanQueueGUIEvent(bool &doQueue);
    void LoadConfHashes();
    void DeleteCachedDataFiles();
    bool ClientVersionChanged();
    void DeleteWhatsNew();

private:
    struct TDriverLink;
    void UpdaterUpdateAvailable(bool &download);
    void UpdaterDownloadBegin(const std::string &fileName, int64_t fileSize);
    void UpdaterDownloadData(int64_t rcvdCount);
    void UpdaterUpdateMessage(TUpdateMessage msg);
    void LoggerLog(const std::string &msg);
    void GameDriverStarted(TZULGameDriver &driver, const std::shared_ptr<TDriverLink> &link);
    void GameDriverDataReadyToUpload(const std::shared_ptr<TDriverLink> &link, TKEZData &data);
    // Writes a line to the game log of the launch that owns the driver,
    // while that launch runs.
    void DriverLaunchLog(const std::shared_ptr<TZULGameDriver> &gameDriver, const std::string &msg);
    void XPMessage(const std::shared_ptr<TZULGameDriver> &gameDriver, const std::string &msg);
    void RoomNotice(TChatChannelView *window, const std::string &text);
    std::string ProtectText(const std::string &text) const;
    std::string UnprotectText(const std::string &hex) const;
    std::string ConfFileName() const { return DataPath() + "zulclient.conf"; }
    // The program folder's dosbox/dosbox, else dosbox on PATH; "" when
    // there is none.
    std::string FindDOSBoxProgram() const;
    // checkNew: ask the service afterwards whether the games changed.
    bool LoadGamesOnce(bool clearCache, bool checkNew);
    // Games, countries, languages and servers, then the hash book.
    void LoadManagedLists(bool clearServers);
    // A log line for the main window's system or game log page.
    void QueueLogLine(const std::string &msg, bool gameLog);
    // Handlers of queued work that do nothing once this object is gone.
    TKEZGUIEventHandler Guarded(std::function<void(TKEZGUIEvent &)> handler);
    TObjectProc GuardedProc(std::function<void()> proc);

    TZULBuildSettings FBuild;
    TZULClientConfigPaths FPaths;
    // Alive while this object is; queued handlers hold the weak side (set
    // once, so any thread may copy it).
    std::shared_ptr<TZULClient *> FAlive;
    const std::weak_ptr<TZULClient *> FAliveWeak;
    std::string FZULClientPath;
    std::string FProgramDir;
    std::unique_ptr<TZULClientConfig> FConfig;
    std::unique_ptr<TKEZLogger> FLogger;
    std::unique_ptr<TKEZUpdate> FUpdater;
    bool FUpdateAvailable = false;
    std::unique_ptr<TKEZIRCCli> FChatClient;
    std::unique_ptr<TChatChannels> FChatChannels;
    bool FLoading = false;
    std::string FLauncherUpdateFilename;
    std::unique_ptr<TDownloadProgressView> FLauncherUpdateProgressForm;
    std::string FLogPath;
    std::string FUserPath;
    std::string FAvatarsPath;
    std::unique_ptr<TSplashScreenView> FSplash;
    std::unique_ptr<TKEZData> FConfHashes;
    std::string FConfHash;
    std::string FDOSBoxHash;
    mutable std::mutex FGamesRunningCS; // guards FNumGamesRunning
    int FNumGamesRunning = 0;
    bool FConsideringInvite = false;
    std::unique_ptr<TZULGameDrivers> FGameDrivers;
    std::unique_ptr<TZULGameDataProcessor> FGameDataProcessor;
    std::atomic<TProcessHandle> FCurrentProcessHandle{kNoProcessHandle};
    std::atomic<TProcessHandle> FServerProcessHandle{kNoProcessHandle};
    bool FStartMinimized = false;
    int FTotalChannels = 0;
    std::unique_ptr<TZULClientIdleTimeoutThread> FIdleTimeout;
    std::unique_ptr<TKEZEvent> FGameRunning;
    std::atomic<bool> FShuttingDown{false};
    bool FSuspendedLoggedIn = false;
    std::unique_ptr<TZULProtocolMessage> FProtocolMsg;
    bool FProtocolUsed = false;
    bool FLoggingOut = false;
    std::unique_ptr<TZULMainView> FMainWindow;
    bool FQueueHookInstalled = false;

public:
    // --- Launches ------------------------------------------------------------
    // The launcher's host: this object's operations as a launch asks for
    // them (core/clientlaunchhost.h).
    class TLaunchHost;
    // The launcher this object runs its launches with.
    TZULClientLaunchers &Launchers() { return *FLaunchers; }
    // Waits until every launch has ended, serving the requests they make of
    // the GUI thread meanwhile (GUI thread).
    void WaitForLaunches();

private:
    std::unique_ptr<TLaunchHost> FLaunchHost;
    std::unique_ptr<TZULClientLaunchers> FLaunchers;

public:
    // (life cycle: end)

    // ======================================================================
    // Chat connection, notices, friends and invitations, chat user lists
    // ======================================================================
public:
    // --- Connection and output ---------------------------------------------
    // Connects to the chat server with the account (nothing without a login).
    virtual void ConnectToChatServer();
    // "*msg*".
    static std::string ChatNotice(const std::string &msg);
    // One line into a window's chat memo (null: nowhere), and with log into
    // the system log whether shown or not.
    void DisplayChatMessage(TZULChatWindowView *memo, const std::string &msg, bool log,
                            TChatMessageType msgType = cmNormal);
    // A notice into the current chat tab's memo, else the lobby's.
    void DisplayChatNotice(const std::string &msg, bool log);
    static bool ChannelIsUserChatRoom(const std::string &channel);
    // The item of a user list that shows chatUser, searched from the last to
    // the first; null when none.
    static TZULChatUserListItem *GetChatRoomUserListItem(TZULChatUserListView *listView, const TChatUser *chatUser);
    TZULListItemView *GetUserChatRoomListItem(const TZULUserChatRoom &room);
    TZULListItemView *GetUserFriendListItem(int friendId);
    void UpdateUserChatRoomItem(const TZULUserChatRoom &room, TZULListItemView *item = nullptr, bool isNew = false);
    bool RefreshUserChatRooms();
    // Asks the main window to leave a chat room (for chat room windows).
    void QueueLeaveChatRoom(const std::shared_ptr<TChatChannel> &chatChannel);
    // The welcome text of a room's game server (launch threads).
    void ServerWelcome(const std::shared_ptr<TZULGameRoom> &room, const std::string &msg);
    void PlayChatAlertSound();
    void PlayGameRoomJoinSound();
    void PlayGameRoomLeftSound();

    // --- Notices between clients -------------------------------------------
    void SendNotice(int noticeId, const std::string &nick);
    void SendInviteDecline(int reason, const std::string &nick);
    void SendFriendInviteAccepted(const std::string &nick);
    void SendFriendDeleted(const std::string &nick);
    void SendPrivateChatSessionInviteAccepted(const std::string &nick);
    void SendPrivateChatSessionLeft(const std::string &nick);
    // The open invitation prompt's answer.
    void AnswerInvitePrompt(bool yes);
    // The reason shown to an inviter for a decline code; "" for others.
    static std::string InviteDeclineReason(int code);

    // --- Friends, invitations, looking for game, away -------------------------
    void InviteFriend(const std::string &nick);
    void InviteToGameRoom(const std::string &nick, const TZULGameRoom &gameroom);
    void InviteToChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &chatChannel);
    void StartPrivateChatSession(const std::string &nick);
    bool CreateFriend(int userId, const std::string &nick, std::optional<TZULUserFriend> &friendOut);
    bool DeleteFriend(int userId);
    void DeleteFriend(const TZULUserFriend &item);
    void LoadFriends(TZULFriendsView *listView);
    void SetFriendOnline(const std::optional<TZULUserFriend> &item, bool isOnline);
    void SetFriendIdle(const std::optional<TZULUserFriend> &item, bool isIdle);
    std::shared_ptr<TChatChannel> AddPrivateSessionChatRoom(const std::string &nick);
    bool UpdateLookingForGame(TLFGOption option, const std::shared_ptr<TZULGame> &game);
    void LFGAnything();
    void ClearLFG();
    void ChangeLFG(bool setLFGGame);
    TLFGOption CurrentLFGOption() const { return FCurrentLFGOption; }
    const std::shared_ptr<TZULGame> &CurrentLFGGame() const { return FCurrentLFGGame; }
    bool UpdateIdleStatus(bool isIdle, bool wasAuto);
    void DisplayNotification(TZULNotificationType type, const std::string &msg);
    // The main window's side of a friendship or a private session.
    void FriendInviteAccepted(const TZULUserFriend &item);
    void FriendDeletedByPeer(const std::string &nick);
    void CreatePrivateChatSession(const std::string &nick, bool switchTo);
    void EnterPrivateSessionChatRoom(const std::string &nick, const std::shared_ptr<TChatChannel> &channel,
                                     bool switchTo);
    void LeavePrivateSessionChatRoom(const std::string &nick);
    // The online users of the lobby, fetched on a worker thread.
    void FetchOnlineUsers();

protected:
    // The windows the chat drives; null while there is none.
    virtual TZULFriendsView *FriendsView() { return nullptr; }
    virtual std::unique_ptr<TZULInvitePromptView> CreateInvitePromptView() { return nullptr; }
    virtual std::unique_ptr<TZULLFGView> CreateLFGView() { return nullptr; }

    // Shows a room's options in its window; rebuilds its option controls
    // after the room's settings changed.
    void PrintGameRoomOptions(const std::shared_ptr<TZULGameRoom> &room);
    void RebuildGameRoomOptions(const std::shared_ptr<TZULGameRoom> &room);

    // The notice format: the compact JSON of data, encrypted for context,
    // as lower-case hexadecimal; and back (an empty record for anything
    // that does not decrypt to a JSON object).
    std::string EncryptNotice(const TKEZData &data, const std::string &context) const;
    std::unique_ptr<TKEZData> DecryptNotice(const std::string &hex, const std::string &context) const;

private:
    // The service's own IRC user.
    static bool IsServiceSender(std::string_view nick, std::string_view user);
    // A handler that runs only while this client is alive.
    template <class TEvent, class F> TKEZGUIEventHandler ChatHandler(F f)
    {
        std::weak_ptr<int> alive = FChatAliveWeak;
        return EventHandler<TEvent>([alive, f = std::move(f)](TEvent &e) {
            if (!alive.expired())
                f(e);
        });
    }
    std::string ChatSoundFile(const std::string &name) const;
    void WireChatEvents();
    std::string ChannelKey(const TChatChannel *channel) const;
    TZULChatWindowView *ChannelWindow(const TChatChannel *channel) const;
    std::string OwnNick() const;
    bool IsSelf(const std::string &name) const;
    std::optional<TZULUserFriend> FindFriend(const std::string &name) const;
    // The friends as they are now, copied under the list's lock.
    std::vector<TZULUserFriend> FriendsCopy() const;
    void SendUserNoticeData(const std::string &nick, const TKEZData &data);
    void MarkUserChatRoomEntered(const std::string &channel, bool entered);
    void ShowTotalChannels();
    void UpdateLobbyUserCount();
    // The item of a user in a channel's window, or null.
    TZULChatUserListItem *ListedItem(TChatChannel &channel, const std::string &nick);
    TZULChatUserListItem *FindOrAddItem(TChatChannel &channel, const std::string &nick, bool &isNew);
    int LobbyImageOf(const std::string &nick);
    void RefreshRoom(const std::shared_ptr<TZULGameRoom> &room);
    bool IsRoomCreator(const TZULGameRoom &room) const;
    // Away check before an invitation prompt: false when the invitation is
    // dropped.
    bool ReplyIfAFK(const std::string &nick);
    void ShowInvitePrompt(TZULInviteKind kind, const std::string &nick, const std::string &name);

    // IRC reader thread.
    void ChatClientChannelNotice(std::string_view channel, std::string_view nick, std::string_view user,
                                 std::string_view host, std::string_view notice);
    void ChatClientPrivateNotice(std::string_view nick, std::string_view user, std::string_view host,
                                 std::string_view notice, bool &disconnect);

    // GUI thread.
    void Handle_ChatConnected();
    void Handle_ChatConnectFailed();
    void Handle_ChatDisconnected();
    void Handle_ChatDisconnectEvent(TZULChatDisconnectEvent &e);
    void Handle_ChatBeforeReconnect();
    void Handle_ChatRegistrationFailed(int code, const std::string &msg);
    void Handle_ChatServerWelcomeEvent();
    void Handle_ChatJoinedChannelEvent(TZULChatJoinedChannelEvent &e);
    void Handle_ChatLeftChannelEvent(TZULChatLeftChannelEvent &e);
    void Handle_ChatChannelTopicEvent(TZULChatChannelTopicEvent &e);
    void Handle_ServerWelcomeEvent(TZULServerWelcomeEvent &e);
    void Handle_ChatUserJoinedChannelEvent(TZULChatJoinedChannelEvent &e);
    void Handle_ChatUserLeftChannelEvent(TZULChatLeftChannelEvent &e);
    void Handle_ChatUserKickedEvent(TZULChatUserKickedEvent &e);
    void Handle_ChatUserQuitEvent(TZULChatUserQuitEvent &e);
    void Handle_ChatChannelNamesEvent(TZULChatChannelNamesEvent &e);
    void Handle_ChatEvent(TZULChatEvent &e, bool isPrivate);
    void Handle_ChatChannelNoticeEvent(TZULChatChannelNoticeEvent &e);
    void Handle_ChatPrivateNoticeEvent(TZULChatPrivateNoticeEvent &e);
    void Handle_LoggedOnElsewhereEvent(TZULChatPrivateNoticeEvent &e);
    void Handle_UserIdleEvent(TZULUserIdleEvent &e);
    void Handle_UserGlobalHandleEvent(TZULUserGlobalHandleEvent &e);
    void Handle_UserConnectedEvent(TZULUserConnectedEvent &e);
    void Handle_UserDisconnectedEvent(TZULUserDisconnectedEvent &e);
    void Handle_UserDownloadEvent(TZULUserDownloadEvent &e);
    void Handle_UserLFGEvent(TZULUserLFGEvent &e);
    void Handle_ClientUpdateEvent(TZULClientUpdateEvent &e);
    void Handle_GameRoomCreatedEvent(TZULGameRoomCreatedEvent &e);
    void Handle_GameRoomDeletedEvent(TZULGameRoomDeletedEvent &e);
    void Handle_GameRoomUpdatedEvent(TZULGameRoomUpdatedEvent &e);
    void Handle_GameRoomLaunchEvent(TZULGameRoomLaunchEvent &e);

public:
    // The lobby users' idle states (see FetchOnlineUsers); GUI thread.
    void Handle_ConnectedGameRoomUserEvent(TZULConnectedGameRoomUserEvent &e);

private:
    // Handlers queued by the chat check this before they run.
    std::shared_ptr<int> FChatAlive;
    // Set once at start-up and only read after that, so the chat client's
    // threads can take copies while the client is being torn down.
    std::weak_ptr<int> FChatAliveWeak;
    std::atomic<int> FChatAccountID{0};
    TLFGOption FCurrentLFGOption = lfgNone;
    std::shared_ptr<TZULGame> FCurrentLFGGame;
    // The invitation the open prompt is about.
    struct TPendingInvite {
        TZULInviteKind Kind = ikGameRoom;
        std::string Nick;
        std::shared_ptr<TZULGameRoom> Room;
        int UserID = 0;
        std::shared_ptr<TChatChannel> Channel;
        bool AddedChannel = false;
    };
    TPendingInvite FPendingInvite;
    std::unique_ptr<TZULInvitePromptView> FInvitePrompt;
    std::unique_ptr<TKEZObjectProcThread> FFetchUsersThread;
    // Nicknames (folded) this client sent a friend request or a private
    // session invitation to, so only their answers are taken.
    std::set<std::string> FOutgoingFriendInvites;
    std::set<std::string> FOutgoingPrivateInvites;

public:
    // (chat: end)

    // ======================================================================
    // Game rooms, servers, dialogs and web links
    // ======================================================================
public:
    // --- Game rooms -----------------------------------------------------
    // The kinds of the main window's room information list.
    enum TGameRoomInfoType { ritInfo, ritOptions, ritMods, ritPlayers };

    // Asks for the room's password, or else its server's, until the service
    // takes it or the user cancels; then enters the room. False on cancel
    // and on a failed call (the status tells why).
    bool EnterGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom);
    // Whether Launch may be pressed in the room now.
    bool CanLaunchGame(const TZULGameRoom &gameroom);
    // The room's options and add-ons in its window's chat.
    void DisplayGameRoomOptions(TZULGameRoomWindowView &form);
    bool LaunchGame(const std::shared_ptr<TZULGameRoom> &gameroom, const std::shared_ptr<TZULUserGame> &userGame,
                    const TZULClientLauncherCompleteEvent &onCompleteHandler, bool debugMode);
    bool LeaveGameRoom(const std::string &id);
    // The main window leaves the room when the queued event runs.
    void QueueLeaveGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom);
    bool RefreshGameRooms();
    // The room list's row of the room (searched from the last); null when
    // none.
    TZULListItem *GetGameRoomListItem(const TZULGameRoom &gameroom);
    void RemoveGameRoomListItem(const TZULGameRoom &gameroom);
    // item null: the room's row, when it has one.
    void UpdateGameRoomItem(const std::shared_ptr<TZULGameRoom> &gameroom, TZULListItem *item, bool isNew);
    void UpdateGameRoomInfo(const TZULGameRoom &gameroom, TGameRoomInfoType infoType);
    void PingGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom);
    // games: the games of the main window's game filter (its first entry,
    // "All Games", already left out). server may be null.
    void ShowCreateGameRoom(const std::shared_ptr<TZULGame> &game, const std::vector<std::shared_ptr<TZULGame>> &games,
                            const std::shared_ptr<clienttypes::TZULServer> &server);
    void ShowEditGameRoom(const std::shared_ptr<TZULGameRoom> &gameroom);
    void Handle_CreatedGameRoomEvent(TKEZGUIEvent &event);
    // Acts once on the start-up "zul://" link.
    void ProcessProtocolMessage();

    // --- Game option controls ---------------------------------------------
    // One panel per item of data."GameOptions" in parent. In a room window
    // (isGameRoom, roomForm the window, roomData null) the saved choices of
    // the room's game are restored and the area grows with the panels; in
    // the room editor roomData holds the edited room's options (or null).
    void CreateGameOptionControls(TKEZData *data, TKEZData *roomData, TGameRoomOptionArea &parent, bool isGameRoom,
                                  TZULGameRoomWindowView *roomForm);
    void ClearGameRoomOptionControls(TGameRoomOptionArea &parent);
    // Replaces the room's "Max Players" option (rooms waiting for their
    // player maximum above 2).
    void SetTempMaxNodesGameRoomOption(TZULGameRoom &gameroom);
    void TempMaxPlayersChange(TGameRoomOptionControl &sender);
    // The saved choices file of a game; "" for a game whose options file
    // name is not a plain file name.
    std::string GameSavedOptionsFile(const TZULGame &game);

    // --- Servers --------------------------------------------------------
    enum TServerFilter { sfAll, sfAvailable, sfYours };

    virtual bool LoadServers(bool &newServers, bool clearCache);
    bool CheckForNewServers();
    // listView null: the main window's server list.
    bool ReloadServers(TZULListView *listView, bool clearCache, bool download, TServerFilter filter);
    void AddServerToListView(const std::shared_ptr<clienttypes::TZULServer> &server, TZULListView &listView);
    void AddServersToListView(TZULServers &servers, TZULListView &listView, TServerFilter filter);
    TZULListItem *GetServerListItem(const clienttypes::TZULServer &server);
    void UpdateServer(const clienttypes::TZULServer &server, TZULListItem &item);
    void UpdateServerInfo(const clienttypes::TZULServer &server, TZULListView &listView, bool showId);
    static TZULListItem *AddInfoListItem(TZULListView &listView, const std::string &name, const std::string &value);
    void RefreshServer(TZULListItem &listItem, TZULListView *serverInfo, bool isUserServer);
    void PingServer(clienttypes::TZULServer &server, TZULServerPingClient *client, bool ignoreBad);
    void PingServer(TZULListItem &listItem, TZULListView *serverInfo, bool showId, bool ignoreBad);
    // Dropped while the previous ping thread is still active.
    void PingServers(TZULServers &list, TZULPingServersCompleteEvent onComplete,
                     TZULServerPingCompleteEvent onPingComplete, bool ignoreBad);
    // True while a ping thread runs.
    bool PingingServers() const;
    virtual void LoadServerPings();
    void SaveServerPings();
    // The address to contact for a server: its local address when its host
    // is the user's own public address, else the host as it is.
    std::string ResolveServerHost(const std::string &host, const std::string &localAddress);
    void ShowServers();
    void ShowUserServers();
    void ShowServerStats(const std::shared_ptr<clienttypes::TZULServer> &server, bool isUserServer);
    bool AddUserServer(TZULListView &listView);
    bool EditUserServer(const std::shared_ptr<clienttypes::TZULServer> &server, TZULListItem *listItem,
                        TZULListView *infoListView, bool backendOnly);
    bool CreateUserServer(clienttypes::TZULServer &server, const clienttypes::TZULServer &adminServer,
                          std::string &errorMsg);
    bool UpdateUserServer(clienttypes::TZULServer &server, std::string &errorMsg);
    bool StartUserServer(clienttypes::TZULServer &server, std::string &errorMsg);
    bool StopUserServer(clienttypes::TZULServer &server, std::string &errorMsg);
    bool DeleteUserServer(clienttypes::TZULServer &server, std::string &errorMsg);
    void StartUserServer(TZULListItem &listItem, TZULListView *serverInfo);
    void StopUserServer(TZULListItem &listItem, TZULListView *serverInfo);
    void RestartUserServer(TZULListItem &listItem, TZULListView *serverInfo);
    void DeleteUserServer(TZULListItem &listItem);
    static void BuildServerAdminPacket(TZULServerAdminClient &client, const std::string &serverId,
                                       const std::string &adminPassword, TZULServerRequest command);
    static void BuildServerAdminPacket(TZULServerAdminClient &client, const clienttypes::TZULServer &server,
                                       TZULServerRequest command);
    static bool HandleAdminClientResponse(const TZULServerAdminClient &client, std::string &errorMsg);
    void Handle_ServerUpdatedEvent(TZULServerUpdatedEvent &event);

    // --- Dialogs and web links -------------------------------------------
    void ShowAbout();
    void ShowChangeHistory();
    void ShowEULA();
    void ShowWhatsNew(bool checkVersion);
    void ShowSystemInfo();
    void ShowChangeGlobalHandle();
    void ShowCreateAccount(bool fromLogin, TZULLoginFieldsView *form);
    void ShowReport(TReportType reportType);
    void ShowGameListingUsers(TZULGameListing &gameListing);
    void ShowGameListingUsers(int gameId);
    void ShowFindPlayers(int gameId);
    // Frees the find-players window (logout).
    void CloseFindPlayers();
    void ShowConfig();
    void ShowGameList();
    void ShowGameModsList();
    void ShowLeaderBoard();
    void ShowEditAccount();
    void ShowChangePassword();
    void ShowLogs(TZULMainPage sheet);
    void ShowWebsite();
    void ShowHelp();
    void ShowDiscordJoin();
    void ShowDiscordHelp();
    void ShowDonatationSite();
    bool ChangeProfile(int id);

    // The addresses of the web pages the client links to, from [WebLinks]
    // of the program folder's conf/deployment.ini; empty ones open nothing.
    struct TZULWebLinks {
        std::string Website;
        std::string Help;
        std::string DiscordJoin;
        std::string DiscordHelp;
        std::string Donation;
    };
    TZULWebLinks &WebLinks() { return FWebLinks; }

protected:
    // Windows and dialogs (null: none; the core then behaves as if the
    // dialog was cancelled). Created views are owned by the caller unless
    // said otherwise.
    virtual std::unique_ptr<TZULPasswordPromptView> CreatePasswordPrompt() { return nullptr; }
    virtual std::unique_ptr<TZULGameRoomEditorView> CreateGameRoomEditor() { return nullptr; }
    virtual std::unique_ptr<TZULServerSelectView> CreateServerSelectDialog() { return nullptr; }
    virtual std::unique_ptr<TZULUserServerView> CreateUserServerDialog() { return nullptr; }
    // Shown without waiting; the window frees itself (not owned).
    virtual TZULServerStatsView *CreateServerStatsWindow() { return nullptr; }
    virtual std::unique_ptr<TZULTextDialogView> CreateTextDialog(TZULTextDialogKind /*kind*/) { return nullptr; }
    virtual std::unique_ptr<TZULChangeGlobalHandleView> CreateChangeGlobalHandleDialog() { return nullptr; }
    virtual std::unique_ptr<TZULAccountView> CreateAccountDialog() { return nullptr; }
    virtual std::unique_ptr<TZULReportView> CreateReportDialog() { return nullptr; }
    virtual std::unique_ptr<TZULGameUsersView> CreateGameUsersDialog() { return nullptr; }
    virtual std::unique_ptr<TZULFindPlayersView> CreateFindPlayersWindow() { return nullptr; }
    // A question with Yes and No, centred on the screen; true for Yes (no
    // view: No).
    virtual bool YesNoBox(const std::string & /*text*/) { return false; }
    // Opens a web page in the user's browser.
    virtual bool OpenWebLink(const std::string &url);

private:
    // The password loop of EnterGameRoom: validate(text) is the service's
    // check; false on cancel.
    bool PromptRoomPassword(const std::function<bool(const std::string &)> &validate);
    // One admin exchange; false when the server cannot be reached, gives no
    // reply, or refuses.
    bool RunServerAdmin(const std::string &host, const std::string &localAddress, int port,
                        const std::function<void(TZULServerAdminClient &)> &build, std::string &errorMsg,
                        std::string *newServerId);
    // The list-item start (start) or stop of an own server; then runs on the
    // GUI thread once the command has ended (also when none was sent).
    void SwitchUserServer(TZULListItem &listItem, TZULListView *serverInfo, bool start,
                          std::function<void()> then = {});
    // Sends one admin command to an own server on a worker thread; done
    // gets the outcome on the GUI thread (not at all once this client is
    // gone).
    void RunServerCommand(const clienttypes::TZULServer &server, TZULServerRequest command,
                          std::function<void(bool ok, const std::string &errorMsg)> done);
    void AddTypedOptionControls(TGameRoomOptionPanel &panel, TKEZData &option, const std::string &currentValue,
                                TKEZData *saved, bool isGameRoom, TZULGameRoomWindowView *roomForm);

    std::unique_ptr<TZULPingServersThread> FPingServersThread;
    std::unique_ptr<TZULFindPlayersView> FFindPlayersForm;
    TZULWebLinks FWebLinks;

public:
    // (rooms: end)

    // ======================================================================
    // User games and profiles, add-on cache, option controls, DOSBox forms
    // ======================================================================
public:
    // --- Game profiles ------------------------------------------------------
    // The account's "user.conf" ([User] DefaultUserProfile and
    // LastUserProfile) in its folder under ~/.zulclient/users/.
    std::string UserConfFileName();
    // Chooses the working profile after a login: the last used one (with
    // [Login] LoadLastUserProfile on and one recorded), else the default
    // one; the first profile when that one does not exist.
    virtual void LoadDefaultUserProfile();
    // Marks the profile as the default and records it in "user.conf";
    // False when the file could not be written (the mark is set anyway).
    bool SetDefaultUserProfile(const std::shared_ptr<TZULUserProfile> &profile);
    // Records the profile as the last used one; False when the file could
    // not be written.
    bool SetLastUserProfile(const std::shared_ptr<TZULUserProfile> &profile);
    // Selects the profile in the main window's "UserProfiles" and runs its
    // change handler.
    void SwitchToUserProfile(const std::shared_ptr<TZULUserProfile> &profile);
    // Fills a combo with the user's profiles (none while logged out).
    void AddUserProfilesToComboBox(TZULControlsView &view, const std::string &comboBox);
    void ShowUserProfiles();

    // --- User games ----------------------------------------------------------
    // The add dialog for a game of the catalogue; userGame receives the new
    // user game, or null when none was saved.
    void AddUserGame(std::shared_ptr<TZULUserGame> &userGame, int gameId);
    // The edit dialog; then the information list is refreshed.
    void EditUserGame(const std::shared_ptr<TZULUserGame> &userGame);
    // The user game's row in the main window's "MyGames", searched from the
    // last row; -1 when none.
    int GetUserGameListItem(const TZULUserGame *userGame);
    // The DOSBox user folders for SoundFonts and GL shaders, created when
    // missing and opened in the file manager.
    bool OpenSoundFontsFolder();
    bool OpenUserGLShadersFolder();
    std::string DOSBoxUserFolder(const std::string &subFolder);

    // --- DOSBox settings on the user game form and the profile editor --------
    // From the selected profile (useProfile) or the built-in defaults;
    // resetting: the option combos hold their entries already.
    void SetUserGameFormDOSBoxSettingsToDefault(TZULControlsView &f, bool resetting, bool useProfile);
    // From a user game's settings into a new user game form.
    void SetUserGameFormDOSBoxSettings(TZULControlsView &f, const TZULUserGame &userGame);
    // The profile editor of the main window from a profile's settings;
    // changing: the option combos hold their entries already.
    void SetUserProfileFormDOSBoxSettings(TZULControlsView &parentForm, const TZULUserProfile &profile,
                                          bool changing);
    void SetUserProfileFormDOSBoxSettingsToDefault(TZULControlsView &parentForm);
    // Reads the DOSBox controls back into data's "DOSBoxSettings" (the
    // forms' save): an option combo gives its selected entry's "Value".
    void StoreUserGameFormDOSBoxSettings(TZULControlsView &f, TKEZData &data);
    // The profile editor's save: the settings as a user game's save reads
    // them (TZULUserGameSave::BuildDOSBoxRecord), the custom values rebuilt from
    // their sub-controls.
    void StoreUserProfileFormDOSBoxSettings(const TZULControlsView &parentForm, TKEZData &data);
    void DisableUserGameDOSBoxControls(TZULControlsView &f);
    void DisableUserProfileDOSBoxControls(TZULControlsView &parentForm);
    // An option-list combo for the reset actions.
    void setDOSBoxOptions(TDOSBoxOptionIndex optionIndex, TZULControlsView &view, const std::string &cb,
                          bool hasDefault, bool resetting, bool useProfile, const std::string &value);
    // An option-list combo filled from a stored value.
    void setDOSBoxOptions(TDOSBoxOptionIndex optionIndex, TZULControlsView &view, const std::string &cb,
                          const std::string &value, bool changing);

    // --- User game information list -----------------------------------------
    void UpdateUserGameInfo(const std::shared_ptr<TZULUserGame> &userGame, TUserGameInfoType gameInfoType);

    // --- Add-on cache ----------------------------------------------------------
    using TZULBuildCacheProgressEvent =
        std::function<void(TZULClient &sender, int index, int count, TKEZData &data)>;
    // The cache root: [General] GameCustomPath when it names an existing
    // folder, else ~/.zulclient/conf/custom/.
    std::string GetCustomPath();
    // The archives and extracted files of a game.
    std::string GetGameCustomPath(int gameId);
    // The marker files of a game's add-ons (cache root + "cache/<id>/").
    std::string GetCustomMarkerPath(int gameId);
    // The folder of the per-game add-on lists, always in the profile.
    std::string GetCustomListPath();
    std::string GetCustomCacheConfFileName();
    bool CustomCacheExists(const std::string &customObjectId, int gameId);
    bool CustomHashExists(const std::string &customObjectId, int gameId);
    bool CustomCopiedExists(const std::string &customObjectId, int gameId);
    // The recorded MD5 of the archive; "" when none.
    std::string GetCustomHash(const std::string &customObjectId, int gameId);
    // Records what an archive holds (full paths inside the game add-on
    // folder) and its MD5; True when a listed file is missing, so the
    // archive still has to be extracted. Files of blocked kinds are deleted
    // and left out.
    bool UpdateCustomCache(const std::string &customObjectId, int gameId, const std::string &zipFilename,
                           std::vector<std::string> extractedFiles);
    // Deletes the files the cache marker lists (the archive too), then the
    // marker.
    void DeleteCustomCache(const std::string &customObjectId, int gameId);
    void DeleteCustomHash(const std::string &customObjectId, int gameId);
    // Builds or rebuilds the cache from the service's list of add-ons.
    void BuildCustomCache(bool force, const TZULBuildCacheProgressEvent &onProgress = {});
    // Copies an add-on's cached files into a game folder, moving displaced
    // game files aside; gameMod is the selection ("Type", "Folder").
    bool CopyCustomFiles(const std::string &customObjectId, const TZULGame &game, const std::string &gamePath,
                         TKEZData &gameMod);
    // Whether an earlier copy is still complete (in gamePath, where the game
    // may have moved); an incomplete one is undone.
    bool ValidateCustomCopied(const std::string &customObjectId, int gameId, const std::string &gamePath);
    // Removes the copied files and puts displaced game files back.
    void DeleteCustomCopied(const std::string &customObjectId, int gameId);
    // The add-on list of a game, through its list file.
    std::string GameCustomObjectsFileName(int gameId);
    bool GetGameCustomObjects(int gameId, bool forceDownload);
    bool SaveGameCustomObjects(int gameId);

    // --- Add-on list views -------------------------------------------------------
    // Items carry a record (std::shared_ptr<TKEZData>) with "id",
    // "downloaded" and "needs_update"; the main window's game list items
    // carry one whose "game" is the game's ID.
    void AddCustomObjectToList(TKEZData &gameMod, TZULControlsView &view, const std::string &list,
                               const TZULGame &game, int index);
    void UpdateCustomObjectListItem(TKEZData &gameMod, int item, TZULControlsView &view, const std::string &list,
                                    const TZULGame &game);
    int GetGameModListItem(TZULControlsView &view, const std::string &list, TKEZData &gameMod);
    int GetGameCustomObjectListItem(TZULControlsView &view, const std::string &list, int gameId);
    int GetSelectedModFileCount(TZULControlsView &view, const std::string &list, int objectType,
                                const TZULGame &game);
    bool GetSelectedModStandalone(TZULControlsView &view, const std::string &list, const TZULGame &game);
    int GetSelectedObjectTypeCount(TZULControlsView &view, const std::string &list, int objectType,
                                   const TZULGame &game);
    // The reviews and rating dialogs; status shows and clears the status
    // line while the reviews are fetched.
    bool DisplayModReviews(TKEZData &gameMod, const std::function<void(const std::string &)> &status = {});
    bool DisplayRateMod(TKEZData &gameMod);

protected:
    // Presentation hooks of the games family; the defaults show nothing.
    // New dialogs; null: no dialog (counts as cancelled).
    virtual std::unique_ptr<TZULUserGameFormView> CreateUserGameForm() { return nullptr; }
    virtual std::unique_ptr<TZULModReviewsView> CreateModReviewsForm() { return nullptr; }
    virtual std::unique_ptr<TZULModRateView> CreateModRateForm() { return nullptr; }
    // The progress window of a launch's add-on download. A launch may call
    // it on its own thread: the view hands its work to the GUI thread.
    virtual std::unique_ptr<TZULLaunchProgressView> CreateSyncProgressView() { return nullptr; }
    // Colours a dialog before it is filled.
    virtual void ApplyGamesFormColors(TZULControlsView &view) { ApplyControlColors(&view); }
    // A start-up status line (splash window and system log).
    virtual void SetGamesSplashStatus(const std::string &msg) { SetSplashScreenStatus(msg); }
    // A message box with the system's text.
    virtual void ShowGamesMessage(const std::string &msg) { ShowMessageDlg(msg, mtInformation); }
    // The number of monitors the DOSBox display choice offers.
    virtual int MonitorCount() { return 1; }
    // Opens a folder in the desktop's file manager.
    virtual bool OpenFolderInShell(const std::string &folder);

private:
    std::string GamesProfileDir() const;
    std::string GamesConfDir() const;
    std::string CustomMarkerFile(const std::string &customObjectId, int gameId, const char *suffix);
    void FillUserGameIPXWrapperPage(TZULControlsView &f, const TZULUserGame *userGame);
    void FillDOSBoxControls(TZULControlsView &f, const TDOSBoxSettings &settings, bool profileEditor,
                            bool changing, bool userGameHandlers);
    void StoreDOSBoxControls(TZULControlsView &f, TKEZData &data);
    void AddUserGameSettingsInfo(TZULControlsView &view, TZULViewItems &rows, const TZULUserGame &userGame);
    void AddUserGameStatsInfo(TZULViewItems &rows, const TZULUserGame &userGame, bool multiplayer);

public:
    // (games: end)

private:
    // Set-up and tear-down of each family, called by the constructor and the
    // destructor (client.cpp) in this order; each family's file defines its
    // own pair.
    void InitChat();
    void DoneChat();
    void InitRooms();
    void DoneRooms();
};

} // namespace zul
