// The skin tree with the skin root folder left empty, as the system leaves it: the tree lies below
// the root of the current drive (SkinRootTests.cpp sets a root).
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"

#include "Device/QvFramework/ControlBase/Storage/Tests/SkinTreeTest.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTests {
namespace {

namespace SkinUtils = Qv::SkinUtils;

// NoMatch is the weight expected for a file that does not match. It is also the starting weight
// handed to ChooseSkinFile.
constexpr LONGLONG NoMatch = -1;

// No root is set here. Files are placed under "C:\\", and the expected paths start with a bare
// "\\".
class SkinUtilsTest : public SkinTreeTest {};

TEST_F(SkinUtilsTest, FoldersLieBelowTheEmptyRoot) {
  // Without a root, each folder is its fixed subpath after a single leading separator.
  EXPECT_FALSE(SkinUtils::HasSkinRootFolder());
  EXPECT_EQ(SkinUtils::GetSkinRootFolder(), u"");
  const struct {
    WideString (*folder)();
    const char16_t* expected;
  } cases[] = {
      {SkinUtils::GetImagesFolder, u"\\Images"},
      {SkinUtils::GetSharedImagesFolder, u"\\SharedComponents\\Images"},
      {SkinUtils::GetAppSkinsFolder, u"\\AppSkins"},
      {SkinUtils::GetGeneratedCodeFolder, u"\\GeneratedCode"},
      {SkinUtils::GetSharedLooksFolder, u"\\SharedComponents\\Looks"},
      {SkinUtils::GetSharedNonClientListsFolder, u"\\SharedComponents\\NonClientLists"},
      {SkinUtils::GetSharedSkinsFolder, u"\\SharedComponents\\Skins"},
      {SkinUtils::GetSharedPartsFolder, u"\\SharedComponents\\Parts"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.expected));
    EXPECT_EQ(c.folder(), WideString(c.expected));
  }
}

TEST_F(SkinUtilsTest, FilePathsNameOnlyExistingFiles) {
  // Folder.lkd is a directory and must not count as a look. Glow.lkd under Parts shows that each
  // getter looks only in its own folder with its own extension.
  Place(u"C:\\SharedComponents\\Looks\\Glow.lkd");
  MakeFolder(u"C:\\SharedComponents\\Looks\\Folder.lkd");
  Place(u"C:\\SharedComponents\\NonClientLists\\Frame.ncl");
  Place(u"C:\\SharedComponents\\Parts\\Knob.vpt");
  Place(u"C:\\SharedComponents\\Parts\\Glow.lkd");
  // "glow" finds the file placed as "Glow.lkd", but the returned path carries the name as it was
  // passed in, not its spelling on disk.
  const struct {
    WideString (*path)(const WideString&);
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {SkinUtils::GetLookFilePath, u"Glow", u"\\SharedComponents\\Looks\\Glow.lkd"},
      {SkinUtils::GetLookFilePath, u"glow", u"\\SharedComponents\\Looks\\glow.lkd"},
      {SkinUtils::GetLookFilePath, u"Folder", u""},
      {SkinUtils::GetLookFilePath, u"Missing", u""},
      {SkinUtils::GetLookFilePath, u"Knob", u""},
      {SkinUtils::GetNonClientListFilePath, u"Frame", u"\\SharedComponents\\NonClientLists\\Frame.ncl"},
      {SkinUtils::GetNonClientListFilePath, u"Glow", u""},
      {SkinUtils::GetVisualPartFilePath, u"Knob", u"\\SharedComponents\\Parts\\Knob.vpt"},
      {SkinUtils::GetVisualPartFilePath, u"Glow", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    EXPECT_EQ(c.path(c.name), WideString(c.expected));
  }
}

TEST_F(SkinUtilsTest, PathComponentRefusesNamesThatLeaveTheirFolder) {
  // Accepted: spaces, a leading dot, an inner "..", non-ASCII text and a lone surrogate. Refused:
  // empty, all-dot names, a trailing dot or space, either separator, a colon, any of <>\"|?*, and
  // control units 0x01 to 0x1F.
  const struct {
    std::u16string name;
    bool accepted;
  } cases[] = {
      {u"Glow", true},
      {u"My Look", true},
      {u".hidden", true},
      {u"a..b", true},
      {u"-App-", true},
      {u"\u00dcber\u4e2d", true},
      {u"\xd800x", true},
      {u"", false},
      {u".", false},
      {u"..", false},
      {u"...", false},
      {u"Glow.", false},
      {u"Glow ", false},
      {u"a\\b", false},
      {u"a/b", false},
      {u"C:x", false},
      {u"a<b", false},
      {u"a>b", false},
      {u"a\"b", false},
      {u"a|b", false},
      {u"a?b", false},
      {u"a*b", false},
      {u"a\x01" u"b", false},
      {u"a\x1f", false},
      {u"..\\..\\Secret", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.name));
    EXPECT_EQ(SkinUtils::IsPathComponent(WideString(c.name.c_str())), c.accepted);
  }
}

