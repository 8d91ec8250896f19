// The user game dialog as a Qt form: its named controls, the core's fill
// of a user game read back by its save, and OK and Apply through the
// stand-in service.
#include "ui/dialogs/usergame.h"
#include "tests/core/games_fakes.h"
#include "tests/ui/qt_test_app.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>

#include <filesystem>

using namespace zul;
using namespace zul::test;

namespace {

// Runs the dialog's real Qt form against a scripted service, with a callback in place of the user.
// The fixture replaces the base client by one that creates a form whose ShowModal calls that
// callback, so AddUserGame and EditUserGame pass through the form and return without an event
// loop. The tests then read the body of the last request to see what was saved. Tests that save
// nothing build TUserGameForm directly. OnShown has to be set before the client opens the dialog,
// because it is copied into the form at creation.
const std::string kProfiles = R"("ID":7,"Profiles":[{"ID":11,"Name":"Main","DefaultGameConfigTypeID":1}])";
// Doom lists only config type 2 of the two types. Its ConfigFileType 6 is what the drive D test
// depends on.
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"GOG"}],)"
    R"("Games":[{"ID":5,"Name":"Doom","IsActive":true,"ConfigFileType":6,"UseIPXWrapper":true,"Platforms":1,)"
    R"("ConfigTypes":[{"ID":2,"UseDGVoodoo2":true}]}]})";

// The real form, shown by running a test's steps in place of its modal loop.
class TTestUserGameForm : public TUserGameForm {
public:
    using TUserGameForm::TUserGameForm;
    // The callback runs synchronously inside this call. A form it leaves open still has result 0,
    // which is QDialog::Rejected, so the caller gets 2 just as after a cancel.
    int ShowModal() override
    {
        // Loading ends before the callback, so its steps act on a form that has finished loading.
        EndLoading();
        if (OnShown)
            OnShown(*this);
        return result() == QDialog::Accepted ? 1 : 2;
    }
    std::function<void(TTestUserGameForm &)> OnShown;
};

class TFormsClient : public TGamesTestClient {
public:
    using TGamesTestClient::TGamesTestClient;
    std::unique_ptr<TZULUserGameFormView> CreateUserGameForm() override
    {
        auto form = std::make_unique<TTestUserGameForm>(*this);
        // Message boxes are recorded and answered with true, so none blocks the test while it
        // waits for a click.
        form->OnMessage = [this](const std::string &m, TZULMsgDlgType) {
            Boxes.push_back(m);
            return true;
        };
        // Copied at creation: a callback assigned later reaches only forms created after that.
        form->OnShown = OnShown;
        return form;
    }
    std::function<void(TTestUserGameForm &)> OnShown;
    std::vector<std::string> Boxes;
};

class UserGameFormTest : public GamesClientTest {
protected:
    // The order matters: games and DOSBox settings are loaded before the login, and the profile
    // can be looked up only once a user is logged in.
    void SetUp() override
    {
        GamesClientTest::SetUp();
        TZULBuildSettings build;
        build.Site = svc.BaseURL();
        build.AppKey = kGamesAppKey;
        build.PrivateKey = kGamesPrivateKey;
        // The base fixture's client is destroyed before its successor is built on the same paths,
        // so the two never exist together.
        client.reset();
        // The raw pointer gives access to OnShown and Boxes. The client member owns the object, so
        // the pointer is valid only until that is reset.
        forms = new TFormsClient("", false, build, paths);
        client.reset(forms);
        client->SetProgramDir(paths.ProgramDir + "/");
        LoadGames(kGames);
        ASSERT_TRUE(client->getDOSBoxSettings(std::string(ZUL_SOURCE_DIR) + "/data/conf/dosboxsettings_staging.json"));
        Login(kProfiles);
        client->SetSelectedProfile(client->User()->GetProfile(11));
        gamePath = dir.Path() + "/doom";
        // Creates the folder that the tests enter as the game path.
        std::filesystem::create_directories(gamePath);
    }
    TFormsClient *forms = nullptr;
    std::string gamePath;
};

