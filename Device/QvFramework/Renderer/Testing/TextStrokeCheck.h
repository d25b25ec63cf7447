// What the renderers' tests of underline and strikeout share: the styles with the strokes each
// asks for, and a check of the columns over a text's spaces, where only strokes leave ink.
#pragma once

#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Renderer/Renderer.h"

#include <gtest/gtest.h>

#include <functional>

namespace Qv::Testing {

struct TextStrokeCase {
  LONG style;
  bool underline;
  bool strikeout;
};

inline constexpr TextStrokeCase TextStrokeCases[] = {{0, false, false},
                                                     {LFont::Underline, true, false},
                                                     {LFont::Strikeout, false, true},
                                                     {LFont::Underline | LFont::Strikeout | LFont::Bold, true, true}};

// Two a's around four spaces.
inline const LRenderer::Text StrokedText = u"a    a";

// Checks three columns across the spaces of StrokedText drawn at x = left in the font: ink at or
// below the baseline only with an underline, above it only with a strikeout, and none from the
// bottom metric down. `inked` reads a pixel of the drawing.
inline void ExpectStrokesAcrossTheSpaces(LRenderer& renderer, const ConstRCPtr<LFont>& font, const TextStrokeCase& c,
                                         LONG left, LONG baseline, LONG bottom, LONG height,
                                         const std::function<bool(LONG x, LONG y)>& inked) {
  const RectT<float> a = renderer.MeasureText(u"a", font, 0, 1);
  const RectT<float> all = renderer.MeasureText(StrokedText, font, 0, 6);
  const float spacesLeft = a.x + a.width;
  const float spacesWidth = all.x + all.width - a.width - spacesLeft;
  ASSERT_GT(spacesWidth, 8.0f);
  for (const float across : {0.2f, 0.5f, 0.8f}) {
    const LONG x = left + static_cast<LONG>(spacesLeft + across * spacesWidth);
    bool above = false;
    bool below = false;
    for (LONG y = 0; y < height; ++y) {
      if (!inked(x, y)) continue;
      above = above || y < baseline;
      below = below || y >= baseline;
      EXPECT_LT(y, baseline + bottom) << "x " << x;
    }
    EXPECT_EQ(below, c.underline) << "x " << x;
    EXPECT_EQ(above, c.strikeout) << "x " << x;
  }
}

}  // namespace Qv::Testing
