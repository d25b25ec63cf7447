// The clipboard as the CLIPBOARD selection of the test's own X server, with xclip as the other
// client: what the program puts is what xclip prints, what xclip puts is what the program reads,
// and the selection's loss and owner changes reach the owner window and the sequence number.
#include "Platform/Win32/Windows/Clipboard.h"

#include "Platform/Win32/Windows/Testing/ChildProcess.h"
#include "Platform/Win32/Windows/Testing/MessagePump.h"
#include "Platform/Win32/Windows/Testing/RecordingWindow.h"
#include "Platform/Win32/Windows/Testing/X11WindowTest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Platform::Win32::Testing::ChildEnvironment;
using Platform::Win32::Testing::KillChild;
using Platform::Win32::Testing::PumpUntil;
using Platform::Win32::Testing::RecordingWindow;
using Platform::Win32::Testing::SpawnWithOutput;
using Platform::Win32::Testing::WaitFor;
using Platform::Win32::Testing::WaitForExit;

// Copies the bytes into a new moveable global block, which SetClipboardData then takes as format
// data.
HGLOBAL Block(const std::string& bytes) {
  const HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes.size());
  std::memcpy(GlobalLock(memory), bytes.data(), bytes.size());
  GlobalUnlock(memory);
  return memory;
}

// Reads the whole block as its GlobalSize reports it; a null handle reads as "(none)" so a missing
// format shows in the failure message.
std::string BytesOf(HANDLE memory) {
  if (memory == nullptr) return "(none)";
  const std::string bytes(static_cast<const char*>(GlobalLock(memory)), GlobalSize(memory));
  GlobalUnlock(memory);
  return bytes;
}

