/*
 * Covers the user, the user's profiles with their games, and how the records behave on malformed
 * answers. Data flows from JSON into a user or profile. From there DOSBox settings go from option
 * defaults into a profile, and graphics settings from a profile or one game into the profile's
 * other games. The tests separate what an update overwrites from what it has to keep: IDs, added
 * games, local flags and the address of the settings object. The last test sends odd documents
 * through the record types to show that they fall back to defaults.
 */
#include "service/clienttypes_games.h"
#include "service/clienttypes_users.h"
#include "tests/support/record_keys.h"

#include <gtest/gtest.h>

#include <climits>

using namespace zul;

namespace {

// Profiles are shared with the user's list, and tests compare the pointers, hence a shared_ptr.
std::shared_ptr<TZULUserProfile> MakeProfile(const std::string &json)
{
    TKEZData d(json);
    return std::make_shared<TZULUserProfile>(d);
}

std::shared_ptr<TZULUserGame> MakeUserGame(const std::string &json, std::shared_ptr<TZULGame> game = nullptr)
{
    TKEZData d(json);
    return std::make_shared<TZULUserGame>(d, std::move(game));
}

// Each call makes a separate object, even for the same ID. Code that looks up games therefore has
// to compare IDs and not pointers.
std::shared_ptr<TZULGame> MakeGame(int id)
{
    TKEZData d;
    d.SetIntValue("ID", id);
    return std::make_shared<TZULGame>(d);
}

} // namespace

TEST(UserTest, ReadsKeysAndTakesTheServiceLimits)
{
    TKEZData d(R"({"ID":5,"GameRoomsCreated":2,"DateTimeCreated":44000.5,"DateTimeModified":1.0,
"FDateTimeModified":44100.25,"Level":3,"XP":5000000000,"XPLow":4000000000,"XPHigh":6000000000,"IsSysOp":true,
"SysOpsChannelKey":"k","FriendLimit":50,"UserChatRoomLimit":3,"MaxAutoJoinChannels":4})");
    TZULUser u(d);
    EXPECT_EQ(u.ID(), 5);
    EXPECT_EQ(u.GameRoomsCreated(), 2);
    EXPECT_DOUBLE_EQ(u.DateTimeCreated(), 44000.5);
    // The data has both spellings: "DateTimeModified" holds 1.0 and is ignored,
    // "FDateTimeModified" holds the value that counts. The bare record below shows that there is
    // no fallback either, since 2.0 under the plain key still reads as 0.
    EXPECT_DOUBLE_EQ(u.DateTimeModified(), 44100.25); // only the key with the F
    EXPECT_EQ(u.XP(), 5000000000LL);
    EXPECT_EQ(u.XPLow(), 4000000000LL);
    EXPECT_EQ(u.XPHigh(), 6000000000LL);
    EXPECT_TRUE(u.IsSysOp());
    EXPECT_EQ(u.SysOpsChannelKey(), "k");
    // The limits are not fields of the user itself; they are handed to the three lists when the
    // user is created.
    EXPECT_EQ(u.Friends().Limit(), 50);
    EXPECT_EQ(u.ChatRooms().Limit(), 3);
    EXPECT_EQ(u.AutoJoinChatRooms().Limit(), 4);
    EXPECT_FALSE(u.IsIdle());
    EXPECT_FALSE(u.WasAutoIdled());
    EXPECT_EQ(u.Profiles().Count(), 0);
    EXPECT_EQ(u.Servers().Count(), 0);

    // The order is level, XP, lower bound, upper bound. All four are numbers, so a mix-up would
    // compile, and the distinct values 4, 7, 6 and 8 reveal it.
    u.UpdateXP(4, 7, 6, 8);
    EXPECT_EQ(u.Level(), 4);
    EXPECT_EQ(u.XP(), 7);
    EXPECT_EQ(u.XPLow(), 6);
    EXPECT_EQ(u.XPHigh(), 8);

    TKEZData bare(R"({"DateTimeModified":2.0})");
    TZULUser b(bare);
    EXPECT_DOUBLE_EQ(b.DateTimeModified(), 0.0);
    EXPECT_EQ(b.Friends().Limit(), 0);
}

