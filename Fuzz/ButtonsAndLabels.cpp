// Buttons, a multi-state button and a label made from a fixture whose create parameters and
// per-look text ids come from the input, then driven by clicks, keys, idle passes and look
// selections: values stay within 0 to 1, the state within the range, every shown look exists, and
// the label only ever shows its own text or one of its per-look texts.
#include "Device/QvFramework/Controls/Buttons/MultiStateButton.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/TextPieces.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/Input.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Qv::Testing;
using String = Qv::StringT<WCHAR, char>;

std::u16string Wide(const std::string& text) { return String(text.c_str()).GetCString(); }

void CheckShownLook(const Qv::LControl& control, const char* what) {
  const LONG look = control.GetFirstVisibleLookIndex();
  FUZZ_CHECK(look < static_cast<LONG>(control.GetLookCount()), "%s shows look %ld of %lu", what,
             static_cast<long>(look), static_cast<unsigned long>(control.GetLookCount()));
}

void CheckValue(const Qv::LControl& control, const char* what) {
  const double value = control.GetNormalizedValue();
  FUZZ_CHECK(value >= 0.0 && value <= 1.0, "%s has the value %g", what, value);
}

}  // namespace

// Pieces: the values of "AUTO_VALUE_SET", "IS_RADIO", "NUMBER_OF_STATES" and "INITIAL_VALUE";
// then pairs of a per-look id suffix and its text up to an empty piece; then one action a piece:
// 'b' click the button, 'r' click the radio sibling, 'm' click the multi-state button, 'e' Enter
// on the focused one, 's' a simulated click, 'i' an idle pass 50 ms on, 'l' and a number: the
// label selects that look, 'v' and a number: the multi-state button's value in hundredths.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  const char16_t* const paramIds[] = {u"AUTO_VALUE_SET", u"IS_RADIO", u"NUMBER_OF_STATES", u"INITIAL_VALUE"};
  TextPairs params;
  size_t at = 0;
  for (; at < pieces.size() && at < 4; ++at) params.emplace_back(paramIds[at], Wide(pieces[at]));
  TextPairs strings;
  std::set<std::u16string> labelTexts = {u"start"};
  for (; at + 1 < pieces.size() && !pieces[at].empty(); at += 2) {
    strings.emplace_back(u"LABEL.LOOK." + Wide(pieces[at]), Wide(pieces[at + 1]));
    labelTexts.insert(String(Wide(pieces[at + 1]).c_str()).GetCString());
  }

  ControlWindow window;
  const auto button = Build<Qv::LButton>(window.top, u"button", {At(0, 0, 40, 20), LookColors(14), params, {}, {}});
  const auto radio = Build<Qv::LButton>(window.top, u"radio", {At(50, 0, 40, 20), LookColors(14), params, {}, {}});
  const auto multi =
      Build<Qv::LMultiStateButton>(window.top, u"multi", {At(100, 0, 40, 20), LookColors(21), params, {}, {}});
  const auto label = Build<Qv::LLabel>(window.top, u"label", {At(150, 0, 40, 20), LookColors(4), params, strings, {}});
  button->Finish();
  radio->Finish();
  multi->Finish();
  label->Finish();
  label->SetText(u"start");
  button->SetAutoRepeat(true);

  for (; at < pieces.size(); ++at) {
    const std::string& action = pieces[at];
    if (action.empty()) continue;
    const String argument(action.c_str() + 1);
    switch (action[0]) {
      case 'b': window.Click({10, 10}); break;
      case 'r': window.Click({60, 10}); break;
      case 'm': window.Click({110, 10}); break;
      case 'e': window.Key(VK_RETURN); break;
      case 's': button->SimulateClick(); break;
      case 'i': window.Idle(50); break;
      case 'l': label->SelectLook(_wtoi(argument.GetCString())); break;
      case 'v': multi->SetNormalizedValue(_wtoi(argument.GetCString()) / 100.0); break;
      default: break;
    }
    const Qv::LControl* const buttons[] = {button.Get(), radio.Get(), multi.Get()};
    for (const Qv::LControl* control : buttons) {
      CheckValue(*control, control->GetName().ToNarrow().GetCString());
      CheckShownLook(*control, control->GetName().ToNarrow().GetCString());
    }
    CheckShownLook(*label, "label");
    const LONG state = multi->GetState();
    FUZZ_CHECK(state >= 0 && state <= multi->GetMaximum(), "state %ld outside 0 .. %g", static_cast<long>(state),
               multi->GetMaximum());
    FUZZ_CHECK(labelTexts.count(label->GetText().GetCString()) == 1, "the label shows a text it was never given");
  }
  return 0;
}
