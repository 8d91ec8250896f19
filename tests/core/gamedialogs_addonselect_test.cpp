// Choosing a user game's add-ons: filters, the selection rules and limits,
// and the selection sent to the stand-in service.
#include "core/addonselect.h"
#include "tests/core/games_fakes.h"

using namespace zul;
using namespace zul::test;

namespace {

// Doom (5): a 10-file limit. Quake (7): one add-on only. Duke (8):
// standalone add-ons. Heretic (9): ACE Engine mods.
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","IsActive":true,"HasMods":true,"ModFileLimit":10},)"
    R"({"ID":7,"Name":"Quake","IsActive":true,"HasMods":true,"ModFolderDrive":"1"},)"
    R"({"ID":8,"Name":"Duke","IsActive":true,"HasMods":true,"ModFolderDrive":"2"},)"
    R"({"ID":9,"Name":"Heretic","IsActive":true,"HasMods":true,"AllowACEEngineMods":true}]})";

using TForm = TRecordingView<TZULControlsView>;

// Fixture for the selection rules. A test fills a game's add-on list with Mods, builds a user game
// holding some of their ids, and hands it to a TZULAddOnSelection, which splits the add-ons into
// selected and available.
class AddOnSelectTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        GamesClientTest::SetUp();
        LoadGames(kGames);
        Login(R"("ID":7)");
    }
    // The game's add-on list: (id, name, file count, extra members).
    void Mods(int gameId, const std::vector<std::tuple<std::string, std::string, int, std::string>> &mods)
    {
        TKEZData &list = *client->getGameObject(gameId)->NeedData().GetObjectValue("Custom");
        for (const auto &[id, name, files, extra] : mods) {
            // extra holds raw JSON members; the comma before it is written just when there are
            // some, as a trailing comma would break the record.
            std::string json = R"({"id":")" + id + R"(","name":")" + name + R"(","object_type":1,"file_count":)" +
                               std::to_string(files) + (extra.empty() ? "" : ",") + extra + "}";
            list.Add()->Assign(TKEZData(json));
        }
    }
    std::shared_ptr<TZULUserGame> UserGame(int gameId, const std::string &custom)
    {
        // custom is a raw JSON array of the chosen ids, in their order. The user game points to
        // the client's own game object, so call Mods first to have the add-ons known.
        TKEZData data(R"({"ID":300,"GameID":)" + std::to_string(gameId) + R"(,"Custom":)" + custom + "}");
        return std::make_shared<TZULUserGame>(data, client->getGameObject(gameId));
    }
    std::vector<std::string> Names(const TForm &f, const std::string &list)
    {
        std::vector<std::string> out;
        for (const TZULViewItem &i : f.Get(list).Items)
            out.push_back(i.Text);
        return out;
    }
    // Rows move as add-ons change lists, so they are found by name. A name that is not listed
    // gives the row count, one past the last index, and not -1.
    int Row(const TForm &f, const std::string &list, const std::string &name)
    {
        auto names = Names(f, list);
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }
};

TEST_F(AddOnSelectTest, FileLimitCountsTheSelectedFiles)
{
    Mods(5, {{"a", "Four", 4, ""}, {"b", "Five", 5, ""}, {"c", "Two", 2, ""}, {"d", "One", 1, ""}});
    TForm f;
    TZULAddOnSelection sel(*client);
    // The id "gone" is not in the game's list and is passed over without an error. The files of
    // the other two add up to 4 + 5 = 9.
    sel.SetUserGame(f, UserGame(5, R"([{"id":"a"},{"id":"b"},{"id":"gone"}])"));
    EXPECT_EQ(f.Caption, "Doom - Add-Ons");
    EXPECT_EQ(Names(f, "SelectedMods"), (std::vector<std::string>{"Four", "Five"}));
    EXPECT_EQ(Names(f, "AvailableMods"), (std::vector<std::string>{"Two", "One"}));
    EXPECT_EQ(f.Text("SelectedModsLabel"), "Selected (9 of 10 file limit)");

    std::string msg;
    // 9 + 2 = 11 exceeds 10, so the add is refused and the list stays as it was. One has a single
    // file and makes exactly 10, which is allowed.
    EXPECT_FALSE(sel.AddMod(f, Row(f, "AvailableMods", "Two"), msg));
    EXPECT_EQ(msg, "Cannot exceed modification file limit of 10.");
    EXPECT_EQ(Names(f, "AvailableMods").size(), 2u);
    EXPECT_TRUE(sel.AddMod(f, Row(f, "AvailableMods", "One"), msg));
    EXPECT_EQ(f.Text("SelectedModsLabel"), "Selected (10 of 10 file limit)");
    // A new add-on goes to the end of the selection; the position counts, as the order is sent
    // with the selection.
    EXPECT_EQ(Names(f, "SelectedMods").back(), "One");

    sel.RemoveMod(f, Row(f, "SelectedMods", "Four"));
    EXPECT_EQ(f.Text("SelectedModsLabel"), "Selected (6 of 10 file limit)");
}

