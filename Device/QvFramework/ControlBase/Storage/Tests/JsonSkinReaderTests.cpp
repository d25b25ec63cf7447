// The JSON reader on documents written into a temporary store root: defaults, the format's error
// messages, registries and references, control skins from "controls" and from control-skin files,
// skin files, and the bad input a skin folder may hold.
#include "Device/QvFramework/ControlBase/Storage/JsonSkinReader.h"

#include "Device/QvFramework/ControlBase/Storage/Tests/JsonSkinTestDocuments.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::RGBAColor;

class JsonSkinReaderTest : public JsonStoreTest {
 protected:
  // Gives the names of the skin's subcontrols in their stored order, so a test can check how they
  // were sorted.
  std::vector<std::u16string> ChildNames(const Qv::LControlDescriptor& descriptor) const {
    std::vector<std::u16string> names;
    const auto& children = *descriptor.GetSkin()->GetSubControls();
    for (ULONG index = 0; index < children.GetCount(); ++index)
      names.emplace_back(children.GetAt(index)->GetName().GetCString());
    return names;
  }

  // Copies the descriptor's locale ids into a vector, so they can be compared with EXPECT_EQ.
  std::vector<ULONG> Locales() const {
    std::vector<ULONG> locales;
    for (ULONG index = 0; index < descriptor_->GetLocales().GetCount(); ++index) {
      locales.push_back(descriptor_->GetLocales().GetAt(index));
    }
    return locales;
  }
};

TEST_F(JsonSkinReaderTest, AnEmptyObjectIsAnApplicationNamedApplicationInEnglish) {
  const struct {
    const char* document;
    const char16_t* name;
    std::vector<ULONG> locales;
  } cases[] = {
      {"{}", u"Application", {9}},
      {R"({"locales": []})", u"Application", {9}},
      {R"({"name": "Panel", "locales": [7, 9], "version": 2})", u"Panel", {7, 9}},
  };
  // Each document loads on its own. A missing name gives "Application", and a missing or empty
  // locale list gives the single locale 9. The unknown key "version" is ignored.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.document);
    ASSERT_EQ(Load(Json::parse(c.document)), S_OK);
    EXPECT_EQ(descriptor_->GetName(), WideString(c.name));
    EXPECT_EQ(Locales(), c.locales);
    EXPECT_EQ(descriptor_->GetSkins().GetCount(), 0u);
  }
}

TEST_F(JsonSkinReaderTest, EachCheckOfTheFormatFailsWithItsMessage) {
  // An empty a.png in the store's Images lets the image cases get past the file lookup to the
  // checks that follow it.
  WriteHostFile(u"C:\\Store\\Images\\a.png", "");
  const Json solid = {{"name", "Blue"}, {"type", "solid"}, {"color", "#0000FFFF"}};
  const Json part = {{"name", "Fill"}, {"width", 4}, {"height", 4}, {"resize", "stretch"}, {"colorizer", "Blue"}};
  const Json clientPart = {
      {"name", "Fill"}, {"offsetLeft", 0}, {"offsetTop", 0}, {"offsetRight", 0}, {"offsetBottom", 0}};
  const Json text = {{"xAlignment", 0},   {"xRelOffset", {0.0, 1.0}}, {"xAbsOffset", {7, -16}},
                     {"yAlignment", 0.5}, {"yRelOffset", {0.0, 1.0}}, {"yAbsOffset", {0, 0}},
                     {"part", "Missing"}};
  // Builds a registry document: the solid colorizer Blue plus the part Fill, with the given keys
  // replaced.
  const auto withPart = [&](const Json& changes) {
    Json changed = part;
    changed.update(changes);
    return Json{{"colorizers", Json::array({solid})}, {"parts", Json::array({changed})}};
  };
  // Builds a document with one control skin and one app skin, whose only subcontrol carries the
  // changes.
  const auto withRoot = [&](const Json& changes) {
    return Json{
        {"controls", Json::array({ControlSkin("Framework.Button", "Plain")})},
        {"skins",
         Json::array({AppSkin("Default", Json::array({SubControl("button", "Framework.Button", "Plain", changes)}))})}};
  };
  const struct {
    const char* what;
    Json document;
    std::string message;
  } cases[] = {
      {"colour type",
       {{"colorizers", {{{"name", "x"}, {"type", "conic"}, {"color", "#FF"}}}}},
       "unexpected color type: conic"},
      {"resize", withPart({{"resize", "fill"}}), "unexpected resize type: fill"},
      {"empty image", withPart({{"imageFile", ""}}), "'imageFile' is defined but empty"},
      {"missing image", withPart({{"imageFile", "none.png"}, {"imageLocX", 0}, {"imageLocY", 0}}),
       "image file could not be found"},
      {"unknown colorizer", withPart({{"colorizer", "Red"}}), "colorizer not found"},
      {"empty mask", withPart({{"maskFile", ""}}), "'maskFile' is defined but empty"},
      {"missing mask", withPart({{"maskFile", "none.png"}, {"maskLocX", 0}, {"maskLocY", 0}}),
       "mask file could not be found"},
      {"part size", withPart({{"width", 16385}}), "part size out of range"},
      {"negative part size", withPart({{"height", -1}}), "part size out of range"},
      {"image corner left", withPart({{"imageFile", "a.png"}, {"imageLocX", -1}, {"imageLocY", 0}}),
       "image corner out of range"},
      {"image corner far", withPart({{"imageFile", "a.png"}, {"imageLocX", 0}, {"imageLocY", 2147483647}}),
       "image corner out of range"},
      {"mask corner", withPart({{"maskFile", "a.png"}, {"maskLocX", 16385}, {"maskLocY", 0}}),
       "image corner out of range"},
      {"largest corner", withPart({{"width", 0}, {"imageFile", "a.png"}, {"imageLocX", 16384}, {"imageLocY", 0}}),
       ""},
      {"neither",
       {{"parts", {{{"name", "p"}, {"width", 1}, {"height", 1}, {"resize", "tile"}}}}},
       "neither 'colorizer' nor 'imageFile' is defined"},
      {"list part", {{"nonClientLists", {{{"name", "n"}, {"parts", {{{"name", "Fill"}}}}}}}}, "part not found"},
      {"list parts", {{"nonClientLists", {{{"name", "n"}, {"parts", "Fill"}}}}}, "array expected"},
      {"client part", {{"looks", {{{"name", "l"}, {"clientPart", clientPart}}}}}, "part not found"},
      {"look list",
       [&] {
         Json document = withPart(Json::object());
         document["looks"] = {{{"name", "l"}, {"clientPart", clientPart}, {"nonClientList", "Frame"}}};
         return document;
       }(),
       "non-client list not found"},
      {"text part",
       [&] {
         Json document = withPart(Json::object());
         document["looks"] = {{{"name", "l"}, {"clientPart", clientPart}, {"text", text}}};
         return document;
       }(),
       "text foreground client part not found"},
      {"short pair",
       [&] {
         Json document = withPart(Json::object());
         Json shortText = text;
         shortText["xRelOffset"] = {0.0};
         document["looks"] = {{{"name", "l"}, {"clientPart", clientPart}, {"text", shortText}}};
         return document;
       }(),
       "pair needs two elements"},
      {"look", {{"controls", {{{"class", "c"}, {"skin", "s"}, {"lookList", {"Glow"}}}}}}, "look not found"},
      {"look list", {{"controls", {{{"class", "c"}, {"skin", "s"}, {"lookList", "Glow"}}}}}, "array expected"},
      {"storage", withRoot({{"storage", "shared"}}), "unexpected component storage type: shared"},
      {"no control skin",
       {{"skins", Json::array({AppSkin("Default", Json::array({SubControl("b", "Framework.Button", "Plain")}))})}},
       "failed to load control skin"},
      {"param type", withRoot({{"createParams", {{{"id", "X"}, {"type", "float"}, {"value", "1"}}}}}),
       "unexpected create param type value"},
      {"param value", withRoot({{"createParams", {{{"id", "X"}, {"type", "integer"}, {"value", 1}}}}}),
       "[json.exception.type_error.303] incompatible ReferenceType for get_ref, actual type is number"},
      {"overflow", withRoot({{"font", {{"xOverflow", "scroll"}}}}), "unexpected text overflow type value"},
      {"clip",
       [&] {
         Json layout = Layout();
         layout["clip"] = 1;
         return withRoot({{"layout", layout}});
       }(),
       "[json.exception.type_error.302] type must be boolean, but is number"},
      {"string table", withRoot({{"stringTable", {{"id", "LABEL"}}}}), "array expected"},
      {"skins", {{"skins", {{"name", "x"}}}}, "array expected"},
      {"top level", Json::array(), "[json.exception.type_error.306] cannot use value() with array"},
  };
  // Raised gives the message of the first failing check, or "" when the document loads. In
  // "largest corner", a corner of 16384 at width 0 is accepted, while 16385 fails, and so do -1
  // and 2147483647.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Raised(c.document), c.message);
  }
}

