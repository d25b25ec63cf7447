// The XML back end on small documents: the skipped root, each element's attributes and their
// conversions, string documents, the control tree of a skin, and the bad input a skin folder may
// hold (handler failures, nesting, sizes, entities, names that would leave the folder).
#include "Device/QvFramework/ControlBase/Storage/XmlSkinStorageBackend.h"

#include "Device/QvFramework/ControlBase/Skin/FontDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/LayoutDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/SkinTreeTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Backend = Qv::XmlSkinStorageBackend;

// backend_, rooted at C:\Xml, is shared by all calls within one test, so state from earlier loads
// carries over, for example string tables that add up. Cases that need a fresh state build a local
// Backend instead.
class XmlSkinStorageBackendTest : public SkinTreeTest {
 protected:
  // A skins document written to the folder and loaded: the text inside a root element.
  QVRESULT Skins(const std::string& body) {
    // The body is wrapped in a <Skins> root. The backend skips the root element, so the body's
    // elements are read as the top level.
    WriteHostFile(u"C:\\Xml\\Skins.xml", "<Skins>" + body + "</Skins>");
    return backend_.Load(u"C:\\Xml\\Skins.xml");
  }

  // A string document written to the folder and loaded.
  QVRESULT Strings(const std::string& body) {
    // The body is wrapped in a <Strings> root and loaded through LoadStringTableDocument. Each
    // call adds to the tables already held.
    WriteHostFile(u"C:\\Xml\\StringTables.xml", "<Strings>" + body + "</Strings>");
    return backend_.LoadStringTableDocument(u"C:\\Xml\\StringTables.xml");
  }

  // Returns null for an unknown name, so tests can ASSERT_TRUE on the result before using it.
  Qv::RCPtr<Qv::LVisualPartDescriptor> Part(const char16_t* name) const {
    const auto found = backend_.GetVisualParts().find(name);
    return found == backend_.GetVisualParts().end() ? nullptr : found->second;
  }

  Qv::RCPtr<Qv::LColorizer> Colorizer(const char16_t* name) const {
    const auto found = backend_.GetColorizers().find(name);
    return found == backend_.GetColorizers().end() ? nullptr : found->second;
  }

  std::u16string Text(const Backend::StringTableKey& key, const char16_t* id, LONG locale) const {
    const auto tables = backend_.GetStringTables();
    const auto table = tables.find(key);
    Qv::LStringTable::Entry entry;
    if (table == tables.end() || !table->second->GetEntry(id, &entry)) return u"<none>";
    const auto text = entry.texts.find(locale);
    return text == entry.texts.end() ? u"<none>" : std::u16string(text->second.GetCString());
  }

  // The first root of the first skin read.
  Qv::RCPtr<Qv::LControlDescriptor> FirstRoot() const {
    // The skin's own descriptor is not a root; its first sub-control is. The result is null when
    // no skin was read or the skin has no sub-controls.
    if (backend_.GetSkins().GetCount() == 0) return nullptr;
    const auto& roots = *backend_.GetSkins().GetAt(0)->GetSkin()->GetSubControls();
    return roots.GetCount() == 0 ? nullptr : roots.GetAt(0);
  }

  // Names in the order the skin holds them, so callers can check how children are sorted.
  static std::vector<std::u16string> ChildNames(const Qv::LControlDescriptor& descriptor) {
    std::vector<std::u16string> names;
    const auto& children = *descriptor.GetSkin()->GetSubControls();
    for (ULONG index = 0; index < children.GetCount(); ++index) {
      names.emplace_back(children.GetAt(index)->GetName().GetCString());
    }
    return names;
  }

  // A solid-colour colorizer for parts to name. A part needs a usable image or colorizer to be
  // kept.
  static constexpr const char* Blue = R"(<Colorizer Name="Blue" ColorType="Color" Color="0xff0000ff"/>)";

  Backend backend_{u"C:\\Xml"};
};

// The outermost element is skipped whatever its name. A root Application is therefore not read
// (empty name), while one a level down is, whether its parent is an Application or a Skins
// element.
TEST_F(XmlSkinStorageBackendTest, TheRootElementIsSkippedAndAnApplicationOneLevelDownIsRead) {
  const struct {
    const char* document;
    const char16_t* name;
  } cases[] = {
      {R"(<Application Name="Root"/>)", u""},
      {R"(<Application Name="Root"><Application Name="Inner"/></Application>)", u"Inner"},
      {R"(<Skins><Application Name="Panel"/></Skins>)", u"Panel"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    Backend backend(u"C:\\Xml");
    // The text is zero-terminated and passed with length 0, as in most Parse calls here. The size
    // tests pass the length explicitly.
    EXPECT_EQ(backend.Parse(c.document, 0), S_OK);
    EXPECT_EQ(backend.GetApplicationName(), c.name);
  }
}

// The five gradient attributes are GradientEndColor, StartX, StartY, EndX and EndY. XmlShort lacks
// EndY, so it falls back to a plain Color with the default end colour and zero coordinates, not a
// partial gradient. 0xffffffff reads as RGBA (1,1,1,1).
TEST_F(XmlSkinStorageBackendTest, AGradientNeedsAllFiveGradientAttributes) {
  const std::string gradient =
      R"(ColorType="LinearGradient" Color="0xff000000" GradientEndColor="0xffffffff" GradientStartX="0.25" )"
      R"(GradientStartY="0.5" GradientEndX="0.75")";
  ASSERT_EQ(Skins(R"(<Colorizer Name="XmlFull" )" + gradient + R"( GradientEndY="1"/>)" +
                  R"(<Colorizer Name="XmlShort" )" + gradient + R"(/>)"),
            S_OK);
  const auto full = Colorizer(u"XmlFull");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->GetColorType(), Qv::LColorizer::LinearGradient);
  EXPECT_EQ(full->GetEndColor(), Qv::RGBAColor(1, 1, 1, 1));
  EXPECT_EQ(full->GetStartX(), 0.25f);
  EXPECT_EQ(full->GetEndY(), 1.0f);
  const auto shorter = Colorizer(u"XmlShort");
  ASSERT_TRUE(shorter);
  EXPECT_EQ(shorter->GetColorType(), Qv::LColorizer::Color);
  EXPECT_EQ(shorter->GetEndColor(), Qv::RGBAColor());
  EXPECT_EQ(shorter->GetStartX(), 0.0f);
}

