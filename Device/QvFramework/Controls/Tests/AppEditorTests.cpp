// The application editor in the Panel's skin folder with the designer skin: its dialog, the skins
// and children panels and the skin dialog, on headless windows, driven by modal steps and scripted
// message boxes.
#include "Device/QvFramework/Controls/AddEditAppSkinDlg.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Application/Testing/ModalSteps.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Qv::RCPtr;
using String = Qv::StringT<WCHAR, char>;

std::u16string Text(const String& text) { return text.GetCString(); }

class AppEditorTest : public Qv::Testing::DesignerFixture {
 protected:
  void SetUp() override {
    DesignerFixture::SetUp();
    Platform::Win32::TakeMessageBoxes();
  }
  void TearDown() override {
    if (const RCPtr<Qv::LAppEditDlg> editor = Qv::LAppEditDlg::GetOpen()) {
      Platform::Win32::ScriptMessageBoxAnswers({IDNO});
      editor->Close();
    }
    DesignerFixture::TearDown();
  }
};

TEST_F(AppEditorTest, OpenFindsEveryChildAndASecondOpenReturnsTheSameDialog) {
  Load(true);
  const RCPtr<Qv::LAppEditDlg> editor = Qv::LAppEditDlg::Open();
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->GetMainMenu());
  EXPECT_TRUE(editor->GetSkinsPanel());
  EXPECT_TRUE(editor->GetChildrenPanel());
  EXPECT_TRUE(editor->GetNameBox());
  EXPECT_EQ(Qv::LAppEditDlg::Open().Get(), editor.Get());
  EXPECT_EQ(Text(editor->GetText()), u"Edit Application: ControlPanel");
  EXPECT_EQ(Text(editor->GetNameBox()->GetText()), u"ControlPanel");
}

}  // namespace
