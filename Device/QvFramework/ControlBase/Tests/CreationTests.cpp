/*
 * Tests how the control factory builds control trees from descriptors and how controls later take
 * a changed descriptor. The fixture installs a test application whose factory maps the class name
 * "TestControl" to LoggingControl. That class's Initialize and BindChildren overrides append to
 * the shared g_creationLog, so a test can check the order of creation steps. Helper functions
 * build descriptor trees with their own skins, layout orders and create parameters, and each test
 * creates controls from them. The tests then check names, child order, visibility, looks, texts,
 * root windows, and idle and notification handling, and they read g_liveControls as the number of
 * controls still alive.
 */
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <exception>
#include <limits>
#include <optional>
#include <string>

namespace QvControlTests {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// What the logging controls did, in order.
std::vector<std::string> g_creationLog;

// Records each Initialize and BindChildren call under the control's name before passing on to
// CountingControl. It counts OnValueChanged calls instead of passing them on, so tests can check
// both the creation order and how many value changes a create parameter caused.
class LoggingControl : public CountingControl {
 public:
  using CountingControl::CountingControl;

  QVRESULT Initialize() override {
    // The entry is pushed before the base call, so the step is logged whatever the base Initialize
    // returns.
    g_creationLog.push_back("Initialize " + Name());
    return CountingControl::Initialize();
  }
  QVRESULT BindChildren() override {
    g_creationLog.push_back("BindChildren " + Name());
    return CountingControl::BindChildren();
  }
  // The base OnValueChanged is not called here; only the count matters to the INITIAL_VALUE test.
  void OnValueChanged() override { ++valueChanges; }

  int valueChanges = 0;

 private:
  // Narrows the control's UTF-16 name so that log entries compare against plain std::string
  // literals.
  std::string Name() const { return GetName().ToNarrow().GetCString(); }
};

// Throws std::bad_cast if the control was created from another class, which fails the test instead
// of reading an unrelated field.
LoggingControl& AsLogging(const ControlPtr& control) { return dynamic_cast<LoggingControl&>(*control); }

// Control descriptors of the logging class, each with a skin of its own that holds its children.
DescriptorPtr Root(const char16_t* name, const char16_t* className = u"TestControl") {
  // A root takes the fixed owner class "Owner" and skin "Default", while AddChild takes both from
  // the parent. The skin is named after the control with "Skin" appended, so "root" gets
  // "rootSkin".
  const DescriptorPtr root(new Qv::LControlDescriptor(className, name, u"Owner", u"Default"));
  root->SetSkin(Qv::LSkinDescriptor::Create(String(name) + String(u"Skin"), className, u"Owner", u"Default", name));
  // Every root gets a layout record of its own, which tests copy with LayoutCopy and replace to
  // change visibility, tab stop or placement.
  root->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
  return root;
}

// Builds a child descriptor owned by the parent's class and skin name, gives it a skin of its own
// and a layout with the given order, and inserts it into the parent. A negative InsertChild result
// records a test failure, but the child is still returned.
DescriptorPtr AddChild(const DescriptorPtr& parent, const char16_t* name, LONG layoutOrder = 0,
                       const char16_t* className = u"TestControl") {
  const String ownerClass = parent->GetClassName();
  const String ownerSkin = parent->GetSkin()->GetSkinName();
  const DescriptorPtr child(new Qv::LControlDescriptor(className, name, ownerClass, ownerSkin));
  child->SetSkin(Qv::LSkinDescriptor::Create(String(name) + String(u"Skin"), className, ownerClass, ownerSkin, name));
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  // Layout order decides the sibling position; in the first test, "a" at 1 and "b" at 2 under root
  // are created and logged in that order.
  layout->LayoutOrder = layoutOrder;
  child->SetLayoutDescriptor(layout);
  EXPECT_GE(parent->InsertChild(child), 0);
  return child;
}

// Builds a fresh table from only the given pairs and sets it on the descriptor, typing every value
// as "String". Each call therefore stands alone, and parameters from an earlier call are not
// carried over.
void SetParams(const DescriptorPtr& descriptor, std::initializer_list<std::pair<const char16_t*, String>> params) {
  Qv::LCreateParamTable::ParamMap map;
  for (const auto& [id, value] : params) map[id] = {value, u"String"};
  descriptor->SetCreateParams(Qv::LCreateParamTable::Create(map));
}

// Copies the layout record by value, so a test can change one field and set the copy back on the
// descriptor instead of editing the record the descriptor holds.
Qv::RCPtr<Qv::LLayoutDescriptor> LayoutCopy(const DescriptorPtr& descriptor) {
  return Qv::RCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor(*descriptor->GetLayoutDescriptor()));
}

// Gives each test a fresh test application with its own factory named "Test", in which
// "TestControl" maps to LoggingControl; tests register further classes on factory_ as they need
// them.
class CreationTest : public ControlTest {
 protected:
  void SetUp() override {
    // The log is global, so it must be cleared here or entries from the previous test would show
    // up in this one.
    g_creationLog.clear();
    app_ = Qv::RCPtr<Qv::LFrameworkApp>(new Qv::LTestApplication());
    factory_ = Qv::LControlFactory::Create(u"Test");
    factory_->RegisterControlClass(u"TestControl", &Qv::LControl::Create<LoggingControl>);
    app_->SetControlFactory(factory_);
  }
  void TearDown() override {
    // Detaches the factory from the application before dropping both references, and runs
    // ControlTest::TearDown last, after the fixture's own objects are released.
    app_->SetControlFactory(nullptr);
    factory_ = nullptr;
    app_ = nullptr;
    ControlTest::TearDown();
  }

