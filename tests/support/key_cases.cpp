/*
 * Ties key events to rows of HostEvents, then answers from the row alone what the event must do.
 */
#include "tests/support/key_cases.h"

#include "tools/common/text.h"

KeyCase CaseFor(DWORD programmable, DWORD key, DWORD state)
{
    for (HostEvent const& row : HostEvents) {
        // The flag compares as true or false, key and state by their low words: key 0x10026 finds
        // the row for 0x26.
        if ((row.event.programmable != 0) == (programmable != 0) && row.event.key == LOWORD(key) &&
            row.event.state == LOWORD(state)) {
            return {{programmable, key, state}, &row};
        }
    }
    return {{programmable, key, state}, nullptr};
}

DWORD ExpectedAnswer(KeyCase const& c)
{
    return c.expected != nullptr ? c.expected->answer : 0;
}

bool Posts(KeyCase const& c)
{
    return c.expected != nullptr && c.expected->message != 0;
}

std::vector<KeyCase> HandledCases(DWORD upper)
{
    std::vector<KeyCase> cases;
    for (HostEvent const& row : HostEvents) {
        if (row.answer == 1) {
            // `upper` must have its low 16 bits clear, or the event would leave its row: 0x26 with
            // 0x10000 gives 0x10026.
            cases.push_back({{row.event.programmable, row.event.key | upper, row.event.state | upper}, &row});
        }
    }
    return cases;
}

std::vector<KeyCase> PostingCases()
{
    std::vector<KeyCase> cases;
    for (KeyCase const& c : HandledCases()) {
        if (Posts(c)) {
            cases.push_back(c);
        }
    }
    return cases;
}

KeyCase ConsumedCase()
{
    for (KeyCase const& c : HandledCases()) {
        if (!Posts(c)) {
            return c;
        }
    }
    // With no such row the case is all zeros and its `expected` is null.
    return {};
}

std::string Describe(KeyCase const& c)
{
    return "HandleKey(" + Hex(c.event.programmable) + ", " + Hex(c.event.key) + ", " + Hex(c.event.state) + ")";
}
