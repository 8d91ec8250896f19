#include "launch/dosboxprocess.h"

#include "foundation/KEZUtils.h"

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
        const uint64_t address = FDOSExeMemAddr;
        if (!FIsDOSBoxProcess || address == 0)
            return;
        uint8_t mark = 0;
        // "M" opens a DOS memory control block.
        if (ReadMemory(address, &mark, 1) && mark == 'M') {
            FHaveDOSEnvironment = true;
            if (OnDOSExeMemAddressSet)
                OnDOSExeMemAddressSet(this);
        }
    } catch (...) {
    }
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
    if (!ReadDOSMemory(offset, buf, sizeof buf))
        return {};
    const void *end = std::memchr(buf, 0, sizeof buf);
    if (!end)
        return {};
    return Cp1252ToUtf8(std::string_view(buf, static_cast<size_t>(static_cast<const char *>(end) - buf)));
}

} // namespace zul
