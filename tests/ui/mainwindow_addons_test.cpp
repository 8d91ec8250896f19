// The "Game Add-Ons" tab against the stand-in service: the game list and its
// restriction, the filters, the selection rules, downloads unpacked into
// their folders, local deletion, deleting an own add-on and the cache
// rebuild.
#include "tests/ui/mainwindow_fixture.h"

#include "foundation/KEZGUIUtils.h"
#include "foundation/KEZUtils.h"
#include "tests/support/zip_builder.h"
#include "tests/ui/dialog_driver.h"
#include "ui/dialogs/gamemod.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>

using namespace zul;
using namespace zul::test;

namespace {

namespace fs = std::filesystem;

// Doom takes maps into "MAPS" and standalone mods into their own folders;
// Duke takes mods; Quake takes nothing; Heretic takes maps but is in no
// profile.
const char *const kCatalogue =
    R"("RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"doom","IsActive":true,"HasMods":true,"HasMaps":true,"MapGameFolder":"MAPS",)"
    R"("ModFolderDrive":"2"},)"
    R"({"ID":8,"Name":"Duke","IsActive":true,"HasMods":true},)"
    R"({"ID":11,"Name":"Quake","IsActive":true},)"
    R"({"ID":12,"Name":"Heretic","IsActive":true,"HasMaps":true}])";

// The profiles come without games; the games are served by the separate profile request, keyed by
// the same IDs 11 and 12.
const char *const kUser = R"("ID":7,"Profiles":[{"ID":11,"Name":"Main"},{"ID":12,"Name":"Second"}])";
// GameID points into the catalogue, so Main holds doom and Duke; 70 and 71 are the IDs of the
// user's own records.
const char *const kMainProfile = R"("ID":11,"Name":"Main","Games":[{"ID":70,"GameID":5},{"ID":71,"GameID":8}])";
// Second holds Duke alone, which lets a profile switch change the length of the restricted list
// from two to one.
const char *const kSecondProfile = R"("ID":12,"Name":"Second","Games":[{"ID":80,"GameID":8}])";

// Doom's add-ons: two own ones, one rated; a map, a standalone mod.
const char *const kDoomAddOns =
    R"("Custom":[)"
    R"({"id":"m1","name":"Episode Maps","filename":"maps.zip","object_type":2,"category":2,"game_type":2,)"
    R"("mode":1,"allow_singleplayer":true,"is_owner":true,"author":"Kai","added_by":"Zoe","hash":"h1",)"
    R"("description":"Six maps.","RatingCount":0},)"
    R"({"id":"m2","name":"big total","filename":"BigTC.zip","object_type":1,"category":7,"game_type":3,)"
    R"("mode":2,"standalone":true,"is_owner":true,"added_by":"Zoe","AvgRating":425,"RatingCount":2},)"
    R"({"id":"m3","name":"Sounds","filename":"snd.zip","object_type":1,"category":4,"game_type":1,"mode":1,)"
    R"("added_by":"Kai","RatingCount":1}])";

} // namespace

