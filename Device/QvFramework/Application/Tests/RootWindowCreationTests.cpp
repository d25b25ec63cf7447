// The application's root windows beside the main one, made in real OS windows on the headless
// screen (1920 x 1080, no frames: a window's rectangle is its client area), owned by a main window
// at (300, 200) of 400 x 300.
#include "Device/QvFramework/Application/RootWindowCreation.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/BaseTestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Controls/Layout/Dialog.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Mfc/WinApp.h"
#include "Platform/Win32/Windows/Input.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace Qv {
namespace {

using String = StringT<WCHAR, char>;
using Testing::At;
using Testing::LayoutEdit;
using Testing::LBaseTestApplication;

// Rectangles here are x, y, width, height, which is the form WindowRectOf returns, so the owner's
// client area spans 300 to 700 across and 200 to 500 down.
constexpr RectT<LONG> OwnerRect{300, 200, 400, 300};
constexpr RectT<LONG> VirtualScreen{0, 0, 1920, 1080};
// These bits are masked off before styles are compared, so each case states only the bits its
// parameters and layout choose.
constexpr DWORD StyleBitsOfTheFramework = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE;

// A layout whose minimum and maximum are its size: a window the user cannot size.
LayoutEdit Fixed(double width, double height) {
  // At sets the position and size first; the limits then pin minimum and maximum to that same size
  // on both axes.
  return [=](LLayoutDescriptor& l) {
    At(0, 0, width, height)(l);
    l.XMinimum.AbsoluteOffset = l.XMaximum.AbsoluteOffset = width;
    l.YMinimum.AbsoluteOffset = l.YMaximum.AbsoluteOffset = height;
  };
}

// A layout whose minimum (or maximum) follows its children on both axes.
LayoutEdit FollowChildren(double width, double height, bool maximum) {
  return [=](LLayoutDescriptor& l) {
    At(0, 0, width, height)(l);
    // The flag picks which pair of limits gets the reference; the other pair stays as At left it.
    LayoutSizeLimit& x = maximum ? l.XMaximum : l.XMinimum;
    LayoutSizeLimit& y = maximum ? l.YMaximum : l.YMinimum;
    for (LayoutSizeLimit* limit : {&x, &y}) {
      // A relative offset of 1 on the "Children" reference makes the limit equal to the children's
      // full extent on that axis.
      limit->Referenced = true;
      limit->ReferenceName = u"Children";
      limit->RelativeOffset = 1;
    }
  };
}

// The descriptor is made under the "Day" skin name that the fixture registers, and it gets no
// create function; Plain adds one.
RCPtr<LControlDescriptor> Describe(const char16_t* className, const char16_t* name, const LayoutEdit& edit) {
  const RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(className, name, AppSkinName(u"Day")));
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
  edit(*layout);
  descriptor->SetLayoutDescriptor(layout);
  return descriptor;
}

// A plain control's descriptor, made by its create function.
RCPtr<LControlDescriptor> Plain(const char16_t* name, const LayoutEdit& edit) {
  const RCPtr<LControlDescriptor> descriptor = Describe(u"Testing.Panel", name, edit);
  descriptor->SetCreateFunction(&LControl::Create<LControl>);
  return descriptor;
}

// The English text under "LABEL" becomes the window's title, as
// ANewWindowIsPlacedByItsLayoutAndTitledWithItsLabel checks.
void Label(LControlDescriptor& descriptor, const char16_t* label) {
  LStringTable::EntryMap entries;
  entries[u"LABEL"].texts[LanguageEnglish] = label;
  descriptor.SetStringTable(LStringTable::Create(entries));
}

