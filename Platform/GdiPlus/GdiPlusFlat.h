// The GDI+ flat API over Cairo: what the renderers call, with GDI+'s statuses. Bitmaps hold
// 32bppARGB pixels, which are not premultiplied; Cairo draws premultiplied, so pixels are
// converted wherever they cross between the two.
#pragma once

#include "Platform/GdiPlus/GdiPlusTypes.h"
#include "Platform/Win32/Windows/Gdi.h"

struct IStream;

// Images and bitmaps. A bitmap needs a width and a height of at least 1.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap);
// PNG from the stream's position on, decoded at once (the stream is not kept): every colour type and
// bit depth, transparency chunks and interlacing, 16-bit channels scaled to 8, no gamma correction.
// UnknownImageFormat for bytes that are no PNG; InvalidParameter for a damaged PNG and, before its
// pixels are allocated, for one of more than 16384 pixels a side or too few bytes for its size.
GpStatus GdipCreateBitmapFromStream(IStream* stream, GpBitmap** bitmap);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipGetImageBounds(GpImage* image, GpRectF* bounds, GpUnit* unit);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB color);
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB* color);
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, Gdiplus::PixelFormat format,
                            Gdiplus::BitmapData* data);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, Gdiplus::BitmapData* data);
// A bitmap for drawing into the graphics' device: here always 32bppARGB.
GpStatus GdipCreateBitmapFromGraphics(INT width, INT height, GpGraphics* graphics, GpBitmap** bitmap);
// A top-down 32-bit DIB section of the bitmap laid over the background, premultiplied as GDI keeps
// it. The caller deletes it with DeleteObject.
GpStatus GdipCreateHBITMAPFromBitmap(GpBitmap* bitmap, HBITMAP* result, Gdiplus::ARGB background);
// A copy of the bitmap for drawing 1:1 (scale and rotation of the world transform ignored).
GpStatus GdipCreateCachedBitmap(GpBitmap* bitmap, GpGraphics* graphics, GpCachedBitmap** cached);
GpStatus GdipDeleteCachedBitmap(GpCachedBitmap* cached);

// Graphics and their state.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
// Graphics of a window's client area or of a device context's pixels (Win32Error for the screen's
// device context and for handles that name nothing). A null window is the screen, whose graphics
// draws nothing. A window shows what was drawn at GdipFlush and at
// GdipDeleteGraphics.
GpStatus GdipCreateFromHWND(HWND window, GpGraphics** graphics);
GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipFlush(GpGraphics* graphics, Gdiplus::FlushIntention intention);
// Every graphics has 96 pixels per inch.
GpStatus GdipGetDpiX(GpGraphics* graphics, Gdiplus::REAL* dpi);
GpStatus GdipGetDpiY(GpGraphics* graphics, Gdiplus::REAL* dpi);
GpStatus GdipSetInterpolationMode(GpGraphics* graphics, Gdiplus::InterpolationMode mode);
GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, Gdiplus::TextRenderingHint hint);
GpStatus GdipGraphicsClear(GpGraphics* graphics, Gdiplus::ARGB color);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, Gdiplus::SmoothingMode mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, Gdiplus::PixelOffsetMode mode);
GpStatus GdipSetCompositingMode(GpGraphics* graphics, Gdiplus::CompositingMode mode);
GpStatus GdipResetWorldTransform(GpGraphics* graphics);
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, Gdiplus::REAL dx, Gdiplus::REAL dy, GpMatrixOrder order);
GpStatus GdipScaleWorldTransform(GpGraphics* graphics, Gdiplus::REAL sx, Gdiplus::REAL sy, GpMatrixOrder order);
// The clip rectangle is in world coordinates under the transform current at the call. A corner
// farther than 2^22 device pixels from the origin is ValueOverflow, the clip staying as it was.
GpStatus GdipSetClipRect(GpGraphics* graphics, Gdiplus::REAL x, Gdiplus::REAL y, Gdiplus::REAL width,
                         Gdiplus::REAL height, Gdiplus::CombineMode mode);
GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, Gdiplus::CombineMode mode);
GpStatus GdipResetClip(GpGraphics* graphics);
// Saves the transform, the clip and the modes; restoring a state drops it and every state saved
// after it. An unknown token is InvalidParameter.
GpStatus GdipSaveGraphics(GpGraphics* graphics, Gdiplus::GraphicsState* state);
GpStatus GdipRestoreGraphics(GpGraphics* graphics, Gdiplus::GraphicsState state);

// Brushes and pens.
GpStatus GdipCreateSolidFill(Gdiplus::ARGB color, GpSolidFill** brush);
// Texture brushes tile a rectangle of the image from the world origin; the rectangle must lie in
// the image (OutOfMemory otherwise, as GDI+ answers). Image attributes are not used.
GpStatus GdipCreateTexture(GpImage* image, GpWrapMode wrap, GpTexture** texture);
GpStatus GdipCreateTexture2I(GpImage* image, GpWrapMode wrap, INT x, INT y, INT width, INT height,
                             GpTexture** texture);
GpStatus GdipCreateTextureIA(GpImage* image, const GpImageAttributes* attributes, Gdiplus::REAL x, Gdiplus::REAL y,
                             Gdiplus::REAL width, Gdiplus::REAL height, GpTexture** texture);
// A linear gradient from `point1` in `color1` to `point2` in `color2`, repeated beyond them (tiled,
// or mirrored by the flip modes; clamping is InvalidParameter, as for GDI+). Two equal points make
// no brush: OutOfMemory, as GDI+ answers.
GpStatus GdipCreateLineBrushI(const GpPoint* point1, const GpPoint* point2, Gdiplus::ARGB color1,
                              Gdiplus::ARGB color2, GpWrapMode wrap, GpLineGradient** brush);
GpStatus GdipDeleteBrush(GpBrush* brush);
GpStatus GdipCreatePen1(Gdiplus::ARGB color, Gdiplus::REAL width, GpUnit unit, GpPen** pen);
GpStatus GdipDeletePen(GpPen* pen);

// Paths.
GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path);
GpStatus GdipDeletePath(GpPath* path);
GpStatus GdipStartPathFigure(GpPath* path);
GpStatus GdipClosePathFigure(GpPath* path);
GpStatus GdipAddPathLine(GpPath* path, Gdiplus::REAL x1, Gdiplus::REAL y1, Gdiplus::REAL x2, Gdiplus::REAL y2);
GpStatus GdipAddPathPolygon(GpPath* path, const GpPointF* points, INT count);
GpStatus GdipAddPathLine2(GpPath* path, const GpPointF* points, INT count);
GpStatus GdipClonePath(GpPath* path, GpPath** clone);
// A null matrix leaves the path as it is.
GpStatus GdipTransformPath(GpPath* path, GpMatrix* matrix);
GpStatus GdipCreateMatrix2(Gdiplus::REAL m11, Gdiplus::REAL m12, Gdiplus::REAL m21, Gdiplus::REAL m22,
                           Gdiplus::REAL dx, Gdiplus::REAL dy, GpMatrix** matrix);
GpStatus GdipDeleteMatrix(GpMatrix* matrix);