  // With no parent, the returned control is held only by the caller's ControlPtr.
  ControlPtr Create(const DescriptorPtr& descriptor, const ControlPtr& parent = nullptr) {
    return factory_->CreateControl(descriptor, parent);
  }

  Qv::RCPtr<Qv::LFrameworkApp> app_;
  Qv::RCPtr<Qv::LControlFactory> factory_;
};

TEST_F(CreationTest, TreeIsCreatedDepthFirstWithChildrenBeforeTheirParentsInitialize) {
  const DescriptorPtr root = Root(u"root");
  const DescriptorPtr a = AddChild(root, u"a", 1);
  AddChild(a, u"a1", 1);
  AddChild(a, u"a2", 2);
  AddChild(AddChild(root, u"b", 2), u"b1");

  // The expected log traces a depth-first walk. a's children a1 and a2 (orders 1 and 2) each
  // initialize and bind before a does, then b1 comes before b, and root comes last, so every
  // parent runs only after all its children are bound.
  const ControlPtr control = Create(root);
  ASSERT_TRUE(control);
  EXPECT_THAT(g_creationLog,
              ElementsAre("Initialize a1", "BindChildren a1", "Initialize a2", "BindChildren a2", "Initialize a",
                          "BindChildren a", "Initialize b1", "BindChildren b1", "Initialize b", "BindChildren b",
                          "Initialize root", "BindChildren root"));
  EXPECT_TRUE(control->IsInitialized());
  EXPECT_EQ(control->GetChild(u"a")->GetChild(u"a2")->GetName(), u"a2");
  // The test expects the factory to store the create function it resolved in the root descriptor.
  EXPECT_EQ(root->GetCreateFunction(), &Qv::LControl::Create<LoggingControl>) << "cached in the descriptor";
  // Six controls stay alive: root, a, a1, a2, b and b1.
  EXPECT_EQ(g_liveControls.load(), 6);
}

TEST_F(CreationTest, UnknownClassStopsCreationWithTheFactorysErrorAndLeavesNothing) {
  const DescriptorPtr root = Root(u"root");
  AddChild(root, u"known", 1);
  AddChild(root, u"unknown", 2, u"NoSuchClass");
  AddChild(root, u"later", 3);
  try {
    // Children are created in layout order, so "known" (1) is finished before "unknown" (2) fails,
    // and "later" (3) is never reached. The error text names the missing class and the lookup
    // method.
    Create(root);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(), HasSubstr("Runtime Error : NoSuchClass : Qv::LControlFactory::GetControlCreateFunction"));
  }
  EXPECT_THAT(g_creationLog, ElementsAre("Initialize known", "BindChildren known"));
  // Even the finished "known" child is released when creation throws, so no control stays alive.
  EXPECT_EQ(g_liveControls.load(), 0);
}

TEST_F(CreationTest, SecondChildOfOneNameIsLeftOutAndReleased) {
  const DescriptorPtr root = Root(u"root");
  AddChild(root, u"twin", 1);
  const DescriptorPtr second = AddChild(root, u"other", 2);
  // A result of 0 from SetName leaves two sibling descriptors that are both named "twin".
  ASSERT_EQ(second->SetName(u"twin"), 0);
  const ControlPtr control = Create(root);
  // Only the first-ordered twin (layout order 1) is kept. The second is dropped at creation and
  // freed, leaving root and one child alive.
  ASSERT_EQ(control->GetChildren().Count(), 1u);
  EXPECT_EQ(control->GetChildren().GetAt(0, 0)->GetDescriptor()->GetLayoutDescriptor()->LayoutOrder, 1);
  EXPECT_EQ(g_liveControls.load(), 2);

  // Passing control as the parent still returns a control, but because the name is already taken
  // under that parent, the control is not attached.
  const ControlPtr orphan = Create(second, control);
  EXPECT_FALSE(orphan->GetParent()) << "created without parent, nobody keeps it";
}

TEST_F(CreationTest, DeferCreateReadsTrueOnlyForTrimmedTrue) {
  const struct {
    const char16_t* value;
    bool deferred;
  } cases[] = {{u" TRUE\r\n", true}, {u"true", true}, {u"\ttRuE ", true}, {u"yes", false}, {u"1", false},
               {u"", false},         {u"true!", false}};
  // The cases show that the value is trimmed of spaces, tabs and line breaks and then compared
  // with "true" without regard to case. Other spellings such as "yes" or "1", the empty string and
  // trailing punctuation all read as not deferred.
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.value).ToNarrow().GetCString());
    const DescriptorPtr descriptor = Root(u"child");
    SetParams(descriptor, {{u"DEFER_CREATE", each.value}});
    EXPECT_EQ(Qv::LControl::IsDeferred(descriptor), each.deferred);
  }
  // A descriptor with no create parameters and a null descriptor both read as not deferred instead
  // of failing.
  EXPECT_FALSE(Qv::LControl::IsDeferred(Root(u"plain")));
  EXPECT_FALSE(Qv::LControl::IsDeferred(nullptr));
}