// Each test starts logged in, with the main form built, online and on the profile "Main", but with
// the add-ons tab not yet shown. The answers depend on request parameters, and the archives in
// Zips can be changed during a test.
class MainWindowAddOns : public MainWindowTest {
protected:
    // The routes are scripted before the app loads its games and logs in, and the form is built
    // only after both have succeeded. The profile is chosen last, through the form's own combo
    // box.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        svc.AnswerJSON("GET", "/api/zul/games", ZulOk(kCatalogue));
        svc.AnswerJSON("GET", "/api/zul/user", ZulOk(kUser));
        // Any id other than 12 is answered with Main.
        svc.Handle("GET", "/api/zul/user/profile", [](const TRecordedRequest &r) {
            TScriptedAnswer a;
            a.Body = ZulOk(r.Param("id") == "12" ? kSecondProfile : kMainProfile);
            return a;
        });
        // Only game 5 has add-ons. Other games get a successful answer with an empty list, not an
        // error.
        svc.Handle("GET", "/api/zul/gamecustomobjects", [](const TRecordedRequest &r) {
            TScriptedAnswer a;
            a.Body = ZulOk(r.Param("gameid") == "5" ? kDoomAddOns : R"("Custom":[])");
            return a;
        });
        // The archive is looked up when the request arrives, so a test can add or replace one
        // between two downloads. An id without an entry is answered with 404.
        svc.Handle("GET", "/api/zul/gamecustomobject/download", [this](const TRecordedRequest &r) {
            TScriptedAnswer a;
            auto it = Zips.find(r.Param("id"));
            if (it == Zips.end()) {
                a.Status = 404;
                a.Body = ZulFail(404, "Not found.");
                return a;
            }
            a.Body = it->second;
            a.ContentType = "application/zip";
            return a;
        });
        MakeApp();
        ASSERT_TRUE(app->LoadGames(false));
        ASSERT_TRUE(app->Login("zoe", "pw", true));
        form = std::make_unique<TTestMainForm>(*app);
        // The app gets a plain pointer, while the fixture's unique_ptr owns the form.
        app->Form = form.get();
        form->SetOnlineStatus(true);
        ChooseProfile("Main");
    }
    // findText gives -1 for an unknown name, which would leave the box with no profile chosen.
    // Choosing the current entry again emits no change signal.
    void ChooseProfile(const std::string &name)
    {
        auto *box = form->Control<QComboBox>("UserProfiles");
        box->setCurrentIndex(box->findText(QString::fromStdString(name)));
    }
    QTreeWidget *GameList() { return form->Control<QTreeWidget>("GameList"); }
    QTreeWidget *GameMods() { return form->Control<QTreeWidget>("GameMods"); }
    // Captions are compared with their case, so Doom must be asked for as "doom", as the catalogue
    // spells it. An unknown name leaves the selection as it was.
    void SelectGame(const std::string &name)
    {
        for (int i = 0; i < GameList()->topLevelItemCount(); ++i)
            if (GameList()->topLevelItem(i)->text(0).toStdString() == name) {
                GameList()->clearSelection();
                GameList()->topLevelItem(i)->setSelected(true);
            }
    }
    // The selection is cleared once and then extended, so several rows can end up selected. Names
    // that are not listed are skipped without an error.
    void SelectMods(const std::vector<std::string> &names)
    {
        GameMods()->clearSelection();
        for (int i = 0; i < GameMods()->topLevelItemCount(); ++i)
            for (const std::string &name : names)
                if (GameMods()->topLevelItem(i)->text(0).toStdString() == name)
                    GameMods()->topLevelItem(i)->setSelected(true);
    }
    // The shown row of an add-on: its caption and columns 7 and 8 ("DL",
    // "Update?").
    std::string Row(const std::string &name)
    {
        for (int i = 0; i < GameMods()->topLevelItemCount(); ++i) {
            QTreeWidgetItem *item = GameMods()->topLevelItem(i);
            if (item->text(0).toStdString() == name)
                return name + " " + item->text(7).toStdString() + "/" + item->text(8).toStdString();
        }
        // A row that is not listed gives "none", so a failed comparison prints something readable.
        return "none";
    }
    // Reads the record from the form's own items, not from the tree widget. It returns null for an
    // add-on that is not listed. Callers that pass on get() rely on the returned pointer living
    // until the end of that statement.
    std::shared_ptr<TKEZData> RecordOf(const std::string &name)
    {
        for (const TZULViewItem &item : form->Items("GameMods"))
            if (item.Text == name)
                return std::any_cast<std::shared_ptr<TKEZData>>(item.Object);
        return nullptr;
    }
    // The path ends with a separator, so the tests append file names to it directly.
    std::string DoomFolder() { return app->GetGameCustomPath(5); }
    // The tab is shown first because that fills the game list; selecting doom then loads its
    // add-ons.
    void OpenDoom()
    {
        form->HandleAddOnsShow();
        SelectGame("doom");
    }

    // Archive bytes by add-on id, as the download route serves them.
    std::map<std::string, std::string> Zips;
};

