// The settings manager: opening files once, typed reads with defaults, writes that create their
// paths, arrays, handles, and writing back when files close. Each behaviour runs on the
// implementation and on the reference-counted manager that forwards to it.
#include "Device/QvFramework/Utilities/Storage/IniFileManager.h"
#include "Device/QvFramework/Utilities/Storage/IniFileManagerProxy.h"

#include "Device/QvFramework/Application/SettingsFolder.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"
#include "Device/QvFramework/Utilities/Storage/Tests/SettingsDocuments.h"
#include "Device/QvFramework/Utilities/Storage/XNode.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace {

using Qv::CIniFileManagerProxy;
using Qv::IIniFileManager;
using Qv::LIniFileManager;
using Qv::Testing::SettingsDocument;
using Qv::Testing::WithWindowsLineEnds;
using String = IIniFileManager::String;
using Handle = IIniFileManager::Handle;

// A Windows path inside the test file system; Host turns it into the path std::filesystem uses.
constexpr char16_t SettingsPath[] = u"C:\\Settings\\AppSettings.ini";
// Already in underscore form, so it is the key under which values land in the written document.
constexpr char16_t Version[] = u"1_0_0";
// The application name the manager stores as the document's Application text.
constexpr char16_t Product[] = u"Kestrel Panel";

// The implementation as a plain object.
class OwnedProxy {
 public:
  IIniFileManager& Manager() { return m_proxy; }

 private:
  CIniFileManagerProxy m_proxy;
};

// The manager as the application holds it.
class HeldManager {
 public:
  IIniFileManager& Manager() { return *m_manager.Get(); }

 private:
  // Held by the RCPtr for the fixture's lifetime; tests reach it only through the interface.
  Qv::RCPtr<LIniFileManager> m_manager{new LIniFileManager};
};

// Owner is one of the two holders; every typed test runs once for each, so both paths must behave
// the same.
template <class Owner>
class IniFileManagerTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // Only this folder is made; tests that want a save to fail use paths in folders left missing.
    std::filesystem::create_directories(Host(u"C:\\Settings"));
    // Initialize with an empty string must answer 0 before any test opens a file.
    EXPECT_EQ(manager.Initialize(String::GetEmpty()), 0);
  }

  void TearDown() override {
    // Closes whatever a test left open before the file system goes away; like any CloseAll, this
    // writes files that changed.
    manager.CloseAll();
    FileSystemTest::TearDown();
  }

  // Expects a fresh open, which answers 0 with a handle; reopening a path that is already open
  // answers 1, so the tests that expect that call manager.Open themselves.
  Handle Open(const char16_t* path = SettingsPath, const char16_t* version = Version) {
    Handle handle = nullptr;
    EXPECT_EQ(manager.Open(String(path), String(version), String(Product), &handle), 0);
    EXPECT_NE(handle, nullptr);
    return handle;
  }

  int GetInt(Handle handle, const char16_t* key, int defaultValue) {
    // A sentinel: a call that answers 0 without setting the value shows up as a wrong result.
    int value = 12345;
    EXPECT_EQ(manager.GetInt(handle, String(key), defaultValue, &value), 0);
    return value;
  }

  String GetString(Handle handle, const char16_t* key, const char16_t* defaultValue) {
    // "unset" plays the same role for texts here and in ArrayString.
    String value(u"unset");
    EXPECT_EQ(manager.GetString(handle, String(key), String(defaultValue), &value), 0);
    return value;
  }

  String ArrayString(Handle handle, const char16_t* key, int index) {
    String value(u"unset");
    EXPECT_EQ(manager.GetArrayString(handle, String(key), index, &value), 0);
    return value;
  }

  int ArrayCount(Handle handle, const char16_t* key) {
    // -1 shows a count that was never written.
    int count = -1;
    EXPECT_EQ(manager.GetArrayCount(handle, String(key), &count), 0);
    return count;
  }

  bool FileExists() const { return std::filesystem::exists(Host(SettingsPath)); }

  Owner owner;
  // Bound to owner, which is declared first and so is built before this member; reordering the two
  // would bind to an unbuilt object.
  IIniFileManager& manager = owner.Manager();
};

