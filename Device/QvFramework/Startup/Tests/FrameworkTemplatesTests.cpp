/*
 * Tests the framework's template table and the skin clamp. Each template test first registers
 * every template into the fixture's factory. It then checks one of four things: that every row is
 * registered once with its own create function, that sample names create the expected classes,
 * that the class-name list holds exactly the framework's 38 names, or that an unregistered name
 * fails with an error naming it. The last test walks ChooseInitialSkin through edge values of the
 * saved index and the skin count.
 */
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"
#include "Device/QvFramework/Controls/Containers/Panel.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/Layout/Splitter.h"
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/ComboMenu.h"
#include "Device/QvFramework/Controls/Lists/ComboView.h"
#include "Device/QvFramework/Controls/Values/ComboSlider.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Controls/Lists/MenuListBoxItem.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Controls/Lists/TreeView.h"
#include "Device/QvFramework/Startup/FrameworkTemplates.h"
#include "Device/QvFramework/Startup/InitialSkin.h"

#include <gmock/gmock.h>

#include <exception>
#include <set>
#include <string>

namespace {

using ::testing::HasSubstr;
using String = Qv::StringT<WCHAR, char>;

class FrameworkTemplatesTest : public Qv::Testing::FactoryFixture {
 protected:
  // A control made from a descriptor whose class is the template name.
  Qv::RCPtr<Qv::LControl> MakeFrom(const char16_t* templateName) {
    // The empty parent makes the control top-level; the descriptor's class is the template name
    // and its name is "made".
    return factory_->CreateControl(Describe(templateName, u"made"), Qv::RCPtr<Qv::LControl>());
  }
};

TEST_F(FrameworkTemplatesTest, EveryTemplateIsRegisteredOnceAndCreatesItsClass) {
  Qv::StringArrayT<WCHAR, char> classNames;
  Qv::RegisterFrameworkTemplates(*factory_, classNames);
  ULONG count = 0;
  const Qv::FrameworkTemplate* templates = Qv::GetFrameworkTemplates(count);
  std::set<std::u16string> names;
  for (ULONG index = 0; index < count; ++index) {
    SCOPED_TRACE(String(templates[index].name).ToNarrow().GetCString());
    // A failed insert means two rows share a name, and the later registration would shadow the
    // earlier one.
    EXPECT_TRUE(names.insert(templates[index].name).second) << "a name twice";
    Qv::LControlDescriptor::CreateFunction function = nullptr;
    ASSERT_EQ(factory_->GetControlCreateFunction(templates[index].name, function), 0);
    // Equality shows the factory kept each row's own create function rather than another row's.
    EXPECT_EQ(function, templates[index].create);
  }
  // The table holds 129 rows, so adding or removing a template must change this number.
  EXPECT_EQ(count, 129u);
}

TEST_F(FrameworkTemplatesTest, TellingRowsCreateTheirClasses) {
  Qv::StringArrayT<WCHAR, char> classNames;
  Qv::RegisterFrameworkTemplates(*factory_, classNames);
  // Comparing typeid demands the exact class, so these aliases must create a plain panel and not a
  // subclass of it.
  const auto isPlainPanel = [](const Qv::LControl& control) { return typeid(control) == typeid(Qv::LPanel); };
  const auto isPlainScrollView = [](const Qv::LControl& control) { return typeid(control) == typeid(Qv::LScrollView); };
  EXPECT_TRUE(isPlainPanel(*MakeFrom(u"Framework.ScrollChannel")));
  EXPECT_TRUE(isPlainPanel(*MakeFrom(u"Framework.CenteredSliderBounds")));
  EXPECT_TRUE(isPlainPanel(*MakeFrom(u"Framework.DialogAppSkinEditor.SkinAndFontPanel")));
  EXPECT_TRUE(isPlainScrollView(*MakeFrom(u"Framework.ControlEditorDialog.TabControl.PageHolder")));
  for (const char16_t* combo : {u"Framework.ComboBox", u"Framework.ComboTextBox"}) {
    const Qv::RCPtr<Qv::LControl> control = MakeFrom(combo);
    const Qv::LControl& made = *control;
    EXPECT_TRUE(typeid(made) == typeid(Qv::LComboBox));
    // Both combo names create exactly LComboBox, which must also be a drop-down control.
    EXPECT_NE(dynamic_cast<Qv::LDropDownControl*>(control.Get()), nullptr);
  }
  const Qv::RCPtr<Qv::LControl> comboSlider = MakeFrom(u"Framework.ComboSlider");
  EXPECT_NE(dynamic_cast<Qv::LComboSlider*>(comboSlider.Get()), nullptr);
  const Qv::RCPtr<Qv::LControl> overlay = MakeFrom(u"Framework.OverlayButton");
  // Despite its name, the overlay template creates a list row.
  EXPECT_NE(dynamic_cast<Qv::LListBoxItem*>(overlay.Get()), nullptr) << "a list row, no button";
  const Qv::RCPtr<Qv::LControl> list = MakeFrom(u"Framework.listboxNoScroll");
  EXPECT_NE(dynamic_cast<Qv::LListBox*>(list.Get()), nullptr);
  const auto isClass = [](const Qv::RCPtr<Qv::LControl>& control, const std::type_info& type) {
    const Qv::LControl& made = *control;
    return typeid(made) == type;
  };
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.ListBoxWithIcons"), typeid(Qv::LCheckedListBox)))
      << "a checked list, whose check boxes carry the icons";
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.ComboBoxWithIcons"), typeid(Qv::LCheckedComboBox)))
      << "a checked combo box, whose check boxes carry the icons";
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.CheckedComboBox"), typeid(Qv::LCheckedComboBox)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.ComboView"), typeid(Qv::LComboView)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.ComboMenu"), typeid(Qv::LComboMenu)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.MainMenu"), typeid(Qv::LMainMenu)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.ListBoxItemWithIcons"), typeid(Qv::LCheckedListBoxItem)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.AppChildrenPanel.MultiColumnListBox2ndColumnComboBoxEditable"),
                      typeid(Qv::LMultiColumnListBox)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.TreeView"), typeid(Qv::LTreeView)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.TreeViewItem"), typeid(Qv::LTreeViewItem)));
  EXPECT_TRUE(isClass(MakeFrom(u"Framework.MenuItem"), typeid(Qv::LMenuListBoxItem)));
  // Here dynamic_cast accepts subclasses, so the popup menu only has to be some kind of checked
  // list.
  EXPECT_NE(dynamic_cast<Qv::LCheckedListBox*>(MakeFrom(u"Framework.PopupMenu").Get()), nullptr)
      << "a popup menu is a checked list";
  const Qv::RCPtr<Qv::LControl> splitter = MakeFrom(u"Framework.SplitterV");
  // A cast to a reference throws std::bad_cast if the control is not a splitter; the V template
  // must come out vertical.
  EXPECT_EQ(dynamic_cast<Qv::LSplitterBase&>(*splitter).GetOrientation(), Qv::LSplitterBase::Vertical);
}