TEST_F(MainWindowAddOns, TheGameListHoldsTheGamesThatTakeAddOnsAndFollowsTheRestriction)
{
    TTestMainForm &f = *form;
    f.HandleAddOnsShow();
    // Quake is left out because it takes neither mods nor maps. Heretic is listed although no
    // profile has it, since the restriction is still off.
    EXPECT_EQ(Column(GameList(), 0), (std::vector<std::string>{"doom", "Duke", "Heretic"}));
    // No game is selected yet, so everything that works on a game's add-ons is off.
    for (const char *name : {"ModRefreshBtn", "AddModBtn", "ModsFilter", "SearchFilter", "miAddMod"})
        EXPECT_FALSE(f.Enabled(name)) << name;
    // A game outside the active profile is drawn grey.
    auto record = [&](int row) {
        return std::any_cast<std::shared_ptr<TKEZData>>(f.Items("GameList")[static_cast<size_t>(row)].Object);
    };
    // Row 2 is Heretic, which is not in Main; row 0 is doom, which is.
    EXPECT_EQ(f.GameListCustomDrawItem(record(2).get()).FontColor, 0x808080u);
    EXPECT_NE(f.GameListCustomDrawItem(record(0).get()).FontColor, 0x808080u);

    // With the restriction on, the next opening lists the profile's games;
    // switching the profile rebuilds the list at the next opening.
    app->Config().RestrictGameAddOnList = true;
    // From here on the list is rebuilt through the GUI event queue, so the test has to pump it
    // before the new rows can be seen.
    TestGUIPump pump;
    CreateGUIEventQueue();
    f.MainAddOnsSheetShow();
    // The list still has its three rows until the queued rebuild has run, so the size tells when
    // it is done.
    EXPECT_TRUE(pump.PumpUntil([&] { return Column(GameList(), 0).size() == 2; }));
    EXPECT_EQ(Column(GameList(), 0), (std::vector<std::string>{"doom", "Duke"}));
    ChooseProfile("Second");
    f.MainAddOnsSheetShow();
    EXPECT_TRUE(pump.PumpUntil([&] { return Column(GameList(), 0).size() == 1; }));
    EXPECT_EQ(Column(GameList(), 0), std::vector<std::string>{"Duke"});
    // Nothing changed: the list stays as it is.
    SelectGame("Duke");
    f.MainAddOnsSheetShow();
    // Runs whatever the showing may have queued, so an unwanted rebuild would happen before the
    // check. The surviving selection shows that there was none.
    pump.RunPending();
    EXPECT_EQ(GameList()->selectedItems().size(), 1);
    // The form is destroyed while the queue still exists, and only then the queue.
    form.reset();
    DestroyGUIEventQueue();
}

