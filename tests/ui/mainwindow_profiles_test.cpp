// The "Game Profiles" tab against the stand-in service: opening it, the
// profile list and its modes, the checks and the record a save sends, the
// rules of the DOSBox pages and where the tab meets My Games.
#include "tests/ui/mainwindow_fixture.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"
#include "ui/client_init.h"
#include "ui/controllookup.h"

#include <QCheckBox>
#include <QComboBox>
#include <QSlider>
#include <QTabWidget>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

using namespace zul;
using namespace zul::test;

namespace {

// The text is a run of JSON members without outer braces, the form ZulOk takes. Doom comes before
// Duke here while the profile "Main" names them the other way round, so a test can tell the two
// orders apart.
const char *const kCatalogue = R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"GOG"}],)"
                               R"("Games":[{"ID":5,"Name":"Doom","IsActive":true},{"ID":8,"Name":"Duke","IsActive":true}])";

// The user's record gives just ID and name for a profile; ports, games and DOSBox settings come
// from ProfileAnswer.
const char *const kUser = R"("ID":7,"Profiles":[{"ID":11,"Name":"Main"},{"ID":12,"Name":"Second"}])";

// What the service answers for each profile.
std::string ProfileAnswer(const std::string &id)
{
    // Main's values differ from those a new profile starts with: sync port 6100 against 6000, UDP
    // port 6200 against 6000, 12000 cycles against 3000. A value left over from Main would
    // therefore show up in the add test.
    if (id == "11")
        return ZulOk(R"("ID":11,"Name":"Main","DefaultGameConfigTypeID":2,"BaseGamePath":"/games","CDImagePath":"/iso",)"
                     R"("CDDrive":"F","CDDeviceNum":2,"SyncPort":6100,"UDPPort":6200,"ACPort":9990,"StatTracking":true,)"
                     R"("EnableVDMSound":true,"Games":[{"ID":70,"GameID":8},{"ID":71,"GameID":5}],)"
                     R"("DOSBoxSettings":{"Cycles":"fixed","NumCycles":12000,"HostRate":"custom",)"
                     R"("HostRateCustom":"60.000","Viewport":"percentage","ViewportCustom":"80%","FSChorus":3,)"
                     R"("FSChorusCustom":"3 2.00 0.30 8.00 triangle","MIDIDevice":"fluidsynth","MemSize":16,)"
                     R"("GUSEnabled":true,"SBIRQ":"7","GUSIRQ":"5"}})");
    // Second has no games and no DOSBoxSettings object, so it covers a profile with little stored.
    if (id == "12")
        return ZulOk(R"("ID":12,"Name":"Second","DefaultGameConfigTypeID":1,"SyncPort":6000,"Games":[])");
    // Other IDs answer as "Third". The add test needs this for ID 13, which the service hands out
    // when the new profile is posted.
    return ZulOk(R"("ID":)" + id + R"(,"Name":"Third","DefaultGameConfigTypeID":1,"Games":[])");
}

} // namespace

