// The reader of the JSON skin documents: turns an application descriptor, a skin file or a
// control-skin file into the skin model. One reader reads one document; records refer to each
// other by name inside it, through the document's registries of colorizers, parts, non-client
// lists, looks and control skins. Skin files and control-skin files that a document names are read
// by readers of their own, located from the same root ("::" for the program's resources, else a
// folder).
//
// The three entry points catch everything and answer E_FAIL, leaving their outputs as they were.
// The record readers raise: the JSON library's errors and SkinFormatError for the format's checks.
//
// Control skins may refer to each other in any order, but not in a cycle: a control skin that is
// reached again while it is being read fails its record, as does a chain deeper than the nesting
// limit. A load reads each skin file once and each control-skin file once per control skin, a file
// that failed included, and fails as a whole when its control trees grow past MaxControlVisits or
// its documents past MaxLoadBytes, so a skin folder loads or fails in bounded time. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"
#include "Device/QvFramework/ControlBase/Storage/SkinRegistries.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace Qv {

// A control skin's key: class, skin and list of strings (empty for every key read from JSON).
struct ControlSkinKey {
  StringT<WCHAR, char> className;
  StringT<WCHAR, char> skinName;
  StringArrayT<WCHAR, char> list;

  // By class, then skin, then the lists element by element (a prefix first), by code units.
  bool operator<(const ControlSkinKey& other) const;
};

using ControlSkinTable = std::map<ControlSkinKey, RCPtr<LSkinDescriptor>>;

// What one application load has read, shared by every reader of the load: the control skins read
// from control-skin files, the skin files, and what the load has spent of its budgets.
struct ControlSkinCache {
  struct NameOrder {
    bool operator()(const StringT<WCHAR, char>& a, const StringT<WCHAR, char>& b) const { return a.Less(b); }
  };
  // A skin file read, null when it failed, and the control visits its reading cost.
  struct SkinFile {
    RCPtr<LAppSkin> skin;
    size_t controlVisits = 0;
  };

  // A null entry stands for a file being read, so that reaching it again is seen as a cycle.
  ControlSkinTable skins;
  // Control skins whose file failed: they fail again without being read.
  std::set<ControlSkinKey> failedFiles;
  // Skin files by the name records give them.
  std::map<StringT<WCHAR, char>, SkinFile, NameOrder> skinFiles;
  // Control skins being read now, inside one another.
  int depth = 0;
  // Descriptors the load's tree checks have visited.
  size_t controlVisits = 0;
  // The number of descriptors below each subcontrol array read so far, with the array held.
  struct CountedTree {
    RCPtr<LSkinDescriptor::SubControls> subControls;
    size_t size = 0;
  };
  std::map<const LSkinDescriptor::SubControls*, CountedTree> treeSizes;
  // Bytes of the documents read.
  size_t bytesRead = 0;
  // The message of the budget that ran out, null while none has.
  const char* spent = nullptr;
};

class JsonSkinReader {
 public:
  using Json = JsonSkinFormat::Json;
  using String = StringT<WCHAR, char>;

  // Subcontrols created in one load, each counted with every descriptor below it: past this the
  // document fails, since a few shared control skins can stand for a tree too large to walk.
  static constexpr size_t MaxControlVisits = size_t{1} << 18;
  // The bytes of all documents one load reads, a document read again counted again: two documents
  // at the size limit.
  static constexpr size_t MaxLoadBytes = 2 * JsonSkinFormat::MaxDocumentBytes;

  // A reader of document, found at root; borrows both and the cache for its life.
  JsonSkinReader(const String& root, const Json& document, ControlSkinCache& cache);
  JsonSkinReader(const JsonSkinReader&) = delete;
  JsonSkinReader& operator=(const JsonSkinReader&) = delete;

  // The application descriptor documentName at root into descriptor, the control skins read from
  // control-skin files into controlSkins and the records of the descriptor's own registries into
  // registries (each replaced). 0, or E_FAIL with all three unchanged and, when failure is given,
  // the message of what ended the reading in it, without source paths.
  static QVRESULT ReadApplicationDescriptor(RCPtr<LApplicationDescriptor>& descriptor, ControlSkinTable& controlSkins,
                                            SkinRegistries& registries, const String& root,
                                            const String& documentName, std::string* failure = nullptr);
  // The skin file fileName at root, named after the file; 0, or E_FAIL with skin unchanged.
  static QVRESULT ReadSkinFile(RCPtr<LAppSkin>& skin, const String& root, const String& fileName);
  // The control skin (className, skinName, list) from its control-skin file below root, through
  // cache: a clone of the cached one when the load read it before. 0, or E_FAIL with skin
  // unchanged: no such file, a file that fails or failed before in the load, or one that is being
  // read (a cycle).
  static QVRESULT ReadControlSkinFile(RCPtr<LSkinDescriptor>& skin, const String& root, const String& className,
                                      const String& skinName, const StringArrayT<WCHAR, char>& list,
                                      ControlSkinCache& cache);

