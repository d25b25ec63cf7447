// The multi-line layout of an array value's text, shared by the variant classes that print
// themselves (narrow for VariantEx, converted to wide for VariantFast):
//   array(2):
//     [0] 1 (0x00000001)
//     [1] array(1):
//       [0] true
// A nested array opens on its index's line; there is no trailing line break.
#pragma once

#include "Platform/Base/Types.h"

#include <string>

namespace Qv::VariantTextLayout {

// What a nested array deeper than VariantBase::MaxNestingDepth prints instead of its elements.
inline constexpr char Elided[] = "...";

// Appends to out the layout of count elements at level; appendElement(out, index, level + 1)
// appends the text of one element.
template <class AppendElement>
void AppendArray(std::string& out, ULONG count, ULONG level, AppendElement appendElement) {
  if (count == 0) {
    out += "<empty array>";
    return;
  }
  out += "array(" + std::to_string(count) + "):";
  for (ULONG index = 0; index < count; ++index) {
    out += '\n';
    out.append(2 * (static_cast<std::string::size_type>(level) + 1), ' ');
    out += '[' + std::to_string(index) + "] ";
    appendElement(out, index, level + 1);
  }
}

}  // namespace Qv::VariantTextLayout
