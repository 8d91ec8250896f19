// The DOSBox pages of the user game form and of the profile editor: the
// option combos, filling from settings and reading back, the two reset
// actions, the handlers after their rows and the always disabled controls.
#include "tests/core/games_fakes.h"

#include "core/client_games_util.h"

using namespace zul;
using namespace zul::test;

namespace {

// The lists are shaped for the cases below. Cores holds two entries with the value "normal", and
// the CPUs default "gone" matches no option. The default of WindowResolutions is its second entry
// and that of FullResolutions its first, while a reset takes the first and the second, so a test
// can tell a choice by position from a choice by default. There is no MT32Models list. Changing
// the order or the names here breaks expectations further down.
const std::string kOptions = R"json({
 "GraphicModes":{"Default":"opengl","Options":[{"Name":"Texture","Value":"texture"},{"Name":"OpenGL","Value":"opengl"}]},
 "Cores":{"Default":"auto","Options":[{"Name":"Auto","Value":"auto"},{"Name":"Normal","Value":"normal"},{"Name":"Normal (later)","Value":"normal"}]},
 "CPUs":{"Default":"gone","Options":[{"Name":"Auto","Value":"auto"},{"Name":"386","Value":"386"}]},
 "WindowResolutions":{"Default":"default","Options":[{"Name":"Small","Value":"640x480"},{"Name":"Default","Value":"default"}]},
 "FullResolutions":{"Default":"desktop","Options":[{"Name":"Desktop","Value":"desktop"},{"Name":"Original","Value":"original"},{"Name":"1024","Value":"1024x768"}]},
 "Screensaver":{"Default":"auto","Options":[{"Name":"Auto","Value":"auto"},{"Name":"Allow","Value":"allow"}]},
 "TextureRenderers":{"Default":"auto","Options":[{"Name":"Auto","Value":"auto"},{"Name":"OpenGL","Value":"opengl"}]},
 "MIDIDevices":{"Default":"auto","Options":[{"Name":"Auto","Value":"auto"},{"Name":"FluidSynth","Value":"fluidsynth"}]}
})json";

// Gives the tests a client that already knows the option lists, and builders that turn a piece of
// JSON into a profile or a user game.
class GamesDOSBoxTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        // The base set-up must run first: it creates the client and the profile folder, and
        // LoadOptions needs the client and writes its file in the same temporary folder.
        GamesClientTest::SetUp();
        LoadOptions(kOptions);
    }
    // The settings text is spliced in unquoted, so it must be a complete JSON object with its own
    // braces.
    static std::shared_ptr<TZULUserProfile> MakeProfile(const std::string &settings)
    {
        TKEZData data(R"({"ID":11,"Name":"Main","DOSBoxSettings":)" + settings + "}");
        return std::make_shared<TZULUserProfile>(data);
    }
    static std::shared_ptr<TZULUserGame> MakeUserGame(const std::string &settings)
    {
        TKEZData data(R"({"ID":300,"GameID":5,"UseDOSBox":true,"DOSBoxSettings":)" + settings + "}");
        // No game object is attached. The form tests read the DOSBox settings of the user game and
        // need nothing from the game with ID 5.
        return std::make_shared<TZULUserGame>(data, nullptr);
    }
    // The profile editor's own combos.
    static void AddProfileEditorItems(TFakeGamesMainView &v)
    {
        // This list ends at 32, while the fake user game form goes on to 64. A stored size of 64
        // therefore selects an entry there and leaves the editor without a selection.
        v.C["MemorySize"].Items = TFakeUserGameForm::Fixed({"2", "4", "8", "16", "32"});
        v.C["FSChorus"].Items = TFakeUserGameForm::Fixed({"Auto", "Off", "On", "Custom"});
    }
};

// Value is the stored text exactly as handed to the client; Selected is the display name of the
// entry expected to be chosen, not its value.
struct TComboCase {
    TDOSBoxOptionIndex List;
    std::string Value;
    std::string Selected;  // "" for no selection
};

