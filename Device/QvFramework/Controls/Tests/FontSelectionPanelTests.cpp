// The font selection panel from the designer skin's template, on fixture fonts whose faces carry
// table names: loading a descriptor field by field, overriding and inheriting, reading it back,
// and one announcement per user action. The installed families are enumerated once per process,
// so this program has the fixture folder from its first test on.
#include "Device/QvFramework/Application/Font.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Testing/ValuePanelFixture.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Platform/Win32/Windows/Gdi.h"
#include "Platform/Win32/Windows/Testing/FontFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

namespace QvFontSelectionPanelTests {
namespace {

using Qv::RCPtr;
using Wide = Qv::StringT<WCHAR, char>;
using Font = Qv::RCPtr<Qv::LFontDescriptor>;

// The root name of the panel in the skin template, used both to open the panel normally and under
// the application skin editor.
constexpr char16_t PanelRoot[] = u"panelFontSelection";

// A fonts folder with faces renamed to four families of the table, one through its "Regular"
// full name, and one face of no table family; made once.
const std::string& FixtureFonts() {
  // A function-local static, so the folder is created and filled once per process; an empty string
  // signals that mkdtemp failed, and SetUp asserts against that.
  static const std::string folder = [] {
    // mkdtemp replaces the trailing XXXXXX inside the buffer, so path holds the created folder's
    // name afterwards.
    std::string path = (std::filesystem::temp_directory_path() / "kestrel-value-fonts-XXXXXX").string();
    if (mkdtemp(path.data()) == nullptr) return std::string();
    using namespace Platform::Win32::Testing;
    // Each file is the same Liberation Sans face renamed through its full name. "Nunito Regular"
    // checks that a family listed as "Nunito" is matched through its Regular full name.
    for (const char* name : {"Verdana", "Tahoma", "Nunito Regular", "Arial"}) {
      WriteFontWithFullName(kLiberationSansRegular, path + "/" + name + ".ttf", name);
    }
    // Copied unchanged, so its family stays outside the table and must not appear in the list.
    std::filesystem::copy_file(kDejaVuSans, path + "/dejavu.ttf");
    return path;
  }();
  return folder;
}

// In these tests Style and the overflows of -1, and a Size of 0, stand for inherited values, as
// the all-inherited round-trip case shows.
Font MakeFont(const char16_t* family, LONG style, float size, bool relative, LONG xOverflow, LONG yOverflow) {
  const Font font(new Qv::LFontDescriptor());
  font->Family = family;
  font->Style = style;
  font->Size = size;
  font->SizeIsRelative = relative;
  font->XOverflow = xOverflow;
  font->YOverflow = yOverflow;
  return font;
}

// Converts to std::u16string so gtest can compare the values and print them on failure.
std::u16string Text(const Wide& text) { return text.GetCString(); }

class FontSelectionPanelTest : public Qv::Testing::ValuePanelFixture {
 protected:
  void SetUp() override {
    ValuePanelFixture::SetUp();
    ASSERT_FALSE(FixtureFonts().empty());
    // The override must be in place before OpenPanel, because the panel fills its family combo
    // from the installed fonts when it opens.
    Platform::Win32::SetFontsFolderOverride(FixtureFonts());
    panel_ = OpenPanel<Qv::LFontSelectionPanel>(PanelRoot);
    ASSERT_TRUE(panel_);
  }
  void TearDown() override {
    // Releases the panel before the fixture tears down; the fonts override is reset afterwards so
    // later tests see the default folder.
    panel_ = nullptr;
    ValuePanelFixture::TearDown();
    Platform::Win32::SetFontsFolderOverride({});
  }

