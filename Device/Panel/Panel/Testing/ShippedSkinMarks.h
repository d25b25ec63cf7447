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
    // The sample-rate combo box lies at (12 + 1 + 8 + 140, 66 + 1 + 6 + 1), 142 wide, its arrow end
    // of 18 docked right, the arrow 10 into it.
    {161 + 142 - 18 + 10, 74 + 9, 0x4A5560, "the sample-rate combo box's arrow"},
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
