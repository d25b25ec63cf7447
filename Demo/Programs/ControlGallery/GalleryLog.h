// The gallery's log: one line per event, to standard output and, when asked, to a file, each line
// flushed at once so that a program watching the log sees it while the gallery runs. UI thread.
#pragma once

#include <cstdio>
#include <string>

namespace Demo {

class GalleryLog {
 public:
  GalleryLog() = default;
  GalleryLog(const GalleryLog&) = delete;
  GalleryLog& operator=(const GalleryLog&) = delete;
  ~GalleryLog();

  // Lines go to the file too from now on (made anew). False when it cannot be opened.
  bool OpenFile(const std::string& path);
  void Line(const std::string& text);

 private:
  std::FILE* m_file = nullptr;
};

}  // namespace Demo
