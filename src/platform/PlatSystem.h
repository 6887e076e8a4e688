// Small operating-system queries: the user name, the local calendar time and
// the debugger output (standard error on Linux).
#pragma once

#include <cstdint>

namespace plat {

// The login name from the password database (falls back to $USER, then
// "player"). Copied into buffer, always terminated; returns buffer.
const char* GetUserName(char* buffer, int size);
// Sets a variable of this process's environment (for libraries that read
// their settings there); false when it can't.
bool SetEnvironment(const char* name, const char* value);

// Local calendar time fields, laid out like struct tm.
struct LocalTime {
    int32_t sec, min, hour, mday, mon, year, wday, yday, isdst;
};
// Breaks the given seconds since 1970 into local time; false when the
// conversion fails.
bool GetLocalTime(int64_t secondsSince1970, LocalTime& out);
// Seconds since 1970 of the wall clock.
int64_t GetWallClockSeconds();

// Writes text to the debugger output (standard error), unbuffered.
void OutputDebugString(const char* text);

// Lets the C heap serve requests of up to largestRequest bytes from its fast
// (never coalesced) bins, within the C library's own limit; false when the
// C library refused.
bool SetHeapFastBinLimit(int largestRequest);

}  // namespace plat
