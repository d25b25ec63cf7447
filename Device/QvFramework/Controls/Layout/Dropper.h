// Droppers: small controls a skin places to be picked up and dropped on another control. A left
// press starts a drag and drop of the control itself at once (no movement needed); the control
// base carries it with the pointer and, at the release, offers it to the control under the pointer
// that accepts it (Drop, then DragLeave). Then the dropper has its parent remove it: hidden at
// once, destroyed at the parent's next idle pass. A dropper is used once. Files dragged in from
// other programs never pass through it: the window hands them to the control under the pointer.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"

namespace Qv {

// What both droppers do, over the payload they carry.
template <class Payload>
class LDropperOf : public LControl {
 public:
  using LControl::LControl;

  // The base's end of the drag (the drop on the target found), then the parent removes the
  // dropper. 0.
  QVRESULT EndDrag() override {
    const RCPtr<LControl> keepAlive(this);
    LControl::EndDrag();
    if (const RCPtr<LControl> parent = GetParent()) parent->AddPopup(keepAlive);
    return 0;
  }
  // The left press arms a drag and drop along both axes that starts without movement.
  void OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) override {
    if (!conditions ||
        !Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::LeftPressed)) {
      return;
    }
    SetDragMode(DragAndDropMode, DragAlongX | DragAlongY);
    SetDragThreshold(0);
  }
  // Shown and never focused. 0.
  QVRESULT BindChildren() override {
    SetNotFocusable(true);
    SetVisible(true);
    return 0;
  }

  // What the dropper carries to its target; nothing sets it in the framework itself.
  const Payload& GetPayload() const { return m_payload; }
  void SetPayload(const Payload& payload) { m_payload = payload; }

 private:
  // The control base's drag mode that follows the pointer freely and drops on a target.
  static constexpr LONG DragAndDropMode = 1;

  Payload m_payload{};
};

// Carries a counted object (null at first).
class LDropper : public LDropperOf<ConstRCPtr<LRefCountedObject>> {
 public:
  using LDropperOf::LDropperOf;
};

}  // namespace Qv
