// Parameter batches from the device-control library (the variant byte form of a value batch, as
// ParamBatch reads it) posted to the application centre, as the engine posts them, and delivered at
// idle to the shipped main control: whole, then record by record as value pairs. Nothing crashes,
// hangs or throws out of the idle pass, and the main control applies no value once the pass is over.
#include "Device/DeviceControl/GeneratedCode/Engine/Inc/RootModuleEngine.h"
#include "Device/Panel/Panel/Application.h"
#include "Device/Panel/Panel/UI/Common/MainControl.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Startup/FrameworkStartup.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Process/Locale.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

// The shipped main control in a root window, made once: the loaded application is the process's.
struct Fixture {
  Fixture() {
    app = new Qv::LTestApplication();
    factory = Qv::LControlFactory::Create(u"Panel");
    FUZZ_CHECK(factory->LoadApplication(u"::", GetUserDefaultLangID()) == S_OK, "the embedded descriptor did not load");
    app->SetControlFactory(factory);
    FUZZ_CHECK(Qv::RunFrameworkStartup(*app) == 0, "the framework did not start");
    LApplication::RegisterPanelClasses(*factory);
    window = Qv::LRootWindow::Create({0, 0, 324, 200}, u"Panel");
    main = Qv::RCPtr<Qv::LMainControl>(dynamic_cast<Qv::LMainControl*>(
        factory->CreateControl(factory->FindRootDescriptor(LApplication::MainControlName), window).Get()));
    FUZZ_CHECK(main && main->GetDeviceView(), "no main control with its device view");
    window->SetRootControl(main);
  }

  Qv::RCPtr<Qv::LFrameworkApp> app;
  Qv::RCPtr<Qv::LControlFactory> factory;
  Qv::RCPtr<Qv::LRootWindow> window;
  Qv::RCPtr<Qv::LMainControl> main;
};

void Deliver(Fixture& fixture, const Qv::ConstRCPtr<Qv::LRefCountedObject>& parameter) {
  Qv::GetApplicationNotificationCenter()->PostNotification(
      Qv::LNotification::Create(Qv::NID_PARAM_MODULE_STATE_CHANGE, parameter));
  try {
    for (LONG count = 0; count < Qv::LFrameworkApp::IdleCallsPerWake; ++count) fixture.app->OnMessageLoopIdle(count);
    fixture.window->OnIdle(true);
  } catch (const std::exception& error) {
    FUZZ_CHECK(false, "the idle pass threw: %s", error.what());
  }
  FUZZ_CHECK(fixture.main->GetApplyingDescriptor().GetAt(0).GetInt32() == -1, "a value is still being applied");
  Platform::Win32::TakeMessageBoxes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Fixture fixture;
  Qv::VariantBase batch;
  if (batch.Deserialize(data, static_cast<ULONG>(size)) != 0) return 0;
  const Qv::ParamValuesEx values(batch);
  Deliver(fixture, Qv::ConstRCPtr<Qv::LRefCountedObject>(new LRootModuleEngine::ValueBatch(values)));
  for (ULONG index = 0; index < values.GetArrayCount() && index < 16; ++index) {
    Qv::ParamDescriptorValue record;
    values.GetRecord(index, record);
    const LParameterizedModule::Record descriptor{record.descriptor.GetAt(0).GetInt32(), record.descriptor.GetAt(1)};
    Deliver(fixture, Qv::ConstRCPtr<Qv::LRefCountedObject>(new LRootModuleEngine::ValuePair(descriptor, record.value)));
  }
  return 0;
}
