// The parameter of "NID_TAB_BECOMING_UNSELECTED": the tab being left and the one about to be
// selected. A receiver cancels the change by writing the current index into NewIndex, or redirects
// it by writing another.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Platform/Base/Types.h"

namespace Qv {

class LTabBecomingUnselectedParams : public virtual LRefCountedObject {
 public:
  LTabBecomingUnselectedParams(LONG currentIndex, LONG newIndex) : CurrentIndex(currentIndex), NewIndex(newIndex) {}

  LONG CurrentIndex;
  LONG NewIndex;
};

}  // namespace Qv
