/*
 * Implements the non-client list editor panel. Initialize looks up the template's children by
 * name, sets the docking fields' ranges and routes their notifications to the handlers below.
 * SetNonClientList shows a list and makes it current; it raises m_updating so the selection
 * changes it makes do not run the handlers again. The name, docking, add and remove handlers each
 * build a new docked-part array, take the registered list of that content, and pass it to
 * ShowEditedList, which shows it and posts a value change. GetNonClientList then hands the host
 * the current list.
 */
#include "Device/QvFramework/Controls/NonClientListEditPanel.h"

#include "Device/QvFramework/Controls/DesignerFields.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/FormatSkinText.h"

#include <stdexcept>

namespace Qv {

namespace {

using DesignerFields::FindChild;
using DesignerFields::IsOn;
using DesignerFields::IsSource;
using Field = LNonClientListEditPanel::DockingField;
using Parts = LNonClientList::Parts;

// Both arrays are indexed by DockingField (Top, Left, Bottom, Right, Width, Height), so their
// order must follow the enum and each other.
constexpr const WCHAR* SwitchNames[] = {u"buttonEnabledTop",   u"buttonEnabledLeft",  u"buttonEnabledBottom",
                                        u"buttonEnabledRight", u"buttonEnabledWidth", u"buttonEnabledHeight"};
constexpr const WCHAR* ValueNames[] = {u"numericUpDownDockingTop",   u"numericUpDownDockingLeft",
                                       u"numericUpDownDockingBottom", u"numericUpDownDockingRight",
                                       u"numericUpDownDockingWidth", u"numericUpDownDockingHeight"};
// The labels of the four offsets, looked up each time a part is shown.
constexpr const WCHAR* OffsetLabelNames[] = {u"labelTopOffset", u"labelLeftOffset", u"labelBottomOffset",
                                             u"labelRightOffset"};
// The side bit of each offset field.
constexpr LONG SideBits[] = {DockingSpec::Top, DockingSpec::Left, DockingSpec::Bottom, DockingSpec::Right};

// Compares by identity with the marker, so a null list is never the marker.
bool IsNoList(const RCPtr<LNonClientList>& list) { return list && list.Get() == LNonClientList::GetNoList().Get(); }

// A null list counts as having zero parts, which lets callers treat "no list" and "empty list"
// alike.
ULONG PartCount(const RCPtr<LNonClientList>& list) { return list ? list->GetDockedParts().GetCount() : 0; }

}  // namespace

LNonClientListEditPanel::~LNonClientListEditPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LNonClientListEditPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                  const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LNonClientListEditPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                            const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LNonClientListEditPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  // Holds a reference for the length of the method so the panel stays alive through the calls it
  // makes.
  const RCPtr<LControl> keepAlive(this);
  m_handlers = RCPtr<ListHandlers>(new ListHandlers(this));
  try {
    m_headerPanel = FindChild<LPanel>(keepAlive, u"panelHeader");
    m_nameRow = FindChild<LPanel>(keepAlive, u"panelNameCollapseButton");
    m_editArea = GetChild(u"panelEditNonClientList");
    m_partSelection = GetChild(u"panelDockedPartSelection");
    m_overrideButton = FindChild<LButton>(m_headerPanel, u"buttonOverrideNonClientList");
    m_expandButton = FindChild<LButton>(m_nameRow, u"buttonExpandCollapse");
    if (m_expandButton) m_expandButton->SetAutoValueSet(true);
    m_nameBox = FindChild<LComboBox>(m_nameRow, u"comboTextBoxName");
    m_addButton = FindChild<LButton>(m_partSelection, u"buttonAddDockedPart");
    m_partChoice = FindChild<LComboBox>(m_partSelection, u"comboBoxShowDockedPart");
    m_partCount = FindChild<LLabel>(m_partSelection, u"labelNumberDockedParts");
    m_removeButton = FindChild<LButton>(m_partSelection, u"buttonRemoveDockedPart");
    m_dockingPanel = FindChild<LPanel>(m_editArea, u"panelDocking");
    m_partPanel = FindChild<LPartEditPanel>(m_editArea, u"panelPart");
    // One switch and one value field per docking field, looked up in the docking panel.
    for (ULONG field = 0; field < DockingFieldCount; ++field) {
      m_dockingSwitches[field] = FindChild<LButton>(m_dockingPanel, SwitchNames[field]);
      m_dockingValues[field] = FindChild<LNumericUpDown>(m_dockingPanel, ValueNames[field]);
      // Sizes may run from 1 to 9999; offsets may run from -9999 to 9999, so a part can be pushed
      // beyond its side.
      const bool isSize = field == Width || field == Height;
      DesignerFields::SetRange(m_dockingValues[field], isSize ? 1 : -MaxOffset, MaxOffset);
    }

    // A child the template lacks is simply not wired. A failed registration throws, and the catch
    // below turns that into E_FAIL.
    const auto registerFor = [this](ListHandlers::HandlerMethod method, const RCPtr<LControl>& source,
                                    const WCHAR* name) {
      if (!source) return;
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(method, source, name),
                         "Qv::LNonClientListEditPanel::Initialize");
    };
    registerFor(&LNonClientListEditPanel::OnOverrideOrExpandChange, m_overrideButton, NID_VALUE_CHANGE);
    registerFor(&LNonClientListEditPanel::OnOverrideOrExpandChange, m_expandButton, NID_VALUE_CHANGE);
    registerFor(&LNonClientListEditPanel::OnNameSelected, m_nameBox, NID_SELECTION_CHANGE);
    registerFor(&LNonClientListEditPanel::OnDockedPartSelected, m_partChoice, NID_SELECTION_CHANGE);
    for (ULONG field = 0; field < DockingFieldCount; ++field) {
      registerFor(&LNonClientListEditPanel::OnDockingChange, m_dockingSwitches[field], NID_VALUE_CHANGE);
      registerFor(&LNonClientListEditPanel::OnDockingChange, m_dockingValues[field], NID_VALUE_CHANGE);
    }
    // A change of the visual part in the part panel is handled like a docking edit, because either
    // one makes a new docked part.
    registerFor(&LNonClientListEditPanel::OnDockingChange, m_partPanel, NID_VALUE_CHANGE);
    registerFor(&LNonClientListEditPanel::OnButtonClick, m_addButton, NID_LEFT_CLICK);
    registerFor(&LNonClientListEditPanel::OnButtonClick, m_removeButton, NID_LEFT_CLICK);