// Fixture with a logged-in client and a main window whose active profile is Main (11). Tests work
// the controls by name and then compare three things: what the page shows, what the client holds
// and which requests the service recorded.
class MainWindowProfiles : public MainWindowTest {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        // The tab fills itself through queued work, so the queue and the invoker are set up before
        // the client and the window exist.
        CreateGUIEventQueue();
        InstallGUIThreadInvoker();
        svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kCatalogue));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(kUser));
        // A handler is used instead of a fixed answer because the reply depends on the id
        // parameter of the request.
        svc.Handle("GET", "/api/zul/user/profile", [](const TRecordedRequest &r) {
            TScriptedAnswer a;
            a.Body = ProfileAnswer(r.Param("id"));
            return a;
        });
        MakeApp();
        // The game catalogue and the DOSBox settings are loaded before the login and before the
        // window is built.
        ASSERT_TRUE(app->LoadGames(false));
        ASSERT_TRUE(app->getDOSBoxSettings(std::string(ZUL_SOURCE_DIR) + "/data/conf/dosboxsettings_staging.json"));
        ASSERT_TRUE(app->Login("zoe", "pw", true));
        // The assignment below builds the new window first and then destroys a previous one.
        // Clearing the pointer beforehand keeps the client from pointing at a window that is going
        // away.
        app->Form = nullptr;
        form = std::make_unique<TTestMainForm>(*app);
        app->Form = form.get();
        form->SetOnlineStatus(true);
        // Choosing Main in My Games makes it the active profile. The tests compare against ID 11,
        // so this is asserted.
        ChooseIn("UserProfiles", "Main");
        ASSERT_EQ(app->SelectedProfileID(), 11);
        // Names missed while the window was being set up are dropped, so the check in TearDown
        // covers what happens from here on.
        ClearMissedControlNames();
    }
    void TearDown() override
    {
        // Everything the core fills and reads on the tab is there.
        EXPECT_EQ(MissedControlNames(), std::vector<std::string>{});
        // The missed names are compared above before anything is taken down; the base class goes
        // last.
        DestroyGUIEventQueue();
        RemoveGUIThreadInvoker();
        MainWindowTest::TearDown();
    }

    // Shows the tab (from another one) and waits for its queued filling.
    void Open()
    {
        {
            // The list is emptied first, otherwise names left from an earlier opening would end
            // the wait below at once. The blocker keeps the clearing from being taken as a change
            // of profile.
            auto *list = form->Control<QComboBox>("ProfilesUserProfiles");
            QSignalBlocker block(list);
            list->clear();
        }
        // Going through another sheet makes the second call a real change of tab even when the
        // profiles tab is already showing.
        form->ShowMainTab("MainLobbySheet");
        form->ShowMainTab("MainGameProfilesSheet");
        // A timeout after 20 seconds leaves this helper but not the calling test, which carries on
        // with its own checks.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !form->Items("ProfilesUserProfiles").empty(); }, 20000));
    }
    void ChooseIn(const char *combo, const std::string &name)
    {
        // An unknown name gives index -1 and so clears the choice without an error. Choosing the
        // entry that is already current sends no change signal.
        auto *box = form->Control<QComboBox>(combo);
        box->setCurrentIndex(box->findText(QString::fromStdString(name)));
    }
    std::string Chosen(const char *combo) { return form->Text(combo); }
    TKEZData LastBody(const std::string &method)
    {
        // The loop runs through the whole record and keeps the latest match. Without a match, the
        // member still holds the body of an earlier call, or is empty in a fresh test.
        for (const TRecordedRequest &r : svc.Requests())
            if (r.Method == method && r.Path == "/api/zul/user/profile")
                last = r.Body;
        return TKEZData(last);
    }
    // Chooses the option whose value is given in a value list.
    void ChooseValue(const char *combo, int item) { form->Control<QComboBox>(combo)->setCurrentIndex(item); }
    // Body found by LastBody; each test has its own fixture object, so it starts empty.
    std::string last;
};

