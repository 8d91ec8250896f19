// The statistics the games' drivers upload and the leader boards made of
// them: every whole number of an uploaded document adds to the player's
// total of that statistic for the game, in multiplayer or single play.
#include "localservice/world.h"

#include "tests/support/standin_zulapi.h"

#include <cstdlib>

namespace zul::localservice {

using zul::test::TRecordedRequest;
using zul::test::ZulFail;
using zul::test::ZulOk;

namespace {

// The members of an upload that say what it is, not what was counted.
bool IsStatistic(const std::string &name)
{
    return name != "ID" && name != "IsMultiplayer" && name != "Index" && name != "GameID";
}

} // namespace

// Finds the game behind an upload's ID: a room's ID is tried first, then the number of one of the
// caller's own user games, such as "312". The result 0 means neither was found, so 0 cannot serve
// as a game's ID.
int TWorld::GameOfUpload(const TAccount &a, const std::string &id)
{
    if (auto room = FRooms.find(id); room != FRooms.end())
        return room->second->GetIntValue("GameID");
    auto &games = FUserGames[a.ID];
    if (auto game = games.find(std::atoi(id.c_str())); game != games.end())
        return game->second->GetIntValue("GameID");
    return 0;
}

void TWorld::ServeStats(zul::test::TStandinService &svc)
{
    HandleSignedIn(svc, "POST", "/api/zul/user/uploadGameStats", [this](const TAccount &a, const TRecordedRequest &r) {
        TKEZData upload(r.Body);
        const int gameId = GameOfUpload(a, upload.GetStringValue("ID"));
        if (!gameId)
            return JSON(ZulFail(2080, "No game is played under this ID."));
        const bool mp = upload.GetBoolValue("IsMultiplayer");
        // A player's first upload for a game creates the totals here; later ones add to them.
        auto &totals = FStats[gameId][a.ID];
        auto names = upload.Fields();
        for (int i = 0; i < names->Count(); ++i) {
            const std::string name = names->GetElement(i);
            const std::string text = upload.GetStringValue(name);
            char *end = nullptr;
            const long long value = std::strtoll(text.c_str(), &end, 10);
            // The whole text has to be a number: "12" counts, while "12.5" stops at the point and
            // is skipped. The test for an empty text is needed because strtoll would end at its
            // terminator and let it pass as 0.
            if (!IsStatistic(name) || text.empty() || *end != '\0')
                continue;
            (mp ? totals[name].MP : totals[name].SP) += value;
        }
        TKEZData answer;
        answer.SetBoolValue("IsMultiplayer", mp);
        answer.SetIntValue("Level", a.Level);
        // Level and XP are the account's own, which the upload does not change. XPHigh is derived
        // from them: an XP of 50 gives 200.
        answer.SetInt64Value("XP", a.XP);
        answer.SetInt64Value("XPLow", 0);
        answer.SetInt64Value("XPHigh", a.XP * 2 + 100);
        answer.SetIntValue("GameID", gameId);
        answer.SetIntValue("GameLevel", 1);
        answer.SetInt64Value("GameXP", 0);
        return JSON(ZulOk(Members(answer)));
    });
    HandleSignedIn(svc, "POST", "/api/zul/leaderboard", [this](const TAccount &, const TRecordedRequest &r) {
        TKEZData request(r.Body);
        // A game nobody has uploaded for gets an empty entry, and the answer then lists no
        // statistics and no users.
        const auto &players = FStats[request.GetIntValue("GameID")];
        std::map<std::string, bool> names; // statistic -> counted in multiplayer only
        for (const auto &[id, totals] : players)
            for (const auto &[name, total] : totals) {
                // The first player seen with a statistic sets the flag, and any later player with
                // a single-play total clears it for good. With totals of 0 and 3 in single play it
                // ends up false, in whichever order they come.
                auto [it, added] = names.emplace(name, total.SP == 0);
                if (!added && total.SP != 0)
                    it->second = false;
            }
        TKEZData answer;
        TKEZData *stats = answer.GetObjectValue("Stats");
        stats->Add(true);
        for (const auto &[name, mpOnly] : names) {
            TKEZData *stat = stats->Add();
            stat->SetStringValue("Name", name);
            stat->SetBoolValue("MPOnly", mpOnly);
        }
        TKEZData *users = answer.GetObjectValue("Users");
        users->Add(true);
        for (const auto &[id, totals] : players) {
            // A player without an account is not listed, though the names of their statistics were
            // collected above.
            const TAccount *player = AccountByID(id);
            if (!player)
                continue;
            TKEZData *user = users->Add();
            user->SetStringValue("Name", player->DisplayName);
            user->SetStringValue("CountryName", "Germany");
            TKEZData *own = user->GetObjectValue("Stats");
            own->Add(true);
            // The items carry no name: their place matches the statistic at the same place in the
            // answer's Stats list. A statistic the player lacks is therefore written as zeros and
            // not skipped, or the later ones would shift.
            for (const auto &[name, mpOnly] : names) {
                auto total = totals.find(name);
                TKEZData *item = own->Add();
                item->SetInt64Value("TotalMP", total == totals.end() ? 0 : total->second.MP);
                item->SetInt64Value("TotalSP", total == totals.end() ? 0 : total->second.SP);
                item->SetBoolValue("MPOnly", mpOnly);
            }
        }
        return JSON(ZulOk(Members(answer)));
    });
}

} // namespace zul::localservice
