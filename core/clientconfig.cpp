/*
 * Keeps the client's settings in an INI file and passes the voice part of them to a voice client.
 * A static table ties each fixed key to a field, a kind and a default; Load fills the fields
 * through it, and Save turns them back into text group by group. Every write goes through
 * TWriteScope, which takes the locks, re-reads the file, lets WriteValue merge in what this object
 * changed, and replaces the file in Commit. FSnapshot remembers the text this object last read or
 * wrote per key, which is how a merge tells its own changes from another writer's. Voice setters
 * act on the voice client at once but reach the file at the next save.
 */
#include "core/clientconfig.h"

#include "foundation/AESRoutines.h"
#include "foundation/KEZData.h"
#include "foundation/KEZUtils.h"

#include <fmt/printf.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <variant>

namespace zul {

namespace {

constexpr const char *kConfFileName = "zulclient.conf";
constexpr const char *kInstallConfSubPath = "Kezvanti/ZUL/Client/";
constexpr const char *kInstallConfFileName = "installconf.ini";
constexpr const char *kDefaultCustomColors =
    "ColorA=0,ColorB=0,ColorC=0,ColorD=0,ColorE=0,ColorF=0,ColorG=0,ColorH=0,"
    "ColorI=0,ColorJ=0,ColorK=0,ColorL=0,ColorM=0,ColorN=0,ColorO=0,ColorP=0";
constexpr uint16_t kDefaultP2PPort = 11500;

// Saves of all settings objects in this process take turns, so two of them
// never read the same old file and replace each other's keys.
std::mutex gFileLock;

// Guards gProtection, which all settings objects in the process share. It is held just for the
// copy in or out, so no encryption runs under it.
std::mutex gProtectionLock;
TZULPasswordProtection gProtection;

// Fixed width of eight upper-case digits, so 255 becomes "000000FF". The cast to unsigned makes a
// colour with its top bit set print as eight digits too, FFFFFFFF for instance.
std::string ColorToText(TColor c)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(c));
    return buf;
}

// One to eight hexadecimal digits.
bool TextToColor(const std::string &text, TColor &out)
{
    // Bad text arrives as an exception and leaves as false. The assignment comes after the
    // conversion, so out keeps its old value on failure; ReadKey relies on that to keep a default.
    try {
        out = static_cast<TColor>(HexToInt(text));
        return true;
    } catch (const EConvertError &) {
        return false;
    }
}

std::string FloatToText(double v)
{
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    return ec == std::errc() ? std::string(buf, p) : std::string("0");
}

// An empty path stays empty; adding a slash to it would turn it into the file system root.
std::string WithSlash(std::string dir)
{
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir;
}

} // namespace

// ---------------------------------------------------------------------------
// TCustomControlColors
// ---------------------------------------------------------------------------

TColor TCustomControlColors::GetColor(int index) const
{
    // An index outside 0..kSlots-1 reads as 0 instead of reaching past the array.
    return index >= 0 && index < kSlots ? FColors[index] : 0;
}

void TCustomControlColors::SetColor(int index, TColor value)
{
    // An index out of range is ignored, in step with GetColor.
    if (index >= 0 && index < kSlots)
        FColors[index] = value;
}

// Writes all slots, including those that are 0, with no comma at the end. With 255 in the first
// slot and 0 in the second the text begins "000000FF,00000000".
std::string TCustomControlColors::CommaText() const
{
    std::string text;
    for (int i = 0; i < kSlots; ++i) {
        if (i)
            text += ',';
        text += ColorToText(FColors[i]);
    }
    return text;
}

// Takes over a comma list as a whole or not at all. A list shorter than kSlots sets the leading
// slots and leaves the others as they were; items beyond kSlots are not looked at. Empty text
// succeeds and changes nothing.
bool TCustomControlColors::SetCommaText(const std::string &text)
{
    if (text.empty())
        return true;
    // Items are collected here first, so a bad one in the middle leaves FColors untouched.
    TColor parsed[kSlots];
    int count = 0;
    size_t start = 0;
    // For "FF,0" the first pass finds the comma at 2, takes "FF" and moves start to 3; the second
    // finds no comma, takes "0" and ends with count 2. The bound on count protects parsed from
    // longer lists.
    while (count < kSlots) {
        size_t comma = text.find(',', start);
        std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!TextToColor(item, parsed[count]))
            return false;
        ++count;
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    for (int i = 0; i < count; ++i)
        FColors[i] = parsed[i];
    return true;
}

// ---------------------------------------------------------------------------
// The key table
// ---------------------------------------------------------------------------

enum class TZULClientConfig::TKeyGroup {
    // Groups say when a key is saved, not where it is stored: [Interface], [AudioChat] and
    // [General] are each split over several groups so that WriteGroup can write one part without
    // the other.
    General,    // [General]
    Login,      // [Login]
    Interface,  // [Interface], written by Save
    Geometry,   // [Interface] window geometry (SaveMainWindowSaveSettings)
    Prompt,     // [Interface] PromptToSetDefaultTheme, never written by Save
    Chat,
    // Apart from the other [AudioChat] keys because SaveAudioChat writes this switch before it
    // turns the voice client on or off, and the rest afterwards.
    AudioChatEnabled,
    AudioChat,
    PushToTalk,
    Games,
    Misc,
    GeneralLate,  // [General] DOSBoxNetworkDeviceName, read and written last
};

namespace {
// The kind picks the parser in ReadKey and the formatter in KeyText. A new kind needs a case in
// both, or its fields are neither read nor written.
enum class TKeyKind {
    Bool,
    Int,
    Float,
    Text,         // as stored (values are trimmed by the file)
    TextDefault,  // empty reads as the default
    Color,        // hexadecimal; empty reads as the default
    Mask,         // TCustomControls as one integer
    ColorList,    // TCustomControlColors comma text
    Password,     // protected text
    Port,         // 1..65535
};
} // namespace

// One row of the key table. Field is a pointer to a member, so the same row serves every settings
// object. Its type must fit Kind (int for Int, uint16_t for Port and so on): a mismatch compiles,
// but std::get throws std::bad_variant_access when the key is read or written.
struct TZULClientConfig::TKeyDef {
    using C = TZULClientConfig;
    using TField = std::variant<bool C::*, int C::*, double C::*, std::string C::*, TColor C::*,
                                TCustomControls C::*, TCustomControlColors C::*, uint16_t C::*>;
    const char *Section;
    const char *Key;
    TKeyGroup Group;
    TKeyKind Kind;
    TField Field;
    // Written as the file would hold it and parsed by ReadKey. Numeric kinds go through std::stoi
    // or std::stod, which throw on text that is not a number, and a Bool is true just for "1".
    const char *Default;
};

