# The file and system-services slice of the Win32 stand-in: Windows paths under one root folder,
# the run time's descriptor calls, folder searches, the shell's known folders, the global heap,
# resources compiled into modules, debugger text, the console and Winsock's datagram subset.
add_library(PlatformWin32Files STATIC
  BsdSockets.c
  Console.cpp
  DebugOutput.cpp
  Files.cpp
  Folders.cpp
  GlobalMemory.cpp
  Paths.cpp
  Resources.cpp
  ShellFolders.cpp
  Winsock.cpp
)
target_link_libraries(PlatformWin32Files PUBLIC PlatformWin32Sync PlatformBase ${CMAKE_DL_LIBS})

# The resource compiler of the build: files become a table inside a module.
add_executable(ResourceCompiler ResourceCompiler.cpp)
target_link_libraries(ResourceCompiler PRIVATE PlatformBase)

# kestrel_add_resources(<target> <type> <name> <file> [<type> <name> <file> ...])
# Compiles the files into <target> (a program or shared library) as resources that FindResourceW
# finds under their type and name; a type or name of decimal digits is a number. Files are relative
# to the calling folder. Call it where <target> is defined.
function(kestrel_add_resources target)
  list(LENGTH ARGN count)
  math(EXPR remainder "${count} % 3")
  if(count EQUAL 0 OR NOT remainder EQUAL 0)
    message(FATAL_ERROR "kestrel_add_resources(${target}): give <type> <name> <file> triples")
  endif()
  set(arguments)
  set(files)
  math(EXPR last "${count} - 1")
  foreach(index RANGE 0 ${last} 3)
    math(EXPR nameIndex "${index} + 1")
    math(EXPR fileIndex "${index} + 2")
    list(GET ARGN ${index} type)
    list(GET ARGN ${nameIndex} name)
    list(GET ARGN ${fileIndex} file)
    get_filename_component(file "${file}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
    list(APPEND arguments "${type}" "${name}" "${file}")
    list(APPEND files "${file}")
  endforeach()
  set(output "${CMAKE_CURRENT_BINARY_DIR}/${target}Resources.cpp")
  add_custom_command(OUTPUT "${output}"
    COMMAND ResourceCompiler "${output}" ${arguments}
    DEPENDS ResourceCompiler ${files}
    COMMENT "Compiling the resources of ${target}"
    VERBATIM)
  target_sources(${target} PRIVATE "${output}")
  target_link_libraries(${target} PRIVATE PlatformWin32Files)
endfunction()

if(KESTREL_TESTS)
  # Helpers for tests of code on this slice: a UDP listener on the loopback.
  add_library(PlatformWin32FilesTesting STATIC Testing/UdpListener.c)

  kestrel_add_tests(PlatformWin32FilesTests LABEL platform
    SOURCES Tests/PathsTests.cpp Tests/FilesTests.cpp Tests/FoldersTests.cpp Tests/DebugOutputTests.cpp
            Tests/WinsockTests.cpp Tests/GlobalMemoryTests.cpp Tests/ResourcesTests.cpp
            Tests/ConsoleTests.cpp Tests/FileMoveTests.cpp
    LIBRARIES PlatformWin32Files PlatformWin32FilesTesting)
  kestrel_add_resources(PlatformWin32FilesTests
    QvJSON APPLICATION_DSC Tests/Resources/Sample.txt
    gdiplus lower_name.png Tests/Resources/Bytes.bin
    10 7 Tests/Resources/Bytes.bin
    QvJSON EMPTY Tests/Resources/Empty.bin)
endif()
