// The size-or-position panel from the designer skin's three templates: the reference lists of
// child and top-level controls, records loaded and read back (whole numbers, clamped values, the
// sibling measures), wrong modes, the sibling group opened and closed on virtual time, and one
// announcement per user action.
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"
#include "Device/QvFramework/Controls/Testing/ValuePanelFixture.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace QvSizeOrPositionPanelTests {
namespace {

using Qv::RCPtr;
using Wide = Qv::StringT<WCHAR, char>;

// Template names handed to OpenPanel. The first test checks that the position template gives mode
// 0 and both size templates give mode 1.
constexpr char16_t PositionTemplate[] = u"panelPosition";
constexpr char16_t SizeTemplate[] = u"panelSizeToControl";
constexpr char16_t LimitTemplate[] = u"panelMinMaxSizeToControl";

// Copies the framework string into a std::u16string so gtest can compare and print it.
std::u16string Text(const Wide& text) { return text.GetCString(); }

// Builds the sibling-name list passed to SetPosition and SetSize. An empty initializer gives an
// empty list, which the wrong-mode and clamping tests use.
Qv::StringArrayT<WCHAR, char> Siblings(std::initializer_list<const char16_t*> names) {
  Qv::StringArrayT<WCHAR, char> siblings;
  for (const char16_t* name : names) siblings.AddItem(name);
  return siblings;
}

// Sets only the fields these tests vary; every other field keeps the LayoutPosition default.
Qv::LayoutPosition Position(LONG kind, const char16_t* name, double absolute = 0.0, float anchor = 0.0f) {
  Qv::LayoutPosition position;
  position.ReferenceKind = kind;
  position.ReferenceName = name;
  position.AbsoluteOffset = absolute;
  position.Anchor = anchor;
  return position;
}

Qv::LayoutSize Size(LONG kind, const char16_t* name, double absolute = 0.0) {
  Qv::LayoutSize size;
  size.Kind = kind;
  size.ReferenceName = name;
  size.AbsoluteOffset = absolute;
  return size;
}

// Keeps the opened panel in panel_ so the helpers and the action lambdas act on the current panel.
// Each Open replaces the previous one.
class SizeOrPositionPanelTest : public Qv::Testing::ValuePanelFixture {
 protected:
  RCPtr<Qv::LSizeOrPositionPanel> Open(const char16_t* name) {
    panel_ = OpenPanel<Qv::LSizeOrPositionPanel>(name);
    return panel_;
  }
  // The reference combo box has one name in the position template and another in the size
  // templates. Trying the position name first lets one helper serve all three templates.
  RCPtr<Qv::LComboBox> References() {
    const RCPtr<Qv::LComboBox> position = Find<Qv::LComboBox>({u"comboBoxPositionToControl"});
    return position ? position : Find<Qv::LComboBox>({u"comboBoxSizeToControl"});
  }
  // Reads the reference list's items as text, in list order, so a test can compare the whole list
  // at once.
  std::vector<std::u16string> Entries() {
    std::vector<std::u16string> entries;
    const RCPtr<Qv::LListBox> list = References()->GetListBox();
    for (ULONG index = 0; index < list->GetItemCount(); ++index) entries.push_back(Text(list->GetItemAt(index)->ToString()));
    return entries;
  }
  // Looks a measure button up by its path inside the sibling-measure group.
  RCPtr<Qv::LButton> Measure(const WCHAR* name) { return Find<Qv::LButton>({u"sizeToSibTypePanel", name}); }
  // The group's height shows whether it is open (its starting height) or closed (zero).
  double MeasuresHeight() { return Find<Qv::LControl>({u"sizeToSibTypePanel"})->GetSize().y; }
  // Drops the fixture's reference to the panel before the base teardown runs.
  void TearDown() override {
    panel_ = nullptr;
    ValuePanelFixture::TearDown();
  }

