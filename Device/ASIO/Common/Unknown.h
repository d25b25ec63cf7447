// The delegating-unknown base of the driver's COM object: it keeps the reference count and the
// outer unknown, and forwards the object's own IUnknown calls to that outer unknown (itself when
// the object is not aggregated).
#pragma once

#include <atomic>

#include "Platform/Com/Com.h"

namespace KestrelAsio {

struct INonDelegatingUnknown {
  virtual HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG NonDelegatingAddRef() = 0;
  virtual ULONG NonDelegatingRelease() = 0;

 protected:
  ~INonDelegatingUnknown() = default;
};

class CUnknown : public INonDelegatingUnknown {
 public:
  explicit CUnknown(IUnknown* outer);
  virtual ~CUnknown() = default;
  CUnknown(const CUnknown&) = delete;
  CUnknown& operator=(const CUnknown&) = delete;

  HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;
  ULONG NonDelegatingAddRef() override;
  ULONG NonDelegatingRelease() override;

 protected:
  IUnknown* Outer() const { return outer_; }

 private:
  // The unknown the object's own IUnknown calls go to: the aggregating object, else this one.
  IUnknown* outer_;
  std::atomic<ULONG> references_{0};
  // Lets outer_ point at this object's non-delegating unknown when it stands alone.
  struct Self final : IUnknown {
    CUnknown* owner;
    HRESULT QueryInterface(REFIID iid, void** object) override {
      return owner->NonDelegatingQueryInterface(iid, object);
    }
    ULONG AddRef() override { return owner->NonDelegatingAddRef(); }
    ULONG Release() override { return owner->NonDelegatingRelease(); }
  };
  Self self_;
};

}  // namespace KestrelAsio
