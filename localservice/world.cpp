/*
 * Reads the data file into the service's state and answers the web API from it. Load has to run
 * before Serve, which copies some of the lists into fixed answers as it registers them. From then
 * on requests drive the state: signing in puts a token in FSessions, Caller turns a request's
 * token back into an account, and the room handlers change FRooms and the maps that share its room
 * IDs, then send an event through Notify. FLock guards what changes: HandleSignedIn takes it for
 * its handlers, the other handlers that use this state take it themselves, and the helpers expect
 * it held.
 */
#include "localservice/world.h"

#include "tests/support/standin_zulapi.h"

#include "foundation/KEZUtils.h"
#include "foundation/base64.h"

#include <cstdlib>
#include <random>

namespace zul::localservice {

using zul::test::TRecordedRequest;
using zul::test::TScriptedAnswer;
using zul::test::ZulFail;
using zul::test::ZulOk;

TScriptedAnswer JSON(std::string body)
{
    TScriptedAnswer a;
    a.Body = std::move(body);
    return a;
}

// Cuts off the first and last character without looking at them, so {"ID":3} becomes "ID":3 and {}
// becomes an empty string. Callers paste the result into larger JSON text, and one that puts a
// comma after it needs at least one member in data.
std::string Members(const TKEZData &data)
{
    const std::string json = data.AsJSON();
    return json.size() >= 2 ? json.substr(1, json.size() - 2) : std::string();
}

namespace {

const char *const kLobby = "zul-lobby";

// The text is pasted behind a key such as "Games":, so a list the file leaves out must still read
// as an empty array.
std::string ArrayJSON(TKEZData &world, const char *name)
{
    if (!world.KeyExists(name))
        return "[]";
    return world.GetObjectValue(name)->AsJSON();
}

// Draws 32 hex digits one by one. None of them needs escaping, so the result can be pasted into
// JSON text as it is.
std::string RandomToken()
{
    std::random_device rd;
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i)
        out += hex[rd() % 16];
    return out;
}

} // namespace

// Takes no lock, so it must finish before requests are served. It appends to FAccounts and
// FGameIDs, so a second call would add to the first world, and after a failure the members read so
// far stay filled.
bool TWorld::Load(const std::string &fileName, std::string &error)
{
    TKEZData world;
    if (!world.LoadJSONFromFile(fileName)) {
        error = "cannot read the world file " + fileName;
        return false;
    }
    FChatPassword = world.GetStringValue("chatPassword");
    FAppKey = world.GetStringValue("appKey");
    FPrivateKey = world.GetStringValue("privateKey");
    TKEZData *accounts = world.GetObjectValue("accounts");
    for (int i = 0; i < accounts->Count(); ++i) {
        TKEZData *a = accounts->GetItem(i);
        FAccounts.push_back({a->GetIntValue("ID"), a->GetStringValue("UserName"), a->GetStringValue("Password"),
                             a->GetStringValue("DisplayName"), a->GetIntValue("Level"), a->GetInt64Value("XP")});
    }
    // The two keys must be exactly 32 bytes long. This is checked before the slower work on
    // add-ons and games starts.
    if (FAccounts.empty() || FAppKey.size() != 32 || FPrivateKey.size() != 32) {
        error = "the world file " + fileName + " needs accounts and a 32-character appKey and privateKey";
        return false;
    }
    FGames = ArrayJSON(world, "games");
    TKEZData *games = world.GetObjectValue("games");
    for (int i = 0; i < games->Count(); ++i)
    {
        FGameIDs.push_back(games->GetItem(i)->GetIntValue("ID"));
        FGameNames[FGameIDs.back()] = games->GetItem(i)->GetStringValue("Name");
        // The record is cloned because the parsed file is a local of Load and is gone when it
        // returns.
        FGameRecords[FGameIDs.back()] = games->GetItem(i)->Clone();
    }
    FConfigTypes = ArrayJSON(world, "configTypes");
    FServers = ArrayJSON(world, "servers");
    // Rooms come after games because each room takes its game's name from FGameNames.
    TKEZData *rooms = world.GetObjectValue("rooms");
    for (int i = 0; i < rooms->Count(); ++i) {
        TKEZData *r = rooms->GetItem(i);
        auto room = r->Clone();
        // The handlers recognise a room's creator by comparing this text with the caller's display
        // name, so Owner in the file has to hold a display name, not a user name.
        room->SetStringValue("Creator", r->GetStringValue("Owner"));
        room->SetStringValue("GameName", FGameNames[r->GetIntValue("GameID")]);
        room->SetBoolValue("CanEnter", true);
        room->SetBoolValue("IsPermanent", true);
        room->SetStringValue("ServerID", "s1");
        room->SetBoolValue("IsDedicated", true);
        FRooms[r->GetStringValue("ID")] = std::move(room);
    }
    // The add-ons and games are looked up beside the world file: data/world.json gives the folder
    // data, and a bare world.json gives the current folder.
    const auto slash = fileName.find_last_of('/');
    const std::string folder = slash == std::string::npos ? std::string(".") : fileName.substr(0, slash);
    // InstallGames runs only when the add-ons could be made, so error tells of the first step that
    // failed.
    return MakeAddOns(world, folder, error) && InstallGames(folder, error);
}

