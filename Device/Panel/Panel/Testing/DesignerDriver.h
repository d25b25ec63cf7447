// The designer in the Panel's application of a PanelSession, driven as a user drives it with
// xdotool: the application editor opened by its hot key, menus clicked open and their rows clicked,
// a control editor's pages brought into view by the wheel, text typed into its boxes. The caller
// has made the designer's layers and given the skin root. UI thread, as the session.
// GoogleTest before Xlib (in the tests that include this), whose None macro would rewrite theirs.
#pragma once

#include "Device/Panel/Panel/Testing/PanelSession.h"
#include "Device/QvFramework/Controls/AppEditDlg.h"
#include "Device/QvFramework/Controls/Containers/ScrollView.h"
#include "Device/QvFramework/Controls/ControlEditDlg.h"
#include "Device/QvFramework/Controls/Layout/TabControl.h"
#include "Device/QvFramework/Controls/Lists/ComboMenu.h"
#include "Device/QvFramework/Controls/Lists/MainMenu.h"
#include "Device/QvFramework/Controls/Lists/MenuListBoxItem.h"
#include "Device/QvFramework/Controls/Lists/PopupMenu.h"
#include "Platform/GdiPlus/Testing/PngWriter.h"

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace PanelTesting {

class DesignerDriver {
 public:
  explicit DesignerDriver(PanelSession& panel) : panel_(panel) {}

  // Ctrl+Shift+D in the Panel's window until the application editor shows, pressed again as a
  // user would when a loaded machine let a wait run out; null when it never shows.
  Qv::RCPtr<Qv::LAppEditDlg> OpenApplicationEditor() {
    for (int press = 0; press < 3 && !Qv::LAppEditDlg::GetOpen(); ++press) {
      if (panel_.WaitForKeyboard()) panel_.Key("ctrl+shift+d");
      panel_.Until([] { return static_cast<bool>(Qv::LAppEditDlg::GetOpen()); });
    }
    return Qv::LAppEditDlg::GetOpen() && panel_.Settle() ? Qv::LAppEditDlg::GetOpen() : nullptr;
  }

  // The application editor's go-to-child submenu (the second menu's second entry) opened by the
  // pointer, and the row of the root's name clicked: the control editor that opens.
  Qv::RCPtr<Qv::LControlEditDlg> OpenControlEditorFromChildMenu(const Qv::LAppEditDlg& editor, const char16_t* name) {
    const Qv::RCPtr<Qv::LComboMenu> menu = editor.GetMainMenu() ? editor.GetMainMenu()->GetTopMenuControl(1) : nullptr;
    if (!menu || !ClickOn(editor, *menu) || !menu->IsShowingDropDown()) return nullptr;
    const Qv::RCPtr<Qv::LPopupMenu> popup = menu->GetPopupMenu();
    const Qv::RCPtr<Qv::LMenuListBoxItem> entry = popup->GetMenuRow(1);
    // The pointer resting on the entry opens its submenu.
    if (!entry || !MoveOnto(editor, *entry) || !panel_.Until([&] { return static_cast<bool>(popup->GetOpenSubmenu()); })) {
      return nullptr;
    }
    const Qv::RCPtr<Qv::LPopupMenu> submenu = popup->GetOpenSubmenu();
    for (ULONG row = 0;; ++row) {
      const Qv::RCPtr<Qv::LMenuListBoxItem> item = submenu->GetMenuRow(row);
      if (!item) return nullptr;
      if (!(item->GetText() == name)) continue;
      if (!ClickOn(editor, *item)) return nullptr;
      for (ULONG open = 0; open < Qv::LControlEditDlg::GetOpenEditors().GetCount(); ++open) {
        const Qv::RCPtr<Qv::LControlEditDlg>& dialog = Qv::LControlEditDlg::GetOpenEditors().GetAt(open);
        const Qv::RCPtr<Qv::LControlDescriptor>& edited = dialog->GetEditedDescriptor();
        if (edited && edited->GetName() == name) return dialog;
      }
      return nullptr;
    }
  }

  // The menu bar's menu clicked open and its row clicked.
  bool ChooseMenuRow(const Qv::LControl& dialog, const Qv::LMainMenu& bar, LONG menuIndex, ULONG row) {
    const Qv::RCPtr<Qv::LComboMenu> menu = bar.GetTopMenuControl(menuIndex);
    if (!menu || !ClickOn(dialog, *menu) || !menu->IsShowingDropDown()) return false;
    const Qv::RCPtr<Qv::LMenuListBoxItem> item = menu->GetPopupMenu()->GetMenuRow(row);
    return item && ClickOn(dialog, *item);
  }

  // The look-list page's tab clicked, then its original look's tab: that look's text panel.
  Qv::RCPtr<Qv::LControl> ShowOriginalLookText(const Qv::LControlEditDlg& dialog) {
    auto* tabs = dynamic_cast<Qv::LTabControl*>(dialog.GetChild(u"tabControl").Get());
    const Qv::RCPtr<Qv::LControl> pageTab = ChildOnPath(dialog.GetChild(u"tabControl"), {u"buttonHolder", u"looklist"});
    if (tabs == nullptr || !pageTab || !ClickOn(dialog, *pageTab)) return nullptr;
    const Qv::RCPtr<Qv::LControl> page = tabs->GetPage(u"looklist");
    const Qv::RCPtr<Qv::LControl> lookTabs = page ? page->GetChild(u"tabControl") : nullptr;
    const Qv::RCPtr<Qv::LControl> lookTab = ChildOnPath(lookTabs, {u"buttonHolder", u"originalLook"});
    if (!lookTab || !ScrollIntoView(dialog, *lookTab) || !ClickOn(dialog, *lookTab)) return nullptr;
    return ChildOnPath(lookTabs, {u"pageHolder", u"originalLook", u"panelTextDescriptor"});
  }

  // The wheel turned over the scroll view that scrolls the control until the whole control is in
  // the part of that view the dialog shows.
  bool ScrollIntoView(const Qv::LControl& dialog, const Qv::LControl& control) {
    Qv::RCPtr<Qv::LControl> view = control.GetParent();
    const auto scrolls = [](const Qv::LControl& candidate) {
      const auto* scrollView = dynamic_cast<const Qv::LScrollView*>(&candidate);
      return scrollView != nullptr && scrollView->IsScrollBarShown(1);
    };
    while (view && !scrolls(*view)) view = view->GetParent();
    for (int turn = 0; turn < 100; ++turn) {
      const WindowArea area = PanelSession::AreaOf(control);
      const WindowArea shown = view ? PanelSession::AreaOf(*view) : WindowArea{0, 0, 0, 0};
      const int top = view ? std::max(shown.y, 0) : 0;
      const int bottom = std::min(view ? shown.y + shown.height : area.y + area.height, Height(dialog));
      if (area.y >= top && area.y + area.height <= bottom) return true;
      if (!view) return false;
      const char* wheel = area.y < top ? "4" : "5";
      if (!Pointer(dialog, {"mousemove", "--window", "", std::to_string(shown.x + shown.width / 2),
                            std::to_string((top + bottom) / 2), "click", wheel})) {
        return false;
      }
    }
    return false;
  }

  // The dialog's window moved to the screen's top left, as a user moves a tall window to reach
  // its bottom: a point off the screen can be neither pointed at nor clicked.
  bool MoveToTopLeft(const Qv::LControl& dialog) {
    return Pointer(dialog, {"windowmove", "--sync", "", "0", "0"});
  }

  // A click in the middle of the control, in the X window of the dialog holding it.
  bool ClickOn(const Qv::LControl& dialog, const Qv::LControl& control) {
    const WindowArea area = PanelSession::AreaOf(control);
    return Pointer(dialog, {"mousemove", "--window", "", std::to_string(area.x + area.width / 2),
                            std::to_string(area.y + area.height / 2), "click", "1"});
  }
  // The pointer moved onto the middle of the control.
  bool MoveOnto(const Qv::LControl& dialog, const Qv::LControl& control) {
    const WindowArea area = PanelSession::AreaOf(control);
    return Pointer(dialog, {"mousemove", "--window", "", std::to_string(area.x + area.width / 2),
                            std::to_string(area.y + area.height / 2)});
  }
  // The box clicked, its text selected and replaced by the typed text, Return pressed.
  bool TypeInto(const Qv::LControl& dialog, const Qv::LControl& box, const std::string& text) {
    return ScrollIntoView(dialog, box) && ClickOn(dialog, box) && panel_.User({"key", "ctrl+a"}) &&
           panel_.User({"type", text}) && panel_.Key("Return");
  }

  // The window of the dialog (or of the Panel's main control) as the server shows it, as a PNG
  // file; false when it cannot be read or written.
  static bool WritePng(const Qv::LControl& top, const std::string& path) {
    std::vector<uint32_t> pixels;
    const HWND window = top.GetRootWindow()->GetWindow();
    RECT client{};
    if (!Platform::Win32::ReadX11WindowPixels(window, pixels) || !GetClientRect(window, &client) ||
        client.right <= 0) {
      return false;
    }
    for (uint32_t& pixel : pixels) pixel |= 0xFF000000u;
    const auto width = static_cast<png_uint_32>(client.right);
    const std::string png =
        Platform::GdiPlus::Testing::EncodeArgb(width, static_cast<png_uint_32>(pixels.size() / width), pixels);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    return !png.empty() && file.write(png.data(), static_cast<std::streamsize>(png.size())).good();
  }

  // The control at the end of the names below the parent; null when one is missing.
  static Qv::RCPtr<Qv::LControl> ChildOnPath(Qv::RCPtr<Qv::LControl> control, std::initializer_list<const char16_t*> names) {
    for (const char16_t* name : names) control = control ? control->GetChild(name) : nullptr;
    return control;
  }

 private:
  static int Height(const Qv::LControl& dialog) { return static_cast<int>(dialog.GetSize().y); }

  // xdotool's words with the dialog's X window put in for each empty word, the dialog's window
  // focused first; then the Panel settles.
  bool Pointer(const Qv::LControl& dialog, std::vector<std::string> words) {
    Display* display = nullptr;
    unsigned long window = 0;
    if (!Platform::Win32::X11WindowOf(dialog.GetRootWindow()->GetWindow(), &display, &window)) return false;
    for (std::string& word : words) {
      if (word.empty()) word = std::to_string(window);
    }
    return panel_.User({"windowfocus", "--sync", std::to_string(window)}) && panel_.User(words);
  }

  PanelSession& panel_;
};

}  // namespace PanelTesting
