// Collects what the code under test sends to the debugger (OutputDebugStringA/W), one entry per
// call, for as long as the object lives.
#pragma once

#include "Platform/Win32/Process/DebugOutput.h"

#include <mutex>
#include <string>
#include <vector>

namespace Platform::Win32::Testing {

class DebugOutputCapture {
 public:
  DebugOutputCapture() {
    SetDebugOutputSink([this](std::string_view text) {
      std::lock_guard guard(lock_);
      texts_.emplace_back(text);
    });
  }
  ~DebugOutputCapture() { SetDebugOutputSink(nullptr); }
  DebugOutputCapture(const DebugOutputCapture&) = delete;
  DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

  std::vector<std::string> Texts() const {
    std::lock_guard guard(lock_);
    return texts_;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::string> texts_;
};

}  // namespace Platform::Win32::Testing
