// The launch thread's game folder: support files, wrappers, patches, the
// room's add-ons and the game's own configuration file, and the undo of all
// of it after the game.
#include "launch/clientlauncher.h"

#include "foundation/KEZHTTPCli.h"
#include "foundation/KEZUtils.h"
#include "foundation/KEZZipFile.h"
#include "foundation/rsamd5.h"
#include "launch/clientlauncher_util.h"
#include "launch/gameconfigs.h"
#include "platform/fileio.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_servers.h"
#include "service/clienttypes_wrappers.h"
#include "service/zuljovclient.h"
#include "service/zultypes.h"

#include <cerrno>
#include <fmt/printf.h>
#include <stdexcept>
#include <thread>

namespace zul {

using namespace launchutil;

namespace {

// Appends "drive_c/" directly, so it relies on WinePrefix returning a folder path that ends in a
// separator.
std::string WineCDrive(const std::string &profileDir) { return WinePrefix(profileDir) + "drive_c/"; }

// A host folder as a Windows program run through Wine sees it.
std::string WinePathOf(const std::string &hostPath) { return "Z:" + SlashesToBackslashes(hostPath); }

} // namespace

// Joins a name taken from the configuration to a base folder. An empty result means the join was
// refused. The refusal is logged here, so a caller just has to decide whether to skip the file or
// fail; "what" serves only the log text.
std::string TZULClientLauncher::GameFile(const std::string &base, const std::string &name, const char *what)
{
    std::string joined = SafeJoinPathIgnoreCase(base, name);
    if (joined.empty())
        Log(fmt::sprintf("[WARNING]: Refused unsafe %s [%s].", what, name));
    return joined;
}

// Builds CopyFiles as one flat text of source=target pairs separated by commas, for instance
// "BUILDMFX.EXE=BUILDMFX.EXE,NOVERT.COM=NOVERT.COM" after two calls. PrepareGameFolder splits it
// again at the commas and at the first equals sign, so a name must not contain a comma and a
// source must not contain an equals sign. Sources are relative to FEtcFilesPath and targets to
// FGamePath.
void TZULClientLauncher::AddCopyFile(const std::string &source, const std::string &target)
{
    CopyFiles = CopyFiles.empty() ? fmt::sprintf("%s=%s", source, target)
                                  : fmt::sprintf("%s,%s=%s", CopyFiles, source, target);
}

// An empty path counts as a failed copy, so a name that GameFile refused can be passed straight in
// and ends in the same error branch as a real copy error.
bool TZULClientLauncher::CopyGameFile(const std::string &source, const std::string &target)
{
    Log(fmt::sprintf("Attempting to copy [%s] to [%s]", source, target));
    if (!source.empty() && !target.empty() && CopyFileOverwrite(source, target)) {
        Log("Copy successful!");
        return true;
    }
    Log("ERROR: Copy failed.");
    return false;
}

// Does nothing without a configuration, because the list of files to delete comes from its
// DeleteFromOverlay value. UndoPreparation therefore has to call this before it releases FConf.
void TZULClientLauncher::CleanOverlay(const std::string &folder, bool copyBack)
{
    if (!FConf)
        return;
    TZULLaunchJournal::CleanOverlayFolder(folder, FGamePath, copyBack,
                                          FConf->GetObjectValue("Game")->GetStringValue("DeleteFromOverlay"),
                                          [this](const std::string &msg) { Log(msg); });
}

// Gives the folder whose overlay is mounted: a subfolder of FGameCustomPath when a drive folder
// name of at least two characters is set and mod folders are mounted, otherwise FGameCustomPath
// itself. With "MODS" it is the MODS folder plus a slash; a one-character value counts as no
// subfolder. Empty means the subfolder was refused, and callers test for that before using it.
std::string TZULClientLauncher::OverlayFolder()
{
    if (FModFolderDrive.size() > 1 && FMountModFolderAsDrive) {
        std::string sub = GameFile(FGameCustomPath, FModFolderDrive, "add-on folder");
        return sub.empty() ? std::string() : sub + "/";
    }
    return FGameCustomPath;
}

// Records what this launch is going to change before PrepareGameFolder makes its first change. The
// conditions here mirror those of PrepareGameFolder, EditGameConfigFile and UndoPreparation: a new
// step that touches the game folder needs its entry here too, under the same condition. On false
// the launch result is already set.
bool TZULClientLauncher::JournalGameFolder()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    // With journaling switched off the folder is empty, but the journal object is still made, so
    // the later steps can use FJournal without testing it.
    const std::string folder = FSettings.Journal ? TZULLaunchJournal::JournalFolder(DataPath) : std::string();
    auto log = [this](const std::string &msg) { Log(msg); };
    // Sets the result and returns false, so that a check can end the method with a single return
    // statement.
    auto fail = [this](const std::string &why) {
        SetResult(lrcCopyFailed, "Unable to copy necessary files to game path.  " + why);
        return false;
    };
    // What a launch of this game that is still running changed is its own.
    TZULLaunchJournal::ReplayFor(folder, FGamePath, log);
    FJournal = std::make_unique<TZULLaunchJournal>(folder, FGamePath);
    TZULLaunchJournal &j = *FJournal;
    // A backup that is already there is somebody's file: it is never
    // overwritten, and the launch does not go on without its own.
    auto backup = [&](const std::string &file) {
        // A refused name or a file that does not exist has nothing to back up, which is no reason
        // to stop the launch.
        if (file.empty() || !FileExists(file))
            return true;
        if (j.ExpectBackup(file, file + ".BAK"))
            return true;
        return fail(fmt::sprintf("The backup [%s.BAK] already exists; move it away and launch again.", file));
    };
    // PrepareGameFolder deletes both files and then makes a new DOOMHACK.EXE, so their present
    // state has to be recorded first.
    if (FUseDeHacked) {
        j.Preserve(FGamePath + "DOOMHACK.EXE");
        j.Preserve(FGamePath + "DEHACKED.INI");
    }
    if ((game.GetBoolValue("HasMaps") || game.GetBoolValue("ModsCanHaveMaps")) && game.GetBoolValue("WriteMapFile"))
        j.Preserve(GameFile(FGamePath, game.GetStringValue("MapFileName"), "map file"));
    // The append files lie in the add-on folder and the merged WAD in the game folder, hence the
    // two base paths. Empty items of the comma list are passed over.
    if (FUseDeuSF) {
        std::vector<std::string> appends;
        SplitText(',', game.GetStringValue("DeuSFAppends"), appends);
        for (const std::string &a : appends)
            if (!a.empty() && !backup(GameFile(FGameCustomPath, a, "DeuSF file")))
                return false;
        if (!game.GetStringValue("DeuSFMerges").empty() &&
            !backup(GameFile(FGamePath, game.GetStringValue("DeuSFWAD"), "DeuSF WAD")))
            return false;
    }
    // These are the three types that RestoreGameConfigFile puts back after the game; what
    // EditGameConfigFile writes for the other types stays.
    if (EditConfigFile && !ConfigFileName.empty() && (ConfigFileType == 2 || ConfigFileType == 4 || ConfigFileType == 5)) {
        // One leading slash is dropped, so "\GAME.CFG" becomes "GAME.CFG". EditGameConfigFile does
        // the same, and both must agree or the journal would describe a different file from the
        // one that is edited.
        std::string name = ConfigFileName;
        if (name[0] == '\\' || name[0] == '/')
            name.erase(0, 1);
        std::string file = GameFile(FGamePath, name, "configuration file");
        // EditGameConfigFile leaves a read-only file alone, so there is nothing to record for it.
        if (!file.empty() && !IsReadOnlyFile(file)) {
            // Type 4 is edited in place without a .BAK file, and a file that does not exist yet
            // cannot have one. Both are recorded without expecting a backup.
            if (ConfigFileType == 4 || !FileExists(file)) {
                j.Preserve(file);
            } else {
                // Here the extension is replaced, so GAME.CFG is backed up as GAME.BAK, while the
                // other backups append to the full name, as in GAME.WAD.BAK. EditGameConfigFile
                // derives the name by the same rule. An existing backup gives just a warning here,
                // since the game can start without the edit.
                std::string bak = ChangeFileExt(file, ".BAK");
                if (!j.ExpectBackup(file, bak))
                    Log(fmt::sprintf("[WARNING]: The backup [%s] already exists; [%s] will not be changed.", bak, file));
            }
        }
    }
    // A batch file that is already there needs a free backup name, or the launch stops; one that
    // is still to be made is recorded without a backup.
    if (CreateBAT && !BATFullFilename.empty()) {
        if (!FileExists(BATFullFilename))
            j.Preserve(BATFullFilename);
        else if (!j.ExpectBackup(BATFullFilename, BATFullFilename + ".BAK"))
            return fail(fmt::sprintf("The backup [%s.BAK] already exists; move it away and launch again.",
                                     BATFullFilename));
    }
    j.Preserve(FIsDOSBoxProcess ? TDOSBoxINISettings::ConfFileName(FGamePath, FDocumentID)
                                : FGamePath + "zulclient.bat");
    const std::string overlay = game.GetStringValue("DeleteFromOverlay");
    // The same conditions guard the CleanOverlay calls in UndoPreparation, and the third argument
    // matches the copyBack value used there: true for mounted overlays, false for the DeHackEd and
    // DeuSF case. When only the map folder is mounted, the overlay is FGameCustomPath.
    if (FIsDOSBoxProcess) {
        if ((FMountModFolderAsDrive || FMountMapFolderAsDrive) && game.GetBoolValue("MountAsOverlay") &&
            !OverlayFolder().empty())
            j.Overlay(FMountModFolderAsDrive ? OverlayFolder() : FGameCustomPath, FGamePath, true, overlay);
        if (FUseDeHacked || FUseDeuSF)
            j.Overlay(FGameCustomPath, FGamePath, false, overlay);
    }
    // The journal has to be on disk before the first change; otherwise a launch that breaks off
    // midway would leave changes with no record of them.
    if (!j.Flush())
        return fail(fmt::sprintf("Unable to write the launch journal [%s].", j.FileName()));
    return true;
}

