// The class, window-long and hook calls of Messages.h.
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Windows/Messages.h"
#include "Platform/Win32/Objects/Synchronization.h"
#include "Platform/Win32/Windows/WindowTable.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>
#include <utility>

using Platform::Win32::Table;

namespace {

// Builds the class table's key: the name as UTF-8, lowered byte by byte with std::tolower, so
// names that differ only in the case of letters share one key.
std::string LowerName(LPCWSTR name) {
  std::string lower = Platform::ToUtf8(name);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// A name pointer below 0x10000 carries an atom in its low word, not a string.
bool IsAtom(LPCWSTR className) { return reinterpret_cast<ULONG_PTR>(className) < 0x10000; }

// A string name is found by its key, and an atom by a linear search of the classes; a null name
// gives end(). Callers hold the table lock.
auto FindClass(LPCWSTR className) {
  auto& classes = Table().classes;
  if (className == nullptr) return classes.end();
  if (!IsAtom(className)) return classes.find(LowerName(className));
  const auto atom = static_cast<ATOM>(reinterpret_cast<ULONG_PTR>(className));
  return std::find_if(classes.begin(), classes.end(), [&](const auto& entry) { return entry.second->atom == atom; });
}

}  // namespace

ATOM RegisterClassExW(const WNDCLASSEXW* windowClass) {
  // An atom cannot name a new class, because the table needs a string key.
  if (windowClass == nullptr || windowClass->cbSize != sizeof(WNDCLASSEXW) || windowClass->lpszClassName == nullptr ||
      IsAtom(windowClass->lpszClassName) || windowClass->lpfnWndProc == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  auto& table = Table();
  std::lock_guard guard(table.lock);
  const std::string key = LowerName(windowClass->lpszClassName);
  // Since keys are lower-cased, registering a name again in another case fails too.
  if (table.classes.count(key) != 0) {
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return 0;
  }
  auto registered = std::make_shared<Platform::Win32::WindowClass>();
  registered->name = Platform::ToUtf8(windowClass->lpszClassName);
  // Atoms count up from 0xC000 and are not handed out again after a class is unregistered.
  registered->atom = table.nextAtom++;
  registered->registration = *windowClass;
  // The name and menu pointers belong to the caller and are not kept. GetClassInfoExW puts the
  // caller's name pointer back.
  registered->registration.lpszClassName = nullptr;
  registered->registration.lpszMenuName = nullptr;
  table.classes.emplace(key, registered);
  return registered->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE instance) {
  UNREFERENCED_PARAMETER(instance);
  std::lock_guard guard(Table().lock);
  auto found = FindClass(className);
  if (found == Table().classes.end()) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  Table().classes.erase(found);
  return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE instance, LPCWSTR className, WNDCLASSEXW* windowClass) {
  UNREFERENCED_PARAMETER(instance);
  std::lock_guard guard(Table().lock);
  auto found = FindClass(className);
  if (found == Table().classes.end() || windowClass == nullptr) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return FALSE;
  }
  // The caller's cbSize is saved because copying the registration overwrites it.
  const UINT size = windowClass->cbSize;
  *windowClass = found->second->registration;
  windowClass->cbSize = size;
  windowClass->lpszClassName = className;
  return TRUE;
}

DWORD SetClassLongW(HWND window, int index, LONG value) {
  // This changes the shared class registration, so every window of the class sees the new cursor
  // or style.
  const Platform::Win32::Window* data = Platform::Win32::FindWindowData(window);
  if (data == nullptr || data->windowClass == nullptr) return 0;
  WNDCLASSEXW& registration = data->windowClass->registration;
  switch (index) {
    case GCL_HCURSOR: {
      const auto previous = reinterpret_cast<ULONG_PTR>(registration.hCursor);
      // The value is widened through ULONG, so a negative LONG is zero-extended rather than
      // sign-extended into the handle.
      registration.hCursor = reinterpret_cast<HCURSOR>(static_cast<ULONG_PTR>(static_cast<ULONG>(value)));
      return static_cast<DWORD>(previous);
    }
    case GCL_STYLE:
      return std::exchange(registration.style, static_cast<UINT>(value));
    default:
      // Other indexes read and change nothing and give 0.
      return 0;
  }
}

DWORD GetClassLongW(HWND window, int index) {
  const Platform::Win32::Window* data = Platform::Win32::FindWindowData(window);
  if (data == nullptr || data->windowClass == nullptr) return 0;
  const WNDCLASSEXW& registration = data->windowClass->registration;
  if (index == GCL_HCURSOR) return static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(registration.hCursor));
  if (index == GCL_STYLE) return registration.style;
  return 0;
}

