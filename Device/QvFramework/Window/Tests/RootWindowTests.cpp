/*
 * Tests the root window: its deferred-control list, client rectangle, cursor and scale, its dirty
 * region, and how it adopts and drops a top-level control. They also cover how the pointer and
 * keys are routed to hovered and focused controls, and how tooltips follow the hover. Each window
 * is built with no native parent, and a top-level control is attached with SetRootControl. Layouts
 * are given through the Testing describe helpers, and what each control heard is checked in a
 * shared string log. Queue tests post through GetPostingReceiver and drain the window's own queue
 * with OnIdle, either on the window itself or through the test application.
 */
#include "Device/QvFramework/Window/RootWindow.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ConditionBits.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/Testing/NotificationTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/Cursors.h"

#include <gmock/gmock.h>

#include <string>
#include <thread>
#include <vector>

namespace QvRootWindowTests {
namespace {

using ControlPtr = Qv::RCPtr<Qv::LControl>;
using WindowPtr = Qv::RCPtr<Qv::LRootWindow>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Log = std::vector<std::string>;
using String = Qv::LControl::String;

// Null is refused with E_INVALIDARG, and every other call returns the list's count afterwards.
// Only a control equal to the last entry is dropped, so the same control may still appear twice
// when another sits between.
TEST(RootWindow, DeferredListTakesAControlOnceInARow) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  const ControlPtr a(new Qv::LControl(nullptr, u"a"));
  const ControlPtr b(new Qv::LControl(nullptr, u"b"));
  EXPECT_EQ(window->QueueDeferredControl(nullptr), E_INVALIDARG);
  // Trace: a gives 1; a again is the last entry and is dropped, still 1; b gives 2; a is no longer
  // last, so 3.
  const LONG counts[] = {1, 1, 2, 3};
  LONG step = 0;
  for (const ControlPtr& control : {a, a, b, a}) EXPECT_EQ(window->QueueDeferredControl(control), counts[step++]);
  const auto& deferred = window->GetDeferredControls();
  ASSERT_EQ(deferred.GetCount(), 3u);
  EXPECT_EQ(deferred.GetAt(0).Get(), a.Get());
  EXPECT_EQ(deferred.GetAt(1).Get(), b.Get());
  EXPECT_EQ(deferred.GetAt(2).Get(), a.Get());
}

// SetWindowRect reports whether the rectangle changed, so repeating the default gives false.
// SetCursor returns the cursor it replaces, and the scale factor starts at 1.
TEST(RootWindow, WindowRectCursorAndScale) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  EXPECT_EQ(window->GetClientRect(), Qv::LRootWindow::DefaultClientRect);
  EXPECT_FALSE(window->SetWindowRect(Qv::LRootWindow::DefaultClientRect));
  EXPECT_TRUE(window->SetWindowRect({10, 20, 300, 200}));
  EXPECT_EQ(window->GetClientRect(), (Qv::RectT<LONG>{10, 20, 300, 200}));
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  EXPECT_EQ(window->SetCursor(hand), nullptr);
  EXPECT_EQ(window->SetCursor(nullptr), hand);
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
  // Describing the controls may already have dirtied the window, so it is cleared to leave only
  // the invalidation under test.
  window->ClearDirtyRegion();
  // The child sits at (5, 5) in top, which sits at (0, 0). Its local (0, 0, 10, 10) is therefore
  // (5, 5, 10, 10) in the window, and one pixel more each side gives (4, 4, 12, 12).
  EXPECT_EQ(child->Invalidate({0, 0, 10, 10}, true), 0);
  ASSERT_EQ(window->GetDirtyRegion().GetCount(), 1);
  const Qv::RectListRegion::Node& dirty = *window->GetDirtyRegion().GetFirst();
  // Region nodes hold edges, so right minus left and bottom minus top turn them back into width
  // and height for RectT.
  EXPECT_EQ((Qv::RectT<LONG>{dirty.left, dirty.top, dirty.right - dirty.left, dirty.bottom - dirty.top}),
            (Qv::RectT<LONG>{4, 4, 12, 12}));
  window->SetRootControl(nullptr);
  // With the root detached, the child no longer reaches a window, and Invalidate returns 1 instead
  // of 0.
  EXPECT_EQ(child->Invalidate({0, 0, 10, 10}, true), 1) << "no window any more";
}