RectT<LONG> WindowRectOf(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  // GetWindowRect gives edges, which are turned into a size; for example, edges 310, 220, 410, 270
  // give {310, 220, 100, 50}. On the frameless screen this is also the client area.
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

String TitleOf(HWND window) {
  // The zeroed buffer yields an empty string if the call copies nothing, and titles are cut to 63
  // characters.
  WCHAR title[64] = {};
  GetWindowTextW(window, title, 64);
  return String(title);
}

class RootWindowCreationTest : public ::testing::Test {
 protected:
  // The order matters: the factory gets its class registration and application descriptor before
  // the application is built on it, and the owner window comes last. Afterwards the application
  // has one root window, which the tests count as their baseline.
  RootWindowCreationTest() {
    Platform::Win32::ResetInputState();
    // This class is registered without a create function, so a descriptor of it cannot become a
    // control.
    factory_->RegisterControlClass(u"Testing.Nothing", nullptr);
    RCPtrArray<LControlDescriptor, 1, 0> roots;
    // "settings" is the only root in the "Day" skin, and it is the name CreateControl finds in the
    // later tests.
    roots.AddItem(Plain(u"settings", At(10, 20, 100, 50)));
    RCPtrArray<LAppSkin, 1, 0> skins;
    skins.AddItem(LAppSkin::Create(AppSkinName(u"Day"), nullptr, nullptr, roots));
    factory_->SetApplicationDescriptor(LApplicationDescriptor::Create(u"App", skins));
    app_ = new LBaseTestApplication(RCPtr<LRefCountedObject>(factory_.Get()));
    owner_ = new OSWindow();
    EXPECT_TRUE(owner_->CreateEx(0, nullptr, u"owner", WS_VISIBLE, OwnerRect.x, OwnerRect.y, OwnerRect.width,
                                 OwnerRect.height, nullptr, nullptr));
    owner_->AttachRootWindow(nullptr);
  }
  ~RootWindowCreationTest() override {
    // The handles are collected before any window is destroyed, so destroying a window cannot
    // shift the list while it is being walked.
    std::vector<HWND> windows;
    for (ULONG index = 0; index < app_->GetRootWindows().GetCount(); ++index) {
      windows.push_back(LRootWindow::From(app_->GetRootWindows().GetAt(index))->GetWindow());
    }
    // Reverse order takes later windows, which the owner owns, before the owner. IsWindow skips
    // the windows that tests already destroyed.
    for (auto window = windows.rbegin(); window != windows.rend(); ++window) {
      if (IsWindow(*window)) DestroyWindow(*window);
    }
    // The application is released before its descriptor is cleared, and the input state is reset
    // again so the next test starts as this one did.
    app_ = nullptr;
    factory_->SetApplicationDescriptor(nullptr);
    Platform::Win32::ResetInputState();
  }

  // The descriptor's window: its handle, or null when none was made.
  HWND Create(const RCPtr<LControlDescriptor>& descriptor, const RootWindowParams& params) {
    RCPtr<IApplicationWindow> window;
    const QVRESULT result = app_->CreateRootWindow(ConstRCPtr<LControlDescriptor>(descriptor), params, &window);
    // A failing result and a null window must go together; a success with no window, or a failure
    // with a window, fails the test here.
    EXPECT_EQ(result < 0, window == nullptr);
    return window ? LRootWindow::From(window.Get())->GetWindow() : nullptr;
  }

  HWND OwnerHandle() const { return owner_->GetSafeHwnd(); }

  // Members are built in declaration order and destroyed in reverse, so the layers come before the
  // factory and the application and outlive both.
  LFrameworkAppLayers layers_;
  RCPtr<LControlFactory> factory_ = LControlFactory::Create(u"Test");
  RCPtr<LBaseTestApplication> app_;
  OSWindow* owner_ = nullptr;
};

TEST_F(RootWindowCreationTest, TheWindowRectangleComesFromTheLayoutInTheOwnersClientArea) {
  // The pointer at (500, 400) is (200, 200) in the owner's client area; every name stands for it.
  struct Case {
    const char* name;
    LayoutEdit layout;
    float scale;
    RectT<LONG> expected;
  };
  // Offsets count from the owner's client origin (300, 200). For example, (10, 20) gives (310,
  // 220), and a scale of 2 doubles both the offsets and the size, giving (320, 240, 200, 100).
  const Case cases[] = {
      {"offsets from the client origin", At(10, 20, 100, 50), 1.0f, {310, 220, 100, 50}},
      {"scaled", At(10, 20, 100, 50), 2.0f, {320, 240, 200, 100}},
      {"centred in the client area",
       [](LLayoutDescriptor& l) {
         At(0, 0, 100, 50)(l);
         // Half of the 400 x 300 client area is (200, 150), and the 0.5 anchor takes off half of
         // 100 x 50. That gives 300 + 150 = 450 across and 200 + 125 = 325 down.
         l.XPosition.RelativeOffset = l.YPosition.RelativeOffset = 0.5f;
         l.XPosition.Anchor = l.YPosition.Anchor = 0.5f;
       },
       1.0f,
       {450, 325, 100, 50}},
      {"the client area's width",
       [](LLayoutDescriptor& l) {
         At(0, 0, 0, 50)(l);
         // A client-kind size with a relative offset of 1 takes the owner's full client width of
         // 400, from x = 300.
         l.XSize.Kind = LayoutSize::Client;
         l.XSize.RelativeOffset = 1.0f;
       },
       1.0f,
       {300, 200, 400, 50}},
      {"from the virtual screen's corner",
       [](LLayoutDescriptor& l) {
         At(0, 5, 100, 50)(l);
         // With the parent as reference, the offsets count from the virtual screen's origin
         // instead of the owner, so (0, 5) stays (0, 5).
         l.XPosition.ReferenceKind = l.YPosition.ReferenceKind = LayoutPosition::Parent;
       },
       1.0f,
       {0, 5, 100, 50}},
      {"at the pointer",
       [](LLayoutDescriptor& l) {
         At(0, 0, 100, 50)(l);
         l.XPosition.ReferenceKind = l.YPosition.ReferenceKind = LayoutPosition::Named;
         // The named reference "pointer" resolves to the position passed as the last argument,
         // (500, 400).
         l.XPosition.ReferenceName = l.YPosition.ReferenceName = u"pointer";
       },
       1.0f,
       {500, 400, 100, 50}},
      // A skin's offsets beyond the 32-bit range stay at its ends, also once moved to the screen.
      {"beyond 32 bits", At(1e12, -1e12, 5e9, 10), 1.0f, {INT32_MAX, INT32_MIN + 200, INT32_MAX, 10}},
  };
  // This root window has no OS window; it carries only the owner's rectangle into the pure
  // computation.
  const RCPtr<LRootWindow> owner(new LRootWindow(nullptr));
  owner->SetWindowRect(OwnerRect);
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    // The scale is the application's, so it is set on every case; otherwise the 2 of the scaled
    // case would carry into later ones.
    app_->SetScale(each.scale);
    LLayoutDescriptor layout;
    each.layout(layout);
    EXPECT_EQ(ApplicationBase::ComputeRootWindowRect(layout, *owner, VirtualScreen, {500, 400}), each.expected);
  }
}

