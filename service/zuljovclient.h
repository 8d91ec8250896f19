// The client of the service's own API under "/api/zul/", and the caches that
// make up the client's model of the service: the user, the game catalogue,
// the game rooms, the servers, the countries and languages, the public user
// chat rooms and the results of searches.
//
// Every call builds one request, sends it through the session client's
// request operations and returns true exactly when the service answered 200
// with status code 0; the caches change only then, on the calling thread,
// after the exchange. On false the caller reads Status().
//
// Every list exists from the constructor on. The game, room and server lists
// are locked lists: iterate them under TKEZListLock.
//
// TZULJOVClient lives in service/zuljovclient.cpp (the caches, games, servers,
// countries and languages) and zuljovclient_users.cpp, zuljovclient_rooms.cpp,
// zuljovclient_social.cpp, zuljovclient_addons.cpp and zuljovclient_stats.cpp.
#pragma once

#include "foundation/KEZTypes.h"
#include "service/clientlauncher_iface.h"
#include "service/clienttypes_countries.h"
#include "service/clienttypes_dosbox.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "service/clienttypes_social.h"
#include "service/clienttypes_users.h"
#include "service/jovclient.h"
#include "service/zulconsts_dosbox.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zul {

// What the user is looking for, as the client's state says it.
enum TLFGOption { lfgNone, lfgAny, lfgGame };

// Called once per online user by getUsers, on the calling thread.
using TProcessZULUserProc = std::function<void(const std::string &name, bool isIdle)>;

// ===========================================================================
// Add-ons, own servers, statistics and reports
// ===========================================================================

class TZULGameDriver;
class TZULJOVClient;

// The user's level and experience after a statistics upload, and the same
// for the uploaded game; both run on the uploading thread.
using TZULClientUserXPEvent =
    std::function<void(TZULJOVClient &sender, const std::shared_ptr<TZULGameDriver> &gameDriver, int32_t level,
                       int64_t xp, int64_t xpLow, int64_t xpHigh, bool isMultiplayer)>;
using TZULClientUserGameXPEvent =
    std::function<void(TZULJOVClient &sender, const std::shared_ptr<TZULGameDriver> &gameDriver, int32_t gameId,
                       int32_t gameLevel, int64_t gameXP, bool isMultiplayer)>;
// ===========================================================================

class TZULJOVClient : public TJOVClient {
public:
    // site: the service's address (scheme and host); version: the program's
    // version, sent with several calls and in the user agent; appKey and
    // privateKey: the client's key pair from the deployment's settings.
    TZULJOVClient(const std::string &site, const std::string &version, const std::string &appKey,
                  const std::string &privateKey);
    ~TZULJOVClient() override;

    const std::string &ClientVersion() const { return FClientVersion; }

    // The program folder whose conf/ holds the game option files; the
    // running program's folder unless set.
    const std::string &ProgramDir() const { return FProgramDir; }
    void SetProgramDir(const std::string &dir);

    // Creates the launches of runGame, runGameSetup and launchGame; those
    // calls fail without one. Not owned.
    void SetLauncherFactory(TZULClientLauncherFactory *factory) { FLauncherFactory = factory; }

    // Ends the session, then forgets the selected profile; always true.
    bool logout() override;