// The limits are numbers the service sends: a huge one must not turn into
// an allocation.
TEST(UserTest, HugeLimitsAreOnlyNumbers)
{
    TKEZData d(R"({"FriendLimit":2147483647,"UserChatRoomLimit":2147483647,"MaxAutoJoinChannels":2147483647})");
    TZULUser u(d);
    EXPECT_EQ(u.Friends().Limit(), INT_MAX);
    EXPECT_EQ(u.ChatRooms().Limit(), INT_MAX);
    EXPECT_EQ(u.AutoJoinChatRooms().Limit(), INT_MAX);
}

TEST(UserTest, GetProfileFirstMatchWins)
{
    // The list accepts two profiles with the same ID. The lookup returns the earlier one, and null
    // when nothing matches.
    TKEZData d("{}");
    TZULUser u(d);
    auto first = MakeProfile(R"({"ID":1,"Name":"first"})");
    u.Profiles().Add(first);
    u.Profiles().Add(MakeProfile(R"({"ID":1,"Name":"second"})"));
    EXPECT_EQ(u.GetProfile(1), first);
    EXPECT_EQ(u.GetProfile(2), nullptr);
}

TEST(UserProfileTest, EveryKeyFillsItsField)
{
    using P = TZULUserProfile;
    using test::KeyField;
    // The DOSBox settings are an object and not a plain value, so they are checked in the next
    // test. IsDefault() and Loaded() are set on this side and need no key here.
    test::ExpectEveryKeyRead<P>(
        {
            KeyField("ID", &P::ID), KeyField("Name", &P::Name), KeyField("BaseGamePath", &P::BaseGamePath),
            KeyField("DefaultGameConfigTypeID", &P::DefaultGameConfigTypeID),
            KeyField("StatTracking", &P::StatTracking), KeyField("SyncPort", &P::SyncPort),
            KeyField("UDPPort", &P::UDPPort), KeyField("ACPort", &P::ACPort), KeyField("CDDrive", &P::CDDrive),
            KeyField("CDDeviceNum", &P::CDDeviceNum),
            KeyField("DisableMouseAcceleration", &P::DisableMouseAcceleration),
            KeyField("EnableVDMSound", &P::EnableVDMSound), KeyField("BlasterParameters", &P::BlasterParameters),
            KeyField("CDImagePath", &P::CDImagePath),
        },
        [](TKEZData &d) { return std::make_unique<P>(d); });
}

