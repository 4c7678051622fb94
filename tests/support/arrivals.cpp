/*
 * Turns expected messages and actual arrivals, whether recorded messages or report lines, into
 * rows of one kind, so that a single comparison serves both. Compare sorts the rows if order does
 * not matter, walks the two lists to the first mismatch, and returns an empty string or a full
 * listing. ExpectedArrivals supplies the expected side from the key cases that were sent.
 */
#include "tests/support/arrivals.h"

#include "tools/common/text.h"

#include <algorithm>
#include <tuple>

namespace {

// One arrival as the comparer lists it: a message, or a report line that is
// none; `line` is the report line it was read from, if any.
struct Row {
    bool isMessage = true;
    WindowMessage message;
    std::string line;
};

// A row that is no message equals nothing, not even an identical row, so a stray report line
// always makes the comparison fail.
bool Same(Row const& a, Row const& b)
{
    return a.isMessage && b.isMessage && a.message == b.message;
}

bool Before(Row const& a, Row const& b)
{
    // False sorts before true, so messages come first and unreadable lines last, where they do not
    // push matching messages out of step.
    return std::make_tuple(!a.isMessage, Fields(a.message), a.line) <
           std::make_tuple(!b.isMessage, Fields(b.message), b.line);
}

std::string MessageText(WindowMessage const& m)
{
    return HandleHex(m.window) + (m.sent ? " sent " : " posted ") + ReportedMessageName(m.message) +
           " wparam=" + Hex(static_cast<unsigned long>(m.wParam)) +
           " lparam=" + Hex(static_cast<unsigned long>(m.lParam));
}

std::string Listed(char const* side, std::size_t number, Row const& row, bool first)
{
    std::string text = std::string(first ? "> " : "  ") + side + " #" + std::to_string(number + 1) + ": " +
                       (row.isMessage ? MessageText(row.message) : "not a message report");
    return text + (row.line.empty() ? "" : "  (" + row.line + ")") + "\n";
}

std::vector<Row> Rows(std::vector<WindowMessage> const& messages)
{
    std::vector<Row> rows;
    for (WindowMessage const& m : messages) {
        rows.push_back({true, m, ""});
    }
    return rows;
}

std::string Compare(std::vector<Row> expected, std::vector<Row> actual, ArrivalOrder order)
{
    if (order == ArrivalOrder::AnyOrder) {
        std::stable_sort(expected.begin(), expected.end(), Before);
        std::stable_sort(actual.begin(), actual.end(), Before);
    }
    std::size_t first = 0;
    // Stops at the first mismatch or at the end of the shorter list. With A, B, C expected and A,
    // B arrived, `first` is 2: the text names #3, and only the expected list has a row to mark.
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
        text += Listed("expected", i, expected[i], i == first);
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        text += Listed("arrived ", i, actual[i], i == first);
    }
    return text;
}

} // namespace

WindowMessage PostedTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return {window, message, wParam, lParam, false};
}

WindowMessage SentTo(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return {window, message, wParam, lParam, true};
}

std::vector<WindowMessage> ExpectedArrivals(std::vector<KeyCase> const& sent, HWND window)
{
    std::vector<WindowMessage> messages;
    for (KeyCase const& c : sent) {
        if (Posts(c)) {
            // lParam is left to its default, so each key message is expected to arrive with lParam
            // 0.
            messages.push_back(PostedTo(window, c.expected->message, c.expected->wParam));
        }
    }
    return messages;
}

std::string CompareArrivals(std::vector<WindowMessage> expected, std::vector<WindowMessage> actual,
                            ArrivalOrder order)
{
    return Compare(Rows(expected), Rows(actual), order);
}

std::string CompareArrivals(std::vector<WindowMessage> expected, std::vector<std::string> const& reportLines,
                            PlayerWindows const& windows, ArrivalOrder order)
{
    std::vector<Row> actual;
    for (std::string const& line : reportLines) {
        Row row{true, {}, line};
        // A line that cannot be parsed is kept as a row, so it still counts as an arrival and is
        // listed with its text.
        row.isMessage = ParseReport(line, windows, row.message);
        actual.push_back(row);
    }
    return Compare(Rows(expected), actual, order);
}
