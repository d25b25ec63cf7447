// A test application with a control factory, for tests that make controls as the program does: through
// a registered create function from a control descriptor.
#pragma once

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"

#include <gtest/gtest.h>

namespace Qv::Testing {

class FactoryFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    app_ = RCPtr<LTestApplication>(new LTestApplication());
    factory_ = LControlFactory::Create(u"Test");
    app_->SetControlFactory(factory_);
  }
  void TearDown() override {
    app_->SetControlFactory(nullptr);
    factory_ = nullptr;
    app_ = nullptr;
  }

  // A descriptor of the class with a layout record, named in the skin of an owner.
  static RCPtr<LControlDescriptor> Describe(const char16_t* className, const char16_t* name) {
    const RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(className, name, u"Owner", u"Default"));
    descriptor->SetLayoutDescriptor(ConstRCPtr<LLayoutDescriptor>(new LLayoutDescriptor()));
    return descriptor;
  }

  // A T made by the factory through its create function, under the parent (none: a top control).
  template <class T>
  RCPtr<T> Make(const char16_t* name, const RCPtr<LControl>& parent = nullptr) {
    const RCPtr<LControlDescriptor> descriptor = Describe(u"Testing.Made", name);
    descriptor->SetCreateFunction(&LControl::Create<T>);
    const RCPtr<LControl> control = factory_->CreateControl(descriptor, parent);
    return RCPtr<T>(dynamic_cast<T*>(control.Get()));
  }

  RCPtr<LTestApplication> app_;
  RCPtr<LControlFactory> factory_;
};

}  // namespace Qv::Testing
