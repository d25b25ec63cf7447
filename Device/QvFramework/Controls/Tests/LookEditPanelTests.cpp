// The look edit panel from its template in the designer skin: a look shown in base and override
// mode, the parts it rebuilds as registered model objects, its answers in the wrong mode, and
// when it tells of a change.
#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/Controls/LookEditPanel.h"

#include <gtest/gtest.h>

#include <vector>

namespace QvLookEditPanelTests {
namespace {

using namespace Qv;

class LookEditPanelTest : public Testing::EditPanelFixture {
 protected:
  // An ASSERT that fails here ends SetUp, and gtest then skips the test body, so every test can
  // use these controls without a null check.
  void SetUp() override {
    EditPanelFixture::SetUp();
    panel_ = OpenPanel<LLookEditPanel>(u"templateLookEditorPanel");
    ASSERT_TRUE(panel_);
    const RCPtr<LControl> root(panel_);
    clientSwitch_ = Find<LButton>(root, {u"panelClientAreaDefinition", u"panelHeader",
                                         u"buttonOverrideClientAreaDefinition"});
    clientPosition_ = Find(root, {u"panelClientAreaDefinition", u"panelClientPosition"});
    // The insets are pushed in the order left, top, right, bottom, so insets_[0] is the left inset
    // and insets_[3] the bottom one, as the tests below index them.
    for (const WCHAR* name : {u"numericUpDownClientOffsetLeft", u"numericUpDownClientOffsetTop",
                              u"numericUpDownClientOffsetRight", u"numericUpDownClientOffsetBottom"}) {
      insets_.push_back(Find(root, {u"panelClientAreaDefinition", u"panelClientPosition", u"panelEditPosition", name}));
    }
    textSwitch_ = Find<LButton>(root, {u"panelTextDescriptor", u"panelHeader", u"buttonOverrideTextDescriptor"});
    textEnabled_ = Find<LButton>(root, {u"panelTextDescriptor", u"panelHeader", u"buttonIsEnabled"});
    copyButton_ = Find<LButton>(root, {u"panelTextDescriptor", u"panelHeader", u"buttonCopyToAllOtherLooks"});
    textEdit_ = Find(root, {u"panelTextDescriptor", u"panelEditTextDescriptor"});
    color_ = Find<LColorizerColorSelectorPanel>(textEdit_, {u"colorSelectorPanelFontPartColorizor"});
    // Edge i pushes two fields, at 2i (absolute) and 2i+1 (relative), so the four edges fill
    // indices 0 to 7 and the horizontal alignment lands at index 8, which the foreground test
    // edits.
    for (const WCHAR* edge : {u"relativeAbsolutePanelTextTop", u"relativeAbsolutePanelTextLeft",
                              u"relativeAbsolutePanelTextBottom", u"relativeAbsolutePanelTextRight"}) {
      textValues_.push_back(Find(textEdit_, {edge, u"numericUpDownAbsSize"}));
      textValues_.push_back(Find(textEdit_, {edge, u"numericUpDownRelativeSize"}));
    }
    textValues_.push_back(Find(textEdit_, {u"numericUpDownHAlignment"}));
    textValues_.push_back(Find(textEdit_, {u"numericUpDownVAlignment"}));
    partPanel_ = Find<LPartEditPanel>(root, {u"panelClientAreaDefinition", u"panelPart"});
    listPanel_ = Find<LNonClientListEditPanel>(root, {u"panelNonClientList"});
    // Checked in one assertion because a wrong path in the template leaves any of these null.
    ASSERT_TRUE(clientSwitch_ && clientPosition_ && textSwitch_ && textEnabled_ && copyButton_ && textEdit_ && color_ &&
                partPanel_ && listPanel_);
    for (const RCPtr<LControl>& field : insets_) ASSERT_TRUE(field);
    for (const RCPtr<LControl>& field : textValues_) ASSERT_TRUE(field);

    // A client part with sides 15 and insets 1, 2, -3, -4; the base-mode test reads back the left
    // inset as 1 and the bottom inset as -4 through insets_[0] and insets_[3].
    client_ = LDockedPart::Create(Solid(0.25f), DockingSpec{15, 1, 2, -3, -4, false, 0, false, 0});
    Array<ConstRCPtr<LDockedPart>> docked;
    docked.AddItem(LDockedPart::Create(Solid(0.5f), DockingSpec{1, 0, 0, 0, 0, true, 4, false, 0}));
    // GetOrCreate gives the registered list for this content, so a panel that shows it must give
    // back this same object, compared by pointer.
    list_ = LNonClientList::GetOrCreate(docked);
    // Traced into TextValues() order: top absolute 5 is index 0, right relative 1.0 is index 7 and
    // horizontal alignment 0.5 is index 8, giving {5, 0, 0, 0, 0, 0, 0, 1, 0.5, 0}.
    LookTextPlacement placement;
    placement.yAbsoluteTop = 5;
    placement.xRelativeRight = 1.0f;
    placement.xAlignment = 0.5f;
    // The foreground is Solid(0.75f), so the colour selector is expected to show red 0.75 after
    // the same pack round trip.
    text_ = ConstRCPtr<LLookTextDescriptor>(new LLookTextDescriptor(placement, Solid(0.75f), nullptr));
    base_ = LLookDescriptorBase::GetOrCreate(client_, list_, text_);
  }
  // Every reference the fixture holds is dropped before the fixture's own teardown, so none of
  // them outlives it.
  void TearDown() override {
    panel_ = nullptr;
    clientSwitch_ = textSwitch_ = textEnabled_ = copyButton_ = nullptr;
    clientPosition_ = textEdit_ = nullptr;
    color_ = nullptr;
    insets_.clear();
    textValues_.clear();
    partPanel_ = nullptr;
    listPanel_ = nullptr;
    client_ = nullptr;
    list_ = nullptr;
    text_ = nullptr;
    base_ = nullptr;
    EditPanelFixture::TearDown();
  }

