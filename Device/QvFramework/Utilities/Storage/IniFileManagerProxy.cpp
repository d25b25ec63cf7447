/*
 * Implements the settings manager on XNode documents. Open builds a record holding the file's
 * UTF-8 path, its key root, the parsed or newly made document and a dirty flag, and adds it to a
 * list that doubles as the set of valid handles. Every other operation first looks its handle up
 * in that list, answering -3 when it is absent, then resolves the key through the record's FindKey
 * and reads or edits the node it finds. Setters mark the record dirty. Save, Close and CloseAll
 * write only dirty documents back to their path, and Close and CloseAll destroy the records, which
 * frees their documents.
 */
#include "Device/QvFramework/Utilities/Storage/IniFileManagerProxy.h"

#include "Device/QvFramework/ObjectBase/Exception.h"
#include "Device/QvFramework/Utilities/Storage/Array.h"
#include "Device/QvFramework/Utilities/Storage/XNode.h"

#include <climits>
#include <memory>

namespace Qv {

namespace {

// Out-pointers are required: a null one is the caller's bug, raised before anything changes.
template <class T>
T* Required(T* pointer) {
  if (pointer == nullptr) ThrowInvalidArgument(QV_FAILURE_TEXT("Invalid Argument : null result pointer : Qv::CIniFileManagerProxy"));
  return pointer;
}

}  // namespace

struct CIniFileManagerProxy::MemberData {
  // One open settings file.
  struct IniFileInfo : IIniFileManager::FileHandle {
    IniFileInfo() = default;
    // Copies are refused because the destructor deletes document, and two records sharing it would
    // free it twice.
    IniFileInfo(const IniFileInfo&) = delete;
    IniFileInfo& operator=(const IniFileInfo&) = delete;
    ~IniFileInfo() { delete document; }

    // The key's node: the key root, then the key in UTF-8, resolved in the document.
    XNode* FindKey(const String& key, int flags) const {
      // keyRoot already ends in ".", so with root "1_0_0." the key "Skins[2].Name" is looked up as
      // "1_0_0.Skins[2].Name".
      return document->Find((keyRoot + key.ToNarrow()).GetCString(), flags);
    }

    StringT<char, WCHAR> path;     // as given to Open, in UTF-8
    StringT<char, WCHAR> keyRoot;  // the settings version with "." made "_", then "."
    XNode* document = nullptr;     // owned
    bool dirty = false;            // changed since it was read or last saved
  };

  explicit MemberData(CIniFileManagerProxy* owner) : owner(owner) {}

  // Handles are only compared by address with each open record, newest first, and are never
  // dereferenced. A closed or foreign handle therefore just gives null.
  IniFileInfo* Find(Handle handle) const {
    for (ULONG index = files.GetCount(); index > 0; --index) {
      IniFileInfo* record = files.GetAt(index - 1);
      if (static_cast<Handle>(record) == handle) return record;
    }
    return nullptr;
  }

  // The record a read of handle into out works on. A null out-pointer is refused first; a handle
  // that is not open gives null, which the read answers with -3 leaving *out as it was.
  template <class T>
  const IniFileInfo* FindForRead(Handle handle, T* out) const {
    // Checked before the handle lookup, so a null out-pointer throws even for a handle that is not
    // open.
    Required(out);
    return Find(handle);
  }

  // Takes the record out of the list; the caller destroys it.
  void Remove(const auto* record) {
    for (ULONG index = files.GetCount(); index > 0; --index) {
      if (files.GetAt(index - 1) == record) {
        files.RemoveItems(index - 1, 1);
        return;
      }
    }
  }

