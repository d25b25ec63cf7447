// Clipboard blocks of other programs: any bytes in either text format become a text item read
// within the block, no longer than it, without zeros and with every surrogate paired.
#include "Device/QvFramework/ControlBase/ClipboardText.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Win32/Windows/Clipboard.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const UINT format = (data[0] & 1) != 0 ? CF_UNICODETEXT : CF_TEXT;
  const size_t length = size - 1;
  // A block of exactly the data's size, so that a read past it is caught.
  const std::unique_ptr<uint8_t[]> block(new uint8_t[length]);
  if (length != 0) std::memcpy(block.get(), data + 1, length);
  const Qv::ConstRCPtr<Qv::LTaggableObject> item = Qv::MakeTextItem(Qv::ReadClipboardText(format, block.get(), length));
  Qv::StringT<WCHAR, char> text;
  FUZZ_CHECK(Qv::ReadTextItem(item, text), "no text item");
  const ULONG units = text.GetLength();
  const size_t most = format == CF_TEXT ? length : length / 2;
  FUZZ_CHECK(units <= most, "%u units from %zu bytes", units, length);
  const WCHAR* unit = text.GetCString();
  for (ULONG i = 0; i < units; ++i) {
    FUZZ_CHECK(unit[i] != 0, "zero at %u", i);
    const bool high = unit[i] >= 0xD800 && unit[i] < 0xDC00;
    const bool low = unit[i] >= 0xDC00 && unit[i] < 0xE000;
    FUZZ_CHECK(!low, "unpaired low surrogate at %u", i);
    if (high) {
      FUZZ_CHECK(i + 1 < units && unit[i + 1] >= 0xDC00 && unit[i + 1] < 0xE000, "unpaired high surrogate at %u", i);
      ++i;
    }
  }
  return 0;
}
