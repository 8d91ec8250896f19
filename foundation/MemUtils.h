// Reading another process's memory: opening it for access, waiting on it,
// reading bytes and zero-terminated single-byte strings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zul {

// An open process for memory access: its id and a pidfd that ties the
// handle to that very process.
struct TProcessMemory {
    uint32_t ProcessID = 0;
    int PidFD = -1;
    bool ReadOnly = true;

    bool IsOpen() const { return PidFD >= 0; }
};

// Opens the process for memory reads (and writes unless readOnly). True
// when it exists and this program may read its memory.
bool OpenProcessMemory(uint32_t processId, TProcessMemory &handle, bool readOnly);
// Closes the handle when it is open.
void CloseProcessMemory(TProcessMemory &handle);

// Waits up to milliseconds for the process to end. True only when it is
// still running afterwards; a process that cannot be opened counts as not
// running.
bool ProcessStillRunning(uint32_t processId, int milliseconds);
// The same wait on an open handle.
bool ProcessStillRunning(const TProcessMemory &handle, int milliseconds);

// Reads count bytes at address. bytesRead tells how many could be read;
// True only when all of them were.
bool ReadProcessBytes(const TProcessMemory &handle, uint64_t address, void *buffer, size_t count, size_t &bytesRead);

// The zero-terminated single-byte (Windows-1252) string at address, read in
// chunks of 256 bytes, as UTF-8. Reading stops at an unreadable byte,
// returning what came before it. When maxChunks chunks (or 2^32 bytes; no
// chunk limit when maxChunks is 0) hold no zero byte, the result is empty.
std::string ReadProcessString(const TProcessMemory &handle, uint64_t address, int maxChunks);

} // namespace zul
