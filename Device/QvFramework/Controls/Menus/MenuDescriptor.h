// The framework's one menu model: a menu is an ordered list of items, and an item is itself a menu
// whose items make its submenu. Context menus, popup menus and the menu bar are all described this
// way before any control shows them; the model holds no display state.
//
// Ownership. A menu owns its items through its item array. Each item links back to the menu that
// holds it, and that link is a real reference counted as an inside reference of the menu
// (LRefCountedObject::AddInternalRefs), so the menu and its items form cycles that the counts
// alone would never free. When the last reference from outside a menu goes, its final-release
// hook (CheckUnique) runs Clear, which unlinks and releases every item, and the same release then
// deletes the menu; an item with a submenu does the same when its menu lets it go. A whole tree
// is therefore freed by the release of the last outside reference to its root, and an item held
// from outside survives with no parent.
//
// Menus from string tables. A string table describes a menu with ids "index.key" for the entries
// of the top level and "name.index.key" for those of the submenu called name; a key ending with
// "." ("2.name.") opens the submenu of that name, "-" is a separator, a text "label|status"
// carries a status-bar text. Entries must come in index order: one out of sequence is dropped.
// Such tables come from skin files, so a key naming its own submenu or an enclosing one adds
// nothing instead of nesting without end.
//
// UI thread only.
#pragma once

#include "Device/QvFramework/ObjectBase/Pair.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <map>

namespace Qv {

class LMenuItemDescriptor;

// What a menu shows of an item, handed between a menu, its popup and the control that decides
// which items can be used now (LControl::HandleMenuNotification).
struct MenuItemState {
  bool enabled = false;
  bool checked = false;
  StringT<WCHAR, char> label;
};

class LMenuDescriptor : public virtual LTaggableObject {
 public:
  using String = StringT<WCHAR, char>;
  using Items = RCPtrArray<LMenuItemDescriptor, 1, 0>;
  using ConstItems = ConstRCPtrArray<LMenuItemDescriptor, 1, 0>;
  // (id, text) pairs as a string table hands them out, or (key, text) pairs of one menu level.
  using StringPairs = Array<Pair<String, String>>;
  struct CodeUnitOrder {
    bool operator()(const String& left, const String& right) const { return left.Less(right); }
  };
  // The (key, text) pairs of each named submenu.
  using SubmenuMap = std::map<String, StringPairs, CodeUnitOrder>;

  // An empty menu without parent.
  LMenuDescriptor();
  // Drops the parent link (with its inside reference) and releases the items still held.
  ~LMenuDescriptor() override;
  LMenuDescriptor(const LMenuDescriptor&) = delete;
  LMenuDescriptor& operator=(const LMenuDescriptor&) = delete;

  // The items in display order. Inserting through the array itself does not parent the item; the
  // insert operations below do.
  Items& GetItems() { return m_items; }
  const ConstItems& GetItems() const { return m_items; }
  ULONG GetItemCount() const { return m_items.GetCount(); }
  // The menu holding this one as an item; null for a top-level menu.
  const ConstRCPtr<LMenuDescriptor>& GetParent() const { return m_parent; }

  // Inserts an existing item at index and makes this menu its parent. The array's answer: the
  // index, or E_INVALIDARG for an index past the count or a null item, the item then left as it
  // was.
  LONG InsertItemDescriptor(ULONG index, const RCPtr<LMenuItemDescriptor>& item);
  // Makes an item (not a separator) and inserts it as InsertItemDescriptor does; on failure the
  // new item is released and nothing remains of it.
  LONG InsertItem(ULONG index, const String& label, const String& notification, bool enabled, bool checked);
  // Makes a separator (empty label and notification, enabled, unchecked) and inserts it.
  LONG InsertSeparator(ULONG index);

  // The item's enabled and checked flags and label: 0. Past the end: E_INVALIDARG and the state
  // cleared (disabled, unchecked, no label).
  LONG GetItemState(ULONG index, MenuItemState& state) const;

  // A deep copy without parent: every item copied with its texts and flags and parented to its
  // copied menu; the tag object is shared, not copied.
  virtual RCPtr<LMenuDescriptor> Clone() const;

  // What a menu built from string pairs holds at most: items nested this deep (the top level's
  // items at depth 1) and this many items in all; pairs beyond add nothing.
  static constexpr ULONG MaxStringNesting = 64;
  static constexpr ULONG MaxStringEntries = 16384;

  // A new menu from string-table pairs taken in the order given (see the top of this file).
  // Malformed ids and entries out of sequence are skipped without notice.
  static RCPtr<LMenuDescriptor> CreateFromStringPairs(const StringPairs& pairs);
  // Fills menu (a new one when null, else cleared first) from (key, text) pairs: a key "-" gives a
  // separator, a key "name." an item with the submenu of that name in submenus when it has one
  // (else nothing), any other key an item whose notification it is. 0.
  static LONG FillFromStringPairs(const StringPairs& pairs, const SubmenuMap& submenus, RCPtr<LMenuDescriptor>& menu);

  // Unlinks and releases the items, last first, then drops this menu's own parent link.
  void Clear();

  // The final-release hook: Clear, then the base's answer.
  QVRESULT CheckUnique() override;

 protected:
  // Moves the inside reference from the old parent to the new one and replaces the link.
  void LinkParent(LMenuDescriptor* parent);
  // Appends a clone of each item to copy and gives copy this menu's tag.
  void CloneInto(LMenuDescriptor& copy) const;

 private:
  Items m_items;
  RCPtr<LMenuDescriptor> m_parent;
};

class LMenuItemDescriptor : public LMenuDescriptor {
 public:
  // Hot-key and status texts empty, no items, no parent.
  LMenuItemDescriptor(const String& label, const String& notification, bool enabled, bool checked, bool separator);

  // Lowers the old parent's inside count, links the new one (or none; borrowed, the link takes its
  // own reference) and raises its count.
  void SetParent(LMenuDescriptor* parent) { LinkParent(parent); }

  // The label.
  String ToString() const override { return m_label; }
  // The copy as an item: the texts and flags with the items.
  RCPtr<LMenuDescriptor> Clone() const override;
  RCPtr<LMenuItemDescriptor> CloneItem() const;

  const String& GetLabel() const { return m_label; }
  void SetLabel(const String& label) { m_label = label; }
  // Shown at the right of the row: the popup menu fills it from the hot key bound to the
  // notification.
  const String& GetHotKeyText() const { return m_hotKeyText; }
  void SetHotKeyText(const String& text) { m_hotKeyText = text; }
  // Shown in the status bar while the pointer is over the item.
  const String& GetStatusText() const { return m_statusText; }
  void SetStatusText(const String& text) { m_statusText = text; }
  // The "NID_" name posted when the item is chosen; empty for separators and submenu openers.
  const String& GetNotification() const { return m_notification; }
  void SetNotification(const String& notification) { m_notification = notification; }
  bool IsEnabled() const { return m_enabled; }
  void SetEnabled(bool enabled) { m_enabled = enabled; }
  bool IsChecked() const { return m_checked; }
  void SetChecked(bool checked) { m_checked = checked; }
  bool IsSeparator() const { return m_separator; }

 private:
  String m_label;
  String m_hotKeyText;
  String m_statusText;
  String m_notification;
  bool m_enabled;
  bool m_checked;
  bool m_separator;
};

}  // namespace Qv
