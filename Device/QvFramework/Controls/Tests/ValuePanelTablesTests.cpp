// The fixed lists of the designer's value panels: the named colours, the font families and styles,
// the overflow names, and the list item that stands for a counted object.
#include "Device/QvFramework/Controls/FontSelectionLists.h"
#include "Device/QvFramework/Controls/FontSelectionPanel.h"
#include "Device/QvFramework/Controls/NamedColorTable.h"
#include "Device/QvFramework/Controls/TaggableConstWrapper.h"
#include "Device/QvFramework/Controls/Text/StringWrapper.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using Wide = Qv::StringT<WCHAR, char>;

// Wraps a WCHAR string so names compare and print as std::u16string.
std::u16string AsText(const WCHAR* text) { return std::u16string(text); }

// A linear search by exact, case-sensitive name. It returns null when the name is absent, which
// the tests use to show a spelling is missing.
const Qv::NamedColor* FindColor(const char16_t* name) {
  for (const Qv::NamedColor& color : Qv::NamedColorTable) {
    if (AsText(color.name) == name) return &color;
  }
  return nullptr;
}

// Names are unique and in case-insensitive ascending order, fully opaque except Transparent, and
// never spelled with Grey. There are 141 in all, from AliceBlue to YellowGreen.
TEST(NamedColorTable, HoldsTheWebColoursWithoutGreySpellingsInAlphabeticalOrder) {
  std::set<std::u16string> names;
  for (ULONG index = 0; index < Qv::NamedColorCount; ++index) {
    const Qv::NamedColor& color = Qv::NamedColorTable[index];
    SCOPED_TRACE(index);
    EXPECT_TRUE(names.insert(AsText(color.name)).second);
    if (index > 0) {
      // Ordered ignoring case, as "Firebrick" sits between "DodgerBlue" and "FloralWhite".
      const Wide previous = Wide(Qv::NamedColorTable[index - 1].name).ToLower();
      EXPECT_LT(AsText(previous.GetCString()), AsText(Wide(color.name).ToLower().GetCString()));
    }
    // The top byte of argb is alpha: 0 for Transparent, 0xFF for every other row.
    EXPECT_EQ(color.argb >> 24, AsText(color.name) == u"Transparent" ? 0x00u : 0xFFu);
    EXPECT_EQ(AsText(color.name).find(u"Grey"), std::u16string::npos);
  }
  EXPECT_EQ(names.size(), 141u);
  EXPECT_EQ(AsText(Qv::NamedColorTable[0].name), u"AliceBlue");
  EXPECT_EQ(AsText(Qv::NamedColorTable[Qv::NamedColorCount - 1].name), u"YellowGreen");
}

// Pins specific stored values, including the alias pairs that share one value (Aqua and Cyan,
// Fuchsia and Magenta).
TEST(NamedColorTable, KeepsTheStoredValuesOfTheSpecialRows) {
  const struct {
    const char16_t* name;
    ULONG argb;
  } cases[] = {
      // Stored skins were made with this value, not the keyword's 8FBC8F.
      {u"DarkSeaGreen", 0xFF8FBC8Bu}, {u"Transparent", 0x00FFFFFFu}, {u"Aqua", 0xFF00FFFFu},
      {u"Cyan", 0xFF00FFFFu},         {u"Fuchsia", 0xFFFF00FFu},     {u"Magenta", 0xFFFF00FFu},
      {u"Coral", 0xFFFF7F50u},        {u"Lime", 0xFF00FF00u},        {u"Green", 0xFF008000u},
      {u"Gray", 0xFF808080u},         {u"Black", 0xFF000000u},       {u"White", 0xFFFFFFFFu},
  };
  for (const auto& c : cases) {
    // Narrows the name character by character for the trace label; the names here are ASCII.
    SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
    const Qv::NamedColor* color = FindColor(c.name);
    ASSERT_NE(color, nullptr);
    EXPECT_EQ(color->argb, c.argb);
  }
  EXPECT_EQ(FindColor(u"Grey"), nullptr);
  EXPECT_EQ(FindColor(u"DarkSlateGrey"), nullptr);
}

