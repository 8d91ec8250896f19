/*
 * Builds the bodies of the service's web API answers and registers them on a TStandinService. Most
 * endpoints get a fixed body: text with JSON members goes through ZulOk, which puts a success
 * status in front, and then to AnswerJSON. Login, account update and password change parse the
 * request body and choose between success and failure. No handler keeps state, so one request
 * never changes the answer to another. Registering a method and path again replaces the earlier
 * answer, so where the Add functions overlap, the one called last decides.
 */
#include "tests/support/standin_zulapi.h"

#include "foundation/KEZData.h"
#include "foundation/base64.h"

#include <tuple>
#include <utility>
#include <vector>

namespace zul::test {

// members is the inside of a JSON object, without braces or a leading comma, and is pasted in
// unchecked. The text "ID":77 gives {"status":{"code":0,"description":""},"ID":77}.
std::string ZulOk(std::string_view members)
{
    std::string out = R"({"status":{"code":0,"description":""})";
    // A comma with nothing after it would make the JSON invalid, so empty members leave the status
    // alone in the object.
    if (!members.empty()) {
        out += ',';
        out += members;
    }
    out += '}';
    return out;
}

// Gives the same "status" shape as ZulOk but with no further members. The values are set on the
// nested object through s; the outer object is the one written out.
std::string ZulFail(int code, std::string_view description)
{
    TKEZData status;
    TKEZData *s = status.GetObjectValue("status");
    s->SetIntValue("code", code);
    s->SetStringValue("description", description);
    return status.AsJSON();
}

// Joins the field names in the order Fields returns them, so a test can compare the shape of an
// object with one string, such as "a,b" for two fields.
std::string KeysOf(const std::string &json)
{
    TKEZData data(json);
    std::unique_ptr<TKEZData> fields = data.Fields();
    std::string out;
    for (int i = 0; i < fields->Count(); ++i) {
        // The comma goes before every name but the first, which leaves none at the end; an object
        // without fields gives "".
        if (i)
            out += ',';
        out += fields->GetElement(i);
    }
    return out;
}

void AddZulAPIEndpoints(TStandinService &svc)
{
    // (method, path, payload members)
    static const std::vector<std::tuple<const char *, const char *, const char *>> endpoints = {
        {"GET", "/api/zul/countries", R"("Countries":[{"ID":276,"Name":"Germany","Code":"DE"},{"ID":250,"Name":"France","Code":"FR"}])"},
        {"GET", "/api/zul/languages", R"("Languages":[{"ID":7,"Name":"Deutsch","Code":"de"}])"},
        {"GET", "/api/zul/users", R"("Users":[{"Name":"Kai","IsIdle":false},{"Name":"Mia","IsIdle":true}])"},
        {"POST", "/api/zul/findplayers", R"("Players":[{"Name":"Kai","Country":"DE","Level":3,"IsOnline":true}])"},
        {"PUT", "/api/zul/user/changeGlobalHandle", R"("GlobalHandle":"NewName")"},
        {"POST", "/api/zul/user/changeProfile", ""},
        {"PUT", "/api/zul/user/updateIdleStatus", ""},
        {"PUT", "/api/zul/user/updateLookingForGame", ""},
        {"PUT", "/api/zul/user/updateOnlineStatus", ""},
        {"PUT", "/api/zul/user/profile/game/spGameStarted", ""},
        {"GET", "/api/zul/gamerooms", R"("GameRooms":[])"},
        {"POST", "/api/zul/gameroom/validateGameRoomPassword", ""},
        {"POST", "/api/zul/gameroom/validateServerPassword", ""},
        {"PUT", "/api/zul/gameroom/leave", ""},
        {"PUT", "/api/zul/gameroom/kick", ""},
        {"PUT", "/api/zul/gameroom/updateAudioChat", ""},
        {"PUT", "/api/zul/gameroom/updateTempMaxNodes", ""},
        {"PUT", "/api/zul/gameroom/connect", ""},
        {"PUT", "/api/zul/gameroom/disconnect", R"("TempMaxNodes":6)"},
        {"PUT", "/api/zul/gameroom/download", ""},
        {"PUT", "/api/zul/gameroom/announce", ""},
        {"DELETE", "/api/zul/gameroom", ""},
        {"DELETE", "/api/zul/user/friend", ""},
        {"DELETE", "/api/zul/user/chatroom", ""},
        {"PUT", "/api/zul/user/chatroom", ""},
        {"POST", "/api/zul/user/autojoinchatroom", ""},
        {"DELETE", "/api/zul/user/autojoinchatroom", ""},
        {"POST", "/api/zul/games/newGames", R"("NewGames":true)"},
        {"POST", "/api/zul/servers/newServers", R"("NewServers":false)"},
        // Add-ons, own servers, statistics and reports
        {"POST", "/api/zul/gamecustomobject", R"("ID":"mod-1")"},
        {"PUT", "/api/zul/gamecustomobject", ""},
        {"DELETE", "/api/zul/gamecustomobject", ""},
        {"GET", "/api/zul/gamecustomobjects/getCache", R"("Cache":[{"id":"mod-1","hash":"0123"}])"},
        {"GET", "/api/zul/gamecustomobject/reviews", R"("Reviews":[{"DisplayName":"Kai","Rating":4,"Comments":"Fun"}])"},
        {"PUT", "/api/zul/gamecustomobject/rate", R"("AvgRating":4.5,"RatingCount":2)"},
        {"GET", "/api/zul/gamecustomobject/userRating", R"("YourRating":3,"YourComments":"Good maps")"},
        {"PUT", "/api/zul/user/profile/game/customObjects", ""},
        {"GET", "/api/zul/user/server", R"("ID":"mine","Name":"Own, renamed","MyServer":true,"Online":true)"},
        {"DELETE", "/api/zul/user/server", ""},
        {"PUT", "/api/zul/user/server/updateCountry", ""},
        {"GET", "/api/zul/server/stats", R"("GameRooms":12,"Games":[{"GameID":5,"Count":9}])"},
        {"GET", "/api/zul/server/stats/activity", R"("Activity":[{"Date":45000,"Rooms":3}])"},
        {"POST", "/api/zul/user/uploadGameStats",
         R"("Level":4,"XP":5000000000,"XPLow":4000000000,"XPHigh":6000000000,"IsMultiplayer":true,)"
         R"("GameID":5,"GameLevel":2,"GameXP":700)"},
        {"POST", "/api/zul/leaderboard", R"("Leaders":[{"Name":"Kai","XP":900}])"},
        {"POST", "/api/zul/report/bug", ""},
        {"POST", "/api/zul/report/feature", ""},
        // Players with a game, friends, own chat rooms and a game's add-ons
        {"GET", "/api/zul/game",
         R"("Users":[{"Name":"Kai","Country":"Germany","Level":3,"IsOnline":true,"GameLevel":2},)"
         R"({"Name":"Mia","Country":"France","Level":5,"IsOnline":true,"IsIdle":true}])"},
        {"POST", "/api/zul/user/friend", R"("UserID":40,"Name":"Kai","IsOnline":true)"},
        {"POST", "/api/zul/user/chatroom", R"("ID":77)"},
        {"GET", "/api/zul/gamecustomobjects",
         R"("Custom":[{"id":"m1","name":"Alpha","object_type":1,"file_count":1}])"},
    };
    // An empty third column yields the bare success status. Matching is by method and exact path
    // without the query, so a query does not alter the answer, and PUT and DELETE on one path are
    // separate entries.
    for (const auto &[method, path, members] : endpoints)
        svc.AnswerJSON(method, path, ZulOk(members));
}

// ---------------------------------------------------------------------------
// Session, account, data files and update check
// ---------------------------------------------------------------------------

std::string UpdateAnswer(int returnCode, const std::string &url, const std::string &fileName)
{
    // Builds ini text with CRLF line ends. For code 776 and empty url and fileName it is
    // "[Update]", then "ReturnCode=776", each with its line end.
    std::string ini = "[Update]\r\nReturnCode=" + std::to_string(returnCode) + "\r\n";
    // An empty argument leaves its line out altogether, so the reader finds no key instead of a
    // key without a value.
    if (!url.empty())
        ini += "URL=" + url + "\r\n";
    if (!fileName.empty())
        ini += "FileName=" + fileName + "\r\n";
    // The whole ini text is encoded, section line included; a client has to decode the body before
    // it can parse it.
    return Base64Encode(ini);
}

void AddLifeCycleEndpoints(TStandinService &svc, const std::string &displayName)
{
    // The display name is sent in two places with different key spelling: "displayName" inside the
    // login answer's account object, and "DisplayName" on the account page. Both come from the one
    // argument, so they agree.
    TKEZData account;
    account.SetIntValue("id", 7);
    account.SetStringValue("displayName", displayName);
    TKEZData accountPage;
    accountPage.SetStringValue("DisplayName", displayName);
    accountPage.SetStringValue("UserName", "zoe");
    // Member text for ZulOk, not a complete object; the account is nested in it as an object of
    // its own.
    const std::string login = R"("secretKey":"sk","accessToken":"at","account":)" + account.AsJSON();
    const std::string page = accountPage.AsJSON();
    // The session id is fixed: this answer is the same before a login, after it and after the
    // DELETE below.
    svc.AnswerJSON("GET", "/api/session", ZulOk(R"("id":"sess-1")"));
    // login is captured by value because the handler runs on a server thread after this function
    // has returned.
    svc.Handle("PUT", "/api/session", [login](const TRecordedRequest &r) {
        // r.Body is cut to the service's log limit, so a limit shorter than the login request
        // would leave incomplete JSON here.
        TKEZData body(r.Body);
        TScriptedAnswer a;
        if (body.GetStringValue("username") == "zoe" && body.GetStringValue("password") == "pw")
            a.Body = ZulOk(login);
        else
            a.Body = ZulFail(1001, "Invalid username or password.");
        return a;
    });
    svc.AnswerJSON("DELETE", "/api/session", ZulOk());
    // ZulOk wants bare members, so the outer braces are cut off: {"A":1} has 7 characters, and
    // substr(1, 5) leaves "A":1. This relies on AsJSON putting nothing before or after the braces.
    svc.AnswerJSON("GET", "/api/account", ZulOk(page.substr(1, page.size() - 2)));
    // The numbers belong together: ID 7 is the account id of the login answer, XP 1200 lies
    // between XPLow 1000 and XPHigh 2000, and GameID 5 is a game in the list below. Change them
    // together.
    svc.AnswerJSON("GET", "/api/zul/user",
                   ZulOk(R"("ID":7,"Level":3,"XP":1200,"XPLow":1000,"XPHigh":2000,)"
                         R"("Profiles":[{"ID":11,"Name":"Main","Games":[{"ID":70,"GameID":5,"Level":1,"XP":100}]}])"));
    svc.AnswerJSON("GET", "/api/zul/games",
                   ZulOk(R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"},{"ID":2,"Name":"GOG"}],)"
                         R"("Games":[{"ID":5,"Name":"Doom"},{"ID":8,"Name":"Duke"}])"));
    svc.AnswerJSON("GET", "/api/zul/servers",
                   ZulOk(R"("RequestDateTime":45000.25,"Servers":[{"ID":"s1","Name":"Relay 1","Online":true}])"));
    // This path and the four after it are also in AddZulAPIEndpoints, partly with other data: one
    // country here but two there, and NewGames false here but true there. A test that calls both
    // functions gets the data of the later call.
    svc.AnswerJSON("GET", "/api/zul/countries", ZulOk(R"("Countries":[{"ID":276,"Name":"Germany","Code":"DE"}])"));
    svc.AnswerJSON("GET", "/api/zul/languages", ZulOk(R"("Languages":[{"ID":7,"Name":"Deutsch","Code":"de"}])"));
    svc.AnswerJSON("POST", "/api/zul/games/newGames", ZulOk(R"("NewGames":false)"));
    svc.AnswerJSON("POST", "/api/zul/servers/newServers", ZulOk(R"("NewServers":false)"));
    svc.AnswerJSON("PUT", "/api/zul/user/updateOnlineStatus", ZulOk());
    // Answer is used directly because AnswerJSON would leave the content type at application/json,
    // while this body is Base64 text.
    TScriptedAnswer noUpdate;
    noUpdate.ContentType = "text/plain";
    noUpdate.Body = UpdateAnswer(776);
    svc.Answer("GET", "/checkForUpdates", noUpdate);
}

// --- Account page ----------------------------------------------------------
void AddAccountPageEndpoints(TStandinService &svc)
{
    // One fixed e-mail value is refused, so a test can choose the failure by what it sends. Other
    // updates succeed but are not stored: a GET of the account still returns the data registered
    // for it.
    svc.Handle("PUT", "/api/account", [](const TRecordedRequest &r) {
        TKEZData body(r.Body);
        TScriptedAnswer a;
        if (body.GetStringValue("email") == "taken@example.com")
            a.Body = R"({"status":{"code":1050,"description":"The account was not updated.",)"
                     R"("errors":["E-mail address is in use.","Try another one."]}})";
        else
            a.Body = ZulOk();
        return a;
    });
    svc.Handle("PUT", "/api/account/changePassword", [](const TRecordedRequest &r) {
        TKEZData body(r.Body);
        TScriptedAnswer a;
        // Only the old password is checked, against the same value the login handler accepts, so
        // the two must be changed together. The new password is not kept, and a later login still
        // needs the old one.
        a.Body = body.GetStringValue("OldPassword") == "pw" ? ZulOk() : ZulFail(1051, "Old password is incorrect.");
        return a;
    });
}
// --------------------------------------------------------------------------

} // namespace zul::test
