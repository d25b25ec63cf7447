/*
 * Keeps the process clipboard in one locked store. The store holds a map from format to
 * global-memory block, the opening thread and window, the owner and a change sequence. The Win32
 * calls open, empty, fill and read it, and test hooks let another program set, empty or read it.
 * With an X11 clipboard in use, EmptyClipboard claims the selection; while another X client holds
 * it, that client's formats and data are fetched on demand. WM_DESTROYCLIPBOARD and
 * WM_RENDERFORMAT are sent only after the lock is released, so a window procedure can call back
 * in.
 */
#include "Platform/Win32/Windows/Clipboard.h"

#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Windows/X11Clipboard.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace Platform::Win32 {
namespace {

struct ClipboardStore {
  // The blocks go with the process, before the global heap's table, which was made first.
  ~ClipboardStore() {
    for (auto& [format, memory] : formats) GlobalFree(memory);
  }

  // Guards everything below; never held while a window procedure runs.
  std::mutex lock;
  // The thread that has the clipboard open (0: closed) and the window it named.
  DWORD openThread = 0;
  // Null when OpenClipboard got no window; such an opener may read and empty, but SetClipboardData
  // refuses it.
  HWND openWindow = nullptr;
  // The window that last emptied the clipboard; it hears WM_DESTROYCLIPBOARD when the contents go
  // and WM_RENDERFORMAT for announced formats.
  HWND owner = nullptr;
  // Null handles: formats announced without data. While another X client owns the selection, the
  // blocks fetched from it.
  std::map<UINT, HGLOBAL> formats;
  // What another X client offers, asked once a change.
  std::optional<std::vector<UINT>> foreignFormats;
  // Starts above 0, as a clipboard that already held something before the program ran.
  DWORD sequence = 1;
  // Counts the GetClipboardData calls that returned a block, for ClipboardReadCount.
  size_t reads = 0;
};

// Built on first use and shared by every function here.
ClipboardStore& Store() {
  static ClipboardStore store;
  return store;
}

// Lock held.
bool OpenedByCaller(const ClipboardStore& store) { return store.openThread != 0 && store.openThread == GetCurrentThreadId(); }

// Lock held. Frees the blocks and answers the owner that is to hear WM_DESTROYCLIPBOARD.
HWND EmptyStore(ClipboardStore& store, HWND newOwner) {
  // Every block goes, fetched ones included, and the cached foreign list is dropped so that it is
  // asked again.
  for (auto& [format, memory] : store.formats) GlobalFree(memory);
  store.formats.clear();
  store.foreignFormats.reset();
  const HWND previous = store.owner;
  store.owner = newOwner;
  // Emptying counts as one change, and PutFormat adds one per format. OtherProgramSetsClipboard
  // with two formats therefore raises the number by 3.
  ++store.sequence;
  return previous;
}

void TellOwnerDestroyed(HWND owner) {
  // The owner may have been destroyed since it emptied the clipboard, so it is checked first.
  if (owner != nullptr && IsWindow(owner)) SendMessageW(owner, WM_DESTROYCLIPBOARD, 0, 0);
}

// Lock held.
void PutFormat(ClipboardStore& store, UINT format, HGLOBAL memory) {
  // Setting a format twice frees the earlier block and keeps the newer one; a null handle stores
  // the format as announced.
  auto [place, added] = store.formats.try_emplace(format, memory);
  if (!added) {
    GlobalFree(place->second);
    place->second = memory;
  }
  ++store.sequence;
}

HGLOBAL BlockOf(const std::string& bytes) {
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  // A zero-size block has nothing to copy, and a failed allocation returns null.
  if (memory == nullptr || bytes.empty()) return memory;
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  return memory;
}

// Whether another X client's selection stands for the clipboard of the calling thread.
bool ForeignSelection() { return X11ClipboardInUse() && X11ClipboardIsForeign(); }

}  // namespace

std::vector<UINT> HeldClipboardFormats() {
  std::lock_guard guard(Store().lock);
  std::vector<UINT> formats;
  // Ascending format order, as the map keeps it.
  for (const auto& [format, memory] : Store().formats) formats.push_back(format);
  return formats;
}

// The same read as the other-program hook: it needs no open clipboard and does not count as a
// read.
std::optional<std::string> HeldClipboardBytes(UINT format) { return OtherProgramReadsClipboard(format); }

void ClipboardTakenByOtherClient() {
  ClipboardStore& store = Store();
  std::unique_lock guard(store.lock);
  // While another client owns the selection there is no local owner; the old one is told after
  // unlocking.
  const HWND previous = EmptyStore(store, nullptr);
  guard.unlock();
  TellOwnerDestroyed(previous);
}

void ClipboardChangedElsewhere() {
  ClipboardStore& store = Store();
  std::lock_guard guard(store.lock);
  // Unlike EmptyStore, this keeps the owner and sends no WM_DESTROYCLIPBOARD.
  for (auto& [format, memory] : store.formats) GlobalFree(memory);
  store.formats.clear();
  store.foreignFormats.reset();
  ++store.sequence;
}

bool OtherProgramSetsClipboard(const std::vector<std::pair<UINT, std::string>>& formats) {
  ClipboardStore& store = Store();
  std::unique_lock guard(store.lock);
  // Refused while any thread has the clipboard open.
  if (store.openThread != 0) return false;
  const HWND previous = EmptyStore(store, nullptr);
  for (const auto& [format, bytes] : formats) PutFormat(store, format, BlockOf(bytes));
  guard.unlock();
  TellOwnerDestroyed(previous);
  return true;
}

