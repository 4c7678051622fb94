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

#include <regex>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

std::wstring const Demo = BesideTest(L"nivolta-demo.exe");

struct DemoRun {
    DWORD exitCode;
    Lines output;
    Lines errors;
};

DemoRun RunDemo(std::vector<std::wstring> const& arguments)
{
    ProgramRun const run = RunProgram(Demo, CommandLineOf(Demo, arguments), "", 120000);
    EXPECT_TRUE(run.started) << run.failure;
    EXPECT_FALSE(run.timedOut) << "timed out after 120 s";
    return {run.exitCode, OutputLines(run.output), OutputLines(run.errors)};
}

std::string Joined(Lines const& lines)
{
    std::string text;
    for (std::string const& line : lines) {
        text += line + "\n";
    }
    return text;
}

std::string const Events = std::to_string(HostEventCount);

TEST(DemoTest, RealPluginBehavesThroughout)
{
    DemoRun const run = RunDemo({});
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(ExitAllWell)) << Joined(run.output) << Joined(run.errors);
    std::regex const totals(R"(^[0-9]+ events: [0-9]+ consumed \(answer 1\), [0-9]+ not \(answer 0\); [0-9]+ messages reached the player\.$)");
    int totalsLines = 0;
    for (std::string const& line : run.output) {
        totalsLines += std::regex_match(line, totals) ? 1 : 0;
    }
    EXPECT_EQ(totalsLines, 1) << Joined(run.output);
    EXPECT_EQ(Joined(run.errors), "");
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), "All " + Events + " events behaved as the plug-in's rules say.");
}

TEST(DemoTest, FaultyPluginsFaultsAreListedByTheirNumberInTheHostsList)
{
    DemoRun const run = RunDemo({BesideTest(L"nivolta_demo_faulty_plugin.dll")});
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(ExitPluginMisbehaved)) << Joined(run.output) << Joined(run.errors);
    std::string totals;
    for (std::string const& line : run.output) {
        if (std::regex_search(line, std::regex("^[0-9]+ events: "))) {
            totals = line;
        }
    }
    EXPECT_EQ(totals, Events + " events: 3 consumed (answer 1), 32 not (answer 0), 1 other (answer 2); 6 messages "
                               "reached the player.");
    // The five faults (#1, #2, #8, #9, #10) and every event the list gives
    // answer 1 that it declines.
    std::string listed;
    bool answerTwo = false;
    std::smatch match;
    for (std::string const& line : run.errors) {
        if (std::regex_search(line, match, std::regex("^  #([0-9]+) "))) {
            listed += (listed.empty() ? "" : " ") + match[1].str();
        }
        answerTwo |= std::regex_search(line, std::regex("^  #10 key 32: .*; an answer other than 0 or 1"));
    }
    EXPECT_EQ(listed, "1 2 3 4 5 6 7 8 9 10 13 14 15 16 17 18 19 26 27 28 29 30 31 32 33 34 35 36")
        << Joined(run.errors);
    EXPECT_TRUE(answerTwo) << "answer 2 is a fault:\n" << Joined(run.errors);
    ASSERT_FALSE(run.output.empty());
    EXPECT_EQ(run.output.back(), "28 of " + Events + " events did not behave as the plug-in's rules say (listed above).");
}

TEST(DemoTest, CommandLinesItCannotUseAreTold)
{
    // Each is told in one line on standard error, the plug-in named, and
    // nothing is played.
    struct Case {
        char const* name;
        std::vector<std::wstring> arguments;
        ExitCode exitCode;
        char const* error; // the line on standard error starts so
    } const cases[] = {
        {"extra argument", {L"Nivolta.dll", L"Nivolta.dll"}, ExitUsage,
         "nivolta-demo: one plug-in at a time: extra argument 'Nivolta.dll'"},
        {"no such file", {L"Z:\\no\\such\\plugin.dll"}, ExitCannotLoad,
         "nivolta-demo: cannot load plug-in 'Z:\\no\\such\\plugin.dll': "},
        {"not the plug-in", {L"kernel32.dll"}, ExitNotThePlugin, "nivolta-demo: plug-in 'kernel32.dll' lacks export(s): "},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        DemoRun const run = RunDemo(c.arguments);
        EXPECT_EQ(run.exitCode, static_cast<DWORD>(c.exitCode)) << Joined(run.output) << Joined(run.errors);
        EXPECT_EQ(run.output, Lines{});
        ASSERT_EQ(run.errors.size(), 1u) << Joined(run.errors);
        EXPECT_EQ(run.errors[0].rfind(c.error, 0), 0u) << run.errors[0];
    }
}

} // namespace
