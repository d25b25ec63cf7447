/*
 * Drives the font part of a designer editor: override buttons decide whether family, style, size
 * and the two text overflows are the edited font's own or inherited, inherited meaning the parent
 * font's or the application font's as the source buttons say. Initialize binds the children,
 * registers one handler for their changes and fills the combos; SetFontDescriptor loads a font
 * into the controls and GetFontDescriptor builds a new descriptor from them. Both refuse to work
 * until Initialize has finished. m_updating keeps the panel's own changes from being announced, so
 * only a user's action emits one NID_VALUE_CHANGE.
 */
#include "Device/QvFramework/Controls/FontSelectionPanel.h"

#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/DesignerPanelSupport.h"
#include "Device/QvFramework/Controls/FontSelectionLists.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

namespace Qv {

namespace {

// The application editor's dialog: under it the override buttons name application fonts.
constexpr WCHAR AppSkinEditorName[] = u"dialogAppSkinEditor";

// The combo box shows exactly these entries.
void Fill(LComboBox& combo, const Array<StringT<WCHAR, char>>& names) {
  // The item count is set before the texts are written by index.
  combo.SetItemCount(names.GetCount());
  for (ULONG index = 0; index < names.GetCount(); ++index) combo.SetItemText(index, names.GetAt(index));
}

}  // namespace

LFontSelectionPanel::LFontSelectionPanel(const RCPtr<LControl>& parent, const String& name) : LPanel(parent, name) {}

LFontSelectionPanel::~LFontSelectionPanel() {
  // Initialize may not have made the table; when it did, it is detached from the panel being
  // destroyed.
  if (m_handlers) m_handlers->DetachOwner();
}

void LFontSelectionPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LFontSelectionPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                        const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LFontSelectionPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  const RCPtr<LControl> self(this);
  m_handlers = RCPtr<FontSelectionHandlers>(new FontSelectionHandlers(this));
  // A panel that could not bind stays silent.
  m_updating = true;
  // A missing child or a failed registration fails Initialize before any combo is filled.
  if (!BindAndRegister(*m_handlers)) return E_FAIL;
  Array<String> names;
  // The overflow value is the combo index: X offers Clip, Expand, Wrap (0 to 2), Y only Clip and
  // Expand.
  GetTextOverflowNames(0, names);
  Fill(*m_xOverflow, names);
  // GetTextOverflowNames appends, so the list is emptied between the axes; GetFontFamilyNames
  // empties it itself.
  names.SetCount(0);
  GetTextOverflowNames(1, names);
  Fill(*m_yOverflow, names);
  m_size->SetValueRange(MinimumSize, MaximumSize, 0);
  m_size->SetDecimalPlaces(SizeDecimalPlaces);
  m_size->SetIncrement(SizeStep);
  GetFontFamilyNames(names);
  Fill(*m_family, names);
  names.SetCount(0);
  // Style index 5 is "UNDERLINE_BOLD", 4 plus 1, so the selected index is the style value.
  for (const WCHAR* style : FontStyleNames) names.AddItem(style);
  Fill(*m_style, names);
  // Only under the application skin editor, whose override buttons refer to application fonts, the
  // three labels come from the string table.
  if (GetParent() && GetParent()->GetName() == AppSkinEditorName) {
    const struct {
      const RCPtr<LButton>& button;
      const WCHAR* id;
    } labels[] = {{m_overrideName, u"LABEL_APP_FONT_NAME"},
                  {m_overrideStyle, u"LABEL_APP_FONT_STYLE"},
                  {m_overrideSize, u"LABEL_APP_FONT_SIZE"}};
    for (const auto& label : labels) label.button->SetText(label.button->GetLocalizedString(label.id));
  }
  m_ready = true;
  m_updating = false;
  return 0;
}

