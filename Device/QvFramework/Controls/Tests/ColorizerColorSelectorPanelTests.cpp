// The colour selector panel from the designer skin's template: a named row, hexadecimal text and
// four channels kept in step, the shared swatches, a colour no row has shown on the closed combo
// (pixels read back from the GDI+ renderer), typing limits, and one announcement per user action.
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/NamedColorTable.h"
#include "Device/QvFramework/Controls/Testing/ValuePanelFixture.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <string>

namespace QvColorSelectorPanelTests {
namespace {

using Qv::RCPtr;
using Wide = Qv::StringT<WCHAR, char>;

// Drives the colour selector panel through a fixture that opens it from the designer skin, finds
// its children by name paths and counts value-change announcements. The tests check how the combo
// row, the hexadecimal box and the R, G, B and A fields stay in step. Actions go through the
// fixture's clicks, typing and key presses, or through the child controls' own setters. Colours
// are read back with GetColor and packed as 0xAARRGGBB. panel_ is opened in SetUp from PanelRoot
// and released before the fixture tears down. A derived fixture edits the skin before loading so
// that the swatch boxes have no size.
constexpr char16_t PanelRoot[] = u"panelColorSelector";

// Copies the string's units into a std::u16string so gtest can compare and print it.
std::u16string Text(const Wide& text) { return text.GetCString(); }

// Linear search of the named colour table that gives -1 when no name matches. The combo takes -1
// for no selection, so Pick with an unknown name clears the combo.
LONG RowOf(const char16_t* name) {
  for (ULONG row = 0; row < Qv::NamedColorCount; ++row) {
    if (std::u16string(Qv::NamedColorTable[row].name) == name) return static_cast<LONG>(row);
  }
  return -1;
}

class ColorSelectorPanelTest : public Qv::Testing::ValuePanelFixture {
 protected:
  // ASSERT_TRUE in SetUp stops the test when the panel fails to open, so the tests may use panel_
  // without checking it.
  void SetUp() override {
    ValuePanelFixture::SetUp();
    panel_ = OpenPanel<Qv::LColorizerColorSelectorPanel>(PanelRoot);
    ASSERT_TRUE(panel_);
  }
  void TearDown() override {
    // The panel is released before the fixture's own teardown so the test holds no reference to it
    // while the fixture closes.
    panel_ = nullptr;
    ValuePanelFixture::TearDown();
  }

  RCPtr<Qv::LCheckedComboBox> Combo() { return Find<Qv::LCheckedComboBox>({u"comboBoxColor"}); }
  RCPtr<Qv::LTextBox> Hex() { return Find<Qv::LTextBox>({u"hexPanel", u"textBox"}); }
  // For example, channel u"R" gives u"numericUpDownR" under rgbPanel.
  RCPtr<Qv::LNumericUpDown> Field(const char16_t* channel) {
    const std::u16string name = std::u16string(u"numericUpDown") + channel;
    return Find<Qv::LNumericUpDown>({u"rgbPanel", name.c_str()});
  }
  double Value(const char16_t* channel) {
    const RCPtr<Qv::LNumericUpDown> field = Field(channel);
    // The field keeps a normalised position, so it is mapped back into the field's range before it
    // is compared with a channel byte.
    return field->NormalizedToValue(field->GetNormalizedValue());
  }
  ULONG Shown() {
    Qv::RGBAColor color;
    // Expects GetColor to succeed. The packed form puts alpha in the top byte and red, green and
    // blue below it, which is how the alpha test splits it.
    EXPECT_EQ(panel_->GetColor(color), 0);
    return color.Pack();
  }
  // The user picks the named row in the combo.
  void Pick(const char16_t* name) { Combo()->SetSelectedIndex(RowOf(name)); }
  // The user types into the emptied hexadecimal text box.
  void TypeHex(const std::string& typed) {
    // A click into the focused box would confirm its text again.
    if (!Hex()->HasFocus()) Click({u"hexPanel", u"textBox"});
    Hex()->SetText(u"");
    Type(typed);
  }
  // The user confirms typed hexadecimal digits.
  void Confirm(const std::string& digits) {
    TypeHex(digits);
    Press(VK_RETURN);
  }

