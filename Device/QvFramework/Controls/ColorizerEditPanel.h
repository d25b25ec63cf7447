// The designer's editor of a colorizer. Least form: a panel made by its create function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LColorizerEditPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
