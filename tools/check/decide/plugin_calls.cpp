/*
 * Maps plug-in calls to words and back through one shared table, so that a word CallName gives for
 * a listed call is one CallNamed can read, and builds the common requests.
 */
#include "tools/check/decide/plugin_calls.h"

#include <cstddef>

namespace {

struct CallNameRow {
    PluginCall call;
    char const* name;
};

// CallName's table: the words of the helper's protocol too.
constexpr CallNameRow CallNames[] = {
    {PluginCall::Load, "loading"},
    {PluginCall::WhatKeysDoYouWant, NameOf(WhatKeysDoYouWantExport)},
    {PluginCall::EnumerateProgrammableFunction, NameOf(EnumerateProgrammableFunctionExport)},
    {PluginCall::AreYouInFocus, NameOf(AreYouInFocusExport)},
    {PluginCall::HandleKey, NameOf(HandleKeyExport)},
};
// Checks the number of rows only, with HandleKey as the last call: 4 + 1 = 5.
static_assert(sizeof CallNames / sizeof CallNames[0] == static_cast<std::size_t>(PluginCall::HandleKey) + 1,
              "one row per call, in the enum's order");

} // namespace

// The match is exact, case included, and `call` is left untouched when no row matches.
bool CallNamed(std::string const& word, PluginCall& call)
{
    for (CallNameRow const& row : CallNames) {
        if (word == row.name) {
            call = row.call;
            return true;
        }
    }
    return false;
}

char const* CallName(PluginCall call)
{
    for (CallNameRow const& row : CallNames) {
        if (row.call == call) {
            return row.name;
        }
    }
    return "?";
}

bool PluginLoaded(CallResult const& load)
{
    // A default CallResult already has Load as its call, but its outcome is HelperFailed, so it
    // counts as not loaded.
    return load.call == PluginCall::Load && load.outcome == CallOutcome::Answered &&
           load.load.outcome == LoadOutcome::Loaded;
}

PluginRequest FocusRequest()
{
    PluginRequest request;
    request.call = PluginCall::AreYouInFocus;
    return request;
}

PluginRequest KeyRequest(KeyEvent const& event)
{
    PluginRequest request;
    request.call = PluginCall::HandleKey;
    request.event = event;
    return request;
}
