#include "Device/QvFramework/ControlBase/ControlFactory.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/System/DebugStream.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Window/RootWindow.h"

#include <ostream>
#include <string>

namespace Qv {
namespace {

// Appends the names a back-end listing answers.
void AppendNames(const StringArrayT<WCHAR, char>& listed, StringArrayT<WCHAR, char>& names) {
  for (ULONG index = 0; index < listed.GetCount(); ++index) names.Add(listed.GetAt(index));
}

// What a skin without string table, or no skin, answers: one empty table for the process.
const ConstRCPtr<LStringTable>& NullStringTable() {
  static const ConstRCPtr<LStringTable> table = LStringTable::Create({});
  return table;
}

// The language the string tables fall back on.
constexpr ULONG English = 9;

// Points, when the skin font sets no usable size.
constexpr float DefaultSkinFontSize = 9.0f;

}  // namespace

LControlFactory::LControlFactory(const String& productName)
    : m_productName(productName),
      m_jsonBackend(std::make_unique<JsonSkinStorageBackend>()),
      m_workingLocation(SkinUtils::GetSkinRootFolder()) {}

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
    // The detail names the class, which is what a broken skin needs mended.
    ThrowRuntimeError("Runtime Error : " + std::string(className.ToNarrow().GetCString()) +
                      QV_FAILURE_TEXT(" : Qv::LControlFactory::GetControlCreateFunction"));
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
  // A class may be registered without a function: it makes nothing.
  if (function == nullptr) return nullptr;
  RCPtr<LControl> control;
  function(control, parent, descriptor, rootWindow);
  // Attached once the whole tree exists: its controls' idle step (a menu bar routing its menus to
  // the window's queue) needs the window, which creation could not give them yet.
  if (control && rootWindow) control->SetRootWindow(rootWindow);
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

RCPtr<LControl> LControlFactory::CreateControl(const String& name, const RCPtr<LRootWindow>& rootWindow,
                                               const LAppSkin* skin) {
  const RCPtr<LControlDescriptor> descriptor = FindRootDescriptor(name, skin);
  if (!descriptor) return nullptr;
  const ConstRCPtr<LLayoutDescriptor>& layout = descriptor->GetLayoutDescriptor();
  if (layout && !layout->Visible) {
    // The layout may be shared with other descriptors: this one gets a shown copy.
    const RCPtr<LLayoutDescriptor> shown(new LLayoutDescriptor(*layout));
    shown->Visible = true;
    descriptor->SetLayoutDescriptor(shown);
  }
  return CreateWith(descriptor, nullptr, rootWindow);
}

RCPtr<LApplicationDescriptor> LControlFactory::GetApplicationDescriptor() const {
  return Qv::GetApplicationDescriptor();
}

void LControlFactory::SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor) {
  Qv::SetApplicationDescriptor(descriptor);
  m_currentSkinIndex = 0;
}

ULONG LControlFactory::GetSkinCount() const {
  const RCPtr<LApplicationDescriptor> application = GetApplicationDescriptor();
  return application ? application->GetSkins().GetCount() : 0;
}

QVRESULT LControlFactory::SetCurrentSkinIndex(LONG index) {
  m_currentSkinIndex = index;
  return 0;
}

const LAppSkin* LControlFactory::GetCurrentSkin() const {
  const RCPtr<LApplicationDescriptor> application = GetApplicationDescriptor();
  if (!application || m_currentSkinIndex < 0) return nullptr;
  const auto& skins = application->GetSkins();
  if (static_cast<ULONG>(m_currentSkinIndex) >= skins.GetCount()) return nullptr;
  // The process-wide holder keeps the descriptor, and with it the skin, past this call.
  return skins.GetAt(static_cast<ULONG>(m_currentSkinIndex)).Get();
}

ConstRCPtr<LStringTable> LControlFactory::GetCurrentSkinStringTable() const {
  const LAppSkin* skin = GetCurrentSkin();
  if (skin == nullptr || !skin->GetStringTable()) return NullStringTable();
  return skin->GetStringTable();
}