  CIniFileManagerProxy* owner;
  // Each record appears once: Open answers the existing record for a path that is already open.
  Array<IniFileInfo*> files;  // in opening order
};

namespace {

using NarrowString = StringT<char, WCHAR>;

// A node's UTF-8 text (of a string or data node) as a wide string.
IIniFileManager::String TextOf(const XNode* node) {
  IIniFileManager::String text;
  // A length of 0 or less leaves the text empty without reading GetText.
  if (node->GetTextLength() > 0) text.AssignNarrow(node->GetText(), static_cast<ULONG>(node->GetTextLength()));
  return text;
}

// A new document holding only the application name. The name is escaped into the text, so a
// name with "&" or "<" is kept as it is instead of making the document unparsable.
XNode* NewDocument(const IIniFileManager::String& applicationName) {
  const NarrowString name = applicationName.ToNarrow();
  XNode::OutputString text;
  text.text = "<dict><key>Application</key><string>";
  text.WriteEscaped(name.GetCString(), name.GetLength());
  text.text += "</string></dict>";
  // Null when the text does not parse; Open then fails.
  return XNode::Parse(text.text.c_str(), static_cast<int>(text.text.size()), nullptr, nullptr);
}

}  // namespace

CIniFileManagerProxy::CIniFileManagerProxy() : m_data(new MemberData(this)) {}

CIniFileManagerProxy::~CIniFileManagerProxy() { delete m_data; }

int CIniFileManagerProxy::Initialize(const String&) { return ResultOk; }

// Pops from the end, so the last opened file goes first. The unique_ptr frees each record and its
// document whatever the write does.
int CIniFileManagerProxy::CloseAll() {
  while (m_data->files.GetCount() > 0) {
    MemberData::IniFileInfo* last = nullptr;
    m_data->files.RemoveLastItem(last);
    const std::unique_ptr<MemberData::IniFileInfo> record(last);
    // Unchanged documents are freed without touching the disk, so a new document that was never
    // set is never written.
    if (!record->dirty) continue;
    // Nothing is reported from here; every record is still freed.
    try {
      record->document->WriteFile(record->path.GetCString(), 0);
    } catch (...) {
    }
  }
  return ResultOk;
}

int CIniFileManagerProxy::Open(const String& path, const String& settingsVersion, const String& applicationName,
                               Handle* handle) {
  *Required(handle) = nullptr;
  // Paths compare as exact UTF-8 strings, so two different spellings of one file open as two
  // records.
  const NarrowString narrowPath = path.ToNarrow();
  for (ULONG index = m_data->files.GetCount(); index > 0; --index) {
    auto* record = m_data->files.GetAt(index - 1);
    if (record->path == narrowPath) {
      *handle = record;
      // Nothing is read again, and this call's settingsVersion and applicationName are ignored;
      // the existing key root stays.
      return ResultAlreadyOpen;
    }
  }

  // The unique_ptr owns the record until it joins the list, so each failure return below frees the
  // record and any document.
  auto record = std::make_unique<MemberData::IniFileInfo>();
  record->path = narrowPath;
  String version = settingsVersion;
  // For example, version "1.0.0" becomes "1_0_0", which gives keyRoot "1_0_0.".
  version.ReplaceAny(u".", u'_');
  record->keyRoot = (version + String(u".")).ToNarrow();
  // A missing or unparsable file gives null here. The new document then stays in memory only,
  // since dirty starts false.
  record->document = XNode::LoadFile(narrowPath.GetCString(), nullptr);
  if (record->document == nullptr) record->document = NewDocument(applicationName);
  if (record->document == nullptr) return ResultFailed;
  if (m_data->files.AddItem(record.get()) < 0) return ResultFailed;
  *handle = record.release();
  return ResultOk;
}

int CIniFileManagerProxy::Save(Handle handle) {
  auto* record = m_data->Find(handle);
  if (record == nullptr) return ResultUnknownHandle;
  // A clean record is not written, so saving a new document that no setter touched creates no
  // file.
  if (!record->dirty) return ResultOk;
  try {
    // A nonzero result and an exception both count as failure. dirty stays true, so a later Save
    // retries the write.
    if (record->document->WriteFile(record->path.GetCString(), 0) != 0) return ResultFailed;
  } catch (...) {
    return ResultFailed;
  }
  record->dirty = false;
  return ResultOk;
}

bool CIniFileManagerProxy::HasKey(Handle handle, const String& key) {
  const auto* record = m_data->Find(handle);
  return record != nullptr && record->FindKey(key, 0) != nullptr;
}

int CIniFileManagerProxy::Close(Handle handle, bool save) {
  auto* found = m_data->Find(handle);
  if (found == nullptr) return ResultUnknownHandle;
  // Save looks the handle up again. Its -1 is answered, but the record is removed and destroyed
  // anyway, so the changes that failed to save are lost.
  const int result = save ? Save(handle) : ResultOk;
  // Taken out of the list before deletion, so the list never holds a freed pointer.
  m_data->Remove(found);
  delete found;
  return result;
}

int CIniFileManagerProxy::GetInt(Handle handle, const String& key, int defaultValue, int* value) {
  const auto* record = m_data->FindForRead(handle, value);
  if (record == nullptr) return ResultUnknownHandle;
  *value = defaultValue;
  // A missing key leaves the default in *value.
  if (const XNode* node = record->FindKey(key, 0)) *value = node->GetInteger();
  return ResultOk;
}

int CIniFileManagerProxy::SetInt(Handle handle, const String& key, int value) {
  auto* record = m_data->Find(handle);
  if (record == nullptr) return ResultUnknownHandle;
  XNode* node = record->FindKey(key, XNode::FindCreate);
  if (node == nullptr) return ResultFailed;
  // The node may be new or of another type, for example a string, so its type is set before the
  // value.
  node->SetType(XNode::TypeInteger);
  node->SetInteger(value);
  record->dirty = true;
  return ResultOk;
}

int CIniFileManagerProxy::GetString(Handle handle, const String& key, String defaultValue, String* value) {
  const auto* record = m_data->FindForRead(handle, value);
  if (record == nullptr) return ResultUnknownHandle;
  *value = defaultValue;
  if (const XNode* node = record->FindKey(key, 0)) *value = TextOf(node);
  return ResultOk;
}

int CIniFileManagerProxy::SetString(Handle handle, const String& key, String value) {
  auto* record = m_data->Find(handle);
  if (record == nullptr) return ResultUnknownHandle;
  XNode* node = record->FindKey(key, XNode::FindCreate);
  if (node == nullptr) return ResultFailed;
  node->SetType(XNode::TypeString);
  // The UTF-8 temporary lives until the end of the statement, so the text pointer stays valid
  // while SetString runs.
  node->SetString(value.ToNarrow().GetCString());
  record->dirty = true;
  return ResultOk;
}

int CIniFileManagerProxy::GetChildCount(Handle handle, const String& key, int* count) {
  const auto* record = m_data->FindForRead(handle, count);
  if (record == nullptr) return ResultUnknownHandle;
  *count = 0;
  const XNode* node = record->FindKey(key, 0);
  if (node == nullptr) return ResultFailed;
  *count = node->CountChildren(true);
  return ResultOk;
}

int CIniFileManagerProxy::GetChildName(Handle handle, const String& key, int index, String* name) {
  const auto* record = m_data->FindForRead(handle, name);
  if (record == nullptr) return ResultUnknownHandle;
  // Cleared before the lookup, so every -1 leaves name empty.
  name->Clear();
  const XNode* node = record->FindKey(key, 0);
  const XNode* child = node != nullptr ? node->GetChild(static_cast<unsigned>(index)) : nullptr;
  if (child == nullptr) return ResultFailed;
  // A nameless child, such as an array item, leaves name empty but still answers 0.
  if (child->GetName() != nullptr) name->AssignNarrow(child->GetName(), static_cast<ULONG>(child->GetNameLength()));
  return ResultOk;
}

int CIniFileManagerProxy::GetArrayCount(Handle handle, const String& key, int* count) {
  const auto* record = m_data->FindForRead(handle, count);
  if (record == nullptr) return ResultUnknownHandle;
  *count = 0;
  const XNode* node = record->FindKey(key, 0);
  // Unlike GetChildCount, a dict or any other node that is not an array is refused.
  if (node == nullptr || node->GetType() != XNode::TypeArray) return ResultFailed;
  *count = node->CountChildren(true);
  return ResultOk;
}

int CIniFileManagerProxy::SetArrayCount(Handle handle, const String& key, int count) {
  auto* record = m_data->Find(handle);
  if (record == nullptr) return ResultUnknownHandle;
  // Checked before FindCreate, so a refused count creates nothing.
  if (count < 0) return ResultFailed;
  XNode* node = record->FindKey(key, XNode::FindCreate);
  if (node == nullptr) return ResultFailed;
  node->SetType(XNode::TypeArray);
  node->SetArrayCount(static_cast<unsigned>(count));
  // Only empty slots get a new string node, and items already present are kept. For example, an
  // array of 2 strings set to count 4 gains empty strings in slots 2 and 3.
  for (unsigned slot = 0; slot < static_cast<unsigned>(count); ++slot) {
    if (node->GetChild(slot) != nullptr) continue;
    // Held by the unique_ptr while SetArrayItem runs, so an exception there frees it.
    auto item = std::make_unique<XNode>(nullptr, XNode::TypeString);
    node->SetArrayItem(slot, item.get());
    item.release();  // held by the array now
  }
  record->dirty = true;
  return ResultOk;
}

int CIniFileManagerProxy::GetArrayString(Handle handle, const String& key, int index, String* value) {
  const auto* record = m_data->FindForRead(handle, value);
  if (record == nullptr) return ResultUnknownHandle;
  // Cleared first, so every -1 leaves value empty.
  value->Clear();
  const XNode* node = record->FindKey(key, 0);
  if (node == nullptr || node->GetType() != XNode::TypeArray) return ResultFailed;
  const XNode* item = node->GetChild(static_cast<unsigned>(index));
  if (item == nullptr) return ResultFailed;
  *value = TextOf(item);
  return ResultOk;
}

int CIniFileManagerProxy::SetArrayString(Handle handle, const String& key, int index, String value) {
  auto* record = m_data->Find(handle);
  if (record == nullptr) return ResultUnknownHandle;
  // index + 1 must be a count SetArrayCount can take.
  if (index < 0 || index == INT_MAX) return ResultFailed;
  XNode* node = record->FindKey(key, XNode::FindCreate);
  if (node == nullptr) return ResultFailed;
  node->SetType(XNode::TypeArray);
  // Grows only when index is at or past the end. For example, index 5 on a 3-item array calls
  // SetArrayCount with 6, which fills slots 3 to 5 with empty strings.
  if (node->CountChildren(true) <= index) {
    // SetArrayCount looks up the handle and key again, reaches this same node and marks the record
    // dirty.
    const int grown = SetArrayCount(handle, key, index + 1);
    if (grown != ResultOk) return grown;
  }
  // Fetched after any growth, so the slot exists unless growing failed.
  XNode* item = node->GetChild(static_cast<unsigned>(index));
  if (item == nullptr) return ResultFailed;
  item->SetType(XNode::TypeString);
  item->SetString(value.ToNarrow().GetCString());
  record->dirty = true;
  return ResultOk;
}

int CIniFileManagerProxy::RemoveArrayItem(Handle handle, const String& key, int index) {
  auto* record = m_data->Find(handle);
  if (record == nullptr) return ResultUnknownHandle;
  XNode* node = record->FindKey(key, 0);
  // The negative index is refused here because the cast below would turn it into a large unsigned
  // index.
  if (node == nullptr || node->GetType() != XNode::TypeArray || index < 0) return ResultFailed;
  XNode* item = node->GetChild(static_cast<unsigned>(index));
  if (item == nullptr) return ResultFailed;
  node->RemoveChild(item);
  record->dirty = true;
  return ResultOk;
}

}  // namespace Qv