// Builds the table on the first call and hands out the same one afterwards. Load and WriteGroup
// walk it from top to bottom, so the order of the rows is the order of reading and, within a
// group, of writing.
const std::vector<TZULClientConfig::TKeyDef> &TZULClientConfig::Keys()
{
    using C = TZULClientConfig;
    using G = TKeyGroup;
    using K = TKeyKind;
    // A function-local static: C++ guarantees that it is initialised once even when several
    // threads make the first call together.
    static const std::vector<TKeyDef> keys = {
        {"General", "StartWithWindows", G::General, K::Bool, &C::StartWithWindows, "1"},
        {"General", "StartMinimized", G::General, K::Bool, &C::StartMinimized, "1"},
        {"General", "StartMaximized", G::General, K::Bool, &C::StartMaximized, "0"},
        {"General", "MinimizeOnClose", G::General, K::Bool, &C::MinimizeOnClose, "1"},
        {"General", "EnableSystemTrayIcon", G::General, K::Bool, &C::EnableSystemTrayIcon, "1"},
        {"General", "DisplayNotifications", G::General, K::Bool, &C::DisplayNotifications, "1"},
        {"General", "RunGameSetupWindowed", G::General, K::Bool, &C::RunGameSetupWindowed, "1"},
        {"General", "AskGameSetup", G::General, K::Bool, &C::AskGameSetup, "1"},
        {"General", "NoRemindGameSetup", G::General, K::Bool, &C::NoRemindGameSetup, "0"},
        {"General", "AFKTimeout", G::General, K::Int, &C::AFKTimeout, "30"},
        {"General", "MaxPlayersForWaitingGames", G::General, K::Bool, &C::MaxPlayersForWaitingGames, "1"},
        {"General", "GameRoomLobbyAnnounce", G::General, K::Bool, &C::GameRoomLobbyAnnounce, "1"},
        {"General", "GameRoomDiscordAnnounce", G::General, K::Bool, &C::GameRoomDiscordAnnounce, "1"},
        {"General", "DisplayChatRoomMessageNotifications", G::General, K::Bool,
         &C::DisplayChatRoomMessageNotifications, "1"},
        {"General", "DisplayGameRoomAlertNotifications", G::General, K::Bool, &C::DisplayGameRoomAlertNotifications,
         "1"},
        {"General", "DisplayFriendNotifications", G::General, K::Bool, &C::DisplayFriendNotifications, "1"},
        {"General", "DisplayChatRoomAlertNotifications", G::General, K::Bool, &C::DisplayChatRoomAlertNotifications,
         "1"},
        {"General", "DisplayGameRoomMessageNotifications", G::General, K::Bool,
         &C::DisplayGameRoomMessageNotifications, "1"},
        {"General", "DisableSplashScreen", G::General, K::Bool, &C::DisableSplashScreen, "0"},
        {"General", "DisableWhatsNew", G::General, K::Bool, &C::DisableWhatsNew, "0"},
        {"General", "GameCustomPath", G::General, K::Text, &C::GameCustomPath, ""},

        {"Login", "PromptOnStartup", G::Login, K::Bool, &C::LoginPrompt, "1"},
        {"Login", "AutoLogin", G::Login, K::Bool, &C::AutoLogin, "0"},
        {"Login", "Username", G::Login, K::Text, &C::Username, ""},
        {"Login", "Password", G::Login, K::Password, &C::Password, ""},
        {"Login", "RestrictToIP", G::Login, K::Bool, &C::RestrictToIP, "0"},
        {"Login", "LoadLastUserProfile", G::Login, K::Bool, &C::LoadLastUserProfile, "0"},

        {"Interface", "SetMainWindowDefaultSize", G::Interface, K::Bool, &C::SetMainWindowDefaultSize, "0"},
        {"Interface", "MainWindowWidth", G::Interface, K::Int, &C::MainWindowWidth, "800"},
        {"Interface", "MainWindowHeight", G::Interface, K::Int, &C::MainWindowHeight, "550"},
        {"Interface", "MainWindowSizeMinimum", G::Interface, K::Bool, &C::MainWindowSizeMinimum, "0"},
        {"Interface", "MainWindowSave", G::Geometry, K::Bool, &C::MainWindowSave, "0"},
        {"Interface", "MainWindowSavedWidth", G::Geometry, K::Int, &C::MainWindowSavedWidth, "800"},
        {"Interface", "MainWindowSavedHeight", G::Geometry, K::Int, &C::MainWindowSavedHeight, "800"},
        {"Interface", "MainWindowSavedTop", G::Geometry, K::Int, &C::MainWindowSavedTop, "0"},
        {"Interface", "MainWindowSavedLeft", G::Geometry, K::Int, &C::MainWindowSavedLeft, "0"},
        {"Interface", "MainSplitterPosition", G::Geometry, K::Int, &C::MainSplitterPosition, "217"},
        {"Interface", "EnableRuntimeThemes", G::Interface, K::Bool, &C::EnableRuntimeThemes, "0"},
        {"Interface", "RuntimeThemeName", G::Interface, K::Text, &C::RuntimeThemeName, ""},
        {"Interface", "CustomControlColors", G::Interface, K::Bool, &C::CustomControlColors, "0"},
        {"Interface", "CustomFontColor", G::Interface, K::Bool, &C::CustomFontColor, "0"},
        {"Interface", "CustomBackgroundColor", G::Interface, K::Bool, &C::CustomBackgroundColor, "0"},
        {"Interface", "FontColor", G::Interface, K::Color, &C::FontColor, "00000000"},
        {"Interface", "BackgroundColor", G::Interface, K::Color, &C::BackgroundColor, "FFFFFFFF"},
        {"Interface", "FontColorControls", G::Interface, K::Mask, &C::FontColorControls, "0"},
        {"Interface", "CustomFontColorControls", G::Interface, K::Mask, &C::CustomFontColorControls, "0"},
        {"Interface", "CustomControlFontColors", G::Interface, K::ColorList, &C::CustomControlFontColors, ""},
        {"Interface", "BackgroundColorControls", G::Interface, K::Mask, &C::BackgroundColorControls, "0"},
        {"Interface", "CustomBackgroundColorControls", G::Interface, K::Mask, &C::CustomBackgroundColorControls,
         "0"},
        {"Interface", "CustomControlBackgroundColors", G::Interface, K::ColorList,
         &C::CustomControlBackgroundColors, ""},
        {"Interface", "CustomColors", G::Interface, K::TextDefault, &C::CustomColors, kDefaultCustomColors},
        {"Interface", "PromptToSetDefaultTheme", G::Prompt, K::Bool, &C::PromptToSetDefaultTheme, "1"},

        {"Chat", "AcceptPrivateInvites", G::Chat, K::Bool, &C::AcceptPrivateInvites, "0"},
        {"Chat", "AcceptFriendPrivateInvitesOnly", G::Chat, K::Bool, &C::AcceptFriendPrivateInvitesOnly, "1"},
        {"Chat", "AcceptChatRoomInvites", G::Chat, K::Bool, &C::AcceptChatRoomInvites, "0"},
        {"Chat", "AcceptFriendChatRoomInvitesOnly", G::Chat, K::Bool, &C::AcceptFriendChatRoomInvitesOnly, "1"},
        {"Chat", "SwitchToAutoChatRoomInvites", G::Chat, K::Bool, &C::SwitchToAutoChatRoomInvites, "0"},
        {"Chat", "SwitchToAutoFriendChatRoomInvitesOnly", G::Chat, K::Bool,
         &C::SwitchToAutoFriendChatRoomInvitesOnly, "1"},
        {"Chat", "SwitchToAutoPrivateInvites", G::Chat, K::Bool, &C::SwitchToAutoPrivateInvites, "0"},
        {"Chat", "SwitchToAutoFriendPrivateInvitesOnly", G::Chat, K::Bool, &C::SwitchToAutoFriendPrivateInvitesOnly,
         "1"},
        {"Chat", "DisplayMessageTimestamps", G::Chat, K::Bool, &C::DisplayMessageTimestamps, "0"},
        {"Chat", "PlayChatAlert", G::Chat, K::Bool, &C::PlayChatAlert, "1"},
        {"Chat", "DisableFriendStatusNotifications", G::Chat, K::Bool, &C::DisableFriendStatusNotifications, "0"},
        {"Chat", "DisableXPNotifications", G::Chat, K::Bool, &C::DisableXPNotifications, "0"},
        {"Chat", "DisableChatInvites", G::Chat, K::Bool, &C::DisableChatInvites, "0"},
        {"Chat", "DisableChatInvitesAllowFriends", G::Chat, K::Bool, &C::DisableChatInvitesAllowFriends, "0"},

        {"AudioChat", "Enabled", G::AudioChatEnabled, K::Bool, &C::AudioChat, "1"},
        {"AudioChat", "CaptureMode", G::AudioChat, K::Text, &C::FCaptureMode, ""},
        {"AudioChat", "CaptureDevice", G::AudioChat, K::Text, &C::FCaptureDevice, ""},
        {"AudioChat", "PlaybackMode", G::AudioChat, K::Text, &C::FPlaybackMode, ""},
        {"AudioChat", "PlaybackDevice", G::AudioChat, K::Text, &C::FPlaybackDevice, ""},
        {"AudioChat", "NoiseSuppression", G::AudioChat, K::Bool, &C::FNoiseSuppression, "0"},
        {"AudioChat", "EchoCanceling", G::AudioChat, K::Bool, &C::FEchoCanceling, "0"},
        {"AudioChat", "AutomaticGainControl", G::AudioChat, K::Bool, &C::FAutomaticGainControl, "1"},
        {"AudioChat", "VoiceVolumeGain", G::AudioChat, K::Float, &C::FVoiceVolumeModifier, "0"},
        {"AudioChat", "WaveVolumeReductionFactor", G::AudioChat, K::Float, &C::FWaveVolumeReductionFactor, "0"},
        {"AudioChat", "AGCTargetVolume", G::AudioChat, K::Int, &C::FAGCTargetVolume, "16"},
        {"AudioChat", "AGCMaxGain", G::AudioChat, K::Int, &C::FAGCMaxGain, "30"},
        {"AudioChat", "VoiceActivationDetection", G::AudioChat, K::Bool, &C::FVoiceActivationDetection, "1"},
        {"AudioChat", "VoiceActivationLevel", G::AudioChat, K::Int, &C::FVoiceActivationLevel, "0"},
        {"AudioChat", "VADExtraBufferSize", G::AudioChat, K::Int, &C::FVoiceActivationExtraBufferSize, "2"},
        {"AudioChat", "PushToTalk", G::AudioChat, K::Bool, &C::FPushToTalk, "0"},

        {"PushToTalk", "UseKey", G::PushToTalk, K::Bool, &C::PushToTalkUseKey, "0"},
        {"PushToTalk", "UseMouse", G::PushToTalk, K::Bool, &C::PushToTalkUseMouse, "0"},
        {"PushToTalk", "Key", G::PushToTalk, K::Int, &C::PushToTalkKey, "-1"},
        {"PushToTalk", "Mouse", G::PushToTalk, K::Int, &C::PushToTalkMouse, "-1"},

        {"Games", "DefaultGameRoomName", G::Games, K::Text, &C::DefaultGameRoomName, ""},
        {"Games", "DefaultGameRoomFilter", G::Games, K::Int, &C::DefaultGameRoomFilter, "0"},
        {"Games", "DefaultServerFilter", G::Games, K::Int, &C::DefaultServerFilter, "0"},
        {"Games", "UseP2PPort", G::Games, K::Bool, &C::UseP2PPort, "0"},
        {"Games", "P2PPort", G::Games, K::Port, &C::FP2PPort, "11500"},
        {"Games", "RestrictGameAddOnList", G::Games, K::Bool, &C::RestrictGameAddOnList, "0"},
        {"Games", "DisableGameRoomInvites", G::Games, K::Bool, &C::DisableGameRoomInvites, "0"},
        {"Games", "DisableGameRoomInvitesAllowFriends", G::Games, K::Bool, &C::DisableGameRoomInvitesAllowFriends,
         "0"},
        {"Games", "DefaultAllowAudioChatOn", G::Games, K::Bool, &C::DefaultAllowAudioChatOn, "0"},
        {"Games", "CleanupMods", G::Games, K::Bool, &C::CleanupMods, "1"},

        {"Misc", "DAEMONToolsInstallPath", G::Misc, K::Text, &C::DaemonToolsInstallPath, ""},
        {"Misc", "DebugMode", G::Misc, K::Bool, &C::DebugMode, "0"},
        {"Misc", "DisableStatTracking", G::Misc, K::Bool, &C::DisableStatTracking, "0"},
        {"Misc", "NoServerPing", G::Misc, K::Bool, &C::NoServerPing, "0"},
        {"Misc", "DisableAFKInvites", G::Misc, K::Bool, &C::DisableAFKInvites, "0"},

        {"General", "DOSBoxNetworkDeviceName", G::GeneralLate, K::TextDefault, &C::DOSBoxNetworkDeviceName, "auto"},
    };
    return keys;
}

