#include "tests/support/standin_zulapi.h"

#include "foundation/KEZData.h"

#include <tuple>
#include <utility>
#include <vector>

namespace zul::test {

std::string ZulOk(std::string_view members)
{
    std::string out = R"({"status":{"code":0,"description":""})";
    if (!members.empty()) {
        out += ',';
        out += members;
    }
    out += '}';
    return out;
}

std::string ZulFail(int code, std::string_view description)
{
    TKEZData status;
    TKEZData *s = status.GetObjectValue("status");
    s->SetIntValue("code", code);
    s->SetStringValue("description", description);
    return status.AsJSON();
}

std::string KeysOf(const std::string &json)
{
    TKEZData data(json);
    std::unique_ptr<TKEZData> fields = data.Fields();
    std::string out;
    for (int i = 0; i < fields->Count(); ++i) {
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
    };
    for (const auto &[method, path, members] : endpoints)
        svc.AnswerJSON(method, path, ZulOk(members));
}

} // namespace zul::test
