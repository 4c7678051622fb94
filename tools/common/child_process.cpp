#include "tools/common/child_process.h"

#include "tools/common/text.h"

namespace {

std::string LastError(char const* what)
{
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

} // namespace

bool StartInJob(std::wstring const& program, std::wstring commandLine, ChildStdio const& stdio, ScopedHandle& job,
                ScopedHandle& process, std::string& error)
{
    job.Reset(CreateJobObjectW(nullptr, nullptr));
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!job || !SetInformationJobObject(job.Get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        error = LastError("creating a kill-on-close job");
        job.Reset();
        return false;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = stdio.input;
    startup.hStdOutput = stdio.output;
    startup.hStdError = stdio.errors;
    PROCESS_INFORMATION created = {};
    if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED, nullptr, nullptr,
                        &startup, &created)) {
        error = "CreateProcess " + Utf8(commandLine) + " failed, error " + std::to_string(GetLastError());
        job.Reset();
        return false;
    }
    process.Reset(created.hProcess);
    ScopedHandle const thread(created.hThread);
    if (!AssignProcessToJobObject(job.Get(), process.Get())) {
        error = LastError("AssignProcessToJobObject");
        TerminateProcess(process.Get(), 1);
        process.Reset();
        job.Reset();
        return false;
    }
    ResumeThread(thread.Get());
    return true;
}

bool CreateChildPipe(bool theirsReads, Pipe& pipe, std::string& error)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    if (!CreatePipe(&read, &write, &inheritable, 0)) {
        error = LastError("CreatePipe");
        return false;
    }
    pipe.ours.Reset(theirsReads ? write : read);
    pipe.theirs.Reset(theirsReads ? read : write);
    SetHandleInformation(pipe.ours.Get(), HANDLE_FLAG_INHERIT, 0);
    return true;
}
