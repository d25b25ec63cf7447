// The one control of a name in a control tree, as the panel's tests find the views' controls.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

namespace PanelTesting {

// The descendant of `top` named `name`; null, with a failure, when there is none or more than one.
inline Qv::RCPtr<Qv::LControl> OnlyDescendantNamed(const Qv::LControl& top, const char16_t* name) {
  Qv::RCPtrArray<Qv::LControl, 1, 0> found;
  top.FindDescendantsByName(name, found);
  EXPECT_EQ(found.GetCount(), 1u) << Platform::ToUtf8(name);
  return found.GetCount() == 1 ? found.GetAt(0) : Qv::RCPtr<Qv::LControl>();
}

}  // namespace PanelTesting
