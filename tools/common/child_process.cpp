/*
 * Starts children inside a job that ends them when its last handle closes, and builds their
 * command lines and pipes. StartInJob sets up the job, creates the child suspended, assigns it and
 * only then resumes it; when the assignment is refused, it tries a second suspended copy outside
 * the starter's job and lets only one of the two run. QuoteArgument does the escaping for both
 * command line builders.
 */
#include "tools/common/child_process.h"

#include "tools/common/program.h"
#include "tools/common/text.h"

namespace {

// A child created suspended: its first instruction waits for ResumeThread.
struct SuspendedChild {
    ScopedHandle process;
    ScopedHandle thread;
};

// `commandLine` is a copy because CreateProcessW may write into the buffer it gets. Handle
// inheritance is on, as the handles in `stdio` need it to reach the child.
bool CreateSuspended(std::wstring const& program, std::wstring commandLine, ChildStdio const& stdio, DWORD flags,
                     SuspendedChild& child)
{
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdio.input;
    startup.hStdOutput = stdio.output;
    startup.hStdError = stdio.errors;
    PROCESS_INFORMATION created = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, flags | CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &created)) {
        return false;
    }
    child.process.Reset(created.hProcess);
    child.thread.Reset(created.hThread);
    return true;
}

// Lets the child run and hands its process over.
void Run(SuspendedChild& child, ScopedHandle& process)
{
    ResumeThread(child.thread.Get());
    process = std::move(child.process);
}

} // namespace

bool StartInJob(std::wstring const& program, std::wstring commandLine, ChildStdio const& stdio, ScopedHandle& job,
                ScopedHandle& process, std::string& error, DWORD creationFlags)
{
    // Emptied first, so no early return leaves an earlier child's handle here.
    process.Reset();
    job.Reset(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = ApiFailure("creating a kill-on-close job");
        job.Reset();
        return false;
    }
    SuspendedChild child;
    if (!CreateSuspended(program, commandLine, stdio, creationFlags, child)) {
        error = ApiFailure("CreateProcess " + Utf8(commandLine));
        job.Reset();
        return false;
    }
    if (AssignProcessToJobObject(job.Get(), child.process.Get())) {
        Run(child, process);
        return true;
    }
    // Only a child already in a job that cannot nest ours (before Windows 8)
    // is refused. Started again outside that job, where the job allows it,
    // it can be put in ours; else the first one runs in the starter's job.
    SuspendedChild outside;
    // The first child stays suspended meanwhile as the fallback, since a job that forbids
    // breakaway makes this call fail.
    if (CreateSuspended(program, commandLine, stdio, creationFlags | CREATE_BREAKAWAY_FROM_JOB, outside)) {
        if (AssignProcessToJobObject(job.Get(), outside.process.Get())) {
            // Closing its handles would not end a suspended process, so the copy not chosen is
            // terminated before it has run at all.
            TerminateProcess(child.process.Get(), 1);
            Run(outside, process);
            return true;
        }
        TerminateProcess(outside.process.Get(), 1);
    }
    job.Reset();
    Run(child, process);
    return true;
}

bool CreateChildPipe(bool theirsReads, Pipe& pipe, std::string& error)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) {
        error = ApiFailure("CreatePipe");
        return false;
    }
    pipe.ours.Reset(theirsReads ? write : read);
    pipe.theirs.Reset(theirsReads ? read : write);
    // A child that inherited our end too would hold its own input open and never see it end when
    // we close ours.
    SetHandleInformation(pipe.ours.Get(), HANDLE_FLAG_INHERIT, 0);
    return true;
}

std::wstring QuoteArgument(std::wstring const& argument)
{
    // An empty argument goes on to become a pair of quotes; otherwise it would vanish from the
    // line.
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
        return argument;
    }
    std::wstring quoted = L"\"";
    // Backslashes are held back until the next character shows how many to write: for a\"b one is
    // pending at the quote, so 1 * 2 + 1 = 3 go out before it, while in a\b the one goes out
    // unchanged.
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\'); // before the closing quote
    return quoted + L"\"";
}

std::wstring ArgumentsOf(std::vector<std::wstring> const& arguments)
{
    std::wstring line;
    for (std::wstring const& argument : arguments) {
        line += (line.empty() ? L"" : L" ") + QuoteArgument(argument);
    }
    return line;
}

std::wstring CommandLineOf(std::wstring const& program, std::vector<std::wstring> const& arguments)
{
    return arguments.empty() ? QuoteArgument(program) : QuoteArgument(program) + L" " + ArgumentsOf(arguments);
}