// The match is case-sensitive: only "Tile" gives 1 and only "Center" gives 2. "tile" and "Fit"
// fall back to 0, the same value as Stretch, so lowercase "stretch" gives 0 only through that
// fallback.
TEST_F(XmlSkinStorageBackendTest, ResizeTypesAreExactWordsAndEverythingElseStretches) {
  const struct {
    const char* word;
    LONG resizeType;
  } cases[] = {{"Stretch", 0}, {"stretch", 0}, {"Tile", 1}, {"tile", 0}, {"Center", 2}, {"Fit", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    Backend backend(u"C:\\Xml");
    const std::string document = std::string("<Skins>") + Blue + R"(<Part Name="Fill" Width="4" Height="5" ResizeType=")" +
                                 c.word + R"(" ColorizerName="Blue"/></Skins>)";
    ASSERT_EQ(backend.Parse(document.c_str(), 0), S_OK);
    const auto found = backend.GetVisualParts().find(u"Fill");
    ASSERT_NE(found, backend.GetVisualParts().end());
    EXPECT_EQ(found->second->GetResizeType(), c.resizeType);
  }
}

// An image needs a non-empty file, both ImageLocX and ImageLocY, and a bare name: "..\" and "Sub\"
// are dropped, since they would leave the folder. A kept file is lowercased and put in the folder
// (Knob.PNG gives C:\Xml\knob.png). A file without locations survives only beside a known
// colorizer, and then with an empty image file.
TEST_F(XmlSkinStorageBackendTest, APartWithoutUsableImageOrColorizerIsIgnored) {
  const struct {
    const char* attributes;
    bool made;
    const char16_t* file;
  } cases[] = {
      {R"(ImageFile="")", false, u""},
      {R"(ImageFile="knob.png" ImageLocX="1")", false, u""},
      {R"(ImageFile="..\knob.png" ImageLocX="1" ImageLocY="2")", false, u""},
      {R"(ImageFile="Sub\knob.png" ImageLocX="1" ImageLocY="2")", false, u""},
      {R"(ImageFile="Knob.PNG" ImageLocX="1" ImageLocY="2")", true, u"C:\\Xml\\knob.png"},
      {R"(ImageFile="knob.png" ColorizerName="Blue")", true, u""},
      {R"(ColorizerName="Unknown")", false, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.attributes);
    Backend backend(u"C:\\Xml");
    const std::string document = std::string("<Skins>") + Blue + R"(<Part Name="XmlImage" Width="4" Height="5" )" +
                                 R"(ResizeType="Tile" )" + c.attributes + "/></Skins>";
    ASSERT_EQ(backend.Parse(document.c_str(), 0), S_OK);
    const auto found = backend.GetVisualParts().find(u"XmlImage");
    // Presence is asserted before the part is touched, so a case that wrongly makes or drops a
    // part stops there.
    ASSERT_EQ(found != backend.GetVisualParts().end(), c.made);
    if (!c.made) continue;
    EXPECT_EQ(found->second->GetImage().file, c.file);
  }
}

