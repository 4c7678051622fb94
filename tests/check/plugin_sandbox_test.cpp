// PluginSandbox with the build's own nivolta-check.exe as its helper: the
// real plug-in answers through it; each hostile plug-in breaks only its own
// call and takes only the helper with it; the loader's reports come through;
// Poll never waits; and the lines between the two sides are read without
// trusting them.
#include "tests/check/hostile_plugins.h"
#include "tests/support/key_cases.h"
#include "tests/support/program_run.h"
#include "tools/check/helper/plugin_protocol.h"
#include "tools/check/helper/plugin_sandbox.h"
#include "tools/check/helper/plugin_server.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <ostream>
#include <cstring>
#include <string>
#include <vector>

// A hostile plug-in as a test's name shows it: its file.
void PrintTo(HostilePlugin const& row, std::ostream* out)
{
    *out << row.file;
}

namespace {

using Clock = std::chrono::steady_clock;

std::wstring Helper()
{
    return BesideTest(L"nivolta-check.exe");
}

PluginRequest LoadRequest(std::wstring const& path)
{
    PluginRequest request;
    request.call = PluginCall::Load;
    request.path = path;
    return request;
}

PluginRequest Request(PluginCall call, KeyEvent event = {})
{
    PluginRequest request;
    request.call = call;
    request.event = event;
    return request;
}

constexpr DWORD NameCount = sizeof ProgrammableFunctionNames / sizeof ProgrammableFunctionNames[0];

// What the check asks of a loaded plug-in, in its order: the mask, every
// name and the one past them, the focus, a key that posts nothing.
std::vector<PluginRequest> HostCalls()
{
    std::vector<PluginRequest> calls = {Request(PluginCall::WhatKeysDoYouWant)};
    for (DWORD index = 0; index <= NameCount; ++index) {
        calls.push_back(Request(PluginCall::EnumerateProgrammableFunction, {0, index, 0}));
    }
    calls.push_back(Request(PluginCall::AreYouInFocus));
    calls.push_back(Request(PluginCall::HandleKey, {FixedKey, 30, 1}));
    return calls;
}

char const* OutcomeName(CallOutcome outcome)
{
    switch (outcome) {
    case CallOutcome::Answered:
        return "Answered";
    case CallOutcome::TimedOut:
        return "TimedOut";
    case CallOutcome::Crashed:
        return "Crashed";
    case CallOutcome::Ended:
        return "Ended";
    case CallOutcome::HelperFailed:
        return "HelperFailed";
    }
    return "?";
}

// The result for a failure message.
std::string Describe(CallResult const& result)
{
    return std::string(CallName(result.call)) + ": " + OutcomeName(result.outcome) + " value=" + Hex(result.value) +
           " error=" + std::to_string(result.error) + " load=" + std::to_string(static_cast<int>(result.load.outcome)) +
           "/" + std::to_string(result.load.error) + " name=" + std::to_string(static_cast<int>(result.name)) +
           " text='" + Printable(result.text) + "' code=" + Hex(result.code, 8) + " failure='" + result.failure + "'";
}

// No SCOPED_TRACE in these tests: GoogleTest starts a thread for the first
// one, and under Wine 8 a process that ends while a thread of it is still
// starting can crash inside Wine (SIGSEGV in NtCurrentTeb; seen in the
// tests that end right after their first trace). The context goes into each
// assertion's message instead.

// The plug-in's own answer to `request`, as the host's contract has it.
void ExpectRightAnswer(PluginRequest const& request, CallResult const& result)
{
    std::string const why = Describe(result);
    ASSERT_EQ(result.outcome, CallOutcome::Answered) << why;
    EXPECT_EQ(result.call, request.call) << why;
    switch (request.call) {
    case PluginCall::Load:
        EXPECT_EQ(result.load.outcome, LoadOutcome::Loaded) << why;
        break;
    case PluginCall::WhatKeysDoYouWant:
        EXPECT_EQ(result.value, ExpectedKeyMask) << why;
        break;
    case PluginCall::EnumerateProgrammableFunction:
        if (request.event.key < NameCount) {
            EXPECT_EQ(result.name, NameAnswer::Text) << why;
            EXPECT_EQ(result.text, ProgrammableFunctionNames[request.event.key]) << why;
        } else {
            EXPECT_EQ(result.name, NameAnswer::Null) << why;
            EXPECT_EQ(result.value, 0u) << why;
        }
        break;
    case PluginCall::AreYouInFocus:
        EXPECT_EQ(result.value, 0u) << why; // no player runs
        break;
    case PluginCall::HandleKey:
        EXPECT_EQ(result.value, 0u) << why; // key 30 is not the plug-in's, and no player runs
        break;
    }
}

// Whether the process the handle is for has ended (or ends within a few
// seconds: TerminateProcess does not wait).
bool Gone(ScopedHandle const& process)
{
    return process && WaitForSingleObject(process.Get(), 5000) == WAIT_OBJECT_0;
}

TEST(PluginSandboxTest, TheRealPluginAnswersEveryCallThroughTheHelper)
{
    PluginSandbox sandbox(Helper());
    std::wstring const path = BesideTest(ModuleFileNameW);
    CallResult const load = sandbox.Call(LoadRequest(path));
    ExpectRightAnswer(LoadRequest(path), load);
    EXPECT_EQ(lstrcmpiW(load.loadedFrom.c_str(), path.c_str()), 0) << Utf8(load.loadedFrom);
    EXPECT_EQ(load.limitMs, LoadLimitMs);
    EXPECT_TRUE(sandbox.Loaded());
    for (PluginRequest const& request : HostCalls()) {
        CallResult const result = sandbox.Call(request);
        ExpectRightAnswer(request, result);
        EXPECT_EQ(result.limitMs, CallLimitMs);
    }
    // Loaded and called in the helper only.
    EXPECT_NE(sandbox.HelperPid(), 0u);
    EXPECT_NE(sandbox.HelperPid(), GetCurrentProcessId());
    EXPECT_EQ(GetModuleHandleW(ModuleFileNameW), nullptr);
}

// Each hostile plug-in, through the calls the check makes: those before its
// broken one answer right, the broken one gives what its row says, and a
// hang, crash or exit ends the helper and nothing else.
class HostilePluginTest : public ::testing::TestWithParam<HostilePlugin> {};

TEST_P(HostilePluginTest, BreaksOnlyItsOwnCallAndTakesOnlyTheHelperWithIt)
{
    HostilePlugin const& row = GetParam();
    PluginSandbox sandbox(Helper());
    std::vector<PluginRequest> calls = {LoadRequest(BesideTest(FromUtf8(row.file)))};
    for (PluginRequest const& request : HostCalls()) {
        calls.push_back(request);
    }
    ScopedHandle helper;
    bool broke = false;
    for (PluginRequest const& request : calls) {
        bool const breaks = row.kind != HostileBreak::NoVersion && request.call == row.call &&
                            (request.call != PluginCall::EnumerateProgrammableFunction || request.event.key == row.index);
        auto const start = Clock::now();
        CallResult result;
        if (broke) {
            // After a fatal break nothing more is taken.
            EXPECT_FALSE(sandbox.Begin(request)) << CallName(request.call);
            EXPECT_EQ(sandbox.Result().outcome, CallOutcome::HelperFailed);
            EXPECT_NE(sandbox.Result().failure, "");
            break;
        }
        ASSERT_TRUE(sandbox.Begin(request)) << sandbox.Result().failure;
        if (!helper) {
            // Opened while the sandbox still holds the helper, so the id is its.
            helper.Reset(OpenProcess(SYNCHRONIZE, FALSE, sandbox.HelperPid()));
            ASSERT_TRUE(helper) << "error " << GetLastError();
        }
        while (!sandbox.Poll()) {
            Sleep(5);
        }
        result = sandbox.Result();
        auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        if (!breaks) {
            ExpectRightAnswer(request, result);
            continue;
        }
        std::printf("%s: %s %s, code %s, error %lu, after %lld ms\n", row.file, CallName(result.call),
                    OutcomeName(result.outcome), Hex(result.code, 8).c_str(), result.load.error,
                    static_cast<long long>(ms));
        std::string const why = Describe(result);
        DWORD const limit = request.call == PluginCall::Load ? LoadLimitMs : CallLimitMs;
        switch (row.kind) {
        case HostileBreak::Hang:
            EXPECT_EQ(result.outcome, CallOutcome::TimedOut) << why;
            EXPECT_EQ(result.limitMs, limit) << why;
            EXPECT_GE(ms, static_cast<long long>(limit) - 100) << "gave up before the limit: " << why;
            EXPECT_LT(ms, static_cast<long long>(limit) + 3000) << "waited well past the limit: " << why;
            broke = true;
            break;
        case HostileBreak::Crash:
            if (result.outcome == CallOutcome::Answered && request.call == PluginCall::Load) {
                // A loader may catch an exception in DllMain and fail the load.
                EXPECT_EQ(result.load.outcome, LoadOutcome::CannotLoad) << why;
                EXPECT_TRUE(result.load.error == ERROR_NOACCESS || result.load.error == ERROR_DLL_INIT_FAILED)
                    << why;
                EXPECT_TRUE(sandbox.Begin(Request(PluginCall::WhatKeysDoYouWant)) == false &&
                            sandbox.Result().failure == "no plug-in is loaded") << why;
                return;
            }
            EXPECT_EQ(result.outcome, CallOutcome::Crashed) << why;
            EXPECT_EQ(result.code, static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION)) << why;
            broke = true;
            break;
        case HostileBreak::Exit:
            EXPECT_EQ(result.outcome, CallOutcome::Ended) << why;
            EXPECT_EQ(result.code, HostileExitCode) << why;
            broke = true;
            break;
        case HostileBreak::Refuse:
            ASSERT_EQ(result.outcome, CallOutcome::Answered) << why;
            EXPECT_EQ(result.load.outcome, LoadOutcome::CannotLoad) << why;
            EXPECT_EQ(result.load.error, static_cast<DWORD>(ERROR_DLL_INIT_FAILED)) << why;
            EXPECT_FALSE(sandbox.Loaded()) << why;
            // Nothing to call, but the helper has nothing to answer for either.
            EXPECT_FALSE(sandbox.Begin(Request(PluginCall::WhatKeysDoYouWant))) << why;
            EXPECT_EQ(sandbox.Result().failure, "no plug-in is loaded") << why;
            EXPECT_EQ(WaitForSingleObject(helper.Get(), 0), static_cast<DWORD>(WAIT_TIMEOUT)) << why;
            return;
        case HostileBreak::WrongAnswer:
            ASSERT_EQ(result.outcome, CallOutcome::Answered) << why;
            if (request.call == PluginCall::WhatKeysDoYouWant) {
                EXPECT_EQ(result.value, row.value) << why;
            } else {
                EXPECT_EQ(result.name, row.name) << why;
                EXPECT_EQ(result.text, row.name == NameAnswer::Text ? row.text : "") << why;
                if (row.value != 0) {
                    EXPECT_EQ(result.value, row.value) << why;
                }
                EXPECT_NE(result.value, 0u) << why;
            }
            EXPECT_TRUE(sandbox.Loaded()) << "a wrong answer is no reason to end the helper: " << why;
            break;
        case HostileBreak::NoVersion:
            break;
        case HostileBreak::ExitLater: {
            // It answered right; its process ends a moment later. The next
            // call finds it gone and names the call after which it went.
            ASSERT_EQ(result.outcome, CallOutcome::Answered) << why;
            ExpectRightAnswer(request, result);
            EXPECT_TRUE(Gone(helper)) << "the helper still runs " << HostileLaterMs << " ms on: " << why;
            ASSERT_TRUE(sandbox.Begin(Request(PluginCall::AreYouInFocus))) << sandbox.Result().failure;
            while (!sandbox.Poll()) {
                Sleep(5);
            }
            CallResult const next = sandbox.Result();
            EXPECT_EQ(next.outcome, CallOutcome::Ended) << Describe(next);
            EXPECT_EQ(next.code, HostileExitCode) << Describe(next);
            EXPECT_TRUE(next.endedBetweenCalls) << Describe(next);
            EXPECT_STREQ(CallName(next.endedAfter), CallName(row.call)) << Describe(next);
            broke = true;
            break;
        }
        }
        if (broke) {
            EXPECT_TRUE(Gone(helper)) << "the helper still runs: " << why;
            EXPECT_FALSE(sandbox.Loaded()) << why;
        }
    }
    EXPECT_TRUE(broke || row.kind == HostileBreak::WrongAnswer || row.kind == HostileBreak::NoVersion)
        << "no call broke";
}

