// Settings documents: XNode::Parse, then Write of what it accepted, then Parse again. What the
// writer wrote must be accepted, and written again give the same bytes.
//
// One exception is the writer's own: a key that never got its value is written as its indentation
// alone, and a dict holding only such keys as an open and a close tag, so the document read back
// has neither. There the bytes must hold from the second write on.
#include "Device/QvFramework/Utilities/Storage/XNode.h"
#include "Fuzz/FuzzCheck.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

std::string Written(const XNode& node) {
  XNode::OutputString sink;
  const int error = node.Write(sink, XNode::WriteDocument);
  FUZZ_CHECK(error == 0, "the writer refused a tree its reader built (error %d)", error);
  return sink.text;
}

std::unique_ptr<XNode> Read(const std::string& text) {
  std::unique_ptr<XNode> read(XNode::Parse(text.data(), static_cast<int>(text.size()), "written", nullptr));
  FUZZ_CHECK(read != nullptr, "the reader refused what the writer wrote:\n%s", text.c_str());
  return read;
}

bool HoldsKeyWithoutValue(const XNode& node) {
  if (node.GetType() == XNode::TypeNone) return true;
  for (int i = 0; i < node.CountChildren(true); ++i) {
    const XNode* child = node.GetChild(static_cast<unsigned>(i));
    if (child != nullptr && HoldsKeyWithoutValue(*child)) return true;
  }
  return false;
}

void ExpectSameBytes(const std::string& before, const std::string& after) {
  FUZZ_CHECK(after == before, "written again, the document changed:\n%s\n---\n%s", before.c_str(), after.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Length 0 means a terminated text to the reader, which the input is not.
  if (size == 0 || size > INT_MAX) return 0;
  std::unique_ptr<XNode> input(XNode::Parse(reinterpret_cast<const char*>(data), static_cast<int>(size), "input",
                                            nullptr));
  if (!input) return 0;
  const std::string first = Written(*input);
  const std::string second = Written(*Read(first));
  if (!HoldsKeyWithoutValue(*input)) {
    ExpectSameBytes(first, second);
    return 0;
  }
  ExpectSameBytes(second, Written(*Read(second)));
  return 0;
}