TEST_F(RootWindowCreationTest, ANewWindowIsPlacedByItsLayoutAndTitledWithItsLabel) {
  // The pointer is fixed so the placement cannot depend on wherever an earlier test left it.
  SetCursorPos(500, 400);
  const RCPtr<LControlDescriptor> descriptor = Plain(u"options", At(10, 20, 100, 50));
  Label(*descriptor, u"Options");
  // Default parameters make an owned window, placed 10 and 20 from the owner's client origin.
  const HWND window = Create(descriptor, {});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowRectOf(window), (RectT<LONG>{310, 220, 100, 50}));
  EXPECT_EQ(TitleOf(window), u"Options");
  // The two root windows are the owner's at index 0 and the new one at index 1.
  ASSERT_EQ(app_->GetRootWindows().GetCount(), 2u);
  const LRootWindow& rootWindow = *LRootWindow::From(app_->GetRootWindows().GetAt(1));
  ASSERT_TRUE(rootWindow.GetRootControl());
  EXPECT_EQ(rootWindow.GetRootControl()->GetName(), u"options");
}

TEST_F(RootWindowCreationTest, TheStyleFollowsTheParametersAndOnlyATopLevelWindowIsUnowned) {
  struct Case {
    const char* name;
    RootWindowParams params;
    LayoutEdit layout;
    DWORD style;
    DWORD extendedStyle;
    bool owned;
  };
  // A Fixed layout has its minimum equal to its maximum, so the window gets no WS_THICKFRAME. An
  // owned window never gets it, even with At's unlimited layout in the second case, while the
  // top-level one with that layout does. WS_EX_DLGMODALFRAME comes only with an owner.
  const Case cases[] = {
      {"owned with a system menu", {false, true, false, false}, Fixed(100, 50), WS_POPUP | WS_CAPTION | WS_SYSMENU,
       WS_EX_DLGMODALFRAME, true},
      {"owned never sizes", {false, false, true, true}, At(0, 0, 100, 50),
       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX, WS_EX_DLGMODALFRAME, true},
      {"top-level and resizable", {true, false, false, false}, At(0, 0, 100, 50),
       WS_POPUP | WS_CAPTION | WS_THICKFRAME, 0, false},
      {"top-level and fixed", {true, false, true, false}, Fixed(100, 50),
       WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 0, false},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const HWND window = Create(Plain(u"styled", each.layout), each.params);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~StyleBitsOfTheFramework, each.style);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)), each.extendedStyle);
    EXPECT_EQ(GetParent(window), each.owned ? OwnerHandle() : nullptr);
    // Each case's window is destroyed at once, so its handle leaves the way clear for the next
    // case.
    DestroyWindow(window);
  }
}

