/*
 * Keeps the font-file list and the font-to-record map as function-local statics that the static
 * members share. A scan empties both, lists the folder's files, reads each file's name pairs
 * through a bounds-checked on-disk reader and files each pair with Register, which finds or
 * appends the family's record and picks a slot. GetFileID resolves a font to a record once and
 * caches it in the map. GetFilePath and GetFaceIndex split the resulting id back into a record
 * index and a slot.
 */
#include "Device/QvFramework/Renderer/FontRenderer/FontFileInfo.h"

#include "Device/QvFramework/Application/FrameworkApp.h"
#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Renderer/FontRenderer/FontFileNames.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrArray.h"
#include "Device/QvFramework/Utilities/Storage/RCPtrMap.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Platform/Win32/Files/Folders.h"
#include "Platform/Win32/Files/ShellFolders.h"

#include <climits>

namespace Qv {

namespace {

using FontFileList = RCPtrArray<LFontFileInfo, 8, 0>;
using FontMap = RCPtrMap<LFont, LFontFileInfo, 8>;

// Made on first use, so it exists before any scan or lookup reaches it.
FontFileList& List() {
  static FontFileList list;
  return list;
}

FontMap& Map() {
  static FontMap map;
  return map;
}

// A font file read through the framework's file, each read at its offset.
class FontFileOnDisk : public IFontFileBytes {
 public:
  // The length is taken once at construction; reads are checked against this length and not
  // against later changes to the file.
  explicit FontFileOnDisk(File& file) : m_file(file), m_size(static_cast<ULONGLONG>(file.GetLength())) {}
  ULONGLONG GetSize() const override { return m_size; }
  bool ReadAt(ULONGLONG offset, void* out, ULONG size) override {
    // Checked in this order so that m_size - offset cannot wrap. Both values must also fit in int
    // for File::Read: for example, offset 10 with size 20 in a 25-byte file fails because 20 > 15.
    if (offset > m_size || size > m_size - offset || offset > INT_MAX || size > INT_MAX) return false;
    // A short read counts as a failure, as the interface asks.
    return m_file.Read(out, static_cast<int>(size), static_cast<int>(offset)) == static_cast<int>(size);
  }