TEST_F(SkinUtilsTest, NamesThatAreNoPathComponentAddressNothing) {
  // Each would reach an existing file outside the folder it is meant for.
  Place(u"C:\\Secret.lkd");
  Place(u"C:\\Secret.ncl");
  Place(u"C:\\Secret.vpt");
  Place(u"C:\\SharedComponents\\Looks\\Glow.lkd");
  Place(u"C:\\SharedComponents\\Skins\\Button.skn");
  Place(u"C:\\Other\\Button.skn");
  Place(u"C:\\SharedComponents\\Skins\\Main\\Button.skn");
  // The names climb with backslashes, climb with forward slashes, give an absolute drive path, or
  // hide the climb behind a real folder name. The Secret files exist, so only a refusal yields
  // empty.
  for (const char16_t* name : {u"..\\..\\Secret", u"../../Secret", u"C:\\Secret", u"Looks\\..\\..\\..\\Secret"}) {
    SCOPED_TRACE(Platform::ToUtf8(name));
    EXPECT_EQ(SkinUtils::GetLookFilePath(name), u"");
    EXPECT_EQ(SkinUtils::GetNonClientListFilePath(name), u"");
    EXPECT_EQ(SkinUtils::GetVisualPartFilePath(name), u"");
  }
  // A trailing dot is refused, even though Glow.lkd exists in the Looks folder.
  EXPECT_EQ(SkinUtils::GetLookFilePath(u"Glow."), u"");
  // Each folder would resolve outside its own skin folder. For example, "Main\\.." from
  // SharedComponents\\Skins lands where Button.skn was placed, and the climb reaches
  // C:\\Other\\Button.skn.
  for (const char16_t* folder : {u"..", u".", u"", u"..\\..\\..\\Other", u"Main\\.."}) {
    SCOPED_TRACE(Platform::ToUtf8(folder));
    WideStringArray conditions;
    EXPECT_EQ(SkinUtils::FindSkinFile(folder, u"Button", conditions), u"");
  }
  WideStringArray conditions;
  // A well-formed folder still finds its file.
  EXPECT_EQ(SkinUtils::FindSkinFile(u"Main", u"Button", conditions), u"\\SharedComponents\\Skins\\Main\\Button.skn");
}

TEST_F(SkinUtilsTest, ParseSkinFileNameSplitsBaseAndConditions) {
  // A 5000-unit word shows that condition words are not cut to a fixed length.
  const std::u16string longWord(5000, u'w');
  // The extension must be a lowercase ".skn". The base is the text before the first "--" and must
  // not be empty. The rest splits at each "_", so "a__b" gives "a" and "_b", and a trailing "_"
  // gives an empty word. Only the last path component is parsed.
  const struct {
    std::u16string path;
    QVRESULT result;
    std::u16string base;
    std::vector<std::u16string> conditions;
  } cases[] = {
      {u"Button--Large_Dark.skn", S_OK, u"Button", {u"Large", u"Dark"}},
      {u"--Large.skn", E_INVALIDARG, u"", {}},
      {u"Button.SKN", E_INVALIDARG, u"", {}},
      {u"Button.skn", S_OK, u"Button", {}},
      {u".skn", S_OK, u".skn", {}},
      {u"Button--a__b.skn", S_OK, u"Button", {u"a", u"_b"}},
      {u"Button--a_.skn", S_OK, u"Button", {u"a", u""}},
      {u"Button--.skn", S_OK, u"Button", {u""}},
      {u"Button--_x.skn", S_OK, u"Button", {u"_x"}},
      {u"Button---x.skn", S_OK, u"Button", {u"-x"}},
      {u"Button--a--b.skn", S_OK, u"Button", {u"a--b"}},
      {u"a.b.skn", S_OK, u"a.b", {}},
      {u"C:\\Skins\\Main\\Button--L.skn", S_OK, u"Button", {u"L"}},
      {u"Main/Button.skn", S_OK, u"Button", {}},
      {u"Main\\--x.skn", E_INVALIDARG, u"", {}},
      {u"Button.skn\\", E_INVALIDARG, u"", {}},
      {u"Button", E_INVALIDARG, u"", {}},
      {u"--", E_INVALIDARG, u"", {}},
      {u"", E_INVALIDARG, u"", {}},
      {u"\xd800--\xdc00_\xdbff.skn", S_OK, u"\xd800", {u"\xdc00", u"\xdbff"}},
      {u"B--" + longWord + u"_" + longWord + u".skn", S_OK, u"B", {longWord, longWord}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.path.substr(0, 40)));
    // Both outputs start stale, so each case shows they are overwritten, and that E_INVALIDARG
    // leaves them empty.
    WideString base(u"stale");
    WideStringArray conditions = Words({u"stale"});
    EXPECT_EQ(SkinUtils::ParseSkinFileName(c.path.c_str(), base, conditions), c.result);
    EXPECT_EQ(std::u16string(base.GetCString()), c.base);
    EXPECT_EQ(Units(conditions), c.conditions);
  }
}