// A plug-in that ends its process after a call returned, seen by watching the
// helper with no call out: the end is named after that call. While it runs,
// and while a call is out, nothing is seen.
TEST(PluginSandboxTest, AnEndAfterACallReturnedIsSeenWithoutAnotherCall)
{
    HostilePlugin const& row = HostilePluginFor(HostileFault::ExitAfterHandleKey);
    PluginSandbox sandbox(Helper());
    ASSERT_EQ(sandbox.Call(LoadRequest(BesideTest(FromUtf8(row.file)))).outcome, CallOutcome::Answered);
    EXPECT_FALSE(sandbox.EndedSinceLastAnswer(0)) << "the helper runs";
    ASSERT_TRUE(sandbox.Begin(Request(PluginCall::HandleKey, {FixedKey, 30, 1}))) << sandbox.Result().failure;
    EXPECT_FALSE(sandbox.EndedSinceLastAnswer(0)) << "a call is out";
    while (!sandbox.Poll()) {
        Sleep(5);
    }
    ASSERT_EQ(sandbox.Result().outcome, CallOutcome::Answered) << Describe(sandbox.Result());
    ASSERT_TRUE(sandbox.EndedSinceLastAnswer(5000)) << "the helper did not end";
    CallResult const end = sandbox.Result();
    EXPECT_EQ(end.outcome, CallOutcome::Ended) << Describe(end);
    EXPECT_EQ(end.code, HostileExitCode) << Describe(end);
    EXPECT_TRUE(end.endedBetweenCalls) << Describe(end);
    EXPECT_STREQ(CallName(end.endedAfter), "HandleKey") << Describe(end);
    EXPECT_FALSE(sandbox.EndedSinceLastAnswer(0)) << "an end is seen once";
    EXPECT_FALSE(sandbox.Begin(Request(PluginCall::AreYouInFocus))) << "a helper that ended takes no more calls";
}

