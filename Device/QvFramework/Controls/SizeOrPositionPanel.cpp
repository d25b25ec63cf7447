/*
 * Edits one placement record from an owner's data. Initialize binds the children through
 * BindAndRegister and picks the mode from whichever reference combo box the template has. A Set
 * operation fills the reference list with FillReferences, selects an entry and shows the values,
 * all with m_updating raised so the child handlers stay quiet. Later user edits reach
 * OnChildChangeNotification, which emits NID_VALUE_CHANGE, and the owner reads the record back
 * with the Get operation of the same mode. Every operation first checks m_ready and m_mode, so a
 * panel whose binding failed only ever answers E_FAIL.
 */
#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"

#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/DesignerPanelSupport.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"

#include <algorithm>

namespace Qv {

namespace {

constexpr LONG AxisY = 1;

// A negative places value leaves the field's own decimal places untouched; range and increment are
// always set.
void SetUp(LNumericUpDown& field, double minimum, double maximum, LONG places, double step) {
  field.SetValueRange(minimum, maximum, 0);
  if (places >= 0) field.SetDecimalPlaces(places);
  field.SetIncrement(step);
}

}  // namespace

LSizeOrPositionPanel::LSizeOrPositionPanel(const RCPtr<LControl>& parent, const String& name)
    : LPanel(parent, name) {}

LSizeOrPositionPanel::~LSizeOrPositionPanel() {
  // No table exists when Initialize never ran or returned before creating it; otherwise the table
  // built with this is detached from the panel.
  if (m_handlers) m_handlers->DetachOwner();
}

void LSizeOrPositionPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                               const ConstNotificationRCPtr& notification) {
  // The handler table dispatches only once IsInitialized holds; see the header for the fallback.
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LSizeOrPositionPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                         const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LSizeOrPositionPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  const RCPtr<LControl> self(this);
  // The table exists before BindAndRegister, which registers the handlers into it; when binding
  // fails, m_ready stays false and every operation refuses.
  m_handlers = RCPtr<SizeOrPositionHandlers>(new SizeOrPositionHandlers(this));
  if (!BindAndRegister(*m_handlers)) return E_FAIL;
  m_ready = true;
  return 0;
}

bool LSizeOrPositionPanel::BindAndRegister(SizeOrPositionHandlers& handlers) {
  const RCPtr<LControl> self(this);
  const auto registered = [&handlers](const RCPtr<LControl>& child, const WCHAR* name) {
    return handlers.RegisterForNotification(&LSizeOrPositionPanel::OnChildChangeNotification, child, name) >= 0;
  };
  // The position combo box marks a position template; without it the size combo box must exist and
  // the panel starts in SizeMode.
  m_reference = BindChild<LComboBox>(self, u"comboBoxPositionToControl");
  if (m_reference) {
    m_docked = BindChild<LButton>(self, u"buttonIsDocked");
    m_anchor = BindChild<LNumericUpDown>(self, u"numericUpDownAnchor");
    if (!m_docked || !m_anchor) return false;
    // The anchor is a fraction from 0 to 1, shown with 4 places and stepped by 0.05.
    SetUp(*m_anchor, 0.0, 1.0, 4, 0.05);
    m_mode = PositionMode;
    if (!registered(m_docked, NID_VALUE_CHANGE) || !registered(m_anchor, NID_VALUE_CHANGE)) return false;
  } else {
    m_reference = BindChild<LComboBox>(self, u"comboBoxSizeToControl");
    if (!m_reference) return false;
    m_mode = SizeMode;
  }
  const RCPtr<LControl> values = GetChild(u"relativeAbsolutePanel");
  m_absolute = BindChild<LNumericUpDown>(values, u"numericUpDownAbsSize");
  m_relative = BindChild<LNumericUpDown>(values, u"numericUpDownRelativeSize");
  if (!m_absolute || !m_relative) return false;
  // The absolute field keeps the places its skin gives it.
  SetUp(*m_absolute, -9999.0, 9999.0, -1, 1.0);
  SetUp(*m_relative, -999.9999, 999.9999, 4, 0.05);
  m_siblingMeasures = BindChild<LPanel>(self, u"sizeToSibTypePanel");
  // The sibling group is optional, but once it is present all three of its buttons are required;
  // the layout measure starts pressed.
  if (m_siblingMeasures) {
    const RCPtr<LControl> group(m_siblingMeasures);
    m_toSibLayout = BindChild<LButton>(group, u"toSibLayout");
    m_toSibWidth = BindChild<LButton>(group, u"toSibWidth");
    m_toSibHeight = BindChild<LButton>(group, u"toSibHeight");
    if (!m_toSibLayout || !m_toSibWidth || !m_toSibHeight) return false;
    m_toSibLayout->SetOn(true);
    for (const RCPtr<LButton>* button : {&m_toSibLayout, &m_toSibWidth, &m_toSibHeight}) {
      if (!registered(*button, NID_VALUE_CHANGE)) return false;
    }
  }
  // The reference combo box reports selection changes, not value changes, so it is registered
  // under a different notification name.
  return registered(m_absolute, NID_VALUE_CHANGE) && registered(m_relative, NID_VALUE_CHANGE) &&
         registered(m_reference, NID_SELECTION_CHANGE);
}

