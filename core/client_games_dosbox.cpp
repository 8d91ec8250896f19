// The DOSBox pages of the user game form and of the profile editor: which
// control shows which setting, the built-in defaults of the reset actions,
// the option-list combos and the controls that are always disabled.
#include "core/client.h"

#include "core/client_games_util.h"
#include "core/usergamesave.h"
#include "foundation/KEZUtils.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>

namespace zul {

namespace {

// How a setting is shown.
enum TShownAs {
    saTick,     // check box
    saList,     // combo filled from an option list
    saNumber,   // edit with the integer
    saText,     // edit with the text
    saSlider,   // track bar with a mirror edit
    saIndex,    // combo with fixed items, the integer is the item index
    saProperty, // a text property the form splits itself
    saMemory,   // "MemorySize": the item whose text is the integer
    saMonitor,  // "DisplayNumber": the monitor items
};

// Which form handlers a fill runs after their rows.
enum THandlerSet {
    // A row carries one of these values and the code compares it with == or !=; although they are
    // 1, 2 and 4, they are not combined as flags.
    hsNone = 0,
    hsResetProfile = 1, // the six the profile editor's reset runs
    hsAll = 2,          // the other two of every fill
    // The rows with this value are GLShaderFileEdit and SoundFontVolumeScale. FillDOSBoxControls
    // runs their handlers only when userGameHandlers is set, and both reset actions leave them
    // out.
    hsUserGame = 4,     // only when filling from a user game
};

// One line of the table that the fills, the store and the resets all walk. ShownAs decides which
// of the later members count. The makers below set the first three members by position, so these
// must stay first and in this order.
struct TDOSBoxControlRow {
    TDOSBoxSettingIndex Setting;
    const char *Control;
    TShownAs ShownAs;
    // Read only for saList rows. Their default is not kept here: it comes from the option list
    // itself, through GetDefaultValue.
    int List = DOSBOX_OPTION_NONE;
    // The built-in default: a tick's state, a number, an index or a text.
    int DefaultInt = 0;
    // Must not be null, because the resets build a std::string from it. A row without a text
    // default keeps the empty string.
    const char *DefaultText = "";
    // Both ends are included: SetSlider clamps to them before it touches the control.
    int Min = 0, Max = 0;          // slider range
    // Needed in every saSlider row, since SetSlider writes to this control without testing for
    // null.
    const char *Mirror = nullptr;  // slider's mirror edit
    // The fills judge a stored index against this number and not against the combo, so it has to
    // match the items the form really has.
    int IndexCount = 0;            // fixed items of an index combo
    // Runs straight after its own row is filled, before the next row. It therefore belongs on the
    // last row whose control the handler should find already set.
    const char *Handler = nullptr; // form handler run after this row
    int HandlerSet = hsNone;
    // Left as it is by the profile editor's reset.
    bool KeptByProfileReset = false;
    // The profile editor's name of a property.
    const char *ProfileProperty = nullptr;
};

// The default state is stored as 1 or 0 in DefaultInt, and the resets turn it back with a
// comparison to 0.
TDOSBoxControlRow Tick(TDOSBoxSettingIndex s, const char *c, bool on, bool kept = false)
{
    TDOSBoxControlRow r{s, c, saTick};
    r.DefaultInt = on;
    r.KeptByProfileReset = kept;
    return r;
}
// Takes no default, because a reset asks setDOSBoxOptions for the list's own default value.
TDOSBoxControlRow List(TDOSBoxSettingIndex s, const char *c, TDOSBoxOptionIndex list, bool kept = false)
{
    TDOSBoxControlRow r{s, c, saList};
    r.List = list;
    r.KeptByProfileReset = kept;
    return r;
}
TDOSBoxControlRow Number(TDOSBoxSettingIndex s, const char *c, int def, bool kept = false)
{
    TDOSBoxControlRow r{s, c, saNumber};
    r.DefaultInt = def;
    r.KeptByProfileReset = kept;
    return r;
}
TDOSBoxControlRow Text(TDOSBoxSettingIndex s, const char *c, const char *def, bool kept = false)
{
    TDOSBoxControlRow r{s, c, saText};
    r.DefaultText = def;
    r.KeptByProfileReset = kept;
    return r;
}
// There is no kept argument, so every slider goes back to its default in the profile editor's
// reset.
TDOSBoxControlRow Slider(TDOSBoxSettingIndex s, const char *c, int min, int max, const char *mirror, int def)
{
    TDOSBoxControlRow r{s, c, saSlider};
    r.Min = min;
    r.Max = max;
    r.Mirror = mirror;
    r.DefaultInt = def;
    return r;
}
// DefaultInt stays 0, so a reset selects the first of the fixed items.
TDOSBoxControlRow Index(TDOSBoxSettingIndex s, const char *c, int count)
{
    TDOSBoxControlRow r{s, c, saIndex};
    r.IndexCount = count;
    return r;
}
// The two forms know the same setting under different property names. Control holds the user game
// form's name and ProfileProperty the profile editor's; FillDOSBoxControls picks one by its
// profileEditor argument.
TDOSBoxControlRow Property(TDOSBoxSettingIndex s, const char *property, const char *profileProperty)
{
    TDOSBoxControlRow r{s, property, saProperty};
    r.ProfileProperty = profileProperty;
    return r;
}
// Works on a copy of the row and returns it, so it can wrap any of the makers above inside the
// table.
TDOSBoxControlRow Then(TDOSBoxControlRow r, const char *handler, int set)
{
    r.Handler = handler;
    r.HandlerSet = set;
    return r;
}

// The rows in the order of the forms' pages.
const std::vector<TDOSBoxControlRow> &DOSBoxControlRows()
{
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid and callers may loop over it freely.
    static const std::vector<TDOSBoxControlRow> rows = [] {
        // The order matters wherever a row has a handler. HostRateChange, for example, hangs on
        // HostRateCustom, which follows HostRate, so both controls hold their new values when it
        // runs. Moving a row below its handler's row would let the handler see the old value.
        std::vector<TDOSBoxControlRow> r = {
            List(DOSBOX_SETTING_GraphicMode, "GraphicModes", DOSBOX_OPTION_GraphicModes),
            List(DOSBOX_SETTING_ScalingEngine, "ScalingEngines", DOSBOX_OPTION_ScalingEngines),
            List(DOSBOX_SETTING_WindowResolution, "WindowedRes", DOSBOX_OPTION_WindowResolutions),
            List(DOSBOX_SETTING_FullscreenResolution, "FullscreenRes", DOSBOX_OPTION_FullResolutions),
            Tick(DOSBOX_SETTING_Fullscreen, "Fullscreen", true),
            Tick(DOSBOX_SETTING_FullDouble, "FullDouble", true),
            List(DOSBOX_SETTING_TextureRenderer, "TextureRenderers", DOSBOX_OPTION_TextureRenderers, true),
            Number(DOSBOX_SETTING_VSyncSkip, "VSyncSkipEdit", 7000),
            TDOSBoxControlRow{DOSBOX_SETTING_Display, "DisplayNumber", saMonitor},
            List(DOSBOX_SETTING_VSync, "VSync", DOSBOX_OPTION_VSync),
            List(DOSBOX_SETTING_PresentationMode, "PresentationMode", DOSBOX_OPTION_PresentationModes),
            List(DOSBOX_SETTING_HostRate, "HostRate", DOSBOX_OPTION_HostRates),
            Then(Text(DOSBOX_SETTING_HostRateCustom, "HostRateCustom", ""), "HostRateChange", hsResetProfile),
            Tick(DOSBOX_SETTING_WaitOnError, "WaitOnError", true),
            List(DOSBOX_SETTING_FocusedPriority, "FocusedPriorities", DOSBOX_OPTION_FocusedPriorities),
            List(DOSBOX_SETTING_UnfocusedPriority, "UnfocusedPriorities", DOSBOX_OPTION_UnfocusedPriorities),
            Tick(DOSBOX_SETTING_MuteWhenInactive, "MuteWhenInactive", false),
            Tick(DOSBOX_SETTING_PauseWhenInactive, "PauseWhenInactive", false),
            List(DOSBOX_SETTING_ScreenSaver, "Screensaver", DOSBOX_OPTION_Screensaver, true),
            Tick(DOSBOX_SETTING_WindowDecorations, "WindowDecorations", true),
            Slider(DOSBOX_SETTING_Transparency, "Transparency", 0, 90, "TransparencyEdit", 0),
            List(DOSBOX_SETTING_WindowPosition, "WindowPosition", DOSBOX_OPTION_WindowPositions, true),
            Number(DOSBOX_SETTING_WindowPositionTop, "WindowPositionTop", 0, true),
            Then(Number(DOSBOX_SETTING_WindowPositionLeft, "WindowPositionLeft", 0, true), "WindowPositionChange",
                 hsAll),
            Tick(DOSBOX_SETTING_KeyboardUseScanCodes, "KBUseScanCodes", true),
            List(DOSBOX_SETTING_VideoHardware, "VideoHardware", DOSBOX_OPTION_VideoHardware),
            TDOSBoxControlRow{DOSBOX_SETTING_MemSize, "MemorySize", saMemory},
            List(DOSBOX_SETTING_VideoMemSize, "VideoMemSize", DOSBOX_OPTION_VideoMemSizes),
            List(DOSBOX_SETTING_VesaMode, "VesaMode", DOSBOX_OPTION_VesaModes),
            List(DOSBOX_SETTING_DOSRate, "DOSRate", DOSBOX_OPTION_DOSRates),
            Then(Text(DOSBOX_SETTING_DOSRateCustom, "DOSRateCustom", ""), "DOSRateChange", hsResetProfile),
            Tick(DOSBOX_SETTING_VGA8DotFont, "VGA8DotFont", false, true),
            Tick(DOSBOX_SETTING_KeepAspect, "KeepAspect", true),
            Number(DOSBOX_SETTING_FrameSkip, "FrameSkipEdit", 0),
            List(DOSBOX_SETTING_GLShader, "GLShaders", DOSBOX_OPTION_GLShaders, true),
            Then(Text(DOSBOX_SETTING_GLShaderFile, "GLShaderFileEdit", "", true), "GLShadersChange", hsUserGame),
            List(DOSBOX_SETTING_Aspect, "Aspect", DOSBOX_OPTION_Aspects),
            List(DOSBOX_SETTING_IntegerScaling, "IntegerScaling", DOSBOX_OPTION_IntegerScaling),
            List(DOSBOX_SETTING_Viewport, "Viewport", DOSBOX_OPTION_Viewport),
            Then(Property(DOSBOX_SETTING_ViewportCustom, "ViewportCustom", "ProfilesViewportCustom"),
                 "ViewportChange", hsResetProfile),
            List(DOSBOX_SETTING_Core, "Cores", DOSBOX_OPTION_Cores),
            List(DOSBOX_SETTING_CPU, "CPUs", DOSBOX_OPTION_CPUs),
            List(DOSBOX_SETTING_Cycles, "Cycles", DOSBOX_OPTION_Cycles),
            Then(Number(DOSBOX_SETTING_NumCycles, "NumCycles", 3000), "CyclesChange", hsResetProfile),
            List(DOSBOX_SETTING_CyclesProtected, "CyclesProtected", DOSBOX_OPTION_CyclesProtected),
            Then(Number(DOSBOX_SETTING_NumCyclesProtected, "NumCyclesProtected", 60000), "CyclesProtectedChange",
                 hsResetProfile),
            Tick(DOSBOX_SETTING_CPUThrottle, "CPUThrottle", false),
            Tick(DOSBOX_SETTING_Sound, "Mixer", true),
            List(DOSBOX_SETTING_MixerRate, "MixerRates", DOSBOX_OPTION_MixerRates),
            List(DOSBOX_SETTING_MixerBlockSize, "MixerBlockSizes", DOSBOX_OPTION_MixerBlockSizes),
            Tick(DOSBOX_SETTING_Negotiate, "Negotiate", false),
            Tick(DOSBOX_SETTING_Compressor, "Compressor", true),
            List(DOSBOX_SETTING_Reverb, "Reverb", DOSBOX_OPTION_Reverb),
            List(DOSBOX_SETTING_Chorus, "Chorus", DOSBOX_OPTION_Chorus),
            List(DOSBOX_SETTING_Crossfeed, "Crossfeed", DOSBOX_OPTION_Crossfeed),
            Tick(DOSBOX_SETTING_PCSpeaker, "PCSpeaker", true),
            List(DOSBOX_SETTING_PCSpeakerRate, "PCSpeakerRates", DOSBOX_OPTION_PCSpeakerRates),
            List(DOSBOX_SETTING_TandyOption, "TandyOptions", DOSBOX_OPTION_TandyOptions),
            List(DOSBOX_SETTING_TandyRate, "TandyRates", DOSBOX_OPTION_TandyRates),
            Tick(DOSBOX_SETTING_DisneySoundSource, "DisneySoundSource", true),
            Tick(DOSBOX_SETTING_IBMPS1Audio, "IBMPS1Audio", false),
            List(DOSBOX_SETTING_LPTDAC, "LPTDACs", DOSBOX_OPTION_LPTDACs, true),
            List(DOSBOX_SETTING_PCSpeakerModel, "PCSpeakerModels", DOSBOX_OPTION_PCSpeakerModels, true),
            List(DOSBOX_SETTING_MPU401Type, "MPU401Types", DOSBOX_OPTION_MPU401Types),
            Then(List(DOSBOX_SETTING_MIDIDevice, "MIDIDevices", DOSBOX_OPTION_MIDIDevices), "MIDIDevicesChange",
                 hsResetProfile),
            Index(DOSBOX_SETTING_SoundFont, "SoundFonts", 3),
            Text(DOSBOX_SETTING_SoundFontFile, "SoundFontFileEdit", "default.sf2"),
            Then(Slider(DOSBOX_SETTING_SoundFontVolumeScale, "SoundFontVolumeScale", 0, 500,
                        "SoundFontVolumeScaleEdit", 0),
                 "SoundFontsChange", hsUserGame),
            Index(DOSBOX_SETTING_FSChorus, "FSChorus", 4),
            Property(DOSBOX_SETTING_FSChorusCustom, "FSChorusCustom", "ProfilesFSChorusCustom"),
            Index(DOSBOX_SETTING_FSReverb, "FSReverb", 4),
            Property(DOSBOX_SETTING_FSReverbCustom, "FSREverbCustom", "ProfilesFSREverbCustom"),
            List(DOSBOX_SETTING_MT32Model, "MT32Model", DOSBOX_OPTION_MT32Models),
            List(DOSBOX_SETTING_SBType, "SBTypes", DOSBOX_OPTION_SBTypes),
            List(DOSBOX_SETTING_SBBaseAddress, "SBBaseAddresses", DOSBOX_OPTION_SBBaseAddresses),
            List(DOSBOX_SETTING_SBIRQ, "SBIRQs", DOSBOX_OPTION_SBIRQs),
            List(DOSBOX_SETTING_SBDMA, "SBDMAs", DOSBOX_OPTION_SBDMAs),
            List(DOSBOX_SETTING_SBHighDMA, "SBHighDMAs", DOSBOX_OPTION_SBHighDMAs),
            List(DOSBOX_SETTING_SBOPLMode, "SBOPLModes", DOSBOX_OPTION_SBOPLModes),
            List(DOSBOX_SETTING_SBOPLEmuType, "SBOPLEmuTypes", DOSBOX_OPTION_SBOPLEmuTypes),
            List(DOSBOX_SETTING_SBOPLRate, "SBOPLRates", DOSBOX_OPTION_SBOPLRates),
            Tick(DOSBOX_SETTING_SBModifyMixer, "SBModifyMixer", true),
            Index(DOSBOX_SETTING_CMSEmulation, "CMSEmulation", 3),
            Tick(DOSBOX_SETTING_GUSEnabled, "GUS", false),
            List(DOSBOX_SETTING_GUSBaseAddress, "GUSBaseAddresses", DOSBOX_OPTION_GUSBaseAddresses),
            List(DOSBOX_SETTING_GUSIRQ, "GUSIRQs", DOSBOX_OPTION_GUSIRQs),
            List(DOSBOX_SETTING_GUSDMA, "GUSDMAs", DOSBOX_OPTION_GUSDMAs),
            List(DOSBOX_SETTING_GUSRate, "GUSRates", DOSBOX_OPTION_GUSRates),
            Tick(DOSBOX_SETTING_IMFCEnabled, "IMFC", false, true),
            List(DOSBOX_SETTING_IMFCBaseAddress, "IMFCBaseAddresses", DOSBOX_OPTION_IMFCBaseAddresses, true),
            List(DOSBOX_SETTING_IMFCIRQ, "IMFCIRQs", DOSBOX_OPTION_IMFCIRQs, true),
            List(DOSBOX_SETTING_InnovationSIDModel, "InnovationSIDModels", DOSBOX_OPTION_InnovationSIDModels, true),
            List(DOSBOX_SETTING_InnovationSIDClock, "InnovationSIDClocks", DOSBOX_OPTION_InnovationSIDClocks, true),
            List(DOSBOX_SETTING_InnovationSIDPort, "InnovationSIDPorts", DOSBOX_OPTION_InnovationSIDPorts, true),
            Slider(DOSBOX_SETTING_MouseSensitivity, "MouseSensitivity", 1, 1000, "MouseSensitivityEdit", 100),
            Tick(DOSBOX_SETTING_MouseAutoLock, "MouseAutoLock", true),
            Tick(DOSBOX_SETTING_MouseRawInput, "MouseRawInput", true),
            List(DOSBOX_SETTING_JoystickType, "JoystickTypes", DOSBOX_OPTION_JoystickTypes),
            Tick(DOSBOX_SETTING_JoystickTimed, "JSTimed", false, true),
            Tick(DOSBOX_SETTING_JoystickAutoFire, "JSAutoFire", false, true),
            Tick(DOSBOX_SETTING_JoystickSwap34, "JSSwap34", false, true),
            Tick(DOSBOX_SETTING_JoystickButtonWrap, "JSButtonWrap", false, true),
            Tick(DOSBOX_SETTING_JoystickCircularInput, "JSCircularInput", false, true),
            Slider(DOSBOX_SETTING_JoystickDeadzone, "JSDeadzone", 0, 100, "JSDeadzoneEdit", 10),
            Tick(DOSBOX_SETTING_MemXMS, "XMS", true),
            Tick(DOSBOX_SETTING_MemEMS, "EMS", true),
            Tick(DOSBOX_SETTING_MemUMB, "UMB", true),
            List(DOSBOX_SETTING_KeyboardLayout, "KeyboardLayouts", DOSBOX_OPTION_KeyboardLayouts),
            List(DOSBOX_SETTING_DOSVersion, "DOSVersions", DOSBOX_OPTION_DOSVersions),
            Tick(DOSBOX_SETTING_Voodoo, "Voodoo", false),
            List(DOSBOX_SETTING_VoodooMemSize, "VoodooMemSize", DOSBOX_OPTION_VoodooMemSizes),
            List(DOSBOX_SETTING_VoodooThreads, "VoodooThreads", DOSBOX_OPTION_VoodooThreads),
            Then(Text(DOSBOX_SETTING_VoodooThreadsCustom, "VoodooThreadsCustom", "", true), "VoodooThreadsChange",
                 hsAll),
            Tick(DOSBOX_SETTING_VoodooBilinearFiltering, "VoodooBilinearFiltering", true),
        };
        return r;
    }();
    return rows;
}

// Always disabled on both forms; the three check boxes also unticked.
const char *const kDisabledControls[] = {
    "ScalingEngineLabel", "ScalingEngines", "FrameSkipLabel", "FrameSkipEdit", "PCSpeakerRateLabel",
    "PCSpeakerRates",     "TandyRateLabel", "TandyRates",     "SBOPLEmuLabel", "SBOPLEmuTypes",
    "SBOPLRateLabel",     "SBOPLRates",     "GUSRateLabel",   "GUSRates",
};
const char *const kDisabledUnticked[] = {"FullDouble", "DisneySoundSource", "KBUseScanCodes"};

// Has to come after the rows are filled, because a tick row sets the state again. In
// SetUserGameFormDOSBoxSettingsToDefault the built-in default of FullDouble is on, yet the box
// ends unticked because this runs last.
void DisableDOSBoxControls(TZULControlsView &f)
{
    for (const char *c : kDisabledControls)
        f.SetEnabled(c, false);
    for (const char *c : kDisabledUnticked) {
        f.SetEnabled(c, false);
        f.SetChecked(c, false);
    }
}

void SetSlider(TZULControlsView &f, const TDOSBoxControlRow &row, int value)
{
    // Out-of-range values are pulled to the nearest end: Transparency runs from 0 to 90, so 120
    // becomes 90, and MouseSensitivity starts at 1, so 0 becomes 1. Position, selection end and
    // mirror edit all get the clamped number and so agree.
    int position = std::clamp(value, row.Min, row.Max);
    f.SetPosition(row.Control, position);
    f.SetSelEnd(row.Control, position);
    f.SetText(row.Mirror, std::to_string(position));
}

// The "MemorySize" item whose text is the value; -1 when none.
int MemoryItem(TZULControlsView &f, int value)
{
    // The match is on the whole text, so 16 finds an item "16" but not one with a unit or a
    // leading zero. With no match the -1 makes the callers' SetItemIndex select nothing.
    TZULViewItems items = f.Items("MemorySize");
    std::string text = std::to_string(value);
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Text == text)
            return static_cast<int>(i);
    return -1;
}

} // namespace

