/*
 * Turns the fields of JSON skin records into colorizers, visual-part descriptors and docking and
 * text placements, and fails with a SkinFormatError on bad values. ReadPartFields reads the sizes
 * first, then the image, colorizer, alpha and mask; MakePart then registers the result under a
 * name or anonymously. The caller's PartLookups locate image and mask files and resolve colorizer
 * values, so this code holds no state of its own.
 */
#include "Device/QvFramework/ControlBase/Storage/JsonSkinRecords.h"

#include "Device/QvFramework/ControlBase/Skin/ResizeType.h"
#include "Device/QvFramework/Utilities/Storage/SkinFormatKeys.h"

#include <string>

namespace Qv::JsonSkinRecords {
namespace {

using namespace JsonSkinFormat;

[[noreturn]] void FailWithText(const char* message, const std::string& text) {
  // The word is added after the message, so a resize word "fit" is reported as "unexpected resize
  // type: fit".
  throw SkinFormatError(CheckFailedId, (message + text).c_str());
}

LONG ReadPartSize(const Json& value) {
  const LONG size = ReadInteger(value);
  // Both ends of the range are allowed: 0 and MaxPartSize pass, while -1 and MaxPartSize + 1 fail.
  if (size < 0 || size > MaxPartSize) Fail("part size out of range");
  return size;
}

LONG ReadImageCorner(const Json& value) {
  const LONG corner = ReadInteger(value);
  // The range is the same as for part sizes, so a corner can lie anywhere from 0 to MaxPartSize
  // inclusive.
  if (corner < 0 || corner > MaxPartSize) Fail("image corner out of range");
  return corner;
}

LONG ReadResizeType(const Json& value) {
  // Words are compared exactly, so a word that differs from a SkinValue only in case is rejected.
  const std::string& word = ReadNarrowString(value);
  if (word == SkinValue::Stretch) return ResizeType::Stretch;
  if (word == SkinValue::Tile) return ResizeType::Tile;
  if (word == SkinValue::Center) return ResizeType::Center;
  // FailWithText never returns, so a function that has no value to return does not fall off its
  // end.
  FailWithText("unexpected resize type: ", word);
}

// An image or mask: its file located, its corner read; the part's size is the area's.
ImageFileSpec ReadImageArea(const Json& record, const Json& file, const std::string& keyX, const std::string& keyY,
                            const PartFields& fields, const char* empty, const char* missing,
                            const PartLookups& lookups) {
  // The name has to be read and found non-empty before the lookup runs, so an empty name fails
  // with the empty message and not the missing one.
  const String name = ReadString(file);
  if (name.IsEmpty()) Fail(empty);
  ImageFileSpec area;
  // How a name that cannot be found is reported is up to the lookup, which gets the missing
  // message to raise.
  area.file = lookups.locateFile(name, missing);
  area.x = ReadImageCorner(Required(record, keyX));
  area.y = ReadImageCorner(Required(record, keyY));
  // The area copies the part's size, so the caller has to fill fields.width and fields.height
  // before calling this.
  area.width = fields.width;
  area.height = fields.height;
  return area;
}

}  // namespace

RCPtr<LColorizer> ReadColorizer(const Json& record, const String& name) {
  // An unknown type fails before "color" is read, so a record with a bad type and no color reports
  // the type.
  const std::string& type = ReadNarrowString(Required(record, SkinKey::Type));
  LONG colorType;
  if (type == SkinValue::Solid) {
    colorType = LColorizer::Color;
  } else if (type == SkinValue::LinearGradient) {
    colorType = LColorizer::LinearGradient;
  } else if (type == SkinValue::RadialGradient) {
    colorType = LColorizer::RadialGradient;
  } else {
    FailWithText("unexpected color type: ", type);
  }
  const RGBAColor color = ReadColor(Required(record, SkinKey::Color));
  // With no "gradientEndColor", the end colour keeps RGBAColor's default, and each absent fraction
  // stays 0.
  RGBAColor endColor;
  float fractions[4] = {};
  if (colorType != LColorizer::Color) {
    if (const Json* end = Optional(record, SkinKey::GradientEndColor)) endColor = ReadColor(*end);
    // The keys are in the order start X, start Y, end X, end Y, which is the order in which the
    // fractions are passed on below.
    const std::string* keys[] = {&SkinKey::GradientStartX, &SkinKey::GradientStartY, &SkinKey::GradientEndX,
                                 &SkinKey::GradientEndY};
    for (int index = 0; index < 4; ++index) {
      if (const Json* fraction = Optional(record, *keys[index])) fractions[index] = ReadFloat(*fraction);
    }
  }
  // Radial gradients are not drawn: the colorizer fills with the start colour.
  const LONG modelType = colorType == LColorizer::LinearGradient ? LColorizer::LinearGradient : LColorizer::Color;
  // "*" skips the named attempt. When CreateNamed returns null, the same values fall through to an
  // anonymous colorizer.
  if (!(name == u"*")) {
    if (RCPtr<LColorizer> named = LColorizer::CreateNamed(name, color, modelType, endColor, fractions[0], fractions[1],
                                                          fractions[2], fractions[3])) {
      return named;
    }
  }
  return LColorizer::Create(color, modelType, endColor, fractions[0], fractions[1], fractions[2], fractions[3]);
}

// The key order here sets which error is raised first: size, resize, image, colorizer, the neither
// check, then the mask.
PartFields ReadPartFields(const Json& record, const PartLookups& lookups) {
  PartFields fields;
  fields.width = ReadPartSize(Required(record, SkinKey::Width));
  fields.height = ReadPartSize(Required(record, SkinKey::Height));
  // Width and height are set before any image or mask is read, because ReadImageArea copies them
  // into each area.
  fields.resizeType = ReadResizeType(Required(record, SkinKey::Resize));
  const Json* imageFile = Optional(record, SkinKey::ImageFile);
  if (imageFile != nullptr) {
    fields.image = ReadImageArea(record, *imageFile, SkinKey::ImageLocX, SkinKey::ImageLocY, fields,
                                 "'imageFile' is defined but empty", "image file could not be found", lookups);
  }
  const Json* colorizer = Optional(record, SkinKey::Colorizer);
  // How the colorizer value becomes a colorizer is chosen by the caller, through the lookup.
  if (colorizer != nullptr) fields.colorizer = lookups.colorizer(*colorizer);
  // The check runs only after both keys have been handled, so an error in the image itself wins
  // over the neither message.
  if (imageFile == nullptr && colorizer == nullptr) Fail(lookups.neitherMessage);
  // Without "colorizerAlphaMod", the modulation stays at 1.0.
  if (const Json* alpha = Optional(record, SkinKey::ColorizerAlphaMod)) fields.alphaModulation = ReadFloat(*alpha);
  if (const Json* maskFile = Optional(record, SkinKey::MaskFile)) {
    fields.mask = ReadImageArea(record, *maskFile, SkinKey::MaskLocX, SkinKey::MaskLocY, fields,
                                "'maskFile' is defined but empty", "mask file could not be found", lookups);
  }
  return fields;
}

RCPtr<LVisualPartDescriptor> MakePart(const String& name, const PartFields& fields, bool anonymousFallback) {
  // A located image file chooses the image overloads; otherwise the part is sized by width and
  // height and filled by its colorizer.
  const bool hasImage = !fields.image.file.IsEmpty();
  if (!(name == u"*")) {
    RCPtr<LVisualPartDescriptor> named =
        hasImage ? LVisualPartDescriptor::GetOrCreateNamed(name, fields.image, fields.resizeType, fields.colorizer,
                                                           fields.alphaModulation, fields.mask)
                 : LVisualPartDescriptor::GetOrCreateNamed(name, fields.colorizer, fields.width, fields.height,
                                                           fields.resizeType, fields.alphaModulation, fields.mask);
    // A null named result is returned as it is unless anonymousFallback is set. With it false, a
    // name that is taken gives null rather than an anonymous part.
    if (named || !anonymousFallback) return named;
  }
  return hasImage ? LVisualPartDescriptor::GetOrCreate(fields.image, fields.resizeType, fields.colorizer,
                                                       fields.alphaModulation, fields.mask)
                  : LVisualPartDescriptor::GetOrCreate(fields.colorizer, fields.width, fields.height, fields.resizeType,
                                                       fields.alphaModulation, fields.mask);
}

DockingSpec ReadDocking(const Json& record) {
  DockingSpec docking;
  // Each entry ties a key to its side bit and its offset member, so one loop fills all four sides.
  const struct {
    const std::string& key;
    LONG side;
    LONG DockingSpec::*offset;
  } sides[] = {
      {SkinKey::OffsetLeft, DockingSpec::Left, &DockingSpec::left},
      {SkinKey::OffsetTop, DockingSpec::Top, &DockingSpec::top},
      {SkinKey::OffsetRight, DockingSpec::Right, &DockingSpec::right},
      {SkinKey::OffsetBottom, DockingSpec::Bottom, &DockingSpec::bottom},
  };
  for (const auto& side : sides) {
    if (const Json* offset = Optional(record, side.key)) {
      // Only sides whose offset key is present are set, so a record with just "offsetLeft" docks
      // the left side only.
      docking.sides |= side.side;
      docking.*side.offset = ReadInteger(*offset);
    }
  }
  if (const Json* width = Optional(record, SkinKey::Width)) docking.width = ReadInteger(*width);
  if (const Json* height = Optional(record, SkinKey::Height)) docking.height = ReadInteger(*height);
  // A width of 0 or less, or none at all, counts as not fixed: "width": 0 gives hasWidth false.
  docking.hasWidth = docking.width > 0;
  docking.hasHeight = docking.height > 0;
  return docking;
}

DockingSpec ReadClientPart(const Json& clientPart, String& partName) {
  partName = ReadString(Required(clientPart, SkinKey::Name));
  DockingSpec docking;
  // Every side is docked here, unlike ReadDocking, so all four offsets must be present and any
  // missing one fails.
  docking.sides = DockingSpec::Left | DockingSpec::Top | DockingSpec::Right | DockingSpec::Bottom;
  docking.left = ReadInteger(Required(clientPart, SkinKey::OffsetLeft));
  docking.top = ReadInteger(Required(clientPart, SkinKey::OffsetTop));
  docking.right = ReadInteger(Required(clientPart, SkinKey::OffsetRight));
  docking.bottom = ReadInteger(Required(clientPart, SkinKey::OffsetBottom));
  return docking;
}

LookTextPlacement ReadTextPlacement(const Json& text) {
  LookTextPlacement placement;
  placement.xAlignment = ReadFloat(Required(text, SkinKey::XAlignment));
  // The pair is split in order: its first value goes to the left offset and its second to the
  // right.
  std::tie(placement.xRelativeLeft, placement.xRelativeRight) = ReadFloatPair(Required(text, SkinKey::XRelOffset));
  std::tie(placement.xAbsoluteLeft, placement.xAbsoluteRight) = ReadIntegerPair(Required(text, SkinKey::XAbsOffset));
  placement.yAlignment = ReadFloat(Required(text, SkinKey::YAlignment));
  std::tie(placement.yRelativeTop, placement.yRelativeBottom) = ReadFloatPair(Required(text, SkinKey::YRelOffset));
  std::tie(placement.yAbsoluteTop, placement.yAbsoluteBottom) = ReadIntegerPair(Required(text, SkinKey::YAbsOffset));
  return placement;
}

}  // namespace Qv::JsonSkinRecords
