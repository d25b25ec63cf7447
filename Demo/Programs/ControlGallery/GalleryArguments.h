// The control gallery's command line:
//   ControlGallery <descriptor location> [<root control name>] [--log <file>] [--designer]
// The location is "::" for the descriptor the program carries, or a skin folder; without a control
// name the application's main control is shown. "--log" may stand anywhere and takes the next word.
// "--designer" makes the folder the skin root and shows the named template of its designer skin
// "Framework.Skinning" (a probe of the designer's windows); it needs a folder and a name.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Demo {

struct GalleryArguments {
  std::string location;
  // Empty: the application's main control.
  std::string controlName;
  // Empty: the log goes to standard output only.
  std::string logFile;
  // The control is a template of the designer skin below the folder, made the skin root.
  bool designer = false;
};

// The arguments after the program's name; nullopt with `error` saying what is wrong: no location,
// a third word, "--log" without its file, an option the gallery does not know, "--designer" on "::"
// or without a template name.
std::optional<GalleryArguments> ParseGalleryArguments(const std::vector<std::string>& words, std::string& error);

// The usage line for messages.
inline constexpr const char* GalleryUsage =
    "usage: ControlGallery <location (:: or a skin folder)> [<control>] [--log <file>] [--designer]";

}  // namespace Demo
