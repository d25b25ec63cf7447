// Key texts, hot-key tables and colour texts from skin string tables: any text parses without
// reading outside it; a key spelled back by ToString parses to the same key; eight hexadecimal
// digits format back as they were read; a loaded table binds each key to one name only.
#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/Window/GlobalHotKeyManager.h"
#include "Fuzz/FuzzCheck.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// The input as UTF-16 units (two bytes a unit, low byte first) cut into pieces at line feeds.
std::vector<std::u16string> Pieces(const uint8_t* data, size_t size) {
  std::vector<std::u16string> pieces(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const char16_t unit = static_cast<char16_t>(data[i] | data[i + 1] << 8);
    if (unit == u'\n') {
      pieces.emplace_back();
    } else if (unit != 0) {
      pieces.back() += unit;
    }
  }
  return pieces;
}

void CheckKey(const std::u16string& text) {
  const Qv::KeyCode key = Qv::KeyCode::Parse(text.c_str());
  const Qv::KeyCode::String spelled = key.ToString();
  key.ToDisplayString();
  // A key-down without a virtual key prints as the character 0, which parses without the down bit;
  // Win prints as "Cmd+" but parses from "COMMAND".
  if ((key.code & Qv::KeyCode::VirtualKeyMask) != 0 || (key.code & Qv::KeyCode::DownBit) == 0) {
    const ULONG reparsed = Qv::KeyCode::Parse(spelled.GetCString()).code;
    FUZZ_CHECK(reparsed == (key.code & ~Qv::KeyCode::WinBit), "0x%08x reads back as 0x%08x", key.code, reparsed);
  }
}

void CheckColor(const std::u16string& text) {
  std::string narrow;
  for (const char16_t unit : text) narrow += static_cast<char>(unit);
  Qv::RGBAColor color(0.25f, 0.5f, 0.75f, 1.0f);
  color.Parse(narrow.c_str());
  color.Pack();
  const Qv::StringT<WCHAR, char> formatted = color.Format();
  if (narrow.size() == 8 && std::all_of(narrow.begin(), narrow.end(), [](char c) { return std::isxdigit(c) != 0; })) {
    std::u16string expected = u"0x";
    for (const char c : narrow) expected += static_cast<char16_t>(std::tolower(c));
    FUZZ_CHECK(std::u16string(formatted.GetCString()) == expected, "\"%s\" formats back differently", narrow.c_str());
  }
}

}  // namespace

// Pieces alternate: identifier, text. Every text is also tried as a key and as a colour.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::u16string> pieces = Pieces(data, size);
  Qv::LStringTable::EntryMap entries;
  for (size_t i = 0; i < pieces.size(); ++i) {
    CheckKey(pieces[i]);
    CheckColor(pieces[i]);
    if (i % 2 == 1 && !pieces[i - 1].empty()) entries[pieces[i - 1].c_str()].texts[Qv::LanguageEnglish] = pieces[i].c_str();
  }
  Qv::LGlobalHotKeyManager manager(nullptr);
  manager.LoadHotKeys(Qv::LStringTable::Create(entries), u"GHK");
  for (const auto& [id, entry] : entries) {
    const Qv::KeyCode key = Qv::KeyCode::Parse(entry.texts.begin()->second.GetCString());
    const Qv::KeyCode::String name = manager.FindNotificationForKey(key);
    if (name.IsEmpty()) continue;
    const Qv::Array<Qv::KeyCode> keys = manager.GetHotKeys(name.GetCString());
    bool held = false;
    for (ULONG k = 0; k < keys.GetCount(); ++k) held = held || keys.GetAt(k) == key;
    FUZZ_CHECK(held, "0x%08x is found for a name that does not hold it", key.code);
    manager.HandleKey(key);
  }
  return 0;
}
