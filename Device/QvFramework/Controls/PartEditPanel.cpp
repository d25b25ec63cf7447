/*
 * Implements the part editor. Initialize finds the template's children, sets the region fields'
 * first ranges and routes every field's change to OnValueChange. That handler either shows the
 * part named in the name box through SetPartDescriptor, or rebuilds the part from the fields
 * through GetPartDescriptor, and then emits. The m_updating flag is raised while the panel fills
 * its own fields, so those fills neither rebuild nor emit. Region fields are only written through
 * ShowRegion, which sets ranges before values and suspends their handlers meanwhile. The rename
 * menu is attached in Initialize and given back in CheckUnique.
 */
#include "Device/QvFramework/Controls/PartEditPanel.h"

#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/DesignerFields.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

#include <algorithm>
#include <optional>
#include <stdexcept>

namespace Qv {

namespace {

using DesignerFields::FindChild;
using DesignerFields::IsOn;
using DesignerFields::IsSource;
using String = LPartEditPanel::String;

// The resize type of the default part, and the one GetPartDescriptor uses when there is no
// resize-type box.
constexpr LONG TileResize = 1;

// The file name of a path: the text after its last "\" or "/".
String FileNameOf(const String& path) {
  const WCHAR* text = path.GetCString();
  const WCHAR* name = text;
  // Each separator moves the start past itself. "a\\b/c.png" gives "c.png", a path with no
  // separator is returned whole, and one ending in a separator gives an empty name.
  for (const WCHAR* at = text; *at != u'\0'; ++at) {
    if (*at == u'\\' || *at == u'/') name = at + 1;
  }
  return String(name);
}

// The lower bound is applied first, so when maximum is below minimum the maximum wins: Clamp(5, 0,
// -1) gives -1.
LONG Clamp(LONG value, LONG minimum, LONG maximum) { return std::min(std::max(value, minimum), maximum); }

}  // namespace

// The handlers of the four region fields taken out for a scope, so that the panel's own setting
// of them reaches neither OnValueChange nor FitImageRegion; the fields' other listeners still hear.
class LPartEditPanel::SuspendedRegionHandlers {
 public:
  // The array's order (X, Y, width, height) matches the slots of m_suspended.
  explicit SuspendedRegionHandlers(const LPartEditPanel& panel) {
    const RCPtr<LNumericUpDown> fields[] = {panel.m_offsetX, panel.m_offsetY, panel.m_width, panel.m_height};
    for (size_t index = 0; index < std::size(fields); ++index) {
      const RCPtr<LNumericUpDown>& field = fields[index];
      // A field that is missing, or has no value-change entry in the panel's table, leaves its
      // slot empty, so no disabler is made for it.
      if (!field || !panel.m_handlers || !panel.m_handlers->FindHandler(field.Get(), NID_VALUE_CHANGE)) continue;
      m_suspended[index].emplace(panel.m_handlers, field, NID_VALUE_CHANGE);
    }
  }

