// Windows' FILETIME as one number, for comparing times: file, process and
// system times alike, in 100 ns ticks since 1601.
#pragma once

#include <windows.h>

inline ULONGLONG FileTimeTicks(FILETIME const& time)
{
    return static_cast<ULONGLONG>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The system time now, in the same ticks.
inline ULONGLONG SystemTimeTicks()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    return FileTimeTicks(now);
}

inline constexpr ULONGLONG FileTimeTicksPerMs = 10000;
