/*
 * Tests LVisualPartDescriptor: interning of image and colour parts with and without names, the
 * requests that are refused, exact-case renaming, the text form, descriptors made from bitmaps,
 * the single visual part each descriptor hands out, registry order after parts are made, and how
 * Find and GetNames use an ISkinItemLoader. The fixture comes from VisualPartTest, whose Image
 * helper and kSheet sheet the image tests use. Solid makes the plain-colour colorizers that the
 * colour parts need.
 */
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/LookDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/TestText.h"
#include "Device/QvFramework/ControlBase/Skin/Tests/VisualPartTest.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPart.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace QvTests {
namespace {

using Qv::ImageFileSpec;
using Qv::LColorizer;
using Qv::LVisualPartDescriptor;
using Qv::RCPtr;
using Qv::RGBAColor;
using Descriptor = RCPtr<LVisualPartDescriptor>;
using String = LVisualPartDescriptor::String;

// Requests a colour-mode colorizer with zero for its remaining settings.
RCPtr<LColorizer> Solid(float red, float green, float blue, float alpha = 1.0f) {
  return LColorizer::Create(RGBAColor(red, green, blue, alpha), LColorizer::Color, RGBAColor(), 0, 0, 0, 0);
}

class VisualPartDescriptorTest : public VisualPartTest {};

TEST_F(VisualPartDescriptorTest, EqualContentUnderTwoNamesIsTwoEntriesAndAnUnnamedRequestFindsOne) {
  const ImageFileSpec image = Image(kSheet, 30, 5, 10, 20);
  const Descriptor first = LVisualPartDescriptor::GetOrCreateNamed(u"first", image, Qv::Stretch, {}, 1.0f, {});
  const Descriptor second = LVisualPartDescriptor::GetOrCreateNamed(u"second", image, Qv::Stretch, {}, 1.0f, {});
  ASSERT_TRUE(first);
  ASSERT_TRUE(second);
  EXPECT_NE(first, second);
  EXPECT_EQ(LVisualPartDescriptor::GetRegistry().GetCount(), 2u);
  // An unnamed request of equal content joins one of the two named entries rather than adding a
  // third.
  const Descriptor unnamed = LVisualPartDescriptor::GetOrCreate(image, Qv::Stretch, {}, 1.0f, {});
  EXPECT_TRUE(unnamed == first || unnamed == second);
  EXPECT_EQ(LVisualPartDescriptor::GetRegistry().GetCount(), 2u);
  EXPECT_EQ(first->GetWidth(), 10) << "an image's descriptor takes the image's size";
  EXPECT_EQ(first->GetHeight(), 20);
}

TEST_F(VisualPartDescriptorTest, NamedRequestsGiveTheEntryOfEqualContentOrNothing) {
  const RCPtr<LColorizer> red = Solid(1, 0, 0);
  // Anonymous entries get names that start with '*'.
  const Descriptor anonymous = LVisualPartDescriptor::GetOrCreate(red, 8, 4, Qv::Stretch, 1.0f, {});
  ASSERT_TRUE(anonymous);
  EXPECT_EQ(anonymous->GetName().GetCString()[0], u'*');
  const Descriptor named = LVisualPartDescriptor::GetOrCreateNamed(u"Button", red, 8, 4, Qv::Stretch, 1.0f, {});
  EXPECT_EQ(named, anonymous) << "the anonymous entry takes the name";
  EXPECT_EQ(Text(named->GetName()), u"Button");
  // Each request is made while "Button" holds red, 8 by 4, alpha 1. A different size or alpha
  // under that name, an empty name, a '*' name, a missing colorizer, or an image with no file all
  // give nothing.
  const struct {
    const char* what;
    Descriptor descriptor;
  } refused[] = {
      {"another size under the name",
       LVisualPartDescriptor::GetOrCreateNamed(u"Button", red, 9, 4, Qv::Stretch, 1.0f, {})},
      {"another alpha under the name",
       LVisualPartDescriptor::GetOrCreateNamed(u"Button", red, 8, 4, Qv::Stretch, 0.5f, {})},
      {"an empty name", LVisualPartDescriptor::GetOrCreateNamed(u"", red, 8, 4, Qv::Stretch, 1.0f, {})},
      {"an anonymous name", LVisualPartDescriptor::GetOrCreateNamed(u"*x", red, 8, 4, Qv::Stretch, 1.0f, {})},
      {"no colorizer", LVisualPartDescriptor::GetOrCreateNamed(u"Plain", {}, 8, 4, Qv::Stretch, 1.0f, {})},
      {"an image without file",
       LVisualPartDescriptor::GetOrCreateNamed(u"Plain", Image(u"", 1, 1, 2, 2), Qv::Stretch, red, 1.0f, {})},
      {"an unnamed image without file", LVisualPartDescriptor::GetOrCreate(ImageFileSpec(), Qv::Stretch, red, 1, {})},
      {"an unnamed part without colorizer", LVisualPartDescriptor::GetOrCreate({}, 8, 4, Qv::Stretch, 1.0f, {})},
  };
  for (const auto& r : refused) {
    SCOPED_TRACE(r.what);
    EXPECT_FALSE(r.descriptor);
  }
  // None of the refused requests registered anything.
  EXPECT_EQ(LVisualPartDescriptor::GetRegistry().GetCount(), 1u);
  // In float, 1.0f + 1e-7f rounds to the next float above 1, so the alphas are truly unequal and
  // only the tolerance makes them match.
  EXPECT_EQ(LVisualPartDescriptor::GetOrCreateNamed(u"Button", red, 8, 4, Qv::Stretch, 1.0f + 1e-7f, {}), named)
      << "alphas closer than the tolerance are one";
}

TEST_F(VisualPartDescriptorTest, RenameComparesNamesExactly) {
  const RCPtr<LColorizer> red = Solid(1, 0, 0);
  const Descriptor knob = LVisualPartDescriptor::GetOrCreateNamed(u"Knob", red, 8, 4, Qv::Stretch, 1.0f, {});
  const Descriptor slider = LVisualPartDescriptor::GetOrCreateNamed(u"Slider", red, 8, 5, Qv::Stretch, 1.0f, {});
  const struct {
    const char16_t* from;
    const char16_t* to;
    QVRESULT result;
    const char16_t* knobName;
  } cases[] = {
      {u"Knob", u"Slider", E_INVALIDARG, u"Knob"}, {u"Knob", u"", E_INVALIDARG, u"Knob"},
      {u"Knob", u"*Knob", E_INVALIDARG, u"Knob"},  {u"knob", u"Dial", E_FAIL, u"Knob"},
      {u"Knob", u"KNOB", S_OK, u"KNOB"},           {u"KNOB", u"slider", S_OK, u"slider"},
  };
  // The cases run in order, so each sees the name left by the one before. "Slider" is taken, empty
  // and '*' names are refused, and "knob" is not found because the case differs. "KNOB" and then
  // "slider" succeed, since "slider" differs from "Slider" in case.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << String(c.from).ToNarrow().GetCString() << " to "
                                    << String(c.to).ToNarrow().GetCString());
    EXPECT_EQ(LVisualPartDescriptor::Rename(c.from, c.to), c.result);
    EXPECT_EQ(Text(knob->GetName()), c.knobName);
  }
  // Find with false consults only the registry and compares names exactly.
  EXPECT_EQ(LVisualPartDescriptor::Find(u"slider", false), knob);
  EXPECT_EQ(LVisualPartDescriptor::Find(u"Slider", false), slider);
}

