#include "service/zulconsts_dosbox.h"

namespace zul {

const TDOSBoxSettingFields DOSBoxSettingFields = {
    "Fullscreen",
    "FullDouble",
    "KeepAspect",
    "VSync",
    "VSyncSkip",
    "VideoHardware",
    "GraphicMode",
    "TextureRenderer",
    "GLShader",
    "GLShaderFile",
    "FullscreenResolution",
    "WindowResolution",
    "ScalingEngine",
    "Core",
    "CPU",
    "Cycles",
    "NumCycles",
    "JoystickType",
    "JoystickTimed",
    "JoystickAutoFire",
    "JoystickSwap34",
    "JoystickButtonWrap",
    "JoystickCircularInput",
    "JoystickDeadzone",
    "PCSpeaker",
    "DisneySoundSource",
    "PCSpeakerRate",
    "TandyOption",
    "TandyRate",
    "IBMPS1Audio",
    "Sound",
    "MixerRate",
    "MixerBlockSize",
    "MPU401Type",
    "MIDIDevice",
    "SoundFont",
    "SoundFontFile",
    "SoundFontVolumeScale",
    "FSChorusCustom",
    "FSReverb",
    "FSReverbCustom",
    "FSChorus",
    "SBType",
    "SBBaseAddress",
    "SBIRQ",
    "SBDMA",
    "SBHighDMA",
    "SBOPLMode",
    "SBOPLEmuType",
    "SBOPLRate",
    "SBModifyMixer",
    "GUSEnabled",
    "GUSBaseAddress",
    "GUSIRQ",
    "GUSDMA",
    "GUSRate",
    "FrameSkip",
    "MouseSensitivity",
    "MouseAutoLock",
    "MouseRawInput",
    "MemSize",
    "MemXMS",
    "MemEMS",
    "MemUMB",
    "KeyboardLayout",
    "KeyboardUseScanCodes",
    "WaitOnError",
    "FocusedPriority",
    "UnfocusedPriority",
    "Display",
    "WindowDecorations",
    "Transparency",
    "HostRate",
    "PresentationMode",
    "MuteWhenInactive",
    "PauseWhenInactive",
    "ScreenSaver",
    "HostRateCustom",
    "WindowPosition",
    "WindowPositionTop",
    "WindowPositionLeft",
    "CyclesProtected",
    "NumCyclesProtected",
    "CPUThrottle",
    "VideoMemSize",
    "VesaMode",
    "DOSRate",
    "DOSRateCustom",
    "Aspect",
    "IntegerScaling",
    "Viewport",
    "ViewportCustom",
    "CapturePath",
    "MapperFile",
    "AutoMount",
    "StartupVerbosity",
    "MT32Model",
    "MT32ROMDir",
    "CMSEmulation",
    "IMFCEnabled",
    "IMFCBaseAddress",
    "IMFCIRQ",
    "InnovationSIDModel",
    "InnovationSIDClock",
    "InnovationSIDPort",
    "LPTDAC",
    "PCSpeakerModel",
    "DOSVersion",
    "VGA8DotFont",
    "Voodoo",
    "VoodooMemSize",
    "VoodooThreads",
    "VoodooThreadsCustom",
    "VoodooBilinearFiltering",
    "Negotiate",
    "Compressor",
    "Crossfeed",
    "Reverb",
    "Chorus",
};

const TDOSBoxOptionFields DOSBoxOptionFields = {
    "VideoHardware",
    "GraphicModes",
    "TextureRenderers",
    "GLShaders",
    "FullResolutions",
    "ScalingEngines",
    "Cores",
    "CPUs",
    "Cycles",
    "JoystickTypes",
    "PCSpeakerRates",
    "TandyOptions",
    "TandyRates",
    "MixerRates",
    "MixerBlockSizes",
    "MPU401Types",
    "MIDIDevices",
    "SBTypes",
    "SBBaseAddresses",
    "SBIRQs",
    "SBDMAs",
    "SBHighDMAs",
    "SBOPLModes",
    "SBOPLEmuTypes",
    "SBOPLRates",
    "GUSBaseAddresses",
    "GUSIRQs",
    "GUSDMAs",
    "GUSRates",
    "KeyboardLayouts",
    "FocusedPriorities",
    "UnfocusedPriorities",
    "WindowResolutions",
    "HostRates",
    "VSync",
    "PresentationModes",
    "Screensaver",
    "WindowPositions",
    "CyclesProtected",
    "VideoMemSizes",
    "VesaModes",
    "DOSRates",
    "Aspects",
    "IntegerScaling",
    "Viewport",
    "MT32Models",
    "IMFCBaseAddresses",
    "IMFCIRQs",
    "InnovationSIDModels",
    "InnovationSIDClocks",
    "InnovationSIDPorts",
    "LPTDACs",
    "PCSpeakerModels",
    "DOSVersions",
    "VoodooMemSizes",
    "VoodooThreads",
    "Crossfeed",
    "Reverb",
    "Chorus",
};

const TDOSBoxINISettingFields DOSBoxINISettingFields = {{
    {"sdl", "fullscreen"}, // Fullscreen
    {"", ""}, // FullDouble
    {"render", "aspect"}, // KeepAspect
    {"sdl", "vsync"}, // VSync
    {"sdl", "vsync_skip"}, // VSyncSkip
    {"dosbox", "machine"}, // VideoHardware
    {"sdl", "output"}, // GraphicMode
    {"sdl", "texture_renderer"}, // TextureRenderer
    {"render", "glshader"}, // GLShader
    {"", ""}, // GLShaderFile
    {"sdl", "fullresolution"}, // FullscreenResolution
    {"sdl", "windowresolution"}, // WindowResolution
    {"", ""}, // ScalingEngine
    {"cpu", "core"}, // Core
    {"cpu", "cputype"}, // CPU
    {"cpu", "cpu_cycles"}, // Cycles
    {"", ""}, // NumCycles
    {"joystick", "joysticktype"}, // JoystickType
    {"joystick", "timed"}, // JoystickTimed
    {"joystick", "autofire"}, // JoystickAutoFire
    {"joystick", "swap34"}, // JoystickSwap34
    {"joystick", "buttonwrap"}, // JoystickButtonWrap
    {"joystick", "circularinput"}, // JoystickCircularInput
    {"joystick", "deadzone"}, // JoystickDeadzone
    {"speaker", "pcspeaker"}, // PCSpeaker
    {"", ""}, // DisneySoundSource
    {"", ""}, // PCSpeakerRate
    {"speaker", "tandy"}, // TandyOption
    {"", ""}, // TandyRate
    {"speaker", "ps1audio"}, // IBMPS1Audio
    {"mixer", "nosound"}, // Sound
    {"mixer", "rate"}, // MixerRate
    {"mixer", "blocksize"}, // MixerBlockSize
    {"midi", "mpu401"}, // MPU401Type
    {"midi", "mididevice"}, // MIDIDevice
    {"fluidsynth", "soundfont"}, // SoundFont
    {"", ""}, // SoundFontFile
    {"", ""}, // SoundFontVolumeScale
    {"", ""}, // FSChorusCustom
    {"fluidsynth", "fsynth_reverb"}, // FSReverb
    {"", ""}, // FSReverbCustom
    {"fluidsynth", "fsynth_chorus"}, // FSChorus
    {"sblaster", "sbtype"}, // SBType
    {"sblaster", "sbbase"}, // SBBaseAddress
    {"sblaster", "irq"}, // SBIRQ
    {"sblaster", "dma"}, // SBDMA
    {"sblaster", "hdma"}, // SBHighDMA
    {"sblaster", "oplmode"}, // SBOPLMode
    {"", ""}, // SBOPLEmuType
    {"", ""}, // SBOPLRate
    {"sblaster", "sbmixer"}, // SBModifyMixer
    {"gus", "gus"}, // GUSEnabled
    {"gus", "gusbase"}, // GUSBaseAddress
    {"gus", "gusirq"}, // GUSIRQ
    {"gus", "gusdma"}, // GUSDMA
    {"", ""}, // GUSRate
    {"", ""}, // FrameSkip
    {"mouse", "mouse_sensitivity"}, // MouseSensitivity
    {"mouse", "mouse_capture"}, // MouseAutoLock
    {"mouse", "mouse_raw_input"}, // MouseRawInput
    {"dosbox", "memsize"}, // MemSize
    {"dos", "xms"}, // MemXMS
    {"dos", "ems"}, // MemEMS
    {"dos", "umb"}, // MemUMB
    {"dos", "keyboardlayout"}, // KeyboardLayout
    {"", ""}, // KeyboardUseScanCodes
    {"sdl", "waitonerror"}, // WaitOnError
    {"sdl", "priority"}, // FocusedPriority
    {"", ""}, // UnfocusedPriority
    {"sdl", "display"}, // Display
    {"sdl", "window_decorations"}, // WindowDecorations
    {"sdl", "transparency"}, // Transparency
    {"sdl", "host_rate"}, // HostRate
    {"sdl", "presentation_mode"}, // PresentationMode
    {"sdl", "mute_when_inactive"}, // MuteWhenInactive
    {"sdl", "pause_when_inactive"}, // PauseWhenInactive
    {"sdl", "screensaver"}, // ScreenSaver
    {"", ""}, // HostRateCustom
    {"sdl", "window_position"}, // WindowPosition
    {"", ""}, // WindowPositionTop
    {"", ""}, // WindowPositionLeft
    {"cpu", "cpu_cycles_protected"}, // CyclesProtected
    {"", ""}, // NumCyclesProtected
    {"cpu", "cpu_throttle"}, // CPUThrottle
    {"dosbox", "vmemsize"}, // VideoMemSize
    {"dosbox", "vesa_modes"}, // VesaMode
    {"dosbox", "dos_rate"}, // DOSRate
    {"", ""}, // DOSRateCustom
    {"", ""}, // Aspect
    {"render", "integer_scaling"}, // IntegerScaling
    {"render", "viewport"}, // Viewport
    {"", ""}, // ViewportCustom
    {"capture", "capture_dir"}, // CapturePath
    {"sdl", "mapperfile"}, // MapperFile
    {"dosbox", "automount"}, // AutoMount
    {"dosbox", "startup_verbosity"}, // StartupVerbosity
    {"mt32", "model"}, // MT32Model
    {"mt32", "romdir"}, // MT32ROMDir
    {"sblaster", "cms"}, // CMSEmulation
    {"imfc", "imfc"}, // IMFCEnabled
    {"imfc", "imfc_base"}, // IMFCBaseAddress
    {"imfc", "imfc_irq"}, // IMFCIRQ
    {"innovation", "sidmodel"}, // InnovationSIDModel
    {"innovation", "sidclock"}, // InnovationSIDClock
    {"innovation", "sidport"}, // InnovationSIDPort
    {"speaker", "lpt_dac"}, // LPTDAC
    {"", ""}, // PCSpeakerModel
    {"dos", "ver"}, // DOSVersion
    {"dosbox", "vga_8dot_font"}, // VGA8DotFont
    {"voodoo", "voodoo"}, // Voodoo
    {"voodoo", "voodoo_memsize"}, // VoodooMemSize
    {"voodoo", "voodoo_threads"}, // VoodooThreads
    {"", ""}, // VoodooThreadsCustom
    {"voodoo", "voodoo_bilinear_filtering"}, // VoodooBilinearFiltering
    {"mixer", "negotiate"}, // Negotiate
    {"mixer", "compressor"}, // Compressor
    {"mixer", "crossfeed"}, // Crossfeed
    {"mixer", "reverb"}, // Reverb
    {"mixer", "chorus"}, // Chorus
}};

const std::array<TDOSBoxSettingType, DOSBOX_SETTING_COUNT> DOSBoxSettingTypes = {
    dstBoolean, // Fullscreen
    dstBoolean, // FullDouble
    dstBoolean, // KeepAspect
    dstString, // VSync
    dstInteger, // VSyncSkip
    dstString, // VideoHardware
    dstString, // GraphicMode
    dstString, // TextureRenderer
    dstString, // GLShader
    dstString, // GLShaderFile
    dstString, // FullscreenResolution
    dstString, // WindowResolution
    dstString, // ScalingEngine
    dstString, // Core
    dstString, // CPU
    dstString, // Cycles
    dstInteger, // NumCycles
    dstString, // JoystickType
    dstBoolean, // JoystickTimed
    dstBoolean, // JoystickAutoFire
    dstBoolean, // JoystickSwap34
    dstBoolean, // JoystickButtonWrap
    dstBoolean, // JoystickCircularInput
    dstInteger, // JoystickDeadzone
    dstBoolean, // PCSpeaker
    dstBoolean, // DisneySoundSource
    dstString, // PCSpeakerRate
    dstString, // TandyOption
    dstString, // TandyRate
    dstBoolean, // IBMPS1Audio
    dstBoolean, // Sound
    dstString, // MixerRate
    dstString, // MixerBlockSize
    dstString, // MPU401Type
    dstString, // MIDIDevice
    dstInteger, // SoundFont
    dstString, // SoundFontFile
    dstInteger, // SoundFontVolumeScale
    dstString, // FSChorusCustom
    dstInteger, // FSReverb
    dstString, // FSReverbCustom
    dstInteger, // FSChorus
    dstString, // SBType
    dstString, // SBBaseAddress
    dstString, // SBIRQ
    dstString, // SBDMA
    dstString, // SBHighDMA
    dstString, // SBOPLMode
    dstString, // SBOPLEmuType
    dstString, // SBOPLRate
    dstBoolean, // SBModifyMixer
    dstBoolean, // GUSEnabled
    dstString, // GUSBaseAddress
    dstString, // GUSIRQ
    dstString, // GUSDMA
    dstString, // GUSRate
    dstInteger, // FrameSkip
    dstInteger, // MouseSensitivity
    dstBoolean, // MouseAutoLock
    dstBoolean, // MouseRawInput
    dstInteger, // MemSize
    dstBoolean, // MemXMS
    dstBoolean, // MemEMS
    dstBoolean, // MemUMB
    dstString, // KeyboardLayout
    dstBoolean, // KeyboardUseScanCodes
    dstBoolean, // WaitOnError
    dstString, // FocusedPriority
    dstString, // UnfocusedPriority
    dstInteger, // Display
    dstBoolean, // WindowDecorations
    dstInteger, // Transparency
    dstString, // HostRate
    dstString, // PresentationMode
    dstBoolean, // MuteWhenInactive
    dstBoolean, // PauseWhenInactive
    dstString, // ScreenSaver
    dstString, // HostRateCustom
    dstString, // WindowPosition
    dstInteger, // WindowPositionTop
    dstInteger, // WindowPositionLeft
    dstString, // CyclesProtected
    dstInteger, // NumCyclesProtected
    dstBoolean, // CPUThrottle
    dstString, // VideoMemSize
    dstString, // VesaMode
    dstString, // DOSRate
    dstString, // DOSRateCustom
    dstString, // Aspect
    dstString, // IntegerScaling
    dstString, // Viewport
    dstString, // ViewportCustom
    dstNone, // CapturePath
    dstNone, // MapperFile
    dstNone, // AutoMount
    dstNone, // StartupVerbosity
    dstString, // MT32Model
    dstNone, // MT32ROMDir
    dstInteger, // CMSEmulation
    dstBoolean, // IMFCEnabled
    dstString, // IMFCBaseAddress
    dstString, // IMFCIRQ
    dstString, // InnovationSIDModel
    dstString, // InnovationSIDClock
    dstString, // InnovationSIDPort
    dstString, // LPTDAC
    dstString, // PCSpeakerModel
    dstString, // DOSVersion
    dstBoolean, // VGA8DotFont
    dstBoolean, // Voodoo
    dstString, // VoodooMemSize
    dstString, // VoodooThreads
    dstString, // VoodooThreadsCustom
    dstBoolean, // VoodooBilinearFiltering
    dstBoolean, // Negotiate
    dstBoolean, // Compressor
    dstString, // Crossfeed
    dstString, // Reverb
    dstString, // Chorus
};

const std::array<int, DOSBOX_SETTING_COUNT> DOSBoxSettingOptions = {
    DOSBOX_OPTION_NONE, // Fullscreen
    DOSBOX_OPTION_NONE, // FullDouble
    DOSBOX_OPTION_NONE, // KeepAspect
    DOSBOX_OPTION_VSync, // VSync
    DOSBOX_OPTION_NONE, // VSyncSkip
    DOSBOX_OPTION_VideoHardware, // VideoHardware
    DOSBOX_OPTION_GraphicModes, // GraphicMode
    DOSBOX_OPTION_TextureRenderers, // TextureRenderer
    DOSBOX_OPTION_GLShaders, // GLShader
    DOSBOX_OPTION_NONE, // GLShaderFile
    DOSBOX_OPTION_FullResolutions, // FullscreenResolution
    DOSBOX_OPTION_WindowResolutions, // WindowResolution
    DOSBOX_OPTION_ScalingEngines, // ScalingEngine
    DOSBOX_OPTION_Cores, // Core
    DOSBOX_OPTION_CPUs, // CPU
    DOSBOX_OPTION_Cycles, // Cycles
    DOSBOX_OPTION_NONE, // NumCycles
    DOSBOX_OPTION_JoystickTypes, // JoystickType
    DOSBOX_OPTION_NONE, // JoystickTimed
    DOSBOX_OPTION_NONE, // JoystickAutoFire
    DOSBOX_OPTION_NONE, // JoystickSwap34
    DOSBOX_OPTION_NONE, // JoystickButtonWrap
    DOSBOX_OPTION_NONE, // JoystickCircularInput
    DOSBOX_OPTION_NONE, // JoystickDeadzone
    DOSBOX_OPTION_NONE, // PCSpeaker
    DOSBOX_OPTION_NONE, // DisneySoundSource
    DOSBOX_OPTION_PCSpeakerRates, // PCSpeakerRate
    DOSBOX_OPTION_TandyOptions, // TandyOption
    DOSBOX_OPTION_TandyRates, // TandyRate
    DOSBOX_OPTION_NONE, // IBMPS1Audio
    DOSBOX_OPTION_NONE, // Sound
    DOSBOX_OPTION_MixerRates, // MixerRate
    DOSBOX_OPTION_MixerBlockSizes, // MixerBlockSize
    DOSBOX_OPTION_MPU401Types, // MPU401Type
    DOSBOX_OPTION_MIDIDevices, // MIDIDevice
    DOSBOX_OPTION_NONE, // SoundFont
    DOSBOX_OPTION_NONE, // SoundFontFile
    DOSBOX_OPTION_NONE, // SoundFontVolumeScale
    DOSBOX_OPTION_NONE, // FSChorusCustom
    DOSBOX_OPTION_NONE, // FSReverb
    DOSBOX_OPTION_NONE, // FSReverbCustom
    DOSBOX_OPTION_NONE, // FSChorus
    DOSBOX_OPTION_SBTypes, // SBType
    DOSBOX_OPTION_SBBaseAddresses, // SBBaseAddress
    DOSBOX_OPTION_SBIRQs, // SBIRQ
    DOSBOX_OPTION_SBDMAs, // SBDMA
    DOSBOX_OPTION_SBHighDMAs, // SBHighDMA
    DOSBOX_OPTION_SBOPLModes, // SBOPLMode
    DOSBOX_OPTION_SBOPLEmuTypes, // SBOPLEmuType
    DOSBOX_OPTION_SBOPLRates, // SBOPLRate
    DOSBOX_OPTION_NONE, // SBModifyMixer
    DOSBOX_OPTION_NONE, // GUSEnabled
    DOSBOX_OPTION_GUSBaseAddresses, // GUSBaseAddress
    DOSBOX_OPTION_GUSIRQs, // GUSIRQ
    DOSBOX_OPTION_GUSDMAs, // GUSDMA
    DOSBOX_OPTION_GUSRates, // GUSRate
    DOSBOX_OPTION_NONE, // FrameSkip
    DOSBOX_OPTION_NONE, // MouseSensitivity
    DOSBOX_OPTION_NONE, // MouseAutoLock
    DOSBOX_OPTION_NONE, // MouseRawInput
    DOSBOX_OPTION_NONE, // MemSize
    DOSBOX_OPTION_NONE, // MemXMS
    DOSBOX_OPTION_NONE, // MemEMS
    DOSBOX_OPTION_NONE, // MemUMB
    DOSBOX_OPTION_KeyboardLayouts, // KeyboardLayout
    DOSBOX_OPTION_NONE, // KeyboardUseScanCodes
    DOSBOX_OPTION_NONE, // WaitOnError
    DOSBOX_OPTION_FocusedPriorities, // FocusedPriority
    DOSBOX_OPTION_UnfocusedPriorities, // UnfocusedPriority
    DOSBOX_OPTION_NONE, // Display
    DOSBOX_OPTION_NONE, // WindowDecorations
    DOSBOX_OPTION_NONE, // Transparency
    DOSBOX_OPTION_HostRates, // HostRate
    DOSBOX_OPTION_PresentationModes, // PresentationMode
    DOSBOX_OPTION_NONE, // MuteWhenInactive
    DOSBOX_OPTION_NONE, // PauseWhenInactive
    DOSBOX_OPTION_Screensaver, // ScreenSaver
    DOSBOX_OPTION_NONE, // HostRateCustom
    DOSBOX_OPTION_WindowPositions, // WindowPosition
    DOSBOX_OPTION_NONE, // WindowPositionTop
    DOSBOX_OPTION_NONE, // WindowPositionLeft
    DOSBOX_OPTION_CyclesProtected, // CyclesProtected
    DOSBOX_OPTION_NONE, // NumCyclesProtected
    DOSBOX_OPTION_NONE, // CPUThrottle
    DOSBOX_OPTION_VideoMemSizes, // VideoMemSize
    DOSBOX_OPTION_VesaModes, // VesaMode
    DOSBOX_OPTION_DOSRates, // DOSRate
    DOSBOX_OPTION_NONE, // DOSRateCustom
    DOSBOX_OPTION_Aspects, // Aspect
    DOSBOX_OPTION_IntegerScaling, // IntegerScaling
    DOSBOX_OPTION_Viewport, // Viewport
    DOSBOX_OPTION_NONE, // ViewportCustom
    DOSBOX_OPTION_NONE, // CapturePath
    DOSBOX_OPTION_NONE, // MapperFile
    DOSBOX_OPTION_NONE, // AutoMount
    DOSBOX_OPTION_NONE, // StartupVerbosity
    DOSBOX_OPTION_MT32Models, // MT32Model
    DOSBOX_OPTION_NONE, // MT32ROMDir
    DOSBOX_OPTION_NONE, // CMSEmulation
    DOSBOX_OPTION_NONE, // IMFCEnabled
    DOSBOX_OPTION_IMFCBaseAddresses, // IMFCBaseAddress
    DOSBOX_OPTION_IMFCIRQs, // IMFCIRQ
    DOSBOX_OPTION_InnovationSIDModels, // InnovationSIDModel
    DOSBOX_OPTION_InnovationSIDClocks, // InnovationSIDClock
    DOSBOX_OPTION_InnovationSIDPorts, // InnovationSIDPort
    DOSBOX_OPTION_LPTDACs, // LPTDAC
    DOSBOX_OPTION_PCSpeakerModels, // PCSpeakerModel
    DOSBOX_OPTION_DOSVersions, // DOSVersion
    DOSBOX_OPTION_NONE, // VGA8DotFont
    DOSBOX_OPTION_NONE, // Voodoo
    DOSBOX_OPTION_VoodooMemSizes, // VoodooMemSize
    DOSBOX_OPTION_VoodooThreads, // VoodooThreads
    DOSBOX_OPTION_NONE, // VoodooThreadsCustom
    DOSBOX_OPTION_NONE, // VoodooBilinearFiltering
    DOSBOX_OPTION_NONE, // Negotiate
    DOSBOX_OPTION_NONE, // Compressor
    DOSBOX_OPTION_Crossfeed, // Crossfeed
    DOSBOX_OPTION_Reverb, // Reverb
    DOSBOX_OPTION_Chorus, // Chorus
};

} // namespace zul
