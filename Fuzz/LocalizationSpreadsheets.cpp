// Localisation spreadsheets saved by a spreadsheet program (UTF-16LE text) imported into a fixture
// application: any bytes are read without crash or out-of-bounds read, a refused file changes no
// table, no table the application held before is ever changed (the import works on copies), and
// no more rows apply than the text has lines.
#include "Device/QvFramework/Controls/LocalizationSpreadsheet.h"
#include "Device/QvFramework/Controls/Testing/SpreadsheetFixture.h"
#include "Fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace Qv::Testing::Spreadsheet;

Qv::RCPtr<Qv::LApplicationDescriptor> Fixture() {
  return MakeApplication(u"Demo", {{u"", u"Default", u"-Root-", {{u"TITLE", u"hint", {{9, u"Kestrel"}, {7, u"Falke"}}}}},
                                   {u"Panel", u"Default", u"main", {{u"OK", u"", {{9, u"OK"}}}, {u"A", u"", {}}}},
                                   {u"", u"Framework.Skinning", u"-Root-", {{u"TITLE", u"", {{9, u"designer"}}}}}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Qv::RCPtr<Qv::LApplicationDescriptor> app = Fixture();
  const auto before = TablesOf(*app);
  std::vector<Qv::ConstRCPtr<Qv::LStringTable>> held;
  for (ULONG index = 0; index < app->GetSkins().GetCount(); ++index) {
    held.push_back(app->GetSkins().GetAt(index)->GetStringTable());
  }
  const auto heldEntries = [&] {
    std::vector<Qv::LStringTable::EntryMap> entries;
    for (const auto& table : held) entries.push_back(table ? table->GetEntries() : Qv::LStringTable::EntryMap{});
    return entries;
  };
  const auto heldBefore = heldEntries();
  const auto result = Qv::LLocalizationSpreadsheet::Import(*app, data, size);
  FUZZ_CHECK(heldEntries() == heldBefore, "a table the application held was changed in place");
  if (!result.failure.IsEmpty()) FUZZ_CHECK(TablesOf(*app) == before, "a refused file changed a table");
  size_t lines = 0;
  for (size_t at = 0; at + 1 < size; at += 2) lines += data[at] == '\n' && data[at + 1] == 0;
  FUZZ_CHECK(result.applied <= lines, "%u rows applied from %zu line breaks", result.applied, lines);
  return 0;
}
