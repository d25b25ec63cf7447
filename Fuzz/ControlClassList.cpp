// Class lists ("Application.classes") as a developer may have edited them: any bytes are a list or
// a refusal, never an exception or a deep recursion; an accepted list written out again reads back
// as the same entries, and its registration code carries only identifiers as classes.
#include "Device/QvFramework/Controls/ControlClassList.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

namespace SkinUtils = Qv::SkinUtils;

std::string Bytes(const Qv::StringT<char, WCHAR>& text) { return std::string(text.GetCString(), text.GetLength()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  SkinUtils::ControlClassList list;
  if (!SkinUtils::ParseClassList(text, list)) {
    FUZZ_CHECK(list.GetCount() == 0, "a refused list keeps %u entries", list.GetCount());
    return 0;
  }
  SkinUtils::ControlClassList again;
  const std::string written = SkinUtils::MakeClassListText(list);
  FUZZ_CHECK(SkinUtils::ParseClassList(written, again), "the list written out is refused:\n%s", written.c_str());
  FUZZ_CHECK(again.GetCount() == list.GetCount(), "%u entries come back as %u", list.GetCount(), again.GetCount());
  // Texts holding invalid UTF-8 come back in their written form; that form is stable.
  SkinUtils::ControlClassList third;
  SkinUtils::ParseClassList(SkinUtils::MakeClassListText(again), third);
  for (ULONG index = 0; index < again.GetCount(); ++index) {
    FUZZ_CHECK(Bytes(third.GetAt(index).Name) == Bytes(again.GetAt(index).Name), "entry %u's name changes", index);
  }
  const std::string code = SkinUtils::MakeRegistrationsText(list);
  for (ULONG index = 0; index < list.GetCount(); ++index) {
    const auto& entry = list.GetAt(index);
    const bool listed = code.find("LControl::Create<" + Bytes(entry.CppClass) + ">);") != std::string::npos;
    FUZZ_CHECK(!listed || SkinUtils::IsCppIdentifier(entry.CppClass), "\"%s\" is registered as a class",
               Bytes(entry.CppClass).c_str());
  }
  return 0;
}
