/*
 * Implements the standalone unknown: a new object routes its outer unknown to its own Self
 * wrapper, and the release that brings the count to zero deletes it.
 */
#include "Device/ASIO/Common/Unknown.h"

namespace KestrelAsio {

CUnknown::CUnknown(IUnknown* outer) : outer_(outer) {
  self_.owner = this;
  if (outer_ == nullptr) outer_ = &self_;
}

HRESULT CUnknown::NonDelegatingQueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid == IID_IUnknown) {
    *object = static_cast<IUnknown*>(&self_);
    NonDelegatingAddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

// The count starts at zero, so whoever creates the object must add its first reference.
ULONG CUnknown::NonDelegatingAddRef() { return ++references_; }

ULONG CUnknown::NonDelegatingRelease() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

}  // namespace KestrelAsio
