// The launch thread's DOSBox configuration, its launch script (the
// configuration's [autoexec] section, or "zulclient.bat" for a native game)
// and the start of DOSBox or the game.
#include "launch/clientlauncher.h"

#include "foundation/KEZUtils.h"
#include "foundation/rsamd5.h"
#include "launch/clientlauncher_util.h"
#include "launch/dosboxprocess.h"
#include "launch/gameconfigs.h"
#include "launch/serialloopback.h"
#include "netplay/ipxnetclient.h"
#include "service/clienttypes_games.h"
#include "service/clienttypes_users.h"
#include "service/zulconsts_relay.h"
#include "service/zuljovclient.h"
#include "service/zultypes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fmt/printf.h>
#include <stdexcept>

namespace zul {

using namespace launchutil;

namespace {

std::string Quoted(const std::string &s) { return "\"" + s + "\""; }

// DOSBox 0.74 aborts on a mounted host folder of 239 characters or more
// (not counting a closing "/").
constexpr size_t kDOSBoxMaxHostPath = 238;

// A mount line of a host folder: "%" doubled, as the start-up lines are a
// batch file to DOSBox. Empty, with why, when DOSBox cannot take the folder:
// a double quote would end the quoted name early, and a longer name than
// DOSBox takes would stop it.
std::string MountLine(const std::string &head, const std::string &folder, const std::string &tail, std::string &why)
{
    // An empty result means refusal, since an accepted folder gives at least its two quotes.
    // CheckedMountLine relies on this.
    if (folder.find('"') != std::string::npos) {
        why = fmt::sprintf("The folder [%s] holds a double quote, which DOSBox cannot mount.", folder);
        return {};
    }
    // Closing slashes are left out of the count but stay in the mount line, so "/games/doom/"
    // counts as 11 characters. The loop stops at one character, so "/" alone still counts as 1.
    size_t length = folder.size();
    while (length > 1 && folder[length - 1] == '/')
        --length;
    // The test uses the name before "%" is doubled, because the batch reading halves the doubled
    // signs again before the mount sees them. 238 characters pass and 239 are refused.
    if (length > kDOSBoxMaxHostPath) {
        why = fmt::sprintf("The folder [%s] has a longer name than DOSBox takes (%d characters at most).", folder,
                           static_cast<int>(kDOSBoxMaxHostPath));
        return {};
    }
    std::string escaped;
    // "/games/50%/" goes into the line as "/games/50%%/".
    for (char c : folder) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    // Nothing is added between the pieces, so the head must bring its own closing blank and the
    // tail its leading one.
    return head + "\"" + escaped + "\"" + tail;
}

// The start-up command that sets the emulated speed.
std::string CyclesCommand(TDOSBoxFlavour flavour, const std::string &value)
{
    // With the value "50000" this gives "config -set cpu cycles=50000" for 0.74 and
    // "cpu_cycles=50000" otherwise.
    return flavour == dfDOSBox074 ? fmt::sprintf("config -set cpu cycles=%s", value)
                                  : fmt::sprintf("%s=%s", "cpu_cycles", value);
}

// The name DOS gives the program of a game command ("DOOM2.EXE -warp 1"
// runs as "DOOM2"): its file name without extension, in capitals, at most
// eight characters.
std::string DOSProgramName(const std::string &command)
{
    std::vector<std::string> parts;
    SplitText(' ', command, parts);
    // Empty pieces go, so that a leading blank in the command cannot pass for the program name.
    parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
    if (parts.empty())
        return {};
    std::string name = parts.front();
    // The colon counts as a separator too, so "C:GAME.EXE" gives "GAME.EXE" just as
    // "C:\DIR\GAME.EXE" does.
    const size_t slash = name.find_last_of("\\/:");
    if (slash != std::string::npos)
        name = name.substr(slash + 1);
    // Cuts at the first dot. Without a dot, find gives npos and the whole name stays.
    name = name.substr(0, name.find('.'));
    // toupper is undefined for negative values, which a plain char above 127 can have, hence the
    // cast to unsigned char.
    for (char &c : name)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return name.substr(0, 8);
}

// A folder DOSBox cannot mount: the launch stops with the reason.
class TMountRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Turns MountLine's empty result into an exception, so that script code can push the line without
// a check of its own. RunGameProcess catches TMountRefused apart from other errors and reports its
// text as a bad configuration.
std::string CheckedMountLine(const std::string &head, const std::string &folder, const std::string &tail = "")
{
    std::string why;
    std::string line = MountLine(head, folder, tail, why);
    if (line.empty())
        throw TMountRefused(why);
    return line;
}

} // namespace

// Prepares the configuration file that WriteLaunchScript later adds the start-up commands to, so
// it has to succeed first. A native game needs none and passes at once.
bool TZULClientLauncher::WriteDOSBoxConf()
{
    if (!FIsDOSBoxProcess)
        return true;
    bool ok = true;
    // A missing DOSBox is recorded but does not stop the work: the configuration is still written,
    // and the false result comes at the end.
    if (!FileExists(DOSBoxFileName)) {
        SetResult(lrcNoDOSBox, "DOSBox executable does not exist.");
        ok = false;
    }
    DOSBoxZULConfFileName = TDOSBoxINISettings::ConfFileName(FGamePath, FDocumentID);
    if (DOSBoxZULConfFileName.empty()) {
        Log(fmt::sprintf("[WARNING]: Refused unsafe configuration name [%s].", FDocumentID));
        SetResult(lrcBadConfiguration, "Configuration is invalid or corrupt.");
        return false;
    }
    // The supplied configuration is copied only when this game has none yet, so an existing file
    // is kept and merely updated below.
    if (!FileExists(DOSBoxZULConfFileName)) {
        std::string base = SafeJoinPathIgnoreCase(FEtcFilesPath, FConf->GetObjectValue("DOSBox")->GetStringValue("ConfFilename"));
        // Successful calls do not reset errno, so it is cleared here to keep an older error from
        // being logged as the reason for this copy. If the failure sets none, as with an empty
        // base path, ENOENT stands in.
        errno = 0;
        if (base.empty() || !CopyFileOverwrite(base, DOSBoxZULConfFileName)) {
            int err = errno ? errno : ENOENT;
            SetResult(lrcDOSBoxConfCopy, "Unable to copy DOSBox configuration file to your profile directory.");
            LogSystemError(err);
            return false;
        }
    }
    // For DOSBox the launch script is the configuration file itself, as the commands go into its
    // [autoexec] section. WriteLaunchScript sets another path for a native game.
    FLaunchScriptFile = DOSBoxZULConfFileName;
    std::string error;
    std::string version;
    // Without an executable there is nothing to examine, so the dfStaging flavour is assumed for
    // writing the settings.
    const TDOSBoxFlavour flavour = ok ? DetectDOSBoxFlavour(DOSBoxFileName, &version) : dfStaging;
    if (!version.empty())
        Log(fmt::sprintf("DOSBox: %s", version));
    std::vector<std::string> notes;
    const bool written = FDOSBox->WriteToIniFile(DOSBoxZULConfFileName, flavour, &notes);
    // The notes are logged before the result is looked at, so they also appear when the write
    // failed.
    for (const std::string &note : notes)
        Log(note);
    // The append is tried only after the settings were written. If the write failed, error is
    // still empty and the log takes FDOSBox->LastError instead.
    if (!written ||
        !TDOSBoxINISettings::AppendAutoexec(DOSBoxZULConfFileName, {}, &error)) {
        Log(fmt::sprintf("ERROR: %s", error.empty() ? FDOSBox->LastError : error));
        SetResult(lrcDOSBoxConfCopy, "Unable to copy DOSBox configuration file to your profile directory.");
        return false;
    }
    return ok;
}

std::string TZULClientLauncher::GameRootPath() const
{
    // The game folder as the game's side sees it. Wine maps drive Z: to the root of the host's
    // file system, so "/games/doom/" becomes "Z:\games\doom\" for a native game.
    return FIsDOSBoxProcess ? std::string("C:\\") : "Z:" + SlashesToBackslashes(FGamePath);
}

// Lays the add-on or map folder over drive C, so that its files appear among the game's own. It
// must come after the plain mount of C and before the game's line. A refused folder leaves by
// TMountRefused.
void TZULClientLauncher::WriteOverlayMounts(std::vector<std::string> &script)
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    // DeHacked and DeuSF runs are left out because WriteLaunchScript mounts the same custom folder
    // as an overlay for them itself.
    if (!(FMountModFolderAsDrive || FMountMapFolderAsDrive) || !game.GetBoolValue("MountAsOverlay") ||
        FUseDeHacked || FUseDeuSF)
        return;
    std::string folder;
    if (FMountModFolderAsDrive) {
        folder = FGameCustomPath;
        // A value longer than one character is taken as the name of a folder inside
        // FGameCustomPath. If GameFile gives no path for it, the game goes on without an overlay.
        if (FModFolderDrive.size() > 1) {
            folder = GameFile(FGameCustomPath, FModFolderDrive, "add-on folder");
            if (folder.empty())
                return;
            folder += "/";
        }
    } else {
        folder = FGameCustomPath;
    }
    if (FIsDOSBoxProcess) {
        // The line is built before the folder is cleaned, so a refused folder throws before
        // anything in it is touched.
        std::string line = CheckedMountLine("mount C ", folder, " -t overlay");
        CleanOverlay(folder, false);
        script.push_back(line);
    }
    if (FDebugMode)
        script.push_back("@pause");
}