// The helper's reader of a returned name, on names that end at its limit
// and on names that run into pages it must not read: the longest name it
// gives is NameLimit - 1 bytes, and a guard page is never touched (touching
// one raises an exception here, which fails the test).
TEST(ReadUntrustedNameTest, NamesUpToTheLimitAndPagesNotToRead)
{
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    DWORD const page = system.dwPageSize;
    auto* const pages = static_cast<char*>(VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    // A name of `length` bytes ending `gap` bytes before the second page.
    auto const nameBefore = [&](DWORD length, DWORD gap) {
        std::memset(pages, 'A', page);
        char* const name = pages + page - gap - length;
        if (gap != 0) {
            name[length] = '\0';
        }
        return name;
    };
    DWORD old = 0;
    struct Case {
        char const* what;
        DWORD length;
        DWORD gap; // 0: no zero before the second page
        DWORD protect; // the second page's
        NameAnswer answer;
    } const cases[] = {
        {"NameLimit - 1 bytes and a zero: the longest name", NameLimit - 1, 1, PAGE_READWRITE, NameAnswer::Text},
        {"NameLimit bytes and a zero", NameLimit, 1, PAGE_READWRITE, NameAnswer::Unterminated},
        {"no zero before a guard page", 100, 0, PAGE_READWRITE | PAGE_GUARD, NameAnswer::Unterminated},
        {"no zero before a page that cannot be read", 100, 0, PAGE_NOACCESS, NameAnswer::Unterminated},
    };
    for (Case const& c : cases) {
        ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_READWRITE, &old));
        std::memset(pages + page, 'B', page);
        char* const name = nameBefore(c.length, c.gap);
        ASSERT_TRUE(VirtualProtect(pages + page, page, c.protect, &old)) << c.what;
        std::string text;
        EXPECT_EQ(static_cast<int>(ReadUntrustedName(name, text)), static_cast<int>(c.answer)) << c.what;
        EXPECT_EQ(text.size(), c.answer == NameAnswer::Text ? c.length : text.size()) << c.what;
    }
    ASSERT_TRUE(VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    std::string text;
    EXPECT_EQ(static_cast<int>(ReadUntrustedName(pages + page, text)), static_cast<int>(NameAnswer::BadPointer));
    EXPECT_EQ(static_cast<int>(ReadUntrustedName(nullptr, text)), static_cast<int>(NameAnswer::Null));
    VirtualFree(pages, 0, MEM_RELEASE);
}

