# The Win32 thread slice: threads created suspended and resumed, recorded priorities and boost,
# exit codes and termination; thread handles wait like every other handle.
add_library(PlatformWin32Threads STATIC Threads.cpp)
target_link_libraries(PlatformWin32Threads PUBLIC PlatformWin32Sync Threads::Threads)

kestrel_add_tests(PlatformWin32ThreadsTests LABEL platform
  SOURCES Tests/ThreadsTests.cpp
  LIBRARIES PlatformWin32Threads)
