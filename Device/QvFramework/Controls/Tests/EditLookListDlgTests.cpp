// The look list dialog from the designer skin: rows from a look list, the list rebuilt from the
// rows (entries kept while their look is unchanged), insert, remove and copy by the buttons and by
// the row context menu, whose requests act only from the menu the dialog built last.
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"
#include "Device/QvFramework/Controls/EditLookListDlg.h"
#include "Device/QvFramework/Controls/Lists/ChoiceItem.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Notification/NotificationParams.h"
#include "Platform/Base/Clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace QvEditLookListDlgTests {
namespace {

using Qv::ConstRCPtr;
using Qv::LEditLookListDlg;
using Qv::LLookDescriptor;
using Qv::LLookDescriptorBase;
using Qv::LookList;
using Qv::RCPtr;

// An index in ListOf that gives a null entry instead of an entry on a test look.
constexpr int NoEntry = -1;
// The text that a row with no look shows; NamesOf uses the same text for null entries, so both
// sides compare alike.
constexpr const char16_t* NoLook = LEditLookListDlg::NoLookName;

// Converts a framework string to std::u16string through its C string, for comparisons and
// messages.
std::u16string Text(const Qv::StringT<WCHAR, char>& text) { return text.GetCString(); }

// A point of the control on the screen, at that fraction of its width, half way down.
POINT ScreenPoint(const Qv::LControl& control, double across = 0.5) {
  // The position is in the root window's client coordinates, and ClientToScreen below turns it
  // into screen coordinates. For example, x 40 with width 100 at across 0.5 gives x 90 before
  // conversion.
  const Qv::PointT<double> origin = control.GetPositionInRoot();
  const Qv::PointT<double> size = control.GetSize();
  // The casts truncate toward zero, so a point lands on the pixel at or left of and above the
  // exact fraction.
  POINT point{static_cast<LONG>(origin.x + size.x * across), static_cast<LONG>(origin.y + size.y / 2)};
  ClientToScreen(control.GetRootWindow()->GetWindow(), &point);
  return point;
}

// Presses and releases the right button at the control's centre, as the pointer would.
void RightClickControl(const RCPtr<Qv::LControl>& control) {
  const POINT point = ScreenPoint(*control);
  // Pressing and releasing at the same point goes through the window's own input path, as a real
  // right click would.
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Right, true, point);
  Platform::Win32::InjectMouseButton(Platform::Win32::MouseButton::Right, false, point);
}

// The pointer moves onto the menu's row, which the menu's highlight follows: an opener's submenu
// opens after the hover delay.
void PointAtMenuRow(const Qv::LPopupMenu& menu, ULONG row) {
  // Moves the pointer to the centre of the menu's row; PointAtMenuRow does not click.
  Platform::Win32::InjectMouseMove(ScreenPoint(*RCPtr<Qv::LControl>(menu.GetRow(row).Get())));
}

// Lists the stored looks of the loader in use and a stored "*" look, which no row may offer.
class StarLookLoader : public Qv::ISkinItemLoader {
 public:
  // The inner loader is not owned. With a null inner loader every load returns null and only the
  // star name is listed.
  explicit StarLookLoader(Qv::ISkinItemLoader* inner) : m_inner(inner) {}
  RCPtr<Qv::LVisualPartDescriptor> LoadVisualPart(const Qv::StringT<WCHAR, char>& name) override {
    return m_inner ? m_inner->LoadVisualPart(name) : nullptr;
  }
  void GetVisualPartNames(Qv::StringArrayT<WCHAR, char>& names) override {
    if (m_inner) m_inner->GetVisualPartNames(names);
  }
  RCPtr<Qv::LNonClientList> LoadNonClientList(const Qv::StringT<WCHAR, char>& name) override {
    return m_inner ? m_inner->LoadNonClientList(name) : nullptr;
  }
  void GetNonClientListNames(Qv::StringArrayT<WCHAR, char>& names) override {
    if (m_inner) m_inner->GetNonClientListNames(names);
  }
  RCPtr<LLookDescriptorBase> LoadLook(const Qv::StringT<WCHAR, char>& name) override {
    return m_inner ? m_inner->LoadLook(name) : nullptr;
  }
  void GetLookNames(Qv::StringArrayT<WCHAR, char>& names) override {
    if (m_inner) m_inner->GetLookNames(names);
    // The star name is added after the inner names, so it is listed whatever the inner loader
    // holds.
    names.AddItem(u"*Stored");
  }

