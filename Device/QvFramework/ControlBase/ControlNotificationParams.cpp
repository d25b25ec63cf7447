/*
 * Constructors and tear-down of the control base's parameter objects; the menu item updater takes
 * one internal reference on its control and gives it back in ClearControl, which its destructor
 * also runs.
 */
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"

#include "Device/QvFramework/ControlBase/Control.h"

namespace Qv {

LSiblingKeyParam::LSiblingKeyParam(const KeyCode& key, const RCPtr<LControl>& source) : Key(key), Source(source) {}

LSiblingKeyParam::~LSiblingKeyParam() = default;

LMenuItemUpdater::LMenuItemUpdater(LControl* control) : m_control(control) {
  if (m_control) m_control->AddInternalRefs(1);
}

LMenuItemUpdater::~LMenuItemUpdater() { ClearControl(); }

void LMenuItemUpdater::ClearControl() {
  if (!m_control) return;
  // The local strong reference keeps the control alive while its internal count drops.
  const RCPtr<LControl> control = m_control;
  control->RemoveInternalRefs(1);
  m_control = nullptr;
}

}  // namespace Qv
