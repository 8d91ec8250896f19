// The add-on editor's rules (selectable entries, file limits, the OK rule,
// the upload record) and its upload and cache copy against the stand-in
// service, through the GUI event queue.
#include "core/addonedit.h"
#include "foundation/KEZGUIUtils.h"
#include "tests/core/games_fakes.h"
#include "tests/support/gui_pump.h"
#include "tests/support/zip_builder.h"

#include <filesystem>
#include <fstream>

using namespace zul;
using namespace zul::test;

namespace {

// Doom (5): wads listed, DeHackEd, DeuSF, two files at most. Heretic (6):
// per-extension limits. Quake (7): a mod folder. Hexen (8): maps only.
const std::string kGames =
    R"({"RequestDateTime":45000.5,"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[)"
    R"({"ID":5,"Name":"Doom","IsActive":true,"HasMods":true,"HasMaps":true,"MustSelectModFiles":true,)"
    R"("ModFileExtension":"WAD","AllowDeHacked":true,"AllowDeuSF":true,"ModFileLimit":2},)"
    R"({"ID":6,"Name":"Heretic","IsActive":true,"HasMods":true,"MustSelectModFiles":true,)"
    R"("ModFileExtensions":"WAD,PK3","ModFileExtensionLimits":"WAD=1,PK3=2"},)"
    R"({"ID":7,"Name":"Quake","IsActive":true,"HasMods":true,"MustSetModFolder":true,"ModFolderNameLimit":8},)"
    R"({"ID":8,"Name":"Hexen","IsActive":true,"HasMaps":true,"MustSelectMapFiles":true,"MapFileExtension":"WAD"}]})";

using TForm = TRecordingView<TZULControlsView>;

// Fixture for the editor's rules: the games above are loaded, a user is logged in and one editor
// is ready. The tests drive it through a recording view, setting controls and reading them back by
// name.
class AddOnEditTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        GamesClientTest::SetUp();
        LoadGames(kGames);
        Login(R"("ID":7)");
        editor = std::make_unique<TZULAddOnEditor>(*client);
    }
    void TearDown() override
    {
        // The editor was built on *client, so it goes before the base class tears down its part.
        // Left to the member's own destruction, it would outlive that step.
        editor.reset();
        GamesClientTest::TearDown();
    }
    // Writes a zip whose entries are stored with "data of " plus their name as content, and
    // returns its path.
    std::string Zip(const std::string &name, const std::vector<std::string> &entries)
    {
        std::vector<TRawEntry> raw;
        for (const std::string &e : entries)
            raw.push_back(Stored(e, "data of " + e));
        return WriteFile(name, BuildZip(raw));
    }
    std::vector<std::string> Texts(const TForm &f, const std::string &n) const
    {
        std::vector<std::string> out;
        for (const TZULViewItem &i : f.Get(n).Items)
            out.push_back(i.Text);
        return out;
    }
    // Looks the entry up by text because rows shift as files move between the lists. A missing
    // entry fails the test here, but the ASSERT leaves just this helper and the caller goes on.
    void Pick(TForm &f, const std::string &list, const std::string &entry)
    {
        auto texts = Texts(f, list);
        auto it = std::find(texts.begin(), texts.end(), entry);
        ASSERT_NE(it, texts.end()) << entry;
        f.SetItemIndex(list, static_cast<int>(it - texts.begin()));
    }
    // Fills what every add needs but the zip.
    void Describe(TForm &f)
    {
        f.SetText("ModName", "Big Maps");
        // The lists have to be filled before an index is set in them. Index 0 of GameType is sent
        // as gameTypeId 1, so list positions count from 0 and ids from 1.
        f.C["GameType"].Items = TFakeUserGameForm::Fixed({"Any", "Deathmatch Only", "Co-Op Only", "None"});
        f.SetItemIndex("GameType", 0);
        f.C["CustomObjectCategory"].Items = TFakeUserGameForm::Fixed({"Mods", "Maps"});
        f.SetItemIndex("CustomObjectCategory", 0);
        f.C["ModMode"].Items = TFakeUserGameForm::Fixed({"Live", "Test"});
        f.C["CustomObjectType"].Items = TFakeUserGameForm::Fixed({"Modification", "User Map"});
        f.SetItemIndex("CustomObjectType", 0);
        f.SetItemIndex("ModMode", 0);
    }

    std::unique_ptr<TZULAddOnEditor> editor;
};