// The location is set before loading, and a missing document answers E_FAIL. The image width comes
// from the part's Width. File paths are lowercased, while GetImageNames keeps the names as
// written.
TEST_F(XmlSkinStorageBackendTest, ImagesAndMasksAreListedByTheirNamesAndLocatedInTheFolder) {
  backend_.SetLocation(u"C:\\Xml");
  ASSERT_EQ(backend_.Load(u"C:\\Missing.xml"), E_FAIL);
  WriteHostFile(u"C:\\Xml\\Skins.xml", std::string("<Skins>") + Blue +
                                           R"(<Part Name="XmlMasked" Width="4" Height="5" ResizeType="Tile" )"
                                           R"(ImageFile="Knob.png" ImageLocX="1" ImageLocY="2" ColorizerName="Blue" )"
                                           R"(ColorizerAlphaMod="0.5" ColorizerMaskFile="Mask.png" MaskLocX="3" )"
                                           R"(MaskLocY="4"/></Skins>)");
  ASSERT_EQ(backend_.Load(u"C:\\Xml\\Skins.xml"), S_OK);
  const auto part = Part(u"XmlMasked");
  ASSERT_TRUE(part);
  EXPECT_EQ(part->GetImage().file, u"C:\\Xml\\knob.png");
  EXPECT_EQ(part->GetImage().x, 1);
  EXPECT_EQ(part->GetImage().y, 2);
  EXPECT_EQ(part->GetImage().width, 4);
  EXPECT_EQ(part->GetMask().file, u"C:\\Xml\\mask.png");
  EXPECT_EQ(part->GetMask().y, 4);
  EXPECT_EQ(part->GetAlphaModulation(), 0.5f);
  EXPECT_EQ(Units(backend_.GetImageNames()), (std::vector<std::u16string>{u"Knob.png", u"Mask.png"}));

  // GetImageFilePath adds a backslash between location and name unless the location already ends
  // in one. The location "::" is joined with no separator at all.
  const struct {
    const char16_t* location;
    const char16_t* path;
  } locations[] = {{u"::", u"::knob.png"}, {u"C:\\Xml", u"C:\\Xml\\knob.png"}, {u"C:\\Xml\\", u"C:\\Xml\\knob.png"}};
  for (const auto& c : locations) {
    Backend backend(c.location);
    EXPECT_EQ(backend.GetImageFilePath(u"knob.png"), c.path);
  }
}

// With all four offsets the client part gets sides 15. The non-client part has left, top and
// bottom but no right, and gets 11, so right counts 4 of the 15. Width="0" leaves hasWidth false,
// since a size is fixed only from 1. The part named "Unknown" is dropped, which leaves one docked
// part.
TEST_F(XmlSkinStorageBackendTest, NonClientPartsDockOnTheirPresentSidesAndAreFixedFromOne) {
  ASSERT_EQ(Skins(std::string(Blue) + R"(<Part Name="XmlEdge" Width="2" Height="2" ResizeType="Tile" )"
                                      R"(ColorizerName="Blue"/>)"
                                      R"(<Looks><Look Name="XmlFramed">)"
                                      R"(<ClientPart Name="XmlEdge" OffsetLeft="1" OffsetTop="2" OffsetRight="-3" )"
                                      R"(OffsetBottom="-4"/><NonClientParts Name="XmlFrame">)"
                                      R"(<NonClientPart Name="XmlEdge" OffsetLeft="0" OffsetTop="0" OffsetBottom="0" )"
                                      R"(Width="0" Height="3"/><NonClientPart Name="Unknown" OffsetLeft="0"/>)"
                                      R"(</NonClientParts></Look></Looks>)"),
            S_OK);
  const auto look = backend_.GetLooks().find(u"XmlFramed");
  ASSERT_NE(look, backend_.GetLooks().end());
  const Qv::DockingSpec& client = look->second->GetClientPart()->GetDocking();
  EXPECT_EQ(client.sides, 15);
  EXPECT_EQ(client.right, -3);
  const auto& list = *look->second->GetNonClientList();
  EXPECT_EQ(list.GetName(), u"XmlFrame");
  ASSERT_EQ(list.GetDockedParts().GetCount(), 1u);
  const Qv::DockingSpec& docking = list.GetDockedParts().GetAt(0)->GetDocking();
  EXPECT_EQ(docking.sides, 11);
  EXPECT_FALSE(docking.hasWidth);
  EXPECT_TRUE(docking.hasHeight);
  EXPECT_EQ(docking.height, 3);
}

// After "0x", at most four hex digits are read, so 0x12345 gives 0x1234. "0xg" has no hex digit
// and gives 0, and uppercase "0X" is not hex and also gives 0. Decimal reading stops at the first
// non-digit ("12px" gives 12), and values outside LONG saturate to its limits.
TEST_F(XmlSkinStorageBackendTest, IntegersReadFourHexDigitsAfterZeroXAndSaturateOtherwise) {
  const struct {
    const char* width;
    LONG value;
  } cases[] = {
      {"0x12345", 0x1234}, {"0xff", 0xff}, {"0xg", 0}, {"0X10", 0}, {"12px", 12}, {"-7", -7},
      {"99999999999", 2147483647}, {"-99999999999", -2147483647 - 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    Backend backend(u"C:\\Xml");
    const std::string document = std::string("<Skins>") + Blue + R"(<Part Name="XmlWide" Width=")" + c.width +
                                 R"(" Height="1" ResizeType="Tile" ColorizerName="Blue"/></Skins>)";
    ASSERT_EQ(backend.Parse(document.c_str(), 0), S_OK);
    const auto found = backend.GetVisualParts().find(u"XmlWide");
    ASSERT_NE(found, backend.GetVisualParts().end());
    EXPECT_EQ(found->second->GetWidth(), c.value);
  }
}