// Works in a fixed order: journal, list of support files, copying, DeHackEd program, map file,
// add-ons, DeuSF backups and finally the configuration file. Once a step clears ok, the later
// guarded steps are skipped. Nothing is rolled back here; flags and lists such as FDeHackedCopied,
// FMapFileWritten and FDeuSFBackups tell UndoPreparation how far the work got. EditGameConfigFile
// and the add-on steps can also throw out of this method.
bool TZULClientLauncher::PrepareGameFolder()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    if (!JournalGameFolder())
        return false;
    bool ok = true;
    // A pointer stays set only while its wrapper has files in CopyFiles. After the copying, a set
    // pointer therefore means that SetFilesCopied has to be called.
    std::unique_ptr<TZULUtilityFiles> ipxFiles, dgFiles;

    if (FIsDOSBoxProcess && FMode == cmMultiplayer && FRelayType == 1) {
        if (UseNetBIOS)
            AddCopyFile("netbios.exe", "netbios.exe");
        if (UseNetCheck)
            AddCopyFile("NETCHECK.COM", "NETCHECK.COM");
    }
    if (FMode == cmMultiplayer && FUseIPXWrapper) {
        ipxFiles = std::make_unique<TZULIPXWrapperFiles>(FGamePath, FUseIPXWrapper_dpwsockx);
        Log("Checking IPXWrapper files...");
        if (ipxFiles->ShouldCopyFiles()) {
            Log("IPXWrapper files will be copied.");
            ipxFiles->AddFilesToCopy(CopyFiles);
        } else {
            Log("IPXWrapper files will NOT be copied.");
            ipxFiles.reset();
        }
    }
    if (FUseDGVoodoo2 && FUserGame) {
        dgFiles = std::make_unique<TZULDGVoodoo2Files>(FGamePath, FUserGame->DGVoodoo2Settings());
        Log("Checking dgVoodoo2 files...");
        if (dgFiles->ShouldCopyFiles()) {
            Log("dgVoodoo2 files will be copied.");
            dgFiles->AddFilesToCopy(CopyFiles);
        } else {
            Log("dgVoodoo2 files will NOT be copied.");
            dgFiles.reset();
        }
    }
    if (game.GetBoolValue("BuildMouseFix"))
        AddCopyFile("BUILDMFX.EXE", "BUILDMFX.EXE");
    // Kept in a member because UndoPreparation builds the same paths from it. An empty value is
    // not normalized, so that the bare file name lands in the game folder itself.
    FGlidePath = game.GetStringValue("GlidePath");
    if (!FGlidePath.empty())
        FGlidePath = NormalizePath(FGlidePath, true);
    bool use3DFX = game.GetBoolValue("Use3DFX");
    if (use3DFX && game.GetBoolValue("RequiresGlide"))
        AddCopyFile("3dfx\\GLIDE2X.OVL", FGlidePath + "GLIDE2X.OVL");
    TKEZData &glidePatches = *game.GetObjectValue("GlidePatchFiles");
    for (int i = 0; i < glidePatches.Count(); ++i) {
        std::string e = glidePatches.GetElement(i);
        // The source keeps its subfolder below 3dfx, the target just its file name:
        // "sub/PATCH.EXE" is read from "3dfx\sub\PATCH.EXE" and written to FGlidePath plus
        // "PATCH.EXE".
        if (use3DFX)
            AddCopyFile("3dfx\\" + SlashesToBackslashes(e), FGlidePath + ExtractFileName(e));
        else if (game.GetBoolValue("DeleteGlidePatchFiles"))
            DeleteFileIfExists(GameFile(FGamePath, FGlidePath + ExtractFileName(e), "Glide file"));
    }
    if (game.GetBoolValue("NoVerticalMouse"))
        AddCopyFile("NOVERT.COM", "NOVERT.COM");
    std::string exeHack = game.GetStringValue("ModExeHack");
    if (game.GetBoolValue("HasModExeHack") && game.GetBoolValue("RequiresExeHack") && !exeHack.empty())
        AddCopyFile("exe_hacks/" + exeHack, exeHack);
    if (FUseDeHacked)
        AddCopyFile("exe_hacks/DEHACKED.EXE", "DEHACKED.EXE");
    if (FUseDeuSF) {
        AddCopyFile("CWSDPMI.EXE", "CWSDPMI.EXE");
        AddCopyFile("exe_hacks/DEUSF.EXE", "DEUSF.EXE");
    }

    if (!CopyFiles.empty()) {
        std::vector<std::string> entries;
        SplitText(',', CopyFiles, entries);
        for (const std::string &entry : entries) {
            // Splits at the first equals sign: "exe_hacks/DEUSF.EXE=DEUSF.EXE" gives a source
            // below FEtcFilesPath and a target below FGamePath. An entry without the sign leaves
            // both paths empty, which CopyGameFile reports as a failure.
            size_t eq = entry.find('=');
            std::string source, target;
            if (eq != std::string::npos) {
                source = GameFile(FEtcFilesPath, entry.substr(0, eq), "support file");
                target = GameFile(FGamePath, entry.substr(eq + 1), "support file");
            }
            // errno is cleared first because a refused path fails without any system call, and a
            // code left by earlier work would then be reported. If it is still zero after the
            // failure, ENOENT is used instead.
            int err = errno = 0;
            if (!CopyGameFile(source, target)) {
                err = errno ? errno : ENOENT;
                // The DOS tools come with the program folder only where they
                // could be shipped: a missing one is named with its folder.
                if (!source.empty() && !FileExists(source) && eq != std::string::npos)
                    SetResult(lrcCopyFailed,
                              fmt::sprintf("Unable to copy necessary files to game path.  [%s] is missing: put it "
                                           "in [%s] and launch again.",
                                           entry.substr(0, eq), ExtractFilePath(source)));
                else
                    SetResult(lrcCopyFailed, "Unable to copy necessary files to game path.");
                LogSystemError(err);
                ok = false;
                // The first failure ends the copying. Files copied before it stay in place, and
                // the cleared ok keeps the wrappers from being marked as copied.
                break;
            }
        }
    }
    if (ok) {
        if (dgFiles)
            dgFiles->SetFilesCopied();
        if (FMode == cmMultiplayer && ipxFiles)
            ipxFiles->SetFilesCopied();
    }
    if (ok && FUseDeHacked) {
        DeleteFileIfExists(FGamePath + "DOOMHACK.EXE");
        DeleteFileIfExists(FGamePath + "DEHACKED.INI");
        std::string exe = GameFile(FGamePath, FDeHackedExe, "DeHackEd program");
        // Set before the copy is tried, so that UndoPreparation also cleans up after a copy that
        // failed halfway.
        FDeHackedCopied = true;
        if (!CopyGameFile(exe, FGamePath + "DOOMHACK.EXE")) {
            SetResult(lrcCopyFailed, "Unable to copy necessary files to game path.");
            ok = false;
        }
    }
    bool hasMaps = game.GetBoolValue("HasMaps");
    if (game.GetBoolValue("HasMods") || hasMaps)
        ForceDirectories(FGameCustomPath);
    if (ok && (hasMaps || game.GetBoolValue("ModsCanHaveMaps")) && game.GetBoolValue("WriteMapFile")) {
        std::string mapFile = GameFile(FGamePath, game.GetStringValue("MapFileName"), "map file");
        if (!mapFile.empty()) {
            // A map file that cannot be written gives a warning and the launch goes on. The flag
            // tells UndoPreparation whether there is a written map file to put back or remove.
            FMapFileWritten = WriteTextLines(mapFile, SplitLines(game.GetStringValue("MapFileContents")));
            if (!FMapFileWritten)
                Log(fmt::sprintf("[WARNING]: Unable to write the map file [%s].", mapFile));
        }
    }
    // The add-ons have to be synchronized first, since the copying works from what was downloaded.
    // This also comes before the DeuSF backups, because the append files lie in the add-on folder
    // and may have just arrived. A game run in DOSBox gets no copies in its own folder.
    if (ok && game.GetObjectValue("Custom")->Count() > 0) {
        SynchronizeAddOns();
        if (!FIsDOSBoxProcess)
            CopyAddOnsToGameFolder();
    }
    if (ok && FUseDeuSF) {
        auto backup = [&](const std::string &file) {
            Log(fmt::sprintf("Attempting to copy [%s] to [%s]", file, file + ".BAK"));
            if (file.empty() || !FJournal->MakeBackup(file)) {
                Log("ERROR: Copy failed.");
                return false;
            }
            Log("Copy successful!");
            // Only files whose backup succeeded are listed, so UndoPreparation does not try to
            // restore one that was left unchanged.
            FDeuSFBackups.push_back(file);
            return true;
        };
        std::vector<std::string> appends;
        SplitText(',', game.GetStringValue("DeuSFAppends"), appends);
        // Testing ok inside the loop skips the remaining files after the first failed backup.
        for (const std::string &a : appends)
            if (!a.empty() && ok)
                ok = backup(GameFile(FGameCustomPath, a, "DeuSF file"));
        if (ok && !game.GetStringValue("DeuSFMerges").empty())
            ok = backup(GameFile(FGamePath, game.GetStringValue("DeuSFWAD"), "DeuSF WAD"));
        if (!ok)
            SetResult(lrcCopyFailed, "Unable to copy necessary files to game path.");
    }
    // A launch that is not multiplayer leaves the configuration file alone when
    // MultiplayerConfigOnly is set.
    if (ok && (FMode == cmMultiplayer || !MultiplayerConfigOnly))
        EditGameConfigFile();
    return ok;
}