 private:
  Qv::ISkinItemLoader* m_inner;
};

class EditLookListDlgTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    // The base SetUp runs first, then Load, so the looks and the dialog are created in a running
    // application.
    DesignerFixture::SetUp();
    Load();
    // Creates four looks on colorizers that differ in their red value, for example 0.2 for index
    // 2.
    for (int index = 0; index < 4; ++index) {
      const RCPtr<Qv::LColorizer> colorizer =
          Qv::LColorizer::Create(Qv::RGBAColor(0.1f * static_cast<float>(index), 0, 0, 1), Qv::LColorizer::Color,
                                 Qv::RGBAColor(), 0, 0, 0, 0);
      const RCPtr<Qv::LVisualPartDescriptor> part =
          Qv::LVisualPartDescriptor::GetOrCreate(colorizer, 4, 4, Qv::Stretch, 1.0f, {});
      const Qv::DockingSpec docking{15, index, 0, 0, 0, false, 0, false, 0};
      // Index 2 gives u"Test.LookC"; the four names run from Test.LookA to Test.LookD.
      const std::u16string name = u"Test.Look" + std::u16string(1, static_cast<char16_t>(u'A' + index));
      looks_.push_back(LLookDescriptorBase::GetOrCreateNamed(name.c_str(), Qv::LDockedPart::Create(part, docking),
                                                              nullptr, nullptr));
      ASSERT_TRUE(looks_.back());
    }
    // The dialog opens from the designer skin's template, and the look table is its child of that
    // name cast to a multi-column list.
    dialog_ = Open<LEditLookListDlg>(u"dialogEditLookList");
    ASSERT_TRUE(dialog_);
    table_ = RCPtr<Qv::LMultiColumnListBox>(
        dynamic_cast<Qv::LMultiColumnListBox*>(dialog_->GetChild(u"multiColumnListBoxLooksLookNames").Get()));
    ASSERT_TRUE(table_);
  }
  void TearDown() override {
    // Fixture references are dropped before the base TearDown ends the application.
    table_ = nullptr;
    dialog_ = nullptr;
    looks_.clear();
    DesignerFixture::TearDown();
  }

  // A list of entries on the test looks by index; NoEntry for the empty entry.
  RCPtr<LookList> ListOf(std::initializer_list<int> indices) const {
    const RCPtr<LookList> list(new LookList());
    for (int index : indices) {
      // For example, {0, NoEntry, 2} gives three entries with a null in the middle; each other
      // index gets a new entry on that test look.
      list->AddItem(index == NoEntry ? nullptr : LLookDescriptor::Create(looks_[static_cast<size_t>(index)]));
    }
    return list;
  }
  std::u16string Name(int index) const { return Text(looks_[static_cast<size_t>(index)]->GetName()); }
  // The look each row names.
  std::vector<std::u16string> RowLooks() const {
    std::vector<std::u16string> names;
    // Column 0 holds the row label and column 1 the look name.
    for (ULONG row = 0; row < table_->GetItemCount(); ++row) names.push_back(Text(table_->GetItemText(1, row)));
    return names;
  }
  std::vector<std::u16string> Choices(ULONG row) const {
    // Returns the choices of the column-1 cell of the row, or nothing when that cell is not an
    // LChoiceItem.
    const auto* choice = dynamic_cast<const Qv::LChoiceItem*>(table_->GetItemAt(1, row).Get());
    std::vector<std::u16string> texts;
    for (ULONG index = 0; choice != nullptr && index < choice->GetChoices()->GetCount(); ++index) {
      texts.push_back(Text(choice->GetChoices()->GetAt(index)->ToString()));
    }
    return texts;
  }
  RCPtr<LookList> Result() const {
    RCPtr<LookList> list;
    // EXPECT rather than ASSERT, so the caller still gets the list, which may be null on failure.
    EXPECT_EQ(dialog_->GetLookList(list), 0);
    return list;
  }
  // The names of the looks the list holds, NoLook for empty entries.
  static std::vector<std::u16string> NamesOf(const RCPtr<LookList>& list) {
    std::vector<std::u16string> names;
    for (ULONG index = 0; index < list->GetCount(); ++index) {
      const RCPtr<LLookDescriptor>& entry = list->GetAt(index);
      // A null entry is reported as NoLook, matching what its row shows.
      names.push_back(entry ? Text(entry->GetBaseLook()->GetName()) : NoLook);
    }
    return names;
  }
  // Selects exactly one row as a range from row to row.
  void SelectRow(LONG row) { table_->SelectRange(row, row, true); }
  RCPtr<Qv::LControl> Cell(ULONG column, ULONG row) const {
    return RCPtr<Qv::LControl>(table_->GetColumnListBox(column)->GetRow(row).Get());
  }
  // The context menu the dialog shows, once it shows.
  RCPtr<Qv::LPopupMenu> ShownMenu() const {
    RCPtr<Qv::LPopupMenu> menu(dynamic_cast<Qv::LPopupMenu*>(dialog_->GetChild(u"contextMenu").Get()));
    // Null until the dialog's contextMenu child exists and is showing.
    return menu && menu->IsShowing(true) ? menu : nullptr;
  }
  // The request an item of the menu (a popup's clone of it, as a chosen item carries) sends.
  void SendRequest(const WCHAR* name, const ConstRCPtr<Qv::LMenuDescriptor>& level, LONG index) {
    // Builds the same activation parameter a popup sends, naming the menu level and item index. It
    // is delivered with a null sender directly to the dialog.
    const ConstRCPtr<Qv::LRefCountedObject> param(new Qv::LMenuActivationParam(level, index));
    dialog_->ReceiveNotification(nullptr, Qv::LNotification::Create(name, param));
  }

  std::vector<RCPtr<LLookDescriptorBase>> looks_;
  RCPtr<LEditLookListDlg> dialog_;
  RCPtr<Qv::LMultiColumnListBox> table_;
};