TEST_F(CreationTest, DeferredChildIsCreatedOnDemand) {
  const DescriptorPtr root = Root(u"root");
  SetParams(AddChild(root, u"later", 1), {{u"DEFER_CREATE", u"TRUE"}});
  AddChild(root, u"now", 2);
  const ControlPtr control = Create(root);
  // The deferred child is skipped at creation, so only "now" is a child and a plain lookup for
  // "later" finds nothing.
  EXPECT_EQ(control->GetChildren().Count(), 1u);
  EXPECT_FALSE(control->GetChild(u"later"));
  // FindOrCreateChild creates the deferred child on request, attaches it to control, and places it
  // by its layout order 1, before "now" at 2.
  const ControlPtr later = control->FindOrCreateChild(u"later");
  ASSERT_TRUE(later);
  EXPECT_EQ(later->GetParent().Get(), control.Get());
  EXPECT_EQ(control->GetChildren().GetAt(0, 0).Get(), later.Get()) << "sorted before the later-ordered sibling";
}

TEST_F(CreationTest, InitialValueReadsAsANumberOfAnyForm) {
  const struct {
    const char16_t* text;
    double value;
    int changes;
  } cases[] = {{u"0.75", 0.75, 1}, {u"2", 1.0, 1},    {u"nan", 0.0, 0},   {u"-nan", 0.0, 0}, {u"abc", 0.0, 0},
               {u"", 0.0, 0},      {u"-3", 0.0, 0},   {u"1e400", 1.0, 1}, {u"0x0.8p0", 0.5, 1}, {u" 0.25x", 0.25, 1}};
  // The cases show that a leading number is read and any rest is ignored, so " 0.25x" gives 0.25
  // and the hex form "0x0.8p0" gives 0.5. Values above 1, such as 2 and the overflowing 1e400,
  // read as 1. NaN, -3, text that is not a number and empty text all leave the value at 0.
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.text).ToNarrow().GetCString());
    const DescriptorPtr descriptor = Root(u"value");
    SetParams(descriptor, {{u"INITIAL_VALUE", each.text}});
    const ControlPtr control = Create(descriptor);
    // Exact comparison works because every expected value (0, 0.25, 0.5, 0.75, 1) is exactly
    // representable as a double.
    EXPECT_EQ(control->GetNormalizedValue(), each.value);
    // Every case that ends at 0 shows no value change, and every other case shows exactly one.
    EXPECT_EQ(AsLogging(control).valueChanges, each.changes);
  }
}

TEST_F(CreationTest, FocusabilityFollowsNotFocusableElseTheTabStopSign) {
  const struct {
    LONG tabStop;
    const char16_t* notFocusable;
    bool expected;
  } cases[] = {{-1, nullptr, true}, {3, nullptr, false}, {3, u" True", true}, {-1, u"false", false}};
  // Without NOT_FOCUSABLE, a tab stop of -1 makes the control not focusable and 3 leaves it
  // focusable. A NOT_FOCUSABLE parameter, trimmed and read without regard to case, decides on its
  // own and overrides the tab stop either way.
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.tabStop);
    const DescriptorPtr descriptor = Root(u"focus");
    const Qv::RCPtr<Qv::LLayoutDescriptor> layout = LayoutCopy(descriptor);
    layout->TabStop = each.tabStop;
    descriptor->SetLayoutDescriptor(layout);
    // Each case sets exactly one parameter, because SetParams replaces the whole table. WANTS_TAB
    // is set only in the cases without NOT_FOCUSABLE, and GetWantsTab is expected to follow that.
    if (each.notFocusable != nullptr) {
      SetParams(descriptor, {{u"NOT_FOCUSABLE", each.notFocusable}});
    } else {
      SetParams(descriptor, {{u"WANTS_TAB", u"true"}});
    }
    const ControlPtr control = Create(descriptor);
    EXPECT_EQ(control->IsNotFocusable(), each.expected);
    EXPECT_EQ(control->GetWantsTab(), each.notFocusable == nullptr);
  }
}

TEST_F(CreationTest, ChildOrderedBeforeTheLastSiblingIsSortedInPlace) {
  const DescriptorPtr root = Root(u"root");
  AddChild(root, u"five", 5);
  const ControlPtr control = Create(root);
  const DescriptorPtr otherRoot = Root(u"other");
  // The child comes from another root's descriptor but is created under control. With order 1,
  // below the last sibling's 5, it is moved in front of "five" instead of being appended.
  const ControlPtr one = Create(AddChild(otherRoot, u"one", 1), control);
  EXPECT_EQ(one->GetParent().Get(), control.Get());
  EXPECT_THAT(Names(*control, Qv::LControl::InsertionOrder), ElementsAre("one", "five"));
}

