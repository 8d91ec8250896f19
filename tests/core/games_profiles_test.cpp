// Game profiles ("user.conf", the working profile, the profile combos) and
// the add and edit dialogs of a user game.
#include "tests/core/games_fakes.h"

#include "core/client_games_util.h"
#include "platform/ini.h"

#include <filesystem>

using namespace zul;
using namespace zul::test;

namespace {

// The text is a list of members without outer braces, because Login puts it inside a larger
// object. The three default types are chosen for the add dialog: type 1 belongs to every game,
// type 2 to just some, and type 0 to none.
const std::string kProfiles =
    R"("ID":7,"Profiles":[{"ID":11,"Name":"Main","DefaultGameConfigTypeID":1},)"
    R"({"ID":12,"Name":"Second","DefaultGameConfigTypeID":2},{"ID":13,"Name":"Third","DefaultGameConfigTypeID":0}])";

// Doom (5): DOSBox, configuration file type 6, IPX wrapper, two types;
// Duke (8): no wrapper; Heretic (9): inactive; Quake (10): also type 3.
// Every game has the manual type (1) besides the ones it lists.
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"GOG"},{"ID":3,"Name":"Steam"}],)"
    R"("Games":[{"ID":5,"Name":"Doom","IsActive":true,"ConfigFileType":6,"UseIPXWrapper":true,"AllowAutoRun":true,)"
    R"("ConfigTypes":[{"ID":2,"UseDGVoodoo2":true}]},)"
    R"({"ID":8,"Name":"Duke","IsActive":true},)"
    R"({"ID":9,"Name":"Heretic","IsActive":false,"ConfigTypes":[{"ID":2}]},)"
    R"({"ID":10,"Name":"Quake","IsActive":true,"ConfigTypes":[{"ID":3}]}]})";

class GamesProfilesTest : public GamesClientTest {
protected:
    // The base fixture comes first because client is used on the next line. The user's folder is
    // made here since tests write "user.conf" into it directly. The combo is filled last, from the
    // profiles that Login brought in, so each test starts with three items and nothing selected.
    void SetUp() override
    {
        GamesClientTest::SetUp();
        LoadGames(kGames);
        Login(kProfiles);
        std::filesystem::create_directories(UserFolder());
        client->AddUserProfilesToComboBox(client->Main, "UserProfiles");
    }
    std::shared_ptr<TZULUserProfile> Profile(int id) { return client->User()->GetProfile(id); }
    // Writes the two recorded ids; a 0 leaves its key out instead of storing 0. Keys already in
    // the file stay there, so a caller that needs a key to be absent removes the file first. A
    // failed assertion leaves just this helper, not the calling test.
    void WriteUserConf(int defaultProfile, int lastProfile)
    {
        TMemIniFile ini(UserFolder() + "user.conf");
        if (defaultProfile)
            ini.WriteInteger("User", "DefaultUserProfile", defaultProfile);
        if (lastProfile)
            ini.WriteInteger("User", "LastUserProfile", lastProfile);
        ASSERT_TRUE(ini.UpdateFile());
    }
    // Builds a user game from extra JSON members given without a leading comma. For game 8 and
    // "Path":"/games/duke" the text becomes {"ID":300,"GameID":8,"Path":"/games/duke"}; with no
    // members the comma is left out too, or the JSON would be invalid. Every result has ID 300, so
    // tests tell user games apart by pointer.
    std::shared_ptr<TZULUserGame> MakeUserGame(int gameId, const std::string &members)
    {
        TKEZData data(R"({"ID":300,"GameID":)" + std::to_string(gameId) + (members.empty() ? "" : ",") + members + "}");
        return std::make_shared<TZULUserGame>(data, client->getGameObject(gameId));
    }
};

// One row of the choice table: the setting, the two ids written to "user.conf" and the id of the
// profile that must become the working one.
struct TProfileChoice {
    bool LoadLast;
    int DefaultProfile, LastProfile;  // 0: not in the file
    int Expected;
};

