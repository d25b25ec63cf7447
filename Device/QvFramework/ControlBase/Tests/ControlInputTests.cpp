// Pointer input through the root window's entry points, as the window layer reports it.
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

#include <functional>
#include <type_traits>
#include <utility>

namespace QvControlTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Qv::Testing::At;

// Drives a root window that has no OS window through its mouse button, move and wheel entry
// points, and checks what reaches its controls: the order of pointer notifications and click
// actions, capture and hover, the start of a drag, the focus on a press, hit testing and wheel
// routing. ControlInputTest builds each tree through Add. Add makes every control an InputControl
// that appends its click actions and wheel calls to one shared log. It also has a PointerLog
// append each control's pointer notifications to that same log, so one vector records the order in
// which the two kinds interleave. Tests clear the log after their setup moves, so only the steps
// under test are compared. The first three constants are the kinds passed to OnMouseButton.
constexpr LONG Press = 0;
constexpr LONG Release = 1;
constexpr LONG DoubleClick = 2;
// These are the framework's button values, passed as the button argument; ORed together they form
// the mask that GetMouseButtons reports.
constexpr LONG Left = Qv::LControl::LeftButton;
constexpr LONG Middle = Qv::LControl::MiddleButton;
constexpr LONG Right = Qv::LControl::RightButton;

using Log = std::vector<std::string>;

// Narrows the control's name to a std::string, so log entries and the expected lists compare as
// plain strings.
std::string NameOf(const Qv::LControl& control) { return control.GetName().ToNarrow().GetCString(); }

// A control that logs its click actions and wheel turns, and answers the wheel as told.
class InputControl : public CountingControl {
 public:
  // Holds a reference to the fixture's log, so every control a test adds writes into the same
  // vector, and the log must outlive the control.
  InputControl(const ControlPtr& parent, const String& name, Log& log) : CountingControl(parent, name), log(log) {}
  void LeftClickAction(const Qv::ConstRCPtr<Qv::LMouseButtonParam>&) override { log.push_back(NameOf(*this) + ":LeftClickAction"); }
  void RightClickAction(const Qv::ConstRCPtr<Qv::LMouseButtonParam>&) override { log.push_back(NameOf(*this) + ":RightClickAction"); }
  // The return value steers the wheel walk. With the default 1 the window passes the wheel on to
  // the parent and then to the focused control; 0 ends the walk here, as
  // AWheelNobodyTakesGoesToTheFocusedControl shows.
  QVRESULT OnWheel(const Qv::ConstRCPtr<Qv::LMouseWheelParam>&) override {
    log.push_back(NameOf(*this) + ":OnWheel");
    return wheelAnswer;
  }
  Log& log;
  QVRESULT wheelAnswer = 1;
};

// Logs "control:notification" (moves with their point) for the pointer notifications of the
// controls it watches.
class PointerLog : public Listener {
 public:
  explicit PointerLog(Log& log) : log(log) {
    // The distributor is the control that sent the notification; it is cast to LControl only to
    // take its name for the entry.
    action = [this](const Qv::NotificationDistributorRCPtr& distributor, const Qv::ConstNotificationRCPtr& note) {
      const auto* control = dynamic_cast<const Qv::LControl*>(distributor.Get());
      std::string entry = NameOf(*control) + ":" + Qv::LNotification::GetName(note).ToNarrow().GetCString();
      // A point is added only when the note is a mouse move whose parameter is an
      // LPointWithModifiersParam. The point is in the sending control's coordinates: a move to
      // (16, 15) over a button at (10, 10) logs as (6,5).
      if (const auto* move = note->GetParameterAs<Qv::LPointWithModifiersParam>();
          move != nullptr && Qv::LNotification::GetName(note) == Qv::NID_MOUSE_MOVE) {
        entry += "(" + std::to_string(move->Point.x) + "," + std::to_string(move->Point.y) + ")";
      }
      this->log.push_back(entry);
    };
  }
  // Drops every registration before the listener itself goes away.
  ~PointerLog() override { UnregisterForAllNotifications(); }
  void Watch(const ControlPtr& control) {
    // Only these eight notifications are logged. Focus changes and other notifications never
    // appear in the expected sequences.
    for (const WCHAR* name : {Qv::NID_MOUSE_DOWN, Qv::NID_MOUSE_UP, Qv::NID_MOUSE_MOVE, Qv::NID_LEFT_CLICK,
                              Qv::NID_MIDDLE_CLICK, Qv::NID_RIGHT_CLICK, Qv::NID_LEFT_DRAG_CONDITION_CHANGE,
                              Qv::NID_CAPTURE_CONDITION_CHANGE}) {
      RegisterForNotification(control, name);
    }
  }
  Log& log;
};