using Owners = ::testing::Types<OwnedProxy, HeldManager>;
// Each TYPED_TEST runs once with OwnedProxy and once with HeldManager.
TYPED_TEST_SUITE(IniFileManagerTest, Owners);

TYPED_TEST(IniFileManagerTest, MissingFileStartsADocumentThatReachesTheDiskAfterTheFirstChange) {
  Handle handle = this->Open();
  // A missing file opens as an empty document, so a read gives its default.
  EXPECT_EQ(this->GetInt(handle, u"CurrentSkinIndex", 7), 7);
  EXPECT_EQ(this->manager.CloseAll(), 0);
  EXPECT_FALSE(this->FileExists()) << "an unchanged new document is not written";

  handle = this->Open();
  EXPECT_EQ(this->manager.SetInt(handle, String(u"CurrentSkinIndex"), 2), 0);
  EXPECT_EQ(this->manager.CloseAll(), 0);
  // After one change CloseAll writes the whole document, which must equal SettingsDocument with
  // Windows line ends.
  EXPECT_EQ(this->ReadHostFile(SettingsPath), WithWindowsLineEnds(SettingsDocument));

  handle = this->Open();
  // Keys match regardless of letter case: the lowercase spelling finds the value 2.
  EXPECT_EQ(this->GetInt(handle, u"currentskinindex", 7), 2);
}

TYPED_TEST(IniFileManagerTest, SecondOpenOfTheSamePathAnswersOneWithoutReadingAgain) {
  Handle first = this->Open();
  ASSERT_EQ(this->manager.SetInt(first, String(u"A"), 1), 0);
  // The disk now holds A = 9, but the record opened first is reused and the file is not read
  // again.
  this->WriteHostFile(SettingsPath, "<dict><key>1_0_0</key><dict><key>A</key><integer>9</integer></dict></dict>");
  Handle second = nullptr;
  // Open answers 1 for a path already open and gives back the same handle; the unsaved value 1 is
  // what is read.
  EXPECT_EQ(this->manager.Open(String(SettingsPath), String(Version), String(Product), &second), 1);
  EXPECT_EQ(second, first);
  EXPECT_EQ(this->GetInt(second, u"A", 0), 1);

  // Paths compare with their letter case: another spelling is another record.
  Handle other = nullptr;
  EXPECT_EQ(this->manager.Open(String(u"c:\\settings\\appsettings.ini"), String(Version), String(Product), &other), 0);
  EXPECT_NE(other, first);
  // The other spelling reads the file afresh and sees 9.
  EXPECT_EQ(this->GetInt(other, u"A", 0), 9);
}

TYPED_TEST(IniFileManagerTest, VersionDotsBecomeUnderscoresOfTheKeyRoot) {
  // The version "2.1" becomes the key "2_1".
  Handle handle = this->Open(SettingsPath, u"2.1");
  ASSERT_EQ(this->manager.SetInt(handle, String(u"Value"), 5), 0);
  EXPECT_EQ(this->manager.Close(handle, true), 0);
  // An empty version reaches the document root.
  Handle root = this->Open(SettingsPath, u"");
  // Opened at the root, the value is reached by the dotted path 2_1.Value.
  EXPECT_EQ(this->GetInt(root, u"2_1.Value", 0), 5);
  EXPECT_TRUE(this->manager.HasKey(root, String(u"Application")));
  // The root also holds the Application text, set to the product name given at open.
  EXPECT_EQ(this->GetString(root, u"Application", u"none"), String(Product));
}

