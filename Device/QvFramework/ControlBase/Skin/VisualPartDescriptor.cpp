/*
 * Builds descriptors from their content and hands each new object to the registry's GetOrCreate or
 * GetOrCreateNamed, whose answer it returns. Every factory returns null before allocating when
 * there is no image file, no colorizer or no bitmap. HasEqualContent, Equals and IsLessThan give
 * the registry its matching and its order, so the fields they read must stay fixed once a
 * descriptor is registered; only the mutable caches change later. A descriptor builds its
 * LVisualPart lazily and holds it as an internal reference, and CheckUnique takes the descriptor
 * out of the registry.
 */
#include "Device/QvFramework/ControlBase/Skin/VisualPartDescriptor.h"

#include "Device/QvFramework/ControlBase/Skin/RegistryOrder.h"
#include "Device/QvFramework/ControlBase/Skin/SkinItemLoader.h"
#include "Device/QvFramework/ControlBase/Skin/VisualPart.h"

#include <cmath>
#include <functional>

namespace Qv {
namespace {

using String = LVisualPartDescriptor::String;

// Alpha modulations closer than this are one.
constexpr float AlphaTolerance = 1.1920929e-06f;

// -1, 0 or 1 as a is ordered before, with or after b; decides at the first of the steps that differ.
template <class T>
int Compare(const T& a, const T& b) {
  // Only std::less is used, so T needs nothing beyond operator<. For pointers std::less gives a
  // total order even between unrelated objects, which bitmapOrder relies on.
  return std::less<T>()(a, b) ? -1 : (std::less<T>()(b, a) ? 1 : 0);
}

// ImageFileSpec offers only IsLessThan and Equals, so a spec that is neither less nor equal counts
// as greater.
int CompareImages(const ImageFileSpec& a, const ImageFileSpec& b) {
  if (a.IsLessThan(b)) return -1;
  return a.Equals(b) ? 0 : 1;
}

// The smaller area first, equal areas by width, then height.
int CompareSizes(LONG width, LONG height, LONG otherWidth, LONG otherHeight) {
  // Area is computed in 64 bits, so two sides near the LONG limit cannot overflow. For example,
  // 4x6 (24) orders before 5x5 (25), while 3x8 and 8x3 share an area of 24 and width decides,
  // putting 3x8 first.
  if (width == otherWidth && height == otherHeight) return 0;
  if (const int order = Compare(LONGLONG{width} * height, LONGLONG{otherWidth} * otherHeight)) return order;
  if (const int order = Compare(width, otherWidth)) return order;
  return Compare(height, otherHeight);
}

int CompareColorizers(const LColorizer* a, const LColorizer* b) {
  // A null colorizer orders before any colorizer, and two nulls are equal.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  if (a->IsLessThan(b)) return -1;
  return a->Equals(b) ? 0 : 1;
}

// The comparison is exact, without AlphaTolerance, so two alphas that HasEqualContent treats as
// one can still order apart here.
int CompareAlpha(float a, float b) { return a < b ? -1 : (a != b ? 1 : 0); }

// The empty pointer that every factory returns for missing input.
RCPtr<LVisualPartDescriptor> NullDescriptor() { return RCPtr<LVisualPartDescriptor>(); }

}  // namespace

// With an image file, the size is that of the image's rectangle and the width and height arguments
// are ignored, which is why the image factories pass 0 and 0. A part without a file keeps the size
// it is given.
LVisualPartDescriptor::LVisualPartDescriptor(const String& name, const ImageFileSpec& image, LONG resizeType,
                                             const RCPtr<LColorizer>& colorizer, LONG width, LONG height,
                                             float alphaModulation, const ImageFileSpec& mask)
    : m_name(name),
      m_image(image),
      m_width(image.file.IsEmpty() ? width : image.width),
      m_height(image.file.IsEmpty() ? height : image.height),
      m_resizeType(resizeType),
      m_colorizer(colorizer),
      m_alphaModulation(alphaModulation),
      m_mask(mask) {}

LVisualPartDescriptor::~LVisualPartDescriptor() = default;

LVisualPartDescriptor::Registry& LVisualPartDescriptor::GetRegistry() { return Registry::Get(); }

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::GetOrCreateNamed(const String& name, const ImageFileSpec& image,
                                                                     LONG resizeType,
                                                                     const RCPtr<LColorizer>& colorizer,
                                                                     float alphaModulation, const ImageFileSpec& mask) {
  // Nothing is allocated or registered for an image without a file.
  if (image.file.IsEmpty()) return NullDescriptor();
  return GetRegistry().GetOrCreateNamed(RCPtr<LVisualPartDescriptor>(
      new LVisualPartDescriptor(name, image, resizeType, colorizer, 0, 0, alphaModulation, mask)));
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::GetOrCreateNamed(const String& name,
                                                                     const RCPtr<LColorizer>& colorizer, LONG width,
                                                                     LONG height, LONG resizeType,
                                                                     float alphaModulation, const ImageFileSpec& mask) {
  // A part without an image is drawn only by its colorizer, so there is nothing to describe
  // without one.
  if (!colorizer) return NullDescriptor();
  return GetRegistry().GetOrCreateNamed(RCPtr<LVisualPartDescriptor>(
      new LVisualPartDescriptor(name, ImageFileSpec(), resizeType, colorizer, width, height, alphaModulation, mask)));
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::GetOrCreate(const ImageFileSpec& image, LONG resizeType,
                                                                const RCPtr<LColorizer>& colorizer,
                                                                float alphaModulation, const ImageFileSpec& mask) {
  if (image.file.IsEmpty()) return NullDescriptor();
  return GetRegistry().GetOrCreate(RCPtr<LVisualPartDescriptor>(
      new LVisualPartDescriptor(String(), image, resizeType, colorizer, 0, 0, alphaModulation, mask)));
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::GetOrCreate(const RCPtr<LColorizer>& colorizer, LONG width,
                                                                LONG height, LONG resizeType, float alphaModulation,
                                                                const ImageFileSpec& mask) {
  if (!colorizer) return NullDescriptor();
  return GetRegistry().GetOrCreate(RCPtr<LVisualPartDescriptor>(new LVisualPartDescriptor(
      String(), ImageFileSpec(), resizeType, colorizer, width, height, alphaModulation, mask)));
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::GetOrCreate(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType,
                                                                float alphaModulation, const ImageFileSpec& mask) {
  if (!bitmap) return NullDescriptor();
  // Bitmaps remember the colorizer that made them; one of the skin model is an LColorizer.
  const ConstRCPtr<LColorizer> bitmapColorizer(bitmap->GetColorizer());
  // The bitmap hands out a const colorizer but descriptors hold a non-const pointer, hence the
  // cast.
  const RCPtr<LColorizer> colorizer(const_cast<LColorizer*>(bitmapColorizer.Get()));
  // A bitmap cut from a picture is described as that picture's rectangle, so it shares the
  // descriptor that other users of the same rectangle get. The bitmap is stored on the result so
  // it need not be loaded again. Setting it on an already registered descriptor leaves the
  // registry's order untouched, because IsLessThan ignores the bitmap of a descriptor that is not
  // bitmap-backed.
  if (!bitmap->GetRootLocation().IsEmpty()) {
    const ImageFileSpec image{bitmap->GetRootLocation(), bitmap->GetX(), bitmap->GetY(), bitmap->GetWidth(),
                              bitmap->GetHeight()};
    const RCPtr<LVisualPartDescriptor> descriptor = GetOrCreate(image, resizeType, colorizer, alphaModulation, mask);
    if (descriptor) descriptor->m_imageBitmap = bitmap;
    return descriptor;
  }
  // Both the flag and the bitmap are set before registering, because HasEqualContent and
  // IsLessThan compare them.
  const RCPtr<LVisualPartDescriptor> made(new LVisualPartDescriptor(String(), ImageFileSpec(), resizeType, colorizer,
                                                                    bitmap->GetWidth(), bitmap->GetHeight(),
                                                                    alphaModulation, mask));
  made->m_bitmapBacked = true;
  made->m_imageBitmap = bitmap;
  return GetRegistry().GetOrCreate(made);
}

RCPtr<LVisualPartDescriptor> LVisualPartDescriptor::Find(const String& name, bool load) {
  // The registry answers first; storage is consulted only when `load` is set and a loader exists.
  if (RCPtr<LVisualPartDescriptor> found = GetRegistry().Find(name)) return found;
  ISkinItemLoader* loader = ISkinItemLoader::Get();
  if (!load || loader == nullptr) return NullDescriptor();
  return loader->LoadVisualPart(name);
}

ULONG LVisualPartDescriptor::GetNames(StringArrayT<WCHAR, char>& names, bool includeAnonymous) {
  names.RemoveAll();
  GetRegistry().AppendNames(names, includeAnonymous);
  // The answer is AddStoredNames's count, taken after the registry's names are in the list.
  return ISkinItemLoader::AddStoredNames(names, &ISkinItemLoader::GetVisualPartNames);
}

QVRESULT LVisualPartDescriptor::Rename(const String& oldName, const String& newName) {
  StringArrayT<WCHAR, char> inUse;
  // Names known only to storage count as in use as well, and they are gathered before anything is
  // renamed.
  GetNames(inUse, false);
  const QVRESULT result = GetRegistry().Rename(oldName, newName, inUse);
  // The name is the last step of IsLessThan, so registries ordered by it are re-sorted, but only
  // after a successful rename.
  if (result == S_OK) RestoreRegistryOrders();
  return result;
}

const RCPtr<LVisualPart>& LVisualPartDescriptor::GetVisualPart() const {
  // A failed Create leaves the cache null, so the next call tries again.
  if (!m_cachedPart) {
    m_cachedPart = LVisualPart::Create(RCPtr<LVisualPartDescriptor>(const_cast<LVisualPartDescriptor*>(this)));
    // The cache's own hold is added to the part as an internal reference.
    if (m_cachedPart) m_cachedPart->AddInternalRefs(1);
  }
  return m_cachedPart;
}

String LVisualPartDescriptor::ToString() const {
  // A bitmap-backed descriptor has no image text, so the bitmap's address, in hexadecimal, tells
  // such descriptors apart.
  const String image =
      m_bitmapBacked
          ? String::Format(u"%I64X", static_cast<ULONGLONG>(reinterpret_cast<uintptr_t>(m_imageBitmap.Get())))
          : m_image.ToString();
  const String colorizer = m_colorizer ? m_colorizer->GetName() : String();
  // %.20g prints enough digits that two different float alphas never print alike.
  return String::Format(u"%s:%d:%d:%d:%s:%.20g:%s", image.GetCString(), m_width, m_height, m_resizeType,
                        colorizer.GetCString(), static_cast<double>(m_alphaModulation), m_mask.ToString().GetCString());
}

QVRESULT LVisualPartDescriptor::CheckUnique() {
  // The descriptor leaves the registry first; the counts are checked afterwards, against the
  // holders that remain.
  GetRegistry().Remove(this);
  return GetInternalRefCount() == 0 && GetRefCount() == 1 ? S_OK : E_FAIL;
}

bool LVisualPartDescriptor::HasEqualContent(const LVisualPartDescriptor* other) const {
  if (other == nullptr) return false;
  if (!m_image.Equals(other->m_image) || m_width != other->m_width || m_height != other->m_height ||
      m_resizeType != other->m_resizeType || !m_mask.Equals(other->m_mask)) {
    return false;
  }
  // Colorizers match by their fill rather than by identity or name, and a missing colorizer
  // matches only a missing one.
  if (m_colorizer ? !m_colorizer->HasEqualFill(other->m_colorizer.Get()) : static_cast<bool>(other->m_colorizer)) {
    return false;
  }
  // The comparison is written as a negated less-than, so a NaN difference counts as unequal.
  if (!(std::fabs(m_alphaModulation - other->m_alphaModulation) < AlphaTolerance)) return false;
  if (m_bitmapBacked != other->m_bitmapBacked) return false;
  // The bitmap's identity matters only for bitmap-backed descriptors; for image descriptors it is
  // a cache.
  return !m_bitmapBacked || m_imageBitmap == other->m_imageBitmap;
}

bool LVisualPartDescriptor::Equals(const LVisualPartDescriptor* other) const {
  // Content decides first. The names are then compared with CompareTo's second argument false,
  // whereas IsLessThan orders names with Less.
  return HasEqualContent(other) && m_name.CompareTo(other->m_name, false) == 0;
}

bool LVisualPartDescriptor::IsLessThan(const LVisualPartDescriptor* other) const {
  if (other == nullptr) return false;
  const auto bitmapOrder = [](const LBitmap* a, const LBitmap* b) {
    if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
    return Compare(a, b);
  };
  // Every step is computed before the loop, and the first step that is not zero decides the order.
  const int steps[] = {
      CompareImages(m_image, other->m_image),
      CompareSizes(m_width, m_height, other->m_width, other->m_height),
      Compare(m_resizeType, other->m_resizeType),
      CompareColorizers(m_colorizer.Get(), other->m_colorizer.Get()),
      CompareAlpha(m_alphaModulation, other->m_alphaModulation),
      CompareImages(m_mask, other->m_mask),
      Compare(m_bitmapBacked, other->m_bitmapBacked),
      // Only a bitmap-backed descriptor's bitmap is part of what it describes and fixed from its
      // creation; a picture's rectangle is loaded into a registered descriptor later, and ordering
      // by it would unsort the registry under its entries.
      m_bitmapBacked ? bitmapOrder(m_imageBitmap.Get(), other->m_imageBitmap.Get()) : 0,
  };
  for (const int order : steps) {
    if (order != 0) return order < 0;
  }
  // With equal content the name decides, so named and anonymous descriptors of one content sit
  // next to each other.
  return m_name.Less(other->m_name);
}

}  // namespace Qv
