#include "tests/support/program_run.h"

#include "tools/common/child_process.h"
#include "tools/host/plugin_loader.h"

#include <sstream>
#include <thread>

namespace {

// Reads a pipe to its end on a thread of its own, so neither output can fill
// and stall the program while the other is read.
std::thread Drain(HANDLE pipe, std::string& into)
{
    return std::thread([pipe, &into] {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            into.append(buffer, got);
        }
    });
}

} // namespace

std::wstring CommandLineOf(std::wstring const& program, std::vector<std::wstring> const& arguments)
{
    std::wstring line = L"\"" + program + L"\"";
    for (std::wstring const& argument : arguments) {
        line += L" " + QuoteArgument(argument);
    }
    return line;
}

ProgramRun RunProgram(std::wstring const& program, std::wstring const& commandLine, std::string const& input,
                      DWORD timeoutMs)
{
    ProgramRun run;
    Pipe in, out, err;
    if (!CreateChildPipe(true, in, run.failure) || !CreateChildPipe(false, out, run.failure) ||
        !CreateChildPipe(false, err, run.failure)) {
        return run;
    }
    ScopedHandle job, process;
    if (!StartInJob(program, commandLine, {in.theirs.Get(), out.theirs.Get(), err.theirs.Get()}, job, process,
                    run.failure)) {
        return run;
    }
    run.started = true;
    // Only the program holds these ends now, so its outputs end when it does.
    in.theirs.Reset();
    out.theirs.Reset();
    err.theirs.Reset();
    std::thread output = Drain(out.ours.Get(), run.output);
    std::thread errors = Drain(err.ours.Get(), run.errors);
    DWORD written = 0;
    if (!input.empty()) {
        WriteFile(in.ours.Get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
    in.ours.Reset();
    if (WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0) {
        run.timedOut = true;
        TerminateJobObject(job.Get(), 1);
        WaitForSingleObject(process.Get(), 5000);
    }
    GetExitCodeProcess(process.Get(), &run.exitCode);
    job.Reset(); // anything it started goes too, so the outputs end
    output.join();
    errors.join();
    return run;
}

std::wstring BesideTest(std::wstring const& fileName)
{
    return ProgramDirectoryW() + fileName;
}

std::vector<std::string> OutputLines(std::string const& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}
