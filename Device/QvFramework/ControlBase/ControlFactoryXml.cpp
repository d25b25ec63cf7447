// The control factory's loading of the XML form, the fall-back when the JSON application
// descriptor cannot be loaded, and the image listings of the loaded storage.
#include "Device/QvFramework/ControlBase/ControlFactory.h"

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"

namespace Qv {
namespace {

using String = LControlFactory::String;
using StringTableMap = XmlSkinStorageBackend::StringTableMap;

// The language XML string-table copies fall back on.
constexpr LONG English = 9;

// A table of the holder's own, copied from the one stored under the pair, answering in the
// language (the factory's, -1 before a JSON load chose one) or else English; null when none is.
ConstRCPtr<LStringTable> CopyTable(const StringTableMap& tables, const String& scope, const String& name,
                                   LONG language) {
  const auto found = tables.find({scope, name});
  if (found == tables.end()) return nullptr;
  const RCPtr<LStringTable> copy(new LStringTable(*found->second));
  copy->language = language;
  copy->fallbackLanguage = English;
  return copy;
}

// Each child below scope takes the table stored under (the scope's class name, or the application's
// table name for a scope without identifier, the child's name), depth first. The XML reader gives
// every descriptor a skin of its own and bounds the nesting, so the walk is a short tree walk.
void AssignStringTables(const LControlDescriptor& scope, const String& applicationTableName,
                        const StringTableMap& tables, LONG language) {
  if (!scope.GetSkin()) return;
  const String& scopeName = scope.GetIdentifier() ? scope.GetClassName() : applicationTableName;
  const LSkinDescriptor::SubControls& children = *scope.GetSkin()->GetSubControls();
  for (ULONG index = 0; index < children.GetCount(); ++index) {
    LControlDescriptor* child = children.GetAt(index).Get();
    if (child == nullptr) continue;
    if (ConstRCPtr<LStringTable> table = CopyTable(tables, scopeName, child->GetName(), language)) {
      child->SetStringTable(table);
    }
    AssignStringTables(*child, applicationTableName, tables, language);
  }
}

}  // namespace

LControlFactory::XmlSourceLocations LControlFactory::GetXmlSourceLocations(const String& location) {
  if (location == ResourceLocation) {
    return {location + String(u"APP_STRINGS"), location + String(u"FRAMEWORK_STRINGS"), location + String(u"APP_SKINS")};
  }
  return {File::JoinPath(location, u"StringTables.xml"), File::JoinPath(location, u"FrameworkStrings.xml"),
          File::JoinPath(location, u"Skins.xml")};
}

QVRESULT LControlFactory::LoadXmlApplication(const String& location) {
  if (!m_xmlBackend) m_xmlBackend = std::make_unique<XmlSkinStorageBackend>(location);
  m_xmlBackend->SetLocation(location);
  const XmlSourceLocations sources = GetXmlSourceLocations(location);
  QVRESULT result = m_xmlBackend->LoadStringTables(sources.applicationStrings, sources.frameworkStrings);
  if (FAILED(result)) return result;
  result = m_xmlBackend->Load(sources.skins);
  if (FAILED(result)) return result;

  const StringTableMap tables = m_xmlBackend->GetStringTables();
  const String& applicationName = m_xmlBackend->GetApplicationName();
  RCPtrArray<LAppSkin, 1, 0> skins;
  const XmlSkinStorageBackend::SkinRoots& skinRoots = m_xmlBackend->GetSkins();
  for (ULONG index = 0; index < skinRoots.GetCount(); ++index) {
    const LControlDescriptor& skinRoot = *skinRoots.GetAt(index);
    AssignStringTables(skinRoot, applicationName, tables, m_language);
    const LSkinDescriptor::SubControls& topLevel = *skinRoot.GetSkin()->GetSubControls();
    RCPtrArray<LControlDescriptor, 1, 0> roots;
    for (ULONG root = 0; root < topLevel.GetCount(); ++root) roots.AddItem(topLevel.GetAt(root));
    skins.AddItem(LAppSkin::Create(AppSkinName(skinRoot.GetSkin()->GetSkinName()), skinRoot.GetFont(),
                                   CopyTable(tables, String(), applicationName, m_language), roots));
  }
  SetApplicationDescriptor(
      LApplicationDescriptor::Create(applicationName.IsEmpty() ? m_productName : applicationName, skins));
  m_storageType = StorageType::Xml;
  ISkinItemLoader::Set(this);
  return result;
}

LControlFactory::StringArray LControlFactory::GetImageNames() const {
  switch (m_storageType) {
    case StorageType::Xml:
      return m_xmlBackend->GetImageNames();
    case StorageType::Json:
      return m_jsonBackend->GetImageNames();
    case StorageType::None:
      return StringArray();
  }
  return StringArray();
}

String LControlFactory::GetImageFilePath(const String& name) const {
  switch (m_storageType) {
    case StorageType::Xml:
      return m_xmlBackend->GetImageFilePath(name);
    case StorageType::Json:
      return m_jsonBackend->GetImageFilePath(name);
    case StorageType::None:
      return String();
  }
  return String();
}

}  // namespace Qv
