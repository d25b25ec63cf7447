// List boxes made by the control factory from descriptors built in code, as a skin file would
// give them: a list with a "templateItem" row (fourteen looks of one colour each, optionally an
// in-place editor) or with numbered rows, in a headless window drawn by a recording renderer. Used
// by the list tests, the list fuzz target and the list benchmark.
#pragma once

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ControlFactory.h"
#include "Device/QvFramework/Controls/Buttons/Button.h"
#include "Device/QvFramework/Controls/Buttons/Testing/BuiltControls.h"
#include "Device/QvFramework/Controls/Containers/Testing/ScrollViewParts.h"
#include "Device/QvFramework/Controls/Lists/CheckedListBox.h"
#include "Device/QvFramework/Controls/Lists/ListBox.h"
#include "Device/QvFramework/Controls/Text/TextBox.h"
#include "Device/QvFramework/Controls/Values/NumericUpDown.h"

#include <memory>
#include <string>
#include <vector>

namespace Qv::Testing {

struct ListRecipe {
  enum Editor { NoEditor, TextBoxEditor, NumericEditor };

  // The list's name and left edge: lists side by side need names of their own.
  std::u16string name = u"list";
  double x = 0;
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
  // The classes of the list and of its rows.
  LControlDescriptor::CreateFunction listCreate = &LControl::Create<LListBox>;
  LControlDescriptor::CreateFunction rowCreate = &LControl::Create<LListBoxItem>;
  // Rows with a button "checkBox" at their left, checkBoxWidth wide and as high as the row.
  bool withCheckBox = false;
  double checkBoxWidth = 12;
  // The rows' create parameters.
  TextPairs rowParams;
  // A fourth look of the list whose parts are this many pictures (the client part the first, the
  // others docked); 0 gives a fourth look without pictures, -1 none.
  LONG checkPictures = -1;
};

// The checked list's recipe: its rows with check boxes.
inline ListRecipe CheckedListRecipe() {
  ListRecipe recipe;
  recipe.listCreate = &LControl::Create<LCheckedListBox>;
  recipe.rowCreate = &LControl::Create<LCheckedListBoxItem>;
  recipe.withCheckBox = true;
  return recipe;
}

// The colour of check picture i: opaque and distinct from the look colours.
inline RGBAColor CheckPictureColor(LONG index) { return RGBAColor(0xFF800000u + static_cast<ULONG>(index)); }

// A look whose client part is picture 0 and whose docked parts are the others, each 4 x 4 of its
// colour; without pictures the client part is a colour fill.
inline RCPtr<LLookDescriptor> CheckPicturesLook(LONG pictures) {
  if (pictures <= 0) return FilledLook(0xFF000000u);
  const DockingSpec fill{DockingSpec::Left | DockingSpec::Top | DockingSpec::Right | DockingSpec::Bottom,
                         0, 0, 0, 0, false, 0, false, 0};
  const auto part = [](LONG index) {
    return LVisualPartDescriptor::GetOrCreate(LBitmap::CreateFilledBitmap(4, 4, CheckPictureColor(index)), Stretch,
                                              1.0f, {});
  };
  Array<ConstRCPtr<LDockedPart>> docked;
  for (LONG index = 1; index < pictures; ++index) docked.AddItem(LDockedPart::Create(part(index), fill));
  return LLookDescriptor::Create(LLookDescriptorBase::GetOrCreate(LDockedPart::Create(part(0), fill),
                                                                  LNonClientList::GetOrCreate(docked), nullptr));
}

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
  const RCPtr<LControlDescriptor> row = DescribeListPart(name, recipe.rowCreate, RowLayout(recipe.rowHeight), 14);
  if (!label.empty()) {
    LStringTable::EntryMap entries;
    entries[u"LABEL"] = LStringTable::Entry{label.c_str(), {{9, label.c_str()}}};
    row->SetStringTable(LStringTable::Create(entries));
  }
  if (!recipe.rowParams.empty()) {
    LCreateParamTable::ParamMap params;
    for (const auto& [id, value] : recipe.rowParams) params[id.c_str()] = {value.c_str(), u"string"};
    row->SetCreateParams(LCreateParamTable::Create(params));
  }
  RCPtrArray<LControlDescriptor, 1, 0> children;
  if (recipe.withCheckBox) {
    children.AddItem(DescribeListPart(u"checkBox", &LControl::Create<LButton>,
                                      At(0, 0, recipe.checkBoxWidth, recipe.rowHeight), 14));
  }
  if (recipe.editor != ListRecipe::NoEditor) {
    const LControlDescriptor::CreateFunction create = recipe.editor == ListRecipe::TextBoxEditor
                                                          ? &LControl::Create<LTextBox>
                                                          : &LControl::Create<LNumericUpDown>;
    children.AddItem(DescribeListPart(u"editable", create, FillClient(), 1));
  }
  if (children.GetCount() > 0) row->GetSkin()->SetSubControls(children);
  return row;
}

inline RCPtr<LControlDescriptor> DescribeList(const ListRecipe& recipe) {
  const RCPtr<LControlDescriptor> list =
      DescribeListPart(recipe.name.c_str(), recipe.listCreate, At(recipe.x, 0, recipe.width, recipe.height), 3);
  if (recipe.checkPictures >= 0) list->GetSkin()->GetLookList()->AddItem(CheckPicturesLook(recipe.checkPictures));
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
  RCPtr<LListBox> Make(const ListRecipe& recipe) { return MakeAs<LListBox>(recipe); }
  template <class T>
  RCPtr<T> MakeAs(const ListRecipe& recipe) {
    const RCPtr<LControl> control = factory->CreateControl(DescribeList(recipe), window->top);
    return RCPtr<T>(dynamic_cast<T*>(control.Get()));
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
