/*
 * Reads another process's memory by its numeric id, holding a pidfd beside it to notice when that
 * process is gone. A pidfd polls as readable once its process has ended; the waiting functions and
 * the check after each read rest on that. A handle is filled by OpenProcessMemory and has to be
 * given to CloseProcessMemory, since the struct has no destructor. Strings are gathered through
 * ReadProcessBytes and converted once at the end.
 */
#include "foundation/MemUtils.h"

#include "foundation/KEZUtils.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

namespace zul {

namespace {

// Waits up to milliseconds on a pidfd: true when the process is still running.
bool WaitRunning(int pidfd, int milliseconds)
{
    for (;;) {
        pollfd fd{pidfd, POLLIN, 0};
        // poll would wait without end on a negative timeout, so it becomes 0, a plain look at the
        // current state.
        int rc = poll(&fd, 1, milliseconds < 0 ? 0 : milliseconds);
        if (rc < 0 && errno == EINTR)
            continue;
        // Only a timeout means still running; a readable pidfd (1) and a failed poll (-1) both
        // count as ended.
        return rc == 0;
    }
}

} // namespace

bool OpenProcessMemory(uint32_t processId, TProcessMemory &handle, bool readOnly)
{
    // Earlier contents are overwritten here, not closed, and a failure below leaves the handle in
    // this closed state.
    handle = TProcessMemory{};
    if (processId == 0)
        return false;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    if (pidfd < 0)
        return false;
    // Opening the memory file takes the same permission check as the reads.
    std::string mem = "/proc/" + std::to_string(processId) + "/mem";
    int probe = open(mem.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_CLOEXEC);
    if (probe < 0) {
        close(pidfd);
        return false;
    }
    close(probe);
    handle.ProcessID = processId;
    handle.PidFD = pidfd;
    handle.ReadOnly = readOnly;
    return true;
}

void CloseProcessMemory(TProcessMemory &handle)
{
    if (handle.PidFD >= 0)
        close(handle.PidFD);
    handle = TProcessMemory{};
}

bool ProcessStillRunning(uint32_t processId, int milliseconds)
{
    if (processId == 0)
        return false;
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, static_cast<pid_t>(processId), 0));
    if (pidfd < 0)
        return false;
    bool running = WaitRunning(pidfd, milliseconds);
    close(pidfd);
    return running;
}

bool ProcessStillRunning(const TProcessMemory &handle, int milliseconds)
{
    return handle.IsOpen() && WaitRunning(handle.PidFD, milliseconds);
}

bool ReadProcessBytes(const TProcessMemory &handle, uint64_t address, void *buffer, size_t count, size_t &bytesRead)
{
    bytesRead = 0;
    if (!handle.IsOpen() || buffer == nullptr)
        return false;
    if (count == 0)
        return true;
    iovec local{buffer, count};
    iovec remote{reinterpret_cast<void *>(static_cast<uintptr_t>(address)), count};
    ssize_t n = process_vm_readv(static_cast<pid_t>(handle.ProcessID), &local, 1, &remote, 1, 0);
    // Bytes read after the process ended could come from another process
    // that was given its id.
    if (n <= 0 || !WaitRunning(handle.PidFD, 0))
        return false;
    bytesRead = static_cast<size_t>(n);
    return bytesRead == count;
}

std::string ReadProcessString(const TProcessMemory &handle, uint64_t address, int maxChunks)
{
    constexpr size_t kChunk = 256;
    constexpr uint64_t kMaxTotal = uint64_t(1) << 32;
    std::string bytes;
    char chunk[kChunk];
    uint64_t total = 0;
    int chunks = 0;
    for (;;) {
        size_t got = 0;
        bool whole = ReadProcessBytes(handle, address + total, chunk, kChunk, got);
        // Only the first got bytes are searched, as the rest of chunk is unset or left from the
        // round before.
        const void *zero = std::memchr(chunk, 0, got);
        size_t take = zero ? static_cast<size_t>(static_cast<const char *>(zero) - chunk) : got;
        bytes.append(chunk, take);
        if (zero || !whole)
            break;
        total += kChunk;
        ++chunks;
        // The limit is tested after the search, so a zero in the last allowed chunk still counts:
        // a 300-byte string ends at offset 44 of the second chunk with maxChunks 2, but gives an
        // empty result with 1.
        if (total >= kMaxTotal || (maxChunks > 0 && chunks >= maxChunks))
            return {};
    }
    return Cp1252ToUtf8(bytes);
}

} // namespace zul
