// The part edit panel from its template in the designer skin, with pictures of the skin root's
// images folder: the region it fits to a picture, the part it shows and builds, when it tells of a
// change, and how it suspends its own handlers.
#include "Device/QvFramework/Controls/PartEditPanel.h"

#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"

#include <gtest/gtest.h>

namespace Qv {
namespace {

class PartEditPanelTest : public Testing::EditPanelFixture {
 protected:
  void SetUp() override {
    EditPanelFixture::SetUp();
    panel_ = OpenPanel<LPartEditPanel>(u"templatePartPanel");
    ASSERT_TRUE(panel_);
    const RCPtr<LControl> root(panel_);
    usesImage_ = Find<LButton>(root, {u"panelPartEditor", u"paneImageSettingsHeader", u"buttonUsesImageFile"});
    imageBox_ = Find<LComboBox>(root, {u"panelPartEditor", u"panelImageSettingsEditor", u"comboBoxImageFile"});
    nameBox_ = Find<LComboBox>(root, {u"panelNameCollapseButton", u"comboTextBoxPartName"});
    offsetX_ = Find(root, {u"panelPartEditor", u"panelImageSettingsEditor", u"xyValuesPanelOffset", u"numericUpDownX"});
    offsetY_ = Find(root, {u"panelPartEditor", u"panelImageSettingsEditor", u"xyValuesPanelOffset", u"numericUpDownY"});
    width_ = Find(root, {u"panelPartEditor", u"panelPartSize", u"numericUpDownWidth"});
    height_ = Find(root, {u"panelPartEditor", u"panelPartSize", u"numericUpDownHeight"});
    ASSERT_TRUE(usesImage_ && imageBox_ && nameBox_ && offsetX_ && offsetY_ && width_ && height_);
  }
  void TearDown() override {
    panel_ = nullptr;
    usesImage_ = nullptr;
    imageBox_ = nameBox_ = nullptr;
    offsetX_ = offsetY_ = width_ = height_ = nullptr;
    EditPanelFixture::TearDown();
  }

  static RCPtr<LColorizer> Solid(float red) {
    // In eight bits a channel, as a skin file stores it and the colour fields edit it.
    return LColorizer::Create(RGBAColor(RGBAColor(red, 0.0f, 0.0f, 1.0f).Pack()), LColorizer::Color, RGBAColor(), 0, 0, 0, 0);
  }
  // A part of the picture in the images folder.
  static RCPtr<LVisualPartDescriptor> ImagePart(const char16_t* file, LONG x, LONG y, LONG width, LONG height,
                                                const ImageFileSpec& mask = ImageFileSpec()) {
    const ImageFileSpec image{(std::u16string(u"C:\\Panel\\Images\\") + file).c_str(), x, y, width, height};
    return LVisualPartDescriptor::GetOrCreate(image, 0, nullptr, 1.0f, mask);
  }
  void ChooseImage(const char16_t* file) {
    const RCPtr<LListBox>& list = imageBox_->GetListBox();
    const LONG index = list->FindItemByText(file, true);
    ASSERT_GE(index, 0) << "no image item";
    imageBox_->SetSelectedIndex(index);
  }
  RCPtr<LVisualPartDescriptor> Built() {
    RCPtr<LVisualPartDescriptor> part;
    EXPECT_EQ(panel_->GetPartDescriptor(part), 0);
    return part;
  }

