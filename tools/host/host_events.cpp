#include "tools/host/host_events.h"

std::string DescribeEvent(HostEvent const& row, char const* functionName)
{
    KeyEvent const& event = row.event;
    std::string text;
    if (event.programmable != 0) {
        text = "function " + std::to_string(event.key) + (functionName != nullptr ? std::string(", ") + functionName : "");
    } else {
        text = "key " + std::to_string(event.key);
    }
    if (event.state != 1) {
        text += " in state " + std::to_string(event.state);
    }
    return text + ": " + row.sends;
}
