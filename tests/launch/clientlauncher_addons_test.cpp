// The room's add-ons before the game: missing and changed archives are
// downloaded and unpacked into the game's add-on folder.
#include "tests/launch/clientlauncher_fixture.h"

#include "foundation/rsamd5.h"
#include "tests/support/zip_builder.h"

namespace zul::test {
namespace {

// Runs launches whose document lists add-ons and checks what is requested, where it is unpacked
// and which cache calls are made. SetUp builds one small zip and scripts the download endpoint to
// serve it, logging each requested id in Downloads. A test describes its add-ons through
// DocumentWith, may put an id into the catalogue with ListInCatalogue, launches, and then compares
// the files below Custom with the calls the fake host recorded.
class ClientLauncherAddOnTest : public ClientLauncherTest {
protected:
    void SetUp() override
    {
        ClientLauncherTest::SetUp();
        // An ASSERT in the base SetUp only leaves that function, so without this check the lines
        // below could use a host that was never made.
        if (HasFatalFailure())
            return;
        // Game 5 is also the game of Document() and UserGame(), and the path ends with a slash, so
        // tests append names to it directly.
        Custom = host->GetGameCustomPath(5);
        Archive = BuildZip({Stored("MAP01.WAD", "new map"), Stored("README.TXT", "read me")});
        svc.Handle("GET", "/api/zul/gamecustomobject/download", [this](const TRecordedRequest &req) {
            Downloads.Add(req.Param("id"));
            TScriptedAnswer a;
            // The id is logged before this answer, so a test can tell a failed download from one
            // that was never tried.
            if (req.Param("id") == "gone") {
                a.Status = 404;
                a.Body = "{}";
                return a;
            }
            a.ContentType = "application/zip";
            a.Body = Archive;
            return a;
        });
        FakeDOSBox();
    }
    // The archive's MD5 as the service lists it.
    std::string ArchiveHash()
    {
        // The hash is taken from a copy in the temporary folder, outside Custom, so that the probe
        // cannot pass for an add-on already present.
        WriteFile(dir.File("probe.zip"), Archive);
        return MD5FileHex(dir.File("probe.zip"));
    }
    std::unique_ptr<TKEZData> DocumentWith(const std::string &customJSON)
    {
        auto doc = Document();
        TKEZData custom(customJSON);
        doc->GetObjectValue("Game")->GetObjectValue("Custom")->Assign(custom);
        return doc;
    }
    void ListInCatalogue(const std::string &id)
    {
        // Changes only the catalogue held by this test's web client, which SetUp builds anew each
        // time. An id left out of it is what leads to a forced reload of the add-on list.
        web->getGameObject(5)->NeedData().GetObjectValue("Custom")->Add()->SetStringValue("id", id);
    }

    std::string Custom;
    std::string Archive;
    TEventLog Downloads;
};

TEST_F(ClientLauncherAddOnTest, MissingArchiveIsDownloadedUnpackedAndTheAddOnListReloadedOnce)
{
    // Both entries serve the same archive but unpack differently: mod-1 has no Folder and lands in
    // Custom itself, map-2 names "extra" and lands in Custom/extra.
    TLaunchResult r = Launch(DocumentWith(
        R"([{"ID":"mod-1","Filename":"mod1.zip","Hash":")" + ArchiveHash() + R"(","Type":1},)"
        R"({"ID":"map-2","Filename":"map2.zip","Hash":")" + ArchiveHash() + R"(","Type":2,"Folder":"extra"}])"));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(Downloads.Events(), (std::vector<std::string>{"mod-1", "map-2"}));
    EXPECT_EQ(ReadFile(Custom + "MAP01.WAD"), "new map");
    EXPECT_EQ(ReadFile(Custom + "extra/MAP01.WAD"), "new map");
    EXPECT_TRUE(host->Has("UpdateCustomCache mod-1 mod1.zip MAP01.WAD README.TXT"));
    EXPECT_TRUE(host->Has("UpdateCustomCache map-2 map2.zip extra/MAP01.WAD extra/README.TXT"));
    EXPECT_TRUE(host->Has("CreateSyncProgressView"));
    EXPECT_EQ(host->Calls.CountOf("GetGameCustomObjects 5"), 1u);
    // Neither id was put into the catalogue, yet the two add-ons share one forced reload instead
    // of causing one each.
    EXPECT_EQ(host->Calls.CountOf("GetGameCustomObjects 5 forced"), 1u);
    // Nothing was on disk under that name, so there is no outdated entry to drop.
    EXPECT_FALSE(host->Has("DeleteCustomCache mod-1"));
    EXPECT_TRUE(GameLogHas("Add-on DOES NOT exist.  Add-ons will be updated when synchronization is complete."));
    EXPECT_TRUE(GameLogHas("Synchronization complete!"));
}

TEST_F(ClientLauncherAddOnTest, ChangedArchiveIsDeletedFromTheCacheBeforeItIsFetchedAgain)
{
    ListInCatalogue("mod-1");
    // The name matches but the bytes do not have the hash from the document, which makes the
    // add-on changed and not missing.
    WriteFile(Custom + "mod1.zip", "an older archive");
    TLaunchResult r = Launch(DocumentWith(R"([{"ID":"mod-1","Filename":"mod1.zip","Hash":")" + ArchiveHash() +
                                          R"(","Type":2,"Folder":""}])"));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    std::vector<std::string> order;
    // Keeps the method name of each call that mentions the add-on, so "DeleteCustomCache mod-1"
    // becomes "DeleteCustomCache". The order matters: a delete after the update would throw away
    // the fresh entry.
    for (const auto &c : host->Calls.Events())
        if (c.find("mod-1") != std::string::npos)
            order.push_back(c.substr(0, c.find(' ')));
    EXPECT_EQ(order, (std::vector<std::string>{"DeleteCustomCache", "DeleteCustomHash", "DeleteCustomCopied",
                                               "UpdateCustomCache"}));
    EXPECT_EQ(ReadFile(Custom + "mod1.zip"), Archive);
    EXPECT_EQ(host->Calls.CountOf("GetGameCustomObjects 5 forced"), 0u);
}

