// The popup menu: rows, measures, hot-key texts and item states, then opening at the pointer,
// submenus on the idle timer, keys, closing and the order of a chosen entry's notifications.
// Headless, on virtual time.
#include "Device/QvFramework/Application/ApplicationStatusBar.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Platform/Win32/Windows/Input.h"

#include <gmock/gmock.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace QvPopupMenuTests {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Qv::RCPtr;
using Qv::Testing::ListRecipe;
using Log = std::vector<std::string>;
using String = Qv::LControl::String;
using Entries = std::vector<std::pair<std::u16string, std::u16string>>;

// Converts framework strings for the std::string logs and comparisons.
std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

// The recording renderer measures every character this wide.
constexpr LONG Advance = Qv::LRecordingRenderer::Advance;

// A status bar that logs the texts queued for it.
class StatusLog : public Qv::IApplicationStatusBar {
 public:
  // Both ways of setting text land in the same log.
  QVRESULT SetTextImmediately(const String& text) override { return QueueText(text); }
  QVRESULT QueueText(const String& text) override {
    // An empty text, which resets the bar, is logged as "(idle)" so that resets can be seen in the
    // log.
    texts.push_back(text.IsEmpty() ? "(idle)" : Narrow(text));
    return 0;
  }
  String GetIdleText() const override { return String(); }
  Log texts;
};

class StatusApplication : public Qv::LTestApplication {
 public:
  // Hands the same StatusLog to every caller, so the tests read everything queued in app_->status.
  RCPtr<Qv::IApplicationStatusBar> GetStatusBar() const override { return status; }
  RCPtr<StatusLog> status{new StatusLog()};
};

// The control a menu works for: it disables "NID_OFF" and renames "NID_RENAME" each time a menu
// asks, and logs what it is asked.
class MenuOwner : public Qv::LControl {
 public:
  using LControl::LControl;
  // Logs "index:name" before changing anything. It returns 0 for the two names it changes and 1
  // for every other name.
  QVRESULT HandleMenuNotification(const Qv::ConstRCPtr<Qv::LMenuDescriptor>&, LONG index, const String& name,
                                  Qv::MenuItemState& state) override {
    asked.push_back(std::to_string(index) + ":" + Narrow(name));
    if (name == u"NID_OFF") state.enabled = false;
    if (name == u"NID_RENAME") state.label = rename;
    return name == u"NID_OFF" || name == u"NID_RENAME" ? 0 : 1;
  }
  Log asked;
  String rename = u"Renamed";
};

// Logs the names of the notifications it gets, with the menu parameter's index when there is one.
class NameLog : public Qv::LNotificationClient {
 public:
  explicit NameLog(Log* log, std::string prefix = "") : log_(log), prefix_(std::move(prefix)) {}
  // An entry is the prefix plus the notification name. A menu parameter adds " #index" and keeps
  // its Menu, so tests can compare descriptors by identity.
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr& note) override {
    std::string entry = prefix_ + Narrow(Qv::LNotification::GetName(note));
    if (const auto* param = note->GetParameterAs<Qv::LMenuActivationParam>()) {
      entry += " #" + std::to_string(param->Index);
      menus.push_back(param->Menu);
    }
    log_->push_back(entry);
  }
  std::vector<Qv::ConstRCPtr<Qv::LMenuDescriptor>> menus;

 private:
  // Not owned: it points at the fixture's log_, which has to outlive this client.
  Log* log_;
  std::string prefix_;
};

// A popup of 100 x 100 with rows 20 high: check box 12 wide at the left, hot-key label 30 wide at
// the right.
RCPtr<Qv::LControlDescriptor> DescribePopup(bool hotKeyLabel, const Qv::Testing::TextPairs& strings = {}) {
  // The recipe name "contextMenu" is the child name the tests look up under the owner. The two
  // create functions make the factory build an LPopupMenu whose rows are LMenuListBoxItem.
  ListRecipe recipe = Qv::Testing::CheckedListRecipe();
  recipe.name = u"contextMenu";
  recipe.listCreate = &Qv::LControl::Create<Qv::LPopupMenu>;
  recipe.rowCreate = &Qv::LControl::Create<Qv::LMenuListBoxItem>;
  recipe.strings = strings;
  const RCPtr<Qv::LControlDescriptor> popup = Qv::Testing::DescribeList(recipe);
  if (!hotKeyLabel) return popup;
  const auto& children = *popup->GetSkin()->GetSubControls();
  for (ULONG index = 0; index < children.GetCount(); ++index) {
    const RCPtr<Qv::LControlDescriptor> row = children.GetAt(index);
    // Only the "templateItem" row gets the extra label. Its parts are copied into a new array, the
    // label is appended, and the copy replaces the row's sub-controls.
    if (!(row->GetName() == u"templateItem")) continue;
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> parts;
    const auto& own = *row->GetSkin()->GetSubControls();
    for (ULONG part = 0; part < own.GetCount(); ++part) parts.AddItem(own.GetAt(part));
    // 30 wide at the row's right edge, however wide the row grows.
    parts.AddItem(Qv::Testing::DescribeListPart(u"hotKeyLabel", &Qv::LControl::Create<Qv::LLabel>,
                                                [](Qv::LLayoutDescriptor& l) {
                                                  Qv::Testing::At(0, 0, 30, 20)(l);
                                                  // A relative offset of 1.0 with −30 absolute puts x
                                                  // at the row width minus 30. On a 100-wide row the
                                                  // label spans 70 to 100.
                                                  l.XPosition.RelativeOffset = 1.0f;
                                                  l.XPosition.AbsoluteOffset = -30;
                                                },
                                                1));
    row->GetSkin()->SetSubControls(parts);
  }
  return popup;
}

