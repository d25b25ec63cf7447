/*
 * Tests how a panel moves the focus on Tab, Shift+Tab and Ctrl+Tab, and where keys that no child
 * took go next. PanelTest builds one tree for every test: a parentless RecordingPanel as the
 * window's root, holding x, the panels inner and side, and b, with tab stops 1 to 4 that set their
 * order. The KeyRecorder leaves s1 and b listen for their parents' sibling keys and append their
 * names to the shared asked_ list, so a test can see who was offered a key and in what order.
 * ExpectTabs focuses a named control, sends it Tab or Shift+Tab and compares the control that ends
 * up focused. TearDown unregisters the recorders before it detaches the root control.
 */
#include "Device/QvFramework/Controls/Containers/Tests/ContainerTesting.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"

#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <string>
#include <vector>

namespace QvContainerTests {
namespace {

using ::testing::ElementsAre;

// Gives "?" for a null object or one that is not a control, so paths and focus checks can always
// compare plain strings.
std::string NameOf(const Qv::LRefCountedObject* object) {
  const auto* control = dynamic_cast<const Qv::LControl*>(object);
  return control ? control->GetName().ToNarrow().GetCString() : "?";
}

// Every focusable test control gets the same fixed 10 x 10 box at the origin; only its TabStop
// differs.
LayoutEdit Stop(LONG tabStop) {
  return [=](Qv::LLayoutDescriptor& l) {
    // Applies the At edit to the same descriptor first, so that the tab stop is set on top of the
    // position and size.
    At(0, 0, 10, 10)(l);
    l.TabStop = tabStop;
  };
}

// A leaf that records the sibling keys offered to it and takes them when told to.
class KeyRecorder : public Qv::LControl {
 public:
  // m_asked refers to the fixture's vector, so a recorder must not outlive the fixture that owns
  // that vector.
  KeyRecorder(const Qv::RCPtr<Qv::LControl>& parent, const char16_t* name, std::vector<std::string>& asked)
      : LControl(parent, name), m_asked(asked) {}
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    // Only notifications that carry a sibling-key parameter are recorded; any other notification
    // returns at once.
    const auto* key = note->GetParameterAs<Qv::LSiblingKeyParam>();
    if (key == nullptr) return;
    m_asked.push_back(GetName().ToNarrow().GetCString());
    // A Result of 0 marks the key as taken; the test expects OnKeyInput then to return 0 instead
    // of 1.
    if (takes) const_cast<Qv::LSiblingKeyParam*>(key)->Result = 0;
  }
  bool takes = false;

 private:
  std::vector<std::string>& m_asked;
};

// A top-level panel that records the paths of the Tab keys handed to it.
class RecordingPanel : public Created<Qv::LPanel> {
 public:
  using Created<Qv::LPanel>::Created;
  // Copies the names along key->Path and then hands the key to LPanel, so focus still moves as it
  // would without the recording. Ctrl+Tab from a1 gives the path a1, inner.
  QVRESULT MoveFocusByTab(const Qv::RCPtr<Qv::LKeyParam>& key) override {
    std::vector<std::string> path;
    // The null check sits in the loop condition, so a null key records an empty path and is still
    // passed on.
    for (ULONG index = 0; key && index < key->Path.GetCount(); ++index) path.push_back(NameOf(key->Path.GetAt(index).Get()));
    paths.push_back(path);
    return LPanel::MoveFocusByTab(key);
  }
  std::vector<std::vector<std::string>> paths;
};

// top (a panel without parent): x, inner (a1, a2), side (s1), b, in that tab order.
class PanelTest : public ::testing::Test {
 protected:
  // The inner panels are finished inside Panel(), and top is finished last, once all of its
  // children exist.
  void SetUp() override {
    window_ = new Qv::LRootWindow(nullptr);
    top_ = new RecordingPanel(nullptr, u"top");
    window_->SetRootControl(top_);
    Describe(top_, At(0, 0, 200, 200));
    top_->SetNotFocusable(false);
    x_ = Leaf(top_, u"x", 1);
    inner_ = Panel(u"inner", 2);
    a1_ = Leaf(inner_, u"a1", 1);
    a2_ = Leaf(inner_, u"a2", 2);
    side_ = Panel(u"side", 3);
    s1_ = new KeyRecorder(side_, u"s1", asked_);
    Focusable(s1_, 1);
    // s1 hears side's sibling keys, so a key offered to side reaches s1 through it; b hears top's
    // keys directly.
    s1_->RegisterForNotification(side_, Qv::NID_SIBLING_KEY);
    b_ = new KeyRecorder(top_, u"b", asked_);
    Focusable(b_, 4);
    b_->RegisterForNotification(top_, Qv::NID_SIBLING_KEY);
    ASSERT_EQ(top_->Finish(), 0);
  }
  void TearDown() override {
    s1_->UnregisterForAllNotifications();
    b_->UnregisterForAllNotifications();
    window_->SetRootControl(nullptr);
  }