TEST_F(MainWindowAddOns, TheFiltersPickTheAddOnsListedWithoutFetchingAgain)
{
    TTestMainForm &f = *form;
    OpenDoom();
    // Opening the game costs one fetch. The same count after all the filters shows that they work
    // on the records already loaded.
    EXPECT_EQ(Requests("GET", "/api/zul/gamecustomobjects"), 1);
    // By name, whatever the case.
    EXPECT_EQ(Column(GameMods(), 0), (std::vector<std::string>{"big total", "Episode Maps", "Sounds"}));
    EXPECT_EQ(Row("Episode Maps"), "Episode Maps No/No");
    EXPECT_TRUE(f.Enabled("ModRefreshBtn"));
    EXPECT_TRUE(f.Enabled("miLocalFiles"));
    EXPECT_FALSE(f.Enabled("DownloadModBtn"));
    // "Local Files" opens the game's add-on folder, made when missing.
    f.OpenAddOnLocalFolder();
    // The test form records the folder in Opened, so the test can compare the path.
    EXPECT_EQ(f.Opened, std::vector<std::string>{DoomFolder()});
    EXPECT_TRUE(fs::is_directory(DoomFolder()));

    // Each case sets one filter alone. The first lists the add-ons with is_owner, the second those
    // with game_type 3. SinglePlayerFilter 2 wants allow_singleplayer and 1 wants it absent.
    // DownloadedFilter 2 finds nothing because no archive has been fetched.
    struct TCase {
        const char *Filter;
        int Index;
        std::vector<std::string> Listed;
    } cases[] = {
        {"ModsFilter", 1, {"big total", "Episode Maps"}},
        {"MultiplayerTypeFilter", 3, {"big total"}},
        {"SinglePlayerFilter", 2, {"Episode Maps"}},
        {"SinglePlayerFilter", 1, {"big total", "Sounds"}},
        {"DownloadedFilter", 2, {}},
        {"ModeFilter", 2, {"big total"}},
        {"CategoryFilter", 4, {"Sounds"}},
    };
    for (const TCase &c : cases) {
        auto *box = f.Control<QComboBox>(c.Filter);
        box->setCurrentIndex(c.Index);
        EXPECT_EQ(Column(GameMods(), 0), c.Listed) << c.Filter << " " << c.Index;
        // Back to entry 0, which lists everything, so that the next case does not combine with
        // this one.
        box->setCurrentIndex(0);
    }
    auto *search = f.Control<QLineEdit>("SearchFilter");
    // A single "s" leaves all three rows listed, even "big total", whose name has no such letter.
    search->setText("s");
    EXPECT_EQ(Column(GameMods(), 0).size(), 3u);
    // Blanks around the text and its case are ignored, so " MA " finds "Episode Maps".
    search->setText(" MA ");
    EXPECT_EQ(Column(GameMods(), 0), std::vector<std::string>{"Episode Maps"});
    search->clear();
    EXPECT_EQ(Requests("GET", "/api/zul/gamecustomobjects"), 1);

    // "Refresh" fetches again; the sort follows the header.
    f.ReloadAddOnList();
    EXPECT_EQ(Requests("GET", "/api/zul/gamecustomobjects"), 2);
    // The list is already sorted by column 0 ascending, so a click there turns it round.
    f.GameModsColumnClick(0);
    EXPECT_EQ(Column(GameMods(), 0), (std::vector<std::string>{"Sounds", "Episode Maps", "big total"}));
    // Another column starts ascending. Column 4 shows added_by, which puts Kai before the two rows
    // of Zoe.
    f.GameModsColumnClick(4);
    EXPECT_EQ(Column(GameMods(), 4), (std::vector<std::string>{"Kai", "Zoe", "Zoe"}));
}

TEST_F(MainWindowAddOns, TheSelectionEnablesWhatTheAddOnAllows)
{
    TTestMainForm &f = *form;
    OpenDoom();
    // This add-on is the user's own, unrated and not downloaded: it can be edited, deleted and
    // fetched, but there are no reviews to show and no local files to delete.
    SelectMods({"Episode Maps"});
    EXPECT_TRUE(f.Enabled("EditModBtn"));
    EXPECT_TRUE(f.Enabled("miDeleteMod"));
    EXPECT_TRUE(f.Enabled("DownloadModBtn"));
    EXPECT_FALSE(f.Enabled("ReviewsBtn"));
    EXPECT_FALSE(f.Enabled("DeleteLocalModBtn"));
    EXPECT_EQ(f.Control("RateBtn")->toolTip().toStdString(), "Be the first to rate this game add-on!");
    // The name after "by" is the author, Kai, and not Zoe, who added it. "big total" has no
    // author, so its caption further down ends after the name.
    EXPECT_EQ(f.Text("ModDetailsCaptionPanel"), " Episode Maps by Kai");
    EXPECT_EQ(f.Text("ModDescription"), "Six maps.");

    SelectMods({"big total"});
    EXPECT_EQ(f.Control("RateBtn")->toolTip().toStdString(), "Rate this game add-on!");
    EXPECT_TRUE(f.Enabled("miModReviews"));
    EXPECT_EQ(f.Text("ModDetailsCaptionPanel"), " big total");

    // Two own add-ons: neither editing nor deleting.
    SelectMods({"big total", "Episode Maps"});
    EXPECT_FALSE(f.Enabled("EditModBtn"));
    EXPECT_FALSE(f.Enabled("DeleteModBtn"));
    // Downloading works on several add-ons at once, unlike editing and deleting.
    EXPECT_TRUE(f.Enabled("DownloadModBtn"));
    SelectMods({"Sounds"});
    // "Sounds" has no is_owner, so it cannot be edited even when selected alone.
    EXPECT_FALSE(f.Enabled("EditModBtn"));

    // A failed rating or review fetch says why.
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/userRating", ZulFail(3, "Rating is closed."));
    // The fetch comes before any dialog, so a refusal ends in a message box with the service's own
    // text.
    f.RateSelectedAddOn();
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/reviews", ZulFail(4, "No reviews."));
    f.ShowAddOnReviews();
    EXPECT_TRUE(app->R.Has("box: Rating is closed."));
    EXPECT_TRUE(app->R.Has("box: No reviews."));

    // An empty selection switches the download off and clears the details caption.
    GameMods()->clearSelection();
    EXPECT_FALSE(f.Enabled("DownloadModBtn"));
    EXPECT_EQ(f.Text("ModDetailsCaptionPanel"), "");
}

