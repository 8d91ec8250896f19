// The user's own servers, server statistics, game statistics with
// experience points, leader boards, and bug reports and feature requests.
#include "service/zuljovclient.h"

namespace zul {

// ---------------------------------------------------------------------------
// Own servers and server statistics
// ---------------------------------------------------------------------------

bool TZULJOVClient::getUserServer(const std::string &id)
{
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/user/server", {{"id", id}}), &answer))
        return false;
    // The answer updates a server the client already knows. For an unknown ID it is dropped and no
    // server is added, yet the method returns true.
    if (auto server = getServerObj(id))
        server->Update(answer);
    return true;
}

bool TZULJOVClient::deleteUserServer(const std::shared_ptr<clienttypes::TZULServer> &server)
{
    if (!server) {
        setStatus(-1, "No server.");
        return false;
    }
    // The ID is copied so that the request and the lookup below use the same value, whatever
    // happens to the server object.
    const std::string id = server->ID();
    if (!doDelete(QueryPath("/api/zul/user/server", {{"id", id}}), nullptr))
        return false;
    // The general list may hold a different object for the same ID, so it is searched by ID, while
    // the user's list is asked to remove the very object passed in. Each Remove compares addresses
    // and needs the right one.
    if (auto cached = getServerObj(id))
        FServers.Remove(cached.get());
    if (FUser)
        FUser->Servers().Remove(server.get());
    return true;
}

bool TZULJOVClient::updateUserServerCountry(const std::string &serverId, int countryId)
{
    auto request = IDRequest(serverId);
    request->SetIntValue("CountryID", countryId);
    if (!doPut("/api/zul/user/server/updateCountry", request.get(), nullptr))
        return false;
    // The server is taken from the user's own servers, not from the general lookup that
    // getServerObj does.
    std::shared_ptr<clienttypes::TZULServer> server = getUserServerObj(serverId);
    // GetItemByID returns a plain pointer into FCountries. The lock is held until the method
    // returns, so the entry cannot go away while its name and code are being read.
    TKEZListLock lock(FCountries);
    const TZULCountry *country = FCountries.GetItemByID(countryId);
    // If the server or the country is not known here, the local copy keeps its old country. The
    // server has already accepted the change, so the result is still true.
    if (server && country)
        server->UpdateCountry(country->Name(), country->Code());
    return true;
}

// Shared by the statistics requests, which differ in path and in the document they fill. The
// target is a pointer to the accessor, so getServerStats passes Stats and getServerStatsActivity
// passes StatsActivity. The answer is assigned into the server's existing document, so pointers to
// that document stay valid.
bool TZULJOVClient::getServerDocument(const std::string &path, const std::string &id,
                                      TKEZData *(clienttypes::TZULServer::*target)() const)
{
    TKEZData answer;
    if (!doGet(QueryPath(path, {{"id", id}}), &answer))
        return false;
    // The accessor may return null, so it is tested before use. With no such server or document
    // the answer is dropped and the call still succeeds.
    if (auto server = getServerObj(id); server && ((*server).*target)())
        ((*server).*target)()->Assign(answer);
    return true;
}

bool TZULJOVClient::getServerStats(const std::string &id, bool /*isUserServer*/)
{
    return getServerDocument("/api/zul/server/stats", id, &clienttypes::TZULServer::Stats);
}

bool TZULJOVClient::getServerStatsActivity(const std::string &id, bool /*isUserServer*/)
{
    return getServerDocument("/api/zul/server/stats/activity", id, &clienttypes::TZULServer::StatsActivity);
}

// ---------------------------------------------------------------------------
// Statistics
// ---------------------------------------------------------------------------

bool TZULJOVClient::uploadGameStats(const std::shared_ptr<TZULGameDriver> &gameDriver, const TKEZData &stats,
                                    const TZULClientUserXPEvent &onUserXP,
                                    const TZULClientUserGameXPEvent &onUserGameXP)
{
    // doPost takes a request it may change, while stats is const. The clone leaves the caller's
    // data untouched.
    std::unique_ptr<TKEZData> request = stats.Clone();
    TKEZData answer;
    if (!doPost("/api/zul/user/uploadGameStats", request.get(), &answer))
        return false;
    const bool isMultiplayer = answer.GetBoolValue("IsMultiplayer");
    // Both handlers are optional and run before this method returns, first the overall experience,
    // then that of the game. They receive the numbers from the answer, and nothing is stored here,
    // so a caller without handlers does not see them.
    if (onUserXP)
        onUserXP(*this, gameDriver, answer.GetIntValue("Level"), answer.GetInt64Value("XP"),
                 answer.GetInt64Value("XPLow"), answer.GetInt64Value("XPHigh"), isMultiplayer);
    if (onUserGameXP)
        onUserGameXP(*this, gameDriver, answer.GetIntValue("GameID"), answer.GetIntValue("GameLevel"),
                     answer.GetInt64Value("GameXP"), isMultiplayer);
    return true;
}

bool TZULJOVClient::getLeaderBoard(int gameId, int countryId)
{
    TKEZData request, answer;
    request.SetIntValue("GameID", gameId);
    request.SetIntValue("CountryID", countryId);
    if (!doPost("/api/zul/leaderboard", &request, &answer))
        return false;
    // The results object stays the same and just its content is replaced. After a failed request
    // it still holds the previous board.
    FLeaderBoardResults->Assign(answer);
    return true;
}

// ---------------------------------------------------------------------------
// Reports
// ---------------------------------------------------------------------------

namespace {

// Changes the letters A to Z and nothing else, independent of the locale, so the bytes of UTF-8
// characters pass through unharmed. For 'M', 77 - 65 + 97 gives 109, which is 'm'. The string is
// taken by value, so the caller's text is not altered.
std::string LowerCaseASCII(std::string s)
{
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The keys that name the reporting program, after the report's own.
void AddReportVersion(TKEZData &request, const std::string &version)
{
    // The bit level is a fixed text and is not measured at run time. The version gets a prefix:
    // "1.2" would be sent as "Client - 1.2".
    request.SetStringValue("product_bit_level", "64-bit");
    request.SetStringValue("version", "Client - " + version);
}

} // namespace

bool TZULJOVClient::reportBug(const std::string &summary, const std::string &description,
                              const std::string &severity, const std::string &reproducibility,
                              const std::string &stepsToReproduce, bool includeSysInfo, const std::string &sysInfo)
{
    TKEZData request;
    request.SetStringValue("summary", summary);
    request.SetStringValue("description", description);
    // Severity and reproducibility are sent in lower case, so "Major" from a selection list goes
    // out as "major". The free texts keep their spelling.
    request.SetStringValue("severity", LowerCaseASCII(severity));
    request.SetStringValue("reproducibility", LowerCaseASCII(reproducibility));
    request.SetStringValue("steps_to_reproduce", stepsToReproduce);
    AddReportVersion(request, FClientVersion);
    // Without consent the key is left out altogether, and sysInfo is ignored even if it was filled
    // in.
    if (includeSysInfo)
        request.SetStringValue("sysinfo", sysInfo);
    return doPost("/api/zul/report/bug", &request, nullptr);
}

bool TZULJOVClient::requestFeature(const std::string &summary, const std::string &description)
{
    TKEZData request;
    request.SetStringValue("summary", summary);
    request.SetStringValue("description", description);
    // A feature request has no severity, steps or system information, but it names the program in
    // the same way as a bug report does.
    AddReportVersion(request, FClientVersion);
    return doPost("/api/zul/report/feature", &request, nullptr);
}

} // namespace zul
