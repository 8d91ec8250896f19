// The add-on cache: archives and their extracted files per game under the
// cache root, the marker files that record what was extracted, the archive's
// MD5 and what was copied into which game folder, the build at start-up,
// and the per-game add-on lists.
//
// Every name read from the service or from a marker goes through the
// checked joins of KEZUtils before it touches a path, so neither an archive
// entry, a list from the service nor an edited marker can reach a file
// outside the folder it belongs to.
#include "core/client.h"

#include "core/client_games_util.h"
#include "foundation/KEZUtils.h"
#include "foundation/KEZZipFile.h"
#include "foundation/rsamd5.h"
#include "platform/fileio.h"

#include <fmt/printf.h>

#include <filesystem>

namespace zul {

namespace fs = std::filesystem;

namespace {

// Files of these kinds never stay in the cache.
bool IsBlockedFile(const std::string &name)
{
    // The extension is lowered before the comparison, so "SETUP.EXE" is caught as ".exe". The cast
    // to unsigned char is needed because tolower is undefined for negative values, which non-ASCII
    // bytes can be.
    std::string ext = fs::path(name).extension().string();
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".exe" || ext == ".bat" || ext == ".com";
}

// An empty path, as the checked joins give for a refused name, counts as no file. The error_code
// form turns a file system error into false instead of an exception.
bool IsCacheFile(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::is_regular_file(path, ec);
}

// False covers an empty path, a file that wasn't there and a failed removal alike; callers use it
// for clean-up and go on.
bool RemoveFile(const std::string &path)
{
    std::error_code ec;
    return !path.empty() && fs::remove(path, ec);
}

// A marker's lines; empty when it cannot be read.
std::vector<std::string> ReadMarker(const std::string &fileName)
{
    std::vector<std::string> lines;
    if (!fileName.empty())
        LoadStringList(fileName, lines, teANSI);
    return lines;
}

// Writes a marker in the single-byte code page with CR LF line ends.
bool WriteMarker(const std::string &fileName, const std::vector<std::string> &lines)
{
    // An empty name is a marker path that was refused, so nothing is written.
    if (fileName.empty())
        return false;
    std::string text;
    // The last line gets its line end too. ReadMarker loads the text with the matching ANSI
    // encoding, so both must be changed together.
    for (const std::string &line : lines)
        text += Utf8ToCp1252(line) + "\r\n";
    return WriteFileAtomic(fileName, text);
}

// The position of needle in text without regard to ASCII case; npos when
// absent.
size_t FindNoCase(const std::string &text, const std::string &needle)
{
    // Returning early for a needle longer than the text avoids a useless search; an empty needle
    // counts as absent rather than found at 0.
    if (needle.empty() || needle.size() > text.size())
        return std::string::npos;
    for (size_t i = 0; i + needle.size() <= text.size(); ++i)
        if (SameTextAscii(std::string_view(text).substr(i, needle.size()), needle))
            return i;
    return std::string::npos;
}

// Marker lines follow zip naming, where a folder ends in a slash; the backslash is accepted as
// well.
bool IsFolderEntry(const std::string &line) { return !line.empty() && (line.back() == '/' || line.back() == '\\'); }

const char *const kBackupSuffix = "._bk";

} // namespace

// ---------------------------------------------------------------------------
// Folders and markers

std::string TZULClient::GetCustomPath()
{
    // The configured folder is used only while it exists. Otherwise the cache falls back to
    // "custom/" in the configuration folder, so archives and markers are then looked for there.
    std::string custom(TrimBlanks(Config().GameCustomPath));
    if (!custom.empty() && IsDirectory(custom))
        return NormalizePath(custom, true);
    return GamesConfDir() + "custom/";
}

std::string TZULClient::GetGameCustomPath(int gameId) { return GetCustomPath() + std::to_string(gameId) + "/"; }

// Markers sit beside the game folders, not in them: for game 12 the add-ons are in custom/12/ and
// the markers in custom/cache/12/.
std::string TZULClient::GetCustomMarkerPath(int gameId)
{
    return GetCustomPath() + "cache/" + std::to_string(gameId) + "/";
}

// Always in the configuration folder, even when the add-ons themselves are kept in a configured
// one.
std::string TZULClient::GetCustomListPath() { return GamesConfDir() + "custom/cache/"; }

std::string TZULClient::GetCustomCacheConfFileName() { return GamesConfDir() + "customcache.conf"; }

// The suffix names the kind of marker: .cache, .hash, .copied or .backup. The result is empty for
// an ID that can't be a file name, and the helpers above treat an empty path as a missing file.
std::string TZULClient::CustomMarkerFile(const std::string &customObjectId, int gameId, const char *suffix)
{
    // The ID comes from the service: one plain file name or nothing.
    return SafeJoinPath(GetCustomMarkerPath(gameId), customObjectId + suffix, true);
}

// The marker stands for the add-on here; whether its extracted files are still present isn't
// checked.
bool TZULClient::CustomCacheExists(const std::string &customObjectId, int gameId)
{
    return IsCacheFile(CustomMarkerFile(customObjectId, gameId, ".cache"));
}

bool TZULClient::CustomHashExists(const std::string &customObjectId, int gameId)
{
    return IsCacheFile(CustomMarkerFile(customObjectId, gameId, ".hash"));
}

bool TZULClient::CustomCopiedExists(const std::string &customObjectId, int gameId)
{
    return IsCacheFile(CustomMarkerFile(customObjectId, gameId, ".copied"));
}

// Returns the marker's first line, the MD5 of the archive when it was last recorded, or an empty
// text without a marker.
std::string TZULClient::GetCustomHash(const std::string &customObjectId, int gameId)
{
    std::vector<std::string> lines = ReadMarker(CustomMarkerFile(customObjectId, gameId, ".hash"));
    return lines.empty() ? std::string() : lines[0];
}

// Writes the .cache and .hash markers for an archive. The result isn't success: true means a
// listed file is missing on disk and the caller has to extract. An ID without a valid marker name
// gives false. The list is taken by value, as its entries are rewritten here.
bool TZULClient::UpdateCustomCache(const std::string &customObjectId, int gameId, const std::string &zipFilename,
                                   std::vector<std::string> extractedFiles)
{
    std::string cacheMarker = CustomMarkerFile(customObjectId, gameId, ".cache");
    std::string hashMarker = CustomMarkerFile(customObjectId, gameId, ".hash");
    if (cacheMarker.empty())
        return false;
    std::error_code ec;
    fs::create_directories(GetCustomMarkerPath(gameId), ec);

    std::string folder = GetGameCustomPath(gameId);
    bool missing = false;
    // Runs from the end, so erasing an entry doesn't shift those still to be visited. The
    // decrement inside the test stops at 0 without wrapping the unsigned counter.
    for (size_t n = extractedFiles.size(); n-- > 0;) {
        std::string &entry = extractedFiles[n];
        // Only paths inside the game's add-on folder belong to the cache.
        size_t at = FindNoCase(entry, folder);
        // Cuts the game's folder from the full path: with /c/custom/12/ as the folder,
        // /c/custom/12/maps/a.wad becomes maps/a.wad. Only a match at the very start is accepted
        // below.
        std::string relative = at == std::string::npos ? std::string() : entry.substr(0, at) + entry.substr(at + folder.size());
        if (at != 0 || !IsSafeRelativeName(relative)) {
            extractedFiles.erase(extractedFiles.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        // A copy left by an earlier extraction is deleted, and the name is kept out of the marker,
        // so CopyCustomFiles never brings it into a game folder.
        if (IsBlockedFile(entry)) {
            RemoveFile(entry);
            extractedFiles.erase(extractedFiles.begin() + static_cast<std::ptrdiff_t>(n));
            continue;
        }
        // Has to be tested while the entry is still the full path; the next statement makes it
        // relative. Folder entries don't count, so an absent folder alone causes no extraction.
        if (!missing && !IsFolderEntry(entry) && !fs::exists(entry, ec))
            missing = true;
        entry = relative;
    }
    // The archive's own name is always the last line. CopyCustomFiles stops before it, while
    // DeleteCustomCache includes it and so removes the archive as well.
    extractedFiles.push_back(fs::path(zipFilename).filename().string());
    WriteMarker(cacheMarker, extractedFiles);

    std::string hash;
    try {
        hash = MD5FileHex(zipFilename);
    } catch (const std::exception &) {
        // An archive that cannot be read has no hash; the next build sees
        // the marker missing and marks it again.
    }
    // Without a hash the old marker is removed, so that it can't vouch for an archive it wasn't
    // made from.
    if (!hash.empty())
        WriteMarker(hashMarker, {hash});
    else
        RemoveFile(hashMarker);
    return missing;
}

// Removes the extracted files, the archive and the .cache marker. The .hash and .copied markers
// stay; callers delete those separately.
void TZULClient::DeleteCustomCache(const std::string &customObjectId, int gameId)
{
    std::string marker = CustomMarkerFile(customObjectId, gameId, ".cache");
    if (!IsCacheFile(marker))
        return;
    std::string folder = GetGameCustomPath(gameId);
    std::vector<std::string> lines = ReadMarker(marker);
    std::vector<std::string> folders;
    for (const std::string &line : lines) {
        // A line that would lead outside the folder gives an empty path, which both RemoveFile and
        // the folder loop pass over.
        std::string path = SafeJoinPathIgnoreCase(folder, line);
        if (IsFolderEntry(line))
            folders.push_back(path);
        else
            RemoveFile(path);
    }
    // Folders last, deepest first, and only when they are empty.
    for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
        std::error_code ec;
        // The test for emptiness keeps folders in which another add-on or the user still has
        // files.
        if (!it->empty() && fs::is_directory(*it, ec) && fs::is_empty(*it, ec))
            fs::remove(*it, ec);
    }
    RemoveFile(marker);
}

void TZULClient::DeleteCustomHash(const std::string &customObjectId, int gameId)
{
    RemoveFile(CustomMarkerFile(customObjectId, gameId, ".hash"));
}

// ---------------------------------------------------------------------------
// Building

void TZULClient::BuildCustomCache(bool force, const TZULBuildCacheProgressEvent &onProgress)
{
    // The conf file decides whether there is work: a complete one without a rebuild request ends
    // the call. With no conf file and no force, the loop runs but skips add-ons that already have
    // both markers.
    std::string confFile = GetCustomCacheConfFileName();
    bool confExists = IsCacheFile(confFile);
    bool incomplete = false;
    if (confExists) {
        TKEZData conf;
        conf.LoadJSONFromFile(confFile);
        incomplete = !conf.GetBoolValue("CacheBuilt") || !conf.GetBoolValue("HashesBuilt");
        // An unfinished build or a requested rebuild is turned into force, so add-ons with
        // existing markers are gone through again.
        if (!force)
            force = incomplete || conf.GetBoolValue("Rebuild") || conf.GetBoolValue("Rehash");
    }
    if (!force && confExists && !incomplete)
        return;

    SetGamesSplashStatus("Building local game add-on cache...");
    TKEZData cache;
    // If the service's list can't be fetched the conf file isn't written, so a pending build is
    // still pending at the next start.
    if (getGameCustomObjectCache(cache)) {
        TKEZData *objects = cache.GetObjectValue("GameCustomObjects");
        // An answer without an array counts as no objects.
        int count = objects->IsArray() ? objects->Count() : 0;
        for (int i = 0; i < count; ++i) {
            TKEZData *object = objects->GetItem(i);
            SetGamesSplashStatus(fmt::sprintf("Building local game add-on cache [Object %d of %d]...", i + 1, count));
            // Called before the checks below, so skipped add-ons are reported too and the count
            // runs evenly from 1 to the total.
            if (onProgress)
                onProgress(*this, i + 1, count, *object);

            std::string id = object->GetStringValue("id");
            int gameId = object->GetIntValue("gameid");
            bool cached = CustomCacheExists(id, gameId);
            bool hashed = CustomHashExists(id, gameId);
            bool copied = CustomCopiedExists(id, gameId);
            if (cached && hashed && !force)
                continue;

            std::string archive =
                SafeJoinPathIgnoreCase(GetGameCustomPath(gameId), object->GetStringValue("filename"), true);
            // A file name or ID that doesn't make a valid path skips the add-on before anything is
            // touched on disk.
            if (archive.empty() || CustomMarkerFile(id, gameId, ".cache").empty())
                continue;
            // The archive is gone, so what was derived from it goes too: the extracted files, the
            // hash, and the files copied into the game folder, where backed-up originals are put
            // back.
            if (!IsCacheFile(archive)) {
                if (cached)
                    DeleteCustomCache(id, gameId);
                if (hashed)
                    DeleteCustomHash(id, gameId);
                if (copied)
                    DeleteCustomCopied(id, gameId);
                continue;
            }

            TKEZZipFile zip;
            try {
                zip.Open(archive);
            } catch (const std::exception &) {
                RemoveFile(archive);
                continue;
            }
            std::string subfolder(TrimBlanks(object->GetStringValue("extract_subfolder")));
            std::string folder = GetGameCustomPath(gameId);
            if (!subfolder.empty()) {
                // The subfolder comes from the service and is joined with the check; one that
                // leaves the game's folder skips the add-on.
                folder = SafeJoinPathIgnoreCase(folder, subfolder);
                if (folder.empty())
                    continue;
            }
            // Drops trailing slashes but leaves a lone "/", which is the root and would otherwise
            // become an empty path.
            while (folder.size() > 1 && folder.back() == '/')
                folder.pop_back();
            try {
                // The target has to be set before the names are asked for, because
                // UpdateCustomCache needs full paths: it throws out those that don't begin with
                // the game's add-on folder.
                zip.SetTargetDirectory(folder);
                if (UpdateCustomCache(id, gameId, archive, zip.TargetFileNames())) {
                    zip.ExtractAll(folder, true);
                    // ExtractAll writes the whole archive, so blocked files appear on disk again
                    // although UpdateCustomCache left them out of the marker; they are deleted
                    // here.
                    for (const std::string &file : zip.ExtractedFiles())
                        if (IsBlockedFile(file))
                            RemoveFile(file);
                }
            } catch (const std::exception &) {
                // A damaged entry or a write error skips this add-on.
            }
            zip.Close();
        }
        // Written once, after the loop, and also when single add-ons were skipped. Both request
        // flags are reset, so the next start returns early.
        TKEZData conf;
        conf.SetBoolValue("CacheBuilt", true);
        conf.SetBoolValue("Rebuild", false);
        conf.SetBoolValue("HashesBuilt", true);
        conf.SetBoolValue("Rehash", false);
        WriteFileAtomic(confFile, conf.AsJSON());
    }
    SetGamesSplashStatus("Local game add-on cache build complete!");
}

// ---------------------------------------------------------------------------
// Game folders

bool TZULClient::CopyCustomFiles(const std::string &customObjectId, const TZULGame &game, const std::string &gamePath,
                                 TKEZData &gameMod)
{
    // Only an add-on with a .cache marker can be copied; without one the result is false and the
    // game folder isn't touched.
    std::string cacheMarker = CustomMarkerFile(customObjectId, game.ID(), ".cache");
    if (!IsCacheFile(cacheMarker))
        return false;
    std::vector<std::string> lines = ReadMarker(cacheMarker);
    std::string target = NormalizePath(gamePath, true);
    std::string source = GetGameCustomPath(game.ID());
    // The first line of the .copied marker is the game folder, the file names follow from index 1.
    // ValidateCustomCopied and DeleteCustomCopied depend on this layout.
    std::vector<std::string> copied{target};
    std::vector<std::string> backups;
    bool result = false;

    // A modification of a game whose add-ons sit in their own folder is
    // copied without that folder.
    std::string modFolder = NormalizePath(gameMod.GetStringValue("Folder"), true);
    // Applies to objects of type 1 only: with drive setting "1" in any case, with "2" only if the
    // add-on names a folder.
    bool stripFolder = gameMod.GetIntValue("Type") == 1 &&
                       (game.ModFolderDrive() == "1" || (game.ModFolderDrive() == "2" && !modFolder.empty()));

    // Stops one short of the end, as the last line is the archive itself.
    for (size_t n = 0; n + 1 < lines.size(); ++n) {
        const std::string &line = lines[n];
        if (IsFolderEntry(line))
            continue;
        std::string name = line;
        if (stripFolder) {
            // The result reports that a folder was to be stripped or that backups were made, not
            // that files were copied; a plain copy without either gives false.
            result = true;
            // With the folder "mymod/", the line mymod/maps/a.wad is copied to maps/a.wad. Case is
            // ignored in the search.
            size_t at = FindNoCase(name, modFolder);
            if (!modFolder.empty() && at != std::string::npos)
                name.erase(at, modFolder.size());
        }
        // The source keeps the name from the marker, since the cache still has the folder; only
        // the target uses the shortened name.
        std::string from = SafeJoinPathIgnoreCase(source, line);
        std::string to = SafeJoinPathIgnoreCase(target, name);
        if (from.empty() || to.empty())
            continue;
        std::error_code ec;
        if (fs::exists(to, ec)) {
            // An older backup is the game's own file: it is never replaced.
            std::string backup = to + kBackupSuffix;
            if (!fs::exists(backup, ec)) {
                // The game's file is renamed rather than copied, which clears the way for the
                // add-on's file. Only a rename that worked is listed, so DeleteCustomCopied
                // restores just those.
                fs::rename(to, backup, ec);
                if (!ec)
                    backups.push_back(backup);
            }
        }
        // Folder lines were skipped above, so the folders a file needs are made here.
        fs::create_directories(fs::path(to).parent_path(), ec);
        CopyFileOverwrite(from, to);
        // Records the name as used in the game folder, which can differ from the one in the cache;
        // the later check and the removal look for this one.
        copied.push_back(name);
    }
    WriteMarker(CustomMarkerFile(customObjectId, game.ID(), ".copied"), copied);
    if (!backups.empty()) {
        WriteMarker(CustomMarkerFile(customObjectId, game.ID(), ".backup"), backups);
        result = true;
    }
    return result;
}

// True when every recorded file is present in the given game folder. If even one is missing the
// copy is undone, so after false the caller starts afresh.
bool TZULClient::ValidateCustomCopied(const std::string &customObjectId, int gameId, const std::string &gamePath)
{
    std::string marker = CustomMarkerFile(customObjectId, gameId, ".copied");
    if (!IsCacheFile(marker))
        return false;
    std::vector<std::string> lines = ReadMarker(marker);
    if (lines.empty()) {
        RemoveFile(marker);
        return false;
    }
    std::string folder = lines[0];
    std::string current = NormalizePath(gamePath, true);
    // The game folder may have been moved with its files. They are then looked for in the new
    // place, and the marker is corrected if they are all there.
    bool moved = !SameTextAscii(NormalizePath(folder, true), current);
    if (moved)
        folder = current;
    size_t present = 0;
    for (size_t n = 1; n < lines.size(); ++n)
        if (IsCacheFile(SafeJoinPathIgnoreCase(folder, lines[n])))
            ++present;
    // The first line is the folder and isn't counted: a marker of four lines needs three files
    // present.
    if (present == lines.size() - 1) {
        if (moved) {
            lines[0] = current;
            WriteMarker(marker, lines);
        }
        return true;
    }
    // The marker still names the old folder at this point, so for a moved game the clean-up works
    // on the recorded place, not on gamePath.
    DeleteCustomCopied(customObjectId, gameId);
    return false;
}

// Undoes CopyCustomFiles: the copied files are deleted first, then the backups get their old names
// back, which are free by then. Without a .copied marker nothing is done, backups included.
void TZULClient::DeleteCustomCopied(const std::string &customObjectId, int gameId)
{
    std::string marker = CustomMarkerFile(customObjectId, gameId, ".copied");
    if (!IsCacheFile(marker))
        return;
    std::vector<std::string> lines = ReadMarker(marker);
    std::string folder = lines.empty() ? std::string() : NormalizePath(lines[0], true);
    // An empty folder line means the place isn't known, so no file is deleted, but the marker is
    // still removed.
    for (size_t n = 1; n < lines.size() && !folder.empty(); ++n)
        RemoveFile(SafeJoinPathIgnoreCase(folder, lines[n]));
    RemoveFile(marker);

    std::string backupMarker = CustomMarkerFile(customObjectId, gameId, ".backup");
    if (!IsCacheFile(backupMarker))
        return;
    for (const std::string &line : ReadMarker(backupMarker)) {
        // Only backups this copy made: inside its game folder and named
        // with the backup suffix.
        std::string backup = NormalizePath(line, false);
        // The suffix has four characters: "a.wad._bk" has nine, so the cut is at 5 and "a.wad" is
        // restored. Shorter names give npos and are passed over.
        size_t suffix = backup.size() >= 4 ? backup.size() - 4 : std::string::npos;
        // The order of the tests matters: a path shorter than the folder fails the prefix
        // comparison, so the last substr is never reached with a start past the end, which would
        // throw.
        if (folder.empty() || suffix == std::string::npos || !SameTextAscii(backup.substr(suffix), kBackupSuffix) ||
            !SameTextAscii(backup.substr(0, std::min(folder.size(), backup.size())), folder) ||
            !IsSafeRelativeName(backup.substr(folder.size())))
            continue;
        std::error_code ec;
        fs::rename(backup, backup.substr(0, suffix), ec);
    }
    RemoveFile(backupMarker);
}

// ---------------------------------------------------------------------------
// Per-game add-on lists

std::string TZULClient::GameCustomObjectsFileName(int gameId)
{
    // For game 12 the list is 12.custom.json, next to the folders that hold markers when the
    // default location is in use.
    return fmt::sprintf("%s%d.custom.json", GetCustomListPath(), gameId);
}

// The folder is created before the request, as the list is to be stored there. A failure to create
// it isn't reported here; the result is the request's own.
bool TZULClient::GetGameCustomObjects(int gameId, bool forceDownload)
{
    std::error_code ec;
    fs::create_directories(GetCustomListPath(), ec);
    return getGameCustomObjects(gameId, GameCustomObjectsFileName(gameId), forceDownload);
}

// The counterpart of GetGameCustomObjects; it uses the same file name, so a saved list is the one
// read later, and also makes the folder first.
bool TZULClient::SaveGameCustomObjects(int gameId)
{
    std::error_code ec;
    fs::create_directories(GetCustomListPath(), ec);
    return saveGameCustomObjects(gameId, GameCustomObjectsFileName(gameId));
}

} // namespace zul
