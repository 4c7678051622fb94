// Key events shared by the stress and fault tests, taken from the expected key map.
#pragma once

#include "tests/e2e/test_support.h"
#include "tests/unit/expected_messages.h"
#include "tools/host/plugin_host.h"
#include "tools/player/player_process.h"

#include <windows.h>

#include <string>
#include <vector>

// One key event the tests send, with what the player must then receive.
struct StressEvent {
    DWORD programmable; // 0: fixed key, else programmable function
    ExpectedEvent const* expected;
};

// Every event that posts a message: all fixed-key rows of both states except
// the consumed key, then programmable functions 0..6.
std::vector<StressEvent> PostingEvents();
// The fixed key that is consumed without posting anything.
StressEvent ConsumedEvent();

std::string Describe(StressEvent const& event);