// The steps build on one another: view Main, edit and save it, look at another profile, then open
// the tab again.
TEST_F(MainWindowProfiles, OpeningShowsTheActiveProfileAndEditSavesThePage)
{
    TTestMainForm &f = *form;
    Open();
    EXPECT_EQ(Chosen("ProfilesUserProfiles"), "Main");
    EXPECT_EQ(f.Text("NameEdit"), "Main");
    // Config type 2 in the profile is shown by its name in the catalogue.
    EXPECT_EQ(f.Text("ConfigTypes"), "GOG");
    EXPECT_EQ(f.Text("VirtualCD"), "F");
    // The stored device number 2 is used directly as the index in the list.
    EXPECT_EQ(f.ItemIndex("CDDeviceNum"), 2);
    EXPECT_EQ(f.Text("UDPPortEdit"), "6200");
    EXPECT_TRUE(f.Checked("TrackStats"));
    auto *games = f.Control<QListWidget>("Games");
    ASSERT_EQ(games->count(), 2);
    EXPECT_EQ(games->item(0)->text().toStdString(), "Duke");  // the profile's order
    // Viewing: the commands, the Main page and the DOSBox pages are off.
    for (const char *name : {"btnGameProfilesAdd", "btnGameProfilesEdit", "btnGameProfilesDelete",
                             "btnGameProfilesSetDefault"})
        EXPECT_TRUE(f.Enabled(name)) << name;
    // Switch To is off because the shown profile is already the active one; further down it comes
    // on for Second.
    for (const char *name : {"btnGameProfilesSave", "btnGameProfilesCancel", "btnGameProfilesReset",
                             "btnGameProfilesSwitchTo", "NameEdit", "GraphicModes", "SBIRQs", "MouseSensitivity"})
        EXPECT_FALSE(f.Enabled(name)) << name;
    // The DOSBox pages show the stored settings, with their dependants.
    EXPECT_EQ(f.Text("Cycles"), f.Items("Cycles")[1].Text);
    // The cycle count is shown because Cycles is "fixed"; the last test sees it hidden at item 0.
    EXPECT_TRUE(f.Visible("NumCycles"));
    EXPECT_EQ(f.Text("NumCycles"), "12000");
    EXPECT_EQ(f.Text("HostRateCustom"), "60.000");
    EXPECT_TRUE(f.Visible("DOSBoxViewportCustomPageControl"));
    // The stored "80%" is split for editing, so the edit holds the number without its sign.
    EXPECT_EQ(f.Text("ViewportPercentage"), "80");
    // The bar works in hundredths: the second word of the chorus text, 2.00, becomes position 200.
    EXPECT_EQ(f.Position("FSChorusLevel"), 200);
    EXPECT_EQ(f.Text("FSChorusSpeedEdit"), "0.30");
    EXPECT_TRUE(f.Visible("DOSBoxMIDIDevicePageControl"));

    // Editing locks the profile list, so the profile being edited cannot be exchanged for another
    // until the mode ends.
    f.BeginEditGameProfile();
    EXPECT_EQ(f.ProfilesDataMode(), dmEdit);
    EXPECT_FALSE(f.Enabled("ProfilesUserProfiles"));
    for (const char *name : {"NameEdit", "CDDeviceNum", "ApplyGraphicsToAll", "GraphicModes", "SBIRQs",
                             "MouseSensitivity", "FSChorus", "btnGameProfilesSave", "btnGameProfilesReset"})
        EXPECT_TRUE(f.Enabled(name)) << name;
    // The always-off controls stay off.
    for (const char *name : {"FullDouble", "ScalingEngines", "ScalingEngineLabel", "GUSRates"})
        EXPECT_FALSE(f.Enabled(name)) << name;
    EXPECT_FALSE(f.Checked("FullDouble"));

    f.SetText("NameEdit", "Main Two");
    // Item 3 is the viewport with a horizontal and a vertical share. It replaces the percentage
    // loaded from the profile, and the saved text has to follow.
    ChooseValue("Viewport", 3);
    f.SetText("ViewportHorizontal", "90");
    f.SetText("ViewportVertical", "70");
    f.SetChecked("ApplyGraphicsToAll", true);
    // The success answer carries no profile data, and the GET handler still says "Main". The name
    // "Main Two" seen after the save can therefore come just from the edit itself.
    svc.AnswerJSON("PUT", "/api/zul/user/profile", ZulOk());
    f.btnGameProfilesSaveClick();
    EXPECT_EQ(app->R.Count("box: "), 0);
    TKEZData body = LastBody("PUT");
    EXPECT_EQ(body.GetIntValue("ID"), 11);
    EXPECT_EQ(body.GetStringValue("Name"), "Main Two");
    EXPECT_EQ(body.GetIntValue("DefaultGameConfigTypeID"), 2);
    EXPECT_EQ(body.GetStringValue("CDDrive"), "F");
    EXPECT_EQ(body.GetIntValue("SyncPort"), 6100);
    EXPECT_TRUE(body.GetBoolValue("ApplyGraphicsToAll"));
    // A field the page does not show is kept, not reset.
    EXPECT_TRUE(body.GetBoolValue("EnableVDMSound"));
    TKEZData &d = *body.GetObjectValue("DOSBoxSettings");
    // The text is put together from the two edits: 90 and 70 become "relative 90% 70%".
    EXPECT_EQ(d.GetStringValue("ViewportCustom"), "relative 90% 70%");
    EXPECT_EQ(d.GetStringValue("FSChorusCustom"), "3 2.00 0.30 8.00 triangle");
    EXPECT_EQ(d.GetIntValue("NumCycles"), 12000);
    EXPECT_EQ(d.GetStringValue("HostRateCustom"), "60.000");
    // The service sent MemSize as the number 16; after the trip through the list it reads back as
    // the text "16".
    EXPECT_EQ(d.GetStringValue("MemSize"), "16");
    EXPECT_EQ(d.GetStringValue("Cycles"), "fixed");

    // Both lists take the new name; My Games keeps it chosen.
    EXPECT_EQ(f.ProfilesDataMode(), dmNone);
    EXPECT_TRUE(f.Enabled("ProfilesUserProfiles"));
    EXPECT_EQ(Chosen("ProfilesUserProfiles"), "Main Two");
    EXPECT_EQ(Chosen("UserProfiles"), "Main Two");
    EXPECT_EQ(f.Text("NameEdit"), "Main Two");
    EXPECT_FALSE(f.Enabled("NameEdit"));

    // A later opening shows the profile of the first one again.
    ChooseIn("ProfilesUserProfiles", "Second");
    EXPECT_EQ(f.Text("NameEdit"), "Second");
    // Second is shown but not active, so it can be switched to.
    EXPECT_TRUE(f.Enabled("btnGameProfilesSwitchTo"));
    // Viewing Second did not make it active, and a new opening drops that choice.
    Open();
    EXPECT_EQ(Chosen("ProfilesUserProfiles"), "Main Two");
}

