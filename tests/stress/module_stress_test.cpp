// The real Nivolta.dll in the test process, without the stand-in player:
// loaded and freed a thousand times, and with its own imports from user32
// redirected to recording wrappers that can refuse a post or destroy the
// window found before it is posted to.
#include "player/player_window.h"
#include "tests/support/arrivals.h"
#include "tests/support/call_record.h"
#include "tests/support/key_cases.h"
#include "tests/support/plugin_calls.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Load and unload

struct ProcessFigures {
    // Stays 0 in workingSet and pagefileUsage when K32GetProcessMemoryInfo fails. Growth between
    // two failed measurements would then read as 0, so the test checks separately that the working
    // set is not 0.
    DWORD handles = 0;        // GetProcessHandleCount, or the probe below where that gives nothing
    SIZE_T workingSet = 0;    // K32GetProcessMemoryInfo
    SIZE_T pagefileUsage = 0; // K32GetProcessMemoryInfo
    SIZE_T committed = 0;     // committed pages of the whole address space, by VirtualQuery
};

// Where GetProcessHandleCount reports nothing (Wine answers 0), the value of a
// fresh handle stands in: handles are given the lowest free slot, so each
// handle that stays open pushes the next one up by one slot.
DWORD HandleProbe()
{
    // The event lives only until this function returns, so probing takes no slot itself. A second
    // probe gives the same value as long as no other handle was opened or closed in between.
    ScopedHandle const probe(CreateEventA(nullptr, FALSE, FALSE, nullptr));
    // Handle values are multiples of 4, so dividing turns them into slot numbers: 0x1C gives 7,
    // and with one more handle left open the next probe gets 0x20, which gives 8.
    return static_cast<DWORD>(reinterpret_cast<UINT_PTR>(probe.Get()) / 4);
}

// A successful call that reports 0 counts as not working, because a running process has handles
// open. Measure uses this to choose its source and the test to label the printed figure.
bool HandleCountWorks()
{
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) && count != 0;
}

// Walks the address space from 0, one region at a time, each step starting where the last region
// ended. VirtualQuery returns 0 past the last address a program may use, which ends the loop. Free
// and merely reserved regions are stepped over but not added.
SIZE_T CommittedBytes()
{
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION region;
    for (BYTE const* address = nullptr; VirtualQuery(address, &region, sizeof region) == sizeof region;
         address = static_cast<BYTE const*>(region.BaseAddress) + region.RegionSize) {
        if (region.State == MEM_COMMIT) {
            total += region.RegionSize;
        }
    }
    return total;
}

ProcessFigures Measure()
{
    ProcessFigures figures;
    // Both figures that are compared must come from the same source, since a handle count and a
    // slot number are not comparable. The choice depends only on whether the system reports a
    // count, so it does not change between measurements.
    if (!HandleCountWorks() || !GetProcessHandleCount(GetCurrentProcess(), &figures.handles)) {
        figures.handles = HandleProbe();
    }
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    if (K32GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory)) {
        figures.workingSet = memory.WorkingSetSize;
        figures.pagefileUsage = memory.PagefileUsage;
    }
    figures.committed = CommittedBytes();
    return figures;
}

// The first loads can make the system and the C runtime allocate things they keep for the life of
// the process. These cycles run before the first measurement, so that such one-time growth is not
// taken for a leak.
constexpr int WarmUpCycles = 100;
constexpr int MeasuredCycles = 1000;
// Growth allowed over the measured cycles: a leak of one handle or one page
// per cycle would exceed these many times over.
constexpr long MaxHandleGrowth = 16;
// Spread over 1000 cycles, 524288 bytes allow about 524 bytes a cycle. A leaked 4 KiB page per
// cycle would add 4096000 bytes, nearly eight times the limit.
constexpr long MaxMemoryGrowth = 512 * 1024;

