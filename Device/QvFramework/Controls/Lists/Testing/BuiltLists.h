// List boxes made by the control factory from descriptors built in code, as a skin file would
// give them: a list with a "templateItem" row (fourteen looks of one colour each, optionally an
// in-place editor) or with numbered rows, in a headless window drawn by a recording renderer. Used
// by the list tests, the list fuzz target and the list benchmark.
#pragma once

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewParts.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

#include <memory>
#include <string>
#include <vector>

namespace Qv::Testing {

struct ListRecipe {
  enum Editor { NoEditor, TextBoxEditor, NumericEditor };

  double width = 100;
  double height = 100;
  // The template row's height; rows fill the list's client width.
  double rowHeight = 20;
  // Without template: numbered rows "item1" ... with these texts (their labels).
  bool withTemplate = true;
  std::vector<std::u16string> numberedRows;
  // Further row children by name (numbered rows of unusual names).
  std::vector<std::u16string> extraRows;
  Editor editor = NoEditor;
  // A corner and the two scroll bars, 10 pixels thick, laid out as the skins lay them out.
  bool withBars = false;
  // The list's string table ("ITEM.<n>" entries) and create parameters.
  TextPairs strings;
  TextPairs params;
};

inline RCPtr<LControlDescriptor> DescribeListPart(const char16_t* name, LControlDescriptor::CreateFunction create,
                                                  const LayoutEdit& edit, LONG looks) {
  const RCPtr<LControlDescriptor> descriptor(new LControlDescriptor(u"Testing.ListPart", name, u"Owner", u"Default"));
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
  edit(*layout);
  descriptor->SetLayoutDescriptor(layout);
  descriptor->SetCreateFunction(create);
  const RCPtr<LSkinDescriptor> skin = LSkinDescriptor::Create(u"Default", u"Testing.ListPart", u"", u"", u"");
  const RCPtr<LookList> lookList(new LookList());
  for (ULONG color : LookColors(looks)) lookList->AddItem(FilledLook(color));
  skin->SetLookList(lookList);
  descriptor->SetSkin(skin);
  return descriptor;
}

// A row filling the list's width, rowHeight high.
inline LayoutEdit RowLayout(double rowHeight) {
  return [=](LLayoutDescriptor& l) {
    l.XSize.Kind = LayoutSize::Client;
    l.XSize.RelativeOffset = 1.0f;
    l.YSize.AbsoluteOffset = rowHeight;
  };
}

inline RCPtr<LControlDescriptor> DescribeRow(const char16_t* name, const ListRecipe& recipe,
                                             const std::u16string& label = std::u16string()) {
  const RCPtr<LControlDescriptor> row =
      DescribeListPart(name, &LControl::Create<LListBoxItem>, RowLayout(recipe.rowHeight), 14);
  if (!label.empty()) {
    LStringTable::EntryMap entries;
    entries[u"LABEL"] = LStringTable::Entry{label.c_str(), {{9, label.c_str()}}};
    row->SetStringTable(LStringTable::Create(entries));
  }
  if (recipe.editor == ListRecipe::NoEditor) return row;
  const LControlDescriptor::CreateFunction create = recipe.editor == ListRecipe::TextBoxEditor
                                                        ? &LControl::Create<LTextBox>
                                                        : &LControl::Create<LNumericUpDown>;
  RCPtrArray<LControlDescriptor, 1, 0> children;
  children.AddItem(DescribeListPart(u"editable", create, FillClient(), 1));
  row->GetSkin()->SetSubControls(children);
  return row;
}

inline RCPtr<LControlDescriptor> DescribeList(const ListRecipe& recipe) {
  const RCPtr<LControlDescriptor> list =
      DescribeListPart(u"list", &LControl::Create<LListBox>, At(0, 0, recipe.width, recipe.height), 3);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  if (recipe.withBars) {
    children.AddItem(DescribeListPart(u"corner", &LControl::Create<LControl>, CornerLayout(10), 1));
    children.AddItem(DescribeListPart(u"hBar", &LControl::Create<LScrollbar>, BarLayout(0), 1));
    children.AddItem(DescribeListPart(u"vBar", &LControl::Create<LScrollbar>, BarLayout(1), 1));
  }
  if (recipe.withTemplate) children.AddItem(DescribeRow(u"templateItem", recipe));
  for (size_t index = 0; index < recipe.numberedRows.size(); ++index) {
    const std::u16string name = u"item" + std::u16string(1, static_cast<char16_t>(u'1' + index));
    children.AddItem(DescribeRow(name.c_str(), recipe, recipe.numberedRows[index]));
  }
  for (const std::u16string& name : recipe.extraRows) children.AddItem(DescribeRow(name.c_str(), recipe, name));
  list->GetSkin()->SetSubControls(children);
  if (!recipe.strings.empty()) {
    LStringTable::EntryMap entries;
    for (const auto& [id, text] : recipe.strings) entries[id.c_str()] = LStringTable::Entry{text.c_str(), {{9, text.c_str()}}};
    list->SetStringTable(LStringTable::Create(entries));
  }
  // A table, even empty, makes the list focusable by its tab stop.
  LCreateParamTable::ParamMap params;
  for (const auto& [id, value] : recipe.params) params[id.c_str()] = {value.c_str(), u"string"};
  list->SetCreateParams(LCreateParamTable::Create(params));
  return list;
}

// A test application with a control factory and a headless 300 x 300 window (ControlWindow).
class ListWindow {
 public:
  ListWindow() : app(new LTestApplication()), factory(LControlFactory::Create(u"Test")) {
    app->SetControlFactory(factory);
    window = std::make_unique<ControlWindow>();
  }
  ~ListWindow() {
    window.reset();
    app->SetControlFactory(nullptr);
  }
  ListWindow(const ListWindow&) = delete;
  ListWindow& operator=(const ListWindow&) = delete;

  // The list under the window's top control, made by the factory.
  RCPtr<LListBox> Make(const ListRecipe& recipe) {
    const RCPtr<LControl> control = factory->CreateControl(DescribeList(recipe), window->top);
    return RCPtr<LListBox>(dynamic_cast<LListBox*>(control.Get()));
  }

  RCPtr<LTestApplication> app;
  RCPtr<LControlFactory> factory;
  std::unique_ptr<ControlWindow> window;
};

// The texts of the list's items.
inline std::vector<std::u16string> ItemTexts(const LListBox& list) {
  std::vector<std::u16string> texts;
  for (ULONG index = 0; index < list.GetItemCount(); ++index) {
    const ConstRCPtr<LTaggableObject>& item = list.GetItemAt(index);
    texts.emplace_back(item ? item->ToString().GetCString() : u"");
  }
  return texts;
}

}  // namespace Qv::Testing
