// The main menu: its fixed and added top menus from the skin, the string table and code, their
// two index spaces, insertion, a skin change, the item updater, the commands posted to the window
// and the focus given back; and the skin's bad labels and templates.
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltMenus.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Platform/Win32/Windows/Input.h"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace QvMainMenuTests {
namespace {

using ::testing::ElementsAre;
using Qv::RCPtr;
using Qv::Testing::MainMenuRecipe;
using Qv::Testing::Recorder;
using Qv::Testing::TextPairs;

// Labels 0 'File' and 1 'View' with the groups A and B.
TextPairs FileAndView() {
  // Labels and groups pair up by order. Label 0 "File" takes group A with Open and Save, and label
  // 1 "View" takes group B with Zoom. Each entry key holds its position followed by the command
  // name that is posted.
  return {{u"MENU_LABEL.0", u"File"},
          {u"MENU_LABEL.1", u"View"},
          {u"CONTEXT_MENU_A.0.NID_OPEN", u"Open"},
          {u"CONTEXT_MENU_A.1.NID_SAVE", u"Save"},
          {u"CONTEXT_MENU_B.0.NID_ZOOM", u"Zoom"}};
}

// A control that enables nothing of "NID_OFF" and logs what it is asked.
class ItemJudge : public Qv::LControl {
 public:
  using LControl::LControl;
  // Logs each name first. It returns 1 for any name other than NID_OFF and leaves the state alone;
  // for NID_OFF it clears the enabled flag and returns 0.
  QVRESULT HandleMenuNotification(const Qv::ConstRCPtr<Qv::LMenuDescriptor>&, LONG, const String& name,
                                  Qv::MenuItemState& state) override {
    asked.push_back(name.ToNarrow().GetCString());
    if (!(name == u"NID_OFF")) return 1;
    state.enabled = false;
    return 0;
  }
  // Every item name this judge was asked about, in order, narrowed to char.
  std::vector<std::string> asked;
};

class MainMenuTest : public ::testing::Test {
 protected:
  // Only one bar exists at a time: the previous one is destroyed before the recipe builds the
  // next.
  RCPtr<Qv::LMainMenu> Make(const MainMenuRecipe& recipe) {
    if (bar_) bar_->Destroy();
    bar_ = Qv::Testing::MakeMainMenu(windows_, recipe);
    return bar_;
  }
  RCPtr<Qv::LMainMenu> MakeFileAndView() {
    MainMenuRecipe recipe;
    recipe.strings = FileAndView();
    return Make(recipe);
  }
  // Names of every top menu control in index order, fixed ones first.
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    for (LONG index = 0; index < bar_->GetTopMenuCount(); ++index) {
      names.emplace_back(bar_->GetTopMenuControl(index)->GetName().GetCString());
    }
    return names;
  }
  std::vector<std::u16string> Texts() const {
    std::vector<std::u16string> texts;
    for (LONG index = 0; index < bar_->GetTopMenuCount(); ++index) {
      texts.emplace_back(bar_->GetTopMenuControl(index)->GetText().GetCString());
    }
    return texts;
  }
  // The first entry's text of the top menu's menu.
  std::u16string FirstEntry(LONG index) const {
    const RCPtr<Qv::LMenuDescriptor> menu = bar_->GetTopMenu(index);
    // Returns an empty string when the index has no menu or the menu has no entries, so callers
    // can compare without checking first.
    if (!menu || menu->GetItems().GetCount() == 0) return u"";
    return menu->GetItems().GetAt(0)->GetLabel().GetCString();
  }
  // The left edge of the top menu control in root coordinates, used to check where added menus are
  // laid out.
  double LeftInRoot(LONG index) const { return bar_->GetTopMenuControl(index)->GetPositionInRoot().x; }
  Qv::Testing::ControlWindow& Window() { return *windows_.window; }

  Qv::Testing::ListWindow windows_;
  RCPtr<Qv::LMainMenu> bar_;
};

