// A templated list box loading a string table from the input ("ITEM.<n>" entries and others, as a
// skin file gives them), then driven by selections, keys, sorting and scrolling: the item count
// stays within the cap, the selected count matches the values, current and anchor name items or
// -1, and every row shows the item it is bound to.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Fuzz/FuzzCheck.h"
#include "Fuzz/TextPieces.h"
#include "Platform/Base/WideString.h"
#include "Platform/Win32/Windows/Input.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace Qv::Testing;
using String = Qv::StringT<WCHAR, char>;

std::u16string Wide(const std::string& text) { return String(text.c_str()).GetCString(); }

void CheckList(const Qv::LListBox& list) {
  const LONG count = static_cast<LONG>(list.GetItemCount());
  FUZZ_CHECK(count <= Qv::LListBox::MaxStringTableItem + 1, "%ld items", static_cast<long>(count));
  LONG selected = 0;
  for (LONG index = 0; index < count; ++index) selected += list.IsItemSelected(static_cast<ULONG>(index)) ? 1 : 0;
  FUZZ_CHECK(selected == list.GetSelectedCount(), "%ld selected, counted %ld", static_cast<long>(selected),
             static_cast<long>(list.GetSelectedCount()));
  FUZZ_CHECK(list.GetCurrentItem() >= -1 && list.GetCurrentItem() < count, "current %ld of %ld",
             static_cast<long>(list.GetCurrentItem()), static_cast<long>(count));
  FUZZ_CHECK(list.GetAnchorItem() >= -1 && list.GetAnchorItem() < count, "anchor %ld of %ld",
             static_cast<long>(list.GetAnchorItem()), static_cast<long>(count));
  for (ULONG row = 0; row < list.GetRowCount(); ++row) {
    const Qv::RCPtr<Qv::LListBoxItem> control = list.GetRow(row);
    FUZZ_CHECK(control, "row %lu is no row", static_cast<unsigned long>(row));
    const LONG item = list.GetItemOfRow(control.Get());
    const String shown = control->GetText();
    const Qv::ConstRCPtr<Qv::LTaggableObject>& object = list.GetItemAt(static_cast<ULONG>(item));
    const String expected = item < count && object ? object->ToString() : String();
    FUZZ_CHECK(shown == expected, "row %lu shows another text than item %ld", static_cast<unsigned long>(row),
               static_cast<long>(item));
  }
}

}  // namespace

// Pieces: pairs of a string id and its text up to an empty piece (the list's string table); then
// one action a piece: 'u', 'd' and 'r' the Up, Down and Return keys, 's' and a number: that item
// selected alone, 'x' and a number: removed, 'o' sort, 'v' and a number: the vertical scroll
// offset, 'a' deselect all, 'l' the string table loaded again.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  ListRecipe recipe;
  size_t at = 0;
  for (; at + 1 < pieces.size() && !pieces[at].empty(); at += 2) recipe.strings.emplace_back(Wide(pieces[at]), Wide(pieces[at + 1]));

  ListWindow windows;
  const Qv::RCPtr<Qv::LListBox> list = windows.Make(recipe);
  FUZZ_CHECK(list, "no list made");
  list->TakeFocus(true);
  CheckList(*list);
  for (; at < pieces.size(); ++at) {
    const std::string& action = pieces[at];
    if (action.empty()) continue;
    const LONG number = _wtoi(String(action.c_str() + 1).GetCString());
    switch (action[0]) {
      case 'u': windows.window->Key(VK_UP); break;
      case 'd': windows.window->Key(VK_DOWN); break;
      case 'r': windows.window->Key(VK_RETURN); break;
      case 's': list->SelectRange(number, -1, true); break;
      case 'x': list->RemoveItem(static_cast<ULONG>(number)); break;
      case 'o': list->Sort(); break;
      case 'v': list->SetScrollOffset({0, static_cast<double>(number)}); break;
      case 'a': list->DeselectAll(); break;
      case 'l': list->LoadItemsFromStringTable(list->GetStringTable()); break;
      default: break;
    }
    CheckList(*list);
  }
  return 0;
}
