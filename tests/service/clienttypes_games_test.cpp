/*
 * Checks the in-memory records for games, game rooms, room users and game listings against small
 * JSON samples. The helpers parse the JSON into a TKEZData, build the object from it and let the
 * record go, and the tests then read the getters. For rooms, two kinds of state are kept apart:
 * fields read from the record, which Update fills again, and run-time state such as the ping, the
 * window and the server link, which Update leaves alone. One room test shares a room between two
 * threads, where a shared pointer keeps it alive and TKEZListLock covers reads made through a
 * reference.
 */
#include "service/clienttypes_games.h"
#include "tests/support/record_keys.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zul;

namespace {

// The parsed record is a local that ends with this call, so the game has to take what it needs in
// its constructor and must not hold on to the record.
std::shared_ptr<TZULGame> MakeGame(const std::string &json)
{
    TKEZData d(json);
    return std::make_shared<TZULGame>(d);
}

// Builds the record key by key instead of from JSON, with ID and Name as its only keys. Whatever
// else a test reads from the type comes from defaults or is worked out from those two.
std::shared_ptr<TZULGameConfigType> MakeConfigType(int id, const std::string &name)
{
    TKEZData d;
    d.SetIntValue("ID", id);
    d.SetStringValue("Name", name);
    return std::make_shared<TZULGameConfigType>(d);
}

// In this raw literal the \t reaches the JSON parser as an escape and becomes a real tab, so the
// password arrives with two spaces in front and a space and a tab behind. The three arrays
// GameOptions, Custom and Users are read through list getters, not plain fields.
constexpr char kRoom[] = R"({"ID":"room-1","Name":"Deathmatch","GameID":77,"GameName":"Doom","Creator":"ann",
"MaxNodes":4,"NumUsers":2,"CurNodes":1,"CanEnter":true,"CanDelete":true,"CanEdit":true,"IsPermanent":false,
"IsPrivate":true,"FriendPrivateAccess":true,"CountryCode":"NO","CountryName":"Norway","AllowsAudioChat":true,
"AudioChatCodecID":2,"AudioChatCodecQualityID":21,"OperatingSystemID":1,"OSName":"Linux","ServerID":"srv-1",
"HasServerPassword":true,"ServerPasswordValid":false,"IsNonDedicatedOwner":true,"isOnline":true,
"Host":"relay.example","Port":7000,"RelayPort":7001,"RelayType":1,"IsDedicated":true,"CanPing":true,
"MustWaitForMaxNodes":true,"GameOptions":[{"Name":"Mode","Type":1,"ValueName":"Coop","Selected":true,"Value":1}],
"Custom":[{"name":"map01"}],"Users":[{"DisplayName":"ann","Connected":true,"IsIdle":false}],
"TempNodesActive":true,"TempMaxNodes":3,"AllowMaxNodesChange":true,"AutoLaunch":true,"IsP2P":true,
"Password":"  open sesame \t","AllowFriends":true,"HasPassword":true,"PasswordValid":true})";

std::shared_ptr<TZULGameRoom> MakeRoom(const std::string &json)
{
    TKEZData d(json);
    return std::make_shared<TZULGameRoom>(d);
}

} // namespace

