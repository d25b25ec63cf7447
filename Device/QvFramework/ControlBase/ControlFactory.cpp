#include "Device/QvFramework/ControlBase/ControlFactory.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

namespace Qv {
namespace {

// Appends the names a back-end listing answers.
void AppendNames(const StringArrayT<WCHAR, char>& listed, StringArrayT<WCHAR, char>& names) {
  for (ULONG index = 0; index < listed.GetCount(); ++index) names.Add(listed.GetAt(index));
}

}  // namespace

LControlFactory::LControlFactory(const String& productName)
    : m_productName(productName),
      m_jsonBackend(std::make_unique<JsonSkinStorageBackend>()),
      m_designerLocation(SkinUtils::GetSkinRootFolder()) {}

LControlFactory::~LControlFactory() {
  // The skin model borrows the loader; it must not outlive the factory.
  if (ISkinItemLoader::Get() == this) ISkinItemLoader::Set(nullptr);
}

RCPtr<LControlFactory> LControlFactory::Create(const String& productName) {
  return RCPtr<LControlFactory>(new LControlFactory(productName));
}

QVRESULT LControlFactory::RegisterControlClass(const String& templateName, CreateFunction function) {
  m_classes.try_emplace(templateName, function);
  return 0;
}

QVRESULT LControlFactory::GetControlCreateFunction(const String& className, CreateFunction& function) const {
  const auto found = m_classes.find(className);
  if (found == m_classes.end()) {
    ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LControlFactory::GetControlCreateFunction"));
  }
  function = found->second;
  return 0;
}

RCPtr<LControl> LControlFactory::CreateWith(const ConstRCPtr<LControlDescriptor>& descriptor,
                                            const RCPtr<LControl>& parent, const RCPtr<LRootWindow>& rootWindow) {
  if (!descriptor) return nullptr;
  CreateFunction function = descriptor->GetCreateFunction();
  if (function == nullptr) {
    GetControlCreateFunction(descriptor->GetClassName(), function);
    // The descriptor is shared and read-only to its users; the cache is the factory's own field in it.
    const_cast<LControlDescriptor*>(descriptor.Get())->SetCreateFunction(function);
  }
  RCPtr<LControl> control;
  function(control, parent, descriptor, rootWindow);
  return control;
}

RCPtr<LControl> LControlFactory::CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor,
                                               const RCPtr<LControl>& parent) {
  return CreateWith(descriptor, parent, nullptr);
}

RCPtr<LControl> LControlFactory::CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor,
                                               const RCPtr<LRootWindow>& rootWindow) {
  return CreateWith(descriptor, nullptr, rootWindow);
}

RCPtr<LApplicationDescriptor> LControlFactory::GetApplicationDescriptor() const {
  return Qv::GetApplicationDescriptor();
}

void LControlFactory::SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor) {
  Qv::SetApplicationDescriptor(descriptor);
  m_currentSkinIndex = 0;
}

RCPtr<LControlDescriptor> LControlFactory::FindRootDescriptor(const String& name) const {
  const RCPtr<LApplicationDescriptor> application = GetApplicationDescriptor();
  if (!application || m_currentSkinIndex < 0) return nullptr;
  const auto& skins = application->GetSkins();
  if (static_cast<ULONG>(m_currentSkinIndex) >= skins.GetCount()) return nullptr;
  const RCPtr<LAppSkin>& skin = skins.GetAt(static_cast<ULONG>(m_currentSkinIndex));
  if (!skin) return nullptr;
  const LONG index = skin->FindRootControlIndex(name);
  if (index < 0) return nullptr;
  return skin->GetRoots().GetAt(static_cast<ULONG>(index));
}

QVRESULT LControlFactory::LoadApplication(const String& location) {
  const String previousRoot = m_jsonBackend->GetRootFolder();
  m_jsonBackend->SetRootFolder(location);
  RCPtr<LApplicationDescriptor> descriptor;
  if (FAILED(m_jsonBackend->LoadApplicationDescriptor(descriptor, ApplicationDescriptorName))) {
    m_jsonBackend->SetRootFolder(previousRoot);
    return LoadXmlApplication(location);
  }
  LApplicationDescriptor::StringTableMap tables;
  descriptor->CollectStringTables(tables, true);
  SetApplicationDescriptor(descriptor);
  m_storageType = StorageType::Json;
  ISkinItemLoader::Set(this);
  return S_OK;
}

QVRESULT LControlFactory::SaveApplication(const RCPtr<LApplicationDescriptor>& descriptor) {
  if (m_designerLocation.IsEmpty()) return E_FAIL;
  // Control-skin files are read back from the storage's root, and the header is written below the
  // skin root: both are the designer's location.
  m_jsonBackend->SetRootFolder(m_designerLocation);
  return m_jsonBackend->SaveApplication(descriptor, ApplicationDescriptorName);
}

RCPtr<LVisualPartDescriptor> LControlFactory::LoadVisualPart(const String& name) {
  return m_jsonBackend->LoadVisualPart(name);
}

void LControlFactory::GetVisualPartNames(StringArray& names) { AppendNames(m_jsonBackend->GetVisualPartNames(), names); }

RCPtr<LNonClientList> LControlFactory::LoadNonClientList(const String& name) {
  return m_jsonBackend->LoadNonClientList(name);
}

void LControlFactory::GetNonClientListNames(StringArray& names) {
  AppendNames(m_jsonBackend->GetNonClientListNames(), names);
}

RCPtr<LLookDescriptorBase> LControlFactory::LoadLook(const String& name) { return m_jsonBackend->LoadLook(name); }

void LControlFactory::GetLookNames(StringArray& names) { AppendNames(m_jsonBackend->GetLookNames(), names); }

RCPtr<LControlFactory> GetControlFactory() {
  LFrameworkApp* application = GetFrameworkApp();
  if (application == nullptr) return nullptr;
  return RCPtr<LControlFactory>(application->GetControlFactory());
}

}  // namespace Qv