TEST_F(MainWindowAddOns, DownloadsUnpackIntoTheirFoldersAndLocalDeletionUndoesThem)
{
    TTestMainForm &f = *form;
    // The two archives cover both targets: a map goes into the game's "MAPS" folder, a standalone
    // mod into a folder named after its archive, "BigTC".
    Zips["m1"] = BuildZip({Stored("e1m1.wad", "map"), Stored("readme.txt", "hi")});
    Zips["m2"] = BuildZip({Stored("tc.wad", "tc"), Stored("setup.exe", "MZ")});
    std::vector<std::string> labels;
    f.OnProgressLabel = [&](const std::string &l) { labels.push_back(l); };
    OpenDoom();
    SelectMods({"Episode Maps", "big total"});
    f.DownloadAddOns();
    // The batch follows the order of the list, not the order in which the names were selected.
    // Each archive is unpacked before the next download begins.
    EXPECT_EQ(labels, (std::vector<std::string>{"Downloading [BigTC.zip]...", "Extracting [BigTC.zip]...",
                                               "Downloading [maps.zip]...", "Extracting [maps.zip]..."}));
    EXPECT_EQ(f.ProgressForm(), nullptr);
    EXPECT_EQ(app->R.Count("box: "), 0);
    const std::string doom = DoomFolder();
    EXPECT_TRUE(fs::exists(doom + "MAPS/e1m1.wad"));
    EXPECT_TRUE(fs::exists(doom + "BigTC/tc.wad"));
    // The archive contains setup.exe, but the program is not unpacked with the other file.
    EXPECT_FALSE(fs::exists(doom + "BigTC/setup.exe"));
    // The archive itself stays in the game's add-on folder after unpacking.
    EXPECT_TRUE(fs::exists(doom + "maps.zip"));
    // The two words are the "DL" and "Update?" columns: downloaded, and no update needed.
    EXPECT_EQ(Row("Episode Maps"), "Episode Maps Yes/No");
    EXPECT_EQ(Row("big total"), "big total Yes/No");
    EXPECT_TRUE(f.GameModsCustomDrawItem(RecordOf("big total").get()).Bold);
    EXPECT_TRUE(f.Enabled("DeleteLocalModBtn"));
    EXPECT_TRUE(f.Enabled("DownloadModBtn"));
    // The download is also entered in the cache, under the add-on's id and its game's.
    EXPECT_TRUE(app->CustomCacheExists("m1", 5));

    // The downloaded filter now knows them.
    f.Control<QComboBox>("DownloadedFilter")->setCurrentIndex(2);
    // The same filter entry found nothing before the download.
    EXPECT_EQ(Column(GameMods(), 0), (std::vector<std::string>{"big total", "Episode Maps"}));
    f.Control<QComboBox>("DownloadedFilter")->setCurrentIndex(0);

    // A downloaded add-on whose archive changed on the service is red.
    TKEZData changed(R"({"downloaded":true,"needs_update":true})");
    // Colours are written blue, green, red, so the lowest byte set to FF is pure red.
    EXPECT_EQ(f.GameModsCustomDrawItem(&changed).FontColor, 0x0000FFu);

    // Several selected: only the downloaded ones are deleted.
    labels.clear();
    // "Sounds" was never downloaded, so it gets no progress label and is passed over.
    SelectMods({"Episode Maps", "Sounds"});
    f.DeleteLocalAddOnFiles();
    EXPECT_EQ(labels, std::vector<std::string>{"Deleting local files for [Episode Maps]..."});
    EXPECT_FALSE(fs::exists(doom + "MAPS/e1m1.wad"));
    // The cache entry goes along with the unpacked files, and the row falls back to "No/No" and
    // loses its bold type.
    EXPECT_FALSE(app->CustomCacheExists("m1", 5));
    EXPECT_EQ(Row("Episode Maps"), "Episode Maps No/No");
    EXPECT_FALSE(f.GameModsCustomDrawItem(RecordOf("Episode Maps").get()).Bold);
    // The add-on that was not selected keeps its files.
    EXPECT_TRUE(fs::exists(doom + "BigTC/tc.wad"));
}