  RCPtr<Qv::LSizeOrPositionPanel> panel_;
};

// Runs once per template: the mode, the relative field's four decimals and 0.05 step, and the
// absolute field's step of 1. Afterwards the size template must start with the layout measure
// pressed.
TEST_F(SizeOrPositionPanelTest, EachTemplateChoosesItsModeAndTheFieldsTheirRanges) {
  const struct {
    const char16_t* name;
    LONG mode;
  } cases[] = {{PositionTemplate, 0}, {SizeTemplate, 1}, {LimitTemplate, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Wide(c.name).ToNarrow().GetCString());
    ASSERT_TRUE(Open(c.name));
    EXPECT_EQ(panel_->GetMode(), c.mode);
    const RCPtr<Qv::LNumericUpDown> relative = Find<Qv::LNumericUpDown>({u"relativeAbsolutePanel", u"numericUpDownRelativeSize"});
    EXPECT_EQ(relative->GetDecimalPlaces(), 4);
    EXPECT_EQ(relative->GetIncrement(), 0.05);
    EXPECT_EQ(Find<Qv::LNumericUpDown>({u"relativeAbsolutePanel", u"numericUpDownAbsSize"})->GetIncrement(), 1.0);
  }
  ASSERT_TRUE(Open(SizeTemplate));
  EXPECT_TRUE(Measure(u"toSibLayout")->IsOn());
}

// A top-level load (last argument true) lists only the three screen-wide references, ignoring the
// siblings, and disables the docked button. Selecting entry 2 reads back kind 2 with the entry's
// text as the name.
TEST_F(SizeOrPositionPanelTest, ATopLevelPositionOffersScreenWindowAndMousePosition) {
  ASSERT_TRUE(Open(PositionTemplate));
  ASSERT_EQ(panel_->SetPosition(Position(0, u""), Siblings({u"a", u"b"}), true), 0);
  EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"SCREEN", u"ACTIVE_WINDOW", u"MOUSE_POSITION"}));
  EXPECT_FALSE(Find<Qv::LButton>({u"buttonIsDocked"})->IsEnabled());
  References()->SetSelectedIndex(2);
  Qv::LayoutPosition read;
  ASSERT_EQ(panel_->GetPosition(read), 0);
  EXPECT_EQ(read.ReferenceKind, 2);
  EXPECT_EQ(Text(read.ReferenceName), u"MOUSE_POSITION");
}

TEST_F(SizeOrPositionPanelTest, APositionShowsItsReferenceAmongTheSiblings) {
  ASSERT_TRUE(Open(PositionTemplate));
  // With siblings a and b the list is PARENT, CLIENT, a, b. Kind 1 drops the name. Kind 2 selects
  // 2 plus the sibling's index, so b lands on 3. An unknown name falls back to PARENT. A kind
  // above 2 is read as a sibling, so 9 with a selects 2. A negative kind leaves nothing selected
  // and reads back -1.
  const struct {
    const char* rule;
    Qv::LayoutPosition position;
    LONG selected;
    LONG kind;
    std::u16string name;
  } cases[] = {
      {"client", Position(1, u"b"), 1, 1, u""},
      {"a sibling", Position(2, u"b"), 3, 2, u"b"},
      {"an unknown sibling shows the parent", Position(2, u"zz"), 0, 0, u""},
      {"a kind past the list names a sibling", Position(9, u"a"), 2, 2, u"a"},
      {"a negative kind selects none", Position(-3, u"a"), -1, -1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    // The same panel is reloaded for every case, so each load must replace the previous selection
    // entirely.
    ASSERT_EQ(panel_->SetPosition(c.position, Siblings({u"a", u"b"}), false), 0);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"PARENT", u"CLIENT", u"a", u"b"}));
    EXPECT_EQ(References()->GetSelectedIndex(), c.selected);
    Qv::LayoutPosition read;
    ASSERT_EQ(panel_->GetPosition(read), 0);
    EXPECT_EQ(read.ReferenceKind, c.kind);
    EXPECT_EQ(Text(read.ReferenceName), c.name);
  }
}

// A position panel refuses every size and limit call with E_FAIL and keeps mode 0.
TEST_F(SizeOrPositionPanelTest, OperationsOfAnotherModeFailAndChangeNothing) {
  ASSERT_TRUE(Open(PositionTemplate));
  Qv::LayoutSize size;
  Qv::LayoutSizeLimit limit;
  EXPECT_EQ(panel_->SetSize(Size(1, u""), Siblings({}), false), E_FAIL);
  EXPECT_EQ(panel_->GetSize(size), E_FAIL);
  EXPECT_EQ(panel_->SetSizeLimit(limit), E_FAIL);
  EXPECT_EQ(panel_->GetSizeLimit(limit), E_FAIL);
  EXPECT_EQ(panel_->GetMode(), 0);

  ASSERT_TRUE(Open(LimitTemplate));
  Qv::LayoutPosition position;
  EXPECT_EQ(panel_->SetPosition(position, Siblings({}), false), E_FAIL);
  EXPECT_EQ(panel_->GetPosition(position), E_FAIL);
  // Before any load the limit getter fails too. Each getter succeeds only for the kind of record
  // that was loaded last.
  EXPECT_EQ(panel_->GetSizeLimit(limit), E_FAIL);
  ASSERT_EQ(panel_->SetSizeLimit(limit), 0);
  EXPECT_EQ(panel_->GetSize(size), E_FAIL);
  // Loading a size switches the limit panel over, after which the limit getter fails.
  ASSERT_EQ(panel_->SetSize(Size(1, u""), Siblings({}), false), 0);
  EXPECT_EQ(panel_->GetSize(size), 0);
  EXPECT_EQ(panel_->GetSizeLimit(limit), E_FAIL);
}

