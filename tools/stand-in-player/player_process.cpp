#include "tools/player/player_process.h"

#include "tools/host/plugin_host.h"

#include <cctype>
#include <cstdlib>
#include <sstream>

namespace {

constexpr char PlayerProgram[] = "stand-in-player.exe";
constexpr auto AnswerTimeout = std::chrono::seconds(10);
// How often the report file is looked at while a line is awaited.
constexpr DWORD FilePollMs = 1;

bool StartsWith(std::string const& text, char const* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

// The value of `key=` in a `ready` line, as a number in `base`.
unsigned long Field(std::string const& line, char const* key, int base)
{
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

// A handle to this process's standard error that a child can inherit; null
// when there is none.
HANDLE InheritableErrors()
{
    HANDLE copy = nullptr;
    HANDLE const errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE) {
        DuplicateHandle(GetCurrentProcess(), errors, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    return copy;
}

} // namespace

PlayerProcess::PlayerProcess(PlayerOptions options) : options_(options) {}

PlayerProcess::~PlayerProcess()
{
    if (Running()) {
        Quit(500);
    }
    Close(); // a player that did not quit in time dies with its job
}

void PlayerProcess::Close()
{
    CloseIfOpen(input_);
    CloseIfOpen(job_); // kills the player if it is still there
    if (reader_.joinable()) {
        reader_.join(); // ends once the player's end of the output pipe is closed
    }
    CloseIfOpen(output_);
    if (!reportFile_.empty()) {
        if (process_ != nullptr) {
            WaitForSingleObject(process_, 1000); // until it has let go of the file
        }
        DeleteFileA(reportFile_.c_str());
        reportFile_.clear();
    }
    CloseIfOpen(process_);
}

bool PlayerProcess::Start(std::string* error)
{
    auto fail = [&](std::string const& why) {
        if (process_ != nullptr) {
            TerminateProcess(process_, 1);
        }
        Close();
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    if (process_ != nullptr) {
        // The running player is left as it is.
        if (error != nullptr) {
            *error = "the player was started already";
        }
        return false;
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
    SetHandleInformation(input_, HANDLE_FLAG_INHERIT, 0);
    if (options_.reports == ReportChannel::Pipe) {
        if (!CreatePipe(&output_, &playerOutput, &inheritable, 0)) {
            CloseIfOpen(playerInput);
            return fail(LastError("CreatePipe"));
        }
        SetHandleInformation(output_, HANDLE_FLAG_INHERIT, 0);
    } else {
        char folder[MAX_PATH];
        char file[MAX_PATH];
        if (GetTempPathA(sizeof folder, folder) == 0 || GetTempFileNameA(folder, "nvp", 0, file) == 0) {
            CloseIfOpen(playerInput);
            return fail(LastError("creating the report file"));
        }
        reportFile_ = file;
        output_ = CreateFileA(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (output_ == INVALID_HANDLE_VALUE) {
            CloseIfOpen(playerInput);
            return fail(LastError("opening the report file"));
        }
        commandLine += " --output \"" + reportFile_ + "\"";
    }
    // The player's complaints go where ours do.
    HANDLE playerErrors = InheritableErrors();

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
    startup.hStdOutput = playerOutput; // none with the File channel: it writes no other output
    startup.hStdError = playerErrors;
    PROCESS_INFORMATION created = {};
    // Suspended until it is in the job, so not even its first instruction runs outside.
    BOOL const started = CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &created);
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
    if (options_.reports == ReportChannel::Pipe) {
        reader_ = std::thread([this] { ReadReports(); });
    }

    auto const deadline = std::chrono::steady_clock::now() + AnswerTimeout;
    std::string ready;
    for (std::string line; ready.empty() && NextLine(deadline, line) == Next::Line;) {
        if (StartsWith(line, "ready ")) {
            ready = line;
        }
    }
    if (ready.empty()) {
        DWORD code = 0;
        if (WaitForSingleObject(process_, 0) == WAIT_OBJECT_0 && GetExitCodeProcess(process_, &code)) {
            return fail(commandLine + " exited with code " + std::to_string(code) + " before it was ready");
        }
        return fail(commandLine + " was not ready within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(AnswerTimeout).count()) + " s");
    }
    pid_ = Field(ready, "pid", 10);
    main_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(Field(ready, "main", 16)));
    video_ = reinterpret_cast<HWND>(static_cast<UINT_PTR>(Field(ready, "video", 16)));
    return true;
}

// Moves every complete line of `pending` to lines_ (without its line end);
// once the output has ended, an unfinished last line too.
void PlayerProcess::TakeLines(std::string& pending, bool ended)
{
    if (ended && !pending.empty() && pending.back() != '\n') {
        pending += '\n';
    }
    for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
        size_t const length = end > 0 && pending[end - 1] == '\r' ? end - 1 : end;
        lines_.push_back(pending.substr(0, length));
    }
}

void PlayerProcess::ReadReports()
{
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        std::lock_guard<std::mutex> lock(mutex_);
        TakeLines(pending, false);
        arrived_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    TakeLines(pending, true);
    ended_ = true;
    arrived_.notify_all();
}

PlayerProcess::Next PlayerProcess::NextLine(std::chrono::steady_clock::time_point deadline, std::string& line)
{
    auto take = [&] {
        line = std::move(lines_.front());
        lines_.pop_front();
        return Next::Line;
    };
    if (options_.reports == ReportChannel::Pipe) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [this] { return ended_ || !lines_.empty(); })) {
            return Next::Timeout;
        }
        return lines_.empty() ? Next::Ended : take();
    }
    // The File channel: whatever the player has written so far, then polls.
    for (;;) {
        if (!lines_.empty()) {
            return take();
        }
        if (ended_) {
            return Next::Ended;
        }
        // Whether it has exited is looked at before reading, so nothing it
        // wrote before exiting is missed.
        bool const exited = process_ == nullptr || WaitForSingleObject(process_, 0) != WAIT_TIMEOUT;
        char buffer[65536];
        DWORD got = 0;
        if (ReadFile(output_, buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending_.append(buffer, got);
            TakeLines(pending_, false);
            continue;
        }
        if (exited) {
            TakeLines(pending_, true);
            ended_ = true;
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Next::Timeout;
        }
        Sleep(FilePollMs);
    }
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
    std::string const answer = "sync " + std::to_string(++syncs_);
    Command(answer);
    std::vector<std::string> received;
    auto const deadline = std::chrono::steady_clock::now() + AnswerTimeout;
    for (;;) {
        std::string line;
        switch (NextLine(deadline, line)) {
        case Next::Line:
            if (line == answer) {
                return received;
            }
            if (!StartsWith(line, "sync ") && !StartsWith(line, "ready ")) {
                received.push_back(std::move(line));
            }
            break;
        case Next::Ended:
            received.push_back("timeout waiting for " + answer + ": the player has exited");
            return received;
        case Next::Timeout:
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
    CloseIfOpen(input_);
    return WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0;
}

bool PlayerProcess::Running() const
{
    return process_ != nullptr && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

namespace {

// "0x" and at least one hex digit, nothing after them.
bool ParseHex(char const* text, unsigned long& value)
{
    if (text[0] != '0' || text[1] != 'x' || !std::isxdigit(static_cast<unsigned char>(text[2]))) {
        return false;
    }
    char* end = nullptr;
    value = std::strtoul(text + 2, &end, 16);
    return *end == 0;
}

} // namespace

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
    return ParseHex(wParam.c_str() + sizeof WParamKey - 1, received.wParam) &&
           ParseHex(lParam.c_str() + sizeof LParamKey - 1, received.lParam);
}

std::string ReportedCharacter(std::string const& line)
{
    // The field is last and may hold a space (char=' '): the rest of the line.
    static constexpr char CharKey[] = " char=";
    size_t const at = line.find(CharKey);
    return at == std::string::npos ? std::string() : line.substr(at + sizeof CharKey - 1);
}

char const* ReportedMessageName(UINT message)
{
    return message == WM_CHAR ? "WM_CHAR" : message == WM_KEYDOWN ? "WM_KEYDOWN" : "?";
}
