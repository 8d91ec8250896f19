// Saving the user game dialog: the checks, the record read from the
// controls, and the create and update calls against the stand-in service.
#include "core/usergamesave.h"
#include "tests/core/games_fakes.h"

#include <filesystem>

using namespace zul;
using namespace zul::test;

namespace {

// This holds bare members without outer braces, so it is not a JSON document by itself, while
// kGames is a complete one. The tests depend on profile 11 here and on game 5 and configuration
// type 2 in kGames, so change the numbers together with the expectations.
const std::string kProfiles = R"("ID":7,"Profiles":[{"ID":11,"Name":"Main","DefaultGameConfigTypeID":1}])";
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"GOG"}],)"
    R"("Games":[{"ID":5,"Name":"Doom","IsActive":true,"ConfigTypes":[{"ID":2,"UseDGVoodoo2":true}]}]})";

// Each test starts with the games loaded, a user logged in and profile 11 selected. It then fills
// a fake form with FillValid, spoils or extends it, and passes it to Check, BuildRecord or Save.
// Save reports through Show(), so a test reads the shown list to see what the user would have been
// told.
class UserGameSaveTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        GamesClientTest::SetUp();
        LoadGames(kGames);
        Login(kProfiles);
        // This has to come after Login, because profile 11 is looked up in the logged-in user.
        // Save adds a new user game to this selected profile.
        client->SetSelectedProfile(client->User()->GetProfile(11));
        gamePath = dir.Path() + "/doom";
        // The folder must really exist, because the path check refuses a missing one, as the
        // "missing folder" row shows.
        std::filesystem::create_directories(gamePath);
        // Option records the combos carry, as the core fills them.
        for (const char *v : {"7", "5", "44", "custom"}) {
            auto &o = options.emplace_back(std::make_unique<TKEZData>());
            o->SetStringValue("Value", v);
        }
    }

    // The item carries a plain pointer into options. The vector owns the records through
    // unique_ptr, so they stay where they are when it grows and live until the test ends. Indexes
    // 0 to 3 give "7", "5", "44" and "custom".
    TZULViewItem Option(size_t i) { return {options[i]->GetStringValue("Value"), {}, options[i].get()}; }

    // A form that passes every check: Doom, its GOG type, an existing path.
    void FillValid(TFakeUserGameForm &f)
    {
        auto game = client->getGameObject(5);
        f.SetItems("Games", {{"Doom", {}, game}});
        f.SetItemIndex("Games", 0);
        TZULViewItems types;
        for (int i = 0; i < game->ConfigTypeCount(); ++i)
            types.push_back({game->GetConfigType(i)->GameConfigType()->Name(), {}, *game->GetConfigType(i)});
        f.SetItems("ConfigTypes", types);
        // Index 1 has to be the type with ID 2, because the record test expects GameConfigTypeID
        // 2. kGames lists just that one type for Doom, so the client's list must hold another
        // entry ahead of it.
        f.SetItemIndex("ConfigTypes", 1);
        // The blanks around the path are deliberate: the saved record and the user game are both
        // compared with the bare gamePath, which proves that the text is trimmed.
        f.SetText("GamePath", "  " + gamePath + " ");
        f.SetItems("SBIRQs", {Option(0), Option(1)});
        // Sound Blaster gets "7" here and GUS gets "5" below, so ticking GUS alone would not cause
        // a conflict.
        f.SetItemIndex("SBIRQs", 0);
        f.SetItems("GUSIRQs", {Option(0), Option(1)});
        f.SetItemIndex("GUSIRQs", 1);
        f.SetItems("VirtualCD", TFakeUserGameForm::Fixed({"D", "E"}));
        f.SetItemIndex("VirtualCD", 1);
    }

    // Messages are collected in the order they were shown and are not cleared between saves within
    // a test, so a size of 1 after two saves means that one of them was silent.
    std::vector<std::pair<std::string, TZULMsgDlgType>> shown;
    TZULShowMessage Show()
    {
        return [this](const std::string &m, TZULMsgDlgType t) { shown.emplace_back(m, t); };
    }

    std::string gamePath;
    std::vector<std::unique_ptr<TKEZData>> options;
};

struct TCheckCase {
    const char *What;
    std::function<void(TFakeUserGameForm &)> Change;
    const char *Message;  // "" when the save goes ahead
    // This is compared just for refused rows. In rows with an empty Message the value is a filler.
    TZULMsgDlgType Type;
};

