/*
 * Turns the service's keyed records into model objects: catalogue games, game rooms, and the rows
 * of the games page with their players. Constructors and Update share one ReadData per class, so a
 * refresh overwrites the same fields in place and leaves the rest of the object's state alone. A
 * game refresh also empties the configuration links, which the caller then adds again. Rooms do
 * their reading under a re-entrant lock because other threads use them meanwhile. A listing row
 * resolves its game through the catalogue, so the catalogue has to be filled before rows are
 * built.
 */
#include "service/clienttypes_games.h"

#include "foundation/KEZUtils.h"
#include "service/clienttypes_keys.h"

namespace zul {

// ---------------------------------------------------------------- game

TZULGame::TZULGame(TKEZData &data)
{
    // The link list starts out empty, so unlike Update there is nothing to clear here.
    ReadData(data);
}

void TZULGame::Update(TKEZData &data)
{
    ReadData(data);
    // From here until the links are added again, GetConfigTypeList gives just "Manual" and
    // HasConfigType is false for every ID.
    ClearConfigTypes();
}

// Copies each key into its own field without checking ranges or comparing one field with another.
// FData is not touched, so the extra record and its add-on entries survive an Update.
void TZULGame::ReadData(TKEZData &data)
{
    namespace G = GameKeys;
    FID = data.GetIntValue(G::ID);
    FName = data.GetStringValue(G::Name);
    FRelayTypeID = data.GetIntValue(G::RelayTypeID);
    FGameTypeID = data.GetIntValue(G::GameTypeID);
    FDefaultCOMBaud = data.GetIntValue(G::DefaultCOMBaud);
    FWebsite = data.GetStringValue(G::Website);
    FHasSetupExe = data.GetBoolValue(G::HasSetupExe);
    FHasSinglePlayExe = data.GetBoolValue(G::HasSinglePlayExe);
    FGenre = data.GetStringValue(G::Genre);
    FTrackStats = data.GetBoolValue(G::TrackStats);
    FAllowBuildMouseFix = data.GetBoolValue(G::AllowBuildMouseFix);
    FAllowNoVerticalMouse = data.GetBoolValue(G::AllowNoVerticalMouse);
    FAllowAutoRun = data.GetBoolValue(G::AllowAutoRun);
    FHasMods = data.GetBoolValue(G::HasMods);
    FHasMaps = data.GetBoolValue(G::HasMaps);
    FHasOptions = data.GetBoolValue(G::HasOptions);
    FModFileLimit = data.GetIntValue(G::ModFileLimit);
    FMapFileLimit = data.GetIntValue(G::MapFileLimit);
    FModLimit = data.GetIntValue(G::ModLimit);
    FMustSelectModFiles = data.GetBoolValue(G::MustSelectModFiles);
    FMustSelectMapFiles = data.GetBoolValue(G::MustSelectMapFiles);
    FMustSetModFolder = data.GetBoolValue(G::MustSetModFolder);
    FModsCanHaveMaps = data.GetBoolValue(G::ModsCanHaveMaps);
    FModFileExtension = data.GetStringValue(G::ModFileExtension);
    FMapFileExtension = data.GetStringValue(G::MapFileExtension);
    FModFileExtensions = data.GetStringValue(G::ModFileExtensions);
    FModFileExtensionLimits = data.GetStringValue(G::ModFileExtensionLimits);
    FMapGameFolder = data.GetStringValue(G::MapGameFolder);
    FModFolderIsExtensionName = data.GetBoolValue(G::ModFolderIsExtensionName);
    FModFolderNameLimit = data.GetIntValue(G::ModFolderNameLimit);
    FModFolderDrive = data.GetStringValue(G::ModFolderDrive);
    FHasModExeHack = data.GetBoolValue(G::HasModExeHack);
    FAllowDeHacked = data.GetBoolValue(G::AllowDeHacked);
    FAllowDeuSF = data.GetBoolValue(G::AllowDeuSF);
    FAllowACEEngineMods = data.GetBoolValue(G::AllowACEEngineMods);
    FModAllowSoundFile = data.GetBoolValue(G::ModAllowSoundFile);
    FModSoundFileExt = data.GetStringValue(G::ModSoundFileExt);
    FMustWaitForMaxNodes = data.GetBoolValue(G::MustWaitForMaxNodes);
    FConfigFileType = data.GetIntValue(G::ConfigFileType);
    FUseNetBIOS = data.GetBoolValue(G::UseNetBios);
    FMaxNodes = data.GetIntValue(G::MaxNodes);
    FIsActive = data.GetBoolValue(G::IsActive);
    // Only the low 16 bits are kept: a value of 65537 would arrive as 1.
    FPlatforms.SetValue(static_cast<uint16_t>(data.GetIntValue(G::Platforms)));
    FOptionsFilename = data.GetStringValue(G::OptionsFilename);
    FAllow3DFX = data.GetBoolValue(G::Allow3DFX);
    FUseIPXWrapper = data.GetBoolValue(G::UseIPXWrapper);
    FUseIPXWrapper_dpwsockx = data.GetBoolValue(G::UseIPXWrapper_dpwsockx);
    FUseDGVoodoo2 = data.GetBoolValue(G::UseDGVoodoo2);
}

void TZULGame::AddConfigType(std::shared_ptr<TZULGameConfigType> configType, bool useDGVoodoo2)
{
    // GetConfigTypeList and HasConfigType dereference each link's type without a check, so a null
    // must not get into the list.
    if (!configType)
        return;
    FConfigTypes.Add(std::make_unique<TZULGameGameConfigType>(std::move(configType), useDGVoodoo2));
}

void TZULGame::ClearConfigTypes()
{
    FConfigTypes.Clear();
}

// The lock covers the lookup only. The list owns the link, so the pointer must not be kept across
// ClearConfigTypes or Update.
TZULGameGameConfigType *TZULGame::GetConfigType(int index) const
{
    TKEZListLock lock(FConfigTypes);
    return FConfigTypes.Items(index);
}

int TZULGame::ConfigTypeCount() const
{
    TKEZListLock lock(FConfigTypes);
    return FConfigTypes.Count();
}

// With linked types named A and B the result is "Manual,A,B"; with none it is "Manual". The
// leading entry shifts positions by one, so the link at index 0 is the second name.
std::string TZULGame::GetConfigTypeList() const
{
    std::string s = "Manual";
    TKEZListLock lock(FConfigTypes);
    for (auto *link : FConfigTypes)
        s += "," + link->GameConfigType()->Name();
    return s;
}

bool TZULGame::HasConfigType(int configTypeId) const
{
    TKEZListLock lock(FConfigTypes);
    for (auto *link : FConfigTypes)
        if (link->GameConfigType()->ID() == configTypeId)
            return true;
    return false;
}

TKEZData &TZULGame::NeedData()
{
    if (!FData)
        FData = std::make_unique<TKEZData>("{}");
    return *FData;
}

// Gives null in three cases: no extra record, no "Custom" key, or a value there that is not an
// array. The callers therefore need a single null test. The pointer leads into FData, so it must
// not be kept across SetData.
TKEZData *TZULGame::CustomArray() const
{
    if (!FData || !FData->KeyExists(GameKeys::Custom))
        return nullptr;
    TKEZData *custom = FData->GetObjectValue(GameKeys::Custom);
    return custom->IsArray() ? custom : nullptr;
}

// Scans from the back and stops at the first match; as only existence is reported, the direction
// does not affect the answer.
bool TZULGame::CustomObjectExists(const std::string &id) const
{
    TKEZData *custom = CustomArray();
    if (!custom)
        return false;
    for (int i = custom->Count() - 1; i >= 0; --i)
        if (custom->GetItem(i)->GetStringValue(GameKeys::CustomID) == id)
            return true;
    return false;
}

TKEZData *TZULGame::GetCustomObjectByID(const std::string &id) const
{
    TKEZData *custom = CustomArray();
    if (!custom)
        return nullptr;
    for (int i = 0; i < custom->Count(); ++i)
        if (TKEZData *item = custom->GetItem(i); item->GetStringValue(GameKeys::CustomID) == id)
            return item;
    return nullptr;
}

// Works from the back while GetCustomObjectByID works from the front. With ids a, b, a the lookup
// returns index 0 and this removes index 2, so a is still found afterwards. An unknown id changes
// nothing.
void TZULGame::DeleteCustomObject(const std::string &id)
{
    TKEZData *custom = CustomArray();
    if (!custom)
        return;
    for (int i = custom->Count() - 1; i >= 0; --i)
        if (custom->GetItem(i)->GetStringValue(GameKeys::CustomID) == id) {
            custom->Delete(i);
            // Leaving at once limits the removal to one entry and ends the use of indexes that the
            // deletion has shifted.
            return;
        }
}

std::shared_ptr<TZULGame> FindGame(const TZULGames &list, int id)
{
    return list.FindByID(id);
}

// ---------------------------------------------------------------- game room

namespace R = GameRoomKeys;

TZULGameRoom::TZULGameRoom(TKEZData &data)
{
    // Read here and not in ReadData, so the ID is fixed for the room's life and FindGameRoom keeps
    // finding it after any Update.
    FID = data.GetStringValue(R::ID);
    ReadData(data);
}

TZULGameRoom::~TZULGameRoom() = default;

void TZULGameRoom::ReadData(TKEZData &data)
{
    // Held for the whole read, so a thread that holds Lock() sees either the old record or the new
    // one. Two separate getter calls lock separately and may fall on either side of an update.
    std::lock_guard<std::recursive_mutex> g(FCS);
    FName = data.GetStringValue(R::Name);
    FGameID = data.GetIntValue(R::GameID);
    FGameName = data.GetStringValue(R::GameName);
    FCreator = data.GetStringValue(R::Creator);
    FMaxNodes = data.GetIntValue(R::MaxNodes);
    FNumUsers = data.GetIntValue(R::NumUsers);
    FCurNodes = data.GetIntValue(R::CurNodes);
    FCanEnter = data.GetBoolValue(R::CanEnter);
    FCanDelete = data.GetBoolValue(R::CanDelete);
    FCanEdit = data.GetBoolValue(R::CanEdit);
    FIsPermanent = data.GetBoolValue(R::IsPermanent);
    FIsPrivate = data.GetBoolValue(R::IsPrivate);
    FFriendPrivateAccess = data.GetBoolValue(R::FriendPrivateAccess);
    FCountryCode = data.GetStringValue(R::CountryCode);
    FCountryName = data.GetStringValue(R::CountryName);
    FAllowsAudioChat = data.GetBoolValue(R::AllowsAudioChat);
    FAudioChatCodecID = data.GetIntValue(R::AudioChatCodecID);
    FAudioChatCodecQualityID = data.GetIntValue(R::AudioChatCodecQualityID);
    FOperatingSystemID = data.GetIntValue(R::OperatingSystemID);
    FOSName = data.GetStringValue(R::OSName);
    // Fields that also have setters, such as this one, lose a locally set value here at the next
    // Update.
    FServerID = data.GetStringValue(R::ServerID);
    FHasServerPassword = data.GetBoolValue(R::HasServerPassword);
    FServerPasswordValid = data.GetBoolValue(R::ServerPasswordValid);
    FIsNonDedicatedOwner = data.GetBoolValue(R::IsNonDedicatedOwner);
    FIsOnline = data.GetBoolValue(R::isOnline);
    FHost = data.GetStringValue(R::Host);
    FPort = data.GetIntValue(R::Port);
    FRelayPort = data.GetIntValue(R::RelayPort);
    FRelayType = data.GetIntValue(R::RelayType);
    FIsDedicated = data.GetBoolValue(R::IsDedicated);
    FCanPing = data.GetBoolValue(R::CanPing);
    FMustWaitForMaxNodes = data.GetBoolValue(R::MustWaitForMaxNodes);
    // The copies are replaced in place, so a reference to them stays valid.
    auto replace = [&data](std::unique_ptr<TKEZData> &copy, const char *key) {
        auto fresh = CopyChild(data, key);
        // During construction the copies are still null and take over the fresh object; each later
        // Update goes through Assign, which keeps the object's address.
        if (copy)
            copy->Assign(*fresh);
        else
            copy = std::move(fresh);
    };
    replace(FOptions, R::GameOptions);
    replace(FCustom, R::Custom);
    replace(FUsers, R::Users);
    FTempNodesActive = data.GetBoolValue(R::TempNodesActive);
    FTempMaxNodes = data.GetIntValue(R::TempMaxNodes);
    FAllowMaxNodesChange = data.GetBoolValue(R::AllowMaxNodesChange);
    FAutoLaunch = data.GetBoolValue(R::AutoLaunch);
    FIsP2P = data.GetBoolValue(R::IsP2P);
    // The one string of the room that is not stored just as received: it goes through TrimBlanks
    // first.
    FPassword = TrimBlanks(data.GetStringValue(R::Password));
    FAllowFriends = data.GetBoolValue(R::AllowFriends);
    FHasPassword = data.GetBoolValue(R::HasPassword);
    FPasswordValid = data.GetBoolValue(R::PasswordValid);
}

void TZULGameRoom::Update(TKEZData &data)
{
    ReadData(data);
}

// The lock protects the creation, not the later use of the returned reference, which a SetData
// call would leave dangling.
TKEZData &TZULGameRoom::NeedData()
{
    std::lock_guard<std::recursive_mutex> g(FCS);
    if (!FData)
        FData = std::make_unique<TKEZData>("{}");
    return *FData;
}

void TZULGameRoom::SetData(std::unique_ptr<TKEZData> data)
{
    std::lock_guard<std::recursive_mutex> g(FCS);
    FData = std::move(data);
}

// Returns a shared pointer by value, so the caller's server record stays alive even if SetServer
// replaces it meanwhile.
std::shared_ptr<clienttypes::TZULServer> TZULGameRoom::Server() const
{
    std::lock_guard<std::recursive_mutex> g(FCS);
    return FServer;
}

void TZULGameRoom::SetServer(std::shared_ptr<clienttypes::TZULServer> server)
{
    std::lock_guard<std::recursive_mutex> g(FCS);
    FServer = std::move(server);
}

void TZULGameRoom::SetAudioChatClient(TTS3Client *client)
{
    // Stored before the callback runs, so a handler that calls AudioChatClient() already gets the
    // new pointer. The handler runs on the caller's thread without the room's lock, and is also
    // called when the client is set to null.
    FAudioChatClient = client;
    if (OnSetAudioChatClient)
        OnSetAudioChatClient(*this, client);
}

std::shared_ptr<TZULGameRoom> FindGameRoom(const TZULGameRooms &list, const std::string &id)
{
    // If two entries carry the same ID, the later one in the list wins, the reverse of FindGame.
    return list.FindByID(id, true);
}

// ---------------------------------------------------------------- game list

TZULGameListing::TZULGameListing(TKEZData &data, const TZULGames &games)
    : FGame(FindGame(games, data.GetIntValue(GameListingKeys::ID))),
      FUserCount(data.GetIntValue(GameListingKeys::UserCount))
{
}

void TZULGameListing::AddUsers(TKEZData &data)
{
    // Done before the "Users" test, so Users() is an empty list, not null, after a reply without
    // players; null still means that none were fetched. Clearing in place keeps a pointer obtained
    // from Users() valid. FUserCount is left as it was and need not equal the list's size.
    if (FUsers)
        FUsers->Clear();
    else
        FUsers = std::make_unique<TZULGameUsers>(true);
    if (!data.KeyExists(GameListingKeys::Users))
        return;
    TKEZData *users = data.GetObjectValue(GameListingKeys::Users);
    for (int i = 0; i < users->Count(); ++i)
        FUsers->Add(std::make_unique<TZULGameUser>(*users->GetItem(i)));
}

} // namespace zul
