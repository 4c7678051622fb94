#include "tests/support/program_run.h"

#include "tools/common/child_process.h"
#include "tools/common/paths.h"

#include <sstream>
#include <utility>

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

RunningProgram::RunningProgram(std::wstring const& program, std::wstring const& commandLine,
                               std::string const& input)
{
    Pipe in, out, err;
    if (!CreateChildPipe(true, in, run_.failure) || !CreateChildPipe(false, out, run_.failure) ||
        !CreateChildPipe(false, err, run_.failure)) {
        return;
    }
    if (!StartInJob(program, commandLine, {in.theirs.Get(), out.theirs.Get(), err.theirs.Get()}, job_, process_,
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
    outputReader_ = Drain(output_.Get(), run_.output);
    errorReader_ = Drain(errors_.Get(), run_.errors);
    DWORD written = 0;
    if (!input.empty()) {
        WriteFile(in.ours.Get(), input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
    }
}

RunningProgram::~RunningProgram()
{
    if (outputReader_.joinable()) {
        TerminateJobObject(job_.Get(), 1);
        Finish(5000);
    }
}

ProgramRun RunningProgram::Finish(DWORD timeoutMs)
{
    if (!outputReader_.joinable()) {
        return run_;
    }
    if (WaitForSingleObject(process_.Get(), timeoutMs) != WAIT_OBJECT_0) {
        run_.timedOut = true;
        TerminateJobObject(job_.Get(), 1);
        WaitForSingleObject(process_.Get(), 5000);
    }
    GetExitCodeProcess(process_.Get(), &run_.exitCode);
    job_.Reset(); // anything it started goes too, so the outputs end
    outputReader_.join();
    errorReader_.join();
    return run_;
}

ProgramRun RunProgram(std::wstring const& program, std::wstring const& commandLine, std::string const& input,
                      DWORD timeoutMs)
{
    RunningProgram running(program, commandLine, input);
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
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}
