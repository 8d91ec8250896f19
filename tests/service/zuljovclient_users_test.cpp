// The user, game profiles and user games.
#include "tests/service/zuljovclient_fixture.h"

using namespace zul;
using namespace zul::test;

// Covers what getUser leaves behind: the requests it sends, the user object it builds, and the
// channel limits, which are read from the client and not from the user.
TEST_F(ZULClientTest, GetUserBuildsTheUserAndFillsNewProfilesSettings)
{
    // Loaded before the login, so that the option data is there when getUser sends profile 12
    // back; the PUT checked below has to carry a DOSBoxSettings object that is not empty.
    ASSERT_TRUE(client->getDOSBoxSettings(ZUL_SOURCE_DIR "/tests/service/fixtures/dosbox_options_small.json"));
    LoginAndGetUser();
    auto requests = svc.Requests();
    // The user, then profile 12 loaded without games and sent back.
    ASSERT_GE(requests.size(), 3u);
    // The three requests are indexed from the end, so whatever the login sent before them does not
    // shift the checks. The size check above is an ASSERT because n is unsigned: with fewer than
    // three requests, n - 3 would wrap round to a huge index.
    const size_t n = requests.size();
    EXPECT_EQ(requests[n - 3].Method + " " + requests[n - 3].Path + "?" + requests[n - 3].Query, "GET /api/zul/user?os=1");
    EXPECT_EQ(requests[n - 2].Method + " " + requests[n - 2].Path + "?" + requests[n - 2].Query,
              "GET /api/zul/user/profile?id=12&includeGames=0");
    EXPECT_EQ(requests[n - 1].Method + " " + requests[n - 1].Path, "PUT /api/zul/user/profile");
    TKEZData put(requests[n - 1].Body);
    EXPECT_EQ(put.GetIntValue("ID"), 12);
    EXPECT_TRUE(put.GetObjectValue("DOSBoxSettings")->ObjectCount() > 0);

    TZULUser *user = client->User();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(user->ID(), 7);
    ASSERT_EQ(user->Profiles().Count(), 2);
    EXPECT_EQ(user->Profiles()[1]->Name(), "Loaded");
    EXPECT_FALSE(user->Profiles()[1]->Loaded()); // loaded without its games
    ASSERT_EQ(user->Friends().Count(), 2);
    EXPECT_EQ(user->Friends().Items(0).ID(), 40);
    EXPECT_TRUE(user->Friends().Items(0).IsOnline());
    EXPECT_FALSE(user->Friends().Items(0).IsIdle());
    EXPECT_EQ(user->Friends().Items(1).Name(), "Mia");
    EXPECT_TRUE(user->Friends().Items(1).IsIdle());
    ASSERT_EQ(user->ChatRooms().Count(), 1);
    auto room = user->ChatRooms()[0];
    EXPECT_EQ(room->ID(), 9000000001LL);
    EXPECT_EQ(room->Owner(), "Zoë");
    EXPECT_TRUE(room->IsYours());
    EXPECT_TRUE(room->CanEnter());
    EXPECT_TRUE(room->FriendsOnly());
    EXPECT_EQ(client->MaxChannels(), 10);
    EXPECT_EQ(client->MaxAutoJoinChannels(), 4);
    ASSERT_EQ(user->AutoJoinChatRooms().Count(), 2);
    EXPECT_EQ(user->AutoJoinChatRooms().Items(1)->ChannelName(), "lobby2");
    // An auto-join entry may have a channel name and still an empty Name, so code that shows these
    // rooms can't rely on Name being set.
    EXPECT_EQ(user->AutoJoinChatRooms().Items(1)->Name(), "");

    // A failed read keeps the user.
    svc.AnswerJSON("GET", "/api/zul/user", ZulFail(401, "Not logged in"));
    EXPECT_FALSE(client->getUser());
    // Compared by address: the failed read has to leave the same object in place, so the pointer
    // taken above can still be used.
    EXPECT_EQ(client->User(), user);
}