  // The red level goes through Pack() and back before it reaches the colorizer, so expected
  // colours are built through the same round trip to compare equal.
  static RCPtr<LVisualPartDescriptor> Solid(float red) {
    return LVisualPartDescriptor::GetOrCreate(
        LColorizer::Create(RGBAColor(RGBAColor(red, 0.0f, 0.0f, 1.0f).Pack()), LColorizer::Color, RGBAColor(), 0, 0, 0, 0), 4, 4,
        Stretch, 1.0f, {});
  }
  // Each call gives a new descriptor over base_ with no overrides, so one test's changes to a
  // descriptor never reach another descriptor.
  RCPtr<LLookDescriptor> Entry() const { return LLookDescriptor::Create(base_); }
  // The look the base panel describes now.
  RCPtr<LLookDescriptor> Edited() const {
    RCPtr<LLookDescriptor> look;
    // EXPECT_EQ does not stop the test, so a failed call still returns, and the look may be null;
    // callers that dereference it assert first.
    EXPECT_EQ(panel_->GetLookDescriptor(look), 0);
    return look;
  }
  // A field edited as the user would: the typed text is its new value, and it tells the panel.
  static void Edit(const RCPtr<LControl>& field, const char16_t* typed) { field->SetText(typed); }
  // Reads all ten fields in textValues_ order so a whole text placement can be compared as one
  // vector.
  std::vector<double> TextValues() const {
    std::vector<double> values;
    for (const RCPtr<LControl>& field : textValues_) values.push_back(ValueOf(field));
    return values;
  }

