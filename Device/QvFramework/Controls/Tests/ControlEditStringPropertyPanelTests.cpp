// The designer's create-parameter, string-table and child pages opened from their templates in the
// designer skin: rows, buttons clicked by the pointer and the entry dialogs those clicks open,
// answered inside the dialogs' modal runs, with the removals' confirmations answered by script.
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBoxItem.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/Tests/EditPanelFixture.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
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

// --- String tables ---

class StringTablePageTest : public PropertyPanelTest {
 protected:
  using Entry = Qv::LStringTable::Entry;
  void SetUp() override {
    PropertyPanelTest::SetUp();
    OpenPage(u"panelStringTable");
    running_ = factory_->GetApplicationDescriptor();
    ASSERT_TRUE(running_);
    runningLocales_ = running_->GetLocales();
  }
  void TearDown() override {
    running_->GetLocales() = runningLocales_;
    PropertyPanelTest::TearDown();
  }
  // A table of (id, language, text) triples; help texts "help of <id>".
  static RCPtr<Qv::LStringTable> Table(std::initializer_list<std::tuple<const char16_t*, LONG, const char16_t*>> texts) {
    Qv::LStringTable::EntryMap entries;
    for (const auto& [id, language, text] : texts) {
      entries[id].text = String(u"help of ") + String(id);
      entries[id].texts[language] = text;
    }
    return Qv::LStringTable::Create(entries)->Clone();
  }
  // An application of one skin "Main" holding the table, with these locales.
  static RCPtr<Qv::LApplicationDescriptor> Application(const RCPtr<Qv::LStringTable>& table,
                                                       std::initializer_list<ULONG> locales) {
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> skins;
    skins.AddItem(Qv::LAppSkin::Create(Qv::AppSkinName(u"Main"), nullptr, Qv::ConstRCPtr<Qv::LStringTable>(table),
                                       Qv::LAppSkin::Roots()));
    const RCPtr<Qv::LApplicationDescriptor> application = Qv::LApplicationDescriptor::Create(u"App", skins);
    application->GetLocales().SetCount(0);
    for (ULONG locale : locales) application->GetLocales().AddItem(locale);
    return application;
  }
  static std::vector<ULONG> Locales(const Qv::LApplicationDescriptor& application) {
    std::vector<ULONG> locales;
    for (ULONG index = 0; index < application.GetLocales().GetCount(); ++index) {
      locales.push_back(application.GetLocales().GetAt(index));
    }
    return locales;
  }
  void SetRunningLocales(std::initializer_list<ULONG> locales) {
    running_->GetLocales().SetCount(0);
    for (ULONG locale : locales) running_->GetLocales().AddItem(locale);
  }
  Qv::LMultiColumnListBox& Strings() const { return List(u"listBox2ColumnSortableStringTable"); }
  Qv::LCheckedComboBox& Languages() const {
    return dynamic_cast<Qv::LCheckedComboBox&>(*Child(u"checkedComboBoxLanguage"));
  }
  Qv::LCheckedListBox& LanguageList() const { return *Languages().GetCheckedList(); }
  // The names of the combo's entries, each with "+" when checked.
  std::vector<std::string> Marks() const {
    std::vector<std::string> marks;
    for (ULONG index = 0; index < LanguageList().GetItemCount(); ++index) {
      marks.push_back(Narrow(Languages().GetItemAt(index)->ToString()) + (LanguageList().IsItemChecked(index) ? "+" : ""));
    }
    return marks;
  }
  std::string SelectedLanguage() const {
    const LONG index = Languages().GetSelectedIndex();
    return index < 0 ? "(none)" : Narrow(Languages().GetItemAt(static_cast<ULONG>(index))->ToString());
  }
  LONG IndexOfLanguage(const char* name) const {
    for (ULONG index = 0; index < LanguageList().GetItemCount(); ++index) {
      if (Narrow(Languages().GetItemAt(index)->ToString()) == name) return static_cast<LONG>(index);
    }
    return -1;
  }
  bool RowButtons() const { return RowButtonsEnabled(u"buttonEditStringTableEntry", u"buttonRemoveStringTableEntry"); }
  // The user's click on the check box of the language's entry in the opened list.
  void ClickCheckOf(const char* name) {
    const LONG index = IndexOfLanguage(name);
    ASSERT_GE(index, 0);
    if (!Languages().IsShowingDropDown()) ASSERT_EQ(Languages().ShowDropDown(true), 0);
    Platform::Win32::Testing::RunUntilIdle();
    const RCPtr<Qv::LListBoxItem> row = LanguageList().GetRow(static_cast<ULONG>(index));
    ASSERT_TRUE(row);
    Click(row->GetChild(u"checkBox"));
  }
  static std::map<LONG, std::string> TextsOf(const Qv::LStringTable& table, const char16_t* id) {
    std::map<LONG, std::string> texts;
    Entry entry;
    if (!table.GetEntry(id, &entry)) return texts;
    for (const auto& [language, text] : entry.texts) texts[language] = Narrow(text);
    return texts;
  }

