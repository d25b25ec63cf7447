// The back end's single items and listings below the skin root C:\Skins: what a load remembers,
// lists and looks that name items that cannot be loaded, and listings that break off. A program
// of its own, since the skin root stays set.
#include "Device/QvFramework/ControlBase/Storage/JsonSkinStorageBackend.h"

#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/ControlBase/Storage/SkinUtils.h"
#include "Device/QvFramework/ControlBase/Storage/Tests/JsonSkinTestDocuments.h"
#include "Platform/Base/Utf.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace QvTests {
namespace {

using Backend = Qv::JsonSkinStorageBackend;

// A part that loads on its own, with an inline colorizer object. The tests below write it over
// failing files to show that a later load reads the file again.
const Json ColourPart = {
    {"width", 8}, {"height", 6}, {"resize", "tile"}, {"colorizer", {{"type", "solid"}, {"color", "#10203040"}}}};
// The client part's offsets on all four sides, so every side counts as present.
const Json Offsets = {{"offsetLeft", 1}, {"offsetTop", 2}, {"offsetRight", -3}, {"offsetBottom", -4}};

class JsonSkinItemTest : public JsonStoreTest {
 protected:
  // The skin root is set for the whole process, and the item files live below it. The backend's
  // root, C:\Store, is where image names of parts are found; an ASSERT that fails here stops the
  // test before its body runs.
  void SetUp() override {
    JsonStoreTest::SetUp();
    ASSERT_EQ(Qv::SkinUtils::SetSkinRootFolder(u"C:\\Skins"), S_OK);
    backend_.SetRootFolder(u"C:\\Store");
  }

  // The argument gives the folder below SharedComponents and the file name with its extension, as
  // in Parts\Glow.vpt.
  void Item(const std::u16string& folderAndName, const Json& document) const {
    Write(u"C:\\Skins\\SharedComponents\\" + folderAndName, document);
  }

  // update merges extra on top of the look, replacing any key it shares, such as nonClientList or
  // text.
  static Json Look(const char* part, const Json& extra = Json::object()) {
    Json clientPart = Offsets;
    clientPart["name"] = part;
    Json look = {{"clientPart", clientPart}};
    look.update(extra);
    return look;
  }

