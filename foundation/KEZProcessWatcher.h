// A process run and watched from a polling thread: descendants read what
// they need of the process's memory in Inspect.
#pragma once

#include "foundation/KEZProcess.h"
#include "foundation/MemUtils.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zul {

class TKEZProcessInspector;

using TKEZInspectorNotifyEvent = std::function<void(TKEZProcessInspector *Sender)>;
// Makes an inspector of some class with the given inspection interval.
using TKEZProcessInspectorFactory = std::function<std::unique_ptr<TKEZProcessInspector>(int inspectInterval)>;

class TKEZProcessInspector {
public:
    explicit TKEZProcessInspector(int inspectInterval);
    // Stops and joins the polling thread. The inspector's own run fires
    // OnProcessEnded and joins before destruction starts.
    virtual ~TKEZProcessInspector();

    TKEZProcessInspector(const TKEZProcessInspector &) = delete;
    TKEZProcessInspector &operator=(const TKEZProcessInspector &) = delete;

    // Makes an inspector with create(inspectInterval), runs filename under
    // it (see RunProcess) and blocks until the process has ended. The
    // inspector lives exactly as long as the run and is reached through its
    // events. False when the process could not be started (no event fires)
    // or the wait on it failed.
    static bool Open(const TKEZProcessInspectorFactory &create, int inspectInterval, const std::string &filename,
                     const std::vector<std::string> &args, void *_object, const TKEZInspectorNotifyEvent &onStarted,
                     bool readOnly, const std::string &curDir, bool captureConsole,
                     const TConsoleOutputHandlerEx &outputHandler, bool hideWindow, bool checkForSpawnedProcess);

    template <class T>
    static bool Open(int inspectInterval, const std::string &filename, const std::vector<std::string> &args,
                     void *_object, const TKEZInspectorNotifyEvent &onStarted, bool readOnly,
                     const std::string &curDir, bool captureConsole, const TConsoleOutputHandlerEx &outputHandler,
                     bool hideWindow, bool checkForSpawnedProcess)
    {
        return Open([](int interval) { return std::make_unique<T>(interval); }, inspectInterval, filename, args,
                    _object, onStarted, readOnly, curDir, captureConsole, outputHandler, hideWindow,
                    checkForSpawnedProcess);
    }

    // Reads from the watched process (on the polling thread, once attached).
    bool ReadMemory(uint64_t address, void *buffer, size_t count);
    uint8_t ReadByte(uint64_t address);  // 0 when the read fails
    uint16_t ReadWord(uint64_t address); // little-endian; 0 when the read fails
    std::string ReadString(uint64_t address, int maxChunks);
    // Waits up to one interval for the process to end; true while it runs.
    bool IsRunning();

    uint32_t ProcessID() const { return FProcessID; }
    TProcessHandle ProcessHandle() const { return FProcessHandle; }
    void *_Object() const { return FObject; }
    int Interval() const { return FInterval; }

    TKEZInspectorNotifyEvent OnProcessStarted;  // polling thread
    TKEZInspectorNotifyEvent OnProcessEnded;    // thread that called Open
    TKEZInspectorNotifyEvent OnProcessAttached; // polling thread
    TKEZInspectorNotifyEvent OnProcessDetached; // polling thread

protected:
    // One inspection step, on the polling thread.
    virtual void Inspect() = 0;
    // Called after a step that set DataChanged.
    virtual void DataUpdated() {}

    bool DataChanged = false;

private:
    void ProcessStarted(uint32_t processId, TProcessHandle handle);
    void ProcessEnded();
    void Poll();

    bool FReadOnly = false;
    std::atomic<uint32_t> FProcessID{0};
    TProcessMemory FHandle;
    void *FObject = nullptr;
    TProcessHandle FProcessHandle = kNoProcessHandle;
    std::atomic<bool> FStopped{true};
    std::thread FProcThread;
    // Set once OnProcessStarted has returned: its handler may still be
    // wiring the other events.
    std::mutex FStartLock;
    std::condition_variable FStartChanged;
    bool FStartDone = false;
    int FInterval;
};

} // namespace zul
