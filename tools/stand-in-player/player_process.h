// The player's side for every tool and test: the stand-in player
// (stand-in-player.exe, from ProgramDirectory()) as a child process, fed
// commands on its standard input, its report lines read back and parsed.
#pragma once

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Where the player's report lines go and how they are read back.
enum class ReportChannel {
    // Its standard output, a pipe drained by a reader thread as lines come.
    Pipe,
    // A temporary file of its own (--output), read only inside Start and
    // Sync by polling: no thread of ours runs meanwhile, so timings taken in
    // between see none.
    File,
};

struct PlayerOptions {
    bool main = true;                 // create the main window
    bool video = true;                // create the video window
    char const* foreground = nullptr; // "main" or "video": in front before Start returns
    DWORD hangMs = 0;                 // the player stops pumping this long right after `ready`
    ReportChannel reports = ReportChannel::Pipe;
};

// One stand-in player child process. Not copyable; use from one thread.
class PlayerProcess {
public:
    explicit PlayerProcess(PlayerOptions options = {});
    ~PlayerProcess(); // quits it if running; the Job object kills it in any case
    PlayerProcess(PlayerProcess const&) = delete;
    PlayerProcess& operator=(PlayerProcess const&) = delete;

    // Starts stand-in-player.exe from ProgramDirectory() in a Job object that
    // kills it when this process ends (so it never outlives a test killed by
    // its timeout), with its standard input a pipe, and waits up to 10 s for
    // its `ready` line. On failure says why in `error` (if given).
    bool Start(std::string* error);

    HWND Main() const { return main_; }   // null when created without a main window
    HWND Video() const { return video_; } // null when created without a video window
    DWORD Pid() const { return pid_; }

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
    enum class Next { Line, Ended, Timeout };

    // The next complete report line, waiting until `deadline` for it.
    Next NextLine(std::chrono::steady_clock::time_point deadline, std::string& line);
    void ReadReports();
    void TakeLines(std::string& pending, bool ended);
    void Close();

    PlayerOptions options_;
    HANDLE job_ = nullptr;
    HANDLE process_ = nullptr;
    HANDLE input_ = nullptr;  // our end of the player's standard input
    HANDLE output_ = nullptr; // our end of its output pipe, or the report file opened for reading
    std::string reportFile_;  // the report file's path (File channel)
    HWND main_ = nullptr;
    HWND video_ = nullptr;
    DWORD pid_ = 0;
    unsigned syncs_ = 0;

    std::thread reader_; // Pipe channel only
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_; // received, not yet handed out
    std::string pending_;           // File channel: a line still being written
    bool ended_ = false;            // the player's output is closed
};

// One report line of the stand-in player, e.g.
// "main WM_CHAR wparam=0x6E lparam=0x0 char='n'", split into its fields.
struct Received {
    std::string window;  // "main" or "video"; "sent-main" or "sent-video" when sent, not posted
    std::string message; // "WM_CHAR", "WM_KEYDOWN", ... or the number as 0x<HEX>
    unsigned long wParam = 0;
    unsigned long lParam = 0;
};

// Splits a message report line; false for any other line.
bool ParseReport(std::string const& line, Received& received);

// The printable form a message report gives a WM_CHAR, quotes included
// ('n', ' ', '\r'); empty when the line has none.
std::string ReportedCharacter(std::string const& line);

// The name a report gives a message the plug-in posts (WM_CHAR or WM_KEYDOWN).
char const* ReportedMessageName(UINT message);
