// The gallery program as a user runs it: on the Panel's embedded descriptor on a private X server,
// driven by xdotool (Tab, a click, Alt+F4, the close button, copy and paste keys beside xclip), and
// with arguments it cannot show.
// The X11 tests are skipped where Xvfb or xdotool is missing.
// GoogleTest before Xlib, whose None macro would rewrite GoogleTest's own.
#include <gtest/gtest.h>

#include "Device/Panel/Panel/Testing/ShippedSkinMarks.h"
#include "Platform/Win32/Windows/Testing/X11ProgramTest.h"

#include <X11/Xutil.h>

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace DemoTests {
namespace {

// A control's place as the gallery logs it: "control <name> <x>,<y> <width>x<height>[ focusable]".
struct ControlPlace {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

std::optional<ControlPlace> FindPlace(const std::vector<std::string>& lines, const std::string& name) {
  for (const std::string& line : lines) {
    ControlPlace place;
    char found[128] = {};
    if (std::sscanf(line.c_str(), "control %127s %d,%d %dx%d", found, &place.x, &place.y, &place.width,
                    &place.height) == 5 &&
        name == found) {
      return place;
    }
  }
  return std::nullopt;
}

// A fresh Windows root and state folder for the gallery's runs, and a place for its log; gone with
// the object.
class ScratchRoot {
 public:
  ScratchRoot() {
    char pattern[] = "/tmp/ControlGalleryTest.XXXXXX";
    if (mkdtemp(pattern) == nullptr) return;
    folder_ = pattern;
    std::filesystem::create_directories(folder_ / "windows");
    std::filesystem::create_directories(folder_ / "state");
    setenv("KESTREL_WIN32_ROOT", (folder_ / "windows").c_str(), 1);
    setenv("KESTREL_STATE_DIR", (folder_ / "state").c_str(), 1);
  }
  ~ScratchRoot() {
    if (!folder_.empty()) std::filesystem::remove_all(folder_);
  }
  ScratchRoot(const ScratchRoot&) = delete;
  ScratchRoot& operator=(const ScratchRoot&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
};

class ControlGalleryX11Test : public Platform::Win32::Testing::X11ProgramTest {
 protected:
  // Starts the gallery on the location (the embedded descriptor by default), logging to the file
  // too, and waits for its "ready" and its window.
  void StartGallery(const std::vector<std::string>& location = {"::"}) {
    ASSERT_FALSE(root_.Folder().empty());
    const Platform::Win32::Testing::DisplayEnvironment environment(DisplayName());
    std::vector<std::string> words{CONTROL_GALLERY, "--log", LogFile()};
    words.insert(words.end(), location.begin(), location.end());
    StartProgram(words, environment.Get(), ErrorFile());
    fcntl(output_, F_SETFL, fcntl(output_, F_GETFL) | O_NONBLOCK);
    // Counted in the gallery's own time: on a loaded machine its start may wait long for a processor.
    ASSERT_TRUE(WaitForProgram([&] { return IndexOf("ready") >= 0; })) << Text() << ErrorText();
    ASSERT_TRUE(WaitFor([&] { return (window_ = FindWindowByClass("KestrelControlGallery")) != 0; }))
        << "no gallery window";
  }

  // Starts the gallery on the root control of a copy of the skin folder source, made as
  // C:\Skins\<name> in the Windows root and named by its host path.
  void StartGalleryOnCopy(const char* source, const char* name, const char* control) {
    const std::filesystem::path folder = root_.Folder() / "windows" / "C" / "Skins" / name;
    std::filesystem::create_directories(folder);
    std::filesystem::copy(source, folder, std::filesystem::copy_options::recursive);
    StartGallery({folder.string(), control});
  }

  std::string LogFile() const { return (root_.Folder() / "gallery.log").string(); }
  // Where the gallery's standard error goes, and what it holds so far.
  std::string ErrorFile() const { return (root_.Folder() / "gallery.err").string(); }
  std::string ErrorText() const {
    std::ifstream file(ErrorFile());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  // The lines the gallery wrote so far.
  const std::vector<std::string>& Lines() {
    char buffer[4096];
    for (ssize_t got; (got = read(output_, buffer, sizeof buffer)) > 0;) pending_.append(buffer, got);
    for (size_t end; (end = pending_.find('\n')) != std::string::npos; pending_.erase(0, end + 1)) {
      lines_.push_back(pending_.substr(0, end));
    }
    return lines_;
  }
  std::string Text() {
    std::string text;
    for (const std::string& line : Lines()) text += line + "\n";
    return text;
  }
  // The first line from `from` on that starts with the prefix; -1 when none.
  int IndexOf(const std::string& prefix, size_t from = 0) {
    const std::vector<std::string>& lines = Lines();
    for (size_t index = from; index < lines.size(); ++index) {
      if (lines[index].rfind(prefix, 0) == 0) return static_cast<int>(index);
    }
    return -1;
  }
  // The control the last focus line names; empty without one.
  std::string LastFocus() {
    const std::vector<std::string>& lines = Lines();
    for (size_t index = lines.size(); index-- > 0;) {
      if (lines[index].rfind("focus ", 0) == 0) return lines[index].substr(6);
    }
    return "";
  }

  // Whether the window shows the shipped skin's marks where the main control's layout puts them.
  bool ShowsTheSkinMarks() {
    return WaitFor([&] {
      XImage* image = XGetImage(display_, window_, 0, 0, 324, 200, AllPlanes, ZPixmap);
      if (image == nullptr) return false;
      const bool marked = PanelTesting::ShowsShippedSkinMarks([&](int x, int y) { return XGetPixel(image, x, y); });
      XDestroyImage(image);
      return marked;
    });
  }

  void Xdotool(const std::vector<std::string>& arguments) {
    ASSERT_TRUE(Platform::Win32::Testing::RunXdotool(DisplayName(), arguments));
  }

  ScratchRoot root_;
  ::Window window_ = 0;
  std::string pending_;
  std::vector<std::string> lines_;
};

TEST_F(ControlGalleryX11Test, LogsTabMovingTheFocusAndAClickOnTheSupportButtonThenTheCloseButtonEndsItWithZero) {
  StartGallery();
  const std::optional<ControlPlace> support = FindPlace(Lines(), "buttonSupport");
  ASSERT_TRUE(support) << Text();
  EXPECT_TRUE(ShowsTheSkinMarks());

  // The first keys may come before the window took the focus: Tab again until the focus moves.
  const std::string before = LastFocus();
  ASSERT_FALSE(before.empty() || before == "none") << Text();
  for (int attempt = 0; attempt < 5 && LastFocus() == before; ++attempt) {
    Xdotool({"key", "Tab"});
    WaitFor([&] { return LastFocus() != before; }, std::chrono::seconds(4));
  }
  const std::string after = LastFocus();
  EXPECT_NE(after, before) << Text();
  EXPECT_NE(after, "none");
  EXPECT_GE(IndexOf("key down VKEY_TAB"), 0) << Text();
  const std::optional<ControlPlace> focused = FindPlace(Lines(), after);
  ASSERT_TRUE(focused) << after << " is no control of the tree\n" << Text();

  const size_t clickFrom = Lines().size();
  const int x = support->x + support->width / 2;
  const int y = support->y + support->height / 2;
  Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(x), std::to_string(y), "click", "1"});
  ASSERT_TRUE(WaitFor([&] { return IndexOf("notification NID_LEFT_CLICK from buttonSupport", clickFrom) >= 0; }))
      << Text();
  EXPECT_GE(IndexOf("mouse press 1 at " + std::to_string(x) + "," + std::to_string(y) + " -> ", clickFrom), 0)
      << Text();

  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
  // The log file holds what standard output showed.
  std::ifstream file(LogFile());
  std::stringstream logged;
  logged << file.rdbuf();
  EXPECT_EQ(logged.str(), Text());
}

// Alt+F4 reaches the focused control, whose keys end at the application's hot keys: the exit
// request closes the window and ends the gallery.
TEST_F(ControlGalleryX11Test, AltF4EndsTheGalleryWithZero) {
  StartGallery();
  int exitCode = -1;
  // The first keys may come before the window took the focus: send again until it ends.
  for (int attempt = 0; attempt < 5 && exitCode < 0; ++attempt) {
    Xdotool({"key", "alt+F4"});
    exitCode = WaitForExit(std::chrono::seconds(4));
  }
  EXPECT_EQ(exitCode, 0) << Text();
}

// A skin folder named by its host path inside the Windows root: the gallery shows the root control
// asked for at the descriptor's size.
TEST_F(ControlGalleryX11Test, ShowsTheNamedRootControlOfASkinFolderGivenByItsHostPath) {
  StartGalleryOnCopy(PANEL_SKIN_FOLDER, "Panel", "mainControl");
  EXPECT_GE(IndexOf("control mainControl 0,0 324x200"), 0) << Text();
  XWindowAttributes attributes{};
  ASSERT_NE(XGetWindowAttributes(display_, window_, &attributes), 0);
  EXPECT_EQ(attributes.width, 324);
  EXPECT_EQ(attributes.height, 200);
  EXPECT_TRUE(ShowsTheSkinMarks());
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// The first logged place of the name at or after the line that logs the control `after`.
std::optional<ControlPlace> FindPlaceAfter(const std::vector<std::string>& lines, const std::string& after,
                                           const std::string& name) {
  for (size_t index = 0; index < lines.size(); ++index) {
    if (lines[index].rfind("control " + after + " ", 0) != 0) continue;
    return FindPlace(std::vector<std::string>(lines.begin() + static_cast<long>(index), lines.end()), name);
  }
  return std::nullopt;
}

TEST_F(ControlGalleryX11Test, TheLevelMeterAndProgressBarOverlaysEndWhereTheirLoggedRectanglesEnd) {
  StartGalleryOnCopy(VALUE_CONTROLS_SKIN_FOLDER, "ValueControls", "values");
  struct Case {
    const char* control;
    // The overlay's colour, and the colour of the control's own look beyond it.
    unsigned long overlay, beyond;
    int width;
  };
  // The meter at 0.25 of 200 pixels, the progress bar at 0.45 of 200.
  const Case cases[] = {{"meter", 0xC02020, 0x20C040, 50}, {"progress", 0x2060E0, 0x404040, 90}};
  for (const Case& each : cases) {
    SCOPED_TRACE(each.control);
    const std::optional<ControlPlace> place = FindPlaceAfter(Lines(), each.control, "activeOverlay");
    ASSERT_TRUE(place.has_value()) << Text();
    EXPECT_EQ(place->width, each.width);
    const int y = place->y + place->height / 2;
    const int end = place->x + place->width;
    EXPECT_TRUE(WaitFor([&] {
      XImage* image = XGetImage(display_, window_, 0, 0, 240, 100, AllPlanes, ZPixmap);
      if (image == nullptr) return false;
      const bool ends = (XGetPixel(image, place->x, y) & 0xFFFFFF) == each.overlay &&
                        (XGetPixel(image, end - 1, y) & 0xFFFFFF) == each.overlay &&
                        (XGetPixel(image, end, y) & 0xFFFFFF) == each.beyond;
      XDestroyImage(image);
      return ends;
    })) << "overlay " << place->x << "," << place->y << " " << place->width << "x" << place->height;
  }
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// What `xclip` prints on the test's server, fed `input`; "(failed)" when it fails. Pasting waits
// for the gallery, which answers on its own.
std::string RunXclip(const std::string& display, const std::string& arguments, const std::string& input = "") {
  const std::string command = "DISPLAY=" + display + " xclip -selection clipboard " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), input.empty() ? "r" : "w");
  if (pipe == nullptr) return "(failed)";
  std::string output;
  if (input.empty()) {
    char buffer[512];
    for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  } else {
    fwrite(input.data(), 1, input.size(), pipe);
  }
  const int status = pclose(pipe);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? output : "(failed)";
}

// The fixture skin's string table binds the copy and paste requests to Ctrl+C and Ctrl+V (its text
// box's "LABEL", "h\u00e9llo", is the cue text of the empty box): what another client copied comes
// into the text box, and the box's text, selected with Ctrl+A, goes to the X server's CLIPBOARD,
// where other clients paste it.
TEST_F(ControlGalleryX11Test, CopyAndPasteKeysMoveTheTextBoxsTextThroughTheXClipboard) {
  if (std::system("command -v xclip > /dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
  StartGalleryOnCopy(CLIPBOARD_SKIN_FOLDER, "Clipboard", "clipboardControl");
  // The first keys may come before the window took the focus: Tab until the text box has it.
  for (int attempt = 0; attempt < 5 && LastFocus() != "textBox"; ++attempt) {
    Xdotool({"key", "Tab"});
    WaitFor([&] { return LastFocus() == "textBox"; }, std::chrono::seconds(4));
  }
  ASSERT_EQ(LastFocus(), "textBox") << Text();

  RunXclip(DisplayName(), "-i", "pasted \xE2\x82\xAC");
  // xclip serves the selection from a process of its own, which takes it a moment later.
  ASSERT_TRUE(WaitFor([&] { return RunXclip(DisplayName(), "-o") == "pasted \xE2\x82\xAC"; }));
  const size_t pasteFrom = Lines().size();
  EXPECT_TRUE(WaitFor([&] {
    Xdotool({"key", "ctrl+v"});
    return WaitFor([&] { return IndexOf("notification NID_TEXTBOX_TEXT_CHANGE from textBox", pasteFrom) >= 0; },
                   std::chrono::seconds(2));
  })) << Text();
  // A character typed after it, so that only the gallery can serve what is copied out.
  const size_t typedFrom = Lines().size();
  Xdotool({"key", "x"});
  EXPECT_TRUE(WaitFor([&] { return IndexOf("notification NID_TEXTBOX_TEXT_CHANGE from textBox", typedFrom) >= 0; }))
      << Text();

  // Copied out: a key may come before the one before it is through, so the keys again until the
  // text is out.
  EXPECT_TRUE(WaitFor([&] {
    Xdotool({"key", "ctrl+a"});
    Xdotool({"key", "ctrl+c"});
    return RunXclip(DisplayName(), "-o") == "pasted \xE2\x82\xACx";
  })) << RunXclip(DisplayName(), "-o") << "\n" << Text();

  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// Lines from `from` on that start with the prefix.
int CountFrom(const std::vector<std::string>& lines, const std::string& prefix, size_t from) {
  int count = 0;
  for (size_t index = from; index < lines.size(); ++index) count += lines[index].rfind(prefix, 0) == 0 ? 1 : 0;
  return count;
}

// A list of fifty items from its string table, shown through rows cloned from its template: a
// click selects a row, Down twice moves the selection, Return activates it, and the wheel scrolls
// by whole rows.
TEST_F(ControlGalleryX11Test, AListOfFiftyItemsFollowsAClickTheKeysAndTheWheel) {
  StartGalleryOnCopy(LIST_SKIN_FOLDER, "Lists", "lists");
  const std::optional<ControlPlace> list = FindPlace(Lines(), "list");
  ASSERT_TRUE(list.has_value()) << Text();
  const std::string window = std::to_string(window_);
  const size_t clickFrom = Lines().size();
  Xdotool({"mousemove", "--window", window, std::to_string(list->x + 40), std::to_string(list->y + 30), "click", "1"});
  ASSERT_TRUE(WaitFor([&] { return LastFocus() == "list"; })) << Text();
  Xdotool({"key", "Down"});
  Xdotool({"key", "Down"});
  Xdotool({"key", "Return"});
  EXPECT_TRUE(WaitFor([&] { return IndexOf("notification NID_ITEM_ACTIVATED from list", clickFrom) >= 0; })) << Text();
  EXPECT_EQ(CountFrom(Lines(), "notification NID_SELECTION_CHANGE from list", clickFrom), 3) << Text();
  EXPECT_EQ(CountFrom(Lines(), "notification NID_ITEM_ACTIVATED from list", clickFrom), 1);

  const size_t wheelFrom = Lines().size();
  Xdotool({"click", "5"});
  ASSERT_TRUE(WaitFor([&] { return IndexOf("notification NID_SCROLL_OFFSET_CHANGE from list at 0,", wheelFrom) >= 0; }))
      << Text();
  const std::string& scrolled = Lines()[static_cast<size_t>(IndexOf("notification NID_SCROLL_OFFSET_CHANGE from list", wheelFrom))];
  const int offset = std::stoi(scrolled.substr(scrolled.rfind(',') + 1));
  EXPECT_GT(offset, 0);
  EXPECT_EQ(offset % 20, 0) << "whole rows of 20 pixels: " << scrolled;
  // The picture stays in the test's working folder (the build's), as the user saw the list.
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery list-gallery.png").c_str()),
            0);
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// The pixel the window shows at the point, 0xRRGGBB; 0xFFFFFFFF when it cannot be read.
unsigned long PixelAt(Display* display, ::Window window, int x, int y) {
  XImage* image = XGetImage(display, window, x, y, 1, 1, AllPlanes, ZPixmap);
  if (image == nullptr) return 0xFFFFFFFFul;
  const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFFul;
  XDestroyImage(image);
  return pixel;
}

// A combo box of three "ITEM." entries, its first selected at creation: a click opens its list
// below the box with the selection's row lit, a choice in the list commits one selection change
// and closes it, the same choice again commits none, and Escape closes the open list.
TEST_F(ControlGalleryX11Test, AComboBoxOpensBelowItselfCommitsAChoiceOnceAndClosesOnEscape) {
  StartGalleryOnCopy(COMBO_SKIN_FOLDER, "Combos", "combos");
  const std::optional<ControlPlace> combo = FindPlace(Lines(), "combo");
  ASSERT_TRUE(combo.has_value()) << Text();
  const std::string window = std::to_string(window_);
  const int boxX = combo->x + 20;
  const int boxY = combo->y + combo->height / 2;
  // Rows of 20 from the box's bottom; the lit row is the fixture's "Row.Selected", the list's own
  // face "List.Background", the panel under a closed list "Gallery.Background".
  const int listTop = combo->y + combo->height;
  const auto rowY = [&](int row) { return listTop + row * 20 + 10; };
  constexpr unsigned long Lit = 0x2060E0;
  const unsigned long closed = PixelAt(display_, window_, boxX, rowY(0));
  ASSERT_NE(closed, Lit);
  const auto open = [&] {
    Xdotool({"mousemove", "--window", window, std::to_string(boxX), std::to_string(boxY), "click", "1"});
    return WaitFor([&] { return PixelAt(display_, window_, boxX, rowY(0)) != closed; });
  };
  const auto closedAgain = [&] { return WaitFor([&] { return PixelAt(display_, window_, boxX, rowY(0)) == closed; }); };

  ASSERT_TRUE(open()) << Text();
  EXPECT_TRUE(WaitFor([&] { return PixelAt(display_, window_, boxX, rowY(0)) == Lit; }))
      << std::hex << PixelAt(display_, window_, boxX, rowY(0)) << ": the selected first item's row below the box";
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery combo-gallery.png").c_str()),
            0);

  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) ASSERT_TRUE(open()) << Text();
    const size_t chooseFrom = Lines().size();
    Xdotool({"mousemove", "--window", window, std::to_string(boxX), std::to_string(rowY(2))});
    EXPECT_TRUE(WaitFor([&] { return PixelAt(display_, window_, boxX, rowY(2)) == Lit; })) << "the row under the pointer lit";
    Xdotool({"click", "1"});
    EXPECT_TRUE(closedAgain()) << Text();
    // The choice is through once the list is gone: what it sent is logged by then.
    EXPECT_EQ(CountFrom(Lines(), "notification NID_SELECTION_CHANGE from combo", chooseFrom), round == 0 ? 1 : 0)
        << Text();
  }

  ASSERT_TRUE(open()) << Text();
  Xdotool({"key", "Escape"});
  EXPECT_TRUE(closedAgain()) << Text();
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// On the embedded descriptor a click on the sample-rate combo box opens its list, drawn by the
// list skin the descriptor ships.
TEST_F(ControlGalleryX11Test, TheSampleRateComboBoxOfTheEmbeddedDescriptorOpensItsList) {
  StartGallery();
  const std::optional<ControlPlace> combo = FindPlace(Lines(), "comboBoxSampleRate");
  ASSERT_TRUE(combo.has_value()) << Text();
  const PanelTesting::ShippedSkinMark& mark = PanelTesting::OpenedSampleRateListMark;
  EXPECT_NE(PixelAt(display_, window_, mark.x, mark.y), mark.colour) << "closed, no list shows";
  Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(combo->x + 20),
           std::to_string(combo->y + combo->height / 2), "click", "1"});
  EXPECT_TRUE(WaitFor([&] { return PixelAt(display_, window_, mark.x, mark.y) == mark.colour; }))
      << std::hex << PixelAt(display_, window_, mark.x, mark.y) << ": " << mark.what << "\n" << Text();
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery panel-combo.png").c_str()),
            0);
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// The fixture's root control of 1024 x 768 carries a context menu of five 20-pixel rows in its
// string table, shown by a popup 200 wide with the face colour; "More" holds a submenu. A right
// click near the bottom-right corner opens the menu shifted to end at the window's edges, a rest
// on "More" opens the submenu left of it, and Return on "Open" sends the entry's command.
TEST_F(ControlGalleryX11Test, ARightClickOpensTheStringTablesMenuInsideTheWindowWithItsSubmenuAndCommand) {
  StartGalleryOnCopy(MENU_SKIN_FOLDER, "Menus", "menus");
  EXPECT_GE(IndexOf("control menus 0,0 1024x768"), 0) << Text();
  constexpr unsigned long Background = 0xE0E0E0;
  constexpr unsigned long Face = 0xF8F0D0;
  constexpr unsigned long Lit = 0x3060C0;
  const std::string window = std::to_string(window_);
  const auto pixel = [&](int x, int y) { return PixelAt(display_, window_, x, y); };
  ASSERT_EQ(pixel(824, 668), Background);

  Xdotool({"mousemove", "--window", window, "900", "700", "click", "3"});
  // 200 x 100 at the pointer would leave the window: it ends at the right and bottom edges.
  EXPECT_TRUE(WaitFor([&] { return pixel(824, 668) == Face && pixel(1023, 767) == Face; }))
      << std::hex << pixel(824, 668) << " " << pixel(1023, 767) << "\n" << Text();
  EXPECT_EQ(pixel(823, 668), Background);
  EXPECT_EQ(pixel(824, 667), Background);
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery context-menu-gallery.png").c_str()),
            0);

  // "More", the second row; its submenu opens left of the menu, its first row level with "More".
  Xdotool({"mousemove", "--window", window, "924", "698"});
  EXPECT_TRUE(WaitFor([&] { return pixel(830, 698) == Lit; })) << std::hex << pixel(830, 698);
  usleep(300 * 1000);
  EXPECT_TRUE(WaitFor([&] { return pixel(823, 700) == Face; })) << std::hex << pixel(823, 700) << ": no submenu";
  EXPECT_EQ(pixel(823, 687), Background) << "the submenu starts level with its entry";
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery context-submenu-gallery.png").c_str()),
            0);

  Xdotool({"mousemove", "--window", window, "924", "678"});
  EXPECT_TRUE(WaitFor([&] { return pixel(830, 678) == Lit; })) << std::hex << pixel(830, 678);
  // The first keys may come before the window took the focus: Return again until the command came.
  for (int attempt = 0; attempt < 5 && IndexOf("menu NID_A index 0") < 0; ++attempt) {
    Xdotool({"key", "Return"});
    WaitFor([&] { return IndexOf("menu NID_A index 0") >= 0; }, std::chrono::seconds(4));
  }
  EXPECT_GE(IndexOf("menu NID_A index 0"), 0) << Text();
  EXPECT_TRUE(WaitFor([&] { return pixel(824, 668) == Background && pixel(823, 700) == Background; }))
      << "the menu and its submenu are gone";
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// The fixture's menu bar takes its top menus "File" and "View" from its string table, made from its
// template at the bar's left, each opening a menu 160 wide of two 20-pixel rows below it; a text
// box lies below. With the text box focused, a click on "File" opens its menu; the pointer moving
// onto "View" closes it and opens View's without a press. Choosing "Fit" there posts the command to
// the window's queue, whose idle step delivers it, and gives the focus back to the text box.
TEST_F(ControlGalleryX11Test, TheMenuBarFollowsThePointerFromFileToViewAndGivesTheFocusBackToTheTextBox) {
  StartGalleryOnCopy(MAIN_MENU_SKIN_FOLDER, "MainMenu", "mainMenus");
  const std::optional<ControlPlace> file = FindPlace(Lines(), "File");
  const std::optional<ControlPlace> view = FindPlace(Lines(), "View");
  const std::optional<ControlPlace> text = FindPlace(Lines(), "textBox");
  ASSERT_TRUE(file && view && text) << Text();
  EXPECT_EQ(view->x, file->x + file->width) << "View right of File";
  constexpr unsigned long Background = 0xE0E0E0;
  constexpr unsigned long Face = 0xF8F0D0;
  constexpr unsigned long Lit = 0x3060C0;
  const std::string window = std::to_string(window_);
  const auto pixel = [&](int x, int y) { return PixelAt(display_, window_, x, y); };
  const auto moveTo = [&](int x, int y) {
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y)});
  };
  // Below the bar, left of the text: in File's menu only, and in View's menu only.
  const int rowY = file->y + file->height + 30;
  const int inFileOnly = file->x + 2;
  const int inViewOnly = view->x + 150;
  ASSERT_GT(inViewOnly, file->x + 160);
  const auto shows = [&](unsigned long fileMenu, unsigned long viewMenu) {
    return WaitFor([&] { return pixel(inFileOnly, rowY) == fileMenu && pixel(inViewOnly, rowY) == viewMenu; });
  };
  ASSERT_EQ(pixel(inFileOnly, rowY), Background);

  moveTo(text->x + 10, text->y + 10);
  Xdotool({"click", "1"});
  ASSERT_TRUE(WaitFor([&] { return LastFocus() == "textBox"; })) << Text();
  const size_t menuFrom = Lines().size();
  moveTo(file->x + 20, file->y + 10);
  Xdotool({"click", "1"});
  EXPECT_TRUE(shows(Face, Background)) << std::hex << pixel(inFileOnly, rowY) << " " << pixel(inViewOnly, rowY);
  ASSERT_TRUE(WaitFor([&] { return LastFocus() != "textBox"; })) << "the open menu takes the keys\n" << Text();
  moveTo(view->x + 20, view->y + 10);
  EXPECT_TRUE(shows(Background, Face)) << std::hex << pixel(inFileOnly, rowY) << " " << pixel(inViewOnly, rowY);
  // The picture stays in the test's working folder (the build's), as the user saw the menu.
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery main-menu-gallery.png").c_str()),
            0);

  // "Fit", View's second row, lit under the pointer.
  moveTo(view->x + 20, rowY);
  EXPECT_TRUE(WaitFor([&] { return pixel(view->x + 100, rowY) == Lit; })) << std::hex << pixel(view->x + 100, rowY);
  Xdotool({"click", "1"});
  EXPECT_TRUE(WaitFor([&] { return IndexOf("window command NID_VIEW_FIT index 1", menuFrom) >= 0; })) << Text();
  EXPECT_EQ(IndexOf("menu NID_VIEW_FIT", menuFrom), -1) << "no direct delivery: " << Text();
  EXPECT_TRUE(WaitFor([&] { return LastFocus() == "textBox"; })) << Text();
  EXPECT_TRUE(shows(Background, Background)) << "the chosen command closes the menu";
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// The gallery fills the fixture's empty table with the top control's children (name, class) and
// its empty tree with the whole control tree, collapsed. An expander click shows the top control's
// children, indented; a click selects the table's first row, and header clicks sort the rows by
// name, case-blind, ascending then descending, the selection going with its row in both columns;
// Down and Return activate the next row, which the table sends with its column and item. Down
// moves in the tree too.
TEST_F(ControlGalleryX11Test, AnExpanderClickShowsANodesChildrenAndHeaderClicksSortTheTable) {
  StartGalleryOnCopy(TABLE_TREE_SKIN_FOLDER, "TableTree", "views");
  const std::optional<ControlPlace> tree = FindPlace(Lines(), "tree");
  const std::optional<ControlPlace> name = FindPlace(Lines(), "listboxNoScroll1");
  const std::optional<ControlPlace> kind = FindPlace(Lines(), "listboxNoScroll2");
  const std::optional<ControlPlace> header = FindPlace(Lines(), "buttonColumnHeader1");
  ASSERT_TRUE(tree && name && kind && header) << Text();
  const std::string window = std::to_string(window_);
  const auto click = [&](int x, int y) {
    Xdotool({"mousemove", "--window", window, std::to_string(x), std::to_string(y), "click", "1"});
  };
  // Whether the pixels show the colours (the skin's: rows white, the tree's ground grey, a
  // selected row blue), waiting for the window to draw them.
  struct Pixel {
    int x, y;
    unsigned long color;
  };
  const auto shows = [&](std::initializer_list<Pixel> pixels) {
    return WaitFor([&] {
      XImage* image = XGetImage(display_, window_, 0, 0, 400, 240, AllPlanes, ZPixmap);
      if (image == nullptr) return false;
      bool all = true;
      for (const Pixel& pixel : pixels) all = all && (XGetPixel(image, pixel.x, pixel.y) & 0xFFFFFF) == pixel.color;
      XDestroyImage(image);
      return all;
    });
  };
  constexpr unsigned long white = 0xFFFFFF, ground = 0xC8D0D8, selected = 0x2060E0;
  // Rows 20 high; the tree's rows past its left edge by a 12-pixel expander per level.
  const auto treeRow = [&](int row) { return tree->y + 20 * row + 10; };
  EXPECT_TRUE(shows({{tree->x + 4, treeRow(1), white}, {tree->x + 4, treeRow(3), white}}))
      << "collapsed: rows past the top control fill the width";
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() +
                         "' KestrelControlGallery table-tree-gallery-before.png")
                            .c_str()),
            0);

  const size_t expandFrom = Lines().size();
  click(tree->x + 6, treeRow(0));
  EXPECT_TRUE(WaitFor([&] { return IndexOf("notification NID_ITEM_CHECK_CHANGE from tree", expandFrom) >= 0; }))
      << Text();
  EXPECT_TRUE(shows({{tree->x + 4, treeRow(1), ground},
                     {tree->x + 4, treeRow(2), ground},
                     {tree->x + 4, treeRow(3), ground},
                     {tree->x + 4, treeRow(4), white}}))
      << "the three children of the top control, one level in";
  // The click selected the top control's row; Down moves to its first child.
  Xdotool({"key", "Down"});
  EXPECT_TRUE(shows({{tree->x + tree->width - 10, treeRow(1) + 8, selected}})) << Text();

  // Rows: tree, table, Toolbar; by name case-blind: table, Toolbar, tree.
  // Below the rows' text, which may reach the column's right edge.
  const auto tableRow = [&](int row) { return name->y + 20 * row + 18; };
  const auto selectedRow = [&](int row, int other) {
    return shows({{name->x + 90, tableRow(row), selected},
                  {kind->x + 90, tableRow(row), selected},
                  {name->x + 90, tableRow(other), white}});
  };
  click(name->x + 90, tableRow(0));
  EXPECT_TRUE(selectedRow(0, 2)) << Text();
  const size_t sortFrom = Lines().size();
  click(header->x + header->width / 2, header->y + header->height / 2);
  EXPECT_TRUE(WaitFor([&] { return IndexOf("notification NID_LEFT_CLICK from buttonColumnHeader1", sortFrom) >= 0; }))
      << Text();
  EXPECT_TRUE(selectedRow(2, 0)) << "ascending: the tree's row last";
  EXPECT_EQ(IndexOf("notification NID_SELECTION_CHANGE from table", sortFrom), -1) << Text();
  click(header->x + header->width / 2, header->y + header->height / 2);
  EXPECT_TRUE(selectedRow(0, 2)) << "descending: the tree's row first";

  const size_t keysFrom = Lines().size();
  Xdotool({"key", "Down"});
  Xdotool({"key", "Return"});
  EXPECT_TRUE(WaitFor([&] {
    return IndexOf("notification NID_ITEM_ACTIVATED from table with column 0 item 1", keysFrom) >= 0;
  })) << Text();
  EXPECT_TRUE(selectedRow(1, 0));
  // The pictures stay in the test's working folder (the build's), as the user saw the lists before
  // and after.
  EXPECT_EQ(
      std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery table-tree-gallery.png").c_str()),
      0);
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// Runs the gallery through the shell without display, its standard error with its output: the
// exit code, and the output in `output`.
int RunGallery(const std::string& arguments, std::string& output) {
  const std::string command = "env -u DISPLAY '" CONTROL_GALLERY "' " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[512];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ControlGalleryArgumentsTest, WhatItCannotShowIsNamedAndEndsWithOne) {
  const ScratchRoot root;
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {":: noSuchControl", "ControlGallery: no root control named noSuchControl in ::; its root controls: "},
      {"'C:\\NoSuchSkins'", "ControlGallery: no descriptor could be loaded from C:\\NoSuchSkins"},
      {"", "ControlGallery: no descriptor location"},
      {"::", "ControlGallery: no X display to show the control on"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string output;
    EXPECT_EQ(RunGallery(c.arguments, output), 1);
    EXPECT_NE(output.find(c.message), std::string::npos) << output;
  }
}

