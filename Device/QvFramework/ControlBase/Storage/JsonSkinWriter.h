// The writer of the JSON skin documents: saves an application descriptor below a root folder as the
// application descriptor file (AppSkins), the skin file of the designer's own skin
// "Framework.Skinning" (SharedComponents\Skins) and a control-skin file for every control skin
// stored separately (AppSkins\<class>). Each document carries the registry records its skins use,
// in the key order the reader reads them with, so that what is saved reads back equal; the
// application descriptor also keeps the records of the registries it was loaded with, which the
// program looks up by name at run time although no skin of the tree reaches them.
//
// Records refer to each other by name, so every record of a document has a name of its own there:
// an anonymous colorizer, part, list or look (named "*" and its text form, which two of them can
// share) whose name another one of the document holds is written under its name followed by "~"
// and a number; the reader takes every name beginning with "*" for an anonymous record. A control skin stored separately and a skin of the same class and
// name that is not (a file that reaches itself loads with the document's own record in its place)
// are kept apart: the record goes to "controls", the stored skin to its file.
//
// A save builds every document of the save first and writes nothing until all of them are built
// and serialised: a value the format has no word for, a text that is not valid UTF-16, a control
// tree nested too deeply, a name that is no file name, two documents of one path (names are found
// without regard to case) or control-skin records that would reach themselves refuse the whole
// save. Each file is then written to a temporary file in its folder and put in place in one step,
// so it holds either its old or its new content. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinReader.h"
#include "Device/QvFramework/ControlBase/Storage/SkinRegistries.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Qv {

class JsonSkinWriter {
 public:
  // Objects keep their keys in the order they were added: the order of the format's tables.
  using Json = nlohmann::ordered_json;
  using String = StringT<WCHAR, char>;
  using WrittenSkins = std::set<ControlSkinKey>;
  // The name each record of a document is written under, by the object's address (a look by its
  // base look's).
  using WrittenNames = std::map<const void*, String>;

  // The application descriptor as the file fileName in root\AppSkins, with the files it needs;
  // with followExternal bit 0, control skins stored separately are also recorded in the
  // descriptor's "controls". The descriptor also carries the records of loaded (borrowed; none
  // when null). 0, or E_FAIL with nothing written for a refused model, and no file left partly
  // written for a failed write.
  static QVRESULT SaveApplicationFile(const RCPtr<LApplicationDescriptor>& application, const String& root,
                                      const String& fileName, LONG followExternal,
                                      const SkinRegistries* loaded = nullptr);

  // Writes the bytes to path through a temporary file in the same folder that then replaces it;
  // raises std::runtime_error "failed to write file" when the temporary file cannot be made, takes
  // fewer bytes than given or cannot replace path (which is then unchanged).
  static void WriteTextFile(const String& path, const char* bytes, size_t length);
  // The text with each of < > : " / \ | ? * replaced by "#".
  static String MakeFileName(const String& text);
  // What "imageFile" and "maskFile" hold for a stored location: without a leading "::", else the
  // name after the last "\" or "/" and after any drive ("D:\art\mask.png" gives mask.png).
  static String GetImageFileName(const String& location);
  // The UTF-8 form of a model text; raises for a text that is not valid UTF-16 (an unpaired
  // surrogate), which no document may carry.
  static std::string ToUtf8(const String& text);

  // The text of a document as every file holds it: one TAB per level, UTF-8, no line end at the
  // end; the library's error for text that is not valid UTF-8.
  static std::string Serialize(const Json& document);

 private:
  struct NameOrder {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };
  template <class T>
  using NameMap = std::map<String, ConstRCPtr<T>, NameOrder>;

  // A document to be written: its folder below the root, made with its parents, and its name.
  struct PendingFile {
    String folder;
    String fileName;
    std::string text;
  };
  using PendingFiles = std::vector<PendingFile>;

  // The context of one document.
  JsonSkinWriter(const String& root, LONG followExternal, WrittenSkins& writtenSkins, PendingFiles& pending);

  using ControlSkinMap = std::map<ControlSkinKey, ConstRCPtr<LSkinDescriptor>>;

  // Documents and the separate files they need, appended to the pending files; each raises on a
  // model it refuses.
  Json WriteApplicationDescriptor(const LApplicationDescriptor* application, const SkinRegistries* loaded);
  Json WriteAppSkinDocument(const LAppSkin* skin);
  Json WriteSkinDocument(const LSkinDescriptor* skin);
  // The skin file of the skin in SharedComponents\Skins.
  void SaveAppSkinFile(const LAppSkin* skin, LONG followExternal, WrittenSkins& writtenSkins);
  void SaveSkinFile(const LSkinDescriptor* skin, const String& className, WrittenSkins& writtenSkins);
  // Serialises the document into the pending files (nothing is written yet); raises when another
  // document of the save has the same path.
  void AddFile(const String& folder, const String& fileName, const Json& document);

  // Writes the pending files in their order.
  static void WriteFiles(const String& root, const PendingFiles& pending);

  Json WriteAppSkins(const LApplicationDescriptor::Skins& skins);
  Json WriteAppSkin(const LAppSkin& skin);
  // The keys an inline skin and a skin file share after their registries.
  void WriteSkinContent(const LAppSkin& skin, Json& object);
  void WriteRegistries(Json& object) const;
  // The records of "controls": the skins of the document's own records, and each stored skin whose
  // class and name no such skin has. Raises when one would reach itself through the others.
  ControlSkinMap GetControlSkinRecords() const;
  // The subcontrol records, each control's tree collected for the registries.
  Json WriteSubControls(const RCPtrArray<LControlDescriptor, 1, 0>& subControls);

  // The control skins, looks and (through CloseDependencies) parts, lists and colorizers a
  // control's tree uses; depth counts the control skins entered on the way.
  void CollectControlTree(const LControlDescriptor& control, int depth);
  void CollectSkin(const LSkinDescriptor& skin, int depth);
  void CollectLookList(const LookList* lookList);
  void CollectLook(const LLookDescriptor* look);
  // The loaded records, after what the skins use, and what they use in turn.
  void CollectLoaded(const SkinRegistries& loaded);
  void CloseDependencies();
  // Collects entry under the name of the object identity stands for: its own name, or an anonymous
  // one's made distinct. False when that object was collected before, or another of its name.
  template <class T>
  bool Collect(NameMap<T>& map, const void* identity, const String& name, const ConstRCPtr<T>& entry);

  String m_root;
  LONG m_followExternal;
  WrittenSkins& m_writtenSkins;
  PendingFiles& m_pending;

  NameMap<LColorizer> m_colorizers;
  NameMap<LVisualPartDescriptor> m_parts;
  NameMap<LNonClientList> m_nonClientLists;
  NameMap<LLookDescriptor> m_looks;
  WrittenNames m_names;
  // The skins of the document's own control-skin records, and the skins stored separately.
  ControlSkinMap m_controlSkins;
  ControlSkinMap m_storedSkins;
};

}  // namespace Qv
