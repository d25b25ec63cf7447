/*
 * Tests of the LControl base: value ranges and their mapping to a normalized 0..1 value, text and
 * parent changes, release of whole trees, name searches, rectangle mapping, popups, handlers that
 * drop the notifier, the menu item updater, root window links and sibling key results. Each test
 * builds CountingControl objects through MakeControl. The fixture's TearDown then expects no
 * control alive and no descriptor listed. So a test has to drop or unregister all it created
 * before it ends, or that final check fails.
 */
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/Notification/NotificationNames.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace QvControlTests {
namespace {

using ::testing::ElementsAre;

// An empty subclass, so these tests share one suite name and keep ControlTest's end check.
class ControlObjectTest : public ControlTest {};

// Mode 1 refuses bounds at or below zero, mode 2 is refused outright, and reversed or all-negative
// bounds are accepted in mode 0.
TEST_F(ControlObjectTest, SetValueRangeAcceptsLinearAnyAndGeometricPositiveBounds) {
  const struct {
    double minimum;
    double maximum;
    LONG mode;
    QVRESULT expected;
  } cases[] = {{0, 10, 1, E_INVALIDARG}, {-1, 10, 1, E_INVALIDARG}, {10, 0, 0, 0},
               {20, 20000, 1, 0},        {0, 10, 2, E_INVALIDARG},  {-5, -10, 0, 0}};
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.minimum << ".." << each.maximum << " mode " << each.mode);
    // A fresh control for each case, so a refused call is compared against untouched defaults.
    const ControlPtr control = MakeControl(nullptr, u"value");
    control->SetNormalizedValue(0.25);
    EXPECT_EQ(control->SetValueRange(each.minimum, each.maximum, each.mode), each.expected);
    const bool taken = each.expected == 0;
    // After a refusal the range reads back as its defaults: minimum 0, maximum 0 and mode 0.
    EXPECT_EQ(control->GetMinimum(), taken ? each.minimum : 0.0);
    EXPECT_EQ(control->GetMaximum(), taken ? each.maximum : 0.0);
    EXPECT_EQ(control->GetRangeMode(), taken ? each.mode : 0);
    // The normalized value 0.25 survives both outcomes, so changing the range does not move the
    // value.
    EXPECT_EQ(control->GetNormalizedValue(), 0.25);
  }
}

TEST_F(ControlObjectTest, ValueMapsBothWaysInLinearAndGeometricRanges) {
  const ControlPtr control = MakeControl(nullptr, u"value");
  ASSERT_EQ(control->SetValueRange(20, 20000, 1), 0);
  // In mode 1 the midpoint is the geometric mean: sqrt(20 * 20000) = sqrt(400000) ≈ 632.456 maps
  // to 0.5.
  EXPECT_NEAR(control->ValueToNormalized(632.456), 0.5, 1e-6);
  EXPECT_NEAR(control->NormalizedToValue(0.5), 632.456, 1e-3);
  EXPECT_EQ(control->ValueToNormalized(1), 0.0) << "clamped into the range";
  ASSERT_EQ(control->SetValueRange(10, 0, 0), 0);
  // Reversed linear range 10..0: (2.5 - 10) / (0 - 10) = 0.75.
  EXPECT_EQ(control->ValueToNormalized(2.5), 0.75);
  ASSERT_EQ(control->SetValueRange(7, 7, 0), 0);
  // Equal bounds give 0 rather than a division by zero.
  EXPECT_EQ(control->ValueToNormalized(7), 0.0);
}

TEST_F(ControlObjectTest, NormalizedValueClampsAndNotifiesOnlyChanges) {
  const ControlPtr control = MakeControl(nullptr, u"value");
  control->SetValueRange(0, 20, 0);
  const Qv::RCPtr<Listener> listener(new Listener());
  listener->RegisterForNotification(control, Qv::NID_VALUE_CHANGE);

  // 1.7 is clamped to 1.0, and the single notification carries both forms, 1.0 and 20 within the
  // range 0..20.
  EXPECT_EQ(control->SetNormalizedValue(1.7), 1.0);
  ASSERT_EQ(listener->received.size(), 1u);
  const auto* parameter = listener->received[0]->GetParameterAs<Qv::LValueParam>();
  ASSERT_NE(parameter, nullptr);
  EXPECT_EQ(parameter->NormalizedValue, 1.0);
  EXPECT_EQ(parameter->ValueInRange, 20.0);
  // Setting the value it already holds sends nothing.
  EXPECT_EQ(control->SetNormalizedValue(1.0), 1.0);
  EXPECT_EQ(listener->received.size(), 1u);
  // NaN is taken as 0.0, and that counts as a change, so a second notification arrives.
  EXPECT_EQ(control->SetNormalizedValue(std::numeric_limits<double>::quiet_NaN()), 0.0);
  EXPECT_EQ(listener->received.size(), 2u);
  listener->UnregisterForAllNotifications();
}

