/*
 * Answers FormatMessageW from a fixed table of system texts. The matching text gets a CR LF
 * appended and is copied into a fixed global block, whose address is written through the caller's
 * buffer. LocalFree later frees that block through GlobalFree, which finds it by that same
 * address.
 */
#include "Platform/Win32/Process/SystemMessages.h"

#include "Platform/Win32/Process/GlobalMemory.h"

#include <cstring>
#include <string>
#include <string_view>

namespace {

struct SystemMessage {
  DWORD code;
  std::u16string_view text;
};

// The codes the stand-ins set, with Windows' English texts.
constexpr SystemMessage Messages[] = {
    {0, u"The operation completed successfully."},
    {2, u"The system cannot find the file specified."},
    {3, u"The system cannot find the path specified."},
    {5, u"Access is denied."},
    {6, u"The handle is invalid."},
    {8, u"Not enough memory resources are available to process this command."},
    {31, u"A device attached to the system is not functioning."},
    {50, u"The request is not supported."},
    {87, u"The parameter is incorrect."},
    {122, u"The data area passed to a system call is too small."},
    {127, u"The specified procedure could not be found."},
    {1400, u"Invalid window handle."},
    {2000, u"The pixel format is invalid."},
};

}  // namespace

DWORD FormatMessageW(DWORD flags, LPCVOID, DWORD messageId, DWORD, LPWSTR buffer, DWORD, void* arguments) {
  constexpr DWORD known = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS;
  constexpr DWORD required = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  // Only the allocate-from-system form is served; source, languageId and size are never read.
  if ((flags & ~known) != 0 || (flags & required) != required || buffer == nullptr || arguments != nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  for (const SystemMessage& message : Messages) {
    if (message.code != messageId) continue;
    const std::u16string text = std::u16string(message.text) + u"\r\n";
    // Counts the terminator too: "The handle is invalid." is 22 characters plus 2 for the line
    // break, so 25 WCHARs are allocated and 24 is returned.
    const SIZE_T bytes = (text.size() + 1) * sizeof(WCHAR);
    auto* block = static_cast<WCHAR*>(GlobalAlloc(GMEM_FIXED, bytes));
    // GlobalAlloc has already set the last error, and *buffer is left untouched.
    if (block == nullptr) return 0;
    std::memcpy(block, text.c_str(), bytes);
    *reinterpret_cast<LPWSTR*>(buffer) = block;
    return static_cast<DWORD>(text.size());
  }
  // No entry matched messageId; the caller's pointer keeps its value.
  SetLastError(ERROR_MR_MID_NOT_FOUND);
  return 0;
}

HLOCAL LocalFree(HLOCAL memory) { return GlobalFree(memory); }
