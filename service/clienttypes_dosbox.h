// The DOSBox settings of a game profile or user game, the settings options
// file that offers their choices, and the writer that turns a launch's
// settings into a DOSBox configuration file.
#pragma once

#include "foundation/KEZData.h"
#include "service/zulconsts_dosbox.h"

#include <memory>
#include <string>
#include <vector>

namespace zul {

class TKEZLogger;

// How a game is launched.
enum TZULClientLauncherMode { cmMultiplayer, cmSinglePlayer, cmSetup };

// One "DOSBoxSettings" object, held as an owned copy.
class TDOSBoxSettings {
public:
    explicit TDOSBoxSettings(const TKEZData &data);
    TDOSBoxSettings(const TDOSBoxSettings &) = delete;
    TDOSBoxSettings &operator=(const TDOSBoxSettings &) = delete;

    // Replaces the held object by a copy of data.
    void Update(const TKEZData &data);
    // Puts a copy of the held object into data under "DOSBoxSettings".
    void AddDataToJSON(TKEZData &data) const;

    // A member by index: False, 0 or "" when missing.
    bool GetBoolean(TDOSBoxSettingIndex setting) const;
    int GetInteger(TDOSBoxSettingIndex setting) const;
    std::string GetString(TDOSBoxSettingIndex setting) const;
    void SetBoolean(TDOSBoxSettingIndex setting, bool value);
    void SetInteger(TDOSBoxSettingIndex setting, int value);
    void SetString(TDOSBoxSettingIndex setting, const std::string &value);

    // On a whole record holding a "DOSBoxSettings" child: the member when
    // the key exists (a text only when it is not empty), def otherwise. The
    // record is not changed.
    static int GetValue(TKEZData &data, TDOSBoxSettingIndex setting, int def);
    static bool GetValue(TKEZData &data, TDOSBoxSettingIndex setting, bool def);
    static std::string GetValue(TKEZData &data, TDOSBoxSettingIndex setting, const std::string &def);
    static std::string GetValue(TKEZData &data, TDOSBoxSettingIndex setting, const char *def);
    // Stores the member, creating the "DOSBoxSettings" child when missing.
    static void SetValue(TKEZData &data, TDOSBoxSettingIndex setting, int value);
    static void SetValue(TKEZData &data, TDOSBoxSettingIndex setting, bool value);
    static void SetValue(TKEZData &data, TDOSBoxSettingIndex setting, const std::string &value);
    static void SetValue(TKEZData &data, TDOSBoxSettingIndex setting, const char *value);

