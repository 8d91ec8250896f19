// Users, game profiles and user games of the API client.
#include "service/zuljovclient.h"

namespace zul {

// ---------------------------------------------------------------------------
// Users
// ---------------------------------------------------------------------------

bool TZULJOVClient::changeGlobalHandle(const std::string &oldHandle, const std::string &newHandle)
{
    return TJOVClient::changeGlobalHandle(oldHandle, newHandle, "/api/zul/user/changeGlobalHandle");
}

// Only the service learns the idle state; unlike updateOnlineStatus, nothing is kept in this
// object.
bool TZULJOVClient::updateIdleStatus(bool isIdle)
{
    TKEZData request;
    request.SetBoolValue("IsIdle", isIdle);
    return doPut("/api/zul/user/updateIdleStatus", &request, nullptr);
}

bool TZULJOVClient::updateOnlineStatus(bool isOnline)
{
    TKEZData request;
    request.SetBoolValue("IsOnline", isOnline);
    // Set before the request goes out, so the flag holds the requested state even when the PUT
    // fails.
    FIsOnline = isOnline;
    return doPut("/api/zul/user/updateOnlineStatus", &request, nullptr);
}

// Runs the callback once per entry, in the order of the answer and before this method returns.
// With an empty callback the request is still made and the result still tells whether it
// succeeded.
bool TZULJOVClient::getUsers(const TProcessZULUserProc &processUser)
{
    TKEZData answer;
    if (!doGet("/api/zul/users", &answer))
        return false;
    TKEZData *users = answer.GetObjectValue("Users");
    for (int i = 0; i < users->Count(); ++i) {
        TKEZData *user = users->GetItem(i);
        if (processUser)
            processUser(user->GetStringValue("Name"), user->GetBoolValue("IsIdle"));
    }
    return true;
}

// Replaces the stored search results with the answer. When the request fails, the method returns
// before touching the list, so the results of the previous search stay.
bool TZULJOVClient::findPlayers(int gameId, int countryId, bool excludeIdlePlayers, int lfgOption, int levelStart,
                                int levelEnd, int gameLevelStart, int gameLevelEnd)
{
    TKEZData request, answer;
    request.SetIntValue("GameID", gameId);
    request.SetIntValue("CountryID", countryId);
    request.SetBoolValue("ExcludeIdlePlayers", excludeIdlePlayers);
    request.SetIntValue("LFGOption", lfgOption);
    request.SetIntValue("LevelStart", levelStart);
    request.SetIntValue("LevelEnd", levelEnd);
    request.SetIntValue("GameLevelStart", gameLevelStart);
    request.SetIntValue("GameLevelEnd", gameLevelEnd);
    if (!doPost("/api/zul/findplayers", &request, &answer))
        return false;
    // Taken only after the answer has arrived, so the list isn't locked during the network wait.
    // It is held until the return, so clearing and refilling count as one step for other users of
    // the lock.
    TKEZListLock lock(FPlayerSearchResults);
    FPlayerSearchResults.Clear();
    TKEZData *players = answer.GetObjectValue("Players");
    for (int i = 0; i < players->Count(); ++i)
        FPlayerSearchResults.Add(new TZULPlayerSearchResult(*players->GetItem(i)));
    return true;
}

// ---------------------------------------------------------------------------
// User games
// ---------------------------------------------------------------------------

bool TZULJOVClient::userGameStarted(int userGameId)
{
    auto request = IDRequest(int64_t(userGameId));
    return doPut("/api/zul/user/profile/game/spGameStarted", request.get(), nullptr);
}

// Builds a complete new user from one answer and only then puts it in place of FUser, so a failed
// request leaves the old user and selection as they were. Profiles the service flags with
// NeedDOSBoxSettings are collected on the way and handled last, because getProfile and
// saveUserProfile both work through FUser.
bool TZULJOVClient::getUser()
{
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/user", {{"os", "1"}}), &answer))
        return false;

    auto user = std::make_unique<TZULUser>(answer);
    std::vector<std::shared_ptr<TZULUserProfile>> needSettings;
    TKEZData *profiles = answer.GetObjectValue("Profiles");
    for (int i = 0; i < profiles->Count(); ++i) {
        TKEZData *item = profiles->GetItem(i);
        // Shared, because the same object goes into the user's list and perhaps into needSettings;
        // settings made in the last loop therefore show in the new user's profile.
        auto profile = std::make_shared<TZULUserProfile>(*item);
        user->Profiles().Add(profile);
        if (item->GetBoolValue("NeedDOSBoxSettings"))
            needSettings.push_back(profile);
    }
    TKEZData *friends = answer.GetObjectValue("Friends");
    for (int i = 0; i < friends->Count(); ++i) {
        TKEZData *item = friends->GetItem(i);
        user->Friends().Add(TZULUserFriend(item->GetIntValue("ID"), item->GetStringValue("Name"),
                                           item->GetBoolValue("IsOnline"), item->GetBoolValue("IsIdle")));
    }
    TKEZData *rooms = answer.GetObjectValue("ChatRooms");
    for (int i = 0; i < rooms->Count(); ++i) {
        TKEZData *item = rooms->GetItem(i);
        user->ChatRooms().Add(std::make_shared<TZULUserChatRoom>(
            item->GetInt64Value("ID"), Account().DisplayName(), item->GetStringValue("Name"),
            item->GetStringValue("Topic"), item->GetBoolValue("FriendsOnly"), true, true));
    }
    FMaxChannels = answer.GetIntValue("MaxChannels");
    FMaxAutoJoinChannels = answer.GetIntValue("MaxAutoJoinChannels");
    TKEZData *autoJoin = answer.GetObjectValue("AutoJoinChatRooms");
    for (int i = 0; i < autoJoin->Count(); ++i) {
        const std::string channel = autoJoin->GetElement(i);
        // Empty names in the answer are skipped and make no auto-join entry.
        if (!channel.empty())
            user->AutoJoinChatRooms().Add(std::make_unique<TZULUserAutoJoinChatRoom>(channel, "", nullptr));
    }

    // From here on getProfile finds the new profiles, which the loop over needSettings depends on.
    FUser = std::move(user);
    // The selected profile is looked up again in the new user, so it never
    // points into the old one.
    FSelectedProfile = FSelectedProfileID ? FUser->GetProfile(FSelectedProfileID) : nullptr;

    // A second pass for the flagged profiles: fetch the details, put in the default DOSBox
    // settings if there are any, and save. Failures here don't change the result, since the user
    // itself has been loaded.
    for (const auto &profile : needSettings) {
        // The details must come first, as saveUserProfile sends the whole profile back. Fetching
        // without games leaves the profile not loaded, so a later getProfile with games still asks
        // the service. If the fetch fails, this profile is skipped and not saved.
        if (!getProfile(profile->ID(), false))
            continue;
        if (FDOSBoxSettingsOptions)
            profile->SetDOSBoxSettings(*FDOSBoxSettingsOptions);
        saveUserProfile(profile, false, false);
    }
    return true;
}

// The service must accept the change before the local selection moves, so after a failure both
// still name the old profile.
bool TZULJOVClient::changeProfile(int id)
{
    if (!doPost("/api/zul/user/changeProfile", IDRequest(int64_t(id)).get(), nullptr))
        return false;
    // The ID is kept even when no user is loaded yet; the next getUser uses it to find the profile
    // object. An ID of 0 means no selection there.
    FSelectedProfileID = id;
    FSelectedProfile = FUser ? FUser->GetProfile(id) : nullptr;
    return true;
}

bool TZULJOVClient::updateLookingForGame(TLFGOption option, const TZULGame *game)
{
    TKEZData request;
    // The service's numbers are one above the enum's: an option with the value 0 is sent as 1.
    // findPlayers does no such shift and sends its lfgOption as given.
    request.SetIntValue("LFGOption", static_cast<int>(option) + 1);
    // A game ID goes along only for lfgGame with a game given; otherwise the key is left out.
    if (option == lfgGame && game)
        request.SetIntValue("LFGGameID", game->ID());
    return doPut("/api/zul/user/updateLookingForGame", &request, nullptr);
}

// ---------------------------------------------------------------------------
// Profiles
// ---------------------------------------------------------------------------

bool TZULJOVClient::getProfile(int id, bool includeGames)
{
    std::shared_ptr<TZULUserProfile> profile = FUser ? FUser->GetProfile(id) : nullptr;
    // True here means there was nothing to fetch, not that the profile exists: an unknown ID, a
    // missing user and an already loaded profile all end this way without a request.
    if (!profile || profile->Loaded())
        return true;
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/user/profile",
                         {{"id", std::to_string(id)}, {"includeGames", includeGames ? "1" : "0"}}),
               &answer))
        return false;
    profile->Update(answer);
    if (includeGames) {
        TKEZData *games = answer.GetObjectValue("Games");
        for (int i = 0; i < games->Count(); ++i) {
            TKEZData *item = games->GetItem(i);
            profile->AddGame(std::make_shared<TZULUserGame>(*item, getGameObject(item->GetIntValue("GameID"))));
        }
        // Only a fetch with games marks the profile as loaded. So getProfile(5, false) followed by
        // getProfile(5, true) sends two requests, and a third call sends none.
        profile->SetLoaded(true);
    }
    return true;
}