  RCPtr<Qv::LColorizerColorSelectorPanel> panel_;
};

TEST_F(ColorSelectorPanelTest, TheComboListsTheNamedColoursWithTheirSwatchesAndStartsOpaqueBlack) {
  const RCPtr<Qv::LCheckedComboBox> combo = Combo();
  ASSERT_EQ(combo->GetCheckedList()->GetItemCount(), Qv::NamedColorCount);
  for (const char16_t* name : {u"AliceBlue", u"DarkSeaGreen", u"Transparent", u"YellowGreen"}) {
    SCOPED_TRACE(Wide(name).ToNarrow().GetCString());
    const LONG row = RowOf(name);
    EXPECT_EQ(Text(combo->GetItemAt(static_cast<ULONG>(row))->ToString()), name);
    const Qv::ConstRCPtr<Qv::LBitmap> swatch = combo->GetCheckedList()->GetItemCheckBitmap(static_cast<ULONG>(row));
    ASSERT_TRUE(swatch);
    const auto* colorizer = dynamic_cast<const Qv::LColorizer*>(swatch->GetColorizer().Get());
    ASSERT_NE(colorizer, nullptr);
    EXPECT_EQ(colorizer->GetColor().Pack(), Qv::NamedColorTable[row].argb);
  }
  EXPECT_EQ(Shown(), 0xFF000000u);
  EXPECT_EQ(Text(Hex()->GetText()), u"FF000000");
  EXPECT_EQ(combo->GetSelectedIndex(), RowOf(u"Black"));
  EXPECT_TRUE(combo->GetCheckBox()->IsDisplayOnly());
}

TEST_F(ColorSelectorPanelTest, ANamedColourKeepsTheAlphaFieldsAlphaUnlessItIsZero) {
  // Alpha is set before each pick. Coral keeps a field alpha of 255 or 128, but an alpha of 0
  // takes the row's own 0xFF. Transparent's own alpha is 0, so it stays 0x00FFFFFF.
  const struct {
    const char16_t* name;
    double alpha;
    ULONG argb;
  } cases[] = {
      {u"Coral", 255.0, 0xFFFF7F50u},
      {u"Coral", 128.0, 0x80FF7F50u},
      {u"Coral", 0.0, 0xFFFF7F50u},
      {u"Transparent", 0.0, 0x00FFFFFFu},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Wide(c.name).ToNarrow().GetCString());
    // Clearing the combo first makes each pick a change, even when the previous case picked the
    // same row, so each case can expect exactly one announcement.
    Combo()->SetSelectedIndex(-1);
    Field(u"A")->SetRangeValue(c.alpha);
    const int before = Announcements();
    Pick(c.name);
    EXPECT_EQ(Announcements() - before, 1);
    EXPECT_EQ(Shown(), c.argb);
    // The channels are taken from the packed value: 0xFFFF7F50 gives R 0xFF, G 0x7F, B 0x50 and A
    // 0xFF.
    EXPECT_EQ(Value(u"R"), static_cast<double>((c.argb >> 16) & 0xFF));
    EXPECT_EQ(Value(u"G"), static_cast<double>((c.argb >> 8) & 0xFF));
    EXPECT_EQ(Value(u"B"), static_cast<double>(c.argb & 0xFF));
    EXPECT_EQ(Value(u"A"), static_cast<double>(c.argb >> 24));
  }
  // The box shows the last case, Transparent, as eight upper-case digits with alpha first.
  EXPECT_EQ(Text(Hex()->GetText()), u"00FFFFFF");
}

TEST_F(ColorSelectorPanelTest, ConfirmedHexadecimalDigitsGiveTheirColourAndSelectAnEqualRow) {
  // Six digits, 00FF00, give 0x0000FF00 with alpha zero. Two digits, 80, give only the alpha byte,
  // and three digits give zero. A row is chosen only when all four bytes equal one, so 00FF00
  // selects no row while FF00FF00 selects Lime.
  const struct {
    const char* typed;
    ULONG argb;
    LONG row;
  } cases[] = {
      {"00FF00", 0x0000FF00u, -1},
      {"FF00FF00", 0xFF00FF00u, RowOf(u"Lime")},
      {"80", 0x80000000u, -1},
      {"FFFF7F50", 0xFFFF7F50u, RowOf(u"Coral")},
      {"123", 0x00000000u, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    const int before = Announcements();
    // Confirm goes through the focused box and Enter, as a user would, and exactly one
    // announcement is expected for each confirmation.
    Confirm(c.typed);
    EXPECT_EQ(Announcements() - before, 1);
    EXPECT_EQ(Shown(), c.argb);
    EXPECT_EQ(Combo()->GetSelectedIndex(), c.row);
  }
}

TEST_F(ColorSelectorPanelTest, OnlyEightUpperCaseHexadecimalDigitsCanBeTyped) {
  // Lower-case a to d and X, Y are refused rather than upper-cased. Of the remaining digits 1 to
  // 9, the ninth is refused at the eight-digit limit, which leaves 12345678.
  TypeHex("ab12cdXY3456789");
  EXPECT_EQ(Text(Hex()->GetText()), u"12345678");
}

TEST_F(ColorSelectorPanelTest, AFieldValueCountsTruncated) {
  // 127.9 counts as 127 (0x7F). Starting from opaque black, the box then reads FF7F0000.
  Field(u"R")->SetRangeValue(127.9);
  EXPECT_EQ((Shown() >> 16) & 0xFF, 127u);
  EXPECT_EQ(Text(Hex()->GetText()), u"FF7F0000");
}

TEST_F(ColorSelectorPanelTest, AColourOfNoRowClearsTheComboAndShowsItsOwnSwatchOnTheClosedCombo) {
  Pick(u"Coral");
  // The test expects 0xFF345678 to match no row, so the selection and the combo text are cleared
  // after the Coral pick.
  ASSERT_EQ(panel_->SetColor(Qv::RGBAColor(0xFF345678u)), 0);
  EXPECT_EQ(Combo()->GetSelectedIndex(), -1);
  EXPECT_TRUE(Combo()->GetText().IsEmpty());
  EXPECT_EQ(Text(Hex()->GetText()), u"FF345678");
  // The closed combo draws a swatch of the set colour. Only the low 24 bits are compared, so the
  // alpha read back from the renderer does not matter.
  EXPECT_EQ(ShownPixelAtCentreOf({u"comboBoxColor"}) & 0xFFFFFFu, 0x345678u);
  ASSERT_EQ(panel_->SetColor(Qv::RGBAColor(0x12345678u)), 0);
  EXPECT_EQ(Text(Hex()->GetText()), u"12345678");
  EXPECT_EQ(Combo()->GetSelectedIndex(), -1);
  // The one announcement is the earlier Pick; neither SetColor adds one.
  EXPECT_EQ(Announcements(), 1);
}

TEST_F(ColorSelectorPanelTest, ASecondPanelSharesTheSwatchesAndOutlivesTheFirst) {
  // The first row's swatch of this panel, compared by pointer with the second panel's.
  const Qv::ConstRCPtr<Qv::LBitmap> first = Combo()->GetCheckedList()->GetItemCheckBitmap(0);
  const RCPtr<Qv::LColorizerColorSelectorPanel> second = Open<Qv::LColorizerColorSelectorPanel>(PanelRoot);
  ASSERT_TRUE(second);
  const RCPtr<Qv::LCheckedComboBox> secondCombo =
      RCPtr<Qv::LCheckedComboBox>(dynamic_cast<Qv::LCheckedComboBox*>(second->GetChild(u"comboBoxColor").Get()));
  ASSERT_TRUE(secondCombo);
  EXPECT_EQ(secondCombo->GetCheckedList()->GetItemCheckBitmap(0).Get(), first.Get());
  // The second panel gets a counter of its own for value-change announcements, so its pick can be
  // counted after the first panel is gone.
  const RCPtr<Qv::Testing::AnnouncementCounter> announcements(
      new Qv::Testing::AnnouncementCounter(RCPtr<Qv::LControl>(second), Qv::NID_VALUE_CHANGE));
  // Closing the first panel leaves the second one's picks working.
  panel_ = nullptr;
  // panel_ is dropped before Close so that no reference held by the test keeps the first panel
  // alive while it closes.
  Close();
  secondCombo->SetSelectedIndex(RowOf(u"Coral"));
  EXPECT_EQ(secondCombo->GetSelectedIndex(), RowOf(u"Coral"));
  EXPECT_EQ(Text(secondCombo->GetText()), u"Coral");
  EXPECT_EQ(announcements->count, 1);
}

TEST_F(ColorSelectorPanelTest, SettingAColourAnnouncesNothing) {
  // Three colours are set, one of them a table row, followed by one colour with out-of-range
  // channels; none of them is announced.
  for (ULONG argb : {0xFFFF7F50u, 0x00FFFFFFu, 0x12345678u}) panel_->SetColor(Qv::RGBAColor(argb));
  // NaN red becomes 0, green 2.0 clamps to 0xFF, blue -1.0 becomes 0 and alpha 0.5 becomes 0x7F,
  // which gives the 0x7F00FF00 expected below.
  panel_->SetColor(Qv::RGBAColor(std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f, 0.5f));
  EXPECT_EQ(Shown(), 0x7F00FF00u);
  EXPECT_EQ(Announcements(), 0);
}

TEST_F(ColorSelectorPanelTest, WithoutItsChildrenThePanelFailsAndStaysSilent) {
  // Built with no parent and no template, so the panel has none of its named children except the
  // plain control added next.
  const RCPtr<Qv::LColorizerColorSelectorPanel> bare(new Qv::LColorizerColorSelectorPanel(nullptr, u"bare"));
  // A child named like the combo but of the base control class, so a lookup by name finds it,
  // though not as a combo.
  const RCPtr<Qv::LControl> misclassed(new Qv::LControl(bare, u"comboBoxColor"));
  EXPECT_EQ(bare->Initialize(), E_FAIL);
  Qv::RGBAColor color(0.5f, 0.5f, 0.5f, 0.5f);
  // On failure the colour passed in is left as it was.
  EXPECT_EQ(bare->GetColor(color), E_FAIL);
  EXPECT_EQ(color, Qv::RGBAColor(0.5f, 0.5f, 0.5f, 0.5f));
  EXPECT_EQ(bare->SetColor(color), E_FAIL);
  // Expects 1 for a change notification from the child of the wrong class.
  EXPECT_EQ(bare->OnChildChangeNotification(Qv::NotificationDistributorRCPtr(misclassed), nullptr), 1);
  // Destroy is called directly because this panel was never opened through the fixture.
  bare->Destroy();
}

// A skin whose colour rows have swatch boxes of no size.
class ColorSelectorZeroSwatchTest : public ColorSelectorPanelTest {
 protected:
  ColorSelectorZeroSwatchTest() {
    // Only the Framework.Skinning.appskin file is edited. Every file, changed or not, returns
    // true.
    skinEdit_ = [](const std::string& relative, std::string& content) {
      if (relative.find("Framework.Skinning.appskin") == std::string::npos) return true;
      nlohmann::json skin = nlohmann::json::parse(content);
      // In every record with skin Designer.ColorRow, each sub-control's absolute size is set to 0
      // on both axes.
      for (nlohmann::json& record : skin["controls"]) {
        if (record["skin"] != "Designer.ColorRow") continue;
        for (nlohmann::json& child : record["subControls"]) {
          child["layout"]["xPlacement"]["size"]["absOffset"] = 0;
          child["layout"]["yPlacement"]["size"]["absOffset"] = 0;
        }
      }
      // The edited JSON replaces the file's content.
      content = skin.dump();
      return true;
    };
  }
};

TEST_F(ColorSelectorZeroSwatchTest, SwatchBoxesOfNoSizeGiveSwatchesOfOnePixel) {
  const Qv::ConstRCPtr<Qv::LBitmap> swatch = Combo()->GetCheckedList()->GetItemCheckBitmap(0);
  ASSERT_TRUE(swatch);
  // A swatch box of no size still yields a one-pixel bitmap, and picks still give their colour.
  EXPECT_EQ(swatch->GetWidth(), 1);
  EXPECT_EQ(swatch->GetHeight(), 1);
  Pick(u"Coral");
  EXPECT_EQ(Shown(), 0xFFFF7F50u);
}

}  // namespace
}  // namespace QvColorSelectorPanelTests
