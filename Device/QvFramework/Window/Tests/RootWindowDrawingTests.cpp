/*
 * Checks how a root window in a headless OS window turns invalidations into dirty regions and
 * paints, stacks unclipped controls, runs deferred layouts, limits client sizes, rescales for DPI,
 * closes, and shares a renderer with a second window. It also checks monitor rectangles and dirty
 * regions filled from several threads. Each test gets a fresh test application and a 120 x 80
 * window, and the fixture keeps every platform handle it made. TearDown clears the tree first,
 * then destroys the handles that are still alive, pumps messages, and only then releases the
 * application. Pixel checks read the window's pixel store after a paint, often after flooding it
 * with a marker so that any pixel the paint skipped still shows the marker.
 */
#include "Device/QvFramework/Window/OSWindow.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Window/DialogRoot.h"
#include "Platform/Com/DragDrop.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Painting.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace QvRootWindowDrawingTests {
namespace {

using Platform::Win32::Testing::RunUntilIdle;
using Qv::Testing::AddDescribed;
using Qv::Testing::At;
using Qv::Testing::DescribeWithLooks;
using Qv::Testing::FillClient;
using ControlPtr = Qv::RCPtr<Qv::LControl>;
using Rect = Qv::RectListRegion::Rect;

constexpr ULONG Background = 0xFF204060;
constexpr ULONG Red = 0xFFE02020;
constexpr ULONG Blue = 0xFF2020E0;
// Marker is written straight into the pixel store and never drawn by a control, so a pixel that
// still holds it after a paint was not painted.
constexpr uint32_t Marker = 0xFFFF00FF;

// Counts its layouts and remembers the factors it was rescaled with.
class CountingControl : public Qv::LControl {
 public:
  using LControl::LControl;
  // Counts before delegating, so the deferred-layout test sees exactly one increment for each
  // layout the root window runs.
  QVRESULT Layout() override {
    ++layouts;
    return LControl::Layout();
  }
  // Appends in call order with the old factor first, so the DPI test can check both the number of
  // rescales and their sequence.
  void Rescale(float oldFactor, float newFactor) override {
    rescales.emplace_back(oldFactor, newFactor);
    LControl::Rescale(oldFactor, newFactor);
  }
  int layouts = 0;
  std::vector<std::pair<float, float>> rescales;
};

// A top-level control that is a dialog: it ends as a dialog does, by asking its window to close.
class DialogControl : public Qv::LControl, public Qv::IDialogRoot {
 public:
  using LControl::LControl;
  // Records the code before asking the root window to close, so the close test can see that Close
  // came through here with 2 while the window still exists.
  bool EndDialog(LONG result) override {
    endedWith.push_back(result);
    GetRootWindow()->RequestClose(result);
    return true;
  }
  std::vector<LONG> endedWith;
};

// A headless OS window of 120 x 80 at 0, 0 with its root window, drawn by the GDI+ renderer.
class RootWindowDrawingTest : public Platform::Win32::Testing::Win32Test {
 protected:
  // The tests expect the client area to match these exactly; for example, a resize to Width + 30
  // gives a client right edge of 150.
  static constexpr LONG Width = 120;
  static constexpr LONG Height = 80;

  // Builds a described tree once, so that the objects every process makes with its first tree
  // are not counted as the handles of a test.
  static void SetUpTestSuite() {
    // The locals are released in reverse order, so the tree and the root window go before the
    // application they were built under.
    const Qv::RCPtr<Qv::LTestApplication> app(new Qv::LTestApplication);
    const Qv::RCPtr<Qv::LRootWindow> root(new Qv::LRootWindow(nullptr));
    const ControlPtr top(new Qv::LControl(nullptr, u"top"));
    root->SetRootControl(top);
    DescribeWithLooks(top, FillClient(), {Background});
    // Detaches the tree so that it is released with the locals rather than kept by the root
    // window.
    root->SetRootControl(nullptr);
  }

  void SetUp() override {
    Win32Test::SetUp();
    // A fresh application per test, released in TearDown only after every window is gone and the
    // message queue has run.
    app_ = new Qv::LTestApplication;
    window_ = MakeWindow();
    root_ = window_->GetRootWindow();
  }

