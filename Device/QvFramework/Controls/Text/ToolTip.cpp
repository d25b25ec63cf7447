#include "Device/QvFramework/Controls/Text/ToolTip.h"

namespace Qv {

QVRESULT LToolTip::Show() {
  SetVisible(true);
  return 0;
}

}  // namespace Qv