// Controls are looked up by name at run time, so a renamed one would still compile. This list
// catches it and prints the name that was not found.
TEST_F(UserGameFormTest, CarriesTheControlsTheCoreNames)
{
    TUserGameForm form(*client);
    for (const char *name :
         {"Games", "GameNameLabel", "ConfigTypes", "UseDOSBox", "btnConfigGame", "btnPlayGame", "btnApply", "GamePath",
          "MountCD", "CDisISO", "LocalCDPath", "VirtualCD", "CDDeviceNum", "BuildMouseFix", "Use3DFX", "GraphicModes",
          "HostRate", "HostRateCustom", "Transparency", "TransparencyEdit", "WindowPositionTop", "MemorySize",
          "DOSRateCustom", "GLShaders", "Viewport", "ViewportWidth", "Cycles", "NumCycles", "MIDIDevices",
          "SoundFonts", "SoundFontVolumeScale", "FSChorus", "FSChorusDepthEdit", "FSReverbWidth", "SBIRQs", "GUSIRQs",
          "CMSEmulation", "MouseSensitivity", "JSDeadzoneEdit", "DOSVersions", "VoodooThreadsCustom",
          "IPXWrapperSheet", "IPXRateLimitData", "IPXLogProfileCounters", "dgVoodoo2Sheet", "dgVoodoo2GlideNapalm",
          "ApplyGraphicsToAll", "DisplayNumber"}) {
        EXPECT_NE(form.Find(name), nullptr) << name;
    }
    // As created: DOSBox, wrapper and dgVoodoo2 pages hidden, Apply off.
    EXPECT_FALSE(form.Visible("DOSBoxSheet"));
    EXPECT_FALSE(form.Visible("IPXWrapperSheet"));
    EXPECT_FALSE(form.Enabled("btnApply"));
    EXPECT_FALSE(form.Visible("Games"));
}

TEST_F(UserGameFormTest, DependentControlsFollowTheirChoices)
{
    TUserGameForm form(*client);
    form.SetItems("Cycles", TFakeUserGameForm::Fixed({"auto", "fixed", "max"}));
    form.SetText("NumCycles", "0");
    form.SetItemIndex("Cycles", 1);
    // With "fixed" chosen, the handler shows NumCycles and turns its "0" into "3000".
    form.RunHandler("CyclesChange");
    EXPECT_TRUE(form.Visible("NumCycles"));
    EXPECT_EQ(form.Text("NumCycles"), "3000");

    // A chorus text of four words puts every slider at 0.
    form.SetProperty("FSChorusCustom", "3 1.2 0.3 8 triangle");
    // The level slider counts hundredths, so 1.2 becomes 120. The speed text is written with two
    // decimals, and "triangle" is entry 1 of the wave list.
    EXPECT_EQ(form.Position("FSChorusLevel"), 120);
    EXPECT_EQ(form.Text("FSChorusSpeedEdit"), "0.30");
    EXPECT_EQ(form.ItemIndex("FSModulationWave"), 1);
    form.SetProperty("FSChorusCustom", "3 1.2 0.3 8");
    for (const char *s : {"FSChorusVoices", "FSChorusLevel", "FSChorusDepth"})
        EXPECT_EQ(form.Position(s), 0) << s;
    EXPECT_EQ(form.Position("FSChorusSpeed"), 10);  // the slider's own minimum

    // The host rate key filter.
    auto *rate = form.Get<QLineEdit>("HostRateCustom");
    rate->setText("123.456");
    QKeyEvent digit(QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, "7");
    QKeyEvent back(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    // An event filter that returns true swallows the key. With three decimals in "123.456" another
    // digit is refused, while Backspace still passes.
    EXPECT_TRUE(form.eventFilter(rate, &digit));
    EXPECT_FALSE(form.eventFilter(rate, &back));
    rate->setText("12.");
    QKeyEvent point(QEvent::KeyPress, Qt::Key_Period, Qt::NoModifier, ".");
    // "12." already has its point, so a second one is swallowed, but a digit may follow.
    EXPECT_TRUE(form.eventFilter(rate, &point));
    EXPECT_FALSE(form.eventFilter(rate, &digit));
}

TEST_F(UserGameFormTest, UseDOSBoxKeepsDriveDOffTypeSixGames)
{
    TUserGameForm form(*client);
    form.SetDataMode(dmAdd);
    // The entry carries the game object as well as its caption, which gives the handler access to
    // the game's data.
    form.SetItems("Games", {{"Doom", {}, client->getGameObject(5)}});
    form.SetItemIndex("Games", 0);
    form.SetItems("VirtualCD", TFakeUserGameForm::Fixed({"D", "E", "F"}));
    // Toggling twice checks that D comes back at the front when DOSBox is switched off, and leaves
    // again when it is switched on.
    for (bool on : {false, true, false, true}) {
        form.SetChecked("UseDOSBox", on);
        form.RunHandler("UseDOSBoxClick");
        EXPECT_EQ(form.Items("VirtualCD").front().Text, on ? "E" : "D");
        EXPECT_EQ(form.Visible("DOSBoxSheet"), on);
    }
}

TEST_F(UserGameFormTest, AddSavesTheChosenGameThroughTheService)
{
    svc.AnswerJSON("POST", "/api/zul/user/profile/game", ZulOk(R"("ID":401)"));
    forms->OnShown = [&](TTestUserGameForm &f) {
        EXPECT_EQ(f.windowTitle().toStdString(), "Add Game");
        // The game's handler filled its types; the GOG type shows dgVoodoo2.
        EXPECT_EQ(f.ItemIndex("ConfigTypes"), 0);
        EXPECT_TRUE(f.Visible("IPXWrapperSheet"));
        EXPECT_TRUE(f.Checked("UseDOSBox"));
        EXPECT_TRUE(f.Enabled("GamePath"));
        // The first OK is refused with a message and leaves the result at 0; the second, with a
        // path, saves.
        f.ClickOk();  // no path yet
        EXPECT_EQ(forms->Boxes.back(), "You must select a valid game path.");
        EXPECT_EQ(f.result(), 0);
        f.SetText("GamePath", gamePath);
        f.ClickOk();
    };
    std::shared_ptr<TZULUserGame> added;
    // The whole dialog, including the callback above, runs inside this call. The ID 401 in the
    // service's answer ends up in the added record.
    client->AddUserGame(added, 5);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->ID(), 401);
    TKEZData body(svc.LastRequest().Body);
    EXPECT_EQ(body.GetIntValue("GameID"), 5);
    EXPECT_EQ(body.GetStringValue("Path"), gamePath);
    // The profile's DOSBox defaults went into the record through the combos.
    EXPECT_FALSE(body.GetObjectValue("DOSBoxSettings")->GetStringValue("Cycles").empty());
}