    // One property per stored setting.
    bool Fullscreen() const { return GetBoolean(DOSBOX_SETTING_Fullscreen); }
    bool FullDouble() const { return GetBoolean(DOSBOX_SETTING_FullDouble); }
    bool KeepAspect() const { return GetBoolean(DOSBOX_SETTING_KeepAspect); }
    std::string VSync() const { return GetString(DOSBOX_SETTING_VSync); }
    int VSyncSkip() const { return GetInteger(DOSBOX_SETTING_VSyncSkip); }
    std::string VideoHardware() const { return GetString(DOSBOX_SETTING_VideoHardware); }
    std::string GraphicMode() const { return GetString(DOSBOX_SETTING_GraphicMode); }
    std::string TextureRenderer() const { return GetString(DOSBOX_SETTING_TextureRenderer); }
    std::string GLShader() const { return GetString(DOSBOX_SETTING_GLShader); }
    std::string GLShaderFile() const { return GetString(DOSBOX_SETTING_GLShaderFile); }
    std::string FullscreenResolution() const { return GetString(DOSBOX_SETTING_FullscreenResolution); }
    std::string WindowResolution() const { return GetString(DOSBOX_SETTING_WindowResolution); }
    std::string ScalingEngine() const { return GetString(DOSBOX_SETTING_ScalingEngine); }
    std::string Core() const { return GetString(DOSBOX_SETTING_Core); }
    std::string CPU() const { return GetString(DOSBOX_SETTING_CPU); }
    std::string Cycles() const { return GetString(DOSBOX_SETTING_Cycles); }
    int NumCycles() const { return GetInteger(DOSBOX_SETTING_NumCycles); }
    std::string JoystickType() const { return GetString(DOSBOX_SETTING_JoystickType); }
    bool JoystickTimed() const { return GetBoolean(DOSBOX_SETTING_JoystickTimed); }
    bool JoystickAutoFire() const { return GetBoolean(DOSBOX_SETTING_JoystickAutoFire); }
    bool JoystickSwap34() const { return GetBoolean(DOSBOX_SETTING_JoystickSwap34); }
    bool JoystickButtonWrap() const { return GetBoolean(DOSBOX_SETTING_JoystickButtonWrap); }
    bool JoystickCircularInput() const { return GetBoolean(DOSBOX_SETTING_JoystickCircularInput); }
    int JoystickDeadzone() const { return GetInteger(DOSBOX_SETTING_JoystickDeadzone); }
    bool PCSpeaker() const { return GetBoolean(DOSBOX_SETTING_PCSpeaker); }
    bool DisneySoundSource() const { return GetBoolean(DOSBOX_SETTING_DisneySoundSource); }
    std::string PCSpeakerRate() const { return GetString(DOSBOX_SETTING_PCSpeakerRate); }
    std::string TandyOption() const { return GetString(DOSBOX_SETTING_TandyOption); }
    std::string TandyRate() const { return GetString(DOSBOX_SETTING_TandyRate); }
    bool IBMPS1Audio() const { return GetBoolean(DOSBOX_SETTING_IBMPS1Audio); }
    bool Sound() const { return GetBoolean(DOSBOX_SETTING_Sound); }
    std::string MixerRate() const { return GetString(DOSBOX_SETTING_MixerRate); }
    std::string MixerBlockSize() const { return GetString(DOSBOX_SETTING_MixerBlockSize); }
    std::string MPU401Type() const { return GetString(DOSBOX_SETTING_MPU401Type); }
    std::string MIDIDevice() const { return GetString(DOSBOX_SETTING_MIDIDevice); }
    int SoundFont() const { return GetInteger(DOSBOX_SETTING_SoundFont); }
    std::string SoundFontFile() const { return GetString(DOSBOX_SETTING_SoundFontFile); }
    int SoundFontVolumeScale() const { return GetInteger(DOSBOX_SETTING_SoundFontVolumeScale); }
    std::string FSChorusCustom() const { return GetString(DOSBOX_SETTING_FSChorusCustom); }
    int FSReverb() const { return GetInteger(DOSBOX_SETTING_FSReverb); }
    std::string FSReverbCustom() const { return GetString(DOSBOX_SETTING_FSReverbCustom); }
    int FSChorus() const { return GetInteger(DOSBOX_SETTING_FSChorus); }
    std::string SBType() const { return GetString(DOSBOX_SETTING_SBType); }
    std::string SBBaseAddress() const { return GetString(DOSBOX_SETTING_SBBaseAddress); }
    std::string SBIRQ() const { return GetString(DOSBOX_SETTING_SBIRQ); }
    std::string SBDMA() const { return GetString(DOSBOX_SETTING_SBDMA); }
    std::string SBHighDMA() const { return GetString(DOSBOX_SETTING_SBHighDMA); }
    std::string SBOPLMode() const { return GetString(DOSBOX_SETTING_SBOPLMode); }
    std::string SBOPLEmuType() const { return GetString(DOSBOX_SETTING_SBOPLEmuType); }
    std::string SBOPLRate() const { return GetString(DOSBOX_SETTING_SBOPLRate); }
    bool SBModifyMixer() const { return GetBoolean(DOSBOX_SETTING_SBModifyMixer); }
    bool GUSEnabled() const { return GetBoolean(DOSBOX_SETTING_GUSEnabled); }
    std::string GUSBaseAddress() const { return GetString(DOSBOX_SETTING_GUSBaseAddress); }
    std::string GUSIRQ() const { return GetString(DOSBOX_SETTING_GUSIRQ); }
    std::string GUSDMA() const { return GetString(DOSBOX_SETTING_GUSDMA); }
    std::string GUSRate() const { return GetString(DOSBOX_SETTING_GUSRate); }
    int FrameSkip() const { return GetInteger(DOSBOX_SETTING_FrameSkip); }
    int MouseSensitivity() const { return GetInteger(DOSBOX_SETTING_MouseSensitivity); }
    bool MouseAutoLock() const { return GetBoolean(DOSBOX_SETTING_MouseAutoLock); }
    bool MouseRawInput() const { return GetBoolean(DOSBOX_SETTING_MouseRawInput); }
    int MemSize() const { return GetInteger(DOSBOX_SETTING_MemSize); }
    bool MemXMS() const { return GetBoolean(DOSBOX_SETTING_MemXMS); }
    bool MemEMS() const { return GetBoolean(DOSBOX_SETTING_MemEMS); }
    bool MemUMB() const { return GetBoolean(DOSBOX_SETTING_MemUMB); }
    std::string KeyboardLayout() const { return GetString(DOSBOX_SETTING_KeyboardLayout); }
    bool KeyboardUseScanCodes() const { return GetBoolean(DOSBOX_SETTING_KeyboardUseScanCodes); }
    bool WaitOnError() const { return GetBoolean(DOSBOX_SETTING_WaitOnError); }
    std::string FocusedPriority() const { return GetString(DOSBOX_SETTING_FocusedPriority); }
    std::string UnfocusedPriority() const { return GetString(DOSBOX_SETTING_UnfocusedPriority); }
    int Display() const { return GetInteger(DOSBOX_SETTING_Display); }
    bool WindowDecorations() const { return GetBoolean(DOSBOX_SETTING_WindowDecorations); }
    int Transparency() const { return GetInteger(DOSBOX_SETTING_Transparency); }
    std::string HostRate() const { return GetString(DOSBOX_SETTING_HostRate); }
    std::string PresentationMode() const { return GetString(DOSBOX_SETTING_PresentationMode); }
    bool MuteWhenInactive() const { return GetBoolean(DOSBOX_SETTING_MuteWhenInactive); }
    bool PauseWhenInactive() const { return GetBoolean(DOSBOX_SETTING_PauseWhenInactive); }
    std::string Screensaver() const { return GetString(DOSBOX_SETTING_ScreenSaver); }
    std::string HostRateCustom() const { return GetString(DOSBOX_SETTING_HostRateCustom); }
    std::string WindowPosition() const { return GetString(DOSBOX_SETTING_WindowPosition); }
    int WindowPositionTop() const { return GetInteger(DOSBOX_SETTING_WindowPositionTop); }
    int WindowPositionLeft() const { return GetInteger(DOSBOX_SETTING_WindowPositionLeft); }
    std::string CyclesProtected() const { return GetString(DOSBOX_SETTING_CyclesProtected); }
    int NumCyclesProtected() const { return GetInteger(DOSBOX_SETTING_NumCyclesProtected); }
    bool CPUThrottle() const { return GetBoolean(DOSBOX_SETTING_CPUThrottle); }
    std::string VideoMemSize() const { return GetString(DOSBOX_SETTING_VideoMemSize); }
    std::string VesaMode() const { return GetString(DOSBOX_SETTING_VesaMode); }
    std::string DOSRate() const { return GetString(DOSBOX_SETTING_DOSRate); }
    std::string DOSRateCustom() const { return GetString(DOSBOX_SETTING_DOSRateCustom); }
    std::string Aspect() const { return GetString(DOSBOX_SETTING_Aspect); }
    std::string IntegerScaling() const { return GetString(DOSBOX_SETTING_IntegerScaling); }
    std::string Viewport() const { return GetString(DOSBOX_SETTING_Viewport); }
    std::string ViewportCustom() const { return GetString(DOSBOX_SETTING_ViewportCustom); }
    std::string MT32Model() const { return GetString(DOSBOX_SETTING_MT32Model); }
    int CMSEmulation() const { return GetInteger(DOSBOX_SETTING_CMSEmulation); }
    bool IMFCEnabled() const { return GetBoolean(DOSBOX_SETTING_IMFCEnabled); }
    std::string IMFCBaseAddress() const { return GetString(DOSBOX_SETTING_IMFCBaseAddress); }
    std::string IMFCIRQ() const { return GetString(DOSBOX_SETTING_IMFCIRQ); }
    std::string InnovationSIDModel() const { return GetString(DOSBOX_SETTING_InnovationSIDModel); }
    std::string InnovationSIDClock() const { return GetString(DOSBOX_SETTING_InnovationSIDClock); }
    std::string InnovationSIDPort() const { return GetString(DOSBOX_SETTING_InnovationSIDPort); }
    std::string LPTDAC() const { return GetString(DOSBOX_SETTING_LPTDAC); }
    std::string PCSpeakerModel() const { return GetString(DOSBOX_SETTING_PCSpeakerModel); }
    std::string DOSVersion() const { return GetString(DOSBOX_SETTING_DOSVersion); }
    bool VGA8DotFont() const { return GetBoolean(DOSBOX_SETTING_VGA8DotFont); }
    bool Voodoo() const { return GetBoolean(DOSBOX_SETTING_Voodoo); }
    std::string VoodooMemSize() const { return GetString(DOSBOX_SETTING_VoodooMemSize); }
    std::string VoodooThreads() const { return GetString(DOSBOX_SETTING_VoodooThreads); }
    std::string VoodooThreadsCustom() const { return GetString(DOSBOX_SETTING_VoodooThreadsCustom); }
    bool VoodooBilinearFiltering() const { return GetBoolean(DOSBOX_SETTING_VoodooBilinearFiltering); }
    bool Negotiate() const { return GetBoolean(DOSBOX_SETTING_Negotiate); }
    bool Compressor() const { return GetBoolean(DOSBOX_SETTING_Compressor); }
    std::string Crossfeed() const { return GetString(DOSBOX_SETTING_Crossfeed); }
    std::string Reverb() const { return GetString(DOSBOX_SETTING_Reverb); }
    std::string Chorus() const { return GetString(DOSBOX_SETTING_Chorus); }

private:
    std::unique_ptr<TKEZData> FData;
};

// The settings options file: per option list its choices ("Options", each
// {"Name", "Value"}) and its "Default".
class TDOSBoxSettingsOptions {
public:
    // Loads the file; a missing or unreadable file leaves the record empty,
    // Loaded False and the reason in LastError, and is logged to logger.
    explicit TDOSBoxSettingsOptions(const std::string &filename, TKEZLogger *logger = nullptr);
    TDOSBoxSettingsOptions(const TDOSBoxSettingsOptions &) = delete;
    TDOSBoxSettingsOptions &operator=(const TDOSBoxSettingsOptions &) = delete;

