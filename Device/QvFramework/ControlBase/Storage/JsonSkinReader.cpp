/*
 * Reads JSON skin documents into skin objects: an application descriptor, the skin files it names
 * or implies, and the control-skin files of subcontrols stored externally. A single
 * ControlSkinCache is shared by every reader of one load. It counts bytes read and control visits
 * against budgets, tracks nesting depth, keeps control skins, skin files and tree sizes, remembers
 * files that failed, and records which budget ran out, so the top level fails even when an inner
 * reader swallowed the error. Each document first fills its reader's registries by name, and skins
 * are then built from them. Exceptions are turned into QVRESULTs at the public entry points.
 */
#include "Device/QvFramework/ControlBase/Storage/JsonSkinReader.h"

#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinRecords.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinWriter.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ObjectBase/FailureMessage.h"
#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Device/QvFramework/Utilities/Storage/SkinFormatKeys.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <string>
#include <vector>

namespace Qv {
namespace {

using namespace JsonSkinFormat;
using StringArray = StringArrayT<WCHAR, char>;
using Descriptors = RCPtrArray<LControlDescriptor, 1, 0>;

// The record name of an item that is registered without a name (non-client lists and looks).
const String AnonymousName(u"*");

bool IsResourceLocation(const String& root) { return root == ResourceLocation; }

// The first candidate folder below root (null standing for root itself) holding the file name.
String LocateIn(const String& root, const String& name, std::initializer_list<const String*> folders) {
  // Resource locations are not probed on disk; the name is appended to them as it is.
  if (IsResourceLocation(root)) return ResourceLocation + name;
  // A name that SkinUtils does not accept as a single path component yields no location.
  if (!SkinUtils::IsPathComponent(name)) return String();
  for (const String* folder : folders) {
    // Candidates are tried in the given order, with null standing for the root itself, and the
    // first existing file wins.
    const String candidate = File::JoinPath(folder == nullptr ? root : File::JoinPath(root, *folder), name);
    if (File::IsFile(candidate)) return candidate;
  }
  return String();
}

const char* const ControlTreeTooLarge = "control tree too large";
const char* const LoadTooLarge = "documents of the load too large";

// The result sticks at SIZE_MAX instead of wrapping: (SIZE_MAX - 1) + 5 gives SIZE_MAX, not 3.
size_t SaturatingAdd(size_t a, size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

// The parsed document at a location, its bytes counted against the load's budget; raises when it
// cannot be read or parsed. A document over the size limit or the budget left is refused before
// it is read.
Json LoadDocument(const String& location, ControlSkinCache& cache) {
  // The cap is the smaller of the per-document limit and the budget left. For example, with 4 MiB
  // of the load's budget left, a document of 5 MiB is refused.
  const size_t limit = std::min(MaxDocumentBytes, JsonSkinReader::MaxLoadBytes - cache.bytesRead);
  std::vector<unsigned char> bytes;
  // An empty location is reported as a document that could not be read.
  const QVRESULT loaded = location.IsEmpty() ? E_FAIL : LoadFileOrResource(location, JsonResourceType, bytes, limit);
  // When the cap was the per-document limit, only this document is too large. Otherwise the load's
  // budget is spent, and that is recorded in the cache so that every enclosing reader fails as
  // well.
  if (loaded == E_OUTOFMEMORY) {
    if (limit == MaxDocumentBytes) Fail("document too large");
    cache.spent = LoadTooLarge;
    Fail(LoadTooLarge);
  }
  if (FAILED(loaded)) Fail("document could not be read");
  // The bytes are counted before parsing, so a document that does not parse still spends budget.
  cache.bytesRead += bytes.size();
  return Parse(bytes);
}

// The file name's stem: after the last separator, without its last extension.
String FileStem(const String& fileName) {
  const String name = File::GetFileName(fileName);
  if (name == u"." || name == u"..") return name;
  return File::RemoveExtension(name);
}

// Raises the library's type error 306 for a top level that is no object, as reading a value with
// a default from it would.
void RequireObject(const Json& document) {
  if (document.is_object()) return;
  throw Json::type_error::create(306, "cannot use value() with " + std::string(document.type_name()), &document);
}

// One more level of control skins being read, shared by every reader of a load; too deep fails.
class NestingGuard {
 public:
  // Depth is checked before it is increased, so 64 nested levels succeed and the 65th fails. The
  // destructor restores the depth even when an exception leaves the scope.
  explicit NestingGuard(ControlSkinCache& cache) : m_cache(cache) {
    if (m_cache.depth >= MaxNestingDepth) Fail("control skins nested too deeply");
    ++m_cache.depth;
  }
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  ~NestingGuard() { --m_cache.depth; }

 private:
  ControlSkinCache& m_cache;
};

RCPtr<LFontDescriptor> ReadSkinFont(const Json* font) {
  const RCPtr<LFontDescriptor> descriptor(new LFontDescriptor());
  // Without a font object the skin gets a default descriptor; keys that are absent keep their
  // defaults.
  if (font == nullptr) return descriptor;
  if (const Json* family = Optional(*font, SkinKey::Family)) descriptor->Family = ReadString(*family);
  if (const Json* size = Optional(*font, SkinKey::Size)) descriptor->Size = ReadFloat(*size);
  if (const Json* style = Optional(*font, SkinKey::Style)) descriptor->Style = ReadInteger(*style);
  return descriptor;
}

LONG ReadOverflow(const Json& value) {
  const std::string& word = ReadNarrowString(value);
  if (word == SkinValue::Clip) return LFontDescriptor::OverflowClip;
  if (word == SkinValue::Expand) return LFontDescriptor::OverflowExpand;
  if (word == SkinValue::Wrap) return LFontDescriptor::OverflowWrap;
  // Fail never returns, so no value follows.
  Fail("unexpected text overflow type value");
}

// A subcontrol's font and whether it inherits from the parent (true unless the object says not).
RCPtr<LFontDescriptor> ReadControlFont(const Json* font, bool& inherits) {
  const RCPtr<LFontDescriptor> descriptor(new LFontDescriptor());
  // The flag is set before the null check, so a subcontrol without a font object inherits.
  inherits = true;
  if (font == nullptr) return descriptor;
  if (const Json* value = Optional(*font, SkinKey::InheritsFromParent)) inherits = ReadBoolean(*value);
  if (const Json* value = Optional(*font, SkinKey::SizeIsRelative)) descriptor->SizeIsRelative = ReadBoolean(*value);
  if (const Json* value = Optional(*font, SkinKey::Family)) descriptor->Family = ReadString(*value);
  if (const Json* value = Optional(*font, SkinKey::Size)) descriptor->Size = ReadFloat(*value);
  if (const Json* value = Optional(*font, SkinKey::Style)) descriptor->Style = ReadInteger(*value);
  if (const Json* value = Optional(*font, SkinKey::XOverflow)) descriptor->XOverflow = ReadOverflow(*value);
  if (const Json* value = Optional(*font, SkinKey::YOverflow)) descriptor->YOverflow = ReadOverflow(*value);
  return descriptor;
}

ConstRCPtr<LCreateParamTable> ReadCreateParams(const Json& value) {
  LCreateParamTable::ParamMap params;
  // Parameters are keyed by id, so a repeated id overwrites the earlier record.
  for (const Json& record : ReadArray(value)) {
    const String id = ReadString(Required(record, SkinKey::Id));
    const std::string& type = ReadNarrowString(Required(record, SkinKey::Type));
    int code;
    if (type == SkinValue::Bool) {
      code = LCreateParamTable::TypeBoolean;
    } else if (type == SkinValue::Integer) {
      code = LCreateParamTable::TypeInteger;
    } else if (type == SkinValue::Real) {
      code = LCreateParamTable::TypeReal;
    } else if (type == SkinValue::String) {
      code = LCreateParamTable::TypeString;
    } else {
      // Fail never returns, so code is never used unset.
      Fail("unexpected create param type value");
    }
    String typeName;
    // The type is stored under the parameter table's own name for it, not the JSON word.
    LCreateParamTable::GetTypeName(code, typeName);
    // The value is read as text whatever its declared type.
    params[id] = {ReadString(Required(record, SkinKey::Value)), typeName};
  }
  return LCreateParamTable::Create(params);
}

void ReadPosition(const Json& value, LayoutPosition& position) {
  position.Anchor = ReadFloat(Required(value, SkinKey::Anchor));
  position.Docked = ReadBoolean(Required(value, SkinKey::Docked));
  position.RelativeOffset = ReadFloat(Required(value, SkinKey::RelOffset));
  position.AbsoluteOffset = ReadInteger(Required(value, SkinKey::AbsOffset));
  const String reference = ReadString(Required(value, SkinKey::Reference));
  // The name is cleared first, so a Parent or Client reference keeps no name from an earlier read.
  position.ReferenceName = String();
  if (reference == SkinKey::Parent.c_str()) {
    position.ReferenceKind = LayoutPosition::Parent;
  } else if (reference == SkinKey::Client.c_str()) {
    position.ReferenceKind = LayoutPosition::Client;
  } else {
    position.ReferenceKind = LayoutPosition::Named;
    position.ReferenceName = reference;
  }
}

void ReadSize(const Json& value, LayoutSize& size) {
  static const String HeightPrefix(u"~HGT~");
  static const String WidthPrefix(u"~WID~");
  static const String SpanPrefix(u"~POS~");
  size.RelativeOffset = ReadFloat(Required(value, SkinKey::RelOffset));
  size.AbsoluteOffset = ReadInteger(Required(value, SkinKey::AbsOffset));
  const String reference = ReadString(Required(value, SkinKey::Reference));
  size.ReferenceName = String();
  if (reference == SkinKey::Parent.c_str()) {
    size.Kind = LayoutSize::Parent;
  } else if (reference == SkinKey::Client.c_str()) {
    size.Kind = LayoutSize::Client;
  } else if (reference == SkinKey::Self.c_str()) {
    size.Kind = LayoutSize::Self;
  } else {
    // A prefix picks the kind and is stripped from the name: "~WID~Title" gives NamedWidth
    // "Title". An unprefixed name counts as NamedSpan with its whole text, so "Title" gives
    // NamedSpan "Title".
    const struct {
      const String& prefix;
      LONG kind;
    } prefixes[] = {{HeightPrefix, LayoutSize::NamedHeight},
                    {WidthPrefix, LayoutSize::NamedWidth},
                    {SpanPrefix, LayoutSize::NamedSpan}};
    size.Kind = LayoutSize::NamedSpan;
    size.ReferenceName = reference;
    for (const auto& prefixed : prefixes) {
      if (!reference.StartsWith(prefixed.prefix)) continue;
      size.Kind = prefixed.kind;
      size.ReferenceName = reference.SubstringFrom(static_cast<int>(prefixed.prefix.GetLength()));
      break;
    }
  }
}

void ReadLimit(const Json& value, LayoutSizeLimit& limit) {
  limit.RelativeOffset = ReadFloat(Required(value, SkinKey::RelOffset));
  limit.AbsoluteOffset = ReadInteger(Required(value, SkinKey::AbsOffset));
  const String reference = ReadString(Required(value, SkinKey::Reference));
  // Self means no reference at all, and the word for children maps to ChildrenName.
  limit.Referenced = !(reference == SkinKey::Self.c_str());
  limit.ReferenceName = !limit.Referenced                        ? String()
                        : reference == SkinKey::Children.c_str() ? ChildrenName
                                                                 : reference;
}

void ReadPlacement(const Json& value, LayoutPosition& position, LayoutSize& size, LayoutSizeLimit& minimum,
                   LayoutSizeLimit& maximum) {
  // All four parts are required, in this order.
  ReadPosition(Required(value, SkinKey::Position), position);
  ReadSize(Required(value, SkinKey::Size), size);
  ReadLimit(Required(value, SkinKey::MinSize), minimum);
  ReadLimit(Required(value, SkinKey::MaxSize), maximum);
}

}  // namespace

bool ControlSkinKey::operator<(const ControlSkinKey& other) const {
  // Keys order by class, then skin, then the condition list element by element, with a shorter
  // list ordering first when it is a prefix of the other: ["a"] orders before ["a", "b"].
  if (!(className == other.className)) return className.Less(other.className);
  if (!(skinName == other.skinName)) return skinName.Less(other.skinName);
  const ULONG count = std::min(list.GetCount(), other.list.GetCount());
  for (ULONG index = 0; index < count; ++index) {
    const String& mine = list.GetAt(index);
    const String& theirs = other.list.GetAt(index);
    if (!(mine == theirs)) return mine.Less(theirs);
  }
  return list.GetCount() < other.list.GetCount();
}

JsonSkinReader::JsonSkinReader(const String& root, const Json& document, ControlSkinCache& cache)
    : m_root(root), m_document(document), m_cache(cache) {}

QVRESULT JsonSkinReader::ReadApplicationDescriptor(RCPtr<LApplicationDescriptor>& descriptor,
                                                   ControlSkinTable& controlSkins, SkinRegistries& registries,
                                                   const String& root, const String& documentName,
                                                   std::string* failure) {
  // Everything is read into locals, and the outputs are assigned only after the whole load
  // succeeded, so a failure leaves the caller's objects untouched.
  try {
    ControlSkinCache cache;
    const Json document = LoadDocument(LocateDescriptor(root, documentName), cache);
    JsonSkinReader reader(root, document, cache);
    const RCPtr<LApplicationDescriptor> application = reader.ReadApplication();
    SkinRegistries read = reader.GetRegistries();
    descriptor = application;
    // The swap hands the caller the control skins cached during the load; the caller's previous
    // contents go to the cache, which is discarded.
    controlSkins.swap(cache.skins);
    registries = std::move(read);
    return S_OK;
  } catch (const std::exception& error) {
    // The message is kept, with its source location removed; only what() of std::exception carries
    // one.
    if (failure != nullptr) *failure = WithoutSourceLocation(error.what());
    return E_FAIL;
  } catch (...) {
    if (failure != nullptr) *failure = "unknown failure";
    return E_FAIL;
  }
}

QVRESULT JsonSkinReader::ReadSkinFile(RCPtr<LAppSkin>& skin, const String& root, const String& fileName) {
  // A fresh cache, so a skin file read on its own gets a whole budget.
  ControlSkinCache cache;
  return ReadSkinFileOfLoad(skin, root, fileName, cache);
}

QVRESULT JsonSkinReader::ReadSkinFileOfLoad(RCPtr<LAppSkin>& skin, const String& root, const String& fileName,
                                            ControlSkinCache& cache) {
  try {
    const Json document = LoadDocument(LocateSkinFile(root, fileName), cache);
    // The object check comes before the registries are read.
    RequireObject(document);
    JsonSkinReader reader(root, document, cache);
    reader.ReadRegistries(document);
    // The inline skin takes the file's stem as its name, so "Dark" plus any extension becomes
    // "Dark".
    const RCPtr<LAppSkin> result = reader.ReadInlineSkin(document, FileStem(fileName));
    // A budget spent inside a nested file whose failure was swallowed, for instance by
    // ReadSubControl's fallback, still fails this file.
    if (cache.spent != nullptr) Fail(cache.spent);
    skin = result;
    return S_OK;
  } catch (...) {
    // Every failure becomes E_FAIL here, without a message.
    return E_FAIL;
  }
}

RCPtr<LAppSkin> JsonSkinReader::ReadSkinFileOnce(const String& fileName) {
  // Files are cached by name, including failures as null. A repeat spends again the control visits
  // that the first read counted, so reusing a cached skin costs the budget as much as reading it
  // would.
  const auto known = m_cache.skinFiles.find(fileName);
  if (known != m_cache.skinFiles.end()) {
    SpendControlVisits(known->second.controlVisits);
    return known->second.skin;
  }
  const size_t visitsBefore = m_cache.controlVisits;
  RCPtr<LAppSkin> skin;
  if (FAILED(ReadSkinFileOfLoad(skin, m_root, fileName, m_cache))) skin = nullptr;
  // The visits recorded are those spent during this read, including those of any nested files.
  m_cache.skinFiles.emplace(fileName, ControlSkinCache::SkinFile{skin, m_cache.controlVisits - visitsBefore});
  return skin;
}

QVRESULT JsonSkinReader::ReadControlSkinFile(RCPtr<LSkinDescriptor>& skin, const String& root, const String& className,
                                             const String& skinName, const StringArrayT<WCHAR, char>& list,
                                             ControlSkinCache& cache) {
  ControlSkinKey key{className, skinName, list};
  try {
    // A file already known to fail is not read again.
    if (cache.failedFiles.count(key) != 0) return E_FAIL;
    const auto cached = cache.skins.find(key);
    if (cached != cache.skins.end()) {
      // A file still being read has reached itself again.
      if (!cached->second) return E_FAIL;
      // Each user gets its own clone of the cached skin, carrying the cached skin's
      // stored-separately flag.
      const RCPtr<LSkinDescriptor> clone = cached->second->Clone(String(), false);
      clone->SetStoredSeparately(cached->second->IsStoredSeparately());
      skin = clone;
      return S_OK;
    }
    const String location = LocateControlSkinFile(root, className, skinName, list);
    // A missing file leaves no marker, so it is not recorded as failed.
    if (location.IsEmpty()) return E_FAIL;
    // The depth check comes before the marker goes in, so a depth failure is not remembered as a
    // failed file.
    NestingGuard nesting(cache);
    // The null marker lets a nested read of the same key see that the file is still being read.
    cache.skins.emplace(key, nullptr);
    const Json document = LoadDocument(location, cache);
    JsonSkinReader reader(root, document, cache);
    reader.ReadRegistries(document);
    // A control-skin file keeps its subcontrols in document order, without sorting by layout
    // order.
    const RCPtr<LSkinDescriptor> result = reader.MakeControlSkin(document, className, skinName, false);
    result->SetStoredSeparately(true);
    // The finished skin replaces the marker.
    cache.skins[key] = result;
    skin = result;
    return S_OK;
  } catch (...) {
    // A marker left is this call's own: the file failed, and would fail the same way again.
    const auto marker = cache.skins.find(key);
    if (marker != cache.skins.end() && !marker->second) {
      cache.skins.erase(marker);
      cache.failedFiles.insert(key);
    }
    return E_FAIL;
  }
}

template <class T>
void JsonSkinReader::ReadRegistry(const Json& object, const std::string& key, Registry<T>& registry,
                                  RCPtr<T> (JsonSkinReader::*read)(const Json&)) {
  const Json* records = Optional(object, key);
  // An absent key leaves the registry as it is; a present key must hold an array.
  if (records == nullptr) return;
  for (const Json& record : ReadArray(*records)) {
    const String name = ReadString(Required(record, SkinKey::Name));
    registry.emplace(name, (this->*read)(record));
  }
}

void JsonSkinReader::ReadRegistries(const Json& object) {
  // The order matters: parts look up colorizers, non-client lists look up parts, looks look up
  // parts and lists, and control skins look up looks. Each kind can therefore refer only to kinds
  // read before it.
  ReadRegistry(object, SkinKey::Colorizers, m_colorizers, &JsonSkinReader::ReadColorizer);
  ReadRegistry(object, SkinKey::Parts, m_parts, &JsonSkinReader::ReadPart);
  ReadRegistry(object, SkinKey::NonClientLists, m_nonClientLists, &JsonSkinReader::ReadNonClientList);
  ReadRegistry(object, SkinKey::Looks, m_looks, &JsonSkinReader::ReadLook);
  if (const Json* records = Optional(object, SkinKey::Controls)) {
    for (const Json& record : ReadArray(*records)) {
      ControlSkinKey key{ReadString(Required(record, SkinKey::Class)), ReadString(Required(record, SkinKey::Skin)), {}};
      // The control skin is read guarded against reading itself again and against nesting too
      // deeply, under a key with an empty condition list.
      const RCPtr<LSkinDescriptor> skin = ReadControlSkinGuarded(record, key);
      m_controlSkins.emplace(std::move(key), skin);
    }
  }
}

RCPtr<LColorizer> JsonSkinReader::ReadColorizer(const Json& record) {
  // The colorizer is named after its record.
  return JsonSkinRecords::ReadColorizer(record, ReadString(Required(record, SkinKey::Name)));
}

RCPtr<LVisualPartDescriptor> JsonSkinReader::ReadPart(const Json& record) {
  const String name = ReadString(Required(record, SkinKey::Name));
  // Image files are located under the root's image folders, failing with the message the record
  // reader passes. Colorizers come only from this reader's registry.
  const JsonSkinRecords::PartLookups lookups{[this](const String& file, const char* missing) {
                                               const String location = LocateImage(m_root, file);
                                               if (location.IsEmpty()) Fail(missing);
                                               return location;
                                             },
                                             [this](const Json& colorizer) {
                                               const RCPtr<LColorizer> found = FindColorizer(ReadString(colorizer));
                                               if (!found) Fail("colorizer not found");
                                               return found;
                                             },
                                             "neither 'colorizer' nor 'imageFile' is defined"};
  const RCPtr<LVisualPartDescriptor> part =
      JsonSkinRecords::MakePart(name, JsonSkinRecords::ReadPartFields(record, lookups), true);
  // A part that cannot be made fails the document rather than registering null.
  if (!part) Fail("part could not be made");
  return part;
}

RCPtr<LNonClientList> JsonSkinReader::ReadNonClientList(const Json& record) {
  const String name = ReadString(Required(record, SkinKey::Name));
  RCPtrArray<LDockedPart, 1, 0> dockedParts;
  for (const Json& entry : ReadArray(Required(record, SkinKey::Parts))) {
    const RCPtr<LVisualPartDescriptor> part = FindPart(ReadString(Required(entry, SkinKey::Name)));
    if (!part) Fail("part not found");
    dockedParts.AddItem(LDockedPart::Create(part, JsonSkinRecords::ReadDocking(entry)));
  }
  // When the named list cannot be had and GetOrCreateNamed answers null, the record falls back to
  // an anonymous list of the same parts and still loads.
  if (!(name == AnonymousName)) {
    if (RCPtr<LNonClientList> named = LNonClientList::GetOrCreateNamed(name, dockedParts)) return named;
  }
  return LNonClientList::GetOrCreate(dockedParts);
}

RCPtr<LLookDescriptor> JsonSkinReader::ReadLook(const Json& record) {
  const String name = ReadString(Required(record, SkinKey::Name));
  String partName;
  // The docking is returned, and the part's name comes back through partName.
  const DockingSpec docking = JsonSkinRecords::ReadClientPart(Required(record, SkinKey::ClientPart), partName);
  const RCPtr<LVisualPartDescriptor> clientPart = FindPart(partName);
  if (!clientPart) Fail("part not found");
  RCPtr<LNonClientList> nonClientList;
  if (const Json* listName = Optional(record, SkinKey::NonClientList)) {
    nonClientList = FindNonClientList(ReadString(*listName));
    if (!nonClientList) Fail("non-client list not found");
  }
  RCPtr<LLookTextDescriptor> text;
  if (const Json* textObject = Optional(record, SkinKey::Text)) {
    const LookTextPlacement placement = JsonSkinRecords::ReadTextPlacement(*textObject);
    const RCPtr<LVisualPartDescriptor> foreground = FindPart(ReadString(Required(*textObject, SkinKey::Part)));
    if (!foreground) Fail("text foreground client part not found");
    text = RCPtr<LLookTextDescriptor>(new LLookTextDescriptor(placement, foreground, nullptr));
  }
  const RCPtr<LDockedPart> client = LDockedPart::Create(clientPart, docking);
  RCPtr<LLookDescriptorBase> look;
  if (!(name == AnonymousName)) look = LLookDescriptorBase::GetOrCreateNamed(name, client, nonClientList, text);
  // As with non-client lists, an unavailable name falls back to an anonymous look.
  if (!look) look = LLookDescriptorBase::GetOrCreate(client, nonClientList, text);
  return LLookDescriptor::Create(look);
}

RCPtr<LSkinDescriptor> JsonSkinReader::ReadControlSkin(const Json& record) {
  const String className = ReadString(Required(record, SkinKey::Class));
  const String skinName = ReadString(Required(record, SkinKey::Skin));
  // Control records within a document sort their subcontrols by layout order.
  return MakeControlSkin(record, className, skinName, true);
}

RCPtr<LSkinDescriptor> JsonSkinReader::MakeControlSkin(const Json& record, const String& className,
                                                       const String& skinName, bool sortByLayoutOrder) {
  const RCPtr<LookList> looks(new LookList());
  for (const Json& slot : ReadArray(Required(record, SkinKey::LookList))) {
    // A null slot stays null, so later looks keep their positions.
    if (slot.is_null()) {
      looks->AddItem(nullptr);
      continue;
    }
    const RCPtr<LLookDescriptor> look = FindLook(ReadString(slot));
    if (!look) Fail("look not found");
    looks->AddItem(look);
  }
  const RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(skinName, className, String(), String(), String());
  skin->SetLookList(looks);
  if (const Json* subControls = Optional(record, SkinKey::SubControls)) {
    Descriptors children;
    ReadSubControls(*subControls, className, skinName, children);
    if (sortByLayoutOrder) {
      // The sort is stable, so subcontrols of equal layout order keep their document order: orders
      // 2, 1, 2 become the second, the first, then the third.
      std::stable_sort(children.GetData(), children.GetData() + children.GetCount(),
                       [](const RCPtr<LControlDescriptor>& a, const RCPtr<LControlDescriptor>& b) {
                         return a->GetLayoutDescriptor()->LayoutOrder < b->GetLayoutDescriptor()->LayoutOrder;
                       });
    }
    if (FAILED(skin->SetSubControls(children))) Fail("failed to load control skin");
  }
  return skin;
}

void JsonSkinReader::ReadSubControls(const Json& array, const String& ownerClass, const String& ownerSkin,
                                     RCPtrArray<LControlDescriptor, 1, 0>& out) {
  for (const Json& record : ReadArray(array)) out.AddItem(ReadSubControl(record, ownerClass, ownerSkin));
}

RCPtr<LControlDescriptor> JsonSkinReader::ReadSubControl(const Json& record, const String& ownerClass,
                                                         const String& ownerSkin) {
  const String name = ReadString(Required(record, SkinKey::Name));
  const String className = ReadString(Required(record, SkinKey::Class));
  const String skinName = ReadString(Required(record, SkinKey::Skin));
  bool external = false;
  if (const Json* storage = Optional(record, SkinKey::Storage)) {
    const std::string& word = ReadNarrowString(*storage);
    external = word == SkinValue::External;
    // The storage word must be "external" or "internal"; any other word fails, and the word is
    // included in the message.
    if (!external && word != SkinValue::Internal) {
      throw SkinFormatError(CheckFailedId, ("unexpected component storage type: " + word).c_str());
    }
  }
  RCPtr<LSkinDescriptor> skin;
  // An external subcontrol first tries its own file. When that fails, and always for an internal
  // one, the skin is taken from this document. A budget that ran out in the file is still recorded
  // in the cache.
  if (!external || FAILED(ReadControlSkinFile(skin, m_root, className, skinName, StringArray(), m_cache))) {
    skin = ResolveInternal(className, skinName);
  }
  if (!skin) Fail("failed to load control skin");
  // Each use of a skin counts its whole tree, so a skin shared by many subcontrols is counted once
  // per use. This bounds trees that grow through reuse.
  CountControls(*skin);

  const RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(className, name, ownerClass, ownerSkin));
  if (FAILED(descriptor->SetSkin(skin))) Fail("failed to load control skin");
  // The descriptor may hold a copy of the skin, which the writer must still store in its own file.
  descriptor->GetSkin()->SetStoredSeparately(skin->IsStoredSeparately());
  if (const Json* table = Optional(record, SkinKey::StringTable)) descriptor->SetStringTable(ReadStringTable(*table));
  if (const Json* params = Optional(record, SkinKey::CreateParams))
    descriptor->SetCreateParams(ReadCreateParams(*params));
  bool inherits;
  // With no font object the subcontrol gets a default font and inherits from its parent.
  const RCPtr<LFontDescriptor> font = ReadControlFont(Optional(record, SkinKey::Font), inherits);
  descriptor->SetFont(font);
  descriptor->SetFontInheritsFromParent(inherits);
  descriptor->SetLayoutDescriptor(ReadLayout(Required(record, SkinKey::Layout)));
  return descriptor;
}

RCPtr<LSkinDescriptor> JsonSkinReader::ResolveInternal(const String& className, const String& skinName) {
  // A control skin still being read is not registered yet. It is found in the document instead and
  // refused there by ReadControlSkinGuarded.
  if (RCPtr<LSkinDescriptor> registered = FindControlSkin(className, skinName)) return registered;
  const Json* controls = Optional(m_document, SkinKey::Controls);
  if (controls == nullptr || !controls->is_array()) return nullptr;
  // The first record with a matching class and skin is the one read.
  for (const Json& record : *controls) {
    if (!(ReadString(Required(record, SkinKey::Class)) == className) ||
        !(ReadString(Required(record, SkinKey::Skin)) == skinName)) {
      continue;
    }
    ControlSkinKey key{className, skinName, {}};
    const RCPtr<LSkinDescriptor> skin = ReadControlSkinGuarded(record, key);
    m_controlSkins.emplace(std::move(key), skin);
    return skin;
  }
  return nullptr;
}

RCPtr<LSkinDescriptor> JsonSkinReader::ReadControlSkinGuarded(const Json& record, const ControlSkinKey& key) {
  // Two keys are equal when neither orders before the other.
  const auto isKey = [&](const ControlSkinKey& reading) { return !(reading < key) && !(key < reading); };
  // Cycles within this reader's document are refused here; NestingGuard bounds depth across files.
  if (std::any_of(m_reading.begin(), m_reading.end(), isKey)) Fail("control skin refers to itself");
  NestingGuard nesting(m_cache);
  m_reading.push_back(key);
  // The key is popped even when reading throws.
  struct Pop {
    std::vector<ControlSkinKey>& reading;
    ~Pop() { reading.pop_back(); }
  } pop{m_reading};
  return ReadControlSkin(record);
}

void JsonSkinReader::CountControls(const LSkinDescriptor& skin) {
  // One visit for the skin's own control, plus one for each control in its subtree.
  SpendControlVisits(SaturatingAdd(1, TreeSize(skin.GetSubControls())));
}

void JsonSkinReader::SpendControlVisits(size_t visits) {
  m_cache.controlVisits = SaturatingAdd(m_cache.controlVisits, visits);
  if (m_cache.controlVisits <= MaxControlVisits) return;
  // The spent budget is recorded before throwing, because callers that catch the failure and fall
  // back would otherwise hide it.
  m_cache.spent = ControlTreeTooLarge;
  Fail(ControlTreeTooLarge);
}

size_t JsonSkinReader::TreeSize(const RCPtr<LSkinDescriptor::SubControls>& subControls) {
  // Tree sizes are remembered by array address, so a shared subtree is walked only once per load.
  const auto known = m_cache.treeSizes.find(subControls.Get());
  if (known != m_cache.treeSizes.end()) return known->second.size;
  size_t size = 0;
  for (ULONG index = 0; index < subControls->GetCount(); ++index) {
    const LControlDescriptor* child = subControls->GetAt(index).Get();
    size = SaturatingAdd(size, 1);
    // A child without a skin counts only itself.
    if (child != nullptr && child->GetSkin()) size = SaturatingAdd(size, TreeSize(child->GetSkin()->GetSubControls()));
  }
  // Arrays only grow while a document is read, and the cache holds every array it counted, also
  // those of a file that failed, so an address stays its array's for the whole load.
  m_cache.treeSizes[subControls.Get()] = {subControls, size};
  return size;
}

ConstRCPtr<LStringTable> JsonSkinReader::ReadStringTable(const Json& value) {
  LStringTable::EntryMap entries;
  for (const Json& record : ReadArray(value)) {
    const String id = ReadString(Required(record, SkinKey::Id));
    LStringTable::Entry entry;
    if (const Json* help = Optional(record, SkinKey::Help)) entry.text = ReadString(*help);
    for (const Json& text : Required(record, SkinKey::Strings)) {
      const LONG locale = static_cast<LONG>(ReadUnsigned(Required(text, SkinKey::Lcid)));
      entry.texts.emplace(locale, ReadString(Required(text, SkinKey::Text)));
    }
    entries.emplace(id, std::move(entry));
  }
  return LStringTable::Create(entries);
}

ConstRCPtr<LLayoutDescriptor> JsonSkinReader::ReadLayout(const Json& value) {
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
  layout->Clip = ReadBoolean(Required(value, SkinKey::Clip));
  layout->ZOrder = ReadInteger(Required(value, SkinKey::ZOrder));
  layout->TabStop = ReadInteger(Required(value, SkinKey::TabStop));
  layout->Visible = ReadBoolean(Required(value, SkinKey::Visible));
  layout->LayoutOrder = ReadInteger(Required(value, SkinKey::LOrder));
  ReadPlacement(Required(value, SkinKey::XPlacement), layout->XPosition, layout->XSize, layout->XMinimum,
                layout->XMaximum);
  ReadPlacement(Required(value, SkinKey::YPlacement), layout->YPosition, layout->YSize, layout->YMinimum,
                layout->YMaximum);
  return layout;
}

RCPtr<LApplicationDescriptor> JsonSkinReader::ReadApplication() {
  // Optional answers null for a top level that is not an object, so ReadRegistries reads nothing
  // from one, and RequireObject then raises.
  ReadRegistries(m_document);
  RequireObject(m_document);
  const Json* nameValue = Optional(m_document, SkinKey::Name);
  // Without a name key the application takes ApplicationName.
  const String name = nameValue != nullptr ? ReadString(*nameValue) : ApplicationName;
  std::vector<ULONG> locales;
  if (const Json* values = Optional(m_document, SkinKey::Locales)) {
    for (const Json& locale : ReadArray(*values)) locales.push_back(ReadUnsigned(locale));
  }
  RCPtrArray<LAppSkin, 1, 0> skins;
  if (const Json* records = Optional(m_document, SkinKey::Skins)) {
    for (const Json& record : ReadArray(*records)) {
      // Skins whose file could not be read are left out.
      if (RCPtr<LAppSkin> skin = ReadSkin(record)) skins.AddItem(skin);
    }
  }
  bool hasFrameworkSkin = false;
  for (ULONG index = 0; index < skins.GetCount(); ++index) {
    hasFrameworkSkin = hasFrameworkSkin || skins.GetAt(index)->GetName().Name == FrameworkSkinName;
  }
  // When no listed skin carries the framework skin's name, that skin is read from its own file and
  // appended; if the file cannot be read, nothing is added.
  if (!hasFrameworkSkin) {
    if (RCPtr<LAppSkin> frameworkSkin = ReadSkinFileOnce(FrameworkSkinName + AppSkinDotExtension)) {
      skins.AddItem(frameworkSkin);
    }
  }
  // A budget that ran out inside a skin or control-skin file fails the whole load, not only that
  // file.
  if (m_cache.spent != nullptr) Fail(m_cache.spent);
  const RCPtr<LApplicationDescriptor> application = LApplicationDescriptor::Create(name, skins);
  // The created application's locales are replaced only when the document lists at least one.
  if (!locales.empty()) {
    Array<ULONG>& list = application->GetLocales();
    list.RemoveAll();
    for (const ULONG locale : locales) list.AddItem(locale);
  }
  return application;
}

RCPtr<LAppSkin> JsonSkinReader::ReadSkin(const Json& record) {
  const String name = ReadString(Required(record, SkinKey::Name));
  // A record that has any of these four keys is a skin written inline; otherwise the record names
  // a file, so "Dark" is read from "Dark" plus AppSkinDotExtension.
  const bool isInline = Optional(record, SkinKey::Suffixes) != nullptr || Optional(record, SkinKey::Font) != nullptr ||
                       Optional(record, SkinKey::StringTable) != nullptr ||
                       Optional(record, SkinKey::SubControls) != nullptr;
  if (isInline) return ReadInlineSkin(record, name);
  // A skin file that cannot be read gives no skin, rather than an empty one the loaded
  // application would have to guard against.
  return ReadSkinFileOnce(name + AppSkinDotExtension);
}

RCPtr<LAppSkin> JsonSkinReader::ReadInlineSkin(const Json& object, const String& name) {
  // The suffix list is a member reused for every skin, so it is cleared first.
  m_suffixes.RemoveAll();
  if (const Json* suffixes = Optional(object, SkinKey::Suffixes)) {
    for (const Json& suffix : ReadArray(*suffixes)) m_suffixes.Add(ReadString(suffix));
  }
  const RCPtr<LFontDescriptor> font = ReadSkinFont(Optional(object, SkinKey::Font));
  ConstRCPtr<LStringTable> stringTable;
  if (const Json* table = Optional(object, SkinKey::StringTable)) stringTable = ReadStringTable(*table);
  Descriptors roots;
  if (const Json* subControls = Optional(object, SkinKey::SubControls)) {
    // Root subcontrols have an empty owner class, and the skin's name is their owner skin.
    ReadSubControls(*subControls, String(), name, roots);
  }
  return LAppSkin::Create(AppSkinName(name, m_suffixes), font, stringTable, roots);
}

SkinRegistries JsonSkinReader::GetRegistries() const {
  SkinRegistries registries;
  // Only this reader's own records are included; those read by the readers of nested files are
  // not.
  for (const auto& [name, colorizer] : m_colorizers) registries.colorizers.emplace_back(colorizer.Get());
  for (const auto& [name, part] : m_parts) registries.parts.emplace_back(part.Get());
  for (const auto& [name, list] : m_nonClientLists) registries.nonClientLists.emplace_back(list.Get());
  for (const auto& [name, look] : m_looks) registries.looks.emplace_back(look.Get());
  for (const auto& [key, skin] : m_controlSkins) registries.controlSkins.emplace_back(skin.Get());
  return registries;
}

// Lookups search only this reader's registries, so a record sees the items of its own document and
// no others.
RCPtr<LColorizer> JsonSkinReader::FindColorizer(const String& name) const {
  const auto found = m_colorizers.find(name);
  return found == m_colorizers.end() ? nullptr : found->second;
}

RCPtr<LVisualPartDescriptor> JsonSkinReader::FindPart(const String& name) const {
  const auto found = m_parts.find(name);
  return found == m_parts.end() ? nullptr : found->second;
}

RCPtr<LNonClientList> JsonSkinReader::FindNonClientList(const String& name) const {
  const auto found = m_nonClientLists.find(name);
  return found == m_nonClientLists.end() ? nullptr : found->second;
}

RCPtr<LLookDescriptor> JsonSkinReader::FindLook(const String& name) const {
  const auto found = m_looks.find(name);
  return found == m_looks.end() ? nullptr : found->second;
}

RCPtr<LSkinDescriptor> JsonSkinReader::FindControlSkin(const String& className, const String& skinName) const {
  const auto found = m_controlSkins.find(ControlSkinKey{className, skinName, {}});
  return found == m_controlSkins.end() ? nullptr : found->second;
}

String JsonSkinReader::LocateDescriptor(const String& root, const String& name) {
  // The root is tried first, then the application skins folder.
  return LocateIn(root, name, {nullptr, &AppSkinsFolder});
}

String JsonSkinReader::LocateSkinFile(const String& root, const String& name) {
  // Skin files may also come from the shared skins folder, which is tried last.
  return LocateIn(root, name, {nullptr, &AppSkinsFolder, &SharedSkinsFolder});
}

String JsonSkinReader::LocateImage(const String& root, const String& name) {
  // Images are looked for in the root, then the images folder, then the shared images folder.
  return LocateIn(root, name, {nullptr, &ImagesFolder, &SharedImagesFolder});
}

String JsonSkinReader::LocateControlSkinFile(const String& root, const String& className, const String& skinName,
                                             const StringArrayT<WCHAR, char>& list) {
  // The folder and file names the writer gives: a skin named "A:B" or "Big--Dark" is stored under
  // a name the condition lookup never takes.
  const String classFolder = JsonSkinWriter::MakeFileName(className);
  // Resource roots hold no control-skin files.
  if (IsResourceLocation(root) || !SkinUtils::IsPathComponent(classFolder)) return String();
  StringArray folders;
  for (const String* parent : {&AppSkinsFolder, &SharedSkinsFolder}) {
    const String folder = File::JoinPath(File::JoinPath(root, *parent), classFolder);
    if (File::IsDirectory(folder)) folders.Add(folder);
  }
  const String fileName = JsonSkinWriter::MakeFileName(skinName) + SkinDotExtension;
  // The exact file name the writer would give is tried only when there are no conditions, with the
  // application folder tried before the shared one.
  if (list.GetCount() == 0 && SkinUtils::IsPathComponent(fileName)) {
    for (ULONG index = 0; index < folders.GetCount(); ++index) {
      const String written = File::JoinPath(folders.GetAt(index), fileName);
      if (File::IsFile(written)) return written;
    }
  }
  if (!SkinUtils::IsPathComponent(skinName)) return String();
  // Otherwise the best match for the conditions is sought in the same folders; FindBestSkinFile
  // takes a list it may change, so it gets a copy.
  StringArray conditions = list;
  return SkinUtils::FindBestSkinFile(skinName, conditions, folders);
}

}  // namespace Qv
