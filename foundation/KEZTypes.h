// Basic types shared by every unit of the library.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zul {

// A date-time as the service and the data files carry it: days since
// 30 December 1899, the time of day as the fraction (OLE Automation date).
using TDateTime = double;

// Milliseconds between the Unix epoch and 1899-12-30 00:00 UTC.
inline constexpr double kOleEpochOffsetDays = 25569.0;

inline TDateTime UnixMsToDateTime(int64_t unixMs)
{
    return kOleEpochOffsetDays + static_cast<double>(unixMs) / 86400000.0;
}

inline int64_t DateTimeToUnixMs(TDateTime dt)
{
    return static_cast<int64_t>((dt - kOleEpochOffsetDays) * 86400000.0 + (dt >= kOleEpochOffsetDays ? 0.5 : -0.5));
}

// The current time (UTC) as a date-time.
inline TDateTime NowUTC()
{
    using namespace std::chrono;
    return UnixMsToDateTime(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// Scheduling priority of a worker thread.
enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Milliseconds of a steady clock, for time-outs and intervals.
inline int64_t TickCountMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace zul