// Runs through the two kinds of failure: a save refused by the page's own checks, which keeps the
// edit mode, and one refused by the service, which ends it.
TEST_F(MainWindowProfiles, ChecksRefuseTheSaveInOrderAndKeepTheMode)
{
    TTestMainForm &f = *form;
    Open();
    // This keeps hold of the profile object under edit, so its values can be compared after the
    // failed update.
    const std::shared_ptr<TZULUserProfile> edited = f.ProfilesCurrentProfile();
    f.BeginEditGameProfile();
    const int sbIRQ = f.ItemIndex("SBIRQs");
    // The Gravis list at the Sound Blaster's IRQ ("7" is in both lists).
    int gusSame = -1;
    // The IRQ is looked up by its text because the same number may stand at different positions in
    // the two lists.
    TZULViewItems gus = f.Items("GUSIRQs");
    for (size_t i = 0; i < gus.size(); ++i)
        if (gus[i].Text == f.Items("SBIRQs")[static_cast<size_t>(sbIRQ)].Text)
            gusSame = static_cast<int>(i);
    ASSERT_GE(gusSame, 0);

    // Cases run in order on the same page and are not undone, so one starts where the previous one
    // ended. Setting the host rate to 23, for example, clears the error left by 22.999.
    struct TCase {
        const char *Name;
        std::function<void()> Set;
        // Text expected from CheckGameProfile; empty means the page passes.
        std::string Message;
    } cases[] = {
        {"equal IRQs with the card", [&] { f.SetChecked("GUS", true), f.SetItemIndex("GUSIRQs", gusSame); },
         "Sound Blaster and Gravis Ultra Sound IRQ values cannot be the same."},
        {"equal IRQs without it", [&] { f.SetChecked("GUS", false); }, ""},
        {"host rate below 23", [&] { f.SetText("HostRateCustom", "22.999"); }, "Custom Host Rate must be at least 23.000."},
        {"host rate 23", [&] { f.SetText("HostRateCustom", "23"); }, ""},
        {"host rate not shown", [&] { ChooseValue("HostRate", 0), f.SetText("HostRateCustom", "1"); }, ""},
        {"DOS rate below 24", [&] { ChooseValue("DOSRate", 2), f.SetText("DOSRateCustom", "23.5"); },
         "Custom DOS Rate must be at least 24.000."},
        {"unreadable DOS rate counts as 24", [&] { f.SetText("DOSRateCustom", "."); }, ""},
        {"no Voodoo threads", [&] { ChooseValue("VoodooThreads", 1), f.SetText("VoodooThreadsCustom", "0"); },
         "Voodoo threads must be between 1 and 128."},
        {"too many Voodoo threads", [&] { f.SetText("VoodooThreadsCustom", "129"); },
         "Voodoo threads must be between 1 and 128."},
        {"threads of another item", [&] { ChooseValue("VoodooThreads", 0); }, ""},
    };
    // The host rate 1 passes because item 0 hides its edit, and the later cases rely on that: with
    // the edit shown, its message would come up instead of theirs.
    for (const TCase &c : cases) {
        c.Set();
        EXPECT_EQ(f.CheckGameProfile(), c.Message) << c.Name;
    }
    // At another item the custom threads are not written at all.
    TKEZData rec;
    std::string error;
    // The thread edit still holds 129, yet the record can be built because the list stands at item
    // 0.
    ASSERT_TRUE(f.BuildGameProfileRecord(rec, error));
    EXPECT_FALSE(rec.GetObjectValue("DOSBoxSettings")->KeyExists("VoodooThreadsCustom"));

    // A refused save sends nothing and stays in its mode; so does a port
    // that is not a number.
    ChooseValue("VoodooThreads", 1);
    // Choosing item 1 brings the 129 back into force. The record is cleared here so that the zero
    // count below covers both refused saves.
    svc.ClearRequests();
    f.btnGameProfilesSaveClick();
    EXPECT_TRUE(app->R.Has("box: Voodoo threads must be between 1 and 128."));
    // A valid thread count gets the second save past the first refusal and on to the empty port.
    f.SetText("VoodooThreadsCustom", "4");
    f.SetText("SyncPortEdit", "");
    f.btnGameProfilesSaveClick();
    EXPECT_TRUE(app->R.Has("box: '' is not a valid integer value"));
    EXPECT_EQ(svc.RequestCount(), 0u);
    EXPECT_EQ(f.ProfilesDataMode(), dmEdit);
    EXPECT_TRUE(f.Enabled("btnGameProfilesSave"));

    // A failed update shows the service's text and leaves the mode; the
    // profile keeps what the service has.
    ASSERT_TRUE(edited);
    // Both values are copied before the save, since the object they come from is what the save
    // might change.
    const std::string name = edited->Name();
    const int syncPort = edited->SyncPort();
    f.SetText("NameEdit", "Renamed");
    // 6001 is a readable port, so the page's checks pass and the refusal comes from the service.
    f.SetText("SyncPortEdit", "6001");
    svc.AnswerJSON("PUT", "/api/zul/user/profile", ZulFail(2060, "Profile name is taken."));
    f.btnGameProfilesSaveClick();
    EXPECT_TRUE(app->R.Has("box: Profile name is taken."));
    // Unlike a refused check, a failed request ends the edit mode and frees the profile list
    // again.
    EXPECT_EQ(f.ProfilesDataMode(), dmNone);
    EXPECT_TRUE(f.Enabled("ProfilesUserProfiles"));
    EXPECT_EQ(edited->Name(), name);
    EXPECT_EQ(edited->SyncPort(), syncPort);
    // This reads the very last request, so it also requires that nothing else is sent after the
    // failed PUT.
    EXPECT_EQ(TKEZData(svc.LastRequest().Body).GetStringValue("Name"), "Renamed") << "the edit was sent";
}