// A window with a top-level control "top" (0, 0, 200, 200) and the children the test adds; every
// control has one opaque look, so it can be hit.
class ControlInputTest : public ControlTest {
 protected:
  // The window is made without an OS window; top becomes its root control through Add.
  ControlInputTest() : window(new Qv::LRootWindow(nullptr)), pointerLog(new PointerLog(log)) {
    top = Add(nullptr, u"top", At(0, 0, 200, 200));
  }
  // The root control is detached from the window before the fixture's references are dropped, and
  // all of them are released before ControlTest::TearDown runs.
  void TearDown() override {
    window->SetRootControl(nullptr);
    top = nullptr;
    pointerLog = nullptr;
    window = nullptr;
    ControlTest::TearDown();
  }

  // Every control is described, initialized, made focusable and watched by the pointer log before
  // it is handed back. Its very first pointer notification is therefore logged.
  Qv::RCPtr<InputControl> Add(const ControlPtr& parent, const char16_t* name, const Qv::Testing::LayoutEdit& edit) {
    const Qv::RCPtr<InputControl> control(new InputControl(parent, name, log));
    // A top-level control is laid out in its window.
    if (!parent) window->SetRootControl(control);
    Qv::Testing::DescribeWithLooks(control, edit, {0xFF808080});
    control->Initialize();
    // Focusable by default, so a press can move the focus to it;
    // APressMovesTheFocusByTheFocusableChain turns this off for its group.
    control->SetNotFocusable(false);
    control->MarkInitialized();
    pointerLog->Watch(control);
    return control;
  }

  // Only the kind, the button and the point vary; the other arguments are passed as zero in every
  // call.
  void Button(LONG kind, LONG button, LONG x, LONG y) { window->OnMouseButton(kind, button, 0, {x, y}, 0); }
  void Move(LONG x, LONG y) { window->OnMouseMove({x, y}, 0, 0); }

  Log log;
  Qv::RCPtr<Qv::LRootWindow> window;
  Qv::RCPtr<PointerLog> pointerLog;
  ControlPtr top;
};

TEST_F(ControlInputTest, PressAndReleaseGiveDownUpTheActionThenTheClick) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  // The move first makes the button the hover control. The press then lands on it, it takes the
  // capture, and the log is cleared so that setup does not count.
  Move(20, 20);
  log.clear();
  Button(Press, Left, 20, 20);
  EXPECT_TRUE(button->IsCaptured());
  EXPECT_EQ(window->GetCaptureControl().Get(), button.Get());
  Button(Release, Left, 20, 20);
  EXPECT_THAT(log, ElementsAre("button:NID_MOUSE_DOWN", "button:NID_CAPTURE_CONDITION_CHANGE",
                               "button:NID_LEFT_DRAG_CONDITION_CHANGE", "button:NID_MOUSE_UP",
                               "button:NID_CAPTURE_CONDITION_CHANGE", "button:NID_LEFT_DRAG_CONDITION_CHANGE",
                               "button:LeftClickAction", "button:NID_LEFT_CLICK"));
  EXPECT_FALSE(button->IsCaptured());
  EXPECT_FALSE(window->GetCaptureControl());
  EXPECT_FALSE(button->GetLastLeftPress()) << "the capture ended";
}

// Each case adds a fresh control named "button" and destroys it at the end, so the next case hits
// only the new one. The expected log shows what one move of one pixel yields: first a move at the
// press point, (15 - 10, 15 - 10) = (5,5), then the drag change, then the move at the new point
// (6,5).
TEST_F(ControlInputTest, AOnePixelMoveStartsTheDragAfterAMoveAtThePressPoint) {
  struct Case {
    LONG dragMode;
    bool clicks;
  };
  for (const Case& c : {Case{0, true}, Case{1, false}}) {
    SCOPED_TRACE(c.dragMode);
    const Qv::RCPtr<InputControl> button = Add(top, u"button", At(10, 10, 50, 20));
    Move(15, 15);
    Button(Press, Left, 15, 15);
    // The mode is set while the button is already held. The case's clicks field records that mode
    // 0 still gives a click on release and mode 1 does not.
    button->SetDragMode(c.dragMode, 0);
    log.clear();
    Move(16, 15);
    EXPECT_THAT(log, ElementsAre("button:NID_MOUSE_MOVE(5,5)", "button:NID_LEFT_DRAG_CONDITION_CHANGE",
                                 "button:NID_MOUSE_MOVE(6,5)"));
    EXPECT_EQ(button->GetConditions() & 0x90u, 0x80u) << "dragging, no longer pressed";
    log.clear();
    Button(Release, Left, 16, 15);
    EXPECT_EQ(std::find(log.begin(), log.end(), "button:NID_LEFT_CLICK") != log.end(), c.clicks);
    EXPECT_EQ(button->GetConditions() & 0x3F0u, 0u);
    button->Destroy();
  }
}