TYPED_TEST(IniFileManagerTest, GetIntConvertsByTypeAndFallsBackToTheDefault) {
  // Wrapped in plist here; other tests start the document at its top dict, and both forms are
  // read.
  this->WriteHostFile(SettingsPath,
                      "<plist><dict><key>1_0_0</key><dict>"
                      "<key>Int</key><integer>-12</integer>"
                      "<key>Real</key><real>2.9</real>"
                      "<key>NegativeReal</key><real>-2.9</real>"
                      "<key>Huge</key><real>1e30</real>"
                      "<key>Text</key><string>17</string>"
                      "<key>Yes</key><true/>"
                      "<key>No</key><false/>"
                      "<key>Dict</key><dict><key>x</key><integer>1</integer></dict>"
                      "</dict></dict></plist>");
  Handle handle = this->Open();
  struct Case {
    const char16_t* key;
    int value;
  };
  // Reals truncate toward zero (2.9 gives 2, -2.9 gives -2) and 1e30, out of int range, gives
  // INT_MIN. A string gives 0 even when it looks like a number, true and false give 1 and 0, and a
  // dict gives 0 while a dotted path reaches its child. Only the missing key gives the default 42.
  const Case cases[] = {
      {u"Int", -12}, {u"Real", 2},     {u"NegativeReal", -2}, {u"Huge", INT_MIN}, {u"Text", 0},
      {u"Yes", 1},   {u"No", 0},       {u"Dict", 0},          {u"Dict.x", 1},     {u"Missing", 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.key));
    EXPECT_EQ(this->GetInt(handle, c.key, 42), c.value);
  }
}

TYPED_TEST(IniFileManagerTest, GetStringGivesTextsAndEmptyForOtherTypes) {
  this->WriteHostFile(SettingsPath,
                      "<dict><key>1_0_0</key><dict>"
                      "<key>Name</key><string>Gr\xC3\xBC\xC3\x9F" "e &amp; more</string>"
                      "<key>Blob</key><data>AAEC</data>"
                      "<key>Int</key><integer>3</integer>"
                      "<key>Empty</key><string></string>"
                      "</dict></dict>");
  Handle handle = this->Open();
  struct Case {
    const char16_t* key;
    const char16_t* value;
  };
  // Entities are unescaped ("&amp;" reads as "&"), and a data node gives its stored text
  // unchanged; an integer key and an empty string both give empty, and only the missing key gives
  // the default.
  const Case cases[] = {
      {u"Name", u"Gr\u00fc\u00dfe & more"},
      {u"Blob", u"AAEC"},
      {u"Int", u""},  // an existing key of another type is not the default
      {u"Empty", u""},
      {u"Missing", u"default"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.key));
    EXPECT_EQ(this->GetString(handle, c.key, u"default"), c.value);
  }
}

TYPED_TEST(IniFileManagerTest, SetsCreateTheirPathAndReplaceOtherTypes) {
  Handle handle = this->Open();
  // Setting a value makes each missing dict along the dotted path.
  ASSERT_EQ(this->manager.SetInt(handle, String(u"Window.Size.Width"), 640), 0);
  ASSERT_EQ(this->manager.SetString(handle, String(u"Window.Title"), String(u"Kestrel \u2713")), 0);
  EXPECT_EQ(this->GetInt(handle, u"Window.Size.Width", 0), 640);
  EXPECT_EQ(this->GetString(handle, u"Window.Title", u""), u"Kestrel \u2713");

  // A string set on a dict removes the dict's children.
  ASSERT_EQ(this->manager.SetString(handle, String(u"Window"), String(u"flat")), 0);
  EXPECT_FALSE(this->manager.HasKey(handle, String(u"Window.Size")));
  EXPECT_EQ(this->GetString(handle, u"Window", u""), u"flat");

  // An index past the end adds dicts to the array; a plain item turns into a dict.
  ASSERT_EQ(this->manager.SetArrayString(handle, String(u"List"), 0, String(u"item")), 0);
  EXPECT_EQ(this->manager.SetInt(handle, String(u"List[2].Width"), 1), 0);
  EXPECT_EQ(this->manager.SetInt(handle, String(u"List[0].Width"), 2), 0);
  // Setting index 2 on the one-item array adds dicts up to it, giving 3 items; item 0, a string,
  // turns into a dict holding Width.
  EXPECT_EQ(this->ArrayCount(handle, u"List"), 3);
  EXPECT_EQ(this->GetInt(handle, u"List[2].Width", 0), 1);
  EXPECT_EQ(this->GetInt(handle, u"List[0].Width", 0), 2);
}