// ---------------------------------------------------------------------------
// Life cycle
// ---------------------------------------------------------------------------

void TZULClientConfig::SetPasswordProtection(const TZULPasswordProtection &keys)
{
    // Affects encryption and decryption from here on. A password read earlier stays as it is in
    // its field, so the keys have to be set before Load for a saved password to be decrypted with
    // them.
    std::lock_guard<std::mutex> g(gProtectionLock);
    gProtection = keys;
}

// Returns a copy, so a caller works with one matching pair of keys even if another thread replaces
// them meanwhile.
TZULPasswordProtection TZULClientConfig::PasswordProtection()
{
    std::lock_guard<std::mutex> g(gProtectionLock);
    return gProtection;
}

// Settles the paths, prepares the folder and picks the voice client. It does not read the settings
// into the fields; that takes a call to Load.
TZULClientConfig::TZULClientConfig(ITS3Client *acClient, bool useACClient, const TZULClientConfigPaths &paths)
    : FDefaultThemes(std::make_unique<TKEZData>())
{
    // An empty path in paths means the system's own folder. With ProfileDir "/home/u" the settings
    // file becomes "/home/u/.zulclient/conf/zulclient.conf", whether or not the path came with its
    // slash.
    std::string profile = WithSlash(paths.ProfileDir.empty() ? UserProfileDir() : paths.ProfileDir);
    FProgramDir = WithSlash(paths.ProgramDir.empty() ? AppDir() : paths.ProgramDir);
    std::string programData = WithSlash(paths.ProgramDataDir.empty() ? ProgramDataDir() : paths.ProgramDataDir);
    FDataPath = profile + ".zulclient/conf/";
    FFileName = FDataPath + kConfFileName;
    FInstallConfFileName = programData + kInstallConfSubPath + kInstallConfFileName;

    // The error_code form does not throw, so a folder that cannot be created is logged and the
    // object still comes into being, able to run on defaults.
    std::error_code ec;
    std::filesystem::create_directories(FDataPath, ec);
    if (ec)
        Log("Cannot create the settings folder " + FDataPath + ": " + ec.message());

    // The file holds the protected password: only its owner may read it.
    FConf = std::make_unique<TMemIniFile>(FFileName);
    FConf->FileMode = 0600;
    {
        // A save killed half-way leaves its temporary copy (the password
        // with it); with the lock held no save is under way.
        std::lock_guard<std::mutex> lock(gFileLock);
        // Lock order is the process mutex first, then the lock on the file, as in TWriteScope and
        // UpdateSettingsFile. Taking them the other way round somewhere could leave two threads
        // waiting for each other.
        TFileLock fileLock(FFileName);
        if (int n = RemoveStaleTempFiles(FFileName))
            Log(fmt::sprintf("Removed %d temporary settings file(s) left by an interrupted save.", n));
    }

    // A client passed in is used whatever useACClient says, and remains the caller's. Without one,
    // a client is created just when useACClient asks for it, and FOwnACClient then owns it. With
    // neither, FTSClient stays null, which the methods below check for.
    if (useACClient && !acClient) {
        FOwnACClient = CreateTS3Client("Zulmara", 0, std::string(), FProgramDir);
        if (FOwnACClient) {
            // A client that fails to initialise is logged but kept as FTSClient, so later calls
            // still go to it.
            if (!FOwnACClient->Initialize())
                Log("Voice client: " + FOwnACClient->LastError());
            FTSClient = FOwnACClient.get();
        } else {
            Log("No voice client is available.");
        }
    } else if (acClient) {
        FTSClient = acClient;
    }
}