// A negative threshold is refused with E_INVALIDARG and the default of 1 stays. With a threshold
// of 0, the press alone yields two left-drag changes in a row and the drag condition is set before
// any move.
TEST_F(ControlInputTest, AThresholdOfZeroMakesThePressADragAtOnce) {
  const Qv::RCPtr<InputControl> button = Add(top, u"button", At(10, 10, 50, 20));
  EXPECT_EQ(button->SetDragThreshold(-1), E_INVALIDARG);
  EXPECT_EQ(button->GetDragThreshold(), 1);
  EXPECT_EQ(button->SetDragThreshold(0), 0);
  Move(15, 15);
  log.clear();
  Button(Press, Left, 15, 15);
  EXPECT_THAT(log, ElementsAre("button:NID_MOUSE_DOWN", "button:NID_CAPTURE_CONDITION_CHANGE",
                               "button:NID_LEFT_DRAG_CONDITION_CHANGE", "button:NID_LEFT_DRAG_CONDITION_CHANGE"));
  EXPECT_EQ(button->GetConditions() & 0x90u, 0x80u);
  // Released so that the test does not end with the button holding the capture.
  Button(Release, Left, 15, 15);
}

// other stands at (100, 100), so the move to (110, 110) lies over it while the button still holds
// the capture.
TEST_F(ControlInputTest, AReleaseOutsideIsNoClickButEndsTheCapture) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  const ControlPtr other = Add(top, u"other", At(100, 100, 50, 20));
  Move(20, 20);
  Button(Press, Left, 20, 20);
  Move(110, 110);
  EXPECT_FALSE(button->IsPointerInside());
  EXPECT_FALSE(other->IsPointerInside()) << "no other control is hovered during a capture";
  EXPECT_FALSE(window->GetHoverControl());
  log.clear();
  Button(Release, Left, 110, 110);
  EXPECT_THAT(log, ElementsAre("button:NID_MOUSE_UP", "button:NID_CAPTURE_CONDITION_CHANGE",
                               "button:NID_LEFT_DRAG_CONDITION_CHANGE"));
  EXPECT_FALSE(window->GetCaptureControl());
  EXPECT_EQ(window->GetHoverControl().Get(), other.Get()) << "the hover moves on once the capture ends";
}

// The right press comes at (110, 110), far from the button. It still goes to the capturing button,
// at local (110 - 10, 110 - 10) = (100,100), and not to other, which lies under the point.
TEST_F(ControlInputTest, ARightPressDuringALeftDragStaysWithTheCapturingControl) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  const ControlPtr other = Add(top, u"other", At(100, 100, 50, 20));
  Move(20, 20);
  Button(Press, Left, 20, 20);
  Move(25, 20);
  log.clear();
  Button(Press, Right, 110, 110);
  // The window reports the press away from the last move: a move comes first.
  EXPECT_THAT(log, ElementsAre("button:NID_MOUSE_MOVE(100,100)", "button:NID_MOUSE_DOWN"));
  // The window keeps a mask of held buttons; the capture lasts until that mask is empty again.
  EXPECT_EQ(window->GetMouseButtons(), static_cast<ULONG>(Left | Right));
  Button(Release, Left, 110, 110);
  EXPECT_TRUE(button->IsCaptured()) << "the right button is still held";
  Button(Release, Right, 110, 110);
  EXPECT_FALSE(button->IsCaptured());
  EXPECT_EQ(window->GetMouseButtons(), 0u);
  EXPECT_EQ(std::count(log.begin(), log.end(), "other:NID_MOUSE_DOWN"), 0);
}

TEST_F(ControlInputTest, ADoubleClickArrivesAsAFlaggedPressAndItsReleaseCarriesTheFlag) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  std::vector<LONG> flags;
  // Replacing the action stops the string log. Only notifications whose parameter is an
  // LMouseButtonParam add a flag, and by the expected list these are the down, up and click of
  // each of the three presses.
  pointerLog->action = [&](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) {
    if (const auto* param = note->GetParameterAs<Qv::LMouseButtonParam>()) flags.push_back(param->DoubleClick);
  };
  Move(20, 20);
  for (LONG kind : {Press, Release, DoubleClick, Release, Press, Release}) Button(kind, Left, 20, 20);
  // down, up, click; down (double), up, click; down, up, click
  EXPECT_THAT(flags, ElementsAre(0, 0, 0, 1, 1, 1, 0, 0, 0));
}

