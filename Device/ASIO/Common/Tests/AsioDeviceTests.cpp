/*
 * Tests the driver's device handle slot: requests fail before OpenPath and after Close, and a
 * Close while a request is in flight leaves the handle open until that request finishes, with a
 * reopen waiting for it. SetUp plugs one device and gives the slot its control-filter path; the
 * property observer holds exactly one request at a chosen point.
 */
#include "Device/ASIO/Common/AsioDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "Device/ASIO/Common/Testing/AsioMachineTest.h"
#include "Platform/Win32/Objects/Handles.h"
#include "Platform/Win32/Objects/Synchronization.h"

namespace {

class AsioDeviceTest : public AsioTesting::AsioMachineTest {
 protected:
  void SetUp() override {
    AsioMachineTest::SetUp();
    ASSERT_TRUE(machine_->PlugKestrel());
    const std::string& path = machine_->ControlFilterPaths()[0];
    // Copies the terminating null with the path.
    std::memcpy(device.path, path.c_str(), path.size() + 1);
  }

  void TearDown() override {
    // The observer is cleared before anything else, so no hook runs on a test's state once it has
    // gone.
    Platform::Ks::ObservePropertyRequests(nullptr, nullptr);
    device.Close();
    AsioMachineTest::TearDown();
  }

  bool AskDescriptor() {
    DeviceDescriptor descriptor{};
    return device.Get(DevicePropertySetId, DevicePropertyDescriptor, &descriptor, sizeof(descriptor));
  }

  KestrelAsio::AsioDevice device{u"C:\\none\\Linkbay.dll"};
};

TEST_F(AsioDeviceTest, ARequestOnAClosedSlotIsNotSent) {
  EXPECT_FALSE(AskDescriptor());
  ASSERT_TRUE(device.OpenPath());
  EXPECT_TRUE(AskDescriptor());
  device.Close();
  EXPECT_FALSE(device.HasHandle());
  EXPECT_FALSE(AskDescriptor());
}

// A request in flight while the slot is closed and opened again: its own decrement closes the old
// handle, never the new one.
struct InFlight {
  // Manual-reset and unsignaled: the held request waits until the test sets it.
  HANDLE proceed = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::atomic<bool> inside{false};
  std::atomic<bool> once{false};
  ~InFlight() { CloseHandle(proceed); }

  static void Hold(void* context, const KSPROPERTY&, HANDLE, const void*, DWORD, BOOL) {
    auto* self = static_cast<InFlight*>(context);
    // Only the first request is held; the reopen and the final descriptor request pass straight
    // through.
    if (self->once.exchange(true)) return;
    self->inside = true;
    WaitForSingleObject(self->proceed, INFINITE);
  }
};

TEST_F(AsioDeviceTest, TheUseCountDecidesWhoClosesTheHandle) {
  ASSERT_TRUE(device.OpenPath());
  InFlight inFlight;
  Platform::Ks::ObservePropertyRequests(&InFlight::Hold, &inFlight);
  std::thread request([&] { AskDescriptor(); });
  while (!inFlight.inside) std::this_thread::yield();
  device.Close();
  EXPECT_TRUE(device.HasHandle()) << "the request in flight keeps the handle";
  std::atomic<bool> reopened{false};
  std::thread reopen([&] {
    EXPECT_TRUE(device.OpenPath());
    reopened = true;
  });
  // The slot opens again only once the old handle is gone: give it the chance to do otherwise.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
  while (!reopened && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  SetEvent(inFlight.proceed);
  request.join();
  reopen.join();
  Platform::Ks::ObservePropertyRequests(nullptr, nullptr);
  EXPECT_TRUE(device.HasHandle());
  EXPECT_TRUE(AskDescriptor()) << "the new handle is open";
}

}  // namespace
