// The control factory's class registry, its three creation forms, and what it reads of the current
// skin: root descriptors, the skin font, the string table, descriptors made from templates.
#include "Device/QvFramework/ControlBase/ControlFactory.h"

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Tests/ControlTesting.h"

#include <gmock/gmock.h>

#include <exception>
#include <limits>

namespace QvControlTests {
namespace {

using ::testing::HasSubstr;

// What the recording create functions were called with, and by which.
struct CreateCall {
  // Template argument of the Recording instantiation that ran, so a test can tell which of two
  // registered functions the factory chose.
  int function = 0;
  // The three pointers are only compared for identity here; the smart pointers passed to the
  // create function keep ownership.
  const Qv::LControlDescriptor* descriptor = nullptr;
  const Qv::LControl* parent = nullptr;
  const Qv::LRootWindow* rootWindow = nullptr;
};
// Shared by every Recording instantiation; SetUp clears it so each test counts calls from zero.
std::vector<CreateCall> g_calls;

// A control that answers ApplyDescriptor with a mark and remembers the descriptor.
class ApplyingControl : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // Returns 7, a value nothing else here produces, so RootDescriptorIsAppliedToTheControlOfItsName
  // can check that ApplyRootDescriptor hands back the control's own result.
  QVRESULT ApplyDescriptor(const Qv::ConstRCPtr<Qv::LControlDescriptor>& descriptor) override {
    applied = descriptor.Get();
    return 7;
  }
  const Qv::LControlDescriptor* applied = nullptr;
};

// Each distinct Function gives a distinct function address, so one class name can be registered
// with two different create functions and the call log shows which one ran.
template <int Function>
QVRESULT Recording(ControlPtr& result, const ControlPtr& parent, const Qv::ConstRCPtr<Qv::LControlDescriptor>& descriptor,
                   const Qv::RCPtr<Qv::LRootWindow>& rootWindow) {
  g_calls.push_back({Function, descriptor.Get(), parent.Get(), rootWindow.Get()});
  // The made control gets no parent even in the child form; the parent is only logged, and the
  // control takes the descriptor's name.
  result = ControlPtr(new ApplyingControl(nullptr, descriptor->GetName()));
  return 0;
}

// Each call builds a new descriptor, so two calls with the same name give distinct objects; the
// default class is the one the tests register.
DescriptorPtr RootDescriptor(const char16_t* name, const char16_t* className = u"Framework.Button") {
  const DescriptorPtr root(new Qv::LControlDescriptor(className, name, Qv::AppSkinName(u"Day")));
  // A fresh layout per descriptor, so replacing or changing one descriptor's layout touches no
  // other.
  root->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
  return root;
}

// Font and string table default to null, which is how the GetSkinFont and no-font cases get a skin
// without them.
Qv::RCPtr<Qv::LAppSkin> Skin(const char16_t* name, std::initializer_list<DescriptorPtr> roots,
                             const Qv::ConstRCPtr<Qv::LFontDescriptor>& font = nullptr,
                             const Qv::ConstRCPtr<Qv::LStringTable>& table = nullptr) {
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> array;
  for (const DescriptorPtr& root : roots) array.AddItem(root);
  return Qv::LAppSkin::Create(Qv::AppSkinName(name), font, table, array);
}

class ControlFactoryTest : public ControlTest {
 protected:
  // A new factory per test keeps registrations from leaking between tests.
  void SetUp() override {
    g_calls.clear();
    factory_ = Qv::LControlFactory::Create(u"Test");
  }
  void TearDown() override {
    // The application descriptor is cleared before the factory is dropped, so skins loaded by the
    // test are released before ControlTest's own teardown.
    factory_->SetApplicationDescriptor(nullptr);
    factory_ = nullptr;
    ControlTest::TearDown();
  }

  // Loads an application of the skins, the first current.
  void Load(std::initializer_list<Qv::RCPtr<Qv::LAppSkin>> skins) {
    // Each call replaces the previous application descriptor, which is how the font table test
    // reloads a new skin per case.
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> array;
    for (const auto& skin : skins) array.AddItem(skin);
    factory_->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", array));
  }

  Qv::RCPtr<Qv::LControlFactory> factory_;
};

// Both registrations report 0, yet only Recording<1> runs: a second registration of a taken name
// is accepted and ignored.
TEST_F(ControlFactoryTest, TheFirstRegistrationOfANameIsTheOneUsed) {
  EXPECT_EQ(factory_->RegisterControlClass(u"Framework.Button", &Recording<1>), 0);
  EXPECT_EQ(factory_->RegisterControlClass(u"Framework.Button", &Recording<2>), 0);
  // ControlPtr() selects the child form with a null parent.
  ASSERT_TRUE(factory_->CreateControl(RootDescriptor(u"ok"), ControlPtr()));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].function, 1);
}