// The menu's labels, "-" for a separator; a submenu's items after its label in brackets with
// their enabled flags.
std::vector<std::u16string> Describe(const Qv::LMenuDescriptor& menu) {
  // For example, a submenu line reads "Copy Look To (Replaces Look) [Look Index 00:
  // (disabled);Look Index 01:;]".
  std::vector<std::u16string> lines;
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) {
    const ConstRCPtr<Qv::LMenuItemDescriptor>& item = menu.GetItems().GetAt(index);
    if (item->IsSeparator()) {
      lines.emplace_back(u"-");
      continue;
    }
    std::u16string line = Text(item->GetLabel()) + (item->IsEnabled() ? u"" : u" (disabled)");
    // Only one level of submenu is described; deeper items would not appear.
    if (item->GetItemCount() > 0) {
      line += u" [";
      for (ULONG sub = 0; sub < item->GetItemCount(); ++sub) {
        const ConstRCPtr<Qv::LMenuItemDescriptor>& entry = item->GetItems().GetAt(sub);
        line += Text(entry->GetLabel()) + (entry->IsEnabled() ? u"" : u" (disabled)") + u";";
      }
      line += u"]";
    }
    lines.push_back(line);
  }
  return lines;
}

TEST_F(EditLookListDlgTest, ARowPerEntryLabelledByIndexAndRowZeroAlone) {
  // Labels use two digits, for example "Look Index 02:", and the null entry shows as NoLook.
  ASSERT_EQ(dialog_->SetLookList(ListOf({0, NoEntry, 2}), nullptr), 0);
  ASSERT_EQ(table_->GetItemCount(), 3u);
  EXPECT_EQ(Text(table_->GetItemText(0, 0)), u"Look Index 00:");
  EXPECT_EQ(Text(table_->GetItemText(0, 2)), u"Look Index 02:");
  EXPECT_EQ(RowLooks(), (std::vector<std::u16string>{Name(0), NoLook, Name(2)}));
  // After SetLookList, row 0 is selected.
  EXPECT_EQ(table_->GetSelectedIndex(), 0);
  const std::vector<std::u16string> first = Choices(0);
  const std::vector<std::u16string> other = Choices(1);
  ASSERT_FALSE(other.empty());
  EXPECT_EQ(other.front(), NoLook) << "the other rows offer no look first";
  // Every row after row 0 offers the empty choice first and then exactly row 0's list.
  EXPECT_EQ(std::vector<std::u16string>(other.begin() + 1, other.end()), first)
      << "row 0 offers the same looks without the empty choice";
  for (const std::u16string& name : {Name(0), Name(1), Name(2), Name(3)}) {
    EXPECT_NE(std::find(first.begin(), first.end(), name), first.end()) << "offered: " << Platform::ToUtf8(name);
  }
}

