// What the panel reads at start-up from outside: the saved main-window placement "WP" of the user's
// profile (CheckSavedWindowPlacement) and its command line (HasRendererGdiOption). The first byte
// chooses. A placement is taken exactly when it is a whole record with its length, and the cut and
// kept window then lies on the area when it fits; the option is found exactly when the lower-cased
// line holds "renderer_gdi" right after a dash or a slash and before the end, a dash, a slash or
// a blank.
#include "Device/Panel/Panel/CommandLineOptions.h"
#include "Device/QvFramework/Application/WindowPlacement.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace {

void CheckPlacement(const uint8_t* data, size_t size) {
  const auto placement = Qv::CheckSavedWindowPlacement(data, static_cast<UINT>(size));
  UINT length = 0;
  if (size >= sizeof length) std::memcpy(&length, data, sizeof length);
  const bool whole = size == sizeof(WINDOWPLACEMENT) && length == sizeof(WINDOWPLACEMENT);
  FUZZ_CHECK(placement.has_value() == whole, "placement of %zu bytes, length %u taken: %d", size, length,
             placement.has_value());
  if (!placement) return;
  const Qv::RectT<LONG> area{0, 0, 1024, 738};
  const RECT kept = Qv::KeepWindowOnArea(Qv::CutWindowToArea(placement->rcNormalPosition, area), area);
  const int64_t width = int64_t{kept.right} - kept.left;
  const int64_t height = int64_t{kept.bottom} - kept.top;
  FUZZ_CHECK(width < 0 || width > area.width || (kept.left >= 0 && kept.right <= 1024), "left %d right %d",
             kept.left, kept.right);
  FUZZ_CHECK(height < 0 || height > area.height || (kept.top >= 0 && kept.bottom <= 738), "top %d bottom %d",
             kept.top, kept.bottom);
}

bool HoldsOptionAfterDelimiter(std::u16string_view text) {
  constexpr std::u16string_view option = u"renderer_gdi";
  for (size_t at = text.find(option); at != std::u16string_view::npos; at = text.find(option, at + 1)) {
    const size_t end = at + option.size();
    const bool after = at > 0 && (text[at - 1] == u'-' || text[at - 1] == u'/');
    const bool before = end == text.size() || text[end] == u'-' || text[end] == u'/' || text[end] == u' ';
    if (after && before) return true;
  }
  return false;
}

void CheckCommandLine(const uint8_t* data, size_t size) {
  std::u16string units(size / 2, u'\0');
  std::memcpy(units.data(), data, units.size() * 2);
  const Qv::StringT<WCHAR, char> line(units.c_str());
  const Qv::StringT<WCHAR, char> lower = line.ToLower();
  const bool expected = HoldsOptionAfterDelimiter({lower.GetCString(), lower.GetLength()});
  FUZZ_CHECK(Qv::HasRendererGdiOption(line) == expected, "option found %d, expected %d", !expected, expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    CheckPlacement(data + 1, size - 1);
  } else {
    CheckCommandLine(data + 1, size - 1);
  }
  return 0;
}
