/*
 * Keeps one colour in step across a checked combo of named swatches, an eight-digit hexadecimal
 * text box and four 0 to 255 value fields. Initialize binds the children through BindAndFill,
 * which fills the combo from a process-wide swatch list counted by its users, then routes every
 * child change to OnChildChangeNotification. That handler reads the colour from whichever child
 * changed, and SetColor writes it back to all of them with m_updating set, so the notifications
 * its own writes cause are ignored. m_ready holds back GetColor, SetColor and the handler until
 * every child is bound and registered.
 */
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/DesignerPanelSupport.h"
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/NamedColorTable.h"
#include "Device/QvFramework/Controls/TaggableConstWrapper.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Renderer/PixelConversion.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

#include <algorithm>
#include <exception>

namespace Qv {

namespace {

// The swatches of the named colours, one row each in table order, shared by the panels that
// count themselves among its users. UI thread.
struct SharedColorList {
  // One Items object handed to each panel's combo through SetItems; a count of 0 means the
  // swatches still need building.
  RCPtr<LListBox::Items> rows{new LListBox::Items()};
  // Panels that counted themselves in BindAndFill; the destructor of the last one empties rows.
  ULONG users = 0;
};

SharedColorList& SharedColors() {
  // A function-local static, made on first use and shared by every panel.
  static SharedColorList shared;
  return shared;
}

// A solid fill: end colour equal to the colour and all four points zero. GetColor calls it for its
// effect alone, and SetColor compares rows against a fresh one.
RCPtr<LColorizer> SolidColorizer(const RGBAColor& color) {
  return LColorizer::Create(color, LColorizer::Color, color, 0.0f, 0.0f, 0.0f, 0.0f);
}

// The swatch a row shows; null for an item of another kind.
ConstRCPtr<LBitmap> SwatchOf(const ConstRCPtr<LTaggableObject>& row) {
  // Null when the row is not an LTaggableConstWrapper or wraps something other than an LBitmap.
  const auto* wrapper = dynamic_cast<const LTaggableConstWrapper*>(row.Get());
  return wrapper ? ConstRCPtr<LBitmap>(dynamic_cast<const LBitmap*>(wrapper->GetObject().Get())) : nullptr;
}

const LColorizer* ColorizerOf(const ConstRCPtr<LBitmap>& swatch) {
  return swatch ? dynamic_cast<const LColorizer*>(swatch->GetColorizer().Get()) : nullptr;
}

// The swatch of each named colour at the size, in table order; a size below 1 counts as 1. A name
// a skin gave another fill (the Panel's "Transparent" is transparent black) keeps the table's
// colour with an unnamed colorizer, its row still named. Raises what making a bitmap raises.
void BuildSwatches(LListBox::Items& rows, LONG width, LONG height) {
  // A list that reports a 0 by 0 checkbox still gets 1 by 1 swatches.
  width = std::max(width, LONG{1});
  height = std::max(height, LONG{1});
  for (const NamedColor& named : NamedColorTable) {
    const RGBAColor color(named.argb);
    const RCPtr<LColorizer> colorizer =
        LColorizer::CreateNamed(named.name, color, LColorizer::Color, color, 0.0f, 0.0f, 0.0f, 0.0f);
    // When CreateNamed yields null, the swatch comes from an unnamed solid colorizer of the same
    // colour, so ColorizerOf still finds the table's colour on that row and SetColor can match it.
    const ConstRCPtr<LBitmap> swatch =
        LBitmap::ApplyColorizer(colorizer ? colorizer : SolidColorizer(color), 1.0f, width, height, nullptr, nullptr);
    rows.AddItem(RCPtr<LTaggableObject>(colorizer ? new LTaggableConstWrapper(swatch)
                                                  : new LTaggableConstWrapper(swatch, named.name)));
  }
}

// Eight upper-case hexadecimal digits, alpha first.
StringT<WCHAR, char> HexText(ULONG argb) {
  WCHAR digits[LColorizerColorSelectorPanel::HexDigitCount + 1] = {};
  // index runs from 7 down to 0, filling from the right while argb drops one nibble per step:
  // 0xFF102030 gives "FF102030". The ninth element stays zero as the terminator.
  for (LONG index = LColorizerColorSelectorPanel::HexDigitCount; index-- > 0; argb >>= 4) {
    digits[index] = LColorizerColorSelectorPanel::HexDigits[argb & 0xF];
  }
  return StringT<WCHAR, char>(digits);
}

// A field's value truncated toward zero, its low 8 bits.
ULONG ChannelOf(const LNumericUpDown& field) { return static_cast<ULONG>(static_cast<LONG>(ReadRangeValue(field))) & 0xFF; }

}  // namespace

LColorizerColorSelectorPanel::LColorizerColorSelectorPanel(const RCPtr<LControl>& parent, const String& name)
    : LPanel(parent, name) {}

LColorizerColorSelectorPanel::~LColorizerColorSelectorPanel() {
  // The handler table was created with this panel as its owner; it is detached first so it no
  // longer refers to the panel being destroyed.
  if (m_handlers) m_handlers->DetachOwner();
  // The combos keep their own references to the rows they show.
  SharedColorList& shared = SharedColors();
  // Only a panel that BindAndFill counted gives a user back; the last one empties the rows, so the
  // next BindAndFill sees a count of 0 and builds the swatches again.
  if (m_sharesColorList && --shared.users == 0) shared.rows->SetCount(0);
}

void LColorizerColorSelectorPanel::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                                       const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LColorizerColorSelectorPanel::UnregisterForNotification(const NotificationDistributorRCPtr& distributor,
                                                                 const WCHAR* name) {
  return UnregisterThroughClassTable(m_handlers, distributor, name);
}

QVRESULT LColorizerColorSelectorPanel::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  if (result < 0) return result;
  const RCPtr<LControl> self(this);
  m_handlers = RCPtr<ColorSelectorHandlers>(new ColorSelectorHandlers(this));
  try {
    // A false return leaves m_ready false, so GetColor, SetColor and the handler stay inert; a
    // user count already taken is given back by the destructor through m_sharesColorList.
    if (!BindAndFill()) return E_FAIL;
    for (const RCPtr<LControl>& field : {RCPtr<LControl>(m_red), RCPtr<LControl>(m_green), RCPtr<LControl>(m_blue),
                                         RCPtr<LControl>(m_alpha)}) {
      // With 0 to 255 each field's truncated value fits the 8 bits ChannelOf keeps.
      field->SetValueRange(0.0, 255.0, 0);
    }
    // Alpha starts at 255, so the first colour shown is opaque.
    m_alpha->SetRangeValue(255.0);
    const struct {
      RCPtr<LControl> child;
      const WCHAR* name;
    } registrations[] = {{m_combo, NID_SELECTION_CHANGE}, {m_red, NID_VALUE_CHANGE},
                         {m_green, NID_VALUE_CHANGE},     {m_blue, NID_VALUE_CHANGE},
                         {m_alpha, NID_VALUE_CHANGE},     {m_hexText, NID_TEXTBOX_VALIDATED}};
    // A failed registration answers E_FAIL with m_ready still false; registrations already made
    // are not undone here.
    for (const auto& each : registrations) {
      if (m_handlers->RegisterForNotification(&LColorizerColorSelectorPanel::OnChildChangeNotification, each.child,
                                              each.name) < 0) {
        return E_FAIL;
      }
    }
    // Set before GetColor and SetColor, which both answer E_FAIL while m_ready is false.
    m_ready = true;
    RGBAColor color;
    // Reads the fields so SetColor can show that colour as hex text and on the combo, matching a
    // named row when one is equal.
    GetColor(color);
    SetColor(color);
  } catch (const std::exception&) {
    // Making swatches or a child call may raise; the panel is left not ready, and m_updating is
    // cleared in case SetColor raised midway.
    m_ready = false;
    m_updating = false;
    return E_FAIL;
  }
  return 0;
}

