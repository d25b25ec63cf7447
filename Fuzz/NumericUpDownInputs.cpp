// A numeric up-down whose create parameters come from the input, then driven by typed and
// committed texts, typed characters, its buttons, the Up and Down keys, idle passes and owner
// calls. The value stays finite and inside a finite range, and the text box shows the value
// formatted within the format's bound or, after a commit, the typed text that already reads as the
// value.
#include "Device/QvFramework/Controls/Values/Testing/BuiltNumericUpDown.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/TextPieces.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/Input.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Qv::Testing;
using String = Qv::StringT<WCHAR, char>;

std::u16string Wide(const std::string& text) { return String(text.c_str()).GetCString(); }

void CheckValue(const Qv::LNumericUpDown& number) {
  const double minimum = number.GetMinimum();
  const double maximum = number.GetMaximum();
  FUZZ_CHECK(std::isfinite(minimum) && std::isfinite(maximum) && minimum <= maximum, "the range %g .. %g", minimum,
             maximum);
  const double normalized = number.GetNormalizedValue();
  FUZZ_CHECK(normalized >= 0.0 && normalized <= 1.0, "the normalised value %g", normalized);
  const double value = number.NormalizedToValue(normalized);
  // The position in the range is rounded; the value may stray from a bound by that rounding.
  const double slack = 1e-9 * std::max({1.0, std::fabs(minimum), std::fabs(maximum)});
  FUZZ_CHECK(std::isfinite(value) && value >= minimum - slack && value <= maximum + slack,
             "the value %g outside %g .. %g", value, minimum, maximum);
}

void CheckText(const Qv::LNumericUpDown& number, const String& keptTyped) {
  const String& shown = number.GetTextBox()->GetText();
  if (!keptTyped.IsEmpty() && shown == keptTyped) return;
  FUZZ_CHECK(shown.IsEmpty() || shown == number.FormatValue(), "the text box shows %s for the value %s",
             shown.ToNarrow().GetCString(), number.FormatValue().ToNarrow().GetCString());
  FUZZ_CHECK(shown.GetLength() < String::FormatBufferUnits, "a text of %lu units",
             static_cast<unsigned long>(shown.GetLength()));
}

}  // namespace

// Pieces: the values of "DECIMAL_PLACES", "INCREMENT", "RANGE_MIN", "RANGE_MAX" and "RANGE_TYPE";
// then one action a piece: 't' and a text typed and committed, 'c' and characters typed, 'u' and
// 'd' a click of the up and down button, 'h' the up button held 0.4 s, 'k' and 'j' the Up and Down
// keys, 'i' an idle pass 100 ms on, 'p' and a number: the decimal places, 'v' and a text: the
// control's text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  const char16_t* const paramIds[] = {u"DECIMAL_PLACES", u"INCREMENT", u"RANGE_MIN", u"RANGE_MAX", u"RANGE_TYPE"};
  TextPairs params;
  size_t at = 0;
  for (; at < pieces.size() && at < 5; ++at) params.emplace_back(paramIds[at], Wide(pieces[at]));

  ControlWindow window;
  const auto number = BuildNumericUpDown(window.top, params);
  number->TakeFocus(true);
  CheckValue(*number);
  // A committed text that already read as the value stays as typed; characters typed since the
  // last commit are not checked.
  String keptTyped;
  bool typing = false;
  for (; at < pieces.size(); ++at) {
    const std::string& action = pieces[at];
    if (action.empty()) continue;
    const String argument(Wide(action.substr(1)).c_str());
    switch (action[0]) {
      case 't': {
        number->GetTextBox()->ReplaceText(argument, true);
        number->GetTextBox()->CanLoseFocus();
        typing = false;
        const String& shown = number->GetTextBox()->GetText();
        keptTyped = shown == argument ? argument : String();
        break;
      }
      case 'c':
        for (ULONG index = 0; index < argument.GetLength(); ++index) {
          const Qv::KeyCode key = Qv::KeyCode::FromCharacter(argument.GetCString()[index], 0);
          window.window->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(key, 1)));
        }
        typing = true;
        break;
      case 'u': window.Click(UpButtonPoint); break;
      case 'd': window.Click(DownButtonPoint); break;
      case 'h':
        window.Press(UpButtonPoint);
        window.Idle(400);
        window.Release(UpButtonPoint);
        break;
      case 'k': window.Key(VK_UP); break;
      case 'j': window.Key(VK_DOWN); break;
      case 'i': window.Idle(100); break;
      case 'p': number->SetDecimalPlaces(_wtoi(argument.GetCString())); break;
      case 'v': number->SetText(argument); break;
      default: break;
    }
    CheckValue(*number);
    if (!typing) CheckText(*number, keptTyped);
  }
  return 0;
}
