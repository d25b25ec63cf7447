// The value types, statuses and enumerations of the GDI+ flat API, with GDI+'s numbers.
#pragma once

#include "Platform/Base/Types.h"

#include <cstdint>

namespace Gdiplus {

// The fixed INT base keeps a status the size of an integer wherever it crosses the flat API.
enum Status : INT {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

using REAL = float;
using GraphicsState = UINT;
using ARGB = uint32_t;
using PixelFormat = INT;

// Only these three formats have names here; a PixelFormat is a plain INT, so any other value still
// passes through the type unchecked.
inline constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
inline constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
inline constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;

// Each value is its own bit, so modes are combined with bitwise or, for example Read with Write.
enum ImageLockMode : UINT {
  ImageLockModeRead = 1,
  ImageLockModeWrite = 2,
  ImageLockModeUserInputBuf = 4,
};

enum Unit : INT {
  UnitWorld = 0,
  UnitDisplay = 1,
  UnitPixel = 2,
  UnitPoint = 3,
  UnitInch = 4,
  UnitDocument = 5,
  UnitMillimeter = 6,
};

enum FillMode : INT { FillModeAlternate = 0, FillModeWinding = 1 };
// Multiply accepts only these two orders: Prepend applies the new matrix before the world
// transform, and Append applies it after.
enum MatrixOrder : INT { MatrixOrderPrepend = 0, MatrixOrderAppend = 1 };
// GdipSetClipRect handles only Replace and Intersect; every other mode returns NotImplemented.
enum CombineMode : INT {
  CombineModeReplace = 0,
  CombineModeIntersect = 1,
  CombineModeUnion = 2,
  CombineModeXor = 3,
  CombineModeExclude = 4,
  CombineModeComplement = 5,
};

// GdipSetSmoothingMode accepts Default through AntiAlias, so Invalid is refused. Fills and strokes
// are antialiased only under HighQuality and AntiAlias.
enum SmoothingMode : INT {
  SmoothingModeInvalid = -1,
  SmoothingModeDefault = 0,
  SmoothingModeHighSpeed = 1,
  SmoothingModeHighQuality = 2,
  SmoothingModeNone = 3,
  SmoothingModeAntiAlias = 4,
};

// GdipSetPixelOffsetMode accepts Default through Half. Every accepted mode except Half and
// HighQuality makes PixelCentreShift return 0.5.
enum PixelOffsetMode : INT {
  PixelOffsetModeInvalid = -1,
  PixelOffsetModeDefault = 0,
  PixelOffsetModeHighSpeed = 1,
  PixelOffsetModeHighQuality = 2,
  PixelOffsetModeNone = 3,
  PixelOffsetModeHalf = 4,
};

// SourceCopy becomes Cairo's SOURCE operator, which replaces what lies under the drawing, and
// SourceOver becomes OVER.
enum CompositingMode : INT { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };

// Bold and Italic are separate bits, so BoldItalic is their or, and Underline and Strikeout are
// further bits that can be or-ed in.
enum FontStyle : INT {
  FontStyleRegular = 0,
  FontStyleBold = 1,
  FontStyleItalic = 2,
  FontStyleBoldItalic = 3,
  FontStyleUnderline = 4,
  FontStyleStrikeout = 8,
};

enum StringFormatFlags : INT {
  StringFormatFlagsNoWrap = 0x00001000,
  StringFormatFlagsMeasureTrailingSpaces = 0x00000800,
};

enum StringTrimming : INT {
  StringTrimmingNone = 0,
  StringTrimmingCharacter = 1,
  StringTrimmingWord = 2,
  StringTrimmingEllipsisCharacter = 3,
  StringTrimmingEllipsisWord = 4,
  StringTrimmingEllipsisPath = 5,
};

// In Draw, text is antialiased under AntiAlias, AntiAliasGridFit and ClearTypeGridFit; under every
// other hint it is drawn aliased.
enum TextRenderingHint : INT {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};

// Filter maps NearestNeighbor to Cairo's nearest filter and both bicubic modes to its best filter;
// every other accepted mode becomes bilinear.
enum InterpolationMode : INT {
  InterpolationModeInvalid = -1,
  InterpolationModeDefault = 0,
  InterpolationModeLowQuality = 1,
  InterpolationModeHighQuality = 2,
  InterpolationModeBilinear = 3,
  InterpolationModeBicubic = 4,
  InterpolationModeNearestNeighbor = 5,
  InterpolationModeHighQualityBilinear = 6,
  InterpolationModeHighQualityBicubic = 7,
};

// GdipFlush ignores the intention, so both values behave the same.
enum FlushIntention : INT { FlushIntentionFlush = 0, FlushIntentionSync = 1 };

// Texture brushes repeat their tile under every mode except Clamp, which leaves transparency
// outside the tile.
enum WrapMode : INT {
  WrapModeTile = 0,
  WrapModeTileFlipX = 1,
  WrapModeTileFlipY = 2,
  WrapModeTileFlipXY = 3,
  WrapModeClamp = 4,
};

// A run of Length characters that starts at index First.
struct CharacterRange {
  INT First;
  INT Length;
};

// Width and Height reach right and down from X and Y; GdipSetClipRect builds the far corner as X +
// Width, Y + Height.
struct Rect {
  INT X;
  INT Y;
  INT Width;
  INT Height;
};

struct RectF {
  REAL X;
  REAL Y;
  REAL Width;
  REAL Height;
};

struct PointF {
  REAL X;
  REAL Y;
};

struct Point {
  INT X;
  INT Y;
};

// Stride is the step in bytes from the start of one row to the start of the next.
struct BitmapData {
  UINT Width;
  UINT Height;
  INT Stride;
  INT PixelFormat;  // a PixelFormat value
  void* Scan0;
  UINT_PTR Reserved;
};

}  // namespace Gdiplus

using GpStatus = Gdiplus::Status;
using GpUnit = Gdiplus::Unit;
using GpFillMode = Gdiplus::FillMode;
using GpMatrixOrder = Gdiplus::MatrixOrder;
using GpRect = Gdiplus::Rect;
using GpRectF = Gdiplus::RectF;
using GpPointF = Gdiplus::PointF;
using GpPoint = Gdiplus::Point;
using GpWrapMode = Gdiplus::WrapMode;

// The flat API passes these classes only by pointer, as handles, so declaring them is enough for
// its signatures.
class GpImage;
class GpBitmap;
class GpGraphics;
class GpBrush;
class GpSolidFill;
class GpPen;
class GpPath;
class GpFontCollection;
class GpFontFamily;
class GpFont;
class GpStringFormat;
class GpRegion;
class GpTexture;
class GpLineGradient;
class GpCachedBitmap;
class GpMatrix;
class GpImageAttributes;
