/*
 * Keeps a process-wide map from each window to its drop target. Each entry holds one reference,
 * taken by RegisterDragDrop and dropped by RevokeDragDrop. It also builds and parses the DROPFILES
 * blocks that carry dropped paths. SimulateFileDrop drives a registered target with a FileDropData
 * whose GetData hands out MakeDropFiles blocks. DragQueryFileW reads those blocks back through
 * ReadDropFiles, bounded by GlobalSize.
 */
#include "Platform/Com/DragDrop.h"

#include "Platform/Base/Utf.h"
#include "Platform/Com/FileDropData.h"
#include "Platform/Com/X11DragDrop.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

namespace Platform::Com {
namespace {

// Built on first use and shared by every function below. Its keys are unique, which
// RegisterDragDrop checks before it inserts and takes a reference.
std::map<HWND, IDropTarget*>& Registrations() {
  static std::map<HWND, IDropTarget*> registrations;
  return registrations;
}

// The paths of a DROPFILES block of `size` bytes; nothing when its list starts outside the block or
// a path or the list runs past its end. The block is another program's: nothing past `size` is read.
std::optional<std::vector<std::u16string>> ReadDropFiles(const BYTE* block, size_t size) {
  DROPFILES header{};
  if (block == nullptr || size < sizeof header) return std::nullopt;
  std::memcpy(&header, block, sizeof header);
  // The list may not begin inside the header or past the block. A pFiles equal to size passes here
  // but fails below, since the loop reads nothing.
  if (header.pFiles < sizeof header || header.pFiles > size) return std::nullopt;
  const size_t unit = header.fWide ? 2 : 1;
  std::vector<std::u16string> paths;
  std::u16string wide;
  std::string narrow;
  // Only whole characters are read. With wide paths a trailing odd byte is never read, so the list
  // goes unterminated.
  for (size_t at = header.pFiles; at + unit <= size; at += unit) {
    char16_t value = 0;
    if (header.fWide) {
      std::memcpy(&value, block + at, 2);
    } else {
      value = static_cast<unsigned char>(block[at]);
    }
    if (value != 0) {
      if (header.fWide) {
        wide += value;
      } else {
        narrow += static_cast<char>(value);
      }
      continue;
    }
    // A terminator with nothing before it is the empty path that ends the list. For the wide block
    // a\0 b\0 \0 this returns two paths; a list that starts with a terminator gives an empty
    // vector.
    if (wide.empty() && narrow.empty()) return paths;
    paths.push_back(header.fWide ? wide : Platform::ToUtf16(narrow));
    wide.clear();
    narrow.clear();
  }
  // The block ended before the empty path, so a path or the list is unterminated.
  return std::nullopt;
}

}  // namespace

HGLOBAL MakeDropFiles(const std::vector<std::u16string>& paths) {
  // One unit for the list's final terminator, plus each path and its own terminator. For the paths
  // ab and c that is 6 units: 20 + 12 = 32 bytes.
  size_t units = 1;
  for (const auto& path : paths) units += path.size() + 1;
  const size_t size = sizeof(DROPFILES) + units * sizeof(char16_t);
  // GHND zero-fills the block, so no terminator is written. Each step below skips one zero unit
  // past its path.
  HGLOBAL memory = GlobalAlloc(GHND, size);
  auto* block = static_cast<BYTE*>(GlobalLock(memory));
  if (block == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  const DROPFILES header{sizeof(DROPFILES), {0, 0}, FALSE, TRUE};
  std::memcpy(block, &header, sizeof header);
  size_t at = sizeof header;
  for (const auto& path : paths) {
    std::memcpy(block + at, path.data(), path.size() * sizeof(char16_t));
    at += (path.size() + 1) * sizeof(char16_t);
  }
  GlobalUnlock(memory);
  return memory;
}

std::vector<HWND> RegisteredWindows() {
  std::vector<HWND> windows;
  for (const auto& [window, target] : Registrations()) windows.push_back(window);
  return windows;
}

IDropTarget* RegisteredDropTarget(HWND window) {
  auto found = Registrations().find(window);
  return found == Registrations().end() ? nullptr : found->second;
}

DWORD SimulateFileDrop(HWND window, POINT screen, const std::vector<std::u16string>& paths, DWORD allowed) {
  IDropTarget* target = RegisteredDropTarget(window);
  if (target == nullptr) return DROPEFFECT_NONE;
  constexpr DWORD kLeftButton = 1;
  const POINTL point{screen.x, screen.y};
  auto* data = new FileDropData(paths);
  // Keeps the target alive for the whole sequence, even if one of its calls revokes the
  // registration and so releases the map's reference.
  target->AddRef();
  DWORD effect = allowed;
  target->DragEnter(data, kLeftButton, point, &effect);
  // Each call may narrow the effect, so it is reset to the offered set first. What DragEnter
  // answers is never used.
  effect = allowed;
  target->DragOver(kLeftButton, point, &effect);
  // Drops only when DragOver answered an effect that was offered. The button counts as released at
  // the drop, so the key state there is 0.
  if ((effect & allowed) != DROPEFFECT_NONE) {
    effect = allowed;
    target->Drop(data, 0, point, &effect);
  } else {
    target->DragLeave();
    effect = DROPEFFECT_NONE;
  }
  target->Release();
  data->Release();
  return effect;
}

}  // namespace Platform::Com

HRESULT OleInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void OleUninitialize() { CoUninitialize(); }

HRESULT RegisterDragDrop(HWND window, IDropTarget* target) {
  // Checked in this order: a bad window wins over a null target, and a duplicate is refused
  // without taking another reference.
  if (!IsWindow(window)) return DRAGDROP_E_INVALIDHWND;
  if (target == nullptr) return E_INVALIDARG;
  auto& registrations = Platform::Com::Registrations();
  if (registrations.count(window) != 0) return DRAGDROP_E_ALREADYREGISTERED;
  target->AddRef();
  registrations.emplace(window, target);
  Platform::Com::AnnounceXdndTarget(window);
  return S_OK;
}

HRESULT RevokeDragDrop(HWND window) {
  auto& registrations = Platform::Com::Registrations();
  auto found = registrations.find(window);
  if (found == registrations.end()) return DRAGDROP_E_NOTREGISTERED;
  IDropTarget* target = found->second;
  // Erased and withdrawn before the release, so the target's last Release never runs while the map
  // still names it.
  registrations.erase(found);
  Platform::Com::WithdrawXdndTarget(window);
  target->Release();
  return S_OK;
}

void ReleaseStgMedium(STGMEDIUM* medium) {
  if (medium == nullptr) return;
  // When pUnkForRelease is set, it is released and the handle is not freed as well. Either way the
  // medium is zeroed after.
  if (medium->pUnkForRelease != nullptr) {
    medium->pUnkForRelease->Release();
  } else if (medium->tymed == TYMED_HGLOBAL && medium->hGlobal != nullptr) {
    GlobalFree(medium->hGlobal);
  }
  *medium = STGMEDIUM{};
}

UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR file, UINT capacity) {
  const size_t size = GlobalSize(drop);
  const auto* block = static_cast<const BYTE*>(GlobalLock(drop));
  const auto paths = Platform::Com::ReadDropFiles(block, size);
  // The paths are copies, so the block is unlocked before they are used. A failed lock passes
  // null, which ReadDropFiles rejects.
  if (block != nullptr) GlobalUnlock(drop);
  if (!paths) return 0;
  if (index == 0xFFFFFFFFu) return static_cast<UINT>(paths->size());
  if (index >= paths->size()) return 0;
  const std::u16string& path = (*paths)[index];
  if (file == nullptr) return static_cast<UINT>(path.size());
  if (capacity == 0) return 0;
  // Leaves room for the terminator: a 2-character path copied with capacity 2 copies 1 character
  // and returns 1.
  const size_t copied = std::min<size_t>(path.size(), capacity - 1);
  std::copy_n(path.data(), copied, file);
  file[copied] = 0;
  return static_cast<UINT>(copied);
}
