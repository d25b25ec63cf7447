// The designer's create-parameter, string-table and child pages opened from their templates in the
// designer skin: rows, buttons clicked by the pointer and the entry dialogs those clicks open,
// answered inside the dialogs' modal runs, with the removals' confirmations answered by script.
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace QvPropertyPanelTests {
namespace {

using Qv::RCPtr;
using Panel = Qv::LControlEditStringPropertyPanel;
using String = Qv::StringT<WCHAR, char>;
using ParamTable = Qv::LCreateParamTable;
using Rows = std::vector<std::pair<std::string, std::string>>;
namespace Win32 = Platform::Win32;

std::string Narrow(const String& text) { return text.ToNarrow().GetCString(); }

class PropertyPanelTest : public Qv::Testing::EditPanelFixture {
 protected:
  void SetUp() override {
    EditPanelFixture::SetUp();
    Win32::TakeMessageBoxes();
  }
  void TearDown() override {
    panel_ = nullptr;
    Win32::ScriptMessageBoxAnswers({});
    EditPanelFixture::TearDown();
  }
  // The page of the template in a shown window, its "NID_VALUE_CHANGE"s counted.
  void OpenPage(const char16_t* name) {
    panel_ = OpenPanel<Panel>(name);
    ASSERT_TRUE(panel_);
    changes_ = Count(RCPtr<Qv::LControl>(panel_));
  }
  RCPtr<Qv::LControl> Child(const char16_t* name) const { return panel_->GetChild(name); }
  Qv::LMultiColumnListBox& List(const char16_t* name) const {
    return dynamic_cast<Qv::LMultiColumnListBox&>(*Child(name));
  }
  // The dialog the innermost modal run shows: the top control of the latest window.
  template <class T>
  RCPtr<T> ShownDialog() {
    const auto& windows = app_->GetRootWindows();
    if (windows.GetCount() == 0) return nullptr;
    const RCPtr<Qv::LRootWindow> window = Qv::LRootWindow::From(windows.GetAt(windows.GetCount() - 1));
    return RCPtr<T>(dynamic_cast<T*>(window->GetRootControl().Get()));
  }
  // A step: the shown dialog (which must be a T) filled by the callback, then OK (1) or Cancel (2).
  template <class T>
  void AnswerDialog(std::function<void(T&)> fill, bool ok = true) {
    app_->steps.Add([this, fill, ok] {
      const RCPtr<T> dialog = ShownDialog<T>();
      ASSERT_TRUE(dialog);
      if (fill) fill(*dialog);
      dialog->EndDialog(ok ? 1 : 2);
    });
  }
  static Rows RowsOf(const Qv::LMultiColumnListBox& list) {
    Rows rows;
    for (ULONG row = 0; row < list.GetItemCount(); ++row) {
      rows.emplace_back(Narrow(list.GetItemText(0, row)), Narrow(list.GetItemText(1, row)));
    }
    return rows;
  }
  bool RowButtonsEnabled(const char16_t* edit, const char16_t* remove) const {
    EXPECT_EQ(Child(edit)->IsEnabled(), Child(remove)->IsEnabled());
    return Child(edit)->IsEnabled();
  }

  RCPtr<Panel> panel_;
  RCPtr<Qv::Testing::NotificationCounter> changes_;
};

// --- Mode and the Set contract ---

TEST_F(PropertyPanelTest, EachTemplateChoosesItsModeByItsAddButton) {
  const std::pair<const char16_t*, LONG> cases[] = {{u"panelCreateParams", Panel::CreateParamMode},
                                                    {u"panelStringTable", Panel::StringTableMode},
                                                    {u"panelChildView", Panel::ChildrenMode}};
  for (const auto& [name, mode] : cases) {
    SCOPED_TRACE(Narrow(name));
    OpenPage(name);
    EXPECT_EQ(panel_->GetMode(), mode);
  }
}

TEST_F(PropertyPanelTest, AnApplicationWithoutTheNamedSkinIsRefusedAndNothingChanges) {
  OpenPage(u"panelStringTable");
  const Qv::ConstRCPtr<Qv::LStringTable> table = Qv::LStringTable::Create({});
  Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
  skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Main"), nullptr, table, Qv::LAppSkin::Roots()));
  const RCPtr<Qv::LApplicationDescriptor> application = Qv::LApplicationDescriptor::Create(u"App", skins);
  EXPECT_EQ(panel_->SetStringTable(table), 0);
  EXPECT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Other")), E_INVALIDARG);
  EXPECT_EQ(panel_->GetEditedStringTable().Get(), table.Get());
  EXPECT_FALSE(panel_->GetApplicationDescriptor());
  EXPECT_FALSE(panel_->GetAppSkin());
}

// --- Create parameters ---

class CreateParamPageTest : public PropertyPanelTest {
 protected:
  void SetUp() override {
    PropertyPanelTest::SetUp();
    OpenPage(u"panelCreateParams");
  }
  // A table with the parameters in this order of insertion.
  static RCPtr<ParamTable> Table(std::initializer_list<std::pair<const char16_t*, const char16_t*>> ids) {
    const RCPtr<ParamTable> table = ParamTable::Create({});
    for (const auto& [id, value] : ids) table->SetParam(id, ParamTable::TypeString, value);
    return table;
  }
  Qv::LMultiColumnListBox& Params() const { return List(u"listBox2ColumnSortableCreateParams"); }
  bool RowButtons() const { return RowButtonsEnabled(u"buttonEditCreateParam", u"buttonRemoveCreateParam"); }
  void ClickButton(const char16_t* name) { Click(Child(name)); }
  std::string ValueOf(const RCPtr<ParamTable>& table, const char16_t* id) {
    String value;
    return table->Contains(id, value) ? Narrow(value) : "(none)";
  }
};

TEST_F(CreateParamPageTest, RowsAreListedByIdWithTheValuesAndTheFirstIsSelected) {
  const RCPtr<ParamTable> table = Table({{u"B", u"two"}, {u"A", u"one"}, {u"C", u"three"}});
  EXPECT_EQ(panel_->SetCreateParamTable(table), 0);
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "one"}, {"B", "two"}, {"C", "three"}}));
  EXPECT_EQ(Params().GetSelectedIndex(), 0);
  EXPECT_TRUE(RowButtons());
  EXPECT_EQ(changes_->count, 0) << "a refill is no change";
}

