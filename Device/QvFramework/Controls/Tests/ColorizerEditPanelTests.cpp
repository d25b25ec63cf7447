// The colorizer edit panel from its template in the designer skin: its sections, the colorizer it
// builds and when it tells of a change.
#include "Device/QvFramework/Controls/ColorizerEditPanel.h"

#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"

#include <gtest/gtest.h>

namespace Qv {
namespace {

// Opens the colorizer edit panel from its template and checks the colorizer it builds from its
// fields, which of its sections open, and when it emits a change. SetUp finds the enable button,
// the fill-type combo, the gradient section and the alpha field by name paths and asserts that all
// four exist. TearDown drops them before the fixture's own teardown. Colorizers go in through
// SetColorizer and come back through GetColorizer, which also has an alpha out-parameter. The
// tests drive the child controls directly and call Idle wherever section heights must settle
// before they are read.
class ColorizerEditPanelTest : public Testing::EditPanelFixture {
 protected:
  void SetUp() override {
    EditPanelFixture::SetUp();
    panel_ = OpenPanel<LColorizerEditPanel>(u"templateColorizorPanel");
    ASSERT_TRUE(panel_);
    const RCPtr<LControl> root(panel_);
    button_ = Find<LButton>(root, {u"panelHeader", u"buttonEnabled"});
    fillType_ = Find<LComboBox>(root, {u"panelEditColorizer", u"panelFillType", u"comboBoxFillType"});
    gradient_ = Find(root, {u"panelEditColorizer", u"gradientEditPanel"});
    alpha_ = Find(root, {u"panelEditColorizer", u"panelAlphaMod", u"numericUpDownAlphaMod"});
    ASSERT_TRUE(button_ && fillType_ && gradient_ && alpha_);
  }
  void TearDown() override {
    panel_ = nullptr;
    button_ = nullptr;
    fillType_ = nullptr;
    gradient_ = alpha_ = nullptr;
    EditPanelFixture::TearDown();
  }

  // Each gradient point panel holds numericUpDownX and numericUpDownY under the gradient section.
  RCPtr<LControl> Point(const WCHAR* panel, const WCHAR* field) {
    return Find(RCPtr<LControl>(panel_), {u"panelEditColorizer", u"gradientEditPanel", panel, field});
  }
  static RCPtr<LColorizer> Gradient(LONG type) {
    // Colours as a skin file stores them, in eight bits a channel, as the colour fields edit them.
    return LColorizer::Create(RGBAColor(1.0f, 0.0f, 0.0f, 1.0f), type, RGBAColor(RGBAColor(0.0f, 0.0f, 1.0f, 0.5f).Pack()), 0.25f, 0.5f,
                              0.75f, 1.0f);
  }

