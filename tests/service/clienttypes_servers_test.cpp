/*
 * Builds server, audio codec, game configuration and user game records from JSON held in TKEZData
 * and reads them back through their getters. A record is first constructed from data and then
 * changed through its update methods, and the tests pin down which values an update replaces and
 * which it leaves alone. Two JSON constants and small factory functions supply the full records
 * that several tests share. Further tests cover the copy made by Clone(), the JSON text a user
 * game writes, and objects that callers keep hold of while an update or a list refill goes on.
 */
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "tests/support/record_keys.h"

#include <gtest/gtest.h>

#include <thread>

using namespace zul;
using clienttypes::TZULServer;

namespace {

// One server of the server list, as the service sends it.
constexpr char kServer[] = R"({"ID":"srv-1","Name":"Relay One","Host":"relay.example","LocalAddress":"10.0.0.2",
"Port":7000,"RelayPort":7001,"PingPort":7002,"AdminPort":7003,"AdminPassword":"adm","RelayType":1,
"MaxConnections":10,"CurrentConnections":8,"Version":"1.2","CurrentVersion":"1.3","OperatingSystemID":2,
"OSName":"Linux","Online":true,"IsPrivate":false,"PlayerRooms":true,"FriendPrivateAccess":true,"FriendRooms":true,
"AllowsAudioChat":true,"AudioChatCodecID":3,"AudioChatCodecQualityID":4,"AudioChatEnabled":true,
"CountryName":"Norway","CountryCode":"NO","GameRoomCount":5,"DateTimeOnline":45000.5,"DateTimeOffline":44999.25,
"CanPing":true,"SysOp":"op","AutoSetHost":false,"HidePings":true,"WelcomeMessage":"hi","Password":"pw",
"MyServer":true,"CanCreateGameRoom":true})";

// The parsed data lives only until this function returns, so the server has to hold its own copies
// of whatever its getters hand out later.
std::unique_ptr<TZULServer> MakeServer(const std::string &json)
{
    TKEZData d(json);
    return std::make_unique<TZULServer>(d);
}

} // namespace

// Besides the plain keys this pins down the state that does not come from the JSON: the ping time
// and the two statistics objects, which depend on how the server was constructed.
TEST(ServerTest, ReadsEveryKeyAndStartsWithoutPing)
{
    auto s = MakeServer(kServer);
    EXPECT_EQ(s->ID(), "srv-1");
    EXPECT_EQ(s->Host(), "relay.example");
    EXPECT_EQ(s->LocalAddress(), "10.0.0.2");
    EXPECT_EQ(s->PingPort(), 7002);
    EXPECT_EQ(s->AdminPort(), 7003);
    EXPECT_EQ(s->AdminPassword(), "adm");
    EXPECT_EQ(s->CurrentVersion(), "1.3");
    EXPECT_EQ(s->OSName(), "Linux");
    EXPECT_TRUE(s->AllowsAudioChat());
    EXPECT_TRUE(s->AllowAudioChat()); // read from "AllowsAudioChat" as well
    EXPECT_EQ(s->AudioChatCodecQualityID(), 4);
    EXPECT_EQ(s->CountryCode(), "NO");
    EXPECT_DOUBLE_EQ(s->DateTimeOnline(), 45000.5);
    EXPECT_DOUBLE_EQ(s->DateTimeOffline(), 44999.25);
    EXPECT_EQ(s->SysOp(), "op");
    EXPECT_EQ(s->WelcomeMessage(), "hi");
    EXPECT_EQ(s->Password(), "pw");
    EXPECT_TRUE(s->MyServer());
    // The JSON has no ping time. A server built from data starts at -1, which keeps "not measured"
    // apart from a measured 0.
    EXPECT_EQ(s->PingTime(), -1);
    ASSERT_NE(s->Stats(), nullptr);
    ASSERT_NE(s->StatsActivity(), nullptr);

    // An empty object is valid input: missing strings read as "", missing flags as false, and the
    // ping time still starts at -1.
    auto empty = MakeServer("{}");
    EXPECT_EQ(empty->ID(), "");
    EXPECT_FALSE(empty->Online());
    EXPECT_EQ(empty->PingTime(), -1);

    // The default constructor creates no statistics objects, unlike the constructor that takes
    // data. Code that can meet such a server has to test Stats() and StatsActivity() for null
    // before using them.
    TZULServer blank;
    EXPECT_EQ(blank.Stats(), nullptr);
    EXPECT_EQ(blank.StatsActivity(), nullptr);
}