RCPtr<LControlDescriptor> LControlFactory::FindRootDescriptor(const String& name, const LAppSkin* skin) const {
  const LAppSkin* current = GetCurrentSkin();
  if (current == nullptr) return nullptr;
  const LAppSkin& searched = skin != nullptr ? *skin : *current;
  const auto& roots = searched.GetRoots();
  for (ULONG index = 0; index < roots.GetCount(); ++index) {
    const RCPtr<LControlDescriptor>& root = roots.GetAt(index);
    if (root && root->GetName() == name) return root;
  }
  return nullptr;
}

QVRESULT LControlFactory::GetSkinFont(String& face, float& size, LONG& style) const {
  const LAppSkin* skin = GetCurrentSkin();
  if (skin == nullptr) return E_FAIL;
  const ConstRCPtr<LFontDescriptor>& font = skin->GetFont();
  if (!font) return 1;
  const bool hasFamily = !font->Family.IsEmpty();
  if (hasFamily) face = font->Family;
  const bool hasSize = font->Size >= 1.0f;
  size = hasSize ? font->Size : DefaultSkinFontSize;
  if (font->Style != -1) {
    style = font->Style;
    return 0;
  }
  return hasSize || hasFamily ? 0 : 1;
}

QVRESULT LControlFactory::ApplyRootDescriptor(const RCPtr<LControl>& control) const {
  if (!control) return E_FAIL;
  const RCPtr<LControlDescriptor> descriptor = FindRootDescriptor(control->GetName());
  if (!descriptor) return E_FAIL;
  return control->ApplyDescriptor(descriptor);
}

RCPtr<LControlDescriptor> LControlFactory::CreateDescriptorFromTemplate(
    const ConstRCPtr<LControlDescriptor>& templateDescriptor, const ConstRCPtr<LLayoutDescriptor>& layout,
    const String& name) {
  if (!templateDescriptor) return nullptr;
  const RCPtr<LControlDescriptor> copy = templateDescriptor->Clone(name);
  if (layout) copy->SetLayoutDescriptor(layout);
  return copy;
}

RCPtr<LControlDescriptor> LControlFactory::CreateDescriptorFromTemplateWithLayout(
    const ConstRCPtr<LControlDescriptor>& templateDescriptor, const ConstRCPtr<LLayoutDescriptor>& layout,
    const String& name, CreateFunction function) {
  const RCPtr<LControlDescriptor> copy = CreateDescriptorFromTemplate(templateDescriptor, layout, name);
  if (copy) copy->SetCreateFunction(function);
  return copy;
}

QVRESULT LControlFactory::LoadApplication(const String& location, ULONG language) {
  const String previousRoot = m_jsonBackend->GetRootFolder();
  m_jsonBackend->SetRootFolder(m_workingLocation.IsEmpty() ? location : m_workingLocation);
  RCPtr<LApplicationDescriptor> descriptor;
  if (FAILED(m_jsonBackend->LoadApplicationDescriptor(descriptor, ApplicationDescriptorName))) {
    // The XML form is only the fallback: why the JSON one was passed over is worth telling.
    GetDebugOutput().NarrowStream() << "Skin Load Error : " << m_jsonBackend->GetLoadError()
                                    << " : Qv::LControlFactory::LoadApplication" << std::endl;
    m_jsonBackend->SetRootFolder(previousRoot);
    return LoadXmlApplication(location);
  }
  LApplicationDescriptor::StringTableMap tables;
  descriptor->CollectStringTables(tables, true);
  descriptor->SetLanguage(language, English);
  m_language = static_cast<LONG>(descriptor->GetLanguage());
  SetApplicationDescriptor(descriptor);
  m_storageType = StorageType::Json;
  ISkinItemLoader::Set(this);
  return S_OK;
}

const std::string& LControlFactory::GetJsonLoadError() const { return m_jsonBackend->GetLoadError(); }

QVRESULT LControlFactory::SaveApplication(const RCPtr<LApplicationDescriptor>& descriptor) {
  if (m_workingLocation.IsEmpty()) return E_FAIL;
  // Control-skin files are read back from the storage's root, and the header is written below the
  // skin root: both are the working location.
  m_jsonBackend->SetRootFolder(m_workingLocation);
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
