# The Win32 synchronisation slice: handles, critical sections, events, mutexes, waits and the time
# sources, all on the one clock.
add_library(PlatformWin32Sync STATIC
  Handles.cpp
  ObjectNames.cpp
  Synchronization.cpp
  Time.cpp
)
target_link_libraries(PlatformWin32Sync PUBLIC PlatformKernel PlatformBase)

if(KESTREL_TESTS)
  # A second process that opens a named mutex and reports what it found.
  add_executable(PlatformWin32NamedMutexProbe Tests/NamedMutexProbe.cpp)
  target_link_libraries(PlatformWin32NamedMutexProbe PRIVATE PlatformWin32Sync)

  kestrel_add_tests(PlatformWin32SyncTests LABEL platform
    SOURCES Tests/SynchronizationTests.cpp Tests/NamedObjectTests.cpp Tests/TimeTests.cpp
    LIBRARIES PlatformWin32Sync)
  target_compile_definitions(PlatformWin32SyncTests PRIVATE
    NAMED_MUTEX_PROBE="$<TARGET_FILE:PlatformWin32NamedMutexProbe>")
  add_dependencies(PlatformWin32SyncTests PlatformWin32NamedMutexProbe)
endif()
