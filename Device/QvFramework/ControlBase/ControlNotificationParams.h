// The parameter objects of the control base that refer to a control: the sibling key offered to a
// control's siblings, and the menu item updater through which a menu asks its control about its
// items. Plain allocations; their text is the base text. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Window/KeyCode.h"

namespace Qv {

class LControl;

// A key one control offers its siblings ("NID_SIBLING_KEY"): the key, the control it comes from,
// and the result, -1 until a receiver takes the key and sets it to 0.
class LSiblingKeyParam : public virtual LRefCountedObject {
 public:
  LSiblingKeyParam(const KeyCode& key, const RCPtr<LControl>& source);
  ~LSiblingKeyParam() override;

  KeyCode Key;
  RCPtr<LControl> Source;
  LONG Result = -1;
};

// The link from a menu to the control it works for. It holds the control, and the control counts
// that reference as an internal one: the control's tear-down clears the link and lets the updater
// go, so a menu that keeps the updater does not keep the control alive.
class LMenuItemUpdater : public virtual LRefCountedObject {
 public:
  // Holds the control; counts one internal reference on it.
  explicit LMenuItemUpdater(LControl* control);
  ~LMenuItemUpdater() override;

  // The control; null once it has gone.
  const RCPtr<LControl>& GetControl() const { return m_control; }
  // Drops the link and the internal reference it counted.
  void ClearControl();

 private:
  RCPtr<LControl> m_control;
};

}  // namespace Qv