TZULClientConfig::~TZULClientConfig()
{
    // FTSClient may point into FOwnACClient, so it is cleared before the object behind it goes. A
    // client supplied by the caller is not destroyed here.
    FTSClient = nullptr;
    FOwnACClient.reset();
}

void TZULClientConfig::Log(const std::string &message) const
{
    // Without a handler the message is dropped; failures of a save or load can also be seen in the
    // return value and FLastError.
    if (OnLog)
        OnLog(message);
}

// ---------------------------------------------------------------------------
// Reading and writing keys
// ---------------------------------------------------------------------------

std::string TZULClientConfig::SnapshotName(const std::string &section, const std::string &key)
{
    // An INI section or key sits on a single line and cannot hold a line break, so two different
    // pairs cannot produce the same name, as they could with a dot or a space between them.
    return section + '\n' + key;
}

// Sets one field from the file, or from its default when the key is missing or invalid, and then
// notes the result in FSnapshot. Returns false for an invalid value, after logging it; the field
// is usable either way.
bool TZULClientConfig::ReadKey(const TKeyDef &def)
{
    using C = TZULClientConfig;
    const TMemIniFile &ini = *FConf;
    const char *s = def.Section;
    const char *k = def.Key;
    // Presence and text are asked for separately because a Text key that exists but is empty is a
    // real value, while a missing one takes the default.
    const bool present = ini.ValueExists(s, k);
    const std::string raw = ini.ReadString(s, k);
    const std::string dflt = def.Default;
    bool ok = true;

    switch (def.Kind) {
    case TKeyKind::Bool: {
        bool &f = this->*std::get<bool C::*>(def.Field);
        // The default goes in first, so empty and unreadable values need no further handling.
        f = dflt == "1";
        if (!raw.empty()) {
            // Read twice with different defaults: the results differ only
            // when the text is not a number.
            int64_t a = ini.ReadInt64(s, k, 0), b = ini.ReadInt64(s, k, 1);
            if (a == b)
                f = a != 0;
            else
                ok = false;
        }
        break;
    }
    case TKeyKind::Int:
    case TKeyKind::Mask:
    case TKeyKind::Port: {
        int d = std::stoi(dflt);
        int v = d;
        if (!raw.empty()) {
            // The same double read as for Bool: "25" gives 25 both times, while "abc" gives 0 and
            // then 1, which marks it as invalid and leaves v at the default.
            int a = ini.ReadInteger(s, k, 0), b = ini.ReadInteger(s, k, 1);
            if (a == b)
                v = a;
            else
                ok = false;
        }
        if (def.Kind == TKeyKind::Int) {
            this->*std::get<int C::*>(def.Field) = v;
        } else if (def.Kind == TKeyKind::Mask) {
            (this->*std::get<TCustomControls C::*>(def.Field)).SetValue(static_cast<uint16_t>(v));
        } else {
            // The range is checked before the value is narrowed to 16 bits. 70000 is refused and
            // replaced by 11500; cast first, it would have become 4464 and passed as a valid port.
            if (v < 1 || v > 65535) {
                ok = false;
                v = d;
            }
            this->*std::get<uint16_t C::*>(def.Field) = static_cast<uint16_t>(v);
        }
        break;
    }
    case TKeyKind::Float: {
        double &f = this->*std::get<double C::*>(def.Field);
        f = std::stod(dflt);
        if (!raw.empty()) {
            double a = ini.ReadFloat(s, k, 0.0), b = ini.ReadFloat(s, k, 1.0);
            // NaN fails the comparison, as it does not equal itself. Infinity does equal itself,
            // hence the separate isfinite test.
            if (a == b && std::isfinite(a))
                f = a;
            else
                ok = false;
        }
        break;
    }
    case TKeyKind::Text:
        this->*std::get<std::string C::*>(def.Field) = present ? raw : dflt;
        break;
    case TKeyKind::TextDefault:
        // Unlike Text, an empty value counts as missing here, so clearing the field brings the
        // default back at the next load.
        this->*std::get<std::string C::*>(def.Field) = raw.empty() ? dflt : raw;
        break;
    case TKeyKind::Color: {
        TColor &f = this->*std::get<TColor C::*>(def.Field);
        // The result is not checked, so the table's default for a colour has to be valid
        // hexadecimal.
        TextToColor(dflt, f);
        if (!raw.empty()) {
            TColor c = 0;
            if (TextToColor(raw, c))
                f = c;
            else
                ok = false;
        }
        break;
    }
    case TKeyKind::ColorList: {
        TCustomControlColors &f = this->*std::get<TCustomControlColors C::*>(def.Field);
        // SetCommaText leaves the old colours in place when it fails, so they are reset here;
        // otherwise a reload would keep colours the file no longer describes.
        if (!f.SetCommaText(raw)) {
            f = TCustomControlColors();
            ok = false;
        }
        break;
    }
    case TKeyKind::Password: {
        std::string &f = this->*std::get<std::string C::*>(def.Field);
        // Cleared before decrypting: if that throws, the assignment does not happen and the
        // password stays empty instead of keeping an earlier one.
        f.clear();
        // AES works in blocks of 16 bytes, which are 32 hexadecimal digits. A text of 64 digits
        // can be two blocks; one of 63 cannot be decrypted at all.
        if (raw.size() % 32 != 0) {
            // Whole blocks only: anything else was cut short or edited.
            ok = false;
        } else if (!raw.empty()) {
            TZULPasswordProtection keys = PasswordProtection();
            try {
                f = AESDecryptFromHex(raw, keys.AppKey, keys.PrivateKey);
            } catch (const std::exception &) {
                ok = false;
            }
        }
        break;
    }
    }

    const std::string name = SnapshotName(s, k);
    if (!ok) {
        // The value is rewritten by the next save.
        FSnapshot.erase(name);
        if (def.Kind == TKeyKind::Password)
            Log(fmt::sprintf("The saved password in [%s] %s cannot be read; it is left empty.", s, k));
        else
            Log(fmt::sprintf("Invalid value \"%s\" of [%s] %s; using the default.", raw, s, k));
        return false;
    }
    // A missing key counts as read with its default: when another object
    // writes it later, this one leaves it alone unless it changes it.
    bool textOk = true;
    // The snapshot holds the field's own text, not the raw text of the file. A colour stored as
    // "FF" is noted as "000000FF", just what KeyText gives at the next save, so a different
    // spelling does not pass for a change.
    std::string text = KeyText(def, textOk);
    if (textOk)
        FSnapshot[name] = text;
    else
        FSnapshot.erase(name);
    return true;
}

