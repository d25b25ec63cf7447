// Control-skin file names from skin folders, and base names and condition words from skin files:
// the parse reads only inside the name and splits it so that it can be put back together, the
// weights stay within the full weight of the weighed words, and the search picks the first file
// of the greatest weight.
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/Utilities/Storage/QvFile.h"
#include "Fuzz/FuzzCheck.h"
#include "Platform/Base/Utf.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;
using StringArray = Qv::StringArrayT<WCHAR, char>;
namespace SkinUtils = Qv::SkinUtils;

std::string Printable(const String& text) { return Platform::ToUtf8(text.GetCString()); }

void CheckParse(const String& path) {
  String base;
  StringArray conditions;
  const QVRESULT result = SkinUtils::ParseSkinFileName(path, base, conditions);
  const std::string printable = Printable(path);
  if (result != S_OK) {
    FUZZ_CHECK(result == E_INVALIDARG, "\"%s\" gives 0x%08x", printable.c_str(), static_cast<unsigned>(result));
    FUZZ_CHECK(base.IsEmpty() && conditions.GetCount() == 0, "\"%s\" is refused but gives base \"%s\" and %u words",
               printable.c_str(), Printable(base).c_str(), conditions.GetCount());
    return;
  }
  const String fileName = Qv::File::GetFileName(path);
  FUZZ_CHECK(fileName.EndsWith(u".skn"), "\"%s\" is accepted without the extension", printable.c_str());
  const String name = fileName == u".skn" ? fileName : fileName.Substring(0, fileName.GetLength() - 4);
  String rebuilt = base;
  if (conditions.GetCount() > 0) {
    FUZZ_CHECK(!base.IsEmpty() && base.Find(u"--") < 0, "\"%s\" gives base \"%s\" with words", printable.c_str(),
               Printable(base).c_str());
    rebuilt += u"--";
    for (ULONG index = 0; index < conditions.GetCount(); ++index) {
      rebuilt += (index > 0 ? String(u"_") : String()) + conditions.GetAt(index);
    }
  } else {
    FUZZ_CHECK(name.Find(u"--") < 0, "\"%s\" gives no words", printable.c_str());
  }
  FUZZ_CHECK(rebuilt == name, "\"%s\" splits into \"%s\"", printable.c_str(), Printable(rebuilt).c_str());
}

void CheckSearch(const String& baseName, const StringArray& conditions, const StringArray& files) {
  const ULONG weighed = conditions.GetCount() < SkinUtils::MaxConditionWords ? conditions.GetCount()
                                                                             : SkinUtils::MaxConditionWords;
  const LONGLONG fullWeight = SkinUtils::GetFullSkinFileWeight(conditions);
  FUZZ_CHECK(fullWeight == static_cast<LONGLONG>((ULONGLONG{1} << weighed) - 1), "%u words weigh %lld",
             conditions.GetCount(), static_cast<long long>(fullWeight));
  LONGLONG greatest = -1;
  String first;
  for (ULONG index = 0; index < files.GetCount(); ++index) {
    const String& file = files.GetAt(index);
    const LONGLONG weight = SkinUtils::GetSkinFileWeight(Qv::File::GetFileName(file), baseName, conditions);
    FUZZ_CHECK(weight == -1 || (weight >= 0 && (weight & ~fullWeight) == 0), "\"%s\" weighs %lld of %lld",
               Printable(file).c_str(), static_cast<long long>(weight), static_cast<long long>(fullWeight));
    if (weight > greatest) {
      greatest = weight;
      first = file;
    }
  }
  String best;
  LONGLONG bestWeight = -1;
  const bool complete = SkinUtils::ChooseSkinFile(baseName, conditions, files, best, bestWeight);
  FUZZ_CHECK(bestWeight == greatest && best == first, "chose \"%s\" (%lld), not \"%s\" (%lld)", Printable(best).c_str(),
             static_cast<long long>(bestWeight), Printable(first).c_str(), static_cast<long long>(greatest));
  FUZZ_CHECK(complete == (greatest == fullWeight), "complete %d at %lld of %lld", complete,
             static_cast<long long>(greatest), static_cast<long long>(fullWeight));
}

}  // namespace

// The input is UTF-16 text, two bytes a unit, low byte first, in lines: the base name, the
// condition words up to a line "#", then the file names of one listing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::u16string text(size / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  std::vector<std::u16string> lines;
  for (size_t start = 0;;) {
    const size_t end = text.find(u'\n', start);
    lines.push_back(text.substr(start, end - start));
    if (end == std::u16string::npos) break;
    start = end + 1;
  }
  // StringT ends a text at its first zero unit.
  const auto toString = [](const std::u16string& line) { return String(line.c_str()); };

  StringArray conditions;
  StringArray files;
  bool listing = false;
  for (size_t index = 1; index < lines.size(); ++index) {
    CheckParse(toString(lines[index]));
    if (!listing && lines[index] == u"#") {
      listing = true;
    } else if (listing) {
      files.Add(String(u"F\\") + toString(lines[index]));
    } else {
      conditions.Add(toString(lines[index]));
    }
  }
  CheckSearch(toString(lines[0]), conditions, files);
  return 0;
}
