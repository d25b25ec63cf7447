// The designer's windows made from the designer skin of the Panel's skin folder: the skin loads
// with the application, its templates open as root windows of the expected class with the flags of
// their kind, and without (or with a damaged) designer skin the current skin's templates stand in.
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"

#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/ColorizerColorSelectorPanel.h"
#include "Device/QvFramework/Controls/ControlEditStringPropertyPanel.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/MultiColumnListBox.h"
#include "Device/QvFramework/Controls/RenameSkinDlg.h"
#include "Device/QvFramework/Controls/SizeOrPositionPanel.h"
#include "Device/QvFramework/Controls/Text/Label.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <typeinfo>
#include <vector>

namespace Qv {
namespace {

using Testing::DesignerFixture;

constexpr DWORD StyleBitsOfTheFramework = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE;

// Returns the native window of the control's root window, or nullptr when the control is null or
// has no root window, so a test can pass the result straight to DestroyWindow even when opening
// failed.
HWND WindowOf(const RCPtr<LControl>& control) {
  return control && control->GetRootWindow() ? control->GetRootWindow()->GetWindow() : nullptr;
}

// Adds nothing to DesignerFixture; the tests use its Load, Open, factory_, app_, main_ and layers_
// members directly.
class DesignerWindowsTest : public DesignerFixture {};

TEST_F(DesignerWindowsTest, TheDesignerSkinLoadsWithTheApplicationWithoutSuffixes) {
  // Each test starts the application with Load before it queries skins or opens templates.
  Load();
  const RCPtr<LAppSkin> skin = GetFrameworkSkinningSkin();
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->GetName().Name, FrameworkSkinName);
  // No suffixes means the skin's name is exactly FrameworkSkinName, with no variant parts added.
  EXPECT_EQ(skin->GetName().Suffixes.GetCount(), 0u);
  // The template is found only when the lookup is given the designer skin; the lookup without a
  // skin, on the next line, must miss it.
  EXPECT_TRUE(factory_->FindRootDescriptor(u"dialogRenameSkin", skin.Get()));
  EXPECT_FALSE(factory_->FindRootDescriptor(u"dialogRenameSkin")) << "not a template of the Panel's own skin";
}

TEST_F(DesignerWindowsTest, ATemplateOpensAsAWindowWithTheFlagsOfItsKind) {
  Load();
  // Each case pairs a kind of root window with its expected owner and title-bar buttons: an owned
  // window must report the main window as its parent, an unowned one no parent.
  const struct {
    const char* name;
    RootWindowParams params;
    bool owned;
    DWORD buttons;
  } cases[] = {
      {"dialog", DialogWindowFlags, true, WS_SYSMENU},
      {"editor", EditorWindowFlags, false, WS_SYSMENU | WS_MINIMIZEBOX},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // The same template opens once per kind, and only the flags passed to Open differ between the
    // cases.
    const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin", each.params);
    ASSERT_TRUE(dialog);
    const HWND window = WindowOf(RCPtr<LControl>(dialog));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), each.owned ? main_->GetSafeHwnd() : nullptr);
    // GetWindowLongPtrW returns a LONG_PTR, so the cast keeps the 32 style bits;
    // StyleBitsOfTheFramework is then masked out so only the caption and button bits are compared.
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~StyleBitsOfTheFramework;
    // Only the three title-bar buttons are compared: a dialog has a system menu and no minimize or
    // maximize box, and an editor also has a minimize box, for example WS_SYSMENU |
    // WS_MINIMIZEBOX.
    EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), each.buttons);
    EXPECT_NE(style & WS_CAPTION, 0u);
    // Each window is destroyed before the next case, so the next Open does not find a leftover
    // window.
    DestroyWindow(window);
  }
}

// Open checks the template's class as well as its name. dialogRenameSkin exists but is not an
// LAppEditDlg, and dialogNobodyMade does not exist at all; both give null.
TEST_F(DesignerWindowsTest, ATemplateOfAnotherClassGivesNoWindow) {
  Load();
  const ULONG windowsBefore = app_->GetRootWindows().GetCount();
  EXPECT_FALSE(Open<LAppEditDlg>(u"dialogRenameSkin"));
  // An unchanged root-window count shows that the refused Open left no half-made window registered
  // with the application.
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windowsBefore);
  EXPECT_FALSE(Open<LRenameSkinDlg>(u"dialogNobodyMade"));
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windowsBefore);
}