TEST(GameTest, ReadsKeysAsTheServiceSpellsThem)
{
    auto g = MakeGame(R"({"ID":77,"Name":"Doom","RelayTypeID":1,"GameTypeID":2,"DefaultCOMBaud":9600,
"HasSetupExe":true,"Genre":"FPS","TrackStats":true,"HasMods":true,"ModFileLimit":3,"ModFileExtensions":"wad,deh",
"ModFolderDrive":"E","AllowDeuSF":true,"ModSoundFileExt":"wav","MustWaitForMaxNodes":true,"ConfigFileType":2,
"UseNetBios":true,"MaxNodes":4,"IsActive":true,"Platforms":65537,"OptionsFilename":"doom",
"UseIPXWrapper_dpwsockx":true,"UseDGVoodoo2":true})");
    EXPECT_EQ(g->ID(), 77);
    EXPECT_EQ(g->Name(), "Doom");
    EXPECT_EQ(g->RelayTypeID(), 1);
    EXPECT_EQ(g->DefaultCOMBaud(), 9600);
    EXPECT_TRUE(g->HasSetupExe());
    // The sample has no such key: an absent flag reads as false and is not an error.
    EXPECT_FALSE(g->HasSinglePlayExe());
    EXPECT_EQ(g->ModFileExtensions(), "wad,deh");
    EXPECT_EQ(g->ModFolderDrive(), "E");
    EXPECT_TRUE(g->AllowDeuSF());
    EXPECT_TRUE(g->MustWaitForMaxNodes());
    EXPECT_TRUE(g->UseNetBIOS());
    // 65537 is 0x10001. Keeping the low 16 bits drops the 0x10000 part and leaves 1, which is the
    // value DOSBoxOnly then answers for.
    EXPECT_EQ(g->Platforms().Value(), 1); // the 16-bit mask
    EXPECT_TRUE(g->Platforms().DOSBoxOnly());
    EXPECT_TRUE(g->UseIPXWrapper_dpwsockx());
    // The extra record does not exist until NeedData is called, so a freshly read game has none
    // and callers of Data must expect null.
    EXPECT_EQ(g->Data(), nullptr);
    EXPECT_EQ(g->ConfigTypeCount(), 0);

    // Key lookup is case-sensitive. The getter says BIOS but the key is "UseNetBios", so
    // correcting the spelling on the reading side would silently turn the flag off.
    EXPECT_FALSE(MakeGame(R"({"UseNetBIOS":true})")->UseNetBIOS());
}

// Each key exactly as the service spells it (the odd "UseNetBios" included).
TEST(GameTest, EveryKeyFillsItsField)
{
    using G = TZULGame;
    using test::KeyField;
    // Pairs each key with the getter that must reflect it, and passes a factory so that the helper
    // can build games from records of its own. A new plain field needs a row here. Platforms has
    // none, because its getter returns a mask object; the test above covers it.
    test::ExpectEveryKeyRead<G>(
        {
            KeyField("ID", &G::ID), KeyField("Name", &G::Name), KeyField("RelayTypeID", &G::RelayTypeID),
            KeyField("GameTypeID", &G::GameTypeID), KeyField("DefaultCOMBaud", &G::DefaultCOMBaud),
            KeyField("Website", &G::Website), KeyField("HasSetupExe", &G::HasSetupExe),
            KeyField("HasSinglePlayExe", &G::HasSinglePlayExe), KeyField("Genre", &G::Genre),
            KeyField("TrackStats", &G::TrackStats), KeyField("AllowBuildMouseFix", &G::AllowBuildMouseFix),
            KeyField("AllowNoVerticalMouse", &G::AllowNoVerticalMouse), KeyField("AllowAutoRun", &G::AllowAutoRun),
            KeyField("HasMods", &G::HasMods), KeyField("HasMaps", &G::HasMaps), KeyField("HasOptions", &G::HasOptions),
            KeyField("ModFileLimit", &G::ModFileLimit), KeyField("MapFileLimit", &G::MapFileLimit),
            KeyField("ModLimit", &G::ModLimit), KeyField("MustSelectModFiles", &G::MustSelectModFiles),
            KeyField("MustSelectMapFiles", &G::MustSelectMapFiles), KeyField("MustSetModFolder", &G::MustSetModFolder),
            KeyField("ModsCanHaveMaps", &G::ModsCanHaveMaps), KeyField("ModFileExtension", &G::ModFileExtension),
            KeyField("MapFileExtension", &G::MapFileExtension), KeyField("ModFileExtensions", &G::ModFileExtensions),
            KeyField("ModFileExtensionLimits", &G::ModFileExtensionLimits),
            KeyField("MapGameFolder", &G::MapGameFolder),
            KeyField("ModFolderIsExtensionName", &G::ModFolderIsExtensionName),
            KeyField("ModFolderNameLimit", &G::ModFolderNameLimit), KeyField("ModFolderDrive", &G::ModFolderDrive),
            KeyField("HasModExeHack", &G::HasModExeHack), KeyField("AllowDeHacked", &G::AllowDeHacked),
            KeyField("AllowDeuSF", &G::AllowDeuSF), KeyField("AllowACEEngineMods", &G::AllowACEEngineMods),
            KeyField("ModAllowSoundFile", &G::ModAllowSoundFile), KeyField("ModSoundFileExt", &G::ModSoundFileExt),
            KeyField("MustWaitForMaxNodes", &G::MustWaitForMaxNodes), KeyField("ConfigFileType", &G::ConfigFileType),
            KeyField("UseNetBios", &G::UseNetBIOS), KeyField("MaxNodes", &G::MaxNodes),
            KeyField("IsActive", &G::IsActive), KeyField("OptionsFilename", &G::OptionsFilename),
            KeyField("Allow3DFX", &G::Allow3DFX), KeyField("UseIPXWrapper", &G::UseIPXWrapper),
            KeyField("UseIPXWrapper_dpwsockx", &G::UseIPXWrapper_dpwsockx),
            KeyField("UseDGVoodoo2", &G::UseDGVoodoo2),
        },
        [](TKEZData &d) { return std::make_unique<G>(d); });
}

