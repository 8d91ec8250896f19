/*
 * Turns stored game settings into registry values, copy lists and DLL changes in a game folder.
 * The two settings classes hold their own clone of a settings object, and the file sets read their
 * switches from it once, at construction. A launch is meant to go through ShouldCopyFiles,
 * AddFilesToCopy, the copying done by the caller, and then SetFilesCopied on the same object,
 * because the names gathered while listing are what the last step records. The marker INI is the
 * state shared by launches, base file installation and removal, and its "Copied" list decides
 * which files may be deleted.
 */
#include "service/clienttypes_wrappers.h"

#include "foundation/KEZProcess.h"
#include "foundation/KEZUtils.h"
#include "platform/fileio.h"
#include "platform/ini.h"
#include "platform/registry.h"

#include <fmt/printf.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {

namespace {

const char *const IPXKey = "IPXWrapperSettings";
const char *const DGKey = "DGVoodoo2Settings";
const char *const MarkerSection = "Files";
// Both the file set's constructor and the static functions find the marker by this name, so
// changing it would orphan the records in existing game folders.
const char *const DGMarker = "zuldgvoodoo2.ini";

// An empty path stays empty; adding a slash to it would turn a relative location into the root
// folder.
std::string WithSlash(std::string path)
{
    if (!path.empty() && path.back() != '/')
        path += '/';
    return path;
}

// A file of the folder by name, whatever the case of the name on disk; the
// plain name when there is none.
std::string FileIn(const std::string &folder, const std::string &name)
{
    return SafeJoinPathIgnoreCase(folder, name, true);
}

// Empty items are dropped, so "a,,b" gives a and b, and an empty string gives an empty list. After
// the last item start becomes size + 1, which ends the loop.
std::vector<std::string> SplitList(const std::string &s)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(',', start);
        if (end == std::string::npos)
            end = s.size();
        if (end > start)
            out.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Nothing is escaped, so a name containing a comma would come back from SplitList as two names.
std::string JoinList(const std::vector<std::string> &items)
{
    std::string out;
    for (auto &i : items)
        out += (out.empty() ? "" : ",") + i;
    return out;
}

// Case is ignored because the names refer to Windows files, which may be recorded in one spelling
// and looked up in another.
bool ListHas(const std::vector<std::string> &items, const std::string &name)
{
    for (auto &i : items)
        if (::strcasecmp(i.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

void AddToList(std::vector<std::string> &items, const std::string &name)
{
    if (!ListHas(items, name))
        items.push_back(name);
}

// Evaluated on each call and ends in a slash when EtcFolder is set or the default is used, so
// callers append the subfolder directly.
std::string EtcPath()
{
    return TZULDGVoodoo2Files::EtcFolder.empty() ? AppDir() + "etc/" : WithSlash(TZULDGVoodoo2Files::EtcFolder);
}

// The base files are deliberately absent from this list: DeleteWrapperFiles uses it to tell the
// per-launch DLLs from files that must survive until an uninstall.
std::vector<std::string> DGVoodoo2WrapperDLLs()
{
    std::vector<std::string> out{DGVoodoo2DDrawFile};
    out.insert(out.end(), DGVoodoo2D3DFiles.begin(), DGVoodoo2D3DFiles.end());
    out.insert(out.end(), DGVoodoo2GlideFiles.begin(), DGVoodoo2GlideFiles.end());
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// TIPXWrapperSettings

TIPXWrapperSettings::TIPXWrapperSettings(const TKEZData &data) : FData(data.Clone()) {}

// Takes the settings object itself, not the enclosing document that AddDataToJSON and SetValue
// work on. The previous clone is freed here.
void TIPXWrapperSettings::Update(const TKEZData &data) { FData = data.Clone(); }

void TIPXWrapperSettings::AddDataToJSON(TKEZData &data) const { data.GetObjectValue(IPXKey)->Assign(*FData); }

bool TIPXWrapperSettings::GetBoolean(TIPXWrapperSettingIndex setting) const
{
    return FData->GetBoolValue(IPXWrapperSettingFields[setting]);
}

int TIPXWrapperSettings::GetInteger(TIPXWrapperSettingIndex setting) const
{
    return FData->GetIntValue(IPXWrapperSettingFields[setting]);
}

// The order of the tests settles overlaps: with Winsock and debug logging both on the result is 1,
// and with logging off both are ignored.
int TIPXWrapperSettings::LogLevel() const
{
    if (!Logging())
        return 7;
    if (LogWinSock())
        return 1;
    if (LogDebug())
        return 2;
    return 4;
}

// The setting is an index into the table, not a rate, so it is checked at both ends before use; -1
// or an index equal to the count gives 0.
uint32_t TIPXWrapperSettings::RateLimitPacketsValue() const
{
    int i = RateLimitPackets();
    return i >= 0 && i < IPXWRAPPER_PACKET_RATE_COUNT ? IPXWrapperPacketRateValues[i] : 0;
}

uint32_t TIPXWrapperSettings::RateLimitDataValue() const
{
    int i = RateLimitData();
    return i >= 0 && i < IPXWRAPPER_DATA_RATE_COUNT ? IPXWrapperDataRateValues[i] : 0;
}

bool TIPXWrapperSettings::WriteRegistrySettings(TRegistry &registry, const std::string &serverAddr, int serverPort,
                                                std::string *error) const
{
    // Returns false so that callers can report and leave in one statement; error may be null.
    auto fail = [&](const std::string &msg) {
        if (error)
            *error = msg;
        return false;
    };
    if (!registry.OpenKey("SOFTWARE\\IPXWrapper", false))
        return fail(registry.LastError);
    // The && chain stops at the first write that fails, so later values are not attempted, while
    // those already written stay in the key.
    bool ok = registry.WriteInteger("dosbox_coalesce", CoalescePackets() ? 1 : 0) &&
              registry.WriteString("dosbox_server_addr", serverAddr) &&
              registry.WriteInteger("dosbox_server_port", static_cast<uint32_t>(serverPort)) &&
              registry.WriteInteger("log_level", static_cast<uint32_t>(LogLevel())) &&
              registry.WriteInteger("profile", LogProfileCounters() ? 1 : 0) &&
              registry.WriteInteger("rate_limit_bytes", RateLimitDataValue()) &&
              registry.WriteInteger("rate_limit_packets", RateLimitPacketsValue()) &&
              registry.WriteInteger("use_pcap", 2) &&
              registry.WriteInteger("w95_bug", Windows95BroadcastBug() ? 1 : 0);
    // The reason is copied before the key is closed, so that closing cannot replace it.
    std::string why = registry.LastError;
    registry.CloseKey();
    return ok || fail(why);
}

// Changes only the document passed in; an existing settings object keeps its old clone until
// Update is called.
void TIPXWrapperSettings::SetValue(TKEZData &data, TIPXWrapperSettingIndex setting, bool value)
{
    data.GetObjectValue(IPXKey)->SetBoolValue(IPXWrapperSettingFields[setting], value);
}

void TIPXWrapperSettings::SetValue(TKEZData &data, TIPXWrapperSettingIndex setting, int value)
{
    data.GetObjectValue(IPXKey)->SetIntValue(IPXWrapperSettingFields[setting], value);
}

// ---------------------------------------------------------------------------
// TDGVoodoo2Settings

TDGVoodoo2Settings::TDGVoodoo2Settings(const TKEZData &data) : FData(data.Clone()) {}

void TDGVoodoo2Settings::Update(const TKEZData &data) { FData = data.Clone(); }

void TDGVoodoo2Settings::AddDataToJSON(TKEZData &data) const { data.GetObjectValue(DGKey)->Assign(*FData); }

bool TDGVoodoo2Settings::GetBoolean(TDGVoodoo2SettingIndex setting) const
{
    return FData->GetBoolValue(DGVoodoo2SettingFields[setting]);
}

void TDGVoodoo2Settings::SetValue(TKEZData &data, TDGVoodoo2SettingIndex setting, bool value)
{
    data.GetObjectValue(DGKey)->SetBoolValue(DGVoodoo2SettingFields[setting], value);
}

// ---------------------------------------------------------------------------
// TZULUtilityFiles

TZULUtilityFiles::TZULUtilityFiles(const std::string &filename, const std::string &version)
    : FFilename(filename), FVersion(version)
{
}

// A marker without a version reads as "", which differs from the carried version and so asks for a
// copy. DeleteWrapperFiles relies on this when it deletes that key.
bool TZULUtilityFiles::ShouldCopyFiles()
{
    if (!FileExists(FFilename))
        return true;
    TMemIniFile ini(FFilename);
    return ini.ReadString(MarkerSection, "Version", "") != FVersion;
}

// Call this only after the listed files have really been copied, since it marks the version as
// present.
bool TZULUtilityFiles::SetFilesCopied()
{
    TMemIniFile ini(FFilename);
    ini.WriteString(MarkerSection, "Version", FVersion);
    // New names are merged into the recorded ones instead of replacing them. With "dgVoodoo.conf"
    // on record and Glide3x.dll just copied, the list becomes "dgVoodoo.conf,Glide3x.dll";
    // overwriting it would make an uninstall forget the base file.
    std::vector<std::string> copied = SplitList(ini.ReadString(MarkerSection, "Copied", ""));
    for (auto &f : FCopied)
        AddToList(copied, f);
    ini.WriteString(MarkerSection, "Copied", JoinList(copied));
    if (!ini.UpdateFile()) {
        LastError = ini.LastError();
        return false;
    }
    return true;
}

// The first entry gets no comma: adding a=b and then c=d to an empty list gives "a=b,c=d". Neither
// name may contain a comma or an equals sign, as nothing is quoted.
void TZULUtilityFiles::AddCopyPair(std::string &copyFiles, const std::string &source, const std::string &target)
{
    if (copyFiles.empty())
        copyFiles = fmt::sprintf("%s=%s", source, target);
    else
        copyFiles = fmt::sprintf("%s,%s=%s", copyFiles, source, target);
}

// The target is remembered when it is listed, before any copying, and reaches the marker only
// through SetFilesCopied.
void TZULUtilityFiles::AddCopy(std::string &copyFiles, const std::string &source, const std::string &target)
{
    AddCopyPair(copyFiles, source, target);
    AddToList(FCopied, target);
}

// ---------------------------------------------------------------------------
// TZULIPXWrapperFiles

TZULIPXWrapperFiles::TZULIPXWrapperFiles(const std::string &path, bool use_dpwsockx)
    : TZULUtilityFiles(FileIn(path, "zulipxwrapper.ini"), "0.7.2"), FUse_dpwsockx(use_dpwsockx)
{
}

void TZULIPXWrapperFiles::AddFilesToCopy(std::string &copyFiles)
{
    for (auto &f : IPXWrapperFiles) {
        // Left out unless the caller asked for it; being skipped before AddCopy, it is not
        // recorded as copied either.
        if (::strcasecmp(f.c_str(), "dpwsockx.dll") == 0 && !FUse_dpwsockx)
            continue;
        AddCopy(copyFiles, IPXWrapperSourceFolder + "/" + f, f);
    }
}

// ---------------------------------------------------------------------------
// TZULDGVoodoo2Files

std::string TZULDGVoodoo2Files::EtcFolder;
std::string TZULDGVoodoo2Files::WineProgram = "wine";

// The flags are a snapshot, so a later Update of the settings needs a new file set object. The
// marker's on-disk spelling is also looked up just once, here.
TZULDGVoodoo2Files::TZULDGVoodoo2Files(const std::string &path, const TDGVoodoo2Settings &settings)
    : TZULUtilityFiles(FileIn(path, DGMarker), "2.87.4"),
      FPath(WithSlash(path)),
      FEnabled(settings.Enabled()),
      FUse_ddraw(settings.DDraw()),
      FUse_d3d(settings.D3D()),
      FUse_glide(settings.Glide()),
      FUse_glideNapalm(settings.GlideNapalm())
{
}

bool TZULDGVoodoo2Files::ShouldCopyFiles()
{
    if (TZULUtilityFiles::ShouldCopyFiles())
        return true;
    TMemIniFile ini(FFilename);
    const std::pair<const char *, bool> flags[] = {
        {"Enabled", FEnabled}, {"DDraw", FUse_ddraw}, {"D3D", FUse_d3d},
        {"Glide", FUse_glide}, {"GlideNapalm", FUse_glideNapalm},
    };
    // A flag missing from the marker reads as false, so it forces a copy only when the setting is
    // now on.
    for (auto &[key, value] : flags)
        if (ini.ReadBool(MarkerSection, key, false) != value)
            return true;
    return false;
}

bool TZULDGVoodoo2Files::SetFilesCopied()
{
    if (!TZULUtilityFiles::SetFilesCopied())
        return false;
    // The marker is opened only after the inherited step has saved it. An instance loaded earlier
    // would hold the old version and file list and write them back over the new ones.
    TMemIniFile ini(FFilename);
    ini.WriteBool(MarkerSection, "Enabled", FEnabled);
    ini.WriteBool(MarkerSection, "DDraw", FUse_ddraw);
    ini.WriteBool(MarkerSection, "D3D", FUse_d3d);
    ini.WriteBool(MarkerSection, "Glide", FUse_glide);
    ini.WriteBool(MarkerSection, "GlideNapalm", FUse_glideNapalm);
    if (!ini.UpdateFile()) {
        LastError = ini.LastError();
        return false;
    }
    return true;
}

void TZULDGVoodoo2Files::AddFilesToCopy(std::string &copyFiles)
{
    // Runs even when the wrapper is disabled, which is how switching it off, or dropping a single
    // flag, gets the earlier DLLs out of the folder. Listing therefore changes the folder at once,
    // before the caller copies anything.
    DeleteWrapperFiles(FPath);
    if (!FEnabled)
        return;
    const std::string src = DGVoodoo2SourceFolder + "/";
    if (FUse_ddraw)
        AddCopy(copyFiles, src + DGVoodoo2DDrawFile, DGVoodoo2DDrawFile);
    if (FUse_d3d)
        for (auto &f : DGVoodoo2D3DFiles)
            AddCopy(copyFiles, src + f, f);
    if (FUse_glide)
        for (auto &f : DGVoodoo2GlideFiles) {
            // Only Glide3x.dll has a Napalm variant; the other Glide files come from the usual
            // source folder. The target name is the same either way, and this comparison is
            // case-sensitive, unlike ListHas.
            if (FUse_glideNapalm && f == "Glide3x.dll")
                AddCopy(copyFiles, DGVoodoo2NapalmSourceFolder + "/" + f, f);
            else
                AddCopy(copyFiles, src + f, f);
        }
}

// With "dgVoodoo.conf,Glide3x.dll" on record, the first name is kept as no wrapper DLL, the second
// is unlinked, and the marker is left with "dgVoodoo.conf" and no version.
void TZULDGVoodoo2Files::DeleteWrapperFiles(const std::string &path)
{
    std::string marker = FileIn(path, DGMarker);
    if (!FileExists(marker))
        return;
    TMemIniFile ini(marker);
    std::vector<std::string> copied = SplitList(ini.ReadString(MarkerSection, "Copied", ""));
    std::vector<std::string> kept;
    bool removed = false;
    for (auto &name : copied) {
        if (!ListHas(DGVoodoo2WrapperDLLs(), name)) {
            kept.push_back(name);
            continue;
        }
        std::string file = FileIn(path, name);
        // A recorded file that is already gone skips the unlink and counts as removed, so its
        // stale name leaves the record.
        if (FileExists(file) && ::unlink(file.c_str()) != 0) {
            kept.push_back(name);  // locked or not ours to remove: try again next time
            continue;
        }
        removed = true;
    }
    // If no name was dropped, the marker is left untouched, including its version.
    if (!removed)
        return;
    ini.WriteString(MarkerSection, "Copied", JoinList(kept));
    // The DLLs of the last copy are gone: whatever the flags, the next
    // launch copies again.
    ini.DeleteKey(MarkerSection, "Version");
    ini.UpdateFile();
}

bool TZULDGVoodoo2Files::BaseFilesInstalled(const std::string &path)
{
    for (auto &f : DGVoodoo2BaseFiles)
        if (!FileExists(FileIn(path, f)))
            return false;
    return true;
}

bool TZULDGVoodoo2Files::InstallBaseFiles(const std::string &path, std::string *error)
{
    std::string marker = FileIn(path, DGMarker);
    TMemIniFile ini(marker);
    std::vector<std::string> copied = SplitList(ini.ReadString(MarkerSection, "Copied", ""));
    bool ok = true;
    for (auto &f : DGVoodoo2BaseFiles) {
        std::string target = FileIn(path, f);
        // Skipping also bypasses the recording below, so a configuration that was there before the
        // first install is not listed as ours and survives an uninstall.
        if (f == "dgVoodoo.conf" && FileExists(target))
            continue;  // the user's own configuration stays
        std::string source = FileIn(EtcPath() + DGVoodoo2SourceFolder, f);
        if (!CopyFileOverwrite(source, target)) {
            if (error)
                *error = fmt::sprintf("Unable to copy %s to %s", source, target);
            ok = false;
            break;
        }
        AddToList(copied, f);
    }
    // Written even after a failed copy, so that files copied before the failure are on record and
    // can be uninstalled.
    ini.WriteString(MarkerSection, "Copied", JoinList(copied));
    // Testing ok keeps the first error: a copy failure already reported is not overwritten by a
    // marker failure.
    if (!ini.UpdateFile() && ok) {
        if (error)
            *error = ini.LastError();
        ok = false;
    }
    // Success is confirmed by looking in the folder again, not just by the copy results.
    return ok && BaseFilesInstalled(path);
}

bool TZULDGVoodoo2Files::RunControlPanel(const std::string &path, bool wait)
{
    std::string program = FileIn(path, "dgVoodooCpl.exe");
    if (!FileExists(program))
        return false;
    // Only the waiting call learns how the program ended; the other one reports the start alone.
    if (wait)
        return RunProcessSimple(WineProgram, {program}, WithSlash(path));
    return StartProcess(WineProgram, {program}, WithSlash(path));
}

void TZULDGVoodoo2Files::UninstallFiles(const std::string &path)
{
    // Must come before the marker is removed, because the marker names the DLLs to delete.
    DeleteWrapperFiles(path);
    std::string marker = FileIn(path, DGMarker);
    if (!FileExists(marker))
        return;
    // Loaded after DeleteWrapperFiles, which may have rewritten the list.
    TMemIniFile ini(marker);
    std::vector<std::string> copied = SplitList(ini.ReadString(MarkerSection, "Copied", ""));
    // Base files not on record are left in place, since they were in the folder without being
    // copied by this client.
    for (auto &f : DGVoodoo2BaseFiles)
        if (ListHas(copied, f)) {
            std::string file = FileIn(path, f);
            if (FileExists(file))
                ::unlink(file.c_str());
        }
    ::unlink(marker.c_str());
}

} // namespace zul