// A missing or damaged designer skin is no framework skin: the current skin's template of the name
// opens instead, and a name it lacks gives nothing.
TEST_F(DesignerWindowsTest, WithoutAUsableDesignerSkinTheCurrentSkinsTemplatesStandIn) {
  // Each case edits the designer skin file while the skin folder is copied. An edit that returns
  // false means the file is not written at all.
  const struct {
    const char* name;
    std::function<bool(std::string&)> edit;
  } cases[] = {
      {"missing", [](std::string&) { return false; }},
      {"empty", [](std::string& content) { return content.clear(), true; }},
      {"cut in half", [](std::string& content) { return content.resize(content.size() / 2), true; }},
      {"not an object", [](std::string& content) { return content = "[]", true; }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // Each case ends the previous state and sets up the file-system layer again, so the damaged
    // copy of one case does not carry into the next.
    TearDown();
    FileSystemTest::SetUp();
    CopySkinFolder([&](const std::string& relative, std::string& content) {
      // Every file other than the designer skin is copied unchanged; only that path goes through
      // the case's edit.
      return relative != "SharedComponents\\Skins\\Framework.Skinning.appskin" || each.edit(content);
    });
    Load(true);
    // A damaged or absent file must not yield a framework skin at all, rather than a partial one.
    EXPECT_FALSE(GetFrameworkSkinningSkin());
    EXPECT_FALSE(Open<LRenameSkinDlg>(u"dialogRenameSkin"));
    // mainControl is not a designer template; it comes from the current skin and shows that the
    // name lookup falls back to that skin.
    const RCPtr<LControl> standIn = Open<LControl>(u"mainControl");
    ASSERT_TRUE(standIn) << "the current skin's template of the name";
    EXPECT_EQ(standIn->GetName(), u"mainControl");
    DestroyWindow(WindowOf(standIn));
  }
}

// What a control must be: its class or one derived from it.
using Kind = bool (*)(const LControl*);
template <class T>
bool Is(const LControl* control) {
  // dynamic_cast accepts T and any class derived from it; a null control yields null, so the
  // predicate is false for it.
  return dynamic_cast<const T*>(control) != nullptr;
}
// A plain grouping panel: exactly LPanel, which the editor panels look into for their children.
bool IsPlainPanel(const LControl* control) { return control != nullptr && typeid(*control) == typeid(LPanel); }

// One expected child: the names from the template root down to the child, and the test its class
// must pass.
struct ChildUse {
  std::vector<const WCHAR*> path;
  Kind kind;
};

// The paths of the shown controls below `parent` that got no room of their own: a width or height
// that ends where its control starts. Controls without room are not looked into.
void CollectControlsWithoutRoom(const LControl& parent, const std::string& path, std::vector<std::string>& found) {
  // Children are visited in insertion order, so reported paths follow the template's order.
  const LControl::ChildControlList& children = parent.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    const LControl& child = *children.GetAt(index, LControl::InsertionOrder);
    // Hidden controls are skipped together with their descendants, because only shown controls
    // need room.
    if (!child.IsVisible()) continue;
    // Paths start with "/", for example "/inheritsFromPanel/buttonFromApp".
    const std::string where = path + "/" + child.GetName().ToNarrow().GetCString();
    // Either side of zero or less counts, for example a control sized 120 by 0.
    if (child.GetSize().x <= 0 || child.GetSize().y <= 0) {
      found.push_back(where);
      continue;
    }
    CollectControlsWithoutRoom(child, where, found);
  }
}

// The paths of the text boxes and number fields below `parent` that a press cannot give the
// keyboard: an ancestor is not focusable, so nothing can be typed into them. (A field's own text
// box, not focusable itself, leaves the keyboard to the field.)
void CollectFieldsWithoutFocus(const LControl& parent, const std::string& path, std::vector<std::string>& found) {
  // Unlike CollectControlsWithoutRoom, this walk includes hidden children, since a field that is
  // shown later still needs an ancestor chain that can take focus.
  const LControl::ChildControlList& children = parent.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    const LControl& child = *children.GetAt(index, LControl::InsertionOrder);
    const std::string where = path + "/" + child.GetName().ToNarrow().GetCString();
    const bool field = dynamic_cast<const LTextBox*>(&child) != nullptr || dynamic_cast<const LNumericUpDown*>(&child) != nullptr;
    // A field that is not focusable itself is not checked, but the recursion below still walks its
    // children.
    if (field && !child.IsNotFocusable()) {
      // Walks up to the root and reports only the first non-focusable ancestor, so each field
      // appears at most once, for example "/rgbPanel/numericUpDownR (rgbPanel)".
      for (const LControl* control = child.GetParent().Get(); control != nullptr; control = control->GetParent().Get()) {
        if (!control->IsNotFocusable()) continue;
        found.push_back(where + " (" + control->GetName().ToNarrow().GetCString() + ")");
        break;
      }
    }
    CollectFieldsWithoutFocus(child, where, found);
  }
}