TEST_F(GamesDOSBoxTest, OptionComboSelectsTheStoredValue)
{
    const TComboCase cases[] = {
        {DOSBOX_OPTION_GraphicModes, "  OpenGL ", "OpenGL"},    // blanks and letter case
        {DOSBOX_OPTION_GraphicModes, "", "OpenGL"},             // empty: the list's default
        {DOSBOX_OPTION_GraphicModes, "voodoo", "OpenGL"},       // unknown: the default
        {DOSBOX_OPTION_Cores, "NORMAL", "Normal (later)"},      // the later of two equal values
        {DOSBOX_OPTION_CPUs, "586", "Auto"},                    // no option has the default: the first
        {DOSBOX_OPTION_MT32Models, "cm32l", ""},                // a list the file lacks stays empty
    };
    for (const TComboCase &c : cases) {
        SCOPED_TRACE(c.Value);
        // A new form for each case, so that no entry or selection of the case before can hide a
        // wrong result.
        TFakeUserGameForm f;
        // With false as the last argument the entries are added before one is selected; the second
        // call passes true and must find its option without adding them again.
        client->setDOSBoxOptions(c.List, f, "Combo", c.Value, false);
        EXPECT_EQ(f.SelectedText("Combo"), c.Selected);
        // Taken between the two calls, so a second call that appended or reordered entries would
        // show up as a difference.
        std::vector<std::string> before = f.Texts("Combo");
        // Re-selecting keeps the entries and finds the options again.
        client->setDOSBoxOptions(c.List, f, "Combo", "texture", true);
        EXPECT_EQ(f.Texts("Combo"), before);
        // Of the lists used here, GraphicModes is the one with a "texture" option. For the others
        // the value is unknown, so just the unchanged entries are checked.
        if (c.List == DOSBOX_OPTION_GraphicModes) {
            EXPECT_EQ(f.SelectedText("Combo"), "Texture");
        }
    }
}

// Stored and ReadBack are JSON literals, so strings carry their own quotes while numbers and
// booleans stand bare.
struct TRoundTrip {
    const char *Key;
    const char *Stored;     // JSON value
    const char *ReadBack;   // JSON value after fill and read
};

TEST_F(GamesDOSBoxTest, UserGameFormFillsAndReadsBackSettings)
{
    // A combo gives back the value of the selected option, not the stored text, which is why "
    // TEXTURE " returns as "texture". Both "normal" entries carry the same value, so it does not
    // matter which one was selected. MemSize returns the number in the entry, 16, and not its
    // position, 3, whereas SoundFont and FSChorus are stored as positions. A mouse sensitivity of
    // 0 is raised to 1.
    const TRoundTrip cases[] = {
        {"Fullscreen", "false", "false"},
        {"MuteWhenInactive", "true", "true"},
        {"GraphicMode", R"(" TEXTURE ")", R"("texture")"},
        {"Core", R"("normal")", R"("normal")"},
        {"VSyncSkip", "123", "123"},
        {"HostRateCustom", R"("59.94")", R"("59.94")"},
        {"SoundFontFile", R"("gm.sf2")", R"("gm.sf2")"},
        {"Transparency", "95", "90"},          // held inside the slider's range
        {"MouseSensitivity", "0", "1"},
        {"JoystickDeadzone", "50", "50"},
        {"SoundFont", "2", "2"},
        {"FSChorus", "7", "-1"},               // outside the fixed items: nothing selected
        {"FSChorusCustom", R"("3 2.0 0.3 8.0 sine")", R"("3 2.0 0.3 8.0 sine")"},
        {"ViewportCustom", R"("800x600")", R"("800x600")"},
        {"MemSize", "16", "16"},
        {"WindowPositionLeft", "-20", "-20"},
    };
    // The rows are joined into one settings object, so their keys must differ. The text starts as
    // a single brace, which makes the size test false for the first row and leaves out its comma.
    std::string settings = "{";
    for (const TRoundTrip &c : cases)
        settings += std::string(settings.size() > 1 ? "," : "") + "\"" + c.Key + "\":" + c.Stored;
    settings += "}";
    auto userGame = MakeUserGame(settings);

    TFakeUserGameForm f;
    client->SetUserGameFormDOSBoxSettings(f, *userGame);
    // Starts without settings, so what is compared below can only have come from the form.
    TKEZData stored;
    client->StoreUserGameFormDOSBoxSettings(f, stored);
    // The settings are stored as a nested object under the same key that MakeUserGame uses, so the
    // result has the shape of the input.
    TKEZData *back = stored.GetObjectValue("DOSBoxSettings");
    for (const TRoundTrip &c : cases) {
        // The expected literal is parsed and read through the same class as the result. Numbers,
        // booleans and strings thus take the same conversion to text on both sides.
        TKEZData expected(std::string("{\"v\":") + c.ReadBack + "}");
        EXPECT_EQ(back->GetStringValue(c.Key), expected.GetStringValue("v")) << c.Key;
    }
    // A slider's mirror edit and selection follow its position.
    EXPECT_EQ(f.Text("TransparencyEdit"), "90");
    // The stored 0 was raised to 1, and the selection follows the raised position, not the stored
    // number.
    EXPECT_EQ(f.Get("MouseSensitivity").SelEnd, 1);
    // This text has no control of its own on the form; it is kept as a property of the view.
    EXPECT_EQ(f.Properties["FSChorusCustom"], "3 2.0 0.3 8.0 sine");
}

