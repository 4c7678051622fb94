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

// Runs the zipped diagnostic with `arguments`, its standard output a pipe,
// and waits for it to end.
CheckRun RunZippedCheck(std::string const& arguments)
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
    std::string commandLine = "\"" + program + "\" " + arguments;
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

// Looks at the windows at once: no one is there to bring the player to the front.
constexpr char NoWait[] = "--wait 0";

// The lines the diagnostic prints for the plug-in beside it, whenever it loads.
constexpr char const* PluginLines[] = {
    "  version:                 1.0.0.0\n",
    "  key mask:                0x7A9A\n",
    "  exports:                 all five present",
};

struct CheckCase {
    char const* name;
    bool player;                   // start the stand-in player first
    PlayerOptions options;         // how
    char const* command;           // a command for the player before the check, or null
    char const* plugin;            // the plug-in's file name in the test's own folder; null: the zipped one
    DWORD exitCode;
    std::vector<char const*> lines; // each must stand in the output
    std::vector<char const*> absent; // none may
};

std::vector<CheckCase> const CheckCases = {
    {"no player", false, {}, nullptr, nullptr, 5,
     {"  main window:             not found\n", "  video window:            not found\n",
      "  plug-in's focus answer:  0 (not in front)\n", "  - the player is not running: start the player\n"},
     {"disagrees"}},
    {"player in front", true, {true, true, "main"}, nullptr, nullptr, 0,
     {"  main window:             found\n", "  video window:            found\n",
      "  in front:                the player's main window\n", "  plug-in's focus answer:  1 (player in front)\n",
      "All well"},
     {"To do:"}},
    {"video window in front", true, {true, true, "video"}, nullptr, nullptr, 0,
     {"  in front:                the player's video window\n", "  plug-in's focus answer:  1 (player in front)\n"},
     {"To do:"}},
    {"player behind", true, {true, true, "main"}, "background", nullptr, 6,
     {"  main window:             found\n", "  plug-in's focus answer:  0 (not in front)\n",
      "  - the player is not in front: bring the player to the front"},
     {"disagrees"}},
    {"only the video window, in front", true, {false, true, "video"}, nullptr, nullptr, 5,
     {"  main window:             not found\n", "  plug-in's focus answer:  0 (not in front)\n",
      "the player's main window is missing though its video window is there: restart the player\n"},
     {"disagrees"}},
    {"a DLL without HandleKey", false, {}, nullptr, "remote_host_probe_no_handle_key.dll", 4,
     {"  exports:                 missing HandleKey\n", "not the Nivolta plug-in"}, {"key mask"}},
    {"no such file", false, {}, nullptr, "no-such-plug-in.dll", 3,
     {"  loaded:                  no: not found\n"}, {"key mask"}},
};

TEST(ZippedCheck, ReportsThePlugInAndThePlayerAndPostsNothing)
{
    for (CheckCase const& c : CheckCases) {
        SCOPED_TRACE(c.name);
        PlayerProcess player(c.options);
        if (c.player) {
            std::string error;
            ASSERT_TRUE(player.Start(&error)) << error;
            if (c.command != nullptr) {
                player.Command(c.command);
                ASSERT_EQ(player.Sync(), std::vector<std::string>());
            }
        }
        std::string arguments = NoWait;
        if (c.plugin != nullptr) {
            arguments += " \"" + ProgramDirectory() + c.plugin + "\"";
        }
        CheckRun const run = RunZippedCheck(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
        if (c.plugin == nullptr) {
            std::string const loadedFrom = "  loaded from:             " + UnpackedDirectory() + ModuleFileName + "\n";
            EXPECT_NE(run.output.find(loadedFrom), std::string::npos) << run.output;
            for (char const* line : PluginLines) {
                EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n" << run.output;
            }
        }
        for (char const* line : c.lines) {
            EXPECT_NE(run.output.find(line), std::string::npos) << "missing: " << line << "\n" << run.output;
        }
        for (char const* text : c.absent) {
            EXPECT_EQ(run.output.find(text), std::string::npos) << "unexpected: " << text << "\n" << run.output;
        }
        if (c.player) {
            EXPECT_EQ(player.Sync(), std::vector<std::string>()) << "the check must send the player nothing";
            EXPECT_TRUE(player.Quit());
        }
    }
}

} // namespace
