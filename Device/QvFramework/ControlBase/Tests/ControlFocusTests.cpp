#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

namespace QvControlTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A sized, described control under the parent; focusable unless told otherwise.
Qv::RCPtr<CountingControl> MakeShowing(const ControlPtr& parent, const char16_t* name, LONG tabStop = 0) {
  const Qv::RCPtr<CountingControl> control = MakeDescribed(name, LayoutSpec{.tabStop = tabStop});
  if (parent) control->SetParent(parent);
  control->SetSize({10, 10});
  control->SetNotFocusable(tabStop < 0);
  control->UpdateConditions();
  return control;
}

// Records "control:notification" for each condition notification of the controls it watches.
class ConditionLog : public Listener {
 public:
  void Watch(const ControlPtr& control) {
    for (const WCHAR* name : {Qv::NID_CONDITION_CHANGE, Qv::NID_HAS_FOCUS_CONDITION_CHANGE,
                              Qv::NID_CONTAINS_FOCUS_CONDITION_CHANGE, Qv::NID_HOVER_CONDITION_CHANGE,
                              Qv::NID_CAPTURE_CONDITION_CHANGE, Qv::NID_LEFT_DRAG_CONDITION_CHANGE,
                              Qv::NID_ENABLED_CONDITION_CHANGE, Qv::NID_VISIBLITY_CONDITION_CHANGE}) {
      RegisterForNotification(control, name);
    }
    action = [this](const Qv::NotificationDistributorRCPtr& distributor, const Qv::ConstNotificationRCPtr& note) {
      const auto* control = dynamic_cast<const Qv::LControl*>(distributor.Get());
      entries.push_back(std::string(control->GetName().ToNarrow().GetCString()) + ":" +
                        Qv::LNotification::GetName(note).ToNarrow().GetCString());
    };
  }
  ~ConditionLog() override { UnregisterForAllNotifications(); }
  std::vector<std::string> entries;
};

class ControlFocusTest : public ControlTest {};

TEST_F(ControlFocusTest, AnUnchangedConditionWordEmitsNothing) {
  const ControlPtr control = MakeShowing(nullptr, u"still");
  const Qv::RCPtr<ConditionLog> log(new ConditionLog());
  log->Watch(control);
  EXPECT_EQ(control->UpdateConditions(), 1);
  EXPECT_EQ(control->UpdateConditions(), 1);
  EXPECT_EQ(control->SetEnabled(true), 1);
  EXPECT_THAT(log->entries, IsEmpty());
}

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

TEST_F(ControlFocusTest, ConditionWordTracksShowingAndEnabledUpTheTree) {
  const ControlPtr parent = MakeShowing(nullptr, u"parent");
  const ControlPtr child = MakeShowing(parent, u"child");
  EXPECT_EQ(child->GetConditions(), 0x400u | 0x800u);
  parent->SetSize({0, 10});
  EXPECT_TRUE(child->IsShowing());
  EXPECT_FALSE(child->IsShowing(true));
  EXPECT_EQ(child->GetConditions(), 0x400u);
  parent->SetSize({10, 10});
  EXPECT_FALSE(parent->SetVisible(false));
  EXPECT_TRUE(parent->SetVisible(true));
  EXPECT_EQ(child->GetConditionsParam()->Conditions, 0x400u | 0x800u);
}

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
  EXPECT_FALSE(grandchild->IsEnabled(true));
  EXPECT_TRUE(grandchild->IsEnabled());
}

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
  FocusTree()
      : window(new Qv::LRootWindow(nullptr)),
        top(MakeShowing(nullptr, u"top")),
        left(MakeShowing(top, u"left", 1)),
        a(MakeShowing(left, u"a", 1)),
        b(MakeShowing(left, u"b", 2)),
        right(MakeShowing(top, u"right", 2)),
        c(MakeShowing(right, u"c", 1)) {
    window->SetRootControl(top);
  }
  ~FocusTree() { window->SetRootControl(nullptr); }

  Qv::RCPtr<Qv::LRootWindow> window;
  ControlPtr top, left, a, b, right, c;
};

std::string FocusedName(const Qv::LRootWindow& window) {
  const ControlPtr focused = window.GetFocusedControl();
  return focused ? focused->GetName().ToNarrow().GetCString() : "none";
}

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

  EXPECT_GE(tree.c->TakeFocus(true), 0);
  EXPECT_EQ(FocusedName(*tree.window), "c");
  EXPECT_FALSE(tree.left->ContainsFocus());
  EXPECT_FALSE(tree.a->HasFocus());
  EXPECT_TRUE(tree.right->ContainsFocus());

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
  bool CanLoseFocus() override { return canLose; }
  bool canLose = false;
};