// Collects the commands in the order they must run: network, mounts, change of drive, helper
// programs, game, then the undoing of the helpers and the exit. Failures leave as exceptions, so a
// return is always true. In DOSBox runs the configuration file must already exist.
bool TZULClientLauncher::WriteLaunchScript()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    std::vector<std::string> script;
    std::vector<std::string> bat;
    const bool debug = FDebugMode;
    // In a debug run each step is followed by a pause, so its output can be read before the next
    // one starts.
    auto pause = [&](std::vector<std::string> &lines) {
        if (debug)
            lines.push_back("@pause");
    };
    // False for a bare prompt and for the key mapper. The game's own lines and their undoing
    // depend on it, while mounts and network commands are written regardless.
    const bool runsGame = !FRunToPrompt && !FMapperMode;

    script.push_back(debug ? "@echo *** DEBUG MODE ***" : "@echo off");
    if (FMode == cmMultiplayer) {
        Log(fmt::sprintf("Game link: %s", RelayTypeName(FRelayType)));
        Log(fmt::sprintf("Network: %s", RelayTypeDOSBoxName(FRelayType)));
        // A serial link's null modem is set in the configuration's [serial]
        // section, which both flavours read (RunGameProcess).
        if (FIsDOSBoxProcess && FRelayType == 1)
            script.push_back(fmt::sprintf("ipxnet connect %s %d", FServerHost, FServerRelayPort));
    }
    std::string type7Folder;
    if (FIsDOSBoxProcess) {
        // Here the game folder becomes drive D and its "C" subfolder becomes drive C, so the
        // change of drive below goes to D.
        if (ConfigFileType == 6) {
            script.push_back(CheckedMountLine("mount C ", FGamePath + "C"));
            script.push_back(CheckedMountLine("mount D ", FGamePath));
        } else if (ConfigFileType == 7) {
            // The parent folder is mounted, so the game sits in a subfolder of C and a CD command
            // must follow once C is the current drive.
            script.push_back(CheckedMountLine("mount C ", FGamePath + "../"));
            type7Folder = PathTail(FGamePath, 0);
            // A longer folder name is entered by its DOS short form, six characters and "~1":
            // "DUKENUKEM" has nine characters and becomes "DUKENU~1", while "DUKE3D" stays.
            if (type7Folder.size() > 8)
                type7Folder = type7Folder.substr(0, 6) + "~1";
        } else {
            script.push_back(CheckedMountLine("mount C ", FGamePath));
        }
        if (MountCD) {
            // An image file needs imgmount, while a real folder or drive is mounted as type cdrom.
            if (CDIsImage)
                script.push_back(CheckedMountLine(fmt::sprintf("imgmount %s ", VirtualCD), LocalCD, " -t iso -fs iso"));
            else
                script.push_back(CheckedMountLine(fmt::sprintf("mount %s ", VirtualCD), LocalCD, " -t cdrom"));
            pause(script);
        }
        if (FConf->GetObjectValue("DOSBoxSettings")->GetBoolValue("GUSEnabled"))
            script.push_back(CheckedMountLine("mount Y ", FDriversPath));
    }
    // A game that runs from its CD starts on the CD's drive, in DOSBox and natively alike. This
    // follows the mounts because the drive has to exist first.
    if (GameIsISO) {
        script.push_back(fmt::sprintf("%s:", VirtualCD));
        if (!DOSPath.empty())
            script.push_back(fmt::sprintf("CD %s", DOSPath));
    } else if (FIsDOSBoxProcess) {
        script.push_back(ConfigFileType == 6 ? "D:" : "C:");
        if (ConfigFileType == 7)
            script.push_back(fmt::sprintf("CD %s", type7Folder));
    }
    // These network programs are named without a path, so they come after the change to the game's
    // drive.
    if (FIsDOSBoxProcess && FMode == cmMultiplayer && FRelayType == 1) {
        if (UseNetBIOS) {
            script.push_back("netbios.exe");
            pause(script);
        }
        if (UseNetCheck) {
            script.push_back("NETCHECK.COM");
            pause(script);
        }
    }
    if (!FPreRunExe.empty()) {
        for (const std::string &entry : SplitCommaText(FPreRunExe, false)) {
            // Each entry may hold the etc_path tag, which is filled in with the launcher's folder
            // of extra files.
            script.push_back(ReplaceTemplateTags(entry, {"etc_path"}, {FEtcFilesPath}));
            pause(script);
        }
    }
    // Without a program of its own, the mouse fix is applied to the single-player one. The same
    // name is used again to remove the fix after the game.
    std::string mouseFix = game.GetStringValue("BuildMouseFixExe");
    if (mouseFix.empty())
        mouseFix = game.GetStringValue("SinglePlayEXE");
    const bool buildMouseFix = game.GetBoolValue("BuildMouseFix");
    const bool noVert = game.GetBoolValue("NoVerticalMouse");
    if (runsGame) {
        // The game's line goes into a separate batch file here, which the script calls. The other
        // branch writes the helpers and the game straight into the script.
        if (CreateBAT) {
            if (FIsDOSBoxProcess)
                WriteOverlayMounts(script);
            // A batch file of that name may belong to the game, so it is copied aside before it is
            // overwritten further down. BackupBATFilename is emptied when the copy fails, so it
            // does not name a backup that was never made.
            if (FileExists(BATFullFilename)) {
                BackupBATFilename = BATFullFilename + ".BAK";
                if (!CopyFileOverwrite(BATFullFilename, BackupBATFilename)) {
                    BackupBATFilename.clear();
                    throw std::runtime_error(fmt::sprintf("Unable to back up [%s]", BATFullFilename));
                }
            }
            bat.push_back(FGameExe);
            // Without "call", DOS would not return to the script when the batch file ends, and the
            // commands after it, such as "exit", would not run.
            script.push_back("call " + BATFilename);
        } else {
            if (buildMouseFix) {
                script.push_back(fmt::sprintf("BUILDMFX %s", mouseFix));
                pause(script);
            }
            if (noVert) {
                script.push_back(FUsingACEEngineMod
                                     ? "echo ** NOVERT.COM will not be used since an ACE Engine mod is being used **"
                                     : "NOVERT.COM");
                pause(script);
            }
            if (FUseDeHacked) {
                // Written on the host at once, not by the script, so the file is in place when
                // DEHACKED.EXE starts. patchdir holds the path as the game's side sees it.
                WriteTextLines(FGamePath + "DEHACKED.INI",
                               {"editname=DOOMHACK.EXE", "normalname=" + FDeHackedExe, "patchdir=" + GameRootPath()});
            }
            if (FIsDOSBoxProcess)
                WriteOverlayMounts(script);
            if (FUseDeHacked) {
                if (FIsDOSBoxProcess) {
                    // As in WriteOverlayMounts, the folder is checked before it is cleaned.
                    std::string line = CheckedMountLine("mount C ", FGameCustomPath, " -t overlay");
                    CleanOverlay(FGameCustomPath, false);
                    script.push_back(line);
                    // The patch tools run at 50000 cycles. The game's own speed is set again once
                    // both tools are done.
                    script.push_back(CyclesCommand(FDOSBox->Flavour(), "50000"));
                    pause(script);
                }
                script.push_back(fmt::sprintf("%s -reload -load %s", "DEHACKED.EXE", FDeHackedPatches));
                pause(script);
            }
            if (FUseDeuSF) {
                // After a DeHacked step the same overlay is already mounted and the speed already
                // raised, so neither is repeated.
                if (FIsDOSBoxProcess && !FUseDeHacked) {
                    script.push_back(CheckedMountLine("mount C ", FGameCustomPath, " -t overlay"));
                    script.push_back(CyclesCommand(FDOSBox->Flavour(), "50000"));
                    pause(script);
                }
                std::vector<std::string> list;
                SplitText(',', game.GetStringValue("DeuSFAppends"), list);
                // An empty setting or a doubled comma can leave empty pieces, which would give a
                // deusf.exe command without a file.
                for (const std::string &a : list)
                    if (!a.empty())
                        script.push_back(fmt::sprintf("deusf.exe -append %s", a));
                SplitText(',', game.GetStringValue("DeuSFMerges"), list);
                for (const std::string &m : list)
                    if (!m.empty())
                        script.push_back(fmt::sprintf("deusf.exe -merge %s", m));
                pause(script);
            }
            // Goes back to the configured speed before the game starts, for otherwise it would run
            // at the tools' 50000 cycles.
            if (FIsDOSBoxProcess && (FUseDeHacked || FUseDeuSF))
                script.push_back(CyclesCommand(FDOSBox->Flavour(), FDOSBox->CPUCycles()));
            // The slowdown program takes the game's command as its last argument and starts it. It
            // serves native games only, as DOSBox has its cycles setting. With 3 units and
            // interrupt 8 the options read "/S:3 /Int8".
            if (!FIsDOSBoxProcess && FEnableSlowdownGame)
                script.push_back(fmt::sprintf("%s /S:%d /Int%d %s", Quoted("Z:" + SlashesToBackslashes(FEtcFilesPath + "SLOWDOWN.COM")),
                                              FSlowdownUnits, static_cast<int>(FSlowdownInterrupt), FGameExe));
            else
                script.push_back(FGameExe);
        }
    }
    if (!FIsDOSBoxProcess && FRunToPrompt)
        script.push_back("cmd.exe");
    if (!FExtraExes.empty() && runsGame) {
        std::vector<std::string> list;
        SplitText(',', FExtraExes, list);
        // Extra programs go to the same file as the game's line, so they run straight after it in
        // either case.
        for (const std::string &e : list)
            if (!e.empty())
                (CreateBAT ? bat : script).push_back(ReplaceTemplateTags(e, {"game_path"}, {GameRootPath()}));
    }
    // Written only now, when the extra programs have been added. The backup above was made before
    // this point.
    if (CreateBAT && runsGame && !WriteTextLines(BATFullFilename, bat))
        throw std::runtime_error(fmt::sprintf("Unable to write [%s]", BATFullFilename));
    // 0.74 has no SERIAL command: its null modem closes as DOSBox exits.
    if (FIsDOSBoxProcess && FMode == cmMultiplayer && (FRelayType == 1 || FDOSBox->Flavour() == dfStaging))
        script.push_back(FRelayType == 1 ? "ipxnet disconnect" : "serial1 disabled");
    if (debug && runsGame)
        script.push_back("@pause");
    // Removes the mouse helper after the game. The conditions repeat those of its loading, as it
    // is not loaded for an ACE Engine mod.
    if (noVert && !FUsingACEEngineMod && runsGame) {
        script.push_back("NOVERT.COM /U");
        pause(script);
    }
    if (buildMouseFix && runsGame) {
        script.push_back(fmt::sprintf("BUILDMFX %s /u", mouseFix));
        pause(script);
    }
    // A run to the prompt leaves this out, so the shell stays open for the player.
    if (!FRunToPrompt)
        script.push_back("exit");

    if (FIsDOSBoxProcess) {
        std::string error;
        if (!TDOSBoxINISettings::AppendAutoexec(DOSBoxZULConfFileName, script, &error))
            throw std::runtime_error(error);
        return true;
    }
    // From here on the script path names this batch file, which RunGameProcess hands to Wine for a
    // game of both platforms.
    FLaunchScriptFile = FGamePath + "zulclient.bat";
    if (!WriteTextLines(FLaunchScriptFile, script))
        throw std::runtime_error(fmt::sprintf("Unable to write [%s]", FLaunchScriptFile));
    return true;
}