bool LColorizerColorSelectorPanel::BindAndFill() {
  const RCPtr<LControl> self(this);
  m_combo = BindChild<LCheckedComboBox>(self, u"comboBoxColor");
  // A combo of another class or without a checked list fails binding before anything else is
  // bound.
  if (!m_combo || !m_combo->GetCheckedList()) return false;
  const RCPtr<LCheckedListBox>& list = m_combo->GetCheckedList();
  // The swatches only show: a click on one picks its row.
  if (const RCPtr<LButton> checkBox = m_combo->GetCheckBox()) checkBox->SetDisplayOnly(true);
  list->SetCheckBoxesDisplayOnly(true);

  SharedColorList& shared = SharedColors();
  // Only a panel that finds the list empty builds swatches; later panels reuse them at the size
  // the first one measured.
  if (shared.rows->GetCount() == 0) {
    // A row control tells the swatch size.
    m_combo->InsertItem(list->GetItemCount(), MakeTextItem(String()));
    LONG width = 0;
    LONG height = 0;
    list->GetCheckBoxSize(width, height);
    // The blank row was only there to measure; the selection is cleared and the list emptied
    // before the shared rows go in.
    m_combo->SetSelectedIndex(-1);
    list->SetItemCount(0);
    BuildSwatches(*shared.rows, width, height);
  }
  ++shared.users;
  m_sharesColorList = true;
  // The combo gets the shared Items object itself, and each row's check bitmap is its own swatch,
  // so every panel shows the same rows and bitmaps.
  m_combo->SetItems(shared.rows);
  for (ULONG row = 0; row < shared.rows->GetCount(); ++row) {
    list->SetItemCheckBitmap(row, SwatchOf(shared.rows->GetAt(row)));
  }

  // The two containers are not checked themselves; only the fields bound inside them are checked
  // below.
  m_hexPanel = GetChild(u"hexPanel");
  m_hexText = BindChild<LTextBox>(m_hexPanel, u"textBox");
  m_rgbPanel = GetChild(u"rgbPanel");
  m_red = BindChild<LNumericUpDown>(m_rgbPanel, u"numericUpDownR");
  m_green = BindChild<LNumericUpDown>(m_rgbPanel, u"numericUpDownG");
  m_blue = BindChild<LNumericUpDown>(m_rgbPanel, u"numericUpDownB");
  m_alpha = BindChild<LNumericUpDown>(m_rgbPanel, u"numericUpDownA");
  if (!m_hexText || !m_red || !m_green || !m_blue || !m_alpha) return false;
  // The filter takes the same upper-case digits HexText writes, and the length limit matches its
  // eight digits.
  m_hexText->SetCharacterFilter(HexDigits, true);
  m_hexText->SetMaxLength(HexDigitCount);
  return true;
}