    // --- Caches -----------------------------------------------------------
    // The logged-in user; null before getUser.
    TZULUser *User() const { return FUser.get(); }
    // One of the user's profiles, or null; set by changeProfile, kept by
    // getUser when the new user still has it, cleared by logout and when
    // the profile is deleted.
    const std::shared_ptr<TZULUserProfile> &SelectedProfile() const { return FSelectedProfile; }
    void SetSelectedProfile(const std::shared_ptr<TZULUserProfile> &profile);
    int SelectedProfileID() const { return FSelectedProfileID; }
    // The service's public list of user chat rooms.
    TZULUserChatRooms &UserChatRooms() { return FUserChatRooms; }
    int MaxChannels() const { return FMaxChannels; }
    int MaxAutoJoinChannels() const { return FMaxAutoJoinChannels; }
    TZULGames &Games() { return FGames; }
    TZULGameRooms &GameRooms() { return FGameRooms; }
    TZULServers &Servers() { return FServers; }
    TZULAvailableServers &AvailableServers() { return FAvailableServers; }
    bool LocalServerEnabled() const { return FLocalServerEnabled; }
    const std::string &LocalServerHost() const { return FLocalServerHost; }
    TZULAudioChatCodecs &AudioChatCodecs() { return FAudioChatCodecs; }
    TZULGameConfigTypes &GameConfigTypes() { return FGameConfigTypes; }
    // Null until getDOSBoxSettings.
    TDOSBoxSettingsOptions *DOSBoxSettingsOptions() const { return FDOSBoxSettingsOptions.get(); }
    TZULGameList &GameList() { return FGameList; }
    TDateTime GamesRequestDateTime() const { return FGamesRequestDateTime; }
    TDateTime ServersRequestDateTime() const { return FServersRequestDateTime; }
    TZULCountries &Countries() { return FCountries; }
    TZULLanguages &Languages() { return FLanguages; }
    TZULPlayerSearchResults &PlayerSearchResults() { return FPlayerSearchResults; }
    TKEZData &LeaderBoardResults() { return *FLeaderBoardResults; }
    bool IsOnline() const { return FIsOnline; }

    // --- Lookups in the caches (no web call; null when absent) -------------
    std::shared_ptr<TZULGame> getGameObject(int id) const;
    std::shared_ptr<TZULGameRoom> getGameRoomObject(const std::string &id) const;
    std::shared_ptr<clienttypes::TZULServer> getServerObj(const std::string &id) const;
    std::shared_ptr<TZULGameConfigType> getGameConfigTypeObject(int id) const;
    std::shared_ptr<clienttypes::TZULServer> getUserServerObj(const std::string &id) const;
    static std::shared_ptr<TZULUserChatRoom> getUserChatRoomObject(const TZULUserChatRooms &list, int64_t id);

    // --- Managed data files ---------------------------------------------
    // Each loads the file when it exists, else fetches the data and writes
    // the file; then rebuilds its cache from the data. Games and servers are
    // updated in place by ID, so records others hold stay the cached ones.
    // The servers file is written without the servers' passwords; read
    // back, the cached records keep theirs, and the user's own servers
    // without one are fetched once.
    bool getGames(const std::string &filename);
    bool getServers(const std::string &filename);
    bool getCountries(const std::string &filename);
    bool getLanguages(const std::string &filename);
    // Applies a saved ping file ({"Servers":[{"ID","Ping"}]}) to the cached
    // servers; false when the file is missing or damaged.
    bool getServerPings(const std::string &filename);
    // Whether the service has newer games or servers than dt; a failed call
    // reads as "nothing new".
    bool newGames(TDateTime dt);
    bool newServers(TDateTime dt);
    // The voice codecs of the local codecs file; the list is refilled even
    // from a damaged file (then empty) and the result says whether it read.
    bool getAudioChatCodecs(const std::string &filename);
    bool getDOSBoxSettings(const std::string &filename);
    // The display name of a DOSBox option value; "" before getDOSBoxSettings.
    std::string getDOSBoxSettingName(TDOSBoxOptionIndex setting, const std::string &value);
    // Loads the catalogue game's option file into its data's "GameOptions"
    // unless it holds options already. False for a game not in the
    // catalogue and for a damaged file.
    bool getGameOptions(int id);
    // The add-on list of a catalogue game: from the service (and written to
    // cacheFilename) when forced or when the file is missing, else from the
    // file when the game has none yet. True for a game not in the catalogue.
    bool getGameCustomObjects(int gameId, const std::string &cacheFilename, bool forceDownload);
    bool saveGameCustomObjects(int gameId, const std::string &cacheFilename);

    // --- Shared request routines -----------------------------------------
    // Copies a game's option selections ("GameOptions" items) into a
    // request: options sent as parameters become top-level keys (never one
    // the request already holds), the others items of its "GameOptions".
    static void AddGameOptionsToData(TKEZData &request, TKEZData &options);
    // The platforms this machine runs: DOSBox always, and Windows 10 when
    // Wine is installed (Windows games then run through it).
    static int GetClientPlatforms();

