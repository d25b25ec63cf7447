// Combo boxes made by the control factory from descriptors built in code, as a skin file would
// give them: looks of one colour each, a "listBox" child (a list with a template row, opening
// below the box, drawn outside it), optionally a "textBox" and a "checkBox" child, a string table
// and create parameters; in the headless window of the list tests. Used by the combo-box tests and
// the list fuzz target; the combo view made the same way.
#pragma once

#include "Device/QvFramework/Controls/Buttons/MultiStateButton.h"
#include "Device/QvFramework/Controls/Lists/CheckedComboBox.h"
#include "Device/QvFramework/Controls/Lists/ComboBox.h"
#include "Device/QvFramework/Controls/Lists/ComboView.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"

namespace Qv::Testing {

struct ComboRecipe {
  enum ListKind { ListBoxChild, NoListChild, PlainControlChild };
  enum CheckBoxKind { NoCheckBox, PlainCheckBox, ThreeStateCheckBox };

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
  // The combo's class and its "checkBox" child (20 wide, at its left; a plain one toggles).
  LControlDescriptor::CreateFunction create = &LControl::Create<LComboBox>;
  CheckBoxKind checkBox = NoCheckBox;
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
      u"combo", recipe.create, At(recipe.x, recipe.y, recipe.width, recipe.height), recipe.looks);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  if (recipe.listKind != ComboRecipe::NoListChild) children.AddItem(DescribeComboList(recipe));
  if (recipe.checkBox == ComboRecipe::PlainCheckBox) {
    const RCPtr<LControlDescriptor> box =
        DescribeListPart(u"checkBox", &LControl::Create<LButton>, At(0, 0, 20, recipe.height), 14);
    box->SetCreateParams(LCreateParamTable::Create({{u"AUTO_VALUE_SET", {u"true", u"string"}}}));
    children.AddItem(box);
  }
  if (recipe.checkBox == ComboRecipe::ThreeStateCheckBox) {
    const RCPtr<LControlDescriptor> box =
        DescribeListPart(u"checkBox", &LControl::Create<LMultiStateButton>, At(0, 0, 20, recipe.height), 21);
    box->SetCreateParams(LCreateParamTable::Create({{u"NUMBER_OF_STATES", {u"3", u"string"}}}));
    children.AddItem(box);
  }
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

// A checked combo box over a checked list, with a plain check box.
inline ComboRecipe CheckedComboRecipe() {
  ComboRecipe recipe;
  recipe.create = &LControl::Create<LCheckedComboBox>;
  recipe.looks = 14;
  recipe.list = CheckedListRecipe();
  recipe.checkBox = ComboRecipe::PlainCheckBox;
  return recipe;
}

// A combo view at (x, 10), 100 x 20, whose "view" scroll view (x offset viewX, viewWidth x 50)
// opens below it; without view when viewWidth is 0.
inline RCPtr<LComboView> MakeComboView(ListWindow& windows, double x, double viewX, double viewWidth) {
  const RCPtr<LControlDescriptor> combo =
      DescribeListPart(u"comboView", &LControl::Create<LComboView>, At(x, 10, 100, 20), 7);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  if (viewWidth > 0) {
    children.AddItem(DescribeListPart(u"view", &LControl::Create<LScrollView>,
                                      [=](LLayoutDescriptor& l) {
                                        At(viewX, 0, viewWidth, 50)(l);
                                        l.Clip = false;
                                        l.YPosition.RelativeOffset = 1.0f;
                                      },
                                      1));
  }
  combo->GetSkin()->SetSubControls(children);
  combo->SetCreateParams(LCreateParamTable::Create({}));
  if (viewWidth > 0) children.GetAt(0)->SetCreateParams(LCreateParamTable::Create({}));
  const RCPtr<LControl> control = windows.factory->CreateControl(combo, windows.window->top);
  return RCPtr<LComboView>(dynamic_cast<LComboView*>(control.Get()));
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