// Creates the profile with a POST when asNew, else updates it with a PUT. Both send the same
// common fields, and the local changes follow only after the service has accepted the request.
bool TZULJOVClient::saveUserProfile(const std::shared_ptr<TZULUserProfile> &profile, bool asNew,
                                    bool applyDOSBoxGraphicsToAll)
{
    if (!profile) {
        setStatus(-1, "No game profile.");
        return false;
    }
    TKEZData request, answer;
    request.SetIntValue("UserID", FUser ? FUser->ID() : 0);
    request.SetStringValue("Name", profile->Name());
    request.SetIntValue("DefaultGameConfigTypeID", profile->DefaultGameConfigTypeID());
    request.SetStringValue("BaseGamePath", profile->BaseGamePath());
    request.SetStringValue("CDImagePath", profile->CDImagePath());
    request.SetIntValue("OS", 1);
    request.SetIntValue("SyncPort", profile->SyncPort());
    request.SetIntValue("UDPPort", profile->UDPPort());
    request.SetIntValue("ACPort", profile->ACPort());
    request.SetStringValue("CDDrive", profile->CDDrive());
    request.SetIntValue("CDDeviceNum", profile->CDDeviceNum());
    request.SetBoolValue("DisableMouseAcceleration", profile->DisableMouseAcceleration());
    request.SetBoolValue("EnableVDMSound", profile->EnableVDMSound());
    request.SetBoolValue("BlasterParameters", profile->BlasterParameters());
    request.SetBoolValue("StatTracking", profile->StatTracking());
    request.SetStringValue("Version", FClientVersion);
    // Adds the DOSBox settings to the same request object, next to the fields above.
    profile->DOSBoxSettings().AddDataToJSON(request);

    if (asNew) {
        if (!doPost("/api/zul/user/profile", &request, &answer))
            return false;
        // The service assigns the ID, and it is set before the profile joins the user's list,
        // where profiles are looked up by ID. applyDOSBoxGraphicsToAll has no effect on this path.
        profile->SetID(answer.GetIntValue("ID"));
        if (FUser)
            FUser->Profiles().Add(profile);
        return true;
    }
    request.SetIntValue("ID", profile->ID());
    request.SetBoolValue("isDOSBoxStaging", true);
    request.SetBoolValue("ApplyGraphicsToAll", applyDOSBoxGraphicsToAll);
    if (!doPut("/api/zul/user/profile", &request, &answer))
        return false;
    // No single game is being saved here, so nullptr goes where createUserGame and updateUserGame
    // pass theirs.
    if (applyDOSBoxGraphicsToAll)
        profile->ApplyDOSBoxGraphicsToAll(nullptr);
    return true;
}

