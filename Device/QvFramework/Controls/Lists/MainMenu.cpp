/*
 * Keeps a menu bar whose top menus are its combo-menu children, each reaching a menu descriptor
 * through its popup. Top menus present at Initialize are fixed and counted in m_fixedCount; more
 * are made from a template descriptor by AddTopMenu, InsertTopMenu and the string table's labels,
 * with added indices counted after the fixed ones. ApplyDescriptor saves the added menus' menu,
 * text and name and makes them again afterwards. Item state questions go to the updater's control,
 * and the edit target comes from the control that had focus before the bar.
 */
#include "Device/QvFramework/Controls/Lists/MainMenu.h"

#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Lists/ComboMenu.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Base/WideString.h"

#include <vector>

namespace Qv {

namespace {

constexpr WCHAR TemplateMenuName[] = u"templateMenu";
constexpr WCHAR LabelPrefix[] = u"MENU_LABEL.";
// Character count of LabelPrefix; the label number is read after it.
constexpr ULONG LabelPrefixLength = 11;

// What an added top menu takes across a re-application.
struct AddedTopMenu {
  RCPtr<LMenuDescriptor> menu;
  LControl::String text;
  LControl::String name;
};

}  // namespace

LMainMenu::LMainMenu(const RCPtr<LControl>& parent, const String& name) : LControl(parent, name) {}

LMainMenu::~LMainMenu() = default;

// --- Top menus ---

LONG LMainMenu::GetTopMenuCount() const {
  LONG count = 0;
  const ChildControlList& children = GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    if (dynamic_cast<const LComboMenu*>(children.GetAt(index, 0).Get()) != nullptr) ++count;
  }
  return count;
}

// index counts combo-menu children only, in child order; null when out of range.
RCPtr<LComboMenu> LMainMenu::GetTopMenuControl(LONG index) const {
  if (index < 0) return nullptr;
  const ChildControlList& children = GetChildren();
  for (ULONG child = 0; child < children.Count(); ++child) {
    auto* topMenu = dynamic_cast<LComboMenu*>(children.GetAt(child, 0).Get());
    if (topMenu != nullptr && index-- == 0) return RCPtr<LComboMenu>(topMenu);
  }
  return nullptr;
}

// Added indices start after the fixed top menus.
LControl::String LMainMenu::GetTopMenuName(LONG addedIndex) const {
  if (addedIndex < 0) return String();
  const RCPtr<LComboMenu> topMenu = GetTopMenuControl(addedIndex + m_fixedCount);
  return topMenu ? topMenu->GetName() : String();
}

RCPtr<LMenuDescriptor> LMainMenu::GetTopMenu(LONG index) const {
  const RCPtr<LComboMenu> topMenu = GetTopMenuControl(index);
  const RCPtr<LPopupMenu> popup = topMenu ? topMenu->GetPopupMenu() : nullptr;
  return popup ? popup->GetMenu() : nullptr;
}

// E_INVALIDARG without such a top menu, E_FAIL when it has no popup.
QVRESULT LMainMenu::SetTopMenu(LONG index, const ConstRCPtr<LMenuDescriptor>& menu) {
  const RCPtr<LComboMenu> topMenu = GetTopMenuControl(index);
  if (!topMenu) return E_INVALIDARG;
  const RCPtr<LPopupMenu> popup = topMenu->GetPopupMenu();
  return popup ? popup->SetMenuDescriptor(menu) : E_FAIL;
}

// Makes the top menu a focus boundary and gives its popup the bar's item updater. The root window
// becomes the popup's receiver only once it has a root control; OnIdle covers the rest.
void LMainMenu::ConnectTopMenu(LComboMenu& topMenu) {
  topMenu.SetFocusBoundary(true);
  const RCPtr<LPopupMenu> popup = topMenu.GetPopupMenu();
  if (!popup) return;
  popup->SetItemUpdater(GetMenuItemUpdater());
  const RCPtr<LRootWindow>& rootWindow = GetRootWindow();
  if (rootWindow && rootWindow->GetRootControl()) popup->SetReceiverIfNone(rootWindow);
}

// The name must be non-empty and unused by a child. When the template child existed, the first
// added menu keeps the template's X placement; the others sit at the right edge of the last top
// menu. A made control that is no combo menu is destroyed.
QVRESULT LMainMenu::AddTopMenu(const String& name) {
  if (name.IsEmpty() || GetChild(name)) return E_INVALIDARG;
  // A skin without template, or whose template is no menu button, can add nothing.
  if (!m_template) return E_FAIL;
  const RCPtr<LControlFactory> factory = GetControlFactory();
  if (!factory) return E_FAIL;
  const RCPtr<LControl> keepAlive(this);
  const ConstRCPtr<LLayoutDescriptor>& templateLayout = m_template->GetLayoutDescriptor();
  const RCPtr<LLayoutDescriptor> layout(templateLayout ? new LLayoutDescriptor(*templateLayout)
                                                       : new LLayoutDescriptor());
  const LONG count = GetTopMenuCount();
  // The first added top menu keeps the template child's place; the others follow the last.
  if (!(count == m_fixedCount && m_hasTemplateChild) && count > 0) {
    layout->XPosition.Anchor = 0.0f;
    layout->XPosition.ReferenceKind = LayoutPosition::Named;
    layout->XPosition.ReferenceName = GetTopMenuControl(count - 1)->GetName();
    layout->XPosition.RelativeOffset = 1.0f;
    layout->XPosition.AbsoluteOffset = 0.0;
  }
  const RCPtr<LControl> made =
      factory->CreateControl(LControlFactory::CreateDescriptorFromTemplate(m_template, layout, name), keepAlive);
  auto* topMenu = dynamic_cast<LComboMenu*>(made.Get());
  if (topMenu == nullptr) {
    if (made) made->Destroy();
    return E_FAIL;
  }
  ConnectTopMenu(*topMenu);
  return 0;
}

