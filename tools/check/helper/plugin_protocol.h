// The lines PluginSandbox and its helper exchange over the helper's standard
// input and output: one request a line, one answer a line, each ending in LF.
// A line is words between single spaces. The first word names the call as
// CallName does, in the request and in its answer alike; numbers are 0x hex;
// every text (a path, a name, a list of exports) is hex digits, two per byte,
// or "-" when empty. So nothing a plug-in hands back can end a line early or
// add a word, and the parent can check every answer it reads.
//
//   loading HEXPATH                     loading loaded|cannot-load|missing-export ERROR MISSING DECORATED HEXPATH
//   WhatKeysDoYouWant                   WhatKeysDoYouWant VALUE
//   EnumerateProgrammableFunction INDEX EnumerateProgrammableFunction null | text POINTER HEX | bad-pointer POINTER
//                                                                     | unterminated POINTER
//   AreYouInFocus                       AreYouInFocus VALUE
//   HandleKey P K S                     HandleKey ANSWER ERROR
//
// Instead of an answer the helper may say `refused HEXWHY` (a request it
// cannot serve) or, from its exception filter, `crashed CODE CALL` (CALL the
// call that was out, or `idle`).
#pragma once

#include "tools/check/helper/plugin_sandbox.h"

#include <windows.h>

#include <string>

// The event the helper sets after each answer it writes, so that a parent
// waiting for one wakes at once rather than at its next look: named by the
// helper's process id, made by the parent before it sends the first request.
// Only a wake-up: the parent still reads and checks every answer, and looks
// at least every AnswerLookMs whether or not it is set.
std::wstring AnswerEventName(DWORD helperPid);
inline constexpr DWORD AnswerLookMs = 15;

inline constexpr char CrashedWord[] = "crashed";
inline constexpr char IdleWord[] = "idle"; // no call out when the exception came
inline constexpr char RefusedWord[] = "refused";

// The request's line, LF included.
std::string RequestLine(PluginRequest const& request);
// Reads a request line (without its line end); false, with why, when it is none.
bool ParseRequest(std::string const& line, PluginRequest& request, std::string& error);

// The line for a call that returned (`result.outcome` Answered), LF included.
std::string AnswerLine(CallResult const& result);
// The line for a request the helper cannot serve, LF included.
std::string RefusalLine(std::string const& why);
// Reads the helper's line (without its line end) as the answer to `call`:
// fills `result` (Answered, or Crashed with its code) and returns true; false,
// with why, for a refusal or a line that is not an answer to `call`.
bool ParseAnswer(std::string const& line, PluginCall call, CallResult& result, std::string& error);

// Bytes as hex digits, two per byte ("-" for none), and back; false for
// anything but that.
std::string HexText(std::string const& bytes);
bool ParseHexText(std::string const& hex, std::string& bytes);

// A line from the helper as people can read it in a message: printable ASCII
// as it is, any other byte as \xNN, cut after `limit` bytes.
std::string Printable(std::string const& text, std::size_t limit = 80);
