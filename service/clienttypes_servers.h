// Model records of where and how games are played: the servers of the
// service's server list, the servers offered for a new game room, the voice
// codecs with their quality steps, the games set up in a game profile and the
// catalogue's game configuration types.
//
// Namespaces: every model record lives in namespace zul, except the server
// of the server list, zul::clienttypes::TZULServer, which shares its name
// with the hosted server's class zul::server::TZULServer. Callers name it in
// full (or through the TZULServers list alias below).
//
// Records are built from one JSON object each; a missing key reads as "", 0
// or false. Records that other threads or queued events refer to are held
// through std::shared_ptr, and their lists are TKEZSyncSharedList, so a list
// rebuilt while a reference is held never leaves it dangling.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZLists.h"
#include "foundation/KEZTypes.h"
#include "service/clienttypes_dosbox.h"
#include "service/clienttypes_wrappers.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zul {

class TZULGame;

namespace clienttypes {

// A server of the service's server list: a relay server or a server a user
// hosts. The ping thread reads it and stores ping times while the GUI thread
// updates it from service notices, so every field is read and written under
// the record's own lock (the ping time is an atomic).
class TZULServer {
public:
    // An empty record; Stats and StatsActivity stay null.
    TZULServer();
    // Reads every keyed field; PingTime -1 and two empty statistics records.
    explicit TZULServer(TKEZData &data);
    TZULServer(const TZULServer &) = delete;
    TZULServer &operator=(const TZULServer &) = delete;
    ~TZULServer();

    // Reads every keyed field again; PingTime and the statistics stay.
    void Update(TKEZData &data);
    // The values a user entered for an own server. An empty host keeps the
    // old one and makes the server set its host itself (AutoSetHost).
    void Update(const std::string &name, const std::string &host, const std::string &password, int port,
                int relayPort, int relayType, int maxConnections, bool noPlayerRooms, bool friendRooms,
                bool friendPrivateAccess, bool hidePings, const std::string &welcomeMessage,
                bool allowAudioChat, int maxAudioChatCodec, int maxAudioChatCodecQuality);
    void UpdateCountry(const std::string &name, const std::string &code);
    // A copy for the own-server dialog to edit: every field, the voice flags
    // included, with deep copies of the statistics; PingTime is 0.
    std::unique_ptr<TZULServer> Clone() const;

    // Online, more than one connection free, and the service allows it.
    bool CanCreateGameRoom() const;

    std::string ID() const { return Read(FID); }
    void SetID(const std::string &v) { Write(FID, v); }
    std::string Name() const { return Read(FName); }
    std::string Host() const { return Read(FHost); }
    void SetHost(const std::string &v) { Write(FHost, v); }
    std::string LocalAddress() const { return Read(FLocalAddress); }
    int Port() const { return Read(FPort); }
    int RelayPort() const { return Read(FRelayPort); }
    int PingPort() const { return Read(FPingPort); }
    int AdminPort() const { return Read(FAdminPort); }
    // Secret: never write it into a log line, a chat line or a summary.
    std::string AdminPassword() const { return Read(FAdminPassword); }
    int RelayType() const { return Read(FRelayType); }
    int MaxConnections() const { return Read(FMaxConnections); }
    int CurrentConnections() const { return Read(FCurrentConnections); }
    void SetCurrentConnections(int v) { Write(FCurrentConnections, v); }
    std::string Version() const { return Read(FVersion); }
    std::string CurrentVersion() const { return Read(FCurrentVersion); }
    int OperatingSystemID() const { return Read(FOperatingSystemID); }
    std::string OSName() const { return Read(FOSName); }
    bool Online() const { return Read(FOnline); }
    void SetOnline(bool v) { Write(FOnline, v); }
    bool IsPrivate() const { return Read(FIsPrivate); }
    bool PlayerRooms() const { return Read(FPlayerRooms); }
    bool FriendPrivateAccess() const { return Read(FFriendPrivateAccess); }
    bool FriendRooms() const { return Read(FFriendRooms); }
    bool AllowsAudioChat() const { return Read(FAllowsAudioChat); }
    void SetAllowsAudioChat(bool v) { Write(FAllowsAudioChat, v); }
    int AudioChatCodecID() const { return Read(FAudioChatCodecID); }
    int AudioChatCodecQualityID() const { return Read(FAudioChatCodecQualityID); }
    bool AudioChatEnabled() const { return Read(FAudioChatEnabled); }
    bool AllowAudioChat() const { return Read(FAllowAudioChat); }
    std::string CountryName() const { return Read(FCountryName); }
    void SetCountryName(const std::string &v) { Write(FCountryName, v); }
    std::string CountryCode() const { return Read(FCountryCode); }
    void SetCountryCode(const std::string &v) { Write(FCountryCode, v); }
    int GameRoomCount() const { return Read(FGameRoomCount); }
    TDateTime DateTimeOnline() const { return Read(FDateTimeOnline); }
    TDateTime DateTimeOffline() const { return Read(FDateTimeOffline); }
    bool CanPing() const { return Read(FCanPing); }
    std::string SysOp() const { return Read(FSysOp); }
    int PingTime() const { return FPingTime.load(); }
    void SetPingTime(int v) { FPingTime.store(v); }
    // The DOSBox network name of the relay kind ("IPXNet" for IPX).
    std::string Network() const { return Read(FNetwork); }
    bool AutoSetHost() const { return Read(FAutoSetHost); }
    bool HidePings() const { return Read(FHidePings); }
    std::string WelcomeMessage() const { return Read(FWelcomeMessage); }
    // Secret: never write it into a log line, a chat line or a summary.
    std::string Password() const { return Read(FPassword); }
    bool MyServer() const { return Read(FMyServer); }

