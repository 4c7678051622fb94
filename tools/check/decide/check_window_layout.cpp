#include "tools/check/decide/check_window_layout.h"

namespace {

constexpr unsigned BaseDpi = 96;
constexpr Extent MinimumAtBaseDpi = {600, 440};

// How a part follows one of the client area's dimensions.
enum class Stick {
    Start, // at `from` from the left (top) edge, `size` long
    End,   // at `from` from the right (bottom) edge, `size` long
    Both,  // from `from` off the left (top) edge to `size` off the right (bottom) edge
};

struct Span {
    Stick stick;
    int from;
    int size;
};

struct Placement {
    Part part;
    Span across;
    Span down;
};

// At 96 DPI. The bottom rows, from the bottom up: Copy, Save and Close; Keep
// on top and the status; the answer; the test key and the Send buttons;
// Browse and Install. The details take what is left between them and the
// verdict, its advice and the details' label.
constexpr Placement Placements[] = {
    {Part::VerdictIcon, {Stick::Start, 11, 32}, {Stick::Start, 11, 32}},
    {Part::Verdict, {Stick::Both, 51, 11}, {Stick::Start, 11, 36}},
    {Part::Advice, {Stick::Both, 51, 11}, {Stick::Start, 50, 72}},
    {Part::DetailsLabel, {Stick::Both, 11, 11}, {Stick::Start, 128, 15}},
    {Part::Details, {Stick::Both, 11, 11}, {Stick::Both, 145, 190}},
    {Part::Browse, {Stick::Start, 11, 165}, {Stick::End, 182, 23}},
    {Part::Install, {Stick::Both, 185, 11}, {Stick::End, 182, 23}},
    {Part::TestKeyLabel, {Stick::Start, 11, 54}, {Stick::End, 147, 15}},
    {Part::Event, {Stick::Both, 68, 299}, {Stick::End, 150, 325}},
    {Part::Send, {Stick::End, 290, 105}, {Stick::End, 151, 23}},
    {Part::SendAsHost, {Stick::End, 179, 168}, {Stick::End, 151, 23}},
    {Part::Answer, {Stick::Both, 11, 11}, {Stick::End, 120, 58}},
    {Part::Topmost, {Stick::Start, 11, 180}, {Stick::End, 59, 16}},
    {Part::Status, {Stick::Both, 197, 11}, {Stick::End, 59, 16}},
    {Part::Copy, {Stick::Start, 11, 105}, {Stick::End, 34, 23}},
    {Part::Save, {Stick::Start, 122, 105}, {Stick::End, 34, 23}},
    {Part::Close, {Stick::End, 116, 105}, {Stick::End, 34, 23}},
};
static_assert(sizeof Placements / sizeof Placements[0] == PartCount, "a placement for every part");

constexpr bool InPartOrder()
{
    for (std::size_t i = 0; i < PartCount; ++i) {
        if (static_cast<std::size_t>(Placements[i].part) != i) {
            return false;
        }
    }
    return true;
}
static_assert(InPartOrder(), "the placements in the order of Part");

// `pixels` at 96 DPI, at `dpi`, rounded to the nearest.
int Scaled(int pixels, unsigned dpi)
{
    return static_cast<int>((static_cast<long long>(pixels) * dpi + BaseDpi / 2) / BaseDpi);
}

// Where a part starts along a dimension `length` long, and how long it is.
void Place(Span const& span, int length, unsigned dpi, int& start, int& size)
{
    int const from = Scaled(span.from, dpi);
    int const extent = Scaled(span.size, dpi);
    switch (span.stick) {
    case Stick::Start:
        start = from;
        size = extent;
        return;
    case Stick::End:
        start = length - from;
        size = extent;
        return;
    case Stick::Both:
        break;
    }
    start = from;
    size = length - from - extent;
}

} // namespace

Extent MinimumClientSize(unsigned dpi)
{
    unsigned const at = dpi == 0 ? BaseDpi : dpi;
    return {Scaled(MinimumAtBaseDpi.width, at), Scaled(MinimumAtBaseDpi.height, at)};
}

PlacedBoxes LayOut(Extent client, unsigned dpi)
{
    unsigned const at = dpi == 0 ? BaseDpi : dpi;
    Extent const least = MinimumClientSize(at);
    int const width = client.width > least.width ? client.width : least.width;
    int const height = client.height > least.height ? client.height : least.height;
    PlacedBoxes placed;
    for (Placement const& placement : Placements) {
        Box& box = placed.boxes[static_cast<std::size_t>(placement.part)];
        Place(placement.across, width, at, box.left, box.width);
        Place(placement.down, height, at, box.top, box.height);
    }
    return placed;
}