TEST_F(CreationTest, ReapplicationKeepsChildrenByNameAndCreatesTheRenamedOne) {
  const DescriptorPtr first = Root(u"root");
  AddChild(first, u"kept", 1);
  AddChild(first, u"old", 2);
  const ControlPtr control = Create(first);
  const ControlPtr kept = control->GetChild(u"kept");
  Qv::LControl* old = control->GetChild(u"old").Get();
  ASSERT_NE(old, nullptr);

  const DescriptorPtr second = Root(u"root2");
  const DescriptorPtr keptAgain = AddChild(second, u"kept", 1);
  AddChild(second, u"new", 2);
  // Cleared so that only the reapplication's steps are logged.
  g_creationLog.clear();
  // ApplyDescriptor matches children by name. "kept" keeps its control and takes the new
  // descriptor, "old" has no match and is dropped, and "new" is created.
  EXPECT_EQ(control->ApplyDescriptor(second), 0);

  EXPECT_EQ(control->GetChild(u"kept").Get(), kept.Get());
  EXPECT_EQ(kept->GetDescriptor().Get(), keptAgain.Get());
  EXPECT_FALSE(control->GetChild(u"old"));
  EXPECT_TRUE(control->GetChild(u"new"));
  // A kept child is bound again but not initialized again, the new child goes through both steps,
  // and root, which is not initialized again, binds last.
  EXPECT_THAT(g_creationLog,
              ElementsAre("BindChildren kept", "Initialize new", "BindChildren new", "BindChildren root"));
  // root, kept and new remain. old is freed even though a raw pointer to it was taken above, so
  // that pointer is not dereferenced after this point.
  EXPECT_EQ(g_liveControls.load(), 3) << "the dropped child is gone";
}

TEST_F(CreationTest, ReapplicationShowsAHiddenControlAgain) {
  const DescriptorPtr descriptor = Root(u"shown");
  const ControlPtr control = Create(descriptor);
  ASSERT_TRUE(control->IsVisible());
  control->SetVisible(false);
  // Reapplying takes visibility from the layout record. A runtime SetVisible(false) is undone
  // while the layout says visible, and a layout with Visible false hides the control.
  control->ApplyDescriptor(descriptor);
  EXPECT_TRUE(control->IsVisible());

  const Qv::RCPtr<Qv::LLayoutDescriptor> hidden = LayoutCopy(descriptor);
  hidden->Visible = false;
  descriptor->SetLayoutDescriptor(hidden);
  control->ApplyDescriptor(descriptor);
  EXPECT_FALSE(control->IsVisible());
}

TEST_F(CreationTest, EmptyLookListEntryGivesAnEmptyLook) {
  // A 10 by 10 colorizer part with a default docking spec forms one look entry, which is used on
  // both sides of a null entry.
  const Qv::RCPtr<Qv::LVisualPartDescriptor> part = Qv::LVisualPartDescriptor::GetOrCreate(
      Qv::LColorizer::Create(Qv::RGBAColor(1, 0, 0, 1), 0, Qv::RGBAColor(), 0, 0, 0, 0), 10, 10, 0, 1.0f, {});
  const Qv::RCPtr<Qv::LLookDescriptor> entry = Qv::LLookDescriptor::Create(
      Qv::LLookDescriptorBase::GetOrCreate(Qv::LDockedPart::Create(part, Qv::DockingSpec{}), nullptr, nullptr));
  const Qv::RCPtr<Qv::LookList> looks(new Qv::LookList());
  looks->AddItem(entry);
  looks->AddItem(nullptr);
  looks->AddItem(entry);
  const DescriptorPtr descriptor = Root(u"looks");
  descriptor->GetSkin()->SetLookList(looks);

  const ControlPtr control = Create(descriptor);
  // The null entry still counts as a look: the control holds three looks, and the middle one
  // exists but has no client part.
  ASSERT_EQ(control->GetLookCount(), 3u);
  EXPECT_TRUE(control->GetLook(0)->GetClientPart());
  ASSERT_TRUE(control->GetLook(1));
  EXPECT_FALSE(control->GetLook(1)->GetClientPart());
  EXPECT_EQ(control->GetFirstVisibleLookIndex(), 0) << "look 0 selected at creation";
  control->SelectLook(1);
  EXPECT_EQ(control->GetFirstVisibleLookIndex(), 1);
}

// A reskin must not leave a control whose class picks no look from its state showing nothing.
TEST_F(CreationTest, ReapplicationShowsTheLooksThatShowedBefore) {
  // Three identical looks are built. The blends set below on looks 1 and 2 are what the
  // reapplication must keep, while look 0 stays at the 1.0 it had from creation.
  const Qv::RCPtr<Qv::LVisualPartDescriptor> part = Qv::LVisualPartDescriptor::GetOrCreate(
      Qv::LColorizer::Create(Qv::RGBAColor(0, 0, 1, 1), 0, Qv::RGBAColor(), 0, 0, 0, 0), 10, 10, 0, 1.0f, {});
  const Qv::RCPtr<Qv::LLookDescriptor> entry = Qv::LLookDescriptor::Create(
      Qv::LLookDescriptorBase::GetOrCreate(Qv::LDockedPart::Create(part, Qv::DockingSpec{}), nullptr, nullptr));
  const Qv::RCPtr<Qv::LookList> looks(new Qv::LookList());
  for (int look = 0; look < 3; ++look) looks->AddItem(entry);
  const DescriptorPtr descriptor = Root(u"looks");
  descriptor->GetSkin()->SetLookList(looks);
  const ControlPtr control = Create(descriptor);
  control->SetLookBlend(1, 0.25f, false);
  control->SetLookBlend(2, 0.75f, false);

  // Reapplying the same list keeps each look's blend by index.
  ASSERT_EQ(control->ApplyDescriptor(descriptor), 0);
  ASSERT_EQ(control->GetLookCount(), 3u);
  EXPECT_EQ(control->GetLookBlend(0), 1.0f);
  EXPECT_EQ(control->GetLookBlend(1), 0.25f);
  EXPECT_EQ(control->GetLookBlend(2), 0.75f);

  // A shorter list keeps what its looks showed; a longer one's new looks start hidden.
  const Qv::RCPtr<Qv::LookList> fewer(new Qv::LookList());
  fewer->AddItem(entry);
  descriptor->GetSkin()->SetLookList(fewer);
  // Shrinking to one look keeps look 0 at 1.0. Growing back to three keeps look 0 but starts look
  // 1 at 0 instead of its earlier 0.25.
  control->ApplyDescriptor(descriptor);
  ASSERT_EQ(control->GetLookCount(), 1u);
  EXPECT_EQ(control->GetLookBlend(0), 1.0f);
  descriptor->GetSkin()->SetLookList(looks);
  control->ApplyDescriptor(descriptor);
  ASSERT_EQ(control->GetLookCount(), 3u);
  EXPECT_EQ(control->GetLookBlend(0), 1.0f);
  EXPECT_EQ(control->GetLookBlend(1), 0.0f);
}