TEST(RootWindow, ReplacingTheTopLevelControlDestroysTheOldOne) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  const ControlPtr first(new Qv::LControl(nullptr, u"first"));
  const ControlPtr second(new Qv::LControl(nullptr, u"second"));
  // The window's own queue and its posting receiver refer to the window as well.
  const LONG own = window->GetInternalRefCount();
  window->SetRootControl(first);
  // Holding a top-level control adds exactly one reference to the window, whichever control it is.
  EXPECT_EQ(window->GetInternalRefCount(), own + 1);
  window->SetRootControl(second);
  // The replaced control no longer reports a root window, while the new one reports this window.
  EXPECT_FALSE(first->GetRootWindow());
  EXPECT_EQ(second->GetRootWindow().Get(), window.Get());
  EXPECT_EQ(window->GetInternalRefCount(), own + 1);
  window->SetRootControl(nullptr);
  EXPECT_EQ(window->GetInternalRefCount(), own);
}

// A control that logs the pointer entering and leaving, its tooltip going up and down, and the
// keys it gets; its tooltip text is whatever the test sets.
class HoverControl : public Qv::LControl {
 public:
  // Only a reference to the log is kept, so the log must outlive the control.
  HoverControl(const ControlPtr& parent, const char16_t* name, Log& log) : LControl(parent, name), log(log) {}
  QVRESULT OnMouseEnter() override {
    log.push_back(Name() + ":enter");
    return LControl::OnMouseEnter();
  }
  QVRESULT OnMouseLeave() override {
    log.push_back(Name() + ":leave");
    return LControl::OnMouseLeave();
  }
  // The text starts empty; a control left so has no text of its own for the tooltip owner search.
  String GetToolTipText() const override { return toolTip; }
  // This logs instead of opening a native tooltip and always reports 0.
  QVRESULT CreateToolTip(bool show) override {
    log.push_back(Name() + (show ? ":tooltip up" : ":tooltip down"));
    return 0;
  }
  QVRESULT OnKey(const Qv::RCPtr<Qv::LKeyParam>& key) override {
    log.push_back(Name() + ":key " + std::to_string(key->Key.code));
    // Returning 0 takes the key and 1 passes it on; takesKeys starts false, so keys pass on.
    return takesKeys ? 0 : 1;
  }
  std::string Name() const { return GetName().ToNarrow().GetCString(); }

  Log& log;
  String toolTip;
  bool takesKeys = false;
};

// A window holding "top" (0, 0, 300, 300) with the children a test adds, each with one opaque look.
class RootWindowInput : public ::testing::Test {
 protected:
  // Top is added with no parent, which makes Add install it as the window's top-level control.
  RootWindowInput() : window(new Qv::LRootWindow(nullptr)) { top = Add(nullptr, u"top", Qv::Testing::At(0, 0, 300, 300)); }
  // Detaching the top-level control drops the reference it adds to the window.
  ~RootWindowInput() override { window->SetRootControl(nullptr); }

  Qv::RCPtr<HoverControl> Add(const ControlPtr& parent, const char16_t* name, const Qv::Testing::LayoutEdit& edit,
                              bool useParentToolTip = false) {
    const Qv::RCPtr<HoverControl> control(new HoverControl(parent, name, log));
    // Only a parentless control becomes the top-level one; the others join through the parent
    // given to their constructor.
    if (!parent) window->SetRootControl(control);
    Qv::Testing::DescribeWithLooks(control, edit, {0xFF808080});
    if (useParentToolTip) {
      // The descriptor is cloned and given a USE_PARENT_TOOLTIP create parameter of true. The
      // descriptor is applied before its create parameters, so the control defers to its parent's
      // tooltip.
      const Qv::RCPtr<Qv::LControlDescriptor> described = control->GetDescriptor()->Clone(String());
      Qv::LCreateParamTable::ParamMap params;
      params[u"USE_PARENT_TOOLTIP"] = {u"true", u"String"};
      described->SetCreateParams(Qv::LCreateParamTable::Create(params));
      control->ApplyDescriptor(described);
      control->ApplyCreateParams();
    }
    // The controls are made focusable so that TakeFocus in the key test can succeed.
    control->SetNotFocusable(false);
    return control;
  }

  Log log;
  WindowPtr window;
  Qv::RCPtr<HoverControl> top;
};