QVRESULT LColorizerColorSelectorPanel::GetColor(RGBAColor& color) const {
  if (!IsReady()) return E_FAIL;
  // Alpha in the top byte and blue in the bottom: fields A 255, R 16, G 32, B 48 give 0xFF102030.
  const ULONG argb = ChannelOf(*m_alpha) << 24 | ChannelOf(*m_red) << 16 | ChannelOf(*m_green) << 8 | ChannelOf(*m_blue);
  color = RGBAColor(argb);
  // Registered now so that the colorizer editor finds it by its value.
  SolidColorizer(color);
  return 0;
}

QVRESULT LColorizerColorSelectorPanel::SetColor(const RGBAColor& color) {
  if (!IsReady()) return E_FAIL;
  const RCPtr<LControl> self(this);
  // Set before the writes below, since the fields, text box and combo may notify while they change
  // and OnChildChangeNotification returns at once while m_updating is true.
  m_updating = true;
  const struct {
    const RCPtr<LNumericUpDown>& field;
    float channel;
  } fields[] = {{m_red, color.red}, {m_green, color.green}, {m_blue, color.blue}, {m_alpha, color.alpha}};
  // Each channel is scaled by 255 for the 0 to 255 fields; the hex text comes from the packed
  // colour.
  for (const auto& each : fields) ShowRangeValue(*each.field, static_cast<double>(each.channel) * 255.0);
  m_hexText->SetText(HexText(color.Pack()));

  // Before layout the combo's face may measure 0, and then the combo is left as it was while the
  // fields and text are already set.
  const RectD face = m_combo->GetClientRect(-1);
  const LONG width = static_cast<LONG>(RoundHalfAway(face.width));
  const LONG height = static_cast<LONG>(RoundHalfAway(face.height));
  if (width > 0 && height > 0) {
    const RCPtr<LColorizer> colorizer = SolidColorizer(color);
    const LListBox::Items& rows = *SharedColors().rows;
    ConstRCPtr<LBitmap> swatch;
    // Stops at the first row whose colorizer equals a solid one of this colour; a row holding
    // another kind of item gives a null colorizer to Equals.
    for (ULONG row = 0; row < rows.GetCount() && !swatch; ++row) {
      const ConstRCPtr<LBitmap> candidate = SwatchOf(rows.GetAt(row));
      if (!colorizer->Equals(ColorizerOf(candidate))) continue;
      m_combo->SetSelectedIndex(static_cast<LONG>(row));
      swatch = candidate;
    }
    // No equal row: a swatch of the combo's face size is made for the closed combo, and the
    // selection and text are cleared.
    if (!swatch) {
      swatch = LBitmap::ApplyColorizer(colorizer, 1.0f, width, height, nullptr, nullptr);
      m_combo->SetSelectedIndex(-1);
      // The control's text alone: the combo box's own SetText would look for a row of that text.
      m_combo->LControl::SetText(String());
    }
    m_combo->SetAllLooksOverlayBitmap(swatch, Fit, false);
  }
  m_updating = false;
  return 0;
}