// Every template of the designer skin opens; those of the table, of their class, with the children
// their class looks up.
TEST_F(DesignerWindowsTest, EveryTemplateOpensWithTheChildrenItsClassUses) {
  Load();
  // Children shared by the size panels; both number fields are reached through
  // relativeAbsolutePanel, so that panel must be a plain LPanel for them to be found.
  const std::vector<ChildUse> sizeUse = {{{u"comboBoxSizeToControl"}, &Is<LComboBox>},
                                         {{u"relativeAbsolutePanel"}, &IsPlainPanel},
                                         {{u"relativeAbsolutePanel", u"numericUpDownAbsSize"}, &Is<LNumericUpDown>},
                                         {{u"relativeAbsolutePanel", u"numericUpDownRelativeSize"}, &Is<LNumericUpDown>}};
  // The sibling-size page expects everything in sizeUse plus the sibling-type panel with its three
  // buttons.
  std::vector<ChildUse> sizeToSiblingUse = sizeUse;
  sizeToSiblingUse.push_back({{u"sizeToSibTypePanel"}, &IsPlainPanel});
  for (const WCHAR* name : {u"toSibLayout", u"toSibWidth", u"toSibHeight"}) {
    sizeToSiblingUse.push_back({{u"sizeToSibTypePanel", name}, &Is<LButton>});
  }
  // Builds the children shared by the string-property pages: add, edit and remove buttons, the
  // multi-column list, and that list's column listboxNoScroll2.
  const auto property = [](const WCHAR* add, const WCHAR* edit, const WCHAR* remove, const WCHAR* list) {
    return std::vector<ChildUse>{{{add}, &Is<LButton>},
                                 {{edit}, &Is<LButton>},
                                 {{remove}, &Is<LButton>},
                                 {{list}, &Is<LMultiColumnListBox>},
                                 {{list, u"listboxNoScroll2"}, &Is<LListBox>}};
  };
  std::vector<ChildUse> stringUse = property(u"buttonAddStringTableEntry", u"buttonEditStringTableEntry",
                                             u"buttonRemoveStringTableEntry", u"listBox2ColumnSortableStringTable");
  stringUse.push_back({{u"checkedComboBoxLanguage"}, &Is<LCheckedComboBox>});
  // Class, name and the three order columns.
  std::vector<ChildUse> childUse =
      property(u"buttonAddChild", u"buttonEditChild", u"buttonRemoveChild", u"childViewMultiColumnListBox");
  // The child view's list also carries the three order columns, each a plain LListBox.
  for (const WCHAR* column : {u"listboxNoScroll3", u"listboxNoScroll4", u"listboxNoScroll5"}) {
    childUse.push_back({{u"childViewMultiColumnListBox", column}, &Is<LListBox>});
  }
  // Each entry gives a template name, the class the opened control must have, and the children
  // that class uses.
  const struct {
    const WCHAR* name;
    Kind kind;
    std::vector<ChildUse> children;
  } templates[] = {
      {u"dialogRenameSkin",
       &Is<LRenameSkinDlg>,
       {{{u"textBoxCurrentSkinName"}, &Is<LTextBox>},
        {{u"textBoxNewSkinName"}, &Is<LTextBox>},
        {{u"buttonRenameAllInstances"}, &Is<LButton>},
        {{u"buttonBranchToNewSkin"}, &Is<LButton>},
        {{u"buttonBranchAndRevertAllOthers"}, &Is<LButton>},
        {{u"buttonOK"}, &Is<LButton>},
        {{u"buttonCancel"}, &Is<LButton>}}},
      {u"panelFontSelection",
       &Is<LFontSelectionPanel>,
       {{{u"buttonOverrideFontName"}, &Is<LButton>},
        {{u"buttonOverrideFontStyle"}, &Is<LButton>},
        {{u"buttonOverrideFontSize"}, &Is<LButton>},
        {{u"inheritsFromPanel"}, &IsPlainPanel},
        {{u"inheritsFromPanel", u"buttonFromParent"}, &Is<LButton>},
        {{u"inheritsFromPanel", u"buttonFromApp"}, &Is<LButton>},
        {{u"buttonIsRelative"}, &Is<LButton>},
        {{u"comboBoxFont"}, &Is<LComboBox>},
        {{u"comboBoxStyle"}, &Is<LComboBox>},
        {{u"comboBoxXTextOverflow"}, &Is<LComboBox>},
        {{u"comboBoxYTextOverflow"}, &Is<LComboBox>},
        {{u"buttonOverrideXTextOverflow"}, &Is<LButton>},
        {{u"buttonOverrideYTextOverflow"}, &Is<LButton>},
        {{u"numericUpDownFontSize"}, &Is<LNumericUpDown>}}},
      {u"panelPosition",
       &Is<LSizeOrPositionPanel>,
       {{{u"comboBoxPositionToControl"}, &Is<LComboBox>},
        {{u"buttonIsDocked"}, &Is<LButton>},
        {{u"numericUpDownAnchor"}, &Is<LNumericUpDown>},
        {{u"relativeAbsolutePanel", u"numericUpDownAbsSize"}, &Is<LNumericUpDown>},
        {{u"relativeAbsolutePanel", u"numericUpDownRelativeSize"}, &Is<LNumericUpDown>}}},
      {u"panelSizeToControl", &Is<LSizeOrPositionPanel>, sizeToSiblingUse},
      {u"panelMinMaxSizeToControl", &Is<LSizeOrPositionPanel>, sizeUse},
      {u"panelColorSelector",
       &Is<LColorizerColorSelectorPanel>,
       {{{u"comboBoxColor"}, &Is<LComboBox>},
        {{u"hexPanel"}, &IsPlainPanel},
        {{u"hexPanel", u"textBox"}, &Is<LTextBox>},
        {{u"rgbPanel"}, &IsPlainPanel},
        {{u"rgbPanel", u"numericUpDownR"}, &Is<LNumericUpDown>},
        {{u"rgbPanel", u"numericUpDownG"}, &Is<LNumericUpDown>},
        {{u"rgbPanel", u"numericUpDownB"}, &Is<LNumericUpDown>},
        {{u"rgbPanel", u"numericUpDownA"}, &Is<LNumericUpDown>}}},
      {u"panelCreateParams", &Is<LControlEditStringPropertyPanel>,
       property(u"buttonAddCreateParam", u"buttonEditCreateParam", u"buttonRemoveCreateParam",
                u"listBox2ColumnSortableCreateParams")},
      {u"panelStringTable", &Is<LControlEditStringPropertyPanel>, stringUse},
      {u"panelChildView", &Is<LControlEditStringPropertyPanel>, childUse},
  };
  const RCPtr<LAppSkin> skin = GetFrameworkSkinningSkin();
  ASSERT_TRUE(skin);
  // The first pass opens every root of the designer skin, including roots that are not in the
  // table, and checks for controls without room and fields without focus.
  for (ULONG index = 0; index < skin->GetRoots().GetCount(); ++index) {
    const LControl::String name = skin->GetRoots().GetAt(index)->GetName();
    SCOPED_TRACE(name.ToNarrow().GetCString());
    // Opening as LControl accepts a template of any class.
    const RCPtr<LControl> control = Open<LControl>(name.GetCString());
    ASSERT_TRUE(control);
    std::vector<std::string> withoutRoom;
    CollectControlsWithoutRoom(*control, "", withoutRoom);
    // Comparing against an empty vector makes a failure print every offending path at once.
    EXPECT_EQ(withoutRoom, std::vector<std::string>{});
    std::vector<std::string> withoutFocus;
    CollectFieldsWithoutFocus(*control, "", withoutFocus);
    EXPECT_EQ(withoutFocus, std::vector<std::string>{});
    DestroyWindow(WindowOf(control));
  }
  for (const auto& each : templates) {
    SCOPED_TRACE(Platform::ToUtf8(each.name));
    // The second pass checks only the table's templates, for class, children and size.
    const RCPtr<LControl> control = Open<LControl>(each.name);
    ASSERT_TRUE(control);
    EXPECT_TRUE(each.kind(control.Get()));
    for (const ChildUse& use : each.children) {
      // The trace is added after the lookup, so a missing child is reported under the last name in
      // its path.
      const RCPtr<LControl> child = Testing::FindControlByPath(control, use.path);
      SCOPED_TRACE(Platform::ToUtf8(use.path.back()));
      ASSERT_TRUE(child);
      EXPECT_TRUE(use.kind(child.Get()));
      // Each used child must have both sides greater than zero; a child that exists but is
      // squeezed to nothing fails here.
      EXPECT_GT(child->GetSize().x, 0);
      EXPECT_GT(child->GetSize().y, 0);
    }
    DestroyWindow(WindowOf(control));
  }
}