TEST_F(FrameworkTemplatesTest, ClassNamesHoldTheFrameworkClassesAndNotTheDesigners) {
  Qv::StringArrayT<WCHAR, char> classNames;
  Qv::RegisterFrameworkTemplates(*factory_, classNames);
  EXPECT_EQ(classNames.GetCount(), 38u);
  EXPECT_GE(classNames.Find(u"LPanel", true, 0), 0);
  // The list also holds LMultiStateButton, so it is not limited to containers.
  EXPECT_GE(classNames.Find(u"LMultiStateButton", true, 0), 0);
  EXPECT_LT(classNames.Find(u"LAppEditDlg", true, 0), 0);
}

TEST_F(FrameworkTemplatesTest, ANameWithoutClassIsTheFactorysErrorNamingIt) {
  Qv::StringArrayT<WCHAR, char> classNames;
  Qv::RegisterFrameworkTemplates(*factory_, classNames);
  // The misspelt name of the framework's own descriptor is the one left without class.
  try {
    // The misspelt name has no row, so CreateControl must throw; reaching the next statement means
    // it returned instead.
    MakeFrom(u"Framework.Panle");
    ADD_FAILURE() << "no error";
  } catch (const std::exception& error) {
    // The factory's error text must carry both the unknown name and its "Runtime Error" tag.
    EXPECT_THAT(error.what(), HasSubstr("Framework.Panle"));
    EXPECT_THAT(error.what(), HasSubstr("Runtime Error"));
  }
}

TEST(InitialSkinTest, SavedIndexIsClampedIntoTheSkins) {
  const struct {
    LONG saved;
    ULONG skins;
    LONG expected;
  } cases[] = {
      {5, 2, 1},   {-3, 2, 0},  {1, 2, 1},          {0, 2, 0},  {-1, 0, -1},
      {0, 0, -1},  {7, 0, -1},  {-2147483647 - 1, 1, 0}, {2147483647, 3, 2}, {0, 1, 0},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::Message() << each.saved << " of " << each.skins);
    EXPECT_EQ(Qv::ChooseInitialSkin(each.saved, each.skins), each.expected);
  }
}

}  // namespace