// The designer probe: the rename dialog of the Panel's skin folder's designer skin, the folder made
// the skin root. OK shows its disabled face until a name is typed into the new name, then its
// normal face; the picture stays in the test's working folder.
TEST_F(ControlGalleryX11Test, ShowsADesignerTemplateOfASkinRootThatTypedInputEnables) {
  const std::filesystem::path folder = root_.Folder() / "windows" / "C" / "Skins" / "Panel";
  std::filesystem::create_directories(folder);
  std::filesystem::copy(PANEL_SKIN_FOLDER, folder, std::filesystem::copy_options::recursive);
  StartGallery({folder.string(), "dialogRenameSkin", "--designer"});
  EXPECT_GE(IndexOf("control dialogRenameSkin 0,0 360x192"), 0) << Text();
  const std::optional<ControlPlace> newName = FindPlace(Lines(), "textBoxNewSkinName");
  const std::optional<ControlPlace> ok = FindPlace(Lines(), "buttonOK");
  ASSERT_TRUE(newName.has_value() && ok.has_value()) << Text();
  // Inside OK's frame, left of its label: the designer skin's disabled and normal button faces.
  constexpr unsigned long Disabled = 0xF4F4F4;
  constexpr unsigned long Normal = 0xE4E4E4;
  const auto face = [&] { return PixelAt(display_, window_, ok->x + 4, ok->y + 4); };
  EXPECT_TRUE(WaitFor([&] { return face() == Disabled; })) << std::hex << face();
  const std::string window = std::to_string(window_);
  Xdotool({"mousemove", "--window", window, std::to_string(newName->x + 20), std::to_string(newName->y + newName->height / 2),
           "click", "1"});
  ASSERT_TRUE(WaitFor([&] { return LastFocus() == "textBoxNewSkinName"; })) << Text();
  Xdotool({"type", "Night"});
  EXPECT_TRUE(WaitFor([&] { return face() == Normal; })) << std::hex << face() << "\n" << Text();
  EXPECT_GE(IndexOf("notification NID_TEXTBOX_TEXT_CHANGE from textBoxNewSkinName"), 0) << Text();
  EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery designer-gallery.png").c_str()),
            0);
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// The designer's rows draw nothing of their own until selected or lit, but the pointer still finds
// them: with the button class chosen, whose skins fill the add-control dialog's skin list, a click
// on the second row selects it.
TEST_F(ControlGalleryX11Test, AClickOnAnUnlitRowOfADesignerListSelectsIt) {
  const std::filesystem::path folder = root_.Folder() / "windows" / "C" / "Skins" / "Panel";
  std::filesystem::create_directories(folder);
  std::filesystem::copy(PANEL_SKIN_FOLDER, folder, std::filesystem::copy_options::recursive);
  StartGallery({folder.string(), "dialogAddEditChildControl", "--designer"});
  const std::optional<ControlPlace> className = FindPlace(Lines(), "comboTextBoxControlClassName");
  const std::optional<ControlPlace> row = FindPlace(Lines(), "ItemControl2");
  ASSERT_TRUE(className.has_value() && row.has_value()) << Text();
  const std::string window = std::to_string(window_);
  const size_t chooseFrom = Lines().size();
  Xdotool({"mousemove", "--window", window, std::to_string(className->x + 20),
           std::to_string(className->y + className->height / 2), "click", "1"});
  ASSERT_TRUE(WaitFor([&] { return LastFocus() == "textBox"; })) << Text();
  Xdotool({"key", "ctrl+a"});
  Xdotool({"type", "Framework.Button"});
  Xdotool({"key", "Return"});
  ASSERT_TRUE(WaitFor([&] {
    return IndexOf("notification NID_SELECTION_CHANGE from comboTextBoxControlClassName", chooseFrom) >= 0;
  })) << Text();
  const size_t clickFrom = Lines().size();
  Xdotool({"mousemove", "--window", window, std::to_string(row->x + row->width / 2),
           std::to_string(row->y + row->height / 2), "click", "1"});
  EXPECT_TRUE(WaitFor([&] { return IndexOf("notification NID_LEFT_CLICK from ", clickFrom) >= 0; })) << Text();
  EXPECT_GE(IndexOf("notification NID_LEFT_CLICK from ItemControl2", clickFrom), 0) << Text();
  EXPECT_GE(IndexOf("notification NID_SELECTION_CHANGE from listBoxSkinName", clickFrom), 0) << Text();
  RequestClose(window_);
  EXPECT_EQ(WaitForExit(), 0);
}

