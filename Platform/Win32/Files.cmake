# The file and system-services slice of the Win32 stand-in: Windows paths under one root folder,
# the run time's descriptor calls, folder searches and the shell's known folders.
add_library(PlatformWin32Files STATIC
  Files.cpp
  Folders.cpp
  Paths.cpp
  ShellFolders.cpp
)
target_link_libraries(PlatformWin32Files PUBLIC PlatformWin32Sync PlatformBase)

kestrel_add_tests(PlatformWin32FilesTests LABEL platform
  SOURCES Tests/PathsTests.cpp Tests/FilesTests.cpp Tests/FoldersTests.cpp
  LIBRARIES PlatformWin32Files)
