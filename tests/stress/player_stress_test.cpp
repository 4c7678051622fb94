// The real Nivolta.dll against the stand-in player in another process, under
// load: eight threads at once, a player that starts and quits while events
// flow, and a player that stops pumping its queue.
#include "player/player_window.h"
#include "tests/support/arrivals.h"
#include "tests/support/desktop.h"
#include "tests/support/key_cases.h"
#include "tests/support/own_desktop.h"
#include "tests/support/plugin_calls.h"
#include "tools/common/text.h"
#include "tools/host/plugin_loader.h"
#include "tools/stand-in-player/player_process.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// A generous bound that only catches a call waiting on the player.
constexpr DWORD MaxCallMs = 2000;

// Milliseconds on the monotonic clock the player side's deadlines use.
double NowMs()
{
    // Counting in double keeps fractions of a millisecond, so the difference of two readings can
    // show a call far shorter than 1 ms.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives each test its own load of the plug-in. The worker threads a test starts call through the
// same plugin_, so they have to be joined before the test body ends and TearDown frees it.
class PlayerStressTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A leftover window would be one the plug-in might find in place of the test's own player,
        // and the coming-and-going test starts out in phase Absent, which holds only if no such
        // window exists. A failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr) << "a player window is left over from elsewhere";
        ASSERT_EQ(LoadModule(plugin_), "");
    }
    void TearDown() override
    {
        FreePlugin(plugin_);
    }

    DWORD Send(KeyCase const& c) const
    {
        // Hands back the plug-in's raw answer, so callers can tell 0 and 1 from values that should
        // never occur.
        return plugin_.handleKey(c.event.programmable, c.event.key, c.event.state);
    }

    static PlayerOptions InFront()
    {
        // The main window has to be in front because the tests expect AreYouInFocus() to answer 1
        // while the player is running.
        PlayerOptions options;
        options.foreground = MainWindowName;
        return options;
    }

    Plugin plugin_;
};

constexpr int Threads = 8;
constexpr int CallsPerThread = 300;
// Calls 0, 5, 10 and so on ask for focus: 60 of a thread's 300, leaving 240 key events. Eight
// threads thus send 1920 events.
constexpr int FocusEvery = 5; // every fifth call of a thread is a focus question

