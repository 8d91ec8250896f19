/*
 * Turns the state of the user game dialog into a record and hands it to the client. Save runs the
 * checks, builds the record from the controls, then either creates a new user game or updates the
 * given one. The functions keep no state of their own: each reads the controls again through the
 * view, so the view must not change between the check and the build. Checks and record building
 * share fixed item positions, such as 3 for a custom host rate, and these must stay in step with
 * each other and with the order of the items in the combos.
 */
#include "core/usergamesave.h"

#include "core/client.h"
#include "core/client_games_util.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

namespace zul {

namespace {

// The pointer returned points into holder, so the caller must keep holder alive and unchanged
// while using it. An index below 0 or past the end gives null.
const TZULViewItem *ChosenItem(const TZULControlsView &f, const std::string &combo, TZULViewItems &holder)
{
    holder = f.Items(combo);
    int index = f.ItemIndex(combo);
    if (index < 0 || static_cast<size_t>(index) >= holder.size())
        return nullptr;
    return &holder[static_cast<size_t>(index)];
}

// Gives the text the user sees, where ChosenValue gives the "Value" of the option behind it. The
// text is copied out before the local items go away.
std::string ChosenText(const TZULControlsView &f, const std::string &combo)
{
    TZULViewItems items;
    const TZULViewItem *item = ChosenItem(f, combo, items);
    return item ? item->Text : std::string();
}

// The text as a whole number; false when it is not one.
bool ReadInteger(const std::string &text, int &value)
{
    std::string t(TrimBlanks(text));
    if (t.empty())
        return false;
    // strtol reports overflow only through errno and never resets it, so an old ERANGE would
    // otherwise refuse a good number.
    errno = 0;
    char *end = nullptr;
    long v = std::strtol(t.c_str(), &end, 10);
    // A character left over after the digits refuses the text, so "12" passes and "12a" does not.
    // Both range tests are needed: where long is 64 bits, 3000000000 sets no ERANGE but is above
    // INT_MAX; where it is 32 bits, only ERANGE tells.
    if (*end || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

// Blank, malformed and out of range text all give the fallback, so the caller cannot tell them
// from a typed number of the same value.
int IntegerOr(const std::string &text, int fallback)
{
    int v = 0;
    return ReadInteger(text, v) ? v : fallback;
}

} // namespace

std::shared_ptr<TZULGame> TZULUserGameSave::ChosenGame(const TZULControlsView &f)
{
    TZULViewItems items;
    const TZULViewItem *item = ChosenItem(f, "Games", items);
    if (!item)
        return nullptr;
    // The pointer form of any_cast gives null on another type instead of throwing, so an item that
    // carries no game counts as no choice.
    auto *game = std::any_cast<std::shared_ptr<TZULGame>>(&item->Object);
    return game ? *game : nullptr;
}

std::shared_ptr<TZULGameConfigType> TZULUserGameSave::ChosenConfigType(const TZULControlsView &f, bool *useDGVoodoo2)
{
    // Set before the early returns, so the caller gets a defined false when nothing is chosen or
    // the item is a plain type.
    if (useDGVoodoo2)
        *useDGVoodoo2 = false;
    TZULViewItems items;
    const TZULViewItem *item = ChosenItem(f, "ConfigTypes", items);
    if (!item)
        return nullptr;
    // The items can carry two kinds of object. A link between a game and its type is tried first,
    // because only it knows whether dgVoodoo2 is used; a plain type follows below.
    if (auto *link = std::any_cast<TZULGameGameConfigType>(&item->Object)) {
        if (useDGVoodoo2)
            *useDGVoodoo2 = link->UseDGVoodoo2();
        return link->GameConfigType();
    }
    if (auto *type = std::any_cast<std::shared_ptr<TZULGameConfigType>>(&item->Object))
        return *type;
    return nullptr;
}

std::string TZULUserGameSave::ChosenValue(const TZULControlsView &f, const std::string &combo)
{
    TZULViewItems items;
    const TZULViewItem *item = ChosenItem(f, combo, items);
    if (!item)
        return {};
    // The item holds a raw pointer to the option record, so both a different type and a null
    // pointer end in "".
    auto *option = std::any_cast<TKEZData *>(&item->Object);
    return option && *option ? (*option)->GetStringValue("Value") : std::string();
}

bool TZULUserGameSave::ReadDecimal(const std::string &text, double &value)
{
    std::string t(TrimBlanks(text));
    if (t.empty())
        return false;
    // Digits with at most one point: the rate edits take nothing else.
    bool point = false, digit = false;
    // The scan decides the format before strtod runs, since strtod alone would also take
    // exponents, hexadecimal, "inf" or trailing text. "23.000", ".5" and "-4" pass; "1e3", "+5"
    // and "1.2.3" are refused.
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '.') {
            if (point)
                return false;
            point = true;
        } else if (c >= '0' && c <= '9') {
            // Remembered so that "-", "." and "-." are refused although each of their characters
            // is allowed.
            digit = true;
        } else if (!(c == '-' && i == 0)) {
            return false;
        }
    }
    if (!digit)
        return false;
    value = std::strtod(t.c_str(), nullptr);
    return true;
}

bool TZULUserGameSave::Check(const TZULControlsView &f, TDataMode mode, std::string &msg, TZULMsgDlgType &type)
{
    // The first three refusals are shown as information. The type is raised to an error just
    // before the DOSBox checks, and it stays so when they pass, so type has a meaning only
    // together with a false result.
    type = mtInformation;
    // Asked in add mode only, because an edited user game already has its game.
    if (mode == dmAdd && !ChosenGame(f)) {
        msg = "You must select a game.";
        return false;
    }
    if (!ChosenConfigType(f)) {
        msg = "You must select a configuration type.";
        return false;
    }
    std::string path(TrimBlanks(f.Text("GamePath")));
    std::error_code ec;
    // With ec passed in, is_directory returns false for a path it cannot examine instead of
    // throwing, so such a path gets the same message.
    if (path.empty() || !std::filesystem::is_directory(path, ec)) {
        msg = "You must select a valid game path.";
        return false;
    }
    type = mtError;
    return CheckDOSBoxSettings(f, msg);
}

bool TZULUserGameSave::CheckDOSBoxSettings(const TZULControlsView &f, std::string &msg)
{
    // The two IRQs matter only while the GUS is on; with the box unchecked equal values are
    // accepted. They are compared by option value, not by the text shown.
    if (f.Checked("GUS") && SameTextAscii(ChosenValue(f, "SBIRQs"), ChosenValue(f, "GUSIRQs"))) {
        msg = "Sound Blaster and Gravis Ultra Sound IRQ values cannot be the same.";
        return false;
    }
    // A custom rate (chosen at customIndex of list) below its least; an
    // unreadable text counts as the least.
    auto customRateTooLow = [&f](const char *list, int customIndex, const char *custom, double least) {
        double rate = 0;
        // The custom edit counts only while its combo stands on the custom item, so a bad rate
        // left in an unused edit does not block the save.
        if (f.ItemIndex(list) != customIndex)
            return false;
        if (!ReadDecimal(f.Text(custom), rate))
            rate = least;
        return rate < least;
    };
    // Position 3 is the custom item of HostRate, the same position that BuildDOSBoxRecord tests
    // before it stores the edit. "22.999" is refused and "23" passes.
    if (customRateTooLow("HostRate", 3, "HostRateCustom", 23)) {
        msg = "Custom Host Rate must be at least 23.000.";
        return false;
    }
    if (customRateTooLow("DOSRate", 2, "DOSRateCustom", 24)) {
        msg = "Custom DOS Rate must be at least 24.000.";
        return false;
    }
    if (f.ItemIndex("VoodooThreads") == 1) {
        // Unlike the rates, an unreadable number is refused here: it becomes 0, which is below 1.
        // The limits are inclusive, so 1 and 128 both pass.
        int threads = IntegerOr(f.Text("VoodooThreadsCustom"), 0);
        if (threads < 1 || threads > 128) {
            msg = fmt::sprintf("Voodoo threads must be between %d and %d.", 1, 128);
            return false;
        }
    }
    return true;
}

void TZULUserGameSave::BuildRecord(const TZULControlsView &f, TDataMode mode, TKEZData &rec)
{
    // In edit mode the record carries no "GameID" at all. In add mode 0 stands for no game, which
    // Save does not reach because Check has already asked for one.
    if (mode == dmAdd) {
        std::shared_ptr<TZULGame> game = ChosenGame(f);
        rec.SetIntValue("GameID", game ? game->ID() : 0);
    }
    std::shared_ptr<TZULGameConfigType> type = ChosenConfigType(f);
    rec.SetIntValue("GameConfigTypeID", type ? type->ID() : 0);
    // Trimmed in the same way as in Check, so the path stored is the one that was tested. The
    // local CD path below is stored as typed.
    rec.SetStringValue("Path", std::string(TrimBlanks(f.Text("GamePath"))));
    rec.SetBoolValue("MountCD", f.Checked("MountCD"));
    rec.SetBoolValue("MountCDAsISO", f.Checked("CDisISO"));
    rec.SetStringValue("LocalCD", f.Text("LocalCDPath"));
    // The text of the item is stored here, not an option value.
    rec.SetStringValue("VirtualCD", ChosenText(f, "VirtualCD"));
    BuildDOSBoxRecord(f, rec);

    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_CoalescePackets, f.Checked("IPXCoalescePackets"));
    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_Windows95BroadcastBug, f.Checked("IPXWindows95BroadcastBug"));
    // The two rate limits are stored as the position in their combo, so reordering those items
    // would change the meaning of saved records. The other IPXWrapper settings here are check
    // boxes.
    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_RateLimitPackets, f.ItemIndex("IPXRateLimitPackets"));
    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_RateLimitData, f.ItemIndex("IPXRateLimitData"));
    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_Logging, f.Checked("IPXLogging"));
    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_LogDebug, f.Checked("IPXLogDebug"));
    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_LogWinSock, f.Checked("IPXLogWinSock"));
    TIPXWrapperSettings::SetValue(rec, IPXWRAPPER_SETTING_LogProfileCounters, f.Checked("IPXLogProfileCounters"));

    TDGVoodoo2Settings::SetValue(rec, DGVOODOO2_SETTING_Enabled, f.Checked("dgVoodoo2Enabled"));
    TDGVoodoo2Settings::SetValue(rec, DGVOODOO2_SETTING_DDRAW, f.Checked("dgVoodoo2DDraw"));
    TDGVoodoo2Settings::SetValue(rec, DGVOODOO2_SETTING_D3D, f.Checked("dgVoodoo2D3D"));
    TDGVoodoo2Settings::SetValue(rec, DGVOODOO2_SETTING_Glide, f.Checked("dgVoodoo2Glide"));
    TDGVoodoo2Settings::SetValue(rec, DGVOODOO2_SETTING_GlideNapalm, f.Checked("dgVoodoo2GlideNapalm"));

    rec.SetBoolValue("BuildMouseFix", f.Checked("BuildMouseFix"));
    rec.SetBoolValue("NoVerticalMouse", f.Checked("NoVerticalMouse"));
    rec.SetBoolValue("AutoRun", f.Checked("AutoRun"));
    rec.SetBoolValue("Use3DFX", f.Checked("Use3DFX"));
    rec.SetBoolValue("UseDOSBox", f.Checked("UseDOSBox"));
}

