#include "tools/stand-in-player/report_channel.h"

#include "tools/common/child_process.h"
#include "tools/common/program.h"
#include "tools/stand-in-player/report_format.h"

namespace {

// How often the report file is looked at while a line is awaited.
constexpr DWORD FilePollMs = 1;

} // namespace

bool ReportReader::Open(std::string& error)
{
    if (channel_ == ReportChannel::File) {
        return OpenFile(error);
    }
    Pipe pipe;
    if (!CreateChildPipe(false, pipe, error)) {
        return false;
    }
    output_ = std::move(pipe.ours);
    playerEnd_ = std::move(pipe.theirs);
    return true;
}

// The report file is opened twice, by this process only: once to read, with
// FILE_FLAG_DELETE_ON_CLOSE, and once to write, inheritable, for the player's
// standard output. Two opens, so each side has a file position of its own.
// The system deletes the file when its last handle closes, whichever process
// held it and however that process ended: ours close when this process ends
// or the reader closes, the player's when it ends (and it dies with its job
// when this process does). The player never opens the file by name, so it
// cannot make it anew after ours are gone. Every open shares reading,
// writing and deleting: the reading handle holds delete access, which every
// later open must share, and it must let the writer write.
bool ReportReader::OpenFile(std::string& error)
{
    wchar_t folder[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, folder) == 0) {
        error = ApiFailure("GetTempPath for the report file");
        return false;
    }
    constexpr DWORD Sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    // GetTempFileName given a number only forms the name (nvpXXXX.tmp);
    // CREATE_NEW makes the file and its deleting handle in one step, so the
    // file never exists without one. A name in use is passed over.
    DWORD const first = GetCurrentProcessId() * 0x9E3Bu + GetTickCount();
    for (DWORD attempt = 0; attempt < 0xFFFF; ++attempt) {
        UINT const unique = (first + attempt) % 0xFFFF + 1; // 1..0xFFFF: 0 would make a file
        wchar_t file[MAX_PATH + 1];
        if (GetTempFileNameW(folder, ReportFilePrefix, unique, file) == 0) {
            error = ApiFailure("GetTempFileName for the report file");
            return false;
        }
        output_.Reset(CreateFileW(file, GENERIC_READ, Sharing, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
        if (!output_) {
            if (GetLastError() == ERROR_FILE_EXISTS) {
                continue;
            }
            error = ApiFailure("creating the report file");
            return false;
        }
        SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
        playerEnd_.Reset(
            CreateFileW(file, GENERIC_WRITE, Sharing, &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_TEMPORARY, nullptr));
        if (!playerEnd_) {
            error = ApiFailure("opening the report file for the player");
            output_.Reset();
            return false;
        }
        return true;
    }
    error = "no report file name is free in the temporary folder";
    return false;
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
    if (channel_ == ReportChannel::File && process_ != nullptr) {
        // The file goes with the player's handle, once it has ended.
        WaitForSingleObject(process_, 1000);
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