  RCPtr<LPartEditPanel> panel_;
  RCPtr<LButton> usesImage_;
  RCPtr<LComboBox> imageBox_;
  RCPtr<LComboBox> nameBox_;
  RCPtr<LControl> offsetX_;
  RCPtr<LControl> offsetY_;
  RCPtr<LControl> width_;
  RCPtr<LControl> height_;
};

TEST_F(PartEditPanelTest, AnEmptyPartShowsSixteenSquareTiledOpaqueBlackWithoutImage) {
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  EXPECT_EQ(ValueOf(width_), 16.0);
  EXPECT_EQ(ValueOf(height_), 16.0);
  EXPECT_FALSE(usesImage_->IsOn());
  const RCPtr<LVisualPartDescriptor> part = Built();
  ASSERT_TRUE(part);
  EXPECT_EQ(part.Get(), LPartEditPanel::GetDefaultPart().Get()) << "equal content, one registered object";
  EXPECT_EQ(part->GetResizeType(), 1);
  EXPECT_EQ(part->GetAlphaModulation(), 1.0f);
  ASSERT_TRUE(part->GetColorizer());
  EXPECT_EQ(part->GetColorizer()->GetColorType(), LColorizer::Color);
  EXPECT_EQ(part->GetColorizer()->GetColor(), RGBAColor(0.0f, 0.0f, 0.0f, 1.0f));
  EXPECT_TRUE(part->GetImage().file.IsEmpty());
}

TEST_F(PartEditPanelTest, WithoutImageSizesTakeOneTo9999AndOffsetsZeroTo9999) {
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  for (const RCPtr<LControl>& field : {width_, height_}) {
    EXPECT_EQ(field->GetMinimum(), 1.0);
    EXPECT_EQ(field->GetMaximum(), 9999.0);
  }
  for (const RCPtr<LControl>& field : {offsetX_, offsetY_}) {
    EXPECT_EQ(field->GetMinimum(), 0.0);
    EXPECT_EQ(field->GetMaximum(), 9999.0);
  }
  width_->SetRangeValue(20000);
  EXPECT_EQ(Built()->GetWidth(), 9999) << "typed numbers are clamped";
}

// The four region fields are set with their handlers suspended: one emit for the choice, no fit
// pass for them; another listener of a field still hears its change.
TEST_F(PartEditPanelTest, ChoosingAnImageTakesTheWholePictureWithOneEmit) {
  ASSERT_EQ(panel_->SetPartDescriptor(ImagePart(u"edit16x16.png", 2, 3, 4, 5)), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  const RCPtr<Testing::NotificationCounter> widthListener = Count(width_);
  ChooseImage(u"edit32x20.png");
  EXPECT_EQ(changes->count, 1);
  EXPECT_EQ(widthListener->count, 1);
  EXPECT_EQ(ValueOf(offsetX_), 0.0);
  EXPECT_EQ(ValueOf(offsetY_), 0.0);
  EXPECT_EQ(ValueOf(width_), 32.0);
  EXPECT_EQ(ValueOf(height_), 20.0);
  const RCPtr<LVisualPartDescriptor> part = Built();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetImage().file, u"C:\\Panel\\Images\\edit32x20.png");
  EXPECT_EQ(part->GetImage().width, 32);
  EXPECT_EQ(nameBox_->GetText(), part->GetName());
}

// A skin can name a picture outside the folders the box lists: an edit of the part keeps it.
TEST_F(PartEditPanelTest, APictureOutsideTheListedFoldersIsKeptByAnEdit) {
  WriteHostFile(u"C:\\Elsewhere\\outside.png",
                Platform::GdiPlus::Testing::EncodeArgb(24, 12, std::vector<uint32_t>(24 * 12, 0xFF112233u)));
  const ImageFileSpec image{u"C:\\Elsewhere\\outside.png", 2, 1, 20, 10};
  ASSERT_EQ(panel_->SetPartDescriptor(LVisualPartDescriptor::GetOrCreate(image, 0, nullptr, 1.0f, ImageFileSpec())), 0);
  EXPECT_EQ(imageBox_->GetText(), u"outside.png");
  width_->SetRangeValue(12);
  const RCPtr<LVisualPartDescriptor> part = Built();
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetImage().file, u"C:\\Elsewhere\\outside.png");
  EXPECT_EQ(part->GetImage().x, 2);
  EXPECT_EQ(part->GetImage().width, 12);
  EXPECT_EQ(part->GetImage().height, 10);

