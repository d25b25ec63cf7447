/*
 * Tests GetOpenFileNameW and GetSaveFileNameW against scripted answers instead of a user. Each
 * test queues answers with ScriptFileDialogAnswers and fills an OPENFILENAMEW through Dialog. It
 * then calls the dialog function and checks the returned buffers, CommDlgExtendedError, and the
 * requests drained by TakeFileDialogRequests. Overwrite questions go through message boxes, which
 * are scripted and drained the same way. The fixture drains both queues before a test and empties
 * both scripts after it, so nothing left over from one test reaches the next. The last test drives
 * a real dialog window on an X display by sending keys through xdotool from a second thread.
 */
#include "Platform/Win32/Windows/CommonDialogs.h"

#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/MessageBoxes.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"
#include "Platform/Win32/Windows/Testing/Xdotool.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using Platform::Win32::FileDialogAnswer;
using Platform::Win32::FileDialogRequest;
using Platform::Win32::ScriptFileDialogAnswers;
using Platform::Win32::TakeFileDialogRequests;

// Each description is followed by its pattern, and each string ends in a NUL. The literal's own
// terminator supplies the extra NUL that ends the list. The request test expects these four
// strings split back out.
constexpr WCHAR kFilter[] = u"Text (*.txt)\0*.txt\0All Files (*.*)\0*.*\0";

// A dialog structure over its own buffers, as a caller fills one.
struct Dialog {
  // The file buffer holds size zeroed units, so the proposed name is empty unless a test copies
  // one in. nFileMax counts WCHARs, not bytes, and must match the buffer's length.
  explicit Dialog(DWORD flags, LPCWSTR extension = u".txt", DWORD size = 260) : file(size, 0) {
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = file.data();
    ofn.nMaxFile = size;
    ofn.lpstrFileTitle = title.data();
    ofn.nMaxFileTitle = static_cast<DWORD>(title.size());
    ofn.lpstrInitialDir = u"C:\\Docs";
    ofn.lpstrTitle = u"Pick";
    ofn.lpstrFilter = kFilter;
    ofn.lpstrDefExt = extension;
    ofn.Flags = flags;
  }
  // This reads only up to the first NUL, so after a multiple selection it yields just the folder.
  std::u16string Path() const { return std::u16string(file.data()); }

  std::vector<WCHAR> file;
  std::array<WCHAR, 64> title{};
  // This is zeroed by its initializer before the constructor body runs. Any field the constructor
  // does not set stays zero: for example hwndOwner is null, which the request test expects for the
  // save dialog.
  OPENFILENAMEW ofn{};
};

class CommonDialogs : public Platform::Win32::Testing::FileSystemTest {
 protected:
  // Draining here discards requests and boxes recorded by earlier tests, so each test's Take calls
  // see only its own.
  void SetUp() override {
    FileSystemTest::SetUp();
    TakeFileDialogRequests();
    Platform::Win32::TakeMessageBoxes();
  }
  void TearDown() override {
    // An empty script drops any answers the test did not use, so they cannot answer the next
    // test's dialogs.
    ScriptFileDialogAnswers({});
    Platform::Win32::ScriptMessageBoxAnswers({});
    FileSystemTest::TearDown();
  }
};

// A size of 88, one 4 bytes too large, and zero are all refused before anything is recorded. The
// final check proves no request was logged even though an answer was queued.
TEST_F(CommonDialogs, AnotherStructureSizeIsRefused) {
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Docs\\a.txt")});
  for (const DWORD size : {DWORD{88}, DWORD{sizeof(OPENFILENAMEW) + 4}, DWORD{0}}) {
    SCOPED_TRACE(size);
    Dialog dialog(0);
    dialog.ofn.lStructSize = size;
    EXPECT_FALSE(GetSaveFileNameW(&dialog.ofn));
    EXPECT_EQ(CommDlgExtendedError(), CDERR_STRUCTSIZE);
  }
  EXPECT_TRUE(TakeFileDialogRequests().empty());
}

