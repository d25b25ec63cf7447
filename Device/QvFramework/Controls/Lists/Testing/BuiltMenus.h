// Menu buttons and menu bars made by the control factory from descriptors built in code, as a
// skin file would give them: combo menus of four looks with a "popupMenu" child (a popup of
// checked menu rows, 20 high, opening below the button), and main menus holding such combo menus,
// a "templateMenu" and a string table; in the headless window of the list tests. Used by the
// combo-menu and main-menu tests and the menu fuzz target.
#pragma once

#include "Device/QvFramework/Controls/Lists/ComboMenu.h"
#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Controls/Lists/MenuListBoxItem.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Device/QvFramework/Controls/Lists/Testing/BuiltLists.h"
#include "Device/QvFramework/Controls/Menus/MenuDescriptor.h"

#include <string>
#include <vector>

namespace Qv::Testing {

// A popup menu "popupMenu" of menuWidth x 100 below its button, drawn outside it.
inline RCPtr<LControlDescriptor> DescribeButtonPopup(double menuWidth) {
  ListRecipe recipe = CheckedListRecipe();
  recipe.name = u"popupMenu";
  recipe.width = menuWidth;
  recipe.listCreate = &LControl::Create<LPopupMenu>;
  recipe.rowCreate = &LControl::Create<LMenuListBoxItem>;
  const RCPtr<LControlDescriptor> popup = DescribeList(recipe);
  const RCPtr<LLayoutDescriptor> layout(new LLayoutDescriptor());
  At(0, 0, menuWidth, 100)(*layout);
  layout->Clip = false;
  layout->YPosition.RelativeOffset = 1.0f;
  popup->SetLayoutDescriptor(layout);
  return popup;
}

// A combo menu of 60 x 20 at x with its popup menu (none when menuWidth is 0).
inline RCPtr<LControlDescriptor> DescribeComboMenu(const char16_t* name, double x, double menuWidth = 100) {
  const RCPtr<LControlDescriptor> button =
      DescribeListPart(name, &LControl::Create<LComboMenu>, At(x, 0, 60, 20), 4);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  if (menuWidth > 0) children.AddItem(DescribeButtonPopup(menuWidth));
  button->GetSkin()->SetSubControls(children);
  // Focusable by its tab stop, as a skin's button is.
  button->SetCreateParams(LCreateParamTable::Create({}));
  return button;
}

inline RCPtr<LComboMenu> MakeComboMenu(ListWindow& windows, const RCPtr<LControl>& parent, const char16_t* name,
                                       double x, double menuWidth = 100) {
  const RCPtr<LControl> control = windows.factory->CreateControl(DescribeComboMenu(name, x, menuWidth), parent);
  return RCPtr<LComboMenu>(dynamic_cast<LComboMenu*>(control.Get()));
}

// A menu of leaf entries "<n>.<id>" = text.
inline RCPtr<LMenuDescriptor> MenuOfEntries(const TextPairs& entries) {
  LMenuDescriptor::StringPairs pairs;
  for (const auto& [id, text] : entries) pairs.AddItem({id.c_str(), text.c_str()});
  return LMenuDescriptor::CreateFromStringPairs(pairs);
}

struct MainMenuRecipe {
  // The skin's own top menus, 60 apart from x 0.
  std::vector<std::u16string> fixedMenus = {u"skin1", u"skin2"};
  // A "templateMenu" child after them; its class.
  bool withTemplate = true;
  LControlDescriptor::CreateFunction templateCreate = &LControl::Create<LComboMenu>;
  // The bar's string table.
  TextPairs strings;
};

inline RCPtr<LControlDescriptor> DescribeMainMenu(const MainMenuRecipe& recipe) {
  const RCPtr<LControlDescriptor> bar =
      DescribeListPart(u"mainMenu", &LControl::Create<LMainMenu>, At(0, 0, 300, 20), 1);
  RCPtrArray<LControlDescriptor, 1, 0> children;
  double x = 0;
  for (const std::u16string& name : recipe.fixedMenus) {
    children.AddItem(DescribeComboMenu(name.c_str(), x));
    x += 60;
  }
  if (recipe.withTemplate) {
    const RCPtr<LControlDescriptor> templateMenu = DescribeComboMenu(u"templateMenu", x);
    templateMenu->SetCreateFunction(recipe.templateCreate);
    children.AddItem(templateMenu);
  }
  bar->GetSkin()->SetSubControls(children);
  if (!recipe.strings.empty()) {
    LStringTable::EntryMap entries;
    for (const auto& [id, text] : recipe.strings) entries[id.c_str()] = LStringTable::Entry{text.c_str(), {{9, text.c_str()}}};
    bar->SetStringTable(LStringTable::Create(entries));
  }
  return bar;
}

inline RCPtr<LMainMenu> MakeMainMenu(ListWindow& windows, const MainMenuRecipe& recipe) {
  const RCPtr<LControl> control = windows.factory->CreateControl(DescribeMainMenu(recipe), windows.window->top);
  return RCPtr<LMainMenu>(dynamic_cast<LMainMenu*>(control.Get()));
}

}  // namespace Qv::Testing
