/*
 * Runs a program in a job with its standard streams on pipes, collects both outputs on two threads
 * and compares them with line patterns. ExpectRun goes through RunProgram to a RunningProgram,
 * whose Finish waits, closes the job and joins the readers before it hands out the record.
 * CompareLines then splits the text into lines and matches them recursively. The readers append to
 * the record while the program runs, so its outputs are complete once Finish has joined them.
 */
#include "tests/support/program_run.h"

#include "tools/common/child_process.h"
#include "tools/common/paths.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>

namespace {

constexpr char Gap[] = "\xE2\x80\xA6"; // "…"
// Without the terminating null, which sizeof counts.
constexpr std::size_t GapSize = sizeof Gap - 1;

// `line` against one pattern line: its pieces between gaps, in order, the
// first at the start and the last at the end.
bool MatchesLine(std::string const& pattern, std::string const& line)
{
    std::size_t gap = pattern.find(Gap);
    if (gap == std::string::npos) {
        return pattern == line;
    }
    // A line shorter than this first piece compares unequal, so `at` below cannot pass the line's
    // end.
    if (line.compare(0, gap, pattern, 0, gap) != 0) {
        return false;
    }
    std::size_t at = gap; // where the rest of the line starts
    for (;;) {
        std::size_t const start = gap + GapSize;
        gap = pattern.find(Gap, start);
        if (gap == std::string::npos) {
            std::size_t const size = pattern.size() - start;
            // The size check keeps the last piece off text already matched: "ab…bc" does not match
            // "abc", since 2 + 2 characters are needed and the line has 3.
            return line.size() >= at + size && line.compare(line.size() - size, size, pattern, start, size) == 0;
        }
        // Taking the earliest place leaves the most text for the pieces that follow, so no other
        // place has to be tried.
        std::size_t const found = line.find(pattern.substr(start, gap - start), at);
        if (found == std::string::npos) {
            return false;
        }
        at = found + (gap - start);
    }
}

// Whether lines[line...] match patterns[pattern...]; `known` holds the
// answers already found (0 unknown, 1 no, 2 yes), so that the gaps between
// lines are tried once for each place.
bool MatchesFrom(std::vector<std::string> const& patterns, std::vector<std::string> const& lines, std::size_t pattern,
                 std::size_t line, std::vector<char>& known)
{
    char& answer = known[pattern * (lines.size() + 1) + line];
    if (answer == 0) {
        bool matches = false;
        if (pattern == patterns.size()) {
            // Once the patterns are used up, a line left over is a mismatch.
            matches = line == lines.size();
        } else if (patterns[pattern] == Gap) {
            // Starting at `line` lets the gap stand for no lines, and going up to lines.size()
            // lets it take all that remain.
            for (std::size_t next = line; next <= lines.size() && !matches; ++next) {
                matches = MatchesFrom(patterns, lines, pattern + 1, next, known);
            }
        } else {
            matches = line < lines.size() && MatchesLine(patterns[pattern], lines[line]) &&
                      MatchesFrom(patterns, lines, pattern + 1, line + 1, known);
        }
        answer = matches ? 2 : 1;
    }
    return answer == 2;
}

std::string Numbered(char const* title, std::vector<std::string> const& lines)
{
    std::string text = std::string(title) + (lines.empty() ? " none\n" : "\n");
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += "  " + std::to_string(i + 1) + ": " + lines[i] + "\n";
    }
    return text;
}

// Reads a pipe to its end on a thread of its own, so neither output can fill
// and stall the program while the other is read.
std::thread Drain(HANDLE pipe, std::string& into)
{
    // The thread appends to the caller's string by reference, so the string must outlive it and
    // stay unread until the join. The loop ends when the pipe's last writing end is closed, as
    // ReadFile then fails.
    return std::thread([pipe, &into] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            into.append(buffer, got);
        }
    });
}

} // namespace

