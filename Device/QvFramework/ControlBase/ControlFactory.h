// The control factory's registry of control classes and the creation of controls from
// descriptors through the create function of their class, with the loaded application descriptor
// it creates from, loaded through the JSON skin storage it owns, or failing that the XML one; once
// loaded, it is the skin model's item loader, so stored parts, non-client lists and looks load
// through the JSON storage. The application object holds the factory; GetControlFactory reaches
// it. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <map>
#include <memory>

namespace Qv {

class JsonSkinStorageBackend;
class XmlSkinStorageBackend;
class LControl;
class LRootWindow;

class LControlFactory : public virtual LRefCountedObject, public ISkinItemLoader {
 public:
  using String = StringT<WCHAR, char>;
  using StringArray = StringArrayT<WCHAR, char>;
  using CreateFunction = LControlDescriptor::CreateFunction;

  // Where the loaded application came from.
  enum class StorageType : LONG { None = 0, Xml = 1, Json = 2 };

  static RCPtr<LControlFactory> Create(const String& productName);
  ~LControlFactory() override;

  // Adds the class under its template name; a name registered already keeps its first function.
  // 0.
  QVRESULT RegisterControlClass(const String& templateName, CreateFunction function);
  // The create function of the class; raises "Runtime Error" for a class never registered. 0.
  QVRESULT GetControlCreateFunction(const String& className, CreateFunction& function) const;

  // A control of the descriptor's class under the parent, through the class's create function,
  // which is cached in the descriptor. Null for a null descriptor; an unknown class raises the
  // error of GetControlCreateFunction.
  RCPtr<LControl> CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor, const RCPtr<LControl>& parent);
  // The top-level control of the root window.
  RCPtr<LControl> CreateControl(const ConstRCPtr<LControlDescriptor>& descriptor,
                                const RCPtr<LRootWindow>& rootWindow);

  // The loaded application (the process-wide holder); null before loading.
  RCPtr<LApplicationDescriptor> GetApplicationDescriptor() const;
  // Makes the descriptor the loaded application, its first skin current.
  void SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor);
  LONG GetCurrentSkinIndex() const { return m_currentSkinIndex; }
  // The current skin's root descriptor of that name, the last of that name; null when none.
  RCPtr<LControlDescriptor> FindRootDescriptor(const String& name) const;

  // Loads "Application.dsc" from location ("::" for the program's resources, else a skin folder)
  // through the JSON storage and makes it the loaded application: equal string tables shared over
  // its tree, its first skin current, storage type JSON, and the factory the item loader. 0. When
  // the JSON document cannot be loaded, the result of LoadXmlApplication.
  QVRESULT LoadApplication(const String& location);
  StorageType GetStorageType() const { return m_storageType; }

  // Saves the application as JSON below the designer's location, which becomes the JSON storage's
  // root, and writes its string-table header there: 0 or 1 (header unchanged) on success. E_FAIL
  // without writing anything when the factory has no designer location, and for a save the
  // storage refuses or cannot finish.
  QVRESULT SaveApplication(const RCPtr<LApplicationDescriptor>& descriptor);
  // The skin root folder the factory was made under; empty when none was set by then.
  const String& GetDesignerLocation() const { return m_designerLocation; }
  // The three XML documents of a location: for exactly "::" the resources "::APP_STRINGS",
  // "::FRAMEWORK_STRINGS" and "::APP_SKINS", else StringTables.xml, FrameworkStrings.xml and
  // Skins.xml in the folder.
  struct XmlSourceLocations {
    String applicationStrings;
    String frameworkStrings;
    String skins;
  };
  static XmlSourceLocations GetXmlSourceLocations(const String& location);
  // Loads the application from the XML documents of location and makes it the loaded application:
  // named after the documents' application (the product name when they name none), one skin per
  // Skin element with its font and root descriptors, the string tables given by their ID pairs,
  // its first skin current, storage type XML, and the factory the item loader. 0. The failure of
  // the first document that cannot be read or parsed, leaving the application, skin index,
  // storage type and item loader as they were.
  QVRESULT LoadXmlApplication(const String& location);

  // The images of the loaded storage: storage type XML the XML back end's, JSON the JSON back
  // end's; empty without storage.
  StringArray GetImageNames() const;
  String GetImageFilePath(const String& name) const;

  // The item loader: stored visual parts, non-client lists and looks through the JSON storage,
  // whatever the storage type.
  RCPtr<LVisualPartDescriptor> LoadVisualPart(const String& name) override;
  void GetVisualPartNames(StringArray& names) override;
  RCPtr<LNonClientList> LoadNonClientList(const String& name) override;
  void GetNonClientListNames(StringArray& names) override;
  RCPtr<LLookDescriptorBase> LoadLook(const String& name) override;
  void GetLookNames(StringArray& names) override;

  const String& GetProductName() const { return m_productName; }

 private:
  explicit LControlFactory(const String& productName);

  RCPtr<LControl> CreateWith(const ConstRCPtr<LControlDescriptor>& descriptor, const RCPtr<LControl>& parent,
                             const RCPtr<LRootWindow>& rootWindow);

  struct NameOrder {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };

  String m_productName;
  LONG m_currentSkinIndex = -1;
  std::map<String, CreateFunction, NameOrder> m_classes;
  StorageType m_storageType = StorageType::None;
  std::unique_ptr<JsonSkinStorageBackend> m_jsonBackend;
  String m_designerLocation;
  // Made by the first XML load.
  std::unique_ptr<XmlSkinStorageBackend> m_xmlBackend;
};

// The factory the application holds; null without application or factory.
RCPtr<LControlFactory> GetControlFactory();

}  // namespace Qv
