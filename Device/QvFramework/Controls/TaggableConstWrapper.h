// A list item standing for another counted object, which it holds but never changes: its text is
// that object's text (empty without one), or the text it was given. The colour selector's rows show
// swatch bitmaps so.
#pragma once

#include "Device/QvFramework/ObjectBase/TaggableObject.h"

namespace Qv {

class LTaggableConstWrapper : public LTaggableObject {
 public:
  explicit LTaggableConstWrapper(const ConstRCPtr<LRefCountedObject>& object) : m_object(object) {}
  LTaggableConstWrapper(const ConstRCPtr<LRefCountedObject>& object, const StringT<WCHAR, char>& text)
      : m_object(object), m_text(text), m_hasText(true) {}

  const ConstRCPtr<LRefCountedObject>& GetObject() const { return m_object; }
  StringT<WCHAR, char> ToString() const override {
    if (m_hasText) return m_text;
    return m_object ? m_object->ToString() : StringT<WCHAR, char>();
  }

 private:
  ConstRCPtr<LRefCountedObject> m_object;
  StringT<WCHAR, char> m_text;
  bool m_hasText = false;
};

}  // namespace Qv