TEST_F(GamesProfilesTest, WorkingProfileFollowsTheRecordedChoice)
{
    const TProfileChoice cases[] = {
        {true, 12, 13, 13},   // the last used one
        {false, 12, 13, 12},  // the default decides with the setting off
        {true, 12, 0, 12},    // no last one recorded
        {true, 12, 99, 11},   // a last one that is gone: the first, not the default
        {false, 99, 0, 11},   // a default that is gone
        {false, 0, 0, 11},    // nothing recorded
    };
    for (const TProfileChoice &c : cases) {
        SCOPED_TRACE(testing::Message() << c.LoadLast << " " << c.DefaultProfile << " " << c.LastProfile);
        // A 0 in a row writes no key, so the file of the row before has to go. Otherwise the third
        // row would still find last profile 13 and end there instead of at 12.
        std::filesystem::remove(UserFolder() + "user.conf");
        WriteUserConf(c.DefaultProfile, c.LastProfile);
        // Marks are cleared on all three profiles, since one left by an earlier row could satisfy
        // the IsDefault check below without this load having set it.
        for (int id : {11, 12, 13})
            Profile(id)->SetIsDefault(false);
        client->Config().LoadLastUserProfile = c.LoadLast;
        // The handler list grows with each load; emptied here, it can be compared below with
        // exactly one entry, which also catches a handler that runs twice.
        client->Main.Handlers.clear();

        client->LoadDefaultUserProfile();

        // This compares pointers: the working profile has to be the very object in the user's
        // list, not a copy with the same id.
        ASSERT_EQ(client->Main.Profile, Profile(c.Expected));
        EXPECT_TRUE(Profile(c.Expected)->IsDefault());
        EXPECT_EQ(client->Main.SelectedText("UserProfiles"), Profile(c.Expected)->Name());
        EXPECT_EQ(client->Main.Handlers, std::vector<std::string>{"UserProfilesChange"});
    }
    // Statuses is not cleared between rows, so the front is the first message of the first load
    // and the back the last message of the final one.
    EXPECT_EQ(client->Statuses.front(), "Loading user game profile...");
    EXPECT_EQ(client->Statuses.back(), "User game profile loaded.");
}

TEST_F(GamesProfilesTest, DefaultAndLastProfileAreRecordedInUserConf)
{
    // Two profiles are marked on purpose. Making 12 the default clears 11 and stops there, so 12
    // and 13 are both marked afterwards while the file names 12 alone.
    Profile(11)->SetIsDefault(true);
    Profile(13)->SetIsDefault(true);
    EXPECT_TRUE(client->SetDefaultUserProfile(Profile(12)));
    // Only the first marked profile loses its mark.
    EXPECT_FALSE(Profile(11)->IsDefault());
    EXPECT_TRUE(Profile(12)->IsDefault());
    EXPECT_TRUE(Profile(13)->IsDefault());
    EXPECT_TRUE(client->SetLastUserProfile(Profile(13)));

    // A new ini object reads what reached the disk. Finding both keys shows that recording the
    // last profile kept the default written before it, and the fallback of 0 would reveal a
    // missing key.
    TMemIniFile ini(UserFolder() + "user.conf");
    EXPECT_EQ(ini.ReadInteger("User", "DefaultUserProfile", 0), 12);
    EXPECT_EQ(ini.ReadInteger("User", "LastUserProfile", 0), 13);

    // Without the account's folder nothing can be recorded, and that is said.
    std::filesystem::remove_all(UserFolder());
    EXPECT_FALSE(client->SetLastUserProfile(Profile(11)));
}

TEST_F(GamesProfilesTest, ProfileCombosAndProfilesPage)
{
    EXPECT_EQ(client->Main.Texts("UserProfiles"), (std::vector<std::string>{"Main", "Second", "Third"}));
    // Filling the combo selects nothing; a selection comes from switching to a profile.
    EXPECT_EQ(client->Main.ItemIndex("UserProfiles"), -1);
    client->ShowUserProfiles();
    EXPECT_EQ(client->Main.Text("MainTabs"), "MainGameProfilesSheet");

    client->SwitchToUserProfile(Profile(12));
    EXPECT_EQ(client->Main.SelectedText("UserProfiles"), "Second");
    // The temporary data object lives until the end of this statement, so the profile has to take
    // what it needs while it is being constructed.
    auto stranger = std::make_shared<TZULUserProfile>(*std::make_unique<TKEZData>(R"({"ID":50})"));
    client->SwitchToUserProfile(stranger);
    // Profile 50 has no row in the combo, so the selection is cleared instead of staying on
    // "Second". The change handler still runs, which gives two entries for two switches.
    EXPECT_EQ(client->Main.ItemIndex("UserProfiles"), -1);
    EXPECT_EQ(client->Main.Handlers, (std::vector<std::string>{"UserProfilesChange", "UserProfilesChange"}));

    client->logout();
    TFakeGamesMainView combo;
    // The old item is there to show that filling empties the combo first. With nobody logged in no
    // profile is added, and without that clearing "stale" would remain.
    combo.SetItems("Profiles", {{"stale", {}, {}}});
    client->AddUserProfilesToComboBox(combo, "Profiles");
    EXPECT_TRUE(combo.Texts("Profiles").empty());
}

