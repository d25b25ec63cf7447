// Layout records as skin files give them: anchors, offsets, sizes and limits of any value (NaN,
// infinities, beyond 2^52) and any reference kind, placed in a child's frame with named siblings,
// a scroll offset and children to follow. Whatever the numbers, the bounds come out finite with no
// negative size, and no conversion leaves its range (the sanitizers watch the conversions).
#include "Device/QvFramework/ControlBase/Layout/Placement.h"
#include "Fuzz/ByteReader.h"
#include "Fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Parent span starts at -4 and is 8 longer than the client span, which is 200 on axis 0 and 100 on
// axis 1. The scroll offset and sibling rectangle come from the input.
class Frame final : public Qv::ILayoutFrame {
 public:
  // Members are read in declaration order, scroll first, and a braced list is evaluated left to
  // right, so the rectangle's four doubles take consecutive input values.
  explicit Frame(FuzzByteReader& in) : m_scroll(in.Next<double>()), m_sibling{in.Next<double>(), in.Next<double>(), in.Next<double>(), in.Next<double>()} {}
  Qv::LayoutSpan GetParentSpan(LONG axis) const override { return {-4, axis == 1 ? 108.0 : 208.0}; }
  Qv::LayoutSpan GetClientSpan(LONG axis) const override { return {0, axis == 1 ? 100.0 : 200.0}; }
  double GetScrollOffset(LONG) const override { return m_scroll; }
  bool FindReference(const String& name, Qv::LayoutReference& out) const override {
    // Only the name "sibling" resolves; any other name fails.
    if (!(name == String(u"sibling"))) return false;
    out = {m_sibling, true, false};
    return true;
  }

 private:
  double m_scroll;
  Qv::RectT<double> m_sibling;
};

class Content final : public Qv::ILayoutContent {
 public:
  explicit Content(FuzzByteReader& in) : m_extent(in.Next<double>()), m_text(in.Next<double>()) {}
  // With a NaN m_text the comparison is false and NaN comes back. With a NaN minimum, m_text comes
  // back.
  double FitTextWidth(double minimum, double, const Qv::RectT<double>&) override { return minimum > m_text ? minimum : m_text; }
  double FitTextHeight(double minimum, const Qv::RectT<double>&) override { return minimum > m_text ? minimum : m_text; }
  double GetLimitExtent(const String&, LONG) override { return m_extent; }

 private:
  double m_extent;
  double m_text;
};

void ReadPosition(FuzzByteReader& in, Qv::LayoutPosition& position) {
  position.Anchor = in.Next<float>();
  // The modulo keeps reference kinds to 0..3, as ReadSize keeps size kinds to 0..6.
  position.ReferenceKind = in.Next<uint8_t>() % 4;
  position.ReferenceName = u"sibling";
  position.RelativeOffset = in.Next<float>();
  position.AbsoluteOffset = in.Next<double>();
  position.Docked = (in.Next<uint8_t>() & 1) != 0;
}

void ReadSize(FuzzByteReader& in, Qv::LayoutSize& size) {
  size.Kind = in.Next<uint8_t>() % 7;
  size.ReferenceName = u"sibling";
  size.RelativeOffset = in.Next<float>();
  size.AbsoluteOffset = in.Next<double>();
}

void ReadLimit(FuzzByteReader& in, Qv::LayoutSizeLimit& limit) {
  limit.Referenced = (in.Next<uint8_t>() & 1) != 0;
  limit.ReferenceName = u"Children";
  limit.RelativeOffset = in.Next<float>();
  limit.AbsoluteOffset = in.Next<double>();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzByteReader in(data, size);
  Qv::LLayoutDescriptor layout;
  ReadPosition(in, layout.XPosition);
  ReadPosition(in, layout.YPosition);
  ReadSize(in, layout.XSize);
  ReadSize(in, layout.YSize);
  ReadLimit(in, layout.XMinimum);
  ReadLimit(in, layout.YMinimum);
  ReadLimit(in, layout.XMaximum);
  ReadLimit(in, layout.YMaximum);
  // Read as a float, so it may be NaN, infinite, zero or negative.
  const double scale = in.Next<float>();
  // Frame and content read after the layout, so the reader's order decides which bytes feed which
  // field.
  Frame frame(in);
  Content content(in);
  const Qv::RectT<double> bounds = Qv::ComputeBounds(layout, frame, scale, &content);
  FUZZ_CHECK(std::isfinite(bounds.x) && std::isfinite(bounds.y), "an edge is not finite: %g, %g", bounds.x, bounds.y);
  FUZZ_CHECK(std::isfinite(bounds.width) && bounds.width >= 0 && std::isfinite(bounds.height) && bounds.height >= 0,
             "a size is negative or not finite: %g x %g", bounds.width, bounds.height);
  return 0;
}