TEST_F(SkinUtilsTest, WeightSetsOneBitPerConditionEarlierWordsHigher) {
  // With {Large, Dark}, "Large" carries bit 2 and "Dark" bit 1, so the full weight is 3. A file
  // weighs the sum of the bits of its words.
  const WideStringArray conditions = Words({u"Large", u"Dark"});
  EXPECT_EQ(SkinUtils::GetFullSkinFileWeight(conditions), 3);
  // Word order in the name and letter case of the base and words do not matter. An unknown,
  // repeated or empty word, an uppercase extension or a different base gives NoMatch.
  const struct {
    const char16_t* fileName;
    LONGLONG weight;
  } cases[] = {
      {u"Button.skn", 0},
      {u"Button--Dark.skn", 1},
      {u"Button--Large.skn", 2},
      {u"Button--Large_Dark.skn", 3},
      {u"Button--Dark_Large.skn", 3},
      {u"BUTTON--large_DARK.skn", 3},
      {u"Button--Small.skn", NoMatch},
      {u"Button--Large_Small.skn", NoMatch},
      {u"Button--Large_Dark_Large.skn", NoMatch},
      {u"Button--.skn", NoMatch},
      {u"Button.SKN", NoMatch},
      {u"Button--Large.SKN", NoMatch},
      {u"ButtonBar.skn", NoMatch},
      {u"Butto.skn", NoMatch},
      {u"Bu", NoMatch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.fileName));
    EXPECT_EQ(SkinUtils::GetSkinFileWeight(c.fileName, u"Button", conditions), c.weight);
  }
}

TEST_F(SkinUtilsTest, SearchReturnsAtFullWeightAndKeepsTheFirstOfEqualFiles) {
  const WideStringArray conditions = Words({u"Large", u"Dark"});
  // ChooseSkinFile returns true and stops at the first file of full weight. Otherwise it keeps the
  // heaviest file, the first of equal ones (F before G). With no match, even for an empty list,
  // best stays empty and weight NoMatch.
  const struct {
    std::vector<std::u16string> files;
    const char16_t* best;
    LONGLONG weight;
    bool complete;
  } cases[] = {
      {{u"F\\Button.skn", u"F\\Button--Dark.skn", u"F\\Button--Large.skn", u"F\\Button--Large_Dark.skn"},
       u"F\\Button--Large_Dark.skn", 3, true},
      // The search stops at the first file of full weight.
      {{u"F\\Button--Dark_Large.skn", u"F\\Button--Large_Dark.skn"}, u"F\\Button--Dark_Large.skn", 3, true},
      {{u"F\\Button--Dark.skn", u"G\\Button--Dark.skn", u"F\\Button.skn"}, u"F\\Button--Dark.skn", 1, false},
      {{u"F\\Button--Small.skn", u"F\\Button.skn"}, u"F\\Button.skn", 0, false},
      {{u"F\\Button--Small.skn"}, u"", NoMatch, false},
      {{}, u"", NoMatch, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.files.size()) + " files, best " + Platform::ToUtf8(c.best));
    WideStringArray files;
    for (const auto& file : c.files) files.Add(file.c_str());
    WideString best;
    // Starting at NoMatch lets any matching file, even one of weight 0, replace it.
    LONGLONG weight = NoMatch;
    EXPECT_EQ(SkinUtils::ChooseSkinFile(u"Button", conditions, files, best, weight), c.complete);
    EXPECT_EQ(best, WideString(c.best));
    EXPECT_EQ(weight, c.weight);
  }
}