// Lookup is case-sensitive. The thrown message carries the asked name, the method and the source
// file, the out parameter stays null, and CreateControl throws too.
TEST_F(ControlFactoryTest, AClassNameOfAnotherCaseIsUnknownAndTheErrorNamesIt) {
  factory_->RegisterControlClass(u"Framework.Button", &Recording<1>);
  Qv::LControlFactory::CreateFunction function = nullptr;
  try {
    factory_->GetControlCreateFunction(u"framework.button", function);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    EXPECT_THAT(error.what(),
                HasSubstr("Runtime Error : framework.button : Qv::LControlFactory::GetControlCreateFunction : "));
    EXPECT_THAT(error.what(), HasSubstr("ControlBase\\ControlFactory.cpp : Line "));
  }
  EXPECT_EQ(function, nullptr);
  EXPECT_THROW(factory_->CreateControl(RootDescriptor(u"ok", u"framework.button"), ControlPtr()), std::exception);
}

// The descriptor keeps the function found on first creation: a second factory registering
// Recording<2> still ends up calling Recording<1> for the same descriptor object.
TEST_F(ControlFactoryTest, ADescriptorKeepsTheFunctionItWasFirstCreatedWith) {
  factory_->RegisterControlClass(u"Framework.Button", &Recording<1>);
  const DescriptorPtr descriptor = RootDescriptor(u"ok");
  factory_->CreateControl(descriptor, ControlPtr());
  const Qv::RCPtr<Qv::LControlFactory> other = Qv::LControlFactory::Create(u"Other");
  other->RegisterControlClass(u"Framework.Button", &Recording<2>);
  other->CreateControl(descriptor, ControlPtr());
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[1].function, 1);
}

// A null function yields an empty control in both the child and top-level forms, rather than the
// throw an unknown name gives.
TEST_F(ControlFactoryTest, AClassRegisteredWithoutFunctionMakesNothing) {
  factory_->RegisterControlClass(u"Framework.Button", nullptr);
  EXPECT_FALSE(factory_->CreateControl(RootDescriptor(u"ok"), ControlPtr()));
  EXPECT_FALSE(factory_->CreateControl(RootDescriptor(u"ok"), Qv::RCPtr<Qv::LRootWindow>()));
}

// The child form passes the parent and a null window; the top-level form passes a null parent and
// the window.
TEST_F(ControlFactoryTest, ChildAndTopLevelFormsPassParentOrRootWindow) {
  factory_->RegisterControlClass(u"Framework.Button", &Recording<1>);
  const ControlPtr parent(new CountingControl(nullptr, u"parent"));
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  factory_->CreateControl(RootDescriptor(u"child"), parent);
  factory_->CreateControl(RootDescriptor(u"top"), window);
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].parent, parent.Get());
  EXPECT_EQ(g_calls[0].rootWindow, nullptr);
  EXPECT_EQ(g_calls[1].parent, nullptr);
  EXPECT_EQ(g_calls[1].rootWindow, window.Get());
}

// A control that counts its idle steps, made by the factory without a root window of its own.
class IdleCountingControl : public CountingControl {
 public:
  using CountingControl::CountingControl;
  // Counts and then forwards, so the base class's idle handling still runs.
  void OnIdle() override {
    ++idleSteps;
    CountingControl::OnIdle();
  }
  int idleSteps = 0;
};

// Unlike Recording, it gives the control its parent and ignores the window, so any root window the
// control reports must come from the factory attaching it.
QVRESULT MakeIdleCounting(ControlPtr& result, const ControlPtr& parent, const Qv::ConstRCPtr<Qv::LControlDescriptor>& descriptor,
                          const Qv::RCPtr<Qv::LRootWindow>&) {
  result = ControlPtr(new IdleCountingControl(parent, descriptor->GetName()));
  return 0;
}

