/*
 * Tests LFileDialog against scripted answers instead of a real dialog. Each test queues answers
 * with ScriptFileDialogAnswers, calls Open or Save, then drains the recorded requests with
 * TakeFileDialogRequests and any shown message boxes with TakeMessageBoxes. From those it checks
 * what the dialog was asked for and what it reported. The dialog starts in "C:\\Docs", and the
 * tests follow how each chosen path moves the starting folder of the next request.
 */
#include "Device/QvFramework/Controls/FileDialog.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Windows/CommonDialogs.h"
#include "Platform/Win32/Windows/MessageBoxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Platform::Win32::FileDialogAnswer;
using Platform::Win32::ScriptFileDialogAnswers;
using Platform::Win32::TakeFileDialogRequests;
using String = Qv::StringT<WCHAR, char>;

// The '|' separators split this into label and pattern pairs, which the save test expects as four
// separate texts.
const String Filter(u"Tab Separated Values UTF-8 (*.ts8)|*.ts8|All Files (*.*)|*.*");

// Opened files must exist: each test has a file tree of its own.
class FileDialogTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    for (const char16_t* path : {u"C:\\First\\a.txt", u"C:\\Many\\a.txt", u"C:\\Many\\b.txt", u"C:\\One\\c.txt",
                                 u"C:\\Two\\d.txt"}) {
      WriteHostFile(path, "x");
    }
    // Draining leftover requests and message boxes here means each test's later Take calls see
    // only what that test caused.
    TakeFileDialogRequests();
    Platform::Win32::TakeMessageBoxes();
  }
  void TearDown() override {
    // Clears any unused scripted answers so they cannot be consumed by the next test.
    ScriptFileDialogAnswers({});
    FileSystemTest::TearDown();
  }

  Qv::LTestApplication app_;
  // The constructor's folder becomes the initialFolder of the first request, as checked in the
  // folder test.
  Qv::RCPtr<Qv::LFileDialog> dialog_ = Qv::RCPtr<Qv::LFileDialog>(new Qv::LFileDialog(String(u"C:\\Docs")));
};

TEST_F(FileDialogTest, SaveProposesUntitledAndHandsTheFilterAsNulSeparatedTexts) {
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\Out\\sheet")});
  ASSERT_EQ(dialog_->Save(Filter, String(u".ts8"), String(u"Save Localization Spreadsheet"), -1), S_OK);
  // The answer "C:\\Out\\sheet" has no extension, so the default ".ts8" is appended to give the
  // stored path.
  EXPECT_EQ(dialog_->GetPath(), u"C:\\Out\\sheet.ts8");
  const auto requests = TakeFileDialogRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].save);
  // This Save overload takes no suggested name, and the request carries "Untitled" instead.
  EXPECT_EQ(requests[0].fileName, u"Untitled");
  EXPECT_EQ(requests[0].filter,
            (std::vector<std::u16string>{u"Tab Separated Values UTF-8 (*.ts8)", u"*.ts8", u"All Files (*.*)", u"*.*"}));
  EXPECT_EQ(requests[0].defaultExtension, u".ts8");
  EXPECT_EQ(requests[0].title, u"Save Localization Spreadsheet");
  EXPECT_EQ(requests[0].initialFolder, u"C:\\Docs");
  EXPECT_EQ(requests[0].flags, OFN_OVERWRITEPROMPT) << "a save sets the overwrite question alone";
}