    m_renameMenu.Attach(m_nameBox, *this, u"Rename NonClientList...");
    // Registered by name rather than on a source, so every NID_RENAME_COMPONENT arrives here, and
    // OnRenameComponent keeps only its own menu's activation.
    QV_THROW_IF_FAILED(m_handlers->RegisterForNotificationByName(&LNonClientListEditPanel::OnRenameComponent,
                                                                 NID_RENAME_COMPONENT),
                       "Qv::LNonClientListEditPanel::Initialize");
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return 0;
}

QVRESULT LNonClientListEditPanel::CheckUnique() {
  m_renameMenu.Detach(*this);
  return LPanel::CheckUnique();
}

// -1 without a part choice, which every caller reads as "no part".
LONG LNonClientListEditPanel::GetChosenPartIndex() const { return m_partChoice ? m_partChoice->GetSelectedIndex() : -1; }

void LNonClientListEditPanel::ShowListNames() {
  if (!m_nameBox) return;
  StringArrayT<WCHAR, char> names;
  LNonClientList::GetNames(names, false);
  // Index 0 of the name box is the no-list item; ShowNoList and OnNameSelected both rely on that
  // position.
  names.InsertItem(0, String(NoListItem));
  m_nameBox->SetItemTexts(names);
}

void LNonClientListEditPanel::ShowNoList() {
  if (m_nameBox) m_nameBox->SetSelectedIndex(0);
  if (m_partChoice) m_partChoice->SetSelectedIndex(-1);
  if (m_expandButton) {
    m_expandButton->SetOn(false);
    m_expandButton->SetVisible(false);
  }
}