// Names and lists come from skin files: a name of any text and length, formats included, and a
// long list pass through the rows unchanged.
TEST_F(EditLookListDlgTest, AnyLookNameAndListLengthPassThroughTheRows) {
  std::u16string oddName = u"Test.%s%n%02u \u00e9\u4e2d ";
  while (oddName.size() < 600) oddName += u"long name ";
  const RCPtr<LLookDescriptorBase> odd = LLookDescriptorBase::GetOrCreateNamed(
      oddName.c_str(), looks_[0]->GetClientPart(), nullptr, Qv::LLookTextDescriptor::GetNoText());
  ASSERT_TRUE(odd);
  const RCPtr<LookList> given(new LookList());
  for (int index = 0; index < 120; ++index) {
    // Every third entry uses the odd look, and the others cycle through the four test looks, for
    // example index 0 odd, 1 LookB, 2 LookC, 3 odd, 4 LookA.
    given->AddItem(LLookDescriptor::Create(index % 3 == 0 ? odd : looks_[static_cast<size_t>(index % 4)]));
  }
  ASSERT_EQ(dialog_->SetLookList(given, nullptr), 0);
  EXPECT_EQ(table_->GetItemCount(), 120u);
  EXPECT_EQ(RowLooks()[0], oddName);
  // Labels past 99 use three digits, so row 119 reads "Look Index 119:".
  EXPECT_EQ(Text(table_->GetItemText(0, 119)), u"Look Index 119:");
  const RCPtr<LookList> result = Result();
  ASSERT_EQ(result->GetCount(), 120u);
  // Compares the entry pointers: unchanged rows must give back the very entries they were given.
  for (ULONG index = 0; index < 120; ++index) EXPECT_EQ(result->GetAt(index), given->GetAt(index)) << index;
}

TEST_F(EditLookListDlgTest, AnEmptyRowZeroNamesTheApplicationsFirstLook) {
  ASSERT_EQ(dialog_->SetLookList(ListOf({NoEntry, 1}), nullptr), 0);
  const std::vector<std::u16string> first = Choices(0);
  ASSERT_FALSE(first.empty());
  // An empty row 0 shows the first offered look, and the result holds that look instead of a null
  // entry.
  EXPECT_EQ(RowLooks()[0], first.front());
  EXPECT_EQ(NamesOf(Result())[0], first.front());
}