 private:
  File& m_file;
  ULONGLONG m_size;
};

// The record of the family, searched from the last record to the first; null when none.
RCPtr<LFontFileInfo> FindFamily(const LFontFileInfo::String& family) {
  FontFileList& list = List();
  // Counting down from GetCount and reading i - 1 never underflows, and an empty list skips the
  // loop.
  for (ULONG i = list.GetCount(); i > 0; --i) {
    const RCPtr<LFontFileInfo>& record = list.GetAt(i - 1);
    if (record->GetFamily() == family) return record;
  }
  return nullptr;
}

// The slots a style takes a file from when it has none of its own, nearest first.
constexpr LONG BorrowOrder[LFontFileInfo::SlotCount][LFontFileInfo::SlotCount] = {
    {LFontFileInfo::SlotRegular, LFontFileInfo::SlotBold, LFontFileInfo::SlotItalic, LFontFileInfo::SlotBoldItalic},
    {LFontFileInfo::SlotBold, LFontFileInfo::SlotBoldItalic, LFontFileInfo::SlotRegular, LFontFileInfo::SlotItalic},
    {LFontFileInfo::SlotItalic, LFontFileInfo::SlotBoldItalic, LFontFileInfo::SlotRegular, LFontFileInfo::SlotBold},
    {LFontFileInfo::SlotBoldItalic, LFontFileInfo::SlotBold, LFontFileInfo::SlotItalic, LFontFileInfo::SlotRegular},
};

}  // namespace

// The index is the record's position in the list, and face ids depend on it.
LFontFileInfo::LFontFileInfo(LONG index) : m_index(index) {}

void LFontFileInfo::Clear() {
  Map().RemoveAll();
  List().RemoveAll();
}

void LFontFileInfo::ScanFontFolder() {
  // Zeroed so the buffer is a valid empty string even before the call fills it.
  WCHAR folder[MAX_PATH] = {};
  // Token -1: the default user's folder.
  if (FAILED(SHGetFolderPathW(nullptr, CSIDL_FONTS, reinterpret_cast<HANDLE>(-1), SHGFP_TYPE_DEFAULT, folder))) {
    // When the folder is not known, the old tables are dropped anyway, so no stale records are
    // left.
    Clear();
    return;
  }
  ScanFontFolder(String(folder));
}

void LFontFileInfo::ScanFontFolder(const String& folder) {
  // Cleared before listing, so a listing that fails leaves both tables empty.
  Clear();
  StringArrayT<WCHAR, char> files;
  StringArrayT<WCHAR, char> collections;
  // A negative result means the listing failed. Collections are registered after single files, so
  // a collection's named style replaces a single file's file for the same family and style.
  if (File::ListDirectory(folder, u"*.ttf", files) < 0) return;
  if (File::ListDirectory(folder, u"*.ttc", collections) < 0) return;
  for (ULONG i = 0; i < files.GetCount(); ++i) RegisterFile(files.GetAt(i));
  for (ULONG i = 0; i < collections.GetCount(); ++i) RegisterFile(collections.GetAt(i));
}

void LFontFileInfo::RegisterFile(const String& path) {
  File file(path, String(), File::FlagRead);
  if (!file.IsOpen()) return;
  FontFileOnDisk bytes(file);
  Array<FontFaceName> names;
  // The result is ignored: a rejected file leaves names empty, so nothing is registered.
  ReadFontFileNames(bytes, names);
  // Closed before registering; only the path is kept, and the renderer opens the file again later.
  file.Close();
  for (ULONG i = 0; i < names.GetCount(); ++i) {
    const FontFaceName& name = names.GetAt(i);
    Register(name.family, name.style, path, name.faceIndex);
  }
}

void LFontFileInfo::ChooseSlot(const String& style, LONG& slot, bool& replaces) {
  static const struct {
    const WCHAR* style;
    LONG slot;
  } named[] = {
      {u"bold", SlotBold},           {u"italic", SlotItalic},   {u"oblique", SlotItalic},
      {u"bold italic", SlotBoldItalic}, {u"bold oblique", SlotBoldItalic}, {u"regular", SlotRegular},
      {u"book", SlotRegular},        {u"normal", SlotRegular},  {u"roman", SlotRegular},
  };
  // Exact comparison, so the caller must lower-case the style; "Bold" would fall through to the
  // regular slot.
  for (const auto& entry : named) {
    if (style == entry.style) {
      slot = entry.slot;
      replaces = true;
      return;
    }
  }
  // An unnamed style such as "light" goes to the regular slot but may not replace a file already
  // there.
  slot = SlotRegular;
  replaces = false;
}

void LFontFileInfo::Register(const String& family, const String& style, const String& path, LONG faceIndex) {
  RCPtr<LFontFileInfo> record = FindFamily(family);
  if (!record) {
    FontFileList& list = List();
    // The new record's index is the list's count before AddItem, so its index equals its position
    // in the list.
    record = new LFontFileInfo(static_cast<LONG>(list.GetCount()));
    record->m_family = family;
    list.AddItem(record);
  }
  LONG slot = SlotRegular;
  bool replaces = false;
  ChooseSlot(style.ToLower(), slot, replaces);
  Face& face = record->m_faces[slot];
  // A non-replacing style keeps a file already in the slot, even a borrowed one.
  if (!replaces && !face.path.IsEmpty()) return;
  face.path = path;
  face.faceIndex = faceIndex;
}

void LFontFileInfo::Borrow(LONG slot) {
  // A slot that has a file, of its own or borrowed earlier, is left as it is.
  if (!m_faces[slot].path.IsEmpty()) return;
  for (const LONG from : BorrowOrder[slot]) {
    if (!m_faces[from].path.IsEmpty()) {
      // Both the path and the face index are copied. When no slot has a file, the slot stays
      // empty.
      m_faces[slot] = m_faces[from];
      return;
    }
  }
}

LONG LFontFileInfo::GetFileID(const ConstRCPtr<LFont>& font) {
  // A font already looked up skips the family search.
  RCPtr<LFontFileInfo> record = Map().Find(font);
  if (!record) {
    record = FindFamily(font->GetFaceName());
    const LFrameworkApp* app = GetFrameworkApp();
    // Falling back to the system font works only while an application object exists.
    if (!record && app != nullptr) record = FindFamily(app->GetSystemFont().faceName);
    if (!record) ThrowRuntimeError(QV_FAILURE_TEXT("Runtime Error : Qv::LFontFileInfo::GetFileID"));
    // The record is remembered for this font, so a later scan must go through Clear, which empties
    // the map with the list.
    Map().Insert(font, record);
  }
  // The masked bold and italic bits are used directly as the slot number.
  const LONG slot = font->GetStyle() & (LFont::Bold | LFont::Italic);
  record->Borrow(slot);
  // For example, a record at index 5 with slot 3 gives 5 * 4 + 3 = 23.
  return record->m_index * SlotCount + slot;
}

LFontFileInfo::String LFontFileInfo::GetFilePath(LONG faceId) {
  // The id splits as record = id >> 2 and slot = id & 3: 23 gives record 5 and slot 3. Negative
  // ids and records past the end give the empty string.
  if (faceId < 0 || static_cast<ULONG>(faceId >> 2) >= List().GetCount()) return String::GetEmpty();
  return List().GetAt(static_cast<ULONG>(faceId >> 2))->m_faces[faceId & 3].path;
}

LONG LFontFileInfo::GetFaceIndex(LONG faceId) {
  // The same split and range check as GetFilePath, with -1 for an id that is out of range.
  if (faceId < 0 || static_cast<ULONG>(faceId >> 2) >= List().GetCount()) return -1;
  return List().GetAt(static_cast<ULONG>(faceId >> 2))->m_faces[faceId & 3].faceIndex;
}

ULONG LFontFileInfo::GetCount() { return List().GetCount(); }

ConstRCPtr<LFontFileInfo> LFontFileInfo::GetAt(ULONG index) { return List().GetAt(index); }

}  // namespace Qv