TEST(ServerTest, EveryKeyFillsItsField)
{
    using S = TZULServer;
    using test::KeyField;
    // The table pairs a JSON key with the getter that must return its value, and the lambda builds
    // the record from the helper's data. "AllowsAudioChat" is listed twice because two getters
    // start from that one key. CanCreateGameRoom() is left out because it also depends on the
    // online state and the connection counts, so it does not simply return its key; it has a test
    // of its own below. A new plain key needs a new row here.
    test::ExpectEveryKeyRead<S>(
        {
            KeyField("ID", &S::ID), KeyField("Name", &S::Name), KeyField("Host", &S::Host),
            KeyField("LocalAddress", &S::LocalAddress), KeyField("Port", &S::Port),
            KeyField("RelayPort", &S::RelayPort), KeyField("PingPort", &S::PingPort),
            KeyField("AdminPort", &S::AdminPort), KeyField("AdminPassword", &S::AdminPassword),
            KeyField("RelayType", &S::RelayType), KeyField("MaxConnections", &S::MaxConnections),
            KeyField("CurrentConnections", &S::CurrentConnections), KeyField("Version", &S::Version),
            KeyField("CurrentVersion", &S::CurrentVersion), KeyField("OperatingSystemID", &S::OperatingSystemID),
            KeyField("OSName", &S::OSName), KeyField("Online", &S::Online), KeyField("IsPrivate", &S::IsPrivate),
            KeyField("PlayerRooms", &S::PlayerRooms), KeyField("FriendPrivateAccess", &S::FriendPrivateAccess),
            KeyField("FriendRooms", &S::FriendRooms), KeyField("AllowsAudioChat", &S::AllowsAudioChat),
            KeyField("AudioChatCodecID", &S::AudioChatCodecID),
            KeyField("AudioChatCodecQualityID", &S::AudioChatCodecQualityID),
            KeyField("AudioChatEnabled", &S::AudioChatEnabled), KeyField("AllowsAudioChat", &S::AllowAudioChat),
            KeyField("CountryName", &S::CountryName), KeyField("CountryCode", &S::CountryCode),
            KeyField("GameRoomCount", &S::GameRoomCount), KeyField("DateTimeOnline", &S::DateTimeOnline),
            KeyField("DateTimeOffline", &S::DateTimeOffline), KeyField("CanPing", &S::CanPing),
            KeyField("SysOp", &S::SysOp), KeyField("AutoSetHost", &S::AutoSetHost),
            KeyField("HidePings", &S::HidePings), KeyField("WelcomeMessage", &S::WelcomeMessage),
            KeyField("Password", &S::Password), KeyField("MyServer", &S::MyServer),
        },
        [](TKEZData &d) { return std::make_unique<S>(d); });
}

// Network() is derived from the relay type and has no key of its own. Type 1 gives "IPXNet", while
// 0 and 2 give an empty string, so callers must be ready for a server without a network name.
TEST(ServerTest, NetworkFollowsRelayType)
{
    struct Case {
        int relayType;
        const char *network;
    } cases[] = {{1, "IPXNet"}, {2, ""}, {0, ""}};
    for (const auto &c : cases) {
        // The pieces join to a complete object, for example {"RelayType":1}, with every other key
        // missing, so the result can depend on the relay type alone.
        auto s = MakeServer(R"({"RelayType":)" + std::to_string(c.relayType) + "}");
        EXPECT_EQ(s->Network(), c.network) << c.relayType;
    }
}

