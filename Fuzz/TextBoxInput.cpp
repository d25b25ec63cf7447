// A text box driven by any keys, characters, pointer events, pastes and edits, with and without a
// character filter, a maximum length, read-only and multi-line, and a validating handler that
// accepts, corrects or refuses. After every step: caret and selection lie inside the text, no step
// but SetText and validation carries the text past the maximum length, the committed text changes
// only through SetText or an accepted validation, and a read-only box's text only through those.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Windows/Clipboard.h"
#include "Platform/Win32/Windows/Input.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using namespace Qv::Testing;
using String = Qv::StringT<WCHAR, char>;

// The input as bytes and UTF-16 units; zeros once it runs out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool AtEnd() const { return m_at >= m_size; }
  uint8_t Byte() { return m_at < m_size ? m_data[m_at++] : 0; }
  WCHAR Unit() { return static_cast<WCHAR>(Byte() | (Byte() << 8)); }
  ULONG Code() { return static_cast<ULONG>(Unit()) | (static_cast<ULONG>(Unit()) << 16); }
  // A text of up to 255 units, zero units included.
  String Text() {
    String text;
    for (uint8_t count = Byte(); count > 0; --count) text += String(Unit());
    return text;
  }
  // The unit repeated at least count times (a zero unit as 1: a zero alone makes no text to double).
  static String Run(WCHAR unit, ULONG count) {
    String text(unit == 0 ? WCHAR{1} : unit);
    while (text.GetLength() < count) text += text;
    return text;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = 0;
};

// Counts the validation passes and applies the input's policy to each.
class Validator : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    const String name = Qv::LNotification::GetName(note);
    if (name == Qv::NID_TEXTBOX_VALIDATED) ++validated;
    if (!(name == Qv::NID_TEXTBOX_VALIDATING)) return;
    ++validating;
    auto* params = const_cast<Qv::LTextValidationParams*>(note->GetParameterAs<Qv::LTextValidationParams>());
    if (params == nullptr) return;
    if (policy == 1) params->Accept = false;
    if (policy == 2) params->ProposedText = params->ProposedText.Substring(0, 2);
  }
  ~Validator() override { UnregisterForAllNotifications(); }

  uint8_t policy = 0;
  int validating = 0;
  int validated = 0;
};

void CheckInvariants(const Qv::LTextBox& box) {
  const LONG length = box.GetLaidOutLength();
  const LONG caret = box.GetCaretIndex();
  const LONG start = box.GetSelectionStart();
  const LONG selected = box.GetSelectionLength();
  FUZZ_CHECK(caret >= 0 && caret <= length, "caret %ld outside 0 .. %ld", static_cast<long>(caret),
             static_cast<long>(length));
  FUZZ_CHECK(start >= 0 && selected >= 0 && static_cast<long long>(start) + selected <= length,
             "selection %ld + %ld outside 0 .. %ld", static_cast<long>(start), static_cast<long>(selected),
             static_cast<long>(length));
}

}  // namespace