TEST_F(ControlObjectTest, SetRangeValueAnswersTheValueTaken) {
  const ControlPtr control = MakeControl(nullptr, u"value");
  control->SetValueRange(0, 20, 0);
  // 30 lies past the maximum 20, so the value taken and answered is 20, which is normalized 1.0.
  EXPECT_EQ(control->SetRangeValue(30), 20.0);
  EXPECT_EQ(control->GetNormalizedValue(), 1.0);
}

TEST_F(ControlObjectTest, SameTextAnswersOneWithoutInvalidatingOrLayingOut) {
  const auto control = MakeControl(nullptr, u"label");
  control->ApplyDescriptor(MakeDescriptor(u"label"));
  EXPECT_EQ(control->SetText(u"Hello"), 0);
  const int invalidations = control->invalidations;
  const int layouts = control->layouts;
  // Text built by concatenation is equal in content though a distinct object, so the answer is 1.
  // The counters show no invalidation and no layout for an unchanged text.
  EXPECT_EQ(control->SetText(String(u"Hel") + String(u"lo")), 1);
  EXPECT_EQ(control->invalidations, invalidations);
  EXPECT_EQ(control->layouts, layouts);
}

TEST_F(ControlObjectTest, SetParentAnswersOneForTheCurrentParent) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr child = MakeControl(parent, u"child");
  // Setting the parent a control already has answers 1 and does not add it to the list a second
  // time.
  EXPECT_EQ(child->SetParent(parent), 1);
  EXPECT_EQ(parent->GetChildren().Count(), 1u);
}

// A control refused by its new parent must not be reported as attached.
TEST_F(ControlObjectTest, SetParentAnswersTheRefusalOfADuplicateName) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr first = MakeControl(parent, u"twin");
  const ControlPtr second = MakeControl(nullptr, u"twin");
  // The name "twin" is already taken among the parent's children, so the call answers E_FAIL and
  // the control stays parentless.
  EXPECT_EQ(second->SetParent(parent), E_FAIL);
  EXPECT_FALSE(second->GetParent());
  EXPECT_EQ(parent->GetChildren().Count(), 1u);
}

// A control below itself would make every walk up the tree endless.
TEST_F(ControlObjectTest, SetParentRefusesTheControlItselfAndItsDescendants) {
  const ControlPtr top = MakeControl(nullptr, u"top");
  const ControlPtr middle = MakeControl(top, u"middle");
  const ControlPtr bottom = MakeControl(middle, u"bottom");
  // Both middle itself and its child bottom are refused with E_INVALIDARG, and each time the tree
  // is left as it was.
  for (const ControlPtr& parent : {middle, bottom}) {
    EXPECT_EQ(middle->SetParent(parent), E_INVALIDARG);
    EXPECT_EQ(middle->GetParent().Get(), top.Get());
    EXPECT_EQ(bottom->GetParent().Get(), middle.Get());
  }
  EXPECT_EQ(top->GetChildren().Count(), 1u);
  EXPECT_TRUE(bottom->IsSelfOrDescendantOf(top.Get())) << "the walk up still ends at the top";
}

TEST_F(ControlObjectTest, ReleasingTheTopTakesTheWholeTreeDown) {
  ControlPtr top = MakeControl(nullptr, u"top");
  const ControlPtr child = MakeControl(top, u"child");
  const ControlPtr grandchild = MakeControl(child, u"grandchild");
  MakeControl(top, u"second");
  const Qv::RCPtr<Listener> listener(new Listener());
  listener->RegisterForNotification(grandchild, Qv::NID_VALUE_CHANGE);
  const Qv::NotificationDistributorRCPtr outside(new Qv::LNotificationDistributor());
  grandchild->RegisterForNotification(outside, Qv::NID_IDLE);
  // Two internal references, one for each of top's two children.
  EXPECT_EQ(top->GetInternalRefCount(), 2);

  top = nullptr;
  // Four were built. Top goes, and so does "second", which only top held. Child and grandchild
  // remain because the test still holds them.
  EXPECT_EQ(g_liveControls.load(), 2) << "the controls held from outside stay";
  EXPECT_FALSE(child->GetParent());
  // The released parent detaches its child, but the child keeps its own child.
  EXPECT_EQ(child->GetChildren().Count(), 1u);
}