TEST_F(GamesProfilesTest, NoProfilesLeavesTheCurrentProfile)
{
    // This second login replaces the user from SetUp with one whose profile list is empty.
    Login(R"("ID":7,"Profiles":[])");
    // The profile kept here is not in the user's list, so any replacement or reset by the load
    // would show in the pointer comparison.
    auto keep = std::make_shared<TZULUserProfile>(*std::make_unique<TKEZData>(R"({"ID":1})"));
    client->Main.Profile = keep;
    client->Main.Handlers.clear();
    client->LoadDefaultUserProfile();
    EXPECT_EQ(client->Main.Profile, keep);
    EXPECT_TRUE(client->Main.Handlers.empty());
}

// One row of the add dialog table. An empty Selected means that the requested game is not offered,
// so no game is preselected and the game's change handler must not run.
struct TAddCase {
    int Profile;
    int GameId;
    std::vector<std::string> Games;
    std::string Selected;
};

TEST_F(GamesProfilesTest, AddDialogListsTheGamesTheProfileCanAdd)
{
    // Profile 11 now holds Duke. Of the four games its list then loses Duke as held and Heretic as
    // inactive, which leaves Doom and Quake.
    Profile(11)->AddGame(MakeUserGame(8, ""));
    const TAddCase cases[] = {
        {11, 5, {"Doom", "Quake"}, "Doom"},  // type 1: every active game not held yet
        {11, 8, {"Doom", "Quake"}, ""},      // held already
        {12, 9, {"Doom"}, ""},               // type 2: inactive Heretic is left out
        {13, 5, {}, ""},                     // type 0 admits nothing
    };
    for (const TAddCase &c : cases) {
        SCOPED_TRACE(c.GameId);
        client->SetSelectedProfile(Profile(c.Profile));
        // Stays null unless the form is created, in which case the checks inside the hooks would
        // never have run and the row would pass unnoticed. It is compared with null and not
        // dereferenced, as the form may be gone by then.
        TFakeUserGameForm *shown = nullptr;
        std::vector<std::string> lettersWhenGameChosen;
        // The hooks have to be in place before AddUserGame, which creates, fills and shows the
        // form in one call. They refer to this row's locals and are replaced in the next pass.
        client->OnFormCreated = [&](TFakeUserGameForm &f) {
            shown = &f;
            f.OnHandler = [&f](const std::string &h) {
                if (h == "GamesChange")  // the form drops "D" for this DOSBox game
                    f.SetItems("VirtualCD", GamesLetterItems('E', 'Z'));
            };
            f.OnShowModal = [&]() {
                EXPECT_EQ(f.Caption, "Add Game");
                EXPECT_EQ(f.Mode, dmAdd);
                EXPECT_EQ(f.Texts("Games"), c.Games);
                EXPECT_EQ(f.SelectedText("Games"), c.Selected);
                EXPECT_EQ(f.HandlerAt("GamesChange") >= 0, !c.Selected.empty());
                // The letters are filled after the game's handler ran.
                EXPECT_EQ(f.Texts("VirtualCD").front(), "D");
                // D to Z is 23 letters. In the first row the handler above puts in E to Z, which
                // is 22, so a fill that came before the handler would fail both this check and the
                // one for "D".
                EXPECT_EQ(f.Texts("VirtualCD").size(), 23u);
                EXPECT_EQ(f.Texts("DisplayNumber"), (std::vector<std::string>{"0", "1"}));
                // The types follow the profile and not the selected game: in the second row no
                // game is selected, yet profile 11 still lists "Manual".
                EXPECT_EQ(f.Texts("ConfigTypes"),
                          c.Profile == 11 ? std::vector<std::string>{"Manual"} : std::vector<std::string>{});
                EXPECT_TRUE(f.Checked("IPXWindows95BroadcastBug"));
                EXPECT_FALSE(f.Checked("IPXCoalescePackets"));
                EXPECT_EQ(f.Texts("IPXRateLimitPackets").size(), 11u);
                EXPECT_EQ(f.Texts("IPXRateLimitData").size(), 7u);
                EXPECT_EQ(f.ItemIndex("IPXRateLimitPackets"), 0);
                EXPECT_EQ(f.ItemIndex("IPXRateLimitData"), 0);
                // The dialog ends with the cancel result, so the caller's pointer must still be
                // null after the call.
                return 2;
            };
        };
        std::shared_ptr<TZULUserGame> added;
        client->AddUserGame(added, c.GameId);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(added, nullptr);
    }
}