bool LFontSelectionPanel::BindAndRegister(FontSelectionHandlers& handlers) {
  const RCPtr<LControl> self(this);
  // The two source buttons live in "inheritsFromPanel", the rest directly in the panel.
  const RCPtr<LControl> sources = GetChild(u"inheritsFromPanel");
  m_overrideName = BindChild<LButton>(self, u"buttonOverrideFontName");
  m_overrideStyle = BindChild<LButton>(self, u"buttonOverrideFontStyle");
  m_overrideSize = BindChild<LButton>(self, u"buttonOverrideFontSize");
  m_fromParent = BindChild<LButton>(sources, u"buttonFromParent");
  m_fromApp = BindChild<LButton>(sources, u"buttonFromApp");
  m_isRelative = BindChild<LButton>(self, u"buttonIsRelative");
  m_family = BindChild<LComboBox>(self, u"comboBoxFont");
  m_style = BindChild<LComboBox>(self, u"comboBoxStyle");
  m_xOverflow = BindChild<LComboBox>(self, u"comboBoxXTextOverflow");
  m_yOverflow = BindChild<LComboBox>(self, u"comboBoxYTextOverflow");
  m_overrideXOverflow = BindChild<LButton>(self, u"buttonOverrideXTextOverflow");
  m_overrideYOverflow = BindChild<LButton>(self, u"buttonOverrideYTextOverflow");
  m_size = BindChild<LNumericUpDown>(self, u"numericUpDownFontSize");
  // Every one of the thirteen children is required; one missing fails the bind.
  if (!m_overrideName || !m_overrideStyle || !m_overrideSize || !m_fromParent || !m_fromApp || !m_isRelative ||
      !m_family || !m_style || !m_xOverflow || !m_yOverflow || !m_overrideXOverflow || !m_overrideYOverflow ||
      !m_size) {
    return false;
  }
  // "buttonFromApp" is left out: its partner's change announces a switch of source.
  const struct {
    RCPtr<LControl> child;
    const WCHAR* name;
  } registrations[] = {
      {m_fromParent, NID_VALUE_CHANGE},        {m_isRelative, NID_VALUE_CHANGE},
      {m_family, NID_SELECTION_CHANGE},        {m_style, NID_SELECTION_CHANGE},
      {m_size, NID_VALUE_CHANGE},              {m_overrideName, NID_VALUE_CHANGE},
      {m_overrideStyle, NID_VALUE_CHANGE},     {m_overrideSize, NID_VALUE_CHANGE},
      {m_overrideXOverflow, NID_VALUE_CHANGE}, {m_overrideYOverflow, NID_VALUE_CHANGE},
      {m_xOverflow, NID_SELECTION_CHANGE},     {m_yOverflow, NID_SELECTION_CHANGE},
  };
  // The first failed registration stops the loop; those made before it stay registered.
  for (const auto& each : registrations) {
    if (handlers.RegisterForNotification(&LFontSelectionPanel::OnChildChangeNotification, each.child, each.name) < 0) {
      return false;
    }
  }
  return true;
}

QVRESULT LFontSelectionPanel::GetFontFamilyNames(Array<String>& names) {
  names.SetCount(0);
  for (const WCHAR* family : FontFamilyTable) names.AddItem(family);
  // Walks backwards so removing an item never shifts one not yet checked: with 243 names, removing
  // index 240 leaves 0 to 239 in place.
  for (ULONG index = names.GetCount(); index-- > 0;) {
    if (!IsFontFamilyAvailable(names.GetAt(index).GetCString())) names.RemoveItems(index, 1);
  }
  // No installed family gives E_FAIL; Initialize ignores the result and fills the combo with what
  // remains.
  return names.GetCount() > 0 ? 0 : E_FAIL;
}

QVRESULT LFontSelectionPanel::GetTextOverflowNames(LONG axis, Array<String>& names) {
  // Any other axis adds nothing to the list.
  if (axis != 0 && axis != 1) return E_FAIL;
  names.AddItem(u"Clip");
  names.AddItem(u"Expand");
  if (axis == 0) names.AddItem(u"Wrap");
  return 0;
}

const LFontSelectionPanel::InheritedFont& LFontSelectionPanel::InheritedSource() const {
  // The parent record is the copy SetFontDescriptor made, not the live parent font; it is used
  // while "buttonFromParent" is on.
  return m_fromParent->IsOn() ? m_parentFontRecord : m_appFont;
}

void LFontSelectionPanel::SelectFamily(const String& family) {
  const RCPtr<LListBox>& list = m_family->GetListBox();
  // The index SelectItemByText returns becomes the combo's selection; without list box -1 is set.
  m_family->SetSelectedIndex(list ? list->SelectItemByText(family, -1, true) : -1);
}

void LFontSelectionPanel::ShowSize(double size) { ShowRangeValue(*m_size, size); }

