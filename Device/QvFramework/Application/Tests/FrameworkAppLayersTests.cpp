// The control and window layers' side of the application: the hot-key manager and the clipboard it
// makes, root windows by name through the control factory, and the skin switch over real root
// windows and a real factory, with the designer's windows told apart as the designer does it.
#include "Device/QvFramework/Application/FrameworkAppLayers.h"

#include "Device/QvFramework/Application/BusyMessage.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Clipboard.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;

// What happened to the skinned controls and the busy scopes, in order.
std::vector<std::string> g_log;

// Narrows wide text so log entries can be plain std::string values.
std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// A parentless control that logs the name of each descriptor handed to it instead of applying it,
// and answers 0 for success.
class SkinnedControl : public Qv::LControl {
 public:
  explicit SkinnedControl(const String& name) : LControl(nullptr, name) {}
  QVRESULT ApplyDescriptor(const Qv::ConstRCPtr<Qv::LControlDescriptor>& descriptor) override {
    g_log.push_back("apply " + Narrow(descriptor->GetName()));
    return 0;
  }
};

// Stands for the designer's control editor.
class EditorControl : public SkinnedControl {
 public:
  using SkinnedControl::SkinnedControl;
};

// The designer's side: a window whose root control is an editor keeps its skin.
class DesignerLayers : public Qv::LFrameworkAppLayers {
 public:
  // Tells a designer window by the dynamic type of its root control: any window whose root control
  // is an EditorControl keeps its skin during a switch.
  bool IsDesignerWindow(Qv::IApplicationWindow& window) const override {
    return dynamic_cast<EditorControl*>(Qv::LRootWindow::From(&window)->GetRootControl().Get()) != nullptr;
  }
};

// Busy-message services installed by the fixture. SetCursor does nothing and gives back no cursor.
// The status text and its reset go to g_log, so the skin-switch test can see where the busy scope
// opens and closes around the controls' applies.
class LoggingBusyServices final : public Qv::IBusyMessageServices {
 public:
  HCURSOR SetCursor(Qv::LRootWindow&, HCURSOR) override { return nullptr; }
  QVRESULT SetStatusText(const String& text, bool) override {
    g_log.push_back("busy " + Narrow(text));
    return 0;
  }
  QVRESULT ResetStatusText(bool) override {
    g_log.push_back("busy over");
    return 0;
  }
};

// Records the descriptor form of CreateRootWindow, which the forms by name end in.
class DescriptorApp : public Qv::LTestApplication {
 public:
  using LTestApplication::LTestApplication;
  // Logs the descriptor's name and returns 6, so the by-name test can see the result passed back
  // unchanged. The using line below brings the by-name overloads back into scope, because this
  // override would otherwise hide them.
  QVRESULT CreateRootWindow(const Qv::ConstRCPtr<Qv::LControlDescriptor>& descriptor, const Qv::RootWindowParams&,
                            Qv::RCPtr<Qv::IApplicationWindow>*) override {
    g_log.push_back("create " + Narrow(descriptor->GetName()));
    return 6;
  }
  using LFrameworkApp::CreateRootWindow;
};

// Every root descriptor is a Framework.Panel tied to the Day skin name, whichever skin it is added
// to. Only the name differs.
Qv::RCPtr<Qv::LControlDescriptor> RootDescriptor(const char16_t* name) {
  return new Qv::LControlDescriptor(u"Framework.Panel", name, Qv::AppSkinName(u"Day"));
}

// Each skin holds the same two roots, main and editor, so a by-name lookup finds both in either
// skin. The font descriptor is optional and defaults to none.
Qv::RCPtr<Qv::LAppSkin> Skin(const char16_t* name, const Qv::ConstRCPtr<Qv::LFontDescriptor>& font = nullptr) {
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> roots;
  roots.AddItem(RootDescriptor(u"main"));
  roots.AddItem(RootDescriptor(u"editor"));
  return Qv::LAppSkin::Create(Qv::AppSkinName(name), font, nullptr, roots);
}

