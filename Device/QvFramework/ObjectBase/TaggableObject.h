// A reference-counted object that can carry one arbitrary reference-counted object as its tag.
#pragma once

#include "Device/QvFramework/ObjectBase/RefCountedObject.h"

namespace Qv {

class LTaggableObject : public virtual LRefCountedObject {
 public:
  // The tag, null by default; released when the object goes.
  const ConstRCPtr<LRefCountedObject>& GetTag() const;
  void SetTag(const ConstRCPtr<LRefCountedObject>& tag);

 private:
  ConstRCPtr<LRefCountedObject> m_tag;
};

}  // namespace Qv