std::string Wide(const std::u16string& text) {
  // Gives the UTF-16 code units as raw bytes in host byte order, the way CF_UNICODETEXT data is
  // held.
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

class X11ClipboardTest : public Platform::Win32::Testing::X11WindowTest {
 protected:
  void SetUp() override {
    X11WindowTest::SetUp();
    if (IsSkipped()) return;
    // The tests need xclip as the other X client, so without it they are skipped rather than
    // failed.
    if (std::system("command -v xclip > /dev/null") != 0) GTEST_SKIP() << "xclip is not installed";
    // Empties the shared clipboard state before the owner window exists, so nothing from an
    // earlier test is left.
    Platform::Win32::ResetClipboard();
    owner_ = std::make_unique<RecordingWindow>(0, 0, 10, 10);
    // xclip has to reach the test's own X server, so its environment carries that DISPLAY.
    environment_ = std::make_unique<ChildEnvironment>(std::vector<std::string>{"DISPLAY=" + DisplayName()});
  }
  void TearDown() override {
    // The xclip that serves a selection is stopped before the owner window and the clipboard go
    // away.
    KillChild(server_);
    owner_.reset();
    Platform::Win32::ResetClipboard();
    X11WindowTest::TearDown();
  }

  // Puts the formats on the clipboard as the owner window.
  void Copy(const std::vector<std::pair<UINT, std::string>>& formats) {
    ASSERT_TRUE(OpenClipboard(owner_->Handle()));
    ASSERT_TRUE(EmptyClipboard());
    // An empty string passes a null handle, which announces the format without giving any bytes
    // yet.
    for (const auto& [format, bytes] : formats) SetClipboardData(format, bytes.empty() ? nullptr : Block(bytes));
    ASSERT_TRUE(CloseClipboard());
  }

  // What `xclip -o` prints for the target, the program answering meanwhile; "(failed)" when xclip
  // fails.
  std::string XclipPrints(const char* target) {
    pid_t pid = 0;
    int output = -1;
    if (!SpawnWithOutput({"xclip", "-o", "-selection", "clipboard", "-t", target}, environment_->Get(), pid, output)) {
      return "(failed)";
    }
    int status = -1;
    // The program answers xclip's selection request from its own message loop, so messages are
    // pumped until WaitForExit sees the exit and sets pid to 0.
    EXPECT_TRUE(PumpUntil([&] {
      status = WaitForExit(pid, std::chrono::milliseconds(0));
      return pid == 0;
    }));
    // If PumpUntil timed out, the child is still running and is stopped here before its output is
    // read.
    KillChild(pid);
    std::string printed;
    char buffer[4096];
    for (ssize_t got; (got = read(output, buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(got));
    close(output);
    return status == 0 ? printed : "(failed)";
  }

  // xclip takes the selection with the text and serves it until it loses it.
  void XclipCopies(const std::string& text) {
    // The file name carries the process id, so test programs running at the same time do not share
    // a file.
    const std::string file = std::filesystem::temp_directory_path() / ("kestrel-xclip-" + std::to_string(getpid()));
    std::ofstream(file, std::ios::binary) << text;
    int output = -1;
    const DWORD before = GetClipboardSequenceNumber();
    ASSERT_TRUE(SpawnWithOutput({"xclip", "-i", "-quiet", "-selection", "clipboard", file}, environment_->Get(),
                                server_, output));
    close(output);
    // xclip taking the selection reaches the program only as an XFixes notice. Waiting for the
    // sequence number to change makes sure the program has seen the new owner before the test
    // reads.
    EXPECT_TRUE(PumpUntil([&] { return GetClipboardSequenceNumber() != before; })) << "XFixes told of the new owner";
    std::filesystem::remove(file);
  }

  std::unique_ptr<RecordingWindow> owner_;
  std::unique_ptr<ChildEnvironment> environment_;
  pid_t server_ = 0;
};

TEST_F(X11ClipboardTest, WhatTheProgramCopiesIsWhatAnotherClientPastes) {
  // The Unicode text ends in a NUL unit, which the targets must not print.
  Copy({{CF_UNICODETEXT, Wide(u"h\u00e9llo\u20ac" + std::u16string(1, u'\0'))}, {CF_TEXT, "h\xC3\xA9llo\xE2\x82\xAC"}});
  const struct {
    const char* target;
    std::string printed;
  } cases[] = {
      {"UTF8_STRING", "h\xC3\xA9llo\xE2\x82\xAC"},
      {"TEXT", "h\xC3\xA9llo\xE2\x82\xAC"},
      {"STRING", "h\xE9llo?"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.target);
    EXPECT_EQ(XclipPrints(each.target), each.printed);
  }
  const std::string targets = XclipPrints("TARGETS");
  for (const char* target : {"TARGETS", "UTF8_STRING", "STRING", "TEXT"}) {
    EXPECT_NE(targets.find(target), std::string::npos) << target << " in " << targets;
  }
}

TEST_F(X11ClipboardTest, AnObjectOfThisProgramIsOfferedUnderItsOwnTargetOnly) {
  // The private format is offered under its own atom, named from its format number, and under no
  // text target.
  Copy({{CF_PRIVATEFIRST, ""}});
  const std::string targets = XclipPrints("TARGETS");
  EXPECT_NE(targets.find("_KESTREL_CF_512"), std::string::npos) << targets;
  EXPECT_EQ(targets.find("UTF8_STRING"), std::string::npos) << targets;
  EXPECT_EQ(XclipPrints("UTF8_STRING"), "(failed)");
}

TEST_F(X11ClipboardTest, AnotherClientsCopyEmptiesTheOwnersAndIsReadInBothFormats) {
  // The owner's 5 bytes include the terminating NUL.
  Copy({{CF_TEXT, std::string("mine", 5)}});
  XclipCopies("th\xC3\xA9ir\xFF");
  EXPECT_TRUE(PumpUntil([&] { return !owner_->Received(WM_DESTROYCLIPBOARD).empty(); })) << "the loss reaches the owner";
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_UNICODETEXT));
  EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
  EXPECT_FALSE(IsClipboardFormatAvailable(CF_PRIVATEFIRST));
  ASSERT_TRUE(OpenClipboard(owner_->Handle()));
  // The trailing ill-formed byte becomes the three-byte replacement character, and a NUL is
  // appended, making 10 bytes in all.
  EXPECT_EQ(BytesOf(GetClipboardData(CF_TEXT)), std::string("th\xC3\xA9ir\xEF\xBF\xBD", 10)) << "ill-formed UTF-8 replaced";
  // In UTF-16 the same text is 7 units: five letters, U+FFFD and the terminating NUL.
  EXPECT_EQ(BytesOf(GetClipboardData(CF_UNICODETEXT)), Wide(std::u16string(u"th\u00e9ir\uFFFD", 7)));
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(X11ClipboardTest, ALargeSelectionComesInChunks) {
  // Beyond one request's worth, so xclip hands it over incrementally.
  std::string large(6u << 20, 'x');
  // A single different byte makes a chunk that is lost, repeated or out of order show up in the
  // comparison.
  large[12345] = 'y';
  XclipCopies(large);
  ASSERT_TRUE(OpenClipboard(owner_->Handle()));
  const std::string read = BytesOf(GetClipboardData(CF_TEXT));
  ASSERT_TRUE(CloseClipboard());
  // Compared without printing megabytes.
  EXPECT_EQ(read.size(), large.size() + 1);
  EXPECT_TRUE(read == large + '\0');
}

TEST_F(X11ClipboardTest, ASelectionBeyondTheLargestTransferIsNotRead) {
  // One byte more than 16 MiB, so the transfer is refused and the format reads as absent.
  XclipCopies(std::string((16u << 20) + 1, 'x'));
  ASSERT_TRUE(OpenClipboard(owner_->Handle()));
  EXPECT_EQ(GetClipboardData(CF_TEXT), nullptr);
  ASSERT_TRUE(CloseClipboard());
}

TEST_F(X11ClipboardTest, TheProgramsOwnCopiesCountOnceAndTakeTheSelectionBack) {
  XclipCopies("theirs");
  const DWORD before = GetClipboardSequenceNumber();
  Copy({{CF_TEXT, std::string("ours", 5)}});
  // Only EmptyClipboard and the single SetClipboardData raise the number; the program taking the
  // selection back from xclip adds nothing.
  EXPECT_EQ(GetClipboardSequenceNumber(), before + 2) << "an emptying and a format, not the owner change";
  EXPECT_EQ(WaitForExit(server_), 0) << "xclip ends once it lost the selection";
  // After the program takes the selection back, xclip reads the program's text, with the NUL
  // dropped.
  EXPECT_EQ(XclipPrints("UTF8_STRING"), "ours");
}

}  // namespace