class FrameworkAppLayersTest : public testing::Test {
 protected:
  // The busy services and the skins are installed before the application is made. The factory's
  // index is set to 1, so an index read without user settings shows the factory's value. The
  // factory reaches the application only as a plain ref-counted object.
  FrameworkAppLayersTest() {
    g_log.clear();
    Qv::SetBusyMessageServices(&busy);
    Load({Skin(u"Day"), Skin(u"Night")});
    factory->SetCurrentSkinIndex(1);
    app = new DescriptorApp(Qv::GetFrameworkStringTable(), Qv::RCPtr<Qv::LRefCountedObject>(factory.Get()));
  }
  // Released in reverse: the windows first, then the application, then the descriptor and the busy
  // services the constructor installed.
  ~FrameworkAppLayersTest() override {
    windows.clear();
    app = nullptr;
    factory->SetApplicationDescriptor(nullptr);
    Qv::SetBusyMessageServices(nullptr);
  }

  // Replaces the factory's whole application descriptor, so each call drops the skins loaded
  // before it.
  void Load(std::initializer_list<Qv::RCPtr<Qv::LAppSkin>> skins) {
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> array;
    for (const auto& skin : skins) array.AddItem(skin);
    factory->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", array));
  }
  // A 100 x 50 root window showing the control, nothing dirty.
  Qv::LRootWindow& Show(const Qv::RCPtr<Qv::LControl>& control) {
    // The fixture holds each window until teardown. The returned reference stays valid when the
    // vector grows, because RCPtr holds the object, not the slot.
    windows.push_back(Qv::RCPtr<Qv::LRootWindow>(new Qv::LRootWindow(nullptr)));
    Qv::LRootWindow& window = *windows.back();
    window.SetWindowRect({0, 0, 100, 50});
    EXPECT_EQ(window.SetRootControl(control), 0);
    // With the dirty region cleared here, any dirty area a test later finds comes from the skin
    // switch alone.
    window.ClearDirtyRegion();
    return window;
  }

  // Members are built in declaration order before the constructor body makes the application, and
  // destroyed after the destructor body releases it. These layers, which install themselves when
  // constructed, therefore frame the application's whole life.
  DesignerLayers layers;
  LoggingBusyServices busy;
  Qv::RCPtr<Qv::LControlFactory> factory = Qv::LControlFactory::Create(u"Test");
  Qv::RCPtr<DescriptorApp> app;
  std::vector<Qv::RCPtr<Qv::LRootWindow>> windows;
};

// The hot-key manager's receiver must be the centre's posting receiver. The skin string table and
// the index come from the factory, because no user settings are set.
TEST_F(FrameworkAppLayersTest, TheApplicationGetsAHotKeyManagerPostingToItsCentreAClipboardAndTheSkinsTable) {
  const Qv::RCPtr<Qv::LGlobalHotKeyManager> hotKeys = Qv::GetGlobalHotKeyManager();
  ASSERT_TRUE(hotKeys);
  // Comparing raw pointers checks that both are the same object, not equal copies.
  EXPECT_EQ(hotKeys->GetReceiver().Get(), Qv::GetApplicationNotificationCenter()->GetPostingReceiver().Get());
  EXPECT_NE(dynamic_cast<Qv::LClipboard*>(app->GetClipboard().Get()), nullptr);
  EXPECT_EQ(app->GetSkinStringTable().Get(), factory->GetCurrentSkinStringTable().Get());
  EXPECT_EQ(app->GetCurrentSkinIndex(), 1) << "the factory's, without user settings";
}

TEST_F(FrameworkAppLayersTest, RootWindowsByNameAreMadeFromTheRootDescriptorOfThatNameInTheGivenOrCurrentSkin) {
  // A skin with no root descriptors, so no name can be found in it.
  const Qv::RCPtr<Qv::LAppSkin> other = Qv::LAppSkin::Create(Qv::AppSkinName(u"Other"), nullptr, nullptr, Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0>());
  Qv::RCPtr<Qv::IApplicationWindow> made;
  // Only a name that is found reaches the descriptor override. "absent", and "editor" in the empty
  // skin, fail with E_FAIL before it, which leaves one log entry.
  EXPECT_EQ(app->CreateRootWindow(u"editor", Qv::RootWindowParams(), &made), 6);
  EXPECT_EQ(app->CreateRootWindow(u"absent", Qv::RootWindowParams(), &made), E_FAIL);
  EXPECT_EQ(app->CreateRootWindow(u"editor", Qv::ConstRCPtr<Qv::LAppSkin>(other), Qv::RootWindowParams(), &made),
            E_FAIL)
      << "the other skin has no such root";
  EXPECT_EQ(g_log, (std::vector<std::string>{"create editor"}));
}