TEST_F(ControlObjectTest, TearDownUnregistersClientsAtAndByItsControls) {
  ControlPtr top = MakeControl(nullptr, u"top");
  // Child is held only by top, and grandchild only by child, so the raw pointer is the test's only
  // way to reach it.
  const Qv::LControl* grandchild = MakeControl(MakeControl(top, u"child"), u"grandchild").Get();
  const Qv::RCPtr<Listener> listener(new Listener());
  listener->RegisterForNotification(Qv::NotificationDistributorRCPtr(const_cast<Qv::LControl*>(grandchild)),
                                    Qv::NID_VALUE_CHANGE);
  const Qv::NotificationDistributorRCPtr outside(new Qv::LNotificationDistributor());
  const_cast<Qv::LControl*>(grandchild)->RegisterForNotification(outside, Qv::NID_IDLE);
  EXPECT_EQ(g_liveControls.load(), 3);

  top = nullptr;
  // Releasing top frees all three controls. The registration counts show both the listener on
  // grandchild and grandchild's own registration on outside were removed.
  EXPECT_EQ(g_liveControls.load(), 0);
  EXPECT_EQ(listener->GetRegistrationCount(), 0);
  EXPECT_EQ(outside->GetRegistrationCount(), 0);
}

TEST_F(ControlObjectTest, ChildrenAreFoundByNameAndListedDepthFirst) {
  const ControlPtr top = MakeControl(nullptr, u"top");
  const ControlPtr a = MakeControl(top, u"a");
  const ControlPtr b = MakeControl(top, u"b");
  const ControlPtr aX = MakeControl(a, u"x");
  const ControlPtr bX = MakeControl(b, u"x");
  const ControlPtr bXx = MakeControl(bX, u"x");
  const ControlPtr topX = MakeControl(top, u"x");

  EXPECT_EQ(top->GetChild(u"b").Get(), b.Get());
  EXPECT_FALSE(top->GetChild(u"missing"));
  Qv::RCPtrArray<Qv::LControl, 1, 0> found;
  // Four controls are named x, at depths one to three. A search by name goes through the whole
  // subtree, not only direct children.
  EXPECT_EQ(top->FindDescendantsByName(u"x", found), 4u);
  std::vector<const Qv::LControl*> order;
  for (ULONG index = 0; index < found.GetCount(); ++index) order.push_back(found.GetAt(index).Get());
  // Each child's own matches come in the reverse of the order its search collected them.
  EXPECT_THAT(order, ElementsAre(topX.Get(), bXx.Get(), bX.Get(), aX.Get()));

  EXPECT_EQ(top->GetAllDescendants(found), 6u);
  order.clear();
  for (ULONG index = 0; index < found.GetCount(); ++index) order.push_back(found.GetAt(index).Get());
  // Depth first: each child comes before its own descendants, in the order children were added.
  EXPECT_THAT(order, ElementsAre(a.Get(), aX.Get(), b.Get(), bX.Get(), bXx.Get(), topX.Get()));
}

TEST_F(ControlObjectTest, MapRectToControlMovesByRoundedRootPositions) {
  const ControlPtr top = MakeControl(nullptr, u"top");
  const ControlPtr other = MakeControl(top, u"other");
  const ControlPtr self = MakeControl(top, u"self");
  other->SetPosition({10.4, 0});
  self->SetPosition({2.6, 0});
  Qv::LControl::RectD rectangle{0, 1, 5, 6};
  self->MapRectToControl(*other, rectangle);
  // The x coordinate grows by 7, the difference between the rounded positions 10 (from 10.4) and 3
  // (from 2.6). The fractional parts play no part.
  EXPECT_EQ(rectangle, (Qv::LControl::RectD{7, 1, 5, 6}));
}

TEST_F(ControlObjectTest, PopupsOfOneParentShareOneIdleRequest) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr first = MakeControl(parent, u"first");
  const ControlPtr second = MakeControl(parent, u"second");
  // A control that is not a child of this parent is refused as a popup.
  EXPECT_EQ(parent->AddPopup(MakeControl(nullptr, u"stranger")), E_INVALIDARG);
  EXPECT_EQ(parent->AddPopup(first), 0);
  EXPECT_EQ(parent->AddPopup(second), 0);
  // Two popups yet one idle request: the parent asks for idle once, however many popups it holds.
  EXPECT_EQ(parent->GetIdleCount(), 1);
  EXPECT_EQ(parent->GetPopupCount(), 2u);

  parent->ClosePopups();
  EXPECT_EQ(parent->GetIdleCount(), 0);
  EXPECT_EQ(parent->GetPopupCount(), 0u);
  // Closing the popups also detaches them as children and drops the idle request.
  EXPECT_EQ(parent->GetChildren().Count(), 0u);
  EXPECT_FALSE(first->GetParent());
}

TEST_F(ControlObjectTest, AHandlerMayDropTheLastReferenceToTheNotifier) {
  ControlPtr control = MakeControl(nullptr, u"value");
  const Qv::RCPtr<Listener> listener(new Listener());
  listener->RegisterForNotification(control, Qv::NID_VALUE_CHANGE);
  // The handler runs inside SetNormalizedValue and releases the only outside reference to the
  // control that is sending.
  listener->action = [&control](const auto&, const auto&) { control = nullptr; };
  Qv::LControl* raw = control.Get();
  // The call goes through the raw pointer because the handler clears the smart pointer during the
  // call. The call still answers 0.5, and afterwards the control and the listener's registration
  // are both gone.
  EXPECT_EQ(raw->SetNormalizedValue(0.5), 0.5);
  EXPECT_EQ(g_liveControls.load(), 0);
  EXPECT_EQ(listener->GetRegistrationCount(), 0);
}