TEST_F(RootWindowCreationTest, HoldingOnTheScreenTestsLeftTopRightBottomInTurn) {
  struct Case {
    const char* name;
    RectT<LONG> window;
    RectT<LONG> screen;
    RectT<LONG> expected;
  };
  // The edges are checked left, top, right, then bottom. Past the right edge, 1800 + 300 = 2100
  // exceeds 1920, so x becomes 1920 - 300 = 1620. For the window wider than the screen, x first
  // moves from -10 to 0, then the right check sets 1920 - 2000 = -80. At the end of the range, the
  // window is likewise pulled back to 1920 - 100 = 1820.
  const Case cases[] = {
      {"inside", {100, 100, 300, 200}, VirtualScreen, {100, 100, 300, 200}},
      {"past the right edge", {1800, 100, 300, 200}, VirtualScreen, {1620, 100, 300, 200}},
      {"past the left edge", {-50, 100, 300, 200}, VirtualScreen, {0, 100, 300, 200}},
      {"past the bottom edge", {100, 1000, 300, 200}, VirtualScreen, {100, 880, 300, 200}},
      {"above the top", {100, -10, 300, 200}, VirtualScreen, {100, 0, 300, 200}},
      // The right edge's move comes after the left edge's.
      {"wider than the screen", {-10, 0, 2000, 100}, VirtualScreen, {-80, 0, 2000, 100}},
      {"a screen left of the primary", {-2000, 0, 100, 100}, {-1920, 0, 3840, 1080}, {-1920, 0, 100, 100}},
      {"at the end of the range", {INT32_MAX - 10, 0, 100, 100}, VirtualScreen, {1820, 0, 100, 100}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(ApplicationBase::HoldOnScreen(each.window, each.screen), each.expected);
  }
}

TEST_F(RootWindowCreationTest, AWindowPastTheScreensEdgeIsMovedBackOntoIt) {
  // 300 + 1500 = 1800 puts the right edge at 2100, so x is held at 1620; y is the owner's top,
  // 200.
  const HWND window = Create(Plain(u"wide", At(1500, 0, 300, 100)), {});
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowRectOf(window), (RectT<LONG>{1620, 200, 300, 100}));
}