// The selection survives a reload by profile ID, not by object. The steps build on each other:
// nothing selected, a refused change, profile 11 selected, a reload that still has 11, one that
// lacks it, and a logout.
TEST_F(ZULClientTest, SelectedProfileFollowsTheUser)
{
    LoginAndGetUser();
    EXPECT_EQ(client->SelectedProfile(), nullptr);
    svc.AnswerJSON("POST", "/api/zul/user/changeProfile", ZulFail(2001, "no"));
    EXPECT_FALSE(client->changeProfile(11));
    // The selection moves only after the service has accepted the change, so a refusal leaves it
    // as it was, here null.
    EXPECT_EQ(client->SelectedProfile(), nullptr);
    svc.AnswerJSON("POST", "/api/zul/user/changeProfile", ZulOk());
    ASSERT_TRUE(client->changeProfile(11));
    EXPECT_EQ(svc.LastRequest().Body, R"({"ID":11})");
    // This shared pointer keeps the old profile alive over the reload. Its address can't be reused
    // for a new profile, so the EXPECT_NE on the two pointers below really tells two objects
    // apart.
    auto old = client->SelectedProfile();
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->ID(), 11);

    // A new user: the profile of the same ID in it, not the old object.
    ASSERT_TRUE(client->getUser());
    ASSERT_NE(client->SelectedProfile(), nullptr);
    EXPECT_NE(client->SelectedProfile(), old);
    EXPECT_EQ(client->SelectedProfile(), client->User()->GetProfile(11));

    // A user without it: none selected.
    svc.AnswerJSON("GET", "/api/zul/user", ZulOk(R"("ID":7,"Profiles":[{"ID":13}])"));
    // The answer lists profile 13 alone, so looking for the selected ID 11 finds nothing, and the
    // selection becomes null instead of holding on to a profile the user no longer has.
    ASSERT_TRUE(client->getUser());
    EXPECT_EQ(client->SelectedProfile(), nullptr);

    // Selects a profile again so that logout has something to clear. Both the pointer and the ID
    // have to be reset, and 0 is the ID for no selection.
    ASSERT_TRUE(client->changeProfile(13));
    EXPECT_NE(client->SelectedProfile(), nullptr);
    EXPECT_TRUE(client->logout());
    EXPECT_EQ(client->SelectedProfile(), nullptr);
    EXPECT_EQ(client->SelectedProfileID(), 0);
}

TEST_F(ZULClientTest, LookingForGame)
{
    LoadGames();
    // Kept in a variable because the table below stores raw pointers from doom.get(), which own
    // nothing themselves.
    auto doom = client->getGameObject(5);
    // The lfgAny row passes a game as well, yet its body has no LFGGameID: the ID is written for
    // lfgGame and otherwise left out. The rows also fix the numbers sent for the options, from 1
    // to 3.
    struct {
        TLFGOption option;
        const TZULGame *game;
        const char *body;
    } cases[] = {
        {lfgNone, nullptr, R"({"LFGOption":1})"},
        {lfgAny, doom.get(), R"({"LFGOption":2})"},
        {lfgGame, doom.get(), R"({"LFGOption":3,"LFGGameID":5})"},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(client->updateLookingForGame(c.option, c.game));
        EXPECT_EQ(LastCall(), "PUT /api/zul/user/updateLookingForGame");
        EXPECT_EQ(svc.LastRequest().Body, c.body);
    }
}

