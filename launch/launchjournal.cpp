/*
 * Records what a launch is about to change in a game folder and undoes the changes from those
 * records. Records gather in memory as text lines; Flush appends them to a locked file and syncs
 * it, so it has to come before the changes themselves. A running launch restores single paths from
 * the records in memory and ends with Finish. A journal left behind is parsed back from its text
 * and replayed, using the same restore of a single record. The lock on the open file tells a live
 * journal from an abandoned one.
 */
#include "launch/launchjournal.h"

#include "foundation/KEZUtils.h"
#include "launch/clientlauncher_util.h"
#include "platform/fileio.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fmt/printf.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zul {

using namespace launchutil;

namespace {

constexpr const char *kJournalExt = ".journal";
constexpr const char *kStoreExt = ".files";
constexpr const char *kBackupTmpExt = ".zultmp";

// A tab parts the fields and a newline ends a record, so neither may appear raw inside a field: a
// tab is written as %09. The percent sign is escaped too, so a name that really holds "%09"
// becomes "%2509" and reads back unchanged.
std::string Escape(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r')
            out += fmt::sprintf("%%%02X", static_cast<unsigned char>(c));
        else
            out += c;
    }
    return out;
}

std::string Unescape(const std::string &s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        // A percent sign without two hex digits after it is kept as it stands.
        if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Mixes the normalised path byte by byte into a 64-bit number, wrapping on overflow, and writes it
// as 16 hex digits. The result has to stay the same from one run to the next, because ReplayFor
// finds the journals of a game by this prefix.
std::string PathKey(const std::string &gamePath)
{
    uint64_t h = 1469598103934665603ULL;
    for (unsigned char c : NormalizePath(gamePath, true)) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    return fmt::sprintf("%016x", h);
}

bool WriteAll(int fd, const std::string &data)
{
    const char *p = data.data();
    size_t left = data.size();
    while (left > 0) {
        // write may take only part of the data, so the loop goes on from where it stopped; a call
        // interrupted by a signal is simply repeated.
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

void SyncFolder(const std::string &folder)
{
    // A file's name is kept in its folder, so syncing the file alone does not make a new or
    // removed name last. A failure here is not reported.
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// A copy of source's bytes and mode at target, flushed to disk; with
// noReplace it is never put over an existing file.
bool CopyDurably(const std::string &source, const std::string &target, bool noReplace)
{
    struct stat st {};
    if (::stat(source.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    if (!noReplace)
        return CopyFileOverwrite(source, target);
    std::string data;
    if (!ReadWholeFile(source, data))
        return false;
    // The bytes are written and synced under a temporary name first, so the target name never
    // stands for a half-written backup.
    const std::string tmp = target + kBackupTmpExt;
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, st.st_mode & 0777);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, data) && ::fsync(fd) == 0;
    if (::close(fd) != 0)
        ok = false;
    // A hard link is made only where no file of that name is.
    if (ok && ::link(tmp.c_str(), target.c_str()) != 0) {
        // Where the link fails for a reason other than an existing target, as on a file system
        // without hard links, a rename is tried. A rename would replace an existing file, hence
        // the check before it.
        ok = false;
        if (errno != EEXIST && !FileExists(target))
            ok = ::rename(tmp.c_str(), target.c_str()) == 0;
    }
    ::unlink(tmp.c_str());
    return ok;
}

bool IsJournalName(const std::string &name)
{
    const size_t n = std::string(kJournalExt).size();
    return name.size() > n && name.compare(name.size() - n, n, kJournalExt) == 0;
}

void RemoveFolder(const std::string &folder)
{
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

// Saved copies left without their journal (a launch killed while its
// finished journal was being removed) belong to nothing.
void RemoveOrphanStores(const std::string &dir, const std::string &prefix)
{
    // A launch creates its journal before its store folder, so a store without a journal is a
    // leftover: "x-12-1.files" goes when "x-12-1.journal" is not there. An empty prefix matches
    // every name.
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        const size_t ext = name.rfind(kStoreExt);
        if (name.rfind(prefix, 0) == 0 && entry.is_directory() && ext != std::string::npos &&
            ext + std::string(kStoreExt).size() == name.size() &&
            !std::filesystem::exists(dir + name.substr(0, ext) + kJournalExt))
            RemoveFolder(dir + name);
    }
}

} // namespace

std::string TZULLaunchJournal::JournalFolder(const std::string &dataPath)
{
    return NormalizePath(dataPath, true) + "journal/";
}

TZULLaunchJournal::TZULLaunchJournal(const std::string &folder, const std::string &gamePath)
    : FFolder(folder.empty() ? std::string() : NormalizePath(folder, true)), FGamePath(gamePath)
{
    if (Enabled()) {
        // One journal a launch: two launches of one game folder keep theirs
        // apart.
        static std::atomic<int> counter{0};
        // The name is path hash, process id and a counter: the id parts processes, the counter
        // parts journals within one process.
        const std::string name = fmt::sprintf("%s-%d-%d", PathKey(gamePath), static_cast<int>(::getpid()), ++counter);
        FFileName = FFolder + name + kJournalExt;
        FStoreFolder = FFolder + name + kStoreExt + "/";
    }
}

TZULLaunchJournal::~TZULLaunchJournal()
{
    if (FFd >= 0)
        ::close(FFd);
}

bool TZULLaunchJournal::Open()
{
    if (FFd >= 0)
        return true;
    if (!ForceDirectories(FFolder))
        return false;
    // The descriptor is closed on exec, so a program started by this process cannot inherit it and
    // keep the lock held after this process has ended.
    FFd = ::open(FFileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (FFd < 0)
        return false;
    // The kernel drops this lock when the process dies, which is how a replay can tell that the
    // launch is over.
    if (::flock(FFd, LOCK_EX | LOCK_NB) != 0) {
        ::close(FFd);
        FFd = -1;
        return false;
    }
    // Records may have been queued before the file was opened, so the line naming the game folder
    // is put in front of them.
    FPending.insert(0, "G\t" + Escape(FGamePath) + "\n");
    FDirsToSync.push_back(FFolder);
    return true;
}

// Only queues the record; nothing reaches the disk until Flush.
void TZULLaunchJournal::Add(TRecord record)
{
    std::string line(1, record.Kind);
    for (const std::string &f : record.Fields)
        line += "\t" + Escape(f);
    FPending += line + "\n";
    // The first field of an overlay record is a folder, not a file to restore, so it does not
    // count as a recorded path.
    if (record.Kind != 'O')
        FPaths.insert(record.Fields.at(0));
    FRecords.push_back(std::move(record));
}

bool TZULLaunchJournal::Preserve(const std::string &path)
{
    if (!Enabled() || path.empty() || Recorded(path))
        return true;
    // A missing file needs no saved copy, so the journal file need not be opened yet.
    if (!FileExists(path)) {
        Add({'N', {path}});
        return true;
    }
    // The journal is there, and locked, before anything it names.
    if (!Open() || !ForceDirectories(FStoreFolder))
        return false;
    if (FStoreCount == 0)
        FDirsToSync.push_back(FStoreFolder);
    // Copies are named 1, 2, 3 and so on, so files of the same name from different folders do not
    // clash. The record is added only after the copy succeeded, so a 'K' record never names a copy
    // that failed.
    const std::string store = FStoreFolder + std::to_string(++FStoreCount);
    if (!CopyDurably(path, store, false))
        return false;
    Add({'K', {path, store}});
    return true;
}

bool TZULLaunchJournal::ExpectBackup(const std::string &path, const std::string &backup)
{
    if (path.empty() || backup.empty() || !FileExists(path) || FileExists(backup) || Recorded(path))
        return false;
    if (Enabled()) {
        Add({'B', {path, backup}});
    } else {
        // Without a journal folder the record is still kept in memory, so that MakeBackup and
        // Restore work; only the text for the disk is left out.
        FPaths.insert(path);
        FRecords.push_back({'B', {path, backup}});
    }
    return true;
}

// Works from the 'B' record, so ExpectBackup comes first, with a Flush between the two if the
// backup is to be known after a crash.
bool TZULLaunchJournal::MakeBackup(const std::string &path)
{
    for (const TRecord &r : FRecords)
        if (r.Kind == 'B' && r.Fields[0] == path)
            return CopyDurably(path, r.Fields[1], true);
    return false;
}

void TZULLaunchJournal::Overlay(const std::string &folder, const std::string &gamePath, bool copyBack,
                                const std::string &entries)
{
    if (Enabled() && !folder.empty() && !entries.empty())
        Add({'O', {folder, gamePath, copyBack ? "1" : "0", entries}});
}

bool TZULLaunchJournal::Flush()
{
    if (!Enabled() || FPending.empty())
        return true;
    if (!Open())
        return false;
    bool ok = WriteAll(FFd, FPending) && ::fdatasync(FFd) == 0;
    // After a failed write the lines stay queued, and the next Flush tries them again.
    if (ok)
        FPending.clear();
    // This makes the names of the new journal and of the saved copies last, not just their
    // contents. It does not affect the result.
    for (const std::string &d : FDirsToSync)
        SyncFolder(d);
    FDirsToSync.clear();
    return ok;
}

// Undoes one record, for a running launch and for a replay alike. Each kind can be undone twice
// without harm, which matters because a replay that failed halfway is run again from the start.
bool TZULLaunchJournal::RestoreRecord(const TRecord &r, const TLogEvent &log)
{
    auto say = [&](const std::string &msg) {
        if (log)
            log(msg);
    };
    switch (r.Kind) {
    // The saved copy stays in the store, so this can be repeated.
    case 'K':
        if (r.Fields.size() < 2 || !CopyFileOverwrite(r.Fields[1], r.Fields[0])) {
            say(fmt::sprintf("ERROR: Unable to restore [%s].", r.Fields[0]));
            return false;
        }
        return true;
    case 'N':
        // A file that is already gone counts as removed.
        if (::unlink(r.Fields[0].c_str()) != 0 && errno != ENOENT) {
            say(fmt::sprintf("ERROR: Unable to remove [%s].", r.Fields[0]));
            return false;
        }
        return true;
    // Any unfinished temporary copy is deleted first. The rename then puts the backup in place of
    // the changed file in one step; on a second run there is no backup left, and that counts as
    // success.
    case 'B':
        if (r.Fields.size() < 2)
            return false;
        ::unlink((r.Fields[1] + kBackupTmpExt).c_str());
        // No backup: the file was not changed yet.
        if (FileExists(r.Fields[1]) && ::rename(r.Fields[1].c_str(), r.Fields[0].c_str()) != 0) {
            say(fmt::sprintf("ERROR: Unable to restore [%s] from [%s].", r.Fields[0], r.Fields[1]));
            return false;
        }
        return true;
    case 'O':
        if (r.Fields.size() >= 4)
            CleanOverlayFolder(r.Fields[0], r.Fields[1], r.Fields[2] == "1", r.Fields[3], log);
        return true;
    default:
        return true;
    }
}

bool TZULLaunchJournal::Restore(const std::string &path)
{
    for (const TRecord &r : FRecords)
        if (r.Kind != 'O' && r.Fields[0] == path)
            return RestoreRecord(r, nullptr);
    return false;
}

void TZULLaunchJournal::Finish()
{
    if (!Enabled())
        return;
    // The journal goes before its store. A crash between the two leaves a store without a journal,
    // which RemoveOrphanStores clears away; the other order could leave a journal that names
    // copies no longer there.
    if (FFd >= 0 || FileExists(FFileName)) {
        ::unlink(FFileName.c_str());
        SyncFolder(FFolder);
    }
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    if (FStoreCount > 0)
        RemoveFolder(FStoreFolder);
    FRecords.clear();
    FPaths.clear();
    FPending.clear();
    FStoreCount = 0;
}

std::vector<TZULLaunchJournal::TRecord> TZULLaunchJournal::Parse(const std::string &text)
{
    std::vector<TRecord> records;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A line cut off by a crash was never acted on.
        if (end == std::string::npos)
            break;
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 2 || line[1] != '\t')
            continue;
        TRecord r;
        r.Kind = line[0];
        std::vector<std::string> fields;
        // The line is split before its fields are unescaped, so a tab that belongs to a name does
        // not split it.
        SplitText('\t', std::string_view(line).substr(2), fields);
        for (const std::string &f : fields)
            r.Fields.push_back(Unescape(f));
        // An overlay needs four fields, 'N' and 'G' one, and the rest two. Shorter records are
        // dropped here, so the later code can read the first field without a check.
        const size_t need = r.Kind == 'O' ? 4 : r.Kind == 'N' || r.Kind == 'G' ? 1 : 2;
        if (r.Fields.size() < need || r.Fields[0].empty())
            continue;
        records.push_back(std::move(r));
    }
    return records;
}

// False means only that the lock was not obtained. A journal that cannot be opened gives true, and
// so does one that was restored only in part and kept.
bool TZULLaunchJournal::Replay(const std::string &fileName, const TLogEvent &log, bool waitForLock)
{
    int fd = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return true;
    if (::flock(fd, waitForLock ? LOCK_EX : LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    std::string text;
    ReadWholeFile(fileName, text);
    std::vector<TRecord> records = Parse(text);
    std::string gamePath;
    for (const TRecord &r : records)
        if (r.Kind == 'G')
            gamePath = r.Fields[0];
    auto say = [&](const std::string &msg) {
        if (log)
            log(msg);
    };
    const bool any = std::any_of(records.begin(), records.end(), [](const TRecord &r) { return r.Kind != 'G'; });
    if (any)
        say(fmt::sprintf("A launch of the game in [%s] did not finish: restoring the game folder...", gamePath));
    // Overlays are cleaned first because they may copy a file into the game folder that also has a
    // record of its own; the saved original is then written last and wins.
    bool ok = true;
    for (const TRecord &r : records)
        if (r.Kind == 'O')
            RestoreRecord(r, log);
    // The newest record is undone first, so a later change is taken back before an earlier one it
    // may rest on.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (it->Kind == 'O' || it->Kind == 'G')
            continue;
        if (RestoreRecord(*it, log)) {
            if (it->Kind == 'N')
                say(fmt::sprintf("Removed [%s].", it->Fields[0]));
            else
                say(fmt::sprintf("Restored [%s].", it->Fields[0]));
        } else {
            ok = false;
        }
    }
    // The store has the journal's name with the other extension: "x.journal" gives "x.files".
    const std::string store = fileName.substr(0, fileName.size() - std::string(kJournalExt).size()) + kStoreExt;
    if (ok) {
        ::unlink(fileName.c_str());
        RemoveFolder(store);
        if (any)
            say("Game folder restored.");
    } else {
        // Kept: its saved copies are the only originals left.
        say(fmt::sprintf("ERROR: The game folder could not be restored completely; the journal [%s] is kept.",
                         fileName));
    }
    ::close(fd);
    return true;
}

bool TZULLaunchJournal::ReplayFor(const std::string &folder, const std::string &gamePath, const TLogEvent &log)
{
    if (folder.empty())
        return true;
    const std::string dir = NormalizePath(folder, true);
    const std::string prefix = PathKey(gamePath) + "-";
    // The names are collected before any replay, since a replay removes entries from the folder
    // being read.
    std::vector<std::string> journals;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(prefix, 0) == 0 && IsJournalName(name))
            journals.push_back(dir + name);
    }
    std::sort(journals.begin(), journals.end());
    RemoveOrphanStores(dir, prefix);
    // Replay stands before "&& all" so that it runs for every journal, even after one was found
    // locked.
    bool all = true;
    for (const std::string &j : journals)
        all = Replay(j, log, false) && all;
    return all;
}

int TZULLaunchJournal::ReplayAll(const std::string &folder, const TLogEvent &log)
{
    if (folder.empty())
        return 0;
    const std::string dir = NormalizePath(folder, true);
    std::vector<std::string> journals;
    std::error_code ec;
    for (const auto &entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (IsJournalName(name))
            journals.push_back(dir + name);
    }
    std::sort(journals.begin(), journals.end());
    RemoveOrphanStores(dir, "");
    int replayed = 0;
    for (const std::string &j : journals) {
        struct stat st {};
        if (::stat(j.c_str(), &st) != 0)
            continue;
        // Replay also returns true for a journal it had to keep, so only one whose file has gone
        // is counted.
        if (Replay(j, log, false) && ::stat(j.c_str(), &st) != 0)
            ++replayed;
    }
    return replayed;
}

// A mark holds for the entries after it too. With copyBack false, "a.cfg,[C]b.sav,c.dat,[D]d.tmp"
// deletes a.cfg, copies back and deletes b.sav and c.dat, and only deletes d.tmp.
void TZULLaunchJournal::CleanOverlayFolder(const std::string &folder, const std::string &gamePath, bool copyBack,
                                           const std::string &entries, const TLogEvent &log)
{
    std::vector<std::string> list;
    SplitText(',', entries, list);
    for (std::string entry : list) {
        if (ContainsText(entry, "[C]")) {
            entry = ReplaceFirstIgnoreCase(entry, "[C]", "");
            copyBack = true;
        } else if (ContainsText(entry, "[D]")) {
            entry = ReplaceFirstIgnoreCase(entry, "[D]", "");
            copyBack = false;
        }
        entry = std::string(TrimBlanks(entry));
        if (entry.empty())
            continue;
        const std::string file = SafeJoinPathIgnoreCase(folder, entry);
        if (file.empty()) {
            if (log)
                log(fmt::sprintf("[WARNING]: Refused unsafe overlay file [%s].", entry));
            continue;
        }
        if (!FileExists(file))
            continue;
        if (copyBack) {
            // When the entry has no acceptable place under the game folder, nothing is copied
            // back.
            const std::string target = SafeJoinPathIgnoreCase(gamePath, entry);
            if (!target.empty())
                CopyFileOverwrite(file, target);
        }
        DeleteFileIfExists(file);
    }
}

} // namespace zul