TYPED_TEST(IniFileManagerTest, ChildCountsAndNames) {
  Handle handle = this->Open();
  ASSERT_EQ(this->manager.SetInt(handle, String(u"First"), 1), 0);
  ASSERT_EQ(this->manager.SetString(handle, String(u"Second"), String(u"2")), 0);
  int count = -1;
  // An empty key names the handle's own dict, which holds the two keys just set.
  EXPECT_EQ(this->manager.GetChildCount(handle, String(), &count), 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(this->manager.GetChildCount(handle, String(u"First"), &count), 0);
  EXPECT_EQ(count, 0);
  // A leaf answers 0 children; a missing key answers -1 and still sets the count to 0.
  EXPECT_EQ(this->manager.GetChildCount(handle, String(u"Missing"), &count), -1);
  EXPECT_EQ(count, 0);

  String name(u"unset");
  EXPECT_EQ(this->manager.GetChildName(handle, String(), 1, &name), 0);
  EXPECT_EQ(name, u"Second");
  // An index past the end and a negative one both fail with -1 and clear the name.
  const int refused[] = {2, -1};
  for (int index : refused) {
    SCOPED_TRACE(index);
    name = String(u"unset");
    EXPECT_EQ(this->manager.GetChildName(handle, String(), index, &name), -1);
    EXPECT_TRUE(name.IsEmpty());
  }
  // A leaf has no child 0.
  EXPECT_EQ(this->manager.GetChildName(handle, String(u"First"), 0, &name), -1);
}

TYPED_TEST(IniFileManagerTest, SetArrayStringGrowsTheArrayWithEmptyStrings) {
  Handle handle = this->Open();
  // Writing index 3 of a new array pads indices 0 to 2 with empty strings, giving a count of 4.
  ASSERT_EQ(this->manager.SetArrayString(handle, String(u"L"), 3, String(u"x")), 0);
  ASSERT_EQ(this->ArrayCount(handle, u"L"), 4);
  const char16_t* expected[] = {u"", u"", u"", u"x"};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(this->ArrayString(handle, u"L", i), expected[i]);
  }
  // Writing inside the array replaces the item and keeps the count.
  ASSERT_EQ(this->manager.SetArrayString(handle, String(u"L"), 1, String(u"y")), 0);
  EXPECT_EQ(this->ArrayString(handle, u"L", 1), u"y");
  EXPECT_EQ(this->ArrayCount(handle, u"L"), 4);
  // A negative index fails with -1 and leaves the array as it was.
  EXPECT_EQ(this->manager.SetArrayString(handle, String(u"L"), -1, String(u"z")), -1);
  EXPECT_EQ(this->ArrayCount(handle, u"L"), 4);
}

TYPED_TEST(IniFileManagerTest, SetArrayCountKeepsItemsAndRefusesNegativeCounts) {
  Handle handle = this->Open();
  ASSERT_EQ(this->manager.SetArrayString(handle, String(u"L"), 1, String(u"b")), 0);
  // Growing to 3 keeps the item at index 1.
  ASSERT_EQ(this->manager.SetArrayCount(handle, String(u"L"), 3), 0);
  EXPECT_EQ(this->ArrayCount(handle, u"L"), 3);
  EXPECT_EQ(this->ArrayString(handle, u"L", 1), u"b");
  // Shrinking to 2 drops only the tail.
  ASSERT_EQ(this->manager.SetArrayCount(handle, String(u"L"), 2), 0);
  EXPECT_EQ(this->ArrayCount(handle, u"L"), 2);
  EXPECT_EQ(this->ArrayString(handle, u"L", 1), u"b");
  // A negative count fails, neither changing an existing array nor creating a missing key.
  EXPECT_EQ(this->manager.SetArrayCount(handle, String(u"L"), -1), -1);
  EXPECT_EQ(this->ArrayCount(handle, u"L"), 2);
  EXPECT_FALSE(this->manager.HasKey(handle, String(u"NotMade")));
  EXPECT_EQ(this->manager.SetArrayCount(handle, String(u"NotMade"), -5), -1);
  EXPECT_FALSE(this->manager.HasKey(handle, String(u"NotMade")));

  // Any other node becomes an empty array first.
  ASSERT_EQ(this->manager.SetInt(handle, String(u"N"), 4), 0);
  ASSERT_EQ(this->manager.SetArrayCount(handle, String(u"N"), 1), 0);
  // Count 1 on the former integer gives one empty string.
  EXPECT_EQ(this->ArrayString(handle, u"N", 0), u"");
}

