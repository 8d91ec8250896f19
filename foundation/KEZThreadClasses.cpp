#include "foundation/KEZThreadClasses.h"

#include <cstdio>
#include <exception>

namespace zul {

namespace {

std::mutex gErrorLogLock;
std::function<void(const std::string &)> gErrorLog;

} // namespace

void SetUnhandledErrorLog(std::function<void(const std::string &)> log)
{
    std::lock_guard<std::mutex> lock(gErrorLogLock);
    gErrorLog = std::move(log);
}

void LogUnhandledError(const std::string &where, const std::string &what)
{
    const std::string line = where + ": " + what;
    std::function<void(const std::string &)> log;
    {
        std::lock_guard<std::mutex> lock(gErrorLogLock);
        log = gErrorLog;
    }
    if (log) {
        try {
            log(line);
            return;
        } catch (...) {
            // fall back to standard error
        }
    }
    std::fprintf(stderr, "%s\n", line.c_str());
}

std::string CurrentExceptionText()
{
    try {
        throw;
    } catch (const std::exception &e) {
        return e.what();
    } catch (...) {
        return "unknown exception";
    }
}

} // namespace zul