TEST_F(MainWindowAddOns, AFailedDownloadOrABrokenArchiveEndsTheBatchAndMarksNothing)
{
    TTestMainForm &f = *form;
    OpenDoom();
    const std::string doom = DoomFolder();
    // An older archive is on disk, but the service has none now.
    fs::create_directories(doom);
    // Zips has no entry for m3, so the request is answered with 404 while this older archive lies
    // in the folder.
    std::ofstream(doom + "snd.zip", std::ios::binary) << BuildZip({Stored("old.wav", "x")});
    SelectMods({"Sounds"});
    f.DownloadAddOns();
    EXPECT_EQ(app->R.Count("box: "), 1);
    // The old archive must not be unpacked in place of the one that failed to arrive.
    EXPECT_FALSE(fs::exists(doom + "old.wav"));
    EXPECT_EQ(Row("Sounds"), "Sounds No/No");

    // An archive that cannot be opened is deleted.
    Zips["m3"] = "not a zip";
    // "Sounds" is still selected after the failed batch, so the second try needs no new selection.
    f.DownloadAddOns();
    EXPECT_TRUE(app->R.Has("box: Unable to extract zip file."));
    // Deleting the broken file also replaces the older archive, so neither is left behind to be
    // taken for a good one.
    EXPECT_FALSE(fs::exists(doom + "snd.zip"));
    EXPECT_EQ(Row("Sounds"), "Sounds No/No");
    EXPECT_EQ(f.ProgressForm(), nullptr);
    // The button is on again, so the user can retry.
    EXPECT_TRUE(f.Enabled("DownloadModBtn"));
}

TEST_F(MainWindowAddOns, DeletingAnOwnAddOnAsksAndRemovesItEverywhere)
{
    TTestMainForm &f = *form;
    OpenDoom();
    SelectMods({"Episode Maps"});
    // The test form answers its questions with this value and collects their texts in Asked.
    f.Answer = false;
    f.DeleteSelectedAddOn();
    EXPECT_EQ(f.Asked, std::vector<std::string>{"Are you sure?"});
    // Saying no ends the deletion before any request is sent.
    EXPECT_EQ(Requests("DELETE", "/api/zul/gamecustomobject"), 0);

    svc.AnswerJSON("DELETE", "/api/zul/gamecustomobject", ZulFail(9, "Add-on is in use."));
    f.Answer = true;
    f.DeleteSelectedAddOn();
    EXPECT_TRUE(app->R.Has("box: Add-on is in use."));
    // When the service refuses, all three rows stay, because the add-on still exists there.
    EXPECT_EQ(GameMods()->topLevelItemCount(), 3);

    // Scripting the same route again replaces the failing answer.
    svc.AnswerJSON("DELETE", "/api/zul/gamecustomobject", ZulOk());
    f.DeleteSelectedAddOn();
    EXPECT_EQ(svc.Requests().back().Param("id"), "m1");
    EXPECT_EQ(Column(GameMods(), 0), (std::vector<std::string>{"big total", "Sounds"}));
    // The add-on must leave the game object as well as the list.
    EXPECT_FALSE(app->getGameObject(5)->CustomObjectExists("m1"));
    // The file on disk is checked too, since a leftover entry could come back when it is next
    // read. The quotes in the search text keep it from matching a longer id.
    EXPECT_EQ(LoadTextFileUTF8(app->GameCustomObjectsFileName(5)).find("\"m1\""), std::string::npos);
    EXPECT_FALSE(f.Enabled("DeleteModBtn"));
    EXPECT_EQ(static_cast<TMainStatusBar *>(f.StatusBar())->PanelText(1), "");
}

