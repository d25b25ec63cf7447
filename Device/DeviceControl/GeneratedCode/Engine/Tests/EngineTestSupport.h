// The engine's test bench: a started framework application with its "application" centre, a
// listener for the engine's three notifications that records what the UI thread receives at idle,
// and an engine that can be given a fake layer and a hook in its worker's first step.
#pragma once

#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "Device/DeviceControl/GeneratedCode/Engine/Tests/FakeDeviceCommunication.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Clock.h"
#include "Platform/Win32/Objects/Synchronization.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace EngineTests {

struct Received {
  std::u16string name;
  Qv::ConstRCPtr<Qv::LRefCountedObject> parameter;
  DWORD thread;
};

class Listener : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr&,
                           const Qv::ConstNotificationRCPtr& notification) override {
    const Qv::LNotification::String name = Qv::LNotification::GetName(notification);
    received.push_back({std::u16string(name.GetCString(), name.GetLength()), notification->GetParameter(),
                        GetCurrentThreadId()});
  }
  std::vector<Received> Named(const WCHAR* name) const {
    std::vector<Received> found;
    for (const Received& entry : received) {
      if (entry.name == name) found.push_back(entry);
    }
    return found;
  }
  std::vector<LRootModuleEngine::DeviceConnectionState> States() const {
    std::vector<LRootModuleEngine::DeviceConnectionState> states;
    for (const Received& entry : Named(Qv::NID_DEVICE_CONNECTION_STATE_CHANGE)) {
      states.push_back(dynamic_cast<const LRootModuleEngine::StateHolder&>(*entry.parameter).GetValue());
    }
    return states;
  }
  std::vector<Received> received;
};

class TestEngine : public LRootModuleEngine {
 public:
  explicit TestEngine(const Qv::RCPtr<LDeviceCommunicationBase>& layer) : m_layer(layer) { ++alive; }
  ~TestEngine() override { --alive; }
  static inline std::atomic<int> alive{0};
  Qv::RCPtr<LDeviceCommunicationBase> CreateDeviceCommunication() override {
    return m_layer ? m_layer : LRootModuleEngine::CreateDeviceCommunication();
  }
  // Runs first on the worker's thread at the start of each supervision step when set.
  bool IsCurrentDeviceSupervised() override {
    if (workerHook && GetCurrentThreadId() != mainThread) workerHook();
    return LRootModuleEngine::IsCurrentDeviceSupervised();
  }
  std::function<void()> workerHook;
  DWORD mainThread = GetCurrentThreadId();

 private:
  Qv::RCPtr<LDeviceCommunicationBase> m_layer;
};

// Over any fixture base (a plain test, or one that installs the library).
template <class Base>
class EngineBenchT : public Base {
 protected:
  void SetUp() override {
    Base::SetUp();
    Qv::LNotification::EnablePooling(false);
    app = new Qv::LTestApplication();
    ASSERT_EQ(app->RunApplicationStartup(), 0);
    centre = Qv::GetApplicationNotificationCenter();
    listener = new Listener;
    for (const WCHAR* name : {Qv::NID_PARAM_MODULE_STATE_CHANGE, Qv::NID_DEVICE_CONNECTION_STATE_CHANGE,
                              Qv::NID_REMOTE_DEVICE_LIST_CHANGE}) {
      listener->RegisterForNotification(Qv::NotificationDistributorRCPtr(centre), name);
    }
  }

  void TearDown() override {
    Release();
    listener->UnregisterForAllNotifications();
    listener = nullptr;
    centre = nullptr;
    app = nullptr;
    if (Platform::Clock::IsVirtual()) Platform::Clock::UseRealTime();
    Base::TearDown();
  }

  // The application's last reference goes; the clock keeps moving meanwhile when virtual, so a
  // worker in a sleep sees its stop.
  void Release() {
    if (!engine) return;
    RunMoving([&] { engine = nullptr; });
  }

  // Runs the call on a thread of its own and, when time is virtual, moves it on in 10-ms steps
  // until the call returns. Answers the virtual time that passed.
  LONGLONG RunMoving(const std::function<void()>& call) {
    std::atomic<bool> done{false};
    const LONGLONG start = Platform::Clock::Now();
    std::thread runner([&] {
      call();
      done = true;
    });
    while (!done) {
      if (Platform::Clock::IsVirtual()) Platform::Clock::AdvanceBy(10 * Platform::Clock::TicksPerMillisecond);
      std::this_thread::yield();
    }
    runner.join();
    return Platform::Clock::Now() - start;
  }

  // Moves virtual time on in 10-ms steps (real time just passes) until the condition holds; false
  // after 30 s of real time.
  bool MoveUntil(const std::function<bool()>& condition) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
      if (std::chrono::steady_clock::now() > giveUp) return false;
      if (Platform::Clock::IsVirtual()) {
        Platform::Clock::AdvanceBy(10 * Platform::Clock::TicksPerMillisecond);
        std::this_thread::yield();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    return true;
  }

  // The idle calls of the message loop after a message.
  void Idle() {
    for (LONG count = 0; count < Qv::LFrameworkApp::IdleCallsPerWake; ++count) app->OnMessageLoopIdle(count);
  }

  // Runs idle passes until the listener holds a notification of that name beyond `seen`.
  bool IdleUntil(const WCHAR* name, size_t seen) {
    return MoveUntil([&] {
      Idle();
      return listener->Named(name).size() > seen;
    });
  }

  Qv::RCPtr<Qv::LFrameworkApp> app;
  Qv::RCPtr<Qv::LNotificationCenter> centre;
  Qv::RCPtr<Listener> listener;
  Qv::RCPtr<TestEngine> engine;
};

using EngineBench = EngineBenchT<testing::Test>;

}  // namespace EngineTests