std::string HostileName(::testing::TestParamInfo<HostilePlugin> const& info)
{
    std::string const file = info.param.file;
    return file.substr(0, file.find('.'));
}

INSTANTIATE_TEST_SUITE_P(Faults, HostilePluginTest, ::testing::ValuesIn(HostilePlugins), HostileName);

TEST(PluginSandboxTest, PollNeverWaitsForACallThatHangs)
{
    PluginSandbox sandbox(Helper());
    HostilePlugin const& row = HostilePluginFor(HostileFault::HangInAreYouInFocus);
    ASSERT_EQ(sandbox.Call(LoadRequest(BesideTest(FromUtf8(row.file)))).outcome, CallOutcome::Answered);
    ASSERT_TRUE(sandbox.Begin(Request(PluginCall::AreYouInFocus)));
    EXPECT_TRUE(sandbox.Busy());
    // One call at a time: another is refused while it is out.
    EXPECT_FALSE(sandbox.Begin(Request(PluginCall::WhatKeysDoYouWant)));
    EXPECT_NE(sandbox.Result().failure.find("still out"), std::string::npos) << sandbox.Result().failure;
    int polls = 0;
    long long slowest = 0;
    for (bool done = false; !done; ++polls) {
        auto const start = Clock::now();
        done = sandbox.Poll();
        auto const ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        // A Poll that waited for the call would take its whole limit, and
        // leave too few polls below. The last one ends the helper, which a
        // loaded machine may take seconds over.
        if (!done) {
            slowest = ms > slowest ? ms : slowest;
            ASSERT_LT(ms, CallLimitMs) << "Poll waited";
        }
        Sleep(20);
    }
    EXPECT_GT(polls, 10) << "the call was over too soon to tell";
    EXPECT_EQ(sandbox.Result().outcome, CallOutcome::TimedOut) << Describe(sandbox.Result());
    EXPECT_FALSE(sandbox.Busy());
    std::printf("%d polls, the slowest %lld ms\n", polls, slowest);
}

