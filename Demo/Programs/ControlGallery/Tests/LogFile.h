// A gallery log writing to a fresh file of its own, which goes with the object, for tests that read
// back what was logged.
#pragma once

#include "Demo/Programs/ControlGallery/GalleryLog.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace DemoTests {

class LogFile {
 public:
  LogFile() {
    char pattern[] = "/tmp/GalleryLogTest.XXXXXX";
    const int file = mkstemp(pattern);
    if (file < 0) return;
    close(file);
    path_ = pattern;
    open_ = log_.OpenFile(path_);
  }
  ~LogFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  bool IsOpen() const { return open_; }
  Demo::GalleryLog& Log() { return log_; }
  // What was logged so far.
  std::string Logged() const {
    std::ifstream file(path_);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

 private:
  Demo::GalleryLog log_;
  std::string path_;
  bool open_ = false;
};

}  // namespace DemoTests