// A table ID is split at "|": the first part names the table, the second is the key's second half,
// and any third part is ignored. "Alone" has no "|" and gets an empty second half. LCID 0x0409
// equals 1033, entities are decoded, and the newline inside a text is kept.
TEST_F(XmlSkinStorageBackendTest, StringDocumentsFillTablesByTheirIdPairsAndLocales) {
  ASSERT_EQ(Strings(R"(<StringTable ID="Test.Main|title|ignored"><String ID="LABEL">)"
                    R"(<Locale LCID="0x0409">Kestrel &amp; co</Locale><Locale LCID="7">Turmfalke</Locale>)"
                    R"(</String></StringTable><StringTable ID="Alone"><String ID="A"><Locale LCID="1033">)"
                    "one\ntwo</Locale></String></StringTable>"),
            S_OK);
  EXPECT_EQ(Text({u"Test.Main", u"title"}, u"LABEL", 1033), u"Kestrel & co");
  EXPECT_EQ(Text({u"Test.Main", u"title"}, u"LABEL", 7), u"Turmfalke");
  EXPECT_EQ(Text({u"Alone", u""}, u"A", 0x409), u"one\ntwo");
  // A second document adds to the tables; text between elements is no entry's.
  ASSERT_EQ(Strings(R"(<StringTable ID="Alone">gap<String ID="B"><Locale LCID="-0x1">x</Locale>)"
                    R"(after</String></StringTable>)"),
            S_OK);
  EXPECT_EQ(Text({u"Alone", u""}, u"A", 1033), u"one\ntwo");
  // B was stored under locale 0, so an LCID of "-0x1" reads as 0. The stray "gap" and "after"
  // texts joined no entry.
  EXPECT_EQ(Text({u"Alone", u""}, u"B", 0), u"x");
}

// A "0x" or "0X" prefix reads hexadecimal, anything else reads decimal. No digits gives 0, and
// values above LONG saturate to 2147483647, hexadecimal or decimal.
TEST_F(XmlSkinStorageBackendTest, LocaleIdsReadHexadecimalOrDecimalAndSaturate) {
  const struct {
    const char* lcid;
    LONG locale;
  } cases[] = {{"0x0409", 1033}, {"0X409", 1033}, {"1033", 1033}, {"-9", -9},      {"0x", 0},
               {"abc", 0},       {"0xFFFFFFFFFF", 2147483647}, {"99999999999", 2147483647}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lcid);
    // Each case is a string of its own: entries of one id and locale append.
    ASSERT_EQ(Strings(std::string(R"(<StringTable ID="Locales"><String ID=")") + c.lcid + R"("><Locale LCID=")" +
                      c.lcid + R"(">text</Locale></String></StringTable>)"),
              S_OK);
    // The narrow case text is converted to the String ID that was written, so each case looks up
    // its own entry.
    EXPECT_EQ(Text({u"Locales", u""}, Qv::StringT<WCHAR, char>(c.lcid).GetCString(), c.locale), u"text");
  }
}

// The root sub-control ignores TabStop and IsVisible. Booleans accept "False" and "false",
// LayoutOrder reads hex (0x0002 gives 2), and XPositionAbs "7.9" is truncated to 7. "Screen" gives
// Parent and "Active Window" gives Client. An unrecognised word such as "title" becomes a named
// reference, as do "Children" for XMaxSizeToControl, while "Self" there is not referenced.
TEST_F(XmlSkinStorageBackendTest, SubControlLayoutsReadTheirReferencesAndNumbers) {
  ASSERT_EQ(Skins(R"(<Skin Name="Default"><SubControl Class="Test.Main" Name="main" TabStop="5" IsVisible="False">)"
                  R"(<Skin Name="Plain"><SubControl Class="Test.Label" Name="label" ClipToParent="False" )"
                  R"(Z_Order="3" TabStop="4" LayoutOrder="0x0002" IsVisible="false" XPlacementAnchor="0.5" )"
                  R"(XIsDocked="True" XPositionToControl="Screen" XPositionRel="0.25" XPositionAbs="7.9" )"
                  R"(XSizeToControl="Self" YPositionToControl="Active Window" YSizeToControl="title" YSizeRel="1" )"
                  R"(YSizeAbs="-20" XMaxSizeToControl="Children" XMaxSizeAbs="99" YMinSizeToControl="Self"/>)"
                  R"(</Skin></SubControl></Skin>)"),
            S_OK);
  const auto main = FirstRoot();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->GetLayoutDescriptor()->TabStop, 0) << "a root reads no tab stop";
  EXPECT_TRUE(main->GetLayoutDescriptor()->Visible) << "nor visibility";
  const auto& layout = *main->GetSkin()->GetSubControls()->GetAt(0)->GetLayoutDescriptor();
  EXPECT_FALSE(layout.Clip);
  EXPECT_EQ(layout.ZOrder, 3);
  EXPECT_EQ(layout.TabStop, 4);
  EXPECT_EQ(layout.LayoutOrder, 2);
  EXPECT_FALSE(layout.Visible);
  EXPECT_EQ(layout.XPosition.Anchor, 0.5f);
  EXPECT_TRUE(layout.XPosition.Docked);
  EXPECT_EQ(layout.XPosition.ReferenceKind, Qv::LayoutPosition::Parent);
  EXPECT_EQ(layout.XPosition.RelativeOffset, 0.25f);
  EXPECT_EQ(layout.XPosition.AbsoluteOffset, 7.0);
  EXPECT_EQ(layout.XSize.Kind, Qv::LayoutSize::Self);
  EXPECT_EQ(layout.YPosition.ReferenceKind, Qv::LayoutPosition::Client);
  EXPECT_EQ(layout.YSize.Kind, Qv::LayoutSize::NamedSpan);
  EXPECT_EQ(layout.YSize.ReferenceName, u"title");
  EXPECT_EQ(layout.YSize.AbsoluteOffset, -20.0);
  EXPECT_TRUE(layout.XMaximum.Referenced);
  EXPECT_EQ(layout.XMaximum.ReferenceName, u"Children");
  EXPECT_EQ(layout.XMaximum.AbsoluteOffset, 99.0);
  EXPECT_FALSE(layout.YMinimum.Referenced);
}