// As when a test runner starts the check: the check itself in a job that lets
// no child break away. The helper still runs (in a job of its own, nested in
// that one, where Windows nests jobs), and a hang still ends it.
TEST(PluginSandboxTest, WorksWhenTheCheckItselfRunsInAJob)
{
    ScopedHandle const outer(CreateJobObjectW(nullptr, nullptr));
    ASSERT_TRUE(outer && AssignProcessToJobObject(outer.Get(), GetCurrentProcess())) << GetLastError();
    PluginSandbox sandbox(Helper());
    HostilePlugin const& row = HostilePluginFor(HostileFault::HangInHandleKey);
    CallResult const load = sandbox.Call(LoadRequest(BesideTest(FromUtf8(row.file))));
    ASSERT_EQ(load.load.outcome, LoadOutcome::Loaded) << Describe(load);
    ScopedHandle const helper(OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, sandbox.HelperPid()));
    BOOL inOuter = FALSE;
    ASSERT_TRUE(IsProcessInJob(helper.Get(), outer.Get(), &inOuter)) << GetLastError();
    EXPECT_TRUE(inOuter) << "the helper left the check's job, so this is not the case it tests";
    EXPECT_EQ(sandbox.Call(Request(PluginCall::WhatKeysDoYouWant)).value, ExpectedKeyMask);
    EXPECT_EQ(sandbox.Call(Request(PluginCall::HandleKey, {FixedKey, 30, 1})).outcome, CallOutcome::TimedOut);
    EXPECT_TRUE(Gone(helper));
}

TEST(PluginSandboxTest, TheLoadersReportComesThroughAndNothingCanBeCalledAfterIt)
{
    struct Case {
        wchar_t const* file;
        LoadOutcome outcome;
        DWORD error;
        char const* missing;
        char const* decorated;
    } const cases[] = {
        {L"no-such-plugin.dll", LoadOutcome::CannotLoad, ERROR_MOD_NOT_FOUND, "", ""},
        {L"remote_host_probe_no_handle_key.dll", LoadOutcome::MissingExport, 0, "HandleKey", ""},
        {L"module_decorated_plugin.dll", LoadOutcome::MissingExport, 0, "Configure, HandleKey",
         "_Configure@4, HandleKey@12, _HandleKey"},
    };
    for (Case const& c : cases) {
        std::string const why = Utf8(c.file);
        PluginSandbox sandbox(Helper());
        CallResult const load = sandbox.Call(LoadRequest(BesideTest(c.file)));
        ASSERT_EQ(load.outcome, CallOutcome::Answered) << why << ": " << Describe(load);
        EXPECT_EQ(load.load.outcome, c.outcome) << why;
        EXPECT_EQ(load.load.error, c.error) << why;
        EXPECT_EQ(load.load.missing, c.missing) << why;
        EXPECT_EQ(load.load.decorated, c.decorated) << why;
        EXPECT_EQ(load.loadedFrom, L"") << why;
        EXPECT_FALSE(sandbox.Loaded()) << why;
        EXPECT_FALSE(sandbox.Begin(Request(PluginCall::WhatKeysDoYouWant))) << why;
        EXPECT_EQ(sandbox.Result().failure, "no plug-in is loaded") << why;
    }
}