// The notifier is not owned here. Because the room handlers send their events under the same lock,
// none of them is still using the old notifier when this returns, and the caller can then stop it.
// Null turns events off.
void TWorld::SetNotifier(TIRCAdmin *admin)
{
    std::lock_guard lock(FLock);
    FAdmin = admin;
}

// Goes from header to token, from token to account ID in FSessions, and from there to the account;
// a failure at any step gives null. The pointer leads into FAccounts, so the lock must be held
// while it is used, as a display name can change.
const TAccount *TWorld::Caller(const TRecordedRequest &r) const
{
    std::string auth = r.Header("Authorization");
    if (auth.rfind("Bearer ", 0) != 0)
        return nullptr;
    // The client sends the token in Base64, while FSessions is keyed by the plain token; 7 is the
    // length of "Bearer " with its blank.
    const std::string token = Base64Decode(auth.substr(7));
    auto it = FSessions.find(token);
    if (it == FSessions.end())
        return nullptr;
    for (const TAccount &a : FAccounts)
        if (a.ID == it->second)
            return &a;
    return nullptr;
}

std::string TWorld::ProfileJSON(const TAccount &a) const
{
    // A profile the account saved keeps the fields it was sent with.
    const auto saved = FSavedProfiles.find(a.ID);
    // Without a saved profile the ID is made from the account's: account 3 has profile 31. The PUT
    // handler for the profile accepts that same number only, so the two formulas must change
    // together.
    const std::string fields = saved != FSavedProfiles.end()
                                   ? saved->second
                                   : R"("ID":)" + std::to_string(a.ID * 10 + 1) +
                                         R"(,"Name":"Main","NeedDOSBoxSettings":true)";
    return "{" + fields + R"(,"Games":)" + UserGamesJSON(a) + "}";
}

// An output longer than its opening bracket means a room was already written and a comma is due;
// no rooms gives []. The order is that of the ID text, so room-10 comes before room-2.
std::string TWorld::RoomsJSON() const
{
    std::string out = "[";
    for (const auto &[id, room] : FRooms) {
        if (out.size() > 1)
            out += ',';
        out += room->AsJSON();
    }
    return out + "]";
}

// Does nothing while no notifier is set. It reads FAdmin, so the caller holds the lock.
void TWorld::Notify(const std::string &channel, int id, const std::string &user, const std::string &roomId,
                    int gameId, bool audioChatEnabled)
{
    if (!FAdmin)
        return;
    TKEZData event;
    event.SetIntValue("ID", id);
    event.SetStringValue("User", user);
    event.SetStringValue("GameRoomID", roomId);
    // A game ID of 0 means the caller names no game, and the event then has no GameID at all.
    if (gameId)
        event.SetIntValue("GameID", gameId);
    event.SetBoolValue("IsAnnouncement", false);
    // Whether a player who connected to the game talks in its voice chat.
    if (audioChatEnabled)
        event.SetBoolValue("AudioChatEnabled", true);
    FAdmin->NoticeChannel(channel, event);
}