// One load cycle of the module at `path` with calls between: every export
// that needs no player.
void LoadCallFree(std::wstring const& path, int cycle)
{
    Plugin plugin;
    // ASSERT_EQ returns from this function only, not from the test that called it. The calling
    // loops therefore check HasFatalFailure() before each new cycle.
    ASSERT_EQ(LoadModule(plugin, path), "") << "cycle " << cycle;
    EXPECT_EQ(Hex(plugin.whatKeysDoYouWant()), Hex(ExpectedKeyMask)) << "cycle " << cycle;
    EXPECT_STREQ(plugin.enumerateProgrammableFunction(0), ProgrammableFunctionNames[0]) << "cycle " << cycle;
    // The names have the indexes 0 to 6, so 7 is the first index past the end and must give null.
    EXPECT_EQ(plugin.enumerateProgrammableFunction(7), nullptr) << "cycle " << cycle;
    EXPECT_EQ(plugin.handleKey(0, 23, 1), 0u) << "cycle " << cycle << ": no player window exists";
    EXPECT_EQ(plugin.areYouInFocus(), 0u) << "cycle " << cycle << ": no player window exists";
    FreePlugin(plugin);
    // Windows counts the loads of a module and unmaps it only when the last one is freed. Were it
    // still mapped here, the following cycles would merely raise and lower that count and the test
    // would no longer exercise loading.
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "cycle " << cycle << ": still mapped after FreePlugin";
}

// Runs in three stages: proves that the figures react to a known leak, warms up, then compares the
// figures before and after the measured cycles. It prints them before checking, so the numbers are
// there even when a check fails.
TEST(LoadUnloadTest, ThousandLoadCyclesLeaveNoHandlesOrMemoryBehind)
{
    ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr) << "a player window is left over from elsewhere";
    std::wstring const path = ModulePath();
    ASSERT_EQ(GetModuleHandleW(path.c_str()), nullptr) << "the module must not be loaded already";

    {
        // The figures must notice a leak: one handle and one MiB held open.
        ProcessFigures const clean = Measure();
        // With the slot probe, this event takes the slot the first probe has just given back, so
        // the second probe lands one slot higher. With the real count, the figure rises by one as
        // well. Either way the difference is exactly 1.
        ScopedHandle held(CreateEventA(nullptr, FALSE, FALSE, nullptr));
        void* const memory = VirtualAlloc(nullptr, 1 << 20, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
        ProcessFigures const leaking = Measure();
        // Both are given back before the assertions, so a failed assertion cannot leave them open.
        held.Reset();
        VirtualFree(memory, 0, MEM_RELEASE);
        // Exact equality is possible because nothing else is meant to open handles or commit
        // memory between the two measurements.
        ASSERT_EQ(leaking.handles, clean.handles + 1) << "the handle figure does not see a handle left open";
        ASSERT_EQ(leaking.committed, clean.committed + (1 << 20)) << "the committed figure does not see 1 MiB more";
    }
    for (int cycle = 0; cycle < WarmUpCycles && !HasFatalFailure(); ++cycle) {
        LoadCallFree(path, cycle);
    }
    ProcessFigures const before = Measure();
    DWORD const start = GetTickCount();
    for (int cycle = 0; cycle < MeasuredCycles && !HasFatalFailure(); ++cycle) {
        // Numbering goes on after the warm-up, so a failure in the first measured cycle is
        // reported as cycle 100.
        LoadCallFree(path, WarmUpCycles + cycle);
    }
    // Unsigned subtraction gives the right time even if the tick counter wraps to 0 between the
    // two readings.
    DWORD const elapsed = GetTickCount() - start;
    ProcessFigures const after = Measure();

    // Converts before subtracting, so that shrinking gives a negative number instead of a huge
    // unsigned one: 40 to 38 gives -2, which is within the limit.
    auto growth = [](SIZE_T from, SIZE_T to) { return static_cast<long>(to) - static_cast<long>(from); };
    long const handleGrowth = growth(before.handles, after.handles);
    std::printf("%d load cycles after %d warm-up cycles, %lu ms:\n", MeasuredCycles, WarmUpCycles, elapsed);
    std::printf("  %-34s %8lu -> %8lu  (%+ld)\n",
                HandleCountWorks() ? "handles (GetProcessHandleCount)" : "handles (next free handle slot)",
                before.handles, after.handles, handleGrowth);
    // The pointer to member lets one table serve both the printed report and the limit checks, so
    // a new memory figure needs only a new row.
    struct MemoryRow {
        char const* name;
        SIZE_T ProcessFigures::*field;
    };
    constexpr MemoryRow memoryRows[] = {
        {"working set (KiB)", &ProcessFigures::workingSet},
        {"pagefile usage (KiB)", &ProcessFigures::pagefileUsage},
        {"committed address space (KiB)", &ProcessFigures::committed},
    };
    for (MemoryRow const& row : memoryRows) {
        std::printf("  %-34s %8lu -> %8lu  (%+ld bytes)\n", row.name,
                    static_cast<unsigned long>(before.*row.field / 1024),
                    static_cast<unsigned long>(after.*row.field / 1024), growth(before.*row.field, after.*row.field));
    }

    EXPECT_LE(handleGrowth, MaxHandleGrowth) << "handles " << Hex(before.handles) << " -> " << Hex(after.handles);
    ASSERT_NE(before.workingSet, 0u) << "K32GetProcessMemoryInfo gave no working set";
    for (MemoryRow const& row : memoryRows) {
        EXPECT_LE(growth(before.*row.field, after.*row.field), MaxMemoryGrowth)
            << row.name << ": " << Hex(before.*row.field) << " -> " << Hex(after.*row.field) << " bytes";
    }
}