// A plug-in that writes to standard output as it loads and in every call,
// and gives names with tabs, quotes and a byte above 0x7F: none of it may
// reach the answers, and every byte and full 32-bit slot comes through.
TEST(PluginSandboxTest, WhatThePluginWritesOrNamesCannotBreakTheAnswers)
{
    PluginSandbox sandbox(Helper());
    ASSERT_EQ(sandbox.Call(LoadRequest(BesideTest(L"remote_host_probe.dll"))).load.outcome, LoadOutcome::Loaded);
    struct Case {
        PluginRequest request;
        DWORD value;
        NameAnswer name;
        char const* text;
    } const cases[] = {
        {Request(PluginCall::WhatKeysDoYouWant), 0x80000001, NameAnswer::Null, ""},
        {Request(PluginCall::EnumerateProgrammableFunction, {0, 0, 0}), 0, NameAnswer::Text, "plain name"},
        {Request(PluginCall::EnumerateProgrammableFunction, {0, 1, 0}), 0, NameAnswer::Text,
         "tab\there \"quoted\" back\\slash \xE9"},
        {Request(PluginCall::EnumerateProgrammableFunction, {0, 2, 0}), 0, NameAnswer::Null, ""},
        {Request(PluginCall::AreYouInFocus), 2, NameAnswer::Null, ""},
        {Request(PluginCall::HandleKey, {0xFFFFFFFF, 0xFFFF0026, 0x10001}), 7, NameAnswer::Null, ""},
    };
    for (Case const& c : cases) {
        CallResult const result = sandbox.Call(c.request);
        std::string const why = Describe(result);
        ASSERT_EQ(result.outcome, CallOutcome::Answered) << why;
        EXPECT_EQ(result.name, c.name) << why;
        EXPECT_EQ(result.text, c.text) << why;
        if (c.request.call != PluginCall::EnumerateProgrammableFunction) {
            EXPECT_EQ(result.value, c.value) << why;
        }
    }
    EXPECT_TRUE(sandbox.Loaded());
}

// A copy of the plug-in in a folder whose name no ANSI code page holds.
TEST(PluginSandboxTest, LoadsByAWidePathAndSaysWhereFrom)
{
    wchar_t temp[MAX_PATH] = L"";
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    std::wstring const folder =
        std::wstring(temp) + L"sandbox \u00DCn\u00EFc\u00F8de \u2713 \u6E2C\u8A66 " + std::to_wstring(GetCurrentProcessId());
    std::wstring const copy = folder + L"\\" + ModuleFileNameW;
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr)) << GetLastError();
    ASSERT_TRUE(CopyFileW(BesideTest(ModuleFileNameW).c_str(), copy.c_str(), TRUE)) << GetLastError();
    {
        PluginSandbox sandbox(Helper());
        CallResult const load = sandbox.Call(LoadRequest(copy));
        EXPECT_EQ(load.load.outcome, LoadOutcome::Loaded) << Describe(load);
        EXPECT_EQ(lstrcmpiW(load.loadedFrom.c_str(), copy.c_str()), 0) << Utf8(load.loadedFrom);
        EXPECT_EQ(sandbox.Call(Request(PluginCall::WhatKeysDoYouWant)).value, ExpectedKeyMask);
    }
    EXPECT_TRUE(DeleteFileW(copy.c_str())) << GetLastError();
    EXPECT_TRUE(RemoveDirectoryW(folder.c_str())) << GetLastError();
}