  // Gives the control its tab stop and makes it focusable.
  static void Focusable(const Qv::RCPtr<Qv::LControl>& control, LONG tabStop) {
    Describe(control, Stop(tabStop));
    control->SetNotFocusable(false);
  }
  static Qv::RCPtr<Qv::LControl> Leaf(const Qv::RCPtr<Qv::LControl>& parent, const char16_t* name, LONG tabStop) {
    const Qv::RCPtr<Qv::LControl> leaf(new Qv::LControl(parent, name));
    Focusable(leaf, tabStop);
    return leaf;
  }
  // Uses EXPECT instead of ASSERT because gtest's ASSERT macros can only be used in functions that
  // return void.
  Qv::RCPtr<Qv::LControl> Panel(const char16_t* name, LONG tabStop) {
    const Qv::RCPtr<Created<Qv::LPanel>> panel(new Created<Qv::LPanel>(top_, name));
    Focusable(panel, tabStop);
    EXPECT_EQ(panel->Finish(), 0);
    return panel;
  }
  std::string Focused() const {
    const Qv::RCPtr<Qv::LControl> focused = window_->GetFocusedControl();
    return focused ? NameOf(focused.Get()) : "none";
  }
  // Searches only the five leaves. An unknown name falls back to x.
  const Qv::RCPtr<Qv::LControl>& Named(const std::string& name) const {
    for (const Qv::RCPtr<Qv::LControl>* control : {&x_, &a1_, &a2_, &s1_, &b_}) {
      if (NameOf(control->Get()) == name) return *control;
    }
    return x_;
  }
  static Qv::RCPtr<Qv::LKeyParam> Key(const char16_t* text) {
    return Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(text)));
  }
  // Each case is {start, key, expected focus}. Any key text other than "Tab" is sent as Shift+Tab,
  // and a failed TakeFocus stops the loop.
  void ExpectTabs(const std::vector<std::vector<std::string>>& cases) {
    for (const std::vector<std::string>& test : cases) {
      SCOPED_TRACE(test[0] + " " + test[1]);
      ASSERT_GE(Named(test[0])->TakeFocus(true), 0);
      Named(test[0])->OnKeyInput(Key(test[1] == "Tab" ? u"VKEY_TAB" : u"Shift+VKEY_TAB"));
      EXPECT_EQ(Focused(), test[2]);
    }
  }

  std::vector<std::string> asked_;
  Qv::RCPtr<Qv::LRootWindow> window_;
  Qv::RCPtr<RecordingPanel> top_;
  Qv::RCPtr<Qv::LControl> x_, inner_, a1_, a2_, side_, s1_, b_;
};

// Tab past a2, the last child of inner, leaves inner for side's s1, and Shift+Tab before a1 leaves
// it for x. Only the parentless top wraps: from b to x, and from x back to b.
TEST_F(PanelTest, TabLeavesAnInnerPanelAtItsEndsAndATopLevelPanelWraps) {
  ExpectTabs({
      {"a1", "Tab", "a2"},
      {"a2", "Tab", "s1"},
      {"a1", "Shift+Tab", "x"},
      {"s1", "Shift+Tab", "a2"},
      {"b", "Tab", "x"},
      {"x", "Shift+Tab", "b"},
  });
}