  RCPtr<Qv::LApplicationDescriptor> running_;
  Qv::Array<ULONG> runningLocales_;
};

TEST_F(StringTablePageTest, AFreshApplicationChecksAndShowsEnglishAndKeepsEveryLanguageToChoose) {
  const RCPtr<Qv::LStringTable> table = Table({{u"B", 9, u"bee"}, {u"A", 9, u"ay"}});
  const RCPtr<Qv::LApplicationDescriptor> application = Application(table, {9});
  EXPECT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Main")), 0);
  const std::vector<std::string> expected = {"English+", "French", "Italian", "German", "Spanish",
                                             "Simplified Chinese", "Traditional Chinese", "Japanese", "Korean",
                                             "Portugese", "Brazilian Portugese", "Russian", "Turkish", "Polish",
                                             "Swedish"};
  EXPECT_EQ(Marks(), expected);
  EXPECT_EQ(SelectedLanguage(), "English");
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "ay"}, {"B", "bee"}}));
  EXPECT_TRUE(RowButtons());
  EXPECT_TRUE(Languages().IsCheckBoxDisplayOnly());
  EXPECT_FALSE(LanguageList().GetCheckBoxesDisplayOnly()) << "the application's languages are chosen here";
  EXPECT_EQ(Locales(*application), std::vector<ULONG>{9}) << "a refresh's marks are no choice";
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(StringTablePageTest, TheApplicationsLocalesAreCheckedAndEnglishSelected) {
  const RCPtr<Qv::LApplicationDescriptor> application = Application(Table({}), {9, 7});
  ASSERT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Main")), 0);
  EXPECT_EQ(Marks()[0], "English+");
  EXPECT_EQ(Marks()[3], "German+");
  EXPECT_EQ(Marks()[1], "French");
  EXPECT_EQ(SelectedLanguage(), "English");
  EXPECT_FALSE(RowButtons()) << "no rows";
}

TEST_F(StringTablePageTest, AControlSkinsPageKeepsOnlyTheRunningLanguagesForGoodAndShowsTheirMarks) {
  SetRunningLocales({9, 12});
  ASSERT_EQ(panel_->SetStringTable(Table({{u"A", 12, u"un"}, {u"A", 9, u"one"}})), 0);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"English+", "French+"}));
  EXPECT_EQ(SelectedLanguage(), "English");
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}}));
  EXPECT_TRUE(LanguageList().GetCheckBoxesDisplayOnly());
  EXPECT_TRUE(Languages().IsCheckBoxDisplayOnly());
  SetRunningLocales({9, 12, 7});
  ASSERT_EQ(panel_->SetStringTable(Table({})), 0);
  EXPECT_EQ(Marks(), (std::vector<std::string>{"English+", "French+"})) << "gone for good";
}

