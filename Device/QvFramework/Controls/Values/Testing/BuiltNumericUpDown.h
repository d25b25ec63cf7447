// A numeric up-down built in code with its text box and its two buttons, as the factory builds
// one from a skin, under a parent in a ControlWindow: 120 x 20 at (10, 10), the text box the left
// 80 pixels, the up button (90, 10, 40, 10) and the down button (90, 20, 40, 10) in the window.
// Used by the numeric up-down's tests and its fuzz target.
#pragma once

#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

namespace Qv::Testing {

// Where the pointer presses the buttons.
inline constexpr PointT<LONG> UpButtonPoint{100, 15};
inline constexpr PointT<LONG> DownButtonPoint{100, 25};

// The create parameters given; with buttons false, without "buttonUp" and "buttonDown".
inline RCPtr<Built<LNumericUpDown>> BuildNumericUpDown(const RCPtr<LControl>& parent, const TextPairs& params,
                                                       bool buttons = true) {
  const RCPtr<Built<LNumericUpDown>> number =
      Build<LNumericUpDown>(parent, u"number", {At(10, 10, 120, 20), {0xFF202020}, params, {}, {}});
  Build<LTextBox>(number, u"textBox", {At(0, 0, 80, 20), {0xFFFFFFFF}, {{u"NOT_FOCUSABLE", u"false"}}, {}, {}})
      ->Finish();
  if (buttons) {
    Build<LButton>(number, u"buttonUp", {At(80, 0, 40, 10), LookColors(14), {}, {}, {}})->Finish();
    Build<LButton>(number, u"buttonDown", {At(80, 10, 40, 10), LookColors(14), {}, {}, {}})->Finish();
  }
  number->Finish();
  return number;
}

}  // namespace Qv::Testing
