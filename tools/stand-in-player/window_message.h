// One window message as a record, by value: the window it reached, the
// message and its two parameters, and whether it was sent rather than
// posted. The stand-in player's report lines read into it (report_format.h),
// and the tests record and compare every message in it.
#pragma once

#include <windows.h>

#include <tuple>

struct WindowMessage {
    HWND window = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    bool sent = false; // sent from another thread, not posted through the queue
};

// Every field, in this order, for comparing and sorting.
inline auto Fields(WindowMessage const& m)
{
    return std::tie(m.window, m.message, m.wParam, m.lParam, m.sent);
}

inline bool operator==(WindowMessage const& a, WindowMessage const& b)
{
    return Fields(a) == Fields(b);
}

inline bool operator!=(WindowMessage const& a, WindowMessage const& b)
{
    return !(a == b);
}

inline bool operator<(WindowMessage const& a, WindowMessage const& b)
{
    return Fields(a) < Fields(b);
}
