// nivolta-check.exe on every hostile plug-in, a test for each face and
// plug-in so that their time limits run side by side: each fault is named,
// with its exit code, never as "All well", the check itself never crashes or
// hangs, and its window answers Close while a call hangs. Built twice, like
// the program's other tests: against the build's check and against the
// release zip's.
#include "tests/check/check_runs.h"
#include "tests/check/hostile_plugins.h"
#include "tests/support/program_run.h"
#include "tools/check/check_resource.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

// The plug-in by its file, in test names and messages.
void PrintTo(HostilePlugin const& hostile, std::ostream* out)
{
    *out << hostile.file;
}

namespace {

class CheckHostile : public testing::TestWithParam<HostilePlugin> {};

TEST_P(CheckHostile, IsNamedWithItsExitCodeAndNeverAsAllWell)
{
    HostilePlugin const& hostile = GetParam();
    CheckRun const run = RunCheck({L"--text", L"--wait", L"0", BesideTest(FromUtf8(hostile.file))});
    EXPECT_EQ(run.exitCode, FaultExitCode(hostile)) << run.output << run.errors;
    EXPECT_NE(run.output.find(FaultText(hostile)), std::string::npos) << "missing: " << FaultText(hostile) << "\n"
                                                                       << run.output;
    EXPECT_EQ(run.output.find("All well"), std::string::npos) << run.output;
    EXPECT_LT(run.seconds, 30) << "named too late";
}

TEST_P(CheckHostile, TheWindowNamesItAndNeverFreezes)
{
    HostilePlugin const& hostile = GetParam();
    std::vector<std::wstring> const arguments{BesideTest(FromUtf8(hostile.file))};
    CheckWindow window(arguments, CheckDirectory(), false);
    if (hostile.kind == HostileBreak::Hang) {
        // While the hanging call is out, Close is answered at once.
        CheckWindow closing(arguments);
        ASSERT_NE(closing.Dialog(), nullptr) << "no window titled \"Nivolta plug-in check\"";
        Sleep(1000); // the hanging call is out by now, well within its limit
        closing.PostClose();
        auto const start = std::chrono::steady_clock::now();
        EXPECT_TRUE(closing.Ended(2000)) << "the window did not answer Close while a call hangs";
        EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 2.5);
    }
    ASSERT_TRUE(window.Find()) << "no window titled \"Nivolta plug-in check\"";
    // The advice begins with a capital; the rest is the report's own words.
    std::string const fault = FaultText(hostile).substr(1);
    EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_ADVICE, fault, 30000)) << "advice: " << window.Text(NIVOLTA_CHECK_ADVICE);
    EXPECT_EQ(window.Text(NIVOLTA_CHECK_VERDICT).find("All well"), std::string::npos);
    window.PostClose();
    EXPECT_EQ(window.ExitCode(5000), FaultExitCode(hostile));
}

std::string FaultName(testing::TestParamInfo<HostilePlugin> const& info)
{
    std::string name = info.param.file;
    name = name.substr(0, name.find('.'));
    std::string camel;
    bool upper = true;
    for (char c : name) {
        if (c == '_') {
            upper = true;
        } else {
            camel += upper ? static_cast<char>(c - 'a' + 'A') : c;
            upper = false;
        }
    }
    return camel;
}

INSTANTIATE_TEST_SUITE_P(EveryFault, CheckHostile, testing::ValuesIn(HostilePlugins), FaultName);

} // namespace
