#include "tests/support/own_desktop.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The program's desktop, created on first use and never closed: every thread
// that joins it uses it until the program ends. A function-local static, the
// one piece of state shared between threads here, since they must all join
// the same desktop.
HDESK Desktop()
{
    static HDESK const desktop = [] {
        std::wstring const name = L"nivolta-test-" + std::to_wstring(GetCurrentProcessId());
        return CreateDesktopW(name.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr);
    }();
    return desktop;
}

// Moves the main thread (the one that runs the tests) onto the desktop before
// the first test.
class OwnDesktopEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_TRUE(UseOwnDesktop()) << "cannot move onto a desktop of this program's own, error " << GetLastError();
        // Wine starts a process for a desktop's window (explorer.exe
        // /desktop) when it is first needed. Started here, it is this
        // process's: started by the first child that makes a window, it would
        // run in that child's job and end with it.
        ASSERT_NE(GetDesktopWindow(), nullptr) << "the desktop has no window";
    }
};

// GoogleTest owns the environment; registered before main runs.
::testing::Environment* const ownDesktop = ::testing::AddGlobalTestEnvironment(new OwnDesktopEnvironment);

} // namespace

bool UseOwnDesktop()
{
    HDESK const desktop = Desktop();
    return desktop != nullptr && SetThreadDesktop(desktop);
}
