/*
 * Shows a device's product, streaming and attached state, installed version and a support link,
 * and switches the engine to the first device when several are found. Initialize binds the
 * required children and registers the support click. It then reads the installed version through
 * the product code stored under the driver key. Parameter updates and SetAttachedState swap texts
 * taken from the skin's string table. OnTimer polls the running device engine at a throttled
 * interval.
 */
#include "Device/Panel/Panel/UI/Common/DeviceView.h"

#include "Device/Panel/Panel/Application.h"
#include "Device/QvFramework/Application/Cursors.h"
#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/Application/ShellOpen.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/System/RegistryKey.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Process/Wow64.h"

#include <stdexcept>
#include <string>

namespace Qv {

namespace {

// Ids below the device's first id.
constexpr ULONG StreamingIndex = 9;
// A relative id the view accepts without acting on it, along with ids 0 to LastVersionIndex.
constexpr ULONG SecondAudioStatusIndex = 10;
constexpr ULONG LastVersionIndex = 1;

// [[noreturn]] lets callers end after the throw without a return.
[[noreturn]] void ThrowMissing(const char* detail) {
  ThrowRuntimeError("Runtime Error : Null Pointer : " + std::string(detail) +
                    QV_FAILURE_TEXT(" : Qv::LDeviceView::Initialize"));
}

template <class T>
RCPtr<T> FindRequired(const LControl& view, const WCHAR* name, const char* detail) {
  RCPtr<T> child(dynamic_cast<T*>(view.GetChild(name).Get()));
  if (!child) ThrowMissing(detail);
  return child;
}

// A label child, else the button variant of the same control (any class).
RCPtr<LControl> FindEither(const LControl& view, const WCHAR* label, const WCHAR* button, const char* detail) {
  // No class check: the control is used only through LControl calls such as SetText, SetEnabled
  // and SetNormalizedValue.
  RCPtr<LControl> child = view.GetChild(label);
  if (!child) child = view.GetChild(button);
  if (!child) ThrowMissing(detail);
  return child;
}

// The view's texts live in the skin's own table, not in the view's descriptor; an id the table
// lacks gives an empty text.
StringT<WCHAR, char> ApplicationText(const WCHAR* id) {
  StringT<WCHAR, char> text;
  const RCPtr<LControlFactory> factory = GetControlFactory();
  // A missing factory or table leaves the text empty rather than failing.
  const ConstRCPtr<LStringTable> table = factory ? factory->GetCurrentSkinStringTable() : nullptr;
  if (table) table->GetString(id, &text);
  return text;
}

// Whether this 32-bit process runs on 64-bit Windows; false where the system has no such call.
bool RunsUnderWow64() {
  using IsWow64ProcessFunction = BOOL (*)(HANDLE, BOOL*);
  // A missing kernel32 module or a failed call also gives false; the call's own result is checked
  // before the flag.
  const HMODULE kernel = GetModuleHandleW(u"kernel32");
  if (kernel == nullptr) return false;
  const auto isWow64Process = reinterpret_cast<IsWow64ProcessFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(kernel, "IsWow64Process")));
  BOOL wow64 = FALSE;
  return isWow64Process != nullptr && isWow64Process(GetCurrentProcess(), &wow64) && wow64;
}

// A narrow text value, else empty.
StringT<WCHAR, char> NarrowText(const VariantEx& value) {
  const char* text = value.GetString();
  // A null string pointer gives an empty text instead of a conversion from null.
  return text != nullptr ? StringT<WCHAR, char>(StringT<char, WCHAR>(text)) : StringT<WCHAR, char>();
}

}  // namespace

LDeviceView::~LDeviceView() {
  if (m_handlers) m_handlers->DetachOwner();
}

void LDeviceView::ReceiveNotification(const NotificationDistributorRCPtr& distributor,
                                      const ConstNotificationRCPtr& notification) {
  ReceiveThroughClassTable(m_handlers, IsInitialized(), distributor, notification);
}

QVRESULT LDeviceView::UnregisterForNotification(const NotificationDistributorRCPtr& distributor, const WCHAR* name) {
  // Removed from the view's own table when there is one, then always from the panel level, whose
  // result is returned.
  if (m_handlers) m_handlers->UnregisterForNotification(distributor.Get(), name);
  return LPanel::UnregisterForNotification(distributor, name);
}

void LDeviceView::BindRequiredChildren() {
  m_propertiesPanel = FindRequired<LDriverStandardPropertiesPanel>(
      *this, u"panelDriverStandardProperties", "LDeviceView couldn't find panelDriverStandardProperties");
  m_productNameLabel = FindRequired<LLabel>(*this, u"labelProductName", "LDeviceView couldn't find labelProductName");
  m_streamingStatus = FindEither(*this, u"labelStreamingStatus", u"buttonStreamingStatus",
                                 "LDeviceView couldn't find StreamingStatus control");
  // A button variant shows the state by its look and must not react.
  m_streamingStatus->SetEnabled(false);
  // Disabled in the same way as the streaming control.
  m_attachedState = FindEither(*this, u"labelAttachedState", u"buttonHardwareAttachedState",
                               "LDeviceView couldn't find HardwareAttachedState control");
  m_attachedState->SetEnabled(false);
  m_versionLabel = FindRequired<LLabel>(*this, u"labelVersionNumber", "LDeviceView couldn't find labelVersionNumber");
  m_supportButton = FindRequired<LButton>(*this, u"buttonSupport", "LSupportPanel couldn't find buttonSupport");
  // The support click is registered inside the binding, so a missing earlier child leaves it
  // unregistered.
  QV_THROW_IF_FAILED(m_handlers->RegisterForNotification(&LDeviceView::OnSupportClick, m_supportButton, NID_LEFT_CLICK),
                     "LDeviceView::Initialize");
  m_supportButton->SetCursor(Qv::GetCursor(u"UI_CURSOR_HAND"));
  RCPtrArray<LControl, 1, 0> captions;
  // Searched among all descendants, not only direct children; anything but exactly one match
  // counts as missing.
  if (FindDescendantsByName(u"labelSampleRate", captions) != 1) ThrowMissing("LDeviceView couldn't find labelSampleRate");
  m_sampleRateCaption = captions.GetAt(0);
}