TEST(UserProfileTest, ReadsKeysAndUpdateKeepsGamesAndFlags)
{
    auto p = MakeProfile(R"({"ID":3,"Name":"Main","BaseGamePath":"C:\\GAMES","DefaultGameConfigTypeID":1,
"StatTracking":true,"SyncPort":213,"UDPPort":214,"ACPort":9987,"CDDrive":"D","CDDeviceNum":1,
"DisableMouseAcceleration":true,"EnableVDMSound":true,"BlasterParameters":true,
"DOSBoxSettings":{"Cycles":"max","FullDouble":true},"CDImagePath":"/iso"})");
    EXPECT_EQ(p->ID(), 3);
    EXPECT_EQ(p->BaseGamePath(), "C:\\GAMES");
    EXPECT_EQ(p->DefaultGameConfigTypeID(), 1);
    EXPECT_TRUE(p->StatTracking());
    EXPECT_EQ(p->SyncPort(), 213);
    EXPECT_EQ(p->UDPPort(), 214);
    EXPECT_EQ(p->ACPort(), 9987);
    EXPECT_EQ(p->CDDrive(), "D");
    EXPECT_TRUE(p->BlasterParameters());
    EXPECT_EQ(p->DOSBoxSettings().Cycles(), "max");
    EXPECT_EQ(p->CDImagePath(), "/iso");
    EXPECT_FALSE(p->IsDefault());
    EXPECT_FALSE(p->Loaded());

    // Both flags and the game exist only on this side. Update() must keep them, or a saved profile
    // would come back without its games and would no longer be the default.
    p->SetIsDefault(true);
    p->SetLoaded(true);
    p->AddGame(MakeUserGame(R"({"ID":1})"));
    TKEZData d(R"({"ID":9,"Name":"Renamed","DOSBoxSettings":{"Cycles":"auto"}})");
    p->Update(d);
    EXPECT_EQ(p->ID(), 3);
    EXPECT_EQ(p->Name(), "Renamed");
    EXPECT_EQ(p->DOSBoxSettings().Cycles(), "auto");
    // FullDouble was true and is missing from the new settings, so it reads as false: the nested
    // settings are replaced as a whole, not merged.
    EXPECT_FALSE(p->DOSBoxSettings().FullDouble());
    EXPECT_EQ(p->GameCount(), 1);
    EXPECT_TRUE(p->IsDefault());
    EXPECT_TRUE(p->Loaded());
}

TEST(UserProfileTest, GamesByCatalogueID)
{
    auto p = MakeProfile(R"({"ID":3})");
    // The user game carries GameID 77 but has no catalogue object. The lookups by game ID go
    // through that object and pass this entry over, though it still counts as a game of the
    // profile.
    p->AddGame(MakeUserGame(R"({"ID":1,"GameID":77})")); // the catalogue lacks game 77
    EXPECT_FALSE(p->GameExistsByGameID(77));
    EXPECT_EQ(p->GetGameByGameID(77), nullptr);

    auto doom = MakeUserGame(R"({"ID":2,"GameID":77})", MakeGame(77));
    auto doom2 = MakeUserGame(R"({"ID":3,"GameID":77})", MakeGame(77));
    p->AddGame(doom);
    p->AddGame(doom2);
    EXPECT_TRUE(p->GameExistsByGameID(77));
    EXPECT_EQ(p->GetGameByGameID(77), doom);
    // GetGame() takes a position, not an ID: index 1 is doom, whose ID is 2, while the user game
    // with ID 1 sits at index 0. An index past the end gives null.
    EXPECT_EQ(p->GetGame(1), doom);
    EXPECT_EQ(p->GetGame(5), nullptr);

    // The entry is found by its pointer, so doom2 stays although it has the same game ID, and it
    // becomes the next match. The local shared_ptr keeps doom itself alive after the removal.
    p->DeleteGame(doom.get());
    EXPECT_EQ(p->GameCount(), 2);
    EXPECT_EQ(p->GetGameByGameID(77), doom2);
}

