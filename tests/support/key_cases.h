// Key events as the tests send them, each with what must follow it. What
// must follow comes from the host's own event list (tools/host/host_events.h),
// which is written from the plug-in's published key map: the one key map
// outside the product.
#pragma once

#include "tools/host/host_events.h"

#include <windows.h>

#include <string>
#include <vector>

// The key mask WhatKeysDoYouWant must answer, and the functions' names
// (ProgrammableFunctionNames), are the host list's.
inline constexpr DWORD ExpectedKeyMask = NivoltaKeyMask;

// One key event, as the host hands it to HandleKey (each value a full
// slot), and the row of the host's list it stands for.
struct KeyCase {
    KeyEvent event;
    // The row for the event's programmable flag and the low 16 bits of its
    // key and state; null when the list has none (declined, nothing posted).
    HostEvent const* expected;
};

// The case for an event; the row is found by the rules above.
KeyCase CaseFor(DWORD programmable, DWORD key, DWORD state);

// HandleKey's answer with the player running: 1 consumed, 0 declined.
DWORD ExpectedAnswer(KeyCase const& c);
// Whether the event posts a message to the player's main window.
bool Posts(KeyCase const& c);

// Every event of the host's list that is consumed, in the list's order,
// with `upper` put in the upper halves of key and state.
std::vector<KeyCase> HandledCases(DWORD upper = 0);
// Those of them that post a message.
std::vector<KeyCase> PostingCases();
// The fixed key that is consumed without posting anything.
KeyCase ConsumedCase();

// "HandleKey(0x0, 0x26, 0x1)".
std::string Describe(KeyCase const& c);
