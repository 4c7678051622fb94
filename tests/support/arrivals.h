// What reached the player, against what was expected, compared once for every
// test: the stand-in player's report lines, or the posts a fake recorded.
#pragma once

#include "tests/support/key_cases.h"

#include <windows.h>

#include <string>
#include <vector>

// One message at a window.
struct Arrival {
    std::string window;  // "main", "video", "sent-main" ... in reports; a handle in hex for recorded posts
    std::string message; // as reports name it: "WM_CHAR", "WM_KEYDOWN", or 0x<HEX>
    unsigned long code = 0;
    unsigned long lParam = 0;
    std::string note; // where it came from, for people (the event sent, a report line); not compared
};

// A message as a report names it: window, message name, code, lParam 0.
Arrival MessageAt(std::string const& window, UINT message, WPARAM code, LPARAM lParam = 0,
                  std::string const& note = "");

// The messages the cases must deliver, in order, to `window`: one for each
// case that posts, noted with the event.
std::vector<Arrival> ExpectedArrivals(std::vector<KeyCase> const& sent, std::string const& window = "main");

// The stand-in player's report lines as arrivals; a line that is no message
// report stays as one whose message says so.
std::vector<Arrival> ReportedArrivals(std::vector<std::string> const& lines);

enum class ArrivalOrder { Exact, AnyOrder };

// Empty when `actual` holds exactly the `expected` messages (in order, or in
// any order); else a listing for the test's failure: the counts, then every
// expected and every actual message, numbered, with the first that differs
// marked.
std::string CompareArrivals(std::vector<Arrival> expected, std::vector<Arrival> actual,
                            ArrivalOrder order = ArrivalOrder::Exact);
