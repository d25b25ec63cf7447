// An in-process server for the COM tests: one class whose objects answer ITestAnswer, a class
// factory that counts server locks, and counts of live objects that tests read through exports.
#include <atomic>
#include <cstring>

#include "Platform/Com/Tests/TestServer/TestServer.h"

namespace {

using ComTestServer::ITestAnswer;
using ComTestServer::ITestAnswerId;
using ComTestServer::TestClassId;

// The server stands alone, as a real one does: it links none of the stand-ins.
bool Same(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

std::atomic<LONG> liveObjects{0};
// Called once, from inside the next DllGetClassObject: lets a test act while COM is in the server.
std::atomic<void (*)()> classObjectHook{nullptr};
std::atomic<LONG> serverLocks{0};

class TestObject final : public ITestAnswer {
 public:
  TestObject() { ++liveObjects; }

  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (Same(iid, IID_IUnknown) || Same(iid, ITestAnswerId)) {
      *object = static_cast<ITestAnswer*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references_; }
  ULONG Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  LONG Answer() override { return 42; }

 private:
  ~TestObject() { --liveObjects; }
  std::atomic<ULONG> references_{0};
};

class Factory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (Same(iid, IID_IUnknown) || Same(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    auto* created = new TestObject;
    created->AddRef();
    const HRESULT result = created->QueryInterface(iid, object);
    created->Release();
    return result;
  }
  HRESULT LockServer(BOOL lock) override {
    serverLocks += lock ? 1 : -1;
    return S_OK;
  }
};

Factory factory;

}  // namespace

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID classId, REFIID iid,
                                                                            void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!Same(classId, TestClassId)) return CLASS_E_CLASSNOTAVAILABLE;
  if (void (*hook)() = classObjectHook.exchange(nullptr)) hook();
  return factory.QueryInterface(iid, object);
}

extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return liveObjects == 0 && serverLocks == 0 ? S_OK : S_FALSE;
}

extern "C" __attribute__((visibility("default"))) void TestServerSetClassObjectHook(void (*hook)()) {
  classObjectHook = hook;
}