TEST_F(CreationTest, StringTableCopyGivesLabelToolTipAndLocalHotKeys) {
  Qv::LStringTable::EntryMap entries;
  // Texts are keyed by language number: LABEL has texts for 7 and 9, and the other entries have
  // texts only for 9.
  entries[u"LABEL"].texts[7] = u"Beschriftung";
  entries[u"LABEL"].texts[9] = u"Label";
  entries[u"TOOLTIP"].texts[9] = u"Tip";
  entries[u"LHK.NID_EDIT_COPY_REQ"].texts[9] = u"Ctrl+C";
  entries[u"\u00e9\U0001F600 odd id"].texts[9] = u"odd";
  const Qv::RCPtr<Qv::LStringTable> table(new Qv::LStringTable(entries));
  // The table's language is 7, so LABEL reads in language 7, while TOOLTIP, which has no
  // language-7 text, resolves to its language-9 text.
  table->language = 7;
  table->fallbackLanguage = 12;
  const DescriptorPtr descriptor = Root(u"texts");
  descriptor->SetStringTable(table);

  const ControlPtr control = Create(descriptor);
  ASSERT_TRUE(control->GetStringTable());
  // The control gets its own copy of the table instead of sharing the descriptor's, and the test
  // expects the copy's fallback to read 9, not the 12 set on the source table.
  EXPECT_NE(control->GetStringTable().Get(), table.Get());
  EXPECT_EQ(control->GetStringTable()->language, 7);
  EXPECT_EQ(control->GetStringTable()->fallbackLanguage, 9);
  EXPECT_EQ(control->GetText(), u"Beschriftung");
  EXPECT_EQ(control->GetToolTipText(), u"Tip");
  // Identifiers with non-ASCII characters and spaces are looked up exactly as given, and a missing
  // identifier gives the empty string.
  EXPECT_EQ(control->GetLocalizedString(u"\u00e9\U0001F600 odd id"), u"odd");
  EXPECT_EQ(control->GetLocalizedString(u"missing"), u"");
  // An entry whose identifier starts with "LHK." becomes a local hot key under the rest of the
  // identifier, with its text parsed by KeyCode::Parse. An unbound name gives a key with a fixed
  // code.
  EXPECT_TRUE(control->HasHotKey(u"NID_EDIT_COPY_REQ"));
  EXPECT_EQ(control->FindHotKey(u"NID_EDIT_COPY_REQ"), Qv::KeyCode::Parse(u"Ctrl+C"));
  EXPECT_FALSE(control->HasHotKey(u"NID_EDIT_CUT_REQ"));
  EXPECT_EQ(control->FindHotKey(u"NID_EDIT_CUT_REQ").code, 0x80000000u);
}

TEST_F(CreationTest, TopLevelControlOfARootWindowIsAlwaysVisible) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const DescriptorPtr descriptor = Root(u"top");
  const Qv::RCPtr<Qv::LLayoutDescriptor> hidden = LayoutCopy(descriptor);
  hidden->Visible = false;
  descriptor->SetLayoutDescriptor(hidden);
  // Created directly under a root window, the top-level control ignores the layout's Visible
  // false.
  const ControlPtr control = factory_->CreateControl(descriptor, window);
  EXPECT_EQ(control->GetRootWindow().Get(), window.Get());
  EXPECT_TRUE(control->IsVisible());
  // Setting the root control and then clearing it detaches the window from the control, so
  // GetRootWindow then reads empty.
  EXPECT_EQ(window->SetRootControl(control), 0);
  EXPECT_EQ(window->SetRootControl(nullptr), 0);
  EXPECT_FALSE(control->GetRootWindow());
}

