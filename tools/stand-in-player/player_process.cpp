/*
 * Builds the player's command line, starts it in a job with its standard streams redirected, and
 * then talks to it line by line. Commands go out through `input_`, and answers come back through
 * `reports_`, which Start creates and Sync drains. `process_` marks the object as started: only
 * Close clears it, so after a successful Start a second one is refused even once the player has
 * quit. A failed Start cleans up through Close and may be tried again.
 */
#include "tools/stand-in-player/player_process.h"

#include "tools/common/child_process.h"
#include "tools/common/paths.h"
#include "tools/common/text.h"

namespace {

// One limit for a whole wait, in Start and in Sync: the deadline is set once, so other lines
// arriving meanwhile do not extend it.
constexpr auto AnswerTimeout = std::chrono::seconds(10);

// A copy of this process's standard error that a child can inherit; empty
// when there is none.
ScopedHandle InheritableErrors()
{
    HANDLE copy = nullptr;
    HANDLE const errors = GetStdHandle(STD_ERROR_HANDLE);
    if (errors != nullptr && errors != INVALID_HANDLE_VALUE) {
        // TRUE makes the copy inheritable whatever the original is. If the call fails, `copy`
        // stays null and the result is empty.
        DuplicateHandle(GetCurrentProcess(), errors, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    return ScopedHandle(copy);
}

} // namespace

std::vector<std::wstring> PlayerArguments(PlayerOptions const& options)
{
    std::vector<std::wstring> arguments;
    auto add = [&](char const* option) { arguments.push_back(FromUtf8(option)); };
    if (!options.main) {
        add(NoMainOption);
    }
    if (!options.video) {
        add(NoVideoOption);
    }
    if (options.foreground != nullptr) {
        add(ForegroundOption);
        add(options.foreground);
    }
    // 0 means no hang and adds nothing; 250 adds the option and then "250" as an argument of its
    // own.
    if (options.hangMs != 0) {
        add(HangMsOption);
        arguments.push_back(std::to_wstring(options.hangMs));
    }
    return arguments;
}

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
    // The order matters: the job must go before the reader closes, because the pipe's thread is
    // joined there and ends only when the player's end is closed. `process_` goes last, since the
    // reader borrows that handle and may still wait on it.
    input_.Reset();
    job_.Reset(); // kills the player if it is still there
    if (reports_ != nullptr) {
        reports_->Close();
    }
    process_.Reset();
}

bool PlayerProcess::Start(std::string* error)
{
    auto fail = [&](std::string const& why) {
        if (process_) {
            TerminateProcess(process_.Get(), 1);
        }
        Close();
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    // Returned directly and not through `fail`, which would terminate the player.
    if (process_) {
        // The running player is left as it is.
        if (error != nullptr) {
            *error = "the player was started already";
        }
        return false;
    }
    std::wstring const program = BesideProgram(StandInProgram);
    if (GetFileAttributesW(program.c_str()) == INVALID_FILE_ATTRIBUTES) {
        return fail("not found: " + Utf8(program));
    }
    // A new reader for each attempt, so no lines or ended state remain from a failed one.
    reports_ = std::make_unique<ReportReader>(options_.reports);
    std::string why;
    if (!reports_->Open(why)) {
        return fail(why);
    }
    std::wstring const commandLine = CommandLineOf(program, PlayerArguments(options_));

    Pipe input;
    if (!CreateChildPipe(true, input, why)) {
        return fail(why);
    }
    input_ = std::move(input.ours);
    // The player's complaints go where ours do.
    ScopedHandle const playerErrors = InheritableErrors();
    ChildStdio const stdio{input.theirs.Get(), reports_->PlayerEnd(), playerErrors.Get()};
    // Its standard output is the pipe or the report file: it writes nothing else there.
    if (!StartInJob(program, commandLine, stdio, job_, process_, why)) {
        return fail(why);
    }
    // Also drops our copy of the player's output end; while that stayed open, the pipe would not
    // end when the player exits.
    reports_->Begin(process_.Get());

    auto const deadline = std::chrono::steady_clock::now() + AnswerTimeout;
    bool ready = false;
    for (std::string line; !ready && reports_->NextLine(deadline, line) == ReportReader::Next::Line;) {
        ready = ParseReady(line, ready_);
    }
    if (!ready) {
        DWORD code = 0;
        if (WaitForSingleObject(process_.Get(), 0) == WAIT_OBJECT_0 && GetExitCodeProcess(process_.Get(), &code)) {
            return fail(Utf8(commandLine) + " exited with code " + std::to_string(code) + " before it was ready");
        }
        return fail(Utf8(commandLine) + " was not ready within " +
                    std::to_string(std::chrono::duration_cast<std::chrono::seconds>(AnswerTimeout).count()) + " s");
    }
    return true;
}

void PlayerProcess::Command(std::string const& line)
{
    if (!input_) {
        return;
    }
    std::string const text = line + "\n";
    DWORD written = 0;
    WriteFile(input_.Get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

std::vector<std::string> PlayerProcess::Sync()
{
    // A new number each time tells this answer from a late one: if `sync 1` timed out, its answer
    // arriving during `sync 2` does not match and is dropped below.
    std::string const answer = CommandLine(SyncCommand, std::to_string(++syncs_));
    Command(answer);
    std::vector<std::string> received;
    if (reports_ == nullptr) {
        received.push_back("timeout waiting for " + answer + ": the player was never started");
        return received;
    }
    auto const deadline = std::chrono::steady_clock::now() + AnswerTimeout;
    for (;;) {
        std::string line;
        switch (reports_->NextLine(deadline, line)) {
        case ReportReader::Next::Line:
            if (line == answer) {
                return received;
            }
            if (Verb(line) != SyncCommand && Verb(line) != ReadyLine) {
                received.push_back(std::move(line));
            }
            break;
        case ReportReader::Next::Ended:
            received.push_back("timeout waiting for " + answer + ": the player has exited");
            return received;
        case ReportReader::Next::Timeout:
            received.push_back("timeout waiting for " + answer);
            return received;
        }
    }
}

bool PlayerProcess::Quit(DWORD timeoutMs)
{
    if (!process_) {
        return true;
    }
    Command(QuitCommand);
    // The end of input follows the command, and any later Command does nothing.
    input_.Reset();
    return WaitForSingleObject(process_.Get(), timeoutMs) == WAIT_OBJECT_0;
}

bool PlayerProcess::Running() const
{
    return process_ && WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT;
}
