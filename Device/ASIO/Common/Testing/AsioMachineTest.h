// Test fixture: the driver installed as its installer leaves it, on the simulated machine (Kestrels
// with KestrelUsb, the device-control library with one simulated device per Kestrel and "LastPath"
// of each), with every control-filter request recorded.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Device/ASIO/Common/Testing/SimulatedMachine.h"
#include "Device/Streaming/KernelStreaming/ControlProperties.h"
#include "Platform/Asio/Asio.h"
#include "Platform/Asio/Install.h"
#include "Platform/Base/Utf.h"
#include "Platform/Com/Com.h"
#include "Platform/Kernel/Pool.h"
#include "Platform/Kernel/Testing/KernelTest.h"
#include "Platform/Ks/KsUser.h"
#include "Platform/Linkbay/DevicePaths.h"
#include "Platform/Linkbay/LinkbayApi.h"
#include "Platform/Registry/RegistryStore.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Files/Paths.h"
#include "Platform/Win32/Process/ProcessBitness.h"
#include "Platform/Win32/Modules/Testing/LoadedLibrary.h"

namespace AsioTesting {

inline constexpr CLSID DriverClassId = AsioTesting::AsioDriverClassId;
inline constexpr const char16_t* DriverPath = AsioTesting::AsioDriverPath;

// Waits (in real time, bounded) for another thread's work to show.
template <class Predicate>
bool Eventually(Predicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// One control-filter request as the trace shows it: "D0 GET @0" (set, id, kind, slot of the handle's path).
struct Request {
  std::string text;
  HANDLE handle;
  std::vector<unsigned char> data;
};

class AsioMachineTest : public Platform::Kernel::Testing::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    std::string pattern = (std::filesystem::temp_directory_path() / "kestrel-asio-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    Platform::Win32::SetFileSystemRoot(root_);
    Platform::Registry::RegistryStore::Instance().Reset();
    handlesBefore_ = Platform::Win32::OpenHandleCount();
    machine_ = std::make_unique<AsioTesting::SimulatedMachine>();
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    Platform::Ks::ObservePropertyRequests(&Observe, this);
  }

  void TearDown() override {
    Platform::Ks::ObservePropertyRequests(nullptr, nullptr);
    CoFreeUnusedLibraries();
    CoUninitialize();
    EXPECT_FALSE(Platform::Win32::Testing::IsLoadedOnHost(Host(DriverPath))) << "the driver stays loaded";
    if (linkbay_ != nullptr) {
      Bind<Linkbay::ReleaseAllFunction>("QDCI_ReleaseAll")();
      FreeLibrary(linkbay_);
    }
    machine_.reset();
    Platform::Win32::SetProcessIs32Bit(false);
    EXPECT_EQ(Platform::Win32::OpenHandleCount(), handlesBefore_) << "handles left open";
    std::filesystem::remove_all(root_);
    KernelTest::TearDown();
  }

  // The process's threads now: a scenario leaves none behind.
  static size_t ThreadCount() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
  }

  // Fails the test for every pool tag that still holds blocks.
  static void ExpectNoPoolBlockHeld() {
    for (const auto& usage : Platform::Kernel::PoolUsageAll()) {
      ADD_FAILURE() << "pool tag " << Platform::Kernel::PoolTagText(usage.tag) << " holds " << usage.blocks << " blocks";
    }
  }

  std::string Host(std::u16string_view windowsPath) const {
    std::string host;
    EXPECT_TRUE(Platform::Win32::ToHostPath(windowsPath, host));
    return host;
  }

  void CopyInto(const char* built, std::u16string_view windowsPath) const {
    const std::filesystem::path host = Host(windowsPath);
    std::filesystem::create_directories(host.parent_path());
    std::filesystem::copy_file(built, host, std::filesystem::copy_options::overwrite_existing);
  }

  // The driver (64-bit, or the 32-bit build in a process playing a 32-bit program), its
  // registration and name.
  void InstallDriver(bool wire32 = false) {
    Platform::Win32::SetProcessIs32Bit(wire32);
    ASSERT_TRUE(
        AsioTesting::SimulatedMachine::InstallAsioDriver(wire32 ? KESTREL_ASIO32_LIBRARY : KESTREL_ASIO_LIBRARY, wire32));
  }

  // `kestrels` devices (of `variant`) on the bus, the library with `kestrels` simulated devices
  // (the first `withPath` of them with "LastPath").
  void BringUp(ULONG kestrels, bool wire32 = false,
               Platform::Usb::DeviceVariant variant = Platform::Usb::DeviceVariant::Kestrel) {
    InstallDriver(wire32);
    for (ULONG i = 0; i < kestrels; ++i) ASSERT_TRUE(machine_->PlugKestrel(variant));
    ASSERT_TRUE(AsioTesting::SimulatedMachine::InstallLibrary(LINKBAY_LIBRARY));
    LoadLibraryStandIn(kestrels);
    ASSERT_EQ(machine_->RecordDevicePaths(linkbay_), static_cast<LONG>(kestrels));
  }

