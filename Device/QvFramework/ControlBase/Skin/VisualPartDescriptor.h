// The registered, shared description of a visual part, as skins store it: a rectangle of a picture
// (or an in-memory bitmap) optionally tinted by a colorizer, a plain colour or gradient area, or a
// colour shaped by a mask picture; its size, how it fills other sizes and the alpha that multiplies
// its colorizer's. Descriptors are immutable and interned (one per content and name, anonymous
// ones named "*" and their text form); each builds its drawable part once, on first use, and keeps
// it while anybody holds it. UI thread.
#pragma once

#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"
#include "Device/QvFramework/ControlBase/Skin/ImageFileArea.h"
#include "Device/QvFramework/ControlBase/Skin/SortedRegistry.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/RefCountedObject.h"
#include "Device/QvFramework/Utilities/Graphics/Bitmap.h"
#include "Device/QvFramework/Utilities/Storage/StringArrayT.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

class LVisualPart;

class LVisualPartDescriptor : public LRefCountedObject {
  struct RegistryKind;

 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LVisualPartDescriptor, RegistryKind>;

  LVisualPartDescriptor(const LVisualPartDescriptor&) = delete;
  LVisualPartDescriptor& operator=(const LVisualPartDescriptor&) = delete;

  // The registered descriptor of that name and content (its size the image's); null, nothing
  // registered, for an empty name or one beginning with "*", an image without file, or a name
  // registered with other content. An anonymous descriptor of that content takes the name.
  static RCPtr<LVisualPartDescriptor> GetOrCreateNamed(const String& name, const ImageFileSpec& image, LONG resizeType,
                                                       const RCPtr<LColorizer>& colorizer, float alphaModulation,
                                                       const ImageFileSpec& mask);
  // The same for a part without image; null for no colorizer.
  static RCPtr<LVisualPartDescriptor> GetOrCreateNamed(const String& name, const RCPtr<LColorizer>& colorizer,
                                                       LONG width, LONG height, LONG resizeType, float alphaModulation,
                                                       const ImageFileSpec& mask);
  // A registered descriptor of that content, named or anonymous; null for an image without file.
  static RCPtr<LVisualPartDescriptor> GetOrCreate(const ImageFileSpec& image, LONG resizeType,
                                                  const RCPtr<LColorizer>& colorizer, float alphaModulation,
                                                  const ImageFileSpec& mask);
  // The same for a part without image; null for no colorizer.
  static RCPtr<LVisualPartDescriptor> GetOrCreate(const RCPtr<LColorizer>& colorizer, LONG width, LONG height,
                                                  LONG resizeType, float alphaModulation, const ImageFileSpec& mask);
  // A registered descriptor showing the bitmap: its picture's rectangle when it was cut from a
  // picture, else the bitmap itself; its colorizer the bitmap's. Null for no bitmap.
  static RCPtr<LVisualPartDescriptor> GetOrCreate(const ConstRCPtr<LBitmap>& bitmap, LONG resizeType,
                                                  float alphaModulation, const ImageFileSpec& mask);

  // The registered descriptor named exactly that; else, with `load`, the one the skin item loader
  // reads from storage; else null.
  static RCPtr<LVisualPartDescriptor> Find(const String& name, bool load);
  // The registered names (the anonymous ones when asked) and the stored ones, each once, sorted by
  // code units; answers the count.
  static ULONG GetNames(StringArrayT<WCHAR, char>& names, bool includeAnonymous);
  // E_INVALIDARG for a new name that is empty, begins with "*" or is in use (exact comparison);
  // E_FAIL when no registered descriptor has the old name; else S_OK, renamed in place, and the
  // registries that order by the name are put in order again (RegistryOrder.h).
  static QVRESULT Rename(const String& oldName, const String& newName);
  static Registry& GetRegistry();

  // The part built from this descriptor, made on first use and shared until its last outside
  // holder lets it go; null only when it cannot be made.
  const RCPtr<LVisualPart>& GetVisualPart() const;

  // "image:width:height:resize type:colorizer name:alpha modulation:mask"; a bitmap-backed
  // descriptor shows its bitmap's address instead of the image.
  String ToString() const override;
  // Leaves the registry when the last holder outside it lets go.
  QVRESULT CheckUnique() override;
  ~LVisualPartDescriptor() override;

  // Content equality, names ignored; false for null.
  bool HasEqualContent(const LVisualPartDescriptor* other) const;
  // Equal content and names equal ignoring case.
  bool Equals(const LVisualPartDescriptor* other) const;
  // The registry's order: image, size, resize type, colorizer, alpha, mask, bitmap-backed flag,
  // the bitmap of a bitmap-backed one, then name by code units. False for null.
  bool IsLessThan(const LVisualPartDescriptor* other) const;

  const String& GetName() const { return m_name; }
  const ImageFileSpec& GetImage() const { return m_image; }
  bool IsBitmapBacked() const { return m_bitmapBacked; }
  LONG GetWidth() const { return m_width; }
  LONG GetHeight() const { return m_height; }
  LONG GetResizeType() const { return m_resizeType; }
  const RCPtr<LColorizer>& GetColorizer() const { return m_colorizer; }
  float GetAlphaModulation() const { return m_alphaModulation; }
  const ImageFileSpec& GetMask() const { return m_mask; }
  // The image's rectangle once loaded (the bitmap itself for a bitmap-backed descriptor).
  const ConstRCPtr<LBitmap>& GetImageBitmap() const { return m_imageBitmap; }

 private:
  friend class LVisualPart;

  LVisualPartDescriptor(const String& name, const ImageFileSpec& image, LONG resizeType,
                        const RCPtr<LColorizer>& colorizer, LONG width, LONG height, float alphaModulation,
                        const ImageFileSpec& mask);

  String m_name;
  ImageFileSpec m_image;
  bool m_bitmapBacked = false;
  LONG m_width;
  LONG m_height;
  LONG m_resizeType;
  RCPtr<LColorizer> m_colorizer;
  float m_alphaModulation;
  ImageFileSpec m_mask;
  // Filled on first use; neither changes what the descriptor describes.
  mutable RCPtr<LVisualPart> m_cachedPart;
  mutable ConstRCPtr<LBitmap> m_imageBitmap;
};

struct LVisualPartDescriptor::RegistryKind {
  static bool IsAtOrBefore(const LVisualPartDescriptor& entry, const LVisualPartDescriptor& x) {
    return entry.Equals(&x) || entry.IsLessThan(&x);
  }
  static bool HasEqualContent(const LVisualPartDescriptor& a, const LVisualPartDescriptor& b) {
    return a.HasEqualContent(&b);
  }
  static const String& GetName(const LVisualPartDescriptor& descriptor) { return descriptor.m_name; }
  static void SetName(LVisualPartDescriptor& descriptor, const String& name) { descriptor.m_name = name; }
};

}  // namespace Qv
