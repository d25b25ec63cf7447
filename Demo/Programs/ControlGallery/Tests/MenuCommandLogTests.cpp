// The gallery's context menus from the controls' string tables: attached where a control asks for
// none of its own, opened by a right click, their chosen commands logged; a menu bar's commands
// logged as the window's queue delivers them. Headless.
#include "Demo/Programs/ControlGallery/MenuCommandLog.h"
#include "Demo/Programs/ControlGallery/Tests/LogFile.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltMenus.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace DemoTests {
namespace {

using Strings = std::initializer_list<std::pair<const char16_t*, const char16_t*>>;

// This is a function-local static, so every descriptor and the application skin share one name
// object, built on first use.
const Qv::AppSkinName& Skin() {
  static const Qv::AppSkinName skin(u"Test");
  return skin;
}

// Builds a descriptor placed at the origin with the given size. A string table is attached only
// when strings are given, so a control described without strings has no table at all.
Qv::RCPtr<Qv::LControlDescriptor> Describe(const char16_t* className, const char16_t* name, double width,
                                           double height, Strings strings = {}) {
  const Qv::RCPtr<Qv::LControlDescriptor> descriptor(new Qv::LControlDescriptor(className, name, Skin()));
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  Qv::Testing::At(0, 0, width, height)(*layout);
  descriptor->SetLayoutDescriptor(layout);
  if (strings.size() > 0) {
    Qv::LStringTable::EntryMap map;
    for (const auto& [id, text] : strings) map[id].texts[9] = text;
    descriptor->SetStringTable(Qv::RCPtr<Qv::LStringTable>(new Qv::LStringTable(map)));
  }
  return descriptor;
}

// A skin with the "contextMenu" popup, and a window whose top-level control "top" has no menu
// entries in its string table and whose child "owner" has two.
class MenuCommandLogTest : public ::testing::Test {
 protected:
  // The file check comes first, so a failed log file stops setup before anything is built. Both
  // control classes are registered, and the application descriptor holding the popup root is set,
  // before this factory creates either control.
  void SetUp() override {
    ASSERT_TRUE(file_.IsOpen());
    factory_->RegisterControlClass(u"TestControl", &Qv::LControl::Create<Qv::LControl>);
    factory_->RegisterControlClass(u"PopupMenu", &Qv::LControl::Create<Qv::LPopupMenu>);
    app_->SetControlFactory(factory_);
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> roots;
    // Focusable, so that keys reach the open menu.
    const Qv::RCPtr<Qv::LControlDescriptor> menu = Describe(u"PopupMenu", u"contextMenu", 80, 60);
    Qv::LCreateParamTable::ParamMap params;
    params[u"NOT_FOCUSABLE"] = {u"false", u"bool"};
    menu->SetCreateParams(Qv::LCreateParamTable::Create(params));
    roots.AddItem(menu);
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
    skins.AddItem(Qv::LAppSkin::Create(Skin(), nullptr, nullptr, roots));
    factory_->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", skins));
    top_ = factory_->CreateControl(Describe(u"TestControl", u"top", 300, 300), window_);
    window_->SetRootControl(top_);
    Qv::Testing::DescribeWithLooks(top_, Qv::Testing::At(0, 0, 300, 300), {0xFF808080});
    top_->SelectLook(0);
    // Owner sits at (10, 10) inside top and is 200 wide, so the click at (100, 100) in the first
    // test lands on it. Its two CONTEXT_MENU entries become menu items and LABEL does not.
    owner_ = factory_->CreateControl(
        Describe(u"TestControl", u"owner", 200, 200,
                 {{u"CONTEXT_MENU.0.NID_A", u"Open"}, {u"CONTEXT_MENU.1.NID_B", u"Save"}, {u"LABEL", u"Owner"}}),
        top_);
    Qv::Testing::DescribeWithLooks(owner_, Qv::Testing::At(10, 10, 200, 200), {0xFF808080});
    owner_->SelectLook(0);
  }
  // Releases what SetUp attached, in reverse order, so the window, factory and application no
  // longer hold the controls or the descriptor when the members are destroyed.
  void TearDown() override {
    window_->SetRootControl(nullptr);
    top_ = owner_ = nullptr;
    factory_->SetApplicationDescriptor(nullptr);
    app_->SetControlFactory(nullptr);
  }

