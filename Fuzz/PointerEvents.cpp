// Pointer and key events as the window layer reports them, in any order and with any values
// (bursts, points far outside the window, unknown buttons, kinds and directions, keys with any
// bits), with idle passes between them, against a small tree whose handlers destroy, re-parent,
// remove through the child list, re-apply descriptors, hand over as popups, capture controls and
// choose drag modes during delivery. After every event the window's capture and hover records
// agree with the controls of its tree.
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

using Qv::RCPtr;
using Qv::LControl;

// Each event takes 8 bytes: what, button or direction, x and y (16 bits each), modifiers (16
// bits), and an action byte for the handlers.
constexpr size_t EventSize = 8;

// Acts on the control that notified it, as the last event's action byte says.
class Meddler : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr&) override {
    const RCPtr<LControl> control(dynamic_cast<LControl*>(distributor.Get()));
    if (!control || !control->GetParent()) return;
    const RCPtr<LControl> parent = control->GetParent();
    switch (action) {
      case 1: control->Destroy(); break;
      case 2: control->SetParent(spare); break;
      case 3: control->ReleaseCapture(); break;
      case 4: control->SetVisible(false); break;
      case 5: control->BeginCapture(0, 0, 0); break;
      case 6: parent->GetChildren().Remove(control.Get()); break;
      case 7: parent->GetChildren().RemoveAll(); break;
      // A descriptor without children: re-applied, it drops every child of the parent.
      case 8: parent->ApplyDescriptor(parent->GetDescriptor()); break;
      case 9: parent->AddPopup(control); break;
      case 10: control->SetDragMode(1, 3); break;
      case 11: control->SetDragMode(3, 3); break;
      case 12: control->SetDragThreshold(0); break;
      default: break;
    }
  }
  uint8_t action = 0;
  RCPtr<LControl> spare;
};

RCPtr<LControl> Add(const RCPtr<LControl>& parent, const char16_t* name, const Qv::Testing::LayoutEdit& edit) {
  const RCPtr<LControl> control(new LControl(parent, name));
  Qv::Testing::DescribeWithLooks(control, edit, {0xFF808080});
  control->SetNotFocusable(false);
  return control;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const RCPtr<LControl> top(new LControl(nullptr, u"top"));
  window->SetRootControl(top);
  Qv::Testing::DescribeWithLooks(top, Qv::Testing::At(0, 0, 200, 200), {0xFF808080});
  const RCPtr<LControl> panel = Add(top, u"panel", Qv::Testing::At(10, 10, 100, 100));
  const RCPtr<LControl> button = Add(panel, u"button", Qv::Testing::At(5, 5, 40, 20));
  Add(panel, u"popup", [](Qv::LLayoutDescriptor& l) {
    Qv::Testing::At(60, 60, 80, 80)(l);
    l.Clip = false;
    l.ZOrder = 3;
  });
  const RCPtr<Meddler> meddler(new Meddler());
  meddler->spare = Add(top, u"spare", Qv::Testing::At(120, 120, 60, 60));
  Qv::RCPtrArray<LControl, 1, 0> controls;
  top->GetAllDescendants(controls);
  for (ULONG index = 0; index < controls.GetCount(); ++index) {
    for (const WCHAR* name : {Qv::NID_MOUSE_DOWN, Qv::NID_MOUSE_UP, Qv::NID_LEFT_CLICK, Qv::NID_MOUSE_MOVE}) {
      meddler->RegisterForNotification(controls.GetAt(index), name);
    }
  }

  for (size_t offset = 0; offset + EventSize <= size; offset += EventSize) {
    const uint8_t* event = data + offset;
    int16_t x = 0;
    int16_t y = 0;
    uint16_t modifiers = 0;
    std::memcpy(&x, event + 2, 2);
    std::memcpy(&y, event + 4, 2);
    std::memcpy(&modifiers, event + 6, 2);
    meddler->action = event[1] >> 4;
    // Points reach far beyond the window: scaled up to the whole 32-bit range.
    const Qv::PointT<LONG> point{static_cast<LONG>(x) * ((event[0] & 0x80) != 0 ? 65536 : 1), y};
    const LONG value = static_cast<int8_t>(event[1] & 0x0F) - 2;
    switch (event[0] % 5) {
      case 0: window->OnMouseButton(event[0] >> 3 & 3, value, modifiers, point, event[1] >> 6); break;
      case 1: window->OnMouseMove(point, modifiers, 0); break;
      case 2: window->OnMouseWheel(point, modifiers, value); break;
      case 3: window->OnIdle((event[1] & 1) != 0); break;
      default: {
        Qv::KeyCode key;
        key.code = static_cast<ULONG>(modifiers) << 16 | static_cast<uint16_t>(x);
        window->OnKeyEvent(RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(key, event[1] & 1)));
        break;
      }
    }
    const RCPtr<LControl>& capture = window->GetCaptureControl();
    const RCPtr<LControl>& hover = window->GetHoverControl();
    FUZZ_CHECK(!capture || capture->IsCaptured(), "the window's capture control does not hold the capture");
    FUZZ_CHECK(!capture || capture->GetRootWindow() == window, "the capture control has left the window's tree");
    FUZZ_CHECK(!capture || !hover || hover == capture, "another control is hovered during a capture");
    FUZZ_CHECK(!hover || hover->IsPointerInside(), "the hovered control does not know the pointer is inside");
    FUZZ_CHECK(!hover || hover->GetRootWindow() == window, "the hovered control has left the window's tree");
    Qv::RCPtrArray<LControl, 1, 0> inTree;
    top->GetAllDescendants(inTree);
    inTree.AddItem(top);
    for (ULONG index = 0; index < inTree.GetCount(); ++index) {
      const RCPtr<LControl>& control = inTree.GetAt(index);
      FUZZ_CHECK(control->IsCaptured() == (control == capture), "%s holds the capture %d, the window's is %s",
                 control->GetName().ToNarrow().GetCString(), control->IsCaptured(),
                 capture ? capture->GetName().ToNarrow().GetCString() : "none");
    }
    FUZZ_CHECK(window->GetMouseButtons() <= 7u, "held buttons 0x%x", static_cast<unsigned>(window->GetMouseButtons()));
  }
  meddler->UnregisterForAllNotifications();
  meddler->spare = nullptr;
  window->SetRootControl(nullptr);
  return 0;
}
