// A DOS program watched inside the DOSBox process: every read is relative
// to the program's memory block, whose address the launch finds in DOSBox's
// console output.
#pragma once

#include "foundation/KEZProcessWatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace zul {

class TDOSProcess;

using TDOSProcessNotifyEvent = std::function<void(TDOSProcess *Sender)>;

class TDOSProcess : public TKEZProcessInspector {
public:
    explicit TDOSProcess(int inspectInterval);

    // Both may be set from another thread while the polling thread runs.
    bool IsDOSBoxProcess() const { return FIsDOSBoxProcess; }
    void SetIsDOSBoxProcess(bool value) { FIsDOSBoxProcess = value; }
    uint64_t DOSExeMemAddress() const { return FDOSExeMemAddr; }
    void SetDOSExeMemAddress(uint64_t value) { FDOSExeMemAddr = value; }

    // Fires on the polling thread once the DOS program is found.
    TDOSProcessNotifyEvent OnDOSExeMemAddressSet;

protected:
    // Looks for the DOS program until it is found, then runs InspectGame.
    void Inspect() override;
    virtual void InspectGame() = 0;

    bool HaveDOSEnvironment() const { return FHaveDOSEnvironment; }

    uint16_t ReadDOSWord(uint32_t offset); // 0 when the read fails
    uint8_t ReadDOSByte(uint32_t offset);  // 0 when the read fails
    // True only when all count bytes were read.
    bool ReadDOSMemory(uint32_t offset, void *buffer, size_t count);
    // The zero-terminated single-byte text within the 256 bytes at offset,
    // as UTF-8; empty when the read fails or holds no zero byte.
    std::string ReadDOSString(uint32_t offset);

private:
    std::atomic<bool> FIsDOSBoxProcess{false};
    std::atomic<uint64_t> FDOSExeMemAddr{0};
    bool FHaveDOSEnvironment = false;
};

} // namespace zul
