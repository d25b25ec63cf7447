/*
 * Implements label-text descriptors. The ten placement values are packed into a fixed 40-byte
 * record for the text form, and they are compared field by field, in stored order, for both
 * equality and ordering. After the placement come the foreground part and then the font. Each
 * descriptor holds its own font object, never null.
 */
#include "Device/QvFramework/ControlBase/Skin/LookTextDescriptor.h"

#include <cstring>

namespace Qv {
namespace {

using String = LLookTextDescriptor::String;

// The values as the stored record lays them out: each 4 bytes, little-endian.
struct PlacementBytes {
  // Ten values of 4 bytes each give 40.
  unsigned char bytes[40];
};

void Put(unsigned char*& out, ULONG bits) {
  // Lowest byte first: 0x01020304 is stored as 04 03 02 01.
  for (int shift = 0; shift < 32; shift += 8) *out++ = static_cast<unsigned char>(bits >> shift);
}
void Put(unsigned char*& out, float value) {
  ULONG bits;
  // memcpy takes the float's bit pattern without reading it through a pointer of another type.
  std::memcpy(&bits, &value, sizeof bits);
  Put(out, bits);
}
// A negative value keeps its two's-complement bits: -1 becomes FF FF FF FF.
void Put(unsigned char*& out, LONG value) { Put(out, static_cast<ULONG>(value)); }

PlacementBytes Encode(const LookTextPlacement& p) {
  PlacementBytes encoded;
  unsigned char* out = encoded.bytes;
  // The order of these calls is the record layout and must match the struct's stored order.
  Put(out, p.xRelativeLeft);
  Put(out, p.xAbsoluteLeft);
  Put(out, p.xRelativeRight);
  Put(out, p.xAbsoluteRight);
  Put(out, p.xAlignment);
  Put(out, p.yRelativeTop);
  Put(out, p.yAbsoluteTop);
  Put(out, p.yRelativeBottom);
  Put(out, p.yAbsoluteBottom);
  Put(out, p.yAlignment);
  return encoded;
}

// -1, 0 or 1 as a is before, with or after b; a NaN differs from everything and is smaller than
// nothing.
template <class T>
int Compare(T a, T b) {
  if (a < b) return -1;
  return a == b ? 0 : 1;
}

int ComparePlacements(const LookTextPlacement& a, const LookTextPlacement& b) {
  const int steps[] = {
      Compare(a.xRelativeLeft, b.xRelativeLeft),     Compare(a.xAbsoluteLeft, b.xAbsoluteLeft),
      Compare(a.xRelativeRight, b.xRelativeRight),   Compare(a.xAbsoluteRight, b.xAbsoluteRight),
      Compare(a.xAlignment, b.xAlignment),           Compare(a.yRelativeTop, b.yRelativeTop),
      Compare(a.yAbsoluteTop, b.yAbsoluteTop),       Compare(a.yRelativeBottom, b.yRelativeBottom),
      Compare(a.yAbsoluteBottom, b.yAbsoluteBottom), Compare(a.yAlignment, b.yAlignment),
  };
  for (const int order : steps) {
    // The first field that differs decides, so an x-axis difference outweighs any y-axis one.
    if (order != 0) return order;
  }
  return 0;
}

const LFontDescriptor& DefaultFont() {
  // Built on first use and never destroyed; it serves only as the default to compare fonts
  // against.
  static const LFontDescriptor* const font = new LFontDescriptor();
  return *font;
}

ConstRCPtr<LFontDescriptor> PrivateCopy(const ConstRCPtr<LFontDescriptor>& font) {
  // Without a font, the descriptor gets a default one of its own; otherwise it gets a distinct
  // copy and shares no font object with the caller.
  if (!font) return ConstRCPtr<LFontDescriptor>(new LFontDescriptor());
  return ConstRCPtr<LFontDescriptor>(new LFontDescriptor(*font));
}

}  // namespace

LLookTextDescriptor::LLookTextDescriptor(const LookTextPlacement& placement,
                                         const RCPtr<LVisualPartDescriptor>& foregroundPart,
                                         const ConstRCPtr<LFontDescriptor>& font)
    : m_placement(placement), m_foregroundPart(foregroundPart), m_font(PrivateCopy(font)) {}

const RCPtr<LLookTextDescriptor>& LLookTextDescriptor::GetNoText() {
  // Built once; look-list entries test for this exact object by pointer.
  static const RCPtr<LLookTextDescriptor>* const noText =
      new RCPtr<LLookTextDescriptor>(new LLookTextDescriptor(LookTextPlacement(), nullptr, nullptr));
  return *noText;
}

String LLookTextDescriptor::ToString() const {
  const PlacementBytes encoded = Encode(m_placement);
  const String values(StringT<char, WCHAR>(1, encoded.bytes, sizeof encoded.bytes));
  const String part = m_foregroundPart ? m_foregroundPart->GetName() : String();
  // The default font is left out, giving a two-field form instead of three.
  if (m_font->Equals(&DefaultFont())) return String::Format(u"%s:%s", values.GetCString(), part.GetCString());
  return String::Format(u"%s:%s:%s", values.GetCString(), part.GetCString(), m_font->ToString().GetCString());
}

bool LLookTextDescriptor::Equals(const LLookTextDescriptor* other) const {
  if (other == nullptr || ComparePlacements(m_placement, other->m_placement) != 0) return false;
  const LVisualPartDescriptor* mine = m_foregroundPart.Get();
  const LVisualPartDescriptor* theirs = other->m_foregroundPart.Get();
  // Two absent parts are equal, one absent part is not, and two present parts compare by the
  // part's Equals.
  if (mine == nullptr || theirs == nullptr ? mine != theirs : !mine->Equals(theirs)) return false;
  return m_font->Equals(other->m_font.Get());
}

bool LLookTextDescriptor::IsLessThan(const LLookTextDescriptor* other) const {
  if (other == nullptr) return false;
  if (const int order = ComparePlacements(m_placement, other->m_placement)) return order < 0;
  const LVisualPartDescriptor* mine = m_foregroundPart.Get();
  const LVisualPartDescriptor* theirs = other->m_foregroundPart.Get();
  if (mine == nullptr || theirs == nullptr) {
    // An absent part sorts before a present one; two absent parts fall through to the font.
    if (mine != theirs) return mine == nullptr;
  } else {
    if (mine->IsLessThan(theirs)) return true;
    // A part that is neither less nor equal is after, so the font is never reached.
    if (!mine->Equals(theirs)) return false;
  }
  return m_font->IsLessThan(other->m_font.Get());
}

}  // namespace Qv