// Tells whether the game should run under a stats driver. The DOSBox build must be a known one,
// tracking must be allowed by settings, profile and game, and the game must name a driver for this
// mode.
bool TZULClientLauncher::UseStatsDriver()
{
    TKEZData &game = *FConf->GetObjectValue("Game");
    if (FIsDOSBoxProcess && FConf->GetObjectValue("DOSBox")->GetStringValue("EXEHash64") != FHost.DOSBoxHash()) {
        // The service knows the Windows builds; the local builds the drivers
        // are known to work with are listed in the program folder.
        std::string local;
        // A file that cannot be read leaves the hash empty, so the decision still rests with
        // IsKnownDOSBoxBuild and the launch goes on.
        try {
            local = MD5FileHex(DOSBoxFileName);
        } catch (const std::exception &) {
        }
        if (!IsKnownDOSBoxBuild(local, FClientPath))
            return false;
    }
    // There may be no selected profile, and its absence does not rule tracking out.
    std::shared_ptr<TZULUserProfile> profile = FHost.WebClient().SelectedProfile();
    if (FUsingACEEngineMod || FSettings.DisableStatTracking || FRunToPrompt || FMapperMode ||
        (profile && !profile->StatTracking()) || !game.GetBoolValue("TrackStats"))
        return false;
    bool wanted = FMode == cmMultiplayer ? game.GetBoolValue("MPStats") : game.GetBoolValue("SPStats");
    return wanted && !game.GetStringValue("Driver").empty();
}

