// Documents the settings tests compare against.
#pragma once

#include <string>

namespace Qv::Testing {

// The document a settings file holds after one integer was set below its version key, as the
// writer hands it to its sink.
inline constexpr char SettingsDocument[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
    "<plist version=\"1.0\">\n"
    "<dict>\n"
    "\t<key>Application</key><string>Kestrel Panel</string>\n"
    "\t<key>1_0_0</key><dict>\n"
    "\t\t<key>CurrentSkinIndex</key><integer>2</integer>\n"
    "\t</dict>\n"
    "</dict>\n"
    "</plist>\n";

// A text as a file written in text mode holds it.
inline std::string WithWindowsLineEnds(const std::string& text) {
  std::string converted;
  for (char c : text) {
    if (c == '\n') converted += '\r';
    converted += c;
  }
  return converted;
}

}  // namespace Qv::Testing
