// Whole-file reads and safe whole-file writes.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <sys/types.h>

namespace zul {

// Reads the open descriptor to its end, handing each piece read (up to
// 64 KiB) to onChunk in order; interrupted reads are retried. 0 when the end
// was reached, else the errno of the failed read (the pieces before it have
// been handed on). The descriptor stays open.
int ReadChunks(int fd, const std::function<void(const char *data, size_t size)> &onChunk);

// Reads the whole file into out. False (and out empty) when it cannot be read.
bool ReadWholeFile(const std::string &path, std::string &out);

// Writes data to a temporary file beside path, flushes it and renames it over
// path, so a reader sees either the old or the new file, never a torn one.
// mode is used for a newly created file. False when any step fails; the
// temporary file is removed then and the old file is left as it was.
bool WriteFileAtomic(const std::string &path, const std::string &data, mode_t mode = 0644);

// Removes the temporary files that WriteFileAtomic of path left behind when
// its process was killed mid-write. Call it only while no writer of path
// can be running (under the path's TFileLock, when writers take it).
// Returns how many were removed.
int RemoveStaleTempFiles(const std::string &path);

// An exclusive advisory lock (flock) on the lock file beside path
// (path + ".lock", made owner-only when missing), held for the object's
// life. It orders writers of path across processes; the kernel lets go of
// it when its process dies. Locked() is false when the lock file cannot be
// opened: the caller goes on unlocked rather than not at all.
class TFileLock {
public:
    explicit TFileLock(const std::string &path);
    ~TFileLock();
    TFileLock(const TFileLock &) = delete;
    TFileLock &operator=(const TFileLock &) = delete;
    bool Locked() const { return FFd >= 0; }

private:
    int FFd = -1;
};

} // namespace zul
