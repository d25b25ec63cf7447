// The panel's application with its device engine on the installed device-control library stand-in
// and a simulated device, on real threads: the engine the start-up makes runs threads of its own,
// and they end with the application.
#include "Device/Panel/Panel/Application.h"

#include "Device/DeviceControl/GeneratedCode/Engine/Testing/LibraryValues.h"
#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Linkbay/Testing/InstalledLinkbay.h"
#include "Platform/Registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

namespace {

// The process's threads now.
size_t ThreadCount() {
  return static_cast<size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/task"), std::filesystem::directory_iterator()));
}

// A joined thread leaves the process's list a moment after the join: the count is waited for, at
// most ten seconds.
bool ThreadCountComesBackTo(size_t expected) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (ThreadCount() != expected) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

class ApplicationEngineThreadsTest : public Linkbay::Testing::InstalledLinkbay {
 protected:
  // The library named in the registry where the device layer looks for it, as the installer
  // leaves it; the program's module for its resources.
  void SetUp() override {
    InstalledLinkbay::SetUp();
    Platform::Registry::RegistryStore::Instance().Reset();
    ASSERT_TRUE(DeviceControlTesting::WriteLibraryValues(Linkbay::Testing::InstalledFolder, u"Linkbay.dll"));
    Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    Qv::SetInstanceHandle(nullptr);
    InstalledLinkbay::TearDown();
  }

  Qv::LFrameworkAppLayers m_layers;
};

TEST_F(ApplicationEngineThreadsTest, TheEnginesThreadsEndWithTheApplication) {
  // The library's own threads are there before the application, as they are in the program.
  ASSERT_FALSE(Devices().empty());
  const size_t before = ThreadCount();
  Qv::RCPtr<LApplication> application(new LApplication(nullptr, Qv::GetFrameworkStringTable(), u"Panel.exe"));
  ASSERT_EQ(application->RunApplicationStartup(), 0);
  const Qv::RCPtr<LRootModuleEngine>& engine = application->GetDeviceEngine();
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(engine->GetConnectionState(), LRootModuleEngine::Connected);
  EXPECT_GT(ThreadCount(), before) << "the engine runs no thread of its own";
  EXPECT_EQ(application->Shutdown(), 0);
  application = nullptr;
  EXPECT_TRUE(ThreadCountComesBackTo(before)) << ThreadCount() << " threads, " << before << " before the application";
}

}  // namespace