TEST(GameTest, ConfigTypeLinks)
{
    auto g = MakeGame(R"({"ID":1})");
    // "Manual" heads the list without being a stored type, which is why the text is not empty
    // while ConfigTypeCount is 0.
    EXPECT_EQ(g->GetConfigTypeList(), "Manual");
    // A null type is dropped, so the count stays 0 and the list text never has to deal with an
    // empty link.
    g->AddConfigType(nullptr, true);
    EXPECT_EQ(g->ConfigTypeCount(), 0);
    g->AddConfigType(MakeConfigType(1, "DOSBox"), false);
    g->AddConfigType(MakeConfigType(5, "Native DOS"), true);
    // Types follow "Manual" in the order they were added, whatever was passed as the second
    // argument.
    EXPECT_EQ(g->GetConfigTypeList(), "Manual,DOSBox,Native DOS");
    EXPECT_TRUE(g->HasConfigType(5));
    EXPECT_FALSE(g->HasConfigType(2));
    ASSERT_NE(g->GetConfigType(1), nullptr);
    // The helper set no key of this name, so the true expected here is not read straight from the
    // record.
    EXPECT_TRUE(g->GetConfigType(1)->UseDGVoodoo2());
    EXPECT_EQ(g->GetConfigType(2), nullptr);

    TKEZData d(R"({"ID":1,"Name":"Renamed"})");
    // Update treats the record as a full replacement and drops both links, so the count goes from
    // 2 to 0. Whoever updates a game has to add its config types again afterwards.
    g->Update(d);
    EXPECT_EQ(g->Name(), "Renamed");
    EXPECT_EQ(g->ConfigTypeCount(), 0);
}

TEST(GameTest, AddOnEntriesWithSharedID)
{
    auto g = MakeGame(R"({"ID":1})");
    // With no extra record yet, looking up and deleting both have to cope with a null Data, and
    // neither may create one as a side effect.
    EXPECT_FALSE(g->CustomObjectExists("a"));
    EXPECT_EQ(g->GetCustomObjectByID("a"), nullptr);
    g->DeleteCustomObject("a"); // no extra record: nothing happens
    EXPECT_EQ(g->Data(), nullptr);

    // NeedData creates the extra record on first use. The ID "a" appears twice on purpose, to pin
    // down which entry a lookup finds and which a delete removes.
    g->NeedData().SetAsJSON(R"({"Custom":[{"id":"a","n":1},{"id":"b","n":2},{"id":"a","n":3}]})");
    EXPECT_TRUE(g->CustomObjectExists("a"));
    // Entry IDs are compared with case, so "A" does not match "a".
    EXPECT_FALSE(g->CustomObjectExists("A"));
    ASSERT_NE(g->GetCustomObjectByID("a"), nullptr);
    // The lookup returns the first match from the front: n is 1, not 3.
    EXPECT_EQ(g->GetCustomObjectByID("a")->GetIntValue("n"), 1);
    // Deleting works from the other end and removes one entry per call. Of the two entries with ID
    // "a", the one with n 3 goes and the one with n 1 stays, so a lookup for "a" would still
    // succeed afterwards.
    g->DeleteCustomObject("a");
    EXPECT_EQ(g->Data()->GetObjectValue("Custom")->AsJSON(), R"([{"id":"a","n":1},{"id":"b","n":2}])");
}

