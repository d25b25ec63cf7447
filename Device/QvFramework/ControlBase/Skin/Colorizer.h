// A fill: one colour, or a two-colour gradient between two points given as fractions of the filled
// area. Colorizers are immutable and interned: every one in use is registered once in the
// process-wide colorizer registry, so two requests for the same fill answer the same object, and a
// colorizer leaves the registry with its last outside holder. Named colorizers come from the
// application descriptor; fills given inline get anonymous ones, named "*" and their text form.
// UI thread.
#pragma once

#include "Device/QvFramework/Application/Color.h"
#include "Device/QvFramework/ControlBase/Skin/SortedRegistry.h"
#include "Device/QvFramework/ObjectBase/QvResult.h"
#include "Device/QvFramework/ObjectBase/TaggableObject.h"
#include "Device/QvFramework/Utilities/Graphics/IColorizer.h"
#include "Device/QvFramework/Utilities/Storage/StringT.h"
#include "Platform/Base/Types.h"

namespace Qv {

class LColorizer : public LTaggableObject, public IColorizer {
  struct RegistryKind;

 public:
  using String = StringT<WCHAR, char>;
  using Registry = SortedRegistry<LColorizer, RegistryKind>;

  // Colour types; any type but Color fills with a gradient.
  static constexpr LONG Color = 0;
  static constexpr LONG LinearGradient = 1;
  static constexpr LONG RadialGradient = 2;

  LColorizer(const LColorizer&) = delete;
  LColorizer& operator=(const LColorizer&) = delete;

  // The registered colorizer of that name and fill; null (nothing registered) for an empty name,
  // a name beginning with "*", or a name registered with another fill. An anonymous colorizer of
  // that fill takes the name.
  static RCPtr<LColorizer> CreateNamed(const String& name, const RGBAColor& color, LONG colorType,
                                       const RGBAColor& endColor, float startX, float startY, float endX,
                                       float endY);
  // A registered colorizer of that fill, named or anonymous; never null.
  static RCPtr<LColorizer> Create(const RGBAColor& color, LONG colorType, const RGBAColor& endColor, float startX,
                                  float startY, float endX, float endY);

  static Registry& GetRegistry();

  // "type:colour", and for a gradient ":end colour:start X:start Y:end X:end Y" (six decimals);
  // the colours as RGBAColor::Format writes them.
  String ToString() const override;
  // Leaves the registry when only the registry's reference and the releasing one remain.
  QVRESULT CheckUnique() override;
  ~LColorizer() override;

  // The same type and colour, and for a gradient the same end colour and points; floats compared
  // exactly, names ignored. False for null.
  bool HasEqualFill(const LColorizer* other) const;
  // The same fill and name. False for null.
  bool Equals(const LColorizer* other) const;
  // By type, packed colour as a signed value (so alpha 0x80 and above orders first), for a
  // gradient then packed end colour and the four points, and last the name. False for null.
  bool IsLessThan(const LColorizer* other) const;
  // The number of registered colorizers equal to x or ordered before it: x's place.
  static ULONG FindUpperBound(const LColorizer* x);

  const String& GetName() const { return m_name; }
  LONG GetColorType() const { return m_colorType; }
  const RGBAColor& GetColor() const { return m_color; }
  const RGBAColor& GetEndColor() const { return m_endColor; }
  float GetStartX() const { return m_startX; }
  float GetStartY() const { return m_startY; }
  float GetEndX() const { return m_endX; }
  float GetEndY() const { return m_endY; }

  // What bitmaps fill and tint with.
  ColorFill GetFill() const override;
  String GetFillName() const override { return m_name; }

 private:
  // A solid colorizer keeps neither end colour nor points, so it compares and prints by its colour.
  LColorizer(const String& name, LONG colorType, const RGBAColor& color, const RGBAColor& endColor, float startX,
             float startY, float endX, float endY);

  bool IsGradient() const { return m_colorType != Color; }

  // Set once by the registry: an anonymous name, or a requested one given to an anonymous entry.
  String m_name;
  LONG m_colorType;
  RGBAColor m_color;
  RGBAColor m_endColor;
  float m_startX;
  float m_startY;
  float m_endX;
  float m_endY;
};

struct LColorizer::RegistryKind {
  static bool IsAtOrBefore(const LColorizer& entry, const LColorizer& x) {
    return entry.Equals(&x) || entry.IsLessThan(&x);
  }
  static bool HasEqualContent(const LColorizer& a, const LColorizer& b) { return a.HasEqualFill(&b); }
  static const String& GetName(const LColorizer& colorizer) { return colorizer.m_name; }
  static void SetName(LColorizer& colorizer, const String& name) { colorizer.m_name = name; }
};

}  // namespace Qv