  // A listed picture chosen then is taken from its folder.
  ChooseImage(u"edit16x16.png");
  EXPECT_EQ(Built()->GetImage().file, u"C:\\Panel\\Images\\edit16x16.png");
}

// The offsets are clamped first, so the size's range starts where they leave the picture: the
// region never reaches past it.
TEST_F(PartEditPanelTest, AnOffsetLimitsTheSizeToWhatIsLeftOfThePicture) {
  ASSERT_EQ(panel_->SetPartDescriptor(ImagePart(u"edit16x16.png", 0, 0, 16, 16)), 0);
  const struct {
    double x;
    double expectedX;
    double widthMaximum;
  } cases[] = {{10, 10, 6}, {20, 15, 1}, {0, 0, 16}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.x);
    width_->SetRangeValue(16);
    offsetX_->SetRangeValue(each.x);
    EXPECT_EQ(ValueOf(offsetX_), each.expectedX);
    EXPECT_EQ(width_->GetMaximum(), each.widthMaximum);
    EXPECT_LE(ValueOf(offsetX_) + ValueOf(width_), 16.0);
  }
}

// An offset kept from a part without image lies past a smaller picture: the switch to the image
// clamps it first, and the size then fits what is left of the picture.
TEST_F(PartEditPanelTest, SwitchingToAnImageFitsAnOffsetPastThePictureAndTheSizeAfterIt) {
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  offsetX_->SetRangeValue(20);
  width_->SetRangeValue(16);
  ChooseImage(u"edit16x16.png");
  EXPECT_EQ(ValueOf(offsetX_), 20.0) << "no image in use yet: nothing to fit";
  usesImage_->SetOn(true);
  EXPECT_EQ(ValueOf(offsetX_), 15.0);
  EXPECT_EQ(width_->GetMaximum(), 1.0);
  EXPECT_EQ(ValueOf(width_), 1.0);
  const RCPtr<LVisualPartDescriptor> part = Built();
  ASSERT_TRUE(part);
  EXPECT_LE(part->GetImage().x + part->GetImage().width, 16);
}

// A part without image shown after one with a picture gets the full ranges before its values, so
// its own size is shown and kept by the next edit.
TEST_F(PartEditPanelTest, ANewPartsSizeIsNotCutToTheRangesOfThePictureBefore) {
  ASSERT_EQ(panel_->SetPartDescriptor(ImagePart(u"edit16x16.png", 0, 0, 16, 16)), 0);
  const RCPtr<LVisualPartDescriptor> large =
      LVisualPartDescriptor::GetOrCreate(Solid(0.5f), 100, 50, 0, 1.0f, ImageFileSpec());
  ASSERT_EQ(panel_->SetPartDescriptor(large), 0);
  EXPECT_EQ(ValueOf(width_), 100.0);
  EXPECT_EQ(ValueOf(height_), 50.0);
  EXPECT_EQ(Built().Get(), large.Get());
}

TEST_F(PartEditPanelTest, APictureThatCannotBeLoadedLeavesTheValuesWithinTheRangesOfNoImage) {
  for (const char16_t* file : {u"editBroken.png", u"editHuge.png"}) {
    SCOPED_TRACE(Platform::ToUtf8(file));
    ASSERT_EQ(panel_->SetPartDescriptor(ImagePart(u"edit16x16.png", 1, 2, 3, 4)), 0);
    ChooseImage(file);
    EXPECT_EQ(width_->GetMaximum(), 9999.0);
    EXPECT_EQ(offsetX_->GetMaximum(), 9999.0);
    EXPECT_EQ(ValueOf(offsetX_), 1.0);
    EXPECT_EQ(ValueOf(width_), 3.0);
    EXPECT_EQ(ValueOf(height_), 4.0);
  }
  Pair<LONG, LONG> size;
  EXPECT_FALSE(LPartEditPanel::GetPictureSize(u"C:\\Panel\\Images\\missing.png", size));
  EXPECT_FALSE(LPartEditPanel::GetPictureSize(u"", size));
  ASSERT_TRUE(LPartEditPanel::GetPictureSize(u"C:\\Panel\\Images\\edit32x20.png", size));
  EXPECT_EQ(size.first, 32);
  EXPECT_EQ(size.second, 20);
}