void LNonClientListEditPanel::ShowDockedPartChoice(ULONG count) {
  if (m_partCount) {
    // The label's localized "LABEL" format is used when present; otherwise the built-in one, so 3
    // parts read "Docked Parts: 3".
    m_partCount->SetText(FormatSkinText(m_partCount->GetLocalizedString(u"LABEL"), BuiltInCountText, {count}));
  }
  // Enabled only from two parts up, so the button cannot remove the last part.
  if (m_removeButton) m_removeButton->SetEnabled(count > 1);
  if (!m_partChoice) return;
  m_partChoice->SetItemCount(count);
  for (ULONG index = 0; index < count; ++index) {
    // The item texts are 1-based: index 0 reads "Docked Part 1".
    m_partChoice->SetItemText(index, String(u"Docked Part ") + String(static_cast<int>(index + 1), -1));
  }
  // An existing selection is kept, even one past the new count; OnDockedPartSelected clamps it.
  if (m_partChoice->GetSelectedIndex() < 0) m_partChoice->SetSelectedIndex(0);
}

QVRESULT LNonClientListEditPanel::SetNonClientList(const RCPtr<LNonClientList>& list, bool overrideMode,
                                                   bool overridden) {
  const RCPtr<LControl> keepAlive(this);
  // Set while the panel fills itself, so the selection changes below do not reach OnNameSelected
  // or OnDockedPartSelected.
  m_updating = true;
  m_overrideMode = overrideMode;
  // In base mode the look's own list is always edited: the switch stays on, out of sight.
  DesignerFields::SetOn(m_overrideButton, !overrideMode);
  DesignerFields::ShowSection(m_overrideButton, overrideMode, 0);
  ShowListNames();
  const ULONG count = PartCount(list);
  // The marker turns the switch on only in override mode; in base mode it is shown as no list and
  // the current list becomes null.
  if (IsNoList(list)) {
    ShowNoList();
    DesignerFields::SetOn(m_overrideButton, overrideMode);
    m_currentList = overrideMode ? list : nullptr;
  } else if (count > 0) {
    if (overrideMode) DesignerFields::SetOn(m_overrideButton, overridden);
    if (m_expandButton) m_expandButton->SetVisible(true);
    m_currentList = list;
    // A name starting with "*" is shown as the box's text with no item selected; any other name
    // selects the matching item.
    if (m_nameBox && list->GetName().StartsWith(u"*")) {
      m_nameBox->SetSelectedIndex(-1);
      m_nameBox->SetText(list->GetName());
    } else if (m_nameBox) {
      const RCPtr<LListBox>& names = m_nameBox->GetListBox();
      m_nameBox->SetSelectedIndex(names ? names->FindItemByText(list->GetName(), true) : -1);
    }
    ShowDockedPartChoice(count);
  } else {
    ShowNoList();
    if (overrideMode && list) {
      m_currentList = LNonClientList::GetNoList();
      DesignerFields::SetOn(m_overrideButton, true);
    } else {
      m_currentList = nullptr;
    }
  }
  // Called with no distributor, so it only brings the sections' visibility in line with the
  // switches.
  OnOverrideOrExpandChange(nullptr, nullptr);
  // Cleared before the call below, because OnDockedPartSelected returns early while m_updating is
  // set.
  m_updating = false;
  if (m_currentList) OnDockedPartSelected(nullptr, nullptr);
  return 0;
}

QVRESULT LNonClientListEditPanel::GetNonClientList(RCPtr<LNonClientList>& list) const {
  // In override mode with the switch off, the control does not override the look, so the host gets
  // no list.
  list = m_overrideMode && !IsOn(m_overrideButton) ? nullptr : m_currentList;
  return 0;
}