// The counterpart of ReadKey: turns a field into the text stored for it. It works from the field
// alone and does not look at the file, so ReadKey can use it for the snapshot and WriteKey for the
// value to save. ok becomes false when the text must not be used.
std::string TZULClientConfig::KeyText(const TKeyDef &def, bool &ok) const
{
    using C = TZULClientConfig;
    ok = true;
    switch (def.Kind) {
    case TKeyKind::Bool:
        return this->*std::get<bool C::*>(def.Field) ? "1" : "0";
    case TKeyKind::Int:
        return std::to_string(this->*std::get<int C::*>(def.Field));
    case TKeyKind::Mask:
        return std::to_string((this->*std::get<TCustomControls C::*>(def.Field)).Value());
    case TKeyKind::Port:
        return std::to_string(this->*std::get<uint16_t C::*>(def.Field));
    case TKeyKind::Float:
        return FloatToText(this->*std::get<double C::*>(def.Field));
    case TKeyKind::Text:
    case TKeyKind::TextDefault:
        return this->*std::get<std::string C::*>(def.Field);
    case TKeyKind::Color:
        return ColorToText(this->*std::get<TColor C::*>(def.Field));
    case TKeyKind::ColorList:
        return (this->*std::get<TCustomControlColors C::*>(def.Field)).CommaText();
    case TKeyKind::Password: {
        TZULPasswordProtection keys = PasswordProtection();
        try {
            return AESEncryptToHex(this->*std::get<std::string C::*>(def.Field), keys.AppKey, keys.PrivateKey);
        } catch (const std::exception &) {
            ok = false;
            return std::string();
        }
    }
    }
    // Reached just by a kind without a case above; ok is false so that WriteKey skips the key
    // instead of storing an empty value.
    ok = false;
    return std::string();
}

// Puts one value into FConf in memory; the file itself changes in Commit. Suppose AFKTimeout was
// loaded as 30 and another object has since saved 45. If this object still holds 30, the 45 stays;
// if it was changed here to 20, the 20 replaces it. force skips that comparison.
void TZULClientConfig::WriteValue(const std::string &section, const std::string &key, const std::string &text,
                                  bool force)
{
    const std::string name = SnapshotName(section, key);
    // A key the file does not have is written even when unchanged, so the first save fills a new
    // file with all the defaults of the groups it writes.
    if (!force && FConf->ValueExists(section, key)) {
        auto it = FSnapshot.find(name);
        // Unchanged since this object read or wrote it: whatever the file
        // holds now (perhaps another object's value) stays.
        if (it != FSnapshot.end() && it->second == text)
            return;
    }
    if (!FConf->WriteString(section, key, text)) {
        // One failed key fails the whole save: Commit sees the flag and leaves the file as it was
        // instead of storing half of the settings.
        FWriteFailed = true;
        FLastError = fmt::sprintf("Cannot write [%s] %s to %s", section, key, FFileName);
        Log(FLastError);
        return;
    }
    // Kept apart from FSnapshot until the file is really replaced. Were the snapshot updated here,
    // a failed save would make the next one take the value for unchanged and skip it.
    FPending[name] = text;
}

void TZULClientConfig::WriteKey(const TKeyDef &def, bool force)
{
    bool ok = true;
    std::string text = KeyText(def, ok);
    if (!ok) {
        // Only the password can fail: without a usable key pair it is not
        // stored at all rather than stored readable.
        Log(fmt::sprintf("The password cannot be protected; [%s] %s is not saved.", def.Section, def.Key));
        return;
    }
    if (def.Kind == TKeyKind::Password) {
        // The protection keeps one byte per character, so a character beyond
        // that range would come back as another one: store no password
        // rather than a wrong one.
        TZULPasswordProtection keys = PasswordProtection();
        const std::string &password = this->*std::get<std::string TZULClientConfig::*>(def.Field);
        // Decrypts what was just encrypted and compares it with the field, the one sure way to see
        // that the text will come back unchanged at the next load.
        if (AESDecryptFromHex(text, keys.AppKey, keys.PrivateKey) != password) {
            Log(fmt::sprintf("The password holds characters that cannot be protected; [%s] %s is saved empty.",
                             def.Section, def.Key));
            text = AESEncryptToHex(std::string(), keys.AppKey, keys.PrivateKey);
        }
    }
    WriteValue(def.Section, def.Key, text, force);
}

void TZULClientConfig::WriteGroup(TKeyGroup group)
{
    for (const TKeyDef &def : Keys())
        if (def.Group == group)
            WriteKey(def);
}

// Opens a write on the settings file. Scopes nest: Save opens one and calls SaveAudioChat, which
// opens another. The depth goes from 0 to 1 for the first, which becomes the outer scope and does
// the work, and from 1 to 2 for the second, which does nothing. Were the inner one to lock as
// well, it would hang, since std::mutex cannot be taken twice by one thread.
TZULClientConfig::TWriteScope::TWriteScope(TZULClientConfig &config)
    : FConfig(config), FOuter(config.FWriteDepth++ == 0)
{
    if (!FOuter)
        return;
    // Threads of this process are held off by the mutex, other processes by the lock on the file.
    // Both last from before the reload until the scope ends, so no write can slip in between
    // reading and replacing.
    FLock = std::unique_lock<std::mutex>(gFileLock);
    FFileLock = std::make_unique<TFileLock>(FConfig.FFileName);
    FConfig.FWriteFailed = false;
    FConfig.FPending.clear();
    // Start from the file as it is now, with every other writer's keys.
    if (!FConfig.FConf->Reload()) {
        // Without the current content a save could wipe other writers' keys, so a failed reload
        // already rules out the write in Commit.
        FConfig.FWriteFailed = true;
        FConfig.FLastError = FConfig.FConf->LastError();
        FConfig.Log(FConfig.FLastError);
    }
}

TZULClientConfig::TWriteScope::~TWriteScope()
{
    // Runs for inner and outer scopes alike to balance the constructor. An outer scope left
    // without Commit writes nothing to the file.
    --FConfig.FWriteDepth;
}