// Direct calls with a null or refused parameter answer E_INVALIDARG; a null wheel answers -1.
TEST_F(ControlInputTest, BadInputChangesNothing) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  EXPECT_EQ(button->OnMouseDown(nullptr), E_INVALIDARG);
  EXPECT_EQ(button->OnMouseUp(nullptr), E_INVALIDARG);
  EXPECT_EQ(button->OnMouseDown(Qv::LMouseButtonParam::Create(3, {1, 1}, 0, 0, 3, 0)), E_INVALIDARG);
  EXPECT_EQ(button->OnMouseUp(Qv::LMouseButtonParam::Create(8, {1, 1}, 0, 0, 0, 0)), E_INVALIDARG);
  EXPECT_EQ(button->OnClick(Qv::LMouseButtonParam::Create(0, {1, 1}, 0, 0, 0, 0)), E_INVALIDARG);
  EXPECT_EQ(button->OnMouseWheel(nullptr), -1);
  Move(20, 20);
  log.clear();
  // Each window call below carries a kind, a button or another argument that the window does not
  // pass on. The empty log and the missing capture show that none of them reached a control.
  for (LONG kind : {-1, 3, 255}) Button(kind, Left, 20, 20);
  for (LONG unknown : {0, 3, 8, -1}) Button(Press, unknown, 20, 20);
  window->OnMouseWheel({20, 20}, 0, 4);
  window->OnMouseMove({-5000, 1 << 30}, 0xFFFFFFFF, 0);
  window->OnMouseButton(Press, Left, 0, {0x7FFFFFFF, -0x7FFFFFFF}, 9);
  window->OnKeyEvent(nullptr);
  EXPECT_THAT(log, IsEmpty());
  EXPECT_FALSE(window->GetCaptureControl());
}

// The press is refused with 1, not with an error code, both through a disabled parent and on a
// hidden control itself, and nothing is announced.
TEST_F(ControlInputTest, HiddenAndDisabledControlsRefusePresses) {
  const ControlPtr panel = Add(top, u"panel", At(10, 10, 100, 100));
  const ControlPtr button = Add(panel, u"button", At(0, 0, 50, 20));
  const auto press = Qv::LMouseButtonParam::Create(Left, {1, 1}, 0, 0, Left, 0);
  panel->SetEnabled(false);
  EXPECT_EQ(button->OnMouseDown(press), 1);
  panel->SetEnabled(true);
  button->SetVisible(false);
  EXPECT_EQ(button->OnMouseDown(press), 1);
  EXPECT_EQ(button->OnMouseUp(press), 1);
  EXPECT_THAT(log, IsEmpty());
}

TEST_F(ControlInputTest, AHandlerThatDestroysThePressedControlLeavesNoCapture) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  const Qv::RCPtr<Listener> destroyer(new Listener());
  destroyer->RegisterForNotification(button, Qv::NID_MOUSE_DOWN);
  // The button is destroyed from inside its own NID_MOUSE_DOWN. The window must not keep a capture
  // on it or hover it afterwards.
  destroyer->action = [&](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    button->Destroy();
  };
  Move(20, 20);
  Button(Press, Left, 20, 20);
  EXPECT_FALSE(button->IsCaptured());
  EXPECT_FALSE(window->GetCaptureControl());
  Button(Release, Left, 20, 20);
  Move(21, 20);
  EXPECT_FALSE(window->GetHoverControl() == button) << "a destroyed control is not hovered";
  destroyer->UnregisterForAllNotifications();
}

