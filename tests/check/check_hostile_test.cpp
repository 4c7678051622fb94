// nivolta-check.exe's text face on the hostile plug-ins, one test each so
// that their time limits run side by side: each fault is named, with its exit
// code, never as all ready, and the check itself never crashes or hangs.
#include "tests/check/check_runs.h"
#include "tests/check/hostile_plugins.h"
#include "tests/support/program_run.h"
#include "tools/check/decide/check_diagnosis.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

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
    std::string const gap = "\xE2\x80\xA6";
    auto const start = std::chrono::steady_clock::now();
    ExpectRun(CheckDirectory() + CheckFile,
              {hostile.file, {L"--text", L"--wait", L"0", BesideTest(FromUtf8(hostile.file))}, "",
               FaultExitCode(hostile),
               FaultDetail(hostile).empty() ? InOrder({"  - " + FaultText(hostile) + gap})
                                            : InOrder({gap + FaultDetail(hostile) + gap, "  - " + FaultText(hostile) + gap}),
               {}, {ReadyHeadline}});
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 30) << "named too late";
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

// Every fault but the last, a plug-in that ends its process a while after a
// call returned: the text face sees that one only when something comes
// between its calls, the wait for a player behind another window, and these
// run with no player (check_program_test's
// CheckText.WaitsOnlyForAPlayerBehindAnotherWindow runs it with one).
static_assert(HostilePlugins[HostilePluginCount - 1].kind == HostileBreak::ExitLater,
              "the plug-in that ends its process later is the last row");
INSTANTIATE_TEST_SUITE_P(EveryFault, CheckHostile,
                         testing::ValuesIn(HostilePlugins, HostilePlugins + HostilePluginCount - 1), FaultName);

} // namespace