// Every row starts from the valid form and makes one change, so an expected message can come only
// from the check that this change touches. The numeric rows sit right at the limits: 22.999 is
// refused and 23.000 passes, 0 and 129 threads are refused while 1 and 128 pass.
TEST_F(UserGameSaveTest, ChecksRefuseInOrder)
{
    auto hostRate = [](const char *text) {
        return [text](TFakeUserGameForm &f) {
            f.SetItems("HostRate", TFakeUserGameForm::Fixed({"auto", "vsync", "sdi", "custom"}));
            // Item 3 is "custom", which puts the typed rate in force. Text that is no number, such
            // as "abc", does not stop the save.
            f.SetItemIndex("HostRate", 3);
            f.SetText("HostRateCustom", text);
        };
    };
    auto threads = [](int item, const char *text) {
        return [item, text](TFakeUserGameForm &f) {
            f.SetItems("VoodooThreads", TFakeUserGameForm::Fixed({"auto", "custom"}));
            // Item 1 puts the typed count in force. With item 0, "auto", the text is ignored, so
            // even 999 passes.
            f.SetItemIndex("VoodooThreads", item);
            f.SetText("VoodooThreadsCustom", text);
        };
    };
    const TCheckCase cases[] = {
        {"no game", [](TFakeUserGameForm &f) { f.SetItemIndex("Games", -1); }, "You must select a game.", mtInformation},
        {"no type", [](TFakeUserGameForm &f) { f.SetItemIndex("ConfigTypes", -1); },
         "You must select a configuration type.", mtInformation},
        {"blank path", [](TFakeUserGameForm &f) { f.SetText("GamePath", "  "); }, "You must select a valid game path.",
         mtInformation},
        {"missing folder", [this](TFakeUserGameForm &f) { f.SetText("GamePath", gamePath + "/gone"); },
         "You must select a valid game path.", mtInformation},
        {"same IRQ with GUS",
         [](TFakeUserGameForm &f) {
             f.SetChecked("GUS", true);
             // Index 0 is "7", the same as the Sound Blaster choice. The next row makes the same
             // choice without ticking GUS and passes, so the conflict counts only while GUS is on.
             f.SetItemIndex("GUSIRQs", 0);
         },
         "Sound Blaster and Gravis Ultra Sound IRQ values cannot be the same.", mtError},
        {"same IRQ without GUS", [](TFakeUserGameForm &f) { f.SetItemIndex("GUSIRQs", 0); }, "", mtInformation},
        {"host rate 22.999", hostRate("22.999"), "Custom Host Rate must be at least 23.000.", mtError},
        {"host rate 23.000", hostRate("23.000"), "", mtInformation},
        {"host rate unreadable", hostRate("abc"), "", mtInformation},
        {"DOS rate 23.5",
         [](TFakeUserGameForm &f) {
             f.SetItems("DOSRate", TFakeUserGameForm::Fixed({"default", "host", "custom"}));
             f.SetItemIndex("DOSRate", 2);
             // The value 23.5 would be high enough for the host rate, whose limit is 23, but lies
             // below the DOS limit of 24. The row therefore fails if the two limits are mixed up.
             f.SetText("DOSRateCustom", "23.5");
         },
         "Custom DOS Rate must be at least 24.000.", mtError},
        {"threads 0", threads(1, "0"), "Voodoo threads must be between 1 and 128.", mtError},
        {"threads 129", threads(1, "129"), "Voodoo threads must be between 1 and 128.", mtError},
        {"threads 1", threads(1, "1"), "", mtInformation},
        {"threads 128", threads(1, "128"), "", mtInformation},
        {"threads not custom", threads(0, "999"), "", mtInformation},
    };
    for (const TCheckCase &c : cases) {
        SCOPED_TRACE(c.What);
        // A new form for each row keeps one row's change from leaking into the next.
        TFakeUserGameForm f;
        FillValid(f);
        c.Change(f);
        std::string msg;
        // No row expects mtWarning, so a refusal that forgets to set the type fails the comparison
        // below.
        TZULMsgDlgType type = mtWarning;
        bool ok = TZULUserGameSave::Check(f, dmAdd, msg, type);
        // The first character of an empty string is the terminating zero, so the right side is
        // true exactly for the rows that should pass.
        EXPECT_EQ(ok, *c.Message == 0);
        if (!ok) {
            EXPECT_EQ(msg, c.Message);
            EXPECT_EQ(type, c.Type);
        }
    }
}

