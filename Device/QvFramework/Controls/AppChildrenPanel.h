// The application editor's list of an application's controls. Least form: a panel made by its
// create function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LAppChildrenPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
