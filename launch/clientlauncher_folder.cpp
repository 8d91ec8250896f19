// The launch thread's game folder: the journal of its changes, the support
// files, wrappers and patches copied in, and the undo of every change after
// the game. The room's add-ons are in clientlauncher_addons.cpp, the game's
// own configuration file in clientlauncher_gameconf.cpp.
#include "launch/clientlauncher.h"

#include "foundation/KEZUtils.h"
#include "launch/clientlauncher_util.h"
#include "platform/fileio.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_wrappers.h"
#include "service/zultypes.h"

#include <cerrno>
#include <fmt/printf.h>
#include <stdexcept>
#include <thread>

namespace zul {

using namespace launchutil;

// Puts the game folder into the state a launch needs and takes it back afterwards.
// PrepareGameFolder first has JournalGameFolder write down what is about to change, then gathers
// support files as source=target pairs in CopyFiles, copies them, writes the map file, brings in
// add-ons and backs up the files listed for DeuSF. UndoPreparation covers the same ground after
// the game, steered by what was set on the way, such as FDeHackedCopied, FMapFileWritten and
// FDeuSFBackups. Configured names are joined to a base folder through GameFile, which logs a
// refused name and returns an empty string that its users have to allow for.
std::string TZULClientLauncher::GameFile(const std::string &base, const std::string &name, const char *what)
{
    std::string joined = SafeJoinPathIgnoreCase(base, name);
    if (joined.empty())
        Log(fmt::sprintf("[WARNING]: Refused unsafe %s [%s].", what, name));
    return joined;
}

// Appends one pair to the list that PrepareGameFolder later splits, first at the commas and then
// at the first equals sign. Neither name may hold a comma, and the source may not hold an equals
// sign. Adding A.COM and then B.COM under their own names gives A.COM=A.COM,B.COM=B.COM.
void TZULClientLauncher::AddCopyFile(const std::string &source, const std::string &target)
{
    CopyFiles = CopyFiles.empty() ? fmt::sprintf("%s=%s", source, target)
                                  : fmt::sprintf("%s,%s=%s", CopyFiles, source, target);
}

// An empty source or target counts as a failed copy, so a path that GameFile refused ends here as
// an ordinary failure and the callers need no check of their own.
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

// Needs FConf for the DeleteFromOverlay list, so UndoPreparation has to call it before it resets
// FConf; after that it does nothing.
void TZULClientLauncher::CleanOverlay(const std::string &folder, bool copyBack)
{
    if (!FConf)
        return;
    TZULLaunchJournal::CleanOverlayFolder(folder, FGamePath, copyBack,
                                          FConf->GetObjectValue("Game")->GetStringValue("DeleteFromOverlay"),
                                          [this](const std::string &msg) { Log(msg); });
}

// Picks the folder that is laid over the game folder: the add-on drive's subfolder when that drive
// is mounted and its name is longer than one character, otherwise the whole custom folder. With
// FModFolderDrive set to mods, the result is the mods folder inside FGameCustomPath with a closing
// slash. A refused name gives an empty string, and the callers then skip the overlay.
std::string TZULClientLauncher::OverlayFolder()
{
    if (FModFolderDrive.size() > 1 && FMountModFolderAsDrive) {
        std::string sub = GameFile(FGameCustomPath, FModFolderDrive, "add-on folder");
        return sub.empty() ? std::string() : sub + "/";
    }
    return FGameCustomPath;
}

// Records what the launch may change before PrepareGameFolder and EditGameConfigFile change it, by
// repeating their conditions and file names. A condition altered there has to be altered here too,
// or a change would go unrecorded. Returns false with the result already set when a required
// backup name is taken or the journal cannot be written.
bool TZULClientLauncher::JournalGameFolder()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    const std::string folder = FSettings.Journal ? TZULLaunchJournal::JournalFolder(DataPath) : std::string();
    auto log = [this](const std::string &msg) { Log(msg); };
    auto fail = [this](const std::string &why) {
        SetResult(lrcCopyFailed, "Unable to copy necessary files to game path.  " + why);
        return false;
    };
    // What a launch of this game that is still running changed is its own.
    TZULLaunchJournal::ReplayFor(folder, FGamePath, log);
    // Made after the replay, so that leftovers of an earlier launch are put back before this
    // launch records the state of the folder.
    FJournal = std::make_unique<TZULLaunchJournal>(folder, FGamePath);
    TZULLaunchJournal &j = *FJournal;
    // A backup that is already there is somebody's file: it is never
    // overwritten, and the launch does not go on without its own.
    auto backup = [&](const std::string &file) {
        // A file that is not there needs no backup, and a refused name is passed over as well;
        // neither stops the launch at this point.
        if (file.empty() || !FileExists(file))
            return true;
        if (j.ExpectBackup(file, file + ".BAK"))
            return true;
        return fail(fmt::sprintf("The backup [%s.BAK] already exists; move it away and launch again.", file));
    };
    if (FUseDeHacked) {
        j.Preserve(FGamePath + "DOOMHACK.EXE");
        j.Preserve(FGamePath + "DEHACKED.INI");
    }
    if ((game.GetBoolValue("HasMaps") || game.GetBoolValue("ModsCanHaveMaps")) && game.GetBoolValue("WriteMapFile"))
        j.Preserve(GameFile(FGamePath, game.GetStringValue("MapFileName"), "map file"));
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
    // Types 2, 4 and 5 are the ones that RestoreGameConfigFile undoes; the other types are not
    // recorded here.
    if (EditConfigFile && !ConfigFileName.empty() && (ConfigFileType == 2 || ConfigFileType == 4 || ConfigFileType == 5)) {
        std::string name = ConfigFileName;
        if (name[0] == '\\' || name[0] == '/')
            name.erase(0, 1);
        std::string file = GameFile(FGamePath, name, "configuration file");
        if (!file.empty() && !IsReadOnlyFile(file)) {
            // Type 4 has one setting edited in place, and a missing file has no content to set
            // aside, so both go to Preserve. An existing file of type 2 or 5 gets a backup with
            // its extension replaced, so GAME.CFG goes to GAME.BAK, whereas the DeuSF and batch
            // file backups append to the name, as in GAME.WAD.BAK.
            if (ConfigFileType == 4 || !FileExists(file)) {
                j.Preserve(file);
            } else {
                std::string bak = ChangeFileExt(file, ".BAK");
                // A taken backup name costs the configuration edit but not the launch:
                // EditGameConfigFile leaves the file alone when it cannot make its own backup.
                if (!j.ExpectBackup(file, bak))
                    Log(fmt::sprintf("[WARNING]: The backup [%s] already exists; [%s] will not be changed.", bak, file));
            }
        }
    }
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
    if (FIsDOSBoxProcess) {
        // The third argument has to match the copyBack value that UndoPreparation gives to
        // CleanOverlay for the same folder: true for mounted add-on or map folders, false for the
        // DeHacked and DeuSF case below.
        if ((FMountModFolderAsDrive || FMountMapFolderAsDrive) && game.GetBoolValue("MountAsOverlay") &&
            !OverlayFolder().empty())
            j.Overlay(FMountModFolderAsDrive ? OverlayFolder() : FGameCustomPath, FGamePath, true, overlay);
        if (FUseDeHacked || FUseDeuSF)
            j.Overlay(FGameCustomPath, FGamePath, false, overlay);
    }
    // The journal has to be written before the first support file is copied, so that a launch cut
    // short leaves a record for the ReplayFor call of the next one. If writing fails, the launch
    // stops before PrepareGameFolder has copied anything.
    if (!j.Flush())
        return fail(fmt::sprintf("Unable to write the launch journal [%s].", j.FileName()));
    return true;
}