RCPtr<Qv::LMenuDescriptor> MenuOf(const Entries& entries) {
  Qv::LMenuDescriptor::StringPairs pairs;
  // Each id and text becomes one entry. In these tests an id ending "-" is a separator, one ending
  // "." opens the items whose ids start with that prefix, and "label|status" splits a text into
  // label and status text.
  for (const auto& [id, text] : entries) pairs.AddItem({id.c_str(), text.c_str()});
  return Qv::LMenuDescriptor::CreateFromStringPairs(pairs);
}

class PopupMenuTest : public ::testing::Test {
 protected:
  // The factory goes on the app before any control is created. The owner is made under the
  // window's top control, with a string table that maps "LHK.NID_OWN" to Ctrl+O. The hot-key
  // manager is installed on the app before any popup looks keys up.
  PopupMenuTest() {
    app_->SetControlFactory(factory_);
    window_ = std::make_unique<Qv::Testing::ControlWindow>();
    SetWindowSize(1024, 768);
    const RCPtr<Qv::LControlDescriptor> owner =
        Qv::Testing::DescribeListPart(u"owner", &Qv::LControl::Create<MenuOwner>, Qv::Testing::At(0, 0, 300, 300), 1);
    Qv::LStringTable::EntryMap keys;
    keys[u"LHK.NID_OWN"] = Qv::LStringTable::Entry{u"Ctrl+O", {{9, u"Ctrl+O"}}};
    owner->SetStringTable(Qv::LStringTable::Create(keys));
    // The cast gives null if the factory built another type, and the owner-based tests would then
    // fail.
    owner_ = RCPtr<MenuOwner>(dynamic_cast<MenuOwner*>(factory_->CreateControl(owner, window_->top).Get()));
    global_ = new Qv::LGlobalHotKeyManager(nullptr);
    app_->SetGlobalHotKeys(global_);
    receiver_ = new NameLog(&log_, "receiver:");
  }
  // Teardown runs in reverse: listeners unregister first, then the global hot keys go, the owner
  // is dropped before the window, and the factory is cleared last.
  ~PopupMenuTest() override {
    for (const auto& [distributor, client] : listeners_) client->UnregisterForAllNotifications();
    app_->SetGlobalHotKeys(nullptr);
    owner_ = nullptr;
    window_.reset();
    app_->SetControlFactory(nullptr);
  }

  // A popup under the owner showing the menu (not yet open), the receiver set unless asked not to.
  RCPtr<Qv::LPopupMenu> MakePopup(const Entries& entries, bool hotKeyLabel = true, bool withReceiver = true) {
    // The popup is created as a child of owner_.
    const RCPtr<Qv::LControl> control = factory_->CreateControl(DescribePopup(hotKeyLabel), owner_);
    const RCPtr<Qv::LPopupMenu> popup(dynamic_cast<Qv::LPopupMenu*>(control.Get()));
    EXPECT_TRUE(popup);
    if (!popup) return popup;
    if (withReceiver) {
      // The receiver and the owner's item updater are set before the descriptor. Without them the
      // popup has no receiver, which is the state SetReceiverIfNone is tested from.
      popup->SetNotificationReceiver(receiver_);
      popup->SetItemUpdater(owner_->GetMenuItemUpdater());
    }
    EXPECT_GE(popup->SetMenuDescriptor(MenuOf(entries)), 0);
    return popup;
  }
  // Logs the notification from the distributor with the prefix.
  void Listen(const Qv::NotificationDistributorRCPtr& distributor, const WCHAR* name, const std::string& prefix) {
    // listeners_ keeps the client alive until teardown unregisters it.
    const RCPtr<NameLog> client(new NameLog(&log_, prefix));
    client->RegisterForNotification(distributor, name);
    listeners_.emplace_back(distributor, client);
  }
  void Key(const RCPtr<Qv::LControl>& control, const char16_t* key) {
    control->OnKey(RCPtr<Qv::LKeyParam>(new Qv::LKeyParam(Qv::KeyCode::Parse(key), 1)));
  }
  void Resize(const RCPtr<Qv::LControl>& control, double width, double height) {
    // Axis 0 is width and axis 1 is height. The position is kept and only the absolute size is
    // replaced.
    for (LONG axis = 0; axis < 2; ++axis) {
      Qv::LayoutPosition position;
      Qv::LayoutSize size;
      ASSERT_GE(control->GetPlacement(axis, position, size), 0);
      size.AbsoluteOffset = axis == 0 ? width : height;
      control->SetPlacement(axis, position, size);
    }
  }
  // The window's client size, which follows its top-level control's.
  void SetWindowSize(LONG width, LONG height) {
    Resize(window_->top, width, height);
    // The layout runs before the window rect is set, and the assertion checks that the client size
    // followed.
    window_->Idle();
    window_->window->SetWindowRect({0, 0, width, height});
    ASSERT_EQ(window_->window->GetClientSize(), (Qv::PointT<LONG>{width, height}));
  }
  // The pointer over the middle of the popup's row showing the item.
  void PointAt(const RCPtr<Qv::LPopupMenu>& popup, ULONG index) {
    const auto row = popup->GetItemRect(index);
    const Qv::PointT<double> origin = popup->GetPositionInRoot();
    // The row rect is relative to the popup, so the popup's root position is added. The pointer
    // goes 5 pixels in from the row's top-left corner.
    window_->window->OnMouseMove({static_cast<LONG>(origin.x + row.x + 5), static_cast<LONG>(origin.y + row.y + 5)}, 0, 0);
  }
  // A font on every row and hot-key label, which the measures need, and the rows rebuilt.
  static void ApplyFonts(const RCPtr<Qv::LPopupMenu>& popup) {
    // Rows without a menu row control are skipped. RebuildRows runs last so the measures use the
    // new fonts.
    const Qv::ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"DejaVu Sans", 10.0f, 0);
    for (ULONG row = 0; row < popup->GetRowCount(); ++row) {
      const RCPtr<Qv::LMenuListBoxItem> control = popup->GetMenuRow(row);
      if (!control) continue;
      control->ApplyFont(font);
      if (control->GetHotKeyLabel()) control->GetHotKeyLabel()->ApplyFont(font);
    }
    popup->RebuildRows();
  }
  static std::vector<std::string> Labels(const Qv::LMenuDescriptor& menu) {
    std::vector<std::string> labels;
    for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
      const auto& entry = menu.GetItems().GetAt(index);
      // Separators are listed as "-" so whole menus compare as plain string lists.
      labels.push_back(entry->IsSeparator() ? "-" : Narrow(entry->GetLabel()));
    }
    return labels;
  }

  // Members are built in declaration order, so app_ exists before the factory, the window and the
  // owner.
  RCPtr<StatusApplication> app_{new StatusApplication()};
  RCPtr<Qv::LControlFactory> factory_{Qv::LControlFactory::Create(u"Test")};
  std::unique_ptr<Qv::Testing::ControlWindow> window_;
  RCPtr<MenuOwner> owner_;
  RCPtr<Qv::LGlobalHotKeyManager> global_;
  Log log_;
  RCPtr<NameLog> receiver_;
  std::vector<std::pair<Qv::NotificationDistributorRCPtr, RCPtr<NameLog>>> listeners_;
};