TEST_F(EditLookListDlgTest, StarLooksAreNeverOffered) {
  Qv::ISkinItemLoader* const previous = Qv::ISkinItemLoader::Get();
  StarLookLoader loader(previous);
  // The wrapping loader is installed only around SetLookList, and the previous one is restored
  // before any ASSERT can leave the test early.
  Qv::ISkinItemLoader::Set(&loader);
  Qv::StringArrayT<WCHAR, char> listed;
  LLookDescriptorBase::GetLookNames(listed, false);
  bool starListed = false;
  // Checks that the star look really is listed, so the test below is not passing only because the
  // name was never offered.
  for (ULONG index = 0; index < listed.GetCount(); ++index) starListed |= listed.GetAt(index) == u"*Stored";
  dialog_->SetLookList(ListOf({0, 1}), nullptr);
  Qv::ISkinItemLoader::Set(previous);
  ASSERT_TRUE(starListed) << "the model lists the stored \"*\" look";
  for (ULONG row = 0; row < 2; ++row) {
    // No choice in either row may start with '*'.
    for (const std::u16string& choice : Choices(row)) EXPECT_NE(choice.front(), u'*') << Platform::ToUtf8(choice);
  }
}

TEST_F(EditLookListDlgTest, AOneEntryListCannotLoseItsLastRow) {
  ASSERT_EQ(dialog_->SetLookList(ListOf({0}), nullptr), 0);
  EXPECT_EQ(table_->GetItemCount(), 1u);
  const RCPtr<Qv::LControl> removeButton = dialog_->GetChild(u"buttonRemoveLook");
  ASSERT_TRUE(removeButton);
  // With one row, the remove button is disabled.
  EXPECT_FALSE(removeButton->IsEnabled());
  const RCPtr<Qv::LMenuDescriptor> menu = dialog_->BuildContextMenu();
  // In the menu, remove is disabled and each copy submenu lists only row 00, disabled, since a row
  // cannot copy onto itself.
  EXPECT_EQ(Describe(*menu), (std::vector<std::u16string>{u"Insert After", u"Remove Selected (disabled)", u"-",
                                                          u"Copy Look To (Replaces Look) [Look Index 00: (disabled);]",
                                                          u"Copy Look From (Replaces Look) [Look Index 00: (disabled);]"}));
  // The remove request of that menu, as if its disabled item had been chosen.
  SendRequest(Qv::NID_REMOVE_LOOK_REQ, menu->Clone(), 1);
  // Calling RemoveLook directly also fails and keeps the row.
  EXPECT_EQ(dialog_->RemoveLook(), E_FAIL);
  EXPECT_EQ(table_->GetItemCount(), 1u);
}

TEST_F(EditLookListDlgTest, RemoveIsEnabledFromTwoRowsOnAndANoSelectionMenuIsEmpty) {
  dialog_->SetLookList(ListOf({0, 1}), nullptr);
  EXPECT_TRUE(dialog_->GetChild(u"buttonRemoveLook")->IsEnabled());
  EXPECT_EQ(Describe(*dialog_->BuildContextMenu())[1], u"Remove Selected");
  dialog_->SetLookList(ListOf({}), nullptr);
  // The empty list leaves no row selected, so the menu has no items and both insert and remove
  // fail.
  EXPECT_EQ(dialog_->BuildContextMenu()->GetItemCount(), 0u) << "no row selected";
  EXPECT_EQ(dialog_->InsertLook(), E_FAIL);
  EXPECT_EQ(dialog_->RemoveLook(), E_FAIL);
}

