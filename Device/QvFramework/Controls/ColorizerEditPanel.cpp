/*
 * Edits a colorizer and its alpha modulation through an on/off button, a fill-type combo, two
 * colour selector panels and four gradient point fields, all looked up by name in Initialize.
 * SetColorizer pushes a colorizer into the children with m_updating set, and GetColorizer builds a
 * new one from them. Every child change reaches one of two handlers, which emit NID_VALUE_CHANGE
 * unless m_updating is set. ShowFillControls opens or closes the colour, fill-type and gradient
 * sections from the button and the chosen fill type, and is called from Initialize, SetColorizer,
 * SetCollapsed and the handler.
 */
#include "Device/QvFramework/Controls/ColorizerEditPanel.h"

#include "Device/QvFramework/Controls/DesignerFields.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

#include <stdexcept>

namespace Qv {

namespace {

using DesignerFields::FindChild;

// Each gradient point coordinate may range from -9999 to 9999.
constexpr double PointLimit = 9999.0;
// Decimal places of the point fields and of the alpha modulation field.
constexpr LONG Decimals = 3;

// A missing field is skipped, like every other missing child here.
void SetUpField(const RCPtr<LNumericUpDown>& field, double minimum, double maximum, double value) {
  if (!field) return;
  field->SetValueRange(minimum, maximum, 0);
  field->SetDecimalPlaces(Decimals);
  field->SetRangeValue(value);
}

float FieldValue(const RCPtr<LNumericUpDown>& field) { return static_cast<float>(DesignerFields::GetValue(field)); }

}  // namespace

LColorizerEditPanel::~LColorizerEditPanel() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LColorizerEditPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                              const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LColorizerEditPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                        const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LColorizerEditPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  // Holds a reference to the panel while the children are looked up and wired.
  const RCPtr<LControl> keepAlive(this);
  m_handlers = RCPtr<ColorizerHandlers>(new ColorizerHandlers(this));
  try {
    // A member stays null when its child is not found; the steps below test for null before use.
    m_editArea = FindChild<LPanel>(keepAlive, u"panelEditColorizer");
    m_headerPanel = FindChild<LPanel>(keepAlive, u"panelHeader");
    m_enabledButton = FindChild<LButton>(m_headerPanel, u"buttonEnabled");
    m_fillTypePanel = FindChild<LPanel>(m_editArea, u"panelFillType");
    m_fillType = FindChild<LComboBox>(m_fillTypePanel, u"comboBoxFillType");
    m_colorSelector = FindChild<LColorizerColorSelectorPanel>(m_editArea, u"colorSelector");
    m_gradientPanel = FindChild<LPanel>(m_editArea, u"gradientEditPanel");
    m_endColorSelector = FindChild<LColorizerColorSelectorPanel>(m_gradientPanel, u"colorSelectorPanelGradientEndColor");
    m_alphaPanel = FindChild<LPanel>(m_editArea, u"panelAlphaMod");
    m_alphaModulation = FindChild<LNumericUpDown>(m_alphaPanel, u"numericUpDownAlphaMod");
    const RCPtr<LPanel> start = FindChild<LPanel>(m_gradientPanel, u"xyValuesPanelGradientStart");
    m_startX = FindChild<LNumericUpDown>(start, u"numericUpDownX");
    m_startY = FindChild<LNumericUpDown>(start, u"numericUpDownY");
    const RCPtr<LPanel> end = FindChild<LPanel>(m_gradientPanel, u"xyValuesPanelGradientEnd");
    m_endX = FindChild<LNumericUpDown>(end, u"numericUpDownX");
    m_endY = FindChild<LNumericUpDown>(end, u"numericUpDownY");

    if (m_alphaModulation) {
      // Modulation runs 0 to 1 in steps of 0.005 with three decimals: one step up from 0.5 reads
      // 0.505.
      m_alphaModulation->SetValueRange(0.0, 1.0, 0);
      m_alphaModulation->SetDecimalPlaces(Decimals);
      m_alphaModulation->SetIncrement(0.005);
    }
    SetUpField(m_startX, -PointLimit, PointLimit, 0.0);
    SetUpField(m_startY, -PointLimit, PointLimit, 0.0);
    SetUpField(m_endX, -PointLimit, PointLimit, 0.0);
    // End Y starts at 1 so a fresh gradient's start and end points differ.
    SetUpField(m_endY, -PointLimit, PointLimit, 1.0);

    // Null sources are skipped; a failed registration raises through QV_THROW_IF_FAILED and the
    // catch below turns it into E_FAIL.
    const auto registerFor = [this](ColorizerHandlers::HandlerMethod method, const RCPtr<LControl>& source,
                                    const WCHAR* name) {
      if (!source) return;
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(method, source, name),
                         "Qv::LColorizerEditPanel::Initialize");
    };
    registerFor(&LColorizerEditPanel::OnEnabledOrFillTypeChange, m_enabledButton, NID_VALUE_CHANGE);
    registerFor(&LColorizerEditPanel::OnEnabledOrFillTypeChange, m_fillType, NID_SELECTION_CHANGE);
    for (const RCPtr<LNumericUpDown>& field : {m_startX, m_startY, m_endX, m_endY}) {
      registerFor(&LColorizerEditPanel::OnFieldChange, field, NID_VALUE_CHANGE);
    }
    registerFor(&LColorizerEditPanel::OnFieldChange, m_colorSelector, NID_VALUE_CHANGE);
    registerFor(&LColorizerEditPanel::OnFieldChange, m_endColorSelector, NID_VALUE_CHANGE);
    // A change of the alpha modulation alone is an edit too: without an emit the host would lose it
    // unless another edit followed.
    registerFor(&LColorizerEditPanel::OnFieldChange, m_alphaModulation, NID_VALUE_CHANGE);

