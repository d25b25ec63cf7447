/*
 * Receives values posted by the device engine and routes each one to the view module owning its
 * id, or applies it as the attached state. It forwards the views' changes to the engine, dropping
 * any that echo the value currently being applied. When the engine refuses a change, the engine's
 * current value is reposted so the view is put back. m_applying, shared by the incoming and
 * outgoing paths, marks the value in flight.
 */
#include "Device/Panel/Panel/UI/Common/MainControl.h"

#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Notification/Notification.h"
#include "Device/QvFramework/Notification/NotificationCenter.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"

#include <stdexcept>

namespace Qv {

namespace {

// Root ids the main control reads itself: the attached state, plain and as element 1 of an array.
constexpr LONG AttachedStateId = -2;
// The attached state carried as element 1 of an array value, where -2 carries it as a plain value.
constexpr LONG AttachedStateArrayId = -4;

void PostToApplication(const WCHAR* name, const ConstRCPtr<LRefCountedObject>& parameter) {
  // Without an application centre the notification is dropped.
  if (const RCPtr<LNotificationCenter> centre = GetApplicationNotificationCenter()) {
    centre->PostNotification(LNotification::Create(name, parameter));
  }
}

}  // namespace

LMainControl::LMainControl(const RCPtr<LControl>& parent, const String& name)
    : LPanel(parent, name), IRootModule(false) {}

LMainControl::~LMainControl() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LMainControl::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                       const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LMainControl::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  if (m_handlers) m_handlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

QVRESULT LMainControl::Initialize() {
  const QVRESULT result = LPanel::Initialize();
  // Fetched before the base call, so discovery below is enabled even when the base panel's
  // Initialize fails.
  const RCPtr<LRootModuleEngine> engine = LApplication::GetRunningDeviceEngine();
  if (result >= 0) {
    const RCPtr<LControl> keepAlive(this);
    m_handlers = RCPtr<MainControlHandlers>(new MainControlHandlers(this));
    try {
      m_deviceView = RCPtr<LDeviceView>(dynamic_cast<LDeviceView*>(GetChild(u"viewDevice").Get()));
      // A missing or wrongly typed "viewDevice" skips the registration but not the numbering
      // below.
      if (!m_deviceView) {
        ThrowRuntimeError(QV_FAILURE_TEXT(
            "Runtime Error : Null Pointer : LMainControl couldn't find viewDevice : Qv::LMainControl::Initialize"));
      }
      QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(&LMainControl::OnParamModuleStateChange,
                                                             GetApplicationNotificationCenter(),
                                                             NID_PARAM_MODULE_STATE_CHANGE),
                         "LMainControl::Initialize");
    } catch (const std::runtime_error&) {
    }
    // Without a running engine the modules are numbered from 0.
    SetFirstParamID(nullptr, engine ? engine->GetRootFirstParamID() : 0, 0);
  }
  if (engine) engine->EnableDiscovery(true);
  return result;
}

LONG LMainControl::SetParamValue(const Record& record, const VariantFast& value, bool) {
  // While OnRootParamValueChanged is applying a descriptor, a view that sends that same descriptor
  // back is ignored here, so a device value is not returned to the device.
  if (ParamDescriptorEx(record).IsEqual(m_applying)) return 0;
  const RCPtr<LRootModuleEngine> engine = LApplication::GetRunningDeviceEngine();
  // Without an engine nothing is sent and nothing is reposted.
  if (!engine) return E_FAIL;
  const LONG result = engine->SetParamValue(record, value);
  if (result >= 0) return result;
  // The view shows the user's choice: the engine's value of the id, delivered at the next idle
  // pass, puts the device's back on screen without sending anything.
  VariantFast current;
  // The read's result is not checked. An empty value posted back is skipped by
  // OnRootParamValueChanged for module ids, so then the view is not restored.
  engine->GetParamValue(record, current);
  PostToApplication(NID_PARAM_MODULE_STATE_CHANGE, ConstRCPtr<LRefCountedObject>(new LRootModuleEngine::ValuePair(record, current)));
  return result;
}

RCPtr<IDevice> LMainControl::GetDevice() { return RCPtr<IDevice>(m_deviceView.Get()); }

bool LMainControl::QueryExit() const { return true; }

NHRESULT LMainControl::OnParamModuleStateChange(const NotificationDistributorRCPtr&,
                                                const ConstNotificationRCPtr& notification) {
  const RCPtr<LControl> keepAlive(this);
  // A single pair is tried first, then a batch. A notification carrying neither is answered with 1
  // and does nothing.
  if (const auto* pair = notification->GetParameterAs<LRootModuleEngine::ValuePair>()) {
    OnRootParamValueChanged(ParamDescriptorEx(pair->first), pair->second);
    return 1;
  }
  if (const auto* batch = notification->GetParameterAs<LRootModuleEngine::ValueBatch>()) {
    const ULONG count = batch->GetArrayCount();
    for (ULONG index = 0; index < count; ++index) {
      ParamDescriptorValue record;
      batch->GetRecord(index, record);
      OnRootParamValueChanged(record.descriptor, record.value);
    }
  }
  return 1;
}

void LMainControl::OnRootParamValueChanged(const ParamDescriptorEx& descriptor, const VariantFast& value) {
  // Set for the whole application so that echoes reaching SetParamValue from the module's reaction
  // are dropped.
  m_applying = descriptor;
  const LONG id = descriptor.GetAt(0).GetInt32();
  try {
    // Only element 1 of the array value is read.
    if (id == AttachedStateArrayId) {
      SetAttachedState(value.GetAt(1).GetBool());
    } else if (id == AttachedStateId) {
      SetAttachedState(value.GetBool());
      // Only an empty -2 value triggers the device-list check, and only a failing list with a
      // running engine reports the missing interface.
      if (value.GetType() == 0) {
        const RCPtr<LRootModuleEngine> engine = LApplication::GetRunningDeviceEngine();
        LRootModuleEngine::DeviceList devices;
        if (engine && engine->GetDeviceList(devices) < 0) ReportMissingDriverInterface();
      }
    } else if (value.GetType() != 0) {
      if (const RCPtr<LParameterizedModule> module = GetParamModule(id)) {
        module->SetParamValueLocal({id, descriptor.GetAt(1)}, value, true);
      }
    }
  } catch (...) {
    // Reset before rethrowing, so an exception such as a module's logic error does not leave later
    // sends of this descriptor suppressed.
    m_applying = ParamDescriptorEx(-1);
    throw;
  }
  m_applying = ParamDescriptorEx(-1);
}

void LMainControl::SetAttachedState(bool attached) {
  if (m_deviceView) m_deviceView->SetAttachedState(attached);
}

void LMainControl::ReportMissingDriverInterface() {
  // Without a framework application no box is shown, but the exit request is posted either way.
  if (LFrameworkApp* app = GetFrameworkApp()) {
    app->ShowMessageBox(GetLocalizedString(u"HARDWARE_CONFIG_ERROR_MESSAGE"),
                        GetLocalizedString(u"HARDWARE_CONFIG_ERROR_TITLE"), HardwareConfigErrorBoxFlags);
  }
  PostToApplication(NID_APP_EXIT_REQ, nullptr);
}

}  // namespace Qv
