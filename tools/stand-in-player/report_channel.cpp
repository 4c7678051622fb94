#include "tools/stand-in-player/report_channel.h"

#include "tools/common/child_process.h"
#include "tools/stand-in-player/report_format.h"

namespace {

// How often the report file is looked at while a line is awaited.
constexpr DWORD FilePollMs = 1;

std::string LastError(char const* what)
{
    return std::string(what) + " failed, error " + std::to_string(GetLastError());
}

} // namespace

bool ReportReader::Open(std::string& error)
{
    if (channel_ == ReportChannel::Pipe) {
        Pipe pipe;
        if (!CreateChildPipe(false, pipe, error)) {
            return false;
        }
        output_ = std::move(pipe.ours);
        playerEnd_ = std::move(pipe.theirs);
        return true;
    }
    wchar_t folder[MAX_PATH + 1];
    wchar_t file[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, ReportFilePrefix, 0, file) == 0) {
        error = LastError("creating the report file");
        return false;
    }
    filePath_ = file;
    HANDLE const opened = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) {
        error = LastError("opening the report file");
        return false;
    }
    output_.Reset(opened);
    return true;
}

void ReportReader::Begin(HANDLE process)
{
    process_ = process;
    playerEnd_.Reset();
    if (channel_ == ReportChannel::Pipe) {
        reader_ = std::thread([this] { ReadPipe(); });
    }
}

void ReportReader::Close()
{
    playerEnd_.Reset();
    if (reader_.joinable()) {
        reader_.join(); // ends once the player's end of the pipe is closed
    }
    output_.Reset();
    if (!filePath_.empty()) {
        if (process_ != nullptr) {
            WaitForSingleObject(process_, 1000); // until it has let go of the file
        }
        DeleteFileW(filePath_.c_str());
        filePath_.clear();
    }
    process_ = nullptr;
}

void ReportReader::ReadPipe()
{
    std::string pending;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(output_.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
        pending.append(buffer, got);
        std::lock_guard<std::mutex> lock(mutex_);
        TakeLines(pending, false, lines_);
        arrived_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    TakeLines(pending, true, lines_);
    ended_ = true;
    arrived_.notify_all();
}

ReportReader::Next ReportReader::Take(std::string& line)
{
    if (lines_.empty()) {
        return Next::Ended;
    }
    line = std::move(lines_.front());
    lines_.pop_front();
    return Next::Line;
}

ReportReader::Next ReportReader::NextLine(std::chrono::steady_clock::time_point deadline, std::string& line)
{
    if (channel_ == ReportChannel::Pipe) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!arrived_.wait_until(lock, deadline, [this] { return ended_ || !lines_.empty(); })) {
            return Next::Timeout;
        }
        return Take(line);
    }
    // The file: whatever the player has written so far, then polls.
    for (;;) {
        if (!lines_.empty() || ended_) {
            return Take(line);
        }
        // Whether it has exited is looked at before reading, so nothing it
        // wrote before exiting is missed.
        bool const exited = process_ == nullptr || WaitForSingleObject(process_, 0) != WAIT_TIMEOUT;
        char buffer[65536];
        DWORD got = 0;
        if (ReadFile(output_.Get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
            pending_.append(buffer, got);
            TakeLines(pending_, false, lines_);
            continue;
        }
        if (exited) {
            TakeLines(pending_, true, lines_);
            ended_ = true;
            continue;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Next::Timeout;
        }
        Sleep(FilePollMs);
    }
}