// A profile counts as loaded once it has been read with its games, and from then on getProfile
// succeeds without a request. A read without games doesn't set that mark, so the full load that
// follows is still sent.
TEST_F(ZULClientTest, ProfilesAreLoadedOnce)
{
    // The catalogue has to be there before the profile is read, because its entries are linked to
    // catalogue objects by GameID. Here 5 finds its game, while 99 finds none: that entry is kept,
    // but its Game() is null, which callers have to expect.
    LoadGames();
    LoginAndGetUser();
    // Taken once and used throughout, since getProfile fills the user's existing profile object in
    // place.
    auto main = client->User()->GetProfile(11);
    svc.AnswerJSON("GET", "/api/zul/user/profile",
                   ZulOk(R"("ID":11,"Name":"Main!","Games":[{"ID":31,"GameID":5},{"ID":32,"GameID":99}])"));

    // Without games: read, not marked loaded.
    ASSERT_TRUE(client->getProfile(11, false));
    EXPECT_EQ(LastCall(), "GET /api/zul/user/profile?id=11&includeGames=0");
    // The stored answer contains two games even for this call, so the count of 0 shows that the
    // games are ignored when they were not asked for.
    EXPECT_EQ(main->GameCount(), 0);
    EXPECT_FALSE(main->Loaded());

    ASSERT_TRUE(client->getProfile(11, true));
    EXPECT_EQ(LastCall(), "GET /api/zul/user/profile?id=11&includeGames=1");
    EXPECT_EQ(main->Name(), "Main!");
    ASSERT_EQ(main->GameCount(), 2);
    EXPECT_EQ(main->GetGame(0)->Game(), client->getGameObject(5));
    EXPECT_EQ(main->GetGame(1)->Game(), nullptr); // not in the catalogue
    EXPECT_TRUE(main->Loaded());

    // Loaded, or not the user's: nothing is sent.
    svc.ClearRequests();
    EXPECT_TRUE(client->getProfile(11, true));
    // Both calls return true although nothing was read, so a true result alone doesn't prove that
    // the profile exists or was refreshed.
    EXPECT_TRUE(client->getProfile(404, true));
    EXPECT_EQ(svc.RequestCount(), 0u);

    // A failed load changes nothing.
    auto fresh = client->User()->GetProfile(12);
    svc.AnswerJSON("GET", "/api/zul/user/profile", ZulFail(500, "down"));
    // Profile 12 was never loaded with its games, so this call does reach the service. After the
    // failure it stays unmarked, and a later call isn't skipped as already loaded.
    EXPECT_FALSE(client->getProfile(12, true));
    EXPECT_FALSE(fresh->Loaded());
}

// The second argument of saveUserProfile chooses between creating with POST and updating with PUT;
// the third asks for the graphics settings to be applied to all games and adds two keys to the
// body.
TEST_F(ZULClientTest, SavingProfiles)
{
    LoginAndGetUser();
    TKEZData data(R"({"Name":"New","SyncPort":213,"CDDrive":"D","StatTracking":true})");
    // Built without an ID, which a new profile gets from the service's answer.
    auto profile = std::make_shared<TZULUserProfile>(data);

    // A refused new profile is not added.
    svc.AnswerJSON("POST", "/api/zul/user/profile", ZulFail(2080, "Too many profiles"));
    EXPECT_FALSE(client->saveUserProfile(profile, true, false));
    EXPECT_EQ(client->User()->Profiles().Count(), 2);

    svc.AnswerJSON("POST", "/api/zul/user/profile", ZulOk(R"("ID":15)"));
    ASSERT_TRUE(client->saveUserProfile(profile, true, false));
    // The keys are compared as one string, so a key that is added, dropped or moved fails the
    // test. UserID, OS and Version are not in the data above, yet they have to be sent, here as 7,
    // 1 and 3.1.0.
    const std::string keys = "UserID,Name,DefaultGameConfigTypeID,BaseGamePath,CDImagePath,OS,SyncPort,UDPPort,ACPort,"
                             "CDDrive,CDDeviceNum,DisableMouseAcceleration,EnableVDMSound,BlasterParameters,"
                             "StatTracking,Version,DOSBoxSettings";
    EXPECT_EQ(LastCall(), "POST /api/zul/user/profile");
    EXPECT_EQ(KeysOf(svc.LastRequest().Body), keys);
    TKEZData post(svc.LastRequest().Body);
    EXPECT_EQ(post.GetIntValue("UserID"), 7);
    EXPECT_EQ(post.GetIntValue("OS"), 1);
    EXPECT_EQ(post.GetIntValue("SyncPort"), 213);
    EXPECT_EQ(post.GetStringValue("Version"), "3.1.0");
    EXPECT_EQ(profile->ID(), 15);
    // The caller's own object gets ID 15 and joins the user's list; no copy is made.
    EXPECT_EQ(client->User()->GetProfile(15), profile);

    svc.AnswerJSON("PUT", "/api/zul/user/profile", ZulOk());
    ASSERT_TRUE(client->saveUserProfile(profile, false, true));
    EXPECT_EQ(LastCall(), "PUT /api/zul/user/profile");
    // An update sends the keys of a create, then the ID, then the two graphics keys, which the
    // create above left out because its third argument was false.
    EXPECT_EQ(KeysOf(svc.LastRequest().Body), keys + ",ID,isDOSBoxStaging,ApplyGraphicsToAll");
    TKEZData put(svc.LastRequest().Body);
    EXPECT_EQ(put.GetIntValue("ID"), 15);
    EXPECT_TRUE(put.GetBoolValue("isDOSBoxStaging"));
    EXPECT_TRUE(put.GetBoolValue("ApplyGraphicsToAll"));
}

