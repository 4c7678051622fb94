// The stand-in player as a child process, for every tool and test that runs
// it: stand-in-player.exe beside the program (paths.h), in a kill-on-close job,
// fed commands on its standard input, its report lines read back
// (report_channel.h) and split (report_format.h).
#pragma once

#include "tools/common/scoped_handle.h"
#include "tools/stand-in-player/report_channel.h"
#include "tools/stand-in-player/report_format.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

struct PlayerOptions {
    bool main = true;                 // create the main window
    bool video = true;                // create the video window
    char const* foreground = nullptr; // MainWindowName or VideoWindowName: in front before Start returns
    DWORD hangMs = 0;                 // the player stops pumping this long right after `ready`
    ReportChannel reports = ReportChannel::Pipe;
};

// The arguments Start runs the player with: {"--no-main", "--foreground",
// "video"}. Its reports go to its standard output, the pipe or the report
// file alike, so the channel is no argument.
std::vector<std::wstring> PlayerArguments(PlayerOptions const& options);

// One stand-in player child process. Not copyable; use from one thread.
class PlayerProcess {
public:
    explicit PlayerProcess(PlayerOptions options = {});
    ~PlayerProcess(); // quits it if running; the job kills it in any case, and its report file goes
    PlayerProcess(PlayerProcess const&) = delete;
    PlayerProcess& operator=(PlayerProcess const&) = delete;

    // Starts the player in a job that kills it when this process ends (so it
    // never outlives a test killed by its timeout), with its standard input a
    // pipe, and waits up to 10 s for its `ready` line. On failure says why in
    // `error` (if given).
    bool Start(std::string* error);

    HWND Main() const { return ready_.windows.main; }   // null when created without a main window
    HWND Video() const { return ready_.windows.video; } // null when created without a video window
    PlayerWindows const& Windows() const { return ready_.windows; } // what its report lines are read against
    DWORD Pid() const { return ready_.pid; }

    // Sends one command line (without the line end) to the player's input.
    void Command(std::string const& line);

    // Sends `sync <n>` and waits up to 10 s for the answer. Because the player
    // handles a command only after every message queued before it, every
    // message posted and every command sent before this call has then been
    // handled. Returns the report lines received since the previous Sync or
    // Start, without `ready` and `sync` lines; when no answer comes, the last
    // line is "timeout waiting for sync <n>" (followed by ": the player has
    // exited" when it is gone), so a test comparing lines fails visibly.
    std::vector<std::string> Sync();

    // Sends `quit`, closes the player's input and waits up to `timeoutMs` for
    // the process to end. True when it has ended.
    bool Quit(DWORD timeoutMs = 5000);

    bool Running() const;

private:
    void Close();

    PlayerOptions options_;
    ScopedHandle job_;
    ScopedHandle process_;
    ScopedHandle input_; // our end of the player's standard input
    std::unique_ptr<ReportReader> reports_;
    Ready ready_;
    unsigned syncs_ = 0;
};
