// The combo menu: opening and closing its popup menu, switching between sibling menus as a menu
// bar does, the horizontal fit, activation and looks.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltMenus.h"
#include "Platform/Win32/Windows/Input.h"

#include <gmock/gmock.h>

namespace QvComboMenuTests {
namespace {

using Qv::RCPtr;

class ComboMenuTest : public ::testing::Test {
 protected:
  // Builds a combo menu named name at x on the top-level control, with menuWidth sizing its popup
  // menu. Only when both the menu and its popup exist does the popup get the two entries "One" and
  // "Two". A menuWidth of 0 leaves the menu with no popup, as the last test checks.
  RCPtr<Qv::LComboMenu> Make(const char16_t* name, double x, double menuWidth = 100) {
    const RCPtr<Qv::LComboMenu> made = Qv::Testing::MakeComboMenu(windows_, windows_.window->top, name, x, menuWidth);
    if (made && made->GetPopupMenu()) {
      made->GetPopupMenu()->SetMenuDescriptor(Qv::Testing::MenuOfEntries({{u"0.NID_ONE", u"One"}, {u"1.NID_TWO", u"Two"}}));
    }
    return made;
  }
  Qv::Testing::ControlWindow& Window() { return *windows_.window; }

  Qv::Testing::ListWindow windows_;
};

// The menus sit at x 0 and 60, so (30, 10) is over the first and (90, 10) over the second.
TEST_F(ComboMenuTest, MovingOntoASiblingWhileAMenuIsOpenMovesTheOpenMenuThere) {
  const RCPtr<Qv::LComboMenu> first = Make(u"first", 0);
  const RCPtr<Qv::LComboMenu> second = Make(u"second", 60);
  ASSERT_TRUE(first && second);
  Window().Click({30, 10});
  ASSERT_TRUE(first->IsShowingDropDown());
  EXPECT_EQ(first->GetFirstVisibleLookIndex(), Qv::LComboMenu::OpenLook);
  // No button is held here: moving onto a sibling while a menu is open is enough to hand the open
  // menu over, as in a menu bar.
  Window().Move({90, 10});
  EXPECT_FALSE(first->IsShowingDropDown());
  EXPECT_TRUE(second->IsShowingDropDown()) << "opened without a press";
  EXPECT_EQ(first->GetFirstVisibleLookIndex(), Qv::LComboMenu::NormalLook);
  EXPECT_EQ(second->GetFirstVisibleLookIndex(), Qv::LComboMenu::OpenLook);
  EXPECT_TRUE(second->GetPopupMenu()->HasFocus());
}

TEST_F(ComboMenuTest, HoveringWithNoMenuOpenOnlyChangesTheLook) {
  const RCPtr<Qv::LComboMenu> first = Make(u"first", 0);
  const RCPtr<Qv::LComboMenu> second = Make(u"second", 60);
  ASSERT_TRUE(first && second);
  // With nothing open, the same moves only swap the hover look from one menu to the other.
  Window().Move({30, 10});
  EXPECT_EQ(first->GetFirstVisibleLookIndex(), Qv::LComboMenu::HoverLook);
  Window().Move({90, 10});
  EXPECT_EQ(first->GetFirstVisibleLookIndex(), Qv::LComboMenu::NormalLook);
  EXPECT_EQ(second->GetFirstVisibleLookIndex(), Qv::LComboMenu::HoverLook);
  EXPECT_FALSE(first->IsShowingDropDown());
  EXPECT_FALSE(second->IsShowingDropDown());
}

TEST_F(ComboMenuTest, AMenuWiderThanTheRoomOpensShiftedToEndAtTheTopLevelEdge) {
  // The top-level control is 300 wide.
  const struct {
    const char* rule;
    double x;
    double menuWidth;
    // The expected left edge of the opened popup, in root coordinates.
    double leftInRoot;
  } cases[] = {
      {"fits", 100, 100, 100},
      {"sticks out by 50: shifted left", 250, 100, 200},
      {"wider than the top-level control: at its left edge", 250, 400, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    const RCPtr<Qv::LComboMenu> menu = Make(u"menu", c.x, c.menuWidth);
    ASSERT_TRUE(menu);
    // ShowMenu gives 0 when the popup opens; with no popup it gives E_FAIL.
    ASSERT_EQ(menu->ShowMenu(true), 0);
    EXPECT_DOUBLE_EQ(menu->GetPopupMenu()->GetPositionInRoot().x, c.leftInRoot);
    EXPECT_DOUBLE_EQ(menu->GetPopupMenu()->GetPositionInRoot().y, 20) << "below the button";
    // Each case destroys its menu before the next case builds another one with the same name.
    menu->Destroy();
  }
}

TEST_F(ComboMenuTest, ActivatingAnItemClosesTheMenuAndLeavesTheHoverLook) {
  const RCPtr<Qv::LComboMenu> menu = Make(u"menu", 0);
  ASSERT_TRUE(menu);
  Window().Click({30, 10});
  ASSERT_TRUE(menu->IsShowingDropDown());
  // Down moves within the open popup and Return activates the item it reaches.
  Window().Key(VK_DOWN);
  Window().Key(VK_RETURN);
  EXPECT_FALSE(menu->IsShowingDropDown());
  EXPECT_EQ(menu->GetFirstVisibleLookIndex(), Qv::LComboMenu::HoverLook);
  // After closing, the popup stays the menu's child rather than being detached, which is why the
  // next click can reopen it.
  EXPECT_EQ(menu->GetPopupMenu()->GetParent().Get(), menu.Get()) << "kept as a hidden child";
  Window().Click({30, 10});
  EXPECT_TRUE(menu->IsShowingDropDown()) << "and opens again";
}

TEST_F(ComboMenuTest, APressDraggedOntoAnItemAndReleasedChoosesIt) {
  const RCPtr<Qv::LComboMenu> menu = Make(u"menu", 0);
  ASSERT_TRUE(menu);
  // A press alone opens the menu. Releasing at (30, 50), inside the popup that opens at y 20,
  // chooses an item there.
  Window().Press({30, 10});
  ASSERT_TRUE(menu->IsShowingDropDown());
  Window().Move({30, 50});
  Window().Release({30, 50});
  EXPECT_FALSE(menu->IsShowingDropDown());
}

TEST_F(ComboMenuTest, APressOnTheOpenButtonClosesItAndADisabledButtonShowsLookThree) {
  const RCPtr<Qv::LComboMenu> menu = Make(u"menu", 0);
  ASSERT_TRUE(menu);
  Window().Click({30, 10});
  ASSERT_TRUE(menu->IsShowingDropDown());
  // A second click on the button of the open menu closes it instead of reopening it.
  Window().Click({30, 10});
  EXPECT_FALSE(menu->IsShowingDropDown());
  menu->SetEnabled(false);
  EXPECT_EQ(menu->GetFirstVisibleLookIndex(), Qv::LComboMenu::DisabledLook);
}

TEST_F(ComboMenuTest, WithoutPopupMenuItNeverOpens) {
  const RCPtr<Qv::LComboMenu> menu = Make(u"menu", 0, 0);
  ASSERT_TRUE(menu);
  EXPECT_FALSE(menu->GetPopupMenu());
  EXPECT_EQ(menu->ShowMenu(true), E_FAIL);
  EXPECT_FALSE(menu->IsShowingDropDown());
  // With no popup, the drop-down extent is 0 whatever room is offered.
  EXPECT_EQ(menu->GetDropDownExtent(100.0f), 0);
  Window().Click({30, 10});
  EXPECT_FALSE(menu->IsShowingDropDown());
}

}  // namespace
}  // namespace QvComboMenuTests