// Five entries: separators at 1 and 4, and NID_OFF at 2, which the owner disables on opening.
const Entries FiveWithTwoSeparators{{u"0.NID_A", u"A"}, {u"1.-", u""}, {u"2.NID_OFF", u"Off"}, {u"3.NID_C", u"C"},
                                    {u"4.-", u""}};

// --- Rows, measures, hot keys and item states ---

TEST_F(PopupMenuTest, SeparatorsAreLowerRowsThatCannotBeSelected) {
  const RCPtr<Qv::LPopupMenu> popup = MakePopup(FiveWithTwoSeparators);
  // Three rows of 20 plus two separator heights. Index 5 is past the end, so it cannot be
  // selected.
  ASSERT_EQ(popup->GetItemCount(), 5u);
  EXPECT_EQ(popup->GetRowHeight(), 20);
  EXPECT_EQ(popup->GetContentHeight(), 3 * 20 + 2 * popup->GetSeparatorHeight());
  EXPECT_TRUE(popup->CanSelectItem(0));
  EXPECT_FALSE(popup->CanSelectItem(1));
  EXPECT_FALSE(popup->CanSelectItem(5));
  EXPECT_EQ(popup->SwapItems(0, 3), E_NOTIMPL);
  EXPECT_EQ(Labels(*popup->GetMenu()), (std::vector<std::string>{"A", "-", "Off", "C", "-"}));
}

// Entries the owner disables on opening are skipped by Down, never activated, and shown disabled;
// Down from the last selectable entry before a trailing separator stays.
TEST_F(PopupMenuTest, DownSkipsSeparatorsAndEntriesTheOwnerDisables) {
  const RCPtr<Qv::LPopupMenu> popup = MakePopup(FiveWithTwoSeparators);
  popup->ShowAtCursor();
  // Opening asks the owner about leaves only, from the last index to the first: 3, 2, 0.
  // Separators 1 and 4 are never asked about.
  EXPECT_THAT(owner_->asked, ElementsAre("3:NID_C", "2:NID_OFF", "0:NID_A")) << "leaves only, the last first";
  EXPECT_FALSE(popup->GetMenu()->GetItems().GetAt(2)->IsEnabled());
  EXPECT_FALSE(popup->CanSelectItem(2));
  popup->SelectRange(0, -1, true);
  // Down from 0 skips separator 1 and disabled 2 and stops at 3. A second Down stays, because only
  // the trailing separator follows.
  Key(popup, u"VKEY_DOWN");
  EXPECT_EQ(popup->GetCurrentItem(), 3);
  Key(popup, u"VKEY_DOWN");
  EXPECT_EQ(popup->GetCurrentItem(), 3);
  // Activating the disabled entry sends nothing and leaves the popup open.
  popup->ActivateItem(2);
  EXPECT_THAT(log_, IsEmpty());
  EXPECT_TRUE(popup->IsVisible());
}

