/*
 * Removes the " : <path> : Line <n>" tail that failure texts end with by searching backwards for "
 * : Line ", checking only digits follow, then cutting at the " : " before the path; any text not
 * shaped so comes back unchanged.
 */
#include "Device/QvFramework/ObjectBase/FailureMessage.h"

#include <algorithm>
#include <cstddef>

namespace Qv {

std::string WithoutSourceLocation(const std::string& message) {
  static const std::string LineMark = " : Line ";
  static const std::string Separator = " : ";
  const size_t line = message.rfind(LineMark);
  if (line == std::string::npos || line == 0) return message;
  const auto digits = message.begin() + static_cast<std::ptrdiff_t>(line + LineMark.size());
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (digits == message.end() || !std::all_of(digits, message.end(), isDigit)) return message;
  // Starting at line - 1 skips the " : " that opens " : Line " itself; the line == 0 check keeps
  // this from wrapping.
  const size_t path = message.rfind(Separator, line - 1);
  if (path == std::string::npos) return message;
  return message.substr(0, path);
}

}  // namespace Qv
