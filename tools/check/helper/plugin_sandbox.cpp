#include "tools/check/helper/plugin_sandbox.h"

#include "tools/check/helper/plugin_protocol.h"
#include "tools/common/child_process.h"
#include "tools/common/file_time.h"
#include "tools/common/program.h"
#include "tools/common/text.h"

#include <cstddef>

namespace {

// No answer is longer: a load's three texts, each at most 32,767 characters
// of UTF-8 (three bytes each), two hex digits a byte.
constexpr std::size_t AnswerLimit = 1024 * 1024;

// The exit code a helper ended by its parent gets.
constexpr UINT EndedByParent = 1;

DWORD LimitOf(PluginCall call)
{
    return call == PluginCall::Load ? LoadLimitMs : CallLimitMs;
}

// Exception codes have the two top bits set (severity "error"); no program
// that exits on its own uses such a code in practice.
bool LooksLikeException(DWORD code)
{
    return code >= 0xC0000000;
}


} // namespace

PluginSandbox::PluginSandbox(std::wstring helper) : helper_(std::move(helper)) {}

PluginSandbox::~PluginSandbox()
{
    EndHelper("the sandbox is closed");
}

bool PluginSandbox::Loaded() const
{
    return loaded_ && process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}

bool PluginSandbox::Begin(PluginRequest const& request)
{
    auto const refuse = [this, &request](std::string const& why) {
        result_ = CallResult{};
        result_.call = request.call;
        result_.outcome = CallOutcome::HelperFailed;
        result_.failure = why;
        return false;
    };
    if (busy_) {
        return refuse(std::string(CallName(call_)) + " is still out");
    }
    if (!gone_.empty()) {
        return refuse("the plug-in's helper is gone: " + gone_);
    }
    if (request.call == PluginCall::Load) {
        if (loadAsked_) {
            return refuse("the helper has been asked to load a plug-in already");
        }
        if (!process_ && !StartHelper()) {
            return false;
        }
        loadAsked_ = true;
    } else if (!loaded_) {
        return refuse("no plug-in is loaded");
    }
    call_ = request.call;
    result_ = CallResult{};
    result_.call = call_;
    result_.limitMs = LimitOf(call_);
    busy_ = true;
    started_ = GetTickCount();
    startedAt_ = SystemTimeTicks();
    // A short line fits in the pipe, and the helper reads whenever no call
    // is out. Should the write fail, the helper has ended or broken off:
    // Poll finds out which.
    WriteText(toHelper_.Get(), RequestLine(request));
    return true;
}

bool PluginSandbox::StartHelper()
{
    std::string error;
    Pipe requests;
    Pipe answers;
    if (CreateChildPipe(true, requests, error) && CreateChildPipe(false, answers, error)) {
        // No console of its own (the check may have none to share), and no
        // standard error: everything it says is an answer.
        std::wstring const commandLine = CommandLineOf(helper_, {ServePluginOption});
        if (StartInJob(helper_, commandLine, {requests.theirs.Get(), answers.theirs.Get(), nullptr}, job_,
                       process_, error, DETACHED_PROCESS)) {
            pid_ = GetProcessId(process_.Get());
            answered_.Reset(CreateEventW(nullptr, FALSE, FALSE, AnswerEventName(pid_).c_str()));
            toHelper_ = std::move(requests.ours);
            fromHelper_ = std::move(answers.ours);
            return true; // the helper's ends close here: only the helper holds them now
        }
    }
    std::string const why = "it could not be started: " + error;
    EndHelper(why);
    result_ = CallResult{};
    result_.call = PluginCall::Load;
    result_.outcome = CallOutcome::HelperFailed;
    result_.failure = "the plug-in's helper " + why;
    return false;
}

void PluginSandbox::ReadAvailable()
{
    char buffer[4096];
    // Only what is there already, and not without end: a helper that keeps
    // writing cannot keep Poll from returning.
    while (fromHelper_ && pending_.size() <= AnswerLimit) {
        DWORD available = 0;
        if (!PeekNamedPipe(fromHelper_.Get(), nullptr, 0, nullptr, &available, nullptr) || available == 0) {
            return;
        }
        DWORD got = 0;
        DWORD const wanted = available < sizeof buffer ? available : static_cast<DWORD>(sizeof buffer);
        if (!ReadFile(fromHelper_.Get(), buffer, wanted, &got, nullptr) || got == 0) {
            return;
        }
        pending_.append(buffer, got);
    }
}