TEST(PluginSandboxTest, RefusesCallsItCannotMake)
{
    PluginSandbox before(Helper());
    EXPECT_FALSE(before.Begin(Request(PluginCall::WhatKeysDoYouWant)));
    EXPECT_EQ(before.Result().outcome, CallOutcome::HelperFailed);
    EXPECT_EQ(before.Result().failure, "no plug-in is loaded");
    EXPECT_EQ(before.HelperPid(), 0u) << "nothing to start a helper for";

    PluginSandbox twice(Helper());
    ASSERT_EQ(twice.Call(LoadRequest(BesideTest(ModuleFileNameW))).load.outcome, LoadOutcome::Loaded);
    EXPECT_FALSE(twice.Begin(LoadRequest(BesideTest(ModuleFileNameW))));
    EXPECT_EQ(twice.Result().outcome, CallOutcome::HelperFailed);
    EXPECT_TRUE(twice.Loaded()) << "a refused load leaves the first one";

    PluginSandbox nowhere(BesideTest(L"no-such-helper.exe"));
    EXPECT_FALSE(nowhere.Begin(LoadRequest(BesideTest(ModuleFileNameW))));
    EXPECT_EQ(nowhere.Result().outcome, CallOutcome::HelperFailed);
    EXPECT_NE(nowhere.Result().failure.find("could not be started"), std::string::npos) << nowhere.Result().failure;
    EXPECT_FALSE(nowhere.Begin(LoadRequest(BesideTest(ModuleFileNameW))));
    EXPECT_NE(nowhere.Result().failure.find("gone"), std::string::npos) << nowhere.Result().failure;
}

// Every answer the helper writes reads back as it was, whatever bytes a name
// or path holds.
TEST(PluginProtocolTest, AnswersAndRequestsReadBackAsWritten)
{
    std::string everyByte;
    for (int byte = 1; byte < 256; ++byte) {
        everyByte += static_cast<char>(byte);
    }
    auto const answer = [](PluginCall call) {
        CallResult result;
        result.call = call;
        result.outcome = CallOutcome::Answered;
        return result;
    };
    std::vector<CallResult> results;
    CallResult loaded = answer(PluginCall::Load);
    loaded.loadedFrom = L"C:\\Pl\u00FCg-ins \u6E2C\\Nivolta.dll";
    results.push_back(loaded);
    CallResult missing = answer(PluginCall::Load);
    missing.load = {LoadOutcome::MissingExport, 0, "Configure, HandleKey", "_HandleKey"};
    results.push_back(missing);
    CallResult cannot = answer(PluginCall::Load);
    cannot.load = {LoadOutcome::CannotLoad, ERROR_BAD_EXE_FORMAT, "", ""};
    results.push_back(cannot);
    CallResult mask = answer(PluginCall::WhatKeysDoYouWant);
    mask.value = 0xFFFFFFFF;
    results.push_back(mask);
    CallResult name = answer(PluginCall::EnumerateProgrammableFunction);
    name.name = NameAnswer::Text;
    name.value = 0x10003000;
    name.text = everyByte;
    results.push_back(name);
    CallResult empty = name;
    empty.text = "";
    results.push_back(empty);
    CallResult bad = answer(PluginCall::EnumerateProgrammableFunction);
    bad.name = NameAnswer::BadPointer;
    bad.value = 1;
    results.push_back(bad);
    CallResult unterminated = bad;
    unterminated.name = NameAnswer::Unterminated;
    results.push_back(unterminated);
    results.push_back(answer(PluginCall::EnumerateProgrammableFunction));
    CallResult key = answer(PluginCall::HandleKey);
    key.value = 1;
    key.error = ERROR_INVALID_WINDOW_HANDLE;
    results.push_back(key);

    for (CallResult const& written : results) {
        std::string const line = AnswerLine(written);
        std::string const why = line;
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line, ending in LF: " << why;
        CallResult read;
        std::string error;
        ASSERT_TRUE(ParseAnswer(line.substr(0, line.size() - 1), written.call, read, error)) << error << why;
        EXPECT_EQ(read.outcome, CallOutcome::Answered) << why;
        EXPECT_EQ(read.value, written.value) << why;
        EXPECT_EQ(read.error, written.error) << why;
        EXPECT_EQ(read.load.outcome, written.load.outcome) << why;
        EXPECT_EQ(read.load.error, written.load.error) << why;
        EXPECT_EQ(read.load.missing, written.load.missing) << why;
        EXPECT_EQ(read.load.decorated, written.load.decorated) << why;
        EXPECT_EQ(read.loadedFrom, written.loadedFrom) << why;
        EXPECT_EQ(read.name, written.name) << why;
        EXPECT_EQ(read.text, written.text) << why;
    }

    std::vector<PluginRequest> const requests = {
        LoadRequest(L"C:\\Pl\u00FCg-ins \u6E2C \"x\"\\Nivolta.dll"),
        Request(PluginCall::WhatKeysDoYouWant),
        Request(PluginCall::EnumerateProgrammableFunction, {0, 0xFFFFFFFF, 0}),
        Request(PluginCall::AreYouInFocus),
        Request(PluginCall::HandleKey, {1, 0xFFFF0026, 0x10001}),
    };
    for (PluginRequest const& written : requests) {
        std::string const line = RequestLine(written);
        std::string const why = line;
        ASSERT_EQ(line.find('\n'), line.size() - 1) << why;
        PluginRequest read;
        std::string error;
        ASSERT_TRUE(ParseRequest(line.substr(0, line.size() - 1), read, error)) << error << why;
        EXPECT_EQ(read.call, written.call) << why;
        EXPECT_EQ(read.path, written.path) << why;
        EXPECT_EQ(read.event.programmable, written.event.programmable) << why;
        EXPECT_EQ(read.event.key, written.event.key) << why;
        EXPECT_EQ(read.event.state, written.event.state) << why;
    }
}

