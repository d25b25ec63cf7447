/*
 * Parses the gallery's words in one pass, acting on options as they come and collecting every
 * other word as positional. The positional words and the needs of --designer are checked only
 * after the pass.
 */
#include "Demo/Programs/ControlGallery/GalleryArguments.h"

namespace Demo {

std::optional<GalleryArguments> ParseGalleryArguments(const std::vector<std::string>& words, std::string& error) {
  GalleryArguments arguments;
  std::vector<std::string> positional;
  for (size_t index = 0; index < words.size(); ++index) {
    const std::string& word = words[index];
    if (word == "--log") {
      if (index + 1 == words.size() || words[index + 1].empty()) {
        error = "--log needs a file name";
        return std::nullopt;
      }
      // The next word is taken whatever it is, so "--log --designer" logs to a file named
      // --designer. A later --log replaces an earlier one.
      arguments.logFile = words[++index];
      continue;
    }
    if (word == "--designer") {
      arguments.designer = true;
      continue;
    }
    // "::" is the embedded location, not an option.
    if (word.size() > 1 && word[0] == '-') {
      error = "unknown option " + word;
      return std::nullopt;
    }
    positional.push_back(word);
  }
  if (positional.empty() || positional[0].empty()) {
    error = "no descriptor location";
    return std::nullopt;
  }
  if (positional.size() > 2) {
    error = "unexpected argument " + positional[2];
    return std::nullopt;
  }
  arguments.location = positional[0];
  if (positional.size() == 2) arguments.controlName = positional[1];
  // "folder T --designer" passes, while ":: T --designer" and "folder --designer" both fail.
  if (arguments.designer && (arguments.location == "::" || arguments.controlName.empty())) {
    error = "--designer needs a skin folder and a template name";
    return std::nullopt;
  }
  return arguments;
}

}  // namespace Demo
