// Game add-ons: upload, edit, download, ratings and the add-ons of a user game.
#include "tests/service/zuljovclient_fixture.h"

#include "foundation/base64.h"
#include "foundation/rsamd5.h"

#include <fstream>
#include <iterator>

using namespace zul;
using namespace zul::test;

namespace {

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// string, which then fails the comparison with the expected bytes.
std::string ReadBytes(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Starts with the games loaded, a user logged in and a small zip on disk. The checks centre on
// game 5 of the catalogue and its Custom list, which uploads add to.
class ZULAddOnTest : public ZULClientTest {
protected:
    // GoogleTest calls just this override, so the base SetUp has to be called by hand, and first,
    // because the rest uses what it prepares. The explicit length 8 keeps the zero byte in
    // zipBytes, where a plain C string would end. With the 100 letters that makes 108 bytes, or
    // 144 Base64 characters.
    void SetUp() override
    {
        ZULClientTest::SetUp();
        LoadGames();
        LoginAndGetUser();
        // Bytes that a text encoding would change, and more than one
        // Base64 line.
        zipBytes = std::string("PK\x03\x04\0\xff\r\n", 8) + std::string(100, 'z');
        zipPath = dir.File("maps.zip");
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test reads it. Binary mode keeps the line-end bytes as they are.
        std::ofstream(zipPath, std::ios::binary) << zipBytes;
    }

    // Uploads the zip with fixed values; files and the game type vary.
    bool Add(TKEZData *&obj, int gameId, int gameType, const std::string &files, const std::string &path)
    {
        // The pointer is passed by reference and is a result: the new add-on, or null when none
        // was added to the catalogue.
        return client->addGameCustomObject(obj, gameId, 2, 3, gameType, true, 1, path, "Maps", "Kai", "Six maps",
                                           files, 6, "maps", false, true, false, 2, "deu.wad", "snd.wad", true,
                                           false, true);
    }
    // The hash argument describes the zip as it is now; the client compares it with the one in obj
    // to decide whether to send the file. The file list is empty, so the mod folder maps2 is sent
    // in its place.
    bool Update(TKEZData &obj, const std::string &hash, const std::string &path)
    {
        return client->updateGameCustomObject(obj, hash, 4, 5, 1, false, 2, path, "Maps 2", "Mia", "Eight maps",
                                              "", 8, "maps2", true, false, true, 1, "x.wad", "y.wad", false, true,
                                              false);
    }
    // Looks the list up anew on each call. It dereferences without checks, so game 5 and its
    // Custom node must exist, which LoadGames() in SetUp has to ensure.
    TKEZData &DoomCustom() { return *client->getGameObject(5)->NeedData().GetObjectValue("Custom"); }

    std::string zipBytes;
    std::string zipPath;
};

} // namespace

TEST_F(ZULAddOnTest, UploadSendsTheZipAndAddsTheAddOn)
{
    // Starts as null, so the later check for a non-null pointer proves that the call set it.
    TKEZData *obj = nullptr;
    ASSERT_TRUE(Add(obj, 5, 1, "", zipPath)) << client->Status().description;
    EXPECT_EQ(LastCall(), "POST /api/zul/gamecustomobject");
    TKEZData sent(svc.LastRequest().Body);
    // Key names are compared as one string, so a missing, extra or reordered key fails the test.
    EXPECT_EQ(KeysOf(svc.LastRequest().Body),
              "game_id,object_type,category,game_type,allow_singleplayer,mode,filename,hash,name,author,description,"
              "requires_exe_hack,requires_dehacked,requires_deusf,deusfmethod,deusffilename,modsoundfile,standalone,"
              "IsACEEngineMod,ACEEngineModCompatible,files,file_count,file,mod_folder");
    EXPECT_EQ(sent.GetStringValue("filename"), "maps.zip");
    // The hash covers the raw bytes of the zip, while the file itself travels as Base64.
    EXPECT_EQ(sent.GetStringValue("hash"), MD5Hex(zipBytes));
    EXPECT_EQ(sent.GetStringValue("file"), Base64Encode(zipBytes));
    // The Base64 text keeps its line breaks here, unlike the encoding used for the client's
    // headers.
    EXPECT_NE(sent.GetStringValue("file").find("\r\n"), std::string::npos);
    EXPECT_EQ(sent.GetStringValue("files"), "maps"); // the mod folder stands in for an empty list
    EXPECT_EQ(sent.GetStringValue("mod_folder"), "maps");
    EXPECT_EQ(sent.GetIntValue("deusfmethod"), 2);

    ASSERT_NE(obj, nullptr);
    ASSERT_EQ(DoomCustom().Count(), 1);
    // What the caller gets back must match the entry now in the catalogue.
    EXPECT_EQ(DoomCustom().GetItem(0)->AsJSON(), obj->AsJSON());
    // The cached add-on is not a copy of the request: game_id, file and mod_folder stay out, while
    // id, is_owner and added_by come in.
    EXPECT_EQ(KeysOf(obj->AsJSON()),
              "id,filename,object_type,category,game_type,allow_singleplayer,mode,name,author,description,file_count,"
              "is_owner,added_by,files,hash,requires_exe_hack,requires_dehacked,requires_deusf,deusfmethod,"
              "deusffilename,modsoundfile,standalone,IsACEEngineMod,ACEEngineModCompatible");
    EXPECT_EQ(obj->GetStringValue("id"), "mod-1");
    // The user name was not part of the request; the client fills it in from the logged-in user,
    // hence the login in SetUp.
    EXPECT_EQ(obj->GetStringValue("added_by"), "Zoë");
    EXPECT_TRUE(obj->GetBoolValue("is_owner"));
    EXPECT_EQ(obj->GetStringValue("files"), "maps");
    EXPECT_EQ(obj->GetStringValue("hash"), MD5Hex(zipBytes));
    EXPECT_FALSE(obj->KeyExists("mod_folder"));
    EXPECT_FALSE(obj->KeyExists("file"));

    // A file list of its own is sent as it is.
    ASSERT_TRUE(Add(obj, 5, 1, "e1m1.wad", zipPath));
    EXPECT_EQ(TKEZData(svc.LastRequest().Body).GetStringValue("files"), "e1m1.wad");
    // The second upload is appended next to the first instead of replacing it.
    EXPECT_EQ(DoomCustom().Count(), 2);
}

TEST_F(ZULAddOnTest, UploadAddsNothingWhereItMustNot)
{
    // In the first two cases the service accepts the upload, so the call returns true although
    // nothing joins the catalogue. In the last one the service refuses and the call returns false.
    struct {
        const char *what;
        int gameId;
        int gameType;
        bool refused;
    } cases[] = {
        {"game type 4", 5, 4, false},
        {"game not in the catalogue", 99, 1, false},
        {"refused by the service", 5, 1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        svc.AnswerJSON("POST", "/api/zul/gamecustomobject",
                       c.refused ? ZulFail(2070, "Duplicate add-on") : ZulOk(R"("ID":"mod-9")"));
        TKEZData dummy;
        // Points at a real node beforehand, so the null expected below shows that the call clears
        // the pointer itself, on success as well as on failure.
        TKEZData *obj = &dummy;
        EXPECT_EQ(Add(obj, c.gameId, c.gameType, "", zipPath), !c.refused);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(DoomCustom().Count(), 0);
    }
}

TEST_F(ZULAddOnTest, AnUnreadableZipSendsNothing)
{
    // SetUp has already made requests of its own; without clearing them the count of zero could
    // not be checked.
    svc.ClearRequests();
    TKEZData *obj = nullptr;
    EXPECT_FALSE(Add(obj, 5, 1, "", dir.File("missing.zip")));
    // The failure arises in the client before anything is sent, so the code is -1 and the text
    // names the file.
    EXPECT_EQ(client->Status().code, -1);
    EXPECT_NE(client->Status().description.find("missing.zip"), std::string::npos);
    EXPECT_EQ(svc.RequestCount(), 0u);
    EXPECT_EQ(DoomCustom().Count(), 0);

    // An edit whose zip changed but cannot be read, the same.
    TKEZData cached(R"({"id":"mod-1","hash":"old"})");
    EXPECT_FALSE(Update(cached, "new", dir.File("missing.zip")));
    EXPECT_EQ(client->Status().code, -1);
    EXPECT_EQ(svc.RequestCount(), 0u);
    EXPECT_EQ(cached.AsJSON(), R"({"id":"mod-1","hash":"old"})");
}

TEST_F(ZULAddOnTest, EditSendsTheZipOnlyWhenItChanged)
{
    const std::string hash = MD5Hex(zipBytes);
    // The cached hash equals that of the zip on disk. The mod_folder value is there to show later
    // that an edit leaves it alone.
    TKEZData obj(R"({"id":"mod 1/a","hash":")" + hash + R"(","filename":"maps.zip","mod_folder":"kept"})");

    // The same zip: neither hash nor file goes.
    ASSERT_TRUE(Update(obj, hash, zipPath));
    EXPECT_EQ(LastCall(), "PUT /api/zul/gamecustomobject");
    // The file name still goes even though hash and file are left out.
    EXPECT_EQ(KeysOf(svc.LastRequest().Body),
              "id,object_type,category,game_type,allow_singleplayer,mode,name,author,description,mod_folder,"
              "requires_exe_hack,requires_dehacked,requires_deusf,deusfmethod,deusffilename,modsoundfile,standalone,"
              "IsACEEngineMod,ACEEngineModCompatible,files,file_count,filename");
    TKEZData sent(svc.LastRequest().Body);
    // In a JSON body the id needs no URL encoding, so its space and slash arrive unchanged.
    EXPECT_EQ(sent.GetStringValue("id"), "mod 1/a");
    EXPECT_EQ(sent.GetStringValue("files"), "maps2");
    EXPECT_EQ(obj.GetStringValue("name"), "Maps 2");
    EXPECT_EQ(obj.GetIntValue("file_count"), 8);
    EXPECT_EQ(obj.GetStringValue("files"), "maps2");
    EXPECT_TRUE(obj.GetBoolValue("IsACEEngineMod"));
    EXPECT_EQ(obj.GetStringValue("mod_folder"), "kept"); // never copied into the add-on
    EXPECT_EQ(obj.GetStringValue("hash"), hash);

    // No hash given: the zip is not sent either. No file name: the cached
    // one stays.
    ASSERT_TRUE(Update(obj, "", ""));
    EXPECT_FALSE(TKEZData(svc.LastRequest().Body).KeyExists("file"));
    EXPECT_EQ(obj.GetStringValue("filename"), "maps.zip");

    // A new zip goes with its hash, which the add-on then keeps.
    std::ofstream(zipPath, std::ios::binary | std::ios::app) << "more";
    const std::string newHash = MD5Hex(zipBytes + "more");
    ASSERT_TRUE(Update(obj, newHash, zipPath));
    TKEZData resent(svc.LastRequest().Body);
    EXPECT_EQ(resent.GetStringValue("hash"), newHash);
    EXPECT_EQ(resent.GetStringValue("file"), Base64Encode(zipBytes + "more"));
    EXPECT_EQ(obj.GetStringValue("hash"), newHash);

    // A refused edit leaves the add-on as it was.
    const std::string before = obj.AsJSON();
    // The arguments below differ from the cached values, so anything written to the add-on before
    // the answer was known would show up in the comparison.
    svc.AnswerJSON("PUT", "/api/zul/gamecustomobject", ZulFail(2071, "Not yours"));
    EXPECT_FALSE(client->updateGameCustomObject(obj, "", 9, 9, 9, true, 9, zipPath, "X", "X", "X", "X", 1, "X", true,
                                                true, true, 9, "X", "X", true, true, true));
    EXPECT_EQ(client->Status().code, 2071);
    EXPECT_EQ(obj.AsJSON(), before);
}

TEST_F(ZULAddOnTest, RatingsReviewsAndTheCache)
{
    // The id holds a space and an ampersand on purpose: unencoded in a query, the ampersand would
    // end the id after b and start another parameter.
    TKEZData mod(R"({"id":"a b&c","AvgRating":1.0,"RatingCount":1})");

    ASSERT_TRUE(client->gameCustomObjectRate(mod, 5, "Great"));
    EXPECT_EQ(LastCall(), "PUT /api/zul/gamecustomobject/rate");
    EXPECT_EQ(svc.LastRequest().Body, R"({"id":"a b&c","rating":5,"comments":"Great"})");
    // A plain mean of the old 1.0 and the new 5 would be 3.0, so the 4.5 cannot have been worked
    // out from the cached numbers.
    EXPECT_DOUBLE_EQ(mod.GetFloatValue("AvgRating"), 4.5);
    EXPECT_EQ(mod.GetIntValue("RatingCount"), 2);
    // The caller's own rating and comment are stored in the add-on next to the average.
    EXPECT_EQ(mod.GetIntValue("YourRating"), 5);
    EXPECT_EQ(mod.GetStringValue("YourComments"), "Great");

    ASSERT_TRUE(client->getGameCustomObjectUserRating(mod));
    EXPECT_EQ(LastCall(), "GET /api/zul/gamecustomobject/userRating?id=a%20b%26c");
    // The fetched rating replaces the 5 stored a moment ago.
    EXPECT_EQ(mod.GetIntValue("YourRating"), 3);
    EXPECT_EQ(mod.GetStringValue("YourComments"), "Good maps");

    TKEZData reviews;
    ASSERT_TRUE(client->getGameCustomObjectReviews(mod, reviews));
    EXPECT_EQ(LastCall(), "GET /api/zul/gamecustomobject/reviews?id=a%20b%26c");
    // The list sits under a Reviews key in the node passed in, just as the cache below sits under
    // Cache.
    EXPECT_EQ(reviews.GetObjectValue("Reviews")->GetItem(0)->GetStringValue("Comments"), "Fun");

    TKEZData cache;
    ASSERT_TRUE(client->getGameCustomObjectCache(cache));
    EXPECT_EQ(LastCall(), "GET /api/zul/gamecustomobjects/getCache");
    EXPECT_EQ(cache.GetObjectValue("Cache")->GetItem(0)->GetStringValue("id"), "mod-1");

    // Failures leave every node alone.
    const std::string modBefore = mod.AsJSON(), reviewsBefore = reviews.AsJSON(), cacheBefore = cache.AsJSON();
    svc.AnswerJSON("PUT", "/api/zul/gamecustomobject/rate", ZulFail(2072, "Rated already"));
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/userRating", ZulFail(500, "down"));
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/reviews", ZulFail(500, "down"));
    // The three answers above fail through their status object; this one fails through its HTTP
    // status, with an empty body. It belongs to the last call made, so Status() must give 503
    // afterwards.
    svc.AnswerJSON("GET", "/api/zul/gamecustomobjects/getCache", "", 503);
    EXPECT_FALSE(client->gameCustomObjectRate(mod, 1, "Bad"));
    EXPECT_FALSE(client->getGameCustomObjectUserRating(mod));
    EXPECT_FALSE(client->getGameCustomObjectReviews(mod, reviews));
    EXPECT_FALSE(client->getGameCustomObjectCache(cache));
    EXPECT_EQ(client->Status().code, 503);
    EXPECT_EQ(mod.AsJSON(), modBefore);
    EXPECT_EQ(reviews.AsJSON(), reviewsBefore);
    EXPECT_EQ(cache.AsJSON(), cacheBefore);

    // Deleting takes the bare id instead of a node, but encodes it for the query in the same way.
    ASSERT_TRUE(client->deleteGameCustomObject("a b&c"));
    EXPECT_EQ(LastCall(), "DELETE /api/zul/gamecustomobject?id=a%20b%26c");
}

TEST_F(ZULAddOnTest, DownloadReplacesTheFileOnlyWhenComplete)
{
    TScriptedAnswer zip;
    zip.Body = zipBytes;
    zip.ContentType = "application/zip";
    svc.Answer("GET", "/api/zul/gamecustomobject/download", zip);
    const std::string target = dir.File("dl.zip");
    int begins = 0;
    int64_t received = 0;
    ASSERT_TRUE(client->downloadGameCustomObject(
        "mod-1", target, [&](TKEZHTTPCli &) { ++begins; }, [&](TKEZHTTPCli &, int64_t n) { received = n; }));
    EXPECT_EQ(LastCall(), "GET /api/zul/gamecustomobject/download?id=mod-1");
    // The received file must match byte for byte, including the zero byte and line ends that a
    // text mode would alter.
    EXPECT_EQ(ReadBytes(target), zipBytes);
    EXPECT_EQ(begins, 1);
    // The last number reported is the size of the whole zip, 108.
    EXPECT_EQ(received, static_cast<int64_t>(zipBytes.size()));

    // An error answer does not end up where the zip is expected.
    svc.AnswerJSON("GET", "/api/zul/gamecustomobject/download", ZulFail(404, "Not found"), 404);
    EXPECT_FALSE(client->downloadGameCustomObject("mod-1", target, nullptr, nullptr));
    EXPECT_EQ(client->Status().code, 404);
    EXPECT_EQ(ReadBytes(target), zipBytes);
}

TEST_F(ZULAddOnTest, UserGameAddOnsAreSentAndTheUserGameReread)
{
    TKEZData data(R"({"ID":31,"GameID":5})");
    TZULUserGame userGame(data, client->getGameObject(5));
    // This is the answer to the re-read. The XP of 900 is missing from the node the user game was
    // built from, so finding it later proves that the answer was taken over.
    svc.AnswerJSON("GET", "/api/zul/user/profile/game",
                   ZulOk(R"("ID":31,"GameID":5,"XP":900,"Custom":[{"id":"mod-1"}])"));

    TKEZData empty;
    // A null pointer and an empty node both mean no add-ons, and both must go out as an empty
    // array, not as null or an object.
    TKEZData *customs[] = {nullptr, &empty};
    for (TKEZData *custom : customs) {
        svc.ClearRequests();
        ASSERT_TRUE(client->updateUserGameCustomObjects(userGame, custom));
        std::vector<TRecordedRequest> requests = svc.Requests();
        // The update goes first and the re-read second; in the other order the user game would
        // keep the old list.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].Path, "/api/zul/user/profile/game/customObjects");
        EXPECT_EQ(requests[0].Body, R"({"ID":31,"Custom":[]})");
        EXPECT_EQ(requests[1].Method + " " + requests[1].Path + "?" + requests[1].Query,
                  "GET /api/zul/user/profile/game?id=31");
    }
    EXPECT_EQ(userGame.XP(), 900);
    EXPECT_EQ(userGame.Custom().Count(), 1);

    TKEZData chosen(R"([{"id":"mod-1"},{"id":"mod-2"}])");
    ASSERT_TRUE(client->updateUserGameCustomObjects(userGame, &chosen));
    // The re-read is the last request, so the body of the update is in the one before it.
    EXPECT_EQ(svc.Requests().end()[-2].Body, R"({"ID":31,"Custom":[{"id":"mod-1"},{"id":"mod-2"}]})");

    // A refused update reads nothing again; a failed re-read is the result.
    svc.ClearRequests();
    svc.AnswerJSON("PUT", "/api/zul/user/profile/game/customObjects", ZulFail(2080, "Unknown add-on"));
    EXPECT_FALSE(client->updateUserGameCustomObjects(userGame, &chosen));
    // One request means that the refusal stopped the call before the re-read.
    EXPECT_EQ(svc.RequestCount(), 1u);
    // The update succeeds again, so the failure below can come just from the re-read; its code 500
    // is what the caller sees, although the service has accepted the new list.
    svc.AnswerJSON("PUT", "/api/zul/user/profile/game/customObjects", ZulOk());
    svc.AnswerJSON("GET", "/api/zul/user/profile/game", ZulFail(500, "down"));
    EXPECT_FALSE(client->updateUserGameCustomObjects(userGame, &chosen));
    EXPECT_EQ(client->Status().code, 500);
}