TEST_F(MainWindowProfiles, AddStartsFromDefaultsCancelsBackAndSavesANewProfile)
{
    TTestMainForm &f = *form;
    Open();
    // Adding with no profile shown: Cancel returns to the empty state.
    {
        auto *box = f.Control<QComboBox>("ProfilesUserProfiles");
        // Index -1 means that no profile is chosen, which also turns Edit off.
        box->setCurrentIndex(-1);
    }
    EXPECT_FALSE(f.Enabled("btnGameProfilesEdit"));
    f.BeginAddGameProfile();
    f.btnGameProfilesCancelClick();
    // There was no profile before the add, so Cancel has none to bring back and leaves the page
    // empty.
    EXPECT_EQ(f.ItemIndex("ProfilesUserProfiles"), -1);
    EXPECT_EQ(f.Text("NameEdit"), "");
    EXPECT_TRUE(f.Enabled("btnGameProfilesAdd"));
    EXPECT_FALSE(f.Enabled("btnGameProfilesSave"));

    // The second add starts with Main on the page, so its stored settings have to give way to the
    // defaults.
    ChooseIn("ProfilesUserProfiles", "Main");
    f.BeginAddGameProfile();
    EXPECT_EQ(f.ProfilesDataMode(), dmAdd);
    EXPECT_EQ(f.ItemIndex("ProfilesUserProfiles"), -1);
    EXPECT_FALSE(f.Enabled("ProfilesUserProfiles"));
    EXPECT_TRUE(f.Enabled("NameEdit"));
    // These two can be changed while editing but not while adding.
    EXPECT_FALSE(f.Enabled("CDDeviceNum"));
    EXPECT_FALSE(f.Enabled("ApplyGraphicsToAll"));
    EXPECT_EQ(f.Control<QListWidget>("Games")->count(), 0);
    // The DOSBox pages went back to their defaults.
    EXPECT_EQ(f.Text("NumCycles"), "3000");
    EXPECT_FALSE(f.Visible("DOSBoxViewportCustomPageControl"));
    EXPECT_EQ(f.Text("MemorySize"), "32");

    f.SetText("NameEdit", "Third");
    // The answer gives just the new ID. A later fetch of 13 reaches the last branch of
    // ProfileAnswer, which also says "Third".
    svc.AnswerJSON("POST", "/api/zul/user/profile", ZulOk(R"("ID":13)"));
    f.btnGameProfilesSaveClick();
    TKEZData body = LastBody("POST");
    EXPECT_EQ(body.GetStringValue("Name"), "Third");
    // Config type 1 is the first of the catalogue, whereas Main uses 2.
    EXPECT_EQ(body.GetIntValue("DefaultGameConfigTypeID"), 1);
    EXPECT_EQ(body.GetIntValue("SyncPort"), 6000);
    EXPECT_EQ(body.GetIntValue("UDPPort"), 6000);
    EXPECT_EQ(body.GetIntValue("ACPort"), 9987);
    EXPECT_TRUE(body.GetBoolValue("StatTracking"));
    EXPECT_EQ(body.GetStringValue("CDDrive"), "");
    EXPECT_EQ(body.GetIntValue("CDDeviceNum"), 0);
    TKEZData &d = *body.GetObjectValue("DOSBoxSettings");
    EXPECT_EQ(d.GetStringValue("Cycles"), "fixed");
    EXPECT_EQ(d.GetStringValue("MemSize"), "32");
    // With the viewport at its default there is no custom text to store.
    EXPECT_EQ(d.GetStringValue("ViewportCustom"), "");

    // Chosen in the editor, listed but not chosen in My Games; the active
    // profile stays.
    EXPECT_EQ(Chosen("ProfilesUserProfiles"), "Third");
    EXPECT_EQ(f.Items("UserProfiles").size(), 3u);
    EXPECT_EQ(Chosen("UserProfiles"), "Main");
    EXPECT_EQ(app->SelectedProfileID(), 11);
    EXPECT_EQ(f.ProfilesDataMode(), dmNone);

    // Switch To makes it the active profile and turns itself off.
    f.btnGameProfilesSwitchToClick();
    // 13 is the ID from the POST answer, so the new profile took over the number the service gave
    // it.
    EXPECT_EQ(app->SelectedProfileID(), 13);
    EXPECT_EQ(Chosen("UserProfiles"), "Third");
    EXPECT_FALSE(f.Enabled("btnGameProfilesSwitchTo"));
}