bool TZULJOVClient::deleteUserProfile(const std::shared_ptr<TZULUserProfile> &userProfile)
{
    if (!userProfile) {
        setStatus(-1, "No game profile.");
        return false;
    }
    if (!doDelete(QueryPath("/api/zul/user/profile", {{"id", std::to_string(userProfile->ID())}}), nullptr))
        return false;
    if (FUser)
        FUser->Profiles().Remove(userProfile.get());
    if (FSelectedProfile == userProfile) {
        // Both fields are cleared together; with the old ID left, the next getUser would look for
        // the deleted profile.
        FSelectedProfile = nullptr;
        FSelectedProfileID = 0;
    }
    return true;
}

// ---------------------------------------------------------------------------
// User games
// ---------------------------------------------------------------------------

bool TZULJOVClient::getUserGame(TZULUserGame &userGame)
{
    // The answer goes into a local object first, so a failed request leaves userGame unchanged.
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/user/profile/game", {{"id", std::to_string(userGame.ID())}}), &answer))
        return false;
    userGame.Update(answer, false, true);
    return true;
}

// The common guard of createUserGame, updateUserGame and deleteUserGame. It must run before they
// dereference userGame or FSelectedProfile; on failure it sets the status text and no request is
// sent.
bool TZULJOVClient::NeedSelectedProfile(const std::shared_ptr<TZULUserGame> &userGame)
{
    if (!userGame) {
        setStatus(-1, "No user game.");
        return false;
    }
    if (!FSelectedProfile) {
        setStatus(-1, "No game profile is selected.");
        return false;
    }
    return true;
}

