/*
 * Answers small system queries through POSIX and glibc calls. The functions are independent, keep
 * no state of their own and need no call order. Failures come back as false or a fallback value,
 * except that debug output just stops.
 */
#include "platform/PlatSystem.h"

#include <malloc.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat {

bool SetEnvironment(const char* name, const char* value) {
    return name && value && ::setenv(name, value, 1) == 0;
}

const char* GetUserName(char* buffer, int size) {
    if (!buffer || size <= 0) return buffer;
    buffer[0] = 0;
    const char* name = nullptr;
    struct passwd pwd;
    struct passwd* result = nullptr;
    char scratch[1024];
    // A missing entry also returns 0, so result must be checked too. The name points into scratch,
    // which has to outlive the copy below.
    if (getpwuid_r(geteuid(), &pwd, scratch, sizeof(scratch), &result) == 0 && result && result->pw_name &&
        result->pw_name[0])
        name = result->pw_name;
    if (!name) {
        const char* env = getenv("USER");
        name = (env && env[0]) ? env : "player";
    }
    size_t n = strlen(name);
    // Truncates to leave room for the terminator: size 4 turns "player" into "pla".
    if (n >= static_cast<size_t>(size)) n = static_cast<size_t>(size) - 1;
    memcpy(buffer, name, n);
    buffer[n] = 0;
    return buffer;
}

bool GetLocalTime(int64_t secondsSince1970, LocalTime& out) {
    time_t t = static_cast<time_t>(secondsSince1970);
    struct tm tmv;
    if (!localtime_r(&t, &tmv)) return false;
    // Fields keep struct tm's bases: January 2024 gives mon 0 and year 124.
    out.sec = tmv.tm_sec;
    out.min = tmv.tm_min;
    out.hour = tmv.tm_hour;
    out.mday = tmv.tm_mday;
    out.mon = tmv.tm_mon;
    out.year = tmv.tm_year;
    out.wday = tmv.tm_wday;
    out.yday = tmv.tm_yday;
    out.isdst = tmv.tm_isdst;
    return true;
}

int64_t GetWallClockSeconds() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec);
}

void OutputDebugString(const char* text) {
    if (!text) return;
    size_t left = strlen(text);
    // write may accept only part of the text, so the loop resumes after it; an error drops the
    // rest.
    while (left > 0) {
        ssize_t n = write(STDERR_FILENO, text, left);
        if (n <= 0) break;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

bool SetHeapFastBinLimit(int largestRequest) {
#if defined(__GLIBC__)
    // glibc compares chunk sizes (the request, its size word, rounded up to
    // 16) with its limit, and takes at most 80 * sizeof(size_t) / 4.
    const int word = static_cast<int>(sizeof(size_t));
    const int most = 80 * word / 4;
    if (largestRequest < 0 || largestRequest > most) largestRequest = most;
    // With 8-byte words, 100 gives chunk 112 and limit 104; 160 gives chunk 176, whose 168 is
    // capped at 160.
    const int chunk = (largestRequest + word + 15) & ~15;
    const int limit = chunk - word < most ? chunk - word : most;
    return mallopt(M_MXFAST, limit) == 1;
#else
    (void)largestRequest;
    return false;
#endif
}

}  // namespace plat
