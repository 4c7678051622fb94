// The exports and the key translation against a recording fake of the
// player-window functions.
#include "plugin/exports.h"
#include "tests/unit/expected_messages.h"
#include "tests/unit/fake_player_window.h"
#include "tests/unit/hex.h"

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

    // Runs one event on a fresh fake and describes how the outcome differs from
    // `expected` (null: declined), or gives an empty string when it matches.
    static std::string Check(DWORD programmable, DWORD key, DWORD state, ExpectedEvent const* expected)
    {
        FakePlayerWindow& fake = Fake();
        fake.lookups = 0;
        fake.focusTests = 0;
        fake.posts.clear();
        BOOL const answer = HostHandleKey(programmable, key, state);

        bool const posts = expected != nullptr && expected->message != 0;
        BOOL const wantAnswer = expected != nullptr && (!posts || fake.postAccepted) ? TRUE : FALSE;
        std::string event = "HandleKey(" + Hex(programmable) + ", " + Hex(key) + ", " + Hex(state) + "): ";
        std::string diff;
        if (answer != wantAnswer) {
            diff += "answer expected " + Hex(wantAnswer) + " actual " + Hex(static_cast<DWORD>(answer)) + "; ";
        }
        if (fake.lookups != 1 || fake.focusTests != 0) {
            diff += "window lookups " + std::to_string(fake.lookups) + " and focus tests " +
                    std::to_string(fake.focusTests) + ", expected 1 and 0; ";
        }
        if (fake.posts.size() != (posts ? 1u : 0u)) {
            diff += "posted " + std::to_string(fake.posts.size()) + " messages, expected " + (posts ? "1" : "0") + "; ";
        } else if (posts) {
            PostedMessage const& p = fake.posts.front();
            if (p.window != FakeMainWindow || p.message != expected->message || p.code != expected->code) {
                diff += "posted (" + Hex(reinterpret_cast<UINT_PTR>(p.window)) + ", " + Hex(p.message) + ", " +
                        Hex(p.code) + ") expected (" + Hex(reinterpret_cast<UINT_PTR>(FakeMainWindow)) + ", " +
                        Hex(expected->message) + ", " + Hex(expected->code) + "); ";
            }
        }
        return diff.empty() ? diff : event + diff;
    }

    // Every key (or index) of the 16-bit range in each state, with the given
    // upper halves on key and state; reports the first mismatches.
    template <size_t N>
    static void Sweep(DWORD programmable, ExpectedEvent const (&table)[N], DWORD upper)
    {
        static constexpr WORD States[] = {0, 1, 2, 3, 0x8001, 0xFFFF};
        int mismatches = 0;
        for (WORD state : States) {
            for (DWORD key = 0; key <= 0xFFFF; ++key) {
                std::string const diff = Check(programmable, key | upper, state | upper,
                                               FindExpected(table, static_cast<WORD>(key), state));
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
        Sweep(0, ExpectedFixedKeys, upper);
    }
}

TEST_F(ExportsTest, ProgrammableFunctionsOverTheWholeRangeMatchTheCatalogue)
{
    for (DWORD upper : UpperHalves) {
        SCOPED_TRACE("upper halves " + Hex(upper));
        Sweep(1, ExpectedProgrammable, upper);
    }
}

TEST_F(ExportsTest, AnyNonZeroProgrammableFlagSelectsAFunction)
{
    ExpectedEvent const* const subtitle = FindExpected(ExpectedProgrammable, 3, 1);
    for (DWORD flag : {0x1u, 0x2u, 0x100u, 0x10000u, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Check(flag, 3, 1, subtitle), "");
    }
    // With the flag clear, 3 is a fixed key code, which has no entry.
    EXPECT_EQ(Check(0, 3, 1, nullptr), "");
}

TEST_F(ExportsTest, WithoutAPlayerWindowEveryEventIsDeclinedAndNothingPosted)
{
    Fake().mainWindow = nullptr;
    for (DWORD programmable : {0u, 1u}) {
        for (DWORD state : {0u, 1u, 2u}) {
            for (DWORD key = 0; key <= 0xFFFF; ++key) {
                std::string const diff = Check(programmable, key, state, nullptr);
                ASSERT_EQ(diff, "");
            }
        }
    }
}

TEST_F(ExportsTest, ARefusedPostIsDeclined)
{
    Fake().postAccepted = FALSE;
    for (ExpectedEvent const& e : ExpectedFixedKeys) {
        EXPECT_EQ(Check(0, e.keyOrIndex, e.state, &e), "");
    }
    for (ExpectedEvent const& e : ExpectedProgrammable) {
        EXPECT_EQ(Check(1, e.keyOrIndex, e.state, &e), "");
    }
    // Key 29 posts nothing, so there is nothing to refuse: still consumed.
    Fake().posts.clear();
    EXPECT_EQ(HostHandleKey(0, 29, 1), TRUE);
    EXPECT_TRUE(Fake().posts.empty());
}

TEST_F(ExportsTest, KeyMaskIsConstantAndTouchesNoWindow)
{
    for (HWND window : {FakeMainWindow, HWND{}}) {
        Fake().mainWindow = window;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(WhatKeysDoYouWant(), 0x7A9Au);
            EXPECT_EQ(WhatKeysDoYouWant(), 31386u);
        }
    }
    EXPECT_EQ(Fake().lookups + Fake().focusTests, 0);
    EXPECT_TRUE(Fake().posts.empty());
}

TEST_F(ExportsTest, CatalogueOffersExactlySevenStaticNames)
{
    for (DWORD index = 0; index < 7; ++index) {
        LPCSTR const name = HostEnumerate(index);
        ASSERT_NE(name, nullptr) << "index " << index;
        EXPECT_STREQ(name, ExpectedProgrammableNames[index]);
        EXPECT_EQ(HostEnumerate(index), name) << "the same static string on every call";
        EXPECT_EQ(HostEnumerate(index | 0xFFFF0000), name) << "upper half ignored";
    }
    for (DWORD index = 7; index <= 0xFFFF; ++index) {
        ASSERT_EQ(HostEnumerate(index), nullptr) << "index " << Hex(index);
    }
    EXPECT_EQ(HostEnumerate(0x00010007), nullptr);
    EXPECT_EQ(HostEnumerate(0xFFFFFFFF), nullptr);
    EXPECT_EQ(Fake().lookups + Fake().focusTests, 0);
}

TEST_F(ExportsTest, FocusAnswerComesFromTheFocusTest)
{
    for (BOOL inFocus : {TRUE, FALSE}) {
        Fake().inFocus = inFocus;
        Fake().focusTests = 0;
        EXPECT_EQ(AreYouInFocus(), inFocus);
        EXPECT_EQ(Fake().focusTests, 1);
    }
    EXPECT_TRUE(Fake().posts.empty());
}

} // namespace