 private:
  // Each filled slot disables its field's handler until this object is destroyed at the end of the
  // caller's scope.
  std::optional<CAutoNotificationDisabler<LPartEditPanel>> m_suspended[4];
};

LPartEditPanel::~LPartEditPanel() {
  // The table was built with this panel as its owner; detaching here keeps it from reaching the
  // destroyed panel.
  if (m_handlers) m_handlers->DetachOwner();
}

void LPartEditPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                         const ConstNotificationRCPtr& notification) {
  // IsInitialized gates the class table, which only exists once Initialize has created m_handlers.
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LPartEditPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                   const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LPartEditPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  // A failing base leaves every child and the handler table unset.
  if (result < 0) return result;
  // A counted reference held for the whole setup, so the references taken and dropped by lookups
  // and registrations cannot release the panel midway.
  const RCPtr<LControl> keepAlive(this);
  m_handlers = RCPtr<PartHandlers>(new PartHandlers(this));
  try {
    const auto registerFor = [this](PartHandlers::HandlerMethod method, const RCPtr<LControl>& source,
                                    const WCHAR* name) {
      // A missing child simply gets no handler; a failed registration throws and ends in E_FAIL
      // below.
      if (!source) return;
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(method, source, name), "Qv::LPartEditPanel::Initialize");
    };
    // Lookups nest: the image and alpha-mask sections are searched under the editor area, and the
    // name box and expand button under the name row.
    m_headerPanel = FindChild<LPanel>(keepAlive, u"panelHeader");
    m_nameRow = FindChild<LPanel>(keepAlive, u"panelNameCollapseButton");
    m_editorArea = FindChild<LPanel>(keepAlive, u"panelPartEditor");
    m_imageHeader = FindChild<LPanel>(m_editorArea, u"paneImageSettingsHeader");
    m_usesImageButton = FindChild<LButton>(m_imageHeader, u"buttonUsesImageFile");
    m_imageEditor = FindChild<LPanel>(m_editorArea, u"panelImageSettingsEditor");
    m_sizePanel = FindChild<LPanel>(m_editorArea, u"panelPartSize");
    m_resizeTypePanel = FindChild<LPanel>(m_editorArea, u"panelResizeType");
    m_alphaMaskHeader = FindChild<LPanel>(m_editorArea, u"panelAlphaMaskSettingsHeader");
    m_alphaMaskEditor = FindChild<LPanel>(m_editorArea, u"panelAlphaMaskSetingsEditor");
    m_usesAlphaMaskButton = FindChild<LButton>(m_alphaMaskHeader, u"buttonUsesAlphaMask");
    m_nameBox = FindChild<LComboBox>(m_nameRow, u"comboTextBoxPartName");
    m_expandButton = FindChild<LButton>(m_nameRow, u"buttonExpandCollapse");
    if (m_expandButton) m_expandButton->SetAutoValueSet(true);
    registerFor(&LPartEditPanel::OnExpandCollapse, m_expandButton, NID_VALUE_CHANGE);
    m_width = FindChild<LNumericUpDown>(m_sizePanel, u"numericUpDownWidth");
    m_height = FindChild<LNumericUpDown>(m_sizePanel, u"numericUpDownHeight");
    // Until the first ShowRegion, sizes may be 0; ShowRegion raises their lower bound to 1.
    DesignerFields::SetRange(m_width, 0, MaxExtent);
    DesignerFields::SetRange(m_height, 0, MaxExtent);
    m_imageBox = FindChild<LComboBox>(m_imageEditor, u"comboBoxImageFile");
    const RCPtr<LPanel> offset = FindChild<LPanel>(m_imageEditor, u"xyValuesPanelOffset");
    m_offsetX = FindChild<LNumericUpDown>(offset, u"numericUpDownX");
    m_offsetY = FindChild<LNumericUpDown>(offset, u"numericUpDownY");
    DesignerFields::SetRange(m_offsetX, 0, MaxExtent);
    DesignerFields::SetRange(m_offsetY, 0, MaxExtent);
    m_resizeTypeBox = FindChild<LComboBox>(m_resizeTypePanel, u"comboBoxResizeType");
    m_colorizerPanel = FindChild<LColorizerEditPanel>(m_editorArea, u"colorizorPanel");

    const RCPtr<LControlFactory> factory = GetControlFactory();
    // The list is filled and its first item selected before the image box's handler is registered,
    // so this choice reaches no OnValueChange.
    if (m_imageBox && factory) {
      m_imageBox->SetItemTexts(factory->GetImageNames());
      m_imageBox->SetSelectedIndex(0);
    }

    registerFor(&LPartEditPanel::OnValueChange, m_nameBox, NID_SELECTION_CHANGE);
    // These NID_VALUE_CHANGE entries are the ones SuspendedRegionHandlers looks up and disables.
    for (const RCPtr<LNumericUpDown>& field : {m_offsetX, m_offsetY, m_width, m_height}) {
      registerFor(&LPartEditPanel::OnValueChange, field, NID_VALUE_CHANGE);
    }
    registerFor(&LPartEditPanel::OnValueChange, m_resizeTypeBox, NID_SELECTION_CHANGE);
    registerFor(&LPartEditPanel::OnValueChange, m_imageBox, NID_SELECTION_CHANGE);
    registerFor(&LPartEditPanel::OnValueChange, m_colorizerPanel, NID_VALUE_CHANGE);
    registerFor(&LPartEditPanel::OnValueChange, m_usesImageButton, NID_VALUE_CHANGE);
    registerFor(&LPartEditPanel::OnValueChange, m_usesAlphaMaskButton, NID_VALUE_CHANGE);

    // Makes the panel the name box's menu receiver; CheckUnique returns that reference through
    // Detach.
    m_renameMenu.Attach(m_nameBox, *this, u"Rename Part...");
    // Registered by name with no sender, so every rename notification arrives; OnRenameComponent
    // filters them with IsActivation.
    QV_THROW_IF_FAILED(
        m_handlers->RegisterForNotificationByName(&LPartEditPanel::OnRenameComponent, NID_RENAME_COMPONENT),
        "Qv::LPartEditPanel::Initialize");
  } catch (const std::exception&) {
    return E_FAIL;
  }
  return 0;
}