// The two skin menus come first as the fixed ones and have no text; File and View follow at
// control indexes 2 and 3. GetTopMenuName counts only the added menus, so 0 is File and 2 has no
// name. GetTopMenuControl and GetTopMenu count all the menus and give nothing for 4 or -1. File
// sits at x 120 where the template was, and View sits 60 to its right.
TEST_F(MainMenuTest, LabelsAndGroupsOfTheStringTableAddTopMenusWhereTheTemplateSits) {
  ASSERT_TRUE(MakeFileAndView());
  EXPECT_EQ(bar_->GetTopMenuCount(), 4);
  EXPECT_EQ(bar_->GetFixedTopMenuCount(), 2);
  EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2", u"File", u"View"));
  EXPECT_THAT(Texts(), ElementsAre(u"", u"", u"File", u"View"));
  EXPECT_EQ(std::u16string(bar_->GetTopMenuName(0).GetCString()), u"File");
  EXPECT_EQ(FirstEntry(2), u"Open");
  EXPECT_EQ(FirstEntry(3), u"Zoom");
  EXPECT_DOUBLE_EQ(LeftInRoot(2), 120) << "where the template sits";
  EXPECT_DOUBLE_EQ(LeftInRoot(3), 180) << "right of File";
  EXPECT_FALSE(bar_->GetChild(u"templateMenu")) << "the template is no top menu";
  EXPECT_EQ(std::u16string(bar_->GetTopMenuName(2).GetCString()), u"");
  EXPECT_FALSE(bar_->GetTopMenuControl(4));
  EXPECT_FALSE(bar_->GetTopMenu(-1));
}

