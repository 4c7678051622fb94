// Testing a command-line program from outside, the one way for every test:
// a table of cases (what it is given, what it must do), each run once with
// its arguments quoted by CommandLineOf (tools/common/child_process.h), its
// standard input given as text, its exit code and both outputs captured, a
// time limit, and a kill-on-close job so the program never outlives the test.
#pragma once

#include "tools/common/scoped_handle.h"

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

// A program's output as lines, without their line ends (\n or \r\n).
std::vector<std::string> OutputLines(std::string const& text);

// A program started from a test, both outputs read as it writes them, for a
// test that acts on it while it runs (RunProgram does the rest). It never
// outlives the object: leaving it kills it and whatever it started. Not
// copyable; use from one thread.
class RunningProgram {
public:
    // Starts `program` with `arguments`, writes `input` to its standard input
    // and closes it.
    RunningProgram(std::wstring const& program, std::vector<std::wstring> const& arguments,
                   std::string const& input = "");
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

// Runs `program` with `arguments`, writes `input` to its standard input and
// closes it, and waits up to `timeoutMs` for it to end.
ProgramRun RunProgram(std::wstring const& program, std::vector<std::wstring> const& arguments,
                      std::string const& input = "", DWORD timeoutMs = 60000);

// One run of a program as a case of a table. Each output is given as its
// lines, line ends aside, each a pattern: "…" in a line stands for any text
// (none included), and a line that is "…" alone for any lines (none
// included). No lines: that output must be empty.
struct ProgramCase {
    std::string name;
    std::vector<std::wstring> arguments;
    std::string input; // its standard input, closed once written
    DWORD exitCode = 0;
    std::vector<std::string> output;
    std::vector<std::string> errors;
    std::vector<std::string> absent = {}; // texts neither output may hold
};

// Patterns for an output that holds `lines` (each a pattern) in this order,
// with any lines around and between them.
std::vector<std::string> InOrder(std::vector<std::string> const& lines);

// Empty when the lines of `text` match `patterns` as ProgramCase reads them;
// else the patterns and the lines, numbered.
std::string CompareLines(std::vector<std::string> const& patterns, std::string const& text);

// Runs the case's program once (waiting up to `timeoutMs`) and adds a test
// failure, named by the case, for each way the run differs from the case:
// not started or timed out, another exit code, either output, an absent text
// present. Returns the run, for whatever else a test looks at.
ProgramRun ExpectRun(std::wstring const& program, ProgramCase const& c, DWORD timeoutMs = 60000);

// ExpectRun for every case of the table, in order.
void ExpectRuns(std::wstring const& program, std::vector<ProgramCase> const& cases, DWORD timeoutMs = 60000);

// A program beside the test program.
std::wstring BesideTest(std::wstring const& fileName);