NHRESULT LNonClientListEditPanel::OnOverrideOrExpandChange(const NotificationDistributorRCPtr& distributor,
                                                           const ConstNotificationRCPtr&) {
  const RCPtr<LControl> keepAlive(this);
  // In base mode the override switch is kept on, so the expand button alone decides whether the
  // editing sections show.
  const bool editing = IsOn(m_overrideButton) && IsOn(m_expandButton);
  DesignerFields::ShowSection(m_editArea, editing);
  DesignerFields::ShowSection(m_dockingPanel, editing);
  if (m_partPanel) m_partPanel->SetCollapsed(!editing);
  DesignerFields::ShowSection(m_nameRow, IsOn(m_overrideButton));
  // Only a change of the override switch itself goes on to take the list anew; expand changes and
  // internal calls stop here.
  if (!IsSource(distributor, m_overrideButton)) return 1;
  if (!m_currentList && m_nameBox && m_nameBox->GetSelectedIndex() != 0) {
    // The box's selection change takes the list anew.
    m_nameBox->SetSelectedIndex(0);
    return 1;
  }
  OnNameSelected(nullptr, nullptr);
  return 1;
}

NHRESULT LNonClientListEditPanel::OnNameSelected(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // Ignores the selection changes made by SetNonClientList and OnRenameComponent.
  if (m_updating) return 1;
  const RCPtr<LControl> keepAlive(this);
  RCPtr<LNonClientList> list = m_currentList;
  const LONG selected = m_nameBox ? m_nameBox->GetSelectedIndex() : 0;
  // Without a name box the current list is shown again unchanged.
  if (m_nameBox && selected != 0) {
    const String name = m_nameBox->GetText();
    if (!name.StartsWith(u"*")) {
      list = LNonClientList::Find(name, true);
    } else if (!m_currentList || !m_currentList->GetName().Equals(name)) {
      // An unnamed list is only ever the one shown, never one whose name was typed.
      list = nullptr;
    }
  } else if (m_nameBox) {
    // The no-list item means "override with no list" (the marker) only in override mode with the
    // switch on; otherwise it means no list.
    list = m_overrideMode && IsOn(m_overrideButton) ? LNonClientList::GetNoList() : nullptr;
  }
  SetNonClientList(list, m_overrideMode, IsOn(m_overrideButton));
  Emit(NID_VALUE_CHANGE);
  return 1;
}

NHRESULT LNonClientListEditPanel::OnDockedPartSelected(const NotificationDistributorRCPtr& distributor,
                                                       const ConstNotificationRCPtr& notification) {
  const ULONG count = PartCount(m_currentList);
  LONG index = GetChosenPartIndex();
  // A selection left from a longer list is clamped: index 4 with 3 parts becomes 2.
  if (index >= static_cast<LONG>(count)) index = static_cast<LONG>(count) - 1;
  // With no parts the clamp gives -1, so an empty or missing list returns here.
  if (index < 0 || m_updating) return 1;
  const RCPtr<LControl> keepAlive(this);
  m_updating = true;
  const RCPtr<LNonClientList> list = m_currentList;
  const ConstRCPtr<LDockedPart> part = list->GetDockedParts().GetAt(static_cast<ULONG>(index));
  const RCPtr<LVisualPartDescriptor>& visualPart = part->GetVisualPart();
  if (m_partPanel) {
    RCPtr<LVisualPartDescriptor> shown;
    m_partPanel->GetPartDescriptor(shown);
    // m_partShown forces the first call to set the descriptor even when the shown one already
    // compares equal.
    if (!m_partShown || shown.Get() != visualPart.Get()) {
      m_partPanel->SetPartDescriptor(visualPart);
      m_partShown = true;
    }
  }
  // The distributor here is the part choice or null, never the override switch, so this only
  // refreshes the sections.
  OnOverrideOrExpandChange(distributor, notification);
  const DockingSpec& docking = part->GetDocking();
  const bool on[DockingFieldCount] = {(docking.sides & DockingSpec::Top) != 0,    (docking.sides & DockingSpec::Left) != 0,
                                      (docking.sides & DockingSpec::Bottom) != 0, (docking.sides & DockingSpec::Right) != 0,
                                      docking.hasWidth,                           docking.hasHeight};
  // When no explicit size is set, the field shows the visual part's own size: with hasWidth off
  // and a part 120 wide, the width field reads 120.
  const LONG values[DockingFieldCount] = {
      docking.top,
      docking.left,
      docking.bottom,
      docking.right,
      docking.hasWidth || !visualPart ? docking.width : visualPart->GetWidth(),
      docking.hasHeight || !visualPart ? docking.height : visualPart->GetHeight()};
  for (ULONG field = 0; field < DockingFieldCount; ++field) {
    DesignerFields::SetOn(m_dockingSwitches[field], on[field]);
    // A value field shows only while its switch is on, but its value is set either way.
    if (m_dockingValues[field]) m_dockingValues[field]->SetVisible(on[field]);
    DesignerFields::SetValue(m_dockingValues[field], values[field]);
  }
  // Only the four offsets have labels; they follow on[0] to on[3].
  for (ULONG side = 0; side < std::size(OffsetLabelNames); ++side) {
    const RCPtr<LControl> label = m_dockingPanel ? m_dockingPanel->GetChild(OffsetLabelNames[side]) : nullptr;
    if (label) label->SetVisible(on[side]);
  }
  m_updating = false;
  return 1;
}

