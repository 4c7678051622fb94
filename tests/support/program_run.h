// Running a command-line program from a test: one command line, standard
// input given as text, exit code and both outputs captured, a time limit,
// and a kill-on-close job so the program never outlives the test.
#pragma once

#include "tools/common/scoped_handle.h"
#include "tools/common/text.h" // QuoteArgument

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

struct ProgramRun {
    bool started = false;
    bool timedOut = false; // killed at the time limit
    DWORD exitCode = 0;
    std::string output; // standard output, as written
    std::string errors; // standard error, as written
    std::string failure; // why it did not start
};

// `program` quoted, then each argument quoted.
std::wstring CommandLineOf(std::wstring const& program, std::vector<std::wstring> const& arguments);

// A program's output as lines, without their line ends (\n or \r\n).
std::vector<std::string> OutputLines(std::string const& text);

// A program started from a test, both outputs read as it writes them, for a
// test that acts on it while it runs (RunProgram does the rest). It never
// outlives the object: leaving it kills it and whatever it started. Not
// copyable; use from one thread.
class RunningProgram {
public:
    // Starts `program` with the whole `commandLine` (its own quoted path
    // first), writes `input` to its standard input and closes it.
    RunningProgram(std::wstring const& program, std::wstring const& commandLine, std::string const& input = "");
    ~RunningProgram();
    RunningProgram(RunningProgram const&) = delete;
    RunningProgram& operator=(RunningProgram const&) = delete;

    bool Started() const { return run_.started; }
    HANDLE Process() const { return process_.Get(); } // null when it did not start

    // Waits up to `timeoutMs` for it to end, killing it (and what it started)
    // at the limit, and returns what it did.
    ProgramRun Finish(DWORD timeoutMs);

private:
    ProgramRun run_;
    ScopedHandle job_;
    ScopedHandle process_;
    ScopedHandle output_; // our ends of its outputs, until read to their end
    ScopedHandle errors_;
    std::thread outputReader_;
    std::thread errorReader_;
};

// Runs `program` with the whole `commandLine` (its own quoted path first),
// writes `input` to its standard input and closes it, and waits up to
// `timeoutMs` for it to end.
ProgramRun RunProgram(std::wstring const& program, std::wstring const& commandLine, std::string const& input = "",
                      DWORD timeoutMs = 60000);

// A program beside the test program.
std::wstring BesideTest(std::wstring const& fileName);
