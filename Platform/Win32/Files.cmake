# The file and system-services slice of the Win32 stand-in: Windows paths under one root folder,
# the run time's descriptor calls, folder searches, the shell's known folders, debugger text and
# Winsock's datagram subset.
add_library(PlatformWin32Files STATIC
  BsdSockets.c
  DebugOutput.cpp
  Files.cpp
  Folders.cpp
  Paths.cpp
  ShellFolders.cpp
  Winsock.cpp
)
target_link_libraries(PlatformWin32Files PUBLIC PlatformWin32Sync PlatformBase)

if(KESTREL_TESTS)
  # Helpers for tests of code on this slice: a UDP listener on the loopback.
  add_library(PlatformWin32FilesTesting STATIC Testing/UdpListener.c)

  kestrel_add_tests(PlatformWin32FilesTests LABEL platform
    SOURCES Tests/PathsTests.cpp Tests/FilesTests.cpp Tests/FoldersTests.cpp Tests/DebugOutputTests.cpp
            Tests/WinsockTests.cpp
    LIBRARIES PlatformWin32Files PlatformWin32FilesTesting)
endif()
