// The way the stand-in player's report lines come back to whoever runs it:
// a pipe drained by a reader thread as lines come, or a temporary file read
// only when a line is awaited. Either is the player's standard output.
#pragma once

#include "tools/common/scoped_handle.h"

#include <windows.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

enum class ReportChannel {
    // Its standard output, a pipe drained by a reader thread as lines come.
    Pipe,
    // A temporary file, read only while a line is awaited, by polling: no
    // thread of ours runs meanwhile, so timings taken in between see none.
    // The system deletes it once its last handle closes, so no way either
    // process can end leaves it behind.
    File,
};

// The report files' name prefix, in the temporary folder: nvpXXXX.tmp.
inline constexpr wchar_t ReportFilePrefix[] = L"nvp";

// The reading end of one player's reports. Not copyable; use from one thread.
class ReportReader {
public:
    enum class Next { Line, Ended, Timeout };

    explicit ReportReader(ReportChannel channel) : channel_(channel) {}
    ~ReportReader() { Close(); }
    ReportReader(ReportReader const&) = delete;
    ReportReader& operator=(ReportReader const&) = delete;

    // Creates the pipe or the file. False, with why in `error`, when it cannot.
    bool Open(std::string& error);
    // The player's end, inheritable, for its standard output: the pipe's
    // writing end, or the file opened for writing.
    HANDLE PlayerEnd() const { return playerEnd_.Get(); }

    // Once the player runs: lets go of its end and starts reading. A file is
    // read until `process` has ended, once all it wrote is taken.
    void Begin(HANDLE process);

    // The next report line, waiting until `deadline` for it. Ended: the
    // player's output is over and every line has been handed out.
    Next NextLine(std::chrono::steady_clock::time_point deadline, std::string& line);

    // Stops reading and lets go of the pipe or the file; a file is gone once
    // the player has let go of it too, which Close waits a second for. The
    // player must have ended, or be about to (the pipe's reader ends when the
    // player's end closes).
    void Close();

private:
    bool OpenFile(std::string& error);
    void ReadPipe();
    Next Take(std::string& line);

    ReportChannel channel_;
    ScopedHandle output_;    // our end of the pipe, or the report file opened for reading
    ScopedHandle playerEnd_; // the player's end, until it runs
    HANDLE process_ = nullptr; // the player, not owned

    std::thread reader_; // Pipe only
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_; // received, not yet handed out
    std::string pending_;           // File only: a line still being written (the pipe's reader keeps its own)
    bool ended_ = false;            // the player's output is over
};