// ---------------------------------------------------------------------------
// The module's own imports, redirected

using FindWindowAFunction = HWND(WINAPI*)(LPCSTR, LPCSTR);
using GetForegroundWindowFunction = HWND(WINAPI*)();
using PostMessageAFunction = BOOL(WINAPI*)(HWND, UINT, WPARAM, LPARAM);

// The calls the wrappers record, as the tests expect them.
std::string FindCall(LPCSTR className)
{
    // The title is expected as null, so a lookup that also named a window title would not match
    // this text.
    return CallText("FindWindowA", {TextArgument(className), TextArgument(nullptr)});
}

std::string const ForegroundCall = CallText("GetForegroundWindow");
// Only the name, without arguments: what was posted is compared separately, through the messages
// in the record.
std::string const PostCall = "PostMessageA";

// What the wrappers do and what they saw. The tests call the module from one
// thread only.
struct Hooks {
    // The real functions, as read from the module's import slots. They must be set before a
    // wrapper is put into a slot, because the wrappers call through them without a check.
    FindWindowAFunction findWindow = nullptr;
    GetForegroundWindowFunction getForegroundWindow = nullptr;
    PostMessageAFunction postMessage = nullptr;

    bool refusePosts = false;       // PostMessageA answers FALSE without posting
    bool destroyFoundWindow = false; // FindWindowA destroys what it found, then returns it

    CallRecord record;             // every call, in order, and every message posted
    std::vector<HWND> found;       // what each FindWindowA call answered
    std::vector<BOOL> postAnswers; // what each PostMessageA call answered

    // Forgets what was seen but keeps the real functions and the two fault switches, so a test can
    // set a switch once and clear between events.
    void ClearCalls()
    {
        record = CallRecord{};
        found.clear();
        postAnswers.clear();
    }
};

// Global because the wrappers have the plain signatures of the Windows functions and so have no
// parameter through which a test object could reach them.
Hooks hooks;

HWND WINAPI CountingFindWindowA(LPCSTR className, LPCSTR title)
{
    HWND const found = hooks.findWindow(className, title);
    hooks.record.Call("FindWindowA", {TextArgument(className), TextArgument(title)});
    hooks.found.push_back(found);
    // DestroyWindow works only on the thread that created the window, which holds here because the
    // tests create their windows and call the module on the same thread. The module then receives
    // a handle that was valid when found and is dead when used.
    if (hooks.destroyFoundWindow && found != nullptr) {
        DestroyWindow(found);
    }
    return found;
}

HWND WINAPI CountingGetForegroundWindow()
{
    hooks.record.Call("GetForegroundWindow");
    return hooks.getForegroundWindow();
}

BOOL WINAPI CountingPostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The attempt is recorded whether or not it is refused, so the tests can compare what the
    // module tried to post even when nothing reaches the queue.
    BOOL const result = hooks.refusePosts ? FALSE : hooks.postMessage(window, message, wParam, lParam);
    hooks.record.Post("PostMessageA", {window, message, wParam, lParam, false});
    hooks.postAnswers.push_back(result);
    return result;
}

