#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"

namespace Qv {

LMenuDescriptor::LMenuDescriptor() = default;

RCPtr<LMenuDescriptor> LMenuDescriptor::CreateFromStringPairs(const Array<Pair<String, String>>& pairs) {
  const RCPtr<LMenuDescriptor> menu(new LMenuDescriptor());
  for (ULONG index = 0; index < pairs.GetCount(); ++index) {
    const Pair<String, String>& pair = pairs.GetAt(index);
    menu->InsertItem(menu->GetItemCount(), pair.second, pair.first, true, false);
  }
  return menu;
}

LMenuDescriptor::~LMenuDescriptor() { LinkParent(nullptr); }

LONG LMenuDescriptor::InsertItemDescriptor(ULONG index, const RCPtr<LMenuItemDescriptor>& item) {
  if (item == nullptr) return E_INVALIDARG;
  const LONG result = m_items.InsertItem(index, item);
  if (result >= 0) item->SetParent(this);
  return result;
}

LONG LMenuDescriptor::InsertItem(ULONG index, const String& label, const String& notification, bool enabled,
                                 bool checked) {
  return InsertItemDescriptor(index, new LMenuItemDescriptor(label, notification, enabled, checked, false));
}

LONG LMenuDescriptor::InsertSeparator(ULONG index) {
  return InsertItemDescriptor(index, new LMenuItemDescriptor(String(), String(), true, false, true));
}

void LMenuDescriptor::Clear() {
  // Taken from the end one at a time, so whatever a released item does to this menu is seen.
  while (m_items.GetCount() > 0) {
    const ULONG last = m_items.GetCount() - 1;
    if (m_items.GetAt(last) != nullptr) m_items.GetAt(last)->SetParent(nullptr);
    RCPtr<LMenuItemDescriptor> removed;
    m_items.RemoveItem(last, removed);
  }
  LinkParent(nullptr);
}

QVRESULT LMenuDescriptor::CheckUnique() {
  Clear();
  return LRefCountedObject::CheckUnique();
}

void LMenuDescriptor::LinkParent(LMenuDescriptor* parent) {
  if (parent == m_parent.Get()) return;
  // Each count moves while no reference of the link is in flight: lowered on the old parent
  // before its reference goes, raised on the new one once the link holds it. The other way round
  // a release would look like that of the last outside holder and clear a menu still in use, or
  // one its owner has not taken hold of yet.
  if (m_parent != nullptr) m_parent->RemoveInternalRefs();
  m_parent = parent;
  if (parent != nullptr) parent->AddInternalRefs();
}

LMenuItemDescriptor::LMenuItemDescriptor(const String& label, const String& notification, bool enabled, bool checked,
                                         bool separator)
    : m_label(label), m_notification(notification), m_enabled(enabled), m_checked(checked), m_separator(separator) {}

}  // namespace Qv