QVRESULT LPartEditPanel::CheckUnique() {
  // Detach clears its own flag, so a repeated CheckUnique does not give the reference back twice.
  m_renameMenu.Detach(*this);
  return LPanel::CheckUnique();
}

RCPtr<LVisualPartDescriptor> LPartEditPanel::GetDefaultPart() {
  // A Color-mode colorizer with opaque black as its first colour, transparent black as its second,
  // and zero for the remaining values.
  const RCPtr<LColorizer> black = LColorizer::Create(RGBAColor(0.0f, 0.0f, 0.0f, 1.0f), LColorizer::Color,
                                                     RGBAColor(0.0f, 0.0f, 0.0f, 0.0f), 0.0f, 0.0f, 0.0f, 0.0f);
  // GetOrCreate hands back the registered descriptor of equal content, so each call gives the same
  // default part.
  return LVisualPartDescriptor::GetOrCreate(black, 16, 16, TileResize, 1.0f, ImageFileSpec());
}

bool LPartEditPanel::GetPictureSize(const String& path, Pair<LONG, LONG>& size) {
  // No lookup for an empty path, and size is left as it was.
  if (path.IsEmpty()) return false;
  const ConstRCPtr<LBitmap> bitmap = LBitmap::GetCachedBitmap(path);
  if (!bitmap) return false;
  // The size is written before the check, so a picture with no pixels still overwrites the output
  // while returning false.
  size = bitmap->GetSize();
  return size.first > 0 && size.second > 0;
}

LPartEditPanel::String LPartEditPanel::GetChosenImagePath() const {
  // An empty path makes GetPartDescriptor build a part without image.
  if (!IsOn(m_usesImageButton) || !m_imageBox) return String();
  const String name = m_imageBox->GetText();
  // The shown part's picture where the folders the box lists do not hold it.
  if (!m_unlistedImage.IsEmpty() && name == FileNameOf(m_unlistedImage)) return m_unlistedImage;
  const RCPtr<LControlFactory> factory = GetControlFactory();
  // Any other name is resolved through the factory's image folders.
  return factory ? factory->GetImageFilePath(name) : String();
}

void LPartEditPanel::ShowRegion(const Pair<LONG, LONG>* pictureSize, LONG x, LONG y, LONG width, LONG height) {
  const RCPtr<LControl> keepAlive(this);
  // Lives to the end of the method, covering every SetRange and SetValue below.
  const SuspendedRegionHandlers suspended(*this);
  if (pictureSize != nullptr) {
    // The offsets first: the size's ranges start where the clamped offsets leave the picture.
    x = Clamp(x, 0, pictureSize->first - 1);
    y = Clamp(y, 0, pictureSize->second - 1);
    DesignerFields::SetRange(m_offsetX, 0, pictureSize->first - 1);
    DesignerFields::SetRange(m_offsetY, 0, pictureSize->second - 1);
    DesignerFields::SetRange(m_width, 1, pictureSize->first - x);
    DesignerFields::SetRange(m_height, 1, pictureSize->second - y);
  } else {
    DesignerFields::SetRange(m_width, 1, MaxExtent);
    DesignerFields::SetRange(m_height, 1, MaxExtent);
    DesignerFields::SetRange(m_offsetX, 0, MaxExtent);
    DesignerFields::SetRange(m_offsetY, 0, MaxExtent);
  }
  // Values come after ranges so each lands inside them; with a picture, x and y are the already
  // clamped offsets.
  DesignerFields::SetValue(m_offsetX, x);
  DesignerFields::SetValue(m_offsetY, y);
  DesignerFields::SetValue(m_width, width);
  DesignerFields::SetValue(m_height, height);
}

