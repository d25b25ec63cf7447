// The application's clipboard on the system clipboard: what a copy puts in which format, when it
// reads back, what another program's copy and emptying do, and the main window's part in it
// (WM_DESTROYCLIPBOARD), over the in-process clipboard whose other program the test plays.
#include "Device/QvFramework/ControlBase/Clipboard.h"

#include "Device/QvFramework/Application/FrameworkAppLayers.h"
#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/ControlBase/ClipboardText.h"
#include "Device/QvFramework/ControlBase/ControlNotificationParams.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"
#include "Device/QvFramework/Notification/NotificationNames.h"
#include "Device/QvFramework/Window/OSWindow.h"
#include "Platform/Win32/Objects/Testing/Win32Test.h"
#include "Platform/Win32/Windows/Clipboard.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using String = Qv::StringT<WCHAR, char>;
using Platform::Win32::OtherProgramReadsClipboard;
using Platform::Win32::OtherProgramSetsClipboard;

// Gives the raw bytes of UTF-16 text in memory order, two per unit, to compare with what the
// clipboard holds; u"abc" with size 4 gives 8 bytes, terminator included.
std::string Bytes(const std::u16string& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

// The text of a content; "(none)" for an empty one, "(object)" for another object.
std::u16string TextOf(const Qv::ConstRCPtr<Qv::LTaggableObject>& content) {
  if (!content) return u"(none)";
  String text;
  // ReadTextItem fails for an object that is not a text item, which is how the two cases are told
  // apart.
  if (!Qv::ReadTextItem(content, text)) return u"(object)";
  return text.GetCString();
}

class ClipboardTest : public Platform::Win32::Testing::Win32Test {
 protected:
  void SetUp() override {
    Win32Test::SetUp();
    // The in-process clipboard is reset in both SetUp and TearDown, so each test starts with no
    // data and no owner.
    Platform::Win32::ResetClipboard();
    app_ = Qv::RCPtr<Qv::LTestApplication>(new Qv::LTestApplication());
    // The fixture needs LClipboard's own methods on the application's clipboard, so the cast must
    // succeed.
    clipboard_ = dynamic_cast<Qv::LClipboard*>(app_->GetClipboard().Get());
    ASSERT_NE(clipboard_, nullptr);
    ASSERT_EQ(clipboard_->Initialize(), 0);
    // This visible top-level window with a root window attached is the main window whose part the
    // tests check.
    auto* window = new Qv::OSWindow();
    ASSERT_TRUE(window->CreateEx(0, nullptr, u"main", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    window->AttachRootWindow(nullptr);
    main_ = window->GetSafeHwnd();
    Platform::Win32::Testing::RunUntilIdle();
  }
  void TearDown() override {
    // One test destroys the main window itself, so it is destroyed here only if it still exists.
    if (IsWindow(main_)) DestroyWindow(main_);
    Platform::Win32::Testing::RunUntilIdle();
    clipboard_ = nullptr;
    app_ = nullptr;
    OleUninitialize();
    Platform::Win32::ResetClipboard();
    Win32Test::TearDown();
  }

  // Declared first, so it is constructed before app_ and destroyed after it.
  Qv::LFrameworkAppLayers layers_;
  Qv::RCPtr<Qv::LTestApplication> app_;
  Qv::LClipboard* clipboard_ = nullptr;
  HWND main_ = nullptr;
};

TEST_F(ClipboardTest, CopiedTextGoesOutInBothFormatsAndIsReadBackWithoutReading) {
  const struct {
    const char16_t* text;
    std::string unicode;
    std::string utf8;
  } cases[] = {
      {u"abc", Bytes(std::u16string(u"abc", 4)), std::string("abc", 4)},
      {u"\u00e9", Bytes(std::u16string(u"\u00e9", 2)), std::string("\xC3\xA9", 3)},
      {u"", Bytes(std::u16string(1, u'\0')), std::string(1, '\0')},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(testing::PrintToString(std::u16string(each.text)));
    const Qv::ConstRCPtr<Qv::LTaggableObject> item = Qv::MakeTextItem(each.text);
    ASSERT_EQ(clipboard_->SetText(item), 0);
    EXPECT_EQ(OtherProgramReadsClipboard(CF_UNICODETEXT), each.unicode);
    EXPECT_EQ(OtherProgramReadsClipboard(CF_TEXT), each.utf8);
    // The unchanged read count shows that GetText answers from the kept object without reading the
    // system clipboard.
    const size_t reads = Platform::Win32::ClipboardReadCount();
    EXPECT_EQ(clipboard_->GetText().Get(), item.Get());
    EXPECT_EQ(Platform::Win32::ClipboardReadCount(), reads);
  }
}

TEST_F(ClipboardTest, AnotherObjectStaysInTheProgramBehindThePrivateMarker) {
  const Qv::ConstRCPtr<Qv::LTaggableObject> object(new Qv::LTaggableObject());
  ASSERT_EQ(clipboard_->SetText(object), 0);
  // A non-text object goes out only as an empty private-format marker, while the object itself
  // stays in the program.
  EXPECT_EQ(OtherProgramReadsClipboard(CF_PRIVATEFIRST), std::string());
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_EQ(clipboard_->GetText().Get(), object.Get());
}

TEST_F(ClipboardTest, AnotherProgramsCopyAndItsEmptyingAreSeen) {
  const struct {
    const char* name;
    std::vector<std::pair<UINT, std::string>> formats;
    std::u16string expected;
  } cases[] = {
      {"both formats: the wide one", {{CF_TEXT, std::string("narrow", 7)}, {CF_UNICODETEXT, Bytes(std::u16string(u"wide", 5))}}, u"wide"},
      {"UTF-8 only", {{CF_TEXT, std::string("h\xC3\xA9llo", 7)}}, u"h\u00e9llo"},
      {"emptied", {}, u"(none)"},
      {"no text format", {{CF_PRIVATEFIRST + 1, "x"}}, u"(none)"},
      {"no terminator", {{CF_TEXT, "abc"}}, u"abc"},
      {"wide without terminator, odd size", {{CF_UNICODETEXT, Bytes(u"ab") + "c"}}, u"ab"},
      {"invalid UTF-8", {{CF_TEXT, std::string("a\xFF\xC3", 3)}}, u"a\uFFFD\uFFFD"},
      {"unpaired surrogate", {{CF_UNICODETEXT, Bytes(u"x\xD800y")}}, u"x\uFFFDy"},
      {"zero inside", {{CF_TEXT, std::string("ab\0cd", 5)}}, u"ab"},
  };
  // Another program's text is read once and kept. The wide format wins over CF_TEXT, and CF_TEXT
  // is read as UTF-8. Data without a terminator ends at its size, and an odd trailing byte of wide
  // text is dropped. A zero inside ends the text, and each invalid UTF-8 byte or unpaired
  // surrogate becomes U+FFFD, so a\xFF\xC3 gives a followed by two replacements.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    // An empty format list plays another program emptying the clipboard.
    ASSERT_TRUE(OtherProgramSetsClipboard(each.formats));
    const Qv::ConstRCPtr<Qv::LTaggableObject> first = clipboard_->GetText();
    EXPECT_EQ(TextOf(first), each.expected);
    EXPECT_EQ(clipboard_->GetText().Get(), first.Get()) << "read once";
  }
}

TEST_F(ClipboardTest, AnotherProgramTakingTheClipboardEmptiesTheContentAndLaterCopiesStillGoOut) {
  ASSERT_EQ(clipboard_->SetText(Qv::ConstRCPtr<Qv::LTaggableObject>(new Qv::LTaggableObject())), 0);
  // Another program's private object: the marker stays, so only WM_DESTROYCLIPBOARD can have emptied
  // the content.
  ASSERT_TRUE(OtherProgramSetsClipboard({{CF_PRIVATEFIRST, ""}}));
  EXPECT_EQ(TextOf(clipboard_->GetText()), u"(none)");
  // The clipboard can still take the system clipboard back: CF_TEXT holds the UTF-8 text with its
  // terminator, six bytes.
  ASSERT_EQ(clipboard_->SetText(Qv::MakeTextItem(u"again")), 0);
  EXPECT_EQ(OtherProgramReadsClipboard(CF_TEXT), std::string("again", 6));
}

TEST_F(ClipboardTest, TheClipboardsOwnEmptyingKeepsTheNewContent) {
  ASSERT_EQ(clipboard_->SetText(Qv::MakeTextItem(u"one")), 0);
  const Qv::ConstRCPtr<Qv::LTaggableObject> second = Qv::MakeTextItem(u"two");
  // The main window owns the clipboard now: emptying it again tells the window, which calls back.
  ASSERT_EQ(clipboard_->SetText(second), 0);
  // The WM_DESTROYCLIPBOARD caused by putting out the second text must not clear that text.
  EXPECT_EQ(clipboard_->GetText().Get(), second.Get());
}

TEST_F(ClipboardTest, AnEmptyContentIsForgottenAndTheSystemClipboardLeftAlone) {
  ASSERT_EQ(clipboard_->SetText(Qv::MakeTextItem(u"kept")), 0);
  // Setting null returns success and forgets the content, but does not empty the system clipboard,
  // which still holds kept and its terminator.
  ASSERT_EQ(clipboard_->SetText(nullptr), 0);
  EXPECT_EQ(OtherProgramReadsClipboard(CF_TEXT), std::string("kept", 5));
  EXPECT_EQ(TextOf(clipboard_->GetText()), u"(none)");
}

TEST_F(ClipboardTest, WithoutRootWindowTheCopyIsKeptButCannotGoOut) {
  // With the owner window gone, SetText reports E_FAIL yet still keeps the item, as GetText shows.
  DestroyWindow(main_);
  const Qv::ConstRCPtr<Qv::LTaggableObject> item = Qv::MakeTextItem(u"x");
  EXPECT_EQ(clipboard_->SetText(item), E_FAIL) << "no owner window, so no data";
  EXPECT_EQ(clipboard_->GetText().Get(), item.Get());
}

TEST_F(ClipboardTest, APasteWithoutEditTargetDoesNothing) {
  ASSERT_EQ(clipboard_->SetText(Qv::MakeTextItem(u"kept")), 0);
  // With no focused edit target, the paste returns 1 and leaves the clipboard content unchanged.
  EXPECT_EQ(Qv::LClipboard::PerformEditOnFocus(Qv::LClipboard::EditPaste), 1);
  EXPECT_EQ(TextOf(clipboard_->GetText()), u"kept");
}

}  // namespace
