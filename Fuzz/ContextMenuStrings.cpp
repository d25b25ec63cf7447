// Menus built from string pairs, whose ids come from skin files and localisation import: any pairs,
// taken in the order given, build a menu with submenus that stays within the builder's limits,
// clones into an equal tree whose items are parented to their copied menus, and is freed with its
// last outside reference (the leak check sees any tree left). The same pairs as a control's string
// table give its context menus ("CONTEXT_MENU" ids), which attach and detach safely (hot-key
// subscriptions included), and a main menu's added top menus ("MENU_LABEL.<n>" labels with those
// menus) under a template child of its own class, of another class (no skin top menus) or none
// (a skin top menu serves): the added top menus have
// distinct names, never more than the labels, and no label number grows an array past the cap.
#include "Device/QvFramework/ControlBase/Control.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltMenus.h"
#include "Device/QvFramework/Window/RootWindow.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/TextPieces.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using String = Qv::StringT<WCHAR, char>;
using Qv::LMenuDescriptor;

// The menus the table's ids call for: one when an id begins with "CONTEXT_MENU.", else one per
// group "CONTEXT_MENU<group>." (a group ends at the first ".").
size_t ExpectedMenus(const Qv::LStringTable::EntryMap& entries) {
  std::set<String, LMenuDescriptor::CodeUnitOrder> groups;
  for (const auto& [id, entry] : entries) {
    if (id.StartsWith(u"CONTEXT_MENU.")) return 1;
    const LONG dot = id.Find(u".");
    if (id.StartsWith(u"CONTEXT_MENU") && dot >= 0) groups.insert(id.Substring(0, static_cast<ULONG>(dot)));
  }
  return groups.size();
}

// The tree's items below menu, checking the nesting limit on the way.
ULONG CountItems(const LMenuDescriptor& menu, ULONG depth) {
  FUZZ_CHECK(depth <= LMenuDescriptor::MaxStringNesting || menu.GetItemCount() == 0, "items nested %u deep", depth);
  ULONG count = menu.GetItemCount();
  for (ULONG index = 0; index < menu.GetItemCount(); ++index) count += CountItems(*menu.GetItems().GetAt(index), depth + 1);
  return count;
}

// The copy has the source's items with their texts and flags, each parented to its copied menu.
void CheckCopy(const LMenuDescriptor& source, const LMenuDescriptor& copy) {
  FUZZ_CHECK(copy.GetItemCount() == source.GetItemCount(), "copy has %u items for %u", copy.GetItemCount(),
             source.GetItemCount());
  for (ULONG index = 0; index < source.GetItemCount(); ++index) {
    const auto& from = source.GetItems().GetAt(index);
    const auto& to = copy.GetItems().GetAt(index);
    FUZZ_CHECK(to->GetParent().Get() == &copy, "copied item %u not parented to its copied menu", index);
    FUZZ_CHECK(to->GetLabel() == from->GetLabel() && to->GetNotification() == from->GetNotification() &&
                   to->GetStatusText() == from->GetStatusText() && to->IsSeparator() == from->IsSeparator() &&
                   to->IsEnabled() == from->IsEnabled() && to->IsChecked() == from->IsChecked(),
               "copied item %u differs", index);
    CheckCopy(*from, *to);
  }
}