void LPartEditPanel::FitImageRegion() {
  Pair<LONG, LONG> size;
  const bool hasPicture = GetPictureSize(GetChosenImagePath(), size);
  // Re-fits the current values to the chosen picture. With a 64 x 64 picture and offset X 60, the
  // width's range becomes 1 to 4, so a width of 10 is held to 4.
  ShowRegion(hasPicture ? &size : nullptr, DesignerFields::GetRoundedValue(m_offsetX),
             DesignerFields::GetRoundedValue(m_offsetY), DesignerFields::GetRoundedValue(m_width),
             DesignerFields::GetRoundedValue(m_height));
}

void LPartEditPanel::ShowChosenImage() {
  Pair<LONG, LONG> size;
  if (GetPictureSize(GetChosenImagePath(), size)) {
    // A newly chosen picture is shown whole, starting at the origin.
    ShowRegion(&size, 0, 0, size.first, size.second);
    return;
  }
  // No picture to take a size from: the values stay, within the ranges of a part without image.
  ShowRegion(nullptr, DesignerFields::GetRoundedValue(m_offsetX), DesignerFields::GetRoundedValue(m_offsetY),
             DesignerFields::GetRoundedValue(m_width), DesignerFields::GetRoundedValue(m_height));
}

void LPartEditPanel::ShowPartNames(const String& name) {
  if (!m_nameBox) return;
  StringArrayT<WCHAR, char> names;
  // The name box always lists the names fresh before the selection is made.
  LVisualPartDescriptor::GetNames(names, false);
  m_nameBox->SetItemTexts(names);
  if (name.StartsWith(u"*")) {
    // A "*" name is not in the list, so nothing is selected and the name is shown only as text.
    m_nameBox->SetSelectedIndex(-1);
    m_nameBox->SetText(name);
    return;
  }
  const RCPtr<LListBox>& list = m_nameBox->GetListBox();
  // Selects the row of the name, or clears the selection when there is no list box.
  m_nameBox->SetSelectedIndex(list ? list->FindItemByText(name, true) : -1);
}

QVRESULT LPartEditPanel::SetPartDescriptor(const RCPtr<LVisualPartDescriptor>& given) {
  const RCPtr<LControl> keepAlive(this);
  // A null part is replaced by the default part, so the code below never handles null.
  const RCPtr<LVisualPartDescriptor> part = given ? given : GetDefaultPart();
  // Raised until the end, so the notifications the fills below raise return early in
  // OnValueChange, rebuilding nothing and emitting nothing.
  m_updating = true;
  m_mask = part->GetMask();
  // Cleared first, so a path from the part shown before cannot match the new part's image.
  m_unlistedImage = String();
  ShowPartNames(part->GetName());
  if (m_resizeTypeBox) m_resizeTypeBox->SetSelectedIndex(part->GetResizeType());
  if (m_colorizerPanel) m_colorizerPanel->SetColorizer(part->GetColorizer(), part->GetAlphaModulation());
  const ImageFileSpec& image = part->GetImage();
  const bool usesImage = !image.file.IsEmpty();
  DesignerFields::SetOn(m_usesImageButton, usesImage);
  if (usesImage) {
    const RCPtr<LListBox> list = m_imageBox ? m_imageBox->GetListBox() : nullptr;
    const LONG listed = list ? list->FindItemByText(FileNameOf(image.file), true) : -1;
    // Selects the row even when it is -1, clearing a selection left by the part shown before.
    if (list) m_imageBox->SetSelectedIndex(listed);
    const RCPtr<LControlFactory> factory = GetControlFactory();
    const bool found =
        listed >= 0 && factory && factory->GetImageFilePath(FileNameOf(image.file)).CompareTo(image.file, false) == 0;
    if (!found && m_imageBox) {
      m_unlistedImage = image.file;
      // The name alone: the combo box's own SetText would look for a row of it.
      m_imageBox->LControl::SetText(FileNameOf(image.file));
    }
    Pair<LONG, LONG> size;
    const bool hasPicture = GetPictureSize(image.file, size);
    // An image width or height of 0 or less stands for the rest of the picture.
    const LONG x = hasPicture ? Clamp(image.x, 0, size.first - 1) : image.x;
    const LONG y = hasPicture ? Clamp(image.y, 0, size.second - 1) : image.y;
    // Example: a 200 x 100 picture with image x 20 and width 0 gives width 180. With x 250 the
    // offset clamps to 199 and the width to 1.
    const LONG width = image.width > 0 || !hasPicture ? image.width : size.first - x;
    const LONG height = image.height > 0 || !hasPicture ? image.height : size.second - y;
    ShowRegion(hasPicture ? &size : nullptr, x, y, width, height);
  } else {
    // A part without image keeps the offsets currently in the fields and takes its size from the
    // part.
    ShowRegion(nullptr, DesignerFields::GetRoundedValue(m_offsetX), DesignerFields::GetRoundedValue(m_offsetY),
               part->GetWidth(), part->GetHeight());
  }
  if (m_colorizerPanel) m_colorizerPanel->SetImageMode(usesImage);
  // When the expand button is on, switching it off leaves closing the details to its value-change
  // handler, OnExpandCollapse; when it is already off, the details are closed directly.
  if (IsOn(m_expandButton)) {
    m_expandButton->SetOn(false);
  } else {
    SetExpanded(false);
  }
  m_updating = false;
  return 0;
}

