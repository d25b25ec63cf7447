/*
 * Makes colour fills, either one colour or a gradient between two colours and two points, and
 * hands them out through a registry. Create and CreateNamed build a candidate and pass it to the
 * registry. IsLessThan orders fills by type, then colours, points and name, and FindUpperBound
 * forwards to the registry. CheckUnique takes the object out of the registry before the base
 * check, and GetFill copies the seven fill values out.
 */
#include "Device/QvFramework/ControlBase/Skin/Colorizer.h"

#include <cstdint>

namespace Qv {
namespace {

// Packed ARGB read as a signed value: colours with alpha 0x80 and above order first.
int32_t SignedPack(const RGBAColor& color) { return static_cast<int32_t>(color.Pack()); }

// -1, 0 or 1 when a's colour orders before, is equal to, or differs from and does not order
// before b's. Equal packs with different channels decide against a.
int CompareColors(const RGBAColor& a, const RGBAColor& b) {
  if (SignedPack(a) < SignedPack(b)) return -1;
  return a == b ? 0 : 1;
}

// The same for one coordinate; a NaN differs from everything and orders before nothing.
int ComparePoints(float a, float b) {
  if (a < b) return -1;
  return a == b ? 0 : 1;
}

}  // namespace

LColorizer::LColorizer(const String& name, LONG colorType, const RGBAColor& color, const RGBAColor& endColor,
                       float startX, float startY, float endX, float endY)
    : m_name(name),
      m_colorType(colorType),
      m_color(color),
      m_endColor(colorType == Color ? RGBAColor() : endColor),
      m_startX(colorType == Color ? 0.0f : startX),
      m_startY(colorType == Color ? 0.0f : startY),
      m_endX(colorType == Color ? 0.0f : endX),
      m_endY(colorType == Color ? 0.0f : endY) {}

LColorizer::~LColorizer() = default;

RCPtr<LColorizer> LColorizer::CreateNamed(const String& name, const RGBAColor& color, LONG colorType,
                                          const RGBAColor& endColor, float startX, float startY, float endX,
                                          float endY) {
  // A refused name creates nothing and returns null.
  if (Registry::IsRefusedName(name)) return nullptr;
  return GetRegistry().GetOrCreateNamed(new LColorizer(name, colorType, color, endColor, startX, startY, endX, endY));
}

RCPtr<LColorizer> LColorizer::Create(const RGBAColor& color, LONG colorType, const RGBAColor& endColor, float startX,
                                     float startY, float endX, float endY) {
  // Unnamed fills go through GetOrCreate with String() as their name, named ones through
  // GetOrCreateNamed.
  return GetRegistry().GetOrCreate(new LColorizer(String(), colorType, color, endColor, startX, startY, endX, endY));
}

LColorizer::Registry& LColorizer::GetRegistry() { return Registry::Get(); }

LColorizer::String LColorizer::ToString() const {
  // A flat fill prints only its type and colour. A gradient adds its end colour and points, so
  // points 0, 0, 1, 0.5 end in :0.000000:0.000000:1.000000:0.500000.
  String text = String::Format(u"%d:%s", static_cast<int>(m_colorType), m_color.Format().GetCString());
  if (!IsGradient()) return text;
  return text + String::Format(u":%s:%f:%f:%f:%f", m_endColor.Format().GetCString(), static_cast<double>(m_startX),
                               static_cast<double>(m_startY), static_cast<double>(m_endX),
                               static_cast<double>(m_endY));
}

QVRESULT LColorizer::CheckUnique() {
  // The registry entry is removed before the base check runs, whatever that check answers.
  GetRegistry().Remove(this);
  return LRefCountedObject::CheckUnique();
}

bool LColorizer::HasEqualFill(const LColorizer* other) const {
  if (other == nullptr) return false;
  // The name plays no part; gradient fields are compared only for gradients.
  if (m_colorType != other->m_colorType || !(m_color == other->m_color)) return false;
  if (!IsGradient()) return true;
  return m_endColor == other->m_endColor && m_startX == other->m_startX && m_startY == other->m_startY &&
         m_endX == other->m_endX && m_endY == other->m_endY;
}

// HasEqualFill answers false for null first, so other->m_name is read only when other is set.
bool LColorizer::Equals(const LColorizer* other) const { return HasEqualFill(other) && m_name == other->m_name; }

bool LColorizer::IsLessThan(const LColorizer* other) const {
  if (other == nullptr) return false;
  // Type decides first, then colours, then points, and the name last.
  if (m_colorType != other->m_colorType) return m_colorType < other->m_colorType;
  if (const int order = CompareColors(m_color, other->m_color)) return order < 0;
  if (IsGradient()) {
    if (const int order = CompareColors(m_endColor, other->m_endColor)) return order < 0;
    // Points go startX, startY, endX, endY; a NaN makes ComparePoints return 1, which ends the
    // comparison with false.
    for (const auto point : {&LColorizer::m_startX, &LColorizer::m_startY, &LColorizer::m_endX, &LColorizer::m_endY}) {
      if (const int order = ComparePoints(this->*point, other->*point)) return order < 0;
    }
  }
  // Reached when the fills match, so fills differing only by name still order.
  return m_name.Less(other->m_name);
}

ULONG LColorizer::FindUpperBound(const LColorizer* x) { return GetRegistry().FindUpperBound(x); }

ColorFill LColorizer::GetFill() const {
  // Flat fills hand out the zeroed gradient fields set by the constructor.
  ColorFill fill;
  fill.colorType = m_colorType;
  fill.color = m_color;
  fill.endColor = m_endColor;
  fill.startX = m_startX;
  fill.startY = m_startY;
  fill.endX = m_endX;
  fill.endY = m_endY;
  return fill;
}

}  // namespace Qv
