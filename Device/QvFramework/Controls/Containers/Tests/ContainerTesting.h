// A scroll view laid out as the skins lay one out, and the small helpers of the container tests.
#pragma once

#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewParts.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

namespace QvContainerTests {

using Qv::Testing::At;
using Qv::Testing::Describe;
using Qv::Testing::LayoutEdit;
using Qv::Testing::BarLayout;
using Qv::Testing::CornerLayout;
using Qv::Testing::Created;

// Counts what it receives.
class CountingListener : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) override {
    ++count;
  }
  int count = 0;
};

inline Qv::RCPtr<Qv::LControl> Child(const Qv::RCPtr<Qv::LControl>& parent, const char16_t* name, const LayoutEdit& edit) {
  const Qv::RCPtr<Qv::LControl> child(new Qv::LControl(parent, name));
  Describe(child, edit);
  return child;
}

// A window with a top-level control of 300 x 300; under it a plain control and a scroll view of
// 200 x 250 with a corner, bars 10 pixels thick, and a thumb in the vertical bar.
class ScrollViewFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = new Qv::LRootWindow(nullptr);
    top_ = new Qv::LControl(nullptr, u"top");
    window_->SetRootControl(top_);
    Describe(top_, At(0, 0, 300, 300));
    plain_ = Child(top_, u"plain", At(0, 0, 100, 100));
    const Qv::RCPtr<Created<Qv::LScrollView>> view(new Created<Qv::LScrollView>(top_, u"view"));
    view_ = view;
    Describe(view_, At(0, 0, 200, 250));
    corner_ = Child(view_, u"corner", CornerLayout(10));
    const Qv::RCPtr<Created<Qv::LScrollbar>> hBar(new Created<Qv::LScrollbar>(view_, u"hBar"));
    hBar_ = hBar;
    Describe(hBar_, BarLayout(0));
    const Qv::RCPtr<Created<Qv::LScrollbar>> vBar(new Created<Qv::LScrollbar>(view_, u"vBar"));
    vBar_ = vBar;
    Describe(vBar_, BarLayout(1));
    // The vertical bar's track fills it, with the thumb in it, as the skins build a bar.
    const Qv::RCPtr<Qv::LControl> channel = Child(vBar_, u"channel", [](Qv::LLayoutDescriptor& l) {
      l.XSize.Kind = l.YSize.Kind = Qv::LayoutSize::Client;
      l.XSize.RelativeOffset = l.YSize.RelativeOffset = 1.0f;
      l.XSize.AbsoluteOffset = l.YSize.AbsoluteOffset = 0.0;
    });
    const Qv::RCPtr<Created<Qv::LButton>> thumb(new Created<Qv::LButton>(channel, u"thumb"));
    thumb_ = thumb;
    Describe(thumb_, At(0, 0, 10, 10));
    ASSERT_EQ(thumb->Finish(), 0);
    ASSERT_EQ(hBar->Finish(), 0);
    ASSERT_EQ(vBar->Finish(), 0);
    ASSERT_EQ(view->Finish(), 0);
  }
  void TearDown() override {
    window_->SetRootControl(nullptr);
    top_ = plain_ = corner_ = thumb_ = nullptr;
    view_ = nullptr;
    hBar_ = vBar_ = nullptr;
    window_ = nullptr;
  }

  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<Qv::LControl> top_;
  Qv::RCPtr<Qv::LControl> plain_;
  Qv::RCPtr<Qv::LScrollView> view_;
  Qv::RCPtr<Qv::LControl> corner_;
  Qv::RCPtr<Qv::LScrollbar> hBar_;
  Qv::RCPtr<Qv::LScrollbar> vBar_;
  Qv::RCPtr<Qv::LControl> thumb_;
};

}  // namespace QvContainerTests
