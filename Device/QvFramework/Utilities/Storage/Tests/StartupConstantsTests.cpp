/*
 * Checks the program's start-up constants from StartupProbe.h: that they held their texts when a
 * global probe was built before main, that names built from other constants equal their parts
 * joined, that every source file sees one object per constant, and that empty strings and null
 * holders are shared and empty. The probe in this file and the one reached through OtherFileProbe
 * run their checks during static initialisation, so the tests only read what the probes recorded
 * then. Each probe's destructor repeats the checks after main.
 */
#include "Device/QvFramework/Utilities/Storage/Tests/StartupProbe.h"

#include "Device/QvFramework/ObjectBase/Wrapper.h"
#include "Device/QvFramework/Utilities/Storage/LoadFileOrResource.h"
#include "Device/QvFramework/Utilities/Storage/StringToString.h"
#include "Device/QvFramework/Utilities/Storage/Testing/StringTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace QvTests {
namespace {

// Built before main, after the constants this file includes; gone after main, before them.
const StartupProbe probe;

// An empty list means every constant held its expected value when the probe was built, before any
// test ran; each name in the list is a constant whose value differed then.
TEST(StartupConstants, HoldTheirValuesBeforeMainInEverySourceFile) {
  EXPECT_EQ(probe.WrongAtStart(), std::vector<std::string>{});
  EXPECT_EQ(OtherFileProbe().WrongAtStart(), std::vector<std::string>{});
}

// Comparing the length as well as the text catches a value whose length count disagrees with the
// units it holds.
TEST(StartupConstants, WideConstantsHoldTheirTexts) {
  for (const WideConstant& constant : WideConstants) {
    SCOPED_TRACE(constant.name);
    EXPECT_EQ(constant.value, WideString(constant.expected));
    EXPECT_EQ(constant.value.GetLength(), std::u16string(constant.expected).size());
  }
}

TEST(StartupConstants, NamesBuiltFromOthersAreTheirPartsJoined) {
  struct Case {
    const char* name;
    // A reference, so each case compares the constant object itself with a string joined now from
    // its parts.
    const WideString& built;
    WideString joined;
  } cases[] = {
      {"AppSkinDotExtension", Qv::AppSkinDotExtension, WideString(u".") + Qv::AppSkinExtension},
      {"DescriptorDotExtension", Qv::DescriptorDotExtension, WideString(u".") + Qv::DescriptorExtension},
      {"ImageDotExtension", Qv::ImageDotExtension, WideString(u".") + Qv::ImageExtension},
      {"ApplicationDescriptorName", Qv::ApplicationDescriptorName,
       Qv::ApplicationName + WideString(u".") + Qv::DescriptorExtension},
      {"SharedImagesFolder", Qv::SharedImagesFolder, Qv::SharedComponentsFolder + WideString(u"\\Images")},
      {"SharedSkinsFolder", Qv::SharedSkinsFolder, Qv::SharedComponentsFolder + WideString(u"\\Skins")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.built, c.joined);
  }
  // The "::" prefix is how the resource test below names the descriptor, so the joined location
  // must read exactly like this.
  EXPECT_EQ(WideString(u"::") + Qv::ApplicationDescriptorName, WideString(u"::Application.dsc"));
}

TEST(StartupConstants, TheApplicationDescriptorLocationNamesTheResourceApplicationDsc) {
  // This program carries a resource APPLICATION_DSC of type QvJSON.
  std::vector<unsigned char> bytes;
  // The test expects LoadFileOrResource to answer 0 when it found the resource and filled bytes.
  EXPECT_EQ(Qv::LoadFileOrResource(WideString(u"::") + Qv::ApplicationDescriptorName, u"QvJSON", bytes), 0);
  const std::string text(bytes.begin(), bytes.end());
  // rfind from position 0 only matches at the start, so this is a prefix test; the loaded text is
  // printed if it fails.
  EXPECT_EQ(text.rfind("{\"application\"", 0), 0u) << text;
}

TEST(StartupConstants, TheDebugOutputRecordIsThereBeforeMainWithoutAPort) {
  // The probe read the port during static initialisation; -1 there shows the debug output record
  // already existed and had no port set.
  EXPECT_EQ(probe.DebugPortAtStart(), -1);
  // Taking the address twice shows that GetDebugOutput hands back one shared record, not a new one
  // per call.
  EXPECT_EQ(&Qv::GetDebugOutput(), &Qv::GetDebugOutput());
  EXPECT_TRUE(Qv::GetDebugOutput().GetHost().empty());
}

TEST(StartupConstants, SeparatorLengthsAreTheLengthsOfTheSeparators) {
  EXPECT_EQ(Qv::SuffixSeparatorLength, 2u);
  EXPECT_EQ(Qv::SuffixSeparatorLength, Qv::SuffixSeparator.GetLength());
  EXPECT_EQ(Qv::SuffixJoinerLength, 1u);
  EXPECT_EQ(Qv::SuffixJoinerLength, Qv::SuffixJoiner.GetLength());
}

TEST(StartupConstants, EmptyStringsShareTheStringsOwnEmptyBuffer) {
  EXPECT_TRUE(Qv::EmptyString.IsEmpty());
  // Comparing buffers, not texts, shows the constant uses the string type's own empty buffer, the
  // same one a default-built string gets.
  EXPECT_EQ(Qv::EmptyString.GetBuffer(), WideString::GetEmpty().GetBuffer());
  EXPECT_EQ(Qv::EmptyString.GetBuffer(), WideString().GetBuffer());
  EXPECT_TRUE(Qv::EmptyNarrowString.IsEmpty());
  EXPECT_EQ(Qv::EmptyNarrowString.GetBuffer(), NarrowString::GetEmpty().GetBuffer());
}

TEST(StartupConstants, Base64AlphabetIsLettersDigitsPlusAndSlash) {
  std::string expected;
  for (char c = 'A'; c <= 'Z'; ++c) expected += c;
  for (char c = 'a'; c <= 'z'; ++c) expected += c;
  for (char c = '0'; c <= '9'; ++c) expected += c;
  expected += "+/";
  EXPECT_EQ(std::string(Qv::Base64Alphabet), expected);
  // The encoder reads its last two characters from it: 0xFB 0xFF gives "+/8=".
  const unsigned char bytes[] = {0xFB, 0xFF};
  EXPECT_EQ(NarrowString(1, bytes, 2), NarrowString("+/8="));
}

TEST(StartupConstants, SkinFormatHas81KeysAnd15ValueWordsEachOnce) {
  struct Case {
    const char* name;
    const NarrowConstant* begin;
    const NarrowConstant* end;
    size_t count;
  } cases[] = {
      {"keys", std::begin(SkinKeys), std::end(SkinKeys), 81},
      {"value words", std::begin(SkinValues), std::end(SkinValues), 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> distinct;
    for (const NarrowConstant* at = c.begin; at != c.end; ++at) {
      SCOPED_TRACE(at->name);
      // Each value must be its name with the first letter lowered, for example AbsOffset gives
      // absOffset.
      EXPECT_EQ(at->value, LowerFirst(at->name));
      distinct.insert(at->value);
    }
    // A duplicate value would collapse in the set and leave fewer distinct entries than the case's
    // count.
    EXPECT_EQ(distinct.size(), c.count);
  }
}

TEST(StartupConstants, CursorNamesAreTheTwentyTwoDistinctUiCursorNames) {
  std::set<std::u16string> names;
  for (const WideConstant& constant : WideConstants) {
    // Only constants whose names start with Cursor are checked; the rest of the table is skipped.
    if (std::string(constant.name).rfind("Cursor", 0) != 0) continue;
    SCOPED_TRACE(constant.name);
    EXPECT_EQ(std::u16string(constant.expected).rfind(u"UI_CURSOR_", 0), 0u);
    names.insert(constant.expected);
  }
  // Twenty-two distinct texts means no two cursor constants share a name.
  EXPECT_EQ(names.size(), 22u);
}

TEST(StartupConstants, EverySourceFileSharesOneObjectPerConstant) {
  // The other file hands back the address it sees for CursorArrow; the same address shows one
  // object for the whole program rather than a copy per file.
  EXPECT_EQ(OtherFileCursorArrow(), &Qv::CursorArrow);
  // Both probes took the framework string table at start-up, and they hold the same object.
  EXPECT_EQ(OtherFileProbe().Table(), probe.Table());
  // A separate string of the same text is another object that compares equal.
  const WideString arrow(u"UI_CURSOR_ARROW");
  EXPECT_NE(&arrow, &Qv::CursorArrow);
  EXPECT_EQ(arrow, Qv::CursorArrow);
}

TEST(StartupConstants, NullHoldersAreOnePerHolderTypeAndEmpty) {
  EXPECT_EQ(Qv::NullRCPtr<Qv::LStringTable>.Get(), nullptr);
  EXPECT_EQ(Qv::NullRCPtr<Qv::LEvent>.Get(), nullptr);
  EXPECT_EQ(Qv::NullRCPtr<Qv::LRegistryKey>.Get(), nullptr);
  using SharedString = Qv::LWrapperStringable<WideString, &Qv::StringToString, Qv::LTaggableObject>;
  EXPECT_EQ(Qv::NullRCPtr<SharedString>.Get(), nullptr);
  EXPECT_EQ(&Qv::NullRCPtr<Qv::LStringTable>, &Qv::NullRCPtr<Qv::LStringTable>);
  // A holder with a different pointer type as its second argument is another object, even for the
  // same pointee type.
  EXPECT_NE(static_cast<const void*>(&Qv::NullRCPtr<Qv::LStringTable>),
            static_cast<const void*>(&Qv::NullRCPtr<Qv::LStringTable, std::atomic<Qv::LStringTable*>>));
}

}  // namespace
}  // namespace QvTests
