// Playing in the local service's world: every account has the world's games
// installed in a folder of its own (the world's DOS programs copied there at
// start), its user games kept as the client last sent them, and the
// launches of game rooms. A room the creator hosts is launched by the
// creator first: the launch document makes the creator's program the room's
// server on ports picked here, and once the creator has reached that server
// (the game room connection) the room's players are told to follow.
#include "localservice/world.h"

#include "tests/support/free_udp_port.h"
#include "tests/support/standin_zulapi.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace zul::localservice {

using zul::test::TRecordedRequest;
using zul::test::ZulFail;
using zul::test::FreeTcpPort;
using zul::test::ZulOk;

namespace {

// Where the accounts' games go: ZUL_LOCALSERVICE_GAMES, else the user's
// data folder.
std::string DefaultGamesFolder()
{
    // A variable that is set but empty counts as not set. Without that test an empty XDG_DATA_HOME
    // would put the games into a folder directly under the root.
    if (const char *env = std::getenv("ZUL_LOCALSERVICE_GAMES"); env && *env)
        return env;
    if (const char *data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/zul-localservice/games";
    const char *home = std::getenv("HOME");
    return std::string(home && *home ? home : "/tmp") + "/.local/share/zul-localservice/games";
}

} // namespace

// Needs the accounts and the game records to be loaded already. It makes a folder and a user game
// for every pair of account and game, and stops at the first failure with the reason in error;
// what was installed up to then stays in place.
bool TWorld::InstallGames(const std::string &worldFolder, std::string &error)
{
    namespace fs = std::filesystem;
    FGamesFolder = DefaultGamesFolder();
    const fs::path programs = fs::path(worldFolder) / "dos";
    for (const TAccount &a : FAccounts) {
        for (int gameId : FGameIDs) {
            // Each ID in FGameIDs must have its record, because the pointer found here is used
            // without a test.
            TKEZData &game = *FGameRecords[gameId];
            const fs::path folder = fs::path(FGamesFolder) / a.UserName / game.GetStringValue("ShortName");
            std::error_code ec;
            // A folder that exists already is no error, so a later start passes here with ec
            // clear.
            fs::create_directories(folder, ec);
            // The game's program is the world's: a newer world replaces it;
            // what the game wrote stays.
            const std::string exe = game.GetStringValue("Executable");
            // The copy is skipped after a failed create_directories, which keeps that first error
            // in ec for the one check below. A game that names no executable gets only its folder.
            if (!ec && !exe.empty())
                fs::copy_file(programs / exe, folder / exe, fs::copy_options::overwrite_existing, ec);
            if (ec) {
                error = "cannot install " + game.GetStringValue("Name") + " in " + folder.string() + ": " +
                        ec.message();
                return false;
            }
            auto userGame = std::make_unique<TKEZData>();
            // Account 3 and game 12 give user game 312. Game IDs have to stay below 100 for the
            // numbers of two accounts not to overlap.
            const int id = a.ID * 100 + gameId;
            userGame->SetIntValue("ID", id);
            userGame->SetIntValue("GameID", gameId);
            userGame->SetIntValue("GameConfigTypeID", 1);
            userGame->SetStringValue("Path", folder.string() + "/");
            userGame->SetBoolValue("UseDOSBox", game.GetBoolValue("IsDOS"));
            userGame->SetIntValue("Level", 1);
            userGame->SetIntValue("XP", 0);
            FUserGames[a.ID][id] = std::move(userGame);
        }
    }
    // Games added later by request are numbered from here, above the numbers made in the loop as
    // long as account IDs stay below 1000: account 999 with game 99 gives 99999.
    FNextUserGame = 100000;
    return true;
}

// Joins the records' own JSON with commas; an account without user games gives an empty array.
std::string TWorld::UserGamesJSON(const TAccount &a) const
{
    std::string out = "[";
    auto it = FUserGames.find(a.ID);
    if (it != FUserGames.end())
        for (const auto &[id, game] : it->second) {
            if (out.size() > 1)
                out += ',';
            out += game->AsJSON();
        }
    return out + "]";
}

// Searches the accounts one by one and returns a pointer to the element itself, or null for an
// unknown ID, which callers have to test.
const TAccount *TWorld::AccountByID(int id) const
{
    for (const TAccount &a : FAccounts)
        if (a.ID == id)
            return &a;
    return nullptr;
}

// An unknown room gives false, the same as a room the account is not in.
bool TWorld::InRoom(const TAccount &a, const std::string &roomId) const
{
    auto it = FRoomPlayers.find(roomId);
    return it != FRoomPlayers.end() && it->second.count(a.ID) != 0;
}

// Fills the parts that a room's launch and a game run alone have in common. Callers must have
// checked that the game has a record, since it is used here without a test.
void TWorld::GameDocument(TKEZData &doc, TKEZData &userGame)
{
    TKEZData &game = *FGameRecords[userGame.GetIntValue("GameID")];
    doc.GetObjectValue("DOSBox")->SetStringValue("ConfFilename", "dosbox-0.74.conf");
    doc.GetObjectValue("DOSBoxSettings")->Assign(*userGame.GetObjectValue("DOSBoxSettings"));
    TKEZData &g = *doc.GetObjectValue("Game");
    g.SetIntValue("ID", game.GetIntValue("ID"));
    g.SetStringValue("Name", game.GetStringValue("Name"));
    g.SetStringValue("Exe", game.GetStringValue("Executable"));
    // Name and program come from the world's record, but the folder comes from the user game, so
    // each account plays in its own copy.
    g.SetStringValue("Path", userGame.GetStringValue("Path"));
    doc.GetObjectValue("User")->SetStringValue("Country", "DE");
}

// Returns the members of the launch document. On failure it returns an empty text and puts the
// complete failure answer into error; the launchGame request tells the two apart by the empty
// text.
std::string TWorld::LaunchDocument(const TAccount &a, const std::string &roomId, std::string &error)
{
    auto room = FRooms.find(roomId);
    if (room == FRooms.end()) {
        error = ZulFail(2063, "Room not available");
        return {};
    }
    if (!InRoom(a, roomId)) {
        error = ZulFail(2066, "You are not in this game room.");
        return {};
    }
    TKEZData &r = *room->second;
    const int gameId = r.GetIntValue("GameID");
    TKEZData *userGame = nullptr;
    // The loop does not stop at a match, so of several user games for the same game the last one
    // visited is launched.
    for (auto &[id, g] : FUserGames[a.ID])
        if (g->GetIntValue("GameID") == gameId)
            userGame = g.get();
    if (!userGame || !FGameRecords.count(gameId)) {
        error = ZulFail(2040, "You do not have this game configured.");
        return {};
    }
    if (r.GetBoolValue("IsDedicated")) {
        error = ZulFail(2065, "The room's server is not available.");
        return {};
    }
    // The room keeps its creator as a display name, so the name is compared and not the account's
    // ID.
    const bool creator = r.GetStringValue("Creator") == a.DisplayName;
    TLaunch &launch = FLaunches[roomId];
    // The creator gets new ports with each launch until the connect request sets ServerUp. From
    // then on the ports stay, so that everybody's document names the server that is really
    // running. The other players are refused until that moment, because they would be sent to
    // ports nobody listens on yet.
    if (creator && !launch.ServerUp) {
        launch.TCPPort = FreeTcpPort();
        launch.RelayPort = zul::test::FreeUdpPort();
    } else if (!creator && !launch.ServerUp) {
        error = ZulFail(2067, "The room's creator has not launched the game yet.");
        return {};
    }
    TKEZData doc;
    doc.SetStringValue("ID", roomId);
    GameDocument(doc, *userGame);
    TKEZData &g = *doc.GetObjectValue("Game");
    // The room's add-ons, for the launch to fetch what the game folder lacks.
    TKEZData &custom = *g.GetObjectValue("Custom");
    custom.Add(true);
    TKEZData &chosen = *r.GetObjectValue("Custom");
    for (int i = 0; i < chosen.Count(); ++i) {
        TKEZData &entry = *chosen.GetItem(i);
        // The room's entry may carry the add-on's ID under either spelling; "ID" is preferred when
        // it is not empty.
        auto addOn = FAddOns.find(entry.GetStringValue("ID").empty() ? entry.GetStringValue("id")
                                                                      : entry.GetStringValue("ID"));
        // An add-on that is unknown or belongs to another game is left out without failing the
        // launch.
        if (addOn != FAddOns.end() && addOn->second.Record->GetIntValue("GameID") == gameId)
            custom.Add()->Assign(*addOn->second.Record);
    }
    // Counted after the loop, so a room whose add-ons were all left out does not claim to have
    // any.
    g.SetBoolValue("HasMods", custom.Count() > 0);
    TKEZData &s = *doc.GetObjectValue("Server");
    // The loopback address: the creator's server and the players' programs are expected on this
    // one machine.
    s.SetStringValue("Host", "127.0.0.1");
    s.SetStringValue("LocalAddress", "127.0.0.1");
    s.SetIntValue("Port", launch.TCPPort);
    s.SetIntValue("RelayPort", launch.RelayPort);
    s.SetIntValue("RelayType", 1);
    // The creator's document and the players' differ in this value: it makes the creator's program
    // the server, while the ports are the same for both.
    s.SetBoolValue("IsServer", creator);
    s.SetBoolValue("IsDedicated", false);
    s.SetBoolValue("IsP2P", false);
    // Voice as the room was made with it: the creator's program hosts the
    // voice server beside the room's server.
    s.SetBoolValue("AllowAudioChat", r.GetBoolValue("AllowAudioChat"));
    s.SetIntValue("ACCodec", r.GetIntValue("AudioChatCodecID"));
    s.SetIntValue("ACCodecQ", r.GetIntValue("AudioChatCodecQualityID"));
    doc.SetIntValue("TempMaxNodes", r.GetIntValue("MaxNodes"));
    return Members(doc);
}

// An account is online while at least one session token belongs to it, so ending one of two
// sessions does not take it offline.
bool TWorld::Online(int accountId) const
{
    for (const auto &[token, id] : FSessions)
        if (id == accountId)
            return true;
    return false;
}

std::string TWorld::FriendsJSON(const TAccount &a) const
{
    TKEZData list;
    list.Add(true);
    auto it = FFriends.find(a.ID);
    if (it != FFriends.end())
        for (int id : it->second)
            if (const TAccount *f = AccountByID(id)) {
                TKEZData *item = list.Add();
                item->SetIntValue("ID", f->ID);
                item->SetStringValue("Name", f->DisplayName);
                item->SetBoolValue("IsOnline", Online(f->ID));
                item->SetBoolValue("IsIdle", false);
            }
    return list.AsJSON();
}

// Registers the requests for play and, through the three calls at the top, those for statistics,
// add-ons and chat rooms. The handlers hold a pointer to this world, so it has to live as long as
// the service can call them.
void TWorld::ServePlay(zul::test::TStandinService &svc)
{
    ServeStats(svc);
    ServeAddOns(svc);
    ServeChatRooms(svc);

    // Friends: a friendship the invited user accepted holds both ways.
    HandleSignedIn(svc, "POST", "/api/zul/user/friend", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        const TAccount *other = AccountByID(body.GetIntValue("ID"));
        if (!other || other->ID == a.ID)
            return JSON(ZulFail(2071, "Invalid friend ID"));
        // Looking at the caller's side is enough, because the two sides are always inserted
        // together and erased together in these handlers.
        if (FFriends[a.ID].count(other->ID))
            return JSON(ZulFail(2072, "Already friends"));
        FFriends[a.ID].insert(other->ID);
        FFriends[other->ID].insert(a.ID);
        TKEZData answer;
        answer.SetIntValue("UserID", other->ID);
        answer.SetStringValue("Name", other->DisplayName);
        answer.SetBoolValue("IsOnline", Online(other->ID));
        answer.SetBoolValue("IsIdle", false);
        return JSON(ZulOk(Members(answer)));
    });
    HandleSignedIn(svc, "DELETE", "/api/zul/user/friend", [this](const TAccount &a, const TRecordedRequest &r) {
        const int other = std::atoi(r.Param("id").c_str());
        // Both directions go, whoever asks. Ending a friendship that does not exist succeeds as
        // well.
        FFriends[a.ID].erase(other);
        FFriends[other].erase(a.ID);
        return JSON(ZulOk());
    });

