// A combo box made from what a skin file gives it: the kind of its "listBox" child (a list box,
// none, or a control of another class), an "INITIAL_SELECTED_INDEX" text and string-table entries;
// then driven by presses, keys, selections, texts, insertions and counts. The selected index
// names an item or is -1, an open combo box has a list, and with a selection the shown text is the
// item's.
#include "Device/QvFramework/Controls/Lists/Testing/BuiltCombos.h"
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

void CheckCombo(const Qv::LComboBox& combo) {
  const Qv::RCPtr<Qv::LListBox>& list = combo.GetListBox();
  const LONG count = list ? static_cast<LONG>(list->GetItemCount()) : 0;
  const LONG selected = combo.GetSelectedIndex();
  FUZZ_CHECK(selected >= -1 && selected < count, "selected %ld of %ld", static_cast<long>(selected),
             static_cast<long>(count));
  FUZZ_CHECK(list || !combo.IsShowingDropDown(), "open without list");
  if (selected < 0 || !list) return;
  const Qv::ConstRCPtr<Qv::LTaggableObject>& item = list->GetItemAt(static_cast<ULONG>(selected));
  const String expected = item ? item->ToString() : String();
  FUZZ_CHECK(combo.GetText() == expected, "item %ld selected, another text shown", static_cast<long>(selected));
}

}  // namespace

// Pieces: the list kind ('n' none, 'p' a plain control, else a list box), the initial index text,
// then pairs of a string id and its text up to an empty piece (the combo box's string table); then
// one action a piece: 'c' a click on the box, 'k' a click at a number of pixels below it, 'd', 'e'
// and 'x' the Down, Return and Escape keys, 's' and a number: that index selected, 't' and a text:
// the text set, 'i' and a text: an item of it added, 'n' and a number: the item count, 'w' and a
// text: the selected item's text, 'a' add typed text switched.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> pieces = TextPieces(data, size);
  if (pieces.size() < 2) return 0;
  ComboRecipe recipe;
  recipe.y = 40;
  recipe.list.height = 60;
  const char kind = pieces[0].empty() ? 'l' : pieces[0][0];
  recipe.listKind = kind == 'n' ? ComboRecipe::NoListChild
                                : kind == 'p' ? ComboRecipe::PlainControlChild : ComboRecipe::ListBoxChild;
  recipe.params = {{u"INITIAL_SELECTED_INDEX", Wide(pieces[1])}};
  size_t at = 2;
  for (; at + 1 < pieces.size() && !pieces[at].empty(); at += 2) recipe.strings.emplace_back(Wide(pieces[at]), Wide(pieces[at + 1]));

  ListWindow windows;
  const Qv::RCPtr<Qv::LComboBox> combo = MakeCombo(windows, recipe);
  FUZZ_CHECK(combo, "no combo box made");
  CheckCombo(*combo);
  for (; at < pieces.size(); ++at) {
    const std::string& action = pieces[at];
    if (action.empty()) continue;
    const String rest(action.c_str() + 1);
    const LONG number = _wtoi(rest.GetCString());
    switch (action[0]) {
      case 'c': windows.window->Click({20, 50}); break;
      case 'k': windows.window->Click({20, 60 + (number & 0xFF)}); break;
      case 'd': windows.window->Key(VK_DOWN); break;
      case 'e': windows.window->Key(VK_RETURN); break;
      case 'x': windows.window->Key(VK_ESCAPE); break;
      case 's': combo->SetSelectedIndex(number); break;
      case 't': combo->SetText(rest); break;
      case 'i': combo->AddTextItem(rest); break;
      case 'n': combo->SetItemCount(static_cast<ULONG>(number) & 0x3FF); break;
      case 'w': combo->SetItemText(static_cast<ULONG>(combo->GetSelectedIndex()), rest); break;
      case 'a': combo->SetAddTypedText(!combo->GetAddTypedText()); break;
      default: break;
    }
    CheckCombo(*combo);
  }
  return 0;
}