// Three deletions in turn: one refused, one of a profile that is not selected, and one of the
// selected profile. Only the last may clear the selection.
TEST_F(ZULClientTest, DeletingTheSelectedProfileClearsTheSelection)
{
    LoginAndGetUser();
    ASSERT_TRUE(client->changeProfile(11));
    auto main = client->SelectedProfile();
    auto fresh = client->User()->GetProfile(12);

    svc.AnswerJSON("DELETE", "/api/zul/user/profile", ZulFail(2081, "In use"));
    EXPECT_FALSE(client->deleteUserProfile(main));
    // The refusal has to leave both the selection and the list alone, so the local removal must
    // wait for the service's answer.
    EXPECT_EQ(client->SelectedProfile(), main);
    EXPECT_EQ(client->User()->Profiles().Count(), 2);

    svc.AnswerJSON("DELETE", "/api/zul/user/profile", ZulOk());
    ASSERT_TRUE(client->deleteUserProfile(fresh));
    EXPECT_EQ(LastCall(), "DELETE /api/zul/user/profile?id=12");
    EXPECT_EQ(client->SelectedProfile(), main); // another profile: kept
    ASSERT_TRUE(client->deleteUserProfile(main));
    EXPECT_EQ(client->SelectedProfile(), nullptr);
    EXPECT_EQ(client->SelectedProfileID(), 0);
    // The list goes from 2 to 1 with profile 12 and to 0 with profile 11.
    EXPECT_EQ(client->User()->Profiles().Count(), 0);
}

