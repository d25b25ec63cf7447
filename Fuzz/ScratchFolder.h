// A folder of the fuzz process's own for the files a target writes, removed when the process
// ends. In memory (/dev/shm) where the machine has it: thousands of small files a second would
// otherwise wait on the disk.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace Fuzz {

inline std::filesystem::path MakeScratchFolder(const std::string& purpose) {
  static std::filesystem::path folder;
  std::error_code error;
  const std::filesystem::path memory = "/dev/shm";
  const std::filesystem::path base =
      std::filesystem::is_directory(memory, error) ? memory : std::filesystem::temp_directory_path();
  folder = base / ("kestrel-fuzz-" + purpose + "-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  });
  return folder;
}

}  // namespace Fuzz
