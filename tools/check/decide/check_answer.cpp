/*
 * Words the result of a test key as a line of advice for the user. The three public Explain
 * functions differ in how far the test got: the key was sent directly, the plug-in was first asked
 * about focus as the host does, or a fault kept the key from being sent. Each names the event and
 * then leans on FaultInWords for calls that did not answer, or on KeyOutcome for what the answer
 * means. No state is kept here, so the caller must supply whether the player is running.
 */
#include "tools/check/decide/check_answer.h"

#include "tools/check/decide/check_diagnosis.h"
#include "tools/common/text.h"

namespace {

struct Refusal {
    DWORD error;
    // A fragment without a final period: KeyOutcome puts it after a colon and adds the period.
    char const* reason;
};

// The errors a refused post leaves that have a known reason.
constexpr Refusal Refusals[] = {
    {ERROR_ACCESS_DENIED,
     "Windows kept it from the player, which runs with higher rights. Start the player normally, not as "
     "administrator"},
    {ERROR_NOT_ENOUGH_QUOTA, "the player's queue is full, so the player is not responding. Restart the player"},
    {ERROR_INVALID_WINDOW_HANDLE, "the player's window closed before the key reached it. Start the player again"},
};

// Pieces of sentences that carry their own spaces and punctuation. ReportIt, OpenAgain and
// DuringCountDown end a sentence, so nothing may follow them within it.
constexpr char Taken[] = "The plug-in took the key";
constexpr char NotTaken[] = "The plug-in did not take the key";
constexpr char DoesNothing[] = "this key does nothing in the player";
constexpr char ReportIt[] = ": report it.";
constexpr char OpenAgain[] = "open this check again to send another key.";
constexpr char WouldNotSend[] = ", so the host software would not have sent the key: ";
constexpr char DuringCountDown[] = " to the front during the count-down.";
constexpr char TheHelper[] = "the helper program that held it";

// A call that did not answer, as an answer line says it: its fault in the
// user's words and what follows. The helper is gone with the plug-in, so the
// check takes another key only once opened again.
std::string FaultInWords(CallResult const& call)
{
    std::string const fault = Capitalized(CallFaultInWords(call));
    std::string const again = std::string(": report it, and ") + OpenAgain;
    switch (call.outcome) {
    case CallOutcome::TimedOut:
        return fault + ", so this check stopped " + TheHelper + again;
    case CallOutcome::Crashed:
        return fault + ", and " + TheHelper + " ended with it" + again;
    case CallOutcome::Ended:
        return fault + again;
    // A failed helper is not laid to the plug-in, so its line asks only to open the check again,
    // not to report. Answered does not belong here: KeyOutcome and ExplainHostPress handle it
    // before calling.
    case CallOutcome::HelperFailed:
    case CallOutcome::Answered:
        break;
    }
    return fault + ": " + OpenAgain;
}

// What HandleKey's answer (or its fault) means for this event.
std::string KeyOutcome(HostEvent const& row, CallResult const& call, bool playerRunning)
{
    // Comes first because `value` and `error` mean something only when the call answered.
    if (call.outcome != CallOutcome::Answered) {
        return FaultInWords(call);
    }
    // `row.answer` is what the plug-in should answer for this event. Taking a key that should be
    // refused is worth a report; taking one whose `message` is 0 is right, though nothing reaches
    // the player.
    if (call.value == 1) {
        if (row.answer != 1) {
            return std::string(Taken) + ", though " + DoesNothing + ReportIt;
        }
        return std::string(Taken) + (row.message != 0 ? std::string(" and sent ") + row.sends + " to the player."
                                                      : std::string(", as it should: this key sends the player "
                                                                    "nothing."));
    }
    if (call.value != 0) {
        return std::string("The plug-in gave an answer that means neither taken nor not taken") + ReportIt;
    }
    // Tested before the player is considered, because this refusal is correct with or without one.
    // The advice to start the player is for the next key.
    if (row.answer == 0) {
        return std::string(NotTaken) + ", as it should not: " + DoesNothing + ". Choose another" +
               (playerRunning ? "." : ", and start the player.");
    }
    // From here on the key should have been taken. A missing player explains the refusal by
    // itself, so it goes before the error number.
    if (!playerRunning) {
        return std::string(NotTaken) + ": no player is running, so the key has nowhere to go. Start the player.";
    }
    // With ERROR_ACCESS_DENIED the line reads "The plug-in did not take the key: Windows kept it
    // from the player", followed by the rest of that reason.
    if (char const* reason = RefusalReason(call.error)) {
        return std::string(NotTaken) + ": " + reason + ".";
    }
    // Error 0 means no refusal was recorded, so the text says only that the key did not arrive;
    // another number means Windows refused for a reason missing from the table.
    return std::string(NotTaken) +
           (call.error != 0 ? ": Windows refused it for a reason this check does not know"
                            : ", and it did not reach the player") +
           ", though the player is running. Send it again, and if that fails too, report it.";
}

} // namespace

// Null for an error not in the table, which includes 0. The text is static, so the caller must not
// free it.
char const* RefusalReason(DWORD error)
{
    for (Refusal const& refusal : Refusals) {
        if (refusal.error == error) {
            return refusal.reason;
        }
    }
    return nullptr;
}

std::string ExplainAnswer(HostEvent const& row, char const* functionName, CallResult const& call, bool playerRunning)
{
    return "Sent " + DescribeEvent(row, functionName) + ". " + KeyOutcome(row, call, playerRunning);
}

// `key` is null when the key was not sent. It is looked at only after `focus` answered 1, so the
// earlier cases may pass null freely.
std::string ExplainHostPress(HostEvent const& row, char const* functionName, CallResult const& focus,
                             CallResult const* key, bool playerRunning)
{
    std::string const tried = "Tried " + DescribeEvent(row, functionName) + " as the host does. ";
    if (focus.outcome != CallOutcome::Answered) {
        return tried + FaultInWords(focus);
    }
    // A 0 is the plug-in saying the player is not in front. The host would hold the key back, so
    // this is explained as a matter of focus and not as a refused key.
    if (focus.value == 0) {
        return tried + (playerRunning ? std::string("The player was not in front") + WouldNotSend + "bring the player" +
                                            DuringCountDown
                                      : std::string("No player is running") + WouldNotSend +
                                            "start the player first, then bring it" + DuringCountDown);
    }
    // Any other value, such as 2, is neither yes nor no.
    if (focus.value != 1) {
        return tried + "Asked whether the player is in front, the plug-in gave an answer that means neither yes " +
               "nor no, so this check did not send the key" + ReportIt;
    }
    if (key == nullptr) {
        return tried + "The player was in front, but this check could not send the key: send it again.";
    }
    // The plug-in's answer and `playerRunning` can disagree, for instance when the player closes
    // in between. The line then states both, and KeyOutcome explains a key not taken by the
    // missing player.
    return tried +
           (playerRunning ? "The player was in front, so the key was sent. "
                          : "The plug-in said the player was in front, so the key was sent, though no player is "
                            "running now. ") +
           KeyOutcome(row, *key, playerRunning);
}

// `fault` must be a call that did not answer, since FaultInWords has no wording of its own for
// Answered.
std::string ExplainNotSent(HostEvent const& row, char const* functionName, CallResult const& fault)
{
    return "Did not send " + DescribeEvent(row, functionName) + ". " + FaultInWords(fault);
}
