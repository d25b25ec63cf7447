/*
 * Keeps one last-error value per thread, starting at ERROR_SUCCESS.
 */
#include "Platform/Win32/Process/Error.h"

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

}  // namespace

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD errorCode) { lastError = errorCode; }