  // The call is written with its namespace because an unqualified Units inside the class would
  // find this member and call itself.
  static std::vector<std::u16string> Units(const Qv::StringArrayT<WCHAR, char>& names) { return QvTests::Units(names); }
};

TEST_F(JsonSkinItemTest, APartReadsItsFileWithAnInlineColorizerAndImagesBelowTheStoreRoot) {
  Item(u"Parts\\Glow.vpt", ColourPart);
  Json imagePart = {{"width", 4},     {"height", 5},    {"resize", "stretch"},    {"imageFile", "knob.png"},
                    {"imageLocX", 2}, {"imageLocY", 3}, {"maskFile", "mask.png"}, {"maskLocX", 0},
                    {"maskLocY", 1}};
  Item(u"Parts\\Knob.vpt", imagePart);
  // The item's name is the file name without its extension, and the inline colorizer gets a
  // made-up name that starts with '*'.
  const Qv::RCPtr<Qv::LVisualPartDescriptor> glow = backend_.LoadVisualPart(u"Glow");
  ASSERT_TRUE(glow);
  EXPECT_EQ(glow->GetName(), u"Glow");
  EXPECT_EQ(glow->GetWidth(), 8);
  EXPECT_EQ(glow->GetResizeType(), Qv::ResizeType::Tile);
  EXPECT_TRUE(glow->GetColorizer()->GetName().StartsWith(u"*"));
  EXPECT_EQ(glow->GetAlphaModulation(), 1.0f);
  const Qv::RCPtr<Qv::LVisualPartDescriptor> knob = backend_.LoadVisualPart(u"Knob");
  ASSERT_TRUE(knob);
  // Image names resolve below the backend root's Images folder, not below the skin root the part
  // file came from.
  EXPECT_EQ(knob->GetImage().file, u"C:\\Store\\Images\\knob.png");
  EXPECT_EQ(knob->GetImage().x, 2);
  // The image region takes the part's height of 5, since the document gives no size for the image.
  EXPECT_EQ(knob->GetImage().height, 5);
  EXPECT_EQ(knob->GetMask().file, u"C:\\Store\\Images\\mask.png");
  // A loaded part is remembered: asking again returns the same object, not a second copy.
  EXPECT_EQ(backend_.LoadVisualPart(u"Knob").Get(), knob.Get());
}

TEST_F(JsonSkinItemTest, ItemsWithoutFileAreNotRememberedAndFailingFilesAreTriedAgain) {
  // With no file, a load answers null. The next call reads the file once it has been written, so a
  // missing file is not remembered.
  EXPECT_FALSE(backend_.LoadLook(u"Glow"));
  EXPECT_FALSE(backend_.LoadVisualPart(u"Fill"));
  Item(u"Parts\\Fill.vpt", ColourPart);
  Item(u"Looks\\Glow.lkd", Look("Fill"));
  EXPECT_TRUE(backend_.LoadLook(u"Glow"));

  const struct {
    const char* what;
    Json document;
  } failing[] = {
      {"neither", {{"width", 1}, {"height", 1}, {"resize", "tile"}}},
      {"image outside",
       {{"width", 1},
        {"height", 1},
        {"resize", "tile"},
        {"imageFile", "..\\x.png"},
        {"imageLocX", 0},
        {"imageLocY", 0}}},
      {"size", {{"width", 1}, {"height", 70000}, {"resize", "tile"}, {"colorizer", ColourPart["colorizer"]}}},
      {"named colorizer", {{"width", 1}, {"height", 1}, {"resize", "tile"}, {"colorizer", "Blue"}}},
  };
  // Each bad document fails its load. The same name then loads once ColourPart replaces the file,
  // so a file that fails is not remembered either. The cases cover neither a colorizer nor an
  // image, an image path that climbs out of its folder, a height of 70000, and a colorizer given
  // by name.
  for (const auto& c : failing) {
    SCOPED_TRACE(c.what);
    const std::u16string name = u"Bad" + Platform::ToUtf16(c.what);
    Item(u"Parts\\" + name + u".vpt", c.document);
    EXPECT_FALSE(backend_.LoadVisualPart(name.c_str()));
    Item(u"Parts\\" + name + u".vpt", ColourPart);
    EXPECT_TRUE(backend_.LoadVisualPart(name.c_str()));
  }
  // A document cut off in the middle fails like any other bad one.
  WriteHostFile(u"C:\\Skins\\SharedComponents\\Parts\\Broken.vpt", "{\"width\": ");
  EXPECT_FALSE(backend_.LoadVisualPart(u"Broken"));
  // Fill exists, yet names that hold path parts and the empty name are all refused.
  for (const char16_t* name : {u"..\\Parts\\Fill", u"Fill.vpt\\..\\Fill", u""}) {
    SCOPED_TRACE(Platform::ToUtf8(name));
    EXPECT_FALSE(backend_.LoadVisualPart(name));
  }
}

TEST_F(JsonSkinItemTest, ALookNamingAListThatCannotBeLoadedStaysEmptyForItsName) {
  Item(u"Parts\\Fill.vpt", ColourPart);
  Item(u"Looks\\Framed.lkd", Look("Fill", {{"nonClientList", "Frame"}}));
  // Framed fails while its list Frame has no file.
  EXPECT_FALSE(backend_.LoadLook(u"Framed"));
  Item(u"NonClientLists\\Frame.ncl", {{"parts", {{{"name", "Fill"}, {"offsetLeft", 0}}}}});
  EXPECT_TRUE(backend_.LoadNonClientList(u"Frame"));
  // Loading Frame later does not help: Framed's failure is kept for its name, so it stays empty.
  EXPECT_FALSE(backend_.LoadLook(u"Framed"));
}

// A missing part would otherwise leave a docked part without part in the list or look.
TEST_F(JsonSkinItemTest, AListOrLookNamingAPartThatCannotBeLoadedIsEmptyAndRemembered) {
  // Frame's second docked part, Bare's client part and Labelled's text foreground all name Edge,
  // which has no file yet.
  Item(u"Parts\\Fill.vpt", ColourPart);
  Item(u"NonClientLists\\Frame.ncl", {{"parts", {{{"name", "Fill"}, {"offsetLeft", 0}}, {{"name", "Edge"}}}}});
  Item(u"Looks\\Bare.lkd", Look("Edge"));
  Json text = {{"xAlignment", 0},          {"xRelOffset", {0.0, 1.0}}, {"xAbsOffset", {7, -16}}, {"yAlignment", 0.5},
               {"yRelOffset", {0.0, 1.0}}, {"yAbsOffset", {0, 0}},     {"part", "Edge"}};
  Item(u"Looks\\Labelled.lkd", Look("Fill", {{"text", text}}));
  EXPECT_FALSE(backend_.LoadNonClientList(u"Frame"));
  EXPECT_FALSE(backend_.LoadLook(u"Bare"));
  EXPECT_FALSE(backend_.LoadLook(u"Labelled"));
  Item(u"Parts\\Edge.vpt", ColourPart);
  // Once Edge.vpt exists, Edge itself loads, but Frame and Bare keep their remembered empty
  // results.
  EXPECT_FALSE(backend_.LoadNonClientList(u"Frame"));
  EXPECT_FALSE(backend_.LoadLook(u"Bare"));
  EXPECT_TRUE(backend_.LoadVisualPart(u"Edge"));
}

TEST_F(JsonSkinItemTest, ALookReadsItsClientPartListAndText) {
  Item(u"Parts\\Fill.vpt", ColourPart);
  Item(u"NonClientLists\\Frame.ncl", {{"parts", {{{"name", "Fill"}, {"offsetLeft", 0}, {"width", 3}}}}});
  Json text = {{"xAlignment", 0.5},        {"xRelOffset", {0.0, 1.0}}, {"xAbsOffset", {7, -16}}, {"yAlignment", 0.5},
               {"yRelOffset", {0.0, 1.0}}, {"yAbsOffset", {0, 0}},     {"part", "Fill"}};
  Item(u"Looks\\Full.lkd", Look("Fill", {{"nonClientList", "Frame"}, {"text", text}}));
  const Qv::RCPtr<Qv::LLookDescriptorBase> look = backend_.LoadLook(u"Full");
  ASSERT_TRUE(look);
  // All four offsets come from Offsets, so the client part docks on every side, with right -3, and
  // is fixed in neither width nor height.
  const Qv::DockingSpec& client = look->GetClientPart()->GetDocking();
  EXPECT_EQ(client.sides, 15);
  EXPECT_EQ(client.right, -3);
  EXPECT_FALSE(client.hasWidth || client.hasHeight);
  EXPECT_EQ(look->GetNonClientList()->GetName(), u"Frame");
  // The docked part's width of 3 fixes its width.
  EXPECT_TRUE(look->GetNonClientList()->GetDockedParts().GetAt(0)->GetDocking().hasWidth);
  EXPECT_EQ(look->GetTextDescriptor()->GetPlacement().xAbsoluteRight, -16);
  EXPECT_EQ(look->GetTextDescriptor()->GetForegroundPart()->GetName(), u"Fill");
}

TEST_F(JsonSkinItemTest, ListingsNameTheStoredItemsByTheirExactExtension) {
  // Only names ending in the exact lowercase ".png" count. b.PNG, c.png.txt, a file that is only
  // ".png" and a folder called folder.png are left out.
  Place(u"C:\\Skins\\Images\\a.png");
  Place(u"C:\\Skins\\Images\\b.PNG");
  Place(u"C:\\Skins\\Images\\c.png.txt");
  Place(u"C:\\Skins\\Images\\.png");
  MakeFolder(u"C:\\Skins\\Images\\folder.png");
  Place(u"C:\\Skins\\SharedComponents\\Images\\a.png");
  Place(u"C:\\Skins\\SharedComponents\\Images\\Z.png");
  Place(u"C:\\Skins\\SharedComponents\\Looks\\Glow.lkd");
  Place(u"C:\\Skins\\SharedComponents\\Looks\\Glow.ncl");
  Place(u"C:\\Skins\\SharedComponents\\NonClientLists\\Frame.ncl");
  Place(u"C:\\Skins\\SharedComponents\\Parts\\a.b.vpt");
  // The skin root's Images and SharedComponents\Images are merged. a.png stands in both but is
  // listed once, and the names are sorted with 'Z' before 'a', as in byte order.
  EXPECT_EQ(Units(backend_.GetImageNames()), (std::vector<std::u16string>{u"Z.png", u"a.png"}));
  // Glow.ncl in the Looks folder is not a look, because only the exact .lkd extension counts
  // there.
  EXPECT_EQ(Units(backend_.GetLookNames()), (std::vector<std::u16string>{u"Glow"}));
  EXPECT_EQ(Units(backend_.GetNonClientListNames()), (std::vector<std::u16string>{u"Frame"}));
  // Only the last extension is taken off, so a.b.vpt is named a.b.
  EXPECT_EQ(Units(backend_.GetVisualPartNames()), (std::vector<std::u16string>{u"a.b"}));
  // A folder that does not exist lists as empty and raises nothing.
  EXPECT_EQ(Units(Backend::ListFiles(u"C:\\Skins\\Missing", u".png", true)), std::vector<std::u16string>{});
  // a.png is found in the skin root's Images before SharedComponents\Images. Names not found, or
  // holding path parts, give the empty path.
  EXPECT_EQ(backend_.GetImageFilePath(u"a.png"), u"C:\\Skins\\Images\\a.png");
  EXPECT_EQ(backend_.GetImageFilePath(u"Z.png"), u"C:\\Skins\\SharedComponents\\Images\\Z.png");
  EXPECT_EQ(backend_.GetImageFilePath(u"none.png"), u"");
  EXPECT_EQ(backend_.GetImageFilePath(u"..\\Images\\a.png"), u"");
}

// ListFiles raises what breaks a listing; the entry points answer what they could list.
TEST_F(JsonSkinItemTest, AListingThatBreaksOffAnswersWhatWasListed) {
  // Images and Looks are made as files where folders are expected, so listing them breaks off.
  Place(u"C:\\Skins\\Images");
  Place(u"C:\\Skins\\SharedComponents\\Images\\shared.png");
  Place(u"C:\\Skins\\SharedComponents\\Looks");
  EXPECT_THROW(Backend::ListFiles(u"C:\\Skins\\Images", u".png", true), std::filesystem::filesystem_error);
  // The images of SharedComponents are still answered, though the skin root's own Images could not
  // be listed.
  EXPECT_EQ(Units(backend_.GetImageNames()), (std::vector<std::u16string>{u"shared.png"}));
  EXPECT_EQ(Units(backend_.GetLookNames()), std::vector<std::u16string>{});
}

TEST_F(JsonSkinItemTest, ReadFileGivesTheBytesOrFails) {
  WriteHostFile(u"C:\\Skins\\data.bin", std::string("a\0b", 3));
  // All the bytes come back, the zero byte among them.
  EXPECT_EQ(Backend::ReadFile(u"C:\\Skins\\data.bin"), (std::vector<unsigned char>{'a', 0, 'b'}));
  // A missing file, a folder and the empty path all raise runtime_error, with one message for all
  // three.
  for (const char16_t* path : {u"C:\\Skins\\missing.bin", u"C:\\Skins", u""}) {
    SCOPED_TRACE(Platform::ToUtf8(path));
    try {
      Backend::ReadFile(path);
      ADD_FAILURE() << "read";
    } catch (const std::runtime_error& error) {
      EXPECT_STREQ(error.what(), "failed to read file");
    }
  }
}

}  // namespace
}  // namespace QvTests