TYPED_TEST(IniFileManagerTest, ArrayReadsOfMissingKeysOtherTypesAndBadIndicesFail) {
  Handle handle = this->Open();
  ASSERT_EQ(this->manager.SetArrayString(handle, String(u"L"), 0, String(u"a")), 0);
  ASSERT_EQ(this->manager.SetInt(handle, String(u"I"), 1), 0);
  struct Case {
    const char16_t* key;
    int index;
  };
  // An index past the end, a negative index, a key that is not an array and a missing key must all
  // fail.
  const Case cases[] = {{u"L", 1}, {u"L", -1}, {u"I", 0}, {u"Missing", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.key) + " " + std::to_string(c.index));
    String value(u"unset");
    EXPECT_EQ(this->manager.GetArrayString(handle, String(c.key), c.index, &value), -1);
    // A failed read on an open handle clears the out-value.
    EXPECT_TRUE(value.IsEmpty());
  }
  int count = -1;
  EXPECT_EQ(this->manager.GetArrayCount(handle, String(u"I"), &count), -1);
  // GetArrayCount on a key that is not an array fails and sets 0.
  EXPECT_EQ(count, 0);
  EXPECT_EQ(this->manager.GetArrayCount(handle, String(u"Missing"), &count), -1);
}

TYPED_TEST(IniFileManagerTest, RemoveArrayItemTakesOneItemAndRefusesBadIndices) {
  this->WriteHostFile(SettingsPath,
                      "<dict><key>1_0_0</key><dict><key>L</key><array>"
                      "<string>a</string><string>b</string><string>c</string></array></dict></dict>");
  Handle handle = this->Open();
  // 3 equals the item count, so the last valid index is 2.
  const int refused[] = {-1, 3, 100};
  for (int index : refused) {
    SCOPED_TRACE(index);
    EXPECT_EQ(this->manager.RemoveArrayItem(handle, String(u"L"), index), -1);
    EXPECT_EQ(this->ArrayCount(handle, u"L"), 3);
  }
  EXPECT_EQ(this->manager.RemoveArrayItem(handle, String(u"Missing"), 0), -1);
  // Nothing changed, so nothing is written.
  EXPECT_EQ(this->manager.Save(handle), 0);
  EXPECT_NE(this->ReadHostFile(SettingsPath).find("<string>b</string>"), std::string::npos);
  const std::string before = this->ReadHostFile(SettingsPath);
  EXPECT_EQ(this->manager.Close(handle, true), 0);
  // Closing with save leaves the bytes as they were, too.
  EXPECT_EQ(this->ReadHostFile(SettingsPath), before);

  handle = this->Open();
  // Removing index 1 moves "c" down into its place.
  EXPECT_EQ(this->manager.RemoveArrayItem(handle, String(u"L"), 1), 0);
  EXPECT_EQ(this->ArrayCount(handle, u"L"), 2);
  EXPECT_EQ(this->ArrayString(handle, u"L", 1), u"c");
  EXPECT_EQ(this->manager.Close(handle, true), 0);
  handle = this->Open();
  // The removal reached the disk when the handle closed.
  EXPECT_EQ(this->ArrayCount(handle, u"L"), 2);
}