TEST_F(JsonSkinReaderTest, AFailingDocumentLeavesDescriptorBackEndAndRegistriesAsTheyWere) {
  WriteHostFile(u"C:\\Store\\AppSkins\\Framework.Button\\Big.skn", R"({"lookList": []})");
  // The control skin for Big comes from its file, so a good load leaves one control skin behind in
  // the backend.
  const Json good = {
      {"skins", Json::array({AppSkin("Default", Json::array({SubControl("b", "Framework.Button", "Big",
                                                                        {{"storage", "external"}})}))})}};
  ASSERT_EQ(Load(good), S_OK);
  const Qv::LApplicationDescriptor* loaded = descriptor_.Get();
  ASSERT_EQ(backend_.GetControlSkins().size(), 1u);
  // The colorizer registry is global, so its count is taken after the good load and compared at
  // the end.
  const ULONG colorizers = Qv::LColorizer::GetRegistry().GetCount();

  const Json failing = {
      {"colorizers", {{{"name", "Unseen"}, {"type", "solid"}, {"color", "#123456"}}}},
      {"skins", Json::array({AppSkin("Default", Json::array({SubControl("b", "Framework.Button", "Missing")}))})}};
  EXPECT_EQ(Load(failing), E_FAIL);
  WriteHostFile(u"C:\\Store\\Application.dsc", "{\"name\": ");
  // A cut-off Application.dsc and a missing descriptor both fail.
  EXPECT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc"), E_FAIL);
  EXPECT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Missing.dsc"), E_FAIL);

  // After all three failures, the descriptor object, the backend's control skins and the registry
  // are still those of the good load.
  EXPECT_EQ(descriptor_.Get(), loaded);
  EXPECT_EQ(backend_.GetControlSkins().size(), 1u);
  EXPECT_EQ(Qv::LColorizer::GetRegistry().GetCount(), colorizers);
}