  void TearDown() override {
    // Clears the tree while its window is still alive; the windows themselves are destroyed only
    // after this.
    if (root_) root_->SetRootControl(nullptr);
    root_ = nullptr;
    // Only handles still alive are destroyed, because the close tests and the dangling-window test
    // destroy theirs themselves; each OSWindow deletes itself with its handle.
    for (HWND made : made_) {
      if (IsWindow(made)) ::DestroyWindow(made);
    }
    // Pumps the destruction messages before the application and OLE are released.
    RunUntilIdle();
    app_ = nullptr;
    OleUninitialize();
    Win32Test::TearDown();
  }

  // Deleted with its platform window.
  Qv::OSWindow* MakeWindow(const Qv::RCPtr<Qv::LRenderer>& shared = nullptr) {
    auto* window = new Qv::OSWindow;
    EXPECT_TRUE(window->CreateEx(0, nullptr, u"drawing", WS_VISIBLE, 0, 0, Width, Height, nullptr, nullptr));
    // A shared renderer makes this window draw through another window's renderer, as the sharing
    // test needs; otherwise a new renderer is made for this handle.
    window->AttachRootWindow(shared ? shared : Qv::LRenderer::Create(1, window->GetSafeHwnd()));
    // Remembered so TearDown can destroy the window if the test did not.
    made_.push_back(window->GetSafeHwnd());
    // Lets creation and the first size messages settle before the test acts.
    RunUntilIdle();
    return window;
  }

  // The top-level control, filling the window with the background colour.
  Qv::RCPtr<CountingControl> SetTop() {
    // Set as root control before it is described, unlike the test that describes its control first
    // and sets it afterwards.
    const Qv::RCPtr<CountingControl> top(new CountingControl(nullptr, u"top"));
    root_->SetRootControl(top);
    DescribeWithLooks(top, FillClient(), {Background});
    return top;
  }

  // UpdateWindow paints synchronously only when the update region is non-empty, so a paint redraws
  // only what is invalid.
  void Paint() { UpdateWindow(window_->GetSafeHwnd()); }
  // Overwrites every row of the store, so later reads show only what the next paint drew.
  void FillPixels(uint32_t color) {
    Platform::Win32::PixelStore& pixels = *Platform::Win32::WindowPixels(window_->GetSafeHwnd());
    for (LONG y = 0; y < pixels.Height(); ++y) std::fill(pixels.Row(y), pixels.Row(y) + pixels.Width(), color);
  }
  uint32_t Pixel(LONG x, LONG y) { return Platform::Win32::WindowPixels(window_->GetSafeHwnd())->Pixel(x, y); }

  // Taking empties the root window's dirty region, so each call sees only what was added since the
  // last one; the result is the bounding box, or empty if nothing was added.
  Rect TakeDirtyBounds() {
    Qv::RectListRegion taken;
    root_->TakeDirtyRegion(taken);
    Rect bounds;
    taken.GetBounds(bounds);
    return bounds;
  }
  Rect UpdateRect() {
    RECT update{};
    // FALSE asks for no erase; an empty update region gives an all-zero rectangle, which compares
    // equal to an empty Rect.
    GetUpdateRect(window_->GetSafeHwnd(), &update, FALSE);
    return {update.left, update.top, update.right, update.bottom};
  }

