/*
 * Gives a drop target the dragged files as CF_HDROP in global memory once paths are set. It also
 * answers QueryInterface for IUnknown and IDataObject and keeps a reference count that deletes the
 * object at zero.
 */
#include "Platform/Com/FileDropData.h"

namespace Platform::Com {

HRESULT FileDropData::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (iid != IID_IUnknown && iid != IID_IDataObject) {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  *object = static_cast<IDataObject*>(this);
  return S_OK;
}

ULONG FileDropData::AddRef() { return ++references_; }

ULONG FileDropData::Release() {
  const ULONG left = --references_;
  if (left == 0) delete this;
  return left;
}

HRESULT FileDropData::QueryGetData(FORMATETC* format) {
  return format != nullptr && format->cfFormat == CF_HDROP && (format->tymed & TYMED_HGLOBAL) != 0 ? S_OK
                                                                                                     : DV_E_FORMATETC;
}

HRESULT FileDropData::GetData(FORMATETC* format, STGMEDIUM* medium) {
  if (medium == nullptr) return E_INVALIDARG;
  if (QueryGetData(format) != S_OK) return DV_E_FORMATETC;
  // The format is offered before the paths arrive, so QueryGetData may succeed while GetData
  // answers E_PENDING.
  if (!paths_.has_value()) return E_PENDING;
  *medium = STGMEDIUM{TYMED_HGLOBAL, MakeDropFiles(*paths_), nullptr};
  return medium->hGlobal != nullptr ? S_OK : E_OUTOFMEMORY;
}

}  // namespace Platform::Com
