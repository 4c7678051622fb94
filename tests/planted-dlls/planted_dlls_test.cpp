// nivolta-check.exe copied into a folder of its own with its plug-in and, under
// Windows' DLL names, DLLs that leave a marker file when they are loaded (see
// CMakeLists.txt for which names and why). Wine is told to prefer a DLL beside
// the program to its own for those names, as Windows does for a DLL that is
// not a known one. The check must run as it always does, and none of the
// planted DLLs may be loaded: not by the check, nor by its plug-in helper.
// Run on the release zip's check and plug-in.
#include "tests/check/check_runs.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"
#include "tools/check/faces/check_resource.h"
#include "tools/common/paths.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The check under test, and the plug-in beside it; the folder of the
// planted DLLs, given by the path of one of them. The build names them.
std::wstring const CheckProgram = FromUtf8(NIVOLTA_CHECK_PROGRAM);
std::wstring const CheckPlugin = FolderOf(CheckProgram) + L"Nivolta.dll";
std::wstring const PlantedFolder = FolderOf(FromUtf8(NIVOLTA_PLANTED_DLL));

// Wine's load order entry for the planted DLLs ("psapi,comctl32=n,b"), which
// CTest appends to WINEDLLOVERRIDES for this test.
constexpr char PlantedOrder[] = NIVOLTA_PLANTED_ORDER;

// The planted DLLs' file names, from the load order entry.
std::vector<std::string> PlantedNames()
{
    std::string const order = PlantedOrder;
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t end; (end = order.find_first_of(",=", start)) != std::string::npos; start = end + 1) {
        names.push_back(order.substr(start, end - start) + ".dll");
        if (order[end] == '=') {
            break;
        }
    }
    return names;
}

// The entries of WINEDLLOVERRIDES as Wine was started with it.
std::vector<std::string> LoadOrderEntries()
{
    wchar_t value[4096] = L"";
    DWORD const length = GetEnvironmentVariableW(L"WINEDLLOVERRIDES", value, sizeof value / sizeof value[0]);
    std::string const overrides = length < sizeof value / sizeof value[0] ? Utf8(value) : "";
    std::vector<std::string> entries;
    std::size_t start = 0;
    for (std::size_t end; (end = overrides.find(';', start)) != std::string::npos; start = end + 1) {
        entries.push_back(overrides.substr(start, end - start));
    }
    entries.push_back(overrides.substr(start));
    return entries;
}

std::string const Gap = "\xE2\x80\xA6"; // any text, or alone any lines

// Each a run of the check in a folder of its own; PLUGIN in the arguments
// stands for the plug-in copied beside it.
std::vector<ProgramCase> const PlantedRuns = {
    {"the usage", {L"--help"}, "", 0, {"usage: nivolta-check " + Gap, Gap}, {}},
    // The report reads the plug-in's version block and has the plug-in's
    // helper load it and answer; neither the host software nor the player
    // runs while this test runs (it holds the desktop and its prefix).
    {"the text report on the copy beside it", {L"--text", L"--wait", L"0", L"PLUGIN"}, "", 9,
     InOrder({"  version:                   " NIVOLTA_VERSION, "  key mask:                  0x7A9A",
              "  key 30 answered:           0 (declined, as it must)", "Exit code 9 (the host software was not found)."}),
     {}},
};

// A folder of its own holding the check, its plug-in and the planted DLLs;
// what it held before the check ran, to tell a marker from it.
struct PlantedCheck {
    explicit PlantedCheck(int number) : folder(L"planted-dlls-" + std::to_wstring(number)) {}
    bool Fill(std::vector<std::string> const& planted)
    {
        if (!folder.Made() || folder.Copy(CheckProgram, FileNameOf(CheckProgram)).empty() ||
            (plugin = folder.Copy(CheckPlugin, FileNameOf(CheckPlugin))).empty()) {
            return false;
        }
        for (std::string const& name : planted) {
            if (folder.Copy(PlantedFolder + FromUtf8(name), FromUtf8(name)).empty()) {
                return false;
            }
        }
        before = NamesIn(folder.Path());
        return true;
    }
    // The files that came while the check ran, but for `made` (a file it was
    // asked to write); each is removed, as the folder removes only what was
    // put in it.
    std::vector<std::string> Markers(std::vector<std::string> const& made = {}) const
    {
        std::vector<std::string> markers;
        for (std::string const& name : NamesIn(folder.Path())) {
            if (std::find(before.begin(), before.end(), name) == before.end()) {
                DeleteFileW((folder.Path() + FromUtf8(name)).c_str());
                if (std::find(made.begin(), made.end(), name) == made.end()) {
                    markers.push_back(name);
                }
            }
        }
        return markers;
    }
    TempFolder folder;
    std::wstring plugin;
    std::vector<std::string> before;
};

// Without the load order the planted DLLs would never be loaded, and a test
// would prove nothing.
void ExpectPlantedOrder()
{
    std::vector<std::string> const entries = LoadOrderEntries();
    ASSERT_NE(std::find(entries.begin(), entries.end(), PlantedOrder), entries.end())
        << "WINEDLLOVERRIDES lacks " << PlantedOrder << " (run the test through CTest)";
}

TEST(PlantedDlls, TheCheckLoadsWindowsOwnCopiesAndRunsAsUsual)
{
    ExpectPlantedOrder();
    std::vector<std::string> const planted = PlantedNames();
    int number = 0;
    for (ProgramCase run : PlantedRuns) {
        SCOPED_TRACE(run.name);
        PlantedCheck folder(++number);
        ASSERT_TRUE(folder.Fill(planted)) << folder.folder.Error();
        std::replace(run.arguments.begin(), run.arguments.end(), std::wstring(L"PLUGIN"), folder.plugin);
        ExpectRun(folder.folder.Path() + FileNameOf(CheckProgram), run);
        EXPECT_EQ(Listed(folder.Markers()), "") << "a marker appeared: a planted DLL was loaded";
    }
}

// The window loads its own DLLs when it opens, and its Open and Save As
// dialogs load more of Windows' by name: every one from Windows' folders,
// none from the check's.
TEST(PlantedDlls, TheWindowAndItsFileDialogsLoadWindowsOwnCopies)
{
    ExpectPlantedOrder();
    PlantedCheck folder(100);
    ASSERT_TRUE(folder.Fill(PlantedNames())) << folder.folder.Error();
    {
        CheckWindow window({}, folder.folder.Path());
        ASSERT_TRUE(window.Find()) << "no window";
        std::wstring const saved = folder.folder.Path() + L"report.txt";
        ASSERT_TRUE(window.AnswerFileDialog(NIVOLTA_CHECK_SAVE, saved)) << "no Save As dialog";
        EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_STATUS, "Saved the report as ")) << window.Text(NIVOLTA_CHECK_STATUS);
        ASSERT_TRUE(window.AnswerFileDialog(NIVOLTA_CHECK_BROWSE, folder.plugin)) << "no Open dialog";
        EXPECT_TRUE(window.Shows(NIVOLTA_CHECK_REPORT, "Plug-in: " + Utf8(folder.plugin) + "\n"))
            << window.Text(NIVOLTA_CHECK_REPORT);
        window.Close();
    }
    EXPECT_EQ(Listed(folder.Markers({"report.txt"})), "") << "a marker appeared: a planted DLL was loaded";
}

} // namespace
