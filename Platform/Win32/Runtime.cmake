# The C++ run-time slice of the Win32 stand-in: run-time texts and readable type names.
add_library(PlatformWin32Runtime STATIC CppRuntime.cpp)
target_link_libraries(PlatformWin32Runtime PUBLIC PlatformBase)

kestrel_add_tests(PlatformWin32RuntimeTests LABEL platform
  SOURCES Tests/CppRuntimeTests.cpp
  LIBRARIES PlatformWin32Runtime)