// -3 and nothing changed: the reads leave their out-values as the caller set them, defaults and
// clearing included.
TYPED_TEST(IniFileManagerTest, HandlesThatAreNotOpenAreRefusedAndChangeNothing) {
  Handle closed = this->Open();
  ASSERT_EQ(this->manager.Close(closed, false), 0);
  int unrelated = 0;
  // An address the manager never handed out.
  const Handle foreign = reinterpret_cast<Handle>(&unrelated);
  // Three kinds of handle that are not open: one already closed, one never issued, and null.
  for (Handle handle : {closed, foreign, Handle{}}) {
    SCOPED_TRACE(handle == nullptr ? "null" : handle == closed ? "closed" : "foreign");
    EXPECT_EQ(this->manager.Save(handle), -3);
    // HasKey gives no result code and just answers false.
    EXPECT_FALSE(this->manager.HasKey(handle, String(u"Application")));
    EXPECT_EQ(this->manager.SetInt(handle, String(u"A"), 1), -3);
    EXPECT_EQ(this->manager.SetString(handle, String(u"A"), String(u"v")), -3);
    EXPECT_EQ(this->manager.SetArrayCount(handle, String(u"L"), 1), -3);
    EXPECT_EQ(this->manager.SetArrayString(handle, String(u"L"), 0, String(u"v")), -3);
    EXPECT_EQ(this->manager.RemoveArrayItem(handle, String(u"L"), 0), -3);

    // The reads are gathered so one loop checks each for -3 and an untouched out-value.
    const struct {
      const char* read;
      std::function<int(int*)> call;
    } numberReads[] = {
        {"GetInt", [&](int* value) { return this->manager.GetInt(handle, String(u"A"), 5, value); }},
        {"GetChildCount", [&](int* value) { return this->manager.GetChildCount(handle, String(), value); }},
        {"GetArrayCount", [&](int* value) { return this->manager.GetArrayCount(handle, String(u"L"), value); }},
    };
    for (const auto& read : numberReads) {
      SCOPED_TRACE(read.read);
      int value = 7;
      EXPECT_EQ(read.call(&value), -3);
      EXPECT_EQ(value, 7);
    }
    const struct {
      const char* read;
      std::function<int(String*)> call;
    } textReads[] = {
        {"GetString", [&](String* text) { return this->manager.GetString(handle, String(u"A"), String(u"d"), text); }},
        {"GetChildName", [&](String* text) { return this->manager.GetChildName(handle, String(), 0, text); }},
        {"GetArrayString", [&](String* text) { return this->manager.GetArrayString(handle, String(u"L"), 0, text); }},
    };
    for (const auto& read : textReads) {
      SCOPED_TRACE(read.read);
      String text(u"kept");
      EXPECT_EQ(read.call(&text), -3);
      EXPECT_EQ(text, u"kept");
    }
    // Closing a refused handle also answers -3, even with saving asked for.
    EXPECT_EQ(this->manager.Close(handle, true), -3);
  }
  // No refused call wrote anything, and the closed handle's unchanged new document never reached
  // the disk.
  EXPECT_FALSE(this->FileExists());
}

TYPED_TEST(IniFileManagerTest, ApplicationNameIsStoredAsTextWhateverItHolds) {
  Handle handle = nullptr;
  const String name(u"R&D <Kestrel> \"Panel\"");
  // The name holds each character XML must escape; it is written as entities and read back as the
  // original text.
  ASSERT_EQ(this->manager.Open(String(SettingsPath), String(u""), name, &handle), 0);
  EXPECT_EQ(this->GetString(handle, u"Application", u""), name);
  ASSERT_EQ(this->manager.SetInt(handle, String(u"X"), 1), 0);
  EXPECT_EQ(this->manager.Close(handle, true), 0);
  EXPECT_NE(this->ReadHostFile(SettingsPath).find("<string>R&amp;D &lt;Kestrel&gt; &quot;Panel&quot;</string>"),
            std::string::npos);
  // Read back from the file at the root, the name is unchanged.
  handle = this->Open(SettingsPath, u"");
  EXPECT_EQ(this->GetString(handle, u"Application", u""), name);
}

