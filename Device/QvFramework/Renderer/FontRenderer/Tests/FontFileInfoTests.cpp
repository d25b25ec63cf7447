/*
 * Tests LFontFileInfo, the process-wide tables that map a font's family and style to an installed
 * file and a face index within it. The fixture maps Windows paths into a scratch host tree and
 * creates an empty fonts folder. Tests then link real system fonts into that folder, write built
 * fonts into it, or register records directly, and ask for file ids through LFont objects. A file
 * id is the family's index times four plus a style slot. The tables outlive a test, so TearDown
 * clears them, and tests that register several cases clear between them. FontFolderWithAppTest
 * adds an application so that the system font's family is available as the fallback.
 */
#include "Device/QvFramework/Renderer/FontRenderer/FontFileInfo.h"

#include "Device/QvFramework/Application/Testing/TestApplication.h"
#include "Device/QvFramework/Renderer/FontRenderer/Tests/SfntBuilder.h"
#include "Device/QvFramework/Utilities/Storage/FrameworkStringTable.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Testing/FileSystemTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace QvTests {
namespace {

using String = Qv::LFontFileInfo::String;

// Host folders of installed font packages; their files are linked into the scratch fonts folder.
const char* const Liberation = "/usr/share/fonts/truetype/liberation2/";
const char* const DejaVu = "/usr/share/fonts/truetype/dejavu/";
const char16_t* const Fonts = u"C:\\Windows\\Fonts";

// Narrowed copies give readable gtest comparisons and failure messages.
std::string Text(const String& text) { return text.ToNarrow().GetCString(); }

class FontFolderTest : public Platform::Win32::Testing::FileSystemTest {
 protected:
  void SetUp() override {
    FileSystemTest::SetUp();
    // The fonts folder exists even in tests that install nothing, so a scan finds an empty folder
    // rather than none.
    std::filesystem::create_directories(Host(Fonts));
  }
  void TearDown() override {
    // The tables are cleared before the base fixture removes the files, so no registration reaches
    // the next test.
    Qv::LFontFileInfo::Clear();
    FileSystemTest::TearDown();
  }

  // An installed font linked into the fonts folder under a name of the test's choice.
  void Install(const std::string& hostFile, const std::string& name) {
    // A symbolic link lets the scan read a real font's bytes under any file name, which is how
    // tests check extension handling and file order.
    std::filesystem::create_symlink(hostFile, std::filesystem::path(Host(Fonts)) / name);
  }
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(std::filesystem::path(Host(Fonts)) / name, std::ios::binary) << bytes;
  }
  // The path exactly as the scan records it: the folder, a backslash and the file name.
  static String PathOf(const std::string& name) { return String(Fonts) + String(u"\\") + String(name.c_str()); }
  static std::string ReadHost(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  void Scan() { Qv::LFontFileInfo::ScanFontFolder(Fonts); }

  static Qv::ConstRCPtr<Qv::LFontFileInfo> Family(const char16_t* family) {
    // Family names are compared exactly; the result is null when no family matches.
    for (ULONG i = 0; i < Qv::LFontFileInfo::GetCount(); ++i) {
      if (Qv::LFontFileInfo::GetAt(i)->GetFamily() == family) return Qv::LFontFileInfo::GetAt(i);
    }
    return nullptr;
  }

  static LONG FileID(const char16_t* face, LONG style) {
    // Every lookup goes through a 9-point LFont of the given face name and style.
    return Qv::LFontFileInfo::GetFileID(Qv::LFont::FindOrCreate(face, 9.0f, style));
  }
};

// An application for the system font ("DejaVu Sans").
class FontFolderWithAppTest : public FontFolderTest {
 protected:
  Qv::LTestApplication app;
};

// Four files of one family give one record. Its family index is 0, so each file id equals the
// style bits, and each face index is 0.
TEST_F(FontFolderTest, FourLiberationSansStylesFillFourSlots) {
  const struct {
    const char* file;
    LONG style;
  } styles[] = {{"LiberationSans-Regular.ttf", 0},
                {"LiberationSans-Bold.ttf", Qv::LFont::Bold},
                {"LiberationSans-Italic.ttf", Qv::LFont::Italic},
                {"LiberationSans-BoldItalic.ttf", Qv::LFont::Bold | Qv::LFont::Italic}};
  for (const auto& s : styles) Install(std::string(Liberation) + s.file, s.file);
  Scan();
  // There is one record per family, not one per file.
  ASSERT_EQ(Qv::LFontFileInfo::GetCount(), 1u);
  const Qv::ConstRCPtr<Qv::LFontFileInfo> record = Family(u"Liberation Sans");
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GetIndex(), 0);
  for (const auto& s : styles) {
    SCOPED_TRACE(s.file);
    EXPECT_EQ(Text(record->GetPath(s.style)), Text(PathOf(s.file)));
    const LONG id = FileID(u"Liberation Sans", s.style);
    EXPECT_EQ(id, s.style);
    EXPECT_EQ(Text(Qv::LFontFileInfo::GetFilePath(id)), Text(PathOf(s.file)));
    EXPECT_EQ(Qv::LFontFileInfo::GetFaceIndex(id), 0);
  }
}