// The designer probe on the value panels' and the property pages' templates: each opens with the
// children its panel binds placed, a toggle's click makes the panel announce its change, and the
// picture stays in the test's working folder.
TEST_F(ControlGalleryX11Test, ShowsTheDesignerValuePanelsThatAnnounceAClickedToggle) {
  const std::filesystem::path folder = root_.Folder() / "windows" / "C" / "Skins" / "Panel";
  std::filesystem::create_directories(folder);
  std::filesystem::copy(PANEL_SKIN_FOLDER, folder, std::filesystem::copy_options::recursive);
  const struct {
    const char* root;
    std::vector<const char*> children;
    const char* toggle;
  } panels[] = {
      {"panelFontSelection", {"comboBoxFont", "comboBoxStyle", "numericUpDownFontSize", "buttonFromParent"},
       "buttonOverrideFontName"},
      {"panelSizeToControl", {"comboBoxSizeToControl", "numericUpDownAbsSize", "toSibWidth"}, "toSibHeight"},
      {"panelColorSelector", {"comboBoxColor", "textBox", "numericUpDownA"}, nullptr},
      {"panelCreateParams", {"listBox2ColumnSortableCreateParams", "buttonAddCreateParam", "buttonRemoveCreateParam"}, nullptr},
      {"panelStringTable", {"listBox2ColumnSortableStringTable", "buttonAddStringTableEntry", "checkedComboBoxLanguage"}, nullptr},
      {"panelChildView", {"childViewMultiColumnListBox", "buttonAddChild", "buttonRemoveChild"}, nullptr},
  };
  for (const auto& panel : panels) {
    SCOPED_TRACE(panel.root);
    if (&panel != &panels[0]) {
      // The gallery before this one ended: its output and lines go.
      close(output_);
      lines_.clear();
      pending_.clear();
    }
    StartGallery({folder.string(), panel.root, "--designer"});
    EXPECT_GE(IndexOf(std::string("control ") + panel.root + " "), 0) << Text();
    for (const char* child : panel.children) EXPECT_TRUE(FindPlace(Lines(), child).has_value()) << child;
    if (panel.toggle != nullptr) {
      const std::optional<ControlPlace> toggle = FindPlace(Lines(), panel.toggle);
      ASSERT_TRUE(toggle.has_value()) << Text();
      Xdotool({"mousemove", "--window", std::to_string(window_), std::to_string(toggle->x + toggle->width / 2),
               std::to_string(toggle->y + toggle->height / 2), "click", "1"});
      EXPECT_TRUE(WaitFor([&] { return IndexOf(std::string("notification NID_VALUE_CHANGE from ") + panel.root) >= 0; }))
          << Text();
    }
    const std::string picture = std::string("designer-") + panel.root + ".png";
    EXPECT_EQ(std::system(("'" WINDOW_SCREENSHOT "' '" + DisplayName() + "' KestrelControlGallery " + picture).c_str()), 0);
    RequestClose(window_);
    EXPECT_EQ(WaitForExit(), 0);
  }
}

}  // namespace
}  // namespace DemoTests
