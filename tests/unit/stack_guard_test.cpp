// nivolta-check's stack protector at work, in stack_guard_probe (its code
// compiled the same way, with the check's own guard word): a function whose
// guard word is overwritten ends the process with the code of a stack buffer
// overrun before it returns, and the guard word differs from run to run.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

ProgramRun RunProbe(std::vector<std::wstring> const& arguments)
{
    std::wstring const probe = BesideTest(L"stack_guard_probe.exe");
    return RunProgram(probe, CommandLineOf(probe, arguments));
}

TEST(StackGuardTest, AnOverwrittenGuardEndsTheProgramBeforeTheFunctionReturns)
{
    struct Case {
        char const* what;
        std::wstring text;
        DWORD exitCode;
        std::vector<std::string> lines;
    };
    Case const cases[] = {
        {"fits the buffer", L"1234567", 0, {"returned"}},
        {"runs over the guard word", std::wstring(40, L'x'), STATUS_STACK_BUFFER_OVERRUN, {}},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun const run = RunProbe({L"copy", c.text});
        ASSERT_TRUE(run.started) << run.failure;
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
        EXPECT_EQ(OutputLines(run.output), c.lines);
    }
}

TEST(StackGuardTest, TheGuardWordIsSetAnewEachRun)
{
    std::vector<std::string> guards;
    for (int i = 0; i < 2; ++i) {
        ProgramRun const run = RunProbe({L"guard"});
        ASSERT_TRUE(run.started) << run.failure;
        ASSERT_EQ(run.exitCode, 0u) << run.errors;
        std::vector<std::string> const lines = OutputLines(run.output);
        ASSERT_EQ(lines.size(), 1u) << run.output;
        guards.push_back(lines.front());
    }
    // 9e3779b9 is the word the file holds before the program starts.
    EXPECT_NE(guards[0], "9e3779b9");
    EXPECT_NE(guards[0], "00000000");
    EXPECT_NE(guards[0], guards[1]);
}

} // namespace
