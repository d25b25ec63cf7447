/*
 * Tests a root window hosting a four-control tree: the idle step against the paint, partial redraw
 * of a grown invalid rectangle, resizing, the application's list of root windows and its active
 * window, closing on the exit request, the measurement renderer and the deferred-layout queue.
 * SetUp creates the application before the window and the tree. TearDown detaches the tree from
 * the window, then drops the references, children first and the application last. Pixels are read
 * from the window's pixel store, so a test first fills it with Marker to see which pixels a paint
 * rewrote.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/Painting.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

namespace QvControlTests {
namespace {

using namespace Qv::Testing;

// The colours of the four controls' looks, each with full alpha; Marker is none of them, so a
// pixel still holding it was left alone by the paint.
constexpr ULONG Background = 0xFF204060;
constexpr ULONG Panel = 0xFF404040;
constexpr ULONG Button = 0xFFE0C020;
constexpr ULONG Popup = 0xFF20A040;
constexpr uint32_t Marker = 0xFFFF00FF;

// A tree in a headless window of 120 x 80 drawn by the GDI+ renderer: a background filling the
// window, a button in a small panel and a popup that sticks out of the panel.
// Children draw under each showing look of their parent, so the panel has one.
class RootWindowTest : public ControlTest {
 protected:
  void SetUp() override {
    // The application is made before the window, so the window created next is among its root
    // windows, as TheApplicationListsItsRootWindows expects with a count of one.
    app_ = new Qv::LTestApplication();
    // Screen position (30, 40) and a 120 x 80 client; the top control fills the client, so its
    // width starts at 120.
    window_ = Qv::LRootWindow::Create({30, 40, 120, 80}, u"Tree");
    ASSERT_TRUE(window_);
    top_ = MakeControl(nullptr, u"top");
    window_->SetRootControl(top_);
    DescribeWithLooks(top_, FillClient(), {Background});
    panel_ = MakeControl(top_, u"panel");
    DescribeWithLooks(panel_, At(10, 10, 50, 30), {Panel});
    button_ = MakeControl(panel_, u"button");
    DescribeWithLooks(button_, At(0, 0, 40, 20), {Button});
    popup_ = MakeControl(panel_, u"popup");
    // At (30, 20) in the panel, which starts at window (10, 10), the popup's 40 x 30 covers window
    // (40..79, 30..59), past the panel's far corner at (60, 40); Clip false lets it draw there.
    DescribeWithLooks(popup_,
                      [](Qv::LLayoutDescriptor& l) {
                        At(30, 20, 40, 30)(l);
                        l.Clip = false;
                      },
                      {Popup});
  }
  void TearDown() override {
    // The tree is taken off the window before the references that keep its controls are dropped.
    if (window_) window_->SetRootControl(nullptr);
    popup_ = button_ = panel_ = top_ = nullptr;
    window_ = nullptr;
    app_ = nullptr;
    ControlTest::TearDown();
  }

  // The application's idle step, then the paint message the invalidations queued.
  void IdleAndPaint() {
    // OnIdle only records invalidations; UpdateWindow sends the queued paint at once, and that
    // paint draws the tree.
    window_->OnIdle(true);
    UpdateWindow(window_->GetWindow());
  }
  uint32_t Pixel(LONG x, LONG y) { return Platform::Win32::WindowPixels(window_->GetWindow())->Pixel(x, y); }

  Qv::RCPtr<Qv::LFrameworkApp> app_;
  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<CountingControl> top_;
  Qv::RCPtr<CountingControl> panel_;
  Qv::RCPtr<CountingControl> button_;
  Qv::RCPtr<CountingControl> popup_;
};

TEST_F(RootWindowTest, TheIdleStepDrawsNothingAndThePaintDrawsTheTree) {
  Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window_->GetWindow());
  // Every pixel is set to Marker, so the checks below can tell drawn pixels from untouched ones.
  for (LONG y = 0; y < pixels.Height(); ++y) std::fill(pixels.Row(y), pixels.Row(y) + pixels.Width(), Marker);
  window_->OnIdle(true);
  // After the idle step alone the store is unchanged, yet the dirty region already holds
  // rectangles.
  EXPECT_EQ(Pixel(2, 2), Marker);
  EXPECT_EQ(Pixel(15, 15), Marker);
  EXPECT_GT(window_->GetDirtyRegion().GetCount(), 0);
  UpdateWindow(window_->GetWindow());
  struct Case {
    LONG x;
    LONG y;
    uint32_t expected;
  };
  // The button covers window (10..49, 10..29), so (49, 29) is its last pixel; (55, 15) and (59,
  // 25) are panel beside and below it; (62, 15) is just past the panel's right edge at 60.
  const Case cases[] = {
      {2, 2, Background},    {15, 15, Button},  {49, 29, Button},
      {55, 15, Panel},       {59, 25, Panel},   {62, 15, Background},
      {45, 35, Popup},       {75, 55, Popup},   // beyond the panel's far corner, drawn whole
      {85, 65, Background},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(Pixel(c.x, c.y), c.expected);
  }
  EXPECT_EQ(window_->GetDirtyRegion().GetCount(), 0);
  // The paint emptied the dirty region, so drawing it again answers 1, read here as nothing drawn.
  EXPECT_EQ(window_->DrawDirtyRegion(), 1) << "nothing left to draw";
}

TEST_F(RootWindowTest, OnlyTheGrownInvalidRectangleIsRedrawn) {
  IdleAndPaint();
  Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window_->GetWindow());
  // Refilled after a full paint, so only the next paint's pixels lose Marker.
  for (LONG y = 0; y < pixels.Height(); ++y) std::fill(pixels.Row(y), pixels.Row(y) + pixels.Width(), Marker);
  // The button's (5, 5, 4, 4) is the window's (15, 15, 4, 4), grown to (14, 14, 6, 6).
  button_->Invalidate({5, 5, 4, 4}, true);
  IdleAndPaint();
  // Grown by one pixel on each side to (14..19, 14..19): both corners are Button, and (13, 13) and
  // (20, 20), just outside, keep Marker.
  EXPECT_EQ(Pixel(14, 14), Button);
  EXPECT_EQ(Pixel(19, 19), Button);
  EXPECT_EQ(Pixel(13, 13), Marker);
  EXPECT_EQ(Pixel(20, 20), Marker);
  // Grown beyond the button's corner, the rectangle is cut to what the panel shows of it.
  button_->Invalidate({0, 0, 2, 2}, true);
  IdleAndPaint();
  // (0, 0, 2, 2) is window (10, 10), grown to start at (9, 9); the panel's cut brings it back to
  // (10, 10).
  EXPECT_EQ(Pixel(10, 10), Button);
  EXPECT_EQ(Pixel(9, 9), Marker);
  EXPECT_EQ(Pixel(50, 50), Marker);
}

TEST_F(RootWindowTest, SettingTheWindowRectangleMovesTheWindowAndLaysTheTreeOut) {
  EXPECT_EQ(top_->GetSize().x, 120);
  // The rectangle is a position and a client size: the window moves to (5, 6) with a 200 x 90
  // client, and the top control takes that size without waiting for an idle step.
  EXPECT_TRUE(window_->SetWindowRect({5, 6, 200, 90}));
  RECT client{};
  ASSERT_TRUE(GetClientRect(window_->GetWindow(), &client));
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 90);
  RECT screen{};
  ASSERT_TRUE(GetWindowRect(window_->GetWindow(), &screen));
  EXPECT_EQ(screen.left, 5);
  EXPECT_EQ(screen.top, 6);
  EXPECT_EQ(top_->GetSize().x, 200);
  EXPECT_EQ(top_->GetSize().y, 90);
  IdleAndPaint();
  // (190, 85) lies only inside the grown client, so Background there shows the tree was drawn at
  // the new size.
  EXPECT_EQ(Pixel(190, 85), Background);
}

TEST_F(RootWindowTest, TheApplicationListsItsRootWindows) {
  ASSERT_EQ(app_->GetRootWindows().GetCount(), 1u);
  EXPECT_EQ(app_->GetRootWindows().GetAt(0), window_.Get());
  // No window is active until one is set.
  EXPECT_EQ(app_->GetActiveRootWindow(), nullptr);
  EXPECT_TRUE(app_->SetActiveRootWindow(window_.Get()));
  {
    // A second window, constructed directly, is listed while it lives; made active and then
    // destroyed at the end of the scope, it leaves the application with no active window.
    const Qv::RCPtr<Qv::LRootWindow> other(new Qv::LRootWindow(nullptr));
    EXPECT_EQ(app_->GetRootWindows().GetCount(), 2u);
    EXPECT_TRUE(app_->SetActiveRootWindow(other.Get()));
  }
  EXPECT_EQ(app_->GetRootWindows().GetCount(), 1u);
  EXPECT_EQ(app_->GetActiveRootWindow(), nullptr) << "the active window went";
  // A pointer that is not among the application's root windows: making it active is refused.
  Qv::LRootWindow* stranger = reinterpret_cast<Qv::LRootWindow*>(&app_);
  EXPECT_FALSE(app_->SetActiveRootWindow(stranger));
  EXPECT_EQ(app_->GetScreenSize(), (Qv::PointT<LONG>{1920, 1080}));
}

TEST_F(RootWindowTest, AWindowClosedByTheExitRequestLeavesAtItsNextIdleStepAndTheMainOneStays) {
  const Qv::RCPtr<Qv::LRootWindow> dialog(new Qv::LRootWindow(nullptr));
  dialog->SetRootControl(MakeControl(nullptr, u"dialog"));
  // The exit request marks the second window for closing but not the first, and both stay listed
  // until the application's idle step.
  app_->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_APP_EXIT_REQ));
  EXPECT_TRUE(dialog->IsCloseRequested());
  EXPECT_FALSE(window_->IsCloseRequested());
  EXPECT_EQ(app_->GetRootWindows().GetCount(), 2u) << "closing waits for the idle step";

  // The idle step removes the closing window and destroys its root control, while the first window
  // keeps its tree.
  app_->OnIdle(true);
  ASSERT_EQ(app_->GetRootWindows().GetCount(), 1u);
  EXPECT_EQ(app_->GetRootWindows().GetAt(0), window_.Get());
  EXPECT_FALSE(dialog->GetRootControl()) << "the dialog's control is destroyed";
  EXPECT_EQ(window_->GetRootControl().Get(), top_.Get());
}

TEST_F(RootWindowTest, TextIsMeasuredWithTheMainWindowsRenderer) {
  ASSERT_TRUE(window_->GetRenderer());
  // The application measures with the very renderer object of the first window.
  EXPECT_EQ(app_->GetMeasurementRenderer().Get(), window_->GetRenderer().Get());
}

TEST_F(RootWindowTest, DeferredControlsAreQueuedOnceInARowAndLaidOutAtIdle) {
  // A null control is refused with E_INVALIDARG and nothing is queued.
  EXPECT_EQ(window_->QueueDeferredControl(nullptr), E_INVALIDARG);
  // Any layout left from SetUp runs first, so the queue starts empty and the layout count is a
  // fixed baseline.
  IdleAndPaint();
  ASSERT_EQ(window_->GetDeferredControls().GetCount(), 0u);
  const int layouts = button_->layouts;
  // Queuing a control already queued answers 1 again and adds no second entry.
  EXPECT_EQ(window_->QueueDeferredControl(button_), 1);
  EXPECT_EQ(window_->QueueDeferredControl(button_), 1);
  EXPECT_EQ(window_->GetDeferredControls().GetCount(), 1u);
  // The idle step empties the queue and lays the button out exactly once.
  IdleAndPaint();
  EXPECT_EQ(window_->GetDeferredControls().GetCount(), 0u);
  EXPECT_EQ(button_->layouts, layouts + 1);
  // Without an OS window the scale factor stays 1.
  EXPECT_EQ(window_->GetScaleFactor(), 1.0f) << "96 DPI each way without OS window";
}

}  // namespace
}  // namespace QvControlTests