// Each handler sees the value of the row it follows.
struct THandlerCase {
    const char *Handler;
    const char *Control;
};
// Pairs a handler with the control that must already be filled when it runs. The MIDI, sound font
// and viewport handlers are missing here because they depend on a selection, a slider and a
// property, which the watcher reads separately.
const THandlerCase kHandlers[] = {
    {"HostRateChange", "HostRateCustom"},
    {"DOSRateChange", "DOSRateCustom"},
    {"CyclesChange", "NumCycles"},
    {"CyclesProtectedChange", "NumCyclesProtected"},
    {"WindowPositionChange", "WindowPositionLeft"},
    {"VoodooThreadsChange", "VoodooThreadsCustom"},
    {"GLShadersChange", "GLShaderFileEdit"},
};

TEST_F(GamesDOSBoxTest, FormHandlersRunAfterTheirRows)
{
    // The values differ from one another, so a handler that sees the value of another row fails
    // the comparison.
    const std::string settings =
        R"({"HostRateCustom":"61","DOSRateCustom":"70","NumCycles":9000,"NumCyclesProtected":80000,)"
        R"("WindowPositionLeft":33,"VoodooThreadsCustom":"3","GLShaderFile":"crt.glsl","MIDIDevice":"fluidsynth",)"
        R"("ViewportCustom":"50%","SoundFontVolumeScale":250})";
    const std::map<std::string, std::string> expected = {
        {"HostRateChange", "61"}, {"DOSRateChange", "70"}, {"CyclesChange", "9000"},
        {"CyclesProtectedChange", "80000"}, {"WindowPositionChange", "33"}, {"VoodooThreadsChange", "3"},
        {"GLShadersChange", "crt.glsl"}};
    // Generic because the form and the editor are recording views over different bases. The
    // callback keeps references to the view and to the map, so both must outlive the fill. It
    // notes what a control holds at the moment the handler runs; looking after the fill would not
    // show a handler that ran too early.
    auto watch = [&](auto &view, std::map<std::string, std::string> &seen) {
        view.OnHandler = [&view, &seen](const std::string &h) {
            for (const THandlerCase &c : kHandlers)
                if (h == c.Handler)
                    seen[h] = view.Text(c.Control);
            if (h == "MIDIDevicesChange")
                seen[h] = view.SelectedText("MIDIDevices");
            if (h == "SoundFontsChange")
                seen[h] = std::to_string(view.Position("SoundFontVolumeScale"));
            // The form uses the first property name and the editor the second. A missing property
            // reads as an empty text, so joining them gives "50%" for either view, while setting
            // both would give "50%50%" and fail.
            if (h == "ViewportChange")
                seen[h] = view.Property("ViewportCustom") + view.Property("ProfilesViewportCustom");
        };
    };

    TFakeUserGameForm form;
    std::map<std::string, std::string> seenForm;
    watch(form, seenForm);
    client->SetUserGameFormDOSBoxSettings(form, *MakeUserGame(settings));
    // A handler that did not run has no entry in the map; the lookup then adds an empty text and
    // the comparison fails under the handler's name.
    for (const auto &[h, v] : expected)
        EXPECT_EQ(seenForm[h], v) << h;
    EXPECT_EQ(seenForm["MIDIDevicesChange"], "FluidSynth");
    EXPECT_EQ(seenForm["SoundFontsChange"], "250");
    EXPECT_EQ(seenForm["ViewportChange"], "50%");
    // The seven handlers of the table and the three watched separately. The total also catches a
    // handler that runs twice, which the map would hide by keeping its last value.
    EXPECT_EQ(form.Handlers.size(), 10u);

    // The profile editor: the eight without the two of a user game.
    TFakeGamesMainView editor;
    AddProfileEditorItems(editor);
    std::map<std::string, std::string> seenEditor;
    watch(editor, seenEditor);
    client->SetUserProfileFormDOSBoxSettings(editor, *MakeProfile(settings), false);
    EXPECT_EQ(seenEditor["ViewportChange"], "50%");
    EXPECT_EQ(seenEditor["WindowPositionChange"], "33");
    EXPECT_EQ(editor.Properties.count("ProfilesViewportCustom"), 1u);
    EXPECT_EQ(editor.HandlerAt("GLShadersChange"), -1);
    EXPECT_EQ(editor.HandlerAt("SoundFontsChange"), -1);
    EXPECT_EQ(editor.Handlers.size(), 8u);
}

