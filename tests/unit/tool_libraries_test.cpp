// The tools' libraries where no window or process is needed: the stand-in
// player's report format and arguments, number text, the front door's
// option table, error line and exit-code texts, paths, the host loader's rule
// for decorated names, the host's event list as people read it, the quoting
// of command lines, SHA-256, and what the tests judge by: the comparer of
// arrivals and the patterns of a program's output.
#include "tests/support/arrivals.h"
#include "tests/support/key_cases.h"
#include "tests/support/program_run.h"
#include "tools/common/child_process.h"
#include "tools/common/exit_codes.h"
#include "tools/common/paths.h"
#include "tools/common/program.h"
#include "tools/common/scoped_handle.h"
#include "tools/common/sha256.h"
#include "tools/common/text.h"
#include "tools/host/host_events.h"
#include "tools/host/plugin_loader.h"
#include "tools/stand-in-player/player_process.h"
#include "tools/stand-in-player/report_format.h"

#include <gtest/gtest.h>

#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// These handle values are made up: no window is created, and the tests just write, read and
// compare them. They differ from each other and from null, since null stands for a window the
// player lacks. The same values stand as text in expected lines further down (0x10020, 0x10022,
// and 65568, which is 0x10020 in decimal), so a change here must be made there too.
HWND const Main = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x10020));
HWND const Video = reinterpret_cast<HWND>(static_cast<UINT_PTR>(0x10022));
// A player with both windows, main first. Cases for a player without a main window use {nullptr,
// Video} instead.
PlayerWindows const BothWindows = {Main, Video};

// A report line reads back only in the form FormatReport writes it: its
// numbers as Hex writes them, a window the player has, a message number only
// where the message has no name.
TEST(ReportFormatTest, SplitsMessageReportsAndRejectsOtherLines)
{
    struct Case {
        char const* line;
        bool parsed;
        WindowMessage message;
        // What ReportedCharacter takes from the line, quotes included, or an empty text if the
        // line shows no character. It is checked apart from the parse: the last row is refused for
        // want of a main window and still yields 'n'.
        char const* character;
        // Rows that leave this out get both windows. The rows that set it drop the main window, so
        // the same kind of line is accepted for the video window and refused for the main one.
        PlayerWindows windows = BothWindows;
    } const cases[] = {
        {"main WM_CHAR wparam=0x6E lparam=0x0 char='n'", true, PostedTo(Main, WM_CHAR, 0x6E), "'n'"},
        {"main WM_CHAR wparam=0x20 lparam=0x0 char=' '", true, PostedTo(Main, WM_CHAR, 0x20), "' '"},
        {"main WM_CHAR wparam=0xD lparam=0x0 char='\\r'", true, PostedTo(Main, WM_CHAR, 0xD), "'\\r'"},
        {"video WM_KEYDOWN wparam=0x72 lparam=0x1", true, PostedTo(Video, WM_KEYDOWN, 0x72, 1), ""},
        {"sent-main 0x8001 wparam=0xFFFFFFFF lparam=0x12345678", true, SentTo(Main, 0x8001, 0xFFFFFFFF, 0x12345678),
         ""},
        {"sent-video WM_SYSCHAR wparam=0x78 lparam=0xC0000001", true,
         SentTo(Video, WM_SYSCHAR, 0x78, static_cast<LPARAM>(0xC0000001)), ""},
        {"video WM_CHAR wparam=0x71 lparam=0x0 char='q'", true, PostedTo(Video, WM_CHAR, 0x71), "'q'",
         {nullptr, Video}},
        {"ready pid=12 main=0x10020 video=0x10022", false, {}, ""},
        {"sync 3", false, {}, ""},
        {"bye", false, {}, ""},
        {"main WM_CHAR 0x6E 0x0", false, {}, ""},
        {"main WM_CHAR wparam=0x6E 0x0", false, {}, ""},
        {"main WM_CHAR 0x6E lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam=zz lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam= lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam=0x6E lparam=0x0q", false, {}, ""},
        {"main WM_CHAR wparam=0x6E", false, {}, ""},
        {"main WM_CHAR wparam=0x100000000 lparam=0x0", false, {}, ""},
        // Decimal, lower case, leading zeros, 0X: not what the player writes.
        {"main WM_CHAR wparam=110 lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam=0x6E lparam=0", false, {}, ""},
        {"main WM_CHAR wparam=0x6e lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam=0x06E lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam=0X6E lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam=0x6E lparam=00", false, {}, ""},
        {"main 32769 wparam=0x0 lparam=0x0", false, {}, ""},
        {"main 0x08001 wparam=0x0 lparam=0x0", false, {}, ""},
        {"main 0x102 wparam=0x6E lparam=0x0", false, {}, ""}, // WM_CHAR goes by its name
        {"main WM_NOTHING wparam=0x0 lparam=0x0", false, {}, ""},
        {"other WM_CHAR wparam=0x6E lparam=0x0", false, {}, ""},
        {"sent-other WM_CHAR wparam=0x6E lparam=0x0", false, {}, ""},
        {"main WM_CHAR wparam=0x6E lparam=0x0 char='n'", false, {}, "'n'", {nullptr, Video}}, // no main window
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        // A message that no row expects. The read starts out as this value, so a refused line that
        // still wrote a window, number or parameter into its result would be seen.
        WindowMessage const untouched = PostedTo(Video, 0xDEAD, 0xBEEF);
        WindowMessage read = untouched;
        // A wrong answer here ends the whole test, so the rows after it are not tried.
        ASSERT_EQ(ParseReport(c.line, c.windows, read), c.parsed);
        EXPECT_EQ(ReportedCharacter(c.line), c.character);
        // CompareArrivals gives an empty text when the two lists agree, and otherwise a listing
        // that shows which field differs. For a refused line the expected message is the untouched
        // one.
        EXPECT_EQ(CompareArrivals({c.parsed ? c.message : untouched}, {read}), "");
    }
}

