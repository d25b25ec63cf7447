// A film-strip knob made on the built-control fixture, its four create parameters and its frame
// count from the input, then dragged, keyed, scrolled and set: Initialize ends (angles of any size
// are brought into one turn without a loop), the value stays within 0 to 1, every shown look
// exists, and a knob with frames shows only frames (before its first change the knob shows the
// look the control base chose, which without frames may be the empty entry that ends them).
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Values/Testing/BuiltKnob.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/TextPieces.h"
#include "Platform/Win32/Windows/Input.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace Qv::Testing;
using String = Qv::StringT<WCHAR, char>;

std::u16string Wide(const std::string& text) { return String(text.c_str()).GetCString(); }

// The numbers of the text after its first character, separated by spaces; 0 for what is missing.
std::vector<long> Numbers(const std::string& action, size_t count) {
  std::vector<long> numbers;
  const char* at = action.c_str() + 1;
  for (size_t index = 0; index < count; ++index) {
    char* end = nullptr;
    numbers.push_back(std::strtol(at, &end, 10));
    at = end;
  }
  return numbers;
}

void CheckKnob(const Qv::LKnob& knob) {
  const double value = knob.GetNormalizedValue();
  FUZZ_CHECK(value >= 0.0 && value <= 1.0, "the value is %g", value);
  const LONG shown = knob.GetFirstVisibleLookIndex();
  FUZZ_CHECK(shown < static_cast<LONG>(knob.GetLookCount()), "look %ld shown of %lu", static_cast<long>(shown),
             static_cast<unsigned long>(knob.GetLookCount()));
}

}  // namespace

// Pieces: the texts of "LINEAR_GESTURE_FULL_RANGE", "RADIAL_GESTURE_START_ANGLE",
// "RADIAL_GESTURE_END_ANGLE" and "FINE_ADJUST_MULTIPLIER" (an empty piece leaves the parameter
// out); the frame count (0 .. 300) with a trailing 'o' for the overlay looks; then one action a
// piece: 'p x y' press, 'm x y' move, 'u' release (the knob's coordinates), 's' Shift down, 'S'
// Shift up, 'k n' and 'K n' press and release of virtual key n, 'w n' a wheel step of direction n,
// 'h n' a horizontal one, 'f' focus, 'F' focus lost, 'd' disabled, 'e' enabled, 'v n' the value
// in hundredths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  const char16_t* const paramIds[] = {u"LINEAR_GESTURE_FULL_RANGE", u"RADIAL_GESTURE_START_ANGLE",
                                      u"RADIAL_GESTURE_END_ANGLE", u"FINE_ADJUST_MULTIPLIER"};
  TextPairs params;
  size_t at = 0;
  for (; at < pieces.size() && at < 4; ++at) {
    if (!pieces[at].empty()) params.emplace_back(paramIds[at], Wide(pieces[at]));
  }
  LONG frames = 8;
  bool overlays = false;
  if (at < pieces.size()) {
    frames = static_cast<LONG>(std::min(std::max(std::atol(pieces[at].c_str()), 0L), 300L));
    overlays = pieces[at].find('o') != std::string::npos;
    ++at;
  }

  Qv::LTestApplication app;
  Platform::Win32::ResetInputState();
  ControlWindow window;
  const auto knob = BuildKnob(window.top, At(100, 100, 64, 64), frames, overlays, params);
  knob->Finish();
  knob->SetNotFocusable(false);
  CheckKnob(*knob);

  const auto toWindow = [](long x, long y) { return Qv::PointT<LONG>{static_cast<LONG>(100 + x % 1000), static_cast<LONG>(100 + y % 1000)}; };
  for (; at < pieces.size(); ++at) {
    const std::string& action = pieces[at];
    if (action.empty()) continue;
    const std::vector<long> n = Numbers(action, 2);
    using Wheel = Qv::LMouseWheelParam;
    switch (action[0]) {
      case 'p': window.Press(toWindow(n[0], n[1])); break;
      case 'm': window.Move(toWindow(n[0], n[1])); break;
      case 'u': window.Release(toWindow(n[0], n[1])); break;
      case 's': Platform::Win32::InjectKey(VK_LSHIFT, true); break;
      case 'S': Platform::Win32::InjectKey(VK_LSHIFT, false); break;
      case 'k': window.Key(static_cast<BYTE>(n[0])); break;
      case 'K':
        window.window->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(
            new Qv::LKeyParam(Qv::KeyCode::FromKeyEvent(static_cast<BYTE>(n[0]), false, 1, 0), 1)));
        break;
      case 'w': knob->OnWheel(Qv::RCPtr<Wheel>(new Wheel({}, 0, static_cast<LONG>(n[0] % 4)))); break;
      case 'h': knob->OnHorizontalWheel(Qv::RCPtr<Wheel>(new Wheel({}, 0, static_cast<LONG>(n[0] % 4)))); break;
      case 'f': knob->TakeFocus(true); break;
      case 'F': knob->KillFocus(); break;
      case 'd': knob->SetEnabled(false); break;
      case 'e': knob->SetEnabled(true); break;
      case 'v': knob->SetNormalizedValue(static_cast<double>(n[0]) / 100.0); break;
      default: break;
    }
    CheckKnob(*knob);
    const LONG shown = knob->GetFirstVisibleLookIndex();
    FUZZ_CHECK(knob->GetFrameCount() == 0 || shown < knob->GetFrameCount(), "look %ld shown of %ld frames",
               static_cast<long>(shown), static_cast<long>(knob->GetFrameCount()));
  }
  Platform::Win32::ResetInputState();
  return 0;
}