// BuildRecord is called directly, without Check and without the service, so this covers just the
// translation from controls to fields. Flat fields land in the record itself, the emulator and
// wrapper options in nested objects.
TEST_F(UserGameSaveTest, RecordCarriesTheControls)
{
    TFakeUserGameForm f;
    FillValid(f);
    f.SetChecked("MountCD", true);
    f.SetText("LocalCDPath", "/cd/doom.iso");
    f.SetItems("VideoHardware", {Option(3)});
    f.SetItemIndex("VideoHardware", 0);
    f.SetItems("HostRate", TFakeUserGameForm::Fixed({"auto", "vsync", "sdi", "custom"}));
    f.SetItemIndex("HostRate", 2);
    f.SetText("HostRateCustom", "30.000");  // not on "custom": not saved
    f.SetItems("Viewport", TFakeUserGameForm::Fixed({"fit", "fixed", "pcg", "rel"}));
    // Item 3 is the relative mode, which joins both percentages into one string: 80 and 90 become
    // "relative 80% 90%".
    f.SetItemIndex("Viewport", 3);
    f.SetText("ViewportHorizontal", "80");
    f.SetText("ViewportVertical", "90");
    // The chorus is saved twice: as the chosen index 3 and as one string made of voices, level,
    // speed, depth and wave. The wave "Triangle" is written in lower case, giving "3 1.20 0.30
    // 8.00 triangle".
    f.SetItemIndex("FSChorus", 3);
    f.SetText("FSChorusVoicesEdit", "3");
    f.SetText("FSChorusLevelEdit", "1.20");
    f.SetText("FSChorusSpeedEdit", "0.30");
    f.SetText("FSChorusDepthEdit", "8.00");
    f.SetItems("FSModulationWave", TFakeUserGameForm::Fixed({"Sine", "Triangle"}));
    f.SetItemIndex("FSModulationWave", 1);
    // An unreadable cycle count falls back to 3000. The protected mode count is not set by this
    // test at all and is expected as 60000.
    f.SetText("NumCycles", "x");
    f.SetItemIndex("MemorySize", 3);
    f.SetPosition("MouseSensitivity", 250);
    f.SetItems("VoodooThreads", TFakeUserGameForm::Fixed({"auto", "custom"}));
    f.SetItemIndex("VoodooThreads", 0);
    f.SetText("VoodooThreadsCustom", "4");
    f.SetItems("IPXRateLimitData", TFakeUserGameForm::Fixed({"a", "b", "c"}));
    f.SetItemIndex("IPXRateLimitData", 2);
    f.SetChecked("dgVoodoo2Glide", true);
    f.SetChecked("UseDOSBox", true);

    TKEZData rec;
    TZULUserGameSave::BuildRecord(f, dmAdd, rec);
    EXPECT_EQ(rec.GetIntValue("GameID"), 5);
    EXPECT_EQ(rec.GetIntValue("GameConfigTypeID"), 2);
    EXPECT_EQ(rec.GetStringValue("Path"), gamePath);
    EXPECT_TRUE(rec.GetBoolValue("MountCD"));
    EXPECT_EQ(rec.GetStringValue("LocalCD"), "/cd/doom.iso");
    EXPECT_EQ(rec.GetStringValue("VirtualCD"), "E");
    EXPECT_TRUE(rec.GetBoolValue("UseDOSBox"));
    // The nested object is dereferenced without a check, so BuildRecord must have created it.
    TKEZData &d = *rec.GetObjectValue("DOSBoxSettings");
    EXPECT_EQ(d.GetStringValue("VideoHardware"), "custom");
    EXPECT_EQ(d.GetStringValue("HostRateCustom"), "");
    EXPECT_EQ(d.GetStringValue("ViewportCustom"), "relative 80% 90%");
    EXPECT_EQ(d.GetStringValue("FSChorusCustom"), "3 1.20 0.30 8.00 triangle");
    EXPECT_EQ(d.GetStringValue("FSReverbCustom"), "");
    EXPECT_EQ(d.GetIntValue("NumCycles"), 3000);
    EXPECT_EQ(d.GetIntValue("NumCyclesProtected"), 60000);
    // The memory size is saved as the amount, not as the list position: index 3 becomes "16".
    EXPECT_EQ(d.GetStringValue("MemSize"), "16");
    EXPECT_EQ(d.GetIntValue("MouseSensitivity"), 250);
    EXPECT_EQ(d.GetIntValue("FSChorus"), 3);
    // The custom thread count is only written on its own choice.
    EXPECT_EQ(d.AsJSON().find("VoodooThreadsCustom"), std::string::npos);
    EXPECT_EQ(rec.GetObjectValue("IPXWrapperSettings")->GetIntValue("RateLimitData"), 2);
    EXPECT_TRUE(rec.GetObjectValue("DGVoodoo2Settings")->GetBoolValue("Glide"));

    TKEZData edit;
    // The same form in edit mode must leave out GameID, since an edit cannot move the entry to
    // another game. The quotes in the search text match the whole key only.
    TZULUserGameSave::BuildRecord(f, dmEdit, edit);
    EXPECT_EQ(edit.AsJSON().find("\"GameID\""), std::string::npos);
}