  Qv::RCPtr<Qv::LTestApplication> app_;
  Qv::OSWindow* window_ = nullptr;
  Qv::RCPtr<Qv::LRootWindow> root_;
  std::vector<HWND> made_;
};

TEST_F(RootWindowDrawingTest, InvalidationsAreCutToTheClientAreaIn64Bits) {
  // Worked cases: -10, -10 with 30 x 30 ends at 20, 20, so clipped to the 120 x 80 client it
  // becomes 0, 0, 20, 20. At x 120 the rectangle starts on the right edge and leaves nothing. 10 +
  // INT_MAX overflows 32 bits, but computed in 64 bits it ends past 120 and is clipped there. A
  // negative width crosses the edges and adds nothing.
  const struct {
    const char* name;
    LONG x, y, width, height;
    Rect added;
  } cases[] = {
      {"reaching past the origin", -10, -10, 30, 30, {0, 0, 20, 20}},
      {"at the right edge", Width, 0, 10, 10, {}},
      {"below the bottom", 0, Height, 5, 5, {}},
      {"a width whose end overflows 32 bits", 10, 0, INT_MAX, 10, {10, 0, Width, 10}},
      {"from the lowest position", INT_MIN, INT_MIN, INT_MAX, INT_MAX, {}},
      {"crossed", 30, 30, -10, 5, {}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Validates the whole window first, so the update rectangle then shows only this case's
    // addition.
    ValidateRect(window_->GetSafeHwnd(), nullptr);
    root_->InvalidateRect(each.x, each.y, each.width, each.height);
    EXPECT_EQ(UpdateRect(), each.added) << "what the window is told";
    // The OS update region and the root window's dirty region must agree for every case.
    EXPECT_EQ(TakeDirtyBounds(), each.added) << "what the next paint takes";
  }
}

TEST_F(RootWindowDrawingTest, RectanglesOfTheTreeBecomeWholePixelsWithSaturation) {
  const double nan = std::nan("");
  // A size of 1e300 saturates and is then clipped to the 120 x 80 client area. A position of 1e300
  // lies past every edge, so nothing is added. A NaN size counts as 0 and gives an empty
  // rectangle.
  const struct {
    const char* name;
    Qv::RectT<double> rectangle;
    Rect added;
  } cases[] = {
      {"rounded", {9.6, 0.4, 10.2, 5.5}, {10, 0, 20, 6}},
      {"NaN positions are 0", {nan, nan, 30, 30}, {0, 0, 30, 30}},
      {"NaN sizes are 0", {5, 5, nan, 30}, {}},
      {"far beyond", {1e300, 0, 10, 10}, {}},
      {"a size beyond 32 bits", {10, 10, 1e300, 1e300}, {10, 10, Width, Height}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    root_->InvalidateRect(each.rectangle);
    // These cases check only the root window's dirty region, not the OS update rectangle.
    EXPECT_EQ(TakeDirtyBounds(), each.added);
  }
}

TEST_F(RootWindowDrawingTest, TheIdleStepDrawsNothingAndThePaintAfterASizeChangeDrawsEverything) {
  SetTop();
  // A first paint leaves nothing invalid, so the next paint draws only the 5 x 5 area invalidated
  // below.
  Paint();
  FillPixels(Marker);
  root_->InvalidateRect(0, 0, 5, 5);
  // The idle step reports no further work and leaves the pixels alone; drawing happens only inside
  // the paint.
  EXPECT_FALSE(root_->OnIdle(true));
  EXPECT_EQ(Pixel(2, 2), Marker) << "drawing waits for the paint";
  Paint();
  EXPECT_EQ(Pixel(2, 2), Background);
  EXPECT_EQ(Pixel(50, 50), Marker) << "only the invalid area is drawn";

  // Grows the client area to 150 x 100 without moving the window or changing its z order.
  SetWindowPos(window_->GetSafeHwnd(), nullptr, 0, 0, Width + 30, Height + 20, SWP_NOMOVE | SWP_NOZORDER);
  FillPixels(Marker);
  // Only a strip is invalid, but the size changed.
  ValidateRect(window_->GetSafeHwnd(), nullptr);
  // Only a 4-pixel strip is invalid, yet every checked pixel, including the new corner at 149, 99,
  // must be repainted because the size changed.
  root_->InvalidateRect(0, 0, 4, Height + 20);
  Paint();
  RECT client{};
  ::GetClientRect(window_->GetSafeHwnd(), &client);
  EXPECT_EQ(client.right, Width + 30);
  for (const POINT at : {POINT{0, 0}, POINT{60, 40}, POINT{client.right - 1, client.bottom - 1}}) {
    EXPECT_EQ(Pixel(at.x, at.y), Background) << at.x << ", " << at.y;
  }
}

// Unclipped controls of different parents are collected parent by parent; the z order decides.
TEST_F(RootWindowDrawingTest, UnclippedControlsDrawInAscendingZOrderEqualValuesInCollectionOrder) {
  // At 30, 40 the two children overlap. The higher ZOrder wins there, and with equal values the
  // control collected later, blue under the second parent, wins.
  const struct {
    const char* name;
    LONG firstZ;
    LONG secondZ;
    uint32_t onTop;
  } cases[] = {
      {"5 then 2: the 5 on top", 5, 2, Red},
      {"2 then 5: the 5 on top", 2, 5, Blue},
      {"equal: the later collected on top", 3, 3, Blue},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    const ControlPtr top = SetTop();
    // Both parents are 20 x 20 at y 0, so children placed at y 30 lie outside their parents and
    // show only because Clip is false.
    const ControlPtr first = AddDescribed(top, u"first", At(0, 0, 20, 20), Background);
    const ControlPtr second = AddDescribed(top, u"second", At(20, 0, 20, 20), Background);
    // Builds a layout edit that places the control as At does, turns clipping off and sets the
    // given z value.
    const auto unclipped = [](double x, LONG z) {
      return [=](Qv::LLayoutDescriptor& l) {
        At(x, 30, 40, 30)(l);
        l.Clip = false;
        l.ZOrder = z;
      };
    };
    // Red covers 10 to 50 and blue 20 to 60 of the window, both below their parents.
    AddDescribed(first, u"red", unclipped(10, each.firstZ), Red);
    AddDescribed(second, u"blue", unclipped(0, each.secondZ), Blue);
    // SetTop replaced the tree for this case, so the whole window is invalidated before the paint.
    root_->InvalidateAll();
    Paint();
    EXPECT_EQ(Pixel(30, 40), each.onTop);
    // Points covered by only one child just confirm that each child was drawn at all.
    EXPECT_EQ(Pixel(12, 40), Red);
    EXPECT_EQ(Pixel(55, 40), Blue);
  }
}

TEST_F(RootWindowDrawingTest, DeferredLayoutsRunOnceForEachRunOfTheSameControl) {
  const ControlPtr top = SetTop();
  const Qv::RCPtr<CountingControl> a(new CountingControl(top, u"a"));
  const Qv::RCPtr<CountingControl> b(new CountingControl(top, u"b"));
  // Runs the work left over from building the tree, so each case starts with an empty queue.
  root_->OnIdle(true);
  const struct {
    const char* name;
    std::vector<CountingControl*> queued;
    int layoutsOfA;
    int layoutsOfB;
  } cases[] = {
      {"A, A", {a.Get(), a.Get()}, 1, 0},
      {"A, B, A", {a.Get(), b.Get(), a.Get()}, 2, 1},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    a->layouts = b->layouts = 0;
    for (CountingControl* control : each.queued) root_->QueueDeferredControl(ControlPtr(control));
    // OnIdle returns true when it ran queued work, and the call right after returns false.
    EXPECT_TRUE(root_->OnIdle(false));
    EXPECT_EQ(a->layouts, each.layoutsOfA);
    EXPECT_EQ(b->layouts, each.layoutsOfB);
    EXPECT_FALSE(root_->OnIdle(false)) << "nothing left";
  }
  // A null control is refused with E_INVALIDARG.
  EXPECT_EQ(root_->QueueDeferredControl(nullptr), E_INVALIDARG);
}

TEST_F(RootWindowDrawingTest, AConstrainedClientSizeKeepsToTheLayoutsLimitsAndOnePixel) {
  const Qv::RCPtr<CountingControl> top = SetTop();
  const struct {
    const char* name;
    double minimum;
    LONG width, height;
    LONG constrainedWidth, constrainedHeight;
    bool changed;
  } cases[] = {
      {"nothing to hold", 0, 0, 0, 1, 1, true},
      {"within", 0, 300, 200, 300, 200, false},
      {"below the minimum", 50, 10, 70, 50, 70, true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Re-describes the top control for each case, so only this case's minimum applies.
    DescribeWithLooks(
        top,
        [&](Qv::LLayoutDescriptor& l) {
          FillClient()(l);
          l.XMinimum.AbsoluteOffset = each.minimum;
        },
        {Background});
    LONG width = each.width;
    LONG height = each.height;
    // Writes the limited size back through the references and returns whether either value
    // changed.
    EXPECT_EQ(root_->ConstrainClientSize(width, height), each.changed);
    EXPECT_EQ(width, each.constrainedWidth);
    EXPECT_EQ(height, each.constrainedHeight);
  }
}

TEST_F(RootWindowDrawingTest, TheScaleIsTheMeanDpiOver96AndADpiChangeRescalesTheTree) {
  const Qv::RCPtr<CountingControl> top = SetTop();
  EXPECT_EQ(root_->GetScaleFactor(), 1.0f) << "the headless monitor has 96 DPI";
  // The factor is the mean DPI over 96: (120 + 96) / 2 / 96 = 1.125. With 144 on both axes it is
  // 1.5.
  root_->OnDpiChanged(120, 96);
  EXPECT_EQ(root_->GetScaleFactor(), 1.125f);
  // Repeating 120, 96 changes nothing, so Rescale is called only twice in total.
  root_->OnDpiChanged(120, 96);
  root_->OnDpiChanged(144, 144);
  EXPECT_EQ(root_->GetScaleFactor(), 1.5f);
  ASSERT_EQ(top->rescales.size(), 2u) << "the same DPI again changes nothing";
  EXPECT_EQ(top->rescales[0], std::make_pair(1.0f, 1.125f));
  EXPECT_EQ(top->rescales[1], std::make_pair(1.125f, 1.5f));
}

TEST_F(RootWindowDrawingTest, CloseEndsADialogWithCancelAndClosesAnyOtherWindowAtItsNextIdleStep) {
  SetTop();
  const HWND plain = window_->GetSafeHwnd();
  // On a root window whose root control is not a dialog, Close only marks the window; the next
  // idle step destroys it.
  root_->Close();
  EXPECT_TRUE(IsWindow(plain)) << "closing waits for the idle step";
  root_->OnIdle(true);
  EXPECT_FALSE(IsWindow(plain));

  // A second window is needed because the first one was destroyed; made_ still lets TearDown skip
  // it once it is gone.
  Qv::OSWindow* dialogWindow = MakeWindow();
  const HWND dialogHandle = dialogWindow->GetSafeHwnd();
  const Qv::RCPtr<Qv::LRootWindow> dialogRoot = dialogWindow->GetRootWindow();
  // This root control implements IDialogRoot, so Close goes through EndDialog with 2, and the
  // window still closes only at the idle step.
  const Qv::RCPtr<DialogControl> dialog(new DialogControl(nullptr, u"dialog"));
  dialogRoot->SetRootControl(dialog);
  dialogRoot->Close();
  EXPECT_EQ(dialog->endedWith, std::vector<LONG>{2});
  EXPECT_TRUE(IsWindow(dialogHandle));
  dialogRoot->OnIdle(true);
  EXPECT_FALSE(IsWindow(dialogHandle));
  // Detaches the dialog tree, which TearDown would not do because it clears only root_'s tree.
  dialogRoot->SetRootControl(nullptr);
}

TEST_F(RootWindowDrawingTest, AWindowKeptPastItsOSWindowNoLongerReachesIt) {
  SetTop();
  const HWND handle = window_->GetSafeHwnd();
  EXPECT_EQ(root_->GetWindow(), handle);
  ::DestroyWindow(handle);
  EXPECT_EQ(root_->GetOSWindow(), nullptr);
  EXPECT_EQ(root_->GetWindow(), nullptr);
  // Each of these would reach the deleted OS window.
  root_->InvalidateAll();
  EXPECT_EQ(root_->RequestClose(0), E_FAIL);
  EXPECT_EQ(root_->GetScaleFactor(), 1.0f);
}

TEST_F(RootWindowDrawingTest, DrawingDuringAnotherWindowsDrawingInvalidatesInstead) {
  SetTop();
  Paint();
  FillPixels(Marker);
  const Qv::RCPtr<Qv::LRenderer> renderer = root_->GetRenderer();
  Qv::RCPtr<Qv::LRenderContextInfo> other;
  // Starts rendering another context on the same renderer and pushes a clip, so the renderer is
  // busy when root_ draws.
  ASSERT_GE(renderer->InitRenderContextInfo({0, 0, 10, 10}, nullptr, true, other), 0);
  renderer->RenderStart(other);
  renderer->PushClip();
  // Validates first, so the update rectangle afterwards shows only what Draw asked for.
  ValidateRect(window_->GetSafeHwnd(), nullptr);
  Qv::RectListRegion region;
  region.AddRect(0, 0, 10, 10);
  root_->Draw(region);
  renderer->PopClip();
  renderer->RenderFinish(other);
  // Instead of drawing, the busy renderer leads Draw to invalidate the whole client area and leave
  // the pixels untouched until the real paint.
  EXPECT_EQ(UpdateRect(), (Rect{0, 0, Width, Height})) << "the whole window waits for its paint";
  EXPECT_EQ(Pixel(2, 2), Marker);
  Paint();
  EXPECT_EQ(Pixel(2, 2), Background);
  EXPECT_EQ(Pixel(Width - 1, Height - 1), Background);
}

// A window made with another window's renderer, as the windows it opens are, paints its own tree
// into its own pixels, and each keeps its picture while the other paints.
TEST_F(RootWindowDrawingTest, TwoWindowsSharingARendererEachPaintTheirOwnTree) {
  SetTop();
  // Passing root_'s renderer makes the second window share it.
  Qv::OSWindow* second = MakeWindow(root_->GetRenderer());
  const HWND secondHandle = second->GetSafeHwnd();
  const Qv::RCPtr<Qv::LRootWindow> secondRoot = second->GetRootWindow();
  const ControlPtr secondTop(new Qv::LControl(nullptr, u"second"));
  secondRoot->SetRootControl(secondTop);
  DescribeWithLooks(secondTop, FillClient(), {Red});
  AddDescribed(secondTop, u"corner", At(0, 0, 10, 10), Blue);
  const auto secondPixel = [&](LONG x, LONG y) { return Platform::Win32::WindowPixels(secondHandle)->Pixel(x, y); };
  // The second round checks that each window's paint does not disturb the pixels the other window
  // drew in the round before.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    root_->InvalidateAll();
    secondRoot->InvalidateAll();
    // The second window paints first and this one second; each must still read its own colours
    // afterwards.
    UpdateWindow(secondHandle);
    Paint();
    EXPECT_EQ(Pixel(5, 5), Background);
    EXPECT_EQ(Pixel(Width - 1, Height - 1), Background);
    EXPECT_EQ(secondPixel(5, 5), Blue);
    EXPECT_EQ(secondPixel(Width - 1, Height - 1), Red);
  }
  secondRoot->SetRootControl(nullptr);
}

TEST_F(RootWindowDrawingTest, SettingTheWindowRectangleMovesTheOSWindowOnce) {
  SetTop();
  const Qv::RectT<LONG> before = root_->GetClientRectOnScreen();
  // Setting the current rectangle again returns false, since nothing moves.
  EXPECT_FALSE(root_->SetWindowRect(before));
  // The rectangle is x, y, width, height, as the resulting 90 x 70 client area shows.
  EXPECT_TRUE(root_->SetWindowRect({5, 6, 90, 70}));
  RECT client{};
  ::GetClientRect(window_->GetSafeHwnd(), &client);
  EXPECT_EQ(client.right, 90);
  EXPECT_EQ(client.bottom, 70);
  EXPECT_EQ(root_->GetClientRectOnScreen(), (Qv::RectT<LONG>{5, 6, 90, 70}));
  // The root control is laid out to the new width at once, without waiting for an idle step.
  EXPECT_EQ(root_->GetRootControl()->GetSize().x, 90) << "the tree laid out for the new size";
  EXPECT_EQ(root_->RequestClose(3), 0);
}

// As the main window's control is: described already and set before any size message came.
TEST_F(RootWindowDrawingTest, ADescribedControlSetRightAfterTheWindowIsMadeFillsItsClientArea) {
  // Described before SetRootControl and checked without pumping messages, so the size must come
  // from SetRootControl itself.
  const ControlPtr top(new Qv::LControl(nullptr, u"top"));
  DescribeWithLooks(top, FillClient(), {Background});
  root_->SetRootControl(top);
  EXPECT_EQ(top->GetSize().x, Width);
  EXPECT_EQ(top->GetSize().y, Height);
}

TEST_F(RootWindowDrawingTest, ARequestedCloseEndsAModalRunWithItsCodeAtTheIdleStep) {
  Qv::OSWindow* dialogWindow = MakeWindow();
  const HWND dialogHandle = dialogWindow->GetSafeHwnd();
  // Requests a close with code 3 before the loop starts; the loop ends at its idle step, returns 3
  // and destroys the window.
  EXPECT_EQ(dialogWindow->GetRootWindow()->RequestClose(3), 0);
  EXPECT_EQ(dialogWindow->RunModalLoop(), 3);
  EXPECT_FALSE(IsWindow(dialogHandle));
}

// Tells which monitor rectangles a root window reported.
class MonitorLoggingApplication : public Qv::LTestApplication {
 public:
  QVRESULT OnRootWindowRectChange(Qv::IApplicationWindow* window, const Qv::RectT<LONG>& oldRect,
                                  const Qv::RectT<LONG>& newRect) override {
    // Records every call and answers 0.
    changes.push_back({window, oldRect, newRect});
    return 0;
  }
  struct Change {
    Qv::IApplicationWindow* window;
    Qv::RectT<LONG> oldRect;
    Qv::RectT<LONG> newRect;
  };
  std::vector<Change> changes;
};

TEST(RootWindowMonitor, TheApplicationHearsOfEachNewMonitorRectangle) {
  const Qv::RCPtr<MonitorLoggingApplication> app(new MonitorLoggingApplication);
  const Qv::RCPtr<Qv::LRootWindow> root(new Qv::LRootWindow(nullptr));
  // This first update also counts as a change, away from the root window's initial rectangle, so
  // two changes are expected in total.
  root->UpdateMonitorRect({0, 0, 1920, 1080}, {0, 0, 1920, 1040});
  // Rectangles here are x, y, width, height; the second change reports the first monitor as its
  // old rectangle.
  root->UpdateMonitorRect({1920, 0, 1280, 1024}, {1920, 30, 1280, 994});
  ASSERT_EQ(app->changes.size(), 2u);
  EXPECT_EQ(app->changes[1].window, root.Get());
  EXPECT_EQ(app->changes[1].oldRect, (Qv::RectT<LONG>{0, 0, 1920, 1080}));
  EXPECT_EQ(app->changes[1].newRect, (Qv::RectT<LONG>{1920, 0, 1280, 1024}));
  EXPECT_EQ(root->GetMonitorRect(), (Qv::RectT<LONG>{1920, 0, 1280, 1024}));
  EXPECT_EQ(root->GetWorkArea(), (Qv::RectT<LONG>{1920, 30, 1280, 994}));
}

// Paints take the region while other threads add to it: nothing is lost or torn.
TEST(RootWindowDirtyRegion, InvalidationsFromOtherThreadsAllReachThePaints) {
  const Qv::RCPtr<Qv::LRootWindow> root(new Qv::LRootWindow(nullptr));
  // Thread t invalidates the 1 x 1 pixels (i, t) for every i below 300, so row t holds only thread
  // t's pixels.
  constexpr LONG Threads = 4;
  constexpr LONG PerThread = 300;
  std::vector<std::thread> threads;
  for (LONG t = 0; t < Threads; ++t) {
    threads.emplace_back([&root, t] {
      for (LONG i = 0; i < PerThread; ++i) root->InvalidateRect(i, t, 1, 1);
    });
  }
  // Indexed by row and then column, which is [t][i].
  std::vector<std::vector<bool>> seen(Threads, std::vector<bool>(PerThread, false));
  const auto take = [&] {
    Qv::RectListRegion taken;
    root->TakeDirtyRegion(taken);
    // Marks every pixel of every node in the taken region; merged or overlapping rectangles do no
    // harm because marking a pixel twice changes nothing.
    for (const Qv::RectListRegion::Node* node = taken.GetFirst(); node != nullptr; node = node->next) {
      for (LONG y = node->top; y < node->bottom; ++y) {
        for (LONG x = node->left; x < node->right; ++x) seen[y][x] = true;
      }
    }
  };
  // 200 takes race with the writers, and the final take after the join collects whatever was added
  // last.
  for (int round = 0; round < 200; ++round) take();
  for (std::thread& thread : threads) thread.join();
  take();
  for (LONG t = 0; t < Threads; ++t) {
    for (LONG i = 0; i < PerThread; ++i) ASSERT_TRUE(seen[t][i]) << i << ", " << t;
  }
}

}  // namespace
}  // namespace QvRootWindowDrawingTests