TEST_F(CreationTest, ReappliedTopLevelControlFillsItsClientArea) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const DescriptorPtr descriptor = Root(u"top");
  const Qv::RCPtr<Qv::LLayoutDescriptor> placed = LayoutCopy(descriptor);
  placed->XPosition.AbsoluteOffset = 40;
  placed->YSize.Kind = Qv::LayoutSize::Self;
  placed->YSize.AbsoluteOffset = 300;
  placed->YPosition.Docked = true;
  descriptor->SetLayoutDescriptor(placed);
  const ControlPtr control = factory_->CreateControl(descriptor, window);
  EXPECT_EQ(control->GetLayout()->XPosition.AbsoluteOffset, 40) << "the first application keeps the placement";
  // Reapplication under a root window overrides the placement so that the control fills the client
  // area. The x offset of 40 becomes 0 relative to the client, and the self-sized height of 300
  // becomes the full client height (relative 1.0, offset 0), while the Docked flag is kept.
  control->ApplyDescriptor(descriptor);
  const Qv::LLayoutDescriptor& layout = *control->GetLayout();
  EXPECT_EQ(layout.XPosition.ReferenceKind, Qv::LayoutPosition::Client);
  EXPECT_EQ(layout.XPosition.AbsoluteOffset, 0);
  EXPECT_EQ(layout.YSize.Kind, Qv::LayoutSize::Client);
  EXPECT_EQ(layout.YSize.RelativeOffset, 1.0f);
  EXPECT_EQ(layout.YSize.AbsoluteOffset, 0);
  EXPECT_TRUE(layout.YPosition.Docked);
  EXPECT_EQ(descriptor->GetLayoutDescriptor()->XPosition.AbsoluteOffset, 40) << "the descriptor's own record stays";
}

// Records every window rectangle it is offered, replaces it with 5, 6, 300, 200 and returns 1. The
// test reads the window's client rectangle to see that the replacement took effect.
class WindowMovingControl : public LoggingControl {
 public:
  using LoggingControl::LoggingControl;
  QVRESULT OnWindowRect(Qv::RectT<LONG>& rectangle) override {
    offered.push_back(rectangle);
    rectangle = {5, 6, 300, 200};
    return 1;
  }
  std::vector<Qv::RectT<LONG>> offered;
};

TEST_F(CreationTest, ReappliedTopLevelControlMayMoveItsWindow) {
  factory_->RegisterControlClass(u"Mover", &Qv::LControl::Create<WindowMovingControl>);
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const DescriptorPtr descriptor = Root(u"top", u"Mover");
  const ControlPtr control = factory_->CreateControl(descriptor, window);
  auto& mover = dynamic_cast<WindowMovingControl&>(*control);
  EXPECT_TRUE(mover.offered.empty()) << "not offered at the first application";
  // The size set here is what reapplication offers as the window rectangle, with its origin at 0,
  // 0.
  control->SetSize({640, 480});
  control->ApplyDescriptor(descriptor);
  ASSERT_EQ(mover.offered.size(), 1u);
  EXPECT_EQ(mover.offered[0], (Qv::RectT<LONG>{0, 0, 640, 480}));
  EXPECT_EQ(window->GetClientRect(), (Qv::RectT<LONG>{5, 6, 300, 200}));
}

TEST_F(CreationTest, PopupsCloseAtTheRootWindowsIdlePass) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const DescriptorPtr descriptor = Root(u"top");
  AddChild(descriptor, u"popup");
  const ControlPtr control = factory_->CreateControl(descriptor, window);
  ASSERT_EQ(window->SetRootControl(control), 0);
  const ControlPtr popup = control->GetChild(u"popup");
  // Adding the popup hides it and registers the control for idle with the root window, which gives
  // one registration.
  ASSERT_EQ(control->AddPopup(popup), 0);
  EXPECT_FALSE(popup->IsVisible());
  EXPECT_EQ(window->GetRegistrationCount(), 1);

  // The idle pass removes the popup from the children and drops the idle registration, so all
  // three counts return to 0.
  EXPECT_EQ(window->Notify(Qv::LNotification::Create(Qv::NID_IDLE)), 0);
  EXPECT_EQ(control->GetChildren().Count(), 0u);
  EXPECT_EQ(control->GetIdleCount(), 0);
  EXPECT_EQ(window->GetRegistrationCount(), 0);
}

TEST_F(CreationTest, IdleRequestsMadeBeforeTheRootWindowRegisterWithIt) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const DescriptorPtr descriptor = Root(u"top");
  AddChild(descriptor, u"child");
  const ControlPtr control = Create(descriptor);
  const ControlPtr child = control->GetChild(u"child");
  // Two enables made before any root window exists are held by the child. Attaching the window to
  // the top control then registers them with it as one registration.
  EXPECT_EQ(child->EnableIdle(), 0);
  EXPECT_EQ(child->EnableIdle(), 0);
  EXPECT_EQ(window->GetRegistrationCount(), 0);
  EXPECT_EQ(control->SetRootWindow(window), 0);
  EXPECT_EQ(window->GetRegistrationCount(), 1);
  // Two enables need two disables before the registration goes away; the first returns 1, and the
  // second and any later one return 0.
  EXPECT_EQ(child->DisableIdle(), 1);
  EXPECT_EQ(child->DisableIdle(), 0);
  EXPECT_EQ(window->GetRegistrationCount(), 0);
  EXPECT_EQ(child->DisableIdle(), 0);
  // Detaches the window from the control before both go out of scope.
  control->SetRootWindow(nullptr);
}

