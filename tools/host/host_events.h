// The host's own list of key events to try a plug-in with, and what a
// Nivolta plug-in sends the player for each: one row per event, written from
// the plug-in's published key map, not taken from the plug-in's own tables.
// remote-host's `play`, nivolta-demo, nivolta-check's test key and the tests
// all use this one list.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

// One key event as the host hands it to HandleKey, each value a full slot.
struct KeyEvent {
    DWORD programmable; // non-zero: `key` is a programmable function's index
    DWORD key;
    DWORD state;
};

// An event of the host's list and what the player's main window must receive for it.
struct HostEvent {
    KeyEvent event;
    DWORD answer;       // HandleKey's answer with the player running: 1 taken, 0 not
    UINT message;       // WM_CHAR or WM_KEYDOWN; 0 when nothing is posted
    WPARAM wParam;      // the message's first parameter
    char const* sends;  // what that is, for people: "space", "F3 key-down", "nothing"
};

inline constexpr DWORD FixedKey = 0;
inline constexpr DWORD Programmable = 1;

// The state the host hands with a key: a press, or a key held down (which
// the host hands again and again while it stays down).
inline constexpr DWORD Pressed = 1;
inline constexpr DWORD HeldDown = 2;

// Fixed keys 23..49 pressed, keys 25 and 26 held down, then programmable
// functions 0..6 pressed.
inline constexpr HostEvent HostEvents[] = {
    {{FixedKey, 23, Pressed}, 1, WM_CHAR, 0x6E, "n"},
    {{FixedKey, 24, Pressed}, 1, WM_CHAR, 0x70, "p"},
    {{FixedKey, 25, Pressed}, 1, WM_CHAR, 0x2B, "+"},
    {{FixedKey, 26, Pressed}, 1, WM_CHAR, 0x2D, "-"},
    {{FixedKey, 27, Pressed}, 1, WM_CHAR, 0x71, "q"},
    {{FixedKey, 28, Pressed}, 1, WM_CHAR, 0x6C, "l (lower-case L)"},
    {{FixedKey, 29, Pressed}, 1, 0, 0, "nothing (taken)"},
    {{FixedKey, 30, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 31, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 32, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 33, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 34, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 35, Pressed}, 1, WM_CHAR, 0x66, "f"},
    {{FixedKey, 36, Pressed}, 1, WM_CHAR, 0x62, "b"},
    {{FixedKey, 37, Pressed}, 1, WM_CHAR, 0x0D, "carriage return"},
    {{FixedKey, 38, Pressed}, 1, WM_CHAR, 0x20, "space"},
    {{FixedKey, 39, Pressed}, 1, WM_CHAR, 0x73, "s"},
    {{FixedKey, 40, Pressed}, 1, WM_CHAR, 0x63, "c"},
    {{FixedKey, 41, Pressed}, 1, WM_CHAR, 0x6F, "o"},
    {{FixedKey, 42, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 43, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 44, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 45, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 46, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 47, Pressed}, 0, 0, 0, "nothing"},
    {{FixedKey, 48, Pressed}, 1, WM_CHAR, 0x7A, "z"},
    {{FixedKey, 49, Pressed}, 1, WM_KEYDOWN, VK_F3, "F3 key-down"},
    {{FixedKey, 25, HeldDown}, 1, WM_CHAR, 0x2B, "+"},
    {{FixedKey, 26, HeldDown}, 1, WM_CHAR, 0x2D, "-"},
    {{Programmable, 0, Pressed}, 1, WM_CHAR, 0x6B, "k"},
    {{Programmable, 1, Pressed}, 1, WM_CHAR, 0x61, "a"},
    {{Programmable, 2, Pressed}, 1, WM_CHAR, 0x68, "h"},
    {{Programmable, 3, Pressed}, 1, WM_CHAR, 0x75, "u"},
    {{Programmable, 4, Pressed}, 1, WM_CHAR, 0x72, "r"},
    {{Programmable, 5, Pressed}, 1, WM_CHAR, 0x78, "x"},
    {{Programmable, 6, Pressed}, 1, WM_CHAR, 0x71, "q"},
};
inline constexpr std::size_t HostEventCount = sizeof(HostEvents) / sizeof(HostEvents[0]);
static_assert(HostEventCount == 27 + 2 + 7, "keys 23..49, two held down, seven functions");

// The row of the list for the fixed key 38 pressed (a space): the event a
// user tries first.
inline constexpr std::size_t SpaceKeyRow = 15;
static_assert(HostEvents[SpaceKeyRow].event.key == 38 && HostEvents[SpaceKeyRow].wParam == 0x20, "key 38: space");

// The names a Nivolta plug-in gives its programmable functions 0..6, in
// order; EnumerateProgrammableFunction(7) and on answer null.
inline constexpr char const* ProgrammableFunctionNames[] = {
    "Change Karaoke mode",
    "Select camera angle",
    "Select audio flow",
    "Select subtitle",
    "Return to previous menu",
    "Set A and B points for repeat sequence",
    "Jump to a bookmarked scene",
};
inline constexpr DWORD ProgrammableFunctionCount = sizeof(ProgrammableFunctionNames) / sizeof(ProgrammableFunctionNames[0]);
static_assert(ProgrammableFunctionCount == 7, "seven programmable functions");

// The key mask a Nivolta plug-in answers WhatKeysDoYouWant with.
inline constexpr DWORD NivoltaKeyMask = 0x7A9A;

// The name a plug-in gave the programmable function of `row`: names[key],
// where `names` are its answers to EnumerateProgrammableFunction(0), (1),
// ... in order (null where it gave none). Null for a fixed key and for a
// function past the names. Every tool that names the host's events with the
// plug-in's own names takes them from here.
char const* FunctionName(HostEvent const& row, std::vector<char const*> const& names);

// The event as people read it, by what it sends: "key 38: space",
// "key 25 held down: +", "function 0, Change Karaoke mode: k" (a state
// neither Pressed nor HeldDown, which the list has not, by its number).
// `functionName` is the plug-in's name for a programmable function (null: none).
std::string DescribeEvent(HostEvent const& row, char const* functionName);

// A row of the list as a list to choose from shows it.
struct ListedEvent {
    std::size_t row;   // its index in HostEvents
    std::string label; // DescribeEvent's name for it
};

// The events of the list a Nivolta plug-in acts on, in the list's order:
// those it takes and sends the player something for, and every programmable
// function. Not the keys it leaves to the host, nor key 29, which it takes
// and sends nothing for. `names` are the plug-in's names for its functions,
// as FunctionName takes them.
std::vector<ListedEvent> EventsThatAct(std::vector<char const*> const& names);