// Disabling a2 sends Tab from a1 on to s1. Hiding side as well sends it on to b, and Shift+Tab
// from b comes back to a1.
TEST_F(PanelTest, HiddenAndDisabledChildrenAreSkipped) {
  a2_->SetEnabled(false);
  ExpectTabs({{"a1", "Tab", "s1"}});
  side_->SetVisible(false);
  ExpectTabs({{"a1", "Tab", "b"}, {"b", "Shift+Tab", "a1"}});
  EXPECT_EQ(inner_.Get()->GetNextTabSibling(a1_.Get(), false).Get(), nullptr)
      << "the only child left does not wrap round to itself in a parented panel";
}

// Ctrl+Tab skips inner's own walk: top gets the key with the path from a1 up to inner, and focus
// moves to x.
TEST_F(PanelTest, CtrlTabGoesStraightToTheParentsNavigation) {
  ASSERT_GE(a1_->TakeFocus(true), 0);
  a1_->OnKeyInput(Key(u"Ctrl+VKEY_TAB"));
  ASSERT_EQ(top_->paths.size(), 1u);
  EXPECT_THAT(top_->paths[0], ElementsAre("a1", "inner"));
  EXPECT_EQ(Focused(), "x") << "past the top, the window's tab handling wraps to the first control";
}

// The top panel's only child that can take the focus is a panel: Tab walks round inside it and
// past the top the window's tab handling wraps it.
TEST_F(PanelTest, TabWrapsInAWindowWhoseTopPanelHoldsOneFocusablePanel) {
  x_->SetVisible(false);
  side_->SetEnabled(false);
  b_->SetVisible(false);
  // With a1 and a2 the only controls that can take the focus, Tab and Shift+Tab both just swap
  // between them.
  ExpectTabs({
      {"a1", "Tab", "a2"},
      {"a2", "Tab", "a1"},
      {"a1", "Shift+Tab", "a2"},
      {"a2", "Shift+Tab", "a1"},
  });
}

// A key no child took leaves the top panel for the application's hot keys; the window's own table
// is not asked.
TEST_F(PanelTest, AKeyNoChildTookGoesFromTheTopPanelToTheGlobalHotKeys) {
  // A test application has to exist before it can take the global table. Each table reports to its
  // own counter, so the test can tell which table fired.
  const Qv::RCPtr<Qv::LFrameworkApp> app(new Qv::LTestApplication());
  const Qv::RCPtr<CountingListener> globalReceiver(new CountingListener());
  const Qv::RCPtr<CountingListener> windowReceiver(new CountingListener());
  const Qv::RCPtr<Qv::LGlobalHotKeyManager> global(new Qv::LGlobalHotKeyManager(globalReceiver));
  const Qv::RCPtr<Qv::LGlobalHotKeyManager> windowKeys(new Qv::LGlobalHotKeyManager(windowReceiver));
  global->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+Q"), Qv::NID_APP_EXIT_REQ);
  windowKeys->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+W"), Qv::NID_APP_EXIT_REQ);
  app->SetGlobalHotKeys(global);
  window_->SetHotKeys(windowKeys);
  const struct {
    const char* name;
    const char16_t* key;
    QVRESULT result;
    int global;
    int window;
  } cases[] = {{"Ctrl+Q", u"Ctrl+Q", 0, 1, 0}, {"Ctrl+W", u"Ctrl+W", 1, 0, 0}};
  ASSERT_GE(a1_->TakeFocus(true), 0);
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Both counters are reset for each case, so each case counts only its own key.
    globalReceiver->count = windowReceiver->count = 0;
    EXPECT_EQ(a1_->OnKeyInput(Key(test.key)), test.result);
    EXPECT_EQ(globalReceiver->count, test.global);
    EXPECT_EQ(windowReceiver->count, test.window);
  }

  // A top panel without root window still reaches them.
  const Qv::RCPtr<Created<Qv::LPanel>> alone(new Created<Qv::LPanel>(nullptr, u"alone"));
  // A parentless panel that was never made a window's root control.
  Describe(alone, At(0, 0, 20, 20));
  ASSERT_EQ(alone->Finish(), 0);
  globalReceiver->count = 0;
  EXPECT_EQ(alone->ProcessKey(Key(u"Ctrl+Q")), 0);
  EXPECT_EQ(globalReceiver->count, 1);
  // Detaches both tables before the managers and the application go out of scope.
  window_->SetHotKeys(nullptr);
  app->SetGlobalHotKeys(nullptr);
}