// Takes "NID_EDIT_COPY_REQ" delivered to it without distributor.
class CopyingControl : public LoggingControl {
 public:
  using LoggingControl::LoggingControl;
  // Registers OnCopy by notification name on the control's own handler table, so it receives
  // NID_EDIT_COPY_REQ when that request is delivered to it directly.
  QVRESULT Initialize() override {
    const QVRESULT result = LoggingControl::Initialize();
    GetHandlerTable()->RegisterForNotificationByName(static_cast<Handlers::HandlerMethod>(&CopyingControl::OnCopy),
                                                     Qv::NID_EDIT_COPY_REQ);
    return result;
  }
  Qv::NHRESULT OnCopy(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& notification) {
    // Counts only copy requests that carry a sibling-key parameter.
    if (notification->GetParameterAs<Qv::LSiblingKeyParam>() != nullptr) ++copies;
    return 1;
  }
  int copies = 0;
};

TEST_F(CreationTest, SiblingKeyBoundInLocalHotKeysIsTakenByAShowingControl) {
  factory_->RegisterControlClass(u"Copier", &Qv::LControl::Create<CopyingControl>);
  const DescriptorPtr root = Root(u"root");
  AddChild(root, u"source", 1);
  const DescriptorPtr target = AddChild(root, u"target", 2, u"Copier");
  Qv::LStringTable::EntryMap entries;
  // Binding NID_EDIT_COPY_REQ to Ctrl+C in the target's own string table gives the target a local
  // hot key for that request.
  entries[u"LHK.NID_EDIT_COPY_REQ"].texts[9] = u"Ctrl+C";
  target->SetStringTable(Qv::LStringTable::Create(entries));
  const ControlPtr control = Create(root);
  const ControlPtr source = control->GetChild(u"source");
  auto& copier = dynamic_cast<CopyingControl&>(*control->GetChild(u"target"));
  // Showing takes a positive size, the tree's and the control's.
  control->SetSize({10, 10});
  copier.SetSize({10, 10});

  // Each offer wraps a key from "source" in a sibling-key parameter and emits it from the root.
  // The test expects the parameter's result to read 0 when a sibling took the key and -1 when none
  // did.
  const auto offer = [&](const char16_t* key) {
    const Qv::RCPtr<Qv::LSiblingKeyParam> param(new Qv::LSiblingKeyParam(Qv::KeyCode::Parse(key), source));
    control->Emit(Qv::NID_SIBLING_KEY, param);
    return param->Result;
  };
  EXPECT_EQ(offer(u"Ctrl+C"), 0);
  EXPECT_EQ(copier.copies, 1);
  EXPECT_EQ(offer(u"Ctrl+X"), -1) << "a key bound to nothing";
  // Once hidden, the copier no longer takes its bound key, and the copy count stays at 1.
  copier.SetVisible(false);
  EXPECT_EQ(offer(u"Ctrl+C"), -1) << "a hidden control takes no key";
  EXPECT_EQ(copier.copies, 1);
}

TEST_F(CreationTest, FactoryFindsRootDescriptorsOfTheCurrentSkin) {
  EXPECT_FALSE(factory_->FindRootDescriptor(u"Main"));
  // One root descriptor "Main" in the app skin, inside an application descriptor holding that one
  // skin, makes skin index 0 current.
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> roots;
  const DescriptorPtr main(new Qv::LControlDescriptor(u"TestControl", u"Main", Qv::AppSkinName()));
  roots.AddItem(main);
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
  skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(), nullptr, nullptr, roots));
  factory_->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", skins));
  EXPECT_EQ(factory_->GetCurrentSkinIndex(), 0);
  EXPECT_EQ(factory_->FindRootDescriptor(u"Main").Get(), main.Get());
  EXPECT_FALSE(factory_->FindRootDescriptor(u"Other"));
  // A null descriptor gives a null control instead of throwing.
  EXPECT_FALSE(factory_->CreateControl(nullptr, ControlPtr()));
  // Removes the application descriptor again before the fixture's TearDown drops the factory.
  factory_->SetApplicationDescriptor(nullptr);
}

// A descriptor of the logging class outside any skin, with a layout of that order or none.
DescriptorPtr Loose(const char16_t* name, std::optional<LONG> layoutOrder) {
  // Unlike Root, no skin is set. With no layout, the control sorts as layout order 0, as the
  // ordering test shows.
  const DescriptorPtr descriptor(new Qv::LControlDescriptor(u"TestControl", name, u"Owner", u"Default"));
  if (!layoutOrder) return descriptor;
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  layout->LayoutOrder = *layoutOrder;
  descriptor->SetLayoutDescriptor(layout);
  return descriptor;
}