TEST_F(JsonSkinReaderTest, TheFirstRecordOfANameWinsAndLaterOnesAreStillChecked) {
  const Json blue = {{"name", "Blue"}, {"type", "solid"}, {"color", "#0000FFFF"}};
  const Json otherBlue = {{"name", "Blue"}, {"type", "solid"}, {"color", "#00FF00FF"}};
  const Json part = {{"name", "Fill"}, {"width", 4}, {"height", 4}, {"resize", "stretch"}, {"colorizer", "Blue"}};
  const Json document = {{"colorizers", {blue, otherBlue}}, {"parts", Json::array({part})}};
  Qv::ControlSkinCache cache;
  // The reader is built straight from the root, the document and a cache. ReadRegistries must run
  // before FindPart or FindColorizer can see any record.
  Qv::JsonSkinReader reader(Root, document, cache);
  reader.ReadRegistries(document);
  const float f = RGBAColor::Factor;
  // The first Blue, the blue one, is the one stored; the second, green one is dropped.
  EXPECT_EQ(reader.FindPart(u"Fill")->GetColorizer()->GetColor(), RGBAColor(0, 0, 255 * f, 255 * f));

  Json badDuplicate = document;
  badDuplicate["colorizers"][1]["color"] = "green";
  // The dropped record is still read: a bad colour in it fails the whole document.
  EXPECT_EQ(Raised(badDuplicate), "color must start with '#'");
}

// Radial gradients are not drawn: they fill with their start colour.
TEST_F(JsonSkinReaderTest, ColorizersReadTheirGradientKeysOnlyForGradients) {
  // Solid holds a bad gradientEndColor and still loads, because end keys are read only for
  // gradient types.
  const Json document = {{"colorizers",
                          {{{"name", "Solid"}, {"type", "solid"}, {"color", "#80"}, {"gradientEndColor", "bad"}},
                           {{"name", "Linear"}, {"type", "linearGradient"}, {"color", "#FF0000"},
                            {"gradientEndColor", "#0000FFFF"}, {"gradientEndY", 1}},
                           {{"name", "Radial"}, {"type", "radialGradient"}, {"color", "#00FF00FF"}, {"gradientEndX", 0.5}}}}};
  Qv::ControlSkinCache cache;
  Qv::JsonSkinReader reader(Root, document, cache);
  reader.ReadRegistries(document);
  const float f = RGBAColor::Factor;
  EXPECT_EQ(reader.FindColorizer(u"Solid")->GetColorType(), Qv::LColorizer::Color);
  const Qv::RCPtr<Qv::LColorizer> linear = reader.FindColorizer(u"Linear");
  EXPECT_EQ(linear->GetColorType(), Qv::LColorizer::LinearGradient);
  EXPECT_EQ(linear->GetEndColor(), RGBAColor(0, 0, 255 * f, 255 * f));
  EXPECT_EQ(linear->GetEndY(), 1.0f);
  const Qv::RCPtr<Qv::LColorizer> radial = reader.FindColorizer(u"Radial");
  // Radial is stored as a plain colour type filled with its start colour, and its gradientEndX is
  // not used.
  EXPECT_EQ(radial->GetColorType(), Qv::LColorizer::Color);
  EXPECT_EQ(radial->GetColor(), RGBAColor(0, 255 * f, 0, 255 * f));
  Json badEnd = document;
  badEnd["colorizers"][1]["gradientEndColor"] = "bad";
  // For the linear gradient the end colour is read, so a bad one fails the document.
  EXPECT_EQ(Raised(badEnd), "color must start with '#'");
}

TEST_F(JsonSkinReaderTest, ImagesAreFoundAtTheRootInImagesOrInSharedImagesAndNamesStayInTheirFolder) {
  // a.png stands both at the root and in Images, and the root's copy wins. The order searched is
  // the root, then Images, then SharedComponents\Images.
  WriteHostFile(u"C:\\Store\\a.png", "");
  WriteHostFile(u"C:\\Store\\Images\\b.png", "");
  WriteHostFile(u"C:\\Store\\SharedComponents\\Images\\c.png", "");
  WriteHostFile(u"C:\\Store\\Images\\a.png", "");
  WriteHostFile(u"C:\\outside.png", "");
  const struct {
    const char* file;
    const char16_t* location;
  } cases[] = {
      {"a.png", u"C:\\Store\\a.png"},
      {"b.png", u"C:\\Store\\Images\\b.png"},
      {"c.png", u"C:\\Store\\SharedComponents\\Images\\c.png"},
      {"..\\outside.png", nullptr},
      {"../outside.png", nullptr},
      {"C:\\outside.png", nullptr},
      {"Images\\b.png", nullptr},
  };
  // Names with path parts are never found, even when a file stands at the path they name: a parent
  // folder, a forward slash, a drive path, and even Images\b.png.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const Json document = {{"parts",
                            {{{"name", "p"},
                              {"width", 2},
                              {"height", 2},
                              {"resize", "center"},
                              {"imageFile", c.file},
                              {"imageLocX", 1},
                              {"imageLocY", 0}}}}};
    Qv::ControlSkinCache cache;
    // For the names that are refused, Raised loads the document anew, and the reader built here is
    // left unused.
    Qv::JsonSkinReader reader(Root, document, cache);
    if (c.location == nullptr) {
      EXPECT_EQ(Raised(document), "image file could not be found");
      continue;
    }
    reader.ReadRegistries(document);
    const Qv::ImageFileSpec& image = reader.FindPart(u"p")->GetImage();
    EXPECT_EQ(image.file, WideString(c.location));
    EXPECT_EQ(image.x, 1);
    // The image region takes the part's width of 2, starting at imageLocX 1.
    EXPECT_EQ(image.width, 2);
  }
}

