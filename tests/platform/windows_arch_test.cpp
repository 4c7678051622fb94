// Which Windows the suite runs on: with NIVOLTA_WINEARCH=win64 every test
// program must be a 32-bit process under WoW64 on 64-bit Windows, as the
// plug-in is on most users' machines; with win32, a process on 32-bit Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(WindowsArch, ProcessRunsUnderWow64ExactlyWhenTheSuiteAskedForWin64)
{
    // scripts/wine-run exports the arch it chose, and Wine hands the
    // environment on to the Windows process.
    char arch[16] = {};
    DWORD const length = GetEnvironmentVariableA("NIVOLTA_WINEARCH", arch, sizeof arch);
    if (length == 0 || length >= sizeof arch) {
        GTEST_SKIP() << "NIVOLTA_WINEARCH is not set: not started through scripts/wine-run, "
                        "so which Windows was meant is unknown";
    }
    std::string const expected = arch;
    ASSERT_TRUE(expected == "win32" || expected == "win64") << "NIVOLTA_WINEARCH=" << expected;

    BOOL wow64 = FALSE;
    ASSERT_TRUE(IsWow64Process(GetCurrentProcess(), &wow64)) << "error " << GetLastError();
    SYSTEM_INFO native = {};
    GetNativeSystemInfo(&native);

    std::printf("NIVOLTA_WINEARCH=%s: IsWow64Process %s, native processor architecture %u\n",
        arch, wow64 ? "TRUE" : "FALSE", static_cast<unsigned>(native.wProcessorArchitecture));
    if (expected == "win64") {
        EXPECT_TRUE(wow64) << "a 32-bit process on 64-bit Windows runs under WoW64";
        EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    } else {
        EXPECT_FALSE(wow64) << "no WoW64 on 32-bit Windows";
        EXPECT_EQ(native.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    }
}

} // namespace
