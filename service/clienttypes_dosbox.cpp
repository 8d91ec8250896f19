/*
 * Turns stored DOSBox settings into a configuration file. The TDOSBoxINISettings constructor
 * resolves the "DOSBoxSettings" child of the launch document, with defaults from the options file,
 * into one text per setting, and WriteToIniFile writes those texts for the chosen flavour. The
 * texts are made in Staging's form; for 0.74 a table and Value074 translate key and value at write
 * time. DetectDOSBoxFlavour finds the flavour by running the program. WriteSerialPort and
 * AppendAutoexec must come after WriteToIniFile, which resets what they change.
 */
#include "service/clienttypes_dosbox.h"

#include "foundation/KEZUtils.h"
#include "foundation/KEZLogger.h"
#include "platform/fileio.h"
#include "platform/ini.h"

#include "foundation/KEZProcess.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <fmt/printf.h>
#include <mutex>
#include <thread>
#include <strings.h>
#include <sys/stat.h>

namespace zul {

namespace {

const char *const SettingsKey = "DOSBoxSettings";

// The index is not checked: it must be a valid position in DOSBoxSettingFields.
const std::string &Key(TDOSBoxSettingIndex setting) { return DOSBoxSettingFields[setting]; }

bool SameTextAscii(const std::string &a, const std::string &b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

// Tab counts as a control character too. The loop variable is unsigned because bytes of 0x80 and
// above, as in UTF-8 text, would be negative in a signed char and pass for values below 0x20.
bool HasControlChar(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

// An empty path stays empty. Adding a slash to it would turn a relative location into the file
// system's root.
std::string WithSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

} // namespace

// ---------------------------------------------------------------------------
// TDOSBoxSettings

TDOSBoxSettings::TDOSBoxSettings(const TKEZData &data) : FData(data.Clone()) {}

// Replaces the whole set with a copy instead of merging: a setting missing from data is gone
// afterwards.
void TDOSBoxSettings::Update(const TKEZData &data) { FData = data.Clone(); }

void TDOSBoxSettings::AddDataToJSON(TKEZData &data) const { data.GetObjectValue(SettingsKey)->Assign(*FData); }

bool TDOSBoxSettings::GetBoolean(TDOSBoxSettingIndex setting) const { return FData->GetBoolValue(Key(setting)); }
int TDOSBoxSettings::GetInteger(TDOSBoxSettingIndex setting) const { return FData->GetIntValue(Key(setting)); }
std::string TDOSBoxSettings::GetString(TDOSBoxSettingIndex setting) const
{
    return FData->GetStringValue(Key(setting));
}
void TDOSBoxSettings::SetBoolean(TDOSBoxSettingIndex setting, bool value) { FData->SetBoolValue(Key(setting), value); }
void TDOSBoxSettings::SetInteger(TDOSBoxSettingIndex setting, int value) { FData->SetIntValue(Key(setting), value); }
void TDOSBoxSettings::SetString(TDOSBoxSettingIndex setting, const std::string &value)
{
    FData->SetStringValue(Key(setting), value);
}

namespace {

// The record's "DOSBoxSettings" child when the record has one; reading a
// setting never adds the child.
TKEZData *ExistingSettings(TKEZData &data)
{
    // The test comes first because GetObjectValue would otherwise add the missing child. The
    // setters below rely on just that to create it.
    return data.KeyExists(SettingsKey) ? data.GetObjectValue(SettingsKey) : nullptr;
}

} // namespace

int TDOSBoxSettings::GetValue(TKEZData &data, TDOSBoxSettingIndex setting, int def)
{
    TKEZData *s = ExistingSettings(data);
    // The default stands in for a missing key, not for a zero: a stored 0 is returned as 0.
    return s && s->KeyExists(Key(setting)) ? s->GetIntValue(Key(setting)) : def;
}

bool TDOSBoxSettings::GetValue(TKEZData &data, TDOSBoxSettingIndex setting, bool def)
{
    TKEZData *s = ExistingSettings(data);
    return s && s->KeyExists(Key(setting)) ? s->GetBoolValue(Key(setting)) : def;
}

std::string TDOSBoxSettings::GetValue(TKEZData &data, TDOSBoxSettingIndex setting, const std::string &def)
{
    TKEZData *s = ExistingSettings(data);
    if (!s || !s->KeyExists(Key(setting)))
        return def;
    // Unlike the number and boolean forms, a stored empty text counts as unset and gives the
    // default.
    std::string v = s->GetStringValue(Key(setting));
    return v.empty() ? def : v;
}

// This overload is needed for string literals: C++ prefers the built-in pointer-to-bool conversion
// to building a std::string, so without it a literal default would select the bool form. A null
// pointer is taken as "".
std::string TDOSBoxSettings::GetValue(TKEZData &data, TDOSBoxSettingIndex setting, const char *def)
{
    return GetValue(data, setting, std::string(def ? def : ""));
}

void TDOSBoxSettings::SetValue(TKEZData &data, TDOSBoxSettingIndex setting, int value)
{
    data.GetObjectValue(SettingsKey)->SetIntValue(Key(setting), value);
}

void TDOSBoxSettings::SetValue(TKEZData &data, TDOSBoxSettingIndex setting, bool value)
{
    data.GetObjectValue(SettingsKey)->SetBoolValue(Key(setting), value);
}

void TDOSBoxSettings::SetValue(TKEZData &data, TDOSBoxSettingIndex setting, const std::string &value)
{
    data.GetObjectValue(SettingsKey)->SetStringValue(Key(setting), value);
}

// As with GetValue, a literal would otherwise be stored as the boolean true.
void TDOSBoxSettings::SetValue(TKEZData &data, TDOSBoxSettingIndex setting, const char *value)
{
    SetValue(data, setting, std::string(value ? value : ""));
}

// ---------------------------------------------------------------------------
// TDOSBoxSettingsOptions

TDOSBoxSettingsOptions::TDOSBoxSettingsOptions(const std::string &filename, TKEZLogger *logger)
    : FData(std::make_unique<TKEZData>())
{
    // FData exists whatever happens here, so after a failed load the other methods still work and
    // find no options. FLoaded is set just when the file was read and gave at least one member; in
    // the other cases FLastError tells why.
    std::string text;
    if (!ReadWholeFile(filename, text)) {
        FLastError = fmt::sprintf("The DOSBox settings options file %s is missing or unreadable.", filename);
    } else {
        FData->SetAsJSON(text);
        if (FData->Empty())
            FLastError = fmt::sprintf("The DOSBox settings options file %s holds no options.", filename);
        else
            FLoaded = true;
    }
    if (!FLoaded && logger)
        logger->Log(FLastError, llError);
}

std::string TDOSBoxSettingsOptions::DefaultFileName() { return AppDir() + "conf/dosboxsettings_staging.json"; }

TKEZData *TDOSBoxSettingsOptions::GetOptions(TDOSBoxOptionIndex setting)
{
    return FData->GetObjectValue(DOSBoxOptionFields[setting])->GetObjectValue("Options");
}

std::string TDOSBoxSettingsOptions::GetDefaultValue(TDOSBoxOptionIndex setting) const
{
    // Tested first so that asking for the default of an unknown option does not add an empty
    // member to FData.
    if (!FData->KeyExists(DOSBoxOptionFields[setting]))
        return {};
    return FData->GetObjectValue(DOSBoxOptionFields[setting])->GetStringValue("Default");
}

// Gives the display name of a stored value by walking the option's list. Letter case is ignored
// and the first match wins; an unknown option or value gives "".
std::string TDOSBoxSettingsOptions::GetSettingName(TDOSBoxOptionIndex setting, const std::string &value)
{
    if (!FData->KeyExists(DOSBoxOptionFields[setting]))
        return {};
    TKEZData *options = GetOptions(setting);
    for (int i = 0; i < options->Count(); ++i) {
        TKEZData *o = options->GetItem(i);
        if (o && SameTextAscii(o->GetStringValue("Value"), value))
            return o->GetStringValue("Name");
    }
    return {};
}

// ---------------------------------------------------------------------------
// TDOSBoxINISettings

TDOSBoxINISettings::TDOSBoxINISettings(TKEZData &conf, const TDOSBoxINIClient &client, TZULClientLauncherMode mode)
{
    // An empty ProgramPath falls back to the application's folder. With "/opt/zul" the slash is
    // added and FPath becomes "/opt/zul/dosbox/".
    std::string program = WithSlash(client.ProgramPath.empty() ? AppDir() : client.ProgramPath);
    FPath = program + "dosbox/";
    // For profile 3 this ends in "capture/3/", below the user path.
    FCapturePath = WithSlash(WithSlash(client.UserPath) + fmt::sprintf("capture/%d", client.SelectedProfileID));
    // A launch document without a "Server" member gives relay type 0, for which WriteToIniFile
    // turns both the serial port and IPX off.
    FRelayType = conf.KeyExists("Server") ? conf.GetObjectValue("Server")->GetIntValue("RelayType") : 0;

    // Reading never adds members to the launch document.
    TKEZData empty;
    // data refers either to the document's own child or to the local empty record. The helpers
    // below capture it by reference, so they are usable just inside this constructor.
    TKEZData &data = conf.KeyExists(SettingsKey) ? *conf.GetObjectValue(SettingsKey) : empty;
    TDOSBoxSettingsOptions *options = client.Options;

    auto has = [&](TDOSBoxSettingIndex i) { return data.KeyExists(Key(i)); };
    // A stored empty text is treated like a missing key, so def applies to both.
    auto str = [&](TDOSBoxSettingIndex i, const std::string &def = {}) {
        std::string v = has(i) ? data.GetStringValue(Key(i)) : std::string();
        return v.empty() ? def : v;
    };
    // Without an options object, or for a setting that has no option list, the default is "".
    auto listDefault = [&](int list) {
        return options && list != DOSBOX_OPTION_NONE ? options->GetDefaultValue(TDOSBoxOptionIndex(list))
                                                      : std::string();
    };
    auto text = [&](TDOSBoxSettingIndex i) { return str(i, listDefault(DOSBoxSettingOptions[i])); };
    auto boolean = [&](TDOSBoxSettingIndex i, bool def) { return has(i) ? data.GetBoolValue(Key(i)) : def; };
    auto boolText = [&](TDOSBoxSettingIndex i, bool def) -> std::string { return boolean(i, def) ? "true" : "false"; };
    auto integer = [&](TDOSBoxSettingIndex i, int def) { return has(i) ? data.GetIntValue(Key(i)) : def; };
    auto intText = [&](TDOSBoxSettingIndex i, int def) { return std::to_string(integer(i, def)); };
    // 0, 1 and 2 are fixed words; another number, such as 3, takes the text of the companion
    // custom setting, which may be empty.
    auto threeWay = [&](TDOSBoxSettingIndex i, TDOSBoxSettingIndex custom) -> std::string {
        switch (integer(i, 0)) {
        case 0: return "auto";
        case 1: return "off";
        case 2: return "on";
        default: return str(custom);
        }
    };

    // The general loop has to run before the single assignments: several of them read the text it
    // stored, for example "custom" or "fixed", and replace it with the value that word refers to.
    auto &S = FSettings;
    // Plain text settings take the stored text or their list's default.
    for (int i = 0; i < DOSBOX_SETTING_COUNT; ++i)
        if (DOSBoxSettingTypes[i] == dstString && !DOSBoxINISettingFields[i].Section.empty())
            S[i] = text(TDOSBoxSettingIndex(i));

    S[DOSBOX_SETTING_Fullscreen] = boolText(DOSBOX_SETTING_Fullscreen, true);
    // Applied after the stored choice, so a setup run with this client option is windowed even
    // when the document asks for full screen.
    if (mode == cmSetup && client.RunGameSetupWindowed)
        S[DOSBOX_SETTING_Fullscreen] = "false";
    // The boolean decides whether the aspect text counts at all: when it is false the result is
    // "off", whatever mode is stored.
    S[DOSBOX_SETTING_KeepAspect] = boolean(DOSBOX_SETTING_KeepAspect, true) ? text(DOSBOX_SETTING_Aspect) : "off";
    S[DOSBOX_SETTING_VSyncSkip] = intText(DOSBOX_SETTING_VSyncSkip, 7000);
    // These two list entries are not shader names; they say that the name is in the separate file
    // setting.
    if (SameTextAscii(S[DOSBOX_SETTING_GLShader], "shader file") ||
        SameTextAscii(S[DOSBOX_SETTING_GLShader], "user shader file"))
        S[DOSBOX_SETTING_GLShader] = str(DOSBOX_SETTING_GLShaderFile);
    // "fixed" gives way to the number itself, so a stored count of 12000 is written as "12000",
    // and 3000 is used when none is stored.
    if (SameTextAscii(S[DOSBOX_SETTING_Cycles], "fixed"))
        S[DOSBOX_SETTING_Cycles] = intText(DOSBOX_SETTING_NumCycles, 3000);
    S[DOSBOX_SETTING_JoystickTimed] = boolText(DOSBOX_SETTING_JoystickTimed, true);
    S[DOSBOX_SETTING_JoystickAutoFire] = boolText(DOSBOX_SETTING_JoystickAutoFire, false);
    S[DOSBOX_SETTING_JoystickSwap34] = boolText(DOSBOX_SETTING_JoystickSwap34, false);
    S[DOSBOX_SETTING_JoystickButtonWrap] = boolText(DOSBOX_SETTING_JoystickButtonWrap, false);
    S[DOSBOX_SETTING_JoystickCircularInput] = boolText(DOSBOX_SETTING_JoystickCircularInput, false);
    S[DOSBOX_SETTING_JoystickDeadzone] = intText(DOSBOX_SETTING_JoystickDeadzone, 10);
    // The on/off switch and the speaker model are two stored settings but one DOSBox key, where
    // "none" means off.
    S[DOSBOX_SETTING_PCSpeaker] =
        boolean(DOSBOX_SETTING_PCSpeaker, true) ? text(DOSBOX_SETTING_PCSpeakerModel) : "none";
    S[DOSBOX_SETTING_IBMPS1Audio] = boolText(DOSBOX_SETTING_IBMPS1Audio, false);
    // The key asks the opposite question, so the boolean is turned round: sound on gives "false".
    S[DOSBOX_SETTING_Sound] = boolean(DOSBOX_SETTING_Sound, true) ? "false" : "true";  // "nosound"
    // A selection of 0 or less means the default sound font. Otherwise the file is written alone,
    // or with the volume scale behind it when that is positive: "my.sf2" with scale 80 becomes
    // "my.sf2 80".
    if (integer(DOSBOX_SETTING_SoundFont, 0) <= 0)
        S[DOSBOX_SETTING_SoundFont] = "default.sf2";
    else if (integer(DOSBOX_SETTING_SoundFontVolumeScale, 0) <= 0)
        S[DOSBOX_SETTING_SoundFont] = str(DOSBOX_SETTING_SoundFontFile);
    else
        S[DOSBOX_SETTING_SoundFont] = fmt::sprintf("%s %d", str(DOSBOX_SETTING_SoundFontFile),
                                                   integer(DOSBOX_SETTING_SoundFontVolumeScale, 0));
    S[DOSBOX_SETTING_FSReverb] = threeWay(DOSBOX_SETTING_FSReverb, DOSBOX_SETTING_FSReverbCustom);
    S[DOSBOX_SETTING_FSChorus] = threeWay(DOSBOX_SETTING_FSChorus, DOSBOX_SETTING_FSChorusCustom);
    S[DOSBOX_SETTING_SBModifyMixer] = boolText(DOSBOX_SETTING_SBModifyMixer, true);
    S[DOSBOX_SETTING_GUSEnabled] = boolText(DOSBOX_SETTING_GUSEnabled, false);
    S[DOSBOX_SETTING_MouseSensitivity] = intText(DOSBOX_SETTING_MouseSensitivity, 100);
    S[DOSBOX_SETTING_MouseAutoLock] = boolean(DOSBOX_SETTING_MouseAutoLock, true) ? "onstart" : "onclick";
    S[DOSBOX_SETTING_MouseRawInput] = boolText(DOSBOX_SETTING_MouseRawInput, true);
    S[DOSBOX_SETTING_MemSize] = intText(DOSBOX_SETTING_MemSize, 32);
    // The sizes 32 and 64 are written one lower, as "31" and "63"; other sizes, such as 16, stay
    // as stored.
    if (S[DOSBOX_SETTING_MemSize] == "32" || S[DOSBOX_SETTING_MemSize] == "64")
        S[DOSBOX_SETTING_MemSize] = std::to_string(integer(DOSBOX_SETTING_MemSize, 32) - 1);
    S[DOSBOX_SETTING_MemXMS] = boolText(DOSBOX_SETTING_MemXMS, true);
    S[DOSBOX_SETTING_MemEMS] = boolText(DOSBOX_SETTING_MemEMS, true);
    S[DOSBOX_SETTING_MemUMB] = boolText(DOSBOX_SETTING_MemUMB, true);
    S[DOSBOX_SETTING_WaitOnError] = boolText(DOSBOX_SETTING_WaitOnError, true);
    // Both priorities share one key, separated by a blank, for example "higher normal".
    // Priority074 splits this text again for 0.74.
    S[DOSBOX_SETTING_FocusedPriority] =
        text(DOSBOX_SETTING_FocusedPriority) + " " + text(DOSBOX_SETTING_UnfocusedPriority);
    S[DOSBOX_SETTING_Display] = intText(DOSBOX_SETTING_Display, 0);
    S[DOSBOX_SETTING_WindowDecorations] = boolText(DOSBOX_SETTING_WindowDecorations, true);
    S[DOSBOX_SETTING_Transparency] = intText(DOSBOX_SETTING_Transparency, 0);
    // Rates with decimals are written with "." whatever the locale: DOSBox
    // takes no other form.
    if (SameTextAscii(S[DOSBOX_SETTING_HostRate], "custom"))
        S[DOSBOX_SETTING_HostRate] = str(DOSBOX_SETTING_HostRateCustom, "23.000");
    S[DOSBOX_SETTING_MuteWhenInactive] = boolText(DOSBOX_SETTING_MuteWhenInactive, false);
    // In a multiplayer launch the stored choice is ignored and pausing stays off.
    S[DOSBOX_SETTING_PauseWhenInactive] =
        mode == cmMultiplayer ? "false" : boolText(DOSBOX_SETTING_PauseWhenInactive, false);
    // DOSBox reads the position as X,Y: the left edge first.
    if (SameTextAscii(S[DOSBOX_SETTING_WindowPosition], "custom"))
        S[DOSBOX_SETTING_WindowPosition] = fmt::sprintf("%d,%d", integer(DOSBOX_SETTING_WindowPositionLeft, 0),
                                                        integer(DOSBOX_SETTING_WindowPositionTop, 0));
    if (SameTextAscii(S[DOSBOX_SETTING_CyclesProtected], "fixed"))
        S[DOSBOX_SETTING_CyclesProtected] = intText(DOSBOX_SETTING_NumCyclesProtected, 60000);
    S[DOSBOX_SETTING_CPUThrottle] = boolText(DOSBOX_SETTING_CPUThrottle, false);
    if (SameTextAscii(S[DOSBOX_SETTING_DOSRate], "custom"))
        S[DOSBOX_SETTING_DOSRate] = str(DOSBOX_SETTING_DOSRateCustom, "24.000");
    // Besides "fit", which stays as it is, the stored word just points to the custom text, so that
    // text replaces it.
    if (!SameTextAscii(S[DOSBOX_SETTING_Viewport], "fit"))
        S[DOSBOX_SETTING_Viewport] = str(DOSBOX_SETTING_ViewportCustom);
    // From here on some values come from the program and not from the stored settings: the paths,
    // the mapper file, automounting and the start-up verbosity overwrite what the loop may have
    // stored.
    S[DOSBOX_SETTING_CapturePath] = FCapturePath;
    int gameID = conf.KeyExists("Game") ? conf.GetObjectValue("Game")->GetIntValue("ID") : 0;
    // Game 42 gets "mapper-42-STAGING.map". Value074 looks for the "-STAGING." part, so the two
    // places must change together.
    S[DOSBOX_SETTING_MapperFile] = fmt::sprintf("mapper-%d-%s.map", gameID, "STAGING");
    S[DOSBOX_SETTING_AutoMount] = "false";
    S[DOSBOX_SETTING_StartupVerbosity] = "quiet";
    S[DOSBOX_SETTING_MT32ROMDir] = program + "etc/mt32-roms/";
    // The stored number has three meanings: 0 or less is "auto", 1 is "false", and 2 or more is
    // "true".
    int cms = integer(DOSBOX_SETTING_CMSEmulation, 0);
    S[DOSBOX_SETTING_CMSEmulation] = cms <= 0 ? "auto" : cms == 1 ? "false" : "true";
    S[DOSBOX_SETTING_IMFCEnabled] = boolText(DOSBOX_SETTING_IMFCEnabled, false);
    S[DOSBOX_SETTING_VGA8DotFont] = boolText(DOSBOX_SETTING_VGA8DotFont, false);
    S[DOSBOX_SETTING_Voodoo] = boolText(DOSBOX_SETTING_Voodoo, true);
    // The list default is the fallback here, so the word "custom" is not written when no custom
    // count is stored.
    if (SameTextAscii(S[DOSBOX_SETTING_VoodooThreads], "custom"))
        S[DOSBOX_SETTING_VoodooThreads] = str(DOSBOX_SETTING_VoodooThreadsCustom, listDefault(DOSBOX_OPTION_VoodooThreads));
    S[DOSBOX_SETTING_VoodooBilinearFiltering] = boolText(DOSBOX_SETTING_VoodooBilinearFiltering, true);
    S[DOSBOX_SETTING_Negotiate] = boolText(DOSBOX_SETTING_Negotiate, false);
    S[DOSBOX_SETTING_Compressor] = boolean(DOSBOX_SETTING_Compressor, true) ? "on" : "off";
}

namespace {

// DOSBox 0.74's place and choices for a setting the writer fills.
struct T074Key {
    // The first pair names the setting as Staging does and is what Find074Key searches for; the
    // second pair tells where 0.74 expects it.
    const char *Section;
    const char *Key;
    const char *Section074;
    const char *Key074;
    // The choices in 0.74's order, the first being 0.74's default; empty:
    // any text; "bool": true or false.
    std::vector<std::string> Choices;
};

// A marker and not a real choice: Value074 compares a row's whole Choices list with it to
// recognise a true/false setting.
const std::vector<std::string> kBool{"bool"};

// The table is built on the first call, and the rows copy kBool, so kBool must be constructed by
// then. The order inside a choice list matters: Nearest074Choice falls back to the first element.
const std::vector<T074Key> &DOSBox074Keys()
{
    static const std::vector<T074Key> keys = {
        {"sdl", "fullscreen", "sdl", "fullscreen", kBool},
        {"sdl", "fullresolution", "sdl", "fullresolution", {}},
        {"sdl", "windowresolution", "sdl", "windowresolution", {}},
        {"sdl", "output", "sdl", "output", {"surface", "overlay", "opengl", "openglnb"}},
        {"sdl", "waitonerror", "sdl", "waitonerror", kBool},
        {"sdl", "priority", "sdl", "priority", {}},
        {"sdl", "mapperfile", "sdl", "mapperfile", {}},
        {"mouse", "mouse_sensitivity", "sdl", "sensitivity", {}},
        {"mouse", "mouse_capture", "sdl", "autolock", kBool},
        {"dosbox", "machine", "dosbox", "machine",
         {"svga_s3", "hercules", "cga", "tandy", "pcjr", "ega", "vgaonly", "svga_et3000", "svga_et4000",
          "svga_paradise", "vesa_nolfb", "vesa_oldvbe"}},
        {"dosbox", "memsize", "dosbox", "memsize", {}},
        {"capture", "capture_dir", "dosbox", "captures", {}},
        {"render", "aspect", "render", "aspect", kBool},
        {"cpu", "core", "cpu", "core", {"auto", "dynamic", "normal", "simple"}},
        {"cpu", "cputype", "cpu", "cputype", {"auto", "386", "386_slow", "486_slow", "pentium_slow", "386_prefetch"}},
        {"cpu", "cpu_cycles", "cpu", "cycles", {}},
        {"mixer", "nosound", "mixer", "nosound", kBool},
        {"mixer", "rate", "mixer", "rate", {"44100", "48000", "32000", "22050", "16000", "11025", "8000", "49716"}},
        {"mixer", "blocksize", "mixer", "blocksize", {"1024", "2048", "4096", "8192", "512", "256"}},
        {"midi", "mpu401", "midi", "mpu401", {"intelligent", "uart", "none"}},
        {"midi", "mididevice", "midi", "mididevice", {"default", "alsa", "oss", "none"}},
        {"sblaster", "sbtype", "sblaster", "sbtype", {"sb16", "sb1", "sb2", "sbpro1", "sbpro2", "gb", "none"}},
        {"sblaster", "sbbase", "sblaster", "sbbase", {"220", "240", "260", "280", "2a0", "2c0", "2e0", "300"}},
        {"sblaster", "irq", "sblaster", "irq", {"7", "5", "3", "9", "10", "11", "12"}},
        {"sblaster", "dma", "sblaster", "dma", {"1", "5", "0", "3", "6", "7"}},
        {"sblaster", "hdma", "sblaster", "hdma", {"5", "1", "0", "3", "6", "7"}},
        {"sblaster", "sbmixer", "sblaster", "sbmixer", kBool},
        {"sblaster", "oplmode", "sblaster", "oplmode", {"auto", "cms", "opl2", "dualopl2", "opl3", "none"}},
        {"gus", "gus", "gus", "gus", kBool},
        {"gus", "gusbase", "gus", "gusbase", {"240", "220", "260", "280", "2a0", "2c0", "2e0", "300"}},
        {"gus", "gusirq", "gus", "gusirq", {"5", "3", "7", "9", "10", "11", "12"}},
        {"gus", "gusdma", "gus", "gusdma", {"3", "0", "1", "5", "6", "7"}},
        {"speaker", "pcspeaker", "speaker", "pcspeaker", kBool},
        {"speaker", "tandy", "speaker", "tandy", {"auto", "on", "off"}},
        {"joystick", "joysticktype", "joystick", "joysticktype",
         {"auto", "2axis", "4axis", "4axis_2", "fcs", "ch", "none"}},
        {"joystick", "timed", "joystick", "timed", kBool},
        {"joystick", "autofire", "joystick", "autofire", kBool},
        {"joystick", "swap34", "joystick", "swap34", kBool},
        {"joystick", "buttonwrap", "joystick", "buttonwrap", kBool},
        {"dos", "xms", "dos", "xms", kBool},
        {"dos", "ems", "dos", "ems", kBool},
        {"dos", "umb", "dos", "umb", kBool},
        {"dos", "keyboardlayout", "dos", "keyboardlayout", {}},
    };
    return keys;
}

// Names are compared with letter case. Null means that 0.74 has no such setting; otherwise the
// pointer refers to the static table and stays valid.
const T074Key *Find074Key(const std::string &section, const std::string &key)
{
    for (const auto &k : DOSBox074Keys())
        if (section == k.Section && key == k.Key)
            return &k;
    return nullptr;
}

std::string Lower(std::string s)
{
    // The cast to unsigned char is required: std::tolower is undefined for negative values, which
    // bytes above 0x7f can be.
    for (char &c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool AllDigits(const std::string &s)
{
    // An empty text is refused, which also makes IsResolution reject "x480" and "640x". Signs and
    // blanks are refused as well.
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "640x480" and the like.
bool IsResolution(const std::string &s)
{
    // The text is split at the first "x", so "640x480x2" fails because its second half is not all
    // digits. The letter must be lower case, as Value074 provides it.
    const size_t x = s.find('x');
    return x != std::string::npos && AllDigits(s.substr(0, x)) && AllDigits(s.substr(x + 1));
}

// Staging's names that stand for one of 0.74's choices.
std::string Nearest074Choice(const T074Key &k, const std::string &value)
{
    const std::string key = k.Key074;
    // Value074 has already accepted the names 0.74 knows, so "openglnb" does not get here. Another
    // name starting with "opengl" becomes "opengl", and the rest become "surface".
    if (key == "output")
        return value.rfind("opengl", 0) == 0 ? "opengl" : "surface";
    if (key == "cputype") {
        // "386_fast" loses its suffix, while the 486 and Pentium families go to their "_slow"
        // names: "486" gives "486_slow". Other names fall through to the first choice, "auto".
        if (value == "386_fast")
            return "386";
        if (value.rfind("486", 0) == 0)
            return "486_slow";
        if (value.rfind("pentium", 0) == 0)
            return "pentium_slow";
    }
    if (key == "machine") {
        if (value.rfind("cga", 0) == 0)
            return "cga";
        if (value == "vga")
            return "vgaonly";
    }
    if (key == "oplmode" && value.rfind("opl3", 0) == 0)
        return "opl3";
    if (key == "oplmode" && value == "esfm")
        return "opl3";
    if (key == "joysticktype" && (value == "disabled" || value == "hidden"))
        return "none";
    // The row must have at least one choice; Value074 handles rows without choices before it calls
    // this.
    return k.Choices.front();
}

// Turns Staging's blank-separated pair into 0.74's comma form: "lowest pause" gives
// "lowest,pause". A missing or unknown word is replaced by "higher" for the focused and "normal"
// for the unfocused part, so "auto auto" gives "higher,normal".
std::string Priority074(const std::string &value)
{
    static const std::vector<std::string> levels{"lowest", "lower", "normal", "higher", "highest", "pause"};
    std::vector<std::string> parts;
    SplitText(' ', Lower(value), parts);
    // Repeated blanks leave empty parts, which would otherwise be taken for the unfocused word.
    parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
    std::string focused = parts.size() > 0 ? parts[0] : "higher";
    std::string unfocused = parts.size() > 1 ? parts[1] : "normal";
    // "pause" is accepted for the unfocused window alone; as the focused priority it becomes
    // "higher".
    if (std::find(levels.begin(), levels.end(), focused) == levels.end() || focused == "pause")
        focused = "higher";
    if (std::find(levels.begin(), levels.end(), unfocused) == levels.end())
        unfocused = "normal";
    return focused + "," + unfocused;
}

// The 0.74 form of a value, or false when it is to be left out; note says
// what became of a value 0.74 has no choice for.
bool Value074(const T074Key &k, const std::string &staging, std::string &out, std::string &note)
{
    const std::string key = k.Key074;
    // The tests below use the trimmed lower-case form, while staging keeps the original spelling
    // for notes, file names and free text.
    const std::string v = Lower(std::string(TrimBlanks(staging)));
    note.clear();
    // pcspeaker, aspect and autolock are marked kBool in the table but hold words in Staging, so
    // they must be handled before the kBool test. A speaker model other than the off words means
    // "true", and an empty text means "false".
    if (key == "pcspeaker") {
        out = v.empty() || v == "none" || v == "off" || v == "false" ? "false" : "true";
        return true;
    }
    if (key == "aspect") {
        out = v.empty() || v == "off" || v == "false" ? "false" : "true";
        return true;
    }
    // Staging's capture words have no direct counterpart: "onstart" and "onclick" both give
    // "true", and "nomouse" gives "false".
    if (key == "autolock") {
        out = v == "nomouse" ? "false" : "true";
        return true;
    }
    if (key == "priority") {
        out = Priority074(v);
        return true;
    }
    if (key == "mapperfile") {
        // The two flavours' key maps differ: each keeps a file of its own.
        out = staging;
        // "mapper-42-STAGING.map" becomes "mapper-42-074.map"; 9 is the length of "-STAGING.". A
        // name without that part is kept.
        const size_t at = out.rfind("-STAGING.");
        if (at != std::string::npos)
            out.replace(at, 9, "-074.");
        return !out.empty();
    }
    if (v.empty())
        return false;
    if (k.Choices == kBool) {
        if (v == "true" || v == "on" || v == "1" || v == "yes")
            out = "true";
        else if (v == "false" || v == "off" || v == "0" || v == "no")
            out = "false";
        else {
            // An unknown word counts as true, and the note reports the replacement.
            out = "true";
            note = fmt::sprintf("DOSBox 0.74 has no %s=%s; %s is used.", key, staging, out);
        }
        return true;
    }
    if (key == "cycles") {
        // A plain number, "auto" and "max" are kept. A longer form such as "max 80%" becomes
        // "auto" and is reported.
        out = v == "auto" || v == "max" || AllDigits(v) ? v : "auto";
        if (out != v)
            note = fmt::sprintf("DOSBox 0.74 has no cycles=%s; %s is used.", staging, out);
        return true;
    }
    if (key == "sensitivity") {
        // Staging may hold two numbers, and the first is used: "150,80" gives "150". When there is
        // no separator, find_first_of returns npos and substr takes the whole text.
        const std::string first = v.substr(0, v.find_first_of(", "));
        // The length limit keeps the number in the range atoi can convert. "0" is raised to 1 and
        // "99999" lowered to 1000, but a text that is not a short row of digits, such as "-50",
        // gives 100.
        const int n = AllDigits(first) && first.size() < 6 ? std::atoi(first.c_str()) : 100;
        out = std::to_string(std::clamp(n, 1, 1000));
        return true;
    }
    if (key == "memsize") {
        // A size that is not a number gives 16. Larger sizes are cut to 63, so "128" is written as
        // "63", without a note.
        const int n = AllDigits(v) && v.size() < 6 ? std::atoi(v.c_str()) : 16;
        out = std::to_string(std::clamp(n, 1, 63));
        return true;
    }
    if (key == "windowresolution" || key == "fullresolution") {
        // The fallback depends on the key: "default" becomes "original" for the window and
        // "desktop" for full screen.
        const char *fallback = key == "windowresolution" ? "original" : "desktop";
        out = v == "original" || v == "desktop" || IsResolution(v) ? v : fallback;
        if (out != v)
            note = fmt::sprintf("DOSBox 0.74 has no %s=%s; %s is used.", key, staging, out);
        return true;
    }
    // Free text goes through in its original spelling, not the lower-case form.
    if (k.Choices.empty()) {
        out = staging;
        return true;
    }
    if (std::find(k.Choices.begin(), k.Choices.end(), v) != k.Choices.end()) {
        out = v;
        return true;
    }
    out = Nearest074Choice(k, v);
    note = fmt::sprintf("DOSBox 0.74 has no %s=%s; %s is used.", key, staging, out);
    return true;
}

} // namespace

TDOSBoxFlavour DOSBoxFlavourOfVersion(const std::string &versionOutput)
{
    // Staging is looked for first, so a text that names both counts as Staging. So does a text
    // that names neither, including the empty output of a program that failed to run.
    const std::string text = Lower(versionOutput);
    if (text.find("staging") != std::string::npos)
        return dfStaging;
    return text.find("dosbox version 0.74") != std::string::npos ? dfDOSBox074 : dfStaging;
}

// Runs the program with -version at most once for the same path, size and modification time in the
// normal case, and remembers the answer for the life of the process. A file that is not an ELF
// program is not run and counts as Staging with an empty version line.
TDOSBoxFlavour DetectDOSBoxFlavour(const std::string &program, std::string *versionLine)
{
    constexpr int kVersionWaitMs = 3000;
    struct TKnown {
        std::string Program;
        int64_t Size = -1;
        int64_t Time = 0;
        TDOSBoxFlavour Flavour = dfStaging;
        std::string Line;
    };
    static std::mutex lock;
    static std::vector<TKnown> known;
    struct stat st {};
    const bool exists = ::stat(program.c_str(), &st) == 0;
    // A missing file is remembered under size -1 and time 0, so it is looked at again once it
    // exists. Replacing the program changes its size or time and has the same effect.
    const int64_t size = exists ? static_cast<int64_t>(st.st_size) : -1;
    const int64_t time = exists ? static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
    {
        // The lock covers the list but not the run of the program, so a slow program does not hold
        // up other lookups. Two threads may then ask the same program at once; both answers are
        // added, and later lookups use the first.
        std::lock_guard g(lock);
        for (const auto &k : known)
            if (k.Program == program && k.Size == size && k.Time == time) {
                if (versionLine)
                    *versionLine = k.Line;
                return k.Flavour;
            }
    }
    std::string output;
    // Only a program file is asked: a script standing in for DOSBox may do
    // anything with an argument it does not know.
    char magic[4] = {};
    if (FILE *f = std::fopen(program.c_str(), "rb")) {
        // A file shorter than four bytes must not pass the comparison below.
        if (std::fread(magic, 1, sizeof magic, f) != sizeof magic)
            magic[0] = 0;
        std::fclose(f);
    }
    const bool programFile = std::memcmp(magic, "\x7f" "ELF", 4) == 0;
    // Without a display either flavour still answers at once; no window
    // opens. A program that does not end by itself is ended.
    std::mutex runLock;
    std::condition_variable runEnded;
    bool ended = false;
    TProcessHandle handle = kNoProcessHandle;
    // This return has to come before the watchdog is started: destroying a std::thread that has
    // not been joined ends the whole process.
    if (!programFile) {
        if (versionLine)
            versionLine->clear();
        std::lock_guard g(lock);
        known.push_back(TKnown{program, size, time, dfStaging, ""});
        return dfStaging;
    }
    std::thread watchdog([&] {
        std::unique_lock l(runLock);
        // The condition is also checked before waiting, so a program that ends before the watchdog
        // gets here is not waited for. On a timeout the handle is used with runLock held, which
        // keeps the end callback from clearing it at that moment.
        if (!runEnded.wait_for(l, std::chrono::milliseconds(kVersionWaitMs), [&] { return ended; }))
            TerminateProcessHandle(handle);
    });
    // The callbacks refer to locals of this function, so RunProcess must not return while the
    // program can still call them. The first stores the handle for the watchdog and the second
    // clears it, so that a finished process is not terminated.
    RunProcess(
        program, {"-version"},
        [&](void *, uint32_t, uint32_t, TProcessHandle h) {
            std::lock_guard l(runLock);
            handle = h;
        },
        [&](void *, uint32_t, uint32_t, TProcessHandle) {
            std::lock_guard l(runLock);
            handle = kNoProcessHandle;
        },
        nullptr, "", true,
        [&output](const std::string &line, void *) {
            // The size is tested before a line is added, so the text can pass 4096 bytes by one
            // line; further lines are dropped.
            if (output.size() < 4096)
                output += line + "\n";
        },
        true, false);
    {
        std::lock_guard l(runLock);
        ended = true;
    }
    runEnded.notify_all();
    // The watchdog uses runLock, runEnded and handle by reference and must be finished before they
    // go out of scope.
    watchdog.join();
    TKnown entry{program, size, time, DOSBoxFlavourOfVersion(output), ""};
    std::string all(TrimBlanks(output));
    // The version line is the first line of the trimmed output; with a single line find returns
    // npos and the whole text is taken.
    entry.Line = all.substr(0, all.find('\n'));
    if (versionLine)
        *versionLine = entry.Line;
    std::lock_guard g(lock);
    known.push_back(entry);
    return entry.Flavour;
}

bool IsKnownDOSBoxBuild(const std::string &md5, const std::string &programFolder)
{
    // An empty checksum is refused at once, since it would equal the empty text read from an entry
    // without "MD5". A list that is missing or cannot be parsed gives false too, and letter case
    // in the checksum does not matter.
    if (md5.empty())
        return false;
    std::string text;
    if (!ReadWholeFile(WithSlash(programFolder.empty() ? AppDir() : programFolder) + "conf/dosbox_builds.json", text))
        return false;
    TKEZData list;
    if (!list.SetAsJSON(text))
        return false;
    TKEZData *builds = list.GetObjectValue("Builds");
    for (int i = 0; i < builds->Count(); ++i)
        if (SameTextAscii(builds->GetItem(i)->GetStringValue("MD5"), md5))
            return true;
    return false;
}

// Checks the resolved texts, changes the ini file in memory and saves it once at the end, so a
// refused value leaves the file as it was. For 0.74, keys without a counterpart are removed and
// translated ones moved to their 0.74 place. notes, which may be null, receives a sentence per
// replacement and one for the settings left out.
bool TDOSBoxINISettings::WriteToIniFile(const std::string &filename, TDOSBoxFlavour flavour,
                                        std::vector<std::string> *notes)
{
    LastError.clear();
    FINISectionFields = DOSBoxINISettingFields;
    // A value may come from the launch document; one holding a line break
    // would add keys, sections or start-up commands of its own.
    for (int i = 0; i < DOSBOX_SETTING_COUNT; ++i)
        if (!FINISectionFields[i].Section.empty() && HasControlChar(FSettings[i])) {
            LastError = fmt::sprintf("The DOSBox setting %s holds a control character; the configuration "
                                     "file was not written.",
                                     DOSBoxSettingFields[i]);
            return false;
        }
    TMemIniFile ini(filename);
    bool ok = true;
    std::vector<std::string> leftOut;
    for (int i = 0; i < DOSBOX_SETTING_COUNT; ++i) {
        const auto &f = FINISectionFields[i];
        if (f.Section.empty() || f.Field.empty())
            continue;
        if (flavour == dfStaging) {
            // The write stands to the left of && so that it still runs after an earlier failure;
            // ok remembers that one failed.
            ok = ini.WriteString(f.Section, f.Field, FSettings[i]) && ok;
            continue;
        }
        const T074Key *k = Find074Key(f.Section, f.Field);
        std::string value, note;
        if (!k) {
            // 0.74 would ignore it; the file says only what 0.74 does.
            if (ini.ValueExists(f.Section, f.Field))
                ini.DeleteKey(f.Section, f.Field);
            leftOut.push_back(f.Field);
            continue;
        }
        // Where 0.74 uses another section or key, Staging's entry is removed: [cpu] cpu_cycles
        // goes and [cpu] cycles is written below. The std::string conversion matters, because
        // comparing the char pointers would compare addresses.
        if (std::string(k->Section) != k->Section074 || std::string(k->Key) != k->Key074)
            if (ini.ValueExists(f.Section, f.Field))
                ini.DeleteKey(f.Section, f.Field);
        if (!Value074(*k, FSettings[i], value, note))
            continue;
        if (!note.empty() && notes)
            notes->push_back(note);
        ok = ini.WriteString(k->Section074, k->Key074, value) && ok;
    }
    if (!leftOut.empty() && notes) {
        std::string names;
        for (const auto &name : leftOut)
            names += (names.empty() ? "" : ", ") + name;
        notes->push_back("DOSBox 0.74 has no setting for " + names + "; they are left out.");
    }
    // Relay type 2 puts "dummy" on the first serial port and type 1 turns IPX on; other types
    // leave both off. WriteSerialPort sets this same key, so a later call here would undo its
    // value.
    ok = ini.WriteString("serial", "serial1", FRelayType == 2 ? "dummy" : "disabled") && ok;
    for (const char *port : {"serial2", "serial3", "serial4"})
        ok = ini.WriteString("serial", port, "disabled") && ok;
    ok = ini.WriteString("ipx", "ipx", FRelayType == 1 ? "true" : "false") && ok;
    // Start-up lines from an earlier launch are dropped, so AppendAutoexec has to be called after
    // this method.
    ok = ini.EraseSection("autoexec") && ok;
    // UpdateFile is not reached when a write was refused. In that case the ini object may have no
    // error text, and a general one is used.
    if (!ok || !ini.UpdateFile()) {
        LastError = fmt::sprintf("Unable to write the DOSBox configuration file %s: %s", filename,
                                 ini.LastError().empty() ? std::string("a value was refused") : ini.LastError());
        return false;
    }
    // The flavour is recorded after the file is saved; a failed write leaves the former one.
    FFlavour = flavour;
    return true;
}

bool TDOSBoxINISettings::WriteSerialPort(const std::string &filename, const std::string &value)
{
    LastError.clear();
    // A line break in the value could start a new key or section in the file.
    if (HasControlChar(value)) {
        LastError = "The serial port setting holds a control character.";
        return false;
    }
    TMemIniFile ini(filename);
    if (!ini.WriteString("serial", "serial1", value) || !ini.UpdateFile()) {
        LastError = fmt::sprintf("Unable to write the DOSBox configuration file %s: %s", filename, ini.LastError());
        return false;
    }
    return true;
}

bool TDOSBoxINISettings::AppendAutoexec(const std::string &filename, const std::vector<std::string> &lines,
                                        std::string *error)
{
    // The lines are checked before the file is opened, so one bad line means that none is added.
    for (auto &line : lines)
        if (HasControlChar(line)) {
            if (error)
                *error = fmt::sprintf("The start-up line \"%s\" holds a control character.", line);
            return false;
        }
    TMemIniFile ini(filename);
    std::vector<std::string> all;
    // Existing lines are kept and the new ones follow them, so repeated calls build up the section
    // in call order. A file without the section gets the heading line first.
    if (ini.SectionExists("autoexec"))
        all = ini.ReadSectionLines("autoexec");
    else
        all.push_back("# Lines in this section will be run at startup.");
    all.insert(all.end(), lines.begin(), lines.end());
    if (!ini.WriteSectionLines("autoexec", all) || !ini.UpdateFile()) {
        if (error)
            *error = fmt::sprintf("Unable to write the start-up lines of %s: %s", filename,
                                  ini.LastError().empty() ? std::string("a line was refused") : ini.LastError());
        return false;
    }
    return true;
}

std::string TDOSBoxINISettings::ConfFileName(const std::string &gamePath, const std::string &id)
{
    // A refused id gives an empty name, which callers have to test for before using it as a path.
    // An accepted id of "12" gives "zul-12.conf" in the game's folder.
    if (!IsSafeRelativeName(id, true))
        return {};
    return SafeJoinPath(gamePath, "zul-" + id + ".conf", true);
}

} // namespace zul
