// The designer's editor of a visual part. Least form: a panel made by its create function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LPartEditPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