NHRESULT LNonClientListEditPanel::OnDockingChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  const LONG index = GetChosenPartIndex();
  // Ignores the changes made while the panel fills its fields, and edits with no valid part
  // chosen.
  if (m_updating || index < 0 || index >= static_cast<LONG>(PartCount(m_currentList))) return 1;
  const RCPtr<LControl> keepAlive(this);
  const Parts& parts = m_currentList->GetDockedParts();
  RCPtr<LVisualPartDescriptor> visualPart = parts.GetAt(static_cast<ULONG>(index))->GetVisualPart();
  // The part panel's descriptor replaces the stored visual part; if it cannot be read, the edit is
  // dropped.
  if (m_partPanel && m_partPanel->GetPartDescriptor(visualPart) < 0) return 1;
  // The spec is built from scratch out of every field. Values are read even from switched-off
  // fields, so the numbers hidden behind them are kept.
  DockingSpec docking;
  for (ULONG side = 0; side < std::size(SideBits); ++side) {
    if (IsOn(m_dockingSwitches[side])) docking.sides |= SideBits[side];
  }
  docking.top = DesignerFields::GetRoundedValue(m_dockingValues[Top]);
  docking.left = DesignerFields::GetRoundedValue(m_dockingValues[Left]);
  docking.bottom = DesignerFields::GetRoundedValue(m_dockingValues[Bottom]);
  docking.right = DesignerFields::GetRoundedValue(m_dockingValues[Right]);
  docking.hasWidth = IsOn(m_dockingSwitches[Width]);
  docking.width = DesignerFields::GetRoundedValue(m_dockingValues[Width]);
  docking.hasHeight = IsOn(m_dockingSwitches[Height]);
  docking.height = DesignerFields::GetRoundedValue(m_dockingValues[Height]);
  const RCPtr<LDockedPart> edited = LDockedPart::Create(visualPart, docking);
  Parts changed;
  for (ULONG at = 0; at < parts.GetCount(); ++at) {
    // A copy of the parts with only the chosen one replaced by the edited part.
    changed.InsertItem(at, at == static_cast<ULONG>(index) ? ConstRCPtr<LDockedPart>(edited) : parts.GetAt(at));
  }
  const RCPtr<LNonClientList> list = LNonClientList::GetOrCreate(changed);
  // The edit gave the content the panel already shows: nothing to show or post.
  if (list.Get() == m_currentList.Get()) return 1;
  // The list keeps its parts in docked-part order: the edited part is shown where it now stands.
  const Parts& ordered = list->GetDockedParts();
  for (ULONG at = 0; at < ordered.GetCount() && m_partChoice; ++at) {
    // Matches by identity; if the registered list holds an equal part object other than edited,
    // the selection stays as it was.
    if (ordered.GetAt(at).Get() != edited.Get()) continue;
    // Guarded so the selection change does not run OnDockedPartSelected now; SetNonClientList runs
    // it once the new list is current.
    m_updating = true;
    m_partChoice->SetSelectedIndex(static_cast<LONG>(at));
    m_updating = false;
    break;
  }
  ShowEditedList(list);
  return 1;
}