// The first row meets every condition and each later row breaks just one of them. With a maximum
// of 10, 8 connections leave two places and the answer is true, but 9 leave one place and the
// answer is already false. A single free connection is therefore not enough for a new game room,
// and a plain "current < max" test would fail the second row.
TEST(ServerTest, CanCreateGameRoomNeedsOnlineRoomAndServiceFlag)
{
    struct Case {
        bool online;
        int max, current;
        bool flag, expected;
    } cases[] = {
        {true, 10, 8, true, true},   {true, 10, 9, true, false},  {true, 10, 10, true, false},
        {false, 10, 8, true, false}, {true, 10, 8, false, false},
    };
    for (const auto &c : cases) {
        // Starting from an empty TKEZData and setting four values keeps all other keys missing, so
        // no other field of the server can influence the result.
        TKEZData d;
        d.SetBoolValue("Online", c.online);
        d.SetIntValue("MaxConnections", c.max);
        d.SetIntValue("CurrentConnections", c.current);
        d.SetBoolValue("CanCreateGameRoom", c.flag);
        EXPECT_EQ(TZULServer(d).CanCreateGameRoom(), c.expected) << c.online << c.max << c.current << c.flag;
    }
}

// Updating from data is a full re-read and not a merge: a key the new data lacks falls back to its
// default. Only state gathered on this side, here the ping time and the statistics, survives. An
// answer from the service therefore has to be complete, or fields such as the host are lost.
TEST(ServerTest, UpdateFromDataKeepsPingAndStatistics)
{
    auto s = MakeServer(kServer);
    s->SetPingTime(42);
    // This writes into the server's own statistics object. The check at the end fails if Update()
    // replaces or empties that object.
    s->Stats()->SetIntValue("Games", 3);
    TKEZData d(R"({"ID":"srv-1","Name":"Renamed","Online":false})");
    s->Update(d);
    EXPECT_EQ(s->Name(), "Renamed");
    EXPECT_FALSE(s->Online());
    EXPECT_EQ(s->Host(), ""); // every key is read again
    EXPECT_EQ(s->PingTime(), 42);
    EXPECT_EQ(s->Stats()->GetIntValue("Games"), 3);
}

// This overload takes the values of an edit as a long row of positional arguments. Several
// neighbours share a type, so two swapped flags or ports would still compile; the checks below are
// what ties the positions to fields. Fields without an argument keep their value, as
// AllowsAudioChat() shows.
TEST(ServerTest, UpdateFromUserValues)
{
    auto s = MakeServer(kServer);
    s->Update("Mine", "", "secret", 8000, 8001, 2, 16, true, false, true, false, "welcome", false, 5, 6);
    EXPECT_EQ(s->Name(), "Mine");
    EXPECT_EQ(s->Host(), "relay.example"); // an empty host keeps the old one
    EXPECT_TRUE(s->AutoSetHost());
    EXPECT_EQ(s->Password(), "secret");
    EXPECT_EQ(s->Port(), 8000);
    EXPECT_EQ(s->RelayPort(), 8001);
    EXPECT_EQ(s->RelayType(), 2);
    EXPECT_EQ(s->MaxConnections(), 16);
    EXPECT_FALSE(s->PlayerRooms());
    EXPECT_FALSE(s->FriendRooms());
    EXPECT_TRUE(s->FriendPrivateAccess());
    EXPECT_FALSE(s->HidePings());
    EXPECT_EQ(s->WelcomeMessage(), "welcome");
    EXPECT_FALSE(s->AllowAudioChat());
    EXPECT_TRUE(s->AllowsAudioChat()); // the service's flag is not the user's choice
    EXPECT_EQ(s->AudioChatCodecID(), 5);
    EXPECT_EQ(s->AudioChatCodecQualityID(), 6);

    // The second call gives a host, which is stored and turns AutoSetHost() off, while the empty
    // host above left it on. All four flags before the welcome text are false here, yet
    // PlayerRooms() comes out true, so that field is not a plain copy of one of them.
    s->Update("Mine", "own.example", "", 8000, 8001, 2, 16, false, false, false, false, "", true, 0, 0);
    EXPECT_EQ(s->Host(), "own.example");
    EXPECT_FALSE(s->AutoSetHost());
    EXPECT_TRUE(s->PlayerRooms());

    // The long Update() has no argument for the country, so name and code are set together through
    // this separate call.
    s->UpdateCountry("Sweden", "SE");
    EXPECT_EQ(s->CountryName(), "Sweden");
    EXPECT_EQ(s->CountryCode(), "SE");
}