void TZULUserGameSave::BuildDOSBoxRecord(const TZULControlsView &f, TKEZData &rec)
{
    // These helpers differ in what they read from a control: the option's "Value", the raw edit
    // text, the check state, the slider position or the combo position. Picking the wrong one for
    // a control would store another form of the setting.
    auto value = [&](TDOSBoxSettingIndex s, const char *combo) { TDOSBoxSettings::SetValue(rec, s, ChosenValue(f, combo)); };
    auto text = [&](TDOSBoxSettingIndex s, const char *edit) { TDOSBoxSettings::SetValue(rec, s, f.Text(edit)); };
    auto checked = [&](TDOSBoxSettingIndex s, const char *box) { TDOSBoxSettings::SetValue(rec, s, f.Checked(box)); };
    auto position = [&](TDOSBoxSettingIndex s, const char *slider) {
        TDOSBoxSettings::SetValue(rec, s, f.Position(slider));
    };
    auto index = [&](TDOSBoxSettingIndex s, const char *combo) { TDOSBoxSettings::SetValue(rec, s, f.ItemIndex(combo)); };
    // Writes an empty string when the combo is not on the given item, so a text left in the edit
    // is not stored as if it were in use. With HostRate at 3 the edit's "23.976" is stored, at any
    // other position "".
    auto textOn = [&](TDOSBoxSettingIndex s, const char *edit, const char *combo, int item) {
        TDOSBoxSettings::SetValue(rec, s, f.ItemIndex(combo) == item ? f.Text(edit) : std::string());
    };

    value(DOSBOX_SETTING_VideoHardware, "VideoHardware");
    value(DOSBOX_SETTING_GraphicMode, "GraphicModes");
    value(DOSBOX_SETTING_GLShader, "GLShaders");
    text(DOSBOX_SETTING_GLShaderFile, "GLShaderFileEdit");
    value(DOSBOX_SETTING_TextureRenderer, "TextureRenderers");
    value(DOSBOX_SETTING_VSync, "VSync");
    text(DOSBOX_SETTING_VSyncSkip, "VSyncSkipEdit");
    value(DOSBOX_SETTING_PresentationMode, "PresentationMode");
    value(DOSBOX_SETTING_HostRate, "HostRate");
    textOn(DOSBOX_SETTING_HostRateCustom, "HostRateCustom", "HostRate", 3);
    value(DOSBOX_SETTING_VideoMemSize, "VideoMemSize");
    value(DOSBOX_SETTING_VesaMode, "VesaMode");
    value(DOSBOX_SETTING_DOSRate, "DOSRate");
    textOn(DOSBOX_SETTING_DOSRateCustom, "DOSRateCustom", "DOSRate", 2);
    value(DOSBOX_SETTING_Aspect, "Aspect");
    value(DOSBOX_SETTING_IntegerScaling, "IntegerScaling");
    value(DOSBOX_SETTING_Viewport, "Viewport");
    std::string viewport;
    // The format follows the chosen item: 640 and 480 at position 1 give "640x480", 80 at position
    // 2 gives "80%", and 10 and 20 at position 3 give "relative 10% 20%". The doubled percent sign
    // in the format prints a single one. Other positions leave the text empty.
    switch (f.ItemIndex("Viewport")) {
    case 1: viewport = fmt::sprintf("%sx%s", f.Text("ViewportWidth"), f.Text("ViewportHeight")); break;
    case 2: viewport = fmt::sprintf("%s%%", f.Text("ViewportPercentage")); break;
    case 3:
        viewport = fmt::sprintf("relative %s%% %s%%", f.Text("ViewportHorizontal"), f.Text("ViewportVertical"));
        break;
    default: break;
    }
    TDOSBoxSettings::SetValue(rec, DOSBOX_SETTING_ViewportCustom, viewport);
    checked(DOSBOX_SETTING_Fullscreen, "Fullscreen");
    checked(DOSBOX_SETTING_FullDouble, "FullDouble");
    checked(DOSBOX_SETTING_KeepAspect, "KeepAspect");
    value(DOSBOX_SETTING_FullscreenResolution, "FullscreenRes");
    value(DOSBOX_SETTING_WindowResolution, "WindowedRes");
    value(DOSBOX_SETTING_ScalingEngine, "ScalingEngines");
    value(DOSBOX_SETTING_Core, "Cores");
    value(DOSBOX_SETTING_CPU, "CPUs");
    value(DOSBOX_SETTING_Cycles, "Cycles");
    // Stored as a number whatever the Cycles combo says. Text that is not a whole number becomes
    // 3000, and 60000 for the protected cycles below; neither case is reported to the user.
    TDOSBoxSettings::SetValue(rec, DOSBOX_SETTING_NumCycles, IntegerOr(f.Text("NumCycles"), 3000));
    value(DOSBOX_SETTING_CyclesProtected, "CyclesProtected");
    TDOSBoxSettings::SetValue(rec, DOSBOX_SETTING_NumCyclesProtected, IntegerOr(f.Text("NumCyclesProtected"), 60000));
    checked(DOSBOX_SETTING_CPUThrottle, "CPUThrottle");
    value(DOSBOX_SETTING_JoystickType, "JoystickTypes");
    checked(DOSBOX_SETTING_JoystickTimed, "JSTimed");
    checked(DOSBOX_SETTING_JoystickAutoFire, "JSAutoFire");
    checked(DOSBOX_SETTING_JoystickSwap34, "JSSwap34");
    checked(DOSBOX_SETTING_JoystickButtonWrap, "JSButtonWrap");
    checked(DOSBOX_SETTING_JoystickCircularInput, "JSCircularInput");
    position(DOSBOX_SETTING_JoystickDeadzone, "JSDeadzone");
    checked(DOSBOX_SETTING_PCSpeaker, "PCSpeaker");
    checked(DOSBOX_SETTING_DisneySoundSource, "DisneySoundSource");
    value(DOSBOX_SETTING_PCSpeakerRate, "PCSpeakerRates");
    value(DOSBOX_SETTING_TandyOption, "TandyOptions");
    value(DOSBOX_SETTING_TandyRate, "TandyRates");
    checked(DOSBOX_SETTING_IBMPS1Audio, "IBMPS1Audio");
    checked(DOSBOX_SETTING_Sound, "Mixer");
    value(DOSBOX_SETTING_MixerRate, "MixerRates");
    value(DOSBOX_SETTING_MixerBlockSize, "MixerBlockSizes");
    value(DOSBOX_SETTING_MPU401Type, "MPU401Types");
    value(DOSBOX_SETTING_MIDIDevice, "MIDIDevices");
    value(DOSBOX_SETTING_MT32Model, "MT32Model");
    // From here some combos are stored by position instead of by option value, so the order of
    // their items is part of the saved data.
    index(DOSBOX_SETTING_SoundFont, "SoundFonts");
    text(DOSBOX_SETTING_SoundFontFile, "SoundFontFileEdit");
    position(DOSBOX_SETTING_SoundFontVolumeScale, "SoundFontVolumeScale");
    index(DOSBOX_SETTING_FSChorus, "FSChorus");
    // The five parts are joined with blanks in a fixed order: voices, level, speed, depth and
    // wave. Edits of 3, 1.2, 0.3 and 8.0 with the wave combo not at 1 give "3 1.2 0.3 8.0 sine".
    // The texts are not checked here, so they go in as typed.
    TDOSBoxSettings::SetValue(rec, DOSBOX_SETTING_FSChorusCustom,
                              f.ItemIndex("FSChorus") == 3
                                  ? fmt::sprintf("%s %s %s %s %s", f.Text("FSChorusVoicesEdit"),
                                                 f.Text("FSChorusLevelEdit"), f.Text("FSChorusSpeedEdit"),
                                                 f.Text("FSChorusDepthEdit"),
                                                 f.ItemIndex("FSModulationWave") == 1 ? "triangle" : "sine")
                                  : std::string());
    index(DOSBOX_SETTING_FSReverb, "FSReverb");
    // Same scheme as the chorus, in the order room size, damping, width and level, and again only
    // when the combo stands at 3.
    TDOSBoxSettings::SetValue(rec, DOSBOX_SETTING_FSReverbCustom,
                              f.ItemIndex("FSReverb") == 3
                                  ? fmt::sprintf("%s %s %s %s", f.Text("FSReverbRoomSizeEdit"),
                                                 f.Text("FSReverbDampingEdit"), f.Text("FSReverbWidthEdit"),
                                                 f.Text("FSReverbLevelEdit"))
                                  : std::string());
    index(DOSBOX_SETTING_CMSEmulation, "CMSEmulation");
    value(DOSBOX_SETTING_SBType, "SBTypes");
    value(DOSBOX_SETTING_SBBaseAddress, "SBBaseAddresses");
    value(DOSBOX_SETTING_SBIRQ, "SBIRQs");
    value(DOSBOX_SETTING_SBDMA, "SBDMAs");
    value(DOSBOX_SETTING_SBHighDMA, "SBHighDMAs");
    value(DOSBOX_SETTING_SBOPLMode, "SBOPLModes");
    value(DOSBOX_SETTING_SBOPLEmuType, "SBOPLEmuTypes");
    value(DOSBOX_SETTING_SBOPLRate, "SBOPLRates");
    checked(DOSBOX_SETTING_SBModifyMixer, "SBModifyMixer");
    checked(DOSBOX_SETTING_GUSEnabled, "GUS");
    value(DOSBOX_SETTING_GUSBaseAddress, "GUSBaseAddresses");
    value(DOSBOX_SETTING_GUSIRQ, "GUSIRQs");
    value(DOSBOX_SETTING_GUSDMA, "GUSDMAs");
    value(DOSBOX_SETTING_GUSRate, "GUSRates");
    checked(DOSBOX_SETTING_IMFCEnabled, "IMFC");
    value(DOSBOX_SETTING_IMFCBaseAddress, "IMFCBaseAddresses");
    value(DOSBOX_SETTING_IMFCIRQ, "IMFCIRQs");
    value(DOSBOX_SETTING_InnovationSIDModel, "InnovationSIDModels");
    value(DOSBOX_SETTING_InnovationSIDClock, "InnovationSIDClocks");
    value(DOSBOX_SETTING_InnovationSIDPort, "InnovationSIDPorts");
    value(DOSBOX_SETTING_LPTDAC, "LPTDACs");
    value(DOSBOX_SETTING_PCSpeakerModel, "PCSpeakerModels");
    value(DOSBOX_SETTING_DOSVersion, "DOSVersions");
    checked(DOSBOX_SETTING_VGA8DotFont, "VGA8DotFont");
    checked(DOSBOX_SETTING_Voodoo, "Voodoo");
    value(DOSBOX_SETTING_VoodooMemSize, "VoodooMemSize");
    value(DOSBOX_SETTING_VoodooThreads, "VoodooThreads");
    // Differs from textOn: away from position 1 nothing is written for the custom thread count,
    // not even an empty string. At position 1 CheckDOSBoxSettings has accepted a number from 1 to
    // 128 when the call comes through Save.
    if (f.ItemIndex("VoodooThreads") == 1)
        text(DOSBOX_SETTING_VoodooThreadsCustom, "VoodooThreadsCustom");
    checked(DOSBOX_SETTING_VoodooBilinearFiltering, "VoodooBilinearFiltering");
    checked(DOSBOX_SETTING_Negotiate, "Negotiate");
    checked(DOSBOX_SETTING_Compressor, "Compressor");
    value(DOSBOX_SETTING_Crossfeed, "Crossfeed");
    value(DOSBOX_SETTING_Reverb, "Reverb");
    value(DOSBOX_SETTING_Chorus, "Chorus");
    text(DOSBOX_SETTING_FrameSkip, "FrameSkipEdit");
    position(DOSBOX_SETTING_MouseSensitivity, "MouseSensitivity");
    checked(DOSBOX_SETTING_MouseAutoLock, "MouseAutoLock");
    checked(DOSBOX_SETTING_MouseRawInput, "MouseRawInput");
    // The memory size is taken from the text shown in the combo, so changing that caption changes
    // what is saved.
    TDOSBoxSettings::SetValue(rec, DOSBOX_SETTING_MemSize, ChosenText(f, "MemorySize"));
    checked(DOSBOX_SETTING_MemXMS, "XMS");
    checked(DOSBOX_SETTING_MemEMS, "EMS");
    checked(DOSBOX_SETTING_MemUMB, "UMB");
    value(DOSBOX_SETTING_KeyboardLayout, "KeyboardLayouts");
    checked(DOSBOX_SETTING_KeyboardUseScanCodes, "KBUseScanCodes");
    checked(DOSBOX_SETTING_WaitOnError, "WaitOnError");
    value(DOSBOX_SETTING_FocusedPriority, "FocusedPriorities");
    value(DOSBOX_SETTING_UnfocusedPriority, "UnfocusedPriorities");
    index(DOSBOX_SETTING_Display, "DisplayNumber");
    checked(DOSBOX_SETTING_WindowDecorations, "WindowDecorations");
    position(DOSBOX_SETTING_Transparency, "Transparency");
    checked(DOSBOX_SETTING_MuteWhenInactive, "MuteWhenInactive");
    checked(DOSBOX_SETTING_PauseWhenInactive, "PauseWhenInactive");
    value(DOSBOX_SETTING_ScreenSaver, "Screensaver");
    value(DOSBOX_SETTING_WindowPosition, "WindowPosition");
    // Both coordinates depend on the same combo item, so they are stored together or are both
    // empty.
    textOn(DOSBOX_SETTING_WindowPositionTop, "WindowPositionTop", "WindowPosition", 1);
    textOn(DOSBOX_SETTING_WindowPositionLeft, "WindowPositionLeft", "WindowPosition", 1);
}

