// Framework texts from skins, string tables and logs: ParseStyledText and LFontText over any UTF-16
// (a NUL ends a framework string, so the text is what comes before it). The records are in
// position order inside the plain text, the plain text is no longer than the source, the runs cover
// it exactly, a layout at any width, factor and wrap ends, and the line and caret answers stay
// inside the text.
//
// Input: one byte of switches (bit 0 wrap, bit 1 no base font, bit 2 a bold base font), the layout
// width and height as 16-bit signed numbers, one byte for each alignment factor, then the text as
// UTF-16 units, low byte first.
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Controls/Text/FontText.h"
#include "Device/QvFramework/Renderer/RecordingRenderer.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;

constexpr size_t HeaderSize = 7;

// A factor from a byte: the common ones, a few that no owner should pass, and the rest in -2 .. 2.
float Factor(uint8_t byte) {
  switch (byte) {
    case 0:
      return 0.0f;
    case 1:
      return 0.5f;
    case 2:
      return 1.0f;
    case 3:
      return std::numeric_limits<float>::quiet_NaN();
    case 4:
      return std::numeric_limits<float>::infinity();
    case 5:
      return 1e30f;
  }
  return static_cast<float>(byte) / 64.0f - 2.0f;
}

void CheckRecords(const String& source) {
  Qv::Array<Qv::FontStyleChange> records;
  const String plain = Qv::ParseStyledText(source, records, 0xFF000000, 0, 0, 0);
  const LONG length = static_cast<LONG>(plain.GetLength());
  FUZZ_CHECK(plain.GetLength() <= source.GetLength(), "plain text of %u units from %u", plain.GetLength(),
             source.GetLength());
  LONG previous = 0;
  for (ULONG i = 0; i < records.GetCount(); ++i) {
    const LONG position = records.GetAt(i).position;
    FUZZ_CHECK(position >= previous && position <= length, "record %u at %d after %d in %d units", i, position,
               previous, length);
    previous = position;
  }
}

void CheckRuns(const Qv::LFontText& text) {
  const Qv::LFontText::ParsedLine& whole = text.GetWholeTextLine();
  ULONG next = 0;
  for (ULONG i = 0; i < whole.runs.GetCount(); ++i) {
    const Qv::LFontText::FontAtIndex& run = whole.runs.GetAt(i);
    FUZZ_CHECK(run.start == next, "run %u starts at %u, not %u", i, run.start, next);
    next = run.start + run.length;
  }
  FUZZ_CHECK(next == whole.text.GetLength(), "runs end at %u in %u units", next, whole.text.GetLength());
}

void CheckQueries(Qv::LFontText& text) {
  const LONG lines = text.BuildLines();
  FUZZ_CHECK(lines >= 1, "%d lines", lines);
  const LONG total = static_cast<LONG>(text.GetWholeTextLine().GetLength());
  for (const LONG position : {LONG{-1}, LONG{0}, LONG{1}, total / 2, total - 1, total, total + 1}) {
    const LONG line = text.GetLineOfCharacter(position);
    FUZZ_CHECK(line >= -1 && line < lines, "position %d on line %d of %d", position, line, lines);
  }
  for (LONG line = 0; line < lines; ++line) {
    const LONG start = text.GetLineStart(line);
    FUZZ_CHECK(start >= 0 && start <= total, "line %d starts at %d of %d", line, start, total);
    const Qv::LFontText::ParsedLine& parsed = text.GetLine(line);
    const LONG length = static_cast<LONG>(parsed.text.GetLength());
    for (const LONG position : {LONG{-1}, LONG{0}, LONG{1}, length / 2, length - 1, length, length + 1}) {
      const Qv::Pair<float, float> caret = text.GetCaretPosition(line, position);
      FUZZ_CHECK(caret.first >= 0 && caret.first <= parsed.rect.width && caret.second == parsed.rect.height,
                 "caret %d of line %d at %g, %g in a line %g by %g", position, line, caret.first, caret.second,
                 parsed.rect.width, parsed.rect.height);
    }
  }
  text.GetTextSize();
  text.GetMaxLineWidth();
  text.GetHeightForWidth(text.GetMaxLineWidth() / 2);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  static Qv::LTestApplication app;
  app.SetMeasurementRenderer(new Qv::LRecordingRenderer());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < HeaderSize) return 0;
  const uint8_t switches = data[0];
  const auto width = static_cast<int16_t>(data[1] | data[2] << 8);
  const auto height = static_cast<int16_t>(data[3] | data[4] << 8);
  std::vector<WCHAR> units;
  for (size_t i = HeaderSize; i + 1 < size; i += 2) units.push_back(static_cast<WCHAR>(data[i] | data[i + 1] << 8));
  String source;
  source.Assign(units.data(), static_cast<ULONG>(units.size()));

  CheckRecords(source);
  const Qv::ConstRCPtr<Qv::LFont> font =
      (switches & 2) != 0 ? nullptr : Qv::LFont::FindOrCreate(u"Fuzz Face", 9.0f, (switches & 4) != 0 ? 1 : 0);
  const Qv::RCPtr<Qv::LFontText> text(new Qv::LFontText(source, font, 0xFF000000));
  text->SetWrap((switches & 1) != 0);
  text->SetLayoutSize(width, height);
  text->SetHorizontalAlignment(Factor(data[5]));
  text->SetVerticalAlignment(Factor(data[6]));
  CheckRuns(*text);
  CheckQueries(*text);
  return 0;
}