TEST_F(PopupMenuTest, HotKeyTextsComeFromTheOwnersTableFirstAndAnAuthorsTextStays) {
  // NID_OWN's text comes from the owner's table as Ctrl+O, not from the global Ctrl+G. NID_APP has
  // only the global Ctrl+H. NID_AUTHOR keeps the author's "F1". NID_NONE gets no text.
  global_->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+G"), u"NID_OWN");
  global_->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+H"), u"NID_APP");
  global_->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+J"), u"NID_AUTHOR");
  const RCPtr<Qv::LMenuDescriptor> menu = MenuOf({{u"0.NID_OWN", u"Own"}, {u"1.NID_APP", u"App"},
                                                  {u"2.NID_AUTHOR", u"Author"}, {u"3.NID_NONE", u"None"}});
  menu->GetItems().GetAt(2)->SetHotKeyText(u"F1");
  // No explicit receiver: the owner, with its own table.
  const RCPtr<Qv::LControl> control = factory_->CreateControl(DescribePopup(true), owner_);
  auto* popup = dynamic_cast<Qv::LPopupMenu*>(control.Get());
  ASSERT_NE(popup, nullptr);
  ASSERT_EQ(popup->SetMenuDescriptor(menu), 0);
  const auto& entries = popup->GetMenu()->GetItems();
  EXPECT_EQ(entries.GetAt(0)->GetHotKeyText(), Qv::KeyCode::Parse(u"Ctrl+O").ToDisplayString());
  EXPECT_EQ(entries.GetAt(1)->GetHotKeyText(), Qv::KeyCode::Parse(u"Ctrl+H").ToDisplayString());
  EXPECT_EQ(entries.GetAt(2)->GetHotKeyText(), u"F1");
  EXPECT_EQ(entries.GetAt(3)->GetHotKeyText(), u"");
  EXPECT_EQ(menu->GetItems().GetAt(0)->GetHotKeyText(), u"") << "the popup writes into its own copy";
  const RCPtr<Qv::LMenuListBoxItem> row = popup->GetMenuRow(0);
  ASSERT_TRUE(row);
  ASSERT_TRUE(row->GetHotKeyLabel());
  EXPECT_EQ(row->GetHotKeyLabel()->GetText(), entries.GetAt(0)->GetHotKeyText());
}

// The row's looks and the hot-key label's own look have colours of their own: the label shows the
// look its row shows, and follows it when the selection lights the row.
TEST_F(PopupMenuTest, TheHotKeyLabelShowsTheBackgroundOfItsRowsCurrentLook) {
  const RCPtr<Qv::LPopupMenu> popup = MakePopup({{u"0.NID_A", u"A"}, {u"1.NID_B", u"B"}});
  popup->ShowAtCursor();
  // Returns the label's and the row's pixel at (2, 2). If the label is missing it returns (0, 1),
  // which differ, so the equality checks fail.
  const auto shownColors = [&](ULONG rowIndex) {
    const RCPtr<Qv::LMenuListBoxItem> row = popup->GetMenuRow(rowIndex);
    const RCPtr<Qv::LLabel> label = row ? row->GetHotKeyLabel() : nullptr;
    if (!label) return std::make_pair(0ul, 1ul);
    return std::make_pair(static_cast<unsigned long>(label->GetLookPixelAt({2, 2}, -1)),
                          static_cast<unsigned long>(row->GetLookPixelAt({2, 2}, -1)));
  };
  // Row 1 is lit and row 0 plain; the second selection below swaps them.
  popup->SelectRange(1, -1, true);
  const auto [plainLabel, plainRow] = shownColors(0);
  const auto [litLabel, litRow] = shownColors(1);
  EXPECT_EQ(plainLabel, plainRow);
  EXPECT_EQ(litLabel, litRow);
  EXPECT_NE(litRow, plainRow) << "the selected row shows another look";
  popup->SelectRange(0, -1, true);
  EXPECT_EQ(shownColors(0).first, litRow) << "the newly lit row's label";
  EXPECT_EQ(shownColors(1).first, plainRow);
}

TEST_F(PopupMenuTest, ATemplateWithoutHotKeyLabelShowsNoHotKeyTextsAndLeavesNoRoomForThem) {
  global_->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+H"), u"NID_APP");
  const RCPtr<Qv::LPopupMenu> with = MakePopup({{u"0.NID_APP", u"App"}}, true);
  const RCPtr<Qv::LPopupMenu> without = MakePopup({{u"0.NID_APP", u"App"}}, false);
  ASSERT_TRUE(without->GetMenuRow(0));
  EXPECT_FALSE(without->GetMenuRow(0)->GetHotKeyLabel());
  // Check box 12, then the gap; the label ends at the row's right edge either way.
  EXPECT_EQ(with->GetBaseWidth(), 12 + Qv::LPopupMenu::LabelGap);
  EXPECT_EQ(without->GetBaseWidth(), 12 + Qv::LPopupMenu::LabelGap);
  ApplyFonts(with);
  ApplyFonts(without);
  // The number of characters in the display text of Ctrl+H.
  const LONG hotKey = static_cast<LONG>(Qv::KeyCode::Parse(u"Ctrl+H").ToDisplayString().GetLength());
  // The base width plus "App" at 3 advances plus one advance per hot-key character. Without the
  // label only the 3 advances are added.
  EXPECT_EQ(with->MeasureItemWidth(0), with->GetBaseWidth() + 3 * Advance + hotKey * Advance);
  EXPECT_EQ(without->MeasureItemWidth(0), without->GetBaseWidth() + 3 * Advance);
  EXPECT_EQ(without->GetWidestItem(), without->MeasureItemWidth(0));
}

