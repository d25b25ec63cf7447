// A read-only view of one registry key: a root, a sub-key path and a registry view. The key is
// opened only for the length of each operation, so the object can live long and be shared without
// holding a registry handle; operations on one key take its lock and nest (a scoped open inside
// another reuses the open handle). The panel reads the installed version of the product with it,
// the device-control client the folder and file of its library.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Device/QvFramework/Utilities/Storage/VariantEx.h"
#include "Device/QvFramework/Utilities/Threading/Mutex.h"
#include "Platform/Win32/Files/Registry.h"

namespace Qv {

class LRegistryKey : public virtual LRefCountedObject {
 public:
  using String = StringT<WCHAR, char>;

  // Root ids; any other id names no root, so every operation fails.
  static constexpr int ClassesRoot = 0;
  static constexpr int CurrentUser = 1;
  static constexpr int LocalMachine = 2;
  static constexpr int Users = 3;

  // A closed key. view64 reads the 64-bit view instead of the process's own.
  static RCPtr<LRegistryKey> Create(int root, const String& path, bool view64);
  LRegistryKey(int root, const String& path, bool view64);
  ~LRegistryKey() override;

  // One named value into the variant: a string (REG_SZ) as narrow UTF-8 text, a REG_DWORD as an
  // unsigned 32-bit number, any other type handed to the variant's Deserialize. E_FAIL when the key
  // cannot be opened or the value does not exist, else 0.
  QVRESULT GetValue(const String& name, VariantEx& value);
  // The names of the direct sub-keys in the registry's order; E_FAIL when the key cannot be opened
  // or a step of the listing fails (later names stay empty), else 0.
  QVRESULT GetSubKeyNames(StringArrayT<WCHAR, char>& names);
  // A closed key for path\name when this key has a sub-key of exactly that name (letter case
  // included), else null.
  RCPtr<LRegistryKey> OpenSubKey(const String& name);

  // Whether the key holds a registry handle now; only inside an operation.
  bool IsOpen() const;

 private:
  class ScopedOpen;

  HKEY m_handle;
  LONG m_root;
  String m_path;
  LONG m_view64;
  Mutex m_lock;
};

}  // namespace Qv