TEST_F(MainWindowAddOns, RebuildingTheCacheShowsItsProgressAndKeepsTheGame)
{
    TTestMainForm &f = *form;
    OpenDoom();
    // Two entries, both of game 5, give the "of 2" in the progress labels below.
    svc.AnswerJSON("GET", "/api/zul/gamecustomobjects/getCache",
                   ZulOk(R"("GameCustomObjects":[{"id":"m1","gameid":5,"filename":"maps.zip"},)"
                         R"({"id":"m3","gameid":5,"filename":"snd.zip"}])"));
    std::vector<std::string> labels;
    f.OnProgressLabel = [&](const std::string &l) { labels.push_back(l); };
    f.RebuildCacheBtnClick();
    EXPECT_EQ(labels, (std::vector<std::string>{"Processing object 1 of 2...", "Processing object 2 of 2..."}));
    // The test stops here without a selected row, because first() on an empty list is undefined.
    ASSERT_EQ(GameList()->selectedItems().size(), 1);
    EXPECT_EQ(GameList()->selectedItems().first()->text(0).toStdString(), "doom");
    // The add-ons of the selected game are listed again after the rebuild.
    EXPECT_EQ(GameMods()->topLevelItemCount(), 3);
    EXPECT_TRUE(f.Enabled("RebuildCacheBtn"));
    EXPECT_EQ(f.ProgressForm(), nullptr);
}

TEST_F(MainWindowAddOns, TheEditorAddsAnAddOnToTheListAndEditingOffersTheMissingArchive)
{
    TTestMainForm &f = *form;
    OpenDoom();
    TestGUIPump pump;
    CreateGUIEventQueue();
    svc.AnswerJSON("POST", "/api/zul/gamecustomobject", ZulOk(R"("ID":"m9")"));
    const std::string zip = dir.File("newmaps.zip");
    std::ofstream(zip, std::ios::binary) << BuildZip({Stored("e2m1.wad", "x")});
    bool okEnabled = false;
    // The callback is registered before AddAddOn, which opens the editor and does not return until
    // it closes.
    WhenShown("GameModForm", [&](QWidget *w) {
        auto *editor = static_cast<TGameModForm *>(w);
        editor->SelectGameModFile(zip);
        editor->SetText("ModName", "New Maps");
        editor->SetItemIndex("GameType", 0);
        // Setting the text does not count as typing, so the signal is emitted by hand to let the
        // editor react to the new name.
        emit editor->Get<QLineEdit>("ModName")->textEdited("New Maps");
        okEnabled = editor->Enabled("btnOk");
        if (!okEnabled) {
            // Without this the editor would stay open and the test would never return from
            // AddAddOn. The flag carries the failure out to the ASSERT below.
            editor->reject();
            return;
        }
        editor->ClickOk();
        // The upload goes on after the click and needs the GUI queue to finish, so the queue is
        // pumped until it has ended.
        pump.PumpUntil([&] { return !editor->Uploading(); });
    });
    f.AddAddOn();
    ASSERT_TRUE(okEnabled);
    // The archive came from this machine, so the new add-on counts as downloaded at once. Its id,
    // m9, is the one the service answered with.
    EXPECT_EQ(Row("New Maps"), "New Maps Yes/No");
    EXPECT_NE(LoadTextFileUTF8(app->GameCustomObjectsFileName(5)).find("\"m9\""), std::string::npos);

    // Editing an own add-on whose archive is not here offers the download
    // first; a cancelled editor changes nothing.
    SelectMods({"Episode Maps"});
    f.Answer = false;
    // The editor still opens after the download is declined, so it has to be closed here.
    WhenShown("GameModForm", [](QWidget *w) { static_cast<TGameModForm *>(w)->reject(); });
    f.GameModsDblClick();
    EXPECT_EQ(f.Asked, std::vector<std::string>{"Zip file does not exist in cache folder.\nWould you like to "
                                                "download it now?"});
    // Declining the question means that no archive is requested.
    EXPECT_EQ(Requests("GET", "/api/zul/gamecustomobject/download"), 0);
    EXPECT_EQ(Row("Episode Maps"), "Episode Maps No/No");
    form.reset();
    DestroyGUIEventQueue();
}