// The steps share one flag: once ok is false, the later copies, backups and edits are skipped and
// false is returned, leaving it to UndoPreparation to take back what was done. Exceptions thrown
// by EditGameConfigFile pass through to the caller.
bool TZULClientLauncher::PrepareGameFolder()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    if (!JournalGameFolder())
        return false;
    bool ok = true;
    std::unique_ptr<TZULUtilityFiles> ipxFiles, dgFiles;

    if (FIsDOSBoxProcess && FMode == cmMultiplayer && FRelayType == 1) {
        if (UseNetBIOS)
            AddCopyFile("netbios.exe", "netbios.exe");
        if (UseNetCheck)
            AddCopyFile("NETCHECK.COM", "NETCHECK.COM");
    }
    // A wrapper's files are copied when its marker in the game folder is
    // missing or records another version.
    auto checkFiles = [this](std::unique_ptr<TZULUtilityFiles> files, const char *name) {
        Log(fmt::sprintf("Checking %s files...", name));
        // Null tells the code below that nothing was added to CopyFiles for this wrapper, so its
        // marker is not written again after the copying.
        if (!files->ShouldCopyFiles()) {
            Log(fmt::sprintf("%s files will NOT be copied.", name));
            return std::unique_ptr<TZULUtilityFiles>();
        }
        Log(fmt::sprintf("%s files will be copied.", name));
        files->AddFilesToCopy(CopyFiles);
        return files;
    };
    if (FMode == cmMultiplayer && FUseIPXWrapper)
        ipxFiles = checkFiles(std::make_unique<TZULIPXWrapperFiles>(FGamePath, FUseIPXWrapper_dpwsockx), "IPXWrapper");
    if (FUseDGVoodoo2 && FUserGame)
        dgFiles = checkFiles(std::make_unique<TZULDGVoodoo2Files>(FGamePath, FUserGame->DGVoodoo2Settings()),
                             "dgVoodoo2");
    if (game.GetBoolValue("BuildMouseFix"))
        AddCopyFile("BUILDMFX.EXE", "BUILDMFX.EXE");
    FGlidePath = game.GetStringValue("GlidePath");
    // File names are appended straight to FGlidePath below, and the result is taken relative to
    // the game folder. An empty path stays empty, so that GLIDE2X.OVL then lands in the game
    // folder itself.
    if (!FGlidePath.empty())
        FGlidePath = NormalizePath(FGlidePath, true);
    bool use3DFX = game.GetBoolValue("Use3DFX");
    if (use3DFX && game.GetBoolValue("RequiresGlide"))
        AddCopyFile("3dfx\\GLIDE2X.OVL", FGlidePath + "GLIDE2X.OVL");
    TKEZData &glidePatches = *game.GetObjectValue("GlidePatchFiles");
    // A patch keeps its subfolder in the source but loses it in the target: with FGlidePath empty,
    // v2/GLIDE.DLL is copied from 3dfx\v2\GLIDE.DLL to GLIDE.DLL. Without 3DFX, a patch still
    // lying in the game folder is deleted if the game's settings ask for that.
    for (int i = 0; i < glidePatches.Count(); ++i) {
        std::string e = glidePatches.GetElement(i);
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
            // An entry without an equals sign leaves both paths empty, which CopyGameFile reports
            // as a failure, so a malformed list stops the launch instead of being passed over.
            size_t eq = entry.find('=');
            std::string source, target;
            if (eq != std::string::npos) {
                source = GameFile(FEtcFilesPath, entry.substr(0, eq), "support file");
                target = GameFile(FGamePath, entry.substr(eq + 1), "support file");
            }
            // The error number is cleared first so that an old error is not blamed on this copy,
            // and it is saved right after the failure because the checks and messages below may
            // change it. A failure that leaves it at zero is reported as ENOENT.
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
                break;
            }
        }
    }
    if (ok) {
        // The markers are written once the whole list has been copied. Written earlier, they would
        // make ShouldCopyFiles pass over files that a failed launch had not delivered.
        if (dgFiles)
            dgFiles->SetFilesCopied();
        if (FMode == cmMultiplayer && ipxFiles)
            ipxFiles->SetFilesCopied();
    }
    if (ok && FUseDeHacked) {
        DeleteFileIfExists(FGamePath + "DOOMHACK.EXE");
        DeleteFileIfExists(FGamePath + "DEHACKED.INI");
        std::string exe = GameFile(FGamePath, FDeHackedExe, "DeHackEd program");
        // Set before the copy rather than after it, so that UndoPreparation also clears away a
        // DOOMHACK.EXE that was written halfway.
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
            // The flag is what lets UndoPreparation restore or delete the map file later. A failed
            // write is logged and does not stop the launch.
            FMapFileWritten = WriteTextLines(mapFile, SplitLines(game.GetStringValue("MapFileContents")));
            if (!FMapFileWritten)
                Log(fmt::sprintf("[WARNING]: Unable to write the map file [%s].", mapFile));
        }
    }
    if (ok && game.GetObjectValue("Custom")->Count() > 0) {
        SynchronizeAddOns();
        if (!FIsDOSBoxProcess)
            CopyAddOnsToGameFolder();
    }
    // Runs after the add-ons are synchronized because the DeuSFAppends files lie in the custom
    // folder, and the backups should hold them as this launch will use them. A file goes on
    // FDeuSFBackups once its backup is made, and UndoPreparation restores from that list.
    if (ok && FUseDeuSF) {
        auto backup = [&](const std::string &file) {
            Log(fmt::sprintf("Attempting to copy [%s] to [%s]", file, file + ".BAK"));
            if (file.empty() || !FJournal->MakeBackup(file)) {
                Log("ERROR: Copy failed.");
                return false;
            }
            Log("Copy successful!");
            FDeuSFBackups.push_back(file);
            return true;
        };
        std::vector<std::string> appends;
        SplitText(',', game.GetStringValue("DeuSFAppends"), appends);
        for (const std::string &a : appends)
            if (!a.empty() && ok)
                ok = backup(GameFile(FGameCustomPath, a, "DeuSF file"));
        if (ok && !game.GetStringValue("DeuSFMerges").empty())
            ok = backup(GameFile(FGamePath, game.GetStringValue("DeuSFWAD"), "DeuSF WAD"));
        if (!ok)
            SetResult(lrcCopyFailed, "Unable to copy necessary files to game path.");
    }
    if (ok && (FMode == cmMultiplayer || !MultiplayerConfigOnly))
        EditGameConfigFile();
    return ok;
}