// Shared by both forms. An untouched control of the fakes counts as enabled, so these checks pass
// only when the client really disabled the control by this name.
const char *const kAlwaysDisabled[] = {"ScalingEngines", "FrameSkipEdit", "PCSpeakerRates", "TandyRates",
                                       "SBOPLEmuTypes", "SBOPLRates", "GUSRates", "GUSRateLabel"};

TEST_F(GamesDOSBoxTest, UserGameFormResetActions)
{
    // The values differ from the built-in defaults, for example memory 64 against 32, skip 10
    // against 7000 and sensitivity 300 against 100, so each reset shows which source it used.
    auto profile = MakeProfile(
        R"({"WindowResolution":"640x480","FullscreenResolution":"1024x768","MemSize":64,"Fullscreen":false,)"
        R"("FullDouble":true,"DisneySoundSource":true,"KeyboardUseScanCodes":true,"VoodooThreadsCustom":"4",)"
        R"("GraphicMode":"texture","VSyncSkip":10,"MouseSensitivity":300,"Display":1})");
    // The fill gets no profile as an argument; it takes the one selected in the client.
    client->SetSelectedProfile(profile);
    TFakeUserGameForm f;
    // The fake form has no display entries of its own. Without these two, display 1 would lie
    // outside the list and the selection would be -1.
    f.SetItems("DisplayNumber", GamesNumberItems(2));

    // The add dialog's fill: the profile's values, entries added.
    client->SetUserGameFormDOSBoxSettingsToDefault(f, false, true);
    // The second argument tells whether the combos already have their entries, the third whether
    // the profile supplies the values. The three calls in this test use false and true, true and
    // false, then true and true.
    EXPECT_EQ(f.SelectedText("WindowedRes"), "Small");
    EXPECT_EQ(f.SelectedText("FullscreenRes"), "1024");
    EXPECT_EQ(f.SelectedText("MemorySize"), "64");
    EXPECT_EQ(f.SelectedText("GraphicModes"), "Texture");
    EXPECT_EQ(f.ItemIndex("DisplayNumber"), 1);
    EXPECT_FALSE(f.Checked("Fullscreen"));
    EXPECT_EQ(f.Text("VSyncSkipEdit"), "10");
    // Counted before the resets, which must select among these entries and not add them a second
    // time.
    size_t entries = f.Texts("GraphicModes").size();

    // "Reset to Default": built-in defaults, resolutions by position.
    client->SetUserGameFormDOSBoxSettingsToDefault(f, true, false);
    EXPECT_EQ(f.Texts("GraphicModes").size(), entries);
    EXPECT_EQ(f.SelectedText("WindowedRes"), "Small");       // item 0, not the list's default
    EXPECT_EQ(f.SelectedText("FullscreenRes"), "Original");  // item 1
    EXPECT_EQ(f.SelectedText("MemorySize"), "32");
    EXPECT_EQ(f.SelectedText("GraphicModes"), "OpenGL");
    EXPECT_TRUE(f.Checked("Fullscreen"));
    EXPECT_EQ(f.Text("VSyncSkipEdit"), "7000");
    EXPECT_EQ(f.Text("SoundFontFileEdit"), "default.sf2");
    EXPECT_EQ(f.Position("MouseSensitivity"), 100);
    EXPECT_EQ(f.Text("VoodooThreadsCustom"), "4");  // the profile's, also here
    EXPECT_EQ(f.ItemIndex("DisplayNumber"), 0);

    // "Reset to Profile", with a memory size the list lacks.
    profile->DOSBoxSettings().SetInteger(DOSBOX_SETTING_MemSize, 3);
    // The client shares the profile object with the test, so the size changed through the test's
    // pointer is seen here without selecting the profile again.
    client->SetUserGameFormDOSBoxSettingsToDefault(f, true, true);
    EXPECT_EQ(f.SelectedText("WindowedRes"), "Small");
    EXPECT_EQ(f.SelectedText("FullscreenRes"), "1024");
    // A size the list lacks clears the selection. It neither falls back to 32 nor keeps the entry
    // chosen by the reset before.
    EXPECT_EQ(f.ItemIndex("MemorySize"), -1);
    EXPECT_EQ(f.Position("MouseSensitivity"), 300);

    // After every fill the three check boxes are unticked and disabled.
    for (const char *c : {"FullDouble", "DisneySoundSource", "KBUseScanCodes"}) {
        // The profile has all three set to true, so an unticked box here means that the stored
        // value was overridden.
        EXPECT_FALSE(f.Checked(c)) << c;
        EXPECT_FALSE(f.Enabled(c)) << c;
    }
    for (const char *c : kAlwaysDisabled)
        EXPECT_FALSE(f.Enabled(c)) << c;
}