QVRESULT LFontSelectionPanel::SetFontDescriptor(const ConstRCPtr<LFontDescriptor>& font,
                                                const ConstRCPtr<LFontDescriptor>& appFont,
                                                const RCPtr<LFontDescriptor>& parentFont, bool inheritsFromParent) {
  // A null font is refused even before the panel is ready.
  if (!font) return E_INVALIDARG;
  if (!IsReady()) return E_FAIL;
  const RCPtr<LControl> self(this);
  // Everything set below, including the changes it reports back, announces nothing.
  m_updating = true;
  m_parentFont = parentFont;
  m_fromParent->SetOn(inheritsFromParent);
  m_fromApp->SetOn(!inheritsFromParent);
  m_isRelative->SetOn(font->SizeIsRelative);
  // Without parent font the parent source cannot be chosen.
  m_fromParent->SetEnabled(static_cast<bool>(parentFont));
  // A missing application font keeps the values loaded before.
  if (appFont) m_appFont = {appFont->Family, appFont->Size, appFont->Style, appFont->XOverflow, appFont->YOverflow};
  // The parent record is refreshed only when inheriting from an existing parent; otherwise it
  // keeps its last values, and its overflows are never copied.
  if (m_parentFont && inheritsFromParent) {
    m_parentFontRecord.family = m_parentFont->Family;
    m_parentFontRecord.size = m_parentFont->Size;
    m_parentFontRecord.style = m_parentFont->Style;
  }
  const InheritedFont& inherited = inheritsFromParent ? m_parentFontRecord : m_appFont;

  // An empty family, style -1, or a size of 0 or less means inherited: the inherited value is
  // shown and its control disabled.
  const bool familySet = !font->Family.IsEmpty();
  m_overrideName->SetOn(familySet);
  SelectFamily(familySet ? font->Family : inherited.family);
  m_family->SetEnabled(familySet);

  const bool styleSet = font->Style != -1;
  m_overrideStyle->SetOn(styleSet);
  m_style->SetSelectedIndex(styleSet ? font->Style : inherited.style);
  m_style->SetEnabled(styleSet);

  const bool sizeSet = font->Size > 0.0f;
  m_overrideSize->SetOn(sizeSet);
  ShowSize(font->Size);
  m_size->SetEnabled(sizeSet);
  if (sizeSet) {
    // With an own size the relative toggle is enabled only if the size is already relative.
    m_isRelative->SetEnabled(font->SizeIsRelative);
  } else {
    ShowSize(inherited.size);
    m_isRelative->SetEnabled(false);
  }

  // Both overflows fall back to the application font's values, whichever source is chosen.
  const struct {
    const RCPtr<LButton>& button;
    const RCPtr<LComboBox>& combo;
    LONG value;
    LONG inheritedValue;
  } overflows[] = {{m_overrideXOverflow, m_xOverflow, font->XOverflow, m_appFont.xOverflow},
                   {m_overrideYOverflow, m_yOverflow, font->YOverflow, m_appFont.yOverflow}};
  for (const auto& overflow : overflows) {
    // SetOn's result decides which value is shown.
    const bool set = overflow.button->SetOn(overflow.value != -1);
    overflow.combo->SetSelectedIndex(set ? overflow.value : overflow.inheritedValue);
    overflow.combo->SetEnabled(set);
  }
  m_updating = false;
  return 0;
}

QVRESULT LFontSelectionPanel::GetFontDescriptor(RCPtr<LFontDescriptor>& font, bool& inheritsFromParent) const {
  if (!IsReady()) return E_FAIL;
  // A fresh descriptor on each call; a field whose override is off keeps the value a new
  // descriptor holds.
  const RCPtr<LFontDescriptor> edited(new LFontDescriptor());
  inheritsFromParent = m_fromParent->IsOn();
  if (m_overrideName->IsOn()) edited->Family = m_family->GetText();
  if (m_overrideStyle->IsOn()) edited->Style = m_style->GetSelectedIndex();
  if (m_overrideSize->IsOn()) {
    edited->Size = static_cast<float>(ReadRangeValue(*m_size));
    edited->SizeIsRelative = m_isRelative->IsOn();
  }
  // -1 marks an inherited overflow, the value SetFontDescriptor tests for.
  edited->XOverflow = m_overrideXOverflow->IsOn() ? m_xOverflow->GetSelectedIndex() : -1;
  edited->YOverflow = m_overrideYOverflow->IsOn() ? m_yOverflow->GetSelectedIndex() : -1;
  font = edited;
  return 0;
}

NHRESULT LFontSelectionPanel::OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                                        const ConstNotificationRCPtr& /*notification*/) {
  if (!IsReady()) return 1;
  const RCPtr<LControl> self(this);
  // What a block changes reports back here at once; the user's one action is announced once, below.
  const bool loading = m_updating;
  m_updating = true;
  const InheritedFont& inherited = InheritedSource();
  if (IsFrom(distributor, m_overrideName)) {
    const bool pressed = m_overrideName->IsOn();
    m_family->SetEnabled(pressed);
    // Releasing an override shows the inherited value again while the control stays disabled.
    if (!pressed) SelectFamily(inherited.family);
  } else if (IsFrom(distributor, m_overrideStyle)) {
    const bool pressed = m_overrideStyle->IsOn();
    m_style->SetEnabled(pressed);
    if (!pressed) m_style->SetSelectedIndex(inherited.style);
  } else if (IsFrom(distributor, m_overrideSize)) {
    const bool pressed = m_overrideSize->IsOn();
    m_size->SetEnabled(pressed);
    m_isRelative->SetEnabled(pressed);
    // Releasing the size override also turns relative off before the inherited size is shown.
    if (!pressed) {
      m_isRelative->SetOn(false);
      ShowSize(inherited.size);
    }
  } else if (IsFrom(distributor, m_isRelative)) {
    // Relative on shows 0; off shows the inherited size.
    ShowSize(m_isRelative->IsOn() ? 0.0 : inherited.size);
  } else if (IsFrom(distributor, m_overrideXOverflow)) {
    const bool pressed = m_overrideXOverflow->IsOn();
    m_xOverflow->SetEnabled(pressed);
    // Overflows go back to the application font's value, as in SetFontDescriptor.
    if (!pressed) m_xOverflow->SetSelectedIndex(m_appFont.xOverflow);
  } else if (IsFrom(distributor, m_overrideYOverflow)) {
    const bool pressed = m_overrideYOverflow->IsOn();
    m_yOverflow->SetEnabled(pressed);
    if (!pressed) m_yOverflow->SetSelectedIndex(m_appFont.yOverflow);
  }
  m_updating = loading;
  // Selections in the combos, the size value and the source button change nothing above and are
  // only announced here.
  if (!m_updating) Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