// Follows one user game through create, update, read and delete. The profile it belongs to is not
// an argument of these calls: it is the one selected in the client.
TEST_F(ZULClientTest, UserGamesActOnTheSelectedProfile)
{
    LoadGames();
    LoginAndGetUser();
    TKEZData data(R"({"GameID":5,"Path":"/games/doom","UseDOSBox":true})");
    auto userGame = std::make_shared<TZULUserGame>(data, client->getGameObject(5));

    // No profile selected: refused here, nothing sent.
    svc.ClearRequests();
    EXPECT_FALSE(client->createUserGame(userGame, false));
    // Code -1 is the client's own refusal, and the request count of 0 shows that it didn't come
    // from an answer.
    EXPECT_EQ(client->Status().code, -1);
    EXPECT_EQ(svc.RequestCount(), 0u);

    ASSERT_TRUE(client->changeProfile(11));
    auto profile = client->SelectedProfile();
    svc.AnswerJSON("POST", "/api/zul/user/profile/game", ZulFail(2090, "Already set up"));
    EXPECT_FALSE(client->createUserGame(userGame, false));
    EXPECT_EQ(profile->GameCount(), 0);

    svc.AnswerJSON("POST", "/api/zul/user/profile/game", ZulOk(R"("ID":31,"XP":1200,"Level":4)"));
    ASSERT_TRUE(client->createUserGame(userGame, true));
    EXPECT_EQ(LastCall(), "POST /api/zul/user/profile/game");
    // AsJSON runs here after the answer has set ID, XP and Level, while the body was written
    // before that. The check therefore also needs the set of keys to be the same for a new game
    // and a saved one.
    EXPECT_EQ(KeysOf(svc.LastRequest().Body), KeysOf(userGame->AsJSON()) + ",isDOSBoxStaging,ApplyGraphicsToAll");
    TKEZData post(svc.LastRequest().Body);
    EXPECT_EQ(post.GetStringValue("Path"), "/games/doom");
    EXPECT_TRUE(post.GetBoolValue("ApplyGraphicsToAll"));
    EXPECT_EQ(userGame->ID(), 31);
    EXPECT_EQ(userGame->XP(), 1200);
    EXPECT_EQ(userGame->Level(), 4);
    ASSERT_EQ(profile->GameCount(), 1);
    // The profile holds the very object that was passed in, so later changes to userGame show in
    // the profile too.
    EXPECT_EQ(profile->GetGame(0), userGame);

    svc.AnswerJSON("PUT", "/api/zul/user/profile/game", ZulOk());
    ASSERT_TRUE(client->updateUserGame(userGame, false));
    EXPECT_EQ(LastCall(), "PUT /api/zul/user/profile/game");
    EXPECT_EQ(TKEZData(svc.LastRequest().Body).GetIntValue("ID"), 31);

    svc.AnswerJSON("GET", "/api/zul/user/profile/game", ZulOk(R"("ID":31,"GameID":5,"Path":"/games/doom2","XP":1300)"));
    // Reads by the ID already in the object, 31, and overwrites it in place: XP goes from 1200 to
    // 1300 and the path changes.
    ASSERT_TRUE(client->getUserGame(*userGame));
    EXPECT_EQ(LastCall(), "GET /api/zul/user/profile/game?id=31");
    EXPECT_EQ(userGame->Path(), "/games/doom2");
    EXPECT_EQ(userGame->XP(), 1300);

    svc.AnswerJSON("DELETE", "/api/zul/user/profile/game", ZulFail(500, "down"));
    EXPECT_FALSE(client->deleteUserGame(userGame));
    // A failed delete keeps the game in the profile, so the same object can be deleted again
    // below.
    EXPECT_EQ(profile->GameCount(), 1);
    svc.AnswerJSON("DELETE", "/api/zul/user/profile/game", ZulOk());
    ASSERT_TRUE(client->deleteUserGame(userGame));
    EXPECT_EQ(LastCall(), "DELETE /api/zul/user/profile/game?id=31");
    EXPECT_EQ(profile->GameCount(), 0);
}

TEST_F(ZULClientTest, TheUsersOwnServersComeFromTheServerList)
{
    // The user arrives with IsSysOp false. The flag is true further down because the server list
    // has an own server in it, so the user has to be read before the list.
    LoginAndGetUser(R"("ID":7,"IsSysOp":false)");
    LoadServers();
    TZULUser *user = client->User();
    ASSERT_EQ(user->Servers().Count(), 1);
    // The user's list shares the object of the client's server list, so both show the same state.
    EXPECT_EQ(user->Servers()[0], client->getServerObj("mine"));
    EXPECT_EQ(client->getUserServerObj("mine"), client->getServerObj("mine"));
    EXPECT_EQ(client->getUserServerObj("s1"), nullptr);
    EXPECT_TRUE(user->IsSysOp());

    // A list without an own server empties the user's list but never takes
    // the sysop flag away.
    LoadServers(R"({"Servers":[{"ID":"s1"}]})");
    EXPECT_EQ(user->Servers().Count(), 0);
    EXPECT_TRUE(user->IsSysOp());

    // A single own server fetched later joins the user's list.
    svc.AnswerJSON("GET", "/api/zul/server", ZulOk(R"("ID":"own2","MyServer":true)"));
    std::shared_ptr<clienttypes::TZULServer> server;
    ASSERT_TRUE(client->getServer("own2", server));
    EXPECT_EQ(LastCall(), "GET /api/zul/server?id=own2");
    EXPECT_EQ(client->getServerObj("own2"), server);
    // MyServer in the answer brings the server into the user's list. The out parameter and both
    // lookups give the same object.
    EXPECT_EQ(client->getUserServerObj("own2"), server);
}

