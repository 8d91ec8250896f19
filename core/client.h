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
// file per family: client.cpp (life cycle, start-up, login, data files,
// running games, themes), client_chat.cpp (chat connection, notices, friends
// and invitations, chat user lists), client_rooms.cpp (game rooms, servers,
// dialogs and web links), client_games.cpp (user games and profiles, add-on
// cache, option controls, DOSBox settings forms, user game view).
#pragma once

#include "core/buildsettings.h"
#include "core/clientconfig.h"
#include "core/clientviews.h"
#include "service/clienttypes_events.h"
#include "service/clienttypes_protocol.h"
#include "service/clienttypes_serverping.h"
#include "service/zuljovclient.h"

#include <chrono>
#include <condition_variable>
#include <functional>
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
    TZULClientConfig &Config() { return *FConfig; }
    const TZULBuildSettings &BuildSettings() const { return FBuild; }

private:
    TZULBuildSettings FBuild;
    TZULClientConfigPaths FPaths;
    std::unique_ptr<TZULClientConfig> FConfig;

public:
    // (life cycle: end)

    // ======================================================================
    // Chat connection, notices, friends and invitations, chat user lists
    // ======================================================================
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

    // The start-up link and whether it still waits to be acted on; the
    // constructor passes its link to SetProtocolLink.
    TZULProtocolMessage &ProtocolMsg() { return FProtocolMsg; }
    bool ProtocolUsed() const { return FProtocolUsed; }
    void SetProtocolLink(const std::string &protoCmd);
    // A manual-reset event: reset by each launch, set by the launcher when
    // its game ended; shut-down waits on it.
    class TGameRunningEvent {
    public:
        void SetEvent()
        {
            std::lock_guard<std::mutex> g(FLock);
            FSet = true;
            FCV.notify_all();
        }
        void ResetEvent()
        {
            std::lock_guard<std::mutex> g(FLock);
            FSet = false;
        }
        bool IsSet() const
        {
            std::lock_guard<std::mutex> g(FLock);
            return FSet;
        }
        // True when it was set within timeoutMs.
        bool WaitFor(int timeoutMs)
        {
            std::unique_lock<std::mutex> l(FLock);
            return FCV.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return FSet; });
        }

    private:
        mutable std::mutex FLock;
        std::condition_variable FCV;
        bool FSet = false;
    };
    // Null until the first launch.
    TGameRunningEvent *GameRunning() { return FGameRunning.get(); }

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

    bool LoadServers(bool &newServers, bool clearCache);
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
    void LoadServerPings();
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

    // The addresses of the web pages the client links to; empty ones open
    // nothing.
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
    virtual TZULRoomsMainView *RoomsMainWindow() { return nullptr; }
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
    // Message boxes centred on the screen: an error with OK, a notice with
    // OK, and a question whose answer is true for Yes (no view: No).
    virtual void RoomsErrorBox(const std::string & /*text*/) {}
    virtual void RoomsInfoBox(const std::string & /*text*/) {}
    virtual bool RoomsYesNoBox(const std::string & /*text*/) { return false; }
    // Opens a web page in the user's browser.
    virtual bool OpenWebLink(const std::string &url);

    // Hooks into the other families, until they provide these.
    // The number of games running here.
    virtual int RoomsNumGamesRunning() { return 0; }
    // The connected-user handler of a room's chat channel.
    virtual void RoomsConnectedGameRoomUser(TZULConnectedGameRoomUserEvent & /*event*/) {}
    virtual void RoomsClearConsideringInvite() {}
    // A logout is under way.
    virtual bool RoomsLoggingOut() { return false; }
    // Colours a dialog or option area through the theme.
    virtual void RoomsApplyControlColors(TGameRoomOptionArea & /*area*/) {}
    // The account's folder ("users/<account ID>/" under ".zulclient/").
    virtual std::string RoomsUserPath();
    // The managed data files "servers" and "serverpings" (with their hash
    // book entries).
    virtual bool RoomsLoadServersFile();
    virtual void RoomsDeleteDataFile(const std::string &name);
    virtual bool RoomsLoadServerPingsFile();
    virtual void RoomsSaveDataFile(TKEZData &data, const std::string &name);
    // Log out with a reason, log in with the stored credentials, load the
    // default game profile, record the last used profile.
    virtual bool RoomsLogout(const std::string & /*reason*/) { return logout(); }
    virtual bool RoomsLogin() { return false; }
    virtual void RoomsLoadDefaultUserProfile() {}
    virtual void RoomsSetLastUserProfile() {}
    // The data an account form needs (hash book, countries, languages).
    virtual void RoomsPrepareAccountForm() {}

    // The user's public address as the service reported it.
    virtual std::string RoomsPublicAddress() { return RemoteAddress(); }

    // Folders: the profile's ".zulclient/" and "conf/" folders and the
    // program folder, each with a trailing "/".
    std::string RoomsZulDir() const;
    std::string RoomsConfDir() const;
    std::string RoomsProgramDir() const;

private:
    // The password loop of EnterGameRoom: validate(text) is the service's
    // check; false on cancel.
    bool PromptRoomPassword(const std::function<bool(const std::string &)> &validate);
    // One admin exchange; false when the server cannot be reached, gives no
    // reply, or refuses.
    bool RunServerAdmin(const std::string &host, const std::string &localAddress, int port,
                        const std::function<void(TZULServerAdminClient &)> &build, std::string &errorMsg,
                        std::string *newServerId);
    // The list-item start (start) or stop of an own server.
    void SwitchUserServer(TZULListItem &listItem, TZULListView *serverInfo, bool start);
    void AddTypedOptionControls(TGameRoomOptionPanel &panel, TKEZData &option, const std::string &currentValue,
                                TKEZData *saved, bool isGameRoom, TZULGameRoomWindowView *roomForm);

    TZULProtocolMessage FProtocolMsg;
    bool FProtocolUsed = false;
    std::unique_ptr<TGameRunningEvent> FGameRunning;
    std::unique_ptr<TZULPingServersThread> FPingServersThread;
    std::unique_ptr<TZULFindPlayersView> FFindPlayersForm;
    TZULWebLinks FWebLinks;

public:
    // (rooms: end)

    // ======================================================================
    // User games and profiles, add-on cache, option controls, DOSBox forms
    // ======================================================================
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
    void InitGames();
    void DoneGames();
};

} // namespace zul