// The string document is loaded first because font names translate only in the locale of the last
// string text. Here that is 7, which matches FontLocale 7, so Sans becomes Serif and Mono becomes
// Courier.
TEST_F(XmlSkinStorageBackendTest, SkinsBuildTheControlTreeWithFontsLooksAndCreateParameters) {
  WriteHostFile(u"C:\\Xml\\Fonts.xml", R"(<Strings><StringTable ID="X"><String ID="Y"><Locale LCID="7">)"
                                       R"(z</Locale></String></StringTable></Strings>)");
  ASSERT_EQ(backend_.LoadStringTableDocument(u"C:\\Xml\\Fonts.xml"), S_OK);
  ASSERT_EQ(Skins(std::string(Blue) +
                  R"(<Part Name="XmlTreeFill" Width="2" Height="2" ResizeType="Tile" ColorizerName="Blue"/>)"
                  R"(<Looks><Look Name="XmlTreeLook"><ClientPart Name="XmlTreeFill" OffsetLeft="0" OffsetTop="0" )"
                  R"(OffsetRight="0" OffsetBottom="0"/></Look></Looks>)"
                  R"(<LookLists><LookList Name="Two" NumLooks="2"><Look Name="XmlTreeLook" Index="1"/>)"
                  R"(<Look Name="XmlTreeLook" Index="2"/></LookList></LookLists>)"
                  R"(<Skin Name="Default" FontName="Sans" FontSize="9.5" FontStyle="1">)"
                  R"(<FontLocale LCID="7"/><FontXLat Name="Sans" XLat="Serif"/><FontXLat Name="Mono" XLat="Courier"/>)"
                  R"(<SubControl Class="Test.Main" Name="main" FontName="Mono" FontSize="1.5" FontSizeIsRelative="True" )"
                  R"(FontStyle="2" FontInheritsFromParent="True" TextDecoration="underline" TextOverflowXType="Wrap" )"
                  R"(TextOverflowYType="Wrap"><Skin Name="Plain" LookList="Two">)"
                  R"(<SubControl Class="Test.Label" Name="zeta" LayoutOrder="1"><Skin Name="Plain"/></SubControl>)"
                  R"(<SubControl Class="Test.Label" Name="alpha" LayoutOrder="1"/>)"
                  R"(<SubControl Class="Test.Label" Name="first" LayoutOrder="0"/>)"
                  R"(</Skin><CreateParamList><CreateParam ID="INITIAL_VALUE" Type="Real">0.)"
                  "\n"
                  R"(5&amp;</CreateParam><CreateParam ID="EMPTY" Type="String"/></CreateParamList>)"
                  R"(</SubControl></Skin>)"),
            S_OK);
  ASSERT_EQ(backend_.GetSkins().GetCount(), 1u);
  const Qv::LControlDescriptor& skinRoot = *backend_.GetSkins().GetAt(0);
  EXPECT_EQ(skinRoot.GetSkin()->GetSkinName(), u"Default");
  // The skin's font family is the translated name, not the FontName written in the document.
  EXPECT_EQ(skinRoot.GetFont()->Family, u"Serif");
  EXPECT_EQ(skinRoot.GetFont()->Size, 9.5f);
  EXPECT_EQ(skinRoot.GetFont()->Style, 1);

  const auto main = FirstRoot();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->GetClassName(), u"Test.Main");
  EXPECT_EQ(main->GetOwnerSkinName(), u"Default");
  EXPECT_TRUE(main->GetOwnerClassName().IsEmpty());
  const Qv::LFontDescriptor& font = *main->GetFont();
  EXPECT_EQ(font.Family, u"Courier");
  EXPECT_EQ(font.Size, 1.5f);
  EXPECT_TRUE(font.SizeIsRelative);
  EXPECT_EQ(font.Style, 2);
  EXPECT_EQ(font.Decoration, u"underline");
  EXPECT_EQ(font.XOverflow, Qv::LFontDescriptor::OverflowWrap);
  // TextOverflowYType="Wrap" still reads as clip, since only the x direction can wrap.
  EXPECT_EQ(font.YOverflow, Qv::LFontDescriptor::OverflowClip) << "y never wraps";
  EXPECT_TRUE(main->GetFontInheritsFromParent());

  EXPECT_EQ(main->GetSkin()->GetSkinName(), u"Plain");
  // Children are sorted by LayoutOrder, and ties by name: "alpha" comes before "zeta" although
  // "zeta" is written first.
  EXPECT_EQ(ChildNames(*main), (std::vector<std::u16string>{u"first", u"alpha", u"zeta"}));
  // After sorting, index 2 is "zeta". Its owner class and skin are those of the control and skin
  // that enclose it.
  const auto zeta = main->GetSkin()->GetSubControls()->GetAt(2);
  EXPECT_EQ(zeta->GetOwnerClassName(), u"Test.Main");
  EXPECT_EQ(zeta->GetOwnerSkinName(), u"Plain");
  EXPECT_FALSE(zeta->GetFontInheritsFromParent()) << "absent means false";

  // NumLooks="2" gives two slots. Index 1 fills slot 1, slot 0 stays empty, and Index 2 falls
  // outside the slots and is ignored.
  const auto& looks = *main->GetSkin()->GetLookList();
  ASSERT_EQ(looks.GetCount(), 2u);
  EXPECT_FALSE(looks.GetAt(0));
  ASSERT_TRUE(looks.GetAt(1));
  EXPECT_EQ(looks.GetAt(1)->GetBaseLook().Get(), backend_.GetLooks().at(u"XmlTreeLook").Get());

  Qv::StringT<WCHAR, char> value;
  ASSERT_TRUE(main->GetCreateParams());
  EXPECT_TRUE(main->GetCreateParams()->Contains(u"INITIAL_VALUE", value));
  // The value joins every text piece the parser delivers, including the newline and the decoded
  // "&". A parameter with no text is not stored.
  EXPECT_EQ(value, u"0.\n5&") << "every piece Expat hands over";
  EXPECT_EQ(main->GetCreateParams()->GetParams().at(u"INITIAL_VALUE").second, u"Real");
  EXPECT_FALSE(main->GetCreateParams()->Contains(u"EMPTY", value));
}