TEST_F(AddOnSelectTest, FiltersAndSearch)
{
    Mods(5, {{"a", "Big Maps", 1, R"("is_owner":true)"}, {"b", "Tiny", 1, ""}, {"c", "Bigger", 1, ""}});
    TForm f;
    TZULAddOnSelection sel(*client);
    sel.SetUserGame(f, UserGame(5, "[]"));
    // Tiny holds no b but is still listed for "b", which shows that one character is ignored. "BI"
    // finds Big Maps and Bigger whatever the case, and owner 1 leaves the one with is_owner.
    struct {
        const char *Search;
        int Owner;
        std::vector<std::string> Listed;
    } cases[] = {
        {"b", 0, {"Big Maps", "Tiny", "Bigger"}},  // one character filters nothing
        {"BI", 0, {"Big Maps", "Bigger"}},
        {"", 1, {"Big Maps"}},
    };
    f.C["ModsFilter"].Items = TFakeUserGameForm::Fixed({"All", "Mine"});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Search);
        f.SetText("SearchFilter", c.Search);
        f.SetItemIndex("ModsFilter", c.Owner);
        sel.ListMods(f, false);
        EXPECT_EQ(Names(f, "AvailableMods"), c.Listed);
    }
    // A removed add-on is listed whatever the filter, until the next change.
    std::string msg;
    f.SetItemIndex("ModsFilter", 0);
    sel.ListMods(f, false);
    ASSERT_TRUE(sel.AddMod(f, Row(f, "AvailableMods", "Tiny"), msg));
    // Tiny is selected while the filter shows everything; then the filter is narrowed to add-ons
    // of the user's own, which Tiny is not.
    f.SetItemIndex("ModsFilter", 1);
    sel.ListMods(f, false);
    sel.RemoveMod(f, 0);
    // Tiny appears in spite of the filter, so the user sees where the removed add-on went.
    EXPECT_EQ(Names(f, "AvailableMods"), (std::vector<std::string>{"Big Maps", "Tiny"}));
}

TEST_F(AddOnSelectTest, OneOnlyAndStandaloneRules)
{
    Mods(7, {{"q1", "Arena", 1, ""}, {"q2", "Ctf", 1, ""}});
    Mods(8, {{"d1", "Alone", 1, R"("standalone":true)"}, {"d2", "Maps", 1, ""}, {"d3", "More", 1, ""}});
    std::string msg;
    TForm q;
    TZULAddOnSelection quake(*client);
    quake.SetUserGame(q, UserGame(7, R"([{"id":"q1"}])"));
    // Arena is selected already, so row 0 of the available list is Ctf.
    EXPECT_FALSE(quake.AddMod(q, 0, msg));
    EXPECT_EQ(msg, "You may only select one game add-on for this game.\nYou must remove all other game add-ons first.");

    TForm d;
    TZULAddOnSelection duke(*client);
    // The standalone rule is tried from both sides. Here an ordinary add-on is selected and the
    // standalone one is refused; afterwards Alone is selected and the ordinary More is refused,
    // with a different text.
    duke.SetUserGame(d, UserGame(8, R"([{"id":"d2"}])"));
    EXPECT_FALSE(duke.AddMod(d, Row(d, "AvailableMods", "Alone"), msg));
    EXPECT_EQ(msg, "You can only use this standalone game add-on by itself.\nYou must remove all other game add-ons "
                   "first.");
    // Setting another user game on the same object replaces the earlier selection; otherwise Maps
    // would still be selected.
    duke.SetUserGame(d, UserGame(8, R"([{"id":"d1"}])"));
    EXPECT_FALSE(duke.AddMod(d, Row(d, "AvailableMods", "More"), msg));
    EXPECT_EQ(msg, "You already have a standalone game add-on selected.\nYou must remove all other game add-ons first.");
}

