// Context menus built from a control's string table, whose "CONTEXT_MENU" ids come from skin
// files: any ids give menus whose items are exactly the entries of the chosen form, and attaching
// each menu (hot-key subscriptions included) and detaching it again is safe.
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/TextPieces.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;

// The entries a menu is built from: those of "CONTEXT_MENU." when there are any, else those of
// every group "CONTEXT_MENU<group>." (a group ends at the first ".").
ULONG ExpectedItems(const Qv::LStringTable::EntryMap& entries) {
  ULONG single = 0;
  ULONG grouped = 0;
  for (const auto& [id, entry] : entries) {
    if (id.StartsWith(u"CONTEXT_MENU.")) ++single;
    if (id.StartsWith(u"CONTEXT_MENU") && id.Find(u".") >= 0) ++grouped;
  }
  return single > 0 ? single : grouped;
}

}  // namespace

// Pieces alternate: id, text; the window binds Ctrl+C to the first text as a notification name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  Qv::LStringTable::EntryMap entries;
  for (size_t i = 1; i < pieces.size(); i += 2) {
    if (!pieces[i - 1].empty()) entries[String(pieces[i - 1].c_str())].texts[Qv::LanguageEnglish] = String(pieces[i].c_str());
  }
  const Qv::RCPtr<Qv::LControlDescriptor> descriptor(new Qv::LControlDescriptor(u"Fuzz", u"fuzz", u"Owner", u"Default"));
  descriptor->SetStringTable(Qv::LStringTable::Create(entries));
  descriptor->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  if (pieces.size() > 1) window->GetHotKeys()->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+C"), String(pieces[1].c_str()).GetCString());

  Qv::RCPtr<Qv::LControl> control;
  Qv::LControl::Create<Qv::LControl>(control, nullptr, descriptor, window);
  window->SetRootControl(control);
  Qv::RCPtrArray<Qv::LMenuDescriptor, 1, 0> menus;
  FUZZ_CHECK(control->BuildMenusFromStringTable(menus) == 1, "BuildMenusFromStringTable did not answer 1");
  ULONG items = 0;
  for (ULONG index = 0; index < menus.GetCount(); ++index) {
    items += menus.GetAt(index)->GetItemCount();
    control->SetContextMenuDescriptor(menus.GetAt(index));
  }
  const ULONG expected = ExpectedItems(entries);
  FUZZ_CHECK(items == expected, "%u menu items for %u string-table entries", items, expected);
  control->SetContextMenuDescriptor(nullptr);
  window->SetRootControl(nullptr);
  return 0;
}
