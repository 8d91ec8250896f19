// The journal of a launch's changes to a game folder. Before a launch
// changes a file that its undo restores, it writes here what the file was
// and flushes that to disk; the undo restores from what it wrote, and only
// a finished undo removes the journal. A client that was killed during a
// launch leaves its journal behind: it is replayed at the next start-up and
// before the next launch of the same game folder, so the player's original
// files come back byte for byte.
//
// The journals live in the user's data folder (".zulclient/journal/"), one
// a launch, named by a hash of the game folder's path, each with a folder of
// its own for the saved copies of originals. A running launch holds a lock
// on its journal; a journal whose lock is free belongs to no live launch.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace zul {

class TZULLaunchJournal {
public:
    using TLogEvent = std::function<void(const std::string &)>;

    // The journal folder of a user's data folder (".zulclient/", with its
    // trailing "/").
    static std::string JournalFolder(const std::string &dataPath);

    // A journal for gamePath in folder; nothing is written before the first
    // record. An empty folder makes a journal that records nothing and
    // restores nothing of its own.
    TZULLaunchJournal(const std::string &folder, const std::string &gamePath);
    ~TZULLaunchJournal();
    TZULLaunchJournal(const TZULLaunchJournal &) = delete;
    TZULLaunchJournal &operator=(const TZULLaunchJournal &) = delete;

    bool Enabled() const { return !FFolder.empty(); }
    // The journal's file, and the folder of its saved copies.
    const std::string &FileName() const { return FFileName; }

    // Records what path is now: a copy of its bytes when it exists, else
    // that it does not exist (the undo removes it). The first record of a
    // path holds; later ones are ignored. False when the copy failed.
    bool Preserve(const std::string &path);
    // Records that path, which exists, will be kept as backup (a name
    // nothing uses yet) until the undo moves it back. False, recording
    // nothing, when path is missing or backup already exists: an existing
    // backup is never overwritten.
    bool ExpectBackup(const std::string &path, const std::string &backup);
    // Makes the backup recorded by ExpectBackup: a copy of path, never over
    // an existing file. False when it was not made.
    bool MakeBackup(const std::string &path);
    // Records an overlay folder to clean after the game: its entries as the
    // launch document lists them, copied back into gamePath or deleted.
    void Overlay(const std::string &folder, const std::string &gamePath, bool copyBack, const std::string &entries);
    // Writes the records so far and flushes them to disk, with the folder
    // entries of the files they name; call it before the changes they
    // announce. False when the journal could not be written.
    bool Flush();

    // Whether path has a record.
    bool Recorded(const std::string &path) const { return FPaths.count(path) > 0; }
    // The undo of one path: the saved bytes written back, the backup moved
    // back, or the file the launch added removed. False when path has no
    // record or its restore failed.
    bool Restore(const std::string &path);
    // The undo has finished: the journal and its saved copies go.
    void Finish();

    // Replays the unfinished journals of gamePath in folder, if any; false
    // when one of them is still held by a running launch (and left to it).
    static bool ReplayFor(const std::string &folder, const std::string &gamePath, const TLogEvent &log);
    // Replays every unfinished journal in folder; the number replayed.
    static int ReplayAll(const std::string &folder, const TLogEvent &log);
    // The overlay clean of the undo, as the journal replays it: each entry
    // of the comma-separated list, after the marks "[C]" (copy back) and
    // "[D]" (delete only) that set the mode from there on, is copied back
    // from folder into gamePath when so marked, and deleted from folder.
    static void CleanOverlayFolder(const std::string &folder, const std::string &gamePath, bool copyBack,
                                   const std::string &entries, const TLogEvent &log);

private:
    struct TRecord {
        char Kind = 0;  // 'K' kept copy, 'N' did not exist, 'B' backup, 'O' overlay
        std::vector<std::string> Fields;
    };
    void Add(TRecord record);
    bool Open();
    static bool RestoreRecord(const TRecord &record, const TLogEvent &log);
    static bool Replay(const std::string &fileName, const TLogEvent &log, bool waitForLock);
    static std::vector<TRecord> Parse(const std::string &text);

    std::string FFolder;
    std::string FGamePath;
    std::string FFileName;
    std::string FStoreFolder;
    int FFd = -1;
    int FStoreCount = 0;
    std::string FPending;
    std::vector<TRecord> FRecords;
    std::set<std::string> FPaths;
    std::vector<std::string> FDirsToSync;
};

} // namespace zul