TEST_F(AddOnSelectTest, AceQuestionsCanStopTheAdd)
{
    Mods(9, {{"h1", "Engine", 1, R"("IsACEEngineMod":true)"}, {"h2", "Old", 1, ""}});
    TForm f;
    TZULAddOnSelection sel(*client);
    std::vector<std::string> asked;
    bool answer = false;
    // answer is captured by reference, so changing the variable later changes the reply without
    // setting Ask again.
    sel.Ask = [&](const std::string &q) {
        asked.push_back(q);
        return answer;
    };
    sel.SetUserGame(f, UserGame(9, R"([{"id":"h1"}])"));
    std::string msg;
    // A "no" stops the add and leaves both lists alone. The ASSERT on the number of questions
    // comes before asked[0] is read.
    EXPECT_FALSE(sel.AddMod(f, 0, msg));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], "This mod is not ACE compatible and you have already selected an ACE Engine mod.\n[Engine]\n"
                        "Do you still want to add it to the list?");
    EXPECT_EQ(Names(f, "SelectedMods"), std::vector<std::string>{"Engine"});
    EXPECT_EQ(Names(f, "AvailableMods"), std::vector<std::string>{"Old"});

    // The reverse case: the ordinary mod is selected and the ACE Engine mod is added. It has its
    // own question, and a "yes" lets the add go through.
    sel.SetUserGame(f, UserGame(9, R"([{"id":"h2"}])"));
    answer = true;
    EXPECT_TRUE(sel.AddMod(f, 0, msg));
    EXPECT_EQ(asked.back(), "This is an ACE Engine mod and you have already selected one or more mods that are not ACE "
                            "Engine compatible.\nDo you still want to add it to the list?");
}

TEST_F(AddOnSelectTest, OkSendsTheOrderedSelection)
{
    Mods(5, {{"a", "A", 1, ""}, {"b", "B", 1, ""}});
    TForm f;
    TZULAddOnSelection sel(*client);
    auto userGame = UserGame(5, R"([{"id":"a"},{"id":"b"}])");
    sel.SetUserGame(f, userGame);
    f.SetItemIndex("SelectedMods", 1);
    // -1 moves the marked row up by one, and the mark moves with it: B goes from row 1 to row 0
    // and stays chosen, so it can be moved again.
    sel.MoveSelected(f, -1);
    EXPECT_EQ(Names(f, "SelectedMods"), (std::vector<std::string>{"B", "A"}));
    EXPECT_EQ(f.ItemIndex("SelectedMods"), 0);

    svc.AnswerJSON("GET", "/api/zul/user/profile/game", ZulOk(R"("ID":300,"GameID":5)"));
    std::string error;
    ASSERT_TRUE(sel.Save(f, error)) << error;
    TRecordedRequest put;
    // Picks the PUT out of all requests because saving may make other calls around it; when there
    // are several, the last one wins.
    for (const TRecordedRequest &r : svc.Requests())
        if (r.Method == "PUT")
            put = r;
    TKEZData body(put.Body);
    EXPECT_EQ(body.GetIntValue("ID"), 300);
    // idx numbers the add-ons from 1 in the order shown, so B, moved to the top, gets 1 and A gets
    // 2.
    EXPECT_EQ(body.GetObjectValue("Custom")->AsJSON(), R"([{"id":"b","idx":1},{"id":"a","idx":2}])");

    // Nothing selected: an empty selection.
    sel.RemoveMod(f, 0);
    sel.RemoveMod(f, 0);
    ASSERT_TRUE(sel.Save(f, error)) << error;
    for (const TRecordedRequest &r : svc.Requests())
        if (r.Method == "PUT")
            put = r;
    // An empty selection is sent as an empty array and not left out, so the service can tell
    // "none" from "unchanged".
    EXPECT_EQ(TKEZData(put.Body).GetObjectValue("Custom")->AsJSON(), "[]");

    // From here on the PUT is refused; Save must return false and hand back the service's own
    // text.
    svc.AnswerJSON("PUT", "/api/zul/user/profile/game/customObjects", ZulFail(2000, "Refused"));
    EXPECT_FALSE(sel.Save(f, error));
    EXPECT_EQ(error, "Refused");
}

} // namespace