  // Declared first, so it is destroyed last, after every member that could write to its log.
  LogFile file_;
  Qv::RCPtr<Qv::LFrameworkApp> app_{new Qv::LTestApplication()};
  Qv::RCPtr<Qv::LControlFactory> factory_{Qv::LControlFactory::Create(u"Test")};
  Qv::RCPtr<Qv::LRootWindow> window_{new Qv::LRootWindow(nullptr)};
  Qv::RCPtr<Qv::LControl> top_;
  Qv::RCPtr<Qv::LControl> owner_;
};

TEST_F(MenuCommandLogTest, ARightClickOpensTheStringTablesMenuAndItsChosenCommandIsLogged) {
  const Qv::RCPtr<Demo::LMenuCommandLog> commands(new Demo::LMenuCommandLog(file_.Log()));
  // Attach walks the tree from top and returns how many controls got a menu. Owner has two entries
  // and top has none, so the count is 1.
  EXPECT_EQ(commands->Attach(top_), 1u);
  ASSERT_TRUE(owner_->GetContextMenuDescriptor());
  EXPECT_EQ(owner_->GetContextMenuDescriptor()->GetItemCount(), 2u);
  EXPECT_FALSE(top_->GetContextMenuDescriptor()) << "no entries, no menu";

  // Two right-button events at (100, 100), a point inside owner. After them the popup shows as
  // owner's child named contextMenu.
  window_->OnMouseButton(0, Qv::LControl::RightButton, 0, {100, 100}, 0);
  window_->OnMouseButton(1, Qv::LControl::RightButton, 0, {100, 100}, 0);
  const Qv::RCPtr<Qv::LControl> shown = owner_->GetChild(u"contextMenu");
  auto* popup = dynamic_cast<Qv::LPopupMenu*>(shown.Get());
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_EQ(window_->GetFocusedControl().Get(), shown.Get()) << "keys go to the open menu";
  // Selecting item 1 and pressing Return chooses the second entry. The log line therefore names
  // the ID taken from its string-table key, NID_B, with index 1.
  popup->SelectRange(1, -1, true);
  window_->OnKeyEvent(Qv::RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(u"VKEY_RETURN"), 1)));
  EXPECT_EQ(file_.Logged(), "menu NID_B index 1\n");
  EXPECT_FALSE(popup->IsVisible()) << "a chosen command closes the menu";
}

// A control that attached a menu of its own keeps it.
TEST_F(MenuCommandLogTest, AControlsOwnMenuIsKept) {
  const Qv::RCPtr<Qv::LMenuDescriptor> own(new Qv::LMenuDescriptor());
  own->InsertItem(0, u"Own", u"NID_OWN", true, false);
  owner_->SetContextMenuDescriptor(own);
  const Qv::RCPtr<Demo::LMenuCommandLog> commands(new Demo::LMenuCommandLog(file_.Log()));
  // Attach leaves alone a control that already has a menu and does not count it. So it returns 0,
  // and owner still holds the same descriptor.
  EXPECT_EQ(commands->Attach(owner_), 0u);
  EXPECT_EQ(owner_->GetContextMenuDescriptor().Get(), own.Get());
}

// A menu bar's top menus post to the window's queue: a command is logged when the window's idle
// step delivers it, not when it is posted. Submenu entries count; a submenu opener posts nothing.
TEST_F(MenuCommandLogTest, AMenuBarsCommandIsLoggedWhenTheWindowsIdleStepDeliversIt) {
  Qv::Testing::MainMenuRecipe recipe;
  recipe.fixedMenus = {};
  // MENU_LABEL.0 and .1 make two top menus. CONTEXT_MENU_A holds Open and the submenu opener
  // "more.", whose entry Inner is keyed under CONTEXT_MENU_A.more. CONTEXT_MENU_B holds Zoom.
  recipe.strings = {{u"MENU_LABEL.0", u"File"},
                    {u"MENU_LABEL.1", u"View"},
                    {u"CONTEXT_MENU_A.0.NID_OPEN", u"Open"},
                    {u"CONTEXT_MENU_A.1.more.", u"More"},
                    {u"CONTEXT_MENU_A.more.0.NID_INNER", u"Inner"},
                    {u"CONTEXT_MENU_B.0.NID_ZOOM", u"Zoom"}};
  const Qv::RCPtr<Qv::LMainMenu> bar(
      dynamic_cast<Qv::LMainMenu*>(factory_->CreateControl(Qv::Testing::DescribeMainMenu(recipe), top_).Get()));
  ASSERT_TRUE(bar);
  ASSERT_EQ(bar->GetTopMenuCount(), 2);
  const Qv::RCPtr<Demo::LMenuCommandLog> commands(new Demo::LMenuCommandLog(file_.Log()));
  EXPECT_EQ(commands->WatchMenuBars(window_, top_), 3u) << "Open, Inner and Zoom";

  const Qv::RCPtr<Qv::LPopupMenu> view = bar->GetTopMenuControl(1)->GetPopupMenu();
  ASSERT_TRUE(view && view->GetReceiver()) << "the bar's menus post to the window";
  // Sends by hand what choosing item 0 of the View menu would send: the command notification,
  // carrying an activation parameter that names the menu and index 0.
  const Qv::ConstRCPtr<Qv::LRefCountedObject> chosen(new Qv::LMenuActivationParam(view->GetMenu(), 0));
  view->GetReceiver()->ReceiveNotification(nullptr, Qv::LNotification::Create(u"NID_ZOOM", chosen));
  EXPECT_EQ(file_.Logged(), "") << "posted, not yet delivered";
  window_->OnIdle(true);
  EXPECT_EQ(file_.Logged(), "window command NID_ZOOM index 0\n");
  // Drops the registrations made by WatchMenuBars before TearDown releases the window and the
  // controls.
  commands->UnregisterForAllNotifications();
}

}  // namespace
}  // namespace DemoTests
