#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"

namespace Qv {

BYTE* LBitmapData::GetPixel(LONG x, LONG y) const {
  if (pixels == nullptr || x < 0 || y < 0 || x >= width || y >= height) return nullptr;
  return pixels + static_cast<LONGLONG>(y) * stride + static_cast<LONGLONG>(x) * 4;
}

LBitmap::LBitmap(const RCPtr<LBitmapImage>& image) : m_image(image) {
  if (image != nullptr) {
    m_width = image->GetWidth();
    m_height = image->GetHeight();
  }
}

LBitmap::LBitmap(const ConstRCPtr<LBitmap>& parent, LONG x, LONG y, LONG width, LONG height)
    : m_x(x), m_y(y), m_width(width), m_height(height), m_parent(parent) {}

LBitmapImage* LBitmap::GetImage() const {
  for (const LBitmap* bitmap = this; bitmap != nullptr; bitmap = bitmap->m_parent.Get()) {
    if (bitmap->m_image != nullptr) return bitmap->m_image.Get();
  }
  return nullptr;
}

bool LBitmap::GetBitmapData(LBitmapData& data) const {
  const LBitmap* root = this;
  while (root->m_parent != nullptr) root = root->m_parent.Get();
  data = LBitmapData{};
  if (root->m_image == nullptr) return false;
  data = {root->m_image->GetWidth(), root->m_image->GetHeight(), root->m_image->GetStride(),
          root->m_image->GetPixels()};
  return true;
}

}  // namespace Qv