// The import address table slot through which `module` calls `function`
// of `dll`, found by name in the import lookup table; null when absent.
void** FindImportSlot(HMODULE module, char const* dll, char const* function, std::string& error)
{
    auto const base = reinterpret_cast<BYTE*>(module);
    auto const dos = reinterpret_cast<IMAGE_DOS_HEADER const*>(base);
    auto const nt = reinterpret_cast<IMAGE_NT_HEADERS32 const*>(base + dos->e_lfanew);
    IMAGE_DATA_DIRECTORY const& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.VirtualAddress == 0) {
        error = "the module has no import directory";
        return nullptr;
    }
    for (auto descriptor = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR const*>(base + directory.VirtualAddress);
         descriptor->Name != 0; ++descriptor) {
        // DLL names are compared without regard to case, as Windows does, since the import table
        // may spell them either way.
        if (lstrcmpiA(reinterpret_cast<char const*>(base + descriptor->Name), dll) != 0) {
            continue;
        }
        if (descriptor->OriginalFirstThunk == 0) {
            error = std::string("no import lookup table for ") + dll;
            return nullptr;
        }
        // The two tables run in parallel. The loader overwrites the entries of the second with
        // function addresses, while the first keeps the names, so the name found at index i
        // identifies the slot at index i.
        auto const names = reinterpret_cast<IMAGE_THUNK_DATA32 const*>(base + descriptor->OriginalFirstThunk);
        auto const slots = reinterpret_cast<IMAGE_THUNK_DATA32*>(base + descriptor->FirstThunk);
        for (int i = 0; names[i].u1.AddressOfData != 0; ++i) {
            // An import by ordinal has no name to compare, and its value must not be followed as
            // an offset.
            if (IMAGE_SNAP_BY_ORDINAL32(names[i].u1.Ordinal)) {
                continue;
            }
            auto const byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME const*>(base + names[i].u1.AddressOfData);
            if (std::strcmp(reinterpret_cast<char const*>(byName->Name), function) == 0) {
                return reinterpret_cast<void**>(&slots[i].u1.Function);
            }
        }
    }
    error = std::string("no import of ") + function + " from " + dll;
    return nullptr;
}

// The import table may be read-only once the module is loaded, so the page is made writable for
// the one write and then given its former protection. False from the second VirtualProtect means
// that the value has been written but the protection was not put back.
bool WriteSlot(void** slot, void* value)
{
    DWORD protection = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &protection)) {
        return false;
    }
    *slot = value;
    DWORD ignored = 0;
    return VirtualProtect(slot, sizeof *slot, protection, &ignored) != FALSE;
}

// The last two fields stay null until SetUp has found the slot, which tells TearDown what there is
// to restore.
struct Redirect {
    char const* function;
    void* wrapper;
    void** slot = nullptr;
    void* original = nullptr;
};

LRESULT CALLBACK PlayerWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

