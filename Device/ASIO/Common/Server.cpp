// The in-process server's exports: the class factory of the driver's one class and the unload
// check. Registration is the installer's.
#include "Device/ASIO/Common/DriverKey.h"
#include "Device/ASIO/Common/VeloxaAsio.h"

namespace {

using KestrelAsio::ClassId;

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  // The factory lives as long as the library.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // An aggregating object may only ask for the inner unknown.
    if (outer != nullptr && !(iid == IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    KestrelAsio::INonDelegatingUnknown* created = KestrelAsio::VeloxaASIO::CreateInstance(outer);
    if (created == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = created->NonDelegatingQueryInterface(iid, object);
    created->NonDelegatingRelease();
    return result;
  }
  HRESULT LockServer(BOOL lock) override {
    KestrelAsio::LockServer(lock != FALSE);
    return S_OK;
  }
};

Factory factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID classId, REFIID iid,
                                                                            void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!(classId == ClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  return factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return KestrelAsio::LiveObjects() == 0 && KestrelAsio::ServerLocks() == 0 ? S_OK : S_FALSE;
}
