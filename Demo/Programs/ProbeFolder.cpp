/*
 * Turns argv[1] into a path prefix: empty when absent or empty, never "/", else the folder, made
 * with its parents, plus a slash; on failure it prints why and returns false.
 */
#include "Demo/Programs/ProbeFolder.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Demo {

bool MakeProbeFolder(int argc, char** argv, std::string& prefix) {
  prefix.clear();
  if (argc < 2 || argv[1][0] == '\0') return true;
  const std::string folder = argv[1];
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    std::printf("cannot make the folder %s for the pictures: %s\n", folder.c_str(), error.message().c_str());
    return false;
  }
  prefix = folder + "/";
  return true;
}

}  // namespace Demo