TEST_F(RootWindowCreationTest, ALayoutFollowingItsControlSizesTheWindowToTheControl) {
  // The window is first placed without the limits; its control, with a child of 180 x 90, has them.
  // At the client origin the control keeps its bounds as it fills the window, which therefore
  // does not follow it by itself.
  struct Case {
    const char* name;
    LayoutEdit layout;
  };
  const Case cases[] = {
      {"grown to the children", FollowChildren(50, 40, false)},
      {"cut to the children", FollowChildren(300, 200, true)},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.name);
    const RCPtr<LControlDescriptor> descriptor = Plain(u"sized", each.layout);
    // The skin gives the control one 180 x 90 child, which is the extent that the "Children"
    // limits refer to.
    const RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(u"Day", u"Testing.Panel", u"", u"", u"");
    RCPtrArray<LControlDescriptor, 1, 0> children;
    children.AddItem(Plain(u"content", At(0, 0, 180, 90)));
    skin->SetSubControls(children);
    descriptor->SetSkin(skin);
    const HWND window = Create(descriptor, {});
    ASSERT_NE(window, nullptr);
    // The 50 x 40 minimum grows to 180 x 90, and the 300 x 200 maximum is cut to it; both cases
    // sit at the client origin (300, 200).
    EXPECT_EQ(WindowRectOf(window), (RectT<LONG>{300, 200, 180, 90}));
    DestroyWindow(window);
  }
}

TEST_F(RootWindowCreationTest, AControlThatCannotBeMadeLeavesNoWindow) {
  // "Testing.Nothing" has no create function, so no control is made and Create returns no window.
  EXPECT_EQ(Create(Describe(u"Testing.Nothing", u"nothing", At(0, 0, 100, 50)), {}), nullptr);
  ASSERT_EQ(app_->GetRootWindows().GetCount(), 2u) << "the window goes at its idle step";
  const HWND window = LRootWindow::From(app_->GetRootWindows().GetAt(1))->GetWindow();
  // The failed window's root entry and OS window stay until the application's idle step removes
  // both.
  app_->OnIdle(false);
  EXPECT_EQ(app_->GetRootWindows().GetCount(), 1u);
  EXPECT_FALSE(IsWindow(window));
}

TEST_F(RootWindowCreationTest, ANullDescriptorRaisesControlDescriptorIsNull) {
  try {
    Create(nullptr, {});
    // FAIL returns from the test, so the code after it runs only when an exception was caught.
    FAIL() << "no error raised";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find("Control descriptor is null"), std::string::npos) << error.what();
  }
  // The null descriptor adds no root window beside the owner's.
  EXPECT_EQ(app_->GetRootWindows().GetCount(), 1u);
}

TEST_F(RootWindowCreationTest, NoWindowWithoutAnOwner) {
  // Destroying the owner removes its root window, leaving none. A new window then has nothing to
  // be placed in or owned by, and Create makes none.
  owner_->DestroyWindow();
  ASSERT_EQ(app_->GetRootWindows().GetCount(), 0u);
  EXPECT_EQ(Create(Plain(u"alone", At(0, 0, 100, 50)), {}), nullptr);
  EXPECT_EQ(app_->GetRootWindows().GetCount(), 0u);
}

TEST_F(RootWindowCreationTest, ControlsAreMadeByRootNameWithoutWindow) {
  // The control is made by looking up the root name in the application's skin; a name with no root
  // gives null.
  const RCPtr<LControl> control = app_->CreateControl(u"settings");
  ASSERT_TRUE(control);
  EXPECT_EQ(control->GetName(), u"settings");
  EXPECT_FALSE(control->GetRootWindow());
  EXPECT_FALSE(control->GetParent());
  EXPECT_FALSE(app_->CreateControl(u"unknown"));
}

TEST_F(RootWindowCreationTest, ATopLevelWindowCoversItsControlWithoutOwner) {
  const RCPtr<LControl> control = app_->CreateControl(u"settings");
  ASSERT_TRUE(control);
  // The three flags are passed as they stand. The returned index is the new window's place among
  // the root windows, after the owner's at 0.
  const LONG index = app_->CreateTopLevelRootWindow(control, true, true, false);
  ASSERT_EQ(index, 1);
  const LRootWindow& rootWindow = *LRootWindow::From(app_->GetRootWindows().GetAt(1));
  const HWND window = rootWindow.GetWindow();
  EXPECT_EQ(GetParent(window), nullptr);
  // The control's layout has no limits: a top-level window sizes.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~StyleBitsOfTheFramework,
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_THICKFRAME);
  // Even without an owner, the placement uses the settings layout (10, 20) from the owner's client
  // origin.
  EXPECT_EQ(WindowRectOf(window), (RectT<LONG>{310, 220, 100, 50}));
  EXPECT_EQ(rootWindow.GetRootControl(), control);
}

