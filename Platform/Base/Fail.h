// Loud failure for misuse of the platform stand-ins (wrong IRQL, bad tag, double free, null
// arguments): a driver bug must stop the test that shows it, never pass silently.
#pragma once

namespace Platform {

// Prints "platform check failed: <message>" with the caller's location and aborts.
[[noreturn]] void Fail(const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

}  // namespace Platform

#define PLATFORM_CHECK(condition, ...)                                  \
  do {                                                                  \
    if (!(condition)) ::Platform::Fail(__FILE__, __LINE__, __VA_ARGS__); \
  } while (0)
