#include "Device/Panel/Panel/UI/Common/BufferSizePanel.h"
#include "Device/Panel/Panel/UI/Common/DeviceView.h"
#include "Device/Panel/Panel/UI/Common/DriverStandardPropertiesPanel.h"
#include "Device/Panel/Panel/UI/Common/MainControl.h"
#include "Device/Panel/Panel/UI/Common/SampleRatePanel.h"
#include "Device/QvFramework/ControlBase/Testing/FactoryFixture.h"

#include <gtest/gtest.h>

namespace {

class PanelViewTest : public Qv::Testing::FactoryFixture {};

TEST_F(PanelViewTest, TheViewsAreMadeUnderTheMainControl) {
  const Qv::RCPtr<Qv::LMainControl> main = Make<Qv::LMainControl>(u"mainControl");
  ASSERT_TRUE(main);
  const Qv::RCPtr<Qv::LControl> views[] = {
      Make<Qv::LDriverStandardPropertiesPanel>(u"properties", main),
      Make<Qv::LDeviceView>(u"device", main),
      Make<Qv::LSampleRatePanel>(u"sampleRate", main),
      Make<Qv::LBufferSizePanel>(u"bufferSize", main),
  };
  for (const Qv::RCPtr<Qv::LControl>& view : views) {
    ASSERT_TRUE(view);
    EXPECT_EQ(view->GetParent().Get(), main.Get());
    EXPECT_TRUE(view->IsInitialized());
  }
  EXPECT_EQ(main->GetChildren().Count(), 4u);
}

TEST_F(PanelViewTest, TheMainControlAlwaysLetsTheProgramExit) {
  EXPECT_TRUE(Make<Qv::LMainControl>(u"mainControl")->QueryExit());
}

}  // namespace