TEST_F(PartEditPanelTest, AnUnnamedPartShowsItsNameAsTextWithNothingSelected) {
  const RCPtr<LVisualPartDescriptor> unnamed = LVisualPartDescriptor::GetOrCreate(Solid(0.25f), 7, 8, 2, 1.0f, {});
  ASSERT_TRUE(unnamed->GetName().StartsWith(u"*"));
  ASSERT_EQ(panel_->SetPartDescriptor(unnamed), 0);
  EXPECT_EQ(nameBox_->GetSelectedIndex(), -1);
  EXPECT_EQ(nameBox_->GetText(), unnamed->GetName());
  EXPECT_EQ(nameBox_->GetListBox()->FindItemByText(unnamed->GetName(), true), -1) << "never listed";

  const RCPtr<LVisualPartDescriptor> named =
      LVisualPartDescriptor::GetOrCreateNamed(u"EditTest.Named", Solid(0.75f), 9, 9, 0, 1.0f, {});
  ASSERT_EQ(panel_->SetPartDescriptor(named), 0);
  ASSERT_GE(nameBox_->GetSelectedIndex(), 0);
  EXPECT_EQ(nameBox_->GetText(), u"EditTest.Named");
}

TEST_F(PartEditPanelTest, ChoosingANameShowsThatPartAndEmits) {
  const RCPtr<LVisualPartDescriptor> named =
      LVisualPartDescriptor::GetOrCreateNamed(u"EditTest.Chosen", Solid(0.125f), 30, 40, 2, 1.0f, {});
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  nameBox_->SetSelectedIndex(nameBox_->GetListBox()->FindItemByText(u"EditTest.Chosen", true));
  EXPECT_EQ(changes->count, 1);
  EXPECT_EQ(ValueOf(width_), 30.0);
  EXPECT_EQ(Built().Get(), named.Get());
}

// Off: the colorizer panel's button is disabled and on; on: the colorizer goes off, so that an
// image part may draw uncoloured.
TEST_F(PartEditPanelTest, TheImageSwitchTurnsTheColorizerOffAndBackOn) {
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  const RCPtr<LButton> colorizer = panel_->GetColorizerPanel()->GetEnabledButton();
  ASSERT_TRUE(colorizer);
  EXPECT_TRUE(colorizer->IsOn());
  EXPECT_FALSE(colorizer->IsEnabled());
  ChooseImage(u"edit16x16.png");
  usesImage_->SetOn(true);
  EXPECT_FALSE(colorizer->IsOn());
  EXPECT_TRUE(colorizer->IsEnabled());
  const RCPtr<LVisualPartDescriptor> withImage = Built();
  ASSERT_TRUE(withImage);
  EXPECT_FALSE(withImage->GetColorizer());
  EXPECT_EQ(withImage->GetImage().width, 16);
  usesImage_->SetOn(false);
  EXPECT_TRUE(colorizer->IsOn());
  EXPECT_FALSE(colorizer->IsEnabled());
  const RCPtr<LVisualPartDescriptor> withoutImage = Built();
  ASSERT_TRUE(withoutImage);
  EXPECT_TRUE(withoutImage->GetImage().file.IsEmpty());
  EXPECT_TRUE(withoutImage->GetColorizer());
}

// The panel has no mask fields: a part it rebuilds keeps the mask of the part it showed.
TEST_F(PartEditPanelTest, AnEditKeepsTheMaskOfThePartShown) {
  const ImageFileSpec mask{u"C:\\Panel\\Images\\edit16x16.png", 0, 0, 16, 16};
  const RCPtr<LVisualPartDescriptor> masked =
      LVisualPartDescriptor::GetOrCreate(Solid(1.0f), 16, 16, 0, 1.0f, mask);
  ASSERT_EQ(panel_->SetPartDescriptor(masked), 0);
  const RCPtr<Testing::NotificationCounter> changes = Count(RCPtr<LControl>(panel_));
  width_->SetRangeValue(12);
  EXPECT_EQ(changes->count, 1);
  const RCPtr<LVisualPartDescriptor> edited = Built();
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->GetWidth(), 12);
  EXPECT_TRUE(edited->GetMask().Equals(mask));
}

