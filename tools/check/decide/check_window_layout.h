// Where the controls of nivolta-check's window go, from its client area's
// size and the screen's DPI: the buttons keep their size and stick to their
// edge, the lines of text and the Install button stretch across, and the
// details take all the height the rest leaves. Pixels throughout; the
// geometry is that of 96 DPI, scaled by dpi / 96.
#pragma once

#include <cstddef>

// The window's parts that move, in the order of PlacedBoxes' boxes.
enum class Part {
    VerdictIcon,
    Verdict,
    Advice,
    DetailsLabel,
    Details,
    Browse,
    Install,
    TestKeyLabel,
    Event, // the list of keys: its height is the dropped list's
    Send,
    SendAsHost,
    Answer,
    Topmost,
    Status,
    Copy,
    Save,
    Close,
};
inline constexpr std::size_t PartCount = static_cast<std::size_t>(Part::Close) + 1;

struct Box {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

struct Extent {
    int width = 0;
    int height = 0;
};

// The smallest client area the controls fit in at `dpi`: 600 x 440 pixels
// at 96 DPI, so that with its frame the window fits an 800 x 600 screen.
Extent MinimumClientSize(unsigned dpi);

struct PlacedBoxes {
    Box boxes[PartCount];
    Box const& operator[](Part part) const { return boxes[static_cast<std::size_t>(part)]; }
};

// Every part's box for a client area of `client` (taken as at least
// MinimumClientSize) at `dpi` (0 is taken as 96).
PlacedBoxes LayOut(Extent client, unsigned dpi);
