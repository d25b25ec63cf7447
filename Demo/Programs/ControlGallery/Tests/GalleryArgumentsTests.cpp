/*
 * Table-driven checks of ParseGalleryArguments. Each row gives the words after the program name,
 * then either the location, control name, log file and designer flag it expects, or the exact
 * error text it expects. SCOPED_TRACE prints the words of a failing row. A failed parse in the
 * first table ends that test at once through ASSERT_TRUE.
 */
#include "Demo/Programs/ControlGallery/GalleryArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace DemoTests {
namespace {

TEST(GalleryArgumentsTest, TakesALocationAnOptionalControlAndTheLogAnywhere) {
  struct Case {
    std::vector<std::string> words;
    std::string location;
    std::string control;
    std::string logFile;
    bool designer = false;
  };
  const Case cases[] = {
      {{"::"}, "::", "", ""},
      {{"::", "mainControl"}, "::", "mainControl", ""},
      {{"--log", "a.log", "C:\\Skins", "panel"}, "C:\\Skins", "panel", "a.log"},
      {{"::", "--log", "a.log", "panel"}, "::", "panel", "a.log"},
      {{"C:\\Skins", "--designer", "dialogRenameSkin"}, "C:\\Skins", "dialogRenameSkin", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::string error;
    const std::optional<Demo::GalleryArguments> arguments = Demo::ParseGalleryArguments(c.words, error);
    ASSERT_TRUE(arguments) << error;
    EXPECT_EQ(arguments->location, c.location);
    EXPECT_EQ(arguments->controlName, c.control);
    EXPECT_EQ(arguments->logFile, c.logFile);
    EXPECT_EQ(arguments->designer, c.designer);
  }
}

// The rows show that "::" does not count as a skin folder for --designer, even with a template
// name after it. They also show that a third positional word is refused by name.
TEST(GalleryArgumentsTest, RefusesWhatItCannotPlaceAndSaysWhy) {
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{}, "no descriptor location"},
      {{""}, "no descriptor location"},
      {{"--log", "a.log"}, "no descriptor location"},
      {{"::", "--log"}, "--log needs a file name"},
      {{"::", "--log", ""}, "--log needs a file name"},
      {{"::", "-x"}, "unknown option -x"},
      {{"::", "a", "b"}, "unexpected argument b"},
      {{"::", "dialogRenameSkin", "--designer"}, "--designer needs a skin folder and a template name"},
      {{"C:\\Skins", "--designer"}, "--designer needs a skin folder and a template name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::string error;
    EXPECT_FALSE(Demo::ParseGalleryArguments(c.words, error));
    EXPECT_EQ(error, c.error);
  }
}

}  // namespace
}  // namespace DemoTests
