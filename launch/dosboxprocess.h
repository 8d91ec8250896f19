// A DOS program watched inside the DOSBox process: every read is relative
// to the program's memory block. A DOSBox build that prints that address
// has it set from its console output; otherwise the block is looked for in
// the emulated machine's memory inside the DOSBox process: a DOS memory
// control block that owns the program segment after it, names the program,
// and is followed by a program segment prefix.
#pragma once

#include "foundation/KEZProcessWatcher.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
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

    // The DOS name of the program to look for (as DOS keeps it: at most
    // eight characters, no extension) and where to say that it was not
    // found. Any thread.
    void SetDOSProgram(const std::string &name, const std::function<void(const std::string &)> &log);
    std::string DOSProgramName() const;

    // Fires on the polling thread once the DOS program is found.
    TDOSProcessNotifyEvent OnDOSExeMemAddressSet;

    // How long the search goes on before it says that the program was not
    // found (it goes on searching after that).
    static constexpr int64_t kNotFoundAfterMs = 60000;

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
    // The address of the program's memory control block in the DOSBox
    // process, 0 when it is not (yet) there.
    uint64_t FindDOSProgram(const std::string &name);
    void SearchDOSProgram();

    std::atomic<bool> FIsDOSBoxProcess{false};
    std::atomic<uint64_t> FDOSExeMemAddr{0};
    bool FHaveDOSEnvironment = false;
    mutable std::mutex FProgramLock;
    std::string FProgramName;
    std::function<void(const std::string &)> FProgramLog;
    // Polling thread only.
    int64_t FSearchStarted = 0;
    int64_t FLastSearch = 0;
    bool FNotFoundSaid = false;
};

} // namespace zul
