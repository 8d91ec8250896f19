/*
 * Producers escape and stamp a line on their own thread, then queue it under one mutex; a single
 * writer thread swaps the whole queue out and, with the mutex released, hands each line to OnLog
 * and then to the file. That mutex also guards the file name, the drop count and the terminated
 * flag. Shut-down sets the flag and wakes the writer, which leaves its loop only once the queue is
 * empty. The log budget stands apart, with its own lock, and merely tells a caller whether to log.
 */
#include "foundation/KEZLogger.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace zul {

TKEZLogger::TKEZLogger(int32_t logTypes, const std::string &fileName, TKEZLoggerLogLevel logLevel, bool timeStamp)
    : FLogTypes(logTypes), FLogLevel(logLevel), FFileName(fileName), FTimeStamp(timeStamp)
{
    FThread = std::thread([this] { Execute(); });
}

TKEZLogger::~TKEZLogger()
{
    Terminate();
    if (FThread.joinable())
        FThread.join();
}

void TKEZLogger::Terminate()
{
    {
        // Setting the flag under the mutex keeps the writer from testing its wait condition just
        // before the change and then sleeping through the notification.
        std::lock_guard<std::mutex> lock(FCriticalSection);
        FTerminated = true;
    }
    FEvent.notify_all();
}

std::string TKEZLogger::LogLevelToString(TKEZLoggerLogLevel level)
{
    switch (level) {
    case llNone: return "None";
    case llMinimal: return "Minimal";
    case llError: return "Error";
    case llDebug: return "Debug";
    }
    return "";
}

std::string TKEZLogger::FormatTimeStamp(std::chrono::system_clock::time_point t)
{
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
    std::time_t secs = static_cast<std::time_t>(ms / 1000);
    int millis = static_cast<int>(ms % 1000);
    // Division truncates toward zero, so a time before 1970 needs a borrow: -1 ms gives second 0
    // and -1, corrected to second -1 and 999.
    if (millis < 0) {
        millis += 1000;
        --secs;
    }
    std::tm tm{};
    localtime_r(&secs, &tm);
    char buf[96];
    std::snprintf(buf, sizeof buf, "[%04d-%02d-%02d %02d:%02d:%02d.%03d]", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
    return buf;
}

bool TLogBudget::Take(uint64_t &dropped)
{
    std::lock_guard<std::mutex> lock(FLock);
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (FRefilled == 0)
        FRefilled = now;
    // At a rate of 2 per second, 250 ms add 0.5 token, capped at the burst. Fractions stay in
    // FTokens, so moving FRefilled on a refused call loses nothing.
    FTokens = std::min(FBurst, FTokens + static_cast<double>(now - FRefilled) * FRate / 1000.0);
    FRefilled = now;
    if (FTokens < 1) {
        ++FDropped;
        return false;
    }
    FTokens -= 1;
    dropped = FDropped;
    FDropped = 0;
    return true;
}

std::string TKEZLogger::EscapeControls(std::string_view text)
{
    auto control = [&](size_t i) -> size_t { // the length of a control character at i, or 0
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c < 0x20 && c != '\t') || c == 0x7F)
            return 1;
        // In UTF-8 the C1 range is C2 followed by 80 to 9F; a C2 ending the text is left alone.
        if (c == 0xC2 && i + 1 < text.size()) {
            const auto d = static_cast<unsigned char>(text[i + 1]);
            if (d >= 0x80 && d <= 0x9F)
                return 2;
        }
        return 0;
    };
    size_t i = 0;
    while (i < text.size() && control(i) == 0)
        ++i;
    if (i == text.size())
        return std::string(text);
    std::string out(text.substr(0, i));
    static const char kHex[] = "0123456789ABCDEF";
    while (i < text.size()) {
        const size_t n = control(i);
        if (n == 0) {
            out += text[i++];
            continue;
        }
        // A C1 control is written as its code point.
        const auto c = static_cast<unsigned char>(n == 2 ? text[i + 1] : text[i]);
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 15];
        // The bytes C2 9B become "\x9B" and both are skipped; a backslash already in the text is
        // not escaped.
        i += n;
    }
    return out;
}