    // --- Users -------------------------------------------------------------
    // Replaces the user by the service's; references into the old user are
    // invalid afterwards. Profiles marked as needing DOSBox settings get the
    // defaults of a new profile, sent back at once.
    bool getUser();
    bool changeProfile(int id);
    // game: only for lfgGame.
    bool updateLookingForGame(TLFGOption option, const TZULGame *game);
    bool changeGlobalHandle(const std::string &oldHandle, const std::string &newHandle);
    using TJOVClient::changeGlobalHandle;
    bool updateIdleStatus(bool isIdle);
    // IsOnline follows isOnline whatever the service answers.
    bool updateOnlineStatus(bool isOnline);
    bool getUsers(const TProcessZULUserProc &processUser);
    bool findPlayers(int gameId, int countryId, bool excludeIdlePlayers, int lfgOption, int levelStart, int levelEnd,
                     int gameLevelStart, int gameLevelEnd);

    // --- Profiles ------------------------------------------------------------
    // Loads a profile of the user once; true without a request when it is
    // loaded already or the user has no such profile.
    bool getProfile(int id, bool includeGames);
    // asNew: the profile is added to the user's profiles once the service
    // took it.
    bool saveUserProfile(const std::shared_ptr<TZULUserProfile> &profile, bool asNew, bool applyDOSBoxGraphicsToAll);
    bool deleteUserProfile(const std::shared_ptr<TZULUserProfile> &userProfile);

    // --- Game list -------------------------------------------------------------
    bool getGameList();
    bool getGameListingUsers(TZULGameListing &gameListing);

    // --- User games ----------------------------------------------------------
    bool userGameStarted(int userGameId);
    bool getUserGame(TZULUserGame &userGame);
    // These act on the selected profile and fail without one.
    bool createUserGame(const std::shared_ptr<TZULUserGame> &userGame, bool applyDOSBoxGraphicsToAll);
    bool updateUserGame(const std::shared_ptr<TZULUserGame> &userGame, bool applyDOSBoxGraphicsToAll);
    bool deleteUserGame(const std::shared_ptr<TZULUserGame> &userGame);
    // Start a single-player or setup launch with the service's launch
    // document; true once the launch was created (it runs on its own).
    bool runGame(const std::shared_ptr<TZULUserGame> &userGame,
                 const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient, bool toPrompt,
                 bool debugMode);
    bool runGameSetup(const std::shared_ptr<TZULUserGame> &userGame,
                      const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient,
                      const std::shared_ptr<TZULGameRoom> &gameroom, bool debugMode, bool mapperMode);

    // --- Servers -----------------------------------------------------------------
    // Fetches one server: the cached record of that ID is updated, or a new
    // one is added (and to the user's servers when it is the user's own).
    bool getServer(const std::string &id, std::shared_ptr<clienttypes::TZULServer> &server);
    bool getServer(const std::string &id);

    // --- Game rooms ------------------------------------------------------------
    // Merges the service's room list into GameRooms: listed rooms are
    // updated or added and marked Refreshed; the others keep Refreshed
    // false unless their game runs here.
    bool getGameRooms();
    // With gameroom set, that room is updated from the answer; with it null,
    // the cached room of the ID is returned as it is, or a new one is added
    // and returned.
    bool getGameRoom(const std::string &id, std::shared_ptr<TZULGameRoom> &gameroom);
    // server: the chosen server, or null for a peer-to-peer room (isP2P) or
    // a room this machine hosts at localServerHost. codec, codecQuality and
    // custom may be null. gameroom receives the new room.
    bool createGameRoom(const std::string &name, TZULGame &game, int maxNodes, const TZULAvailableServer *server,
                        const std::string &localServerHost, bool isPermanent, bool allowFriends,
                        bool allowMaxNodesChange, bool autoLaunch, bool allowAudioChat, const TZULAudioChatCodec *codec,
                        const TZULAudioChatCodecQuality *codecQuality, std::shared_ptr<TZULGameRoom> &gameroom,
                        TKEZData *custom, bool announceToLobby, bool announceToDiscord, bool isP2P,
                        const std::string &password, bool roomAllowFriends);
    bool updateGameRoom(const std::string &name, int maxNodes, const TZULAvailableServer *server,
                        const std::string &localServerHost, bool isPermanent, bool allowFriends,
                        bool allowMaxNodesChange, bool autoLaunch, bool allowAudioChat, const TZULAudioChatCodec *codec,
                        const TZULAudioChatCodecQuality *codecQuality, const std::shared_ptr<TZULGameRoom> &gameroom,
                        TKEZData *custom, bool isP2P, const std::string &password, bool roomAllowFriends);
    // The cached room is marked Deleting first (it stays so on failure) and
    // leaves GameRooms on success.
    bool deleteGameRoom(const std::string &id);
    bool announceGameRoom(const TZULGameRoom &gameroom);
    bool getAvailableServers(int gameId, int maxNodes, const std::string &serverId);
    // dataIn receives the answer (the caller reads "ConnectedUsers").
    bool enterGameRoom(TZULGameRoom &gameroom, TKEZData &dataIn);
    bool updateGameRoomTempMaxNodes(const std::string &id, int tempMaxNodes);
    bool gameRoomDisconnect(TZULGameRoom &gameroom);
    // A failed launch sets the room's NotAvailable, IsFull,
    // ClientNeedsUpdate and IsExpired from the service's code.
    bool launchGame(const std::shared_ptr<TZULGameRoom> &gameroom, const std::shared_ptr<TZULUserGame> &userGame,
                    const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient, bool debugMode);