TEST_F(JsonSkinReaderTest, DockedPartsDockOnThePresentSidesAndAreFixedOnlyAboveZero) {
  // The sides come from the offset keys that are present. Width 0 and -3 fix no width, since only
  // sizes above zero fix one, while height 5 fixes the height.
  const Json document = {
      {"colorizers", {{{"name", "Blue"}, {"type", "solid"}, {"color", "#0000FFFF"}}}},
      {"parts", {{{"name", "Fill"}, {"width", 4}, {"height", 4}, {"resize", "stretch"}, {"colorizer", "Blue"}}}},
      {"nonClientLists",
       {{{"name", "Frame"},
         {"parts",
          {{{"name", "Fill"}, {"offsetLeft", 1}, {"offsetTop", 2}, {"offsetBottom", 3}, {"width", 0}, {"height", 5}},
           {{"name", "Fill"}, {"offsetRight", -4}, {"width", -3}}}}}}}};
  Qv::ControlSkinCache cache;
  Qv::JsonSkinReader reader(Root, document, cache);
  reader.ReadRegistries(document);
  const auto& parts = reader.FindNonClientList(u"Frame")->GetDockedParts();
  ASSERT_EQ(parts.GetCount(), 2u);
  bool sawLeft = false;
  // The order of the two docked parts is not relied on: each is told apart by its sides.
  for (ULONG index = 0; index < parts.GetCount(); ++index) {
    const Qv::DockingSpec& docking = parts.GetAt(index)->GetDocking();
    EXPECT_FALSE(docking.hasWidth);
    if (docking.sides == (Qv::DockingSpec::Left | Qv::DockingSpec::Top | Qv::DockingSpec::Bottom)) {
      sawLeft = true;
      EXPECT_EQ(docking.left, 1);
      EXPECT_EQ(docking.bottom, 3);
      EXPECT_TRUE(docking.hasHeight);
      EXPECT_EQ(docking.height, 5);
    } else {
      EXPECT_EQ(docking.sides, Qv::DockingSpec::Right);
      EXPECT_EQ(docking.right, -4);
    }
  }
  EXPECT_TRUE(sawLeft);
}

// The x size reference changes from case to case, and everything else in the layout stays the
// same.
TEST_F(JsonSkinReaderTest, LayoutsReadTheirReferencesAndTruncateOffsets) {
  Json layout = Layout();
  layout["tabStop"] = true;
  layout["xPlacement"]["position"]["reference"] = "slider";
  layout["xPlacement"]["position"]["absOffset"] = 12.9;
  layout["yPlacement"]["position"]["reference"] = "parent";
  layout["yPlacement"]["position"]["docked"] = true;
  layout["xPlacement"]["minSize"]["reference"] = "children";
  layout["yPlacement"]["maxSize"]["reference"] = "slider";
  const struct {
    const char* reference;
    LONG kind;
    const char16_t* name;
  } sizes[] = {
      {"~HGT~slider", Qv::LayoutSize::NamedHeight, u"slider"},
      {"~WID~slider", Qv::LayoutSize::NamedWidth, u"slider"},
      {"~POS~slider", Qv::LayoutSize::NamedSpan, u"slider"},
      {"slider", Qv::LayoutSize::NamedSpan, u"slider"},
      {"parent", Qv::LayoutSize::Parent, u""},
      {"client", Qv::LayoutSize::Client, u""},
      {"self", Qv::LayoutSize::Self, u""},
  };
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.reference);
    layout["xPlacement"]["size"]["reference"] = size.reference;
    const Qv::ConstRCPtr<Qv::LLayoutDescriptor> read = Qv::JsonSkinReader::ReadLayout(layout);
    // The prefixes ~HGT~, ~WID~ and ~POS~ pick a kind for the named control, and a bare name
    // counts as a span. parent, client and self are kinds with no name.
    EXPECT_EQ(read->XSize.Kind, size.kind);
    EXPECT_EQ(read->XSize.ReferenceName, WideString(size.name));
    EXPECT_EQ(read->TabStop, 1);
    EXPECT_EQ(read->XPosition.ReferenceKind, Qv::LayoutPosition::Named);
    EXPECT_EQ(read->XPosition.ReferenceName, u"slider");
    // The absOffset of 12.9 is cut to 12.
    EXPECT_EQ(read->XPosition.AbsoluteOffset, 12.0);
    EXPECT_EQ(read->YPosition.ReferenceKind, Qv::LayoutPosition::Parent);
    EXPECT_TRUE(read->YPosition.Docked && !read->XPosition.Docked);
    EXPECT_TRUE(read->XMinimum.Referenced);
    // The minimum size reference "children" is stored as "Children".
    EXPECT_EQ(read->XMinimum.ReferenceName, u"Children");
    // YMinimum has no reference key, so it is not referenced.
    EXPECT_FALSE(read->YMinimum.Referenced);
    EXPECT_EQ(read->YMaximum.ReferenceName, u"slider");
  }
}

TEST_F(JsonSkinReaderTest, LookListsKeepEmptySlots) {
  const Json clientPart = {
      {"name", "Fill"}, {"offsetLeft", 0}, {"offsetTop", 0}, {"offsetRight", 0}, {"offsetBottom", 0}};
  const Json document = {
      {"colorizers", {{{"name", "Blue"}, {"type", "solid"}, {"color", "#0000FFFF"}}}},
      {"parts", {{{"name", "Fill"}, {"width", 4}, {"height", 4}, {"resize", "stretch"}, {"colorizer", "Blue"}}}},
      {"looks", Json::array({Json{{"name", "Transparent"}, {"clientPart", clientPart}}})},
      {"controls", {{{"class", "Framework.Label"}, {"skin", "Plain"}, {"lookList", {nullptr, "Transparent"}}}}},
      {"skins", Json::array({AppSkin("Default", Json::array({SubControl("label", "Framework.Label", "Plain")}))})}};
  // The null entry of the lookList keeps its slot, so the list holds 2 looks with the first one
  // empty.
  ASSERT_EQ(Load(document), S_OK);
  const auto& looks = *RootControl(0, 0).GetSkin()->GetLookList();
  ASSERT_EQ(looks.GetCount(), 2u);
  EXPECT_FALSE(looks.GetAt(0));
  EXPECT_EQ(looks.GetAt(1)->GetBaseLook()->GetName(), u"Transparent");
}