TEST_F(FontFolderTest, TheWindowsFontsFolderHoldsTheInstalledFamilies) {
  // This scan uses the default folder, so each family's path starts with the Windows fonts folder.
  Qv::LFontFileInfo::ScanFontFolder();
  for (const char16_t* family : {u"DejaVu Sans", u"DejaVu Serif", u"Liberation Sans", u"Liberation Mono"}) {
    SCOPED_TRACE(Platform::ToUtf8(family));
    const Qv::ConstRCPtr<Qv::LFontFileInfo> record = Family(family);
    ASSERT_TRUE(record);
    // rfind from position 0 is a prefix test.
    EXPECT_EQ(Text(record->GetPath(0)).rfind("C:\\Windows\\Fonts\\", 0), 0u) << Text(record->GetPath(0));
  }
}

TEST_F(FontFolderTest, UpperCaseExtensionIsFound) {
  // The family comes from the naming table, not the file name, and the extension matches
  // regardless of case.
  Install(std::string(Liberation) + "LiberationSerif-Regular.ttf", "SERIF.TTF");
  Scan();
  ASSERT_TRUE(Family(u"Liberation Serif"));
  EXPECT_EQ(Text(Family(u"Liberation Serif")->GetPath(0)), Text(PathOf("SERIF.TTF")));
}

TEST_F(FontFolderTest, NoFolderLeavesTheListEmptyAndLookupsThrow) {
  Install(std::string(Liberation) + "LiberationSans-Regular.ttf", "a.ttf");
  Scan();
  ASSERT_EQ(Qv::LFontFileInfo::GetCount(), 1u);
  // Scanning a folder that does not exist still empties the list first. With no family and no
  // application, there is no system font to fall back on, so the lookup throws.
  Qv::LFontFileInfo::ScanFontFolder(u"C:\\Nowhere");
  EXPECT_EQ(Qv::LFontFileInfo::GetCount(), 0u) << "a scan empties the list first";
  EXPECT_THROW(FileID(u"Liberation Sans", 0), std::runtime_error);
}

// The regular file stands in for bold. The empty bold slot is filled with the regular path on
// lookup, and it keeps that path afterwards.
TEST_F(FontFolderTest, RegularOnlyFamilyLendsItsFileToBoldAndTheSlotKeepsIt) {
  Install(std::string(Liberation) + "LiberationMono-Regular.ttf", "mono.ttf");
  Scan();
  const Qv::ConstRCPtr<Qv::LFontFileInfo> record = Family(u"Liberation Mono");
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->GetPath(Qv::LFontFileInfo::SlotBold).IsEmpty());
  const LONG id = FileID(u"Liberation Mono", Qv::LFont::Bold);
  EXPECT_EQ(id, Qv::LFontFileInfo::SlotBold);
  EXPECT_EQ(Text(Qv::LFontFileInfo::GetFilePath(id)), Text(PathOf("mono.ttf")));
  EXPECT_EQ(Text(record->GetPath(Qv::LFontFileInfo::SlotBold)), Text(PathOf("mono.ttf")));
}

