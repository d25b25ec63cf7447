# The file and system-services slice of the Win32 stand-in: the run time's descriptor calls and
# Windows paths under one root folder.
add_library(PlatformWin32Files STATIC
  Files.cpp
  Paths.cpp
)
target_link_libraries(PlatformWin32Files PUBLIC PlatformBase)

kestrel_add_tests(PlatformWin32FilesTests LABEL platform
  SOURCES Tests/PathsTests.cpp Tests/FilesTests.cpp
  LIBRARIES PlatformWin32Files)
