// Model records of the game catalogue and the game rooms, and the games
// page's list of games with their players.
//
// Games, rooms and servers are held through std::shared_ptr in locked shared
// lists (TZULGames, TZULGameRooms), so a room or game that a launch thread or
// a queued event holds outlives a rebuild of its list.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZLists.h"
#include "service/clienttypes_countries.h"
#include "service/clienttypes_servers.h"
#include "service/zultypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace zul {

class TChatChannelView; // clienttypes_chat.h
class TTS3Client;       // the voice client of a running game, owned by the launcher

// One game of the catalogue. Built and updated in place by the games loader
// on the GUI thread; other threads only read it.
class TZULGame {
public:
    // Every key read; no configuration types yet and no extra record.
    explicit TZULGame(TKEZData &data);
    TZULGame(const TZULGame &) = delete;
    TZULGame &operator=(const TZULGame &) = delete;

    // Reads every key again; the configuration-type list is emptied (the
    // loader refills it).
    void Update(TKEZData &data);

    // Appends a link to the configuration type; a null type is ignored.
    void AddConfigType(std::shared_ptr<TZULGameConfigType> configType, bool useDGVoodoo2);
    void ClearConfigTypes();
    // The link at index; null outside the list.
    TZULGameGameConfigType *GetConfigType(int index) const;
    int ConfigTypeCount() const;
    // "Manual" followed by "," and each linked type's name, without blanks.
    std::string GetConfigTypeList() const;
    bool HasConfigType(int configTypeId) const;

    // Add-on entries of Data()."Custom", matched by their "id" exactly.
    bool CustomObjectExists(const std::string &id) const;
    // The first entry with that id from the front; null when none.
    TKEZData *GetCustomObjectByID(const std::string &id) const;
    // Removes the last entry with that id (at most one).
    void DeleteCustomObject(const std::string &id);

    // The extra record ("GameOptions", "Custom"); null until first needed.
    TKEZData *Data() const { return FData.get(); }
    // The extra record, created empty when missing.
    TKEZData &NeedData();
    void SetData(std::unique_ptr<TKEZData> data) { FData = std::move(data); }

    int ID() const { return FID; }
    const std::string &Name() const { return FName; }
    int RelayTypeID() const { return FRelayTypeID; }
    int GameTypeID() const { return FGameTypeID; }
    int DefaultCOMBaud() const { return FDefaultCOMBaud; }
    const std::string &Website() const { return FWebsite; }
    bool HasSetupExe() const { return FHasSetupExe; }
    bool HasSinglePlayExe() const { return FHasSinglePlayExe; }
    const std::string &Genre() const { return FGenre; }
    bool TrackStats() const { return FTrackStats; }
    bool AllowBuildMouseFix() const { return FAllowBuildMouseFix; }
    bool AllowNoVerticalMouse() const { return FAllowNoVerticalMouse; }
    bool AllowAutoRun() const { return FAllowAutoRun; }
    bool HasMods() const { return FHasMods; }
    bool HasMaps() const { return FHasMaps; }
    bool HasOptions() const { return FHasOptions; }
    int ModFileLimit() const { return FModFileLimit; }
    int MapFileLimit() const { return FMapFileLimit; }
    int ModLimit() const { return FModLimit; }
    bool MustSelectModFiles() const { return FMustSelectModFiles; }
    bool MustSelectMapFiles() const { return FMustSelectMapFiles; }
    bool MustSetModFolder() const { return FMustSetModFolder; }
    bool ModsCanHaveMaps() const { return FModsCanHaveMaps; }
    const std::string &ModFileExtension() const { return FModFileExtension; }
    const std::string &MapFileExtension() const { return FMapFileExtension; }
    const std::string &ModFileExtensions() const { return FModFileExtensions; }
    const std::string &ModFileExtensionLimits() const { return FModFileExtensionLimits; }
    const std::string &MapGameFolder() const { return FMapGameFolder; }
    bool ModFolderIsExtensionName() const { return FModFolderIsExtensionName; }
    int ModFolderNameLimit() const { return FModFolderNameLimit; }
    const std::string &ModFolderDrive() const { return FModFolderDrive; }
    bool HasModExeHack() const { return FHasModExeHack; }
    bool AllowDeHacked() const { return FAllowDeHacked; }
    bool AllowDeuSF() const { return FAllowDeuSF; }
    bool AllowACEEngineMods() const { return FAllowACEEngineMods; }
    bool ModAllowSoundFile() const { return FModAllowSoundFile; }
    const std::string &ModSoundFileExt() const { return FModSoundFileExt; }
    bool MustWaitForMaxNodes() const { return FMustWaitForMaxNodes; }
    int ConfigFileType() const { return FConfigFileType; }
    bool UseNetBIOS() const { return FUseNetBIOS; }
    int MaxNodes() const { return FMaxNodes; }
    bool IsActive() const { return FIsActive; }
    const TZULPlatforms &Platforms() const { return FPlatforms; }
    const std::string &OptionsFilename() const { return FOptionsFilename; }
    bool Allow3DFX() const { return FAllow3DFX; }
    bool UseIPXWrapper() const { return FUseIPXWrapper; }
    bool UseIPXWrapper_dpwsockx() const { return FUseIPXWrapper_dpwsockx; }
    bool UseDGVoodoo2() const { return FUseDGVoodoo2; }

private:
    void ReadData(TKEZData &data);
    // The "Custom" array of the extra record, or null.
    TKEZData *CustomArray() const;

