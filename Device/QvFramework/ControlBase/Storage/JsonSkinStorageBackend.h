// The JSON back end of the skin storage: loads the application descriptor from a root ("::" for
// the program's resources, else a skin folder) through the JSON reader, keeps the control skins
// that load read from control-skin files, and loads, remembers, lists and locates the single
// items (visual parts, non-client lists, looks) and images stored below the designer's skin root.
// The control factory owns one and forwards to it.
//
// Every entry point catches what its reading raises: a descriptor load answers E_FAIL and changes
// nothing, an item load answers null, a listing answers what it read. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinReader.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <map>
#include <string>
#include <vector>

namespace Qv {

class JsonSkinStorageBackend {
 public:
  using String = StringT<WCHAR, char>;
  using StringArray = StringArrayT<WCHAR, char>;

  // An empty root and nothing loaded.
  JsonSkinStorageBackend();
  JsonSkinStorageBackend(const JsonSkinStorageBackend&) = delete;
  JsonSkinStorageBackend& operator=(const JsonSkinStorageBackend&) = delete;

  // Where application descriptors, skin files and their images are found from now on. Items
  // already loaded stay remembered.
  void SetRootFolder(const String& root);
  const String& GetRootFolder() const { return m_root; }

  // The application descriptor name at the root into descriptor, and the control skins it read
  // from control-skin files and the records of its registries as the back end's: 0. E_FAIL,
  // descriptor and back end unchanged and the reason kept, for a document missing, unreadable or
  // refused by the reader.
  QVRESULT LoadApplicationDescriptor(RCPtr<LApplicationDescriptor>& descriptor, const String& name);
  const ControlSkinTable& GetControlSkins() const { return m_controlSkins; }
  const SkinRegistries& GetRegistries() const { return m_registries; }
  // Why the last descriptor load failed, as the reader put it, without source paths; empty after
  // one that loaded.
  const std::string& GetLoadError() const { return m_loadError; }

  // The stored item of that name below the designer's skin root, registered under the name; null
  // when it has no file or cannot be made. A file that cannot be read or fails the format is tried
  // again by a later call; any other result is remembered for the name, null included: a list or
  // look naming an item that cannot be loaded is null, never one missing that item.
  RCPtr<LVisualPartDescriptor> LoadVisualPart(const String& name);
  RCPtr<LNonClientList> LoadNonClientList(const String& name);
  RCPtr<LLookDescriptorBase> LoadLook(const String& name);

  // The ".png" files of the designer's images and shared images folders, sorted by code units,
  // each once.
  StringArray GetImageNames() const;
  // The image in the images folder, else in the shared images folder; empty when in neither or
  // name is no single path component.
  String GetImageFilePath(const String& name) const;
  // The names, without extension, of the stored looks, non-client lists and visual parts, in
  // folder order.
  StringArray GetLookNames() const;
  StringArray GetNonClientListNames() const;
  StringArray GetVisualPartNames() const;

  // The bytes of the file; std::runtime_error "failed to read file" when it cannot be read or is
  // larger than a skin document may be.
  static std::vector<unsigned char> ReadFile(const String& path);
  // The plain files of folder whose extension (from the last ".", not a leading one) is extension
  // exactly, in folder order, their names with or without it. Empty for a missing folder; a
  // std::filesystem::filesystem_error when folder is a file or the listing breaks off.
  static StringArray ListFiles(const String& folder, const String& extension, bool keepExtension);
  // The same appended to names, which keeps what was listed before an error.
  static void ListFilesInto(const String& folder, const String& extension, bool keepExtension, StringArray& names);

  // Saves the application as the file fileName in root\AppSkins with the skin and control-skin
  // files it needs (JsonSkinWriter), the descriptor also carrying the records of the registries of
  // the last descriptor loaded, then writes the string-table header: the header's answer.
  // E_FAIL, nothing written, while the root is the program's resources or no skin root is set,
  // for string ids the header refuses, and for a save the writer refuses or cannot finish.
  QVRESULT SaveApplication(const RCPtr<LApplicationDescriptor>& application, const String& fileName);
  // StringTables.h in the designer's generated code folder, for the string ids of the
  // application: 0 when written, 1 when it held exactly this text already (left untouched),
  // E_FAIL for an id the header cannot hold or a folder, file or write that fails, the old file
  // then unchanged.
  static QVRESULT WriteStringTablesHeader(const RCPtr<LApplicationDescriptor>& application);

  // root\Images\file, whether it exists or not.
  String GetPartImagePath(const String& file) const;

 private:
  struct NameOrder {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };
  template <class T>
  using ItemMap = std::map<String, RCPtr<T>, NameOrder>;

  template <class T>
  using ItemReader = RCPtr<T> (JsonSkinStorageBackend::*)(const String& name, const JsonSkinFormat::Json& document);

  // The item of name from its file at path through read, remembered unless reading raises; null
  // without path.
  template <class T>
  RCPtr<T> LoadItem(const String& path, const String& name, ItemMap<T>& items, ItemReader<T> read);
  // The header's text for the application's string ids; false for a null application or ids the
  // header refuses.
  static bool MakeHeaderText(const RCPtr<LApplicationDescriptor>& application, std::string& text);
  // StringTables.h with the text, as WriteStringTablesHeader answers.
  static QVRESULT WriteHeaderFile(const std::string& text);
  // The item files' documents as the item of that name; a list or look naming an item that cannot
  // be loaded is null.
  RCPtr<LVisualPartDescriptor> ReadVisualPart(const String& name, const JsonSkinFormat::Json& document);
  RCPtr<LNonClientList> ReadNonClientList(const String& name, const JsonSkinFormat::Json& document);
  RCPtr<LLookDescriptorBase> ReadLook(const String& name, const JsonSkinFormat::Json& document);

  String m_root;
  ControlSkinTable m_controlSkins;
  SkinRegistries m_registries;
  std::string m_loadError;
  ItemMap<LVisualPartDescriptor> m_visualParts;
  ItemMap<LNonClientList> m_nonClientLists;
  ItemMap<LLookDescriptorBase> m_looks;
};

}  // namespace Qv
