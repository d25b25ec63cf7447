#include "Device/QvFramework/ControlBase/Skin/RegistryOrder.h"

#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"

namespace Qv {

void RestoreRegistryOrders() {
  // Lower kinds first, so that each compares parts already in their order.
  LVisualPartDescriptor::GetRegistry().Sort();
  LDockedPart::GetRegistry().Sort();
  LNonClientList::RestoreOrder();
  LLookDescriptorBase::GetRegistry().Sort();
}

}  // namespace Qv
