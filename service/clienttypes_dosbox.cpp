#include "service/clienttypes_dosbox.h"

#include "foundation/KEZUtils.h"
#include "foundation/KEZLogger.h"
#include "platform/fileio.h"
#include "platform/ini.h"

#include <fmt/printf.h>
#include <strings.h>

namespace zul {

namespace {

const char *const SettingsKey = "DOSBoxSettings";

const std::string &Key(TDOSBoxSettingIndex setting) { return DOSBoxSettingFields[setting]; }

bool SameTextAscii(const std::string &a, const std::string &b) { return ::strcasecmp(a.c_str(), b.c_str()) == 0; }

bool HasControlChar(const std::string &s)
{
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f)
            return true;
    return false;
}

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
    return data.KeyExists(SettingsKey) ? data.GetObjectValue(SettingsKey) : nullptr;
}

} // namespace

int TDOSBoxSettings::GetValue(TKEZData &data, TDOSBoxSettingIndex setting, int def)
{
    TKEZData *s = ExistingSettings(data);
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
    std::string v = s->GetStringValue(Key(setting));
    return v.empty() ? def : v;
}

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

void TDOSBoxSettings::SetValue(TKEZData &data, TDOSBoxSettingIndex setting, const char *value)
{
    SetValue(data, setting, std::string(value ? value : ""));
}

// ---------------------------------------------------------------------------
// TDOSBoxSettingsOptions

TDOSBoxSettingsOptions::TDOSBoxSettingsOptions(const std::string &filename, TKEZLogger *logger)
    : FData(std::make_unique<TKEZData>())
{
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
    if (!FData->KeyExists(DOSBoxOptionFields[setting]))
        return {};
    return FData->GetObjectValue(DOSBoxOptionFields[setting])->GetStringValue("Default");
}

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
    std::string program = WithSlash(client.ProgramPath.empty() ? AppDir() : client.ProgramPath);
    FPath = program + "dosbox/";
    FCapturePath = WithSlash(WithSlash(client.UserPath) + fmt::sprintf("capture/%d", client.SelectedProfileID));
    FRelayType = conf.KeyExists("Server") ? conf.GetObjectValue("Server")->GetIntValue("RelayType") : 0;

    // Reading never adds members to the launch document.
    TKEZData empty;
    TKEZData &data = conf.KeyExists(SettingsKey) ? *conf.GetObjectValue(SettingsKey) : empty;
    TDOSBoxSettingsOptions *options = client.Options;

    auto has = [&](TDOSBoxSettingIndex i) { return data.KeyExists(Key(i)); };
    auto str = [&](TDOSBoxSettingIndex i, const std::string &def = {}) {
        std::string v = has(i) ? data.GetStringValue(Key(i)) : std::string();
        return v.empty() ? def : v;
    };
    auto listDefault = [&](int list) {
        return options && list != DOSBOX_OPTION_NONE ? options->GetDefaultValue(TDOSBoxOptionIndex(list))
                                                      : std::string();
    };
    auto text = [&](TDOSBoxSettingIndex i) { return str(i, listDefault(DOSBoxSettingOptions[i])); };
    auto boolean = [&](TDOSBoxSettingIndex i, bool def) { return has(i) ? data.GetBoolValue(Key(i)) : def; };
    auto boolText = [&](TDOSBoxSettingIndex i, bool def) -> std::string { return boolean(i, def) ? "true" : "false"; };
    auto integer = [&](TDOSBoxSettingIndex i, int def) { return has(i) ? data.GetIntValue(Key(i)) : def; };
    auto intText = [&](TDOSBoxSettingIndex i, int def) { return std::to_string(integer(i, def)); };
    auto threeWay = [&](TDOSBoxSettingIndex i, TDOSBoxSettingIndex custom) -> std::string {
        switch (integer(i, 0)) {
        case 0: return "auto";
        case 1: return "off";
        case 2: return "on";
        default: return str(custom);
        }
    };

    auto &S = FSettings;
    // Plain text settings take the stored text or their list's default.
    for (int i = 0; i < DOSBOX_SETTING_COUNT; ++i)
        if (DOSBoxSettingTypes[i] == dstString && !DOSBoxINISettingFields[i].Section.empty())
            S[i] = text(TDOSBoxSettingIndex(i));

    S[DOSBOX_SETTING_Fullscreen] = boolText(DOSBOX_SETTING_Fullscreen, true);
    if (mode == cmSetup && client.RunGameSetupWindowed)
        S[DOSBOX_SETTING_Fullscreen] = "false";
    S[DOSBOX_SETTING_KeepAspect] = boolean(DOSBOX_SETTING_KeepAspect, true) ? text(DOSBOX_SETTING_Aspect) : "off";
    S[DOSBOX_SETTING_VSyncSkip] = intText(DOSBOX_SETTING_VSyncSkip, 7000);
    if (SameTextAscii(S[DOSBOX_SETTING_GLShader], "shader file") ||
        SameTextAscii(S[DOSBOX_SETTING_GLShader], "user shader file"))
        S[DOSBOX_SETTING_GLShader] = str(DOSBOX_SETTING_GLShaderFile);
    if (SameTextAscii(S[DOSBOX_SETTING_Cycles], "fixed"))
        S[DOSBOX_SETTING_Cycles] = intText(DOSBOX_SETTING_NumCycles, 3000);
    S[DOSBOX_SETTING_JoystickTimed] = boolText(DOSBOX_SETTING_JoystickTimed, true);
    S[DOSBOX_SETTING_JoystickAutoFire] = boolText(DOSBOX_SETTING_JoystickAutoFire, false);
    S[DOSBOX_SETTING_JoystickSwap34] = boolText(DOSBOX_SETTING_JoystickSwap34, false);
    S[DOSBOX_SETTING_JoystickButtonWrap] = boolText(DOSBOX_SETTING_JoystickButtonWrap, false);
    S[DOSBOX_SETTING_JoystickCircularInput] = boolText(DOSBOX_SETTING_JoystickCircularInput, false);
    S[DOSBOX_SETTING_JoystickDeadzone] = intText(DOSBOX_SETTING_JoystickDeadzone, 10);
    S[DOSBOX_SETTING_PCSpeaker] =
        boolean(DOSBOX_SETTING_PCSpeaker, true) ? text(DOSBOX_SETTING_PCSpeakerModel) : "none";
    S[DOSBOX_SETTING_IBMPS1Audio] = boolText(DOSBOX_SETTING_IBMPS1Audio, false);
    S[DOSBOX_SETTING_Sound] = boolean(DOSBOX_SETTING_Sound, true) ? "false" : "true";  // "nosound"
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
    if (S[DOSBOX_SETTING_MemSize] == "32" || S[DOSBOX_SETTING_MemSize] == "64")
        S[DOSBOX_SETTING_MemSize] = std::to_string(integer(DOSBOX_SETTING_MemSize, 32) - 1);
    S[DOSBOX_SETTING_MemXMS] = boolText(DOSBOX_SETTING_MemXMS, true);
    S[DOSBOX_SETTING_MemEMS] = boolText(DOSBOX_SETTING_MemEMS, true);
    S[DOSBOX_SETTING_MemUMB] = boolText(DOSBOX_SETTING_MemUMB, true);
    S[DOSBOX_SETTING_WaitOnError] = boolText(DOSBOX_SETTING_WaitOnError, true);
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
    if (!SameTextAscii(S[DOSBOX_SETTING_Viewport], "fit"))
        S[DOSBOX_SETTING_Viewport] = str(DOSBOX_SETTING_ViewportCustom);
    S[DOSBOX_SETTING_CapturePath] = FCapturePath;
    int gameID = conf.KeyExists("Game") ? conf.GetObjectValue("Game")->GetIntValue("ID") : 0;
    S[DOSBOX_SETTING_MapperFile] = fmt::sprintf("mapper-%d-%s.map", gameID, "STAGING");
    S[DOSBOX_SETTING_AutoMount] = "false";
    S[DOSBOX_SETTING_StartupVerbosity] = "quiet";
    S[DOSBOX_SETTING_MT32ROMDir] = program + "etc/mt32-roms/";
    int cms = integer(DOSBOX_SETTING_CMSEmulation, 0);
    S[DOSBOX_SETTING_CMSEmulation] = cms <= 0 ? "auto" : cms == 1 ? "false" : "true";
    S[DOSBOX_SETTING_IMFCEnabled] = boolText(DOSBOX_SETTING_IMFCEnabled, false);
    S[DOSBOX_SETTING_VGA8DotFont] = boolText(DOSBOX_SETTING_VGA8DotFont, false);
    S[DOSBOX_SETTING_Voodoo] = boolText(DOSBOX_SETTING_Voodoo, true);
    if (SameTextAscii(S[DOSBOX_SETTING_VoodooThreads], "custom"))
        S[DOSBOX_SETTING_VoodooThreads] = str(DOSBOX_SETTING_VoodooThreadsCustom, listDefault(DOSBOX_OPTION_VoodooThreads));
    S[DOSBOX_SETTING_VoodooBilinearFiltering] = boolText(DOSBOX_SETTING_VoodooBilinearFiltering, true);
    S[DOSBOX_SETTING_Negotiate] = boolText(DOSBOX_SETTING_Negotiate, false);
    S[DOSBOX_SETTING_Compressor] = boolean(DOSBOX_SETTING_Compressor, true) ? "on" : "off";
}