RGBAColor LColorizerColorSelectorPanel::PickedRowColor(LONG row) const {
  // The row's colorizer colour, or a default RGBAColor for a row without one.
  const LColorizer* colorizer = ColorizerOf(SwatchOf(m_combo->GetItemAt(static_cast<ULONG>(row))));
  RGBAColor color = colorizer ? colorizer->GetColor() : RGBAColor();
  const ULONG alpha = ChannelOf(*m_alpha);
  // An alpha field of 0 keeps the row's own alpha; any other value, say 128, replaces it with 128
  // times RGBAColor::Factor.
  if (alpha != 0) color.alpha = static_cast<float>(alpha) * RGBAColor::Factor;
  return color;
}

NHRESULT LColorizerColorSelectorPanel::OnChildChangeNotification(const NotificationDistributorRCPtr& distributor,
                                                                 const ConstNotificationRCPtr& /*notification*/) {
  // Ignored until ready and while SetColor fills the children, so its own writes do not loop back
  // here.
  if (!IsReady() || m_updating) return 1;
  const RCPtr<LControl> self(this);
  RGBAColor color;
  // Read before the source is known: a combo change with no row selected (-1) falls through to the
  // fields' colour, as does a change of any field.
  const LONG row = m_combo->GetSelectedIndex();
  if (IsFrom(distributor, m_combo) && row >= 0) {
    color = PickedRowColor(row);
  } else if (IsFrom(distributor, m_hexText)) {
    color.Parse(m_hexText->GetText().ToNarrow().GetCString());
  } else {
    GetColor(color);
  }
  // Shown everywhere first, then announced; SetColor itself emits nothing.
  SetColor(color);
  Emit(NID_VALUE_CHANGE);
  return 1;
}

}  // namespace Qv
