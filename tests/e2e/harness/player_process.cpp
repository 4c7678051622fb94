#include "tests/e2e/harness/player_process.h"

#include <chrono>
#include <cstdlib>
#include <sstream>

namespace {

constexpr char PlayerProgram[] = "stand-in-player.exe";
constexpr auto AnswerTimeout = std::chrono::seconds(10);

bool StartsWith(std::string const& text, char const* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The value of `key=` in a `ready` line, as a number in `base`.
unsigned long Field(std::string const& line, char const* key, int base)
{
    // The leading space keeps a key from matching the tail of a longer one. In "ready pid=12
    // main=0x1F video=0x0" the key main in base 16 gives 31; an absent key gives 0.
    std::string const marker = std::string(" ") + key + "=";
    size_t const at = line.find(marker);
    return at == std::string::npos ? 0 : std::strtoul(line.c_str() + at + marker.size(), nullptr, base);
}

void CloseIfOpen(HANDLE& handle)
{
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    }
    handle = nullptr;
}

std::string LastError(char const* what)
{
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

} // namespace

std::string ProgramDirectory()
{
    char path[MAX_PATH];
    DWORD const length = GetModuleFileNameA(nullptr, path, sizeof path);
    // A path that fills the buffer may be cut short and counts as empty. Without a separator, npos
    // + 1 wraps to 0 and the result is empty; otherwise the trailing separator stays, so callers
    // append a file name directly.
    std::string directory(path, length < sizeof path ? length : 0);
    return directory.substr(0, directory.find_last_of("\\/") + 1);
}

std::string ModulePath()
{
    return ProgramDirectory() + "Nivolta.dll";
}

PlayerProcess::PlayerProcess(PlayerOptions options) : options_(options) {}

PlayerProcess::~PlayerProcess()
{
    if (Running()) {
        Quit(500);
    }
    Close(); // a player that did not quit in time dies with its job
}

// The reader sits in ReadFile until the player's end of the pipe is gone, so the job is closed
// before the join and output_ only after it. Closed handles become null, so a second call does
// nothing.
void PlayerProcess::Close()
{
    CloseIfOpen(input_);
    CloseIfOpen(job_); // kills the player if it is still there
    if (reader_.joinable()) {
        reader_.join(); // ends once the player's end of the output pipe is closed
    }
    CloseIfOpen(output_);
    CloseIfOpen(process_);
}

bool PlayerProcess::Start(std::string* error)
{
    std::string failure;
    // Undoes a start from whatever point it reached. TerminateProcess is for a player that was
    // created but never got into the job, which closing the job would not end.
    auto fail = [&](std::string const& why) {
        failure = why;
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
        }
        Close();
        if (error != nullptr) {
            *error = failure;
        }
        return false;
    };
    if (process_ != nullptr) {
        return fail("the player was started already");
    }
    std::string const program = ProgramDirectory() + PlayerProgram;
    if (GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return fail("not found: " + program);
    }
    std::string commandLine = "\"" + program + "\"";
    if (!options_.main) {
        commandLine += " --no-main";
    }
    if (!options_.video) {
        commandLine += " --no-video";
    }
    if (options_.foreground != nullptr) {
        commandLine += std::string(" --foreground ") + options_.foreground;
    }
    if (options_.hangMs != 0) {
        commandLine += " --hang-ms " + std::to_string(options_.hangMs);
    }

    // The player's ends are inheritable, ours are not.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    HANDLE playerInput = nullptr;
    HANDLE playerOutput = nullptr;
    if (!CreatePipe(&playerInput, &input_, &inheritable, 0)) {
        return fail(LastError("CreatePipe"));
    }
    if (!CreatePipe(&output_, &playerOutput, &inheritable, 0)) {
        CloseIfOpen(playerInput);
        return fail(LastError("CreatePipe"));
    }
    // A player that inherited the writing end of its own input would hold that pipe open and never
    // see end of input when Quit closes input_.
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    // The player's complaints go where the test's own do.
    HANDLE playerErrors = nullptr;
    HANDLE const errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE) {
        DuplicateHandle(GetCurrentProcess(), errors, GetCurrentProcess(), &playerErrors, 0, TRUE,
                        DUPLICATE_SAME_ACCESS);
    }

    job_ = CreateJobObjectA(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (job_ == nullptr ||
        !SetInformationJobObject(job_, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseIfOpen(playerInput);
        CloseIfOpen(playerOutput);
        CloseIfOpen(playerErrors);
        return fail(LastError("job object"));
    }

    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = playerInput;
    startup.hStdOutput = playerOutput;
    startup.hStdError = playerErrors;
    PROCESS_INFORMATION created = {};
    // Suspended until it is in the job, so not even its first instruction runs outside.
    BOOL const started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &created);
    // Saved before the CloseHandle calls can change it. The player's ends must be closed here:
    // while this process held a copy of the output end, ReadReports would never see the pipe
    // finish.
    DWORD const startError = GetLastError();
    CloseIfOpen(playerInput);
    CloseIfOpen(playerOutput);
    CloseIfOpen(playerErrors);
    if (!started) {
        return fail("CreateProcess " + commandLine + " failed, error " + std::to_string(startError));
    }
    process_ = created.hProcess;
    if (!AssignProcessToJobObject(job_, process_)) {
        CloseHandle(created.hThread);
        return fail(LastError("AssignProcessToJobObject"));
    }
    ResumeThread(created.hThread);
    CloseHandle(created.hThread);
    reader_ = std::thread([this] { ReadReports(); });

    std::string ready;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        auto const deadline = std::chrono::steady_clock::now() + AnswerTimeout;
        // Lines before the ready line are dropped; those behind it stay for the first Sync. Queued
        // lines are looked at before ended_, so a player that exits early is still read to its
        // last line.
        while (ready.empty()) {
            if (!lines_.empty()) {
                if (StartsWith(lines_.front(), "ready ")) {
                    ready = lines_.front();
                }
                lines_.pop_front();
            } else if (ended_ || !arrived_.wait_until(lock, deadline, [this] { return ended_ || !lines_.empty(); })) {
                break;
            }
        }
    }
    if (ready.empty()) {
        DWORD code = 0;
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &code)) {
            return fail(commandLine + " exited with code " + std::to_string(code) + " before it was ready");
        }
        return fail(commandLine + " was not ready within 10 s");
    }
    pid_ = Field(ready, "pid", 10);
    main_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(Field(ready, "main", 16)));
    video_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(Field(ready, "video", 16)));
    return true;
}

