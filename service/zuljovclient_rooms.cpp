// Game rooms and the launches of the API client.
#include "service/zuljovclient.h"

#include "foundation/KEZSockets.h"
#include "foundation/KEZUtils.h"

namespace zul {

// ---------------------------------------------------------------------------
// Launches
// ---------------------------------------------------------------------------

bool TZULJOVClient::HaveLauncher()
{
    // The launch methods ask this before they contact the server, because CreateLauncher uses the
    // factory without testing it. Without a factory the status becomes -1 with a message, and the
    // launch ends there.
    if (FLauncherFactory)
        return true;
    setStatus(-1, "No game launcher is installed.");
    return false;
}

// Packs one launch into a parameter block and hands it to the factory. It returns nothing, and the
// completion handler travels inside the block. FLauncherFactory must be set, so HaveLauncher has
// to succeed first.
void TZULJOVClient::CreateLauncher(TKEZData &answer, TZULClientLauncherMode mode,
                                   const std::shared_ptr<TZULUserGame> &userGame,
                                   const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient,
                                   const std::shared_ptr<TZULGameRoom> &gameroom, bool toPrompt, bool debugMode,
                                   bool mapperMode)
{
    TZULClientLauncherParams params;
    params.Mode = mode;
    // The launcher gets its own copy of the answer, rebuilt from its JSON text, because
    // StartLaunch and launchGame keep the answer in a local variable that is gone once they
    // return.
    params.Conf = std::make_unique<TKEZData>(answer.AsJSON());
    params.Client = parentClient;
    params.OnComplete = onCompleteHandler;
    params.GameRoom = gameroom;
    params.ToPrompt = toPrompt;
    params.UserGame = userGame;
    params.DebugMode = debugMode;
    params.MapperMode = mapperMode;
    // The block owns Conf through a unique_ptr and so cannot be copied. It is moved, and params
    // must not be read after this call.
    FLauncherFactory->CreateLauncher(std::move(params));
}

// Shared path of runGame and runGameSetup: check the arguments, fetch the launch configuration
// with a GET, then pass it to CreateLauncher. True means that the factory was given the launch,
// not that the game has run or ended well. On false the factory has not been called.
bool TZULJOVClient::StartLaunch(const std::string &path, TZULClientLauncherMode mode,
                                const std::shared_ptr<TZULUserGame> &userGame,
                                const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient,
                                const std::shared_ptr<TZULGameRoom> &gameroom, bool toPrompt, bool debugMode,
                                bool mapperMode)
{
    if (!userGame) {
        setStatus(-1, "No user game.");
        return false;
    }
    // Tested before the request, so that the server is not asked to prepare a launch that this
    // client could not carry out.
    if (!HaveLauncher())
        return false;
    TKEZData answer;
    if (!doGet(path, &answer))
        return false;
    CreateLauncher(answer, mode, userGame, onCompleteHandler, parentClient, gameroom, toPrompt, debugMode, mapperMode);
    return true;
}

bool TZULJOVClient::runGame(const std::shared_ptr<TZULUserGame> &userGame,
                            const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient, bool toPrompt,
                            bool debugMode)
{
    // The path is built before StartLaunch can reject a null userGame, hence the fallback ID 0.
    // That 0 is never sent, since StartLaunch returns before its request when userGame is null.
    // There is no room here, so nullptr is passed.
    return StartLaunch(QueryPath("/api/zul/user/profile/game/runSinglePlayer",
                                 {{"id", std::to_string(userGame ? userGame->ID() : 0)}}),
                       cmSinglePlayer, userGame, onCompleteHandler, parentClient, nullptr, toPrompt, debugMode, false);
}

bool TZULJOVClient::runGameSetup(const std::shared_ptr<TZULUserGame> &userGame,
                                 const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient,
                                 const std::shared_ptr<TZULGameRoom> &gameroom, bool debugMode, bool mapperMode)
{
    // Setup takes the same route as single player but may carry a room and the mapper flag, and it
    // never prompts. A null userGame is again turned into ID 0 here and refused in StartLaunch.
    return StartLaunch(
        QueryPath("/api/zul/user/profile/game/runSetup", {{"id", std::to_string(userGame ? userGame->ID() : 0)}}),
        cmSetup, userGame, onCompleteHandler, parentClient, gameroom, false, debugMode, mapperMode);
}

// Multiplayer launch. It does not go through StartLaunch because it posts a request body, records
// the reason for a refusal on the room, and may take over a new node limit from the answer.
bool TZULJOVClient::launchGame(const std::shared_ptr<TZULGameRoom> &gameroom,
                               const std::shared_ptr<TZULUserGame> &userGame,
                               const TZULClientLauncherCompleteEvent &onCompleteHandler, void *parentClient,
                               bool debugMode)
{
    if (!gameroom || !userGame) {
        // The room is named first: if both pointers are null, the message is "No game room."
        setStatus(-1, gameroom ? "No user game." : "No game room.");
        return false;
    }
    if (!HaveLauncher())
        return false;
    auto request = IDRequest(gameroom->ID());
    request->SetStringValue("Version", FClientVersion);
    request->SetBoolValue("UseDOSBox", userGame->UseDOSBox());
    // The options come from the room's own data, which enterGameRoom fills from the user's options
    // file, and not from the game object. A user game without a Game, or a game without options,
    // sends none.
    if (userGame->Game() && userGame->Game()->HasOptions())
        AddGameOptionsToData(*request, *gameroom->NeedData().GetObjectValue("GameOptions"));

    TKEZData answer;
    if (!doPost("/api/zul/gameroom/launchGame", request.get(), &answer)) {
        // Each flag is assigned the result of its comparison, so a new failure also clears what an
        // earlier one left behind. Code 2021, for example, sets IsFull and resets the other three,
        // while a code not listed here resets all four. A successful launch does not touch the
        // flags.
        const int code = Status().code;
        gameroom->SetNotAvailable(code == 2063);
        gameroom->SetIsFull(code == 2021 || code == 2004);
        gameroom->SetClientNeedsUpdate(code == 2053);
        gameroom->SetIsExpired(code == 2064);
        return false;
    }
    // A room that waits for its maximum node count takes the current limit from the answer. This
    // must come before CreateLauncher, so that the launcher receives the room with the new value.
    if (gameroom->MustWaitForMaxNodes())
        gameroom->SetTempMaxNodes(answer.GetIntValue("TempMaxNodes"));
    CreateLauncher(answer, cmMultiplayer, userGame, onCompleteHandler, parentClient, gameroom, false, debugMode, false);
    return true;
}

// ---------------------------------------------------------------------------
// Room list and single rooms
// ---------------------------------------------------------------------------

void TZULJOVClient::LinkRoomServer(TZULGameRoom &room)
{
    // The ping is copied at this moment, so a later change of the server's ping does not reach the
    // room until it is linked again. If the server is not known, the room keeps its present server
    // and ping.
    if (auto server = getServerObj(room.ServerID())) {
        room.SetServer(server);
        room.SetPing(server->PingTime());
    }
}

// Merges the server's room list into FGameRooms. Known rooms are updated in place, so pointers
// held elsewhere stay valid, and new ones are appended. Rooms absent from the answer are not
// removed here; they are left with Refreshed false. If rooms A and B are listed and the answer
// holds B and C, then A ends unrefreshed, B is updated and C is added.
bool TZULJOVClient::getGameRooms()
{
    TKEZData answer;
    if (!doGet("/api/zul/gamerooms", &answer))
        return false;

    bool hadRooms;
    {
        // The lock covers just this marking pass and is released before the merge, which may have
        // to call getServer.
        TKEZListLock lock(FGameRooms);
        hadRooms = !FGameRooms.Empty();
        for (int i = FGameRooms.Count() - 1; i >= 0; --i) {
            // A room whose game is running keeps its Refreshed flag, so its absence from the
            // answer does not make it look stale.
            const auto &room = FGameRooms[i];
            if (!room->GameRunning())
                room->SetRefreshed(false);
        }
    }

    TKEZData *items = answer.GetObjectValue("GameRooms");
    for (int i = 0; i < items->Count(); ++i) {
        TKEZData *item = items->GetItem(i);
        // When the list was empty at the start there is nothing to match, and the lookup is
        // skipped. That first fill relies on the answer naming each ID once.
        std::shared_ptr<TZULGameRoom> room = hadRooms ? getGameRoomObject(item->GetStringValue("ID")) : nullptr;
        const bool isNew = !room;
        if (room)
            room->Update(*item);
        else
            room = std::make_shared<TZULGameRoom>(*item);
        room->SetRefreshed(true);
        // A dedicated room refers to its server by ID. An unknown server is requested first, and
        // LinkRoomServer then repeats the lookup, so a failed getServer simply leaves the room
        // unlinked.
        if (room->IsDedicated()) {
            if (!getServerObj(room->ServerID()))
                getServer(room->ServerID());
            LinkRoomServer(*room);
        }
        // A new room joins the list last, when it is already marked and its server has been looked
        // up, so readers of the list do not meet it half prepared.
        if (isNew)
            FGameRooms.Add(room);
    }
    return true;
}

// Fetches one room. The gameroom argument works both ways: a room passed in is updated in place,
// and with null the caller receives the listed object or a new one that is added to the list. On
// failure the argument is unchanged.
bool TZULJOVClient::getGameRoom(const std::string &id, std::shared_ptr<TZULGameRoom> &gameroom)
{
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/gameroom", {{"id", id}}), &answer))
        return false;
    if (gameroom) {
        gameroom->Update(answer);
    } else {
        // The list is searched before a room is created, so that one ID does not get two objects.
        gameroom = getGameRoomObject(id);
        if (!gameroom) {
            gameroom = std::make_shared<TZULGameRoom>(answer);
            FGameRooms.Add(gameroom);
        }
        LinkRoomServer(*gameroom);
    }
    gameroom->SetRefreshed(true);
    return true;
}

std::string TZULJOVClient::LocalIPAddress()
{
    // The socket is never connected. It exists just to answer for the local host address and is
    // destroyed on return.
    TTcpClient socket;
    return socket.LocalHostAddr();
}

// Decides where the room is hosted and writes three keys, which are present even when empty. A
// given server wins and sends its ID with empty Host and LocalAddress. Otherwise a new room gets
// "p2p", with both addresses empty, or "me", with the configured host and this machine's address.
void TZULJOVClient::AddRoomHost(TKEZData &request, const TZULAvailableServer *server,
                                const std::string &localServerHost, bool isP2P, const TZULGameRoom *existing)
{
    std::string serverId, host, localAddress;
    if (server) {
        serverId = server->ID();
    } else {
        // An edited room that this machine or a peer already hosts stays
        // where it is.
        const bool keep = existing && !existing->IsDedicated();
        if (isP2P) {
            serverId = keep ? existing->ServerID() : "p2p";
        } else {
            serverId = keep ? existing->ServerID() : "me";
            host = localServerHost;
            localAddress = LocalIPAddress();
        }
    }
    request.SetStringValue("ServerID", serverId);
    request.SetStringValue("Host", host);
    request.SetStringValue("LocalAddress", localAddress);
}

// Writes the settings that creating and updating a room have in common. A missing codec or quality
// is sent as ID 0, so both keys are in the request in either case.
void TZULJOVClient::AddRoomSettings(TKEZData &request, bool isPermanent, bool allowFriends, bool allowMaxNodesChange,
                                    bool autoLaunch, bool allowAudioChat, const TZULAudioChatCodec *codec,
                                    const TZULAudioChatCodecQuality *codecQuality)
{
    request.SetBoolValue("IsPermanent", isPermanent);
    request.SetBoolValue("AllowMaxNodesChange", allowMaxNodesChange);
    request.SetBoolValue("AutoLaunch", autoLaunch);
    // This is not the AllowFriends key. That one is written by AddRoomTail from roomAllowFriends,
    // and the two flags are independent.
    request.SetBoolValue("FriendPrivateAccess", allowFriends);
    request.SetBoolValue("AllowAudioChat", allowAudioChat);
    request.SetIntValue("AudioChatCodecID", codec ? codec->ID() : 0);
    request.SetIntValue("AudioChatCodecQualityID", codecQuality ? codecQuality->ID() : 0);
}

namespace {

void AddRoomTail(TKEZData &request, bool isP2P, const std::string &password, bool roomAllowFriends, TKEZData *custom)
{
    request.SetBoolValue("IsP2P", isP2P);
    request.SetStringValue("Password", password);
    request.SetBoolValue("AllowFriends", roomAllowFriends);
    // The Custom object is filled in place inside the request. Without custom data it holds a
    // single true value, so it is not sent empty.
    TKEZData *out = request.GetObjectValue("Custom");
    if (custom)
        out->Assign(*custom);
    else
        out->Add(true);
}

} // namespace

// Posts the new room, then loads it with a second request, since only the ID is taken from the
// first answer. False can therefore also mean that the room was created but could not be fetched.
// If the post itself fails, gameroom keeps its former value.
bool TZULJOVClient::createGameRoom(const std::string &name, TZULGame &game, int maxNodes,
                                   const TZULAvailableServer *server, const std::string &localServerHost,
                                   bool isPermanent, bool allowFriends, bool allowMaxNodesChange, bool autoLaunch,
                                   bool allowAudioChat, const TZULAudioChatCodec *codec,
                                   const TZULAudioChatCodecQuality *codecQuality,
                                   std::shared_ptr<TZULGameRoom> &gameroom, TKEZData *custom, bool announceToLobby,
                                   bool announceToDiscord, bool isP2P, const std::string &password,
                                   bool roomAllowFriends)
{
    TKEZData request, answer;
    request.SetStringValue("Name", name);
    request.SetIntValue("GameID", game.ID());
    request.SetIntValue("MaxNodes", maxNodes);
    AddRoomHost(request, server, localServerHost, isP2P, nullptr);
    AddRoomSettings(request, isPermanent, allowFriends, allowMaxNodesChange, autoLaunch, allowAudioChat, codec,
                    codecQuality);
    request.SetBoolValue("AnnounceToLobby", announceToLobby);
    request.SetBoolValue("AnnounceToDiscord", announceToDiscord);
    // Blanks around the password are dropped, so " abc " is sent as "abc". A password of blanks
    // alone becomes an empty one.
    AddRoomTail(request, isP2P, TrimText(password), roomAllowFriends, custom);
    if (game.HasOptions())
        AddGameOptionsToData(request, *game.NeedData().GetObjectValue("GameOptions"));

    if (!doPost("/api/zul/gameroom", &request, &answer))
        return false;
    // Cleared so that getGameRoom looks up or creates the new room instead of writing the answer
    // into whatever room the caller passed in.
    gameroom = nullptr;
    return getGameRoom(answer.GetStringValue("ID"), gameroom);
}

bool TZULJOVClient::updateGameRoom(const std::string &name, int maxNodes, const TZULAvailableServer *server,
                                   const std::string &localServerHost, bool isPermanent, bool allowFriends,
                                   bool allowMaxNodesChange, bool autoLaunch, bool allowAudioChat,
                                   const TZULAudioChatCodec *codec, const TZULAudioChatCodecQuality *codecQuality,
                                   const std::shared_ptr<TZULGameRoom> &gameroom, TKEZData *custom, bool isP2P,
                                   const std::string &password, bool roomAllowFriends)
{
    if (!gameroom) {
        setStatus(-1, "No game room.");
        return false;
    }
    TKEZData request, answer;
    request.SetStringValue("ID", gameroom->ID());
    request.SetStringValue("Name", name);
    request.SetIntValue("MaxNodes", maxNodes);
    // Passing the present room lets AddRoomHost keep its server ID if it is not dedicated.
    AddRoomHost(request, server, localServerHost, isP2P, gameroom.get());
    AddRoomSettings(request, isPermanent, allowFriends, allowMaxNodesChange, autoLaunch, allowAudioChat, codec,
                    codecQuality);
    AddRoomTail(request, isP2P, TrimText(password), roomAllowFriends, custom);
    // The room knows its game by ID alone. If that game is not loaded, the update goes out without
    // game options.
    if (auto game = getGameObject(gameroom->GameID()); game && game->HasOptions())
        AddGameOptionsToData(request, *game->NeedData().GetObjectValue("GameOptions"));

    if (!doPut("/api/zul/gameroom", &request, &answer))
        return false;
    // getGameRoom needs a pointer it may change, and gameroom is const. The copy refers to the
    // same room, so the caller's object is the one updated.
    std::shared_ptr<TZULGameRoom> room = gameroom;
    return getGameRoom(answer.GetStringValue("ID"), room);
}

bool TZULJOVClient::deleteGameRoom(const std::string &id)
{
    // Holding the pointer here keeps the room alive across the request and its removal from the
    // list. It is marked before the request starts, so others can see the deletion while it is
    // under way.
    std::shared_ptr<TZULGameRoom> room = getGameRoomObject(id);
    if (room)
        room->SetDeleting(true);
    if (!doDelete(QueryPath("/api/zul/gameroom", {{"id", id}}), nullptr))
        return false;
    if (room)
        FGameRooms.Remove(room.get());
    return true;
}

bool TZULJOVClient::announceGameRoom(const TZULGameRoom &gameroom)
{
    return doPut("/api/zul/gameroom/announce", IDRequest(gameroom.ID()).get(), nullptr);
}

bool TZULJOVClient::getAvailableServers(int gameId, int maxNodes, const std::string &serverId)
{
    std::string path = QueryPath("/api/zul/gameroom/availableServers",
                                 {{"gameId", std::to_string(gameId)}, {"maxnodes", std::to_string(maxNodes)}});
    // The server ID is optional and encoded separately. It can start with an ampersand because
    // QueryPath has already written two parameters.
    if (!serverId.empty())
        path += "&serverid=" + URLEncode(serverId, true);
    TKEZData answer;
    if (!doGet(path, &answer))
        return false;
    TKEZData *local = answer.GetObjectValue("LocalServer");
    FLocalServerEnabled = local->GetBoolValue("Enabled");
    FLocalServerHost = local->GetStringValue("Host");
    // The list is rebuilt from nothing under the lock, after the request has succeeded. A failed
    // request leaves the former servers in place.
    TKEZListLock lock(FAvailableServers);
    FAvailableServers.Clear();
    TKEZData *items = answer.GetObjectValue("Servers");
    for (int i = 0; i < items->Count(); ++i) {
        TKEZData *item = items->GetItem(i);
        // A server is offered if the client already knows it and its ping is not 9999. The others
        // in the answer are skipped silently, so the list may end up empty although the method
        // returns true.
        auto server = getServerObj(item->GetStringValue("ID"));
        if (server && server->PingTime() != 9999)
            FAvailableServers.Add(std::make_shared<TZULAvailableServer>(*item));
    }
    return true;
}

// ---------------------------------------------------------------------------
// Entering, leaving and the room's state
// ---------------------------------------------------------------------------

bool TZULJOVClient::enterGameRoom(TZULGameRoom &gameroom, TKEZData &dataIn)
{
    // The answer goes into the caller's dataIn, which can be read further after the call. If the
    // request fails, none of the room's fields are changed.
    if (!doPut("/api/zul/gameroom/enter", IDRequest(gameroom.ID()).get(), &dataIn))
        return false;
    gameroom.SetServerID(dataIn.GetStringValue("ServerID"));
    gameroom.SetHasServerPassword(dataIn.GetBoolValue("HasServerPassword"));
    gameroom.SetServerPasswordValid(dataIn.GetBoolValue("ServerPasswordValid"));
    gameroom.SetHasPassword(dataIn.GetBoolValue("HasPassword"));
    gameroom.SetPasswordValid(dataIn.GetBoolValue("PasswordValid"));
    gameroom.SetIsNonDedicatedOwner(dataIn.GetBoolValue("IsNonDedicatedOwner"));
    gameroom.SetIsOnline(dataIn.GetBoolValue("isOnline"));
    gameroom.SetTempNodesActive(dataIn.GetBoolValue("TempNodesActive"));
    gameroom.SetTempMaxNodes(dataIn.GetIntValue("TempMaxNodes"));
    gameroom.SetAllowsAudioChat(dataIn.GetBoolValue("AllowsAudioChat"));

    // The room's data is emptied on each entry, so options from an earlier visit do not survive.
    // The user's saved options are then loaded for launchGame to send. A missing or unreadable
    // file, or an unknown game, is not an error and leaves the room without saved options.
    TKEZData &data = gameroom.NeedData();
    data.Clear();
    if (auto game = getGameObject(gameroom.GameID())) {
        const std::string file = GameOptionsFile(*game, ".options_user.json");
        TKEZData loaded;
        if (FileExists(file) && loaded.LoadJSONFromFile(file))
            data.GetObjectValue("GameOptions")->Assign(loaded);
    }
    return true;
}

bool TZULJOVClient::updateGameRoomTempMaxNodes(const std::string &id, int tempMaxNodes)
{
    auto request = IDRequest(id);
    request->SetIntValue("TempMaxNodes", tempMaxNodes);
    if (!doPut("/api/zul/gameroom/updateTempMaxNodes", request.get(), nullptr))
        return false;
    // The limit is stored locally once the server has accepted it. A room that is not in the list
    // is ignored, and the call still succeeds.
    if (auto room = getGameRoomObject(id))
        room->SetTempMaxNodes(tempMaxNodes);
    return true;
}

bool TZULJOVClient::gameRoomDisconnect(TZULGameRoom &gameroom)
{
    TKEZData answer;
    if (!doPut("/api/zul/gameroom/disconnect", IDRequest(gameroom.ID()).get(), &answer))
        return false;
    // Counterpart of the step in launchGame: the limit may change when a player leaves, and it
    // matters here just for rooms that wait for their maximum.
    if (gameroom.MustWaitForMaxNodes())
        gameroom.SetTempMaxNodes(answer.GetIntValue("TempMaxNodes"));
    return true;
}

} // namespace zul