TEST_F(RootWindowInput, HoverMovesWithThePointerLeaveBeforeEnter) {
  const ControlPtr a = Add(top, u"a", Qv::Testing::At(0, 0, 50, 50));
  const ControlPtr b = Add(top, u"b", Qv::Testing::At(100, 0, 50, 50));
  // Trace: (10, 10) enters a; (20, 10) stays in a and logs nothing; (110, 10) leaves a before
  // entering b. Next, (200, 200) is over top alone, and (-10, 500) is outside top, so top is left
  // and no control stays hovered. Top logs no enter while one of its children is the one hovered.
  window->OnMouseMove({10, 10}, 0, 0);
  window->OnMouseMove({20, 10}, 0, 0);
  window->OnMouseMove({110, 10}, 0, 0);
  window->OnMouseMove({200, 200}, 0, 0);
  window->OnMouseMove({-10, 500}, 0, 0);
  EXPECT_THAT(log, ElementsAre("a:enter", "a:leave", "b:enter", "b:leave", "top:enter", "top:leave"));
  EXPECT_FALSE(window->GetHoverControl());
}

// Two children that defer to their parent's tooltip share it: moving between them keeps it up.
TEST_F(RootWindowInput, TheToolTipOwnerIsTheNearestControlWithText) {
  const Qv::RCPtr<HoverControl> panel = Add(top, u"panel", Qv::Testing::At(0, 0, 200, 100));
  panel->toolTip = u"Panel tip";
  Add(panel, u"first", Qv::Testing::At(0, 0, 50, 50), true);
  Add(panel, u"second", Qv::Testing::At(100, 0, 50, 50), true);
  const Qv::RCPtr<HoverControl> own = Add(panel, u"own", Qv::Testing::At(0, 60, 20, 20), true);
  own->toolTip = u"Own tip";
  const Qv::RCPtr<HoverControl> plain = Add(top, u"plain", Qv::Testing::At(0, 150, 20, 20));
  // First and second defer to panel, so panel's tooltip goes up before first enters and stays up
  // across the move to second.
  window->OnMouseMove({10, 10}, 0, 0);
  window->OnMouseMove({110, 10}, 0, 0);
  // Own has its own text, so the tooltip moves from panel to own, and this happens before second's
  // leave and own's enter are logged.
  window->OnMouseMove({5, 65}, 0, 0);
  // Plain has neither text nor deferral, so own's tooltip goes down and no tooltip owner remains.
  window->OnMouseMove({5, 155}, 0, 0);
  EXPECT_THAT(log, ElementsAre("panel:tooltip up", "first:enter", "first:leave", "second:enter",
                               "panel:tooltip down", "own:tooltip up", "second:leave", "own:enter",
                               "own:tooltip down", "own:leave", "plain:enter"));
  EXPECT_FALSE(window->GetToolTipControl()) << "a control without text and not deferring has no tooltip";
}

TEST_F(RootWindowInput, APressTakesTheToolTipDown) {
  const Qv::RCPtr<HoverControl> tipped = Add(top, u"tipped", Qv::Testing::At(0, 0, 50, 50));
  tipped->toolTip = u"Tip";
  window->OnMouseMove({10, 10}, 0, 0);
  // The log is cleared after hovering, so the first entry left is the tooltip going down on the
  // button calls.
  log.clear();
  window->OnMouseButton(0, Qv::LControl::LeftButton, 0, {10, 10}, 0);
  window->OnMouseButton(1, Qv::LControl::LeftButton, 0, {10, 10}, 0);
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.front(), "tipped:tooltip down");
}

TEST_F(RootWindowInput, ADestroyedControlTakesItsToolTipDown) {
  const Qv::RCPtr<HoverControl> tipped = Add(top, u"tipped", Qv::Testing::At(0, 0, 50, 50));
  tipped->toolTip = u"Tip";
  // The pointer never moved here, yet destroying a control with tooltip text still logs the
  // tooltip going down.
  tipped->Destroy();
  EXPECT_THAT(log, ElementsAre("tipped:tooltip down"));
}

// A hovered control that a list takes out hears that the pointer left, so that it does not show
// the hover when it is put back.
TEST_F(RootWindowInput, AHoveredControlTakenOutOfItsListIsLeftAndShowsNoHoverWhenPutBack) {
  const Qv::RCPtr<HoverControl> row = Add(top, u"row", Qv::Testing::At(0, 0, 50, 50));
  row->toolTip = u"Tip";
  window->OnMouseMove({10, 10}, 0, 0);
  ASSERT_TRUE(row->IsPointerInside());
  log.clear();
  // The row is taken straight out of the children list rather than destroyed; Remove gives a
  // non-negative index on success.
  ASSERT_GE(top->GetChildren().Remove(row.Get()), 0);
  // Only on the next move does the window notice: the tooltip goes down and the row is left before
  // top is entered.
  window->OnMouseMove({200, 200}, 0, 0);
  EXPECT_THAT(log, ElementsAre("row:tooltip down", "row:leave", "top:enter"));
  EXPECT_FALSE(row->IsPointerInside());
  // Putting the row back restores neither its pointer-inside state nor its Hover condition bit.
  ASSERT_EQ(top->GetChildren().Add(row), 0);
  EXPECT_FALSE(row->IsPointerInside());
  EXPECT_EQ(row->GetConditions() & Qv::Conditions::Hover, 0u);
}