bool TZULClientConfig::TWriteScope::Commit()
{
    // An inner scope reports success without having written anything; the real outcome is the
    // return value of the outer Commit.
    if (!FOuter)
        return true;
    // The replacement keeps the mode of the file it replaces: a file left
    // readable by others (made by hand or by another program) is narrowed to
    // its owner first, since it holds the protected password.
    struct stat st{};
    // 077 covers the rights of group and others. A mode of 0644 has some of them and becomes 0600,
    // while 0600 needs no change. 07700 keeps the owner's rights and the special bits.
    if (!FConfig.FWriteFailed && ::stat(FConfig.FFileName.c_str(), &st) == 0 && (st.st_mode & 077) != 0)
        ::chmod(FConfig.FFileName.c_str(), st.st_mode & 07700);
    // After an earlier failure UpdateFile is not called at all, so the file keeps its old content.
    bool ok = !FConfig.FWriteFailed && FConfig.FConf->UpdateFile();
    if (ok) {
        // The file now holds these values, so they become what later saves compare against.
        for (auto &p : FConfig.FPending)
            FConfig.FSnapshot[p.first] = std::move(p.second);
        FConfig.FLastError.clear();
    } else if (!FConfig.FWriteFailed) {
        // Only for a failure of UpdateFile itself. When a reload or a key failed before,
        // FLastError already names that cause and has been logged.
        FConfig.FLastError = FConfig.FConf->LastError();
        FConfig.Log(FConfig.FLastError);
    }
    FConfig.FPending.clear();
    return ok;
}

// Lets code without a settings object change the file under the same two locks, so its edits and
// those of TWriteScope cannot overwrite each other. edit runs with the mutex held and must not
// save a settings object or call this function again, or it waits for itself for ever. error is
// set just on failure and may be null.
bool UpdateSettingsFile(const std::string &fileName, const std::function<void(TMemIniFile &)> &edit,
                        std::string *error)
{
    std::lock_guard<std::mutex> lock(gFileLock);
    TFileLock fileLock(fileName);
    TMemIniFile ini(fileName); // read under the lock; an unreadable file is not written
    ini.FileMode = 0600;
    edit(ini);
    const bool ok = ini.UpdateFile();
    if (!ok && error)
        *error = ini.LastError();
    return ok;
}

// ---------------------------------------------------------------------------
// Load and save
// ---------------------------------------------------------------------------

bool TZULClientConfig::Load(bool resetAudioChatClient, ITS3Client *acClient)
{
    // Old snapshots would describe a file that is no longer the one being read. Cleared first,
    // each one below comes from this load.
    FSnapshot.clear();
    // Tells Save that a game type without a snapshot was missing from the file, as opposed to
    // never having been looked for.
    FLoaded = true;
    // A failed reload is reported through the return value but does not stop the load: the fields,
    // themes and voice client are still set up from what FConf holds.
    bool ok = FConf->Reload();
    if (ok) {
        FLastError.clear();
    } else {
        FLastError = FConf->LastError();
        Log(FLastError);
    }

    for (const TKeyDef &def : Keys())
        ReadKey(def);

    // These keys are ids and not fixed names, so they cannot be rows of the table. They are kept
    // as pairs, and their snapshots hold the text as read.
    FGameConfigTypes = FConf->ReadSectionValues("GameConfigTypes");
    for (const auto &line : FGameConfigTypes)
        FSnapshot[SnapshotName("GameConfigTypes", line.first)] = line.second;

    // The file name is derived from the theme name, not stored. LoadDefaultThemes sets it only on
    // a match, so a name left from before has to go first, and the keys must have been read by
    // then.
    RuntimeThemeFilename.clear();
    LoadDefaultThemes();

    // The voice part, with a given voice client for this call only.
    ITS3Client *previous = FTSClient;
    // The given client stands in for FTSClient because ApplyVoiceSettings uses that member; the
    // previous one is put back before the method ends.
    if (acClient)
        FTSClient = acClient;
    if (FTSClient) {
        FCaptureModes = FTSClient->CaptureModes();
        FPlaybackModes = FTSClient->PlaybackModes();
        // Reopening makes a live connection use the devices just read from the file. They are
        // closed even when voice chat is now off, and opened again only when it is on.
        if (resetAudioChatClient && FTSClient->Connected()) {
            FTSClient->SetEnabled(AudioChat);
            FTSClient->CloseCaptureDevice();
            FTSClient->ClosePlaybackDevice();
            if (AudioChat) {
                FTSClient->OpenPlaybackDevice(FPlaybackMode,
                                              FTSClient->GetPlaybackDeviceId(FPlaybackMode, FPlaybackDevice));
                FTSClient->OpenCaptureDevice(FCaptureMode,
                                             FTSClient->GetCaptureDeviceId(FCaptureMode, FCaptureDevice));
            }
        }
    }
    // Forced, so a client that is not connected yet has the settings by the time it connects.
    ApplyVoiceSettings(true);
    if (FTSClient)
        FTSClient->SetPushToTalkEnabled(FPushToTalk);
    FTSClient = previous;

    ReadInstallConf();
    return ok;
}

bool TZULClientConfig::Save(bool isApplying, const TZULGameConfigTypes *gameConfigTypes)
{
    // A real save ends the microphone test, while applying with the dialog still open lets it go
    // on. It happens before the scope opens, so no lock is held while the devices close.
    if (!isApplying && FTSClient && FTSClient->LocalTestMode())
        SetLocalTestMode(false);

    // This outer scope covers every group below, so the file is read once and replaced once, and
    // the scopes inside the called methods add no writes of their own.
    TWriteScope scope(*this);
    WriteGroup(TKeyGroup::General);
    WriteGroup(TKeyGroup::Login);
    WriteGroup(TKeyGroup::Interface);
    SaveMainWindowSaveSettings(false);
    WriteGroup(TKeyGroup::Chat);
    SaveAudioChat();
    if (gameConfigTypes) {
        // Held for the whole loop, so another thread that locks the list cannot change it during
        // the walk.
        TKEZListLock<const TZULGameConfigTypes> lock(*gameConfigTypes);
        for (const auto &type : *gameConfigTypes) {
            if (!type)
                continue;
            const std::string id = std::to_string(type->ID());
            // A line missing when this object loaded read as empty.
            if (FLoaded)
                FSnapshot.try_emplace(SnapshotName("GameConfigTypes", id));
            WriteValue("GameConfigTypes", id, type->BaseGamePath(), false);
        }
    }
    WriteGroup(TKeyGroup::Games);
    WriteGroup(TKeyGroup::Misc);
    WriteGroup(TKeyGroup::GeneralLate);
    bool ok = scope.Commit();
    // The scope is still open here, with gFileLock held, so WriteInstallConf must not take that
    // lock. Its failure is logged and does not change the result, which tells just about the
    // user's own file.
    WriteInstallConf();
    return ok;
}

