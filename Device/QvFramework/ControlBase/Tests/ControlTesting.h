// Controls, descriptors and listeners shared by the control-base tests.
#pragma once

#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace QvControlTests {

using String = Qv::StringT<WCHAR, char>;
using ControlPtr = Qv::RCPtr<Qv::LControl>;
using DescriptorPtr = Qv::RCPtr<Qv::LControlDescriptor>;

// Controls alive, process-wide.
inline std::atomic<int> g_liveControls{0};

// A control that counts itself, its invalidations and its layouts.
class CountingControl : public Qv::LControl {
 public:
  CountingControl(const ControlPtr& parent, const String& name) : LControl(parent, name) { ++g_liveControls; }
  ~CountingControl() override { --g_liveControls; }

  QVRESULT Invalidate(const RectD& rectangle, bool clip) override {
    ++invalidations;
    return LControl::Invalidate(rectangle, clip);
  }
  QVRESULT Layout() override {
    ++layouts;
    return LControl::Layout();
  }
  // Lets a test mark the control as made by a factory.
  void MarkInitialized() { SetInitialized(); }

  int invalidations = 0;
  int layouts = 0;
};

inline Qv::RCPtr<CountingControl> MakeControl(const ControlPtr& parent, const char16_t* name) {
  return Qv::RCPtr<CountingControl>(new CountingControl(parent, name));
}

// Settings of a descriptor's layout record.
struct LayoutSpec {
  LONG layoutOrder = 0;
  LONG tabStop = 0;
  LONG zOrder = 0;
  bool clip = true;
  bool xDocked = false;
  bool yDocked = false;
};

// A descriptor of class "TestControl" named in the skin of an owner, with that layout.
inline DescriptorPtr MakeDescriptor(const char16_t* name, const LayoutSpec& spec = {}) {
  const DescriptorPtr descriptor(new Qv::LControlDescriptor(u"TestControl", name, u"Owner", u"Default"));
  const Qv::RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  layout->LayoutOrder = spec.layoutOrder;
  layout->TabStop = spec.tabStop;
  layout->ZOrder = spec.zOrder;
  layout->Clip = spec.clip;
  layout->XPosition.Docked = spec.xDocked;
  layout->YPosition.Docked = spec.yDocked;
  descriptor->SetLayoutDescriptor(layout);
  return descriptor;
}

// A parentless control that took the descriptor, ready to be added to a list.
inline Qv::RCPtr<CountingControl> MakeDescribed(const char16_t* name, const LayoutSpec& spec = {}) {
  const Qv::RCPtr<CountingControl> control = MakeControl(nullptr, name);
  control->ApplyDescriptor(MakeDescriptor(name, spec));
  return control;
}

// The children's names in one order.
inline std::vector<std::string> Names(const Qv::LControl& parent, LONG order) {
  std::vector<std::string> names;
  const Qv::LControl::ChildControlList& children = parent.GetChildren();
  for (ULONG index = 0; index < children.Count(); ++index) {
    names.push_back(children.GetAt(index, order)->GetName().ToNarrow().GetCString());
  }
  return names;
}

// A client that keeps what it receives and runs an action at each delivery.
class Listener : public Qv::LNotificationClient {
 public:
  void ReceiveNotification(const Qv::NotificationDistributorRCPtr& distributor,
                           const Qv::ConstNotificationRCPtr& notification) override {
    received.push_back(notification);
    if (action) action(distributor, notification);
  }
  std::function<void(const Qv::NotificationDistributorRCPtr&, const Qv::ConstNotificationRCPtr&)> action;
  std::vector<Qv::ConstNotificationRCPtr> received;
};

// Checks at the end that no control and no descriptor is left alive.
class ControlTest : public ::testing::Test {
 protected:
  void TearDown() override {
    EXPECT_EQ(g_liveControls.load(), 0) << "controls left alive";
    EXPECT_EQ(Qv::LControlDescriptor::GetList().GetCount(), 0u) << "control descriptors left listed";
  }
};

}  // namespace QvControlTests
