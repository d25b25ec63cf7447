/*
 * Two factory-fixture tests. The first checks that a status bar with pending queued text is freed
 * with its last holder, using a live count. The second checks that each splitter class reports its
 * orientation and pins the values of the two orientation constants.
 */
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/Layout/Splitter.h"
#include "Device/QvFramework/Controls/Layout/StatusBar.h"

#include <gtest/gtest.h>

namespace {

class LayoutControlsTest : public Qv::Testing::FactoryFixture {};

// A status bar that counts the live ones.
class CountedStatusBar : public Qv::LStatusBar {
 public:
  CountedStatusBar(const Qv::RCPtr<Qv::LControl>& parent, const String& name) : LStatusBar(parent, name) { ++live; }
  ~CountedStatusBar() override { --live; }
  static inline int live = 0;
};

TEST_F(LayoutControlsTest, StatusBarWithQueuedTextIsFreedWithItsLastHolder) {
  // The bar has no parent, and the returned temporary is its only outside holder. It is freed at
  // the end of this statement even though its text is still queued.
  Make<CountedStatusBar>(u"alone")->QueueText(u"pending");
  EXPECT_EQ(CountedStatusBar::live, 0) << "its queue's hold on it is internal";

  Qv::RCPtr<Qv::LControl> parent = Make<Qv::LControl>(u"parent");
  Make<CountedStatusBar>(u"child", parent)->QueueText(u"pending");
  EXPECT_EQ(CountedStatusBar::live, 1);
  // Dropping the last reference to the parent frees the child bar along with it.
  parent = nullptr;
  EXPECT_EQ(CountedStatusBar::live, 0);
}

TEST_F(LayoutControlsTest, SplittersTakeTheirOrientation) {
  EXPECT_EQ(Make<Qv::LSplitterH>(u"h")->GetOrientation(), Qv::LSplitterBase::Horizontal);
  EXPECT_EQ(Make<Qv::LSplitterV>(u"v")->GetOrientation(), Qv::LSplitterBase::Vertical);
  // Pins the constant values, which the splitter tests also rely on through their parameter.
  EXPECT_EQ(Qv::LSplitterBase::Horizontal, 0);
  EXPECT_EQ(Qv::LSplitterBase::Vertical, 1);
}

}  // namespace
