#include "tests/stress/stress_plugin.h"

#include "tests/unit/hex.h"

#include <cstdlib>
#include <sstream>

namespace {

template <typename Function>
bool Resolve(HMODULE module, char const* name, Function& function, std::string& error)
{
    FARPROC const address = GetProcAddress(module, name);
    if (address == nullptr) {
        error += std::string(error.empty() ? "" : ", ") + "missing export " + name;
        return false;
    }
    function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(address));
    return true;
}

} // namespace

bool LoadStressPlugin(std::string const& path, StressPlugin& plugin, std::string& error)
{
    plugin = StressPlugin{};
    plugin.module = LoadLibraryA(path.c_str());
    if (plugin.module == nullptr) {
        error = "cannot load " + path + ", error " + std::to_string(GetLastError());
        return false;
    }
    bool ok = Resolve(plugin.module, "WhatKeysDoYouWant", plugin.whatKeysDoYouWant, error);
    ok = Resolve(plugin.module, "EnumerateProgrammableFunction", plugin.enumerateProgrammableFunction, error) && ok;
    ok = Resolve(plugin.module, "AreYouInFocus", plugin.areYouInFocus, error) && ok;
    ok = Resolve(plugin.module, "HandleKey", plugin.handleKey, error) && ok;
    if (!ok) {
        FreeLibrary(plugin.module);
        plugin = StressPlugin{};
    }
    return ok;
}

std::vector<KeyEvent> PostingEvents()
{
    std::vector<KeyEvent> events;
    for (ExpectedEvent const& e : ExpectedFixedKeys) {
        if (e.message != 0) {
            events.push_back({0, &e});
        }
    }
    for (ExpectedEvent const& e : ExpectedProgrammable) {
        events.push_back({1, &e});
    }
    return events;
}

KeyEvent ConsumedEvent()
{
    for (ExpectedEvent const& e : ExpectedFixedKeys) {
        if (e.message == 0) {
            return {0, &e};
        }
    }
    return {0, nullptr};
}

std::string Describe(KeyEvent const& event)
{
    return "HandleKey(" + Hex(event.programmable) + ", " + Hex(event.expected->keyOrIndex) + ", " +
           Hex(event.expected->state) + ")";
}

bool ParseReport(std::string const& line, Received& received)
{
    std::istringstream in(line);
    std::string wParam, lParam;
    if (!(in >> received.window >> received.message >> wParam >> lParam) || wParam.rfind("wparam=", 0) != 0 ||
        lParam.rfind("lparam=", 0) != 0) {
        return false;
    }
    received.wParam = std::strtoul(wParam.c_str() + 7, nullptr, 16);
    received.lParam = std::strtoul(lParam.c_str() + 7, nullptr, 16);
    return true;
}

char const* ReportedMessageName(UINT message)
{
    return message == WM_CHAR ? "WM_CHAR" : message == WM_KEYDOWN ? "WM_KEYDOWN" : "?";
}