TEST_F(VisualPartDescriptorTest, TextFormShowsImageSizeTypeColorizerAlphaAndMask) {
  const RCPtr<LColorizer> red =
      LColorizer::CreateNamed(u"Red", RGBAColor(1, 0, 0, 1), LColorizer::Color, RGBAColor(), 0, 0, 0, 0);
  const Descriptor tinted = LVisualPartDescriptor::GetOrCreate(Image(kSheet, 30, 5, 10, 20), Qv::Tile, red, 0.1f,
                                                               Image(u"C:/Skins/Mask.png", 1, 2, 3, 4));
  // The image shows as its file name without the folder, then its numbers, the size, the type (1
  // for Tile), the colorizer's name, the alpha as a float shown at double precision, and the mask
  // in the same form. The mask's Image(…, 1, 2, 3, 4) appears as 2:1:6:4.
  EXPECT_EQ(Text(tinted->ToString()), u"Sheet.png:5:30:25:40:10:20:1:Red:0.10000000149011611938:Mask.png:2:1:6:4");
  EXPECT_EQ(Text(tinted->GetName()), u"*" + Text(tinted->ToString()));
  const Descriptor plain = LVisualPartDescriptor::GetOrCreate(red, 8, 4, Qv::Center, 1.0f, {});
  // A part with no image has an empty file and zeros, the type 2 for Center, and an empty mask.
  EXPECT_EQ(Text(plain->ToString()), u":0:0:0:0:8:4:2:Red:1::0:0:0:0");
}

