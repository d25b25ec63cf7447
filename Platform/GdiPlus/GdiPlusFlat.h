// The GDI+ flat API over Cairo: what the renderers call, with GDI+'s statuses. Bitmaps hold
// 32bppARGB pixels, which are not premultiplied; Cairo draws premultiplied, so pixels are
// converted wherever they cross between the two.
#pragma once

#include "Platform/GdiPlus/GdiPlusTypes.h"

// Images and bitmaps. A bitmap needs a width and a height of at least 1.
GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format, BYTE* scan0,
                                   GpBitmap** bitmap);
GpStatus GdipDisposeImage(GpImage* image);
GpStatus GdipGetImageWidth(GpImage* image, UINT* width);
GpStatus GdipGetImageHeight(GpImage* image, UINT* height);
GpStatus GdipGetImageBounds(GpImage* image, GpRectF* bounds, GpUnit* unit);
GpStatus GdipBitmapSetPixel(GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB color);
GpStatus GdipBitmapGetPixel(GpBitmap* bitmap, INT x, INT y, Gdiplus::ARGB* color);
GpStatus GdipBitmapLockBits(GpBitmap* bitmap, const GpRect* rect, UINT flags, Gdiplus::PixelFormat format,
                            Gdiplus::BitmapData* data);
GpStatus GdipBitmapUnlockBits(GpBitmap* bitmap, Gdiplus::BitmapData* data);

// Graphics and their state.
GpStatus GdipGetImageGraphicsContext(GpImage* image, GpGraphics** graphics);
GpStatus GdipDeleteGraphics(GpGraphics* graphics);
GpStatus GdipGraphicsClear(GpGraphics* graphics, Gdiplus::ARGB color);
GpStatus GdipSetSmoothingMode(GpGraphics* graphics, Gdiplus::SmoothingMode mode);
GpStatus GdipSetPixelOffsetMode(GpGraphics* graphics, Gdiplus::PixelOffsetMode mode);
GpStatus GdipSetCompositingMode(GpGraphics* graphics, Gdiplus::CompositingMode mode);
GpStatus GdipResetWorldTransform(GpGraphics* graphics);
GpStatus GdipTranslateWorldTransform(GpGraphics* graphics, Gdiplus::REAL dx, Gdiplus::REAL dy, GpMatrixOrder order);
GpStatus GdipScaleWorldTransform(GpGraphics* graphics, Gdiplus::REAL sx, Gdiplus::REAL sy, GpMatrixOrder order);
// The clip rectangle is in world coordinates under the transform current at the call.
GpStatus GdipSetClipRect(GpGraphics* graphics, Gdiplus::REAL x, Gdiplus::REAL y, Gdiplus::REAL width,
                         Gdiplus::REAL height, Gdiplus::CombineMode mode);
GpStatus GdipSetClipRectI(GpGraphics* graphics, INT x, INT y, INT width, INT height, Gdiplus::CombineMode mode);
GpStatus GdipResetClip(GpGraphics* graphics);

// Brushes and pens.
GpStatus GdipCreateSolidFill(Gdiplus::ARGB color, GpSolidFill** brush);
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

// Drawing.
GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, Gdiplus::REAL x, Gdiplus::REAL y,
                           Gdiplus::REAL width, Gdiplus::REAL height);
GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width, INT height);
GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height);
GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, Gdiplus::REAL x1, Gdiplus::REAL y1, Gdiplus::REAL x2,
                      Gdiplus::REAL y2);
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path);
GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path);