    int FID = 0;
    std::string FName;
    int FRelayTypeID = 0;
    int FGameTypeID = 0;
    int FDefaultCOMBaud = 0;
    std::string FWebsite;
    bool FHasSetupExe = false;
    bool FHasSinglePlayExe = false;
    TKEZSyncObjectList<TZULGameGameConfigType> FConfigTypes{true};
    std::string FGenre;
    bool FTrackStats = false;
    std::unique_ptr<TKEZData> FData;
    bool FAllowBuildMouseFix = false;
    bool FAllowNoVerticalMouse = false;
    bool FAllowAutoRun = false;
    bool FHasMods = false;
    bool FHasMaps = false;
    bool FHasOptions = false;
    int FModFileLimit = 0;
    int FMapFileLimit = 0;
    int FModLimit = 0;
    bool FMustSelectModFiles = false;
    bool FMustSelectMapFiles = false;
    bool FMustSetModFolder = false;
    bool FModsCanHaveMaps = false;
    std::string FModFileExtension;
    std::string FMapFileExtension;
    std::string FModFileExtensions;
    std::string FModFileExtensionLimits;
    std::string FMapGameFolder;
    bool FModFolderIsExtensionName = false;
    int FModFolderNameLimit = 0;
    std::string FModFolderDrive;
    bool FHasModExeHack = false;
    bool FAllowDeHacked = false;
    bool FAllowDeuSF = false;
    bool FAllowACEEngineMods = false;
    bool FModAllowSoundFile = false;
    std::string FModSoundFileExt;
    bool FMustWaitForMaxNodes = false;
    int FConfigFileType = 0;
    bool FUseNetBIOS = false;
    int FMaxNodes = 0;
    bool FIsActive = false;
    TZULPlatforms FPlatforms;
    std::string FOptionsFilename;
    bool FAllow3DFX = false;
    bool FUseIPXWrapper = false;
    bool FUseIPXWrapper_dpwsockx = false;
    bool FUseDGVoodoo2 = false;
};

// The game catalogue.
using TZULGames = TKEZSyncSharedList<TZULGame>;

// The first game with that ID, first to last under the list's lock; null
// when none.
std::shared_ptr<TZULGame> FindGame(const TZULGames &list, int id);

class TZULGameRoom;
using TZULGameRoomAudioChatClientEvent = std::function<void(TZULGameRoom &sender, TTS3Client *acClient)>;