// The made tree is attached to the window: its idle step runs once, with the window known.
TEST_F(ControlFactoryTest, TheTopLevelFormsAttachTheMadeControlToTheRootWindow) {
  factory_->RegisterControlClass(u"Framework.Button", &MakeIdleCounting);
  Load({Skin(u"Day", {RootDescriptor(u"main")})});
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  // Covers both top-level forms: by descriptor, and by name, which finds "main" in the loaded Day
  // skin.
  for (const ControlPtr& made :
       {factory_->CreateControl(RootDescriptor(u"top"), window), factory_->CreateControl(u"main", window, nullptr)}) {
    auto* control = dynamic_cast<IdleCountingControl*>(made.Get());
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control->GetRootWindow().Get(), window.Get());
    EXPECT_EQ(control->idleSteps, 1);
  }
  // The child form leaves idleSteps at 0.
  const ControlPtr child = factory_->CreateControl(RootDescriptor(u"child"), ControlPtr(new CountingControl(nullptr, u"parent")));
  EXPECT_EQ(dynamic_cast<IdleCountingControl*>(child.Get())->idleSteps, 0) << "a child form attaches nothing";
}

// With two roots named "main" in the current skin, the first wins. A skin argument searches that
// skin instead, and names are matched case-sensitively.
TEST_F(ControlFactoryTest, TheNameFormFindsTheFirstRootOfTheSkinAndShowsIt) {
  factory_->RegisterControlClass(u"Framework.Button", &Recording<1>);
  const DescriptorPtr first = RootDescriptor(u"main");
  const DescriptorPtr second = RootDescriptor(u"main");
  // The test keeps its own reference to this layout so it can check afterwards that the object was
  // left unchanged.
  const Qv::RCPtr<Qv::LLayoutDescriptor> hidden(new Qv::LLayoutDescriptor());
  hidden->Visible = false;
  first->SetLayoutDescriptor(hidden);
  const DescriptorPtr night = RootDescriptor(u"main");
  const Qv::RCPtr<Qv::LAppSkin> nightSkin = Skin(u"Night", {night});
  Load({Skin(u"Day", {first, second}), nightSkin});

  EXPECT_EQ(factory_->FindRootDescriptor(u"main").Get(), first.Get());
  EXPECT_EQ(factory_->FindRootDescriptor(u"main", nightSkin.Get()).Get(), night.Get());
  EXPECT_FALSE(factory_->FindRootDescriptor(u"Main"));

  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  EXPECT_TRUE(factory_->CreateControl(u"main", window, nullptr));
  // An absent name returns null without calling any create function, so the log still holds one
  // call.
  EXPECT_FALSE(factory_->CreateControl(u"absent", window, nullptr));
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].descriptor, first.Get());
  EXPECT_EQ(g_calls[0].rootWindow, window.Get());
  // The created descriptor now reports a visible layout while the hidden object stays hidden, so
  // the factory replaced the layout rather than writing to the shared one.
  EXPECT_TRUE(first->GetLayoutDescriptor()->Visible);
  EXPECT_FALSE(hidden->Visible) << "a shared layout is not changed under its other users";
}

TEST_F(ControlFactoryTest, AnIndexNamingNoSkinReadsAsNoSkin) {
  const DescriptorPtr main = RootDescriptor(u"main");
  Qv::LStringTable::EntryMap entries;
  entries[u"TITLE"].text = u"Day";
  const Qv::ConstRCPtr<Qv::LStringTable> table = Qv::LStringTable::Create(entries);
  const Qv::RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
  const Qv::RCPtr<Qv::LAppSkin> day = Skin(u"Day", {main}, font, table);
  EXPECT_EQ(factory_->GetSkinCount(), 0u);
  // Before any load there are no skins, so even an explicit skin finds nothing.
  EXPECT_FALSE(factory_->FindRootDescriptor(u"main", day.Get())) << "nothing loaded";
  Load({day});
  EXPECT_EQ(factory_->GetSkinCount(), 1u);
  EXPECT_EQ(factory_->GetCurrentSkinStringTable().Get(), table.Get());

  // -1 lies below the range, 1 equals the count of one skin, and the minimum LONG is the extreme;
  // each is accepted with 0 and stored as given.
  for (const LONG index : {-1, 1, std::numeric_limits<LONG>::min()}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(factory_->SetCurrentSkinIndex(index), 0);
    EXPECT_EQ(factory_->GetCurrentSkinIndex(), index);
    EXPECT_FALSE(factory_->FindRootDescriptor(u"main"));
    // While the current index names no skin, passing the loaded skin explicitly does not help.
    EXPECT_FALSE(factory_->FindRootDescriptor(u"main", day.Get()));
    String face;
    float size = 0.0f;
    LONG style = 0;
    EXPECT_EQ(factory_->GetSkinFont(face, size, style), E_FAIL);
    // Rather than null, an empty table comes back, and the same object is returned on every call.
    const Qv::ConstRCPtr<Qv::LStringTable> none = factory_->GetCurrentSkinStringTable();
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->GetEntries().empty());
    EXPECT_EQ(factory_->GetCurrentSkinStringTable().Get(), none.Get()) << "one null table";
  }
}