  RCPtr<Qv::LButton> Button(const Path& path) { return Find<Qv::LButton>(path); }
  RCPtr<Qv::LComboBox> Combo(const WCHAR* name) { return Find<Qv::LComboBox>({name}); }
  double Size() {
    const RCPtr<Qv::LNumericUpDown> field = Find<Qv::LNumericUpDown>({u"numericUpDownFontSize"});
    // Maps the field's normalized position back through its own conversion, so the result is the
    // size the field shows, such as 12 for the application font.
    return field->NormalizedToValue(field->GetNormalizedValue());
  }
  // Loads the font over the application font (Verdana, bold, 12 pt, wrap, expand).
  QVRESULT Load(const Font& font, const Font& parent = nullptr, bool fromParent = false) {
    // appFont_ is always passed as the application font, so inherited fields show Verdana, style
    // 1, 12 pt and overflow indexes 2 and 1.
    return panel_->SetFontDescriptor(font, appFont_, parent, fromParent);
  }
  Font Read(bool* fromParent = nullptr) {
    Font font;
    // Starts as true so a caller can see whether GetFontDescriptor cleared it; the call is
    // expected to return 0.
    bool inherits = true;
    EXPECT_EQ(panel_->GetFontDescriptor(font, inherits), 0);
    if (fromParent != nullptr) *fromParent = inherits;
    return font;
  }

