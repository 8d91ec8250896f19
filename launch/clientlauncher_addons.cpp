// The launch thread's add-ons: the room's add-ons synchronised with the
// add-on cache (downloads, archives, hashes) and copied into the folder of a
// game that runs without DOSBox.
#include "launch/clientlauncher.h"

#include "foundation/KEZHTTPCli.h"
#include "foundation/KEZUtils.h"
#include "foundation/KEZZipFile.h"
#include "foundation/rsamd5.h"
#include "launch/clientlauncher_util.h"
#include "platform/fileio.h"
#include "service/clienttypes_games.h"
#include "service/zuljovclient.h"
#include "service/zultypes.h"

#include <fmt/printf.h>
#include <stdexcept>

namespace zul {

using namespace launchutil;

namespace {

// Brings the add-on cache in line with the room's add-on list, then copies the add-ons into the
// game folder. Synchronising takes two passes over the launch document's Game/Custom entries: the
// first compares archives on disk with their hashes and queues a record like this for each stale
// or absent one, the second downloads and unpacks the queued records. Copying reads the same
// entries again and has the host validate each one, copying only those that do not pass. Both
// methods reach the add-on cache through FHost, keyed by add-on ID and game ID.
struct TDownloadRecord {
    int Type = 0;
    std::string Filename;
    std::string DestFile;
    std::string ID;
    bool Updated = false;
    std::string Folder;  // empty: none
};

} // namespace

// Returns nothing: an add-on that cannot be downloaded, opened or placed is logged and skipped,
// and the rest go on. Other exceptions end the whole synchronisation and reach the caller after
// the clean-up.
void TZULClientLauncher::SynchronizeAddOns()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    TKEZData &custom = *game.GetObjectValue("Custom");
    const int gameID = game.GetIntValue("ID");
    TZULJOVClient &web = FHost.WebClient();
    Log("Synchronizing game add-ons...");
    const std::string mapFolder = game.GetStringValue("MapGameFolder");
    std::vector<TDownloadRecord> records;
    for (int i = 0; i < custom.Count(); ++i) {
        TKEZData &entry = *custom.GetItem(i);
        std::string filename = entry.GetStringValue("Filename");
        // The name comes from the launch document and becomes a path below the add-on folder, so
        // it is checked before anything is joined, read or written. A refused entry gets no
        // record.
        if (!IsSafeRelativeName(filename, true)) {
            Log(fmt::sprintf("[WARNING]: Refused unsafe add-on file name [%s].", filename));
            continue;
        }
        std::string target = SafeJoinPath(FGameCustomPath, filename, true);
        bool exists = FileExists(target);
        // Only an archive whose MD5 equals the document's hash is skipped; one with another hash
        // is queued like a missing one, but marked Updated.
        if (exists && MD5FileHex(target) == entry.GetStringValue("Hash"))
            continue;
        TDownloadRecord r;
        r.Type = entry.GetIntValue("Type");
        r.Filename = filename;
        r.DestFile = target;
        r.ID = entry.GetStringValue("ID");
        r.Updated = exists;
        std::string folder = entry.GetStringValue("Folder");
        // Type 2 entries keep their folder in every case. Other types lose it when
        // ModFolderIsExtensionName is set, so a type 1 entry with folder "abc" is then unpacked
        // right beside its archive.
        if (r.Type == 2 || !game.GetBoolValue("ModFolderIsExtensionName"))
            r.Folder = folder;
        records.push_back(std::move(r));
    }
    if (records.empty()) {
        Log("Nothing to synchronize.");
        Log("Synchronization complete!");
        return;
    }
    ForceDirectories(FGameCustomPath);
    // Paired with the call passing false in finish, so every way out from the try block on must
    // run finish.
    if (FGameRoom)
        web.gameRoomDownload(FGameRoom->ID(), true);
    FHost.GetGameCustomObjects(gameID, false);
    auto zip = std::make_unique<TKEZZipFile>();
    FSyncProgressForm = FHost.CreateSyncProgressView();
    TZULLaunchProgressView *view = FSyncProgressForm.get();
    // The host may supply no progress view, hence the null checks. The raw pointer stays valid
    // until finish frees the view, which happens after the last download.
    auto progressText = [view](const std::string &text) {
        if (view)
            view->SetProgressText(text);
    };
    if (view) {
        view->SetCaption("Synchronizing...");
        view->Show();
    }
    std::shared_ptr<TZULGame> catalogueGame = web.getGameObject(gameID);
    bool missingFromList = false;
    // Shared by the normal and the exception path. The list refresh comes last, once the window is
    // closed and the room's download state is ended.
    auto finish = [&] {
        if (FSyncProgressForm)
            FSyncProgressForm->Close();
        FSyncProgressForm.reset();
        zip.reset();
        if (FGameRoom)
            web.gameRoomDownload(FGameRoom->ID(), false);
        if (missingFromList) {
            Log("Updating game add-ons...");
            FHost.GetGameCustomObjects(gameID, true);
            Log("Game add-ons updated.");
        }
    };
    try {
        for (const TDownloadRecord &r : records) {
            // One missing add-on is enough to refresh the game's whole list, so later records skip
            // the lookup. A game absent from the catalogue counts as missing too.
            if (!missingFromList) {
                Log("Checking if add-on exists in game add-on list...");
                if (catalogueGame && catalogueGame->CustomObjectExists(r.ID)) {
                    Log("Add-on exists.");
                } else {
                    Log("Add-on DOES NOT exist.  Add-ons will be updated when synchronization is complete.");
                    missingFromList = true;
                }
            }
            // What the cache holds about the old archive is dropped before the download, so it
            // does not outlive the files it described, even if the download then fails.
            if (r.Updated) {
                progressText("Deleting local files...");
                FHost.DeleteCustomCache(r.ID, gameID);
                FHost.DeleteCustomHash(r.ID, gameID);
                FHost.DeleteCustomCopied(r.ID, gameID);
            }
            progressText(fmt::sprintf("Downloading [%s]...", r.Filename));
            Log(fmt::sprintf("Downloading game add-ons file [%s]...", r.Filename));
            bool downloaded = web.downloadGameCustomObject(
                r.ID, r.DestFile,
                [view](TKEZHTTPCli &sender) {
                    if (view) {
                        view->SetRange(0, sender.ResponseContentLength());
                        view->SetPosition(0);
                    }
                },
                [view](TKEZHTTPCli &, int64_t len) {
                    if (view)
                        view->SetPosition(len);
                });
            if (!downloaded) {
                // An old archive of the same name must not pass for the new one.
                DeleteFileIfExists(r.DestFile);
                Log(fmt::sprintf("ERROR: Unable to download game add-on file [%s].", r.Filename));
                continue;
            }
            Log("Download Complete.");
            Log(fmt::sprintf("Extracting game add-on file [%s]...", r.Filename));
            progressText(fmt::sprintf("Extracting [%s]...", r.Filename));
            // Covers opening only. The unreadable archive is deleted so that the next
            // synchronisation finds it absent and fetches it again; an error while extracting goes
            // to the outer handler instead.
            try {
                zip->Open(r.DestFile);
            } catch (const std::exception &) {
                DeleteFileIfExists(r.DestFile);
                Log("ERROR: Unable to extract zip file.");
                continue;
            }
            std::string folder = ExtractFilePath(r.DestFile);
            // The target grows step by step from the archive's own folder. For a type 2 archive
            // lying directly in the add-on folder, with map folder "maps" and Folder "e1", it
            // becomes "maps/e1" below the add-on folder; other types skip the "maps" step.
            if (r.Type == 2 && !mapFolder.empty()) {
                folder = GameFile(folder, mapFolder, "map folder");
                // GameFile has already logged the unsafe name, so the archive is just closed
                // before the next record reuses the zip object.
                if (folder.empty()) {
                    zip->Close();
                    continue;
                }
                folder = NormalizePath(folder, true);
                ForceDirectories(folder);
            }
            if (!r.Folder.empty()) {
                folder = GameFile(folder, r.Folder, "add-on folder");
                if (folder.empty()) {
                    zip->Close();
                    continue;
                }
                ForceDirectories(folder);
            }
            zip->ExtractAll(folder, true);
            zip->Close();
            // The extracted names are read after Close, so closing must leave that list intact.
            FHost.UpdateCustomCache(r.ID, gameID, r.DestFile, zip->ExtractedFiles());
            Log("Extract Complete.");
        }
    } catch (...) {
        finish();
        throw;
    }
    finish();
    Log("Synchronization complete!");
}

// Works through every entry of the document, not just those downloaded in this launch, since the
// game folder can be out of step while the cache is current.
void TZULClientLauncher::CopyAddOnsToGameFolder()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    TKEZData &custom = *game.GetObjectValue("Custom");
    const int gameID = game.GetIntValue("ID");
    std::shared_ptr<TZULGame> catalogueGame = FHost.WebClient().getGameObject(gameID);
    for (int i = 0; i < custom.Count(); ++i) {
        TKEZData &entry = *custom.GetItem(i);
        std::string id = entry.GetStringValue("ID");
        Log(fmt::sprintf("Validating copied game modification files for [%s]...", entry.GetStringValue("Filename")));
        // Must precede the validation, which would otherwise still see the record of an earlier
        // copy.
        if (FSettings.CleanupMods && FHost.CustomCopiedExists(id, gameID))
            FHost.DeleteCustomCopied(id, gameID);
        if (FHost.ValidateCustomCopied(id, gameID, FGamePath)) {
            Log("Copied files are valid!");
        } else {
            Log("Copying game add-on files...");
            FHost.CopyCustomFiles(id, catalogueGame, FGamePath, entry);
            Log("Files copied!");
        }
    }
}

} // namespace zul