    // The fill sections start closed; SetColorizer or SetCollapsed opens them later.
    ShowFillControls(false);
  } catch (const std::exception&) {
    return E_FAIL;
  }
  // Reached only on success; after E_FAIL m_updating is left as it was.
  m_updating = false;
  return 0;
}

QVRESULT LColorizerEditPanel::GetColorizer(RCPtr<LColorizer>& colorizer, float& alphaModulation) const {
  // Cleared first so the off case hands back an empty colorizer; alphaModulation is written only
  // past the button check.
  colorizer = nullptr;
  if (!DesignerFields::IsOn(m_enabledButton)) return 0;
  RGBAColor color;
  // Without a colour selector the colour stays a default RGBAColor; a selector that is not ready
  // leaves it unwritten too, since its GetColor answers E_FAIL before writing.
  if (m_colorSelector) m_colorSelector->GetColor(color);
  alphaModulation = FieldValue(m_alphaModulation);
  // With no fill-type combo the colour is read as solid.
  const LONG type = m_fillType ? m_fillType->GetSelectedIndex() : LColorizer::Color;
  // No fill type chosen reads as a solid colour: a colorizer of type -1 would fill as a gradient.
  if (type <= LColorizer::Color) {
    colorizer = LColorizer::Create(color, LColorizer::Color, RGBAColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f, 0.0f);
    return 0;
  }
  RGBAColor endColor;
  if (m_endColorSelector) m_endColorSelector->GetColor(endColor);
  // Any index above 0 takes the end colour and the four points as the fields show them.
  colorizer = LColorizer::Create(color, type, endColor, FieldValue(m_startX), FieldValue(m_startY), FieldValue(m_endX),
                                 FieldValue(m_endY));
  return 0;
}

QVRESULT LColorizerEditPanel::SetColorizer(const RCPtr<LColorizer>& colorizer, float alphaModulation) {
  const RCPtr<LControl> keepAlive(this);
  // Set first so the children's notifications caused below, such as the button's value change, do
  // not emit; the handler still updates the sections.
  m_updating = true;
  DesignerFields::SetValue(m_alphaModulation, alphaModulation);
  DesignerFields::SetOn(m_enabledButton, static_cast<bool>(colorizer));
  if (colorizer) {
    const LONG type = colorizer->GetColorType();
    // Only types 0 to 2 set the fill type and the colour; another type leaves both as they were.
    if (type >= LColorizer::Color && type <= LColorizer::RadialGradient) {
      if (m_fillType) m_fillType->SetSelectedIndex(type);
      if (m_colorSelector) m_colorSelector->SetColor(colorizer->GetColor());
    }
    if (type == LColorizer::LinearGradient || type == LColorizer::RadialGradient) {
      if (m_endColorSelector) m_endColorSelector->SetColor(colorizer->GetEndColor());
      DesignerFields::SetValue(m_startX, colorizer->GetStartX());
      DesignerFields::SetValue(m_startY, colorizer->GetStartY());
      DesignerFields::SetValue(m_endX, colorizer->GetEndX());
      DesignerFields::SetValue(m_endY, colorizer->GetEndY());
    }
  }
  // Runs after the fill type is set, since ShowFillControls reads it to decide on the gradient
  // section.
  ShowFillControls(DesignerFields::IsOn(m_enabledButton));
  m_updating = false;
  return 0;
}

QVRESULT LColorizerEditPanel::SetImageMode(bool usesImage) {
  if (!m_enabledButton) return 0;
  const RCPtr<LControl> keepAlive(this);
  // Turned on before being disabled and while m_updating is false, so OnEnabledOrFillTypeChange
  // opens the sections and emits.
  if (!usesImage) m_enabledButton->SetOn(true);
  m_enabledButton->SetEnabled(usesImage);
  return 0;
}

QVRESULT LColorizerEditPanel::SetCollapsed(bool collapsed) {
  const RCPtr<LControl> keepAlive(this);
  // Open but with the button off shows the header alone.
  const bool on = DesignerFields::IsOn(m_enabledButton);
  ShowFillControls(!collapsed && on);
  DesignerFields::ShowSection(m_headerPanel, !collapsed);
  return 0;
}

void LColorizerEditPanel::ShowFillControls(bool on) {
  // Index -1 (nothing chosen) and 0 are solid; 1 and 2 also open the gradient section.
  const bool gradient = m_fillType && m_fillType->GetSelectedIndex() > LColorizer::Color;
  DesignerFields::ShowSection(m_colorSelector, on);
  DesignerFields::ShowSection(m_fillTypePanel, on);
  DesignerFields::ShowSection(m_gradientPanel, on && gradient);
}

NHRESULT LColorizerEditPanel::OnEnabledOrFillTypeChange(const NotificationDistributorRCPtr&,
                                                        const ConstNotificationRCPtr&) {
  const RCPtr<LControl> keepAlive(this);
  // The sections follow even while updating; only the emit is held back.
  ShowFillControls(DesignerFields::IsOn(m_enabledButton));
  if (!m_updating) Emit(NID_VALUE_CHANGE);
  return 1;
}

NHRESULT LColorizerEditPanel::OnFieldChange(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  // Nothing is emitted while SetColorizer fills the fields.
  if (!m_updating) Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
