// nivolta-bench.exe with tiny counts: it exits 0 and prints the ratio line
// of each of its comparisons, and refuses counts that are not whole
// numbers from 1 up. No figure is judged.
#include "tests/support/program_run.h"
#include "tools/common/exit_codes.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring const Bench = BesideTest(L"nivolta-bench.exe");

// True when `output` has the line "  ratio LABEL   <number>".
bool HasRatioLine(std::string const& output, std::string const& label)
{
    std::string const start = "  ratio " + label + " ";
    for (std::string const& line : OutputLines(output)) {
        if (line.compare(0, start.size(), start) != 0) {
            continue;
        }
        std::size_t const number = line.find_first_not_of(' ', start.size());
        return number != std::string::npos && line.find_first_not_of("0123456789.", number) == std::string::npos;
    }
    return false;
}

TEST(BenchSmokeTest, EveryComparisonRunsAndPrintsItsRatio)
{
    ProgramRun const run = RunProgram(
        Bench, {L"--rounds", L"3", L"--calls", L"20", L"--loads", L"5", L"--processes", L"2", L"--dlls", L"2",
                L"--window-seconds", L"1"},
        "",
        100000);
    ASSERT_TRUE(run.started) << run.failure;
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitCode, static_cast<DWORD>(ExitAllWell)) << run.output << run.errors;
    for (char const* ratio : {"HandleKey / bare", "AreYouInFocus / bare", "Nivolta.dll / empty",
                              "Nivolta.dll / four imports", "repeated search / listing", "first search / listing"}) {
        EXPECT_TRUE(HasRatioLine(run.output, ratio)) << "no line \"ratio " << ratio << " <number>\" in:\n" << run.output;
    }
}

TEST(BenchSmokeTest, CountsMustBeWholeNumbersFromOne)
{
    std::vector<ProgramCase> cases;
    for (wchar_t const* count : {L"0", L"-3", L"3x", L"", L"99999999999"}) {
        // Nothing is measured: one line names the count refused.
        cases.push_back({"--rounds '" + Utf8(count) + "'", {L"--rounds", count}, "", ExitUsage, {},
                         {"nivolta-bench: option '--rounds' takes a whole number from 1 to 1000000, not '" +
                          Utf8(count) + "'; --help shows the usage"}});
    }
    ExpectRuns(Bench, cases, 30000);
}

} // namespace
