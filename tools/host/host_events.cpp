#include "tools/host/host_events.h"

char const* FunctionName(HostEvent const& row, std::vector<char const*> const& names)
{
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
    if (event.state != 1) {
        text += " in state " + std::to_string(event.state);
    }
    return text + ": " + row.sends;
}