TEST_F(AddOnEditTest, ZipEntriesTheGameTakesAreOffered)
{
    TForm f;
    // A null record goes with dmAdd; the edit tests pass dmEdit and the add-on's record instead.
    editor->Setup(f, dmAdd, client->getGameObject(5), nullptr);
    EXPECT_EQ(f.Caption, "Add Game Add-On - [Doom]");
    // WAD comes from the game's ModFileExtension and DEH is added because AllowDeHacked is set.
    // The limit in the next label is its ModFileLimit of 2.
    EXPECT_EQ(f.Text("FilesLabel"), "Files [WAD,DEH]");
    EXPECT_EQ(f.Text("ModFilesLabel"), "Files (2 file limit)");
    EXPECT_EQ(f.Text("ModSetup"), "tsSelectFiles");
    std::string error;
    ASSERT_TRUE(editor->ZipChosen(f, Zip("a.zip", {"b.wad", "maps/A.WAD", "readme.txt", "fix.deh", "noext"}), error));
    // readme.txt and noext are left out, A.WAD is taken although its ending is in capitals, and
    // the folder stays part of the entry. The list is sorted, not in zip order: b.wad was packed
    // before maps/A.WAD but fix.deh now stands between them.
    EXPECT_EQ(Texts(f, "FilesInZip"), (std::vector<std::string>{"b.wad", "fix.deh", "maps/A.WAD"}));
    EXPECT_FALSE(f.Get("btnOk").Enabled);  // no name yet

    // A file that is no zip has to clear the entries of the previous one; otherwise files could be
    // chosen that the named zip does not hold.
    EXPECT_FALSE(editor->ZipChosen(f, WriteFile("bad.zip", "not a zip"), error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(Texts(f, "FilesInZip").empty());
}

TEST_F(AddOnEditTest, FileLimitsLeaveDeHackEdOut)
{
    TForm f;
    editor->Setup(f, dmAdd, client->getGameObject(5), nullptr);
    std::string error, msg;
    ASSERT_TRUE(editor->ZipChosen(f, Zip("a.zip", {"a.wad", "b.wad", "c.wad", "one.deh", "two.deh"}), error));
    // The DeHackEd files are mixed in on purpose. If they counted, the limit of 2 would be reached
    // after a.wad and two.deh would be refused; as it is, all four move and c.wad is the first
    // refusal.
    for (const char *e : {"one.deh", "a.wad", "two.deh", "b.wad"}) {
        Pick(f, "FilesInZip", e);
        EXPECT_EQ(editor->AddModToList(f, msg), TZULAddOnEditor::arMoved) << e;
    }
    Pick(f, "FilesInZip", "c.wad");
    EXPECT_EQ(editor->AddModToList(f, msg), TZULAddOnEditor::arRefused);
    EXPECT_EQ(msg, "Cannot exceed file limit of 2.");
    EXPECT_EQ(editor->DeHackedCount(), 2);

    // Removing one of two DeHackEd files keeps the flag; the last clears it.
    Pick(f, "ModFiles", "one.deh");
    editor->RemoveModFromList(f);
    EXPECT_TRUE(editor->RequiresDeHacked());
    Pick(f, "ModFiles", "two.deh");
    editor->RemoveModFromList(f);
    EXPECT_FALSE(editor->RequiresDeHacked());
    // Removed files go back into their sorted places in the zip's list. c.wad stands there because
    // its refusal did not move it.
    EXPECT_EQ(Texts(f, "FilesInZip"), (std::vector<std::string>{"c.wad", "one.deh", "two.deh"}));
    EXPECT_EQ(Texts(f, "ModFiles"), (std::vector<std::string>{"a.wad", "b.wad"}));

    // Per-extension limits.
    TForm h;
    // A second editor with its own view, so the Doom selection and its DeHackEd count play no part
    // in these limits.
    TZULAddOnEditor heretic(*client);
    heretic.Setup(h, dmAdd, client->getGameObject(6), nullptr);
    ASSERT_TRUE(heretic.ZipChosen(h, Zip("h.zip", {"a.wad", "b.wad", "x.pk3"}), error));
    // WAD=1 and PK3=2 are counted apart: a.wad uses up the WAD limit, b.wad is refused, and x.pk3
    // still moves.
    Pick(h, "FilesInZip", "a.wad");
    EXPECT_EQ(heretic.AddModToList(h, msg), TZULAddOnEditor::arMoved);
    Pick(h, "FilesInZip", "b.wad");
    EXPECT_EQ(heretic.AddModToList(h, msg), TZULAddOnEditor::arRefused);
    EXPECT_EQ(msg, "Cannot exceed limit of 1 WAD file.");
    Pick(h, "FilesInZip", "x.pk3");
    EXPECT_EQ(heretic.AddModToList(h, msg), TZULAddOnEditor::arMoved);
}

TEST_F(AddOnEditTest, UploadRecordCountsDeuSFAndQuotesFiles)
{
    TForm f;
    editor->Setup(f, dmAdd, client->getGameObject(5), nullptr);
    Describe(f);
    std::string error, msg;
    // music.wad stays in the zip's list on purpose: it is named as the DeuSF wad below and not
    // chosen as an ordinary file.
    ASSERT_TRUE(editor->ZipChosen(f, Zip("a.zip", {"my maps.wad", "fix.deh", "music.wad"}), error));
    for (const char *e : {"my maps.wad", "fix.deh"}) {
        Pick(f, "FilesInZip", e);
        editor->AddModToList(f, msg);
    }
    EXPECT_TRUE(f.Get("btnOk").Enabled);
    // Method 0 counts my maps.wad and music.wad, which gives 2; method 1 counts my maps.wad alone.
    // fix.deh is in neither number, in line with the file limit.
    struct {
        int Method;
        int FileCount;
    } cases[] = {{0, 2}, {1, 1}};  // "Append" counts the appended wad
    for (auto c : cases) {
        editor->SetDeuSF("music.wad", c.Method);
        // The record is built again in each pass, since SetDeuSF changes what it must hold.
        editor->BuildUploadRecord(f);
        const TKEZData &r = editor->UploadRecord();
        EXPECT_EQ(r.GetIntValue("fileCount"), c.FileCount);
        // Names are joined by commas, and the one with a blank is quoted so that it can be told
        // apart. music.wad is missing because it travels as the DeuSF wad.
        EXPECT_EQ(r.GetStringValue("files"), "\"my maps.wad\",fix.deh");
        EXPECT_TRUE(r.GetBoolValue("requiresDeHacked"));
        EXPECT_TRUE(r.GetBoolValue("requiresDeuSF"));
        EXPECT_EQ(r.GetIntValue("deuSFMethod"), c.Method);
        EXPECT_EQ(r.GetIntValue("gameTypeId"), 1);
    }
    // The chosen DeuSF wad opens its picker instead of moving.
    Pick(f, "FilesInZip", "music.wad");
    // The result tells the dialog to open the picker, so the caller has to tell this value apart
    // from arMoved and arRefused.
    EXPECT_EQ(editor->AddModToList(f, msg), TZULAddOnEditor::arPickDeuSF);
}

TEST_F(AddOnEditTest, ZipSizeLimitIsInclusive)
{
    TForm f;
    editor->Setup(f, dmAdd, client->getGameObject(5), nullptr);
    std::string path = dir.File("big.zip"), msg;
    // resize_file works on an existing file, so an empty one is made first.
    std::ofstream(path).close();
    std::filesystem::resize_file(path, kAddOnUploadLimit);  // sparse
    f.SetText("ModFilename", path);
    // A file of exactly kAddOnUploadLimit bytes passes; one byte more is refused, and the message
    // names that excess of 1.
    EXPECT_TRUE(editor->CheckZip(f, msg)) << msg;
    std::filesystem::resize_file(path, kAddOnUploadLimit + 1);
    EXPECT_FALSE(editor->CheckZip(f, msg));
    EXPECT_EQ(msg, "File exceeds the 75MB upload limit by 1 bytes.");
    // The path is checked for existence too, so a file deleted after it was chosen is reported
    // before an upload starts.
    f.SetText("ModFilename", dir.File("gone.zip"));
    EXPECT_FALSE(editor->CheckZip(f, msg));
    EXPECT_EQ(msg, "Selected file does not exist.");
}

TEST_F(AddOnEditTest, EditKeepsOkOffUntilSomethingDiffers)
{
    auto game = client->getGameObject(7);
    TKEZData &list = *game->NeedData().GetObjectValue("Custom");
    TKEZData *mod = list.Add();
    // The record is part of the game's own list and the editor gets a pointer to it. For a game
    // with a mod folder, files holds the folder name, and game_type 2 has to come back as list
    // index 1.
    mod->Assign(TKEZData(R"({"id":"mod-9","hash":"h1","filename":"quake.zip","name":"Arena","object_type":1,)"
                         R"("category":1,"game_type":2,"mode":1,"author":"Kai","description":"d","files":"arena",)"
                         R"("deusfmethod":-1})"));
    TForm f;
    // Called before Setup, unlike in the add tests: Setup needs filled lists to select the
    // record's entries in. It also replaces the name Big Maps with Arena.
    Describe(f);
    editor->Setup(f, dmEdit, game, mod);
    EXPECT_EQ(f.Caption, "Edit Game Add-On - [Quake]");
    EXPECT_EQ(f.Text("ModSetup"), "tsModFolder");
    EXPECT_EQ(f.Text("ModFolderName"), "arena");
    EXPECT_EQ(f.Text("ModName"), "Arena");
    EXPECT_EQ(f.ItemIndex("GameType"), 1);
    EXPECT_FALSE(f.Get("btnOk").Enabled);
    f.SetText("OriginalAuthor", "Kai2");
    // DataChange works out the OK button again after an edit, by comparing the form with the
    // record.
    editor->DataChange(f);
    EXPECT_TRUE(f.Get("btnOk").Enabled);
    // The author is put back to the stored value, so the folder name is the one difference that
    // can turn the button on.
    f.SetText("OriginalAuthor", "Kai");
    f.SetText("ModFolderName", "arena2");
    editor->DataChange(f);
    EXPECT_TRUE(f.Get("btnOk").Enabled);
}

// Fixture for whole uploads. Each test creates the GUI event queue before Run and destroys it
// afterwards, because the editor reports its progress and its end through that queue.
class AddOnUploadTest : public AddOnEditTest {
protected:
    void Run(TForm &f)
    {
        // Reset first because a test may call Run twice; a flag left true would end the wait
        // before the second upload had reported.
        finished = false;
        editor->OnFinished = [this](bool ok, const std::string &error) {
            finished = true;
            result = ok;
            finalError = error;
        };
        editor->OnStatus = [this](const std::string &s) { statuses.push_back(s); };
        // The record is taken from the form before the upload starts, so what is sent is the state
        // of the form at this point.
        editor->BuildUploadRecord(f);
        editor->StartUpload(f.Checked("Standalone"), f.Text("ModFolderName"));
        // Handles queued events until OnFinished has run. The results are read after this, as
        // StartUpload returns before the upload is over.
        ASSERT_TRUE(pump.PumpUntil([this] { return finished; }));
    }
    // Opens the editor on an add-on of the user's own that the service
    // will let them update.
    TKEZData *EditOwnAddOn(TForm &f, const std::string &id)
    {
        svc.AnswerJSON("PUT", "/api/zul/gamecustomobject", ZulOk());
        auto game = client->getGameObject(7);
        TKEZData *mod = game->NeedData().GetObjectValue("Custom")->Add();
        // hash, filename and files describe the zip already stored with the service, which lets a
        // test save without choosing a new one. deusfmethod is -1 here, where the DeuSF test uses
        // 0 and 1.
        mod->Assign(TKEZData(R"({"id":")" + id +
                             R"(","hash":"h1","filename":"quake.zip","name":"Arena","object_type":1,)"
                             R"("category":1,"game_type":1,"mode":1,"files":"arena","deusfmethod":-1})"));
        Describe(f);
        editor->Setup(f, dmEdit, game, mod);
        // The caller gets the record inside the game's list, to see whether a finished update
        // reaches it.
        return mod;
    }
    TestGUIPump pump;
    // Written by the OnFinished callback and read by the tests; finished also ends the wait in
    // Run.
    bool finished = false, result = false;
    std::string finalError;
    // Gathers over repeated runs and is not emptied by Run, so a test compares it before starting
    // a second upload.
    std::vector<std::string> statuses;
};

