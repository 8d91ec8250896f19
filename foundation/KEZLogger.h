// A log writer with its own thread. Producers on any thread hand it lines;
// the writer thread appends them to the log file (UTF-8, CR LF, no byte-order
// mark, the file opened and closed per line so other readers can open it)
// and passes each one to OnLog.
#pragma once

#include "foundation/KEZThreadClasses.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace zul {

enum TKEZLoggerLogLevel : int32_t { llNone = 0, llMinimal = 1, llError = 2, llDebug = 3 };

// A budget for log lines that outside events cause: a burst of lines at
// once, then a steady rate. Lines beyond it are dropped and counted, and
// the next line that goes through notes how many were dropped.
class TLogBudget {
public:
    TLogBudget(double burst, double perSecond) : FBurst(burst), FRate(perSecond), FTokens(burst) {}
    // True when a line may go out; dropped is then the count of lines
    // dropped since the last one that went out (to be noted first).
    bool Take(uint64_t &dropped);
    double Burst() const { return FBurst; }
    double Rate() const { return FRate; }

private:
    std::mutex FLock;
    const double FBurst, FRate;
    double FTokens;
    int64_t FRefilled = 0;
    uint64_t FDropped = 0;
};

class TKEZLogger;
using TKEZLoggerEvent = std::function<void(TKEZLogger &sender, const std::string &msg)>;

class TKEZLogger {
public:
    // Output bits of logTypes.
    static constexpr int32_t ltFile = 1;
    static constexpr int32_t ltConsole = 2;

    // Starts the writer thread at once.
    TKEZLogger(int32_t logTypes, const std::string &fileName, TKEZLoggerLogLevel logLevel, bool timeStamp);
    // Terminate, then wait until the writer has written every line accepted
    // before and ended.
    ~TKEZLogger();
    TKEZLogger(const TKEZLogger &) = delete;
    TKEZLogger &operator=(const TKEZLogger &) = delete;

    // Queues msg when level is at most the logger's level. Returns the line
    // as queued (with its time stamp), or "" when it was filtered out or the
    // logger is shutting down. Never waits for the disk.
    std::string Log(const std::string &msg, TKEZLoggerLogLevel level = llMinimal);

    // Requests shut-down without waiting: from now on Log refuses lines; the
    // ones accepted before are still written.
    void Terminate();

    // Text as a log line may hold it: control characters (C0 but tab, DEL,
    // and the C1 range, which terminals also obey) become "\xHH" escapes,
    // so a name from outside cannot end a line, start a forged one or
    // steer a terminal that shows the log.
    static std::string EscapeControls(std::string_view text);

    // Lines waiting for the writer, at most; beyond, lines are dropped and
    // counted, and the writer notes the count in the log.
    static constexpr size_t kMaxQueuedLines = 20000;

    // "None", "Minimal", "Error", "Debug"; "" for any other value.
    static std::string LogLevelToString(TKEZLoggerLogLevel level);
    // "[yyyy-mm-dd hh:mm:ss.zzz]" of the local time t.
    static std::string FormatTimeStamp(std::chrono::system_clock::time_point t);

    TKEZLoggerLogLevel GetLogLevel() const { return static_cast<TKEZLoggerLogLevel>(FLogLevel.load()); }
    void SetLogLevel(TKEZLoggerLogLevel level) { FLogLevel.store(level); }
    std::string GetLogLevelString() const { return LogLevelToString(GetLogLevel()); }

    std::string GetFileName() const;
    // The folder of the log file, with its trailing separator.
    std::string GetFilePath() const;
    // Moves later lines to the current file name inside folder.
    void SetFilePath(const std::string &folder);

    // Called on the writer thread with every line, in order, before it is
    // written to the file. It may queue work elsewhere (and may even log);
    // it must not wait for the thread that assigns it.
    TKEZSyncEvent<void(TKEZLogger &, const std::string &)> OnLog;

private:
    void Execute();
    void WriteLine(const std::string &fileName, const std::string &line);

    mutable std::mutex FCriticalSection; // the line queue, the file name, the flag
    std::condition_variable FEvent;
    const int32_t FLogTypes;
    std::atomic<int32_t> FLogLevel;
    std::string FFileName;
    std::deque<std::string> FQueue;
    uint64_t FDropped = 0; // lines refused since the writer last looked
    const bool FTimeStamp;
    bool FTerminated = false;
    std::thread FThread;
};

} // namespace zul
