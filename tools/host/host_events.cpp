/*
 * Puts rows of the host's event list into words: the name lookup feeds the label builder, and the
 * filter calls both for each row it keeps.
 */
#include "tools/host/host_events.h"

char const* FunctionName(HostEvent const& row, std::vector<char const*> const& names)
{
    // The size test guards the indexing: with three names, function 5 gives null instead of a read
    // past the end.
    return row.event.programmable != 0 && row.event.key < names.size() ? names[row.event.key] : nullptr;
}

std::string DescribeEvent(HostEvent const& row, char const* functionName)
{
    KeyEvent const& event = row.event;
    std::string text;
    if (event.programmable != 0) {
        text = "function " + std::to_string(event.key) + (functionName != nullptr ? std::string(", ") + functionName : "");
    } else {
        text = "key " + std::to_string(event.key);
    }
    if (event.state == HeldDown) {
        text += " held down";
    } else if (event.state != Pressed) {
        text += " in state " + std::to_string(event.state);
    }
    return text + ": " + row.sends;
}

std::vector<ListedEvent> EventsThatAct(std::vector<char const*> const& names)
{
    std::vector<ListedEvent> listed;
    for (std::size_t row = 0; row < HostEventCount; ++row) {
        HostEvent const& event = HostEvents[row];
        if (event.event.programmable != 0 || (event.answer == 1 && event.message != 0)) {
            // Skipped rows make the two positions differ: key 35 is row 12 but entry 6 here.
            listed.push_back({row, DescribeEvent(event, FunctionName(event, names))});
        }
    }
    return listed;
}
