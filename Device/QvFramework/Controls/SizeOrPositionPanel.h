// The designer's editor of a size or position record. Least form: a panel made by its create
// function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LSizeOrPositionPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