TEST_F(CommonDialogs, ChosenNameIsCompletedByFolderAndDefaultExtension) {
  // offset is nFileOffset (the index of the name) and extensionAt is nFileExtension (the index
  // just past the dot). Tracing the first row: "C:\Out\" is 7 units, so the name starts at 7.
  // "C:\Out\sheet." is 13 units, so the extension starts at 13. The extension is applied alike
  // with or without its leading dot. An extension the answer already has is kept. A dot in a
  // folder name does not count as one. A null lpstrDefExt appends nothing and leaves
  // nFileExtension at 0. A bare name is joined to lpstrInitialDir, giving offset 8.
  const struct {
    std::u16string answer;
    LPCWSTR extension;
    std::u16string path;
    WORD offset;
    WORD extensionAt;
    std::u16string title;
  } cases[] = {
      {u"C:\\Out\\sheet", u".ts8", u"C:\\Out\\sheet.ts8", 7, 13, u"sheet.ts8"},
      {u"C:\\Out\\sheet", u"ts8", u"C:\\Out\\sheet.ts8", 7, 13, u"sheet.ts8"},
      {u"C:\\Out\\sheet.csv", u".ts8", u"C:\\Out\\sheet.csv", 7, 13, u"sheet.csv"},
      {u"C:\\Out.d\\sheet", u".ts8", u"C:\\Out.d\\sheet.ts8", 9, 15, u"sheet.ts8"},
      {u"C:\\Out\\sheet", nullptr, u"C:\\Out\\sheet", 7, 0, u"sheet"},
      {u"bare", u".txt", u"C:\\Docs\\bare.txt", 8, 13, u"bare.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.answer));
    ScriptFileDialogAnswers({FileDialogAnswer::Path(c.answer)});
    Dialog dialog(OFN_OVERWRITEPROMPT, c.extension);
    // ASSERT ends the loop at the first case that fails, so later cases are not run against a
    // failed dialog.
    ASSERT_TRUE(GetSaveFileNameW(&dialog.ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);
    EXPECT_EQ(dialog.Path(), c.path);
    EXPECT_EQ(dialog.ofn.nFileOffset, c.offset);
    EXPECT_EQ(dialog.ofn.nFileExtension, c.extensionAt);
    EXPECT_EQ(std::u16string(dialog.title.data()), c.title);
  }
}

// The first answer cancels the open dialog, and the second fails the save dialog with a scripted
// error. Both calls must still be recorded, with the fields each caller set.
TEST_F(CommonDialogs, EveryRequestIsRecordedWithWhatTheCallerAsked) {
  ScriptFileDialogAnswers({FileDialogAnswer::Cancel(), FileDialogAnswer::Error(CDERR_INITIALIZATION)});
  Dialog open(OFN_FILEMUSTEXIST | OFN_EXPLORER);
  // This handle serves only as a value to compare against the owner recorded in the request.
  const HWND owner = reinterpret_cast<HWND>(0x42);
  open.ofn.hwndOwner = owner;
  std::u16string proposed = u"Untitled";
  // The buffer is already zeroed, so copying the letters without a NUL still leaves a terminated
  // proposed name.
  std::copy(proposed.begin(), proposed.end(), open.file.begin());
  EXPECT_FALSE(GetOpenFileNameW(&open.ofn));
  // A cancel and an error both return FALSE; only CommDlgExtendedError tells them apart.
  EXPECT_EQ(CommDlgExtendedError(), 0u) << "a cancel is no error";
  Dialog save(OFN_OVERWRITEPROMPT);
  EXPECT_FALSE(GetSaveFileNameW(&save.ofn));
  EXPECT_EQ(CommDlgExtendedError(), CDERR_INITIALIZATION);
  const std::vector<std::u16string> filter{u"Text (*.txt)", u"*.txt", u"All Files (*.*)", u"*.*"};
  // The first field is false for the open call and true for the save call. The unset owner and the
  // empty proposed name of the save dialog are recorded as they were.
  const std::vector<FileDialogRequest> expected{
      {false, owner, u"Pick", filter, u".txt", u"C:\\Docs", u"Untitled", OFN_FILEMUSTEXIST | OFN_EXPLORER, {}},
      {true, nullptr, u"Pick", filter, u".txt", u"C:\\Docs", u"", OFN_OVERWRITEPROMPT, {}},
  };
  EXPECT_EQ(TakeFileDialogRequests(), expected);
}

// Without any scripted answer, the call returns FALSE with no extended error, and it still logs
// its request.
TEST_F(CommonDialogs, HeadlessWithoutScriptTheDialogIsCancelled) {
  Dialog dialog(0);
  EXPECT_FALSE(GetOpenFileNameW(&dialog.ofn));
  EXPECT_EQ(CommDlgExtendedError(), 0u);
  EXPECT_EQ(TakeFileDialogRequests().size(), 1u);
}

// The first answer names a file that does not exist, so with OFN_FILEMUSTEXIST it is refused and
// the next answer is taken. "there" is completed with the folder and ".txt" to a file that does
// exist. Both answers belong to one call, so only one request is recorded, and it lists the
// refused path.
TEST_F(CommonDialogs, OpenRefusesAMissingFileWhenItMustExistAndTakesTheNextAnswer) {
  WriteHostFile(u"C:\\Docs\\there.txt", "x");
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Docs\\gone.txt"), FileDialogAnswer::Path(u"there")});
  Dialog dialog(OFN_FILEMUSTEXIST);
  ASSERT_TRUE(GetOpenFileNameW(&dialog.ofn));
  EXPECT_EQ(dialog.Path(), u"C:\\Docs\\there.txt");
  const auto requests = TakeFileDialogRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].refused, std::vector<std::u16string>{u"C:\\Docs\\gone.txt"});

  // The same missing path is accepted once the flag is dropped.
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Docs\\gone.txt")});
  Dialog free(0);
  EXPECT_TRUE(GetOpenFileNameW(&free.ofn)) << "without must-exist any name passes";
}