TEST(ReportFormatTest, ReportsReadBackAsWritten)
{
    // The rows cover both ways to write a message number: by name, and in hex where the format has
    // no name for it, as with WM_APP + 7 (0x8007) and WM_CLOSE (0x10). A WM_CHAR of 0x7F has no
    // char= part, while the carriage return is shown escaped. LPARAM is signed, so where it has 32
    // bits 0x80000000 is a negative value, and the line must still show it as plain hex without a
    // sign.
    struct Case {
        WindowMessage message;
        char const* line;
    } const cases[] = {
        {PostedTo(Main, WM_CHAR, ' '), "main WM_CHAR wparam=0x20 lparam=0x0 char=' '"},
        {PostedTo(Main, WM_CHAR, '\r'), "main WM_CHAR wparam=0xD lparam=0x0 char='\\r'"},
        {PostedTo(Main, WM_CHAR, 0x7F), "main WM_CHAR wparam=0x7F lparam=0x0"},
        {SentTo(Video, WM_KEYDOWN, VK_F3, 1), "sent-video WM_KEYDOWN wparam=0x72 lparam=0x1"},
        {PostedTo(Main, WM_APP + 7, 0xFFFFFFFF, 0x12345678), "main 0x8007 wparam=0xFFFFFFFF lparam=0x12345678"},
        {PostedTo(Video, WM_CLOSE, 0, static_cast<LPARAM>(0x80000000)), "video 0x10 wparam=0x0 lparam=0x80000000"},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.line);
        // The line is checked against the fixed text first and then parsed again, so a change made
        // alike in FormatReport and ParseReport still fails on the text.
        std::string const line = FormatReport(c.message, BothWindows);
        EXPECT_EQ(line, c.line);
        WindowMessage read;
        ASSERT_TRUE(ParseReport(line, BothWindows, read));
        EXPECT_EQ(CompareArrivals({c.message}, {read}), "");
    }
    // The ready line names both windows even when one is absent: a null handle is written as 0x0
    // and must read back as null.
    std::string const ready = FormatReady({4242, {Main, nullptr}});
    EXPECT_EQ(ready, "ready pid=4242 main=0x10020 video=0x0");
    Ready parsed;
    ASSERT_TRUE(ParseReady(ready, parsed));
    EXPECT_EQ(parsed.pid, 4242u);
    EXPECT_EQ(parsed.windows.main, Main);
    EXPECT_EQ(parsed.windows.video, nullptr);
    // Refused in turn: a process id that is no number, a missing video window, a handle in decimal
    // (65568 is 0x10020), a zero with an extra digit, and lines of other kinds. The hex rules are
    // those of the message reports.
    for (char const* other : {"ready pid=x main=0x1 video=0x2", "ready pid=1 main=0x1",
                              "ready pid=1 main=65568 video=0x0", "ready pid=1 main=0x10020 video=0x00", "sync 1",
                              "bye"}) {
        EXPECT_FALSE(ParseReady(other, parsed)) << other;
    }
}