// backend_ is shared, so each case adds its string document to the earlier ones. In the third case
// the document holds no text, and FontLocale -1 still translates.
TEST_F(XmlSkinStorageBackendTest, FontNamesTranslateOnlyInTheLocaleOfTheLastStringText) {
  const struct {
    const char* strings;
    const char* fontLocale;
    const char16_t* family;
  } cases[] = {
      {R"(<StringTable ID="T"><String ID="S"><Locale LCID="7">x</Locale></String></StringTable>)", "7", u"Serif"},
      {R"(<StringTable ID="T"><String ID="S"><Locale LCID="7">x</Locale></String></StringTable>)", "9", u"Sans"},
      {R"(<StringTable ID="T"/>)", "-1", u"Serif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fontLocale);
    ASSERT_EQ(Strings(c.strings), S_OK);
    ASSERT_EQ(Skins(std::string(R"(<Skin Name="S" FontName="Sans"><FontLocale LCID=")") + c.fontLocale +
                    R"("/><FontXLat Name="Sans" XLat="Serif"/></Skin>)"),
              S_OK);
    // Each skins load replaces the skins of the one before, so only the current case's skin is
    // present.
    ASSERT_EQ(backend_.GetSkins().GetCount(), 1u) << "each load holds its own skins";
    EXPECT_EQ(backend_.GetSkins().GetAt(0)->GetFont()->Family, c.family);
  }
}

// A look without a ClientPart is neither kept in GetLooks nor found through
// LLookDescriptorBase::Find, and the list slot that names it stays null.
TEST_F(XmlSkinStorageBackendTest, ALookWithoutClientPartIsNotRegisteredAndPlacesNamingItStayEmpty) {
  ASSERT_EQ(Skins(R"(<Looks><Look Name="XmlBare"/></Looks><LookLists><LookList Name="Bare" NumLooks="1">)"
                  R"(<Look Name="XmlBare" Index="0"/></LookList></LookLists>)"),
            S_OK);
  EXPECT_EQ(backend_.GetLooks().count(u"XmlBare"), 0u);
  EXPECT_FALSE(Qv::LLookDescriptorBase::Find(u"XmlBare", false));
  const auto& list = *backend_.GetLookLists().at(u"Bare");
  ASSERT_EQ(list.GetCount(), 1u);
  EXPECT_FALSE(list.GetAt(0));
}

// NumLooks from 0 to 1024 is accepted. 1025, a negative count and 0x7fff (32767) drop the whole
// list. Index -1 is ignored without failing the parse.
TEST_F(XmlSkinStorageBackendTest, LookListsHoldAtMostTheirLimitAndIgnoreIndicesOutside) {
  const struct {
    const char* numLooks;
    bool made;
  } cases[] = {{"0", true}, {"1024", true}, {"1025", false}, {"-1", false}, {"0x7fff", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numLooks);
    Backend backend(u"C:\\Xml");
    const std::string document = std::string(R"(<Skins><LookList Name="L" NumLooks=")") + c.numLooks +
                                 R"("><Look Name="X" Index="-1"/></LookList></Skins>)";
    ASSERT_EQ(backend.Parse(document.c_str(), 0), S_OK);
    EXPECT_EQ(backend.GetLookLists().count(u"L"), c.made ? 1u : 0u);
  }
}

