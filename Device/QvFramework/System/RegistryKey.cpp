/*
 * Reads the values and direct sub-key names of one registry key, which is open only during each
 * call. GetValue, GetSubKeyNames and OpenSubKey each start with a ScopedOpen. It takes the key's
 * lock, opens a read handle when none is held and closes it again when the scope ends. A call
 * nested inside another, as GetSubKeyNames is inside OpenSubKey, reuses the open handle. Between
 * calls the handle holds the ClosedKey marker.
 */
#include "Device/QvFramework/System/RegistryKey.h"

#include <algorithm>
#include <vector>

namespace Qv {
namespace {

using String = LRegistryKey::String;

// The handle of a closed key; 0 never marks one.
HKEY ClosedKey() { return reinterpret_cast<HKEY>(static_cast<LONG_PTR>(-1)); }

// Any id outside the four roots yields the closed-key marker, and the unknown-root tests expect
// every operation to fail on it.
HKEY RootHandle(LONG root) {
  switch (root) {
    case LRegistryKey::ClassesRoot: return HKEY_CLASSES_ROOT;
    case LRegistryKey::CurrentUser: return HKEY_CURRENT_USER;
    case LRegistryKey::LocalMachine: return HKEY_LOCAL_MACHINE;
    case LRegistryKey::Users: return HKEY_USERS;
    default: return ClosedKey();
  }
}

// The longest key name has 255 characters; the buffer also holds its terminator.
constexpr DWORD NameBufferUnits = 256;
constexpr DWORD ClassBufferUnits = 260;

}  // namespace

// Holds the key's lock and, unless an outer operation did, opens the key for its own lifetime.
class LRegistryKey::ScopedOpen {
 public:
  // Fields initialise in declaration order, so the lock is held before m_wasOpen reads the handle;
  // declaring m_wasOpen above m_lock would read it unlocked.
  explicit ScopedOpen(LRegistryKey& key) : m_key(key), m_lock(key.m_lock), m_wasOpen(key.m_handle != ClosedKey()) {
    if (m_wasOpen) return;
    const REGSAM access = KEY_READ | (key.m_view64 != 0 ? KEY_WOW64_64KEY : 0);
    // A failed open puts the marker back, so IsOpen and the destructor see a closed key whatever
    // the call left in the handle.
    if (RegOpenKeyExW(RootHandle(key.m_root), key.m_path.GetCString(), 0, access, &key.m_handle) != ERROR_SUCCESS) {
      key.m_handle = ClosedKey();
    }
  }
  // Only the scope that opened the key closes it. The body runs before m_lock is destroyed, so the
  // handle is closed while the lock is still held.
  ~ScopedOpen() {
    if (m_wasOpen || m_key.m_handle == ClosedKey()) return;
    RegCloseKey(m_key.m_handle);
    m_key.m_handle = ClosedKey();
  }
  ScopedOpen(const ScopedOpen&) = delete;
  ScopedOpen& operator=(const ScopedOpen&) = delete;

  bool IsOpen() const { return m_key.m_handle != ClosedKey(); }

 private:
  LRegistryKey& m_key;
  MutexLock m_lock;
  const bool m_wasOpen;
};

RCPtr<LRegistryKey> LRegistryKey::Create(int root, const String& path, bool view64) {
  return RCPtr<LRegistryKey>(new LRegistryKey(root, path, view64));
}

LRegistryKey::LRegistryKey(int root, const String& path, bool view64)
    : m_handle(ClosedKey()), m_root(root), m_path(path), m_view64(view64 ? 1 : 0) {}

LRegistryKey::~LRegistryKey() {
  if (m_handle != ClosedKey()) RegCloseKey(m_handle);
}

QVRESULT LRegistryKey::GetValue(const String& name, VariantEx& value) {
  ScopedOpen open(*this);
  if (!open.IsOpen()) return E_FAIL;
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(m_handle, name.GetCString(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return E_FAIL;
  if (type == REG_SZ) {
    // Sized from the first query. Example: "1.4.2" stored with its terminator is 12 bytes, so 6
    // units, and the find stops at 5; "no end" stored without one is also 12 bytes and keeps all 6
    // units.
    std::vector<BYTE> data(size, 0);
    RegQueryValueExW(m_handle, name.GetCString(), nullptr, &type, data.data(), &size);
    // The text ends at its first zero unit, or with the data when it was stored without one.
    const auto* units = reinterpret_cast<const WCHAR*>(data.data());
    const size_t count = data.size() / sizeof(WCHAR);
    String text;
    text.Assign(units, static_cast<ULONG>(std::find(units, units + count, u'\0') - units));
    value.Set(text.ToNarrow());
  } else if (type == REG_DWORD) {
    DWORD number = 0;
    DWORD numberSize = sizeof number;
    RegQueryValueExW(m_handle, name.GetCString(), nullptr, &type, reinterpret_cast<BYTE*>(&number), &numberSize);
    value.Clear();
    value.Set(ULONG{number});
  } else {
    // Every other type goes whole to Deserialize, whose answer is not looked at, so the result
    // stays S_OK.
    std::vector<BYTE> data(size);
    RegQueryValueExW(m_handle, name.GetCString(), nullptr, &type, data.data(), &size);
    value.Deserialize(data.data(), static_cast<ULONG>(data.size()));
  }
  return S_OK;
}

QVRESULT LRegistryKey::GetSubKeyNames(StringArrayT<WCHAR, char>& names) {
  ScopedOpen open(*this);
  if (!open.IsOpen()) return E_FAIL;
  WCHAR keyClass[ClassBufferUnits];
  DWORD classLength = ClassBufferUnits;
  DWORD subKeys = 0;
  if (RegQueryInfoKeyW(m_handle, keyClass, &classLength, nullptr, &subKeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr) != ERROR_SUCCESS) {
    return E_FAIL;
  }
  // Sized before the loop, so an enumeration step that fails leaves the later names empty.
  names.SetCount(subKeys);
  for (DWORD index = 0; index < subKeys; ++index) {
    WCHAR name[NameBufferUnits];
    // Counted in units, with room for the terminator; on return it holds the name's length without
    // it, so a 255-unit name fills all but one unit.
    DWORD length = NameBufferUnits;
    if (RegEnumKeyExW(m_handle, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
      return E_FAIL;
    names.GetAt(index).Assign(name, length);
  }
  return S_OK;
}

RCPtr<LRegistryKey> LRegistryKey::OpenSubKey(const String& name) {
  ScopedOpen open(*this);
  if (!open.IsOpen()) return nullptr;
  StringArrayT<WCHAR, char> names;
  if (GetSubKeyNames(names) != S_OK || names.Find(name, true, 0) < 0) return nullptr;
  // A key at the root itself has no path to put a separator after.
  const String path = m_path.IsEmpty() ? name : m_path + String(u"\\") + name;
  return Create(m_root, path, m_view64 != 0);
}

bool LRegistryKey::IsOpen() const { return m_handle != ClosedKey(); }

}  // namespace Qv