// addedIndex may equal the added count, which appends; anything further is E_INVALIDARG.
LONG LMainMenu::InsertTopMenu(LONG addedIndex, const String& name, const String& text,
                              const ConstRCPtr<LMenuDescriptor>& menu) {
  const LONG added = GetTopMenuCount() - m_fixedCount;
  if (addedIndex < 0 || addedIndex > added) return E_INVALIDARG;
  return InsertTopMenuBefore(addedIndex == added ? String() : GetTopMenuName(addedIndex), name, text, menu);
}

// Finds `before` from the end, refusing fixed menus; appends a new top menu, then shifts menus,
// texts and names one slot toward the end. With A, B, C and one fixed menu, inserting X before B
// gives A, X, B, C and returns 0.
LONG LMainMenu::InsertTopMenuBefore(const String& before, const String& name, const String& text,
                                    const ConstRCPtr<LMenuDescriptor>& menu) {
  const RCPtr<LControl> keepAlive(this);
  const LONG count = GetTopMenuCount();
  LONG position = count;
  if (!before.IsEmpty()) {
    position = -1;
    for (LONG index = count; index-- > 0;) {
      if (GetTopMenuControl(index)->GetName() == before) {
        position = index;
        break;
      }
    }
    if (position < m_fixedCount) return E_INVALIDARG;
  }
  // Errors come back as negative results, the same as the index result's errors.
  const QVRESULT added = AddTopMenu(name);
  if (added < 0) return added;
  ChildControlList& children = GetChildren();
  for (LONG index = count; index > position; --index) {
    const RCPtr<LComboMenu> moved = GetTopMenuControl(index);
    const RCPtr<LComboMenu> previous = GetTopMenuControl(index - 1);
    const RCPtr<LMenuDescriptor> previousMenu = GetTopMenu(index - 1);
    if (previousMenu) SetTopMenu(index, previousMenu);
    moved->SetText(previous->GetText());
    // Through a passing name, so that no two siblings ever bear one.
    const String previousName = previous->GetName();
    children.RenameChild(previous, previousName + u"_");
    children.RenameChild(moved, previousName);
  }
  const RCPtr<LComboMenu> inserted = GetTopMenuControl(position);
  inserted->SetText(text);
  if (menu) SetTopMenu(position, menu);
  // The inserted slot still bears the passing name from the last shift, so no sibling ever has its
  // new name.
  children.RenameChild(inserted, name);
  return position - m_fixedCount;
}

// --- Item states and edit target ---

bool LMainMenu::SetMenuItemUpdater(const RCPtr<LMenuItemUpdater>& updater) {
  const bool same = m_itemUpdater == updater;
  m_itemUpdater = updater;
  return same;
}

QVRESULT LMainMenu::HandleMenuNotification(const ConstRCPtr<LMenuDescriptor>& menu, LONG index, const String& name,
                                           MenuItemState& state) {
  if (!m_itemUpdater) return 1;
  const RCPtr<LControl> control = m_itemUpdater->GetControl();
  if (!control) return E_FAIL;
  // The bar's own updater is how its menus reach this call: asking it again would never end.
  if (control.Get() == this) return 1;
  return control->HandleMenuNotification(menu, index, name, state);
}

// The control that had focus is the target only while it is an edit target; otherwise the parent
// decides.
RCPtr<LControl> LMainMenu::GetEditTarget() {
  if (m_focusReturn && m_focusReturn->IsEditTarget()) return m_focusReturn;
  const RCPtr<LControl>& parent = GetParent();
  return parent ? parent->GetEditTarget() : nullptr;
}

// --- Overrides ---

void LMainMenu::OnConditionsChanged(const ConstRCPtr<LConditionsParam>& conditions) {
  LControl::OnConditionsChanged(conditions);
  if (!conditions ||
      !Conditions::BecameSet(conditions->PreviousConditions, conditions->Conditions, Conditions::ContainsFocus)) {
    return;
  }
  // The control that let the focus go as it moved into the bar.
  if (const RCPtr<LRootWindow>& rootWindow = GetRootWindow()) m_focusReturn = rootWindow->GetSavedFocusControl();
}

