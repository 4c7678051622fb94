// What the player must receive for each key event, written out from the
// plug-in's published key map rather than taken from its own tables.
#pragma once

#include <windows.h>

struct ExpectedEvent {
    WORD keyOrIndex;
    WORD state;
    UINT message; // 0: nothing is posted
    WPARAM code;
};

// Fixed keys that are handled. Every other key/state pair answers 0 and posts nothing.
inline constexpr ExpectedEvent ExpectedFixedKeys[] = {
    {23, 1, WM_CHAR, 0x6E},    // n
    {24, 1, WM_CHAR, 0x70},    // p
    {25, 1, WM_CHAR, 0x2B},    // +
    {26, 1, WM_CHAR, 0x2D},    // -
    {27, 1, WM_CHAR, 0x71},    // q
    {28, 1, WM_CHAR, 0x6C},    // l
    {29, 1, 0, 0},             // consumed, nothing posted
    {35, 1, WM_CHAR, 0x66},    // f
    {36, 1, WM_CHAR, 0x62},    // b
    {37, 1, WM_CHAR, 0x0D},    // carriage return
    {38, 1, WM_CHAR, 0x20},    // space
    {39, 1, WM_CHAR, 0x73},    // s
    {40, 1, WM_CHAR, 0x63},    // c
    {41, 1, WM_CHAR, 0x6F},    // o
    {48, 1, WM_CHAR, 0x7A},    // z
    {49, 1, WM_KEYDOWN, 0x72}, // VK_F3
    {25, 2, WM_CHAR, 0x2B},    // +
    {26, 2, WM_CHAR, 0x2D},    // -
};

// Programmable functions, handled in state 1 only.
inline constexpr ExpectedEvent ExpectedProgrammable[] = {
    {0, 1, WM_CHAR, 0x6B}, // k
    {1, 1, WM_CHAR, 0x61}, // a
    {2, 1, WM_CHAR, 0x68}, // h
    {3, 1, WM_CHAR, 0x75}, // u
    {4, 1, WM_CHAR, 0x72}, // r
    {5, 1, WM_CHAR, 0x78}, // x
    {6, 1, WM_CHAR, 0x71}, // q
};

inline constexpr char const* ExpectedProgrammableNames[] = {
    "Change Karaoke mode",
    "Select camera angle",
    "Select audio flow",
    "Select subtitle",
    "Return to previous menu",
    "Set A and B points for repeat sequence",
    "Jump to a bookmarked scene",
};

// The handled entry for (keyOrIndex, state), or null when the event is declined.
template <size_t N>
constexpr ExpectedEvent const* FindExpected(ExpectedEvent const (&table)[N], WORD keyOrIndex, WORD state)
{
    for (ExpectedEvent const& e : table) {
        if (e.keyOrIndex == keyOrIndex && e.state == state) {
            return &e;
        }
    }
    return nullptr;
}
