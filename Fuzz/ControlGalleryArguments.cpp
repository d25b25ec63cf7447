// The control gallery's command line: ParseGalleryArguments on the words of the input, split at
// zero bytes. Accepted arguments come from the words: the location is one that is neither empty nor
// an option, the control another or empty, and the log file the word after a "--log"; the designer
// probe only on a "--designer", with a skin folder and a template name; a refusal always says why.
#include "Demo/Programs/ControlGallery/GalleryArguments.h"
#include "Fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> words(1);
  for (size_t index = 0; index < size; ++index) {
    if (data[index] == 0) {
      words.emplace_back();
    } else {
      words.back().push_back(static_cast<char>(data[index]));
    }
  }
  std::string error;
  const std::optional<Demo::GalleryArguments> arguments = Demo::ParseGalleryArguments(words, error);
  if (!arguments) {
    FUZZ_CHECK(!error.empty(), "a refusal without a reason");
    return 0;
  }
  const auto isWord = [&](const std::string& text) { return std::find(words.begin(), words.end(), text) != words.end(); };
  FUZZ_CHECK(!arguments->location.empty() && !IsOption(arguments->location) && isWord(arguments->location),
             "location %s", arguments->location.c_str());
  FUZZ_CHECK(arguments->controlName.empty() || (!IsOption(arguments->controlName) && isWord(arguments->controlName)),
             "control %s", arguments->controlName.c_str());
  const auto log = std::find(words.begin(), words.end(), "--log");
  FUZZ_CHECK((log == words.end()) == arguments->logFile.empty(), "log file %s", arguments->logFile.c_str());
  FUZZ_CHECK(arguments->logFile.empty() || isWord(arguments->logFile), "log file %s", arguments->logFile.c_str());
  FUZZ_CHECK(!arguments->designer ||
                 (isWord("--designer") && arguments->location != "::" && !arguments->controlName.empty()),
             "designer probe of %s %s", arguments->location.c_str(), arguments->controlName.c_str());
  return 0;
}
