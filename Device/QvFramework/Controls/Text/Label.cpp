/*
 * Implements the label's behaviour: look selection with its per-look texts from the string table,
 * its refusal of focus and its tooltip.
 */
#include "Device/QvFramework/Controls/Text/Label.h"

#include "Platform/Base/WideString.h"

namespace Qv {

void LLabel::SelectLook(LONG index) {
  if (SetLookBlend(index, 1.0f, true) < 0) return;
  const ConstRCPtr<LStringTable> table = GetStringTable();
  if (!table) return;
  LStringTable::StringPairs entries;
  table->GetStringsWithPrefix(LookTextPrefix, entries);
  // Units of the prefix without its terminating null, so the suffix is read from just past it.
  constexpr ULONG prefixLength = sizeof(LookTextPrefix) / sizeof(WCHAR) - 1;
  for (ULONG entry = 0; entry < entries.GetCount(); ++entry) {
    const String& id = entries.GetAt(entry).first;
    // A suffix without leading digits reads as 0.
    if (id.GetLength() < prefixLength || _wtoi(id.GetCString() + prefixLength) != index) continue;
    SetText(entries.GetAt(entry).second);
  }
}

QVRESULT LLabel::BindChildren() {
  SetNotFocusable(true);
  return 0;
}

LControl::String LLabel::GetToolTipText() const {
  return IsTextClipped() ? GetText() : LControl::GetToolTipText();
}

}  // namespace Qv