    // --- Game rooms by ID ------------------------------------------------------
    bool validateGameRoomPassword(const std::string &id, const std::string &password);
    // id: the room's server ID.
    bool validateServerPassword(const std::string &id, const std::string &password);
    bool leaveGameRoom(const std::string &id);
    bool kickUserFromGameRoom(const std::string &id, const std::string &displayName);
    bool updateGameRoomAudioChat(const std::string &id, bool audioChatEnabled);
    bool gameRoomConnect(const std::string &id, bool audioChatEnabled);
    bool gameRoomDownload(const std::string &id, bool downloading);

    // --- Friends -----------------------------------------------------------------
    // friendOut: the new friend; empty after a failure.
    bool createFriend(int userId, std::optional<TZULUserFriend> &friendOut);
    bool deleteFriend(int userId);

    // --- User chat rooms and auto-join rooms ---------------------------------------
    // room: the new room, one of the user's own; null after a failure.
    bool createChatRoom(const std::string &name, const std::string &topic, bool friendsOnly,
                        std::shared_ptr<TZULUserChatRoom> &room);
    bool updateUserChatRoom(const TZULUserChatRoom &room);
    bool deleteUserChatRoom(int64_t id);
    // code: 0, or the status code of a failure. Entering updates the topic
    // and the friends-only flag of the room in the user's or the public list.
    bool enterUserChatRoom(int64_t id, int &code);
    // Merges the public list as getGameRooms merges the rooms.
    bool getUserChatRooms();
    bool addAutoJoinChatRoom(const std::string &channel, const std::string &name,
                             const std::shared_ptr<TChatChannel> &chatChannel);
    bool deleteAutoJoinChatRoom(const std::string &channel);

    // ======================================================================
    // Add-ons, own servers, statistics and reports
    // ======================================================================