// An empty list empties the store and tells the owner, with nothing put back.
bool OtherProgramEmptiesClipboard() { return OtherProgramSetsClipboard({}); }

std::optional<std::string> OtherProgramReadsClipboard(UINT format) {
  ClipboardStore& store = Store();
  std::lock_guard guard(store.lock);
  const auto found = store.formats.find(format);
  if (found == store.formats.end()) return std::nullopt;
  const SIZE_T size = GlobalSize(found->second);
  // An empty block gives an empty string without locking it.
  if (size == 0) return std::string();
  const std::string bytes(static_cast<const char*>(GlobalLock(found->second)), size);
  GlobalUnlock(found->second);
  return bytes;
}

size_t ClipboardReadCount() {
  std::lock_guard guard(Store().lock);
  return Store().reads;
}

void ResetClipboard() {
  ClipboardStore& store = Store();
  std::lock_guard guard(store.lock);
  // The previous owner is dropped without a WM_DESTROYCLIPBOARD.
  EmptyStore(store, nullptr);
  store.openThread = 0;
  store.openWindow = nullptr;
  store.reads = 0;
}

}  // namespace Platform::Win32

using Platform::Win32::ClipboardStore;
using Platform::Win32::Store;

BOOL OpenClipboard(HWND owner) {
  // A null window is allowed; one that no longer exists is not.
  if (owner != nullptr && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  ClipboardStore& store = Store();
  std::lock_guard guard(store.lock);
  // The thread that holds the clipboard may open it again, which just replaces the named window.
  if (store.openThread != 0 && store.openThread != GetCurrentThreadId()) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  store.openThread = GetCurrentThreadId();
  store.openWindow = owner;
  return TRUE;
}

BOOL EmptyClipboard() {
  ClipboardStore& store = Store();
  std::unique_lock guard(store.lock);
  if (!OpenedByCaller(store)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  const HWND owner = store.openWindow;
  // The window named at opening becomes the owner; with none, the clipboard is left without an
  // owner.
  const HWND previous = Platform::Win32::EmptyStore(store, owner);
  guard.unlock();
  Platform::Win32::TellOwnerDestroyed(previous);
  // Another client that held the selection hears of its loss from the server.
  if (owner != nullptr && Platform::Win32::X11ClipboardInUse()) Platform::Win32::ClaimX11Clipboard(owner);
  return TRUE;
}

BOOL CloseClipboard() {
  ClipboardStore& store = Store();
  std::lock_guard guard(store.lock);
  if (!OpenedByCaller(store)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return FALSE;
  }
  store.openThread = 0;
  store.openWindow = nullptr;
  return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE memory) {
  ClipboardStore& store = Store();
  std::lock_guard guard(store.lock);
  // Data can be set only when the clipboard was opened with a window.
  if (!OpenedByCaller(store) || store.openWindow == nullptr) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  Platform::Win32::PutFormat(store, format, memory);
  return memory;
}

HANDLE GetClipboardData(UINT format) {
  ClipboardStore& store = Store();
  std::unique_lock guard(store.lock);
  if (!OpenedByCaller(store)) {
    SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
    return nullptr;
  }
  auto found = store.formats.find(format);
  // While another X client holds the selection, a format missing here is fetched from it with the
  // lock released.
  if (found == store.formats.end() && Platform::Win32::ForeignSelection()) {
    guard.unlock();
    const std::optional<std::string> fetched = Platform::Win32::ReadForeignClipboard(format);
    guard.lock();
    if (!fetched) return nullptr;
    // Stored in the map, so later reads of this format skip the fetch until the store is cleared.
    found = store.formats.insert_or_assign(format, Platform::Win32::BlockOf(*fetched)).first;
  }
  if (found == store.formats.end()) return nullptr;
  if (found->second == nullptr) {
    // Announced without data: the owner renders it now or never.
    const HWND owner = store.owner;
    guard.unlock();
    // The owner is expected to answer by setting the data. The map is searched again because it
    // may have changed while unlocked.
    if (owner != nullptr && IsWindow(owner)) SendMessageW(owner, WM_RENDERFORMAT, format, 0);
    guard.lock();
    found = store.formats.find(format);
    if (found == store.formats.end() || found->second == nullptr) return nullptr;
  }
  // Only reads that yield a block are counted.
  ++store.reads;
  return found->second;
}

BOOL IsClipboardFormatAvailable(UINT format) {
  ClipboardStore& store = Store();
  // Pending X events are taken first, so a change of selection owner is seen before answering.
  if (Platform::Win32::X11ClipboardInUse()) Platform::Win32::TakeX11ClipboardEvents();
  if (Platform::Win32::ForeignSelection()) {
    std::unique_lock guard(store.lock);
    // The foreign list is asked at most once; EmptyStore and ClipboardChangedElsewhere reset it.
    if (!store.foreignFormats) {
      guard.unlock();
      std::vector<UINT> offered = Platform::Win32::ForeignClipboardFormats();
      guard.lock();
      store.foreignFormats = std::move(offered);
    }
    // While another client holds the selection, the local map is not consulted.
    return std::find(store.foreignFormats->begin(), store.foreignFormats->end(), format) != store.foreignFormats->end();
  }
  std::lock_guard guard(store.lock);
  return store.formats.contains(format) ? TRUE : FALSE;
}

DWORD GetClipboardSequenceNumber() {
  // Pending X events are taken first, as in IsClipboardFormatAvailable.
  if (Platform::Win32::X11ClipboardInUse()) Platform::Win32::TakeX11ClipboardEvents();
  std::lock_guard guard(Store().lock);
  return Store().sequence;
}