// ---------------------------------------------------------------------------
// Option-list combos

void TZULClient::setDOSBoxOptions(TDOSBoxOptionIndex optionIndex, TZULControlsView &view, const std::string &cb,
                                  bool hasDefault, bool resetting, bool useProfile, const std::string &value)
{
    // The method works in two ways. When resetting is false it adds the list's options to the
    // combo; when true it leaves the items alone and finds each option among them. Either way it
    // then selects one item, going by useProfile and hasDefault.
    view.SetItemIndex(cb, -1);
    TDOSBoxSettingsOptions *options = DOSBoxSettingsOptions();
    TKEZData *list = options ? options->GetOptions(optionIndex) : nullptr;
    // Without loaded options the list is null and the default is empty. The loop below is then
    // skipped and the selection is worked out from the items already there.
    std::string listDefault = options ? options->GetDefaultValue(optionIndex) : std::string();
    std::string wanted(TrimBlanks(value));
    // A blank stored value counts as the list's default, so a setting that was never written still
    // selects a sensible item when useProfile is true.
    if (wanted.empty())
        wanted = listDefault;

    // This is a working copy. In the adding pass the options go after whatever the combo already
    // holds, so a second pass with resetting false would list them twice; combos that are already
    // filled need resetting true.
    TZULViewItems items = view.Items(cb);
    int selected = -1, defaultPosition = 0;
    for (int i = 0; list && i < list->Count(); ++i) {
        TKEZData *option = list->GetItem(i);
        int position = -1;
        // The combo's order need not equal the list's, so the item is found by the option pointer
        // stored in it. The any_cast gives null for an item holding another type, which is then
        // passed over. An option that is not in the combo keeps position -1.
        if (resetting) {
            for (size_t k = 0; k < items.size(); ++k) {
                auto *o = std::any_cast<TKEZData *>(&items[k].Object);
                if (o && *o == option) {
                    position = static_cast<int>(k);
                    break;
                }
            }
        } else {
            // The item keeps a pointer to the option and does not own it, so the option list must
            // outlive the combo's items. StoreDOSBoxControls reads "Value" through this pointer,
            // and its any_cast needs exactly the type TKEZData *.
            items.push_back({option->GetStringValue("Name"), {}, option});
            position = static_cast<int>(items.size()) - 1;
        }
        std::string optionValue = option->GetStringValue("Value");
        bool isDefault = SameTextAscii(optionValue, listDefault);
        // With useProfile the wanted value decides; otherwise, with hasDefault, the list's default
        // does. Case is ignored. There is no break, so among equal values the last one wins. Take
        // the values a, b, c with default b: a wanted "C" selects position 2 and leaves
        // defaultPosition at 1, while an unknown "x" leaves selected at -1 and ends on 1.
        if ((hasDefault && !useProfile && isDefault) || (useProfile && SameTextAscii(optionValue, wanted)))
            selected = position;
        if (isDefault)
            defaultPosition = position;
    }
    // The items must be in the combo before the index is set, as the index refers to the new list.
    if (!resetting)
        view.SetItems(cb, items);
    // Reached when the wanted value is not in the list, and also when neither hasDefault nor
    // useProfile is set: both end on the default option, or on the first item if no option is
    // marked as default.
    if (selected < 0)
        selected = defaultPosition;
    // An empty list (an options file that failed to load) selects nothing.
    view.SetItemIndex(cb, GamesItemIndexOrNone(selected, items.size()));
}