// The profile shown in the editor and the active one are separate; this test deletes one that is
// not active and then the last one left.
TEST_F(MainWindowProfiles, DeletingMovesTheActiveProfileOnlyWhenItGoes)
{
    TTestMainForm &f = *form;
    Open();
    svc.AnswerJSON("DELETE", "/api/zul/user/profile", ZulOk());
    ChooseIn("ProfilesUserProfiles", "Second");
    // The test window answers questions with this value and keeps their texts in Asked. With No,
    // no request may go out.
    f.Answer = false;
    f.btnGameProfilesDeleteClick();
    ASSERT_EQ(f.Asked.size(), 1u);
    EXPECT_EQ(f.Asked[0], "Are you sure you want to delete the profile \"Second\"?");
    EXPECT_EQ(Requests("DELETE", "/api/zul/user/profile"), 0);

    // Another profile: the active one stays.
    f.Answer = true;
    f.btnGameProfilesDeleteClick();
    EXPECT_EQ(f.Items("UserProfiles").size(), 1u);
    // After Second is gone the editor falls back to the remaining profile.
    EXPECT_EQ(Chosen("ProfilesUserProfiles"), "Main");
    EXPECT_EQ(app->SelectedProfileID(), 11);

    // The last and active one: both lists end empty.
    f.btnGameProfilesDeleteClick();
    // With Main gone as well there is neither a shown nor an active profile, and both getters give
    // null.
    EXPECT_TRUE(f.Items("ProfilesUserProfiles").empty());
    EXPECT_EQ(f.ItemIndex("UserProfiles"), -1);
    EXPECT_EQ(f.CurrentProfile(), nullptr);
    EXPECT_FALSE(f.Enabled("btnGameProfilesEdit"));
    EXPECT_EQ(f.ProfilesSelectedProfile(), nullptr);
}

TEST_F(MainWindowProfiles, DeletingTheActiveProfileMakesTheFirstActive)
{
    TTestMainForm &f = *form;
    Open();
    svc.AnswerJSON("DELETE", "/api/zul/user/profile", ZulOk());
    f.Answer = true;
    f.btnGameProfilesDeleteClick();
    // Main was active and shown. Second is now the first in the list, so it takes both places.
    EXPECT_EQ(Chosen("UserProfiles"), "Second");
    EXPECT_EQ(app->SelectedProfileID(), 12);
    EXPECT_EQ(Chosen("ProfilesUserProfiles"), "Second");
}

TEST_F(MainWindowProfiles, MyGamesMenuOpensTheEditorInItsMode)
{
    TTestMainForm &f = *form;
    f.pmiEditUserGameProfileClick();
    // The tab fills itself through the queue after the command, so the test waits until the mode
    // is set and the page can be edited.
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ProfilesDataMode() == dmEdit && f.Enabled("NameEdit"); }, 20000));
    EXPECT_EQ(f.Text("NameEdit"), "Main");
    f.btnGameProfilesCancelClick();
    EXPECT_FALSE(f.Enabled("NameEdit"));

    // Leaving the tab makes the second command open it again before it starts the add.
    f.ShowMainTab("MainLobbySheet");
    f.pmiAddUserGameProfileClick();
    ASSERT_TRUE(QTest::qWaitFor([&] { return f.ProfilesDataMode() == dmAdd && f.Enabled("NameEdit"); }, 20000));
    EXPECT_EQ(f.Text("NameEdit"), "");

    // Set as Default asks, then records the profile in the account's file.
    f.btnGameProfilesCancelClick();
    f.Answer = true;
    f.btnGameProfilesSetDefaultClick();
    EXPECT_EQ(f.Asked.back(), "Are you sure you want to set \"Main\" as the default profile?");
    // The shown profile is the default now, so the button has nothing left to do.
    EXPECT_FALSE(f.Enabled("btnGameProfilesSetDefault"));
    // The choice must be in the account's file already at this point, stored by the profile's ID.
    EXPECT_NE(LoadTextFileUTF8(app->UserConfFileName()).find("DefaultUserProfile=11"), std::string::npos);
}