// The owner renames an entry as the menu opens: the rows are rebuilt and the popup widens.
TEST_F(PopupMenuTest, ALabelChangedOnOpeningRebuildsTheWidths) {
  const RCPtr<Qv::LPopupMenu> popup = MakePopup({{u"0.NID_RENAME", u"Old"}, {u"1.NID_A", u"A"}});
  ApplyFonts(popup);
  // Before opening, the widest label is "Old", 3 characters.
  EXPECT_EQ(popup->GetWidestItem(), popup->GetBaseWidth() + 3 * Advance);
  owner_->rename = u"A much longer label";
  popup->ShowAtCursor();
  EXPECT_EQ(Narrow(popup->GetMenu()->GetItems().GetAt(0)->GetLabel()), "A much longer label");
  // "A much longer label" is 19 characters, so the popup widens by 16 advances.
  EXPECT_EQ(popup->GetWidestItem(), popup->GetBaseWidth() + 19 * Advance);
  // Index 2 is past the two entries.
  EXPECT_EQ(popup->ApplyItemState(2, Qv::MenuItemState{}), E_INVALIDARG);
  Qv::MenuItemState same;
  popup->GetMenu()->GetItemState(1, same);
  // Applying the state the entry already has returns 1.
  EXPECT_EQ(popup->ApplyItemState(1, same), 1);
}

TEST_F(PopupMenuTest, HoverSetsTheEntrysStatusTextAndLeavingResetsIt) {
  const RCPtr<Qv::LPopupMenu> popup = MakePopup({{u"0.NID_A", u"Open|Opens a file"}, {u"1.NID_B", u"Plain"}});
  popup->ShowAtCursor();
  PointAt(popup, 0);
  PointAt(popup, 1);
  window_->window->OnMouseMove({600, 600}, 0, 0);
  // Hovering entry 0 queues its status text. Entry 1 has none, so an empty text is queued, and
  // leaving the popup at (600, 600) queues another.
  EXPECT_THAT(app_->status->texts, ElementsAre("Opens a file", "(idle)", "(idle)"));
}

TEST_F(PopupMenuTest, AStringTableGivesTheMenuWithoutCode) {
  // Here the menu comes from the skin's strings, not from a descriptor set in code. "2.sub." opens
  // the entry "sub.0.NID_B".
  const RCPtr<Qv::LControl> control = factory_->CreateControl(
      DescribePopup(true, {{u"0.NID_A", u"Open|Opens a file"}, {u"1.-", u""}, {u"2.sub.", u"More"}, {u"sub.0.NID_B", u"Inner"}}),
      owner_);
  auto* popup = dynamic_cast<Qv::LPopupMenu*>(control.Get());
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(popup->GetMenu());
  const auto& entries = popup->GetMenu()->GetItems();
  EXPECT_EQ(Labels(*popup->GetMenu()), (std::vector<std::string>{"Open", "-", "More"}));
  EXPECT_EQ(entries.GetAt(0)->GetNotification(), u"NID_A");
  EXPECT_EQ(entries.GetAt(0)->GetStatusText(), u"Opens a file");
  EXPECT_EQ(Labels(*entries.GetAt(2)), (std::vector<std::string>{"Inner"}));
  EXPECT_TRUE(popup->IsItemAlternate(2)) << "an entry with items shows the alternate looks";
}

// --- Opening at the pointer ---

TEST_F(PopupMenuTest, AContextMenuOpensAtThePointerInsideTheWindow) {
  const struct {
    LONG windowHeight;
    Qv::PointT<double> at;
  } cases[] = {{768, {824, 668}}, {150, {824, 50}}, {80, {824, 0}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windowHeight);
    SetWindowSize(1024, c.windowHeight);
    const RCPtr<Qv::LPopupMenu> popup = MakePopup({{u"0.NID_A", u"A"}});
    Resize(popup, 200, 100);
    window_->Idle();
    window_->window->OnMouseMove({900, 700}, 0, 0);
    ASSERT_EQ(popup->ShowAtCursor(), 0);
    window_->Idle();
    EXPECT_EQ(popup->GetPositionInRoot(), c.at);
    EXPECT_TRUE(popup->IsVisible());
    EXPECT_TRUE(popup->HasFocus());
    // Destroyed so the next case starts without it.
    popup->Destroy();
  }
}

// --- Submenus ---

class SubmenuTest : public PopupMenuTest {
 protected:
  SubmenuTest() {
    // "1.more." opens the two "more." entries.
    popup_ = MakePopup({{u"0.NID_A", u"A"}, {u"1.more.", u"More"}, {u"2.NID_C", u"C"}, {u"more.0.NID_B", u"Inner"},
                        {u"more.1.NID_D", u"Deep"}});
    popup_->ShowAtCursor();
    window_->Idle();
  }
  // Selects the entry with the pointer over it (or elsewhere), as a moving pointer does.
  void Hover(ULONG index, bool pointerOver = true) {
    if (pointerOver) {
      PointAt(popup_, index);
    } else {
      window_->window->OnMouseMove({290, 290}, 0, 0);
    }
    // The selection is set after the pointer moves, as a moving pointer sets it, so the submenu
    // timer sees where the pointer is.
    popup_->SelectRange(static_cast<LONG>(index), -1, true);
  }
  RCPtr<Qv::LPopupMenu> popup_;
};

