// Context menus and tooltips of controls made by the factory from the skin's "contextMenu" and
// "toolTip" descriptors.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Testing/DescribedControls.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Controls/Text/ToolTip.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gmock/gmock.h>

#include <climits>
#include <string>
#include <vector>

namespace QvContextMenuTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using String = Qv::LControl::String;
using ControlPtr = Qv::RCPtr<Qv::LControl>;
using DescriptorPtr = Qv::RCPtr<Qv::LControlDescriptor>;
using Log = std::vector<std::string>;

// A function-local static, so the one skin name shared by every descriptor and the skin is built
// once, on first use.
const Qv::AppSkinName& Skin() {
  static const Qv::AppSkinName skin(u"Test");
  return skin;
}

// A control that answers the menu's question for "NID_PASTE" (not available now) and logs the
// questions.
class MenuOwner : public Qv::LControl {
 public:
  using LControl::LControl;
  QVRESULT HandleMenuNotification(const Qv::ConstRCPtr<Qv::LMenuDescriptor>&, LONG index, const String& name,
                                  Qv::MenuItemState& state) override {
    // Logs each question as "index:name", for example "1:NID_PASTE" for the second item.
    asked.push_back(std::to_string(index) + ":" + name.ToNarrow().GetCString());
    // Every name but NID_PASTE returns nonzero, which the tests expect to leave that item's state
    // as it was.
    if (!(name == u"NID_PASTE")) return 1;
    state.enabled = false;
    return 0;
  }
  Log asked;
};

// A receiver that logs the names it gets.
class NameLog : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    names.push_back(Qv::LNotification::GetName(note).ToNarrow().GetCString());
  }
  Log names;
};

// Builds a descriptor of the given class and name in the test skin, with a layout that the edit
// callback fills before it is attached.
DescriptorPtr Root(const char16_t* className, const char16_t* name, const Qv::Testing::LayoutEdit& edit) {
  const DescriptorPtr descriptor(new Qv::LControlDescriptor(className, name, Skin()));
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  edit(*layout);
  descriptor->SetLayoutDescriptor(layout);
  return descriptor;
}

// Every entry keeps its text in the same slot of its texts map, the one slot these tests use.
Qv::RCPtr<Qv::LStringTable> Strings(std::initializer_list<std::pair<const char16_t*, const char16_t*>> entries) {
  Qv::LStringTable::EntryMap map;
  for (const auto& [id, text] : entries) map[id].texts[9] = text;
  return Qv::RCPtr<Qv::LStringTable>(new Qv::LStringTable(map));
}

// Appends the items in the order given, each enabled and unchecked; each pair is the notification
// name first and then the label.
Qv::RCPtr<Qv::LMenuDescriptor> Menu(std::initializer_list<std::pair<const char16_t*, const char16_t*>> items) {
  const Qv::RCPtr<Qv::LMenuDescriptor> menu(new Qv::LMenuDescriptor());
  for (const auto& [name, label] : items) menu->InsertItem(menu->GetItemCount(), label, name, true, false);
  return menu;
}

// Lists a menu level as "notification=label", for example "NID_CUT=Cut".
Log ItemNames(const Qv::LMenuDescriptor& menu) {
  Log names;
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
    const auto& item = menu.GetItems().GetAt(index);
    names.push_back(std::string(item->GetNotification().ToNarrow().GetCString()) + "=" +
                    item->GetLabel().ToNarrow().GetCString());
  }
  return names;
}

