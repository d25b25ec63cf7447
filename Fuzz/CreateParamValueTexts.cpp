// Value texts of create parameters and string-table entries, as skin files and the user give them
// to the designer's entry dialogs. The input is read twice: as UTF-8 text and as UTF-16 units
// (unpaired surrogates included). Every text reads as a number inside the fields' range, the
// number texts the dialog writes read back as their values, and an escaped entry value reads back
// unchanged.
#include "Device/QvFramework/Controls/AddEditCreateParamEntryDlg.h"
#include "Device/QvFramework/Controls/AddEditStringTableEntryDlg.h"
#include "Fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

using String = Qv::StringT<WCHAR, char>;
using ParamDlg = Qv::LAddEditCreateParamEntryDlg;
using EntryDlg = Qv::LAddEditStringTableEntryDlg;

std::u16string Units(const String& text) { return std::u16string(text.GetCString(), text.GetLength()); }

void CheckNumberReaders(const String& text) {
  const LONG integer = ParamDlg::ReadIntegerValue(text);
  const LONG again = ParamDlg::ReadIntegerValue(ParamDlg::FormatIntegerValue(integer));
  FUZZ_CHECK(again == integer, "the integer %d reads back as %d", integer, again);

  const double real = ParamDlg::ReadRealValue(text);
  FUZZ_CHECK(std::isfinite(real) && real >= ParamDlg::ValueMinimum && real <= ParamDlg::ValueMaximum,
             "the real %g lies outside the field", real);
  // "%f" keeps six decimals: what it writes reads back within half of the last one and the
  // rounding of a double near the range's ends.
  const double written = ParamDlg::ReadRealValue(ParamDlg::FormatRealValue(real));
  FUZZ_CHECK(std::fabs(written - real) <= 1e-6, "the real %.17g reads back as %.17g", real, written);

  FUZZ_CHECK(!ParamDlg::ReadBooleanValue(text) || text.GetLength() == 4, "a text of %u units reads as true",
             text.GetLength());
}

void CheckEntryValue(const String& value) {
  const String escaped = EntryDlg::EscapeValue(value);
  FUZZ_CHECK(Units(escaped).find_first_of(u"\n\t") == std::u16string::npos, "an escaped value holds a line break or tab");
  FUZZ_CHECK(Units(EntryDlg::UnescapeValue(escaped)) == Units(value), "an escaped value of %u units reads back changed",
             value.GetLength());
  // Whatever is typed reads as a value no longer than the text.
  FUZZ_CHECK(EntryDlg::UnescapeValue(value).GetLength() <= value.GetLength(), "unescaping lengthens a text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::u16string units;
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (unit != 0) units += unit;
  }
  for (const String& text : {String(bytes.c_str()), String(units.c_str())}) {
    CheckNumberReaders(text);
    CheckEntryValue(text);
  }
  return 0;
}
