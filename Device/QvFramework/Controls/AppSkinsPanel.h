// The application editor's list of an application's skins. Least form: a panel made by its create
// function.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LAppSkinsPanel : public LPanel {
 public:
  using LPanel::LPanel;
};

}  // namespace Qv