// The profile is put into edit mode first because viewing keeps the DOSBox controls disabled.
TEST_F(MainWindowProfiles, DOSBoxPageRulesFollowTheirControls)
{
    TTestMainForm &f = *form;
    Open();
    f.BeginEditGameProfile();

    // The custom edits fill an empty or zero edit with their default.
    f.SetText("HostRateCustom", "");
    // The list goes to item 0 and back because a combo box signals just a changed index, and that
    // signal is what fills the empty edit.
    ChooseValue("HostRate", 0);
    ChooseValue("HostRate", 3);
    EXPECT_TRUE(f.Visible("HostRateCustom"));
    EXPECT_EQ(f.Text("HostRateCustom"), "23.000");
    f.SetText("NumCycles", "0");
    ChooseValue("Cycles", 0);
    // Leaving the item hides the edit and still replaces the zero, so the default is there when
    // the item returns.
    EXPECT_FALSE(f.Visible("NumCycles"));
    EXPECT_EQ(f.Text("NumCycles"), "3000");
    // No list changes after this, so the edit stays empty and the record itself has to supply
    // 3000.
    f.SetText("NumCycles", "");
    TKEZData rec;
    std::string error;
    ASSERT_TRUE(f.BuildGameProfileRecord(rec, error));
    EXPECT_EQ(rec.GetObjectValue("DOSBoxSettings")->GetIntValue("NumCycles"), 3000);

    // The rate key filter on the window's edit.
    auto *rate = f.Control<QLineEdit>("HostRateCustom");
    // setText goes around the key filter, while keyClick goes through it. Another digit after
    // "123.456" is refused.
    rate->setText("123.456");
    QTest::keyClick(rate, Qt::Key_7);
    EXPECT_EQ(rate->text().toStdString(), "123.456");
    rate->setText("12.5");
    // A second decimal point and a letter are both refused; Backspace still works and turns "12.5"
    // into "12.".
    QTest::keyClick(rate, Qt::Key_Period);
    QTest::keyClick(rate, Qt::Key_A);
    EXPECT_EQ(rate->text().toStdString(), "12.5");
    QTest::keyClick(rate, Qt::Key_Backspace);
    EXPECT_EQ(rate->text().toStdString(), "12.");

    // Custom chorus texts: not five words puts the bars at their floor.
    struct TChorus {
        // The words are split at single spaces: two spaces in a row make an empty extra word, so
        // that text no longer counts as five.
        const char *Text;
        // Expected bar positions and wave item. Speed is in hundredths, so 0.30 gives 30. The wave
        // is item 1 for "triangle" in either case and item 0 for the other words.
        int Voices, Speed, Wave;
    } chorus[] = {
        {"3 2.00 0.30 8.00 TRIANGLE", 3, 30, 1},
        {"3 2.00 0.30 8.00 square", 3, 30, 0},
        {"3 2.00 0.30 8.00", 0, 10, 0},
        {"3  2.00 0.30 8.00 triangle", 0, 10, 0},
        {"3 2.00 x 8.00 sine", 3, 500, 0},
    };
    // In the last case the speed word "x" cannot be read. That puts the speed bar at 500, not at
    // the floor of 10, while the voices are still read as 3.
    for (const TChorus &c : chorus) {
        f.SetProperty("ProfilesFSChorusCustom", c.Text);
        EXPECT_EQ(f.Position("FSChorusVoices"), c.Voices) << c.Text;
        EXPECT_EQ(f.Position("FSChorusSpeed"), c.Speed) << c.Text;
        EXPECT_EQ(f.ItemIndex("FSModulationWave"), c.Wave) << c.Text;
        EXPECT_EQ(f.Text("FSChorusVoicesEdit"), std::to_string(c.Voices)) << c.Text;
    }
    // Reading the property gives back the text as it was set, "x" included, not one rebuilt from
    // the bars.
    EXPECT_EQ(f.Property("ProfilesFSChorusCustom"), "3 2.00 x 8.00 sine");

    // The stored custom strings come from the controls.
    struct TViewport {
        int Item;
        const char *First, *Second, *Stored;
    } viewports[] = {{0, "", "", ""}, {1, "640", "480", "640x480"}, {2, "80", "", "80%"}, {3, "90", "70", "relative 90% 70%"}};
    for (const TViewport &v : viewports) {
        ChooseValue("Viewport", v.Item);
        EXPECT_EQ(f.Visible("DOSBoxViewportCustomPageControl"), v.Item > 0);
        // Edits that belong to each viewport item; an empty name stands for an edit the item does
        // not have.
        const char *edits[4][2] = {{"", ""}, {"ViewportWidth", "ViewportHeight"}, {"ViewportPercentage", ""},
                                   {"ViewportHorizontal", "ViewportVertical"}};
        f.SetText(edits[v.Item][0], v.First);
        f.SetText(edits[v.Item][1], v.Second);
        TKEZData r;
        ASSERT_TRUE(f.BuildGameProfileRecord(r, error));
        EXPECT_EQ(r.GetObjectValue("DOSBoxSettings")->GetStringValue("ViewportCustom"), v.Stored) << v.Item;
    }

    // Keep Aspect and the PC speaker drive their lists; the MIDI device its page.
    f.Control<QCheckBox>("KeepAspect")->setChecked(true);
    // The box was checked first so that the starting point is known: this click clears it and the
    // next one sets it again.
    f.Control<QCheckBox>("KeepAspect")->click();
    EXPECT_FALSE(f.Enabled("Aspect"));
    f.Control<QCheckBox>("KeepAspect")->click();
    EXPECT_TRUE(f.Enabled("Aspect"));
    ChooseValue("MIDIDevices", 3);
    auto *midi = f.Control<QTabWidget>("DOSBoxMIDIDevicePageControl");
    EXPECT_TRUE(f.Visible("DOSBoxMIDIDevicePageControl"));
    // Item 3 uses the second page, so the first one is hidden while the page control itself stays
    // visible.
    EXPECT_FALSE(midi->isTabVisible(0));
    EXPECT_TRUE(midi->isTabVisible(1));
    ChooseValue("MIDIDevices", 0);
    EXPECT_FALSE(f.Visible("DOSBoxMIDIDevicePageControl"));

    // A track bar's edit follows it and the editable one drives it back.
    f.Control<QSlider>("JSDeadzone")->setValue(40);
    EXPECT_EQ(f.Text("JSDeadzoneEdit"), "40");
    // The selection end is kept equal to the position, so the bar is filled up to its handle.
    EXPECT_EQ(f.Control("JSDeadzone")->property("selEnd").toInt(), 40);
    auto *sensitivity = f.Control<QLineEdit>("MouseSensitivityEdit");
    sensitivity->setText("x");
    // QLineEdit sends textEdited for typing but not for setText, so the signal is sent by hand. A
    // text without a number puts the bar at 1.
    emit sensitivity->textEdited("x");
    EXPECT_EQ(f.Position("MouseSensitivity"), 1);

    // Reset asks first, then restores the defaults.
    f.Answer = true;
    // The viewport is moved off its default so that the reset has something to undo.
    ChooseValue("Viewport", 2);
    f.btnGameProfilesResetClick();
    EXPECT_EQ(f.Asked.back(), "Are you sure you want to reset DOSBox settings to the defaults?");
    EXPECT_EQ(f.ItemIndex("Viewport"), 0);
    EXPECT_FALSE(f.Visible("DOSBoxViewportCustomPageControl"));
}

TEST_F(MainWindowProfiles, TheEditorsControlNamesAreTheWindowsOnly)
{
    // The core reaches these controls through the window by name.
    QWidget *sheet = form->Control("MainGameProfilesSheet");
    ASSERT_NE(sheet, nullptr);
    int named = 0;
    // The search goes through all levels of the sheet, so controls on inner pages are checked too.
    for (QWidget *w : sheet->findChildren<QWidget *>()) {
        // Qt's own parts of a tab row carry names of their own.
        if (w->objectName().isEmpty() || w->objectName().startsWith("qt_") || qobject_cast<QTabBar *>(w->parent()))
            continue;
        ++named;
        // The count is taken over the whole window: a control of the same name on another tab
        // would make it 2, and a lookup by name could then reach the wrong one.
        EXPECT_EQ(form->findChildren<QWidget *>(w->objectName()).size(), 1) << w->objectName().toStdString();
    }
    // Without this a sheet with hardly any named controls would pass the loop above.
    EXPECT_GT(named, 150);
}
