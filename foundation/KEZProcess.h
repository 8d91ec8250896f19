// Running programs: start one and block until it ends, with its console
// output handed over line by line, optionally following a launcher to the
// process it starts. Programs are started with an argument vector, never
// through a shell.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zul {

// A process handle: a pidfd, or kNoProcessHandle.
using TProcessHandle = int;
inline constexpr TProcessHandle kNoProcessHandle = -1;

// Receives one line of console output (without its line end) and the object
// given to RunProcess.
using TConsoleOutputHandlerEx = std::function<void(const std::string &output, void *objPtr)>;

// Called when the process has been started (and followed, where asked) and
// when it has ended: the object given to RunProcess, the process id, the id
// of its main thread (0 for a followed process) and the process handle.
using TProcessEventProc =
    std::function<void(void *obj, uint32_t processId, uint32_t threadId, TProcessHandle processHandle)>;

// Starts filename with args (filename itself is the first item of the
// child's argument vector) in curDir (the current folder when empty) and
// blocks until the process has ended.
// - captureConsole: the child's standard output and error go to a pipe that
//   is always read; lines cut at CR LF, LF or CR go to outputHandler when
//   one is given. Without it the child writes to this program's outputs.
// - hideWindow: no meaning for Linux programs; accepted for the callers.
// - checkForSpawnedProcess: when the started process ends within 1000 ms,
//   a process of the same user, started since, whose program name equals
//   filename's file name (any double quotes removed) is taken in its place.
// True when the process ran to its end; False when it could not be started
// (errno says why) or the wait on it failed. No callback fires when it
// could not be started.
// - keepOpen: descriptors of this program the child inherits under the
//   same numbers; every other descriptor from 3 up is closed in the child.
//   A descriptor that is not open fails the start (errno EBADF).
bool RunProcess(const std::string &filename, const std::vector<std::string> &args, const TProcessEventProc &onStarted,
                const TProcessEventProc &onEnded, void *obj, const std::string &curDir, bool captureConsole,
                const TConsoleOutputHandlerEx &outputHandler, bool hideWindow, bool checkForSpawnedProcess,
                const std::vector<int> &keepOpen = {});

// RunProcess without callbacks, capture or following.
bool RunProcessSimple(const std::string &filename, const std::vector<std::string> &args,
                      const std::string &curDir = "");

// Kills the process. True when it succeeded or when there is no handle.
bool TerminateProcessHandle(TProcessHandle handle);

// Makes this program the reaper of orphaned descendants, so that a process
// started by a launcher that exits stays this program's child (its end can
// be waited for and its exit code read). RunProcess does it when asked to
// follow a spawned process.
bool MakeChildSubreaper();

// One entry of the system's process list.
struct TProcessEntry {
    uint32_t ProcessID = 0;
    uint32_t UserID = 0;
    uint64_t StartTime = 0; // clock ticks since boot
    char State = '?';       // 'Z' for a process that has ended and waits to be reaped
    std::string ExeName;    // file name of the program file
    std::string Argv0Name;  // file name of the first argument ("/" and "\" both separate)
};

// The running system's processes, in ascending id order.
std::vector<TProcessEntry> ListProcesses();
// The entry of one process; false when it does not exist.
bool GetProcessEntry(uint32_t processId, TProcessEntry &entry);

// The first running process (in ascending id order) whose program file name
// or first argument's file name equals the file name of name without regard
// to case, owned by userId and started at or after startedAtOrAfter (clock
// ticks since boot); 0 when none.
uint32_t FindProcessByExeName(const std::string &name, uint32_t userId, uint64_t startedAtOrAfter = 0);

} // namespace zul
