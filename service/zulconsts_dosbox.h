// Setting indexes and key tables of the DOSBox settings: the member names of
// a "DOSBoxSettings" object, the option lists of the settings options file,
// and the configuration-file entry each setting is written to.
#pragma once

#include <array>
#include <string>

namespace zul {

// Ties each DOSBox setting to its rows in four parallel tables: stored member name, JSON type,
// option list and configuration-file entry. A setting index selects the same row in each of them.
// The option table then yields a second index, which selects a name in DOSBoxOptionFields unless
// it is DOSBOX_OPTION_NONE. For example, FullscreenResolution is setting 10, stored as a string;
// its option index is 4, which names the "FullResolutions" list, and its entry is "fullresolution"
// in section "sdl".
constexpr int DOSBOX_SETTING_COUNT = 119;
// Both counts are typed by hand and size the arrays, so each must stay one above the last value of
// its enumeration: 118 for settings, 58 for options. An initializer longer than the count does not
// compile, but a shorter one does and leaves empty or zero rows at the end.
constexpr int DOSBOX_OPTION_COUNT = 59;

// Values run from 0 without gaps, and position is the meaning: a setting inserted in the middle
// shifts all later ones, so its row must go in at the same place in all four setting tables. A
// forgotten row moves the following rows up and leaves a zero last row, which reads as dstNone in
// the types and as option list 0, not DOSBOX_OPTION_NONE, in the options.
enum TDOSBoxSettingIndex : int {
    DOSBOX_SETTING_Fullscreen,
    DOSBOX_SETTING_FullDouble,
    DOSBOX_SETTING_KeepAspect,
    DOSBOX_SETTING_VSync,
    DOSBOX_SETTING_VSyncSkip,
    DOSBOX_SETTING_VideoHardware,
    DOSBOX_SETTING_GraphicMode,
    DOSBOX_SETTING_TextureRenderer,
    DOSBOX_SETTING_GLShader,
    DOSBOX_SETTING_GLShaderFile,
    DOSBOX_SETTING_FullscreenResolution,
    DOSBOX_SETTING_WindowResolution,
    DOSBOX_SETTING_ScalingEngine,
    DOSBOX_SETTING_Core,
    DOSBOX_SETTING_CPU,
    DOSBOX_SETTING_Cycles,
    // Stored as an integer without an entry of its own, whereas Cycles is a string with an option
    // list and the "cpu_cycles" entry.
    DOSBOX_SETTING_NumCycles,
    DOSBOX_SETTING_JoystickType,
    DOSBOX_SETTING_JoystickTimed,
    DOSBOX_SETTING_JoystickAutoFire,
    DOSBOX_SETTING_JoystickSwap34,
    DOSBOX_SETTING_JoystickButtonWrap,
    DOSBOX_SETTING_JoystickCircularInput,
    DOSBOX_SETTING_JoystickDeadzone,
    DOSBOX_SETTING_PCSpeaker,
    DOSBOX_SETTING_DisneySoundSource,
    DOSBOX_SETTING_PCSpeakerRate,
    DOSBOX_SETTING_TandyOption,
    DOSBOX_SETTING_TandyRate,
    DOSBOX_SETTING_IBMPS1Audio,
    // The entry for this boolean is "nosound" in section "mixer", a key whose name has the
    // opposite sense.
    DOSBOX_SETTING_Sound,
    DOSBOX_SETTING_MixerRate,
    DOSBOX_SETTING_MixerBlockSize,
    DOSBOX_SETTING_MPU401Type,
    DOSBOX_SETTING_MIDIDevice,
    DOSBOX_SETTING_SoundFont,
    DOSBOX_SETTING_SoundFontFile,
    DOSBOX_SETTING_SoundFontVolumeScale,
    // The FluidSynth rows do not pair up in order: this string is 38, FSReverb 39 is an integer,
    // FSReverbCustom 40 a string and FSChorus 41 an integer. Reordering them here alone would
    // attach the wrong types.
    DOSBOX_SETTING_FSChorusCustom,
    DOSBOX_SETTING_FSReverb,
    DOSBOX_SETTING_FSReverbCustom,
    DOSBOX_SETTING_FSChorus,
    DOSBOX_SETTING_SBType,
    DOSBOX_SETTING_SBBaseAddress,
    DOSBOX_SETTING_SBIRQ,
    DOSBOX_SETTING_SBDMA,
    DOSBOX_SETTING_SBHighDMA,
    DOSBOX_SETTING_SBOPLMode,
    DOSBOX_SETTING_SBOPLEmuType,
    DOSBOX_SETTING_SBOPLRate,
    DOSBOX_SETTING_SBModifyMixer,
    DOSBOX_SETTING_GUSEnabled,
    DOSBOX_SETTING_GUSBaseAddress,
    DOSBOX_SETTING_GUSIRQ,
    DOSBOX_SETTING_GUSDMA,
    DOSBOX_SETTING_GUSRate,
    DOSBOX_SETTING_FrameSkip,
    DOSBOX_SETTING_MouseSensitivity,
    DOSBOX_SETTING_MouseAutoLock,
    DOSBOX_SETTING_MouseRawInput,
    DOSBOX_SETTING_MemSize,
    DOSBOX_SETTING_MemXMS,
    DOSBOX_SETTING_MemEMS,
    DOSBOX_SETTING_MemUMB,
    DOSBOX_SETTING_KeyboardLayout,
    DOSBOX_SETTING_KeyboardUseScanCodes,
    DOSBOX_SETTING_WaitOnError,
    DOSBOX_SETTING_FocusedPriority,
    DOSBOX_SETTING_UnfocusedPriority,
    DOSBOX_SETTING_Display,
    DOSBOX_SETTING_WindowDecorations,
    DOSBOX_SETTING_Transparency,
    DOSBOX_SETTING_HostRate,
    DOSBOX_SETTING_PresentationMode,
    DOSBOX_SETTING_MuteWhenInactive,
    DOSBOX_SETTING_PauseWhenInactive,
    DOSBOX_SETTING_ScreenSaver,
    DOSBOX_SETTING_HostRateCustom,
    DOSBOX_SETTING_WindowPosition,
    DOSBOX_SETTING_WindowPositionTop,
    DOSBOX_SETTING_WindowPositionLeft,
    DOSBOX_SETTING_CyclesProtected,
    DOSBOX_SETTING_NumCyclesProtected,
    DOSBOX_SETTING_CPUThrottle,
    DOSBOX_SETTING_VideoMemSize,
    DOSBOX_SETTING_VesaMode,
    DOSBOX_SETTING_DOSRate,
    DOSBOX_SETTING_DOSRateCustom,
    // Has an option list but no entry of its own; the "aspect" key in section "render" belongs to
    // KeepAspect.
    DOSBOX_SETTING_Aspect,
    DOSBOX_SETTING_IntegerScaling,
    DOSBOX_SETTING_Viewport,
    DOSBOX_SETTING_ViewportCustom,
    // The first of four dstNone rows in a run; MT32ROMDir is the fifth. They still have member
    // names and configuration entries.
    DOSBOX_SETTING_CapturePath,
    DOSBOX_SETTING_MapperFile,
    DOSBOX_SETTING_AutoMount,
    DOSBOX_SETTING_StartupVerbosity,
    DOSBOX_SETTING_MT32Model,
    DOSBOX_SETTING_MT32ROMDir,
    DOSBOX_SETTING_CMSEmulation,
    DOSBOX_SETTING_IMFCEnabled,
    DOSBOX_SETTING_IMFCBaseAddress,
    DOSBOX_SETTING_IMFCIRQ,
    DOSBOX_SETTING_InnovationSIDModel,
    DOSBOX_SETTING_InnovationSIDClock,
    DOSBOX_SETTING_InnovationSIDPort,
    DOSBOX_SETTING_LPTDAC,
    DOSBOX_SETTING_PCSpeakerModel,
    DOSBOX_SETTING_DOSVersion,
    DOSBOX_SETTING_VGA8DotFont,
    DOSBOX_SETTING_Voodoo,
    DOSBOX_SETTING_VoodooMemSize,
    DOSBOX_SETTING_VoodooThreads,
    DOSBOX_SETTING_VoodooThreadsCustom,
    DOSBOX_SETTING_VoodooBilinearFiltering,
    DOSBOX_SETTING_Negotiate,
    DOSBOX_SETTING_Compressor,
    DOSBOX_SETTING_Crossfeed,
    DOSBOX_SETTING_Reverb,
    DOSBOX_SETTING_Chorus,
};

// Numbered independently of the settings, so the two indexes must not be interchanged: VSync is
// setting 3 but option 34. Order matters only against DOSBoxOptionFields, because
// DOSBoxSettingOptions refers to these by name.
enum TDOSBoxOptionIndex : int {
    DOSBOX_OPTION_VideoHardware,
    DOSBOX_OPTION_GraphicModes,
    DOSBOX_OPTION_TextureRenderers,
    DOSBOX_OPTION_GLShaders,
    DOSBOX_OPTION_FullResolutions,
    DOSBOX_OPTION_ScalingEngines,
    DOSBOX_OPTION_Cores,
    DOSBOX_OPTION_CPUs,
    DOSBOX_OPTION_Cycles,
    DOSBOX_OPTION_JoystickTypes,
    DOSBOX_OPTION_PCSpeakerRates,
    DOSBOX_OPTION_TandyOptions,
    DOSBOX_OPTION_TandyRates,
    DOSBOX_OPTION_MixerRates,
    DOSBOX_OPTION_MixerBlockSizes,
    DOSBOX_OPTION_MPU401Types,
    DOSBOX_OPTION_MIDIDevices,
    DOSBOX_OPTION_SBTypes,
    DOSBOX_OPTION_SBBaseAddresses,
    DOSBOX_OPTION_SBIRQs,
    DOSBOX_OPTION_SBDMAs,
    DOSBOX_OPTION_SBHighDMAs,
    DOSBOX_OPTION_SBOPLModes,
    DOSBOX_OPTION_SBOPLEmuTypes,
    DOSBOX_OPTION_SBOPLRates,
    DOSBOX_OPTION_GUSBaseAddresses,
    DOSBOX_OPTION_GUSIRQs,
    DOSBOX_OPTION_GUSDMAs,
    DOSBOX_OPTION_GUSRates,
    DOSBOX_OPTION_KeyboardLayouts,
    DOSBOX_OPTION_FocusedPriorities,
    DOSBOX_OPTION_UnfocusedPriorities,
    DOSBOX_OPTION_WindowResolutions,
    DOSBOX_OPTION_HostRates,
    DOSBOX_OPTION_VSync,
    DOSBOX_OPTION_PresentationModes,
    // The member name for this list is "Screensaver", while the setting's own is "ScreenSaver";
    // the spellings differ in case.
    DOSBOX_OPTION_Screensaver,
    DOSBOX_OPTION_WindowPositions,
    DOSBOX_OPTION_CyclesProtected,
    DOSBOX_OPTION_VideoMemSizes,
    DOSBOX_OPTION_VesaModes,
    DOSBOX_OPTION_DOSRates,
    DOSBOX_OPTION_Aspects,
    DOSBOX_OPTION_IntegerScaling,
    DOSBOX_OPTION_Viewport,
    DOSBOX_OPTION_MT32Models,
    DOSBOX_OPTION_IMFCBaseAddresses,
    DOSBOX_OPTION_IMFCIRQs,
    DOSBOX_OPTION_InnovationSIDModels,
    DOSBOX_OPTION_InnovationSIDClocks,
    DOSBOX_OPTION_InnovationSIDPorts,
    DOSBOX_OPTION_LPTDACs,
    DOSBOX_OPTION_PCSpeakerModels,
    DOSBOX_OPTION_DOSVersions,
    DOSBOX_OPTION_VoodooMemSizes,
    DOSBOX_OPTION_VoodooThreads,
    DOSBOX_OPTION_Crossfeed,
    DOSBOX_OPTION_Reverb,
    DOSBOX_OPTION_Chorus,
};

// A setting without an option list.
constexpr int DOSBOX_OPTION_NONE = -1;

// The JSON type of a stored setting; dstNone rows are computed by the
// configuration writer and never stored.
enum TDOSBoxSettingType { dstNone, dstBoolean, dstInteger, dstString };

// One entry of a DOSBox configuration file.
struct TDOSBoxINISectionField {
    // Held without brackets, as in "sdl". Many settings share a section, so only section and field
    // together identify an entry.
    std::string Section;
    // Often differs from the setting's member name, so it cannot be derived from it: VideoHardware
    // is written as "machine".
    std::string Field;
};

using TDOSBoxSettingFields = std::array<std::string, DOSBOX_SETTING_COUNT>;
using TDOSBoxOptionFields = std::array<std::string, DOSBOX_OPTION_COUNT>;
using TDOSBoxINISettingFields = std::array<TDOSBoxINISectionField, DOSBOX_SETTING_COUNT>;

// Member names inside a "DOSBoxSettings" object, by setting index.
extern const TDOSBoxSettingFields DOSBoxSettingFields;
// Member names of the settings options file, by option index.
extern const TDOSBoxOptionFields DOSBoxOptionFields;
// Section and key written for each setting; both empty for a setting that
// has no entry of its own.
extern const TDOSBoxINISettingFields DOSBoxINISettingFields;
// The stored JSON type of each setting.
extern const std::array<TDOSBoxSettingType, DOSBOX_SETTING_COUNT> DOSBoxSettingTypes;
// The option list that offers the choices and default of each setting, or
// DOSBOX_OPTION_NONE.
extern const std::array<int, DOSBOX_SETTING_COUNT> DOSBoxSettingOptions;

} // namespace zul