// Editing an own server works on a clone; the clone keeps the voice flags,
// so saving the edit does not switch the server's voice chat off.
TEST(ServerTest, CloneCopiesEveryFieldAndOwnStatistics)
{
    auto s = MakeServer(kServer);
    s->SetPingTime(42);
    s->Stats()->SetIntValue("Games", 3);
    auto c = s->Clone();
    EXPECT_EQ(c->ID(), "srv-1");
    EXPECT_EQ(c->Name(), "Relay One");
    EXPECT_EQ(c->AdminPassword(), "adm");
    EXPECT_EQ(c->Network(), "IPXNet");
    EXPECT_TRUE(c->AllowsAudioChat());
    EXPECT_TRUE(c->AllowAudioChat());
    EXPECT_EQ(c->AudioChatCodecID(), 3);
    EXPECT_TRUE(c->CanCreateGameRoom());
    EXPECT_DOUBLE_EQ(c->DateTimeOnline(), 45000.5);
    // The clone does not take over the measured 42, and it starts at 0 and not at the -1 of a
    // server read from data. A test for -1 therefore does not recognise a clone that was never
    // pinged.
    EXPECT_EQ(c->PingTime(), 0);
    ASSERT_NE(c->Stats(), nullptr);
    EXPECT_EQ(c->Stats()->GetIntValue("Games"), 3);
    // The statistics are copied deeply: writing 9 into the clone must leave the 3 in the source.
    // With a shared object, an edit that is given up would still have changed the original server.
    c->Stats()->SetIntValue("Games", 9);
    EXPECT_EQ(s->Stats()->GetIntValue("Games"), 3);
    ASSERT_NE(c->StatsActivity(), nullptr);
}

// A ping thread keeps pinging the servers it holds while the GUI thread
// refills the server list.
TEST(ServerTest, HeldServerOutlivesListRebuild)
{
    // The list is used by this thread alone. What both threads touch at the same time is the held
    // server, so its setters, getters and Update() have to work side by side without a lock taken
    // by the caller.
    TZULServers list;
    {
        TKEZData d(kServer);
        list.Add(std::make_shared<TZULServer>(d));
    }
    // The result shares ownership with the list. That is what keeps the server alive after
    // Clear(); a plain pointer would dangle from the first round on. An unknown ID gives null.
    auto held = FindServer(list, "srv-1");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(FindServer(list, "nope"), nullptr);

    // Capturing by value gives the thread a reference of its own, so the server lives at least as
    // long as the thread uses it.
    std::thread pinger([held] {
        for (int i = 0; i < 1000; ++i) {
            held->SetPingTime(i);
            (void)held->Host();
        }
    });
    for (int i = 0; i < 50; ++i) {
        list.Clear();
        TKEZData d(R"({"ID":"srv-2"})");
        list.Add(std::make_shared<TZULServer>(d));
        // By now the server has left the list, but it can still be updated while the other thread
        // reads its host and sets its ping time.
        held->Update(d);
    }
    pinger.join();
    // The pinger's last round stores 999. None of the 50 concurrent updates may reset it, because
    // Update() keeps the ping time.
    EXPECT_EQ(held->PingTime(), 999);
    EXPECT_EQ(FindServer(list, "srv-1"), nullptr);
}

TEST(AvailableServerTest, ReadsItsKeys)
{
    TKEZData d(R"({"ID":"a1","Name":"Avail","IsOwner":true,"CountryCode":"DE","HasPassword":true,
"PasswordValid":false,"AllowAudioChat":true,"MaxCodecID":2,"MaxCodecQualityID":7,"FriendPrivateAccess":true})");
    // This record spells its voice key "AllowAudioChat", while TZULServer reads "AllowsAudioChat",
    // so the two key names must not be unified. HasPassword and PasswordValid are independent
    // flags: here a password is set, but it does not count as valid.
    TZULAvailableServer a(d);
    EXPECT_EQ(a.ID(), "a1");
    EXPECT_EQ(a.Name(), "Avail");
    EXPECT_TRUE(a.IsOwner());
    EXPECT_EQ(a.CountryCode(), "DE");
    EXPECT_TRUE(a.HasPassword());
    EXPECT_FALSE(a.PasswordValid());
    EXPECT_TRUE(a.AllowAudioChat());
    EXPECT_EQ(a.MaxCodecID(), 2);
    EXPECT_EQ(a.MaxCodecQualityID(), 7);
    EXPECT_TRUE(a.FriendPrivateAccess());
}