bool TZULUserGameSave::Save(TZULClient &client, const TZULControlsView &f, TDataMode mode,
                            std::shared_ptr<TZULUserGame> &userGame, const TZULShowMessage &show)
{
    std::string msg;
    TZULMsgDlgType type = mtInformation;
    if (!Check(f, mode, msg, type)) {
        // The callback may be empty; calling an empty std::function would throw, hence the test
        // here and at the end.
        if (show)
            show(msg, type);
        return false;
    }
    // Only add mode, or edit mode with a user game, goes on. Other calls return false without a
    // message, and userGame is left as it was.
    if (mode != dmAdd && !(mode == dmEdit && userGame))
        return false;

    TKEZData rec;
    BuildRecord(f, mode, rec);
    bool applyToAll = f.Checked("ApplyGraphicsToAll");
    bool ok = false;
    if (mode == dmAdd) {
        // The caller's pointer is replaced before the service call and set to null again if that
        // fails, so in add mode it never keeps a user game that was not created.
        userGame = std::make_shared<TZULUserGame>(rec, ChosenGame(f));
        ok = client.createUserGame(userGame, applyToAll);
        if (!ok)
            userGame = nullptr;
    } else {
        // The dialog has no controls for these; the user game keeps them
        // rather than losing them to the update.
        const TZULUserGame &g = *userGame;
        // These copies must come before Update, which overwrites the object that g refers to.
        rec.SetIntValue("CDDeviceNum", g.CDDeviceNum());
        rec.SetBoolValue("DisableMouseAcceleration", g.DisableMouseAcceleration());
        rec.SetBoolValue("EnableVDMSound", g.EnableVDMSound());
        rec.SetBoolValue("BlasterParameters", g.BlasterParameters());
        rec.SetBoolValue("EnableSlowdownGame", g.EnableSlowdownGame());
        rec.SetIntValue("SlowdownUnits", g.SlowdownUnits());
        rec.SetIntValue("SlowdownInterrupt", g.SlowdownInterrupt());
        rec.SetStringValue("COMPortName", g.COMPortName());
        rec.SetIntValue("COMPortBaud", g.COMPortBaud());
        rec.SetIntValue("COMPortDataBits", g.COMPortDataBits());
        rec.SetIntValue("COMPortParity", g.COMPortParity());
        rec.SetIntValue("COMPortStopBits", g.COMPortStopBits());
        userGame->Update(rec, true, false);
        ok = client.updateUserGame(userGame, applyToAll);
    }
    // The reason is read from the client's status after the call. In edit mode the object has
    // already been updated by then, so a failed call does not bring back its earlier values.
    if (!ok && show)
        show(client.Status().description, mtError);
    return ok;
}

} // namespace zul