  RCPtr<LLookEditPanel> panel_;
  RCPtr<LButton> clientSwitch_, textSwitch_, textEnabled_, copyButton_;
  RCPtr<LControl> clientPosition_, textEdit_;
  RCPtr<LColorizerColorSelectorPanel> color_;
  std::vector<RCPtr<LControl>> insets_;
  // Top, left, bottom, right (each absolute, relative), then horizontal and vertical alignment.
  std::vector<RCPtr<LControl>> textValues_;
  RCPtr<LPartEditPanel> partPanel_;
  RCPtr<LNonClientListEditPanel> listPanel_;
  ConstRCPtr<LDockedPart> client_;
  ConstRCPtr<LNonClientList> list_;
  ConstRCPtr<LLookTextDescriptor> text_;
  RCPtr<LLookDescriptorBase> base_;
};

// Expected defaults in order top, left, bottom, right (absolute, relative): top (2, 0), left (2,
// 0), bottom (-2, 1), right (-2, 1), then alignments 0 and 0.
TEST_F(LookEditPanelTest, AnEmptyLookInBaseModeShowsNothingButTheTextDefaults) {
  ASSERT_EQ(panel_->SetLook(nullptr, false, nullptr), 0);
  EXPECT_FALSE(Edited()) << "no client part, no look";
  RCPtr<LNonClientList> list;
  listPanel_->GetNonClientList(list);
  EXPECT_FALSE(list);
  EXPECT_FALSE(textEnabled_->IsOn());
  EXPECT_EQ(TextValues(), (std::vector<double>{2, 0, 2, 0, -2, 1, -2, 1, 0, 0}));
  EXPECT_TRUE(clientSwitch_->IsOn()) << "the base look is all there is";
  EXPECT_TRUE(textSwitch_->IsOn());
}

// Base mode shows the look's own parts and gives back the list it was shown, so the registered
// list comes back as the same object.
TEST_F(LookEditPanelTest, ALookShowsItsPartsInBaseModeAndComesBackTheSame) {
  ASSERT_EQ(panel_->SetLook(Entry(), false, nullptr), 0);
  EXPECT_EQ(ValueOf(insets_[0]), 1);
  EXPECT_EQ(ValueOf(insets_[3]), -4);
  EXPECT_TRUE(textEnabled_->IsOn());
  EXPECT_EQ(TextValues(), (std::vector<double>{5, 0, 0, 0, 0, 0, 0, 1, 0.5, 0}));
  RGBAColor shown;
  color_->GetColor(shown);
  EXPECT_EQ(shown, RGBAColor(RGBAColor(0.75f, 0.0f, 0.0f, 1.0f).Pack()));
  RCPtr<LNonClientList> list;
  listPanel_->GetNonClientList(list);
  EXPECT_EQ(list.Get(), list_.Get());
}

// In override mode with no overrides present, both section switches are off and their edit areas
// are expected to have zero height once Idle() has run.
TEST_F(LookEditPanelTest, OverrideModeWithoutOverridesClosesTheSectionsAndAppliesNone) {
  ASSERT_EQ(panel_->SetLook(Entry(), true, nullptr), 0);
  Idle();
  EXPECT_FALSE(clientSwitch_->IsOn());
  EXPECT_FALSE(textSwitch_->IsOn());
  EXPECT_EQ(HeightOf(clientPosition_), 0);
  EXPECT_EQ(HeightOf(textEdit_), 0);
  EXPECT_FALSE(textEnabled_->IsVisible());
  EXPECT_FALSE(copyButton_->IsVisible());
  EXPECT_EQ(ValueOf(insets_[0]), 1) << "the look's own parts are shown";
  // All three overrides are set on the target first, so the test can see that ApplyOverrides
  // clears each one when the switches are off.
  const RCPtr<LLookDescriptor> target = Entry();
  target->SetOverrides(client_, list_, text_);
  ASSERT_EQ(panel_->ApplyOverrides(target), 0);
  EXPECT_FALSE(target->GetClientPartOverride());
  EXPECT_FALSE(target->GetNonClientListOverride());
  EXPECT_FALSE(target->GetTextDescriptorOverride());
}

// GetLookDescriptor answers only in base mode and ApplyOverrides only in override mode; a refused
// call returns E_INVALIDARG and leaves its output as it was.
TEST_F(LookEditPanelTest, EachModeRefusesTheOthersResult) {
  panel_->SetLook(Entry(), true, nullptr);
  const RCPtr<LLookDescriptor> untouched = Entry();
  RCPtr<LLookDescriptor> out = untouched;
  EXPECT_EQ(panel_->GetLookDescriptor(out), E_INVALIDARG);
  EXPECT_EQ(out.Get(), untouched.Get());
  EXPECT_EQ(panel_->ApplyOverrides(nullptr), E_INVALIDARG);
  panel_->SetLook(Entry(), false, nullptr);
  const RCPtr<LLookDescriptor> target = Entry();
  EXPECT_EQ(panel_->ApplyOverrides(target), E_INVALIDARG);
  EXPECT_FALSE(target->GetClientPartOverride());
}

// The same switch has two meanings: in base mode the look simply has no text descriptor, while in
// override mode the shared GetNoText() marker becomes the override.
TEST_F(LookEditPanelTest, TextSwitchedOffIsTheNoTextMarkerAsOverrideAndNoTextInTheLook) {
  panel_->SetLook(Entry(), false, nullptr);
  textEnabled_->SetOn(false);
  const RCPtr<LLookDescriptor> withoutText = Edited();
  EXPECT_FALSE(withoutText->GetBaseLook()->GetTextDescriptor());

  panel_->SetLook(Entry(), true, nullptr);
  textSwitch_->SetOn(true);
  textEnabled_->SetOn(false);
  const RCPtr<LLookDescriptor> target = Entry();
  ASSERT_EQ(panel_->ApplyOverrides(target), 0);
  EXPECT_EQ(target->GetTextDescriptorOverride().Get(), LLookTextDescriptor::GetNoText().Get());
  // Shown again, the marker is text switched off, and stays the override.
  panel_->SetLook(target, true, nullptr);
  EXPECT_TRUE(textSwitch_->IsOn());
  EXPECT_FALSE(textEnabled_->IsOn());
  const RCPtr<LLookDescriptor> again = Entry();
  panel_->ApplyOverrides(again);
  EXPECT_EQ(again->GetTextDescriptorOverride().Get(), LLookTextDescriptor::GetNoText().Get());
}

// Typed 2.5 is stored as 3 and -2.5 as -3, and the sides value 15 from client_ is kept.
TEST_F(LookEditPanelTest, InsetsRoundHalvesAwayFromZero) {
  panel_->SetLook(Entry(), false, nullptr);
  Edit(insets_[0], u"2.5");
  // insets_[2] is the right inset.
  Edit(insets_[2], u"-2.5");
  const RCPtr<LLookDescriptor> look = Edited();
  const DockingSpec& docking = look->GetBaseLook()->GetClientPart()->GetDocking();
  EXPECT_EQ(docking.left, 3);
  EXPECT_EQ(docking.right, -3);
  EXPECT_EQ(docking.sides, 15);
}

// A counter on a child shows that SetLook makes the children emit, while the panel's own count
// must stay 0 through all three calls, including a look with overrides and an empty look.
TEST_F(LookEditPanelTest, SetLookPostsNothingWhileItsChildrenEmit) {
  const RCPtr<Testing::NotificationCounter> panelChanges = Count(RCPtr<LControl>(panel_));
  const RCPtr<Testing::NotificationCounter> switchChanges = Count(RCPtr<LControl>(textEnabled_));
  const RCPtr<LLookDescriptor> overridden = Entry();
  overridden->SetOverrides(nullptr, nullptr, LLookTextDescriptor::GetNoText());
  panel_->SetLook(Entry(), false, nullptr);
  panel_->SetLook(overridden, true, nullptr);
  panel_->SetLook(nullptr, false, nullptr);
  EXPECT_GT(switchChanges->count, 0) << "the children told of their changes";
  EXPECT_EQ(panelChanges->count, 0);
  // Only a user edit after SetLook counts, and exactly once.
  Edit(insets_[1], u"7");
  EXPECT_EQ(panelChanges->count, 1) << "an edit is told once";
}

TEST_F(LookEditPanelTest, LooksEditedToEqualPartsShareTheRegisteredObjects) {
  // This base differs from base_ only in its insets (9, 9, -9, -9); the edits below bring both to
  // 6, 6, -6, -6, so the rebuilt parts have equal content.
  const RCPtr<LLookDescriptorBase> other =
      LLookDescriptorBase::GetOrCreate(LDockedPart::Create(Solid(0.25f), DockingSpec{15, 9, 9, -9, -9}), list_, text_);
  std::vector<RCPtr<LLookDescriptor>> edited;
  for (const RCPtr<LLookDescriptorBase>& base : {base_, other}) {
    panel_->SetLook(LLookDescriptor::Create(base), false, nullptr);
    Edit(insets_[0], u"6");
    Edit(insets_[1], u"6");
    Edit(insets_[2], u"-6");
    Edit(insets_[3], u"-6");
    edited.push_back(Edited());
  }
  ASSERT_TRUE(edited[0] && edited[1]);
  // Equal content is expected to give one registered object for the base look and for its client
  // part, compared by pointer.
  EXPECT_EQ(edited[0]->GetBaseLook().Get(), edited[1]->GetBaseLook().Get());
  EXPECT_EQ(edited[0]->GetBaseLook()->GetClientPart().Get(), edited[1]->GetBaseLook()->GetClientPart().Get());
}

// A text descriptor read from a skin file may have no foreground part: it shows opaque black and
// is rebuilt with a part of that colour.
TEST_F(LookEditPanelTest, TextWithoutForegroundPartShowsOpaqueBlack) {
  // Default placement and a null foreground part, as a descriptor read without one would have.
  const ConstRCPtr<LLookTextDescriptor> bare(new LLookTextDescriptor(LookTextPlacement(), nullptr, nullptr));
  panel_->SetLook(LLookDescriptor::Create(LLookDescriptorBase::GetOrCreate(client_, nullptr, bare)), false, nullptr);
  RGBAColor shown;
  color_->GetColor(shown);
  EXPECT_EQ(shown, RGBAColor(0.0f, 0.0f, 0.0f, 1.0f));
  // Editing the horizontal alignment makes the panel rebuild the text descriptor, which shows what
  // foreground part it gets.
  Edit(textValues_[8], u"0.25");
  const RCPtr<LLookDescriptor> look = Edited();
  const ConstRCPtr<LLookTextDescriptor> rebuilt = look->GetBaseLook()->GetTextDescriptor();
  ASSERT_TRUE(rebuilt && rebuilt->GetForegroundPart() && rebuilt->GetForegroundPart()->GetColorizer());
  EXPECT_EQ(rebuilt->GetForegroundPart()->GetColorizer()->GetColor(), RGBAColor(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(rebuilt->GetPlacement().xAlignment, 0.25f);
}

TEST_F(LookEditPanelTest, TheCopyButtonAsksForTheTextDescriptorToBeCopied) {
  panel_->SetLook(Entry(), false, nullptr);
  // Idle() runs before visibility is read, and the counter listens only for
  // NID_COPY_TEXT_DESCRIPTOR_REQ, so other notifications do not count.
  Idle();
  const RCPtr<Testing::NotificationCounter> requests =
      Count(RCPtr<LControl>(panel_), NID_COPY_TEXT_DESCRIPTOR_REQ);
  ASSERT_TRUE(copyButton_->IsVisible());
  Click(RCPtr<LControl>(copyButton_));
  EXPECT_EQ(requests->count, 1);
}

}  // namespace
}  // namespace QvLookEditPanelTests