// The bar over the table: its added top menus are the labels' (each name once), or none.
void CheckMainMenu(const Qv::LStringTable::EntryMap& entries, size_t templateKind) {
  Qv::Testing::ListWindow windows;
  Qv::Testing::MainMenuRecipe recipe;
  recipe.withTemplate = templateKind != 2;
  if (templateKind == 1) {
    // Without skin top menus, the only template candidate is of another class: nothing is added.
    recipe.fixedMenus.clear();
    recipe.templateCreate = &Qv::LControl::Create<Qv::LControl>;
  }
  for (const auto& [id, entry] : entries) {
    const auto text = entry.texts.find(Qv::LanguageEnglish);
    recipe.strings.emplace_back(id.GetCString(), text != entry.texts.end() ? text->second.GetCString() : u"");
  }
  const Qv::RCPtr<Qv::LMainMenu> bar = Qv::Testing::MakeMainMenu(windows, recipe);
  FUZZ_CHECK(bar != nullptr, "no main menu");
  const LONG fixed = bar->GetFixedTopMenuCount();
  const LONG added = bar->GetTopMenuCount() - fixed;
  FUZZ_CHECK(fixed == static_cast<LONG>(recipe.fixedMenus.size()), "%ld fixed top menus", static_cast<long>(fixed));
  FUZZ_CHECK(added >= 0 && added <= static_cast<LONG>(entries.size()), "%ld added top menus from %zu entries",
             static_cast<long>(added), entries.size());
  FUZZ_CHECK(templateKind != 1 || added == 0, "a template of another class added %ld", static_cast<long>(added));
  std::set<String, LMenuDescriptor::CodeUnitOrder> names;
  for (LONG index = 0; index < added; ++index) {
    const String name = bar->GetTopMenuName(index);
    FUZZ_CHECK(!name.IsEmpty() && names.insert(name).second, "added top menu %ld unnamed or named twice",
               static_cast<long>(index));
  }
  bar->Destroy();
}

}  // namespace

// Pieces alternate: id, text; the window binds Ctrl+C to the first text as a notification name.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  LMenuDescriptor::StringPairs pairs;
  Qv::LStringTable::EntryMap entries;
  for (size_t i = 1; i < pieces.size(); i += 2) {
    const String id(pieces[i - 1].c_str());
    const String text(pieces[i].c_str());
    pairs.AddItem({id, text});
    if (!id.IsEmpty()) entries[id].texts[Qv::LanguageEnglish] = text;
  }

  Qv::RCPtr<LMenuDescriptor> built = LMenuDescriptor::CreateFromStringPairs(pairs);
  FUZZ_CHECK(built != nullptr, "no menu from %u pairs", pairs.GetCount());
  const ULONG items = CountItems(*built, 1);
  FUZZ_CHECK(items <= LMenuDescriptor::MaxStringEntries, "%u items built", items);
  FUZZ_CHECK(built->GetItemCount() <= pairs.GetCount(), "%u top-level items from %u pairs", built->GetItemCount(),
             pairs.GetCount());
  Qv::RCPtr<LMenuDescriptor> copy = built->Clone();
  FUZZ_CHECK(copy->GetParent() == nullptr, "a clone has a parent");
  CheckCopy(*built, *copy);
  built = nullptr;
  copy = nullptr;

  const Qv::RCPtr<Qv::LControlDescriptor> descriptor(new Qv::LControlDescriptor(u"Fuzz", u"fuzz", u"Owner", u"Default"));
  descriptor->SetStringTable(Qv::LStringTable::Create(entries));
  descriptor->SetLayoutDescriptor(Qv::ConstRCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
  const Qv::RCPtr<Qv::LRootWindow> window(new Qv::LRootWindow(nullptr));
  if (pieces.size() > 1) window->GetHotKeys()->AddHotKey(Qv::KeyCode::Parse(u"Ctrl+C"), String(pieces[1].c_str()).GetCString());

  Qv::RCPtr<Qv::LControl> control;
  Qv::LControl::Create<Qv::LControl>(control, nullptr, descriptor, window);
  window->SetRootControl(control);
  Qv::RCPtrArray<LMenuDescriptor, 1, 0> menus;
  FUZZ_CHECK(control->BuildMenusFromStringTable(menus) == 1, "BuildMenusFromStringTable did not answer 1");
  const size_t expected = ExpectedMenus(entries);
  FUZZ_CHECK(menus.GetCount() == expected, "%u menus for %zu", menus.GetCount(), expected);
  for (ULONG index = 0; index < menus.GetCount(); ++index) control->SetContextMenuDescriptor(menus.GetAt(index));
  control->SetContextMenuDescriptor(nullptr);
  window->SetRootControl(nullptr);
  CheckMainMenu(entries, pieces.size() % 3);
  return 0;
}