// Labels are counted up to their highest number. Two labels with one group, or labels 0 and 2
// (three slots) with two groups, leave only the two skin menus.
TEST_F(MainMenuTest, LabelsAndMenusOfDifferentCountsAddNoTopMenu) {
  const struct {
    const char* rule;
    TextPairs strings;
  } cases[] = {
      {"one group for two labels", {{u"MENU_LABEL.0", u"File"}, {u"MENU_LABEL.1", u"View"},
                                    {u"CONTEXT_MENU_A.0.NID_OPEN", u"Open"}}},
      {"a gap in the labels counts", {{u"MENU_LABEL.0", u"File"}, {u"MENU_LABEL.2", u"View"},
                                      {u"CONTEXT_MENU_A.0.NID_OPEN", u"Open"}, {u"CONTEXT_MENU_B.0.NID_ZOOM", u"Zoom"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    MainMenuRecipe recipe;
    recipe.strings = c.strings;
    ASSERT_TRUE(Make(recipe));
    EXPECT_EQ(bar_->GetTopMenuCount(), 2);
  }
}

TEST_F(MainMenuTest, LabelNumbersOutsideZeroToTheCapAreLeftOut) {
  // Each would grow the label array to its number: beyond the cap, gigabytes.
  for (const char16_t* number : {u"MENU_LABEL.2000000000", u"MENU_LABEL.99999999999999999999", u"MENU_LABEL.65536",
                                 u"MENU_LABEL.-1", u"MENU_LABEL.-2147483648"}) {
    SCOPED_TRACE(std::string(Qv::LControl::String(number).ToNarrow().GetCString()));
    MainMenuRecipe recipe;
    recipe.strings = {{u"MENU_LABEL.0", u"File"}, {number, u"Huge"}, {u"CONTEXT_MENU.0.NID_OPEN", u"Open"}};
    ASSERT_TRUE(Make(recipe));
    EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2", u"File"));
  }
}

// The second "File" fails because that name is already taken. "View" still pairs with the third
// group, so its menu begins with Help.
TEST_F(MainMenuTest, RepeatedLabelsAddTheFirstAndCountTheFailureOnce) {
  MainMenuRecipe recipe;
  recipe.strings = {{u"MENU_LABEL.0", u"File"}, {u"MENU_LABEL.1", u"File"}, {u"MENU_LABEL.2", u"View"},
                    {u"CONTEXT_MENU_A.0.NID_OPEN", u"Open"}, {u"CONTEXT_MENU_B.0.NID_ZOOM", u"Zoom"},
                    {u"CONTEXT_MENU_C.0.NID_HELP", u"Help"}};
  ASSERT_TRUE(Make(recipe));
  EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2", u"File", u"View"));
  EXPECT_EQ(FirstEntry(3), u"Help");
}

// InsertTopMenu counts only the added menus. Index 0 puts Tools before File at control index 2 and
// moves File and View one place right, each keeping its menu. With three added menus, 3 is the end
// and returns 3. With four, 5 and -1 are refused, leaving six top menus in all.
TEST_F(MainMenuTest, InsertingBeforeAnAddedTopMenuMovesTheLaterOnesRight) {
  ASSERT_TRUE(MakeFileAndView());
  const RCPtr<Qv::LMenuDescriptor> tools = Qv::Testing::MenuOfEntries({{u"0.NID_TOOL", u"Tool"}});
  EXPECT_EQ(bar_->InsertTopMenu(0, u"Tools", u"Tools", tools), 0);
  EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2", u"Tools", u"File", u"View"));
  EXPECT_THAT(Texts(), ElementsAre(u"", u"", u"Tools", u"File", u"View"));
  EXPECT_EQ(FirstEntry(2), u"Tool");
  EXPECT_EQ(FirstEntry(3), u"Open");
  EXPECT_EQ(FirstEntry(4), u"Zoom");
  EXPECT_EQ(bar_->InsertTopMenu(3, u"Help", u"Help", tools), 3) << "at the end";
  EXPECT_EQ(bar_->InsertTopMenu(5, u"Late", u"Late", tools), E_INVALIDARG);
  EXPECT_EQ(bar_->InsertTopMenu(-1, u"Early", u"Early", tools), E_INVALIDARG);
  EXPECT_EQ(bar_->GetTopMenuCount(), 6);
}

// Only an added menu can be a place to insert before. skin1 and skin2 are fixed and "Nothing" does
// not exist, so each call returns E_INVALIDARG and the names stay unchanged.
TEST_F(MainMenuTest, InsertingBeforeASkinTopMenuOrNoTopMenuFailsAndChangesNothing) {
  ASSERT_TRUE(MakeFileAndView());
  for (const char16_t* before : {u"skin1", u"skin2", u"Nothing"}) {
    SCOPED_TRACE(std::string(Qv::LControl::String(before).ToNarrow().GetCString()));
    EXPECT_EQ(bar_->InsertTopMenuBefore(before, u"Tools", u"Tools", nullptr), E_INVALIDARG);
    EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2", u"File", u"View"));
  }
}

// A name a child already bears and an empty name are both refused before any menu moves, so the
// names, texts and File's menu stay as they were.
TEST_F(MainMenuTest, AFailedAdditionStopsTheInsertionBeforeAnythingMoves) {
  ASSERT_TRUE(MakeFileAndView());
  const RCPtr<Qv::LMenuDescriptor> menu = Qv::Testing::MenuOfEntries({{u"0.NID_X", u"X"}});
  EXPECT_EQ(bar_->InsertTopMenu(0, u"View", u"Again", menu), E_INVALIDARG) << "a name a child bears";
  EXPECT_EQ(bar_->InsertTopMenu(0, u"", u"Empty", menu), E_INVALIDARG);
  EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2", u"File", u"View"));
  EXPECT_THAT(Texts(), ElementsAre(u"", u"", u"File", u"View"));
  EXPECT_EQ(FirstEntry(2), u"Open");
}

// Read against the rule strings, each recipe gives the fixed menus, whether a template child
// exists, the class the template is made with, and the string table.
TEST_F(MainMenuTest, WithoutUsableTemplateNothingIsAdded) {
  const struct {
    const char* rule;
    MainMenuRecipe recipe;
    QVRESULT added;
  } cases[] = {
      {"no top menu and no template", {{}, false, &Qv::LControl::Create<Qv::LComboMenu>, FileAndView()}, E_FAIL},
      {"only a template child of another class", {{}, true, &Qv::LControl::Create<Qv::LControl>, FileAndView()},
       E_FAIL},
      {"without template child: the skin's top menu is the template",
       {{u"skin1"}, false, &Qv::LControl::Create<Qv::LComboMenu>, {}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rule);
    ASSERT_TRUE(Make(c.recipe));
    const LONG before = bar_->GetTopMenuCount();
    const ULONG children = bar_->GetChildren().Count();
    EXPECT_EQ(bar_->InsertTopMenu(0, u"Tools", u"Tools", nullptr), c.added);
    // The count grows by one only when the insertion returns 0.
    EXPECT_EQ(bar_->GetTopMenuCount(), before + (c.added == 0 ? 1 : 0));
    // A failed insertion leaves no control it made among the bar's children.
    if (c.added < 0) EXPECT_EQ(bar_->GetChildren().Count(), children) << "nothing made is kept";
  }
}

// Reapplying a skin with the same two fixed menus keeps Tools, File and View after them, each with
// its text and menu, and a template is found again.
TEST_F(MainMenuTest, AddedTopMenusSurviveASkinChange) {
  ASSERT_TRUE(MakeFileAndView());
  ASSERT_EQ(bar_->InsertTopMenu(0, u"Tools", u"Tools", Qv::Testing::MenuOfEntries({{u"0.NID_TOOL", u"Tool"}})), 0);
  MainMenuRecipe recipe;
  recipe.fixedMenus = {u"skin1", u"skin2"};
  ASSERT_GE(bar_->ApplyDescriptor(Qv::Testing::DescribeMainMenu(recipe)), 0);
  EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2", u"Tools", u"File", u"View"));
  EXPECT_THAT(Texts(), ElementsAre(u"", u"", u"Tools", u"File", u"View"));
  EXPECT_EQ(FirstEntry(2), u"Tool");
  EXPECT_EQ(FirstEntry(4), u"Zoom");
  EXPECT_TRUE(bar_->GetTemplate());
}

// When the new skin's template is of a plain control class, the added menus go away and only the
// two skin menus remain as children. AddTopMenu and InsertTopMenu then fail with E_FAIL and add no
// child.
TEST_F(MainMenuTest, ASkinWhoseTemplateIsOfAnotherClassAddsNothingAndKeepsNothing) {
  ASSERT_TRUE(MakeFileAndView());
  MainMenuRecipe recipe;
  recipe.templateCreate = &Qv::LControl::Create<Qv::LControl>;
  ASSERT_GE(bar_->ApplyDescriptor(Qv::Testing::DescribeMainMenu(recipe)), 0);
  EXPECT_THAT(Names(), ElementsAre(u"skin1", u"skin2"));
  EXPECT_EQ(bar_->GetChildren().Count(), 2u) << "no control of another class is kept";
  EXPECT_EQ(bar_->AddTopMenu(u"Tools"), E_FAIL);
  EXPECT_EQ(bar_->InsertTopMenu(0, u"Tools", u"Tools", nullptr), E_FAIL);
  EXPECT_EQ(bar_->GetChildren().Count(), 2u);
}

// SetTopMenu takes an index over all top menus, fixed ones included. Index 0 replaces skin1's
// menu, while 4 (one past the last) and -1 are refused.
TEST_F(MainMenuTest, SetTopMenuAnswersForTheTopMenusOnly) {
  ASSERT_TRUE(MakeFileAndView());
  const RCPtr<Qv::LMenuDescriptor> menu = Qv::Testing::MenuOfEntries({{u"0.NID_X", u"X"}});
  EXPECT_GE(bar_->SetTopMenu(0, menu), 0);
  EXPECT_EQ(FirstEntry(0), u"X");
  EXPECT_EQ(bar_->SetTopMenu(4, menu), E_INVALIDARG);
  EXPECT_EQ(bar_->SetTopMenu(-1, menu), E_INVALIDARG);
}

// Without an updater the bar answers 1 for NID_OFF. Setting the judge's updater returns false, and
// setting the same one again returns true. The judge then disables NID_OFF through the bar, and
// showing top menu 2 asks it about both items of the new menu. With the bar's own updater the
// judge is no longer asked. An updater with no control makes the bar answer E_FAIL.
TEST_F(MainMenuTest, TheItemUpdaterDecidesForEveryMenuOfTheBar) {
  ASSERT_TRUE(MakeFileAndView());
  Qv::MenuItemState state;
  EXPECT_EQ(bar_->HandleMenuNotification(nullptr, 0, u"NID_OFF", state), 1) << "without updater";
  const RCPtr<ItemJudge> judge(new ItemJudge(windows_.window->top, u"judge"));
  EXPECT_FALSE(bar_->SetMenuItemUpdater(judge->GetMenuItemUpdater()));
  EXPECT_TRUE(bar_->SetMenuItemUpdater(judge->GetMenuItemUpdater())) << "the same updater again";
  EXPECT_EQ(bar_->HandleMenuNotification(nullptr, 0, u"NID_OFF", state), 0);
  EXPECT_FALSE(state.enabled);
  ASSERT_GE(bar_->SetTopMenu(2, Qv::Testing::MenuOfEntries({{u"0.NID_OFF", u"Off"}, {u"1.NID_ON", u"On"}})), 0);
  bar_->GetTopMenuControl(2)->ShowMenu(true);
  EXPECT_THAT(judge->asked, testing::IsSupersetOf({"NID_OFF", "NID_ON"})) << "asked through the bar";
  EXPECT_FALSE(bar_->SetMenuItemUpdater(bar_->GetMenuItemUpdater()));
  EXPECT_EQ(bar_->HandleMenuNotification(nullptr, 0, u"NID_OFF", state), 1) << "its own: not asked again";
  judge->Destroy();
  const RCPtr<Qv::LMenuItemUpdater> orphan(new Qv::LMenuItemUpdater(nullptr));
  bar_->SetMenuItemUpdater(orphan);
  EXPECT_EQ(bar_->HandleMenuNotification(nullptr, 0, u"NID_OFF", state), E_FAIL) << "its control gone";
}

// A click at (100, 210) inside the text box focuses it, and a click at x 150 opens File, whose
// control starts at x 120. While the menu is open the bar keeps the text box as its edit target.
// Down and Return pick Open, the menu closes and the focus returns to the text box. NID_OPEN
// reaches the window's recorder only at the next idle.
TEST_F(MainMenuTest, ACommandChosenAfterEnteringTheBarFromATextBoxGivesItTheFocusBack) {
  ASSERT_TRUE(MakeFileAndView());
  const RCPtr<Qv::LControlDescriptor> described = Qv::Testing::DescribeListPart(
      u"text", &Qv::LControl::Create<Qv::LTextBox>, Qv::Testing::At(0, 200, 200, 20), 1);
  // Focusable by its tab stop.
  described->SetCreateParams(Qv::LCreateParamTable::Create({}));
  const RCPtr<Qv::LControl> textBox = windows_.factory->CreateControl(described, windows_.window->top);
  ASSERT_TRUE(textBox);
  const RCPtr<Recorder> commands(new Recorder());
  commands->RegisterForNotification(windows_.window->window, u"NID_OPEN");
  Window().Click({100, 210});
  ASSERT_TRUE(textBox->HasFocus());
  Window().Idle();
  Window().Click({150, 10});
  ASSERT_TRUE(bar_->GetTopMenuControl(2)->IsShowingDropDown());
  EXPECT_EQ(bar_->GetEditTarget().Get(), textBox.Get()) << "while the menu is open";
  Window().Key(VK_DOWN);
  Window().Key(VK_RETURN);
  EXPECT_TRUE(textBox->HasFocus());
  EXPECT_FALSE(bar_->GetTopMenuControl(2)->IsShowingDropDown());
  EXPECT_TRUE(commands->names.empty()) << "posted, not yet delivered";
  Window().Idle();
  EXPECT_THAT(commands->names, ElementsAre("NID_OPEN"));
  commands->UnregisterForAllNotifications();
}

// With no template child, after an idle the popup of skin top menu 0 has a receiver and uses the
// bar's own item updater.
TEST_F(MainMenuTest, SkinTopMenusPostTheirCommandsToTheWindowOnceIdle) {
  MainMenuRecipe recipe;
  recipe.withTemplate = false;
  ASSERT_TRUE(Make(recipe));
  const RCPtr<Qv::LPopupMenu> popup = bar_->GetTopMenuControl(0)->GetPopupMenu();
  Window().Idle();
  EXPECT_TRUE(popup->GetReceiver());
  EXPECT_EQ(popup->GetItemUpdater().Get(), bar_->GetMenuItemUpdater().Get());
}

}  // namespace
}  // namespace QvMainMenuTests