// Each case fills some slots (0 regular, 1 bold, 2 italic, 3 bold italic) and asks for one that is
// empty. Each registration uses its slot number as its face index, so the face index reveals which
// slot lent its file. Example: slots {1, 2} filled and slot 3 asked for gives face index 1.
TEST_F(FontFolderTest, BorrowingFollowsTheNearestStyle) {
  const struct {
    const char* what;
    std::vector<LONG> filled;
    LONG asked;
    LONG lender;
  } cases[] = {
      {"bold italic takes bold before italic", {1, 2}, 3, 1},
      {"bold italic takes italic before regular", {0, 2}, 3, 2},
      {"regular takes bold first", {1, 2, 3}, 0, 1},
      {"italic takes bold italic first", {0, 1, 3}, 2, 3},
      {"italic takes regular before bold", {0, 1}, 2, 0},
      {"bold takes bold italic first", {0, 2, 3}, 1, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Qv::LFontFileInfo::Clear();
    const char16_t* styles[] = {u"regular", u"bold", u"italic", u"bold italic"};
    for (const LONG slot : c.filled) {
      // The path ends with the slot number, so each registered slot has its own path.
      Qv::LFontFileInfo::Register(u"Fam", styles[slot], String(u"C:\\f") + String(static_cast<int>(slot), -1), slot);
    }
    const LONG id = FileID(u"Fam", c.asked);
    EXPECT_EQ(id, c.asked);
    EXPECT_EQ(Qv::LFontFileInfo::GetFaceIndex(id), c.lender) << "the face index comes with the path";
  }
}

// Only the bold and italic bits choose a slot: bold with underline gives slot 1, and strikeout
// alone gives slot 0.
TEST_F(FontFolderTest, UnderlineAndStrikeoutPlayNoPartInTheSlot) {
  Qv::LFontFileInfo::Register(u"Fam", u"regular", u"C:\\r", 0);
  Qv::LFontFileInfo::Register(u"Fam", u"bold", u"C:\\b", 0);
  EXPECT_EQ(FileID(u"Fam", Qv::LFont::Bold | Qv::LFont::Underline), Qv::LFontFileInfo::SlotBold);
  EXPECT_EQ(FileID(u"Fam", Qv::LFont::Strikeout), Qv::LFontFileInfo::SlotRegular);
}

// The usual regular names always take the regular slot; other styles fill it only while it is
// empty; "oblique" counts as italic.
TEST_F(FontFolderTest, StyleSlotsDoNotDependOnFileOrder) {
  const struct {
    std::vector<std::pair<const char16_t*, const char16_t*>> files;  // style, path, in order
    LONG slot;
    const char* path;
  } cases[] = {
      {{{u"regular", u"C:\\r"}, {u"semibold", u"C:\\s"}}, 0, "C:\\r"},
      {{{u"semibold", u"C:\\s"}, {u"regular", u"C:\\r"}}, 0, "C:\\r"},
      {{{u"light", u"C:\\l"}, {u"semibold", u"C:\\s"}}, 0, "C:\\l"},
      {{{u"extralight", u"C:\\l"}, {u"book", u"C:\\k"}}, 0, "C:\\k"},
      {{{u"normal", u"C:\\n"}, {u"roman", u"C:\\m"}}, 0, "C:\\m"},
      {{{u"oblique", u"C:\\o"}}, 2, "C:\\o"},
      {{{u"bold oblique", u"C:\\bo"}}, 3, "C:\\bo"},
      {{{u"bold italic", u"C:\\a"}, {u"bold italic", u"C:\\b"}}, 3, "C:\\b"},
      {{{u"Bold", u"C:\\B"}}, 1, "C:\\B"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Qv::LFontFileInfo::Clear();
    for (const auto& [style, path] : c.files) Qv::LFontFileInfo::Register(u"Fam", style, path, 0);
    ASSERT_EQ(Qv::LFontFileInfo::GetCount(), 1u);
    EXPECT_EQ(Text(Qv::LFontFileInfo::GetAt(0)->GetPath(c.slot)), c.path);
  }
}

TEST_F(FontFolderTest, DejaVuSansTakesItsObliqueFacesAsItalicWhateverTheOrder) {
  // The extra extralight file does not take the regular slot from the regular file.
  for (const char* file : {"DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                           "DejaVuSans-BoldOblique.ttf", "DejaVuSans-ExtraLight.ttf"}) {
    Install(std::string(DejaVu) + file, file);
  }
  Scan();
  const Qv::ConstRCPtr<Qv::LFontFileInfo> record = Family(u"DejaVu Sans");
  ASSERT_TRUE(record);
  EXPECT_EQ(Text(record->GetPath(0)), Text(PathOf("DejaVuSans.ttf")));
  EXPECT_EQ(Text(record->GetPath(1)), Text(PathOf("DejaVuSans-Bold.ttf")));
  EXPECT_EQ(Text(record->GetPath(2)), Text(PathOf("DejaVuSans-Oblique.ttf")));
  EXPECT_EQ(Text(record->GetPath(3)), Text(PathOf("DejaVuSans-BoldOblique.ttf")));
}

// Face names are matched with case intact, so the lower-case name falls back to the system family.
// Its id is the system family's index times four, at slot 0.
TEST_F(FontFolderWithAppTest, FaceNameDifferingInCaseFallsBackToTheSystemFont) {
  Install(std::string(DejaVu) + "DejaVuSans.ttf", "DejaVuSans.ttf");
  Install(std::string(Liberation) + "LiberationSans-Regular.ttf", "ls.ttf");
  Scan();
  const Qv::ConstRCPtr<Qv::LFontFileInfo> system = Family(u"DejaVu Sans");
  ASSERT_TRUE(system);
  // A size no other test asks for: the font registry keeps every font the program made, and one
  // of this size named "Liberation Sans" would be found for the lower-case name.
  const Qv::ConstRCPtr<Qv::LFont> font = Qv::LFont::FindOrCreate(u"liberation sans", 9.5f, 0);
  ASSERT_EQ(Text(font->GetFaceName()), "liberation sans");
  const LONG id = Qv::LFontFileInfo::GetFileID(font);
  EXPECT_EQ(id, system->GetIndex() * 4);
  EXPECT_EQ(Text(Qv::LFontFileInfo::GetFilePath(id)), Text(PathOf("DejaVuSans.ttf")));
}

// The message starts with the thrower's qualified name.
TEST_F(FontFolderWithAppTest, WithoutTheSystemFontsFamilyGetFileIDThrows) {
  Install(std::string(Liberation) + "LiberationSans-Regular.ttf", "ls.ttf");
  Scan();
  try {
    FileID(u"Missing Family", 0);
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string(error.what()).rfind("Runtime Error : Qv::LFontFileInfo::GetFileID : ", 0), 0u) << error.what();
  }
}

// One collection registers two families with the same path. The face index tells them apart: the
// bold serif is face 0 and the mono is face 1.
TEST_F(FontFolderTest, CollectionRegistersEachFontWithItsFaceIndex) {
  Write("pair.ttc", Collection({ReadHost(std::string(Liberation) + "LiberationSerif-Bold.ttf"),
                                ReadHost(std::string(DejaVu) + "DejaVuSansMono.ttf")}));
  Scan();
  ASSERT_EQ(Qv::LFontFileInfo::GetCount(), 2u);
  const LONG serif = FileID(u"Liberation Serif", Qv::LFont::Bold);
  const LONG mono = FileID(u"DejaVu Sans Mono", 0);
  EXPECT_EQ(Text(Qv::LFontFileInfo::GetFilePath(serif)), Text(PathOf("pair.ttc")));
  EXPECT_EQ(Text(Qv::LFontFileInfo::GetFilePath(mono)), Text(PathOf("pair.ttc")));
  EXPECT_EQ(Qv::LFontFileInfo::GetFaceIndex(serif), 0);
  EXPECT_EQ(Qv::LFontFileInfo::GetFaceIndex(mono), 1);
}

// Both files register the same family and style. The collection's path ends up in the bold slot.
TEST_F(FontFolderTest, TtfFilesRegisterBeforeCollections) {
  Write("z.ttc", Collection({WindowsFont(u"Fam", u"Bold")}));
  Write("a.ttf", WindowsFont(u"Fam", u"Bold"));
  Scan();
  ASSERT_EQ(Qv::LFontFileInfo::GetCount(), 1u);
  EXPECT_EQ(Text(Qv::LFontFileInfo::GetAt(0)->GetPath(1)), Text(PathOf("z.ttc"))) << "the later file wins";
}

// Mac and Windows name pairs each register a family, so two.ttf gives two families. same.ttf gives
// two identical pairs but a single family, which makes three families in all.
TEST_F(FontFolderTest, MacintoshAndWindowsPairsRegisterTwice) {
  Write("two.ttf", FontWithNames({{1, 0, 0, 1, u"Mac Name"},
                                  {1, 0, 0, 2, u"Regular"},
                                  {3, 1, 0x409, 1, u"Win Name"},
                                  {3, 1, 0x409, 2, u"Bold"}}));
  Write("same.ttf", FontWithNames({{1, 0, 0, 1, u"Same"},
                                   {1, 0, 0, 2, u"Regular"},
                                   {3, 1, 0x409, 1, u"Same"},
                                   {3, 1, 0x409, 2, u"Regular"}}));
  Scan();
  EXPECT_EQ(Qv::LFontFileInfo::GetCount(), 3u);
  ASSERT_TRUE(Family(u"Mac Name"));
  ASSERT_TRUE(Family(u"Win Name"));
  EXPECT_EQ(Text(Family(u"Win Name")->GetPath(1)), Text(PathOf("two.ttf")));
  ASSERT_TRUE(Family(u"Same"));
}

TEST_F(FontFolderTest, DamagedFileIsSkippedWhileOthersRegister) {
  std::string damaged = WindowsFont(u"Damaged", u"Regular");
  // The table count of 400 sends the table directory past the end of the file.
  PutBe16(damaged, 4, 400);
  Write("damaged.ttf", damaged);
  Write("empty.ttf", "");
  // A collection tag with nothing after it.
  Write("short.ttc", "ttcf");
  Install(std::string(Liberation) + "LiberationSans-Regular.ttf", "good.ttf");
  Scan();
  // Only the good file registers; the three damaged ones are skipped without ending the scan.
  ASSERT_EQ(Qv::LFontFileInfo::GetCount(), 1u);
  EXPECT_TRUE(Family(u"Liberation Sans"));
}

TEST_F(FontFolderTest, FaceIdOutsideTheListGivesNoPath) {
  Qv::LFontFileInfo::Register(u"Fam", u"regular", u"C:\\r", 0);
  // With one family, only ids 0 to 3 exist. Negative ids and ids of family index 1 or more give an
  // empty path and face index -1.
  for (const LONG id : {-1, -4, 4, 100}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(Qv::LFontFileInfo::GetFilePath(id).IsEmpty());
    EXPECT_EQ(Qv::LFontFileInfo::GetFaceIndex(id), -1);
  }
  EXPECT_EQ(Text(Qv::LFontFileInfo::GetFilePath(0)), "C:\\r");
}

// After Clear, "Other" becomes family 0 and "Fam" family 1, so Fam's regular id is 4. A map kept
// from before Clear would still give 0.
TEST_F(FontFolderTest, ClearEmptiesTheFontMapWithTheList) {
  Qv::LFontFileInfo::Register(u"Fam", u"regular", u"C:\\first", 0);
  EXPECT_EQ(FileID(u"Fam", 0), 0);
  Qv::LFontFileInfo::Clear();
  Qv::LFontFileInfo::Register(u"Other", u"regular", u"C:\\o", 0);
  Qv::LFontFileInfo::Register(u"Fam", u"regular", u"C:\\second", 0);
  EXPECT_EQ(FileID(u"Fam", 0), 4) << "Clear empties the map too";
}

}  // namespace
}  // namespace QvTests