TEST_F(VisualPartDescriptorTest, BitmapsGiveDescriptorsOfTheirPictureOrOfThemselves) {
  // A piece cut from the cached sheet gives a descriptor that records the image's file spec and is
  // not bitmap-backed, so an equal spec request finds the same entry.
  const Qv::ConstRCPtr<Qv::LBitmap> cut = Qv::LBitmap::GetCachedBitmap(kSheet)->GetSubBitmap(30, 5, 10, 20);
  const Descriptor fromPicture = LVisualPartDescriptor::GetOrCreate(cut, Qv::Stretch, 1.0f, {});
  ASSERT_TRUE(fromPicture);
  EXPECT_FALSE(fromPicture->IsBitmapBacked());
  EXPECT_TRUE(fromPicture->GetImage().Equals(Image(kSheet, 30, 5, 10, 20)));
  EXPECT_EQ(fromPicture->GetImageBitmap(), cut);
  EXPECT_EQ(LVisualPartDescriptor::GetOrCreate(Image(kSheet, 30, 5, 10, 20), Qv::Stretch, {}, 1.0f, {}), fromPicture);

  const RCPtr<LColorizer> blue = Solid(0, 0, 1);
  const Qv::ConstRCPtr<Qv::LBitmap> made = Qv::LBitmap::CreateColorizedBitmap(blue, 1.0f, 6, 3);
  // A bitmap made by colorizing is kept as the bitmap itself, together with its colorizer and
  // size.
  const Descriptor backed = LVisualPartDescriptor::GetOrCreate(made, Qv::Tile, 1.0f, {});
  ASSERT_TRUE(backed);
  EXPECT_TRUE(backed->IsBitmapBacked());
  EXPECT_EQ(backed->GetColorizer(), blue);
  EXPECT_EQ(backed->GetWidth(), 6);
  EXPECT_EQ(LVisualPartDescriptor::GetOrCreate(made, Qv::Tile, 1.0f, {}), backed);
  const Qv::ConstRCPtr<Qv::LBitmap> twin = Qv::LBitmap::CreateColorizedBitmap(blue, 1.0f, 6, 3);
  // Bitmap-backed entries match by bitmap object, so an equal twin gets its own entry.
  EXPECT_NE(LVisualPartDescriptor::GetOrCreate(twin, Qv::Tile, 1.0f, {}), backed) << "another bitmap object";
  // The text form starts with the bitmap's address in hex, followed by the size and the type.
  EXPECT_EQ(
      Text(backed->ToString()).find(Text(String::Format(u"%I64X:6:3:1:", reinterpret_cast<uintptr_t>(made.Get())))),
      0u);
  // A null bitmap gives no descriptor.
  EXPECT_FALSE(LVisualPartDescriptor::GetOrCreate(Qv::ConstRCPtr<Qv::LBitmap>(), Qv::Tile, 1.0f, {}));
}

TEST_F(VisualPartDescriptorTest, OnePartPerDescriptorWhileHeldThenANewOne) {
  const Descriptor descriptor = LVisualPartDescriptor::GetOrCreate(Solid(0, 1, 0), 5, 5, Qv::Stretch, 1.0f, {});
  // The count before any part exists, used as the baseline for the checks below.
  const LONG unheld = descriptor->GetRefCount();
  RCPtr<Qv::LVisualPart> part = descriptor->GetVisualPart();
  ASSERT_TRUE(part);
  EXPECT_EQ(descriptor->GetVisualPart(), part);
  EXPECT_EQ(part->GetDescriptor(), descriptor);
  // Holding a part adds exactly one reference to the descriptor.
  EXPECT_EQ(descriptor->GetRefCount(), unheld + 1) << "the part holds its descriptor";
  part = nullptr;
  EXPECT_EQ(descriptor->GetRefCount(), unheld) << "the part went with its last outside holder";
  // The earlier part is gone, so this call makes a new one, which again holds the descriptor.
  part = descriptor->GetVisualPart();
  EXPECT_TRUE(part);
  EXPECT_EQ(descriptor->GetRefCount(), unheld + 1) << "a new part";
}