void LSizeOrPositionPanel::FillReferences(std::initializer_list<const WCHAR*> fixed, const Names* siblings) {
  // Records how many leading entries are fixed references; SetSizeLimit lowers this afterwards.
  m_fixedCount = static_cast<LONG>(fixed.size());
  const ULONG siblingCount = siblings ? siblings->GetCount() : 0;
  // Entries are sized first, then filled in order: for a child's position, 2 fixed names plus 3
  // siblings give 5 entries, with the siblings at indices 2 to 4.
  m_reference->SetItemCount(static_cast<ULONG>(fixed.size()) + siblingCount);
  ULONG index = 0;
  for (const WCHAR* name : fixed) m_reference->SetItemText(index++, name);
  for (ULONG sibling = 0; sibling < siblingCount; ++sibling) m_reference->SetItemText(index++, siblings->GetAt(sibling));
}

void LSizeOrPositionPanel::SelectReference(const String& name) {
  const RCPtr<LListBox>& list = m_reference->GetListBox();
  const LONG found = list ? list->FindItemByText(name, true) : -1;
  // A name that is not found (-1), or a missing list box, selects entry 0.
  m_reference->SetSelectedIndex(std::max(found, LONG{0}));
}

void LSizeOrPositionPanel::ShowValues(double absolute, float relative) {
  ShowRangeValue(*m_absolute, absolute);
  ShowRangeValue(*m_relative, relative);
}

void LSizeOrPositionPanel::ReadValues(double& absolute, float& relative) const {
  // The absolute value is rounded half away from zero, so 2.5 reads as 3 and -2.5 as -3; the
  // relative value is narrowed to float.
  absolute = RoundHalfAway(ReadRangeValue(*m_absolute));
  relative = static_cast<float>(ReadRangeValue(*m_relative));
}

void LSizeOrPositionPanel::ShowSiblingMeasures(bool open) {
  // A size panel whose template lacks the sibling group silently skips the animation.
  if (!m_siblingMeasures) return;
  if (open) {
    m_siblingMeasures->StartGrowAnimation(AxisY);
  } else {
    m_siblingMeasures->StartShrinkAnimation(AxisY);
  }
}

QVRESULT LSizeOrPositionPanel::SetPosition(const LayoutPosition& position, const Names& siblings,
                                           bool topLevel) {
  if (!IsReady() || m_mode != PositionMode) return E_FAIL;
  const RCPtr<LControl> self(this);
  // No early return follows, so m_updating is always cleared again before this returns.
  m_updating = true;
  ShowValues(position.AbsoluteOffset, position.RelativeOffset);
  const LONG kind = position.ReferenceKind;
  // A top-level control has no siblings, and its reference kind indexes the three fixed entries
  // directly; docking is forced off and disabled.
  if (topLevel) {
    FillReferences({u"SCREEN", u"ACTIVE_WINDOW", u"MOUSE_POSITION"}, nullptr);
    m_reference->SetSelectedIndex(kind);
    m_docked->SetOn(false);
    m_docked->SetEnabled(false);
  } else {
    FillReferences({u"PARENT", u"CLIENT"}, &siblings);
    // Kinds below Named index the fixed entries directly; Named is resolved by ReferenceName among
    // the listed siblings.
    if (kind < LayoutPosition::Named) {
      m_reference->SetSelectedIndex(kind);
    } else {
      SelectReference(position.ReferenceName);
    }
    m_docked->SetOn(position.Docked);
    m_docked->SetEnabled(true);
  }
  ShowRangeValue(*m_anchor, position.Anchor);
  m_updating = false;
  return 0;
}

QVRESULT LSizeOrPositionPanel::GetPosition(LayoutPosition& position) const {
  if (!IsReady() || m_mode != PositionMode) return E_FAIL;
  position.Anchor = static_cast<float>(ReadRangeValue(*m_anchor));
  // Any selection at or past Named, meaning any sibling, folds to Named and carries the combo
  // box's text as its name.
  position.ReferenceKind = std::min(m_reference->GetSelectedIndex(), LayoutPosition::Named);
  position.ReferenceName = position.ReferenceKind == LayoutPosition::Named ? m_reference->GetText() : String();
  ReadValues(position.AbsoluteOffset, position.RelativeOffset);
  position.Docked = m_docked->IsOn();
  return 0;
}