// One game room. The GUI thread updates it from the service while a launch
// thread reads it and records the game's state, so the service's fields are
// read and written under the room's re-entrant lock and the run-time flags
// are atomics. The three copied arrays (Options, Custom, Users) are replaced
// under the lock: a reader on another thread holds Lock()/Unlock() (or a
// TKEZListLock) around its use of them.
class TZULGameRoom {
public:
    // Every keyed field; the arrays become copies of "GameOptions", "Custom"
    // and "Users"; the run-time fields take their start values.
    explicit TZULGameRoom(TKEZData &data);
    TZULGameRoom(const TZULGameRoom &) = delete;
    TZULGameRoom &operator=(const TZULGameRoom &) = delete;
    ~TZULGameRoom();

    // Every keyed field but "ID" again; the arrays' contents are replaced.
    // Run-time fields stay.
    void Update(TKEZData &data);

    void Lock() const { FCS.lock(); }
    void Unlock() const { FCS.unlock(); }

    std::string ID() const { return Read(FID); }
    std::string Name() const { return Read(FName); }
    int GameID() const { return Read(FGameID); }
    std::string GameName() const { return Read(FGameName); }
    std::string Creator() const { return Read(FCreator); }
    int MaxNodes() const { return Read(FMaxNodes); }
    int NumUsers() const { return Read(FNumUsers); }
    int CurNodes() const { return Read(FCurNodes); }
    bool CanEnter() const { return Read(FCanEnter); }
    bool CanDelete() const { return Read(FCanDelete); }
    bool CanEdit() const { return Read(FCanEdit); }
    bool IsPermanent() const { return Read(FIsPermanent); }
    bool IsPrivate() const { return Read(FIsPrivate); }
    bool FriendPrivateAccess() const { return Read(FFriendPrivateAccess); }
    std::string CountryCode() const { return Read(FCountryCode); }
    std::string CountryName() const { return Read(FCountryName); }
    bool AllowsAudioChat() const { return Read(FAllowsAudioChat); }
    void SetAllowsAudioChat(bool v) { Write(FAllowsAudioChat, v); }
    int AudioChatCodecID() const { return Read(FAudioChatCodecID); }
    int AudioChatCodecQualityID() const { return Read(FAudioChatCodecQualityID); }
    int OperatingSystemID() const { return Read(FOperatingSystemID); }
    std::string OSName() const { return Read(FOSName); }
    std::string ServerID() const { return Read(FServerID); }
    void SetServerID(const std::string &v) { Write(FServerID, v); }
    bool HasServerPassword() const { return Read(FHasServerPassword); }
    void SetHasServerPassword(bool v) { Write(FHasServerPassword, v); }
    bool ServerPasswordValid() const { return Read(FServerPasswordValid); }
    void SetServerPasswordValid(bool v) { Write(FServerPasswordValid, v); }
    bool IsNonDedicatedOwner() const { return Read(FIsNonDedicatedOwner); }
    void SetIsNonDedicatedOwner(bool v) { Write(FIsNonDedicatedOwner, v); }
    bool IsOnline() const { return Read(FIsOnline); }
    void SetIsOnline(bool v) { Write(FIsOnline, v); }
    std::string Host() const { return Read(FHost); }
    int Port() const { return Read(FPort); }
    int RelayPort() const { return Read(FRelayPort); }
    int RelayType() const { return Read(FRelayType); }
    bool IsDedicated() const { return Read(FIsDedicated); }
    bool CanPing() const { return Read(FCanPing); }
    bool MustWaitForMaxNodes() const { return Read(FMustWaitForMaxNodes); }
    bool TempNodesActive() const { return Read(FTempNodesActive); }
    void SetTempNodesActive(bool v) { Write(FTempNodesActive, v); }
    int TempMaxNodes() const { return Read(FTempMaxNodes); }
    void SetTempMaxNodes(int v) { Write(FTempMaxNodes, v); }
    bool AllowMaxNodesChange() const { return Read(FAllowMaxNodesChange); }
    bool AutoLaunch() const { return Read(FAutoLaunch); }
    bool IsP2P() const { return Read(FIsP2P); }
    // Secret: never write it into a log line, a chat line or a summary.
    std::string Password() const { return Read(FPassword); }
    bool AllowFriends() const { return Read(FAllowFriends); }
    bool HasPassword() const { return Read(FHasPassword); }
    void SetHasPassword(bool v) { Write(FHasPassword, v); }
    bool PasswordValid() const { return Read(FPasswordValid); }
    void SetPasswordValid(bool v) { Write(FPasswordValid, v); }

