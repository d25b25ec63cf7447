/*
 * Tests LTabControl as a tab control that holds a scroll view "buttonHolder" of radio buttons and
 * a scroll view "pageHolder" of panels. Make builds that tree. Finish then registers a recorder
 * for the three tab notifications and finishes the control, so Make must come first. Each test
 * clicks tabs or calls the selection methods, then checks the selected tab, the visible pages, the
 * focus and the order of the recorded notifications. Through redirectTo_, the recorder can
 * overwrite the NewIndex of a becoming-unselected parameter, which stands for a receiver that
 * keeps the current tab.
 */
#include "Device/QvFramework/Controls/Layout/TabControl.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Layout/TabBecomingUnselectedParams.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTabControlTests {
namespace {

using namespace Qv::Testing;
using Control = Qv::RCPtr<Qv::LControl>;

constexpr LONG ButtonLooks = 14;
// The holders and pages show one look, under which their children take hits.
constexpr ULONG Background = 0xFF202020;
// Each tab button acts as a radio button that sets its own value when clicked; the refused-leave
// test checks that the clicked one is turned back off.
const TextPairs RadioParams = {{u"AUTO_VALUE_SET", u"true"}, {u"IS_RADIO", u"true"}};

// Where the tab button of that insertion index is clicked: buttons 50 wide from x 10, 60 apart.
Qv::PointT<LONG> TabPoint(LONG index) { return {20 + 60 * index, 10}; }

// What one notification of the tab control carried.
struct Heard {
  std::string name;
  // Only compared against page and button pointers, and held without a reference.
  const Qv::LRefCountedObject* parameter;
  // Both indices stay -2 when the notification carries no LTabBecomingUnselectedParams.
  LONG currentIndex;
  LONG newIndex;
};

// Fixture: window_ provides the top control; tabs_, the two holders and listener_ are rebuilt by
// each Make and Finish; heard_ collects every notification from Finish on.
class TabControlTest : public ::testing::Test {
 protected:
  // Tabs of the names, with tab stops when given; pages of the names in pageOrder (the tabs'
  // order when empty). Not finished yet.
  void Make(std::vector<const char16_t*> tabs, std::vector<LONG> tabStops = {},
            std::vector<const char16_t*> pageOrder = {}, bool underTop = true) {
    // With underTop false the control gets no parent, so a test can make it the window's root
    // control.
    tabs_ = Build<Qv::LTabControl>(underTop ? window_.top : nullptr, u"tabs", {At(0, 0, 300, 300), {Background}, {}, {}, {}});
    buttonHolder_ = Build<Qv::LScrollView>(tabs_, u"buttonHolder", {At(0, 0, 300, 30), {Background}, {}, {}, {}});
    for (size_t index = 0; index < tabs.size(); ++index) {
      // Buttons past the end of tabStops get stop 0.
      const LONG stop = index < tabStops.size() ? tabStops[index] : 0;
      const auto layout = [index, stop](Qv::LLayoutDescriptor& l) {
        // For example, index 2 puts its button at x 130 to 180, and TabPoint(2) = (140, 10) falls
        // inside it.
        At(10 + 60 * static_cast<double>(index), 0, 50, 20)(l);
        l.TabStop = stop;
      };
      const auto button = Build<Qv::LButton>(buttonHolder_, tabs[index], {layout, LookColors(ButtonLooks), RadioParams, {}, {}});
      // Each button is finished on its own, before the tab control's Finish.
      button->Finish();
    }
    pageHolder_ = Build<Qv::LScrollView>(tabs_, u"pageHolder", {At(0, 40, 300, 200), {Background}, {}, {}, {}});
    // A separate pageOrder inserts the same names in another order, for example {c, a, b}, so
    // tests can tell a page's position from its name.
    for (const char16_t* name : pageOrder.empty() ? tabs : pageOrder) {
      const auto page = Build<Qv::LPanel>(pageHolder_, name, {At(0, 0, 300, 200), {Background}, {}, {}, {}});
      page->Finish();
      // Pages are made focusable so the HasFocus checks can succeed.
      page->SetNotFocusable(false);
    }
    // Focusable down to the pages, as a dialog's pages are.
    tabs_->SetNotFocusable(false);
    pageHolder_->SetNotFocusable(false);
  }
  // Finishes the tab control, listening to its three notifications from before Initialize.
  QVRESULT Finish() {
    // A fresh recorder for each Finish; the holder test unregisters the old one before the next
    // round.
    listener_ = new Recorder;
    listener_->action = [this](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
      // The interned name is narrowed so it compares with the string literals in the tests.
      Heard heard{Qv::StringT<WCHAR, char>(notification->GetInternedName()).ToNarrow().GetCString(),
                  notification->GetParameter().Get(), -2, -2};
      if (const auto* leaving = notification->GetParameterAs<Qv::LTabBecomingUnselectedParams>()) {
        heard.currentIndex = leaving->CurrentIndex;
        heard.newIndex = leaving->NewIndex;
        // Writes into the very parameter the tab control sent, so the control reads the receiver's
        // choice once notifying returns; -1 leaves it untouched.
        if (redirectTo_ >= 0) const_cast<Qv::LTabBecomingUnselectedParams*>(leaving)->NewIndex = redirectTo_;
      }
      heard_.push_back(heard);
    };
    // Registered before tabs_->Finish so the NID_TAB_SELECTED sent while initializing is recorded.
    for (const WCHAR* name : {Qv::NID_TAB_BUTTON_CLICKED, Qv::NID_TAB_BECOMING_UNSELECTED, Qv::NID_TAB_SELECTED}) {
      listener_->RegisterForNotification(tabs_, name);
    }
    return tabs_->Finish();
  }
  void TearDown() override {
    // listener_ is null when a test ran Make without Finish.
    if (listener_) listener_->UnregisterForAllNotifications();
  }
  Control Page(const char16_t* name) const { return pageHolder_->GetChild(name); }
  Control Button(const char16_t* name) const { return buttonHolder_->GetChild(name); }
  std::vector<std::string> HeardNames() const {
    std::vector<std::string> names;
    for (const Heard& heard : heard_) names.push_back(heard.name);
    return names;
  }
  // The names of the pages that are visible, in the page holder's order.
  std::vector<std::u16string> VisiblePages() const {
    std::vector<std::u16string> visible;
    const Qv::LControl::ChildControlList& pages = pageHolder_->GetChildren();
    for (ULONG index = 0; index < pages.Count(); ++index) {
      // Insertion order, so the result follows pageOrder rather than the tab order.
      const Control& page = pages.GetAt(index, Qv::LControl::InsertionOrder);
      if (page->IsVisible()) visible.push_back(page->GetName().GetCString());
    }
    return visible;
  }