QVRESULT LPartEditPanel::GetPartDescriptor(RCPtr<LVisualPartDescriptor>& part) {
  const RCPtr<LControl> keepAlive(this);
  const String path = GetChosenImagePath();
  const LONG width = DesignerFields::GetRoundedValue(m_width);
  const LONG height = DesignerFields::GetRoundedValue(m_height);
  // No selection (a negative index) counts as the first resize type.
  const LONG resizeType = m_resizeTypeBox ? std::max<LONG>(m_resizeTypeBox->GetSelectedIndex(), 0) : TileResize;
  RCPtr<LColorizer> colorizer;
  // Stays 1 when there is no colorizer panel to read.
  float alphaModulation = 1.0f;
  if (m_colorizerPanel) m_colorizerPanel->GetColorizer(colorizer, alphaModulation);
  if (!path.IsEmpty()) {
    const ImageFileSpec image{path, DesignerFields::GetRoundedValue(m_offsetX), DesignerFields::GetRoundedValue(m_offsetY),
                              width, height};
    // Both branches pass m_mask, so a rebuilt part keeps the mask of the part last shown.
    part = LVisualPartDescriptor::GetOrCreate(image, resizeType, colorizer, alphaModulation, m_mask);
  } else {
    part = LVisualPartDescriptor::GetOrCreate(colorizer, width, height, resizeType, alphaModulation, m_mask);
  }
  // A failure leaves the name box as it was.
  if (!part) return E_FAIL;
  m_updating = true;
  // Raised around SetText so a notification the name box may raise neither rebuilds the part nor
  // emits again.
  if (m_nameBox) m_nameBox->SetText(part->GetName());
  m_updating = false;
  return 0;
}

QVRESULT LPartEditPanel::SetCollapsed(bool collapsed) {
  const RCPtr<LControl> keepAlive(this);
  DesignerFields::ShowSection(m_headerPanel, !collapsed);
  DesignerFields::ShowSection(m_nameRow, !collapsed);
  if (!collapsed) {
    // Opening restores the details from the expand button's state rather than opening them all.
    SetExpanded(IsOn(m_expandButton));
    return 0;
  }
  for (const RCPtr<LPanel>& section :
       {m_imageHeader, m_imageEditor, m_sizePanel, m_resizeTypePanel, m_alphaMaskHeader, m_alphaMaskEditor}) {
    DesignerFields::ShowSection(section, false);
  }
  if (m_colorizerPanel) m_colorizerPanel->SetCollapsed(true);
  return 0;
}