// The language combo of the string-table page writes its closed text beside its check box, not
// under it.
TEST_F(DesignerWindowsTest, TheLanguageCombosTextStartsPastItsCheckBox) {
  Load();
  const RCPtr<LControl> page = Open<LControl>(u"panelStringTable");
  ASSERT_TRUE(page);
  const RCPtr<LControl> combo = Testing::FindControlByPath(page, {u"checkedComboBoxLanguage"});
  const RCPtr<LControl> checkBox = Testing::FindControlByPath(page, {u"checkedComboBoxLanguage", u"checkBox"});
  ASSERT_TRUE(combo && checkBox);
  const RCPtr<LLook>& look = combo->GetLook(-1);
  ASSERT_TRUE(look);
  // The text rectangle is relative to the combo, so the combo's root position is added to it. For
  // example, with the combo at 10 and the check box at 12 with width 16, text.x must be at least
  // 18.
  const RectT<float> text = look->GetTextRect(look->GetWidth(), look->GetHeight());
  EXPECT_GE(combo->GetPositionInRoot().x + text.x, checkBox->GetPositionInRoot().x + checkBox->GetSize().x);
  DestroyWindow(WindowOf(page));
}

// Counts the application editor's openings.
class CountingLayers : public LDesignerAppLayers {
 public:
  // Counts the opening and then calls the base class, so the editor still opens as usual.
  void OpenApplicationEditor() override {
    ++opened;
    LDesignerAppLayers::OpenApplicationEditor();
  }
  int opened = 0;
};

