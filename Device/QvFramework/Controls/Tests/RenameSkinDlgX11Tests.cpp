// The rename dialog in a real X11 window on a private Xvfb, driven by xdotool as a user would: a
// click into the new name, a name in use typed (OK shows disabled, read back from the server), one
// letter more, and OK.
#include "Device/QvFramework/Controls/RenameSkinDlg.h"

#include "Device/QvFramework/Controls/Testing/DesignerFixture.h"
#include "Device/QvFramework/Renderer/Testing/RenderProbeScene.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace Qv {
namespace {

using Platform::Win32::Testing::RunXdotool;

class RenameSkinDlgX11Test : public Testing::DesignerFixture {
 protected:
  static void SetUpTestSuite() {
    server_ = std::make_unique<Platform::Win32::Testing::XvfbServer>();
    if (!server_->Start()) server_.reset();
  }
  static void TearDownTestSuite() { server_.reset(); }

  void SetUp() override {
    if (server_ == nullptr) GTEST_SKIP() << "Xvfb is not installed or did not start: X11 designer tests skipped";
    if (!RunXdotool(server_->DisplayName(), {"version"})) GTEST_SKIP() << "xdotool is not installed";
    DesignerFixture::SetUp();
    ASSERT_TRUE(Platform::Win32::UseX11Windows(server_->DisplayName())) << server_->DisplayName();
  }
  void TearDown() override {
    if (server_ == nullptr) return;
    DesignerFixture::TearDown();
    Platform::Win32::UseHeadlessWindows();
  }

  // xdotool on the private server; false when it failed.
  static bool Xdotool(const std::vector<std::string>& arguments) {
    return RunXdotool(server_->DisplayName(), arguments);
  }
  // The centre of the control on the screen, as xdotool's words.
  static std::vector<std::string> CentreOf(const RCPtr<LControl>& control) {
    const PointT<double> at = control->GetPositionInRoot();
    POINT point{static_cast<LONG>(at.x + control->GetSize().x / 2), static_cast<LONG>(at.y + control->GetSize().y / 2)};
    ClientToScreen(control->GetRootWindow()->GetWindow(), &point);
    return {std::to_string(point.x), std::to_string(point.y)};
  }
  // The colour the server shows inside the control's frame, left of its label.
  static uint32_t FaceOf(const RCPtr<LControl>& control) {
    const HWND window = control->GetRootWindow()->GetWindow();
    std::vector<uint32_t> shown;
    if (!Qv::Testing::ReadShownPixels(window, shown)) return 0;
    RECT client{};
    GetClientRect(window, &client);
    const PointT<double> at = control->GetPositionInRoot();
    const size_t index = (static_cast<size_t>(at.y) + 4) * static_cast<size_t>(client.right) + static_cast<size_t>(at.x) + 4;
    return index < shown.size() ? shown[index] : 0;
  }

  static inline std::unique_ptr<Platform::Win32::Testing::XvfbServer> server_;
};

TEST_F(RenameSkinDlgX11Test, AUserTypesAFreeNameAndEndsWithOk) {
  Load();
  const RCPtr<LRenameSkinDlg> dialog = Open<LRenameSkinDlg>(u"dialogRenameSkin");
  ASSERT_TRUE(dialog);
  LRenameSkinDlg::Names inUse;
  inUse.Add(u"Plain");
  inUse.Add(u"Night");
  ASSERT_GE(dialog->Setup(u"Look", u"Plain", inUse), 0);
  const RCPtr<LControl> newName = dialog->GetChild(u"textBoxNewSkinName");
  const RCPtr<LControl> ok = dialog->GetChild(u"buttonOK");
  uint32_t disabledFace = 0;
  const auto click = [&](const RCPtr<LControl>& control) {
    std::vector<std::string> words{"mousemove"};
    for (const std::string& word : CentreOf(control)) words.push_back(word);
    words.insert(words.end(), {"click", "1"});
    EXPECT_TRUE(Xdotool(words));
  };
  app_->steps.Add([&] { click(newName); });
  app_->steps.AddUntil([&] { return newName->HasFocus(); });
  app_->steps.Add([&] { EXPECT_TRUE(Xdotool({"type", "Night"})); });
  app_->steps.AddUntil([&] { return newName->GetText() == u"Night"; });
  app_->steps.Add([&] { dialog->GetRootWindow()->RedrawAll(); });
  app_->steps.Add([&] {
    disabledFace = FaceOf(ok);
    EXPECT_TRUE(Xdotool({"type", "s"}));
  });
  app_->steps.AddUntil([&] { return ok->IsEnabled(); });
  app_->steps.Add([&] { click(ok); });
  EXPECT_EQ(RunModal(RCPtr<LDialog>(dialog)), 1);
  EXPECT_EQ(disabledFace, 0xF4F4F4u) << "OK disabled while the name is in use";
  LRenameSkinDlg::String name;
  EXPECT_EQ(dialog->GetNewName(name), 0);
  EXPECT_EQ(name, u"Nights");
  EXPECT_EQ(dialog->GetTitle(), u"Rename Look");
}

}  // namespace
}  // namespace Qv
