/*
 * Checks LFontDescriptor values. A new descriptor leaves each field unset, and ToString prints
 * family, style, size, relative flag, decoration and the two overflows joined by colons. Copies
 * match field by field, and equality and ordering go field by field, with NaN, infinity and null
 * as edge cases. ApplyOverrides is checked to lay the set fields of one descriptor over a base and
 * answer a new object.
 */
#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace QvTests {
namespace {

using Qv::LFontDescriptor;

TEST(FontDescriptor, NewOneHasEveryFieldUnset) {
  const LFontDescriptor font;
  EXPECT_TRUE(font.Family.IsEmpty());
  // A value of -1 marks style and both overflows as unset, and size 0 marks the size as unset.
  EXPECT_EQ(font.Style, -1);
  EXPECT_EQ(font.Size, 0.0f);
  EXPECT_FALSE(font.SizeIsRelative);
  EXPECT_TRUE(font.Decoration.IsEmpty());
  EXPECT_EQ(font.XOverflow, -1);
  EXPECT_EQ(font.YOverflow, -1);
  EXPECT_EQ(Text(font.ToString()), u":-1:0:0::-1:-1");
}

TEST(FontDescriptor, PrintsEveryField) {
  LFontDescriptor font;
  font.Family = u"Arial";
  font.Style = LFontDescriptor::Bold | LFontDescriptor::Italic;
  font.Size = 1.5f;
  font.SizeIsRelative = true;
  font.Decoration = u"under";
  font.XOverflow = LFontDescriptor::OverflowWrap;
  font.YOverflow = LFontDescriptor::OverflowExpand;
  // Bold (1) and Italic (2) combine to style 3; OverflowWrap prints as 2 and OverflowExpand as 1.
  EXPECT_EQ(Text(font.ToString()), u"Arial:3:1.5:1:under:2:1");
  font.Size = 0.1f;
  // Twenty significant digits show the float's exact value.
  EXPECT_EQ(Text(font.ToString()), u"Arial:3:0.10000000149011611938:1:under:2:1");
}

TEST(FontDescriptor, CopyHasEveryFieldAndIsNewObject) {
  Qv::RCPtr<LFontDescriptor> font = new LFontDescriptor;
  font->Family = u"Tahoma";
  font->Style = LFontDescriptor::Strikeout;
  font->Size = 12.0f;
  font->SizeIsRelative = true;
  font->Decoration = u"d";
  font->XOverflow = 0;
  font->YOverflow = 2;
  const Qv::ConstRCPtr<LFontDescriptor> copy(font->CreateCopy());
  ASSERT_TRUE(copy);
  // CreateCopy answers a distinct object that still compares equal and prints the same text.
  EXPECT_NE(copy.Get(), font.Get());
  EXPECT_TRUE(copy->Equals(font.Get()));
  EXPECT_EQ(Text(copy->ToString()), Text(font->ToString()));
}

TEST(FontDescriptor, EqualityAndOrderFieldByField) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float infinity = std::numeric_limits<float>::infinity();
  // b is a with one change; less tells whether a orders before b, greater whether b before a.
  const struct {
    const char* name;
    std::function<void(LFontDescriptor&)> change;
    bool equal;
    bool less;
    bool greater;
  } cases[] = {
      {"nothing", [](LFontDescriptor&) {}, true, false, false},
      {"family", [](LFontDescriptor& f) { f.Family = u"b"; }, false, true, false},
      {"family case", [](LFontDescriptor& f) { f.Family = u"A"; }, false, false, true},
      {"style", [](LFontDescriptor& f) { f.Style = 1; }, false, true, false},
      {"size", [](LFontDescriptor& f) { f.Size = -1.0f; }, false, false, true},
      {"size infinite", [](LFontDescriptor& f) { f.Size = infinity; }, false, true, false},
      {"size NaN", [](LFontDescriptor& f) { f.Size = nan; }, false, false, false},
      // a's size is 0, so size-is-relative takes no part.
      {"relative at size 0", [](LFontDescriptor& f) { f.SizeIsRelative = true; }, true, false, false},
      {"decoration", [](LFontDescriptor& f) { f.Decoration = u"x"; }, false, true, false},
      {"x overflow", [](LFontDescriptor& f) { f.XOverflow = -2; }, false, false, true},
      {"y overflow", [](LFontDescriptor& f) { f.YOverflow = 0; }, false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // a sets only the family, so each case differs from a in the one field it changes. 'A' orders
    // before 'a' by code unit, a size of -1 and an x overflow of -2 fall below their unset values,
    // and a NaN size makes the pair neither equal nor ordered.
    LFontDescriptor a;
    a.Family = u"a";
    LFontDescriptor b(a);
    c.change(b);
    EXPECT_EQ(a.Equals(&b), c.equal);
    EXPECT_EQ(b.Equals(&a), c.equal);
    EXPECT_EQ(a.IsLessThan(&b), c.less);
    EXPECT_EQ(b.IsLessThan(&a), c.greater);
  }
}

TEST(FontDescriptor, SizeIsRelativeCountsOnlyForASetSize) {
  for (const float size : {0.0f, 10.0f}) {
    SCOPED_TRACE(size);
    LFontDescriptor absolute;
    absolute.Size = size;
    LFontDescriptor relative(absolute);
    relative.SizeIsRelative = true;
    // At size 0 the relative flag is ignored and the two descriptors are equal; at size 10 they
    // differ, and the absolute one orders first.
    EXPECT_EQ(absolute.Equals(&relative), size == 0.0f);
    EXPECT_EQ(relative.Equals(&absolute), size == 0.0f);
    EXPECT_EQ(absolute.IsLessThan(&relative), size != 0.0f);
    EXPECT_FALSE(relative.IsLessThan(&absolute));
  }
}

TEST(FontDescriptor, NullIsNeitherEqualNorGreater) {
  const LFontDescriptor font;
  // A null argument is never equal, and this descriptor never orders before null.
  EXPECT_FALSE(font.Equals(nullptr));
  EXPECT_FALSE(font.IsLessThan(nullptr));
}

TEST(FontDescriptor, PrintsExtremes) {
  LFontDescriptor font;
  font.Size = std::numeric_limits<float>::quiet_NaN();
  font.Style = std::numeric_limits<LONG>::min();
  EXPECT_FALSE(font.ToString().IsEmpty());
  // A NaN size makes the descriptor unequal to itself, yet ToString still prints, even with the
  // smallest LONG as its style.
  EXPECT_FALSE(font.Equals(&font));
  EXPECT_FALSE(font.IsLessThan(&font));
}

TEST(FontDescriptor, ApplyOverridesTakesEachSetFieldOverTheBase) {
  LFontDescriptor base;
  base.Family = u"Base Face";
  base.Style = LFontDescriptor::Italic;
  base.Size = 10.0f;
  base.Decoration = u"base";
  base.XOverflow = LFontDescriptor::OverflowWrap;
  base.YOverflow = LFontDescriptor::OverflowExpand;
  const struct {
    const char* name;
    std::function<void(LFontDescriptor&)> set;
    const char16_t* expected;
  } cases[] = {
      {"nothing set keeps the base", [](LFontDescriptor&) {}, u"Base Face:2:10:0:base:2:1"},
      {"family", [](LFontDescriptor& f) { f.Family = u"Own"; }, u"Own:2:10:0:base:2:1"},
      {"style", [](LFontDescriptor& f) { f.Style = LFontDescriptor::Bold; }, u"Base Face:1:10:0:base:2:1"},
      {"points", [](LFontDescriptor& f) { f.Size = 14.0f; }, u"Base Face:2:14:0:base:2:1"},
      {"a relative size multiplies the base",
       [](LFontDescriptor& f) {
         f.Size = 1.5f;
         f.SizeIsRelative = true;
       },
       u"Base Face:2:15:0:base:2:1"},
      {"overflows", [](LFontDescriptor& f) { f.XOverflow = f.YOverflow = LFontDescriptor::OverflowClip; },
       u"Base Face:2:10:0:base:0:0"},
      {"the decoration is not taken", [](LFontDescriptor& f) { f.Decoration = u"own"; }, u"Base Face:2:10:0:base:2:1"},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    LFontDescriptor own;
    each.set(own);
    // own is unset except for the case's one change. A relative size multiplies the base size (1.5
    // times 10 gives 15), and the result then prints its relative flag as 0. Own's decoration is
    // dropped and the base's decoration is kept.
    const Qv::RCPtr<LFontDescriptor> result = own.ApplyOverrides(base);
    ASSERT_TRUE(result);
    EXPECT_NE(result.Get(), &base);
    EXPECT_EQ(Text(result->ToString()), each.expected);
  }
}

}  // namespace
}  // namespace QvTests