TEST(ReportFormatTest, LinesAreTakenWholeAndAnUnfinishedLastLineOnceTheTextEnds)
{
    // The text stands for what has been read so far from a stream that may stop in the middle of a
    // line; ended says that no more will come.
    struct Case {
        char const* name;
        char const* text;
        bool ended;
        std::deque<std::string> lines;
        char const* left; // still pending
    } const cases[] = {
        {"two whole lines", "sync 1\nbye\n", false, {"sync 1", "bye"}, ""},
        {"line ends in CR LF", "sync 1\r\nbye\r\n", false, {"sync 1", "bye"}, ""},
        {"unfinished last line waits", "sync 1\nby", false, {"sync 1"}, "by"},
        {"unfinished last line, text ended", "sync 1\nbye", true, {"sync 1", "bye"}, ""},
        {"only an unfinished line, text ended", "quit", true, {"quit"}, ""},
        {"empty line kept", "\nsync 2\n", false, {"", "sync 2"}, ""},
        {"nothing, text ended", "", true, {}, ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pending = c.text;
        std::deque<std::string> lines;
        // TakeLines works on pending in place: it moves finished lines to the back of the list and
        // leaves the rest for the next call. From "sync 1\nby" it takes "sync 1" and leaves "by",
        // which later text can complete to "bye". Once the text has ended, a rest that is not
        // empty counts as a line, but an empty rest adds none.
        TakeLines(pending, c.ended, lines);
        EXPECT_EQ(lines, c.lines);
        EXPECT_EQ(pending, c.left);
    }
}

TEST(PlayerArgumentsTest, NameEveryOptionButTheReportChannel)
{
    PlayerOptions options;
    // Options left at their defaults give no arguments at all, so the arguments name just what
    // differs from the defaults.
    EXPECT_EQ(PlayerArguments(options), std::vector<std::wstring>{});
    options.main = false;
    options.video = false;
    options.foreground = VideoWindowName;
    options.hangMs = 1500;
    options.reports = ReportChannel::File; // handed over as its standard output, not named
    // The vectors are compared element by element, so the order of the options is part of the
    // check, and an option and its value must be two separate arguments.
    std::vector<std::wstring> const all = {L"--no-main", L"--no-video", L"--foreground", L"video", L"--hang-ms", L"1500"};
    EXPECT_EQ(PlayerArguments(options), all);
}

// Numbers as the tools read them, in narrow and wide text alike. The range is
// held at every digit: numbers past 2^64, which would wrap round to a small
// value in 64 bits, are refused like any other too large.
TEST(TextTest, NumbersAreWholeAndWithinTheirRange)
{
    // ParseNumber, or ParseDecimal up to 0xFFFF or up to 0xFFFFFFFF.
    enum Reader { Number, Decimal16, Decimal32 };
    struct Case {
        Reader reader;
        char const* text;
        bool parsed;
        // Looked at for accepted texts alone; refused rows carry 0 as a filler.
        DWORD value;
    } const cases[] = {
        {Number, "38", true, 38},
        {Number, "0", true, 0},
        {Number, "0xFFFF0026", true, 0xFFFF0026},
        {Number, "0X1f", true, 0x1F},
        {Number, "4294967295", true, 0xFFFFFFFF},
        {Number, "0xFFFFFFFF", true, 0xFFFFFFFF},
        {Number, "00000000000000000000038", true, 38},
        {Number, "4294967296", false, 0},
        {Number, "0x100000000", false, 0},
        {Number, "99999999999999999999", false, 0},
        {Number, "18446744073709551616", false, 0},        // 2^64: 0 once wrapped
        {Number, "18446744073709551654", false, 0},        // 2^64 + 38: 38 once wrapped
        {Number, "36893488147419103270", false, 0},        // 2^65 + 38
        {Number, "0x10000000000000026", false, 0},         // 2^64 + 0x26
        {Number, "0x1000000000000000000000026", false, 0}, // 2^96 + 0x26
        {Number, "", false, 0},
        {Number, "0x", false, 0},
        {Number, "0xG", false, 0},
        {Number, "-1", false, 0},
        {Number, "+1", false, 0},
        {Number, "5x", false, 0},
        {Number, " 5", false, 0},
        {Number, "2.5", false, 0},
        {Decimal16, "65535", true, 0xFFFF},
        {Decimal16, "65536", false, 0},
        {Decimal16, "0x10", false, 0},
        {Decimal16, "18446744073709551617", false, 0}, // 2^64 + 1
        {Decimal32, "4294967295", true, 0xFFFFFFFF},
        {Decimal32, "18446744073709551617", false, 0},
    };
    // Generic in the character type, so the same call reaches the narrow and the wide reader. The
    // readers differ in more than range: "0x10" is a number to ParseNumber but is refused by
    // ParseDecimal, which takes no hex prefix.
    auto read = [](Reader reader, auto const* text, DWORD& value) {
        return reader == Number ? ParseNumber(text, value)
                                : ParseDecimal(text, reader == Decimal16 ? 0xFFFF : 0xFFFFFFFF, value);
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(std::string(c.reader == Number ? "ParseNumber" : "ParseDecimal") + " '" + c.text + "'");
        std::wstring const wide = FromUtf8(c.text);
        // Unlike any value in the table. Refused rows list 0, so starting from 0 would hide a
        // reader that clears its result before it refuses the text.
        constexpr DWORD Unchanged = 0xDEADBEEF;
        DWORD narrowValue = Unchanged;
        DWORD wideValue = Unchanged;
        EXPECT_EQ(read(c.reader, c.text, narrowValue), c.parsed);
        EXPECT_EQ(read(c.reader, wide.c_str(), wideValue), c.parsed) << "wide";
        DWORD const expected = c.parsed ? c.value : Unchanged; // a refused text leaves the value alone
        // Compared as Hex text, so that a failure shows the values in the form the tools print
        // them.
        EXPECT_EQ(Hex(narrowValue), Hex(expected));
        EXPECT_EQ(Hex(wideValue), Hex(expected)) << "wide";
    }
}

// Another program's text as a report shows it: every script kept, nothing
// that starts a line or turns one around.
TEST(TextTest, AnotherProgramsTextCannotBreakOrReorderALine)
{
    struct Case {
        std::wstring text;
        std::string shown;
    } const cases[] = {
        {L"C:\\Program Files\\Remote\\host.exe", "C:\\Program Files\\Remote\\host.exe"},
        {L"Безымянный - Блокнот 日本", "Безымянный - Блокнот 日本"},
        {L"a\r\nAll well", "a\\x0D\\x0AAll well"},
        {L"\x1B[2J\t", "\\x1B[2J\\x09"},
        {L"DEL\x7F C1\x85\x9F", "DEL\\x7F C1\\x85\\x9F"},
        {L"\x202E" L"exe.txt", "\\u202Eexe.txt"},
        {L"\x2028\x2029\x200E\x200F\x2066\x2069\x061C", "\\u2028\\u2029\\u200E\\u200F\\u2066\\u2069\\u061C"},
        {L"", ""},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(Utf8(c.text));
        EXPECT_EQ(Shown(c.text), c.shown);
        // The narrow form has to decode its text before it escapes it. U+0085 is the two bytes C2
        // 85 in UTF-8, yet must be shown as the one escape \x85, just as from wide text.
        EXPECT_EQ(Shown(Utf8(c.text)), c.shown) << "from UTF-8";
    }
}

// A command line read with a table of one option with a value and one
// without: what is plain, what is given, and the one line that refuses it.
TEST(ProgramTest, TheOptionTableReadsEveryArgumentOrRefusesNamingIt)
{
    // Static, because the constexpr Program below keeps the address of this table, and the address
    // of a local array without static storage is no constant expression. The row order matters
    // too: the results are read by the same index, 0 for --count and 1 for --quiet.
    static constexpr OptionRow Rows[] = {{"--count", "N", "how many"}, {"--quiet", nullptr, "say less"}};
    // The 2 is the number of rows in the table and has to be changed along with it. This program
    // lists no exit codes, hence the null and 0 at the end.
    constexpr ProgramInfo Program = {"tool", "[--count N] [--quiet] [FILE]", "", Rows, 2, nullptr, 0};
    struct Case {
        char const* name;
        std::vector<std::wstring> arguments;
        bool help;
        char const* refusal;
        std::vector<std::wstring> plain;
        // Null and "" are different cases here: an option given with an empty argument counts as
        // given.
        char const* count; // the value of --count; null: not given
        bool quiet;
    } const cases[] = {
        {"nothing", {}, false, "", {}, nullptr, false},
        {"plain arguments around options, in order", {L"a", L"--quiet", L"b", L"--count", L"3", L"c"}, false, "",
         {L"a", L"b", L"c"}, "3", true},
        {"a value is the next argument, whatever it looks like", {L"--count", L"--quiet"}, false, "", {}, "--quiet",
         false},
        {"an empty value", {L"--count", L""}, false, "", {}, "", false},
        {"a negative number, a dash and a slash are plain", {L"-1", L"-", L"/x"}, false, "", {L"-1", L"-", L"/x"},
         nullptr, false},
        {"an unknown long option", {L"a", L"--loud"}, false, "unknown option '--loud'", {}, nullptr, false},
        {"an unknown short option", {L"-q"}, false, "unknown option '-q'", {}, nullptr, false},
        {"names are matched whole and by case", {L"--Quiet"}, false, "unknown option '--Quiet'", {}, nullptr, false},
        {"a value glued on is no value", {L"--count=3"}, false, "unknown option '--count=3'", {}, nullptr, false},
        {"a value missing at the end", {L"--count"}, false, "option '--count' needs its value, N", {}, nullptr,
         false},
        {"an option given twice", {L"--quiet", L"--quiet"}, false, "option '--quiet' given twice", {}, nullptr, true},
        {"--help", {L"--help"}, true, "", {}, nullptr, false},
        {"-h after a plain argument", {L"a", L"-h"}, true, "", {}, nullptr, false},
        {"/? wins over an unknown option", {L"--loud", L"/?"}, true, "", {}, nullptr, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        Arguments const read = ReadArguments(Program, c.arguments);
        EXPECT_EQ(read.help, c.help);
        EXPECT_EQ(read.refusal, c.refusal);
        // What else was read is not judged once help is asked for or a line is refused. The row
        // with --loud, for instance, has "a" before the bad option but lists no plain argument.
        if (c.help || *c.refusal != 0) {
            continue;
        }
        // One entry for each row of the option table, given or not. The check ends the test on a
        // mismatch because the lines below index into the list.
        ASSERT_EQ(read.options.size(), 2u);
        EXPECT_EQ(read.plain, c.plain);
        EXPECT_EQ(read.options[0].given, c.count != nullptr);
        // An option that was not given must have an empty value; the given flag is what tells it
        // from one given as "".
        EXPECT_EQ(Utf8(read.options[0].value), c.count != nullptr ? c.count : "");
        EXPECT_EQ(read.options[1].given, c.quiet);
    }
}

// The help lists the usage lines, the options in a column and the codes the
// tool ends with; an error line is one line, whatever its message holds.
TEST(ProgramTest, HelpAndErrorLines)
{
    static constexpr OptionRow Rows[] = {{"--count", "N", "how many"}, {"--quiet", nullptr, "say less"}};
    static constexpr ExitCode Codes[] = {ExitAllWell, ExitUsage, ExitStandInFailed};
    // The usage text holds two lines, and the help puts the tool's name before both, with the
    // second indented to line up under the first. The option column is as wide as its longest
    // entry plus two spaces: "--help, -h, /?" has 14 characters, so the descriptions begin 16
    // characters after the start of the names. Of the exit codes, just the three listed here
    // appear.
    constexpr ProgramInfo Program = {"tool", "[--count N] FILE\n--list", "Does one thing.\n", Rows, 2, Codes, 3};
    EXPECT_EQ(HelpText(Program), "usage: tool [--count N] FILE\n"
                                 "       tool --list\n"
                                 "Does one thing.\n"
                                 "options:\n"
                                 "  --count N       how many\n"
                                 "  --quiet         say less\n"
                                 "  --help, -h, /?  this help\n"
                                 "exit codes:\n"
                                 "  0   all well\n"
                                 "  2   bad usage\n"
                                 "  8   the stand-in player could not be started or stopped answering\n");
    // A run of line ends becomes one space, however long and of whatever kind, and a run at the
    // end is dropped: "a\n\n\nb\rc" gives "a b c". An empty message still gives a complete line
    // with the tool's name.
    struct Case {
        char const* message;
        char const* line;
    } const cases[] = {
        {"plain", "tool: plain\n"},
        {"two\r\nlines\r\n", "tool: two lines\n"},
        {"a\n\n\nb\rc", "tool: a b c\n"},
        {"", "tool: \n"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(ErrorLine(Program, c.message), c.line) << c.message;
    }
    // The middle of this text is the system's own wording, which depends on the language of
    // Windows. So the checks look just at the start, the end and the absence of a line break,
    // which the system's messages usually end with.
    std::string const failure = ApiFailure("CreateFile of x", ERROR_FILE_NOT_FOUND);
    // Searching backwards from position 0 can match at the very start alone, so this asks whether
    // the text begins with the given words.
    EXPECT_EQ(failure.rfind("CreateFile of x: ", 0), 0u) << failure;
    // The expected ending is ten characters long, and ERROR_FILE_NOT_FOUND is 2.
    EXPECT_EQ(failure.substr(failure.size() - 10), " (error 2)") << failure;
    EXPECT_EQ(failure.find('\n'), std::string::npos) << failure;
}

// Every code of the table has a meaning of its own, and 8 the stand-in
// player's; any other value is unknown.
TEST(ExitCodesTest, EveryCodeHasItsOwnMeaning)
{
    std::vector<std::string> texts;
    for (int code = 0; code <= LastExitCode; ++code) {
        std::string const text = ExitCodeText(code);
        EXPECT_NE(text, "unknown exit code") << code;
        // The text must be looked up before it is added to the list, or it would find itself.
        EXPECT_EQ(std::count(texts.begin(), texts.end(), text), 0) << code << ": " << text;
        texts.push_back(text);
    }
    // Holds the end of the table in place: a new code fails here until this number is changed. The
    // loop above follows LastExitCode by itself.
    EXPECT_EQ(LastExitCode, 12);
    // These compare characters; EXPECT_EQ on two C strings would compare their addresses.
    EXPECT_STREQ(ExitCodeText(ExitStandInFailed), "the stand-in player could not be started or stopped answering");
    EXPECT_STREQ(ExitCodeText(ExitUsage), "bad usage");
    // The values just below and just above the table, and one well past it.
    for (int other : {-1, LastExitCode + 1, 20}) {
        EXPECT_STREQ(ExitCodeText(other), "unknown exit code") << other;
    }
}

TEST(PathsTest, AFilesNameAndFolderAndWhatIsBesideTheProgram)
{
    // Either slash ends the folder, whichever comes last, and the folder keeps that slash. So
    // folder and name joined give the path back, also when one of them is empty, as for a bare
    // file name or a path that ends in a slash.
    struct Case {
        wchar_t const* path;
        wchar_t const* name;
        wchar_t const* folder;
    } const cases[] = {
        {L"C:\\Plug-ins\\Nivolta.dll", L"Nivolta.dll", L"C:\\Plug-ins\\"},
        {L"C:/Plug-ins/Nivolta.dll", L"Nivolta.dll", L"C:/Plug-ins/"},
        {L"C:\\a/b\\c.dll", L"c.dll", L"C:\\a/b\\"},
        {L"Nivolta.dll", L"Nivolta.dll", L""},
        {L"C:\\Plug-ins\\", L"", L"C:\\Plug-ins\\"},
        {L"\\\\server\\share\\Загрузки.dll", L"Загрузки.dll", L"\\\\server\\share\\"},
        {L"", L"", L""},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(Utf8(FileNameOf(c.path)), Utf8(c.name)) << Utf8(c.path);
        EXPECT_EQ(Utf8(FolderOf(c.path)), Utf8(c.folder)) << Utf8(c.path);
    }
    std::wstring const self = ModuleFilePath(nullptr);
    ASSERT_FALSE(self.empty());
    // BesideProgram puts the running program's folder before a name, so the program's own file
    // name must lead back to its full path.
    EXPECT_EQ(Utf8(BesideProgram(FileNameOf(self))), Utf8(self));
    // This needs a finished build on disk: the attributes are invalid if the player's file is not
    // there.
    EXPECT_NE(GetFileAttributesW(BesideProgram(L"stand-in-player.exe").c_str()), INVALID_FILE_ATTRIBUTES)
        << "the build puts the tools beside the tests";
}

TEST(HostEventsTest, OnlyAFunctionsRowTakesTheNameThePluginGaveIt)
{
    // The index is the function's number. The list may have gaps, given as null, and may be
    // shorter than the functions it is used for; both must give no name rather than a read past
    // the end.
    std::vector<char const*> const names = {"zero", nullptr, "two"};
    struct Case {
        HostEvent row;
        char const* name;
    } const cases[] = {
        {{{Programmable, 0, 1}, 1, WM_CHAR, 0x6B, "k"}, "zero"},
        {{{Programmable, 2, 1}, 1, WM_CHAR, 0x68, "h"}, "two"},
        {{{Programmable, 1, 1}, 1, WM_CHAR, 0x61, "a"}, nullptr}, // no name given
        {{{Programmable, 3, 1}, 1, WM_CHAR, 0x75, "u"}, nullptr}, // past the names
        {{{FixedKey, 0, 1}, 0, 0, 0, "nothing"}, nullptr},        // key 0 is no function 0
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(DescribeEvent(c.row, nullptr));
        char const* const name = FunctionName(c.row, names);
        // Null is turned into a text before the comparison, because building a std::string from a
        // null pointer is undefined.
        EXPECT_EQ(name == nullptr ? "(null)" : std::string(name), c.name == nullptr ? "(null)" : std::string(c.name));
    }
}

// The one quoting of the tools and tests (child_process.h).
TEST(CommandLineTest, CommandLineToArgvWGivesTheProgramAndEveryArgumentBackAsTheyWere)
{
    // Chosen for the rules of CommandLineToArgvW: backslashes are ordinary characters unless a
    // quote follows them, and then two stand for one. So "C:\Program Files\Host\", quoted for its
    // space, needs its last backslash doubled, or it would escape the closing quote. The empty
    // argument has to be written as a pair of quotes, or it would vanish.
    std::vector<std::wstring> const arguments = {
        L"plain",
        L"",
        L"with space",
        L"C:\\Program Files\\Host\\",
        L"C:\\Host\\",
        L"\\\\server\\share name\\\\",
        L"tab\there",
        L"a \"quoted\" word",
        L"\"",
        L"backslashes\\\\\" before a quote",
        L"Загрузки-日本 \\",
    };
    // One program path without a space and one with, since the first word of a command line is
    // parsed by rules of its own, in which a backslash does not escape a quote.
    for (std::wstring const program : {L"Z:\\build\\program.exe", L"C:\\Program Files\\Nivolta\\program.exe"}) {
        std::wstring const line = CommandLineOf(program, arguments);
        int count = 0;
        ScopedLocal<LPWSTR*> const parsed(CommandLineToArgvW(line.c_str(), &count));
        ASSERT_TRUE(parsed);
        // The strings lie in the block that CommandLineToArgvW allocated, which is to be released
        // with LocalFree. They are copied here, and count includes the program itself, hence the +
        // 1 below.
        std::vector<std::wstring> const back(parsed.Get(), parsed.Get() + count);
        // Ends the test on a wrong count, as the loop below indexes both lists together.
        ASSERT_EQ(back.size(), arguments.size() + 1) << Utf8(line);
        EXPECT_EQ(Utf8(back[0]), Utf8(program));
        for (std::size_t at = 0; at < arguments.size(); ++at) {
            EXPECT_EQ(Utf8(back[at + 1]), Utf8(arguments[at])) << Utf8(QuoteArgument(arguments[at]));
        }
    }
}

TEST(PluginLoaderTest, DecoratedNamesAreToldFromThePlainOnes)
{
    // Decorated means the plain name with one leading underscore, with @ and a decimal number
    // after it, or with both, as 32-bit compilers name cdecl and stdcall functions. The rest must
    // match whole and by case: two underscores, an @ without digits, or a letter after the digits
    // make it some other name.
    struct Case {
        char const* exported;
        bool decorated;
    } const cases[] = {
        {"_HandleKey", true},   {"HandleKey@12", true}, {"_HandleKey@12", true}, {"HandleKey@0", true},
        {"HandleKey", false},   {"HandleKeys", false},  {"HandleKey@", false},   {"HandleKey@x", false},
        {"__HandleKey", false}, {"_Handle", false},     {"handlekey@12", false}, {"HandleKey@12x", false},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(IsDecoratedName(c.exported, "HandleKey"), c.decorated) << c.exported;
    }
}

// nivolta-check's window and nivolta-demo list the host's events for people
// to choose from and read about: no two rows may read alike. Each names its
// key or function, whether it is held down, and what it sends.
TEST(HostEventsTest, EveryRowIsDescribedApart)
{
    std::set<std::string> seen;
    for (HostEvent const& row : HostEvents) {
        // Described without any names from a plug-in, so functions have to be told apart by their
        // numbers and what they send.
        std::string const text = DescribeEvent(row, nullptr);
        EXPECT_TRUE(seen.insert(text).second) << "two rows read \"" << text << "\"";
    }
    // Finds a row by its three identifying values. The return type is spelled out so that a
    // reference into the table comes back; plain auto would return a copy.
    auto const row = [](DWORD programmable, DWORD key, DWORD state) -> HostEvent const& {
        for (HostEvent const& event : HostEvents) {
            if (event.event.programmable == programmable && event.event.key == key && event.event.state == state) {
                return event;
            }
        }
        // Marks the test as failed but does not leave the lambda, which still has to return some
        // row; the first one serves for that.
        ADD_FAILURE() << "no row " << programmable << " " << key << " " << state;
        return HostEvents[0];
    };
    // The pairs differ in one thing at a time: key 25 pressed and held down, keys 29 and 30, which
    // both send nothing but of which one is taken, and functions with and without a name.
    struct Case {
        HostEvent const& row;
        char const* functionName;
        char const* text;
    } const cases[] = {
        {row(FixedKey, 38, 1), nullptr, "key 38: space"},
        {row(FixedKey, 25, 1), nullptr, "key 25: +"},
        {row(FixedKey, 25, 2), nullptr, "key 25 held down: +"},
        {row(FixedKey, 29, 1), nullptr, "key 29: nothing (taken)"},
        {row(FixedKey, 30, 1), nullptr, "key 30: nothing"},
        {row(Programmable, 0, 1), ProgrammableFunctionNames[0], "function 0, Change Karaoke mode: k"},
        {row(Programmable, 6, 1), nullptr, "function 6: q"},
    };
    for (Case const& c : cases) {
        EXPECT_EQ(DescribeEvent(c.row, c.functionName), c.text);
    }
}

// The check's key list offers only what does something in the player: every
// event the plug-in takes and sends the player something for (as the tests'
// own PostingCases finds them, every function among them), in the list's
// order, each with its row and its name as DescribeEvent gives it, the
// plug-in's own names for its functions. Keys it leaves to the host, and
// key 29, taken with nothing sent, are not offered.
TEST(HostEventsTest, TheKeyListOffersEveryEventThatSendsThePlayerSomethingAndNoOther)
{
    // Function 1 has a gap for a name, and functions from 3 on lie past the end of the list; they
    // must be offered all the same, under their numbers.
    std::vector<char const*> const names = {"zero", nullptr, "two"};
    auto const label = [&](HostEvent const& row) { return DescribeEvent(row, FunctionName(row, names)); };
    std::vector<std::string> expected;
    for (KeyCase const& c : PostingCases()) {
        expected.push_back(label(*c.expected));
    }
    std::vector<std::string> offered;
    for (ListedEvent const& item : EventsThatAct(names)) {
        offered.push_back(item.label);
        // Guards the index used on the next line.
        ASSERT_LT(item.row, HostEventCount) << item.label;
        EXPECT_EQ(label(HostEvents[item.row]), item.label)
            << "not the name DescribeEvent gives its row, with the plug-in's names";
        // "nothing" is the word DescribeEvent uses for a row that sends nothing, as for keys 29
        // and 30.
        EXPECT_EQ(item.label.find("nothing"), std::string::npos) << item.label;
    }
    EXPECT_EQ(offered, expected);
    // Named outright because the comparison above would also pass if both lists were empty or
    // lacked the same event. The samples take in a held key, a named function, the unnamed
    // function 1, and function 6 past the end of the names.
    for (char const* shown : {"key 38: space", "key 49: F3 key-down", "key 25 held down: +", "function 0, zero: k",
                              "function 1: a", "function 6: q"}) {
        EXPECT_TRUE(std::find(offered.begin(), offered.end(), shown) != offered.end()) << "not offered: " << shown;
    }
}

// The comparer every test of messages rests on: it passes only on the very
// messages expected, none missing, none more, no field different.
TEST(ArrivalsTest, PassesOnlyOnExactlyTheExpectedMessages)
{
    WindowMessage const space = PostedTo(Main, WM_CHAR, 0x20);
    WindowMessage const f3 = PostedTo(Main, WM_KEYDOWN, VK_F3);
    std::vector<WindowMessage> const expected = {space, f3};
    // Builds an arrival that differs from the expected one in a single field of its second
    // message. The change is made on a copy of f3 while the first message still matches, so a
    // comparer that skipped that field would wrongly pass.
    auto changed = [&](auto change) {
        WindowMessage m = f3;
        change(m);
        return std::vector<WindowMessage>{space, m};
    };
    // Waiving the order does not waive the count: space, f3, f3 must fail against space, f3,
    // though both hold the same two distinct messages.
    struct Case {
        char const* name;
        std::vector<WindowMessage> actual;
        ArrivalOrder order;
        bool passes;
    } const cases[] = {
        {"equal", expected, ArrivalOrder::Exact, true},
        {"equal, in another order, order waived", {f3, space}, ArrivalOrder::AnyOrder, true},
        {"in another order", {f3, space}, ArrivalOrder::Exact, false},
        {"the last missing", {space}, ArrivalOrder::Exact, false},
        {"none arrived", {}, ArrivalOrder::Exact, false},
        {"one more after them", {space, f3, space}, ArrivalOrder::Exact, false},
        {"one more after them, order waived", {space, f3, f3}, ArrivalOrder::AnyOrder, false},
        {"one more before them", {space, space, f3}, ArrivalOrder::Exact, false},
        {"another window", changed([](WindowMessage& m) { m.window = Video; }), ArrivalOrder::Exact, false},
        {"another message", changed([](WindowMessage& m) { m.message = WM_KEYUP; }), ArrivalOrder::Exact, false},
        {"another wParam", changed([](WindowMessage& m) { m.wParam = VK_F4; }), ArrivalOrder::Exact, false},
        {"another lParam", changed([](WindowMessage& m) { m.lParam = 1; }), ArrivalOrder::Exact, false},
        {"sent, not posted", changed([](WindowMessage& m) { m.sent = true; }), ArrivalOrder::Exact, false},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const difference = CompareArrivals(expected, c.actual, c.order);
        EXPECT_EQ(difference.empty(), c.passes) << difference;
    }
    EXPECT_EQ(CompareArrivals({}, {}), "");
}

TEST(ArrivalsTest, ADifferenceListsEveryMessageNumberedInHex)
{
    // The second arrival differs in two ways, window and sent against posted, and the third is no
    // message at all, so the listing shows both kinds of trouble.
    std::vector<WindowMessage> const expected = {PostedTo(Main, WM_CHAR, 0x20), PostedTo(Main, WM_KEYDOWN, VK_F3)};
    std::vector<std::string> const reported = {"main WM_CHAR wparam=0x20 lparam=0x0 char=' '",
                                               "sent-video WM_KEYDOWN wparam=0x72 lparam=0x0",
                                               "timeout waiting for sync 1"};
    // This form takes the player's report lines, parses them with the given windows, and shows the
    // raw line in brackets after what was read from it. Numbers count from 1. The > marks the
    // first difference on both sides and nothing after it, so #3 is listed without one.
    EXPECT_EQ(CompareArrivals(expected, reported, BothWindows),
              "2 messages expected, 3 arrived; the first difference is at #2\n"
              "  expected #1: 0x10020 posted WM_CHAR wparam=0x20 lparam=0x0\n"
              "> expected #2: 0x10020 posted WM_KEYDOWN wparam=0x72 lparam=0x0\n"
              "  arrived  #1: 0x10020 posted WM_CHAR wparam=0x20 lparam=0x0  (main WM_CHAR wparam=0x20 lparam=0x0 "
              "char=' ')\n"
              "> arrived  #2: 0x10022 sent WM_KEYDOWN wparam=0x72 lparam=0x0  (sent-video WM_KEYDOWN wparam=0x72 "
              "lparam=0x0)\n"
              "  arrived  #3: not a message report  (timeout waiting for sync 1)\n");
    EXPECT_EQ(CompareArrivals(expected, {reported[0], "main WM_KEYDOWN wparam=0x72 lparam=0x0"}, BothWindows), "");
    // An unreadable line counts as an arrival. Were it dropped, a timeout line would pass wherever
    // no message is expected.
    EXPECT_NE(CompareArrivals({}, {"bye"}, BothWindows), "") << "a line that is no message report is no match";
}

// The patterns every test of a program's output rests on.
TEST(ProgramCaseTest, OutputLinesMatchTheirPatterns)
{
    // The three UTF-8 bytes of the ellipsis character, U+2026. Inside a pattern it stands for any
    // text, even none; as a whole pattern it stands for any number of lines, even none. Being a
    // separate string also keeps its last hex escape from running into the letters of a following
    // "ab".
    std::string const Gap = "\xE2\x80\xA6";
    // Pieces between gaps are matched from left to right, and each uses up its own text: in "xab"
    // the first "ab" takes what there is and leaves nothing for the second. The same holds for
    // whole lines between gap lines.
    struct Case {
        char const* name;
        std::vector<std::string> patterns;
        char const* text;
        bool matches;
    } const cases[] = {
        {"the same lines", {"one", "two"}, "one\ntwo\n", true},
        {"Windows' line ends", {"one", "two"}, "one\r\ntwo\r\n", true},
        {"no patterns, no output", {}, "", true},
        {"no patterns, some output", {}, "one\n", false},
        {"a line missing", {"one", "two"}, "one\n", false},
        {"a line more", {"one"}, "one\ntwo\n", false},
        {"a line different", {"one", "two"}, "one\ntoo\n", false},
        {"a gap in a line", {"pid=" + Gap + " main=0x" + Gap}, "pid=12 main=0x10020\n", true},
        {"a gap for nothing", {"main=0x" + Gap}, "main=0x\n", true},
        {"a gap, the rest different", {"pid=" + Gap + " main"}, "pid=12 video\n", false},
        {"a gap, the start different", {"pid=" + Gap}, "tid=12\n", false},
        {"pieces in order", {Gap + "b" + Gap + "a" + Gap}, "a b c\n", false},
        {"the same piece twice", {Gap + "ab" + Gap + "ab"}, "xab\n", false},
        {"a gap line for lines", {"first", Gap, "last"}, "first\na\nb\nlast\n", true},
        {"a gap line for no line", {"first", Gap, "last"}, "first\nlast\n", true},
        {"a gap line, the last missing", {"first", Gap, "last"}, "first\na\n", false},
        {"lines in order", {Gap, "b", Gap, "a", Gap}, "a\nb\nc\n", false},
        {"only a gap line", {Gap}, "", true},
    };
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        std::string const difference = CompareLines(c.patterns, c.text);
        EXPECT_EQ(difference.empty(), c.matches) << difference;
    }
}

// The FIPS 180-2 examples, then lengths around the padding's edges (55 bytes
// fit one block with the length, 56 need a second), in memory and from files.
TEST(Sha256Test, KnownDigestsInMemoryAndFromFiles)
{
    // Padding adds at least 9 bytes, one marker and eight for the length, and fills up to a
    // multiple of 64. So 119 bytes make exactly two blocks and 120 need a third. The million bytes
    // are 15625 full blocks, so their padding takes a block to itself.
    struct Case {
        char const* name;
        std::string message;
        char const* digest;
    } const cases[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"the 56-byte two-block message", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"one million 'a'", std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"55 'a'", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {"56 'a'", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
        {"63 'a'", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
        {"64 'a'", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {"65 'a'", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
        {"119 'a'", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
        {"120 'a'", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    };
    // GetTempPathW gives a path that ends in a backslash, so the file name can be appended as it
    // is. The folder is used again at the end as something that exists but is no file to hash.
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    // The process id keeps two runs at the same time from writing to one file.
    std::wstring const path =
        std::wstring(folder) + L"nivolta-sha256-test-" + std::to_wstring(GetCurrentProcessId()) + L".bin";
    for (Case const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Sha256Hex(c.message.data(), c.message.size()), c.digest);
        // The stream is a temporary, closed at the end of this statement, so the whole message is
        // in the file before it is hashed. Opening it also empties the file, so the 55 bytes are
        // not followed by what the million before them left. Binary mode writes the bytes
        // unaltered.
        std::ofstream(Utf8(path).c_str(), std::ios::binary) << c.message;
        std::string hex = "unchanged";
        EXPECT_TRUE(Sha256OfFile(path, hex));
        EXPECT_EQ(hex, c.digest) << "from the file";
    }
    // Besides cleaning up, this makes the path name a missing file for the first check below.
    DeleteFileW(path.c_str());
    std::string hex = "unchanged";
    EXPECT_FALSE(Sha256OfFile(path, hex)) << "no file";
    EXPECT_FALSE(Sha256OfFile(folder, hex)) << "a folder";
    // Covers both failures above: neither may touch the caller's text.
    EXPECT_EQ(hex, "unchanged");
}

} // namespace
