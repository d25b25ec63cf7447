// The IUnknown side of the tests' drop targets: a plain reference count, starting at the test's
// one, and no other interfaces.
#pragma once

#include "Platform/Com/DragDrop.h"

class CountedDropTarget : public IDropTarget {
 public:
  HRESULT QueryInterface(REFIID, void** object) override {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++references; }
  ULONG Release() override { return --references; }

  ULONG references = 1;
};