void LPartEditPanel::SetExpanded(bool expanded) {
  const RCPtr<LControl> keepAlive(this);
  DesignerFields::ShowSection(m_imageHeader, expanded);
  // An editor section opens only while its uses-button is on, even when expanded.
  DesignerFields::ShowSection(m_imageEditor, expanded && IsOn(m_usesImageButton));
  DesignerFields::ShowSection(m_sizePanel, expanded);
  DesignerFields::ShowSection(m_resizeTypePanel, expanded);
  DesignerFields::ShowSection(m_alphaMaskHeader, expanded);
  DesignerFields::ShowSection(m_alphaMaskEditor, expanded && IsOn(m_usesAlphaMaskButton));
  if (m_colorizerPanel) m_colorizerPanel->SetCollapsed(!expanded);
}

NHRESULT LPartEditPanel::OnExpandCollapse(const NotificationDistributorRCPtr&, const ConstNotificationRCPtr&) {
  SetExpanded(IsOn(m_expandButton));
  return 1;
}

NHRESULT LPartEditPanel::OnValueChange(const NotificationDistributorRCPtr& distributor,
                                       const ConstNotificationRCPtr&) {
  const RCPtr<LControl> keepAlive(this);
  // Runs for every change, even while the panel fills its own fields, so the colorizer's mode
  // follows the image button.
  if (m_colorizerPanel) m_colorizerPanel->SetImageMode(IsOn(m_usesImageButton));
  if (IsSource(distributor, m_usesImageButton) || IsSource(distributor, m_usesAlphaMaskButton)) {
    SetExpanded(IsOn(m_expandButton));
    // While filling, only the sections are re-laid out; no region is fitted and the colorizer's
    // button is left alone.
    if (m_updating) return 1;
    if (IsOn(m_usesImageButton)) {
      FitImageRegion();
      const RCPtr<LButton> colorizerButton = m_colorizerPanel ? m_colorizerPanel->GetEnabledButton() : nullptr;
      // Switching the image on also turns off the colorizer's enabled button, when that button is
      // enabled.
      if (colorizerButton && colorizerButton->IsEnabled(true)) colorizerButton->SetOn(false);
    }
  }
  if (m_updating) return 1;
  // The fits below cannot re-enter this handler, because ShowRegion suspends the region fields'
  // handlers.
  if (IsSource(distributor, m_imageBox)) ShowChosenImage();
  if (IsSource(distributor, m_offsetX) || IsSource(distributor, m_offsetY) || IsSource(distributor, m_width) ||
      IsSource(distributor, m_height)) {
    FitImageRegion();
  }
  if (IsSource(distributor, m_nameBox)) {
    // Names of parts nobody named are never taken from the box.
    const String name = m_nameBox->GetText();
    // A name Find does not know yields null, which SetPartDescriptor shows as the default part.
    SetPartDescriptor(name.StartsWith(u"*") ? nullptr : LVisualPartDescriptor::Find(name, true));
  } else {
    RCPtr<LVisualPartDescriptor> part;
    // A failed rebuild returns before the emit, so the host is not told of a part that does not
    // exist.
    if (GetPartDescriptor(part) < 0) return 1;
  }
  Emit(NID_VALUE_CHANGE);
  return 1;
}

NHRESULT LPartEditPanel::OnRenameComponent(const NotificationDistributorRCPtr&,
                                           const ConstNotificationRCPtr& notification) {
  // Returns 0 for any rename notification that is not this menu's own entry.
  if (!m_nameBox || !m_renameMenu.IsActivation(notification)) return 0;
  const RCPtr<LControl> keepAlive(this);
  const String current = m_nameBox->GetText();
  StringArrayT<WCHAR, char> names;
  LVisualPartDescriptor::GetNames(names, true);
  String newName;
  // Cancel, no dialog, or an empty or "*" name changes nothing.
  if (!RenameMenu::AskNewName(u"Visual Part", current, names, newName)) return 0;
  // A name the registry refuses (in use) leaves the part as it was; the names are shown again.
  const bool renamed = LVisualPartDescriptor::Rename(current, newName) == S_OK;
  // Raised so refilling the name box neither shows another part nor emits.
  m_updating = true;
  ShowPartNames(renamed ? newName : current);
  m_updating = false;
  return 0;
}

}  // namespace Qv
