// The local service's world and its state for the run: the accounts, games,
// servers and rooms of the world file, the sessions signed in, and the rooms
// created, entered, left and deleted. Serve registers the web API on a
// stand-in HTTPS server; events go out through the notifier.
//
// TWorld lives in localservice/world.cpp (the world file, sessions, users and
// rooms) and world_play.cpp, world_addons.cpp, world_chatrooms.cpp and
// world_stats.cpp, as its declarations below are grouped.
#pragma once

#include "localservice/ircadmin.h"
#include "tests/support/standin_service.h"

#include "foundation/KEZData.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zul::localservice {

// An answer with the JSON body.
zul::test::TScriptedAnswer JSON(std::string body);
// The members of an object's JSON text without its braces.
std::string Members(const TKEZData &data);

struct TAccount {
    int ID = 0;
    std::string UserName, Password, DisplayName;
    int Level = 1;
    int64_t XP = 0;
};

class TWorld {
public:
    bool Load(const std::string &fileName, std::string &error);
    const std::vector<TAccount> &Accounts() const { return FAccounts; }
    const std::string &ChatPassword() const { return FChatPassword; }
    const std::string &AppKey() const { return FAppKey; }
    const std::string &PrivateKey() const { return FPrivateKey; }

    void SetNotifier(TIRCAdmin *admin);
    void Serve(zul::test::TStandinService &svc);
    // The folder that holds every account's installed games.
    const std::string &GamesFolder() const { return FGamesFolder; }

private:
    using TSignedInHandler = std::function<zul::test::TScriptedAnswer(const TAccount &, const zul::test::TRecordedRequest &)>;
    // A handler for signed-in callers only; it runs under the state's lock.
    void HandleSignedIn(zul::test::TStandinService &svc, const std::string &method, const std::string &path,
                        TSignedInHandler handler);
    // The account a request's bearer token belongs to; null when none.
    const TAccount *Caller(const zul::test::TRecordedRequest &r) const;
    std::string RoomsJSON() const;
    // Puts the account in the room (or takes it out) and tells the lobby;
    // the room, null when there is no such room. Lock held.
    TKEZData *MoveRoomPlayer(const std::string &roomId, const TAccount &a, bool enters);
    // The account's one profile, with every game of the world.
    std::string ProfileJSON(const TAccount &a) const;
    void Notify(const std::string &channel, int id, const std::string &user, const std::string &roomId, int gameId,
                bool audioChatEnabled = false);

    // world_play.cpp: the accounts' installed games and the rooms' launches.
    bool InstallGames(const std::string &worldFolder, std::string &error);
    void ServePlay(zul::test::TStandinService &svc);
    // The account's user games as a JSON array.
    std::string UserGamesJSON(const TAccount &a) const;
    // The game part of a launch document, for the user game.
    void GameDocument(TKEZData &doc, TKEZData &userGame);
    std::string LaunchDocument(const TAccount &a, const std::string &roomId, std::string &error);
    const TAccount *AccountByID(int id) const;
    bool InRoom(const TAccount &a, const std::string &roomId) const;
    // The account's friends as a JSON array, with their presence.
    std::string FriendsJSON(const TAccount &a) const;
    bool Online(int accountId) const;
    // world_addons.cpp: the add-ons, each a zip archive of its folder made at start.
    bool MakeAddOns(TKEZData &world, const std::string &worldFolder, std::string &error);
    void ServeAddOns(zul::test::TStandinService &svc);
    // world_chatrooms.cpp: the users' own chat rooms and their auto-join lists.
    void ServeChatRooms(zul::test::TStandinService &svc);
    // The chat rooms as a caller sees them (only its own with ownOnly).
    std::string ChatRoomsJSON(const TAccount &caller, bool ownOnly) const;
    std::string AutoJoinJSON(const TAccount &a) const;
    // world_stats.cpp: the statistics uploaded and the leader boards.
    void ServeStats(zul::test::TStandinService &svc);
    // The game a statistics document's ID names: a room's launch or a user game.
    int GameOfUpload(const TAccount &a, const std::string &id);

    std::vector<TAccount> FAccounts;
    std::string FChatPassword, FAppKey, FPrivateKey;
    std::string FGames, FConfigTypes, FServers; // JSON arrays
    std::vector<int> FGameIDs;
    std::map<int, std::string> FGameNames;
    std::map<int, std::string> FSavedProfiles; // account ID -> its profile's fields as last saved
    mutable std::mutex FLock;
    std::map<std::string, int> FSessions;                   // token -> account ID
    std::map<std::string, std::unique_ptr<TKEZData>> FRooms; // ID -> room
    std::map<std::string, std::string> FRoomPasswords;       // ID -> password
    std::map<std::string, std::set<int>> FRoomPlayers;       // ID -> accounts in it
    std::set<std::pair<std::string, int>> FPasswordsGiven;   // (room ID, account) that gave its password
    // Account ID -> user game ID -> the user game as the client sent it.
    std::map<int, std::map<int, std::unique_ptr<TKEZData>>> FUserGames;
    struct TLaunch {
        int TCPPort = 0, RelayPort = 0; // of the server the room's creator hosts
        bool ServerUp = false;          // the creator reached it
        std::set<int> Connected;        // accounts in the game
    };
    std::map<std::string, TLaunch> FLaunches; // room ID -> its launch
    std::map<int, std::set<int>> FFriends; // account ID -> its friends' IDs (both ways)
    struct TStatTotal {
        int64_t MP = 0, SP = 0;
    };
    // Game ID -> account ID -> statistic -> its totals.
    std::map<int, std::map<int, std::map<std::string, TStatTotal>>> FStats;
    struct TAddOn {
        std::unique_ptr<TKEZData> Record; // as the add-on lists show it
        std::shared_ptr<const std::string> Zip;
    };
    std::map<std::string, TAddOn> FAddOns; // ID -> add-on
    struct TChatRoom {
        int Owner = 0;
        std::string Name, Topic;
        bool FriendsOnly = false;
    };
    std::map<int64_t, TChatRoom> FChatRooms;
    int64_t FNextChatRoom = 1;
    std::map<int, std::set<std::string>> FAutoJoin; // account ID -> channels
    std::string FGamesFolder;
    std::map<int, std::unique_ptr<TKEZData>> FGameRecords; // game ID -> the world's game
    int FNextUserGame = 1;
    int FNextRoom = 1;
    int FNextToken = 1;
    TIRCAdmin *FAdmin = nullptr;
};

} // namespace zul::localservice