// With a skin root set, the application's start-up binds Ctrl+Shift+D, whose request reaches the
// designer's layers once.
TEST_F(DesignerWindowsTest, CtrlShiftDWithASkinRootOpensTheApplicationEditorOnce) {
  // The skin root is set before Load and cleared at the end of the test.
  ASSERT_EQ(SkinUtils::SetSkinRootFolder(SkinRoot), S_OK);
  Load();
  // The fixture's layers are released first; layers_ then owns counting, and the raw pointer stays
  // usable while layers_ holds it.
  layers_.reset();
  auto* counting = new CountingLayers();
  layers_.reset(counting);
  // Start-up runs after the swap, so the hot key it binds reaches the counting layers.
  ASSERT_EQ(app_->RunApplicationStartup(), 0);
  auto* hotKeys = dynamic_cast<LGlobalHotKeyManager*>(app_->GetGlobalHotKeys().Get());
  ASSERT_NE(hotKeys, nullptr);
  EXPECT_EQ(hotKeys->HandleKey(KeyCode::Parse(u"Ctrl+Shift+VKEY_D")), 0);
  // The count is read only after two idle passes, giving a request queued by the key time to
  // arrive. A count of exactly 1 also shows that the second pass does not open the editor again.
  app_->OnIdle(true);
  app_->OnIdle(true);
  EXPECT_EQ(counting->opened, 1);
  EXPECT_EQ(app_->Shutdown(), 0);
  SkinUtils::ClearSkinRootFolder();
}

// A notification without class-table entry reaches the dialog level: Cancel, clicked through the
// window, ends the modal run with 2.
TEST_F(DesignerWindowsTest, AClickOnCancelEndsTheModalRunThroughTheDialogLevel) {
  Load();
  const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin");
  ASSERT_TRUE(dialog);
  // Steps added before RunModal run inside the modal loop, so the click happens while the dialog
  // is modal.
  app_->steps.Add([&] { EXPECT_TRUE(Testing::ClickControlByPath(RCPtr<LControl>(dialog), {u"buttonCancel"})); });
  // 2 is the result that Cancel ends the run with.
  EXPECT_EQ(RunModal(RCPtr<LDialog>(dialog)), 2);
}

}  // namespace
}  // namespace Qv