TEST(AudioChatCodecTest, LooksUpCodecsAndQualitiesByID)
{
    TKEZData file(R"({"AudioChatCodecs":[
{"ID":1,"Name":"Speex Narrow","ShortName":"SN","Value":0,"Qualities":[{"ID":10,"Value":2,"Bitrate":8000}]},
{"ID":2,"Name":"Opus Voice","ShortName":"OV","Value":4,"Qualities":[{"ID":20,"Value":5,"Bitrate":16000},
{"ID":21,"Value":10,"Bitrate":32000}]}]})");
    TZULAudioChatCodecs codecs;
    TKEZData *items = file.GetObjectValue("AudioChatCodecs");
    for (int i = 0; i < items->Count(); ++i) {
        auto codec = std::make_unique<TZULAudioChatCodec>(*items->GetItem(i));
        // The constructor leaves the quality list empty although the item contains one. Whoever
        // loads codecs has to walk "Qualities" and add the entries, as the inner loop does.
        EXPECT_EQ(codec->Qualities().Count(), 0);
        TKEZData *q = items->GetItem(i)->GetObjectValue("Qualities");
        for (int j = 0; j < q->Count(); ++j)
            codec->Qualities().Add(std::make_unique<TZULAudioChatCodecQuality>(*q->GetItem(j)));
        // The move hands the codec to the list and leaves the local pointer empty, so the
        // qualities have to be added before this step.
        codecs.Add(std::move(codec));
    }
    // The lookup goes by ID and not by position: ID 2 is the second entry, at index 1. A quality's
    // ID and Value differ as well, as 21 and 10 show below.
    TZULAudioChatCodec *opus = codecs.GetItemByID(2);
    ASSERT_NE(opus, nullptr);
    EXPECT_EQ(opus->Name(), "Opus Voice");
    EXPECT_EQ(opus->ShortName(), "OV");
    EXPECT_EQ(opus->Value(), 4);
    TZULAudioChatCodecQuality *q = opus->Qualities().GetItemByID(21);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(q->Value(), 10);
    EXPECT_EQ(q->Bitrate(), 32000);
    EXPECT_EQ(codecs.GetItemByID(99), nullptr);
    // Quality 10 exists, but it belongs to codec 1. The lookup stays within the one codec's list
    // and gives null, so a quality ID has to be resolved through its own codec.
    EXPECT_EQ(opus->Qualities().GetItemByID(10), nullptr);
}

// Here Update() takes over the ID too, from 3 to 4, whereas user games and user profiles keep
// theirs. The base path was put in by its setter and is not in the new data, yet it stays, while
// the missing RequireGameConfig and Website fall back to false and "".
TEST(GameConfigTypeTest, UpdateRereadsKeysAndKeepsBasePath)
{
    TKEZData d(R"({"ID":3,"Name":"DOSBox","RequireGameConfig":true,"Website":"w"})");
    TZULGameConfigType t(d);
    t.SetBaseGamePath("/games");
    TKEZData u(R"({"ID":4,"Name":"Native"})");
    t.Update(u);
    EXPECT_EQ(t.ID(), 4);
    EXPECT_EQ(t.Name(), "Native");
    EXPECT_FALSE(t.RequireGameConfig());
    EXPECT_EQ(t.Website(), "");
    EXPECT_EQ(t.BaseGamePath(), "/games");
}

