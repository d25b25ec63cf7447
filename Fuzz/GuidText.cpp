// GUID texts as the registry and the command line hold them: ParseGuid of the bytes as narrow text
// and of their pairs as UTF-16 units. An accepted text formats back, in either case, to a text that
// parses to the same GUID; the wide form of a narrow text parses as the narrow one does.
#include "Fuzz/FuzzCheck.h"
#include "Platform/Base/Guid.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

void ExpectRoundTrip(const GUID& guid) {
  for (bool upperCase : {false, true}) {
    const std::string text = Platform::FormatGuid(guid, upperCase);
    FUZZ_CHECK(text.size() == 38, "formatted GUID %s has %zu characters", text.c_str(), text.size());
    const std::optional<GUID> again = Platform::ParseGuid(text);
    FUZZ_CHECK(again && *again == guid, "%s does not parse back to the GUID it came from", text.c_str());
    const std::optional<GUID> wide = Platform::ParseGuid(Platform::FormatGuidWide(guid, upperCase));
    FUZZ_CHECK(wide && *wide == guid, "the wide form of %s does not parse back", text.c_str());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view narrow(reinterpret_cast<const char*>(data), size);
  const std::optional<GUID> parsed = Platform::ParseGuid(narrow);
  FUZZ_CHECK(!parsed || size == 36 || size == 38, "a text of %zu characters parsed as a GUID", size);
  if (parsed) ExpectRoundTrip(*parsed);

  const std::u16string widened(narrow.begin(), narrow.end());
  const std::optional<GUID> parsedWide = Platform::ParseGuid(widened);
  FUZZ_CHECK(parsed.has_value() == parsedWide.has_value() && (!parsed || *parsed == *parsedWide),
             "the narrow and the wide form of %zu characters parse differently", size);

  std::u16string units(size / sizeof(char16_t), u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * sizeof(char16_t));
  if (const std::optional<GUID> fromUnits = Platform::ParseGuid(units)) ExpectRoundTrip(*fromUnits);
  return 0;
}
