// Combo boxes made by the control factory from descriptors built in code, as a skin file would
// give them: seven looks of one colour each, a "listBox" child (a list with a template row,
// opening below the box, drawn outside it), optionally a "textBox" child, a string table and
// create parameters; in the headless window of the list tests. Used by the combo-box tests and
// the list fuzz target.
#pragma once

#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"

namespace Qv::Testing {

struct ComboRecipe {
  enum ListKind { ListBoxChild, NoListChild, PlainControlChild };

  double x = 10;
  double y = 10;
  double width = 100;
  double height = 20;
  LONG looks = 7;
  // The "listBox" child; its width and height are the descriptor's.
  ListKind listKind = ListBoxChild;
  ListRecipe list;
  float listAnchor = 0.0f;
  // The list descriptor's maximum height (0: none).
  double listMaximumHeight = 0;
  bool withTextBox = false;
  // The combo box's string table ("ITEM.<n>" entries) and create parameters.
  TextPairs strings;
  TextPairs params;
};

inline RCPtr<LControlDescriptor> DescribeComboList(const ComboRecipe& recipe) {
  if (recipe.listKind == ComboRecipe::PlainControlChild) {
    return DescribeListPart(u"listBox", &LControl::Create<LControl>, At(0, 0, recipe.width, 40), 1);
  }
  const RCPtr<LControlDescriptor> list = DescribeList(recipe.list);
  list->SetName(u"listBox");
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
  layout->Clip = false;
  layout->XPosition.ReferenceKind = LayoutPosition::Parent;
  layout->YPosition.ReferenceKind = LayoutPosition::Parent;
  layout->YPosition.Anchor = recipe.listAnchor;
  layout->YPosition.RelativeOffset = recipe.listAnchor == 0.0f ? 1.0f : 0.0f;
  layout->XSize.AbsoluteOffset = recipe.list.width;
  layout->YSize.AbsoluteOffset = recipe.list.height;
  layout->YMaximum.AbsoluteOffset = recipe.listMaximumHeight;
  list->SetLayoutDescriptor(layout);
  return list;
}

inline RCPtr<LControlDescriptor> DescribeCombo(const ComboRecipe& recipe) {
  const RCPtr<LControlDescriptor> combo = DescribeListPart(
      u"combo", &LControl::Create<LComboBox>, At(recipe.x, recipe.y, recipe.width, recipe.height), recipe.looks);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  if (recipe.listKind != ComboRecipe::NoListChild) children.AddItem(DescribeComboList(recipe));
  if (recipe.withTextBox) children.AddItem(DescribeListPart(u"textBox", &LControl::Create<LTextBox>, FillClient(), 1));
  combo->GetSkin()->SetSubControls(children);
  if (!recipe.strings.empty()) {
    LStringTable::EntryMap entries;
    for (const auto& [id, text] : recipe.strings) entries[id.c_str()] = LStringTable::Entry{text.c_str(), {{9, text.c_str()}}};
    combo->SetStringTable(LStringTable::Create(entries));
  }
  LCreateParamTable::ParamMap params;
  for (const auto& [id, value] : recipe.params) params[id.c_str()] = {value.c_str(), u"string"};
  combo->SetCreateParams(LCreateParamTable::Create(params));
  return combo;
}

// The combo box under the window's top control, made by the factory (focusable: it has a create
// parameter table).
inline RCPtr<LComboBox> MakeCombo(ListWindow& windows, const ComboRecipe& recipe) {
  const RCPtr<LControl> control = windows.factory->CreateControl(DescribeCombo(recipe), windows.window->top);
  return RCPtr<LComboBox>(dynamic_cast<LComboBox*>(control.Get()));
}

// String-table entries "ITEM.0" ... for the texts.
inline TextPairs ItemEntries(std::initializer_list<const char16_t*> texts) {
  TextPairs entries;
  for (const char16_t* text : texts) {
    const std::string number = std::to_string(entries.size());
    entries.emplace_back(u"ITEM." + std::u16string(number.begin(), number.end()), text);
  }
  return entries;
}

}  // namespace Qv::Testing