namespace {

// The window long at the index, replaced by `replacement` when one is given; the value before.
LONG_PTR AccessWindowLong(HWND window, int index, const LONG_PTR* replacement) {
  Platform::Win32::Window* data = Platform::Win32::FindWindowData(window);
  if (data == nullptr) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  // Works for any field type: it reads the old value, writes the cast replacement only when one is
  // given, and returns the old value as LONG_PTR.
  const auto replace = [&](auto& field) {
    using Field = std::remove_reference_t<decltype(field)>;
    const Field before = field;
    if (replacement != nullptr) field = (Field)(*replacement);
    return (LONG_PTR)(before);
  };
  switch (index) {
    case GWLP_WNDPROC:
      // A window without a procedure of its own runs the default one.
      if (data->procedure == nullptr && replacement == nullptr) return reinterpret_cast<LONG_PTR>(DefWindowProcW);
      return replace(data->procedure);
    case GWL_STYLE:
      // Visibility lives in `visible`, not in the style, so a read adds WS_VISIBLE. A write
      // returns the stored style without it.
      return replace(data->style) | (replacement == nullptr && data->visible ? WS_VISIBLE : 0);
    case GWL_EXSTYLE:
      return replace(data->exStyle);
    case GWLP_ID:
      return replace(data->id);
    case GWLP_USERDATA:
      return replace(data->userData);
    default:
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
  }
}

}  // namespace

LONG_PTR SetWindowLongPtrW(HWND window, int index, LONG_PTR value) { return AccessWindowLong(window, index, &value); }

LONG_PTR GetWindowLongPtrW(HWND window, int index) { return AccessWindowLong(window, index, nullptr); }

namespace Platform::Win32 {

LRESULT CallCreationHooks(HWND window, CREATESTRUCTW& create) {
  CBT_CREATEWNDW details{&create, nullptr};
  // The hooks are copied under the lock and the lock is released before any hook runs, so a hook
  // may add or remove hooks without changing this loop.
  std::unique_lock guard(Table().lock);
  const std::vector<WindowTable::CreationHook> hooks = Table().creationHooks;
  guard.unlock();
  for (const auto& hook : hooks) {
    // Only hooks set by the creating thread run.
    if (hook.threadId != GetCurrentThreadId()) continue;
    const LRESULT answer =
        hook.procedure(HCBT_CREATEWND, reinterpret_cast<WPARAM>(window), reinterpret_cast<LPARAM>(&details));
    // The first non-zero answer stops the chain and is returned as a refusal.
    if (answer != 0) return answer;
  }
  return 0;
}

}  // namespace Platform::Win32

HHOOK SetWindowsHookExW(int hookId, HOOKPROC procedure, HINSTANCE module, DWORD threadId) {
  UNREFERENCED_PARAMETER(module);
  const DWORD self = GetCurrentThreadId();
  // Only WH_CBT hooks for the calling thread are accepted. A threadId of 0 is allowed and recorded
  // as the caller's thread.
  if (hookId != WH_CBT || procedure == nullptr || (threadId != 0 && threadId != self)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto& table = Table();
  std::lock_guard guard(table.lock);
  const auto handle = reinterpret_cast<HHOOK>(table.nextHook);
  // Hook handles step by 4 from 0x20004 and are never reused.
  table.nextHook += 4;
  table.creationHooks.push_back({handle, procedure, self});
  return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook) {
  std::lock_guard guard(Table().lock);
  // Removes every entry with this handle; an unknown handle gives FALSE.
  const size_t removed = std::erase_if(Table().creationHooks, [&](const auto& each) { return each.handle == hook; });
  return removed != 0 ? TRUE : FALSE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam) {
  UNREFERENCED_PARAMETER(hook);
  UNREFERENCED_PARAMETER(code);
  UNREFERENCED_PARAMETER(wParam);
  UNREFERENCED_PARAMETER(lParam);
  // CallCreationHooks itself moves on to the next hook. This call only answers 0, which lets
  // creation go on.
  return 0;
}