TEST_F(RootWindowInput, KeysGoToTheFocusedControlThenTheWindowAndApplicationTables) {
  // The test application supplies the global hot-key table that OnKeyInput falls back to.
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  const Qv::RCPtr<HoverControl> field = Add(top, u"field", Qv::Testing::At(0, 0, 50, 50));
  const auto key = [](const char16_t* text) {
    return Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(text), 1));
  };
  window->OnKeyEvent(key(u"Ctrl+S"));
  EXPECT_THAT(log, IsEmpty()) << "no control has the focus";

  // TakeFocus gives a non-negative result once the control is focusable.
  ASSERT_GE(field->TakeFocus(true), 0);
  window->OnKeyEvent(key(u"Ctrl+S"));
  // Only field logs the key. Top, also a HoverControl, logs nothing, although it is field's
  // parent.
  EXPECT_THAT(log, ElementsAre("field:key " + std::to_string(Qv::KeyCode::Parse(u"Ctrl+S").code)))
      << "the parent is offered its siblings' and the tables' hot keys, not the key itself";
  // With no hot key in the window or application, nothing takes the key and OnKeyInput returns 1.
  EXPECT_EQ(field->OnKeyInput(key(u"Ctrl+S")), 1);

  const Qv::RCPtr<Qv::LGlobalHotKeyManager> global(new Qv::LGlobalHotKeyManager(Qv::GetApplicationNotificationCenter()->GetPostingReceiver()));
  global->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+S"), Qv::NID_APP_EXIT_REQ);
  app->SetGlobalHotKeys(global);
  // Once the application's table maps Ctrl+S, the same input returns 0.
  EXPECT_EQ(field->OnKeyInput(key(u"Ctrl+S")), 0) << "the application's table takes what the window leaves";
  // The table is removed so that it does not reach other tests through the application.
  app->SetGlobalHotKeys(nullptr);
}

TEST_F(RootWindowInput, TheTopLevelControlsGhkEntriesAreTheWindowsHotKeys) {
  Qv::LStringTable::EntryMap entries;
  // The entry name after the GHK. prefix is the notification name, and its text is the key.
  entries[u"GHK.NID_APP_EXIT_REQ"].texts[9] = u"Ctrl+Q";
  const Qv::RCPtr<Qv::LControlDescriptor> described = top->GetDescriptor()->Clone(String());
  described->SetStringTable(Qv::RCPtr<Qv::LStringTable>(new Qv::LStringTable(entries)));
  const Qv::RCPtr<HoverControl> next(new HoverControl(nullptr, u"next", log));
  // The string table is set from the cloned descriptor before the descriptor itself is applied.
  next->SetStringTable(described);
  next->ApplyDescriptor(described);
  window->SetRootControl(next);
  ASSERT_TRUE(window->GetHotKeys());
  EXPECT_EQ(window->GetHotKeys()->FindNotificationForKey(Qv::KeyCode::Parse(u"Ctrl+Q")), u"NID_APP_EXIT_REQ");
  window->SetRootControl(top);
  // Top has no GHK entries, so installing it leaves the window's table empty.
  EXPECT_TRUE(window->GetHotKeys()->IsEmpty()) << "the old top-level control's keys went with it";
}

// --- The window's own queue ---

constexpr WCHAR CommandName[] = u"NID_ROOT_WINDOW_TEST_COMMAND";