TEST_F(AddOnUploadTest, AddUploadsThenCopiesAndExtractsIntoTheCache)
{
    CreateGUIEventQueue();
    // The id in this answer is the one the new add-on must carry from here on: in GameMod() and in
    // the cache lookup.
    svc.AnswerJSON("POST", "/api/zul/gamecustomobject", ZulOk(R"("ID":"mod-1")"));
    TForm f;
    editor->Setup(f, dmAdd, client->getGameObject(7), nullptr);
    Describe(f);
    // Quake asks for a mod folder with a name limit of 8; arena has 5 characters. The same name
    // becomes the folder the zip is extracted into.
    f.SetText("ModFolderName", "arena");
    std::string zip = Zip("arena.zip", {"pak0.pak", "maps/dm1.bsp"});
    f.SetText("ModFilename", zip);
    editor->DataChange(f);
    ASSERT_TRUE(f.Get("btnOk").Enabled);
    Run(f);
    DestroyGUIEventQueue();
    EXPECT_TRUE(result) << finalError;
    ASSERT_NE(editor->GameMod(), nullptr);
    EXPECT_EQ(editor->GameMod()->GetStringValue("id"), "mod-1");
    // The order matters: the service is told first and the cache is filled after it, which is why
    // a failed copy needs the clean-up tested next.
    EXPECT_EQ(statuses, (std::vector<std::string>{"Adding game add-on...", "Copying zip to cache and extracting..."}));
    std::string cache = client->GetGameCustomPath(7);
    // The cache keeps the zip under its own name next to the extracted folder, with the entry's
    // maps subfolder intact.
    EXPECT_TRUE(std::filesystem::exists(cache + "arena.zip"));
    EXPECT_TRUE(std::filesystem::exists(cache + "arena/maps/dm1.bsp"));
    EXPECT_TRUE(client->CustomCacheExists("mod-1", 7));
    EXPECT_FALSE(editor->Uploading());
}