TYPED_TEST(IniFileManagerTest, UnreadableFileIsReplacedOnlyAfterAChange) {
  // An unclosed document that cannot be parsed.
  const std::string broken = "<dict><key>1_0_0</key><dict>";
  this->WriteHostFile(SettingsPath, broken);
  Handle handle = this->Open();
  // The open still answers 0, and HasKey of the empty key answers false.
  EXPECT_FALSE(this->manager.HasKey(handle, String(u"")));
  EXPECT_EQ(this->manager.Close(handle, true), 0);
  // Closing without a change leaves the broken bytes on disk.
  EXPECT_EQ(this->ReadHostFile(SettingsPath), broken);

  handle = this->Open();
  ASSERT_EQ(this->manager.SetInt(handle, String(u"CurrentSkinIndex"), 2), 0);
  EXPECT_EQ(this->manager.Close(handle, true), 0);
  // After a change the file is replaced by the new document and the broken content is gone.
  EXPECT_EQ(this->ReadHostFile(SettingsPath), WithWindowsLineEnds(SettingsDocument));
}

TYPED_TEST(IniFileManagerTest, SetIntMarksTheFileChangedEvenWithTheSameValue) {
  this->WriteHostFile(SettingsPath, "<dict><key>1_0_0</key><dict><key>A</key><integer>1</integer></dict></dict>");
  Handle handle = this->Open();
  // Setting the value the key already has still counts as a change.
  ASSERT_EQ(this->manager.SetInt(handle, String(u"A"), 1), 0);
  EXPECT_EQ(this->manager.Close(handle, true), 0);
  // Only a file the manager wrote starts with the XML declaration; the hand-written one had none.
  EXPECT_NE(this->ReadHostFile(SettingsPath).find("<?xml"), std::string::npos) << "written again";
}

TYPED_TEST(IniFileManagerTest, CloseWithoutSaveDiscardsAndAFailedSaveStillCloses) {
  Handle handle = this->Open();
  ASSERT_EQ(this->manager.SetInt(handle, String(u"A"), 1), 0);
  EXPECT_EQ(this->manager.Close(handle, false), 0);
  // Changes dropped by closing with false never reach the disk.
  EXPECT_FALSE(this->FileExists());

  // The folder does not exist, so saving on close fails.
  handle = this->Open(u"C:\\Missing\\AppSettings.ini");
  ASSERT_EQ(this->manager.SetInt(handle, String(u"A"), 1), 0);
  EXPECT_EQ(this->manager.Close(handle, true), -1);
  // Close reported -1, yet the handle is gone: a following Save answers -3.
  EXPECT_EQ(this->manager.Save(handle), -3);
}

TYPED_TEST(IniFileManagerTest, FailedSaveKeepsTheChangesForTheNextSave) {
  Handle handle = this->Open(u"C:\\Later\\AppSettings.ini");
  ASSERT_EQ(this->manager.SetInt(handle, String(u"CurrentSkinIndex"), 2), 0);
  // Save fails with -1 while the folder is missing, but the handle stays open and keeps its
  // change.
  EXPECT_EQ(this->manager.Save(handle), -1);
  std::filesystem::create_directories(this->Host(u"C:\\Later"));
  // Once the folder exists, the same handle saves the whole document.
  EXPECT_EQ(this->manager.Save(handle), 0);
  EXPECT_EQ(this->ReadHostFile(u"C:\\Later\\AppSettings.ini"), WithWindowsLineEnds(SettingsDocument));
}