    // The user's games: the profile's list, one game, and its changes.
    HandleSignedIn(svc, "GET", "/api/zul/user/profile/game", [this](const TAccount &a, const TRecordedRequest &r) {
        // Only the caller's own games are searched, so the ID of another account's game is
        // answered like an unknown one.
        auto &games = FUserGames[a.ID];
        auto it = games.find(std::atoi(r.Param("id").c_str()));
        if (it == games.end())
            return JSON(ZulFail(2041, "No such game in your profile."));
        return JSON(ZulOk(Members(*it->second)));
    });
    HandleSignedIn(svc, "PUT", "/api/zul/user/profile/game", [this](const TAccount &a, const TRecordedRequest &r) {
        auto sent = std::make_unique<TKEZData>(r.Body);
        auto &games = FUserGames[a.ID];
        // The document replaces the whole record and is not merged into it: a member the client
        // leaves out is gone afterwards. Finding the record by the ID that was sent keeps the
        // map's key and the record's ID equal.
        auto it = games.find(sent->GetIntValue("ID"));
        if (it == games.end())
            return JSON(ZulFail(2041, "No such game in your profile."));
        // These two members are dropped before the record is kept, here and when a game is added,
        // so the profile does not return them.
        sent->Delete("isDOSBoxStaging");
        sent->Delete("ApplyGraphicsToAll");
        it->second = std::move(sent);
        return JSON(ZulOk());
    });
    HandleSignedIn(svc, "POST", "/api/zul/user/profile/game", [this](const TAccount &a, const TRecordedRequest &r) {
        auto sent = std::make_unique<TKEZData>(r.Body);
        // The game must be one of the world's, or no launch document could be made for it later.
        if (!FGameRecords.count(sent->GetIntValue("GameID")))
            return JSON(ZulFail(2042, "No such game."));
        sent->Delete("isDOSBoxStaging");
        sent->Delete("ApplyGraphicsToAll");
        const int id = FNextUserGame++;
        // Replaces any ID the client sent, so that the record agrees with its key in the map.
        sent->SetIntValue("ID", id);
        FUserGames[a.ID][id] = std::move(sent);
        return JSON(ZulOk(R"("ID":)" + std::to_string(id) + R"(,"Level":1,"XP":0)"));
    });
    HandleSignedIn(svc, "DELETE", "/api/zul/user/profile/game", [this](const TAccount &a, const TRecordedRequest &r) {
        // Only the record is removed; the game's folder stays on disk. An unknown ID succeeds too.
        FUserGames[a.ID].erase(std::atoi(r.Param("id").c_str()));
        return JSON(ZulOk());
    });