// Absolute offsets round half away from zero (12.5 to 13, -12.5 to -13, 12.4 to 12) and clamp to
// plus or minus 9999. Anchors clamp to 0 to 1, and NaN reads back as 0 for both.
TEST_F(SizeOrPositionPanelTest, AbsoluteValuesComeBackWholeAndValuesOutOfRangeAtTheNearerBound) {
  ASSERT_TRUE(Open(PositionTemplate));
  const struct {
    double absolute;
    float anchor;
    double readAbsolute;
    float readAnchor;
  } cases[] = {
      {12.5, 0.5f, 13.0, 0.5f},
      {-12.5, 0.0f, -13.0, 0.0f},
      {12.4, 1.5f, 12.0, 1.0f},
      {12000.0, -2.0f, 9999.0, 0.0f},
      {-std::numeric_limits<double>::infinity(), std::numeric_limits<float>::infinity(), -9999.0, 1.0f},
      {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN(), 0.0, 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.absolute);
    ASSERT_EQ(panel_->SetPosition(Position(0, u"", c.absolute, c.anchor), Siblings({}), false), 0);
    Qv::LayoutPosition read;
    ASSERT_EQ(panel_->GetPosition(read), 0);
    EXPECT_EQ(read.AbsoluteOffset, c.readAbsolute);
    EXPECT_FLOAT_EQ(read.Anchor, c.readAnchor);
  }
}

// The limit list always holds SELF and Children. The reference survives only when it is marked
// referenced and named Children; any other name reads back unreferenced with an empty name.
TEST_F(SizeOrPositionPanelTest, SizeLimitsAreSelfOrChildren) {
  ASSERT_TRUE(Open(LimitTemplate));
  const struct {
    bool referenced;
    const char16_t* name;
    bool readReferenced;
    std::u16string readName;
  } cases[] = {{false, u"Children", false, u""}, {true, u"Children", true, u"Children"}, {true, u"other", false, u""}};
  for (const auto& c : cases) {
    Qv::LayoutSizeLimit limit;
    limit.Referenced = c.referenced;
    limit.ReferenceName = c.name;
    ASSERT_EQ(panel_->SetSizeLimit(limit), 0);
    EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"SELF", u"Children"}));
    Qv::LayoutSizeLimit read;
    ASSERT_EQ(panel_->GetSizeLimit(read), 0);
    EXPECT_EQ(read.Referenced, c.readReferenced);
    EXPECT_EQ(Text(read.ReferenceName), c.readName);
  }
}

// Loading client kind 1 closes the sibling group. Loading sibling width kind 4 opens it again at
// one pixel per millisecond, back to its starting height.
TEST_F(SizeOrPositionPanelTest, ASiblingWidthOpensTheMeasuresAndClientClosesThem) {
  ASSERT_TRUE(Open(SizeTemplate));
  const double open = MeasuresHeight();
  ASSERT_GT(open, 0.0);
  ASSERT_EQ(panel_->SetSize(Size(1, u""), Siblings({u"a", u"b"}), false), 0);
  // A full second of virtual time, then one more millisecond, so the animation has run past its
  // end before the height is read.
  Idle(1000);
  Idle(1);
  EXPECT_EQ(MeasuresHeight(), 0.0);
  ASSERT_EQ(panel_->SetSize(Size(4, u"b"), Siblings({u"a", u"b"}), false), 0);
  // Size lists put SELF between CLIENT and the siblings, so b is entry 4 here.
  EXPECT_EQ(Entries(), (std::vector<std::u16string>{u"PARENT", u"CLIENT", u"SELF", u"a", u"b"}));
  EXPECT_TRUE(Measure(u"toSibWidth")->IsOn());
  EXPECT_FALSE(Measure(u"toSibLayout")->IsOn());
  Idle(10);
  EXPECT_EQ(MeasuresHeight(), 10.0) << "a pixel a millisecond";
  Idle(1000);
  Idle(1);
  EXPECT_EQ(MeasuresHeight(), open);
  Qv::LayoutSize read;
  ASSERT_EQ(panel_->GetSize(read), 0);
  EXPECT_EQ(read.Kind, 4);
  EXPECT_EQ(Text(read.ReferenceName), u"b");

  // Choosing CLIENT by hand is one announcement; it closes the group and clears the sibling name.
  References()->SetSelectedIndex(1);
  EXPECT_EQ(Announcements(), 1);
  Idle(1000);
  Idle(1);
  EXPECT_EQ(MeasuresHeight(), 0.0);
  ASSERT_EQ(panel_->GetSize(read), 0);
  EXPECT_EQ(read.Kind, 1);
  EXPECT_EQ(Text(read.ReferenceName), u"");
}

