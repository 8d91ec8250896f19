// Game add-ons ("custom objects") of the API client: upload, edit, delete,
// download, ratings and reviews, and the add-ons chosen for a user game.
//
// These calls spell their keys in lower case with underscores, as the
// service's add-on API does, except "IsACEEngineMod" and
// "ACEEngineModCompatible".
#include "service/zuljovclient.h"

#include "foundation/KEZUtils.h"
#include "foundation/base64.h"
#include "foundation/rsamd5.h"

#include <exception>

namespace zul {

namespace {

// The zip's bytes as Base64 text (and its MD5 when asked); false with the
// reason when the file cannot be read.
bool ReadAddOnZip(const std::string &filename, std::string &base64, std::string *hash, std::string &error)
{
    // The file is opened by name once for the hash and once for the text, so it must not change
    // between the two reads. An exception from either read ends here as false with its message in
    // error; a hash already filled in by then is of no use, and both callers stop at once.
    try {
        if (hash)
            *hash = MD5FileHex(filename);
        base64 = Base64EncodeFile(filename);
        return true;
    } catch (const std::exception &e) {
        error = e.what();
        return false;
    }
}

// The flags of an add-on, from "requires_exe_hack" to
// "ACEEngineModCompatible", for requests and for the cached add-on.
void AddAddOnFlags(TKEZData &request, bool requiresExeHack, bool requiresDeHacked, bool requiresDeuSF,
                   int deuSFMethod, const std::string &deuSFFilename, const std::string &modSoundFile,
                   bool standalone, bool isACEEngineMod, bool ACEEngineModCompatible)
{
    // The upload, the update and the cached add-on all take their flags from here, so a key added
    // or renamed here changes the requests and the cache together and they cannot drift apart.
    request.SetBoolValue("requires_exe_hack", requiresExeHack);
    request.SetBoolValue("requires_dehacked", requiresDeHacked);
    request.SetBoolValue("requires_deusf", requiresDeuSF);
    request.SetIntValue("deusfmethod", deuSFMethod);
    request.SetStringValue("deusffilename", deuSFFilename);
    request.SetStringValue("modsoundfile", modSoundFile);
    request.SetBoolValue("standalone", standalone);
    request.SetBoolValue("IsACEEngineMod", isACEEngineMod);
    request.SetBoolValue("ACEEngineModCompatible", ACEEngineModCompatible);
}

// The add-on's kind and description, for the cached add-on and its update.
void AddAddOnKind(TKEZData &data, int objectTypeId, int categoryId, int gameTypeId, bool allowSinglePlayer, int mode,
                  const std::string &name, const std::string &author, const std::string &description)
{
    // The upload does not go through this helper for its request: addGameCustomObject writes these
    // same keys itself. A new key therefore has to be added in both places, or uploads and edits
    // will send different sets.
    data.SetIntValue("object_type", objectTypeId);
    data.SetIntValue("category", categoryId);
    data.SetIntValue("game_type", gameTypeId);
    data.SetBoolValue("allow_singleplayer", allowSinglePlayer);
    data.SetIntValue("mode", mode);
    data.SetStringValue("name", name);
    data.SetStringValue("author", author);
    data.SetStringValue("description", description);
}

} // namespace

// Works in three steps: the zip is read and hashed, the request is posted, and then a cached
// add-on is built from the values just sent plus the ID in the answer. The game's list is thus
// current without being fetched again.
bool TZULJOVClient::addGameCustomObject(TKEZData *&customObj, int gameId, int objectTypeId, int categoryId,
                                        int gameTypeId, bool allowSinglePlayer, int mode, const std::string &filename,
                                        const std::string &name, const std::string &author,
                                        const std::string &description, const std::string &files, int fileCount,
                                        const std::string &modFolder, bool requiresExeHack, bool requiresDeHacked,
                                        bool requiresDeuSF, int deuSFMethod, const std::string &deuSFFilename,
                                        const std::string &modSoundFile, bool standalone, bool isACEEngineMod,
                                        bool ACEEngineModCompatible)
{
    // Cleared before anything can fail, so the caller never sees a stale pointer after an early
    // return.
    customObj = nullptr;
    std::string base64, hash, error;
    if (!ReadAddOnZip(filename, base64, &hash, error)) {
        setStatus(-1, error);
        return false;
    }
    const std::string shortName = PathTail(filename, 0);
    // With files empty and modFolder "maps", both "files" and "mod_folder" are sent as "maps";
    // with files "a.map" only "mod_folder" carries the folder. The cached add-on gets this same
    // value.
    const std::string sentFiles = files.empty() ? modFolder : files;

    TKEZData request, answer;
    request.SetIntValue("game_id", gameId);
    request.SetIntValue("object_type", objectTypeId);
    request.SetIntValue("category", categoryId);
    request.SetIntValue("game_type", gameTypeId);
    request.SetBoolValue("allow_singleplayer", allowSinglePlayer);
    request.SetIntValue("mode", mode);
    request.SetStringValue("filename", shortName);
    request.SetStringValue("hash", hash);
    request.SetStringValue("name", name);
    request.SetStringValue("author", author);
    request.SetStringValue("description", description);
    AddAddOnFlags(request, requiresExeHack, requiresDeHacked, requiresDeuSF, deuSFMethod, deuSFFilename,
                  modSoundFile, standalone, isACEEngineMod, ACEEngineModCompatible);
    request.SetStringValue("files", sentFiles);
    request.SetIntValue("file_count", fileCount);
    request.SetStringValue("file", base64);
    request.SetStringValue("mod_folder", modFolder);
    base64.clear();

    if (!doPost("/api/zul/gamecustomobject", &request, &answer))
        return false;

    std::shared_ptr<TZULGame> game = getGameObject(gameId);
    // The upload has already succeeded here, so the result is true even though nothing is cached:
    // game type 3 goes on to the list, game type 4 returns. Callers must test customObj as well as
    // the result.
    if (!game || gameTypeId >= 4)
        return true;
    // The new node belongs to the game's data, which the catalogue keeps alive after the local
    // game pointer goes; the caller must not delete it.
    TKEZData *obj = game->NeedData().GetObjectValue("Custom")->Add();
    // The answer spells the key "ID" while cached add-ons use "id". The update, review and rating
    // calls read "id" from the add-on, so the new one must carry it in lower case.
    obj->SetStringValue("id", answer.GetStringValue("ID"));
    obj->SetStringValue("filename", shortName);
    AddAddOnKind(*obj, objectTypeId, categoryId, gameTypeId, allowSinglePlayer, mode, name, author, description);
    obj->SetIntValue("file_count", fileCount);
    // Set here without asking the service, because the add-on was just uploaded by the account
    // that is logged in.
    obj->SetBoolValue("is_owner", true);
    obj->SetStringValue("added_by", Account().DisplayName());
    obj->SetStringValue("files", sentFiles);
    // updateGameCustomObject compares against this hash later to decide whether the zip has to be
    // sent again.
    obj->SetStringValue("hash", hash);
    AddAddOnFlags(*obj, requiresExeHack, requiresDeHacked, requiresDeuSF, deuSFMethod, deuSFFilename, modSoundFile,
                  standalone, isACEEngineMod, ACEEngineModCompatible);
    customObj = obj;
    return true;
}

// The request is built completely from the arguments and obj is written only after the service
// accepted it, so a failed edit leaves the cached add-on as it was.
bool TZULJOVClient::updateGameCustomObject(TKEZData &obj, const std::string &hash, int objectTypeId, int categoryId,
                                           int gameTypeId, bool allowSinglePlayer, int mode,
                                           const std::string &filename, const std::string &name,
                                           const std::string &author, const std::string &description,
                                           const std::string &files, int fileCount, const std::string &modFolder,
                                           bool requiresExeHack, bool requiresDeHacked, bool requiresDeuSF,
                                           int deuSFMethod, const std::string &deuSFFilename,
                                           const std::string &modSoundFile, bool standalone, bool isACEEngineMod,
                                           bool ACEEngineModCompatible)
{
    const std::string shortName = PathTail(filename, 0);
    const std::string sentFiles = files.empty() ? modFolder : files;
    TKEZData request;
    request.SetStringValue("id", obj.GetStringValue("id"));
    AddAddOnKind(request, objectTypeId, categoryId, gameTypeId, allowSinglePlayer, mode, name, author, description);
    request.SetStringValue("mod_folder", modFolder);
    AddAddOnFlags(request, requiresExeHack, requiresDeHacked, requiresDeuSF, deuSFMethod, deuSFFilename,
                  modSoundFile, standalone, isACEEngineMod, ACEEngineModCompatible);
    request.SetStringValue("files", sentFiles);
    request.SetIntValue("file_count", fileCount);
    request.SetStringValue("filename", shortName);

    // An empty hash means a change of the details alone. If obj holds "aa", a hash of "aa" sends
    // no zip and "bb" sends it; without a zip the request has neither "hash" nor "file".
    const bool sendZip = !hash.empty() && hash != obj.GetStringValue("hash");
    if (sendZip) {
        std::string base64, error;
        // No hash is computed here: the caller's is sent with the bytes, so it must have been
        // taken from this same file in its present state.
        if (!ReadAddOnZip(filename, base64, nullptr, error)) {
            setStatus(-1, error);
            return false;
        }
        request.SetStringValue("hash", hash);
        request.SetStringValue("file", base64);
    }

    if (!doPut("/api/zul/gamecustomobject", &request, nullptr))
        return false;

    AddAddOnKind(obj, objectTypeId, categoryId, gameTypeId, allowSinglePlayer, mode, name, author, description);
    obj.SetIntValue("file_count", fileCount);
    // An edit without a local zip may pass an empty filename; the cached name then stays.
    if (!shortName.empty())
        obj.SetStringValue("filename", shortName);
    // Stored only when the zip went along. Writing an empty hash here would lose the cached one,
    // and the next comparison would send an unchanged zip again.
    if (sendZip)
        obj.SetStringValue("hash", hash);
    obj.SetStringValue("files", sentFiles);
    AddAddOnFlags(obj, requiresExeHack, requiresDeHacked, requiresDeuSF, deuSFMethod, deuSFFilename, modSoundFile,
                  standalone, isACEEngineMod, ACEEngineModCompatible);
    return true;
}

// The ID travels in the query, percent-encoded by QueryPath, and no cached list is touched here.
bool TZULJOVClient::deleteGameCustomObject(const std::string &id)
{
    return doDelete(QueryPath("/api/zul/gamecustomobject", {{"id", id}}), nullptr);
}

bool TZULJOVClient::downloadGameCustomObject(const std::string &id, const std::string &destFilename,
                                             TKEZHTTPEvent onBegin, TKEZDocDataEvent onData)
{
    return doGetFile(QueryPath("/api/zul/gamecustomobject/download", {{"id", id}}), destFilename, std::move(onBegin),
                     std::move(onData));
}

bool TZULJOVClient::getGameCustomObjectCache(TKEZData &cache)
{
    // Received into a local document first, so a failed request cannot leave a partial answer in
    // the caller's cache.
    TKEZData answer;
    if (!doGet("/api/zul/gamecustomobjects/getCache", &answer))
        return false;
    cache.Assign(answer);
    return true;
}

// gameMod only supplies the ID; the reviews are not stored in it.
bool TZULJOVClient::getGameCustomObjectReviews(TKEZData &gameMod, TKEZData &reviews)
{
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/gamecustomobject/reviews", {{"id", gameMod.GetStringValue("id")}}), &answer))
        return false;
    reviews.Assign(answer);
    return true;
}

bool TZULJOVClient::gameCustomObjectRate(TKEZData &gameMod, int rating, const std::string &comments)
{
    TKEZData request, answer;
    request.SetStringValue("id", gameMod.GetStringValue("id"));
    request.SetIntValue("rating", rating);
    request.SetStringValue("comments", comments);
    if (!doPut("/api/zul/gamecustomobject/rate", &request, &answer))
        return false;
    // The average and the count come from the answer, as they depend on other users' ratings too;
    // the user's own rating and comments are taken from the arguments, since the service has just
    // accepted them.
    gameMod.SetFloatValue("AvgRating", answer.GetFloatValue("AvgRating"));
    gameMod.SetIntValue("RatingCount", answer.GetIntValue("RatingCount"));
    gameMod.SetIntValue("YourRating", rating);
    gameMod.SetStringValue("YourComments", comments);
    return true;
}

bool TZULJOVClient::getGameCustomObjectUserRating(TKEZData &gameMod)
{
    TKEZData answer;
    if (!doGet(QueryPath("/api/zul/gamecustomobject/userRating", {{"id", gameMod.GetStringValue("id")}}), &answer))
        return false;
    // Writes the same two keys as gameCustomObjectRate, so readers of the add-on need not know
    // which call filled them.
    gameMod.SetIntValue("YourRating", answer.GetIntValue("YourRating"));
    gameMod.SetStringValue("YourComments", answer.GetStringValue("YourComments"));
    return true;
}

bool TZULJOVClient::updateUserGameCustomObjects(TZULUserGame &userGame, TKEZData *custom)
{
    TKEZData request;
    request.SetIntValue("ID", userGame.ID());
    TKEZData *out = request.GetObjectValue("Custom");
    // The null test has to come before Count. A null and an empty selection both take the else
    // branch, so the service gets the same request for either.
    if (custom && custom->Count() > 0)
        out->Assign(*custom);
    else
        out->Add(true);
    if (!doPut("/api/zul/user/profile/game/customObjects", &request, nullptr))
        return false;
    // False can also mean that the selection was stored and only this second request failed, so a
    // caller must not take it as proof that nothing changed.
    return getUserGame(userGame);
}

} // namespace zul
