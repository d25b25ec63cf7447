// The render probe's comparison under Xvfb, in a program of its own: Mesa's GLX leaves two blocks
// unreachable when an X display it drew primitives on closes, which the leak checker reports at
// exit (their allocation stack has no symbols a suppression could name). Here the display stays
// open until the process ends, so nothing is hidden from the leak checker and no later test meets
// the X11 back end.
#include "Device/QvFramework/Renderer/Tests/RenderProbeComparison.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Clock.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/Testing/X11MessageBoxAnswerer.h"
#include "Platform/Win32/Windows/Testing/XvfbServer.h"
#include "Platform/Win32/Windows/WindowBackEnd.h"

#include <gtest/gtest.h>

#include <memory>

namespace QvTests {
namespace {

class RenderProbeX11 : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    Platform::Clock::UseVirtualTime(0);
  }
  void TearDown() override {
    Platform::Clock::UseRealTime();
    FileSystemTest::TearDown();
  }
  std::unique_ptr<Qv::LFrameworkApp> app_{new Qv::LTestApplication()};
};

TEST_F(RenderProbeX11, BothRenderersDrawTheSameSceneUnderXvfb) {
  static Platform::Win32::Testing::XvfbServer server;
  if (!server.Start()) GTEST_SKIP() << "Xvfb is not installed or did not start: the X11 comparison is skipped";
  ASSERT_TRUE(Platform::Win32::UseX11Windows(server.DisplayName()));
  // A renderer that fails shows an error box: answered, the test fails instead of waiting.
  const Platform::Win32::Testing::X11MessageBoxAnswerer answerer(server.DisplayName());
  ExpectSameSceneFromBothRenderers();
}

}  // namespace
}  // namespace QvTests