    // The statistics records filled by the server statistics call; null for
    // a record made empty. GUI thread only.
    TKEZData *Stats() const { return FStats.get(); }
    TKEZData *StatsActivity() const { return FStatsActivity.get(); }

private:
    void ReadData(TKEZData &data);
    template <class T>
    T Read(const T &field) const
    {
        std::lock_guard<std::mutex> g(FCS);
        return field;
    }
    template <class T, class V>
    void Write(T &field, const V &value)
    {
        std::lock_guard<std::mutex> g(FCS);
        field = value;
    }

    mutable std::mutex FCS;
    std::string FID;
    std::string FName;
    std::string FHost;
    std::string FLocalAddress;
    int FPort = 0;
    int FRelayPort = 0;
    int FPingPort = 0;
    int FAdminPort = 0;
    std::string FAdminPassword;
    int FRelayType = 0;
    int FMaxConnections = 0;
    int FCurrentConnections = 0;
    std::string FVersion;
    std::string FCurrentVersion;
    int FOperatingSystemID = 0;
    std::string FOSName;
    bool FOnline = false;
    bool FIsPrivate = false;
    bool FPlayerRooms = false;
    bool FFriendPrivateAccess = false;
    bool FFriendRooms = false;
    bool FAllowsAudioChat = false;
    int FAudioChatCodecID = 0;
    int FAudioChatCodecQualityID = 0;
    bool FAudioChatEnabled = false;
    bool FAllowAudioChat = false;
    std::string FCountryName;
    std::string FCountryCode;
    int FGameRoomCount = 0;
    TDateTime FDateTimeOnline = 0;
    TDateTime FDateTimeOffline = 0;
    bool FCanPing = false;
    std::string FSysOp;
    std::atomic<int> FPingTime{0};
    std::string FNetwork;
    bool FAutoSetHost = false;
    bool FHidePings = false;
    std::string FWelcomeMessage;
    std::string FPassword;
    std::unique_ptr<TKEZData> FStats;
    std::unique_ptr<TKEZData> FStatsActivity;
    bool FMyServer = false;
    bool FCanCreateGameRoom = false;
};

} // namespace clienttypes

// The server list: shared records, so a ping thread or a room that holds a
// server keeps it alive while the list is refilled.
using TZULServers = TKEZSyncSharedList<clienttypes::TZULServer>;

// The first server with that ID, searched from the last to the first under
// the list's lock; null when none.
std::shared_ptr<clienttypes::TZULServer> FindServer(const TZULServers &list, const std::string &id);

// One server offered for a new game room. Read-only after construction.
class TZULAvailableServer {
public:
    explicit TZULAvailableServer(TKEZData &data);

    const std::string &ID() const { return FID; }
    const std::string &Name() const { return FName; }
    bool IsOwner() const { return FIsOwner; }
    const std::string &CountryCode() const { return FCountryCode; }
    bool HasPassword() const { return FHasPassword; }
    bool PasswordValid() const { return FPasswordValid; }
    bool AllowAudioChat() const { return FAllowAudioChat; }
    int MaxCodecID() const { return FMaxCodecID; }
    int MaxCodecQualityID() const { return FMaxCodecQualityID; }
    bool FriendPrivateAccess() const { return FFriendPrivateAccess; }

private:
    std::string FID;
    std::string FName;
    bool FIsOwner = false;
    std::string FCountryCode;
    bool FHasPassword = false;
    bool FPasswordValid = false;
    bool FAllowAudioChat = false;
    int FMaxCodecID = 0;
    int FMaxCodecQualityID = 0;
    bool FFriendPrivateAccess = false;
};

