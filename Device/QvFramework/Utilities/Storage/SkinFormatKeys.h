// The keys of the skin and application descriptor format, and the words of its enumerated fields,
// as the JSON reader and writer of the skin storage look them up and write them.
//
// Inline variables: each exists once in the program and is constructed before the globals of any
// source file that includes this header, so such globals may use them from construction to
// destruction.
#pragma once

#include <string>

namespace Qv {

namespace SkinKey {

// The keys are sorted by constant name in character-code order, so capitals come before lower
// case. Each string is its constant's name with the first letter lowercased, and every entry here
// keeps both rules.
inline const std::string AbsOffset = "absOffset";
inline const std::string Anchor = "anchor";
inline const std::string Children = "children";
inline const std::string Class = "class";
inline const std::string Client = "client";
inline const std::string ClientPart = "clientPart";
inline const std::string Clip = "clip";
inline const std::string Color = "color";
inline const std::string Colorizer = "colorizer";
inline const std::string ColorizerAlphaMod = "colorizerAlphaMod";
// Colorizers differs from Colorizer only by a final s. Parts, Skins and NonClientLists do the same
// against their singulars, and each one is a separate key.
inline const std::string Colorizers = "colorizers";
inline const std::string Controls = "controls";
inline const std::string CreateParams = "createParams";
inline const std::string Docked = "docked";
inline const std::string Family = "family";
inline const std::string Font = "font";
inline const std::string GradientEndColor = "gradientEndColor";
inline const std::string GradientEndX = "gradientEndX";
inline const std::string GradientEndY = "gradientEndY";
inline const std::string GradientStartX = "gradientStartX";
inline const std::string GradientStartY = "gradientStartY";
inline const std::string Height = "height";
inline const std::string Help = "help";
inline const std::string Id = "id";
inline const std::string ImageFile = "imageFile";
inline const std::string ImageLocX = "imageLocX";
inline const std::string ImageLocY = "imageLocY";
inline const std::string InheritsFromParent = "inheritsFromParent";
// The text is "lOrder", with only the L lowercased. It sorts before Layout because capital O has a
// lower character code than a.
inline const std::string LOrder = "lOrder";
inline const std::string Layout = "layout";
inline const std::string Lcid = "lcid";
inline const std::string Locales = "locales";
inline const std::string LookList = "lookList";
inline const std::string Looks = "looks";
inline const std::string MaskFile = "maskFile";
inline const std::string MaskLocX = "maskLocX";
inline const std::string MaskLocY = "maskLocY";
inline const std::string MaxSize = "maxSize";
inline const std::string MinSize = "minSize";
inline const std::string Name = "name";
inline const std::string NonClientList = "nonClientList";
inline const std::string NonClientLists = "nonClientLists";
inline const std::string OffsetBottom = "offsetBottom";
inline const std::string OffsetLeft = "offsetLeft";
inline const std::string OffsetRight = "offsetRight";
inline const std::string OffsetTop = "offsetTop";
inline const std::string Parent = "parent";
inline const std::string Part = "part";
inline const std::string Parts = "parts";
inline const std::string Position = "position";
inline const std::string Reference = "reference";
inline const std::string RelOffset = "relOffset";
inline const std::string Resize = "resize";
inline const std::string Self = "self";
inline const std::string Size = "size";
inline const std::string SizeIsRelative = "sizeIsRelative";
inline const std::string Skin = "skin";
inline const std::string Skins = "skins";
inline const std::string Storage = "storage";
inline const std::string StringTable = "stringTable";
// Strings follows StringTable because capital T sorts before lower-case s.
inline const std::string Strings = "strings";
inline const std::string Style = "style";
inline const std::string SubControls = "subControls";
inline const std::string Suffixes = "suffixes";
inline const std::string TabStop = "tabStop";
inline const std::string Text = "text";
inline const std::string Type = "type";
inline const std::string Value = "value";
inline const std::string Version = "version";
inline const std::string Visible = "visible";
inline const std::string Width = "width";
// The X and Y keys come in matching pairs with the same suffix: AbsOffset, Alignment, Overflow,
// Placement and RelOffset.
inline const std::string XAbsOffset = "xAbsOffset";
inline const std::string XAlignment = "xAlignment";
inline const std::string XOverflow = "xOverflow";
inline const std::string XPlacement = "xPlacement";
inline const std::string XRelOffset = "xRelOffset";
inline const std::string YAbsOffset = "yAbsOffset";
inline const std::string YAlignment = "yAlignment";
inline const std::string YOverflow = "yOverflow";
inline const std::string YPlacement = "yPlacement";
inline const std::string YRelOffset = "yRelOffset";
inline const std::string ZOrder = "zOrder";

}  // namespace SkinKey

// Words of the enumerated fields: colorizer kinds, storage kinds, create-parameter types, image
// placements and overflow rules.
namespace SkinValue {

// The value words are not sorted. They keep the same first-letter-lowercased spelling as the keys.
inline const std::string Solid = "solid";
inline const std::string LinearGradient = "linearGradient";
inline const std::string RadialGradient = "radialGradient";
inline const std::string Internal = "internal";
inline const std::string External = "external";
inline const std::string Bool = "bool";
inline const std::string Integer = "integer";
inline const std::string Real = "real";
inline const std::string String = "string";
inline const std::string Center = "center";
inline const std::string Stretch = "stretch";
inline const std::string Tile = "tile";
// This has the same text, "clip", as SkinKey::Clip, and only the namespace tells them apart. An
// unqualified Clip is ambiguous where using-directives bring in both namespaces.
inline const std::string Clip = "clip";
inline const std::string Expand = "expand";
inline const std::string Wrap = "wrap";

}  // namespace SkinValue

}  // namespace Qv