// A handler takes the control holding the capture out of the tree, in each way a tree lets a
// control go (its group destroyed, a list dropping a row, a re-applied descriptor dropping a
// child): the window stops routing the pointer to it.
TEST_F(ControlInputTest, AControlThatLeavesItsTreeGivesUpTheCapture) {
  // Each case builds its own group, button and other, and destroys them at the end, so top is the
  // only control left between cases.
  struct Case {
    const char* how;
    std::function<void(const ControlPtr& group, const ControlPtr& button)> remove;
  };
  const Case cases[] = {
      {"Destroy", [](const ControlPtr& group, const ControlPtr&) { group->Destroy(); }},
      {"Remove", [](const ControlPtr& group, const ControlPtr& button) { group->GetChildren().Remove(button.Get()); }},
      {"RemoveAll", [](const ControlPtr& group, const ControlPtr&) { group->GetChildren().RemoveAll(); }},
      {"descriptor", [](const ControlPtr& group, const ControlPtr&) { group->ApplyDescriptor(group->GetDescriptor()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const ControlPtr group = Add(top, u"group", At(0, 0, 100, 100));
    const ControlPtr button = Add(group, u"button", At(10, 10, 50, 20));
    const ControlPtr other = Add(top, u"other", At(120, 120, 50, 50));
    Move(20, 20);
    Button(Press, Left, 20, 20);
    ASSERT_TRUE(button->IsCaptured());
    const Qv::RCPtr<Listener> remover(new Listener());
    remover->RegisterForNotification(button, Qv::NID_MOUSE_MOVE);
    remover->action = [&](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
      // Once the button has left the tree, later moves find no root window on it, so the removal
      // runs only once in each case.
      if (button->GetRootWindow()) c.remove(group, button);
    };
    // This move reaches the button through its capture, and the removal happens inside that
    // notification.
    Move(30, 20);
    EXPECT_FALSE(button->GetRootWindow());
    EXPECT_FALSE(button->IsCaptured());
    EXPECT_FALSE(window->GetCaptureControl());
    log.clear();
    // After the release the pointer moves over other. A new press there must reach the tree again
    // and capture other.
    Button(Release, Left, 30, 20);
    Move(130, 130);
    Button(Press, Left, 130, 130);
    EXPECT_EQ(window->GetCaptureControl().Get(), other.Get()) << "later presses reach the tree again";
    EXPECT_EQ(std::count(log.begin(), log.end(), "other:NID_MOUSE_DOWN"), 1);
    Button(Release, Left, 130, 130);
    remover->UnregisterForAllNotifications();
    group->Destroy();
    other->Destroy();
  }
}

// However a capture holder came to be outside the tree (here: held by another window's tree, which
// forgot it), the window stops routing to it and tells it.
TEST_F(ControlInputTest, TheWindowDropsACaptureHolderOutsideItsTree) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  const Qv::RCPtr<Qv::LRootWindow> otherWindow(new Qv::LRootWindow(nullptr));
  const Qv::RCPtr<CountingControl> otherTop = MakeControl(nullptr, u"otherTop");
  otherWindow->SetRootControl(otherTop);
  Qv::Testing::DescribeWithLooks(otherTop, At(0, 0, 100, 100), {0xFF808080});
  const Qv::RCPtr<CountingControl> stray = MakeControl(otherTop, u"stray");
  Qv::Testing::DescribeWithLooks(stray, At(0, 0, 10, 10), {0xFF808080});
  // stray takes the capture inside the other window's tree.
  ASSERT_EQ(stray->BeginCapture(0, 0, 0), 0);
  // The other window lets go of its capture record, but stray itself is still captured; it is then
  // handed to this window, whose tree does not hold it.
  otherWindow->ReleaseCaptureControl();
  ASSERT_EQ(window->SetCaptureControl(stray), 0);
  // The first move is where the window finds the holder outside its tree. Afterwards neither the
  // window nor stray reports a capture.
  Move(20, 20);
  EXPECT_FALSE(window->GetCaptureControl());
  EXPECT_FALSE(stray->IsCaptured());
  log.clear();
  Button(Press, Left, 20, 20);
  EXPECT_THAT(log, ::testing::Contains("button:NID_MOUSE_DOWN"));
  EXPECT_EQ(window->GetCaptureControl().Get(), button.Get());
  Button(Release, Left, 20, 20);
  // The other window's root is detached before both windows are released.
  otherWindow->SetRootControl(nullptr);
}

// A handler may take the control away in the middle of a press or a release: nothing more is
// announced from it, and a release of a control that went is no click.
TEST_F(ControlInputTest, AControlTakenAwayByAHandlerAnnouncesNothingMore) {
  // The first two cases remove the button during the press, at its focus change. Because
  // NID_MOUSE_DOWN must then be missing, the focus change comes before the down notification in a
  // press. The other cases remove it during the release, at NID_MOUSE_UP, which must then give no
  // click.
  struct Case {
    const WCHAR* notification;
    bool removeThroughList;
    const char* missing;
  };
  const Case cases[] = {
      {Qv::NID_HAS_FOCUS_CONDITION_CHANGE, false, "button:NID_MOUSE_DOWN"},
      {Qv::NID_HAS_FOCUS_CONDITION_CHANGE, true, "button:NID_MOUSE_DOWN"},
      {Qv::NID_MOUSE_UP, false, "button:LeftClickAction"},
      {Qv::NID_MOUSE_UP, true, "button:LeftClickAction"},
      {Qv::NID_MOUSE_UP, false, "button:NID_LEFT_CLICK"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << String(c.notification).ToNarrow().GetCString() << " " << c.removeThroughList
                                    << " " << c.missing);
    const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
    const Qv::RCPtr<Listener> remover(new Listener());
    remover->RegisterForNotification(button, c.notification);
    bool removed = false;
    remover->action = [&](const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
      // std::exchange returns the old flag and sets it, so only the first notification removes the
      // button. Later ones return at once.
      if (std::exchange(removed, true)) return;
      if (c.removeThroughList) {
        top->GetChildren().Remove(button.Get());
      } else {
        button->Destroy();
      }
    };
    Move(20, 20);
    log.clear();
    Button(Press, Left, 20, 20);
    Button(Release, Left, 20, 20);
    EXPECT_EQ(std::count(log.begin(), log.end(), c.missing), 0) << ::testing::PrintToString(log);
    EXPECT_FALSE(button->IsCaptured());
    EXPECT_FALSE(window->GetCaptureControl());
    remover->UnregisterForAllNotifications();
    // In the cases that only took it out of the list, the button still exists and is destroyed
    // here.
    button->Destroy();
    // The next button must take the focus at its press, not when it is added.
    top->KillFocus();
  }
}

// A popup handed over to be closed is hidden: it cannot keep the pointer until the idle pass.
TEST_F(ControlInputTest, APopupHandedOverGivesUpTheCapture) {
  const ControlPtr popup = Add(top, u"popup", At(10, 10, 50, 20));
  const ControlPtr item = Add(popup, u"item", At(0, 0, 20, 20));
  // Each round checks one holder, the popup itself or its child item; the capture must end as soon
  // as the popup is handed over by AddPopup.
  for (const ControlPtr& holder : {popup, item}) {
    SCOPED_TRACE(NameOf(*holder));
    ASSERT_EQ(holder->BeginCapture(0, 0, 0), 0);
    ASSERT_EQ(window->GetCaptureControl().Get(), holder.Get());
    ASSERT_EQ(top->AddPopup(popup), 0);
    EXPECT_FALSE(holder->IsCaptured());
    EXPECT_FALSE(window->GetCaptureControl());
    top->ClosePopups();
    EXPECT_FALSE(popup->GetParent());
    // ClosePopups took the popup away from top. It is put back and shown again so that the second
    // round starts from the same tree.
    ASSERT_EQ(popup->SetParent(top), 0);
    popup->SetVisible(true);
  }
}

// A press inside a group that does not take the focus gives it to the nearest focusable control
// above the group; inside a focus boundary (a popup menu) the pressed control takes it itself.
TEST_F(ControlInputTest, APressMovesTheFocusByTheFocusableChain) {
  const ControlPtr group = Add(top, u"group", At(0, 0, 100, 100));
  group->SetNotFocusable(true);
  const ControlPtr item = Add(group, u"item", At(0, 0, 40, 40));
  const ControlPtr menu = Add(group, u"menu", At(50, 50, 50, 50));
  menu->SetFocusBoundary(true);
  const ControlPtr entry = Add(menu, u"entry", At(0, 0, 20, 20));
  // At (5, 5) the press hits item, yet the focus lands on top, the nearest focusable control above
  // the non-focusable group. At (55, 55) it hits entry, inside the focus-boundary menu at (50,
  // 50), and entry takes the focus itself.
  for (const auto& [point, focused] : {std::pair{Qv::PointT<LONG>{5, 5}, "top"}, std::pair{Qv::PointT<LONG>{55, 55}, "entry"}}) {
    SCOPED_TRACE(focused);
    Move(point.x, point.y);
    Button(Press, Left, point.x, point.y);
    Button(Release, Left, point.x, point.y);
    const ControlPtr holder = window->GetFocusedControl();
    ASSERT_TRUE(holder);
    EXPECT_EQ(NameOf(*holder), focused);
  }
}

// The window's events reach a control through its input interface, wherever it is overridden.
TEST_F(ControlInputTest, TheInputEntryPointsAreTheControlsUITarget) {
  // Fails the build if LControl stops deriving from UITarget; every call below goes through the
  // UITarget reference.
  static_assert(std::is_base_of_v<Qv::UITarget, Qv::LControl>);
  const Qv::RCPtr<InputControl> button = Add(top, u"button", At(10, 10, 50, 20));
  Qv::UITarget& target = *button;
  EXPECT_EQ(target.OnMouseEnter(), 0);
  EXPECT_TRUE(button->IsPointerInside());
  // The wheel answers 1 at each step. It goes from the button on up to top, which matches the two
  // entries in the log.
  EXPECT_EQ(target.OnMouseWheel(Qv::ConstRCPtr<Qv::LMouseWheelParam>(new Qv::LMouseWheelParam({15, 15}, 0, 1))), 1);
  EXPECT_THAT(log, ElementsAre("button:OnWheel", "top:OnWheel"));
  EXPECT_EQ(target.OnMouseLeave(), 0);
  EXPECT_FALSE(button->IsPointerInside());
  EXPECT_TRUE(target.CanLoseFocus());
  EXPECT_FALSE(target.CanAcceptFiles({})) << "asked up the tree, declined at the top";
  EXPECT_EQ(target.OnFilesDropped({}), 1);
}

// A look filled by a client part set in from the left and top and pulled in from the right and
// bottom by the insets.
void DescribeWithInsetLook(const ControlPtr& control, const Qv::Testing::LayoutEdit& edit, const Qv::RectT<LONG>& inset) {
  const Qv::RCPtr<Qv::LControlDescriptor> descriptor(
      new Qv::LControlDescriptor(u"TestControl", control->GetName().GetCString(), u"Owner", u"Default"));
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  edit(*layout);
  descriptor->SetLayoutDescriptor(layout);
  const Qv::RCPtr<Qv::LColorizer> colorizer =
      Qv::LColorizer::Create(Qv::RGBAColor(0xFF808080), Qv::LColorizer::Color, Qv::RGBAColor(), 0, 0, 0, 0);
  // The part is docked to all four sides. Its left and top offsets are the insets x and y, and the
  // right and bottom offsets are the negated width and height, which here serve as the right and
  // bottom insets. An inset of {3, 4, 5, 6} on 100 x 80 leaves the client rect (3, 4, 100 - 3 - 5,
  // 80 - 4 - 6) = (3, 4, 92, 70).
  const Qv::DockingSpec client{Qv::DockingSpec::Left | Qv::DockingSpec::Top | Qv::DockingSpec::Right |
                                   Qv::DockingSpec::Bottom,
                               inset.x, inset.y, -inset.width, -inset.height, false, 0, false, 0};
  const Qv::RCPtr<Qv::LDockedPart> part =
      Qv::LDockedPart::Create(Qv::LVisualPartDescriptor::GetOrCreate(colorizer, 4, 4, 0, 1.0f, {}), client);
  const Qv::RCPtr<Qv::LSkinDescriptor> skin = Qv::LSkinDescriptor::Create(u"Default", u"TestControl", u"", u"", u"");
  const Qv::RCPtr<Qv::LookList> looks(new Qv::LookList());
  looks->AddItem(Qv::LLookDescriptor::Create(Qv::LLookDescriptorBase::GetOrCreate(part, nullptr, nullptr)));
  skin->SetLookList(looks);
  descriptor->SetSkin(skin);
  control->ApplyDescriptor(descriptor);
}

// The pointer (50, 60) over a text control at (20, 30), 100 x 80, scrolled by (7, 9), whose look's
// client area is set in by 3 and 4 from the left and top and by 5 and 6 from the right and bottom.
TEST_F(ControlInputTest, ThePointerInTheTextAreaCountsFromTheClientAreaWithTheScrollAndTheFarMargins) {
  const ControlPtr text = Add(top, u"text", At(20, 30, 100, 80));
  DescribeWithInsetLook(text, At(20, 30, 100, 80), {3, 4, 5, 6});
  ASSERT_EQ(text->GetClientRect(-1), (Qv::RectT<double>{3, 4, 92, 70}));
  text->SetScrollOffset({7, 9});
  // The 95 and 74 in the sum are the client rect's far edges, 3 + 92 and 4 + 70. The last terms
  // are therefore the right and bottom insets: 30 + 7 - 3 + 5 = 39 and 30 + 9 - 4 + 6 = 41.
  Move(50, 60);
  // x: 50 - 20 + 7 - 3 + (100 - 95); y: 60 - 30 + 9 - 4 + (80 - 74)
  EXPECT_EQ(text->GetPointerInTextArea(), (Qv::PointT<LONG>{39, 41}));

  const ControlPtr plain = Add(top, u"plain", At(20, 30, 100, 80));
  Qv::Testing::Describe(plain, At(20, 30, 100, 80));
  // The pointer is still at (50, 60): 50 - 20 + 7 = 37 and 60 - 30 + 9 = 39, with nothing taken
  // off or added.
  plain->SetScrollOffset({7, 9});
  EXPECT_EQ(plain->GetPointerInTextArea(), (Qv::PointT<LONG>{37, 39})) << "without look: no client inset, no margins";

  // loose has neither a parent nor a window, so it has no pointer to measure.
  const Qv::RCPtr<CountingControl> loose = MakeControl(nullptr, u"loose");
  DescribeWithInsetLook(loose, At(20, 30, 100, 80), {3, 4, 5, 6});
  EXPECT_EQ(loose->GetPointerInTextArea(), (Qv::PointT<LONG>{0, 0})) << "no root window";
}

TEST_F(ControlInputTest, ContainsPointTakesTheLeftAndTopEdgesOnly) {
  const ControlPtr button = Add(top, u"button", At(10, 10, 50, 20));
  struct Case {
    LONG x, y;
    bool inside;
  };
  for (const Case& c : {Case{0, 0, true}, Case{49, 19, true}, Case{50, 5, false}, Case{5, 20, false},
                        Case{-1, 0, false}, Case{0, -1, false}, Case{0x7FFFFFFF, 0, false}}) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
    // The points are in the button's own coordinates. For a size of 50 x 20, 0..49 and 0..19 lie
    // inside, while 50, 20, negative values and the largest LONG lie outside.
    EXPECT_EQ(button->ContainsPoint({c.x, c.y}), c.inside);
  }
}

// The unclipped popup sticks out of its panel over a sibling: a wheel it leaves goes to the
// sibling under the point before it climbs to the parent.
TEST_F(ControlInputTest, AWheelReachesAnOverlappingUnclippedSiblingBeforeTheParent) {
  const ControlPtr panel = Add(top, u"panel", At(0, 0, 200, 200));
  const ControlPtr holder = Add(panel, u"holder", At(0, 0, 50, 50));
  // The popup starts at (30, 30) in holder and reaches 90, past holder's 50 x 50. It is unclipped
  // and raised by its z-order, so it wins at (70, 70), with local point (70 - 30, 70 - 30) = (40,
  // 40).
  const ControlPtr popup = Add(holder, u"popup", [](Qv::LLayoutDescriptor& l) {
    At(30, 30, 60, 60)(l);
    l.Clip = false;
    l.ZOrder = 5;
  });
  const ControlPtr sibling = Add(panel, u"sibling", At(60, 60, 50, 50));
  Qv::PointT<LONG> local;
  EXPECT_EQ(window->GetControlAtPoint({70, 70}, local, false).Get(), popup.Get()) << "the unclipped popup is on top";
  EXPECT_EQ(local, (Qv::PointT<LONG>{40, 40}));
  window->OnMouseWheel({70, 70}, 0, 1);
  // holder, whose own area ends at 50, is not in the walk. After the popup, sibling is next, since
  // it lies under (70, 70), and only then the parents follow.
  EXPECT_THAT(log, ElementsAre("popup:OnWheel", "sibling:OnWheel", "panel:OnWheel", "top:OnWheel"));
  EXPECT_FALSE(popup->IsLeftOutOfHitTest());
}

TEST_F(ControlInputTest, AnExcludedControlLetsHitsThroughToItsChildrenAndWhatLiesBeneathAlsoAfterAWheelWalk) {
  const ControlPtr under = Add(top, u"under", At(0, 0, 100, 100));
  // cover lies over all of under and is raised above it. Once it is excluded, a hit at (10, 10)
  // passes through it to under.
  const ControlPtr cover = Add(top, u"cover", [](Qv::LLayoutDescriptor& l) {
    At(0, 0, 100, 100)(l);
    l.Clip = false;
    l.ZOrder = 5;
  });
  const ControlPtr inner = Add(cover, u"inner", At(50, 50, 20, 20));
  cover->SetExcludedFromHitTest(true);
  const auto hitAt = [&](Qv::PointT<LONG> point) {
    Qv::PointT<LONG> local;
    const Qv::RCPtr<Qv::LControl> hit = window->GetControlAtPoint(point, local, false);
    return hit ? NameOf(*hit) : std::string("none");
  };
  // The second round runs after a wheel walk has gone through the point. The exclusion and the
  // hits must be the same as before it.
  for (int walks = 0; walks < 2; ++walks) {
    SCOPED_TRACE(walks);
    EXPECT_EQ(hitAt({10, 10}), "under");
    EXPECT_EQ(hitAt({55, 55}), "inner") << "the children are still tested";
    window->OnMouseWheel({10, 10}, 0, 1);
    EXPECT_TRUE(cover->IsExcludedFromHitTest());
  }
  cover->SetExcludedFromHitTest(false);
  EXPECT_EQ(hitAt({10, 10}), "cover");
}

TEST_F(ControlInputTest, AWheelNobodyTakesGoesToTheFocusedControl) {
  const Qv::RCPtr<InputControl> under = Add(top, u"under", At(0, 0, 50, 50));
  const Qv::RCPtr<InputControl> focused = Add(top, u"focused", At(100, 100, 50, 50));
  // focused takes the focus away from the pointer, so the wheel at (10, 10) hits under, not
  // focused.
  ASSERT_GE(focused->TakeFocus(true), 0);
  window->OnMouseWheel({10, 10}, 0, 0);
  // With every control answering 1, the walk goes from under up to top. It then starts again at
  // the focused control and goes up to top once more.
  EXPECT_THAT(log, ElementsAre("under:OnWheel", "top:OnWheel", "focused:OnWheel", "top:OnWheel"));
  log.clear();
  under->wheelAnswer = 0;
  window->OnMouseWheel({10, 10}, 0, 0);
  EXPECT_THAT(log, ElementsAre("under:OnWheel"));
}

}  // namespace
}  // namespace QvControlTests