// changing is handed on as resetting: true moves the selection within items already loaded, false
// adds the items first. As useProfile is true, hasDefault has no effect here.
void TZULClient::setDOSBoxOptions(TDOSBoxOptionIndex optionIndex, TZULControlsView &view, const std::string &cb,
                                  const std::string &value, bool changing)
{
    // The from-settings rule is the reset rule that selects the stored
    // value.
    setDOSBoxOptions(optionIndex, view, cb, true, changing, true, value);
}

// ---------------------------------------------------------------------------
// Filling from settings

void TZULClient::FillDOSBoxControls(TZULControlsView &f, const TDOSBoxSettings &settings, bool profileEditor,
                                    bool changing, bool userGameHandlers)
{
    // The rows are taken strictly in table order because handlers run in between. Of the
    // arguments, changing matters only to the option lists, while profileEditor decides the
    // property names and whether the monitor list is built.
    for (const TDOSBoxControlRow &row : DOSBoxControlRows()) {
        switch (row.ShownAs) {
        case saTick: f.SetChecked(row.Control, settings.GetBoolean(row.Setting)); break;
        case saList:
            setDOSBoxOptions(TDOSBoxOptionIndex(row.List), f, row.Control, settings.GetString(row.Setting), changing);
            break;
        case saNumber: f.SetText(row.Control, std::to_string(settings.GetInteger(row.Setting))); break;
        case saText: f.SetText(row.Control, settings.GetString(row.Setting)); break;
        case saSlider: SetSlider(f, row, settings.GetInteger(row.Setting)); break;
        case saIndex:
            // The stored integer may not fit the combo, so it is checked against the row's
            // IndexCount before it is used: SoundFonts has 3 items, so its valid indexes are 0 to
            // 2.
            f.SetItemIndex(row.Control, GamesItemIndexOrNone(settings.GetInteger(row.Setting),
                                                             static_cast<size_t>(row.IndexCount)));
            break;
        case saProperty:
            f.SetProperty(profileEditor ? row.ProfileProperty : row.Control, settings.GetString(row.Setting));
            break;
        case saMemory: f.SetItemIndex(row.Control, MemoryItem(f, settings.GetInteger(row.Setting))); break;
        case saMonitor:
            // The user game form's monitor list is built with its general page.
            if (profileEditor) {
                // The list is rebuilt from the current monitor count on each fill. The stored
                // number is looked up by item text, and a display that is no longer there leaves
                // the index at -1, so nothing is selected.
                TZULViewItems displays = GamesNumberItems(MonitorCount());
                std::string display = std::to_string(settings.GetInteger(row.Setting));
                int index = -1;
                for (size_t i = 0; i < displays.size(); ++i)
                    if (displays[i].Text == display)
                        index = static_cast<int>(i);
                f.SetItems(row.Control, std::move(displays));
                f.SetItemIndex(row.Control, index);
            }
            break;
        }
        // Only the hsUserGame handlers depend on the caller. Those marked hsResetProfile or hsAll
        // run in every fill, for both forms.
        if (row.Handler && (row.HandlerSet != hsUserGame || userGameHandlers))
            f.RunHandler(row.Handler);
    }
}

