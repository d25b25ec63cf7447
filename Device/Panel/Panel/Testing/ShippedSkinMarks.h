// Pixels of the shipped main control that only the skin's pictures give, where its layout puts
// them: whoever draws the main control at 1:1 (the skin probe, the Panel's window with either
// renderer, the control gallery) shows these colours there.
#pragma once

#include <cstdint>

namespace PanelTesting {

struct ShippedSkinMark {
  int x;
  int y;
  // 0xRRGGBB.
  uint32_t colour;
  const char* what;
};

inline constexpr ShippedSkinMark ShippedSkinMarks[] = {
    // The product picture's label lies at (12, 10).
    {12 + 45, 10 + 21, 0x5FD068, "a light of the product picture"},
    // The product name's label lies at (96, 10), 22 high, its 20 x 20 logo centred in it: a pixel of
    // the logo's blue disc. Not a combo box's arrow: those grey while no device is attached, which a
    // program reports some time after it first draws.
    {96 + 6, 10 + 1 + 4, 0x3676D3, "the product name's logo"},
};

// A pixel of the sample-rate combo box's list once it is open: the list lies below the box, as
// wide as it, framed by the list skin's border; 10 down its left side.
inline constexpr ShippedSkinMark OpenedSampleRateListMark = {161, 74 + 20 + 10, 0x5B7FA6,
                                                             "the opened sample-rate list's left border"};

// Whether every mark shows its colour; `at` (x, y) gives the pixel shown there as 0xRRGGBB.
template <class PixelAt>
bool ShowsShippedSkinMarks(PixelAt at) {
  for (const ShippedSkinMark& mark : ShippedSkinMarks) {
    if ((at(mark.x, mark.y) & 0xFFFFFFu) != mark.colour) return false;
  }
  return true;
}

}  // namespace PanelTesting