  RCPtr<Qv::LFontSelectionPanel> panel_;
  const Font appFont_ = MakeFont(u"Verdana", 1, 12.0f, false, 2, 1);
};

TEST_F(FontSelectionPanelTest, FamiliesAreTheInstalledOnesOfTheTableInTableOrder) {
  Qv::Array<Wide> names;
  EXPECT_EQ(Qv::LFontSelectionPanel::GetFontFamilyNames(names), 0);
  std::vector<std::u16string> families;
  for (ULONG index = 0; index < names.GetCount(); ++index) families.push_back(Text(names.GetAt(index)));
  // "Nunito" is installed as "Nunito Regular"; DejaVu Sans is no family of the table.
  const std::vector<std::u16string> expected = {u"Arial", u"Nunito", u"Tahoma", u"Verdana"};
  EXPECT_EQ(families, expected);
  // The family combo must list the same names in the same order as GetFontFamilyNames.
  const RCPtr<Qv::LListBox> list = Combo(u"comboBoxFont")->GetListBox();
  ASSERT_EQ(list->GetItemCount(), expected.size());
  for (ULONG index = 0; index < list->GetItemCount(); ++index) {
    EXPECT_EQ(Text(list->GetItemAt(index)->ToString()), expected[index]);
  }
}

// The families are enumerated once per process: the check runs in a process of its own, whose
// fixture opens no panel before the fonts folder is empty.
class FontFamiliesTest : public Qv::Testing::ValuePanelFixture {};

TEST_F(FontFamiliesTest, AnEmptyFontsFolderGivesFailAndAnEmptyFamilyCombo) {
  // With the "threadsafe" style, the death test reruns the test program in a fresh child process,
  // so family enumeration starts over there with the empty folder.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_FALSE(FixtureFonts().empty());
  // The empty folder sits inside the fixture folder, which must exist first.
  const std::string empty = FixtureFonts() + "/empty";
  std::filesystem::create_directories(empty);
  // The body runs in the child, so all four conditions are folded into one exit code; std::_Exit
  // ends the child without running destructors or exit handlers.
  EXPECT_EXIT(
      {
        Platform::Win32::SetFontsFolderOverride(empty);
        Qv::Array<Wide> names;
        const QVRESULT result = Qv::LFontSelectionPanel::GetFontFamilyNames(names);
        const RCPtr<Qv::LFontSelectionPanel> panel = OpenPanel<Qv::LFontSelectionPanel>(PanelRoot);
        const RCPtr<Qv::LComboBox> families = Find<Qv::LComboBox>({u"comboBoxFont"});
        const bool emptyCombo = families && families->GetListBox()->GetItemCount() == 0;
        std::_Exit(result == E_FAIL && names.GetCount() == 0 && panel && emptyCombo ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(FontSelectionPanelTest, TheStyleComboHoldsSixteenStylesAlways) {
  EXPECT_EQ(Combo(u"comboBoxStyle")->GetListBox()->GetItemCount(), 16u);
  EXPECT_EQ(Text(Combo(u"comboBoxStyle")->GetItemAt(15)->ToString()), u"STRIKEOUT_UNDERLINE_BOLD_ITALIC");
  // Three x entries and two y entries are why overflow values 3 and 7 fall past the lists in the
  // round-trip cases.
  EXPECT_EQ(Combo(u"comboBoxXTextOverflow")->GetListBox()->GetItemCount(), 3u);
  EXPECT_EQ(Combo(u"comboBoxYTextOverflow")->GetListBox()->GetItemCount(), 2u);
}

TEST_F(FontSelectionPanelTest, ASizeOfZeroOrBelowOrNoNumberShowsTheInheritedSize) {
  // Zero, a negative size and NaN all count as unset. The override is released, the disabled field
  // shows the application's 12, relative stays disabled, and the size reads back as 0.
  for (float size : {0.0f, -4.0f, std::numeric_limits<float>::quiet_NaN()}) {
    SCOPED_TRACE(size);
    ASSERT_EQ(Load(MakeFont(u"", -1, size, false, -1, -1)), 0);
    EXPECT_FALSE(Button({u"buttonOverrideFontSize"})->IsOn());
    EXPECT_EQ(Size(), 12.0);
    EXPECT_FALSE(Find<Qv::LNumericUpDown>({u"numericUpDownFontSize"})->IsEnabled());
    EXPECT_FALSE(Button({u"buttonIsRelative"})->IsEnabled());
    EXPECT_EQ(Read()->Size, 0.0f);
  }
}

TEST_F(FontSelectionPanelTest, AnAbsoluteSizeLeavesRelativeDisabledUntilTheOverrideIsPressedAgain) {
  ASSERT_EQ(Load(MakeFont(u"", -1, 14.0f, false, -1, -1)), 0);
  EXPECT_TRUE(Button({u"buttonOverrideFontSize"})->IsOn());
  EXPECT_EQ(Size(), 14.0);
  EXPECT_FALSE(Button({u"buttonIsRelative"})->IsEnabled());
  // Releasing the override shows the inherited 12 and keeps relative disabled; pressing it again
  // is what enables relative.
  Click({u"buttonOverrideFontSize"});
  EXPECT_FALSE(Button({u"buttonIsRelative"})->IsEnabled());
  EXPECT_EQ(Size(), 12.0);
  Click({u"buttonOverrideFontSize"});
  EXPECT_TRUE(Button({u"buttonOverrideFontSize"})->IsOn());
  EXPECT_TRUE(Button({u"buttonIsRelative"})->IsEnabled());
}

TEST_F(FontSelectionPanelTest, InheritingWithoutParentFontKeepsTheParentValuesHeldBefore) {
  // The first load records Tahoma, style 2, 20 pt as the parent. The second load passes no parent,
  // yet keeps those values, and its from-parent button stays on but disabled.
  ASSERT_EQ(Load(MakeFont(u"", -1, 0.0f, false, -1, -1), MakeFont(u"Tahoma", 2, 20.0f, false, -1, -1), true), 0);
  EXPECT_EQ(Size(), 20.0);
  ASSERT_EQ(Load(MakeFont(u"", -1, 0.0f, false, -1, -1), nullptr, true), 0);
  EXPECT_TRUE(Button({u"inheritsFromPanel", u"buttonFromParent"})->IsOn());
  EXPECT_FALSE(Button({u"inheritsFromPanel", u"buttonFromParent"})->IsEnabled());
  EXPECT_EQ(Size(), 20.0);
  EXPECT_EQ(Text(Combo(u"comboBoxFont")->GetText()), u"Tahoma");
  EXPECT_EQ(Combo(u"comboBoxStyle")->GetSelectedIndex(), 2);
  bool fromParent = false;
  Read(&fromParent);
  EXPECT_TRUE(fromParent);
}

TEST_F(FontSelectionPanelTest, LoadingWithTheFlagClearLeavesTheParentRecordAsItWas) {
  ASSERT_EQ(Load(MakeFont(u"", -1, 0.0f, false, -1, -1), MakeFont(u"Tahoma", 2, 20.0f, false, -1, -1), true), 0);
  // Loading with fromParent false and an Arial 40 pt parent leaves the recorded parent at Tahoma
  // 20 pt. So switching to the parent and releasing the size override shows 20, not 40 or the
  // application's 12.
  ASSERT_EQ(Load(MakeFont(u"", -1, 30.0f, false, -1, -1), MakeFont(u"Arial", 0, 40.0f, false, -1, -1), false), 0);
  EXPECT_TRUE(Button({u"inheritsFromPanel", u"buttonFromParent"})->IsEnabled());
  Button({u"inheritsFromPanel", u"buttonFromParent"})->SetOn(true);
  Click({u"buttonOverrideFontSize"});
  EXPECT_EQ(Size(), 20.0);
}

TEST_F(FontSelectionPanelTest, YOverflowOneWithXInheritedRoundTrips) {
  ASSERT_EQ(Load(MakeFont(u"", -1, 0.0f, false, -1, 1)), 0);
  EXPECT_FALSE(Button({u"buttonOverrideXTextOverflow"})->IsOn());
  EXPECT_TRUE(Button({u"buttonOverrideYTextOverflow"})->IsOn());
  // The inherited x overflow shows the application's.
  EXPECT_EQ(Combo(u"comboBoxXTextOverflow")->GetSelectedIndex(), 2);
  const Font font = Read();
  EXPECT_EQ(font->XOverflow, -1);
  EXPECT_EQ(font->YOverflow, 1);
}

TEST_F(FontSelectionPanelTest, RelativeSizeShowsZeroAndReleasedRestoresTheInheritedSize) {
  // Loaded relative at 1.5. Releasing relative shows the inherited 12, and pressing it again shows
  // 0, so the read-back size is 0 rather than 1.5.
  ASSERT_EQ(Load(MakeFont(u"", -1, 1.5f, true, -1, -1)), 0);
  EXPECT_TRUE(Button({u"buttonIsRelative"})->IsEnabled());
  Click({u"buttonIsRelative"});
  EXPECT_FALSE(Button({u"buttonIsRelative"})->IsOn());
  EXPECT_EQ(Size(), 12.0);
  Click({u"buttonIsRelative"});
  EXPECT_EQ(Size(), 0.0);
  const Font font = Read();
  EXPECT_TRUE(font->SizeIsRelative);
  EXPECT_EQ(font->Size, 0.0f);
}

TEST_F(FontSelectionPanelTest, ASizeOutsideTheRangeReadsBackAsTheNearerBound) {
  const struct {
    float size;
    float read;
  } cases[] = {{120.0f, 96.0f}, {std::numeric_limits<float>::infinity(), 96.0f}, {0.25f, 0.25f}, {95.5f, 95.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    ASSERT_EQ(Load(MakeFont(u"", -1, c.size, false, -1, -1)), 0);
    EXPECT_EQ(Read()->Size, c.read);
  }
}

TEST_F(FontSelectionPanelTest, AnUnlistedFamilyClearsTheSelectionButKeepsTheShownText) {
  ASSERT_EQ(Load(MakeFont(u"Tahoma", -1, 0.0f, false, -1, -1)), 0);
  // After Tahoma, a family not in the list clears the selection, but the text stays "Tahoma" and
  // that is what GetFontDescriptor reports.
  ASSERT_EQ(Load(MakeFont(u"Comic Sans MS", -1, 0.0f, false, -1, -1)), 0);
  EXPECT_EQ(Combo(u"comboBoxFont")->GetSelectedIndex(), -1);
  EXPECT_EQ(Text(Combo(u"comboBoxFont")->GetText()), u"Tahoma");
  EXPECT_EQ(Text(Read()->Family), u"Tahoma");
}

TEST_F(FontSelectionPanelTest, EveryFieldOverriddenOrInheritedSurvivesSetThenGet) {
  const struct {
    const char* rule;
    Font font;
    // What comes back where the skin offers no such value.
    Font read;
  } cases[] = {
      {"all inherited", MakeFont(u"", -1, 0.0f, false, -1, -1), nullptr},
      {"all overridden", MakeFont(u"Arial", 5, 10.5f, false, 0, 0), nullptr},
      {"relative size", MakeFont(u"", -1, 2.0f, true, -1, -1), nullptr},
      {"family through its regular name", MakeFont(u"Nunito", -1, 0.0f, false, -1, -1), nullptr},
      {"last style and wrap", MakeFont(u"Verdana", 15, 96.0f, false, 2, 1), nullptr},
      {"style past the list: none selected", MakeFont(u"", 16, 0.0f, false, -1, -1),
       MakeFont(u"", -1, 0.0f, false, -1, -1)},
      {"overflows past the lists", MakeFont(u"", -1, 0.0f, false, 3, 7), MakeFont(u"", -1, 0.0f, false, -1, -1)},
      {"negative style other than unset", MakeFont(u"", -5, 0.0f, false, -1, -1),
       MakeFont(u"", -1, 0.0f, false, -1, -1)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_EQ(Load(c.font), 0);
    // A null read means the loaded font must come back unchanged. Otherwise, as for style 16 or -5
    // and overflows 3 and 7, the value outside the lists comes back as inherited (-1).
    const Font& expected = c.read ? c.read : c.font;
    const Font font = Read();
    EXPECT_EQ(Text(font->Family), Text(expected->Family));
    EXPECT_EQ(font->Style, expected->Style);
    EXPECT_EQ(font->Size, expected->Size);
    EXPECT_EQ(font->SizeIsRelative, expected->SizeIsRelative);
    EXPECT_EQ(font->XOverflow, expected->XOverflow);
    EXPECT_EQ(font->YOverflow, expected->YOverflow);
  }
}

TEST_F(FontSelectionPanelTest, OneUserActionIsOneAnnouncementAndLoadingIsNone) {
  // Loading itself must announce nothing, so the count is still 0 afterwards.
  ASSERT_EQ(Load(MakeFont(u"Arial", 1, 10.0f, true, 0, 0), MakeFont(u"Tahoma", 0, 11.0f, false, -1, -1), false), 0);
  EXPECT_EQ(Announcements(), 0);
  const struct {
    const char* action;
    std::function<void()> act;
    int announcements;
  } cases[] = {
      {"override name released", [this] { Click({u"buttonOverrideFontName"}); }, 1},
      {"override name pressed", [this] { Click({u"buttonOverrideFontName"}); }, 1},
      {"style chosen", [this] { Combo(u"comboBoxStyle")->SetSelectedIndex(3); }, 1},
      {"relative released", [this] { Click({u"buttonIsRelative"}); }, 1},
      {"override size released", [this] { Click({u"buttonOverrideFontSize"}); }, 1},
      {"override x overflow released", [this] { Click({u"buttonOverrideXTextOverflow"}); }, 1},
      {"from parent pressed", [this] { Click({u"inheritsFromPanel", u"buttonFromParent"}); }, 1},
      // Its radio partner's change announces a switch of source; its own change alone is silent.
      {"from application released alone", [this] { Button({u"inheritsFromPanel", u"buttonFromApp"})->SetOn(false); }, 0},
      {"from application pressed alone", [this] { Button({u"inheritsFromPanel", u"buttonFromApp"})->SetOn(true); }, 1},
      {"a load", [this] { Load(MakeFont(u"Verdana", 2, 9.0f, false, 1, 1)); }, 0},
  };
  // The cases run in order on one panel, each acting on the state the previous one left; for
  // example, the second override-name click presses the button the first released.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Announcements is cumulative, so each case is measured as the difference from before its
    // action.
    const int before = Announcements();
    c.act();
    EXPECT_EQ(Announcements() - before, c.announcements);
  }
}

TEST_F(FontSelectionPanelTest, UnderTheApplicationEditorTheOverrideButtonsNameTheApplicationFont) {
  // The default skin texts are saved first, so the texts under the application skin editor can be
  // shown to differ from them.
  const std::u16string skinTexts[] = {Text(Button({u"buttonOverrideFontName"})->GetText()),
                                      Text(Button({u"buttonOverrideFontStyle"})->GetText()),
                                      Text(Button({u"buttonOverrideFontSize"})->GetText())};
  // Reopening the panel under the application skin editor must give each override button its
  // localized application-font label, which is non-empty and differs from the default text.
  panel_ = MakePanelUnder<Qv::LFontSelectionPanel>(PanelRoot, u"dialogAppSkinEditor");
  ASSERT_TRUE(panel_);
  const char16_t* const ids[] = {u"LABEL_APP_FONT_NAME", u"LABEL_APP_FONT_STYLE", u"LABEL_APP_FONT_SIZE"};
  const char16_t* const buttons[] = {u"buttonOverrideFontName", u"buttonOverrideFontStyle", u"buttonOverrideFontSize"};
  for (int index = 0; index < 3; ++index) {
    SCOPED_TRACE(index);
    const RCPtr<Qv::LButton> button = Button({buttons[index]});
    EXPECT_FALSE(button->GetLocalizedString(ids[index]).IsEmpty());
    EXPECT_EQ(Text(button->GetText()), Text(button->GetLocalizedString(ids[index])));
    EXPECT_NE(Text(button->GetText()), skinTexts[index]);
  }
}

TEST_F(FontSelectionPanelTest, BeforeAnyFontIsSuppliedTheInheritedValuesAreUnset) {
  // Both the application font and the parent are null. Every combo is then unselected and the size
  // shows 0, whether or not inheriting from the parent is requested.
  ASSERT_EQ(panel_->SetFontDescriptor(MakeFont(u"", -1, 0.0f, false, -1, -1), nullptr, nullptr, false), 0);
  EXPECT_EQ(Combo(u"comboBoxFont")->GetSelectedIndex(), -1);
  EXPECT_EQ(Combo(u"comboBoxStyle")->GetSelectedIndex(), -1);
  EXPECT_EQ(Combo(u"comboBoxXTextOverflow")->GetSelectedIndex(), -1);
  EXPECT_EQ(Combo(u"comboBoxYTextOverflow")->GetSelectedIndex(), -1);
  EXPECT_EQ(Size(), 0.0);
  ASSERT_EQ(panel_->SetFontDescriptor(MakeFont(u"", -1, 0.0f, false, -1, -1), nullptr, nullptr, true), 0);
  EXPECT_EQ(Size(), 0.0);
}

TEST_F(FontSelectionPanelTest, AChildUnregisteredFromThePanelsTableIsHeardNoMore) {
  ASSERT_EQ(Load(MakeFont(u"Arial", 1, 10.0f, false, 0, 0)), 0);
  const RCPtr<Qv::LComboBox> styles = Combo(u"comboBoxStyle");
  // Once the style combo is unregistered for selection changes, choosing a style announces
  // nothing. The name override click still announces once, so the total becomes 1, since the load
  // before it announced nothing.
  EXPECT_EQ(panel_->UnregisterForNotification(Qv::NotificationDistributorRCPtr(styles), Qv::NID_SELECTION_CHANGE), 0);
  styles->SetSelectedIndex(4);
  EXPECT_EQ(Announcements(), 0);
  Click({u"buttonOverrideFontName"});
  EXPECT_EQ(Announcements(), 1);
}

TEST_F(FontSelectionPanelTest, WithoutItsChildrenThePanelFailsAndStaysSilent) {
  // A child of another class counts as missing.
  const RCPtr<Qv::LFontSelectionPanel> bare(new Qv::LFontSelectionPanel(nullptr, u"bare"));
  const RCPtr<Qv::LControl> misclassed(new Qv::LControl(bare, u"buttonOverrideFontName"));
  EXPECT_EQ(bare->Initialize(), E_FAIL);
  Font font;
  bool inherits = false;
  // GetFontDescriptor fails and leaves the out font null.
  EXPECT_EQ(bare->GetFontDescriptor(font, inherits), E_FAIL);
  EXPECT_FALSE(font);
  EXPECT_EQ(bare->SetFontDescriptor(MakeFont(u"Arial", 1, 10.0f, false, 0, 0), appFont_, nullptr, false), E_FAIL);
  // A null font gives E_INVALIDARG instead of the E_FAIL that a real font gets.
  EXPECT_EQ(bare->SetFontDescriptor(nullptr, appFont_, nullptr, false), E_INVALIDARG);
  // A notification from the misclassed child returns 1.
  EXPECT_EQ(bare->OnChildChangeNotification(Qv::NotificationDistributorRCPtr(misclassed), nullptr), 1);
  bare->Destroy();
}

}  // namespace
}  // namespace QvFontSelectionPanelTests