// An application whose skin has "contextMenu" and "toolTip" popups, and a window whose top-level
// control "top" (0, 0, 300, 300) holds the controls a test makes.
class ContextMenuTest : public ::testing::Test {
 protected:
  // The control classes and the application descriptor with the two popup roots are in place
  // before "top" is created, so every control made later can find its popups.
  ContextMenuTest()
      : app(new Qv::LTestApplication()),
        factory(Qv::LControlFactory::Create(u"Test")),
        window(new Qv::LRootWindow(nullptr)) {
    factory->RegisterControlClass(u"TestControl", &Qv::LControl::Create<MenuOwner>);
    factory->RegisterControlClass(u"PopupMenu", &Qv::LControl::Create<Qv::LPopupMenu>);
    factory->RegisterControlClass(u"ToolTip", &Qv::LControl::Create<Qv::LToolTip>);
    app->SetControlFactory(factory);
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> roots;
    roots.AddItem(Root(u"PopupMenu", u"contextMenu", Qv::Testing::At(0, 0, 80, 60)));
    roots.AddItem(Root(u"ToolTip", u"toolTip", Qv::Testing::At(0, 0, 60, 20)));
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
    skins.AddItem(Qv::LAppSkin::Create(Skin(), nullptr, nullptr, roots));
    factory->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", skins));
    top = factory->CreateControl(Root(u"TestControl", u"top", Qv::Testing::At(0, 0, 300, 300)), window);
    window->SetRootControl(top);
    Qv::Testing::DescribeWithLooks(top, Qv::Testing::At(0, 0, 300, 300), {0xFF808080});
    top->SelectLook(0);
  }
  // Undoes the setup in reverse: the window lets go of its root control before the descriptor and
  // the factory are taken away.
  ~ContextMenuTest() override {
    window->SetRootControl(nullptr);
    factory->SetApplicationDescriptor(nullptr);
    app->SetControlFactory(nullptr);
  }

  // A child of the parent made by the factory with one opaque look, the string table and create
  // parameters given.
  Qv::RCPtr<MenuOwner> Make(const ControlPtr& parent, const char16_t* name, const Qv::Testing::LayoutEdit& edit,
                            const Qv::RCPtr<Qv::LStringTable>& strings = nullptr, bool useParentToolTip = false) {
    // Placed by the looks' descriptor below, so that the looks take the control's size.
    const DescriptorPtr descriptor = Root(u"TestControl", name, [](Qv::LLayoutDescriptor&) {});
    // A null table leaves the control without strings, so it builds no menus and has no tooltip
    // text.
    descriptor->SetStringTable(strings);
    if (useParentToolTip) {
      Qv::LCreateParamTable::ParamMap params;
      // Asks the control to defer to its parent's tooltip; the value is passed as the text "true"
      // of type "String".
      params[u"USE_PARENT_TOOLTIP"] = {u"true", u"String"};
      descriptor->SetCreateParams(Qv::LCreateParamTable::Create(params));
    }
    const ControlPtr control = factory->CreateControl(descriptor, parent);
    Qv::Testing::DescribeWithLooks(control, edit, {0xFF808080});
    // A control made already keeps its (empty) choice of look.
    control->SelectLook(0);
    // Yields a null pointer if the factory made a control of another class.
    return Qv::RCPtr<MenuOwner>(dynamic_cast<MenuOwner*>(control.Get()));
  }

  // Sends the two button events of one click, first with 0 and then with 1, at the same window
  // point.
  void Click(LONG button, LONG x, LONG y) {
    window->OnMouseButton(0, button, 0, {x, y}, 0);
    window->OnMouseButton(1, button, 0, {x, y}, 0);
  }

  Qv::RCPtr<Qv::LFrameworkApp> app;
  Qv::RCPtr<Qv::LControlFactory> factory;
  Qv::RCPtr<Qv::LRootWindow> window;
  ControlPtr top;
};

TEST_F(ContextMenuTest, ARightClickWithoutMenuOpensNothing) {
  // The point (20, 20) lies inside this control at (10, 10, 50, 50), so the click lands on it.
  const ControlPtr control = Make(top, u"plain", Qv::Testing::At(10, 10, 50, 50));
  const Qv::RCPtr<NameLog> log(new NameLog());
  log->RegisterForNotification(control, Qv::NID_RIGHT_CLICK);
  Click(Qv::LControl::RightButton, 20, 20);
  // The click notification is still sent when there is no menu to open.
  EXPECT_THAT(log->names, ElementsAre("NID_RIGHT_CLICK"));
  EXPECT_FALSE(control->GetChild(u"contextMenu"));
  // Drops the registration before the log and the control go out of scope.
  log->UnregisterForAllNotifications();
}

