// What a fake of the window system, or a wrapper around it, was asked, kept
// the one way by every fake and wrapper of the tests: each call in order as
// text, and each message a call posted or sent, as the record the comparer
// of arrivals takes (arrivals.h).
#pragma once

#include "tools/stand-in-player/window_message.h"

#include <windows.h>

#include <string>
#include <vector>

struct CallRecord {
    // Each call: its function with its arguments, `FindWindowA("Class", null)`,
    // or, for a call that posts or sends, its function's name alone
    // (`PostMessageA`), the message being in `messages`.
    std::vector<std::string> calls;
    std::vector<WindowMessage> messages;

    void Call(char const* function, std::vector<std::string> const& arguments = {});
    void Post(char const* function, WindowMessage const& message);
};

// A call as CallRecord writes it: "Function(first, second)".
std::string CallText(char const* function, std::vector<std::string> const& arguments = {});

// A text argument as a call's text gives it: in double quotes, `null` for
// none, `atom 0xC001` for an atom passed in its place.
std::string TextArgument(LPCSTR text);
