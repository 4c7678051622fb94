// nivolta-bench.exe killed in the middle of a run, and its stand-in player
// killed under it: either way the run's temporary folder is as it was
// before, without the report file that was there while it ran; and a run
// whose player died says so with the stand-in player's exit code.
#include "player/player_window.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tools/common/exit_codes.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/stand-in-player/report_channel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring const Bench = BesideTest(L"nivolta-bench.exe");

// Load rounds of one cycle each, soon over; then call rounds, 20,000 calls a
// side each, that last far longer than it takes to find the run in the
// middle of them.
std::vector<std::wstring> const LongRun = {L"--rounds", L"100", L"--calls", L"20000", L"--loads", L"1"};

// How long the run may take to reach its call rounds, and a killed process
// or the bench after its player's death to end.
constexpr DWORD WaitMs = 60000;

bool IsReportFile(std::string const& name)
{
    std::string const prefix = Utf8(ReportFilePrefix);
    return name.compare(0, prefix.size(), prefix) == 0;
}

// The size of the file at `path`; 0 when it cannot be read.
ULONGLONG FileSize(std::wstring const& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return 0;
    }
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// A report file this large holds a thousand messages and more: the bench
// has been through its start and is in its call rounds.
constexpr ULONGLONG MidRunBytes = 64 * 1024;

// The stand-in player's process once its report file in `folder` shows the
// bench in its call rounds. Empty when that does not come about in time.
ScopedHandle PlayerMidRun(std::wstring const& folder)
{
    for (DWORD waited = 0; waited < WaitMs; waited += 50) {
        HWND const main = FindWindowA(PlayerMainClass, nullptr);
        std::vector<std::string> const names = NamesIn(folder);
        DWORD pid = 0;
        if (main != nullptr && GetWindowThreadProcessId(main, &pid) != 0 && names.size() == 1 &&
            IsReportFile(names[0]) && FileSize(folder + FromUtf8(names[0])) > MidRunBytes) {
            return ScopedHandle(OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid));
        }
        Sleep(50);
    }
    return {};
}

TEST(BenchKillTest, NoKillLeavesAReportFileBehind)
{
    ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr) << "a player window is left over from elsewhere";
    enum class Killed { Bench, Player };
    struct Case {
        char const* name;
        Killed killed;
    } const cases[] = {
        {"the bench is killed", Killed::Bench},
        {"its stand-in player is killed", Killed::Player},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        OwnTempFolder const temp;
        ASSERT_TRUE(temp.Made()) << "cannot make " << Utf8(temp.Path());
        std::vector<std::string> const before = NamesIn(temp.Path());
        RunningProgram bench(Bench, LongRun);
        ASSERT_TRUE(bench.Started());
        ScopedHandle const player = PlayerMidRun(temp.Path());
        ASSERT_TRUE(player) << "no stand-in player with a report file of its call rounds in "
                            << Utf8(temp.Path()) << " within 60 s; there: " << Listed(NamesIn(temp.Path()));
        ASSERT_TRUE(TerminateProcess(c.killed == Killed::Bench ? bench.Process() : player.Get(), 1))
            << "error " << GetLastError();
        ProgramRun const run = bench.Finish(WaitMs);
        EXPECT_FALSE(run.timedOut) << "the bench went on after its player died";
        EXPECT_EQ(WaitForSingleObject(player.Get(), WaitMs), WAIT_OBJECT_0) << "the player outlived the bench";
        EXPECT_EQ(Listed(NamesIn(temp.Path())), Listed(before));
        if (c.killed == Killed::Player) {
            EXPECT_EQ(run.exitCode, static_cast<DWORD>(ExitStandInFailed)) << run.errors;
            EXPECT_NE(run.errors.find("the stand-in player ended"), std::string::npos) << run.errors;
        }
    }
}

} // namespace