// Passes changing as false, so the option combos receive their items here. A second call on combos
// that still hold them would add the options again.
void TZULClient::SetUserGameFormDOSBoxSettings(TZULControlsView &f, const TZULUserGame &userGame)
{
    FillDOSBoxControls(f, userGame.DOSBoxSettings(), false, false, true);
}

// The caller's changing must be false for the first fill of the combos and true when they are
// already loaded and another profile's values are to be shown.
void TZULClient::SetUserProfileFormDOSBoxSettings(TZULControlsView &parentForm, const TZULUserProfile &profile,
                                                  bool changing)
{
    FillDOSBoxControls(parentForm, profile.DOSBoxSettings(), true, changing, false);
}

// ---------------------------------------------------------------------------
// Reading the controls back

void TZULClient::StoreDOSBoxControls(TZULControlsView &f, TKEZData &data)
{
    // Accepts only text that is a whole number once its blanks are trimmed: " 60 " gives 60, while
    // an empty text or "12a" gives 0. A number too large for an int is held at the limit, so
    // 99999999999 becomes 2147483647.
    auto number = [](const std::string &text) {
        std::string t(TrimBlanks(text));
        char *end = nullptr;
        long v = std::strtol(t.c_str(), &end, 10);
        return t.empty() || *end ? 0 : static_cast<int>(std::clamp<long>(v, INT32_MIN, INT32_MAX));
    };
    // The reverse of FillDOSBoxControls. It only reads the controls and runs no form handlers.
    for (const TDOSBoxControlRow &row : DOSBoxControlRows()) {
        switch (row.ShownAs) {
        case saTick: TDOSBoxSettings::SetValue(data, row.Setting, f.Checked(row.Control)); break;
        case saList: {
            TZULViewItems items = f.Items(row.Control);
            int index = f.ItemIndex(row.Control);
            // Stays null when nothing is selected or when the item holds no option pointer. An
            // empty text is then stored, which setDOSBoxOptions later reads as the list's default.
            TKEZData *const *option = index >= 0 && static_cast<size_t>(index) < items.size()
                                          ? std::any_cast<TKEZData *>(&items[static_cast<size_t>(index)].Object)
                                          : nullptr;
            TDOSBoxSettings::SetValue(data, row.Setting,
                                      option && *option ? (*option)->GetStringValue("Value") : std::string());
            break;
        }
        case saNumber: TDOSBoxSettings::SetValue(data, row.Setting, number(f.Text(row.Control))); break;
        case saText: TDOSBoxSettings::SetValue(data, row.Setting, f.Text(row.Control)); break;
        // The track bar is what counts. The text of the mirror edit is not read, so a number typed
        // there has to reach the track bar before this runs.
        case saSlider: TDOSBoxSettings::SetValue(data, row.Setting, f.Position(row.Control)); break;
        // Written as it is, without a range check; FillDOSBoxControls does the check when the
        // value is shown again.
        case saIndex: TDOSBoxSettings::SetValue(data, row.Setting, f.ItemIndex(row.Control)); break;
        // Reads the property under the user game form's name. The profile editor uses other names
        // and does not come through here: it is stored by StoreUserProfileFormDOSBoxSettings.
        case saProperty: TDOSBoxSettings::SetValue(data, row.Setting, f.Property(row.Control)); break;
        case saMemory:
        case saMonitor: {
            TZULViewItems items = f.Items(row.Control);
            int index = f.ItemIndex(row.Control);
            // With nothing selected the value already in data is left alone, unlike a list row,
            // which writes an empty text. The item's text is stored and not its index, matching
            // how FillDOSBoxControls looks it up.
            if (index >= 0 && static_cast<size_t>(index) < items.size())
                TDOSBoxSettings::SetValue(data, row.Setting, number(items[static_cast<size_t>(index)].Text));
            break;
        }
        }
    }
}