TEST_F(UserGameSaveTest, AddCreatesTheUserGameInTheProfile)
{
    // The answer holds just the new ID and the level, so the path checked below can only have come
    // from the form's record.
    svc.AnswerJSON("POST", "/api/zul/user/profile/game", ZulOk(R"("ID":301,"Level":2)"));
    TFakeUserGameForm f;
    FillValid(f);
    // It starts as null and Save fills it through the reference. It has to be the same object that
    // the selected profile hands out for game 5.
    std::shared_ptr<TZULUserGame> userGame;
    ASSERT_TRUE(TZULUserGameSave::Save(*client, f, dmAdd, userGame, Show()));
    ASSERT_NE(userGame, nullptr);
    EXPECT_EQ(userGame->ID(), 301);
    EXPECT_EQ(userGame->Path(), gamePath);
    EXPECT_EQ(client->SelectedProfile()->GetGameByGameID(5), userGame);
    TKEZData body(svc.LastRequest().Body);
    EXPECT_EQ(body.GetIntValue("GameID"), 5);
    EXPECT_TRUE(shown.empty());
}

// When the service refuses, the service's own text is shown as an error, the caller's pointer
// stays null and the profile gains no entry.
TEST_F(UserGameSaveTest, FailedCreateLeavesNoUserGame)
{
    svc.AnswerJSON("POST", "/api/zul/user/profile/game", ZulFail(2100, "Game already in profile"));
    TFakeUserGameForm f;
    FillValid(f);
    std::shared_ptr<TZULUserGame> userGame;
    EXPECT_FALSE(TZULUserGameSave::Save(*client, f, dmAdd, userGame, Show()));
    EXPECT_EQ(userGame, nullptr);
    EXPECT_EQ(client->SelectedProfile()->GetGameByGameID(5), nullptr);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Game already in profile");
    EXPECT_EQ(shown[0].second, mtError);
}

// One user game passes through three saves: accepted, refused by the service, and stopped by the
// check. The old record has type 1 and path "/old", so both must visibly change in the first save.
TEST_F(UserGameSaveTest, EditUpdatesAndKeepsValuesOnFailure)
{
    TKEZData data(R"({"ID":300,"GameID":5,"Path":"/old","GameConfigTypeID":1,"CDDeviceNum":2,)"
                  R"("COMPortName":"COM2","SlowdownUnits":40})");
    auto userGame = std::make_shared<TZULUserGame>(data, client->getGameObject(5));
    TFakeUserGameForm f;
    FillValid(f);
    f.SetChecked("ApplyGraphicsToAll", true);

    svc.AnswerJSON("PUT", "/api/zul/user/profile/game", ZulOk());
    ASSERT_TRUE(TZULUserGameSave::Save(*client, f, dmEdit, userGame, Show()));
    TRecordedRequest put = svc.LastRequest();
    EXPECT_EQ(put.Method, "PUT");
    // The update names the user game by its own ID, 300, not by the game's ID, 5.
    EXPECT_EQ(TKEZData(put.Body).GetIntValue("ID"), 300);
    EXPECT_TRUE(TKEZData(put.Body).GetBoolValue("ApplyGraphicsToAll"));
    EXPECT_EQ(userGame->Path(), gamePath);
    EXPECT_EQ(userGame->GameConfigTypeID(), 2);
    // What the dialog does not show is kept.
    EXPECT_EQ(userGame->CDDeviceNum(), 2);
    EXPECT_EQ(userGame->COMPortName(), "COM2");
    EXPECT_EQ(userGame->SlowdownUnits(), 40);

    svc.AnswerJSON("PUT", "/api/zul/user/profile/game", ZulFail(2000, "Nope"));
    // The temporary folder exists, so this path passes the check and the failure comes from the
    // service.
    f.SetText("GamePath", dir.Path());
    EXPECT_FALSE(TZULUserGameSave::Save(*client, f, dmEdit, userGame, Show()));
    // The new path stays on the object although the service refused it: a failed update does not
    // restore the earlier values.
    EXPECT_EQ(userGame->Path(), dir.Path());
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, "Nope");

    // A refused check sends nothing.
    svc.ClearRequests();
    f.SetItemIndex("ConfigTypes", -1);
    EXPECT_FALSE(TZULUserGameSave::Save(*client, f, dmEdit, userGame, Show()));
    EXPECT_EQ(svc.RequestCount(), 0u);
}

} // namespace
