// The exports and the key translation against a recording fake of the
// player-window functions.
#include "plugin/exports.h"
#include "tests/support/arrivals.h"
#include "tests/support/key_cases.h"
#include "tests/unit/fake_player_window.h"
#include "tools/common/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The host passes every argument in a full 32-bit slot; calling through these
// types puts arbitrary upper halves in front of the exports' WORD parameters.
using HandleKeySlots = BOOL(__cdecl*)(DWORD, DWORD, DWORD);
using EnumerateSlots = LPCSTR(__cdecl*)(DWORD);

BOOL HostHandleKey(DWORD programmable, DWORD key, DWORD state)
{
    auto const call = reinterpret_cast<HandleKeySlots>(reinterpret_cast<void (*)()>(&HandleKey));
    return call(programmable, key, state);
}

LPCSTR HostEnumerate(DWORD index)
{
    auto const call = reinterpret_cast<EnumerateSlots>(reinterpret_cast<void (*)()>(&EnumerateProgrammableFunction));
    return call(index);
}

class ExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Fake() = FakePlayerWindow{};
        Fake().mainWindow = FakeMainWindow;
    }

    // Runs one event on a fresh fake and describes how the outcome differs
    // from what the case expects, or gives an empty string when it matches.
    // `withPlayer`: the fake has a main window, so the key map applies.
    static std::string Check(KeyCase const& c, bool withPlayer = true)
    {
        FakePlayerWindow& fake = Fake();
        fake.record = CallRecord{};
        BOOL const answer = HostHandleKey(c.event.programmable, c.event.key, c.event.state);

        bool const posts = withPlayer && Posts(c);
        BOOL const wantAnswer = withPlayer && ExpectedAnswer(c) == 1 && (!posts || fake.postAccepted) ? TRUE : FALSE;
        std::string diff;
        if (answer != wantAnswer) {
            diff += "answer expected " + Hex(wantAnswer) + " actual " + Hex(static_cast<DWORD>(answer)) + "; ";
        }
        static std::vector<std::string> const lookUpAndPost = {FindMainCall, PostCall};
        static std::vector<std::string> const lookUpOnly = {FindMainCall};
        if (fake.record.calls != (posts ? lookUpAndPost : lookUpOnly)) {
            diff += std::to_string(fake.record.calls.size()) + " calls to the player-window functions, expected one "
                    "main-window lookup" + (posts ? " and then one post" : " and nothing else") + "; ";
        }
        if (posts || !fake.record.messages.empty()) {
            std::vector<KeyCase> const sent = posts ? std::vector<KeyCase>{c} : std::vector<KeyCase>{};
            std::string const arrivals = CompareArrivals(ExpectedArrivals(sent, FakeMainWindow), fake.record.messages);
            if (!arrivals.empty()) {
                diff += "posts: " + arrivals;
            }
        }
        return diff.empty() ? diff : Describe(c) + ": " + diff;
    }

    // Every key (or index) of the 16-bit range in each state, with the given
    // upper halves on key and state; reports the first mismatches.
    static void Sweep(DWORD programmable, DWORD upper)
    {
        static constexpr WORD States[] = {0, 1, 2, 3, 0x8001, 0xFFFF};
        int mismatches = 0;
        for (WORD state : States) {
            for (DWORD key = 0; key <= 0xFFFF; ++key) {
                std::string const diff = Check(CaseFor(programmable, key | upper, state | upper));
                if (!diff.empty() && ++mismatches <= 20) {
                    ADD_FAILURE() << diff;
                }
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
};

constexpr DWORD UpperHalves[] = {0, 0x00010000, 0xA5A50000, 0xFFFF0000};

TEST_F(ExportsTest, FixedKeysOverTheWholeRangeMatchTheKeyMap)
{
    for (DWORD upper : UpperHalves) {
        SCOPED_TRACE("upper halves " + Hex(upper));
        Sweep(0, upper);
    }
}

TEST_F(ExportsTest, ProgrammableFunctionsOverTheWholeRangeMatchTheCatalogue)
{
    for (DWORD upper : UpperHalves) {
        SCOPED_TRACE("upper halves " + Hex(upper));
        Sweep(1, upper);
    }
}

TEST_F(ExportsTest, AnyNonZeroProgrammableFlagSelectsAFunction)
{
    for (DWORD flag : {0x1u, 0x2u, 0x100u, 0x10000u, 0x80000000u, 0xFFFFFFFFu}) {
        KeyCase const subtitle = CaseFor(flag, 3, 1);
        ASSERT_TRUE(Posts(subtitle));
        EXPECT_EQ(Check(subtitle), "");
    }
    // With the flag clear, 3 is a fixed key code, which has no entry.
    KeyCase const fixed = CaseFor(0, 3, 1);
    ASSERT_EQ(fixed.expected, nullptr);
    EXPECT_EQ(Check(fixed), "");
}

TEST_F(ExportsTest, WithoutAPlayerWindowEveryEventIsDeclinedAndNothingPosted)
{
    Fake().mainWindow = nullptr;
    for (DWORD programmable : {0u, 1u}) {
        for (DWORD state : {0u, 1u, 2u}) {
            for (DWORD key = 0; key <= 0xFFFF; ++key) {
                std::string const diff = Check(CaseFor(programmable, key, state), false);
                ASSERT_EQ(diff, "");
            }
        }
    }
}

TEST_F(ExportsTest, ARefusedPostIsDeclined)
{
    Fake().postAccepted = FALSE;
    for (KeyCase const& c : HandledCases()) {
        EXPECT_EQ(Check(c), "");
    }
    // Key 29 posts nothing, so there is nothing to refuse: still consumed.
    Fake().record = CallRecord{};
    EXPECT_EQ(HostHandleKey(0, 29, 1), TRUE);
    EXPECT_EQ(CompareArrivals({}, Fake().record.messages), "");
}

TEST_F(ExportsTest, KeyMaskIsConstantAndTouchesNoWindow)
{
    for (HWND window : {FakeMainWindow, HWND{}}) {
        Fake().mainWindow = window;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(WhatKeysDoYouWant(), ExpectedKeyMask);
            EXPECT_EQ(WhatKeysDoYouWant(), 31386u);
        }
    }
    EXPECT_EQ(Fake().record.calls, std::vector<std::string>{});
}

TEST_F(ExportsTest, CatalogueOffersExactlySevenStaticNames)
{
    for (DWORD index = 0; index < 7; ++index) {
        LPCSTR const name = HostEnumerate(index);
        ASSERT_NE(name, nullptr) << "index " << index;
        EXPECT_STREQ(name, ProgrammableFunctionNames[index]);
        EXPECT_EQ(HostEnumerate(index), name) << "the same static string on every call";
        EXPECT_EQ(HostEnumerate(index | 0xFFFF0000), name) << "upper half ignored";
    }
    for (DWORD index = 7; index <= 0xFFFF; ++index) {
        ASSERT_EQ(HostEnumerate(index), nullptr) << "index " << Hex(index);
    }
    EXPECT_EQ(HostEnumerate(0x00010007), nullptr);
    EXPECT_EQ(HostEnumerate(0xFFFFFFFF), nullptr);
    EXPECT_EQ(Fake().record.calls, std::vector<std::string>{});
}

TEST_F(ExportsTest, FocusAnswerComesFromTheFocusTest)
{
    for (BOOL inFocus : {TRUE, FALSE}) {
        Fake().inFocus = inFocus;
        Fake().record = CallRecord{};
        EXPECT_EQ(AreYouInFocus(), inFocus);
        EXPECT_EQ(Fake().record.calls, std::vector<std::string>{FocusTestCall});
    }
}

} // namespace