void TZULClient::StoreUserGameFormDOSBoxSettings(TZULControlsView &f, TKEZData &data)
{
    StoreDOSBoxControls(f, data);
}

void TZULClient::StoreUserProfileFormDOSBoxSettings(const TZULControlsView &parentForm, TKEZData &data)
{
    // The form is first read into a temporary record, and only its "DOSBoxSettings" part is added
    // to data. BuildDOSBoxRecord has to put that object in the record, as the result is
    // dereferenced directly.
    TKEZData record;
    TZULUserGameSave::BuildDOSBoxRecord(parentForm, record);
    TDOSBoxSettings(*record.GetObjectValue("DOSBoxSettings")).AddDataToJSON(data);
}

// ---------------------------------------------------------------------------
// The reset actions

void TZULClient::SetUserGameFormDOSBoxSettingsToDefault(TZULControlsView &f, bool resetting, bool useProfile)
{
    // Without a selected profile there is nothing to copy: the built-in
    // defaults are shown.
    std::shared_ptr<TZULUserProfile> profile = SelectedProfile();
    TKEZData none;
    TDOSBoxSettings empty(none);
    // The empty settings stand in when no profile is selected, because some rows read settings
    // even if useProfile is false. The shared pointer above is held to the end of the method so
    // that the profile's settings stay alive during the loop.
    const TDOSBoxSettings &settings = profile ? profile->DOSBoxSettings() : empty;
    // A request to copy from a profile falls back to the built-in defaults for every row,
    // including the fixed positions set after the loop.
    if (!profile)
        useProfile = false;

    for (const TDOSBoxControlRow &row : DOSBoxControlRows()) {
        switch (row.ShownAs) {
        case saTick:
            f.SetChecked(row.Control, useProfile ? settings.GetBoolean(row.Setting) : row.DefaultInt != 0);
            break;
        case saList:
            // The profile's value is passed in both cases but only counts with useProfile;
            // otherwise hasDefault makes the list's own default the choice.
            setDOSBoxOptions(TDOSBoxOptionIndex(row.List), f, row.Control, true, resetting, useProfile,
                             settings.GetString(row.Setting));
            break;
        case saNumber:
            f.SetText(row.Control, std::to_string(useProfile ? settings.GetInteger(row.Setting) : row.DefaultInt));
            break;
        case saText:
            // This one text follows the selected profile even when the built-in defaults are asked
            // for, so the row's DefaultText plays no part here. Without a profile it is read from
            // the empty settings.
            if (row.Setting == DOSBOX_SETTING_VoodooThreadsCustom)
                f.SetText(row.Control, settings.GetString(row.Setting));
            else
                f.SetText(row.Control, useProfile ? settings.GetString(row.Setting) : std::string(row.DefaultText));
            break;
        case saSlider: SetSlider(f, row, useProfile ? settings.GetInteger(row.Setting) : row.DefaultInt); break;
        case saIndex:
            f.SetItemIndex(row.Control,
                           GamesItemIndexOrNone(useProfile ? settings.GetInteger(row.Setting) : row.DefaultInt,
                                                static_cast<size_t>(row.IndexCount)));
            break;
        case saProperty:
            f.SetProperty(row.Control, useProfile ? settings.GetString(row.Setting) : std::string(row.DefaultText));
            break;
        case saMemory:
            // No built-in default is set at this point; the step after the loop selects it.
            if (useProfile)
                f.SetItemIndex(row.Control, MemoryItem(f, settings.GetInteger(row.Setting)));
            break;
        case saMonitor:
            // The monitor items are not rebuilt here, so the range comes from what the combo holds
            // now. The built-in default is the first item.
            f.SetItemIndex(row.Control, GamesItemIndexOrNone(useProfile ? settings.GetInteger(row.Setting) : 0,
                                                             f.Items(row.Control).size()));
            break;
        }
        // Runs the handlers marked hsResetProfile and hsAll, which is what a fill does with
        // userGameHandlers off.
        if (row.Handler && row.HandlerSet != hsUserGame)
            f.RunHandler(row.Handler);
    }
    // These positions replace what the loop chose, so they must come after it: setDOSBoxOptions
    // has already put both resolution combos on their list defaults. They are fixed indexes, so
    // reordering the items of these three combos changes what a reset selects. With useProfile the
    // profile's own choices stand.
    if (!useProfile) {
        f.SetItemIndex("WindowedRes", 0);
        f.SetItemIndex("FullscreenRes", 1);
        f.SetItemIndex("MemorySize", 4);
    }
    // Kept last, since the loop has just ticked FullDouble, DisneySoundSource and KBUseScanCodes
    // when their built-in defaults apply.
    DisableUserGameDOSBoxControls(f);
}

