// nivolta-demo.exe from outside: against the real Nivolta.dll (it exits 0
// with its totals line and says that every event behaved), against a plug-in
// that breaks each of its rules once and declines the rest (it exits 1,
// counts its answers by value and lists exactly the events that broke a rule
// or differ from the host's list on standard error), then given command
// lines and plug-ins it cannot use (its help and a bad option are every
// tool's, in tests/tools).
#include "tests/support/program_run.h"
#include "tools/common/exit_codes.h"
#include "tools/host/host_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::wstring const Demo = BesideTest(L"nivolta-demo.exe");
constexpr DWORD DemoTimeoutMs = 120000;
std::string const Gap = "\xE2\x80\xA6"; // any text, or alone any lines
std::string const Events = std::to_string(HostEventCount);

// The totals line for the host's list itself: the answers and messages it gives.
std::string ListTotals()
{
    int consumed = 0;
    int messages = 0;
    for (HostEvent const& row : HostEvents) {
        consumed += row.answer == 1 ? 1 : 0;
        messages += row.message != 0 ? 1 : 0;
    }
    return Events + " events: " + std::to_string(consumed) + " consumed (answer 1), " +
           std::to_string(static_cast<int>(HostEventCount) - consumed) + " not (answer 0); " +
           std::to_string(messages) + " messages reached the player.";
}

TEST(DemoTest, RealPluginBehavesThroughout)
{
    ExpectRun(Demo,
              {"the real plug-in", {}, "", ExitAllWell,
               {Gap, ListTotals(), "All " + Events + " events behaved as the plug-in's rules say."}, {}},
              DemoTimeoutMs);
}

TEST(DemoTest, FaultyPluginsFaultsAreListedByTheirNumberInTheHostsList)
{
    // The five faults (#1, #2, #8, #9, #10) and every event the list gives
    // answer 1 that it declines; answer 2 is a fault of its own.
    Lines errors = {"events that did not behave as the plug-in's rules say, and why:"};
    for (int number : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16, 17, 18, 19, 26, 27, 28, 29, 30, 31, 32, 33, 34,
                       35, 36}) {
        errors.push_back(number == 10 ? "  #10 key 32: " + Gap + "; an answer other than 0 or 1" + Gap
                                      : "  #" + std::to_string(number) + " " + Gap);
    }
    ExpectRun(Demo,
              {"a plug-in that breaks its rules", {BesideTest(L"demo_faulty_plugin.dll")}, "", ExitPluginMisbehaved,
               {Gap,
                Events + " events: 3 consumed (answer 1), 32 not (answer 0), 1 other (answer 2); 6 messages reached "
                         "the player.",
                "28 of " + Events + " events did not behave as the plug-in's rules say (listed above)."},
               errors},
              DemoTimeoutMs);
}

TEST(DemoTest, CommandLinesItCannotUseAreTold)
{
    // Each is told in one line on standard error, the plug-in named, and
    // nothing is played.
    ExpectRuns(Demo,
               {
                   {"extra argument", {L"Nivolta.dll", L"Nivolta.dll"}, "", ExitUsage, {},
                    {"nivolta-demo: one plug-in at a time: extra argument 'Nivolta.dll'; --help shows the usage"}},
                   {"no such file", {L"Z:\\no\\such\\plugin.dll"}, "", ExitCannotLoad, {},
                    {"nivolta-demo: cannot load plug-in 'Z:\\no\\such\\plugin.dll': " + Gap}},
                   {"not the plug-in", {L"kernel32.dll"}, "", ExitNotThePlugin, {},
                    {"nivolta-demo: plug-in 'kernel32.dll' lacks export(s): " + Gap}},
               },
               DemoTimeoutMs);
}

} // namespace