// The parent trusts no line: anything but an answer to the call out is
// refused with why, and a crash report is taken only as one.
TEST(PluginProtocolTest, ReadsOnlyAnAnswerToTheCallOut)
{
    struct Case {
        char const* line;
        PluginCall call;
        bool read;
        CallOutcome outcome;
    } const cases[] = {
        {"AreYouInFocus 0x1", PluginCall::AreYouInFocus, true, CallOutcome::Answered},
        {"crashed 0xC0000005 HandleKey", PluginCall::HandleKey, true, CallOutcome::Crashed},
        {"crashed 0xC00000FD idle", PluginCall::AreYouInFocus, true, CallOutcome::Crashed},
        {"", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"AreYouInFocus", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"AreYouInFocus 0x1 0x2", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"AreYouInFocus  0x1", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"AreYouInFocus 0x1 ", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"AreYouInFocus 0x100000000", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"AreYouInFocus -1", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"WhatKeysDoYouWant 0x7A9A", PluginCall::AreYouInFocus, false, CallOutcome::HelperFailed},
        {"EnumerateProgrammableFunction text 0x1000 41A", PluginCall::EnumerateProgrammableFunction, false,
         CallOutcome::HelperFailed},
        {"EnumerateProgrammableFunction text 0x1000 4G", PluginCall::EnumerateProgrammableFunction, false,
         CallOutcome::HelperFailed},
        {"EnumerateProgrammableFunction text 0x0 41", PluginCall::EnumerateProgrammableFunction, false,
         CallOutcome::HelperFailed},
        {"EnumerateProgrammableFunction text 0x1000", PluginCall::EnumerateProgrammableFunction, false,
         CallOutcome::HelperFailed},
        {"EnumerateProgrammableFunction null 0x0", PluginCall::EnumerateProgrammableFunction, false,
         CallOutcome::HelperFailed},
        {"EnumerateProgrammableFunction maybe 0x1000", PluginCall::EnumerateProgrammableFunction, false,
         CallOutcome::HelperFailed},
        {"loading loaded 0x0 - -", PluginCall::Load, false, CallOutcome::HelperFailed},
        {"loading fine 0x0 - - -", PluginCall::Load, false, CallOutcome::HelperFailed},
        {"probe loaded", PluginCall::Load, false, CallOutcome::HelperFailed},
        {"HandleKey 0x1", PluginCall::HandleKey, false, CallOutcome::HelperFailed},
        {"crashed", PluginCall::HandleKey, false, CallOutcome::HelperFailed},
        {"crashed 0xC0000005 Configure", PluginCall::HandleKey, false, CallOutcome::HelperFailed},
        {"crashed later HandleKey", PluginCall::HandleKey, false, CallOutcome::HelperFailed},
        {"refused 6E6F20706C75672D696E", PluginCall::HandleKey, false, CallOutcome::HelperFailed},
        {"\x01\xFF garbage", PluginCall::HandleKey, false, CallOutcome::HelperFailed},
    };
    for (Case const& c : cases) {
        std::string const why = Printable(c.line);
        CallResult result;
        std::string error;
        EXPECT_EQ(ParseAnswer(c.line, c.call, result, error), c.read) << error << why;
        if (c.read) {
            EXPECT_EQ(result.outcome, c.outcome) << why;
            EXPECT_EQ(result.call, c.call) << why;
        } else {
            EXPECT_NE(error, "") << why;
            EXPECT_EQ(error.find_first_of("\r\n"), std::string::npos) << "a message of one line" << why;
        }
    }
}

} // namespace
