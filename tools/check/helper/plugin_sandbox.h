// The plug-in loaded and called only in a helper process: this check itself,
// started with the internal option --serve-plugin, in a kill-on-close job.
// The helper answers each call over a pipe, so a plug-in that hangs,
// crashes or ends its process takes only the helper with it. Every call has
// a time limit; the load has a longer one. Calls are started and polled
// without blocking, so a window stays responsive while one is out. A helper
// that timed out, crashed or ended is gone for good: the sandbox takes no
// more calls. The lines between the two sides are in plugin_protocol.h.
#pragma once

#include "tools/check/decide/plugin_calls.h"
#include "tools/common/scoped_handle.h"

#include <windows.h>

#include <string>

// The internal option that makes the check a helper (see plugin_server.h).
inline constexpr wchar_t ServePluginOption[] = L"--serve-plugin";

class PluginSandbox {
public:
    // `helper`: the program started as the helper, with ServePluginOption (this check's own path).
    explicit PluginSandbox(std::wstring helper);
    ~PluginSandbox(); // ends the helper (its job too, where it has one)
    PluginSandbox(PluginSandbox const&) = delete;
    PluginSandbox& operator=(PluginSandbox const&) = delete;

    // Starts the helper ahead of the Load, so that its start-up overlaps
    // what the caller does meanwhile; Begin(Load) starts it otherwise. False
    // (Result() says why) when it cannot be started.
    bool Start();
    // Starts a call: one Load a sandbox, then any other call, which needs
    // the plug-in loaded. False, with Result() saying why, when a call is
    // still out or the helper cannot take one.
    bool Begin(PluginRequest const& request);
    // Non-blocking: true once the call begun last has finished (answered,
    // timed out, crashed, ended, failed); Result() then holds it.
    bool Poll();
    // Polls until the call out finishes or `ms` have passed, waking as soon
    // as the helper answers; true once it has finished (as Poll).
    bool WaitForAnswer(DWORD ms);
    // With no call out and the helper running: watches it for up to `ms`
    // (0: looks once). True when it has ended meanwhile, since its last
    // answer (a plug-in that ends its process after a call returned);
    // Result() is then that end: Ended (or Crashed), endedBetweenCalls,
    // endedAfter the last call answered. False while it runs, with a call
    // out, and with no helper.
    bool EndedSinceLastAnswer(DWORD ms);
    // Begin, then wait until it finishes.
    CallResult Call(PluginRequest const& request);

    bool Busy() const { return busy_; }
    bool Loaded() const; // a Load answered Loaded and the helper still runs
    CallResult const& Result() const { return result_; }
    DWORD HelperPid() const { return pid_; }

private:
    bool StartHelper();
    void ReadAvailable();
    bool TakeLine(std::string& line);
    // Ends the call out with `outcome` (for HelperFailed, `failure` says why).
    void Finish(CallOutcome outcome, DWORD code, std::string const& failure = "");
    // The helper has ended: ends the call out (or, with none out, records the
    // end) as Ended or Crashed by its exit code, telling whether it ended
    // before the call out began.
    void Ended();
    // Ends the helper and closes everything that leads to it; `why` is what
    // a later Begin is refused with.
    void EndHelper(std::string const& why);

    std::wstring helper_;
    ScopedHandle job_;
    ScopedHandle process_;
    ScopedHandle toHelper_;
    ScopedHandle fromHelper_;
    ScopedHandle answered_; // set by the helper after each answer (AnswerEventName)
    DWORD pid_ = 0;
    bool loadAsked_ = false;
    PluginCall lastAnswered_ = PluginCall::Load;
    ULONGLONG startedAt_ = 0; // the system time (FILETIME ticks) the call out began
    PluginCall call_ = PluginCall::Load; // the call begun last
    bool busy_ = false;
    bool loaded_ = false;
    DWORD started_ = 0; // GetTickCount() when the call out began
    std::string pending_; // bytes read from the helper, not yet a whole line
    std::string gone_;   // why the helper takes no more calls; empty while it can
    CallResult result_;
};