TEST_F(SubmenuTest, ASubmenuOpensAtTheFirstIdleStepAfterMoreThan250Ms) {
  Hover(1);
  EXPECT_TRUE(popup_->IsSubmenuTimerPending());
  // At exactly 250 ms nothing opens; one more millisecond does.
  window_->Idle(250);
  EXPECT_FALSE(popup_->GetOpenSubmenu()) << "not at 250 ms";
  window_->Idle(1);
  const RCPtr<Qv::LPopupMenu> submenu = popup_->GetOpenSubmenu();
  ASSERT_TRUE(submenu);
  EXPECT_TRUE(submenu->IsVisible());
  EXPECT_TRUE(submenu->IsSubmenu());
  EXPECT_EQ(submenu->GetName(), u"submenu");
  // The submenu shows the opener entry's own descriptor object.
  EXPECT_EQ(submenu->GetMenu().Get(), popup_->GetMenu()->GetItems().GetAt(1).Get()) << "shared, not cloned";
  EXPECT_EQ(Labels(*submenu->GetMenu()), (std::vector<std::string>{"Inner", "Deep"}));
  EXPECT_FALSE(popup_->IsSubmenuTimerPending());
  // The chain relation holds both ways between popup and submenu, but not from a popup to itself.
  EXPECT_TRUE(popup_->IsInChain(submenu.Get()));
  EXPECT_TRUE(submenu->IsInChain(popup_.Get()));
  EXPECT_FALSE(popup_->IsInChain(popup_.Get()));
}

TEST_F(SubmenuTest, AnEntryReachedByKeysWithThePointerElsewhereOpensNothing) {
  Hover(1, false);
  // With the pointer away from the opener, no timer starts.
  EXPECT_FALSE(popup_->IsSubmenuTimerPending());
  window_->Idle(1000);
  EXPECT_FALSE(popup_->GetOpenSubmenu());
}

TEST_F(SubmenuTest, LeavingTheOpenerClosesTheSubmenuLaterUnlessThePointerReturns) {
  ASSERT_EQ(popup_->OpenSubmenu(1), 0);
  popup_->SelectRange(1, -1, true);
  const RCPtr<Qv::LPopupMenu> submenu = popup_->GetOpenSubmenu();
  // Leaving the opener starts a close timer. Returning at 200 ms cancels it, so the submenu is
  // still open after 300 ms more.
  Hover(0);
  window_->Idle(200);
  Hover(1);
  EXPECT_FALSE(popup_->IsSubmenuTimerPending()) << "back on the opener";
  window_->Idle(300);
  EXPECT_EQ(popup_->GetOpenSubmenu().Get(), submenu.Get());
  Hover(2);
  // After 251 ms on entry 2 the submenu closes and hides, and it is destroyed only at the next
  // idle step.
  window_->Idle(251);
  EXPECT_FALSE(popup_->GetOpenSubmenu());
  EXPECT_FALSE(submenu->IsVisible());
  window_->Idle();
  EXPECT_FALSE(popup_->GetChild(u"submenu")) << "destroyed at the next idle step";
}

TEST_F(SubmenuTest, EnteringTheSubmenuKeepsTheOpenerSelected) {
  ASSERT_EQ(popup_->OpenSubmenu(1), 0);
  // Moving to entry 2 starts a close timer, and selecting inside the submenu cancels it.
  Hover(2);
  EXPECT_TRUE(popup_->IsSubmenuTimerPending());
  popup_->GetOpenSubmenu()->SelectRange(0, -1, true);
  EXPECT_EQ(popup_->GetCurrentItem(), 1);
  EXPECT_FALSE(popup_->IsSubmenuTimerPending());
  window_->Idle(1000);
  EXPECT_TRUE(popup_->GetOpenSubmenu());
}