    // The room's chosen options, add-ons and users (copies of the service's
    // arrays); never null. Hold Lock() around their use off the GUI thread.
    TKEZData &Options() const { return *FOptions; }
    TKEZData &Custom() const { return *FCustom; }
    TKEZData &Users() const { return *FUsers; }

    // Run-time state, set by the client only.
    bool Entered() const { return FEntered; }
    void SetEntered(bool v) { FEntered = v; }
    // The room's window, owned by the GUI; null while it has none.
    TChatChannelView *RoomForm() const { return FRoomForm; }
    void SetRoomForm(TChatChannelView *v) { FRoomForm = v; }
    // The room's option list, created when the room is entered; GUI thread.
    TKEZData *Data() const { return FData.get(); }
    TKEZData &NeedData();
    void SetData(std::unique_ptr<TKEZData> data);
    bool Refreshed() const { return FRefreshed; }
    void SetRefreshed(bool v) { FRefreshed = v; }
    int Ping() const { return FPing; }
    void SetPing(int v) { FPing = v; }
    bool NotAvailable() const { return FNotAvailable; }
    void SetNotAvailable(bool v) { FNotAvailable = v; }
    bool GameRunning() const { return FGameRunning; }
    void SetGameRunning(bool v) { FGameRunning = v; }
    bool IsFull() const { return FIsFull; }
    void SetIsFull(bool v) { FIsFull = v; }
    bool ClientNeedsUpdate() const { return FClientNeedsUpdate; }
    void SetClientNeedsUpdate(bool v) { FClientNeedsUpdate = v; }
    // The cached server record of the room; null when not looked up yet.
    std::shared_ptr<clienttypes::TZULServer> Server() const;
    void SetServer(std::shared_ptr<clienttypes::TZULServer> server);
    // The voice client of the running game (not owned). Setting it calls
    // OnSetAudioChatClient when assigned.
    TTS3Client *AudioChatClient() const { return FAudioChatClient; }
    void SetAudioChatClient(TTS3Client *client);
    bool Deleting() const { return FDeleting; }
    void SetDeleting(bool v) { FDeleting = v; }
    bool IsExpired() const { return FIsExpired; }
    void SetIsExpired(bool v) { FIsExpired = v; }
    bool Launched() const { return FLaunched; }
    void SetLaunched(bool v) { FLaunched = v; }