// Puts Wine in front of a Windows program. The result is empty when Wine is not found, which
// callers must check before they take the first element.
std::vector<std::string> TZULClientLauncher::WindowsCommand(const std::string &program,
                                                            const std::vector<std::string> &args)
{
    std::string wine = FindProgramOnPath(FSettings.WineProgram.empty() ? "wine" : FSettings.WineProgram);
    if (wine.empty())
        return {};
    std::vector<std::string> argv{wine};
    // The lowered copy serves only the test of the extension; the command keeps the program's own
    // spelling, as host file names can differ by case.
    std::string lower = program;
    for (char &c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto endsWith = [&](const char *ext) {
        size_t n = std::strlen(ext);
        return lower.size() >= n && lower.compare(lower.size() - n, n, ext) == 0;
    };
    // A batch file is no program of its own, so the Windows command interpreter runs it. "/c"
    // makes the interpreter end with the batch file.
    if (endsWith(".bat") || endsWith(".cmd")) {
        argv.insert(argv.end(), {"cmd", "/c", program});
    } else {
        argv.push_back(program);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
}

// A missing Wine is only logged here, and the launch goes on without the CD tool.
void TZULClientLauncher::RunDaemonTools(const std::vector<std::string> &args)
{
    std::vector<std::string> argv = WindowsCommand(FDaemonToolsEXE, args);
    if (argv.empty()) {
        Log("[WARNING]: Wine is not installed; DAEMON Tools cannot run.");
        return;
    }
    // RunProcess takes the program apart from its arguments, so Wine's path is moved out of the
    // list.
    std::string program = argv.front();
    argv.erase(argv.begin());
    RunProcess(program, argv, nullptr, nullptr, this, ExtractFilePath(FDaemonToolsEXE), false, nullptr, true, false);
}

void TZULClientLauncher::ProcessCreated(TProcessHandle handle)
{
    FHost.SetCurrentProcessHandle(handle);
    ReportGameStarted();
}

void TZULClientLauncher::ReportGameStarted()
{
    // exchange gives back the old value, so only the first call reports the start. That matters
    // because ConsoleLineReceived calls this for each line that comes with a driver.
    if (!FGameStartReported.exchange(true))
        FHost.GameStarted(FGameRoom);
}

// The driver is null in a plain run, where ProcessCreated reports the start instead.
void TZULClientLauncher::ConsoleLineReceived(const std::string &line, TDOSProcess *driver)
{
    // A driver runs the program without telling when it started: its first
    // line of output tells.
    if (driver)
        ReportGameStarted();
    // Done while the driver has no program name yet, so normally at the first line. It comes
    // before the address below is handed over.
    if (driver && FIsDOSBoxProcess && driver->DOSProgramName().empty())
        driver->SetDOSProgram(DOSProgramName(FGameExe), [this](const std::string &msg) { Log(msg); });
    const TConsoleLine parsed = ParseConsoleLine(line, FIsDOSBoxProcess);
    if (driver && parsed.HasAddress)
        driver->SetDOSExeMemAddress(parsed.Address);
    if (!parsed.LogText.empty())
        Log(parsed.LogText);
    // DOSBox's status window is a Windows console; there is none to hide here.
}

// Runs the whole launch: network first, then the script, the report to the service, the command
// line and the process itself. Early returns leave the reason in the result where this method
// finds the fault.
void TZULClientLauncher::RunGameProcess()
{
    // The bridge to the room's network and the serial link end with the
    // game, whichever way this returns; the game folder's undo follows in
    // Execute, which owns it.
    struct TBridgeEnd {
        // A reference to the launcher's own pointer, so the destructor ends the bridge on every
        // return and also when an exception passes.
        std::unique_ptr<TZULIPXNetDOSBoxClient> &Bridge;
        ~TBridgeEnd() { Bridge.reset(); }
    } bridgeEnd{FIPXBridge};
    if (FGameRoom && !FIsP2P)
        FGameRoom->SetGameRunning(true);
    if (FMode == cmMultiplayer) {
        if (!FIsP2P && !ConnectGameRoom())
            return;
        if (!CreateBridge())
            return;
    }
    // Declared after bridgeEnd and therefore destroyed before it, so the link is gone before the
    // bridge whose socket it was given.
    std::unique_ptr<TSerialLoopback> serialLink;
    // Needs the bridge made above, and must write the null modem's port into the configuration
    // before DOSBox reads it.
    if (FIsDOSBoxProcess && FMode == cmMultiplayer && FRelayType == 2 && !OpenSerialLink(serialLink))
        return;
    bool useDriver = UseStatsDriver();
    try {
        WriteLaunchScript();
    } catch (const TMountRefused &e) {
        // Only a refused mount is handled here. Other errors from the script, such as a file that
        // cannot be written, pass on to the caller.
        Log(fmt::sprintf("ERROR: %s", e.what()));
        SetResult(lrcBadConfiguration, e.what());
        return;
    }
    if (FIsDOSBoxProcess && !FileExists(DOSBoxFileName)) {
        SetResult(lrcNoDOSBox, "DOSBox executable does not exist.");
        return;
    }
    if (FIsDOSBoxProcess && !FileExists(DOSBoxZULConfFileName)) {
        SetResult(lrcDOSBoxConfCopy, "Unable to copy DOSBox configuration file to your profile directory.");
        return;
    }
    // Outside multiplayer the service is told before anything starts, and its refusal ends the
    // launch with the service's own text.
    if (FMode != cmMultiplayer) {
        if (!FHost.WebClient().userGameStarted(std::atoi(FDocumentID.c_str()))) {
            std::string msg = FHost.WebClient().Status().description;
            SetResult(lrcStartReportRefused, msg);
            Log(fmt::sprintf("ERROR: %s", msg));
            return;
        }
    }
    Log(FIsDOSBoxProcess ? "Executing DOSBox..." : "Executing game...");
    // Counted up only after the last early return, so that the count is taken back at the end of
    // the method.
    FHost.IncNumGamesRunning();
    FGameStarted = true;

    std::string program;
    std::vector<std::string> args;
    std::string workDir;
    bool bothPlatforms = FGame && FGame->Platforms().DOSAndWin9xMe();
    if (FIsDOSBoxProcess) {
        program = DOSBoxFileName;
        // "-exit" would close DOSBox after the start-up commands, so a run to the prompt goes
        // without it.
        if (!FRunToPrompt)
            args.push_back("-exit");
        args.insert(args.end(), {"-noprimaryconf", "-nolocalconf"});
        // A serial link reaches DOSBox over its loopback port, not a socket
        // handed down.
        args.insert(args.end(), {"-conf", DOSBoxZULConfFileName});
        if (FMapperMode)
            args.push_back("-startmapper");
        // This text is for the log alone. The process gets the separate arguments, which is why
        // the path is quoted here and not there.
        Log(fmt::sprintf("DOSBox will be executed with these arguments: [%s]",
                         fmt::sprintf("%s %s -conf %s %s", FRunToPrompt ? "" : "-exit",
                                      "-noprimaryconf -nolocalconf", Quoted(DOSBoxZULConfFileName),
                                      FMapperMode ? "-startmapper" : "")));
        workDir = DataPath;
    } else {
        std::vector<std::string> argv;
        // A game of both platforms runs through the written batch file, a prompt run opens
        // cmd.exe, and other games are started directly from their own command.
        if (bothPlatforms) {
            argv = WindowsCommand(FGamePath + "zulclient.bat", {});
        } else if (FRunToPrompt) {
            argv = WindowsCommand("cmd.exe", {});
        } else {
            std::vector<std::string> parts;
            SplitText(' ', FGameExe, parts);
            parts.erase(std::remove(parts.begin(), parts.end(), std::string()), parts.end());
            // An empty command gives an empty exe, so the argument range from begin() + 1 below is
            // not formed on an empty list.
            std::string exe = parts.empty() ? std::string() : GameFile(FGamePath, parts.front(), "game program");
            if (!exe.empty())
                argv = WindowsCommand(exe, std::vector<std::string>(parts.begin() + 1, parts.end()));
        }
        // program stays empty here, so the run below is skipped and the launch ends as
        // lrcExecuteFailed.
        if (argv.empty()) {
            Log("[WARNING]: The game cannot be started: Wine is not installed.");
        } else {
            program = argv.front();
            args.assign(argv.begin() + 1, argv.end());
        }
        workDir = FGamePath;
    }
    {
        // The code alone goes back to 0; the message keeps its text.
        std::lock_guard<std::mutex> g(FResultLock);
        // The check after the run sets a failure only while this code is lrcOK, so an older code
        // must not remain.
        FReturnCode = lrcOK;
    }

    if (!FIsDOSBoxProcess && MountCD && CDIsImage) {
        Log(fmt::sprintf("Unmounting CD image on drive %s:...", VirtualCD));
        // The drive letter is freed first, in case another image still sits on it.
        RunDaemonTools({"--unmount", "--letter", VirtualCD});
        Log(fmt::sprintf("Mounting CD image on drive %s:...", VirtualCD));
        RunDaemonTools({"--mount_to", "--path", LocalCD, "--letter", VirtualCD});
        FCDMounted = true;
        Log("CD image mounted.");
    }

    // True only for a native program started directly, not for one behind a batch file or a
    // prompt.
    bool follow = !FIsDOSBoxProcess && !bothPlatforms && !FRunToPrompt;
    bool capture = FIsDOSBoxProcess;
    bool ran = false;
    bool started = false;
    if (!program.empty()) {
        if (useDriver) {
            Log("Using game stat driver.");
            try {
                ran = FHost.OpenGameDriver(
                    FConf->GetObjectValue("Game")->GetStringValue("Driver"), program, args, *this, workDir, capture,
                    [this](const std::string &line, TDOSProcess *driver) { ConsoleLineReceived(line, driver); }, false,
                    follow);
                // Reached when the driver call returned without an exception, even with false, so
                // the game is not started a second time. After an exception it stays false and the
                // plain run below takes over.
                started = true;
            } catch (...) {
                Log("ERROR: Failed to load game stat driver.");
            }
        }
        if (!started)
            ran = RunProcess(
                program, args,
                [this](void *, uint32_t, uint32_t, TProcessHandle handle) { ProcessCreated(handle); },
                [this](void *, uint32_t, uint32_t, TProcessHandle) { FHost.SetCurrentProcessHandle(kNoProcessHandle); },
                this, workDir, capture, [this](const std::string &line, void *) { ConsoleLineReceived(line, nullptr); },
                false, follow);
    }
    // Cleared here as well, since a run under a driver does not use the callback that clears it in
    // a plain run.
    FHost.SetCurrentProcessHandle(kNoProcessHandle);
    if (ran) {
        Log(FIsDOSBoxProcess ? "DOSBox executed successfully." : "Game executed successfully.");
    } else if (FReturnCode == lrcOK) {
        SetResult(lrcExecuteFailed, FIsDOSBoxProcess ? "DOSBox failed to execute." : "Game failed to execute.");
    }
    FHost.DecNumGamesRunning();
}

// Opens a loopback port joined to the bridge's socket and enters it in DOSBox's configuration as a
// null modem. On failure link is left empty and the result is set, so the caller can simply
// return.
bool TZULClientLauncher::OpenSerialLink(std::unique_ptr<TSerialLoopback> &link)
{
    if (!FIPXBridge || FIPXBridge->Socket() < 0) {
        Log("ERROR: The serial link has no socket.");
        SetResult(lrcNoSerialLink, "The serial link to the game could not be opened.");
        return false;
    }
    link = std::make_unique<TSerialLoopback>(FIPXBridge->Socket());
    if (!link->Active()) {
        Log(fmt::sprintf("ERROR: %s", link->LastError()));
        SetResult(lrcNoSerialLink, "The serial link to the game could not be opened.");
        link.reset();
        return false;
    }
    // The game's extra options follow the port, and blanks alone count as none. With port 5000 the
    // value ends in "port:5000", then a blank and the options.
    std::string options(TrimBlanks(SerialOptions));
    std::string value = fmt::sprintf("nullmodem server:127.0.0.1 port:%d", static_cast<int>(link->Port()));
    if (!options.empty())
        value += " " + options;
    // DOSBox reads the port at its start, so a link that cannot be written down is of no use and
    // is closed again.
    if (!FDOSBox->WriteSerialPort(DOSBoxZULConfFileName, value)) {
        Log(fmt::sprintf("ERROR: %s", FDOSBox->LastError));
        SetResult(lrcNoSerialLink, "The serial link to the game could not be opened.");
        link.reset();
        return false;
    }
    Log(fmt::sprintf("Serial link: DOSBox's null modem connects to 127.0.0.1:%d.", static_cast<int>(link->Port())));
    return true;
}

} // namespace zul
