// The XML back end of the skin storage: reads the older form of an application, two string
// documents and one skins document, with Expat into the skin model the JSON reader makes
// (colorizers, parts, non-client lists, looks, look lists, control descriptors with their skins,
// layouts, fonts and create parameters, string tables). The control factory owns one, uses it when
// the JSON application descriptor cannot be loaded, and assembles the application from what it
// collected. There is no XML writer.
//
// Documents come from skin folders. Each is held to the JSON documents' limits (16 MiB, 64 open
// SubControls); no external entity or DTD is loaded and Expat's amplification limits stay on.
// Elements lacking what they need and names not defined before are passed over in silence; a
// SubControl without Class or Name ends the document with E_FAIL. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Qv {

class XmlSkinStorageBackend {
 public:
  using String = StringT<WCHAR, char>;
  using StringArray = StringArrayT<WCHAR, char>;
  struct NameOrder {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };
  // A string table's ID split at "|": its first and second parts.
  using StringTableKey = std::pair<String, String>;
  struct KeyOrder {
    bool operator()(const StringTableKey& a, const StringTableKey& b) const {
      if (!(a.first == b.first)) return a.first.Less(b.first);
      return a.second.Less(b.second);
    }
  };
  using StringTableMap = std::map<StringTableKey, ConstRCPtr<LStringTable>, KeyOrder>;
  template <class T>
  using NameMap = std::map<String, RCPtr<T>, NameOrder>;
  using SkinRoots = RCPtrArray<LControlDescriptor, 1, 0>;

  // A look list holds at most this many places.
  static constexpr LONG MaxLookListPlaces = 1024;

  // Nothing read; documents found at location ("::" for the program's resources, else a folder).
  explicit XmlSkinStorageBackend(const String& location);
  XmlSkinStorageBackend(const XmlSkinStorageBackend&) = delete;
  XmlSkinStorageBackend& operator=(const XmlSkinStorageBackend&) = delete;
  ~XmlSkinStorageBackend();

  // A location other than "::" gets a trailing "\" when it lacks one.
  void SetLocation(const String& location);
  const String& GetLocation() const { return m_location; }

  // The two string documents in turn into new string tables, the second only when the first
  // loads; the first failure.
  QVRESULT LoadStringTables(const String& applicationStrings, const String& frameworkStrings);
  // A string document ("::" and a resource name of type "QvXML", or a path) into the string
  // tables; the loader's or the parser's result.
  QVRESULT LoadStringTableDocument(const String& location);
  // The skins document into the model, with a new image-name set and only its own skins; the
  // loader's or the parser's result. The current skin index is 0 afterwards.
  QVRESULT Load(const String& location);
  // Reads one document in the present mode: length bytes, or with length 0 up to the first zero
  // byte. 0; E_FAIL for a document over 16 MiB, an XML error (its text and line kept) or an
  // element the reading refuses (its message kept). What was made before a failure stays made.
  QVRESULT Parse(const char* bytes, size_t length);

  // The image file names met in Part elements of the last skins document, sorted by code units.
  StringArray GetImageNames() const;
  // Where the image of that name is: below the designer's skin root when one is set (empty when
  // there is none there), else in the location ("::" + name for the resources).
  String GetImageFilePath(const String& name) const;
  // The stored path of an image a Part names: the name lower-cased without a skin root, then
  // GetImageFilePath.
  String ResolveImagePath(const String& fileName) const;

  const String& GetApplicationName() const { return m_applicationName; }
  // The tables read so far by their ID pairs; each call makes new tables.
  StringTableMap GetStringTables() const;
  // The root descriptor of each application skin read, in document order: class and name empty,
  // its font the skin font, its skin holding the top-level descriptors.
  const SkinRoots& GetSkins() const { return m_skins; }
  LONG GetCurrentSkinIndex() const { return m_currentSkinIndex; }
  const NameMap<LColorizer>& GetColorizers() const { return m_colorizers; }
  const NameMap<LVisualPartDescriptor>& GetVisualParts() const { return m_visualParts; }
  const NameMap<LLookDescriptorBase>& GetLooks() const { return m_looks; }
  const NameMap<LookList>& GetLookLists() const { return m_lookLists; }
  // The last failure's text, without source paths, and line (0 when it had none); empty after a
  // document that loaded.
  const std::string& GetErrorText() const { return m_errorText; }
  ULONG GetErrorLine() const { return m_errorLine; }

