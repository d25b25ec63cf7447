// The designer's font selection. Least form: a panel made by its create function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LFontSelectionPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