TEST_F(EditLookListDlgTest, OperationsRebuildTheRowsAndKeepTheirSelection) {
  struct Case {
    const char* rule;
    LONG selected;
    std::function<QVRESULT(LEditLookListDlg&)> operation;
    std::vector<int> looks;
    LONG selectedAfter;
  };
  // An insert repeats the selected row's look after it and keeps the selection, so {0,1,2,3} with
  // row 2 selected gives {0,1,2,2,3}. Removing the last row moves the selection to the new last
  // row. CopyLook(from, to) replaces the row at to.
  const Case cases[] = {
      {"insert after row 2", 2, [](LEditLookListDlg& d) { return d.InsertLook(); }, {0, 1, 2, 2, 3}, 2},
      {"remove row 1", 1, [](LEditLookListDlg& d) { return d.RemoveLook(); }, {0, 2, 3}, 1},
      {"remove the last row: the new last selected", 3, [](LEditLookListDlg& d) { return d.RemoveLook(); },
       {0, 1, 2}, 2},
      {"copy row 0 to row 3", 0, [](LEditLookListDlg& d) { return d.CopyLook(0, 3); }, {0, 1, 2, 0}, 0},
      {"copy row 3 to row 1", 2, [](LEditLookListDlg& d) { return d.CopyLook(3, 1); }, {0, 3, 2, 3}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // Each case starts again from four rows.
    dialog_->SetLookList(ListOf({0, 1, 2, 3}), nullptr);
    SelectRow(c.selected);
    EXPECT_EQ(c.operation(*dialog_), 0);
    std::vector<std::u16string> expected;
    for (int look : c.looks) expected.push_back(Name(look));
    EXPECT_EQ(RowLooks(), expected);
    EXPECT_EQ(table_->GetSelectedIndex(), c.selectedAfter);
  }
  dialog_->SetLookList(ListOf({0, 1}), nullptr);
  // With two rows, target 2 is past the end and source -1 is negative; both are refused and leave
  // the rows unchanged.
  EXPECT_EQ(dialog_->CopyLook(0, 2), E_INVALIDARG);
  EXPECT_EQ(dialog_->CopyLook(-1, 1), E_INVALIDARG);
  EXPECT_EQ(RowLooks(), (std::vector<std::u16string>{Name(0), Name(1)}));
}

// Overrides belong to the entries: unchanged rows give their entries back, copies and inserts
// carry them, a row set to another look gives a plain entry on it.
TEST_F(EditLookListDlgTest, RowsKeepTheirEntriesWithTheirOverrides) {
  const RCPtr<LookList> given = ListOf({0, 1, 2});
  const RCPtr<Qv::LNonClientList> noList = Qv::LNonClientList::GetNoList();
  // Entry 0 gets a non-client-list override and entry 1 a text override, so keeping an entry can
  // be seen through its override.
  given->GetAt(0)->SetOverrides(nullptr, noList, nullptr);
  given->GetAt(1)->SetOverrides(nullptr, nullptr, Qv::LLookTextDescriptor::GetNoText());
  dialog_->SetLookList(given, nullptr);
  const RCPtr<LookList> unchanged = Result();
  ASSERT_EQ(unchanged->GetCount(), 3u);
  for (ULONG index = 0; index < 3; ++index) EXPECT_EQ(unchanged->GetAt(index), given->GetAt(index)) << index;
  EXPECT_EQ(unchanged->GetAt(0)->GetNonClientListOverride(), noList);

  SelectRow(0);
  // Inserting after row 0 gives the entries {g0, g0, g1, g2}. CopyLook(2, 3) then puts g1 on row
  // 3, giving {g0, g0, g1, g1}.
  dialog_->InsertLook();
  dialog_->CopyLook(2, 3);
  const RCPtr<LookList> edited = Result();
  ASSERT_EQ(edited->GetCount(), 4u);
  EXPECT_EQ(edited->GetAt(1), given->GetAt(0)) << "the inserted row carries the entry";
  EXPECT_EQ(edited->GetAt(3), given->GetAt(1)) << "the copy carries the entry";

  // The user chooses another look in row 2.
  dialog_->SetLookList(given, nullptr);
  const RCPtr<Qv::LComboBox> combo(dynamic_cast<Qv::LComboBox*>(
      table_->GetColumnListBox(1)->GetRow(1)->GetEditorControl().Get()));
  ASSERT_TRUE(combo);
  combo->SetSelectedIndex(combo->GetListBox()->FindItemByText(Name(3).c_str(), true));
  const RCPtr<LookList> chosen = Result();
  EXPECT_EQ(NamesOf(chosen), (std::vector<std::u16string>{Name(0), Name(3), Name(2)}));
  EXPECT_NE(chosen->GetAt(1), given->GetAt(1));
  EXPECT_FALSE(chosen->GetAt(1)->GetTextDescriptorOverride()) << "a plain entry on the chosen look";
  EXPECT_EQ(chosen->GetAt(1)->GetBaseLook(), looks_[3]);
  EXPECT_EQ(chosen->GetAt(0), given->GetAt(0));
}

TEST_F(EditLookListDlgTest, RequestsActOnlyFromTheMenuBuiltLast) {
  dialog_->SetLookList(ListOf({0, 1, 2, 3}), nullptr);
  SelectRow(0);
  // The clone stands for the menu a popup shows; item 3 is the "Copy Look To" opener, whose
  // submenu level the copy requests name.
  const RCPtr<Qv::LMenuDescriptor> shown = dialog_->BuildContextMenu()->Clone();
  const ConstRCPtr<Qv::LMenuDescriptor> copyTo(shown->GetItems().GetAt(3).Get());
  // A menu with the same label and request that the dialog did not build.
  const RCPtr<Qv::LMenuDescriptor> foreign = RCPtr<Qv::LMenuDescriptor>(new Qv::LMenuDescriptor());
  foreign->InsertItem(0, u"Insert After", Qv::NID_INSERT_LOOK_REQ, true, false);
  const std::vector<std::u16string> before = RowLooks();
  struct Refused {
    const char* rule;
    const WCHAR* name;
    ConstRCPtr<Qv::LMenuDescriptor> level;
    LONG index;
  };
  // Each case must leave the rows as they were: a foreign menu, a row index out of range, a
  // request the item does not send, or the disabled target of the selected row.
  const Refused refused[] = {
      {"another menu", Qv::NID_INSERT_LOOK_REQ, foreign, 0},
      {"a row past the rows", Qv::NID_COPY_TO_LOOK_REQ, copyTo, 9},
      {"a negative row", Qv::NID_COPY_TO_LOOK_REQ, copyTo, -1},
      {"a request the item does not send", Qv::NID_COPY_FROM_LOOK_REQ, copyTo, 3},
      {"the disabled item of the selected row", Qv::NID_COPY_TO_LOOK_REQ, copyTo, 0},
  };
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.rule);
    SendRequest(r.name, r.level, r.index);
    EXPECT_EQ(RowLooks(), before);
  }
  // A notification without an activation parameter is ignored as well.
  dialog_->ReceiveNotification(nullptr, Qv::LNotification::Create(Qv::NID_INSERT_LOOK_REQ, nullptr));
  EXPECT_EQ(RowLooks(), before) << "no activation parameter";

  // Item 3 of the submenu copies the selected row 0 onto row 3.
  SendRequest(Qv::NID_COPY_TO_LOOK_REQ, copyTo, 3);
  EXPECT_EQ(RowLooks(), (std::vector<std::u16string>{Name(0), Name(1), Name(2), Name(0)}));
  // shown was built before that copy changed the rows, so its insert request is refused.
  SendRequest(Qv::NID_INSERT_LOOK_REQ, shown, 0);
  EXPECT_EQ(table_->GetItemCount(), 4u) << "the rows changed since the menu was built";

  // A fresh menu is refused too once the selection moves away from the row it was built for.
  const RCPtr<Qv::LMenuDescriptor> again = dialog_->BuildContextMenu()->Clone();
  SelectRow(1);
  SendRequest(Qv::NID_INSERT_LOOK_REQ, again, 0);
  EXPECT_EQ(table_->GetItemCount(), 4u) << "the selection changed since the menu was built";
}

