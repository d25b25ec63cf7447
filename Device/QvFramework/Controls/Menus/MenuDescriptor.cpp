#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"

#include <algorithm>
#include <limits>
#include <set>
#include <vector>

namespace Qv {

namespace {

using String = LMenuDescriptor::String;

// The id's parts between dots; empty parts between two dots are kept, the one after a final dot
// is not.
std::vector<String> SplitAtDots(const String& id) {
  std::vector<String> parts;
  const LONG length = static_cast<LONG>(id.GetLength());
  for (LONG start = 0; start < length;) {
    const LONG dot = id.FindFrom(u'.', static_cast<int>(start));
    const LONG end = dot < 0 ? length : dot;
    parts.push_back(id.Substring(static_cast<int>(start), static_cast<ULONG>(end - start)));
    start = end + 1;
  }
  return parts;
}

bool IsDigit(WCHAR unit) { return unit >= u'0' && unit <= u'9'; }

// White space, an optional sign, then the digits up to the first other unit; 0 without digits.
// Any number of digits saturates at the 32-bit range.
LONG ReadIndex(const String& text) {
  const WCHAR* unit = text.GetCString();
  while (*unit == u' ' || (*unit >= u'\t' && *unit <= u'\r')) ++unit;
  const bool negative = *unit == u'-';
  if (*unit == u'-' || *unit == u'+') ++unit;
  constexpr LONGLONG largest = std::numeric_limits<LONG>::max();
  LONGLONG value = 0;
  for (; IsDigit(*unit); ++unit) value = std::min(value * 10 + (*unit - u'0'), largest + 1);
  return static_cast<LONG>(std::clamp(negative ? -value : value, -largest - 1, largest));
}

// What one build from string pairs has done so far: the names of the submenus being filled on
// the way down, and the number of items made.
struct FillState {
  std::set<String, LMenuDescriptor::CodeUnitOrder> path;
  ULONG entries = 0;
};

void Fill(const LMenuDescriptor::StringPairs& pairs, const LMenuDescriptor::SubmenuMap& submenus, FillState& state,
          LMenuDescriptor& menu) {
  menu.Clear();
  for (ULONG at = 0; at < pairs.GetCount() && state.entries < LMenuDescriptor::MaxStringEntries; ++at) {
    const String& key = pairs.GetAt(at).first;
    const String& text = pairs.GetAt(at).second;
    const LONG bar = text.Find(u"|");
    const String label = bar < 0 ? text : text.Substring(0, static_cast<ULONG>(bar));
    const String status = bar < 0 ? String() : text.SubstringFrom(bar + 1);
    if (key == u"-") {
      if (menu.InsertSeparator(menu.GetItemCount()) >= 0) ++state.entries;
      continue;
    }
    if (!key.EndsWith(u".")) {
      const RCPtr<LMenuItemDescriptor> item(new LMenuItemDescriptor(label, key, true, false, false));
      item->SetStatusText(status);
      if (menu.InsertItemDescriptor(menu.GetItemCount(), item) >= 0) ++state.entries;
      continue;
    }
    const String name = key.Substring(0, key.GetLength() - 1);
    const auto found = submenus.find(name);
    // A name already being filled would nest its own list inside itself without end.
    if (found == submenus.end() || state.path.contains(name) || state.path.size() >= LMenuDescriptor::MaxStringNesting) {
      continue;
    }
    const RCPtr<LMenuItemDescriptor> item(new LMenuItemDescriptor(label, String(), true, false, false));
    if (menu.InsertItemDescriptor(menu.GetItemCount(), item) < 0) continue;
    ++state.entries;
    if (!status.IsEmpty()) item->SetStatusText(status);
    state.path.insert(name);
    Fill(found->second, submenus, state, *item);
    state.path.erase(name);
  }
}

}  // namespace

LMenuDescriptor::LMenuDescriptor() = default;

RCPtr<LMenuDescriptor> LMenuDescriptor::CreateFromStringPairs(const StringPairs& pairs) {
  StringPairs topLevel;
  SubmenuMap submenus;
  for (ULONG at = 0; at < pairs.GetCount(); ++at) {
    const Pair<String, String>& pair = pairs.GetAt(at);
    const std::vector<String> parts = SplitAtDots(pair.first);
    // An empty first part reads as index -1, which no level ever expects.
    if (parts.size() < 2 || parts[0].IsEmpty()) continue;
    const bool isTopLevel = IsDigit(parts[0].GetCString()[0]);
    const LONG index = ReadIndex(isTopLevel ? parts[0] : parts[1]);
    String key = isTopLevel ? parts[1] : parts.size() > 2 ? parts[2] : String();
    if (pair.first.EndsWith(u".")) key += u".";
    const auto found = isTopLevel ? submenus.end() : submenus.find(parts[0]);
    const ULONG kept = isTopLevel ? topLevel.GetCount() : found == submenus.end() ? 0 : found->second.GetCount();
    if (index != static_cast<LONGLONG>(kept)) continue;
    // A submenu's list is made with its first entry, so a name without entries is not in the map.
    StringPairs& level = isTopLevel ? topLevel : submenus[parts[0]];
    level.AddItem({key, pair.second});
  }
  RCPtr<LMenuDescriptor> menu;
  if (FillFromStringPairs(topLevel, submenus, menu) < 0) return nullptr;
  return menu;
}

LONG LMenuDescriptor::FillFromStringPairs(const StringPairs& pairs, const SubmenuMap& submenus,
                                          RCPtr<LMenuDescriptor>& menu) {
  if (!menu) menu = new LMenuDescriptor();
  FillState state;
  Fill(pairs, submenus, state, *menu);
  return 0;
}

LONG LMenuDescriptor::GetItemState(ULONG index, MenuItemState& state) const {
  state = MenuItemState();
  if (index >= GetItemCount()) return E_INVALIDARG;
  const auto& item = m_items.GetAt(index);
  state.enabled = item->IsEnabled();
  state.checked = item->IsChecked();
  state.label = item->GetLabel();
  return 0;
}

RCPtr<LMenuDescriptor> LMenuDescriptor::Clone() const {
  const RCPtr<LMenuDescriptor> copy(new LMenuDescriptor());
  CloneInto(*copy);
  return copy;
}

void LMenuDescriptor::CloneInto(LMenuDescriptor& copy) const {
  for (ULONG index = 0; index < GetItemCount(); ++index) {
    copy.InsertItemDescriptor(copy.GetItemCount(), m_items.GetAt(index)->CloneItem());
  }
  copy.SetTag(GetTag());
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

RCPtr<LMenuDescriptor> LMenuItemDescriptor::Clone() const { return CloneItem(); }

RCPtr<LMenuItemDescriptor> LMenuItemDescriptor::CloneItem() const {
  const RCPtr<LMenuItemDescriptor> copy(new LMenuItemDescriptor(m_label, m_notification, m_enabled, m_checked, m_separator));
  copy->m_hotKeyText = m_hotKeyText;
  copy->m_statusText = m_statusText;
  CloneInto(*copy);
  return copy;
}

}  // namespace Qv