bool TDOSBoxINISettings::WriteToIniFile(const std::string &filename)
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
    for (int i = 0; i < DOSBOX_SETTING_COUNT; ++i) {
        const auto &f = FINISectionFields[i];
        if (!f.Section.empty() && !f.Field.empty())
            ok = ini.WriteString(f.Section, f.Field, FSettings[i]) && ok;
    }
    ok = ini.WriteString("serial", "serial1", FRelayType == 2 ? "dummy" : "disabled") && ok;
    for (const char *port : {"serial2", "serial3", "serial4"})
        ok = ini.WriteString("serial", port, "disabled") && ok;
    ok = ini.WriteString("ipx", "ipx", FRelayType == 1 ? "true" : "false") && ok;
    ok = ini.EraseSection("autoexec") && ok;
    if (!ok || !ini.UpdateFile()) {
        LastError = fmt::sprintf("Unable to write the DOSBox configuration file %s: %s", filename,
                                 ini.LastError().empty() ? std::string("a value was refused") : ini.LastError());
        return false;
    }
    return true;
}

bool TDOSBoxINISettings::AppendAutoexec(const std::string &filename, const std::vector<std::string> &lines,
                                        std::string *error)
{
    for (auto &line : lines)
        if (HasControlChar(line)) {
            if (error)
                *error = fmt::sprintf("The start-up line \"%s\" holds a control character.", line);
            return false;
        }
    TMemIniFile ini(filename);
    std::vector<std::string> all;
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
    if (!IsSafeRelativeName(id, true))
        return {};
    return SafeJoinPath(gamePath, "zul-" + id + ".conf", true);
}

} // namespace zul