// The user's way: a right click on a row's label opens the menu, the pointer resting on "Copy Look
// To" opens its submenu, the row chosen there takes the selected row's look; OK ends with 1.
TEST_F(EditLookListDlgTest, CopyLookToThroughTheContextMenuInAModalRun) {
  // The submenu opens after its hover delay on the application clock, which the steps advance.
  Platform::Clock::UseVirtualTime(Platform::Clock::Now());
  dialog_->SetLookList(ListOf({0, 1, 2, 3}), nullptr);
  RCPtr<Qv::LPopupMenu> menu;
  // Each Add step runs once inside the modal loop, and an AddUntil step repeats until its
  // predicate is true. The right click lands on row 2's label.
  app_->steps.Add([&] { RightClickControl(Cell(0, 2)); });
  // Assigns menu inside the predicate, so later steps use the popup that appeared.
  app_->steps.AddUntil([&] { return (menu = ShownMenu()) != nullptr; });
  app_->steps.Add([&] {
    // The disabled target is row 00, so the right click on row 2 has left the selection on row 0.
    EXPECT_EQ(Describe(*menu->GetMenu())[3],
              u"Copy Look To (Replaces Look) [Look Index 00: (disabled);Look Index 01:;Look Index 02:;Look Index 03:;]");
    PointAtMenuRow(*menu, 3);
  });
  // Advances the virtual clock by 300 ms so the hover delay can elapse.
  app_->steps.Add([] { Platform::Clock::AdvanceBy(300 * Platform::Clock::TicksPerMillisecond); });
  app_->steps.AddUntil([&] { return menu->GetOpenSubmenu() && menu->GetOpenSubmenu()->IsShowing(true); });
  // The submenu's entry chosen as a click on it would: the popup sends its request with the entry.
  app_->steps.Add([&] {
    const RCPtr<Qv::LPopupMenu> submenu = menu->GetOpenSubmenu();
    submenu->SelectRange(3, 3, true);
    // Choosing entry 3, "Look Index 03:", targets row 3 with row 0's look.
    submenu->ActivateItem(3);
  });
  // The next step waits until the copy has reached the rows.
  app_->steps.AddUntil([&] { return RowLooks().back() == Name(0); });
  app_->steps.Add([&] { Qv::Testing::ClickControlByPath(RCPtr<Qv::LControl>(dialog_), {u"buttonOK"}); });
  // OK ends the modal run with 1.
  EXPECT_EQ(RunModal(RCPtr<Qv::LDialog>(dialog_)), 1);
  EXPECT_EQ(NamesOf(Result()), (std::vector<std::u16string>{Name(0), Name(1), Name(2), Name(0)}));
  EXPECT_EQ(table_->GetSelectedIndex(), 0) << "the selection stays on row 0";
  // Switches the clock back to real time at the end of the test.
  Platform::Clock::UseRealTime();
}

