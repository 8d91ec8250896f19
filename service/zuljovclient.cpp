#include "service/zuljovclient.h"

#include "foundation/KEZUtils.h"

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {

namespace {

bool FileExists(const std::string &path)
{
    struct stat st {};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// True when an executable file of that name is in one of PATH's folders.
bool ProgramOnPath(const std::string &name)
{
    const char *env = std::getenv("PATH");
    std::vector<std::string> dirs;
    SplitText(':', env ? env : "", dirs);
    for (const std::string &dir : dirs) {
        if (dir.empty())
            continue;
        std::string file = dir + (dir.back() == '/' ? "" : "/") + name;
        if (FileExists(file) && ::access(file.c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

bool SameTextASCII(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

std::string TrimText(const std::string &s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

} // namespace

template <class TItem, class TList>
bool TZULJOVClient::LoadCodedList(const std::string &filename, const std::string &path, const char *arrayName,
                                  TList &list)
{
    TKEZData data;
    const TLoadResult loaded = LoadOrFetch(filename, path, data);
    if (loaded == lrFailed)
        return false;
    TKEZListLock lock(list);
    list.Clear();
    TKEZData *items = data.GetObjectValue(arrayName);
    for (int i = 0; i < items->Count(); ++i)
        list.Add(new TItem(*items->GetItem(i)));
    return loaded == lrLoaded;
}

TZULJOVClient::TZULJOVClient(const std::string &site, const std::string &version, const std::string &appKey,
                             const std::string &privateKey)
    : TJOVClient(site, appKey, privateKey, false, "ZULClient/" + version),
      FClientVersion(version),
      FProgramDir(AppDir()),
      FLeaderBoardResults(std::make_unique<TKEZData>())
{
}

TZULJOVClient::~TZULJOVClient() = default;

void TZULJOVClient::SetProgramDir(const std::string &dir)
{
    FProgramDir = NormalizePath(dir, true);
}

std::string TZULJOVClient::GamesConfDir() const
{
    return FProgramDir + "conf/games/";
}

bool TZULJOVClient::logout()
{
    TJOVClient::logout();
    return true;
}

// ---------------------------------------------------------------------------
// Request building
// ---------------------------------------------------------------------------

std::string TZULJOVClient::QueryPath(std::string_view path,
                                     std::initializer_list<std::pair<std::string_view, std::string>> params)
{
    std::string out(path);
    char sep = '?';
    for (const auto &[name, value] : params) {
        out += sep;
        out += name;
        out += '=';
        out += URLEncode(value, true);
        sep = '&';
    }
    return out;
}

std::unique_ptr<TKEZData> TZULJOVClient::IDRequest(const std::string &id)
{
    auto request = std::make_unique<TKEZData>();
    request->SetStringValue("ID", id);
    return request;
}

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
                                                      TKEZData &data)
{
    if (FileExists(filename))
        return data.LoadJSONFromFile(filename) ? lrLoaded : lrBroken;
    if (!doGet(path, &data))
        return lrFailed;
    try {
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
// Shared request routines
// ---------------------------------------------------------------------------

int TZULJOVClient::GetClientPlatforms()
{
    int mask = 1 << 0; // DOSBox
    if (ProgramOnPath("wine"))
        mask |= 1 << 10; // Windows 10, through Wine
    return mask;
}

void TZULJOVClient::AddGameOptionsToData(TKEZData &request, TKEZData &options)
{
    // The keys the call set itself; an option sent as a parameter never
    // replaces one of them, nor the options array this routine fills.
    std::unique_ptr<TKEZData> ownKeys = request.Fields();
    auto reserved = [&](const std::string &name) {
        if (name.empty() || SameTextASCII(name, "GameOptions"))
            return true;
        for (int i = 0; i < ownKeys->Count(); ++i)
            if (SameTextASCII(TrimText(ownKeys->GetElement(i)), name))
                return true;
        return false;
    };

    for (int i = 0; i < options.Count(); ++i) {
        TKEZData *item = options.GetItem(i);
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
            out->SetStringValue("Values", "\"" + params1 + "\",\"" + params2 + "\"");
        } else {
            out->SetIntValue("Value", item->GetIntValue("SelectedValue"));
            out->SetStringValue("Params", item->GetStringValue("Params"));
            if ((type == 3 || type == 4) && item->GetBoolValue("IsConfParam"))
                out->SetIntValue("DefaultValue", item->GetIntValue("DefaultValue"));
        }
    }
}

// ---------------------------------------------------------------------------
// Users
// ---------------------------------------------------------------------------

bool TZULJOVClient::changeGlobalHandle(const std::string &oldHandle, const std::string &newHandle)
{
    return TJOVClient::changeGlobalHandle(oldHandle, newHandle, "/api/zul/user/changeGlobalHandle");
}

bool TZULJOVClient::updateIdleStatus(bool isIdle)
{
    TKEZData request;
    request.SetBoolValue("IsIdle", isIdle);
    return doPut("/api/zul/user/updateIdleStatus", &request, nullptr);
}

bool TZULJOVClient::updateOnlineStatus(bool isOnline)
{
    TKEZData request;
    request.SetBoolValue("IsOnline", isOnline);
    FIsOnline = isOnline;
    return doPut("/api/zul/user/updateOnlineStatus", &request, nullptr);
}

bool TZULJOVClient::getUsers(const TProcessZULUserProc &processUser)
{
    TKEZData answer;
    if (!doGet("/api/zul/users", &answer))
        return false;
    TKEZData *users = answer.GetObjectValue("Users");
    for (int i = 0; i < users->Count(); ++i) {
        TKEZData *user = users->GetItem(i);
        if (processUser)
            processUser(user->GetStringValue("Name"), user->GetBoolValue("IsIdle"));
    }
    return true;
}

bool TZULJOVClient::findPlayers(int gameId, int countryId, bool excludeIdlePlayers, int lfgOption, int levelStart,
                                int levelEnd, int gameLevelStart, int gameLevelEnd)
{
    TKEZData request, answer;
    request.SetIntValue("GameID", gameId);
    request.SetIntValue("CountryID", countryId);
    request.SetBoolValue("ExcludeIdlePlayers", excludeIdlePlayers);
    request.SetIntValue("LFGOption", lfgOption);
    request.SetIntValue("LevelStart", levelStart);
    request.SetIntValue("LevelEnd", levelEnd);
    request.SetIntValue("GameLevelStart", gameLevelStart);
    request.SetIntValue("GameLevelEnd", gameLevelEnd);
    if (!doPost("/api/zul/findplayers", &request, &answer))
        return false;
    TKEZListLock lock(FPlayerSearchResults);
    FPlayerSearchResults.Clear();
    TKEZData *players = answer.GetObjectValue("Players");
    for (int i = 0; i < players->Count(); ++i)
        FPlayerSearchResults.Add(new TZULPlayerSearchResult(*players->GetItem(i)));
    return true;
}

// ---------------------------------------------------------------------------
// User games
// ---------------------------------------------------------------------------

bool TZULJOVClient::userGameStarted(int userGameId)
{
    auto request = IDRequest(int64_t(userGameId));
    return doPut("/api/zul/user/profile/game/spGameStarted", request.get(), nullptr);
}

// ---------------------------------------------------------------------------
// Game rooms by ID
// ---------------------------------------------------------------------------

bool TZULJOVClient::validateGameRoomPassword(const std::string &id, const std::string &password)
{
    auto request = IDRequest(id);
    request->SetStringValue("Password", password);
    return doPost("/api/zul/gameroom/validateGameRoomPassword", request.get(), nullptr);
}

bool TZULJOVClient::validateServerPassword(const std::string &id, const std::string &password)
{
    auto request = IDRequest(id);
    request->SetStringValue("Password", password);
    return doPost("/api/zul/gameroom/validateServerPassword", request.get(), nullptr);
}

bool TZULJOVClient::leaveGameRoom(const std::string &id)
{
    return doPut("/api/zul/gameroom/leave", IDRequest(id).get(), nullptr);
}

bool TZULJOVClient::kickUserFromGameRoom(const std::string &id, const std::string &displayName)
{
    auto request = IDRequest(id);
    request->SetStringValue("display_name", displayName);
    return doPut("/api/zul/gameroom/kick", request.get(), nullptr);
}

bool TZULJOVClient::updateGameRoomAudioChat(const std::string &id, bool audioChatEnabled)
{
    auto request = IDRequest(id);
    request->SetBoolValue("AudioChatEnabled", audioChatEnabled);
    return doPut("/api/zul/gameroom/updateAudioChat", request.get(), nullptr);
}

bool TZULJOVClient::gameRoomConnect(const std::string &id, bool audioChatEnabled)
{
    auto request = IDRequest(id);
    request->SetStringValue("Version", FClientVersion);
    request->SetBoolValue("AudioChatEnabled", audioChatEnabled);
    return doPut("/api/zul/gameroom/connect", request.get(), nullptr);
}

bool TZULJOVClient::gameRoomDownload(const std::string &id, bool downloading)
{
    auto request = IDRequest(id);
    request->SetBoolValue("Downloading", downloading);
    return doPut("/api/zul/gameroom/download", request.get(), nullptr);
}

} // namespace zul