TEST_F(CreationTest, NewChildTakesItsPlaceAmongItsSiblingsByLayoutOrder) {
  constexpr std::optional<LONG> none;
  const struct {
    const char* rule;
    std::vector<std::optional<LONG>> siblings;
    std::optional<LONG> order;
    std::vector<std::string> expected;
  } cases[] = {
      {"equal to the last keeps the order", {1, 3}, 3, {"s0", "s1", "new"}},
      {"higher goes last", {1, 3}, 7, {"s0", "s1", "new"}},
      {"lower goes before the higher siblings", {1, 3}, 2, {"s0", "new", "s1"}},
      {"lowest goes first", {1, 3}, -5, {"new", "s0", "s1"}},
      {"without layout counts as 0", {1, 3}, none, {"new", "s0", "s1"}},
      {"a last sibling without layout counts as 0", {-2, none}, -1, {"s0", "new", "s1"}},
      {"no sibling", {}, 5, {"new"}},
  };
  // The new child goes after every sibling whose order is not above its own, so 3 after 1 and 3
  // appends, 2 lands between them, and -5 goes first. A missing layout counts as 0, so a child
  // without one goes before 1 and 3, and -1 sorts before a last sibling that has no layout.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.rule);
    const DescriptorPtr root = Root(u"root");
    for (size_t index = 0; index < each.siblings.size(); ++index) {
      // Names the siblings s0, s1 and so on by adding the index to '0', which gives digit names
      // for up to ten siblings.
      const std::u16string name = u"s" + std::u16string(1, static_cast<char16_t>(u'0' + index));
      ASSERT_GE(root->InsertChild(Loose(name.c_str(), each.siblings[index])), 0);
    }
    const ControlPtr control = Create(root);
    const ControlPtr child = Create(Loose(u"new", each.order), control);
    EXPECT_EQ(child->GetParent().Get(), control.Get());
    EXPECT_EQ(Names(*control, Qv::LControl::InsertionOrder), each.expected);
  }
}

TEST_F(CreationTest, ResortKeepsTheOrderOfSiblingsOfOneLayoutOrder) {
  const ControlPtr control = Create(Root(u"root"));
  std::vector<ControlPtr> equals;
  for (const char16_t* name : {u"x", u"y", u"z"}) equals.push_back(Create(Loose(name, 4)));
  // Joined from the highest address down, so an order by address would reverse them.
  std::sort(equals.begin(), equals.end(), [](const ControlPtr& a, const ControlPtr& b) { return a.Get() > b.Get(); });
  std::vector<std::string> joined;
  for (const ControlPtr& each : equals) {
    // Each SetParent joins one control under the root, so joined records the join order that equal
    // layout orders must keep.
    ASSERT_EQ(each->SetParent(control), 0);
    joined.push_back(each->GetName().ToNarrow().GetCString());
  }
  // Order 1 sorts "first" before the three at 4, and those three must then keep their join order
  // instead of being reordered.
  Create(Loose(u"first", 1), control);
  joined.insert(joined.begin(), "first");
  EXPECT_EQ(Names(*control, Qv::LControl::InsertionOrder), joined);
}

TEST_F(CreationTest, OnlyTheTopControlHoldsTheRootWindowAndChildrenFindItThroughIt) {
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  const DescriptorPtr root = Root(u"top");
  AddChild(AddChild(root, u"child"), u"grandchild");
  const ControlPtr top = factory_->CreateControl(root, window);
  const ControlPtr grandchild = top->GetChild(u"child")->GetChild(u"grandchild");
  ASSERT_TRUE(grandchild);
  // Only the control created directly under the window stores it. Its descendants store none, yet
  // GetRootWindow still finds the window through the top control.
  EXPECT_EQ(top->GetOwnRootWindow().Get(), window.Get());
  EXPECT_FALSE(top->GetChild(u"child")->GetOwnRootWindow());
  EXPECT_FALSE(grandchild->GetOwnRootWindow());
  EXPECT_EQ(grandchild->GetRootWindow().Get(), window.Get());
  EXPECT_FALSE(Create(Root(u"alone"))->GetOwnRootWindow()) << "a parentless control keeps the empty one it is given";
}

// Subscribes to its own "NID_VALUE_CHANGE" in Initialize and changes its value there.
class PingingControl : public LoggingControl {
 public:
  using LoggingControl::LoggingControl;
  QVRESULT Initialize() override {
    const QVRESULT result = LoggingControl::Initialize();
    // Registers for its own value changes and then changes its value inside Initialize. The test
    // expects that notification not to arrive, because handlers are reached only after the create
    // function has returned.
    RegisterHandler(static_cast<Handlers::HandlerMethod>(&PingingControl::OnValue), Qv::RCPtr<Qv::LControl>(this),
                    Qv::NID_VALUE_CHANGE);
    SetNormalizedValue(0.5);
    return result;
  }
  Qv::NHRESULT OnValue(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&) {
    ++handled;
    return 1;
  }
  int handled = 0;
};

TEST_F(CreationTest, NotificationsReachTheHandlerTableOnlyAfterTheCreateFunction) {
  factory_->RegisterControlClass(u"Pinger", &Qv::LControl::Create<PingingControl>);
  const ControlPtr control = Create(Root(u"pinger", u"Pinger"));
  auto& pinger = dynamic_cast<PingingControl&>(*control);
  EXPECT_EQ(control->GetNormalizedValue(), 0.5);
  EXPECT_EQ(pinger.handled, 0) << "sent from inside Initialize";
  // After creation, the same kind of value change reaches the handler exactly once.
  control->SetNormalizedValue(1.0);
  EXPECT_EQ(pinger.handled, 1);
}

TEST_F(CreationTest, DescriptorWithoutIdentifierGivesTheEmptyName) {
  const DescriptorPtr descriptor(new Qv::LControlDescriptor(u"TestControl", u"", u"Owner", u"Default"));
  // An empty name gives a descriptor with no identifier; creation still succeeds, giving an
  // initialized control with the empty name.
  ASSERT_FALSE(descriptor->GetIdentifier());
  const ControlPtr control = Create(descriptor);
  EXPECT_EQ(control->GetName(), u"");
  EXPECT_TRUE(control->IsInitialized());
}

}  // namespace
}  // namespace QvControlTests
