/*
 * Turns the raw result of a plug-in call into a sentence for the user, naming the first cause that
 * fits. ExplainHostPress judges the focus call and, if that answered 1, hands the key's result to
 * ExplainAnswer, which weighs the answer against the row's expected one and may ask RefusalReason
 * about the post error. No state is kept here: callers pass in finished results.
 */
#include "tools/check/check_answer.h"

#include "tools/check/check_diagnosis.h"

char const* RefusalReason(DWORD error)
{
    switch (error) {
    case ERROR_ACCESS_DENIED:
        return "Windows blocked it, because the player runs with higher rights: start the player normally, "
               "not as administrator";
    case ERROR_NOT_ENOUGH_QUOTA:
        return "the player's queue is full, so the player is not responding: restart the player";
    case ERROR_INVALID_WINDOW_HANDLE:
        return "the player's window closed";
    default:
        return nullptr;
    }
}

std::string ExplainAnswer(HostEvent const& row, char const* functionName, CallResult const& call, bool playerRunning)
{
    std::string const sent = "Sent " + DescribeEvent(row, functionName) + ". ";
    if (call.outcome != CallOutcome::Answered) {
        std::string fault = DescribeCallFault(call);
        // Capitalises the first letter by ASCII arithmetic, 'f' to 'F'. It holds only for text
        // that starts with a to z, so DescribeCallFault must keep starting that way.
        fault[0] = static_cast<char>(fault[0] - 'a' + 'A');
        return sent + fault + ".";
    }
    DWORD const answer = call.value;
    std::string const answered = sent + "Answer " + std::to_string(answer) + ": ";
    if (answer == 1) {
        if (row.answer != 1) {
            return answered + "consumed, though this event should not be: report it.";
        }
        return answered + (row.message != 0 ? std::string("the plug-in consumed it and posted ") + row.sends +
                                                  " to the player."
                                            : std::string("the plug-in consumed it; this key sends nothing."));
    }
    if (answer != 0) {
        return answered + "neither 0 nor 1: report it.";
    }
    // From here the answer is 0, and the order of the tests decides which cause is named: a
    // stopped player comes before the row's own expectation, and the post error is read last, once
    // a post was expected.
    if (!playerRunning) {
        return answered + "not consumed: the player is not running, so the key has nowhere to go. Start the player.";
    }
    if (row.answer == 0) {
        return answered + "not consumed, as it should be: this event sends nothing. Choose another.";
    }
    if (char const* reason = RefusalReason(call.error)) {
        return answered + "not consumed: the key did not reach the player: " + reason + ".";
    }
    return answered + "not consumed: the key did not reach the player" +
           (call.error != 0 ? " (error " + std::to_string(call.error) + ")." : std::string("."));
}

std::string ExplainHostPress(HostEvent const& row, char const* functionName, CallResult const& focus,
                             CallResult const* key, bool playerRunning)
{
    if (focus.outcome != CallOutcome::Answered) {
        std::string fault = DescribeCallFault(focus);
        fault[0] = static_cast<char>(fault[0] - 'a' + 'A');
        return fault + ".";
    }
    std::string const asked = "As the host does: AreYouInFocus answered " + std::to_string(focus.value);
    // A null key must end here, since the call below dereferences it.
    if (focus.value != 1 || key == nullptr) {
        return asked + ", so the host would not send the key: bring the player to the front during the count-down.";
    }
    return asked + ", so the key was sent. " + ExplainAnswer(row, functionName, *key, playerRunning);
}
