/*
 * Writes the formatted message with its file and line to stderr, flushes it so the text is out
 * before the abort, then aborts.
 */
#include "Platform/Base/Fail.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace Platform {

void Fail(const char* file, int line, const char* format, ...) {
  std::fprintf(stderr, "platform check failed: ");
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fprintf(stderr, " (%s:%d)\n", file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace Platform