TEST(GameRoomTest, ReadsKeysAndStartsRunTimeState)
{
    auto r = MakeRoom(kRoom);
    EXPECT_EQ(r->ID(), "room-1");
    EXPECT_EQ(r->GameName(), "Doom");
    EXPECT_EQ(r->Creator(), "ann");
    EXPECT_EQ(r->CurNodes(), 1);
    EXPECT_TRUE(r->IsPrivate());
    EXPECT_EQ(r->AudioChatCodecQualityID(), 21);
    EXPECT_EQ(r->ServerID(), "srv-1");
    EXPECT_TRUE(r->HasServerPassword());
    EXPECT_TRUE(r->IsNonDedicatedOwner());
    EXPECT_TRUE(r->IsOnline());
    EXPECT_EQ(r->RelayPort(), 7001);
    EXPECT_TRUE(r->MustWaitForMaxNodes());
    EXPECT_EQ(r->TempMaxNodes(), 3);
    EXPECT_TRUE(r->AutoLaunch());
    EXPECT_TRUE(r->IsP2P());
    // Surrounding white space, the tab included, is trimmed when the record is read, while the
    // space between the two words stays.
    EXPECT_EQ(r->Password(), "open sesame");
    // The list comes from the key "GameOptions", although the getter is called Options.
    EXPECT_EQ(r->Options().GetItem(0)->GetStringValue("ValueName"), "Coop");
    EXPECT_EQ(r->Custom().GetItem(0)->GetStringValue("name"), "map01");
    EXPECT_EQ(r->Users().GetItem(0)->GetStringValue("DisplayName"), "ann");

    // From here on the checks concern state that no key fills. It must start out neutral, whatever
    // the service sent.
    EXPECT_FALSE(r->Entered());
    EXPECT_EQ(r->RoomForm(), nullptr);
    EXPECT_EQ(r->Data(), nullptr);
    EXPECT_FALSE(r->Refreshed());
    // -1 marks a room that has not been pinged, which keeps it apart from a measured time of 0.
    EXPECT_EQ(r->Ping(), -1);
    EXPECT_FALSE(r->GameRunning());
    EXPECT_EQ(r->Server(), nullptr);
    EXPECT_EQ(r->AudioChatClient(), nullptr);
    EXPECT_FALSE(r->Launched());

    // Only the lower-case key carries the online flag.
    EXPECT_FALSE(MakeRoom(R"({"IsOnline":true})")->IsOnline());
}

// Each key exactly as the service spells it (the online flag's "isOnline"
// included).
TEST(GameRoomTest, EveryKeyFillsItsField)
{
    using R = TZULGameRoom;
    using test::KeyField;
    // Works like the table for games: one row per plain field, with the key spelled as sent.
    // GameOptions, Custom and Users have no row because their getters return lists; the tests
    // around this one check them.
    test::ExpectEveryKeyRead<R>(
        {
            KeyField("ID", &R::ID), KeyField("Name", &R::Name), KeyField("GameID", &R::GameID),
            KeyField("GameName", &R::GameName), KeyField("Creator", &R::Creator), KeyField("MaxNodes", &R::MaxNodes),
            KeyField("NumUsers", &R::NumUsers), KeyField("CurNodes", &R::CurNodes),
            KeyField("CanEnter", &R::CanEnter), KeyField("CanDelete", &R::CanDelete),
            KeyField("CanEdit", &R::CanEdit), KeyField("IsPermanent", &R::IsPermanent),
            KeyField("IsPrivate", &R::IsPrivate), KeyField("FriendPrivateAccess", &R::FriendPrivateAccess),
            KeyField("CountryCode", &R::CountryCode), KeyField("CountryName", &R::CountryName),
            KeyField("AllowsAudioChat", &R::AllowsAudioChat), KeyField("AudioChatCodecID", &R::AudioChatCodecID),
            KeyField("AudioChatCodecQualityID", &R::AudioChatCodecQualityID),
            KeyField("OperatingSystemID", &R::OperatingSystemID), KeyField("OSName", &R::OSName),
            KeyField("ServerID", &R::ServerID), KeyField("HasServerPassword", &R::HasServerPassword),
            KeyField("ServerPasswordValid", &R::ServerPasswordValid),
            KeyField("IsNonDedicatedOwner", &R::IsNonDedicatedOwner), KeyField("isOnline", &R::IsOnline),
            KeyField("Host", &R::Host), KeyField("Port", &R::Port), KeyField("RelayPort", &R::RelayPort),
            KeyField("RelayType", &R::RelayType), KeyField("IsDedicated", &R::IsDedicated),
            KeyField("CanPing", &R::CanPing), KeyField("MustWaitForMaxNodes", &R::MustWaitForMaxNodes),
            KeyField("TempNodesActive", &R::TempNodesActive), KeyField("TempMaxNodes", &R::TempMaxNodes),
            KeyField("AllowMaxNodesChange", &R::AllowMaxNodesChange), KeyField("AutoLaunch", &R::AutoLaunch),
            KeyField("IsP2P", &R::IsP2P), KeyField("Password", &R::Password),
            KeyField("AllowFriends", &R::AllowFriends), KeyField("HasPassword", &R::HasPassword),
            KeyField("PasswordValid", &R::PasswordValid),
        },
        [](TKEZData &d) { return std::make_unique<R>(d); });
}