// Headless OS windows, each deleting itself with its platform window, destroyed at the end.
class FrameworkAppOSWindowTest : public FrameworkAppLayersTest {
 protected:
  // Destroys only handles that are still windows, then pumps messages so each OSWindow's
  // self-deletion runs. It then clears the injected input and calls OleUninitialize.
  ~FrameworkAppOSWindowTest() override {
    for (HWND made : m_made) {
      if (IsWindow(made)) ::DestroyWindow(made);
    }
    Platform::Win32::Testing::RunUntilIdle();
    Platform::Win32::ResetInputState();
    OleUninitialize();
  }

  // A visible window without frame whose client area is at the position.
  Qv::OSWindow& Open(int x, int y) {
    // No owner keeps this pointer: each OSWindow deletes itself with its platform window, so only
    // the HWND is recorded for teardown.
    auto* window = new Qv::OSWindow;
    EXPECT_TRUE(window->CreateEx(0, nullptr, u"window", WS_VISIBLE, x, y, 200, 100, nullptr, nullptr));
    window->AttachRootWindow(nullptr);
    m_made.push_back(window->GetSafeHwnd());
    // Pumps until idle so that creation and show messages are handled before the caller uses the
    // window.
    Platform::Win32::Testing::RunUntilIdle();
    return *window;
  }

 private:
  std::vector<HWND> m_made;
};

TEST_F(FrameworkAppOSWindowTest, TheWindowWhoseOSWindowIsActiveIsTheOneTheUserWorksInAndGivesThePointer) {
  Qv::OSWindow& first = Open(0, 0);
  Qv::OSWindow& second = Open(300, 200);
  // Making each window the foreground one in turn shows that the active root window follows OS
  // activation.
  for (Qv::OSWindow* active : {&first, &second}) {
    ASSERT_TRUE(SetForegroundWindow(active->GetSafeHwnd()));
    Platform::Win32::Testing::RunUntilIdle();
    EXPECT_EQ(app->GetActiveRootWindow(), active->GetRootWindow().Get());
  }
  // SetActiveRootWindow succeeds for the first window. The second is still answered, because the
  // first window's OS window is not the active one.
  ASSERT_TRUE(app->SetActiveRootWindow(first.GetRootWindow().Get()));
  EXPECT_EQ(app->GetActiveRootWindow(), second.GetRootWindow().Get()) << "an activated window with an OS window "
                                                                          "counts only while that is active";
  // The pointer is injected at 310,215 on the screen. The second window's frameless client area
  // starts at 300,200, so the client reading of 10,15 must be turned back into 310,215.
  Platform::Win32::InjectMouseMove({310, 215});
  EXPECT_EQ(app->GetCursorScreenPosition(), (Qv::PointT<LONG>{310, 215})) << "read in client coordinates, given back "
                                                                             "on the screen";
}

// The skin's font over the system font ("DejaVu Sans", 9 points, regular).
TEST_F(FrameworkAppLayersTest, TheSkinFontTakesTheSkinsFamilySizeAndStyleOverTheSystemFont) {
  // family, size and style go into the skin's font descriptor; face, points and styleOut are what
  // the skin font must end with.
  struct Case {
    const char16_t* family;
    float size;
    LONG style;
    const char16_t* face;
    float points;
    LONG styleOut;
  };
  // Worked cases over the system's 9-point regular font. A size of 0.5 keeps 9 points while 12
  // replaces it. A size of 0 keeps 9. Style -1 ends as regular (0), and Italic is kept. An empty
  // family keeps the system face.
  const Case cases[] = {
      {u"", 0.5f, -1, u"DejaVu Sans", 9.0f, 0},
      {u"", 12.0f, -1, u"DejaVu Sans", 12.0f, 0},
      {u"Liberation Serif", 0.0f, Qv::LFont::Italic, u"Liberation Serif", 9.0f, Qv::LFont::Italic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.family) + " " + std::to_string(c.size));
    const Qv::RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
    font->Family = c.family;
    font->Size = c.size;
    font->Style = c.style;
    // Each round loads a fresh single-skin descriptor, and SetSkin(0) puts its font into use.
    Load({Skin(u"Day", font)});
    EXPECT_EQ(app->SetSkin(0), 0);
    ASSERT_TRUE(app->GetSkinFont());
    EXPECT_EQ(app->GetSkinFont()->GetFaceName(), c.face);
    EXPECT_EQ(app->GetSkinFont()->GetPointSize(), c.points);
    EXPECT_EQ(app->GetSkinFont()->GetStyle(), c.styleOut);
  }
  // Index 7 exists in no loaded skin. SetSkin still answers 0, the font falls back to the system's
  // 9 points, and the factory stores 7 as given.
  EXPECT_EQ(app->SetSkin(7), 0) << "no such skin";
  EXPECT_EQ(app->GetSkinFont()->GetPointSize(), 9.0f);
  EXPECT_EQ(factory->GetCurrentSkinIndex(), 7) << "stored unchecked";
}