TEST_F(PartEditPanelTest, ShowingAPartClosesTheDetailsAndTheExpandButtonOpensThem) {
  const RCPtr<LControl> root(panel_);
  const RCPtr<LControl> size = Find(root, {u"panelPartEditor", u"panelPartSize"});
  const RCPtr<LButton> expand = Find<LButton>(root, {u"panelNameCollapseButton", u"buttonExpandCollapse"});
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  Idle();
  EXPECT_EQ(HeightOf(size), 0.0);
  Click(RCPtr<LControl>(expand));
  Idle();
  EXPECT_TRUE(expand->IsOn());
  EXPECT_GT(HeightOf(size), 0.0);
  EXPECT_EQ(HeightOf(Find(root, {u"panelPartEditor", u"panelImageSettingsEditor"})), 0.0) << "no image";
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  Idle();
  EXPECT_FALSE(expand->IsOn());
  EXPECT_EQ(HeightOf(size), 0.0);
  panel_->SetCollapsed(true);
  Idle();
  EXPECT_EQ(HeightOf(Find(root, {u"panelNameCollapseButton"})), 0.0);
}

// The rename dialog opens for the name box's own entry only; a name that is empty or begins with
// "*" is never given.
TEST_F(PartEditPanelTest, RenamingThroughTheNameBoxMenuGivesTheShownPartAFreeName) {
  const RCPtr<LVisualPartDescriptor> part =
      LVisualPartDescriptor::GetOrCreateNamed(u"EditTest.Before", Solid(0.3f), 12, 12, 0, 1.0f, {});
  ASSERT_TRUE(part);
  ASSERT_EQ(panel_->SetPartDescriptor(part), 0);
  const struct {
    const char16_t* typed;
    bool ok;
    const char16_t* expected;
  } cases[] = {
      {u"*Nobody", true, u"EditTest.Before"},
      {u"EditTest.Cancelled", false, u"EditTest.Before"},
      {u"", false, u"EditTest.Before"},
      {u"EditTest.After", true, u"EditTest.After"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(Platform::ToUtf8(each.typed));
    AnswerRename(each.typed, each.ok);
    ChooseRename(RCPtr<LControl>(panel_), RCPtr<LControl>(nameBox_));
    EXPECT_FALSE(app_->steps.HasSteps());
    EXPECT_EQ(part->GetName(), each.expected);
    EXPECT_EQ(nameBox_->GetText(), each.expected);
    EXPECT_GE(nameBox_->GetSelectedIndex(), 0);
  }
}

// Whoever sends "NID_RENAME_COMPONENT" without the entry's activation opens no dialog.
TEST_F(PartEditPanelTest, ARenameRequestOfAnotherSenderOpensNothing) {
  ASSERT_EQ(panel_->SetPartDescriptor(nullptr), 0);
  const ULONG windows = app_->GetRootWindows().GetCount();
  // Answers for the two requests, should either open the dialog: a run would take them.
  AnswerRename(u"EditTest.Never", false);
  AnswerRename(u"EditTest.Never", false);
  panel_->ReceiveNotification(nullptr, LNotification::Create(NID_RENAME_COMPONENT));
  const RCPtr<LMenuDescriptor> other(new LMenuDescriptor());
  other->InsertItem(0, u"Rename", NID_RENAME_COMPONENT, true, false);
  panel_->ReceiveNotification(
      nullptr, LNotification::Create(NID_RENAME_COMPONENT,
                                     ConstRCPtr<LRefCountedObject>(new LMenuActivationParam(other, 0))));
  EXPECT_TRUE(app_->steps.HasSteps()) << "no modal run took the steps";
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windows);
  app_->steps = Testing::ModalSteps();
}

}  // namespace
}  // namespace Qv