TEST_F(SkinUtilsTest, FindSkinFileChoosesTheBestFileOfTheSkinFolders) {
  // AppSkins is searched first, and a shared file wins only with a higher weight. The base matches
  // regardless of case, the returned path keeps the file's own spelling, ".SKN" never matches, and
  // with no conditions a file carrying words is no match.
  const struct {
    std::vector<std::u16string> app;
    std::vector<std::u16string> shared;
    const char16_t* base;
    std::vector<std::u16string_view> conditions;
    const char16_t* expected;
  } cases[] = {
      {{u"Button.skn", u"Button--Dark.skn", u"Button--Large.skn", u"Button--Large_Dark.skn"},
       {},
       u"Button",
       {u"Large", u"Dark"},
       u"\\AppSkins\\Main\\Button--Large_Dark.skn"},
      {{u"Button.skn", u"Button--Small.skn"}, {}, u"Button", {u"Large", u"Dark"}, u"\\AppSkins\\Main\\Button.skn"},
      {{u"BUTTON--Large.skn", u"Button.SKN"}, {}, u"button", {u"Large"}, u"\\AppSkins\\Main\\BUTTON--Large.skn"},
      {{u"Button.SKN"}, {}, u"Button", {}, u""},
      {{u"BUTTON--Large.skn"}, {}, u"Button", {}, u""},
      {{u"BUTTON--Large.skn", u"Button.skn"}, {}, u"Button", {}, u"\\AppSkins\\Main\\Button.skn"},
      {{u"ButtonBar.skn"}, {}, u"Button", {}, u""},
      {{u"Button--Large.skn"}, {u"Button--Large.skn"}, u"Button", {u"Large"}, u"\\AppSkins\\Main\\Button--Large.skn"},
      {{u"Button--Dark.skn"}, {u"Button--Dark.skn"}, u"Button", {u"Large", u"Dark"},
       u"\\AppSkins\\Main\\Button--Dark.skn"},
      {{u"Button.skn"}, {u"Button--Large.skn"}, u"Button", {u"Large"},
       u"\\SharedComponents\\Skins\\Main\\Button--Large.skn"},
      {{}, {u"Button.skn"}, u"Button", {u"Large"}, u"\\SharedComponents\\Skins\\Main\\Button.skn"},
      {{u"Button.skn"}, {}, u"", {}, u""},
      {{u"Button.skn", u"Bu--tton.skn"}, {}, u"Bu--tton", {}, u""},
  };
  int index = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE("case " + std::to_string(index));
    // A skin folder name per case keeps the cases apart.
    const std::u16string folder = u"Main" + std::u16string(1, static_cast<char16_t>(u'A' + index++));
    for (const auto& file : c.app) Place(u"C:\\AppSkins\\" + folder + u"\\" + file);
    for (const auto& file : c.shared) Place(u"C:\\SharedComponents\\Skins\\" + folder + u"\\" + file);
    WideStringArray conditions;
    for (auto word : c.conditions) conditions.Add(std::u16string(word).c_str());
    std::u16string expected = c.expected;
    // The first "Main" in the expected path becomes this case's folder.
    if (const auto at = expected.find(u"Main"); at != std::u16string::npos) expected.replace(at, 4, folder);
    EXPECT_EQ(SkinUtils::FindSkinFile(folder.c_str(), c.base, conditions), WideString(expected.c_str()));
  }
}

TEST_F(SkinUtilsTest, EmptyConditionWordsAreRemovedFromTheCallersList) {
  Place(u"C:\\AppSkins\\Main\\Button--Large.skn");
  Place(u"C:\\AppSkins\\Main\\Button.skn");
  // The empty words are removed from the caller's own list, leaving {"Large"} with full weight 1.
  WideStringArray conditions = Words({u"", u"Large", u""});
  EXPECT_EQ(SkinUtils::FindSkinFile(u"Main", u"Button", conditions), u"\\AppSkins\\Main\\Button--Large.skn");
  EXPECT_EQ(Units(conditions), std::vector<std::u16string>{u"Large"});
  EXPECT_EQ(SkinUtils::GetFullSkinFileWeight(conditions), 1);
}