TEST(GameRoomTest, UpdateKeepsIDAndRunTimeStateAndReplacesArrays)
{
    auto r = MakeRoom(kRoom);
    TKEZData sd(R"({"ID":"srv-1"})");
    auto server = std::make_shared<clienttypes::TZULServer>(sd);
    // The room merely stores this pointer, so a made-up address is enough to tell whether the same
    // value comes back.
    auto *view = reinterpret_cast<TChatChannelView *>(0x1000); // opaque, never dereferenced
    r->SetServer(server);
    r->SetRoomForm(view);
    r->SetPing(55);
    r->SetEntered(true);
    r->SetGameRunning(true);
    r->NeedData().SetIntValue("x", 1);
    // The reference is taken before the update on purpose: code that holds the option list must
    // still see valid, current data afterwards.
    TKEZData &options = r->Options();

    TKEZData d(R"({"ID":"other","Name":"Coop night","GameOptions":[{"Name":"Mode","ValueName":"DM"}],
"Users":[{"DisplayName":"bob"},{"DisplayName":"cy"}],"Password":"x"})");
    // The record leaves out most keys and carries a different ID, so one call shows what is
    // replaced, what is reset and what is kept.
    r->Update(d);
    // The ID identifies the room for its whole life. The "other" in the update is ignored, or
    // lookups by the old ID would stop finding the room.
    EXPECT_EQ(r->ID(), "room-1");
    EXPECT_EQ(r->Name(), "Coop night");
    // A key missing from the update resets its field instead of keeping the old value: isOnline
    // was true in the first record and is absent from this one.
    EXPECT_FALSE(r->IsOnline());
    EXPECT_EQ(r->Server(), server);
    EXPECT_EQ(r->RoomForm(), view);
    EXPECT_EQ(r->Ping(), 55);
    EXPECT_TRUE(r->Entered());
    EXPECT_TRUE(r->GameRunning());
    // The extra record belongs to the run-time state too, so what was put in through NeedData
    // survives.
    EXPECT_EQ(r->Data()->GetIntValue("x"), 1);
    // Comparing addresses shows that the contents were swapped inside the same object. Assigning a
    // new list object would leave the reference above dangling.
    EXPECT_EQ(&r->Options(), &options); // replaced in place
    EXPECT_EQ(options.GetItem(0)->GetStringValue("ValueName"), "DM");
    EXPECT_EQ(r->Users().Count(), 2);
    // The old "map01" entry is gone, and an emptied list prints as "{}", not "[]".
    EXPECT_EQ(r->Custom().AsJSON(), "{}"); // missing from the update
}

TEST(GameRoomTest, SettingTheVoiceClientNotifiesTheWindow)
{
    auto r = MakeRoom(kRoom);
    auto *client = reinterpret_cast<TTS3Client *>(0x2000); // opaque, never dereferenced
    // Calling an empty std::function throws, so the setter has to test the handler before using
    // it.
    r->SetAudioChatClient(client); // no handler: no call
    TTS3Client *seen = nullptr;
    TZULGameRoom *sender = nullptr;
    r->OnSetAudioChatClient = [&](TZULGameRoom &s, TTS3Client *c) {
        sender = &s;
        seen = c;
    };
    // Clearing the client is announced as well. Since seen was null beforehand, it is the sender
    // that proves the handler ran.
    r->SetAudioChatClient(nullptr);
    EXPECT_EQ(sender, r.get());
    EXPECT_EQ(seen, nullptr);
    r->SetAudioChatClient(client);
    EXPECT_EQ(seen, client);
    // The handler only reports the change; the room itself still stores the pointer.
    EXPECT_EQ(r->AudioChatClient(), client);
}