// Right of the row when it fits, else left of the popup, else right all the same; moved up to end
// at the window's bottom edge. The opener is the last entry, so that its submenu reaches below
// the popup.
TEST_F(PopupMenuTest, ASubmenuIsPlacedWhereItFits) {
  const RCPtr<Qv::LPopupMenu> popup =
      MakePopup({{u"0.NID_A", u"A"}, {u"1.NID_B", u"B"}, {u"2.more.", u"More"}, {u"more.0.NID_X", u"X"}, {u"more.1.NID_Y", u"Y"}});
  // For each window size and pointer, the popup is shown at the pointer and laid out, then submenu
  // 2 is opened and laid out.
  const auto open = [&](Qv::PointT<LONG> window, Qv::PointT<LONG> pointer) {
    SetWindowSize(window.x, window.y);
    window_->window->OnMouseMove(pointer, 0, 0);
    popup->ShowAtCursor();
    window_->Idle();
    EXPECT_EQ(popup->OpenSubmenu(2), 0);
    window_->Idle();
    return popup->GetOpenSubmenu();
  };
  // The sizes, from a first opening.
  const RCPtr<Qv::LPopupMenu> first = open({1024, 768}, {100, 100});
  ASSERT_TRUE(first);
  // The submenu's size from the first opening is reused to work out each case's expected position.
  const LONG width = static_cast<LONG>(first->GetSize().x);
  const LONG height = static_cast<LONG>(first->GetSize().y);
  const auto row = popup->GetItemRect(2);
  const LONG rowRight = static_cast<LONG>(row.x + row.width);
  const LONG popupWidth = static_cast<LONG>(popup->GetSize().x);
  popup->CloseSubmenu();
  ASSERT_GT(height, row.height) << "the submenu reaches below its row";

  enum Side { Right, Left };
  const struct {
    const char* name;
    Qv::PointT<LONG> window;
    Qv::PointT<LONG> pointer;
    Side side;
    bool atBottom;
  } cases[] = {
      {"right", {1024, 768}, {100, 100}, Right, false},
      {"left", {1024, 768}, {1024 - popupWidth, 100}, Left, false},
      {"right although it sticks out", {width / 2 + rowRight + width - 1, 768}, {width / 2, 100}, Right, false},
      {"bottom", {1024, 250}, {100, 250}, Right, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RCPtr<Qv::LPopupMenu> submenu = open(c.window, c.pointer);
    ASSERT_TRUE(submenu);
    const Qv::PointT<double> at = popup->GetPositionInRoot();
    const double x = c.side == Right ? at.x + rowRight : at.x - width;
    const double y = c.atBottom ? c.window.y - height : at.y + row.y;
    EXPECT_EQ(submenu->GetPositionInRoot(), (Qv::PointT<double>{x, y}));
    popup->CloseSubmenu();
  }
}

TEST_F(SubmenuTest, LeftClosesOnlyASubmenuAndRightOpensOnlyAnOpener) {
  // The pointer is kept away from the rows so no timer opens anything, and Right on a leaf opens
  // nothing.
  Hover(0, false);
  Key(popup_, u"VKEY_RIGHT");
  EXPECT_FALSE(popup_->GetOpenSubmenu()) << "a leaf";
  Hover(1, false);
  Key(popup_, u"VKEY_RIGHT");
  const RCPtr<Qv::LPopupMenu> submenu = popup_->GetOpenSubmenu();
  ASSERT_TRUE(submenu);
  // Opening by key selects the submenu's first entry.
  EXPECT_EQ(submenu->GetCurrentItem(), 0);
  Key(submenu, u"Shift+VKEY_LEFT");
  EXPECT_TRUE(popup_->GetOpenSubmenu()) << "Shift+Left goes to the list";
  // Left in the root popup closes nothing. Left in the submenu closes it, and the root stays
  // visible.
  Key(popup_, u"VKEY_LEFT");
  EXPECT_TRUE(popup_->GetOpenSubmenu()) << "Left in the root popup";
  Key(submenu, u"VKEY_LEFT");
  EXPECT_FALSE(popup_->GetOpenSubmenu());
  EXPECT_TRUE(popup_->IsVisible());
}

// A button pressed in the popup and held while the pointer moves into the open submenu goes over
// to the submenu, and its release there chooses the entry under it.
TEST_F(SubmenuTest, AHeldButtonMovesIntoTheSubmenuAndChoosesThere) {
  ASSERT_EQ(popup_->OpenSubmenu(1), 0);
  window_->Idle();
  const RCPtr<Qv::LPopupMenu> submenu = popup_->GetOpenSubmenu();
  // The middle of a row, in root coordinates.
  const auto middleOf = [](const RCPtr<Qv::LPopupMenu>& popup, ULONG index) {
    const auto row = popup->GetItemRect(index);
    const Qv::PointT<double> origin = popup->GetPositionInRoot();
    return Qv::PointT<LONG>{static_cast<LONG>(origin.x + row.x + row.width / 2),
                            static_cast<LONG>(origin.y + row.y + row.height / 2)};
  };
  // The press is over the opener, and the moves go through entry 0 and then into the submenu,
  // where capture passes to the submenu. The release over its entry 1 (NID_D) logs index 1.
  window_->Press(middleOf(popup_, 1));
  window_->Move(middleOf(popup_, 0));
  window_->Move(middleOf(submenu, 1));
  EXPECT_EQ(window_->window->GetCaptureControl().Get(), submenu.Get());
  window_->Move(middleOf(submenu, 0));
  window_->Move(middleOf(submenu, 1));
  window_->Release(middleOf(submenu, 1));
  EXPECT_THAT(log_, ElementsAre("receiver:NID_D #1"));
}

// Return on an opener without notification opens its submenu, as Right does, and sends nothing.
TEST_F(SubmenuTest, ChoosingAnOpenerOpensItsSubmenu) {
  // The listener catches the root's NID_ITEM_ACTIVATED, so the empty log shows that Return on an
  // opener sent nothing.
  Listen(popup_, Qv::NID_ITEM_ACTIVATED, "popup:");
  Hover(1, false);
  Key(popup_, u"VKEY_RETURN");
  ASSERT_TRUE(popup_->GetOpenSubmenu());
  EXPECT_EQ(popup_->GetOpenSubmenu()->GetCurrentItem(), 0);
  EXPECT_TRUE(popup_->IsVisible());
  EXPECT_THAT(log_, IsEmpty());
}

TEST_F(SubmenuTest, EscapeTakesAContextMenuDownAtTheOwnersNextIdleStep) {
  ASSERT_EQ(popup_->OpenSubmenu(1), 0);
  // After Escape the popup is hidden and its submenu closed, but it stays the owner's child until
  // the next idle step.
  Key(popup_, u"VKEY_ESCAPE");
  EXPECT_TRUE(popup_->IsClosing());
  EXPECT_FALSE(popup_->IsVisible());
  EXPECT_FALSE(popup_->GetOpenSubmenu());
  EXPECT_EQ(popup_->GetParent().Get(), owner_.Get());
  window_->Idle();
  EXPECT_FALSE(popup_->GetParent());
  EXPECT_FALSE(owner_->GetChild(u"contextMenu"));
}

TEST_F(SubmenuTest, EscapeDoesNothingInAPopupThatStaysWhenDismissed) {
  popup_->SetRemoveWhenDismissed(false);
  Key(popup_, u"VKEY_ESCAPE");
  EXPECT_FALSE(popup_->IsClosing());
  EXPECT_TRUE(popup_->IsVisible());
}

// A release over a separator activates nothing: the list hands only selectable entries on.
TEST_F(PopupMenuTest, AReleaseOverASeparatorDoesNothing) {
  const RCPtr<Qv::LPopupMenu> popup = MakePopup(FiveWithTwoSeparators);
  popup->ShowAtCursor();
  window_->Idle();
  const Qv::PointT<double> origin = popup->GetPositionInRoot();
  const auto row = popup->GetItemRect(1);
  // 2 pixels down keeps the release inside the separator row, which is lower than 20.
  window_->Release({static_cast<LONG>(origin.x + row.x + 5), static_cast<LONG>(origin.y + row.y + 2)});
  EXPECT_THAT(log_, IsEmpty());
  EXPECT_TRUE(popup->IsVisible());
}

// The root popup's "NID_ITEM_ACTIVATED" first, then the entry's notification with the submenu's
// level and index, then "NID_ITEM_ACTIVATED" from the popup it was chosen in.
TEST_F(SubmenuTest, AChosenEntrysNotificationsComeInOrder) {
  Listen(popup_, Qv::NID_ITEM_ACTIVATED, "root:");
  ASSERT_EQ(popup_->OpenSubmenu(1), 0);
  const RCPtr<Qv::LPopupMenu> submenu = popup_->GetOpenSubmenu();
  Listen(submenu, Qv::NID_ITEM_ACTIVATED, "submenu:");
  submenu->SelectRange(1, -1, true);
  Key(submenu, u"VKEY_RETURN");
  EXPECT_THAT(log_, ElementsAre("root:NID_ITEM_ACTIVATED", "receiver:NID_D #1", "submenu:NID_ITEM_ACTIVATED"));
  ASSERT_EQ(receiver_->menus.size(), 1u);
  // The parameter's menu is the submenu's descriptor, not the root's.
  EXPECT_EQ(receiver_->menus[0].Get(), submenu->GetMenu().Get());
  EXPECT_FALSE(popup_->IsVisible());
  window_->Idle();
  EXPECT_FALSE(owner_->GetChild(u"contextMenu"));
}

// Posted to the window's queue, the command arrives at the window's idle step.
TEST_F(PopupMenuTest, SetReceiverIfNonePostsTheCommandsToTheWindow) {
  const RCPtr<Qv::LPopupMenu> popup = MakePopup({{u"0.NID_A", u"A"}}, true, false);
  // A null receiver is refused. A second SetReceiverIfNone returns E_FAIL because a receiver is
  // already set.
  EXPECT_EQ(popup->SetReceiverIfNone(nullptr), E_INVALIDARG);
  ASSERT_EQ(popup->SetReceiverIfNone(window_->window), 0);
  EXPECT_EQ(popup->SetReceiverIfNone(window_->window), E_FAIL);
  Listen(window_->window, u"NID_A", "window:");
  popup->ShowAtCursor();
  popup->SelectRange(0, -1, true);
  Key(popup, u"VKEY_RETURN");
  // The command is posted, so nothing arrives until the window's idle step.
  EXPECT_THAT(log_, IsEmpty());
  window_->Idle();
  EXPECT_THAT(log_, ElementsAre("window:NID_A #0"));
}

TEST_F(PopupMenuTest, ARightClickOnAControlWithAMenuOpensItAtThePointer) {
  // An application skin with the popup description as a root lets the owner's right click find a
  // popup to build. It is cleared at the end.
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> roots;
  roots.AddItem(DescribePopup(true));
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
  skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Test"), nullptr, nullptr, roots));
  factory_->SetApplicationDescriptor(Qv::LApplicationDescriptor::Create(u"App", skins));
  owner_->SetContextMenuDescriptor(MenuOf({{u"0.NID_A", u"Open"}, {u"1.NID_OFF", u"Off"}}));
  owner_->SetMenuNotificationReceiver(receiver_);
  // The two calls, with first argument 0 and then 1, make the right click at (40, 50), and the
  // popup opens exactly there.
  window_->window->OnMouseButton(0, Qv::LControl::RightButton, 0, {40, 50}, 0);
  window_->window->OnMouseButton(1, Qv::LControl::RightButton, 0, {40, 50}, 0);
  window_->Idle();
  const RCPtr<Qv::LControl> shown = owner_->GetChild(u"contextMenu");
  auto* popup = dynamic_cast<Qv::LPopupMenu*>(shown.Get());
  ASSERT_NE(popup, nullptr);
  EXPECT_TRUE(popup->IsVisible());
  EXPECT_EQ(popup->GetPositionInRoot(), (Qv::PointT<double>{40, 50}));
  // The owner disabled NID_OFF while the menu opened.
  EXPECT_FALSE(popup->CanSelectItem(1)) << "the owner decided";
  popup->SelectRange(0, -1, true);
  Key(shown, u"VKEY_RETURN");
  EXPECT_THAT(log_, ElementsAre("receiver:NID_A #0"));
  factory_->SetApplicationDescriptor(nullptr);
}

}  // namespace
}  // namespace QvPopupMenuTests