// The graphics switch copies only once the service took the change: from the
// user game for the user game calls, from the profile for a profile save.
TEST_F(ZULClientTest, GraphicsSettingsReachTheProfilesOtherGames)
{
    LoadGames();
    LoginAndGetUser();
    ASSERT_TRUE(client->changeProfile(11));
    auto profile = client->SelectedProfile();
    // VSyncSkip serves as a marker for whose settings a game holds. For example, makeGame(30, 1)
    // builds a game with ID 30 and the value 1.
    auto makeGame = [&](int id, int vsyncSkip) {
        TKEZData data(R"({"ID":)" + std::to_string(id) + R"(,"GameID":5,"DOSBoxSettings":{"VSyncSkip":)" +
                      std::to_string(vsyncSkip) + "}}");
        return std::make_shared<TZULUserGame>(data, client->getGameObject(5));
    };
    auto other = makeGame(30, 1);
    // Added straight to the profile without a request. This is the game whose value shows whether
    // a copy took place.
    profile->AddGame(other);
    auto game = makeGame(0, 12);
    auto skip = [](const std::shared_ptr<TZULUserGame> &g) { return g->DOSBoxSettings().VSyncSkip(); };

    svc.AnswerJSON("POST", "/api/zul/user/profile/game", ZulFail(2090, "refused"));
    EXPECT_FALSE(client->createUserGame(game, true));
    EXPECT_EQ(skip(other), 1);
    svc.AnswerJSON("POST", "/api/zul/user/profile/game", ZulOk(R"("ID":31)"));
    ASSERT_TRUE(client->createUserGame(game, true));
    EXPECT_EQ(skip(other), 12);

    game->DOSBoxSettings().SetInteger(DOSBOX_SETTING_VSyncSkip, 20);
    svc.AnswerJSON("PUT", "/api/zul/user/profile/game", ZulOk());
    ASSERT_TRUE(client->updateUserGame(game, false));
    // The update was accepted, but with the switch off the 20 stays in game, and other keeps the
    // 12 from the create.
    EXPECT_EQ(skip(other), 12);
    svc.AnswerJSON("PUT", "/api/zul/user/profile/game", ZulFail(500, "down"));
    EXPECT_FALSE(client->updateUserGame(game, true));
    // Now the switch is on and the service refuses, so again nothing is copied.
    EXPECT_EQ(skip(other), 12);
    svc.AnswerJSON("PUT", "/api/zul/user/profile/game", ZulOk());
    ASSERT_TRUE(client->updateUserGame(game, true));
    EXPECT_EQ(skip(other), 20);

    profile->DOSBoxSettings().SetInteger(DOSBOX_SETTING_VSyncSkip, 33);
    svc.AnswerJSON("PUT", "/api/zul/user/profile", ZulFail(500, "down"));
    EXPECT_FALSE(client->saveUserProfile(profile, false, true));
    EXPECT_EQ(skip(other), 20);
    svc.AnswerJSON("PUT", "/api/zul/user/profile", ZulOk());
    ASSERT_TRUE(client->saveUserProfile(profile, false, true));
    EXPECT_EQ(skip(other), 33);
    // A profile save copies the profile's own value to its games, so game, the source until now,
    // is overwritten with 33 as well.
    EXPECT_EQ(skip(game), 33);
}
