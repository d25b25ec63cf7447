// The JSON writer on skin models built in code or read from documents: the files of a save and
// their folders, each record's keys and values, the records a document collects, and the models,
// names and failures it refuses without leaving a file partly written.
#include "Device/QvFramework/ControlBase/Storage/JsonSkinWriter.h"

#include "Device/QvFramework/ControlBase/Skin/CreateParamTable.h"
#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/FileSizeLimit.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/JsonSkinTestDocuments.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::RCPtr;
using Qv::RGBAColor;
using Ordered = Qv::JsonSkinWriter::Json;

// Fixture for the JSON writer tests. Helpers build skin models in code, save them with the writer
// under the store root, and parse or list what was written. Each test checks the saved keys and
// values, the files and folders of a save, or a save that fails and leaves no file behind.
class JsonSkinWriterTest : public JsonStoreTest {
 protected:
  static constexpr const char16_t* SavedDescriptor = u"C:\\Store\\AppSkins\\Application.dsc";

  static QVRESULT Save(const RCPtr<Qv::LApplicationDescriptor>& application) {
    // The last argument is the version number written as the first key of each saved file, as the
    // expected text of the empty application shows.
    return Qv::JsonSkinWriter::SaveApplicationFile(application, Root, u"Application.dsc", 1);
  }

  // Parsing with the writer's own JSON type keeps object keys in written order. The Keys checks
  // and the dump() string comparisons depend on that order.
  Ordered Saved(std::u16string_view path = SavedDescriptor) const { return Ordered::parse(ReadHostFile(path)); }

  // Lists an object's keys in stored order, so a test can compare the sequence the writer emits
  // rather than only the set of keys.
  static std::vector<std::string> Keys(const Ordered& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) keys.push_back(item.key());
    return keys;
  }

  // Every file below the store root, by its path there.
  std::vector<std::string> StoredFiles() const {
    std::vector<std::string> files;
    const std::filesystem::path store = Host(Root);
    // A store root that was never created gives an empty list. A failed save that made no folder
    // then compares equal to an empty vector.
    if (!std::filesystem::exists(store)) return files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(store)) {
      if (entry.is_regular_file()) files.push_back(std::filesystem::relative(entry.path(), store).string());
    }
    // Sorting removes any dependence on directory iteration order. Each expected list is therefore
    // written in sorted path order.
    std::sort(files.begin(), files.end());
    return files;
  }

  // Models built in code.
  static RCPtr<Qv::LColorizer> Solid(const char16_t* name, const RGBAColor& color) {
    // A named solid colorizer: type Color, with the gradient colour and the four gradient
    // coordinates left at zero. The written record for such a colorizer has only name, color and
    // type.
    return Qv::LColorizer::CreateNamed(name, color, Qv::LColorizer::Color, RGBAColor(), 0, 0, 0, 0);
  }
  static RCPtr<Qv::LVisualPartDescriptor> ColorPart(const char16_t* name, const RCPtr<Qv::LColorizer>& colorizer,
                                                    LONG resize = Qv::ResizeType::Stretch) {
    // Every part built here is 4 by 6 with alpha modulation 1.0 and an empty image spec. That is
    // why the colour-only record has width 4, height 6, colorizerAlphaMod 1.0 and no image or mask
    // keys.
    return Qv::LVisualPartDescriptor::GetOrCreateNamed(name, colorizer, 4, 6, resize, 1.0f, Qv::ImageFileSpec());
  }
  static Qv::ImageFileSpec Image(const char16_t* file, LONG x = 0, LONG y = 0) {
    return Qv::ImageFileSpec{file, x, y, 4, 6};
  }
  static Qv::DockingSpec AllSides() {
    Qv::DockingSpec docking;
    // Docking on all four sides, the one docking used for every client part in these tests.
    docking.sides = Qv::DockingSpec::Left | Qv::DockingSpec::Top | Qv::DockingSpec::Right | Qv::DockingSpec::Bottom;
    return docking;
  }
  static RCPtr<Qv::LLookDescriptor> MakeLook(const char16_t* name, const RCPtr<Qv::LVisualPartDescriptor>& client,
                                             const RCPtr<Qv::LLookTextDescriptor>& text = nullptr) {
    // The base look is created by name and wrapped in a look descriptor. The client part is docked
    // on all sides, the second part slot is left null and the text is optional.
    return Qv::LLookDescriptor::Create(
        Qv::LLookDescriptorBase::GetOrCreateNamed(name, Qv::LDockedPart::Create(client, AllSides()), nullptr, text));
  }
  static RCPtr<Qv::LLookTextDescriptor> Text(const RCPtr<Qv::LVisualPartDescriptor>& part, float xAlignment) {
    Qv::LookTextPlacement placement;
    placement.xAlignment = xAlignment;
    // Only the horizontal alignment is set. The override test reads it back as xAlignment in the
    // written text record.
    return RCPtr<Qv::LLookTextDescriptor>(new Qv::LLookTextDescriptor(placement, part, nullptr));
  }
  static RCPtr<Qv::LSkinDescriptor> MakeSkin(const char16_t* className, const char16_t* skinName,
                                             std::vector<RCPtr<Qv::LLookDescriptor>> looks = {},
                                             std::vector<RCPtr<Qv::LControlDescriptor>> children = {}) {
    // Create takes the skin name before the class name, the reverse of this helper's parameters.
    const RCPtr<Qv::LSkinDescriptor> skin = Qv::LSkinDescriptor::Create(skinName, className, u"", u"", u"");
    const RCPtr<Qv::LookList> list(new Qv::LookList());
    for (const auto& look : looks) list->AddItem(look);
    skin->SetLookList(list);
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> array;
    for (const auto& child : children) array.AddItem(child);
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that
    // returns a value.
    EXPECT_EQ(skin->SetSubControls(array), S_OK);
    return skin;
  }
  // A control of the skin, a child of owner's skin or, without owner, a root.
  static RCPtr<Qv::LControlDescriptor> MakeControl(const char16_t* name, const RCPtr<Qv::LSkinDescriptor>& skin,
                                                   bool storedSeparately = false,
                                                   const RCPtr<Qv::LSkinDescriptor>& owner = nullptr) {
    // A child records its owner's class and skin names. A root records the application skin Main
    // instead, which matches the only skin WithRoot creates.
    const RCPtr<Qv::LControlDescriptor> control(
        owner ? new Qv::LControlDescriptor(skin->GetClassName(), name, owner->GetClassName(), owner->GetSkinName())
              : new Qv::LControlDescriptor(skin->GetClassName(), name, Qv::AppSkinName(u"Main")));
    EXPECT_EQ(control->SetSkin(skin), S_OK);
    // Storing separately is a property of the skin, not of the control. Every control that uses a
    // stored skin therefore shares its separate .skn file.
    control->GetSkin()->SetStoredSeparately(storedSeparately);
    // Each control gets a default layout so that every written subControl carries a layout record.
    control->SetLayoutDescriptor(RCPtr<Qv::LLayoutDescriptor>(new Qv::LLayoutDescriptor()));
    return control;
  }
  static RCPtr<Qv::LAppSkin> MakeAppSkin(const char16_t* name, std::vector<RCPtr<Qv::LControlDescriptor>> roots = {}) {
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> array;
    for (const auto& root : roots) array.AddItem(root);
    // The application skin has no font and no string table, so only what the test adds decides its
    // record.
    return Qv::LAppSkin::Create(Qv::AppSkinName(name), nullptr, nullptr, array);
  }
  static RCPtr<Qv::LApplicationDescriptor> MakeApplication(std::vector<RCPtr<Qv::LAppSkin>> skins) {
    Qv::RCPtrArray<Qv::LAppSkin, 1, 0> array;
    for (const auto& skin : skins) array.AddItem(skin);
    // The application name appears verbatim as the "name" key of the saved descriptor.
    return Qv::LApplicationDescriptor::Create(u"Writer Test", array);
  }
  // An application whose skin Main has one root of the skin.
  static RCPtr<Qv::LApplicationDescriptor> WithRoot(const RCPtr<Qv::LControlDescriptor>& root) {
    return MakeApplication({MakeAppSkin(u"Main", {root})});
  }
};