namespace {

// Some values sit at the edge of their types. XP is above the 32-bit range and needs a 64-bit
// field, and 511 for SlowdownInterrupt is 256 + 255, of which only 255 remains. In the raw string
// a path keeps both backslashes, and the JSON parser turns each pair into one.
constexpr char kUserGame[] = R"({"ID":11,"GameID":77,"LastPlayedMP":45000.5,"NumTimesPlayedMP":3,
"LastPlayedSP":44000.0,"NumTimesPlayedSP":4,"GameConfigTypeID":1,"Path":"C:\\GAMES\\DOOM","MountCD":true,
"MountCDAsISO":false,"LocalCD":"D:","VirtualCD":"doom.iso","DOSBoxSettings":{"Cycles":"max","MemSize":32},
"IPXWrapperSettings":{"Logging":true},"DGVoodoo2Settings":{"Enabled":true},"CDDeviceNum":2,"DisableMouseAcceleration":true,
"EnableVDMSound":true,"BlasterParameters":true,"EnableSlowdownGame":true,"SlowdownUnits":30,"SlowdownInterrupt":511,
"COMPortName":"COM1","COMPortBaud":19200,"COMPortDataBits":8,"COMPortParity":0,"COMPortStopBits":1,"XP":5000000000,
"NumMatchesSP":6,"Level":7,"NumMatchesMP":8,"Stats":{"Kills":1},"BuildMouseFix":true,"NoVerticalMouse":true,
"AutoRun":true,"Custom":[{"id":"mod1"}],"UseDOSBox":true,"Use3DFX":true})";

// Leaving out the game stands for a user game whose catalogue entry is unknown. The record then
// has a null Game() but still knows its GameID() from the data.
std::unique_ptr<TZULUserGame> MakeUserGame(const char *json, std::shared_ptr<TZULGame> game = nullptr)
{
    TKEZData d(json);
    return std::make_unique<TZULUserGame>(d, std::move(game));
}

} // namespace

TEST(UserGameTest, CreateReadsEverythingButStatistics)
{
    auto g = MakeUserGame(kUserGame);
    EXPECT_EQ(g->ID(), 11);
    EXPECT_EQ(g->Game(), nullptr);
    EXPECT_EQ(g->GameID(), 77);
    EXPECT_DOUBLE_EQ(g->LastPlayedMP(), 45000.5);
    EXPECT_EQ(g->NumTimesPlayedSP(), 4);
    EXPECT_EQ(g->Path(), "C:\\GAMES\\DOOM");
    EXPECT_EQ(g->DOSBoxSettings().Cycles(), "max");
    EXPECT_EQ(g->DOSBoxSettings().MemSize(), 32);
    EXPECT_TRUE(g->IPXWrapperSettings().Logging());
    EXPECT_TRUE(g->DGVoodoo2Settings().Enabled());
    EXPECT_EQ(g->SlowdownInterrupt(), 255); // low 8 bits
    EXPECT_EQ(g->COMPortDataBits(), 8);
    EXPECT_EQ(g->XP(), 5000000000LL);
    EXPECT_EQ(g->Level(), 7);
    EXPECT_EQ(g->NumMatchesMP(), 8);
    // The JSON does contain "Stats", but construction does not read it. The object stays null
    // until an Update() that includes the statistics, so callers have to check for null.
    EXPECT_EQ(g->Stats(), nullptr);
    EXPECT_EQ(g->Custom().AsJSON(), R"([{"id":"mod1"}])");
    EXPECT_TRUE(g->Use3DFX());
}

TEST(UserGameTest, EveryKeyFillsItsField)
{
    using U = TZULUserGame;
    using test::KeyField;
    // The records are built with a null game, so GameID() must get its value from the data and not
    // from a catalogue entry. The settings objects, Custom and Stats are not plain values and are
    // covered by the other tests.
    test::ExpectEveryKeyRead<U>(
        {
            KeyField("ID", &U::ID), KeyField("GameID", &U::GameID), KeyField("LastPlayedMP", &U::LastPlayedMP),
            KeyField("NumTimesPlayedMP", &U::NumTimesPlayedMP), KeyField("LastPlayedSP", &U::LastPlayedSP),
            KeyField("NumTimesPlayedSP", &U::NumTimesPlayedSP), KeyField("GameConfigTypeID", &U::GameConfigTypeID),
            KeyField("Path", &U::Path), KeyField("MountCD", &U::MountCD), KeyField("MountCDAsISO", &U::MountCDAsISO),
            KeyField("LocalCD", &U::LocalCD), KeyField("VirtualCD", &U::VirtualCD),
            KeyField("CDDeviceNum", &U::CDDeviceNum),
            KeyField("DisableMouseAcceleration", &U::DisableMouseAcceleration),
            KeyField("EnableVDMSound", &U::EnableVDMSound), KeyField("BlasterParameters", &U::BlasterParameters),
            KeyField("EnableSlowdownGame", &U::EnableSlowdownGame), KeyField("SlowdownUnits", &U::SlowdownUnits),
            KeyField("SlowdownInterrupt", &U::SlowdownInterrupt), KeyField("COMPortName", &U::COMPortName),
            KeyField("COMPortBaud", &U::COMPortBaud), KeyField("COMPortDataBits", &U::COMPortDataBits),
            KeyField("COMPortParity", &U::COMPortParity), KeyField("COMPortStopBits", &U::COMPortStopBits),
            KeyField("XP", &U::XP), KeyField("NumMatchesSP", &U::NumMatchesSP), KeyField("Level", &U::Level),
            KeyField("NumMatchesMP", &U::NumMatchesMP), KeyField("BuildMouseFix", &U::BuildMouseFix),
            KeyField("NoVerticalMouse", &U::NoVerticalMouse), KeyField("AutoRun", &U::AutoRun),
            KeyField("UseDOSBox", &U::UseDOSBox), KeyField("Use3DFX", &U::Use3DFX),
        },
        [](TKEZData &d) { return std::make_unique<U>(d, nullptr); });
}

