/*
 * Tests that LoadFileOrResource reads either an embedded resource, named by a location starting
 * with "::", or a file from the fixture's host file system into a byte vector, and that
 * LoadFileOrResourceToGlobal does the same into a global memory block. The fixture counts global
 * blocks in SetUp and again in TearDown, so any test that leaks a block fails. It also clears the
 * recorded instance handle around each test. Table-driven cases pin down name matching, result
 * codes and size limits, and check that a failed load leaves the output exactly as it was.
 */
#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"

#include "Device/QvFramework/Application/InstanceHandle.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"
#include "Platform/Win32/Modules/Testing/OtherModule.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using WideString = Qv::StringT<WCHAR, char>;
using Bytes = std::vector<unsigned char>;

// Expected bytes of the Application.dsc resource; its size also sets the exact limits in the
// size-limit test.
const std::string ApplicationText = "{\"application\": \"Kestrel\"}\n";
// The explicit length of 13 keeps the embedded zero byte and the bytes after it, which a
// constructor reading a C string would stop at.
const std::string SkinBytes("\x89PNG\r\n\x1a\n\x00skin", 13);

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Copies a block's bytes out under GlobalLock. The zero-size check comes first because an empty
// block cannot be locked, as the last test shows.
std::string TextOf(const Qv::GlobalMemoryBlock& block) {
  if (block.size == 0) return "";
  const auto* data = static_cast<const char*>(GlobalLock(block.handle));
  std::string text(data, block.size);
  GlobalUnlock(block.handle);
  return text;
}

class LoadFileOrResourceTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // Baseline for the leak check in TearDown.
    blocksBefore_ = Platform::Win32::GlobalBlockCount();
    // With no instance recorded, the tests below still find their resources in the test program
    // itself.
    Qv::SetInstanceHandle(nullptr);
  }
  void TearDown() override {
    // Cleared again so that a handle set by one test does not reach the next.
    Qv::SetInstanceHandle(nullptr);
    EXPECT_EQ(Platform::Win32::GlobalBlockCount(), blocksBefore_) << "global blocks leaked";
    FileSystemTest::TearDown();
  }

 private:
  size_t blocksBefore_ = 0;
};

// Resource names and types match regardless of case, and "my skin.png" reaches the same bytes as
// "my_skin_png". The type must match, so QvXML misses. An empty resource fails, but an empty file
// succeeds with no bytes. A single colon, a missing name or a folder all give E_FAIL.
TEST_F(LoadFileOrResourceTest, LocationsNameResourcesOrFiles) {
  WriteHostFile(u"C:\\Skins\\Skin.json", "{\"skin\": 1}");
  WriteHostFile(u"C:\\Skins\\Empty.json", "");
  // Preloaded into each output so that the failure rows prove nothing was written.
  const Bytes unchanged = BytesOf("unchanged");
  const struct {
    const char16_t* location;
    const char16_t* type;
    QVRESULT result;
    Bytes expected;
  } cases[] = {
      {u"::Application.dsc", u"QvJSON", S_OK, BytesOf(ApplicationText)},
      {u"::application.DSC", u"qvjson", S_OK, BytesOf(ApplicationText)},
      {u"::my skin.png", u"GDIPLUS", S_OK, BytesOf(SkinBytes)},
      {u"::my_skin_png", u"GDIPLUS", S_OK, BytesOf(SkinBytes)},
      {u"::Application.dsc", u"QvXML", E_FAIL, unchanged},
      {u"::Empty.json", u"QvJSON", E_FAIL, unchanged},
      {u"::Missing.dsc", u"QvJSON", E_FAIL, unchanged},
      {u":Application.dsc", u"QvJSON", E_FAIL, unchanged},
      {u"C:\\Skins\\Skin.json", u"QvJSON", S_OK, BytesOf("{\"skin\": 1}")},
      {u"c:/skins/SKIN.JSON", u"QvJSON", S_OK, BytesOf("{\"skin\": 1}")},
      {u"C:\\Skins\\Empty.json", u"QvJSON", S_OK, Bytes{}},
      {u"C:\\Skins\\Missing.json", u"QvJSON", E_FAIL, unchanged},
      {u"C:\\Skins", u"QvJSON", E_FAIL, unchanged},
  };
  for (const auto& c : cases) {
    // Labels any failure with the location, because the table rows have no other name.
    SCOPED_TRACE(Platform::ToUtf8(c.location));
    Bytes out = unchanged;
    EXPECT_EQ(Qv::LoadFileOrResource(c.location, c.type, out), c.result);
    EXPECT_EQ(out, c.expected);
  }
}