TEST_F(AddOnUploadTest, UnreadableZipIsRemovedFromTheService)
{
    CreateGUIEventQueue();
    svc.AnswerJSON("POST", "/api/zul/gamecustomobject", ZulOk(R"("ID":"mod-2")"));
    TForm f;
    editor->Setup(f, dmAdd, client->getGameObject(7), nullptr);
    Describe(f);
    f.SetText("ModFolderName", "junk");
    // The file exists and is small, so the upload goes through and the failure comes with the
    // extraction, after the service has taken the add-on.
    f.SetText("ModFilename", WriteFile("junk.zip", "PK but not really"));
    Run(f);
    DestroyGUIEventQueue();
    EXPECT_FALSE(result);
    EXPECT_EQ(finalError, "Unable to extract zip file.\nAdd-on was removed from the cloud.");
    // An add-on that was just created is taken back with the id from the service's answer, so no
    // entry is left there without a usable local copy.
    EXPECT_EQ(svc.LastRequest().Method, "DELETE");
    EXPECT_EQ(svc.LastRequest().Param("id"), "mod-2");
    EXPECT_FALSE(std::filesystem::exists(client->GetGameCustomPath(7) + "junk.zip"));
}

TEST_F(AddOnUploadTest, EditWhoseNewZipCannotBeCachedLeavesTheAddOnOnTheService)
{
    CreateGUIEventQueue();
    TForm f;
    EditOwnAddOn(f, "mod-8");
    // The same unreadable zip as in the add test, now for an existing add-on. Here the record on
    // the service predates the edit, so deleting it would destroy more than this update.
    f.SetText("ModFilename", WriteFile("junk.zip", "PK but not really"));
    Run(f);
    DestroyGUIEventQueue();
    EXPECT_FALSE(result);
    EXPECT_EQ(finalError,
              "Unable to extract zip file.\nThe add-on on the service keeps the update; its local copy is not ready.");
    EXPECT_EQ(svc.LastRequest().Method, "PUT");
    // Goes through all recorded requests because a DELETE followed by another call would not show
    // in LastRequest.
    for (const auto &request : svc.Requests())
        EXPECT_NE(request.Method, "DELETE") << "an edited add-on was deleted from the service";
}