// The first, second and last family names are pinned, and 243 distinct families are expected. Each
// style index is a bit set whose name contains the word of every set bit and no other; index 0 is
// REGULAR.
TEST(FontSelectionLists, OfferTheFamiliesInTableOrderAndSixteenStylesByTheirBits) {
  EXPECT_EQ(AsText(Qv::FontFamilyTable[0]), u"Avenir Medium");
  EXPECT_EQ(AsText(Qv::FontFamilyTable[1]), u"Abadi MT Condensed Light");
  EXPECT_EQ(AsText(Qv::FontFamilyTable[Qv::FontFamilyCount - 1]), u"Zapf Chancery");
  // A set counts distinct names, so a duplicated family would show as fewer than 243.
  std::set<std::u16string> families(std::begin(Qv::FontFamilyTable), std::end(Qv::FontFamilyTable));
  EXPECT_EQ(families.size(), 243u);
  for (LONG style = 0; style < static_cast<LONG>(Qv::FontStyleCount); ++style) {
    SCOPED_TRACE(style);
    const std::u16string name = Qv::FontStyleNames[style];
    EXPECT_EQ((style & Qv::LFontDescriptor::Bold) != 0, name.find(u"BOLD") != std::u16string::npos);
    EXPECT_EQ((style & Qv::LFontDescriptor::Italic) != 0, name.find(u"ITALIC") != std::u16string::npos);
    EXPECT_EQ((style & Qv::LFontDescriptor::Underline) != 0, name.find(u"UNDERLINE") != std::u16string::npos);
    EXPECT_EQ((style & Qv::LFontDescriptor::Strikeout) != 0, name.find(u"STRIKEOUT") != std::u16string::npos);
  }
  EXPECT_EQ(AsText(Qv::FontStyleNames[0]), u"REGULAR");
}

// Axis 0 yields three names and axis 1 two; any other axis, negative included, gives E_FAIL and
// adds nothing.
TEST(FontSelectionLists, NameTheOverflowsOfEachAxisAndNoneOfAnother) {
  const struct {
    LONG axis;
    QVRESULT result;
    std::vector<std::u16string> names;
  } cases[] = {
      {0, 0, {u"Clip", u"Expand", u"Wrap"}},
      {1, 0, {u"Clip", u"Expand"}},
      {2, E_FAIL, {}},
      {-1, E_FAIL, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.axis);
    Qv::Array<Wide> names;
    // The pre-seeded entry shows that the call appends after existing items instead of clearing
    // the array, and leaves it untouched on failure.
    names.AddItem(u"kept");
    EXPECT_EQ(Qv::LFontSelectionPanel::GetTextOverflowNames(c.axis, names), c.result);
    ASSERT_EQ(names.GetCount(), c.names.size() + 1);
    EXPECT_TRUE(names.GetAt(0) == u"kept");
    for (size_t index = 0; index < c.names.size(); ++index) {
      EXPECT_EQ(AsText(names.GetAt(static_cast<ULONG>(index) + 1).GetCString()), c.names[index]);
    }
  }
}

// The wrapper shows the held object's text and returns the same pointer; a wrapper around null
// shows an empty string.
TEST(TaggableConstWrapper, ShowsTheTextOfWhatItHoldsAndNothingWithoutIt) {
  const Qv::ConstRCPtr<Qv::LTaggableObject> held = Qv::MakeTextItem(u"Coral");
  const Qv::LTaggableConstWrapper wrapper{Qv::ConstRCPtr<Qv::LRefCountedObject>(held)};
  EXPECT_TRUE(wrapper.ToString() == u"Coral");
  EXPECT_EQ(wrapper.GetObject().Get(), static_cast<const Qv::LRefCountedObject*>(held.Get()));
  EXPECT_TRUE(Qv::LTaggableConstWrapper(nullptr).ToString().IsEmpty());
}

}  // namespace