TEST_F(FrameworkAppLayersTest, WithAControlEditorOpenOnlyTheMainWindowIsReskinnedUnderOneBusyScope) {
  // Both windows are shown, but only the SkinnedControl window is re-skinned. The EditorControl
  // window counts as a designer window through DesignerLayers.
  Qv::LRootWindow& main = Show(Qv::RCPtr<Qv::LControl>(new SkinnedControl(u"main")));
  Qv::LRootWindow& editor = Show(Qv::RCPtr<Qv::LControl>(new EditorControl(u"editor")));
  EXPECT_EQ(app->SetSkin(0), 0);
  // The busy status opens before the one apply and is reset after it: a single scope for the whole
  // switch.
  EXPECT_EQ(g_log, (std::vector<std::string>{"busy Loading Skin...", "apply main", "busy over"}));
  // The re-skinned window is dirtied over its full 100 x 50 rectangle. The editor's region stays
  // as empty as Show left it.
  Qv::RectListRegion::Rect dirty{};
  ASSERT_TRUE(main.GetDirtyRegion().GetBounds(dirty));
  EXPECT_EQ(dirty, (Qv::RectListRegion::Rect{0, 0, 100, 50}));
  EXPECT_EQ(editor.GetDirtyRegion().GetCount(), 0);
}

// A root window without OS window: its own buttons (none reached it here, though the left one is
// down on the screen) and the system's pointer.
TEST_F(FrameworkAppLayersTest, AnActivatedWindowWithoutOSWindowGivesItsButtonsAndTheSystemPointer) {
  // With no OS window, the activated window itself is the active root window.
  Qv::LRootWindow& main = Show(Qv::RCPtr<Qv::LControl>(new SkinnedControl(u"main")));
  ASSERT_TRUE(app->SetActiveRootWindow(&main));
  EXPECT_EQ(app->GetActiveRootWindow(), &main);
  // Clears injected input before and after, so no button state leaks into other tests.
  Platform::Win32::ResetInputState();
  // The left button is down at 12,34 on the screen. The buttons still read 0 because they come
  // from the window, which received no input, while the position comes from the system.
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Left, true, {12, 34});
  EXPECT_EQ(app->GetMouseButtons(), 0u);
  EXPECT_EQ(app->GetCursorScreenPosition(), (Qv::PointT<LONG>{12, 34}));
  Platform::Win32::ResetInputState();
}

}  // namespace

namespace QvTests {

// The program's shell installs its layers for the run while a test may have installed its own:
// each gives back what was installed before it.
TEST(FrameworkAppLayersNesting, LayersMadeInsideOthersGiveThemBackWhenTheyGo) {
  // Each LFrameworkAppLayers installs itself on construction and, on destruction, puts back the
  // one installed before it, so nested scopes unwind like a stack down to null.
  ASSERT_EQ(Qv::GetApplicationLayersAbove(), nullptr);
  {
    Qv::LFrameworkAppLayers outer;
    EXPECT_EQ(Qv::GetApplicationLayersAbove(), &outer);
    {
      Qv::LFrameworkAppLayers inner;
      EXPECT_EQ(Qv::GetApplicationLayersAbove(), &inner);
    }
    EXPECT_EQ(Qv::GetApplicationLayersAbove(), &outer);
  }
  EXPECT_EQ(Qv::GetApplicationLayersAbove(), nullptr);
}

}  // namespace QvTests