  // Runs `body` for the 64-bit and then, on a fresh machine, for the 32-bit build.
  template <class Body>
  void ForBothWidths(Body body) {
    for (bool wire32 : {false, true}) {
      SCOPED_TRACE(wire32 ? "32-bit build" : "64-bit build");
      if (wire32) {
        TearDown();
        SetUp();
      }
      body(wire32);
    }
  }

  void LoadLibraryStandIn(ULONG devices) {
    linkbay_ = LoadLibraryW(AsioTesting::LinkbayPath);
    ASSERT_NE(linkbay_, nullptr);
    Bind<Linkbay::ResetFunction>("LinkbaySimulation_Reset")(devices, false);
  }

  template <class Function>
  Function Bind(const char* name) {
    auto function = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(linkbay_, name)));
    EXPECT_NE(function, nullptr) << name;
    return function;
  }

  // The id of the library's device `index`, as its search answers it.
  Linkbay::Variant DeviceId(ULONG index) {
    Linkbay::Variant list;
    Linkbay::Variant id;
    EXPECT_GE(Bind<Linkbay::FindDevicesFunction>("QDCI_FindDevices")(nullptr, 0, &list), 0);
    EXPECT_EQ(list.GetArrayElement(index, id), 0) << "no device " << index;
    return id;
  }

  // The driver key's subkey holding "LastPath" of the library's device `index`.
  std::string InstanceKey(ULONG index) {
    const Linkbay::Variant id = DeviceId(index);
    BYTE info[Linkbay::DeviceInfoSize] = {};
    EXPECT_GE(Bind<Linkbay::GetDeviceInfoFunction>("QDCI_GetDeviceInfo")(&id, info, false), 0);
    return std::string(AsioTesting::AsioDriverKey) + "\\" +
           Linkbay::InstanceKeyPath(info, info + Linkbay::DeviceInfoInstanceIdOffset);
  }

  void WaitLibraryIdle() { Bind<Linkbay::WaitIdleFunction>("LinkbaySimulation_WaitIdle")(); }

  // `kestrels` devices brought up and a driver made on them and initialised.
  IASIO* OpenDriver(ULONG kestrels = 1) {
    BringUp(kestrels);
    IASIO* driver = Create();
    EXPECT_NE(driver, nullptr);
    if (driver != nullptr) {
      EXPECT_EQ(driver->init(nullptr), ASIOTrue);
    }
    return driver;
  }

  static IASIO* Create() {
    void* object = nullptr;
    EXPECT_EQ(CoCreateInstance(DriverClassId, nullptr, CLSCTX_INPROC_SERVER, DriverClassId, &object), S_OK);
    return static_cast<IASIO*>(object);
  }

  // The requests recorded since the last call, as "D0 GET @slot" with the slot found by `slots`.
  std::vector<std::string> TakeTrace(const std::vector<HANDLE>& slots = {}) {
    std::lock_guard lock(traceLock_);
    std::vector<std::string> texts;
    for (const Request& request : trace_) {
      std::string text = request.text;
      for (size_t i = 0; i < slots.size(); ++i) {
        if (slots[i] == request.handle) text += " @" + std::to_string(i);
      }
      texts.push_back(text);
    }
    trace_.clear();
    return texts;
  }

  // The data of each recorded request with `text` (as TakeTrace shows it), oldest first; the trace
  // stays.
  std::vector<std::vector<unsigned char>> DataOf(const std::string& text) {
    std::lock_guard lock(traceLock_);
    std::vector<std::vector<unsigned char>> data;
    for (const Request& request : trace_) {
      if (request.text == text) data.push_back(request.data);
    }
    return data;
  }

  // The handles in order of their first request.
  std::vector<HANDLE> HandlesInOrder() {
    std::lock_guard lock(traceLock_);
    std::vector<HANDLE> handles;
    for (const Request& request : trace_) {
      if (std::find(handles.begin(), handles.end(), request.handle) == handles.end()) handles.push_back(request.handle);
    }
    return handles;
  }

  std::unique_ptr<AsioTesting::SimulatedMachine> machine_;
  HMODULE linkbay_ = nullptr;

 private:
  static void Observe(void* context, const KSPROPERTY& property, HANDLE handle, const void* data, DWORD dataSize,
                      BOOL) {
    auto* test = static_cast<AsioMachineTest*>(context);
    const char* set = property.Set == DevicePropertySetId ? "D" : property.Set == AsioPropertySetId ? "A" : "?";
    const char* kind = (property.Flags & KSPROPERTY_TYPE_SET) != 0 ? " SET" : " GET";
    std::lock_guard lock(test->traceLock_);
    const auto* bytes = static_cast<const unsigned char*>(data);
    test->trace_.push_back({set + std::to_string(property.Id) + kind, handle,
                            bytes == nullptr ? std::vector<unsigned char>{}
                                             : std::vector<unsigned char>(bytes, bytes + dataSize)});
  }

  std::string root_;
  size_t handlesBefore_ = 0;
  std::mutex traceLock_;
  std::vector<Request> trace_;
};

}  // namespace AsioTesting
