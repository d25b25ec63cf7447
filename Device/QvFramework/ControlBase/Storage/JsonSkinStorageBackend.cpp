/*
 * Loads and saves JSON skins from a root folder and lists the files that make them up. A whole
 * application is read through JsonSkinReader, and only a successful read replaces the stored
 * control skins and registries. Single visual parts, non-client lists and looks go through
 * LoadItem, which caches each result by name; looks and lists load the parts they name through the
 * same caches. Saving first builds the string-table header text, then writes the application file,
 * and writes the header last.
 */
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"

#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinRecords.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinWriter.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ControlBase/Storage/StringTablesHeader.h"
#include "Device/QvFramework/Utilities/Storage/ProgramNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Device/QvFramework/Utilities/Storage/SkinFormatKeys.h"

#include <exception>
#include <filesystem>
#include <set>
#include <stdexcept>
#include <system_error>

namespace Qv {
namespace {

using namespace JsonSkinFormat;
using StringArray = StringArrayT<WCHAR, char>;

[[noreturn]] void FailToRead() { throw std::runtime_error("failed to read file"); }

[[noreturn]] void FailToList(std::errc error) {
  // A listing failure is reported as a filesystem_error with this error code, so ListEach's catch
  // of std::exception drops that folder.
  throw std::filesystem::filesystem_error("directory_iterator::directory_iterator", std::make_error_code(error));
}

// The file's extension from its last ".", none for a name whose only "." leads it.
String ExtensionOf(const String& fileName) {
  // For "a.json", the stem "a" is shorter than the name, so ".json" is returned with its dot, to
  // match the DotExtension constants.
  const String stem = File::RemoveExtension(fileName);
  return stem.GetLength() == fileName.GetLength() ? String()
                                                  : fileName.SubstringFrom(static_cast<int>(stem.GetLength()));
}

// The listing of every folder in turn into names; a folder that fails keeps what it listed.
void ListEach(std::initializer_list<String> folders, const String& extension, bool keepExtension, StringArray& names) {
  for (const String& folder : folders) {
    try {
      // ListFilesInto adds names before it can throw, so a folder that fails still leaves whatever
      // it listed in names.
      JsonSkinStorageBackend::ListFilesInto(folder, extension, keepExtension, names);
    } catch (const std::exception&) {
      continue;
    }
  }
}

// Whether the file at path holds exactly these bytes: the same length and the same bytes, zero
// bytes included.
bool HoldsExactly(const String& path, const std::string& text) {
  if (!File::IsFile(path)) return false;
  File file(path, String(), File::FlagRead);
  if (!file.IsOpen()) return false;
  // A length mismatch ends the check before any read, so a file that differs in size is never
  // read.
  if (file.GetLength() != static_cast<LONG>(text.size())) return false;
  std::string present(text.size(), '\0');
  // An empty text skips the read entirely, and an empty file then counts as holding it.
  const int read = present.empty() ? 0 : file.Read(present.data(), static_cast<int>(present.size()), 0);
  return read == static_cast<int>(present.size()) && present == text;
}

}  // namespace

// A cached entry is returned without reading the file again.
template <class T>
RCPtr<T> JsonSkinStorageBackend::LoadItem(const String& path, const String& name, ItemMap<T>& items,
                                          ItemReader<T> read) {
  // An empty path gives null and is not cached.
  if (path.IsEmpty()) return nullptr;
  const auto known = items.find(name);
  if (known != items.end()) return known->second;
  try {
    // A null that read returns without throwing is cached as well, so later loads of that name
    // return null too. An exception caches nothing, so the next load reads the file again.
    const RCPtr<T> item = (this->*read)(name, Parse(ReadFile(path)));
    items.emplace(name, item);
    return item;
  } catch (const std::exception&) {
    return nullptr;
  }
}

JsonSkinStorageBackend::JsonSkinStorageBackend() = default;

void JsonSkinStorageBackend::SetRootFolder(const String& root) { m_root = root; }

QVRESULT JsonSkinStorageBackend::LoadApplicationDescriptor(RCPtr<LApplicationDescriptor>& descriptor,
                                                           const String& name) {
  ControlSkinTable controlSkins;
  SkinRegistries registries;
  std::string failure;
  // On failure only the message is kept, and the earlier descriptor tables and registries stay in
  // place.
  if (FAILED(JsonSkinReader::ReadApplicationDescriptor(descriptor, controlSkins, registries, m_root, name, &failure))) {
    m_loadError = failure;
    return E_FAIL;
  }
  m_loadError.clear();
  // Results are read into locals first and swapped in only on success, so a failed read never
  // leaves the tables half-filled.
  m_controlSkins.swap(controlSkins);
  m_registries = std::move(registries);
  return S_OK;
}

RCPtr<LVisualPartDescriptor> JsonSkinStorageBackend::LoadVisualPart(const String& name) {
  return LoadItem(SkinUtils::GetVisualPartFilePath(name), name, m_visualParts, &JsonSkinStorageBackend::ReadVisualPart);
}

RCPtr<LNonClientList> JsonSkinStorageBackend::LoadNonClientList(const String& name) {
  return LoadItem(SkinUtils::GetNonClientListFilePath(name), name, m_nonClientLists,
                  &JsonSkinStorageBackend::ReadNonClientList);
}

RCPtr<LLookDescriptorBase> JsonSkinStorageBackend::LoadLook(const String& name) {
  return LoadItem(SkinUtils::GetLookFilePath(name), name, m_looks, &JsonSkinStorageBackend::ReadLook);
}

RCPtr<LVisualPartDescriptor> JsonSkinStorageBackend::ReadVisualPart(const String& name, const Json& document) {
  const JsonSkinRecords::PartLookups lookups{
      [this](const String& file, const char* missing) {
        if (!SkinUtils::IsPathComponent(file)) Fail(missing);
        return GetPartImagePath(file);
      },
      [](const Json& colorizer) { return JsonSkinRecords::ReadColorizer(colorizer, String(u"*")); },
      "neither colorizer nor imageFile is defined"};
  // With anonymousFallback false, a part whose name is already taken by a different part gives
  // null, and LoadItem caches that null.
  return JsonSkinRecords::MakePart(name, JsonSkinRecords::ReadPartFields(document, lookups), false);
}

RCPtr<LNonClientList> JsonSkinStorageBackend::ReadNonClientList(const String& name, const Json& document) {
  const Json& entries = Required(document, SkinKey::Parts);
  if (!entries.is_array()) {
    // A "parts" value that is not an array fails with the JSON type error, which LoadItem turns
    // into null.
    throw Json::type_error::create(302, "type must be array, but is " + std::string(entries.type_name()), &entries);
  }
  RCPtrArray<LDockedPart, 1, 0> dockedParts;
  bool complete = true;
  for (const Json& entry : entries) {
    const String partName = ReadString(Required(entry, SkinKey::Name));
    const DockingSpec docking = JsonSkinRecords::ReadDocking(entry);
    const RCPtr<LVisualPartDescriptor> part = LoadVisualPart(partName);
    // Loading goes on after a part fails, so every named part is tried and cached, but a single
    // failure makes the whole list null.
    complete = complete && part;
    if (part) dockedParts.AddItem(LDockedPart::Create(part, docking));
  }
  if (!complete) return nullptr;
  return LNonClientList::GetOrCreateNamed(name, dockedParts);
}

RCPtr<LLookDescriptorBase> JsonSkinStorageBackend::ReadLook(const String& name, const Json& document) {
  String partName;
  const DockingSpec docking = JsonSkinRecords::ReadClientPart(Required(document, SkinKey::ClientPart), partName);
  const RCPtr<LVisualPartDescriptor> clientPart = LoadVisualPart(partName);
  // A look whose client part fails to load still reads its list and text, so errors in them raise,
  // but the result is null.
  bool complete = static_cast<bool>(clientPart);
  RCPtr<LNonClientList> nonClientList;
  if (const Json* listName = Optional(document, SkinKey::NonClientList)) {
    nonClientList = LoadNonClientList(ReadString(*listName));
    complete = complete && nonClientList;
  }
  RCPtr<LLookTextDescriptor> text;
  if (const Json* textObject = Optional(document, SkinKey::Text)) {
    const LookTextPlacement placement = JsonSkinRecords::ReadTextPlacement(*textObject);
    const RCPtr<LVisualPartDescriptor> foreground = LoadVisualPart(ReadString(Required(*textObject, SkinKey::Part)));
    complete = complete && foreground;
    // The text descriptor is built even when a part is missing, and it is then dropped by the
    // completeness check below.
    text = RCPtr<LLookTextDescriptor>(new LLookTextDescriptor(placement, foreground, nullptr));
  }
  if (!complete) return nullptr;
  return LLookDescriptorBase::GetOrCreateNamed(name, LDockedPart::Create(clientPart, docking), nonClientList, text);
}

JsonSkinStorageBackend::StringArray JsonSkinStorageBackend::GetImageNames() const {
  StringArray listed;
  ListEach({SkinUtils::GetImagesFolder(), SkinUtils::GetSharedImagesFolder()}, ImageDotExtension, true, listed);
  // The set orders the names by NameOrder and keeps one copy of names it finds equal, so a name
  // found in both folders appears once.
  std::set<String, NameOrder> sorted;
  for (ULONG index = 0; index < listed.GetCount(); ++index) sorted.insert(listed.GetAt(index));
  StringArray names;
  for (const String& name : sorted) names.Add(name);
  return names;
}

JsonSkinStorageBackend::String JsonSkinStorageBackend::GetImageFilePath(const String& name) const {
  if (!SkinUtils::IsPathComponent(name)) return String();
  // The own images folder is searched before the shared one, and the first existing file wins.
  for (const String& folder : {SkinUtils::GetImagesFolder(), SkinUtils::GetSharedImagesFolder()}) {
    const String path = File::JoinPath(folder, name);
    if (File::IsFile(path)) return path;
  }
  return String();
}

JsonSkinStorageBackend::StringArray JsonSkinStorageBackend::GetLookNames() const {
  StringArray names;
  // Names come in listing order without their extension, and a folder that fails gives an empty
  // array.
  ListEach({SkinUtils::GetSharedLooksFolder()}, LookDotExtension, false, names);
  return names;
}

JsonSkinStorageBackend::StringArray JsonSkinStorageBackend::GetNonClientListNames() const {
  StringArray names;
  ListEach({SkinUtils::GetSharedNonClientListsFolder()}, NonClientListDotExtension, false, names);
  return names;
}

JsonSkinStorageBackend::StringArray JsonSkinStorageBackend::GetVisualPartNames() const {
  StringArray names;
  ListEach({SkinUtils::GetSharedPartsFolder()}, VisualPartDotExtension, false, names);
  return names;
}

std::vector<unsigned char> JsonSkinStorageBackend::ReadFile(const String& path) {
  if (path.IsEmpty()) FailToRead();
  File file(path, String(), File::FlagRead);
  if (!file.IsOpen()) FailToRead();
  const LONG length = file.GetLength();
  // A negative length, or one above MaxDocumentBytes, fails before any buffer is allocated.
  if (length < 0 || static_cast<size_t>(length) > MaxDocumentBytes) FailToRead();
  std::vector<unsigned char> bytes(static_cast<size_t>(length));
  // A zero-length file skips the read and returns an empty vector.
  if (length > 0 && file.Read(bytes.data(), length, 0) != length) FailToRead();
  file.Close();
  return bytes;
}

JsonSkinStorageBackend::StringArray JsonSkinStorageBackend::ListFiles(const String& folder, const String& extension,
                                                                      bool keepExtension) {
  StringArray names;
  ListFilesInto(folder, extension, keepExtension, names);
  return names;
}

void JsonSkinStorageBackend::ListFilesInto(const String& folder, const String& extension, bool keepExtension,
                                           StringArray& names) {
  StringArray files;
  // Entries are filtered even when the result is a failure, so whatever was returned is kept
  // before the error is raised.
  const QVRESULT result = File::ListDirectory(folder, String(u"*"), files);
  for (ULONG index = 0; index < files.GetCount(); ++index) {
    const String fileName = File::GetFileName(files.GetAt(index));
    if (!(ExtensionOf(fileName) == extension)) continue;
    names.Add(keepExtension ? fileName : File::RemoveExtension(fileName));
  }
  // E_NOTIMPL raises only when the folder names a file. Otherwise the call returns quietly with
  // what it gathered.
  if (result == E_NOTIMPL && File::IsFile(folder)) FailToList(std::errc::not_a_directory);
  if (result == E_FAIL) FailToList(std::errc::io_error);
}

QVRESULT JsonSkinStorageBackend::SaveApplication(const RCPtr<LApplicationDescriptor>& application,
                                                 const String& fileName) {
  // The header lands below the skin root; without one it would go to the drive's root.
  if (m_root.IsEmpty() || m_root == ResourceLocation || !SkinUtils::HasSkinRootFolder()) return E_FAIL;
  // Ids the header refuses refuse the save before its first file is written.
  std::string header;
  // A null application or a failure in building the text returns E_FAIL here, before the
  // application file is written.
  if (!MakeHeaderText(application, header)) return E_FAIL;
  const QVRESULT saved = JsonSkinWriter::SaveApplicationFile(application, m_root, fileName, 1, &m_registries);
  if (FAILED(saved)) return saved;
  // The result may be S_FALSE when the header on disk already holds the same text.
  return WriteHeaderFile(header);
}

QVRESULT JsonSkinStorageBackend::WriteStringTablesHeader(const RCPtr<LApplicationDescriptor>& application) {
  std::string text;
  if (!MakeHeaderText(application, text)) return E_FAIL;
  return WriteHeaderFile(text);
}

bool JsonSkinStorageBackend::MakeHeaderText(const RCPtr<LApplicationDescriptor>& application, std::string& text) {
  try {
    if (!application) return false;
    // Any exception from building the text is turned into false by the catch below.
    text = StringTablesHeader::MakeText(application->GetAllStringIds());
    return true;
  } catch (...) {
    return false;
  }
}

QVRESULT JsonSkinStorageBackend::WriteHeaderFile(const std::string& text) {
  static const String HeaderFileName(u"StringTables.h");
  try {
    if (!SkinUtils::HasSkinRootFolder()) return E_FAIL;
    const String folder = SkinUtils::GetGeneratedCodeFolder();
    if (FAILED(File::CreateDirectoryChain(folder))) return E_FAIL;
    const String path = File::JoinPath(folder, HeaderFileName);
    // Identical contents return S_FALSE without writing, so the header file is left untouched.
    if (HoldsExactly(path, text)) return S_FALSE;
    JsonSkinWriter::WriteTextFile(path, text.data(), text.size());
    return S_OK;
  } catch (...) {
    return E_FAIL;
  }
}

JsonSkinStorageBackend::String JsonSkinStorageBackend::GetPartImagePath(const String& file) const {
  // The path is the root's ImagesFolder joined with the file name, whether or not the file exists.
  return File::JoinPath(File::JoinPath(m_root, ImagesFolder), file);
}

}  // namespace Qv