TEST_F(JsonSkinReaderTest, ASkinRecordOfOnlyANameIsItsSkinFileAndOneThatCannotBeReadIsLeftOut) {
  const Json night = {{"suffixes", {"Large"}},
                      {"controls", Json::array({ControlSkin("Framework.Button", "Plain")})},
                      {"subControls", Json::array({SubControl("ok", "Framework.Button", "Plain")})}};
  // The same skin document is written where the app skins live and into the shared Skins folder;
  // both folders are searched by name.
  Write(u"C:\\Store\\AppSkins\\Night.appskin", night);
  Write(u"C:\\Store\\SharedComponents\\Skins\\Dawn.appskin", night);
  const Json document = {{"skins",
                          {{{"name", "Missing"}},
                           {{"name", "Night"}},
                           {{"name", "..\\AppSkins\\Night"}},
                           {{"name", "Dawn"}},
                           AppSkin("Day", Json::array())}}};
  ASSERT_EQ(Load(document), S_OK);
  // Of five records, Missing has no file and "..\AppSkins\Night" holds path parts, so both are
  // left out without failing the load.
  ASSERT_EQ(descriptor_->GetSkins().GetCount(), 3u);
  // ToString adds the suffix after "--", while Name stays the file's stem.
  EXPECT_EQ(Skin(0).GetName().ToString(), u"Night--Large");
  EXPECT_EQ(RootControl(0, 0).GetName(), u"ok");
  EXPECT_EQ(Skin(1).GetName().Name, u"Dawn");
  EXPECT_EQ(Skin(2).GetName().Name, u"Day");
}

TEST_F(JsonSkinReaderTest, ASkinFileWhoseTopLevelIsNoObjectFails) {
  // A top level that is an array, a string, a number or null fails, and the skin is left null.
  for (const char* text : {"[1,2,3]", "\"Night\"", "12", "null"}) {
    SCOPED_TRACE(text);
    WriteHostFile(u"C:\\Store\\Night.appskin", text);
    Qv::RCPtr<Qv::LAppSkin> skin;
    EXPECT_EQ(Qv::JsonSkinReader::ReadSkinFile(skin, Root, u"Night.appskin"), E_FAIL);
    EXPECT_FALSE(skin);
  }
  WriteHostFile(u"C:\\Store\\Night.appskin", "{}");
  Qv::RCPtr<Qv::LAppSkin> skin;
  ASSERT_EQ(Qv::JsonSkinReader::ReadSkinFile(skin, Root, u"Night.appskin"), S_OK);
  // An empty object is enough, and the name comes from the file name without its extension.
  EXPECT_EQ(skin->GetName().Name, u"Night");
}

TEST_F(JsonSkinReaderTest, FrameworkSkinningIsReadFromItsFileWhenTheListLacksIt) {
  // With no Framework.Skinning file, the list keeps its single skin.
  ASSERT_EQ(Load({{"skins", Json::array({AppSkin("Default", Json::array())})}}), S_OK);
  EXPECT_EQ(descriptor_->GetSkins().GetCount(), 1u);
  Write(u"C:\\Store\\SharedComponents\\Skins\\Framework.Skinning.appskin", {{"suffixes", Json::array()}});
  ASSERT_EQ(Load({{"skins", Json::array({AppSkin("Default", Json::array())})}}), S_OK);
  // Once the file exists, it is added after the listed skins.
  ASSERT_EQ(descriptor_->GetSkins().GetCount(), 2u);
  EXPECT_EQ(Skin(1).GetName().Name, u"Framework.Skinning");
  ASSERT_EQ(Load({{"skins", Json::array({AppSkin("Framework.Skinning", Json::array())})}}), S_OK);
  // When the list already names Framework.Skinning, the file is not added a second time.
  EXPECT_EQ(descriptor_->GetSkins().GetCount(), 1u);
}

TEST_F(JsonSkinReaderTest, ControlSkinsAreReadWhereverTheyStandAndSortedByLayoutOrder) {
  Json a = ControlSkin("Framework.Panel", "A");
  // Control skin A names B before B's record appears in "controls", so records are found wherever
  // they stand.
  for (const auto& [name, order] : {std::pair{"two", 2}, {"zeroFirst", 0}, {"one", 1}, {"zeroSecond", 0}}) {
    Json child = SubControl(name, "Framework.Button", "B");
    child["layout"]["lOrder"] = order;
    a["subControls"].push_back(child);
  }
  const Json document = {
      {"controls", {a, ControlSkin("Framework.Button", "B")}},
      {"skins", Json::array({AppSkin("Default", Json::array({SubControl("panel", "Framework.Panel", "A")}))})}};
  ASSERT_EQ(Load(document), S_OK);
  // Children are sorted by lOrder, and the two children of order 0 keep their document order.
  EXPECT_EQ(ChildNames(RootControl(0, 0)), (std::vector<std::u16string>{u"zeroFirst", u"zeroSecond", u"one", u"two"}));
}

TEST_F(JsonSkinReaderTest, CreateParametersKeepTheLastValueAndStringTablesTheFirstEntry) {
  const Json params = {{{"id", "INITIAL_VALUE"}, {"type", "integer"}, {"value", "1"}},
                       {{"id", "INITIAL_VALUE"}, {"type", "real"}, {"value", "2.5"}}};
  const Json table = {{{"id", "LABEL"},
                       {"help", "shown"},
                       {"strings", {{{"lcid", 9}, {"text", "First"}}, {{"lcid", 9}, {"text", "Again"}}}}},
                      {{"id", "LABEL"}, {"strings", {{{"lcid", 9}, {"text", "Second"}}}}}};
  const Json document = {
      {"controls", Json::array({ControlSkin("Framework.Slider", "Plain")})},
      {"skins", Json::array({AppSkin("Default",
                                     Json::array({SubControl("slider", "Framework.Slider", "Plain",
                                                             {{"createParams", params}, {"stringTable", table}})}))})}};
  ASSERT_EQ(Load(document), S_OK);
  Qv::StringT<WCHAR, char> value;
  ASSERT_TRUE(RootControl(0, 0).GetCreateParams()->Contains(u"INITIAL_VALUE", value));
  // Of the two INITIAL_VALUE params, the later one, of type real, is kept.
  EXPECT_EQ(value, u"2.5");
  Qv::LStringTable::Entry entry;
  ASSERT_TRUE(RootControl(0, 0).GetStringTable()->GetEntry(u"LABEL", &entry));
  EXPECT_EQ(entry.text, u"shown");
  // The first LABEL entry wins, help and all, and within it the first text given for locale 9 is
  // kept.
  EXPECT_EQ(entry.texts.at(9), u"First");
}

