#include "player/key_translation.h"

#include "player/player_window.h"

namespace {

// The two key states the plug-in acts on: the first reads the fixed-key
// table, the second the short table of keys it also takes in that state.
constexpr WORD KeyStatePressed = 1;
constexpr WORD KeyStateSecondTable = 2;

enum KeyAction : unsigned char {
    NotHandled, // the event is declined: answer 0, post nothing
    Consume,    // the event is taken but posts nothing: answer 1
    Post,       // post `message` with `code`: answer whether it was accepted
};

struct FixedKeyRow {
    WORD key;
    KeyAction action;
    UINT message;
    WPARAM code;
};

// The WM_CHAR code of a table character: its byte value, never sign-extended.
constexpr WPARAM CharCode(char c) { return static_cast<unsigned char>(c); }

constexpr FixedKeyRow Unmapped(WORD key) { return {key, NotHandled, 0, 0}; }
constexpr FixedKeyRow Char(WORD key, char c) { return {key, Post, WM_CHAR, CharCode(c)}; }

// Fixed keys in state 1, one row per key code of the dense range 23..49.
constexpr WORD FirstFixedKey = 23;
constexpr FixedKeyRow FixedKeyTable[] = {
    Char(23, 'n'),
    Char(24, 'p'),
    Char(25, '+'),
    Char(26, '-'),
    Char(27, 'q'),
    Char(28, 'l'),
    {29, Consume, 0, 0},
    Unmapped(30),
    Unmapped(31),
    Unmapped(32),
    Unmapped(33),
    Unmapped(34),
    Char(35, 'f'),
    Char(36, 'b'),
    Char(37, '\r'),
    Char(38, ' '),
    Char(39, 's'),
    Char(40, 'c'),
    Char(41, 'o'),
    Unmapped(42),
    Unmapped(43),
    Unmapped(44),
    Unmapped(45),
    Unmapped(46),
    Unmapped(47),
    Char(48, 'z'),
    {49, Post, WM_KEYDOWN, VK_F3}, // the only key-down; never paired with a key-up
};
constexpr WORD FixedKeyCount = sizeof FixedKeyTable / sizeof FixedKeyTable[0];
static_assert(FixedKeyCount == 27, "fixed keys span the codes 23..49");

// Fixed keys in state 2; every other key in that state is declined.
constexpr FixedKeyRow SecondStateKeyTable[] = {
    Char(25, '+'),
    Char(26, '-'),
};
static_assert(sizeof SecondStateKeyTable / sizeof SecondStateKeyTable[0] == 2);

struct ProgrammableFunctionRow {
    WORD index;
    LPCSTR name;
    char character;
};

constexpr ProgrammableFunctionRow ProgrammableFunctionTable[] = {
    {0, "Change Karaoke mode", 'k'},
    {1, "Select camera angle", 'a'},
    {2, "Select audio flow", 'h'},
    {3, "Select subtitle", 'u'},
    {4, "Return to previous menu", 'r'},
    {5, "Set A and B points for repeat sequence", 'x'},
    {6, "Jump to a bookmarked scene", 'q'},
};
static_assert(sizeof ProgrammableFunctionTable / sizeof ProgrammableFunctionTable[0] ==
              ProgrammableFunctionCount);

// Every lookup indexes by position, so each row must sit at its own key or index.
constexpr bool FixedKeysInPlace()
{
    for (WORD i = 0; i < FixedKeyCount; ++i) {
        if (FixedKeyTable[i].key != FirstFixedKey + i) {
            return false;
        }
    }
    return true;
}
static_assert(FixedKeysInPlace(), "FixedKeyTable row i must hold key 23 + i");

constexpr bool ProgrammableFunctionsInPlace()
{
    for (WORD i = 0; i < ProgrammableFunctionCount; ++i) {
        if (ProgrammableFunctionTable[i].index != i) {
            return false;
        }
    }
    return true;
}
static_assert(ProgrammableFunctionsInPlace(), "ProgrammableFunctionTable row i must hold index i");

// The row is taken by value: it is read here and now, so a bounds-checked
// build traps on a row one past the end of its table, which a reference
// (a valid past-the-end address) would let through.
BOOL Apply(HWND window, FixedKeyRow row)
{
    switch (row.action) {
    case Consume:
        return TRUE;
    case Post:
        return PostToPlayer(window, row.message, row.code);
    case NotHandled:
        break;
    }
    return FALSE;
}

} // namespace

LPCSTR ProgrammableFunctionName(WORD index)
{
    return index < ProgrammableFunctionCount ? ProgrammableFunctionTable[index].name : nullptr;
}

BOOL RunProgrammableFunction(HWND window, WORD index, WORD state)
{
    if (state != KeyStatePressed || index >= ProgrammableFunctionCount) {
        return FALSE;
    }
    return PostToPlayer(window, WM_CHAR, CharCode(ProgrammableFunctionTable[index].character));
}

BOOL TranslateFixedKey(HWND window, WORD key, WORD state)
{
    if (state == KeyStatePressed) {
        // Unsigned wrap-around sends keys below the range past its end too.
        WORD const row = static_cast<WORD>(key - FirstFixedKey);
        return row < FixedKeyCount ? Apply(window, FixedKeyTable[row]) : FALSE;
    }
    if (state == KeyStateSecondTable) {
        for (FixedKeyRow const& row : SecondStateKeyTable) {
            if (row.key == key) {
                return Apply(window, row);
            }
        }
    }
    return FALSE;
}
