// Controls made in code as the factory makes them from descriptors (looks of one colour each,
// create parameters, a string table), finished by hand, in a headless root window that draws into
// a recording renderer, with injected pointer and keys on virtual time. Used by the tests of the
// buttons, the label, the scroll bar and the text box, and by their fuzz targets.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/Clock.h"

#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Qv::Testing {

// A control made in code; Finish runs what the factory runs after the children exist.
template <class T>
class Built : public T {
 public:
  using T::T;
  QVRESULT Finish() {
    const QVRESULT result = this->Initialize();
    this->BindChildren();
    this->SetInitialized();
    return result;
  }
};

using TextPairs = std::vector<std::pair<std::u16string, std::u16string>>;

struct ControlRecipe {
  LayoutEdit layout;
  // One look per colour.
  std::vector<ULONG> colors;
  // Create parameters; without any the descriptor has no table.
  TextPairs params;
  // The control's string table (English); without entries it has none.
  TextPairs strings;
  ConstRCPtr<LLookTextDescriptor> text;
};

// A colour per look index, all distinct and opaque.
inline ULONG LookColor(LONG index) { return 0xFF000000u | (0x10203u * static_cast<ULONG>(index + 1)); }
inline std::vector<ULONG> LookColors(LONG count) {
  std::vector<ULONG> colors;
  for (LONG index = 0; index < count; ++index) colors.push_back(LookColor(index));
  return colors;
}

inline ConstRCPtr<LControlDescriptor> MakeRecipeDescriptor(const char16_t* name, const ControlRecipe& recipe) {
  const RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(u"TestControl", name, u"Owner", u"Default"));
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
  if (recipe.layout) recipe.layout(*layout);
  descriptor->SetLayoutDescriptor(layout);
  if (!recipe.colors.empty()) {
    const RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(u"Default", u"TestControl", u"", u"", u"");
    const RCPtr<LookList> looks(new LookList());
    for (ULONG color : recipe.colors) looks->AddItem(FilledLook(color, recipe.text));
    skin->SetLookList(looks);
    descriptor->SetSkin(skin);
  }
  if (!recipe.params.empty()) {
    LCreateParamTable::ParamMap params;
    for (const auto& [id, value] : recipe.params) params[id.c_str()] = {value.c_str(), u"string"};
    descriptor->SetCreateParams(LCreateParamTable::Create(params));
  }
  if (!recipe.strings.empty()) {
    LStringTable::EntryMap entries;
    for (const auto& [id, text] : recipe.strings) entries[id.c_str()] = LStringTable::Entry{text.c_str(), {{9, text.c_str()}}};
    descriptor->SetStringTable(LStringTable::Create(entries));
  }
  return descriptor;
}

// A T under the parent that took the recipe's descriptor; not finished yet.
template <class T>
RCPtr<Built<T>> Build(const RCPtr<LControl>& parent, const char16_t* name, const ControlRecipe& recipe) {
  const RCPtr<Built<T>> control(new Built<T>(parent, name));
  const ConstRCPtr<LControlDescriptor> descriptor = MakeRecipeDescriptor(name, recipe);
  control->SetStringTable(descriptor);
  control->ApplyDescriptor(descriptor);
  return control;
}

// Keeps the names and value parameters of what it receives and runs an action at each delivery.
class Recorder : public LNotificationClient {
 public:
  void ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                           const ConstNotificationRCPtr& notification) override {
    names.push_back(StringT<WCHAR, char>(notification->GetInternedName()).ToNarrow().GetCString());
    const auto* value = notification->GetParameterAs<LValueParam>();
    if (value != nullptr) values.push_back(value->ValueInRange);
    if (action) action(distributor, notification);
  }
  int Count(const std::string& name) const {
    int count = 0;
    for (const std::string& received : names) count += received == name ? 1 : 0;
    return count;
  }
  std::function<void(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&)> action;
  std::vector<std::string> names;
  std::vector<double> values;
};

// A headless window of 300 x 300 drawn by a recording renderer, its top-level control filling it,
// on virtual time from 1 s.
class ControlWindow {
 public:
  ControlWindow() {
    Platform::Clock::UseVirtualTime(Platform::Clock::TicksPerSecond);
    recording = new LRecordingRenderer();
    window = new LRootWindow(RCPtr<LRenderer>(recording));
    window->SetWindowRect({0, 0, 300, 300});
    top = new LControl(nullptr, u"top");
    window->SetRootControl(top);
    DescribeWithLooks(top, At(0, 0, 300, 300), {0xFF101010});
    // A focusable top, as a window's panel is, so that the controls under it can take the focus.
    top->SetNotFocusable(false);
  }
  ~ControlWindow() {
    window->SetRootControl(nullptr);
    top = nullptr;
    window = nullptr;
    recording = nullptr;
    Platform::Clock::UseRealTime();
  }
  ControlWindow(const ControlWindow&) = delete;
  ControlWindow& operator=(const ControlWindow&) = delete;

  void Press(PointT<LONG> at, ULONG modifiers = 0) { window->OnMouseButton(0, LControl::LeftButton, modifiers, at, 0); }
  void Release(PointT<LONG> at) { window->OnMouseButton(1, LControl::LeftButton, 0, at, 0); }
  void Move(PointT<LONG> at) { window->OnMouseMove(at, 0, 0); }
  void Click(PointT<LONG> at) {
    Press(at);
    Release(at);
  }
  // A click, then the second press flagged as a double click and its release.
  void DoubleClick(PointT<LONG> at) {
    Click(at);
    window->OnMouseButton(2, LControl::LeftButton, 0, at, 0);
    Release(at);
  }
  // A key pressed with the modifiers (KeyModifierShift ...).
  void Key(BYTE virtualKey, ULONG modifiers = 0) {
    window->OnKeyEvent(RCPtr<LKeyParam>(new LKeyParam(KeyCode::FromVirtualKey(virtualKey, modifiers), 1)));
  }
  // Each unit as the OS window makes character input from WM_CHAR: the character without a virtual
  // key or the down bit, whatever unit it is.
  void Type(std::u16string_view text, ULONG modifiers = 0) {
    for (char16_t unit : text) {
      window->OnKeyEvent(RCPtr<LKeyParam>(new LKeyParam(KeyCode::FromCharacter(unit, modifiers), 1)));
    }
  }
  // Moves virtual time on by the milliseconds, runs one idle step, then paints what it left
  // invalid, as the window's paint message would.
  void Idle(LONGLONG milliseconds = 0) {
    Platform::Clock::AdvanceBy(milliseconds * Platform::Clock::TicksPerMillisecond);
    window->OnIdle(true);
    window->DrawDirtyRegion();
  }
  // Draws the whole window: the last of the first `looks` look colours filled, -1 when none was.
  LONG DrawnLook(LONG looks) {
    window->InvalidateRect({0, 0, 300, 300});
    recording->ClearCalls();
    window->DrawDirtyRegion();
    LONG drawn = -1;
    for (const LRecordingRenderer::Call& call : recording->GetCalls()) {
      if (call.name != "FillRect") continue;
      for (LONG index = 0; index < looks; ++index) {
        char colour[16];
        std::snprintf(colour, sizeof colour, " %x ", static_cast<unsigned>(LookColor(index)));
        if (call.arguments.find(colour) != std::string::npos) drawn = index;
      }
    }
    return drawn;
  }

  RCPtr<LRecordingRenderer> recording;
  RCPtr<LRootWindow> window;
  RCPtr<LControl> top;
};

}  // namespace Qv::Testing