// The first byte: bit 0 a filter, bit 1 the filter is an allow list, bit 2 read-only, bit 3
// multi-line, bits 4-5 the validation policy (accept, refuse, cut to two units); the second a
// maximum length (0 none); with a filter, a text of filter units. Then steps, an operation byte
// each: key code, character, press with modifiers, move, release, double click, paste of a text,
// paste of a long run, edit kind, SetText, Enter, scroll offset, idle pass, selection, caret.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input input(data, size);
  const uint8_t flags = input.Byte();
  const uint8_t maxLength = input.Byte();
  const String filter = (flags & 1) != 0 ? input.Text() : String();

  Qv::LTestApplication app;
  ControlWindow window;
  Platform::Win32::ResetClipboard();
  const Qv::RCPtr<Qv::LClipboard> clipboard(new Qv::LClipboard());
  clipboard->Initialize();
  app.SetActiveRootWindow(window.window.Get());
  const auto box = Build<Qv::LTextBox>(window.top, u"box", {At(10, 10, 60, 30), LookColors(14), {}, {}, WholeLookText()});
  box->Finish();
  box->SetNotFocusable(false);
  const auto other = Build<Qv::LTextBox>(window.top, u"other", {At(10, 100, 60, 20), LookColors(14), {}, {}, WholeLookText()});
  other->Finish();
  other->SetNotFocusable(false);
  box->SetCharacterFilter(filter, (flags & 2) != 0);
  box->SetMaxLength(maxLength);
  box->SetReadOnly((flags & 4) != 0);
  box->SetMultiLine((flags & 8) != 0);
  const Qv::RCPtr<Validator> validator(new Validator());
  validator->policy = static_cast<uint8_t>((flags >> 4) & 3);
  validator->RegisterForNotification(box, Qv::NID_TEXTBOX_VALIDATING);
  validator->RegisterForNotification(box, Qv::NID_TEXTBOX_VALIDATED);
  box->TakeFocus(true);

  for (int step = 0; step < 200 && !input.AtEnd(); ++step) {
    const String textBefore = box->GetText();
    const String committedBefore = box->GetCommittedText();
    const LONG lengthBefore = box->GetLaidOutLength();
    const int validatingBefore = validator->validating;
    const int validatedBefore = validator->validated;
    bool setText = false;
    const uint8_t operation = input.Byte();
    switch (operation % 15) {
      case 0: {
        Qv::KeyCode key;
        key.code = input.Code();
        window.window->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(key, 1)));
        break;
      }
      case 1: {
        const WCHAR unit = input.Unit();
        window.Type(std::u16string_view(&unit, 1));
        break;
      }
      case 2: {
        const Qv::PointT<LONG> at{input.Byte() % 100, input.Byte() % 140};
        window.Press(at, input.Byte() & (Qv::KeyModifierCtrl | Qv::KeyModifierShift | Qv::KeyModifierAlt));
        break;
      }
      case 3: window.Move({input.Byte() % 100, input.Byte() % 140}); break;
      case 4: window.Release({input.Byte() % 100, input.Byte() % 140}); break;
      case 5: window.DoubleClick({input.Byte() % 100, input.Byte() % 60}); break;
      case 6:
        clipboard->SetText(Qv::MakeStringable(input.Text()));
        box->PerformEdit(Qv::LClipboard::EditPaste);
        break;
      case 7: {
        // A long paste: taken by an unlimited box, refused whole beyond the maximum.
        const WCHAR unit = input.Unit();
        clipboard->SetText(Qv::MakeStringable(Input::Run(unit, 4096u * (1 + input.Byte() % 16))));
        box->PerformEdit(Qv::LClipboard::EditPaste);
        break;
      }
      case 8: box->PerformEdit(static_cast<LONG>(input.Byte() % 5)); break;
      case 9:
        setText = true;
        box->SetText(input.Text());
        break;
      case 10: window.Key(VK_RETURN); break;
      case 11: box->SetScrollOffset({static_cast<double>(input.Byte()), static_cast<double>(input.Byte() % 16)}); break;
      case 12: window.Idle(input.Byte()); break;
      case 13: box->SetSelection(static_cast<int8_t>(input.Byte()), static_cast<int8_t>(input.Byte())); break;
      default: box->SetCaretIndex(static_cast<int8_t>(input.Byte()), (input.Byte() & 1) != 0); break;
    }
    CheckInvariants(*box);
    const bool validatedNow = validator->validated != validatedBefore;
    const bool validatingNow = validator->validating != validatingBefore;
    const LONG length = box->GetLaidOutLength();
    if (!setText && !validatingNow && maxLength > 0) {
      FUZZ_CHECK(length <= maxLength || length <= lengthBefore, "operation %u made %ld units of a maximum of %u",
                 operation % 15u, static_cast<long>(length), maxLength);
    }
    if (!setText && !validatedNow) {
      FUZZ_CHECK(box->GetCommittedText() == committedBefore, "operation %u changed the committed text",
                 operation % 15u);
    }
    if (box->IsReadOnly() && !setText && !validatingNow) {
      FUZZ_CHECK(box->GetText() == textBefore, "operation %u changed a read-only text", operation % 15u);
    }
  }
  app.SetActiveRootWindow(nullptr);
  return 0;
}