// The window's hot keys post to the window's queue, so the command reaches the window's clients
// at its idle step, not while the key is handled, and nothing reaches the application's centre.
TEST(RootWindowQueue, AWindowHotKeyIsDeliveredAtTheWindowsIdleStep) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  Log log;
  const Qv::RCPtr<QvTests::Recorder> atWindow(new QvTests::Recorder("window", &log));
  const Qv::RCPtr<QvTests::Recorder> atApplication(new QvTests::Recorder("application", &log));
  atWindow->RegisterForNotification(window, CommandName);
  atApplication->RegisterForNotification(Qv::GetApplicationNotificationCenter(), CommandName);
  window->GetHotKeys()->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+Q"), CommandName);
  // Handling the key returns 0 but only queues the command: no client has heard it, and the
  // window's count is 1.
  EXPECT_EQ(window->HandleHotKey(Qv::KeyCode::Parse(u"Ctrl+Q")), 0);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_EQ(window->GetCount(), 1u);
  // The application's idle step runs the window's step, which delivers the command to the window's
  // client only.
  app->OnIdle(true);
  EXPECT_THAT(log, ElementsAre("window"));
  EXPECT_EQ(window->GetCount(), 0u);
  atWindow->UnregisterForAllNotifications();
  atApplication->UnregisterForAllNotifications();
}

// What a handler posts during the step waits for the next one, and the step says so.
TEST(RootWindowQueue, TheIdleStepReportsWhatHandlersPostedMeanwhile) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  Log log;
  const Qv::RCPtr<QvTests::Recorder> client(new QvTests::Recorder("command", &log));
  client->action = [&](QvTests::Recorder& self, const Qv::NotificationDistributorRCPtr&,
                       const Qv::ConstNotificationRCPtr&) {
    // Only on the first delivery does the client post again, so the chain stops after one repeat.
    if (self.received.size() == 1) window->GetPostingReceiver()->ReceiveNotification(nullptr, Qv::LNotification::Create(CommandName));
  };
  const Qv::RCPtr<QvTests::Recorder> idle(new QvTests::Recorder("idle", &log));
  client->RegisterForNotification(window, CommandName);
  idle->RegisterForNotification(window, Qv::NID_IDLE);
  window->GetPostingReceiver()->ReceiveNotification(nullptr, Qv::LNotification::Create(CommandName));
  // True reports that a handler posted during the step. The queued command is delivered before
  // NID_IDLE goes out.
  EXPECT_TRUE(window->OnIdle(true));
  EXPECT_THAT(log, ElementsAre("command", "idle"));
  // The repeat arrives in this second step, and nothing further is posted, so it returns false.
  // With false passed, no NID_IDLE is logged.
  EXPECT_FALSE(window->OnIdle(false));
  EXPECT_THAT(log, ElementsAre("command", "idle", "command"));
  client->UnregisterForAllNotifications();
  idle->UnregisterForAllNotifications();
}

// Other threads post into the window's queue while the UI thread runs idle steps: every
// notification arrives once, each thread's in its order.
TEST(RootWindowQueue, NotificationsPostedFromOtherThreadsArriveInTheirOrder) {
  // 4 threads post 300 each, 1200 in all. Each carries thread * 300 + step; for example thread 2
  // step 5 posts 605, giving back thread 605 / 300 = 2 and step 605 % 300 = 5.
  constexpr LONG Threads = 4;
  constexpr LONG PerThread = 300;
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  const Qv::RCPtr<QvTests::Recorder> client(new QvTests::Recorder("command", nullptr));
  client->RegisterForNotification(window, CommandName);
  const Qv::RCPtr<Qv::LNotificationReceiver> receiver = window->GetPostingReceiver();
  std::vector<std::thread> posters;
  for (LONG thread = 0; thread < Threads; ++thread) {
    posters.emplace_back([&receiver, thread] {
      for (LONG step = 0; step < PerThread; ++step) {
        const Qv::ConstRCPtr<Qv::LRefCountedObject> index(new Qv::LIndexedDataParam(nullptr, thread * PerThread + step));
        receiver->ReceiveNotification(nullptr, Qv::LNotification::Create(CommandName, index));
      }
    });
  }
  while (client->received.size() < static_cast<size_t>(Threads * PerThread)) window->OnIdle(false);
  // The threads are joined only after the loop, so posting and draining overlap.
  for (std::thread& poster : posters) poster.join();
  // All notifications were drained, so a further step finds none posted.
  EXPECT_FALSE(window->OnIdle(false));
  std::vector<LONG> next(Threads, 0);
  for (const Qv::ConstNotificationRCPtr& note : client->received) {
    const auto* param = note->GetParameterAs<Qv::LIndexedDataParam>();
    ASSERT_NE(param, nullptr);
    const LONG thread = param->Index / PerThread;
    // Within one thread the steps must arrive as 0, 1, 2 and on without gaps, though threads may
    // interleave.
    EXPECT_EQ(param->Index % PerThread, next[thread]++) << "thread " << thread;
  }
  client->UnregisterForAllNotifications();
}