TEST_F(ControlObjectTest, MenuItemUpdaterDoesNotKeepItsControlAlive) {
  ControlPtr control = MakeControl(nullptr, u"menuOwner");
  const Qv::RCPtr<Qv::LMenuItemUpdater> updater = control->GetMenuItemUpdater();
  // The updater is made once and handed out again on later calls.
  EXPECT_EQ(control->GetMenuItemUpdater().Get(), updater.Get());
  EXPECT_EQ(updater->GetControl().Get(), control.Get());
  // The updater's link back to the control adds no internal reference, so dropping the outside one
  // frees the control and empties that link.
  EXPECT_EQ(control->GetInternalRefCount(), 1);
  control = nullptr;
  EXPECT_EQ(g_liveControls.load(), 0);
  EXPECT_FALSE(updater->GetControl());
}

TEST_F(ControlObjectTest, RootWindowIsReachedFromEveryControlOfItsTree) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const ControlPtr top = MakeControl(nullptr, u"top");
  const ControlPtr child = MakeControl(top, u"child");
  top->SetText(u"Caption");
  // Only the top of a tree accepts a root window; a child is refused with E_FAIL.
  EXPECT_EQ(child->SetRootWindow(window), E_FAIL);
  EXPECT_EQ(top->SetRootWindow(window), 0);
  EXPECT_EQ(child->GetRootWindow().Get(), window.Get());
  EXPECT_EQ(child->GetTopLevelControl().Get(), top.Get());
  // The window's caption follows the top control's text, both the text set earlier and any later
  // change.
  EXPECT_EQ(window->GetCaption(), u"Caption");
  top->SetText(u"Renamed");
  EXPECT_EQ(window->GetCaption(), u"Renamed");
  EXPECT_EQ(top->SetRootWindow(nullptr), 0);
  EXPECT_FALSE(child->GetRootWindow());
}

TEST_F(ControlObjectTest, RootWindowTakesItsTopLevelControlDownWithIt) {
  Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  ControlPtr top = MakeControl(nullptr, u"top");
  MakeControl(top, u"child");
  EXPECT_EQ(window->SetRootControl(top), 0);
  EXPECT_EQ(top->GetRootWindow().Get(), window.Get());
  top = nullptr;
  // The window holds its root control, so top and its child survive the test's release of top.
  EXPECT_EQ(g_liveControls.load(), 2);
  window = nullptr;
  EXPECT_EQ(g_liveControls.load(), 0);
}

TEST_F(ControlObjectTest, SiblingKeyKeepsMinusOneUntilAReceiverTakesIt) {
  const ControlPtr parent = MakeControl(nullptr, u"parent");
  const ControlPtr source = MakeControl(parent, u"source");
  const Qv::KeyCode key = Qv::KeyCode::Parse(u"Ctrl+C");
  const Qv::RCPtr<Qv::LSiblingKeyParam> untaken(new Qv::LSiblingKeyParam(key, source));
  // With no receiver, Emit answers 1 and the parameter's Result keeps its initial -1.
  EXPECT_EQ(parent->Emit(Qv::NID_SIBLING_KEY, untaken), 1) << "nobody registered";
  EXPECT_EQ(untaken->Result, -1);
  EXPECT_EQ(untaken->Key, key);
  EXPECT_EQ(untaken->Source.Get(), source.Get());
  EXPECT_THAT(untaken->ToString().ToNarrow().GetCString(), ::testing::HasSubstr("Returning TypeName: "));

  const Qv::RCPtr<Listener> sibling(new Listener());
  sibling->RegisterForNotification(parent, Qv::NID_SIBLING_KEY);
  sibling->action = [](const auto&, const Qv::ConstNotificationRCPtr& notification) {
    // The parameter arrives as const, so the receiver casts that away to set Result.
    const_cast<Qv::LSiblingKeyParam*>(notification->GetParameterAs<Qv::LSiblingKeyParam>())->Result = 0;
  };
  const Qv::RCPtr<Qv::LSiblingKeyParam> taken(new Qv::LSiblingKeyParam(key, source));
  // Once a receiver sets Result to 0, Emit answers that value.
  EXPECT_EQ(parent->Emit(Qv::NID_SIBLING_KEY, taken), 0);
  EXPECT_EQ(taken->Result, 0);
  sibling->UnregisterForAllNotifications();
}

}  // namespace
}  // namespace QvControlTests