// The click notification comes first, then the menu opens; the menu asks its control about the
// items from the last to the first, and an item the control does not know keeps its state.
TEST_F(ContextMenuTest, ARightClickOpensTheMenuAfterTheNotification) {
  const Qv::RCPtr<MenuOwner> control = Make(top, u"owner", Qv::Testing::At(10, 10, 50, 50));
  const Qv::RCPtr<Qv::LMenuDescriptor> menu = Menu({{u"NID_COPY", u"Copy"}, {u"NID_PASTE", u"Paste"}});
  control->SetContextMenuDescriptor(menu);
  const Qv::RCPtr<NameLog> receiver(new NameLog());
  control->SetMenuNotificationReceiver(receiver);
  // Notes whether the menu was open when the click notification came.
  struct ClickLog : NameLog {
    void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                             const Qv::ConstNotificationRCPtr& note) override {
      names.push_back(control->GetChild(u"contextMenu") ? "menu open" : "no menu yet");
      NameLog::ReceiveNotification(distributor, note);
    }
    ControlPtr control;
  };
  const Qv::RCPtr<ClickLog> log(new ClickLog());
  log->control = control;
  log->RegisterForNotification(control, Qv::NID_RIGHT_CLICK);
  Click(Qv::LControl::RightButton, 20, 20);
  const auto* popup = dynamic_cast<Qv::LPopupMenu*>(control->GetChild(u"contextMenu").Get());
  ASSERT_NE(popup, nullptr);
  // The notification came while no popup existed yet, so the menu opens only after it.
  EXPECT_THAT(log->names, ElementsAre("no menu yet", "NID_RIGHT_CLICK"));
  EXPECT_TRUE(popup->IsVisible());
  ASSERT_TRUE(popup->GetMenu());
  // The popup holds a copy of the menu rather than the control's own descriptor, so changes to
  // availability stay inside the popup.
  EXPECT_NE(popup->GetMenu().Get(), menu.Get()) << "the popup shows a copy of its own";
  EXPECT_EQ(popup->GetMenu()->GetItemCount(), 2u);
  EXPECT_EQ(popup->GetReceiver().Get(), receiver.Get());
  // Two items are asked about from the last to the first: index 1 (NID_PASTE) and then index 0
  // (NID_COPY).
  EXPECT_THAT(control->asked, ElementsAre("1:NID_PASTE", "0:NID_COPY"));
  EXPECT_TRUE(popup->CanSelectItem(0));
  // The owner answered NID_PASTE with "not enabled", so item 1 cannot be chosen, while item 0
  // keeps its enabled state.
  EXPECT_FALSE(popup->CanSelectItem(1));
  EXPECT_TRUE(menu->GetItems().GetAt(1)->IsEnabled()) << "the control's descriptor is not changed";
  log->UnregisterForAllNotifications();
  // Releases the log's reference to the control before both go out of scope.
  log->control = nullptr;
}