// A sub-control lacking Class or Name ends the parse with E_FAIL at that element. The Application
// after it is never read.
TEST_F(XmlSkinStorageBackendTest, ASubControlWithoutClassOrNameEndsTheDocumentWithEFail) {
  const char* const documents[] = {
      R"(<Skins><Skin Name="S"><SubControl Name="x"/><Application Name="after"/></Skin></Skins>)",
      R"(<Skins><Skin Name="S"><SubControl Class="C"/><Application Name="after"/></Skin></Skins>)",
  };
  for (const char* document : documents) {
    SCOPED_TRACE(document);
    Backend backend(u"C:\\Xml");
    EXPECT_EQ(backend.Parse(document, 0), E_FAIL);
    // The error text is a fixed message naming the start-element handler, and the line is the
    // document's only line.
    EXPECT_EQ(backend.GetErrorText(),
              "Runtime Error : Bad Subcontrol Element : Qv::XmlSkinStorageBackend::XMLStartElement");
    EXPECT_EQ(backend.GetErrorLine(), 1u);
    EXPECT_TRUE(backend.GetApplicationName().IsEmpty()) << "nothing after it is read";
  }
}

// Each level is a SubControl together with its Skin. 64 levels must load and a 65th must fail.
TEST_F(XmlSkinStorageBackendTest, SubControlsNestAtMostSixtyFourDeep) {
  for (const int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    std::string document = R"(<Skins><Skin Name="S">)";
    for (int level = 0; level < depth; ++level) document += R"(<SubControl Class="C" Name="n"><Skin Name="K">)";
    for (int level = 0; level < depth; ++level) document += "</Skin></SubControl>";
    document += "</Skin></Skins>";
    Backend backend(u"C:\\Xml");
    EXPECT_EQ(backend.Parse(document.c_str(), 0), depth <= 64 ? S_OK : E_FAIL) << backend.GetErrorText();
  }
}

TEST_F(XmlSkinStorageBackendTest, SyntaxErrorsKeepExpatsTextAndLine) {
  EXPECT_EQ(backend_.Parse("<Skins>\n<Skin Name='a'>\n</Skins>", 0), E_FAIL);
  EXPECT_EQ(backend_.GetErrorText(), "mismatched tag");
  EXPECT_EQ(backend_.GetErrorLine(), 3u);
  EXPECT_EQ(backend_.Parse("", 0), E_FAIL);
  EXPECT_EQ(backend_.GetErrorText(), "no element found");
  EXPECT_EQ(backend_.Parse("<a/>", 0), S_OK);
  EXPECT_TRUE(backend_.GetErrorText().empty());
}

TEST_F(XmlSkinStorageBackendTest, ADocumentPastSixteenMebibytesIsRefusedBeforeParsing) {
  // The limit is 16 << 20 = 16,777,216 bytes.
  const size_t limit = size_t{16} << 20;
  std::string document = "<Skins><Application Name=\"Big\"/>";
  // Padding the document with spaces to one byte past the limit makes Parse refuse it before
  // reading anything, so no application name is set.
  document.resize(limit + 1, ' ');
  EXPECT_EQ(backend_.Parse(document.data(), document.size()), E_FAIL);
  EXPECT_EQ(backend_.GetErrorText(), "document too large");
  EXPECT_TRUE(backend_.GetApplicationName().IsEmpty());
  // Cutting to limit − 9 and adding the 8 bytes of "</Skins>" leaves limit − 1 bytes, which is
  // under the limit. The spaces are ignorable whitespace.
  document.resize(limit - 9);
  document += "</Skins>";
  EXPECT_EQ(backend_.Parse(document.data(), document.size()), S_OK) << backend_.GetErrorText();
  EXPECT_EQ(backend_.GetApplicationName(), u"Big");
}

TEST_F(XmlSkinStorageBackendTest, AFilePastSixteenMebibytesIsRefusedBeforeItIsRead) {
  // Sparse: the size of a huge document without its bytes on the disk.
  WriteHostFile(u"C:\\Xml\\Skins.xml", "<Skins/>");
  std::filesystem::resize_file(Host(u"C:\\Xml\\Skins.xml"), size_t{512} << 20);
  // Only the file's size is checked, before it is read, so the error line stays 0: no parsing took
  // place.
  EXPECT_EQ(backend_.Load(u"C:\\Xml\\Skins.xml"), E_FAIL);
  EXPECT_EQ(backend_.GetErrorText(), "document too large");
  EXPECT_EQ(backend_.GetErrorLine(), 0u);
}

