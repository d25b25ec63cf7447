// The panel's main control, the top of the main window's tree. Least form: a panel made by its
// create function that always lets the program exit.
#pragma once

#include "Device/QvFramework/Controls/Containers/Panel.h"

namespace Qv {

class LMainControl : public LPanel {
 public:
  using LPanel::LPanel;

  // Asked by the application before it exits: always true.
  virtual bool QueryExit() const;
};

}  // namespace Qv