  ControlWindow window_;
  Qv::RCPtr<Built<Qv::LTabControl>> tabs_;
  Control buttonHolder_;
  Control pageHolder_;
  Qv::RCPtr<Recorder> listener_;
  std::vector<Heard> heard_;
  LONG redirectTo_ = -1;
};

// Initialization sends exactly one NID_TAB_SELECTED, whose parameter is page "a".
TEST_F(TabControlTest, InitializeSelectsTheFirstTabAndShowsOnlyItsPage) {
  Make({u"a", u"b", u"c"});
  ASSERT_EQ(Finish(), 0);
  EXPECT_EQ(tabs_->GetSelectedTabName(), u"a");
  EXPECT_EQ(VisiblePages(), std::vector<std::u16string>{u"a"});
  ASSERT_EQ(HeardNames(), std::vector<std::string>{"NID_TAB_SELECTED"});
  EXPECT_EQ(heard_[0].parameter, Page(u"a").Get());
}

// TabPoint(1) = (80, 10) hits button "b", at x 70 to 120; the leaving parameter reports 0 to 1.
TEST_F(TabControlTest, AClickAnnouncesTheButtonTheLeavingThenTheSelectionAndFocusesThePage) {
  Make({u"a", u"b", u"c"});
  ASSERT_EQ(Finish(), 0);
  heard_.clear();
  window_.Click(TabPoint(1));
  ASSERT_EQ(HeardNames(), (std::vector<std::string>{"NID_TAB_BUTTON_CLICKED", "NID_TAB_BECOMING_UNSELECTED",
                                                    "NID_TAB_SELECTED"}));
  EXPECT_EQ(heard_[0].parameter, Button(u"b").Get());
  EXPECT_EQ(heard_[1].currentIndex, 0);
  EXPECT_EQ(heard_[1].newIndex, 1);
  EXPECT_EQ(heard_[2].parameter, Page(u"b").Get());
  EXPECT_EQ(VisiblePages(), std::vector<std::u16string>{u"b"});
  EXPECT_TRUE(Page(u"b")->HasFocus());
}

// With redirectTo_ 0 the receiver writes back the current index: the control stays on "a", still
// announces page "a" as selected and turns "b" off again.
TEST_F(TabControlTest, AReceiverWritingTheCurrentIndexKeepsTheTabAndTurnsItsButtonBackOn) {
  Make({u"a", u"b", u"c"});
  ASSERT_EQ(Finish(), 0);
  heard_.clear();
  redirectTo_ = 0;
  window_.Click(TabPoint(1));
  EXPECT_EQ(tabs_->GetSelectedTabName(), u"a");
  ASSERT_EQ(HeardNames(), (std::vector<std::string>{"NID_TAB_BUTTON_CLICKED", "NID_TAB_BECOMING_UNSELECTED",
                                                    "NID_TAB_SELECTED"}));
  EXPECT_EQ(heard_.back().parameter, Page(u"a").Get());
  EXPECT_EQ(Button(u"a")->GetNormalizedValue(), 1.0);
  EXPECT_EQ(Button(u"b")->GetNormalizedValue(), 0.0) << "the clicked radio button is off again";
  EXPECT_EQ(VisiblePages(), std::vector<std::u16string>{u"a"});
  EXPECT_TRUE(Page(u"a")->HasFocus());
}

// A click on the tab already selected skips NID_TAB_BECOMING_UNSELECTED.
TEST_F(TabControlTest, ClickingTheSelectedTabSelectsItAgainWithoutLeavingIt) {
  Make({u"a", u"b", u"c"});
  ASSERT_EQ(Finish(), 0);
  heard_.clear();
  window_.Click(TabPoint(0));
  EXPECT_EQ(HeardNames(), (std::vector<std::string>{"NID_TAB_BUTTON_CLICKED", "NID_TAB_SELECTED"}));
  EXPECT_EQ(VisiblePages(), std::vector<std::u16string>{u"a"});
}

TEST_F(TabControlTest, ANameNoTabBearsIsRefusedBeforeAnythingChanges) {
  Make({u"a", u"b", u"c"});
  ASSERT_EQ(Finish(), 0);
  // Selects "b" first, so the refused names must leave index 1 and page "b" in place.
  tabs_->SelectTab(u"b");
  heard_.clear();
  // Names compare exactly: "B" is no tab here.
  for (const char16_t* name : {u"B", u"d", u""}) {
    SCOPED_TRACE(std::u16string(name).size());
    EXPECT_EQ(tabs_->SelectTab(name), E_FAIL);
    EXPECT_EQ(tabs_->GetSelectedTabName(), u"b");
    EXPECT_EQ(tabs_->GetSelectedIndex(), 1);
    EXPECT_EQ(VisiblePages(), std::vector<std::u16string>{u"b"});
    EXPECT_TRUE(heard_.empty());
  }
}

TEST_F(TabControlTest, TheShownPageFollowsTheNameAndTheSelectedPageThePosition) {
  // Pages are inserted c, a, b while the tabs are a, b, c.
  Make({u"a", u"b", u"c"}, {}, {u"c", u"a", u"b"});
  ASSERT_EQ(Finish(), 0);
  EXPECT_EQ(VisiblePages(), std::vector<std::u16string>{u"a"});
  // The selected page is taken by tab 0's position, page holder child 0, which is "c", while the
  // visible page is the one named "a".
  EXPECT_EQ(tabs_->GetSelectedPage(), Page(u"c")) << "tab 0's position in the page holder";
  EXPECT_EQ(heard_.back().parameter, Page(u"c").Get());
  EXPECT_EQ(tabs_->GetPageAt(0), Page(u"a"));
}

TEST_F(TabControlTest, SelectTabAtCountsInTabStopOrderAndOtherIndicesInInsertionOrder) {
  // Stops 3, 2, 1 put the tabs in tab-stop order c, b, a; selection by position uses that order,
  // while GetSelectedIndex and GetTabName use insertion order.
  Make({u"a", u"b", u"c"}, {3, 2, 1});
  ASSERT_EQ(Finish(), 0);
  EXPECT_EQ(tabs_->GetSelectedTabName(), u"c") << "first in tab-stop order";
  EXPECT_EQ(tabs_->GetSelectedIndex(), 2);
  // Position 1 in tab-stop order is "b"; position 3 is past the three tabs, hence E_FAIL below.
  EXPECT_EQ(tabs_->SelectTabAt(1), 0);
  EXPECT_EQ(tabs_->GetSelectedTabName(), u"b");
  EXPECT_EQ(tabs_->GetTabName(0), u"a");
  EXPECT_EQ(tabs_->SelectTabAt(3), E_FAIL);
}

TEST_F(TabControlTest, ReapplyingTheDescriptorSelectsTheSelectedTabAgain) {
  Make({u"a", u"b", u"c"});
  ASSERT_EQ(Finish(), 0);
  tabs_->SelectTab(u"c");
  heard_.clear();
  // Reapplying the control's own descriptor announces the current tab "c" once more and changes
  // nothing else.
  tabs_->ApplyDescriptor(tabs_->GetDescriptor());
  ASSERT_EQ(HeardNames(), std::vector<std::string>{"NID_TAB_SELECTED"});
  EXPECT_EQ(heard_[0].parameter, Page(u"c").Get());
  EXPECT_EQ(VisiblePages(), std::vector<std::u16string>{u"c"});
}

TEST_F(TabControlTest, AWindowsTopTabControlShownGivesTheSelectedPageTheFocus) {
  Make({u"a", u"b", u"c"}, {}, {}, false);
  ASSERT_EQ(Finish(), 0);
  window_.window->SetRootControl(tabs_);
  tabs_->SelectTab(u"b");
  tabs_->SetVisible(false);
  // Hiding the control takes the focus from its selected page; showing it again as root restores
  // it.
  ASSERT_FALSE(Page(u"b")->HasFocus());
  tabs_->SetVisible(true);
  EXPECT_TRUE(Page(u"b")->HasFocus());
}

TEST_F(TabControlTest, WithoutTabsOrHoldersNothingIsSelected) {
  struct Case {
    bool buttonHolder;
    bool pageHolder;
    std::vector<const char16_t*> tabs;
    QVRESULT selectTab;
  };
  // Holders without tabs select nothing: a name then matches no tab, and no page shows.
  for (const Case& test : {Case{true, true, {}, 0}, Case{false, true, {}, E_FAIL}, Case{true, false, {u"a"}, E_FAIL}}) {
    SCOPED_TRACE(test.tabs.size());
    Make(test.tabs);
    if (!test.buttonHolder) buttonHolder_->Destroy();
    if (!test.pageHolder) pageHolder_->Destroy();
    EXPECT_EQ(Finish(), E_FAIL);
    EXPECT_EQ(tabs_->GetSelectedIndex(), -1);
    EXPECT_EQ(tabs_->GetSelectedPage(), nullptr);
    EXPECT_EQ(tabs_->SelectTab(u"a"), test.selectTab);
    EXPECT_EQ(tabs_->GetSelectedIndex(), -1);
    // Unregistered and destroyed so the next round's Make and Finish start from new controls.
    listener_->UnregisterForAllNotifications();
    tabs_->Destroy();
  }
}

}  // namespace
}  // namespace QvTabControlTests