    // --- Add-ons ("custom objects") ----------------------------------------
    // Uploads the zip at filename (a full path) as a new add-on of gameId.
    // files: the add-on's file list; modFolder is sent in its place when it
    // is empty. A zip that cannot be read fails with status -1 before any
    // request. On success, for a catalogue game and a game type below 4, the
    // new add-on is appended to the game's "Custom" list and customObj
    // points to it (a node of the game's data); otherwise customObj is null.
    bool addGameCustomObject(TKEZData *&customObj, int gameId, int objectTypeId, int categoryId, int gameTypeId,
                             bool allowSinglePlayer, int mode, const std::string &filename, const std::string &name,
                             const std::string &author, const std::string &description, const std::string &files,
                             int fileCount, const std::string &modFolder, bool requiresExeHack,
                             bool requiresDeHacked, bool requiresDeuSF, int deuSFMethod,
                             const std::string &deuSFFilename, const std::string &modSoundFile, bool standalone,
                             bool isACEEngineMod, bool ACEEngineModCompatible);
    // Edits a cached add-on (obj). hash: MD5 of the local zip at filename,
    // or empty; the zip is sent again only when hash differs from obj's.
    // On success obj takes the values sent.
    bool updateGameCustomObject(TKEZData &obj, const std::string &hash, int objectTypeId, int categoryId,
                                int gameTypeId, bool allowSinglePlayer, int mode, const std::string &filename,
                                const std::string &name, const std::string &author, const std::string &description,
                                const std::string &files, int fileCount, const std::string &modFolder,
                                bool requiresExeHack, bool requiresDeHacked, bool requiresDeuSF, int deuSFMethod,
                                const std::string &deuSFFilename, const std::string &modSoundFile, bool standalone,
                                bool isACEEngineMod, bool ACEEngineModCompatible);
    // The caller updates its lists.
    bool deleteGameCustomObject(const std::string &id);
    // The add-on's zip into destFilename; the file is only replaced by a
    // complete download. onBegin and onData report progress.
    bool downloadGameCustomObject(const std::string &id, const std::string &destFilename, TKEZHTTPEvent onBegin,
                                  TKEZDocDataEvent onData);
    // The whole answer goes into cache (reviews); unchanged on failure.
    bool getGameCustomObjectCache(TKEZData &cache);
    bool getGameCustomObjectReviews(TKEZData &gameMod, TKEZData &reviews);
    // On success the add-on gets the new average and count and the user's
    // own rating and comments.
    bool gameCustomObjectRate(TKEZData &gameMod, int rating, const std::string &comments);
    // Copies the user's rating and comments into the add-on.
    bool getGameCustomObjectUserRating(TKEZData &gameMod);
    // Sets the add-ons of a user game (custom may be null or empty: none),
    // then reads the user game again; the result is that read's.
    bool updateUserGameCustomObjects(TZULUserGame &userGame, TKEZData *custom);

    // --- Own servers and server statistics ---------------------------------
    // Updates the cached record of that ID; nothing when it is not cached.
    bool getUserServer(const std::string &id);
    // Removes the server from Servers and from the user's servers.
    bool deleteUserServer(const std::shared_ptr<clienttypes::TZULServer> &server);
    // The user's server of that ID takes the country's name and code, when
    // both are cached.
    bool updateUserServerCountry(const std::string &serverId, int countryId);
    // The answer becomes the cached server's Stats (StatsActivity); an
    // uncached server is left alone. isUserServer changes nothing.
    bool getServerStats(const std::string &id, bool isUserServer);
    bool getServerStatsActivity(const std::string &id, bool isUserServer);

    // --- Statistics ----------------------------------------------------------
    // Posts a copy of a game's statistics document; on success calls
    // onUserXP, then onUserGameXP, when assigned.
    bool uploadGameStats(const std::shared_ptr<TZULGameDriver> &gameDriver, const TKEZData &stats,
                         const TZULClientUserXPEvent &onUserXP, const TZULClientUserGameXPEvent &onUserGameXP);
    // LeaderBoardResults becomes a copy of the answer.
    bool getLeaderBoard(int gameId, int countryId);

    // --- Reports -------------------------------------------------------------
    // A bug report; severity and reproducibility are sent in lower case.
    // sysInfo: the system information report text, sent only with
    // includeSysInfo.
    bool reportBug(const std::string &summary, const std::string &description, const std::string &severity,
                   const std::string &reproducibility, const std::string &stepsToReproduce, bool includeSysInfo,
                   const std::string &sysInfo);
    bool requestFeature(const std::string &summary, const std::string &description);
    // ======================================================================

protected:
    // s without leading and trailing blanks.
    static std::string TrimText(const std::string &s);
    // path followed by "?" and the parameters, each value percent-encoded.
    static std::string QueryPath(std::string_view path,
                                 std::initializer_list<std::pair<std::string_view, std::string>> params);
    // A request holding one "ID" key.
    static std::unique_ptr<TKEZData> IDRequest(const std::string &id);
    static std::unique_ptr<TKEZData> IDRequest(int64_t id);

    // The managed data file rule: data from the file when it exists, else
    // from a GET of path, saved to the file. lrBroken: the file exists but
    // could not be read (data holds what was read, so the cache is rebuilt
    // from it); lrFailed: the fetch failed and the cache stays as it is.
    // save writes fetched data to the file (a plain compact, escaped write
    // when empty).
    enum TLoadResult { lrLoaded, lrBroken, lrFailed };
    using TSaveDataFile = std::function<void(TKEZData &data, const std::string &filename)>;
    TLoadResult LoadOrFetch(const std::string &filename, const std::string &path, TKEZData &data,
                            const TSaveDataFile &save = {});

