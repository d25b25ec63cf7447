// The one class in which text travels as a counted object: clipboard content, status texts, list
// items and the edits of list rows. The clipboard (ControlBase), the text box, the status bar and
// the lists all make and recognise text through this header, so that what one side makes every
// other sees as text.
#pragma once

#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringToString.h"

namespace Qv {

using LStringWrapper = LWrapperStringable<StringT<WCHAR, char>, &StringToString, LTaggableObject>;

// A new text object holding a copy of the text (sharing its buffer).
inline ConstRCPtr<LTaggableObject> MakeStringable(const StringT<WCHAR, char>& text) {
  return ConstRCPtr<LTaggableObject>(new LStringWrapper(text));
}
// The same, named for what lists and the clipboard put in: a text item.
inline ConstRCPtr<LTaggableObject> MakeTextItem(const StringT<WCHAR, char>& text) { return MakeStringable(text); }
// A new list of text items, one per string, in order: what list and combo boxes take as items.
inline RCPtr<LRCPtrArray<LTaggableObject, 1, 0>> MakeStringableArray(const StringArrayT<WCHAR, char>& texts) {
  const RCPtr<LRCPtrArray<LTaggableObject, 1, 0>> items(new LRCPtrArray<LTaggableObject, 1, 0>());
  for (ULONG index = 0; index < texts.GetCount(); ++index) {
    items->AddItem(RCPtr<LTaggableObject>(new LStringWrapper(texts.GetAt(index))));
  }
  return items;
}

// The object as a string wrapper, with a reference of its own; null for null or any other class.
inline ConstRCPtr<LStringWrapper> AsStringWrapper(const ConstRCPtr<LRefCountedObject>& object) {
  return ConstRCPtr<LStringWrapper>(dynamic_cast<const LStringWrapper*>(object.Get()));
}

// The text of a text object; false, text untouched, for another object or none.
inline bool ReadTextItem(const ConstRCPtr<LRefCountedObject>& item, StringT<WCHAR, char>& text) {
  const ConstRCPtr<LStringWrapper> wrapper = AsStringWrapper(item);
  if (!wrapper) return false;
  text = *wrapper;
  return true;
}

}  // namespace Qv