TEST_F(UserGameFormTest, EditRoundTripsTheUserGameAndSavesOnlyChanges)
{
    TKEZData data(R"({"ID":300,"GameID":5,"GameConfigTypeID":2,"Path":")" + gamePath +
                  R"(","UseDOSBox":true,"AutoRun":true,"DOSBoxSettings":{"Cycles":"fixed","NumCycles":12000,)"
                  R"("MemSize":32,"FSChorus":3,"FSChorusCustom":"3 1.20 0.30 8.00 triangle","MouseSensitivity":250,)"
                  R"("Fullscreen":false},"IPXWrapperSettings":{"RateLimitData":2},"DGVoodoo2Settings":{"Glide":true}})");
    auto userGame = std::make_shared<TZULUserGame>(data, client->getGameObject(5));
    client->SelectedProfile()->AddGame(userGame);

    svc.AnswerJSON("PUT", "/api/zul/user/profile/game", ZulOk());
    // Counts the openings of the dialog: the first closes unchanged, the second edits and applies.
    int round = 0;
    forms->OnShown = [&](TTestUserGameForm &f) {
        if (round++ == 0) {
            // Nothing changed: OK closes without a call.
            EXPECT_FALSE(f.Enabled("btnApply"));
            // Earlier requests are dropped so that the count below covers the OK click alone.
            svc.ClearRequests();
            f.ClickOk();
            EXPECT_EQ(svc.RequestCount(), 0u);
            return;
        }
        f.template Get<QLineEdit>("VSyncSkipEdit")->setText("5");
        // QLineEdit emits textEdited only for typing, not for setText, so the signal is sent by
        // hand to mark the form as changed.
        emit f.template Get<QLineEdit>("VSyncSkipEdit")->textEdited("5");
        EXPECT_TRUE(f.Enabled("btnApply"));
        // Apply saves without closing. The request is sent although the form is never accepted.
        f.ClickApply();
        EXPECT_FALSE(f.Enabled("btnApply"));
        EXPECT_TRUE(f.Enabled("btnPlayGame"));
    };
    client->EditUserGame(userGame);
    client->EditUserGame(userGame);

    TRecordedRequest put = svc.LastRequest();
    // The checks below read this request's body, so the test stops here if it is not the PUT.
    ASSERT_EQ(put.Method, "PUT");
    TKEZData body(put.Body);
    TKEZData &d = *body.GetObjectValue("DOSBoxSettings");
    EXPECT_EQ(body.GetIntValue("ID"), 300);
    EXPECT_EQ(body.GetStringValue("Path"), gamePath);
    EXPECT_TRUE(body.GetBoolValue("AutoRun"));
    EXPECT_EQ(body.GetIntValue("GameConfigTypeID"), 2);
    // Apart from VSyncSkip, these values repeat the record loaded above. They have passed through
    // the form's controls and back, so a control that loses or reformats its value shows up here.
    EXPECT_EQ(d.GetStringValue("Cycles"), "fixed");
    EXPECT_EQ(d.GetIntValue("NumCycles"), 12000);
    EXPECT_EQ(d.GetIntValue("MemSize"), 32);
    EXPECT_EQ(d.GetIntValue("FSChorus"), 3);
    EXPECT_EQ(d.GetStringValue("FSChorusCustom"), "3 1.20 0.30 8.00 triangle");
    EXPECT_EQ(d.GetIntValue("MouseSensitivity"), 250);
    EXPECT_FALSE(d.GetBoolValue("Fullscreen"));
    EXPECT_EQ(d.GetStringValue("VSyncSkip"), "5");
    EXPECT_EQ(body.GetObjectValue("IPXWrapperSettings")->GetIntValue("RateLimitData"), 2);
    EXPECT_TRUE(body.GetObjectValue("DGVoodoo2Settings")->GetBoolValue("Glide"));
}

} // namespace