TEST_F(StringTablePageTest, WithoutEnglishNoLanguageIsSelectedAndTheRowsStay) {
  const RCPtr<Qv::LApplicationDescriptor> shown = Application(Table({{u"A", 9, u"one"}}), {9});
  ASSERT_EQ(panel_->SetApplicationStringTable(shown, Qv::AppSkinName(u"Main")), 0);
  const RCPtr<Qv::LApplicationDescriptor> french = Application(Table({{u"Z", 12, u"zed"}}), {12});
  ASSERT_EQ(panel_->SetApplicationStringTable(french, Qv::AppSkinName(u"Main")), 0);
  EXPECT_EQ(SelectedLanguage(), "(none)");
  EXPECT_EQ(Marks()[1], "French+");
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}})) << "until a language is chosen";
  Languages().SetSelectedIndex(IndexOfLanguage("French"));
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"Z", "zed"}}));
}

TEST_F(StringTablePageTest, ALanguageWithoutTheTextShowsTheEnglishOne) {
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}, {u"B", 7, u"zwei"}, {u"B", 9, u"two"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9, 7}), Qv::AppSkinName(u"Main")), 0);
  Languages().SetSelectedIndex(IndexOfLanguage("German"));
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}, {"B", "zwei"}}));
  EXPECT_EQ(table->language, 7) << "the shown language stays set on the table";
  EXPECT_EQ(table->fallbackLanguage, 9);
}

TEST_F(StringTablePageTest, TheUsersChecksBecomeTheLocalesAndNoneGivesEnglish) {
  const RCPtr<Qv::LApplicationDescriptor> application = Application(Table({}), {9});
  ASSERT_EQ(panel_->SetApplicationStringTable(application, Qv::AppSkinName(u"Main")), 0);
  ClickCheckOf("French");
  EXPECT_EQ(Locales(*application), (std::vector<ULONG>{12, 9})) << "in reverse entry order";
  ClickCheckOf("French");
  ClickCheckOf("English");
  EXPECT_EQ(Locales(*application), std::vector<ULONG>{9});
  EXPECT_FALSE(LanguageList().IsItemChecked(0)) << "the marks are the user's";
}

TEST_F(StringTablePageTest, AnAddUnderFrenchKeepsTheEnglishTextAndTellsOnce) {
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9, 12}), Qv::AppSkinName(u"Main")), 0);
  Languages().SetSelectedIndex(IndexOfLanguage("French"));
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([](auto& dialog) { dialog.SetEntry(u"A", u"un", u"new help"); });
  Click(Child(u"buttonAddStringTableEntry"));
  EXPECT_EQ(TextsOf(*table, u"A"), (std::map<LONG, std::string>{{9, "one"}, {12, "un"}}));
  String help;
  ASSERT_TRUE(table->GetText(u"A", &help));
  EXPECT_EQ(Narrow(help), "new help");
  EXPECT_EQ(changes_->count, 1);
  EXPECT_EQ(SelectedLanguage(), "English") << "refreshed as the application's page";
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}}));
}

TEST_F(StringTablePageTest, ABackslashNTypedIntoTheValueIsStoredAsALineFeed) {
  const RCPtr<Qv::LStringTable> table = Table({});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([](auto& dialog) {
    dialog.SetEntry(u"GREETING", u"", u"");
    dialog.GetChild(u"textBoxStringTableEntryValue")->SetText(u"one\\ntwo");
  });
  Click(Child(u"buttonAddStringTableEntry"));
  EXPECT_EQ(TextsOf(*table, u"GREETING"), (std::map<LONG, std::string>{{9, "one\ntwo"}}));
}