// The first answer is refused because its box is answered IDNO. The identical second answer is
// kept after IDYES. The box text names only the file title, and its caption is lpstrTitle.
TEST_F(CommonDialogs, SaveAsksBeforeReplacingAnExistingFile) {
  WriteHostFile(u"C:\\Docs\\old.txt", "x");
  Platform::Win32::ScriptMessageBoxAnswers({IDNO, IDYES});
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Docs\\old.txt"), FileDialogAnswer::Path(u"C:\\Docs\\old.txt")});
  Dialog dialog(OFN_OVERWRITEPROMPT);
  ASSERT_TRUE(GetSaveFileNameW(&dialog.ofn));
  EXPECT_EQ(dialog.Path(), u"C:\\Docs\\old.txt");
  const auto boxes = Platform::Win32::TakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].text, u"old.txt already exists.\nDo you want to replace it?");
  EXPECT_EQ(boxes[0].caption, u"Pick");
  EXPECT_EQ(boxes[0].type, MB_YESNO | MB_ICONWARNING);
  EXPECT_EQ(TakeFileDialogRequests().at(0).refused, std::vector<std::u16string>{u"C:\\Docs\\old.txt"});

  // The file still exists here, yet no box is shown because the flag is absent.
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Docs\\old.txt")});
  Dialog unasked(0);
  EXPECT_TRUE(GetSaveFileNameW(&unasked.ofn));
  EXPECT_TRUE(Platform::Win32::TakeMessageBoxes().empty()) << "no question without OFN_OVERWRITEPROMPT";
}

// On FNERR_BUFFERTOOSMALL, the dialog writes the needed length into the first WCHAR of the file
// buffer. That length includes the NUL, so a buffer of exactly 14 succeeds.
TEST_F(CommonDialogs, TooSmallBufferFailsWithTheSizeNeeded) {
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Docs\\a.txt")});
  // "C:\Docs\a.txt" and its NUL: 14 units.
  Dialog dialog(0, u".txt", 13);
  EXPECT_FALSE(GetSaveFileNameW(&dialog.ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_BUFFERTOOSMALL);
  EXPECT_EQ(dialog.file[0], 14);

  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Docs\\a.txt")});
  Dialog fits(0, u".txt", 14);
  EXPECT_TRUE(GetSaveFileNameW(&fits.ofn));
}

// The three answers serve the three calls in order.
TEST_F(CommonDialogs, MultipleSelectionFillsFolderThenNames) {
  ScriptFileDialogAnswers({FileDialogAnswer::Paths({u"C:\\Docs\\a.txt", u"C:\\Docs\\b.txt"}),
                           FileDialogAnswer::Paths({u"C:\\Docs\\one.txt"}),
                           FileDialogAnswer::Paths({u"C:\\Docs\\a.txt", u"C:\\Docs\\b.txt"})});
  Dialog dialog(OFN_ALLOWMULTISELECT | OFN_EXPLORER);
  ASSERT_TRUE(GetOpenFileNameW(&dialog.ofn));
  // The buffer holds the folder, then each name, each followed by a NUL, then one more NUL:
  // 7+1+5+1+5+1+1 = 21 units. nFileOffset 8 is the index of the first name, just past the folder's
  // NUL.
  const std::u16string expected(u"C:\\Docs\0a.txt\0b.txt\0\0", 21);
  EXPECT_EQ(std::u16string(dialog.file.data(), expected.size()), expected);
  EXPECT_EQ(dialog.ofn.nFileOffset, 8);

  Dialog single(OFN_ALLOWMULTISELECT | OFN_EXPLORER);
  // Filling with 'x' proves that the NUL after the path is written by the dialog rather than left
  // over from zeroing.
  std::fill(single.file.begin(), single.file.end(), u'x');
  ASSERT_TRUE(GetOpenFileNameW(&single.ofn));
  EXPECT_EQ(single.Path(), u"C:\\Docs\\one.txt");
  EXPECT_EQ(single.file[single.Path().size() + 1], 0) << "one file: its path and an empty name";

  // Without OFN_ALLOWMULTISELECT, the third answer's two paths fail the call with
  // FNERR_INVALIDFILENAME.
  Dialog notMultiple(0);
  EXPECT_FALSE(GetOpenFileNameW(&notMultiple.ofn));
  EXPECT_EQ(CommDlgExtendedError(), FNERR_INVALIDFILENAME);
}

// The cases set out the line grammar. "path" is followed by one or more paths split on '|', and a
// trailing '\r' is dropped. "cancel" stands alone. "error" is followed by a number that must fit a
// DWORD. An empty path list, an empty segment between separators, a non-number, an oversized
// number, or an unknown keyword make the line unknown.
TEST_F(CommonDialogs, ScriptLinesAndScriptFiles) {
  const struct {
    std::u16string line;
    bool known;
    FileDialogAnswer::Kind kind;
    std::vector<std::u16string> paths;
    DWORD error;
  } cases[] = {
      {u"path C:\\a b.txt", true, FileDialogAnswer::Kind::Path, {u"C:\\a b.txt"}, 0},
      {u"path C:\\a.txt|C:\\b.txt\r", true, FileDialogAnswer::Kind::Path, {u"C:\\a.txt", u"C:\\b.txt"}, 0},
      {u"cancel", true, FileDialogAnswer::Kind::Cancel, {}, 0},
      {u"error 3003", true, FileDialogAnswer::Kind::Error, {}, FNERR_BUFFERTOOSMALL},
      {u"path ", false, {}, {}, 0},
      {u"path a||b", false, {}, {}, 0},
      {u"error x", false, {}, {}, 0},
      {u"error 1FFFFFFFF", false, {}, {}, 0},
      {u"ok", false, {}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.line));
    FileDialogAnswer answer;
    ASSERT_EQ(Platform::Win32::ParseFileDialogAnswer(c.line, answer), c.known);
    if (!c.known) continue;
    EXPECT_EQ(answer.kind, c.kind);
    EXPECT_EQ(answer.paths, c.paths);
    EXPECT_EQ(answer.error, c.error);
  }
  // The unknown "nonsense" line does not stop the file from loading. The path line answers the
  // first dialog and the cancel line the second. A file that cannot be opened returns false.
  const std::string file = Root() + "/script.txt";
  std::ofstream(file) << "nonsense\npath C:\\Docs\\s.txt\ncancel\n";
  EXPECT_FALSE(Platform::Win32::ScriptFileDialogAnswersFromFile(Root() + "/missing.txt"));
  ASSERT_TRUE(Platform::Win32::ScriptFileDialogAnswersFromFile(file));
  Dialog first(0);
  ASSERT_TRUE(GetOpenFileNameW(&first.ofn));
  EXPECT_EQ(first.Path(), u"C:\\Docs\\s.txt");
  Dialog second(0);
  EXPECT_FALSE(GetOpenFileNameW(&second.ofn));
}