// Ctrl+C goes unhandled at a1 and is offered to top's listeners: first b, then side, which passes
// it to s1. Once s1 takes it, OnKeyInput returns 0.
TEST_F(PanelTest, AnInnerChildsUnhandledKeyReachesTheOuterPanelsChildren) {
  ASSERT_GE(a1_->TakeFocus(true), 0);
  EXPECT_EQ(a1_->OnKeyInput(Key(u"Ctrl+C")), 1) << "nobody took it";
  EXPECT_THAT(asked_, ElementsAre("b", "s1")) << "the outer leaf, and through the sibling panel its child";
  asked_.clear();
  // The fixture creates s1 as a KeyRecorder. A reference dynamic_cast throws std::bad_cast if it
  // is anything else.
  dynamic_cast<KeyRecorder&>(*s1_).takes = true;
  EXPECT_EQ(a1_->OnKeyInput(Key(u"Ctrl+C")), 0) << "taken by the sibling panel's child";
  EXPECT_THAT(asked_, ElementsAre("b", "s1"));
}

// A panel subclass whose own handler table comes before the panel's: it hears the parent's
// sibling keys first and answers as told.
class TablePanel : public Created<Qv::LPanel> {
 public:
  using Table = Qv::LNotificationHandler<TablePanel>;
  using Created<Qv::LPanel>::Created;
  ~TablePanel() override {
    // Detaches the table from this panel, but only if a table was ever set.
    if (table) table->DetachOwner();
  }
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override {
    // When enabled is false the class table is skipped; the third case expects heard to stay 0
    // then.
    ReceiveThroughClassTable(table, enabled, distributor, notification);
  }
  // Counts each call and returns the answer it was told to give. NH_FORWARD_TO_BASE lets the
  // panel's own handling go on, so its child is still asked.
  Qv::NHRESULT OnParentSiblingKey(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    ++heard;
    return answer;
  }
  Qv::RCPtr<Table> table;
  bool enabled = true;
  Qv::NHRESULT answer = Qv::NH_FORWARD_TO_BASE;
  int heard = 0;
};

TEST_F(PanelTest, ASubclassTableRunsFirstWhileEnabledAndForwardsToThePanelLevel) {
  struct Case {
    bool enabled;
    Qv::NHRESULT answer;
    int heard;
    bool childAsked;
  };
  // Enabled and forwarding: heard once, and the child is asked. Enabled and answering 1: heard,
  // and the child is not asked. Disabled: not heard, and the child is asked.
  const Case cases[] = {{true, Qv::NH_FORWARD_TO_BASE, 1, true}, {true, 1, 1, false}, {false, 1, 0, true}};
  for (const Case& test : cases) {
    SCOPED_TRACE(std::to_string(test.enabled) + " " + std::to_string(test.answer));
    // Each case builds a fresh panel with tab stop 5, after b, and destroys it at the end of the
    // loop.
    const Qv::RCPtr<TablePanel> panel(new TablePanel(top_, u"tablePanel"));
    Focusable(panel, 5);
    const Qv::RCPtr<Qv::LControl> child(new KeyRecorder(panel, u"k", asked_));
    Focusable(child, 1);
    child->RegisterForNotification(panel, Qv::NID_SIBLING_KEY);
    ASSERT_EQ(panel->Finish(), 0);
    // The table is made after Finish and is registered on top's sibling keys, the same source the
    // panel's own level hears.
    panel->table = new TablePanel::Table(panel.Get());
    ASSERT_EQ(panel->table->RegisterForNotification(&TablePanel::OnParentSiblingKey, top_, Qv::NID_SIBLING_KEY), 0);
    panel->enabled = test.enabled;
    panel->answer = test.answer;
    asked_.clear();
    ASSERT_GE(a1_->TakeFocus(true), 0);
    a1_->OnKeyInput(Key(u"Ctrl+C"));
    EXPECT_EQ(panel->heard, test.heard);
    EXPECT_EQ(std::count(asked_.begin(), asked_.end(), "k"), test.childAsked ? 1 : 0);
    // Unregisters the child before the panel is destroyed, so the next case starts with top as
    // SetUp left it.
    child->UnregisterForAllNotifications();
    panel->Destroy();
  }
}

}  // namespace
}  // namespace QvContainerTests