class ImportFaultTest : public ::testing::Test {
protected:
    // Works in two passes: every slot is found and its original saved before the first is
    // overwritten. A missing import thus fails the setup while the module is still unchanged.
    void SetUp() override
    {
        ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr) << "a player window is left over from elsewhere";
        ASSERT_EQ(LoadModule(plugin_), "");
        std::string error;
        for (Redirect& r : redirects_) {
            r.slot = FindImportSlot(plugin_.module, "user32.dll", r.function, error);
            ASSERT_NE(r.slot, nullptr) << error;
            r.original = *r.slot;
        }
        // Also clears the fault switches and records left by the previous test, since `hooks`
        // outlives the fixture.
        hooks = Hooks{};
        hooks.findWindow = reinterpret_cast<FindWindowAFunction>(redirects_[0].original);
        hooks.getForegroundWindow = reinterpret_cast<GetForegroundWindowFunction>(redirects_[1].original);
        hooks.postMessage = reinterpret_cast<PostMessageAFunction>(redirects_[2].original);
        for (Redirect& r : redirects_) {
            ASSERT_TRUE(WriteSlot(r.slot, r.wrapper)) << "cannot write the import slot of " << r.function;
        }
    }

    // GoogleTest calls this even when SetUp failed, so entries may be only partly filled. The
    // slots lie inside the module's image and must be restored before FreePlugin unmaps it.
    void TearDown() override
    {
        for (Redirect& r : redirects_) {
            if (r.slot != nullptr && r.original != nullptr) {
                EXPECT_TRUE(WriteSlot(r.slot, r.original)) << "cannot restore the import slot of " << r.function;
                EXPECT_EQ(HandleHex(*r.slot), HandleHex(r.original)) << r.function;
            }
        }
        for (HWND window : windows_) {
            DestroyWindow(window); // fails harmlessly for a window a test destroyed
        }
        DrainQueue();
        FreePlugin(plugin_);
    }

    // A top-level window of the player's main (or video) class, owned by this thread.
    HWND CreatePlayerWindow(char const* className)
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = PlayerWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = className;
        RegisterClassA(&windowClass); // fails harmlessly when already registered
        HWND const window = CreateWindowExA(0, className, "", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                            nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        // A function that returns a value cannot use ASSERT_NE, so this only records the failure,
        // and callers check the handle themselves.
        EXPECT_NE(window, nullptr) << "CreateWindowExA(" << className << ") failed, error " << GetLastError();
        windows_.push_back(window);
        return window;
    }

    static void DrainQueue()
    {
        MSG msg;
        // A null window takes messages for every window of this thread. Without this, accepted
        // posts would pile up in the queue, as no message loop runs during the tests.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&msg);
        }
    }

    DWORD Send(KeyCase const& c)
    {
        return plugin_.handleKey(c.event.programmable, c.event.key, c.event.state);
    }

    Plugin plugin_;
    // The order matters: SetUp casts the originals to their function types by index, 0, 1 and 2.
    Redirect redirects_[3] = {
        {"FindWindowA", reinterpret_cast<void*>(&CountingFindWindowA)},
        {"GetForegroundWindow", reinterpret_cast<void*>(&CountingGetForegroundWindow)},
        {"PostMessageA", reinterpret_cast<void*>(&CountingPostMessageA)},
    };
    // Keeps the handles of destroyed windows too.
    std::vector<HWND> windows_;
};

// An event looks up the main window by class alone (any title), then posts
// or not; it never asks for the foreground.
void ExpectOneMainLookup(std::string const& call, bool posts)
{
    std::vector<std::string> expected{FindCall(PlayerMainClass)};
    if (posts) {
        expected.push_back(PostCall);
    }
    // Compares the whole list, so an extra call, a missing one or a changed order fails, not just
    // a wrong name.
    EXPECT_EQ(hooks.record.calls, expected) << call;
}

TEST_F(ImportFaultTest, RefusedPostAnswersZeroForEveryPostingEvent)
{
    HWND const main = CreatePlayerWindow(PlayerMainClass);
    ASSERT_NE(main, nullptr);
    for (bool refuse : {true, false}) {
        hooks.refusePosts = refuse;
        for (KeyCase const& c : PostingCases()) {
            std::string const call = Describe(c) + (refuse ? " with the post refused" : " with the post accepted");
            hooks.ClearCalls();
            // The module's answer must follow the post's result: 1 when it was accepted, 0 when
            // refused, with the same message attempted in both rounds.
            EXPECT_EQ(Send(c), refuse ? 0u : 1u) << call;
            ExpectOneMainLookup(call, true);
            EXPECT_EQ(CompareArrivals(ExpectedArrivals({c}, main), hooks.record.messages), "") << call;
        }
        DrainQueue();
    }

    // Refusal is switched on so that an answer of 1 shows that this event does not depend on a
    // post at all.
    hooks.refusePosts = true;
    hooks.ClearCalls();
    KeyCase const consumed = ConsumedCase();
    EXPECT_EQ(Send(consumed), 1u) << Describe(consumed) << " is consumed without a post, refused or not";
    ExpectOneMainLookup(Describe(consumed), false);
}