    // What the server a creator hosts reports while it runs.
    for (const char *report : {"/api/zul/user/server/setOnlineStatus", "/api/zul/user/server/updateConnectionCount",
                               "/api/zul/user/server/updateHost"})
        HandleSignedIn(svc, "PUT", report, [](const TAccount &, const TRecordedRequest &) { return JSON(ZulOk()); });

    // A user game run alone, or its setup: the document of the game alone.
    for (const char *run : {"/api/zul/user/profile/game/runSinglePlayer", "/api/zul/user/profile/game/runSetup"})
        HandleSignedIn(svc, "GET", run, [this](const TAccount &a, const TRecordedRequest &r) {
            auto &games = FUserGames[a.ID];
            auto it = games.find(std::atoi(r.Param("id").c_str()));
            // The game is checked again although adding one checks it, because a PUT can have
            // replaced the record with one that names another game. GameDocument relies on it.
            if (it == games.end() || !FGameRecords.count(it->second->GetIntValue("GameID")))
                return JSON(ZulFail(2041, "No such game in your profile."));
            TKEZData doc;
            // The ID is the user game's number here and the room's ID in a room's launch;
            // GameOfUpload accepts both kinds when statistics come in.
            doc.SetStringValue("ID", std::to_string(it->first));
            GameDocument(doc, *it->second);
            return JSON(ZulOk(Members(doc)));
        });
    HandleSignedIn(svc, "PUT", "/api/zul/user/profile/game/spGameStarted",
                   [](const TAccount &, const TRecordedRequest &) { return JSON(ZulOk()); });