// The queue and its receiver refer to the window; the last outside release still frees it, with
// notifications still queued and a hot-key table holding the receiver.
TEST(RootWindowQueue, AWindowWithQueuedNotificationsIsFreedByItsLastRelease) {
  std::atomic<int> live = 0;
  struct CountedWindow : Qv::LRootWindow {
    explicit CountedWindow(std::atomic<int>* live) : Qv::LRootWindow(nullptr), instance(live) {}
    // The member counts live instances through the shared atomic, so freeing the window shows up
    // as live dropping to 0.
    QvTests::InstanceCount instance;
  };
  WindowPtr window(new CountedWindow(&live));
  const Qv::RCPtr<Qv::LGlobalHotKeyManager> keys = window->GetHotKeys();
  keys->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+Q"), CommandName);
  window->GetPostingReceiver()->ReceiveNotification(nullptr, Qv::LNotification::Create(CommandName));
  ASSERT_EQ(live, 1);
  // The queued notification and the hot-key table's receiver still exist, but dropping this last
  // outside pointer frees the window.
  window = nullptr;
  EXPECT_EQ(live, 0);
  // The table outlives the window; its receiver, detached, posts nowhere.
  EXPECT_EQ(keys->HandleKey(Qv::KeyCode::Parse(u"Ctrl+Q")), 0);
}

TEST_F(RootWindowInput, TabWithoutKeyDoesNothing) {
  // With no key given, tabbing returns 1.
  EXPECT_EQ(window->TabToNextRootWindow(nullptr), 1);
}

// After a size change the next paint takes the whole client area, once.
TEST(RootWindow, TakingTheDirtyRegionEmptiesItAndAFullRedrawTakesTheWholeClientArea) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  window->SetWindowRect({0, 0, 300, 200});
  // Setting the rectangle may dirty the window, so the region is cleared before the single 5 by 5
  // invalidation.
  window->ClearDirtyRegion();
  window->InvalidateRect({10, 10, 5, 5});
  const struct {
    bool fullRedraw;
    Qv::RectListRegion::Rect bounds;
  } cases[] = {{false, {10, 10, 15, 15}}, {true, {0, 0, 300, 200}}, {false, {0, 0, 0, 0}}};
  for (const auto& each : cases) {
    SCOPED_TRACE(each.fullRedraw);
    if (each.fullRedraw) window->SetFullRedraw();
    Qv::RectListRegion taken;
    // The region is prefilled with a rectangle that no expected bounds contain, showing that
    // TakeDirtyRegion replaces the contents rather than merging.
    taken.AddRect(1, 1, 2, 2);
    window->TakeDirtyRegion(taken);
    Qv::RectListRegion::Rect bounds;
    taken.GetBounds(bounds);
    EXPECT_EQ(bounds, each.bounds);
    // Each take leaves the window's dirty region empty.
    EXPECT_EQ(window->GetDirtyRegion().GetCount(), 0);
  }
}

TEST(RootWindow, AClientSizeIsAtLeastOnePixelEachWay) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  const struct {
    LONG width;
    LONG height;
    LONG limitedWidth;
    LONG limitedHeight;
    bool changed;
  } cases[] = {{300, 200, 300, 200, false}, {0, 0, 1, 1, true}, {-5, 7, 1, 7, true}};
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.width << " x " << each.height);
    LONG width = each.width;
    LONG height = each.height;
    EXPECT_EQ(window->ConstrainClientSize(width, height), each.changed);
    EXPECT_EQ(width, each.limitedWidth);
    EXPECT_EQ(height, each.limitedHeight);
  }
}

TEST(RootWindow, ANewClientSizeKeepsTheOriginAndInvalidatesTheWindow) {
  const WindowPtr window(new Qv::LRootWindow(nullptr));
  window->SetWindowRect({40, 30, 100, 100});
  window->ClearDirtyRegion();
  // The origin (40, 30) stays, and only width and height become 120 by 90.
  window->OnClientSizeChanged(120, 90);
  EXPECT_EQ(window->GetClientRect(), (Qv::RectT<LONG>{40, 30, 120, 90}));
  Qv::RectListRegion::Rect bounds;
  window->GetDirtyRegion().GetBounds(bounds);
  // The dirty bounds are client-relative, covering 0, 0 to 120, 90 rather than starting at the
  // origin.
  EXPECT_EQ(bounds, (Qv::RectListRegion::Rect{0, 0, 120, 90}));
}

}  // namespace
}  // namespace QvRootWindowTests
