// Every tool's front door, seen from outside: asked for help in each of the
// three ways it writes its usage and exit codes to standard output and exits
// 0; given an option it does not know it exits 2 with one line on standard
// error that names it, before it loads, starts or measures anything.
#include "tests/support/program_run.h"
#include "tools/common/exit_codes.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

struct Tool {
    wchar_t const* file;
    char const* name; // at the head of its usage and of its error lines
};

constexpr Tool Tools[] = {
    {L"remote-host.exe", "remote-host"},
    {L"nivolta-demo.exe", "nivolta-demo"},
    {L"nivolta-bench.exe", "nivolta-bench"},
    {L"stand-in-player.exe", "stand-in-player"},
    {L"nivolta-check.exe", "nivolta-check"},
};

// Each help line after "exit codes:" is a code and its text from the table.
void ExpectExitCodesAsTabled(Lines const& help)
{
    std::size_t at = 0;
    while (at < help.size() && help[at] != "exit codes:") {
        ++at;
    }
    ASSERT_LT(at, help.size()) << "no exit codes in the help";
    ASSERT_LT(at + 1, help.size()) << "no exit code after 'exit codes:'";
    for (++at; at < help.size(); ++at) {
        DWORD code = 0;
        std::string const& line = help[at];
        std::size_t const end = line.find_first_not_of("0123456789", 2);
        ASSERT_TRUE(line.compare(0, 2, "  ") == 0 && end != std::string::npos &&
                    ParseDecimal(line.substr(2, end - 2).c_str(), LastExitCode, code))
            << line;
        EXPECT_EQ(line.substr(line.find_first_not_of(' ', end)), ExitCodeText(static_cast<int>(code))) << line;
    }
}

TEST(FrontDoorTest, HelpInThreeWaysAndABadOptionInOneLine)
{
    std::string const Gap = "\xE2\x80\xA6"; // any text, or alone any lines
    for (Tool const& tool : Tools) {
        SCOPED_TRACE(tool.name);
        std::string const name = tool.name;
        Lines const help = {"usage: " + name + " " + Gap, Gap};
        auto refused = [&name](std::string const& option) {
            return Lines{name + ": unknown option '" + option + "'; --help shows the usage"};
        };
        std::vector<ProgramCase> const cases = {
            {"--help", {L"--help"}, "", ExitAllWell, help, {}},
            {"-h", {L"-h"}, "", ExitAllWell, help, {}},
            {"/?", {L"/?"}, "", ExitAllWell, help, {}},
            {"help after an unknown option", {L"--no-such-option", L"/?"}, "", ExitAllWell, help, {}},
            {"an unknown long option", {L"--no-such-option"}, "", ExitUsage, {}, refused("--no-such-option")},
            {"an unknown short option before an argument", {L"-z", L"Nivolta.dll"}, "", ExitUsage, {},
             refused("-z")},
        };
        for (ProgramCase const& c : cases) {
            ProgramRun const run = ExpectRun(BesideTest(tool.file), c, 30000);
            if (c.exitCode == ExitAllWell) {
                SCOPED_TRACE(c.name);
                ExpectExitCodesAsTabled(OutputLines(run.output));
            }
        }
    }
}

} // namespace
