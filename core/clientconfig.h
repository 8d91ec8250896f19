// The user's settings: the INI file "zulclient.conf" in ~/.zulclient/conf/,
// the machine-wide "installconf.ini" and the colour-theme list, and the
// voice settings handed to an attached voice client.
//
// Several settings objects may be open on the same file at once (the
// client's own, the configuration page's, the voice settings dialog's).
// Every save therefore reads the file again, writes only the keys this
// object changed since it last read or wrote them (and keys missing from the
// file), and replaces the file in one step, so keys another object wrote
// meanwhile, keys other units keep in the file ([AudioChat] KeyPair,
// [Conf] Hash) and keys this class does not know all survive.
//
// Plain settings are public members named as their property; settings whose
// change acts on the voice client have a getter and a Set... method.
#pragma once

#include "foundation/KEZBitMask.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "service/clienttypes_servers.h"
#include "voice/ts3client_iface.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zul {

class TKEZData;

// A colour as the settings file keeps it: 32 bits, written as eight
// hexadecimal digits.
using TColor = uint32_t;

// The kinds of control that take a custom colour, one bit each.
class TCustomControls : public TKEZBitMask16 {
public:
    enum TKind {
        ccLists, ccMemos, ccComboBoxes, ccEditBoxes, ccLabels, ccCheckboxes, ccRadioButtons, ccGroupBoxes,
        ccPanels, ccButtons, ccTabs, ccStatusBars, ccXPFore, ccXPBack, ccListHeaders
    };
#define ZUL_CUSTOM_CONTROL(Name)                                  \
    bool Name() const { return GetBit(cc##Name); }                \
    void Set##Name(bool v) { SetBit(cc##Name, v); }
    ZUL_CUSTOM_CONTROL(Lists) ZUL_CUSTOM_CONTROL(Memos) ZUL_CUSTOM_CONTROL(ComboBoxes)
    ZUL_CUSTOM_CONTROL(EditBoxes) ZUL_CUSTOM_CONTROL(Labels) ZUL_CUSTOM_CONTROL(Checkboxes)
    ZUL_CUSTOM_CONTROL(RadioButtons) ZUL_CUSTOM_CONTROL(GroupBoxes) ZUL_CUSTOM_CONTROL(Panels)
    ZUL_CUSTOM_CONTROL(Buttons) ZUL_CUSTOM_CONTROL(Tabs) ZUL_CUSTOM_CONTROL(StatusBars)
    ZUL_CUSTOM_CONTROL(XPFore) ZUL_CUSTOM_CONTROL(XPBack) ZUL_CUSTOM_CONTROL(ListHeaders)
#undef ZUL_CUSTOM_CONTROL
};

// Sixteen colour slots; slots 0..14 are named like the kinds of
// TCustomControls, slot 15 has no name.
class TCustomControlColors {
public:
    static constexpr int kSlots = 16;

    // 0 for an index outside 0..15.
    TColor GetColor(int index) const;
    // Ignores an index outside 0..15.
    void SetColor(int index, TColor value);

    // The 16 slots as eight upper-case hexadecimal digits each, joined by ",".
    std::string CommaText() const;
    // Splits at "," and reads item i as hexadecimal into slot i; items past
    // the sixteenth are ignored and an empty text changes nothing. False,
    // changing nothing, when an item is not a hexadecimal number of at most
    // 32 bits.
    bool SetCommaText(const std::string &text);

#define ZUL_CUSTOM_COLOR(Name)                                                        \
    TColor Name() const { return GetColor(TCustomControls::cc##Name); }               \
    void Set##Name(TColor v) { SetColor(TCustomControls::cc##Name, v); }
    ZUL_CUSTOM_COLOR(Lists) ZUL_CUSTOM_COLOR(Memos) ZUL_CUSTOM_COLOR(ComboBoxes)
    ZUL_CUSTOM_COLOR(EditBoxes) ZUL_CUSTOM_COLOR(Labels) ZUL_CUSTOM_COLOR(Checkboxes)
    ZUL_CUSTOM_COLOR(RadioButtons) ZUL_CUSTOM_COLOR(GroupBoxes) ZUL_CUSTOM_COLOR(Panels)
    ZUL_CUSTOM_COLOR(Buttons) ZUL_CUSTOM_COLOR(Tabs) ZUL_CUSTOM_COLOR(StatusBars)
    ZUL_CUSTOM_COLOR(XPFore) ZUL_CUSTOM_COLOR(XPBack) ZUL_CUSTOM_COLOR(ListHeaders)
#undef ZUL_CUSTOM_COLOR

private:
    TColor FColors[kSlots] = {};
};

// Where the settings live. Empty members take the running system's folders:
// the user's profile folder ($HOME), the program folder, and the machine's
// program-data folder ($PROGRAMDATA, else /etc).
struct TZULClientConfigPaths {
    std::string ProfileDir;
    std::string ProgramDir;
    std::string ProgramDataDir;
};

// The key pair that protects the saved login password: the web service's
// application key (the AES key) and private key (the IV). The client sets it
// once at start-up from its web-service key pair; every settings object uses
// it.
struct TZULPasswordProtection {
    std::string AppKey;
    std::string PrivateKey;
};

// Changes a settings file in one locked read-modify-write: under the lock
// every settings writer of this process and of any other takes (an
// in-process mutex and an flock on the file's ".lock" beside it), the file
// is read anew, edit changes it and it is replaced in one step (owner-only
// mode). Units that keep keys of their own in "zulclient.conf" write them
// through this, so no writer's update is lost to another's. False (with the
// reason in error, when given) when the file cannot be read or written.
bool UpdateSettingsFile(const std::string &fileName, const std::function<void(TMemIniFile &)> &edit,
                        std::string *error = nullptr);

class TZULClientConfig {
public:
    // Makes the conf folder when needed and opens the settings file; nothing
    // is read yet. With useACClient and no acClient it makes its own voice
    // client ("Zulmara", for the program folder) and frees it; a given
    // acClient is attached (not owned).
    TZULClientConfig(ITS3Client *acClient, bool useACClient, const TZULClientConfigPaths &paths = {});
    ~TZULClientConfig();
    TZULClientConfig(const TZULClientConfig &) = delete;
    TZULClientConfig &operator=(const TZULClientConfig &) = delete;

    // The process-wide password protection keys.
    static void SetPasswordProtection(const TZULPasswordProtection &keys);
    static TZULPasswordProtection PasswordProtection();

    // Reads every setting (missing or unreadable values give their
    // defaults), the theme list and "installconf.ini", then hands the voice
    // settings to the voice client (acClient, when given, for this call
    // only). False when the file exists but cannot be read.
    bool Load(bool resetAudioChatClient = false, ITS3Client *acClient = nullptr);
    // Writes the settings (not PromptToSetDefaultTheme); with
    // gameConfigTypes, one [GameConfigTypes] line per type (ID=BaseGamePath). Unless
    // isApplying, a running local voice test is ended first. False with
    // LastError when the file cannot be written.
    bool Save(bool isApplying, const TZULGameConfigTypes *gameConfigTypes = nullptr);
    // [AudioChat] (not KeyPair) and [PushToTalk], switching the voice
    // client's devices on or off to match AudioChat.
    bool SaveAudioChat();
    // Only [Login] Password.
    bool SaveAutoLoginPassword();
    // The saved window geometry and splitter position. The file is written
    // at once either way; writeToFile is kept for callers that batch it
    // inside Save.
    bool SaveMainWindowSaveSettings(bool writeToFile);
    // Clears PromptToSetDefaultTheme, writes it and reloads the theme list.
    bool DisableAndSavePromptToSetDefaultTheme();
    // In memory only: no push-to-talk trigger.
    void ClearPushToTalk();
    // Push-to-talk is on and has a trigger: a mouse button 0..2 or a key.
    bool PushToTalkEffective() const;

    const std::string &FileName() const { return FFileName; }
    const std::string &InstallConfFileName() const { return FInstallConfFileName; }
    const std::string &LastError() const { return FLastError; }
    // Told about settings that could not be read or written (never with a
    // password).
    std::function<void(const std::string &message)> OnLog;

    // [General]
    bool StartWithWindows = false;
    bool StartMinimized = false;
    bool StartMaximized = false;
    bool MinimizeOnClose = false;
    bool EnableSystemTrayIcon = false;
    bool DisplayNotifications = false;
    bool RunGameSetupWindowed = false;
    bool AskGameSetup = false;
    bool NoRemindGameSetup = false;
    int AFKTimeout = 0;
    bool MaxPlayersForWaitingGames = false;
    bool GameRoomLobbyAnnounce = false;
    bool GameRoomDiscordAnnounce = false;
    bool DisplayChatRoomMessageNotifications = false;
    bool DisplayGameRoomAlertNotifications = false;
    bool DisplayFriendNotifications = false;
    bool DisplayChatRoomAlertNotifications = false;
    bool DisplayGameRoomMessageNotifications = false;
    bool DisableSplashScreen = false;
    bool DisableWhatsNew = false;
    std::string GameCustomPath;
    std::string DOSBoxNetworkDeviceName;

    // [Login]
    bool LoginPrompt = false;
    bool AutoLogin = false;
    std::string Username;
    std::string Password;  // in clear in memory only
    bool RestrictToIP = false;
    bool LoadLastUserProfile = false;

    // [Interface]
    bool SetMainWindowDefaultSize = false;
    int MainWindowWidth = 0;
    int MainWindowHeight = 0;
    bool MainWindowSizeMinimum = false;
    bool MainWindowSave = false;
    int MainWindowSavedWidth = 0;
    int MainWindowSavedHeight = 0;
    int MainWindowSavedTop = 0;
    int MainWindowSavedLeft = 0;
    int MainSplitterPosition = 0;
    bool EnableRuntimeThemes = false;
    std::string RuntimeThemeName;
    std::string RuntimeThemeFilename;  // not stored: found in the theme list
    bool CustomControlColors = false;
    bool CustomFontColor = false;
    bool CustomBackgroundColor = false;
    TColor FontColor = 0;
    TColor BackgroundColor = 0;
    TCustomControls FontColorControls;
    TCustomControls CustomFontColorControls;
    TCustomControlColors CustomControlFontColors;
    TCustomControls BackgroundColorControls;
    TCustomControls CustomBackgroundColorControls;
    TCustomControlColors CustomControlBackgroundColors;
    std::string CustomColors;
    bool PromptToSetDefaultTheme = false;

    // [Chat]
    bool AcceptPrivateInvites = false;
    bool AcceptFriendPrivateInvitesOnly = false;
    bool AcceptChatRoomInvites = false;
    bool AcceptFriendChatRoomInvitesOnly = false;
    bool SwitchToAutoChatRoomInvites = false;
    bool SwitchToAutoFriendChatRoomInvitesOnly = false;
    bool SwitchToAutoPrivateInvites = false;
    bool SwitchToAutoFriendPrivateInvitesOnly = false;
    bool DisplayMessageTimestamps = false;
    bool PlayChatAlert = false;
    bool DisableFriendStatusNotifications = false;
    bool DisableXPNotifications = false;
    bool DisableChatInvites = false;
    bool DisableChatInvitesAllowFriends = false;

    // [AudioChat]: AudioChat is key Enabled; the others below act on the
    // voice client when set.
    bool AudioChat = false;

    // [PushToTalk]
    bool PushToTalkUseKey = false;
    bool PushToTalkUseMouse = false;
    int PushToTalkKey = 0;
    int PushToTalkMouse = 0;

    // [GameConfigTypes] as read: ID text and base game path.
    const TIniValueList &GameConfigTypes() const { return FGameConfigTypes; }

    // [Games]
    std::string DefaultGameRoomName;
    int DefaultGameRoomFilter = 0;
    int DefaultServerFilter = 0;
    bool UseP2PPort = false;
    bool RestrictGameAddOnList = false;
    bool DisableGameRoomInvites = false;
    bool DisableGameRoomInvitesAllowFriends = false;
    bool DefaultAllowAudioChatOn = false;
    bool CleanupMods = false;
    uint16_t P2PPort() const { return FP2PPort; }
    // Refuses (False, unchanged) a port outside 1..65535.
    bool SetP2PPort(int port);

    // [Misc]
    std::string DaemonToolsInstallPath;
    bool DebugMode = false;
    bool DisableStatTracking = false;
    bool NoServerPing = false;
    bool DisableAFKInvites = false;

    // "installconf.ini" [Utilities] DaemonTools.
    bool DaemonToolsPromptInstall = false;

    // The theme list of the program folder's "themes/themes.conf": its
    // "Themes" array (empty when the file is missing).
    const TKEZData &DefaultThemes() const { return *FDefaultThemes; }
    TKEZData &DefaultThemes() { return *FDefaultThemes; }
    // Reads the theme list again and finds RuntimeThemeFilename.
    void LoadDefaultThemes();

    // A settings form is filling its controls: voice settings are not
    // handed to the voice client meanwhile.
    bool FormLoading = false;

    // The attached voice client; may be null.
    ITS3Client *TSClient() const { return FTSClient; }
    const std::vector<std::string> &CaptureModes() const { return FCaptureModes; }
    const std::vector<std::string> &PlaybackModes() const { return FPlaybackModes; }

    // Voice settings with an effect on the voice client.
    const std::string &CaptureMode() const { return FCaptureMode; }
    const std::string &CaptureDevice() const { return FCaptureDevice; }
    const std::string &PlaybackMode() const { return FPlaybackMode; }
    const std::string &PlaybackDevice() const { return FPlaybackDevice; }
    void SetCaptureMode(const std::string &value);
    void SetCaptureDevice(const std::string &value);
    void SetPlaybackMode(const std::string &value);
    void SetPlaybackDevice(const std::string &value);

    bool NoiseSuppression() const { return FNoiseSuppression; }
    bool EchoCanceling() const { return FEchoCanceling; }
    bool AutomaticGainControl() const { return FAutomaticGainControl; }
    double VoiceVolumeModifier() const { return FVoiceVolumeModifier; }
    double WaveVolumeReductionFactor() const { return FWaveVolumeReductionFactor; }
    int AGCTargetVolume() const { return FAGCTargetVolume; }
    int AGCMaxGain() const { return FAGCMaxGain; }
    bool VoiceActivationDetection() const { return FVoiceActivationDetection; }
    int VoiceActivationLevel() const { return FVoiceActivationLevel; }
    int VoiceActivationExtraBufferSize() const { return FVoiceActivationExtraBufferSize; }
    bool PushToTalk() const { return FPushToTalk; }
    void SetNoiseSuppression(bool value);
    void SetEchoCanceling(bool value);
    void SetAutomaticGainControl(bool value);
    void SetVoiceVolumeModifier(double value);
    void SetWaveVolumeReductionFactor(double value);
    void SetAGCTargetVolume(int value);
    void SetAGCMaxGain(int value);
    void SetVoiceActivationDetection(bool value);
    void SetVoiceActivationLevel(int value);
    void SetVoiceActivationExtraBufferSize(int value);
    void SetPushToTalk(bool value);

    // Voice queries; empty (or False) without a voice client.
    std::vector<std::string> GetCaptureDevices(const std::string &mode) const;
    std::vector<std::string> GetPlaybackDevices(const std::string &mode) const;
    std::string GetDefaultCaptureDevice(const std::string &mode) const;
    std::string GetDefaultPlaybackDevice(const std::string &mode) const;
    std::string DefaultCaptureMode() const;
    std::string DefaultPlaybackMode() const;
    bool LocalTestMode() const;
    // Opens or closes the devices when the voice client is not connected,
    // then switches its local test mode.
    void SetLocalTestMode(bool value);
    // Plays a wave file through the voice client.
    bool TestFile(const std::string &fileName);

private:
    struct TKeyDef;
    enum class TKeyGroup;
    static const std::vector<TKeyDef> &Keys();

    // One read-and-replace of the file; nested scopes share the outer one.
    class TWriteScope {
    public:
        explicit TWriteScope(TZULClientConfig &config);
        ~TWriteScope();
        bool Commit();

    private:
        TZULClientConfig &FConfig;
        std::unique_lock<std::mutex> FLock;
        std::unique_ptr<TFileLock> FFileLock;
        bool FOuter;
    };

    bool ReadKey(const TKeyDef &def);
    std::string KeyText(const TKeyDef &def, bool &ok) const;
    void WriteKey(const TKeyDef &def, bool force = false);
    void WriteGroup(TKeyGroup group);
    void WriteValue(const std::string &section, const std::string &key, const std::string &text, bool force);
    static std::string SnapshotName(const std::string &section, const std::string &key);
    void Log(const std::string &message) const;
    void ReadInstallConf();
    void WriteInstallConf();
    void ApplyVoiceSettings(bool force);
    void ReopenCapture();
    void ReopenPlayback();

    std::string FDataPath;
    std::string FFileName;
    std::string FProgramDir;
    std::string FInstallConfFileName;
    std::unique_ptr<TMemIniFile> FConf;
    std::string FLastError;
    bool FLoaded = false;
    int FWriteDepth = 0;
    bool FWriteFailed = false;
    // What this object last read from or wrote to each key; a key whose
    // text differs from it is written by the next save.
    std::unordered_map<std::string, std::string> FSnapshot;
    // Texts written in the current save, taken into FSnapshot once the file
    // is replaced.
    std::unordered_map<std::string, std::string> FPending;

    ITS3Client *FTSClient = nullptr;
    std::unique_ptr<ITS3Client> FOwnACClient;
    std::vector<std::string> FCaptureModes;
    std::vector<std::string> FPlaybackModes;
    std::string FCaptureMode;
    std::string FCaptureDevice;
    std::string FPlaybackMode;
    std::string FPlaybackDevice;
    bool FNoiseSuppression = false;
    bool FEchoCanceling = false;
    bool FAutomaticGainControl = false;
    double FVoiceVolumeModifier = 0;
    double FWaveVolumeReductionFactor = 0;
    int FAGCTargetVolume = 0;
    int FAGCMaxGain = 0;
    bool FVoiceActivationDetection = false;
    int FVoiceActivationLevel = 0;
    int FVoiceActivationExtraBufferSize = 0;
    bool FPushToTalk = false;

    uint16_t FP2PPort = 0;
    TIniValueList FGameConfigTypes;
    std::unique_ptr<TKEZData> FDefaultThemes;
};

} // namespace zul