    // The program folder's conf/dosboxsettings_staging.json.
    static std::string DefaultFileName();

    bool Loaded() const { return FLoaded; }
    const std::string &LastError() const { return FLastError; }

    // The "Options" array of a list; a node without elements when missing.
    TKEZData *GetOptions(TDOSBoxOptionIndex setting);
    // The list's "Default", "" when missing.
    std::string GetDefaultValue(TDOSBoxOptionIndex setting) const;
    // The "Name" of the first option whose "Value" equals value ignoring
    // case; "" when none does.
    std::string GetSettingName(TDOSBoxOptionIndex setting, const std::string &value);

private:
    std::unique_ptr<TKEZData> FData;
    bool FLoaded = false;
    std::string FLastError;
};

// The option lists a DOSBox program reads: DOSBox Staging's (the settings'
// own) or DOSBox 0.74's.
enum TDOSBoxFlavour { dfStaging, dfDOSBox074 };

// Tells the flavour from what "dosbox -version" printed: 0.74 when it names
// a version 0.74 of plain DOSBox, Staging otherwise.
TDOSBoxFlavour DOSBoxFlavourOfVersion(const std::string &versionOutput);
// Runs the program with "-version" (both flavours answer it and exit) and
// tells its flavour; the answer is kept per program file, size and time.
// Staging when the program does not answer (it is ended after three
// seconds) or is not a program file (a script is not asked). versionLine
// gets its first line.
TDOSBoxFlavour DetectDOSBoxFlavour(const std::string &program, std::string *versionLine = nullptr);

// True when md5 (hex, any case) names one of the local DOSBox builds the
// statistics drivers are known to work with: the "Builds" of
// conf/dosbox_builds.json in the program folder (the running program's
// when programFolder is empty).
bool IsKnownDOSBoxBuild(const std::string &md5, const std::string &programFolder = "");

// What the configuration writer takes from the client.
struct TDOSBoxINIClient {
    std::string UserPath;        // the account's own folder
    int SelectedProfileID = 0;   // the selected game profile
    TDOSBoxSettingsOptions *Options = nullptr;  // defaults of text settings; none: ""
    bool RunGameSetupWindowed = false;
    std::string ProgramPath;     // the program folder; empty: the running program's
};

// The DOSBox configuration of one launch. Every value is computed by the
// constructor from the launch document's "DOSBoxSettings"; WriteToIniFile
// edits a configuration file in place.
class TDOSBoxINISettings {
public:
    TDOSBoxINISettings(TKEZData &conf, const TDOSBoxINIClient &client, TZULClientLauncherMode mode);