TEST_F(JsonSkinReaderTest, ExternalControlSkinsAreReadOncePerLoadAndFallBackToInternalOnes) {
  Write(u"C:\\Store\\AppSkins\\Framework.Button\\Big.skn", {{"lookList", Json::array()}});
  Write(u"C:\\Store\\SharedComponents\\Skins\\Framework.Knob\\Round.skn", {{"lookList", Json::array()}});
  const Json external = {{"storage", "external"}};
  const Json document = {
      {"controls", Json::array({ControlSkin("Framework.Label", "Plain")})},
      {"skins", Json::array({AppSkin("Default", {SubControl("first", "Framework.Button", "Big", external),
                                                 SubControl("second", "Framework.Button", "Big", external),
                                                 SubControl("knob", "Framework.Knob", "Round", external),
                                                 SubControl("label", "Framework.Label", "Plain", external)})})}};
  ASSERT_EQ(Load(document), S_OK);
  // Two files were read, Big and Round. Label has no file and falls back to its record in
  // "controls".
  EXPECT_EQ(backend_.GetControlSkins().size(), 2u);
  const Qv::LSkinDescriptor& first = *RootControl(0, 0).GetSkin();
  const Qv::LSkinDescriptor& second = *RootControl(0, 1).GetSkin();
  EXPECT_TRUE(first.IsStoredSeparately());
  EXPECT_TRUE(second.IsStoredSeparately());
  EXPECT_NE(&first, &second);
  // The two subcontrols get descriptors of their own, but they share what was read from Big.skn
  // once.
  EXPECT_EQ(first.GetSubControls().Get(), second.GetSubControls().Get());
  EXPECT_TRUE(RootControl(0, 2).GetSkin()->IsStoredSeparately());
  EXPECT_FALSE(RootControl(0, 3).GetSkin()->IsStoredSeparately());
  EXPECT_EQ(RootControl(0, 3).GetSkin()->GetSkinName(), u"Plain");
  // Class and skin name one path component each.
  const WideStringArray none;
  EXPECT_EQ(Qv::JsonSkinReader::LocateControlSkinFile(Root, u"Framework.Button", u"Big", none),
            u"C:\\Store\\AppSkins\\Framework.Button\\Big.skn");
  // A class name or skin name that holds path parts, and the resource root "::", give the empty
  // path.
  EXPECT_EQ(Qv::JsonSkinReader::LocateControlSkinFile(Root, u"..\\AppSkins\\Framework.Button", u"Big", none), u"");
  EXPECT_EQ(Qv::JsonSkinReader::LocateControlSkinFile(Root, u"Framework.Knob", u"..\\Framework.Knob\\Round", none),
            u"");
  EXPECT_EQ(Qv::JsonSkinReader::LocateControlSkinFile(u"::", u"Framework.Button", u"Big", none), u"");
}

TEST_F(JsonSkinReaderTest, ControlSkinsInACycleFailTheirRecord) {
  const auto uses = [](const char* skin, const char* child, const Json& extra = Json::object()) {
    return ControlSkin("Framework.Panel", skin, Json::array({SubControl("child", "Framework.Panel", child, extra)}));
  };
  const auto root = [](const Json& extra = Json::object()) {
    return Json::array({AppSkin("Default", Json::array({SubControl("panel", "Framework.Panel", "A", extra)}))});
  };
  // Cycles are caught whether a skin names itself or the loop goes through two skins.
  EXPECT_EQ(Raised({{"controls", Json::array({uses("A", "A")})}}), "control skin refers to itself");
  EXPECT_EQ(Raised({{"controls", {uses("A", "B"), uses("B", "A")}}}), "control skin refers to itself");
  // The loop B to C to B is reached only through A, and it is still caught.
  EXPECT_EQ(Raised({{"controls", {uses("A", "B"), uses("B", "C"), uses("C", "B")}}, {"skins", root()}}),
            "control skin refers to itself");
  // Through files: each file refers to the other, and neither is among the descriptor's own.
  const Json external = {{"storage", "external"}};
  Write(u"C:\\Store\\AppSkins\\Framework.Panel\\A.skn",
        {{"lookList", Json::array()},
         {"subControls", Json::array({SubControl("child", "Framework.Panel", "B", external)})}});
  Write(u"C:\\Store\\AppSkins\\Framework.Panel\\B.skn",
        {{"lookList", Json::array()},
         {"subControls", Json::array({SubControl("child", "Framework.Panel", "A", external)})}});
  // A.skn and B.skn name each other with no record in "controls" to fall back on, so the load
  // fails.
  EXPECT_EQ(Raised({{"skins", root(external)}}), "failed to load control skin");
  // A file that reaches itself falls back to the descriptor's own control skin, which ends the chain.
  EXPECT_EQ(Raised({{"controls", Json::array({ControlSkin("Framework.Panel", "A")})}, {"skins", root(external)}}), "");
}