// Stores the voice settings and brings a connected voice client in line with the AudioChat switch.
// Called alone it writes the file; called from Save it adds to that save. With the switch and the
// client already agreeing, no device is touched.
bool TZULClientConfig::SaveAudioChat()
{
    TWriteScope scope(*this);
    WriteGroup(TKeyGroup::AudioChatEnabled);
    if (FTSClient && FTSClient->Connected()) {
        if (!AudioChat && FTSClient->Enabled()) {
            FTSClient->CloseCaptureDevice();
            FTSClient->ClosePlaybackDevice();
            FTSClient->SetEnabled(AudioChat);
        } else if (AudioChat && !FTSClient->Enabled()) {
            // Devices and settings come first and SetEnabled last, so the client is not enabled
            // before it is set up. Switching off above runs the other way: devices close, then the
            // client is disabled.
            FTSClient->OpenPlaybackDevice(FPlaybackMode, FTSClient->GetPlaybackDeviceId(FPlaybackMode, FPlaybackDevice));
            FTSClient->OpenCaptureDevice(FCaptureMode, FTSClient->GetCaptureDeviceId(FCaptureMode, FCaptureDevice));
            ApplyVoiceSettings(true);
            FTSClient->SetPushToTalkEnabled(FPushToTalk);
            FTSClient->SetEnabled(AudioChat);
        }
    }
    WriteGroup(TKeyGroup::AudioChat);
    WriteGroup(TKeyGroup::PushToTalk);
    // Push-to-talk counts as on just when a usable key or button is chosen. Otherwise the
    // microphone would wait for a key that does not exist.
    if (FTSClient)
        FTSClient->SetPushToTalkEnabled(PushToTalkEffective());
    return scope.Commit();
}

// Writes the password alone; the other keys keep what the reload found in the file, so changes not
// yet saved in this object stay unsaved. Forced, because the file may hold another object's
// password even if this one has not changed since it was read.
bool TZULClientConfig::SaveAutoLoginPassword()
{
    TWriteScope scope(*this);
    for (const TKeyDef &def : Keys())
        if (def.Kind == TKeyKind::Password)
            WriteKey(def, true);
    return scope.Commit();
}

// Whether the file is written depends on nesting and not on writeToFile: alone, this scope is the
// outer one and commits; inside Save it just adds the geometry to the larger write and returns
// true.
bool TZULClientConfig::SaveMainWindowSaveSettings(bool writeToFile)
{
    (void)writeToFile;
    TWriteScope scope(*this);
    WriteGroup(TKeyGroup::Geometry);
    return scope.Commit();
}

// The prompt key is in no group that Save writes, so this is where its answer gets stored. The
// field changes even when the write fails, which keeps the prompt off in this object.
bool TZULClientConfig::DisableAndSavePromptToSetDefaultTheme()
{
    PromptToSetDefaultTheme = false;
    bool ok;
    {
        // The inner block ends the scope and releases both locks before the theme list is read,
        // which needs neither.
        TWriteScope scope(*this);
        for (const TKeyDef &def : Keys())
            if (def.Group == TKeyGroup::Prompt)
                WriteKey(def, true);
        ok = scope.Commit();
    }
    LoadDefaultThemes();
    return ok;
}

void TZULClientConfig::ClearPushToTalk()
{
    // Changes the fields alone; the file and the voice client follow with the next SaveAudioChat.
    // -1 stands for no key or button, since PushToTalkEffective accepts 0 and up.
    PushToTalkUseKey = false;
    PushToTalkUseMouse = false;
    PushToTalkKey = -1;
    PushToTalkMouse = -1;
}

// Needs the main switch and at least one input that is both turned on and valid. With the mouse
// chosen and button 3, outside 0..2, it is false unless a key of 0 or more is chosen as well.
bool TZULClientConfig::PushToTalkEffective() const
{
    return FPushToTalk && ((PushToTalkUseMouse && PushToTalkMouse >= 0 && PushToTalkMouse <= 2) ||
                           (PushToTalkUseKey && PushToTalkKey >= 0));
}

// Takes an int so that a number such as 70000 can be refused before it is cut to 16 bits. On
// refusal the old port stays.
bool TZULClientConfig::SetP2PPort(int port)
{
    if (port < 1 || port > 65535)
        return false;
    FP2PPort = static_cast<uint16_t>(port);
    return true;
}

// ---------------------------------------------------------------------------
// installconf.ini and the theme list
// ---------------------------------------------------------------------------

void TZULClientConfig::ReadInstallConf()
{
    std::error_code ec;
    // Without the file DaemonToolsPromptInstall keeps the value it has. The error_code form makes
    // an unreadable folder count as no file instead of throwing.
    if (!std::filesystem::is_regular_file(FInstallConfFileName, ec))
        return;
    TMemIniFile ini(FInstallConfFileName);
    // A file without this entry counts as true.
    DaemonToolsPromptInstall = ini.ReadBool("Utilities", "DaemonTools", true);
}

void TZULClientConfig::WriteInstallConf()
{
    std::error_code ec;
    // The file is updated where it exists and not created otherwise.
    if (!std::filesystem::is_regular_file(FInstallConfFileName, ec))
        return;
    // The machine-wide file is often not writable by the user: not an error.
    TMemIniFile ini(FInstallConfFileName);
    if (!ini.WriteBool("Utilities", "DaemonTools", DaemonToolsPromptInstall) || !ini.UpdateFile())
        Log("Not saved: " + ini.LastError());
}