// Uses only built-in and list defaults, with no profile to copy from. The combos must already hold
// their items, because the lists are handled with resetting true and nothing is added.
void TZULClient::SetUserProfileFormDOSBoxSettingsToDefault(TZULControlsView &parentForm)
{
    TZULControlsView &f = parentForm;
    for (const TDOSBoxControlRow &row : DOSBoxControlRows()) {
        // Skips the row's handler along with its control, so WindowPositionChange and
        // VoodooThreadsChange do not run here: both hang on kept rows.
        if (row.KeptByProfileReset)
            continue;
        switch (row.ShownAs) {
        case saTick: f.SetChecked(row.Control, row.DefaultInt != 0); break;
        case saList: setDOSBoxOptions(TDOSBoxOptionIndex(row.List), f, row.Control, true, true, false, ""); break;
        case saNumber: f.SetText(row.Control, std::to_string(row.DefaultInt)); break;
        case saText: f.SetText(row.Control, row.DefaultText); break;
        case saSlider: SetSlider(f, row, row.DefaultInt); break;
        // No range check is needed for these rows: their DefaultInt is 0 and each has at least
        // three fixed items.
        case saIndex: f.SetItemIndex(row.Control, row.DefaultInt); break;
        case saProperty: f.SetProperty(row.ProfileProperty, row.DefaultText); break;
        case saMemory: break; // item 4, below
        case saMonitor: f.SetItemIndex(row.Control, GamesItemIndexOrNone(0, f.Items(row.Control).size())); break;
        }
        // Narrower than the test in the user game form's reset. SoundFontVolumeScale is reset
        // here, but its handler is marked hsUserGame and so does not run.
        if (row.Handler && row.HandlerSet == hsResetProfile)
            f.RunHandler(row.Handler);
    }
    // Overrides the list defaults chosen in the loop and so has to follow it. The same three
    // positions are used by the user game form's reset; change them together to keep both resets
    // alike.
    f.SetItemIndex("WindowedRes", 0);
    f.SetItemIndex("FullscreenRes", 1);
    f.SetItemIndex("MemorySize", 4);
}

// Both forms give these controls the same names, so this method and the next share one helper and
// one pair of lists.
void TZULClient::DisableUserGameDOSBoxControls(TZULControlsView &f) { DisableDOSBoxControls(f); }

void TZULClient::DisableUserProfileDOSBoxControls(TZULControlsView &parentForm) { DisableDOSBoxControls(parentForm); }

} // namespace zul