bool PluginSandbox::TakeLine(std::string& line)
{
    std::size_t const end = pending_.find('\n');
    if (end == std::string::npos) {
        return false;
    }
    line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

bool PluginSandbox::Poll()
{
    if (!busy_) {
        return true;
    }
    // Whether it has ended first, then its output: all it wrote before it
    // ended is in the pipe by then.
    bool const ended = WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0;
    ReadAvailable();
    std::string line;
    if (TakeLine(line)) {
        CallResult answer;
        std::string error;
        if (!ParseAnswer(line, call_, answer, error)) {
            Finish(CallOutcome::HelperFailed, 0, error);
        } else if (answer.outcome == CallOutcome::Crashed) {
            Finish(CallOutcome::Crashed, answer.code);
        } else {
            answer.limitMs = LimitOf(call_);
            result_ = answer;
            busy_ = false;
            lastAnswered_ = call_;
            if (call_ == PluginCall::Load) {
                loaded_ = PluginLoaded(answer);
            }
        }
        return true;
    }
    if (ended) {
        Ended();
        return true;
    }
    if (pending_.size() > AnswerLimit) {
        Finish(CallOutcome::HelperFailed, 0,
               "the helper's answer to " + std::string(CallName(call_)) + " has no end: '" + Printable(pending_) + "'");
        return true;
    }
    if (GetTickCount() - started_ >= LimitOf(call_)) { // unsigned: right across the tick count's wrap
        Finish(CallOutcome::TimedOut, 0);
        return true;
    }
    return false;
}

void PluginSandbox::Ended()
{
    DWORD code = 0;
    GetExitCodeProcess(process_.Get(), &code);
    FILETIME created{}, exited{}, kernel{}, user{};
    bool const between = !busy_ || (GetProcessTimes(process_.Get(), &created, &exited, &kernel, &user) &&
                                    FileTimeTicks(exited) < startedAt_);
    PluginCall const after = lastAnswered_;
    Finish(LooksLikeException(code) ? CallOutcome::Crashed : CallOutcome::Ended, code);
    result_.endedBetweenCalls = between && call_ != PluginCall::Load;
    result_.endedAfter = after;
}

bool PluginSandbox::EndedSinceLastAnswer(DWORD ms)
{
    if (busy_ || !process_ || WaitForSingleObject(process_.Get(), ms) != WAIT_OBJECT_0) {
        return false;
    }
    Ended();
    return true;
}

bool PluginSandbox::Start()
{
    if (process_ || !gone_.empty()) {
        return static_cast<bool>(process_);
    }
    return StartHelper();
}

bool PluginSandbox::WaitForAnswer(DWORD ms)
{
    DWORD const began = GetTickCount();
    while (!Poll()) {
        DWORD const spent = GetTickCount() - began; // unsigned: right across the tick count's wrap
        if (spent >= ms) {
            return false;
        }
        DWORD const slice = ms - spent < AnswerLookMs ? ms - spent : AnswerLookMs;
        HANDLE const wake[] = {process_.Get(), answered_.Get()};
        WaitForMultipleObjects(answered_ ? 2 : 1, wake, FALSE, slice);
    }
    return true;
}

CallResult PluginSandbox::Call(PluginRequest const& request)
{
    if (Begin(request)) {
        WaitForAnswer(INFINITE); // Poll ends every call by its time limit
    }
    return result_;
}

void PluginSandbox::Finish(CallOutcome outcome, DWORD code, std::string const& failure)
{
    result_ = CallResult{};
    result_.call = call_;
    result_.limitMs = LimitOf(call_);
    result_.outcome = outcome;
    result_.code = code;
    result_.failure = failure;
    std::string const call = CallName(call_);
    std::string why;
    switch (outcome) {
    case CallOutcome::TimedOut:
        why = call + " did not return within " + std::to_string(result_.limitMs) + " ms";
        break;
    case CallOutcome::Crashed:
        why = "the plug-in crashed in " + call + " (exception " + Hex(code, 8) + ")";
        break;
    case CallOutcome::Ended:
        why = "the plug-in ended it in " + call + " (exit code " + std::to_string(code) + ")";
        break;
    case CallOutcome::HelperFailed:
    case CallOutcome::Answered:
        why = failure;
        break;
    }
    EndHelper(why);
}

void PluginSandbox::EndHelper(std::string const& why)
{
    if (process_) {
        TerminateProcess(process_.Get(), EndedByParent);
    }
    job_.Reset();
    process_.Reset();
    toHelper_.Reset();
    fromHelper_.Reset();
    answered_.Reset();
    busy_ = false;
    loaded_ = false;
    pending_.clear();
    if (gone_.empty()) {
        gone_ = why;
    }
}