TEST_F(ClientLauncherAddOnTest, PresentArchivesNeedNoWindowAndMapsGoToTheMapFolder)
{
    WriteFile(Custom + "mod1.zip", Archive);
    TLaunchResult r = Launch(
        DocumentWith(R"([{"ID":"mod-1","Filename":"mod1.zip","Hash":")" + ArchiveHash() + R"(","Type":1}])"));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    EXPECT_TRUE(GameLogHas("Nothing to synchronize."));
    EXPECT_FALSE(host->Has("CreateSyncProgressView"));
    EXPECT_TRUE(Downloads.Events().empty());

    // A second launch in the same test, now with an archive that is not on disk. The entry has no
    // Folder, so MapGameFolder decides and the map goes to Custom/maps.
    ListInCatalogue("map-3");
    auto doc = DocumentWith(R"([{"ID":"map-3","Filename":"map3.zip","Hash":"x","Type":2}])");
    doc->GetObjectValue("Game")->SetStringValue("MapGameFolder", "maps");
    r = Launch(std::move(doc));
    ASSERT_EQ(r.Code, 0) << r.Msg;
    EXPECT_EQ(ReadFile(Custom + "maps/MAP01.WAD"), "new map");
}

TEST_F(ClientLauncherAddOnTest, FailedDownloadOrBadNameSkipsTheAddOnAndTheLaunchGoesOn)
{
    ListInCatalogue("gone");
    WriteFile(Custom + "gone.zip", Archive);  // an older copy under the same name
    // The first entry finds an older copy whose hash differs and a service that answers 404. The
    // second has a file name that climbs two folders up.
    TLaunchResult r = Launch(DocumentWith(
        R"([{"ID":"gone","Filename":"gone.zip","Hash":"0000","Type":1},)"
        R"({"ID":"evil","Filename":"../../evil.zip","Hash":"0000","Type":1}])"));
    EXPECT_EQ(r.Code, 0) << r.Msg;
    // The older copy is gone although nothing replaced it, so an archive with the wrong hash does
    // not stay under the expected name.
    EXPECT_FALSE(std::filesystem::exists(Custom + "gone.zip"));
    EXPECT_FALSE(host->Has("UpdateCustomCache gone gone.zip MAP01.WAD README.TXT"));
    // Only "gone" was requested: the bad name is refused before any download.
    EXPECT_EQ(Downloads.Events(), (std::vector<std::string>{"gone"}));
    EXPECT_TRUE(GameLogHas("Refused unsafe add-on file name [../../evil.zip]."));
    EXPECT_TRUE(GameLogHas("DOSBox executed successfully."));
}

TEST_F(ClientLauncherAddOnTest, NativeGameCopiesItsAddOnsAndRemovesThemWithTheCleanUpSetting)
{
    ListInCatalogue("mod-1");
    WriteFile(Custom + "mod1.zip", Archive);
    host->Settings.CleanupMods = true;
    // CopiedValid keeps its default of false, so the fake reports a copy that exists but does not
    // validate, and the launch has to copy again.
    host->CopiedExists = true;
    TLaunchResult r = Launch(
        DocumentWith(R"([{"ID":"mod-1","Filename":"mod1.zip","Hash":")" + ArchiveHash() + R"(","Type":1}])"),
        cmSinglePlayer, UserGame(false));
    EXPECT_EQ(r.Code, 112);  // no Wine here: the game itself cannot start
    std::vector<std::string> calls;
    for (const auto &c : host->Calls.Events())
        if (c.find("mod-1") != std::string::npos)
            calls.push_back(c);
    // The first delete removes the copy the fake reported, and the last one is the clean-up, which
    // runs even though the game could not start.
    EXPECT_EQ(calls, (std::vector<std::string>{"CustomCopiedExists mod-1", "DeleteCustomCopied mod-1",
                                               "ValidateCustomCopied mod-1", "CopyCustomFiles mod-1",
                                               "DeleteCustomCopied mod-1"}));
}

} // namespace
} // namespace zul::test
