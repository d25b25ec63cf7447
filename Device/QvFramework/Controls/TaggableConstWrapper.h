// A list item standing for another counted object, which it holds but never changes: its text is
// that object's text (empty without one). The colour selector's rows show swatch bitmaps so.
#pragma once

#include "Device/QvFramework/ObjectBase/TaggableObject.h"

namespace Qv {

class LTaggableConstWrapper : public LTaggableObject {
 public:
  explicit LTaggableConstWrapper(const ConstRCPtr<LRefCountedObject>& object) : m_object(object) {}

  const ConstRCPtr<LRefCountedObject>& GetObject() const { return m_object; }
  StringT<WCHAR, char> ToString() const override { return m_object ? m_object->ToString() : StringT<WCHAR, char>(); }

 private:
  ConstRCPtr<LRefCountedObject> m_object;
};

}  // namespace Qv