// Starts from the game's own JSON and adds the two flags on top. The caller owns the result.
std::unique_ptr<TKEZData> TZULJOVClient::UserGameRequest(const TZULUserGame &userGame, bool applyDOSBoxGraphicsToAll)
{
    auto request = std::make_unique<TKEZData>(userGame.AsJSON());
    request->SetBoolValue("isDOSBoxStaging", true);
    request->SetBoolValue("ApplyGraphicsToAll", applyDOSBoxGraphicsToAll);
    return request;
}

bool TZULJOVClient::createUserGame(const std::shared_ptr<TZULUserGame> &userGame, bool applyDOSBoxGraphicsToAll)
{
    if (!NeedSelectedProfile(userGame))
        return false;
    TKEZData answer;
    // The temporary request lives until the end of this condition, so the raw pointer is valid for
    // the whole call.
    if (!doPost("/api/zul/user/profile/game", UserGameRequest(*userGame, applyDOSBoxGraphicsToAll).get(), &answer))
        return false;
    // The game takes its ID from the service before it enters the profile, and the graphics
    // settings are spread only once it is in there.
    userGame->SetID(answer.GetIntValue("ID"));
    userGame->UpdateXP(answer);
    FSelectedProfile->AddGame(userGame);
    if (applyDOSBoxGraphicsToAll)
        FSelectedProfile->ApplyDOSBoxGraphicsToAll(userGame.get());
    return true;
}

// No answer is read, so the game object keeps its ID and XP as they are; only the graphics
// settings may spread to the profile.
bool TZULJOVClient::updateUserGame(const std::shared_ptr<TZULUserGame> &userGame, bool applyDOSBoxGraphicsToAll)
{
    if (!NeedSelectedProfile(userGame))
        return false;
    if (!doPut("/api/zul/user/profile/game", UserGameRequest(*userGame, applyDOSBoxGraphicsToAll).get(), nullptr))
        return false;
    if (applyDOSBoxGraphicsToAll)
        FSelectedProfile->ApplyDOSBoxGraphicsToAll(userGame.get());
    return true;
}

bool TZULJOVClient::deleteUserGame(const std::shared_ptr<TZULUserGame> &userGame)
{
    if (!NeedSelectedProfile(userGame))
        return false;
    if (!doDelete(QueryPath("/api/zul/user/profile/game", {{"id", std::to_string(userGame->ID())}}), nullptr))
        return false;
    // Removed locally only after the service has deleted it, so a failure leaves the profile's
    // games as they were.
    FSelectedProfile->DeleteGame(userGame.get());
    return true;
}

} // namespace zul
