// Object attributes: how a kernel call names the object it opens or creates (a name, absolute or
// relative to an open directory or key, and attribute flags). Leaves out security descriptors,
// which the stand-ins do not keep.
#pragma once

#include "Platform/Base/Types.h"

struct OBJECT_ATTRIBUTES {
  ULONG Length;
  HANDLE RootDirectory;
  PUNICODE_STRING ObjectName;
  ULONG Attributes;
  PVOID SecurityDescriptor;
  PVOID SecurityQualityOfService;
};
using POBJECT_ATTRIBUTES = OBJECT_ATTRIBUTES*;

inline constexpr ULONG OBJ_CASE_INSENSITIVE = 0x00000040;
inline constexpr ULONG OBJ_KERNEL_HANDLE = 0x00000200;

inline void InitializeObjectAttributes(POBJECT_ATTRIBUTES attributes, PUNICODE_STRING name, ULONG flags,
                                       HANDLE rootDirectory, PVOID securityDescriptor) {
  attributes->Length = sizeof(OBJECT_ATTRIBUTES);
  attributes->RootDirectory = rootDirectory;
  attributes->Attributes = flags;
  attributes->ObjectName = name;
  attributes->SecurityDescriptor = securityDescriptor;
  attributes->SecurityQualityOfService = nullptr;
}
