// What the COM tests and their in-process server share: the class, and the interface its objects
// answer. The interface is declared once, outside any unnamed namespace: a type of an unnamed
// namespace belongs to one translation unit, so the compiler may take its virtual calls to have
// no implementation but that unit's own (none), and objects made in the server must be called
// through the type the server implements.
#pragma once

#include "Platform/Com/Com.h"

namespace ComTestServer {

inline constexpr CLSID TestClassId = Platform::GuidLiteral("6f1d1f5e-8f0a-4c55-9a55-0b5d1c2e7a01");
inline constexpr IID ITestAnswerId = Platform::GuidLiteral("6f1d1f5e-8f0a-4c55-9a55-0b5d1c2e7a02");

struct ITestAnswer : IUnknown {
  virtual LONG Answer() = 0;

 protected:
  ~ITestAnswer() = default;
};

}  // namespace ComTestServer