TEST_F(LoadFileOrResourceTest, AFileOrResourceOverTheLimitIsRefusedBeforeItIsRead) {
  WriteHostFile(u"C:\\Skins\\Ten.json", "0123456789");
  // Sparse: the size of a large document without its bytes on the disk.
  WriteHostFile(u"C:\\Skins\\Huge.json", "{}");
  // Grows the file to 512 MiB (512 << 20) without writing its bytes. Against a 16 MiB limit (16 <<
  // 20 = 16777216), the load must be refused from the size alone.
  std::filesystem::resize_file(Host(u"C:\\Skins\\Huge.json"), size_t{512} << 20);
  const Bytes unchanged = BytesOf("unchanged");
  // The limit is inclusive: Ten.json holds 10 bytes, so maxBytes 10 loads it and 9 gives
  // E_OUTOFMEMORY. Resources follow the same rule, with ApplicationText.size() as the boundary.
  const struct {
    const char16_t* location;
    size_t maxBytes;
    QVRESULT result;
    Bytes expected;
  } cases[] = {
      {u"C:\\Skins\\Ten.json", 10, S_OK, BytesOf("0123456789")},
      {u"C:\\Skins\\Ten.json", 9, E_OUTOFMEMORY, unchanged},
      {u"C:\\Skins\\Huge.json", size_t{16} << 20, E_OUTOFMEMORY, unchanged},
      {u"::Application.dsc", ApplicationText.size(), S_OK, BytesOf(ApplicationText)},
      {u"::Application.dsc", ApplicationText.size() - 1, E_OUTOFMEMORY, unchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.location) + " at most " + std::to_string(c.maxBytes));
    Bytes out = unchanged;
    EXPECT_EQ(Qv::LoadFileOrResource(c.location, u"QvJSON", out, c.maxBytes), c.result);
    EXPECT_EQ(out, c.expected);
    // A refused load must not have reserved room for the document: the 1 MiB bound is far below
    // the 512 MiB file.
    EXPECT_LT(out.capacity(), size_t{1} << 20) << "nothing of the refused document was held";
  }
}

// Resources are looked up in the recorded instance. The test program carries Application.dsc, and
// the other module does not.
TEST_F(LoadFileOrResourceTest, ResourcesComeFromTheRecordedInstance) {
  Bytes out;
  Qv::SetInstanceHandle(GetModuleHandleW(nullptr));
  EXPECT_EQ(Qv::LoadFileOrResource(u"::Application.dsc", u"QvJSON", out), S_OK);
  HMODULE other = Platform::Win32::Testing::OtherModule();
  ASSERT_NE(other, nullptr);
  Qv::SetInstanceHandle(other);
  // Emptied first so that the empty check proves the miss wrote nothing.
  out.clear();
  EXPECT_EQ(Qv::LoadFileOrResource(u"::Application.dsc", u"QvJSON", out), E_FAIL) << "another module";
  EXPECT_TRUE(out.empty());
}

// FindResourceData hands back a pointer into the loaded program rather than a copy, so two lookups
// return the same address. An empty resource fails just as it does through LoadFileOrResource.
TEST_F(LoadFileOrResourceTest, FindResourceDataPointsIntoTheProgram) {
  const void* data = nullptr;
  ULONG size = 0;
  ASSERT_EQ(Qv::FindResourceData(u"MY_SKIN_PNG", u"GDIPLUS", data, size), S_OK);
  // The size is passed explicitly because SkinBytes contains a zero byte.
  EXPECT_EQ(std::string(static_cast<const char*>(data), size), SkinBytes);
  const void* again = nullptr;
  ASSERT_EQ(Qv::FindResourceData(u"MY_SKIN_PNG", u"GDIPLUS", again, size), S_OK);
  EXPECT_EQ(again, data) << "the same bytes every time";
  EXPECT_EQ(Qv::FindResourceData(u"EMPTY_JSON", u"QvJSON", data, size), E_FAIL);
}

// Loading into a block that already holds data frees the old block first. An empty file gives a
// non-null handle of size 0 that cannot be locked, and a miss leaves the block untouched.
TEST_F(LoadFileOrResourceTest, TheGlobalFormReplacesTheRecordsBlock) {
  WriteHostFile(u"C:\\a.txt", "file text");
  WriteHostFile(u"C:\\empty.txt", "");
  Qv::GlobalMemoryBlock block;
  ASSERT_EQ(Qv::LoadFileOrResourceToGlobal(u"::Application.dsc", u"QvJSON", block), S_OK);
  EXPECT_EQ(TextOf(block), ApplicationText);
  // Counted after the first load, so the second load must free the old block as it adds a new one
  // to keep the total equal.
  const size_t blocks = Platform::Win32::GlobalBlockCount();
  ASSERT_EQ(Qv::LoadFileOrResourceToGlobal(u"C:\\a.txt", u"", block), S_OK);
  EXPECT_EQ(TextOf(block), "file text");
  EXPECT_EQ(Platform::Win32::GlobalBlockCount(), blocks) << "the first block was freed";
  ASSERT_EQ(Qv::LoadFileOrResourceToGlobal(u"C:\\empty.txt", u"", block), S_OK);
  EXPECT_NE(block.handle, nullptr);
  EXPECT_EQ(block.size, 0u);
  EXPECT_EQ(GlobalLock(block.handle), nullptr);
  const HGLOBAL kept = block.handle;
  EXPECT_EQ(Qv::LoadFileOrResourceToGlobal(u"C:\\missing.txt", u"", block), E_FAIL);
  EXPECT_EQ(block.handle, kept) << "a miss leaves the record as it was";
  // GlobalFree returns null on success. Freeing here balances the TearDown leak check.
  EXPECT_EQ(GlobalFree(block.handle), nullptr);
}

}  // namespace