TEST_F(RootWindowCreationTest, AModalRunAnswersTheDialogsResultWithTheOwnerKnowingItsModalChild) {
  const RCPtr<LControlDescriptor> descriptor = Describe(u"Testing.Dialog", u"question", At(0, 0, 120, 60));
  descriptor->SetCreateFunction(&LControl::Create<LDialog>);
  // The dialog is made straight from the factory with no parent, so RunModal has to give it its
  // window.
  const RCPtr<LControl> control = factory_->CreateControl(ConstRCPtr<LControlDescriptor>(descriptor), RCPtr<LControl>());
  auto* dialog = dynamic_cast<LDialog*>(control.Get());
  ASSERT_NE(dialog, nullptr);
  const LRootWindow& owner = *owner_->GetRootWindow();
  RCPtr<LRootWindow> childDuringRun;
  bool ownerEnabledDuringRun = true;
  // The hook runs from the modal loop's idle step. On its first call it records what the run has
  // set up and then ends the dialog with 7; the guard turns later calls into no-ops.
  app_->onIdle = [&] {
    if (childDuringRun) return;
    childDuringRun = owner.GetModalChild();
    ownerEnabledDuringRun = IsWindowEnabled(OwnerHandle()) != FALSE;
    dialog->EndDialog(7);
  };
  // RunModal returns the value that was passed to EndDialog.
  EXPECT_EQ(app_->RunModal(control, true), 7);
  ASSERT_TRUE(childDuringRun);
  EXPECT_EQ(childDuringRun->GetRootControl(), control);
  EXPECT_FALSE(ownerEnabledDuringRun);
  // After the run, the owner has no modal child and the run's window is gone.
  EXPECT_FALSE(owner.GetModalChild());
  EXPECT_EQ(app_->GetRootWindows().GetCount(), 1u) << "the run's window goes with its end";
}

TEST_F(RootWindowCreationTest, AModalRunWithoutAControlMakesNoWindow) {
  // A null control gets E_FAIL back and creates no root window.
  EXPECT_EQ(app_->RunModal(nullptr, true), E_FAIL);
  EXPECT_EQ(app_->GetRootWindows().GetCount(), 1u);
}

TEST_F(RootWindowCreationTest, MessageBoxesAreOwnedByTheWindowTheUserWorksInOnceTheMainWindowExists) {
  // This call drains any boxes recorded before the test, so each later take sees only its own box.
  Platform::Win32::TakeMessageBoxes();
  const auto ownerOfABox = [&] {
    app_->ShowMessageBox(u"text", u"caption", MB_OK);
    const std::vector<Platform::Win32::MessageBoxRecord> boxes = Platform::Win32::TakeMessageBoxes();
    // The -1 sentinel stands for anything other than exactly one box, so a wrong count cannot pass
    // as a null or real owner.
    return boxes.size() == 1 ? boxes[0].owner : reinterpret_cast<HWND>(-1);
  };
  CWinApp shell(u"Test");
  // With no main window set on the shell, the box has no owner.
  EXPECT_EQ(ownerOfABox(), nullptr);
  shell.m_pMainWnd = owner_;
  EXPECT_EQ(ownerOfABox(), owner_->GetSafeHwnd());
  const HWND options = Create(Plain(u"options", At(10, 20, 100, 50)), {});
  ASSERT_NE(options, nullptr);
  // Once the options window is active it becomes the application's active root window, and the box
  // is owned by it instead of the main window.
  SetActiveWindow(options);
  ASSERT_EQ(app_->GetActiveRootWindow(), app_->GetRootWindows().GetAt(1));
  EXPECT_EQ(ownerOfABox(), options);
  shell.m_pMainWnd = nullptr;
}

}  // namespace
}  // namespace Qv