// The exact text of the file shows the pretty-printing: tab indentation, ": " between key and
// value, and the key order version, name, locales, skins. No other file is written, not even a
// skin file.
TEST_F(JsonSkinWriterTest, AnApplicationWithoutSkinsIsItsNameLocalesAndAnEmptySkinList) {
  ASSERT_EQ(Save(MakeApplication({})), S_OK);
  EXPECT_EQ(ReadHostFile(SavedDescriptor),
            "{\n\t\"version\": 1,\n\t\"name\": \"Writer Test\",\n\t\"locales\": [\n\t\t9\n\t],\n\t\"skins\": []\n}");
  EXPECT_EQ(StoredFiles(), std::vector<std::string>{"AppSkins/Application.dsc"});
}

// A Framework.Skinning application skin does not go into the descriptor's skins list. It is
// written to SharedComponents\Skins under its own name, together with the colorizer, part and look
// records its controls reach, and the descriptor gets no controls key.
TEST_F(JsonSkinWriterTest, FrameworkSkinningGoesToItsOwnFileWithTheRecordsItUses) {
  const RCPtr<Qv::LVisualPartDescriptor> part =
      ColorPart(u"WriterSkinningFill", Solid(u"WriterSkinningRed", {1, 0, 0, 1}));
  const RCPtr<Qv::LSkinDescriptor> skin =
      MakeSkin(u"Framework.Panel", u"Skinning", {MakeLook(u"WriterSkinningLook", part)});
  const RCPtr<Qv::LAppSkin> skinning = MakeAppSkin(u"Framework.Skinning", {MakeControl(u"panel", skin)});

  ASSERT_EQ(Save(MakeApplication({skinning})), S_OK);
  EXPECT_EQ(Saved()["skins"], Ordered::array());
  EXPECT_FALSE(Saved().contains("controls"));
  const Ordered file = Saved(u"C:\\Store\\SharedComponents\\Skins\\Framework.Skinning.appskin");
  // The registries come before the tree in this file: colorizers, parts, looks, control skins,
  // then subControls.
  EXPECT_EQ(Keys(file),
            (std::vector<std::string>{"version", "colorizers", "parts", "looks", "controls", "subControls"}));
  EXPECT_EQ(file["colorizers"][0]["name"], "WriterSkinningRed");
  EXPECT_EQ(file["subControls"][0]["name"], "panel");
}

// The imaged part shows the image and mask keys that a colour-only part leaves out. Both file
// names lose their marker or folder: "::btn.png" becomes btn.png and "D:\art\mask.png" becomes
// mask.png.
TEST_F(JsonSkinWriterTest, PartsWriteTheirColorizerImageAndMaskKeysOnlyWhenTheyHaveThem) {
  const RCPtr<Qv::LColorizer> tint = Solid(u"WriterTint", {0, 0, 1, 1});
  const RCPtr<Qv::LVisualPartDescriptor> colorOnly = ColorPart(u"WriterColorOnly", Solid(u"WriterPlain", {0, 1, 0, 1}));
  const RCPtr<Qv::LVisualPartDescriptor> imaged = Qv::LVisualPartDescriptor::GetOrCreateNamed(
      u"WriterImaged", Image(u"::btn.png", 2, 3), Qv::ResizeType::Tile, tint, 0.5f, Image(u"D:\\art\\mask.png", 5, 7));
  const RCPtr<Qv::LSkinDescriptor> skin = MakeSkin(
      u"Test.Button", u"Parts", {MakeLook(u"WriterColorLook", colorOnly), MakeLook(u"WriterImageLook", imaged)});
  ASSERT_EQ(Save(WithRoot(MakeControl(u"button", skin))), S_OK);

  const Ordered parts = Saved()["parts"];
  ASSERT_EQ(parts.size(), 2u);
  // Key order for a colour-only part: name, size, resize word, colorizer name, alpha modulation. A
  // float of 1.0 is written with its decimal point.
  EXPECT_EQ(parts[0].dump(), R"({"name":"WriterColorOnly","width":4,"height":6,"resize":"stretch",)"
                             R"("colorizer":"WriterPlain","colorizerAlphaMod":1.0})");
  EXPECT_EQ(parts[1].dump(), R"({"name":"WriterImaged","width":4,"height":6,"resize":"tile","colorizer":"WriterTint",)"
                             R"("colorizerAlphaMod":0.5,"imageFile":"btn.png","imageLocX":2,"imageLocY":3,)"
                             R"("maskFile":"mask.png","maskLocX":5,"maskLocY":7})");
  // The colorizer of the imaged part is used by no other part and still collected.
  const Ordered saved = Saved();
  std::vector<std::string> colorizers;
  for (const Ordered& colorizer : saved["colorizers"]) colorizers.push_back(colorizer["name"]);
  // The colorizer list is in name order, and WriterTint appears even though only the imaged part
  // refers to it.
  EXPECT_EQ(colorizers, (std::vector<std::string>{"WriterPlain", "WriterTint"}));
}

