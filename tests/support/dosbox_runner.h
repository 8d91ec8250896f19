// Runs Debian's DOSBox headless for tests: dummy SDL video and audio drivers,
// a HOME of its own in a temporary folder, a given configuration file and
// arguments, a time-out after which the process is killed. Several instances
// may run at once; descriptors can be handed to an instance under a chosen
// number.
#pragma once

#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace zul::test {

// The DOSBox program the tests run: $ZUL_TEST_DOSBOX when set, else
// /usr/bin/dosbox.
std::string DOSBoxProgram();

// True when the DOSBox program is there; otherwise why holds a message for
// GTEST_SKIP ("dosbox not installed: ...").
bool DOSBoxAvailable(std::string *why = nullptr);

struct TDOSBoxRunOptions {
    std::string ConfFile;                   // passed as -conf when not empty
    std::vector<std::string> Args;          // further arguments, after -conf
    std::string WorkDir;                    // working folder; the instance's own folder when empty
    std::vector<std::pair<int, int>> Fds;   // {descriptor here, number in DOSBox}; numbers from 3 up
    std::vector<std::pair<std::string, std::string>> Env;  // extra environment
};

struct TDOSBoxResult {
    bool Started = false;
    bool TimedOut = false;   // killed after the time-out
    int ExitCode = -1;       // exit status, -1 when killed by a signal
    int Signal = 0;
    std::string Output;      // standard output and error, as DOSBox wrote them
    std::string Error;       // why it could not start
};

class TDOSBoxInstance {
public:
    TDOSBoxInstance();
    ~TDOSBoxInstance();  // kills a running instance and removes its folder
    TDOSBoxInstance(const TDOSBoxInstance &) = delete;
    TDOSBoxInstance &operator=(const TDOSBoxInstance &) = delete;

    // The instance's own folder (its HOME is Dir()/home); exists from
    // construction, so a test can put files there before Start.
    const std::string &Dir() const { return FDir; }

    bool Start(const TDOSBoxRunOptions &options);
    // Waits up to timeoutMs for the process to end; kills it after that.
    TDOSBoxResult Wait(int timeoutMs);
    void Kill();
    bool Running() const { return FPid > 0; }
    pid_t Pid() const { return FPid; }

private:
    std::string FDir;
    std::string FOutputFile;
    pid_t FPid = -1;
    TDOSBoxResult FResult;
};

// Start and wait in one call.
TDOSBoxResult RunDOSBox(const TDOSBoxRunOptions &options, int timeoutMs = 30000);

} // namespace zul::test
