// Create parameters and string tables of control descriptors from skin files: a control created
// from any of them keeps its normalised value within 0 to 1 (never NaN), reads every boolean as
// the trimmed, lower-cased "true" only, and takes any string-table ids.
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/TextPieces.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;

bool IsTrue(const String& text) {
  std::u16string lowered(text.ToLower().GetCString());
  const size_t first = lowered.find_first_not_of(u" \t\r\n");
  if (first == std::u16string::npos) return false;
  const size_t last = lowered.find_last_not_of(u" \t\r\n");
  return lowered.substr(first, last - first + 1) == u"true";
}

}  // namespace

// Pieces alternate: id, value. Each pair is a create parameter and a string-table entry; the
// first three values are also given to INITIAL_VALUE, DEFER_CREATE and NOT_FOCUSABLE.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  Qv::LCreateParamTable::ParamMap params;
  Qv::LStringTable::EntryMap entries;
  const char16_t* const fixedIds[] = {u"INITIAL_VALUE", u"DEFER_CREATE", u"NOT_FOCUSABLE"};
  for (size_t i = 0; i < pieces.size(); ++i) {
    const String value(pieces[i].c_str());
    const double number = Qv::LControl::ReadNumber(value);
    FUZZ_CHECK(!std::isnan(number), "\"%s\" reads as NaN", pieces[i].c_str());
    FUZZ_CHECK(Qv::LControl::ReadBoolean(value) == IsTrue(value), "\"%s\" reads as the wrong boolean",
               pieces[i].c_str());
    if (i < 3) params[fixedIds[i]] = {value, u"String"};
    if (i % 2 == 1 && !pieces[i - 1].empty()) {
      params[String(pieces[i - 1].c_str())] = {value, u"String"};
      entries[String(pieces[i - 1].c_str())].texts[Qv::LanguageEnglish] = value;
    }
  }
  const Qv::RCPtr<Qv::LControlDescriptor> descriptor(new Qv::LControlDescriptor(u"Fuzz", u"fuzz", u"Owner", u"Default"));
  descriptor->SetCreateParams(Qv::LCreateParamTable::Create(params));
  descriptor->SetStringTable(Qv::LStringTable::Create(entries));
  descriptor->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));

  Qv::RCPtr<Qv::LControl> control;
  Qv::LControl::Create<Qv::LControl>(control, nullptr, descriptor, nullptr);
  const double value = control->GetNormalizedValue();
  FUZZ_CHECK(value >= 0.0 && value <= 1.0, "normalised value %g outside 0 to 1", value);
  Qv::LCreateParamTable::String deferText;
  const bool deferred = descriptor->GetCreateParams()->Contains(u"DEFER_CREATE", deferText) && IsTrue(deferText);
  FUZZ_CHECK(Qv::LControl::IsDeferred(descriptor) == deferred, "DEFER_CREATE \"%s\" misread",
             deferText.ToNarrow().GetCString());
  return 0;
}
