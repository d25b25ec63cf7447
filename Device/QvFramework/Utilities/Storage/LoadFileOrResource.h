// One loader for the program's documents and images, wherever they are: a location that begins
// with "::" names a resource compiled into the program (the rest of the name upper-cased, with "."
// and " " turned into "_": "::my skin.png" is MY_SKIN_PNG), any other location is a file path.
// The caller gives the resource type (QvXML, QvJSON, GDIPLUS ...). Every miss answers E_FAIL and
// raises nothing; the output is then as it was or partly filled.
#pragma once

#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Win32/Process/GlobalMemory.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Qv {

// A movable global block the loader fills; its owner frees it (GlobalFree).
struct GlobalMemoryBlock {
  HGLOBAL handle = nullptr;
  ULONG size = 0;
};

// The resource name of a "::" location.
StringT<WCHAR, char> ResourceNameOf(const StringT<WCHAR, char>& location);

// The resource of the program's instance (Qv::GetInstanceHandle): data points into it, read-only,
// for the life of the process. E_FAIL when a step finds nothing or the resource is empty.
QVRESULT FindResourceData(const StringT<WCHAR, char>& resourceName, const StringT<WCHAR, char>& type, const void*& data,
                          ULONG& size);

// The bytes of a resource or file; a file of 0 bytes gives an empty vector. One larger than
// maxBytes answers E_OUTOFMEMORY before a byte of it is read, out unchanged.
QVRESULT LoadFileOrResource(const StringT<WCHAR, char>& location, const StringT<WCHAR, char>& type,
                            std::vector<unsigned char>& out, size_t maxBytes = SIZE_MAX);

// The same into a new movable block; the record's previous block is freed first. A block that
// cannot be allocated leaves a null handle and answers E_FAIL.
QVRESULT LoadFileOrResourceToGlobal(const StringT<WCHAR, char>& location, const StringT<WCHAR, char>& type,
                                    GlobalMemoryBlock& out);

}  // namespace Qv
