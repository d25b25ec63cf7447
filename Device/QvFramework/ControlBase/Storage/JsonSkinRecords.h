// The fields of the JSON skin records that the document reader and the single-item loads share:
// colorizers, visual parts, docked parts, a look's client part and its text placement. Each reads
// its keys in the format's order and raises as JsonSkinFormat says; names that refer to other
// records are resolved by the caller, which gives the reading the lookups it needs.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/DockedPart.h"
#include "Device/QvFramework/ControlBase/Skin/ImageFileArea.h"
#include "Device/QvFramework/ControlBase/Skin/LookTextDescriptor.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"
#include "Device/QvFramework/ControlBase/Storage/JsonSkinFormat.h"

#include <functional>

namespace Qv::JsonSkinRecords {

using Json = JsonSkinFormat::Json;
using String = StringT<WCHAR, char>;

// "type", "color" and, for gradients, "gradientEndColor" and the four fractions into a colorizer:
// named when name is neither "*" nor taken with another fill, else anonymous.
RCPtr<LColorizer> ReadColorizer(const Json& record, const String& name);

struct PartFields {
  LONG width = 0;
  LONG height = 0;
  LONG resizeType = 0;
  // The image's location and area; no file without "imageFile".
  ImageFileSpec image;
  RCPtr<LColorizer> colorizer;
  float alphaModulation = 1.0f;
  ImageFileSpec mask;
};

// How a part record's names become what the part uses: the location of an image or mask file
// name (raising its "could not be found" message when there is none; missing names it), and
// the colorizer a "colorizer" value stands for.
struct PartLookups {
  std::function<String(const String& file, const char* missing)> locateFile;
  std::function<RCPtr<LColorizer>(const Json& colorizer)> colorizer;
  // The message of a part with neither image nor colorizer.
  const char* neitherMessage;
};

// The fields of a part record but its name, checked in the format's order: a size or an image or
// mask corner outside 0 to MaxPartSize, an unknown resize word, an empty image or mask name and a
// part with neither image nor colorizer fail.
PartFields ReadPartFields(const Json& record, const PartLookups& lookups);
// A registered descriptor of the fields: named unless name is "*"; when the name is "*" or taken,
// anonymous where allowed. Null when it cannot be made.
RCPtr<LVisualPartDescriptor> MakePart(const String& name, const PartFields& fields, bool anonymousFallback);

// The sides and offsets present in a docked-part record, and a width or height above 0 as fixed.
DockingSpec ReadDocking(const Json& record);
// A look's "clientPart": its part name (out) and its four required offsets, every side docked.
DockingSpec ReadClientPart(const Json& clientPart, String& partName);
// A look's "text" object but its "part": the placement and alignments.
LookTextPlacement ReadTextPlacement(const Json& text);

}  // namespace Qv::JsonSkinRecords