TEST_F(XmlSkinStorageBackendTest, EntitiesNeitherLoadFilesNorExpandWithoutBound) {
  WriteHostFile(u"C:\\Secret.txt", "secret");
  ASSERT_EQ(Skins(""), S_OK);
  const std::string external = R"(<!DOCTYPE Skins [<!ENTITY secret SYSTEM "file:///C:/Secret.txt">]><Skins><Skin Name="S">)"
                               R"(<SubControl Class="C" Name="n"><CreateParamList><CreateParam ID="V" Type="String">)"
                               R"([&secret;]</CreateParam></CreateParamList></SubControl></Skin></Skins>)";
  // The external entity is not loaded. Its reference expands to nothing, so the parameter reads
  // "[]" without the file's text.
  ASSERT_EQ(backend_.Parse(external.c_str(), 0), S_OK) << backend_.GetErrorText();
  Qv::StringT<WCHAR, char> value;
  ASSERT_TRUE(FirstRoot());
  ASSERT_TRUE(FirstRoot()->GetCreateParams()->Contains(u"V", value));
  EXPECT_EQ(value, u"[]");

  std::string laughs = R"(<!DOCTYPE Skins [<!ENTITY l0 "haha">)";
  // Each level holds ten references to the level below. Nine levels make &l9; stand for 10^9
  // copies of "haha", about 4 × 10^9 bytes, so the parse must fail instead of expanding.
  for (int level = 1; level <= 9; ++level) {
    const std::string previous = "&l" + std::to_string(level - 1) + ";";
    std::string expansion;
    for (int copy = 0; copy < 10; ++copy) expansion += previous;
    laughs += "<!ENTITY l" + std::to_string(level) + " \"" + expansion + "\">";
  }
  laughs += R"(]><Skins><Application Name="&l9;"/></Skins>)";
  EXPECT_EQ(backend_.Parse(laughs.c_str(), 0), E_FAIL);
  EXPECT_FALSE(backend_.GetErrorText().empty());
}

// A backslash is appended unless the location already ends in one or is exactly "::". "::Skins"
// still gets one.
TEST_F(XmlSkinStorageBackendTest, SetLocationEndsAFolderWithASeparator) {
  const struct {
    const char16_t* location;
    const char16_t* stored;
  } cases[] = {{u"::", u"::"}, {u"C:\\Xml", u"C:\\Xml\\"}, {u"C:\\Xml\\", u"C:\\Xml\\"}, {u"::Skins", u"::Skins\\"}};
  for (const auto& c : cases) {
    backend_.SetLocation(c.location);
    EXPECT_EQ(backend_.GetLocation(), c.stored);
  }
}

// The first document is read before the second, and a failure stops the loading without undoing
// what was already read. Missing or broken first leaves no tables. Good first, then broken, keeps
// Good's one table.
TEST_F(XmlSkinStorageBackendTest, TheStringTablesStopAtTheFirstDocumentThatFails) {
  WriteHostFile(u"C:\\Xml\\Broken.xml", "<Strings>");
  WriteHostFile(u"C:\\Xml\\Good.xml", R"(<Strings><StringTable ID="T"/></Strings>)");
  EXPECT_EQ(backend_.LoadStringTables(u"C:\\Xml\\Missing.xml", u"C:\\Xml\\Good.xml"), E_FAIL);
  EXPECT_TRUE(backend_.GetStringTables().empty());
  EXPECT_EQ(backend_.LoadStringTables(u"C:\\Xml\\Broken.xml", u"C:\\Xml\\Good.xml"), E_FAIL);
  EXPECT_TRUE(backend_.GetStringTables().empty());
  EXPECT_EQ(backend_.LoadStringTables(u"C:\\Xml\\Good.xml", u"C:\\Xml\\Broken.xml"), E_FAIL);
  EXPECT_EQ(backend_.GetStringTables().size(), 1u);
}

// Loading the same pair twice still gives exactly two tables with the same texts: each call starts
// new tables instead of adding to the old ones. The root element can have any name, here "S".
TEST_F(XmlSkinStorageBackendTest, EachPairOfStringDocumentsMakesNewTables) {
  WriteHostFile(u"C:\\Xml\\App.xml", R"(<S><StringTable ID="T"><String ID="A"><Locale LCID="9">one</Locale>)"
                                         R"(</String></StringTable></S>)");
  WriteHostFile(u"C:\\Xml\\Framework.xml", R"(<S><StringTable ID="F"><String ID="B"><Locale LCID="9">two</Locale>)"
                                               R"(</String></StringTable></S>)");
  for (int load = 0; load < 2; ++load) {
    SCOPED_TRACE(load);
    ASSERT_EQ(backend_.LoadStringTables(u"C:\\Xml\\App.xml", u"C:\\Xml\\Framework.xml"), S_OK);
    EXPECT_EQ(backend_.GetStringTables().size(), 2u);
    EXPECT_EQ(Text({u"T", u""}, u"A", 9), u"one");
    EXPECT_EQ(Text({u"F", u""}, u"B", 9), u"two");
  }
}

// A "::" name is read from the program's resources. APP_STRINGS loads as a string document, with
// LABEL "Kestrel" under locale 9. APP_SKINS fails when read as a string document, and
// APPLICATION_DSC is a resource of another type.
TEST_F(XmlSkinStorageBackendTest, DocumentsAreReadFromTheProgramsResourcesOfTheirType) {
  EXPECT_EQ(backend_.LoadStringTableDocument(u"::APP_STRINGS"), S_OK);
  EXPECT_EQ(Text({u"Test.Main", u"title"}, u"LABEL", 9), u"Kestrel");
  EXPECT_EQ(backend_.LoadStringTableDocument(u"::APP_SKINS"), E_FAIL);
  EXPECT_EQ(backend_.Load(u"::APPLICATION_DSC"), E_FAIL) << "a resource of another type";
}

}  // namespace
}  // namespace QvTests