TEST(UserGameTest, SettingsOnlyUpdateLeavesPlayDataAndAddOns)
{
    auto g = MakeUserGame(kUserGame);
    // Nearly every value differs from the first record, so anything wrongly taken over shows. ID
    // 99 and GameID 1 must be ignored, since an update never turns the record into another game.
    // MountCD is missing and falls back to false.
    TKEZData d(R"({"ID":99,"GameID":1,"Path":"E:\\NEW","XP":1,"Level":1,"NumTimesPlayedMP":0,
"Custom":[],"Stats":{"Kills":5},"DOSBoxSettings":{"Cycles":"auto"},"SlowdownUnits":12})");
    g->Update(d, true, false);
    EXPECT_EQ(g->Path(), "E:\\NEW");
    EXPECT_EQ(g->SlowdownUnits(), 12);
    EXPECT_EQ(g->DOSBoxSettings().Cycles(), "auto");
    EXPECT_EQ(g->DOSBoxSettings().MemSize(), 0); // replaced, not merged
    EXPECT_FALSE(g->MountCD());
    EXPECT_EQ(g->Custom().AsJSON(), R"([{"id":"mod1"}])");
    EXPECT_EQ(g->XP(), 5000000000LL);
    EXPECT_EQ(g->Level(), 7);
    EXPECT_EQ(g->NumTimesPlayedMP(), 3);
    EXPECT_EQ(g->Stats(), nullptr);
    EXPECT_EQ(g->ID(), 11);
    EXPECT_EQ(g->GameID(), 77);

    // With the flags the other way round, the same data now also replaces the add-ons, the play
    // counts and the XP, and it creates the statistics object that was null before.
    g->Update(d, false, true);
    EXPECT_EQ(g->Custom().AsJSON(), "[]");
    EXPECT_EQ(g->XP(), 1);
    EXPECT_EQ(g->NumTimesPlayedMP(), 0);
    ASSERT_NE(g->Stats(), nullptr);
    EXPECT_EQ(g->Stats()->GetIntValue("Kills"), 5);

    // The level comes first and the XP second. Both are numbers, so swapped arguments would
    // compile. The overload that takes data reads the two match counts as well.
    g->UpdateXP(9, 900);
    EXPECT_EQ(g->Level(), 9);
    EXPECT_EQ(g->XP(), 900);
    TKEZData xp(R"({"XP":1000,"Level":10,"NumMatchesSP":2,"NumMatchesMP":3})");
    g->UpdateXP(xp);
    EXPECT_EQ(g->XP(), 1000);
    EXPECT_EQ(g->Level(), 10);
    EXPECT_EQ(g->NumMatchesSP(), 2);
    EXPECT_EQ(g->NumMatchesMP(), 3);
}