TYPED_TEST(IniFileManagerTest, CloseAllWritesOnlyChangedFiles) {
  // Spacing the writer would not produce, so any rewrite would change these bytes.
  const std::string untouched = "<dict>  <key>Hand</key>  <string>edited</string>  </dict>";
  this->WriteHostFile(u"C:\\Settings\\Untouched.ini", untouched);
  Handle kept = this->Open(u"C:\\Settings\\Untouched.ini");
  Handle changed = this->Open();
  ASSERT_EQ(this->manager.SetInt(changed, String(u"CurrentSkinIndex"), 2), 0);
  EXPECT_EQ(this->manager.CloseAll(), 0);
  EXPECT_EQ(this->ReadHostFile(u"C:\\Settings\\Untouched.ini"), untouched);
  EXPECT_EQ(this->ReadHostFile(SettingsPath), WithWindowsLineEnds(SettingsDocument));
  EXPECT_EQ(this->manager.Save(kept), -3);
  // CloseAll closed both handles, whether or not it wrote their files.
  EXPECT_EQ(this->manager.Save(changed), -3);
}

// Each null out-pointer throws std::invalid_argument instead of returning a code.
TYPED_TEST(IniFileManagerTest, NullResultPointersAreRefused) {
  Handle handle = this->Open();
  EXPECT_THROW(this->manager.Open(String(SettingsPath), String(Version), String(Product), nullptr), std::invalid_argument);
  EXPECT_THROW(this->manager.GetInt(handle, String(u"A"), 0, nullptr), std::invalid_argument);
  EXPECT_THROW(this->manager.GetString(handle, String(u"A"), String(), nullptr), std::invalid_argument);
  EXPECT_THROW(this->manager.GetChildCount(handle, String(), nullptr), std::invalid_argument);
  EXPECT_THROW(this->manager.GetChildName(handle, String(), 0, nullptr), std::invalid_argument);
  EXPECT_THROW(this->manager.GetArrayCount(handle, String(u"L"), nullptr), std::invalid_argument);
  EXPECT_THROW(this->manager.GetArrayString(handle, String(u"L"), 0, nullptr), std::invalid_argument);
}

// The program's two settings: the renderer type in the machine's settings file and the skin index
// in the user's, each read with its default, written, and found again by the next run.
class ProgramSettingsTest : public Platform::Win32::Testing::FileSystemTest {};

TEST_F(ProgramSettingsTest, RendererTypeAndSkinIndexSurviveTheNextRun) {
  const String company(u"Kestrel Audio");
  // GetSettingsFolder gives the machine's and the user's settings folders for the company name.
  const String appSettings = Qv::GetSettingsFolder(Qv::ApplicationSettingsFolder, company) + String(u"\\AppSettings.ini");
  const String userSettings = Qv::GetSettingsFolder(Qv::UserSettingsFolder, company) + String(u"\\UserSettings.ini");

  // Two runs, each with a new manager: the first reads the defaults and writes new values, the
  // second must read those values back.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    Qv::RCPtr<LIniFileManager> manager(new LIniFileManager);
    ASSERT_EQ(manager->Initialize(String::GetEmpty()), 0);
    Handle app = nullptr;
    Handle user = nullptr;
    // Both opens answer 0, since the two paths differ and the earlier run's manager closed
    // everything.
    ASSERT_EQ(manager->Open(appSettings, String(Version), String(Product), &app), 0);
    ASSERT_EQ(manager->Open(userSettings, String(Version), String(Product), &user), 0);
    int rendererType = -1;
    int skinIndex = -1;
    EXPECT_EQ(manager->GetInt(app, String(u"RendererType"), 1, &rendererType), 0);
    EXPECT_EQ(manager->GetInt(user, String(u"CurrentSkinIndex"), 0, &skinIndex), 0);
    EXPECT_EQ(rendererType, run == 0 ? 1 : 0);
    // Run 0 sees the defaults 1 and 0; run 1 sees 0 and 3, the values run 0 wrote.
    EXPECT_EQ(skinIndex, run == 0 ? 0 : 3);
    if (run == 0) {
      EXPECT_EQ(manager->SetInt(app, String(u"RendererType"), 0), 0);
      EXPECT_EQ(manager->SetInt(user, String(u"CurrentSkinIndex"), 3), 0);
    }
    // Writes both changed files, which the second run opens.
    EXPECT_EQ(manager->CloseAll(), 0);
  }
}

}  // namespace