// Kind 3 presses layout and kind 5 presses height; kind 8, past the list, reads back as 5. Kind 2
// presses nothing. At top level a sibling kind 4 reads back -1 while client kind 1 is kept. None
// of these loads announces.
TEST_F(SizeOrPositionPanelTest, EachMeasureKindLoadsItsButtonAndATopLevelSizeNone) {
  ASSERT_TRUE(Open(SizeTemplate));
  const struct {
    LONG kind;
    bool topLevel;
    LONG readKind;
    const char16_t* pressed;
  } cases[] = {{3, false, 3, u"toSibLayout"}, {5, false, 5, u"toSibHeight"}, {8, false, 5, u"toSibHeight"},
               {2, false, 2, nullptr},         {4, true, -1, nullptr},         {1, true, 1, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    ASSERT_EQ(panel_->SetSize(Size(c.kind, u"a"), Siblings({u"a"}), c.topLevel), 0);
    if (c.pressed != nullptr) EXPECT_TRUE(Measure(c.pressed)->IsOn());
    Qv::LayoutSize read;
    ASSERT_EQ(panel_->GetSize(read), 0);
    EXPECT_EQ(read.Kind, c.readKind);
  }
  EXPECT_EQ(Announcements(), 0);
}

// Pressing one measure counts once even though it releases another. Releasing a measure directly
// and loading a record count zero.
TEST_F(SizeOrPositionPanelTest, OneUserActionIsOneAnnouncementAndAReleasedMeasureNone) {
  ASSERT_TRUE(Open(SizeTemplate));
  ASSERT_EQ(panel_->SetSize(Size(3, u"a"), Siblings({u"a"}), false), 0);
  const struct {
    const char* action;
    // std::function gives the capturing lambdas one type so they fit in the array.
    std::function<void()> act;
    int announcements;
  } cases[] = {
      {"width pressed, layout released", [this] { Click({u"sizeToSibTypePanel", u"toSibWidth"}); }, 1},
      {"height pressed, width released", [this] { Click({u"sizeToSibTypePanel", u"toSibHeight"}); }, 1},
      {"a measure released alone", [this] { Measure(u"toSibHeight")->SetOn(false); }, 0},
      {"absolute value typed", [this] { Find<Qv::LNumericUpDown>({u"relativeAbsolutePanel", u"numericUpDownAbsSize"})->SetRangeValue(7.0); }, 1},
      {"reference chosen", [this] { References()->SetSelectedIndex(0); }, 1},
      {"a load", [this] { panel_->SetSize(Size(5, u"a", 3.0), Siblings({u"a"}), false); }, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    // Counts the difference, so announcements from earlier cases in the loop do not matter.
    const int before = Announcements();
    c.act();
    EXPECT_EQ(Announcements() - before, c.announcements);
  }
  ASSERT_TRUE(Open(PositionTemplate));
  ASSERT_EQ(panel_->SetPosition(Position(0, u""), Siblings({}), false), 0);
  // Toggling the docked button on a position panel also announces exactly once.
  Click({u"buttonIsDocked"});
  EXPECT_EQ(Announcements(), 1);
}

// A panel built directly, without its template children, reports mode Unset, and its child-change
// handler returns 1 before any load. Initialize fails when the child named as the size combo is a
// plain LControl, and every load then fails.
TEST_F(SizeOrPositionPanelTest, WithoutItsChildrenThePanelFailsAndStaysSilent) {
  const RCPtr<Qv::LSizeOrPositionPanel> bare(new Qv::LSizeOrPositionPanel(nullptr, u"bare"));
  EXPECT_EQ(bare->GetMode(), Qv::LSizeOrPositionPanel::Unset);
  // Before any Set operation the handler reads a defined updating flag.
  EXPECT_EQ(bare->OnChildChangeNotification(Qv::NotificationDistributorRCPtr(bare), nullptr), 1);
  const RCPtr<Qv::LControl> misclassed(new Qv::LControl(bare, u"comboBoxSizeToControl"));
  EXPECT_EQ(bare->Initialize(), E_FAIL);
  Qv::LayoutSize size;
  Qv::LayoutSizeLimit limit;
  EXPECT_EQ(bare->SetSize(size, Siblings({}), false), E_FAIL);
  EXPECT_EQ(bare->GetSize(size), E_FAIL);
  EXPECT_EQ(bare->SetSizeLimit(limit), E_FAIL);
  // Destroyed by hand because this panel was not opened through OpenPanel.
  bare->Destroy();
}

}  // namespace
}  // namespace QvSizeOrPositionPanelTests