TEST(UserProfileTest, NewProfileDOSBoxDefaults)
{
    TDOSBoxSettingsOptions options(std::string(ZUL_SOURCE_DIR) + "/tests/service/fixtures/dosbox_options_small.json");
    ASSERT_TRUE(options.Loaded()) << options.LastError();
    // The starting values differ from the expected defaults, so a setting that is wrongly kept
    // shows up: Fullscreen goes from false to true, the text in MemSize becomes 32, and "texture"
    // becomes "" because the file has no list for it.
    auto p = MakeProfile(R"({"ID":3,"DOSBoxSettings":{"Voodoo":true,"VoodooMemSize":"4","FullDouble":true,
"Fullscreen":false,"MemSize":"sixteen","GraphicMode":"texture","Cycles":"fixed","DOSVersion":"6.22"}})");
    p->SetDOSBoxSettings(options);
    const TDOSBoxSettings &s = p->DOSBoxSettings();
    // Kept as they were.
    EXPECT_TRUE(s.Voodoo());
    EXPECT_EQ(s.VoodooMemSize(), "4");
    EXPECT_TRUE(s.FullDouble());
    EXPECT_EQ(s.DOSVersion(), "6.22");
    // The option lists' defaults ("" for a list the file lacks).
    EXPECT_EQ(s.VideoHardware(), "svga_s3");
    EXPECT_EQ(s.Cycles(), "auto");
    EXPECT_EQ(s.SBType(), "sb16");
    EXPECT_EQ(s.GraphicMode(), "");
    // Fixed values.
    EXPECT_TRUE(s.Fullscreen());
    EXPECT_TRUE(s.WaitOnError());
    EXPECT_FALSE(s.GUSEnabled());
    EXPECT_FALSE(s.JoystickTimed());
    EXPECT_EQ(s.GLShaderFile(), "");
    EXPECT_EQ(s.SoundFontFile(), "default.sf2");
    EXPECT_EQ(s.MemSize(), 32);
    EXPECT_EQ(s.JoystickDeadzone(), 10);
    EXPECT_EQ(s.MouseSensitivity(), 100);
    EXPECT_EQ(s.NumCycles(), 3000);
    EXPECT_EQ(s.VSyncSkip(), 7000);
    EXPECT_EQ(s.NumCyclesProtected(), 60000);
    EXPECT_EQ(s.WindowPositionLeft(), 0);
}

TEST(UserProfileTest, GraphicsSettingsReachTheOtherGames)
{
    auto p = MakeProfile(R"({"ID":3,"DOSBoxSettings":{"Fullscreen":true,"VSyncSkip":12,"GLShader":"crt",
"Voodoo":true}})");
    auto a = MakeUserGame(R"({"ID":1,"DOSBoxSettings":{"Fullscreen":false,"GLShader":"none","Cycles":"max"}})");
    auto b = MakeUserGame(R"({"ID":2,"DOSBoxSettings":{"VSyncSkip":1}})");
    auto c = MakeUserGame(R"({"ID":3,"DOSBoxSettings":{}})");
    p->AddGame(a);
    p->AddGame(b);
    p->AddGame(c);

    // Null means that the profile's own settings are the source. Every game receives them,
    // including c, whose settings were empty.
    p->ApplyDOSBoxGraphicsToAll(nullptr);
    for (const auto &g : {a, b, c}) {
        EXPECT_TRUE(g->DOSBoxSettings().Fullscreen()) << g->ID();
        EXPECT_EQ(g->DOSBoxSettings().VSyncSkip(), 12) << g->ID();
        EXPECT_EQ(g->DOSBoxSettings().GLShader(), "crt") << g->ID();
        EXPECT_TRUE(g->DOSBoxSettings().Voodoo()) << g->ID();
    }
    EXPECT_EQ(a->DOSBoxSettings().Cycles(), "max"); // not a graphics setting

    // From game b: its missing values arrive as false, 0 and "".
    b->DOSBoxSettings().SetInteger(DOSBOX_SETTING_VSyncSkip, 5);
    TKEZData bare(R"({"DOSBoxSettings":{"VSyncSkip":5}})");
    // Update() replaces the whole object, so after it game b has a VSyncSkip of 5 and nothing
    // else; what the profile passed on before is gone.
    b->DOSBoxSettings().Update(*bare.GetObjectValue("DOSBoxSettings"));
    // Now game b is the source and is itself left out. Its missing values are copied as well, so
    // they switch Fullscreen off and empty GLShader in a and c.
    p->ApplyDOSBoxGraphicsToAll(b.get());
    for (const auto &g : {a, c}) {
        EXPECT_FALSE(g->DOSBoxSettings().Fullscreen()) << g->ID();
        EXPECT_EQ(g->DOSBoxSettings().VSyncSkip(), 5) << g->ID();
        EXPECT_EQ(g->DOSBoxSettings().GLShader(), "") << g->ID();
    }
    EXPECT_EQ(b->DOSBoxSettings().GLShader(), ""); // its own stay as they were
    // Copying from a game reaches the other games only; the profile keeps its 12.
    EXPECT_EQ(p->DOSBoxSettings().VSyncSkip(), 12);
}

