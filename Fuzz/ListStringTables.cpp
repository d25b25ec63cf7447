// A templated list box loading a string table from the input ("ITEM.<n>" entries and others, as a
// skin file gives them), then driven by selections, keys, sorting and scrolling: the item count
// stays within the cap, the selected count matches the values, current and anchor name items or
// -1, and every row shows the item it is bound to. The same run drives a checked list box beside
// it (check pictures, checks and clicks on check boxes), whose checked count matches its records
// and whose check boxes show exactly on the rows of items, checked as their items.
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

// The checked list's left edge, right of the plain list.
constexpr double CheckedListLeft = 150;

void CheckCheckedList(const Qv::LCheckedListBox& list) {
  CheckList(list);
  const LONG count = static_cast<LONG>(list.GetItemCount());
  LONG checked = 0;
  for (LONG index = 0; index < count; ++index) checked += list.IsItemChecked(static_cast<ULONG>(index)) ? 1 : 0;
  FUZZ_CHECK(checked == list.GetCheckedCount(), "%ld checked, counted %ld", static_cast<long>(checked),
             static_cast<long>(list.GetCheckedCount()));
  for (ULONG row = 0; row < list.GetRowCount(); ++row) {
    const Qv::RCPtr<Qv::LCheckedListBoxItem> control = list.GetRowControl(row);
    FUZZ_CHECK(control, "row %lu is no checked row", static_cast<unsigned long>(row));
    const Qv::RCPtr<Qv::LButton> checkBox = control->GetCheckBox();
    FUZZ_CHECK(checkBox, "row %lu without check box", static_cast<unsigned long>(row));
    const LONG item = list.GetItemOfRow(control.Get());
    FUZZ_CHECK(checkBox->IsVisible() == (item < count), "row %lu of item %ld shows its check box %d",
               static_cast<unsigned long>(row), static_cast<long>(item), checkBox->IsVisible() ? 1 : 0);
    if (item >= count) continue;
    FUZZ_CHECK(checkBox->IsOn() == list.IsItemChecked(static_cast<ULONG>(item)), "row %lu shows item %ld's check wrong",
               static_cast<unsigned long>(row), static_cast<long>(item));
  }
}

}  // namespace

// Pieces: pairs of a string id and its text up to an empty piece (the list's string table); then
// one action a piece: 'u', 'd' and 'r' the Up, Down and Return keys, 's' and a number: that item
// selected alone, 'x' and a number: removed, 'o' sort, 'v' and a number: the vertical scroll
// offset, 'a' deselect all, 'l' the string table loaded again; for the checked list also 'c' and
// a number: that item's check toggled, 'k' and a number: a click on that row's check box, 'p'
// (first piece only, before the table): the list's fourth look holds that many check pictures
// (0 to 9), 'f' the check boxes' auto value set toggled.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  ListRecipe recipe;
  size_t at = 0;
  ListRecipe checkedRecipe = CheckedListRecipe();
  if (!pieces.empty() && pieces[0].size() == 2 && pieces[0][0] == 'p' && pieces[0][1] >= '0' && pieces[0][1] <= '9') {
    checkedRecipe.checkPictures = pieces[0][1] - '0';
    at = 1;
  }
  for (; at + 1 < pieces.size() && !pieces[at].empty(); at += 2) recipe.strings.emplace_back(Wide(pieces[at]), Wide(pieces[at + 1]));
  checkedRecipe.strings = recipe.strings;
  checkedRecipe.name = u"checked";
  checkedRecipe.x = CheckedListLeft;

  ListWindow windows;
  const Qv::RCPtr<Qv::LListBox> list = windows.Make(recipe);
  FUZZ_CHECK(list, "no list made");
  const Qv::RCPtr<Qv::LCheckedListBox> checked = windows.MakeAs<Qv::LCheckedListBox>(checkedRecipe);
  FUZZ_CHECK(checked, "no checked list made");
  list->TakeFocus(true);
  CheckList(*list);
  CheckCheckedList(*checked);
  for (; at < pieces.size(); ++at) {
    const std::string& action = pieces[at];
    if (action.empty()) continue;
    const LONG number = _wtoi(String(action.c_str() + 1).GetCString());
    for (Qv::LListBox* each : {list.Get(), static_cast<Qv::LListBox*>(checked.Get())}) {
      switch (action[0]) {
        case 's': each->SelectRange(number, -1, true); break;
        case 'x': each->RemoveItem(static_cast<ULONG>(number)); break;
        case 'o': each->Sort(); break;
        case 'v': each->SetScrollOffset({0, static_cast<double>(number)}); break;
        case 'a': each->DeselectAll(); break;
        case 'l': each->LoadItemsFromStringTable(each->GetStringTable()); break;
        default: break;
      }
    }
    switch (action[0]) {
      case 'u': windows.window->Key(VK_UP); break;
      case 'd': windows.window->Key(VK_DOWN); break;
      case 'r': windows.window->Key(VK_RETURN); break;
      case 'c': checked->SetItemChecked(static_cast<ULONG>(number), !checked->IsItemChecked(static_cast<ULONG>(number))); break;
      case 'k': windows.window->Click({static_cast<LONG>(CheckedListLeft) + 5, 20 * (number % 8) + 10}); break;
      case 'f': checked->SetCheckBoxesAutoValueSet(!checked->GetCheckBoxesAutoValueSet()); break;
      default: break;
    }
    CheckList(*list);
    CheckCheckedList(*checked);
  }
  return 0;
}