    // The program folder's conf/games/ folder, with a trailing "/".
    std::string GamesConfDir() const;
    // The file of a game's options file name and suffix in GamesConfDir;
    // "" when the name is not one plain file name.
    std::string GameOptionsFile(const TZULGame &game, const char *suffix) const;
    // The address the service is told for a room this machine hosts: the
    // machine's network address as the socket layer reports it.
    virtual std::string LocalIPAddress();
    // The hosting keys of a room request ("ServerID", "Host", "LocalAddress").
    void AddRoomHost(TKEZData &request, const TZULAvailableServer *server, const std::string &localServerHost,
                     bool isP2P, const TZULGameRoom *existing);
    // The keys create and update share, from "MaxNodes" to "Custom".
    static void AddRoomSettings(TKEZData &request, bool isPermanent, bool allowFriends, bool allowMaxNodesChange,
                                bool autoLaunch, bool allowAudioChat, const TZULAudioChatCodec *codec,
                                const TZULAudioChatCodecQuality *codecQuality);
    // GET path, then hand the answer to a new launch.
    bool StartLaunch(const std::string &path, TZULClientLauncherMode mode,
                     const std::shared_ptr<TZULUserGame> &userGame,
                     const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient,
                     const std::shared_ptr<TZULGameRoom> &gameroom, bool toPrompt, bool debugMode, bool mapperMode);
    bool HaveLauncher();
    void CreateLauncher(TKEZData &answer, TZULClientLauncherMode mode, const std::shared_ptr<TZULUserGame> &userGame,
                        const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient,
                        const std::shared_ptr<TZULGameRoom> &gameroom, bool toPrompt, bool debugMode, bool mapperMode);
    // The selected profile for a user game call; false (with the status)
    // when there is no user game or no profile.
    bool NeedSelectedProfile(const std::shared_ptr<TZULUserGame> &userGame);
    static std::unique_ptr<TKEZData> UserGameRequest(const TZULUserGame &userGame, bool applyDOSBoxGraphicsToAll);
    // Links a room to its cached server record, when there is one.
    void LinkRoomServer(TZULGameRoom &room);

    TZULClientLauncherFactory *FLauncherFactory = nullptr;

private:
    // The user's own servers after the server list was rebuilt, and after
    // one server was added to it.
    void UserServersRebuilt();
    void UserServerAdded(const std::shared_ptr<clienttypes::TZULServer> &server);

    // The answer of the server statistics request at path becomes the cached
    // server's document that target picks; an uncached server is left alone.
    bool getServerDocument(const std::string &path, const std::string &id,
                           TKEZData *(clienttypes::TZULServer::*target)() const);

    // Countries and languages: the list refilled from the data file's array.
    template <class TItem, class TList>
    bool LoadCodedList(const std::string &filename, const std::string &path, const char *arrayName, TList &list);

    std::string FClientVersion;
    std::string FProgramDir;
    std::unique_ptr<TZULUser> FUser;
    TZULGameRooms FGameRooms;
    TZULGames FGames;
    TZULServers FServers;
    TZULAvailableServers FAvailableServers;
    bool FLocalServerEnabled = false;
    std::string FLocalServerHost;
    TZULAudioChatCodecs FAudioChatCodecs;
    TZULGameConfigTypes FGameConfigTypes;
    std::unique_ptr<TDOSBoxSettingsOptions> FDOSBoxSettingsOptions;
    TZULCountries FCountries;
    TZULLanguages FLanguages;
    TZULPlayerSearchResults FPlayerSearchResults;
    std::unique_ptr<TKEZData> FLeaderBoardResults;
    TDateTime FGamesRequestDateTime = 0;
    TDateTime FServersRequestDateTime = 0;
    int FSelectedProfileID = 0;
    std::shared_ptr<TZULUserProfile> FSelectedProfile;
    TZULUserChatRooms FUserChatRooms{0};
    int FMaxChannels = 0;
    int FMaxAutoJoinChannels = 0;
    TZULGameList FGameList;
    bool FIsOnline = false;
};

} // namespace zul