using TZULAvailableServers = TKEZSyncSharedList<TZULAvailableServer>;

// One quality step of a voice codec. Read-only after construction.
class TZULAudioChatCodecQuality {
public:
    explicit TZULAudioChatCodecQuality(TKEZData &data);

    int ID() const { return FID; }
    // The voice library's quality number.
    int Value() const { return FValue; }
    int Bitrate() const { return FBitrate; }

private:
    int FID = 0;
    int FValue = 0;
    int FBitrate = 0;
};

// Owning lists with a look-up by ID (the first item with that ID in list
// order, under the list's lock; null when none).
class TZULAudioCodecQualities : public TKEZSyncObjectList<TZULAudioChatCodecQuality> {
public:
    TZULAudioCodecQualities() : TKEZSyncObjectList(true) {}
    TZULAudioChatCodecQuality *GetItemByID(int id) const;
};

// A voice codec of the codec file. Its quality list starts empty; the loader
// adds one quality per element of "Qualities".
class TZULAudioChatCodec {
public:
    explicit TZULAudioChatCodec(TKEZData &data);

    int ID() const { return FID; }
    const std::string &Name() const { return FName; }
    const std::string &ShortName() const { return FShortName; }
    // The voice library's codec number.
    int Value() const { return FValue; }
    TZULAudioCodecQualities &Qualities() { return FQualities; }
    const TZULAudioCodecQualities &Qualities() const { return FQualities; }

private:
    int FID = 0;
    std::string FName;
    std::string FShortName;
    int FValue = 0;
    TZULAudioCodecQualities FQualities;
};

class TZULAudioChatCodecs : public TKEZSyncObjectList<TZULAudioChatCodec> {
public:
    TZULAudioChatCodecs() : TKEZSyncObjectList(true) {}
    TZULAudioChatCodec *GetItemByID(int id) const;
};

// A configuration type of the game catalogue.
class TZULGameConfigType {
public:
    explicit TZULGameConfigType(TKEZData &data);
    // Reads the keyed fields again (the ID included); BaseGamePath stays.
    void Update(TKEZData &data);

    int ID() const { return FID; }
    const std::string &Name() const { return FName; }
    bool RequireGameConfig() const { return FRequireGameConfig; }
    const std::string &Website() const { return FWebsite; }
    // Not from the service: set from the settings file at start-up.
    const std::string &BaseGamePath() const { return FBaseGamePath; }
    void SetBaseGamePath(const std::string &v) { FBaseGamePath = v; }

private:
    int FID = 0;
    std::string FName;
    bool FRequireGameConfig = false;
    std::string FWebsite;
    std::string FBaseGamePath;
};

using TZULGameConfigTypes = TKEZSyncSharedList<TZULGameConfigType>;

// One entry of a game's configuration-type list.
class TZULGameGameConfigType {
public:
    TZULGameGameConfigType(std::shared_ptr<TZULGameConfigType> gameConfigType, bool useDGVoodoo2)
        : FGameConfigType(std::move(gameConfigType)), FUseDGVoodoo2(useDGVoodoo2)
    {
    }

    const std::shared_ptr<TZULGameConfigType> &GameConfigType() const { return FGameConfigType; }
    bool UseDGVoodoo2() const { return FUseDGVoodoo2; }

private:
    std::shared_ptr<TZULGameConfigType> FGameConfigType;
    bool FUseDGVoodoo2;
};

// One game set up in a game profile. Used on the GUI thread.
class TZULUserGame {
public:
    // Reads every keyed field but "Stats" (which stays null). game is the
    // catalogue game of "GameID", or null when the catalogue has none; the
    // "GameID" read is kept either way.
    TZULUserGame(TKEZData &data, std::shared_ptr<TZULGame> game);
    TZULUserGame(const TZULUserGame &) = delete;
    TZULUserGame &operator=(const TZULUserGame &) = delete;

    // The user's settings, then (unless settingsOnly) play counts, XP and the
    // statistics. "ID" and the catalogue game never change.
    void Update(TKEZData &data, bool settingsOnly, bool updateCustom);
    void UpdateXP(int level, int64_t xp);
    // "XP", "Level", "NumMatchesSP" and "NumMatchesMP" of an answer.
    void UpdateXP(TKEZData &data);
    // The record the service takes to create or update the user game: no
    // play counts, XP, statistics or add-ons.
    std::string AsJSON() const;

