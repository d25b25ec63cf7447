// The plain text and boxes the platform's own X11 windows (message boxes, file dialogs) draw into
// their pixels: fontconfig's sans face at one size, drawn with FreeType in black, and filled and
// framed rectangles cut to the store.
#pragma once

#include "Platform/Base/Types.h"
#include "Platform/Win32/Windows/Windows.h"

#include <cstdint>
#include <string>

namespace Platform::Win32 {

class PixelStore;

// Text in the sans face at 13 pixels; measures and draws nothing when no face loads.
class TextPen {
 public:
  TextPen();
  ~TextPen();
  TextPen(const TextPen&) = delete;
  TextPen& operator=(const TextPen&) = delete;

  LONG LineHeight() const;
  LONG Ascent() const;
  LONG Width(const std::u16string& text);
  // Draws the text with its baseline at y, cut to the store.
  void Draw(PixelStore& pixels, LONG x, LONG baseline, const std::u16string& text);

 private:
  struct Faces;
  Faces* faces_;
};

void Fill(PixelStore& pixels, const RECT& rect, uint32_t color);
void Frame(PixelStore& pixels, const RECT& rect, uint32_t color, LONG thickness);

}  // namespace Platform::Win32