// Item commands with a hot key stay reachable while the menu is attached: a notification of the
// item's name reaches the receiver of the hot-key table that knows it.
TEST_F(ContextMenuTest, ReattachingGivesUpTheOldSubscriptionsBeforeTakingTheNew) {
  const Qv::RCPtr<MenuOwner> control = Make(top, u"owner", Qv::Testing::At(10, 10, 50, 50));
  const Qv::RCPtr<NameLog> receiver(new NameLog());
  const Qv::RCPtr<Qv::LGlobalHotKeyManager> keys(new Qv::LGlobalHotKeyManager(receiver));
  keys->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+C"), u"NID_COPY");
  keys->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+V"), u"NID_PASTE");
  window->SetHotKeys(keys);
  // Clears the receiver's log, hands the named notification straight to the control and returns
  // only what reached the receiver.
  const auto deliver = [&](const char16_t* name) {
    receiver->names.clear();
    control->ReceiveNotification(nullptr, Qv::LNotification::Create(name));
    return receiver->names;
  };
  // Before any menu is attached, the control passes NID_COPY to no one, even though the hot-key
  // table knows the name.
  EXPECT_THAT(deliver(u"NID_COPY"), IsEmpty());
  // Only NID_COPY has a hot key; NID_NO_KEY is in no table, so it gains no subscription.
  EXPECT_EQ(control->SetContextMenuDescriptor(Menu({{u"NID_COPY", u"Copy"}, {u"NID_NO_KEY", u"Other"}})), 0);
  EXPECT_THAT(deliver(u"NID_COPY"), ElementsAre("NID_COPY"));
  control->SetContextMenuDescriptor(Menu({{u"NID_COPY", u"Copy"}, {u"NID_PASTE", u"Paste"}}));
  // NID_COPY is in both the old menu and the new one; it still arrives exactly once, because the
  // old subscriptions are dropped before the new ones are taken.
  EXPECT_THAT(deliver(u"NID_COPY"), ElementsAre("NID_COPY")) << "kept: the old ones went first";
  EXPECT_THAT(deliver(u"NID_PASTE"), ElementsAre("NID_PASTE"));
  // A null descriptor detaches the menu and gives up every subscription it held.
  control->SetContextMenuDescriptor(nullptr);
  EXPECT_THAT(deliver(u"NID_COPY"), IsEmpty());
  EXPECT_THAT(deliver(u"NID_PASTE"), IsEmpty());
}

