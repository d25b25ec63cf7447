// Copying, appending and formatting into fixed buffers whose size is given in bytes. The result is
// always terminated inside the buffer; truncation answers STATUS_BUFFER_OVERFLOW, a buffer too small
// to hold even the terminator (or absurdly large) STATUS_INVALID_PARAMETER.
#pragma once

#include "Platform/Base/Status.h"
#include "Platform/Base/Types.h"

NTSTATUS CopyWideStringBounded(PWSTR dest, SIZE_T destBytes, PCWSTR src);
NTSTATUS AppendWideStringBounded(PWSTR dest, SIZE_T destBytes, PCWSTR src);
NTSTATUS FormatWideStringBounded(PWSTR dest, SIZE_T destBytes, PCWSTR format, ...);
NTSTATUS FormatNarrowStringBounded(PSTR dest, SIZE_T destBytes, PCSTR format, ...);