TEST_F(JsonSkinReaderTest, ChainsOfControlSkinsEndAtTheNestingLimit) {
  // Builds a chain of control skins, each holding one child of the next one.
  const auto chain = [](int length) {
    Json controls = Json::array();
    for (int index = 0; index < length; ++index) {
      controls.push_back(index + 1 < length
                             ? ControlSkin("Framework.Panel", std::to_string(index),
                                           Json::array({SubControl("c", "Framework.Panel", std::to_string(index + 1))}))
                             : ControlSkin("Framework.Panel", std::to_string(index)));
    }
    return Json{{"controls", controls}};
  };
  // A chain exactly MaxNestingDepth long is read; one more link is refused.
  EXPECT_EQ(Raised(chain(Qv::JsonSkinFormat::MaxNestingDepth)), "");
  EXPECT_EQ(Raised(chain(Qv::JsonSkinFormat::MaxNestingDepth + 1)), "control skins nested too deeply");
}

TEST_F(JsonSkinReaderTest, AFewSharedControlSkinsCannotStandForAnEndlessTree) {
  // Each skin holds two children of the next: 40 small records would make a tree of 2^40 controls.
  Json controls = Json::array();
  for (int index = 0; index < 40; ++index) {
    const std::string next = std::to_string(index + 1);
    controls.push_back(
        ControlSkin("Framework.Panel", std::to_string(index),
                    {SubControl("a", "Framework.Panel", next), SubControl("b", "Framework.Panel", next)}));
  }
  controls.push_back(ControlSkin("Framework.Panel", "40"));
  EXPECT_EQ(Raised({{"controls", controls}}), "control tree too large");
  // Thirteen records, from 28 to 40, are left, and their tree stays within the limit.
  controls.erase(controls.begin(), controls.begin() + 28);
  EXPECT_EQ(Raised({{"controls", controls}}), "");
}

// The document with a key no reader asks for, to give it its size, written as text.
std::string Padded(const Json& document, size_t bytes) {
  // dump writes an object that ends with '}'. pop_back removes it so the padding key can be added,
  // so the document given must be an object.
  std::string text = document.dump();
  text.pop_back();
  return text + R"(, "padding": ")" + std::string(bytes, ' ') + "\"}";
}

TEST_F(JsonSkinReaderTest, ASkinFileNamedByManyRecordsIsReadOncePerLoad) {
  // Read for each record, 1,000 records of a skin file of 256 KB would read 256 MB.
  WriteHostFile(u"C:\\Store\\AppSkins\\Night.appskin",
                Padded({{"controls", Json::array({ControlSkin("Framework.Button", "Plain")})},
                        {"subControls", Json::array({SubControl("ok", "Framework.Button", "Plain")})}},
                       size_t{256} << 10));
  Json records = Json::array();
  for (int index = 0; index < 1000; ++index) records.push_back({{"name", "Night"}});
  ASSERT_EQ(Load({{"skins", records}}), S_OK);
  ASSERT_EQ(descriptor_->GetSkins().GetCount(), 1000u);
  // All 1000 records give the same skin object.
  EXPECT_EQ(&Skin(999), &Skin(0)) << "the skin read once";
  EXPECT_EQ(RootControl(999, 0).GetName(), u"ok");
}

TEST_F(JsonSkinReaderTest, AControlSkinFileThatFailsIsNotReadAgainInTheLoad) {
  // Read for each subcontrol, 200 subcontrols of a failing file of a third of the load's budget
  // would read 2 GB, and the third reading would end the load. Its zero bytes fail it once it is
  // read.
  const std::u16string file = u"C:\\Store\\AppSkins\\Framework.Button\\Big.skn";
  WriteHostFile(file, "");
  // The file holds MaxLoadBytes / 3 zero bytes, which is a third of the load's budget.
  std::filesystem::resize_file(Host(file), Qv::JsonSkinReader::MaxLoadBytes / 3);
  const Json root = SubControl("b", "Framework.Button", "Big", {{"storage", "external"}});
  Json roots = Json::array();
  for (int index = 0; index < 200; ++index) roots.push_back(root);
  ASSERT_EQ(Load({{"controls", Json::array({ControlSkin("Framework.Button", "Big")})},
                  {"skins", Json::array({AppSkin("Default", roots)})}}),
            S_OK);
  ASSERT_EQ(Skin(0).GetRoots().GetCount(), 200u);
  // Even the last subcontrol falls back to the descriptor's own control skin, so the failing file
  // was not read 200 times.
  EXPECT_FALSE(RootControl(0, 199).GetSkin()->IsStoredSeparately()) << "the descriptor's own control skin";
}

TEST_F(JsonSkinReaderTest, FailingControlSkinFilesNamingEachOtherAreEachReadOnce) {
  // Each file names the next twice, falls back to its own control skin the first time and fails
  // after the second: read again each time, the 25 files would be read 2^25 times.
  const Json external = {{"storage", "external"}};
  const int files = 25;
  for (int index = 0; index + 1 < files; ++index) {
    const std::string next = "S" + std::to_string(index + 1);
    Json second = SubControl("b", "Framework.Panel", next, external);
    // A layout given as a string fails the second subcontrol, which makes each file fail after its
    // first subcontrol has fallen back.
    second["layout"] = "broken";
    Write(u"C:\\Store\\AppSkins\\Framework.Panel\\S" + Platform::ToUtf16(std::to_string(index)) + u".skn",
          {{"controls", Json::array({ControlSkin("Framework.Panel", next)})},
           {"lookList", Json::array()},
           {"subControls", {SubControl("a", "Framework.Panel", next, external), second}}});
  }
  // The last file's lookList is not an array, so it fails at once.
  Write(u"C:\\Store\\AppSkins\\Framework.Panel\\S" + Platform::ToUtf16(std::to_string(files - 1)) + u".skn",
        {{"lookList", "broken"}});
  ASSERT_EQ(Load({{"controls", Json::array({ControlSkin("Framework.Panel", "S0")})},
                  {"skins", Json::array({AppSkin("Default", Json::array({SubControl("panel", "Framework.Panel", "S0",
                                                                                      external)}))})}}),
            S_OK);
  EXPECT_FALSE(RootControl(0, 0).GetSkin()->IsStoredSeparately()) << "the descriptor's own control skin";
  // No file was read with success, so the backend keeps no control skins.
  EXPECT_TRUE(backend_.GetControlSkins().empty());
}

