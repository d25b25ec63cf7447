// The records of the five registries of a loaded application descriptor, as the reader made them:
// colorizers, visual parts, non-client lists, looks and control skins. A save writes them again
// beside what the skins reach, since the program looks some of them up by name at run time (the
// scroll bars take their skins by class and skin name).
#pragma once

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"

#include <vector>

namespace Qv {

struct SkinRegistries {
  std::vector<ConstRCPtr<LColorizer>> colorizers;
  std::vector<ConstRCPtr<LVisualPartDescriptor>> parts;
  std::vector<ConstRCPtr<LNonClientList>> nonClientLists;
  std::vector<ConstRCPtr<LLookDescriptor>> looks;
  std::vector<ConstRCPtr<LSkinDescriptor>> controlSkins;
};

}  // namespace Qv
