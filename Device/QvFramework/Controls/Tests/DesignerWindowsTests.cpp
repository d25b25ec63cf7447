// The designer's windows made from the designer skin of the Panel's skin folder: the skin loads
// with the application, its templates open as root windows of the expected class with the flags of
// their kind, and without (or with a damaged) designer skin the current skin's templates stand in.
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"

#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/RenameSkinDlg.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"

#include <gtest/gtest.h>

namespace Qv {
namespace {

using Testing::DesignerFixture;

constexpr DWORD StyleBitsOfTheFramework = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_VISIBLE;

HWND WindowOf(const RCPtr<LControl>& control) {
  return control && control->GetRootWindow() ? control->GetRootWindow()->GetWindow() : nullptr;
}

class DesignerWindowsTest : public DesignerFixture {};

TEST_F(DesignerWindowsTest, TheDesignerSkinLoadsWithTheApplicationWithoutSuffixes) {
  Load();
  const RCPtr<LAppSkin> skin = GetFrameworkSkinningSkin();
  ASSERT_TRUE(skin);
  EXPECT_EQ(skin->GetName().Name, FrameworkSkinName);
  EXPECT_EQ(skin->GetName().Suffixes.GetCount(), 0u);
  EXPECT_TRUE(factory_->FindRootDescriptor(u"dialogRenameSkin", skin.Get()));
  EXPECT_FALSE(factory_->FindRootDescriptor(u"dialogRenameSkin")) << "not a template of the Panel's own skin";
}

TEST_F(DesignerWindowsTest, ATemplateOpensAsAWindowWithTheFlagsOfItsKind) {
  Load();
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
    const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin", each.params);
    ASSERT_TRUE(dialog);
    const HWND window = WindowOf(RCPtr<LControl>(dialog));
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetParent(window), each.owned ? main_->GetSafeHwnd() : nullptr);
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)) & ~StyleBitsOfTheFramework;
    EXPECT_EQ(style & (WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), each.buttons);
    EXPECT_NE(style & WS_CAPTION, 0u);
    DestroyWindow(window);
  }
}

TEST_F(DesignerWindowsTest, ATemplateOfAnotherClassGivesNoWindow) {
  Load();
  const ULONG windowsBefore = app_->GetRootWindows().GetCount();
  EXPECT_FALSE(Open<LAppEditDlg>(u"dialogRenameSkin"));
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windowsBefore);
  EXPECT_FALSE(Open<LRenameSkinDlg>(u"dialogNobodyMade"));
  EXPECT_EQ(app_->GetRootWindows().GetCount(), windowsBefore);
}

// A missing or damaged designer skin is no framework skin: the current skin's template of the name
// opens instead, and a name it lacks gives nothing.
TEST_F(DesignerWindowsTest, WithoutAUsableDesignerSkinTheCurrentSkinsTemplatesStandIn) {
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
    TearDown();
    FileSystemTest::SetUp();
    CopySkinFolder([&](const std::string& relative, std::string& content) {
      return relative != "SharedComponents\\Skins\\Framework.Skinning.appskin" || each.edit(content);
    });
    Load(true);
    EXPECT_FALSE(GetFrameworkSkinningSkin());
    EXPECT_FALSE(Open<LRenameSkinDlg>(u"dialogRenameSkin"));
    const RCPtr<LControl> standIn = Open<LControl>(u"mainControl");
    ASSERT_TRUE(standIn) << "the current skin's template of the name";
    EXPECT_EQ(standIn->GetName(), u"mainControl");
    DestroyWindow(WindowOf(standIn));
  }
}

// A notification without class-table entry reaches the dialog level: Cancel, clicked through the
// window, ends the modal run with 2.
TEST_F(DesignerWindowsTest, AClickOnCancelEndsTheModalRunThroughTheDialogLevel) {
  Load();
  const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin");
  ASSERT_TRUE(dialog);
  app_->steps.Add([&] { EXPECT_TRUE(Testing::ClickControlByPath(RCPtr<LControl>(dialog), {u"buttonCancel"})); });
  EXPECT_EQ(RunModal(RCPtr<LDialog>(dialog)), 2);
}

}  // namespace
}  // namespace Qv