    int ID() const { return FID; }
    void SetID(int v) { FID = v; }
    const std::shared_ptr<TZULGame> &Game() const { return FGame; }
    // The catalogue game's ID ("GameID" as read when there is no such game).
    int GameID() const;
    TDateTime LastPlayedMP() const { return FLastPlayedMP; }
    int NumTimesPlayedMP() const { return FNumTimesPlayedMP; }
    TDateTime LastPlayedSP() const { return FLastPlayedSP; }
    int NumTimesPlayedSP() const { return FNumTimesPlayedSP; }
    int GameConfigTypeID() const { return FGameConfigTypeID; }
    const std::string &Path() const { return FPath; }
    bool MountCD() const { return FMountCD; }
    bool MountCDAsISO() const { return FMountCDAsISO; }
    const std::string &LocalCD() const { return FLocalCD; }
    const std::string &VirtualCD() const { return FVirtualCD; }
    // The emulator and wrapper settings (owned copies); never null.
    TDOSBoxSettings &DOSBoxSettings() const { return *FDOSBoxSettings; }
    TIPXWrapperSettings &IPXWrapperSettings() const { return *FIPXWrapperSettings; }
    TDGVoodoo2Settings &DGVoodoo2Settings() const { return *FDGVoodoo2Settings; }
    int CDDeviceNum() const { return FCDDeviceNum; }
    bool DisableMouseAcceleration() const { return FDisableMouseAcceleration; }
    bool EnableVDMSound() const { return FEnableVDMSound; }
    bool BlasterParameters() const { return FBlasterParameters; }
    bool EnableSlowdownGame() const { return FEnableSlowdownGame; }
    int SlowdownUnits() const { return FSlowdownUnits; }
    uint8_t SlowdownInterrupt() const { return FSlowdownInterrupt; }
    const std::string &COMPortName() const { return FCOMPortName; }
    int COMPortBaud() const { return FCOMPortBaud; }
    uint8_t COMPortDataBits() const { return FCOMPortDataBits; }
    uint8_t COMPortParity() const { return FCOMPortParity; }
    uint8_t COMPortStopBits() const { return FCOMPortStopBits; }
    int64_t XP() const { return FXP; }
    int NumMatchesSP() const { return FNumMatchesSP; }
    int Level() const { return FLevel; }
    int NumMatchesMP() const { return FNumMatchesMP; }
    // Null until the first full Update.
    TKEZData *Stats() const { return FStats.get(); }
    bool BuildMouseFix() const { return FBuildMouseFix; }
    bool NoVerticalMouse() const { return FNoVerticalMouse; }
    bool AutoRun() const { return FAutoRun; }
    // The add-ons chosen for this user game; never null.
    TKEZData &Custom() const { return *FCustom; }
    bool UseDOSBox() const { return FUseDOSBox; }
    bool Use3DFX() const { return FUse3DFX; }

private:
    void ReadSettings(TKEZData &data, bool updateCustom);
    void ReadPlay(TKEZData &data);

    int FID = 0;
    std::shared_ptr<TZULGame> FGame;
    int FGameID = 0;
    TDateTime FLastPlayedMP = 0;
    int FNumTimesPlayedMP = 0;
    TDateTime FLastPlayedSP = 0;
    int FNumTimesPlayedSP = 0;
    int FGameConfigTypeID = 0;
    std::string FPath;
    bool FMountCD = false;
    bool FMountCDAsISO = false;
    std::string FLocalCD;
    std::string FVirtualCD;
    std::unique_ptr<TDOSBoxSettings> FDOSBoxSettings;
    std::unique_ptr<TIPXWrapperSettings> FIPXWrapperSettings;
    std::unique_ptr<TDGVoodoo2Settings> FDGVoodoo2Settings;
    int FCDDeviceNum = 0;
    bool FDisableMouseAcceleration = false;
    bool FEnableVDMSound = false;
    bool FBlasterParameters = false;
    bool FEnableSlowdownGame = false;
    int FSlowdownUnits = 0;
    uint8_t FSlowdownInterrupt = 0;
    std::string FCOMPortName;
    int FCOMPortBaud = 0;
    uint8_t FCOMPortDataBits = 0;
    uint8_t FCOMPortParity = 0;
    uint8_t FCOMPortStopBits = 0;
    int64_t FXP = 0;
    int FNumMatchesSP = 0;
    int FLevel = 0;
    int FNumMatchesMP = 0;
    std::unique_ptr<TKEZData> FStats;
    bool FBuildMouseFix = false;
    bool FNoVerticalMouse = false;
    bool FAutoRun = false;
    std::unique_ptr<TKEZData> FCustom;
    bool FUseDOSBox = false;
    bool FUse3DFX = false;
};

// A deep copy of the child object key of data (an empty record when data has
// no such member; data is not changed then).
std::unique_ptr<TKEZData> CopyChild(TKEZData &data, const char *key);

} // namespace zul
