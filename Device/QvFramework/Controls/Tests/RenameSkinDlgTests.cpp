// The rename and branch dialog made from the designer skin: OK follows the typed name, the title
// follows the choices, the answers follow the names in use; typed through the window in a modal
// run, and its disabled OK read back in pixels. A template without the children keeps working.
#include "Device/QvFramework/Controls/RenameSkinDlg.h"

#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Qv {
namespace {

using Names = LRenameSkinDlg::Names;
using String = LRenameSkinDlg::String;

Names NamesOf(std::initializer_list<const WCHAR*> names) {
  Names array;
  for (const WCHAR* name : names) array.Add(name);
  return array;
}

class RenameSkinDlgTest : public Testing::DesignerFixture {
 protected:
  // The dialog from the designer skin, set up for a skin named "Main" among "Main" and "Dark".
  RCPtr<LRenameSkinDlg> OpenForSkin() {
    const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin");
    EXPECT_TRUE(dialog);
    if (dialog) EXPECT_GE(dialog->Setup(u"Skin", u"Main", NamesOf({u"Main", u"Dark"})), 0);
    return dialog;
  }
  static RCPtr<LControl> Child(const RCPtr<LRenameSkinDlg>& dialog, const WCHAR* name) {
    return dialog->GetChild(name);
  }
  static bool OkEnabled(const RCPtr<LRenameSkinDlg>& dialog) { return Child(dialog, u"buttonOK")->IsEnabled(); }
};

TEST_F(RenameSkinDlgTest, OkIsEnabledExactlyWhileTheNewNameIsNeitherEmptyNorInUse) {
  Load();
  const RCPtr<LRenameSkinDlg> dialog = OpenForSkin();
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(OkEnabled(dialog)) << "disabled until a name is typed";
  EXPECT_EQ(Child(dialog, u"textBoxCurrentSkinName")->GetText(), u"Main");
  const struct {
    const WCHAR* typed;
    bool enabled;
  } cases[] = {
      {u"Dark", false},  {u"Darn", true},  {u"", false},   {u"dark", true} /* names compare exactly */,
      {u"Main", false} /* the current name, listed by the caller */, {u"Main ", true},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.typed).ToNarrow().GetCString());
    Child(dialog, u"textBoxNewSkinName")->SetText(each.typed);
    EXPECT_EQ(OkEnabled(dialog), each.enabled);
    String name = u"before";
    EXPECT_EQ(dialog->GetNewName(name), each.enabled || each.typed[0] == 0 ? 0 : E_FAIL);
    EXPECT_EQ(name, each.typed) << "copied even when refused";
  }
}

TEST_F(RenameSkinDlgTest, TheResultGivesTheChoiceBranchFirstAndRefusesANameInUse) {
  Load();
  const RCPtr<LRenameSkinDlg> dialog = OpenForSkin();
  ASSERT_TRUE(dialog);
  dialog->ShowBranchChoices(true);
  const auto button = [&](const WCHAR* name) { return RCPtr<LButton>(dynamic_cast<LButton*>(Child(dialog, name).Get())); };
  const struct {
    const char* name;
    const WCHAR* on;
    LONG choice;
  } cases[] = {
      {"rename", u"buttonRenameAllInstances", LRenameSkinDlg::RenameAllInstances},
      {"branch", u"buttonBranchToNewSkin", LRenameSkinDlg::BranchToNewSkin},
      {"branch and revert", u"buttonBranchAndRevertAllOthers", LRenameSkinDlg::BranchAndRevertAllOthers},
      {"none chosen", nullptr, LRenameSkinDlg::RenameAllInstances},
  };
  Child(dialog, u"textBoxNewSkinName")->SetText(u"Night");
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    for (const WCHAR* name : {u"buttonRenameAllInstances", u"buttonBranchToNewSkin", u"buttonBranchAndRevertAllOthers"}) {
      button(name)->SetOn(each.on != nullptr && String(name) == each.on);
    }
    String name;
    LONG choice = -1;
    EXPECT_EQ(dialog->GetResult(name, choice), 0);
    EXPECT_EQ(choice, each.choice);
    EXPECT_EQ(name, u"Night");
  }
  Child(dialog, u"textBoxNewSkinName")->SetText(u"Dark");
  String name = u"kept";
  LONG choice = -1;
  EXPECT_EQ(dialog->GetResult(name, choice), E_FAIL);
  EXPECT_EQ(name, u"kept");
  EXPECT_EQ(choice, LRenameSkinDlg::RenameAllInstances);
}