QVRESULT LDeviceView::Initialize() {
  const RCPtr<LControl> keepAlive(this);
  // A binding failure is swallowed: the view keeps the children bound before it and carries on
  // below.
  if (LPanel::Initialize() >= 0) {
    m_handlers = RCPtr<DeviceViewHandlers>(new DeviceViewHandlers(this));
    try {
      BindRequiredChildren();
    } catch (const std::runtime_error&) {
    }
  }
  // These steps run whether or not the panel and its children were initialised.
  m_versions = LVersions::Create();
  m_audioStatus = LAudioStatus::Create();
  EnableIdle();
  VariantEx productCode;
  // The returned result is that of reading the product code, not of the panel's initialisation;
  // without a product code the version label stays unset.
  const QVRESULT result =
      LRegistryKey::Create(LRegistryKey::LocalMachine, DriverKeyPath, false)->GetValue(u"ProductCode", productCode);
  if (result >= 0) {
    VariantEx version;
    const RCPtr<LRegistryKey> uninstall = LRegistryKey::Create(
        LRegistryKey::LocalMachine, String(UninstallKeyPath) + u"\\" + NarrowText(productCode), RunsUnderWow64());
    if (uninstall->GetValue(u"DisplayVersion", version) >= 0 && m_versionLabel) {
      m_versionLabel->SetText(NarrowText(version));
    }
  }
  return result;
}

RCPtr<IDriverStandardProperties> LDeviceView::GetDriverStandardProperties() {
  // Null when the properties panel was never bound.
  return RCPtr<IDriverStandardProperties>(m_propertiesPanel.Get());
}

LONG LDeviceView::SetParamValueChild(const Record& record, const VariantFast& value, bool) {
  const ULONG index = RelativeId(record.paramId);
  if (index == StreamingIndex) {
    const RCPtr<LControl> keepAlive(this);
    const bool streaming = value.GetBool();
    if (m_streamingStatus) {
      m_streamingStatus->SetText(
          ApplicationText(streaming ? u"STREAMING_STATUS_STREAMING" : u"STREAMING_STATUS_NOT_STREAMING"));
      // The normalised value of 1 or 0 drives the look of a button variant.
      m_streamingStatus->SetNormalizedValue(streaming ? 1.0 : 0.0);
    }
    if (m_sampleRateCaption) {
      m_sampleRateCaption->SetText(
          ApplicationText(streaming ? u"SAMPLE_RATE_LABEL_STREAMING" : u"SAMPLE_RATE_LABEL_NOT_STREAMING"));
    }
    return 0;
  }
  // Ids up to LastVersionIndex and SecondAudioStatusIndex are accepted with nothing to show; any
  // other id throws.
  if (index <= LastVersionIndex || index == SecondAudioStatusIndex) return 0;
  ThrowLogicError(QV_FAILURE_TEXT("Logic Error : Qv::LDeviceView::SetParamValueChild"));
}

void LDeviceView::SetAttachedState(bool attached) {
  const RCPtr<LControl> keepAlive(this);
  if (m_attachedState) {
    m_attachedState->SetText(ApplicationText(attached ? u"ATTACHED_STATE_ATTACHED" : u"ATTACHED_STATE_NOT_ATTACHED"));
    m_attachedState->SetNormalizedValue(attached ? 1.0 : 0.0);
  }
  if (m_propertiesPanel) m_propertiesPanel->SetAttachedState(attached);
}

void LDeviceView::OnTimer() {
  const LFrameworkApp* app = GetFrameworkApp();
  if (app == nullptr) return;
  const double now = app->GetElapsedTime();
  // Throttle: nothing happens until more than m_deviceCheckInterval has passed since the last
  // check, and the time is recorded only then.
  if (now - m_lastDeviceCheck <= m_deviceCheckInterval) return;
  m_lastDeviceCheck = now;
  const RCPtr<LRootModuleEngine> engine = LApplication::GetRunningDeviceEngine();
  if (!engine) return;
  LRootModuleEngine::DeviceList devices;
  // With one device or none, or a failed search, the interval stays as it was.
  if (engine->FindDevices(devices) < 0 || devices.GetCount() < 2) return;
  m_deviceCheckInterval = SeveralDevicesCheckInterval;
  VariantBase current;
  engine->GetCurrentDevice(current);
  // The device compared and connected is always the first in the list; the engine is left alone
  // when the current device already is that one.
  if (!current.IsEqual(devices.GetAt(0))) engine->ConnectToDevice(devices.GetAt(0), false);
}

NHRESULT LDeviceView::OnSupportClick(const NotificationDistributorRCPtr& distributor, const ConstNotificationRCPtr&) {
  if (m_supportButton && distributor.Get() == static_cast<LNotificationDistributor*>(m_supportButton.Get())) {
    // Opens the skin's URL_SUPPORT text, and only for clicks from the bound support button.
    ShellOpen(ApplicationText(u"URL_SUPPORT"));
  }
  return 1;
}

}  // namespace Qv
