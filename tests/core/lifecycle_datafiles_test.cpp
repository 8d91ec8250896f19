// The managed data files and their hash book across starts.
#include "tests/core/lifecycle_fixture.h"

#include "platform/ini.h"

using namespace zul;
using namespace zul::test;

namespace {

// The three lists whose downloads are counted together; the server list is checked on its own
// where it matters.
const char *const kLists[] = {"/api/zul/games", "/api/zul/countries", "/api/zul/languages"};

} // namespace

class LifeCycleDataFiles : public LifeCycleTest {
protected:
    // The settings have to be on disk before a client is made, because the client reads them. The
    // same file later receives the digest of the hash book.
    void SetUp() override
    {
        LifeCycleTest::SetUp();
        WriteSettings("[Login]\nPromptOnStartup=0\n");
    }
    // One start of the program, up to its message loop.
    void Start()
    {
        // The old client is destroyed before the new one is built, so two never work on the same
        // folder. Clearing the requests makes the counts cover this start alone.
        client.reset();
        svc.ClearRequests();
        MakeClient();
        client->StartUp();
    }
    // Call it between two starts. The default equals the version in Build(), so the next start
    // sees no version change and keeps its cached files; any other text makes that start treat
    // them as belonging to another version.
    void MarkVersionSeen(const std::string &version = "3.1.0.7")
    {
        std::ofstream(ConfDir() + "whatsnew.conf") << R"({"version":")" + version + R"("})";
    }
    int ListDownloads() const
    {
        int n = 0;
        for (const char *path : kLists)
            n += Requests("GET", path);
        return n;
    }
    // Reads the digest of the hash book from the settings file on disk, and gives an empty text
    // when none is recorded.
    std::string StoredHash() const
    {
        TMemIniFile ini(ConfDir() + "zulclient.conf");
        return ini.ReadString("Conf", "Hash", "");
    }
};

TEST_F(LifeCycleDataFiles, TheFirstRunDownloadsAndRegistersAndTheNextReadsTheFiles)
{
    Start();
    EXPECT_EQ(ListDownloads(), 3);
    EXPECT_TRUE(Exists(ConfDir() + "hash.json"));
    EXPECT_FALSE(StoredHash().empty());
    for (const char *key : {"games", "countries", "languages"})
        EXPECT_FALSE(client->ConfHashes().GetStringValue(key).empty()) << key;
    // The hash book holds protected digests, not the plain ones.
    EXPECT_EQ(client->ConfHashes().GetStringValue("games").size() % 32, 0u);
    // Together the two size checks admit 64 or 96 characters but not a plain digest of 32.
    EXPECT_GT(client->ConfHashes().GetStringValue("games").size(), 32u);

    MarkVersionSeen();
    Start();
    EXPECT_EQ(ListDownloads(), 0);
    // No list was downloaded in this start, so these counts come from the files that the first one
    // wrote.
    EXPECT_EQ(client->Games().Count(), 2);
    EXPECT_EQ(client->Countries().Count(), 1);
}

TEST_F(LifeCycleDataFiles, AFileEditedByHandIsDroppedAndFetchedAgain)
{
    Start();
    MarkVersionSeen();
    const std::string before = client->ConfHashes().GetStringValue("countries");
    {
        // The inner block closes the stream, so the edit is complete before the next start checks
        // the file.
        std::ofstream(ConfDir() + "countries.json")
            << R"({"Countries":[{"ID":1,"Name":"Atlantis","Code":"AT"}]})";
    }
    // The service now has two countries and the edited file one, so the count of 2 below shows
    // that the downloaded list was used.
    svc.AnswerJSON("GET", "/api/zul/countries",
                   ZulOk(R"("Countries":[{"ID":276,"Name":"Germany","Code":"DE"},{"ID":250,"Name":"France","Code":"FR"}])"));
    Start();
    EXPECT_EQ(Requests("GET", "/api/zul/countries"), 1);
    // The games file still matches its digest, so one bad file does not cost a download of the
    // others.
    EXPECT_EQ(Requests("GET", "/api/zul/games"), 0);
    ASSERT_EQ(client->Countries().Count(), 2);
    EXPECT_NE(client->ConfHashes().GetStringValue("countries"), before); // the fresh file's digest replaces it
    // The fresh file is trusted on the start after.
    Start();
    EXPECT_EQ(ListDownloads(), 0);
}

TEST_F(LifeCycleDataFiles, ADamagedHashBookDropsEveryFile)
{
    struct TCase {
        const char *name;
        std::function<void(LifeCycleDataFiles &)> damage;
    };
    // Each row breaks the link between "hash.json" and the digest in the settings from one side:
    // the first changes the book, the second rewrites the settings without the digest. The data
    // files stay untouched, yet all three lists are fetched because the book no longer vouches for
    // them.
    const TCase cases[] = {
        {"hash book edited", [](LifeCycleDataFiles &t) { std::ofstream(t.ConfDir() + "hash.json") << R"({"games":"00"})"; }},
        {"digest removed", [](LifeCycleDataFiles &t) { t.WriteSettings("[Login]\nPromptOnStartup=0\n"); }},
    };
    for (const TCase &c : cases) {
        SCOPED_TRACE(c.name);
        // This start brings the files, the book and the digest back into agreement after the
        // damage of the row before.
        Start();
        MarkVersionSeen();
        c.damage(*this);
        Start();
        EXPECT_EQ(ListDownloads(), 3);
        EXPECT_EQ(client->Games().Count(), 2);
        EXPECT_FALSE(StoredHash().empty());
    }
}