TEST_F(ContextMenuTest, StringTablesGiveOneMenuOrOnePerGroup) {
  struct Case {
    const char* name;
    Qv::RCPtr<Qv::LStringTable> strings;
    std::vector<Log> menus;
  };
  // Keys of the form CONTEXT_MENU.<index>.<name> make one menu. A suffix after CONTEXT_MENU names
  // a group, and groups whose names differ only in case ("b" and "B") stay apart. "B" (0x42) sorts
  // before "b" (0x62), so its menu comes first. A key with no dot after the prefix, such as
  // CONTEXT_MENUX, adds nothing, and entries without the prefix, such as LABEL, are ignored.
  const Case cases[] = {
      {"plain",
       Strings({{u"CONTEXT_MENU.0.NID_CUT", u"Cut"}, {u"CONTEXT_MENU.1.NID_COPY", u"Copy"}, {u"LABEL", u"x"}}),
       {{"NID_CUT=Cut", "NID_COPY=Copy"}}},
      {"groups", Strings({{u"CONTEXT_MENU_b.0.NID_ONE", u"One"}, {u"CONTEXT_MENU_B.0.NID_TWO", u"Two"},
                          {u"CONTEXT_MENU_b.1.NID_THREE", u"Three"}, {u"CONTEXT_MENUX", u"no dot"}}),
       {{"NID_TWO=Two"}, {"NID_ONE=One", "NID_THREE=Three"}}},
      {"none", Strings({{u"LABEL", u"x"}}), {}},
      {"no table", nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ControlPtr control = Make(top, u"owner", Qv::Testing::At(0, 0, 10, 10), c.strings);
    Qv::RCPtrArray<Qv::LMenuDescriptor, 1, 0> menus;
    // Every case expects a result of 1, including those that build no menu at all.
    EXPECT_EQ(control->BuildMenusFromStringTable(menus), 1);
    std::vector<Log> built;
    for (ULONG index = 0; index < menus.GetCount(); ++index) built.push_back(ItemNames(*menus.GetAt(index)));
    EXPECT_EQ(built, c.menus);
    // Destroys each case's control, so the cases do not pile up children under "top".
    control->Destroy();
  }
}

// The tooltip is made under the control that shows it, so hiding looks there; a control below
// the top of the tree used to keep its tooltip up. The control removes the hidden tip at its idle
// pass.
TEST_F(ContextMenuTest, AToolTipShownByAnInnerControlIsTakenDown) {
  // The panel is an inner control, so the tooltip's control sits two levels below "top".
  const ControlPtr panel = Make(top, u"panel", Qv::Testing::At(0, 0, 200, 200));
  const ControlPtr control = Make(panel, u"tipped", Qv::Testing::At(10, 10, 50, 50), Strings({{u"TOOLTIP", u"Tip"}}));
  EXPECT_EQ(control->CreateToolTip(true), 0);
  const ControlPtr shown = control->GetChild(u"toolTip");
  ASSERT_TRUE(dynamic_cast<Qv::LToolTip*>(shown.Get()));
  EXPECT_EQ(shown->GetText(), u"Tip");
  // The tooltip expects the highest possible z-order, so no sibling can be drawn over it.
  EXPECT_EQ(shown->GetLayout()->ZOrder, INT_MAX) << "above every sibling";
  EXPECT_EQ(control->CreateToolTip(false), 0);
  EXPECT_FALSE(shown->IsVisible());
  // Hiding leaves the tip as one of the control's popups until the idle pass.
  EXPECT_EQ(control->GetPopupCount(), 1u);
  // A second hide of an already hidden tip must not hand it back again.
  EXPECT_EQ(control->CreateToolTip(false), 0);
  EXPECT_EQ(control->GetPopupCount(), 1u) << "handed back once";
  // The idle pass is where the hidden tip is removed from its parent.
  window->OnIdle(true);
  EXPECT_FALSE(control->GetChild(u"toolTip"));
  EXPECT_FALSE(shown->GetParent());
}

TEST_F(ContextMenuTest, HoverShowsTheParentsToolTipForAChildThatDefersToIt) {
  const ControlPtr panel = Make(top, u"panel", Qv::Testing::At(0, 0, 200, 100), Strings({{u"TOOLTIP", u"Panel"}}));
  Make(panel, u"first", Qv::Testing::At(0, 0, 50, 50), nullptr, true);
  Make(panel, u"second", Qv::Testing::At(100, 0, 50, 50), nullptr, true);
  // (10, 10) is inside "first" and (110, 10) is inside "second"; both defer to the panel's tooltip
  // text "Panel".
  window->OnMouseMove({10, 10}, 0, 0);
  const ControlPtr shown = panel->GetChild(u"toolTip");
  ASSERT_TRUE(shown);
  window->OnMouseMove({110, 10}, 0, 0);
  EXPECT_EQ(panel->GetChild(u"toolTip").Get(), shown.Get()) << "the same tooltip stays up";
  // (10, 250) lies below the panel, whose height is 100, but still inside "top", so the hover has
  // left every control that shows the panel's tip.
  window->OnMouseMove({10, 250}, 0, 0);
  window->OnIdle(true);
  EXPECT_FALSE(panel->GetChild(u"toolTip"));
  EXPECT_FALSE(window->GetToolTipControl());
}

TEST_F(ContextMenuTest, NoPopupDescriptorShowsNothing) {
  // Without the application descriptor there are no "contextMenu" or "toolTip" popup descriptors
  // to build from.
  factory->SetApplicationDescriptor(nullptr);
  const Qv::RCPtr<MenuOwner> control = Make(top, u"owner", Qv::Testing::At(10, 10, 50, 50), Strings({{u"TOOLTIP", u"Tip"}}));
  EXPECT_EQ(control->ShowContextMenu(Menu({{u"NID_COPY", u"Copy"}})), 0);
  EXPECT_EQ(control->CreateToolTip(true), 0);
  // Both calls return 0 but make no child, so a missing popup descriptor is not an error.
  EXPECT_EQ(control->GetChildren().Count(), 0u);
}

TEST_F(ContextMenuTest, ALookWithoutTextDescriptorNeverClipsTheLabel) {
  // A 4 by 4 control whose look has no text descriptor; the long label below must still count as
  // unclipped.
  const ControlPtr control = Make(top, u"label", Qv::Testing::At(0, 0, 4, 4));
  control->SetText(String(u"a label far wider than four pixels could ever show"));
  EXPECT_FALSE(control->IsTextClipped());
}

}  // namespace
}  // namespace QvContextMenuTests
