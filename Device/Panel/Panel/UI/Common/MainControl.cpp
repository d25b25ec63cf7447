#include "Device/Panel/Panel/UI/Common/MainControl.h"

namespace Qv {

bool LMainControl::QueryExit() const { return true; }

}  // namespace Qv
