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
    struct Case {
        char const* name;
        std::vector<std::wstring> arguments;
        bool help;
        char const* named; // the option the error line names
    } const cases[] = {
        {"--help", {L"--help"}, true, nullptr},
        {"-h", {L"-h"}, true, nullptr},
        {"/?", {L"/?"}, true, nullptr},
        {"help after an unknown option", {L"--no-such-option", L"/?"}, true, nullptr},
        {"an unknown long option", {L"--no-such-option"}, false, "'--no-such-option'"},
        {"an unknown short option before an argument", {L"-z", L"Nivolta.dll"}, false, "'-z'"},
    };
    for (Tool const& tool : Tools) {
        std::wstring const program = BesideTest(tool.file);
        for (Case const& c : cases) {
            SCOPED_TRACE(std::string(tool.name) + " " + c.name);
            ProgramRun const run = RunProgram(program, CommandLineOf(program, c.arguments), "", 30000);
            ASSERT_TRUE(run.started) << run.failure;
            ASSERT_FALSE(run.timedOut);
            Lines const output = OutputLines(run.output);
            Lines const errors = OutputLines(run.errors);
            if (c.help) {
                EXPECT_EQ(run.exitCode, static_cast<DWORD>(ExitAllWell)) << run.errors;
                EXPECT_EQ(run.errors, "");
                ASSERT_FALSE(output.empty());
                EXPECT_EQ(output[0].rfind("usage: " + std::string(tool.name) + " ", 0), 0u) << output[0];
                ExpectExitCodesAsTabled(output);
            } else {
                EXPECT_EQ(run.exitCode, static_cast<DWORD>(ExitUsage)) << run.errors;
                EXPECT_EQ(run.output, "") << "nothing done";
                ASSERT_EQ(errors.size(), 1u) << run.errors;
                EXPECT_EQ(errors[0].rfind(std::string(tool.name) + ": ", 0), 0u) << errors[0];
                EXPECT_NE(errors[0].find(c.named), std::string::npos) << errors[0];
            }
        }
    }
}

} // namespace
