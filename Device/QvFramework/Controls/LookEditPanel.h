// The designer's editor of a look. Least form: a panel made by its create function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LLookEditPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
