#include "Device/QvFramework/Controls/AppEditDlg.h"

namespace Qv {

RCPtr<LAppEditDlg> LAppEditDlg::Open() { return nullptr; }

bool LAppEditDlg::CloseForExit() { return true; }

}  // namespace Qv