TEST_F(ImportFaultTest, WindowDestroyedBetweenLookupAndPostAnswersZero)
{
    hooks.destroyFoundWindow = true;
    for (KeyCase const& c : PostingCases()) {
        std::string const call = Describe(c) + " with the window destroyed after the lookup";
        // Each case needs a new window, because the wrapper destroys the one the module finds.
        HWND const main = CreatePlayerWindow(PlayerMainClass);
        ASSERT_NE(main, nullptr);
        hooks.ClearCalls();
        EXPECT_EQ(Send(c), 0u) << call;
        ExpectOneMainLookup(call, true);
        EXPECT_EQ(hooks.found, std::vector<HWND>{main}) << call;
        EXPECT_FALSE(IsWindow(main)) << call << ": the wrapper must have destroyed the window";
        EXPECT_EQ(CompareArrivals(ExpectedArrivals({c}, main), hooks.record.messages), "") << call;
        // refusePosts is off here, so this FALSE comes from the real PostMessageA, which rejects
        // the dead handle.
        EXPECT_EQ(hooks.postAnswers, std::vector<BOOL>{FALSE})
            << call << ": the window system accepted a post to a dead window";
    }
}

TEST_F(ImportFaultTest, EveryEventMakesOneMainLookupAndNoForegroundQuery)
{
    // Posting, consumed and declined events of every kind, with the
    // programmable flag and the arguments in full 32-bit slots.
    KeyCase const cases[] = {
        CaseFor(0, 23, 1),          CaseFor(0, 49, 1), CaseFor(0, 25, 2), CaseFor(0, 29, 1),
        CaseFor(0, 30, 1),          CaseFor(0, 23, 2), CaseFor(0, 0xFFFF0026, 0x10001),
        CaseFor(1, 0, 1),           CaseFor(0x80000000, 6, 1),           CaseFor(1, 7, 1),
        CaseFor(1, 0, 2),           CaseFor(1, 0, 0),
    };
    // The round without a window has to come first, since a window once created stays until
    // TearDown.
    for (bool withWindow : {false, true}) {
        HWND const main = withWindow ? CreatePlayerWindow(PlayerMainClass) : nullptr;
        ASSERT_EQ(main != nullptr, withWindow);
        for (KeyCase const& c : cases) {
            std::string const call = Describe(c) + (withWindow ? " with a player window" : " without a player window");
            hooks.ClearCalls();
            DWORD const answer = Send(c);
            // With no player window every event must be answered 0, even those that are consumed
            // without a post when one exists.
            EXPECT_EQ(answer, withWindow ? ExpectedAnswer(c) : 0u) << call;
            ExpectOneMainLookup(call, withWindow && Posts(c));
            std::vector<KeyCase> const posting = withWindow ? std::vector<KeyCase>{c} : std::vector<KeyCase>{};
            EXPECT_EQ(CompareArrivals(ExpectedArrivals(posting, main), hooks.record.messages), "") << call;
        }
        DrainQueue();
    }
}

// The order is the one player/player_window.h promises: the video window,
// the main window, then the foreground.
TEST_F(ImportFaultTest, FocusQuestionLooksUpVideoThenMainThenAsksForTheForeground)
{
    for (bool withWindow : {false, true}) {
        if (withWindow) {
            HWND const main = CreatePlayerWindow(PlayerMainClass);
            ASSERT_NE(main, nullptr);
            SetForegroundWindow(main);
            // The test's own calls do not go through the module's import slots, so this query is
            // not recorded.
            ASSERT_EQ(GetForegroundWindow(), main) << "the test's player window did not take the foreground";
        }
        std::string const call = withWindow ? "AreYouInFocus() with the player in front"
                                            : "AreYouInFocus() without a player window";
        hooks.ClearCalls();
        EXPECT_EQ(plugin_.areYouInFocus(), withWindow ? 1u : 0u) << call;
        // The same three calls are expected in both rounds: the foreground is asked for even when
        // neither lookup found a window.
        EXPECT_EQ(hooks.record.calls,
                  (std::vector<std::string>{FindCall(PlayerVideoClass), FindCall(PlayerMainClass), ForegroundCall}))
            << call;
    }
}

} // namespace
