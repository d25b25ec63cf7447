/*
 * Edits one look in a designer: its client part with four insets, its non-client list through a
 * list panel, and its text's placement, alignment, colour and font. Initialize finds the child
 * controls by name, sets their ranges and routes their notifications here. SetLook loads the parts
 * a look shows, its overrides or its base parts, with m_updating set; every later edit rebuilds
 * all three parts from the fields and emits a value change. In base mode GetLookDescriptor makes a
 * look of those parts; in override mode ApplyOverrides writes them into a look as overrides.
 */
#include "Device/QvFramework/Controls/LookEditPanel.h"

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/Controls/DesignerFields.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"

namespace Qv {

namespace {

using DesignerFields::FindChild;
using DesignerFields::GetRoundedValue;
using DesignerFields::GetValue;
using DesignerFields::IsOn;
using DesignerFields::IsSource;
using DesignerFields::SetOn;
using DesignerFields::SetRange;
using DesignerFields::SetValue;
using DesignerFields::ShowSection;

// The list panel takes lists as it hands them out; a registered list is never changed in place.
RCPtr<LNonClientList> Mutable(const ConstRCPtr<LNonClientList>& list) {
  return RCPtr<LNonClientList>(const_cast<LNonClientList*>(list.Get()));
}

// The text colour of a shown descriptor: its foreground part's colorizer, opaque black without.
RGBAColor TextColorOf(const LLookTextDescriptor& text) {
  const RCPtr<LVisualPartDescriptor>& foreground = text.GetForegroundPart();
  if (!foreground || !foreground->GetColorizer()) return RGBAColor(0.0f, 0.0f, 0.0f, 1.0f);
  return foreground->GetColorizer()->GetColor();
}

// The placement a look without text shows, ready for text to be switched on.
constexpr double DefaultTopAbsolute = 2;
constexpr double DefaultLeftAbsolute = 2;
// Bottom and right count back from relative edge 1, so -2 with the relative 1 that ShowText sets
// leaves a 2-unit margin on each side, as 2 does at top and left.
constexpr double DefaultBottomAbsolute = -2;
constexpr double DefaultRightAbsolute = -2;

// The size of the text's foreground part: only its colour counts.
constexpr LONG ForegroundPartSize = 4;
// The largest offset or inset a field takes.
constexpr double MaxOffset = 9999;

}  // namespace

LLookEditPanel::~LLookEditPanel() {
  // m_handlers exists only once Initialize got that far, hence the check.
  if (m_handlers) m_handlers->DetachOwner();
}

void LLookEditPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LLookEditPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                   const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LLookEditPanel::Initialize() {
  // The base panel initializes first; a failure there is returned before any child is looked up.
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  // The order matters: FindChildren fills the members that SetRanges and RegisterHandlers use, and
  // the handlers must exist before registration. Any exception becomes E_FAIL.
  try {
    m_handlers = RCPtr<Handlers>(new Handlers(this));
    FindChildren();
    SetRanges();
    RegisterHandlers();
  } catch (...) {
    return E_FAIL;
  }
  return 0;
}

void LLookEditPanel::FindChildren() {
  const RCPtr<LControl> self(this);
  m_clientAreaPanel = FindChild<LControl>(self, u"panelClientAreaDefinition");
  m_clientPositionPanel = FindChild<LControl>(m_clientAreaPanel, u"panelClientPosition");
  m_partPanel = FindChild<LPartEditPanel>(m_clientAreaPanel, u"panelPart");
  m_clientHeader = FindChild<LControl>(m_clientAreaPanel, u"panelHeader");
  m_overrideClientButton = FindChild<LButton>(m_clientHeader, u"buttonOverrideClientAreaDefinition");
  const RCPtr<LControl> positions = FindChild<LControl>(m_clientPositionPanel, u"panelEditPosition");
  m_insets[LeftInset] = FindChild<LNumericUpDown>(positions, u"numericUpDownClientOffsetLeft");
  m_insets[TopInset] = FindChild<LNumericUpDown>(positions, u"numericUpDownClientOffsetTop");
  m_insets[RightInset] = FindChild<LNumericUpDown>(positions, u"numericUpDownClientOffsetRight");
  m_insets[BottomInset] = FindChild<LNumericUpDown>(positions, u"numericUpDownClientOffsetBottom");
  m_listPanel = FindChild<LNonClientListEditPanel>(self, u"panelNonClientList");
  m_textPanel = FindChild<LControl>(self, u"panelTextDescriptor");
  m_textHeader = FindChild<LPanel>(m_textPanel, u"panelHeader");
  m_overrideTextButton = FindChild<LButton>(m_textHeader, u"buttonOverrideTextDescriptor");
  m_textEnabledButton = FindChild<LButton>(m_textHeader, u"buttonIsEnabled");
  m_copyButton = FindChild<LButton>(m_textHeader, u"buttonCopyToAllOtherLooks");
  m_textEditPanel = FindChild<LPanel>(m_textPanel, u"panelEditTextDescriptor");
  m_colorPanel = FindChild<LColorizerColorSelectorPanel>(m_textEditPanel, u"colorSelectorPanelFontPartColorizor");
  m_fontPanel = FindChild<LFontSelectionPanel>(m_textEditPanel, u"font");
  // The names follow the order top, left, bottom, right, which the TopEdge, LeftEdge, BottomEdge
  // and RightEdge indices must match.
  const WCHAR* const edgeNames[EdgeCount] = {u"relativeAbsolutePanelTextTop", u"relativeAbsolutePanelTextLeft",
                                             u"relativeAbsolutePanelTextBottom", u"relativeAbsolutePanelTextRight"};
  for (LONG edge = 0; edge < EdgeCount; ++edge) {
    TextEdge& found = m_edges[edge];
    found.panel = FindChild<LPanel>(m_textEditPanel, edgeNames[edge]);
    found.absolute = FindChild<LNumericUpDown>(found.panel, u"numericUpDownAbsSize");
    found.relative = FindChild<LNumericUpDown>(found.panel, u"numericUpDownRelativeSize");
  }
  m_horizontalAlignment = FindChild<LNumericUpDown>(m_textEditPanel, u"numericUpDownHAlignment");
  m_verticalAlignment = FindChild<LNumericUpDown>(m_textEditPanel, u"numericUpDownVAlignment");

  // The part panel's own header label is retitled from its string table, only when label, table
  // and string all exist.
  const RCPtr<LControl> partHeader = FindChild<LControl>(RCPtr<LControl>(m_partPanel.Get()), u"panelHeader");
  const RCPtr<LControl> partLabel = FindChild<LControl>(partHeader, u"labelPart");
  String label;
  if (partLabel && partLabel->GetStringTable() &&
      partLabel->GetStringTable()->GetString(u"LABEL_CLIENT_AREA_DEFINITION", &label)) {
    partLabel->SetText(label);
  }
}

void LLookEditPanel::SetRanges() {
  // Left and top insets count inward from 0, while right and bottom are negative offsets from the
  // far edges, each up to 9999.
  SetRange(m_insets[LeftInset], 0, MaxOffset);
  SetRange(m_insets[TopInset], 0, MaxOffset);
  SetRange(m_insets[RightInset], -MaxOffset, 0);
  SetRange(m_insets[BottomInset], -MaxOffset, 0);
  for (const TextEdge& edge : m_edges) {
    SetRange(edge.absolute, -MaxOffset, MaxOffset);
    // Relative edges take -1 to 1 with four decimal places; absolute ones take plus or minus 9999.
    SetRange(edge.relative, -1, 1);
    if (edge.relative) edge.relative->SetDecimalPlaces(4);
  }
  for (const RCPtr<LNumericUpDown>& alignment : {m_horizontalAlignment, m_verticalAlignment}) {
    // Alignments run from 0 to 1 in steps of 0.005, shown to three places.
    SetRange(alignment, 0, 1);
    if (!alignment) continue;
    alignment->SetDecimalPlaces(3);
    alignment->SetIncrement(0.005);
  }
}

void LLookEditPanel::RegisterHandlers() {
  // The three switches only change what is shown; OnOverrideButtonChange passes text switch
  // changes on to OnValueChange.
  for (const RCPtr<LButton>& button : {m_overrideClientButton, m_overrideTextButton, m_textEnabledButton}) {
    if (button) m_handlers->RegisterForNotification(&LLookEditPanel::OnOverrideButtonChange, button, NID_VALUE_CHANGE);
  }
  Array<RCPtr<LControl>> sources;
  sources.AddItem(m_partPanel);
  sources.AddItem(m_listPanel);
  sources.AddItem(m_colorPanel);
  sources.AddItem(m_fontPanel);
  for (const TextEdge& edge : m_edges) {
    sources.AddItem(edge.absolute);
    sources.AddItem(edge.relative);
  }
  for (const RCPtr<LNumericUpDown>& inset : m_insets) sources.AddItem(inset);
  sources.AddItem(m_horizontalAlignment);
  sources.AddItem(m_verticalAlignment);
  // Every value source, null ones skipped, goes to OnValueChange, which rebuilds all parts
  // whichever of them changed.
  for (ULONG index = 0; index < sources.GetCount(); ++index) {
    const RCPtr<LControl>& source = sources.GetAt(index);
    if (source) m_handlers->RegisterForNotification(&LLookEditPanel::OnValueChange, source, NID_VALUE_CHANGE);
  }
  if (m_copyButton) {
    m_handlers->RegisterForNotification(&LLookEditPanel::OnCopyToAllOtherLooks, m_copyButton, NID_LEFT_CLICK);
  }
}

// --- Loading a look ---

QVRESULT LLookEditPanel::SetLook(const ConstRCPtr<LLookDescriptor>& look, bool overrideMode,
                                 const ConstRCPtr<LFontDescriptor>& skinFont) {
  const RCPtr<LControl> keepAlive(this);
  // m_updating makes OnValueChange ignore the value changes the loading below may cause, so parts
  // are not rebuilt from half-filled fields.
  m_updating = true;
  m_clientPart = nullptr;
  m_nonClientList = nullptr;
  m_text = nullptr;
  m_overrideMode = overrideMode;
  ConstRCPtr<LDockedPart> baseClient;
  ConstRCPtr<LNonClientList> baseList;
  ConstRCPtr<LLookTextDescriptor> baseText;
  if (look) look->GetBaseParts(baseClient, baseList, baseText);
  // In base mode all three parts count as overridden and the base parts are shown; in override
  // mode a part counts only when the look has an override for it.
  const bool clientOverridden = !overrideMode || (look && look->GetClientPartOverride());
  const bool listOverridden = !overrideMode || (look && look->GetNonClientListOverride());
  const bool textOverridden = !overrideMode || (look && look->GetTextDescriptorOverride());
  // look-> is reached only in override mode with that part overridden, which in override mode
  // needs a look.
  m_clientPart = overrideMode && clientOverridden ? look->GetClientPartOverride() : baseClient;
  m_nonClientList = overrideMode && listOverridden ? look->GetNonClientListOverride() : baseList;
  m_text = overrideMode && textOverridden ? look->GetTextDescriptorOverride() : baseText;
  // The part panel gets the client part's visual part, or null when there is no client part.
  if (m_partPanel) m_partPanel->SetPartDescriptor(m_clientPart ? m_clientPart->GetVisualPart() : nullptr);
  SetOn(m_overrideClientButton, clientOverridden);
  SetOn(m_overrideTextButton, textOverridden);
  if (!overrideMode) {
    // The base look is all there is: its switches stay on, out of sight.
    ShowSection(m_overrideClientButton, false, 0);
    ShowSection(m_overrideTextButton, false, 0);
  }
  if (m_listPanel) m_listPanel->SetNonClientList(Mutable(m_nonClientList), overrideMode, listOverridden);
  // A list the look does not override is dropped once shown, so ApplyOverrides passes no list
  // until an edit takes one from the list panel.
  if (!listOverridden) m_nonClientList = nullptr;
  // Without a client part the inset fields keep their earlier values.
  if (m_clientPart) {
    const DockingSpec& docking = m_clientPart->GetDocking();
    SetValue(m_insets[LeftInset], docking.left);
    SetValue(m_insets[TopInset], docking.top);
    SetValue(m_insets[RightInset], docking.right);
    SetValue(m_insets[BottomInset], docking.bottom);
  }
  ShowText(m_text, skinFont);
  // Called without a source while m_updating is set, it brings the sections in line with the
  // switches without rebuilding any part.
  OnOverrideButtonChange(nullptr, nullptr);
  m_updating = false;
  return 0;
}

void LLookEditPanel::ShowText(const ConstRCPtr<LLookTextDescriptor>& text, const ConstRCPtr<LFontDescriptor>& skinFont) {
  // The no-text override shows as text switched off.
  const bool shown = text && text != LLookTextDescriptor::GetNoText();
  SetOn(m_textEnabledButton, shown);
  const RCPtr<LFontDescriptor> defaultFont(new LFontDescriptor());
  // Without text the placement fields get the defaults, the font panel a fresh default font, and
  // the colour panel is left as it was.
  if (!shown) {
    SetValue(m_edges[TopEdge].absolute, DefaultTopAbsolute);
    SetValue(m_edges[TopEdge].relative, 0);
    SetValue(m_edges[LeftEdge].absolute, DefaultLeftAbsolute);
    SetValue(m_edges[LeftEdge].relative, 0);
    SetValue(m_edges[BottomEdge].absolute, DefaultBottomAbsolute);
    SetValue(m_edges[BottomEdge].relative, 1);
    SetValue(m_edges[RightEdge].absolute, DefaultRightAbsolute);
    SetValue(m_edges[RightEdge].relative, 1);
    SetValue(m_horizontalAlignment, 0);
    SetValue(m_verticalAlignment, 0);
    if (m_fontPanel) m_fontPanel->SetFontDescriptor(defaultFont, skinFont, defaultFont, false);
    return;
  }
  const LookTextPlacement& placement = text->GetPlacement();
  SetValue(m_edges[TopEdge].absolute, placement.yAbsoluteTop);
  SetValue(m_edges[TopEdge].relative, placement.yRelativeTop);
  SetValue(m_edges[LeftEdge].absolute, placement.xAbsoluteLeft);
  SetValue(m_edges[LeftEdge].relative, placement.xRelativeLeft);
  SetValue(m_edges[BottomEdge].absolute, placement.yAbsoluteBottom);
  SetValue(m_edges[BottomEdge].relative, placement.yRelativeBottom);
  SetValue(m_edges[RightEdge].absolute, placement.xAbsoluteRight);
  SetValue(m_edges[RightEdge].relative, placement.xRelativeRight);
  SetValue(m_horizontalAlignment, placement.xAlignment);
  SetValue(m_verticalAlignment, placement.yAlignment);
  if (m_colorPanel) m_colorPanel->SetColor(TextColorOf(*text));
  if (m_fontPanel) m_fontPanel->SetFontDescriptor(text->GetFont(), skinFont, defaultFont, false);
}

// --- Edits ---

NHRESULT LLookEditPanel::OnValueChange(const NotificationDistributorRCPtr& /*distributor*/,
                                       const ConstNotificationRCPtr& /*notification*/) {
  // While loading, the changes are the loading's own: nothing is rebuilt or emitted.
  if (m_updating) return 1;
  const RCPtr<LControl> keepAlive(this);
  if (!IsOverridden(m_overrideClientButton)) {
    m_clientPart = nullptr;
  } else {
    // The client part is docked on all four sides with the rounded inset values.
    const DockingSpec docking{DockingSpec::Left | DockingSpec::Top | DockingSpec::Right | DockingSpec::Bottom,
                              GetRoundedValue(m_insets[LeftInset]),
                              GetRoundedValue(m_insets[TopInset]),
                              GetRoundedValue(m_insets[RightInset]),
                              GetRoundedValue(m_insets[BottomInset]),
                              false,
                              0,
                              false,
                              0};
    RCPtr<LVisualPartDescriptor> part;
    // Without a part panel, part stays null.
    if (m_partPanel) m_partPanel->GetPartDescriptor(part);
    m_clientPart = LDockedPart::Create(part, docking);
  }
  if (m_listPanel) {
    RCPtr<LNonClientList> list;
    // m_nonClientList follows whatever the list panel hands back, null included.
    m_listPanel->GetNonClientList(list);
    m_nonClientList = list;
  }
  if (!IsOverridden(m_overrideTextButton)) {
    m_text = nullptr;
  } else if (!IsOn(m_textEnabledButton)) {
    // Text overridden but switched off: in override mode the shared no-text descriptor, which
    // ShowText displays as switched off; in base mode no text at all.
    m_text = m_overrideMode ? ConstRCPtr<LLookTextDescriptor>(LLookTextDescriptor::GetNoText()) : nullptr;
  } else {
    m_text = BuildText();
  }
  Emit(NID_VALUE_CHANGE);
  return 1;
}

ConstRCPtr<LLookTextDescriptor> LLookEditPanel::BuildText() const {
  // Opaque black is used when there is no colour panel.
  RGBAColor color(0.0f, 0.0f, 0.0f, 1.0f);
  if (m_colorPanel) m_colorPanel->GetColor(color);
  const RCPtr<LColorizer> colorizer = LColorizer::Create(color, LColorizer::Color, RGBAColor(), 0, 0, 0, 0);
  const RCPtr<LVisualPartDescriptor> foreground = LVisualPartDescriptor::GetOrCreate(
      colorizer, ForegroundPartSize, ForegroundPartSize, Stretch, 1.0f, ImageFileSpec());
  RCPtr<LFontDescriptor> font;
  bool fromParent = false;
  // Without a font panel the text gets a null font.
  if (m_fontPanel) m_fontPanel->GetFontDescriptor(font, fromParent);
  LookTextPlacement placement;
  placement.xRelativeLeft = static_cast<float>(GetValue(m_edges[LeftEdge].relative));
  placement.xAbsoluteLeft = GetRoundedValue(m_edges[LeftEdge].absolute);
  placement.xRelativeRight = static_cast<float>(GetValue(m_edges[RightEdge].relative));
  placement.xAbsoluteRight = GetRoundedValue(m_edges[RightEdge].absolute);
  placement.xAlignment = static_cast<float>(GetValue(m_horizontalAlignment));
  placement.yRelativeTop = static_cast<float>(GetValue(m_edges[TopEdge].relative));
  placement.yAbsoluteTop = GetRoundedValue(m_edges[TopEdge].absolute);
  placement.yRelativeBottom = static_cast<float>(GetValue(m_edges[BottomEdge].relative));
  placement.yAbsoluteBottom = GetRoundedValue(m_edges[BottomEdge].absolute);
  placement.yAlignment = static_cast<float>(GetValue(m_verticalAlignment));
  return ConstRCPtr<LLookTextDescriptor>(new LLookTextDescriptor(placement, foreground, font));
}

NHRESULT LLookEditPanel::OnOverrideButtonChange(const NotificationDistributorRCPtr& distributor,
                                                const ConstNotificationRCPtr& notification) {
  const RCPtr<LControl> keepAlive(this);
  // The client switch shows or hides the inset fields and collapses the part panel.
  const bool clientOn = IsOverridden(m_overrideClientButton);
  ShowSection(m_clientPositionPanel, clientOn);
  if (m_partPanel) m_partPanel->SetCollapsed(!clientOn);
  const bool textOn = IsOverridden(m_overrideTextButton);
  // The text fields and the copy button show only while the text is overridden and switched on;
  // the on-off switch itself shows only while overridden.
  const bool textEditable = textOn && IsOn(m_textEnabledButton);
  if (m_copyButton) m_copyButton->SetVisible(textEditable);
  ShowSection(m_textEditPanel, textEditable);
  if (m_textEnabledButton) m_textEnabledButton->SetVisible(textOn);
  // Only the text switches rebuild the parts here; toggling the client switch changes only what is
  // shown, while ApplyOverrides reads that switch itself.
  if (IsSource(distributor, m_overrideTextButton) || IsSource(distributor, m_textEnabledButton)) {
    OnValueChange(distributor, notification);
  }
  return 1;
}

NHRESULT LLookEditPanel::OnCopyToAllOtherLooks(const NotificationDistributorRCPtr& /*distributor*/,
                                               const ConstNotificationRCPtr& /*notification*/) {
  // The copying itself is left to whoever handles the request.
  Emit(NID_COPY_TEXT_DESCRIPTOR_REQ);
  return 0;
}

// --- Results ---

QVRESULT LLookEditPanel::GetLookDescriptor(RCPtr<LLookDescriptor>& look) const {
  // A whole look is built only in base mode, where all three parts come from the fields.
  if (m_overrideMode) return E_INVALIDARG;
  look = LLookDescriptor::Create(LLookDescriptorBase::GetOrCreate(m_clientPart, m_nonClientList, m_text));
  return 0;
}

QVRESULT LLookEditPanel::ApplyOverrides(const RCPtr<LLookDescriptor>& look) const {
  if (!look || !m_overrideMode) return E_INVALIDARG;
  // Client and text overrides are written only while their switches are on; the list is passed as
  // held, null when the look had no list override and no edit took one.
  look->SetOverrides(IsOn(m_overrideClientButton) ? m_clientPart : nullptr, m_nonClientList,
                     IsOn(m_overrideTextButton) ? m_text : nullptr);
  return 0;
}

bool LLookEditPanel::IsOverridden(const RCPtr<LButton>& overrideSwitch) const {
  // A missing switch counts as on in base mode and as off in override mode.
  return overrideSwitch ? overrideSwitch->IsOn() : !m_overrideMode;
}

}  // namespace Qv