 private:
  class Attributes;
  class ExpatCall;
  using ElementHandler = void (XmlSkinStorageBackend::*)(const Attributes& attributes);

  struct ElementHandlers {
    const char* name;
    ElementHandler start;
    void (XmlSkinStorageBackend::*end)();
  };
  static const ElementHandlers SkinElements[];

  // A Look of a Looks element between its start and its end.
  struct LookBeingBuilt {
    String name;
    RCPtr<LDockedPart> clientPart;
    RCPtr<LNonClientList> nonClientList;
    RCPtr<LLookTextDescriptor> text;
  };
  // The font of a SubControl, waiting for its Skin element.
  struct WaitingFont {
    String name;
    float size = 0.0f;
    LONG style = -1;
    bool inheritsFromParent = false;
    bool sizeIsRelative = false;
  };

  // The bytes at location, then Parse.
  QVRESULT LoadDocument(const String& location);

  // Expat's handlers.
  void XMLStartElement(const char* name, const char** attributes);
  void XMLEndElement(const char* name);
  void XMLCharacterData(const char* text, int length);

  void StartStringElement(const char* name, const Attributes& attributes);
  void StartSkin(const Attributes& attributes);
  void StartFontLocale(const Attributes& attributes);
  void StartFontTranslation(const Attributes& attributes);
  void StartSubControl(const Attributes& attributes);
  void StartCreateParamList(const Attributes& attributes);
  void StartCreateParam(const Attributes& attributes);
  void StartLookList(const Attributes& attributes);
  void StartLookLists(const Attributes& attributes);
  void StartLooks(const Attributes& attributes);
  void StartLook(const Attributes& attributes);
  void StartClientPart(const Attributes& attributes);
  void StartTextProperties(const Attributes& attributes);
  void StartNonClientParts(const Attributes& attributes);
  void StartNonClientPart(const Attributes& attributes);
  void StartPart(const Attributes& attributes);
  void StartColorizer(const Attributes& attributes);

  void EndSkin();
  void EndSubControl();
  void EndCreateParamList();
  void EndCreateParam();
  void EndLooks();
  void EndLook();
  void EndNonClientParts();

  // The layout, text and font attributes of a SubControl for the current descriptor.
  void ReadSubControlAttributes(const Attributes& attributes);
  // The image or mask of a Part whose file attribute is present and usable, as an area of the
  // part's size; its name joins the image names. Nothing for a missing or refused name.
  std::optional<ImageFileSpec> ReadPartImage(const Attributes& attributes, const char* fileKey, const char* xKey,
                                             const char* yKey, LONG width, LONG height);
  // The current descriptor's font replaced by a copy that edit changed.
  template <class Edit>
  void EditCurrentFont(Edit edit);

  String m_location;
  String m_applicationName;

  // Mode of the document being read.
  bool m_stringMode = false;
  bool m_skipFirstElement = false;
  bool m_inLooks = false;

  // String documents.
  std::map<StringTableKey, LStringTable::EntryMap, KeyOrder> m_stringTables;
  LStringTable::EntryMap* m_currentTable = nullptr;
  String m_currentStringId;
  // The LCID of the last Locale element; -1 when the last string document had none.
  LONG m_stringLocale = -1;
  // The text that character data goes to; null while none is collected.
  String* m_collectedText = nullptr;

  // Skins document.
  SkinRoots m_skins;
  LONG m_currentSkinIndex = 0;
  RCPtr<LControlDescriptor> m_current;
  std::vector<RCPtr<LControlDescriptor>> m_openDescriptors;
  NameMap<LColorizer> m_colorizers;
  NameMap<LVisualPartDescriptor> m_visualParts;
  NameMap<LLookDescriptorBase> m_looks;
  NameMap<LookList> m_lookLists;
  std::optional<LookBeingBuilt> m_look;
  RCPtr<LookList> m_lookList;
  std::optional<LCreateParamTable::ParamMap> m_createParams;
  String m_paramId;
  String m_paramType;
  bool m_collectingParam = false;
  String m_paramValue;
  String m_nonClientListName;
  RCPtrArray<LDockedPart, 1, 0> m_nonClientParts;
  WaitingFont m_waitingFont;
  std::optional<LONG> m_fontLocale;
  std::map<String, String, NameOrder> m_fontTranslations;
  std::set<String, NameOrder> m_imageNames;

  std::string m_errorText;
  ULONG m_errorLine = 0;
};

}  // namespace Qv
