#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"

#include <gtest/gtest.h>

namespace QvRootWindowTests {
namespace {

using ControlPtr = Qv::RCPtr<Qv::LControl>;
using WindowPtr = Qv::RCPtr<Qv::LRootWindow>;

TEST(RootWindow, DeferredListTakesAControlOnceInARow) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  const ControlPtr a(new Qv::LControl(nullptr, u"a"));
  const ControlPtr b(new Qv::LControl(nullptr, u"b"));
  EXPECT_EQ(window->QueueDeferredControl(nullptr), E_INVALIDARG);
  for (const ControlPtr& control : {a, a, b, a}) EXPECT_EQ(window->QueueDeferredControl(control), 0);
  const auto& deferred = window->GetDeferredControls();
  ASSERT_EQ(deferred.GetCount(), 3u);
  EXPECT_EQ(deferred.GetAt(0).Get(), a.Get());
  EXPECT_EQ(deferred.GetAt(1).Get(), b.Get());
  EXPECT_EQ(deferred.GetAt(2).Get(), a.Get());
}

TEST(RootWindow, WindowRectCursorAndScale) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  EXPECT_EQ(window->GetClientRect(), Qv::LRootWindow::DefaultClientRect);
  EXPECT_FALSE(window->SetWindowRect(Qv::LRootWindow::DefaultClientRect));
  EXPECT_TRUE(window->SetWindowRect({10, 20, 300, 200}));
  EXPECT_EQ(window->GetClientRect(), (Qv::RectT<LONG>{10, 20, 300, 200}));
  EXPECT_EQ(window->SetCursor(7), 0);
  EXPECT_EQ(window->SetCursor(0), 7);
  EXPECT_EQ(window->GetScaleFactor(), 1.0f);
}

// The dirty rectangle is a pixel larger on each side than the control's rectangle.
TEST(RootWindow, ControlInvalidationReachesTheDirtyRegionInWindowCoordinates) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  const ControlPtr top(new Qv::LControl(nullptr, u"top"));
  ASSERT_EQ(window->SetRootControl(top), 0);
  // Only a visible control of a positive size invalidates: both take a layout record.
  Qv::Testing::Describe(top, Qv::Testing::At(0, 0, 100, 100));
  const ControlPtr child(new Qv::LControl(top, u"child"));
  Qv::Testing::Describe(child, Qv::Testing::At(5, 5, 20, 20));
  window->ClearDirtyRegion();
  EXPECT_EQ(child->Invalidate({0, 0, 10, 10}, true), 0);
  ASSERT_EQ(window->GetDirtyRegion().GetCount(), 1);
  const Qv::RectListRegion::Node& dirty = *window->GetDirtyRegion().GetFirst();
  EXPECT_EQ((Qv::RectT<LONG>{dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top}),
            (Qv::RectT<LONG>{4, 4, 12, 12}));
  window->SetRootControl(nullptr);
  EXPECT_EQ(child->Invalidate({0, 0, 10, 10}, true), 1) << "no window any more";
}

TEST(RootWindow, ReplacingTheTopLevelControlDestroysTheOldOne) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  const ControlPtr first(new Qv::LControl(nullptr, u"first"));
  const ControlPtr second(new Qv::LControl(nullptr, u"second"));
  window->SetRootControl(first);
  EXPECT_EQ(window->GetInternalRefCount(), 1);
  window->SetRootControl(second);
  EXPECT_FALSE(first->GetRootWindow());
  EXPECT_EQ(second->GetRootWindow().Get(), window.Get());
  EXPECT_EQ(window->GetInternalRefCount(), 1);
  window->SetRootControl(nullptr);
  EXPECT_EQ(window->GetInternalRefCount(), 0);
}

}  // namespace
}  // namespace QvRootWindowTests