    // The DOSBox folder (program folder + "dosbox/").
    const std::string &Path() const { return FPath; }
    // The capture folder of the selected profile.
    const std::string &CapturePath() const { return FCapturePath; }
    // The value written for "cpu_cycles".
    const std::string &CPUCycles() const { return FSettings[DOSBOX_SETTING_Cycles]; }
    // The value written for a setting; "" for a setting without an entry.
    const std::string &GetSettingValue(TDOSBoxSettingIndex setting) const { return FSettings[setting]; }
    int RelayType() const { return FRelayType; }
    // The flavour the file was last written for.
    TDOSBoxFlavour Flavour() const { return FFlavour; }

    // Writes every value, the [serial] and [ipx] sections, and removes
    // [autoexec] (the launcher appends its own). Other sections and keys of
    // the file stay as they are. False with LastError when a value holds a
    // control character (then the file is not touched) or the file cannot
    // be read or written.
    // For DOSBox 0.74 every value goes to 0.74's own key in its own form;
    // a value 0.74 has no choice for becomes its nearest one, and settings
    // it lacks are left out (and taken out of the file). Each such change is
    // added to notes, one line each, for the game log.
    bool WriteToIniFile(const std::string &filename, TDOSBoxFlavour flavour = dfStaging,
                        std::vector<std::string> *notes = nullptr);

    // Sets the [serial] section's serial1 line. False with LastError when
    // the value holds a control character or the file cannot be written.
    bool WriteSerialPort(const std::string &filename, const std::string &value);

    // Appends lines to the file's [autoexec] section, starting the section
    // with its comment line when it is missing. False with LastError,
    // writing nothing, when a line holds a control character or the file
    // cannot be written.
    static bool AppendAutoexec(const std::string &filename, const std::vector<std::string> &lines,
                               std::string *error = nullptr);

    // The configuration file of a launch: "zul-<id>.conf" in the game
    // folder. "" when the id does not make one plain file name.
    static std::string ConfFileName(const std::string &gamePath, const std::string &id);

    std::string LastError;

private:
    std::string FPath;
    std::string FCapturePath;
    TDOSBoxSettingFields FSettings;
    int FRelayType = 0;
    TDOSBoxFlavour FFlavour = dfStaging;
    TDOSBoxINISettingFields FINISectionFields;
};

} // namespace zul
