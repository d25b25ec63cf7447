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
#include <string>

namespace Qv {

class JsonSkinStorageBackend;
class LAppSkin;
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
  // The top-level control of the root window from the root descriptor of that name in the skin (the
  // current one for null), shown whatever its stored layout says. Null when no descriptor has the
  // name; an unknown class raises the error of GetControlCreateFunction.
  RCPtr<LControl> CreateControl(const String& name, const RCPtr<LRootWindow>& rootWindow, const LAppSkin* skin);

  // The loaded application (the process-wide holder); null before loading.
  RCPtr<LApplicationDescriptor> GetApplicationDescriptor() const;
  // Makes the descriptor the loaded application, its first skin current.
  void SetApplicationDescriptor(const RCPtr<LApplicationDescriptor>& descriptor);
  // 0 without application.
  ULONG GetSkinCount() const;
  LONG GetCurrentSkinIndex() const { return m_currentSkinIndex; }
  // Stored as given: the skin switch passes its argument through. An index that names no skin, a
  // negative one included, reads as no skin. 0.
  QVRESULT SetCurrentSkinIndex(LONG index);
  // The current skin's string table; an empty table, the same for every call, when the index names
  // no skin or the skin has none.
  ConstRCPtr<LStringTable> GetCurrentSkinStringTable() const;
  // The first root descriptor named exactly name in the skin, the current one for null; null when
  // none, and whenever the current index names no skin.
  RCPtr<LControlDescriptor> FindRootDescriptor(const String& name, const LAppSkin* skin = nullptr) const;
  // The current skin's font: E_FAIL when the index names no skin, 1 (nothing written) without skin
  // font. Otherwise face gets a non-empty family, size the font's size or 9 points below 1, style a
  // style that is set; 0, except 1 when the font sets neither size, style nor family.
  QVRESULT GetSkinFont(String& face, float& size, LONG& style) const;
  // Applies the current skin's root descriptor named like the control to it: the control's result;
  // E_FAIL without control or such a descriptor.
  QVRESULT ApplyRootDescriptor(const RCPtr<LControl>& control) const;

  // A copy of the template under the name with the given layout (kept when null): list rows,
  // submenus, slider parts.
  static RCPtr<LControlDescriptor> CreateDescriptorFromTemplate(const ConstRCPtr<LControlDescriptor>& templateDescriptor,
                                                                const ConstRCPtr<LLayoutDescriptor>& layout,
                                                                const String& name);
  // As CreateDescriptorFromTemplate, the copy's create function preset to the given one, so the
  // copy is made by it whatever its class.
  static RCPtr<LControlDescriptor> CreateDescriptorFromTemplateWithLayout(
      const ConstRCPtr<LControlDescriptor>& templateDescriptor, const ConstRCPtr<LLayoutDescriptor>& layout,
      const String& name, CreateFunction function);

  // Loads "Application.dsc" from location ("::" for the program's resources, else a skin folder),
  // or from the working location when the factory has one, through the JSON storage and makes it
  // the loaded application: equal string tables shared over its tree, its string tables in the
  // language (a user's language id) as far as its locales have it, else in English, its first skin
  // current, storage type JSON, and the factory the item loader. 0. When the JSON document cannot
  // be loaded, the reason goes to the debug output and stays for GetJsonLoadError, and the result
  // is LoadXmlApplication's.
  QVRESULT LoadApplication(const String& location, ULONG language);
  // Why the last LoadApplication could not load the JSON descriptor, without source paths; empty
  // when it loaded, and before any load.
  const std::string& GetJsonLoadError() const;
  // The language the last JSON load chose; -1 before one.
  LONG GetLanguage() const { return m_language; }
  StorageType GetStorageType() const { return m_storageType; }

  // Saves the application as JSON below the working location, which becomes the JSON storage's
  // root, and writes its string-table header there: 0 or 1 (header unchanged) on success. E_FAIL
  // without writing anything when the factory has no working location, and for a save the
  // storage refuses or cannot finish.
  QVRESULT SaveApplication(const RCPtr<LApplicationDescriptor>& descriptor);
  // The working location: the skin root folder the factory was made under, where the designer
  // loads and saves; empty when none was set by then. Nothing changes it afterwards.
  const String& GetWorkingLocation() const { return m_workingLocation; }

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
  // Skin element with its font and root descriptors, the string tables given by their ID pairs
  // (copies answering in the language the last JSON load chose, -1 before one, else English),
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

  // The skin the current index names; null when it names none.
  const LAppSkin* GetCurrentSkin() const;
  RCPtr<LControl> CreateWith(const ConstRCPtr<LControlDescriptor>& descriptor, const RCPtr<LControl>& parent,
                             const RCPtr<LRootWindow>& rootWindow);

  struct NameOrder {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };

  String m_productName;
  LONG m_language = -1;
  LONG m_currentSkinIndex = -1;
  std::map<String, CreateFunction, NameOrder> m_classes;
  StorageType m_storageType = StorageType::None;
  std::unique_ptr<JsonSkinStorageBackend> m_jsonBackend;
  String m_workingLocation;
  // Made by the first XML load.
  std::unique_ptr<XmlSkinStorageBackend> m_xmlBackend;
};

// The factory the application holds; null without application or factory.
RCPtr<LControlFactory> GetControlFactory();

}  // namespace Qv