TEST_F(AddOnUploadTest, EditKeepingItsZipSendsNoFileAndCopiesNothing)
{
    CreateGUIEventQueue();
    TForm f;
    // No ModFilename is set after this, which is how the editor knows that the stored zip stays.
    TKEZData *mod = EditOwnAddOn(f, "mod-9");
    f.SetText("ModName", "Arena II");
    Run(f);
    DestroyGUIEventQueue();
    EXPECT_TRUE(result);
    // A single status: the stage that copies and extracts is skipped when there is no new zip.
    EXPECT_EQ(statuses, std::vector<std::string>{"Updating game add-on..."});
    TKEZData body(svc.LastRequest().Body);
    EXPECT_EQ(body.GetStringValue("name"), "Arena II");
    // The closing quote is part of the search text, so keys such as "files" or "filename" do not
    // match; what must be absent is the member named exactly file.
    EXPECT_EQ(body.AsJSON().find("\"file\""), std::string::npos);
    // A successful update is written into the game's list as well, so the new name is there
    // without loading the games again.
    EXPECT_EQ(mod->GetStringValue("name"), "Arena II");

    // A failed update reports the service's text.
    CreateGUIEventQueue();
    // Replaces the success answer set by EditOwnAddOn. The same form and editor are sent again, so
    // the answer is what makes this run fail.
    svc.AnswerJSON("PUT", "/api/zul/gamecustomobject", ZulFail(2300, "Not yours"));
    Run(f);
    DestroyGUIEventQueue();
    EXPECT_FALSE(result);
    EXPECT_EQ(finalError, "Not yours");
}

} // namespace
