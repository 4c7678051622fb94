// Configure's about box, found and dismissed the way a person would: by
// another thread, while the call waits in the box's modal loop.
#include "tests/support/desktop.h"
#include "tests/support/own_desktop.h"
#include "tests/support/plugin_calls.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace {

constexpr char AboutText[] = "Nivolta Plug-in";
constexpr char AboutCaption[] = "About";
constexpr char DialogClass[] = "#32770";

enum class Dismiss { ClickOk, Close };

// What the watcher saw of the box before it dismissed it.
struct SeenBox {
    bool onDesktop = false; // the watcher joined the test's desktop
    bool found = false;
    std::string text;
    HWND owner = nullptr;
    std::vector<std::string> visibleButtons; // "id:text"
    int visibleIcons = 0;
};

BOOL CALLBACK InspectChild(HWND child, LPARAM param)
{
    auto& seen = *reinterpret_cast<SeenBox*>(param);
    if (!IsWindowVisible(child)) {
        return TRUE;
    }
    char className[64] = {};
    GetClassNameA(child, className, sizeof className);
    std::string const kind = className;
    if (kind == "Button") {
        char text[64] = {};
        GetWindowTextA(child, text, sizeof text);
        seen.visibleButtons.push_back(std::to_string(GetDlgCtrlID(child)) + ":" + text);
    } else if (kind == "Static" && (GetWindowLongA(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON &&
               SendMessageA(child, STM_GETICON, 0, 0) != 0) {
        ++seen.visibleIcons;
    }
    return TRUE;
}

// Waits for the about box, records what it shows, then dismisses it. Run on
// a thread of its own, it first joins the test's desktop, where the box shows.
void WatchAndDismiss(SeenBox& seen, Dismiss how, DWORD waitMs)
{
    seen.onDesktop = UseOwnDesktop();
    HWND box = nullptr;
    for (DWORD waited = 0; waited < waitMs && box == nullptr; waited += 10) {
        box = FindWindowA(DialogClass, AboutCaption);
        if (box == nullptr) {
            Sleep(10);
        }
    }
    if (box == nullptr) {
        return;
    }
    seen.found = true;
    char text[128] = {};
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
    seen.text = text;
    seen.owner = GetWindow(box, GW_OWNER);
    EnumChildWindows(box, InspectChild, reinterpret_cast<LPARAM>(&seen));
    if (how == Dismiss::ClickOk) {
        SendMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
    } else {
        PostMessageA(box, WM_CLOSE, 0, 0);
    }
}

class AboutBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(LoadModule(plugin_), "");
        owner_ = CreateOtherApplicationWindow();
        ASSERT_NE(owner_, nullptr);
    }
    void TearDown() override
    {
        DestroyWindow(owner_);
        FreePlugin(plugin_);
    }
    Plugin plugin_;
    HWND owner_ = nullptr;
};

TEST_F(AboutBoxTest, ShowsAPlainOkBoxAndPassesItsResultThrough)
{
    struct {
        char const* name;
        Dismiss how;
    } const cases[] = {{"OK clicked", Dismiss::ClickOk}, {"box closed", Dismiss::Close}};
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The same box shown directly gives the result Configure must pass on.
        SeenBox reference;
        std::thread referenceWatcher(WatchAndDismiss, std::ref(reference), c.how, 5000);
        int const direct = MessageBoxA(owner_, AboutText, AboutCaption, MB_OK);
        referenceWatcher.join();
        ASSERT_TRUE(reference.onDesktop) << "the watcher could not join the test's desktop";
        ASSERT_TRUE(reference.found);

        SeenBox seen;
        std::thread watcher(WatchAndDismiss, std::ref(seen), c.how, 5000);
        DWORD const parent = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(owner_));
        DWORD result = 0;
        std::string const convention = CallCdecl(reinterpret_cast<void const*>(plugin_.configure), {parent}, result);
        watcher.join();

        ASSERT_TRUE(seen.found) << "no about box appeared";
        EXPECT_EQ(seen.text, AboutText);
        EXPECT_EQ(seen.owner, owner_) << "owner " << HandleHex(seen.owner);
        EXPECT_EQ(seen.visibleButtons, std::vector<std::string>{"1:OK"});
        EXPECT_EQ(seen.visibleIcons, 0);
        EXPECT_EQ(static_cast<int>(result), direct) << "Configure changed the box's result";
        EXPECT_EQ(convention, "") << "Configure(" << Hex(parent) << ")";
    }
}

TEST_F(AboutBoxTest, ABoxThatCannotBeShownGivesTheFailureResult)
{
    HWND const invalid = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0xDEAD0));
    // A watcher stands by, so a box that does appear cannot block the test.
    SeenBox reference;
    std::thread referenceWatcher(WatchAndDismiss, std::ref(reference), Dismiss::ClickOk, 1000);
    int const direct = MessageBoxA(invalid, AboutText, AboutCaption, MB_OK);
    referenceWatcher.join();
    ASSERT_TRUE(reference.onDesktop) << "the watcher could not join the test's desktop";
    if (reference.found) {
        GTEST_SKIP() << "this window system shows a box even for an invalid owner";
    }

    SeenBox seen;
    std::thread watcher(WatchAndDismiss, std::ref(seen), Dismiss::ClickOk, 1000);
    EXPECT_EQ(plugin_.configure(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(invalid))), direct);
    watcher.join();
    ASSERT_TRUE(seen.onDesktop) << "the watcher could not join the test's desktop";
    EXPECT_FALSE(seen.found);
}

} // namespace
