// The designer's editor of a control's string properties (children, strings, create parameters).
// Least form: a panel made by its create function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LControlEditStringPropertyPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
