// Version information of the program: GetFileVersionInfoSizeW and GetFileVersionInfoW copy the
// program's version resource (type RT_VERSION, name VS_VERSION_INFO, compiled in by
// kestrel_add_resources from a block that kestrel_version_block makes, VersionBlock.h), and
// VerQueryValueW reads values out of the copy.
//
// A file is named by the program's Windows path (GetModuleFileNameW) or by its file name alone, in
// any letter case; no other file or library is read.
//
// Every length in the block is checked against the node that holds it, and the root's against the
// copy: a copy cut short by a small buffer has its root length lowered to what was copied, so no
// query reads past it.
//
// Left out: the fixed file information's fields (only "\" reaches the record), ANSI blocks, the
// flags of the Ex forms and the version of any other file.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Modules/Resources.h"

#define RT_VERSION MAKEINTRESOURCEW(16)
#define VS_FILE_INFO RT_VERSION
inline constexpr WORD VS_VERSION_INFO = 1;

// The size of the program's version resource (handle, when given, is set to 0). 0 with
// ERROR_FILE_NOT_FOUND for a name that is not the program's, ERROR_RESOURCE_TYPE_NOT_FOUND when
// the program has no version resource, ERROR_RESOURCE_DATA_NOT_FOUND when that resource is empty,
// ERROR_INVALID_PARAMETER for a null name.
DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle);
// Copies the resource into data, at most size bytes (handle is ignored). FALSE with the errors
// above, ERROR_INVALID_PARAMETER for null data and ERROR_INSUFFICIENT_BUFFER when size cannot hold
// the root's length field (2 bytes).
BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD size, LPVOID data);
// The value at a path of keys separated by "\" (matched without regard to case): "\" is the fixed
// file information record, "\VarFileInfo\Translation" the list of (language, code page) pairs,
// "\StringFileInfo\040904b0\ProductName" a string value. *buffer points into block, *length is
// the value's length (UTF-16 units for text values, the terminator included when stored; bytes
// otherwise); read no further than that, a text value need not be terminated. FALSE, with *buffer
// null and *length 0, for an absent path or a malformed node on the way; FALSE for a null pointer.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length);