// Reloads the list of themes and looks up the file of the chosen one. It can run again at any time
// after the keys are read; a missing or malformed list ends in an empty FDefaultThemes.
void TZULClientConfig::LoadDefaultThemes()
{
    // A theme without a name cannot be looked up. When this happens after a load that read "1",
    // the field no longer matches its snapshot and the next save stores "0".
    if (RuntimeThemeName.empty())
        EnableRuntimeThemes = false;

    const std::string themesDir = FProgramDir + "themes/";
    TKEZData root;
    TKEZData *themes = nullptr;
    if (root.LoadJSONFromFile(themesDir + "themes.conf")) {
        themes = root.GetObjectValue("Themes");
        if (!themes->IsArray())
            themes = nullptr;
    }
    if (themes)
        FDefaultThemes->Assign(*themes);
    else
        FDefaultThemes->Clear();

    if (!EnableRuntimeThemes || !FDefaultThemes->IsArray())
        return;
    auto lower = [](std::string s) {
        // tolower is undefined for negative values, which a plain char can have for bytes above
        // 127, hence the cast. Such bytes of a UTF-8 name are not folded in the default locale, so
        // in effect just A to Z match regardless of case.
        for (char &c : s)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return s;
    };
    const std::string wanted = lower(RuntimeThemeName);
    // The first theme of that name wins. With none, RuntimeThemeFilename keeps the value it had,
    // which during a load is empty.
    for (int i = 0; i < FDefaultThemes->Count(); ++i) {
        TKEZData *theme = FDefaultThemes->GetItem(i);
        if (lower(theme->GetStringValue("Name")) == wanted) {
            RuntimeThemeFilename = SafeJoinPath(themesDir, theme->GetStringValue("Filename"), true);
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Voice
// ---------------------------------------------------------------------------

void TZULClientConfig::ApplyVoiceSettings(bool force)
{
    // FormLoading blocks even a forced call, so filling a dialog's controls does not send each
    // value to the voice client.
    if (FormLoading || !FTSClient)
        return;
    // An unforced call comes from a setter and matters just while sound is in use. Otherwise the
    // value waits in its field for the next forced call.
    if (!force && !FTSClient->Connected() && !FTSClient->LocalTestMode())
        return;
    FTSClient->SetNoiseSuppression(FNoiseSuppression);
    FTSClient->SetEchoCanceling(FEchoCanceling);
    FTSClient->SetAutomaticGainControl(FAutomaticGainControl);
    FTSClient->SetVoiceVolumeModifier(FVoiceVolumeModifier);
    FTSClient->SetWaveVolumeReductionFactor(FWaveVolumeReductionFactor);
    // The library takes 0..32768; clamping here keeps a large value from the
    // file from overflowing the product.
    int64_t target = static_cast<int64_t>(FAGCTargetVolume) * 1000;
    // The default of 16 becomes 16000. A stored 40 gives 40000 and is cut to 32768, and a negative
    // number becomes 0. The product is computed in 64 bits because an int overflows from about 2.1
    // million.
    FTSClient->SetAGCTargetVolume(static_cast<int>(std::clamp<int64_t>(target, 0, 32768)));
    FTSClient->SetAGCMaxGain(FAGCMaxGain);
    FTSClient->SetVoiceActivationDetection(FVoiceActivationDetection);
    FTSClient->SetVoiceActivationLevel(FVoiceActivationLevel);
    FTSClient->SetVoiceActivationExtraBufferSize(FVoiceActivationExtraBufferSize);
}

void TZULClientConfig::ReopenCapture()
{
    // With no test and no connection the device is not in use; the new choice is then picked up by
    // whatever opens it next.
    if (!FTSClient || !(FTSClient->LocalTestMode() || FTSClient->Connected()))
        return;
    FTSClient->CloseCaptureDevice();
    // The settings store a device by name, so its id is looked up afresh for the current mode at
    // each opening. The voice settings follow, so that they apply to the newly opened device.
    FTSClient->OpenCaptureDevice(FCaptureMode, FTSClient->GetCaptureDeviceId(FCaptureMode, FCaptureDevice));
    ApplyVoiceSettings(true);
}

void TZULClientConfig::ReopenPlayback()
{
    if (!FTSClient || !(FTSClient->LocalTestMode() || FTSClient->Connected()))
        return;
    // Closed before opening, as for capture; the microphone is left running.
    FTSClient->ClosePlaybackDevice();
    FTSClient->OpenPlaybackDevice(FPlaybackMode, FTSClient->GetPlaybackDeviceId(FPlaybackMode, FPlaybackDevice));
    ApplyVoiceSettings(true);
}

void TZULClientConfig::SetCaptureMode(const std::string &value)
{
    // Setting the same value again would close and reopen the device for nothing and interrupt the
    // sound.
    if (value == FCaptureMode)
        return;
    FCaptureMode = value;
    ReopenCapture();
}

void TZULClientConfig::SetCaptureDevice(const std::string &value)
{
    if (value == FCaptureDevice)
        return;
    // Stored before the reopening, which reads the field to find the device. The mode and playback
    // setters depend on the same order.
    FCaptureDevice = value;
    ReopenCapture();
}

void TZULClientConfig::SetPlaybackMode(const std::string &value)
{
    if (value == FPlaybackMode)
        return;
    // The device name stays as it was, so the reopening looks for it under the new mode until
    // SetPlaybackDevice brings another one.
    FPlaybackMode = value;
    ReopenPlayback();
}

void TZULClientConfig::SetPlaybackDevice(const std::string &value)
{
    if (value == FPlaybackDevice)
        return;
    FPlaybackDevice = value;
    ReopenPlayback();
}

// Pastes the name into both the method and the field, so NoiseSuppression needs a field
// FNoiseSuppression. Each setter stores its value and has ApplyVoiceSettings send the whole set,
// which does nothing while the client is idle. The file is not touched.
#define ZUL_VOICE_SETTER(Type, Name)           \
    void TZULClientConfig::Set##Name(Type value) \
    {                                          \
        F##Name = value;                       \
        ApplyVoiceSettings(false);             \
    }
// PushToTalk differs from the others in effect: ApplyVoiceSettings does not pass that flag on, so
// a change reaches the voice client through SaveAudioChat or Load.
ZUL_VOICE_SETTER(bool, NoiseSuppression)
ZUL_VOICE_SETTER(bool, EchoCanceling)
ZUL_VOICE_SETTER(bool, AutomaticGainControl)
ZUL_VOICE_SETTER(double, VoiceVolumeModifier)
ZUL_VOICE_SETTER(double, WaveVolumeReductionFactor)
ZUL_VOICE_SETTER(int, AGCTargetVolume)
ZUL_VOICE_SETTER(int, AGCMaxGain)
ZUL_VOICE_SETTER(bool, VoiceActivationDetection)
ZUL_VOICE_SETTER(int, VoiceActivationLevel)
ZUL_VOICE_SETTER(int, VoiceActivationExtraBufferSize)
ZUL_VOICE_SETTER(bool, PushToTalk)
#undef ZUL_VOICE_SETTER

std::vector<std::string> TZULClientConfig::GetCaptureDevices(const std::string &mode) const
{
    // Without a voice client the lists and default names here and below come back empty, so a
    // dialog can call them without a check of its own.
    return FTSClient ? FTSClient->GetCaptureDevices(mode) : std::vector<std::string>();
}

std::vector<std::string> TZULClientConfig::GetPlaybackDevices(const std::string &mode) const
{
    return FTSClient ? FTSClient->GetPlaybackDevices(mode) : std::vector<std::string>();
}

std::string TZULClientConfig::GetDefaultCaptureDevice(const std::string &mode) const
{
    return FTSClient ? FTSClient->GetDefaultCaptureDevice(mode) : std::string();
}

std::string TZULClientConfig::GetDefaultPlaybackDevice(const std::string &mode) const
{
    return FTSClient ? FTSClient->GetDefaultPlaybackDevice(mode) : std::string();
}

std::string TZULClientConfig::DefaultCaptureMode() const
{
    return FTSClient ? FTSClient->DefaultCaptureMode() : std::string();
}

std::string TZULClientConfig::DefaultPlaybackMode() const
{
    return FTSClient ? FTSClient->DefaultPlaybackMode() : std::string();
}

bool TZULClientConfig::LocalTestMode() const
{
    // False without a client, which reads the same as a test that is not running.
    return FTSClient && FTSClient->LocalTestMode();
}

void TZULClientConfig::SetLocalTestMode(bool value)
{
    if (!FTSClient)
        return;
    // On a connection the devices are left as they are: closing them at the end of a test would
    // cut off the running voice chat.
    if (!FTSClient->Connected()) {
        if (value) {
            FTSClient->OpenCaptureDevice(FCaptureMode, FTSClient->GetCaptureDeviceId(FCaptureMode, FCaptureDevice));
            FTSClient->OpenPlaybackDevice(FPlaybackMode,
                                          FTSClient->GetPlaybackDeviceId(FPlaybackMode, FPlaybackDevice));
        } else {
            FTSClient->CloseCaptureDevice();
            FTSClient->ClosePlaybackDevice();
        }
    }
    // Has to be forced, because without a connection the client is not yet in test mode and an
    // unforced call would return early. It comes before the switch so that the test starts with
    // the current settings.
    ApplyVoiceSettings(true);
    FTSClient->SetLocalTestMode(value);
}

bool TZULClientConfig::TestFile(const std::string &fileName)
{
    // False means either that there is no voice client or that it could not play the file; the
    // caller cannot tell which.
    return FTSClient && FTSClient->PlayWaveFile(fileName);
}

} // namespace zul