TEST_F(GamesProfilesTest, AddDialogReturnsTheSavedUserGame)
{
    client->SetSelectedProfile(Profile(11));
    auto saved = MakeUserGame(5, "");
    client->OnFormCreated = [&](TFakeUserGameForm &f) {
        // The lambda holds its own reference to the saved user game. On result 1 the form's Game
        // is handed back through the reference parameter, and the pointer comparison at the end
        // rules out a copy.
        f.OnShowModal = [&f, saved]() {
            f.Game = saved;  // what the form's OK does after createUserGame
            return 1;
        };
    };
    std::shared_ptr<TZULUserGame> added;
    client->AddUserGame(added, 5);
    EXPECT_EQ(added, saved);
}

// One row of the edit dialog table: the stored DOSBox flag and game, then the first and last drive
// letter the form must offer.
struct TEditLetters {
    bool UseDOSBox;
    int GameId;
    std::string First, Last;
    int StoredDIndex;  // where the stored "D" is selected; -1: not offered
};

TEST_F(GamesProfilesTest, EditDialogFillsFromTheUserGame)
{
    client->SetSelectedProfile(Profile(11));
    // DOSBox ends the letters at X instead of Z. Doom also loses "D", but just while DOSBox is on:
    // the first row uses the same game without it and still starts at "D". In the last row the
    // stored letter is therefore not in the list and nothing is selected.
    const TEditLetters cases[] = {
        {false, 5, "D", "Z", 0},
        {true, 8, "D", "X", 0},
        {true, 5, "E", "X", -1},  // configuration file type 6
    };
    for (const TEditLetters &c : cases) {
        SCOPED_TRACE(c.GameId);
        // The rows share one record apart from the game and the DOSBox flag. Its type 2 is offered
        // by Doom but not by Duke, which is why the type checks after the dialog are split by
        // game.
        auto userGame = MakeUserGame(
            c.GameId, std::string(R"("UseDOSBox":)") + (c.UseDOSBox ? "true" : "false") +
                          R"(,"Path":"/games/doom","VirtualCD":"D","GameConfigTypeID":2,"CDDeviceNum":1,)"
                          R"("AutoRun":true,"DOSBoxSettings":{"Display":1},)"
                          R"("IPXWrapperSettings":{"CoalescePackets":true,"RateLimitPackets":3,"RateLimitData":2},)"
                          R"("DGVoodoo2Settings":{"Enabled":true,"Glide":true})");
        // What the form showed, kept past its end.
        std::unique_ptr<TFakeUserGameForm> form;
        client->OnFormCreated = [&](TFakeUserGameForm &f) {
            f.OnShowModal = [&f, &c, &form]() {
                // The copy is taken while the dialog is showing, when every control has been
                // filled. It also proves that the modal hook ran, since form would otherwise stay
                // null.
                form = std::make_unique<TFakeUserGameForm>(f);
                EXPECT_EQ(f.Caption, "Edit Game");
                EXPECT_EQ(f.Mode, dmEdit);
                EXPECT_EQ(f.Text("GamePath"), "/games/doom");
                EXPECT_EQ(f.ItemIndex("CDDeviceNum"), 1);
                EXPECT_EQ(f.Texts("VirtualCD").front(), c.First);
                EXPECT_EQ(f.Texts("VirtualCD").back(), c.Last);
                EXPECT_EQ(f.ItemIndex("VirtualCD"), c.StoredDIndex);
                EXPECT_EQ(f.SelectedText("DisplayNumber"), "1");
                EXPECT_EQ(f.Checked("UseDOSBox"), c.UseDOSBox);
                // The click handler runs just for a checked box, so controls that depend on DOSBox
                // are updated from the stored flag.
                EXPECT_EQ(f.HandlerAt("UseDOSBoxClick") >= 0, c.UseDOSBox);
                EXPECT_TRUE(f.Checked("AutoRun"));
                // The stored flag is shown for both games, but it can be changed only for Doom,
                // whose catalogue entry has AllowAutoRun.
                EXPECT_EQ(f.Enabled("AutoRun"), c.GameId == 5);
                EXPECT_FALSE(f.Enabled("btnPlayGame"));
                EXPECT_TRUE(f.Visible("btnPlayGame"));
                // The wrapper page is filled even where it is hidden.
                EXPECT_EQ(f.Visible("IPXWrapperSheet"), c.GameId == 5);
                EXPECT_TRUE(f.Checked("IPXCoalescePackets"));
                // The stored limits serve directly as list positions: 3 selects the fourth entry
                // here and 2 the third one below.
                EXPECT_EQ(f.ItemIndex("IPXRateLimitPackets"), 3);
                EXPECT_EQ(f.ItemIndex("IPXRateLimitData"), 2);
                EXPECT_TRUE(f.Checked("dgVoodoo2Enabled"));
                EXPECT_TRUE(f.Checked("dgVoodoo2Glide"));
                EXPECT_FALSE(f.Checked("dgVoodoo2D3D"));
                return 2;
            };
        };
        client->EditUserGame(userGame);
        ASSERT_NE(form, nullptr);
        if (c.GameId == 5) {
            // Doom's two types; the stored one (2) is selected.
            EXPECT_EQ(form->Texts("ConfigTypes"), (std::vector<std::string>{"Manual", "GOG"}));
            EXPECT_EQ(form->SelectedText("ConfigTypes"), "GOG");
            EXPECT_TRUE(form->Enabled("ConfigTypes"));
            EXPECT_LT(form->HandlerAt("ConfigTypesChange"), form->HandlerAt("HostRateChange"));
        } else {
            // Duke has one type and the stored 2 is not among its types, so the first entry is
            // selected. With nothing to choose from, the combo and its label are disabled.
            EXPECT_EQ(form->Texts("ConfigTypes"), std::vector<std::string>{"Manual"});
            EXPECT_EQ(form->ItemIndex("ConfigTypes"), 0);
            EXPECT_FALSE(form->Enabled("ConfigTypes"));
            EXPECT_FALSE(form->Enabled("ConfigTypeLabel"));
        }
    }
}

