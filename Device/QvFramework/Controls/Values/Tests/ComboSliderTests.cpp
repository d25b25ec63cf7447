// The combo slider on its drop-down base: its panel, closed until a press opens it below the box.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/Values/ComboSlider.h"

#include <gtest/gtest.h>

namespace QvComboSliderTests {
namespace {

using Qv::Testing::At;

class ComboSliderTest : public ::testing::Test {
 protected:
  // A combo slider of 100 x 20 at (10, 10), with a "dropDownPanel" child of the class.
  Qv::RCPtr<Qv::LComboSlider> Make(Qv::LControlDescriptor::CreateFunction panelClass) {
    const Qv::RCPtr<Qv::LControlDescriptor> descriptor =
        Qv::Testing::DescribeListPart(u"comboSlider", &Qv::LControl::Create<Qv::LComboSlider>, At(10, 10, 100, 20), 1);
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
    if (panelClass != nullptr) {
      children.AddItem(Qv::Testing::DescribeListPart(u"dropDownPanel", panelClass, [](Qv::LLayoutDescriptor& l) {
        At(0, 0, 100, 60)(l);
        l.Clip = false;
        l.YPosition.ReferenceKind = Qv::LayoutPosition::Parent;
      }, 1));
    }
    descriptor->GetSkin()->SetSubControls(children);
    descriptor->SetCreateParams(Qv::LCreateParamTable::Create({}));
    const Qv::RCPtr<Qv::LControl> made = windows_.factory->CreateControl(descriptor, windows_.window->top);
    return Qv::RCPtr<Qv::LComboSlider>(dynamic_cast<Qv::LComboSlider*>(made.Get()));
  }

  Qv::Testing::ListWindow windows_;
};

TEST_F(ComboSliderTest, APressOpensThePanelBelowTheBoxAndTheNextClosesIt) {
  const Qv::RCPtr<Qv::LComboSlider> slider = Make(&Qv::LControl::Create<Qv::LPanel>);
  ASSERT_TRUE(slider);
  ASSERT_TRUE(slider->GetDropDownPanel());
  EXPECT_FALSE(slider->IsShowingDropDown()) << "closed from the start";
  windows_.window->Click({20, 15});
  EXPECT_TRUE(slider->IsShowingDropDown());
  EXPECT_EQ(slider->GetDropDownPanel()->GetPosition().y, 20);
  EXPECT_EQ(slider->GetDropDownExtent(45.0f), 45);
  EXPECT_EQ(slider->GetDropDownExtent(500.0f), 60);
  windows_.window->Click({20, 15});
  EXPECT_FALSE(slider->IsShowingDropDown());
}

TEST_F(ComboSliderTest, WithoutPanelItNeverOpens) {
  for (Qv::LControlDescriptor::CreateFunction panelClass :
       {Qv::LControlDescriptor::CreateFunction(nullptr), &Qv::LControl::Create<Qv::LControl>}) {
    const Qv::RCPtr<Qv::LComboSlider> slider = Make(panelClass);
    ASSERT_TRUE(slider);
    EXPECT_FALSE(slider->GetDropDownPanel()) << "only a panel is taken";
    EXPECT_EQ(slider->ShowDropDown(true), E_FAIL);
    EXPECT_EQ(slider->GetDropDownExtent(50.0f), 0);
    windows_.window->Click({20, 15});
    EXPECT_FALSE(slider->IsShowingDropDown());
    slider->Destroy();
  }
}

}  // namespace
}  // namespace QvComboSliderTests
