// The logged-in user as the service describes it, and the user's game
// profiles with the user games set up in them. Used on the GUI thread; the
// social lists inside the user lock themselves.
#pragma once

#include "foundation/KEZData.h"
#include "foundation/KEZLists.h"
#include "foundation/KEZTypes.h"
#include "service/clienttypes_servers.h"
#include "service/clienttypes_social.h"

#include <cstdint>
#include <memory>
#include <string>

namespace zul {

// A profile's user games, shared so a launch that holds one keeps it.
using TZULUserGames = TKEZSyncSharedList<TZULUserGame>;

// One of the user's game profiles: paths, ports, CD and sound options and
// DOSBox settings, with its user games.
class TZULUserProfile {
public:
    // Every keyed field; not default, not loaded, no games yet.
    explicit TZULUserProfile(TKEZData &data);
    TZULUserProfile(const TZULUserProfile &) = delete;
    TZULUserProfile &operator=(const TZULUserProfile &) = delete;

    // Every keyed field but "ID" again and fresh DOSBox settings; the games,
    // IsDefault and Loaded stay.
    void Update(TKEZData &data);

    // The user game at a list position; null outside the list.
    std::shared_ptr<TZULUserGame> GetGame(int index) const;
    int GameCount() const;
    // User games without a catalogue game are skipped.
    bool GameExistsByGameID(int id) const;
    std::shared_ptr<TZULUserGame> GetGameByGameID(int id) const;
    void AddGame(std::shared_ptr<TZULUserGame> game);
    // Removes the first occurrence.
    void DeleteGame(const TZULUserGame *game);
    // Gives the profile the DOSBox settings of a new profile: the option
    // lists' defaults and fixed values; the other settings stay.
    void SetDOSBoxSettings(const TDOSBoxSettingsOptions &options);
    // Copies the graphics settings of game (or, for null, of the profile)
    // into every other user game of the profile. Nothing is sent.
    void ApplyDOSBoxGraphicsToAll(const TZULUserGame *game);

    int ID() const { return FID; }
    void SetID(int v) { FID = v; }
    const std::string &Name() const { return FName; }
    const std::string &BaseGamePath() const { return FBaseGamePath; }
    int DefaultGameConfigTypeID() const { return FDefaultGameConfigTypeID; }
    bool StatTracking() const { return FStatTracking; }
    TZULUserGames &Games() { return FGames; }
    const TZULUserGames &Games() const { return FGames; }
    int SyncPort() const { return FSyncPort; }
    int UDPPort() const { return FUDPPort; }
    // The port of a voice server hosted on this machine.
    int ACPort() const { return FACPort; }
    const std::string &CDDrive() const { return FCDDrive; }
    int CDDeviceNum() const { return FCDDeviceNum; }
    bool DisableMouseAcceleration() const { return FDisableMouseAcceleration; }
    bool EnableVDMSound() const { return FEnableVDMSound; }
    bool BlasterParameters() const { return FBlasterParameters; }
    bool IsDefault() const { return FIsDefault; }
    void SetIsDefault(bool v) { FIsDefault = v; }
    bool Loaded() const { return FLoaded; }
    void SetLoaded(bool v) { FLoaded = v; }
    // The profile's DOSBox settings (an owned copy); never null.
    TDOSBoxSettings &DOSBoxSettings() const { return *FDOSBoxSettings; }
    const std::string &CDImagePath() const { return FCDImagePath; }

private:
    void ReadData(TKEZData &data);

    int FID = 0;
    std::string FName;
    std::string FBaseGamePath;
    int FDefaultGameConfigTypeID = 0;
    bool FStatTracking = false;
    TZULUserGames FGames;
    int FSyncPort = 0;
    int FUDPPort = 0;
    int FACPort = 0;
    std::string FCDDrive;
    int FCDDeviceNum = 0;
    bool FDisableMouseAcceleration = false;
    bool FEnableVDMSound = false;
    bool FBlasterParameters = false;
    bool FIsDefault = false;
    bool FLoaded = false;
    std::unique_ptr<TDOSBoxSettings> FDOSBoxSettings;
    std::string FCDImagePath;
};

using TZULUserProfiles = TKEZSyncSharedList<TZULUserProfile>;

// The logged-in user.
class TZULUser {
public:
    // Every keyed field; the social lists take the service's limits; no
    // profiles or servers yet; not idle.
    explicit TZULUser(TKEZData &data);
    TZULUser(const TZULUser &) = delete;
    TZULUser &operator=(const TZULUser &) = delete;

    // The first profile with that ID, or null.
    std::shared_ptr<TZULUserProfile> GetProfile(int id) const;
    void UpdateXP(int level, int64_t xp, int64_t xpLow, int64_t xpHigh);

    int ID() const { return FID; }
    int GameRoomsCreated() const { return FGameRoomsCreated; }
    TDateTime DateTimeCreated() const { return FDateTimeCreated; }
    TDateTime DateTimeModified() const { return FDateTimeModified; }
    TZULUserProfiles &Profiles() { return FProfiles; }
    const TZULUserProfiles &Profiles() const { return FProfiles; }
    // The listed servers the user runs (shared with the server list).
    TZULServers &Servers() { return FServers; }
    const TZULServers &Servers() const { return FServers; }
    int Level() const { return FLevel; }
    int64_t XP() const { return FXP; }
    // XP at which the current level began and the next begins.
    int64_t XPLow() const { return FXPLow; }
    int64_t XPHigh() const { return FXPHigh; }
    bool IsSysOp() const { return FIsSysOp; }
    void SetIsSysOp(bool v) { FIsSysOp = v; }
    const std::string &SysOpsChannelKey() const { return FSysOpsChannelKey; }
    TZULUserFriends &Friends() { return FFriends; }
    const TZULUserFriends &Friends() const { return FFriends; }
    TZULUserChatRooms &ChatRooms() { return FChatRooms; }
    const TZULUserChatRooms &ChatRooms() const { return FChatRooms; }
    TZULUserAutoJoinChatRooms &AutoJoinChatRooms() { return FAutoJoinChatRooms; }
    const TZULUserAutoJoinChatRooms &AutoJoinChatRooms() const { return FAutoJoinChatRooms; }
    bool IsIdle() const { return FIsIdle; }
    void SetIsIdle(bool v) { FIsIdle = v; }
    bool WasAutoIdled() const { return FWasAutoIdled; }
    void SetWasAutoIdled(bool v) { FWasAutoIdled = v; }

private:
    int FID;
    int FGameRoomsCreated;
    TDateTime FDateTimeCreated;
    TDateTime FDateTimeModified;
    TZULUserProfiles FProfiles;
    TZULServers FServers;
    int FLevel;
    int64_t FXP;
    int64_t FXPLow;
    int64_t FXPHigh;
    bool FIsSysOp;
    std::string FSysOpsChannelKey;
    TZULUserFriends FFriends;
    TZULUserChatRooms FChatRooms;
    TZULUserAutoJoinChatRooms FAutoJoinChatRooms;
    bool FIsIdle = false;
    bool FWasAutoIdled = false;
};

} // namespace zul
