/*
 * Serves version queries from the program's own RT_VERSION resource. FindProgramVersion accepts
 * only the program's own name and locates the resource. GetFileVersionInfoSizeW reports its size
 * and GetFileVersionInfoW copies it into the caller's buffer. VerQueryValueW then walks that copy
 * with ReadNode and FindChild, matching one path key per level, and every offset stays within the
 * enclosing node's end. The root is bounded only by its own length word, which is why the copy
 * lowers that word when it is cut short.
 */
#include "Platform/Win32/Modules/VersionInfo.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Platform/Base/WideString.h"
#include "Platform/Win32/Modules/Modules.h"
#include "Platform/Win32/Modules/VersionBlock.h"

namespace {

using Platform::Win32::VersionNodeHeaderSize;
using Platform::Win32::VersionTextValue;

// Reads a 16-bit field through memcpy, so offsets in the caller's buffer need not be 2-byte
// aligned.
WORD ReadWord(const BYTE* at) {
  WORD value;
  std::memcpy(&value, at, sizeof value);
  return value;
}

// Rounds up to a multiple of 4: 5, 6, 7 and 8 all give 8.
size_t Aligned(size_t offset) { return (offset + 3) & ~size_t{3}; }

// One node of a block, as offsets from the block's start; every part lies inside [start, end).
struct Node {
  // One past the node's last byte: start plus its length word, never past the limit it was read
  // against.
  size_t end = 0;
  std::u16string key;
  // Offset of the value: the byte after the key's terminator rounded up to 4, clamped to end.
  size_t value = 0;
  // The raw value-length field as VerQueryValueW reports it: UTF-16 units for text values, bytes
  // otherwise.
  UINT valueLength = 0;
  // Offset of the first child, the value's end rounded up to 4; at or past end when there are no
  // children.
  size_t children = 0;
};

// The node at `start`, which must end by `limit`; false when any length leaves it.
bool ReadNode(const BYTE* block, size_t start, size_t limit, Node& node) {
  // The three header words must fit before the length word can be trusted.
  if (start + VersionNodeHeaderSize > limit) return false;
  const size_t length = ReadWord(block + start);
  // A length shorter than the header or reaching past limit is rejected, so node.end never passes
  // limit.
  if (length < VersionNodeHeaderSize || length > limit - start) return false;
  node.end = start + length;
  node.key.clear();
  size_t at = start + VersionNodeHeaderSize;
  // The key is scanned two bytes at a time up to its zero unit; a key with no terminator inside
  // the node fails.
  for (;; at += 2) {
    if (at + 2 > node.end) return false;
    const char16_t unit = ReadWord(block + at);
    if (unit == u'\0') break;
    node.key.push_back(unit);
  }
  node.valueLength = ReadWord(block + start + 2);
  const size_t valueBytes =
      ReadWord(block + start + 4) == VersionTextValue ? size_t{node.valueLength} * 2 : node.valueLength;
  // Example: a node at 0 keyed "VS_VERSION_INFO" (15 units) has its terminator at 6 + 30 = 36, so
  // at + 2 is 38 and the value starts at Aligned(38) = 40.
  node.value = std::min(Aligned(at + 2), node.end);
  // The value's byte count, two bytes a unit for text, must fit between its start and the node's
  // end.
  if (valueBytes > node.end - node.value) return false;
  node.children = Aligned(node.value + valueBytes);
  return true;
}

// The child of `parent` keyed `key` (without regard to case), or false.
bool FindChild(const BYTE* block, const Node& parent, std::u16string_view key, Node& child) {
  // Siblings sit at 4-byte boundaries, so each next child starts at its predecessor's end rounded
  // up; a malformed child ends the search rather than being skipped.
  for (size_t at = parent.children; at < parent.end; at = Aligned(child.end)) {
    if (!ReadNode(block, at, parent.end, child)) return false;
    // The sizes are compared first, so neither a prefix of the child's key nor a longer key
    // matches.
    if (child.key.size() == key.size() && _wcsnicmp(child.key.c_str(), key.data(), key.size()) == 0) return true;
  }
  return false;
}

// Both names have '/' turned into '\': a name with a separator must equal the whole
// GetModuleFileNameW path, and one without must equal its last component, both ignoring case. A
// path that fills MAX_PATH matches nothing.
bool IsProgramName(LPCWSTR fileName) {
  WCHAR program[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  std::u16string name(fileName);
  for (char16_t& unit : name) {
    if (unit == u'/') unit = u'\\';
  }
  if (name.find(u'\\') != std::u16string::npos) return _wcsicmp(name.c_str(), program) == 0;
  const WCHAR* separator = wcsrchr(program, u'\\');
  return _wcsicmp(name.c_str(), separator == nullptr ? program : separator + 1) == 0;
}

// The program's version resource, or null with the last error set.
HRSRC FindProgramVersion(LPCWSTR fileName) {
  if (fileName == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (!IsProgramName(fileName)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
  }
  const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
  if (resource == nullptr) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
  return resource;
}

}  // namespace

// handle is cleared before any check, so it is 0 on failure too.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) {
  if (handle != nullptr) *handle = 0;
  const HRSRC resource = FindProgramVersion(fileName);
  if (resource == nullptr) return 0;
  const DWORD size = SizeofResource(nullptr, resource);
  if (size == 0) SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
  return size;
}

BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data) {
  UNREFERENCED_PARAMETER(handle);
  const HRSRC resource = FindProgramVersion(fileName);
  if (resource == nullptr) return FALSE;
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // A buffer smaller than the resource takes a truncated copy rather than an error.
  const DWORD copied = std::min(size, SizeofResource(nullptr, resource));
  if (copied < sizeof(WORD)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  BYTE* const bytes = static_cast<BYTE*>(data);
  std::memcpy(bytes, LockResource(LoadResource(nullptr, resource)), copied);
  // The walk trusts the root's length as the block's size: it must not reach past the copy.
  if (ReadWord(bytes) > copied) {
    // Example: a 900-byte resource copied into a 512-byte buffer gets a root length of 512, so
    // queries stop inside the copy.
    const WORD rootLength = static_cast<WORD>(copied);
    std::memcpy(bytes, &rootLength, sizeof rootLength);
  }
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) {
  if (block == nullptr || subBlock == nullptr || buffer == nullptr || length == nullptr) return FALSE;
  *buffer = nullptr;
  *length = 0;
  const BYTE* const bytes = static_cast<const BYTE*>(block);
  Node node;
  // The root is bounded by its own length word, which GetFileVersionInfoW keeps within the copy.
  if (!ReadNode(bytes, 0, ReadWord(bytes), node)) return FALSE;
  std::u16string_view path(subBlock);
  while (!path.empty()) {
    const size_t separator = path.find(u'\\');
    const std::u16string_view key = path.substr(0, separator);
    path = separator == std::u16string_view::npos ? std::u16string_view{} : path.substr(separator + 1);
    // Empty keys from a leading, doubled or trailing '\' are skipped, so "\" alone leaves the root
    // and answers its value, the fixed file information record.
    if (key.empty()) continue;
    Node child;
    if (!FindChild(bytes, node, key, child)) return FALSE;
    node = std::move(child);
  }
  *buffer = const_cast<BYTE*>(bytes + node.value);
  *length = node.valueLength;
  return TRUE;
}