// A launch thread holds its room and records the game's state while the GUI
// thread rebuilds the room list and updates the room from notices.
TEST(GameRoomTest, HeldRoomOutlivesListRebuildWhileALaunchThreadUsesIt)
{
    TZULGameRooms rooms;
    rooms.Add(MakeRoom(kRoom));
    // The result has to share ownership. Clear below drops the list's reference, and from then on
    // this pointer and the thread's copy are what keep the room alive.
    auto held = FindGameRoom(rooms, "room-1");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(FindGameRoom(rooms, "ROOM-1"), nullptr);

    // Capturing by value gives the thread its own reference, so the room's lifetime does not
    // depend on what the main thread does with the list.
    std::thread launcher([held] {
        for (int i = 0; i < 500; ++i) {
            held->SetGameRunning(i % 2 == 0);
            held->SetLaunched(true);
            (void)held->Host();
            // Options returns a reference, so a lock taken inside the getter would be gone before
            // AsJSON walks the list. Holding the room's lock across the whole expression keeps
            // Update from replacing the contents halfway through. It is released at the end of
            // each pass, which lets the other thread in.
            TKEZListLock lock(*held);
            (void)held->Options().AsJSON();
        }
    });
    for (int i = 0; i < 50; ++i) {
        // The rebuild puts a different room in the list, so after the first pass the held room is
        // no longer reachable through it.
        rooms.Clear();
        rooms.Add(MakeRoom(R"({"ID":"room-2"})"));
        TKEZData d(kRoom);
        held->Update(d);
    }
    // The join must come before the final checks, and before the thread object goes away, since
    // destroying a joinable std::thread ends the program.
    launcher.join();
    EXPECT_EQ(FindGameRoom(rooms, "room-1"), nullptr);
    EXPECT_EQ(held->Name(), "Deathmatch");
    // The fifty updates ran alongside the thread, yet the flag it set is still there, because
    // Update does not touch run-time state.
    EXPECT_TRUE(held->Launched());
}

TEST(GameRoomUserTest, StartsUnmutedWithoutClientID)
{
    // The first argument becomes the audio chat flag and the second the downloading flag. Both are
    // plain bools, so swapping them would compile.
    TZULGameRoomUser u(true, false);
    EXPECT_TRUE(u.AudioChatEnabled());
    EXPECT_FALSE(u.Downloading());
    EXPECT_EQ(u.AudioChatClientID(), 0);
    EXPECT_FALSE(u.IsMuted());
}

TEST(GameListTest, ListingFindsCatalogueGameAndReplacesPlayers)
{
    TZULGames games;
    games.Add(MakeGame(R"({"ID":77,"Name":"Doom"})"));
    TKEZData known(R"({"ID":77,"UserCount":12})");
    // The listing looks up its game by ID in the catalogue passed in: 77 finds "Doom".
    TZULGameListing listing(known, games);
    ASSERT_NE(listing.Game(), nullptr);
    EXPECT_EQ(listing.Game()->Name(), "Doom");
    EXPECT_EQ(listing.UserCount(), 12);
    // Null means that no player list has been received yet, so callers must check before counting.
    EXPECT_EQ(listing.Users(), nullptr);

    TKEZData answer(R"({"Users":[{"Name":"ann","Country":"NO","Level":3,"IsOnline":true,"IsIdle":true,"GameLevel":4},
{"Name":"bob"}]})");
    listing.AddUsers(answer);
    ASSERT_NE(listing.Users(), nullptr);
    ASSERT_EQ(listing.Users()->Count(), 2);
    // The pointer refers to an entry of the listing's current player list. It is not used after
    // the second AddUsers, which replaces that list.
    TZULGameUser *ann = listing.Users()->Items(0);
    EXPECT_EQ(ann->Country(), "NO");
    EXPECT_EQ(ann->Level(), 3);
    EXPECT_TRUE(ann->IsOnline());
    EXPECT_TRUE(ann->IsIdle());
    EXPECT_EQ(ann->GameLevel(), 4);
    TKEZData again(R"({"Users":[{"Name":"cy"}]})");
    listing.AddUsers(again);
    // One player and not three: a second answer replaces the first instead of adding to it.
    ASSERT_EQ(listing.Users()->Count(), 1);
    EXPECT_EQ(listing.Users()->Items(0)->Name(), "cy");

    TKEZData unknown(R"({"ID":5})");
    // An ID that the catalogue lacks gives a null game, not a failure, so code showing a listing
    // has to allow for that.
    EXPECT_EQ(TZULGameListing(unknown, games).Game(), nullptr);
}