// Popups still without a receiver get the root window, walking children from the last.
void LMainMenu::OnIdle() {
  const RCPtr<LControl> keepAlive(this);
  const RCPtr<LRootWindow> rootWindow = GetRootWindow();
  const ChildControlList& children = GetChildren();
  for (ULONG index = children.Count(); rootWindow && index-- > 0;) {
    auto* topMenu = dynamic_cast<LComboMenu*>(children.GetAt(index, 0).Get());
    const RCPtr<LPopupMenu> popup = topMenu != nullptr ? topMenu->GetPopupMenu() : nullptr;
    if (popup && !popup->GetReceiver()) popup->SetReceiverIfNone(rootWindow);
  }
  LControl::OnIdle();
}

// The template is cleared so the new descriptor supplies it through CreateChild; saved menus are
// then made again in order, each after the current last top menu.
QVRESULT LMainMenu::ApplyDescriptor(const ConstRCPtr<LControlDescriptor>& descriptor) {
  const RCPtr<LControl> keepAlive(this);
  m_template = nullptr;
  std::vector<AddedTopMenu> added;
  for (LONG index = m_fixedCount; index < GetTopMenuCount(); ++index) {
    const RCPtr<LComboMenu> topMenu = GetTopMenuControl(index);
    added.push_back({GetTopMenu(index), topMenu->GetText(), topMenu->GetName()});
  }
  const QVRESULT result = LControl::ApplyDescriptor(descriptor);
  for (const AddedTopMenu& each : added) {
    if (AddTopMenu(each.name) < 0) continue;
    const RCPtr<LComboMenu> topMenu(dynamic_cast<LComboMenu*>(GetChild(each.name).Get()));
    if (!topMenu) continue;
    if (each.menu) SetTopMenu(GetTopMenuCount() - 1, each.menu);
    topMenu->SetText(each.text);
  }
  return result;
}

// The template descriptor is kept and not created; otherwise the first descriptor that makes a
// combo menu becomes the template when none is set.
QVRESULT LMainMenu::CreateChild(const RCPtr<LControl>& control, const ConstRCPtr<LControlDescriptor>& descriptor) {
  if (!control && descriptor && descriptor->GetName() == TemplateMenuName) {
    m_template = descriptor;
    return 0;
  }
  const QVRESULT result = LControl::CreateChild(control, descriptor);
  if (m_template || !descriptor) return result;
  if (dynamic_cast<const LComboMenu*>(GetChild(descriptor->GetName()).Get()) != nullptr) m_template = descriptor;
  return result;
}

// Walks children from the last. The template child's descriptor wins wherever it stands and the
// child is destroyed; else the first descriptor kept is the last fixed top menu's.
QVRESULT LMainMenu::Initialize() {
  const RCPtr<LControl> keepAlive(this);
  const QVRESULT result = LControl::Initialize();
  SetNotFocusable(true);
  m_fixedCount = 0;
  for (ULONG index = GetChildren().Count(); index-- > 0;) {
    const RCPtr<LControl> child = GetChildren().GetAt(index, 0);
    auto* topMenu = dynamic_cast<LComboMenu*>(child.Get());
    if (topMenu == nullptr) continue;
    if (child->GetName() == TemplateMenuName) {
      m_template = child->GetDescriptor();
      m_hasTemplateChild = true;
      child->Destroy();
      continue;
    }
    ConnectTopMenu(*topMenu);
    ++m_fixedCount;
    if (!m_template) m_template = child->GetDescriptor();
  }
  AddStringTableMenus();
  return result;
}

// Labels from "MENU_LABEL.<n>" fill slot n, and gaps stay empty; nothing is added unless the
// string table's menus match the slots one for one.
void LMainMenu::AddStringTableMenus() {
  const ConstRCPtr<LStringTable>& table = GetStringTable();
  if (!table) return;
  LStringTable::StringPairs entries;
  table->GetStringsWithPrefix(LabelPrefix, entries);
  Array<String> labels;
  for (ULONG entry = 0; entry < entries.GetCount(); ++entry) {
    const String& id = entries.GetAt(entry).first;
    if (!id.StartsWith(LabelPrefix)) continue;
    const LONG number = _wtoi(id.SubstringFrom(LabelPrefixLength).GetCString());
    // The array grows to the largest number: a skin's number beyond the cap would be gigabytes.
    if (number < 0 || number > MaxLabelNumber) continue;
    const ULONG slot = static_cast<ULONG>(number);
    if (labels.GetCount() <= slot) labels.SetCount(slot + 1);
    labels.GetAt(slot) = entries.GetAt(entry).second;
  }
  RCPtrArray<LMenuDescriptor, 1, 0> menus;
  BuildMenusFromStringTable(menus);
  if (menus.GetCount() != labels.GetCount()) return;
  LONG failed = 0;
  for (ULONG index = 0; index < labels.GetCount(); ++index) {
    const String& label = labels.GetAt(index);
    // Each label is both name and text. An empty or duplicate label fails, and later labels move
    // up: with slot 1 empty, label 2 goes to added index 1.
    if (InsertTopMenu(static_cast<LONG>(index) - failed, label, label, menus.GetAt(index)) < 0) ++failed;
  }
}

}  // namespace Qv