TEST_F(RenameSkinDlgTest, FindNameComparesCodeUnitsAndAnswersTheFirstIndex) {
  const Names names = NamesOf({u"Main", u"Dark", u"Main"});
  EXPECT_EQ(LRenameSkinDlg::FindName(names, u"Main"), 0);
  EXPECT_EQ(LRenameSkinDlg::FindName(names, u"Dark"), 1);
  EXPECT_EQ(LRenameSkinDlg::FindName(names, u"main"), -1);
  EXPECT_EQ(LRenameSkinDlg::FindName(names, u""), -1);
  EXPECT_EQ(LRenameSkinDlg::FindName(Names(), u"Main"), -1);
}

// The title shows at the run's idle passes, on the dialog and as the window's caption.
TEST_F(RenameSkinDlgTest, TheTitleNamesTheKindUnlessTheBranchChoicesShow) {
  Load();
  const struct {
    const WCHAR* kind;
    bool choices;
    const char16_t* title;
  } cases[] = {
      {u"Look", false, u"Rename Look"},
      {u"Control Class", false, u"Rename Control Class"},
      {u"Skin", true, u"Rename/Branch Skin"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(String(each.title).ToNarrow().GetCString());
    const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin");
    ASSERT_TRUE(dialog);
    dialog->Setup(each.kind, u"Main", NamesOf({u"Main"}));
    dialog->ShowBranchChoices(each.choices);
    String shownText;
    WCHAR caption[64] = {};
    app_->steps.Add([&] {});
    app_->steps.Add([&] {
      shownText = dialog->GetText();
      GetWindowTextW(dialog->GetRootWindow()->GetWindow(), caption, 64);
      dialog->EndDialog(2);
    });
    EXPECT_EQ(RunModal(RCPtr<LDialog>(dialog)), 2);
    EXPECT_EQ(shownText, each.title);
    EXPECT_EQ(String(caption), each.title);
  }
}

// Typed through the window: a name in use keeps OK disabled, one key more frees it, and OK ends
// the run with the typed name as the result.
TEST_F(RenameSkinDlgTest, ATypedFreeNameEndsTheRunWithOk) {
  Load();
  const RCPtr<LRenameSkinDlg> dialog = OpenForSkin();
  ASSERT_TRUE(dialog);
  dialog->ShowBranchChoices(true);
  const RCPtr<LControl> root(dialog);
  bool enabledInUse = true;
  app_->steps.Add([&] { EXPECT_TRUE(Testing::ClickControlByPath(root, {u"textBoxNewSkinName"})); });
  app_->steps.AddUntil([&] { return Child(dialog, u"textBoxNewSkinName")->HasFocus(); });
  app_->steps.Add([&] { Testing::TypeText("Dark"); });
  app_->steps.AddUntil([&] { return Child(dialog, u"textBoxNewSkinName")->GetText() == u"Dark"; });
  app_->steps.Add([&] {
    enabledInUse = OkEnabled(dialog);
    Testing::TypeText("er");
  });
  app_->steps.AddUntil([&] { return OkEnabled(dialog); });
  app_->steps.Add([&] { EXPECT_TRUE(Testing::ClickControlByPath(root, {u"buttonBranchToNewSkin"})); });
  app_->steps.Add([&] { EXPECT_TRUE(Testing::ClickControlByPath(root, {u"buttonOK"})); });
  EXPECT_EQ(RunModal(RCPtr<LDialog>(dialog)), 1);
  EXPECT_FALSE(enabledInUse);
  String name;
  LONG choice = -1;
  EXPECT_EQ(dialog->GetResult(name, choice), 0);
  EXPECT_EQ(name, u"Darker");
  EXPECT_EQ(choice, LRenameSkinDlg::BranchToNewSkin);
}

// The disabled OK shows the skin's disabled face, the enabled one its normal face, as the shown
// window's pixels read back during the modal run.
TEST_F(RenameSkinDlgTest, TheDisabledOkShowsItsDisabledLook) {
  Load();
  const RCPtr<LRenameSkinDlg> dialog = OpenForSkin();
  ASSERT_TRUE(dialog);
  const RCPtr<LRootWindow> window = dialog->GetRootWindow();
  const PointT<double> at = Child(dialog, u"buttonOK")->GetPositionInRoot();
  // Inside the frame, left of the label.
  const size_t x = static_cast<size_t>(at.x) + 4;
  const size_t y = static_cast<size_t>(at.y) + 4;
  const auto shownAt = [&] {
    window->RedrawAll();
    std::vector<uint32_t> shown;
    EXPECT_TRUE(Testing::ReadShownPixels(window->GetWindow(), shown));
    RECT client{};
    GetClientRect(window->GetWindow(), &client);
    const size_t index = y * static_cast<size_t>(client.right) + x;
        return index < shown.size() ? shown[index] & 0xFFFFFFu : 0u;
  };
  uint32_t disabled = 0;
  uint32_t enabled = 0;
  app_->steps.Add([&] { disabled = shownAt(); });
  app_->steps.Add([&] { Child(dialog, u"textBoxNewSkinName")->SetText(u"Night"); });
  app_->steps.Add([&] {
    enabled = shownAt();
    dialog->EndDialog(2);
  });
  EXPECT_EQ(RunModal(RCPtr<LDialog>(dialog)), 2);
  EXPECT_EQ(disabled, 0xF4F4F4u) << "disabled face";
  EXPECT_EQ(enabled, 0xE4E4E4u) << "normal face";
}

// A template without the named children: nothing is touched that is not there, the new name is
// refused, and the title is the plain one. The dialog is made as a plain dialog template would be.
TEST_F(RenameSkinDlgTest, ATemplateWithoutItsChildrenGivesAWorkingDialogThatRefusesEveryName) {
  CopySkinFolder([](const std::string& relative, std::string& content) {
    if (relative != "SharedComponents\\Skins\\Framework.Skinning.appskin") return true;
    // The rename dialog's record keeps its look and loses its children.
    const std::string start = "\"class\": \"Framework.Skinning.DialogRenameSkin\"";
    const size_t record = content.find(start);
    const size_t children = content.find("\"subControls\"", record);
    const size_t end = content.find("\n\t\t}", children);
    if (record == std::string::npos || children == std::string::npos || end == std::string::npos) return false;
    const size_t comma = content.rfind(',', children);
    content.erase(comma, end - comma);
    return true;
  });
  Load();
  const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin");
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->GetChildren().Count(), 0u);
  EXPECT_EQ(dialog->Setup(u"Look", u"Main", NamesOf({u"Main"})), E_FAIL);
  dialog->ShowBranchChoices(true);
  EXPECT_EQ(dialog->GetTitle(), u"Rename Look");
  String name = u"before";
  LONG choice = -1;
  EXPECT_EQ(dialog->GetResult(name, choice), E_FAIL);
  EXPECT_EQ(name, u"before");
  EXPECT_EQ(choice, LRenameSkinDlg::RenameAllInstances);
  EXPECT_EQ(dialog->GetNewName(name), E_FAIL);
  EXPECT_EQ(name, u"");
}

}  // namespace
}  // namespace Qv
