// The dropper that carries a file path (empty at first); see Dropper.h.
#pragma once

#include "Device/QvFramework/Controls/Layout/Dropper.h"

namespace Qv {

class LFileDropper : public LDropperOf<StringT<WCHAR, char>> {
 public:
  using LDropperOf::LDropperOf;
};

}  // namespace Qv
