/*
 * Runs a program through RunProcess and inspects its memory from a second thread while the calling
 * thread waits for the end. Open makes the inspector and passes it as the run's object; the start
 * callback launches Poll, which announces the start, opens the memory and repeats Inspect until
 * the process has gone. The end callback waits for the start handler, fires OnProcessEnded and
 * joins the thread, so the inspector can then be destroyed.
 */
#include "foundation/KEZProcessWatcher.h"

namespace zul {

TKEZProcessInspector::TKEZProcessInspector(int inspectInterval) : FInterval(inspectInterval) {}

TKEZProcessInspector::~TKEZProcessInspector()
{
    FStopped = true;
    if (FProcThread.joinable())
        FProcThread.join();
    // Closed after the join, because Poll uses FHandle until it returns.
    CloseProcessMemory(FHandle);
}

bool TKEZProcessInspector::Open(const TKEZProcessInspectorFactory &create, int inspectInterval,
                                const std::string &filename, const std::vector<std::string> &args, void *_object,
                                const TKEZInspectorNotifyEvent &onStarted, bool readOnly, const std::string &curDir,
                                bool captureConsole, const TConsoleOutputHandlerEx &outputHandler, bool hideWindow,
                                bool checkForSpawnedProcess)
{
    std::unique_ptr<TKEZProcessInspector> inspector = create(inspectInterval);
    if (!inspector)
        return false;
    inspector->FReadOnly = readOnly;
    inspector->OnProcessStarted = onStarted;
    inspector->FObject = _object;
    // The callbacks find the inspector through obj. outputHandler receives the same pointer, not
    // _object, which is reached through _Object().
    auto started = [](void *obj, uint32_t processId, uint32_t, TProcessHandle handle) {
        static_cast<TKEZProcessInspector *>(obj)->ProcessStarted(processId, handle);
    };
    auto ended = [](void *obj, uint32_t, uint32_t, TProcessHandle) {
        static_cast<TKEZProcessInspector *>(obj)->ProcessEnded();
    };
    return RunProcess(filename, args, started, ended, inspector.get(), curDir, captureConsole, outputHandler,
                      hideWindow, checkForSpawnedProcess);
    // The inspector is freed here, after its end step has joined the thread.
}

void TKEZProcessInspector::ProcessStarted(uint32_t processId, TProcessHandle handle)
{
    FProcessID = processId;
    FProcessHandle = handle;
    FProcThread = std::thread([this] { Poll(); });
}

void TKEZProcessInspector::ProcessEnded()
{
    // The polling thread must be done before the derived parts of the
    // object go, so it is joined here rather than in the destructor.
    FStopped = true;
    if (FProcThread.joinable()) {
        // OnProcessEnded may still be being assigned by the start handler on the polling thread.
        // The flag also covers a notification sent before this wait began.
        std::unique_lock lock(FStartLock);
        FStartChanged.wait(lock, [this] { return FStartDone; });
    }
    if (OnProcessEnded)
        OnProcessEnded(this);
    if (FProcThread.joinable())
        FProcThread.join();
    // RunProcess closes the handle after this callback returns.
    FProcessHandle = kNoProcessHandle;
}

void TKEZProcessInspector::Poll()
{
    FStopped = true;
    bool started = true;
    try {
        if (FProcessID != 0 && OnProcessStarted)
            OnProcessStarted(this);
    } catch (...) {
        started = false;
    }
    {
        // Set after an exception too, or ProcessEnded would wait forever.
        std::lock_guard lock(FStartLock);
        FStartDone = true;
    }
    FStartChanged.notify_all();
    if (FProcessID == 0 || !started)
        return;
    if (!OpenProcessMemory(FProcessID, FHandle, FReadOnly))
        return;
    FStopped = false;
    try {
        if (OnProcessAttached)
            OnProcessAttached(this);
        // At least one inspection is made, even if the process has already ended. IsRunning is
        // also the pause between steps.
        do {
            Inspect();
            if (DataChanged) {
                DataChanged = false;
                DataUpdated();
            }
        } while (!FStopped && IsRunning());
    } catch (...) {
    }
    // Also reached when a step throws. The detach handler sees a ProcessID of 0 and can no longer
    // read memory.
    FProcessID = 0;
    CloseProcessMemory(FHandle);
    try {
        if (OnProcessDetached)
            OnProcessDetached(this);
    } catch (...) {
    }
    FStopped = true;
}

bool TKEZProcessInspector::ReadMemory(uint64_t address, void *buffer, size_t count)
{
    size_t got = 0;
    return ReadProcessBytes(FHandle, address, buffer, count, got);
}

uint8_t TKEZProcessInspector::ReadByte(uint64_t address)
{
    uint8_t b = 0;
    return ReadMemory(address, &b, 1) ? b : 0;
}

uint16_t TKEZProcessInspector::ReadWord(uint64_t address)
{
    uint8_t b[2] = {0, 0};
    if (!ReadMemory(address, b, 2))
        return 0;
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

std::string TKEZProcessInspector::ReadString(uint64_t address, int maxChunks)
{
    return ReadProcessString(FHandle, address, maxChunks);
}

bool TKEZProcessInspector::IsRunning()
{
    return ProcessStillRunning(FHandle, FInterval);
}

} // namespace zul
