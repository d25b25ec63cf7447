/*
 * Writes each log line to standard output and, when one is open, to a file that the log owns and
 * closes.
 */
#include "Demo/Programs/ControlGallery/GalleryLog.h"

namespace Demo {

GalleryLog::~GalleryLog() {
  if (m_file != nullptr) std::fclose(m_file);
}

bool GalleryLog::OpenFile(const std::string& path) {
  if (m_file != nullptr) std::fclose(m_file);
  // "w" empties an existing file. When opening fails, m_file is null and lines go to standard
  // output alone.
  m_file = std::fopen(path.c_str(), "w");
  return m_file != nullptr;
}

void GalleryLog::Line(const std::string& text) {
  for (std::FILE* stream : {stdout, m_file}) {
    if (stream == nullptr) continue;
    std::fputs(text.c_str(), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
  }
}

}  // namespace Demo
