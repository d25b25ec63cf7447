// What a root window asks of a top-level control that is a dialog: the dialog sits above the window
// layer, so it implements this to be closed the way it closes itself.
#pragma once

#include "Platform/Base/Types.h"

namespace Qv {

// The result a dialog closed by the system (its close box, the application's exit) ends with.
inline constexpr LONG DialogCancelResult = 2;

class IDialogRoot {
 public:
  // Ends the dialog with the result; false when one of its listeners cancelled the end.
  virtual bool EndDialog(LONG result) = 0;

 protected:
  ~IDialogRoot() = default;
};

}  // namespace Qv
