// Application descriptors with string tables for the spreadsheet tests and the import's fuzz
// target: owners given by class (empty for the skin's own table), skin and control name, each with
// its entries; and the UTF-16LE bytes a spreadsheet program saves.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/AppSkin.h"
#include "Device/QvFramework/ControlBase/Skin/ApplicationDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/ControlDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinDescriptor.h"
#include "Device/QvFramework/Utilities/Storage/StringTable.h"
#include "Platform/Base/Utf.h"

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace Qv::Testing::Spreadsheet {

using String = StringT<WCHAR, char>;

struct EntryTexts {
  std::u16string id;
  std::u16string hint;
  std::vector<std::pair<LONG, std::u16string>> texts;
};

struct OwnerTexts {
  // Empty: the skin's own table (control name "-Root-"); else a root control of that class.
  std::u16string className;
  std::u16string skin;
  std::u16string name;
  std::vector<EntryTexts> entries;
};

inline LStringTable::Entry Text(const std::u16string& hint, const std::vector<std::pair<LONG, std::u16string>>& texts) {
  LStringTable::Entry entry;
  entry.text = String(hint.c_str());
  for (const auto& [locale, text] : texts) entry.texts[locale] = String(text.c_str());
  return entry;
}

inline ConstRCPtr<LStringTable> TableOf(const std::vector<EntryTexts>& entries) {
  LStringTable::EntryMap map;
  for (const EntryTexts& entry : entries) map[String(entry.id.c_str())] = Text(entry.hint, entry.texts);
  ConstRCPtr<LStringTable> table = LStringTable::Create(map);
  const_cast<LStringTable&>(*table).language = 9;
  return table;
}

// The owners grouped into application skins in the order their skins first appear.
inline RCPtr<LApplicationDescriptor> MakeApplication(const std::u16string& name, const std::vector<OwnerTexts>& owners) {
  std::vector<std::u16string> skinNames;
  for (const OwnerTexts& owner : owners) {
    if (std::find(skinNames.begin(), skinNames.end(), owner.skin) == skinNames.end()) skinNames.push_back(owner.skin);
  }
  LApplicationDescriptor::Skins skins;
  for (const std::u16string& skinName : skinNames) {
    ConstRCPtr<LStringTable> skinTable;
    RCPtrArray<LControlDescriptor, 1, 0> roots;
    for (const OwnerTexts& owner : owners) {
      if (owner.skin != skinName) continue;
      if (owner.className.empty()) {
        skinTable = TableOf(owner.entries);
        continue;
      }
      const RCPtr<LControlDescriptor> root(
          new LControlDescriptor(String(owner.className.c_str()), String(owner.name.c_str()), AppSkinName(String(skinName.c_str()))));
      root->SetSkin(LSkinDescriptor::Create(String(u"Main"), String(owner.className.c_str()), String(), String(skinName.c_str()),
                                            String(owner.name.c_str())));
      root->SetStringTable(TableOf(owner.entries));
      roots.AddItem(root);
    }
    skins.AddItem(LAppSkin::Create(AppSkinName(String(skinName.c_str())), nullptr, skinTable, roots));
  }
  return LApplicationDescriptor::Create(String(name.c_str()), skins);
}

// Every collected table's entries by its identifier's text form.
inline std::map<std::u16string, LStringTable::EntryMap> TablesOf(LApplicationDescriptor& application) {
  LApplicationDescriptor::StringTableMap tables;
  application.CollectStringTables(tables, false);
  std::map<std::u16string, LStringTable::EntryMap> entries;
  for (const auto& [identifier, table] : tables) entries[identifier->ToString().GetCString()] = table->GetEntries();
  return entries;
}

// The entry of the id in the table of the owner with that text form; empty when there is none.
inline LStringTable::Entry EntryOf(LApplicationDescriptor& application, const std::u16string& owner, const std::u16string& id) {
  const auto tables = TablesOf(application);
  const auto table = tables.find(owner);
  if (table == tables.end()) return {};
  const auto entry = table->second.find(String(id.c_str()));
  return entry != table->second.end() ? entry->second : LStringTable::Entry{};
}

// UTF-8 text as the UTF-16LE bytes a spreadsheet program saves as Unicode text.
inline std::vector<char> Utf16Bytes(const std::string& utf8) {
  const std::u16string text = Platform::ToUtf16(utf8);
  std::vector<char> bytes;
  for (const char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

}  // namespace Qv::Testing::Spreadsheet

namespace Qv {

// GoogleTest prints entries by this: the hint, then each locale's text, in UTF-8.
inline void PrintTo(const LStringTable::Entry& entry, std::ostream* out) {
  *out << "{hint \"" << Platform::ToUtf8(entry.text.GetCString()) << "\"";
  for (const auto& [locale, text] : entry.texts) *out << ", " << locale << ": \"" << Platform::ToUtf8(text.GetCString()) << "\"";
  *out << "}";
}

}  // namespace Qv
