// The skin tree below a skin root folder that was set. A program of its own: the root cannot be
// emptied again, and the other tests expect it empty.
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"

#include "Device/QvFramework/ControlBase/Storage/Tests/SkinTreeTest.h"
#include "Platform/Base/Utf.h"
#include "Platform/Win32/Files/Paths.h"

#include <gtest/gtest.h>

#include <string>

namespace QvTests {
namespace {

namespace SkinUtils = Qv::SkinUtils;

// SkinTreeTest's fresh file tree is extended with the root "C:\\Skins", set before each test.
// Every expected path below depends on that root.
class SkinRootTest : public SkinTreeTest {
 protected:
  void SetUp() override {
    SkinTreeTest::SetUp();
    // ASSERT ends the test if the root is refused, since every later expectation compares against
    // paths below it.
    ASSERT_EQ(SkinUtils::SetSkinRootFolder(u"C:\\Skins"), S_OK);
  }

  // Whether the path, normalised as Windows resolves it, lies inside the root folder.
  static bool LiesBelowRoot(const WideString& path) {
    std::u16string normalized;
    // A path that cannot be normalised counts as outside the root, so odd output fails the check
    // instead of passing it.
    if (!Platform::Win32::NormalizeWindowsPath(path.GetCString(), normalized)) return false;
    // The trailing separator keeps "C:\\SkinsOther\\x" and the root itself from counting as below
    // the root.
    return normalized.starts_with(u"C:\\Skins\\");
  }
};

TEST_F(SkinRootTest, RootIsKeptWithoutTrailingSeparator) {
  // The cases set roots one after another. Forward slashes become backslashes, one trailing
  // separator is dropped, and letter case and inner spaces are kept, as in "d:/Work/Skins/" ->
  // "d:\\Work\\Skins".
  const struct {
    const char16_t* given;
    const char16_t* kept;
  } cases[] = {
      {u"C:\\Skins", u"C:\\Skins"},
      {u"C:\\Skins\\", u"C:\\Skins"},
      {u"d:/Work/Skins/", u"d:\\Work\\Skins"},
      {u"C:\\My Skins\\Main", u"C:\\My Skins\\Main"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.given));
    EXPECT_EQ(SkinUtils::SetSkinRootFolder(c.given), S_OK);
    EXPECT_TRUE(SkinUtils::HasSkinRootFolder());
    EXPECT_EQ(SkinUtils::GetSkinRootFolder(), c.kept);
    EXPECT_EQ(SkinUtils::GetImagesFolder(), WideString(c.kept) + u"\\Images");
  }
}

TEST_F(SkinRootTest, RefusesAnythingButAnAbsoluteDrivePath) {
  // Refused forms: relative, drive only, drive root, UNC and "\\\\?\\" prefixes, rooted without a
  // drive, drive-relative, a digit drive, "." or ".." segments, doubled separators, wildcards, an
  // inner colon, a trailing dot, and empty.
  for (const char16_t* given : {u"Skins", u"C:", u"C:\\", u"C:/", u"\\\\server\\x", u"\\\\?\\C:\\Skins", u"\\Skins",
                                u"C:Skins", u"1:\\Skins", u"C:\\Skins\\..\\Other", u"C:\\Skins\\.\\Main",
                                u"C:\\Skins\\\\Main", u"C:\\Sk*ns", u"C:\\Skins\\a:b", u"C:\\Skins.", u""}) {
    SCOPED_TRACE(Platform::ToUtf8(given));
    EXPECT_EQ(SkinUtils::SetSkinRootFolder(given), E_INVALIDARG);
    // A refused root leaves the root from SetUp in place.
    EXPECT_EQ(SkinUtils::GetSkinRootFolder(), u"C:\\Skins");
  }
}

TEST_F(SkinRootTest, EveryPathLiesBelowTheRootAndFindsTheFilesPlacedThere) {
  for (WideString (*folder)() :
       {SkinUtils::GetImagesFolder, SkinUtils::GetSharedImagesFolder, SkinUtils::GetAppSkinsFolder,
        SkinUtils::GetGeneratedCodeFolder, SkinUtils::GetSharedLooksFolder, SkinUtils::GetSharedNonClientListsFolder,
        SkinUtils::GetSharedSkinsFolder, SkinUtils::GetSharedPartsFolder}) {
    SCOPED_TRACE(testing::PrintToString(folder()));
    EXPECT_TRUE(folder().StartsWith(u"C:\\Skins\\"));
  }
  // The same files at the drive's root, where the empty root would find them, are not found.
  for (const char16_t* place : {u"C:\\Skins", u"C:"}) {
    const std::u16string root = place;
    Place(root + u"\\SharedComponents\\Looks\\Glow.lkd");
    Place(root + u"\\SharedComponents\\NonClientLists\\Frame.ncl");
    Place(root + u"\\SharedComponents\\Parts\\Knob.vpt");
    Place(root + u"\\AppSkins\\Main\\Button--Large.skn");
    Place(root + u"\\SharedComponents\\Skins\\Main\\Button--Large_Dark.skn");
  }
  // Only AppSkins holds an unconditioned Button.skn, which becomes the fallback.
  Place(u"C:\\Skins\\AppSkins\\Main\\Button.skn");
  EXPECT_EQ(SkinUtils::GetLookFilePath(u"Glow"), u"C:\\Skins\\SharedComponents\\Looks\\Glow.lkd");
  EXPECT_EQ(SkinUtils::GetNonClientListFilePath(u"Frame"), u"C:\\Skins\\SharedComponents\\NonClientLists\\Frame.ncl");
  EXPECT_EQ(SkinUtils::GetVisualPartFilePath(u"Knob"), u"C:\\Skins\\SharedComponents\\Parts\\Knob.vpt");
  // With {Large, Dark}, the shared Large_Dark file reaches full weight 3. With {Small, Dark},
  // neither conditioned file matches, since each carries a word not in the list, so the plain
  // AppSkins file wins at weight 0.
  const struct {
    std::u16string_view condition;
    const char16_t* expected;
  } cases[] = {
      {u"Large", u"C:\\Skins\\SharedComponents\\Skins\\Main\\Button--Large_Dark.skn"},
      {u"Small", u"C:\\Skins\\AppSkins\\Main\\Button.skn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.condition));
    WideStringArray conditions = Words({c.condition, u"Dark"});
    EXPECT_EQ(SkinUtils::FindSkinFile(u"Main", u"Button", conditions), WideString(c.expected));
  }
  // With only "Large", the AppSkins file reaches full weight 1. The shared Large_Dark file is no
  // match because "Dark" is not a condition.
  WideStringArray large = Words({u"Large"});
  EXPECT_EQ(SkinUtils::FindSkinFile(u"Main", u"Button", large), u"C:\\Skins\\AppSkins\\Main\\Button--Large.skn");
}

TEST_F(SkinRootTest, ABuiltPathStaysBelowTheRoot) {
  // Files above the root that names climbing out of the tree would reach.
  for (const char16_t* file :
       {u"C:\\Secret.lkd", u"C:\\Secret.ncl", u"C:\\Secret.vpt", u"C:\\Skins\\Secret.lkd", u"C:\\Skins\\Secret.ncl",
        u"C:\\Skins\\Secret.vpt", u"C:\\Other\\Button.skn", u"C:\\Skins\\SharedComponents\\Button.skn"}) {
    Place(file);
  }
  // Real files are placed as well, so names like "Glow" return non-empty results and the
  // containment check also covers genuine hits.
  Place(u"C:\\Skins\\SharedComponents\\Looks\\Glow.lkd");
  Place(u"C:\\Skins\\SharedComponents\\Parts\\Knob.vpt");
  Place(u"C:\\Skins\\SharedComponents\\NonClientLists\\Frame.ncl");
  Place(u"C:\\Skins\\SharedComponents\\Skins\\Main\\Button.skn");
  const char16_t* names[] = {u"Glow",         u"Knob",         u"Frame",           u"..\\Secret",
                             u"..\\..\\Secret", u"../../../Secret", u"..\\..\\..\\Secret", u"C:\\Secret",
                             u"\\Secret",     u"..",           u".",               u""};
  for (const char16_t* name : names) {
    SCOPED_TRACE(Platform::ToUtf8(name));
    // Each name goes through all three file getters and is also used as the skin folder for
    // FindSkinFile. Every result must be empty or normalise to a path below the root.
    for (WideString (*path)(const WideString&) :
         {SkinUtils::GetLookFilePath, SkinUtils::GetNonClientListFilePath, SkinUtils::GetVisualPartFilePath}) {
      const WideString found = path(name);
      EXPECT_TRUE(found.IsEmpty() || LiesBelowRoot(found)) << testing::PrintToString(found);
    }
    WideStringArray conditions;
    const WideString skin = SkinUtils::FindSkinFile(name, u"Button", conditions);
    EXPECT_TRUE(skin.IsEmpty() || LiesBelowRoot(skin)) << testing::PrintToString(skin);
  }
  // This climbing name must give an empty result, not merely a path inside the root.
  EXPECT_EQ(SkinUtils::GetLookFilePath(u"..\\..\\..\\Secret"), u"");
  WideStringArray conditions;
  // A well-formed folder still finds the shared file, so the refusals above are not blanket ones.
  EXPECT_EQ(SkinUtils::FindSkinFile(u"Main", u"Button", conditions),
            u"C:\\Skins\\SharedComponents\\Skins\\Main\\Button.skn");
}

}  // namespace
}  // namespace QvTests