RunningProgram::RunningProgram(std::wstring const& program, std::vector<std::wstring> const& arguments,
                               std::string const& input)
{
    Pipe in, out, err;
    // On a failure here or in the start below, the readers are not started, which is how Finish
    // and the destructor tell that there is nothing to wait for.
    if (!CreateChildPipe(true, in, run_.failure) || !CreateChildPipe(false, out, run_.failure) ||
        !CreateChildPipe(false, err, run_.failure)) {
        return;
    }
    if (!StartInJob(program, CommandLineOf(program, arguments), {in.theirs.Get(), out.theirs.Get(), err.theirs.Get()},
                    job_, process_,
                    run_.failure)) {
        return;
    }
    run_.started = true;
    // Only the program holds these ends now, so its outputs end when it does.
    in.theirs.Reset();
    out.theirs.Reset();
    err.theirs.Reset();
    output_ = std::move(out.ours);
    errors_ = std::move(err.ours);
    // The readers run before the input is written: a program that fills its output pipe before it
    // has read all its input would otherwise block, and the write below with it.
    outputReader_ = Drain(output_.Get(), run_.output);
    errorReader_ = Drain(errors_.Get(), run_.errors);
    DWORD written = 0;
    if (!input.empty()) {
        WriteFile(in.ours.Get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
}

RunningProgram::~RunningProgram()
{
    // Still joinable means started but not finished. The readers must be joined before they are
    // destroyed, since destroying a joinable std::thread ends the test program.
    if (outputReader_.joinable()) {
        TerminateJobObject(job_.Get(), 1);
        Finish(5000);
    }
}

ProgramRun RunningProgram::Finish(DWORD timeoutMs)
{
    // A second call, or one after a failed start, gives the record as it stands.
    if (!outputReader_.joinable()) {
        return run_;
    }
    if (WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) {
        run_.timedOut = true;
        TerminateJobObject(job_.Get(), 1);
        // Termination is asynchronous, so this wait lets the exit code below be the final one.
        WaitForSingleObject(process_.Get(), 5000);
    }
    GetExitCodeProcess(process_.Get(), &run_.exitCode);
    job_.Reset(); // anything it started goes too, so the outputs end
    // Both joins come before the copy, as the readers write into `run_` until then.
    outputReader_.join();
    errorReader_.join();
    return run_;
}

ProgramRun RunProgram(std::wstring const& program, std::vector<std::wstring> const& arguments,
                      std::string const& input, DWORD timeoutMs)
{
    RunningProgram running(program, arguments, input);
    return running.Finish(timeoutMs);
}

std::wstring BesideTest(std::wstring const& fileName)
{
    return BesideProgram(fileName);
}

std::vector<std::string> OutputLines(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line end at the very end adds no empty line: "a\r\nb\n" gives "a" and "b", and an empty
    // text gives no lines.
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> InOrder(std::vector<std::string> const& lines)
{
    // Two lines a and b become gap, a, gap, b, gap. No lines leave a single gap, which matches any
    // output.
    std::vector<std::string> patterns{Gap};
    for (std::string const& line : lines) {
        patterns.push_back(line);
        patterns.push_back(Gap);
    }
    return patterns;
}

std::string CompareLines(std::vector<std::string> const& patterns, std::string const& text)
{
    std::vector<std::string> const lines = OutputLines(text);
    std::vector<char> known((patterns.size() + 1) * (lines.size() + 1), 0);
    if (MatchesFrom(patterns, lines, 0, 0, known)) {
        return {};
    }
    return Numbered("expected lines (\xE2\x80\xA6: any text, alone: any lines):", patterns) +
           Numbered("actual lines:", lines);
}

ProgramRun ExpectRun(std::wstring const& program, ProgramCase const& c, DWORD timeoutMs)
{
    SCOPED_TRACE(c.name);
    ProgramRun const run = RunProgram(program, c.arguments, c.input, timeoutMs);
    // A program that did not start has no exit code or outputs to compare.
    if (!run.started) {
        ADD_FAILURE() << Utf8(program) << " did not start: " << run.failure;
        return run;
    }
    EXPECT_FALSE(run.timedOut) << "killed after " << timeoutMs << " ms";
    EXPECT_EQ(run.exitCode, c.exitCode) << run.output << run.errors;
    std::string const output = CompareLines(c.output, run.output);
    if (!output.empty()) {
        ADD_FAILURE() << "standard output:\n" << output;
    }
    std::string const errors = CompareLines(c.errors, run.errors);
    if (!errors.empty()) {
        ADD_FAILURE() << "standard error:\n" << errors;
    }
    std::string both; // line ends as \n
    // Joining the lines again with \n lets an absent text span several lines, whichever line end
    // the program wrote.
    for (std::string const& text : {run.output, run.errors}) {
        for (std::string const& line : OutputLines(text)) {
            both += line + "\n";
        }
    }
    for (std::string const& text : c.absent) {
        EXPECT_EQ(both.find(text), std::string::npos) << "holds: " << text;
    }
    return run;
}

void ExpectRuns(std::wstring const& program, std::vector<ProgramCase> const& cases, DWORD timeoutMs)
{
    for (ProgramCase const& c : cases) {
        ExpectRun(program, c, timeoutMs);
    }
}