TEST_F(GamesDOSBoxTest, UserGameFormWithoutSelectedProfileShowsDefaults)
{
    // The call below still asks for the profile's values. With none selected the built-in defaults
    // must appear, and no profile may be read.
    client->SetSelectedProfile(nullptr);
    TFakeUserGameForm f;
    client->SetUserGameFormDOSBoxSettingsToDefault(f, false, true);
    EXPECT_TRUE(f.Checked("Fullscreen"));
    EXPECT_EQ(f.SelectedText("MemorySize"), "32");
    EXPECT_EQ(f.SelectedText("GraphicModes"), "OpenGL");
}

TEST_F(GamesDOSBoxTest, ProfileEditorFillAndReset)
{
    // Set before the fill, because the display list is made from this count: three monitors give
    // the entries 0 to 2, and the stored display 5 then matches none.
    client->Monitors = 3;
    auto profile = MakeProfile(
        R"({"Display":5,"MemSize":64,"JoystickTimed":true,"JoystickSwap34":true,"ScreenSaver":"allow",)"
        R"("TextureRenderer":"opengl","VGA8DotFont":true,"VoodooThreadsCustom":"4","WindowPositionTop":5,)"
        R"("GraphicMode":"texture","Fullscreen":false,"FSChorusCustom":"1 2 3 4 sine","FSChorus":3})");
    TFakeGamesMainView editor;
    AddProfileEditorItems(editor);
    client->SetUserProfileFormDOSBoxSettings(editor, *profile, false);
    EXPECT_EQ(editor.Texts("DisplayNumber"), (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(editor.ItemIndex("DisplayNumber"), -1);
    EXPECT_EQ(editor.ItemIndex("MemorySize"), -1);  // the editor offers no 64
    // The editor keeps this text under a name of its own, with a prefix that the user game form
    // does not use.
    EXPECT_EQ(editor.Properties["ProfilesFSChorusCustom"], "1 2 3 4 sine");
    EXPECT_EQ(editor.ItemIndex("FSChorus"), 3);

    // Drops the handlers run by the fill, so the list compared below holds those of the reset
    // alone.
    editor.Handlers.clear();
    client->SetUserProfileFormDOSBoxSettingsToDefault(editor);
    // Reset rows.
    EXPECT_TRUE(editor.Checked("Fullscreen"));
    EXPECT_EQ(editor.SelectedText("GraphicModes"), "OpenGL");
    EXPECT_EQ(editor.SelectedText("WindowedRes"), "Small");
    EXPECT_EQ(editor.SelectedText("FullscreenRes"), "Original");
    EXPECT_EQ(editor.SelectedText("MemorySize"), "32");
    EXPECT_EQ(editor.Properties["ProfilesFSChorusCustom"], "");
    // The fill left position 3 selected, so 0 shows that the reset moved it.
    EXPECT_EQ(editor.ItemIndex("FSChorus"), 0);
    // Rows the editor's reset leaves as they were.
    EXPECT_TRUE(editor.Checked("JSTimed"));
    EXPECT_TRUE(editor.Checked("JSSwap34"));
    EXPECT_TRUE(editor.Checked("VGA8DotFont"));
    EXPECT_EQ(editor.SelectedText("Screensaver"), "Allow");
    EXPECT_EQ(editor.SelectedText("TextureRenderers"), "OpenGL");
    EXPECT_EQ(editor.Text("VoodooThreadsCustom"), "4");
    EXPECT_EQ(editor.Text("WindowPositionTop"), "5");
    // Only the first six handlers.
    EXPECT_EQ(editor.Handlers, (std::vector<std::string>{"HostRateChange", "DOSRateChange", "ViewportChange",
                                                         "CyclesChange", "CyclesProtectedChange",
                                                         "MIDIDevicesChange"}));

    // In the editor, disabling is a call of its own, whereas the user game form is checked right
    // after a fill.
    client->DisableUserProfileDOSBoxControls(editor);
    for (const char *c : kAlwaysDisabled)
        EXPECT_FALSE(editor.Enabled(c)) << c;
    EXPECT_FALSE(editor.Checked("KBUseScanCodes"));
}

TEST_F(GamesDOSBoxTest, OptionsFileThatFailedGivesEmptyCombos)
{
    // The fixture has already loaded a good file. The empty combos below show that a failed load
    // also drops the lists held from before.
    EXPECT_FALSE(client->getDOSBoxSettings(dir.File("no-such-options.json")));
    TFakeUserGameForm f;
    // "opengl" was an option of the list that is now gone, so an entry showing up here would come
    // from old data.
    client->SetUserGameFormDOSBoxSettings(f, *MakeUserGame(R"({"GraphicMode":"opengl"})"));
    EXPECT_TRUE(f.Texts("GraphicModes").empty());
    EXPECT_EQ(f.ItemIndex("GraphicModes"), -1);
}

} // namespace
