/*
 * Talks to the game service: it builds the requests, keeps the returned games, servers and
 * listings in member lists, and reads related files on disk. The catalogue loaders go through
 * LoadOrFetch, which prefers an existing file and otherwise asks the service and writes the file.
 * Games and servers are matched by ID and updated in place, so holders of a shared pointer see the
 * new data. getGames has to run before the game list, options and add-ons are loaded, because
 * these look games up in FGames; pings likewise need getServers first. The room calls at the end
 * only send a request and report success.
 */
#include "service/zuljovclient.h"

#include "foundation/KEZSockets.h"
#include "foundation/KEZUtils.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {

namespace {

// True when an executable file of that name is in one of PATH's folders.
bool ProgramOnPath(const std::string &name)
{
    // A missing PATH is treated as empty text, so no program is found.
    const char *env = std::getenv("PATH");
    std::vector<std::string> dirs;
    SplitText(':', env ? env : "", dirs);
    for (const std::string &dir : dirs) {
        // An empty entry is skipped, although a shell would take it for the current folder.
        if (dir.empty())
            continue;
        // The slash is added only where the entry lacks one: "/usr/bin" and "/usr/bin/" both give
        // "/usr/bin/wine".
        std::string file = dir + (dir.back() == '/' ? "" : "/") + name;
        struct stat st {};
        // The regular-file test is needed because a folder can pass X_OK too. stat follows links,
        // so a link to a program counts.
        if (::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

} // namespace

template <class TItem, class TList>
bool TZULJOVClient::LoadCodedList(const std::string &filename, const std::string &path, const char *arrayName,
                                  TList &list)
{
    TKEZData data;
    const TLoadResult loaded = LoadOrFetch(filename, path, data);
    // Leaves before the list is touched, so a failed request keeps the old entries.
    if (loaded == lrFailed)
        return false;
    // Locked only after the load, so a slow request does not block the list. Clearing and
    // refilling then happen under one lock.
    TKEZListLock lock(list);
    list.Clear();
    TKEZData *items = data.GetObjectValue(arrayName);
    for (int i = 0; i < items->Count(); ++i)
        list.Add(new TItem(*items->GetItem(i)));
    // A file that does not parse also gets this far: the list was rebuilt from whatever data
    // holds, and false reports it.
    return loaded == lrLoaded;
}

std::string TZULJOVClient::TrimText(const std::string &s)
{
    return std::string(TrimChars(s, " \t\r\n"));
}

// FProgramDir is the program's own folder until SetProgramDir replaces it. The version is used
// twice: "1.0" becomes "ZULClient/1.0" for the base class, and the bare text is kept for
// gameRoomConnect.
TZULJOVClient::TZULJOVClient(const std::string &site, const std::string &version, const std::string &appKey,
                             const std::string &privateKey)
    : TJOVClient(site, appKey, privateKey, false, "ZULClient/" + version), FClientVersion(version),
      FProgramDir(AppDir()), FLeaderBoardResults(std::make_unique<TKEZData>())
{
}

TZULJOVClient::~TZULJOVClient() = default;

void TZULJOVClient::SetProgramDir(const std::string &dir)
{
    // Normalised with a trailing slash, which GamesConfDir relies on when it appends
    // "conf/games/".
    FProgramDir = NormalizePath(dir, true);
}

std::string TZULJOVClient::GamesConfDir() const
{
    return FProgramDir + "conf/games/";
}

// Drops the selected profile after the base class has logged out. The constant true says nothing
// about how the base call went.
bool TZULJOVClient::logout()
{
    TJOVClient::logout();
    FSelectedProfileID = 0;
    FSelectedProfile = nullptr;
    return true;
}

void TZULJOVClient::SetSelectedProfile(const std::shared_ptr<TZULUserProfile> &profile)
{
    // Pointer and ID change together; null clears the selection and gives ID 0, the same state
    // logout leaves.
    FSelectedProfile = profile;
    FSelectedProfileID = profile ? profile->ID() : 0;
}

// ---------------------------------------------------------------------------
// Request building
// ---------------------------------------------------------------------------

std::string TZULJOVClient::QueryPath(std::string_view path,
                                     std::initializer_list<std::pair<std::string_view, std::string>> params)
{
    // The path must not contain a query yet, because the first separator is '?'. "/api/zul/server"
    // with id 7 gives "/api/zul/server?id=7", and a second pair would follow after '&'. Without
    // parameters the path comes back unchanged.
    std::string out(path);
    char sep = '?';
    for (const auto &[name, value] : params) {
        out += sep;
        out += name;
        out += '=';
        // Only the value is encoded, so parameter names must not need encoding.
        out += URLEncode(value, true);
        sep = '&';
    }
    return out;
}

// Starts a request body with the ID as text, as the room calls need it. The caller owns the object
// and can add further fields before sending it.
std::unique_ptr<TKEZData> TZULJOVClient::IDRequest(const std::string &id)
{
    auto request = std::make_unique<TKEZData>();
    request->SetStringValue("ID", id);
    return request;
}

// Writes the ID as a number instead of text; the argument type alone chooses between the two
// overloads.
std::unique_ptr<TKEZData> TZULJOVClient::IDRequest(int64_t id)
{
    auto request = std::make_unique<TKEZData>();
    request->SetInt64Value("ID", id);
    return request;
}

// ---------------------------------------------------------------------------
// Managed data files
// ---------------------------------------------------------------------------

TZULJOVClient::TLoadResult TZULJOVClient::LoadOrFetch(const std::string &filename, const std::string &path,
                                                      TKEZData &data, const TSaveDataFile &save)
{
    // An existing file wins even when it does not parse: the result is then lrBroken, not a new
    // request. To get new data from the service, the file has to be gone before the call.
    if (FileExists(filename))
        return data.LoadJSONFromFile(filename) ? lrLoaded : lrBroken;
    // lrFailed means there was neither a file nor an answer; the callers then return without
    // changing their lists.
    if (!doGet(path, &data))
        return lrFailed;
    // A caller can pass its own save routine to decide what reaches the disk, as getServers does
    // to leave out passwords. Exceptions other than EFCreateError pass through to the caller.
    try {
        if (save)
            save(data, filename);
        else
            data.SaveJSONToFile(filename, false, true);
    } catch (const EFCreateError &) {
        // The data are good; without the file the next start fetches again.
    }
    return lrLoaded;
}

bool TZULJOVClient::getCountries(const std::string &filename)
{
    return LoadCodedList<TZULCountry>(filename, "/api/zul/countries", "Countries", FCountries);
}

bool TZULJOVClient::getLanguages(const std::string &filename)
{
    return LoadCodedList<TZULLanguage>(filename, "/api/zul/languages", "Languages", FLanguages);
}

// ---------------------------------------------------------------------------
// Lookups
// ---------------------------------------------------------------------------

std::shared_ptr<TZULGame> TZULJOVClient::getGameObject(int id) const
{
    // The shared pointer keeps the game alive for the caller even if the list changes later.
    // Callers in this class take null to mean an unknown ID.
    return FindGame(FGames, id);
}

std::shared_ptr<TZULGameRoom> TZULJOVClient::getGameRoomObject(const std::string &id) const
{
    return FindGameRoom(FGameRooms, id);
}

std::shared_ptr<clienttypes::TZULServer> TZULJOVClient::getServerObj(const std::string &id) const
{
    // getServers uses this to find the cached records, so FServers has to stay filled until every
    // new item has been matched.
    return FindServer(FServers, id);
}

std::shared_ptr<TZULGameConfigType> TZULJOVClient::getGameConfigTypeObject(int id) const
{
    return FGameConfigTypes.FindByID(id);
}

std::shared_ptr<clienttypes::TZULServer> TZULJOVClient::getUserServerObj(const std::string &id) const
{
    // With no user there are no own servers to search, so the result is null.
    if (!FUser)
        return nullptr;
    return FUser->Servers().FindByID(id);
}

std::shared_ptr<TZULUserChatRoom> TZULJOVClient::getUserChatRoomObject(const TZULUserChatRooms &list, int64_t id)
{
    // Searches the list passed in, so the caller decides which chat rooms are looked through.
    return list.FindByID(id);
}

// ---------------------------------------------------------------------------
// Games and servers
// ---------------------------------------------------------------------------

bool TZULJOVClient::getGames(const std::string &filename)
{
    TKEZData data;
    // The platform mask only affects a request. When the file exists it is used as it is, whatever
    // the mask is now.
    const TLoadResult loaded =
        LoadOrFetch(filename, QueryPath("/api/zul/games", {{"platforms", std::to_string(GetClientPlatforms())}}), data);
    if (loaded == lrFailed)
        return false;
    // Comes from the file as well as from an answer, so it belongs to the data and is not the time
    // of this call.
    FGamesRequestDateTime = data.GetDateTimeValue("RequestDateTime");

    TKEZData *types = data.GetObjectValue("ConfigTypes");
    {
        // Config types are loaded before the games, because the games below are linked to them by
        // ID.
        TKEZListLock lock(FGameConfigTypes);
        // Noted before the loop adds anything: on a first load there is nothing to match, so the
        // lookup is skipped for all items. On later loads known types are updated in place, and
        // types missing from the data stay in the list.
        const bool wasEmpty = FGameConfigTypes.Empty();
        for (int i = 0; i < types->Count(); ++i) {
            TKEZData *item = types->GetItem(i);
            std::shared_ptr<TZULGameConfigType> type =
                wasEmpty ? nullptr : getGameConfigTypeObject(item->GetIntValue("ID"));
            if (type)
                type->Update(*item);
            else
                FGameConfigTypes.Add(std::make_shared<TZULGameConfigType>(*item));
        }
    }

    // Config type 1 is looked up once and given to each game ahead of the links in the data, with
    // the game's own UseDGVoodoo2 flag.
    const std::shared_ptr<TZULGameConfigType> manual = getGameConfigTypeObject(1);
    TKEZData *games = data.GetObjectValue("Games");
    for (int i = 0; i < games->Count(); ++i) {
        TKEZData *item = games->GetItem(i);
        // A known game keeps its object, so pointers held elsewhere stay current. Games missing
        // from the data are not removed, unlike servers in getServers.
        std::shared_ptr<TZULGame> game = getGameObject(item->GetIntValue("ID"));
        if (game) {
            game->Update(*item);
            // The links are added anew below; clearing them first keeps a type that the data no
            // longer lists from staying attached.
            game->ClearConfigTypes();
        } else {
            game = std::make_shared<TZULGame>(*item);
            FGames.Add(game);
        }
        game->AddConfigType(manual, game->UseDGVoodoo2());
        TKEZData *links = item->GetObjectValue("ConfigTypes");
        for (int t = 0; t < links->Count(); ++t) {
            TKEZData *link = links->GetItem(t);
            // The flag belongs to the link, so one config type can use dgVoodoo2 for one game and
            // not for another.
            game->AddConfigType(getGameConfigTypeObject(link->GetIntValue("ID")), link->GetBoolValue("UseDGVoodoo2"));
        }
    }
    return loaded == lrLoaded;
}

namespace {

// The server list as written to disk: without the passwords of the servers.
void SaveServersFile(TKEZData &data, const std::string &filename)
{
    // Works on a clone because getServers still fills its records from data, passwords included,
    // after the file is written.
    std::unique_ptr<TKEZData> copy = data.Clone();
    TKEZData *servers = copy->GetObjectValue("Servers");
    for (int i = 0; i < servers->Count(); ++i) {
        servers->GetItem(i)->Delete("Password");
        servers->GetItem(i)->Delete("AdminPassword");
    }
    copy->SaveJSONToFile(filename, false, true);
}

// A server item read from the servers file, which holds no passwords: it
// keeps the passwords its cached record has.
void KeepServerPasswords(TKEZData &item, const clienttypes::TZULServer &server)
{
    // The key's presence is tested, not its value, so an item that brings even an empty password
    // keeps it. This has to run before the record is updated from the item.
    if (!item.KeyExists("Password"))
        item.SetStringValue("Password", server.Password());
    if (!item.KeyExists("AdminPassword"))
        item.SetStringValue("AdminPassword", server.AdminPassword());
}

} // namespace

bool TZULJOVClient::getServers(const std::string &filename)
{
    // Asked before LoadOrFetch, which may create the file; afterwards the test could no longer
    // tell a file from a fresh answer.
    const bool fromFile = FileExists(filename);
    TKEZData data;
    const TLoadResult loaded = LoadOrFetch(filename, "/api/zul/servers", data, SaveServersFile);
    if (loaded == lrFailed)
        return false;
    FServersRequestDateTime = data.GetDateTimeValue("RequestDateTime");

    // The records of servers listed again are kept and updated, so a room or
    // the ping thread holding one keeps the cached record.
    TKEZData *items = data.GetObjectValue("Servers");
    // The new list is built aside while FServers still holds the old records that getServerObj
    // searches.
    std::vector<std::shared_ptr<clienttypes::TZULServer>> fresh;
    fresh.reserve(static_cast<size_t>(items->Count()));
    for (int i = 0; i < items->Count(); ++i) {
        TKEZData *item = items->GetItem(i);
        std::shared_ptr<clienttypes::TZULServer> server = getServerObj(item->GetStringValue("ID"));
        // Guards against an ID listed twice. With a cached "a" and two items "a", the first
        // updates the cached record and the second gets a new one, so the same object is not
        // listed twice.
        bool reused = false;
        for (const auto &taken : fresh)
            reused = reused || taken == server;
        if (server && !reused) {
            // Only items from the file lack passwords; a fresh answer is applied as it came.
            if (fromFile)
                KeepServerPasswords(*item, *server);
            server->Update(*item);
        } else
            server = std::make_shared<clienttypes::TZULServer>(*item);
        fresh.push_back(std::move(server));
    }
    {
        // Swapping the lists takes one short lock. Servers that are no longer listed drop out
        // here, though their records live on while someone holds them.
        TKEZListLock lock(FServers);
        FServers.Clear();
        for (auto &server : fresh)
            FServers.Add(std::move(server));
    }
    // The user's own list refers to records in FServers, so it is rebuilt after the swap.
    UserServersRebuilt();

    // An own server first read from the file has no administration
    // password: its record comes from the service once.
    if (fromFile && FUser && LoggedIn()) {
        // IDs are collected first and requested after the lock ends, so the own list is neither
        // locked nor being walked while getServer waits for the service or adds a record.
        std::vector<std::string> missing;
        {
            TKEZListLock own(FUser->Servers());
            for (const auto &server : FUser->Servers())
                if (server->AdminPassword().empty())
                    missing.push_back(server->ID());
        }
        for (const std::string &id : missing)
            getServer(id);
    }
    return loaded == lrLoaded;
}

void TZULJOVClient::UserServersRebuilt()
{
    if (!FUser)
        return;
    // The own list is locked before FServers, and both stay locked during the copy. Code that
    // needs both locks should take them in this order to avoid a deadlock.
    TKEZListLock own(FUser->Servers());
    FUser->Servers().Clear();
    TKEZListLock lock(FServers);
    for (const auto &server : FServers)
        UserServerAdded(server);
}

void TZULJOVClient::UserServerAdded(const std::shared_ptr<clienttypes::TZULServer> &server)
{
    // Passes only servers marked as the user's own. The record is shared with FServers, so a later
    // update shows in both lists.
    if (!FUser || !server->MyServer())
        return;
    FUser->Servers().Add(server);
    // A user who runs a listed server counts as a sysop.
    FUser->SetIsSysOp(true);
}

bool TZULJOVClient::getServer(const std::string &id, std::shared_ptr<clienttypes::TZULServer> &server)
{
    TKEZData answer;
    // On failure the caller's server pointer is left as it was.
    if (!doGet(QueryPath("/api/zul/server", {{"id", id}}), &answer))
        return false;
    server = getServerObj(id);
    // The answer is the server record itself, not a list. A cached record is updated in place;
    // only a new one is added to FServers and offered to the user's own list.
    if (server) {
        server->Update(answer);
    } else {
        server = std::make_shared<clienttypes::TZULServer>(answer);
        FServers.Add(server);
        UserServerAdded(server);
    }
    return true;
}

bool TZULJOVClient::getServer(const std::string &id)
{
    // For callers that only want the cached record refreshed; the pointer is dropped and the list
    // keeps the record.
    std::shared_ptr<clienttypes::TZULServer> server;
    return getServer(id, server);
}

bool TZULJOVClient::getServerPings(const std::string &filename)
{
    // Pings are read from disk only, so a missing file gives false and leaves the known times
    // unchanged.
    if (!FileExists(filename))
        return false;
    TKEZData data;
    const bool ok = data.LoadJSONFromFile(filename);
    TKEZData *items = data.GetObjectValue("Servers");
    for (int i = 0; i < items->Count(); ++i) {
        TKEZData *item = items->GetItem(i);
        // Pings for servers that are not in the list are ignored.
        if (auto server = getServerObj(item->GetStringValue("ID")))
            server->SetPingTime(item->GetIntValue("Ping"));
    }
    return ok;
}

bool TZULJOVClient::newGames(TDateTime dt)
{
    TKEZData request, answer;
    request.SetDateTimeValue("RequestDateTime", dt);
    // False can mean that nothing is new or that the request failed; the flag is read only after a
    // successful post.
    return doPost("/api/zul/games/newGames", &request, &answer) && answer.GetBoolValue("NewGames");
}

bool TZULJOVClient::newServers(TDateTime dt)
{
    TKEZData request, answer;
    request.SetDateTimeValue("RequestDateTime", dt);
    // Works like newGames: a failed request also gives false.
    return doPost("/api/zul/servers/newServers", &request, &answer) && answer.GetBoolValue("NewServers");
}

// ---------------------------------------------------------------------------
// Local files of the program folder
// ---------------------------------------------------------------------------

bool TZULJOVClient::getAudioChatCodecs(const std::string &filename)
{
    TKEZData data;
    // There is no request to fall back on. The list is rebuilt from whatever was read, and the
    // load result is returned at the end.
    const bool ok = data.LoadJSONFromFile(filename);
    TKEZListLock lock(FAudioChatCodecs);
    FAudioChatCodecs.Clear();
    TKEZData *codecs = data.GetObjectValue("AudioChatCodecs");
    for (int i = 0; i < codecs->Count(); ++i) {
        TKEZData *item = codecs->GetItem(i);
        auto codec = std::make_unique<TZULAudioChatCodec>(*item);
        // Qualities are nested in each codec item and are attached before the codec joins the
        // list.
        TKEZData *qualities = item->GetObjectValue("Qualities");
        for (int q = 0; q < qualities->Count(); ++q)
            codec->Qualities().Add(std::make_unique<TZULAudioChatCodecQuality>(*qualities->GetItem(q)));
        FAudioChatCodecs.Add(std::move(codec));
    }
    return ok;
}

bool TZULJOVClient::getDOSBoxSettings(const std::string &filename)
{
    // The previous options object is replaced even if the new file does not load, so Loaded()
    // describes the current one.
    FDOSBoxSettingsOptions = std::make_unique<TDOSBoxSettingsOptions>(filename);
    return FDOSBoxSettingsOptions->Loaded();
}

std::string TZULJOVClient::getDOSBoxSettingName(TDOSBoxOptionIndex setting, const std::string &value)
{
    // Gives an empty name until getDOSBoxSettings has been called once.
    return FDOSBoxSettingsOptions ? FDOSBoxSettingsOptions->GetSettingName(setting, value) : std::string();
}

std::string TZULJOVClient::GameOptionsFile(const TZULGame &game, const char *suffix) const
{
    // The options file name comes from the service: one plain file name.
    return SafeJoinPath(GamesConfDir(), game.OptionsFilename() + suffix, true);
}

bool TZULJOVClient::getGameOptions(int id)
{
    std::shared_ptr<TZULGame> game = getGameObject(id);
    if (!game)
        return false;
    TKEZData &data = game->NeedData();
    const std::string file = GameOptionsFile(*game, ".options.json");
    // An empty path means the name from the service could not be joined to the folder, so no file
    // is opened.
    if (file.empty())
        return false;
    TKEZData *options = data.GetObjectValue("GameOptions");
    // A missing options file is normal, and options already in memory are not overwritten; both
    // count as success.
    if (!FileExists(file) || options->Count() > 0)
        return true;
    // Parsed into a separate object first, so a file that does not parse leaves the game's options
    // untouched.
    TKEZData loaded;
    if (!loaded.LoadJSONFromFile(file))
        return false;
    options->Assign(loaded);
    return true;
}

bool TZULJOVClient::getGameCustomObjects(int gameId, const std::string &cacheFilename, bool forceDownload)
{
    // An unknown game has nothing to load, which counts as success.
    std::shared_ptr<TZULGame> game = getGameObject(gameId);
    if (!game)
        return true;
    TKEZData *custom = game->NeedData().GetObjectValue("Custom");
    // The sources are tried in a fixed order: the service when forced or when there is no cache
    // file, then the data in memory, then the cache file.
    if (forceDownload || !FileExists(cacheFilename)) {
        TKEZData answer;
        if (!doGet(QueryPath("/api/zul/gamecustomobjects", {{"gameid", std::to_string(gameId)}}), &answer))
            return false;
        custom->Assign(*answer.GetObjectValue("Custom"));
        // The game already holds the new add-ons here, so a failed save returns false with the
        // memory updated and only the file missing or old.
        try {
            custom->SaveJSONToFile(cacheFilename, false, true);
        } catch (const EFCreateError &e) {
            setStatus(-1, e.what());
            return false;
        }
        return true;
    }
    if (custom->Count() > 0)
        return true;
    TKEZData loaded;
    if (!loaded.LoadJSONFromFile(cacheFilename)) {
        setStatus(-1, "Cannot read the add-on list \"" + cacheFilename + "\".");
        return false;
    }
    // The cache file holds the "Custom" content itself, so it is assigned directly, whereas the
    // answer wraps it in a "Custom" member.
    custom->Assign(loaded);
    return true;
}

bool TZULJOVClient::saveGameCustomObjects(int gameId, const std::string &cacheFilename)
{
    std::shared_ptr<TZULGame> game = getGameObject(gameId);
    if (!game)
        return true;
    try {
        // Writes the same layout that getGameCustomObjects reads back.
        game->NeedData().GetObjectValue("Custom")->SaveJSONToFile(cacheFilename, false, true);
    } catch (const EFCreateError &e) {
        setStatus(-1, e.what());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Game list
// ---------------------------------------------------------------------------

bool TZULJOVClient::getGameList()
{
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/games/list", {{"platforms", std::to_string(GetClientPlatforms())}}), &answer))
        return false;
    // Locked after the request has succeeded, so a failure keeps the old list. Each listing is
    // built with FGames at hand, so getGames should have run before.
    TKEZListLock lock(FGameList);
    FGameList.Clear();
    TKEZData *items = answer.GetObjectValue("GameList");
    for (int i = 0; i < items->Count(); ++i)
        FGameList.Add(std::make_unique<TZULGameListing>(*items->GetItem(i), FGames));
    return true;
}

bool TZULJOVClient::getGameListingUsers(TZULGameListing &gameListing)
{
    // A listing may have no game, and the request needs the game's ID; the status text tells the
    // caller why nothing was sent.
    if (!gameListing.Game()) {
        setStatus(-1, "The game is not in the catalogue.");
        return false;
    }
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/game", {{"id", std::to_string(gameListing.Game()->ID())}}), &answer))
        return false;
    gameListing.AddUsers(answer);
    return true;
}

// ---------------------------------------------------------------------------
// Shared request routines
// ---------------------------------------------------------------------------

int TZULJOVClient::GetClientPlatforms()
{
    // One bit per platform: bit 0 alone gives 1, and with Wine found bit 10 adds 1024, giving
    // 1025. PATH is searched again on every call.
    int mask = 1 << 0; // DOSBox
    if (ProgramOnPath("wine"))
        mask |= 1 << 10; // Windows 10, through Wine
    return mask;
}

// Splits the options into two groups: those marked SendAsParameter become plain fields of the
// request, and the others become entries in its "GameOptions" array. The call's own fields have to
// be set before this runs, or they are not protected.
void TZULJOVClient::AddGameOptionsToData(TKEZData &request, TKEZData &options)
{
    // The keys the call set itself; an option sent as a parameter never
    // replaces one of them, nor the options array this routine fills.
    std::unique_ptr<TKEZData> ownKeys = request.Fields();
    // Names are compared trimmed and without regard to ASCII case, so an option named "password"
    // is dropped when the request has "Password". An empty name counts as reserved too.
    auto reserved = [&](const std::string &name) {
        if (name.empty() || SameTextAscii(name, "GameOptions"))
            return true;
        for (int i = 0; i < ownKeys->Count(); ++i)
            if (SameTextAscii(TrimText(ownKeys->GetElement(i)), name))
                return true;
        return false;
    };

    for (int i = 0; i < options.Count(); ++i) {
        TKEZData *item = options.GetItem(i);
        // Tested before DoNotSend, so that flag has no effect on a parameter. A parameter with a
        // reserved name is dropped and does not move to the array either.
        if (item->GetBoolValue("SendAsParameter")) {
            std::string name = TrimText(item->GetStringValue("Name"));
            if (!reserved(name))
                request.SetStringValue(name, item->GetStringValue("SelectedValue"));
            continue;
        }
        if (item->GetBoolValue("DoNotSend"))
            continue;

        TKEZData *out = request.GetObjectValue("GameOptions")->Add();
        const int type = item->GetIntValue("Type");
        out->SetIntValue("ID", item->GetIntValue("ID"));
        out->SetStringValue("Name", item->GetStringValue("LabelText"));
        out->SetIntValue("Type", type);
        out->SetBoolValue("IsConfParam", item->GetBoolValue("IsConfParam"));
        out->SetBoolValue("IsGameExeOption", item->GetBoolValue("IsGameExeOption"));
        out->SetBoolValue("Selected", item->GetBoolValue("Selected"));

        TKEZData *values = item->GetObjectValue("Values");
        // Type 1 picks one entry of "Values" by ID. The ID is sent in any case; name, params and
        // co-op flag are added only when an entry matches, and the first match wins.
        if (type == 1) {
            const int selected = item->GetIntValue("SelectedValue");
            out->SetIntValue("ValueID", selected);
            for (int v = 0; v < values->Count(); ++v) {
                TKEZData *value = values->GetItem(v);
                if (value->GetIntValue("ID") == selected) {
                    out->SetStringValue("ValueName", value->GetStringValue("Name"));
                    out->SetStringValue("Params", value->GetStringValue("Params"));
                    out->SetBoolValue("IsCoOpFlag", item->GetBoolValue("IsCoOpFlag"));
                    break;
                }
            }
        } else if (type == 5) {
            // Type 5 carries two selections, each looked up by ID in the same "Values" list. The
            // loop stops once both are found.
            out->SetStringValue("Params", item->GetStringValue("Params"));
            const std::string first = item->GetStringValue("SelectedValue1");
            const std::string second = item->GetStringValue("SelectedValue2");
            std::string params1, params2;
            bool found1 = false, found2 = false;
            for (int v = 0; v < values->Count() && !(found1 && found2); ++v) {
                TKEZData *value = values->GetItem(v);
                const std::string id = value->GetStringValue("ID");
                if (!found1 && id == first) {
                    params1 = TrimText(value->GetStringValue("Params"));
                    found1 = true;
                } else if (!found2 && id == second) {
                    params2 = TrimText(value->GetStringValue("Params"));
                    found2 = true;
                }
            }
            // Params "-a" and "-b" are sent as "-a","-b" with the quotes included. A selection
            // that was not found leaves an empty pair of quotes, so the positions stay fixed.
            out->SetStringValue("Values", "\"" + params1 + "\",\"" + params2 + "\"");
        } else {
            // The remaining types send their number directly. Types 3 and 4 add the default only
            // when the option is a conf parameter.
            out->SetIntValue("Value", item->GetIntValue("SelectedValue"));
            out->SetStringValue("Params", item->GetStringValue("Params"));
            if ((type == 3 || type == 4) && item->GetBoolValue("IsConfParam"))
                out->SetIntValue("DefaultValue", item->GetIntValue("DefaultValue"));
        }
    }
}

// ---------------------------------------------------------------------------
// Game rooms by ID
// ---------------------------------------------------------------------------

bool TZULJOVClient::validateGameRoomPassword(const std::string &id, const std::string &password)
{
    // The null answer argument in this and the following calls means that only success or failure
    // is used, not the content of the reply.
    auto request = IDRequest(id);
    request->SetStringValue("Password", password);
    return doPost("/api/zul/gameroom/validateGameRoomPassword", request.get(), nullptr);
}

bool TZULJOVClient::validateServerPassword(const std::string &id, const std::string &password)
{
    // Sends the same body as validateGameRoomPassword; only the path differs.
    auto request = IDRequest(id);
    request->SetStringValue("Password", password);
    return doPost("/api/zul/gameroom/validateServerPassword", request.get(), nullptr);
}

bool TZULJOVClient::leaveGameRoom(const std::string &id)
{
    // The temporary request lives until the whole statement ends, so the raw pointer stays valid
    // during doPut.
    return doPut("/api/zul/gameroom/leave", IDRequest(id).get(), nullptr);
}

bool TZULJOVClient::kickUserFromGameRoom(const std::string &id, const std::string &displayName)
{
    auto request = IDRequest(id);
    // The user to remove is named by display name, not by an ID.
    request->SetStringValue("display_name", displayName);
    return doPut("/api/zul/gameroom/kick", request.get(), nullptr);
}

bool TZULJOVClient::updateGameRoomAudioChat(const std::string &id, bool audioChatEnabled)
{
    auto request = IDRequest(id);
    // Sends the wanted state rather than a toggle, so repeating the call asks for the same result.
    request->SetBoolValue("AudioChatEnabled", audioChatEnabled);
    return doPut("/api/zul/gameroom/updateAudioChat", request.get(), nullptr);
}

bool TZULJOVClient::gameRoomConnect(const std::string &id, bool audioChatEnabled)
{
    auto request = IDRequest(id);
    // Sends the version given to the constructor, without the "ZULClient/" prefix.
    request->SetStringValue("Version", FClientVersion);
    request->SetBoolValue("AudioChatEnabled", audioChatEnabled);
    return doPut("/api/zul/gameroom/connect", request.get(), nullptr);
}

bool TZULJOVClient::gameRoomDownload(const std::string &id, bool downloading)
{
    auto request = IDRequest(id);
    // One call serves both ends of a download: true while it runs, false when it is over.
    request->SetBoolValue("Downloading", downloading);
    return doPut("/api/zul/gameroom/download", request.get(), nullptr);
}

} // namespace zul
