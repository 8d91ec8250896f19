// The add-on editor and a user game's add-on list as Qt forms: their named
// controls, an add uploaded and copied into the cache through the GUI event
// queue, and the selection sent on OK.
#include "ui/dialogs/gamemod.h"
#include "ui/dialogs/usergamecustom.h"
#include "foundation/KEZGUIUtils.h"
#include "tests/core/games_fakes.h"
#include "tests/support/gui_pump.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/qt_test_app.h"

#include <QLineEdit>
#include <QTreeWidget>

#include <filesystem>

using namespace zul;
using namespace zul::test;

namespace {

// One game is enough for both tests. Its limit of 10 files is what the add-on list is later
// measured against.
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","IsActive":true,"HasMods":true,"MustSelectModFiles":true,"ModFileExtension":"WAD",)"
    R"("ModFileLimit":10}]})";

class GameModFormTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        GamesClientTest::SetUp();
        // The tests fetch game 5 from the client by id, so the list has to be loaded before they
        // run.
        LoadGames(kGames);
        Login(R"("ID":7)");
    }
    TestGUIPump pump;
};

TEST_F(GameModFormTest, AddUploadsAndClosesWithOk)
{
    // The upload reports back through this queue, so it exists before OK is pressed and is
    // destroyed only when the upload has ended.
    CreateGUIEventQueue();
    svc.AnswerJSON("POST", "/api/zul/gamecustomobject", ZulOk(R"("ID":"mod-7")"));
    TGameModForm form(*client);
    for (const char *n : {"ModFilename", "SelectGameModBtn", "CustomObjectType", "CustomObjectCategory", "ModMode",
                          "ModName", "OriginalAuthor", "Description", "DescLenLabel", "GameType", "FilesInZip",
                          "ModFiles", "AddModFileBtn", "DeuSFBtn", "ModFolderName", "btnOk", "btnCancel"})
        EXPECT_NE(form.Find(n), nullptr) << n;
    std::vector<std::string> boxes;
    // Takes the place of a message box, which would wait for a user. The texts are kept so that
    // the end of the test can show that none came up.
    form.OnMessage = [&](const std::string &m, TZULMsgDlgType) {
        boxes.push_back(m);
        return true;
    };
    form.Setup(dmAdd, client->getGameObject(5), nullptr);
    EXPECT_EQ(form.windowTitle().toStdString(), "Add Game Add-On - [Doom]");
    EXPECT_EQ(form.Text("ModSetup"), "tsSelectFiles");
    form.SelectGameModFile(WriteFile("maps.zip", BuildZip({Stored("e1.wad", "x"), Stored("e2.wad", "y")})));
    EXPECT_EQ(form.Items("FilesInZip").size(), 2u);
    // Picks e1.wad alone out of the two files in the archive; the request's body is checked for
    // this at the end.
    form.SetItemIndex("FilesInZip", 0);
    form.ClickAdd();
    EXPECT_EQ(form.Items("ModFiles").size(), 1u);
    form.SetText("ModName", "Episode");
    form.SetItemIndex("GameType", 0);
    // QLineEdit emits textEdited for typing but not for text set from code, so the signal is
    // raised by hand as if the user had typed the name.
    form.Get<QLineEdit>("ModName")->textEdited("Episode");
    ASSERT_TRUE(form.Enabled("btnOk"));

    form.ClickOk();
    // ClickOk returns while the upload is still running, which leaves time to try closing the
    // form.
    EXPECT_TRUE(form.Uploading());
    form.reject();  // Escape while uploading leaves it open
    EXPECT_EQ(form.result(), 0);
    ASSERT_TRUE(pump.PumpUntil([&] { return !form.Uploading(); }));
    DestroyGUIEventQueue();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    ASSERT_NE(form.GameMod(), nullptr);
    EXPECT_EQ(form.GameMod()->GetStringValue("id"), "mod-7");
    // The cache entry is found under the id from the service's answer together with the game's id.
    EXPECT_TRUE(client->CustomCacheExists("mod-7", 5));
    EXPECT_TRUE(boxes.empty());
    TKEZData body(svc.Requests().back().Body);
    // Only the file that was added is named; e2.wad stayed behind in the archive's list.
    EXPECT_EQ(body.GetStringValue("files"), "e1.wad");
}

