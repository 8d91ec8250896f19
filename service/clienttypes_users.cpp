/*
 * Fills a profile and the logged-in user from keyed service records, and sets DOSBox options in
 * bulk within a profile. ReadData serves both the profile's constructor and its Update, so the two
 * read the same fields and differ only in the ID. Walks over the game list hold its lock
 * throughout, and lookups hand out shared pointers, so a game found stays alive after the lock is
 * gone. Five of the tables below, with one fixed file name, hold the values of a new profile; the
 * graphics table lists what one game passes on to the others.
 */
#include "service/clienttypes_users.h"

#include "service/clienttypes_games.h"
#include "service/clienttypes_keys.h"

namespace zul {

namespace {

// Settings that a new profile takes from the "Default" of their option list.
constexpr TDOSBoxSettingIndex kDefaultedSettings[] = {
    DOSBOX_SETTING_VideoHardware, DOSBOX_SETTING_GraphicMode, DOSBOX_SETTING_GLShader, DOSBOX_SETTING_VSync,
    DOSBOX_SETTING_TextureRenderer, DOSBOX_SETTING_PresentationMode, DOSBOX_SETTING_HostRate,
    DOSBOX_SETTING_VideoMemSize, DOSBOX_SETTING_VesaMode, DOSBOX_SETTING_DOSRate, DOSBOX_SETTING_Aspect,
    DOSBOX_SETTING_IntegerScaling, DOSBOX_SETTING_Viewport, DOSBOX_SETTING_FullscreenResolution,
    DOSBOX_SETTING_WindowResolution, DOSBOX_SETTING_ScalingEngine, DOSBOX_SETTING_Core, DOSBOX_SETTING_CPU,
    DOSBOX_SETTING_Cycles, DOSBOX_SETTING_CyclesProtected, DOSBOX_SETTING_JoystickType,
    DOSBOX_SETTING_PCSpeakerRate, DOSBOX_SETTING_TandyOption, DOSBOX_SETTING_TandyRate, DOSBOX_SETTING_MixerRate,
    DOSBOX_SETTING_MixerBlockSize, DOSBOX_SETTING_MPU401Type, DOSBOX_SETTING_MIDIDevice, DOSBOX_SETTING_SBType,
    DOSBOX_SETTING_SBBaseAddress, DOSBOX_SETTING_SBIRQ, DOSBOX_SETTING_SBDMA, DOSBOX_SETTING_SBHighDMA,
    DOSBOX_SETTING_SBOPLMode, DOSBOX_SETTING_SBOPLEmuType, DOSBOX_SETTING_SBOPLRate, DOSBOX_SETTING_GUSBaseAddress,
    DOSBOX_SETTING_GUSIRQ, DOSBOX_SETTING_GUSDMA, DOSBOX_SETTING_GUSRate, DOSBOX_SETTING_KeyboardLayout,
    DOSBOX_SETTING_FocusedPriority, DOSBOX_SETTING_UnfocusedPriority, DOSBOX_SETTING_ScreenSaver,
    DOSBOX_SETTING_WindowPosition,
};

// SetDOSBoxSettings writes true for these. No setting stands in two of its tables, so the order of
// its loops does not matter; one added to a second table would end with the later loop's value.
constexpr TDOSBoxSettingIndex kOnSettings[] = {
    DOSBOX_SETTING_Fullscreen, DOSBOX_SETTING_KeepAspect, DOSBOX_SETTING_WindowDecorations,
    DOSBOX_SETTING_PCSpeaker, DOSBOX_SETTING_DisneySoundSource, DOSBOX_SETTING_Sound, DOSBOX_SETTING_SBModifyMixer,
    DOSBOX_SETTING_MouseAutoLock, DOSBOX_SETTING_MouseRawInput, DOSBOX_SETTING_MemXMS, DOSBOX_SETTING_MemEMS,
    DOSBOX_SETTING_MemUMB, DOSBOX_SETTING_KeyboardUseScanCodes, DOSBOX_SETTING_WaitOnError,
};

constexpr TDOSBoxSettingIndex kOffSettings[] = {
    DOSBOX_SETTING_MuteWhenInactive, DOSBOX_SETTING_PauseWhenInactive, DOSBOX_SETTING_CPUThrottle,
    DOSBOX_SETTING_JoystickTimed, DOSBOX_SETTING_JoystickAutoFire, DOSBOX_SETTING_JoystickSwap34,
    DOSBOX_SETTING_JoystickButtonWrap, DOSBOX_SETTING_JoystickCircularInput, DOSBOX_SETTING_IBMPS1Audio,
    DOSBOX_SETTING_GUSEnabled,
};

// Written as empty strings, so custom text from earlier settings does not survive the reset.
constexpr TDOSBoxSettingIndex kEmptySettings[] = {
    DOSBOX_SETTING_GLShaderFile, DOSBOX_SETTING_HostRateCustom, DOSBOX_SETTING_DOSRateCustom,
    DOSBOX_SETTING_ViewportCustom, DOSBOX_SETTING_FSChorusCustom, DOSBOX_SETTING_FSReverbCustom,
};

// Pairs a setting with its number, since these values differ from entry to entry; the on, off and
// empty tables each stand for a single value and need no pair.
struct TIntegerDefault {
    TDOSBoxSettingIndex Setting;
    int Value;
};
constexpr TIntegerDefault kIntegerSettings[] = {
    {DOSBOX_SETTING_Display, 0},          {DOSBOX_SETTING_Transparency, 0},
    {DOSBOX_SETTING_SoundFont, 0},        {DOSBOX_SETTING_SoundFontVolumeScale, 0},
    {DOSBOX_SETTING_FSReverb, 0},         {DOSBOX_SETTING_FSChorus, 0},
    {DOSBOX_SETTING_FrameSkip, 0},        {DOSBOX_SETTING_WindowPositionTop, 0},
    {DOSBOX_SETTING_WindowPositionLeft, 0}, {DOSBOX_SETTING_JoystickDeadzone, 10},
    {DOSBOX_SETTING_MemSize, 32},         {DOSBOX_SETTING_MouseSensitivity, 100},
    {DOSBOX_SETTING_NumCycles, 3000},     {DOSBOX_SETTING_VSyncSkip, 7000},
    {DOSBOX_SETTING_NumCyclesProtected, 60000},
};

// The graphics settings that one user game passes on to the others.
constexpr TDOSBoxSettingIndex kGraphicsSettings[] = {
    DOSBOX_SETTING_Fullscreen, DOSBOX_SETTING_FullscreenResolution, DOSBOX_SETTING_WindowResolution,
    DOSBOX_SETTING_VideoHardware, DOSBOX_SETTING_GraphicMode, DOSBOX_SETTING_GLShader,
    DOSBOX_SETTING_GLShaderFile, DOSBOX_SETTING_KeepAspect, DOSBOX_SETTING_TextureRenderer, DOSBOX_SETTING_VSync,
    DOSBOX_SETTING_VSyncSkip, DOSBOX_SETTING_Display, DOSBOX_SETTING_PresentationMode, DOSBOX_SETTING_HostRate,
    DOSBOX_SETTING_HostRateCustom, DOSBOX_SETTING_VideoMemSize, DOSBOX_SETTING_VesaMode, DOSBOX_SETTING_DOSRate,
    DOSBOX_SETTING_DOSRateCustom, DOSBOX_SETTING_VGA8DotFont, DOSBOX_SETTING_Aspect,
    DOSBOX_SETTING_IntegerScaling, DOSBOX_SETTING_Viewport, DOSBOX_SETTING_ViewportCustom, DOSBOX_SETTING_Voodoo,
    DOSBOX_SETTING_VoodooMemSize, DOSBOX_SETTING_VoodooThreads, DOSBOX_SETTING_VoodooThreadsCustom,
    DOSBOX_SETTING_VoodooBilinearFiltering,
};

} // namespace

// ---------------------------------------------------------------- profile

namespace P = UserProfileKeys;

TZULUserProfile::TZULUserProfile(TKEZData &data)
{
    // Read here and not in ReadData, so a later Update cannot change which profile this object
    // stands for.
    FID = data.GetIntValue(P::ID);
    ReadData(data);
}

// FDOSBoxSettings is null only on the first call, from the constructor, which creates the object.
// From then on it is set, which is what lets the other methods dereference it without a test.
void TZULUserProfile::ReadData(TKEZData &data)
{
    FName = data.GetStringValue(P::Name);
    FBaseGamePath = data.GetStringValue(P::BaseGamePath);
    FDefaultGameConfigTypeID = data.GetIntValue(P::DefaultGameConfigTypeID);
    FStatTracking = data.GetBoolValue(P::StatTracking);
    FSyncPort = data.GetIntValue(P::SyncPort);
    FUDPPort = data.GetIntValue(P::UDPPort);
    FACPort = data.GetIntValue(P::ACPort);
    FCDDrive = data.GetStringValue(P::CDDrive);
    FCDDeviceNum = data.GetIntValue(P::CDDeviceNum);
    FDisableMouseAcceleration = data.GetBoolValue(P::DisableMouseAcceleration);
    FEnableVDMSound = data.GetBoolValue(P::EnableVDMSound);
    FBlasterParameters = data.GetBoolValue(P::BlasterParameters);
    // Refilled in place: the profile editor keeps a reference to it.
    if (auto copy = CopyChild(data, P::DOSBoxSettings); FDOSBoxSettings)
        FDOSBoxSettings->Update(*copy);
    else
        FDOSBoxSettings = std::make_unique<TDOSBoxSettings>(*copy);
    FCDImagePath = data.GetStringValue(P::CDImagePath);
}

void TZULUserProfile::Update(TKEZData &data)
{
    ReadData(data);
}

// The lock covers this one call, so a count taken earlier with GameCount may no longer fit; a
// caller stepping through by index must expect a null result.
std::shared_ptr<TZULUserGame> TZULUserProfile::GetGame(int index) const
{
    TKEZListLock lock(FGames);
    return FGames.Items(index);
}

int TZULUserProfile::GameCount() const
{
    TKEZListLock lock(FGames);
    return FGames.Count();
}

bool TZULUserProfile::GameExistsByGameID(int id) const
{
    return GetGameByGameID(id) != nullptr;
}

// Compares the ID of the catalogue game behind each entry and gives the first match in list order.
std::shared_ptr<TZULUserGame> TZULUserProfile::GetGameByGameID(int id) const
{
    TKEZListLock lock(FGames);
    for (const auto &g : FGames)
        if (g->Game() && g->Game()->ID() == id)
            return g;
    return nullptr;
}

void TZULUserProfile::AddGame(std::shared_ptr<TZULUserGame> game)
{
    FGames.Add(std::move(game));
}

// The pointer only identifies the entry. It must not be used afterwards unless the caller holds a
// share of its own, since the list's share may have been the last.
void TZULUserProfile::DeleteGame(const TZULUserGame *game)
{
    FGames.Remove(game);
}

// Works on a JSON copy: the present settings go in first, the tables overwrite part of them, and
// one Update loads the result back. Settings in no table, such as the Voodoo ones, keep their
// values, and references to the settings object stay valid.
void TZULUserProfile::SetDOSBoxSettings(const TDOSBoxSettingsOptions &options)
{
    TKEZData record;
    FDOSBoxSettings->AddDataToJSON(record);
    for (TDOSBoxSettingIndex s : kDefaultedSettings) {
        // A setting without an option list has no default to ask for and gets an empty string.
        int list = DOSBoxSettingOptions[s];
        std::string value =
            list == DOSBOX_OPTION_NONE ? std::string() : options.GetDefaultValue(static_cast<TDOSBoxOptionIndex>(list));
        TDOSBoxSettings::SetValue(record, s, value);
    }
    for (TDOSBoxSettingIndex s : kOnSettings)
        TDOSBoxSettings::SetValue(record, s, true);
    for (TDOSBoxSettingIndex s : kOffSettings)
        TDOSBoxSettings::SetValue(record, s, false);
    for (TDOSBoxSettingIndex s : kEmptySettings)
        TDOSBoxSettings::SetValue(record, s, std::string());
    // The std::string is spelled out because a bare literal converts to bool more readily than to
    // std::string, and could be stored as true.
    TDOSBoxSettings::SetValue(record, DOSBOX_SETTING_SoundFontFile, std::string("default.sf2"));
    for (const auto &d : kIntegerSettings)
        TDOSBoxSettings::SetValue(record, d.Setting, d.Value);
    FDOSBoxSettings->Update(*record.GetObjectValue(P::DOSBoxSettings));
}

void TZULUserProfile::ApplyDOSBoxGraphicsToAll(const TZULUserGame *game)
{
    // A reference, not a copy, so game must stay alive through the loop. For null, the profile's
    // own settings are the source and every game receives them; otherwise the test below keeps the
    // source from being copied onto itself.
    const TDOSBoxSettings &source = game ? game->DOSBoxSettings() : *FDOSBoxSettings;
    TKEZListLock lock(FGames);
    for (const auto &target : FGames) {
        if (target.get() == game)
            continue;
        TDOSBoxSettings &dest = target->DOSBoxSettings();
        // The type table picks the matching getter and setter for each setting; one of type
        // dstNone is left as the target has it.
        for (TDOSBoxSettingIndex s : kGraphicsSettings)
            switch (DOSBoxSettingTypes[s]) {
            case dstBoolean:
                dest.SetBoolean(s, source.GetBoolean(s));
                break;
            case dstInteger:
                dest.SetInteger(s, source.GetInteger(s));
                break;
            case dstString:
                dest.SetString(s, source.GetString(s));
                break;
            case dstNone:
                break;
            }
    }
}

// ---------------------------------------------------------------- user

namespace U = UserKeys;

// The three social lists need their limits at construction, so everything is read in the
// initializer list. Profiles and servers start empty and are filled through their accessors.
TZULUser::TZULUser(TKEZData &data)
    : FID(data.GetIntValue(U::ID)), FGameRoomsCreated(data.GetIntValue(U::GameRoomsCreated)),
      FDateTimeCreated(data.GetDateTimeValue(U::DateTimeCreated)),
      FDateTimeModified(data.GetDateTimeValue(U::DateTimeModified)), FLevel(data.GetIntValue(U::Level)),
      FXP(data.GetInt64Value(U::XP)), FXPLow(data.GetInt64Value(U::XPLow)), FXPHigh(data.GetInt64Value(U::XPHigh)),
      FIsSysOp(data.GetBoolValue(U::IsSysOp)), FSysOpsChannelKey(data.GetStringValue(U::SysOpsChannelKey)),
      FFriends(data.GetIntValue(U::FriendLimit)), FChatRooms(data.GetIntValue(U::UserChatRoomLimit)),
      FAutoJoinChatRooms(data.GetIntValue(U::MaxAutoJoinChannels))
{
}

std::shared_ptr<TZULUserProfile> TZULUser::GetProfile(int id) const
{
    return FProfiles.FindByID(id);
}

// The level comes together with its bounds because XPLow and XPHigh belong to it; changing one
// alone would measure progress against the wrong range. The values are stored as given.
void TZULUser::UpdateXP(int level, int64_t xp, int64_t xpLow, int64_t xpHigh)
{
    FLevel = level;
    FXP = xp;
    FXPLow = xpLow;
    FXPHigh = xpHigh;
}

} // namespace zul