TEST_F(PlayerStressTest, EightThreadsAtOnceDeliverEveryAcceptedEventExactlyOnce)
{
    PlayerProcess player(InFront());
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    player.Sync();

    std::vector<KeyCase> const events = PostingCases();
    struct ThreadResult {
        std::vector<KeyCase> accepted;
        bool onDesktop = false; // the thread joined the test's desktop
        std::vector<std::string> badAnswers;
        int declined = 0;
        int outOfFocus = 0;
    };
    // Sized before any thread starts and never resized, so the reference each thread takes stays
    // valid. A thread writes only to its own element and the test reads them after the joins,
    // which is why no lock is needed.
    std::vector<ThreadResult> results(Threads);
    std::atomic<int> waiting{Threads};
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            ThreadResult& result = results[t];
            // The plug-in looks the player up on the calling thread's desktop.
            result.onDesktop = UseOwnDesktop();
            // Start together, so the calls really overlap.
            waiting.fetch_sub(1);
            // The last thread to count down brings `waiting` to 0 and releases them all. A thread
            // that failed to join the desktop must count down too, or the others would spin here
            // forever; its failure is reported after the joins.
            while (waiting.load() > 0) {
                Sleep(0);
            }
            for (int i = 0; i < CallsPerThread; ++i) {
                if (i % FocusEvery == 0) {
                    DWORD const answer = plugin_.areYouInFocus();
                    if (answer > 1) {
                        result.badAnswers.push_back("AreYouInFocus() answered " + Hex(answer));
                    }
                    result.outOfFocus += answer == 0 ? 1 : 0;
                    continue;
                }
                // The factor 7 staggers the threads: at i = 1, thread 0 takes index 1, thread 1
                // index 8 and thread 2 index 15, each wrapped to the table's size, so different
                // keys tend to be in flight together.
                KeyCase const& event = events[(t * 7 + i) % events.size()];
                DWORD const answer = Send(event);
                if (answer == 1) {
                    result.accepted.push_back(event);
                } else if (answer == 0) {
                    ++result.declined;
                } else {
                    result.badAnswers.push_back(Describe(event) + " answered " + Hex(answer));
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }

    // Only events answered 1 are gathered. In the comparison below, an accepted event that got
    // lost shows up as missing, while one posted twice, or posted although it was answered 0,
    // shows up as extra.
    std::vector<KeyCase> accepted;
    int declined = 0, outOfFocus = 0;
    for (ThreadResult const& result : results) {
        EXPECT_TRUE(result.onDesktop) << "a calling thread could not join the test's desktop";
        accepted.insert(accepted.end(), result.accepted.begin(), result.accepted.end());
        for (std::string const& bad : result.badAnswers) {
            ADD_FAILURE() << bad << ", expected 0x0 or 0x1";
        }
        declined += result.declined;
        outOfFocus += result.outOfFocus;
    }
    EXPECT_EQ(declined, 0) << "events answered 0 although the player was there all along";
    EXPECT_EQ(outOfFocus, 0) << "focus questions answered 0 although the player stayed in front";

    // The threads' posts interleave, so only which messages and how many count.
    EXPECT_EQ(CompareArrivals(ExpectedArrivals(accepted, player.Main()), player.Sync(), player.Windows(),
                              ArrivalOrder::AnyOrder),
              "");
    EXPECT_TRUE(player.Quit());
}

constexpr int PlayerLifetimes = 6;
constexpr DWORD PlayerLifetimeMs = 150;
constexpr DWORD PlayerAbsenceMs = 150;
constexpr int MaxEventCalls = 500000;

// What the controller knows about the player at a moment.
enum PlayerPhase : int {
    Absent,   // no player window exists
    Changing, // a player is starting or quitting
    Present,  // the player's windows exist and its main window is in front
};

// The test's own thread is the controller that starts and quits players, while one caller thread
// alternates key events and focus questions without pause. Answers are held to an exact value only
// in a steady phase, but every call is timed and must answer 0 or 1.
TEST_F(PlayerStressTest, PlayerComingAndGoingNeverBlocksAndAnswersFromWhatExists)
{
    // The controller changes `phase` and then `epoch`: Changing before a
    // player starts, Present once Start has returned, Changing again before
    // it quits, Absent once its window can no longer be found. A call that
    // read the same epoch before and after ran entirely in the phase it read.
    std::atomic<int> phase{Absent};
    std::atomic<unsigned> epoch{0};
    std::atomic<bool> stop{false};

    // Written by the caller thread alone and read by the test only after the join, so it needs no
    // lock.
    struct Results {
        int calls = 0;
        // Indexed by PlayerPhase. The Changing slot stays 0 because only calls in a steady phase
        // are counted.
        int callsIn[3] = {};
        double slowestMs = 0;
        std::string slowestCall;
        std::vector<std::string> failures;
    } results;

    KeyCase const event = PostingCases().front();
    std::thread caller([&] {
        // The plug-in looks the player up on the calling thread's desktop.
        if (!UseOwnDesktop()) {
            results.failures.push_back("the calling thread could not join the test's desktop");
            return;
        }
        for (int i = 0; i < MaxEventCalls && !stop.load(); ++i) {
            bool const focus = i % 2 == 1;
            // The epoch must be read before the phase. Read the other way round, the controller
            // could move from Present to Changing between the two reads, and a call made during
            // the quit would see an unchanged epoch and be judged as Present.
            unsigned const before = epoch.load();
            int const seen = phase.load();
            double const start = NowMs();
            DWORD const answer = focus ? plugin_.areYouInFocus() : Send(event);
            double const took = NowMs() - start;
            bool const sameThroughout = epoch.load() == before;
            std::string const call = focus ? std::string("AreYouInFocus()") : Describe(event);

            ++results.calls;
            // Calls that overlap a start or a quit count here as well, since that is where a call
            // waiting on the player would show.
            if (took > results.slowestMs) {
                results.slowestMs = took;
                results.slowestCall = call;
            }
            if (answer > 1) {
                results.failures.push_back(call + " answered " + Hex(answer) + ", expected 0x0 or 0x1");
            }
            // Example: a call reads epoch 2 and Present, and the controller enters Changing before
            // it returns. The epoch is then 3, so the call is left out, as either answer may be
            // right.
            if (sameThroughout && seen != Changing) {
                ++results.callsIn[seen];
                DWORD const expected = seen == Present ? 1 : 0;
                if (answer != expected) {
                    results.failures.push_back(call + " answered " + Hex(answer) + " while " +
                                               (seen == Present ? "the player was running in front"
                                                                : "no player window existed") +
                                               ", expected " + Hex(expected));
                }
            }
        }
    });

    // The phase is stored before the epoch moves. In the opposite order a caller could pair the
    // new epoch with the old phase, find the epoch unchanged afterwards and hold the answer to the
    // wrong phase.
    auto enter = [&](PlayerPhase next) {
        phase.store(next);
        epoch.fetch_add(1);
    };
    for (int life = 0; life < PlayerLifetimes && !HasFatalFailure(); ++life) {
        PlayerProcess player(InFront());
        enter(Changing);
        std::string error;
        EXPECT_TRUE(player.Start(&error)) << "lifetime " << life << ": " << error;
        enter(Present);
        Sleep(PlayerLifetimeMs);
        enter(Changing);
        EXPECT_TRUE(player.Quit()) << "lifetime " << life << ": the player did not quit";
        // The window may still be found after Quit returns, so the phase stays Changing until the
        // lookup fails. Entering Absent sooner would turn correct answers of 1 into failures.
        double const deadline = NowMs() + MaxCallMs;
        while (FindWindowA(PlayerMainClass, nullptr) != nullptr && NowMs() < deadline) {
            Sleep(1);
        }
        ASSERT_EQ(FindWindowA(PlayerMainClass, nullptr), nullptr)
            << "lifetime " << life << ": the main window outlived the player by " << MaxCallMs << " ms";
        enter(Absent);
        Sleep(PlayerAbsenceMs);
    }
    stop.store(true);
    caller.join();

    // The last count is the remainder: calls that began in Changing plus those during which the
    // epoch moved.
    std::printf("%d calls over %d player lifetimes: %d while it ran, %d while none existed, %d while it "
                "started or quit; slowest %.3f ms (%s)\n",
                results.calls, PlayerLifetimes, results.callsIn[Present], results.callsIn[Absent],
                results.calls - results.callsIn[Present] - results.callsIn[Absent], results.slowestMs,
                results.slowestCall.c_str());
    for (std::size_t i = 0; i < results.failures.size() && i < 20; ++i) {
        ADD_FAILURE() << results.failures[i];
    }
    EXPECT_EQ(results.failures.size(), 0u) << "wrong answers in all (the first 20 are listed)";
    EXPECT_LT(results.slowestMs, MaxCallMs) << results.slowestCall << " waited on the player";
    EXPECT_GT(results.callsIn[Present], 0) << "no call fell within a player's run: the test proved nothing";
    EXPECT_GT(results.callsIn[Absent], 0) << "no call fell between two players: the test proved nothing";
}

// Longer than MaxCallMs, so a call early in the hang that waited for the player to wake would
// break the 2000 ms limit. The whole batch of events must also fit into this time.
constexpr DWORD HangMs = 3000;
constexpr int HangRepeats = 4; // each posting event this many times while the player sleeps

TEST_F(PlayerStressTest, HungPlayerEventsAnswerAtOnceAndArriveInOrderWhenItResumes)
{
    PlayerProcess player(InFront());
    std::string error;
    ASSERT_TRUE(player.Start(&error)) << error;
    player.Sync();

    player.Command(CommandLine(HangCommand, std::to_string(HangMs)));
    // Without this wait the first events could reach a player that is still pumping, and would say
    // nothing about a hung one.
    ASSERT_TRUE(WaitUntilNotPumping(player.Main(), MaxCallMs))
        << "the player still pumps " << MaxCallMs << " ms after \"hang\"";

    std::vector<KeyCase> const events = PostingCases();
    std::vector<KeyCase> accepted;
    double slowestMs = 0;
    double const batchStart = NowMs();
    for (int repeat = 0; repeat < HangRepeats; ++repeat) {
        for (KeyCase const& event : events) {
            // One measurement spans both the key event and the focus question, so the limit holds
            // for the two together.
            double const start = NowMs();
            DWORD const answer = Send(event);
            DWORD const focus = plugin_.areYouInFocus();
            double const took = NowMs() - start;
            slowestMs = took > slowestMs ? took : slowestMs;
            EXPECT_EQ(answer, 1u) << Describe(event) << " while the player sleeps";
            EXPECT_EQ(focus, 1u) << "AreYouInFocus() while the player sleeps in front";
            EXPECT_LT(took, MaxCallMs) << Describe(event) << " waited on the sleeping player";
            if (answer == 1) {
                accepted.push_back(event);
            }
        }
    }
    double const batchMs = NowMs() - batchStart;
    std::printf("%zu events posted to a sleeping player in %.3f ms, slowest call %.3f ms\n", accepted.size(),
                batchMs, slowestMs);
    // A limit of 0 asks about this very moment. If the player is still not pumping after the last
    // event, the whole batch was posted during the hang.
    ASSERT_TRUE(WaitUntilNotPumping(player.Main(), 0)) << "the player woke up before the last event (batch took " << batchMs
                                           << " ms, hang " << HangMs << " ms): the events were not all queued";

    // Uses the default exact order: one thread posted everything to one window, so the messages
    // must come out as they went in.
    EXPECT_EQ(CompareArrivals(ExpectedArrivals(accepted, player.Main()), player.Sync(), player.Windows()), "")
        << "what arrived after the hang";
    EXPECT_TRUE(player.Quit());
}

} // namespace