// The profile editor keeps a reference to the profile's DOSBox settings
// while the saved profile comes back from the service.
TEST(UserProfileTest, UpdateKeepsTheDOSBoxSettingsObjectInPlace)
{
    auto p = MakeProfile(R"({"ID":3,"DOSBoxSettings":{"Cycles":"max"}})");
    TDOSBoxSettings &settings = p->DOSBoxSettings();
    TKEZData d(R"({"DOSBoxSettings":{"Cycles":"auto"}})");
    p->Update(d);
    // The same address shows that Update() refilled the existing object. A new one would leave the
    // editor's reference dangling.
    EXPECT_EQ(&p->DOSBoxSettings(), &settings);
    EXPECT_EQ(settings.Cycles(), "auto");
}

// Answers of the wrong shape (arrays or numbers where objects are expected,
// numbers out of range) read as defaults and never crash a record.
TEST(RecordsTest, OddAnswersReadAsDefaults)
{
    const char *docs[] = {
        "[]",
        "5",
        R"({"DOSBoxSettings":[1,2],"IPXWrapperSettings":5,"Custom":{"a":1},"Stats":[3],"GameOptions":{"x":1},
"Users":7,"ID":1e300,"GameID":-1e300,"XP":1e30,"Level":"99999999999999999999","Platforms":1e20})",
        R"({"DOSBoxSettings":"text","Custom":"s","Stats":"s","Users":[1,null,"x",[]],"GameOptions":[[]],"ID":{"a":1}})",
    };
    for (const char *doc : docs) {
        // On a failure this prints the document in use, which the checks inside the loop do not
        // name themselves.
        SCOPED_TRACE(doc);
        TKEZData d(doc);
        TZULUserGame g(d, nullptr);
        // These flags make the update read the add-ons and statistics too, so the wrongly shaped
        // "Custom" and "Stats" values are reached.
        g.Update(d, false, true);
        // Even after an array, a number or a text arrived in its place, the settings object has to
        // accept a new value and return it.
        g.DOSBoxSettings().SetBoolean(DOSBOX_SETTING_Fullscreen, true);
        EXPECT_TRUE(g.DOSBoxSettings().Fullscreen());
        // One document gives the level as a text of twenty digits, far beyond an int. It has to
        // read as 0, like a missing key.
        EXPECT_EQ(g.Level(), 0);
        EXPECT_FALSE(g.AsJSON().empty());

        TZULGame game(d);
        // This puts the odd document straight into the need data, so the lookup and the deletion
        // of a custom object have to cope with arrays and numbers.
        game.NeedData().Assign(d);
        EXPECT_FALSE(game.CustomObjectExists("a"));
        game.DeleteCustomObject("a");

        TZULGameRoom room(d);
        room.Update(d);
        (void)room.Users().Count();

        TZULGames games;
        // The catalogue is empty, so the listing cannot find its game, whatever ID the document
        // names.
        TZULGameListing listing(d, games);
        listing.AddUsers(d);
        ASSERT_NE(listing.Users(), nullptr);

        TZULUserProfile p(d);
        p.Update(d);
        // The added game has no catalogue object, and its settings come from the same odd document
        // before the graphics settings are copied into them.
        p.AddGame(std::make_shared<TZULUserGame>(d, nullptr));
        p.ApplyDOSBoxGraphicsToAll(nullptr);

        clienttypes::TZULServer server(d);
        EXPECT_NE(server.Clone(), nullptr);
        TZULUser user(d);
        TZULUserChatRoom chatRoom(d);
        EXPECT_FALSE(chatRoom.AsJSON().empty());
    }
}