TEST_F(CreateParamPageTest, WithoutRowsEditAndRemoveAreDisabled) {
  EXPECT_FALSE(RowButtons()) << "before any table";
  EXPECT_EQ(panel_->SetCreateParamTable(Table({})), 0);
  EXPECT_FALSE(RowButtons());
}

TEST_F(CreateParamPageTest, SetOperationsOfOtherModesStoreTheirValueAndFail) {
  const RCPtr<ParamTable> table = Table({{u"A", u"one"}});
  EXPECT_EQ(panel_->SetCreateParamTable(table), 0);
  const Qv::ConstRCPtr<Qv::LStringTable> strings = Qv::LStringTable::Create({});
  EXPECT_EQ(panel_->SetStringTable(strings), E_FAIL);
  EXPECT_EQ(panel_->GetEditedStringTable().Get(), strings.Get());
  EXPECT_FALSE(panel_->GetCreateParamTable());
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "one"}})) << "the rows stay";
  EXPECT_EQ(panel_->SetCreateParamTable(nullptr), E_INVALIDARG);
  EXPECT_EQ(panel_->GetEditedStringTable().Get(), strings.Get());
}

TEST_F(CreateParamPageTest, RemovingTheLastOfThreeAfterYesSelectsTheNewLastRow) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}, {u"B", u"2"}, {u"C", u"3"}});
  panel_->SetCreateParamTable(table);
  Params().SelectRange(2, -1, true);
  Win32::ScriptMessageBoxAnswers({IDYES});
  ClickButton(u"buttonRemoveCreateParam");
  const auto boxes = Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Are you sure you want to remove Create Param ID: C");
  EXPECT_EQ(boxes[0].caption, u"Remove Create Param Entry");
  EXPECT_EQ(boxes[0].type, MB_YESNO);
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(Params().GetSelectedIndex(), 1);
  EXPECT_EQ(ValueOf(table, u"C"), "(none)");
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, OnlyYesRemovesAndTheIdEntersTheConfirmationAsItIs) {
  const RCPtr<ParamTable> table = Table({{u"%s%n%d", u"1"}});
  panel_->SetCreateParamTable(table);
  Win32::ScriptMessageBoxAnswers({IDNO});
  ClickButton(u"buttonRemoveCreateParam");
  const auto boxes = Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, u"Are you sure you want to remove Create Param ID: %s%n%d");
  EXPECT_EQ(ValueOf(table, u"%s%n%d"), "1");
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(CreateParamPageTest, AddingAnExistingIdReplacesItsValueAndType) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}, {u"B", u"2"}});
  panel_->SetCreateParamTable(table);
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>(
      [](auto& dialog) { dialog.SetParam(u"B", u"True", Qv::LAddEditCreateParamEntryDlg::BooleanType); });
  ClickButton(u"buttonAddCreateParam");
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}, {"B", "True"}}));
  EXPECT_EQ(table->GetParams().at(u"B").second, u"Boolean");
  EXPECT_EQ(Params().GetSelectedIndex(), 1) << "the added id selected";
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, AddingWithoutATableMakesOneOfTheDialogsParameter) {
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>(
      [](auto& dialog) { dialog.SetParam(u"WIDTH", u"12", Qv::LAddEditCreateParamEntryDlg::IntegerType); });
  ClickButton(u"buttonAddCreateParam");
  ASSERT_TRUE(panel_->GetCreateParamTable());
  EXPECT_EQ(RowsOf(Params()), (Rows{{"WIDTH", "12"}}));
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, EditPrefillsTheDialogAndAChangedIdMovesTheParameter) {
  const RCPtr<ParamTable> table = ParamTable::Create({});
  table->SetParam(u"X", ParamTable::TypeInteger, u"5");
  table->SetParam(u"Z", ParamTable::TypeString, u"z");
  panel_->SetCreateParamTable(table);
  std::string prefilled;
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>([&prefilled](auto& dialog) {
    String id, value;
    int type = -1;
    dialog.GetParam(id, value, type);
    prefilled = Narrow(id) + "=" + Narrow(value) + "/" + std::to_string(type);
    dialog.SetParam(u"Y", u"7", Qv::LAddEditCreateParamEntryDlg::IntegerType);
  });
  ClickButton(u"buttonEditCreateParam");
  EXPECT_EQ(prefilled, "X=5/1");
  EXPECT_EQ(RowsOf(Params()), (Rows{{"Y", "7"}, {"Z", "z"}})) << "the old id is gone";
  EXPECT_EQ(Params().GetSelectedIndex(), 0);
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(CreateParamPageTest, CancelChangesNothingAndSendsNothing) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}});
  panel_->SetCreateParamTable(table);
  AnswerDialog<Qv::LAddEditCreateParamEntryDlg>(
      [](auto& dialog) { dialog.SetParam(u"B", u"2", Qv::LAddEditCreateParamEntryDlg::StringType); }, false);
  ClickButton(u"buttonAddCreateParam");
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}}));
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(CreateParamPageTest, EditWithTwoRowsSelectedOpensNothing) {
  const RCPtr<ParamTable> table = Table({{u"A", u"1"}, {u"B", u"2"}});
  panel_->SetCreateParamTable(table);
  Params().SelectRange(0, 1, true);
  ASSERT_EQ(Params().GetSelectedIndices().GetCount(), 2u);
  const ULONG windows = app_->GetRootWindows().GetCount();
  panel_->OnButtonClick(Qv::NotificationDistributorRCPtr(Child(u"buttonEditCreateParam").Get()), nullptr);
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windows) << "the dialog is taken down unshown";
  EXPECT_EQ(RowsOf(Params()), (Rows{{"A", "1"}, {"B", "2"}}));
  EXPECT_EQ(changes_->count, 0);
}

}  // namespace
}  // namespace QvPropertyPanelTests
