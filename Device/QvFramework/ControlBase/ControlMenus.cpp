// A control's context menu (its descriptor, the hot keys of its items, the menus its string table
// describes, the popup a right click opens) and its tooltip.
#include "Device/QvFramework/ControlBase/Control.h"

#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/PopupControls.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <climits>
#include <set>

namespace Qv {

namespace {

// Prefix of the string-table ids that describe context menus.
constexpr WCHAR ContextMenuPrefix[] = u"CONTEXT_MENU";
// Name looked up both as the root descriptor a context menu popup is made from and as the child
// that an open menu is found under.
constexpr WCHAR ContextMenuName[] = u"contextMenu";
// Same double use for the tooltip: its root descriptor and the child found when hiding it.
constexpr WCHAR ToolTipName[] = u"toolTip";

// The hot-key table of the tree's window, else the application's, that binds the name; null when
// neither does.
RCPtr<LGlobalHotKeyManager> FindHotKeyTable(const RCPtr<LRootWindow>& rootWindow, const WCHAR* name) {
  // The window's table is asked first, so a binding there wins over the application's.
  if (rootWindow && rootWindow->GetHotKeys() && rootWindow->GetHotKeys()->HasHotKey(name)) {
    return rootWindow->GetHotKeys();
  }
  // A table that exists but does not bind the name still yields null.
  const RCPtr<LGlobalHotKeyManager> global = GetGlobalHotKeyManager();
  return global && global->HasHotKey(name) ? global : nullptr;
}

// The entries whose ids begin with the prefix and ".", with the prefix and "." cut off.
LStringTable::StringPairs CutPrefix(const LStringTable::StringPairs& entries, const LControl::String& prefix) {
  // The dot belongs to the lead, so with prefix "A" the id "A.Open" becomes "Open", while
  // "AB.Open" and a bare "A" are skipped.
  const LControl::String lead = prefix + u".";
  LStringTable::StringPairs cut;
  for (ULONG index = 0; index < entries.GetCount(); ++index) {
    const auto& entry = entries.GetAt(index);
    if (entry.first.StartsWith(lead)) {
      cut.AddItem({entry.first.SubstringFrom(static_cast<int>(lead.GetLength())), entry.second});
    }
  }
  return cut;
}

}  // namespace

QVRESULT LControl::SetContextMenuDescriptor(const ConstRCPtr<LMenuDescriptor>& descriptor) {
  const RCPtr<LControl> keepAlive(this);
  // Old bindings go before the field is replaced, because unregistering walks the item names of
  // the descriptor it is given.
  if (m_contextMenuDescriptor) RegisterMenuHotKeys(m_contextMenuDescriptor, false);
  m_contextMenuDescriptor = descriptor;
  // A null descriptor only clears the old bindings.
  if (descriptor) RegisterMenuHotKeys(descriptor, true);
  return 0;
}

QVRESULT LControl::RegisterMenuHotKeys(const ConstRCPtr<LMenuDescriptor>& menu, bool subscribe) {
  if (!menu) return E_INVALIDARG;
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  const LMenuDescriptor::ConstItems& items = menu->GetItems();
  for (ULONG index = 0; index < items.GetCount(); ++index) {
    const ConstRCPtr<LMenuItemDescriptor> item = items.GetAt(index);
    // An item with sub-items is a submenu: its children are handled by recursion and its own
    // notification is never registered.
    if (item->GetItemCount() > 0) {
      RegisterMenuHotKeys(item, subscribe);
      continue;
    }
    const WCHAR* name = LNotification::InternName(item->GetNotification().GetCString());
    // Only names that some hot-key table binds are routed to OnMenuHotKey; items whose
    // notification does not intern to a name, or a control without a handler table, are passed
    // over.
    if (name == nullptr || !m_handlerTable || !FindHotKeyTable(rootWindow, name)) continue;
    if (subscribe) {
      m_handlerTable->RegisterForNotificationByName(&LControl::OnMenuHotKey, name);
    } else {
      // Unsubscribes by name alone, with no handler given.
      m_handlerTable->UnregisterForNotification(nullptr, name);
    }
  }
  // Returns 0 whatever the nested calls returned.
  return 0;
}

// Looks the binding table up again at each call and sends a fresh notification of the same name to
// its receiver; returns 1 whether or not anything was forwarded.
NHRESULT LControl::OnMenuHotKey(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr& notification) {
  const String name = LNotification::GetName(notification);
  const RCPtr<LGlobalHotKeyManager> table = FindHotKeyTable(GetRootWindow(), name.GetCString());
  if (!table || !table->GetReceiver()) return 1;
  const RCPtr<LNotificationReceiver> receiver = table->GetReceiver();
  receiver->ReceiveNotification(nullptr, LNotification::Create(name.GetCString()));
  return 1;
}

QVRESULT LControl::SetMenuNotificationReceiver(const RCPtr<LNotificationReceiver>& receiver) {
  m_menuNotificationReceiver = receiver;
  return 0;
}

QVRESULT LControl::ShowContextMenu(const ConstRCPtr<LMenuDescriptor>& descriptor) {
  const RCPtr<LControlFactory> factory = GetControlFactory();
  // Without a factory or a context-menu descriptor nothing is shown; every path returns 0.
  const RCPtr<LControlDescriptor> menuDescriptor = factory ? factory->FindRootDescriptor(ContextMenuName) : nullptr;
  if (!menuDescriptor) return 0;
  const RCPtr<LControl> keepAlive(this);
  // A menu still open under this control lives until the new one is made.
  const RCPtr<LControl> previous = GetChild(ContextMenuName);
  // The popup is made with this control as its parent.
  const RCPtr<LControl> popup = factory->CreateControl(menuDescriptor, keepAlive);
  auto* menu = dynamic_cast<IPopupMenu*>(popup.Get());
  if (menu == nullptr) return 0;
  // Kept hidden while it is set up, so OnContextMenuCreated sees it fully configured before
  // ShowAtCursor reveals it.
  popup->SetVisible(false);
  // The menu's own receiver stays unless this control has one set.
  if (m_menuNotificationReceiver) menu->SetNotificationReceiver(m_menuNotificationReceiver);
  // This control decides the items' states even when another receiver takes their notifications.
  menu->SetItemUpdater(GetMenuItemUpdater());
  menu->SetMenuDescriptor(descriptor);
  OnContextMenuCreated(popup);
  menu->ShowAtCursor();
  return 0;
}

// Two forms: ids of the form "CONTEXT_MENU.x" make one menu; otherwise each distinct id part
// before the first dot becomes its own menu, e.g. "CONTEXT_MENU_EDIT.Copy" and
// "CONTEXT_MENU_EDIT.Paste" make one menu of "Copy" and "Paste". Returns 1 in every case, also
// without a string table.
QVRESULT LControl::BuildMenusFromStringTable(RCPtrArray<LMenuDescriptor, 1, 0>& menus) const {
  const ConstRCPtr<LStringTable>& table = GetStringTable();
  if (!table) return 1;
  LStringTable::StringPairs entries;
  table->GetStringsWithPrefix(ContextMenuPrefix, entries);
  const LStringTable::StringPairs single = CutPrefix(entries, ContextMenuPrefix);
  // When the single form is present, grouped ids are ignored.
  if (single.GetCount() > 0) {
    menus.AddItem(LMenuDescriptor::CreateFromStringPairs(single));
    return 1;
  }
  // The set drops duplicate groups and orders them by IdOrder, which is the order the menus are
  // appended in.
  std::set<String, LStringTable::IdOrder> groups;
  for (ULONG index = 0; index < entries.GetCount(); ++index) {
    const String& id = entries.GetAt(index).first;
    const LONG dot = id.Find(u".");
    // Ids without a dot belong to no menu.
    if (dot >= 0) groups.insert(id.Substring(0, static_cast<ULONG>(dot)));
  }
  for (const String& group : groups) {
    menus.AddItem(LMenuDescriptor::CreateFromStringPairs(CutPrefix(entries, group)));
  }
  return 1;
}

QVRESULT LControl::CreateToolTip(bool show) {
  const RCPtr<LControl> keepAlive(this);
  // With show false, a tooltip already made is hidden; nothing new is created. Every path returns
  // 0.
  if (!show) {
    // The tooltip is made under this control, so it is found among this control's children.
    const RCPtr<LControl> shown = GetChild(ToolTipName);
    if (auto* toolTip = dynamic_cast<IToolTip*>(shown.Get())) toolTip->Hide();
    return 0;
  }
  const String text = GetToolTipText();
  // Empty tooltip text shows nothing.
  if (text.IsEmpty()) return 0;
  const RCPtr<LControlFactory> factory = GetControlFactory();
  const RCPtr<LControlDescriptor> found = factory ? factory->FindRootDescriptor(ToolTipName) : nullptr;
  if (!found) return 0;
  // The shared root descriptor is cloned, so raising the z order touches only this tooltip's copy.
  const RCPtr<LControlDescriptor> copy = found->Clone(String());
  if (const ConstRCPtr<LLayoutDescriptor>& layout = found->GetLayoutDescriptor()) {
    const RCPtr<LLayoutDescriptor> above(new LLayoutDescriptor(*layout));
    // The largest int z order puts the tooltip above its siblings.
    above->ZOrder = INT_MAX;
    copy->SetLayoutDescriptor(above);
  }
  const RCPtr<LControl> popup = factory->CreateControl(copy, keepAlive);
  auto* toolTip = dynamic_cast<IToolTip*>(popup.Get());
  if (toolTip == nullptr) return 0;
  // Text is set before Show so it appears with its content.
  popup->SetText(text);
  toolTip->Show();
  return 0;
}

// Room is width*(relRight-relLeft) + (absRight-absLeft): width 200, relative 0 and 1, absolute 4
// and -4 gives 192; clipped when the first label line is wider.
bool LControl::IsTextClipped() const {
  const RCPtr<LLook>& look = GetLook(-1);
  if (!look || !look->GetDescriptor()) return false;
  const ConstRCPtr<LLookTextDescriptor>& text = look->GetDescriptor()->GetEffectiveTextDescriptor();
  if (!text) return false;
  const LookTextPlacement& placement = text->GetPlacement();
  // Clamped to ±2^23 before narrowing, the range in which a float still holds every whole number
  // exactly.
  const float width = static_cast<float>(std::clamp(m_size.x, -8388608.0, 8388608.0));
  const float room = (width * placement.xRelativeRight + static_cast<float>(placement.xAbsoluteRight)) -
                     (width * placement.xRelativeLeft + static_cast<float>(placement.xAbsoluteLeft));
  const RCPtr<LFontText>& label = look->GetTextObject();
  // Without a laid-out text object, any non-empty text counts as clipped.
  if (!label) return !m_text.IsEmpty();
  // Only the first line is measured; no lines counts as zero width.
  const float labelWidth = label->GetLineCount() > 0 ? label->GetLine(0).rect.width : 0.0f;
  return labelWidth > room;
}

}  // namespace Qv