class X11FileDialog : public Platform::Win32::Testing::X11WindowTest {};

TEST_F(X11FileDialog, TypedPathIsChosenByEnterAndEscapeCancels) {
  TakeFileDialogRequests();
  const struct {
    const char* name;
    std::vector<std::string> keys;
    BOOL chosen;
    std::u16string path;
  } cases[] = {
      {"typed and Enter", {"BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace", "BackSpace",
                           "BackSpace", "type:new", "Return"}, TRUE, u"C:\\Docs\\new.txt"},
      {"Escape", {"type:zzz", "Escape"}, FALSE, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Dialog dialog(0);
    const std::u16string proposed = u"Untitled";
    std::copy(proposed.begin(), proposed.end(), dialog.file.begin());
    // The dialog's modal loop runs here; xdotool types into its window from another thread.
    auto typing = std::async(std::launch::async, [&] {
      std::string found;
      for (int attempt = 0; attempt < 200 && found.empty(); ++attempt) {
        Platform::Win32::Testing::RunXdotool(DisplayName(), {"search", "--name", "^Pick$"}, &found);
        if (found.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      const std::string window = found.substr(0, found.find('\n'));
      for (const std::string& key : c.keys) {
        if (key.starts_with("type:")) {
          Platform::Win32::Testing::RunXdotool(DisplayName(), {"type", "--window", window, key.substr(5)});
        } else {
          Platform::Win32::Testing::RunXdotool(DisplayName(), {"key", "--window", window, key});
        }
      }
      return !window.empty();
    });
    // This call runs the dialog's modal loop on the test thread and returns only once the typed
    // keys have closed it.
    EXPECT_EQ(GetOpenFileNameW(&dialog.ofn), c.chosen);
    EXPECT_TRUE(typing.get()) << "the dialog window was found";
    if (c.chosen) EXPECT_EQ(dialog.Path(), c.path);
    const auto requests = TakeFileDialogRequests();
    ASSERT_EQ(requests.size(), 1u);
    // The request keeps the name proposed in the buffer, not the one typed.
    EXPECT_EQ(requests[0].fileName, u"Untitled");
  }
  // Running the message pump until idle lets messages left by the closed dialogs be handled before
  // the fixture tears down.
  Platform::Win32::Testing::RunUntilIdle();
}

}  // namespace