TEST_F(JsonSkinReaderTest, TheSkinFilesOfALoadSpendOneControlBudget) {
  // Each skin holds two children of the next: the file's tree costs between a half and the whole
  // of the budget.
  Json controls = Json::array({ControlSkin("Framework.Panel", "15")});
  for (int index = 14; index >= 0; --index) {
    const std::string next = std::to_string(index + 1);
    controls.push_back(
        ControlSkin("Framework.Panel", std::to_string(index),
                    {SubControl("a", "Framework.Panel", next), SubControl("b", "Framework.Panel", next)}));
  }
  Write(u"C:\\Store\\AppSkins\\Night.appskin",
        {{"controls", controls}, {"subControls", Json::array({SubControl("panel", "Framework.Panel", "0")})}});
  const Json night = {{"name", "Night"}};
  // One record of Night fits in the budget.
  ASSERT_EQ(Load({{"skins", {night}}}), S_OK);
  // Two records of Night spend its tree twice, which overruns the budget. The reason is kept in
  // GetLoadError.
  EXPECT_EQ(Load({{"skins", {night, night}}}), E_FAIL);
  EXPECT_EQ(backend_.GetLoadError(), "control tree too large");
}

TEST_F(JsonSkinReaderTest, TheDocumentsOfALoadReadAtMostTheirBudget) {
  // Skin names that differ in case are control skins of their own, found in one file, each read
  // once; the file's zero bytes fail it once it is read, and each falls back to its internal one.
  const std::u16string file = u"C:\\Store\\AppSkins\\Framework.Button\\Big.skn";
  WriteHostFile(file, "");
  std::filesystem::resize_file(Host(file), Qv::JsonSkinReader::MaxLoadBytes / 3);
  const Json external = {{"storage", "external"}};
  const auto document = [&](std::initializer_list<const char*> skins) {
    Json controls = Json::array();
    Json roots = Json::array();
    for (const char* skin : skins) {
      controls.push_back(ControlSkin("Framework.Button", skin));
      roots.push_back(SubControl(skin, "Framework.Button", skin, external));
    }
    return Json{{"controls", controls}, {"skins", Json::array({AppSkin("Default", roots)})}};
  };
  // Big and BIG each read the file once, two thirds of the budget in all, and each falls back to
  // its own internal record.
  ASSERT_EQ(Load(document({"Big", "BIG"})), S_OK);
  EXPECT_TRUE(backend_.GetLoadError().empty());
  // bIG, a third reading, would go past the budget, so the load fails.
  EXPECT_EQ(Load(document({"Big", "BIG", "bIG"})), E_FAIL);
  EXPECT_EQ(backend_.GetLoadError(), "documents of the load too large");
}

TEST_F(JsonSkinReaderTest, DescriptorsAndSkinFilesAreFoundInTheirFolders) {
  Write(u"C:\\Store\\AppSkins\\Application.dsc", {{"name", "FromAppSkins"}});
  backend_.SetRootFolder(Root);
  ASSERT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc"), S_OK);
  EXPECT_EQ(descriptor_->GetName(), u"FromAppSkins");
  Write(u"C:\\Store\\Application.dsc", {{"name", "FromRoot"}});
  // Once written, the root's Application.dsc is chosen over the one in AppSkins.
  ASSERT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc"), S_OK);
  EXPECT_EQ(descriptor_->GetName(), u"FromRoot");
  // A descriptor name that holds path parts is not found. LocateSkinFile finds Application.dsc at
  // the root.
  EXPECT_EQ(Qv::JsonSkinReader::LocateDescriptor(Root, u"..\\Store\\Application.dsc"), u"");
  EXPECT_EQ(Qv::JsonSkinReader::LocateSkinFile(Root, u"Application.dsc"), u"C:\\Store\\Application.dsc");
}

TEST_F(JsonSkinReaderTest, OnlyTheExactRootColonColonNamesTheProgramsResources) {
  // With the root "::", names are not looked for as files; the name is joined onto "::" as it
  // stands.
  EXPECT_EQ(Qv::JsonSkinReader::LocateDescriptor(u"::", u"Application.dsc"), u"::Application.dsc");
  EXPECT_EQ(Qv::JsonSkinReader::LocateImage(u"::", u"driverComboBox.png"), u"::driverComboBox.png");
  backend_.SetRootFolder(u"::");
  ASSERT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc"), S_OK);
  EXPECT_EQ(descriptor_->GetName(), u"Resource Application");
  // Its skin record names the resource NIGHT_APPSKIN.
  ASSERT_EQ(descriptor_->GetSkins().GetCount(), 1u);
  EXPECT_EQ(Skin(0).GetName().Name, u"Night");
  EXPECT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Missing.dsc"), E_FAIL);
  // Only the exact "::" names the program's resources. A trailing backslash or blank makes these
  // roots folders of their own, and the load fails.
  for (const char16_t* root : {u"::\\", u":: "}) {
    SCOPED_TRACE(Platform::ToUtf8(root));
    backend_.SetRootFolder(root);
    EXPECT_EQ(backend_.LoadApplicationDescriptor(descriptor_, u"Application.dsc"), E_FAIL);
  }
}

}  // namespace
}  // namespace QvTests