void PlayerProcess::ReadReports()
{
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    // A read can stop in the middle of a line, so pending carries the rest over: after "a\r\nb"
    // the line "a" is queued and "b" waits for its newline.
    while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            size_t const length = end > 0 && pending[end - 1] == '\r' ? end - 1 : end;
            lines_.push_back(pending.substr(0, length));
        }
        arrived_.notify_all();
    }
    // With the pipe finished, a last line without a newline counts as complete. It is queued
    // before ended_ is set, under one lock, so a waiter sees both.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!pending.empty()) {
        lines_.push_back(pending);
    }
    ended_ = true;
    arrived_.notify_all();
}

void PlayerProcess::Command(std::string const& line)
{
    if (input_ == nullptr) {
        return;
    }
    std::string const text = line + "\n";
    DWORD written = 0;
    WriteFile(input_, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::vector<std::string> PlayerProcess::Sync()
{
    // The number tells this answer from a late one to a sync that timed out: while waiting for
    // "sync 2", a leftover "sync 1" is skipped.
    std::string const answer = "sync " + std::to_string(++syncs_);
    Command(answer);
    std::vector<std::string> received;
    std::unique_lock<std::mutex> lock(mutex_);
    auto const deadline = std::chrono::steady_clock::now() + AnswerTimeout;
    for (;;) {
        while (!lines_.empty()) {
            std::string line = std::move(lines_.front());
            lines_.pop_front();
            if (line == answer) {
                return received;
            }
            if (!StartsWith(line, "sync ") && !StartsWith(line, "ready ")) {
                received.push_back(std::move(line));
            }
        }
        if (ended_) {
            // Failure is returned as one more line behind the reports that did arrive, so a
            // comparison with the expected lines shows the reason.
            received.push_back("timeout waiting for " + answer + ": the player has exited");
            return received;
        }
        if (!arrived_.wait_until(lock, deadline, [this] { return ended_ || !lines_.empty(); })) {
            received.push_back("timeout waiting for " + answer);
            return received;
        }
    }
}

bool PlayerProcess::Quit(DWORD timeoutMs)
{
    if (process_ == nullptr) {
        return true;
    }
    Command("quit");
    // Closing the input gives the player end of input too. The process handle stays open, so
    // Running still works and Sync can fetch the remaining lines.
    CloseIfOpen(input_);
    return WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

bool PlayerProcess::Running() const
{
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

bool ParseReport(std::string const& line, Received& received)
{
    static constexpr char WParamKey[] = "wparam=";
    static constexpr char LParamKey[] = "lparam=";
    std::istringstream in(line);
    std::string wParam, lParam;
    if (!(in >> received.window >> received.message >> wParam >> lParam) || !StartsWith(wParam, WParamKey) ||
        !StartsWith(lParam, LParamKey)) {
        return false;
    }
    // sizeof counts the terminating null, so minus 1 gives the key's length: in "wparam=0x20" the
    // number starts at offset 7 and reads as 32.
    received.wParam = std::strtoul(wParam.c_str() + sizeof WParamKey - 1, nullptr, 16);
    received.lParam = std::strtoul(lParam.c_str() + sizeof LParamKey - 1, nullptr, 16);
    return true;
}

char const* ReportedMessageName(UINT message)
{
    return message == WM_CHAR ? "WM_CHAR" : message == WM_KEYDOWN ? "WM_KEYDOWN" : "?";
}

bool WaitUntilNotPumping(HWND window, DWORD timeoutMs)
{
    DWORD const start = GetTickCount();
    do {
        DWORD_PTR result = 0;
        // WM_NULL asks nothing of the window, so an answer within 100 ms shows just that its
        // thread takes messages. At least one probe is made, even with a timeout of 0, and the
        // unsigned subtraction below survives a wrap of the tick count.
        if (SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_BLOCK, 100, &result) == 0) {
            return true;
        }
    } while (GetTickCount() - start < timeoutMs);
    return false;
}
