#include "tests/support/arrivals.h"

#include "tools/common/text.h"
#include "tools/stand-in-player/report_format.h"

#include <algorithm>
#include <tuple>

namespace {

auto Key(Arrival const& a)
{
    return std::tie(a.window, a.message, a.code, a.lParam);
}

bool Same(Arrival const& a, Arrival const& b)
{
    return Key(a) == Key(b);
}

std::string Line(char const* side, std::size_t number, Arrival const& a, bool first)
{
    std::string line = std::string(first ? "> " : "  ") + side + " #" + std::to_string(number + 1) + ": " + a.window +
                       " " + a.message + " " + Hex(a.code);
    if (a.lParam != 0) {
        line += " lparam=" + Hex(a.lParam);
    }
    return line + (a.note.empty() ? "" : "  (" + a.note + ")") + "\n";
}

} // namespace

Arrival MessageAt(std::string const& window, UINT message, WPARAM code, LPARAM lParam, std::string const& note)
{
    return {window, ReportedMessageName(message), static_cast<unsigned long>(code), static_cast<unsigned long>(lParam),
            note};
}

std::vector<Arrival> ExpectedArrivals(std::vector<KeyCase> const& sent, std::string const& window)
{
    std::vector<Arrival> arrivals;
    for (KeyCase const& c : sent) {
        if (Posts(c)) {
            arrivals.push_back(MessageAt(window, c.expected->message, c.expected->code, 0, Describe(c)));
        }
    }
    return arrivals;
}

std::vector<Arrival> ReportedArrivals(std::vector<std::string> const& lines)
{
    std::vector<Arrival> arrivals;
    for (std::string const& line : lines) {
        Received r;
        if (ParseReport(line, r)) {
            arrivals.push_back({r.window, r.message, r.wParam, r.lParam, ""});
        } else {
            arrivals.push_back({"?", "not a message report", 0, 0, line});
        }
    }
    return arrivals;
}

std::string CompareArrivals(std::vector<Arrival> expected, std::vector<Arrival> actual, ArrivalOrder order)
{
    if (order == ArrivalOrder::AnyOrder) {
        auto const before = [](Arrival const& a, Arrival const& b) { return Key(a) < Key(b); };
        std::stable_sort(expected.begin(), expected.end(), before);
        std::stable_sort(actual.begin(), actual.end(), before);
    }
    std::size_t first = 0;
    while (first < expected.size() && first < actual.size() && Same(expected[first], actual[first])) {
        ++first;
    }
    if (first == expected.size() && first == actual.size()) {
        return {};
    }
    std::string text = std::to_string(expected.size()) + " messages expected, " + std::to_string(actual.size()) +
                       " arrived" + (order == ArrivalOrder::AnyOrder ? " (both sorted)" : "") +
                       "; the first difference is at #" + std::to_string(first + 1) + "\n";
    for (std::size_t i = 0; i < expected.size(); ++i) {
        text += Line("expected", i, expected[i], i == first);
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        text += Line("arrived ", i, actual[i], i == first);
    }
    return text;
}