std::string TKEZLogger::Log(const std::string &msg, TKEZLoggerLogLevel level)
{
    if (level > GetLogLevel())
        return "";
    const std::string text = EscapeControls(msg);
    std::string line = FTimeStamp ? FormatTimeStamp(std::chrono::system_clock::now()) + ": " + text : text;
    {
        std::lock_guard<std::mutex> lock(FCriticalSection);
        if (FTerminated)
            return "";
        // A line refused here reaches neither the console nor OnLog; only the count survives.
        if (FQueue.size() >= kMaxQueuedLines) {
            ++FDropped;
            return "";
        }
        // Printing under the mutex keeps the console in queue order, with lines from different
        // threads unmixed.
        if (FLogTypes & ltConsole) {
            std::fwrite(line.data(), 1, line.size(), stdout);
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
        FQueue.push_back(line);
    }
    FEvent.notify_one();
    return line;
}

std::string TKEZLogger::GetFileName() const
{
    std::lock_guard<std::mutex> lock(FCriticalSection);
    return FFileName;
}

std::string TKEZLogger::GetFilePath() const
{
    // GetFileName takes the non-recursive mutex, so it must not be held here.
    std::string path = std::filesystem::path(GetFileName()).parent_path().string();
    if (path.empty() || path.back() != '/')
        path += '/';
    return path;
}

void TKEZLogger::SetFilePath(const std::string &folder)
{
    std::string path = folder;
    if (path.empty() || path.back() != '/')
        path += '/';
    std::lock_guard<std::mutex> lock(FCriticalSection);
    FFileName = path + std::filesystem::path(FFileName).filename().string();
}

void TKEZLogger::Execute()
{
    std::unique_lock<std::mutex> lock(FCriticalSection);
    for (;;) {
        FEvent.wait(lock, [this] { return FTerminated || !FQueue.empty(); });
        if (FQueue.empty())
            break; // terminated, and everything logged before is written
        // Take the pending lines out under the lock and write them outside
        // it, so producers never wait on the disk or on OnLog.
        std::deque<std::string> batch;
        batch.swap(FQueue);
        // The note follows the batch because the refused lines came after the queue had filled.
        // Added directly to the batch, it escapes the queue limit and is not printed to the
        // console.
        if (FDropped) {
            const std::string note = std::to_string(FDropped) + " log line(s) dropped: they came faster than they could be written";
            batch.push_back(FTimeStamp ? FormatTimeStamp(std::chrono::system_clock::now()) + ": " + note : note);
            FDropped = 0;
        }
        // Copied under the mutex, so a later SetFilePath takes effect from the next batch.
        const std::string fileName = FFileName;
        lock.unlock();
        for (const std::string &line : batch) {
            // An exception leaving the thread function would end the process; caught here, the
            // line still goes to the file.
            try {
                OnLog(*this, line);
            } catch (...) {
                LogUnhandledError("Log handler", CurrentExceptionText());
            }
            if (FLogTypes & ltFile)
                WriteLine(fileName, line);
        }
        lock.lock();
    }
}

void TKEZLogger::WriteLine(const std::string &fileName, const std::string &line)
{
    if (fileName.empty())
        return;
    const std::filesystem::path path(fileName);
    int fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The folder is created only after an open fails for want of it, then the open is tried once
    // more.
    if (fd < 0 && errno == ENOENT && path.has_parent_path()) {
        std::error_code ec;
        std::filesystem::create_directories(path.parent_path(), ec);
        fd = ::open(fileName.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    }
    if (fd < 0)
        return; // a log line that cannot be written is dropped
    const std::string data = line + "\r\n";
    size_t done = 0;
    while (done < data.size()) {
        // A write may take only part of the data, so the loop resumes at done; an error other than
        // EINTR abandons the remainder.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace zul
