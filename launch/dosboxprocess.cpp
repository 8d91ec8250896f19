/*
 * Finds a DOS program inside a running DOSBox process and reads its memory for the game drivers
 * built on it. Polling first needs a block address, set from outside or found by scanning the
 * process's memory maps. Once a control block mark is seen there, the state latches, the callback
 * fires, and later polls go straight to the game's own inspection. All DOS reads add their offset
 * to that one address.
 */
#include "launch/dosboxprocess.h"

#include "foundation/KEZTypes.h"
#include "foundation/KEZUtils.h"
#include "platform/fileio.h"

#include <algorithm>
#include <cstdio>
#include <fmt/printf.h>
#include <vector>

#include <cstring>

namespace zul {

TDOSProcess::TDOSProcess(int inspectInterval) : TKEZProcessInspector(inspectInterval) {}

void TDOSProcess::Inspect()
{
    try {
        if (FHaveDOSEnvironment) {
            InspectGame();
            return;
        }
        if (!FIsDOSBoxProcess)
            return;
        // An address set from outside takes the place of the search. If no mark is there yet, the
        // same address is checked again on the next poll.
        if (FDOSExeMemAddr == 0)
            SearchDOSProgram();
        const uint64_t address = FDOSExeMemAddr;
        if (address == 0)
            return;
        uint8_t mark = 0;
        // "M" opens a DOS memory control block ("Z" the last one).
        if (ReadMemory(address, &mark, 1) && (mark == 'M' || mark == 'Z')) {
            FHaveDOSEnvironment = true;
            if (OnDOSExeMemAddressSet)
                OnDOSExeMemAddressSet(this);
        }
    } catch (...) {
    }
}

void TDOSProcess::SetDOSProgram(const std::string &name, const std::function<void(const std::string &)> &log)
{
    std::lock_guard g(FProgramLock);
    FProgramName = name;
    FProgramLog = log;
}

std::string TDOSProcess::DOSProgramName() const
{
    std::lock_guard g(FProgramLock);
    return FProgramName;
}

void TDOSProcess::SearchDOSProgram()
{
    const int64_t now = TickCountMs();
    if (FSearchStarted == 0)
        FSearchStarted = now;
    // A search reads the process's larger blocks: once a second is enough.
    if (FLastSearch != 0 && now - FLastSearch < 1000)
        return;
    FLastSearch = now;
    std::string name;
    std::function<void(const std::string &)> log;
    {
        // Name and callback are copied so that the long memory scan runs without the lock and
        // SetDOSProgram never waits for it.
        std::lock_guard g(FProgramLock);
        name = FProgramName;
        log = FProgramLog;
    }
    const uint64_t address = name.empty() ? 0 : FindDOSProgram(name);
    if (address != 0) {
        FDOSExeMemAddr = address;
        return;
    }
    // Said once, and marked as said only when there is a callback to receive it.
    if (!FNotFoundSaid && now - FSearchStarted >= kNotFoundAfterMs && log) {
        FNotFoundSaid = true;
        log(name.empty() ? std::string("Game stat driver: the game's DOS program is not known; no statistics are kept.")
                         : fmt::sprintf("Game stat driver: the game's DOS program [%s] was not found in DOSBox's "
                                        "memory; no statistics are kept.",
                                        name));
    }
}

uint64_t TDOSProcess::FindDOSProgram(const std::string &name)
{
    // The emulated machine's memory lies in a private, writable block of a
    // megabyte or more, not always at its start.
    constexpr uint64_t kMinBlock = 1024 * 1024;
    constexpr uint64_t kMaxBlock = 1024ull * 1024 * 1024;
    constexpr size_t kChunk = 1024 * 1024;
    constexpr size_t kMCBSpan = 18; // the block's head and the PSP's INT 20h
    char mcbName[8] = {};
    // The name is padded with zeros to eight bytes and compared in full, case included, so "DOOM"
    // does not match a block named "DOOM2".
    std::memcpy(mcbName, name.data(), std::min<size_t>(name.size(), 8));
    std::string maps;
    if (!ReadWholeFile("/proc/" + std::to_string(ProcessID()) + "/maps", maps))
        return 0;
    // The extra bytes keep a header whole at a chunk's end: the last one tested starts at 1048560
    // and reaches two bytes past the 1048576 of the chunk.
    std::vector<uint8_t> chunk(kChunk + kMCBSpan);
    size_t pos = 0;
    while (pos < maps.size()) {
        size_t end = maps.find('\n', pos);
        if (end == std::string::npos)
            end = maps.size();
        const std::string line = maps.substr(pos, end - pos);
        pos = end + 1;
        unsigned long long from = 0, to = 0;
        char perms[8] = {};
        int pathAt = 0;
        if (std::sscanf(line.c_str(), "%llx-%llx %7s %*s %*s %*s %n", &from, &to, perms, &pathAt) < 3)
            continue;
        const std::string path = pathAt > 0 && static_cast<size_t>(pathAt) <= line.size() ? line.substr(pathAt) : "";
        if (perms[0] != 'r' || perms[1] != 'w' || perms[3] != 'p' || to - from < kMinBlock ||
            to - from > kMaxBlock || (!path.empty() && path != "[heap]"))
            continue;
        for (uint64_t at = from; at + kMCBSpan <= to; at += kChunk) {
            const size_t size = static_cast<size_t>(std::min<uint64_t>(to - at, kChunk + kMCBSpan));
            // A block that cannot be read is given up, and the search goes on with the next
            // mapping.
            if (!ReadMemory(at, chunk.data(), size))
                break;
            // DOS places control blocks on 16-byte paragraphs, so other positions need no test.
            for (size_t i = 0; i + kMCBSpan <= size && i < kChunk; i += 16) {
                const uint8_t *mcb = chunk.data() + i;
                if ((mcb[0] != 'M' && mcb[0] != 'Z') || mcb[16] != 0xCD || mcb[17] != 0x20 ||
                    std::memcmp(mcb + 8, mcbName, 8) != 0)
                    continue;
                // The block owns the segment that follows it: its own program.
                const uint64_t owner = mcb[1] | (static_cast<uint64_t>(mcb[2]) << 8);
                // The owner segment lies one paragraph after its control block, so (owner - 1) *
                // 16 is the block's distance from the start of DOS memory. Bytes 34 12 give owner
                // 0x1234 and 0x12330; a hit nearer to the mapping's start than that cannot be
                // genuine.
                if (owner == 0 || (owner - 1) * 16 > at + i - from)
                    continue;
                return at + i;
            }
        }
    }
    return 0;
}

uint16_t TDOSProcess::ReadDOSWord(uint32_t offset)
{
    return ReadWord(FDOSExeMemAddr + offset);
}

uint8_t TDOSProcess::ReadDOSByte(uint32_t offset)
{
    return ReadByte(FDOSExeMemAddr + offset);
}

bool TDOSProcess::ReadDOSMemory(uint32_t offset, void *buffer, size_t count)
{
    return ReadMemory(FDOSExeMemAddr + offset, buffer, count);
}

std::string TDOSProcess::ReadDOSString(uint32_t offset)
{
    char buf[256];
    // The full 256 bytes are read even for a short text, so a text too close to the end of
    // readable memory comes back empty.
    if (!ReadDOSMemory(offset, buf, sizeof buf))
        return {};
    const void *end = std::memchr(buf, 0, sizeof buf);
    if (!end)
        return {};
    return Cp1252ToUtf8(std::string_view(buf, static_cast<size_t>(static_cast<const char *>(end) - buf)));
}

} // namespace zul