TEST_F(StringTablePageTest, EditPrefillsTheShownTextAndAChangedIdMovesTheEntryWithItsLanguages) {
  const RCPtr<Qv::LStringTable> table = Table({{u"OLD", 9, u"one"}, {u"OLD", 12, u"un"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9, 12}), Qv::AppSkinName(u"Main")), 0);
  std::string prefilled;
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([&prefilled](auto& dialog) {
    String id, value, help;
    dialog.GetEntry(id, value, help);
    prefilled = Narrow(id) + "=" + Narrow(value) + "/" + Narrow(help);
    dialog.SetEntry(u"NEW", u"first", help);
  });
  Click(Child(u"buttonEditStringTableEntry"));
  EXPECT_EQ(prefilled, "OLD=one/help of OLD");
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"NEW", "first"}})) << "the old id is gone";
  EXPECT_EQ(TextsOf(*table, u"NEW"), (std::map<LONG, std::string>{{9, "first"}, {12, "un"}}));
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(StringTablePageTest, CancelChangesNothingAndTellsNothing) {
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  AnswerDialog<Qv::LAddEditStringTableEntryDlg>([](auto& dialog) { dialog.SetEntry(u"B", u"two", u""); }, false);
  Click(Child(u"buttonAddStringTableEntry"));
  EXPECT_EQ(table->GetEntries().size(), 1u);
  EXPECT_EQ(changes_->count, 0);
}

TEST_F(StringTablePageTest, RemovingTheOnlyRowAfterYesLeavesNoRowsAndTheRowButtonsDisabled) {
  const RCPtr<Qv::LStringTable> table = Table({{u"%s%n", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  Win32::ScriptMessageBoxAnswers({IDNO, IDYES});
  Click(Child(u"buttonRemoveStringTableEntry"));
  EXPECT_EQ(table->GetEntries().size(), 1u) << "No keeps it";
  EXPECT_EQ(changes_->count, 0);
  Click(Child(u"buttonRemoveStringTableEntry"));
  const auto boxes = Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[1].text, u"Are you sure you want to remove String ID: %s%n");
  EXPECT_EQ(boxes[1].caption, u"Remove String Table Entry");
  EXPECT_EQ(boxes[1].type, MB_YESNO);
  EXPECT_TRUE(table->GetEntries().empty());
  EXPECT_EQ(Strings().GetItemCount(), 0u);
  EXPECT_FALSE(RowButtons());
  EXPECT_EQ(changes_->count, 1);
}

TEST_F(StringTablePageTest, ARemovalOnAnApplicationsPageKeepsEveryLanguageToChoose) {
  SetRunningLocales({9});
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}, {u"B", 9, u"two"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  Strings().SelectRange(1, -1, true);
  Win32::ScriptMessageBoxAnswers({IDYES});
  Click(Child(u"buttonRemoveStringTableEntry"));
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}}));
  EXPECT_EQ(Strings().GetSelectedIndex(), 0) << "the row before the removed last one";
  EXPECT_EQ(Marks().size(), 15u);
  EXPECT_FALSE(LanguageList().GetCheckBoxesDisplayOnly());
}

TEST_F(StringTablePageTest, ACellEditStoresNothingAndTellsNothing) {
  const RCPtr<Qv::LStringTable> table = Table({{u"A", 9, u"one"}});
  ASSERT_EQ(panel_->SetApplicationStringTable(Application(table, {9}), Qv::AppSkinName(u"Main")), 0);
  Strings().SetRow(0, [] {
    const RCPtr<Qv::LListBox::Items> items(new Qv::LListBox::Items());
    items->AddItem(RCPtr<Qv::LTaggableObject>(new Qv::LStringWrapper(u"A")));
    items->AddItem(RCPtr<Qv::LTaggableObject>(new Qv::LStringWrapper(u"typed")));
    return Qv::ConstRCPtr<Qv::LListBox::Items>(items);
  }());
  panel_->OnItemEdited(Qv::NotificationDistributorRCPtr(&Strings()), Qv::LNotification::Create(Qv::NID_ITEM_EDITED));
  EXPECT_EQ(RowsOf(Strings()), (Rows{{"A", "one"}})) << "the rows show the table again";
  EXPECT_EQ(changes_->count, 0);
}

}  // namespace
}  // namespace QvPropertyPanelTests
