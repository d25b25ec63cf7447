// Failure texts shown outside the build machine.
#include "Device/QvFramework/ObjectBase/FailureMessage.h"

#include "Device/QvFramework/ObjectBase/FailureText.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// WithoutSourceLocation is expected to strip only a trailing " : <path> : Line <digits>" as
// QV_FAILURE_TEXT appends it, even when it follows other text. A line part that is not all digits
// or is empty, a tail with no path before it, text without the pattern, and the empty string all
// come back unchanged.
TEST(FailureMessage, WithoutSourceLocationDropsTheBuildPathAndLineOfAFailureText) {
  const struct {
    std::string message;
    const char* shown;
  } cases[] = {
      {QV_FAILURE_TEXT("Runtime Error : Qv::LThing::Load"), "Runtime Error : Qv::LThing::Load"},
      {std::string("Runtime Error : Bad Subcontrol Element") + QV_FAILURE_TEXT(" : Qv::LThing::Load"),
       "Runtime Error : Bad Subcontrol Element : Qv::LThing::Load"},
      {"color must start with '#'", "color must start with '#'"},
      {"[json.exception.parse_error.101] parse error at line 1, column 2",
       "[json.exception.parse_error.101] parse error at line 1, column 2"},
      {"a : b : Line 12x", "a : b : Line 12x"},
      {"a : Line ", "a : Line "},
      {" : Line 7", " : Line 7"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(Qv::WithoutSourceLocation(c.message), c.shown);
  }
}

}  // namespace