TEST_F(GamesProfilesTest, EditDialogRefreshesTheInformationList)
{
    client->SetSelectedProfile(Profile(11));
    auto userGame = MakeUserGame(8, R"("Path":"/games/duke")");
    // The edited game is the selected row and also the one whose details are on display. The
    // dialog has to refill that list, which is empty until then.
    client->Main.SetItems("MyGames", {{"Duke", {}, userGame}});
    client->Main.SetItemIndex("MyGames", 0);
    client->Main.UserGameShown = userGame;
    client->EditUserGame(userGame);
    ASSERT_FALSE(client->Main.Get("UserGameInfo").Items.empty());
    EXPECT_EQ(client->Main.Get("UserGameInfo").Items[0].SubItems[0], "Duke");
}

TEST_F(GamesProfilesTest, UserGameRowIsFoundFromTheLast)
{
    auto a = MakeUserGame(5, ""), b = MakeUserGame(8, "");
    // Object a sits in rows 0 and 2, so a search from the top would give 0 instead of 2. All user
    // games here have ID 300; finding b in row 1 and no row for a new object shows that pointers
    // are compared, not ids.
    client->Main.SetItems("MyGames", {{"A", {}, a}, {"B", {}, b}, {"A again", {}, a}});
    EXPECT_EQ(client->GetUserGameListItem(a.get()), 2);
    EXPECT_EQ(client->GetUserGameListItem(b.get()), 1);
    EXPECT_EQ(client->GetUserGameListItem(MakeUserGame(10, "").get()), -1);
}

TEST_F(GamesProfilesTest, DOSBoxUserFoldersAreMadeOnFirstUse)
{
    EXPECT_TRUE(client->OpenSoundFontsFolder());
    EXPECT_TRUE(client->OpenUserGLShadersFolder());
    ASSERT_EQ(client->OpenedFolders.size(), 2u);
    for (const std::string &folder : client->OpenedFolders) {
        // rfind with position 0 matches at the very start only, so this is a test that the folder
        // lies under the profile folder.
        EXPECT_EQ(folder.rfind(paths.ProfileDir, 0), 0u) << folder;
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    }
    // The order of OpenedFolders is the order of the two calls above, so index 0 belongs to the
    // sound fonts.
    EXPECT_NE(client->OpenedFolders[0].find("soundfonts/"), std::string::npos);
    EXPECT_NE(client->OpenedFolders[1].find("glshaders/"), std::string::npos);
}

} // namespace
