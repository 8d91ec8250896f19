// The add-on cache: its folders, the build from the service's list, the
// markers, copying into a game folder with backups and undoing it, names
// from outside that try to leave their folder, the list views and the
// rating and review dialogs.
#include "tests/core/games_fakes.h"

#include "foundation/rsamd5.h"
#include "tests/support/zip_builder.h"

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace zul;
using namespace zul::test;
namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string, so comparing with non-empty text also proves
// that the file exists. Binary mode keeps the CR LF line ends of the markers visible.
std::string Read(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Missing parent folders are created and an existing file is replaced. The temporary stream closes
// at the end of the statement, so the text is on disk before the next call reads it.
void Write(const std::string &path, const std::string &text)
{
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// The usual path is to put an archive into the game's add-on folder, answer the cache list with an
// object that names it, and run BuildCustomCache. That leaves the extracted files beside the
// archive and a marker in a separate folder. Copying and undoing then work from the markers, so
// many tests compare marker text exactly.
class GamesCacheTest : public GamesClientTest {
protected:
    void SetUp() override
    {
        GamesClientTest::SetUp();
        game = std::make_unique<TZULGame>(*std::make_unique<TKEZData>(R"({"ID":12,"Name":"Doom","ModFileLimit":4})"));
    }
    // The service's cache list.
    void AnswerCache(const std::string &objects)
    {
        // The objects are pasted between the brackets as they are, so several are passed as one
        // string with commas between them.
        svc.AnswerJSON("GET", "/api/zul/gamecustomobjects/getCache", ZulOk(R"("GameCustomObjects":[)" + objects + "]"));
    }
    // The usual add-on: a program file, a map in a subfolder and a text.
    std::string PutArchive(const std::string &name = "mod1.zip")
    {
        // The readme is deflated while the other two entries are stored, so one archive covers
        // both ways of unpacking.
        const std::string readme = "add-on readme";
        std::string zip = BuildZip({Stored("SETUP.EXE", "MZ"), Stored("maps/e1m1.wad", "PWAD"),
                                    {"readme.txt", RawDeflate(readme), 8, Crc(readme), readme.size()}});
        Write(client->GetGameCustomPath(12) + name, zip);
        // The raw bytes are returned so that a test can compare their MD5 with the recorded hash.
        return zip;
    }
    // The suffix picks the kind: ".cache" lists what was extracted, ".copied" what went into a
    // game folder, and ".backup" the game files set aside. For "mod-1" the first ends in
    // "cache/12/mod-1.cache".
    std::string Marker(const std::string &id, const std::string &suffix)
    {
        return client->GetCustomMarkerPath(12) + id + suffix;
    }
    std::string ConfFile() { return paths.ProfileDir + "/.zulclient/conf/customcache.conf"; }
    // The archive must be in place before the build, which drops objects whose archive is missing.
    // Passing false is enough on a new profile, but once a build has completed, another call like
    // this does nothing.
    void BuildMod1()
    {
        PutArchive();
        AnswerCache(R"({"id":"mod-1","gameid":12,"filename":"mod1.zip","extract_subfolder":""})");
        client->BuildCustomCache(false);
    }
    // Every file below the temporary folder, relative to it.
    std::vector<std::string> AllFiles()
    {
        std::vector<std::string> files;
        for (const auto &e : fs::recursive_directory_iterator(dir.Path()))
            if (e.is_regular_file())
                files.push_back(fs::relative(e.path(), dir.Path()).string());
        // Relative paths keep the name of the temporary folder itself out of the text searches
        // made on this list.
        return files;
    }

    std::unique_ptr<TZULGame> game;
};

struct TCustomPathCase {
    std::string Setting;  // "<existing>" for a folder made by the test
    // True when the root follows the setting, false when it falls back to the profile's folder.
    bool Moves;
};

// An existing folder is used after trimming the blanks and adding a slash. An empty setting and a
// folder that does not exist both fall back to the profile.
TEST_F(GamesCacheTest, CacheRootFollowsTheSetting)
{
    std::string profileCustom = paths.ProfileDir + "/.zulclient/conf/custom/";
    std::string existing = dir.Path() + "/addons";
    fs::create_directories(existing);
    const TCustomPathCase cases[] = {{"", false}, {"  " + existing + "  ", true}, {dir.Path() + "/missing", false}};
    for (const TCustomPathCase &c : cases) {
        SCOPED_TRACE(c.Setting);
        // One client serves all the rows, so the root must be worked out anew on each call and not
        // remembered from the first.
        client->Config().GameCustomPath = c.Setting;
        std::string root = c.Moves ? existing + "/" : profileCustom;
        EXPECT_EQ(client->GetCustomPath(), root);
        EXPECT_EQ(client->GetGameCustomPath(12), root + "12/");
        EXPECT_EQ(client->GetCustomMarkerPath(12), root + "cache/12/");
        // The add-on lists stay in the profile.
        EXPECT_EQ(client->GameCustomObjectsFileName(12), profileCustom + "cache/12.custom.json");
    }
}

TEST_F(GamesCacheTest, BuildExtractsAndMarksAnArchive)
{
    std::string zip = PutArchive();
    // The list says "MOD1.ZIP" while the file is "mod1.zip", so the build has to match names
    // without case. The marker must then hold the name found on disk.
    AnswerCache(R"({"id":"mod-1","gameid":12,"filename":"MOD1.ZIP","extract_subfolder":""})");
    std::vector<std::string> progress;
    // The callback gets the position counted from 1, the total and the object, so a single object
    // reports "1/1 mod-1".
    client->BuildCustomCache(false, [&](TZULClient &, int i, int n, TKEZData &o) {
        progress.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + o.GetStringValue("id"));
    });

    std::string folder = client->GetGameCustomPath(12);
    EXPECT_EQ(progress, std::vector<std::string>{"1/1 mod-1"});
    EXPECT_EQ(Read(folder + "maps/e1m1.wad"), "PWAD");
    EXPECT_EQ(Read(folder + "readme.txt"), "add-on readme");
    // The program file is in the archive but must not remain after the build, and it is missing
    // from the marker too.
    EXPECT_FALSE(fs::exists(folder + "SETUP.EXE"));
    // The archive name found without regard to case; the marker lists what
    // stays, then the archive.
    EXPECT_EQ(Read(Marker("mod-1", ".cache")), "maps/e1m1.wad\r\nreadme.txt\r\nmod1.zip\r\n");
    // The hash covers the archive's bytes, not the extracted files.
    EXPECT_EQ(client->GetCustomHash("mod-1", 12), MD5Hex(zip));
    EXPECT_TRUE(client->CustomHashExists("mod-1", 12));
    TKEZData conf;
    ASSERT_TRUE(conf.LoadJSONFromFile(ConfFile()));
    EXPECT_TRUE(conf.GetBoolValue("CacheBuilt"));
    EXPECT_TRUE(conf.GetBoolValue("HashesBuilt"));
    // Both request flags must be written out as false. Testing the value alone could not tell that
    // from a missing key.
    EXPECT_TRUE(conf.KeyExists("Rebuild") && !conf.GetBoolValue("Rebuild"));
    EXPECT_TRUE(conf.KeyExists("Rehash") && !conf.GetBoolValue("Rehash"));
    EXPECT_EQ(client->Statuses.front(), "Building local game add-on cache...");
    EXPECT_EQ(client->Statuses[1], "Building local game add-on cache [Object 1 of 1]...");
    EXPECT_EQ(client->Statuses.back(), "Local game add-on cache build complete!");
}

TEST_F(GamesCacheTest, CompleteCacheIsLeftAloneUntilRehashIsAsked)
{
    BuildMod1();
    std::string readme = client->GetGameCustomPath(12) + "readme.txt";
    // The deleted file shows whether a build really ran: it stays away when the build is skipped
    // and comes back when the archive is extracted again.
    fs::remove(readme);
    svc.ClearRequests();
    client->BuildCustomCache(false);
    EXPECT_EQ(svc.RequestCount(), 0u);
    EXPECT_FALSE(fs::exists(readme));

    // Everything is marked as built, so Rehash alone must cause the single request and the new
    // extraction.
    Write(ConfFile(), R"({"CacheBuilt":true,"HashesBuilt":true,"Rebuild":false,"Rehash":true})");
    client->BuildCustomCache(false);
    EXPECT_EQ(svc.RequestCount(), 1u);
    EXPECT_EQ(Read(readme), "add-on readme");

    // A failed fetch keeps the file as it was.
    Write(ConfFile(), R"({"CacheBuilt":false})");
    svc.AnswerJSON("GET", "/api/zul/gamecustomobjects/getCache", ZulFail(5, "no"));
    client->BuildCustomCache(false);
    // The comparison is byte for byte, so a failed fetch may not even add the other flags. The
    // cache remains unbuilt in the file, although the closing status is still shown.
    EXPECT_EQ(Read(ConfFile()), R"({"CacheBuilt":false})");
    EXPECT_EQ(client->Statuses.back(), "Local game add-on cache build complete!");
}

// Two kinds of failure are covered: mod-1 was built earlier and its archive has since vanished,
// while mod-2 has an archive that cannot be read as a zip. Both must end up without a cache
// marker.
TEST_F(GamesCacheTest, BuildDropsMissingAndBrokenArchives)
{
    BuildMod1();
    // This marker is written by hand, without a real copy, to show that the build clears it along
    // with the cache and hash markers.
    Write(Marker("mod-1", ".copied"), "/games/doom/\r\nreadme.txt\r\n");
    fs::remove(client->GetGameCustomPath(12) + "mod1.zip");
    Write(client->GetGameCustomPath(12) + "bad.zip", "not a zip archive");
    AnswerCache(R"({"id":"mod-1","gameid":12,"filename":"mod1.zip"},{"id":"mod-2","gameid":12,"filename":"bad.zip"})");
    // True forces the build. The earlier one left the cache marked complete, so false would return
    // without looking at the new list.
    client->BuildCustomCache(true);

    EXPECT_FALSE(client->CustomCacheExists("mod-1", 12));
    EXPECT_FALSE(client->CustomHashExists("mod-1", 12));
    EXPECT_FALSE(client->CustomCopiedExists("mod-1", 12));
    // The cache marker took the extracted files with it.
    EXPECT_FALSE(fs::exists(client->GetGameCustomPath(12) + "readme.txt"));
    EXPECT_FALSE(fs::exists(client->GetGameCustomPath(12) + "bad.zip"));
    EXPECT_FALSE(client->CustomCacheExists("mod-2", 12));
}

// Each object tries a different way out: entry names inside the archive, the archive's file name,
// the subfolder to extract into, and the ID that marker names are made from. The one harmless
// entry, "ok.txt", must still be extracted, so a bad neighbour does not spoil the whole archive.
TEST_F(GamesCacheTest, NamesFromOutsideStayInTheirFolders)
{
    std::string root = client->GetCustomPath();
    Write(client->GetGameCustomPath(12) + "evil.zip",
          BuildZip({Stored("../escape.txt", "x"), Stored("..\\escape2.txt", "x"), Stored("/abs.txt", "x"),
                    Stored("ok.txt", "fine")}));
    // It lies one level above the game's folder, exactly where "../outside.zip" leads.
    Write(root + "outside.zip", BuildZip({Stored("o.txt", "o")}));
    Write(client->GetGameCustomPath(12) + "sub.zip", BuildZip({Stored("s.txt", "s")}));
    AnswerCache(R"({"id":"evil","gameid":12,"filename":"evil.zip"},)"
                R"({"id":"out","gameid":12,"filename":"../outside.zip"},)"
                R"({"id":"sub","gameid":12,"filename":"sub.zip","extract_subfolder":"../../x"},)"
                R"({"id":"../../../escape","gameid":12,"filename":"sub.zip"})");
    client->BuildCustomCache(true);

    EXPECT_EQ(Read(client->GetGameCustomPath(12) + "ok.txt"), "fine");
    EXPECT_EQ(Read(Marker("evil", ".cache")), "ok.txt\r\nevil.zip\r\n");
    // The archive outside the game's folder is neither read nor deleted.
    EXPECT_TRUE(fs::exists(root + "outside.zip"));
    EXPECT_FALSE(client->CustomCacheExists("out", 12));
    EXPECT_FALSE(client->CustomCacheExists("sub", 12));
    // The searches look for text anywhere in the relative path, so "s.txt" would also match a file
    // called "maps.txt". Keep such names out of this test's own files. The term "escape" covers
    // the entry names as well as markers named after the last object's ID.
    for (const std::string &f : AllFiles()) {
        EXPECT_EQ(f.find("escape"), std::string::npos) << f;
        EXPECT_EQ(f.find("abs.txt"), std::string::npos) << f;
        EXPECT_EQ(f.find("s.txt"), std::string::npos) << f;
        EXPECT_EQ(f.find("o.txt"), std::string::npos) << f;
    }
}

// The markers are written by hand with entries that lead out of their folders. From games/doom/,
// "../../victim.txt" arrives at the victim file. Deleting must skip such entries and still remove
// the markers themselves.
TEST_F(GamesCacheTest, EditedMarkersCannotReachOtherFiles)
{
    std::string victim = dir.Path() + "/victim.txt";
    Write(victim, "keep");
    std::string gamePath = dir.Path() + "/games/doom/";
    fs::create_directories(gamePath);
    Write(Marker("m", ".cache"), "../../../../../victim.txt\r\nm.zip\r\n");
    Write(Marker("m", ".copied"), gamePath + "\r\n../../victim.txt\r\n");
    Write(Marker("m", ".backup"), victim + "._bk\r\n");
    // The backup's text differs from the victim's, so a wrong restore would show up as "old" in
    // the victim file.
    Write(victim + "._bk", "old");
    client->DeleteCustomCopied("m", 12);
    client->DeleteCustomCache("m", 12);
    EXPECT_EQ(Read(victim), "keep");
    EXPECT_EQ(Read(victim + "._bk"), "old");
    EXPECT_FALSE(client->CustomCopiedExists("m", 12));
    EXPECT_FALSE(client->CustomCacheExists("m", 12));
}

// The two game files differ on purpose. The readme has no backup yet and gets one. The map already
// has one, so it is overwritten without a new backup, and the backup marker lists the readme
// alone.
TEST_F(GamesCacheTest, CopyBacksUpGameFilesAndUndoingRestoresThem)
{
    BuildMod1();
    std::string gamePath = dir.Path() + "/games/doom/";
    Write(gamePath + "readme.txt", "the game's own readme");
    Write(gamePath + "maps/e1m1.wad._bk", "an older backup");
    Write(gamePath + "maps/e1m1.wad", "another add-on's map");
    TKEZData selection(R"({"ID":"mod-1","Type":2})");

    EXPECT_TRUE(client->CopyCustomFiles("mod-1", *game, gamePath, selection));
    EXPECT_EQ(Read(gamePath + "readme.txt"), "add-on readme");
    EXPECT_EQ(Read(gamePath + "readme.txt._bk"), "the game's own readme");
    EXPECT_EQ(Read(gamePath + "maps/e1m1.wad"), "PWAD");
    // An existing backup is never replaced.
    EXPECT_EQ(Read(gamePath + "maps/e1m1.wad._bk"), "an older backup");
    // The first line is the game folder and the rest are names relative to it, which lets
    // validation follow a moved game by changing one line. The backup marker holds full paths
    // instead.
    EXPECT_EQ(Read(Marker("mod-1", ".copied")), gamePath + "\r\nmaps/e1m1.wad\r\nreadme.txt\r\n");
    EXPECT_EQ(Read(Marker("mod-1", ".backup")), gamePath + "readme.txt._bk\r\n");
    EXPECT_TRUE(client->ValidateCustomCopied("mod-1", 12, gamePath));

    client->DeleteCustomCopied("mod-1", 12);
    EXPECT_EQ(Read(gamePath + "readme.txt"), "the game's own readme");
    EXPECT_FALSE(fs::exists(gamePath + "readme.txt._bk"));
    // No backup was recorded for the map, so undoing simply deletes the copied file.
    EXPECT_FALSE(fs::exists(gamePath + "maps/e1m1.wad"));
    EXPECT_FALSE(client->CustomCopiedExists("mod-1", 12));
    EXPECT_FALSE(fs::exists(Marker("mod-1", ".backup")));
}

TEST_F(GamesCacheTest, ValidationFollowsAMovedGameAndUndoesAnIncompleteCopy)
{
    BuildMod1();
    std::string oldPath = dir.Path() + "/games/doom/", newPath = dir.Path() + "/moved/doom/";
    TKEZData selection(R"({"ID":"mod-1","Type":2})");
    // The false result does not mean that nothing was copied: after the move, validation finds all
    // the files. The game folder did not exist before and is created by the copy.
    EXPECT_FALSE(client->CopyCustomFiles("mod-1", *game, oldPath, selection));
    // Renaming needs the parent of the target to exist. The doom folder itself must not be created
    // here, since the rename supplies it.
    fs::create_directories(dir.Path() + "/moved");
    fs::rename(oldPath, newPath);
    EXPECT_TRUE(client->ValidateCustomCopied("mod-1", 12, newPath));
    // The marker still named the old folder. Having found the files in the new one, validation
    // rewrites the first line and leaves the names alone.
    EXPECT_EQ(Read(Marker("mod-1", ".copied")), newPath + "\r\nmaps/e1m1.wad\r\nreadme.txt\r\n");

    // One missing file makes the whole copy invalid, so the map that is still there is removed as
    // well, together with the marker.
    fs::remove(newPath + "readme.txt");
    EXPECT_FALSE(client->ValidateCustomCopied("mod-1", 12, newPath));
    EXPECT_FALSE(fs::exists(newPath + "maps/e1m1.wad"));
    EXPECT_FALSE(client->CustomCopiedExists("mod-1", 12));
    // Without a marker there is nothing valid; an empty one is removed.
    Write(Marker("mod-1", ".copied"), "");
    EXPECT_FALSE(client->ValidateCustomCopied("mod-1", 12, newPath));
    EXPECT_FALSE(client->CustomCopiedExists("mod-1", 12));
}

// For a game with a mod folder drive, a selection of type 1 drops the leading folder named in
// Folder, regardless of case: "Doom2/x.wad" with "doom2" arrives as "x.wad".
TEST_F(GamesCacheTest, ModificationsOfGamesWithModFoldersLoseTheirFolder)
{
    Write(client->GetGameCustomPath(12) + "mod.zip", BuildZip({Stored("Doom2/x.wad", "X")}));
    AnswerCache(R"({"id":"m2","gameid":12,"filename":"mod.zip"})");
    client->BuildCustomCache(true);
    TZULGame drive1(*std::make_unique<TKEZData>(R"({"ID":12,"ModFolderDrive":"1"})"));
    TKEZData selection(R"({"ID":"m2","Type":1,"Folder":"doom2"})");
    std::string gamePath = dir.Path() + "/games/d2/";
    EXPECT_TRUE(client->CopyCustomFiles("m2", drive1, gamePath, selection));
    EXPECT_EQ(Read(gamePath + "x.wad"), "X");
    // A map keeps its path.
    selection.SetIntValue("Type", 2);
    // The first copy is undone so that its marker and "x.wad" do not stand in the way of the
    // second.
    client->DeleteCustomCopied("m2", 12);
    EXPECT_FALSE(client->CopyCustomFiles("m2", drive1, gamePath, selection));
    EXPECT_EQ(Read(gamePath + "Doom2/x.wad"), "X");
    // Without a cache marker the game folder is not touched.
    fs::remove_all(gamePath);
    // No cache marker exists for this ID, so the copy must give up before it creates the folder.
    EXPECT_FALSE(client->CopyCustomFiles("none", drive1, gamePath, selection));
    EXPECT_FALSE(fs::exists(gamePath));
}

// The result is true when a listed file is not on disk and still has to be extracted. In the first
// call "have.txt" exists, the batch file is deleted and left out, and the missing folder "sub/"
// does not count, so the result is false. In the second call "gone.txt" makes it true.
TEST_F(GamesCacheTest, UpdateCustomCacheRecordsWhatStillMustBeExtracted)
{
    std::string folder = client->GetGameCustomPath(12);
    Write(folder + "a.zip", "zip bytes");
    Write(folder + "have.txt", "h");
    Write(folder + "tool.BAT", "echo");
    EXPECT_FALSE(client->UpdateCustomCache("u", 12, folder + "a.zip",
                                           {folder + "have.txt", folder + "tool.BAT", folder + "sub/"}));
    EXPECT_FALSE(fs::exists(folder + "tool.BAT"));
    // Names are stored relative to the game's folder, in the order given, with the archive last.
    EXPECT_EQ(Read(Marker("u", ".cache")), "have.txt\r\nsub/\r\na.zip\r\n");
    EXPECT_EQ(client->GetCustomHash("u", 12), MD5Hex("zip bytes"));
    EXPECT_TRUE(client->UpdateCustomCache("u", 12, folder + "a.zip", {folder + "have.txt", folder + "gone.txt"}));
    // Paths outside the game's folder are not recorded.
    client->UpdateCustomCache("u", 12, folder + "a.zip", {dir.Path() + "/elsewhere.txt"});
    EXPECT_EQ(Read(Marker("u", ".cache")), "a.zip\r\n");
    client->DeleteCustomHash("u", 12);
    // A deleted hash reads as an empty string, not as an error.
    EXPECT_EQ(client->GetCustomHash("u", 12), "");
}

TEST_F(GamesCacheTest, AddOnListsAreSavedInTheProfile)
{
    // The fixture's own game object is created apart from the client, so game 12 is loaded into
    // the client here before its add-on list is fetched.
    ASSERT_TRUE(client->getGames(WriteFile("games.json", R"({"ConfigTypes":[{"ID":1,"Name":"Manual"}],"Games":[{"ID":12,"Name":"Doom"}]})")));
    svc.AnswerJSON("GET", "/api/zul/gamecustomobjects", ZulOk(R"("GameCustomObjects":[{"id":"mod-1","name":"Maps"}])"));
    EXPECT_TRUE(client->GetGameCustomObjects(12, true));
    EXPECT_TRUE(fs::exists(client->GameCustomObjectsFileName(12)));
    EXPECT_TRUE(client->SaveGameCustomObjects(12));
    EXPECT_TRUE(fs::exists(client->GameCustomObjectsFileName(12)));
}

TEST_F(GamesCacheTest, AddOnListRows)
{
    BuildMod1();
    TKEZData mod(R"({"id":"mod-1","name":"Maps","file_count":3,"category":7,"mode":3,"added_by":"Kai",)"
                 R"("game_type":2,"allow_singleplayer":true,"AvgRating":425,"hash":"other"})");
    TFakeGamesMainView view;
    // Position -1 adds the row to the list; a position of 0 or more, used further down, inserts it
    // there.
    client->AddCustomObjectToList(mod, view, "GameMods", *game, -1);
    ASSERT_EQ(view.Get("GameMods").Items.size(), 1u);
    const TZULViewItem &row = view.Get("GameMods").Items[0];
    EXPECT_EQ(row.Text, "Maps");
    // The numbers become text on the way: category 7 reads "Total Conversion", and an average
    // rating of 425 is shown as "4.25".
    EXPECT_EQ(row.SubItems, (std::vector<std::string>{"3", "Total Conversion", "", "Kai", "Deathmatch / Singleplayer",
                                                     "4.25", "Yes", "Yes"}));

    // Inserting at a position takes out the marked rows and focuses the new one.
    TKEZData other(R"({"id":"mod-9","name":"Other","category":1,"mode":1,"AvgRating":0})");
    TZULViewItems items = view.Items("GameMods");
    items[0].Selected = true;
    // This row has no record attached, so the lookups below must be able to pass over rows without
    // data.
    items.push_back({"kept", {}, {}});
    view.SetItems("GameMods", items);
    client->AddCustomObjectToList(other, view, "GameMods", *game, 0);
    // The list was "Maps" (marked) and "kept". The marked row goes, the new one takes position 0
    // and the unmarked one stays.
    EXPECT_EQ(view.Texts("GameMods"), (std::vector<std::string>{"Other", "kept"}));
    EXPECT_EQ(view.ItemIndex("GameMods"), 0);
    // Nothing was ever built for mod-9, while the same column said "Yes" for the built mod-1.
    EXPECT_EQ(view.Get("GameMods").Items[0].SubItems[6], "No");
    EXPECT_EQ(client->GetGameModListItem(view, "GameMods", other), 0);
    EXPECT_EQ(client->GetGameModListItem(view, "GameMods", mod), -1);

    // An unknown category keeps the column's text; the one row marked gets
    // its select handler again.
    other.SetIntValue("category", 99);
    other.SetStringValue("name", "Renamed");
    client->UpdateCustomObjectListItem(other, 0, view, "GameMods", *game);
    EXPECT_EQ(view.Get("GameMods").Items[0].Text, "Renamed");
    EXPECT_EQ(view.Get("GameMods").Items[0].SubItems[1], "Mods");
    // The list holds exactly one entry, so the two earlier additions did not call the select
    // handler.
    EXPECT_EQ(view.Handlers, std::vector<std::string>{"GameModsSelectItem"});
}

// The rows carry just an ID. File count, type and the standalone flag come from the game's
// "Custom" list, where the ID "unknown" has no entry.
TEST_F(GamesCacheTest, SelectedAddOnCounts)
{
    TKEZData &data = game->NeedData();
    data.SetAsJSON(R"({"Custom":[{"id":"a","object_type":1,"file_count":2,"standalone":false},)"
                   R"({"id":"b","object_type":2,"file_count":5,"standalone":true},{"id":"c","object_type":1,"file_count":1}]})");
    TFakeGamesMainView view;
    TZULViewItems items;
    for (const char *id : {"a", "b", "c", "unknown"}) {
        auto record = std::make_shared<TKEZData>();
        record->SetStringValue("id", id);
        items.push_back({id, {}, record});
    }
    view.SetItems("SelectedMods", items);
    // Type 0 counts every type: 2 + 5 + 1 = 8 files, with nothing for the unknown row. Type 1
    // takes "a" and "c", 2 + 1 = 3.
    EXPECT_EQ(client->GetSelectedModFileCount(view, "SelectedMods", 0, *game), 8);
    EXPECT_EQ(client->GetSelectedModFileCount(view, "SelectedMods", 1, *game), 3);
    EXPECT_EQ(client->GetSelectedObjectTypeCount(view, "SelectedMods", 1, *game), 2);
    // With type 0 the rows themselves are counted, so the unknown one is included and the result
    // is 4.
    EXPECT_EQ(client->GetSelectedObjectTypeCount(view, "SelectedMods", 0, *game), 4);
    EXPECT_TRUE(client->GetSelectedModStandalone(view, "SelectedMods", *game));
    // This takes out "b", the one standalone add-on. "c" has no such flag at all and must count as
    // not standalone.
    items.erase(items.begin() + 1);
    view.SetItems("SelectedMods", items);
    EXPECT_FALSE(client->GetSelectedModStandalone(view, "SelectedMods", *game));

    auto gameRecord = std::make_shared<TKEZData>();
    gameRecord->SetIntValue("game", 12);
    // The first row's record has no "game" value, so the search has to go on past it to index 1.
    view.SetItems("GameList", {{"Duke", {}, std::make_shared<TKEZData>()}, {"Doom", {}, gameRecord}});
    EXPECT_EQ(client->GetGameCustomObjectListItem(view, "GameList", 12), 1);
    EXPECT_EQ(client->GetGameCustomObjectListItem(view, "GameList", 5), -1);
}

// The fake forms stand in for the user: OnShowModal fills in the controls and returns the dialog
// result, where 1 accepts and 2 cancels. The form is captured by reference, so the handler may run
// only while the dialog function still holds it.
TEST_F(GamesCacheTest, RatingAndReviewDialogs)
{
    TKEZData mod(R"({"id":"mod-1","name":"Maps"})");
    client->OnRateForm = [](TFakeModRateForm &f) {
        f.OnShowModal = [&f]() {
            f.SetPosition("Rating", 750);
            f.SetText("Comments", "  great maps \r\n");
            return 1;
        };
    };
    EXPECT_TRUE(client->DisplayRateMod(mod));
    TRecordedRequest rate = svc.LastRequest();
    EXPECT_EQ(rate.Path, "/api/zul/gamecustomobject/rate");
    TKEZData body(rate.Body);
    // The blanks and the line end around the comment are trimmed before sending.
    EXPECT_EQ(body.GetStringValue("comments"), "great maps");
    EXPECT_NE(rate.Body.find("750"), std::string::npos);
    EXPECT_EQ(client->Messages, std::vector<std::string>{"Thanks for the feedback!"});

    // Cancelled: nothing is sent.
    client->OnRateForm = [](TFakeModRateForm &f) { f.OnShowModal = [] { return 2; }; };
    svc.ClearRequests();
    // Cancelling still counts as success, so true does not mean that a rating was sent. The last
    // request is then the one for the user's earlier rating, which is fetched before the dialog
    // opens.
    EXPECT_TRUE(client->DisplayRateMod(mod));
    EXPECT_EQ(svc.LastRequest().Path, "/api/zul/gamecustomobject/userRating");
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/userRating", ZulFail(9, "No"));
    // If the earlier rating cannot be fetched, the function reports failure.
    EXPECT_FALSE(client->DisplayRateMod(mod));

    std::string reviewsJSON, modName;
    client->OnReviewsForm = [&](TFakeModReviewsForm &f) {
        f.OnShowModal = [&f, &reviewsJSON, &modName] {
            reviewsJSON = f.ReviewsJSON;
            modName = f.ModName;
            return 1;
        };
    };
    std::vector<std::string> status;
    EXPECT_TRUE(client->DisplayModReviews(mod, [&](const std::string &s) { status.push_back(s); }));
    // The empty second text clears the caller's status line once the reviews have arrived.
    EXPECT_EQ(status, (std::vector<std::string>{"Getting reviews...", ""}));
    EXPECT_EQ(modName, "Maps");
    EXPECT_NE(reviewsJSON.find("Kai"), std::string::npos);
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/reviews", ZulFail(9, "No"));
    // Clearing the text from the first run makes the final check meaningful: it stays empty only
    // if the dialog was not shown after the failed fetch. This call also leaves out the status
    // callback, which is optional.
    reviewsJSON.clear();
    EXPECT_FALSE(client->DisplayModReviews(mod));
    EXPECT_TRUE(reviewsJSON.empty());
}

} // namespace