    // Assign on the GUI thread before a launch starts.
    TZULGameRoomAudioChatClientEvent OnSetAudioChatClient;

private:
    void ReadData(TKEZData &data);
    template <class T>
    T Read(const T &field) const
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        return field;
    }
    template <class T, class V>
    void Write(T &field, const V &value)
    {
        std::lock_guard<std::recursive_mutex> g(FCS);
        field = value;
    }

    mutable std::recursive_mutex FCS;
    std::string FID;
    std::string FName;
    int FGameID = 0;
    std::string FGameName;
    std::string FCreator;
    int FMaxNodes = 0;
    int FNumUsers = 0;
    int FCurNodes = 0;
    bool FCanEnter = false;
    bool FCanDelete = false;
    bool FCanEdit = false;
    bool FIsPermanent = false;
    bool FIsPrivate = false;
    bool FFriendPrivateAccess = false;
    std::string FCountryCode;
    std::string FCountryName;
    bool FAllowsAudioChat = false;
    int FAudioChatCodecID = 0;
    int FAudioChatCodecQualityID = 0;
    int FOperatingSystemID = 0;
    std::string FOSName;
    std::string FServerID;
    bool FHasServerPassword = false;
    bool FServerPasswordValid = false;
    bool FIsNonDedicatedOwner = false;
    bool FIsOnline = false;
    std::atomic<bool> FEntered{false};
    std::atomic<TChatChannelView *> FRoomForm{nullptr};
    std::unique_ptr<TKEZData> FData;
    std::atomic<bool> FRefreshed{false};
    std::atomic<int> FPing{-1};
    std::atomic<bool> FNotAvailable{false};
    std::string FHost;
    int FPort = 0;
    int FRelayPort = 0;
    int FRelayType = 0;
    std::atomic<bool> FGameRunning{false};
    bool FIsDedicated = false;
    bool FCanPing = false;
    bool FMustWaitForMaxNodes = false;
    std::unique_ptr<TKEZData> FOptions;
    std::unique_ptr<TKEZData> FCustom;
    std::unique_ptr<TKEZData> FUsers;
    bool FTempNodesActive = false;
    int FTempMaxNodes = 0;
    std::atomic<bool> FIsFull{false};
    std::atomic<bool> FClientNeedsUpdate{false};
    std::shared_ptr<clienttypes::TZULServer> FServer;
    std::atomic<TTS3Client *> FAudioChatClient{nullptr};
    bool FAllowMaxNodesChange = false;
    bool FAutoLaunch = false;
    std::atomic<bool> FDeleting{false};
    std::atomic<bool> FIsExpired{false};
    bool FIsP2P = false;
    std::string FPassword;
    bool FAllowFriends = false;
    bool FHasPassword = false;
    bool FPasswordValid = false;
    std::atomic<bool> FLaunched{false};
};

// The game rooms known to the client.
using TZULGameRooms = TKEZSyncSharedList<TZULGameRoom>;

// The room with that ID (exact), searched from the last to the first under
// the list's lock; null when none.
std::shared_ptr<TZULGameRoom> FindGameRoom(const TZULGameRooms &list, const std::string &id);

// The game-room state of one user in a room's chat channel.
class TZULGameRoomUser {
public:
    TZULGameRoomUser(bool audioChatEnabled, bool downloading)
        : FDownloading(downloading), FAudioChatEnabled(audioChatEnabled)
    {
    }

    bool Downloading() const { return FDownloading; }
    void SetDownloading(bool v) { FDownloading = v; }
    bool AudioChatEnabled() const { return FAudioChatEnabled; }
    void SetAudioChatEnabled(bool v) { FAudioChatEnabled = v; }
    uint16_t AudioChatClientID() const { return FAudioChatClientID; }
    void SetAudioChatClientID(uint16_t v) { FAudioChatClientID = v; }
    bool IsMuted() const { return FIsMuted; }
    void SetIsMuted(bool v) { FIsMuted = v; }

private:
    bool FDownloading;
    bool FAudioChatEnabled;
    uint16_t FAudioChatClientID = 0;
    bool FIsMuted = false;
};

using TZULGameUsers = TKEZSyncObjectList<TZULGameUser>;

// One row of the games page: a catalogue game and its player count.
class TZULGameListing {
public:
    // game: the catalogue's game with data."ID", looked up in games (null
    // when the catalogue has none).
    TZULGameListing(TKEZData &data, const TZULGames &games);

    // Replaces the players by one per item of data."Users".
    void AddUsers(TKEZData &data);

    const std::shared_ptr<TZULGame> &Game() const { return FGame; }
    int UserCount() const { return FUserCount; }
    // Null until players were fetched.
    TZULGameUsers *Users() const { return FUsers.get(); }

private:
    std::shared_ptr<TZULGame> FGame;
    int FUserCount = 0;
    std::unique_ptr<TZULGameUsers> FUsers;
};

class TZULGameList : public TKEZSyncObjectList<TZULGameListing> {
public:
    TZULGameList() : TKEZSyncObjectList(true) {}
};

} // namespace zul
