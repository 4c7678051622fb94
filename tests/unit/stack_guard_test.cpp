// nivolta-check's stack protector at work, in stack_guard_probe (its code
// compiled the same way, with the check's own guard word): a function whose
// guard word is overwritten ends the process with the code of a stack buffer
// overrun before it returns, and the guard word differs from run to run.
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring const Probe = BesideTest(L"stack_guard_probe.exe");

TEST(StackGuardTest, AnOverwrittenGuardEndsTheProgramBeforeTheFunctionReturns)
{
    ExpectRuns(Probe, {
                          {"fits the buffer", {L"copy", L"1234567"}, "", 0, {"returned"}, {}},
                          {"runs over the guard word", {L"copy", std::wstring(40, L'x')}, "",
                           static_cast<DWORD>(STATUS_STACK_BUFFER_OVERRUN), {}, {}},
                      });
}

TEST(StackGuardTest, TheGuardWordIsSetAnewEachRun)
{
    std::vector<std::string> guards;
    for (int i = 0; i < 2; ++i) {
        ProgramRun const run = RunProgram(Probe, {L"guard"});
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