TEST_F(LifeCycleDataFiles, AnotherClientVersionDeletesTheCachedFilesBeforeLoading)
{
    Start();
    // Both files are put there by hand, so their removal can be seen: the pings must be gone, and
    // the servers must be requested again.
    std::ofstream(ConfDir() + "serverpings.json") << R"({"Servers":[{"ID":"s1","Ping":40}]})";
    std::ofstream(ConfDir() + "servers.json") << R"({"Servers":[]})";
    MarkVersionSeen("3.0.0.1");
    Start();
    EXPECT_EQ(ListDownloads(), 3);
    EXPECT_FALSE(Exists(ConfDir() + "serverpings.json"));
    // The old servers file is gone: the list is fetched anew.
    EXPECT_EQ(Requests("GET", "/api/zul/servers"), 1);
}

TEST_F(LifeCycleDataFiles, AnUnchangedHashBookIsNotWrittenAgain)
{
    Start();
    MarkVersionSeen();
    // This client loads the book without a full start, so nothing in it has changed when it is
    // saved.
    client.reset();
    MakeClient();
    client->LoadConfHashes();
    // With the file deleted, even a rewrite with the same content would show, because it would
    // bring the file back.
    std::filesystem::remove(ConfDir() + "hash.json");
    client->SaveConfHashes();
    EXPECT_FALSE(Exists(ConfDir() + "hash.json"));
    // A change is written.
    client->LoadCountries();
    client->ConfHashes().SetStringValue("extra", "x");
    client->SaveConfHashes();
    EXPECT_TRUE(Exists(ConfDir() + "hash.json"));
}

TEST_F(LifeCycleDataFiles, ClearingTheGamesCacheDownloadsAgainAndNewerGamesOnceMore)
{
    Start();
    MarkVersionSeen();
    svc.ClearRequests();
    // The argument drops the cached file, so one download happens although that file was still
    // valid.
    EXPECT_TRUE(client->LoadGames(true));
    EXPECT_EQ(Requests("GET", "/api/zul/games"), 1);

    // A service that reports newer games every time gets one more fetch,
    // not an endless loop.
    svc.AnswerJSON("POST", "/api/zul/games/newGames", ZulOk(R"("NewGames":true)"));
    // The count starts at zero again: the cleared cache causes the first download and the report
    // of newer games the second. The same report after that must not cause a third.
    svc.ClearRequests();
    EXPECT_TRUE(client->LoadGames(true));
    EXPECT_EQ(Requests("GET", "/api/zul/games"), 2);
    EXPECT_TRUE(Exists(ConfDir() + "games.json"));
}

TEST_F(LifeCycleDataFiles, AFailedDownloadRegistersNothingAndIsTriedAgain)
{
    svc.AnswerJSON("GET", "/api/zul/languages", ZulFail(500, "Down"));
    Start();
    EXPECT_FALSE(Exists(ConfDir() + "languages.json"));
    // With no entry in the book, the next start has nothing that could pass for a finished
    // download.
    EXPECT_TRUE(client->ConfHashes().GetStringValue("languages").empty());
    MarkVersionSeen();
    // Registers the normal answers again, which replaces the failure for the languages.
    AddLifeCycleEndpoints(svc);
    Start();
    EXPECT_EQ(Requests("GET", "/api/zul/languages"), 1);
    // The lists that did arrive in the failed start were registered and are still accepted.
    EXPECT_EQ(Requests("GET", "/api/zul/games"), 0);
    EXPECT_TRUE(Exists(ConfDir() + "languages.json"));
}

TEST_F(LifeCycleDataFiles, ResetDataCacheFetchesEverythingAgain)
{
    Start();
    MarkVersionSeen();
    bool serversCleared = false;
    // The assignment is also the return value, so the hook reports success exactly when it was
    // asked to clear the cache.
    client->Steps.LoadServers = [&](bool &, bool clearCache) { return serversCleared = clearCache; };
    svc.ClearRequests();
    client->ResetDataCache();
    EXPECT_EQ(ListDownloads(), 3);
    EXPECT_TRUE(serversCleared);
}

TEST_F(LifeCycleDataFiles, CountriesFillAComboBoxSortedWithAnOptionalAllItem)
{
    svc.AnswerJSON("GET", "/api/zul/countries",
                   ZulOk(R"("Countries":[{"ID":276,"Name":"Germany","Code":"DE"},{"ID":250,"Name":"France","Code":"FR"}])"));
    Start();
    // Logs the calls in order, since the result depends on when sorting is switched off and not
    // just on which items arrive.
    struct TCombo : TComboBoxView {
        void SetSorted(bool s) override { Log.push_back(s ? "sorted" : "unsorted"); }
        void AddItem(const std::string &t, int id) override { Log.push_back(t + "=" + std::to_string(id)); }
        void InsertItem(int i, const std::string &t, int id) override
        {
            Log.push_back("insert " + std::to_string(i) + " " + t + "=" + std::to_string(id));
        }
        void SetItemIndex(int i) override { Log.push_back("select " + std::to_string(i)); }
        std::vector<std::string> Log;
    };
    TCombo combo;
    client->AddCountriesToComboBox(&combo, true);
    // Sorting is off before the insert, so the item for all countries stays at position 0 instead
    // of being sorted in among the names. Its id is 0.
    EXPECT_EQ(combo.Log, (std::vector<std::string>{"sorted", "Germany=276", "France=250", "unsorted",
                                                   "insert 0 All Countries=0", "select 0"}));
    TCombo plain;
    client->AddCountriesToComboBox(&plain, false);
    EXPECT_EQ(plain.Log.back(), "select 0");
    // The same calls without the insert: six entries become five.
    EXPECT_EQ(plain.Log.size(), 5u);
    // A null combo has to be accepted; the test passes if this call returns.
    client->AddCountriesToComboBox(nullptr, true);
}