// With a font present, the test expects the size out to be 9.0 when the font's size is 0 or 0.5.
// The result is 1 only when nothing was taken from the font. For example, {"", 0.5, -1} gives 1
// and leaves face "kept" and style 99, while {"Serif", 1.0, 0} writes all three and gives 0.
TEST_F(ControlFactoryTest, SkinFontFillsWhatTheFontSets) {
  struct Case {
    const char16_t* family;
    float size;
    LONG style;
    QVRESULT result;
    const char16_t* face;
    float sizeOut;
    LONG styleOut;
  };
  const Case cases[] = {
      {u"", 0.0f, -1, 1, u"kept", 9.0f, 99},
      {u"", 0.5f, -1, 1, u"kept", 9.0f, 99},
      {u"Sans", 0.0f, -1, 0, u"Sans", 9.0f, 99},
      {u"", 12.0f, -1, 0, u"kept", 12.0f, 99},
      {u"", 0.0f, 2, 0, u"kept", 9.0f, 2},
      {u"Serif", 1.0f, 0, 0, u"Serif", 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.family).ToNarrow().GetCString() + std::string(" ") + std::to_string(c.size));
    const Qv::RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
    font->Family = c.family;
    font->Size = c.size;
    font->Style = c.style;
    // Loaded anew per case, replacing the previous skin.
    Load({Skin(u"Day", {}, font)});
    String face = u"kept";
    float size = 0.0f;
    LONG style = 99;
    EXPECT_EQ(factory_->GetSkinFont(face, size, style), c.result);
    EXPECT_EQ(face, c.face);
    EXPECT_EQ(size, c.sizeOut);
    EXPECT_EQ(style, c.styleOut);
  }
  // A skin without a font gives 1 and leaves the size untouched at -1, unlike the 9.0 written when
  // a font exists.
  Load({Skin(u"Day", {})});
  String face = u"kept";
  float size = -1.0f;
  LONG style = 99;
  EXPECT_EQ(factory_->GetSkinFont(face, size, style), 1) << "no skin font";
  EXPECT_EQ(size, -1.0f);
}

// The root is found by the control's name in the current skin. A control with no matching root, or
// a null control, gives E_FAIL.
TEST_F(ControlFactoryTest, RootDescriptorIsAppliedToTheControlOfItsName) {
  const DescriptorPtr main = RootDescriptor(u"main");
  Load({Skin(u"Day", {main})});
  const Qv::RCPtr<ApplyingControl> control(new ApplyingControl(nullptr, u"main"));
  EXPECT_EQ(factory_->ApplyRootDescriptor(control), 7);
  EXPECT_EQ(control->applied, main.Get());
  EXPECT_EQ(factory_->ApplyRootDescriptor(ControlPtr(new ApplyingControl(nullptr, u"other"))), E_FAIL);
  EXPECT_EQ(factory_->ApplyRootDescriptor(nullptr), E_FAIL);
}

TEST_F(ControlFactoryTest, TemplateCopiesTakeTheNameLayoutAndPresetFunction) {
  factory_->RegisterControlClass(u"Framework.Button", &Recording<1>);
  const DescriptorPtr row = RootDescriptor(u"row");
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  layout->LayoutOrder = 3;

  const DescriptorPtr copy = Qv::LControlFactory::CreateDescriptorFromTemplate(row, layout, u"row3");
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->GetName(), u"row3");
  EXPECT_EQ(copy->GetLayoutDescriptor().Get(), layout.Get());
  // A null layout keeps the template's own layout object, shared rather than copied.
  EXPECT_EQ(Qv::LControlFactory::CreateDescriptorFromTemplate(row, nullptr, u"row4")->GetLayoutDescriptor().Get(),
            row->GetLayoutDescriptor().Get());
  // A null template gives no descriptor.
  EXPECT_FALSE(Qv::LControlFactory::CreateDescriptorFromTemplate(nullptr, layout, u"row5"));

  // The function passed here is preset on the copy and used by CreateControl instead of the
  // registered Recording<1>.
  const DescriptorPtr line =
      Qv::LControlFactory::CreateDescriptorFromTemplateWithLayout(row, nullptr, u"line", &Recording<2>);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->GetLayoutDescriptor().Get(), row->GetLayoutDescriptor().Get());
  factory_->CreateControl(line, ControlPtr());
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].function, 2) << "the preset function, not the class's";
}

}  // namespace
}  // namespace QvControlTests