void TWorld::HandleSignedIn(zul::test::TStandinService &svc, const std::string &method, const std::string &path,
                            TSignedInHandler handler)
{
    svc.Handle(method, path, [this, handler = std::move(handler)](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        const TAccount *a = Caller(r);
        if (!a)
            return JSON(ZulFail(1002, "Not logged in."));
        return handler(*a, r);
    });
}

// The handlers keep a pointer to this world, so it must outlive the service's run.
void TWorld::Serve(zul::test::TStandinService &svc)
{
    // Everything the client calls answers; the world's own state replaces
    // the sample answers below.
    zul::test::AddZulAPIEndpoints(svc);
    zul::test::AddAccountPageEndpoints(svc);

    // This ID is not entered in FSessions, so it signs no one in; that takes the PUT below.
    svc.Handle("GET", "/api/session", [](const TRecordedRequest &) {
        // Every caller is on this machine.
        return JSON(ZulOk(R"("id":"sess-)" + RandomToken() + R"(","RemoteAddress":"127.0.0.1")"));
    });
    svc.Handle("PUT", "/api/session", [this](const TRecordedRequest &r) {
        TKEZData body(r.Body);
        const std::string user = body.GetStringValue("username");
        const std::string password = body.GetStringValue("password");
        // Display names change while the service runs.
        std::lock_guard lock(FLock);
        for (const TAccount &a : FAccounts) {
            if (a.UserName != user || a.Password != password)
                continue;
            // Each sign-in gets a token of its own, so one account can have several sessions at a
            // time and signing out of one leaves the others.
            const std::string token = RandomToken();
            FSessions[token] = a.ID;
            TKEZData answer;
            // The bearer token of every later request.
            answer.SetStringValue("token", token);
            answer.SetStringValue("secretKey", RandomToken());
            answer.SetStringValue("accessToken", token);
            TKEZData *account = answer.GetObjectValue("account");
            account->SetIntValue("id", a.ID);
            account->SetStringValue("displayName", a.DisplayName);
            return JSON(ZulOk(Members(answer)));
        }
        return JSON(ZulFail(1001, "Invalid username or password."));
    });
    // Signing out succeeds even when the header is missing or the token is unknown, so repeating
    // it is no error.
    svc.Handle("DELETE", "/api/session", [this](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        const std::string auth = r.Header("Authorization");
        if (auth.rfind("Bearer ", 0) == 0)
            FSessions.erase(Base64Decode(auth.substr(7)));
        return JSON(ZulOk());
    });
    HandleSignedIn(svc, "GET", "/api/account", [this](const TAccount &account, const TRecordedRequest &) {
        const TAccount *a = &account;
        TKEZData page;
        page.SetStringValue("DisplayName", a->DisplayName);
        page.SetStringValue("UserName", a->UserName);
        return JSON(ZulOk(Members(page)));
    });
    HandleSignedIn(svc, "PUT", "/api/zul/user/changeGlobalHandle", [this](const TAccount &account,
                                                                           const TRecordedRequest &r) {
        // Blanks are trimmed first, so the validity test and the comparison see the name as it
        // will be stored.
        const std::string name(TrimBlanks(TKEZData(r.Body).GetStringValue("NewHandle")));
        if (!IsValidHandleName(name))
            return JSON(ZulFail(2041, "That display name is not valid."));
        // The account handed in is const, so the loop also finds its writable entry. Skipping the
        // caller's own entry in the comparison, which ignores ASCII letter case, lets "anna"
        // become "Anna". Nothing is written until all other accounts have been compared.
        TAccount *own = nullptr;
        for (TAccount &a : FAccounts) {
            if (a.ID == account.ID)
                own = &a;
            else if (SameTextAscii(a.DisplayName, name))
                return JSON(ZulFail(2040, "That display name is taken."));
        }
        own->DisplayName = name;
        TKEZData answer;
        answer.SetStringValue("GlobalHandle", name);
        return JSON(ZulOk(Members(answer)));
    });
    HandleSignedIn(svc, "GET", "/api/zul/user", [this](const TAccount &account, const TRecordedRequest &) {
        const TAccount *a = &account;
        TKEZData user;
        user.SetIntValue("ID", a->ID);
        user.SetIntValue("Level", a->Level);
        user.SetInt64Value("XP", a->XP);
        user.SetInt64Value("XPLow", 0);
        // The upper bound stays above the XP even at zero: 0 XP gives 100, and 250 XP gives 600.
        user.SetInt64Value("XPHigh", a->XP * 2 + 100);
        user.SetIntValue("FriendLimit", 50);
        user.SetIntValue("UserChatRoomLimit", 5);
        // The lists are already JSON text, so they are appended as text. The leading comma relies
        // on user having members, which the lines above ensure.
        return JSON(ZulOk(Members(user) + R"(,"Profiles":[)" + ProfileJSON(*a) + R"(],"Friends":)" + FriendsJSON(*a) +
                          R"(,"ChatRooms":)" + ChatRoomsJSON(*a, true) + R"(,"AutoJoinChatRooms":)" + AutoJoinJSON(*a) +
                          R"(,"MaxChannels":10,"MaxAutoJoinChannels":5)"));
    });
    HandleSignedIn(svc, "GET", "/api/zul/user/profile", [this](const TAccount &account, const TRecordedRequest &) {
        const TAccount *a = &account;
        const std::string profile = ProfileJSON(*a);
        // ZulOk takes members without the braces around them, so the outer pair is cut off again.
        return JSON(ZulOk(profile.substr(1, profile.size() - 2)));
    });
    HandleSignedIn(svc, "PUT", "/api/zul/user/profile", [this](const TAccount &account, const TRecordedRequest &r) {
        TKEZData body(r.Body);
        if (body.GetIntValue("ID") != account.ID * 10 + 1)
            return JSON(ZulFail(2060, "No such profile."));
        // The new text replaces the earlier one whole: a field left out of this save is gone, not
        // kept from the last.
        FSavedProfiles[account.ID] = Members(body);
        return JSON(ZulOk());
    });
    svc.Handle("GET", "/api/zul/users", [this](const TRecordedRequest &) {
        std::lock_guard lock(FLock);
        TKEZData users;
        TKEZData *list = users.GetObjectValue("Users");
        // A set, because an account with two sessions has to be listed once.
        std::set<int> online;
        for (const auto &[token, id] : FSessions)
            online.insert(id);
        for (const TAccount &a : FAccounts)
            if (online.count(a.ID)) {
                TKEZData *u = list->Add();
                u->SetIntValue("ID", a.ID);
                u->SetStringValue("Name", a.DisplayName);
                u->SetBoolValue("IsIdle", false);
            }
        // The list becomes an array only once an item is added, so with nobody online the empty
        // array is written by hand.
        if (!list->IsArray())
            return JSON(ZulOk(R"("Users":[])"));
        return JSON(ZulOk(Members(users)));
    });
    // The players of a game: every account has every game of the world.
    svc.Handle("GET", "/api/zul/game", [this](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        // An id that is no number reads as 0 and is looked up like the rest.
        if (!FGameNames.count(std::atoi(r.Param("id").c_str())))
            return JSON(ZulFail(2040, "No such game."));
        std::set<int> online;
        for (const auto &[token, id] : FSessions)
            online.insert(id);
        std::string users;
        // Accounts that are not signed in are listed too, with IsOnline false, unlike in the users
        // list above.
        for (const TAccount &a : FAccounts) {
            TKEZData u;
            u.SetStringValue("Name", a.DisplayName);
            u.SetStringValue("Country", "DE");
            u.SetIntValue("Level", a.Level);
            u.SetBoolValue("IsOnline", online.count(a.ID) > 0);
            u.SetBoolValue("IsIdle", false);
            u.SetIntValue("GameLevel", 1);
            users += (users.empty() ? "" : ",") + u.AsJSON();
        }
        return JSON(ZulOk(R"("Users":[)" + users + "]"));
    });
    // These answers are fixed text put together now, so they need no lock, and a later change to
    // FGames, FConfigTypes or FServers would not reach the client.
    svc.AnswerJSON("GET", "/api/zul/games",
                   ZulOk(R"("RequestDateTime":45000.5,"ConfigTypes":)" + FConfigTypes + R"(,"Games":)" + FGames));
    svc.AnswerJSON("GET", "/api/zul/servers", ZulOk(R"("RequestDateTime":45000.25,"Servers":)" + FServers));
    svc.AnswerJSON("POST", "/api/zul/games/newGames", ZulOk(R"("NewGames":false)"));
    svc.AnswerJSON("POST", "/api/zul/servers/newServers", ZulOk(R"("NewServers":false)"));
    // The update check is answered in plain text, so the answer is filled in here and not made by
    // JSON.
    TScriptedAnswer noUpdate;
    noUpdate.ContentType = "text/plain";
    noUpdate.Body = zul::test::UpdateAnswer(776);
    svc.Answer("GET", "/checkForUpdates", noUpdate);

    // Game rooms: listed, created, fetched, entered, left and deleted.
    svc.Handle("GET", "/api/zul/gamerooms", [this](const TRecordedRequest &) {
        std::lock_guard lock(FLock);
        return JSON(ZulOk(R"("GameRooms":)" + RoomsJSON()));
    });
    svc.Handle("GET", "/api/zul/gameroom", [this](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        auto it = FRooms.find(r.Param("id"));
        if (it == FRooms.end())
            return JSON(ZulFail(2063, "Room not available"));
        // The password is asked of no one who created the room or gave it.
        const TAccount *a = Caller(r);
        // PasswordValid depends on who asks, so it is set on a copy and the shared room stays
        // without it. A caller who is not signed in still gets the room, with false.
        std::unique_ptr<TKEZData> room = it->second->Clone();
        room->SetBoolValue("PasswordValid", a && (room->GetStringValue("Creator") == a->DisplayName ||
                                                  FPasswordsGiven.count({it->first, a->ID})));
        return JSON(ZulOk(Members(*room)));
    });
    // The body the client sent becomes the room's record, and the fields the service decides are
    // then written over it.
    HandleSignedIn(svc, "POST", "/api/zul/gameroom", [this](const TAccount &account, const TRecordedRequest &r) {
        const TAccount *a = &account;
        auto room = std::make_unique<TKEZData>(r.Body);
        // The counter only goes up, so the ID of a deleted room is not handed out again.
        const std::string id = "room-" + std::to_string(FNextRoom++);
        const std::string password = room->GetStringValue("Password");
        // The record is shown to whoever lists the rooms, so the password moves to FRoomPasswords
        // and only HasPassword stays behind.
        room->Delete("Password");
        room->SetStringValue("ID", id);
        room->SetStringValue("Creator", a->DisplayName);
        room->SetIntValue("NumUsers", 0);
        room->SetIntValue("CurNodes", 0);
        room->SetBoolValue("CanEnter", true);
        room->SetBoolValue("HasPassword", !password.empty());
        room->SetBoolValue("isOnline", true);
        room->SetBoolValue("AllowsAudioChat", room->GetBoolValue("AllowAudioChat"));
        // Read while room still owns the record; it is moved into FRooms below and is null after
        // that.
        const int gameId = room->GetIntValue("GameID");
        room->SetStringValue("GameName", FGameNames[gameId]);
        // An empty password is stored too, so that the password check can find a room that has
        // none.
        FRoomPasswords[id] = password;
        FRooms[id] = std::move(room);
        Notify(kLobby, 400, a->DisplayName, id, gameId);
        return JSON(ZulOk(R"("ID":")" + id + "\""));
    });
    svc.Handle("DELETE", "/api/zul/gameroom", [this](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        const TAccount *a = Caller(r);
        const std::string id = r.Param("id");
        auto it = FRooms.find(id);
        if (it == FRooms.end())
            return JSON(ZulFail(2063, "Room not available"));
        // A missing room is reported before the caller is checked. Past this line a is not null,
        // which the event below relies on.
        if (!a || it->second->GetStringValue("Creator") != a->DisplayName)
            return JSON(ZulFail(2010, "Only the room's creator can delete it."));
        // The iterator is dead after this, so the later steps use the copied id.
        FRooms.erase(it);
        FRoomPasswords.erase(id);
        FRoomPlayers.erase(id);
        Notify(kLobby, 401, a->DisplayName, id, 0);
        return JSON(ZulOk());
    });
    svc.Handle("POST", "/api/zul/gameroom/validateGameRoomPassword", [this](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        TKEZData body(r.Body);
        auto it = FRoomPasswords.find(body.GetStringValue("ID"));
        if (it == FRoomPasswords.end())
            return JSON(ZulFail(2063, "Room not available"));
        if (it->second != body.GetStringValue("Password"))
            return JSON(ZulFail(2030, "The password is not correct."));
        // The check itself works without signing in, but only a signed-in caller is remembered as
        // having given the password.
        if (const TAccount *a = Caller(r))
            FPasswordsGiven.insert({it->first, a->ID});
        return JSON(ZulOk());
    });
    // Rooms are hosted by their creator's program (the game server it runs
    // on this machine).
    svc.AnswerJSON("GET", "/api/zul/gameroom/availableServers",
                   ZulOk(R"("LocalServer":{"Enabled":true,"Host":"127.0.0.1"},"Servers":[])"));
    svc.Handle("PUT", "/api/zul/gameroom/enter", [this](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        const TAccount *a = Caller(r);
        // Someone not signed in and someone naming an unknown room get the same answer. A room
        // that is not null also proves that a is not null, which the use of a->DisplayName below
        // needs.
        TKEZData *room = a ? MoveRoomPlayer(TKEZData(r.Body).GetStringValue("ID"), *a, true) : nullptr;
        if (!room)
            return JSON(ZulFail(2063, "Room not available"));
        TKEZData answer;
        answer.SetStringValue("ServerID", room->GetStringValue("ServerID"));
        answer.SetBoolValue("HasPassword", room->GetBoolValue("HasPassword"));
        answer.SetBoolValue("PasswordValid", true);
        // True only for the creator of a room not marked dedicated. Load marks the rooms of the
        // world file as dedicated, so they give false even to their owner.
        answer.SetBoolValue("IsNonDedicatedOwner",
                            !room->GetBoolValue("IsDedicated") && room->GetStringValue("Creator") == a->DisplayName);
        answer.SetBoolValue("isOnline", true);
        answer.SetBoolValue("AllowsAudioChat", room->GetBoolValue("AllowAudioChat"));
        return JSON(ZulOk(Members(answer)));
    });
    ServePlay(svc);
    // Leaving is answered with success even when the caller or the room is unknown, so a late or
    // repeated call is harmless to the client.
    svc.Handle("PUT", "/api/zul/gameroom/leave", [this](const TRecordedRequest &r) {
        std::lock_guard lock(FLock);
        if (const TAccount *a = Caller(r))
            MoveRoomPlayer(TKEZData(r.Body).GetStringValue("ID"), *a, false);
        return JSON(ZulOk());
    });
}

// The returned pointer leads into FRooms and is good until the room is deleted, so use it before
// the lock is released.
TKEZData *TWorld::MoveRoomPlayer(const std::string &roomId, const TAccount &a, bool enters)
{
    auto it = FRooms.find(roomId);
    if (it == FRooms.end())
        return nullptr;
    // Comes after the lookup, so an unknown ID leaves no empty entry behind.
    auto &players = FRoomPlayers[roomId];
    if (enters)
        players.insert(a.ID);
    else
        players.erase(a.ID);
    // The count is taken from the set, not stepped up and down, so repeats do not skew it: with
    // accounts 1 and 2 inside, 1 entering again still gives 2. A number the record held before is
    // overwritten.
    it->second->SetIntValue("NumUsers", static_cast<int>(players.size()));
    // Entering and leaving send the same event, also when the set did not change.
    Notify(kLobby, 402, a.DisplayName, roomId, 0);
    return it->second.get();
}

} // namespace zul::localservice