  // The record readers; each raises on a record that breaks the format.
  //
  // The five registries of an object, in their order; the first record of a name wins.
  void ReadRegistries(const Json& object);
  RCPtr<LColorizer> ReadColorizer(const Json& record);
  RCPtr<LVisualPartDescriptor> ReadPart(const Json& record);
  RCPtr<LNonClientList> ReadNonClientList(const Json& record);
  RCPtr<LLookDescriptor> ReadLook(const Json& record);
  RCPtr<LSkinDescriptor> ReadControlSkin(const Json& record);
  // A child of the control skin (ownerClass, ownerSkin), or a root of an application skin (empty
  // ownerClass, the skin's name).
  RCPtr<LControlDescriptor> ReadSubControl(const Json& record, const String& ownerClass, const String& ownerSkin);
  static ConstRCPtr<LStringTable> ReadStringTable(const Json& value);
  static ConstRCPtr<LLayoutDescriptor> ReadLayout(const Json& value);
  // The application descriptor of the whole document.
  RCPtr<LApplicationDescriptor> ReadApplication();
  // An element of "skins"; null for a skin that stands for a skin file that cannot be read.
  RCPtr<LAppSkin> ReadSkin(const Json& record);
  // An inline skin of that name from the object (a skin record or a skin file's top level).
  RCPtr<LAppSkin> ReadInlineSkin(const Json& object, const String& name);

  // The records of the registries read so far, each once (the first of a name).
  SkinRegistries GetRegistries() const;
  // The registry entries; null when the document has none of that name.
  RCPtr<LColorizer> FindColorizer(const String& name) const;
  RCPtr<LVisualPartDescriptor> FindPart(const String& name) const;
  RCPtr<LNonClientList> FindNonClientList(const String& name) const;
  RCPtr<LLookDescriptor> FindLook(const String& name) const;
  RCPtr<LSkinDescriptor> FindControlSkin(const String& className, const String& skinName) const;

  // Where documents and images of a root are: "::" and the name for the program's resources (the
  // root exactly "::"); else the first existing file of the candidate folders, empty when none
  // exists or the name is no single path component. Descriptors: root, root\AppSkins. Skin files:
  // those and root\SharedComponents\Skins. Images: root, root\Images, root\SharedComponents\Images.
  static String LocateDescriptor(const String& root, const String& name);
  static String LocateSkinFile(const String& root, const String& name);
  static String LocateImage(const String& root, const String& name);
  // The control-skin file of (className, skinName, list) below root\AppSkins\className, then
  // root\SharedComponents\Skins\className, both names made file-safe as the writer makes them:
  // without conditions the file the writer writes, else (and when there is none) the one the
  // skin-file lookup chooses; empty when none (always for the resources).
  static String LocateControlSkinFile(const String& root, const String& className, const String& skinName,
                                      const StringArrayT<WCHAR, char>& list);

 private:
  struct NameOrder {
    bool operator()(const String& a, const String& b) const { return a.Less(b); }
  };
  template <class T>
  using Registry = std::map<String, RCPtr<T>, NameOrder>;

  // The records of one registry array of object into registry, the first of each name kept.
  template <class T>
  void ReadRegistry(const Json& object, const std::string& key, Registry<T>& registry,
                    RCPtr<T> (JsonSkinReader::*read)(const Json&));
  // The skin file fileName at root into skin as a part of the load of cache: 0 or E_FAIL.
  static QVRESULT ReadSkinFileOfLoad(RCPtr<LAppSkin>& skin, const String& root, const String& fileName,
                                     ControlSkinCache& cache);
  // The skin file as the load read it before, else read now; null when it cannot be read. Each use
  // spends the control visits of the first reading.
  RCPtr<LAppSkin> ReadSkinFileOnce(const String& fileName);
  // The control skin a subcontrol uses, read from "controls" on demand.
  RCPtr<LSkinDescriptor> ResolveInternal(const String& className, const String& skinName);
  RCPtr<LSkinDescriptor> ReadControlSkinGuarded(const Json& record, const ControlSkinKey& key);
  // The look list and subcontrols of a control-skin record or file, as the control skin (className,
  // skinName); the subcontrols of a record sorted by layout order, those of a file as they stand.
  RCPtr<LSkinDescriptor> MakeControlSkin(const Json& record, const String& className, const String& skinName,
                                         bool sortByLayoutOrder);
  void ReadSubControls(const Json& array, const String& ownerClass, const String& ownerSkin,
                       RCPtrArray<LControlDescriptor, 1, 0>& out);
  // Counts a new subcontrol and everything below it against the load's budget.
  void CountControls(const LSkinDescriptor& skin);
  // Spends visits of the load's control budget; raises once it has run out.
  void SpendControlVisits(size_t visits);
  size_t TreeSize(const RCPtr<LSkinDescriptor::SubControls>& subControls);
  String LocatePartImage(const Json& name, const char* missing) const;

  Registry<LColorizer> m_colorizers;
  Registry<LVisualPartDescriptor> m_parts;
  Registry<LNonClientList> m_nonClientLists;
  Registry<LLookDescriptor> m_looks;
  String m_root;
  StringArrayT<WCHAR, char> m_suffixes;
  const Json& m_document;
  ControlSkinCache& m_cache;
  ControlSkinTable m_controlSkins;
  // Keys of the control skins of "controls" being read now, innermost last.
  std::vector<ControlSkinKey> m_reading;
};

}  // namespace Qv