TEST_F(SkinUtilsTest, FindBestSkinFileSearchesTheFoldersInOrderAndSkipsMissingOnes) {
  // Only Two holds a file of full weight 3, so in the first case One's Large file (weight 2) loses
  // to it. Missing folders are skipped, and an empty folder list finds nothing.
  Place(u"C:\\One\\Button--Large.skn");
  Place(u"C:\\Two\\Button--Large.skn");
  Place(u"C:\\Two\\Button--Large_Dark.skn");
  const struct {
    std::vector<std::u16string_view> folders;
    const char16_t* expected;
  } cases[] = {
      {{u"C:\\One", u"C:\\Two"}, u"C:\\Two\\Button--Large_Dark.skn"},
      {{u"C:\\Missing", u"C:\\One"}, u"C:\\One\\Button--Large.skn"},
      {{u"C:\\Missing"}, u""},
      {{}, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.expected));
    WideStringArray folders;
    for (auto folder : c.folders) folders.Add(std::u16string(folder).c_str());
    WideStringArray conditions = Words({u"Large", u"Dark"});
    EXPECT_EQ(SkinUtils::FindBestSkinFile(u"Button", conditions, folders), WideString(c.expected));
  }
}

// Condition lists of 32 words and more: the weights are 64-bit and the first 63 words are weighed.
TEST_F(SkinUtilsTest, LongConditionListsWeighTheFirstSixtyThreeWords) {
  // wordList(count) gives W0 up to W(count-1).
  const auto wordList = [](int count) {
    WideStringArray words;
    for (int index = 0; index < count; ++index) words.Add(WideString::Format(u"W%d", index));
    return words;
  };
  // fileCarrying(2, 4), for example, gives "Button--W2_W3_W4.skn".
  const auto fileCarrying = [](int first, int last) {
    std::u16string name = u"Button--";
    for (int index = first; index <= last; ++index) {
      name += Platform::ToUtf16("W" + std::to_string(index)) + (index < last ? u"_" : u"");
    }
    return name + u".skn";
  };
  // With n words, word i below 63 carries bit 1 << (min(n, 63) - 1 - i). With 32 words, W0 is 1 <<
  // 31 and W31 is 1. With 70 words, W62 is 1, and a file carrying W63 or a later word is NoMatch.
  const struct {
    int words;
    std::u16string fileName;
    LONGLONG weight;
    LONGLONG fullWeight;
  } cases[] = {
      {32, fileCarrying(0, 0), LONGLONG{1} << 31, 0xffffffffLL},
      {32, fileCarrying(31, 31), 1, 0xffffffffLL},
      {32, fileCarrying(0, 31), 0xffffffffLL, 0xffffffffLL},
      {63, fileCarrying(0, 62), INT64_MAX, INT64_MAX},
      {63, fileCarrying(0, 0), LONGLONG{1} << 62, INT64_MAX},
      {70, fileCarrying(62, 62), 1, INT64_MAX},
      {70, fileCarrying(63, 63), NoMatch, INT64_MAX},
      {70, fileCarrying(0, 63), NoMatch, INT64_MAX},
      {70, fileCarrying(0, 62), INT64_MAX, INT64_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.words) + " words, " + Platform::ToUtf8(c.fileName.substr(0, 30)));
    const WideStringArray conditions = wordList(c.words);
    EXPECT_EQ(SkinUtils::GetFullSkinFileWeight(conditions), c.fullWeight);
    EXPECT_EQ(SkinUtils::GetSkinFileWeight(c.fileName.c_str(), u"Button", conditions), c.weight);
  }

  // With 32 words a file carrying the first one beats the plain file.
  Place(u"C:\\AppSkins\\Main\\Button.skn");
  Place(u"C:\\AppSkins\\Main\\Button--W0.skn");
  Place(u"C:\\AppSkins\\Main\\Button--W63.skn");
  // From 64 words on, W63 is past the 63 weighed words, and below that it is not a condition at
  // all, so the W63 file is never a match and W0 beats the plain file.
  for (int words : {32, 33, 63, 64, 70}) {
    SCOPED_TRACE(std::to_string(words) + " words");
    WideStringArray conditions = wordList(words);
    EXPECT_EQ(SkinUtils::FindSkinFile(u"Main", u"Button", conditions), u"\\AppSkins\\Main\\Button--W0.skn");
  }
  // W63 is the 64th word: not weighed, so the file carrying it is not chosen.
  Place(u"C:\\AppSkins\\Late\\Button.skn");
  // With 70 words, the W63 file is NoMatch, so the plain file at weight 0 is chosen.
  Place(u"C:\\AppSkins\\Late\\Button--W63.skn");
  WideStringArray conditions = wordList(70);
  EXPECT_EQ(SkinUtils::FindSkinFile(u"Late", u"Button", conditions), u"\\AppSkins\\Late\\Button.skn");
}

}  // namespace
}  // namespace QvTests
