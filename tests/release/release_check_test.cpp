// The unpacked release zip alone is enough: its diagnostic, run from the
// unpacked folder, loads the plug-in beside itself and reports the player as
// it is, with no player and with the stand-in player in front.
#include "tools/host/plugin_host.h"
#include "tools/player/player_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The unpacked zip's folder in Windows form.
std::string UnpackedDirectory()
{
    std::string directory = NIVOLTA_RELEASE_UNPACKED;
    for (char& c : directory) {
        if (c == '/') {
            c = '\\';
        }
    }
    return directory + '\\';
}

struct CheckRun {
    DWORD exitCode = 0;
    std::string output; // standard output, line ends as LF
};

// Runs the zipped diagnostic with no argument, its standard output a pipe,
// and waits for it to end.
CheckRun RunZippedCheck()
{
    CheckRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    EXPECT_TRUE(CreatePipe(&read, &write, &inherit, 0));
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::string const program = UnpackedDirectory() + NIVOLTA_CHECK_FILE;
    std::string commandLine = "\"" + program + "\"";
    PROCESS_INFORMATION process{};
    bool const started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(write);
    EXPECT_TRUE(started) << program << ": error " << GetLastError();
    if (started) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(read, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            for (DWORD i = 0; i < got; ++i) {
                if (buffer[i] != '\r') {
                    run.output += buffer[i];
                }
            }
        }
        EXPECT_EQ(WaitForSingleObject(process.hProcess, 10000), WAIT_OBJECT_0);
        GetExitCodeProcess(process.hProcess, &run.exitCode);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(read);
    return run;
}

// The lines the diagnostic prints for the plug-in beside it, in any case.
void ExpectPluginLines(std::string const& output)
{
    EXPECT_NE(output.find("  loaded from:             " + UnpackedDirectory() + ModuleFileName + "\n"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("  key mask:                0x7A9A\n"), std::string::npos) << output;
    EXPECT_NE(output.find("  exports:                 all five present"), std::string::npos) << output;
}

TEST(ZippedCheck, WithNoPlayerNamesTheMissingPlayerAndExitsFive)
{
    CheckRun const run = RunZippedCheck();
    ExpectPluginLines(run.output);
    EXPECT_NE(run.output.find("  main window:             not found\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  video window:            not found\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  plug-in's focus answer:  0"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  - the player is not running: start the player\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 5u) << run.output;
}

TEST(ZippedCheck, WithThePlayerInFrontFindsBothWindowsAndFocusOne)
{
    PlayerProcess player(PlayerOptions{true, true, "main", 0});
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    CheckRun const run = RunZippedCheck();
    ExpectPluginLines(run.output);
    EXPECT_NE(run.output.find("  main window:             found\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  video window:            found\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("  in front:                the player's main window\n"), std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("  plug-in's focus answer:  1 (player in front)\n"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("All well"), std::string::npos) << run.output;
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_TRUE(player.Quit());
}

} // namespace