// The record sent to the service: fixed key order, no play data, and the
// game's ID even when the catalogue does not know the game.
TEST(UserGameTest, AsJSONKeyOrderWithAndWithoutCatalogueGame)
{
    // The text is compared as a whole, so a moved, added or dropped key fails the test. The order
    // is not that of the record read in: BuildMouseFix, for example, follows CDDeviceNum here.
    // Custom and Stats are not written, and SlowdownInterrupt appears as the stored 255, not the
    // 511 that came in.
    const std::string expected =
        R"({"ID":11,"GameID":77,"GameConfigTypeID":1,"Path":"C:\\GAMES\\DOOM","MountCD":true,"MountCDAsISO":false,)"
        R"("LocalCD":"D:","VirtualCD":"doom.iso","CDDeviceNum":2,"BuildMouseFix":true,"NoVerticalMouse":true,)"
        R"("AutoRun":true,"Use3DFX":true,"DOSBoxSettings":{"Cycles":"max","MemSize":32},)"
        R"("IPXWrapperSettings":{"Logging":true},"DGVoodoo2Settings":{"Enabled":true},"DisableMouseAcceleration":true,)"
        R"("EnableVDMSound":true,"BlasterParameters":true,"EnableSlowdownGame":true,"SlowdownUnits":30,)"
        R"("SlowdownInterrupt":255,"COMPortName":"COM1","COMPortBaud":19200,"COMPortDataBits":8,"COMPortParity":0,)"
        R"("COMPortStopBits":1,"UseDOSBox":true})";
    EXPECT_EQ(MakeUserGame(kUserGame)->AsJSON(), expected);

    TKEZData gd(R"({"ID":77,"Name":"Doom"})");
    auto game = std::make_shared<TZULGame>(gd);
    auto g = MakeUserGame(kUserGame, game);
    // The pointers are compared, so the user game has to share the catalogue's object and not hold
    // a copy of it.
    EXPECT_EQ(g->Game(), game);
    EXPECT_EQ(g->AsJSON(), expected);

    // Settings objects missing from the answer are sent as empty objects.
    auto bare = MakeUserGame(R"({"ID":1,"GameID":2})");
    // One search for the three keys in a row checks their order and that nothing stands between
    // them, along with the empty objects.
    const std::string json = bare->AsJSON();
    EXPECT_NE(json.find(R"("DOSBoxSettings":{},"IPXWrapperSettings":{},"DGVoodoo2Settings":{})"), std::string::npos)
        << json;
}

// The user game form and a launch keep references to a user game's settings
// objects while an answer from the service updates the user game.
TEST(UserGameTest, UpdateKeepsTheSettingsObjectsInPlace)
{
    auto g = MakeUserGame(kUserGame);
    TDOSBoxSettings &dosbox = g->DOSBoxSettings();
    TIPXWrapperSettings &ipx = g->IPXWrapperSettings();
    TDGVoodoo2Settings &dg = g->DGVoodoo2Settings();
    TKEZData &custom = g->Custom();
    TKEZData d(R"({"DOSBoxSettings":{"Cycles":"auto"},"IPXWrapperSettings":{"Logging":false},
"DGVoodoo2Settings":{"Enabled":false},"Custom":[{"id":"mod2"}],"Stats":{"Kills":2}})");
    g->Update(d, false, true);
    // The statistics object can only be remembered now, because it was null until the update above
    // created it. The second update has to refill this same object.
    TKEZData *stats = g->Stats();
    ASSERT_NE(stats, nullptr);
    TKEZData d2(R"({"DOSBoxSettings":{"Cycles":"max"},"Custom":[],"Stats":{"Kills":3}})");
    g->Update(d2, false, true);

    // Equal addresses show that the objects were not recreated. The checks after them read through
    // the old references, which must show the values of the second update. Replacing an object in
    // Update() would leave those references dangling.
    EXPECT_EQ(&g->DOSBoxSettings(), &dosbox);
    EXPECT_EQ(&g->IPXWrapperSettings(), &ipx);
    EXPECT_EQ(&g->DGVoodoo2Settings(), &dg);
    EXPECT_EQ(&g->Custom(), &custom);
    EXPECT_EQ(g->Stats(), stats);
    EXPECT_EQ(dosbox.Cycles(), "max");
    EXPECT_FALSE(dg.Enabled());
    EXPECT_EQ(custom.AsJSON(), "[]");
    EXPECT_EQ(stats->GetIntValue("Kills"), 3);
}