QVRESULT LSizeOrPositionPanel::SetSize(const LayoutSize& size, const Names& siblings, bool topLevel) {
  // A size-limit panel may switch to sizes here, but a position panel never can.
  if (!IsReady() || m_mode == PositionMode) return E_FAIL;
  const RCPtr<LControl> self(this);
  m_updating = true;
  m_mode = SizeMode;
  ShowValues(size.AbsoluteOffset, size.RelativeOffset);
  if (topLevel) {
    FillReferences({u"SCREEN", u"ACTIVE_WINDOW", u"SELF"}, nullptr);
  } else {
    FillReferences({u"PARENT", u"CLIENT", u"SELF"}, &siblings);
  }
  // Only a child's size can refer to a sibling; in every other case the kind is used directly as
  // the entry index.
  if (!topLevel && size.Kind >= LayoutSize::NamedSpan) {
    SelectReference(size.ReferenceName);
    ShowSiblingMeasures(true);
    // A kind past the list counts as the nearest, the sibling's height.
    const RCPtr<LButton>* measures[] = {&m_toSibLayout, &m_toSibWidth, &m_toSibHeight};
    // The index is min(kind, NamedHeight) - NamedSpan: NamedSpan picks the layout button,
    // NamedWidth the width button, and anything past NamedHeight the height button.
    const RCPtr<LButton>& measure = *measures[std::min(size.Kind, LayoutSize::NamedHeight) - LayoutSize::NamedSpan];
    if (measure) measure->SetOn(true);
  } else {
    m_reference->SetSelectedIndex(size.Kind);
    ShowSiblingMeasures(false);
  }
  m_updating = false;
  return 0;
}

QVRESULT LSizeOrPositionPanel::GetSize(LayoutSize& size) const {
  if (!IsReady() || m_mode != SizeMode) return E_FAIL;
  // Every sibling index folds to NamedSpan, then the pressed width or height button refines it;
  // the layout button keeps NamedSpan.
  size.Kind = std::min(m_reference->GetSelectedIndex(), LayoutSize::NamedSpan);
  size.ReferenceName = String();
  if (size.Kind == LayoutSize::NamedSpan) {
    size.ReferenceName = m_reference->GetText();
    if (m_toSibWidth && m_toSibWidth->IsOn()) {
      size.Kind = LayoutSize::NamedWidth;
    } else if (m_toSibHeight && m_toSibHeight->IsOn()) {
      size.Kind = LayoutSize::NamedHeight;
    }
  }
  ReadValues(size.AbsoluteOffset, size.RelativeOffset);
  return 0;
}

QVRESULT LSizeOrPositionPanel::SetSizeLimit(const LayoutSizeLimit& limit) {
  if (!IsReady() || m_mode == PositionMode) return E_FAIL;
  const RCPtr<LControl> self(this);
  m_updating = true;
  m_mode = SizeLimitMode;
  ShowValues(limit.AbsoluteOffset, limit.RelativeOffset);
  FillReferences({u"SELF", u"Children"}, nullptr);
  // "Children" is a reference: only "SELF" is fixed.
  m_fixedCount = 1;
  if (limit.Referenced) {
    SelectReference(limit.ReferenceName);
  } else {
    m_reference->SetSelectedIndex(0);
  }
  m_updating = false;
  return 0;
}

QVRESULT LSizeOrPositionPanel::GetSizeLimit(LayoutSizeLimit& limit) const {
  if (!IsReady() || m_mode != SizeLimitMode) return E_FAIL;
  // Compares the selection against the fixed-entry count that SetSizeLimit lowered to 1.
  limit.Referenced = m_reference->GetSelectedIndex() >= m_fixedCount;
  limit.ReferenceName = limit.Referenced ? m_reference->GetText() : String();
  ReadValues(limit.AbsoluteOffset, limit.RelativeOffset);
  return 0;
}

NHRESULT LSizeOrPositionPanel::OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                                         const ConstNotificationRCPtr& /*notification*/) {
  // Ignores changes caused by a Set operation's own loading, or any that arrive before binding
  // completed.
  if (!IsReady() || m_updating) return 1;
  const RCPtr<LControl> self(this);
  if (m_mode == SizeMode) {
    for (const RCPtr<LButton>* measure : {&m_toSibLayout, &m_toSibWidth, &m_toSibHeight}) {
      // The radio partner's release follows every press: only the press is the user's change.
      if (IsFrom(distributor, *measure) && !(*measure)->IsOn()) return 1;
    }
    // Reopens or closes the sibling group whenever the reference choice now names a sibling; this
    // runs for every child's change, not only for the combo box.
    ShowSiblingMeasures(m_reference->GetSelectedIndex() >= LayoutSize::NamedSpan);
  }
  // Position and size-limit panels announce every child's change here without any further
  // filtering.
  Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