// Takes the preparation back in separate steps, each guarded by the flag or condition under which
// the change was made, so it can also follow a preparation that stopped early. The steps that read
// the configuration have to come before FConf is released.
void TZULClientLauncher::UndoPreparation()
{
    FUndone = true;
    // An undo can come before any journal was made. An empty one lets the steps below call Restore
    // without testing the pointer.
    if (!FJournal)
        FJournal = std::make_unique<TZULLaunchJournal>(std::string(), FGamePath);
    // Runs one step on its own, so that an exception in it does not keep the following steps from
    // running. Standard exceptions are logged, others are dropped without a message.
    auto step = [this](const std::function<void()> &f) {
        try {
            f();
        } catch (const std::exception &e) {
            Log(fmt::sprintf("ERROR: %s", e.what()));
        } catch (...) {
        }
    };
    TKEZData *game = FConf ? FConf->GetObjectValue("Game") : nullptr;
    step([&] {
        if (!FIsDOSBoxProcess && FCDMounted) {
            // The one-second pause is left out only for a game whose platforms answer
            // DOSAndWin9xMe; a null FGame gets the pause as well.
            if (!(FGame && FGame->Platforms().DOSAndWin9xMe()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            Log(fmt::sprintf("Unmounting CD image on drive %s:...", VirtualCD));
            RunDaemonTools({"--unmount", "--letter", VirtualCD});
            Log("CD image unmounted.");
            // Cleared so that another undo does not unmount the drive a second time.
            FCDMounted = false;
        }
    });
    step([&] { FIPXBridge.reset(); });
    // The CD image and the IPX bridge do not depend on the configuration, so they are dealt with
    // first; the steps after this point read from it.
    if (!game)
        return;
    step([&] {
        // The mod folder takes precedence when both folders are mounted, as in JournalGameFolder.
        // A refused folder is skipped rather than passed on as an empty path.
        if ((FMountModFolderAsDrive || FMountMapFolderAsDrive) && game->GetBoolValue("MountAsOverlay") &&
            FIsDOSBoxProcess) {
            if (!FMountModFolderAsDrive)
                CleanOverlay(FGameCustomPath, true);
            else if (!OverlayFolder().empty())
                CleanOverlay(OverlayFolder(), true);
        }
    });
    step([&] {
        if (game->GetBoolValue("Use3DFX") && game->GetBoolValue("DeleteGlidePatchFiles")) {
            TKEZData &patches = *game->GetObjectValue("GlidePatchFiles");
            for (int i = 0; i < patches.Count(); ++i)
                DeleteFileIfExists(
                    GameFile(FGamePath, FGlidePath + ExtractFileName(patches.GetElement(i)), "Glide file"));
        }
    });
    step([&] {
        for (const std::string &file : FDeuSFBackups)
            if (!FJournal->Restore(file))
                Log(fmt::sprintf("ERROR: Unable to restore [%s].", file));
        FDeuSFBackups.clear();
    });
    step([&] {
        // A false from Restore is taken to mean that no earlier file was put back, so what is
        // there came from this launch and is deleted. The map file and the launch script below
        // follow the same pattern.
        if (FDeHackedCopied)
            for (const char *name : {"DOOMHACK.EXE", "DEHACKED.INI"})
                if (!FJournal->Restore(FGamePath + name))
                    DeleteFileIfExists(FGamePath + name);
    });
    step([&] {
        if (FIsDOSBoxProcess && (FUseDeHacked || FUseDeuSF))
            CleanOverlay(FGameCustomPath, false);
    });
    step([&] { RestoreGameConfigFile(); });
    step([&] {
        if (FMapFileWritten) {
            std::string mapFile = GameFile(FGamePath, game->GetStringValue("MapFileName"), "map file");
            if (!FJournal->Restore(mapFile))
                DeleteFileIfExists(mapFile);
        }
    });
    step([&] {
        // Matches CopyAddOnsToGameFolder, which runs only outside DOSBox. Without CleanupMods the
        // copies stay, and the next launch can validate them instead of copying again.
        if (!FIsDOSBoxProcess && FSettings.CleanupMods) {
            TKEZData &custom = *game->GetObjectValue("Custom");
            int gameID = game->GetIntValue("ID");
            for (int i = 0; i < custom.Count(); ++i) {
                TKEZData &entry = *custom.GetItem(i);
                Log(fmt::sprintf("Deleting copied game modification files for [%s]...", entry.GetStringValue("Filename")));
                FHost.DeleteCustomCopied(entry.GetStringValue("ID"), gameID);
                Log("Copied files deleted.");
            }
        }
    });
    // The game pointer refers to data inside FConf and dangles from here on, so the steps below
    // must not use it. RestoreGameConfigFile needs FConf as well and has to stay above this line.
    FConf.reset();
    step([&] {
        // The batch file goes back to what it was: its backup moved back, or
        // removed when the launch made it.
        if (CreateBAT && !FJournal->Restore(BATFullFilename) && !BackupBATFilename.empty() &&
            FileExists(BackupBATFilename)) {
            DeleteFileIfExists(BATFullFilename);
            // The backup is deleted only after a successful copy, so a failed one still leaves the
            // old contents on disk.
            if (CopyFileOverwrite(BackupBATFilename, BATFullFilename))
                DeleteFileIfExists(BackupBATFilename);
        }
    });
    step([&] {
        if (!FJournal->Restore(FLaunchScriptFile))
            DeleteFileIfExists(FLaunchScriptFile);
        FLaunchScriptFile.clear();
    });
    step([&] { FreePushToTalkHook(); });
    // Only a finished undo lets the journal go.
    FJournal->Finish();
}

// ---------------------------------------------------------------------------
// The room's add-ons
// ---------------------------------------------------------------------------

namespace {

// One add-on that has to be downloaded. The values are copied out of the configuration entry, with
// the target path already worked out.
struct TDownloadRecord {
    // Type 2 is extracted below the game's map folder, if one is set; other types are not.
    int Type = 0;
    std::string Filename;
    // Full path of the downloaded archive. Its folder is also the starting point for the
    // extraction.
    std::string DestFile;
    std::string ID;
    // True when an archive of this name is already there but its hash differs, so the data kept
    // for the old one must be dropped.
    bool Updated = false;
    std::string Folder;  // empty: none
};

} // namespace

// Works in two passes: the first compares the local archives with the room's hashes and collects
// what is missing or changed, the second downloads and extracts it. An add-on that cannot be
// downloaded or opened is logged and passed over, so one bad add-on does not end the launch. Other
// exceptions go on to the caller once the view, the archive and the room state have been cleaned
// up.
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
        if (!IsSafeRelativeName(filename, true)) {
            Log(fmt::sprintf("[WARNING]: Refused unsafe add-on file name [%s].", filename));
            continue;
        }
        std::string target = SafeJoinPath(FGameCustomPath, filename, true);
        bool exists = FileExists(target);
        // The comparison is exact text, so both hashes must use the same letter case or the add-on
        // is downloaded again. It covers the archive, not the files extracted from it.
        if (exists && MD5FileHex(target) == entry.GetStringValue("Hash"))
            continue;
        TDownloadRecord r;
        r.Type = entry.GetIntValue("Type");
        r.Filename = filename;
        r.DestFile = target;
        r.ID = entry.GetStringValue("ID");
        r.Updated = exists;
        std::string folder = entry.GetStringValue("Folder");
        // When mod folders are named by extension, the entry's own folder is ignored, except for
        // type 2, which keeps it.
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
    // Tells the service that this room is downloading. The finish lambda below sends the matching
    // false, also when the loop throws.
    if (FGameRoom)
        web.gameRoomDownload(FGameRoom->ID(), true);
    FHost.GetGameCustomObjects(gameID, false);
    auto zip = std::make_unique<TKEZZipFile>();
    FSyncProgressForm = FHost.CreateSyncProgressView();
    // There may be no view, so every use tests the pointer. It is a plain pointer into
    // FSyncProgressForm and must not be used after finish has reset that.
    TZULLaunchProgressView *view = FSyncProgressForm.get();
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
    // Shared by the normal end and the exception path. The custom object list is fetched again
    // with true only if an add-on was missing from it.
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
            // One missing add-on is enough to call for a new list at the end, so the check is not
            // repeated after the first. A game object that could not be had counts as missing too.
            if (!missingFromList) {
                Log("Checking if add-on exists in game add-on list...");
                if (catalogueGame && catalogueGame->CustomObjectExists(r.ID)) {
                    Log("Add-on exists.");
                } else {
                    Log("Add-on DOES NOT exist.  Add-ons will be updated when synchronization is complete.");
                    missingFromList = true;
                }
            }
            // These records describe the old archive and its files, so they are removed before the
            // new one takes its place.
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
            try {
                zip->Open(r.DestFile);
            } catch (const std::exception &) {
                // With the archive gone, the next launch finds no file and downloads it again.
                DeleteFileIfExists(r.DestFile);
                Log("ERROR: Unable to extract zip file.");
                continue;
            }
            // The target folder is built in stages. For a type 2 add-on with map folder "MAPS" and
            // entry folder "E1" the files go to MAPS/E1 beside the archive; for another type with
            // the same entry folder, to E1. If either name is refused, the add-on is not
            // extracted, and the archive is closed first because the same zip object serves the
            // next record.
            std::string folder = ExtractFilePath(r.DestFile);
            if (r.Type == 2 && !mapFolder.empty()) {
                folder = GameFile(folder, mapFolder, "map folder");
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
            // The list of extracted files is read after Close, so the zip object has to keep it
            // beyond that call.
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

// Brings the game folder in line with the add-on list, copying just the add-ons whose earlier
// copies do not validate. It returns no result; a failure can reach the caller only as an
// exception.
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
        // With CleanupMods the copies are meant to last for one game. Any still on record are
        // deleted first, so the validation below does not accept leftovers.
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

// ---------------------------------------------------------------------------
// The game's own configuration file
// ---------------------------------------------------------------------------

bool TZULClientLauncher::IsGameConfReadOnly(const std::string &filename)
{
    // Stored as well as returned, because RestoreGameConfigFile must also leave a file alone that
    // was not edited.
    FIgnoreGameConf = IsReadOnlyFile(filename);
    if (FIgnoreGameConf)
        Log(fmt::sprintf("[WARNING]: Game configuration file [%s] is read-only and will be ignored.", filename));
    return FIgnoreGameConf;
}

// ConfigFileType selects the format and the place of the file; an unknown type changes nothing.
// Types 2 and 5 are backed up first and type 4 remembers the one value it changes, while the edits
// of the other types remain after the game. A file that is read-only is left alone in every case.
void TZULClientLauncher::EditGameConfigFile()
{
    if (!EditConfigFile || ConfigFileName.empty())
        return;
    std::string name = ConfigFileName;
    if (name[0] == '\\' || name[0] == '/')
        name.erase(0, 1);
    gameConfFilename = GameFile(FGamePath, name, "configuration file");
    if (gameConfFilename.empty())
        return;
    // The file is changed only once its backup is made; a file that was not
    // there is made and removed again afterwards.
    auto backup = [this] {
        if (!FileExists(gameConfFilename))
            return true;
        if (FJournal->MakeBackup(gameConfFilename)) {
            // Set only once a backup exists, so an empty name tells RestoreGameConfigFile that
            // there is none to fall back on.
            bakGameConfFilename = ChangeFileExt(gameConfFilename, ".BAK");
            return true;
        }
        Log(fmt::sprintf("[WARNING]: Unable to back up game configuration file [%s]; it is left as it is.",
                         gameConfFilename));
        return false;
    };
    auto writeRecord = [this](const std::string &file, const std::string &bytes) {
        if (!WriteFileAtomic(file, bytes))
            Log(fmt::sprintf("[WARNING]: Unable to write game configuration file [%s].", file));
    };
    switch (ConfigFileType) {
    case 1:
    case 3: {
        if (IsGameConfReadOnly(gameConfFilename))
            return;
        // Type 1 writes keys into one section: "section=Setup,Sound=1" puts Sound=1 under [Setup].
        // Type 3 takes the left side as the section and the right side as a key with an empty
        // value, so "Setup=Sound" writes the key Sound under [Setup].
        std::vector<std::string> pairs = SplitCommaText(ConfigFields);
        std::unique_ptr<TIniFile> ini = OpenIniFile(gameConfFilename);
        std::string section;
        // The section is looked up before anything is written, so its entry may stand anywhere in
        // the list. If there are several, the last one counts.
        if (ConfigFileType == 1)
            for (const std::string &p : pairs)
                if (SameTextAscii(p.substr(0, p.find('=')), "section") && p.find('=') != std::string::npos)
                    section = p.substr(p.find('=') + 1);
        for (const std::string &p : pairs) {
            size_t eq = p.find('=');
            // Without an equals sign, find gives npos and substr returns the whole text, so the
            // entry becomes a key with an empty value.
            std::string key = p.substr(0, eq);
            std::string value = eq == std::string::npos ? std::string() : p.substr(eq + 1);
            if (ConfigFileType == 1) {
                if (!SameTextAscii(key, "section"))
                    ini->WriteString(section, key, value);
            } else {
                ini->WriteString(key, value, "");
            }
        }
        break;
    }
    case 2:
        if (IsGameConfReadOnly(gameConfFilename))
            return;
        if (!backup())
            return;
        // Replaces the whole file with the generated text, so the old contents survive only in the
        // backup made just above.
        writeRecord(gameConfFilename, MakeTextConfig(ConfigFields));
        break;
    case 4: {
        if (IsGameConfReadOnly(gameConfFilename) || !FConf->GetObjectValue("Game")->GetBoolValue("AutoRun"))
            return;
        TDoomEngineConfig cfg;
        if (!cfg.LoadFromFile(gameConfFilename))
            throw std::runtime_error(fmt::sprintf("Unable to read game configuration file [%s]", gameConfFilename));
        // The old value has to be read before it is overwritten. It is kept in FConf, from where
        // RestoreGameConfigFile writes it back: a 2 in the file is remembered, replaced by 29 and
        // returns as 2 after the game.
        FConf->GetObjectValue("Game")->SetIntValue("OriginalAutoRun", cfg.Settings().GetIntValue("joyb_speed"));
        cfg.Settings().SetStringValue("joyb_speed", "29");
        // Stays false when saving fails, and the restore then leaves the file untouched.
        FGameConfEdited = cfg.SaveToFile(gameConfFilename);
        break;
    }
    case 5: {
        if (FMode == cmSetup || IsGameConfReadOnly(gameConfFilename))
            return;
        // The count is checked before the backup is made, so a bad value throws while the file is
        // still unchanged. "4" passes; "4x" fails because stoi uses one of two characters; "300"
        // fails because it does not fit the uint8_t passed on below; an empty text makes stoi
        // itself throw.
        int players = 0;
        if (FMode == cmMultiplayer) {
            std::string text(TrimBlanks(ConfigFields));
            size_t used = 0;
            players = std::stoi(text, &used);
            if (used != text.size() || players < 0 || players > 255)
                throw std::invalid_argument(fmt::sprintf("'%s' is not a valid player count", ConfigFields));
        }
        if (!backup())
            return;
        TTekwarConfig tekwar(gameConfFilename);
        if (FMode == cmMultiplayer)
            tekwar.SetNumPlayers(static_cast<uint8_t>(players));
        else
            tekwar.SetSinglePlayer();
        break;
    }
    case 6: {
        std::string file, pathText;
        if (FIsDOSBoxProcess) {
            std::string folder = FGamePath + "C/";
            ForceDirectories(folder);
            file = GameFile(folder, name, "configuration file");
            pathText = "D:\\";
        } else {
            file = GameFile(WineCDrive(DataPath + "../"), name, "configuration file");
            pathText = WinePathOf(FGamePath);
        }
        if (file.empty() || IsGameConfReadOnly(file))
            return;
        writeRecord(file, MakeCDRecord(6, VirtualCD, pathText));
        break;
    }
    case 8: {
        // This type looks for the file in the VAR folder of the game rather than at the path in
        // gameConfFilename.
        std::string file = GameFile(FGamePath + "VAR/", name, "configuration file");
        if (file.empty() || IsGameConfReadOnly(file))
            return;
        writeRecord(file, MakeCDRecord(8, VirtualCD));
        break;
    }
    case 9:
        if (IsGameConfReadOnly(gameConfFilename))
            return;
        writeRecord(gameConfFilename, MakeCDRecord(9, VirtualCD));
        break;
    default:
        break;
    }
}

// Undoes the edits of types 2, 4 and 5. It needs FConf for type 4 and the journal for the other
// two, so UndoPreparation calls it while both still exist.
void TZULClientLauncher::RestoreGameConfigFile()
{
    if (!EditConfigFile || FIgnoreGameConf || gameConfFilename.empty())
        return;
    // Only the one changed value is set back in the file as the game left it, so other settings
    // the player changed during the game are kept. Putting back a full backup would lose them.
    if (ConfigFileType == 4 && FGameConfEdited && FConf) {
        TDoomEngineConfig cfg;
        if (cfg.LoadFromFile(gameConfFilename)) {
            cfg.Settings().SetStringValue(
                "joyb_speed", std::to_string(FConf->GetObjectValue("Game")->GetIntValue("OriginalAutoRun")));
            cfg.SaveToFile(gameConfFilename);
        }
        FGameConfEdited = false;
    } else if (ConfigFileType == 2 || ConfigFileType == 5) {
        // The journal is tried first. If it restores nothing and a backup was made, the .BAK file
        // is copied back and deleted only after that copy succeeds.
        if (!FJournal->Restore(gameConfFilename) && !bakGameConfFilename.empty() &&
            CopyFileOverwrite(bakGameConfFilename, gameConfFilename))
            DeleteFileIfExists(bakGameConfFilename);
        bakGameConfFilename.clear();
    }
}

} // namespace zul