TEST_F(ControlFocusTest, FocusStaysWhenTheFocusedControlRefusesToLoseIt) {
  FocusTree tree;
  const Qv::RCPtr<StubbornControl> stubborn(new StubbornControl(tree.right, u"stubborn"));
  stubborn->ApplyDescriptor(MakeDescriptor(u"stubborn", LayoutSpec{.tabStop = 2}));
  stubborn->SetSize({10, 10});
  stubborn->SetNotFocusable(false);
  EXPECT_GE(stubborn->TakeFocus(true), 0);
  EXPECT_EQ(tree.a->TakeFocus(true), E_FAIL);
  EXPECT_EQ(FocusedName(*tree.window), "stubborn");
  stubborn->canLose = true;
  EXPECT_GE(tree.a->TakeFocus(true), 0);
  EXPECT_EQ(FocusedName(*tree.window), "a");
}

TEST_F(ControlFocusTest, FocusLeavesADisabledOrHiddenControl) {
  FocusTree tree;
  EXPECT_GE(tree.b->TakeFocus(true), 0);
  EXPECT_EQ(tree.b->SetEnabled(false), 0);
  EXPECT_EQ(FocusedName(*tree.window), "a") << "the parent passes the focus to its next target";
  EXPECT_FALSE(tree.b->HasFocus());

  EXPECT_FALSE(tree.a->SetVisible(false));
  EXPECT_EQ(FocusedName(*tree.window), "left") << "a panel without targets takes the focus itself";
  EXPECT_FALSE(tree.left->ContainsFocus());

  EXPECT_TRUE(tree.a->SetVisible(true));
  EXPECT_EQ(FocusedName(*tree.window), "a") << "a shown target takes the focus from its parent";
}

TEST_F(ControlFocusTest, NotFocusableFollowsAndSetsTheTabStopSign) {
  struct Case {
    LONG tabStop;
    bool notFocusable;
    LONG expectedTabStop;
  };
  for (const Case& test : {Case{-1, false, 1}, Case{0, true, -1}, Case{3, true, -3}, Case{2, false, 2}}) {
    const Qv::RCPtr<CountingControl> control = MakeDescribed(u"stop", LayoutSpec{.tabStop = test.tabStop});
    control->SetNotFocusable(test.notFocusable);
    EXPECT_EQ(control->GetLayout()->TabStop, test.expectedTabStop) << test.tabStop;
    EXPECT_EQ(control->IsNotFocusable(), test.notFocusable);
  }
}

TEST_F(ControlFocusTest, NotFocusableMovesTheFocus) {
  FocusTree tree;
  EXPECT_GE(tree.a->TakeFocus(true), 0);
  tree.a->SetNotFocusable(true);
  EXPECT_EQ(FocusedName(*tree.window), "b");
  EXPECT_FALSE(tree.a->IsFocusTarget());
  tree.right->SetNotFocusable(true);
  EXPECT_FALSE(tree.c->IsFocusTarget()) << "below a not-focusable parent";
  tree.c->SetFocusBoundary(true);
  EXPECT_TRUE(tree.c->IsFocusTarget());
}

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

// A control that takes edit commands and counts them.
class EditingControl : public CountingControl {
 public:
  using CountingControl::CountingControl;
  bool IsEditTarget() const override { return true; }
  bool CanPerformEdit(LONG kind) const override { return kind != 3; }
  QVRESULT PerformEdit(LONG kind) override {
    performed.push_back(kind);
    return 0;
  }
  std::vector<LONG> performed;
};

TEST_F(ControlFocusTest, EditTargetIsTheControlItselfOrTheNearestAncestorThatIsOne) {
  const ControlPtr top = MakeControl(nullptr, u"top");
  const Qv::RCPtr<EditingControl> box(new EditingControl(top, u"box"));
  const ControlPtr inner = MakeControl(box, u"inner");
  EXPECT_EQ(box->GetEditTarget().Get(), box.Get());
  EXPECT_EQ(inner->GetEditTarget().Get(), box.Get());
  EXPECT_FALSE(top->GetEditTarget());
  EXPECT_FALSE(top->CanPerformEdit(1));
}

}  // namespace
}  // namespace QvControlTests