  RCPtr<LColorizerEditPanel> panel_;
  RCPtr<LButton> button_;
  RCPtr<LComboBox> fillType_;
  RCPtr<LControl> gradient_;
  RCPtr<LControl> alpha_;
};

TEST_F(ColorizerEditPanelTest, AFreshPanelHasItsFillSectionsClosedAndItsGradientFromTheOriginDown) {
  const RCPtr<LControl> root(panel_);
  EXPECT_EQ(HeightOf(Find(root, {u"panelEditColorizer", u"colorSelector"})), 0.0);
  EXPECT_EQ(HeightOf(Find(root, {u"panelEditColorizer", u"panelFillType"})), 0.0);
  EXPECT_EQ(HeightOf(gradient_), 0.0);
  EXPECT_GT(HeightOf(Find(root, {u"panelEditColorizer", u"panelAlphaMod"})), 0.0) << "never closed here";
  // On a fresh panel the start point is (0, 0) and the end point is (0, 1).
  EXPECT_EQ(ValueOf(Point(u"xyValuesPanelGradientStart", u"numericUpDownX")), 0.0);
  EXPECT_EQ(ValueOf(Point(u"xyValuesPanelGradientStart", u"numericUpDownY")), 0.0);
  EXPECT_EQ(ValueOf(Point(u"xyValuesPanelGradientEnd", u"numericUpDownX")), 0.0);
  EXPECT_EQ(ValueOf(Point(u"xyValuesPanelGradientEnd", u"numericUpDownY")), 1.0);
}

TEST_F(ColorizerEditPanelTest, OffGivesAnEmptyColorizerAndLeavesTheCallersAlpha) {
  ASSERT_EQ(panel_->SetColorizer(Gradient(LColorizer::LinearGradient), 0.5f), 0);
  // The button is switched off after a gradient was set, so the panel has a colorizer to drop.
  button_->SetOn(false);
  // The colorizer and alpha are filled beforehand so the test sees GetColorizer clear the one and
  // leave the other.
  RCPtr<LColorizer> colorizer = Gradient(LColorizer::Color);
  float alpha = 0.25f;
  EXPECT_EQ(panel_->GetColorizer(colorizer, alpha), 0);
  EXPECT_FALSE(colorizer);
  EXPECT_EQ(alpha, 0.25f);
}

// Whatever the gradient fields show; no fill type chosen reads as solid too, never as type -1.
TEST_F(ColorizerEditPanelTest, ASolidColorizerHasATransparentEndColourAndZeroPoints) {
  ASSERT_EQ(panel_->SetColorizer(Gradient(LColorizer::RadialGradient), 0.5f), 0);
  // 0 is the solid choice and -1 is no choice; both must read back as Color.
  for (const LONG choice : {0, -1}) {
    SCOPED_TRACE(choice);
    fillType_->SetSelectedIndex(choice);
    RCPtr<LColorizer> colorizer;
    float alpha = 0.0f;
    ASSERT_EQ(panel_->GetColorizer(colorizer, alpha), 0);
    ASSERT_TRUE(colorizer);
    EXPECT_EQ(colorizer->GetColorType(), LColorizer::Color);
    EXPECT_EQ(colorizer->GetColor(), RGBAColor(1.0f, 0.0f, 0.0f, 1.0f));
    EXPECT_EQ(colorizer->GetEndColor(), RGBAColor(0.0f, 0.0f, 0.0f, 0.0f));
    // The gradient fields still hold the radial gradient's points, yet the four coordinates of the
    // solid colorizer sum to zero.
    EXPECT_EQ(colorizer->GetStartX() + colorizer->GetStartY() + colorizer->GetEndX() + colorizer->GetEndY(), 0.0f);
    // The alpha is the 0.5 given to SetColorizer.
    EXPECT_EQ(alpha, 0.5f);
  }
}

TEST_F(ColorizerEditPanelTest, AGradientIsBuiltFromTheFieldsAndEqualContentIsOneObject) {
  const RCPtr<LColorizer> shown = Gradient(LColorizer::LinearGradient);
  ASSERT_EQ(panel_->SetColorizer(shown, 1.0f), 0);
  RCPtr<LColorizer> first;
  RCPtr<LColorizer> second;
  float alpha = 0.0f;
  // Both reads give back the very object passed in, so a colorizer whose content equals an
  // existing one is not built anew.
  panel_->GetColorizer(first, alpha);
  panel_->GetColorizer(second, alpha);
  EXPECT_EQ(first.Get(), shown.Get());
  EXPECT_EQ(second.Get(), shown.Get());
}

TEST_F(ColorizerEditPanelTest, TheFillTypeOpensTheGradientSectionForGradientsAndEachChoiceEmits) {
  ASSERT_EQ(panel_->SetColorizer(Gradient(LColorizer::Color), 1.0f), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  const struct {
    LONG type;
    bool gradientOpen;
  } cases[] = {{1, true}, {0, false}, {2, true}, {0, false}};
  int expected = 0;
  for (const auto& each : cases) {
    SCOPED_TRACE(each.type);
    fillType_->SetSelectedIndex(each.type);
    // Idle lets the layout apply the new section height before HeightOf reads it.
    Idle();
    EXPECT_EQ(HeightOf(gradient_) > 0.0, each.gradientOpen);
    // One notification per choice, counted from zero.
    EXPECT_EQ(changes->count, ++expected);
  }
}

TEST_F(ColorizerEditPanelTest, WithoutImageTheColorizerIsForcedOnAndItsButtonDisabled) {
  // A null colorizer leaves the button off.
  ASSERT_EQ(panel_->SetColorizer(nullptr, 1.0f), 0);
  EXPECT_FALSE(button_->IsOn());
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  // Leaving image mode turns the button on as a click would, which is counted once. It also
  // disables the button, so the colorizer cannot be switched off.
  EXPECT_EQ(panel_->SetImageMode(false), 0);
  EXPECT_TRUE(button_->IsOn());
  EXPECT_FALSE(button_->IsEnabled());
  EXPECT_EQ(changes->count, 1) << "switched on as a click would";
  // Back in image mode the button is enabled again but stays on, and nothing more is emitted.
  EXPECT_EQ(panel_->SetImageMode(true), 0);
  EXPECT_TRUE(button_->IsEnabled());
  EXPECT_TRUE(button_->IsOn()) << "the value stays";
  EXPECT_EQ(changes->count, 1);
}

TEST_F(ColorizerEditPanelTest, SetColorizerEmitsNothingAndAnAlphaChangeAloneEmits) {
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  // SetColorizer with differing content three times in a row, and none of the calls is counted.
  ASSERT_EQ(panel_->SetColorizer(Gradient(LColorizer::RadialGradient), 0.25f), 0);
  ASSERT_EQ(panel_->SetColorizer(nullptr, 1.0f), 0);
  ASSERT_EQ(panel_->SetColorizer(Gradient(LColorizer::Color), 0.75f), 0);
  EXPECT_EQ(changes->count, 0);
  // An alpha edit with nothing after it would otherwise be lost by the host.
  alpha_->SetRangeValue(0.5);
  // One change for the alpha edit alone.
  EXPECT_EQ(changes->count, 1);
  RCPtr<LColorizer> colorizer;
  float alpha = 0.0f;
  panel_->GetColorizer(colorizer, alpha);
  // GetColorizer returns the alpha set through the field.
  EXPECT_EQ(alpha, 0.5f);
}

TEST_F(ColorizerEditPanelTest, CollapsingClosesTheHeaderAndOpeningShowsTheFillSectionsOfAnOnColorizer) {
  const RCPtr<LControl> root(panel_);
  const RCPtr<LControl> header = Find(root, {u"panelHeader"});
  const RCPtr<LControl> colour = Find(root, {u"panelEditColorizer", u"colorSelector"});
  ASSERT_EQ(panel_->SetColorizer(Gradient(LColorizer::LinearGradient), 1.0f), 0);
  // Collapsing hides the header and the colour section; Idle applies the layout first.
  panel_->SetCollapsed(true);
  Idle();
  EXPECT_EQ(HeightOf(header), 0.0);
  EXPECT_EQ(HeightOf(colour), 0.0);
  // Reopening with an on linear gradient shows the header, the colour section and the gradient
  // section again.
  panel_->SetCollapsed(false);
  Idle();
  EXPECT_GT(HeightOf(header), 0.0);
  EXPECT_GT(HeightOf(colour), 0.0);
  EXPECT_GT(HeightOf(gradient_), 0.0);
}

}  // namespace
}  // namespace Qv
