/*
 * Builds the tests' key events from the expected key map. Each event points at its table row
 * instead of copying it, and a fixed-key row whose message is 0 marks the consumed key.
 */
#include "tests/stress/stress_plugin.h"

#include "tests/unit/hex.h"


std::vector<StressEvent> PostingEvents()
{
    std::vector<StressEvent> events;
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

StressEvent ConsumedEvent()
{
    for (ExpectedEvent const& e : ExpectedFixedKeys) {
        if (e.message == 0) {
            return {0, &e};
        }
    }
    // Describe dereferences `expected`, so this result must not be passed to it.
    return {0, nullptr};
}

std::string Describe(StressEvent const& event)
{
    return "HandleKey(" + Hex(event.programmable) + ", " + Hex(event.expected->keyOrIndex) + ", " +
           Hex(event.expected->state) + ")";
}