TEST_F(VisualPartDescriptorTest, LoadingAPictureKeepsTheRegistrySorted) {
  const ImageFileSpec image = Image(kSheet, 30, 5, 10, 20);
  std::vector<Descriptor> named;
  for (const char16_t* name : {u"A", u"B", u"C", u"D"}) {
    named.push_back(LVisualPartDescriptor::GetOrCreateNamed(name, image, Qv::Stretch, {}, 1.0f, {}));
  }
  // Parts made in another order than the registry's load the picture into some entries only.
  const RCPtr<Qv::LVisualPart> d = named[3]->GetVisualPart();
  const RCPtr<Qv::LVisualPart> b = named[1]->GetVisualPart();
  const auto& registry = LVisualPartDescriptor::GetRegistry();
  // Entries must not be strictly out of order; equal neighbours are allowed.
  for (ULONG i = 0; i + 1 < registry.GetCount(); ++i) {
    EXPECT_FALSE(registry.GetAt(i + 1)->IsLessThan(registry.GetAt(i))) << "entries " << i << " and " << i + 1;
  }
  // A later insertion must still find its place, and Find must still reach it by name.
  const Descriptor e = LVisualPartDescriptor::GetOrCreateNamed(u"E", image, Qv::Stretch, {}, 1.0f, {});
  EXPECT_EQ(LVisualPartDescriptor::Find(u"E", false), e);
  EXPECT_EQ(registry.GetCount(), 5u);
  for (ULONG i = 0; i + 1 < registry.GetCount(); ++i) {
    EXPECT_FALSE(registry.GetAt(i + 1)->IsLessThan(registry.GetAt(i))) << "entries " << i << " and " << i + 1;
  }
}

// Records every name it is asked to load and gives a part only for "Stored". Its listed names
// include "Alpha", which is also registered, and the lower-case "b".
class StoredParts : public Qv::ISkinItemLoader {
 public:
  RCPtr<LVisualPartDescriptor> LoadVisualPart(const String& name) override {
    loaded.push_back(Text(name));
    if (name != u"Stored") return {};
    return LVisualPartDescriptor::GetOrCreateNamed(name, Solid(1, 1, 0), 3, 3, Qv::Stretch, 1.0f, {});
  }
  void GetVisualPartNames(Qv::StringArrayT<WCHAR, char>& names) override {
    names.Add(u"Stored");
    names.Add(u"Alpha");
    names.Add(u"b");
  }
  RCPtr<Qv::LNonClientList> LoadNonClientList(const String&) override { return {}; }
  void GetNonClientListNames(Qv::StringArrayT<WCHAR, char>&) override {}
  RCPtr<Qv::LLookDescriptorBase> LoadLook(const String&) override { return {}; }
  void GetLookNames(Qv::StringArrayT<WCHAR, char>&) override {}
  std::vector<std::u16string> loaded;
};

TEST_F(VisualPartDescriptorTest, FindLoadsFromStorageOnlyWhenAskedAndNamesJoinStoredOnes) {
  const Descriptor alpha = LVisualPartDescriptor::GetOrCreateNamed(u"Alpha", Solid(1, 0, 0), 2, 2, Qv::Tile, 1, {});
  const Descriptor anonymous = LVisualPartDescriptor::GetOrCreate(Solid(0, 0, 1), 2, 2, Qv::Tile, 1.0f, {});
  // Without a loader, asking to load finds nothing.
  EXPECT_FALSE(LVisualPartDescriptor::Find(u"Stored", true)) << "no loader yet";
  StoredParts storage;
  Qv::ISkinItemLoader::Set(&storage);
  EXPECT_FALSE(LVisualPartDescriptor::Find(u"Stored", false));
  // Find with false never calls the loader.
  EXPECT_TRUE(storage.loaded.empty());
  const Descriptor stored = LVisualPartDescriptor::Find(u"Stored", true);
  ASSERT_TRUE(stored);
  EXPECT_EQ(LVisualPartDescriptor::Find(u"Stored", true), stored);
  // The second Find answers from the registry without loading again.
  EXPECT_EQ(storage.loaded.size(), 1u) << "registered once loaded";
  EXPECT_EQ(LVisualPartDescriptor::Find(u"Alpha", true), alpha);
  Qv::StringArrayT<WCHAR, char> names;
  // Registered and stored names are joined with "Alpha" listed once, in code-unit order, so
  // "Stored" comes before "b". The anonymous entry is left out.
  EXPECT_EQ(LVisualPartDescriptor::GetNames(names, false), 3u);
  std::vector<std::u16string> listed;
  for (ULONG i = 0; i < names.GetCount(); ++i) listed.push_back(Text(names.GetAt(i)));
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Alpha", u"Stored", u"b"}));
  // With true, the anonymous entry's name is included as well.
  EXPECT_EQ(LVisualPartDescriptor::GetNames(names, true), 4u);
  EXPECT_EQ(Text(names.GetAt(0)), Text(anonymous->GetName())) << "'*' sorts first";
  // The loader is a local object, so it is unset before it is destroyed.
  Qv::ISkinItemLoader::Set(nullptr);
}

}  // namespace
}  // namespace QvTests