// Takes the changes back in separate steps and can follow a preparation that stopped halfway,
// since flags and lists tell what was really done. Steps that read the game's settings have to
// stay above the reset of FConf.
void TZULClientLauncher::UndoPreparation()
{
    // A launch that ended before JournalGameFolder has no journal. One without a folder is made
    // here so that the steps can call Restore without testing for null.
    if (!FJournal)
        FJournal = std::make_unique<TZULLaunchJournal>(std::string(), FGamePath);
    // Exceptions are caught step by step, so that one file that cannot be restored does not keep
    // the later steps from running.
    auto step = [this](const std::function<void()> &f) {
        try {
            f();
        } catch (const std::exception &e) {
            Log(fmt::sprintf("ERROR: %s", e.what()));
        } catch (...) {
        }
    };
    // Borrowed from FConf. The pointer is dead once FConf is reset further down, so the steps
    // after that point must not use it.
    TKEZData *game = FConf ? FConf->GetObjectValue("Game") : nullptr;
    step([&] {
        if (!FIsDOSBoxProcess && FCDMounted) {
            if (!(FGame && FGame->Platforms().DOSAndWin9xMe()))
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            Log(fmt::sprintf("Unmounting CD image on drive %s:...", VirtualCD));
            RunDaemonTools({"--unmount", "--letter", VirtualCD});
            Log("CD image unmounted.");
            // Not reached when the unmounting throws, so a repeated call tries again in that case
            // and otherwise leaves the drive alone.
            FCDMounted = false;
        }
    });
    // A second call stops here, because the first one reset FConf, and so does the undo of a
    // launch that has no configuration.
    if (!game)
        return;
    step([&] {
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
    // When Restore returns false, the file is taken to be this launch's own and is deleted. The
    // map file and the launch script below follow the same rule.
    step([&] {
        if (FDeHackedCopied)
            for (const char *name : {"DOOMHACK.EXE", "DEHACKED.INI"})
                if (!FJournal->Restore(FGamePath + name))
                    DeleteFileIfExists(FGamePath + name);
    });
    step([&] {
        if (FIsDOSBoxProcess && (FUseDeHacked || FUseDeuSF))
            CleanOverlay(FGameCustomPath, false);
    });
    // Has to run while FConf still exists: for type 4 the original setting is read back from it.
    step([&] { RestoreGameConfigFile(); });
    step([&] {
        if (FMapFileWritten) {
            std::string mapFile = GameFile(FGamePath, game->GetStringValue("MapFileName"), "map file");
            if (!FJournal->Restore(mapFile))
                DeleteFileIfExists(mapFile);
        }
    });
    step([&] {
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
    FConf.reset();
    step([&] {
        // The batch file goes back to what it was: its backup moved back, or
        // removed when the launch made it.
        if (CreateBAT && !FJournal->Restore(BATFullFilename) && !BackupBATFilename.empty() &&
            FileExists(BackupBATFilename)) {
            DeleteFileIfExists(BATFullFilename);
            // The backup is removed after it has been copied back and not before, so a failed copy
            // leaves the earlier content in the backup file.
            if (CopyFileOverwrite(BackupBATFilename, BATFullFilename))
                DeleteFileIfExists(BackupBATFilename);
        }
    });
    step([&] {
        if (!FJournal->Restore(FLaunchScriptFile))
            DeleteFileIfExists(FLaunchScriptFile);
        FLaunchScriptFile.clear();
    });
    // Wrapped in a step as well, since an exception here would otherwise skip the Finish call
    // below.
    step([&] { FreePushToTalkHook(); });
    // Only a finished undo lets the journal go.
    FJournal->Finish();
}

} // namespace zul
