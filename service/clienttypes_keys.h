// The JSON member names of the model records, one table per record, so each
// spelling lives in one place. The names are the service's own and are
// case-sensitive: a few of them look misspelt ("isOnline", "UseNetBios",
// "FDateTimeModified") and must stay exactly so.
#pragma once

namespace zul {

namespace ServerKeys {
// The same constant names recur across the tables, so a reader names the table or an alias of it.
// Pulling two tables in with using-directives would make ID ambiguous. Being inline, each constant
// is one object shared by all source files that include this header.
inline constexpr char ID[] = "ID";
inline constexpr char Name[] = "Name";
inline constexpr char Host[] = "Host";
inline constexpr char LocalAddress[] = "LocalAddress";
// Four port members follow different prefixes here: Port, RelayPort, PingPort and AdminPort. The
// room record shares only the first two.
inline constexpr char Port[] = "Port";
inline constexpr char RelayPort[] = "RelayPort";
inline constexpr char PingPort[] = "PingPort";
inline constexpr char AdminPort[] = "AdminPort";
// A separate member from Password further down; both are plain character arrays, so the compiler
// cannot notice if one is used for the other.
inline constexpr char AdminPassword[] = "AdminPassword";
inline constexpr char RelayType[] = "RelayType";
inline constexpr char MaxConnections[] = "MaxConnections";
inline constexpr char CurrentConnections[] = "CurrentConnections";
// Version and CurrentVersion are two members of the same record and must not be swapped.
inline constexpr char Version[] = "Version";
inline constexpr char CurrentVersion[] = "CurrentVersion";
inline constexpr char OperatingSystemID[] = "OperatingSystemID";
inline constexpr char OSName[] = "OSName";
// Spelled "Online" for a server, "isOnline" for a game room and "IsOnline" for a game user, so
// this key cannot be reused for those records.
inline constexpr char Online[] = "Online";
inline constexpr char IsPrivate[] = "IsPrivate";
inline constexpr char PlayerRooms[] = "PlayerRooms";
inline constexpr char FriendPrivateAccess[] = "FriendPrivateAccess";
inline constexpr char FriendRooms[] = "FriendRooms";
// Read into both AllowsAudioChat and AllowAudioChat.
inline constexpr char AllowsAudioChat[] = "AllowsAudioChat";
// This and the quality key are spelled the same in the room record, but an available-server record
// uses MaxCodecID and MaxCodecQualityID.
inline constexpr char AudioChatCodecID[] = "AudioChatCodecID";
inline constexpr char AudioChatCodecQualityID[] = "AudioChatCodecQualityID";
// Distinct from AllowsAudioChat: the record has a member for each.
inline constexpr char AudioChatEnabled[] = "AudioChatEnabled";
inline constexpr char CountryName[] = "CountryName";
inline constexpr char CountryCode[] = "CountryCode";
inline constexpr char GameRoomCount[] = "GameRoomCount";
inline constexpr char DateTimeOnline[] = "DateTimeOnline";
inline constexpr char DateTimeOffline[] = "DateTimeOffline";
inline constexpr char CanPing[] = "CanPing";
// The user record's similar key is "IsSysOp", with a prefix.
inline constexpr char SysOp[] = "SysOp";
inline constexpr char AutoSetHost[] = "AutoSetHost";
inline constexpr char HidePings[] = "HidePings";
inline constexpr char WelcomeMessage[] = "WelcomeMessage";
inline constexpr char Password[] = "Password";
inline constexpr char MyServer[] = "MyServer";
inline constexpr char CanCreateGameRoom[] = "CanCreateGameRoom";
} // namespace ServerKeys

namespace AvailableServerKeys {
inline constexpr char ID[] = "ID";
inline constexpr char Name[] = "Name";
inline constexpr char IsOwner[] = "IsOwner";
inline constexpr char CountryCode[] = "CountryCode";
// This record has the two password flags, HasPassword and PasswordValid, but no key for a password
// itself.
inline constexpr char HasPassword[] = "HasPassword";
inline constexpr char PasswordValid[] = "PasswordValid";
// No s after Allow here, unlike "AllowsAudioChat" in the server and room records; the two
// spellings are not interchangeable.
inline constexpr char AllowAudioChat[] = "AllowAudioChat";
inline constexpr char MaxCodecID[] = "MaxCodecID";
inline constexpr char MaxCodecQualityID[] = "MaxCodecQualityID";
inline constexpr char FriendPrivateAccess[] = "FriendPrivateAccess";
} // namespace AvailableServerKeys

// The codec file: {"AudioChatCodecs": [codec, ...]}.
namespace AudioChatCodecKeys {
// The member of the file's outer object; the other keys of this table belong to the codec items
// inside its array.
inline constexpr char AudioChatCodecs[] = "AudioChatCodecs";
inline constexpr char ID[] = "ID";
inline constexpr char Name[] = "Name";
inline constexpr char ShortName[] = "ShortName";
inline constexpr char Value[] = "Value";
inline constexpr char Qualities[] = "Qualities";
} // namespace AudioChatCodecKeys

namespace AudioChatCodecQualityKeys {
// ID and Value also exist in the codec table with equal text, so mixing up the two tables would
// still compile and still find a member.
inline constexpr char ID[] = "ID";
inline constexpr char Value[] = "Value";
inline constexpr char Bitrate[] = "Bitrate";
} // namespace AudioChatCodecQualityKeys

namespace UserGameKeys {
// The record's own ID, separate from GameID below. The room record makes the same distinction.
inline constexpr char ID[] = "ID";
inline constexpr char GameID[] = "GameID";
// The MP and SP forms are separate members throughout this table: LastPlayed, NumTimesPlayed and
// NumMatches each come in both.
inline constexpr char LastPlayedMP[] = "LastPlayedMP";
inline constexpr char NumTimesPlayedMP[] = "NumTimesPlayedMP";
inline constexpr char LastPlayedSP[] = "LastPlayedSP";
inline constexpr char NumTimesPlayedSP[] = "NumTimesPlayedSP";
// The user profile's counterpart has a longer name, "DefaultGameConfigTypeID".
inline constexpr char GameConfigTypeID[] = "GameConfigTypeID";
inline constexpr char Path[] = "Path";
inline constexpr char MountCD[] = "MountCD";
inline constexpr char MountCDAsISO[] = "MountCDAsISO";
inline constexpr char LocalCD[] = "LocalCD";
inline constexpr char VirtualCD[] = "VirtualCD";
// Also a key of the user profile, while the IPXWrapper and DGVoodoo2 settings are keys of this
// record only.
inline constexpr char DOSBoxSettings[] = "DOSBoxSettings";
inline constexpr char IPXWrapperSettings[] = "IPXWrapperSettings";
inline constexpr char DGVoodoo2Settings[] = "DGVoodoo2Settings";
// This key and the next three, up to BlasterParameters, are repeated with the same spelling in the
// user profile table. A change of spelling in one table does not reach the other.
inline constexpr char CDDeviceNum[] = "CDDeviceNum";
inline constexpr char DisableMouseAcceleration[] = "DisableMouseAcceleration";
inline constexpr char EnableVDMSound[] = "EnableVDMSound";
inline constexpr char BlasterParameters[] = "BlasterParameters";
inline constexpr char EnableSlowdownGame[] = "EnableSlowdownGame";
inline constexpr char SlowdownUnits[] = "SlowdownUnits";
inline constexpr char SlowdownInterrupt[] = "SlowdownInterrupt";
inline constexpr char COMPortName[] = "COMPortName";
// The catalogue's default for a game is spelled without Port: "DefaultCOMBaud".
inline constexpr char COMPortBaud[] = "COMPortBaud";
inline constexpr char COMPortDataBits[] = "COMPortDataBits";
inline constexpr char COMPortParity[] = "COMPortParity";
inline constexpr char COMPortStopBits[] = "COMPortStopBits";
inline constexpr char XP[] = "XP";
inline constexpr char NumMatchesSP[] = "NumMatchesSP";
inline constexpr char Level[] = "Level";
inline constexpr char NumMatchesMP[] = "NumMatchesMP";
inline constexpr char Stats[] = "Stats";
// BuildMouseFix, NoVerticalMouse and AutoRun have no prefix here; the catalogue record has the
// same names with Allow in front, as separate members.
inline constexpr char BuildMouseFix[] = "BuildMouseFix";
inline constexpr char NoVerticalMouse[] = "NoVerticalMouse";
inline constexpr char AutoRun[] = "AutoRun";
inline constexpr char Custom[] = "Custom";
inline constexpr char UseDOSBox[] = "UseDOSBox";
// Differs from the catalogue's "Allow3DFX" in the same manner.
inline constexpr char Use3DFX[] = "Use3DFX";
} // namespace UserGameKeys

namespace GameConfigTypeKeys {
inline constexpr char ID[] = "ID";
inline constexpr char Name[] = "Name";
inline constexpr char RequireGameConfig[] = "RequireGameConfig";
inline constexpr char Website[] = "Website";
} // namespace GameConfigTypeKeys

namespace GameKeys {
// Read as an integer and matched by FindGame; a games-page row carries the same number under its
// own "ID".
inline constexpr char ID[] = "ID";
inline constexpr char Name[] = "Name";
// Ends in ID here, while the room record has "RelayType"; both are read as integers.
inline constexpr char RelayTypeID[] = "RelayTypeID";
inline constexpr char GameTypeID[] = "GameTypeID";
inline constexpr char DefaultCOMBaud[] = "DefaultCOMBaud";
inline constexpr char Website[] = "Website";
inline constexpr char HasSetupExe[] = "HasSetupExe";
inline constexpr char HasSinglePlayExe[] = "HasSinglePlayExe";
inline constexpr char Genre[] = "Genre";
inline constexpr char TrackStats[] = "TrackStats";
inline constexpr char AllowBuildMouseFix[] = "AllowBuildMouseFix";
inline constexpr char AllowNoVerticalMouse[] = "AllowNoVerticalMouse";
inline constexpr char AllowAutoRun[] = "AllowAutoRun";
inline constexpr char HasMods[] = "HasMods";
inline constexpr char HasMaps[] = "HasMaps";
inline constexpr char HasOptions[] = "HasOptions";
inline constexpr char ModFileLimit[] = "ModFileLimit";
inline constexpr char MapFileLimit[] = "MapFileLimit";
inline constexpr char ModLimit[] = "ModLimit";
inline constexpr char MustSelectModFiles[] = "MustSelectModFiles";
inline constexpr char MustSelectMapFiles[] = "MustSelectMapFiles";
inline constexpr char MustSetModFolder[] = "MustSetModFolder";
inline constexpr char ModsCanHaveMaps[] = "ModsCanHaveMaps";
// One letter separates this key from ModFileExtensions below. Both are read, each into its own
// string field, and neither is derived from the other.
inline constexpr char ModFileExtension[] = "ModFileExtension";
inline constexpr char MapFileExtension[] = "MapFileExtension";
inline constexpr char ModFileExtensions[] = "ModFileExtensions";
// Read as one string despite the plural, unlike ModFileLimit and ModLimit, which are integers.
inline constexpr char ModFileExtensionLimits[] = "ModFileExtensionLimits";
inline constexpr char MapGameFolder[] = "MapGameFolder";
inline constexpr char ModFolderIsExtensionName[] = "ModFolderIsExtensionName";
inline constexpr char ModFolderNameLimit[] = "ModFolderNameLimit";
inline constexpr char ModFolderDrive[] = "ModFolderDrive";
inline constexpr char HasModExeHack[] = "HasModExeHack";
inline constexpr char AllowDeHacked[] = "AllowDeHacked";
inline constexpr char AllowDeuSF[] = "AllowDeuSF";
inline constexpr char AllowACEEngineMods[] = "AllowACEEngineMods";
inline constexpr char ModAllowSoundFile[] = "ModAllowSoundFile";
inline constexpr char ModSoundFileExt[] = "ModSoundFileExt";
inline constexpr char MustWaitForMaxNodes[] = "MustWaitForMaxNodes";
// An integer, although it lacks the ID ending that GameTypeID and RelayTypeID have.
inline constexpr char ConfigFileType[] = "ConfigFileType";
// Fills UseNetBIOS; "UseNetBIOS" is not read.
inline constexpr char UseNetBios[] = "UseNetBios";
inline constexpr char MaxNodes[] = "MaxNodes";
inline constexpr char IsActive[] = "IsActive";
// A single integer, cut to 16 bits before it is stored, not an array of names.
inline constexpr char Platforms[] = "Platforms";
inline constexpr char OptionsFilename[] = "OptionsFilename";
inline constexpr char Allow3DFX[] = "Allow3DFX";
inline constexpr char UseIPXWrapper[] = "UseIPXWrapper";
// A flag of its own: it is read whether or not UseIPXWrapper is set.
inline constexpr char UseIPXWrapper_dpwsockx[] = "UseIPXWrapper_dpwsockx";
inline constexpr char UseDGVoodoo2[] = "UseDGVoodoo2";
// The game's extra record: its option list and its add-on entries.
inline constexpr char GameOptions[] = "GameOptions";
// Looked up in the extra record, not in the catalogue data that ReadData reads. A value that is
// not an array counts as having no entries.
inline constexpr char Custom[] = "Custom";
// Lower case, unlike the "ID" of the records around it. It is read as a string and compared
// exactly, so "7" and "07" are different entries.
inline constexpr char CustomID[] = "id";
} // namespace GameKeys

namespace GameRoomKeys {
// A string, where a game's ID is an integer. It is read once, when the room is built.
inline constexpr char ID[] = "ID";
inline constexpr char Name[] = "Name";
inline constexpr char GameID[] = "GameID";
inline constexpr char GameName[] = "GameName";
inline constexpr char Creator[] = "Creator";
inline constexpr char MaxNodes[] = "MaxNodes";
// NumUsers, CurNodes and MaxNodes are read independently; no count is computed from another.
inline constexpr char NumUsers[] = "NumUsers";
inline constexpr char CurNodes[] = "CurNodes";
inline constexpr char CanEnter[] = "CanEnter";
inline constexpr char CanDelete[] = "CanDelete";
inline constexpr char CanEdit[] = "CanEdit";
inline constexpr char IsPermanent[] = "IsPermanent";
inline constexpr char IsPrivate[] = "IsPrivate";
inline constexpr char FriendPrivateAccess[] = "FriendPrivateAccess";
inline constexpr char CountryCode[] = "CountryCode";
inline constexpr char CountryName[] = "CountryName";
inline constexpr char AllowsAudioChat[] = "AllowsAudioChat";
inline constexpr char AudioChatCodecID[] = "AudioChatCodecID";
inline constexpr char AudioChatCodecQualityID[] = "AudioChatCodecQualityID";
inline constexpr char OperatingSystemID[] = "OperatingSystemID";
inline constexpr char OSName[] = "OSName";
// A string like the room's own ID. Client code may also set this field, and the next update
// overwrites it.
inline constexpr char ServerID[] = "ServerID";
inline constexpr char HasServerPassword[] = "HasServerPassword";
inline constexpr char ServerPasswordValid[] = "ServerPasswordValid";
inline constexpr char IsNonDedicatedOwner[] = "IsNonDedicatedOwner";
// Lower-case i: "IsOnline" is not read.
inline constexpr char isOnline[] = "isOnline";
inline constexpr char Host[] = "Host";
inline constexpr char Port[] = "Port";
inline constexpr char RelayPort[] = "RelayPort";
inline constexpr char RelayType[] = "RelayType";
inline constexpr char IsDedicated[] = "IsDedicated";
inline constexpr char CanPing[] = "CanPing";
inline constexpr char MustWaitForMaxNodes[] = "MustWaitForMaxNodes";
// GameOptions, Custom and Users are the room's nested members: they are copied whole as child
// records instead of being read into plain fields.
inline constexpr char GameOptions[] = "GameOptions";
inline constexpr char Custom[] = "Custom";
inline constexpr char Users[] = "Users";
inline constexpr char TempNodesActive[] = "TempNodesActive";
inline constexpr char TempMaxNodes[] = "TempMaxNodes";
inline constexpr char AllowMaxNodesChange[] = "AllowMaxNodesChange";
inline constexpr char AutoLaunch[] = "AutoLaunch";
inline constexpr char IsP2P[] = "IsP2P";
// HasPassword and PasswordValid below are read from their own keys and are not worked out from
// this text.
inline constexpr char Password[] = "Password";
inline constexpr char AllowFriends[] = "AllowFriends";
inline constexpr char HasPassword[] = "HasPassword";
inline constexpr char PasswordValid[] = "PasswordValid";
} // namespace GameRoomKeys

namespace GameListingKeys {
inline constexpr char ID[] = "ID";
// Read when the row is built, whereas Users is read by AddUsers and may be absent, which leaves an
// empty list.
inline constexpr char UserCount[] = "UserCount";
inline constexpr char Users[] = "Users";
} // namespace GameListingKeys

namespace GameUserKeys {
inline constexpr char Name[] = "Name";
// Plain "Country" here; the server and room records split it into CountryCode and CountryName.
inline constexpr char Country[] = "Country";
inline constexpr char Level[] = "Level";
// Capital I, unlike the room's "isOnline".
inline constexpr char IsOnline[] = "IsOnline";
inline constexpr char IsIdle[] = "IsIdle";
// A second level beside Level; the two keys differ only by the prefix.
inline constexpr char GameLevel[] = "GameLevel";
} // namespace GameUserKeys

namespace UserKeys {
inline constexpr char ID[] = "ID";
inline constexpr char GameRoomsCreated[] = "GameRoomsCreated";
inline constexpr char DateTimeCreated[] = "DateTimeCreated";
// The service's key carries the field's F; "DateTimeModified" is not read.
inline constexpr char DateTimeModified[] = "FDateTimeModified";
inline constexpr char Level[] = "Level";
// XP, XPLow and XPHigh are three separate members, so each has to be read by its full name.
inline constexpr char XP[] = "XP";
inline constexpr char XPLow[] = "XPLow";
inline constexpr char XPHigh[] = "XPHigh";
inline constexpr char IsSysOp[] = "IsSysOp";
inline constexpr char SysOpsChannelKey[] = "SysOpsChannelKey";
inline constexpr char FriendLimit[] = "FriendLimit";
inline constexpr char UserChatRoomLimit[] = "UserChatRoomLimit";
inline constexpr char MaxAutoJoinChannels[] = "MaxAutoJoinChannels";
} // namespace UserKeys

namespace UserProfileKeys {
inline constexpr char ID[] = "ID";
inline constexpr char Name[] = "Name";
inline constexpr char BaseGamePath[] = "BaseGamePath";
inline constexpr char DefaultGameConfigTypeID[] = "DefaultGameConfigTypeID";
inline constexpr char StatTracking[] = "StatTracking";
// The profile's three ports have names of their own, and none matches a port key of the server
// record.
inline constexpr char SyncPort[] = "SyncPort";
inline constexpr char UDPPort[] = "UDPPort";
inline constexpr char ACPort[] = "ACPort";
inline constexpr char CDDrive[] = "CDDrive";
inline constexpr char CDDeviceNum[] = "CDDeviceNum";
inline constexpr char DisableMouseAcceleration[] = "DisableMouseAcceleration";
inline constexpr char EnableVDMSound[] = "EnableVDMSound";
inline constexpr char BlasterParameters[] = "BlasterParameters";
inline constexpr char DOSBoxSettings[] = "DOSBoxSettings";
inline constexpr char CDImagePath[] = "CDImagePath";
} // namespace UserProfileKeys

namespace UserChatRoomKeys {
inline constexpr char ID[] = "ID";
// The game room's similar key is "Creator", and an available server has "IsOwner".
inline constexpr char Owner[] = "Owner";
inline constexpr char Name[] = "Name";
inline constexpr char Topic[] = "Topic";
inline constexpr char FriendsOnly[] = "FriendsOnly";
inline constexpr char CanEnter[] = "CanEnter";
} // namespace UserChatRoomKeys

} // namespace zul