    // A room's launch: the document, the game room connection, its end.
    HandleSignedIn(svc, "POST", "/api/zul/gameroom/launchGame", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        std::string error;
        std::string doc = LaunchDocument(a, body.GetStringValue("ID"), error);
        return JSON(doc.empty() ? error : ZulOk(doc));
    });
    HandleSignedIn(svc, "PUT", "/api/zul/gameroom/connect", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        const std::string id = body.GetStringValue("ID");
        auto room = FRooms.find(id);
        auto launch = FLaunches.find(id);
        // A launch has to exist, so connecting works only after launchGame was called for the
        // room.
        if (room == FRooms.end() || launch == FLaunches.end() || !InRoom(a, id))
            return JSON(ZulFail(2063, "Room not available"));
        launch->second.Connected.insert(a.ID);
        Notify(id, 202, a.DisplayName, id, 0, body.GetBoolValue("AudioChatEnabled"));
        // Counted from the connected accounts, so the room's number follows each connect and
        // disconnect.
        room->second->SetIntValue("CurNodes", static_cast<int>(launch->second.Connected.size()));
        // True only for the creator's first connection of a launch; connecting again does not call
        // the players a second time.
        if (room->second->GetStringValue("Creator") == a.DisplayName && !launch->second.ServerUp) {
            // The creator's server runs: the others follow.
            launch->second.ServerUp = true;
            Notify(id, 403, a.DisplayName, id, room->second->GetIntValue("GameID"));
        }
        return JSON(ZulOk());
    });
    HandleSignedIn(svc, "PUT", "/api/zul/gameroom/disconnect", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        const std::string id = body.GetStringValue("ID");
        auto room = FRooms.find(id);
        auto launch = FLaunches.find(id);
        int left = 0;
        if (launch != FLaunches.end()) {
            // The notice goes out only if the account was connected, so a repeated disconnect
            // stays silent.
            if (launch->second.Connected.erase(a.ID))
                Notify(id, 203, a.DisplayName, id, 0);
            // Read before the launch may be erased below, which destroys the set being counted.
            // With the creator and two players connected, the creator's leaving gives 2.
            left = static_cast<int>(launch->second.Connected.size());
            // The creator's server ends with the creator's game.
            if (room != FRooms.end() && room->second->GetStringValue("Creator") == a.DisplayName)
                FLaunches.erase(launch);
        }
        // A room without a launch is set to 0. The room and the launch are looked up separately,
        // since either may be gone.
        if (room != FRooms.end())
            room->second->SetIntValue("CurNodes", left);
        return JSON(ZulOk(R"("TempMaxNodes":)" +
                            std::to_string(room != FRooms.end() ? room->second->GetIntValue("MaxNodes") : 0)));
    });
}

} // namespace zul::localservice
