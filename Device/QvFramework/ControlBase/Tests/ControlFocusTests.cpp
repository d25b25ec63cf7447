/*
 * Drives small control trees through conditions, focus, tab navigation, edit requests, idle
 * registration, cursors and key routing, and checks what they announce. MakeShowing builds sized,
 * described controls, and FocusTree hangs a fixed two-panel tree under a root window so the window
 * can report which control holds the focus. Tests act through TakeFocus, KillFocus, SetEnabled,
 * SetVisible, SetBounds and OnKeyInput, and observe through ConditionLog, which records condition
 * notifications in the order they arrive. Tests that need an application create an
 * LTestApplication, set the tree's window active inside an inner scope, and reset it before the
 * trees are destroyed.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Win32/Windows/Cursors.h"

#include <gmock/gmock.h>

namespace QvControlTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A sized, described control under the parent; focusable unless told otherwise.
Qv::RCPtr<CountingControl> MakeShowing(const ControlPtr& parent, const char16_t* name, LONG tabStop = 0) {
  // Tab stops follow the tests' convention: a negative value marks the control not focusable, and
  // 0 or more leaves it focusable.
  const Qv::RCPtr<CountingControl> control = MakeDescribed(name, LayoutSpec{.tabStop = tabStop});
  if (parent) control->SetParent(parent);
  // A nonzero size; the tests below show that a zero or negative extent takes a control out of
  // showing and out of the focus.
  control->SetSize({10, 10});
  // Keeps the flag in step with the tab stop's sign; per NotFocusableFollowsAndSetsTheTabStopSign,
  // a false flag turns -1 into 1, and a true flag turns 0 into -1.
  control->SetNotFocusable(tabStop < 0);
  // Settles the condition word once parent, size and focusability are set, so a later
  // UpdateConditions returns 1 for no change.
  control->UpdateConditions();
  return control;
}

// Records "control:notification" for each condition notification of the controls it watches.
class ConditionLog : public Listener {
 public:
  // All eight condition notifications are registered; action is reassigned to the same lambda on
  // each call, so watching several controls fills one shared log.
  void Watch(const ControlPtr& control) {
    for (const WCHAR* name : {Qv::NID_CONDITION_CHANGE, Qv::NID_HAS_FOCUS_CONDITION_CHANGE,
                              Qv::NID_CONTAINS_FOCUS_CONDITION_CHANGE, Qv::NID_HOVER_CONDITION_CHANGE,
                              Qv::NID_CAPTURE_CONDITION_CHANGE, Qv::NID_LEFT_DRAG_CONDITION_CHANGE,
                              Qv::NID_ENABLED_CONDITION_CHANGE, Qv::NID_VISIBLITY_CONDITION_CHANGE}) {
      RegisterForNotification(control, name);
    }
    action = [this](const Qv::NotificationDistributorRCPtr& distributor, const Qv::ConstNotificationRCPtr& note) {
      // The distributor is the control whose condition changed; entries read like
      // "pad:NID_HOVER_CONDITION_CHANGE".
      const auto* control = dynamic_cast<const Qv::LControl*>(distributor.Get());
      entries.push_back(std::string(control->GetName().ToNarrow().GetCString()) + ":" +
                        Qv::LNotification::GetName(note).ToNarrow().GetCString());
    };
  }
  // Unregisters on destruction so no registration outlives the log.
  ~ConditionLog() override { UnregisterForAllNotifications(); }
  std::vector<std::string> entries;
};

class ControlFocusTest : public ControlTest {};

// Both UpdateConditions and a SetEnabled that changes nothing return 1, and no notification is
// sent.
TEST_F(ControlFocusTest, AnUnchangedConditionWordEmitsNothing) {
  const ControlPtr control = MakeShowing(nullptr, u"still");
  const Qv::RCPtr<ConditionLog> log(new ConditionLog());
  log->Watch(control);
  EXPECT_EQ(control->UpdateConditions(), 1);
  EXPECT_EQ(control->UpdateConditions(), 1);
  EXPECT_EQ(control->SetEnabled(true), 1);
  EXPECT_THAT(log->entries, IsEmpty());
}

// The general change is announced before the specific one, and PreviousConditions keeps the word
// from before the change.
TEST_F(ControlFocusTest, EnteringAnnouncesTheChangeAndTheHoverOnly) {
  const ControlPtr control = MakeShowing(nullptr, u"pad");
  const Qv::RCPtr<ConditionLog> log(new ConditionLog());
  log->Watch(control);
  const ULONG before = control->GetConditions();
  control->OnMouseEnter();
  EXPECT_THAT(log->entries, ElementsAre("pad:NID_CONDITION_CHANGE", "pad:NID_HOVER_CONDITION_CHANGE"));
  EXPECT_EQ(control->GetConditions(), before | 0x4 | 0x1000);
  EXPECT_EQ(control->GetConditionsParam()->PreviousConditions, before);
  log->entries.clear();
  control->OnMouseLeave();
  EXPECT_THAT(log->entries, ElementsAre("pad:NID_CONDITION_CHANGE", "pad:NID_HOVER_CONDITION_CHANGE"));
}

// With a zero-width parent, the plain IsShowing() stays true while IsShowing(true) turns false,
// and the child's word loses 0x800.
TEST_F(ControlFocusTest, ConditionWordTracksShowingAndEnabledUpTheTree) {
  const ControlPtr parent = MakeShowing(nullptr, u"parent");
  const ControlPtr child = MakeShowing(parent, u"child");
  EXPECT_EQ(child->GetConditions(), 0x400u | 0x800u);
  parent->SetSize({0, 10});
  EXPECT_TRUE(child->IsShowing());
  EXPECT_FALSE(child->IsShowing(true));
  EXPECT_EQ(child->GetConditions(), 0x400u);
  parent->SetSize({10, 10});
  // SetVisible returns the state just set in both calls, and afterwards the child's word again
  // holds both bits.
  EXPECT_FALSE(parent->SetVisible(false));
  EXPECT_TRUE(parent->SetVisible(true));
  EXPECT_EQ(child->GetConditionsParam()->Conditions, 0x400u | 0x800u);
}

// The parent is announced first, then its children last-first (second before first), and each
// child is followed by its own descendants, so grandchild follows first.
TEST_F(ControlFocusTest, DisablingAParentReannouncesItsChildrenLastFirst) {
  const ControlPtr parent = MakeShowing(nullptr, u"parent");
  const ControlPtr first = MakeShowing(parent, u"first");
  const ControlPtr second = MakeShowing(parent, u"second");
  const ControlPtr grandchild = MakeShowing(first, u"grandchild");
  const Qv::RCPtr<ConditionLog> log(new ConditionLog());
  for (const ControlPtr& control : {parent, first, second, grandchild}) log->Watch(control);
  EXPECT_EQ(parent->SetEnabled(false), 0);
  EXPECT_THAT(log->entries,
              ElementsAre("parent:NID_CONDITION_CHANGE", "parent:NID_ENABLED_CONDITION_CHANGE",
                          "second:NID_CONDITION_CHANGE", "second:NID_ENABLED_CONDITION_CHANGE",
                          "first:NID_CONDITION_CHANGE", "first:NID_ENABLED_CONDITION_CHANGE",
                          "grandchild:NID_CONDITION_CHANGE", "grandchild:NID_ENABLED_CONDITION_CHANGE"));
  // IsEnabled(true) sees the disabled ancestor, while plain IsEnabled() reports only the control's
  // own flag.
  EXPECT_FALSE(grandchild->IsEnabled(true));
  EXPECT_TRUE(grandchild->IsEnabled());
}

// TakeFocus(true) on the parent passes the focus to the child, and the parent's contains-focus
// change is announced before the child's has-focus change.
TEST_F(ControlFocusTest, FocusNotificationsComeInTheirOrder) {
  const ControlPtr parent = MakeShowing(nullptr, u"parent");
  const ControlPtr child = MakeShowing(parent, u"child");
  const Qv::RCPtr<ConditionLog> log(new ConditionLog());
  log->Watch(parent);
  log->Watch(child);
  EXPECT_GE(parent->TakeFocus(true), 0);
  EXPECT_THAT(log->entries,
              ElementsAre("parent:NID_CONDITION_CHANGE", "parent:NID_CONTAINS_FOCUS_CONDITION_CHANGE",
                          "child:NID_CONDITION_CHANGE", "child:NID_HAS_FOCUS_CONDITION_CHANGE"));
  EXPECT_TRUE(child->HasFocus());
  EXPECT_TRUE(parent->ContainsFocus());
}

// A window with panel "left" (children a, b) and panel "right" (child c), all focusable.
struct FocusTree {
  // Tab stops: left 1 and right 2 under top; a 1 and b 2 under left; c 1 under right; top keeps 0.
  FocusTree()
      : window(new Qv::LRootWindow(nullptr)),
        top(MakeShowing(nullptr, u"top")),
        left(MakeShowing(top, u"left", 1)),
        a(MakeShowing(left, u"a", 1)),
        b(MakeShowing(left, u"b", 2)),
        right(MakeShowing(top, u"right", 2)),
        c(MakeShowing(right, u"c", 1)) {
    // Attaching the root control is what lets the window report the focused control.
    window->SetRootControl(top);
  }
  // Detaches on destruction, so trees built in loops leave nothing on their windows.
  ~FocusTree() { window->SetRootControl(nullptr); }
  // Any name other than 'a' or 'b' gives c.
  const ControlPtr& Leaf(char name) const { return name == 'a' ? a : name == 'b' ? b : c; }

  Qv::RCPtr<Qv::LRootWindow> window;
  ControlPtr top, left, a, b, right, c;
};

std::string FocusedName(const Qv::LRootWindow& window) {
  const ControlPtr focused = window.GetFocusedControl();
  return focused ? focused->GetName().ToNarrow().GetCString() : "none";
}

// top has targets below it but is not one itself. TakeFocus(true) goes down to the first target, a
// via left, and TakeFocus(false) goes down to the last, c via right.
TEST_F(ControlFocusTest, FocusGoesToTheFirstOrLastTargetAndMovesBetweenBranches) {
  FocusTree tree;
  EXPECT_EQ(FocusedName(*tree.window), "none");
  EXPECT_TRUE(tree.top->HasFocusableDescendant());
  EXPECT_FALSE(tree.top->IsFocusTarget());
  EXPECT_TRUE(tree.a->IsFocusTarget());
  EXPECT_EQ(tree.top->FirstFocusableChild().Get(), tree.left.Get());
  EXPECT_EQ(tree.top->LastFocusableChild().Get(), tree.right.Get());

  EXPECT_GE(tree.top->TakeFocus(true), 0);
  EXPECT_EQ(FocusedName(*tree.window), "a");
  EXPECT_TRUE(tree.top->ContainsFocus() && tree.left->ContainsFocus());
  EXPECT_EQ(tree.top->FindFocusedChild().Get(), tree.left.Get());

  // Moving the focus to another branch clears contains-focus along the old branch.
  EXPECT_GE(tree.c->TakeFocus(true), 0);
  EXPECT_EQ(FocusedName(*tree.window), "c");
  EXPECT_FALSE(tree.left->ContainsFocus());
  EXPECT_FALSE(tree.a->HasFocus());
  EXPECT_TRUE(tree.right->ContainsFocus());

  // KillFocus on top returns 1 and leaves the window with no focused control.
  EXPECT_EQ(tree.top->KillFocus(), 1);
  EXPECT_EQ(FocusedName(*tree.window), "none");
  EXPECT_FALSE(tree.top->ContainsFocus() || tree.right->ContainsFocus());
  EXPECT_GE(tree.top->TakeFocus(false), 0);
  EXPECT_EQ(FocusedName(*tree.window), "c");
}

// A control whose focus can be held back.
class StubbornControl : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // Lets a test hold the focus until canLose is set.
  bool CanLoseFocus() override { return canLose; }
  bool canLose = false;
};

TEST_F(ControlFocusTest, FocusStaysWhenTheFocusedControlRefusesToLoseIt) {
  FocusTree tree;
  // Added under right with tab stop 2, after c.
  const Qv::RCPtr<StubbornControl> stubborn(new StubbornControl(tree.right, u"stubborn"));
  stubborn->ApplyDescriptor(MakeDescriptor(u"stubborn", LayoutSpec{.tabStop = 2}));
  stubborn->SetSize({10, 10});
  stubborn->SetNotFocusable(false);
  EXPECT_GE(stubborn->TakeFocus(true), 0);
  // While the focused control refuses, the request fails with E_FAIL and the focus stays put.
  EXPECT_EQ(tree.a->TakeFocus(true), E_FAIL);
  EXPECT_EQ(FocusedName(*tree.window), "stubborn");
  stubborn->canLose = true;
  EXPECT_GE(tree.a->TakeFocus(true), 0);
  EXPECT_EQ(FocusedName(*tree.window), "a");
}

// Disabling the focused b sends the focus to a, the other target in left. Hiding a leaves left
// with no target, so left takes the focus itself.
TEST_F(ControlFocusTest, FocusLeavesADisabledOrHiddenControl) {
  FocusTree tree;
  EXPECT_GE(tree.b->TakeFocus(true), 0);
  EXPECT_EQ(tree.b->SetEnabled(false), 0);
  EXPECT_EQ(FocusedName(*tree.window), "a") << "the parent passes the focus to its next target";
  EXPECT_FALSE(tree.b->HasFocus());

  EXPECT_FALSE(tree.a->SetVisible(false));
  EXPECT_EQ(FocusedName(*tree.window), "left") << "a panel without targets takes the focus itself";
  // ContainsFocus is false for the focused control itself and covers only its ancestors.
  EXPECT_FALSE(tree.left->ContainsFocus());

  EXPECT_TRUE(tree.a->SetVisible(true));
  EXPECT_EQ(FocusedName(*tree.window), "a") << "a shown target takes the focus from its parent";
}

// A zero width or negative height drops the focus, and a positive size keeps it. Trace: b sized 10
// by -1 passes it to a; c sized 0 by 0 has no sibling target, so right takes it.
TEST_F(ControlFocusTest, FocusLeavesAControlShrunkToNothing) {
  struct Case {
    char from;
    Qv::PointT<double> size;
    const char* to;
  };
  const Case cases[] = {
      {'a', {0, 10}, "b"}, {'b', {10, -1}, "a"}, {'c', {0, 0}, "right"}, {'a', {10, 1}, "a"},
  };
  for (const Case& test : cases) {
    // A fresh tree per case, so earlier shrinks do not carry over.
    FocusTree tree;
    const ControlPtr& from = tree.Leaf(test.from);
    EXPECT_GE(from->TakeFocus(true), 0);
    from->SetBounds(from->GetPosition(), test.size);
    EXPECT_EQ(FocusedName(*tree.window), test.to) << test.from << " " << test.size.x << "x" << test.size.y;
    // HasFocus is expected only when the focus stayed on the control that took it.
    EXPECT_EQ(from->HasFocus(), std::string(test.to) == std::string(1, test.from));
  }
}

TEST_F(ControlFocusTest, ReapplyingADescriptorThatDropsTheFocusedChildMovesTheFocusIntoTheTree) {
  FocusTree tree;
  EXPECT_GE(tree.b->TakeFocus(true), 0);
  // The new descriptor gives left no children, so b is dropped from the tree while it holds the
  // focus.
  tree.left->ApplyDescriptor(MakeDescriptor(u"left", LayoutSpec{.tabStop = 1}));
  tree.left->SetBounds({0, 0}, {10, 10});
  ASSERT_EQ(tree.left->GetChildren().Count(), 0u);
  // Which control receives the focus is not fixed here; the test only requires that it is still
  // under the window.
  const ControlPtr focused = tree.window->GetFocusedControl();
  ASSERT_TRUE(focused);
  EXPECT_EQ(focused->GetRootWindow().Get(), tree.window.Get()) << FocusedName(*tree.window) << " is out of the tree";
  EXPECT_TRUE(focused->HasFocus());
  EXPECT_FALSE(tree.b->HasFocus()) << "the dropped child keeps no focus";
  EXPECT_FALSE(tree.left->ContainsFocus());
}

TEST_F(ControlFocusTest, NotFocusableFollowsAndSetsTheTabStopSign) {
  struct Case {
    LONG tabStop;
    bool notFocusable;
    LONG expectedTabStop;
  };
  // Trace: -1 with false becomes 1, 0 with true becomes -1, 3 with true becomes -3, and 2 with
  // false stays 2.
  for (const Case& test : {Case{-1, false, 1}, Case{0, true, -1}, Case{3, true, -3}, Case{2, false, 2}}) {
    const Qv::RCPtr<CountingControl> control = MakeDescribed(u"stop", LayoutSpec{.tabStop = test.tabStop});
    control->SetNotFocusable(test.notFocusable);
    EXPECT_EQ(control->GetLayout()->TabStop, test.expectedTabStop) << test.tabStop;
    EXPECT_EQ(control->IsNotFocusable(), test.notFocusable);
  }
}

// Making the focused a not focusable sends the focus to b.
TEST_F(ControlFocusTest, NotFocusableMovesTheFocus) {
  FocusTree tree;
  EXPECT_GE(tree.a->TakeFocus(true), 0);
  tree.a->SetNotFocusable(true);
  EXPECT_EQ(FocusedName(*tree.window), "b");
  EXPECT_FALSE(tree.a->IsFocusTarget());
  tree.right->SetNotFocusable(true);
  // A not-focusable parent also stops c from being a target, until c is marked as a focus
  // boundary.
  EXPECT_FALSE(tree.c->IsFocusTarget()) << "below a not-focusable parent";
  tree.c->SetFocusBoundary(true);
  EXPECT_TRUE(tree.c->IsFocusTarget());
}

// EnableIdle requests are counted. The first registers with the window; the second returns 0 but
// adds no registration. DisableIdle returns 1 while a request remains, then 0 when the last is
// released and the registration goes.
TEST_F(ControlFocusTest, TwoIdleRequestsNeedTwoReleases) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const Qv::RCPtr<CountingControl> top = MakeShowing(nullptr, u"top");
  top->Initialize();
  window->SetRootControl(top);
  EXPECT_EQ(window->GetRegistrationCount(), 0);
  EXPECT_EQ(top->EnableIdle(), 0);
  EXPECT_EQ(top->EnableIdle(), 0);
  EXPECT_EQ(window->GetRegistrationCount(), 1);
  EXPECT_EQ(top->DisableIdle(), 1);
  EXPECT_EQ(window->GetRegistrationCount(), 1);
  EXPECT_EQ(top->DisableIdle(), 0);
  EXPECT_EQ(window->GetRegistrationCount(), 0);
  window->SetRootControl(nullptr);
}

// While the pointer is over a, the window shows a's cursor, and leaving restores the window's own.
TEST_F(ControlFocusTest, TheControlsCursorShowsWhileThePointerIsOverIt) {
  const HCURSOR hand = LoadCursorW(nullptr, IDC_HAND);
  const HCURSOR beam = LoadCursorW(nullptr, IDC_IBEAM);
  const HCURSOR cross = LoadCursorW(nullptr, IDC_CROSS);
  FocusTree tree;
  tree.window->SetCursor(hand);
  tree.a->SetCursor(beam);
  EXPECT_EQ(tree.window->GetCursor(), hand) << "the pointer is elsewhere";
  tree.a->OnMouseEnter();
  EXPECT_EQ(tree.window->GetCursor(), beam);
  tree.a->OnMouseLeave();
  EXPECT_EQ(tree.window->GetCursor(), hand);

  tree.a->OnMouseEnter();
  // Changing a's cursor while hovering updates the window at once.
  tree.a->SetCursor(cross);
  EXPECT_EQ(tree.window->GetCursor(), cross);
  // After a's cursor is set to null, the window reads null both while hovering and after the
  // leave.
  tree.a->SetCursor(nullptr);
  EXPECT_EQ(tree.window->GetCursor(), nullptr) << "the window's default";
  tree.a->OnMouseLeave();
  EXPECT_EQ(tree.window->GetCursor(), nullptr);
}

// A control that takes edit commands and counts them.
class EditingControl : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // Every edit kind except 3 is accepted, and the kinds performed are recorded in order.
  bool IsEditTarget() const override { return true; }
  bool CanPerformEdit(LONG kind) const override { return kind != 3; }
  QVRESULT PerformEdit(LONG kind) override {
    performed.push_back(kind);
    return 0;
  }
  std::vector<LONG> performed;
};

// The clipboard turns edit requests on the window into PerformEdit on the edit target nearest the
// focus. The active root window is set for it and reset before the tree goes away.
TEST_F(ControlFocusTest, EditRequestsReachOnlyAnEditTargetAroundTheFocus) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  {
    FocusTree tree;
    app->SetActiveRootWindow(tree.window.Get());
    const Qv::RCPtr<EditingControl> box(new EditingControl(tree.right, u"box"));
    box->ApplyDescriptor(MakeDescriptor(u"box", LayoutSpec{.tabStop = 2}));
    box->SetSize({10, 10});
    box->SetNotFocusable(false);
    const ControlPtr inner = MakeShowing(box, u"inner", 1);
    const Qv::RCPtr<Qv::LClipboard> clipboard(new Qv::LClipboard());
    EXPECT_TRUE(clipboard->RegisterEditRequests(tree.window));
    const auto request = [&](const WCHAR* name) { tree.window->Notify(Qv::LNotification::Create(name)); };

    // With a focused, neither a, left nor top is an edit target, so the copy request reaches
    // nobody.
    EXPECT_GE(tree.a->TakeFocus(true), 0);
    request(Qv::NID_EDIT_COPY_REQ);
    EXPECT_THAT(box->performed, IsEmpty()) << "no edit target around the focus";

    EXPECT_GE(inner->TakeFocus(true), 0);
    // Per the expected log, cut, copy and delete arrive as kinds 1, 2 and 0. Paste, refused by
    // CanPerformEdit, is not performed, and NID_VALUE_CHANGE performs nothing.
    for (const WCHAR* name : {Qv::NID_EDIT_CUT_REQ, Qv::NID_EDIT_COPY_REQ, Qv::NID_EDIT_PASTE_REQ,
                              Qv::NID_EDIT_DELETE_REQ, Qv::NID_VALUE_CHANGE}) {
      request(name);
    }
    EXPECT_THAT(box->performed, ElementsAre(1, 2, 0)) << "paste is refused by the target";
    // Unregistered before the tree is destroyed, so no registration outlives the window.
    clipboard->UnregisterForAllNotifications();
    app->SetActiveRootWindow(nullptr);
  }
}

// GetEditTarget walks up from the control: inner finds box. top has none above it, so
// CanPerformEdit is false there.
TEST_F(ControlFocusTest, EditTargetIsTheControlItselfOrTheNearestAncestorThatIsOne) {
  const ControlPtr top = MakeControl(nullptr, u"top");
  const Qv::RCPtr<EditingControl> box(new EditingControl(top, u"box"));
  const ControlPtr inner = MakeControl(box, u"inner");
  EXPECT_EQ(box->GetEditTarget().Get(), box.Get());
  EXPECT_EQ(inner->GetEditTarget().Get(), box.Get());
  EXPECT_FALSE(top->GetEditTarget());
  EXPECT_FALSE(top->CanPerformEdit(1));
}

// A key parameter; flag 1 confines Tab navigation to the group it starts in.
Qv::RCPtr<Qv::LKeyParam> MakeKey(const char16_t* text, ULONG flag = 0) {
  // The text is parsed by KeyCode::Parse, for example "Shift+VKEY_TAB".
  return Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(text), flag));
}

TEST_F(ControlFocusTest, TabAndShiftTabLeaveAPanelAndWrapInsideTheWindow) {
  FocusTree tree;
  struct Case {
    char from;
    const char16_t* key;
    ULONG flag;
    const char* to;
  };
  // One tree is reused, with each case first focusing its start. Trace: Tab from b leaves left for
  // c, Tab with flag 1 from b stays in left and wraps to a, Tab from c wraps to a, Shift+Tab from
  // a wraps to c, and Ctrl+Tab with flag 1 from a still goes to c.
  const Case cases[] = {
      {'b', u"VKEY_TAB", 0, "c"}, {'c', u"Shift+VKEY_TAB", 0, "b"}, {'a', u"VKEY_TAB", 0, "b"},
      {'b', u"VKEY_TAB", 1, "a"}, {'c', u"VKEY_TAB", 0, "a"},       {'a', u"Shift+VKEY_TAB", 0, "c"},
      {'a', u"Ctrl+VKEY_TAB", 1, "c"},
  };
  for (const Case& test : cases) {
    const ControlPtr& from = tree.Leaf(test.from);
    EXPECT_GE(from->TakeFocus(true), 0);
    from->OnKeyInput(MakeKey(test.key, test.flag));
    EXPECT_EQ(FocusedName(*tree.window), test.to) << test.from << " " << String(test.key).ToNarrow().GetCString();
  }
}

// left holds a (1), b (2) and extra (3), and the boolean asks for the backward direction.
TEST_F(ControlFocusTest, NextTabSiblingSkipsHiddenAndDisabledChildrenAndWraps) {
  FocusTree tree;
  const ControlPtr extra = MakeShowing(tree.left, u"extra", 3);
  EXPECT_EQ(tree.left->GetNextTabSibling(tree.a.Get(), false).Get(), tree.b.Get());
  EXPECT_EQ(tree.left->GetNextTabSibling(tree.a.Get(), true).Get(), extra.Get()) << "wraps backwards";
  tree.b->SetEnabled(false);
  EXPECT_EQ(tree.left->GetNextTabSibling(tree.a.Get(), false).Get(), extra.Get());
  extra->SetVisible(false);
  // With b disabled and extra hidden, a is the only candidate, so a returns itself.
  EXPECT_EQ(tree.left->GetNextTabSibling(tree.a.Get(), false).Get(), tree.a.Get()) << "the only one left";
  // A child of another parent, or a hidden start, gives null.
  EXPECT_FALSE(tree.left->GetNextTabSibling(tree.c.Get(), false)) << "another parent's child";
  tree.a->SetVisible(false);
  EXPECT_FALSE(tree.left->GetNextTabSibling(tree.a.Get(), false));
}

// Tab past the last target of the first window activates the second, where the first target, a,
// takes the focus; the window left behind keeps c.
TEST_F(ControlFocusTest, TabPastTheTopActivatesTheNextOrPreviousWindow) {
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  {
    FocusTree first;
    FocusTree second;
    FocusTree third;
    app->SetActiveRootWindow(first.window.Get());
    EXPECT_GE(first.c->TakeFocus(true), 0);
    first.c->OnKeyInput(MakeKey(u"VKEY_TAB"));
    EXPECT_EQ(app->GetActiveRootWindow(), second.window.Get());
    EXPECT_EQ(FocusedName(*second.window), "a");
    EXPECT_EQ(FocusedName(*first.window), "c") << "the window left keeps its focus";

    // Shift+Tab before the second window's first target returns to the first window, not the
    // third, and its focus is taken afresh at a.
    second.a->OnKeyInput(MakeKey(u"Shift+VKEY_TAB"));
    EXPECT_EQ(app->GetActiveRootWindow(), first.window.Get()) << "the previous window, not the third";
    EXPECT_EQ(FocusedName(*first.window), "a") << "activation takes the focus afresh";
    EXPECT_EQ(FocusedName(*third.window), "none");
    app->SetActiveRootWindow(nullptr);
  }
}

// A control that records the sibling keys offered to it and takes them when told to.
class SiblingRecorder : public CountingControl {
 public:
  // Holds a reference to the caller's vector, which must outlive the recorder.
  SiblingRecorder(const ControlPtr& parent, const char16_t* name, std::vector<std::string>& asked)
      : CountingControl(parent, name), m_asked(asked) {}
  // Ignores notifications without a sibling-key parameter and those whose source is itself. When
  // takes is set, it writes Result 0 into the shared parameter for the sender to read.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    const auto* key = note->GetParameterAs<Qv::LSiblingKeyParam>();
    if (key == nullptr || key->Source.Get() == this) return;
    m_asked.push_back(GetName().ToNarrow().GetCString());
    if (takes) const_cast<Qv::LSiblingKeyParam*>(key)->Result = 0;
  }
  bool takes = false;

 private:
  std::vector<std::string>& m_asked;
};

TEST_F(ControlFocusTest, SiblingKeysGoRoundTheSourceInTabOrderAndStopWhenTaken) {
  std::vector<std::string> asked;
  const ControlPtr parent = MakeShowing(nullptr, u"parent");
  std::vector<Qv::RCPtr<SiblingRecorder>> siblings;
  const char16_t* names[] = {u"s0", u"s1", u"s2", u"s3", u"plain"};
  // s0 to s3 get tab stops 1 to 4, and plain is not focusable.
  const LONG stops[] = {1, 2, 3, 4, -1};
  for (int index = 0; index < 5; ++index) {
    const Qv::RCPtr<SiblingRecorder> sibling(new SiblingRecorder(parent, names[index], asked));
    sibling->ApplyDescriptor(MakeDescriptor(names[index], LayoutSpec{.tabStop = stops[index]}));
    sibling->SetNotFocusable(stops[index] < 0);
    sibling->RegisterForNotification(parent, Qv::NID_SIBLING_KEY);
    siblings.push_back(sibling);
  }
  const Qv::RCPtr<Qv::LKeyParam> key = MakeKey(u"Ctrl+C");
  // The key's path makes s1 the source, so s1 skips the offer in its own ReceiveNotification.
  key->Path.AddItem(siblings[1]);
  // ProcessKey offers the key to siblings and returns 1 when none takes it and no hot-key table
  // exists. The expected offer order is s0, s3, s2, plain.
  EXPECT_EQ(parent->ProcessKey(key), 1) << "nobody took it and there is no hot-key table";
  EXPECT_THAT(asked, ElementsAre("s0", "s3", "s2", "plain"));

  asked.clear();
  // Once s3 takes the key, SendSiblingKey returns 0 and s2 and plain are never asked.
  siblings[3]->takes = true;
  EXPECT_EQ(parent->SendSiblingKey(key), 0);
  EXPECT_THAT(asked, ElementsAre("s0", "s3"));
  // Each sibling's registration on parent is removed before the objects go away.
  for (const auto& sibling : siblings) sibling->UnregisterForAllNotifications();
}

TEST_F(ControlFocusTest, AKeyNoControlOrTableTakesIsDropped) {
  FocusTree tree;
  EXPECT_GE(tree.a->TakeFocus(true), 0);
  const Qv::RCPtr<Qv::LKeyParam> key = MakeKey(u"Ctrl+Q");
  // The untaken key returns 1, the focus stays on a, and the key's path holds only a.
  EXPECT_EQ(tree.a->OnKeyInput(key), 1);
  EXPECT_EQ(FocusedName(*tree.window), "a");
  ASSERT_EQ(key->Path.GetCount(), 1u);
  EXPECT_EQ(key->Path.GetAt(0).Get(), static_cast<Qv::LRefCountedObject*>(tree.a.Get()));

  const Qv::RCPtr<Listener> receiver(new Listener());
  const Qv::RCPtr<Qv::LGlobalHotKeyManager> hotKeys(new Qv::LGlobalHotKeyManager(receiver));
  hotKeys->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+Q"), Qv::NID_APP_EXIT_REQ);
  // The window's hot-key table maps Ctrl+Q to NID_APP_EXIT_REQ, sent to receiver, and the key is
  // then reported taken with 0.
  tree.window->SetHotKeys(hotKeys);
  EXPECT_EQ(tree.a->OnKeyInput(MakeKey(u"Ctrl+Q")), 0);
  ASSERT_EQ(receiver->received.size(), 1u);
  EXPECT_EQ(Qv::LNotification::GetName(receiver->received[0]), u"NID_APP_EXIT_REQ");

  // Once a is disabled, the key returns 1 and never reaches the hot-key table, so receiver still
  // has one notification.
  tree.a->SetEnabled(false);
  EXPECT_EQ(tree.a->OnKeyInput(MakeKey(u"Ctrl+Q")), 1) << "a disabled control takes no key input";
  EXPECT_EQ(receiver->received.size(), 1u);
  // Clears the table before the tree and receiver are destroyed.
  tree.window->SetHotKeys(nullptr);
}

}  // namespace
}  // namespace QvControlTests
