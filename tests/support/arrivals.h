// What reached the player, against what was expected, compared once for every
// test: the messages a fake or a wrapper recorded (call_record.h), or the
// stand-in player's report lines, each as the one message record
// (tools/stand-in-player/window_message.h).
#pragma once

#include "tests/support/key_cases.h"
#include "tools/stand-in-player/report_format.h"
#include "tools/stand-in-player/window_message.h"

#include <windows.h>

#include <string>
#include <vector>

// A message posted to `window`, and one sent to it from another thread.
WindowMessage PostedTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0);
WindowMessage SentTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam = 0);

// The messages the cases must post to `window`, in order: one for each case
// that posts.
std::vector<WindowMessage> ExpectedArrivals(std::vector<KeyCase> const& sent, HWND window);

enum class ArrivalOrder { Exact, AnyOrder };

// Empty when `actual` holds exactly the `expected` messages, none missing and
// none more (in order, or in any order); else a listing for the test's
// failure: the counts, then every expected and every actual message,
// numbered, its fields in hex, with the first that differs marked.
std::string CompareArrivals(std::vector<WindowMessage> expected, std::vector<WindowMessage> actual,
                            ArrivalOrder order = ArrivalOrder::Exact);

// The same against the stand-in player's report lines (PlayerProcess::Sync),
// read against its windows: a line that is no message report is an arrival
// that matches none, and each arrival is listed with its line.
std::string CompareArrivals(std::vector<WindowMessage> expected, std::vector<std::string> const& reportLines,
                            PlayerWindows const& windows, ArrivalOrder order = ArrivalOrder::Exact);
