// Key events shared by the stress and fault tests, taken from the expected key map.
#pragma once

#include "tests/e2e/harness/player_process.h"
#include "tests/e2e/plugin_module.h"
#include "tests/unit/expected_messages.h"

#include <windows.h>

#include <string>
#include <vector>

// One key event the tests send, with what the player must then receive.
struct KeyEvent {
    DWORD programmable; // 0: fixed key, else programmable function
    ExpectedEvent const* expected;
};

// Every event that posts a message: all fixed-key rows of both states except
// the consumed key, then programmable functions 0..6.
std::vector<KeyEvent> PostingEvents();
// The fixed key that is consumed without posting anything.
KeyEvent ConsumedEvent();

std::string Describe(KeyEvent const& event);
