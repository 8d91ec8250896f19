/*
 * Fills the model records for servers, voice codecs, configuration types and profile games from
 * JSON objects, and writes a profile game back to JSON. Where a record can be updated, its
 * constructor and its JSON update share one reader, so a new key is added in one place. The
 * server-list record guards its fields with one non-recursive mutex; the other records take no
 * lock of their own. Nested objects of a profile game pass through CopyChild, so the game does not
 * depend on the source JSON living on. Its settings and play data are read separately, which lets
 * an update stop after the settings.
 */
#include "service/clienttypes_servers.h"

#include "service/clienttypes_games.h"
#include "service/clienttypes_keys.h"
#include "service/zulconsts_relay.h"

namespace zul {

std::unique_ptr<TKEZData> CopyChild(TKEZData &data, const char *key)
{
    // The key is tested first, so GetObjectValue is asked only for a member that is there. A
    // missing one yields a fresh empty object, which callers here dereference without a null
    // check.
    if (!data.KeyExists(key))
        return std::make_unique<TKEZData>("{}");
    return data.GetObjectValue(key)->Clone();
}

namespace clienttypes {

namespace K = ServerKeys;

TZULServer::TZULServer() = default;

TZULServer::TZULServer(TKEZData &data)
{
    ReadData(data);
    // Set here and not in ReadData, because Update runs ReadData too and would otherwise throw
    // away a ping time already stored. A record from the default constructor starts at 0 instead.
    FPingTime = -1;
    FStats = std::make_unique<TKEZData>();
    FStatsActivity = std::make_unique<TKEZData>();
}

TZULServer::~TZULServer()
{
    // The same order in which the members would be destroyed anyway, last declared first. No lock
    // is taken, so no other thread may still be using the record.
    FStatsActivity.reset();
    FStats.reset();
}

void TZULServer::ReadData(TKEZData &data)
{
    // Held for the whole read, so Clone and CanCreateGameRoom see the old record or the new one,
    // not a mix. Accessors lock once per call, so two calls in a row, say Host and then Port, can
    // still fall on either side of an update. The mutex is not recursive: nothing called while it
    // is held may use an accessor of this same record.
    std::lock_guard<std::mutex> g(FCS);
    FID = data.GetStringValue(K::ID);
    FName = data.GetStringValue(K::Name);
    FHost = data.GetStringValue(K::Host);
    FLocalAddress = data.GetStringValue(K::LocalAddress);
    FPort = data.GetIntValue(K::Port);
    FRelayPort = data.GetIntValue(K::RelayPort);
    FPingPort = data.GetIntValue(K::PingPort);
    FAdminPort = data.GetIntValue(K::AdminPort);
    FAdminPassword = data.GetStringValue(K::AdminPassword);
    FRelayType = data.GetIntValue(K::RelayType);
    FMaxConnections = data.GetIntValue(K::MaxConnections);
    FCurrentConnections = data.GetIntValue(K::CurrentConnections);
    FVersion = data.GetStringValue(K::Version);
    FCurrentVersion = data.GetStringValue(K::CurrentVersion);
    FOperatingSystemID = data.GetIntValue(K::OperatingSystemID);
    FOSName = data.GetStringValue(K::OSName);
    FOnline = data.GetBoolValue(K::Online);
    FIsPrivate = data.GetBoolValue(K::IsPrivate);
    FPlayerRooms = data.GetBoolValue(K::PlayerRooms);
    FFriendPrivateAccess = data.GetBoolValue(K::FriendPrivateAccess);
    FFriendRooms = data.GetBoolValue(K::FriendRooms);
    FAllowsAudioChat = data.GetBoolValue(K::AllowsAudioChat);
    FAudioChatCodecID = data.GetIntValue(K::AudioChatCodecID);
    FAudioChatCodecQualityID = data.GetIntValue(K::AudioChatCodecQualityID);
    FAudioChatEnabled = data.GetBoolValue(K::AudioChatEnabled);
    FAllowAudioChat = data.GetBoolValue(K::AllowsAudioChat);
    FCountryName = data.GetStringValue(K::CountryName);
    FCountryCode = data.GetStringValue(K::CountryCode);
    FGameRoomCount = data.GetIntValue(K::GameRoomCount);
    FDateTimeOnline = data.GetDateTimeValue(K::DateTimeOnline);
    FDateTimeOffline = data.GetDateTimeValue(K::DateTimeOffline);
    FCanPing = data.GetBoolValue(K::CanPing);
    FSysOp = data.GetStringValue(K::SysOp);
    // Derived from the relay type and not read from the JSON, so it has to stay below the line
    // that fills FRelayType; above it, the name would belong to the previous type.
    FNetwork = RelayTypeDOSBoxName(FRelayType);
    FAutoSetHost = data.GetBoolValue(K::AutoSetHost);
    FHidePings = data.GetBoolValue(K::HidePings);
    FWelcomeMessage = data.GetStringValue(K::WelcomeMessage);
    FPassword = data.GetStringValue(K::Password);
    FMyServer = data.GetBoolValue(K::MyServer);
    FCanCreateGameRoom = data.GetBoolValue(K::CanCreateGameRoom);
}

void TZULServer::Update(TKEZData &data)
{
    // No lock here, since ReadData takes the mutex itself and a second lock on the same thread
    // would hang or worse. data must be a full record: a key it lacks resets its field instead of
    // keeping the old value.
    ReadData(data);
}

void TZULServer::Update(const std::string &name, const std::string &host, const std::string &password, int port,
                        int relayPort, int relayType, int maxConnections, bool noPlayerRooms, bool friendRooms,
                        bool friendPrivateAccess, bool hidePings, const std::string &welcomeMessage,
                        bool allowAudioChat, int maxAudioChatCodec, int maxAudioChatCodecQuality)
{
    std::lock_guard<std::mutex> g(FCS);
    FName = name;
    if (!host.empty())
        FHost = host;
    // Follows the host on every call: "" gives true and leaves FHost as it was, while "myhost"
    // gives false and replaces FHost.
    FAutoSetHost = host.empty();
    // Unlike the host, an empty password is stored as given and so clears the old one.
    FPassword = password;
    FPort = port;
    FRelayPort = relayPort;
    FRelayType = relayType;
    FMaxConnections = maxConnections;
    // The parameter has the opposite sense of the field: noPlayerRooms true stores FPlayerRooms
    // false.
    FPlayerRooms = !noPlayerRooms;
    FFriendRooms = friendRooms;
    FFriendPrivateAccess = friendPrivateAccess;
    FHidePings = hidePings;
    FWelcomeMessage = welcomeMessage;
    FAllowAudioChat = allowAudioChat;
    FAudioChatCodecID = maxAudioChatCodec;
    FAudioChatCodecQualityID = maxAudioChatCodecQuality;
}

void TZULServer::UpdateCountry(const std::string &name, const std::string &code)
{
    // One lock for both fields, so that Clone cannot copy the name of one country with the code of
    // another.
    std::lock_guard<std::mutex> g(FCS);
    FCountryName = name;
    FCountryCode = code;
}

std::unique_ptr<TZULServer> TZULServer::Clone() const
{
    auto c = std::make_unique<TZULServer>();
    // Only the source is locked; no other thread can know the new record yet. The fields are read
    // directly because the accessors would lock the same mutex again. A field added to the class
    // must be added to this list too, or the copy silently keeps its default.
    std::lock_guard<std::mutex> g(FCS);
    c->FID = FID;
    c->FName = FName;
    c->FHost = FHost;
    c->FLocalAddress = FLocalAddress;
    c->FPort = FPort;
    c->FRelayPort = FRelayPort;
    c->FPingPort = FPingPort;
    c->FAdminPort = FAdminPort;
    c->FAdminPassword = FAdminPassword;
    c->FRelayType = FRelayType;
    c->FMaxConnections = FMaxConnections;
    c->FCurrentConnections = FCurrentConnections;
    c->FVersion = FVersion;
    c->FCurrentVersion = FCurrentVersion;
    c->FOperatingSystemID = FOperatingSystemID;
    c->FOSName = FOSName;
    c->FOnline = FOnline;
    c->FIsPrivate = FIsPrivate;
    c->FPlayerRooms = FPlayerRooms;
    c->FFriendPrivateAccess = FFriendPrivateAccess;
    c->FFriendRooms = FFriendRooms;
    c->FAllowsAudioChat = FAllowsAudioChat;
    c->FAudioChatCodecID = FAudioChatCodecID;
    c->FAudioChatCodecQualityID = FAudioChatCodecQualityID;
    c->FAudioChatEnabled = FAudioChatEnabled;
    c->FAllowAudioChat = FAllowAudioChat;
    c->FCountryName = FCountryName;
    c->FCountryCode = FCountryCode;
    c->FGameRoomCount = FGameRoomCount;
    c->FDateTimeOnline = FDateTimeOnline;
    c->FDateTimeOffline = FDateTimeOffline;
    c->FCanPing = FCanPing;
    c->FSysOp = FSysOp;
    c->FNetwork = FNetwork;
    c->FAutoSetHost = FAutoSetHost;
    c->FHidePings = FHidePings;
    c->FWelcomeMessage = FWelcomeMessage;
    c->FPassword = FPassword;
    // A source without statistics gives the copy an empty record, so the pointers of a clone are
    // set even when those of the source are null.
    c->FStats = FStats ? FStats->Clone() : std::make_unique<TKEZData>();
    c->FStatsActivity = FStatsActivity ? FStatsActivity->Clone() : std::make_unique<TKEZData>();
    c->FMyServer = FMyServer;
    c->FCanCreateGameRoom = FCanCreateGameRoom;
    return c;
}

bool TZULServer::CanCreateGameRoom() const
{
    std::lock_guard<std::mutex> g(FCS);
    // All three fields are read under one lock so that they belong together. With 10 connections
    // at most, 8 in use leaves 2 and passes, while 9 in use leaves 1 and fails.
    return FOnline && FMaxConnections - FCurrentConnections > 1 && FCanCreateGameRoom;
}

} // namespace clienttypes

std::shared_ptr<clienttypes::TZULServer> FindServer(const TZULServers &list, const std::string &id)
{
    return list.FindByID(id, true);
}

TZULAvailableServer::TZULAvailableServer(TKEZData &data)
{
    namespace A = AvailableServerKeys;
    FID = data.GetStringValue(A::ID);
    FName = data.GetStringValue(A::Name);
    FIsOwner = data.GetBoolValue(A::IsOwner);
    FCountryCode = data.GetStringValue(A::CountryCode);
    FHasPassword = data.GetBoolValue(A::HasPassword);
    FPasswordValid = data.GetBoolValue(A::PasswordValid);
    FAllowAudioChat = data.GetBoolValue(A::AllowAudioChat);
    FMaxCodecID = data.GetIntValue(A::MaxCodecID);
    FMaxCodecQualityID = data.GetIntValue(A::MaxCodecQualityID);
    FFriendPrivateAccess = data.GetBoolValue(A::FriendPrivateAccess);
}

TZULAudioChatCodecQuality::TZULAudioChatCodecQuality(TKEZData &data)
{
    namespace Q = AudioChatCodecQualityKeys;
    FID = data.GetIntValue(Q::ID);
    FValue = data.GetIntValue(Q::Value);
    FBitrate = data.GetIntValue(Q::Bitrate);
}

TZULAudioChatCodecQuality *TZULAudioCodecQualities::GetItemByID(int id) const
{
    // The list's lock covers the search only. The pointer returned still belongs to the list and
    // is valid just as long as the list keeps the item.
    return FindByID(id);
}

TZULAudioChatCodec::TZULAudioChatCodec(TKEZData &data)
{
    namespace C = AudioChatCodecKeys;
    FID = data.GetIntValue(C::ID);
    FName = data.GetStringValue(C::Name);
    FShortName = data.GetStringValue(C::ShortName);
    FValue = data.GetIntValue(C::Value);
}

TZULAudioChatCodec *TZULAudioChatCodecs::GetItemByID(int id) const
{
    // As with the qualities, a borrowed pointer: do not delete it, and do not keep it beyond the
    // item's life in the list.
    return FindByID(id);
}

TZULGameConfigType::TZULGameConfigType(TKEZData &data)
{
    // FBaseGamePath is not touched by Update, so it is empty after construction until
    // SetBaseGamePath is called.
    Update(data);
}

void TZULGameConfigType::Update(TKEZData &data)
{
    namespace G = GameConfigTypeKeys;
    FID = data.GetIntValue(G::ID);
    FName = data.GetStringValue(G::Name);
    FRequireGameConfig = data.GetBoolValue(G::RequireGameConfig);
    FWebsite = data.GetStringValue(G::Website);
}

// ---------------------------------------------------------------- user game

namespace U = UserGameKeys;

namespace {
// A settings object made from, or refilled in place with, a copy of the
// child object key of data.
template <class T>
void ReplaceSettings(std::unique_ptr<T> &settings, TKEZData &data, const char *key)
{
    // The copy dies when this function returns, so a settings class used with this template must
    // not keep a pointer or reference into it. If the child is missing, the settings are built or
    // updated from an empty object.
    auto copy = CopyChild(data, key);
    if (settings)
        settings->Update(*copy);
    else
        settings = std::make_unique<T>(*copy);
}
} // namespace

TZULUserGame::TZULUserGame(TKEZData &data, std::shared_ptr<TZULGame> game) : FGame(std::move(game))
{
    FID = data.GetIntValue(U::ID);
    FGameID = data.GetIntValue(U::GameID);
    // FCustom is still null at this point, so it is created whatever the flag says. This call also
    // creates the three settings objects, which the reference accessors and AsJSON rely on.
    ReadSettings(data, true);
    ReadPlay(data);
}

// Shared by the constructor and Update. With updateCustom false, an existing FCustom keeps its
// contents whatever data holds, while the other settings are still read again.
void TZULUserGame::ReadSettings(TKEZData &data, bool updateCustom)
{
    FGameConfigTypeID = data.GetIntValue(U::GameConfigTypeID);
    FPath = data.GetStringValue(U::Path);
    FMountCD = data.GetBoolValue(U::MountCD);
    FMountCDAsISO = data.GetBoolValue(U::MountCDAsISO);
    FLocalCD = data.GetStringValue(U::LocalCD);
    FVirtualCD = data.GetStringValue(U::VirtualCD);
    FBuildMouseFix = data.GetBoolValue(U::BuildMouseFix);
    FNoVerticalMouse = data.GetBoolValue(U::NoVerticalMouse);
    FAutoRun = data.GetBoolValue(U::AutoRun);
    FUse3DFX = data.GetBoolValue(U::Use3DFX);
    // The objects are refilled in place: forms and launches keep references
    // to them across an update.
    if (!FCustom)
        FCustom = CopyChild(data, U::Custom);
    else if (updateCustom)
        FCustom->Assign(*CopyChild(data, U::Custom));
    ReplaceSettings(FDOSBoxSettings, data, U::DOSBoxSettings);
    ReplaceSettings(FIPXWrapperSettings, data, U::IPXWrapperSettings);
    ReplaceSettings(FDGVoodoo2Settings, data, U::DGVoodoo2Settings);
    FCDDeviceNum = data.GetIntValue(U::CDDeviceNum);
    FDisableMouseAcceleration = data.GetBoolValue(U::DisableMouseAcceleration);
    FEnableVDMSound = data.GetBoolValue(U::EnableVDMSound);
    FBlasterParameters = data.GetBoolValue(U::BlasterParameters);
    FEnableSlowdownGame = data.GetBoolValue(U::EnableSlowdownGame);
    FSlowdownUnits = data.GetIntValue(U::SlowdownUnits);
    // The cast keeps the low eight bits without a range check: 255 stays 255, 256 becomes 0. The
    // same holds for the data bits, parity and stop bits below.
    FSlowdownInterrupt = static_cast<uint8_t>(data.GetIntValue(U::SlowdownInterrupt));
    FCOMPortName = data.GetStringValue(U::COMPortName);
    FCOMPortBaud = data.GetIntValue(U::COMPortBaud);
    FCOMPortDataBits = static_cast<uint8_t>(data.GetIntValue(U::COMPortDataBits));
    FCOMPortParity = static_cast<uint8_t>(data.GetIntValue(U::COMPortParity));
    FCOMPortStopBits = static_cast<uint8_t>(data.GetIntValue(U::COMPortStopBits));
    FUseDOSBox = data.GetBoolValue(U::UseDOSBox);
}

void TZULUserGame::ReadPlay(TKEZData &data)
{
    FLastPlayedMP = data.GetDateTimeValue(U::LastPlayedMP);
    FNumTimesPlayedMP = data.GetIntValue(U::NumTimesPlayedMP);
    FLastPlayedSP = data.GetDateTimeValue(U::LastPlayedSP);
    FNumTimesPlayedSP = data.GetIntValue(U::NumTimesPlayedSP);
    FLevel = data.GetIntValue(U::Level);
    FXP = data.GetInt64Value(U::XP);
    FNumMatchesSP = data.GetIntValue(U::NumMatchesSP);
    FNumMatchesMP = data.GetIntValue(U::NumMatchesMP);
}

void TZULUserGame::Update(TKEZData &data, bool settingsOnly, bool updateCustom)
{
    // Runs for both kinds of update. A settings-only call returns right after it, so data then
    // needs no play counts, XP or statistics, and the stored ones are not reset to 0.
    ReadSettings(data, updateCustom);
    if (settingsOnly)
        return;
    ReadPlay(data);
    // Once created, the statistics object is assigned to and not replaced, so a pointer taken from
    // Stats stays valid across updates.
    if (FStats)
        FStats->Assign(*CopyChild(data, U::Stats));
    else
        FStats = CopyChild(data, U::Stats);
}

void TZULUserGame::UpdateXP(int level, int64_t xp)
{
    // Leaves the match counts alone, unlike the JSON overload.
    FLevel = level;
    FXP = xp;
}

void TZULUserGame::UpdateXP(TKEZData &data)
{
    // All four keys are expected in the answer; one that is missing sets its field to 0.
    FXP = data.GetInt64Value(U::XP);
    FLevel = data.GetIntValue(U::Level);
    FNumMatchesSP = data.GetIntValue(U::NumMatchesSP);
    FNumMatchesMP = data.GetIntValue(U::NumMatchesMP);
}

int TZULUserGame::GameID() const
{
    // The linked catalogue game wins over the number read from the JSON, which serves only when
    // FGame is null.
    return FGame ? FGame->ID() : FGameID;
}

std::string TZULUserGame::AsJSON() const
{
    TKEZData out;
    out.SetIntValue(U::ID, FID);
    // Uses the method and not FGameID, so the ID sent is that of the linked catalogue game when
    // there is one.
    out.SetIntValue(U::GameID, GameID());
    out.SetIntValue(U::GameConfigTypeID, FGameConfigTypeID);
    out.SetStringValue(U::Path, FPath);
    out.SetBoolValue(U::MountCD, FMountCD);
    out.SetBoolValue(U::MountCDAsISO, FMountCDAsISO);
    out.SetStringValue(U::LocalCD, FLocalCD);
    out.SetStringValue(U::VirtualCD, FVirtualCD);
    out.SetIntValue(U::CDDeviceNum, FCDDeviceNum);
    out.SetBoolValue(U::BuildMouseFix, FBuildMouseFix);
    out.SetBoolValue(U::NoVerticalMouse, FNoVerticalMouse);
    out.SetBoolValue(U::AutoRun, FAutoRun);
    out.SetBoolValue(U::Use3DFX, FUse3DFX);
    // These three pointers are not checked: the constructor fills them through ReadSettings and
    // nothing here resets them. Each object writes its own data into out.
    FDOSBoxSettings->AddDataToJSON(out);
    FIPXWrapperSettings->AddDataToJSON(out);
    FDGVoodoo2Settings->AddDataToJSON(out);
    out.SetBoolValue(U::DisableMouseAcceleration, FDisableMouseAcceleration);
    out.SetBoolValue(U::EnableVDMSound, FEnableVDMSound);
    out.SetBoolValue(U::BlasterParameters, FBlasterParameters);
    out.SetBoolValue(U::EnableSlowdownGame, FEnableSlowdownGame);
    out.SetIntValue(U::SlowdownUnits, FSlowdownUnits);
    out.SetIntValue(U::SlowdownInterrupt, FSlowdownInterrupt);
    out.SetStringValue(U::COMPortName, FCOMPortName);
    out.SetIntValue(U::COMPortBaud, FCOMPortBaud);
    out.SetIntValue(U::COMPortDataBits, FCOMPortDataBits);
    out.SetIntValue(U::COMPortParity, FCOMPortParity);
    out.SetIntValue(U::COMPortStopBits, FCOMPortStopBits);
    out.SetBoolValue(U::UseDOSBox, FUseDOSBox);
    return out.AsJSON();
}

} // namespace zul