void LNonClientListEditPanel::ShowEditedList(const RCPtr<LNonClientList>& list) {
  SetNonClientList(list, m_overrideMode, IsOn(m_overrideButton));
  Emit(NID_VALUE_CHANGE);
}

NHRESULT LNonClientListEditPanel::OnButtonClick(const NotificationDistributorRCPtr& distributor,
                                                const ConstNotificationRCPtr&) {
  const RCPtr<LControl> keepAlive(this);
  if (IsSource(distributor, m_addButton)) AddDockedPart();
  if (IsSource(distributor, m_removeButton)) RemoveDockedPart();
  return 1;
}

QVRESULT LNonClientListEditPanel::AddDockedPart() {
  const RCPtr<LControl> keepAlive(this);
  Parts parts;
  const ULONG count = PartCount(m_currentList);
  for (ULONG at = 0; at < count; ++at) parts.InsertItem(at, m_currentList->GetDockedParts().GetAt(at));
  if (count > 0) {
    // The last part is appended again: [A, B] becomes [A, B, B].
    parts.InsertItem(count, parts.GetAt(count - 1));
  } else {
    DockingSpec left;
    // From no list or an empty one, the result is a single default part docked on the left.
    left.sides = DockingSpec::Left;
    parts.InsertItem(0, LDockedPart::Create(LPartEditPanel::GetDefaultPart(), left));
  }
  ShowEditedList(LNonClientList::GetOrCreate(parts));
  return 0;
}

QVRESULT LNonClientListEditPanel::RemoveDockedPart() {
  const LONG index = GetChosenPartIndex();
  const ULONG count = PartCount(m_currentList);
  // Nothing to remove: the list is left as it was.
  if (index < 0 || index >= static_cast<LONG>(count)) return 1;
  const RCPtr<LControl> keepAlive(this);
  Parts parts;
  for (ULONG at = 0; at < count; ++at) {
    // The remaining parts keep their order. Removing index 2 of [A, B, C] gives [A, B], and the
    // still-selected index 2 is then clamped to 1.
    if (at != static_cast<ULONG>(index)) parts.InsertItem(parts.GetCount(), m_currentList->GetDockedParts().GetAt(at));
  }
  ShowEditedList(LNonClientList::GetOrCreate(parts));
  return 0;
}

NHRESULT LNonClientListEditPanel::OnRenameComponent(const NotificationDistributorRCPtr&,
                                                    const ConstNotificationRCPtr& notification) {
  // Every rename notification arrives here; only the activation of this panel's own menu item is
  // handled.
  if (!m_nameBox || !m_renameMenu.IsActivation(notification)) return 1;
  const RCPtr<LControl> keepAlive(this);
  const String current = m_nameBox->GetText();
  StringArrayT<WCHAR, char> names;
  LNonClientList::GetNames(names, true);
  String newName;
  // The dialog was cancelled: nothing changes.
  if (!RenameMenu::AskNewName(u"NonClientList", current, names, newName)) return 1;
  // A name the registry refuses (in use) leaves the list as it was; the names are shown again.
  const bool renamed = LNonClientList::Rename(current, newName) == S_OK;
  // Repopulating and reselecting the name box must not run OnNameSelected, so the guard is up
  // until the name is shown again.
  m_updating = true;
  ShowListNames();
  const String shown = renamed ? newName : current;
  const RCPtr<LListBox>& list = m_nameBox->GetListBox();
  m_nameBox->SetSelectedIndex(list ? list->FindItemByText(shown, true) : -1);
  // An unnamed list's name matches no item, so it is set as the box's text, as SetNonClientList
  // does.
  if (shown.StartsWith(u"*")) m_nameBox->SetText(shown);
  m_updating = false;
  return 1;
}

}  // namespace Qv