TEST_F(EditLookListDlgTest, TheButtonsInsertAndRemoveTheSelectedRowInAModalRun) {
  const RCPtr<LookList> given = ListOf({0, 1, 2, 3});
  dialog_->SetLookList(given, nullptr);
  // A left click on row 2's label selects that row.
  app_->steps.Add([&] { Qv::Testing::ClickControl(Cell(0, 2)); });
  app_->steps.AddUntil([&] { return table_->GetSelectedIndex() == 2; });
  app_->steps.Add([&] { Qv::Testing::ClickControlByPath(RCPtr<Qv::LControl>(dialog_), {u"buttonAddLook"}); });
  // The add button inserts a copy after row 2, giving five rows.
  app_->steps.AddUntil([&] { return table_->GetItemCount() == 5; });
  app_->steps.Add([&] {
    EXPECT_EQ(RowLooks(), (std::vector<std::u16string>{Name(0), Name(1), Name(2), Name(2), Name(3)}));
    EXPECT_EQ(table_->GetSelectedIndex(), 2);
    // The remove button removes the selected row 2.
    Qv::Testing::ClickControlByPath(RCPtr<Qv::LControl>(dialog_), {u"buttonRemoveLook"});
  });
  app_->steps.AddUntil([&] { return table_->GetItemCount() == 4; });
  app_->steps.Add([&] { Qv::Testing::ClickControlByPath(RCPtr<Qv::LControl>(dialog_), {u"buttonOK"}); });
  EXPECT_EQ(RunModal(RCPtr<Qv::LDialog>(dialog_)), 1);
  const RCPtr<LookList> result = Result();
  ASSERT_EQ(result->GetCount(), 4u);
  // After the insert and the remove, the result holds the original entry objects in their original
  // order.
  for (ULONG index = 0; index < 4; ++index) EXPECT_EQ(result->GetAt(index), given->GetAt(index)) << index;
}

}  // namespace
}  // namespace QvEditLookListDlgTests
