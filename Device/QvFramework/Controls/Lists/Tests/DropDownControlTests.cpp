// The drop-down control: opening and closing on presses and focus, and where the view goes.
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Lists/DropDownControl.h"
#include "Platform/Win32/Windows/Input.h"

#include <gtest/gtest.h>

namespace QvDropDownControlTests {
namespace {

using Qv::Testing::At;

// A drop-down whose view is its child "view", shown and placed when it opens (and given the
// focus, when asked to), wanting a fixed height.
class TestDropDown : public Qv::LDropDownControl {
 public:
  using LDropDownControl::LDropDownControl;
  bool IsShowingDropDown() const override {
    const Qv::RCPtr<Qv::LControl> view = GetDropDownView();
    return view && view->IsVisible() && view->GetSize().x > 0 && view->GetSize().y > 0;
  }
  QVRESULT ShowDropDown(bool show) override {
    const Qv::RCPtr<Qv::LControl> view = GetDropDownView();
    if (!view) return E_FAIL;
    if (show) PlaceDropDown();
    view->SetVisible(show);
    if (show && viewTakesFocus) view->TakeFocus(true);
    return 0;
  }
  Qv::RCPtr<Qv::LControl> GetDropDownView() const override { return GetChild(u"view"); }
  LONG GetDropDownExtent(float /*room*/) override { return extent; }

  LONG extent = 50;
  bool viewTakesFocus = false;
};

class DropDownTest : public ::testing::Test {
 protected:
  // A focusable drop-down of 100 x 20 at y whose view of the height has the anchor; a focusable
  // sibling before it and one after it to tab to.
  Qv::RCPtr<Qv::Testing::Built<TestDropDown>> Make(double y, float anchor = 0.0f, double viewHeight = 50) {
    before_ = Qv::Testing::AddDescribed(window_.top, u"before", At(260, 0, 20, 20), 0xFF404040);
    before_->SetNotFocusable(false);
    dropDown_ = Qv::Testing::Build<TestDropDown>(window_.top, u"dropDown", {At(10, y, 100, 20), {0xFF202020}, {}, {}, {}});
    dropDown_->SetNotFocusable(false);
    view_ = Qv::Testing::AddDescribed(
        dropDown_, u"view",
        [=](Qv::LLayoutDescriptor& l) {
          At(0, 0, 100, viewHeight)(l);
          l.Clip = false;
          l.YPosition.ReferenceKind = Qv::LayoutPosition::Parent;
          l.YPosition.Anchor = anchor;
        },
        0xFF808080);
    dropDown_->extent = static_cast<LONG>(viewHeight);
    dropDown_->Finish();
    dropDown_->ShowDropDown(false);
    other_ = Qv::Testing::AddDescribed(window_.top, u"other", At(200, 0, 50, 20), 0xFF404040);
    other_->SetNotFocusable(false);
    return dropDown_;
  }

  Qv::Testing::ControlWindow window_;
  Qv::RCPtr<Qv::Testing::Built<TestDropDown>> dropDown_;
  Qv::RCPtr<Qv::LControl> view_;
  Qv::RCPtr<Qv::LControl> other_;
  Qv::RCPtr<Qv::LControl> before_;
};

TEST_F(DropDownTest, APressOnTheClosedControlOpensItAndAPressOnTheOpenOneClosesIt) {
  Make(100);
  window_.Click({20, 110});
  EXPECT_TRUE(dropDown_->IsShowingDropDown());
  window_.Press({20, 110});
  EXPECT_FALSE(dropDown_->IsShowingDropDown()) << "the press closes it";
  window_.Release({20, 110});
  EXPECT_FALSE(dropDown_->IsShowingDropDown()) << "and the same press does not open it again";
  window_.Click({20, 110});
  EXPECT_TRUE(dropDown_->IsShowingDropDown()) << "the next press opens it";
}

TEST_F(DropDownTest, APressOnTheClosedFocusedControlOpensIt) {
  Make(100);
  ASSERT_GE(dropDown_->TakeFocus(true), 0);
  ASSERT_TRUE(dropDown_->HasFocus());
  window_.Click({20, 110});
  EXPECT_TRUE(dropDown_->IsShowingDropDown());
}

TEST_F(DropDownTest, TabbingAwayClosesIt) {
  Make(100);
  window_.Click({20, 110});
  ASSERT_TRUE(dropDown_->IsShowingDropDown());
  ASSERT_TRUE(dropDown_->HasFocus());
  window_.Key(VK_TAB);
  EXPECT_TRUE(other_->HasFocus());
  EXPECT_FALSE(dropDown_->IsShowingDropDown());
}

// The open view holding the focus inside the control (as a combo box's list does) keeps no Tab:
// the control is one tab stop, left for the next stop or, with Shift, the previous one.
TEST_F(DropDownTest, ATabFromTheFocusedViewClosesItAndLeavesForTheNextOrPreviousStop) {
  Make(100);
  dropDown_->viewTakesFocus = true;
  view_->SetNotFocusable(false);
  for (const ULONG modifiers : {ULONG(0), Qv::KeyModifierShift}) {
    SCOPED_TRACE(modifiers);
    window_.Click({20, 110});
    ASSERT_TRUE(dropDown_->IsShowingDropDown());
    ASSERT_TRUE(view_->HasFocus());
    window_.Key(VK_TAB, modifiers);
    EXPECT_TRUE((modifiers == 0 ? other_ : before_)->HasFocus());
    EXPECT_FALSE(dropDown_->IsShowingDropDown());
  }
}

TEST_F(DropDownTest, AViewOfAnotherAnchorIsNeverMoved) {
  Make(100, 0.5f);
  const Qv::PointT<double> before = view_->GetPosition();
  EXPECT_EQ(dropDown_->PlaceDropDown(), 1);
  window_.Click({20, 110});
  EXPECT_EQ(view_->GetPosition().x, before.x);
  EXPECT_EQ(view_->GetPosition().y, before.y);
}

TEST_F(DropDownTest, PlacesTheViewBelowOrAboveByAnchorAndRoom) {
  // The window is 300 high and the control 20, with 5 pixels kept free at either edge.
  struct Case {
    const char* rule;
    double y;
    float anchor;
    double viewHeight;
    bool below;
  };
  const Case cases[] = {
      {"prefers below, fits below", 100, 0.0f, 50, true},
      {"prefers below, fits only above", 200, 0.0f, 150, false},
      {"prefers above, fits above", 100, 1.0f, 50, false},
      {"prefers above, fits only below", 40, 1.0f, 150, true},
      {"equal room, taller than both, prefers below", 140, 0.0f, 200, true},
      {"equal room, taller than both, prefers above", 140, 1.0f, 200, true},
      {"fits neither side, more room above", 200, 0.0f, 250, false},
      {"fits neither side, more room below", 50, 1.0f, 250, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    if (dropDown_) dropDown_->Destroy();
    if (other_) other_->Destroy();
    Make(c.y, c.anchor, c.viewHeight);
    EXPECT_EQ(dropDown_->PlaceDropDown(), 0);
    const double expectedTop = c.below ? 20 : -c.viewHeight;
    EXPECT_EQ(view_->GetPosition().y, expectedTop);
  }
}

TEST_F(DropDownTest, PlacingWithoutViewFails) {
  Make(100);
  view_->Destroy();
  EXPECT_EQ(dropDown_->PlaceDropDown(), E_FAIL);
}

}  // namespace
}  // namespace QvDropDownControlTests