// The limit is checked against the chosen name's length: "ninechars" is 9 characters over a limit
// of 8 and fails with an error box, while "eightch." is exactly 8 and passes. A limit of -1 skips
// the check, and 0 is rejected with E_INVALIDARG before any request is made.
TEST_F(FileDialogTest, SaveChecksTheNameLengthAgainstItsLimit) {
  const struct {
    const char* name;
    LONG limit;
    std::u16string answer;
    QVRESULT result;
    bool message;
  } cases[] = {
      {"nine characters over 8", 8, u"C:\\Out\\ninechars", E_FAIL, true},
      {"eight characters at 8", 8, u"C:\\Out\\eightch.", S_OK, false},
      {"-1 checks nothing", -1, u"C:\\Out\\a-very-long-file-name.txt", S_OK, false},
      {"0 is refused before any dialog", 0, u"C:\\Out\\a", E_INVALIDARG, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptFileDialogAnswers({FileDialogAnswer::Path(c.answer)});
    EXPECT_EQ(dialog_->Save(Filter, String(), String(u"Save"), String(u"suggested"), c.limit), c.result);
    const auto boxes = Platform::Win32::TakeMessageBoxes();
    ASSERT_EQ(boxes.size(), c.message ? 1u : 0u);
    if (c.message) {
      EXPECT_EQ(boxes[0].text, u"The file length is larger than the maximum limit of 8 characters ");
      EXPECT_EQ(boxes[0].caption, u"File Save Error");
      // 0x10 is the Win32 MB_ICONHAND (error icon) style.
      EXPECT_EQ(boxes[0].type, 0x10u);
    }
    const auto requests = TakeFileDialogRequests();
    // A limit of 0 records no request, so reading element 0 is skipped for that case.
    if (c.result != E_INVALIDARG) EXPECT_EQ(requests.at(0).fileName, u"suggested");
  }
  // Every scripted answer lies in "C:\\Out", so that is the folder left after the loop.
  EXPECT_EQ(dialog_->GetInitialFolder(), u"C:\\Out") << "a refused name leaves the folder of the last choice";
}

TEST_F(FileDialogTest, NextDialogStartsInTheFolderChosenBeforeAndCancelFails) {
  ScriptFileDialogAnswers({FileDialogAnswer::Path(u"C:\\First\\a.txt"), FileDialogAnswer::Path(u"D:\\Second\\b.ts8"),
                           FileDialogAnswer::Cancel()});
  ASSERT_EQ(dialog_->Open(Filter, String(u".txt"), String(u"Load"), false), S_OK);
  ASSERT_EQ(dialog_->Save(Filter, String(u".ts8"), String(u"Save"), -1), S_OK);
  EXPECT_EQ(dialog_->Open(Filter, String(u".txt"), String(u"Load"), false), E_FAIL);
  const auto requests = TakeFileDialogRequests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].initialFolder, u"C:\\Docs");
  // Each request starts in the folder of the path chosen just before: the first Open's
  // "C:\\First\\a.txt" moves the Save to "C:\\First", and the Save's choice moves the final Open
  // to "D:\\Second".
  EXPECT_EQ(requests[1].initialFolder, u"C:\\First");
  EXPECT_EQ(requests[2].initialFolder, u"D:\\Second");
  // An Open without multiple selection is asked with exactly these flags; the must-exist flag is
  // why SetUp writes the chosen files.
  EXPECT_EQ(requests[0].flags, OFN_EXPLORER | OFN_ENABLESIZING | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY | OFN_READONLY);
}

TEST_F(FileDialogTest, OpenGathersOneOrSeveralChosenFiles) {
  ScriptFileDialogAnswers({FileDialogAnswer::Paths({u"C:\\Many\\a.txt", u"C:\\Many\\b.txt"}),
                           FileDialogAnswer::Path(u"C:\\One\\c.txt"), FileDialogAnswer::Path(u"C:\\Two\\d.txt")});
  ASSERT_EQ(dialog_->Open(Filter, String(u".txt"), String(u"Load"), true), S_OK);
  // A two-file answer still moves the starting folder, here to the folder both files share.
  EXPECT_EQ(dialog_->GetInitialFolder(), u"C:\\Many");
  ASSERT_EQ(dialog_->Open(Filter, String(u".txt"), String(u"Load"), true), S_OK);
  EXPECT_EQ(dialog_->GetInitialFolder(), u"C:\\One");
  EXPECT_EQ(dialog_->GetPath(), u"C:\\One\\c.txt");
  // A reference is kept, so its count below reflects the later Open without fetching the array
  // again.
  const Qv::StringArrayT<WCHAR, char>& paths = dialog_->GetChosenPaths();
  // Chosen paths accumulate across calls: two from the first Open plus one from the second gives
  // 3, and the third Open brings it to 4.
  ASSERT_EQ(paths.GetCount(), 3u);
  EXPECT_EQ(paths.GetAt(0), u"C:\\Many\\a.txt");
  EXPECT_EQ(paths.GetAt(1), u"C:\\Many\\b.txt");
  EXPECT_EQ(paths.GetAt(2), u"C:\\One\\c.txt");
  // Multiple selection, once asked for, stays set.
  ASSERT_EQ(dialog_->Open(Filter, String(u".txt"), String(u"Load"), false), S_OK);
  EXPECT_NE(TakeFileDialogRequests().back().flags & OFN_ALLOWMULTISELECT, 0u);
  EXPECT_EQ(paths.GetCount(), 4u);
}

}  // namespace