// Font families by exact name among the files of the Windows fonts folder (the system collection
// only: a collection gives NotImplemented). Metrics are the face's, in font units.
GpStatus GdipCreateFontFamilyFromName(const WCHAR* name, GpFontCollection* collection, GpFontFamily** family);
GpStatus GdipDeleteFontFamily(GpFontFamily* family);
GpStatus GdipGetEmHeight(GpFontFamily* family, INT style, UINT16* emHeight);
GpStatus GdipGetCellAscent(GpFontFamily* family, INT style, UINT16* cellAscent);
GpStatus GdipGetCellDescent(GpFontFamily* family, INT style, UINT16* cellDescent);
GpStatus GdipGetLineSpacing(GpFontFamily* family, INT style, UINT16* lineSpacing);
// Units from UnitPixel to UnitMillimeter; the size must be positive and at most 16384 pixels at 96
// pixels per inch. Underline and strikeout are drawn by GdipDrawString.
GpStatus GdipCreateFont(const GpFontFamily* family, Gdiplus::REAL emSize, INT style, INT unit, GpFont** font);
GpStatus GdipDeleteFont(GpFont* font);
GpStatus GdipGetFontSize(GpFont* font, Gdiplus::REAL* size);
GpStatus GdipGetFontUnit(GpFont* font, GpUnit* unit);
// Line spacing x em size in pixels at `dpi` / em height.
GpStatus GdipGetFontHeightGivenDPI(const GpFont* font, Gdiplus::REAL dpi, Gdiplus::REAL* height);

// String formats and regions. At most 32 measurable ranges (ValueOverflow beyond).
GpStatus GdipCreateStringFormat(INT flags, LANGID language, GpStringFormat** format);
GpStatus GdipDeleteStringFormat(GpStringFormat* format);
GpStatus GdipSetStringFormatFlags(GpStringFormat* format, INT flags);
GpStatus GdipSetStringFormatTrimming(GpStringFormat* format, Gdiplus::StringTrimming trimming);
GpStatus GdipSetStringFormatMeasurableCharacterRanges(GpStringFormat* format, INT count,
                                                      const Gdiplus::CharacterRange* ranges);
GpStatus GdipCreateRegion(GpRegion** region);
GpStatus GdipDeleteRegion(GpRegion* region);
GpStatus GdipGetRegionBounds(GpRegion* region, GpGraphics* graphics, GpRectF* bounds);

// Drawing.
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, Gdiplus::REAL x, Gdiplus::REAL y,
                           Gdiplus::REAL width, Gdiplus::REAL height);
GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, Gdiplus::REAL x1, Gdiplus::REAL y1, Gdiplus::REAL x2,
                      Gdiplus::REAL y2);
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
// Text is laid out from the layout rectangle's top-left (see Text.cpp); a length of -1 is up to
// the terminating zero.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                        const GpRectF* layoutRect, const GpStringFormat* format, const GpBrush* brush);
// One region per measurable range of the format: a rectangle per line the range covers. A range
// outside the text is InvalidParameter.
GpStatus GdipMeasureCharacterRanges(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                                    const GpRectF& layoutRect, const GpStringFormat* format, INT regionCount,
                                    GpRegion** regions);
// Images: bitmaps drawn from a source rectangle in pixels into a destination rectangle in world
// units, with the graphics' interpolation; callbacks and image attributes are not supported.
GpStatus GdipDrawImageRectRect(GpGraphics* graphics, GpImage* image, Gdiplus::REAL x, Gdiplus::REAL y,
                               Gdiplus::REAL width, Gdiplus::REAL height, Gdiplus::REAL sourceX,
                               Gdiplus::REAL sourceY, Gdiplus::REAL sourceWidth, Gdiplus::REAL sourceHeight,
                               GpUnit sourceUnit, const GpImageAttributes* attributes, void* callback,
                               void* callbackData);
GpStatus GdipDrawImageRectRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height,
                                INT sourceX, INT sourceY, INT sourceWidth, INT sourceHeight, GpUnit sourceUnit,
                                const GpImageAttributes* attributes, void* callback, void* callbackData);
GpStatus GdipDrawImagePointRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT sourceX, INT sourceY,
                                 INT sourceWidth, INT sourceHeight, GpUnit sourceUnit);
GpStatus GdipDrawImageI(GpGraphics* graphics, GpImage* image, INT x, INT y);
// The whole image into the rectangle.
GpStatus GdipDrawImageRectI(GpGraphics* graphics, GpImage* image, INT x, INT y, INT width, INT height);
GpStatus GdipDrawCachedBitmap(GpGraphics* graphics, GpCachedBitmap* cached, INT x, INT y);