// GetImageFileName keeps only the last path component. Each case strips a different prefix: a
// drive with a folder, the "::" marker, forward slashes, a drive letter with no slash, or a UNC
// share. A bare name is unchanged.
TEST_F(JsonSkinWriterTest, ImageFileNamesLoseTheirResourceMarkerFoldersAndDrive) {
  const struct {
    const char16_t* stored;
    const char16_t* written;
  } cases[] = {
      {u"D:\\art\\mask.png", u"mask.png"}, {u"::btn.png", u"btn.png"},   {u"C:/a/b/c.png", u"c.png"},
      {u"D:mask.png", u"mask.png"},        {u"plain.png", u"plain.png"}, {u"\\\\server\\share\\x.png", u"x.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.stored));
    EXPECT_EQ(Qv::JsonSkinWriter::GetImageFileName(c.stored), WideString(c.written));
  }
  EXPECT_EQ(Qv::JsonSkinWriter::MakeFileName(u"A/B:Q<>\"\\|?*.x"), WideString(u"A#B#Q#######.x"));
}

TEST_F(JsonSkinWriterTest, ColoursAreNineUpperCaseCharactersAndGradientsAddTheirKeys) {
  const RCPtr<Qv::LColorizer> red = Solid(u"WriterOpaqueRed", {1, 0, 0, 1});
  const RCPtr<Qv::LColorizer> half = Qv::LColorizer::CreateNamed(
      u"WriterHalf", {0.5f, 0.5f, 0.5f, 0.5f}, Qv::LColorizer::LinearGradient, {0, 0, 0.5f, 1}, 0.25f, 0, 1, 0.5f);
  const RCPtr<Qv::LSkinDescriptor> skin = MakeSkin(u"Test.Button", u"Colours",
                                                   {MakeLook(u"WriterRedLook", ColorPart(u"WriterRedPart", red)),
                                                    MakeLook(u"WriterHalfLook", ColorPart(u"WriterHalfPart", half))});
  ASSERT_EQ(Save(WithRoot(MakeControl(u"button", skin))), S_OK);

  const Ordered colorizers = Saved()["colorizers"];
  // WriterHalf comes first although its look is second in the skin, because the records are
  // written in name order. Its end colour {0,0,0.5,1} becomes #000080FF.
  EXPECT_EQ(colorizers[0].dump(), R"({"name":"WriterHalf","color":"#80808080","type":"linearGradient",)"
                                  R"("gradientEndColor":"#000080FF","gradientStartX":0.25,"gradientStartY":0.0,)"
                                  R"("gradientEndX":1.0,"gradientEndY":0.5})");
  EXPECT_EQ(colorizers[1].dump(), R"({"name":"WriterOpaqueRed","color":"#FF0000FF","type":"solid"})");
}

// The skin name "A/B:Q" becomes the file A#B#Q.skn in a folder named after the class, and the
// record keeps the unaltered name.
TEST_F(JsonSkinWriterTest, ASeparatelyStoredControlSkinGetsAFileNamedFileSafeInItsClassFolder) {
  const RCPtr<Qv::LSkinDescriptor> stored = MakeSkin(u"Framework.Button", u"A/B:Q");
  const RCPtr<Qv::LSkinDescriptor> panel = MakeSkin(u"Test.Panel", u"Main");
  const RCPtr<Qv::LControlDescriptor> button = MakeControl(u"ok", stored, true, panel);
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
  children.AddItem(button);
  ASSERT_EQ(panel->SetSubControls(children), S_OK);

  ASSERT_EQ(Save(WithRoot(MakeControl(u"panel", panel))), S_OK);
  EXPECT_EQ(StoredFiles(),
            (std::vector<std::string>{"AppSkins/Application.dsc", "AppSkins/Framework.Button/A#B#Q.skn"}));
  const Ordered file = Saved(u"C:\\Store\\AppSkins\\Framework.Button\\A#B#Q.skn");
  // The separate file holds only version, lookList and subControls. Class and skin are given by
  // its folder and file name.
  EXPECT_EQ(file.dump(), R"({"version":1,"lookList":[],"subControls":[]})");
  // Also a record of the descriptor, which every user marks as external.
  const Ordered controls = Saved()["controls"];
  ASSERT_EQ(controls.size(), 2u);
  // The descriptor's own record of the stored skin has class, skin and lookList but no
  // subControls. The panel's record sorts after it and marks its child's storage as external.
  EXPECT_EQ(controls[0].dump(), R"({"class":"Framework.Button","skin":"A/B:Q","lookList":[]})");
  EXPECT_EQ(controls[1]["subControls"][0]["storage"], "external");
}

// A null entry in a look list is written as JSON null at its index, so the slot positions survive
// a reload.
TEST_F(JsonSkinWriterTest, LookListsKeepEmptySlotsAndAnEmptyListIsWritten) {
  const RCPtr<Qv::LSkinDescriptor> skin = MakeSkin(
      u"Test.Button", u"Slots",
      {nullptr, MakeLook(u"WriterTransparent", ColorPart(u"WriterClear", Solid(u"WriterNone", {0, 0, 0, 0})))});
  ASSERT_EQ(Save(WithRoot(MakeControl(u"button", skin))), S_OK);
  EXPECT_EQ(Saved()["controls"][0]["lookList"].dump(), R"([null,"WriterTransparent"])");
}

// Every layout field with a reference is set to a non-default kind. The test can then check how
// each is spelled in the record and that sizes and offsets are written as doubles.
TEST_F(JsonSkinWriterTest, LayoutsWriteTheirReferenceWordsAndOffsetsAsDoubles) {
  const RCPtr<Qv::LControlDescriptor> control = MakeControl(u"button", MakeSkin(u"Test.Button", u"Layout"));
  const RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
  layout->XSize.Kind = Qv::LayoutSize::NamedWidth;
  layout->XSize.ReferenceName = u"slider";
  layout->XSize.AbsoluteOffset = 64;
  layout->YSize.Kind = Qv::LayoutSize::NamedHeight;
  layout->YSize.ReferenceName = u"slider";
  layout->XMinimum.Referenced = true;
  layout->XMinimum.ReferenceName = u"Children";
  layout->YMinimum.Referenced = true;
  layout->YMinimum.ReferenceName = u"label";
  layout->XPosition.ReferenceKind = Qv::LayoutPosition::Named;
  layout->XPosition.ReferenceName = u"slider";
  layout->TabStop = -2;
  control->SetLayoutDescriptor(layout);
  ASSERT_EQ(Save(WithRoot(control)), S_OK);

  const Ordered written = Saved()["skins"][0]["subControls"][0]["layout"];
  // Layout key order differs from the order the test documents use: lOrder comes before tabStop.
  EXPECT_EQ(Keys(written),
            (std::vector<std::string>{"clip", "zOrder", "lOrder", "tabStop", "visible", "xPlacement", "yPlacement"}));
  EXPECT_EQ(written["tabStop"], -2);
  const Ordered& x = written["xPlacement"];
  EXPECT_EQ(Keys(x["position"]), (std::vector<std::string>{"anchor", "docked", "reference", "relOffset", "absOffset"}));
  EXPECT_EQ(x["position"]["reference"], "slider");
  // A named-width size is written as the reference "~WID~" plus the name, followed by relative and
  // absolute offsets as doubles, so 64 is written 64.0.
  EXPECT_EQ(x["size"].dump(), R"({"reference":"~WID~slider","relOffset":0.0,"absOffset":64.0})");
  // The minimum reference "Children" is written in lower case as "children", and a maximum that
  // was never set is written as "self".
  EXPECT_EQ(x["minSize"]["reference"], "children");
  EXPECT_EQ(x["maxSize"]["reference"], "self");
  EXPECT_EQ(written["yPlacement"]["size"]["reference"], "~HGT~slider");
  EXPECT_EQ(written["yPlacement"]["minSize"]["reference"], "label");
  // The raw file is checked as well as the parsed value, because parsing would read 64 and 64.0 as
  // equal.
  EXPECT_NE(ReadHostFile(SavedDescriptor).find("\"absOffset\": 64.0"), std::string::npos);
}

// Sets every font field to a value other than its default, so that the third case can check that
// each one is written.
Qv::LFontDescriptor EveryFontField() {
  Qv::LFontDescriptor font;
  font.Family = u"Arial";
  font.Size = 8.25f;
  font.Style = 5;
  font.SizeIsRelative = true;
  font.XOverflow = Qv::LFontDescriptor::OverflowWrap;
  font.YOverflow = Qv::LFontDescriptor::OverflowExpand;
  return font;
}

// Three cases: a default font that inherits writes no font key; a default font that does not
// inherit writes only inheritsFromParent false; a font with every field set writes all of them
// and, because it inherits, no inheritsFromParent key.
TEST_F(JsonSkinWriterTest, ControlFontsWriteOnlyWhatIsSetAndInheritingOnlyWhenOff) {
  const struct {
    bool inherits;
    Qv::LFontDescriptor font;
    const char* written;
  } cases[] = {
      {true, Qv::LFontDescriptor(), nullptr},
      {false, Qv::LFontDescriptor(), R"({"inheritsFromParent":false})"},
      {true, EveryFontField(),
       R"({"sizeIsRelative":true,"family":"Arial","size":8.25,"style":5,"xOverflow":"wrap","yOverflow":"expand"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written != nullptr ? c.written : "no font");
    // A fresh control on each pass. Each save replaces the descriptor, so record always reads this
    // pass's control.
    const RCPtr<Qv::LControlDescriptor> control = MakeControl(u"button", MakeSkin(u"Test.Button", u"Font"));
    control->SetFont(RCPtr<Qv::LFontDescriptor>(new Qv::LFontDescriptor(c.font)));
    control->SetFontInheritsFromParent(c.inherits);
    ASSERT_EQ(Save(WithRoot(control)), S_OK);
    const Ordered record = Saved()["skins"][0]["subControls"][0];
    EXPECT_EQ(record.contains("font"), c.written != nullptr);
    if (c.written != nullptr) {
      EXPECT_EQ(record["font"].dump(), c.written);
    }
  }
}

// An application skin with no roots, font or string table is written as its name alone. Empty
// members get no keys.
TEST_F(JsonSkinWriterTest, AnInlineSkinWithNothingButItsNameIsItsNameAlone) {
  ASSERT_EQ(Save(MakeApplication({MakeAppSkin(u"Night")})), S_OK);
  EXPECT_EQ(Saved()["skins"].dump(), R"([{"name":"Night"}])");
}

// Looks A and B share one part object and C uses another. There are three looks but only two
// parts, in name order, so WriterOther comes before WriterShared.
TEST_F(JsonSkinWriterTest, TwoLooksUsingPartsOfOneNameWriteTheFirstPartOnce) {
  const RCPtr<Qv::LVisualPartDescriptor> first = ColorPart(u"WriterShared", Solid(u"WriterFirst", {1, 1, 1, 1}));
  const RCPtr<Qv::LVisualPartDescriptor> second = ColorPart(u"WriterOther", Solid(u"WriterSecond", {0, 0, 0, 1}));
  const RCPtr<Qv::LSkinDescriptor> skin =
      MakeSkin(u"Test.Button", u"Shared",
               {MakeLook(u"WriterLookA", first), MakeLook(u"WriterLookB", first), MakeLook(u"WriterLookC", second)});
  ASSERT_EQ(Save(WithRoot(MakeControl(u"button", skin))), S_OK);
  const Ordered saved = Saved();
  EXPECT_EQ(saved["looks"].size(), 3u);
  ASSERT_EQ(saved["parts"].size(), 2u);
  EXPECT_EQ(saved["parts"][0]["name"], "WriterOther");
  EXPECT_EQ(saved["parts"][1]["name"], "WriterShared");
}

// The override's text part, WriterOverrideInk, is reached only through the override. The test
// checks that it appears in the parts list and that the document loads back, which needs the part
// record that the override's text refers to.
TEST_F(JsonSkinWriterTest, ATextOverrideBringsThePartItNamesSoTheDocumentReadsBack) {
  const RCPtr<Qv::LColorizer> ink = Solid(u"WriterInk", {0, 0, 0, 1});
  const RCPtr<Qv::LVisualPartDescriptor> baseInk = ColorPart(u"WriterBaseInk", ink);
  const RCPtr<Qv::LVisualPartDescriptor> overrideInk =
      ColorPart(u"WriterOverrideInk", Solid(u"WriterRedInk", {1, 0, 0, 1}));
  const RCPtr<Qv::LLookDescriptor> look =
      MakeLook(u"WriterLabelLook", ColorPart(u"WriterLabelFill", ink), Text(baseInk, 0.5f));
  look->SetOverrides(nullptr, nullptr, Text(overrideInk, 0.0f));
  ASSERT_EQ(Save(WithRoot(MakeControl(u"label", MakeSkin(u"Test.Label", u"Override", {look})))), S_OK);

  const Ordered saved = Saved();
  // The written text is the override's: its part and its 0.0 alignment replace the base text's
  // part and 0.5.
  EXPECT_EQ(saved["looks"][0]["text"]["part"], "WriterOverrideInk");
  EXPECT_EQ(saved["looks"][0]["text"]["xAlignment"], 0.0);
  std::vector<std::string> parts;
  for (const Ordered& part : saved["parts"]) parts.push_back(part["name"]);
  EXPECT_NE(std::find(parts.begin(), parts.end(), "WriterOverrideInk"), parts.end());
  backend_.SetRootFolder(Root);
  EXPECT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc"), S_OK);
}

// Each case holds a value with no written word: resize Fit, overflow 3, colorizer type 5, a
// create-parameter type "Weird" and size kind 9. Each save must return E_FAIL and leave the store
// root empty.
TEST_F(JsonSkinWriterTest, ASaveRefusesAValueWithoutAWordAndWritesNothing) {
  const auto withPart = [](const char16_t* name, const RCPtr<Qv::LVisualPartDescriptor>& part) {
    const RCPtr<Qv::LLookDescriptor> look = MakeLook(name, part);
    EXPECT_TRUE(look);
    return WithRoot(MakeControl(u"button", MakeSkin(u"Test.Button", u"Words", {look})));
  };
  const auto withFont = [](LONG overflow) {
    const RCPtr<Qv::LControlDescriptor> control = MakeControl(u"button", MakeSkin(u"Test.Button", u"Words"));
    const RCPtr<Qv::LFontDescriptor> font(new Qv::LFontDescriptor());
    font->XOverflow = overflow;
    control->SetFont(font);
    return WithRoot(control);
  };
  const auto withParamType = [](const char16_t* type) {
    const RCPtr<Qv::LControlDescriptor> control = MakeControl(u"button", MakeSkin(u"Test.Button", u"Words"));
    Qv::LCreateParamTable::ParamMap params;
    // The parameter map entry pairs a value with its type name, and the type name is the part
    // under test.
    params[u"INITIAL"] = {u"1", type};
    control->SetCreateParams(Qv::LCreateParamTable::Create(params));
    return WithRoot(control);
  };
  const auto withSizeKind = [](LONG kind) {
    const RCPtr<Qv::LControlDescriptor> control = MakeControl(u"button", MakeSkin(u"Test.Button", u"Words"));
    const RCPtr<Qv::LLayoutDescriptor> layout(new Qv::LLayoutDescriptor());
    layout->YSize.Kind = kind;
    control->SetLayoutDescriptor(layout);
    return WithRoot(control);
  };
  const struct {
    const char* what;
    RCPtr<Qv::LApplicationDescriptor> application;
  } cases[] = {
      {"resize Fit", withPart(u"WriterFitLook",
                              ColorPart(u"WriterFitPart", Solid(u"WriterFitInk", {0, 0, 0, 1}), Qv::ResizeType::Fit))},
      {"overflow 3", withFont(3)},
      {"colour type 5",
       withPart(u"WriterOddLook", ColorPart(u"WriterOddPart", Qv::LColorizer::CreateNamed(
                                                                  u"WriterOddType", {1, 1, 1, 1}, 5, {}, 0, 0, 0, 0)))},
      {"create parameter type Weird", withParamType(u"Weird")},
      {"size kind 9", withSizeKind(9)},
  };
  // The cases are built once and then saved. AddItem adds the skinning skin to the application
  // object in place.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.application);
    // A skin file written before the descriptor would be left behind by a save that breaks off.
    c.application->GetSkins().AddItem(MakeAppSkin(u"Framework.Skinning"));
    EXPECT_EQ(Save(c.application), E_FAIL);
    EXPECT_EQ(StoredFiles(), std::vector<std::string>());
  }
}

// A lone high surrogate (0xD800 followed by 'B') is not valid UTF-16, so a control with that name
// fails the save. The skinning skin added before Main leaves no file either.
TEST_F(JsonSkinWriterTest, TextsThatAreNotUtf16FailTheSaveWithNothingWritten) {
  const char16_t lone[] = {u'A', 0xD800, u'B', 0};
  const RCPtr<Qv::LControlDescriptor> control = MakeControl(lone, MakeSkin(u"Test.Button", u"Text"));
  const RCPtr<Qv::LApplicationDescriptor> application =
      MakeApplication({MakeAppSkin(u"Framework.Skinning"), MakeAppSkin(u"Main", {control})});
  EXPECT_EQ(Save(application), E_FAIL);
  EXPECT_EQ(StoredFiles(), std::vector<std::string>());
  const char16_t pair[] = {u'A', 0xD83D, 0xDE00, 0};
  // A valid pair converts: high 0xD83D and low 0xDE00 give 0x10000 + (0x3D << 10) + 0x200 =
  // 0x1F600, which is the four UTF-8 bytes F0 9F 98 80.
  EXPECT_EQ(Qv::JsonSkinWriter::ToUtf8(pair), "A\xF0\x9F\x98\x80");
}

// Builds a chain of nested control skins, each child under its outer skin. With depth 64 the chain
// is LevelEnd plus Level63 down to Level1, which makes 64 skins, and saves. With depth 65 the same
// chain is one skin longer and is refused.
TEST_F(JsonSkinWriterTest, ControlSkinsNestedDeeperThanTheLimitAreRefused) {
  for (const int depth : {64, 65}) {
    SCOPED_TRACE(depth);
    RCPtr<Qv::LSkinDescriptor> inner = MakeSkin(u"Test.Deep", u"LevelEnd");
    for (int level = depth - 1; level >= 1; --level) {
      const std::u16string name = u"Level" + Platform::ToUtf16(std::to_string(level));
      const RCPtr<Qv::LSkinDescriptor> outer = MakeSkin(u"Test.Deep", name.c_str());
      Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
      children.AddItem(MakeControl(u"child", inner, false, outer));
      ASSERT_EQ(outer->SetSubControls(children), S_OK);
      inner = outer;
    }
    // The top-level control adds no skin of its own beyond the chain, so the limit falls between
    // 64 and 65 nested skins.
    EXPECT_EQ(Save(WithRoot(MakeControl(u"top", inner))), depth <= 64 ? S_OK : E_FAIL);
  }
}

// A stored skin's class becomes a folder name. ".", ".." and a name holding a tab are refused, and
// no Up.skn is written anywhere in the store or at the drive root.
TEST_F(JsonSkinWriterTest, AClassThatIsNoFolderNameRefusesTheSave) {
  for (const char16_t* className : {u".", u"..", u"a\tb"}) {
    SCOPED_TRACE(Platform::ToUtf8(className));
    const RCPtr<Qv::LSkinDescriptor> panel = MakeSkin(u"Test.Panel", u"Main");
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
    children.AddItem(MakeControl(u"escape", MakeSkin(className, u"Up"), true, panel));
    ASSERT_EQ(panel->SetSubControls(children), S_OK);
    EXPECT_EQ(Save(WithRoot(MakeControl(u"panel", panel))), E_FAIL);
    EXPECT_EQ(StoredFiles(), std::vector<std::string>());
    EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Up.skn")));
  }
}

// The descriptor is written last, so a save that breaks off leaves the one that was there.
TEST_F(JsonSkinWriterTest, TheDescriptorIsWrittenAfterTheFilesItNeeds) {
  // The knob skin is stored separately, so this save needs the skinning file, the knob's .skn file
  // and the descriptor.
  const RCPtr<Qv::LSkinDescriptor> panel = MakeSkin(u"Test.Panel", u"Order");
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
  children.AddItem(MakeControl(u"knob", MakeSkin(u"Test.Knob", u"Order"), true, panel));
  ASSERT_EQ(panel->SetSubControls(children), S_OK);
  const RCPtr<Qv::LApplicationDescriptor> application =
      MakeApplication({MakeAppSkin(u"Framework.Skinning"), MakeAppSkin(u"Main", {MakeControl(u"panel", panel)})});
  // A descriptor from an earlier save, which must survive the failure.
  WriteHostFile(SavedDescriptor, "previous");
  // A folder at the knob file's path makes that file impossible to write, so the save fails
  // partway.
  MakeFolder(u"C:\\Store\\AppSkins\\Test.Knob\\Order.skn");

  EXPECT_EQ(Save(application), E_FAIL);
  EXPECT_EQ(ReadHostFile(SavedDescriptor), "previous");
  // The skinning file was written before the failure and stays. Only the descriptor's old content
  // is kept.
  EXPECT_TRUE(
      std::filesystem::is_regular_file(Host(u"C:\\Store\\SharedComponents\\Skins\\Framework.Skinning.appskin")));
}

// This program sets no skin root, so the header would have nowhere to go.
TEST_F(JsonSkinWriterTest, TheBackEndSavesNothingToTheResourcesOrWithoutASkinRoot) {
  // The resource marker "::", an existing store and an empty root each make SaveApplication fail.
  // The whole host drive stays empty, because no store is ever created.
  for (const char16_t* root : {u"::", u"C:\\Store", u""}) {
    SCOPED_TRACE(Platform::ToUtf8(root));
    backend_.SetRootFolder(root);
    EXPECT_EQ(backend_.SaveApplication(MakeApplication({MakeAppSkin(u"Night")}), u"Application.dsc"), E_FAIL);
    EXPECT_TRUE(std::filesystem::is_empty(Host(u"C:\\")));
  }
}

// A stored skin and a named colorizer, part and look give a save with two files. Saving the same
// model again must reproduce both byte for byte and add no file.
TEST_F(JsonSkinWriterTest, ASecondSaveWritesTheSameBytes) {
  const RCPtr<Qv::LVisualPartDescriptor> part =
      ColorPart(u"WriterAgainFill", Solid(u"WriterAgainInk", {0.2f, 0.4f, 0.6f, 0.8f}));
  const RCPtr<Qv::LSkinDescriptor> stored = MakeSkin(u"Test.Knob", u"Big", {MakeLook(u"WriterAgainLook", part)});
  const RCPtr<Qv::LSkinDescriptor> panel = MakeSkin(u"Test.Panel", u"Again");
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
  children.AddItem(MakeControl(u"knob", stored, true, panel));
  ASSERT_EQ(panel->SetSubControls(children), S_OK);
  const RCPtr<Qv::LApplicationDescriptor> application = WithRoot(MakeControl(u"panel", panel));

  ASSERT_EQ(Save(application), S_OK);
  const std::string descriptor = ReadHostFile(SavedDescriptor);
  const std::string knob = ReadHostFile(u"C:\\Store\\AppSkins\\Test.Knob\\Big.skn");
  ASSERT_EQ(Save(application), S_OK);
  EXPECT_EQ(ReadHostFile(SavedDescriptor), descriptor);
  EXPECT_EQ(ReadHostFile(u"C:\\Store\\AppSkins\\Test.Knob\\Big.skn"), knob);
  // Both saves leave exactly the same two files. The second save adds none.
  EXPECT_EQ(StoredFiles(), (std::vector<std::string>{"AppSkins/Application.dsc", "AppSkins/Test.Knob/Big.skn"}));
}

// A write that cannot complete throws and leaves the old file as it was, with no .tmp file beside
// it. The new text goes to a temporary file before it replaces the target.
TEST_F(JsonSkinWriterTest, AFileThatCannotBeWrittenWholeKeepsItsOldContent) {
  WriteHostFile(u"C:\\Store\\old.txt", "old content");
  const std::string text(4096, 'x');
  {
    // FileSizeLimit caps writes at 1000 bytes only inside this block, so the 4096-byte text fails
    // here and succeeds below.
    FileSizeLimit limit(1000);
    EXPECT_THROW(Qv::JsonSkinWriter::WriteTextFile(u"C:\\Store\\old.txt", text.data(), text.size()),
                 std::runtime_error);
  }
  EXPECT_EQ(ReadHostFile(u"C:\\Store\\old.txt"), "old content");
  EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Store\\old.txt.tmp")));

  Qv::JsonSkinWriter::WriteTextFile(u"C:\\Store\\old.txt", text.data(), text.size());
  EXPECT_EQ(ReadHostFile(u"C:\\Store\\old.txt"), text);
}

TEST_F(JsonSkinWriterTest, ASaveThatCannotWriteAFileFailsAndKeepsTheOldDescriptor) {
  ASSERT_EQ(Save(MakeApplication({MakeAppSkin(u"Night")})), S_OK);
  const std::string before = ReadHostFile(SavedDescriptor);
  {
    // Four bytes above the one-skin descriptor. Adding Day and Dusk lengthens the file by more
    // than that, so writing the new descriptor fails.
    FileSizeLimit limit(before.size() + 4);
    EXPECT_EQ(Save(MakeApplication({MakeAppSkin(u"Night"), MakeAppSkin(u"Day"), MakeAppSkin(u"Dusk")})), E_FAIL);
  }
  EXPECT_EQ(ReadHostFile(SavedDescriptor), before);
}

// A control-skin file that reaches itself loads with the document's own record of that skin in
// its place: two skins under one class and skin name, which the descriptor cannot hold as one record.
TEST_F(JsonSkinWriterTest, AStoredSkinAndAnInternalSkinOfOneNameSaveWhatLoadsBack) {
  // Two distinct skins with the same class and skin name. The stored one contains the internal one
  // as its child.
  const RCPtr<Qv::LSkinDescriptor> stored = MakeSkin(u"Test.Panel", u"Self");
  const RCPtr<Qv::LSkinDescriptor> internal = MakeSkin(u"Test.Panel", u"Self");
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
  children.AddItem(MakeControl(u"inner", internal, false, stored));
  ASSERT_EQ(stored->SetSubControls(children), S_OK);
  ASSERT_EQ(Save(WithRoot(MakeControl(u"outer", stored, true))), S_OK);

  // Loading the saved document back gives the stored outer skin, with one child whose skin is
  // internal and has no children. The two skins stay distinct.
  ASSERT_EQ(Load(Saved()), S_OK);
  const Qv::LSkinDescriptor& outer = *RootControl(0, 0).GetSkin();
  EXPECT_TRUE(outer.IsStoredSeparately());
  ASSERT_EQ(outer.GetSubControls()->GetCount(), 1u);
  const Qv::LSkinDescriptor& inner = *outer.GetSubControls()->GetAt(0)->GetSkin();
  EXPECT_FALSE(inner.IsStoredSeparately());
  EXPECT_EQ(inner.GetSubControls()->GetCount(), 0u);
}

// Control skins built in code whose records would refer to each other: X holds Y, whose Y record
// holds another X.
TEST_F(JsonSkinWriterTest, ControlSkinRecordsThatWouldReferToThemselvesRefuseTheSave) {
  // outerX holds y, and y holds innerX. X's record and Y's record would each contain the other, so
  // the save fails and writes nothing.
  const RCPtr<Qv::LSkinDescriptor> outerX = MakeSkin(u"Test.Cycle", u"X");
  const RCPtr<Qv::LSkinDescriptor> y = MakeSkin(u"Test.Cycle", u"Y");
  const RCPtr<Qv::LSkinDescriptor> innerX = MakeSkin(u"Test.Cycle", u"X");
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> yChildren;
  yChildren.AddItem(MakeControl(u"x", innerX, false, y));
  ASSERT_EQ(y->SetSubControls(yChildren), S_OK);
  Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> xChildren;
  xChildren.AddItem(MakeControl(u"y", y, false, outerX));
  ASSERT_EQ(outerX->SetSubControls(xChildren), S_OK);

  EXPECT_EQ(Save(WithRoot(MakeControl(u"top", outerX))), E_FAIL);
  EXPECT_EQ(StoredFiles(), std::vector<std::string>());
}

// Each stored skin's name maps to a file: ':' becomes '#' in both the skin name and the class
// folder, and "Big--Dark" is kept as it is. The skin's single null look slot shows after reload
// that its content came from that file.
TEST_F(JsonSkinWriterTest, AStoredSkinOfAnyNameIsReadBackFromItsFile) {
  const struct {
    const char16_t* className;
    const char16_t* skinName;
    const char* file;
  } cases[] = {
      {u"Test.Knob", u"A:B", "AppSkins/Test.Knob/A#B.skn"},
      {u"Test.Knob", u"Big--Dark", "AppSkins/Test.Knob/Big--Dark.skn"},
      {u"Test:Knob", u"Plain", "AppSkins/Test#Knob/Plain.skn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // Clears the store between cases so one case's files cannot satisfy another's load.
    std::filesystem::remove_all(Host(Root));
    const RCPtr<Qv::LSkinDescriptor> panel = MakeSkin(u"Test.Panel", u"Names");
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
    children.AddItem(MakeControl(u"knob", MakeSkin(c.className, c.skinName, {nullptr}), true, panel));
    ASSERT_EQ(panel->SetSubControls(children), S_OK);
    ASSERT_EQ(Save(WithRoot(MakeControl(u"panel", panel))), S_OK);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(Host(Root)) / c.file));

    // Without the descriptor's copy, only the file can give the skin.
    Ordered descriptor = Saved();
    Ordered panels = Ordered::array();
    for (const Ordered& record : descriptor["controls"]) {
      // Keeps only the panel's record and drops the knob's.
      if (record["class"] == "Test.Panel") panels.push_back(record);
    }
    descriptor["controls"] = panels;
    ASSERT_EQ(Load(descriptor), S_OK);
    const Qv::LSkinDescriptor& knob = *RootControl(0, 0).GetSkin()->GetSubControls()->GetAt(0)->GetSkin();
    EXPECT_TRUE(knob.IsStoredSeparately());
    // The look list count of 1 is the null slot the skin was built with, read from the .skn file.
    EXPECT_EQ(knob.GetLookList()->GetCount(), 1u);
  }
}

// File names are found without regard to case.
TEST_F(JsonSkinWriterTest, TwoStoredSkinsThatWouldShareOneFileRefuseTheSave) {
  const struct {
    const char16_t* first;
    const char16_t* second;
  } cases[] = {{u"A:B", u"A#B"}, {u"Big", u"big"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Platform::ToUtf8(c.second));
    const RCPtr<Qv::LSkinDescriptor> panel = MakeSkin(u"Test.Panel", u"Shared");
    Qv::RCPtrArray<Qv::LControlDescriptor, 1, 0> children;
    children.AddItem(MakeControl(u"first", MakeSkin(u"Test.Knob", c.first), true, panel));
    children.AddItem(MakeControl(u"second", MakeSkin(u"Test.Knob", c.second, {nullptr}), true, panel));
    ASSERT_EQ(panel->SetSubControls(children), S_OK);
    EXPECT_EQ(Save(WithRoot(MakeControl(u"panel", panel))), E_FAIL);
    EXPECT_EQ(StoredFiles(), std::vector<std::string>());
  }
}

// Gradients whose starts differ past the sixth decimal share their text form, and so do the
// anonymous parts and looks made of them.
TEST_F(JsonSkinWriterTest, AnonymousRecordsOfOneTextFormKeepNamesOfTheirOwn) {
  const float starts[] = {0.1234561f, 0.1234562f};
  std::vector<RCPtr<Qv::LLookDescriptor>> looks;
  for (const float start : starts) {
    const RCPtr<Qv::LColorizer> fade =
        Qv::LColorizer::Create({1, 0, 0, 1}, Qv::LColorizer::LinearGradient, {0, 0, 1, 1}, start, 0, 1, 1);
    const RCPtr<Qv::LVisualPartDescriptor> part = Qv::LVisualPartDescriptor::GetOrCreate(
        fade, 4, 6, Qv::ResizeType::Stretch, 1.0f, Qv::ImageFileSpec());
    looks.push_back(Qv::LLookDescriptor::Create(
        Qv::LLookDescriptorBase::GetOrCreate(Qv::LDockedPart::Create(part, AllSides()), nullptr, nullptr)));
  }
  // The anonymous base looks get the same name, so the writer must give the saved records distinct
  // names.
  ASSERT_EQ(looks[0]->GetBaseLook()->GetName(), looks[1]->GetBaseLook()->GetName());
  ASSERT_EQ(Save(WithRoot(MakeControl(u"button", MakeSkin(u"Test.Button", u"Anonymous", looks)))), S_OK);

  const Ordered saved = Saved();
  for (const char* registry : {"colorizers", "parts", "looks"}) {
    SCOPED_TRACE(registry);
    ASSERT_EQ(saved[registry].size(), 2u);
    EXPECT_NE(saved[registry][0]["name"], saved[registry][1]["name"]);
  }
  // After reload each look's colorizer still has its own exact start. The two records were kept
  // apart, not merged.
  ASSERT_EQ(Load(saved), S_OK);
  const Qv::LookList& read = *RootControl(0, 0).GetSkin()->GetLookList();
  ASSERT_EQ(read.GetCount(), 2u);
  for (ULONG index = 0; index < 2; ++index) {
    SCOPED_TRACE(index);
    const Qv::LVisualPartDescriptor& part = *read.GetAt(index)->GetBaseLook()->GetClientPart()->GetVisualPart();
    EXPECT_EQ(part.GetColorizer()->GetStartX(), starts[index]);
  }
}

// The scroll bars take their skins by class and skin name, so no control of the tree reaches them.
TEST_F(JsonSkinWriterTest, TheLoadedRegistriesAreWrittenBesideWhatTheTreeReaches) {
  const Json ink = {{"name", "WriterKeptInk"}, {"type", "solid"}, {"color", "#102030FF"}};
  const Json part = {
      {"name", "WriterKeptPart"}, {"width", 2}, {"height", 2}, {"resize", "stretch"}, {"colorizer", "WriterKeptInk"}};
  const Json document = {
      {"colorizers", Json::array({ink})},
      {"parts", Json::array({part})},
      {"controls", {ControlSkin("Framework.ScrollBar", "ScrollBar.Vertical"), ControlSkin("Test.Panel", "Main")}},
      {"skins", Json::array({AppSkin("Main", Json::array({SubControl("panel", "Test.Panel", "Main")}))})}};
  ASSERT_EQ(Load(document), S_OK);
  // Without the loaded registries the save writes only what the tree reaches: the Main control
  // skin, with no parts or colorizers keys. With them, the scroll-bar skin comes first and both
  // registries are written.
  const struct {
    const Qv::SkinRegistries* loaded;
    std::vector<std::string> skins;
  } cases[] = {
      {nullptr, {"Main"}},
      {&backend_.GetRegistries(), {"ScrollBar.Vertical", "Main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.skins.size());
    // The same loaded descriptor is saved twice, and only the registries argument differs between
    // the two saves.
    ASSERT_EQ(Qv::JsonSkinWriter::SaveApplicationFile(descriptor_, Root, u"Application.dsc", 1, c.loaded), S_OK);
    const Ordered saved = Saved();
    std::vector<std::string> skins;
    for (const Ordered& record : saved["controls"]) skins.push_back(record["skin"]);
    EXPECT_EQ(skins, c.skins);
    EXPECT_EQ(saved.contains("parts"), c.loaded != nullptr);
    EXPECT_EQ(saved.contains("colorizers"), c.loaded != nullptr);
  }
}

}  // namespace
}  // namespace QvTests
