// A list cell that offers a choice: the texts to choose from and the one chosen, which is the
// cell's text. A row whose editor takes choices (the combo box) offers them while it shows the
// cell, and an edit of the cell keeps them with the new text, so a table can give each row its
// own choices.
//
// Immutable. UI thread.
#pragma once

#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

namespace Qv {

class LChoiceItem : public LTaggableObject {
 public:
  using String = StringT<WCHAR, char>;
  using Choices = LRCPtrArray<LTaggableObject, 1, 0>;

  // Shares the choices (an empty list for null); the text need not be one of them.
  LChoiceItem(const ConstRCPtr<Choices>& choices, const String& text);
  LChoiceItem(const LChoiceItem&) = delete;
  LChoiceItem& operator=(const LChoiceItem&) = delete;

  // The chosen text.
  String ToString() const override { return m_text; }
  // Never null.
  const ConstRCPtr<Choices>& GetChoices() const { return m_choices; }

 private:
  ConstRCPtr<Choices> m_choices;
  String m_text;
};

}  // namespace Qv