TEST_F(GameModFormTest, UserGameAddOnsRefuseOverTheLimitAndSaveTheOrder)
{
    // A reference into the client's own game data, so the add-ons put in here are there when the
    // form is made.
    TKEZData &list = *client->getGameObject(5)->NeedData().GetObjectValue("Custom");
    // The file counts 6, 4 and 5 are set against the limit of 10: beta with Alpha fits exactly,
    // beta with Gamma is one too many.
    list.Add()->Assign(TKEZData(R"({"id":"a","name":"beta","object_type":1,"file_count":6,"author":"Kai",)"
                                R"("description":"Big","is_owner":true,"AvgRating":425})"));
    list.Add()->Assign(TKEZData(R"({"id":"b","name":"Alpha","object_type":1,"file_count":4})"));
    list.Add()->Assign(TKEZData(R"({"id":"c","name":"Gamma","object_type":1,"file_count":5})"));
    // The user's game names its add-on by id only; the name and the 6 files shown for it come from
    // the game's list.
    TKEZData data(R"({"ID":300,"GameID":5,"Custom":[{"id":"a"}]})");
    auto userGame = std::make_shared<TZULUserGame>(data, client->getGameObject(5));

    TUserGameCustomForm form(*client);
    std::vector<std::string> boxes;
    form.OnMessage = [&](const std::string &m, TZULMsgDlgType) {
        boxes.push_back(m);
        return true;
    };
    form.SetUserGame(userGame);
    EXPECT_EQ(form.windowTitle().toStdString(), "Doom - Add-Ons");
    EXPECT_EQ(form.Text("SelectedModsLabel"), "Selected (6 of 10 file limit)");
    // With beta selected the available rows are Alpha and Gamma. 6 + 5 = 11 is over 10, so Gamma
    // is refused and stays available.
    form.AvailableDoubleClick(1);  // Gamma: 6 + 5 files
    EXPECT_EQ(boxes, std::vector<std::string>{"Cannot exceed modification file limit of 10."});

    // Details of the shown add-on.
    form.SetItemIndex("SelectedMods", 0);
    // Raised by hand so that the details follow the row just set from code.
    emit form.Get<QTreeWidget>("SelectedMods")->itemSelectionChanged();
    EXPECT_EQ(form.Text("ModDetailsCaptionPanel"), " beta by Kai");
    // The rating is held in hundredths: 425 is shown as 4.25.
    EXPECT_EQ(form.Text("RateModBtn"), "4.25");
    EXPECT_TRUE(form.Enabled("EditModBtn"));

    // Takes beta out of the selection, so all three add-ons are available for the sorting below.
    form.SelectedDoubleClick(0);
    // The list starts by name, ascending: a click on it reverses.
    form.SortBy(0);
    EXPECT_EQ(form.Items("AvailableMods")[0].Text, "Gamma");
    form.SortBy(0);
    // Ascending again gives Alpha, beta, Gamma. A comparison by character code would put the small
    // b last and Gamma in this row.
    EXPECT_EQ(form.Items("AvailableMods")[1].Text, "beta");  // by name, whatever the case
    // Alpha leaves the list when it is picked, which moves beta up to row 0 for the second double
    // click. 4 + 6 = 10 is exactly the limit and is allowed.
    form.AvailableDoubleClick(0);
    form.AvailableDoubleClick(0);
    svc.AnswerJSON("GET", "/api/zul/user/profile/game", ZulOk(R"("ID":300,"GameID":5)"));
    form.ClickOk();
    EXPECT_EQ(form.result(), QDialog::Accepted);
    for (const TRecordedRequest &r : svc.Requests()) {
        if (r.Method == "PUT" && r.Path == "/api/zul/user/profile/game/customObjects") {
            // The entries follow the order of picking and count from 1: Alpha, id b, went in first
            // and beta, id a, second.
            EXPECT_EQ(TKEZData(r.Body).GetObjectValue("Custom")->AsJSON(), R"([{"id":"b","idx":1},{"id":"a","idx":2}])");
        }
    }
}

} // namespace
