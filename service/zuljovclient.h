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
#pragma once

#include "service/clientlauncher_iface.h"
#include "service/clienttypes_countries.h"
#include "service/jovclient.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace zul {

// Called once per online user by getUsers, on the calling thread.
using TProcessZULUserProc = std::function<void(const std::string &name, bool isIdle)>;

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
    TZULCountries &Countries() { return FCountries; }
    TZULLanguages &Languages() { return FLanguages; }
    TZULPlayerSearchResults &PlayerSearchResults() { return FPlayerSearchResults; }
    TKEZData &LeaderBoardResults() { return *FLeaderBoardResults; }
    bool IsOnline() const { return FIsOnline; }

    // --- Managed data files ---------------------------------------------
    // Loads the file when it exists, else fetches the data and writes the
    // file; then rebuilds the cache from the data.
    bool getCountries(const std::string &filename);
    bool getLanguages(const std::string &filename);

    // --- Shared request routines -----------------------------------------
    // Copies a game's option selections ("GameOptions" items) into a
    // request: options sent as parameters become top-level keys (never one
    // the request already holds), the others items of its "GameOptions".
    static void AddGameOptionsToData(TKEZData &request, TKEZData &options);
    // The platforms this machine runs: DOSBox always, and Windows 10 when
    // Wine is installed (Windows games then run through it).
    static int GetClientPlatforms();

    // --- Users -------------------------------------------------------------
    bool changeGlobalHandle(const std::string &oldHandle, const std::string &newHandle);
    using TJOVClient::changeGlobalHandle;
    bool updateIdleStatus(bool isIdle);
    // IsOnline follows isOnline whatever the service answers.
    bool updateOnlineStatus(bool isOnline);
    bool getUsers(const TProcessZULUserProc &processUser);
    bool findPlayers(int gameId, int countryId, bool excludeIdlePlayers, int lfgOption, int levelStart, int levelEnd,
                     int gameLevelStart, int gameLevelEnd);

    // --- User games ----------------------------------------------------------
    bool userGameStarted(int userGameId);

    // --- Game rooms by ID ------------------------------------------------------
    bool validateGameRoomPassword(const std::string &id, const std::string &password);
    // id: the room's server ID.
    bool validateServerPassword(const std::string &id, const std::string &password);
    bool leaveGameRoom(const std::string &id);
    bool kickUserFromGameRoom(const std::string &id, const std::string &displayName);
    bool updateGameRoomAudioChat(const std::string &id, bool audioChatEnabled);
    bool gameRoomConnect(const std::string &id, bool audioChatEnabled);
    bool gameRoomDownload(const std::string &id, bool downloading);

protected:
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
    enum TLoadResult { lrLoaded, lrBroken, lrFailed };
    TLoadResult LoadOrFetch(const std::string &filename, const std::string &path, TKEZData &data);

    // The program folder's conf/games/ folder, with a trailing "/".
    std::string GamesConfDir() const;

    TZULClientLauncherFactory *FLauncherFactory = nullptr;

private:
    // Countries and languages: the list refilled from the data file's array.
    template <class TItem, class TList>
    bool LoadCodedList(const std::string &filename, const std::string &path, const char *arrayName, TList &list);

    std::string FClientVersion;
    std::string FProgramDir;
    TZULCountries FCountries;
    TZULLanguages FLanguages;
    TZULPlayerSearchResults FPlayerSearchResults;
    std::unique_ptr<TKEZData> FLeaderBoardResults;
    bool FIsOnline = false;
};

} // namespace zul
